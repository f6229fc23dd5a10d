/*
 * Runs the shared operations of chips programmed in parallel mode, with a module's constant traits
 * supplying the pins, mode levels, waits and hooks. ParallelInit must come first: it binds the
 * traits and the size to the state that later calls read. An operation then enters program mode
 * through the module's hook, sets mode and address, routes VPP where needed and hands the byte
 * loop to helpers that call back for addresses. Outcomes travel through the shared errorFlag,
 * chipId and replyBuffer rather than return values.
 */
#include "modules/mcs51/parallel/parallel_engine.h"

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"

namespace mcs51 {

namespace parallel {

namespace {

// The callable holds a reference to st, so it must not outlive the state. Going through SetAddress
// also refreshes st.addressLow, from which NextAddress continues.
AddressStep AddressOf(ParallelState& st) {
  return [&st](int32_t address) { SetAddress(st, address); };
}

SocketPackage PackageOf(const ParallelTraits& t) {
  // The mask sets bits 0 to 39. This return comes before the adapter test, so the 44-pin mask is
  // not applied to a DIP40-only module.
  if (t.dip40Only) return {"qel6620.bit", 20, 40, 31, 0xFFull << 32 | 0xFFFFFFFFu};
  SocketPackage package = StandardSocketPackage();
  // A zero mask in the traits keeps the standard one. Otherwise only bits 32 and up are replaced,
  // widened to 64 bits first because shifting a 32-bit value by 32 is undefined.
  if (OnAdapter44() && t.adapter44MaskHigh != 0) {
    package.contactMask = uint64_t{t.adapter44MaskHigh} << 32 | (package.contactMask & 0xFFFFFFFFu);
  }
  return package;
}

// Levels take effect in list order, so a WaitLong entry between VCC and VPP lets VCC settle before
// VPP is set.
void SetInitLevels(const ParallelState& st) {
  for (const SupplyLevel& level : st.traits->initLevels) {
    switch (level.kind) {
      case SupplyKind::Vcc:
        SetVccVoltage(level.millivolts);
        break;
      case SupplyKind::Vpp:
        SetVppVoltage(level.millivolts);
        break;
      case SupplyKind::WaitLong:
        PutCommandByte(CmdWaitLong);
        break;
      case SupplyKind::VccOfDevice: {
        const int32_t vcc = GetDeviceParam("vcc=");
        // A positive value from the device line wins; with 5000 in the traits, "vcc=3300" gives
        // 3300 and a value of 0 gives 5000.
        SetVccVoltage(vcc > 0 ? vcc : level.millivolts);
        break;
      }
      case SupplyKind::VccOfRow:
        SetVccVoltage(st.row->millivolts);
        break;
      case SupplyKind::VppOfRow:
        SetVppVoltage(st.row->millivolts);
        break;
      case SupplyKind::Gnd:
        RouteGndToPin(gndPin);
        break;
      case SupplyKind::None:
        break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- steps

void SetAddress(ParallelState& st, int32_t address) {
  // The low part is remembered for NextAddress, while bits 14 and 15 go to pins the traits name.
  // Address 0x4000 thus has bit 14 set and bit 15 clear.
  st.addressLow = PutAddressBits(address, 6);
  PutAddressBit(address, 14, st.traits->addressBit14Pin);
  PutAddressBit(address, 15, st.traits->addressBit15Pin);
}

// Works only from the remembered low part and does not touch the traits' pins for bits 14 and 15,
// so going from 0x3FFF to 0x4000 needs SetAddress.
void NextAddress(ParallelState& st) { st.addressLow = StepAddressLow(st.addressLow); }

void SetMode(const ParallelState& st, const char* levels) { SetPinLevels(st.traits->modePins, levels); }

void ResetPulse() {
  RouteGndToPin(gndPin);
  RouteVccToPin(vccPin);
  SetPinHigh(kPinRst);
  SetPinLow(kPinRst);
  FlushCommands();
}

bool EnterProgramMode(ParallelState& st) { return st.traits->enterProgramMode(st); }

bool EnterReadMode(ParallelState& st, const char* levels, bool checkPower) {
  const ParallelTraits& t = *st.traits;
  if (!EnterProgramMode(st)) return false;
  // A module whose entry already sets the address gets its mode levels only after the power check;
  // the others get mode and address before VPP is routed.
  if (!t.entrySetsAddress) {
    SetMode(st, levels);
    SetAddress(st, 0);
    FlushCommands();
  }
  if (t.readsWithVpp) RouteVppToPin(vppPin);
  if (checkPower && !CheckPowerGood()) return false;
  if (t.entrySetsAddress) SetMode(st, levels);
  return true;
}

void ProgramByte(ParallelState& st, uint8_t value) { st.traits->programByte(st, value); }

int32_t ByteWaitCount(const ParallelState& st) {
  const ByteWait& wait = st.traits->byteWait;
  // With base 2 and perSpeed 2, choice index 0 gives 2 waits and index 1 gives 4.
  return wait.base + wait.perSpeed * ChoiceIndex(st.record, kSpeedChoiceWord, 2);
}

void QueueWaits(const WaitList& waits) {
  // The second bound stops at four opcodes even if count is larger.
  for (int32_t i = 0; i < waits.count && i < 4; ++i) PutCommandByte(waits.opcodes[i]);
}

void StrobeAleProg(const Strobe& strobe) {
  SetPinLow(kPinAleProg);
  QueueWaits(strobe.low);
  SetPinHigh(kPinAleProg);
  QueueWaits(strobe.high);
}

// ---------------------------------------------------------------- hooks the engine offers

void ProgramByteFramedByP27(ParallelState& st, uint8_t value) {
  // The data is on the bus before ALE/PROG falls, and P2.7 stays high until the waits are over.
  // The speed choice stretches only those waits; the low pulse stays at 100 us.
  PutDataBus(value);
  SetPinHigh(kPinP27);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kPinAleProg);
  const int32_t waits = ByteWaitCount(st);
  for (int32_t i = 0; i < waits; ++i) PutCommandByte(st.traits->byteWait.opcode);
  SetPinLow(kPinP27);
}

bool QuerySignatureBlock(ParallelState& st) {
  const ParallelTraits& t = *st.traits;
  if (!EnterProgramMode(st)) return false;
  SetBusMode(kBusModeRead);
  ReleaseXtalPins();
  SetControlPins();
  SetMode(st, t.modes.id);
  if (t.readsWithVpp) {
    RouteVppToPin(vppPin);
    if (!CheckPowerGood()) return false;
  }
  SetAddress(st, 0);
  ReadReply256(replyBuffer);
  // The three identification bytes sit at offsets 0x30 to 0x32 of the block read from address 0.
  // An earlier false return leaves chipId as it was.
  chipId[0] = replyBuffer[0x30];
  chipId[1] = replyBuffer[0x31];
  chipId[2] = replyBuffer[0x32];
  if (t.idEndsWithPinsHigh) {
    RouteVppToPin(0);
    SetAllPins(1);
    RouteVccToPin(0);
  } else {
    SuppliesOff();
  }
  return true;
}

bool QuerySignaturePages(ParallelState& st) {
  if (!EnterProgramMode(st)) return false;
  SetBusMode(kBusModeRead);
  SetMode(st, st.traits->modes.id);
  ReadSignaturePages(AddressOf(st));
  return true;
}

bool ChipNotProtected(ParallelState& st) {
  if (!st.traits->queryId(st)) return false;
  // Only FF in both of the first two bytes counts as protected; the third is not looked at.
  if (chipId[0] != 0xFF || chipId[1] != 0xFF) return true;
  if (st.traits->protectedMessage != nullptr) LogLine(st.traits->protectedMessage);
  errorFlag = 1;
  return false;
}

bool IdentificationPasses(ParallelState& st) {
  const ParallelTraits& t = *st.traits;
  if (!t.queryId(st)) return false;
  const bool threeBytes = t.idComparedBytes == 3;
  if (t.idComparisonLine && threeBytes) {
    LogLine(FormatText("R=(%02x,%02x,%02x)  S=(%02x,%02x,%02x)", chipId[0], chipId[1], chipId[2], expectedId[0],
                       expectedId[1], expectedId[2]));
  } else if (t.idComparisonLine) {
    LogLine(FormatText("R=(%02x,%02x)  S=(%02x,%02x)", chipId[0], chipId[1], expectedId[0], expectedId[1]));
  }
  // Drops an error left by the query or an earlier step, so that only the comparison below
  // decides.
  if (t.idClearsError) errorFlag = 0;
  // The third byte counts only when three are compared and the first expected byte is not 0: 31
  // read against 30 expected then fails, but is ignored with two.
  const bool matches = IdentificationMatches() && (!threeBytes || expectedId[0] == 0 || chipId[2] == expectedId[2]);
  if (matches || (t.idAlsoPasses != nullptr && t.idAlsoPasses(st))) return true;
  errorFlag = 1;
  if (t.idMismatchMessage != nullptr) LogLine(t.idMismatchMessage);
  return false;
}

// ---------------------------------------------------------------- init and emitter

InitResult ParallelInit(ParallelState& st, const ParallelTraits& traits) {
  // Only the address is kept, so the traits must outlive the state; the modules pass
  // namespace-scope constants.
  st.traits = &traits;
  if (traits.sizeKey != nullptr) {
    selectedSubType = 0;
    st.row = SubTypeRowAt(traits.rows, 0);
    // The code area must fit the code buffer (a larger size is refused).
    const int32_t size = GetDeviceParam(traits.sizeKey);
    if (st.row == nullptr || size > kCodeBufferSize) return InitResult::Refused;
    // A size of 0x2000 gives last address 0x1FFF.
    st.lastAddress = size - 1;
  } else {
    st.row = SubTypeRowAt(traits.rows, selectedSubType);
    if (st.row == nullptr) return InitResult::Refused;
    st.lastAddress = st.row->lastAddress;
  }
  ShowPackagePicture();
  UseSocketPackage(PackageOf(traits));
  if (traits.initRoutesGnd) RouteGndToPin(gndPin);
  SetInitLevels(st);
  return InitResult::Bound;
}

void ParallelDescribe(ParallelState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, st.traits->generalLines, st.traits->configGroups, ConfigGroupOfDevice());
}

// ---------------------------------------------------------------- operations

void ParallelErase(ParallelState& st) {
  if (!EnterProgramMode(st)) return;
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  SetMode(st, st.traits->modes.erase);
  FlushCommands();
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  StrobeAleProg(st.traits->eraseStrobe);
  FlushCommands();
  SuppliesOff();
  // Reached only after a good power check; the early returns leave errorFlag untouched.
  errorFlag = 0;
}

void ParallelBlank(ParallelState& st) {
  const ParallelTraits& t = *st.traits;
  if (t.resetPulse) ResetPulse();
  if (t.blankCheck != nullptr && !t.blankCheck(st)) return;
  CompareCodeArea(
      [&] { return EnterReadMode(st, t.modes.blank != nullptr ? t.modes.blank : t.modes.read, t.comparesCheckPower); },
      AddressOf(st), st.lastAddress, nullptr);
}

void ParallelWrite(ParallelState& st) {
  const ParallelTraits& t = *st.traits;
  if (t.resetPulse) ResetPulse();
  // The check may end with the supplies off, as QuerySignatureBlock does, so program mode is
  // entered again after it.
  if (t.writeCheck != nullptr && !t.writeCheck(st)) return;
  if (!EnterProgramMode(st)) return;
  if (t.waitBeforeWrite) PutCommandByte(CmdWait10ms);
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  ReleasePin(t.writeReleasedPin, 1);
  SetControlPins();
  SetMode(st, t.modes.write);
  if (t.writeSetsAddress) SetAddress(st, 0);
  FlushCommands();
  RouteVppToPin(vppPin);
  if (t.eaLowWhileWriting) SetPinLow(kPinEaVpp);
  if (!CheckPowerGood()) return;
  WriteByteBlocks(
      AddressOf(st),
      [&st](int32_t address) {
        // The byte is programmed before the address steps; the other order would put the block's
        // first byte one address too high.
        ProgramByte(st, st.buffer[address]);
        NextAddress(st);
      },
      st.lastAddress, t.writeBlock);
}

void ParallelVerify(ParallelState& st) {
  const ParallelTraits& t = *st.traits;
  if (t.vccBeforeVerify != 0) SetVccVoltage(t.vccBeforeVerify);
  if (!EnterReadMode(st, t.modes.read, t.comparesCheckPower)) return;
  // End addresses are exclusive: with last address 0x1FFF and 0x800 data bytes, code is 0 to
  // 0x1FFF and data 0x2000 to 0x27FF.
  const int32_t dataStart = st.lastAddress + 1;
  // A byte that differs routes VPP, then VCC, off, as the good end does.
  const auto mismatch = [&] {
    SuppliesOff();
    if (t.vccAfterVerify != 0) SetVccVoltage(t.vccAfterVerify);
  };
  if (!ComparePages(AddressOf(st), 0, dataStart, st.buffer)) return mismatch();
  if (t.dataSize > 0) {
    SetMode(st, t.modes.dataRead);
    if (!ComparePages(AddressOf(st), dataStart, dataStart + t.dataSize, st.buffer, false)) return mismatch();
  }
  SuppliesOff();
  if (t.vccAfterVerify != 0) SetVccVoltage(t.vccAfterVerify);
  errorFlag = 0;
  ShowRunProgress(-1);
}

void ParallelRead(ParallelState& st) {
  const ParallelTraits& t = *st.traits;
  if (t.resetPulse) ResetPulse();
  // Reading asks for the power check whatever comparesCheckPower says.
  if (!EnterReadMode(st, t.modes.read, true)) return;
  const int32_t dataStart = st.lastAddress + 1;
  ReadPages(AddressOf(st), st.buffer, 0, dataStart);
  if (t.dataSize > 0) {
    SetMode(st, t.modes.dataRead);
    ReadPages(AddressOf(st), st.buffer, dataStart, dataStart + t.dataSize);
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

void ParallelReadId(ParallelState& st) {
  const ParallelTraits& t = *st.traits;
  if (t.resetPulse) ResetPulse();
  // A failed query logs nothing, since chipId could still hold an earlier chip's bytes.
  if (!t.queryId(st)) return;
  LogLine(FormatText(t.idLine, chipId[0], chipId[1], chipId[2]));
}

}  // namespace parallel

}  // namespace mcs51
