/*
 * Runs the chip operations of the PT modules as direct port commands. PtInit binds a traits record
 * and a type row to the state, which later operations read. Read, blank check and verify power up
 * through P, whose ending comes from the traits, and then share PageLoop; erase and write drive
 * their own control sequences. The state mirrors the control bits and low address byte last sent,
 * so one part can change while the rest stays.
 */
#include "modules/mcs51/pt28/pt28_engine.h"

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/frame/mcs51_frame.h"
#include "modules/mcs51/sequence_notation.h"

namespace mcs51::pt28 {

using namespace notation;

namespace {

// One control bit: Cn=v.
struct Bit {
  int32_t n;
  bool value;
};

// Sets the bits, then writes the control byte (K).
void K(PtState& st, std::initializer_list<Bit> bits = {}) {
  // Bits not listed keep their last value. Bits in one call change together in a single byte, so
  // separate calls are what fix the order of edges. In P the byte is 0xAE once C0 is low, then
  // 0xAF and 0xBF as C0 and C4 rise.
  for (const Bit& bit : bits) st.control[bit.n] = bit.value;
  uint8_t byte = 0;
  for (int32_t n = 0; n < 8; ++n) byte |= static_cast<uint8_t>(st.control[n] ? 1 << n : 0);
  PutPortCommand(2, byte);
}

void A(PtState& st, int32_t address) {
  st.addressLow = static_cast<uint8_t>(address & 0xFF);
  PutPortCommand(0, st.addressLow);
  PutPortCommand(1, static_cast<uint8_t>((address >> 8) & 0xFF));
}

// Leaves the high byte alone and wraps from 0xFF to 0x00. In PtWrite that can only follow a
// block's last byte, and A sends both address bytes before the next block.
void NextAddress(PtState& st) {
  ++st.addressLow;
  PutPortCommand(0, st.addressLow);
}

// Ready: always succeeds.
void R() {
  Bus(kBusModeRead);
  RouteClockToPin(kPinXtal1);
}

// The power-up up to C4=1, K; then the module's ending.
void P(PtState& st) {
  K(st, {{4, false}, {6, false}, {3, true}, {5, true}, {2, true}, {1, true}, {7, true}});
  VccOn();
  K(st, {{0, false}});
  W50us();
  K(st, {{0, true}});
  K(st, {{4, true}});
  st.traits->powerUpEnd(st);
}

// Address bit 16 at 0x10000.
void HighHalf(PtState& st, int32_t address) {
  // Tests for equality, so the calling loop must land exactly on 0x10000. C6 then stays high for
  // the following addresses because K keeps it.
  if (st.traits->c6IsAddressBit16 && address == 0x10000) K(st, {{6, true}});
}

// The pages below `limit`: progress, address, bit 16, then the block read into
// `buffer` at the page (null: the reply area, compared with `expected`, null:
// 0xFF). False at the first byte that differs.
bool PageLoop(PtState& st, int64_t limit, uint8_t* buffer, const uint8_t* expected) {
  // The limit is a last address, not a size: 0x0FFF still takes the page at 0x0F00.
  for (int32_t page = 0; page < limit; page += kPageSize) {
    ShowRunProgress(page);
    A(st, page);
    HighHalf(st, page);
    if (buffer != nullptr) {
      ReadReply256(buffer + page);
      continue;
    }
    ReadReply256(replyBuffer);
    const int32_t at = FirstMismatch(replyBuffer, expected ? expected + page : nullptr, kPageSize);
    if (at >= 0) {
      RecordMismatch(page + at, replyBuffer[at]);
      ShowRunProgress(errorAddress);
      return false;
    }
  }
  return true;
}

}  // namespace

InitResult PtInit(PtState& st, const PtTraits& traits) {
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  // A refusal leaves before any socket, pin or supply is set up.
  if (st.row == nullptr) return InitResult::Refused;
  ShowPackagePicture();
  SocketPackage package = StandardSocketPackage();
  package.bitFile = OnAdapter44() ? "tp2804p44.bit" : "tp2804.bit";
  UseSocketPackage(package);
  RouteGndToPin(20);
  SetVccVoltage(GetDeviceParam("vcc="));
  if (traits.setsVppAtInit) SetVppVoltage(0);
  return InitResult::Bound;
}

void PtDescribe(PtState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, st.traits->generalLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

void PowerUpEndWithPauses(PtState& st) {
  Times(3, Nop);
  K(st, {{6, true}});
  Times(3, Nop);
  K(st, {{4, false}, {6, false}});
  W50us();
  F();
}

// C4 falls one command before C6, where PowerUpEndWithPauses drops both in one byte. Both leave C6
// low, so reading starts in the lower 64 KiB when C6 is address bit 16.
void PowerUpEndStepped(PtState& st) {
  K(st, {{6, true}});
  K(st, {{4, false}});
  K(st, {{6, false}});
  F();
}

void PtRead(PtState& st) {
  R();
  P(st);
  A(st, 0);
  F();
  if (!Pwr()) return;
  PageLoop(st, st.row->lastAddress, st.buffer, nullptr);
  ShowRunProgress(-1);
  if (st.traits->readEndsWithVppOff) VppOff();
  VccOff();
}

// The normal ending routes the supplies off twice, around the flag and the progress.
void PtBlank(PtState& st) {
  R();
  P(st);
  if (!Pwr()) return;
  A(st, 0);
  F();
  if (!PageLoop(st, st.row->lastAddress, nullptr, nullptr)) {
    VppOff();
    VccOff();
    return;
  }
  VppOff();
  VccOff();
  errorFlag = 0;
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

void PtVerify(PtState& st) {
  R();
  P(st);
  A(st, 0);
  F();
  if (!Pwr()) return;
  // With last address 0x1FFFF and shortfall 296 the limit is 0x1FED7: the page at 0x1FE00 is
  // compared, the one at 0x1FF00 is not.
  if (!PageLoop(st, static_cast<int64_t>(st.row->lastAddress) - st.traits->verifyShortfall, nullptr, st.buffer)) {
    VppOff();
    VccOff();
    return;
  }
  errorFlag = 0;
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

// No power check.
void PtErase(PtState& st) {
  // R is needed for the clock routing; its read mode is replaced at once.
  R();
  Bus(kBusModeDrive);
  K(st, {{6, true}, {4, false}, {3, false}, {5, true}, {2, true}, {1, false}, {7, false}});
  VccOn();
  K(st, {{0, false}});
  W50us();
  K(st, {{0, true}});
  A(st, 0xFFFF);
  D(0xFF);
  K(st, {{2, false}});
  K(st, {{7, true}});
  K(st, {{2, true}});
  K(st, {{7, false}});
  K(st, {{5, false}});
  WL();
  WL();
  K(st, {{7, true}});
  K(st, {{5, true}, {2, false}});
  K(st, {{5, false}, {2, true}});
  VccOff();
  errorFlag = 0;
}

// Blocks of 64 from 0 to the module's fixed end, whatever the row.
void PtWrite(PtState& st) {
  // Changes the buffer in place, so a later verify against the same buffer expects the changed
  // bytes.
  st.traits->prepareBuffer(st.buffer);
  R();
  Bus(kBusModeDrive);
  A(st, 0);
  D(0xFF);
  K(st, {{0, true}, {6, true}, {4, false}, {3, true}, {5, true}, {2, true}, {1, true}, {7, true}});
  VccOn();
  W10ms();
  K(st, {{6, false}});
  K(st, {{0, false}});
  Nop();
  K(st, {{0, true}, {6, st.traits->writeOpeningC6}, {3, false}, {5, true}, {2, false}, {1, false}});
  K(st, {{4, true}});
  K(st, {{2, true}});
  K(st, {{7, false}});
  K(st, {{5, false}});
  F();
  if (!Pwr()) return;
  // writeEnd is a last address: 0xFFFF gives 1024 blocks, the last at 0xFFC0. The buffer must
  // reach that far even for a smaller row.
  for (int32_t block = 0; block < st.traits->writeEnd; block += 64) {
    F();
    ShowRunProgress(block);
    HighHalf(st, block);
    A(st, block);
    K(st, {{2, true}});
    K(st, {{7, false}});
    K(st, {{5, false}});
    for (int32_t j = 0; j < 64; ++j) {
      D(st.buffer[block + j]);
      K(st, {{1, true}});
      Nop();
      K(st, {{1, false}});
      NextAddress(st);
    }
    K(st, {{7, true}});
    K(st, {{2, false}});
    K(st, {{5, true}});
  }
  F();
  ShowRunProgress(-1);
  VccOff();
}

}  // namespace mcs51::pt28
