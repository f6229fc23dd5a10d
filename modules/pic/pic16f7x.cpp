// Pic16F7x and Pic16F7xDip: the PIC16F70 to PIC16F77 flash chips (14-bit words, no
// data EEPROM, one configuration word, on some chips a second) by high-voltage
// serial programming, on the PIC16 ICSP engine (icsp14_engine.h) with their own
// program cycle (begin programming, 3 ms, end programming) and blocks of 16 words.
//  - Pic16F7x, keyword "PIC16F": the size ("fla="), package ("pkg="), VCC level
//    ("vcc=") and second configuration word ("cf2=") from the device line; eight
//    configuration groups.
//  - Pic16F7xDip, keyword "P16F7X": the DIP chips of the table only, the design by
//    the row's VCC pin, fixed levels, one configuration group.
// Every operation routes ground, VCC and VPP; all but write switch VPP and VCC off
// at their end (write leaves VCC to the next operation's power-up).
#include <algorithm>
#include <iterator>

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
    {"1: PIC16F70 2k", 7, 26, 25, 0xFFF, 0, kDip28Pins},
    {"2: PIC16F71 2k", 1, 32, 31, 0xFFF, 0, kDip40Pins},
    {"3: PIC16F72 2k", 7, 26, 25, 0xFFF, 0, kDip28Pins},
    {"4: PIC16F73 4k", 7, 26, 25, 0x1FFF, 0, kDip28Pins},
    {"5: PIC16F74 4k", 1, 32, 31, 0x1FFF, 0, kDip40Pins},
    {"6: PIC16F75 ???", 0, 0, 0, 0, 0, 0},
    {"7: PIC16F76 8k", 7, 26, 25, 0x3FFF, 0, kDip28Pins},
    {"8: PIC16F77 8k", 1, 32, 31, 0x3FFF, 0, kDip40Pins},
};

constexpr PicPackage kPackages[] = {kPlcc44, kQfp44, kDip40, kDip28, kDip18};

constexpr int32_t kBlockBytes = 32;

// ---------------------------------------------------------------- scripts

constexpr const char* kOperationLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "26,28,30,31,",
    "$Gridw:Address", "User.ID", "1234",
};
constexpr auto kGeneralLines = JoinScript(kOperationLines, kOscillatorChoice, {"$end"});

constexpr const char* kBaseRows[] = {
    "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01", "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02", "n=WDTEN(看门狗),l=1,v=1,a=0,b=2",
    "n=PWRTE,v=1,a=0,b=3",
};
constexpr const char* kPic16F87xARows[] = {
    "n=BODEN,l=1,v=1,a=0,b=6", "n=LVP,l=1,v=1,a=0,b=7",  "n=CPD(Data加密),v=1,a=0,b=8", "n=WRT0,v=1,a=0,b=9",
    "n=WRT1,v=1,a=0,b=10",     "n=DEBUG,v=1,a=0,b=11", "n=CP(加密),v=1,a=0,b=13",
};
constexpr const char* kCpBits8To13[] = {
    "n=CP(加密),v=1,a=0,b=8",  "n=CP(加密),v=1,a=0,b=9",  "n=CP(加密),v=1,a=0,b=10",
    "n=CP(加密),v=1,a=0,b=11", "n=CP(加密),v=1,a=0,b=12", "n=CP(加密),v=1,a=0,b=13",
};

constexpr auto kConfigGroups = JoinScript(
    {"0: pic16f87x"}, kBaseRows,
    {"n=CP0(加密),v=1,a=0,b=4", "n=CP1(加密),v=1,a=0,b=5", "n=BODEN,l=1,v=1,a=0,b=6", "n=LVP,l=1,v=1,a=0,b=7",
     "n=CPD(Data加密),v=1,a=0,b=8", "n=WRT,v=1,a=0,b=9", "n=RESV,v=1,a=0,b=11", "n=CP0(加密),v=1,a=0,b=12",
     "n=CP1(加密),v=1,a=0,b=13", "1: pic16f87xA"},
    kBaseRows, kPic16F87xARows, {"2: pic16f7x"}, kBaseRows,
    {"n=CP0(加密),v=1,a=0,b=4", "n=BODEN,l=1,v=1,a=0,b=6", "3:=1: pic16f8xA"}, kBaseRows, kPic16F87xARows,
    {"4: pic16f83/84/84a"}, kBaseRows,
    {"n=CP(加密),v=1,a=0,b=4", "n=CP(加密),v=1,a=0,b=5", "n=CP(加密),v=1,a=0,b=6", "n=CP(加密),v=1,a=0,b=7"},
    kCpBits8To13, {"5: pic16cr83/84"}, kBaseRows,
    {"n=CP(加密),v=1,a=0,b=4", "n=CP(加密),v=1,a=0,b=5", "n=CP(加密),v=1,a=0,b=6", "n=DP,v=1,a=0,b=7"},
    kCpBits8To13, {"6: pic16f716"}, kBaseRows,
    {"n=BOREN,v=1,a=0,b=6", "n=BORV,v=1,a=0,b=7", "n=CP(加密),v=1,a=0,b=13", "7: pic16f7x7"}, kBaseRows,
    {"n=FOSC2,v=1,a=0,b=4", "n=MCLRE,l=1,v=1,a=0,b=5", "n=BOREN,v=1,a=0,b=6", "n=BORV0,v=1,a=0,b=7",
     "n=BORV1,v=1,a=0,b=8", "n=RESV,v=1,a=0,b=11", "n=CCPMX(加密),v=1,a=0,b=12", "n=CP(加密),v=1,a=0,b=13",
     "$end"});

constexpr const char* kDipGeneralLines[] = {
    "$Fonc:",         "21 Erase",     "22 Blank",     "23 Write",      "24 Verify",
    "25 Config",      "$DisTool:",    "26,28,30,31,", "$Gridw:Address", "User.ID",
    "1234",           "MFA",          "FFFF",         "$Radio1:00,OSC(震荡方式)", "LP(低频晶振)",
    "XT(普通晶振)",   "HS(高频晶振)", "RC(阻容震振)", "$end",
};
constexpr const char* kDipConfigGroups[] = {
    "0: (只有一种类型)",          "n=看门狗（WTD）,v=1,a=0,b=2", "n=上电定时(PWRT3),v=1,a=0,b=3",
    "n=加密位（Sec）,v=1,a=0,b=4", "n=BODEN,l=1,v=1,a=0,b=7",    "$end",
};

// ---------------------------------------------------------------- steps

// Load data, begin programming, a fixed 3 ms, end programming, increment.
void Pic16F7xProgramWord(const IcspState&, uint32_t word) {
  LoadWord(IcspLoadProgram, word);
  SendCommand(IcspBeginEraseProgram);
  for (int i = 0; i < 3; ++i) PutCommandByte(CmdWait1ms);
  SendCommand(IcspEndProgramming);
  SendCommand(IcspIncrement);
}

// ---------------------------------------------------------------- operations both modules run

void Pic16F7xWrite(IcspState& st) {
  MaskHighBytes(st.buffer, st.codeLast, 0x3F);
  RouteVppToPin(0);
  if (!EnterProgramModeChecked(st)) return;
  for (int32_t i = 0; i <= st.codeLast; i += 2) {
    Pic16F7xProgramWord(st, static_cast<uint32_t>(st.buffer[i] | st.buffer[i + 1] << 8));
    if (i % 16 == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
  }
  ShowRunProgress(-1);
  RouteVppToPin(0);  // VCC stays routed until the next operation's power-up
}

// Each block's 16 words to the buffer at its offset, never past the code area.
void Pic16F7xRead(IcspState& st) {
  if (!EnterProgramModeChecked(st)) return;
  for (int32_t b = 0; b < st.codeLast; b += kBlockBytes) {
    ShowRunProgress(b);
    ReadBlockInto(st, b);
  }
  MaskHighBytes(st.buffer, st.codeLast, 0x3F);
  ShowRunProgress(-1);
  SuppliesOff();
  LogLine("OK");
}

// The VCC level set again after the power-up; false when the power check failed.
bool Pic16F7xVerifyBlocks(IcspState& st) {
  PowerUp(st);
  SetVccVoltage(st.vccLevel);
  RouteVppToPin(st.vppPin);
  WriteRegister20Fixed();
  if (!CheckPowerGood()) return false;
  errorFlag = 0;
  FlushCommands();
  if (CheckBlocks(st, st.buffer, true)) ShowRunProgress(-1);
  SuppliesOff();
  return true;
}

// ---------------------------------------------------------------- Pic16F7x

void Pic16F7xErase(IcspState& st) {
  if (!EnterForErase(st)) return;
  LoadWord(IcspLoadConfigurationPlain, 0x2000);
  SendCommand(IcspChipErase);
  FinishErase();
}

void Pic16F7xBlank(IcspState& st) {
  if (!EnterProgramModeChecked(st)) return;
  errorFlag = 0;
  FlushCommands();
  if (CheckBlocks(st, nullptr, false)) ShowRunProgress(-1);
  SuppliesOff();
}

void Pic16F7xVerify(IcspState& st) { Pic16F7xVerifyBlocks(st); }

void Pic16F7xReadConfig(IcspState& st) {
  if (!EnterProgramModeChecked(st)) return;
  ReadConfigurationSpace(IcspLoadConfigurationPlain, 0xFFFF, 9, true);
  st.userId = UserIdFromIdWords(replyBuffer);
  st.record[kUserIdWord] = st.userId;
  st.configWord = static_cast<uint32_t>(replyBuffer[14] | replyBuffer[15] << 8);
  st.record[0] = st.configWord;
  st.configWord2 = static_cast<uint32_t>(replyBuffer[16] | replyBuffer[17] << 8);
  SuppliesOff();
  if (st.secondConfigWord) {
    LogLine(FormatText("Config1=%04x, Config2=%04x", st.configWord, st.configWord2));
  } else {
    LogLine(FormatText("Config = %04x", st.configWord & 0xFFFF));
  }
  st.record[kDeviceIdWord] = static_cast<uint32_t>(replyBuffer[12] | replyBuffer[13] << 8);
}

// The second configuration word, where the chip has one, is the one last read
// (erased, 0x3FFF, before any read: programming it then changes nothing).
void Pic16F7xWriteConfig(IcspState& st) {
  st.configWord = st.record[0];
  st.userId = st.record[kUserIdWord];
  if (st.secondConfigWord) {
    LogLine(FormatText("Config1=%04x, Config2=%04x", st.configWord, st.configWord2));
  } else {
    LogLine(FormatText("Config = %04x ", st.configWord));
  }
  if (!EnterProgramModeChecked(st)) return;
  const uint32_t words[] = {st.configWord, st.configWord2};
  ProgramConfigurationSpace(st, IcspLoadConfigurationPlain,
                            std::span<const uint32_t>(words, st.secondConfigWord ? 2 : 1));
  SuppliesOff();
}

constexpr IcspTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .programWord = Pic16F7xProgramWord,
    .blockWords = 16,
    .disablesPinDrivers = true,
    .routesGround = true,
    .dataArea = false,
};

IcspState state;

InitResult Pic16F7xInit(IcspState& st) {
  const IcspRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  const PicPackage* package = FindPicPackage(kPackages, GetDeviceParam("pkg="));
  // A "pkg=" that names no package would leave the previous chip's design loaded.
  if (row == nullptr || package == nullptr) return InitResult::Refused;
  const int64_t codeLast = 2 * int64_t{GetDeviceParam("fla=")} - 1;
  if (!BufferWindowFits(0, codeLast + 1)) return InitResult::Refused;
  TakeRow(st, kTraits, *row);
  st.codeLast = static_cast<int32_t>(codeLast);
  st.secondConfigWord = GetDeviceParam("cf2=") != 0;
  ShowPackagePlacement(*package);
  LoadFpgaBitstream(package->bitFile);
  st.vppPin = package->vppPin;
  st.vccPin = package->vccPin;
  st.gndPin = package->gndPin;
  st.contactMask = package->contactMask;
  RouteVppToPin(0);
  const int32_t vcc = GetDeviceParam("vcc=");
  st.vccLevel = vcc != 0 ? vcc : 5000;
  SetVccVoltage(st.vccLevel);
  SetVppVoltage(12700);
  return InitResult::Bound;
}

constexpr ModuleOperation<IcspState> kOperations[] = {
    {OpErase, Pic16F7xErase},   {OpBlank, Pic16F7xBlank},           {OpWrite, Pic16F7xWrite},
    {OpVerify, Pic16F7xVerify}, {OpWriteConfig, Pic16F7xWriteConfig}, {OpRead, Pic16F7xRead},
    {OpReadConfig, Pic16F7xReadConfig},
};

constexpr ModuleDefinition<IcspState> kPic16F7x = {
    "Pic16F7x", &state, Pic16F7xInit, IcspDescribe, kGeneralLines, kOperations,
};

// Row 6 ("PIC16F75 ???") carries only its name.
constexpr RowServingNoChip kPlaceholderRows[] = {{6, NoChipReason::Placeholder}};

const bool registered = RegisterModule(kPic16F7x, Pic16F7xCommand, RowNames(kTypeRows), {}, kPlaceholderRows);

// ---------------------------------------------------------------- Pic16F7xDip

// The design and placement by the row's VCC pin.
struct DipSocket {
  int32_t vccPin;
  int32_t placementCode;
  const char* bitFile;
};
constexpr DipSocket kDipSockets[] = {{32, 40, "pic16dip40.bit"}, {26, 34, "pic16dip28.bit"}, {25, 29, "pic16dip18.bit"}};

void Pic16F7xDipErase(IcspState& st) {
  if (!EnterForErase(st)) return;
  BulkEraseProgramMemory();
  FinishErase();
}

// No progress closing: the run window stays as the blocks left it.
void Pic16F7xDipBlank(IcspState& st) {
  if (!EnterProgramModeChecked(st)) return;
  errorFlag = 0;
  FlushCommands();
  CheckBlocks(st, nullptr, false);
  SuppliesOff();
}

void Pic16F7xDipVerify(IcspState& st) {
  if (Pic16F7xVerifyBlocks(st)) SetVccVoltage(st.vccLevel);
}

// The ID and configuration word stay in the state; OptionRecord is left alone.
void Pic16F7xDipReadConfig(IcspState& st) {
  if (!EnterProgramModeChecked(st)) return;
  ReadConfigurationSpace(IcspLoadConfiguration, 0xFFFF, 8, true);
  st.userId = UserIdFromIdWords(replyBuffer);
  st.configWord = static_cast<uint32_t>(replyBuffer[14] | replyBuffer[15] << 8);
  SuppliesOff();
  LogLine(FormatText("Config = %04x", st.configWord));
}

void Pic16F7xDipWriteConfig(IcspState& st) {
  st.configWord = st.record[0];
  st.userId = st.record[kUserIdWord];
  LogLine(FormatText("Config = %04x", st.configWord));
  if (!EnterProgramModeChecked(st)) return;
  const uint32_t words[] = {st.configWord};
  ProgramConfigurationSpace(st, IcspLoadConfiguration, words);
  SuppliesOff();
}

constexpr IcspTraits kDipTraits = {
    .generalLines = kDipGeneralLines,
    .configGroups = kDipConfigGroups,
    .programWord = Pic16F7xProgramWord,
    .blockWords = 16,
    .disablesPinDrivers = false,
    .routesGround = true,
    .dataArea = false,
};

IcspState dipState;

// Rows 0 and 6 have no VCC pin and so no design: refused.
InitResult Pic16F7xDipInit(IcspState& st) {
  const IcspRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (row == nullptr) return InitResult::Refused;
  const DipSocket* socket = std::find_if(std::begin(kDipSockets), std::end(kDipSockets),
                                         [row](const DipSocket& s) { return s.vccPin == row->vccPin; });
  if (socket == std::end(kDipSockets)) return InitResult::Refused;
  TakeRow(st, kDipTraits, *row);
  st.vccLevel = 5000;
  ShowPlacementByCode(socket->placementCode);
  LoadFpgaBitstream(socket->bitFile);
  SetPinHigh(40);
  SetVccVoltage(st.vccLevel);
  SetVppVoltage(12700);
  RouteGndToPin(st.gndPin);
  return InitResult::Bound;
}

constexpr ModuleOperation<IcspState> kDipOperations[] = {
    {OpErase, Pic16F7xDipErase},   {OpBlank, Pic16F7xDipBlank},           {OpWrite, Pic16F7xWrite},
    {OpVerify, Pic16F7xDipVerify}, {OpWriteConfig, Pic16F7xDipWriteConfig}, {OpRead, Pic16F7xRead},
    {OpReadConfig, Pic16F7xDipReadConfig},
};

constexpr ModuleDefinition<IcspState> kPic16F7xDip = {
    "Pic16F7xDip", &dipState, Pic16F7xDipInit, IcspDescribe, kDipGeneralLines, kDipOperations,
};

const bool dipRegistered = RegisterModule(kPic16F7xDip, Pic16F7xDipCommand, RowNames(kTypeRows), {}, kPlaceholderRows);

}  // namespace

int32_t Pic16F7xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16F7x, code, buffer, record, lines);
}

int32_t Pic16F7xDipCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16F7xDip, code, buffer, record, lines);
}
