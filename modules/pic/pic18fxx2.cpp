// Pic18Fxx2 and Pic18F4xxx: the PIC18F flash chips by serial programming on the
// PIC18 engine (pic18_engine.h), one trait row each.
//  - Pic18Fxx2, keyword "P18FXX2": the PIC18Fxx2/xx8 generation; 8-byte write
//    blocks, the ID compared with the device line's (revision bits aside), the data
//    EEPROM at 0x4200 while the code stays below it.
//  - Pic18F4xxx, keyword "P18F4XXX": the PIC18F2xxx/4xxx generation; the write
//    buffer size from "wbs=" (an even 2..64), 3.3 V reads, the data EEPROM from
//    64 KiB on, a second configuration group with the PLL and USB divider rows.
// Device-line keys: "fla=" code bytes, "ee=" data EEPROM bytes, "dly=" 1 ms waits
// of a programming hold, "pkg=" the package or "isp=" the in-system cable, "vcc="
// the reading level (Pic18Fxx2), "cfg=" the configuration group.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic18_engine.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_programming.h"

namespace {

using namespace pic;
using namespace pic::pic18;

// ---------------------------------------------------------------- scripts

constexpr const char* kOperations[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 Config", "$DisTool:", "26,30,",
    "$Gridw:Option",
};

constexpr auto kGeneralLines = JoinScript(kOperations,
                                          {"User.ID(用户信息)", "FFFF", "$Radio1:00,Erase(擦除方式)", "Chip(整片)",
                                           "EEPROM", "BOOT ", "Panel1", "Panel2", "Panel3", "Panel4", "$end"});

constexpr const char* kConfigGroups[] = {
    "0: No config",
    "n=FOSC0,v=1,a=1,b=0",
    "n=FOSC1,v=1,a=1,b=1",
    "n=FOSC2,v=1,a=1,b=2",
    "n=OSCEN,v=1,a=1,b=5",
    "n=PWRTE,v=1,a=2,b=0",
    "n=BOREN,v=1,a=2,b=1",
    "n=BORV2,v=1,a=2,b=2",
    "n=BORV1,v=1,a=2,b=3",
    "n=WDTEN,l=1,v=1,a=3,b=0",
    "n=WDTPS0,v=1,a=3,b=1",
    "n=WDTPS1,v=1,a=3,b=2",
    "n=WDTPS2,v=1,a=3,b=3",
    "n=CCP2MX*,v=1,a=5,b=0",
    "n=STVREN,v=1,a=6,b=0",
    "n=LVP,l=1,v=1,a=6,b=2",
    "n=BKBUG,v=1,a=6,b=7",
    "n=CP0,v=1,a=8,b=0",
    "n=CP1,v=1,a=8,b=1",
    "n=CP2,v=1,a=8,b=2",
    "n=CP3,v=1,a=8,b=3",
    "n=CPB,v=1,a=9,b=6",
    "n=CPD,v=1,a=9,b=7",
    "n=WRT0,v=1,a=10,b=0",
    "n=WRT1,v=1,a=10,b=1",
    "n=WRT2,v=1,a=10,b=2",
    "n=WRT3,v=1,a=10,b=3",
    "n=WRTC,v=1,a=11,b=5",
    "n=WRTB,v=1,a=11,b=6",
    "n=WRTD,v=1,a=11,b=7",
    "n=EBTR0,v=1,a=12,b=0",
    "n=EBTR1,v=1,a=12,b=1",
    "n=EBTR2,v=1,a=12,b=2",
    "n=EBTR3,v=1,a=12,b=3",
    "n=EBTRB,v=1,a=13,b=6",
    "$end",
};

constexpr auto kTwinGeneralLines = JoinScript(
    kOperations, {"User.ID()", "FFFF", "$Radio1:00,Erase(擦除方式)", "Chip(整片)", "EEPROM", "BOOT", "Config",
                  "EE Block0", "EE Block1", "EE Block2", "EE Block3", "EE Block4", "EE Block5", "$end"});

// The rows of the twin's group 0, which group 1 repeats after its six rows of
// configuration word 0.
constexpr const char* kTwinRows[] = {
    "n=FOSC0,v=1,a=1,b=0",
    "n=FOSC1,v=1,a=1,b=1",
    "n=FOSC2,v=1,a=1,b=2",
    "n=FOSC3,v=1,a=1,b=3",
    "n=FCMEN,v=1,a=1,b=6",
    "n=IESO,v=1,a=1,b=7",
    "n=PWRTEN,v=1,a=2,b=0",
    "n=BOREN0,v=1,a=2,b=1",
    "n=BOREN1,v=1,a=2,b=2",
    "n=BORV0,v=1,a=2,b=3",
    "n=BORV1,v=1,a=2,b=4",
    "n=VREGEN(1,8),v=1,a=2,b=5",
    "n=WDTEN,l=1,v=1,a=3,b=0",
    "n=WDTPS0,v=1,a=3,b=1",
    "n=WDTPS1,v=1,a=3,b=2",
    "n=WDTPS2,v=1,a=3,b=3",
    "n=WDTPS3,v=1,a=3,b=4",
    "n=CCP2MX(7),v=1,a=5,b=0",
    "n=PBADEN,v=1,a=5,b=1",
    "n=LPT1OSC,v=1,a=5,b=2",
    "n=MCLRE,l=1,v=1,a=5,b=7",
    "n=STVREN,v=1,a=6,b=0",
    "n=LVP,l=1,v=1,a=6,b=2",
    "n=BBSIZ,v=1,a=6,b=3",
    "n=BBSIZ,v=1,a=6,b=4",
    "n=CPRT(8,v=1,a=6,b=5",
    "n=XINST,v=1,a=6,b=6",
    "n=DEBUG,v=1,a=6,b=7",
    "n=CP0,v=1,a=8,b=0",
    "n=CP1,v=1,a=8,b=1",
    "n=CP2,v=1,a=8,b=2",
    "n=CP3,v=1,a=8,b=3",
    "n=CP4,v=1,a=8,b=4",
    "n=CP5,v=1,a=8,b=5",
    "n=CPB,v=1,a=9,b=6",
    "n=CPD,v=1,a=9,b=7",
    "n=WRT0,v=1,a=10,b=0",
    "n=WRT1,v=1,a=10,b=1",
    "n=WRT2,v=1,a=10,b=2",
    "n=WRT3,v=1,a=10,b=3",
    "n=WRT4,v=1,a=10,b=4",
    "n=WRT5,v=1,a=10,b=5",
    "n=WRTC(5),v=1,a=11,b=5",
    "n=WRTB,v=1,a=11,b=6",
    "n=WRTD,v=1,a=11,b=7",
    "n=EBTR0,v=1,a=12,b=0",
    "n=EBTR1,v=1,a=12,b=1",
    "n=EBTR2,v=1,a=12,b=2",
    "n=EBTR3,v=1,a=12,b=3",
    "n=EBTR4,v=1,a=12,b=4",
    "n=EBTR5,v=1,a=12,b=5",
    "n=EBTRB,v=1,a=13,b=6",
};

constexpr auto kTwinConfigGroups =
    JoinScript({"0: "}, kTwinRows,
               {"1: ", "n=PLLDIV0,v=1,a=0,b=0", "n=PLLDIV1,v=1,a=0,b=1", "n=PLLDIV2,v=1,a=0,b=2",
                "n=CPUDIV0,v=1,a=0,b=3", "n=CPUDIV1,v=1,a=0,b=4", "n=USBDIV,v=1,a=0,b=05"},
               kTwinRows, {"$end"});

// ---------------------------------------------------------------- packages

constexpr Pic18Package kPackages[] = {
    kPic18Isp,
    kPic18Plcc44,
    kPic18Qfp44,
    {40, 40, nullptr, "pic18dip40.bit", 1, 32, 31, SocketPinRange(1, 39)},
    {28, 34, nullptr, "pic18dip28.bit", 7, 26, 25, SocketPinRange(7, 33)},
    kPic18Dip2331,
    kPic18Dip18,
};

constexpr Pic18Package kTwinPackages[] = {
    kPic18Isp,
    kPic18Plcc44,
    kPic18Qfp44,
    {40, 40, nullptr, "pic18dip40.bit", 1, 32, 31, SocketPinsOf({1, 31, 32, 38, 39})},
    {28, 34, nullptr, "pic18dip28.bit", 7, 26, 25, SocketPinsOf({7, 25, 26, 32, 33})},
    kPic18Dip2331,
    kPic18Dip18,
};

// ---------------------------------------------------------------- data EEPROM byte writes

// EEPROM write enable, the 0x55/0xAA unlock, WR, then 5 ms.
void UnlockedDataByte(const Pic18State& st) {
  SendCores(st, {InsSetWren, MovLw(0x55), InsMovwfEecon2, MovLw(0xAA), InsMovwfEecon2, InsSetWr, InsMovfEecon1,
                 InsMovwfTablat});
  SetControlLineLow(LineOperand);
  QueueDelayTicks(5);
}

void WriteDisableAtEnd(const Pic18State& st) { SendCore(st, InsClearWren); }

// EEPROM write enable and WR, a NOP, TABLAT shifted out, a programming hold, 5 ms.
void HeldDataByte(const Pic18State& st) {
  SendCores(st, {InsSetWren, InsSetWr, InsMovfEecon1, InsMovwfTablat, InsNop});
  SetControlLineLow(LineOperand);
  SendCommand(st, Pic18ShiftOutTablat, 0xFF, 0xFF);
  SetControlLineHigh(LineOperand);
  ProgramHold(st);
  QueueDelayTicks(5);
}

// ---------------------------------------------------------------- writes

// The set-up (single-panel writes), then 8 bytes a block: three table writes with
// post-increment and one that starts programming, a programming hold; a flush and
// the progress every 256 bytes.
void Pic18Fxx2Write(Pic18State& st) {
  if (!CheckId(st)) return;
  SetVccVoltage(5000);
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  SetControlLineHigh(LineOperand);
  SendCores(st, {InsSetEepgd, InsSetCfgs, InsSetWrerr});
  SinglePanelWrites(st);
  FlushCommands();
  const uint8_t* b = st.buffer;
  for (int32_t i = 0; i <= st.codeLast; i += 8) {
    SetTablePointer(st, static_cast<uint32_t>(i));
    for (int32_t k = 0; k < 6; k += 2) SendCommand(st, Pic18TableWriteNext, b[i + k + 1], b[i + k]);
    SendCommand(st, Pic18TableWriteProgram, b[i + 7], b[i + 6]);
    ProgramHold(st);
    if (i % 256 == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// Blocks of the write buffer's size ("wbs=", an even 2..64, checked before
// anything is sent): a table write with post-increment for each word but the last,
// one that starts programming for the last, a programming hold of wbs x 1 ms (the
// holds of the module's later operations keep that length until the next init),
// a flush and the progress per block.
void Pic18F4xxxWrite(Pic18State& st) {
  const int32_t size = GetDeviceParam("wbs=");
  if (size <= 0 || size > 64 || size % 2 != 0) {
    LogLine("Write buffer size error!");
    errorFlag = 1;
    return;
  }
  if (!CheckId(st)) return;
  SetVccVoltage(5000);
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  SetControlLineHigh(LineOperand);
  SendCores(st, {InsSetEepgd, InsClearCfgs});
  FlushCommands();
  st.holdCount = size;
  const uint8_t* b = st.buffer;
  for (int32_t s = 0; s < st.codeLast; s += size) {
    SetTablePointer(st, static_cast<uint32_t>(s));
    const int32_t last = s + size - 2;
    for (int32_t k = s; k < last; k += 2) SendCommand(st, Pic18TableWriteNext, b[k + 1], b[k]);
    SendCommand(st, Pic18TableWriteProgram, b[last + 1], b[last]);
    ProgramHold(st);
    ShowRunProgress(s);
    FlushCommands();
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

constexpr uint16_t kEraseCodes[] = {0x80, 0x81, 0x83, 0x88, 0x89, 0x8A, 0x8B};
constexpr uint16_t kTwinEraseCodes[] = {0x3F8F, 0x84, 0x81, 0x82, 0x180, 0x280, 0x480, 0x880, 0x1080, 0x2080};

constexpr Pic18Traits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .packages = kPackages,
    .transferWait = {CmdNop, 2},
    .readingVcc = 0,
    .vppLevel = 12500,
    .idCheck = IdCheck::Compare,
    .eraseCodes = kEraseCodes,
    .dataReadLogAt4200 = "OK,Data 存放在文件缓冲区4200h开始",
    .writeDataByte = UnlockedDataByte,
    .finishDataWrite = WriteDisableAtEnd,
    .write = Pic18Fxx2Write,
};

constexpr Pic18Traits kTwinTraits = {
    .generalLines = kTwinGeneralLines,
    .configGroups = kTwinConfigGroups,
    .packages = kTwinPackages,
    .transferWait = {CmdWait50us, 1},
    .entryLowersLine2 = false,
    .waitAfterVcc = CmdWait10ms,
    .waitAfterVpp = CmdWait10ms,
    .entryFlushes = false,
    .readingVcc = 3300,
    .vppLevel = 12000,
    .readingLevelFirst = true,
    .idCheck = IdCheck::Present,
    .dataAlwaysPast64K = true,
    .logsRead = true,
    .eraseCodes = kTwinEraseCodes,
    .eraseWritesBothBytes = true,
    .eraseChecksId = false,
    .configGoto = false,
    .configPairWaits = true,
    .dataReadToLast = true,
    .dataReadNop = true,
    .writeDataByte = HeldDataByte,
    .dataWriteClosesProgress = true,
    .write = Pic18F4xxxWrite,
};

Pic18State state;
Pic18State twinState;

// ---------------------------------------------------------------- the two modules

InitResult Pic18Fxx2Init(Pic18State& st) { return Pic18FlashInit(st, kTraits); }
InitResult Pic18F4xxxInit(Pic18State& st) { return Pic18FlashInit(st, kTwinTraits); }

void Pic18FlashWrite(Pic18State& st) { st.traits->write(st); }

// The twins' operations, the write of each its own.
constexpr ModuleOperation<Pic18State> kFlashOperations[] = {
    {OpErase, Pic18Erase},
    {OpBlank, Pic18Blank},
    {OpWrite, Pic18FlashWrite},
    {OpVerify, Pic18Verify},
    {OpWriteConfig, Pic18WriteConfig},
    {OpRead, Pic18Read},
    {OpReadId, Pic18ReadId},
    {OpReadConfig, Pic18ReadConfig},
    {OpReadData, Pic18ReadData},
    {OpWriteData, Pic18WriteData},
};

constexpr ModuleDefinition<Pic18State> kPic18Fxx2 = {
    "Pic18Fxx2", &state, Pic18Fxx2Init, Pic18Describe, kGeneralLines, kFlashOperations,
};
constexpr ModuleDefinition<Pic18State> kPic18F4xxx = {
    "Pic18F4xxx", &twinState, Pic18F4xxxInit, Pic18Describe, kTwinGeneralLines, kFlashOperations,
};

const bool registered = RegisterModule(kPic18Fxx2, Pic18Fxx2Command, RowNames(kPic18Rows));
const bool twinRegistered = RegisterModule(kPic18F4xxx, Pic18F4xxxCommand, RowNames(kPic18Rows));

}  // namespace

int32_t Pic18Fxx2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic18Fxx2, code, buffer, record, lines);
}

int32_t Pic18F4xxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic18F4xxx, code, buffer, record, lines);
}
