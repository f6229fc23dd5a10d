/*
 * Drives mode pins and addresses for the Dallas chips, programs their lock modes, and compares and
 * logs signatures. The low address byte kept in DsState links A to NextAddress, so A must run
 * first.
 */
#include "modules/mcs51/dallas/dallas.h"

#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/frame/mcs51_frame.h"
#include "modules/mcs51/sequence_notation.h"

namespace mcs51::dallas {

using namespace notation;

void M(int32_t a, int32_t b, int32_t c, int32_t d) {
  SetPinLevel(a, kPinP26);
  SetPinLevel(b, kPinP27);
  SetPinLevel(c, kPinP36);
  SetPinLevel(d, kPinP37);
}

void A(DsState& st, int32_t address) {
  st.addressLow = PutAddressBits(address, 6);
  PutAddressBit(address, 14, kPinP34);
  PutAddressBit(address, 15, kPinP35);
}

// Steps the low byte only: after 0x1FF, a new call of A has to put out 0x200.
void NextAddress(DsState& st) { st.addressLow = StepAddressLow(st.addressLow); }

// The caller powers the chip beforehand and passes its own pulse routine as programStep.
void LockMode(const DsState& st, void (*programStep)(uint8_t value)) {
  switch (ChoiceIndex(st.record, kLockModeWord, 4)) {
    case 1:
      M(1, 1, 1, 1);
      break;
    case 2:
      M(1, 1, 0, 0);
      break;
    case 3:
      M(1, 0, 1, 0);
      break;
    default:
      break;
  }
  H(13);
  programStep(0xFF);
}

void LogIdentification(const DsState& st) {
  LogLine(FormatText("ID= %02x,%02x,%02x,  Watchdog=%02x", chipId[0], chipId[1], chipId[2], st.watchdog));
}

bool SignatureMatches() {
  if (expectedId[0] == 0) return true;
  return chipId[0] == expectedId[0] && chipId[1] == expectedId[1] && chipId[2] == expectedId[2];
}

// Reads row without a test, so the module's Init must have found one.
void DsDescribe(DsState& st, uint32_t* words, ScriptLines* lines, ScriptTable general) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, general, kWatchdogGroup, ConfigGroupOfDevice());
}

}  // namespace mcs51::dallas
