#include "modules/pic/parallel12_engine.h"

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_programming.h"

namespace pic {

namespace parallel12 {

namespace {

constexpr int32_t kOscillatorWord = 128;  // choice 128: bits 1..0 of the configuration word
constexpr int32_t kBatchBytes = 2 * kReadBatchWords;
constexpr uint8_t kHighMask = 0x0F;  // bits 8..11 of a 12-bit word

enum ControlLine : uint8_t {
  LineRead = 1,     // high while reading, low while writing
  LinePulse = 2,    // low for the program pulse
  LineAdvance = 3,  // high then low: the next word
  LineMode = 4,     // low before VPP, high after: program mode
};

void SetLine(uint8_t line, bool high) {
  if (high) {
    SetControlLineHigh(line);
  } else {
    SetControlLineLow(line);
  }
}

// errorFlag 0, ground and VCC, line 1 high, line 3 low, line 2 high; nothing flushed.
void PowerUpChip(const Parallel12State& st) {
  errorFlag = 0;
  RouteGndToPin(st.row->gndPin);
  RouteVccToPin(st.row->vccPin);
  SetControlLineHigh(LineRead);
  SetControlLineLow(LineAdvance);
  SetControlLineHigh(LinePulse);
}

// Line 4 low, VPP to MCLR, line 4 high.
void ApplyVpp(const Parallel12State& st) {
  SetControlLineLow(LineMode);
  RouteVppToPin(st.row->vppPin);
  SetControlLineHigh(LineMode);
}

// Reads pass line 1 high, writes low.
void EnterProgramMode(const Parallel12State& st, bool reading) {
  SetLine(LineRead, reading);
  ApplyVpp(st);
}

void AdvanceAddress() {
  SetControlLineHigh(LineAdvance);
  SetControlLineLow(LineAdvance);
}

// The word at the address into the reply (bits 0..7, then bits 8..11), the address one on.
void ReadNextWord() {
  SetControlLineHigh(LineAdvance);
  PutCommandByte(CmdSampleBus);
  PutCommandByte(CmdSampleLines);
  SetControlLineLow(LineAdvance);
}

// `count` words, then their reply into target.
void ReadWords(int32_t count, uint8_t* target) {
  for (int32_t k = 0; k < count; ++k) ReadNextWord();
  ReadReply64(target);
}

// The word on the data registers, the pulse on line 2 (`waits` x `wait`), line 1
// high over a short pulse of line 2 to end it, then the address one on.
void ProgramWordWith(uint32_t word, uint8_t wait, int32_t waits) {
  WriteBoardRegister(RegPicDataLow, static_cast<uint8_t>(word & 0xF));
  WriteBoardRegister(RegPicDataHigh, static_cast<uint8_t>(word >> 4));
  SetControlLineLow(LinePulse);
  for (int32_t k = 0; k < waits; ++k) PutCommandByte(wait);
  SetControlLineHigh(LinePulse);
  SetControlLineHigh(LineRead);
  SetControlLineLow(LinePulse);
  SetControlLineHigh(LinePulse);
  SetControlLineLow(LineRead);
  AdvanceAddress();
}

// A program word: the module's pulse of 100 us waits.
void ProgramWord(const Parallel12State& st, uint32_t word) {
  ProgramWordWith(word, CmdWait100us, st.traits->programPulses(st));
}

// The configuration word and the ID words: a 10 ms pulse.
void ProgramWordLong(uint32_t word) { ProgramWordWith(word, CmdWait10ms, 1); }

// From the configuration word past the program memory to the first ID word.
void SeekIdWords(const Parallel12State& st) {
  for (int32_t k = 0; k < st.row->lastAddress / 2 + 1; ++k) AdvanceAddress();
}

}  // namespace

// ---------------------------------------------------------------- operations

// The configuration word must read 0xFF and exactly 0x0F (else the check fails
// without an address); then batch by batch every word blank.
void Parallel12Blank(Parallel12State& st) {
  PowerUpChip(st);
  EnterProgramMode(st, true);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  ReadWords(1, replyBuffer);
  if (replyBuffer[0] != 0xFF || replyBuffer[1] != 0x0F) {
    ShowRunProgress(0);
    errorFlag = 1;
    SuppliesOff();
    return;
  }
  for (int32_t a = 0; a < st.row->lastAddress; a += kBatchBytes) {
    ShowRunProgress(a);
    ReadWords(kReadBatchWords, replyBuffer);
    for (int32_t j = 0; j < kBatchBytes; j += 2) {
      if (replyBuffer[j] == 0xFF && (replyBuffer[j + 1] & kHighMask) == kHighMask) continue;
      ShowRunProgress(a);
      FailAt(a + j, replyBuffer[j]);
      SuppliesOff();
      return;
    }
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// The configuration word passed over with all bits at 1, then every word with one
// 200 us pulse, no read-back: verify judges.
void Parallel12Write(Parallel12State& st) {
  const int32_t last = st.row->lastAddress;
  MaskHighBytes(st.buffer, last, kHighMask);
  PowerUpChip(st);
  PutCommandByte(CmdWait10ms);
  EnterProgramMode(st, false);
  for (int32_t k = 0; k < st.traits->writeWaitAfterVpp; ++k) PutCommandByte(CmdWait10ms);
  ProgramWordLong(0xFFFF);
  for (int32_t i = 0; i <= last; i += 2) {
    if ((i & 0xFF) == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
    ProgramWord(st, static_cast<uint32_t>(st.buffer[i + 1] << 8 | st.buffer[i]) & 0xFFF);
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// The reply's high nibble is compared with the buffer's high byte as it stands.
void Parallel12Verify(Parallel12State& st) {
  PowerUpChip(st);
  EnterProgramMode(st, true);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  ReadWords(1, replyBuffer);  // the configuration word, not compared
  for (int32_t a = 0; a < st.row->lastAddress; a += kBatchBytes) {
    ShowRunProgress(a);
    ReadWords(kReadBatchWords, replyBuffer);
    for (int32_t j = 0; j < kBatchBytes; j += 2) {
      const uint8_t* want = st.buffer + a + j;
      if (replyBuffer[j] == want[0] && (replyBuffer[j + 1] & kHighMask) == want[1]) continue;
      ShowRunProgress(a);
      FailAt(a + j, replyBuffer[j]);
      SuppliesOff();
      return;
    }
  }
  ShowRunProgress(-1);
  errorFlag = 0;
  SuppliesOff();
}

void Parallel12Read(Parallel12State& st) {
  PowerUpChip(st);
  EnterProgramMode(st, true);
  for (int32_t k = 0; k < st.traits->readWaitAfterVpp; ++k) PutCommandByte(CmdWait10ms);
  if (!CheckPowerGood()) return;
  ReadWords(1, replyBuffer);  // the configuration word: the address moves to 0
  for (int32_t a = 0; a < st.row->lastAddress; a += kBatchBytes) {
    ShowRunProgress(a);
    ReadWords(kReadBatchWords, st.buffer + a);
  }
  MaskHighBytes(st.buffer, st.row->lastAddress, kHighMask);
  ShowRunProgress(-1);
  SuppliesOff();
}

// The configuration word, then the four ID words after the program memory.
void Parallel12ReadConfig(Parallel12State& st) {
  ShowRunProgress(0);
  PowerUpChip(st);
  ApplyVpp(st);
  if (!CheckPowerGood()) return;
  ReadWords(1, replyBuffer);
  st.configValue = static_cast<uint32_t>(replyBuffer[1] << 8 | replyBuffer[0]);
  SeekIdWords(st);
  ReadWords(kIdWords, replyBuffer);
  st.userId = UserIdFromIdWords(replyBuffer);
  st.record[64] = st.userId;
  SuppliesOff();
  LogLine(FormatText(st.traits->readConfigLine, st.configValue, st.userId));
  st.record[128] = st.configValue & 3;
  st.record[0] = st.configValue;
}

// The configuration word with the oscillator in bits 1..0, then one ID digit per
// ID word, each with a 10 ms pulse; nothing is read back.
void Parallel12WriteConfig(Parallel12State& st) {
  ShowRunProgress(0);
  PowerUpChip(st);
  EnterProgramMode(st, false);
  st.configValue = (st.record[0] & 0xFFFC) |
                   static_cast<uint32_t>(ChoiceIndex(st.record, kOscillatorWord, kOscillatorItems));
  ProgramWordLong(st.configValue);
  SeekIdWords(st);
  st.userId = st.record[64];
  for (int32_t k = 0; k < kIdWords; ++k) ProgramWordLong(IdDigitOfUserId(st.userId, k));
  SuppliesOff();
}


// ---------------------------------------------------------------- init and emitter

InitResult Parallel12Init(Parallel12State& st, const Parallel12Traits& traits) {
  const Parallel12Row* row = SubTypeRowAt(traits.rows, selectedSubType);
  if (row == nullptr || row->vppPin == 0) return InitResult::Refused;
  st.traits = &traits;
  st.row = row;
  LoadFpgaBitstream(traits.bitFile);
  ShowPlacementByCode(traits.placementCode);
  if (traits.routesGroundAtInit) RouteGndToPin(row->gndPin);
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc >= 2500 ? vcc : 4400);
  const int32_t vpp = GetDeviceParam("vpp=");
  SetVppVoltage(vpp >= 10000 ? vpp : 12500);
  return InitResult::Bound;
}

void Parallel12Describe(Parallel12State& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words,
                {.lastAddress = st.row->lastAddress, .gndPin = st.row->gndPin, .contactMask = st.traits->contactMask});
  EmitOptionScript(lines, st.traits->generalLines, st.traits->configGroups, ConfigGroupOfDevice());
}

}  // namespace parallel12

}  // namespace pic
