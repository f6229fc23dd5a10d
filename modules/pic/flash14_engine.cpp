#include "modules/pic/flash14_engine.h"

#include <algorithm>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_programming.h"

namespace pic {

namespace flash14 {

namespace {

// The commands of these chips beyond the shared ones (pic_programming.h).
constexpr uint8_t kLoadDataMemory = 0x03;
constexpr uint8_t kReadDataMemory = 0x05;
constexpr uint8_t kEndProgramming = 0x0A;
// The erase of the chips without data EEPROM sends bulk erase, load data and
// begin programming with the upper bits set; the chips see 0x09, 0x02 and 0x08.
constexpr uint8_t kBulkEraseProgramHigh = 0xF9;
constexpr uint8_t kLoadDataHigh = 0xF2;
constexpr uint8_t kBeginProgrammingHigh = 0xF8;

constexpr int32_t kDataStart = 0x4200;
constexpr int32_t kBlockBytes = 2 * kReadBatchWords;
constexpr uint8_t kHighMask = 0x3F;

int32_t Words(const Flash14State& st) { return (st.lastAddress + 1) / 2; }

// A program cycle: load data, begin programming, the waits, (end programming),
// increment.
void ProgramWord(const Flash14State& st, uint32_t word) {
  const Flash14Traits& t = *st.traits;
  int32_t waits = st.programDelayMs > 0 ? st.programDelayMs : t.defaultProgramDelayMs;
  if (t.delayScaleWord != 0) {
    const int32_t scale = ChoiceIndex(st.record, t.delayScaleWord, 3);
    if (scale == 1) waits /= 2;
    if (scale == 2) waits *= 2;
  }
  SendDataCommand(ChipLoadData, word);
  SendChipCommand(ChipBeginProgramming);
  for (int32_t i = 0; i < waits; ++i) PutCommandByte(CmdWait1ms);
  if (t.endsProgramming) SendChipCommand(kEndProgramming);
  SendChipCommand(ChipIncrementAddress);
}

bool EnterChecked(Flash14State& st) {
  EnterProgramMode(st);
  return CheckPowerGood();
}

bool EnterForWriteChecked(Flash14State& st) {
  EnterForWrite(st);
  return CheckPowerGood();
}

// The counter from word 0 to the last program word.
void SeekLastWord(const Flash14State& st) {
  for (int32_t k = 0; k < Words(st) - 1; ++k) SendChipCommand(ChipIncrementAddress);
}

// The configuration space from 0x2000 on: `count` words into the reply at target.
void ReadConfigurationSpace(int32_t count, uint8_t* target) {
  SendDataCommand(ChipLoadConfiguration, 0x00FF);
  for (int32_t k = 0; k < count; ++k) ReadNextWord();
  ReadReply64(target);
}

// The four ID locations from the user ID and the two words up to 0x2006 left
// blank; the counter is then at the first configuration word.
void ProgramIdLocations(const Flash14State& st) {
  for (int32_t k = 0; k < kIdWords; ++k) ProgramWord(st, IdWordOfUserId(static_cast<uint32_t>(st.userId), k));
  for (int32_t k = 0; k < 3; ++k) ProgramWord(st, 0x3FFF);
}

// Blank check (expected null) and verify: 32 words a reply, the words the traits
// check compared; the first that differs fails with its byte address and the
// low byte read.
void CompareCode(Flash14State& st, const uint8_t* expected) {
  const Flash14Traits& t = *st.traits;
  const int32_t checkedEnd = t.lastWordChecked ? st.lastAddress : st.lastAddress - 1;
  for (int32_t b = 0; b < st.lastAddress; b += kBlockBytes) {
    ShowRunProgress(b);
    ReadWords(kReadBatchWords, replyBuffer);
    for (int32_t k = 0; k < kReadBatchWords && b + 2 * k < checkedEnd; ++k) {
      const int32_t a = b + 2 * k;
      const uint8_t low = replyBuffer[2 * k];
      const uint8_t high = replyBuffer[2 * k + 1] & kHighMask;
      const bool same = expected == nullptr ? low == 0xFF && high == kHighMask
                                            : low == expected[a] && high == (expected[a + 1] & kHighMask);
      if (same) continue;
      ShowRunProgress(expected == nullptr ? b : a);
      errorFlag = 1;
      errorAddress = a;
      errorData = low;
      if (expected == nullptr && t.blankFailureClosesProgress) ShowRunProgress(-1);
      ExitProgramMode();
      return;
    }
  }
  ShowRunProgress(-1);
  ExitProgramMode();
}

// `count` data locations read into the reply: read data memory and increment each.
void ReadDataBatch() {
  for (int32_t k = 0; k < kReadBatchWords; ++k) {
    SendReadCommand(kReadDataMemory);
    SendChipCommand(ChipIncrementAddress);
  }
  ReadReply64(replyBuffer);
}

}  // namespace

// ---------------------------------------------------------------- entry and exit

void EnterProgramMode(Flash14State& st) {
  const Flash14Traits& t = *st.traits;
  if (t.readMillivolts != 0) SetVccVoltage(t.readMillivolts);
  errorFlag = 0;
  FlushCommands();
  PutCommandByte(CmdPicBegin);
  if (!t.groundRoutedAtInit) RouteGndToPin(st.gndPin);
  RouteVppToPin(st.vppPin);
  WriteRegister20Fixed();
  FlushCommands();
  RouteVccToPin(st.vccPin);
  FlushCommands();
}

void EnterForWrite(Flash14State& st) {
  EnterProgramMode(st);
  if (st.traits->readMillivolts != 0) SetVccVoltage(st.vccMillivolts);
}

void ExitProgramMode() { SuppliesOff(); }

// ---------------------------------------------------------------- erase steps

// The reply of the configuration space lands two bytes on, so that bytes 0 and 1
// keep OSCCAL and bytes 16 and 17 hold the configuration word.
SavedCalibration SaveCalibration(Flash14State& st, bool flushIncrements) {
  EnterProgramMode(st);
  SeekLastWord(st);
  if (flushIncrements) FlushCommands();
  ReadNextWord();
  ReadReply64(replyBuffer);
  ReadConfigurationSpace(8, replyBuffer + 2);
  ExitProgramMode();
  return {static_cast<uint32_t>(replyBuffer[1] << 8 | replyBuffer[0]),
          static_cast<uint32_t>(replyBuffer[17] << 8 | replyBuffer[16])};
}

void RestoreCalibration(Flash14State& st, const SavedCalibration& saved) {
  EnterProgramMode(st);
  SeekLastWord(st);
  ProgramWord(st, saved.osccal);
  ExitProgramMode();
  EnterProgramMode(st);
  SendDataCommand(ChipLoadConfiguration, 0x3FFF);
  for (int32_t k = 0; k < 7; ++k) ProgramWord(st, 0x3FFF);
  ProgramWord(st, saved.configWord | 0x0FFF);
  ExitProgramMode();
}

bool EraseChipWithoutData(Flash14State& st, bool flushAfterWaits) {
  EnterProgramMode(st);
  RouteVccToPin(st.vccPin);
  RouteVppToPin(st.vppPin);
  WriteRegister20Fixed();
  if (!CheckPowerGood()) return false;
  SendChipCommand(kBulkEraseProgramHigh);
  SendDataCommand(kLoadDataHigh, 0xFFFF);
  SendChipCommand(kBeginProgrammingHigh);
  for (int32_t k = 0; k < 3; ++k) {
    PutCommandByte(CmdWaitLong);
    if (flushAfterWaits) FlushCommands();
  }
  ExitProgramMode();
  return true;
}

void BulkErase(Flash14State& st, uint8_t command) {
  EnterForWrite(st);
  SendChipCommand(command);
  if (st.traits->bulkEraseBegins) {
    SendChipCommand(ChipBeginProgramming);
    PutCommandByte(CmdWait10ms);
  } else {
    PutCommandByte(CmdWait10ms);
    PutCommandByte(CmdWait10ms);
  }
  ExitProgramMode();
}

bool BulkEraseModeListed(const Flash14State& st, int32_t word) { return EraseModeListed(st.record, word, 3); }

void BulkEraseByMode(Flash14State& st, int32_t word) {
  const uint32_t mode = st.record[word];
  if (mode == 0 || mode == 2) BulkErase(st, kBulkEraseProgram);
  if (mode == 1 || mode == 2) BulkErase(st, kBulkEraseData);
}

// ---------------------------------------------------------------- init and emitter

InitResult Flash14Init(Flash14State& st, const Flash14Traits& traits) {
  if (SubTypeRowAt(kFlash14Rows, selectedSubType) == nullptr) return InitResult::Refused;
  const PicPackage* package = FindPicPackage(traits.packages, GetDeviceParam("pkg="));
  // A "pkg=" that names no package would leave the previous chip's design loaded.
  if (package == nullptr) return InitResult::Refused;
  const int32_t dataBytes = GetDeviceParam("ee=");
  const int64_t lastAddress = 2 * (int64_t{GetDeviceParam("fla=")} + traits.extraCodeWords) - 1;
  // Without "ee=" the chip has no data EEPROM, and no data window.
  const int64_t dataLastAddress = dataBytes > 0 ? int64_t{dataBytes} - 1 : -1;
  // Reads fill whole blocks past the last address and the last location.
  if (!BufferWindowFits(0, lastAddress + 1 + kBlockBytes) ||
      !BufferWindowFits(kDataStart, dataLastAddress + 1 + kBlockBytes)) {
    return InitResult::Refused;
  }
  st.traits = &traits;
  st.lastAddress = static_cast<int32_t>(lastAddress);
  st.dataLastAddress = static_cast<int32_t>(dataLastAddress);
  st.hasDataEeprom = dataBytes > 0;
  st.programDelayMs = GetDeviceParam("dly=");
  ShowPackagePlacement(*package);
  LoadFpgaBitstream(package->bitFile);
  st.vppPin = package->vppPin;
  st.vccPin = package->vccPin;
  st.gndPin = package->gndPin;
  st.contactMask = package->contactMask;
  RouteVppToPin(0);
  const int32_t vcc = GetDeviceParam("vcc=");
  st.vccMillivolts = traits.vccFromDevice && vcc >= 2500 ? vcc : 5000;
  SetVccVoltage(st.vccMillivolts);
  if (traits.groundRoutedAtInit) RouteGndToPin(st.gndPin);
  SetVppVoltage(12700);
  return InitResult::Bound;
}

void Flash14Describe(Flash14State& st, uint32_t* words, ScriptLines* lines) {
  const Flash14Traits& t = *st.traits;
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .dataStart = kDataStart,
                        .dataLength = st.dataLastAddress + 1,
                        .gndPin = st.gndPin,
                        .contactMask = st.contactMask});
  const ScriptTable general =
      st.hasDataEeprom || t.generalLinesWithoutData.empty() ? t.generalLines : t.generalLinesWithoutData;
  EmitOptionScript(lines, general, t.configGroups, ConfigGroupOfDevice());
}

// ---------------------------------------------------------------- operations

void Flash14Erase(Flash14State& st) { st.traits->erase(st); }

void Flash14Blank(Flash14State& st) {
  EnterProgramMode(st);
  errorFlag = 0;
  FlushCommands();
  CompareCode(st, nullptr);
}

void Flash14Write(Flash14State& st) {
  const int32_t end = st.traits->writesLastWord ? st.lastAddress : st.lastAddress - 2;
  MaskHighBytes(st.buffer, st.lastAddress, kHighMask);
  if (!EnterForWriteChecked(st)) return;
  for (int32_t i = 0; i < end; i += 2) {
    ProgramWord(st, static_cast<uint32_t>(st.buffer[i] | st.buffer[i + 1] << 8));
    if (i % 16 == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
  }
  ShowRunProgress(-1);
  ExitProgramMode();
}

void Flash14Verify(Flash14State& st) {
  errorFlag = 0;
  EnterProgramMode(st);
  CompareCode(st, st.buffer);
}

void Flash14Read(Flash14State& st) {
  if (!EnterChecked(st)) return;
  FlushCommands();
  for (int32_t b = 0; b <= st.lastAddress; b += kBlockBytes) {
    ShowRunProgress(b);
    ReadWords(kReadBatchWords, st.buffer + b);
  }
  MaskHighBytes(st.buffer, st.lastAddress, kHighMask);
  ShowRunProgress(-1);
  ExitProgramMode();
  if (st.traits->readLogsOk) LogLine("OK");
}

// The ID locations (bytes 0..7), the device ID (12, 13) and the configuration
// words (14 on) of the configuration space.
void Flash14ReadConfig(Flash14State& st) {
  const Flash14Traits& t = *st.traits;
  if (!EnterChecked(st)) return;
  ReadConfigurationSpace(7 + t.configWords, replyBuffer);
  st.userId = static_cast<int32_t>(UserIdFromIdWords(replyBuffer));
  st.record[64] = static_cast<uint32_t>(st.userId);
  for (int32_t w = 0; w < t.configWords; ++w) {
    st.configValue = replyBuffer[15 + 2 * w] << 8 | replyBuffer[14 + 2 * w];
    st.record[w] = static_cast<uint32_t>(st.configValue);
  }
  st.record[65] = static_cast<uint32_t>(replyBuffer[13] << 8 | replyBuffer[12]) & t.deviceIdMask;
  ExitProgramMode();
  t.logReadConfig(st);
}

void Flash14WriteConfig(Flash14State& st) {
  const Flash14Traits& t = *st.traits;
  if (t.logsConfigWrite) {
    st.configValue = static_cast<int32_t>(st.record[0]);
    LogLine(FormatText("Config = %04x ", static_cast<uint32_t>(st.configValue)));
  }
  st.userId = static_cast<int32_t>(st.record[64]);
  if (!EnterForWriteChecked(st)) return;
  uint32_t kept = 0;
  if (t.keepsChipConfigBits) {
    ReadConfigurationSpace(8, replyBuffer);
    kept = static_cast<uint32_t>(replyBuffer[15] << 8 | replyBuffer[14]) & 0xF000;
  }
  SendDataCommand(ChipLoadConfiguration, 0x3FFF);
  ProgramIdLocations(st);
  for (int32_t w = 0; w < t.configWords; ++w) {
    st.configValue = static_cast<int32_t>(st.record[w]);
    if (t.keepsChipConfigBits) st.configValue = static_cast<int32_t>((st.record[w] & 0x0FFF) | kept);
    ProgramWord(st, static_cast<uint32_t>(st.configValue));
  }
  ExitProgramMode();
}

void Flash14ReadData(Flash14State& st) {
  if (!EnterChecked(st)) return;
  FlushCommands();
  int32_t location = kDataStart;
  const int32_t end = 2 * st.dataLastAddress + (st.traits->readDataThroughLast ? 1 : 0);
  for (int32_t b = 0; b < end; b += kBlockBytes) {
    ReadDataBatch();
    for (int32_t k = 0; k < kReadBatchWords; ++k) st.buffer[location++] = replyBuffer[2 * k];
  }
  FlushCommands();
  ExitProgramMode();
  LogLine(st.traits->readDataLine);
}

// One USB write per location (each waits 10 ms), then every location read back
// and compared; the first that differs fails the write with its buffer address
// and the byte read.
void Flash14WriteData(Flash14State& st) {
  const Flash14Traits& t = *st.traits;
  const int32_t step = t.writeDataProgress ? ProgressStep(st.lastAddress, st.dataLastAddress) : 0;
  RouteVppToPin(0);
  if (!EnterForWriteChecked(st)) return;
  errorFlag = 0;
  for (int32_t k = 0; k <= st.dataLastAddress; ++k) {
    if (t.writeDataProgress) ShowRunProgress(k * step);
    SendDataCommand(kLoadDataMemory, st.buffer[kDataStart + k]);
    SendChipCommand(ChipBeginProgramming);
    PutCommandByte(CmdWait10ms);
    if (t.endsProgramming) SendChipCommand(kEndProgramming);
    SendChipCommand(ChipIncrementAddress);
    FlushCommands();
  }
  FlushCommands();
  ExitProgramMode();
  EnterProgramMode(st);
  RouteVppToPin(st.vppPin);
  if (t.readBackWritesRegister20) WriteRegister20Fixed();
  for (int32_t first = 0; first <= st.dataLastAddress && errorFlag == 0; first += kReadBatchWords) {
    if (t.writeDataProgress) ShowRunProgress(2 * first * step);
    ReadDataBatch();
    for (int32_t k = 0; k < kReadBatchWords && first + k <= st.dataLastAddress; ++k) {
      if (replyBuffer[2 * k] == st.buffer[kDataStart + first + k]) continue;
      errorFlag = 1;
      errorAddress = kDataStart + first + k;
      errorData = replyBuffer[2 * k];
      break;
    }
  }
  FlushCommands();
  if (t.writeDataProgress) ShowRunProgress(-1);
  ExitProgramMode();
}

}  // namespace flash14

}  // namespace pic
