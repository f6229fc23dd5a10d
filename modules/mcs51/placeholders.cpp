// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/common/placeholder.h"
#include "modules/mcs51/mcs51_entries.h"

QEL_PLACEHOLDER_ENTRY(Sm59D04Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Sm894051Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Sm8951Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Sm89516Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Msu2964Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Sm59IspCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(W79E2051Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(W79E82xCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(W78E516LdCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(W78E51xCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(W79E225Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(W79E82IcpCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Stc89Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Stc89C52Rc2009Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Stc12CxCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Stc89Le5xAdCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Ds87C520Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Ds89C4x0Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Pt2804Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Pt2808Command, BufferBytes)
