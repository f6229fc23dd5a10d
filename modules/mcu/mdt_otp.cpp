#include "modules/mcu/mdt_otp.h"

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"

namespace mcu {

namespace {

constexpr uint8_t kDirectionLine = 1;  // high while the chip is read
constexpr int32_t kBlockBytes = 64;
constexpr int32_t kWriteSpeedWord = 130;
constexpr int32_t kWriteSpeeds = 4;  // 1 to 4 ms

// The area port values.
constexpr uint8_t kProgramArea = 0;
constexpr uint8_t kConfigArea = 1;

// The data port and its sample by the row's VCC pin; none for another pin.
struct DataPort {
  int32_t port;  // -1: none
  uint8_t sample;
};

DataPort DataPortOf(const MdtTypeRow& row) {
  if (row.vccPin == 25) return {0, CmdSampleBus};
  if (row.vccPin == 8) return {1, CmdSampleLines};
  return {-1, CmdNop};
}

void PutData(const MdtTypeRow& row, uint8_t value) {
  const DataPort data = DataPortOf(row);
  if (data.port >= 0) PutPortCommand(static_cast<uint8_t>(data.port), value);
}

void Sample(const MdtTypeRow& row) {
  const DataPort data = DataPortOf(row);
  if (data.port >= 0) PutCommandByte(data.sample);
}

void MdtClockPulses(const MdtTypeRow& row, int32_t count) {
  for (int32_t pulse = 0; pulse < count; ++pulse) {
    SetControlLineHigh(row.clockLine);
    SetControlLineLow(row.clockLine);
  }
}

void MdtPowerOn(const MdtState& st) {
  const MdtTypeRow& row = *st.row;
  const bool full = st.traits->fullPowerUp;
  if (full) DisablePinDrivers();
  if (FirmwareCharacter() < '5') SetPullUps(true);
  SetControlLineLow(kDirectionLine);
  SetControlLineHigh(row.strobeLine);
  SetControlLineHigh(row.readLine);
  SetControlLineLow(row.halfLine);
  RouteVccToPin(row.vccPin);
  SetControlLineLow(row.resetLine);
  if (full) PutCommandByte(CmdWait1ms);
  SetControlLineHigh(row.resetLine);
  if (full) {
    PutCommandByte(CmdWait1ms);
    FlushCommands();
  }
}

void MdtWaitPulse(const MdtState& st) {
  const int32_t ms = st.traits->fixedPulseMs > 0 ? st.traits->fixedPulseMs
                                                 : ChoiceIndex(st.record, kWriteSpeedWord, kWriteSpeeds) + 1;
  for (int32_t tick = 0; tick < ms; ++tick) PutCommandByte(CmdWait1ms);
}

void MdtWriteWord(const MdtState& st, uint32_t value) {
  const MdtTypeRow& row = *st.row;
  SetControlLineLow(kDirectionLine);
  SetControlLineLow(row.halfLine);
  PutData(row, value & 0x7F);
  MdtClockPulses(row, 4);
  SetControlLineLow(row.strobeLine);
  MdtWaitPulse(st);
  SetControlLineHigh(row.strobeLine);
  SetControlLineHigh(row.halfLine);
  PutData(row, static_cast<uint8_t>(value >> 7));
  SetControlLineLow(row.strobeLine);
  MdtWaitPulse(st);
  SetControlLineHigh(row.strobeLine);
}

// Two reply bytes: bits 6..0, then bits 13..7.
void MdtReadWord(const MdtTypeRow& row) {
  SetControlLineLow(row.halfLine);
  MdtClockPulses(row, 4);
  SetControlLineLow(row.readLine);
  Sample(row);
  SetControlLineHigh(row.readLine);
  SetControlLineHigh(row.halfLine);
  SetControlLineLow(row.readLine);
  Sample(row);
  SetControlLineHigh(row.readLine);
}

void MdtSuppliesOff() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// Power-up, the area on the data port, VPP (and the clock pulses), the direction.
void MdtEnter(const MdtState& st, uint8_t area, bool reading) {
  MdtPowerOn(st);
  SetControlLineLow(kDirectionLine);
  PutData(*st.row, area);
  RouteVppToPin(st.row->vppPin);
  MdtClockPulses(*st.row, st.traits->vppClockPulses);
  if (reading) {
    SetControlLineHigh(kDirectionLine);
  } else {
    SetControlLineLow(kDirectionLine);
  }
}

uint32_t PairValue(const uint8_t* pair) { return pair[1] * 128u + pair[0]; }

// The block loop of Blank and Verify: every word read must match `expected` (the
// buffer, or null for blank); the first that does not fails the operation.
bool MdtCompareBlocks(const MdtState& st, const uint8_t* expected) {
  for (int32_t offset = 0; offset < st.row->codeLast; offset += kBlockBytes) {
    ShowRunProgress(offset);
    for (int32_t word = 0; word < kBlockBytes / 2; ++word) MdtReadWord(*st.row);
    ReadReply64(replyBuffer);
    for (int32_t pair = 0; pair < kBlockBytes; pair += 2) {
      const uint32_t want = expected == nullptr ? 0x3FFF : (expected[offset + pair + 1] * 256u + expected[offset + pair]) & 0x3FFF;
      if (PairValue(replyBuffer + pair) == want) continue;
      errorFlag = 1;
      errorAddress = offset + pair;
      errorData = replyBuffer[pair];
      MdtSuppliesOff();
      return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- configuration word

uint32_t MdtEncodeConfig(const MdtConfigLayout& layout, const uint32_t* record) {
  uint32_t word = 0;
  for (const MdtChoiceField& field : layout.choices) {
    const uint32_t item = record[field.word];
    const uint32_t code = item < field.codes.size() ? field.codes[item] : 15;
    word |= code << field.shift;
  }
  for (const MdtFlagField& flag : layout.flags) {
    const bool set = (record[0] >> flag.bit & 1) != 0;
    word |= static_cast<uint32_t>(set ? flag.set : flag.clear) << flag.shift;
  }
  return word;
}

void MdtDecodeConfig(const MdtConfigLayout& layout, uint32_t word, uint32_t* record) {
  for (const MdtChoiceField& field : layout.choices) {
    const uint32_t code = word >> field.shift & 0xF;
    uint32_t item = code == 15 ? 4 : 5;
    for (uint32_t k = 0; k < field.codes.size(); ++k) {
      if (field.codes[k] == code) item = k;
    }
    record[field.word] = item;
  }
  uint32_t flags = 0;
  for (const MdtFlagField& flag : layout.flags) {
    if ((word >> flag.shift & 3) == flag.set) flags |= 1u << flag.bit;
  }
  record[0] = flags;
}

// ---------------------------------------------------------------- init and emitter

InitResult MdtInit(MdtState& st, const MdtTraits& traits) {
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  const ModelCode model = modelCode;
  const bool older = model == ModelQel6630 || model == ModelQel6640 || model == ModelQel6685;
  st.contactMask = st.row->noMaskOnOlder && older ? 0 : st.row->contactMask;
  LoadFpgaBitstream("mdt2000.bit");
  RouteGndToPin(st.row->gndPin);
  SetVppVoltage(12000);
  SetVccVoltage(4400);
  traits.showPlacement(*st.row);
  return InitResult::Bound;
}

void MdtOptions(MdtState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->codeLast, .gndPin = st.row->gndPin, .contactMask = st.contactMask});
  EmitOptionScript(lines, st.traits->generalLines, st.traits->configGroups, ConfigGroupOfDevice(), GroupEnd::DigitLine);
}

// ---------------------------------------------------------------- operations

void MdtBlank(MdtState& st) {
  MdtEnter(st, kConfigArea, true);
  MdtReadWord(*st.row);
  ReadReply64(replyBuffer);
  MdtSuppliesOff();
  if ((replyBuffer[0] & 0x7F) != 0x7F) {
    errorFlag = 1;
    return;
  }
  MdtEnter(st, kProgramArea, true);
  errorFlag = 0;
  if (!MdtCompareBlocks(st, nullptr)) return;
  ShowRunProgress(-1);
  MdtSuppliesOff();
}

void MdtVerify(MdtState& st) {
  MdtEnter(st, kProgramArea, true);
  errorFlag = 0;
  const bool same = MdtCompareBlocks(st, st.buffer);
  if (same) {
    ShowRunProgress(-1);
    MdtSuppliesOff();
  }
  if (st.traits->verifyRestoresVcc) SetVccVoltage(4400);
}

void MdtRead(MdtState& st) {
  MdtEnter(st, kProgramArea, true);
  for (int32_t offset = 0; offset < st.row->codeLast; offset += kBlockBytes) {
    ShowRunProgress(offset);
    for (int32_t word = 0; word < kBlockBytes / 2; ++word) MdtReadWord(*st.row);
    ReadReply64(st.buffer + offset);
  }
  // Bits 6..0 and 13..7 become the little-endian word.
  for (int32_t index = 0; index < st.row->codeLast; index += 2) {
    if ((st.buffer[index + 1] & 1) != 0) st.buffer[index] |= 0x80;
    st.buffer[index + 1] >>= 1;
  }
  ShowRunProgress(-1);
  MdtSuppliesOff();
}

// The image must be one the family can take (".MHX", ".BIN", a project, or a
// file converted on the user's word); else nothing is sent.
void MdtWrite(MdtState& st) {
  if (!PrepareMiconFile()) {
    errorFlag = 1;
    return;
  }
  MdtEnter(st, kProgramArea, false);
  for (int32_t index = 0; index <= st.row->codeLast; index += 2) {
    if ((index & 0x3F) == 0) {
      FlushCommands();
      ShowRunProgress(index);
    }
    MdtWriteWord(st, st.buffer[index + 1] * 256u + st.buffer[index]);
  }
  errorFlag = 0;
  ShowRunProgress(-1);
  MdtSuppliesOff();
}

void MdtReadConfig(MdtState& st) {
  MdtEnter(st, kConfigArea, true);
  MdtReadWord(*st.row);
  ReadReply64(replyBuffer);
  const uint32_t word = PairValue(replyBuffer);
  MdtSuppliesOff();
  LogLine(FormatText("Config = %04x", word));
  MdtDecodeConfig(st.traits->config, word, st.record);
}

// Opens the run window, which it leaves open.
void MdtWriteConfig(MdtState& st) {
  const uint32_t word = MdtEncodeConfig(st.traits->config, st.record);
  LogLine(st.traits->configLogNamed ? FormatText("Config = %04x", word) : FormatText("%04X", word));
  ShowRunProgress(0);
  MdtEnter(st, kConfigArea, false);
  MdtWriteWord(st, word);
  MdtSuppliesOff();
}

}  // namespace mcu
