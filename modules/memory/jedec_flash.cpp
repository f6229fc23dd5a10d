/*
 * Erases, programs, blank-checks, verifies and reads byte-wide flash through queued commands of
 * the parallel design, in blocks of 1024 bytes. Writing queues the unlock cycles, address and data
 * of each byte and flushes once a block; it sets neither supplies nor bus mode, so both must be
 * ready beforehand. The checks and the read power the chip themselves, switch the bus to reading
 * and fetch raw blocks. Once past the power check, they remove VCC on success, short block and
 * mismatch alike.
 */
#include "modules/memory/jedec_flash.h"

#include <algorithm>
#include <iterator>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"

namespace memory {

namespace {

constexpr int32_t kAddressPins[] = {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5};

// One 1024-byte block from the address just set; false when it came back short.
bool ReadFlashBlock(uint8_t* target) {
  PutCommandByte(CmdParReadBlock);
  FlushCommands();
  return ReadRawBlock(target, kParBlockBytes);
}

void Mismatch(int32_t address, uint8_t read) {
  RouteVccToPin(0);
  errorFlag = 1;
  errorAddress = address;
  errorData = read;
}

// With chipStart 0x500 and bufferStart 0, chip address 0x510 maps to buffer byte 0x10. The sum is
// made in 64 bits so that extreme window values cannot overflow it.
int64_t BufferIndex(const AddressWindow& window, BufferMapping mapping, int32_t address) {
  if (mapping == BufferMapping::ChipAddress) return address;
  return static_cast<int64_t>(window.bufferStart) + (address - static_cast<int64_t>(window.chipStart));
}

// The supplies of a check: ground (when the module routes it), VCC and the power check.
bool PowerUp(const JedecFlashState& st, bool routeGround) {
  if (routeGround) RouteGndToPin(kParPinGnd);
  RouteVccToPin(st.row->vccPin);
  return CheckPowerGood();
}

}  // namespace

void JedecSetAddress(JedecFlashState& st, int32_t address) {
  // For a power-of-two size, the negated size sets the address bits above the chip's range: with
  // 0x20000 bytes, A17 and A18 (socket pins 34 and 5) stay high at every address.
  const uint32_t filled = static_cast<uint32_t>(address) | static_cast<uint32_t>(-st.row->size);
  st.addressLowImage = ReversedAddressLow(filled);
  PutPortCommand(1, st.addressLowImage);
  for (size_t k = 0; k < std::size(kAddressPins); ++k) SetPinLevel(filled >> (8 + k) & 1, kAddressPins[k]);
  SetPinHigh(kJedecPinWe);
}

// The six cycles are only queued: nothing is flushed here and the erase time is not waited for.
void JedecChipErase() {
  PutCommandPair(CmdParCommandWriteA, 0xAA);
  PutCommandPair(CmdParCommandWriteB, 0x55);
  PutCommandPair(CmdParCommandWriteA, 0x80);
  PutCommandPair(CmdParCommandWriteA, 0xAA);
  PutCommandPair(CmdParCommandWriteB, 0x55);
  PutCommandPair(CmdParCommandWriteA, 0x10);
}

void JedecProgramByte(JedecFlashState& st, int32_t address, uint8_t data, int32_t waitUnits) {
  PutCommandPair(CmdParCommandWriteA, 0xAA);
  PutCommandPair(CmdParCommandWriteB, 0x55);
  PutCommandPair(CmdParCommandWriteA, 0xA0);
  // The address is set after the unlock cycles, because those run at chip addresses 0x5555 and
  // 0x2AAA.
  JedecSetAddress(st, address);
  PutPortCommand(2, data);
  PutCommandByte(CmdParStrobePin35);
  // The programming time is passed with queued no-operations; the chip's status is not read.
  for (int32_t unit = 0; unit < waitUnits; ++unit) PutCommandByte(CmdNop);
}

bool JedecWindowFits(const JedecFlashState& st, BufferMapping mapping) {
  if (mapping == BufferMapping::ChipAddress) return true;  // inside the chip
  const AddressWindow window = ReadAddressWindow(st.record);
  return ChipWindowFits(window, std::max(window.chipStart, 0), std::min(window.chipEnd, st.LastAddress()));
}

void JedecWriteBlocks(JedecFlashState& st, const JedecWriteOptions& options) {
  const AddressWindow window = ReadAddressWindow(st.record);
  const int32_t last = st.LastAddress();
  for (int32_t block = 0; block < last; block += kParBlockBytes) {
    if (options.stopAboveChipEnd && block > window.chipEnd) break;
    JedecSetAddress(st, block);
    ShowRunProgress(block);
    const int32_t from = std::max(block, window.chipStart);
    const int32_t to = std::min(block + kParBlockBytes - 1, window.chipEnd);
    // Blocks below the window leave this loop empty: for a window of 0x500 to 0x9FF, block 0 runs
    // from 0x500 to 0x3FF, so nothing is sent, while block 0x400 programs 0x500 to 0x7FF.
    for (int32_t a = from; a <= to; ++a) {
      JedecProgramByte(st, a, st.buffer[BufferIndex(window, options.mapping, a)], options.waitUnits);
    }
    FlushCommands();
  }
}

void JedecBlank(JedecFlashState& st, const JedecCheckOptions& options) {
  if (!PowerUp(st, options.routeGround)) return;
  SetBusMode(kParBusRead);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  // Cleared only after the power check, so that a failed check keeps its flag.
  errorFlag = 0;
  for (int32_t block = 0; block <= st.LastAddress(); block += kParBlockBytes) {
    // Each block gets its own address, since the design steps it only within 1024 bytes.
    JedecSetAddress(st, block);
    ShowRunProgress(block);
    if (!ReadFlashBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    for (int32_t i = 0; i < kParBlockBytes; ++i) {
      if (replyBuffer[i] != 0xFF) return Mismatch(block + i, replyBuffer[i]);
    }
  }
  ShowRunProgress(options.closingProgress);
  SetAllPins(0);
  RouteVccToPin(0);
}

void JedecVerify(JedecFlashState& st, const JedecCheckOptions& options) {
  if (!JedecWindowFits(st, options.mapping)) return;
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!PowerUp(st, options.routeGround)) return;
  SetBusMode(kParBusRead);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  JedecSetAddress(st, 0);
  errorFlag = 0;
  for (int32_t block = 0; block <= st.LastAddress(); block += kParBlockBytes) {
    // Without this stop, blocks above the window are still read, but nothing in them is compared.
    if (options.stopAboveChipEnd && block > window.chipEnd) break;
    JedecSetAddress(st, block);
    ShowRunProgress(block);
    if (!ReadFlashBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    const int32_t from = std::max(block, window.chipStart);
    const int32_t to = std::min(block + kParBlockBytes - 1, window.chipEnd);
    for (int32_t a = from; a <= to; ++a) {
      const uint8_t read = replyBuffer[a - block];
      if (read != st.buffer[BufferIndex(window, options.mapping, a)]) return Mismatch(a, read);
    }
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

void JedecRead(JedecFlashState& st, bool routeGround) {
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  if (!PowerUp(st, routeGround)) return;
  SetBusMode(kParBusRead);
  JedecSetAddress(st, 0);
  SetPinHigh(kJedecPinWe);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  FlushCommands();
  for (int32_t block = 0; block <= st.LastAddress(); block += kParBlockBytes) {
    JedecSetAddress(st, block);
    ShowRunProgress(block);
    // The data lands directly in the buffer, which must hold the whole chip; the address window is
    // not consulted.
    if (!ReadFlashBlock(st.buffer + block)) {
      RouteVccToPin(0);
      return;
    }
  }
  SetAllPins(0);
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(st.LastAddress());
}

}  // namespace memory
