/*
 * Models an AVR chip in serial programming mode, working on instructions of four bytes. ByteIn
 * gathers the bytes and hands each full instruction to Run, which changes the memories, fuses and
 * page buffers. Output answers from the bytes gathered so far, before the instruction is complete.
 * Watch follows the design's port and reset line commands, shifts single bits and drops a
 * half-received instruction when framing restarts.
 */
#include "support/avr_serial_chip.h"

#include <algorithm>

#include "link/protocol/command_stream.h"

namespace qeltest {

namespace {

constexpr uint8_t kControlLineRegister = 18;
constexpr uint8_t kResetLine = 3;

}  // namespace

AvrSerialChip::AvrSerialChip(ProgrammerModel& model, int32_t flashBytes, int32_t eepromBytes, int32_t flashPageWords,
                             int32_t eepromPageBytes)
    : SerialShiftChip(model),
      AvrChipMemories(flashBytes, eepromBytes),
      flashPageWords_(flashPageWords),
      eepromPageBytes_(eepromPageBytes) {
  model_.OnCommand(0x38, [this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { ShiftByte(c[1]); });
  model_.OnCommand(0x39, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    // A read still clocks a byte in, so it counts as one of the four instruction bytes; the reply
    // is taken after that shift.
    ShiftByte(0x00);
    m.AppendReply({Miso()});
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { Watch(c); });
}

void AvrSerialChip::Watch(const ProgrammerModel::Bytes& command) {
  if (command.size() < 2) return;
  switch (command[0]) {
    case CmdPort0 + 5:
      SetMosi((command[1] & 0x80) != 0 ? 1 : 0);
      break;
    case CmdPort0 + 3:
      ShiftBit(Mosi());
      break;
    case CmdPort0:
      if (command[1] == 1) {
        // Bytes of an unfinished instruction must go too, or the next byte would be taken as its
        // continuation. The page buffers are kept.
        RestartFraming();
        current_.clear();
      }
      break;
    case CmdWriteRegister:
      if (command.size() >= 3 && command[1] == kControlLineRegister && command[2] == (kResetLine | 0x80)) {
        RestartFraming();
        current_.clear();
      }
      break;
    default:
      break;
  }
}

// The count of bytes gathered tells which answer byte is due: after two, the programming enable
// echoes 0x53; after three, the data byte goes out. For 0x28 0x00 0x91 that is flash byte 0x123.
uint8_t AvrSerialChip::Output() const {
  const size_t at = current_.size();
  if (at == 2 && current_[0] == 0xAC && current_[1] == 0x53) return 0x53;
  if (at != 3) return 0x00;
  const uint8_t op = current_[0];
  const int32_t word = current_[1] << 8 | current_[2];
  auto byteOf = [](const std::vector<uint8_t>& bytes, int32_t address) {
    return address >= 0 && address < static_cast<int32_t>(bytes.size()) ? bytes[static_cast<size_t>(address)]
                                                                          : uint8_t{0xFF};
  };
  switch (op) {
    case 0x20: return byteOf(flash, word * 2);
    case 0x28: return byteOf(flash, word * 2 + 1);
    case 0xA0: return byteOf(eeprom, word);
    case 0x30: return current_[2] < 3 ? signature[current_[2]] : uint8_t{0xFF};
    // Only the low two address bits count, so address 5 gives entry 1.
    case 0x38: return calibration[current_[2] & 3];
    case 0x50: return current_[1] == 0x08 ? fuseExtended : fuseLow;
    case 0x58: return current_[1] == 0x08 ? fuseHigh : lockByte;
    default: return 0x00;
  }
}

void AvrSerialChip::ByteIn(uint8_t byte) {
  current_.push_back(byte);
  if (current_.size() < 4) return;
  const std::array<uint8_t, 4> instruction = {current_[0], current_[1], current_[2], current_[3]};
  // Emptied here so that the next byte starts a new instruction.
  current_.clear();
  instructions.push_back(instruction);
  Run(instruction);
}

void AvrSerialChip::Store(char memory, std::vector<uint8_t>& bytes, int32_t address, uint8_t value) {
  if (address < 0 || address >= static_cast<int32_t>(bytes.size())) return;
  bytes[static_cast<size_t>(address)] = programmed ? programmed(memory, address, value) : value;
}

void AvrSerialChip::Run(const std::array<uint8_t, 4>& in) {
  const uint8_t op = in[0];
  const int32_t word = in[1] << 8 | in[2];
  const uint8_t data = in[3];
  switch (op) {
    case 0xAC:
      // The order of these tests matters, as the later masks also cover exact values tested
      // earlier. Programming enable, 0xAC 0x53, matches none of them and changes nothing.
      if (in[1] == 0x80) {
        std::fill(flash.begin(), flash.end(), 0xFF);
        std::fill(eeprom.begin(), eeprom.end(), 0xFF);
        lockByte = 0xFF;
        ++erases;
      } else if (at90s && (in[1] & 0xE0) == 0xA0) {
        fuseLow = in[1] & 0x1F;
      } else if (in[1] == 0xA0) {
        fuseLow = data;
      } else if (in[1] == 0xA8) {
        fuseHigh = data;
      } else if (in[1] == 0xA4) {
        fuseExtended = data;
      } else if (in[1] == 0xE0 && in[2] == 0xFF) {
        lockByte = data;
      } else if ((in[1] & 0xE0) == 0xE0) {
        lockByte = in[1];  // the lock bits in the second byte
      }
      break;
    case 0x40:
    case 0x48: {
      const int32_t high = op == 0x48 ? 1 : 0;
      if (flashPageWords_ > 0) {
        // Buffered by byte within the page: with 32-word pages, low address 0x21 and the high byte
        // give index 3. Flash is unchanged until 0x4C; without pages the byte is stored at once.
        flashPage_[(in[2] % flashPageWords_) * 2 + high] = data;
      } else {
        Store('F', flash, word * 2 + high, data);
      }
      break;
    }
    case 0x4C: {
      // The page start comes from this instruction's own address: word 0x21 with 32-word pages
      // gives byte 0x40, so index 3 goes to 0x43. Bytes not loaded keep their contents, and
      // without pages the buffer is empty and nothing is written.
      const int32_t first = flashPageWords_ > 0 ? (word - word % flashPageWords_) * 2 : word * 2;
      for (const auto& [index, value] : flashPage_) Store('F', flash, first + index, value);
      flashPage_.clear();
      break;
    }
    case 0xC0:
      Store('E', eeprom, word, data);
      break;
    case 0xC1:
      // A chip without EEPROM pages ignores the load, so a following 0xC2 finds nothing to write.
      if (eepromPageBytes_ > 0) eepromPage_[in[2] % eepromPageBytes_] = data;
      break;
    case 0xC2: {
      const int32_t first = eepromPageBytes_ > 0 ? word - word % eepromPageBytes_ : word;
      for (const auto& [index, value] : eepromPage_) Store('E', eeprom, first + index, value);
      eepromPage_.clear();
      break;
    }
    default:
      break;
  }
}

}  // namespace qeltest
