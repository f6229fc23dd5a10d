// Pic16C54: the one-time-programmable 18-pin baseline chips PIC16C54, PIC16C56
// and PIC16C58 (12-bit words) in their parallel program/verify mode, on the
// design "pic16c54dip18.bit". Device-line keyword "P16C54".
//
// The design drives the chip's 12 data pins from programmer registers 16 (bits
// 0..3) and 17 (bits 4..11) and four control lines: line 4 low before VPP reaches
// MCLR and high right after (program mode), line 3 high then low advances the
// chip's address one word (reads sample while it is high), line 2 low is the
// program pulse, line 1 high while reading and low while writing. A word reads
// back as two samples: bits 0..7, then bits 8..11 in the low nibble.
//
// In program mode the address starts at the configuration word; one advance moves
// it to word 0, and the four ID words follow the program memory. Word n of the
// chip is buffer bytes 2n and 2n + 1 (bits 8..11 in the low nibble).
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_programming.h"

namespace {

using pic::IdDigitOfUserId;
using pic::kIdWords;
using pic::kOscillatorChoice;
using pic::kOscillatorItems;
using pic::kOtpScriptHead;
using pic::kReadBatchWords;
using pic::MaskHighBytes;
using pic::RegPicDataHigh;
using pic::RegPicDataLow;
using pic::SuppliesOff;
using pic::UserIdFromIdWords;

struct SubTypeRow {
  const char* name;
  int32_t vppPin;  // socket pins of MCLR/VPP, VDD and VSS
  int32_t vccPin;
  int32_t gndPin;
  int32_t lastAddress;  // last byte index of the code area: 2 x words - 1
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 15, 25, 16, 0},
    {"1: PIC16C54 (512)", 15, 25, 16, 1023},
    {"2: PIC16C56 (1K)", 15, 25, 16, 2047},
    {"3: PIC16C58 (2K)", 15, 25, 16, 4095},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  uint32_t userId = 0;       // the ID last read or written
  uint32_t configValue = 0;  // the configuration word last read or written
};

ModuleState state;

constexpr const char* kEnd[] = {"$end"};
constexpr auto kGeneralLines = JoinScript(kOtpScriptHead, kOscillatorChoice, kEnd);

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=WDTE(看门狗),v=1,a=0,b=2",
    "n=Security(加密位),v=1,a=0,b=3",
    "$end",
};

constexpr int32_t kOscillatorWord = 128;  // choice 128: bits 1..0 of the configuration word
constexpr int32_t kBatchBytes = 2 * kReadBatchWords;
constexpr uint8_t kHighMask = 0x0F;  // bits 8..11 of a 12-bit word

// ---------------------------------------------------------------- control lines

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
void PowerUpChip(const ModuleState& st) {
  errorFlag = 0;
  RouteGndToPin(st.row->gndPin);
  RouteVccToPin(st.row->vccPin);
  SetControlLineHigh(LineRead);
  SetControlLineLow(LineAdvance);
  SetControlLineHigh(LinePulse);
}

// Line 4 low, VPP to MCLR, line 4 high.
void ApplyVpp(const ModuleState& st) {
  SetControlLineLow(LineMode);
  RouteVppToPin(st.row->vppPin);
  SetControlLineHigh(LineMode);
}

// Reads pass line 1 high, writes low.
void EnterProgramMode(const ModuleState& st, bool reading) {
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

// A program word: a 200 us pulse.
void ProgramWord(uint32_t word) { ProgramWordWith(word, CmdWait100us, 2); }

// The configuration word and the ID words: a 10 ms pulse.
void ProgramWordLong(uint32_t word) { ProgramWordWith(word, CmdWait10ms, 1); }

// From the configuration word past the program memory to the first ID word.
void SeekIdWords(const ModuleState& st) {
  for (int32_t k = 0; k < st.row->lastAddress / 2 + 1; ++k) AdvanceAddress();
}

void FailAt(int32_t address, uint8_t read) {
  errorFlag = 1;
  errorAddress = address;
  errorData = read;
}

// ---------------------------------------------------------------- operations

// The configuration word must read 0xFF and exactly 0x0F (else the check fails
// without an address); then batch by batch every word blank.
void Pic16C54Blank(ModuleState& st) {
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
void Pic16C54Write(ModuleState& st) {
  const int32_t last = st.row->lastAddress;
  MaskHighBytes(st.buffer, last, kHighMask);
  PowerUpChip(st);
  PutCommandByte(CmdWait10ms);
  EnterProgramMode(st, false);
  PutCommandByte(CmdWait10ms);
  ProgramWordLong(0xFFFF);
  for (int32_t i = 0; i <= last; i += 2) {
    if ((i & 0xFF) == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
    ProgramWord(static_cast<uint32_t>(st.buffer[i + 1] << 8 | st.buffer[i]) & 0xFFF);
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// The reply's high nibble is compared with the buffer's high byte as it stands.
void Pic16C54Verify(ModuleState& st) {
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

void Pic16C54Read(ModuleState& st) {
  PowerUpChip(st);
  EnterProgramMode(st, true);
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
void Pic16C54ReadConfig(ModuleState& st) {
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
  LogLine(FormatText("Config=%04x,UserInfo=%04x", st.configValue, st.userId));
  st.record[128] = st.configValue & 3;
  st.record[0] = st.configValue;
}

// The configuration word with the oscillator in bits 1..0, then one ID digit per
// ID word, each with a 10 ms pulse; nothing is read back.
void Pic16C54WriteConfig(ModuleState& st) {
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

// ---------------------------------------------------------------- init and options

// VCC from "vcc=" when it is 2500 mV or more, else 4400; VPP from "vpp=" when it
// is 10000 mV or more, else 12500. Nothing is routed.
InitResult Pic16C54Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  LoadFpgaBitstream("pic16c54dip18.bit");
  ShowPlacementByCode(29);  // 18 pins from socket pin 12
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc >= 2500 ? vcc : 4400);
  const int32_t vpp = GetDeviceParam("vpp=");
  SetVppVoltage(vpp >= 10000 ? vpp : 12500);
  return InitResult::Bound;
}

void Pic16C54Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress,
                        .gndPin = st.row->gndPin,
                        .contactMask = SocketPinRange(12, 29)});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, Pic16C54Blank},           {OpWrite, Pic16C54Write}, {OpVerify, Pic16C54Verify},
    {OpWriteConfig, Pic16C54WriteConfig}, {OpRead, Pic16C54Read},   {OpReadConfig, Pic16C54ReadConfig},
};

constexpr ModuleDefinition<ModuleState> kPic16C54 = {
    "Pic16C54", &state, Pic16C54Init, Pic16C54Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kPic16C54, Pic16C54Command, RowNames(kTypeRows));

}  // namespace

int32_t Pic16C54Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16C54, code, buffer, record, lines);
}
