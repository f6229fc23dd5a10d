// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/memory/memory_entries.h"
#include "modules/common/placeholder.h"

QEL_PLACEHOLDER_ENTRY(EepromBr90Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(SpiFlashAt26DfCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(SpiFlashAc25Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(SpiEepromAt25Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(EepromAk64SciCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Flash29F640Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(EepromM6M80021Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(FlashHn29V256Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(FlashMx29x161xCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Eprom27C16BitCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Flash29F322xCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Flash28F640Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(SpiEepromX5045Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(FlashMx29F1615Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(EepromX28Command, BufferBytes)
