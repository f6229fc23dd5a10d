// Pic30F, keyword "PIC30F": the dsPIC30F chips by serial programming. The
// programmer clocks 24-bit instructions into the chip (SIX, command 0), which runs
// them; results come back through the VISI register (REGOUT, command 1, 16 bits
// out). Code, data EEPROM, configuration and the device ID are all reached by
// table reads and writes the module sends as instructions.
// Device-line keys: "fla=" program-counter units (two per instruction), "ee=" data
// EEPROM bytes, "pkg=" the package or "isp=" the in-system cable, "vcc=" the VCC
// level, "cfg=" the configuration group; "#" DEVID high, DEVID low.
//
// In the code buffer each instruction takes four bytes, low byte first and the
// fourth 0: the instruction at program-counter address a is at bytes 2a .. 2a+3.
// The data EEPROM window, after the code, holds 16-bit words high byte first.
#include <algorithm>
#include <string>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_programming.h"

namespace {

using namespace pic;

struct SubTypeRow {
  const char* name;
};
constexpr SubTypeRow kTypeRows[] = {{"all"}};

struct Package {
  int32_t key;  // "pkg="; 0: the in-system cable
  int32_t placementCode;  // 0: none
  const char* bitFile;
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
};

constexpr Package kPackages[] = {
    {0, 0, "pic30isp.bit", 22, 21, 0, 0},
    {44, 0, "pic30plcc44.bit", 22, 11, 10, 0},
    {45, 0, "pic30qfp44.bit", 22, 11, 10, 0},
    {40, 40, "pic30dip40.bit", 1, 32, 31, SocketPinsOf({1, 26, 31, 32})},
    {28, 34, "pic30dip28.bit", 7, 26, 25, SocketPinsOf({7, 24, 25, 26})},
    {18, 29, "pic30dip18.bit", 15, 25, 16, 0},
};

constexpr const char* kIspConnection[] = {
    "1----PGC(CLK)", "9----PGD(DATA)", "7----VDD(3.3~5V)", "8----MCLR(12.5V)", "2----VSS(GND)", "end",
};

// ---------------------------------------------------------------- scripts

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 Config", "$DisTool:", "26,30,", "$end",
};

constexpr const char* kClockRows[] = {"n=FCKSM1,v=1,a=0,b=15", "n=FCKSM0,v=1,a=0,b=14"};
constexpr const char* kOscillatorRows[] = {
    "n=FOSC1,v=1,a=0,b=9", "n=FOSC0,v=1,a=0,b=8", "n=FPR3,v=1,a=0,b=3",
    "n=FPR2,v=1,a=0,b=2",  "n=FPR1,v=1,a=0,b=1",  "n=FPR0,v=1,a=0,b=0",
};
constexpr const char* kWatchdogRows[] = {
    "n=FWDTEN,v=1,a=1,b=15", "n=FWPSA1,v=1,a=1,b=5", "n=FWPSA0,v=1,a=1,b=4", "n=FWPSB3,v=1,a=1,b=3",
    "n=FWPSB2,v=1,a=1,b=2",  "n=FWPSB1,v=1,a=1,b=1", "n=FWPSB0,v=1,a=1,b=0", "n=MCRREN,v=1,a=2,b=15",
};
constexpr const char* kPwmRows[] = {"n=PWMPIN,v=1,a=2,b=10", "n=HPOL,v=1,a=2,b=9", "n=LPOL,v=1,a=2,b=8"};
constexpr const char* kBrownOutRows[] = {
    "n=BOREN,v=1,a=2,b=7", "n=BORV1,v=1,a=2,b=5", "n=BORV0,v=1,a=2,b=4", "n=FPWRT1,v=1,a=2,b=1", "n=FPWRT0,v=1,a=2,b=0",
};
constexpr const char* kSegmentRows[] = {
    "n=RBS1,v=1,a=3,b=13", "n=RBS0,v=1,a=3,b=12", "n=EBS-,v=1,a=3,b=8", "n=BSS2,v=1,a=3,b=3",
    "n=BSS1,v=1,a=3,b=2",  "n=BSS0,v=1,a=3,b=1",  "n=BWRP,v=1,a=3,b=0", "n=RSS1,v=1,a=4,b=13",
    "n=RSS0,v=1,a=4,b=12", "n=SSS2,v=1,a=4,b=3",  "n=SSS1,v=1,a=4,b=2", "n=SSS0,v=1,a=4,b=1",
    "n=SWRP,v=1,a=4,b=0",
};
constexpr const char* kProtectionRows[] = {
    "n=GCP (加密),v=1,a=5,b=1", "n=GWRP,v=1,a=5,b=0",  "n=BKBUG,v=1,a=6,b=15",
    "n=COE,v=1,a=6,b=14",       "n=ICS1,v=1,a=6,b=1", "n=ICS0,v=1,a=6,b=0",
};

constexpr auto kConfigGroups = JoinScript(
    {"0:"}, kClockRows, kOscillatorRows, kWatchdogRows, kPwmRows, kBrownOutRows, kProtectionRows,
    {"1:"}, kClockRows, kOscillatorRows, kWatchdogRows, kBrownOutRows, kSegmentRows, kProtectionRows,
    {"2:"}, kClockRows, {"n=FOSC2,v=1,a=0,b=10"}, kOscillatorRows, kWatchdogRows, kPwmRows, kBrownOutRows,
    kProtectionRows, {"3:"}, kClockRows, kOscillatorRows, kWatchdogRows, kBrownOutRows, kSegmentRows,
    kProtectionRows, {"$end"});

// ---------------------------------------------------------------- instructions

enum Instruction : uint32_t {
  InsNop = 0x000000,
  InsGotoProgram = 0x040100,     // GOTO 0x100
  InsMovW0Tblpag = 0x880190,     // MOV W0, TBLPAG
  InsMovW0Visi = 0x883C20,       // MOV Wi, VISI: + i
  InsClrW6 = 0xEB0300,
  InsClrW7 = 0xEB0380,
  InsReadLowAtW6 = 0xBA1B96,        // TBLRDL [W6],[W7++]
  InsReadHighNext = 0xBADBB6,       // TBLRDH.B [W6++],[W7++]
  InsReadHighPreIncrement = 0xBADBD6, // TBLRDH.B [++W6],[W7++]
  InsReadLowNext = 0xBA1BB6,        // TBLRDL [W6++],[W7++]
  InsReadLowLast = 0xBA0BB6,        // TBLRDL [W6++],[W7]
  InsWriteLow = 0xBB0BB6,           // TBLWTL [W6++],[W7]
  InsWriteHighNext = 0xBBDBB6,      // TBLWTH.B [W6++],[W7++]
  InsWriteHighPreIncrement = 0xBBEBB6, // TBLWTH.B [W6++],[++W7]
  InsWriteLowNext = 0xBB1BB6,       // TBLWTL [W6++],[W7++]
  InsWriteW6Low = 0xBB1B86,         // TBLWTL W6,[W7++]
  InsMovW8Nvmkey = 0x883B38,
  InsMovW9Nvmkey = 0x883B39,
  InsMovW10Nvmcon = 0x883B0A,
  InsSetWr = 0xA8E761,   // BSET NVMCON, #15
  InsClearWr = 0xA9E761, // BCLR NVMCON, #15
};

// MOV #value, Wn.
constexpr uint32_t MovLiteral(uint32_t value, uint32_t w) { return 0x200000 | (value & 0xFFFF) << 4 | w; }

// The NVMCON operations.
constexpr uint32_t kNvmCodeRow = 0x4001;
constexpr uint32_t kNvmDataRow = 0x4005;
constexpr uint32_t kNvmConfigWord = 0x4008;
constexpr uint32_t kNvmBulkErase = 0x407F;

constexpr uint32_t kDataPage = 0x7F;    // TBLPAG of the data EEPROM
constexpr uint32_t kConfigPage = 0xF8;  // TBLPAG of the configuration registers
constexpr int32_t kBlockBytes = 64;     // buffer bytes of 16 instructions, one reply

// ---------------------------------------------------------------- state

struct ModuleState : ModuleCallState {
  const Package* package = nullptr;
  int32_t codeLast = -1;  // "fla=" - 1, program-counter units
  int32_t eeBytes = 0;    // "ee="
  int32_t eeStart = 0;    // the data EEPROM window
  bool isp = false;
  uint8_t work[64] = {};
};

ModuleState state;

// ---------------------------------------------------------------- transfers

void SendTransfer(uint8_t command, uint32_t data) {
  PutPortCommand(1, command);
  PutPortCommand(3, static_cast<uint8_t>(data));
  PutPortCommand(4, static_cast<uint8_t>(data >> 8));
  PutPortCommand(5, static_cast<uint8_t>(data >> 16));
  SetControlLineLow(1);
  PutPortCommand(0, 1);
  SetControlLineHigh(1);
  if (modelCode == ModelQel7730) PutCommandByte(CmdWait50us);
}

void Six(uint32_t instruction) { SendTransfer(0, instruction); }

void Sixes(std::initializer_list<uint32_t> instructions) {
  for (uint32_t instruction : instructions) Six(instruction);
}

void Nops(int32_t count) {
  for (int32_t k = 0; k < count; ++k) Six(InsNop);
}

// VISI out: two reply bytes, low first.
void RegOut() {
  SetControlLineLow(3);
  SendTransfer(1, 0xFFFFFF);
  PutCommandByte(CmdWait50us);
  PutCommandByte(CmdSamplePins);
  PutCommandByte(CmdDsSampleHigh);
  SetControlLineHigh(3);
}

// MOV Wi, VISI, NOP, REGOUT, NOP.
void ShowRegister(uint32_t w) {
  Sixes({InsMovW0Visi + w, InsNop});
  RegOut();
  Six(InsNop);
}

void ExitResetVector() { Sixes({InsNop, InsNop, InsGotoProgram, InsNop}); }

void EnterProgramMode(const ModuleState& st) {
  errorFlag = 0;
  RouteVccToPin(0);
  PutCommandByte(CmdWait10ms);
  SetControlLineLow(2);
  SetControlLineHigh(3);
  SetControlLineLow(4);
  RouteVccToPin(st.package->vccPin);
  RouteVppToPin(st.package->vppPin);
  PutCommandByte(CmdWait1ms);
  FlushCommands();
}

// TBLPAG and W6 point at `address`.
void SetReadAddress(uint32_t address) {
  Sixes({MovLiteral(address >> 16 & 0xFF, 0), InsMovW0Tblpag, MovLiteral(address & 0xFFFF, 6)});
}

void TablePage(uint32_t page) { Sixes({MovLiteral(page, 0), InsMovW0Tblpag}); }

void SetNvmcon(uint32_t value) { Sixes({MovLiteral(value, 10), InsMovW10Nvmcon}); }

void NvmStart() { Sixes({MovLiteral(0x55, 8), InsMovW8Nvmkey, MovLiteral(0xAA, 9), InsMovW9Nvmkey, InsSetWr}); }

// The write started by NvmStart: two NOPs, the wait, BCLR WR, two NOPs.
void NvmFinish(uint8_t wait, int32_t waits) {
  Nops(2);
  for (int32_t k = 0; k < waits; ++k) PutCommandByte(wait);
  Six(InsClearWr);
  Nops(2);
}

// Four instructions at W6 into W0..W5, then out as twelve reply bytes.
void ReadFourInstructions() {
  Six(InsClrW7);
  for (uint32_t read : {InsReadLowAtW6, InsReadHighNext, InsReadHighPreIncrement, InsReadLowNext, InsReadLowAtW6,
                        InsReadHighNext, InsReadHighPreIncrement, InsReadLowLast}) {
    Six(read);
    Nops(2);
  }
  for (uint32_t w = 0; w < 6; ++w) ShowRegister(w);
  Sixes({InsGotoProgram, InsNop});
}

// Sixteen words at W6 (low words), out as 32 reply bytes.
void ReadSixteenWords() {
  for (int32_t group = 0; group < 4; ++group) {
    Six(InsClrW7);
    for (int32_t k = 0; k < 4; ++k) {
      Six(InsReadLowNext);
      Nops(2);
    }
    for (uint32_t w = 0; w < 4; ++w) ShowRegister(w);
  }
}

// Each twelve reply bytes p0..p11 (W0..W5) become four instructions of four
// buffer bytes: (p0, p1, p2, 0), (p4, p5, p3, 0), (p6, p7, p8, 0), (p10, p11, p9, 0).
void UnpackInstructions(const uint8_t* reply, uint8_t* target) {
  for (int32_t group = 0; group < 4; ++group) {
    const uint8_t* p = reply + 12 * group;
    uint8_t* t = target + 16 * group;
    const uint8_t bytes[16] = {p[0], p[1], p[2], 0, p[4], p[5], p[3], 0, p[6], p[7], p[8], 0, p[10], p[11], p[9], 0};
    std::copy(bytes, bytes + 16, t);
  }
}

// Four instructions b0..b15 as the six words TBLWT takes them from.
void PackInstructions(const uint8_t* b, uint32_t* w) {
  w[0] = static_cast<uint32_t>(b[1] << 8 | b[0]);
  w[1] = static_cast<uint32_t>(b[6] << 8 | b[2]);
  w[2] = static_cast<uint32_t>(b[5] << 8 | b[4]);
  w[3] = static_cast<uint32_t>(b[9] << 8 | b[8]);
  w[4] = static_cast<uint32_t>(b[14] << 8 | b[10]);
  w[5] = static_cast<uint32_t>(b[13] << 8 | b[12]);
}

void LoadWriteLatches(const uint32_t* w) {
  for (uint32_t i = 0; i < 6; ++i) Six(MovLiteral(w[i], i));
  Sixes({InsClrW6, InsNop});
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (uint32_t write : {InsWriteLow, InsWriteHighNext, InsWriteHighPreIncrement, InsWriteLowNext}) {
      Six(write);
      Nops(2);
    }
  }
}

// ---------------------------------------------------------------- the ID

// DEVID and DEVREV into chipId (low byte first each). No power check.
void ReadDeviceId(const ModuleState& st) {
  EnterProgramMode(st);
  SetControlLineHigh(3);
  ExitResetVector();
  Sixes({MovLiteral(0xFF, 0), InsMovW0Tblpag, InsClrW6, InsClrW7});
  for (int32_t k = 0; k < 2; ++k) {
    Six(InsReadLowLast);
    Nops(2);
    ShowRegister(0);
    Sixes({InsGotoProgram, InsNop});
  }
  FlushCommands();
  ReadReply64(replyBuffer);
  SuppliesOff();
  std::copy(replyBuffer, replyBuffer + 4, chipId);
}

bool CheckId(const ModuleState& st) {
  ReadDeviceId(st);
  if (st.isp) {
    if (chipId[0] == 0xFF && chipId[1] == 0xFF) return Refuse("Pin connection error! *器件连接错误!");
    return true;
  }
  if (expectedId[0] == 0 && expectedId[1] == 0) return true;
  if (chipId[0] == expectedId[1] && chipId[1] == expectedId[0]) return true;
  return Refuse("Type error!*错误的器件型号！");
}

// ---------------------------------------------------------------- operations

void Pic30FReadId(ModuleState& st) {
  ReadDeviceId(st);
  LogLine(FormatText("Device ID: %02x%02x,  Version:%02x%02x", chipId[1], chipId[0], chipId[3], chipId[2]));
}

void Pic30FRead(ModuleState& st) {
  if (!CheckId(st)) return;
  EnterProgramMode(st);
  ExitResetVector();
  SetReadAddress(0);
  for (int32_t a = 0; a < st.codeLast; a += 32) {
    ShowRunProgress(a);
    for (int32_t k = 0; k < 4; ++k) ReadFourInstructions();
    ReadReply64(replyBuffer);
    UnpackInstructions(replyBuffer, st.buffer + 2 * a);
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// The blocks from 0 on, with the read address loaded again (twice) before every
// block at a multiple of 256; each block unpacked and compared, the fourth byte of
// every instruction left out: with 0xFF (expected null) or with the buffer. A
// difference leaves the block address plus the instruction's index and the byte.
bool CheckBlocks(ModuleState& st, const uint8_t* expected) {
  EnterProgramMode(st);
  ExitResetVector();
  SetReadAddress(0);
  uint8_t block[kBlockBytes];
  for (int32_t a = 0; a < st.codeLast; a += 32) {
    ShowRunProgress(a);
    if (a % 256 == 0) {
      SetReadAddress(static_cast<uint32_t>(a));
      SetReadAddress(static_cast<uint32_t>(a));
    }
    for (int32_t k = 0; k < 4; ++k) ReadFourInstructions();
    ReadReply64(replyBuffer);
    UnpackInstructions(replyBuffer, block);
    for (int32_t k = 0; k < kBlockBytes; ++k) {
      if (k % 4 == 3) continue;
      const uint8_t want = expected == nullptr ? 0xFF : expected[2 * a + k];
      if (block[k] == want) continue;
      FailAt(a + k / 4, block[k]);
      SuppliesOff();
      return false;
    }
  }
  return true;
}

void Pic30FBlank(ModuleState& st) {
  if (!CheckId(st) || !CheckBlocks(st, nullptr)) return;
  ShowRunProgress(-1);
  SuppliesOff();
}

void Pic30FVerify(ModuleState& st) {
  if (!CheckId(st) || !CheckBlocks(st, st.buffer)) return;
  ShowRunProgress(-1);
  SuppliesOff();
}

// A row of 32 instructions at a time: NVMCON for one code row, TBLPAG and W7 at the
// row, eight times four instructions into the write latches, the write, 2 ms.
void Pic30FWrite(ModuleState& st) {
  if (!CheckId(st)) return;
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  SetControlLineHigh(3);
  ExitResetVector();
  for (int32_t row = 0; row < st.codeLast; row += 64) {
    ShowRunProgress(row);
    SetNvmcon(kNvmCodeRow);
    const auto address = static_cast<uint32_t>(row);
    Sixes({MovLiteral(address >> 16 & 0xFF, 0), InsMovW0Tblpag, MovLiteral(address & 0xFFFF, 7)});
    for (int32_t k = 0; k < 8; ++k) {
      uint32_t w[6];
      PackInstructions(st.buffer + 2 * row + 16 * k, w);
      LoadWriteLatches(w);
    }
    NvmStart();
    Nops(2);
    NvmFinish(CmdWait1ms, 2);
    Nops(2);
    Sixes({InsGotoProgram, InsNop});
    FlushCommands();
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// Seven configuration registers from 0xF80000 on, each from two bytes (high
// first), one programming cycle for all of them.
void ProgramConfigWords(const ModuleState& st, const uint8_t* bytes) {
  EnterProgramMode(st);
  SetControlLineHigh(3);
  ExitResetVector();
  ExitResetVector();
  Six(MovLiteral(0, 7));
  for (int32_t i = 0; i <= 12; i += 2) {
    SetNvmcon(kNvmConfigWord);
    TablePage(kConfigPage);
    Six(MovLiteral(static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]), 6));
    Six(InsWriteW6Low);
    Nops(2);
    NvmStart();
    NvmFinish(CmdWait1ms, 2);
    Sixes({InsGotoProgram, InsNop});
    FlushCommands();
  }
  ExitResetVector();
  SuppliesOff();
}

// Every configuration register to 0xFFFF first, then the bulk erase.
void Pic30FErase(ModuleState& st) {
  if (!CheckId(st)) return;
  uint8_t erased[64];
  std::fill(erased, erased + 64, 0xFF);
  ProgramConfigWords(st, erased);
  EnterProgramMode(st);
  SetControlLineHigh(3);
  ExitResetVector();
  SetNvmcon(kNvmBulkErase);
  NvmStart();
  NvmFinish(CmdWait10ms, 1);
  SuppliesOff();
}

void Pic30FWriteConfig(ModuleState& st) {
  if (!CheckId(st)) return;
  std::fill(st.work, st.work + 64, 0xFF);
  for (int32_t k = 0; k < 8; ++k) {
    st.work[2 * k] = static_cast<uint8_t>(st.record[k] >> 8);
    st.work[2 * k + 1] = static_cast<uint8_t>(st.record[k]);
  }
  ProgramConfigWords(st, st.work);
}

void Pic30FReadConfig(ModuleState& st) {
  if (!CheckId(st)) return;
  EnterProgramMode(st);
  SetControlLineHigh(3);
  ExitResetVector();
  TablePage(kConfigPage);
  Six(MovLiteral(0, 6));
  ReadSixteenWords();
  ExitResetVector();
  ReadReply64(st.work);
  std::string text;
  for (int32_t k = 0; k < 8; ++k) st.record[k] = static_cast<uint32_t>(st.work[2 * k + 1] << 8 | st.work[2 * k]);
  SuppliesOff();
  for (int32_t k = 0; k < 14; ++k) text += FormatText("%02x,", st.work[k]);
  LogLine(text);
}

// The data EEPROM ends at 0x7FFFFF: it starts at 0x7F0000 + 0x10000 - ee.
uint32_t DataEepromAddress(const ModuleState& st) { return static_cast<uint32_t>(0x10000 - st.eeBytes); }

void Pic30FReadData(ModuleState& st) {
  if (!CheckId(st)) return;
  EnterProgramMode(st);
  SetControlLineHigh(3);
  ExitResetVector();
  TablePage(kDataPage);
  Six(MovLiteral(DataEepromAddress(st) & 0xFFF0, 6));
  for (int32_t off = 0; off < st.eeBytes; off += kBlockBytes) {
    ReadSixteenWords();
    ReadSixteenWords();
    ReadReply64(st.buffer + st.eeStart + off);
  }
  for (int32_t off = 0; off < st.eeBytes; off += 2) std::swap(st.buffer[st.eeStart + off], st.buffer[st.eeStart + off + 1]);
  ExitResetVector();
  FlushCommands();
  SuppliesOff();
  LogLine(FormatText("OK,EE Data buffer at:%06x", st.eeStart));
}

// One row of sixteen words (high byte first in the buffer), four words at a time
// through W0..W3, then the write and 2 ms.
void WriteDataRow(const uint8_t* bytes) {
  for (int32_t group = 0; group < 4; ++group) {
    const uint8_t* b = bytes + 8 * group;
    for (uint32_t j = 0; j < 4; ++j) Six(MovLiteral(static_cast<uint32_t>(b[2 * j] << 8 | b[2 * j + 1]), j));
    Sixes({InsClrW6, InsNop});
    for (int32_t k = 0; k < 4; ++k) {
      Six(InsWriteLowNext);
      Nops(2);
    }
  }
  NvmStart();
  NvmFinish(CmdWait1ms, 2);
  Sixes({InsGotoProgram, InsNop});
}

void Pic30FWriteData(ModuleState& st) {
  if (!CheckId(st)) return;
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  SetControlLineHigh(3);
  ExitResetVector();
  TablePage(kDataPage);
  Six(MovLiteral(DataEepromAddress(st), 7));
  for (int32_t off = 0; off < st.eeBytes; off += 32) {
    SetNvmcon(kNvmDataRow);
    WriteDataRow(st.buffer + st.eeStart + off);
    FlushCommands();
  }
  ExitResetVector();
  FlushCommands();
  SuppliesOff();
}

// ---------------------------------------------------------------- init and emitter

const Package* PackageOf(bool isp, int32_t key) {
  for (const Package& package : kPackages) {
    if (package.key == (isp ? 0 : key)) return &package;
  }
  return nullptr;
}

// Refused, with nothing sent: another sub-type, a package without a design, a
// code area or data window that leaves the buffer.
InitResult Pic30FInit(ModuleState& st) {
  if (SubTypeRowAt(kTypeRows, selectedSubType) == nullptr) return InitResult::Refused;
  const int64_t codeLast = int64_t{GetDeviceParam("fla=")} - 1;
  const int32_t ee = GetDeviceParam("ee=");
  st.isp = GetDeviceParam("isp=") != 0;
  const Package* package = PackageOf(st.isp, GetDeviceParam("pkg="));
  const int64_t eeStart = (codeLast + 1) * 2;
  // Read and verify fill whole blocks of 16 instructions; the data window whole
  // 64-byte blocks.
  const int64_t codeBytes = codeLast < 0 ? 0 : 2 * codeLast + 2 * kBlockBytes;
  const int64_t dataBytes = ee <= 0 ? 0 : (int64_t{ee} + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
  if (package == nullptr || ee < 0 || ee > 0x10000 || !BufferWindowFits(0, codeBytes) ||
      !BufferWindowFits(eeStart, dataBytes)) {
    return InitResult::Refused;
  }
  st.package = package;
  st.codeLast = static_cast<int32_t>(codeLast);
  st.eeBytes = ee;
  st.eeStart = static_cast<int32_t>(eeStart);
  if (st.isp) {
    ShowIspConnection(kIspConnection);
  } else if (package->placementCode != 0) {
    ShowPlacementByCode(package->placementCode);
  }
  LoadFpgaBitstream(package->bitFile);
  RouteVppToPin(0);
  RouteGndToPin(package->gndPin);
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc != 0 ? vcc : 5000);
  SetVppVoltage(12000);
  return InitResult::Bound;
}

void Pic30FOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = 2 * st.codeLast + 1,
                        .dataStart = 2 * st.codeLast + 2,
                        .dataLength = st.eeBytes,
                        .gndPin = st.package->gndPin,
                        .contactMask = st.package->contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Pic30FErase},   {OpBlank, Pic30FBlank},         {OpWrite, Pic30FWrite},
    {OpVerify, Pic30FVerify}, {OpWriteConfig, Pic30FWriteConfig}, {OpRead, Pic30FRead},
    {OpReadId, Pic30FReadId}, {OpReadConfig, Pic30FReadConfig}, {OpReadData, Pic30FReadData},
    {OpWriteData, Pic30FWriteData},
};

constexpr ModuleDefinition<ModuleState> kPic30F = {
    "Pic30F", &state, Pic30FInit, Pic30FOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kPic30F, Pic30FCommand, RowNames(kTypeRows));

}  // namespace

int32_t Pic30FCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic30F, code, buffer, record, lines);
}
