// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/memory/memory_entries.h"
#include "modules/common/placeholder.h"

