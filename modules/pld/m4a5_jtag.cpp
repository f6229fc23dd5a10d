// M4a5Jtag: ispMACH M4A5 CPLDs over JTAG, in system through the programmer's JTAG
// connector or in a PLCC44 adapter. Device-line keyword "LATTICEJTAG".
//
// The design ("jtag2.bit" or "jtagM4a5P44to44.bit") carries out the scans of the
// extended command; line 1 is the JTAG clock, line 3 the mode-select line, line 2
// rises at init and at the start of the test-logic reset. The chip is programmed
// through a 6-bit instruction register, an 80-bit row-address register (one bit
// a row) and a 378-bit data register (one row).
//
// The chip's data are the JEDEC text of the pane: Write and Verify turn it into 80
// rows of 48 bytes in the code buffer with the shell's reader (row r at byte 48r,
// bit i of the row in bit i mod 8 of byte i / 8); Read turns the rows read back
// into text with the shell's writer.
#include <algorithm>
#include <cstring>
#include <string>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pld/pld_entries.h"
#include "modules/pld/pld_family.h"

namespace {

using namespace pld;

struct SubTypeRow {
  const char* name;
  const char* design;  // empty: nothing is loaded
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
  bool served;
};

constexpr uint64_t kPlcc44Mask = SocketPins(8, 8) | SocketPins(11, 11) | SocketPins(20, 21) | SocketPins(30, 30) |
                                 SocketPins(33, 33);

constexpr SubTypeRow kTypeRows[] = {
    {"for testing", "jtag2.bit", 0, 0, 0, true},
    {"1: ISP all", "jtag2.bit", 0, 0, 0, true},
    {"2: (PLCC44)", "jtagM4a5P44to44.bit", 20, 21, kPlcc44Mask, true},
    // An empty row: no chip, no design.
    {"", "", 0, 0, 0, false},
    {"4: (PLCC84)", "", 0, 0, 0, true},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  uint8_t rowRead[48] = {};  // a row read back by Verify
};

ModuleState state;

constexpr int32_t kDataBits = 378;
constexpr int32_t kRows = 80;
constexpr int32_t kRowBytes = 48;
constexpr int32_t kLastVerifiedRow = 66;
constexpr int32_t kComparedBytes = 47;  // bytes 0..46 of a verified row
constexpr int32_t kReorderBits = 384;

constexpr JtagScanRule kScanRule = {1, JtagCapture::FromZero};

// ⌈bits / 4⌉ digits, most significant first, in pairs from the end of the text:
// the last two digits form byte 0; an unpaired leading digit forms the last byte
// alone. Digits the text does not have read as '0'.
int32_t M4a5JtagHexToBytes(const char* text, int32_t bits, uint8_t* target) {
  const int32_t digits = (bits + 3) / 4;
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  auto digit = [&](int32_t fromEnd) { return fromEnd < length ? text[length - 1 - fromEnd] : '0'; };
  const int32_t bytes = (digits + 1) / 2;
  for (int32_t i = 0; i < bytes; ++i) {
    const char high = 2 * i + 1 < digits ? digit(2 * i + 1) : '0';
    target[i] = ParseHexPair(high, digit(2 * i));
  }
  return bytes;
}

void M4a5JtagScanHex(int32_t kind, int32_t bits, const char* text) {
  uint8_t bytes[kRowBytes] = {};
  M4a5JtagHexToBytes(text, bits, bytes);
  JtagScan(kScanRule, kind, bits, bytes);
  FlushCommands();
}

void Ir(const char* instruction) { M4a5JtagScanHex(JtagInstruction, 6, instruction); }

void Dr(int32_t bits, const char* value) { M4a5JtagScanHex(JtagData, bits, value); }

void Drc(int32_t bits, const char* value) { M4a5JtagScanHex(JtagDataCapture, bits, value); }

constexpr const char* kZeros32 = "00000000";
constexpr const char* kZeros80 = "00000000000000000000";
constexpr const char* kOnes80 = "FFFFFFFFFFFFFFFFFFFF";
constexpr const char* kZeros98 = "0000000000000000000000000";
const std::string kZeros378(95, '0');
// The data register with bit 377 set, which the row reads scan in.
const std::string kReadPattern = [] {
  std::string digits = kZeros378;
  digits[0] = '2';
  return digits;
}();
constexpr const char* kFinalPattern =
    "2002004008010020040080180080100200400801002004010010020040080100200400C004008010020040080100201";

// Twenty digits, all '0' but digit a / 4, which is 8, 4, 2 or 1 for a mod 4 = 0,
// 1, 2, 3: row a in bit 79 - a.
std::string M4a5JtagRowAddress(int32_t a) {
  std::string digits(20, '0');
  digits[static_cast<size_t>(a / 4)] = "8421"[a % 4];
  return digits;
}

// The captured row into buffer order: bit q := captured bit (373 - q) mod 384.
void M4a5JtagReorderRow(const uint8_t* captured, uint8_t* row) {
  std::fill_n(row, kRowBytes, 0);
  for (int32_t q = 0; q < kReorderBits; ++q) {
    const int32_t n = (373 - q + kReorderBits) % kReorderBits;
    if ((captured[n / 8] >> (n % 8)) & 1) row[q / 8] |= static_cast<uint8_t>(1u << (q % 8));
  }
}

void M4a5JtagClose() {
  SetControlLineHigh(3);
  RouteVccToPin(0);
}

// Supplies, test-logic reset and the identification: no chip reads 0xFF; the
// device line's '#' bytes, when given, must match.
bool M4a5JtagOpen(const ModuleState& st) {
  RouteGndToPin(st.row->gndPin);
  RouteVccToPin(st.row->vccPin);
  if (selectedSubType >= 2 && !CheckPowerGood()) return false;
  JtagTakeLines();
  JtagResetLogic();
  FlushCommands();
  errorFlag = 0;
  Ir("01");
  Drc(32, kZeros32);
  if (jtagCaptureBuffer[0] == 0xFF) {
    LogLine("Not find chip!*没有连接好芯片!");
    errorFlag = 1;
    return false;
  }
  if (expectedId[0] != 0 && !std::equal(expectedId, expectedId + 4, jtagCaptureBuffer)) {
    errorFlag = 1;
    return false;
  }
  return true;
}

// The open of an operation that stops when it fails: it then closes (line 3 high,
// VCC off), so that no supply stays on the chip.
bool M4a5JtagOpenOrClose(const ModuleState& st) {
  if (M4a5JtagOpen(st)) return true;
  M4a5JtagClose();
  return false;
}

// The mode register (0f) set to `mode` after a 20 ms wait.
void SetMode(const char* mode) {
  Ir("0f");
  JtagWaitMs(20);
  Dr(5, mode);
}

// Identification, the 98-bit register with zeros (captured, or not), mode 08 and
// an empty row address.
void PrepareRows(bool capture98) {
  Ir("01");
  Dr(32, kZeros32);
  Ir("02");
  M4a5JtagScanHex(capture98 ? JtagDataCapture : JtagData, 98, kZeros98);
  SetMode("08");
  Ir("03");
  Dr(80, kZeros80);
}

bool M4a5JtagEnterProgramming(const ModuleState& st) {
  if (!M4a5JtagOpenOrClose(st)) return false;
  Ir("01");
  Drc(32, kZeros32);
  Ir("02");
  Dr(98, kZeros98);
  SetMode("08");
  Ir("03");
  Dr(80, kZeros80);
  SetMode("08");
  return true;
}

// Row a into the data register and captured: the second capture is the row.
void M4a5JtagReadRow(int32_t a) {
  Ir("03");
  Dr(80, M4a5JtagRowAddress(a).c_str());
  Ir("04");
  Drc(kDataBits, kReadPattern.c_str());
  Ir("07");
  Drc(kDataBits, kReadPattern.c_str());
  FlushCommands();
}

// Every row's address register bit set: instruction 05 erases them all.
void EraseAllRows() {
  Ir("03");
  Dr(80, kOnes80);
  Ir("05");
}

// ---------------------------------------------------------------- operations

void M4a5JtagReadId(ModuleState& st) {
  M4a5JtagOpen(st);  // the identification is read whatever the open found
  Ir("01");
  Drc(32, kZeros32);
  std::string text = FormatText("ID:(%02x,%02x,%02x,%02x)      ", jtagCaptureBuffer[0], jtagCaptureBuffer[1],
                                jtagCaptureBuffer[2], jtagCaptureBuffer[3]);
  Ir("3f");
  Ir("10");
  JtagWaitMs(50);
  Drc(32, kZeros32);
  M4a5JtagClose();
  text = text.substr(0, 20) + FormatText("User ID:(%02x,%02x,%02x,%02x)", jtagCaptureBuffer[0], jtagCaptureBuffer[1],
                                         jtagCaptureBuffer[2], jtagCaptureBuffer[3]);
  LogLine(text);
}

void M4a5JtagRead(ModuleState& st) {
  if (!M4a5JtagEnterProgramming(st)) return;
  for (int32_t a = 0; a < kRows; ++a) {
    ShowRunProgress(a);
    M4a5JtagReadRow(a);
    M4a5JtagReorderRow(jtagCaptureBuffer, st.buffer + kRowBytes * a);
  }
  WriteLargeJedecFile(st.buffer, kDataBits, kRows);
  ShowRunProgress(-1);
  M4a5JtagClose();
}

// Every row reads all ones; no address is reported.
void M4a5JtagBlank(ModuleState& st) {
  if (!M4a5JtagEnterProgramming(st)) return;
  for (int32_t a = 0; a < kRows; ++a) {
    ShowRunProgress(a);
    M4a5JtagReadRow(a);
    if (!std::all_of(jtagCaptureBuffer, jtagCaptureBuffer + kRowBytes, [](uint8_t b) { return b == 0xFF; })) {
      errorFlag = 1;
      M4a5JtagClose();
      return;
    }
  }
  ShowRunProgress(-1);
  M4a5JtagClose();
}

// The pane's rows, as the chip takes them: false (after the message) when the
// text does not give one fuse line per data-register bit.
bool ReadPaneRows(ModuleState& st, const char* message) {
  if (ReadLargeJedecFile(st.buffer, kRows) == kDataBits) return true;
  ShowTextMessage(message);
  errorFlag = 1;
  return false;
}

// Rows 0 to 66, bytes 0 to 46 of each.
void M4a5JtagVerify(ModuleState& st) {
  if (!ReadPaneRows(st, "Jed file format error!")) return;
  if (!M4a5JtagEnterProgramming(st)) return;
  for (int32_t a = 0; a < kRows; ++a) {
    ShowRunProgress(a);
    if (a > kLastVerifiedRow) continue;
    M4a5JtagReadRow(a);
    M4a5JtagReorderRow(jtagCaptureBuffer, st.rowRead);
    const uint8_t* want = st.buffer + kRowBytes * a;
    for (int32_t p = 0; p < kComparedBytes; ++p) {
      if (st.rowRead[p] == want[p]) continue;
      errorFlag = 1;
      errorAddress = kRowBytes * a + p;
      errorData = st.rowRead[p];
      M4a5JtagClose();
      return;
    }
  }
  ShowRunProgress(-1);
  M4a5JtagClose();
}

void M4a5JtagWrite(ModuleState& st) {
  if (!ReadPaneRows(st, "Jed 文件不适合!")) return;
  if (!M4a5JtagOpenOrClose(st)) return;
  PrepareRows(true);
  EraseAllRows();
  JtagWaitMs(100);
  Ir("03");
  Dr(80, kZeros80);
  Ir("04");
  Dr(kDataBits, kZeros378.c_str());
  Ir("06");
  JtagWaitMs(50);
  for (int32_t a = 0; a < kRows; ++a) {
    ShowRunProgress(a);
    Ir("03");
    Dr(80, M4a5JtagRowAddress(a).c_str());
    Ir("04");
    JtagScan(kScanRule, JtagData, kDataBits, st.buffer + kRowBytes * a);
    Ir("06");
    JtagWaitMs(50);
    FlushCommands();
  }
  ShowRunProgress(-1);
  Ir("03");
  Dr(80, kZeros80);
  Ir("0f");
  Dr(5, "09");
  Ir("04");
  Dr(kDataBits, kFinalPattern);
  Ir("06");
  JtagWaitMs(50);
  FlushCommands();
  M4a5JtagClose();
}

void M4a5JtagProtect(ModuleState& st) {
  if (!M4a5JtagOpenOrClose(st)) return;
  PrepareRows(false);
  Ir("08");
  JtagWaitMs(50);
  M4a5JtagClose();
}

// Nothing is read back.
void M4a5JtagErase(ModuleState& st) {
  if (!M4a5JtagOpenOrClose(st)) return;
  PrepareRows(false);
  EraseAllRows();
  JtagWaitMs(200);
  FlushCommands();
  M4a5JtagClose();
}

// ---------------------------------------------------------------- init and emitter

const char* const kGeneralLines[] = {
    "$Fonc:",
    "21 Erase",
    "22 Blank",
    "23 Write",
    "24 Verify",
    "26 Protect",
    "$DisTool:",
    "25,29,30,31,",
    "$Radio1:01,Speed(写速度)",
    "1.Quick(快)",
    "2.Nomal(正常)",
    "3.Slow(慢)",
    "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "$end",
};

InitResult M4a5JtagInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || !st.row->served) return InitResult::Refused;
  if (st.row->design[0] != '\0') LoadFpgaBitstream(st.row->design);
  SetControlLineHigh(3);
  SetControlLineHigh(2);
  SetVccVoltage(GetDeviceParam("vcc="));
  SetVppVoltage(0);
  SetVccVoltage(5000);
  SetPullUps(true);
  if (selectedSubType <= 1) ShowIspConnection(jtagConnectionTexts);
  return InitResult::Bound;
}

void M4a5JtagOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = kRows,
                        .bufferMode = BufferJedecText,
                        .gndPin = st.row->gndPin,
                        .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, M4a5JtagErase},   {OpBlank, M4a5JtagBlank},   {OpWrite, M4a5JtagWrite},
    {OpVerify, M4a5JtagVerify}, {OpLock, M4a5JtagProtect},  {OpRead, M4a5JtagRead},
    {OpReadId, M4a5JtagReadId},
};

constexpr ModuleDefinition<ModuleState> kM4a5Jtag = {
    "M4a5Jtag", &state, M4a5JtagInit, M4a5JtagOptions, kGeneralLines, kOperations,
};

// Row 4 (PLCC84) loads no design and routes no supply: it serves no chip.
constexpr RowServingNoChip kRowsServingNoChip[] = {{4, NoChipReason::NoDesign}};

const bool registered = RegisterModule(kM4a5Jtag, M4a5JtagCommand, RowNames(kTypeRows), {}, kRowsServingNoChip);

}  // namespace

int32_t M4a5JtagCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kM4a5Jtag, code, buffer, record, lines);
}
