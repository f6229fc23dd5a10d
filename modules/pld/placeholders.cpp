// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/pld/pld_entries.h"
#include "modules/common/placeholder.h"

QEL_PLACEHOLDER_ENTRY(Peel18Cv8Command, BufferFuseMap)
QEL_PLACEHOLDER_ENTRY(Palce16V8Command, BufferFuseMap)
QEL_PLACEHOLDER_ENTRY(C8051JtagCommand, BufferJedecText)
QEL_PLACEHOLDER_ENTRY(Xc95xxJtagCommand, BufferJedecText)
QEL_PLACEHOLDER_ENTRY(Peel20Cg10Command, BufferFuseMap)
QEL_PLACEHOLDER_ENTRY(Palce20V8Command, BufferFuseMap)
QEL_PLACEHOLDER_ENTRY(Palce22V10Command, BufferFuseMap)
QEL_PLACEHOLDER_ENTRY(GalV8Command, BufferFuseMap)
QEL_PLACEHOLDER_ENTRY(Atf22V10Command, BufferFuseMap)
QEL_PLACEHOLDER_ENTRY(Peel22Cv10Command, BufferFuseMap)
QEL_PLACEHOLDER_ENTRY(M4a5JtagCommand, BufferJedecText)
