// Stc89: the STC89C51RC to STC89C516RC+ flash chips of the 2006 to 2008 chip
// marks, in the socket on the shared 40-pin design ("qel6620.bit", or
// "qel6620at51plcc44.bit" on the 44-pin adapter). Device-line keyword "STC89".
//
// No high voltage: VPP stays at 5.0 V and is routed only while reading. The
// chip's P3 pins (socket pins 10-17) choose the mode, P3.1 low with P3.2 high is
// the program pulse; address bits 0-7 go on port 0 and bits 8-15 on socket pins
// 21-28. The chips with a separate data flash have a gap between their code and
// that area, which every loop steps over.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/frame/mcs51_frame.h"
#include "modules/mcs51/sequence_notation.h"
#include "modules/mcs51/stc/stc89.h"

namespace {

using namespace mcs51;
using namespace mcs51::notation;

// Addresses from gapStart up to gapEnd - 1 hold no flash (when the two differ).
struct Stc89TypeRow {
  const char* name;
  int32_t gapStart;
  int32_t gapEnd;
  int32_t lastAddress;
};

constexpr Stc89TypeRow kTypeRows[] = {
    {"0: ", 0, 0, 0xFFFF},
    {"1: STC89C51RC (4K+4K)", 0x1000, 0x2C00, 0x3BFF},
    {"2: STC89C52RC (8K+4K)", 0x2000, 0x2C00, 0x3BFF},
    {"3: STC89C53RC (12K+4K)", 0x2C00, 0x2C00, 0x3BFF},
    {"4: STC89C54RC+ (16K+4K)", 0x4000, 0xEC00, 0xFBFF},
    {"5: STC89C58RC+ (32K+4K)", 0x8000, 0xEC00, 0xFBFF},
    {"6: STC89C516RC+ (60K+4K)", 0xEC00, 0xEC00, 0xFBFF},
};

struct ModuleState : ModuleCallState {
  const Stc89TypeRow* row = nullptr;
  uint8_t addressLow = 0;
};

ModuleState state;

// The in-system area lies below the data flash: at 0x2C00 on the chips that end
// below 0x3DFF, at 0xEC00 on the others.
constexpr int32_t kUpperIspChoiceFrom = 0x3DFF;

constexpr const char* kHead[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "26,28,29,30,31,", "$Grid1:",
};
constexpr const char* kLowerIspChoice[] = {
    "$Radio1:00,Isp Space", "2C00~3BFF(4K)", "3400~3BFF(2K)", "3800~3BFF(1K)", "No ISP", "$end",
};
constexpr const char* kUpperIspChoice[] = {
    "$Radio1:00,ISP Space", "EC00~FBFF(4K)", "F400~FBFF(2K)", "F800~FBFF(1K)", "No ISP", "$end",
};
constexpr auto kLinesLowerIsp = JoinScript(kHead, kStc89GridRows, kLowerIspChoice);
constexpr auto kLinesUpperIsp = JoinScript(kHead, kStc89GridRows, kUpperIspChoice);

// The pins at rest, as every operation starts: XTAL1, PSEN, ALE/PROG, EA/VPP,
// P3.0 .. P3.7, RST.
constexpr int32_t kRestPins[] = {19, 29, 30, 31, 10, 11, 12, 13, 14, 15, 16, 17, 9};
constexpr const char* kRestLevels = "LLHLHHHLLHHHH";

// The mode pins P3.7 .. P3.0 (socket pins 17 .. 10).
constexpr int32_t kModePins[] = {17, 16, 15, 14, 13, 12, 11, 10};
constexpr const char* kEraseMode = "HLLLLLHH";
constexpr const char* kWriteMode = "HLHHLLHH";
constexpr const char* kConfigMode = "LHLHLLHH";

constexpr int32_t kPinRead = kPinP30;      // 10: low while reading
constexpr int32_t kPinPulse = kPinP31;     // 11: low for a program pulse
constexpr int32_t kPinPulseEnd = 12;       // 12 (P3.2): high inside the pulse
constexpr int32_t kPinEraseStrobe = kPinP33;  // 13: high during the erase pulse

// Writes go out every 32 bytes, each batch from its full address.
constexpr int32_t kWriteBatch = 32;

// ---------------------------------------------------------------- private steps

// At the start of every operation: 4.4 V, the chip powered, the clock off, the
// crystal pins driven, the mode pins at rest.
void Stc89Setup() {
  Vcc(4400);
  VccOn();
  RouteClockToPin(0);
  ReleasePin(kPinXtal2, false);
  ReleasePin(kPinXtal1, false);
  Bus(kBusModeRead);
  SetPinLevels(kRestPins, kRestLevels);
  F();
  Bus(kBusModeRead);
}

// Bits 0-7 on port 0, bits 8-15 on socket pins 21-28.
void Stc89SetAddress(ModuleState& st, int32_t address) { st.addressLow = PutAddressBits(address, 8); }

void Stc89NextAddress(ModuleState& st) { st.addressLow = StepAddressLow(st.addressLow); }

void Stc89ProgramByte(uint8_t value) {
  D(value);
  L(kPinPulse);
  H(kPinPulseEnd);
  W50us();
  L(kPinPulseEnd);
  H(kPinPulse);
}

// The address after the gap, when `address` is where the row's gap begins.
int32_t SkipGap(const Stc89TypeRow& row, int32_t address) {
  return row.gapStart != row.gapEnd && address == row.gapStart ? row.gapEnd : address;
}

// The 256-byte pages of the code area into the buffer, the gap stepped over.
void Stc89ReadPages(ModuleState& st) {
  const auto address = [&st](int32_t page) { Stc89SetAddress(st, page); };
  ReadPages(address, st.buffer, 0, st.row->gapStart);
  ReadPages(address, st.buffer, st.row->gapEnd, st.row->lastAddress + 1);
}

// The 256-byte pages of the code area, the gap stepped over, compared with
// `expected` (null: 0xFF). At the first byte that differs the mismatch is
// recorded and shown; returns false then.
bool Stc89ComparePages(ModuleState& st, const uint8_t* expected) {
  const auto address = [&st](int32_t page) { Stc89SetAddress(st, page); };
  return ComparePages(address, 0, st.row->gapStart, expected) &&
         ComparePages(address, st.row->gapEnd, st.row->lastAddress + 1, expected);
}

// ---------------------------------------------------------------- operations

void Stc89Read(ModuleState& st) {
  Stc89Setup();
  if (!Pwr()) return;
  L(kPinRead);
  VppOn();
  F();
  Stc89ReadPages(st);
  H(kPinRead);
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

void Stc89Blank(ModuleState& st) {
  Stc89Setup();
  if (!Pwr()) return;
  VppOn();
  L(kPinRead);
  F();
  if (!Stc89ComparePages(st, nullptr)) {
    VppOff();
    VccOff();
    return;
  }
  L(kPinRead);
  VppOff();
  VccOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

// As Blank against the buffer; the good end raises P3.0 before it ends as
// Blank's does.
void Stc89Verify(ModuleState& st) {
  Stc89Setup();
  if (!Pwr()) return;
  VppOn();
  L(kPinRead);
  F();
  if (!Stc89ComparePages(st, st.buffer)) {
    VppOff();
    VccOff();
    return;
  }
  H(kPinRead);
  L(kPinRead);
  VppOff();
  VccOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

// 0xFF on the bus at address 0xFFFF, P3.3 high during two 100 ms waits.
void Stc89Erase(ModuleState& st) {
  ShowRunProgress(0);
  Stc89Setup();
  Vcc(5000);
  if (!Pwr()) return;
  Bus(kBusModeDrive);
  SetPinLevels(kModePins, kEraseMode);
  Stc89SetAddress(st, 0xFFFF);
  D(0xFF);
  F();
  H(kPinEraseStrobe);
  L(kPinPulse);
  WL();
  WL();
  L(kPinEraseStrobe);
  H(kPinPulse);
  F();
  VccOff();
  errorFlag = 0;
}

// Bytes of 0xFF are not programmed (the address still steps over them); nothing
// is read back.
void Stc89Write(ModuleState& st) {
  const Stc89TypeRow& row = *st.row;
  Stc89Setup();
  Vcc(5000);
  Bus(kBusModeDrive);
  SetPinLevels(kModePins, kWriteMode);
  st.addressLow = 0;
  Stc89SetAddress(st, 0);
  F();
  if (!Pwr()) return;
  for (int32_t i = 0; i <= row.lastAddress; ++i) {
    i = SkipGap(row, i);
    if (i % kWriteBatch == 0) {
      F();
      ShowRunProgress(i);
      Stc89SetAddress(st, i);
    }
    if (st.buffer[i] != 0xFF) Stc89ProgramByte(st.buffer[i]);
    Stc89NextAddress(st);
  }
  F();
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

// Option bytes 0 and 1 from configuration words 0 and 1; no power check.
void Stc89WriteConfig(ModuleState& st) {
  const auto byte0 = static_cast<uint8_t>(st.record[0] & 0xFF);
  const auto byte1 = static_cast<uint8_t>(st.record[1] & 0xFF);
  Stc89Setup();
  Vcc(5000);
  Bus(kBusModeDrive);
  SetPinLevels(kModePins, kConfigMode);
  Stc89SetAddress(st, 0);
  F();
  Stc89ProgramByte(byte0);
  Stc89NextAddress(st);
  Stc89ProgramByte(byte1);
  VccOff();
}

// ---------------------------------------------------------------- init and emitter

InitResult Stc89Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || !RowNamesChip(st.row->name)) return InitResult::Refused;
  if (FindDeviceNameMarker("STC89") != 0) {
    ShowTextMessage("Warning:Only for 2006/07/08 chip mark*提醒：只能烧录06/07/08年的芯片！");
  }
  ShowPackagePicture();
  UseSocketPackage(StandardSocketPackage());
  RouteGndToPin(20);
  SetVppVoltage(5000);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

// The grid is among the general lines; the in-system choice follows it.
void Stc89Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitScriptWithoutGrid(lines, st.row->lastAddress < kUpperIspChoiceFrom ? ScriptTable(kLinesLowerIsp)
                                                                          : ScriptTable(kLinesUpperIsp));
}

// ReadId does nothing for these chips.
constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Stc89Erase},   {OpBlank, Stc89Blank},         {OpWrite, Stc89Write},
    {OpVerify, Stc89Verify}, {OpWriteConfig, Stc89WriteConfig}, {OpRead, Stc89Read},
    {OpReadId, DoesNothing<ModuleState>},
};

constexpr ModuleDefinition<ModuleState> kStc89 = {
    "Stc89", &state, Stc89Init, Stc89Options, kLinesLowerIsp, kOperations,
};

// ReadId, which the script disables.
constexpr int32_t kUnscriptedCodes[] = {OpReadId};

const bool registered = RegisterModule(kStc89, Stc89Command, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t Stc89Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kStc89, code, buffer, record, lines);
}
