#include "modules/pic/baseline_engine.h"

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_programming.h"

namespace pic {

namespace baseline {

namespace {

constexpr int32_t kBatchBytes = 2 * kReadBatchWords;
constexpr uint8_t kHighMask = 0x0F;  // bits 8..11 of a 12-bit word

bool BlankWord(const uint8_t* word) { return word[0] == 0xFF && (word[1] & kHighMask) == kHighMask; }

// The byte addresses blank check and verify look at: i = 0, 2 ... below this.
int32_t CheckedEnd(const BaselineState& st, int32_t skippedWords) { return st.lastAddress - 2 * skippedWords; }

// The whole code area into the reply buffer, batch a at offset a, with the
// progress per batch unless told otherwise.
void CollectCodeArea(const BaselineState& st, bool progress = true) {
  for (int32_t a = 0; a < st.lastAddress; a += kBatchBytes) {
    if (progress) ShowRunProgress(a);
    ReadWords(kReadBatchWords, replyBuffer + a);
  }
}

// From the configuration word, or from word 0 after one increment, to the first ID word.
void SeekIdWords(const BaselineState& st) {
  for (int32_t k = 0; k < st.lastAddress / 2 + 1; ++k) SendChipCommand(ChipIncrementAddress);
}

// From the configuration word to the last program word.
void SeekLastWord(const BaselineState& st) {
  for (int32_t k = 0; k < (st.lastAddress + 1) / 2; ++k) SendChipCommand(ChipIncrementAddress);
}

constexpr uint8_t kChipBulkErase = 0x09;

}  // namespace

// ---------------------------------------------------------------- init and emitter

bool BindBaselineRow(BaselineState& st, const BaselineTraits& traits, const BaselineRow* row) {
  if (row == nullptr || row->bitFile == nullptr || row->bitFile[0] == '\0') return false;
  if (row->lastAddress + int64_t{kBatchBytes} > kReplyBufferSize) return false;
  st.traits = &traits;
  st.row = row;
  st.bitFile = row->bitFile;
  st.vppPin = row->vppPin;
  st.vccPin = row->vccPin;
  st.gndPin = row->gndPin;
  st.lastAddress = row->lastAddress;
  st.contactMask = row->contactMask;
  return true;
}

void BindBaselinePackage(BaselineState& st, const BaselineTraits& traits, const BaselineRow* row,
                         const PicPackage& package, int32_t lastAddress) {
  st.traits = &traits;
  st.row = row;
  st.bitFile = package.bitFile;
  st.vppPin = package.vppPin;
  st.vccPin = package.vccPin;
  st.gndPin = package.gndPin;
  st.contactMask = package.contactMask;
  st.lastAddress = lastAddress;
  ShowPackagePlacement(package);
  LoadFpgaBitstream(package.bitFile);
  RouteVppToPin(0);
}

void BaselineDescribe(BaselineState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .gndPin = st.gndPin, .contactMask = st.contactMask});
  EmitOptionScript(lines, st.traits->generalLines, st.traits->configGroups, ConfigGroupOfDevice());
}

void ProgramWordMs(uint32_t word, int32_t ms) {
  SendDataCommand(ChipLoadData, word);
  SendChipCommand(ChipBeginProgramming);
  for (int32_t i = 0; i < ms; ++i) PutCommandByte(CmdWait1ms);
  SendChipCommand(ChipEndProgramming);
  SendChipCommand(ChipIncrementAddress);
}

// ---------------------------------------------------------------- operations

// With a calibration list, "Change" asks first (Cancel: nothing sent) and leaves
// the word erased; a blank calibration word is logged and the erase goes on.
void BaselineErase(BaselineState& st) {
  const BaselineTraits& t = *st.traits;
  const int32_t choice = t.calibrationChoiceWord != 0 ? ChoiceIndex(st.record, t.calibrationChoiceWord, 2) : 0;
  if (choice != 0 && !ConfirmYesCancel(PickLanguageText("Clear OSCCAL?*真的要清除OSCCAL吗?"))) return;
  t.enterProgramMode(st);
  SeekLastWord(st);
  ReadWords(1, replyBuffer);
  SuppliesOff();
  const uint8_t calibration[2] = {replyBuffer[0], replyBuffer[1]};
  if (t.calibrationChoiceWord != 0 && BlankWord(calibration)) LogLine("No OSCCAL in chip!*芯片没有振荡校准!");
  t.enterProgramMode(st);
  SendChipCommand(kChipBulkErase);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  SuppliesOff();
  t.enterProgramMode(st);
  SeekLastWord(st);
  if (choice != 1) t.programWord(st, static_cast<uint32_t>(calibration[1] << 8 | calibration[0]));
  SuppliesOff();
}

// The configuration word must be blank, then every program word but the last ones
// the traits leave out. A failing program word reports its byte address and the
// low byte read; a configuration word that is not blank fails without an address.
void BaselineBlank(BaselineState& st) {
  st.traits->enterProgramMode(st);
  if (st.traits->checksPower && !CheckPowerGood()) return;
  errorFlag = 0;
  ReadWords(1, replyBuffer);
  if (!BlankWord(replyBuffer)) {
    errorFlag = 1;
    SuppliesOff();
    return;
  }
  FlushCommands();
  CollectCodeArea(st);
  for (int32_t i = 0; i < CheckedEnd(st, st.traits->blankSkippedWords); i += 2) {
    if (BlankWord(replyBuffer + i)) continue;
    ShowRunProgress(i);
    FailAt(i, replyBuffer[i]);
    SuppliesOff();
    return;
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// Every word up to the last, one pulse each, no read-back: Verify judges.
void BaselineWrite(BaselineState& st) {
  const BaselineTraits& t = *st.traits;
  if (t.confirmWrite != nullptr && !t.confirmWrite(st)) return;
  MaskHighBytes(st.buffer, st.lastAddress, kHighMask);
  if (t.vppOffBeforeWrite) RouteVppToPin(0);
  t.enterProgramMode(st);
  if (t.checksPower && !CheckPowerGood()) return;
  SendChipCommand(static_cast<uint8_t>(ChipIncrementAddress | t.commandBits));  // past the configuration word to word 0
  const int32_t end = t.writeEnd != nullptr ? t.writeEnd(st) : st.lastAddress;
  for (int32_t i = 0; i <= end; i += 2) {
    if (t.progressEveryWord) ShowRunProgress(i);
    t.programWord(st, static_cast<uint32_t>(st.buffer[i + 1] << 8 | st.buffer[i]));
    if ((i & t.writeFlushMask) == 0) {
      if (!t.progressEveryWord) ShowRunProgress(i);
      FlushCommands();
    }
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

void BaselineVerify(BaselineState& st) {
  MaskHighBytes(st.buffer, st.lastAddress, kHighMask);
  st.traits->enterProgramMode(st);
  if (st.traits->checksPower && !CheckPowerGood()) return;
  SendChipCommand(ChipIncrementAddress);
  FlushCommands();
  CollectCodeArea(st, st.traits->verifyProgressPerBatch);
  for (int32_t i = 0; i < CheckedEnd(st, st.traits->verifySkippedWords); i += 2) {
    if (replyBuffer[i] == st.buffer[i] && (replyBuffer[i + 1] & kHighMask) == (st.buffer[i + 1] & kHighMask)) {
      continue;
    }
    ShowRunProgress(i);
    FailAt(i, replyBuffer[i]);
    SuppliesOff();
    return;
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

void BaselineRead(BaselineState& st) {
  st.traits->enterForRead(st);
  if (!CheckPowerGood()) return;
  SendChipCommand(ChipIncrementAddress);
  FlushCommands();
  for (int32_t a = 0; a < st.lastAddress; a += kBatchBytes) {
    ShowRunProgress(a);
    ReadWords(kReadBatchWords, st.buffer + a);
  }
  MaskHighBytes(st.buffer, st.lastAddress, kHighMask);
  ShowRunProgress(-1);
  SuppliesOff();
}

// The configuration word (its low byte), then the ID words after the program memory.
void BaselineReadConfig(BaselineState& st) {
  const BaselineTraits& t = *st.traits;
  t.enterProgramMode(st);
  ReadWords(1, replyBuffer);
  st.configValue = replyBuffer[0];
  SeekIdWords(st);
  ReadWords(kIdWords, replyBuffer);
  st.userId = UserIdFromIdWords(replyBuffer);
  st.record[64] = st.userId;
  SuppliesOff();
  LogLine(FormatText(t.readConfigLine, st.configValue, st.userId));
  if (t.readConfigStoresConfig) st.record[0] = st.configValue;
  if (t.readConfigSetsOscillator) st.record[128] = st.configValue & 3;
}

// The configuration word (which moves the counter to word 0), then the four ID
// words after the program memory; nothing is read back.
void BaselineWriteConfig(BaselineState& st) {
  const BaselineTraits& t = *st.traits;
  st.configValue = t.configToWrite(st);
  st.userId = st.record[64];
  if (t.logsConfigFirst && t.writeConfigLine != nullptr) LogLine(FormatText(t.writeConfigLine, st.configValue));
  t.enterProgramMode(st);
  t.programWord(st, st.configValue);
  SeekIdWords(st);
  for (int32_t k = 0; k < kIdWords; ++k) t.programWord(st, IdWordOfUserId(st.userId, k));
  SuppliesOff();
  if (!t.logsConfigFirst && t.writeConfigLine != nullptr) LogLine(FormatText(t.writeConfigLine, st.configValue));
}

}  // namespace baseline

}  // namespace pic
