/*
 * Command handlers turn the serial programming commands into single clocks of an 8-bit exchange.
 * Whole-byte and hand-clocked shifts both end in ShiftBit, which asks the derived chip for its
 * answer and hands it each completed byte.
 */
#include "support/serial_shift_chip.h"

#include "link/protocol/command_stream.h"
#include "modules/common/isp_serial.h"

namespace qeltest {

SerialShiftChip::SerialShiftChip(ProgrammerModel& model) : model_(model) {
  model_.OnCommand(CmdIspShiftByte, [this](ProgrammerModel&, const ProgrammerModel::Bytes& c) {
    if (fastShift) ShiftByte(c[1]);
  });
  model_.OnCommand(CmdIspDataLow, [this](ProgrammerModel&, const ProgrammerModel::Bytes&) { mosi_ = 0; });
  model_.OnCommand(CmdIspDataHigh, [this](ProgrammerModel&, const ProgrammerModel::Bytes&) { mosi_ = 1; });
  model_.OnCommand(CmdIspClockHigh, [this](ProgrammerModel&, const ProgrammerModel::Bytes&) { ShiftBit(mosi_); });
  model_.OnCommand(CmdIspClockLow, [](ProgrammerModel&, const ProgrammerModel::Bytes&) {});
  for (uint8_t sample : {CmdSampleBus, CmdSampleLines}) {
    model_.OnCommand(sample, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) { m.AppendReply({miso_}); });
  }
}

void SerialShiftChip::ShiftBit(int bit) {
  if (!answers) {
    // With no chip, zeros push out older bits, so eight clocks bring the reply to 0.
    miso_ = static_cast<uint8_t>(miso_ << 1);
    return;
  }
  // The answer is fetched before this byte arrives, so it can depend only on bytes already
  // completed.
  if (bits_ == 0) out_ = Output();
  miso_ = static_cast<uint8_t>((miso_ << 1) | ((out_ >> (7 - bits_)) & 1));
  in_ = static_cast<uint8_t>((in_ << 1) | bit);
  if (++bits_ == 8) {
    bits_ = 0;
    ByteIn(in_);
  }
}

void SerialShiftChip::ShiftByte(uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) ShiftBit((byte >> bit) & 1);
}

}  // namespace qeltest
