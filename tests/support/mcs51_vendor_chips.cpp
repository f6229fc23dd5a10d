/*
 * Emulates eight chips by hooking each one onto a ProgrammerModel in its constructor. OnCommand
 * handlers take bus puts, shifted bytes and samples. In most chips an AfterCommand handler also
 * watches pins, ports or control lines for the edges that latch, program or erase. Latched bytes
 * build up address, data and command state, a strobe applies that state to the arrays, and a
 * sample reads them back. The handlers capture `this`, so a chip must stay where it was built for
 * as long as the model may call them. Programming overwrites the stored byte outright and does not
 * merge it with the old bits.
 */
#include "support/mcs51_vendor_chips.h"

#include <algorithm>
#include <utility>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "support/mcs51_design_opcodes.h"

namespace qeltest {

namespace {

using Bytes = ProgrammerModel::Bytes;

constexpr uint8_t kBusPut = 0x21;
constexpr uint8_t kBusSample = 0x22;
constexpr uint8_t kPin20Sample = 0x25;
constexpr uint8_t kPin20Put = 0x26;
constexpr int kPageSize = 256;

// The size test comes first, so one-byte commands that reach an AfterCommand handler are never
// indexed past their end.
bool IsPin(const Bytes& command, uint8_t opcode, int pin) {
  return command.size() >= 2 && command[0] == opcode && command[1] == pin;
}

// A control-line write (register 18): the line and whether it goes high.
bool IsControlLine(const Bytes& command, int& line, bool& high) {
  if (command.size() != 3 || command[0] != CmdWriteRegister || command[1] != RegControlLines) return false;
  line = command[2] & 0x7F;
  high = (command[2] & 0x80) != 0;
  return true;
}

// Pin 21 carries address bit 8 and pin 28 bit 15; an undriven pin counts as 0. With low = 0x55 and
// pins 21, 23, 25 and 27 high, the result is 0x5555.
int32_t Port2Address(const ProgrammerModel& model, uint8_t low) {
  int32_t address = low;
  for (int bit = 0; bit < 8; ++bit) address |= model.DrivenLevel(21 + bit).value_or(0) << (8 + bit);
  return address;
}

}  // namespace

// ---------------------------------------------------------------- Msu2964Chip

Msu2964Chip::Msu2964Chip(ProgrammerModel& model, int32_t size) : memory(static_cast<size_t>(size), 0xFF) {
  model.OnCommand(kBusPut, [this](ProgrammerModel&, const Bytes& c) { low_ = c[1]; });
  model.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const Bytes&) {
    m.AppendReply({memory[static_cast<size_t>(Address(m)) % memory.size()]});
  });
  model.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    // The cycle is taken as pin 17 goes low, so the address and port 0 must be set up before it.
    // Pin 30 must be driven low; left undriven it counts as high and the cycle is ignored.
    if (IsPin(c, CmdPinLow, 17) && m.DrivenLevel(30).value_or(1) == 0) Cycle(Address(m), m.Port(0).value_or(0));
  });
}

int32_t Msu2964Chip::Address(const ProgrammerModel& model) const { return Port2Address(model, low_); }

// The cycles of a command: unlock, unlock, the command byte at 0x5555; 0xA0
// programs the fourth cycle's byte, 0x80 takes a second unlock and 0x10.
void Msu2964Chip::Cycle(int32_t address, uint8_t value) {
  using CycleValue = std::pair<int32_t, uint8_t>;
  const CycleValue unlock[] = {{0x5555, 0xAA}, {0x2AAA, 0x55}};
  const CycleValue cycle{address, value};
  cycles_.push_back(cycle);
  // Position in the sequence, from 0. Unlock cycles belong at 0, 1, 3 and 4, and at % 3 maps these
  // to entries 0, 1, 0, 1 of the unlock table.
  const size_t at = cycles_.size() - 1;
  const bool unlocking = at == 0 || at == 1 || at == 3 || at == 4;
  const bool programs = cycles_.size() > 2 && cycles_[2] == CycleValue{0x5555, 0xA0};
  // This must be tested before the unlock check, because position 3 is the data cycle after 0xA0
  // but an unlock cycle after 0x80. Example: 0xAA at 0x5555, 0x55 at 0x2AAA, 0xA0 at 0x5555, then
  // 0x12 at 0x0100 stores 0x12 there and starts afresh.
  if (at == 3 && programs) {
    memory[static_cast<size_t>(address) % memory.size()] = value;
    cycles_.clear();
  } else if (unlocking && cycle != unlock[at % 3]) {
    cycles_.clear();
    // A cycle that breaks the sequence may itself be the first unlock of a new one, so it is kept
    // as position 0 and not lost.
    if (cycle == unlock[0]) cycles_.push_back(cycle);
  } else if (at == 2 && cycle != CycleValue{0x5555, 0xA0} && cycle != CycleValue{0x5555, 0x80}) {
    cycles_.clear();
  } else if (at == 5) {
    // The sixth cycle ends the sequence whether or not it matches; only 0x10 at 0x5555 erases.
    if (cycle == CycleValue{0x5555, 0x10}) {
      std::fill(memory.begin(), memory.end(), 0xFF);
      ++erases;
    }
    cycles_.clear();
  }
}

// ---------------------------------------------------------------- Sm894051Chip

Sm894051Chip::Sm894051Chip(ProgrammerModel& model, int32_t size) : memory(static_cast<size_t>(size), 0xFF) {
  model.AddDesign(Mcs51ParallelOpcodes());
  model.OnCommand(kPin20Put, [this](ProgrammerModel&, const Bytes& c) { latch_ = c[1]; });
  model.OnCommand(kPin20Sample, [this](ProgrammerModel& m, const Bytes&) {
    // command_ starts at 0xFF, so samples give 0 until a 0x00 command has been latched. That
    // command needs no pin 17 pulse for this read.
    m.AppendReply({command_ == 0x00 ? memory[static_cast<size_t>(address_) % memory.size()] : uint8_t{0}});
  });
  model.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    if (IsPin(c, CmdPinHigh, 15)) Latch(m);
    if (IsPin(c, CmdPinLow, 17)) Run();
  });
}

void Sm894051Chip::Latch(const ProgrammerModel& model) {
  const bool kind = model.DrivenLevel(13).value_or(-1) == 1;
  const std::optional<int> half = model.DrivenLevel(12);
  // Both select pins must be driven. Without this test an undriven pin 13 would look like a low
  // one and the byte would land in the address.
  if (!half || !model.DrivenLevel(13)) return;
  if (!kind) {
    // Each half replaces its own eight bits and keeps the others, so the order is free: 0x01 with
    // pin 12 low and 0x23 with pin 12 high give 0x0123.
    address_ = *half ? (address_ & 0xFF00) | latch_ : (latch_ << 8) | (address_ & 0xFF);
  } else if (*half) {
    command_ = latch_;
  } else {
    data_ = latch_;
  }
}

// The command stays latched after it runs, so every further low command on pin 17 repeats it at
// the current address. Nothing here steps the address.
void Sm894051Chip::Run() {
  if (command_ == 0x23) memory[static_cast<size_t>(address_) % memory.size()] = data_;
  if (command_ == 0x83) {
    std::fill(memory.begin(), memory.end(), 0xFF);
    ++erases;
  }
  if (command_ == 0x13) locked = true;
}

// ---------------------------------------------------------------- PtChip

PtChip::PtChip(ProgrammerModel& model, int32_t size) : memory(static_cast<size_t>(size), 0xFF) {
  model.OnCommand(kBusPut, [this](ProgrammerModel&, const Bytes& c) { bus_ = c[1]; });
  model.OnCommand(CmdReply256, [this](ProgrammerModel& m, const Bytes&) {
    const int32_t address = Address(m);
    Bytes page(kPageSize);
    // The index wraps at the end of the chip for each byte, so a page that starts near the top
    // continues at address 0.
    for (int32_t i = 0; i < kPageSize; ++i) page[i] = memory[static_cast<size_t>(address + i) % memory.size()];
    m.AppendReply(page);
  });
  model.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    if (c.size() != 2 || c[0] != CmdPort2) return;
    const uint8_t control = c[1];
    // Only the 0-to-1 change counts, against the previous port 2 write. Writing 0x04 and then 0x06
    // programs once; a second 0x06 does nothing. control_ must therefore be updated on every port
    // 2 write, including those that do not program.
    const bool c1Rises = (control & 0x02) != 0 && (control_ & 0x02) == 0;
    control_ = control;
    if (c1Rises && (control & 0x04) != 0 && (control & 0xA0) == 0) {
      memory[static_cast<size_t>(Address(m)) % memory.size()] = bus_;
    }
  });
}

int32_t PtChip::Address(const ProgrammerModel& model) const {
  int32_t address = model.Port(0).value_or(0) | model.Port(1).value_or(0) << 8;
  // Bit 6 extends the address only when the chip is larger than 64 KiB; in a smaller one it is
  // ignored.
  if (memory.size() > 0x10000 && (model.Port(2).value_or(0) & 0x40) != 0) address |= 0x10000;
  return address;
}

// ---------------------------------------------------------------- Stc2009Chip

Stc2009Chip::Stc2009Chip(ProgrammerModel& model) : memory(0x10000, 0xFF) {
  model.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const Bytes&) {
    const uint8_t mode = m.Port(1).value_or(0);
    m.AppendReply({mode == 0xF2 ? memory[address_ & 0xFFFF] : mode == 0x72 ? options[address_ & 1] : uint8_t{0}});
  });
  model.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    if (c.size() != 2 || c[0] < CmdPort0 || c[0] > CmdPort5) return;
    const int port = c[0] - CmdPort0;
    // A write to either port reloads the whole address from both and discards earlier steps. With
    // port 4 at 0x01 and port 3 at 0x00, two port 5 writes reach 0x0102; writing port 3 = 0x10
    // then gives 0x0110.
    if (port == 3 || port == 4) address_ = m.Port(4).value_or(0) << 8 | m.Port(3).value_or(0);
    if (port == 5) ++address_;
    if (port != 1) return;
    // Only a write of port 1 triggers an action, so data on port 0 and the space on port 2 must be
    // set beforehand. There is no edge test: writing the same port 1 value again repeats the
    // action.
    const uint8_t data = m.Port(0).value_or(0);
    const uint8_t space = m.Port(2).value_or(0);
    if (c[1] == 0xD9 && space == 0x0D) {
      memory[address_ & 0xFFFF] = data;
      programmed.push_back(address_);
    }
    if (c[1] == 0x59 && space == 0x05) options[address_ & 1] = data;
    if (c[1] == 0x85 && space == 0x0D) {
      std::fill(memory.begin(), memory.end(), 0xFF);
      ++erases;
    }
  });
}

// ---------------------------------------------------------------- Stc89LeChip

Stc89LeChip::Stc89LeChip(ProgrammerModel& model) : memory(0x10000, 0xFF) {
  model.OnCommand(kBusPut, [this](ProgrammerModel&, const Bytes& c) { bus_ = c[1]; });
  model.OnCommand(kBusSample, [this](ProgrammerModel& m, const Bytes&) { m.AppendReply({Sample(m)}); });
  model.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    if (c.size() < 2 || m.VccPins().empty()) return;  // unpowered: the set-up's levels program nothing
    // The low address byte is copied on the pin 8 command, so later bus puts can carry data
    // without moving the address.
    if (IsPin(c, CmdPinHigh, 8)) low_ = bus_;
    if (IsPin(c, CmdPinHigh, 27)) Program(m);
    // Pin 21 is '.' in this pattern because its fall is the trigger. The program patterns leave
    // pin 27 open for the same reason.
    if (IsPin(c, CmdPinLow, 21) && Is(m, "HLLHLHH.HH")) {
      std::fill(memory.begin(), memory.end(), 0xFF);
      ++erases;
    }
  });
}

// The mode pins 28-21, 3, 7 against a level string ('.' either).
bool Stc89LeChip::Is(const ProgrammerModel& model, const char* levels) {
  constexpr int kPins[] = {28, 27, 26, 25, 24, 23, 22, 21, 3, 7};
  for (int i = 0; i < 10; ++i) {
    if (levels[i] == '.') continue;
    // An undriven pin becomes -1 and matches neither 'H' nor 'L', so a mode is recognised only
    // when each pin it names is actually driven.
    if (model.DrivenLevel(kPins[i]).value_or(-1) != (levels[i] == 'H' ? 1 : 0)) return false;
  }
  return true;
}

// Unlike Port2Address, the high byte comes from pins 10 to 17. Both halves are eight bits wide, so
// the result fits the 64 KiB array without wrapping.
int32_t Stc89LeChip::Address(const ProgrammerModel& model) const {
  int32_t address = low_;
  for (int bit = 0; bit < 8; ++bit) address |= model.DrivenLevel(10 + bit).value_or(0) << (8 + bit);
  return address;
}

uint8_t Stc89LeChip::Sample(const ProgrammerModel& model) const {
  // Pin 25 gates the output, and undriven counts as high. Since it is known to be low from here
  // on, the read patterns mark it '.'.
  if (model.DrivenLevel(25).value_or(1) != 0) return 0;
  const int32_t address = Address(model);
  if (Is(model, "HHH.LLLHHL")) return memory[static_cast<size_t>(address)];
  if (Is(model, "HHH.LLLHHH")) return options[address & 1];
  if (Is(model, "LLL.LLLHH.")) return id[address & 1];
  return 0;
}

void Stc89LeChip::Program(const ProgrammerModel& model) {
  const int32_t address = Address(model);
  if (Is(model, "H.LHHLLLHL")) {
    memory[static_cast<size_t>(address)] = bus_;
    programmed.push_back(address);
  }
  if (Is(model, "H.LHHLLLHH")) options[address & 1] = bus_;
}

// ---------------------------------------------------------------- Stc12Chip

Stc12Chip::Stc12Chip(ProgrammerModel& model, std::vector<uint8_t> key) : memory(0x5000, 0xFF), key_(std::move(key)) {
  model.OnCommand(CmdSampleLines, [this](ProgrammerModel& m, const Bytes&) {
    m.AppendReply({reading_ && open_ ? At(address_) : uint8_t{0}});
  });
  model.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    int line = 0;
    bool high = false;
    if (!IsControlLine(c, line, high)) return;
    // A reset demands the key again and is the only way out of read mode. Address, data byte and
    // last command survive it.
    if (line == 9 && high) {
      keyBytes_.clear();
      reading_ = false;
      open_ = false;
    }
    if (line == 7 && high) Strobe(m);
  });
}

uint8_t& Stc12Chip::At(int32_t address) {
  // The option range must be split off before the modulo: 0xF000 is three times the 0x5000 code
  // size, so 0xF000-0xF003 would otherwise fall on code bytes 0-3.
  if (address >= 0xF000 && address < 0xF004) return options[static_cast<size_t>(address - 0xF000)];
  return memory[static_cast<size_t>(address) % memory.size()];
}

void Stc12Chip::Strobe(const ProgrammerModel& model) {
  const uint8_t byte = model.Port(1).value_or(0);
  if (keyBytes_.size() < key_.size()) {
    keyBytes_.push_back(byte);
    // The vectors compare equal only once the full length has arrived, so open_ turns true on the
    // last matching byte. After a wrong key, later strobes are still decoded, but reads give 0 and
    // program and erase commands change nothing.
    open_ = keyBytes_ == key_;
    return;
  }
  // The order of the tests sets the priority if several lines are high: 5, then 2, then 6. With
  // none high, the strobe steps the address in read mode and delivers data otherwise.
  if (model.Line(RegControlLines, 5).value_or(false)) {
    address_ = (address_ & 0xFF) | byte << 8;
  } else if (model.Line(RegControlLines, 2).value_or(false)) {
    address_ = (address_ & 0xFF00) | byte;
  } else if (model.Line(RegControlLines, 6).value_or(false)) {
    Command(byte);
  } else if (reading_) {
    ++address_;
  } else {
    data_ = byte;
  }
}

void Stc12Chip::Command(uint8_t command) {
  if (command == 0xF0) reading_ = true;
  // Programming and erasing each need two commands in a row, 0x81 then 0x00 and 0x86 then 0x87.
  // last_ is therefore updated at the end, after both tests. Address and data strobes in between
  // do not disturb it.
  if (command == 0x00 && last_ == 0x81 && open_) {
    At(address_) = data_;
    programmed.push_back(address_);
  }
  if (command == 0x87 && last_ == 0x86 && open_) {
    std::fill(memory.begin(), memory.end(), 0xFF);
    ++erases;
  }
  last_ = command;
}

// ---------------------------------------------------------------- W79eChip

namespace {

// Chip commands: a read command's area is programmed by the command one above it.
constexpr int kW79eNoCommand = -1;
constexpr int kW79eReadCode = 0;
constexpr int kW79eErase = 6;
constexpr int kW79eCompanyId = 11;
constexpr int kW79eDeviceId = 12;
constexpr int kW79eReadLoader = 64;
constexpr int kW79eReadData = 192;

}  // namespace

W79eChip::W79eChip(ProgrammerModel& model, Bus bus)
    : memory(0x10000, 0xFF), loader(0x10000, 0xFF), data(0x10000, 0xFF), bus_(bus) {
  // Levels start as unknown, so the first low written to a line is not mistaken for a fall.
  level_.fill(-1);
  model.OnCommand(CmdSampleLines, [this](ProgrammerModel& m, const Bytes&) { m.AppendReply({Sample()}); });
  model.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    if (m.VccPins().empty()) command_ = kW79eNoCommand;  // unpowered: the chip forgets its command
    int line = 0;
    bool high = false;
    // The line number can be as high as 127, while level_ has entries only for 0 to 10.
    if (IsControlLine(c, line, high) && line < static_cast<int>(level_.size())) Line(m, line, high);
  });
}

void W79eChip::Line(const ProgrammerModel& model, int line, bool high) {
  const bool falls = !high && level_[line] == 1;
  // The level is recorded before the power test, so lines set up while unpowered are already known
  // when power arrives.
  level_[line] = high ? 1 : 0;
  if (!falls || model.VccPins().empty()) return;
  if (line == 3) Latch(model);
  if (line == 4 && level_[7] != 1) Program(model);
}

void W79eChip::Latch(const ProgrammerModel& model) {
  const uint8_t value = model.Port(1).value_or(0);
  const bool line1 = level_[1] == 1;
  const bool line2 = level_[2] == 1;
  if (bus_ == Bus::Bits8) {
    if (level_[7] == 1 || (line1 && line2)) {
      ++address_;
    } else if (!line2) {
      address_ = line1 ? (address_ & 0x00FF) | value << 8 : (address_ & 0xFF00) | value;
    } else {
      command_ = value;
    }
    return;
  }
  // The 4-bit bus. A command still arrives as the whole port byte; only addresses and data are
  // split into nibbles.
  if (level_[5] == 0) {
    ++address_;
  } else if (line2 && !line1) {
    command_ = value;
  } else if (line2) {
    if (level_[8] != 1) nibble_ = value & 0x0F;
  } else {
    const int shift = (line1 ? 8 : 0) + (level_[8] == 1 ? 4 : 0);
    address_ = (address_ & ~(0x0F << shift)) | (value & 0x0F) << shift;
  }
  address_ &= 0xFFFF;
}

void W79eChip::Program(const ProgrammerModel& model) {
  if (command_ == kW79eErase) {
    std::fill(memory.begin(), memory.end(), 0xFF);
    std::fill(loader.begin(), loader.end(), 0xFF);
    std::fill(data.begin(), data.end(), 0xFF);
    ++erases;
    return;
  }
  // Maps a program command to its area's read command: 1 to 0, 65 to 64, 193 to 192. Anything
  // else, including no command (-1), changes nothing.
  const int read = command_ - 1;
  if (read != kW79eReadCode && read != kW79eReadLoader && read != kW79eReadData) return;
  const uint8_t value = model.Port(1).value_or(0);
  At(static_cast<uint8_t>(read)) =
      bus_ == Bus::Bits8 ? value : static_cast<uint8_t>((value & 0x0F) << 4 | nibble_);
}

uint8_t& W79eChip::At(uint8_t command) {
  const size_t at = static_cast<size_t>(address_) & 0xFFFF;
  if (command == kW79eReadLoader) return loader[at];
  if (command == kW79eReadData) return data[at];
  return memory[at];
}

uint8_t W79eChip::Sample() {
  uint8_t byte = 0;
  if (command_ == kW79eCompanyId) {
    byte = identification[0];
  } else if (command_ == kW79eDeviceId) {
    byte = identification[1 + (address_ & 1)];
  } else if (command_ == kW79eReadCode || command_ == kW79eReadLoader || command_ == kW79eReadData) {
    byte = At(static_cast<uint8_t>(command_));
  }
  if (bus_ == Bus::Bits8) return byte;
  return level_[8] == 1 ? static_cast<uint8_t>(byte >> 4) : static_cast<uint8_t>(byte & 0x0F);
}

// ---------------------------------------------------------------- W79eIcpChip

namespace {

constexpr uint8_t kIcpBit0 = 0x60;
constexpr uint8_t kIcpBit1 = 0x61;
constexpr uint8_t kIcpPulseStart = 0x62;
constexpr uint8_t kIcpPulseEnd = 0x63;
constexpr uint8_t kIcpDataFollows = 0x64;
constexpr uint8_t kIcpEntry = 0x65;
constexpr uint8_t kIcpShift = 0x66;
constexpr uint8_t kIcpSetup = 0x4A;
constexpr int kIcpCommandBits = 7;
// Chip commands.
constexpr int kIcpReadCode = 0;
constexpr int kIcpCompanyId = 11;
constexpr int kIcpDeviceId = 12;
// Here a program command lies 33 above the read command of its area (0 and 33, 64 and 97), not one
// above as in the parallel mode.
constexpr int kIcpProgramCode = 33;
constexpr int kIcpEraseChip = 38;
constexpr int kIcpReadData = 64;
constexpr int kIcpProgramData = 97;

}  // namespace

W79eIcpChip::W79eIcpChip(ProgrammerModel& model) : memory(0x10000, 0xFF), data(0x10000, 0xFF) {
  model.OnCommand(kIcpShift, [this](ProgrammerModel&, const Bytes& c) {
    // Shifting a byte cancels the step still pending from a sample, so the next bit is not
    // swallowed as the end of a read.
    sampled_ = false;
    shifted_.push_back(c[1]);
  });
  model.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const Bytes&) {
    sampled_ = true;
    m.AppendReply({Read()});
  });
  model.OnCommand(kIcpBit0, [this](ProgrammerModel&, const Bytes&) { Bit(0); });
  model.OnCommand(kIcpBit1, [this](ProgrammerModel&, const Bytes&) { Bit(1); });
  model.OnCommand(kIcpDataFollows, [this](ProgrammerModel&, const Bytes&) {
    // The byte moves to data_ and the queue is emptied; bytes left there could be taken for an
    // address by the next command bit.
    if (!shifted_.empty()) data_ = shifted_.back();
    shifted_.clear();
  });
  model.OnCommand(kIcpPulseStart, [this](ProgrammerModel&, const Bytes&) {
    if (command_ == kIcpEraseChip) {
      std::fill(memory.begin(), memory.end(), 0xFF);
      std::fill(data.begin(), data.end(), 0xFF);
      ++erases;
    } else if (uint8_t* cell = Cell()) {
      *cell = data_;
    }
    shifted_.clear();
  });
  model.OnCommand(kIcpPulseEnd, [this](ProgrammerModel&, const Bytes&) {
    // The step comes at the end of the pulse, so a run of bytes can be programmed without sending
    // a new address. Past 0xFFFF it wraps to 0.
    if (command_ == kIcpProgramCode || command_ == kIcpProgramData) address_ = (address_ + 1) & 0xFFFF;
  });
  // Both entry opcodes drop any half-received address or command; the address and data byte stay
  // as they were.
  const auto enter = [this](ProgrammerModel&, const Bytes&) {
    shifted_.clear();
    bits_ = -1;
    command_ = -1;
    sampled_ = false;
  };
  model.OnCommand(kIcpEntry, enter);
  model.OnCommand(kIcpSetup, enter);
}

void W79eIcpChip::Bit(int bit) {
  if (sampled_) {  // the bit that ends a read steps the address
    sampled_ = false;
    shifted_.clear();
    address_ = (address_ + 1) & 0xFFFF;
    return;
  }
  // The first bit after two shifted bytes fixes the address and is also the first command bit.
  // Example: shifting 0x01 and 0x23, then bits 0 1 0 0 0 0 1, gives address 0x0123 and command 33,
  // most significant bit first.
  if (shifted_.size() >= 2) {
    address_ = shifted_[shifted_.size() - 2] << 8 | shifted_.back();
    shifted_.clear();
    bits_ = 0;
    command_ = 0;
  }
  // Bits that arrive when no command is due are ignored, so a complete command stays in force.
  if (bits_ < 0) return;
  command_ = command_ << 1 | bit;
  if (++bits_ == kIcpCommandBits) bits_ = -1;
}

uint8_t W79eIcpChip::Read() const {
  if (bits_ >= 0) return 0xFF;  // a command not yet whole
  switch (command_) {
    case kIcpReadCode:
      return memory[static_cast<size_t>(address_)];
    case kIcpReadData:
      return data[static_cast<size_t>(address_)];
    case kIcpCompanyId:
      return company;
    case kIcpDeviceId:
      return device[address_ & 1];
    default:
      return 0xFF;
  }
}

// Gives the byte a pulse would program, or null when the command is not a program command, so that
// the pulse then leaves the flash alone. address_ stays within 16 bits, which keeps the index
// inside the 64 KiB arrays.
uint8_t* W79eIcpChip::Cell() {
  if (command_ == kIcpProgramCode) return &memory[static_cast<size_t>(address_)];
  if (command_ == kIcpProgramData) return &data[static_cast<size_t>(address_)];
  return nullptr;
}

}  // namespace qeltest
