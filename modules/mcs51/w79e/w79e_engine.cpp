/*
 * Runs the parallel programming operations that several chip modules share. W79eInit checks the
 * selected row and the buffer windows and leaves the result in W79eState; an operation then enters
 * programming mode, loads an address and a command, runs bus cycles and removes the supplies.
 * W79eTraits carries what differs between modules, and the W79eBus tables carry what differs
 * between the 8-bit and 4-bit designs. An address is loaded once per area, and successive cycles
 * walk on from it. Operations use the traits and row without checking them, so a successful
 * W79eInit must come first.
 */
#include "modules/mcs51/w79e/w79e_engine.h"

#include <algorithm>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/chip_keys.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/frame/mcs51_frame.h"

namespace mcs51::w79e {

namespace {

// Chip commands every member loads alike.
constexpr uint8_t kCommandReadCode = 0;
constexpr uint8_t kCommandProgramCode = 1;
constexpr uint8_t kCommandEraseChip = 6;
constexpr uint8_t kCommandReadCompanyId = 11;
constexpr uint8_t kCommandReadDeviceId = 12;
constexpr int32_t kIdentificationAddress = 0xFB00;
// Stands in when "cfa=" is 0 or less; ConfigAddressOf uses it only for traits that take the
// address from the device line.
constexpr int32_t kDefaultConfigAddress = 0xFD00;
constexpr int32_t kDataAreaStart = 0xFC00;
constexpr int32_t kLoaderBytes = 4096;
// A reply has this fixed size on both designs: 64 chip bytes at one sample each, or 32 at two
// samples each.
constexpr int32_t kReplyBytes = 64;
// Room a program cycle takes in the command buffer, its packet fillers included.
constexpr int32_t kProgramCycleRoom = 64;

void Low(uint8_t line) { SetControlLineLow(line); }
void High(uint8_t line) { SetControlLineHigh(line); }
// The line ends low whatever its level was before, and it only gets a rising edge if it started
// low.
void Pulse(uint8_t line) {
  High(line);
  Low(line);
}

// ---------------------------------------------------------------- bus primitives

void W79eShiftKeyByte(uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    if (((byte >> bit) & 1) != 0) {
      High(1);
    } else {
      Low(1);
    }
    Pulse(2);
  }
}

void W79ePutBusValue(int32_t value) {
  PutPortCommand(1, static_cast<uint8_t>(value & 0xFF));
  Pulse(3);
}

void W79eLoadAddress8(int32_t address) {
  Low(1);
  Low(2);
  W79ePutBusValue(address);
  High(1);
  W79ePutBusValue(address >> 8);
}

// The address in four nibbles, each sent on its own.
void W79eLoadAddress4(int32_t address) {
  Low(1);
  Low(2);
  Low(8);
  W79ePutBusValue(address);
  FlushCommands();
  High(8);
  W79ePutBusValue(address >> 4);
  FlushCommands();
  High(1);
  Low(8);
  W79ePutBusValue(address >> 8);
  FlushCommands();
  High(8);
  W79ePutBusValue(address >> 12);
  FlushCommands();
}

void W79eLoadCommand(uint8_t command) {
  Low(1);
  High(2);
  W79ePutBusValue(command);
  High(1);
}

void W79eReadCycle8() {
  High(7);
  Low(4);
  Low(5);
  PutCommandByte(CmdSampleLines);
  High(5);
  High(4);
  High(3);
  Low(3);
  Low(7);
}

// Two samples: the low nibble, then the high nibble.
void W79eReadCycle4() {
  High(7);
  Low(4);
  Low(5);
  Low(8);
  PutCommandByte(CmdSampleLines);
  High(8);
  PutCommandByte(CmdSampleLines);
  High(5);
  High(4);
  Low(5);
  Pulse(3);
  High(5);
  Low(7);
}

void W79eProgramCycle8(uint8_t data) {
  PutPortCommand(1, data);
  Low(3);
  Low(4);
  PutCommandByte(CmdWait50us);
  High(4);
  Pulse(3);
}

void W79eProgramCycle4(uint8_t data) {
  Low(8);
  W79ePutBusValue(data);
  High(8);
  PutPortCommand(1, static_cast<uint8_t>(data >> 4));
  Low(4);
  PutCommandByte(CmdWait50us);
  High(4);
  Low(5);
  Pulse(3);
  High(5);
}

void W79eReadBlock8(uint8_t* dest) { ReadReply64(dest); }

// A 64-byte reply holds 32 chip bytes, each as two samples, low nibble first.
void W79eUnpackNibbles(uint8_t* dest) {
  uint8_t reply[kReplyBytes];
  ReadReply64(reply);
  // Samples 0x07 and 0x0A give 0xA7. The mask and the cast discard the upper four bits of both
  // samples.
  for (int k = 0; k < kReplyBytes / 2; ++k) {
    dest[k] = static_cast<uint8_t>((reply[2 * k + 1] << 4) | (reply[2 * k] & 0x0F));
  }
}

// ---------------------------------------------------------------- operation pieces

const W79eBus& Bus(const W79eState& st) { return *st.traits->bus; }
// A cycle moves one chip byte, so the cycle count of a block is also its size in bytes.
int32_t BlockBytes(const W79eState& st) { return Bus(st).blockCycles; }

void SetArea(const W79eState& st, int32_t address, uint8_t command) {
  Bus(st).loadAddress(address);
  W79eLoadCommand(command);
}

// VPP goes off first, so the programming voltage is not left on a chip without VCC.
void End() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// Queues exactly one reply's worth of samples, which a readBlock call must then collect.
void QueueBlockReads(const W79eState& st) {
  for (int32_t i = 0; i < Bus(st).blockCycles; ++i) Bus(st).readCycle();
  FlushCommands();
}

// How the blocks of an area show the progress bar.
enum class Progress { None, Shown };

// The `count` chip bytes of the area set up before, block by block, into the
// buffer from `bufferBase`.
void ReadBlocks(W79eState& st, int32_t count, int32_t bufferBase, Progress progress, int32_t progressBase) {
  // Whole blocks are stored even when count is not a multiple: 100 bytes in blocks of 64 write 128
  // buffer bytes. The window checks in W79eInit allow for this rounding. A count of 0 or less
  // reads nothing.
  for (int32_t s = 0; s < count; s += BlockBytes(st)) {
    if (progress == Progress::Shown) ShowRunProgress(progressBase + s);
    QueueBlockReads(st);
    Bus(st).readBlock(st.buffer + bufferBase + s);
  }
}

// The `count` chip bytes of the area set up before compared with the buffer
// from `bufferBase` (null expected: with 0xFF). At the first other byte the
// mismatch is recorded at its buffer address, the supplies go off and false
// comes back.
bool CompareBlocks(W79eState& st, int32_t count, int32_t bufferBase, bool withBuffer, Progress progress) {
  uint8_t block[kReplyBytes];
  for (int32_t s = 0; s < count; s += BlockBytes(st)) {
    if (progress == Progress::Shown) ShowRunProgress(bufferBase + s);
    QueueBlockReads(st);
    Bus(st).readBlock(block);
    // The last block is trimmed to what remains: with a count of 100 and blocks of 64, the second
    // pass compares 36 bytes and ignores the rest.
    const int32_t bytes = std::min(BlockBytes(st), count - s);
    const int32_t at = FirstMismatch(block, withBuffer ? st.buffer + bufferBase + s : nullptr, bytes);
    if (at >= 0) {
      RecordMismatch(bufferBase + s + at, block[at]);
      ShowRunProgress(errorAddress);
      End();
      return false;
    }
  }
  return true;
}

// Program cycles of `count` buffer bytes from `bufferBase`; every 16 bytes the
// progress (from `progressBase`) is shown and the queue goes out.
void ProgramBlocks(W79eState& st, int32_t count, int32_t bufferBase, int32_t progressBase) {
  for (int32_t i = 0; i < count; ++i) {
    // At i = 0 the flush sends the address and command queued by SetArea before the first program
    // cycle is added.
    if (i % 16 == 0) {
      ShowRunProgress(progressBase + i);
      FlushCommands();
    }
    Bus(st).programCycle(st.buffer[bufferBase + i]);
  }
}

// Choice word 128: the "LD flash" choice.
constexpr int32_t kLoaderChoiceWord = 128;

bool LoaderChosen(const W79eState& st) {
  // loaderFlash is tested first, so the choice word is not consulted for modules that have no such
  // choice.
  return st.traits->loaderFlash && ChoiceIndex(st.record, kLoaderChoiceWord, 2) != 0;
}

int32_t LoaderStart(const W79eState& st) { return st.lastAddress + 1; }

int32_t ConfigAddressOf(const W79eState& st) {
  return st.traits->configAddress == ConfigAddress::FromDevice ? st.configAddress : st.traits->config.address;
}

// Rounding 100 up to blocks of 64 gives 128, while 64 stays 64. Negative lengths count as 0, and
// the 64-bit type keeps the addition from overflowing.
int64_t RoundUp(int64_t value, int64_t step) { return value <= 0 ? 0 : (value + step - 1) / step * step; }

}  // namespace

const W79eBus kBus8 = {W79eLoadAddress8, W79eReadCycle8, W79eProgramCycle8, 64, W79eReadBlock8};
// 32 cycles at two samples each fill one 64-byte reply; a different cycle count would no longer
// match W79eUnpackNibbles.
const W79eBus kBus4 = {W79eLoadAddress4, W79eReadCycle4, W79eProgramCycle4, 32, W79eUnpackNibbles};

// ---------------------------------------------------------------- entries

void EnterKeyed8(W79eState& st) {
  // VCC is removed first so that the chip powers up with the control lines already at their entry
  // levels. The key follows once VCC and VPP are both routed.
  RouteVccToPin(0);
  for (uint8_t line : {7, 6, 1, 2, 3}) Low(line);
  High(4);
  High(5);
  RouteVccToPin(st.row->vccPin);
  RouteVppToPin(st.row->vppPin);
  for (uint8_t byte : st.key) W79eShiftKeyByte(byte);
  FlushCommands();
}

void EnterKeyed4(W79eState& st) {
  RouteVccToPin(0);
  for (uint8_t line : {7, 6, 1, 2}) Low(line);
  High(3);
  Low(4);
  Low(5);
  RouteVccToPin(st.row->vccPin);
  RouteVppToPin(st.row->vppPin);
  for (uint8_t byte : st.key) W79eShiftKeyByte(byte);
  Low(3);
  High(4);
  High(5);
  FlushCommands();
}

void EnterPowerSteps(W79eState& st) {
  RouteVccToPin(0);
  for (uint8_t line : {7, 6, 1, 2, 3, 8, 9, 10}) Low(line);
  High(4);
  High(5);
  RouteVccToPin(st.row->vccPin);
  High(6);
  PutCommandByte(CmdWait10ms);
  Low(6);
  PutCommandByte(CmdWait10ms);
  for (uint8_t line : {8, 9, 10}) High(line);
  FlushCommands();
}

// ---------------------------------------------------------------- init and emitter

InitResult W79eInit(W79eState& st, const W79eTraits& traits) {
  st.traits = &traits;
  const int32_t index = traits.modelHalf ? SubTypeOfModelHalf() : selectedSubType;
  st.row = SubTypeRowAt(traits.rows, index);
  // The name test turns away the empty filler rows that some tables use to keep their numbering.
  if (st.row == nullptr || index == 0 || st.row->name[0] == '\0') return InitResult::Refused;
  // A fixed bit file takes precedence over the row's, so rows with an empty file name are still
  // accepted there.
  const char* bitFile = traits.fixedBitFile != nullptr ? traits.fixedBitFile : st.row->bitFile;
  if (bitFile[0] == '\0') return InitResult::Refused;

  st.vccMv = GetDeviceParam("vcc=");
  if (!AreaLastIndex("len=", st.lastAddress)) return InitResult::Refused;
  st.dataLength = GetDeviceParam("ee=");
  st.configAddress = GetDeviceParam("cfa=");
  if (st.configAddress <= 0) st.configAddress = kDefaultConfigAddress;
  const int32_t block = traits.bus->blockCycles;
  // The code, the loader window and the data window, read in whole blocks, stay
  // inside the buffer.
  if (st.lastAddress >= 0 && !BlockReadsFit(st.lastAddress, block)) return InitResult::Refused;
  if (traits.loaderFlash && !BufferWindowFits(int64_t{st.lastAddress} + 1, kLoaderBytes)) return InitResult::Refused;
  // With a loader flash the buffer holds code, loader and data back to back: a last code address
  // of 0x3FFF puts the loader at 0x4000 and the data at 0x5000.
  st.dataStart = traits.loaderFlash ? st.lastAddress + 1 + kLoaderBytes : kDataAreaStart;
  if (!BufferWindowFits(st.dataStart, RoundUp(st.dataLength, block))) return InitResult::Refused;
  // The key is the last thing that can refuse the selection. The bitstream and supplies come after
  // it, so a refusal leaves the hardware setup unchanged.
  if (traits.keyKeyword != nullptr && !LoadChipKey(traits.keyKeyword, st.key)) {
    return InitResult::RefusedWithOwnMessage;
  }

  LoadFpgaBitstream(bitFile);
  if (traits.placement != nullptr) traits.placement(index);
  SetVppVoltage(10500);
  RouteVppToPin(0);
  RouteGndToPin(st.row->gndPin);
  // Only an exact 5000 is lowered to 4400, and only for traits that ask for it; 3300 passes
  // through as it is.
  SetVccVoltage(traits.vcc5000As4400 && st.vccMv == 5000 ? 4400 : st.vccMv);
  return InitResult::Bound;
}

void W79eDescribe(W79eState& st, uint32_t* words, ScriptLines* lines) {
  const W79eTraits& traits = *st.traits;
  // The loader window is reported as part of the code area whether or not the loader is chosen, so
  // 0x3FFF becomes 0x4FFF.
  FillDeviceOut(words, {.lastAddress = traits.loaderFlash ? st.lastAddress + kLoaderBytes : st.lastAddress,
                        .dataStart = st.dataStart,
                        .dataLength = st.dataLength,
                        .gndPin = traits.contactGndPin != 0 ? traits.contactGndPin : st.row->gndPin,
                        .contactMask = st.row->contactMask});
  EmitOptionScript(lines, traits.generalLines, traits.configGroups, ConfigGroupOfDevice());
}

// ---------------------------------------------------------------- operations

void W79eErase(W79eState& st) {
  st.traits->enter(st);
  SetArea(st, 0, kCommandEraseChip);
  PutPortCommand(1, 0xFF);
  Low(3);
  Low(4);
  PutCommandByte(CmdWaitLong);
  High(4);
  End();
}

void W79eRead(W79eState& st) {
  const W79eTraits& traits = *st.traits;
  traits.enter(st);
  if (!CheckPowerGood()) return;
  SetArea(st, 0, kCommandReadCode);
  ReadBlocks(st, st.lastAddress + 1, 0, Progress::Shown, 0);
  if (traits.dataInline) {
    SetArea(st, traits.inlineData.address, traits.inlineData.read);
    // The chip address doubles as the buffer offset here, so inline data lands at the same address
    // in the buffer.
    ReadBlocks(st, st.dataLength, traits.inlineData.address, Progress::None, 0);
  }
  if (LoaderChosen(st)) {
    // The loader area is read from a fresh entry: power is dropped and the entry sequence runs
    // again before its address is loaded.
    RouteVccToPin(0);
    traits.enter(st);
    SetArea(st, traits.loader.address, traits.loader.read);
    ReadBlocks(st, kLoaderBytes, LoaderStart(st), Progress::Shown, LoaderStart(st));
  }
  ShowRunProgress(-1);
  End();
}

namespace {

// Blank (withBuffer false) and Verify: the code area, then the data area that
// Verify carries after it, or the loader flash when it is chosen.
void W79eCompare(W79eState& st, bool withBuffer) {
  const W79eTraits& traits = *st.traits;
  traits.enter(st);
  if (!CheckPowerGood()) return;
  SetArea(st, 0, kCommandReadCode);
  // On a mismatch CompareBlocks has already recorded the address and removed the supplies, so
  // returning is enough. errorFlag is cleared only after all compared areas match.
  if (!CompareBlocks(st, st.lastAddress + 1, 0, withBuffer, Progress::Shown)) return;
  if (withBuffer && traits.dataInline) {
    SetArea(st, traits.inlineData.address, traits.inlineData.read);
    if (!CompareBlocks(st, st.dataLength, traits.inlineData.address, true, Progress::None)) return;
  }
  if (LoaderChosen(st)) {
    SetArea(st, traits.loader.address, traits.loader.read);
    if (!CompareBlocks(st, kLoaderBytes, LoaderStart(st), withBuffer, Progress::Shown)) return;
  }
  End();
  errorFlag = 0;
  ShowRunProgress(-1);
}

}  // namespace

void W79eBlank(W79eState& st) { W79eCompare(st, false); }
void W79eVerify(W79eState& st) { W79eCompare(st, true); }

void W79eWrite(W79eState& st) {
  const W79eTraits& traits = *st.traits;
  traits.enter(st);
  if (!CheckPowerGood()) return;
  SetArea(st, 0, kCommandProgramCode);
  ProgramBlocks(st, st.lastAddress + 1, 0, 0);
  if (traits.dataInline) {
    SetArea(st, traits.inlineData.address, traits.inlineData.program);
    // One program cycle per data byte; the queue goes out only when the next
    // cycle would not fit in the command buffer.
    for (int32_t i = 0; i < st.dataLength; ++i) {
      FlushUnlessRoomFor(kProgramCycleRoom);
      Bus(st).programCycle(st.buffer[traits.inlineData.address + i]);
    }
  }
  if (LoaderChosen(st)) {
    RouteVccToPin(0);
    traits.enter(st);
    SetArea(st, traits.loader.address, traits.loader.program);
    ProgramBlocks(st, kLoaderBytes, LoaderStart(st), LoaderStart(st));
  }
  ShowRunProgress(-1);
  if (traits.loaderFlash) {
    // W79eInit leaves VPP unrouted and EnterPowerSteps does not route it, so for the loader-flash
    // module only VCC has to go.
    RouteVccToPin(0);
  } else {
    End();
  }
}

void W79eReadData(W79eState& st) {
  const W79eTraits& traits = *st.traits;
  traits.enter(st);
  if (!CheckPowerGood()) return;
  SetArea(st, traits.dataOperations.address, traits.dataOperations.read);
  // Chip address and buffer offset differ here: the chip is read from the traits' data address,
  // while the bytes land at dataStart.
  ReadBlocks(st, st.dataLength, st.dataStart, Progress::Shown, 0);
  ShowRunProgress(-1);
  End();
}

void W79eWriteData(W79eState& st) {
  const W79eTraits& traits = *st.traits;
  traits.enter(st);
  if (!CheckPowerGood()) return;
  SetArea(st, traits.dataOperations.address, traits.dataOperations.program);
  ProgramBlocks(st, st.dataLength, st.dataStart, 0);
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void W79eReadConfig(W79eState& st) {
  const W79eTraits& traits = *st.traits;
  traits.enter(st);
  SetArea(st, ConfigAddressOf(st), traits.config.read);
  Bus(st).readCycle();
  Bus(st).readCycle();
  FlushCommands();
  // readBlock fills a whole block although only two cycles were queued, so the array needs full
  // size and only its first two bytes count.
  uint8_t bytes[kReplyBytes];
  Bus(st).readBlock(bytes);
  End();
  st.record[0] = bytes[0];
  st.record[1] = bytes[1];
  LogLine(FormatText(traits.configLog, bytes[0], bytes[1]));
}

void W79eWriteConfig(W79eState& st) {
  const W79eTraits& traits = *st.traits;
  // Both bytes come from the record words that W79eReadConfig fills. Only the low eight bits
  // count, so 0x1F3 is programmed as 0xF3.
  const uint8_t b0 = static_cast<uint8_t>(st.record[0] & 0xFF);
  const uint8_t b1 = static_cast<uint8_t>(st.record[1] & 0xFF);
  traits.enter(st);
  SetArea(st, ConfigAddressOf(st), traits.config.program);
  Bus(st).programCycle(b0);
  Bus(st).programCycle(b1);
  End();
}

// The company ID, then the two device-ID bytes; logged, compared with nothing.
void W79eReadId(W79eState& st) {
  st.traits->enter(st);
  SetArea(st, kIdentificationAddress, kCommandReadCompanyId);
  Bus(st).readCycle();
  // The address is loaded again because the company-ID cycle has moved past it; the two cycles
  // that follow then yield bytes[1] and bytes[2].
  SetArea(st, kIdentificationAddress, kCommandReadDeviceId);
  Bus(st).readCycle();
  Bus(st).readCycle();
  End();
  uint8_t bytes[kReplyBytes];
  Bus(st).readBlock(bytes);
  LogLine(FormatText("Mfg=%02x,%02x,%02x", bytes[0], bytes[1], bytes[2]));
}

}  // namespace mcs51::w79e
