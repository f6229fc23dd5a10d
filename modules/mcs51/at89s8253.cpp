// At89S8253: the AT89S8253 (12 KiB code flash, 2 KiB data EEPROM) in parallel
// high-voltage mode through the 40-pin parallel design. Device-line keyword
// "AT89S8253".
//
// Modes are selected with P3.3-P3.7 (pins 13-17); address bits 14 and 15 go to
// P2.6 and P2.7 (pins 27 and 28). Code is written in pages of 64 bytes and the
// data EEPROM in pages of 32, each page strobed into the chip and followed by one
// 10 ms wait. The data EEPROM lies in the code buffer right after the code
// (buffer address = chip address). The fuse byte and the lock byte come from
// configuration words 0 and 1 of the grid.
#include <algorithm>
#include <iterator>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/mcs51_frame.h"
#include "platform/state_reset.h"

namespace {

using namespace mcs51;

// lastAddress covers the code flash only. The data EEPROM follows it, here from 0x3000 to 0x37FF,
// so the buffer has to hold 0x3800 bytes.
struct SubTypeRow {
  const char* name;
  int32_t lastAddress;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0},
    {"1: AT89S8253 12Kx8", 0x2FFF},
};

struct ModuleState {
  uint8_t* buffer = nullptr;
  uint32_t* record = nullptr;
  SubTypeRow table[std::size(kTypeRows)] = {};
  uint8_t addressLow = 0;
  const SubTypeRow* row = nullptr;
  ChipBinding binding;
};

ModuleState state;
const bool registered = platform::RegisterStateReset("At89S8253", [] { state = ModuleState{}; });

// clang-format off
const char* const kGeneralLines[] = {
    "$Fonc:",
    "21 Erase",
    "22 Blank",
    "23 Write",
    "25 Config",
    "24 Verify",
    "26 Security",
    "$DisTool:",
    "30,31,",
    "$end",
};
// clang-format on

// Word 1 holds the lock byte (LB1-LB3), word 0 the fuse byte.
const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=LB1(加密方式),v=0,a=1,b=0",
    "n=LB2(加密方式),v=0,a=1,b=1",
    "n=LB3(加密方式),v=1,a=1,b=2",
    "n=ISP,v=0,a=0,b=0,0=允许ISP,1=禁止ISP",
    "n=Clock,v=1,a=0,b=1,0=6 Clock,1=12 Clock",
    "n=UsrRowPrgEn,v=1,a=0,b=2",
    "n=Ext Clock En,v=1,a=0,b=3",
    "$end",
};

// The word numbers match the a= fields in kConfigGroups, and b= is the bit within that word.
constexpr int32_t kFuseWord = 0;
constexpr int32_t kLockWord = 1;

// Mode pins P3.3, P3.4, P3.5, P3.6, P3.7.
constexpr int32_t kModePins[] = {kPinP33, kPinP34, kPinP35, kPinP36, kPinP37};
// In the four code and data modes the second place, P3.4, is high for writing, and the third,
// P3.5, is low for the data EEPROM.
constexpr const char* kModeCodeRead = "LLHHH";  // also the entry's mode
constexpr const char* kModeDataRead = "LLLHH";
constexpr const char* kModeCodeWrite = "LHHHH";
constexpr const char* kModeDataWrite = "LHLHH";
constexpr const char* kModeErase = "HLHLL";
constexpr const char* kModeSignature = "LLHLL";
constexpr const char* kModeLockWrite = "HLHHL";
constexpr const char* kModeFuseWrite = "LHHLH";
constexpr const char* kModeFuseRead = "HHHLH";

constexpr int32_t kDataSize = 2048;
// Both page sizes divide 256, so a page never crosses a 256-byte boundary and stepping the low
// address byte is enough: data page 0x30E0 ends at 0x30FF, and the next starts with a full
// address, 0x3100.
constexpr int32_t kCodePage = 64;
constexpr int32_t kDataPage = 32;

// ---------------------------------------------------------------- private steps

void At89S8253BuildTypeTable(ModuleState& st) { std::copy(std::begin(kTypeRows), std::end(kTypeRows), st.table); }

// Bits 0-7 on port 0, 8-13 on pins 21-26, 14 on pin 27, 15 on pin 28.
void At89S8253SetAddress(ModuleState& st, int32_t address) {
  st.addressLow = PutAddressBits(address, 6);
  // P2.6 and P2.7 are address lines here, not mode pins. The highest address used, 0x37FF, leaves
  // both low.
  PutAddressBit(address, 14, kPinP26);
  PutAddressBit(address, 15, kPinP27);
}

void At89S8253NextAddress(ModuleState& st) { st.addressLow = StepAddressLow(st.addressLow); }

void At89S8253SetMode(const char* levels) { SetPinLevels(kModePins, levels); }

// Common start of the operations: control pins are set before VCC is routed, and the chip ends in
// code-read mode at address 0 with the bus in read mode. Supply levels are not set here, so those
// of Init hold, and routing VPP is left to the caller.
void At89S8253EnterProgramMode(ModuleState& st) {
  SetBusMode(kBusModeRead);
  RouteClockToPin(kPinXtal1);
  PutCommandByte(CmdWait10ms);
  ReleasePin(kPinXtal2, 1);
  RouteGndToPin(gndPin);
  SetPinHigh(kPinRst);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
  SetPinHigh(kPinEaVpp);
  SetPinLow(kPinPsen);
  RouteVccToPin(vccPin);
  At89S8253SetMode(kModeCodeRead);
  At89S8253SetAddress(st, 0);
  FlushCommands();
}

// The chip collects the page: no wait per byte.
void At89S8253ProgramByte(uint8_t value) {
  PutDataBus(value);
  SetPinLow(kPinAleProg);
  SetPinHigh(kPinAleProg);
}

// Powers the chip, reads one 256-byte page in signature mode and switches the supplies off again,
// so the caller starts from an unpowered chip.
void At89S8253QueryId(ModuleState& st) {
  At89S8253EnterProgramMode(st);
  RouteVppToPin(vppPin);
  At89S8253SetAddress(st, 0);
  At89S8253SetMode(kModeSignature);
  ReadReply256(replyBuffer);
  chipId[0] = replyBuffer[0x30];
  chipId[1] = replyBuffer[0x31];
  SuppliesOff();
}

// Both outcomes leave the chip unpowered. A match leaves errorFlag untouched; a mismatch is logged
// and sets it to 1.
bool At89S8253CheckId(ModuleState& st) {
  At89S8253QueryId(st);
  if (IdentificationMatches()) return true;
  LogLine("Chip type error!*错误的型号!");
  errorFlag = 1;
  return false;
}

// A run of pages written from the buffer: each page set, its bytes strobed in, 10 ms.
void At89S8253WritePages(ModuleState& st, int32_t from, int32_t to, int32_t pageSize) {
  // The end is exclusive and only whole pages are written, so the range must be a multiple of
  // pageSize: 0x3000 bytes make 192 code pages, 2048 make 64 data pages.
  for (int32_t page = from; page < to; page += pageSize) {
    ShowRunProgress(page);
    At89S8253SetAddress(st, page);
    for (int32_t i = 0; i < pageSize; ++i) {
      At89S8253ProgramByte(st.buffer[page + i]);
      At89S8253NextAddress(st);
    }
    // The wait follows the last strobe of the page, giving the chip time to write it before the
    // address changes.
    PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
}

// ---------------------------------------------------------------- operations

void At89S8253Erase(ModuleState& st) {
  At89S8253EnterProgramMode(st);
  At89S8253SetAddress(st, 0);
  RouteVppToPin(vppPin);
  At89S8253SetMode(kModeErase);
  At89S8253ProgramByte(0xFF);
  // Ten waits of 10 ms keep the supplies on for 100 ms after the erase strobe.
  for (int i = 0; i < 10; ++i) PutCommandByte(CmdWait10ms);
  SuppliesOff();
}

// The data EEPROM is not examined.
void At89S8253Blank(ModuleState& st) {
  if (!At89S8253CheckId(st)) return;
  // Passing null asks for the blank comparison. The first callback powers the chip up again after
  // the signature check and returns false when the power check fails; the second sets a page
  // address.
  CompareCodeArea(
      [&] {
        At89S8253EnterProgramMode(st);
        RouteVppToPin(vppPin);
        if (!CheckPowerGood()) return false;
        At89S8253SetMode(kModeCodeRead);
        return true;
      },
      [&](int32_t page) { At89S8253SetAddress(st, page); }, st.row->lastAddress, nullptr);
}

void At89S8253Write(ModuleState& st) {
  if (!At89S8253CheckId(st)) return;
  At89S8253EnterProgramMode(st);
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kBusModeDrive);
  FlushCommands();
  // 0x2FFF + 1 = 0x3000 is both the end of the code pages and the first data address.
  const int32_t dataStart = st.row->lastAddress + 1;
  At89S8253SetMode(kModeCodeWrite);
  At89S8253WritePages(st, 0, dataStart, kCodePage);
  // At89S8253WritePages has waited out and flushed the last code page, so the mode can change
  // here.
  At89S8253SetMode(kModeDataWrite);
  At89S8253WritePages(st, dataStart, dataStart + kDataSize, kDataPage);
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
}

// Code pages with progress, then the data EEPROM; at a mismatch only VCC goes off.
void At89S8253Verify(ModuleState& st) {
  At89S8253EnterProgramMode(st);
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  const int32_t dataStart = st.row->lastAddress + 1;
  const AddressStep address = [&](int32_t page) { At89S8253SetAddress(st, page); };
  At89S8253SetMode(kModeCodeRead);
  if (!ComparePages(address, 0, dataStart, st.buffer)) {
    RouteVccToPin(0);
    return;
  }
  At89S8253SetMode(kModeDataRead);
  if (!ComparePages(address, dataStart, dataStart + kDataSize, st.buffer, false)) {
    RouteVccToPin(0);
    return;
  }
  ShowRunProgress(-1);
  SuppliesOff();
  // Reached only when both areas match; a failed power check or a mismatch returns before it.
  errorFlag = 0;
}

void At89S8253Lock(ModuleState& st) {
  At89S8253EnterProgramMode(st);
  RouteVppToPin(vppPin);
  At89S8253SetMode(kModeLockWrite);
  SetBusMode(kBusModeDrive);
  // Goes out at address 0, as set by the entry; only the low byte of the word is sent.
  At89S8253ProgramByte(static_cast<uint8_t>(st.record[kLockWord] & 0xFF));
  PutCommandByte(CmdWait10ms);
  SuppliesOff();
}

void At89S8253Read(ModuleState& st) {
  At89S8253EnterProgramMode(st);
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  const int32_t dataStart = st.row->lastAddress + 1;
  const AddressStep address = [&](int32_t page) { At89S8253SetAddress(st, page); };
  At89S8253SetMode(kModeCodeRead);
  // Fills the buffer in the layout Write expects, so a read image can be written back unchanged.
  ReadPages(address, st.buffer, 0, dataStart);
  At89S8253SetMode(kModeDataRead);
  ReadPages(address, st.buffer, dataStart, dataStart + kDataSize);
  ShowRunProgress(-1);
  SuppliesOff();
}

void At89S8253ReadId(ModuleState& st) {
  At89S8253QueryId(st);
  LogLine(FormatText("MFA = %02x,%02x", chipId[0], chipId[1]));
}

void At89S8253WriteConfig(ModuleState& st) {
  At89S8253EnterProgramMode(st);
  SetBusMode(kBusModeDrive);
  RouteVppToPin(vppPin);
  At89S8253SetMode(kModeFuseWrite);
  // By the b= fields, 0x0A means bits 1 and 3: 12 Clock and Ext Clock En set, ISP and UsrRowPrgEn
  // clear.
  At89S8253ProgramByte(static_cast<uint8_t>(st.record[kFuseWord] & 0xFF));
  PutCommandByte(CmdWait10ms);
  SuppliesOff();
}

void At89S8253ReadConfig(ModuleState& st) {
  At89S8253EnterProgramMode(st);
  RouteVppToPin(vppPin);
  At89S8253SetAddress(st, 0);
  At89S8253SetMode(kModeFuseRead);
  ReadReply256(replyBuffer);
  SuppliesOff();
  LogLine(FormatText("Fuse = %02x", replyBuffer[0]));
  // Overwrites the whole word, so the earlier fuse choice is lost and a following WriteConfig
  // sends the value just read.
  st.record[kFuseWord] = replyBuffer[0];
}

// ---------------------------------------------------------------- init and emitter

void At89S8253Init(ModuleState& st) {
  At89S8253BuildTypeTable(st);
  st.row = SubTypeRowAt(st.table, selectedSubType);
  if (st.row == nullptr) {
    RefuseChip(st.binding);
    return;
  }
  BindChip(st.binding);
  ShowPackagePicture();
  UseSocketPackage(StandardSocketPackage());
  RouteGndToPin(gndPin);
  SetVppVoltage(12000);
  // This 3.3 V level stays in force for the operations of this module, as their entry sets none.
  SetVccVoltage(3300);
}

int32_t At89S8253Options(const ModuleState& st, uint32_t* words, ScriptLines* lines) {
  // Tested first because a refused chip has no row to take lastAddress from.
  if (!st.binding.bound) return DescribeRefusedChip(words, lines, kGeneralLines);
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  return EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

}  // namespace

// Init has to come first: it sets row and the binding that OperationAllowed checks. Describe skips
// that check since it has its own answer for a refused chip. The result is the shared errorFlag,
// not a value made for each call.
int32_t At89S8253Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  state.buffer = buffer;
  state.record = record;
  switch (code) {
    case OpInit:
      At89S8253Init(state);
      break;
    case OpDescribe:
      At89S8253Options(state, record, lines);
      break;
    case OpErase:
      if (OperationAllowed(state.binding)) At89S8253Erase(state);
      break;
    case OpBlank:
      if (OperationAllowed(state.binding)) At89S8253Blank(state);
      break;
    case OpWrite:
      if (OperationAllowed(state.binding)) At89S8253Write(state);
      break;
    case OpVerify:
      if (OperationAllowed(state.binding)) At89S8253Verify(state);
      break;
    case OpWriteConfig:
      if (OperationAllowed(state.binding)) At89S8253WriteConfig(state);
      break;
    case OpLock:
      if (OperationAllowed(state.binding)) At89S8253Lock(state);
      break;
    case OpRead:
      if (OperationAllowed(state.binding)) At89S8253Read(state);
      break;
    case OpReadId:
      if (OperationAllowed(state.binding)) At89S8253ReadId(state);
      break;
    case OpReadConfig:
      if (OperationAllowed(state.binding)) At89S8253ReadConfig(state);
      break;
    default:
      break;
  }
  return errorFlag;
}
