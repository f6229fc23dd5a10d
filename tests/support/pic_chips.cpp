/*
 * Imitates a PIC with 14-bit program words, watching the serial programming commands that pass
 * through the programmer model. One hook sorts them: a begin resets the address, loads fill a
 * latch, reads append a reply, and plain commands go to Command, which follows one of three
 * command sets. Programming copies the latch into the cell that counter selects, with configSpace_
 * and dataLatch_ deciding which memory that is. Loading, programming and stepping the address are
 * separate commands, so their order matters.
 */
#include "support/pic_chips.h"

#include <algorithm>

#include "support/pic_design_opcodes.h"

namespace qeltest {

namespace {

constexpr uint8_t kPicCommand = 0x31;
constexpr uint8_t kPicReadWord = 0x32;
constexpr uint8_t kPicWriteWord = 0x33;
constexpr uint8_t kPicBegin = 0x34;
constexpr int32_t kConfigBase = 0x2000;

}  // namespace

PicFlashChip::PicFlashChip(ProgrammerModel& model, int32_t words, int32_t dataBytes, CommandSet commands)
    : program(static_cast<size_t>(words), 0x3FFF),
      data(static_cast<size_t>(dataBytes), 0xFF),
      model_(model),
      commands_(commands) {
  model_.AddDesign(PicSerialOpcodes());
  model_.AfterCommand([this](ProgrammerModel& m, const ProgrammerModel::Bytes& c) {
    switch (c[0]) {
      case kPicBegin:
        counter = 0;
        // A new begin is the sole way back from the configuration space to program memory.
        configSpace_ = false;
        erasePending_ = false;
        ++entries;
        break;
      case kPicCommand:
        if (c.size() >= 2) Command(ChipCommand(c[1]));
        break;
      case kPicReadWord: {
        if (c.size() < 2) break;
        // A read always answers with two bytes, low byte first; a command that is neither of the
        // two below, or a data read on a chip without data memory, gives 0.
        uint16_t word = 0;
        if (ChipCommand(c[1]) == 0x04) word = ReadProgram();
        if (ChipCommand(c[1]) == 0x05 && !data.empty()) word = data[static_cast<size_t>(counter) % data.size()];
        m.AppendReply({static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)});
        break;
      }
      case kPicWriteWord: {
        if (c.size() < 4) break;
        // The word travels one bit to the left in its 16-bit frame: bytes 0x68, 0x24 make 0x2468,
        // which shifts down to 0x1234.
        const uint16_t word = static_cast<uint16_t>((c[2] | c[3] << 8) >> 1 & 0x3FFF);
        switch (ChipCommand(c[1])) {
          case 0x00:
            configSpace_ = true;
            // Loading configuration moves the address too, so each further load of this kind
            // returns to the first configuration word.
            counter = kConfigBase;
            latch_ = word;
            dataLatch_ = false;
            break;
          case 0x02:
            latch_ = word;
            dataLatch_ = false;
            break;
          case 0x03:
            latch_ = word & 0xFF;
            // Remembers the target of the latch, which later programming and the ICSP erase
            // sequence both consult.
            dataLatch_ = true;
            break;
          default:
            break;
        }
        break;
      }
      default:
        break;
    }
  });
}

PicFlashChip::~PicFlashChip() { model_.AfterCommand({}); }

uint16_t PicFlashChip::ReadProgram() const {
  if (configSpace_) {
    const int32_t at = counter - kConfigBase;
    return at >= 0 && at < static_cast<int32_t>(config.size()) ? config[static_cast<size_t>(at)] : 0x3FFF;
  }
  // The address wraps at the memory size: in a chip of 1024 words, counter 1024 reads word 0.
  return program.empty() ? 0x3FFF : program[static_cast<size_t>(counter) % program.size()];
}

void PicFlashChip::BulkErase(uint8_t command) {
  erasePending_ = true;  // the begin programming that follows starts nothing more
  ++erases;
  if (command == 0x0B) {
    std::fill(data.begin(), data.end(), 0xFF);
    return;
  }
  std::fill(program.begin(), program.end(), 0x3FFF);
  // Configuration words are erased with program memory only after a load configuration; words 4, 5
  // and 6 keep their values in any case.
  if (configSpace_) {
    for (int i : {0, 1, 2, 3, 7, 8, 9}) config[static_cast<size_t>(i)] = 0x3FFF;
  }
}

void PicFlashChip::IcspCommand(uint8_t command) {
  const int setup = eraseSetup_;
  // The erase sequence is 0x01, 0x07, 0x08 with no other plain command between. Clearing the state
  // on entry enforces that: after 0x01, 0x06, 0x07 the state is 0, so 0x08 programs the latch
  // instead. Loads do not pass through here and leave the state as it is.
  eraseSetup_ = 0;
  switch (command) {
    case 0x06:
      ++counter;
      break;
    case 0x01:
      eraseSetup_ = 1;
      break;
    case 0x07:
      eraseSetup_ = setup == 1 ? 2 : 0;
      break;
    case 0x09:
      BulkErase(0x09);
      break;
    case 0x08:
      if (setup == 2) {
        ++erases;
        if (dataLatch_) {
          std::fill(data.begin(), data.end(), 0xFF);
        } else {
          std::fill(program.begin(), program.end(), 0x3FFF);
          if (configSpace_) {
            for (int i : {0, 1, 2, 3, 7}) config[static_cast<size_t>(i)] = 0x3FFF;
          }
        }
      } else if (erasePending_) {
        // The first 0x08 after a bulk erase just clears the flag, so the old latch is not written
        // into the blank memory.
        erasePending_ = false;
      } else {
        ProgramLatch(true);
      }
      break;
    case 0x18:
      ProgramLatch(false);
      break;
    default:
      break;
  }
}

void PicFlashChip::Command(uint8_t command) {
  if (commands_ == CommandSet::Icsp) {
    IcspCommand(command);
    return;
  }
  if (commands_ == CommandSet::Pic12F629) {
    switch (command) {
      case 0x06:
        ++counter;
        break;
      case 0x09:
      case 0x0B:
        BulkErase(command);
        break;
      case 0x08:
        if (erasePending_) {
          erasePending_ = false;
        } else {
          ProgramLatch(true);
        }
        break;
      default:
        break;
    }
    return;
  }
  // In this set 0x1F merely arms the erase and the next 0x08 carries it out, whereas in the other
  // two sets a pending flag means the erase is already done.
  switch (command) {
    case 0x06:
      ++counter;
      break;
    case 0x1F:
      erasePending_ = true;
      break;
    case 0x08:
      if (erasePending_) {
        erasePending_ = false;
        std::fill(program.begin(), program.end(), 0x3FFF);
        std::fill(data.begin(), data.end(), 0xFF);
        if (configSpace_) {
          for (int i : {0, 1, 2, 3, 7}) config[static_cast<size_t>(i)] = 0x3FFF;
        }
        ++erases;
      } else {
        ProgramLatch(true);
      }
      break;
    case 0x18:
      ProgramLatch(false);
      break;
    default:
      break;
  }
}

void PicFlashChip::ProgramLatch(bool replace) {
  // Counts attempts: a cycle aimed at a read-only word or at absent memory is included.
  ++programCycles;
  auto store = [&](uint16_t& cell, uint16_t mask) {
    // Without replace, bits can only be cleared: latch 0x30FF over a cell of 0x3F0F leaves 0x300F.
    // With replace, the cell takes the latch whatever it held.
    cell = static_cast<uint16_t>((replace ? latch_ : (cell & latch_)) & mask);
  };
  if (dataLatch_) {  // an EEPROM byte: every cycle replaces it
    if (data.empty()) return;
    const int32_t location = static_cast<int32_t>(static_cast<size_t>(counter) % data.size());
    const auto value = static_cast<uint8_t>(latch_);
    // When dataProgrammed is set, its return value is what the cell keeps, so a test can make a
    // byte come out differently from the one sent.
    data[static_cast<size_t>(location)] = dataProgrammed ? dataProgrammed(location, value) : value;
    return;
  }
  if (configSpace_) {
    const int32_t at = counter - kConfigBase;
    // The device ID and the reserved words are read-only.
    if (at >= 0 && at < static_cast<int32_t>(config.size()) && at != 4 && at != 5 && at != 6) store(config[static_cast<size_t>(at)], 0x3FFF);
    return;
  }
  if (!program.empty()) store(program[static_cast<size_t>(counter) % program.size()], 0x3FFF);
}

}  // namespace qeltest
