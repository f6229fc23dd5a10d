// Entries of this family whose module is not built yet (see modules/common/placeholder.h).
#include "modules/pic/pic_entries.h"
#include "modules/common/placeholder.h"

QEL_PLACEHOLDER_ENTRY(Pic18Fxx2Command, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Pic30FCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Pic18F4xxxCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(Pic18CxxxCommand, BufferBytes)
