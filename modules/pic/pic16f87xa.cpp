// Pic16F87xA: 14-bit flash PIC16 chips through their serial programming interface
// (PIC16F87x/87xA and, with other configuration groups, PIC16F7x, 8xA, 83/84/84A,
// CR83/84, 62x, 62xA and 818/819), in the socket or in system. Device-line keyword
// "PIC1687XA"; the device line gives the sizes ("fla=" words, "ee=" bytes), the
// program wait ("dly="), the package ("pkg=") and the configuration group.
//
// Every operation is one power cycle: program-mode entry (VCC, then CmdPicBegin,
// then VPP on MCLR and the register-20 write), the work, VPP and VCC off. Code word
// n is buffer bytes 2n and 2n + 1; the data EEPROM lies at buffer offset 0x4200; the
// ID locations, the device ID and the configuration word travel in OptionRecord.
// When the device line carries identification bytes, the chip's device ID is
// checked before Erase, Blank, Write, Verify and Read.
#include <algorithm>
#include <iterator>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_entries.h"

namespace {

using namespace pic;

struct SubTypeRow {
  const char* name;
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
};

constexpr uint64_t kMask28 = SocketPinRange(8, 34);  // MCLR on socket pin 7 is not tested
constexpr uint64_t kMask40 = SocketPinRange(1, 40);

// Rows 9..19 are empty: their pins and design come from "pkg=" or "isp=".
constexpr SubTypeRow kTypeRows[20] = {
    {"Exit", 0, 0, 0, 0},
    {"1: PIC16F870 2k", 7, 26, 25, kMask28},
    {"2: PIC16F871 2k", 1, 32, 31, kMask40},
    {"3: PIC16F872 2k", 7, 26, 25, kMask28},
    {"4: PIC16F873 4k", 7, 26, 25, kMask28},
    {"5: PIC16F874 4k", 1, 32, 31, kMask40},
    {"6: PIC16F875 ???", 0, 0, 0, 0},
    {"7: PIC16F876A 8k", 7, 26, 25, kMask28},
    {"8: PIC16F877A 8k", 1, 32, 31, kMask40},
    {"", 0, 0, 0, 0}, {"", 0, 0, 0, 0}, {"", 0, 0, 0, 0}, {"", 0, 0, 0, 0}, {"", 0, 0, 0, 0}, {"", 0, 0, 0, 0},
    {"", 0, 0, 0, 0}, {"", 0, 0, 0, 0}, {"", 0, 0, 0, 0}, {"", 0, 0, 0, 0}, {"", 0, 0, 0, 0},
};

// The packages of "pkg=": picture, design, pins and contact mask.
struct Package {
  int32_t key;
  const char* picture;  // a picture file, or null for the placement by code
  int32_t placementCode;
  const char* bitFile;
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
};

constexpr Package kPackages[] = {
    {44, "p44b.bmp", 0, "pic16plcc44.bit", 22, 11, 10, 0x248600},
    {45, "qfp44.bmp", 0, "pic16qfp44.bit", 22, 11, 10, 0x290600},
    {40, nullptr, 40, "pic16dip40.bit", 1, 32, 31, kMask40},
    {28, nullptr, 34, "pic16dip28.bit", 7, 26, 25, kMask28},
    {18, nullptr, 29, "pic16dip18.bit", 15, 25, 16, SocketPinRange(12, 29)},
};

constexpr const char* kConnectionLines[] = {
    "5----RB3(PGM)", "1----RB6(CLK)", "9----RB7(DATA)", "7----VDD(3.3~5V)", "8----MCLR(12.5V)", "2----VSS(GND)", "end",
};

struct ModuleState : ModuleCallState {
  int32_t vppPin = 0;
  int32_t vccPin = 0;
  int32_t gndPin = 0;
  uint64_t contactMask = 0;
  int32_t lastAddress = -1;      // 2 x "fla=" - 1
  int32_t dataLastAddress = -1;  // "ee=" - 1
  int32_t programDelayMs = 0;    // "dly="; 0 or less counts as 1
  int32_t userId = 0;
  int32_t configValue = 0;
};

ModuleState state;

// Chip commands.
constexpr uint8_t kLoadConfig = 0x00;
constexpr uint8_t kLoadProgram = 0x02;
constexpr uint8_t kLoadData = 0x03;
constexpr uint8_t kReadProgram = 0x04;
constexpr uint8_t kReadData = 0x05;
constexpr uint8_t kIncrement = 0x06;
constexpr uint8_t kBeginEraseProgram = 0x08;
constexpr uint8_t kEndProgram = 0x17;
constexpr uint8_t kBeginProgramOnly = 0x18;
constexpr uint8_t kChipErase = 0x1F;

constexpr int32_t kDataStart = 0x4200;
constexpr int32_t kBlockBytes = 2 * kReadBatchWords;
constexpr int32_t kEraseModeWord = 128;  // "$Radio1:" Erase Mode

const char* const kGeneralLines[] = {
    "$Fonc:",        "21 Erase",      "22 Blank",         "23 Write",
    "24 Verify",     "32 WrData",     "25 Config",        "$DisTool:",
    "26,28,30,",     "$Gridw:Option", "User.ID",          "FFFF",
    "Manufactory.ID", "FFFF",         "$Radio1:01,Erase Mode", "Code+Data",
    "Code+Data+Config", "$Radio2:03,Osc(震荡方式)", "LP(低频晶震)", "XT(普通晶震)",
    "HS(高频晶震)",  "RC(阻容振荡)",  "$end",
};

// The rows of groups 1 (16F87xA) and 3 (16F8xA), alike.
constexpr const char* kF87xARows[] = {
    "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01",
    "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02",
    "n=WDTEN (看门狗),l=1,v=1,a=0,b=2",
    "n=PWRTE,v=1,a=0,b=3",
    "n=BODEN,l=1,v=1,a=0,b=6",
    "n=LVP,l=1,v=1,a=0,b=7",
    "n=CPD (Data加密),v=1,a=0,b=8",
    "n=WRT0,v=1,a=0,b=9",
    "n=WRT1,v=1,a=0,b=10",
    "n=DEBUG,v=1,a=0,b=11",
    "n=CP (加密),v=1,a=0,b=13",
};

// The first rows of groups 6 (16F62x) and 7 (16F62xA), alike.
constexpr const char* kF62xRows[] = {
    "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01",
    "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02",
    "n=WDTEN (看门狗),l=1,v=1,a=0,b=2",
    "n=PWRTE,v=1,a=0,b=3",
    "n=FOSC2,v=1,a=0,b=4",
    "n=MCLRE,l=1,v=1,a=0,b=5",
    "n=BODEN,l=1,v=1,a=0,b=6",
    "n=LVP,l=1,v=1,a=0,b=7",
    "n=CPD (Data加密),v=1,a=0,b=8",
};

// Every row in configuration word 0; the FOSC rows follow the "Osc" list.
constexpr auto kConfigGroups = JoinScript(
    {
        "0: pic16f87x",
        "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01",
        "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02",
        "n=WDTEN (看门狗),l=1,v=1,a=0,b=2",
        "n=PWRTE,v=1,a=0,b=3",
        "n=CP0 (加密),v=1,a=0,b=4",
        "n=CP1 (加密),v=1,a=0,b=5",
        "n=BODEN,l=1,v=1,a=0,b=6",
        "n=LVP,l=1,v=1,a=0,b=7",
        "n=CPD (Data加密),v=1,a=0,b=8",
        "n=WRT,v=1,a=0,b=9",
        "n=RESV,v=1,a=0,b=11",
        "n=CP0 (加密),v=1,a=0,b=12",
        "n=CP1 (加密),v=1,a=0,b=13",
        "1: pic16f87xA",
    },
    kF87xARows,
    {
        "2: pic16f7x",
        "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01",
        "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02",
        "n=WDTEN (看门狗),l=1,v=1,a=0,b=2",
        "n=PWRTE,v=1,a=0,b=3",
        "n=CP0 (加密),v=1,a=0,b=4",
        "n=BODEN,l=1,v=1,a=0,b=6",
        "3=1: pic16f8xA",
    },
    kF87xARows,
    {
        "4: pic16f83/84/84a",
        "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01",
        "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02",
        "n=WDTEN (看门狗),l=1,v=1,a=0,b=2",
        "n=PWRTE,v=1,a=0,b=3",
        "n=CP (加密),v=1,a=0,b=4",
        "n=CP (加密),v=1,a=0,b=5",
        "n=CP (加密),v=1,a=0,b=6",
        "n=CP (加密),v=1,a=0,b=7",
        "n=CP (加密),v=1,a=0,b=8",
        "n=CP (加密),v=1,a=0,b=9",
        "n=CP (加密),v=1,a=0,b=10",
        "n=CP (加密),v=1,a=0,b=11",
        "n=CP (加密),v=1,a=0,b=12",
        "n=CP (加密),v=1,a=0,b=13",
        "5 pic16cr83/84",
        "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01",
        "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02",
        "n=WDTEN (看门狗),l=1,v=1,a=0,b=2",
        "n=PWRTE,v=1,a=0,b=3",
        "n=CP (加密),v=1,a=0,b=4",
        "n=CP (加密),v=1,a=0,b=5",
        "n=CP (加密),v=1,a=0,b=6",
        "n=DP,v=1,a=0,b=7",
        "n=CP (加密),v=1,a=0,b=8",
        "n=CP (加密),v=1,a=0,b=9",
        "n=CP (加密),v=1,a=0,b=10",
        "n=CP (加密),v=1,a=0,b=11",
        "n=CP (加密),v=1,a=0,b=12",
        "n=CP (加密),v=1,a=0,b=13",
        "6 pic16F62X",
    },
    kF62xRows,
    {
        "n=CP0 (加密),v=1,a=0,b=10",
        "n=CP1 (加密),v=1,a=0,b=11",
        "n=CP0 (加密),v=1,a=0,b=12",
        "n=CP1 (加密),v=1,a=0,b=13",
        "7 pic16F62XA",
    },
    kF62xRows,
    {
        "n=CP (加密),v=1,a=0,b=13",
        "8: pic16f818/819",
        "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01",
        "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02",
        "n=WDTEN (看门狗),l=1,v=1,a=0,b=2",
        "n=PWRTE,v=1,a=0,b=3",
        "n=FOS2,v=1,a=0,b=4",
        "n=MCLRE,l=1,v=1,a=0,b=5",
        "n=BODEN,l=1,v=1,a=0,b=6",
        "n=LVP,l=1,v=1,a=0,b=7",
        "n=CPD (Data加密),v=1,a=0,b=8",
        "n=WRT0,v=1,a=0,b=9",
        "n=WRT1,v=1,a=0,b=10",
        "n=DEBUG,v=1,a=0,b=11",
        "n=CCPMX (加密),v=1,a=0,b=12",
        "n=CP (加密),v=1,a=0,b=13",
        "$end",
    });

// ---------------------------------------------------------------- ICSP routines

void SendChipCommand(uint8_t command) { PutCommandPair(CmdPicCommand, command); }
void SendReadCommand(uint8_t command) { PutCommandPair(CmdPicReadWord, command); }

// The frame carries the word shifted left by one: bits 0..14 of the word.
void SendDataCommand(uint8_t command, int32_t word) {
  const uint32_t frame = static_cast<uint32_t>(word) << 1;
  PutCommandQuad(CmdPicWriteWord, command, static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8));
}

void ReadNextWord() {
  SendReadCommand(kReadProgram);
  SendChipCommand(kIncrement);
}

void ProgramWord(const ModuleState& st, int32_t word) {
  SendDataCommand(kLoadProgram, word);
  SendChipCommand(kBeginProgramOnly);
  QueueDelayTicks(std::max(st.programDelayMs, 1));
  SendChipCommand(kEndProgram);
  SendChipCommand(kIncrement);
}

void PowerUpChip(const ModuleState& st) {
  DisablePinDrivers();
  errorFlag = 0;
  RouteGndToPin(st.gndPin);
  RouteVccToPin(st.vccPin);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdPicBegin);
  FlushCommands();
}

// VCC, the begin, then VPP on MCLR with the register-20 write; the chip's address
// counter is at program word 0. With the power check: false when it failed.
void EnterProgramMode(const ModuleState& st) {
  PowerUpChip(st);
  RouteVppToPin(st.vppPin);
  WriteRegister20Fixed();
}

bool EnterProgramModeChecked(const ModuleState& st) {
  EnterProgramMode(st);
  return CheckPowerGood();
}

void ExitProgramMode() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// 32 word reads into one 64-byte reply.
void ReadWordBatch(uint8_t* target) {
  for (int32_t k = 0; k < kReadBatchWords; ++k) ReadNextWord();
  ReadReply64(target);
}

// The configuration space 0x2000..0x2007 into the reply: ID locations in bytes
// 0..7, the device ID in 12 and 13, the configuration word in 14 and 15.
void ReadConfigurationSpace() {
  SendDataCommand(kLoadConfig, 0x00FF);
  for (int i = 0; i < 8; ++i) ReadNextWord();
  ReadReply64(replyBuffer);
}

// No identification bytes in the device line: no check. Otherwise the device ID
// must match them, else "Type error!" and the operation sends nothing more.
bool CheckDeviceId(const ModuleState& st) {
  if (expectedId[0] == 0 && expectedId[1] == 0) return true;
  EnterProgramMode(st);
  ReadConfigurationSpace();
  ExitProgramMode();
  chipId[0] = replyBuffer[12] & 0xF0;
  chipId[1] = replyBuffer[13] & 0x3F;
  if (expectedId[0] == chipId[1] && expectedId[1] == chipId[0]) return true;
  LogLine("Type error!*错误的型号!");
  errorFlag = 1;
  return false;
}

// Bits 14 and 15 of every code word cleared in the buffer.
void MaskHighBytes(ModuleState& st) {
  for (int32_t i = 1; i <= st.lastAddress; i += 2) st.buffer[i] &= 0x3F;
}

void EraseChip(const ModuleState& st, uint8_t loadCommand) {
  EnterProgramMode(st);
  SendDataCommand(loadCommand, 0x3FFF);
  SendChipCommand(kChipErase);
  SendChipCommand(kBeginEraseProgram);
  PutCommandByte(CmdWait10ms);
  ExitProgramMode();
}

// Blank (expected null: every word 0x3FFF) and Verify: 32 words per reply up to the
// first word that differs.
void CompareCode(ModuleState& st, const uint8_t* expected) {
  for (int32_t block = 0; block < st.lastAddress; block += kBlockBytes) {
    ShowRunProgress(block);
    ReadWordBatch(replyBuffer);
    for (int32_t j = 0; j < kBlockBytes; j += 2) {
      const uint8_t low = replyBuffer[j];
      const uint8_t high = replyBuffer[j + 1] & 0x3F;
      const bool same = expected == nullptr
                            ? low == 0xFF && high == 0x3F
                            : low == expected[block + j] && high == (expected[block + j + 1] & 0x3F);
      if (same) continue;
      ShowRunProgress(expected == nullptr ? block : block + j);
      errorFlag = 1;
      errorAddress = block + j;
      errorData = low;
      ExitProgramMode();
      return;
    }
  }
  ShowRunProgress(-1);
  ExitProgramMode();
}

// ---------------------------------------------------------------- operations

// By the erase mode: 0 code and data, 1 code, data and configuration. Another
// value has no erase and sends nothing, not even the identification read.
void Pic16F87xAErase(ModuleState& st) {
  if (!EraseModeListed(st.record, kEraseModeWord, 2)) return;
  if (!CheckDeviceId(st)) return;
  EnterProgramMode(st);
  EraseChip(st, st.record[kEraseModeWord] == 0 ? kLoadProgram : kLoadConfig);
  RouteVccToPin(0);
}

void Pic16F87xABlank(ModuleState& st) {
  if (!CheckDeviceId(st)) return;
  if (!EnterProgramModeChecked(st)) return;
  errorFlag = 0;
  FlushCommands();
  CompareCode(st, nullptr);
}

void Pic16F87xAWrite(ModuleState& st) {
  if (!CheckDeviceId(st)) return;
  MaskHighBytes(st);
  RouteVppToPin(0);
  if (!EnterProgramModeChecked(st)) return;
  for (int32_t i = 0; i <= st.lastAddress; i += 2) {
    ProgramWord(st, st.buffer[i] | st.buffer[i + 1] << 8);
    if (i % 16 == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
  }
  ShowRunProgress(-1);
  ExitProgramMode();
}

void Pic16F87xAVerify(ModuleState& st) {
  if (!CheckDeviceId(st)) return;
  EnterProgramMode(st);
  errorFlag = 0;
  FlushCommands();
  CompareCode(st, st.buffer);
}

void Pic16F87xARead(ModuleState& st) {
  if (!CheckDeviceId(st)) return;
  if (!EnterProgramModeChecked(st)) return;
  FlushCommands();
  for (int32_t block = 0; block <= st.lastAddress; block += kBlockBytes) {
    ShowRunProgress(block);
    ReadWordBatch(st.buffer + block);
  }
  MaskHighBytes(st);
  ShowRunProgress(-1);
  ExitProgramMode();
  LogLine("OK");
}

void Pic16F87xAReadConfig(ModuleState& st) {
  if (!EnterProgramModeChecked(st)) return;
  ReadConfigurationSpace();
  st.userId = (replyBuffer[0] & 0xF) << 12 | (replyBuffer[2] & 0xF) << 8 | (replyBuffer[4] & 0xF) << 4 |
              (replyBuffer[6] & 0xF);
  st.record[64] = static_cast<uint32_t>(st.userId);
  st.configValue = replyBuffer[15] << 8 | replyBuffer[14];
  st.record[0] = static_cast<uint32_t>(st.configValue);
  st.record[65] = static_cast<uint32_t>((replyBuffer[13] << 8 | replyBuffer[12]) & 0x3FF0);
  ExitProgramMode();
  LogLine(FormatText("Config = %04x", st.configValue));
}

// The ID locations take the low bytes of the user ID's four shifts; a read-back
// takes their low nibbles, so the ID reads back unchanged.
void Pic16F87xAWriteConfig(ModuleState& st) {
  st.configValue = static_cast<int32_t>(st.record[0]);
  LogLine(FormatText("Config = %04x ", static_cast<uint32_t>(st.configValue)));
  st.userId = static_cast<int32_t>(st.record[64]);
  if (!EnterProgramModeChecked(st)) return;
  SendDataCommand(kLoadConfig, 0x3FFF);
  for (int shift : {12, 8, 4, 0}) ProgramWord(st, st.userId >> shift & 0xFF);
  for (int i = 0; i < 3; ++i) SendChipCommand(kIncrement);
  SendDataCommand(kLoadProgram, st.configValue);
  SendChipCommand(kBeginEraseProgram);
  PutCommandByte(CmdWait10ms);
  ExitProgramMode();
}

void Pic16F87xAReadData(ModuleState& st) {
  if (!EnterProgramModeChecked(st)) return;
  FlushCommands();
  int32_t location = kDataStart;
  for (int32_t block = 0; block < 2 * st.dataLastAddress; block += kBlockBytes) {
    for (int32_t k = 0; k < kReadBatchWords; ++k) {
      SendReadCommand(kReadData);
      SendChipCommand(kIncrement);
    }
    ReadReply64(replyBuffer);
    for (int32_t k = 0; k < kReadBatchWords; ++k) st.buffer[location++] = replyBuffer[2 * k];
  }
  FlushCommands();
  ExitProgramMode();
  LogLine("OK,Data 存放在文件缓冲区4200h开始");
}

// One USB write per byte (each waits 10 ms), then every location read back and
// compared; the first that differs fails the write with its buffer address.
void Pic16F87xAWriteData(ModuleState& st) {
  RouteVppToPin(0);
  if (!EnterProgramModeChecked(st)) return;
  errorFlag = 0;
  for (int32_t k = 0; k <= st.dataLastAddress; ++k) {
    SendDataCommand(kLoadData, st.buffer[kDataStart + k]);
    SendChipCommand(kBeginProgramOnly);
    PutCommandByte(CmdWait10ms);
    SendChipCommand(kEndProgram);
    SendChipCommand(kIncrement);
    FlushCommands();
  }
  FlushCommands();
  ExitProgramMode();
  EnterProgramMode(st);
  for (int32_t first = 0; first <= st.dataLastAddress && errorFlag == 0; first += kReadBatchWords) {
    for (int32_t k = 0; k < kReadBatchWords; ++k) {
      SendReadCommand(kReadData);
      SendChipCommand(kIncrement);
    }
    ReadReply64(replyBuffer);
    for (int32_t k = 0; k < kReadBatchWords && first + k <= st.dataLastAddress; ++k) {
      if (replyBuffer[2 * k] == st.buffer[kDataStart + first + k]) continue;
      errorFlag = 1;
      errorAddress = kDataStart + first + k;
      errorData = replyBuffer[2 * k];
      break;
    }
  }
  FlushCommands();
  ExitProgramMode();
}

// ---------------------------------------------------------------- init and emitter

const Package* PackageOf(int32_t key) {
  for (const Package& package : kPackages) {
    if (package.key == key) return &package;
  }
  return nullptr;
}

InitResult Pic16F87xAInit(ModuleState& st) {
  const SubTypeRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (row == nullptr) return InitResult::Refused;
  const int64_t lastAddress = 2 * static_cast<int64_t>(GetDeviceParam("fla=")) - 1;
  const int64_t dataLastAddress = static_cast<int64_t>(GetDeviceParam("ee=")) - 1;
  // Reads fill whole blocks past the last address.
  if (!BufferWindowFits(0, lastAddress + kBlockBytes) || !BufferWindowFits(kDataStart, dataLastAddress + kBlockBytes)) {
    return InitResult::Refused;
  }
  const bool inSystem = GetDeviceParam("isp=") != 0;
  const Package* package = inSystem ? nullptr : PackageOf(GetDeviceParam("pkg="));
  // A "pkg=" that names no package would leave the previous chip's design loaded.
  if (!inSystem && package == nullptr) return InitResult::Refused;
  st.lastAddress = static_cast<int32_t>(lastAddress);
  st.dataLastAddress = static_cast<int32_t>(dataLastAddress);
  st.programDelayMs = GetDeviceParam("dly=");
  if (inSystem) {
    ShowIspConnection(kConnectionLines);
    LoadFpgaBitstream("pic16isp.bit");
    st.vppPin = 22;
    st.vccPin = 21;
    st.gndPin = 0;
    st.contactMask = 0;
  } else {
    if (package->picture != nullptr) {
      ShowPlacementPicture(package->picture);
    } else {
      ShowPlacementByCode(package->placementCode);
    }
    LoadFpgaBitstream(package->bitFile);
    st.vppPin = package->vppPin;
    st.vccPin = package->vccPin;
    st.gndPin = package->gndPin;
    st.contactMask = package->contactMask;
  }
  RouteVppToPin(0);
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc != 0 ? vcc : 5000);
  SetVppVoltage(12700);
  return InitResult::Bound;
}

void Pic16F87xAOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .dataStart = kDataStart,
                        .dataLength = st.dataLastAddress + 1,
                        .gndPin = st.gndPin,
                        .contactMask = st.contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Pic16F87xAErase},           {OpBlank, Pic16F87xABlank},         {OpWrite, Pic16F87xAWrite},
    {OpVerify, Pic16F87xAVerify},         {OpWriteConfig, Pic16F87xAWriteConfig}, {OpRead, Pic16F87xARead},
    {OpReadConfig, Pic16F87xAReadConfig}, {OpReadData, Pic16F87xAReadData},   {OpWriteData, Pic16F87xAWriteData},
};

constexpr ModuleDefinition<ModuleState> kPic16F87xA = {
    "Pic16F87xA", &state, Pic16F87xAInit, Pic16F87xAOptions, kGeneralLines, kOperations,
};

// Row 6 ("PIC16F875 ???") has no pins, no mask and no chip of its own.
constexpr RowServingNoChip kPlaceholderRows[] = {{6, NoChipReason::Placeholder}};

const bool registered = RegisterModule(kPic16F87xA, Pic16F87xACommand, RowNames(kTypeRows), {}, kPlaceholderRows);

}  // namespace

int32_t Pic16F87xACommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16F87xA, code, buffer, record, lines);
}
