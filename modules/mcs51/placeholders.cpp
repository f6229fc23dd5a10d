// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/common/placeholder.h"
#include "modules/mcs51/mcs51_entries.h"

QEL_PLACEHOLDER_ENTRY(Stc89Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Stc89C52Rc2009Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Stc12CxCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Stc89Le5xAdCommand, BufferBytes)
