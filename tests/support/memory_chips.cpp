/*
 * Simulates memory chips by hooking callbacks into a ProgrammerModel and turning the command bytes
 * it runs into reads, programs and erases on a byte vector. The parallel chip derives its address
 * from the model's port and pin state plus its own step count, while the serial chips keep their
 * own counter or instruction buffer. Constructors register callbacks that capture this and
 * destructors put empty ones in their place, so the model must outlive the chip. Writes and erases
 * are also logged for tests to check.
 */
#include "support/memory_chips.h"

#include <algorithm>

#include "link/protocol/command_stream.h"
#include "support/memory_design_opcodes.h"

namespace qeltest {

namespace {

constexpr uint8_t kParReadBlock = 0x27;
constexpr uint8_t kParNextAddress = 0x28;
constexpr uint8_t kParCommandWriteA = 0x29;
constexpr uint8_t kParCommandWriteB = 0x2A;
constexpr uint8_t kParStrobePin35 = 0x2B;
constexpr uint8_t kParPageByte = 0x53;
constexpr uint8_t kExtWriteUploadedPage = 25;
constexpr uint8_t kI2cStart = 0x1E;
constexpr uint8_t kI2cSendByte = 0x3A;
constexpr uint8_t kI2cReceiveByte = 0x3B;
constexpr uint8_t kSpiSend = 0x38;
constexpr uint8_t kSpiReceive = 0x39;
constexpr uint8_t kControlLines = 18;
constexpr int32_t kBlock = 1024;

// The size test comes first so that callers may read the line value in c[2] without a check of
// their own.
bool IsControlLineWrite(const ProgrammerModel::Bytes& c) {
  return c.size() >= 3 && c[0] == CmdWriteRegister && c[1] == kControlLines;
}

// Byte 0 is the instruction code, so at least four bytes must be present: 03 01 02 03 gives
// 0x010203.
int32_t Address24(const std::vector<uint8_t>& bytes) { return bytes[1] << 16 | bytes[2] << 8 | bytes[3]; }

}  // namespace

// ---------------------------------------------------------------- ImageReplies

ImageReplies::ImageReplies(ProgrammerModel& owner, uint8_t command, int32_t bytesPerCommand,
                           std::vector<uint8_t> bytes)
    : image(std::move(bytes)), model(owner), opcode(command) {
  model.OnCommand(opcode, [this, bytesPerCommand](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    ProgrammerModel::Bytes reply(static_cast<size_t>(bytesPerCommand), 0xFF);
    // position moves on even past the end of the image. With a 3-byte image and 2 bytes per
    // command, the second reply is image[2] and 0xFF, and position ends at 4.
    for (size_t k = 0; k < reply.size(); ++k, ++position) {
      if (position < image.size()) reply[k] = image[position];
    }
    ++commands;
    m.AppendReply(reply);
  });
}

ImageReplies::~ImageReplies() { model.OnCommand(opcode, {}); }

// ---------------------------------------------------------------- ParallelMemoryChip

int32_t UniversalParallelAddress(const ProgrammerModel& model, const std::vector<int32_t>& addressPins,
                                 int32_t steps, int32_t size) {
  const uint8_t port = model.Port(1).value_or(0);
  int32_t base = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // Port bit 7 is address bit 0: a port value of 0x80 gives address 0x01, and 0x01 gives 0x80.
    if (port >> (7 - bit) & 1) base |= 1 << bit;
  }
  for (size_t k = 0; k < addressPins.size(); ++k) {
    if (model.DrivenLevel(addressPins[k]).value_or(0) != 0) base |= 1 << (8 + k);
  }
  // Steps carry only through the low ten bits. Base 0x7FF with one step gives 0x400, not 0x800.
  const int32_t address = (base & ~(kBlock - 1)) | ((base + steps) & (kBlock - 1));
  // The mask stands in for a modulo and works only when size is a power of two.
  return address & (size - 1);
}

std::vector<int32_t> ParallelMemoryChip::EpromAddressPins() { return {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 35, 5}; }

std::vector<int32_t> ParallelMemoryChip::FlashAddressPins() { return {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5}; }

std::vector<int32_t> ParallelMemoryChip::Flash28PinAddressPins() { return {31, 30, 27, 29, 8, 32, 33}; }

ParallelMemoryChip::ParallelMemoryChip(ProgrammerModel& model, int32_t size, std::vector<int32_t> addressPins)
    : memory(static_cast<size_t>(size), 0xFF), model_(model), addressPins_(std::move(addressPins)) {
  model_.AddDesign(UniversalParallelOpcodes());
  model_.OnCommand(kParReadBlock, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    const bool signatureMode = m.VppPins().count(30) != 0;
    const int32_t address = Address();
    ProgrammerModel::Bytes block(kBlock, 0);
    for (int32_t i = 0; i < kBlock; ++i) {
      // A block read runs on from the address and wraps at the end of the chip, so a chip smaller
      // than 1024 bytes appears repeatedly in one block.
      const int32_t at = (address + i) % static_cast<int32_t>(memory.size());
      if (signatureMode) {
        // The signature lookup uses the unwrapped address, and an address with no entry reads as 0
        // rather than 0xFF.
        const auto it = signature.find(address + i);
        block[static_cast<size_t>(i)] = it == signature.end() ? 0 : it->second;
      } else {
        block[static_cast<size_t>(i)] = memory[static_cast<size_t>(at)];
      }
    }
    m.AppendReply(block);
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { Watch(c); });
}

ParallelMemoryChip::~ParallelMemoryChip() {
  model_.OnCommand(kParReadBlock, {});
  model_.AfterCommand({});
}

int32_t ParallelMemoryChip::Address() const {
  return UniversalParallelAddress(model_, addressPins_, steps_, static_cast<int32_t>(memory.size()));
}

void ParallelMemoryChip::Watch(const ProgrammerModel::Bytes& c) {
  switch (c[0]) {
    case CmdPort1:
      // A new low address byte starts a new count; leftover steps would shift every address after
      // it.
      steps_ = 0;
      break;
    case kParNextAddress:
      ++steps_;
      break;
    case CmdPinHigh:
    case CmdPinLow: {
      if (program.pin == 0 || c[1] != program.pin) break;
      const int level = c[0] == CmdPinHigh ? 1 : 0;
      const int active = program.activeHigh ? 1 : 0;
      // Programming happens on the trailing edge, when the pin leaves its active level. For an
      // active-low pin that is a 0 followed by a 1. programLevel_ starts at -1, so the first pin
      // write only records a level and cannot program.
      if (programLevel_ == active && level != active && model_.VppPins().count(program.vppPin)) Program();
      programLevel_ = level;
      break;
    }
    case kParPageByte:
      if (!pageWrites) break;
      Store(Address(), c[1]);
      ++steps_;
      break;
    case CmdExtended:
      if (!pageWrites || c.size() < 4 || c[1] != kExtWriteUploadedPage) break;
      // The count is big-endian: 01 00 stores 256 bytes. steps_ stays put during the loop, so
      // Address() keeps giving the start and k alone moves through the chip. Bytes beyond the
      // upload area are stored as 0.
      for (int32_t k = 0; k < (c[2] << 8 | c[3]); ++k) {
        const size_t at = static_cast<size_t>(k);
        Store((Address() + k) & (static_cast<int32_t>(memory.size()) - 1),
              at < model_.UploadArea().size() ? model_.UploadArea()[at] : 0);
      }
      ++uploadedPages;
      break;
    case kParCommandWriteA:
      if (jedecCommands) Command(0x5555, c[1]);
      break;
    case kParCommandWriteB:
      if (jedecCommands) Command(0x2AAA, c[1]);
      break;
    case kParStrobePin35:
      if (commands28F) Command28F(model_.Port(2).value_or(0));
      if (!jedecCommands) break;
      // After AA 55 A0 the next strobe carries data, so it must be caught before Command() sees
      // it; a data byte of 0xAA would otherwise count as an unlock cycle.
      if (programArmed_) {
        programArmed_ = false;
        Program();
      } else {
        Command(Address(), model_.Port(2).value_or(0));
      }
      break;
    default:
      break;
  }
}

void ParallelMemoryChip::Program() {
  const int32_t address = Address();
  const uint8_t value = model_.Port(2).value_or(0);
  uint8_t& cell = memory[static_cast<size_t>(address)];
  // By default programming can only clear bits: 0x3C written over 0xF0 leaves 0x30. The log below
  // keeps the value requested, which may differ from the value stored.
  cell = programmed ? programmed(address, value) : static_cast<uint8_t>(cell & value);
  writes.push_back({address, value});
}

void ParallelMemoryChip::Command28F(uint8_t data) {
  constexpr int32_t kSector = 256;
  const uint8_t first = command28F_;
  // The waiting command is taken and cleared up front, so a completed pair leaves nothing behind.
  // Only the last branch sets it again: 0x40 is stored there, and the next strobe programs
  // whatever byte is on port 2, even one that looks like a command.
  command28F_ = 0;
  if (first == 0x40) {
    Program();
  } else if ((first == 0x20 || first == 0x30) && data == first) {
    std::fill(memory.begin(), memory.end(), 0xFF);
    ++erases;
  } else if (first == 0x20 && data == 0xD0) {
    // Rounds down to the sector start: address 0x1234 erases 0x1200 to 0x12FF.
    const auto sector = memory.begin() + (Address() & ~(kSector - 1));
    std::fill(sector, sector + kSector, 0xFF);
    ++erases;
  } else {
    command28F_ = data;
  }
}

void ParallelMemoryChip::Store(int32_t address, uint8_t value) {
  // Unlike Program(), the default here replaces the cell, so a page write can turn 0 bits back
  // into 1 without an erase.
  memory[static_cast<size_t>(address)] = programmed ? programmed(address, value) : value;
  writes.push_back({address, value});
}

void ParallelMemoryChip::Command(int32_t address, uint8_t data) {
  static const std::vector<std::pair<int32_t, uint8_t>> kProgram = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}};
  static const std::vector<std::pair<int32_t, uint8_t>> kErase = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80},
                                                                  {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x10}};
  // Only the low 15 address bits are compared, so a cycle at 0xD555 counts as 0x5555.
  cycles_.emplace_back(address & 0x7FFF, data);
  auto prefixOf = [&](const std::vector<std::pair<int32_t, uint8_t>>& sequence) {
    // The length test must come first, because std::equal would otherwise read past the end of the
    // shorter sequence.
    return cycles_.size() <= sequence.size() && std::equal(cycles_.begin(), cycles_.end(), sequence.begin());
  };
  // A cycle that fits no sequence starts over (a first unlock cycle may begin one).
  while (!cycles_.empty() && !prefixOf(kProgram) && !prefixOf(kErase)) cycles_.erase(cycles_.begin());
  // Both sequences begin AA 55 and part at the third cycle. After a stray AA, the cycles AA AA 55
  // A0 still arm programming, since only the first AA is dropped.
  if (cycles_ == kProgram) {
    programArmed_ = true;
    cycles_.clear();
  } else if (cycles_ == kErase) {
    std::fill(memory.begin(), memory.end(), 0xFF);
    ++erases;
    cycles_.clear();
  }
}

// ---------------------------------------------------------------- I2cEepromChip

I2cEepromChip::I2cEepromChip(ProgrammerModel& model, int32_t size, int32_t pageSize)
    : memory(static_cast<size_t>(size), 0xFF), model_(model), pageSize_(pageSize) {
  model_.AddDesign(I2cOpcodes());
  model_.AfterCommand([this](ProgrammerModel& m, const ProgrammerModel::Bytes& c) {
    if (c[0] == kI2cStart) {
      // START drops bytes not yet committed but keeps counter. A read can therefore send the
      // address in a write, issue a second START and read from there.
      phase_ = 0;
      pending_.clear();
    } else if (c[0] == kI2cSendByte && c.size() >= 2) {
      Byte(c[1]);
    } else if (c[0] == kI2cReceiveByte) {
      uint8_t byte = 0xFF;
      if (reading_) {
        byte = memory[static_cast<size_t>(counter) % memory.size()];
        counter = static_cast<int32_t>((static_cast<size_t>(counter) + 1) % memory.size());
      }
      m.AppendReply({byte});
    } else if (IsControlLineWrite(c)) {
      ControlLines(c[2]);
    }
  });
}

I2cEepromChip::~I2cEepromChip() { model_.AfterCommand({}); }

void I2cEepromChip::Byte(uint8_t byte) {
  const int32_t size = static_cast<int32_t>(memory.size());
  if (phase_ == 0) {
    if ((byte & 0xF0) == 0xA0) {
      reading_ = (byte & 1) != 0;
      // A read takes no address bytes and continues from counter. For small chips the block bits
      // come from the device byte: 0xA4 sets counter to 0x200, and address byte 0x10 then makes it
      // 0x210.
      addressBytes_ = reading_ ? 0 : (size <= 2048 ? 1 : 2);
      if (!reading_ && size <= 2048) counter = (byte >> 1 & 7) << 8;
    } else {  // the 24C01A's one-byte form
      reading_ = (byte & 1) != 0;
      addressBytes_ = 0;
      // Here the byte holds both address and direction: 0x0B reads from address 5.
      counter = (byte >> 1) % size;
    }
  } else if (addressBytes_ == 2) {
    // The high byte comes first; 0x12 then 0x34 gives 0x1234, reduced modulo the chip size.
    counter = byte << 8;
    addressBytes_ = 1;
  } else if (addressBytes_ == 1) {
    counter = (counter & ~0xFF) | byte;
    counter %= size;
    addressBytes_ = 0;
  } else if (!reading_) {
    pending_.push_back({counter, byte});
    // Wraps inside the page, which needs a power-of-two page size: with 16-byte pages, 0x1F is
    // followed by 0x10.
    counter = (counter & ~(pageSize_ - 1)) | ((counter + 1) & (pageSize_ - 1));
  }
  ++phase_;
}

void I2cEepromChip::ControlLines(uint8_t value) {
  const uint8_t line = value & 0x7F;
  const bool high = (value & 0x80) != 0;
  if (line == 1) {
    if (!sda_ && high && scl_) {  // STOP
      // Bytes are committed in the order sent, so when a page wraps the later byte wins. A STOP
      // with nothing pending still counts in stops.
      for (const MemoryWrite& write : pending_) {
        memory[static_cast<size_t>(write.address)] = write.data;
        writes.push_back(write);
      }
      pending_.clear();
      ++stops;
    }
    sda_ = high;
  } else if (line == 2) {
    scl_ = high;
  }
}

// ---------------------------------------------------------------- SpiBusChip

SpiBusChip::SpiBusChip(ProgrammerModel& model) : model_(model) {
  model_.AddDesign(SpiOpcodes());
  // The virtual functions are called from this callback, not from the constructor, where the
  // derived part does not exist yet.
  model_.AfterCommand([this](ProgrammerModel& m, const ProgrammerModel::Bytes& c) {
    const bool powered = !m.VccPins().empty();
    // Power is compared on every command and handled before the command itself, so an instruction
    // in the same call meets the power-up state.
    if (powered && !powered_) PowerUp();
    powered_ = powered;
    if (IsControlLineWrite(c) && (c[2] & 0x7F) == 4) {
      if ((c[2] & 0x80) == 0) {
        selected_ = true;
        // Runs on each low write, even when the chip is already selected, so a repeated low
        // restarts the instruction.
        Select();
      } else if (selected_) {
        selected_ = false;
        Deselect();
      }
    } else if (c[0] == kSpiSend && c.size() >= 2 && selected_) {
      Send(c[1]);
    } else if (c[0] == kSpiReceive) {
      m.AppendReply({selected_ ? Receive() : static_cast<uint8_t>(0xFF)});
    }
  });
}

SpiBusChip::~SpiBusChip() { model_.AfterCommand({}); }

// ---------------------------------------------------------------- SpiFlashChip

SpiFlashChip::SpiFlashChip(ProgrammerModel& model, int32_t size)
    : SpiBusChip(model), memory(static_cast<size_t>(size), 0xFF) {}

// Power-up: protected, write disabled.
void SpiFlashChip::PowerUp() {
  // Sets two protection bits and leaves the other status bits as they were.
  status = static_cast<uint8_t>(status | 0x0C);
  writeEnabled_ = false;
  autoIncrement_ = false;
}

void SpiFlashChip::Select() { instruction_.clear(); }

void SpiFlashChip::Send(uint8_t byte) {
  instruction_.push_back(byte);
  // The address is latched exactly once, on the fourth byte; later bytes in the same selection
  // cannot move it back.
  if (instruction_.size() == 4 && (instruction_[0] == 0x03 || instruction_[0] == 0x90)) {
    readAddress_ = Address24(instruction_);
  }
}

uint8_t SpiFlashChip::Receive() {
  if (instruction_.size() < 4) return 0xFF;
  if (instruction_[0] == 0x03) return memory[static_cast<size_t>(readAddress_++) % memory.size()];
  // Even addresses give the manufacturer and odd ones the device, so reading on from address 0
  // alternates the two.
  if (instruction_[0] == 0x90) return (readAddress_++ & 1) ? device : manufacturer;
  return 0xFF;
}

void SpiFlashChip::Deselect() {
  if (instruction_.empty()) return;
  const bool protectedChip = (status & 0x3C) != 0;
  auto program = [&](int32_t address, uint8_t value) {
    // The cell index wraps at the chip size, but the log keeps the address as sent.
    uint8_t& cell = memory[static_cast<size_t>(address) % memory.size()];
    cell = static_cast<uint8_t>(cell & value);
    writes.push_back({address, value});
  };
  switch (instruction_[0]) {
    case 0x06:
      writeEnabled_ = true;
      break;
    case 0x04:
      writeEnabled_ = false;
      autoIncrement_ = false;
      break;
    case 0x50:
      statusWriteEnabled_ = true;
      break;
    case 0x01:
      // Either enable permits the write. The mask drops bits 0, 1 and 6, so writing 0xFF leaves
      // 0xBC.
      if (instruction_.size() >= 2 && (statusWriteEnabled_ || writeEnabled_)) status = instruction_[1] & 0xBC;
      statusWriteEnabled_ = false;
      break;
    case 0xAF:
      if (!writeEnabled_ || protectedChip) break;
      // The first 0xAF needs five bytes and later ones two: AF 00 01 00 12 programs 0x100, then AF
      // 34 programs 0x101. Write enable stays set so that the run can go on.
      if (!autoIncrement_ && instruction_.size() >= 5) {
        aaiAddress_ = Address24(instruction_);
        autoIncrement_ = true;
        program(aaiAddress_, instruction_[4]);
      } else if (autoIncrement_ && instruction_.size() >= 2) {
        program(++aaiAddress_, instruction_[1]);
      }
      break;
    case 0x60:
      if (writeEnabled_ && !protectedChip) {
        std::fill(memory.begin(), memory.end(), 0xFF);
        ++erases;
      }
      // Write enable is spent even when protection refused the erase, so another 0x06 must precede
      // the next attempt.
      writeEnabled_ = false;
      break;
    default:
      break;
  }
}

}  // namespace qeltest
