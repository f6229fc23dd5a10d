/*
 * Programs AVR chips through their serial high-voltage interface, where an instruction is a series
 * of byte pairs, SDI for data and SII for control. Constant tables hold the frames, samples and
 * waits of each instruction; HvsInstructionSteps fills in address and data, and HvsRun queues the
 * result as programmer commands. The handlers enter programming mode, run instructions over an
 * address range and take the supplies off again. HvsInit has to come first, because it binds the
 * traits and the chip row, loads the design, routes ground and sets the voltages that the entry
 * relies on. Handlers share the code buffer, with the EEPROM window right after the flash, and the
 * option words in the record.
 */
#include "modules/avr/avr_hvs.h"

#include <algorithm>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/avr/avr_family.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"

namespace avr {

namespace {

// ---------------------------------------------------------------- the frame table

// Where a frame's data byte comes from.
enum class Sdi : uint8_t { Fixed, AddressHigh, AddressLow, Operand, DataLow, DataHigh };

// One table entry before address and data are known. The member fixed counts only when sdi is
// Sdi::Fixed, and both byte members matter only for Frame steps.
struct StepForm {
  HvsStep::Kind kind;
  Sdi sdi;
  uint8_t fixed;
  uint8_t sii;
};

// The two overloads cannot be confused: a number never converts to the scoped enum Sdi, so F(0x00,
// 0x64) is a constant frame and F(Sdi::DataLow, 0x2C) is filled in at run time.
constexpr StepForm F(uint8_t sdi, uint8_t sii) { return {HvsStep::Frame, Sdi::Fixed, sdi, sii}; }
constexpr StepForm F(Sdi sdi, uint8_t sii) { return {HvsStep::Frame, sdi, 0, sii}; }
constexpr StepForm kSample = {HvsStep::Sample, Sdi::Fixed, 0, 0};
constexpr StepForm kWriteWait = {HvsStep::WriteWait, Sdi::Fixed, 0, 0};
constexpr StepForm kFlush = {HvsStep::Flush, Sdi::Fixed, 0, 0};
constexpr StepForm kWaitLong = {HvsStep::WaitLong, Sdi::Fixed, 0, 0};

constexpr StepForm kChipErase[] = {F(0x80, 0x4C), F(0x00, 0x64), F(0x00, 0x6C), kWaitLong};
// Two samples per word, low byte first, so consecutive words arrive in the reply in buffer order.
constexpr StepForm kReadFlashWord[] = {
    F(0x02, 0x4C), F(Sdi::AddressHigh, 0x1C), F(Sdi::AddressLow, 0x0C), F(0x00, 0x68), F(0x00, 0x6C), kSample,
    F(0x00, 0x78), F(0x00, 0x7C),          kSample,
};
// The low and the high byte are separate programming cycles, each followed by its own write wait.
constexpr StepForm kWriteFlashWord[] = {
    F(0x10, 0x4C),         F(Sdi::AddressHigh, 0x1C), F(Sdi::AddressLow, 0x0C), F(Sdi::DataLow, 0x2C),
    F(0x00, 0x64),         F(0x00, 0x6C),             kWriteWait,               F(Sdi::DataHigh, 0x3C),
    F(0x00, 0x74),         F(0x00, 0x7C),             kWriteWait,
};
// The address is a single frame, so just the low eight bits of the operand reach the chip.
constexpr StepForm kReadEeprom[] = {F(0x03, 0x4C), F(Sdi::Operand, 0x0C), F(0x00, 0x68), F(0x00, 0x6C), kSample};
// The wait stands twice, so a byte gets twice the row's writeWait; the fuse and lock writes do the
// same.
constexpr StepForm kWriteEeprom[] = {F(0x11, 0x4C), F(Sdi::Operand, 0x0C), F(Sdi::DataLow, 0x2C),
                                     F(0x00, 0x64), F(0x00, 0x6C),         kWriteWait,
                                     kWriteWait};
constexpr StepForm kReadSignature[] = {F(0x08, 0x4C), F(Sdi::Operand, 0x0C), F(0x00, 0x68), F(0x00, 0x6C), kSample};
constexpr StepForm kReadCalibration[] = {F(0x08, 0x4C), F(0x00, 0x0C), F(0x00, 0x78), F(0x00, 0x7C), kFlush, kSample};
constexpr StepForm kReadFuse[] = {F(0x04, 0x4C), F(0x00, 0x68), F(0x00, 0x6C), kSample};
// Puts two bytes in the reply, one sampled before the 0x6C frame and one after it. HvsReadFuses
// uses the first.
constexpr StepForm kReadFuseTwice[] = {F(0x04, 0x4C), F(0x00, 0x68), kSample, kFlush, F(0x00, 0x6C), kSample};
constexpr StepForm kWriteFuse[] = {F(0x40, 0x4C), F(Sdi::DataLow, 0x2C), F(0x00, 0x64), F(0x00, 0x6C), kWriteWait,
                                   kWriteWait};
constexpr StepForm kWriteLock[] = {F(0x20, 0x4C), F(Sdi::DataLow, 0x2C), F(0x00, 0x64), F(0x00, 0x6C), kWriteWait,
                                   kWriteWait};

// The spans point at constant tables and stay valid. A value outside the enumeration gives an
// empty span, so nothing is queued for it.
std::span<const StepForm> Forms(HvsInstruction instruction) {
  switch (instruction) {
    case HvsInstruction::ChipErase: return kChipErase;
    case HvsInstruction::ReadFlashWord: return kReadFlashWord;
    case HvsInstruction::WriteFlashWord: return kWriteFlashWord;
    case HvsInstruction::ReadEeprom: return kReadEeprom;
    case HvsInstruction::WriteEeprom: return kWriteEeprom;
    case HvsInstruction::ReadSignature: return kReadSignature;
    case HvsInstruction::ReadCalibration: return kReadCalibration;
    case HvsInstruction::ReadFuse: return kReadFuse;
    case HvsInstruction::ReadFuseTwice: return kReadFuseTwice;
    case HvsInstruction::WriteFuse: return kWriteFuse;
    case HvsInstruction::WriteLock: return kWriteLock;
  }
  return {};
}

constexpr uint8_t kPortSii = 0;
constexpr uint8_t kPortSdi = 1;
// Index into st.record of the buffer address that receives the calibration byte.
constexpr int32_t kCalibrationWord = 64;

// ---------------------------------------------------------------- pieces of the operations

bool HvsEnterChecked(HvsState& st) {
  HvsEnterProgramming(st);
  return CheckPowerGood();
}

void HvsOff() {
  // VPP goes first, so the 12 V never stays on the chip without VCC.
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// The flash in blocks of `block` bytes from 0 while the block start is below
// codeLast, each read in word reads and handed to `take`; false when `take`
// stopped the read.
template <typename Take>
bool HvsFlashBlocks(const HvsState& st, int32_t block, Take take) {
  // codeLast is the last byte index, not a size: with 2047 and blocks of 64 the last start is
  // 1984, which makes 32 blocks. Blocks are always read whole.
  for (int32_t start = 0; start < st.row->codeLast; start += block) {
    ShowRunProgress(start);
    // Each word read adds two samples, so one pass leaves exactly `block` bytes for `take` to
    // fetch. Block must be even.
    for (int32_t i = 0; i < block; i += 2) HvsRun(st, HvsInstruction::ReadFlashWord, start + i);
    if (!take(start)) return false;
  }
  return true;
}

// Blank (expected null: every byte 0xFF) and Verify.
void HvsCompare(HvsState& st, int32_t block, const uint8_t* expected) {
  if (!HvsEnterChecked(st)) return;
  FlushCommands();
  const bool same = HvsFlashBlocks(st, block, [&](int32_t start) {
    ReadReply64(replyBuffer);
    // Null has to stay null here, as it selects the comparison with 0xFF; adding the offset to it
    // would lose that meaning.
    if (ReplyMatches(expected != nullptr ? expected + start : nullptr, block, start)) return true;
    ShowRunProgress(start);
    HvsOff();
    return false;
  });
  // The callback has already switched the supplies off, and errorFlag must not be cleared after a
  // difference.
  if (!same) return;
  errorFlag = 0;
  HvsOff();
  ShowRunProgress(-1);
}

uint8_t LowByte(uint32_t word) { return static_cast<uint8_t>(word & 0xFF); }

}  // namespace

// For the flash the operand is a byte address and is sent as a word address: 0x0456 is word
// 0x022B, so AddressHigh gives 0x02 (operand >> 9) and AddressLow 0x2B (operand >> 1, cut to eight
// bits). EEPROM and signature addresses go out unshifted through Sdi::Operand.
std::vector<HvsStep> HvsInstructionSteps(HvsInstruction instruction, int32_t operand, uint16_t data) {
  std::vector<HvsStep> steps;
  for (const StepForm& form : Forms(instruction)) {
    HvsStep step{form.kind, 0, form.sii};
    switch (form.sdi) {
      case Sdi::Fixed: step.sdi = form.fixed; break;
      case Sdi::AddressHigh: step.sdi = static_cast<uint8_t>(operand >> 9); break;
      case Sdi::AddressLow: step.sdi = static_cast<uint8_t>(operand >> 1); break;
      case Sdi::Operand: step.sdi = static_cast<uint8_t>(operand); break;
      case Sdi::DataLow: step.sdi = static_cast<uint8_t>(data); break;
      case Sdi::DataHigh: step.sdi = static_cast<uint8_t>(data >> 8); break;
    }
    steps.push_back(step);
  }
  return steps;
}

// ---------------------------------------------------------------- steps

void HvsSendFrame(const HvsState& st, uint8_t sdi, uint8_t sii) {
  // Both bytes are put on their ports while the frame line is low; the high pulse follows,
  // lengthened by the row's frameWait.
  SetControlLineLow(kHvsFrameLine);
  PutPortCommand(kPortSii, sii);
  PutPortCommand(kPortSdi, sdi);
  SetControlLineHigh(kHvsFrameLine);
  // The wait is dropped only when the trait is set and the firmware character is '5' or above;
  // otherwise it applies on every firmware.
  if (!st.traits->frameWaitBelowFirmware5Only || FirmwareCharacter() < '5') {
    for (int32_t i = 0; i < st.row->frameWait; ++i) PutCommandByte(CmdWait100us);
  }
  SetControlLineLow(kHvsFrameLine);
}

// Commands are queued in table order, and that order decides which reply byte belongs to which
// sample. Except where a table contains a Flush step, sending the queue is left to the caller.
void HvsRun(const HvsState& st, HvsInstruction instruction, int32_t operand, uint16_t data) {
  for (const HvsStep& step : HvsInstructionSteps(instruction, operand, data)) {
    switch (step.kind) {
      case HvsStep::Frame: HvsSendFrame(st, step.sdi, step.sii); break;
      case HvsStep::Sample: PutCommandByte(CmdSampleLines); break;
      case HvsStep::WriteWait: QueueDelayTicks(st.row->writeWait); break;
      case HvsStep::Flush: FlushCommands(); break;
      case HvsStep::WaitLong: PutCommandByte(CmdWaitLong); break;
    }
  }
}

void HvsEnterProgramming(const HvsState& st) {
  // The lines and both ports are brought low before any supply is routed, then VCC comes before
  // VPP, so the chip meets defined levels when the 12 V arrives.
  for (uint8_t line : st.traits->entryLowLines) SetControlLineLow(line);
  PutPortCommand(kPortSii, 0);
  PutPortCommand(kPortSdi, 0);
  RouteVccToPin(st.row->vccPin);
  RouteVppToPin(st.row->vppPin);
  if (st.traits->waitAfterVpp) PutCommandByte(CmdWait1ms);
  FlushCommands();
}

// ---------------------------------------------------------------- handlers

void HvsRead(HvsState& st) {
  if (!HvsEnterChecked(st)) return;
  FlushCommands();
  const int32_t block = st.traits->readBlock;
  HvsFlashBlocks(st, block, [&](int32_t start) {
    // Only the block's bytes of the reply: the rest would overwrite the bytes after it.
    ReadReply64(replyBuffer);
    std::copy_n(replyBuffer, block, st.buffer + start);
    return true;
  });
  ShowRunProgress(-1);
  HvsOff();
}

void HvsBlank(HvsState& st) { HvsCompare(st, st.traits->readBlock, nullptr); }

void HvsVerify(HvsState& st) { HvsCompare(st, st.traits->verifyBlock, st.buffer); }

void HvsWrite(HvsState& st) {
  if (!HvsEnterChecked(st)) return;
  // Steps by words up to and including codeLast; as that index is odd for a whole number of words,
  // address + 1 stays inside the flash area.
  for (int32_t address = 0; address <= st.row->codeLast; address += 2) {
    // Low byte at the even address: 0x34 followed by 0x12 becomes 0x1234, sent as DataLow 0x34 and
    // DataHigh 0x12.
    const uint16_t word = static_cast<uint16_t>(st.buffer[address] | st.buffer[address + 1] << 8);
    HvsRun(st, HvsInstruction::WriteFlashWord, address, word);
    ShowRunProgress(address);
    FlushCommands();
  }
  FlushCommands();
  ShowRunProgress(-1);
  HvsOff();
}

void HvsErase(HvsState& st) {
  HvsEnterProgramming(st);
  HvsRun(st, HvsInstruction::ChipErase);
  HvsOff();
}

void HvsLock(HvsState& st) {
  if (!HvsEnterChecked(st)) return;
  // The traits name the record word that holds the lock bits; only its low byte is sent.
  HvsRun(st, HvsInstruction::WriteLock, 0, LowByte(st.record[st.traits->lockWord]));
  HvsOff();
}

void HvsWriteFuses(HvsState& st) {
  if (!HvsEnterChecked(st)) return;
  // The byte goes out as record[0] holds it; the shift that HvsReadFuses may apply is not reversed
  // here.
  HvsRun(st, HvsInstruction::WriteFuse, 0, LowByte(st.record[0]));
  HvsOff();
}

void HvsReadFuses(HvsState& st) {
  HvsEnterProgramming(st);
  HvsRun(st, st.traits->fuseReadTwice ? HvsInstruction::ReadFuseTwice : HvsInstruction::ReadFuse);
  // The supplies go off before the reply is fetched; the samples were taken by then. HvsReadId and
  // HvsReadCalibration follow the same order.
  HvsOff();
  ReadReply64(replyBuffer);
  const uint8_t fuse = replyBuffer[0];
  LogLine(FormatText("Fuse=%02x", fuse));
  // The AT90S2323 answers its fuse bits one place up: logged as read, stored shifted.
  st.record[0] = st.traits->fuseReadTwice ? fuse >> 1 : fuse;
}

void HvsReadData(HvsState& st) {
  if (!HvsEnterChecked(st)) return;
  FlushCommands();
  for (int32_t start = 0; start < st.row->dataLast; start += 64) {
    ShowRunProgress(start);
    // One sample per byte, so 64 reads fill one reply, which goes straight into the EEPROM window.
    // A dataLast of 0 skips the loop and reads nothing.
    for (int32_t i = 0; i < 64; ++i) HvsRun(st, HvsInstruction::ReadEeprom, start + i);
    ReadReply64(st.buffer + st.windowStart + start);
  }
  ShowRunProgress(st.row->dataLast);
  HvsOff();
}

void HvsWriteData(HvsState& st) {
  if (!HvsEnterChecked(st)) return;
  for (int32_t address = 0; address <= st.row->dataLast; ++address) {
    HvsRun(st, HvsInstruction::WriteEeprom, address, st.buffer[st.windowStart + address]);
    // Flushes after addresses 0, 8, 16 and so on: the first batch is one byte, later ones eight.
    // With dataLast 63, bytes 57 to 63 are left for the flush after the loop.
    if (address % 8 == 0) {
      ShowRunProgress(address);
      FlushCommands();
    }
  }
  FlushCommands();
  ShowRunProgress(st.row->dataLast);
  HvsOff();
}

void HvsReadId(HvsState& st) {
  HvsEnterProgramming(st);
  for (int32_t s = 0; s < 3; ++s) HvsRun(st, HvsInstruction::ReadSignature, s);
  HvsOff();
  ReadReply64(replyBuffer);
  std::copy_n(replyBuffer, 3, chipId);
  LogLine(FormatText("ID: %02x,%02x,%02x", chipId[0], chipId[1], chipId[2]));
}

void HvsReadCalibration(HvsState& st) {
  HvsEnterProgramming(st);
  HvsRun(st, HvsInstruction::ReadCalibration);
  HvsOff();
  ReadReply64(replyBuffer);
  const uint8_t value = replyBuffer[0];
  const uint32_t target = st.record[kCalibrationWord];
  // Word 0 means no copy, so buffer address 0 cannot be a target. With codeLast 0x3FF, a target of
  // 0x3FF is stored, while 0x0FFFFF only gets the value logged.
  if (target >= 1 && target <= static_cast<uint32_t>(st.row->codeLast)) {
    st.buffer[target] = value;
    LogLine(FormatText("Calibration 0x%02X saved to file buffer at:%04X", value, static_cast<unsigned>(target)));
  } else {
    LogLine(FormatText("Calibration is 0x%02X", value));
  }
  errorFlag = 0;
}

// ---------------------------------------------------------------- init and emitter

InitResult HvsInit(HvsState& st, const HvsTraits& traits) {
  st.traits = &traits;
  // Kept so that a sub-type changed by SubTypeOfModelHalf can be recognised below.
  const int32_t given = selectedSubType;
  const int32_t subType = SubTypeOfModelHalf();
  const HvsRow* row = SubTypeRowAt(traits.rows, subType);
  // Refuses before a design is loaded or a pin routed.
  if (row == nullptr || row->design == nullptr) return InitResult::Refused;
  st.row = row;
  LoadFpgaBitstream(row->design);
  const bool raised = subType != given;
  // The trait decides what selects the second placement: a changed sub-type, or a number of 10 and
  // up. With the trait set, an unchanged sub-type of 10 or more shows no placement at all.
  if (traits.secondHalfPlacementWhenRaised ? raised : subType >= 10) {
    ShowPlacementByCode(24);
  } else if (subType < 10) {
    ShowSocketPlacement(11, 8, 0, 0);
  }
  // Must match dataStart in HvsDescribe, since the EEPROM handlers address the buffer through it.
  st.windowStart = row->codeLast + 1;
  RouteGndToPin(row->gndPin);
  SetVccVoltage(traits.vccMillivolts);
  SetVppVoltage(12000);
  return InitResult::Bound;
}

void HvsDescribe(HvsState& st, uint32_t* words, ScriptLines* lines) {
  const HvsRow& row = *st.row;
  FillDeviceOut(words, {.lastAddress = row.codeLast,
                        .dataStart = row.codeLast + 1,
                        .dataLength = EepromWindowLength(row.dataLast),
                        .gndPin = row.gndPin,
                        .contactMask = row.contactMask});
  const int32_t group = ConfigGroupOfDevice();
  const HvsTraits& traits = *st.traits;
  // Group 1 gets its own general block only if the traits supply one; otherwise it shares the
  // common block.
  const ScriptTable general = group == 1 && !traits.generalOfGroup1.empty() ? traits.generalOfGroup1 : traits.general;
  EmitOptionScript(lines, general, traits.groups, group);
}

}  // namespace avr
