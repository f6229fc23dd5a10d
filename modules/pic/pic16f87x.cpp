// Pic16F87x: the PIC16F870 to PIC16F877 flash chips (14-bit words, data EEPROM, one
// configuration word) and, through "cfg=", the configuration groups of related
// chips, by high-voltage serial programming in the socket (DIP18, DIP28, DIP40,
// PLCC44, QFP44) or in system. Device-line keyword "PIC16FEE"; the device line
// gives the sizes ("fla=" words, "ee=" bytes), the program wait ("dly="), the
// package ("pkg=") or the in-system connector ("isp="), the VCC level ("vcc=").
// On the PIC16 ICSP engine (icsp14_engine.h): ground is routed once by the init;
// a program word is load data, begin programming only, "dly=" 1 ms waits,
// increment. When the device line carries identification bytes, the device ID is
// checked before blank check, write, verify and read.
#include <algorithm>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/icsp14_engine.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_packages.h"
#include "modules/pic/pic_programming.h"

namespace {

using namespace pic;
using namespace pic::icsp14;

// Rows 9..19 of the table are empty: their sub-types are refused.
constexpr IcspRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0, 0},
    {"1: PIC16F870 2k", 7, 26, 25, 0xFFF, 63, kDip28Pins},
    {"2: PIC16F871 2k", 1, 32, 31, 0xFFF, 63, kDip40Pins},
    {"3: PIC16F872 2k", 7, 26, 25, 0xFFF, 63, kDip28Pins},
    {"4: PIC16F873 4k", 7, 26, 25, 0x1FFF, 127, kDip28Pins},
    {"5: PIC16F874 4k", 1, 32, 31, 0x1FFF, 127, kDip40Pins},
    {"6: PIC16F875 ???", 0, 0, 0, 0, 0, 0},
    {"7: PIC16F876 8k", 7, 26, 25, 0x3FFF, 255, kDip28Pins},
    {"8: PIC16F877 8k", 1, 32, 31, 0x3FFF, 255, kDip40Pins},
};

constexpr PicPackage kPackages[] = {kPlcc44, kQfp44, kDip40, kDip28, kDip18};

constexpr const char* kConnectionLines[] = {
    "5----RB3(PGM)", "1----RB6(CLK)", "9----RB7(DATA)", "7----VDD(3.3~5V)", "8----MCLR(12.5V)", "2----VSS(GND)", "end",
};

constexpr int32_t kEraseModeWord = 128;
constexpr int32_t kBlockBytes = 64;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",        "21 Erase",          "22 Blank",         "23 Write",         "24 Verify",
    "32 WrData",     "25 Config",         "$DisTool:",        "26,28,30,",        "$Gridw:Option",
    "User.ID(用户信息)", "FFFF",           "MFA.ID(厂家代码)", "FFFF",             "$Radio1:03,Erase mode",
    "Code(程序)",    "Data",              "Code+Data",        "Code+Data+Config", "$Radio2:03,Osc(震荡方式)",
    "LP(低频晶震)",  "XT(普通晶震)",      "HS(高频晶震)",     "RC(阻容振荡)",     "$end",
};

// Configuration word 0; the FOSC rows follow the "Osc" list (choice list 2).
constexpr const char* kOscillatorRows[] = {"n=FOSC0,v=1,a=0,b=0,c=2,m=0x01", "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02"};
constexpr const char* kWatchdogPowerUp[] = {"n=WDTEN (看门狗),l=1,v=1,a=0,b=2", "n=PWRTE,v=1,a=0,b=3"};
constexpr const char* kPic16F87xARows[] = {
    "n=BODEN,l=1,v=1,a=0,b=6", "n=LVP,l=1,v=1,a=0,b=7",  "n=CPD (Data加密),v=1,a=0,b=8", "n=WRT0,v=1,a=0,b=9",
    "n=WRT1,v=1,a=0,b=10",     "n=DEBUG,v=1,a=0,b=11", "n=CP (加密),v=1,a=0,b=13",
};
constexpr const char* kCpBits8To13[] = {
    "n=CP (加密),v=1,a=0,b=8",  "n=CP (加密),v=1,a=0,b=9",  "n=CP (加密),v=1,a=0,b=10",
    "n=CP (加密),v=1,a=0,b=11", "n=CP (加密),v=1,a=0,b=12", "n=CP (加密),v=1,a=0,b=13",
};
constexpr const char* kPic16F62xHead[] = {
    "n=FOSC2,v=1,a=0,b=4", "n=MCLRE,l=1,v=1,a=0,b=5", "n=BODEN,l=1,v=1,a=0,b=6", "n=LVP,l=1,v=1,a=0,b=7",
    "n=CPD (Data加密),v=1,a=0,b=8",
};

constexpr auto kConfigGroups = JoinScript(
    {"0: pic16f87x"}, kOscillatorRows, kWatchdogPowerUp,
    {"n=CP0 (加密),v=1,a=0,b=4", "n=CP1 (加密),v=1,a=0,b=5", "n=BODEN,l=1,v=1,a=0,b=6", "n=LVP,l=1,v=1,a=0,b=7",
     "n=CPD (Data加密),v=1,a=0,b=8", "n=WRT,v=1,a=0,b=9", "n=DEBUG,v=1,a=0,b=11", "n=CP0 (加密),v=1,a=0,b=12",
     "n=CP1 (加密),v=1,a=0,b=13", "1: pic16f87xA"},
    kOscillatorRows, kWatchdogPowerUp, kPic16F87xARows, {"2: pic16f7x"}, kOscillatorRows, kWatchdogPowerUp,
    {"n=CP0 (加密),v=1,a=0,b=4", "n=BODEN,l=1,v=1,a=0,b=6", "3: pic16f8xA"}, kOscillatorRows, kWatchdogPowerUp,
    kPic16F87xARows, {"4: pic16f83/84/84a"}, kOscillatorRows, kWatchdogPowerUp,
    {"n=CP (加密),v=1,a=0,b=4", "n=CP (加密),v=1,a=0,b=5", "n=CP (加密),v=1,a=0,b=6", "n=CP (加密),v=1,a=0,b=7"},
    kCpBits8To13, {"5 pic16cr83/84"}, kOscillatorRows, kWatchdogPowerUp,
    {"n=CP (加密),v=1,a=0,b=4", "n=CP (加密),v=1,a=0,b=5", "n=CP (加密),v=1,a=0,b=6", "n=DP,v=1,a=0,b=7"},
    kCpBits8To13, {"6 pic16F62X"}, kOscillatorRows, kWatchdogPowerUp, kPic16F62xHead,
    {"n=CP0 (加密),v=1,a=0,b=10", "n=CP1 (加密),v=1,a=0,b=11", "n=CP0 (加密),v=1,a=0,b=12",
     "n=CP1 (加密),v=1,a=0,b=13", "7 pic16F62XA"},
    kOscillatorRows, kWatchdogPowerUp, kPic16F62xHead, {"n=CP (加密),v=1,a=0,b=13", "8: pic16f818/819"},
    kOscillatorRows,
    {"n=WDTE(看门狗),l=1,v=1,a=0,b=2", "n=PWRTE,v=1,a=0,b=3", "n=FOS2,v=1,a=0,b=4", "n=MCLRE,l=1,v=1,a=0,b=5",
     "n=BODEN,l=1,v=1,a=0,b=6", "n=LVP,l=1,v=1,a=0,b=7", "n=CPD (Data加密),v=1,a=0,b=8", "n=WRT0,v=1,a=0,b=9",
     "n=WRT1,v=1,a=0,b=10", "n=DEBUG,v=1,a=0,b=11", "n=CCPMX (加密),v=1,a=0,b=12", "n=CP (加密),v=1,a=0,b=13",
     "9: pic12f629/675", "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01", "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02", "n=FOSC2,v=1,a=0,b=2",
     "n=WDTEN (看门狗),l=1,v=1,a=0,b=3", "n=PWRTE,v=1,a=0,b=4", "n=MCLRE,l=1,v=1,a=0,b=5",
     "n=BODEN,l=1,v=1,a=0,b=6", "n=CP (加密),v=1,a=0,b=7", "n=CPD (Data加密),v=1,a=0,b=8", "n=BG0,v=1,a=0,b=12",
     "n=BG1,v=1,a=0,b=13", "$end"});

// ---------------------------------------------------------------- steps

// Load data, begin programming only, "dly=" 1 ms waits (at least one), increment.
void Pic16F87xProgramWord(const IcspState& st, uint32_t word) {
  LoadWord(IcspLoadProgram, word);
  SendCommand(IcspBeginProgramOnly);
  QueueDelayTicks(std::max(st.programDelay, 1));
  SendCommand(IcspIncrement);
}

// No identification bytes in the device line: no check. Otherwise the device ID
// (0x2006, revision bits cleared) must match them, high byte first; else "Type
// error!" and the operation sends nothing more.
bool Pic16F87xCheckId(const IcspState& st) {
  if (expectedId[0] == 0 && expectedId[1] == 0) return true;
  EnterProgramMode(st);
  ReadConfigurationSpace(IcspLoadConfiguration, 0x00FF, 8, false);
  SuppliesOff();
  chipId[0] = replyBuffer[12] & 0xF0;
  chipId[1] = replyBuffer[13] & 0x3F;
  if (expectedId[0] == chipId[1] && expectedId[1] == chipId[0]) return true;
  LogLine("Type error!*错误的型号!");
  errorFlag = 1;
  return false;
}

// The six command steps every erase sub-sequence ends with.
void EraseSteps() {
  SendCommand(IcspBulkEraseSetup1);
  SendCommand(IcspBulkEraseSetup2);
  SendCommand(IcspBeginPlain);
  PutCommandByte(CmdWait10ms);
  SendCommand(IcspBulkEraseSetup1);
  SendCommand(IcspBulkEraseSetup2);
}

void EraseCode(const IcspState& st) {
  EnterProgramMode(st);
  LoadWord(IcspLoadProgram, 0xFFFF);
  EraseSteps();
  SuppliesOff();
}

bool EraseData(const IcspState& st) {
  if (!EnterProgramModeChecked(st)) return false;
  LoadWord(IcspLoadData, 0xFFFF);
  EraseSteps();
  RouteVppToPin(0);
  return true;
}

// From 0x2000 seven increments to the configuration word: code, ID and configuration.
bool EraseAll(const IcspState& st) {
  if (!EnterProgramModeChecked(st)) return false;
  LoadWord(IcspLoadConfiguration, 0xFFFF);
  for (int i = 0; i < 7; ++i) SendCommand(IcspIncrement);
  EraseSteps();
  SuppliesOff();
  return true;
}

// 32 data bytes from the counter on into target (the low byte of each word).
void ReadDataBlock(uint8_t* target) {
  for (int32_t n = 0; n < 32; ++n) {
    SendReadCommand(IcspReadData);
    SendCommand(IcspIncrement);
  }
  ReadReply64(target);
}

// ---------------------------------------------------------------- operations

// A chip without data EEPROM gets the bulk erase; the others erase by the erase
// mode (word 128): code, data, both, or code, data and configuration. Another
// mode has no erase and sends nothing.
void Pic16F87xErase(IcspState& st) {
  if (st.dataLast >= 1 && !EraseModeListed(st.record, kEraseModeWord, 4)) return;
  EnterProgramMode(st);
  if (st.dataLast < 1) {
    if (!EnterForErase(st)) return;
    BulkEraseProgramMemory();
    FinishErase();
    return;
  }
  switch (st.record[kEraseModeWord]) {
    case 0:
      EraseCode(st);
      break;
    case 1:
      if (!EraseData(st)) return;
      break;
    case 2:
      EraseCode(st);
      if (!EraseData(st)) return;
      break;
    case 3:
      if (!EraseAll(st) || !EraseData(st)) return;
      break;
    default:
      break;
  }
  RouteVccToPin(0);
}

void Pic16F87xBlank(IcspState& st) {
  if (!Pic16F87xCheckId(st)) return;
  if (!EnterProgramModeChecked(st)) return;
  errorFlag = 0;
  FlushCommands();
  CheckBlocks(st, nullptr, false);
  ShowRunProgress(-1);
  SuppliesOff();
}

// Every word, a flush with the progress per 8 words; no read-back.
void Pic16F87xWrite(IcspState& st) {
  if (!Pic16F87xCheckId(st)) return;
  MaskHighBytes(st.buffer, st.codeLast, 0x3F);
  RouteVppToPin(0);
  if (!EnterProgramModeChecked(st)) return;
  for (int32_t i = 0; i <= st.codeLast; i += 2) {
    Pic16F87xProgramWord(st, static_cast<uint32_t>(st.buffer[i] | st.buffer[i + 1] << 8));
    if (i % 16 == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// No power check; the VCC level is set again after the supplies are off.
void Pic16F87xVerify(IcspState& st) {
  if (!Pic16F87xCheckId(st)) return;
  EnterProgramMode(st);
  errorFlag = 0;
  FlushCommands();
  if (CheckBlocks(st, st.buffer, true)) ShowRunProgress(-1);
  SuppliesOff();
  SetVccVoltage(st.vccLevel);
}

void Pic16F87xRead(IcspState& st) {
  if (!Pic16F87xCheckId(st)) return;
  if (!EnterProgramModeChecked(st)) return;
  FlushCommands();
  for (int32_t b = 0; b <= st.codeLast; b += kBlockBytes) {
    ShowRunProgress(b);
    ReadBlockInto(st, b);
  }
  MaskHighBytes(st.buffer, st.codeLast, 0x3F);
  ShowRunProgress(-1);
  SuppliesOff();
  LogLine("OK");
}

void Pic16F87xReadConfig(IcspState& st) {
  if (!EnterProgramModeChecked(st)) return;
  ReadConfigurationSpace(IcspLoadConfiguration, 0x00FF, 8, false);
  st.userId = UserIdFromIdWords(replyBuffer);
  st.record[kUserIdWord] = st.userId;
  st.configWord = static_cast<uint32_t>(replyBuffer[14] | replyBuffer[15] << 8);
  st.record[0] = st.configWord;
  st.record[kDeviceIdWord] = static_cast<uint32_t>(replyBuffer[12] | replyBuffer[13] << 8) & 0x3FF0;
  SuppliesOff();
  LogLine(FormatText("Config = %04x", st.configWord));
}

void Pic16F87xWriteConfig(IcspState& st) {
  st.configWord = st.record[0];
  LogLine(FormatText("Config = %04x ", st.configWord));
  st.userId = st.record[kUserIdWord];
  if (!EnterProgramModeChecked(st)) return;
  const uint32_t words[] = {st.configWord};
  ProgramConfigurationSpace(st, IcspLoadConfiguration, words);
  SuppliesOff();
}

// Blocks of 32 data bytes (the low bytes of 32 reads) from 0x4200 on, never past
// the data area.
void Pic16F87xReadData(IcspState& st) {
  if (!EnterProgramModeChecked(st)) return;
  FlushCommands();
  int32_t k = 0;
  for (int32_t r = 0; r < 2 * st.dataLast; r += kBlockBytes) {
    ReadDataBlock(replyBuffer);
    for (int32_t n = 0; n < 32 && k <= st.dataLast; ++n) st.buffer[kDataStart + k++] = replyBuffer[2 * n];
  }
  FlushCommands();
  SuppliesOff();
  LogLine("OK,Data 存放在文件缓冲区4200h开始");
}

// One USB write per byte, then a second power cycle reads the data back; the
// first byte that differs sets errorFlag (no address).
void Pic16F87xWriteData(IcspState& st) {
  RouteVppToPin(0);
  if (!EnterProgramModeChecked(st)) return;
  errorFlag = 0;
  for (int32_t k = 0; k <= st.dataLast; ++k) {
    LoadWord(IcspLoadData, st.buffer[kDataStart + k]);
    SendCommand(IcspBeginProgramOnly);
    PutCommandByte(CmdWait10ms);
    SendCommand(IcspIncrement);
    FlushCommands();
  }
  FlushCommands();
  SuppliesOff();
  EnterProgramMode(st);
  for (int32_t r = 0; r < 2 * st.dataLast; r += kBlockBytes) {
    ReadDataBlock(replyBuffer + r);
  }
  FlushCommands();
  int32_t readBack = 0;  // the bytes the blocks above brought back
  for (int32_t r = 0; r < 2 * st.dataLast; r += kBlockBytes) readBack += 32;
  for (int32_t k = 0; k <= st.dataLast && k < readBack; ++k) {
    if (st.buffer[kDataStart + k] == replyBuffer[2 * k]) continue;
    errorFlag = 1;
    break;
  }
  SuppliesOff();
}

// ---------------------------------------------------------------- init and definition

constexpr IcspTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .programWord = Pic16F87xProgramWord,
    .blockWords = 32,
    .disablesPinDrivers = true,
    .routesGround = false,
    .dataArea = true,
};

IcspState state;

InitResult Pic16F87xInit(IcspState& st) {
  const IcspRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (row == nullptr) return InitResult::Refused;
  const int64_t codeLast = 2 * int64_t{GetDeviceParam("fla=")} - 1;
  const int64_t dataLast = int64_t{GetDeviceParam("ee=")} - 1;
  // The data compare collects the data area in the reply buffer, 64 bytes a block.
  if (!BufferWindowFits(0, codeLast + 1) || !BufferWindowFits(kDataStart, dataLast + 1) ||
      2 * dataLast + kBlockBytes > kReplyBufferSize) {
    return InitResult::Refused;
  }
  const bool inSystem = GetDeviceParam("isp=") != 0;
  const PicPackage* package = inSystem ? nullptr : FindPicPackage(kPackages, GetDeviceParam("pkg="));
  // A "pkg=" that names no package would leave the previous chip's design loaded.
  if (!inSystem && package == nullptr) return InitResult::Refused;
  TakeRow(st, kTraits, *row);
  st.codeLast = static_cast<int32_t>(codeLast);
  st.dataLast = static_cast<int32_t>(dataLast);
  st.programDelay = GetDeviceParam("dly=");
  if (inSystem) {
    ShowIspConnection(kConnectionLines);
    LoadFpgaBitstream("pic16isp.bit");
    st.vppPin = 22;
    st.vccPin = 21;
    st.gndPin = 0;
    st.contactMask = 0;
  } else {
    ShowPackagePlacement(*package);
    LoadFpgaBitstream(package->bitFile);
    st.vppPin = package->vppPin;
    st.vccPin = package->vccPin;
    st.gndPin = package->gndPin;
    st.contactMask = package->contactMask;
  }
  RouteVppToPin(0);
  RouteGndToPin(st.gndPin);
  const int32_t vcc = GetDeviceParam("vcc=");
  st.vccLevel = vcc != 0 ? vcc : 5000;
  SetVccVoltage(st.vccLevel);
  SetVppVoltage(12700);
  return InitResult::Bound;
}

constexpr ModuleOperation<IcspState> kOperations[] = {
    {OpErase, Pic16F87xErase},           {OpBlank, Pic16F87xBlank},           {OpWrite, Pic16F87xWrite},
    {OpVerify, Pic16F87xVerify},         {OpWriteConfig, Pic16F87xWriteConfig}, {OpRead, Pic16F87xRead},
    {OpReadConfig, Pic16F87xReadConfig}, {OpReadData, Pic16F87xReadData},     {OpWriteData, Pic16F87xWriteData},
};

constexpr ModuleDefinition<IcspState> kPic16F87x = {
    "Pic16F87x", &state, Pic16F87xInit, IcspDescribe, kGeneralLines, kOperations,
};

// Row 6 ("PIC16F875 ???") is a placeholder that carries only its name.
constexpr RowServingNoChip kPlaceholderRows[] = {{6, NoChipReason::Placeholder}};

const bool registered = RegisterModule(kPic16F87x, Pic16F87xCommand, RowNames(kTypeRows), {}, kPlaceholderRows);

}  // namespace

int32_t Pic16F87xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16F87x, code, buffer, record, lines);
}
