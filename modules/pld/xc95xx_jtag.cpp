// Xc95xxJtag and C8051Jtag: in-system-programmable CPLDs over JTAG with the 8-bit
// instruction set and row-wise data register of the 9500-type chips, one engine
// with a trait row per module. Device-line keywords "XC95X" and "C8051JTAG".
//
// The scans are carried out by the design "jtag2.bit" (or an adapter variant)
// through the extended command; the design's control lines 1 to 3 clock and reset
// the test logic. The chip's data are not the code buffer but the lines of the
// JEDEC text pane: Write and Verify take one pane line per row from the line of
// fuse 0 on, Read appends one line per row.
//
// Rows are walked in blocks of 128 addresses, from 0 while below the row's last
// address, fifteen rows a block at the offsets of kRowOffsets. A row scan holds
// two control bits, the row's data bits ("jbs=", 32 when absent) and the row
// address as three bytes from byte dataBits / 8 on, whose two low bits fall on
// the last two data bits.
//
// Pane line of a row: "L%07d " and the fuse number, then dataBits / 8 groups of 8
// digits (rows 0..8 of a block) or 6 digits (rows 9..14), separated by blanks, the
// last followed by "*". Group g holds the row scan's bits 2 + 8g on, the first
// digit the lowest bit.
//
// Every operation ends with the close (lines 3 and 2 high); one that fails also
// routes VCC off, so that no supply stays on the chip.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pld/pld_entries.h"
#include "modules/pld/pld_family.h"
#include "modules/pld/xc95xx_rows.h"
#include "ui/controls.h"

namespace pld {

uint8_t jtagCaptureBuffer[kJtagCaptureSize];

const char* const jtagConnectionTexts[7] = {
    "1----TCK", "3----TDO", "5----TMS", "9----TDI", "2----GND", "4----VCC", "end",
};

}  // namespace pld

namespace {

using namespace pld;

struct SubTypeRow {
  const char* name;
  const char* bitstream;  // empty: nothing is loaded
  int32_t vccPin;
  int32_t gndPin;
  int32_t lastAddress;  // the row-address bound and DeviceOut word 0
  uint64_t contactMask;
};

constexpr SubTypeRow kXc95xxRows[] = {
    {"for testing", "", 0, 0, 2048, 0},
    {"1: ISP all", "jtag2.bit", 0, 0, 13780, 0},
    // Its contact mask holds socket pins 13, 14, 15, 19, 21 and 28, the row's VCC
    // (19) and ground (21) among them; pins 17 and 25 are not tested.
    {"2: 95xxx(PLCC44)", "jtag95p44to44.bit", 19, 21, 13780, 0x8147000},
    {"3: 95xxx(PLCC44_40)", "jtag95p44to40.bit", 19, 9, 13780, 0x1004007100},
    {"95xxx(PLCC84)", "jtag2.bit", 0, 0, 13780, 0},
};

constexpr SubTypeRow kC8051Rows[] = {
    {"for testing", "", 0, 0, 2048, 0},
    {"1: ISP all", "jtag2.bit", 0, 0, 13780, 0},
    {"2: C8051F012(LQFP32)", "jtagC8051f32pin.bit", 26, 25, 13780, 0x3F00000},
};

struct ModuleState;

// What tells the two members apart.
struct Traits {
  std::span<const SubTypeRow> rows;
  void (*readId)(ModuleState& st);
};

struct ModuleState : ModuleCallState {
  const Traits* traits = nullptr;  // set by the module's init
  const SubTypeRow* row = nullptr;
  uint8_t scanBuffer[kJtagScanBytes] = {};
  int32_t fuseCounter = 0;  // fuse number of the next line Read appends
  int32_t dataBits = 32;
  int32_t rowScanBits = 50;
  int32_t eraseTimeout = 100;  // the erase polls while their counter (0, 10, ...) is at most this
  int32_t vccLevel = 0;        // millivolts
};

constexpr JtagScanRule kScanRule = {12, JtagCapture::Running};

constexpr uint8_t kInstructionBypass = 0xFF;
constexpr uint8_t kInstructionIdCode = 0xFE;
constexpr uint8_t kInstructionEnable = 0xE8;
constexpr uint8_t kInstructionRead = 0xEE;
constexpr uint8_t kInstructionProgram = 0xEA;
constexpr uint8_t kInstructionErase = 0xEC;
constexpr uint8_t kInstructionBulkErase = 0xED;
constexpr uint8_t kInstructionDisable = 0xF0;

// ---------------------------------------------------------------- scans

int32_t AddressByte(const ModuleState& st) { return st.dataBits / 8; }

void Scan(int32_t kind, int32_t bits, const uint8_t* bytes) { JtagScan(kScanRule, kind, bits, bytes); }

void ScanByte(int32_t kind, uint8_t value) { Scan(kind, 8, &value); }

// 2 x (bits / 8) hexadecimal digits, 2 more when bits is not a multiple of 8, read
// in pairs from the end of the text: the last pair is byte 0. Digits the text does
// not have read as '0'.
void Xc95xxJtagHexToBytes(const char* text, int32_t bits, uint8_t* bytes) {
  const int32_t digits = 2 * (bits / 8) + (bits % 8 != 0 ? 2 : 0);
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  auto digit = [&](int32_t fromEnd) { return fromEnd < length ? text[length - 1 - fromEnd] : '0'; };
  for (int32_t i = 0; i < digits / 2; ++i) bytes[i] = ParseHexPair(digit(2 * i + 1), digit(2 * i));
}

void ScanHex(int32_t kind, int32_t bits, const char* text) {
  uint8_t bytes[kJtagScanBytes] = {};
  Xc95xxJtagHexToBytes(text, bits, bytes);
  Scan(kind, bits, bytes);
}

// Programming mode: instruction 0xE8 and a 6-bit data scan of 1.
void EnterProgramming() {
  ScanByte(JtagInstruction, kInstructionEnable);
  ScanHex(JtagData, 6, "01");
}

// Lines 3 and 2 high, sent at once so that the chip is left with them.
void Xc95xxJtagClose() {
  SetControlLineHigh(3);
  SetControlLineHigh(2);
  FlushCommands();
}

// The end of an operation that failed: the close, and VCC routed off, so that no
// supply stays on the chip.
void Xc95xxJtagCloseAfterFailure() {
  Xc95xxJtagClose();
  RouteVccToPin(0);
}

// Supply, test-logic reset and a bypass capture, which must show the 01 pattern
// of IEEE 1149.1 in its two low bits; then programming mode. A failed open
// closes and routes VCC off.
bool Xc95xxJtagOpen(const ModuleState& st) {
  RouteVccToPin(st.row->vccPin);
  if (selectedSubType >= 2 && !CheckPowerGood()) {
    Xc95xxJtagCloseAfterFailure();
    return false;
  }
  JtagTakeLines();
  JtagResetLogic();
  PutCommandByte(CmdWait50us);
  ScanByte(JtagInstructionCapture, kInstructionBypass);
  if ((jtagCaptureBuffer[0] & 0xE3) != 1) {
    LogLine("Not find chip!*没有连接好芯片!");
    errorFlag = 1;
    Xc95xxJtagCloseAfterFailure();
    return false;
  }
  EnterProgramming();
  FlushCommands();
  errorFlag = 0;
  return true;
}

// The row address into the scan buffer from byte dataBits / 8 on: stored for a
// read, ORed onto the last data bits for a write.
void PutRowAddress(ModuleState& st, int32_t address, bool keepDataBits) {
  uint8_t* at = st.scanBuffer + AddressByte(st);
  at[0] = static_cast<uint8_t>(keepDataBits ? at[0] | (address & 0xFF) : address & 0xFF);
  at[1] = static_cast<uint8_t>(address >> 8);
  at[2] = static_cast<uint8_t>(address >> 16);
}

void RowScan(const ModuleState& st, int32_t kind) { Scan(kind, st.rowScanBits, st.scanBuffer); }

// Instruction 0xEE, then a captured scan of address 0 with control bits 3.
void StartReading(ModuleState& st) {
  EnterProgramming();
  ScanByte(JtagInstruction, kInstructionRead);
  std::fill_n(st.scanBuffer, AddressByte(st) + 3, 0);
  st.scanBuffer[0] = 3;
  RowScan(st, JtagDataCapture);
  PutCommandByte(CmdScanDrop);
}

// The capture of a row as compared: byte 0 without its control bits, byte
// dataBits / 8 with only its two data bits.
void MaskRowBytes(const ModuleState& st, uint8_t* bytes) {
  bytes[0] &= 0xFC;
  bytes[AddressByte(st)] &= 3;
}

// The rows in address order; `visit` returns false to stop.
template <typename Visit>
void ForEachRow(const ModuleState& st, Visit visit) {
  for (int32_t block = 0; block < st.row->lastAddress; block += kRowsBlock) {
    ShowRunProgress(block);
    for (int32_t row = 0; row < kRowsPerBlock; ++row) {
      if (!visit(block, row)) return;
    }
  }
}

// The pane line of fuse 0, or -1 after the message that there is none.
int32_t FindFirstFuseLine() {
  const ui::RichEdit& pane = JedecPane();
  for (int32_t i = 0; i < pane.LineCount(); ++i) {
    if (pane.LineText(i).rfind("L0000", 0) == 0) return i;
  }
  ShowTextMessage("JEDEC格式不对!");
  errorFlag = 1;
  return -1;
}

// A pane line that does not hold a row: the message, errorFlag 1.
void RowLineError() {
  ShowTextMessage("文件格式错误!");
  errorFlag = 1;
}

// ---------------------------------------------------------------- operations

void Xc95xxJtagReadIdCode() {
  EnterProgramming();
  ScanByte(JtagInstruction, 0x00);
  ScanByte(JtagInstruction, kInstructionBypass);
  ScanByte(JtagInstruction, kInstructionIdCode);
  PutCommandByte(CmdWait50us);
  ScanHex(JtagDataCapture, 32, "00000000");
}

void LogIdCode() {
  LogLine(FormatText("%02x,%02x,%02x,%02x,", jtagCaptureBuffer[0], jtagCaptureBuffer[1], jtagCaptureBuffer[2],
                     jtagCaptureBuffer[3]));
}

// The identification is logged, not compared.
void Xc95xxJtagReadId(ModuleState& st) {
  if (!Xc95xxJtagOpen(st)) return;
  Xc95xxJtagReadIdCode();
  Xc95xxJtagClose();
  LogIdCode();
}

// The C8051F's identification: its 16-bit instruction 0x0004 after the lines are
// taken, without the test-logic reset.
void C8051JtagReadId(ModuleState& st) {
  RouteVccToPin(st.row->vccPin);
  if (selectedSubType >= 2 && !CheckPowerGood()) {
    Xc95xxJtagCloseAfterFailure();
    return;
  }
  JtagTakeLines();
  const uint8_t instruction[2] = {0x04, 0x00};
  Scan(JtagInstruction, 16, instruction);
  PutCommandByte(CmdWait50us);
  ScanHex(JtagDataCapture, 32, "00000000");
  Xc95xxJtagClose();
  LogIdCode();
}

void Xc95xxJtagReadIdOperation(ModuleState& st) { st.traits->readId(st); }

void Xc95xxJtagRead(ModuleState& st) {
  if (!Xc95xxJtagOpen(st)) return;
  StartReading(st);
  st.fuseCounter = 0;
  ForEachRow(st, [&](int32_t block, int32_t row) {
    PutRowAddress(st, block + kRowOffsets[row], false);
    RowScan(st, JtagDataCapture);
    const Xc95xxRowFormat format = Xc95xxRowFormatOf(row, st.dataBits);
    JedecPane().AddLine(Xc95xxJtagFormatRow(jtagCaptureBuffer, format, st.fuseCounter));
    st.fuseCounter += format.groupSize * format.groups;
    return true;
  });
  ShowRunProgress(-1);
  Xc95xxJtagClose();
}

// Every row's data bits read 0.
void Xc95xxJtagBlank(ModuleState& st) {
  if (!Xc95xxJtagOpen(st)) return;
  StartReading(st);
  bool blank = true;
  ForEachRow(st, [&](int32_t block, int32_t row) {
    PutRowAddress(st, block + kRowOffsets[row], false);
    RowScan(st, JtagDataCapture);
    MaskRowBytes(st, jtagCaptureBuffer);
    blank = std::all_of(jtagCaptureBuffer, jtagCaptureBuffer + AddressByte(st), [](uint8_t b) { return b == 0; });
    return blank;
  });
  if (!blank) {
    errorFlag = 1;
    Xc95xxJtagCloseAfterFailure();
    return;
  }
  ShowRunProgress(-1);
  Xc95xxJtagClose();
}

// One pane line a row, from the line of fuse 0 on; the write stops quietly where
// the pane ends, at a line that does not begin with "L" or gives no groups.
void Xc95xxJtagWrite(ModuleState& st) {
  int32_t line = FindFirstFuseLine();
  if (line < 0) return;
  if (!Xc95xxJtagOpen(st)) return;
  ScanByte(JtagInstruction, kInstructionProgram);
  const ui::RichEdit& pane = JedecPane();
  bool malformed = false;
  bool more = true;
  for (int32_t block = 0; block < st.row->lastAddress && more; block += kRowsBlock) {
    ShowRunProgress(block);
    for (int32_t row = 0; row < kRowsPerBlock && more; ++row) {
      if (line >= pane.LineCount() || pane.LineText(line).rfind('L', 0) != 0) {
        more = false;
        break;
      }
      const int32_t groups = Xc95xxJtagParseRow(pane.LineText(line++), st.dataBits, st.scanBuffer);
      if (groups <= 0) {
        malformed = groups < 0;
        more = false;
        break;
      }
      PutRowAddress(st, block + kRowOffsets[row], true);
      st.scanBuffer[0] = static_cast<uint8_t>((st.scanBuffer[0] & 0xFC) | (row == kRowsPerBlock - 1 ? 3 : 1));
      RowScan(st, JtagData);
      FlushCommands();
    }
    if (!more) break;
    PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
  if (malformed) {
    RowLineError();
    ShowRunProgress(-1);
    Xc95xxJtagCloseAfterFailure();
    return;
  }
  ShowRunProgress(-1);
  Xc95xxJtagClose();
}

void LogBytes(const char* label, const uint8_t* bytes) {
  LogLine(FormatText("%s%02x,%02x,%02x,%02x,", label, bytes[0], bytes[1], bytes[2], bytes[3]));
}

// Each row read back against its pane line; it stops quietly where the pane ends.
void Xc95xxJtagVerify(ModuleState& st) {
  int32_t line = FindFirstFuseLine();
  if (line < 0) return;
  if (!Xc95xxJtagOpen(st)) return;
  StartReading(st);
  const ui::RichEdit& pane = JedecPane();
  enum class End { Done, Differs, NoRowLine, Malformed } end = End::Done;
  uint8_t parsed[kJtagScanBytes];
  ForEachRow(st, [&](int32_t block, int32_t row) {
    if (line >= pane.LineCount()) return false;
    PutRowAddress(st, block + kRowOffsets[row], false);
    RowScan(st, JtagDataCapture);
    FlushCommands();
    const std::string& text = pane.LineText(line++);
    if (text.rfind('L', 0) != 0) {
      end = End::NoRowLine;
      return false;
    }
    if (Xc95xxJtagParseRow(text, st.dataBits, parsed) < 0) {
      end = End::Malformed;
      return false;
    }
    MaskRowBytes(st, parsed);
    MaskRowBytes(st, jtagCaptureBuffer);
    if (std::equal(parsed, parsed + AddressByte(st) + 1, jtagCaptureBuffer)) return true;
    end = End::Differs;
    return false;
  });
  switch (end) {
    case End::NoRowLine:
    case End::Malformed:
      RowLineError();
      Xc95xxJtagCloseAfterFailure();
      return;
    case End::Differs:
      errorFlag = 1;
      LogBytes("tdobuf: ", jtagCaptureBuffer);
      LogBytes("jd   : ", parsed);
      Xc95xxJtagCloseAfterFailure();
      return;
    case End::Done:
      ShowRunProgress(-1);
      break;
  }
  Xc95xxJtagClose();
}

// One erase pass: the instruction, a scan of the pattern, then polls of it until
// the captured byte 0 ends in 01; false on a time-out.
bool ErasePass(const ModuleState& st, uint8_t instruction, const char* pattern) {
  ScanByte(JtagInstruction, instruction);
  ScanHex(JtagData, 18, pattern);
  for (int32_t counter = 0; counter <= st.eraseTimeout; counter += 10) {
    ShowRunProgress(counter);
    PutCommandByte(CmdWait10ms);
    ScanHex(JtagDataCapture, 18, pattern);
    if ((jtagCaptureBuffer[0] & 3) == 1) return true;
  }
  return false;
}

void Xc95xxJtagErase(ModuleState& st) {
  if (!Xc95xxJtagOpen(st)) return;
  ScanByte(JtagInstruction, kInstructionIdCode);
  ScanHex(JtagDataCapture, 32, "00000000");
  ReadReply64(replyBuffer);
  ScanByte(JtagInstructionCapture, kInstructionBypass);
  ReadReply64(replyBuffer);
  EnterProgramming();
  if (!ErasePass(st, kInstructionErase, "02A957")) {
    errorFlag = 1;
    LogLine("擦除失败!");
    Xc95xxJtagCloseAfterFailure();
    return;
  }
  if (!ErasePass(st, kInstructionBulkErase, "03FFFF")) {
    errorFlag = 1;
    LogLine("B擦除失败!");
    Xc95xxJtagCloseAfterFailure();
    return;
  }
  ShowRunProgress(-1);
  ScanByte(JtagInstruction, kInstructionDisable);
  PutCommandByte(CmdWait100us);
  ScanByte(JtagInstruction, kInstructionBypass);
  ScanByte(JtagInstruction, kInstructionBypass);
  ScanHex(JtagData, 1, "00");
  FlushCommands();
  Xc95xxJtagClose();
  ShowRunProgress(-1);
}

// The image's bytes with the address from byte dataBits / 8 on (the image's two
// low bits kept there), scanned without capture.
void Xc95xxJtagProgramRow(ModuleState& st, int32_t address, const uint8_t* image) {
  const int32_t at = AddressByte(st);
  std::copy(image, image + at + 1, st.scanBuffer);
  st.scanBuffer[at] = static_cast<uint8_t>((image[at] & 3) | (address & 0xFC));
  st.scanBuffer[at + 1] = static_cast<uint8_t>(address >> 8);
  st.scanBuffer[at + 2] = static_cast<uint8_t>(address >> 16);
  RowScan(st, JtagData);
  FlushCommands();
}

struct LockRow {
  int32_t address;
  bool allOnes;  // image B; else image A
};
constexpr LockRow kLockRows[] = {
    {0x580, false}, {0x584, false}, {0x588, false}, {0x58D, true},  {0x590, false},
    {0x5A0, false}, {0x5A4, false}, {0x5A8, false}, {0x5AC, false}, {0x5B0, false},
    {0x5C0, false}, {0x5C4, false}, {0x5C8, false}, {0x5CC, false},
};
constexpr int32_t kLastLockRow = 0x5D0;  // image A with control bits 3

void Xc95xxJtagLock(ModuleState& st) {
  if (!Xc95xxJtagOpen(st)) return;
  ScanByte(JtagInstructionCapture, kInstructionBypass);
  EnterProgramming();
  ScanByte(JtagInstruction, kInstructionProgram);
  const int32_t size = AddressByte(st) + 1;
  uint8_t imageA[kJtagScanBytes] = {};
  uint8_t imageB[kJtagScanBytes] = {};
  imageA[0] = 1;
  std::fill_n(imageB, size, 1);
  for (const LockRow& row : kLockRows) Xc95xxJtagProgramRow(st, row.address, row.allOnes ? imageB : imageA);
  imageA[0] = 3;
  Xc95xxJtagProgramRow(st, kLastLockRow, imageA);
  PutCommandByte(CmdWaitLong);
  FlushCommands();
  Xc95xxJtagClose();
  // Power cycle.
  SetControlLineHigh(3);
  SetControlLineHigh(2);
  SetVccVoltage(0);
  for (int i = 0; i < 10; ++i) PutCommandByte(CmdWait10ms);
  SetVccVoltage(st.vccLevel);
}

// ---------------------------------------------------------------- init and emitter

const char* const kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Lock", "$DisTool:", "25,29,30,31,", "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "$end",
};

InitResult Xc95xxJtagInitWith(ModuleState& st, const Traits& traits) {
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  const int32_t edt = GetDeviceParam("edt=");
  const int32_t jbs = GetDeviceParam("jbs=");
  const int32_t dataBits = jbs > 0 ? jbs : 32;
  // The row scan (its address bytes included) must fit the scan buffer.
  if (!Xc95xxRowScanFits(dataBits)) return InitResult::Refused;
  st.dataBits = dataBits;
  st.rowScanBits = dataBits + 18;
  st.eraseTimeout = edt > 0 ? edt : 100;
  st.vccLevel = GetDeviceParam("vcc=");
  GetDeviceParam("dly=");  // read, but no step waits on it
  if (st.row->bitstream[0] != '\0') LoadFpgaBitstream(st.row->bitstream);
  SetControlLineHigh(3);
  SetControlLineHigh(2);
  SetVccVoltage(st.vccLevel);
  SetVppVoltage(0);
  SetPullUps(true);
  RouteGndToPin(st.row->gndPin);
  if (selectedSubType <= 1) ShowIspConnection(jtagConnectionTexts);
  return InitResult::Bound;
}

constexpr Traits kXc95xxJtag = {kXc95xxRows, Xc95xxJtagReadId};
constexpr Traits kC8051Jtag = {kC8051Rows, C8051JtagReadId};

InitResult Xc95xxJtagInit(ModuleState& st) { return Xc95xxJtagInitWith(st, kXc95xxJtag); }

InitResult C8051JtagInit(ModuleState& st) { return Xc95xxJtagInitWith(st, kC8051Jtag); }

void Xc95xxJtagOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress,
                        .bufferMode = BufferJedecText,
                        .gndPin = st.row->gndPin,
                        .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Xc95xxJtagErase}, {OpBlank, Xc95xxJtagBlank}, {OpWrite, Xc95xxJtagWrite},
    {OpVerify, Xc95xxJtagVerify}, {OpLock, Xc95xxJtagLock}, {OpRead, Xc95xxJtagRead},
    {OpReadId, Xc95xxJtagReadIdOperation},
};

ModuleState xc95xxState;
ModuleState c8051State;

constexpr ModuleDefinition<ModuleState> kXc95xxJtagModule = {
    "Xc95xxJtag", &xc95xxState, Xc95xxJtagInit, Xc95xxJtagOptions, kGeneralLines, kOperations,
};
constexpr ModuleDefinition<ModuleState> kC8051JtagModule = {
    "C8051Jtag", &c8051State, C8051JtagInit, Xc95xxJtagOptions, kGeneralLines, kOperations,
};

// Row 4 (PLCC84) routes no supply: a chip picked there would never be powered.
constexpr RowServingNoChip kXc95xxRowsServingNoChip[] = {{4, NoChipReason::RoutesNoSupply}};

const bool registeredXc95xx =
    RegisterModule(kXc95xxJtagModule, Xc95xxJtagCommand, RowNames(kXc95xxRows), {}, kXc95xxRowsServingNoChip);
const bool registeredC8051 = RegisterModule(kC8051JtagModule, C8051JtagCommand, RowNames(kC8051Rows));

}  // namespace

int32_t Xc95xxJtagCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kXc95xxJtagModule, code, buffer, record, lines);
}

int32_t C8051JtagCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kC8051JtagModule, code, buffer, record, lines);
}
