// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/pic/pic_entries.h"
#include "modules/common/placeholder.h"

