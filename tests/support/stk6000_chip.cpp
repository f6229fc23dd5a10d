/*
 * Acts as a two-wire flash chip by watching the commands the programmer model runs. Command bytes
 * build up in group_ until a start clears it, and CommandByte compares the whole group again after
 * each byte. The two sampling commands answer from the state this leaves behind: the read
 * position, the busy count and the group itself.
 */
#include "support/stk6000_chip.h"

#include <algorithm>

#include "link/protocol/command_stream.h"

namespace qeltest {

namespace {

constexpr size_t kPage = 512;
constexpr size_t kHalf = 256;

}  // namespace

// The handlers capture this, so the chip must stay at its address for as long as the model runs
// commands.
Stk6000Chip::Stk6000Chip(ProgrammerModel& model, int bytes) : memory(static_cast<size_t>(bytes), 0xFF), model_(model) {
  model_.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    uint8_t byte = 0xFF;
    if (reading_ && readAt_ < memory.size()) byte = memory[readAt_];
    if (reading_) ++readAt_;
    m.AppendReply({byte});
  });
  model_.OnCommand(CmdSampleLines, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    uint8_t status = 1;
    if (present && group_ == std::vector<uint8_t>{0x7C, 0x02, 0xE0}) status = 0;
    if (present && group_ == std::vector<uint8_t>{0x7C}) {
      ++statusPolls;
      status = busy_ > 0 ? 1 : 0;
      if (busy_ > 0) --busy_;
    }
    m.AppendReply({status});
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) {
    switch (c[0]) {
      case 0x66:
        loaded_ = c.size() > 1 ? c[1] : 0xFF;
        break;
      case 0x61:
        CommandByte(loaded_);
        break;
      case 0x64:
        // Returns before the reset below: a start counts only when 0x62 is the very next command.
        dataLow_ = true;
        return;
      case 0x62:
        if (dataLow_) group_.clear();  // a start: the next group begins
        break;
      default:
        break;
    }
    dataLow_ = false;
  });
}

void Stk6000Chip::CommandByte(uint8_t byte) {
  // Any command byte ends a read; the 0xE1 and 0xE3 cases turn it on again.
  reading_ = false;
  group_.push_back(byte);
  const std::vector<uint8_t>& g = group_;
  if (g.size() == 3 && g[0] == 0x7C && g[1] == 0x01) {
    page_ = g[2];
    selectedPages.push_back(page_);
  } else if (g == std::vector<uint8_t>{0x7C, 0x00, 0x04}) {
    ++erases;
    std::fill(memory.begin(), memory.end(), 0xFF);
    locked = false;
    busy_ = eraseBusyPolls;
    statusPolls = 0;
  } else if (g == std::vector<uint8_t>{0x7C, 0x00, 0x08}) {
    locked = true;
    busy_ = lockBusyPolls;
    statusPolls = 0;
  } else if (g.size() == 1 && (g[0] == 0xE1 || g[0] == 0xE3)) {
    reading_ = true;
    readAt_ = static_cast<size_t>(page_) * kPage + (g[0] == 0xE3 ? kHalf : 0);
  } else if (g.size() >= 3 && (g[0] == 0xE0 || g[0] == 0xE2) && g[1] == 0x00) {
    // Group size 3 is the first data byte, offset 0. On page 2 the first byte after 0xE2 0x00 goes
    // to 2 * 512 + 256 + 0 = 1280.
    const size_t at = static_cast<size_t>(page_) * kPage + (g[0] == 0xE2 ? kHalf : 0) + (g.size() - 3);
    if (g.size() == 3) programmedPages.push_back(page_);
    if (at < memory.size()) memory[at] &= byte;
  }
}

}  // namespace qeltest
