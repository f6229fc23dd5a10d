#pragma once
// What the firmware-hub flash modules (FlashFwh82802, Flash49Lf) send alike on the
// firmware-hub design ("i82802.bit"): the chip address in ports 3..5, the bus
// lines through port 2, the bus prepared after a power cycle, the 1024-byte block
// read and the identification bytes kept and logged. A 32-pin chip at socket pins
// 5..36 with VCC on 36, at 3.3 V.
#include <cstdint>

#include "modules/common/module_kit.h"

namespace memory {

// The contact test of every firmware-hub chip.
constexpr uint64_t kFwhContactMask = 0x0F8DFFFFE0;
constexpr int32_t kFwhVccPin = 36;
constexpr int32_t kFwhVccMillivolts = 3300;

// A bus line of the design high ((CmdPort2, line | 0x80)) or low ((CmdPort2, line)).
void SetFwhLineHigh(uint8_t line);
void SetFwhLineLow(uint8_t line);

// Ports 3, 4 and 5 := address bits 0..7, 8..15, 16..23.
void SetFwhAddress(int32_t address);

// Whether the preparation ends with SetBusMode(0) before its flush.
enum class FwhBusMode { Unchanged, Zero };

// VCC routed off and on again (10 ms apart) and the power checked (false when it
// failed: the operation ends); then lines 7, 2, 4, 3 and 5 high, line 6 low then
// high, the address 0, line 1 high, line 3 low, sent.
bool PrepareFwhBus(int32_t vccPin, FwhBusMode mode);

// Read state: line 1 high, line 3 low. Write state: line 1 low, line 3 high.
void FwhReadState();
void FwhWriteState();

// One 1024-byte block (0x37) from the address in ports 3..5 into target; false
// when it came back short (the operation has failed, see ReadRawBlock).
bool ReadFwhBlock(uint8_t* target);

// The first two bytes of the block just read into replyBuffer as chipId bytes 0
// and 1 (byte 2 cleared), logged as "MFG ID=%02x,%02x".
void KeepFwhId();

// What the inits do alike: the design loaded, a 32-pin chip placed, VCC 3.3 V,
// ground routed, then the VPP level.
void FwhInitSupplies(int32_t vppMillivolts);

// DeviceOut (the chip's last address, bytes, ground pin 20, the contact mask) and
// the script: the general lines, the address-space block, the one group without
// rows.
void FwhDescribe(int32_t lastAddress, ScriptTable general, uint32_t* words, ScriptLines* lines);

}  // namespace memory
