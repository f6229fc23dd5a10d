// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/mcu/mcu_entries.h"
#include "modules/common/placeholder.h"

