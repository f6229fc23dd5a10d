/*
 * Simulates MCS-51 chips under parallel programming, in three ways. The first reads its mode and
 * address from the levels driven on the pins, through a layout table for each chip family; the
 * second addresses its memory with a counter stepped by pin commands; the third obeys command
 * bytes strobed in from the bus. In all three a put command fills latch_, a sample or block read
 * answers for the current mode or command, and a strobe is logged before it changes memory. Pins
 * and data must therefore be set up before the strobe command arrives.
 */
#include "support/mcs51_chips.h"

#include <algorithm>

#include "link/protocol/command_stream.h"
#include "support/mcs51_design_opcodes.h"

namespace qeltest {

namespace {

constexpr uint8_t kBusPut = 0x21;
constexpr uint8_t kBusSample = 0x22;
constexpr uint8_t kPin20Sample = 0x25;
constexpr uint8_t kPin20Put = 0x26;
constexpr int kPageSize = 256;

// Letter i belongs to pin i, and the comparison ends with the shorter of the two, so four letters
// for five pins leave the last pin unchecked. A pin that is not driven fits neither H nor L; only
// a dot accepts it.
bool LevelsMatch(const ProgrammerModel& model, const std::vector<int32_t>& pins, const char* levels) {
  for (size_t i = 0; i < pins.size() && levels[i] != '\0'; ++i) {
    if (levels[i] == '.') continue;
    const std::optional<int> level = model.DrivenLevel(pins[i]);
    if (!level || *level != (levels[i] == 'H' ? 1 : 0)) return false;
  }
  return true;
}

ChipMode MatchMode(const ProgrammerModel& model, const std::vector<int32_t>& pins,
                   const std::vector<ChipModeRow>& modes) {
  // The first fitting row wins, so a narrower row has to stand before a wider one that also fits.
  // A bus mode of 0 in a row accepts whatever the model is in.
  for (const ChipModeRow& row : modes) {
    if (row.busMode != 0 && model.BusMode() != row.busMode) continue;
    if (LevelsMatch(model, pins, row.levels)) return row.mode;
  }
  return ChipMode::None;
}

// Tells only that the command names this pin; whether the level really changed is for the caller
// to track.
bool IsPin(const ProgrammerModel::Bytes& command, uint8_t opcode, int pin) {
  return command.size() >= 2 && command[0] == opcode && command[1] == pin;
}

}  // namespace

std::string ChipModeName(ChipMode mode) {
  // Without a default case, a compiler that checks switches over enums can point out a mode added
  // without a name.
  switch (mode) {
    case ChipMode::None:
      return "None";
    case ChipMode::Read:
      return "Read";
    case ChipMode::Write:
      return "Write";
    case ChipMode::Erase:
      return "Erase";
    case ChipMode::Signature:
      return "Signature";
    case ChipMode::LockBit1:
      return "LockBit1";
    case ChipMode::LockBit2:
      return "LockBit2";
    case ChipMode::LockBit3:
      return "LockBit3";
    case ChipMode::LockWrite:
      return "LockWrite";
    case ChipMode::LockRead:
      return "LockRead";
    case ChipMode::ConfigWrite:
      return "ConfigWrite";
    case ChipMode::ConfigRead:
      return "ConfigRead";
    case ChipMode::DataRead:
      return "DataRead";
    case ChipMode::DataWrite:
      return "DataWrite";
  }
  return "?";
}

// ---------------------------------------------------------------- ParallelChip40

namespace {

// The letters in the rows of each layout using this list follow this order, so moving a pin here
// changes the meaning of all of them.
const std::vector<int32_t> kAt89ModePins = {27, 28, 13, 16, 17};

std::vector<ChipModeRow> LockBitRows() {
  return {{ChipMode::LockBit1, "HHHHH"}, {ChipMode::LockBit2, "HHHLL"}, {ChipMode::LockBit3, "HLHHL"}};
}

// The added rows go behind the chip's own, which therefore take precedence in MatchMode.
std::vector<ChipModeRow> Rows(std::vector<ChipModeRow> rows, const std::vector<ChipModeRow>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

}  // namespace

ParallelChip40::Layout ParallelChip40::At89C5xLayout() {
  // The k-th address pin carries address bit 8 + k, so the seven pins end with bit 14 on pin 10
  // and reach 0x7FFF. Reading and writing share the same levels here, and only bus mode 7 or 15
  // tells them apart.
  return {{21, 22, 23, 24, 25, 26, 10},
          kAt89ModePins,
          Rows({{ChipMode::Signature, "LL.LL"},
                {ChipMode::Read, "LL.HH", 7},
                {ChipMode::Write, "LL.HH", 15},
                {ChipMode::Erase, "HLHLL"}},
               LockBitRows())};
}

ParallelChip40::Layout ParallelChip40::P89C5WdLayout() {
  // Bit 14 is on pin 14 here. Reading and writing differ on pins 28 and 13, so these rows need no
  // bus mode.
  return {{21, 22, 23, 24, 25, 26, 14},
          kAt89ModePins,
          Rows({{ChipMode::Signature, "LLLLL"},
                {ChipMode::Read, "LLLHH"},
                {ChipMode::Write, "LHHHH"},
                {ChipMode::Erase, "HLHLL"},
                {ChipMode::LockRead, "HHLHL"}},
               LockBitRows())};
}

ParallelChip40::Layout ParallelChip40::At89S5xLayout() {
  // Pins 14 and 15 carry address bits 14 and 15, which extends the range to 0xFFFF.
  return {{21, 22, 23, 24, 25, 26, 14, 15},
          kAt89ModePins,
          Rows({{ChipMode::Signature, "LLLLL"},
                {ChipMode::Read, "LLLHH"},
                {ChipMode::Write, "LHHHH"},
                {ChipMode::Erase, "HLHLL"}},
               LockBitRows())};
}

ParallelChip40::Layout ParallelChip40::At89S8252Layout() {
  // Six address pins reach 0x3FFF. The lock is written as one whole byte through LockWrite, so the
  // rows for single lock bits are left out.
  return {{21, 22, 23, 24, 25, 26},
          kAt89ModePins,
          {{ChipMode::Signature, "LL.LL"},
           {ChipMode::Read, "LL.HH"},
           {ChipMode::Write, "LH.HH"},
           {ChipMode::Erase, "HLHLL"},
           {ChipMode::LockWrite, "HL.HL"},
           {ChipMode::ConfigWrite, "LHHLH"},
           {ChipMode::ConfigRead, "HH.LH"}}};
}

ParallelChip40::Layout ParallelChip40::At89S8253Layout() {
  // The third letter, pin 15, selects the memory: high for code, low for data. Both kinds of
  // access use the same memory vector, so it is the logged mode that tells a data write from a
  // code write.
  return {{21, 22, 23, 24, 25, 26, 27, 28},
          {13, 14, 15, 16, 17},
          {{ChipMode::Read, "LLHHH"},
           {ChipMode::DataRead, "LLLHH"},
           {ChipMode::Write, "LHHHH"},
           {ChipMode::DataWrite, "LHLHH"},
           {ChipMode::Erase, "HLHLL"},
           {ChipMode::Signature, "LLHLL"},
           {ChipMode::LockWrite, "HLHHL"},
           {ChipMode::ConfigWrite, "LHHLH"},
           {ChipMode::ConfigRead, "HHHLH"}}};
}

namespace {

const std::vector<int32_t> kPhilipsAddressPins = {21, 22, 23, 24, 25, 26, 14, 15};

}  // namespace

// P2.6, P2.7, P3.6, P3.7: the security bits 0, 1 and 2 are HHHH, HHLL and HLHL.
ParallelChip40::Layout ParallelChip40::P87C5xLayout() {
  // With no Erase row, no strobe can fill this chip's memory with 0xFF again.
  return {kPhilipsAddressPins,
          {27, 28, 16, 17},
          {{ChipMode::Signature, "LLLL"},
           {ChipMode::Read, "LLHH"},
           {ChipMode::Write, "LHHH"},
           {ChipMode::ConfigWrite, "LLLH"},
           {ChipMode::ConfigRead, "LLHL"},
           {ChipMode::LockBit1, "HHHH"},
           {ChipMode::LockBit2, "HHLL"},
           {ChipMode::LockBit3, "HLHL"}}};
}

// The mode on P2.6, P3.7, P3.1, P3.0 ("0011" is "LLHH") and P2.7.
ParallelChip40::Layout ParallelChip40::P89C51Layout() {
  // The fifth letter is pin 28. The signature row has only four, so it fits with that pin at
  // either level or not driven.
  return {kPhilipsAddressPins,
          {27, 17, 11, 10, 28},
          {{ChipMode::Signature, "HHHH"},
           {ChipMode::Read, "LLLLL"},
           {ChipMode::Write, "LLHHH"},
           {ChipMode::Erase, "LLLHH"},
           {ChipMode::Erase, "LHHHH"},
           {ChipMode::LockWrite, "LHHLH"},
           {ChipMode::LockWrite, "LLHLH"},
           {ChipMode::ConfigWrite, "HLHLH"},
           {ChipMode::ConfigRead, "HLHHL"}}};
}

// The later RA2 to RD2 chips: a byte in mode 0001 (P2.7 high), the erase in 0111,
// the lock and option bytes in 0010.
ParallelChip40::Layout ParallelChip40::P89C51Rx2XxLayout() {
  // The levels LLLHH write a byte here but erase the chip in P89C51Layout, so taking the wrong one
  // of the two layouts turns a write into an erase.
  return {kPhilipsAddressPins,
          {27, 17, 11, 10, 28},
          {{ChipMode::Signature, "HHHH"},
           {ChipMode::Read, "LLLLL"},
           {ChipMode::Write, "LLLHH"},
           {ChipMode::Erase, "LHHHH"},
           {ChipMode::LockWrite, "LLHLH"}}};
}

// P3.7, P3.6, P2.7, P2.6 (with P3.3 released).
ParallelChip40::Layout ParallelChip40::Sst89Layout() {
  // Every row spells out all four pins and no two rows are alike, so their order does not matter.
  return {kPhilipsAddressPins,
          {17, 16, 28, 27},
          {{ChipMode::Signature, "LLLL"},
           {ChipMode::Read, "HHLL"},
           {ChipMode::Write, "HHHL"},
           {ChipMode::Erase, "LLLH"},
           {ChipMode::LockBit1, "HHHH"},
           {ChipMode::LockBit2, "LLHH"},
           {ChipMode::LockBit3, "LHLH"},
           {ChipMode::ConfigWrite, "HLLH"},
           {ChipMode::ConfigRead, "HLLL"}}};
}

// Address bits 8-15 on pins 21-28, bit 16 on pin 17; the mode on pins 10-13
// (pin 10 first); pin 14 low is the program strobe.
ParallelChip40::Layout ParallelChip40::W78LdLayout() {
  // The ninth address pin makes the range reach 0x1FFFF. Two different pin patterns both lead to
  // the signature.
  return {{21, 22, 23, 24, 25, 26, 27, 28, 17},
          {10, 11, 12, 13},
          {{ChipMode::Erase, "LHHL", 15}, {ChipMode::Write, "HLLL", 15}, {ChipMode::Read, "LLLL", 7},
           {ChipMode::Signature, "HHLH"}, {ChipMode::Signature, "LLHH"}},
          14};
}

// Address bits 8-15 on pins 21-28; the mode on pins 10 and 17; pin 16 low is the
// program strobe.
ParallelChip40::Layout ParallelChip40::W78Layout() {
  // Erasing and writing also need bus mode 15; in another bus mode their levels fit no row and a
  // strobe changes nothing.
  return {{21, 22, 23, 24, 25, 26, 27, 28},
          {10, 17},
          {{ChipMode::Erase, "HH", 15}, {ChipMode::Write, "LH", 15}, {ChipMode::Signature, "HL"},
           {ChipMode::Read, "LL"}},
          16};
}

namespace {

const std::vector<int32_t> kPort2AddressPins = {21, 22, 23, 24, 25, 26, 27, 28};

}  // namespace

// Modes by pins 14, 15 (the mode routine), PSEN and P3.0.
ParallelChip40::Layout ParallelChip40::Sm59Layout() {
  // The row LLLH has to stay ahead of LLL., which fits the same levels: with pin 10 high the
  // configuration is read, otherwise the code.
  return {kPort2AddressPins,
          {14, 15, 29, 10},
          {{ChipMode::ConfigRead, "HLL.", 7},
           {ChipMode::ConfigRead, "LLLH", 7},
           {ChipMode::Read, "LLL.", 7},
           {ChipMode::Write, "LLH.", 15},
           {ChipMode::Erase, "HHH.", 15}},
          17};
}

// Writing with pins 14 and 15 high, erasing with them low.
ParallelChip40::Layout ParallelChip40::Msu295xLayout() {
  // Pin 29 is low for reading and high for both writing and erasing.
  return {kPort2AddressPins,
          {14, 15, 29},
          {{ChipMode::Read, "LLL", 7}, {ChipMode::Write, "HHH", 15}, {ChipMode::Erase, "LLH", 15}},
          17};
}

ParallelChip40::Layout ParallelChip40::Sm8951Layout() {
  // Pin 13 matters only for erasing; the dots leave it free for reading and writing.
  return {kPort2AddressPins,
          {10, 11, 12, 13, 29},
          {{ChipMode::Read, "LLL.L", 7}, {ChipMode::Write, "LHL.H", 15}, {ChipMode::Erase, "HHHLH", 15}},
          15};
}

// Reading with the six mode pins high, writing with 23 and erasing with 30 on them.
ParallelChip40::Layout ParallelChip40::Sm89516Layout() {
  // The first letter is bit 0 of the number on the mode pins: HHHLHL is 1 + 2 + 4 + 16 = 23 and
  // LHHHHL is 2 + 4 + 8 + 16 = 30. The seventh letter is pin 29.
  return {kPort2AddressPins,
          {10, 11, 12, 13, 14, 15, 29},
          {{ChipMode::Read, "HHHHHHL", 7}, {ChipMode::Write, "HHHLHLH", 15}, {ChipMode::Erase, "LHHHHLH", 15}},
          30};
}

// PSEN low reads the code, high the two configuration bytes; P3.4 and P3.7 high
// program the byte on the bus at each pulse of P3.1.
ParallelChip40::Layout ParallelChip40::Sm59D04Layout() {
  // With pin 29 low and the other two high, both the Read and the Write row fit by level; the bus
  // mode decides between them.
  return {kPort2AddressPins,
          {29, 14, 17},
          {{ChipMode::Read, "L..", 7},
           {ChipMode::ConfigRead, "H..", 7},
           {ChipMode::Write, "LHH", 15},
           {ChipMode::ConfigWrite, "HHH", 15}},
          11};
}

// M(a, b, c, d) on pins 27, 28, 16, 17: signature mode 0000, reading 0011,
// writing 0111 with P3.3 (pin 13) high.
ParallelChip40::Layout ParallelChip40::DallasLayout() {
  // The dots free pin 13 except for writing. There is no Erase row, so a strobe cannot erase this
  // chip.
  return {kPhilipsAddressPins,
          {27, 28, 16, 17, 13},
          {{ChipMode::Signature, "LLLL."}, {ChipMode::Read, "LLHH."}, {ChipMode::Write, "LHHHH"}}};
}

// The chip's mode on P3.0, P3.2 .. P3.7 (socket pins 10, 12 .. 17) when P3.1
// (pin 11) falls; reads with P3.0 low in bus mode 7.
ParallelChip40::Layout ParallelChip40::Stc89Layout() {
  // The Read row looks at pin 10 alone. The other rows need that pin high, so they can never
  // overlap with it.
  return {kPort2AddressPins,
          {10, 12, 13, 14, 15, 16, 17},
          {{ChipMode::Read, "L......", 7},
           {ChipMode::Write, "HLLHHLH"},
           {ChipMode::Erase, "HLHLLLH"},
           {ChipMode::ConfigWrite, "HLLHLHL"}},
          11};
}

// The handlers capture this, so the chip has to stay at its address while the model runs commands.
// The size must be above zero, since addresses are reduced modulo the memory size.
ParallelChip40::ParallelChip40(ProgrammerModel& model, Layout layout, int32_t size)
    : memory(static_cast<size_t>(size), 0xFF), model_(model), layout_(std::move(layout)) {
  model_.AddDesign(Mcs51ParallelOpcodes());
  model_.OnCommand(kBusPut, [this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { latch_ = c[1]; });
  model_.OnCommand(kBusSample,
                   [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) { m.AppendReply({ReadByte(Address())}); });
  // The block read: 256 bytes from the address in port 0 upwards within the page.
  model_.OnCommand(CmdReply256, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    ProgrammerModel::Bytes page(kPageSize, 0);
    const int32_t address = Address();
    // Only the low eight address bits move: from 0x12F0 the reply runs to 0x12FF and goes on at
    // 0x1200. ReadByte looks at the mode, so a block read in a mode without data gives zeros.
    for (int i = 0; i < kPageSize; ++i) page[i] = ReadByte((address & ~0xFF) | ((address + i) & 0xFF));
    m.AppendReply(page);
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) {
    // The command itself is the strobe, whatever the level was before: two low commands in a row
    // strobe twice.
    if (IsPin(c, CmdPinLow, layout_.strobePin)) Strobe();
  });
}

ChipMode ParallelChip40::Mode() const { return MatchMode(model_, layout_.modePins, layout_.modes); }

int32_t ParallelChip40::Address() const {
  // A port or pin that is not driven counts as 0. With 0x34 on port 0 and pins 21 and 25 high,
  // bits 8 and 12 are added and the address is 0x1134.
  int32_t address = model_.Port(0).value_or(0);
  for (size_t k = 0; k < layout_.addressPins.size(); ++k) {
    if (model_.DrivenLevel(layout_.addressPins[k]).value_or(0) != 0) address |= 1 << (8 + k);
  }
  return address;
}

uint8_t ParallelChip40::ReadByte(int32_t address) const {
  switch (Mode()) {
    case ChipMode::Read:
    case ChipMode::DataRead:
      // bankOffset shifts the address into a larger memory, and the remainder wraps it at the end
      // instead of running past it.
      return memory[static_cast<size_t>(address + bankOffset) % memory.size()];
    case ChipMode::Signature: {
      // The signature is looked up by full address, and an address without an entry reads as 0.
      const auto it = signature.find(address);
      return it == signature.end() ? 0 : it->second;
    }
    case ChipMode::LockRead:
      return lockByte;
    case ChipMode::ConfigRead:
      return configByte;
    default:
      return 0;
  }
}

void ParallelChip40::Strobe() {
  const ChipMode mode = Mode();
  const int32_t address = Address();
  // Logged before anything can refuse the strobe, so attempts without supply voltage or in no
  // known mode show up as well.
  strobes.push_back({mode, address, latch_});
  // The callback runs before the supply check and before memory changes, so it still finds the old
  // contents.
  if (onStrobe) onStrobe(strobes.back());
  if (needsVcc && model_.VccPins().empty()) return;
  switch (mode) {
    case ChipMode::Write:
    case ChipMode::DataWrite:
      // The latched byte replaces the old one whole, with no need of an erase before it. When
      // programmed is set, its result is stored instead; it is given the address without
      // bankOffset.
      memory[static_cast<size_t>(address + bankOffset) % memory.size()] =
          programmed ? programmed(address, latch_) : latch_;
      break;
    case ChipMode::Erase:
      // A failed erase leaves both the memory and the lock byte as they were. A working one clears
      // the lock byte too, but not configByte.
      if (!eraseWorks) break;
      std::fill(memory.begin(), memory.end(), 0xFF);
      lockByte = 0x00;
      break;
    case ChipMode::LockBit1:
    case ChipMode::LockBit2:
    case ChipMode::LockBit3:
      // Swallows the given number of lock strobes, which are logged all the same, so a caller has
      // to repeat them to get the bit set.
      if (ignoredLockStrobes > 0) {
        --ignoredLockStrobes;
        break;
      }
      // The three modes give 0x04, 0x08 and 0x10, which relies on LockBit1 to LockBit3 being
      // consecutive in the enum. The bits add up until an erase or a LockWrite replaces the byte.
      lockByte |= static_cast<uint8_t>(0x04 << (static_cast<int>(mode) - static_cast<int>(ChipMode::LockBit1)));
      break;
    case ChipMode::ConfigWrite:
      configByte = latch_;
      break;
    case ChipMode::LockWrite:
      lockByte = latch_;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- Chip2051

namespace {

// The letters in the mode rows below follow this pin order.
const std::vector<int32_t> k2051ModePins = {17, 18, 19, 21};
const std::vector<ChipModeRow> k2051Modes = {
    {ChipMode::Read, "LLHH"},     {ChipMode::Write, "LHHH"},    {ChipMode::Erase, "HLLL"},
    {ChipMode::LockBit1, "HHHH"}, {ChipMode::LockBit2, "HHLL"}, {ChipMode::Signature, "LLLL"},
};

}  // namespace

// This chip takes no address from the pins: counter is the address for reads, writes and signature
// bytes, so the caller has to step it in line with its data.
Chip2051::Chip2051(ProgrammerModel& model, int32_t size, Stepping stepping)
    : memory(static_cast<size_t>(size), 0xFF), model_(model), stepping_(stepping) {
  model_.AddDesign(Mcs51ParallelOpcodes());
  model_.OnCommand(kPin20Put, [this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { latch_ = c[1]; });
  model_.OnCommand(kPin20Sample, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    uint8_t value = 0;
    if (Mode() == ChipMode::Read) value = memory[static_cast<size_t>(counter) % memory.size()];
    if (Mode() == ChipMode::Signature) {
      // Memory wraps at its end, but the signature does not: past its last byte the sample reads
      // 0xFF.
      value = static_cast<size_t>(counter) < signature.size() ? signature[static_cast<size_t>(counter)] : 0xFF;
    }
    m.AppendReply({value});
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) {
    if (IsPin(c, CmdPinHigh, 11)) {
      // Only a change from low to high restarts the counter; repeating the high command in the
      // middle of a pass keeps the position.
      if (!rstHigh_) {
        counter = 0;
        startsAtNextChange_ = true;
      }
      rstHigh_ = true;
    }
    if (IsPin(c, CmdPinLow, 11)) rstHigh_ = false;
    // Each high command for pin 15 counts as one step, without a check that the pin was low
    // before.
    if (stepping_ == Stepping::Xtal1Rising && IsPin(c, CmdPinHigh, 15)) ++counter;
    // The value -1 means that the command does not touch pin 12, so neither the counter nor the
    // stored level changes.
    const int p30 = IsPin(c, CmdPinHigh, 12) ? 1 : IsPin(c, CmdPinLow, 12) ? 0 : -1;
    if (stepping_ == Stepping::P30Changes && p30 >= 0 && p30 != p30Level_) {
      // The first change after the reset pin rises selects address 0 and does not step. Three
      // changes thus give the addresses 0, 1 and 2, with rising and falling edges both counting.
      if (startsAtNextChange_) {
        counter = 0;
        startsAtNextChange_ = false;
      } else {
        ++counter;
      }
    }
    // Stored only after the comparison above, which needs the previous level.
    if (p30 >= 0) p30Level_ = p30;
    if (IsPin(c, CmdPinLow, 16)) {
      const ChipMode mode = Mode();
      // Lock bit strobes end with this log entry: the chip keeps no lock state that they could
      // change.
      strobes.push_back({mode, counter, latch_});
      if (mode == ChipMode::Write) memory[static_cast<size_t>(counter) % memory.size()] = latch_;
      if (mode == ChipMode::Erase) std::fill(memory.begin(), memory.end(), 0xFF);
    }
  });
}

ChipMode Chip2051::Mode() const { return MatchMode(model_, k2051ModePins, k2051Modes); }

// ---------------------------------------------------------------- CommandChip40

CommandChip40::CommandChip40(ProgrammerModel& model, int32_t size)
    : memory(static_cast<size_t>(size), 0xFF), model_(model) {
  model_.AddDesign(Mcs51ParallelOpcodes());
  model_.OnCommand(kBusPut, [this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { latch_ = c[1]; });
  model_.OnCommand(CmdReply256, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    ProgrammerModel::Bytes page(kPageSize, 0);
    const int32_t address = Address();
    // The block is filled only after command 0xC0 has been strobed in; under any other command the
    // reply is 256 zeros.
    if (command_ == 0xC0) {
      for (int i = 0; i < kPageSize; ++i) {
        page[i] = memory[static_cast<size_t>((address & ~0xFF) | ((address + i) & 0xFF)) % memory.size()];
      }
    }
    m.AppendReply(page);
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) {
    // A command is strobed in by a falling edge of P2.6.
    if (IsPin(c, CmdPinHigh, 27)) commandPinHigh_ = true;
    // The byte latched at this moment becomes the command. commandPinHigh_ makes it a real edge,
    // so a repeated low command does not take a data byte for a new command.
    if (IsPin(c, CmdPinLow, 27)) {
      if (commandPinHigh_) {
        command_ = latch_;
        commands.push_back(latch_);
      }
      commandPinHigh_ = false;
    }
    // Pin 30 going low carries out the current command with whatever is in latch_ by then. To
    // write, 0x40 is put and strobed with pin 27, then the data byte is put and pin 30 pulled low.
    // The command stays in force, so further bytes need only new data and a new strobe.
    if (!IsPin(c, CmdPinLow, 30)) return;
    const int32_t address = Address();
    switch (command_) {
      case 0x40:
        strobes.push_back({ChipMode::Write, address, latch_});
        memory[static_cast<size_t>(address) % memory.size()] = latch_;
        break;
      case 0x20:
        strobes.push_back({ChipMode::Erase, address, latch_});
        // Erasing takes a second byte: without 0xD0 in the latch the strobe is logged as an erase
        // but the memory stays.
        if (latch_ == 0xD0) std::fill(memory.begin(), memory.end(), 0xFF);
        break;
      case 0x60:
      case 0x70:
      case 0x80: {
        const ChipMode bit = command_ == 0x60   ? ChipMode::LockBit1
                             : command_ == 0x70 ? ChipMode::LockBit2
                                                : ChipMode::LockBit3;
        // Lock bits are only logged; they affect neither later reads nor later writes.
        strobes.push_back({bit, address, latch_});
        break;
      }
      default:
        // A strobe under another command is logged as None, so a wrong sequence leaves a trace.
        strobes.push_back({ChipMode::None, address, latch_});
        break;
    }
  });
}

int32_t CommandChip40::Address() const {
  // Pins 21 to 25 give address bits 8 to 12, up to 0x1FFF. Pin 27 is not among them, so strobing a
  // command does not disturb the address.
  int32_t address = model_.Port(0).value_or(0);
  for (int k = 0; k < 5; ++k) {
    if (model_.DrivenLevel(21 + k).value_or(0) != 0) address |= 1 << (8 + k);
  }
  return address;
}

}  // namespace qeltest
