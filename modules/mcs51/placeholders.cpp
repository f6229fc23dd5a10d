// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/common/placeholder.h"
#include "modules/mcs51/mcs51_entries.h"

