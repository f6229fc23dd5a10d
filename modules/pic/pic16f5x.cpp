// Pic16F5x: the flash baseline chips PIC16F54, PIC16F57 and PIC16F59 in 18-pin and
// 28-pin DIP through the serial PIC designs. Device-line keyword "PIC16F5X"; the
// device line gives every size, package and supply ("fla=" program words, "pkg="
// 18 or 29, "vcc="). A row of the baseline engine (baseline_engine.h) whose chips
// take their commands with the upper bits set (0xF2 load data ... 0xFE end
// programming), read in batches of 16 words and keep the ID words after the
// program memory (word 0x200 on the 18-pin chips, 0x800 on the 28-pin ones).
// Ground is routed once by the init; each operation routes VCC, then VPP, and
// ends with VPP off, then VCC off. The chip is erased with two bulk erases.
#include <algorithm>
#include <cstring>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/baseline_engine.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_packages.h"
#include "modules/pic/pic_programming.h"

namespace {

using namespace pic;
using namespace pic::baseline;

// Only row 0 is the table's; the package and the size come from the device line.
constexpr BaselineRow kTypeRows[20] = {
    {"Exit", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
};

// "pkg=" 29: the 28-pin chips on the second 28-pin layout; 18: the 18-pin chips.
constexpr PicPackage kDip29 = {29,
                               ModelRule::Any,
                               34,
                               0,
                               "pic16dip29.bit",
                               34,
                               8,
                               10,
                               SocketPinsOf({8, 10, 22, 23, 34})};
constexpr PicPackage kPackages[] = {kDip29, kDip18};

constexpr uint8_t kLoadData = 0xF2;
constexpr uint8_t kReadData = 0xF4;
constexpr uint8_t kIncrement = 0xF6;
constexpr uint8_t kBeginProgramming = 0xF8;
constexpr uint8_t kEndProgramming = 0xFE;
constexpr uint8_t kBulkErase = 0x09;

constexpr int32_t kBatchWords = 16;
constexpr int32_t kBatchBytes = 2 * kBatchWords;
constexpr uint8_t kHighMask = 0x0F;
constexpr int32_t kOscillatorWord = 128;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",       "21 Erase",     "22 Blank",     "23 Write",     "24 Verify",
    "25 Config",    "$DisTool:",    "26,28,30,31,", "$Gridw:Address", "User.ID",
    "1234",         "$Radio1:00,震荡方式配置", "LP(低频晶震)", "XT(普通晶震)", "HS(高频晶震)",
    "RC(阻容振荡)", "$end",
};

constexpr const char* kConfigGroups[] = {
    "0: (只有一种类型)", "n=WDTE (看门狗),v=1,a=0,b=2,l=1", "n=CP (加密保护),v=1,a=0,b=3", "$end",
};

// ---------------------------------------------------------------- steps

void ReadNextWord() {
  SendReadCommand(kReadData);
  SendChipCommand(kIncrement);
}

// One batch: 16 words into the first 32 bytes of the reply.
void ReadBatch() {
  for (int32_t k = 0; k < kBatchWords; ++k) ReadNextWord();
  ReadReply64(replyBuffer);
}

// Load data, begin programming, 2 ms, end programming, 100 us, increment.
void Pic16F5xProgramWord(const BaselineState&, uint32_t word) {
  SendDataCommand(kLoadData, word);
  SendChipCommand(kBeginProgramming);
  PutCommandByte(CmdWait1ms);
  PutCommandByte(CmdWait1ms);
  SendChipCommand(kEndProgramming);
  PutCommandByte(CmdWait100us);
  SendChipCommand(kIncrement);
}

void PowerUpChip(const BaselineState& st) {
  DisablePinDrivers();
  errorFlag = 0;
  RouteVccToPin(st.vccPin);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdPicBegin);
  FlushCommands();
}

// The chip's counter at the configuration word.
void EnterWithoutRegister(const BaselineState& st) {
  PowerUpChip(st);
  RouteVppToPin(st.vppPin);
}

void EnterProgramMode(BaselineState& st) {
  EnterWithoutRegister(st);
  WriteRegister20Fixed();
}

// From the configuration word to the first ID word: past the program memory of
// the 28-pin chips (VPP on socket pin 34) or of the 18-pin ones.
void SeekIdWords(const BaselineState& st) {
  const int32_t increments = st.vppPin == 34 ? 2049 : 513;
  for (int32_t k = 0; k < increments; ++k) SendChipCommand(kIncrement);
}

bool BlankWord(const uint8_t* word) { return word[0] == 0xFF && (word[1] & kHighMask) == kHighMask; }

// The batches from the counter on, each word checked by `good` (its byte address,
// the two bytes read). The first word that fails leaves its address and low byte,
// with the progress at the word (`progressAtWord`) or at its batch; the supplies
// stay for the caller. True when every word passed.
template <typename Good>
bool CheckBatches(const BaselineState& st, Good good, bool progressAtWord) {
  for (int32_t a = 0; a < st.lastAddress; a += kBatchBytes) {
    ShowRunProgress(a);
    ReadBatch();
    for (int32_t j = 0; j < kBatchBytes; j += 2) {
      if (good(a + j, replyBuffer + j)) continue;
      ShowRunProgress(progressAtWord ? a + j : a);
      FailAt(a + j, replyBuffer[j]);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- operations

// Two bulk erases, the second after the counter has passed the program memory;
// nothing is read back.
void Pic16F5xErase(BaselineState& st) {
  EnterWithoutRegister(st);
  if (!CheckPowerGood()) return;
  SendChipCommand(kBulkErase);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  SendChipCommand(kIncrement);
  for (int32_t k = 0; k <= st.lastAddress; ++k) SendChipCommand(kIncrement);
  SendChipCommand(kBulkErase);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  ShowRunProgress(-1);
  SuppliesOff();
}

// The configuration word's low nibble must be 0xF (a failure without address),
// then every word of every batch blank.
void Pic16F5xBlank(BaselineState& st) {
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  FlushCommands();
  ReadNextWord();
  ReadReply64(replyBuffer);
  if ((replyBuffer[0] & 0x0F) != 0x0F) {
    errorFlag = 1;
    SuppliesOff();
    return;
  }
  if (CheckBatches(st, [](int32_t, const uint8_t* word) { return BlankWord(word); }, false)) ShowRunProgress(-1);
  SuppliesOff();
}

void Pic16F5xVerify(BaselineState& st) {
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  SendChipCommand(kIncrement);
  const auto matches = [&st](int32_t address, const uint8_t* word) {
    return word[0] == st.buffer[address] && (word[1] & kHighMask) == (st.buffer[address + 1] & kHighMask);
  };
  if (CheckBatches(st, matches, true)) ShowRunProgress(-1);
  SuppliesOff();
}

// Each batch's 32 bytes go to the buffer at its address, never past the code area.
void Pic16F5xRead(BaselineState& st) {
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  SendChipCommand(kIncrement);
  for (int32_t a = 0; a < st.lastAddress; a += kBatchBytes) {
    ShowRunProgress(a);
    ReadBatch();
    std::memcpy(st.buffer + a, replyBuffer, static_cast<size_t>(std::min(kBatchBytes, st.lastAddress + 1 - a)));
  }
  MaskHighBytes(st.buffer, st.lastAddress, kHighMask);
  ShowRunProgress(-1);
  SuppliesOff();
  LogLine("OK");
}

// The configuration word in one power cycle (its low nibble logged), the ID words
// in a second.
void Pic16F5xReadConfig(BaselineState& st) {
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  ReadNextWord();
  ReadReply64(replyBuffer);
  st.configValue = static_cast<uint32_t>(replyBuffer[1] << 8 | replyBuffer[0]);
  st.record[0] = st.configValue;
  st.record[kOscillatorWord] = st.configValue & 3;
  SuppliesOff();
  LogLine(FormatText("Config=%04x", st.configValue & 0xF));
  EnterWithoutRegister(st);
  SeekIdWords(st);
  for (int32_t k = 0; k < kIdWords; ++k) ReadNextWord();
  ReadReply64(replyBuffer);
  SuppliesOff();
  st.userId = UserIdFromIdWords(replyBuffer);
  st.record[64] = st.userId;
}

// The configuration word with the oscillator choice in bits 1..0, then in a second
// power cycle the four ID words; no power check, nothing read back.
void Pic16F5xWriteConfig(BaselineState& st) {
  EnterWithoutRegister(st);
  st.configValue = (st.record[0] & ~uint32_t{3}) | static_cast<uint32_t>(ChoiceIndex(st.record, kOscillatorWord, 4));
  Pic16F5xProgramWord(st, st.configValue);
  SuppliesOff();
  EnterWithoutRegister(st);
  SeekIdWords(st);
  st.userId = st.record[64];
  for (int32_t k = 0; k < kIdWords; ++k) Pic16F5xProgramWord(st, IdWordOfUserId(st.userId, k));
  SuppliesOff();
}

// ---------------------------------------------------------------- init and definition

uint32_t Pic16F5xConfigToWrite(const BaselineState& st) { return st.record[0]; }

// Write is the engine's: VPP off, the entry with the register write, the power
// check, one increment, every word with a flush per 8 words, no read-back.
constexpr BaselineTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .enterProgramMode = EnterProgramMode,
    .enterForRead = EnterProgramMode,
    .programWord = Pic16F5xProgramWord,
    .configToWrite = Pic16F5xConfigToWrite,
    .writeFlushMask = 0x0F,
    .vppOffBeforeWrite = true,
    .checksPower = true,
    .progressEveryWord = false,
    .commandBits = 0xF0,
};

BaselineState state;

InitResult Pic16F5xInit(BaselineState& st) {
  const BaselineRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  const PicPackage* package = FindPicPackage(kPackages, GetDeviceParam("pkg="));
  // A "pkg=" that names no package would leave the previous chip's design loaded.
  if (row == nullptr || package == nullptr) return InitResult::Refused;
  const int64_t lastAddress = 2 * int64_t{GetDeviceParam("fla=")} - 1;
  if (!BufferWindowFits(0, lastAddress + 1)) return InitResult::Refused;
  BindBaselinePackage(st, kTraits, row, *package, static_cast<int32_t>(lastAddress));
  RouteGndToPin(st.gndPin);
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc >= 2500 ? vcc : 5000);
  SetVppVoltage(12700);
  return InitResult::Bound;
}

constexpr ModuleOperation<BaselineState> kOperations[] = {
    {OpErase, Pic16F5xErase},   {OpBlank, Pic16F5xBlank},           {OpWrite, BaselineWrite},
    {OpVerify, Pic16F5xVerify}, {OpWriteConfig, Pic16F5xWriteConfig}, {OpRead, Pic16F5xRead},
    {OpReadConfig, Pic16F5xReadConfig},
};

constexpr ModuleDefinition<BaselineState> kPic16F5x = {
    "Pic16F5x", &state, Pic16F5xInit, BaselineDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kPic16F5x, Pic16F5xCommand, RowNames(kTypeRows));

}  // namespace

int32_t Pic16F5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16F5x, code, buffer, record, lines);
}
