/*
 * Simulates one-time-programmable PICs by following the commands that the programmer model has
 * decoded. The serial chip interprets chip commands in a watcher; the two parallel chips derive
 * their state from edges on the control lines and answer the sample commands through handlers. A
 * program pulse ANDs its word into the cell at the current position and is logged. The hooks
 * capture the chip object, so the destructors take them out again, and the model must outlive the
 * chip.
 */
#include "support/pic_otp_chips.h"

#include <algorithm>


#include "support/pic_design_opcodes.h"

namespace qeltest {

namespace {

constexpr uint8_t kPicCommand = 0x31;
constexpr uint8_t kPicReadWord = 0x32;
constexpr uint8_t kPicWriteWord = 0x33;
constexpr uint8_t kPicBegin = 0x34;
constexpr uint8_t kWriteRegister = 0x0A;
constexpr uint8_t kSampleBus = 0x01;
constexpr uint8_t kSampleLines = 0x02;
constexpr uint8_t kWait100us = 0x19;
constexpr uint8_t kWait10ms = 0x1B;
constexpr uint8_t kControlLines = 18;
constexpr int32_t kConfigBase = 0x2000;

// Waits(2, 1) gives "100us x2, 10ms x1"; a kind with no waits is left out, so a pulse without
// waits gives an empty text.
std::string Waits(int waits100us, int waits10ms) {
  std::string text;
  if (waits100us > 0) text = "100us x" + std::to_string(waits100us);
  if (waits10ms > 0) text += (text.empty() ? "" : ", ") + std::string("10ms x") + std::to_string(waits10ms);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- PicSerialOtpChip

PicSerialOtpChip::PicSerialOtpChip(ProgrammerModel& model, Core core, int32_t words)
    : model_(model), core_(core), blank_(core == Core::Midrange ? 0x3FFF : 0x0FFF) {
  program.assign(static_cast<size_t>(words), blank_);
  configArea.fill(blank_);
  config = blank_;
  ids.fill(blank_);
  counter = core_ == Core::Midrange ? 0 : -1;
  model_.AddDesign(PicSerialOpcodes());
  // The watcher gets the whole command, opcode first. The size checks below keep a command that is
  // too short from being read past its end.
  model_.AfterCommand([this](ProgrammerModel& m, const ProgrammerModel::Bytes& c) {
    switch (c[0]) {
      case kPicBegin:
        counter = core_ == Core::Midrange ? 0 : -1;
        pulsing_ = false;
        ++entries;
        break;
      case kPicCommand:
        if (c.size() >= 2) Command(ChipCommand(c[1]));
        break;
      case kPicReadWord: {
        if (c.size() < 2) break;
        uint16_t word = 0;
        // Only the read command 0x04 returns the cell; another command clocked out with a word
        // read still gets its two bytes, with a word of 0.
        if (ChipCommand(c[1]) == 0x04) word = *Cell();
        // Keeps only bits above the word's width, so test noise can't alter the word. Baseline
        // with replyHighBits 0xFF: blank_ >> 8 is 0x0F, which leaves 0xF0, and the word 0x0C25 is
        // answered as 0x25, 0xFC.
        const uint8_t above = static_cast<uint8_t>(replyHighBits & ~(blank_ >> 8));
        m.AppendReply({static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8 | above)});
        break;
      }
      case kPicWriteWord: {
        if (c.size() < 4) break;
        // The word sits in bits 1 and up of a frame sent low byte first. 0xFE, 0x7F make 0x7FFE;
        // shifted right that is 0x3FFF, and the mask cuts it to the core's width.
        const uint16_t word = static_cast<uint16_t>((c[2] | c[3] << 8) >> 1 & blank_);
        const uint8_t command = ChipCommand(c[1]);
        // The increment only counts up, so going back to program memory takes a new kPicBegin.
        if (command == 0x00 && core_ == Core::Midrange) counter = kConfigBase;
        if (command == 0x00 || command == 0x02) latch_ = word;
        break;
      }
      case kWait100us:
        // Waits outside a pulse are not counted, so a pulse's record holds just its own timing.
        if (pulsing_) ++waits100us_;
        break;
      case kWait10ms:
        if (pulsing_) ++waits10ms_;
        break;
      default:
        break;
    }
  });
}

PicSerialOtpChip::~PicSerialOtpChip() { model_.AfterCommand({}); }

// Never returns null. A counter outside the memories gets spare_, which is made blank again on
// each call, so such a cell reads blank and a word programmed there is lost. On a Baseline chip of
// 512 words, counters 512..515 are ids[0]..ids[3].
uint16_t* PicSerialOtpChip::Cell() {
  const int32_t words = static_cast<int32_t>(program.size());
  if (core_ == Core::Midrange) {
    if (counter >= kConfigBase && counter < kConfigBase + 8) return &configArea[static_cast<size_t>(counter - kConfigBase)];
    if (counter >= 0 && counter < words) return &program[static_cast<size_t>(counter)];
  } else {
    if (counter == -1) return &config;
    if (counter >= 0 && counter < words) return &program[static_cast<size_t>(counter)];
    if (counter >= words && counter < words + 4) return &ids[static_cast<size_t>(counter - words)];
  }
  spare_ = blank_;
  return &spare_;
}

void PicSerialOtpChip::Command(uint8_t command) {
  switch (command) {
    case 0x06:
      ++counter;
      break;
    case 0x09:  // bulk erase of a flash chip
      ++bulkErases;
      std::fill(program.begin(), program.end(), blank_);
      // The counter decides how far the erase reaches: configuration and ID words go only from -1
      // on Baseline, or from 0x2000 up on Midrange.
      if (counter == -1 || (core_ == Core::Midrange && counter >= kConfigBase)) {
        config = blank_;
        configArea.fill(blank_);
        ids.fill(blank_);
      }
      break;
    case 0x08:
      // Without VPP on the required pin the pulse never starts, so the 0x0E that follows neither
      // changes the cell nor adds a record.
      pulsing_ = mclrPin == 0 || model_.VppPins().count(mclrPin) != 0;
      waits100us_ = 0;
      waits10ms_ = 0;
      break;
    case 0x0E:
      if (!pulsing_) break;
      pulsing_ = false;
      *Cell() &= latch_;
      // Records the word latched, not what the cell holds now: 0x0FF0 programmed into 0x0C25
      // leaves 0x0C20, but the record says 0x0FF0.
      pulses.push_back({counter, latch_, Waits(waits100us_, waits10ms_)});
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- Pic16C54Chip

Pic16C54Chip::Pic16C54Chip(ProgrammerModel& model, int32_t words)
    : program(static_cast<size_t>(words), 0xFFF), model_(model) {
  model_.AddDesign(PicParallelOpcodes());
  // A handler takes the place of the model's sample queue for its opcode, so samples queued by a
  // test are not used up while this chip is seated.
  model_.OnCommand(kSampleBus, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    m.AppendReply({static_cast<uint8_t>(*Cell())});
  });
  model_.OnCommand(kSampleLines, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    m.AppendReply({static_cast<uint8_t>((*Cell() >> 8 & 0x0F) | (replyHighBits & 0xF0))});
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { Watch(c); });
}

Pic16C54Chip::~Pic16C54Chip() {
  // An empty handler gives the opcode its default effect in the model again.
  model_.OnCommand(kSampleBus, {});
  model_.OnCommand(kSampleLines, {});
  model_.AfterCommand({});
}

// Counter -1 is the configuration word, and the ID words start right after the last program word.
// Elsewhere a freshly blanked spare cell stands in, so the pointer is never null.
uint16_t* Pic16C54Chip::Cell() {
  const int32_t words = static_cast<int32_t>(program.size());
  if (counter == -1) return &config;
  if (counter >= 0 && counter < words) return &program[static_cast<size_t>(counter)];
  if (counter >= words && counter < words + 4) return &ids[static_cast<size_t>(counter - words)];
  spare_ = 0xFFF;
  return &spare_;
}

// Turns register writes into chip events. One write changes one line, so at most one of the edges
// below applies to a command.
void Pic16C54Chip::Watch(const ProgrammerModel::Bytes& c) {
  if (c[0] == kWait100us && pulsing_) ++waits100us_;
  if (c[0] == kWait10ms && pulsing_) ++waits10ms_;
  if (c[0] != kWriteRegister || c.size() < 3 || c[1] != kControlLines) return;
  const uint8_t line = c[2] & 0x7F;
  const bool high = (c[2] & 0x80) != 0;
  std::map<uint8_t, bool>& levels = lines_;  // as this chip saw them
  // A line not yet written counts as low, so its first high write is a rising edge and its first
  // low write is no edge at all.
  const bool was = levels.count(line) != 0 && levels[line];
  levels[line] = high;
  if (line == 4 && high && !was) {
    counter = -1;
    pulsing_ = false;
    ++entries;
  }
  if (line == 3 && !high && was) ++counter;
  const bool writing = levels.count(1) != 0 && !levels[1];
  if (line == 2 && !high && was && writing) {
    pulsing_ = true;
    waits100us_ = 0;
    waits10ms_ = 0;
  }
  if (line == 2 && high && pulsing_) {
    pulsing_ = false;
    // Register 16 gives the low four bits and register 17 the upper eight: 0x05 and 0xC2 make
    // 0xC25. A register never written counts as 0 and so clears its bits in the cell.
    const uint16_t word =
        static_cast<uint16_t>((model_.Register(16).value_or(0) & 0x0F) | model_.Register(17).value_or(0) << 4);
    *Cell() &= word;
    pulses.push_back({counter, word, Waits(waits100us_, waits10ms_)});
  }
}

// ---------------------------------------------------------------- Pic17Chip

Pic17Chip::Pic17Chip(ProgrammerModel& model) : model_(model) {
  model_.AddDesign(PicParallelOpcodes());
  // The bytes are the other way round from Pic16C54Chip: here the line sample gives the low byte
  // and the bus sample the high one.
  model_.OnCommand(kSampleLines, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    m.AppendReply({static_cast<uint8_t>(Word(Location(true)))});
  });
  model_.OnCommand(kSampleBus, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    m.AppendReply({static_cast<uint8_t>(Word(Location(true)) >> 8)});
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { Watch(c); });
}

Pic17Chip::~Pic17Chip() {
  model_.OnCommand(kSampleBus, {});
  model_.OnCommand(kSampleLines, {});
  model_.AfterCommand({});
}

uint16_t Pic17Chip::Word(uint32_t location) const {
  // A location never programmed has no map entry and reads blank; looking it up adds none.
  const auto at = words.find(location);
  return at == words.end() ? 0xFFFF : at->second;
}

// A read samples after the word's first clock; a pulse programs before its clocks.
uint32_t Pic17Chip::Location(bool sampling) const {
  // Three clocks make one word. From address 0x100, a sample after clock 1 reads 0x100 and one
  // after clock 4 reads 0x101, while a pulse after clock 3 already programs 0x101.
  const int32_t clocks = sampling ? clocks_ - 1 : clocks_;
  return address_ + static_cast<uint32_t>(std::max(clocks, 0) / 3);
}

void Pic17Chip::Watch(const ProgrammerModel::Bytes& c) {
  if (c[0] != kWriteRegister || c.size() < 3 || c[1] != kControlLines) return;
  const uint8_t line = c[2] & 0x7F;
  const bool high = (c[2] & 0x80) != 0;
  const bool was = lines_.count(line) != 0 && lines_[line];
  lines_[line] = high;
  // Only rising edges act, so writing a high line high again neither clocks nor programs.
  if (!high || was) return;
  const bool loading = lines_.count(4) != 0 && lines_[4];
  // Loading restarts the clock count, because Location counts words from the loaded address.
  if (line == 3 && loading) {
    address_ = static_cast<uint32_t>(model_.Port(0).value_or(0) << 8 | model_.Port(1).value_or(0));
    clocks_ = 0;
  } else if (line == 3) {
    ++clocks_;
  } else if (line == 2) {
    const uint32_t location = Location(false);
    const auto word = static_cast<uint16_t>(model_.Port(0).value_or(0) << 8 | model_.Port(1).value_or(0));
    // The AND can only clear bits. A repeated pulse on one location adds another entry to the
    // programmed list.
    words[location] = static_cast<uint16_t>(Word(location) & word);
    programmed.push_back(location);
  }
}

}  // namespace qeltest
