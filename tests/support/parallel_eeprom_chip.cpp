/*
 * Plays a byte-wide memory chip against the programmer model by reacting to the commands a module
 * sends. Two handlers answer reads from the memory array, while a watcher that runs after each
 * command counts address steps, follows pin levels and turns strobes and finished pulses into
 * writes or erases. Write separates protection commands from data before Store changes a cell. The
 * address is worked out from the model and the step count at each use, so the model must outlive
 * the chip.
 */
#include "support/parallel_eeprom_chip.h"

#include <algorithm>

#include "link/protocol/command_stream.h"

namespace qeltest {

namespace {

constexpr uint8_t kParReadBlock = 0x27;
constexpr uint8_t kParNextAddress = 0x28;
constexpr uint8_t kParStrobes[] = {0x2B, 0x2C, 0x2D, 0x2E};
constexpr uint8_t kParPageByte = 0x53;
constexpr int32_t kBlock = 1024;
constexpr int kPinCe = 26;
constexpr int kPinOe = 28;
constexpr int kPinA9 = 30;

using Cycles = std::vector<std::pair<int32_t, uint8_t>>;
const Cycles kProtectOn = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}};
const Cycles kProtectOff = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80},
                            {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x20}};

bool PrefixOf(const Cycles& cycles, const Cycles& sequence) {
  // The size test has to come first: std::equal walks as many elements of the sequence as there
  // are cycles.
  return cycles.size() <= sequence.size() && std::equal(cycles.begin(), cycles.end(), sequence.begin());
}

}  // namespace

ParallelEepromChip::ParallelEepromChip(ProgrammerModel& model, int32_t size, std::vector<int32_t> addressPins)
    : memory(static_cast<size_t>(size), 0xFF), model_(model), addressPins_(std::move(addressPins)) {
  model_.OnCommand(kParReadBlock, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    const int32_t address = Address();
    blockReads.push_back(address);
    ProgrammerModel::Bytes block(kBlock, 0);
    for (int32_t i = 0; i < kBlock; ++i) {
      // A block that runs past the end wraps to the start: at 0x7E00 in a 0x8000-byte chip, i =
      // 0x200 reads cell 0.
      block[static_cast<size_t>(i)] = memory[static_cast<size_t>((address + i) % static_cast<int32_t>(memory.size()))];
    }
    m.AppendReply(block);
  });
  model_.OnCommand(CmdSamplePins, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    m.AppendReply({memory[static_cast<size_t>(Address())]});
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { Watch(c); });
}

ParallelEepromChip::~ParallelEepromChip() {
  // The chip leaves the socket: block reads give nothing, samples 0.
  model_.OnCommand(kParReadBlock, [](ProgrammerModel&, const ProgrammerModel::Bytes&) {});
  // The constructor's handlers hold a pointer to this chip, so they must be replaced before it is
  // gone.
  model_.OnCommand(CmdSamplePins, [](ProgrammerModel& m, const ProgrammerModel::Bytes&) { m.AppendReply({0}); });
  model_.AfterCommand({});
}

int32_t ParallelEepromChip::Address() const {
  return UniversalParallelAddress(model_, addressPins_, steps_, static_cast<int32_t>(memory.size()));
}

void ParallelEepromChip::Watch(const ProgrammerModel::Bytes& c) {
  const uint8_t opcode = c[0];
  if (opcode == CmdPort1) {
    // Setting port 1 begins a new address, so steps counted from the previous one no longer apply.
    steps_ = 0;
  } else if (opcode == kParNextAddress) {
    ++steps_;
  } else if (opcode == kParPageByte) {
    // The byte goes to the current address before the step; the next page byte lands one further
    // on.
    Write(c[1]);
    ++steps_;
  } else if (std::find(std::begin(kParStrobes), std::end(kParStrobes), opcode) != std::end(kParStrobes)) {
    Write(model_.Port(2).value_or(0));
  } else if (opcode == kParReadBlock) {
    // A block read closes the window opened by AA 55 A0; with protection on, later data is ignored
    // until the sequence is sent again.
    unlocked_ = false;
  } else if (opcode == CmdPinHigh || opcode == CmdPinLow) {
    const int pin = c[1];
    const int level = opcode == CmdPinHigh ? 1 : 0;
    const bool vppOnOe = model_.VppPins().count(kPinOe) != 0;
    if (wePin != 0 && pin == wePin) {
      const bool ceLow = model_.DrivenLevel(kPinCe).value_or(1) == 0;
      // The write happens on the rising edge, with the address and port 2 as they stand then.
      // weLevel_ starts at -1, so a first high level is no edge, and a CE pin nobody drives counts
      // as high.
      if (weLevel_ == 0 && level == 1 && ceLow) {
        if (vppOnOe) {
          Erase();
        } else {
          Write(model_.Port(2).value_or(0));
        }
      }
      weLevel_ = level;
    }
    if (program.pin != 0 && pin == program.pin) {
      const int active = program.activeHigh ? 1 : 0;
      if (programLevel_ == active && level != active) {
        if (model_.VppPins().count(kPinA9) != 0) {
          Erase();
        } else if (model_.VppPins().count(program.vppPin) != 0) {
          const int32_t address = Address();
          const uint8_t value = model_.Port(2).value_or(0);
          // Programming can clear bits but not set them: 0x3C into a cell holding 0xF0 leaves
          // 0x30. This path bypasses Write and Store, so data protection has no say here.
          memory[static_cast<size_t>(address)] &= value;
          writes.push_back({address, value});
        }
      }
      programLevel_ = level;
    }
  }
}

// A write cycle: a command cycle of the protection sequences, or data.
void ParallelEepromChip::Write(uint8_t data) {
  const int32_t address = Address();
  if (!protectionCommands) return Store(address, data);
  // Small chips see fewer address lines: with 0x2000 bytes the mask is 0x1FFF, and command address
  // 0x5555 matches as 0x1555. Larger chips compare the low 15 bits. The mask relies on a
  // power-of-two size.
  const int32_t commandMask = std::min(static_cast<int32_t>(memory.size()) - 1, 0x7FFF);
  cycles_.emplace_back(address, data);
  Cycles masked;
  for (const auto& [a, d] : cycles_) masked.emplace_back(a & commandMask, d);
  auto command = [&](const Cycles& sequence) {
    Cycles wanted;
    for (const auto& [a, d] : sequence) wanted.emplace_back(a & commandMask, d);
    return wanted;
  };
  const Cycles on = command(kProtectOn);
  const Cycles off = command(kProtectOff);
  if (masked == on) {
    dataProtection = true;
    unlocked_ = true;
    cycles_.clear();
    return;
  }
  if (masked == off) {
    dataProtection = false;
    cycles_.clear();
    return;
  }
  // Both sequences open with AA, 55, so the third cycle decides: A0 completes the first, 80 may
  // still become the second. Until then nothing is stored.
  if (PrefixOf(masked, on) || PrefixOf(masked, off)) return;
  // Not a command: the cycles held so far were data.
  const Cycles held = cycles_;
  cycles_.clear();
  // Replays the cycles at their full addresses, not the masked ones used for the comparison.
  for (const auto& [a, d] : held) Store(a, d);
}

void ParallelEepromChip::Store(int32_t address, uint8_t data) {
  // A refused byte is left out of writes as well, so that list shows what really reached the
  // cells.
  if (dataProtection && !unlocked_) return;
  memory[static_cast<size_t>(address)] = data;
  writes.push_back({address, data});
}

void ParallelEepromChip::Erase() {
  std::fill(memory.begin(), memory.end(), 0xFF);
  ++erases;
}

}  // namespace qeltest
