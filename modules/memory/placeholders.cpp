// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/memory/memory_entries.h"
#include "modules/common/placeholder.h"

QEL_PLACEHOLDER_ENTRY(Flash29F640Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(FlashHn29V256Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(FlashMx29x161xCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Eprom27C16BitCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Flash29F322xCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Flash28F640Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(FlashMx29F1615Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(EepromX28Command, BufferBytes)
