/*
 * Simulates in-circuit programmed 8051 chips behind a programmer model, so that module operations
 * can run against something that answers. Each constructor hooks handlers for the design's
 * commands into the model; these feed bits, bytes or line changes into a small state machine,
 * which changes the chip's memory and appends the replies. The handlers hold the chip's address,
 * so a chip must stay alive and in place while the model runs commands. What a command does
 * depends on the ones before it, such as an address, a latched byte or an arming step, and each
 * chip also records what it received for tests to check.
 */
#include "support/mcs51_icp_chips.h"

#include <algorithm>

#include "link/protocol/command_stream.h"

namespace qeltest {

namespace {

using Bytes = ProgrammerModel::Bytes;

// Mirrors the bit order, bit 0 to bit 7 and so on: 0x70 becomes 0x0E.
uint8_t Reversed(uint8_t byte) {
  uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) out = static_cast<uint8_t>(out | (((byte >> bit) & 1) << (7 - bit)));
  return out;
}

}  // namespace

// ---------------------------------------------------------------- C2

namespace {

// The values are the two instruction bits, first strobe in bit 0, and also index kFrameStrobes.
// Strobes 1, 0 give data write; 0, 1 give address read.
enum C2Instruction { kDataRead = 0, kDataWrite = 1, kAddressRead = 2, kAddressWrite = 3 };
// Strobes after the instruction bits: address write 8 + STOP, address read
// turn-around + 8, data write 2 length + 8 + 1, data read 2 length + 1 + 8.
constexpr int kFrameStrobes[] = {11, 11, 9, 9};
constexpr uint8_t kFpctl = 0x02;
constexpr uint8_t kFpdat = 0xB4;
constexpr uint8_t kAccepted = 0x0D;

}  // namespace

C2Chip::C2Chip(ProgrammerModel& model, int32_t size) : memory(static_cast<size_t>(size), 0xFF), model_(model) {
  // Only these two opcodes advance a frame. The wait command 0x67 does not, which is why the
  // counts in kFrameStrobes leave the wait out.
  model_.OnCommand(0x60, [this](ProgrammerModel&, const Bytes&) { Strobe(0); });
  model_.OnCommand(0x61, [this](ProgrammerModel&, const Bytes&) { Strobe(1); });
  // C2CK held low: a reset; the frame starts anew.
  model_.OnCommand(0x62, [this](ProgrammerModel&, const Bytes&) { field_ = Field::Idle; });
  model_.OnCommand(0x63, [](ProgrammerModel&, const Bytes&) {});
  model_.OnCommand(0x67, [](ProgrammerModel&, const Bytes&) {});
  // Sampling repeats the byte fixed when the read instruction was decoded, so taking several
  // samples in one frame does not use up further output.
  model_.OnCommand(CmdSampleLines, [this](ProgrammerModel& m, const Bytes&) { m.AppendReply({readByte_}); });
}

// Bit 0 says that output is waiting, bit 1 that the chip is busy. Each call uses up one busy poll:
// with busyPolls at 2 and output queued, three status reads give 0x03, 0x03, 0x01. With neverReady
// set the busy bit never clears.
uint8_t C2Chip::Status() {
  if (!present) return 0xFF;
  if (neverReady) return 0x02;
  uint8_t status = output_.empty() ? 0 : 1;
  if (busyPolls > 0) {
    --busyPolls;
    status |= 0x02;
  }
  return status;
}

uint8_t C2Chip::DataRead() {
  if (!present) return 0xFF;
  if (address_ == 0x00) return deviceId;
  if (address_ == 0x01) return revision;
  if (address_ != kFpdat || output_.empty()) return 0x00;
  // Reading takes the byte off the queue, so this must run just once per data read frame.
  const uint8_t byte = output_.front();
  output_.pop_front();
  return byte;
}

void C2Chip::Strobe(int bit) {
  switch (field_) {
    case Field::Idle:  // START
      field_ = Field::Instruction;
      instruction_ = 0;
      bitIndex_ = 0;
      return;
    case Field::Instruction:
      // Bits arrive lowest first, here as in the address and data fields below.
      instruction_ |= bit << bitIndex_;
      if (++bitIndex_ < 2) return;
      field_ = Field::Frame;
      bitIndex_ = 0;
      shift_ = 0;
      // bitsLeft_ holds the strobe total of the frame and is not counted down; bitIndex_ runs up
      // to it.
      bitsLeft_ = kFrameStrobes[instruction_];
      if (instruction_ == kAddressRead) readByte_ = Status();
      if (instruction_ == kDataRead) readByte_ = DataRead();
      return;
    case Field::Frame: {
      const int at = bitIndex_++;
      if (instruction_ == kAddressWrite && at < 8) shift_ = static_cast<uint8_t>(shift_ | (bit << at));
      // The address takes effect only at the ninth strobe, the STOP; a frame cut short by a reset
      // leaves the old one in place.
      if (instruction_ == kAddressWrite && at == 8) {
        address_ = shift_;
        addressesWritten.push_back(shift_);
      }
      // Strobes 0 and 1 are the length field and are skipped; 2 to 9 carry the data. The byte is
      // acted on with its last bit, and strobe 10 then only closes the frame.
      if (instruction_ == kDataWrite && at >= 2 && at < 10) shift_ = static_cast<uint8_t>(shift_ | (bit << (at - 2)));
      if (instruction_ == kDataWrite && at == 9 && present) DataWritten(shift_);
      if (bitIndex_ == bitsLeft_) field_ = Field::Idle;
      return;
    }
  }
}

void C2Chip::DataWritten(uint8_t value) {
  if (address_ == kFpctl) fpctlWrites.push_back(value);
  if (address_ == kFpdat) Flash(value);
}

// Takes one byte of the flash dialogue. A command byte gets an answer, then come three parameters:
// address high, address low and count. A read (0x06) then queues an answer and the data; a write
// (0x07) queues an answer, takes the data bytes and answers again at the end. Block data is tested
// for first, so a data byte of 0x06 is not taken for a command.
void C2Chip::Flash(uint8_t value) {
  if (blockLeft_ > 0) {  // the data of a block write
    // Bytes past the end of memory are dropped but still counted, so the block ends where the
    // sender expects.
    if (blockAddress_ < static_cast<int32_t>(memory.size())) memory[blockAddress_] = value;
    ++blockAddress_;
    if (--blockLeft_ == 0) output_.push_back(kAccepted);
    return;
  }
  if (command_ == 0) {
    // A new command discards whatever the previous one left unread.
    output_.clear();
    command_ = value;
    parameters_.clear();
    const bool known = value == 0x06 || value == 0x07 || value == 0x03;
    const uint8_t answer = !known ? 0x00 : value == 0x03 ? eraseAnswer : commandAnswer;
    output_.push_back(answer);
    // After a refusal no parameters are expected: the next byte is a command again.
    if (answer != kAccepted) command_ = 0;
    return;
  }
  parameters_.push_back(value);
  if (parameters_.size() < 3) return;
  const uint8_t command = command_;
  command_ = 0;
  if (command == 0x03) {
    // The erase needs exactly these three bytes. Others change nothing and queue no answer, so the
    // status does not report new output.
    if (parameters_ == std::vector<uint8_t>{0xDE, 0xAD, 0xA5}) {
      std::fill(memory.begin(), memory.end(), 0xFF);
      ++erases;
      output_.push_back(kAccepted);
    }
    return;
  }
  const int32_t address = parameters_[0] * 256 + parameters_[1];
  // A count of 0 means 256: parameters 0x12, 0x00, 0x00 cover 0x1200 to 0x12FF.
  const int32_t length = parameters_[2] == 0 ? 256 : parameters_[2];
  output_.push_back(addressAnswer);
  // A refused address leaves no record, queues no data and opens no write block.
  if (addressAnswer != kAccepted) return;
  (command == 0x06 ? blockReads : blockWrites).push_back(address);
  if (command == 0x06) {
    for (int32_t i = 0; i < length; ++i) {
      const int32_t at = address + i;
      output_.push_back(at < static_cast<int32_t>(memory.size()) ? memory[at] : 0xFF);
    }
  } else {
    blockAddress_ = address;
    blockLeft_ = length;
  }
}

// ---------------------------------------------------------------- Megawin

namespace {

constexpr int32_t kOptionBytes = 0xFFF000;
constexpr int32_t kMegawinPage = 512;

}  // namespace

MegawinChip::MegawinChip(ProgrammerModel& model) : memory(0x10000, 0xFF), model_(model) {
  // Finds START and STOP from directly consecutive line commands: SDA low then SCL low starts a
  // frame; SDA low, SCL high, SDA high ends it. Each handler owns a copy of this lambda, which
  // works because the history is kept in the chip.
  auto step = [this](uint8_t opcode) {
    const bool start = lastLine_ == 0x64 && opcode == 0x62;
    const bool stop = lineBefore_ == 0x64 && lastLine_ == 0x63 && opcode == 0x65;
    lineBefore_ = lastLine_;
    lastLine_ = opcode;
    if (start) {
      inFrame_ = true;
      reading_ = false;
      frame_.clear();
    }
    if (stop && inFrame_) {
      inFrame_ = false;
      FrameEnd();
    }
  };
  for (uint8_t opcode : {0x62, 0x63, 0x64, 0x65}) {
    model_.OnCommand(opcode, [step, opcode](ProgrammerModel&, const Bytes&) { step(opcode); });
  }
  model_.OnCommand(0x66, [this, step](ProgrammerModel&, const Bytes& c) {
    step(0x66);
    // The -1 marks a byte whose ninth bit has not come yet; the handler below fills it in once and
    // ignores further ones.
    if (inFrame_) frame_.push_back({c[1], -1});
  });
  for (uint8_t opcode : {0x60, 0x61}) {
    model_.OnCommand(opcode, [this, step, opcode](ProgrammerModel&, const Bytes&) {
      step(opcode);
      if (!inFrame_ || frame_.empty() || frame_.back().second >= 0) return;
      frame_.back().second = opcode == 0x60 ? 1 : 0;
      // The frame 0x47 after 0x84 0xF0 starts a read from the address.
      if (frame_.size() == 1 && frame_[0].first == 0x47 && readPrepared_) {
        reading_ = true;
        readPrepared_ = false;
        // Reading starts at the ninth bit, not at STOP, because the samples come within the same
        // frame. It counts in readAt_, so address_ keeps its value.
        readAt_ = address_;
      }
    });
  }
  model_.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const Bytes&) {
    m.AppendReply({reading_ && present ? ReadAt(readAt_++) : uint8_t{0xFF}});
  });
  model_.OnCommand(CmdSampleLines, [this](ProgrammerModel& m, const Bytes&) {
    // The line reads 0 after a byte other than 0xFF, and 1 after 0xFF or with no chip present.
    const bool afterFf = !frame_.empty() && frame_.back().first == 0xFF;
    m.AppendReply({static_cast<uint8_t>(!present || afterFf ? 1 : 0)});
  });
}

uint8_t MegawinChip::ReadAt(int32_t address) const {
  if (address >= 0 && address < 0x10000) return memory[address];
  const auto found = options.find(address);
  return found == options.end() ? 0xFF : found->second;
}

void MegawinChip::ProgramAt(int32_t address, uint8_t value) {
  programmed.push_back({address, value});
  if (address >= 0 && address < 0x10000) {
    // Programming can only clear bits: 0x3C written over 0xF0 leaves 0x30. An option byte not yet
    // stored counts as 0xFF, so its first write stores the value itself.
    memory[address] &= value;
  } else {
    options[address] = ReadAt(address) & value;
  }
}

void MegawinChip::FrameEnd() {
  if (!present || frame_.empty()) return;
  const std::vector<std::pair<uint8_t, int>> frame = frame_;
  const uint8_t first = frame[0].first;
  // The arming lasts for one frame. An erase therefore needs three frames in a row: the address,
  // 0x84 0x84, then 0x84 0x85.
  const bool eraseArmed = armedAfterAddress_;
  armedAfterAddress_ = false;
  if (first == 0x80 && frame.size() == 4) {
    address_ = frame[1].first | (frame[2].first << 8) | (frame[3].first << 16);
    // The ninth bit of an address byte must repeat bit 0 of the byte after it, and the last one
    // must be 0. For address 0x000100 (bytes 0x00, 0x01, 0x00) the bits are 1, 0, 0. A mismatch is
    // counted, yet the address is still taken.
    if (frame[1].second != (frame[2].first & 1)) ++badNinthBits;
    if (frame[2].second != (frame[3].first & 1)) ++badNinthBits;
    if (frame[3].second != 0) ++badNinthBits;
    addressSet_ = true;
    return;
  }
  const bool afterAddress = addressSet_;
  addressSet_ = false;
  // Only latches the byte; the 0xC9 frame programs it at the current address.
  if (first == 0x88 && frame.size() == 2) latch_ = frame[1].first;
  if (first != 0x84 || frame.size() != 2) return;
  switch (frame[1].first) {
    case 0x84:  // arms an erase when it follows the address
      armedAfterAddress_ = afterAddress;
      break;
    case 0x85:
      if (!eraseArmed) break;
      erasedPages.push_back(address_);
      // From this address up the erase clears all option bytes; below, it clears one page: 0x1234
      // erases 0x1200 to 0x13FF.
      if (address_ >= kOptionBytes) {
        options.clear();
      } else {
        const int32_t page = address_ & ~(kMegawinPage - 1);
        std::fill(memory.begin() + page, memory.begin() + std::min(page + kMegawinPage, 0x10000), 0xFF);
      }
      break;
    case 0xC9:
      ProgramAt(address_, latch_);
      break;
    case 0xF0:
      readPrepared_ = true;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- LPC90x

namespace {

constexpr uint8_t kLpcPageData = 4;
constexpr uint8_t kLpcBlankResult = 5;
constexpr uint8_t kLpcAddressLow = 8;
constexpr uint8_t kLpcAddressHigh = 10;
constexpr uint8_t kLpcConfigData = 12;
constexpr uint8_t kLpcConfigRead = 13;
constexpr uint8_t kLpcControl = 14;
constexpr uint8_t kLpcStatus = 15;

}  // namespace

Lpc90xChip::Lpc90xChip(ProgrammerModel& model, int32_t size) : memory(static_cast<size_t>(size), 0xFF), model_(model) {
  // Bytes travel bit-reversed, so both directions are mirrored here and the code below works with
  // plain values.
  model_.OnCommand(0x3A, [this](ProgrammerModel&, const Bytes& c) { Byte(Reversed(c[1])); });
  model_.OnCommand(0x3B, [this](ProgrammerModel& m, const Bytes&) { m.AppendReply({Reversed(Answer(queryCommand_))}); });
}

// Handles commands of one or two bytes. One that takes data is held in pendingCommand_ (-1 when
// none) until its data byte comes; any other byte selects what the next receive answers.
void Lpc90xChip::Byte(uint8_t value) {
  if (pendingCommand_ >= 0) {
    const uint8_t command = static_cast<uint8_t>(pendingCommand_);
    pendingCommand_ = -1;
    commands.push_back({command, value});
    switch (command) {
      case kLpcAddressLow: addressLow_ = value; break;
      case kLpcAddressHigh: addressHigh_ = value; break;
      case kLpcControl: Control(value); break;
      case kLpcConfigData:
        if (control_ == 0x6C && addressLow_ < sizeof config) config[addressLow_] = value;
        // The status follows a write whether or not it was stored; an entry in configStatus
        // replaces the general status for that address.
        lastStatus_ = configStatus.count(addressLow_) ? configStatus[addressLow_] : status;
        break;
      case kLpcPageData: page_.push_back(value); break;
      default: break;
    }
    return;
  }
  // This list must match the cases above: a command missing here would be taken for a query and
  // its data byte for another command.
  if (value == kLpcAddressLow || value == kLpcAddressHigh || value == kLpcControl || value == kLpcConfigData ||
      value == kLpcPageData) {
    pendingCommand_ = value;
    return;
  }
  commands.push_back({value});
  queryCommand_ = value;
}

void Lpc90xChip::Control(uint8_t value) {
  control_ = value;
  lastStatus_ = status;
  switch (value) {
    case 0x72:
      std::fill(memory.begin(), memory.end(), 0xFF);
      ++erases;
      break;
    case 0x00: page_.clear(); break;
    case 0x48: {
      // The low four address bits are ignored, so address 0x0123 programs from 0x0120. The page
      // stays loaded afterwards; control 0x00 must clear it before the next one is filled.
      const int32_t base = ((addressHigh_ << 8) | addressLow_) & ~0x0F;
      for (size_t i = 0; i < page_.size(); ++i) {
        const size_t at = static_cast<size_t>(base) + i;
        if (at < memory.size()) memory[at] = page_[i];
      }
      break;
    }
    default: break;
  }
}

uint8_t Lpc90xChip::Answer(uint8_t command) {
  switch (command) {
    case kLpcConfigRead: return addressLow_ < sizeof config ? config[addressLow_] : 0xFF;
    case kLpcBlankResult:
      // Blank gives 0, otherwise 1. Only the code memory counts, not the configuration bytes.
      return std::all_of(memory.begin(), memory.end(), [](uint8_t b) { return b == 0xFF; }) ? 0 : 1;
    case kLpcStatus: return lastStatus_;
    default: return 0xFF;
  }
}

// ---------------------------------------------------------------- lp76x

Lp76xChip::Lp76xChip(ProgrammerModel& model) : memory(0x10000, 0xFF), model_(model) {
  // The one byte that does not start as 0xFF. The bytes 8, 0x30, 10, 0xFC, 4 fetch it into the
  // read latch.
  memory[0xFC30] = 0x15;
  model_.OnCommand(0x2F, [this](ProgrammerModel&, const Bytes& c) { Byte(c[1]); });
  model_.OnCommand(0x30, [this](ProgrammerModel& m, const Bytes&) { m.AppendReply({readLatch_}); });
}

void Lp76xChip::Byte(uint8_t value) {
  if (pendingCommand_ >= 0) {
    const int command = pendingCommand_;
    pendingCommand_ = -1;
    if (command == 8) address_ = (address_ & 0xFF00) | value;
    if (command == 10) address_ = (address_ & 0x00FF) | (value << 8);
    if (command == 2) latch_ = value;
    return;
  }
  // 8 and 10 set the address halves and 2 the data latch, each from the byte that follows. 4
  // copies memory into the read latch, so after stepping the address with 6 another 4 is needed
  // before a receive shows the new byte.
  switch (value) {
    case 8:
    case 10:
    case 2: pendingCommand_ = value; break;
    case 4: readLatch_ = memory[static_cast<size_t>(address_)]; break;
    case 6: address_ = (address_ + 1) & 0xFFFF; break;
    case 12: programStarted_ = true; break;
    case 14:
      // 14 programs only if a 12 came since the last 14. The latch is ANDed in, and no command
      // here sets bits again.
      if (programStarted_) {
        memory[static_cast<size_t>(address_)] &= latch_;
        programmedAt.push_back(address_);
      }
      programStarted_ = false;
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- Lpc932

namespace {

constexpr uint8_t kLpc932Data = 2;
constexpr uint8_t kLpc932Control = 3;
constexpr int kLpc932CommandLine = 1;
constexpr int kLpc932StrobeLine = 3;
constexpr uint8_t kLpc932ControlLines = 18;  // the register of the module control lines
constexpr int32_t kLpc932ConfigBytes = 19;
// Control bytes.
constexpr uint8_t kLpc932PageLoad = 0x00;
constexpr uint8_t kLpc932PageProgram = 0x48;
constexpr uint8_t kLpc932GlobalErase = 0x72;
constexpr uint8_t kLpc932ConfigAccess = 0x6C;

}  // namespace

Lpc932Chip::Lpc932Chip(ProgrammerModel& model, int32_t size) : memory(static_cast<size_t>(size), 0xFF) {
  model.OnCommand(CmdSampleLines, [this](ProgrammerModel& m, const Bytes&) {
    // Data comes out only while port 0 selects the data register. Each sample moves the pointer
    // on; code reads wrap at the end of memory, configuration reads stay at 0xFF past the last
    // byte.
    if (m.Port(0).value_or(0) != kLpc932Data) {
      m.AppendReply({0x00});
    } else if (readingConfig_) {
      m.AppendReply({pointer_ < kLpc932ConfigBytes ? config[pointer_++] : uint8_t{0xFF}});
    } else {
      m.AppendReply({memory[static_cast<size_t>(pointer_++) % memory.size()]});
    }
  });
  model.AfterCommand([this](ProgrammerModel& m, const Bytes& c) {
    if (c.size() == 2 && c[0] == CmdPort1) portWritten_ = true;
    if (c.size() != 3 || c[0] != CmdWriteRegister || c[1] != kLpc932ControlLines) return;
    const int line = c[2] & 0x7F;
    const bool high = (c[2] & 0x80) != 0;
    if (line == kLpc932StrobeLine && !high) Strobe(m);
    // The command runs when its line goes high, and only if the control register was written since
    // the last run.
    if (line == kLpc932CommandLine && high && commandWritten_) Run();
  });
}

void Lpc932Chip::Strobe(const ProgrammerModel& model) {
  // Needs a fresh port 1 write and the command line low, so repeated strobes do not store the same
  // byte twice. A line level not yet known counts as high.
  if (!portWritten_ || model.Line(kLpc932ControlLines, kLpc932CommandLine).value_or(true)) return;
  portWritten_ = false;
  const uint8_t reg = model.Port(0).value_or(0) & 3;
  const uint8_t value = model.Port(1).value_or(0);
  registers_[reg] = value;
  if (reg == kLpc932Data) page_.push_back(value);
  if (reg == kLpc932Control) {
    commandWritten_ = true;
    if (value == kLpc932PageLoad) page_.clear();
  }
  // Registers 0 and 1 are the low and high address byte; writing either moves the read pointer, so
  // 0x34 and 0x12 give 0x1234.
  if (reg < kLpc932Data) pointer_ = registers_[1] << 8 | registers_[0];
}

void Lpc932Chip::Run() {
  commandWritten_ = false;
  readingConfig_ = false;
  const int32_t address = registers_[1] << 8 | registers_[0];
  switch (registers_[kLpc932Control]) {
    case kLpc932PageProgram:
      for (size_t i = 0; i < page_.size(); ++i) memory[(address + i) % memory.size()] = page_[i];
      break;
    case kLpc932GlobalErase:
      std::fill(memory.begin(), memory.end(), 0xFF);
      ++erases;
      break;
    case kLpc932ConfigAccess:
      // With data loaded this writes the last byte strobed in; without, it starts a read, which
      // lasts until the next run.
      if (!page_.empty()) {
        if (registers_[0] < kLpc932ConfigBytes) config[registers_[0]] = page_.back();
      } else {
        readingConfig_ = true;
        // Drops the high address byte that Strobe() put into the pointer; otherwise a leftover
        // register 1 would put the read past the configuration bytes.
        pointer_ = registers_[0];
      }
      break;
    default:
      break;
  }
  // Every run drops the page, so the data must be strobed in with no other run before the one that
  // uses it.
  page_.clear();
}

}  // namespace qeltest
