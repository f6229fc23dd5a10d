/*
 * Simulates microcontroller chips on top of a programmer model, so that reads get answers from a
 * chip's memory and programming changes that memory. Each constructor registers command handlers
 * that append reply bytes, and in most chips also one callback that decodes line, port and supply
 * commands into edges, counters and latches. The handlers answer from the state that this callback
 * left, so the order of commands decides which word a read or a program pulse reaches. The
 * handlers capture `this`: a chip must stay in place for as long as its model processes commands.
 */
#include "support/mcu_chips.h"

#include <algorithm>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"

namespace qeltest {

namespace {

using Bytes = ProgrammerModel::Bytes;

constexpr uint8_t kLineHigh = 0x80;

// The size test comes before c[1], so short commands are simply no match. In a match c[2] holds
// the line number in bits 6..0 and the level in bit 7.
bool IsLineWrite(const Bytes& c, uint8_t reg) { return c[0] == CmdWriteRegister && c.size() >= 3 && c[1] == reg; }

// Any pin but 0 counts as on; pin 0 means VPP is routed off.
bool IsVppOn(const Bytes& c) { return c[0] == CmdSetting && c.size() >= 3 && c[1] == SettingVppPin && c[2] != 0; }

// A low-then-high pulse on a line: true at the rising write that ends it.
bool PulseEnds(const Bytes& c, uint8_t reg, uint8_t line, bool& low) {
  // `low` belongs to the caller and changes only on writes to this line. The caller has to pass in
  // every command, or a low write is missed and the pulse never ends. A high write with no low
  // before it is not a pulse.
  if (!IsLineWrite(c, reg) || (c[2] & 0x7F) != line) return false;
  const bool high = (c[2] & kLineHigh) != 0;
  const bool ends = high && low;
  low = !high;
  return ends;
}

// The five command bits in the reverse order.
int Reverse5(int bits) {
  int reversed = 0;
  // For example 5 (00101) becomes 20 (10100), and 12 (01100) becomes 6 (00110). Applying it twice
  // gives the input back.
  for (int bit = 0; bit < 5; ++bit) reversed |= ((bits >> bit) & 1) << (4 - bit);
  return reversed;
}

}  // namespace

// ---------------------------------------------------------------- OtpWords

OtpWords::OtpWords(int programWords, int configWords, uint16_t blank)
    : program(static_cast<size_t>(programWords), blank), config(static_cast<size_t>(configWords), blank), blank_(blank) {}

// Either area starts again at word 0; there is one counter for both.
void OtpWords::Enter(bool configArea) {
  configArea_ = configArea;
  counter_ = 0;
}

uint16_t OtpWords::Current() const {
  const std::vector<uint16_t>& area = configArea_ ? config : program;
  // Past the end of the area a read gives the blank value, so a module that reads too far sees an
  // empty chip.
  return counter_ < area.size() ? area[counter_] : blank_;
}

void OtpWords::Burn(uint16_t word) {
  std::vector<uint16_t>& area = configArea_ ? config : program;
  // Counted before the range test, so pulses beyond the area show up in `burns` although they
  // change nothing.
  ++burns;
  // Only clears bits: 0x1FFF burned with 0x1234 reads 0x1234, and a second burn with 0x0FFF leaves
  // 0x0234.
  if (counter_ < area.size()) area[counter_] &= word;
}

// ---------------------------------------------------------------- EM78 serial

Em78SerialChip::Em78SerialChip(ProgrammerModel& model, uint8_t areaLine, int programWords, int configWords)
    : OtpWords(programWords, configWords, 0x1FFF), model_(model), areaLine_(areaLine) {
  model_.OnCommand(0x35, [this](ProgrammerModel&, const Bytes& c) {
    // The five bits arrive at the top of the byte: 0x90 >> 3 is 0x12, which with a low byte of
    // 0x34 makes the word 0x1234.
    if (c[2] == 5) high_ = static_cast<uint8_t>(c[1] >> 3);
    if (c[2] == 8) low_ = c[1];
  });
  model_.OnCommand(0x36, [this](ProgrammerModel& m, const Bytes& c) {
    if (c[1] == 5) m.AppendReply({static_cast<uint8_t>(Current() >> 8 & 0x1F)});
    if (c[1] == 8) {
      m.AppendReply({static_cast<uint8_t>(Current() & 0xFF)});
      // Only the 8-bit read moves on, so the 5-bit read of the same word has to come first.
      Next();
    }
  });
  model_.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    // A line whose level the model does not know counts as low, which chooses program memory.
    if (IsVppOn(c)) Enter(m.Line(RegAuxLines, areaLine_).value_or(false));
    if (PulseEnds(c, RegAuxLines, 3, pulseLow_)) Program(static_cast<uint16_t>(high_ << 8 | low_));
  });
}

// ---------------------------------------------------------------- EM78P451

Em78P451Chip::Em78P451Chip(ProgrammerModel& model, int programWords)
    : OtpWords(programWords, 1, 0x1FFF), model_(model) {
  // The unused data lines read high.
  model_.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const Bytes&) {
    if (!m.Line(RegControlLines, 2).value_or(true)) {
      m.AppendReply({static_cast<uint8_t>(0x80 | (Current() & 0x7F))});
    } else {
      m.AppendReply({static_cast<uint8_t>(0xC0 | (Current() >> 7 & 0x3F))});
      Next();
    }
  });
  model_.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    if (IsVppOn(c)) Enter(m.Port(0).value_or(0) == 2);
    if (c[0] == CmdPort0 && m.Line(RegControlLines, 2).value_or(true)) upper_ = c[1];
    if (PulseEnds(c, RegControlLines, 4, pulseLow_)) {
      // The lower bits are taken from port 0 as it stands at the rising edge: 0x24 << 7 | 0x34 is
      // 0x1234. The mask drops whatever port bits 6 and 7 put above bit 12.
      Program(static_cast<uint16_t>((upper_ << 7 | (m.Port(0).value_or(0) & 0x7F)) & 0x1FFF));
    }
  });
}

// ---------------------------------------------------------------- MDT2000 family

MdtParallelChip::MdtParallelChip(ProgrammerModel& model, Wiring wiring, int programWords)
    : OtpWords(programWords, 1, 0x3FFF), model_(model), wiring_(wiring) {
  // The other sample command reads lines the chip does not drive.
  const uint8_t other = wiring_.sampleOpcode == CmdSampleBus ? CmdSampleLines : CmdSampleBus;
  model_.OnCommand(other, [](ProgrammerModel& m, const Bytes&) { m.AppendReply({0}); });
  model_.OnCommand(wiring_.sampleOpcode, [this](ProgrammerModel& m, const Bytes&) {
    if (!m.Line(RegControlLines, wiring_.halfLine).value_or(false)) {
      // The word 0x2A55 is answered as 0x55 here and as 0x54 with the half select high. Only the
      // high half moves the counter on, so it has to be sampled last.
      m.AppendReply({static_cast<uint8_t>(Current() & 0x7F)});
    } else {
      m.AppendReply({static_cast<uint8_t>(Current() >> 7 & 0x7F)});
      Next();
    }
  });
  model_.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    // The same port is read for both uses: the whole byte is the area code when VPP comes, and its
    // low seven bits are half a word at a strobe.
    const uint8_t data = m.Port(wiring_.port).value_or(0);
    if (IsVppOn(c)) Enter(data == 1);
    if (!PulseEnds(c, RegControlLines, wiring_.strobeLine, strobeLow_)) return;
    if (!m.Line(RegControlLines, wiring_.halfLine).value_or(false)) {
      // The low half has to be strobed first, since the strobe with the half select high programs
      // at once with whatever is latched here.
      lowHalf_ = data & 0x7F;
    } else {
      Program(static_cast<uint16_t>(((data & 0x7F) << 7 | lowHalf_) & 0x3FFF));
    }
  });
}

// ---------------------------------------------------------------- MDT10P

Mdt10PChip::Mdt10PChip(ProgrammerModel& model, int programWords)
    : OtpWords(programWords, 3, 0x3FFF), model_(model) {
  // Seven bits in bits 7..1; bit 0 reads high.
  model_.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const Bytes&) {
    // Any value but 22 gives the low part, including the 0 that stands before the first read
    // command. Sampling does not change the part or the word.
    const int part = readPart_ == 22 ? Current() >> 7 & 0x7F : Current() & 0x7F;
    m.AppendReply({static_cast<uint8_t>(part << 1 | 1)});
  });
  model_.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    // VPP alone selects program memory at word 0; the configuration words need commands 10 and 4
    // afterwards.
    if (IsVppOn(c)) Enter(false);
    if (!PulseEnds(c, RegControlLines, 2, strobeLow_)) return;
    const int port0 = m.Port(0).value_or(0);
    if (m.Line(RegControlLines, 5).value_or(false)) {
      // Bits 4..0 are the reversed command and bits 12..5 its data. Command 2 with data 0x55 comes
      // as the frame 0xAA8: 0xA8 on port 0 and 0x0A on port 1.
      const int frame = (port0 | (m.Port(1).value_or(0) & 0x1F) << 8);
      Command(Reverse5(frame & 0x1F), frame >> 5 & 0xFF);
    } else {
      // -1 stands for no data; commands 4, 6, 12, 20 and 22 do not look at it.
      Command(Reverse5(port0 & 0x1F), -1);
    }
  });
}

void Mdt10PChip::Command(int command, int data) {
  // Recorded before the switch, so commands that have no effect here, such as 28, appear in the
  // list too.
  commands.push_back(command);
  switch (command) {
    case 10:
      area_ = data;
      break;
    case 4:
      // The area from command 10 takes effect only now, and the word counter returns to 0 with it.
      Enter(area_ == 1);
      break;
    case 2:
      low_ = data;
      break;
    case 18:
      high_ = data;
      break;
    case 12:
      // Burns without moving on, so the word just programmed can be read back before command 20
      // steps to the next one. With both parts still at their initial 0xFF the word is 0x3FFF,
      // which clears nothing.
      Burn(static_cast<uint16_t>((high_ << 7 | (low_ & 0x7F)) & 0x3FFF));
      break;
    case 6:
    case 22:
      readPart_ = command;
      break;
    case 20:
      Next();
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- UART bootloader

UartBootloaderChip::UartBootloaderChip(ProgrammerModel& model) : model_(model) {
  model_.OnCommand(0x68, [this](ProgrammerModel&, const Bytes& c) { received.push_back(c[1]); });
  model_.OnCommand(0x69, [this](ProgrammerModel& m, const Bytes&) {
    // Polls that get only the idle answer are counted as well.
    ++receives;
    if (replies.empty()) {
      m.AppendReply(idle);
      return;
    }
    // The reply is handed over before pop_front, which destroys the element that front() refers
    // to.
    m.AppendReply(replies.front());
    replies.pop_front();
  });
  // Register 0x91 of the UART designs resets the bridge and answers nothing.
  model_.OnCommand(CmdReadRegister, [](ProgrammerModel&, const Bytes&) {});
}

// (Built byte by byte: GCC 12 misreads an insert after a short initial list.)
std::vector<uint8_t> UartBootloaderChip::Received(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> reply;
  reply.reserve(bytes.size() + 1);
  // The bytes 0x11 0x22 become the reply 0x02 0x11 0x22.
  reply.push_back(static_cast<uint8_t>(bytes.size()));
  for (uint8_t byte : bytes) reply.push_back(byte);
  return reply;
}

std::vector<uint8_t> UartBootloaderChip::Frame(const std::vector<uint8_t>& body) {
  // The six bytes around the body are the direction byte, two length bytes, two checksum bytes and
  // the end byte. The first two bytes of the frame are not counted.
  const size_t length = body.size() + 6;  // direction byte through end byte
  std::vector<uint8_t> frame;
  frame.reserve(body.size() + 8);
  for (uint8_t byte : {uint8_t{0x46}, uint8_t{0xB9}, uint8_t{0x68}, static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(length)}) {
    frame.push_back(byte);
  }
  for (uint8_t byte : body) frame.push_back(byte);
  unsigned sum = 0;
  // Starts at the direction byte, leaving out 0x46 0xB9. The body 0x50 has length 7 and the sum
  // 0x68 + 0x00 + 0x07 + 0x50 = 0xBF, so the frame ends with 0x00 0xBF 0x16.
  for (size_t i = 2; i < frame.size(); ++i) sum += frame[i];
  // The chip's checksum has 16 bits; the programmer checks its low byte.
  frame.push_back(static_cast<uint8_t>(sum >> 8));
  frame.push_back(static_cast<uint8_t>(sum));
  frame.push_back(0x16);
  return frame;
}

// ---------------------------------------------------------------- Sonix serial

SonixSerialChip::SonixSerialChip(ProgrammerModel& model, int programWords, std::array<uint8_t, 2> chipId)
    : program(static_cast<size_t>(programWords), 0xFFFF), id(chipId), model_(model) {
  model_.OnCommand(0x38, [this](ProgrammerModel&, const Bytes& c) {
    // Bytes sent outside a mode are dropped, so they cannot be mistaken for an address later.
    if (mode_ != 0) shifted_.push_back(c[1]);
  });
  model_.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const Bytes&) {
    uint8_t answer = 0xFF;
    // The number of bytes since the last sample tells the kinds of read apart: six or more hold an
    // address, and exactly two continue a read or ask for identification.
    const size_t n = shifted_.size();
    if (mode_ == 0x97 && m.Line(RegControlLines, 4).value_or(false)) {
      if (n >= 6) {
        // Counted from the end: four encoded address bytes, then the two that go with this sample.
        // Earlier bytes are ignored.
        pendingWord_ = Word(&shifted_[n - 6]);
        const size_t word = static_cast<size_t>(pendingWord_);
        answer = static_cast<uint8_t>((word < program.size() ? program[word] : 0xFFFF) >> 8);
      } else if (n == 2 && pendingWord_ >= 0) {
        const size_t word = static_cast<size_t>(pendingWord_);
        answer = static_cast<uint8_t>(word < program.size() ? program[word] : 0xFFFF);
        // Once the low byte is given, the next two-byte sample is an identification read again.
        pendingWord_ = -1;
      } else if (n == 2) {
        // The index wraps, so further reads repeat the two identification bytes from the first.
        answer = id[idIndex_++ % id.size()];
      }
    }
    // Every sample starts a new count, whether or not it was answered from memory.
    shifted_.clear();
    m.AppendReply({answer});
  });
  model_.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    if (IsVppOn(c)) {
      entryBits_ = 0;
      pattern.clear();
      shifted_.clear();
      mode_ = 0;
      idIndex_ = 0;
      pendingWord_ = -1;
    }
    if (c[0] == CmdSetting && c.size() >= 3 && c[1] == SettingVccPin && c[2] == 0) {
      mode_ = 0;
      // Clocks are ignored from here until VPP is routed again, which is what opens a new entry.
      entryBits_ = -1;
    }
    if (!IsLineWrite(c, RegControlLines)) return;
    const uint8_t line = c[2] & 0x7F;
    const bool high = (c[2] & kLineHigh) != 0;
    if (line == 2) {
      const bool rising = high && !clockHigh_;
      // The level is kept even when no entry is under way, so that the first clock of the next
      // entry is judged against the true level.
      clockHigh_ = high;
      if (!rising || entryBits_ < 0) return;
      // Eight shifts push the previous byte out completely, so neither byte needs clearing between
      // pairs.
      first_ = static_cast<uint8_t>(first_ << 1 | (m.Line(RegControlLines, 1).value_or(false) ? 1 : 0));
      second_ = static_cast<uint8_t>(second_ << 1 | (m.Line(RegControlLines, 5).value_or(false) ? 1 : 0));
      if (++entryBits_ % 8 != 0) return;
      pattern.emplace_back(first_, second_);
      if (pattern.size() == 8) {
        mode_ = pattern.back().first;
        entryBits_ = -1;
      }
    } else if (line == 5) {
      const bool rising = high && !pulseHigh_;
      pulseHigh_ = high;
      if (!rising || mode_ != 0x96 || shifted_.size() < 8) return;
      const size_t n = shifted_.size();
      const size_t word = static_cast<size_t>(Word(&shifted_[n - 8]));
      if (word < program.size()) program[word] &= static_cast<uint16_t>(Word(&shifted_[n - 4]));
      ++burns;
      // Another pulse without fresh bytes therefore programs nothing.
      shifted_.clear();
    }
  });
}

// ---------------------------------------------------------------- Sonix parallel

SonixParallelChip::SonixParallelChip(ProgrammerModel& model, int programBytes, bool wordSelected)
    : memory(static_cast<size_t>(programBytes), 0xFF), wordSelect(wordSelected), model_(model) {
  model_.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const Bytes&) {
    const size_t index = wordSelect ? 2 * counter_ + (LineHigh(3) ? 1 : 0) : counter_;
    m.AppendReply({index < memory.size() ? memory[index] : uint8_t{0xFF}});
  });
  model_.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    if (IsVppOn(c)) counter_ = 0;
    if (c[0] != CmdPort2) return;
    const uint8_t line = c[1] & 0x0F;
    const bool high = (c[1] & kLineHigh) != 0;
    // Both edges compare with the old level, so they must be worked out before lines_ is updated.
    // The lines start high, so a first write of high is no rise.
    const bool rising = high && !LineHigh(line);
    const bool falling = !high && LineHigh(line);
    lines_[line] = high;
    // A port with no known value gives 0xFF, which clears no bits when programmed.
    const uint8_t data = m.Port(0).value_or(0xFF);
    if (line == 3 && falling) low_ = data;
    if (line == 3 && rising) high_ = data;
    if (line == 7 && rising) ++counter_;
    if (line != 9 || !rising) return;
    ++burns;
    if (!wordSelect) {
      if (counter_ < memory.size()) memory[counter_] &= data;
    } else if (2 * counter_ + 1 < memory.size()) {
      memory[2 * counter_] &= low_;
      memory[2 * counter_ + 1] &= high_;
    }
  });
}

bool SonixParallelChip::LineHigh(uint8_t line) const { return lines_[line & 0x0F]; }

// ---------------------------------------------------------------- Samsung S3

SamsungS3Chip::SamsungS3Chip(ProgrammerModel& model, int bytes)
    : memory(static_cast<size_t>(bytes), 0xFF), model_(model) {
  model_.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const Bytes&) {
    // The byte is on the line only between its eighth and ninth clock; at any other count the
    // sample reads 0xFF.
    const bool reading = mode_ && transfer_ == Transfer::Read && bits_ == 8 && m.Line(RegControlLines, 4).value_or(false);
    m.AppendReply({reading && address_ < memory.size() ? memory[address_] : uint8_t{0xFF}});
  });
  model_.AfterCommand([this](ProgrammerModel&, const Bytes& c) {
    if (c[0] == CmdSetting && c.size() >= 3 && c[1] == SettingVccPin) {
      vccOn_ = c[2] != 0;
      // Each VCC write forgets earlier pulses, so the order has to be VCC, then a line pulse, then
      // VPP.
      pulsed_ = false;
      if (!vccOn_) mode_ = false;
    }
    if (IsVppOn(c) && vccOn_ && pulsed_) {
      mode_ = true;
      ++entries;
      bits_ = 0;
      command_.clear();
      transfer_ = Transfer::Command;
    }
    if (!IsLineWrite(c, RegControlLines)) return;
    const uint8_t line = c[2] & 0x7F;
    const bool high = (c[2] & kLineHigh) != 0;
    // A high write on either line is enough.
    if ((line == 3 || line == 5) && high && vccOn_) pulsed_ = true;
    if (line == 1) {
      // Comparing with the stored level makes a repeated write of the same level harmless. A real
      // change with the clock high drops a half-received byte and any unfinished command.
      if (high != dataHigh_ && clockHigh_) {
        bits_ = 0;
        command_.clear();
        transfer_ = Transfer::Command;
      }
      dataHigh_ = high;
    }
    if (line != 2) return;
    const bool rising = high && !clockHigh_;
    clockHigh_ = high;
    if (!rising || !mode_) return;
    // Eight rises fill the byte; the ninth takes no data bit and only delivers it.
    if (bits_ < 8) {
      byte_ = static_cast<uint8_t>(byte_ << 1 | (dataHigh_ ? 1 : 0));
      ++bits_;
      return;
    }
    bits_ = 0;
    Deliver(byte_);
  });
}

void SamsungS3Chip::Deliver(uint8_t byte) {
  if (transfer_ == Transfer::Write) {
    if (address_ < memory.size()) memory[address_] &= byte;
    // The address moves on and the pulse counts even beyond the memory, where nothing is stored.
    ++address_;
    ++burns;
    return;
  }
  if (transfer_ == Transfer::Read) {
    // The bits clocked in during a read are ignored; the ninth clock only steps the address.
    ++address_;
    return;
  }
  command_.push_back(byte);
  const std::vector<uint8_t>& c = command_;
  if (c.size() == 3 && (c[0] == 0x60 || c[0] == 0x61)) {
    transfer_ = c[0] == 0x60 ? Transfer::Write : Transfer::Read;
    // High byte first: 0x60 0x01 0x20 starts writing at 0x0120.
    address_ = static_cast<size_t>(c[1] << 8 | c[2]);
  } else if (c == std::vector<uint8_t>{0xE0, 0x15, 0x55, 0xAA}) {
    std::fill(memory.begin(), memory.end(), uint8_t{0xFF});
    protections.clear();
    ++erases;
  } else if (c.size() == 4 && c[0] == 0xE0 && c[1] == 0x0E && c[3] == 0x00) {
    protections.push_back(c[2]);
  }
}

// ---------------------------------------------------------------- CR80

Cr80Chip::Cr80Chip(ProgrammerModel& model, Wiring wiring, int programWords) : model_(model), wiring_(wiring) {
  // The keys are the area codes read from the data port. A code without an entry here has no
  // memory, and Word() then gives its spare word.
  areas[0].assign(static_cast<size_t>(programWords), 0x3FFF);
  areas[1].assign(8, 0x3FFF);
  areas[2].assign(8, 0x3FFF);
  areas[5].assign(1, 0x3FFF);
  const uint8_t other = wiring_.sampleOpcode == CmdSampleBus ? CmdSampleLines : CmdSampleBus;
  model_.OnCommand(other, [](ProgrammerModel& m, const Bytes&) { m.AppendReply({0}); });
  model_.OnCommand(wiring_.sampleOpcode, [this](ProgrammerModel& m, const Bytes&) {
    const uint16_t word = Word();
    m.AppendReply({static_cast<uint8_t>(lines_[wiring_.lineC] ? word >> 7 & 0x7F : word & 0x7F)});
  });
  model_.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    const uint8_t data = m.Port(wiring_.dataPort).value_or(0);
    if (IsVppOn(c)) {
      area_ = data;
      // Replaces the initial -1, under which rises of line F are not counted.
      rises_ = 0;
    }
    if (c[0] != CmdPort2) return;
    const uint8_t line = c[1] & 0x0F;
    const bool high = (c[1] & kLineHigh) != 0;
    // The lines start low, so a first write of high already counts as a rise.
    const bool rising = high && !lines_[line];
    lines_[line] = high;
    if (!rising) return;
    if (line == wiring_.lineF && rises_ >= 0) ++rises_;
    if (line != wiring_.lineE) return;
    if (!lines_[wiring_.lineC]) {
      lowHalf_ = data & 0x7F;
      return;
    }
    ++burns;
    // Does not move on: the word changes only with rises of line F, so it can be read back
    // straight away.
    Word() &= static_cast<uint16_t>((data & 0x7F) << 7 | lowHalf_);
  });
}

uint16_t& Cr80Chip::Word() {
  // Refilled on every call because the caller may clear bits through the returned reference. A
  // write outside the areas is thus lost, and a read there gives blank.
  spare_ = 0x3FFF;
  const auto area = areas.find(area_);
  if (area == areas.end() || rises_ < wiring_.leadPulses) return spare_;
  // Four rises make one word: with leadPulses 2, rises 2 to 5 are word 0 and rise 6 begins word 1.
  const size_t index = static_cast<size_t>((rises_ - wiring_.leadPulses) / 4);
  return index < area->second.size() ? area->second[index] : spare_;
}

// ---------------------------------------------------------------- MSP430

Msp430Chip::Msp430Chip(ProgrammerModel& model) : model_(model) {
  model_.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const Bytes&) {
    m.AppendReply({static_cast<uint8_t>(captured_ & 0xFF)});
  });
  model_.OnCommand(CmdSampleLines, [this](ProgrammerModel& m, const Bytes&) {
    m.AppendReply({static_cast<uint8_t>(captured_ >> 8)});
  });
  model_.AfterCommand([this](ProgrammerModel&, const Bytes& c) {
    if (!IsLineWrite(c, RegControlLines)) return;
    const uint8_t line = c[2] & 0x7F;
    const bool high = (c[2] & kLineHigh) != 0;
    if (line == 1) {
      const bool rising = high && !tck_;
      tck_ = high;
      if (rising) Clock();
    } else if (line == 2) {
      const bool rising = high && !tdi_;
      tdi_ = high;
      // Only the clock rises in Idle under instruction 0xC2 advance the address; the same line
      // toggling during a shift is data.
      if (rising && tap_ == Tap::Idle && ir_ == 0xC2) quick_ = static_cast<uint16_t>(quick_ + 2);
    } else if (line == 3) {
      tms_ = high;
    }
  });
}

// Gives the state after one TCK rise, following the standard JTAG state diagram. Five rises with
// TMS high lead to Reset from any state, for instance ShiftDr, Exit1Dr, UpdateDr, SelectDr,
// SelectIr, Reset.
Msp430Chip::Tap Msp430Chip::Next(Tap tap, bool tms) {
  switch (tap) {
    case Tap::Reset: return tms ? Tap::Reset : Tap::Idle;
    case Tap::Idle: return tms ? Tap::SelectDr : Tap::Idle;
    case Tap::SelectDr: return tms ? Tap::SelectIr : Tap::CaptureDr;
    case Tap::CaptureDr: return tms ? Tap::Exit1Dr : Tap::ShiftDr;
    case Tap::ShiftDr: return tms ? Tap::Exit1Dr : Tap::ShiftDr;
    case Tap::Exit1Dr: return tms ? Tap::UpdateDr : Tap::PauseDr;
    case Tap::PauseDr: return tms ? Tap::Exit2Dr : Tap::PauseDr;
    case Tap::Exit2Dr: return tms ? Tap::UpdateDr : Tap::ShiftDr;
    case Tap::UpdateDr: return tms ? Tap::SelectDr : Tap::Idle;
    case Tap::SelectIr: return tms ? Tap::Reset : Tap::CaptureIr;
    case Tap::CaptureIr: return tms ? Tap::Exit1Ir : Tap::ShiftIr;
    case Tap::ShiftIr: return tms ? Tap::Exit1Ir : Tap::ShiftIr;
    case Tap::Exit1Ir: return tms ? Tap::UpdateIr : Tap::PauseIr;
    case Tap::PauseIr: return tms ? Tap::Exit2Ir : Tap::PauseIr;
    case Tap::Exit2Ir: return tms ? Tap::UpdateIr : Tap::ShiftIr;
    case Tap::UpdateIr: return tms ? Tap::SelectDr : Tap::Idle;
  }
  return Tap::Reset;
}

void Msp430Chip::Clock() {
  // Shifts by the state before the move. The rise that leaves a shift state still takes the last
  // bit, and the one that enters it from Capture takes none.
  if (tap_ == Tap::ShiftDr || tap_ == Tap::ShiftIr) shift_ = shift_ << 1 | (tdi_ ? 1u : 0u);
  tap_ = Next(tap_, tms_);
  if (tap_ == Tap::CaptureDr || tap_ == Tap::CaptureIr) shift_ = 0;
  if (tap_ == Tap::UpdateIr) {
    ir_ = static_cast<uint8_t>(shift_);
    instructions.push_back(ir_);
    captured_ = jtagId;
    // With the program counter at 0x1000 the address starts at 0x1002, and the first TCLK rise
    // makes it 0x1004.
    if (ir_ == 0xC2) quick_ = static_cast<uint16_t>(pc_ + 2);
  }
  if (tap_ == Tap::UpdateDr) UpdateData(static_cast<uint16_t>(shift_));
}

void Msp430Chip::UpdateData(uint16_t value) {
  dataWords.push_back(value);
  // Stays 0 for the instructions that give nothing back: 0x82, 0xC1, a write by 0xA1 and unknown
  // ones.
  captured_ = 0;
  switch (ir_) {
    case 0x28:
      captured_ = controlCapture;
      if (value == 0xAAAA && !fuseAnswers.empty()) {
        captured_ = fuseAnswers.front();
        fuseAnswers.pop_front();
      }
      break;
    case 0xC8:
      // The capture is the previous control word, so it must be taken before the new one is
      // stored.
      captured_ = control_;
      control_ = value;
      break;
    case 0x82:
      // Two words make one jump: 0x4030 arms loadPc_ and the word after it is the address. The
      // !loadPc_ test keeps an address that happens to be 0x4030 from arming it again.
      if (loadPc_) pc_ = value;
      loadPc_ = !loadPc_ && value == 0x4030;
      break;
    case 0xC1:
      address_ = value;
      break;
    case 0xA1:
      if ((control_ & 1) != 0) {
        captured_ = Read(address_);
      } else {
        // Stores the value whole, so unlike in the one-time-programmable chips a write can set
        // bits as well as clear them.
        memory[address_] = value;
      }
      break;
    case 0xC2:
      captured_ = Read(quick_);
      break;
    default:
      break;
  }
}

uint16_t Msp430Chip::Read(uint16_t address) const {
  const auto word = memory.find(address);
  // Looks up with find, so reading an unset address adds no entry to `memory`.
  return word == memory.end() ? 0x3FFF : word->second;
}

int SonixSerialChip::Word(const uint8_t* bytes) {
  int word = 0;
  for (int i = 0; i < 4; ++i) {
    int nibble = 0;
    // Each byte holds one nibble with every bit doubled, and bits 0, 2, 4 and 6 are the ones
    // taken. The bytes 0x03 0x0C 0x0F 0x30 give the nibbles 1, 2, 3, 4 and so the word 0x1234. The
    // caller must supply four bytes.
    for (int bit = 0; bit < 4; ++bit) nibble |= (bytes[i] >> (2 * bit) & 1) << bit;
    word = word << 4 | nibble;
  }
  return word;
}

// ---------------------------------------------------------------- Holtek

HoltekChip::HoltekChip(ProgrammerModel& model, int codeWords)
    : code(static_cast<size_t>(codeWords), 0), model_(model), addressNibbles_(codeWords > 0x4000 ? 5 : 4) {
  model_.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const Bytes&) {
    // Stays 0 while VPP is off or an address is being taken.
    uint8_t sample = 0;
    if (phase_ == Phase::Identification) sample = static_cast<uint8_t>(id >> idBit_ & 1);
    if (phase_ == Phase::Words) sample = static_cast<uint8_t>(Word() >> (4 * readNibble_) & 0x0F);
    m.AppendReply({sample});
  });
  model_.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    if (IsVppOn(c)) {
      phase_ = Phase::Address;
      nibbles_ = 0;
      address_ = 0;
      return;
    }
    // VPP routed on has returned above, so this sees only the routing off.
    if (c[0] == CmdSetting && c.size() >= 3 && c[1] == SettingVppPin) phase_ = Phase::Off;
    if (!IsLineWrite(c, RegControlLines)) return;
    const uint8_t line = c[2] & 0x0F;
    const bool high = (c[2] & kLineHigh) != 0;
    const bool rising = high && !lines_[line];
    const bool falling = !high && lines_[line];
    lines_[line] = high;
    const uint32_t nibble = m.Port(0).value_or(0) & 0x0Fu;
    if (line == 3 && rising && phase_ == Phase::Address && nibbles_ == 0) {
      phase_ = Phase::Identification;
      idBit_ = 0;
    }
    // Fewer than four nibbles program nothing and stay in the latch, which also holds back the
    // read steps below until the word is filled.
    if (line == 3 && falling && phase_ == Phase::Words && latched_ == 4) {
      // Programming sets bits here, so a second pass adds ones to the word. Code words take only
      // the low 14 bits of the latch, option words all 16.
      Word() = static_cast<uint16_t>(Word() | (area_ == 0 ? latch_ & 0x3FFF : latch_));
      ++burns;
      ++counter_;
      latch_ = 0;
      latched_ = 0;
    }
    if (line != 1 || !rising) return;
    if (phase_ == Phase::Identification) {
      ++idBit_;
    } else if (phase_ == Phase::Address && !lines_[3]) {
      address_ |= nibble << (4 * nibbles_);
      if (++nibbles_ < addressNibbles_) return;
      // The area is the top two bits: with 4 nibbles the shift is 14, so address 0x8003 is area 2,
      // word 3; with 5 nibbles the shift is 18.
      const int areaShift = 4 * addressNibbles_ - 2;
      area_ = static_cast<int>(address_ >> areaShift & 3);
      counter_ = address_ & ((1u << areaShift) - 1);
      addresses.emplace_back(area_, counter_);
      phase_ = Phase::Words;
      latch_ = 0;
      latched_ = 0;
      readNibble_ = 0;
    } else if (phase_ == Phase::Words && !lines_[3]) {
      // Nibbles after the fourth are ignored until the word is programmed.
      if (latched_ < 4) latch_ |= nibble << (4 * latched_++);
    } else if (phase_ == Phase::Words && latched_ == 0 && ++readNibble_ == 4) {
      // Reading uses the same counter as programming, so the fourth clock leads to the first
      // nibble of the next word.
      readNibble_ = 0;
      ++counter_;
    }
  });
}

uint16_t& HoltekChip::Word() {
  // Cleared on each call, so bits programmed into areas 1 and 3 or past the end do not show in a
  // later read.
  spare_ = 0;
  std::vector<uint16_t>& words = area_ == 0 ? code : options;
  if (area_ != 0 && area_ != 2) return spare_;
  if (counter_ >= words.size()) return spare_;
  uint16_t& word = words[counter_];
  // Trims the stored word itself, so a code word that a test filled with more than 14 bits loses
  // the upper two on first access.
  if (area_ == 0) word &= 0x3FFF;
  return word;
}

}  // namespace qeltest
