/*
 * Emulates the flash through two hooks on the programmer model: a command handler answers block
 * reads, and a watcher follows address writes and program opcodes. Both share steps_, which
 * Address adds to the base held in the ports.
 */
#include "support/firmware_hub_chip.h"

#include "link/protocol/command_stream.h"
#include "support/memory_design_opcodes.h"

namespace qeltest {

namespace {

constexpr uint8_t kFwhReadBlock = 0x37;
constexpr uint8_t kFwhProgramByteLpc = 0x3C;
constexpr uint8_t kFwhProgramByte = 0x3D;
constexpr int kFirstAddressPort = 3;
constexpr int32_t kBlockBytes = 1024;

}  // namespace

FirmwareHubChip::FirmwareHubChip(ProgrammerModel& model, int32_t size)
    : memory(static_cast<size_t>(size), 0xFF), model_(model) {
  model_.AddDesign(FirmwareHubOpcodes());
  model_.OnCommand(kFwhReadBlock, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    ProgrammerModel::Bytes block(kBlockBytes);
    const int64_t from = Address();
    for (int32_t i = 0; i < kBlockBytes; ++i) {
      // Wraps at the end of memory, so a block starting near the top continues at cell 0.
      block[static_cast<size_t>(i)] = memory[static_cast<size_t>((from + i) % static_cast<int64_t>(memory.size()))];
    }
    steps_ += kBlockBytes;
    ++blockReads;
    m.AppendReply(block);
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { Watch(c); });
}

FirmwareHubChip::~FirmwareHubChip() {
  // The hooks capture this, so they must be replaced before the object is gone.
  model_.OnCommand(kFwhReadBlock, {});
  model_.AfterCommand({});
}

int32_t FirmwareHubChip::Address() const {
  int32_t base = 0;
  for (int k = 0; k < 3; ++k) base |= model_.Port(kFirstAddressPort + k).value_or(0) << (8 * k);
  return base + steps_;
}

void FirmwareHubChip::Watch(const ProgrammerModel::Bytes& c) {
  // Writing any one of the three address ports restarts the count.
  if (c[0] >= CmdPort0 + kFirstAddressPort && c[0] < CmdPort0 + kFirstAddressPort + 3) {
    steps_ = 0;
    return;
  }
  if (c[0] != kFwhProgramByte && c[0] != kFwhProgramByteLpc) return;
  const int32_t address = Address() % static_cast<int32_t>(memory.size());
  // Programming can only clear bits: 0x3C into a cell holding 0xF0 leaves 0x30.
  memory[static_cast<size_t>(address)] &= c[1];
  writes.push_back({address, c[1]});
  ++steps_;
}

}  // namespace qeltest
