/*
 * Runs the blank check, verify, read and write of parallel flash chips, and supplies the unlock
 * and erase cycles they build on. An operation routes the supplies, checks the power, sets the bus
 * mode and control pins, then walks the chip in blocks of kParBlockBytes, with JedecSetAddress
 * placing each block. Programming goes a byte at a time through JedecProgramByte, while reads
 * return a whole block, either into replyBuffer for comparison or straight into the state's
 * buffer. The row in JedecFlashState gives the chip size and VCC pin, so it must be set before an
 * operation starts.
 */
#include "modules/memory/parallel/jedec_flash.h"

#include <algorithm>
#include <iterator>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace memory {

namespace {

// Entry k carries address bit 8 + k, so the order of the entries is the wiring and must not be
// sorted.
constexpr int32_t kAddressPins[] = {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5};


// The sum is made in 64 bits so that large window values cannot overflow. With bufferStart 0x100
// and chipStart 0x2000, chip address 0x2010 comes from buffer byte 0x110.
int64_t BufferIndex(const AddressWindow& window, BufferMapping mapping, int32_t address) {
  if (mapping == BufferMapping::ChipAddress) return address;
  return static_cast<int64_t>(window.bufferStart) + (address - static_cast<int64_t>(window.chipStart));
}

constexpr int32_t kAddressPins28[] = {31, 30, 27, 29, 8, 32, 33};


// The supplies of a blank check or verify, in the module's order; false when the
// power check failed. With the check last, only the routing is made here.
bool CheckSupplies(const JedecFlashState& st, const JedecCheckOptions& options) {
  // The common case, ground then VCC then the power check, is JedecPowerUp itself; the lines below
  // serve only the two variant orders.
  if (!options.vccBeforeGround && !options.powerCheckLast) return JedecPowerUp(st, options.routeGround);
  if (!options.vccBeforeGround && options.routeGround) RouteGndToPin(kParPinGnd);
  RouteVccToPin(st.row->vccPin);
  if (options.vccBeforeGround && options.routeGround) RouteGndToPin(kParPinGnd);
  // With powerCheckLast this returns true without having checked anything, so the caller must run
  // CheckPowerGood itself once its opening pins are set.
  return options.powerCheckLast || CheckPowerGood();
}

// WE# high, OE# low and CE# pulsed high, then low.
void PulseCe() {
  SetPinHigh(kJedecPinWe);
  SetPinLow(kParPinOe);
  SetPinHigh(kParPinCe);
  SetPinLow(kParPinCe);
}

// The pins of a check after its bus mode: CE# and OE# low, or the CE# pulse.
void OpenCheck(bool pulseCe) {
  if (pulseCe) return PulseCe();
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
}

// The read-back of the block just programmed: the bytes of chip start..chip end
// against the buffer; false on the first difference or a short block.
bool ReadBackBlock(JedecFlashState& st, const JedecWriteOptions& options, const AddressWindow& window,
                   int32_t block) {
  // Programming leaves the address lines at the last byte written, so the block address has to be
  // set again before the read.
  SetBusMode(kParBusRead);
  JedecSetAddress(st, block);
  if (options.readBack == ReadBack::CeThenOe) {
    SetPinLow(kParPinCe);
    SetPinLow(kParPinOe);
  } else {
    SetPinLow(kParPinOe);
    SetPinLow(kParPinCe);
  }
  if (!ReadParallelBlock(replyBuffer)) {
    RouteVccToPin(0);
    return false;
  }
  // Clamps the compare to the part of the block inside the window: with block 1024, chip start
  // 1500 and chip end 5000 it covers 1500..2047. A block wholly outside gives from > to and
  // compares nothing.
  const int32_t from = std::max(block, window.chipStart);
  const int32_t to = std::min(block + kParBlockBytes - 1, window.chipEnd);
  for (int32_t a = from; a <= to; ++a) {
    const uint8_t read = replyBuffer[a - block];
    if (read != st.buffer[BufferIndex(window, options.mapping, a)]) {
      ReportMismatch(a, read);
      return false;
    }
  }
  return true;
}

}  // namespace

bool JedecPowerUp(const JedecFlashState& st, bool routeGround) {
  if (routeGround) RouteGndToPin(kParPinGnd);
  RouteVccToPin(st.row->vccPin);
  return CheckPowerGood();
}

void JedecSetAddress(JedecFlashState& st, int32_t address) {
  // For a power-of-two size the negated size has a one in each bit above the chip's range. With
  // size 0x20000 it is 0xFFFE0000, so address 0x1234 becomes 0xFFFE1234 and A17 and A18 go high.
  const uint32_t filled = static_cast<uint32_t>(address) | static_cast<uint32_t>(-st.row->size);
  st.addressLowImage = ReversedAddressLow(filled);
  PutPortCommand(1, st.addressLowImage);
  // This layout returns early, so socket pin 35 is left untouched for a 28-pin chip.
  if (st.row->vccPin == kVccPin28) {
    for (size_t k = 0; k < std::size(kAddressPins28); ++k) SetPinLevel(filled >> (8 + k) & 1, kAddressPins28[k]);
    SetPinHigh(34);
    SetPinHigh(7);
    return;
  }
  for (size_t k = 0; k < std::size(kAddressPins); ++k) SetPinLevel(filled >> (8 + k) & 1, kAddressPins[k]);
  // WE# idles high after an address change, so the chip takes no write until a strobe pulls it
  // low.
  SetPinHigh(kJedecPinWe);
}

// The two opcodes bring their own unlock addresses, so no JedecSetAddress is needed before them.
// The target address of a following write must be set after this call, not before.
void JedecThreeCycleCommand(uint8_t last) {
  PutCommandPair(CmdParCommandWriteA, 0xAA);
  PutCommandPair(CmdParCommandWriteB, 0x55);
  PutCommandPair(CmdParCommandWriteA, last);
}

void JedecSixCycleCommand(uint8_t last) {
  // The 0x80 cycle only arms the command; the chip wants a second unlock before it accepts the
  // final code, which guards against an erase by stray writes.
  JedecThreeCycleCommand(0x80);
  JedecThreeCycleCommand(last);
}

void JedecChipErase() { JedecSixCycleCommand(0x10); }

int32_t VccFromDevice(int32_t atLeast) {
  const int32_t vcc = GetDeviceParam("vcc=");
  // With atLeast 4500, a device value of 4750 is kept, while 4000 falls back to 5000.
  return vcc >= atLeast ? vcc : 5000;
}

void JedecResetPins(bool vppOff) {
  // VPP goes off before VCC, so the programming voltage does not stay on a chip that has lost its
  // supply.
  if (vppOff) RouteVppToPin(0);
  RouteVccToPin(0);
  SetAllPins(0);
  SetAllPins(1);
}

void JedecEraseBus(JedecFlashState& st) {
  SetBusMode(kParBusDrive);
  JedecSetAddress(st, 0);
  SetBusMode(kParBusDrive);
  // OE# high keeps the chip's outputs off the data lines while the programmer drives them.
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
}

void JedecSuppliesGroundedAtInit(int32_t vccMillivolts) {
  SetVccVoltage(vccMillivolts);
  SetVppVoltage(0);
  ResetProgrammerOutputs();
  RouteGndToPin(kParPinGnd);
}

void JedecProgramByte(JedecFlashState& st, int32_t address, uint8_t data, int32_t waitUnits, uint8_t waitOpcode) {
  // A flash chip accepts one byte per 0xA0 unlock, so the full prefix is repeated for each
  // address.
  JedecThreeCycleCommand(0xA0);
  JedecSetAddress(st, address);
  PutPortCommand(2, data);
  PutCommandByte(CmdParStrobePin35);
  // This wait is the only thing that covers the chip's internal programming time; if it is too
  // short, the next unlock reaches a busy chip.
  for (int32_t unit = 0; unit < waitUnits; ++unit) PutCommandByte(waitOpcode);
}

bool JedecWindowFits(const JedecFlashState& st, BufferMapping mapping) {
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!WindowHoldsAddress(window, st.LastAddress())) return false;
  if (mapping == BufferMapping::ChipAddress) return true;  // inside the chip
  // The window is first cut to the chip, because the block loops never reach addresses outside it;
  // only the buffer bytes for that part have to exist.
  return ChipWindowFits(window, std::max(window.chipStart, 0), std::min(window.chipEnd, st.LastAddress()));
}

bool JedecWriteBlocks(JedecFlashState& st, const JedecWriteOptions& options) {
  const AddressWindow window = ReadAddressWindow(st.record);
  const int32_t last = st.LastAddress();
  // For a 32768-byte chip last is 32767, so the final block, 31744, is still visited. Blocks below
  // chip start are walked too, but program nothing.
  for (int32_t block = 0; block < last; block += kParBlockBytes) {
    if (options.progressFirst) ShowRunProgress(block);
    if (options.stopAboveChipEnd && block > window.chipEnd) break;
    // ReadBackBlock leaves the bus in read mode with OE# low, so a write with read-back relies on
    // this opening to return to drive mode before the next block's commands.
    if (options.openBlock) SetBusMode(kParBusDrive);
    JedecSetAddress(st, block);
    if (!options.progressFirst) ShowRunProgress(block);
    if (options.openBlock) {
      SetPinLow(kParPinCe);
      SetPinHigh(kParPinOe);
    }
    const int32_t from = std::max(block, window.chipStart);
    const int32_t to = std::min(block + kParBlockBytes - 1, window.chipEnd);
    for (int32_t a = from; a <= to; ++a) {
      JedecProgramByte(st, a, st.buffer[BufferIndex(window, options.mapping, a)], options.waitUnits,
                       options.waitOpcode);
    }
    // Sends the block's queued cycles before a read-back looks at the result.
    FlushCommands();
    if (options.readBack != ReadBack::None && !ReadBackBlock(st, options, window, block)) return false;
    if (options.raiseCeAfterBlock) SetPinHigh(kParPinCe);
  }
  return true;
}

void JedecWriteFromWindow(JedecFlashState& st, int32_t waitUnits) {
  if (!JedecWindowFits(st, BufferMapping::Window)) return;
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  // Cleared only once the window and power checks have passed, so a refused write does not wipe an
  // earlier error.
  errorFlag = 0;
  SetBusMode(kParBusDrive);
  SetPinLow(kParPinCe);
  SetPinHigh(kParPinOe);
  // The result can be ignored: no read-back is requested here, and without one JedecWriteBlocks
  // has no failing path.
  JedecWriteBlocks(st, {.mapping = BufferMapping::Window, .stopAboveChipEnd = true, .waitUnits = waitUnits});
  ShowRunProgress(-1);
  RouteVccToPin(0);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void JedecBlank(JedecFlashState& st, const JedecCheckOptions& options) {
  if (!CheckSupplies(st, options)) return;
  SetBusMode(kParBusRead);
  OpenCheck(options.pulseCe);
  errorFlag = 0;
  // The check that CheckSupplies skipped; it runs before the first block is read.
  if (options.powerCheckLast && !CheckPowerGood()) return;
  for (int32_t block = 0; block <= st.LastAddress(); block += kParBlockBytes) {
    JedecSetAddress(st, block);
    ShowRunProgress(block);
    if (!ReadParallelBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    for (int32_t i = 0; i < kParBlockBytes; ++i) {
      // An erased flash byte reads 0xFF. Byte 5 of block 2048 is reported as address 2053, and the
      // return skips the normal closing steps below.
      if (replyBuffer[i] != 0xFF) return ReportMismatch(block + i, replyBuffer[i]);
    }
  }
  ShowRunProgress(options.closingProgress);
  SetAllPins(0);
  RouteVccToPin(0);
}

void JedecVerify(JedecFlashState& st, const JedecCheckOptions& options) {
  const AddressWindow window = ReadAddressWindow(st.record);
  // The window is tested before the supplies are touched, so a refused verify leaves the socket
  // unpowered by this call.
  if (!JedecWindowFits(st, options.mapping)) return;
  if (!CheckSupplies(st, options)) return;
  SetBusMode(kParBusRead);
  OpenCheck(options.pulseCe);
  JedecSetAddress(st, 0);
  errorFlag = 0;
  if (options.powerCheckLast && !CheckPowerGood()) return;
  for (int32_t block = 0; block <= st.LastAddress(); block += kParBlockBytes) {
    // Without this option the remaining blocks are still read and the progress runs to the end of
    // the chip, but their compare range is empty.
    if (options.stopAboveChipEnd && block > window.chipEnd) break;
    JedecSetAddress(st, block);
    ShowRunProgress(block);
    if (!ReadParallelBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    const int32_t from = std::max(block, window.chipStart);
    const int32_t to = std::min(block + kParBlockBytes - 1, window.chipEnd);
    for (int32_t a = from; a <= to; ++a) {
      const uint8_t read = replyBuffer[a - block];
      if (read != st.buffer[BufferIndex(window, options.mapping, a)]) return ReportMismatch(a, read);
    }
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

void JedecRead(JedecFlashState& st, const JedecReadOptions& options) {
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  if (!JedecPowerUp(st, options.routeGround)) return;
  SetBusMode(kParBusRead);
  JedecSetAddress(st, 0);
  if (options.pulseCe) {
    PulseCe();
  } else {
    SetPinHigh(kJedecPinWe);
    SetPinLow(kParPinOe);
    SetPinLow(kParPinCe);
  }
  FlushCommands();
  const int32_t chipEnd = ReadAddressWindow(st.record).chipEnd;
  for (int32_t block = 0; block <= st.LastAddress(); block += kParBlockBytes) {
    JedecSetAddress(st, block);
    ShowRunProgress(block);
    // Blocks land directly at their chip address, with bufferStart ignored, so the buffer must
    // have room for the whole chip.
    if (!ReadParallelBlock(st.buffer + block)) {
      RouteVccToPin(0);
      return;
    }
    // The test follows the read, so one block past the window is also fetched: with chip end
    // 0x7FF, blocks 0, 0x400 and 0x800 are read before the loop ends.
    if (options.stopAboveChipEnd && block > chipEnd) break;
  }
  SetAllPins(0);
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(st.LastAddress());
}

void JedecDescribe(const JedecFlashState& st, uint32_t* words, ScriptLines* lines, ScriptTable general) {
  FillDeviceOut(words, {.lastAddress = st.LastAddress(), .gndPin = kParPinGnd, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, general, AddressSpaceLines(st.LastAddress()), kOneGroupWithoutRows, ConfigGroupOfDevice());
}

}  // namespace memory
