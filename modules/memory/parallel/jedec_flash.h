#pragma once
// What the 5 V byte-wide JEDEC flash modules on the universal parallel design
// share (Flash29Fxxx, FlashAm29F040 and their engine siblings, the page-write
// flash of page_flash.h and FlashAt49F): a 32-pin chip at socket pins 5..36 with
// CE# on 26, OE# on 28, WE# on 35, A9 on 30, ground on 20 (or a 28-pin chip at
// socket pins 7..34);
// the address routine, the unlock command cycles of the design (0x29 at 0x5555,
// 0x2A at 0x2AAA), the chip-erase and byte-program sequences, and the loops of the
// blank check, verify, read and write, each shaped by its options. No module polls
// the chip: erase and program end by fixed waits.
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace memory {

struct JedecFlashRow {
  const char* name;
  int32_t size;  // bytes; 0 for the placeholder row
  int32_t vccPin;
  int32_t vppPin = 0;  // routed during the erase of the modules that use it (0: none)
  uint64_t contactMask = 0;
  int32_t vccMillivolts = 0;  // the VCC level of the modules whose rows carry it
  int32_t pageSize = 0;       // page-write chips: the bytes of a page
  int32_t wePin = 0;          // page-write chips: the socket pin of WE#
};

// VCC on socket pin 34: a 28-pin chip at socket pins 7..34.
constexpr int32_t kVccPin28 = 34;

struct JedecFlashState : ModuleCallState {
  const JedecFlashRow* row = nullptr;
  uint8_t addressLowImage = 0;  // the last byte sent to port 1
  int32_t LastAddress() const { return row->size - 1; }
};

constexpr int32_t kJedecPinWe = 35;
constexpr int32_t kJedecPinA9 = 30;

// The address ORed with the negated chip size (every line above the chip's range
// high); A0..A7 reversed on port 1, A8..A18 on socket pins 31, 30, 27, 29, 8, 32,
// 33, 7, 6, 34, 5; then WE# high. A 28-pin chip takes A8..A14 on 31, 30, 27, 29,
// 8, 32, 33, then socket pins 34 and 7 high. Nothing is flushed.
void JedecSetAddress(JedecFlashState& st, int32_t address);

// AA, 55, 80, AA, 55 and `last` at the unlock addresses.
void JedecSixCycleCommand(uint8_t last);
// AA, 55 and `last` at the unlock addresses.
void JedecThreeCycleCommand(uint8_t last);

// AA, 55, 80, AA, 55, 10 at the unlock addresses.
void JedecChipErase();

// The supplies of an operation: ground on socket pin 20 (when asked), VCC on the
// row's pin, the power check; false when it failed.
bool JedecPowerUp(const JedecFlashState& st, bool routeGround);

// The pins cleared before an erase: VPP routing off (when asked), VCC routing off,
// every socket pin low, then every one high.
void JedecResetPins(bool vppOff);

// The bus of an erase: bus mode 15, the address 0, bus mode 15 again, OE# high,
// CE# low.
void JedecEraseBus(JedecFlashState& st);

// The supplies of the modules that route ground once, at init: the VCC level,
// VPP 0 V, every output reset, ground on socket pin 20.
void JedecSuppliesGroundedAtInit(int32_t vccMillivolts);

// AA, 55, A0 at the unlock addresses, the address, the byte strobed on WE#, then
// `waitUnits` waits (CmdNop, or the wait opcode given).
void JedecProgramByte(JedecFlashState& st, int32_t address, uint8_t data, int32_t waitUnits,
                      uint8_t waitOpcode = CmdNop);

// The VCC level the device line asks for ("vcc=" in millivolts) when it is at
// least `atLeast`, else 5000.
int32_t VccFromDevice(int32_t atLeast);

// How a module maps chip address a to the buffer.
enum class BufferMapping {
  ChipAddress,  // buffer[a]: buffer start is ignored
  Window,       // buffer[bufferStart + (a - chipStart)]
};

// Whether chip start..chip end holds an address of the chip (WindowHoldsAddress)
// and the buffer bytes a write or verify over it reaches stay in the buffer; else
// the operation fails before it sends anything.
bool JedecWindowFits(const JedecFlashState& st, BufferMapping mapping);

// How the write reads each programmed block back (CE# and OE# low in the order
// named), comparing the bytes inside chip start..chip end with the buffer.
enum class ReadBack {
  None,
  CeThenOe,
  OeThenCe,
};

struct JedecWriteOptions {
  BufferMapping mapping;
  bool stopAboveChipEnd;  // the block loop ends at the first block above chip end
  int32_t waitUnits;      // CmdNop after each strobe
  // Each block opens with bus mode 15 before its address and CE# low, OE# high
  // after the progress.
  bool openBlock = false;
  ReadBack readBack = ReadBack::None;
  bool raiseCeAfterBlock = false;  // CE# high after a block's read-back
  uint8_t waitOpcode = CmdNop;     // the opcode of the program wait
  // The progress moves before the chip-end test and before the block's opening.
  bool progressFirst = false;
};

// The programming of 1024-byte blocks b = 0, 1024 ... while b < lastAddress: the
// address b, the progress, the byte-program sequence for every address of the
// block inside chip start..chip end, one flush per block, and the block's
// read-back when asked. The caller routes the supplies and sets the bus before,
// and closes after. False when a read-back found a difference (VCC off,
// errorFlag, its address and value) or came back short: the caller returns.
bool JedecWriteBlocks(JedecFlashState& st, const JedecWriteOptions& options);

// The whole write of the modules that take chip address a from buffer byte
// bufferStart + (a - chipStart) and stop above chip end: VCC and the power check,
// errorFlag 0, bus mode 15, CE# low, OE# high, the blocks with `waitUnits` CmdNop
// after each strobe, then the run window closed, VCC off twice, OE# and CE# low.
void JedecWriteFromWindow(JedecFlashState& st, int32_t waitUnits);

struct JedecCheckOptions {
  bool routeGround;         // ground routed to socket pin 20 first
  BufferMapping mapping;    // Verify
  bool stopAboveChipEnd;    // Verify
  int32_t closingProgress;  // Blank: the value that closes the run window
  // The check opens with WE# high, OE# low and a CE# pulse (high, then low)
  // instead of CE# and OE# low.
  bool pulseCe = false;
  bool vccBeforeGround = false;  // VCC routed before ground
  bool powerCheckLast = false;   // the power check after the opening pins and errorFlag 0
};

// The blank check of the whole chip, 0..lastAddress, whatever chip start and end:
// the first byte that is not 0xFF fails it (VCC off, errorFlag, its address and
// value).
void JedecBlank(JedecFlashState& st, const JedecCheckOptions& options);

// The verify of chip start..chip end, up to the first difference; a window with
// no address of the chip fails before anything is sent (JedecWindowFits).
void JedecVerify(JedecFlashState& st, const JedecCheckOptions& options);

struct JedecReadOptions {
  bool routeGround;       // ground routed to socket pin 20 first
  bool pulseCe = false;   // CE# pulsed high before it goes low for the reads
  bool stopAboveChipEnd = false;  // after a block read, the loop ends when it starts above chip end
};

// The whole chip read into the buffer at the chip's own addresses, then the
// address words reset to 0, lastAddress, 0.
void JedecRead(JedecFlashState& st, const JedecReadOptions& options);

// The script of a JEDEC flash without choices or protection: erase, blank, write,
// verify; 25, 26, 29, 30 and 31 disabled.
inline constexpr const char* kJedecFlashLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,29,30,31,", "$end",
};

// DeviceOut (the chip's last address, bytes, ground pin 20, the row's contact
// mask) and the script: the general lines, the address-space block and the one
// group without rows.
void JedecDescribe(const JedecFlashState& st, uint32_t* words, ScriptLines* lines, ScriptTable general);

}  // namespace memory
