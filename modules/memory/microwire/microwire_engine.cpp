/*
 * Drives a serial EEPROM bit by bit over chip select, clock and data pins to read, compare, write
 * and erase it. The chip row and the module's traits, both held in the state, decide widths, pins
 * and supply routing, so a row must be bound before any operation runs. An operation starts
 * through MwStart, sends its commands through MwSendBits and, once done, routes the supplies off.
 * Compares report through the shared errorFlag, errorAddress and errorData.
 */
#include "modules/memory/microwire/microwire_engine.h"

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"

namespace memory::microwire {

namespace {

// The wait after each written word of the 93Cxx modules, in CmdWait1ms, by the
// delay choice (option word 128).
constexpr int32_t kDelayWord = 128;
// Indexed by the delay choice, so its order and length must match kMicrowireDelayItems and the
// count 6 passed to ChoiceIndex; choice 3 gives 10.
constexpr int32_t kByteDelayTable[] = {1, 2, 5, 10, 20, 50};
constexpr int32_t kEraseWaits = 3;

const MicrowirePins& Pins(const MicrowireState& st) { return st.traits->pins; }

// ORG high for the x16 organisation, low for x8.
void SetOrganisation(const MicrowireState& st) { SetPinLevel(st.row->dataBits == 16, Pins(st).org); }

void MwPrepare(MicrowireState& st) {
  const MicrowireTraits& t = *st.traits;
  RouteVppToPin(0);
  SetAllPins(1);
  ReleasePin(t.pins.di, false);
  // DO becomes an input before the chip gets its supply, because SetAllPins(1) has just set it
  // high and the chip drives this line itself.
  ReleasePin(t.pins.dout, true);
  SetPinHigh(t.pins.pin7);
  SetPinLow(t.pins.sk);
  SetPinLow(t.pins.cs);
  // Ground is set up after SetAllPins(1), which would otherwise leave this pin high.
  if (t.routeGnd) RouteGndToPin(t.pins.gnd);
  if (t.driveGndLow) SetPinLow(t.pins.gnd);
  if (t.vccThroughVpp) {
    RouteVppToPin(t.pins.vcc);
  } else {
    RouteVccToPin(t.pins.vcc);
  }
  SetOrganisation(st);
  FlushCommands();
}

// CS high, READ or WRITE and the address.
void MwAddressCommand(const MicrowireState& st, uint32_t opcode, int32_t word) {
  if (st.traits->orgHighBeforeEachCommand) SetPinHigh(Pins(st).org);
  SetPinHigh(Pins(st).cs);
  MwSendOpcode(st, opcode);
  MwSendBits(st, static_cast<uint32_t>(word), st.row->addrBits);
}

// Dropping CS ends the instruction and lets the chip program the word during the queued wait; the
// flush is left to the loop in MicrowireWrite.
void MwWriteWord(MicrowireState& st, int32_t word, uint32_t value) {
  MwAddressCommand(st, kMwWrite, word);
  MwSendBits(st, value, st.row->dataBits);
  SetPinLow(Pins(st).cs);
  QueueDelayTicks(kByteDelayTable[ChoiceIndex(st.record, kDelayWord, 6)]);
}

int32_t EndProgress(const MicrowireState& st, bool endsAtLast) { return endsAtLast ? st.row->lastAddress : -1; }

// The buffer bytes of one chip word: its low byte, or both bytes low first.
uint32_t BufferWord(const MicrowireState& st, int32_t b) {
  uint32_t value = 0;
  // Bytes 0x34, 0x12 with two bytes per word give 0x1234; with one byte per word the high half
  // stays 0.
  for (int32_t k = 0; k < st.traits->bytesPerWord; ++k) value |= static_cast<uint32_t>(st.buffer[b + k]) << (8 * k);
  return value;
}

// Every word read in turn: stored (Read), compared with the buffer (Verify) or
// with 0xFF bytes (Blank), up to the first byte that differs.
enum class Pass { Read, Verify, Blank };

// b counts buffer bytes and b / step chip words: lastAddress 127 with step 2 visits words 0 to 63.
// With step 2, lastAddress must be odd, or b + k would run one byte past it.
void ReadWords(MicrowireState& st, Pass pass) {
  if (!MwStart(st)) return;
  const MicrowireTraits& t = *st.traits;
  const int32_t step = t.bytesPerWord;
  for (int32_t b = 0; b <= st.row->lastAddress; b += step) {
    ShowRunProgress(b);
    const uint32_t value = MwReadWord(st, b / step);
    for (int32_t k = 0; k < step; ++k) {
      const uint8_t byte = static_cast<uint8_t>(value >> (8 * k));
      if (pass == Pass::Read) {
        st.buffer[b + k] = byte;
        continue;
      }
      if (byte == (pass == Pass::Verify ? st.buffer[b + k] : 0xFF)) continue;
      if (pass == Pass::Verify) ShowRunProgress(b);
      errorFlag = 1;
      errorAddress = b + k;
      errorData = byte;
      MwSuppliesOff(st);  // a failed compare leaves no supply on the chip
      return;
    }
  }
  // A read leaves errorFlag as it was; a verify or blank check clears it only after the whole chip
  // has matched.
  if (pass != Pass::Read) errorFlag = 0;
  ShowRunProgress(EndProgress(st, pass == Pass::Read ? t.readProgressEndsAtLast : t.progressEndsAtLast));
  MwSuppliesOff(st);
}

}  // namespace

void MwSendBits(const MicrowireState& st, uint32_t value, int32_t count) {
  const MicrowirePins& pins = Pins(st);
  // Moves the field's top bit to bit 15, the one tested below: opcode 6 in 3 bits becomes 0xC000
  // and goes out as 1, 1, 0. count must not exceed 16, or the shift turns negative.
  uint32_t shifted = value << (16 - count);
  for (int32_t i = 0; i < count; ++i) {
    // DI is set before SK rises, since the chip takes the bit on the rising edge.
    SetPinLevel(shifted & 0x8000, pins.di);
    SetPinHigh(pins.sk);
    SetPinLow(pins.sk);
    shifted <<= 1;
  }
}

// The three bits include the start bit: 6 is 110, a start bit followed by the code 10.
void MwSendOpcode(const MicrowireState& st, uint32_t opcode) { MwSendBits(st, opcode, 3); }

void MwSpecialCommand(const MicrowireState& st, uint32_t sub) {
  SetPinHigh(Pins(st).cs);
  // Start bit, opcode 00 and the two-bit sub-code in one go: kMwEnableWrite gives 0x13, sent as
  // 10011. The sub-code fills the two highest address bits, so addrBits - 2 zeros complete the
  // instruction.
  MwSendBits(st, sub | 0x10, 5);
  MwSendBits(st, 0, st.row->addrBits - 2);
  SetPinLow(Pins(st).cs);
}

uint32_t MwReadWord(const MicrowireState& st, int32_t word) {
  const MicrowireTraits& t = *st.traits;
  MwAddressCommand(st, kMwRead, word);
  for (int32_t i = 0; i < st.row->dataBits; ++i) {
    SetPinHigh(t.pins.sk);
    SetPinLow(t.pins.sk);
    // Sampling follows a full clock pulse, so the first sample comes one clock after the last
    // address bit.
    PutCommandByte(t.socketVariant ? CmdSamplePins : CmdSampleBus);
  }
  SetPinLow(t.pins.cs);
  ReadReply64(replyBuffer);
  const int32_t bit = t.socketVariant ? 1 : 0;
  uint32_t value = 0;
  // Each sample is one reply byte, of which a single bit carries DO; the first becomes the most
  // significant bit. The reply buffer is shared, so the next read overwrites it.
  for (int32_t i = 0; i < st.row->dataBits; ++i) value = value << 1 | (replyBuffer[i] >> bit & 1);
  return value;
}

void MwSuppliesOff(const MicrowireState& st) {
  RouteVccToPin(0);
  if (st.traits->vccThroughVpp) RouteVppToPin(0);
}

bool MwStart(MicrowireState& st, bool erase) {
  if (st.traits->prepare != nullptr) {
    st.traits->prepare(st);
  } else {
    MwPrepare(st);
  }
  // Skipping the check still counts as a successful start, so the caller goes on.
  if (st.traits->powerCheckOnlyInErase && !erase) return true;
  return CheckPowerGood();
}

bool MicrowireBindRow(MicrowireState& st, const MicrowireTraits& traits) {
  // Only the address is kept, so the traits must outlive the state.
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  // The exit row has 0 address bits, which is how it is told from a real chip.
  return st.row != nullptr && st.row->addrBits != 0;
}

InitResult MicrowireInit(MicrowireState& st, const MicrowireTraits& traits) {
  if (!MicrowireBindRow(st, traits)) return InitResult::Refused;
  if (traits.socketVariant) {
    SetBusMode(15);
    SetVppVoltage(0);
    SetVccVoltage(5000);
    ShowSocketPlacement(15, 8, 0, 0);
  } else {
    SetVccVoltage(5000);
    LoadFpgaBitstream("p93cxxx.bit");
    ShowDipPlacement(8);
  }
  return InitResult::Bound;
}

void MicrowireDescribe(MicrowireState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress});
  EmitOptionScript(lines, st.traits->generalLines, kOneGroupWithoutRows, 0);
}

void MicrowireRead(MicrowireState& st) { ReadWords(st, Pass::Read); }
void MicrowireVerify(MicrowireState& st) { ReadWords(st, Pass::Verify); }
void MicrowireBlank(MicrowireState& st) { ReadWords(st, Pass::Blank); }

void MicrowireWrite(MicrowireState& st) {
  if (!MwStart(st)) return;
  const MicrowireTraits& t = *st.traits;
  // These chips power up with programming disabled, and MwStart has just set up the supply anew,
  // so the enable must come after it and before the first word.
  MwSpecialCommand(st, kMwEnableWrite);
  for (int32_t b = 0; b <= st.row->lastAddress; b += t.bytesPerWord) {
    ShowRunProgress(b);
    const int32_t word = b / t.bytesPerWord;
    if (t.writeWord != nullptr) {
      t.writeWord(st, word, BufferWord(st, b));
    } else {
      MwWriteWord(st, word, BufferWord(st, b));
    }
    FlushCommands();
  }
  MwSpecialCommand(st, kMwDisableWrite);
  if (t.writeClearsError) errorFlag = 0;
  ShowRunProgress(EndProgress(st, t.progressEndsAtLast));
  MwSuppliesOff(st);
}

void MicrowireErase(MicrowireState& st) {
  // Passing true keeps the power check even for modules that skip it in their other operations.
  if (!MwStart(st, true)) return;
  const MicrowireTraits& t = *st.traits;
  if (t.orgHighBeforeEachCommand) {
    SetPinHigh(t.pins.org);
    SetPinHigh(t.pins.cs);
  }
  MwSpecialCommand(st, kMwEnableWrite);
  MwSpecialCommand(st, kMwEraseAll);
  MwSpecialCommand(st, kMwDisableWrite);
  for (int32_t i = 0; i < kEraseWaits; ++i) {
    PutCommandByte(CmdWaitLong);
    if (t.orgHighBeforeEachCommand) FlushCommands();
  }
  MwSuppliesOff(st);
}

}  // namespace memory::microwire
