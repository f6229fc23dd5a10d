/*
 * Emulates a parallel flash chip by following the commands given to the programmer model. Handlers
 * answer block reads, bus samples and pin samples, while Watch turns register and port writes into
 * address steps, command slots, bus cycles and program pulses. Chip commands arrive in two ways,
 * as numbered slots gathered by Slot or as bus words decoded by Command, and both change the same
 * identification, busy and memory state. Programming goes through Store, which can only clear
 * bits; erasing fills cells with 0xFF.
 */
#include "support/flash_bus_chip.h"

#include <algorithm>

#include "link/protocol/command_stream.h"
#include "support/memory_design_opcodes.h"

namespace qeltest {

namespace {

constexpr uint8_t kFbusReadBlock = 0x41;
constexpr uint8_t kFbusProgramWord = 0x42;
constexpr uint8_t kFbusProgramByte = 0x43;
constexpr uint8_t kFbusDriveWord = 0x45;
constexpr uint8_t kFbusNextAddress = 0x46;
constexpr uint8_t kFbusProgramWord28F = 0x47;
constexpr uint8_t kFbusProgramByte28F = 0x48;
constexpr uint8_t kControlLines = 18;
constexpr uint8_t kAddressRegister = 21;
constexpr uint8_t kExtPageWord = 23;
constexpr uint8_t kExtPageByte = 24;

const std::vector<uint8_t> kEraseSlots = {1, 2, 4, 1, 2, 5};
const std::vector<uint8_t> kIdentifySlots = {1, 2, 7};
const std::vector<uint8_t> kProgramSlots = {1, 2, 3};
const std::vector<uint8_t> kUnprotectSlots = {1, 2, 4, 1, 2, 8};

}  // namespace

FlashBusChip::FlashBusChip(ProgrammerModel& model, int32_t size, int busWidth)
    : memory(static_cast<size_t>(size), 0xFF), model_(model), wide_(busWidth == 16) {
  model_.AddDesign(FlashBusOpcodes());
  model_.OnCommand(kFbusReadBlock, [this](ProgrammerModel& m, const ProgrammerModel::Bytes& c) {
    // The length is given in units of 64 bytes: 2 asks for 128.
    const int32_t count = c[1] * 64;
    ProgrammerModel::Bytes block(static_cast<size_t>(count), 0);
    const int64_t from = ByteOffset();
    for (int32_t i = 0; i < count; ++i) {
      if (identifying) {
        block[static_cast<size_t>(i)] = i < 4 ? id[static_cast<size_t>(i)] : 0;
      } else {
        block[static_cast<size_t>(i)] = memory[static_cast<size_t>((from + i) % static_cast<int64_t>(memory.size()))];
      }
    }
    // steps_ counts addresses, not bytes: with two-byte units, 128 bytes advance it by 64.
    steps_ += count / UnitBytes();
    m.AppendReply(block);
  });
  model_.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    // Bit 1 is masked out to match the keys BusLine4 stores: 0x12 and 0x10 both look up 0x10.
    const bool marked = identifying && protectedSectors.count(Address() & ~2) != 0;
    m.AppendReply({static_cast<uint8_t>(marked ? 1 : 0)});
  });
  model_.OnCommand(CmdSamplePins, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    ++polls;
    uint8_t sample = 0x80;
    // A poll uses up one busy count: with two left, two samples read 0 and the third reads 0x80.
    if (busyLeft_ > 0) {
      --busyLeft_;
      sample = 0;
    }
    m.AppendReply({sample});
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { Watch(c); });
}

FlashBusChip::~FlashBusChip() {
  // The handlers capture this, so they must not outlive the chip.
  model_.OnCommand(kFbusReadBlock, {});
  model_.OnCommand(CmdSampleBus, {});
  model_.OnCommand(CmdSamplePins, {});
  model_.AfterCommand({});
}

int32_t FlashBusChip::Address() const {
  int32_t base = 0;
  for (uint8_t k = 0; k < 3; ++k) base |= model_.Register(kAddressRegister + k).value_or(0) << (8 * k);
  return base + steps_;
}

void FlashBusChip::Watch(const ProgrammerModel::Bytes& c) {
  switch (c[0]) {
    case CmdWriteRegister:
      if (c[1] >= kAddressRegister && c[1] < kAddressRegister + 3) steps_ = 0;
      if (c[1] == kControlLines && (c[2] & 0x7F) == 4) {
        const bool high = (c[2] & 0x80) != 0;
        const uint8_t port2 = model_.Port(2).value_or(0);
        // The line's level is in bit 7. Only its rising edge counts, and only while port 2 has 7
        // in its low nibble; the high nibble is the slot, so 0x27 gives slot 2.
        if (high && !control4High_ && (port2 & 0x0F) == 7) Slot(static_cast<uint8_t>(port2 >> 4));
        control4High_ = high;
      }
      break;
    case CmdPort2:
      // Tested first, so a programLine of 4 takes the writes that would otherwise reach BusLine4.
      if (programLine != 0 && (c[1] & 0x7F) == programLine) {
        ProgramLine((c[1] & 0x80) != 0);
      } else if ((c[1] & 0x7F) == 4) {
        BusLine4((c[1] & 0x80) != 0);
      }
      break;
    case kFbusNextAddress:
      steps_ += 1;
      break;
    case CmdPort0:
      // Page loading needs the program slots first, and the data must already be on port 3.
      if (c[1] != 0xFF || !pageArmed_) break;
      Store(ByteOffset(), model_.Port(3).value_or(0));
      steps_ += 1;
      break;
    case CmdPort1:
      if (c[1] != 0xFF || !pageArmed_) break;
      Store(ByteOffset(), model_.Port(3).value_or(0));
      Store(ByteOffset() + 1, model_.Port(4).value_or(0));
      steps_ += 2 / UnitBytes();
      break;
    case CmdExtended: {
      if (c.size() < 4 || (c[1] != kExtPageWord && c[1] != kExtPageByte) || !pageArmed_) break;
      // The count has its high byte first: 1, 0 means 256. Bytes beyond the upload area are stored
      // as 0, which clears the cell.
      const int32_t count = c[2] << 8 | c[3];
      const ProgrammerModel::Bytes& upload = model_.UploadArea();
      for (int32_t k = 0; k < count; ++k) {
        Store(ByteOffset() + k, static_cast<size_t>(k) < upload.size() ? upload[static_cast<size_t>(k)] : 0);
      }
      steps_ += count / UnitBytes();
      break;
    }
    case kFbusProgramWord:
    case kFbusProgramWord28F:
      ProgramWord(c[1], c[2]);
      break;
    case kFbusProgramByte28F:
      Store(ByteOffset(), c[1]);
      steps_ += 1;
      break;
    case kFbusProgramByte:
      // Either the byte is only put on the bus, to be stored by a later pulse, or it is programmed
      // at once.
      if (byteOpcodeDrives) {
        busWord_ = c[1];
        driven_ = true;
      } else {
        Store(ByteOffset(), c[1]);
        steps_ += 1;
      }
      break;
    case kFbusDriveWord:
      busWord_ = static_cast<uint16_t>(c[1] | c[2] << 8);
      driven_ = true;
      break;
    case CmdSetting:
      if (c[1] == SettingVccPin && c[2] == 0) {
        identifying = false;
        pageArmed_ = false;
      }
      break;
    default:
      // Reached only by opcodes without a case above, so programOpcode cannot override one of
      // those.
      if (programOpcode != 0 && c[0] == programOpcode && c.size() >= 3) ProgramWord(c[1], c[2]);
      break;
  }
}

void FlashBusChip::ProgramWord(uint8_t low, uint8_t high) {
  Store(ByteOffset(), low);
  Store(ByteOffset() + 1, high);
  steps_ += 2 / UnitBytes();
}

void FlashBusChip::ProgramLine(bool high) {
  // Needs a rising edge, a driven word and voltage on vppPin. Neither the address nor driven_
  // changes, so another pulse programs the same word into the same place.
  if (high && !programLineHigh_ && driven_ && model_.VppPins().count(vppPin) != 0) {
    ++programPulses;
    Store(ByteOffset(), static_cast<uint8_t>(busWord_ & 0xFF));
    if (wide_) Store(ByteOffset() + 1, static_cast<uint8_t>(busWord_ >> 8));
  }
  programLineHigh_ = high;
}

void FlashBusChip::Command(int32_t address, uint16_t word) {
  const auto data = static_cast<uint8_t>(word & 0xFF);
  const uint8_t first = pendingCommand_;
  // A first byte survives for one following command only: 0x20 then 0x90 enters identification and
  // forgets the 0x20.
  pendingCommand_ = 0;
  if (first == 0x20 && data == 0xD0) {
    blockErases.push_back(address);
    busyLeft_ = busyPolls;
    // Without a block layout the erase is still logged and the chip still goes busy, but no cell
    // changes.
    if (!blockUnitsAt) return;
    const int64_t from = static_cast<int64_t>(address) * UnitBytes();
    const int64_t bytes = static_cast<int64_t>(blockUnitsAt(address)) * UnitBytes();
    for (int64_t i = 0; i < bytes; ++i) memory[static_cast<size_t>((from + i) % static_cast<int64_t>(memory.size()))] = 0xFF;
  } else if (first == 0x60 && data == 0xD0) {
    unlocks.push_back(address);
  } else if (first == 0x60 && data == 0x2F) {
    lockDowns.push_back(address);
  } else if (data == 0x90) {
    identifying = true;
  } else if (data == 0xFF) {
    identifying = false;
  } else {
    pendingCommand_ = data;
  }
}

void FlashBusChip::Slot(uint8_t slot) {
  slots.push_back(slot);
  // Slot 0 is logged but neither disarms the page nor disturbs a sequence in progress.
  if (slot == 0) return;
  pageArmed_ = false;
  cycle_.push_back(slot);
  auto prefixOf = [&](const std::vector<uint8_t>& sequence) {
    return cycle_.size() <= sequence.size() && std::equal(cycle_.begin(), cycle_.end(), sequence.begin());
  };
  // Drops slots from the front until the rest can begin a known sequence: 1, 2, 1 shrinks to 1.
  // Erase and unprotect share their first five slots, so the sixth, 5 or 8, decides.
  while (!cycle_.empty() && !prefixOf(kEraseSlots) && !prefixOf(kIdentifySlots) && !prefixOf(kProgramSlots) &&
         !prefixOf(kUnprotectSlots)) {
    cycle_.erase(cycle_.begin());
  }
  if (cycle_ == kEraseSlots) {
    std::fill(memory.begin(), memory.end(), 0xFF);
    ++erases;
    busyLeft_ = busyPolls;
    cycle_.clear();
  } else if (cycle_ == kIdentifySlots) {
    identifying = true;
    cycle_.clear();
  } else if (cycle_ == kUnprotectSlots) {
    writeProtected = false;
    cycle_.clear();
  } else if (cycle_ == kProgramSlots) {
    pageArmed_ = true;
    cycle_.clear();
  }
}

void FlashBusChip::BusLine4(bool high) {
  if (high && !line4High_ && driven_) {
    const int32_t address = Address();
    busWrites.emplace_back(address, busWord_);
    if (busCommands) Command(address, busWord_);
    if (busWord_ == 0xFFFF && protectPin != 0 && model_.VppPins().count(protectPin) != 0) {
      // Must come before the bit 1 test, which an address ending in 0x42 would pass too.
      if ((address & 0xFF) == 0x42) {
        protectedSectors.clear();
      } else if ((address & 2) != 0) {
        protectedSectors.insert(address & ~2);
      }
    }
    // A driven word is taken by one rising edge; the next needs a new word.
    driven_ = false;
  }
  line4High_ = high;
}

void FlashBusChip::Store(int64_t byteAddress, uint8_t value) {
  const auto at = static_cast<size_t>(byteAddress % static_cast<int64_t>(memory.size()));
  memory[at] = static_cast<uint8_t>(memory[at] & value);
  // Logs the wrapped address and the value asked for, which can differ from what the cell now
  // holds.
  writes.push_back({static_cast<int32_t>(at), value});
}

}  // namespace qeltest
