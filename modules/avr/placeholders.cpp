// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/avr/avr_entries.h"
#include "modules/common/placeholder.h"

QEL_PLACEHOLDER_ENTRY(AvrIspCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(AtTiny26SpiCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(At90IspCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(AtTiny1xHvCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(AtTiny25HvCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(AtMega163IspCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(AtMegaIspCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(At90S2323HvCommand, BufferBytes)
