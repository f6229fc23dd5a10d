// Stc12Cx: the STC12C1052 to STC12C5052 flash chips of the 2006/2007 chip marks in
// the socket, on designs of their own by package ("pkg=": "stc12c5xdip20.bit",
// "stc12c5xdip28.bit", "stc12c5xPlcc32.bit"). Device-line keyword "STC12CX";
// "len=" may give the code size.
//
// Every byte reaches the chip on port 1, strobed by control line 7; control lines
// 0-10 are the chip's mode and reset lines. The chip's parallel programming mode
// opens after its maker's eight-byte access code, read from chipkeys.txt
// (keyword "STC12CX"). Reads sample the lines byte by byte, the address advancing
// in the chip. No programming voltage reaches the chip.
#include <array>
#include <cstdint>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/chip_keys.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/frame/mcs51_frame.h"
#include "modules/mcs51/sequence_notation.h"

namespace {

using namespace mcs51;
using namespace mcs51::notation;

struct Stc12CxTypeRow {
  const char* name;
  int32_t lastAddress;
};

constexpr Stc12CxTypeRow kTypeRows[] = {
    {"Exit", 0},
    {"STC12C1052", 0x0FFF},
    {"STC12C2052", 0x1FFF},
    {"STC12C3052", 0x2FFF},
    {"STC12C4052", 0x3FFF},
    {"STC12C5052", 0x4FFF},
};

// A package the designs serve ("pkg=").
struct Stc12Package {
  int32_t pins;
  const char* bitFile;
  int32_t vccPin;
  uint64_t contactMask;
};

constexpr Stc12Package kPackages[] = {
    {20, "stc12c5xdip20.bit", 30, SocketPinRange(11, 30)},
    {28, "stc12c5xdip28.bit", 34, SocketPinRange(7, 34)},
    {32, "stc12c5xPlcc32.bit", 36, SocketPinRange(5, 36)},
};

constexpr int32_t kGndPin = 20;
constexpr size_t kEntryKeyLength = 8;
constexpr char kKeyword[] = "STC12CX";

struct ModuleState : ModuleCallState {
  const Stc12CxTypeRow* row = nullptr;
  int32_t lastAddress = 0;  // the row's, or "len=" - 1
  std::array<uint8_t, kEntryKeyLength> entryKey{};
};

ModuleState state;

constexpr const char* kHead[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "26,28,30,31,",
};
// The in-system area: below 0x3DFF at the top of the smaller chips.
constexpr int32_t kUpperIspChoiceFrom = 0x3DFF;
constexpr const char* kLowerIspChoice[] = {
    "$Radio1:00,ISP Space", "3K at 1400H", "2K at 1800H", "1K at 1c00H", "No ISP", "$end",
};
constexpr const char* kUpperIspChoice[] = {
    "$Radio1:00,ISP Space", "3K5 at 3000H", "2K5 at 3400H", "1K5 at 3800H", "No ISP", "$end",
};
constexpr auto kLinesLowerIsp = JoinScript(kHead, kLowerIspChoice);
constexpr auto kLinesUpperIsp = JoinScript(kHead, kUpperIspChoice);

// Option bytes 0xF000, 0xF002 and 0xF003 are configuration words 0, 1 and 2.
const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=Lock,v=1,a=0,b=0",
    "n=SB,v=1,a=0,b=1",
    "n=HWBS,v=1,a=0,b=3",
    "n=ISPAS0,v=1,a=0,b=4,c=1,m=01",
    "n=ISPAS1,v=0,a=0,b=5,c=1,m=02",
    "n=ENLVR,v=1,a=0,b=6",
    "n=LVFWP,v=1,a=0,b=7",
    "n=ENROSC,v=1,a=1,b=1",
    "n=HWBS2,v=1,a=1,b=5",
    "n=OSCDN,v=1,a=1,b=6",
    "n=HWPS0,v=1,a=2,b=0",
    "n=HWPS1,v=1,a=2,b=1",
    "n=HWPS2,v=1,a=2,b=2",
    "n=HWWIDL,v=1,a=2,b=3",
    "n=HWENW,v=1,a=2,b=5",
    "$end",
};

// The chip's option bytes and the record words they come from: 0xF000 word 0,
// 0xF001 word 64 (changed only by the read), 0xF002 word 1, 0xF003 word 2.
constexpr int32_t kOptionBytes = 0xF000;
constexpr int32_t kOptionWords[] = {0, 64, 1, 2};

constexpr int32_t kReadBlock = 64;
constexpr int32_t kProgressEvery = 16;

// The control lines.
constexpr uint8_t kLineStrobe = 7;       // high then low: port 1's byte into the chip
constexpr uint8_t kLineAddressHigh = 5;  // high: the byte is the address's high byte
constexpr uint8_t kLineAddressLow = 2;   // high: the address's low byte
constexpr uint8_t kLineCommand = 6;      // high: command bytes
constexpr uint8_t kLineReset = 9;

void High(uint8_t line) { SetControlLineHigh(line); }
void Low(uint8_t line) { SetControlLineLow(line); }

// ---------------------------------------------------------------- private steps

void Stc12PutByte(uint8_t value) {
  PutPortCommand(1, value);
  High(kLineStrobe);
  Low(kLineStrobe);
}

// At the start of every operation: the lines at rest, the chip powered and reset,
// then the access code.
void Stc12Enter(const ModuleState& st) {
  Low(0);
  PutPortCommand(1, 0);
  High(1);
  Low(2);
  High(3);
  Low(4);
  Low(5);
  High(6);
  Low(7);
  Low(8);
  VccOn();
  Low(kLineReset);
  High(kLineReset);
  High(10);
  W10ms();
  for (uint8_t byte : st.entryKey) Stc12PutByte(byte);
}

void Stc12SetAddress(int32_t address) {
  High(kLineAddressHigh);
  Stc12PutByte(static_cast<uint8_t>((address >> 8) & 0xFF));
  Low(kLineAddressHigh);
  High(kLineAddressLow);
  Stc12PutByte(static_cast<uint8_t>(address & 0xFF));
  Low(kLineAddressLow);
}

// Read mode from `address` on; each read then is Stc12ReadByte.
void Stc12BeginRead(int32_t address) {
  High(8);
  Low(kLineCommand);
  Low(10);
  W1ms();
  Low(8);
  Stc12SetAddress(address);
  High(kLineCommand);
  Stc12PutByte(0xF0);
  Low(kLineCommand);
  High(8);
  Low(1);
  W100us();
  W100us();
  High(0);
  F();
}

// One byte into the reply; the chip's address advances.
void Stc12ReadByte() {
  PutCommandByte(CmdSampleLines);
  High(kLineStrobe);
  Low(kLineStrobe);
}

void Stc12BeginWrite() {
  Low(10);
  High(8);
  Low(kLineCommand);
  W10ms();
}

void Stc12ProgramByte(int32_t address, uint8_t value) {
  Low(8);
  Low(kLineCommand);
  Stc12SetAddress(address);
  Stc12PutByte(value);
  High(kLineCommand);
  for (uint8_t command : {0x88, 0x89, 0xC9, 0x89, 0x81, 0x00}) Stc12PutByte(command);
  High(8);
}

// The 64-byte blocks over 0..lastAddress, read in read mode into `into` +
// their address (into null: the reply area) and, with `compare`, compared with
// `expected` (null: 0xFF) up to lastAddress. At the first byte that differs the
// mismatch is recorded; returns false then.
bool Stc12Blocks(const ModuleState& st, uint8_t* into, bool compare, const uint8_t* expected, bool showProgress) {
  for (int32_t block = 0; block <= st.lastAddress; block += kReadBlock) {
    if (showProgress) ShowRunProgress(block);
    for (int32_t i = 0; i < kReadBlock; ++i) Stc12ReadByte();
    uint8_t* target = into != nullptr ? into + block : replyBuffer;
    ReadReply64(target);
    if (!compare) continue;
    const int32_t at =
        FirstMismatch(target, expected != nullptr ? expected + block : nullptr, PageBytes(block, st.lastAddress, kReadBlock));
    if (at >= 0) {
      RecordMismatch(block + at, target[at]);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- operations

// No power check.
void Stc12CxErase(ModuleState& st) {
  Stc12Enter(st);
  High(8);
  Low(kLineCommand);
  Low(10);
  W1ms();
  Low(8);
  High(kLineAddressHigh);
  Stc12PutByte(0xFF);
  Low(kLineAddressHigh);
  High(kLineCommand);
  Stc12PutByte(0x86);
  Stc12PutByte(0x87);
  Times(20, W10ms);
  Stc12PutByte(0x83);
  Stc12PutByte(0x00);
  Low(kLineCommand);
  High(8);
  W50us();
  High(kLineCommand);
  Low(8);
  Low(kLineStrobe);
  High(kLineStrobe);
  Low(kLineCommand);
  High(8);
  F();
  VccOff();
  errorFlag = 0;
}

void Stc12CxRead(ModuleState& st) {
  Stc12Enter(st);
  if (!Pwr()) return;
  Stc12BeginRead(0);
  Stc12Blocks(st, st.buffer, false, nullptr, true);
  ShowRunProgress(-1);
  VccOff();
  Low(kLineReset);
}

// No power check; a byte that is not 0xFF ends it without moving the bar.
void Stc12CxBlank(ModuleState& st) {
  Stc12Enter(st);
  Stc12BeginRead(0);
  errorFlag = 0;
  if (!Stc12Blocks(st, nullptr, true, nullptr, false)) {
    VppOff();
    VccOff();
    return;
  }
  VppOff();
  VccOff();
  ShowRunProgress(-1);
}

// No power check.
void Stc12CxVerify(ModuleState& st) {
  Stc12Enter(st);
  Stc12BeginRead(0);
  if (!Stc12Blocks(st, nullptr, true, st.buffer, false)) {
    ShowRunProgress(errorAddress);
    VccOff();
    return;
  }
  VppOff();
  VccOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

// Bytes of 0xFF are left as the erase made them; no power check, nothing read back.
void Stc12CxWrite(ModuleState& st) {
  Stc12Enter(st);
  Stc12BeginWrite();
  errorFlag = 0;
  for (int32_t i = 0; i <= st.lastAddress; ++i) {
    if (i % kProgressEvery == 0) {
      ShowRunProgress(i);
      F();
    }
    if (st.buffer[i] != 0xFF) Stc12ProgramByte(i, st.buffer[i]);
  }
  ShowRunProgress(-1);
  VccOff();
}

void Stc12CxWriteConfig(ModuleState& st) {
  Stc12Enter(st);
  Stc12BeginWrite();
  Stc12ProgramByte(kOptionBytes, static_cast<uint8_t>(st.record[0] & 0xFF));
  Stc12ProgramByte(kOptionBytes + 2, static_cast<uint8_t>(st.record[1] & 0xFF));
  Stc12ProgramByte(kOptionBytes + 3, static_cast<uint8_t>(st.record[2] & 0xFF));
  Stc12ProgramByte(kOptionBytes + 1, static_cast<uint8_t>(st.record[64] & 0xFF));
  VccOff();
}

void Stc12CxReadConfig(ModuleState& st) {
  Stc12Enter(st);
  Stc12BeginRead(kOptionBytes);
  for (int32_t i = 0; i < 4; ++i) Stc12ReadByte();
  ReadReply64(replyBuffer);
  Low(kLineReset);
  VccOff();
  LogLine(FormatText("%02x,%02x,%02x,%02x", replyBuffer[0], replyBuffer[1], replyBuffer[2], replyBuffer[3]));
  for (int32_t i = 0; i < 4; ++i) st.record[kOptionWords[i]] = replyBuffer[i];
}

// ---------------------------------------------------------------- init and emitter

const Stc12Package* PackageOf(int32_t pins) {
  for (const Stc12Package& package : kPackages) {
    if (package.pins == pins) return &package;
  }
  return nullptr;
}

// A package other than 20, 28 or 32 pins, a missing key or a size that does not
// fit the buffer refuses the chip before anything is sent.
InitResult Stc12CxInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->lastAddress == 0) return InitResult::Refused;
  const int32_t length = GetDeviceParam("len=");
  const int64_t last = length > 0 ? int64_t{length} - 1 : st.row->lastAddress;
  if (!BlockReadsFit(last, kReadBlock)) return InitResult::Refused;
  const int32_t pins = GetDeviceParam("pkg=");
  const Stc12Package* package = PackageOf(pins);
  if (package == nullptr) {
    ShowTextMessage(FormatText("pkg=%d: STC12CX chips come in 20, 28 or 32 pins", pins));
    return InitResult::RefusedWithOwnMessage;
  }
  if (!LoadChipKey(kKeyword, st.entryKey)) return InitResult::RefusedWithOwnMessage;
  st.lastAddress = static_cast<int32_t>(last);
  if (FindDeviceNameMarker("STC") != 0) {
    ShowTextMessage("Warning:Only for 2006/2007 chip mark*提醒：只能烧录06/07年的芯片！\n建议:可以用MEGAWIN的替换.");
  }
  ShowDipPlacement(package->pins);
  LoadFpgaBitstream(package->bitFile);
  gndPin = kGndPin;
  vccPin = package->vccPin;
  vppPin = 0;
  contactMask = package->contactMask;
  RouteGndToPin(kGndPin);
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc > 0 ? vcc : 5000);
  SetVppVoltage(0);
  return InitResult::Bound;
}

void Stc12CxOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines,
                   st.lastAddress < kUpperIspChoiceFrom ? ScriptTable(kLinesLowerIsp) : ScriptTable(kLinesUpperIsp),
                   kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Stc12CxErase},   {OpBlank, Stc12CxBlank},         {OpWrite, Stc12CxWrite},
    {OpVerify, Stc12CxVerify}, {OpWriteConfig, Stc12CxWriteConfig}, {OpRead, Stc12CxRead},
    {OpReadConfig, Stc12CxReadConfig},
};

constexpr ModuleDefinition<ModuleState> kStc12Cx = {
    "Stc12Cx", &state, Stc12CxInit, Stc12CxOptions, kLinesLowerIsp, kOperations,
};

const bool registered = RegisterModule(kStc12Cx, Stc12CxCommand, RowNames(kTypeRows));

}  // namespace

int32_t Stc12CxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kStc12Cx, code, buffer, record, lines);
}
