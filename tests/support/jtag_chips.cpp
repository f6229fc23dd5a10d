/*
 * Turns the scan commands sent to the programmer model into register reads and writes of simulated
 * CPLDs. The base class gathers the bytes shifted in, answers each batch from the derived chip's
 * Capture and, at the scan's end, hands the whole scan to Update. Both derived chips keep the code
 * from the last instruction scan, and it decides what later data scans read or change. Capture
 * changes no state here; erasing and programming happen in Update, so a scan answers from what
 * earlier scans left.
 */
#include "support/jtag_chips.h"

#include <algorithm>

#include "link/protocol/command_stream.h"

namespace qeltest {

namespace {

constexpr uint8_t kScanDrop = 0x4E;

// Bits count from the low end of byte 0, so bit 10 is bit 2 of byte 1; a bit past the end reads 0.
bool Bit(const std::vector<uint8_t>& bytes, int n) {
  return static_cast<size_t>(n / 8) < bytes.size() && ((bytes[static_cast<size_t>(n / 8)] >> (n % 8)) & 1) != 0;
}

}  // namespace

// ---------------------------------------------------------------- scans

JtagChip::JtagChip(ProgrammerModel& model) {
  // The handler holds this, so the chip must live as long as the model can pass it commands.
  model.OnCommand(CmdExtended, [this](ProgrammerModel& m, const Bytes& command) { OnExtended(m, command); });
  model.OnCommand(kScanDrop, [](ProgrammerModel& m, const Bytes&) { m.DropPendingReply(); });
}

// Capture runs anew for each batch, with the bytes shifted in so far, and answered_ skips what
// earlier batches got: after a batch of 4, a batch of 2 gets captured bytes 4 and 5.
void JtagChip::Answer(ProgrammerModel& model, size_t count) {
  const Bytes captured = present ? Capture(instruction_, shifted_) : Bytes{};
  Bytes reply;
  for (size_t i = answered_; i < answered_ + count; ++i) reply.push_back(i < captured.size() ? captured[i] : 0xFF);
  answered_ += count;
  model.AppendReply(reply);
}

void JtagChip::OnExtended(ProgrammerModel& model, const Bytes& command) {
  if (command.size() < 2) return;
  switch (command[1]) {
    case 11:
    case 12:
      instruction_ = command[1] == 11;
      shifted_.clear();
      answered_ = 0;
      break;
    case 13:
      if (command.size() < 3) return;
      shifted_.insert(shifted_.end(), command.begin() + 3, command.end());
      Answer(model, command.size() - 3);
      break;
    case 14:
      if (command.size() < 4) return;
      lastBits_ = command[2];
      shifted_.push_back(command[3]);
      Answer(model, 1);
      break;
    case 15: {
      // Only the last byte can be partial: three full bytes and a last one with lastBits_ 2 give 8
      // * 3 + 2 = 26 bits.
      const int bits = shifted_.empty() ? 0 : static_cast<int>(8 * (shifted_.size() - 1)) + lastBits_;
      scans.push_back({instruction_, bits, shifted_});
      if (present) Update(instruction_, shifted_, bits);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------- 9500-type chips

Xc95xxChip::Xc95xxChip(ProgrammerModel& model, int dataBits) : JtagChip(model), dataBits_(dataBits) {}

// Address bit k sits at register bit dataBits_ + k, for k from 2 to 17. With 32 data bits, 0x13 in
// byte 4 and 0x02 in byte 5 give 0x210. Until both bytes are in, the last read scan's address
// stands.
int32_t Xc95xxChip::AddressOf(const Bytes& bytes) const {
  const size_t at = static_cast<size_t>(dataBits_ / 8);
  if (bytes.size() < at + 2) return lastReadAddress_;
  int32_t address = (bytes[at] & 0xFC) | bytes[at + 1] << 8;
  if (bytes.size() > at + 2) address |= (bytes[at + 2] & 3) << 16;
  return address;
}

JtagChip::Bytes Xc95xxChip::MaskedImage(const Bytes& bytes) const {
  const size_t at = static_cast<size_t>(dataBits_ / 8);
  Bytes image(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1)));
  image.resize(at + 1, 0);
  image[0] &= 0xFC;
  image[at] &= 3;
  return image;
}

JtagChip::Bytes Xc95xxChip::Capture(bool instruction, const Bytes& shiftedSoFar) {
  if (instruction) return {0x01, 0x00};  // the 01 pattern of IEEE 1149.1
  if (instruction_ == idInstruction) return idCode;
  const size_t at = static_cast<size_t>(dataBits_ / 8);
  switch (instruction_) {
    case 0xEE: {
      const int32_t address = AddressOf(shiftedSoFar);
      const auto row = rows.find(address);
      Bytes capture = MaskedImage(row != rows.end() ? row->second : defaultRow);
      capture[0] |= 0x01;
      capture[at] |= static_cast<uint8_t>(address & 0xFC);
      capture.push_back(static_cast<uint8_t>(address >> 8));
      capture.push_back(static_cast<uint8_t>(address >> 16));
      return capture;
    }
    case 0xEC:
    case 0xED: {
      const int pass = instruction_ == 0xEC ? 0 : 1;
      // The scan that starts the pass counts as poll 0.
      const bool done = eraseDonePoll[pass] > 0 && polls[pass] + 1 >= eraseDonePoll[pass] && started_[pass];
      // Capture runs before Update counts the scan, so with eraseDonePoll 3 the starting scan and
      // the next two answer 0x02 and the fourth answers 0x01.
      return {static_cast<uint8_t>(done ? 0x01 : 0x02), 0, 0};
    }
    default:
      return {0x00};
  }
}

void Xc95xxChip::Update(bool instruction, const Bytes& bytes, int bits) {
  if (instruction) {
    instruction_ = static_cast<uint16_t>(bytes.empty() ? 0xFF : bytes[0] | (bits > 8 && bytes.size() > 1 ? bytes[1] << 8 : 0));
    return;
  }
  switch (instruction_) {
    case 0xEA: {
      const int32_t address = AddressOf(bytes);
      programmed.push_back({address, bytes.empty() ? 0 : bytes[0] & 3, MaskedImage(bytes)});
      // Replaces the row whole, unlike M4a5Chip, where programming only clears bits.
      rows[address] = MaskedImage(bytes);
      break;
    }
    case 0xEE:
      lastReadAddress_ = AddressOf(bytes);
      break;
    case 0xEC:
    case 0xED: {
      const int pass = instruction_ == 0xEC ? 0 : 1;
      if (!started_[pass]) {
        started_[pass] = true;
        if (pass == 0) rows.clear();
      } else {
        ++polls[pass];
      }
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------- M4A5

M4a5Chip::M4a5Chip(ProgrammerModel& model)
    : JtagChip(model), rows(kRows, std::vector<bool>(kDataBits, true)), data_(kDataBits, false) {}

// Adding 384 keeps the index from going negative: n = 373 gives q = 0 and n = 374 gives 383. As q
// reaches 383, bytes must hold 48 bytes.
void M4a5Chip::StoreBufferRow(int row, const uint8_t* bytes) {
  for (int n = 0; n < kDataBits; ++n) {
    const int q = (373 - n + 384) % 384;
    rows[static_cast<size_t>(row)][static_cast<size_t>(n)] = ((bytes[q / 8] >> (q % 8)) & 1) != 0;
  }
}

// Row 0 is bit 79 of the address register and row 79 is bit 0. Several rows may be selected; an
// empty register selects none.
std::vector<int> M4a5Chip::SelectedRows() const {
  std::vector<int> selected;
  for (int a = 0; a < kRows; ++a) {
    if (Bit(address_, 79 - a)) selected.push_back(a);
  }
  return selected;
}

JtagChip::Bytes M4a5Chip::Capture(bool instruction, const Bytes&) {
  if (instruction) return {0x01};
  switch (instruction_) {
    case 0x01:
      return idCode;
    case 0x10:
      return userCode;
    case 0x03:
      return address_;
    case 0x04:
    case 0x07: {
      Bytes bytes(48, 0xFF);  // bits from 378 on read 1
      for (int n = 0; n < kDataBits; ++n) {
        if (!data_[static_cast<size_t>(n)]) bytes[static_cast<size_t>(n / 8)] &= static_cast<uint8_t>(~(1u << (n % 8)));
      }
      return bytes;
    }
    default:
      return {0x00};
  }
}

void M4a5Chip::Update(bool instruction, const Bytes& bytes, int bits) {
  if (instruction) {
    instruction_ = bytes.empty() ? 0x3F : bytes[0] & 0x3F;
    switch (instruction_) {
      case 0x05:
        for (int a : SelectedRows()) rows[static_cast<size_t>(a)].assign(kDataBits, true);
        ++erases;
        break;
      case 0x06:
        for (int a : SelectedRows()) {
          std::vector<bool>& row = rows[static_cast<size_t>(a)];
          for (int n = 0; n < kDataBits; ++n) {
            const int m = (373 - n + 384) % 384;
            const bool d = m >= kDataBits || data_[static_cast<size_t>(m)];
            // The AND lets programming clear bits but not set them. Row bits 374 to 377 map to m
            // 383 to 380, past the register, and so keep their value.
            row[static_cast<size_t>(n)] = row[static_cast<size_t>(n)] && d;
          }
          programmedRows.push_back(a);
        }
        break;
      case 0x07: {
        const std::vector<int> selected = SelectedRows();
        // Loaded as the instruction scan ends, so that the next data scan captures the row; of
        // several selected rows the lowest is read.
        if (!selected.empty()) data_ = rows[static_cast<size_t>(selected.front())];
        break;
      }
      case 0x08:
        protectedChip = true;
        break;
      default:
        break;
    }
    return;
  }
  if (instruction_ == 0x03) address_ = bytes;
  if (instruction_ == 0x04 || instruction_ == 0x07) {
    // Bits the scan did not reach become 0, so a short scan leaves zeros that a later 0x06
    // programs.
    for (int n = 0; n < kDataBits; ++n) data_[static_cast<size_t>(n)] = n < bits && Bit(bytes, n);
  }
}

}  // namespace qeltest
