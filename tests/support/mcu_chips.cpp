#include "support/mcu_chips.h"

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"

namespace qeltest {

namespace {

using Bytes = ProgrammerModel::Bytes;

constexpr uint8_t kLineHigh = 0x80;

bool IsLineWrite(const Bytes& c, uint8_t reg) { return c[0] == CmdWriteRegister && c.size() >= 3 && c[1] == reg; }

bool IsVppOn(const Bytes& c) { return c[0] == CmdSetting && c.size() >= 3 && c[1] == SettingVppPin && c[2] != 0; }

// A low-then-high pulse on a line: true at the rising write that ends it.
bool PulseEnds(const Bytes& c, uint8_t reg, uint8_t line, bool& low) {
  if (!IsLineWrite(c, reg) || (c[2] & 0x7F) != line) return false;
  const bool high = (c[2] & kLineHigh) != 0;
  const bool ends = high && low;
  low = !high;
  return ends;
}

// The five command bits in the reverse order.
int Reverse5(int bits) {
  int reversed = 0;
  for (int bit = 0; bit < 5; ++bit) reversed |= ((bits >> bit) & 1) << (4 - bit);
  return reversed;
}

}  // namespace

// ---------------------------------------------------------------- OtpWords

OtpWords::OtpWords(int programWords, int configWords, uint16_t blank)
    : program(static_cast<size_t>(programWords), blank), config(static_cast<size_t>(configWords), blank), blank_(blank) {}

void OtpWords::Enter(bool configArea) {
  configArea_ = configArea;
  counter_ = 0;
}

uint16_t OtpWords::Current() const {
  const std::vector<uint16_t>& area = configArea_ ? config : program;
  return counter_ < area.size() ? area[counter_] : blank_;
}

void OtpWords::Burn(uint16_t word) {
  std::vector<uint16_t>& area = configArea_ ? config : program;
  ++burns;
  if (counter_ < area.size()) area[counter_] &= word;
}

// ---------------------------------------------------------------- EM78 serial

Em78SerialChip::Em78SerialChip(ProgrammerModel& model, uint8_t areaLine, int programWords, int configWords)
    : OtpWords(programWords, configWords, 0x1FFF), model_(model), areaLine_(areaLine) {
  model_.OnCommand(0x35, [this](ProgrammerModel&, const Bytes& c) {
    if (c[2] == 5) high_ = static_cast<uint8_t>(c[1] >> 3);
    if (c[2] == 8) low_ = c[1];
  });
  model_.OnCommand(0x36, [this](ProgrammerModel& m, const Bytes& c) {
    if (c[1] == 5) m.AppendReply({static_cast<uint8_t>(Current() >> 8 & 0x1F)});
    if (c[1] == 8) {
      m.AppendReply({static_cast<uint8_t>(Current() & 0xFF)});
      Next();
    }
  });
  model_.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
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
      m.AppendReply({static_cast<uint8_t>(Current() & 0x7F)});
    } else {
      m.AppendReply({static_cast<uint8_t>(Current() >> 7 & 0x7F)});
      Next();
    }
  });
  model_.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    const uint8_t data = m.Port(wiring_.port).value_or(0);
    if (IsVppOn(c)) Enter(data == 1);
    if (!PulseEnds(c, RegControlLines, wiring_.strobeLine, strobeLow_)) return;
    if (!m.Line(RegControlLines, wiring_.halfLine).value_or(false)) {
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
    const int part = readPart_ == 22 ? Current() >> 7 & 0x7F : Current() & 0x7F;
    m.AppendReply({static_cast<uint8_t>(part << 1 | 1)});
  });
  model_.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    if (IsVppOn(c)) Enter(false);
    if (!PulseEnds(c, RegControlLines, 2, strobeLow_)) return;
    const int port0 = m.Port(0).value_or(0);
    if (m.Line(RegControlLines, 5).value_or(false)) {
      const int frame = (port0 | (m.Port(1).value_or(0) & 0x1F) << 8);
      Command(Reverse5(frame & 0x1F), frame >> 5 & 0xFF);
    } else {
      Command(Reverse5(port0 & 0x1F), -1);
    }
  });
}

void Mdt10PChip::Command(int command, int data) {
  commands.push_back(command);
  switch (command) {
    case 10:
      area_ = data;
      break;
    case 4:
      Enter(area_ == 1);
      break;
    case 2:
      low_ = data;
      break;
    case 18:
      high_ = data;
      break;
    case 12:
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
    ++receives;
    if (replies.empty()) {
      m.AppendReply(idle);
      return;
    }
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
  reply.push_back(static_cast<uint8_t>(bytes.size()));
  for (uint8_t byte : bytes) reply.push_back(byte);
  return reply;
}

std::vector<uint8_t> UartBootloaderChip::Frame(const std::vector<uint8_t>& body) {
  const size_t length = body.size() + 6;  // direction byte through end byte
  std::vector<uint8_t> frame;
  frame.reserve(body.size() + 8);
  for (uint8_t byte : {uint8_t{0x46}, uint8_t{0xB9}, uint8_t{0x68}, static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(length)}) {
    frame.push_back(byte);
  }
  for (uint8_t byte : body) frame.push_back(byte);
  unsigned sum = 0;
  for (size_t i = 2; i < frame.size(); ++i) sum += frame[i];
  // The chip's checksum has 16 bits; the programmer checks its low byte.
  frame.push_back(static_cast<uint8_t>(sum >> 8));
  frame.push_back(static_cast<uint8_t>(sum));
  frame.push_back(0x16);
  return frame;
}

}  // namespace qeltest
