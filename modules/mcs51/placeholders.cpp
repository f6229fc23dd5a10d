// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/common/placeholder.h"
#include "modules/mcs51/mcs51_entries.h"

QEL_PLACEHOLDER_ENTRY(W78E516LdCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(W78E51xCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(W79E82IcpCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Stc89Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Stc89C52Rc2009Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Stc12CxCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Stc89Le5xAdCommand, BufferBytes)
