#include "modules/mcs51/sm59/sm59_engine.h"

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/sequence_notation.h"

namespace mcs51::sm59 {

using namespace notation;

namespace {

void SetLevel(const InitLevel& level) {
  if (level.vpp) {
    SetVppVoltage(level.millivolts);
  } else {
    SetVccVoltage(level.millivolts);
  }
}

void SetLevels(const SmTraits& traits) {
  for (const InitLevel& level : traits.levels) SetLevel(level);
}

// The first page address at or above `limit`: the loops run while the page is below it.
int64_t PagesEnd(int64_t limit) { return limit <= 0 ? 0 : (limit + kPageSize - 1) / kPageSize * kPageSize; }

}  // namespace

InitResult SmInit(SmState& st, const SmTraits& traits) {
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  if (traits.levelsBeforeDesign) SetLevels(traits);
  ShowPackagePicture();
  UseSocketPackage(StandardSocketPackage());
  gndPin = 20;
  RouteGndToPin(gndPin);
  if (!traits.levelsBeforeDesign) SetLevels(traits);
  return InitResult::Bound;
}

void SmDescribe(SmState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, st.traits->generalLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

void A(SmState& st, int32_t address) {
  st.addressLow = PutAddressBits(address, 8);
  if (st.traits->bit16Pin != 0 && selectedSubType == 7) PutAddressBit(address, 16, st.traits->bit16Pin);
}

void NextAddress(SmState& st) { st.addressLow = StepAddressLow(st.addressLow); }

void Sm59ModePins(int32_t value) {
  SetPinLevel(value & 1, kPinP34);
  SetPinLevel(value & 2, kPinP35);
}

void Sm59ProgramByte(SmState& st, uint8_t value) {
  const int32_t strobe = st.traits->strobePin;
  D(value);
  L(strobe);
  L(17);
  H(17);
  W50us();
  H(strobe);
}

void ReadPageLoop(SmState& st) {
  ReadPages([&](int32_t page) { A(st, page); }, st.buffer, 0, static_cast<int32_t>(PagesEnd(st.row->lastAddress)));
  ShowRunProgress(-1);
}

bool ComparePageLoop(SmState& st, int64_t limit, const uint8_t* expected) {
  return ComparePages([&](int32_t page) { A(st, page); }, 0, static_cast<int32_t>(PagesEnd(limit)), expected);
}

void WritePageLoop(SmState& st) {
  for (int32_t page = 0; page < st.row->lastAddress; page += kPageSize) {
    ShowRunProgress(page);
    A(st, page);
    for (int32_t j = 0; j < kPageSize; ++j) {
      st.traits->programByte(st, st.buffer[page + j]);
      NextAddress(st);
    }
    F();
  }
  ShowRunProgress(-1);
}

// ---------------------------------------------------------------- the SM59 pair

namespace {

// Blank and Verify end below the ISP area the user chose; an unset choice counts
// as none, a size beyond the module's as its largest. An area over the whole
// chip (size 8 on a 4 KiB row) leaves nothing below it: both refuse before
// anything is switched on.
int64_t CompareLimit(const SmState& st) {
  const int64_t last = st.row->lastAddress;
  if (st.traits->ispSizes == 0) return last;
  return last - 512 * int64_t{ChoiceIndex(st.record, kIspSizeWord, st.traits->ispSizes)};
}

// The read-mode set-up of the pair's Read, Blank and Verify: strobe pin and PSEN
// low, VPP off, mode 0.
void Sm59ReadMode(SmState& st) {
  L(st.traits->strobePin);
  L(kPinPsen);
  VppOff();
  M(st, 0);
}

}  // namespace

void Sm59Read(SmState& st) {
  Vcc(4400);
  S(st);
  Sm59ReadMode(st);
  if (!Pwr()) return;
  F();
  ReadPageLoop(st);
  H(st.traits->strobePin);
  VccOff();
}

void Sm59Blank(SmState& st) {
  const int64_t limit = CompareLimit(st);
  if (!RangeHoldsAddress(0, limit)) return;
  Vcc(4400);
  S(st);
  if (!Pwr()) return;
  Sm59ReadMode(st);
  CompareWithEndings(
      st, limit, nullptr,
      [] {
        VppOff();
        VccOff();
      },
      [&] {
        H(st.traits->strobePin);
        VppOff();
        VccOff();
      });
}

void Sm59Verify(SmState& st) {
  const int64_t limit = CompareLimit(st);
  if (!RangeHoldsAddress(0, limit)) return;
  Vcc(4400);
  S(st);
  Sm59ReadMode(st);
  if (!Pwr()) return;
  CompareWithEndings(
      st, limit, st.buffer, [] { VccOff(); },
      [&] {
        H(st.traits->strobePin);
        VppOff();
        VccOff();
      });
}

void Sm59Write(SmState& st) {
  if (st.traits->writeVcc != 0) Vcc(st.traits->writeVcc);
  S(st);
  H(kPinPsen);
  Bus(kBusModeDrive);
  A(st, 0);
  M(st, 0);
  if (!Pwr()) return;
  WritePageLoop(st);
  H(st.traits->strobePin);
  VppOff();
  VccOff();
}

// ---------------------------------------------------------------- the SM89 pair

void StrobeDelay(const SmState& st) {
  switch (st.record[kStrobeDelayWord]) {
    case 0:
      Nop();
      break;
    case 1:
      W50us();
      break;
    case 2:
      W100us();
      break;
    default:
      break;
  }
}

}  // namespace mcs51::sm59
