// Pic16C6x: the one-time-programmable mid-range PIC16C6x/7x chips through the
// serial PIC designs. Device-line keyword "P16C61". The module itself is not built
// yet (its entry is still a placeholder); this unit holds the register-20 write
// that the PIC modules share (pic_designs.h).
#include "link/protocol/supplies.h"
#include "modules/pic/pic_designs.h"

namespace pic {

void WriteRegister20Fixed() { WriteBoardRegister(RegVppFollow, kVppFollowValue); }

}  // namespace pic
