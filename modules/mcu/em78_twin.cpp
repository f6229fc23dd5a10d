/*
 * Runs blank check, write, verify, read and configuration access for two chip families from one
 * sequence, steered by the traits and row held in the state. Em78TwinInit has to bind both first,
 * since the operations use them without a null check. The private steps power the chip and enter
 * the mode; the serial engine's loops then move the words, and its result helpers set the error
 * state and drop the supplies.
 */
#include "modules/mcu/em78_twin.h"

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"

namespace mcu {

namespace {

constexpr Em78WordTraits kWord = {.nopBeforePulse = false, .clockLine = 6, .clockPulses = 2, .areaLine = 6};

// The row that puts VCC on socket pin 8 gets two more address pulses at the entry.
constexpr int32_t kExtraClockVccPin = 8;

void Em78TwinPowerOn(const Em78TwinState& st) {
  DisablePinDrivers();
  // Overrides the VCC the operation set just before, so traits with this flag need readVcc and
  // writeVcc at 5000 for those values to hold.
  if (st.traits->levelsAtPowerOn) {
    SetVccVoltage(5000);
    SetVppVoltage(12000);
  }
  RouteGndToPin(st.row->gndPin);
  RouteVccToPin(st.row->vccPin);
  SetAuxLevels({AuxLineHigh(3), AuxLineLow(5), AuxLineLow(6), AuxLineLow(2), AuxLineLow(1)});
  if (st.traits->flushAtPowerOn) FlushCommands();
}

void Em78TwinEnterMode(const Em78TwinState& st, bool configArea) {
  // The area level has to be in place before VPP is routed, because the same line starts clocking
  // after the two waits.
  SetAuxLevels({AuxLineHigh(5), AuxLineLow(4), AuxLineHigh(4), AuxLineLow(2), AuxLineLow(1), {kWord.areaLine, configArea}});
  RouteVppToPin(st.row->vppPin);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  Em78ClockAddress(kWord);
  // Such a row gets four pulses at the entry instead of two.
  if (st.row->vccPin == kExtraClockVccPin) Em78ClockAddress(kWord);
  FlushCommands();
}

// VCC for reading, power-up, the area, and the read strobe low.
void Em78TwinEnterReading(const Em78TwinState& st, bool configArea) {
  SetVccVoltage(st.traits->readVcc);
  Em78TwinPowerOn(st);
  Em78TwinEnterMode(st, configArea);
  SetAuxLineLow(kEm78ReadLine);
}

void Em78TwinCompare(const Em78TwinState& st, const uint8_t* buffer, Em78PairCheck check) {
  Em78TwinEnterReading(st, false);
  // A mismatch has already recorded the error and cut the supplies; going on would clear
  // errorFlag.
  if (!Em78CompareBlocks(kWord, st.row->codeLast, buffer, check)) return;
  Em78ReportSuccess();
}

}  // namespace

InitResult Em78TwinInit(Em78TwinState& st, const Em78TwinTraits& traits) {
  // Only the address is kept, so the traits must outlive the state.
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  LoadFpgaBitstream(traits.bitstream);
  SetVppVoltage(12000);
  SetVccVoltage(5000);
  RouteGndToPin(st.row->gndPin);
  traits.showPlacement(selectedSubType);
  return InitResult::Bound;
}

void Em78TwinOptions(Em78TwinState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words,
                {.lastAddress = st.row->codeLast, .gndPin = st.row->gndPin, .contactMask = st.traits->contactMask});
  EmitOptionScript(lines, st.traits->generalLines, st.traits->configGroups, ConfigGroupOfDevice(),
                   GroupEnd::DigitLine);
}

void Em78TwinBlank(Em78TwinState& st) { Em78TwinCompare(st, st.buffer, Em78BlankPair); }

void Em78TwinVerify(Em78TwinState& st) { Em78TwinCompare(st, st.buffer, Em78VerifyPair); }

void Em78TwinRead(Em78TwinState& st) {
  Em78TwinEnterReading(st, false);
  Em78ReadBlocks(kWord, st.row->codeLast, st.buffer);
  // Restores the little-endian layout that Verify and Write expect in the buffer.
  Em78SwapPairs(st.buffer, st.row->codeLast);
  ShowRunProgress(-1);
  Em78SuppliesOff();
}

// A weak supply ends the write before VPP, with VCC still routed.
void Em78TwinWrite(Em78TwinState& st) {
  if (!CheckCdsFile()) return;
  SetVccVoltage(st.traits->writeVcc);
  Em78TwinPowerOn(st);
  if (!CheckPowerGood()) return;
  Em78TwinEnterMode(st, false);
  SetAuxLineHigh(kEm78ReadLine);
  Em78WriteWords(kWord, st.buffer, st.row->codeLast, 0xF);
  Em78ReportSuccess();
}

void Em78TwinReadConfig(Em78TwinState& st) {
  Em78TwinEnterReading(st, true);
  Em78ReadWord(kWord);
  // The reply is fetched as a whole block although one word was read; only its first two bytes are
  // used.
  ReadReply64(replyBuffer);
  Em78SuppliesOff();
  const uint32_t value = Em78ReplyWord(0) & st.traits->configMask;
  LogLine(FormatText("Config =%04x", value));
  st.record[0] = value;
}

// Opens the run window, which it leaves open.
void Em78TwinWriteConfig(Em78TwinState& st) {
  ShowRunProgress(0);
  SetVccVoltage(st.traits->writeVcc);
  Em78TwinPowerOn(st);
  Em78TwinEnterMode(st, true);
  SetAuxLineHigh(kEm78ReadLine);
  Em78WriteWord(kWord, st.record[0]);
  // Also sends the word still queued, as Em78WriteWord does not flush.
  Em78SuppliesOff();
}

}  // namespace mcu
