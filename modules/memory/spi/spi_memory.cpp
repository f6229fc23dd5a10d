/*
 * Drives SPI memories with queued byte commands framed by the chip select line. Small helpers send
 * instructions and addresses, and the read, compare, page write, erase wait and status routines
 * are built on them. Replies are fetched into the caller's buffer or the shared replyBuffer. Many
 * of these routines finish by switching VCC routing off, so a caller that goes on with the chip
 * must route it again, for example with CycleSpiChipPower.
 */
#include "modules/memory/spi/spi_memory.h"

#include <algorithm>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"

namespace memory {

namespace {

constexpr uint8_t kReadInstruction = 0x03;
constexpr uint8_t kPageProgram = 0x02;
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kWriteStatus = 0x01;
constexpr uint8_t kReadStatus = 0x05;
constexpr int32_t kIspVccPin = 22;

}  // namespace

const char* const kSpiIspConnection[7] = {
    "1----SCK(6)", "3----SO(2)", "5----CS(1)", "9----SI(5)", "4----VCC(8)", "2----GND(4)", "end",
};

const char* const kSpiPageTooLong = "Write page too long (pag=, dly=)! *写页太长(pag=, dly=)!";

SpiSocket LoadSpiDesign(const SpiChipType& row, const char* socketDesign, bool inSystem) {
  PutCommandPair(CmdSerialSetupA, 8);
  PutCommandPair(CmdSerialSetupB, 8);
  if (inSystem) {
    ShowIspConnection(kSpiIspConnection);
    LoadFpgaBitstream("at25isp.bit");
    // In system the row's socket pins do not apply: VCC pin 22 is fixed, and the ground pin and
    // contact mask are 0.
    return {kIspVccPin, 0, 0};
  }
  LoadFpgaBitstream(socketDesign);
  ShowDipPlacement(8);
  return {row.vccPin, row.gndPin, row.contactMask};
}

void SendSpiByte(uint8_t byte) { PutCommandPair(CmdSpiSend, byte); }
void ReceiveSpiByte() { PutCommandByte(CmdSpiReceive); }
void SelectSpiChip() { SetControlLineLow(kSpiChipSelectLine); }
void DeselectSpiChip() { SetControlLineHigh(kSpiChipSelectLine); }

void SendSpiInstruction(std::initializer_list<uint8_t> bytes) {
  SelectSpiChip();
  for (uint8_t byte : bytes) SendSpiByte(byte);
  // Raising chip select ends the instruction; SPI memories act on a write enable or status write
  // only at that edge.
  DeselectSpiChip();
}

void CycleSpiChipPower(int32_t vccPin) {
  // Chip select goes high first, so the chip is not left selected while its supply goes away and
  // returns.
  DeselectSpiChip();
  RouteVccToPin(0);
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(vccPin);
}

void SendSpiAddressed(uint8_t instruction, int32_t address, SpiAddressForm form) {
  switch (form) {
    case SpiAddressForm::ThreeBytes:
      SendSpiByte(instruction);
      SendSpiByte(static_cast<uint8_t>(address >> 16));
      SendSpiByte(static_cast<uint8_t>(address >> 8));
      break;
    case SpiAddressForm::TwoBytes:
      SendSpiByte(instruction);
      SendSpiByte(static_cast<uint8_t>(address >> 8));
      break;
    case SpiAddressForm::OneByte:
      SendSpiByte(instruction);
      break;
    case SpiAddressForm::Bit8InOpcode:
      // Chips with nine address bits take the top one in bit 3 of the instruction: reading 0x1A5
      // sends 0x0B, then 0xA5.
      SendSpiByte(static_cast<uint8_t>((address & 0x100) != 0 ? instruction | 0x08 : instruction));
      break;
  }
  // The low byte is common to all forms. Address 0x012345 in the three-byte form goes out as 01,
  // 23, 45 after the instruction.
  SendSpiByte(static_cast<uint8_t>(address));
}

void SpiReadChip(uint8_t* buffer, int32_t end, SpiAddressForm form) {
  SelectSpiChip();
  // One read instruction serves the whole chip, which moves on by itself as long as it stays
  // selected. Whole blocks are stored, so the buffer needs room for `end` rounded up to kSpiBlock.
  SendSpiAddressed(kReadInstruction, 0, form);
  for (int32_t offset = 0; offset < end; offset += kSpiBlock) {
    ShowRunProgress(offset);
    for (int32_t i = 0; i < kSpiBlock; ++i) ReceiveSpiByte();
    ReadReply64(buffer + offset);
  }
  DeselectSpiChip();
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void SpiCompareChip(const SpiCompareWalk& walk, const uint8_t* expected, int32_t end) {
  if (walk.oneStream) {
    SelectSpiChip();
    SendSpiAddressed(kReadInstruction, 0, walk.form);
  }
  // In one stream the chip advances by kSpiBlock each turn, so walk.step must equal kSpiBlock or
  // the data no longer matches expected[block + i]. With separate reads a larger step compares
  // only the first kSpiBlock bytes of each step.
  for (int32_t block = 0; block < end; block += walk.step) {
    if (!walk.oneStream) {
      SelectSpiChip();
      SendSpiAddressed(kReadInstruction, block, walk.form);
    }
    ShowRunProgress(block);
    for (int32_t i = 0; i < kSpiBlock; ++i) ReceiveSpiByte();
    if (!walk.oneStream && walk.deselectBeforeReply) DeselectSpiChip();
    ReadReply64(replyBuffer);
    for (int32_t i = 0; i < kSpiBlock; ++i) {
      const uint8_t want = expected != nullptr ? expected[block + i] : 0xFF;
      if (replyBuffer[i] == want) continue;
      errorFlag = 1;
      errorAddress = block + i;
      errorData = replyBuffer[i];
      if (expected != nullptr) {
        ShowRunProgress(block);
      } else {
        DeselectSpiChip();
      }
      RouteVccToPin(0);
      return;
    }
    if (!walk.oneStream && !walk.deselectBeforeReply) DeselectSpiChip();
  }
  DeselectSpiChip();
  // Only a verify clears errorFlag here; after a blank check that finds no difference it keeps the
  // value it had on entry.
  if (expected != nullptr) errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void WaitPageTicks(int32_t waits) {
  QueueDelayTicks(waits);
  FlushCommands();
}

void SpiWritePages(const uint8_t* buffer, int32_t lastAddress, int32_t pageSize, SpiAddressForm form,
                   void (*afterPage)(int32_t waits), int32_t waits) {
  // The last page may start at lastAddress itself: it is written too.
  for (int64_t address = 0; address <= lastAddress; address += pageSize) {
    const auto at = static_cast<int32_t>(address);
    ShowRunProgress(at);
    // Needed for every page, because the chip drops its write enable once a page program ends.
    SendSpiInstruction({kWriteEnable});
    SelectSpiChip();
    SendSpiAddressed(kPageProgram, at, form);
    for (int32_t i = 0; i < pageSize; ++i) SendSpiByte(buffer[at + i]);
    // The chip starts programming on this edge, so afterPage has to cover the programming time
    // before the next write enable.
    DeselectSpiChip();
    afterPage(waits);
  }
  FlushCommands();
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

bool SpiPagesFit(int32_t lastAddress, int32_t pageSize, int32_t waits) {
  if (!PageSizeUsable(pageSize)) return false;
  // Covers a last page that starts at lastAddress itself: with 0x800 and 32-byte pages the write
  // reads the buffer up to 0x81F.
  if (!BufferWindowFits(0, static_cast<int64_t>(lastAddress) + pageSize)) {
    FailOperation(kBufferWindowRefusal);
    return false;
  }
  // A page between two flushes, every pair and triple counted with a filler: the
  // write enable, the page instruction with up to three address bytes, its data
  // and the waits after it (a poll of the status register takes no more).
  const int64_t bytes = 2 * (5 + 3) + 5 + 3 * (4 + static_cast<int64_t>(pageSize)) + 5 + std::max(waits, 16);
  if (bytes <= kCommandBufferSize) return true;
  FailOperation(kSpiPageTooLong);
  return false;
}

void SpiEraseWait(int32_t lastAddress, int32_t passes, bool (*ready)()) {
  // The step only spreads the progress display over the chip: 0xFFFF with 100 passes shows 0, 655,
  // 1310 and so on. No passes means no division and no wait.
  const int32_t step = passes > 0 ? lastAddress / passes : 0;
  for (int32_t k = 0; k < passes; ++k) {
    ShowRunProgress(k * step);
    PutCommandByte(CmdWait10ms);
    FlushCommands();
    // Without a ready function all passes run, at 10 ms each.
    if (ready != nullptr && ready()) break;
  }
  ShowRunProgress(-1);
  DeselectSpiChip();
  RouteVccToPin(0);
}

void SpiQueryId(std::initializer_list<uint8_t> instruction) {
  SelectSpiChip();
  for (uint8_t byte : instruction) SendSpiByte(byte);
  // Four bytes are fetched whatever the instruction; the caller finds them in replyBuffer[0..3]
  // with VCC already off.
  for (int i = 0; i < 4; ++i) ReceiveSpiByte();
  ReadReply64(replyBuffer);
  DeselectSpiChip();
  RouteVccToPin(0);
}

uint8_t SpiReadStatusByte() {
  SelectSpiChip();
  SendSpiByte(kReadStatus);
  ReceiveSpiByte();
  ReadReply64(replyBuffer);
  DeselectSpiChip();
  // Power is gone after this, so it cannot serve to poll a chip that is still writing.
  RouteVccToPin(0);
  return replyBuffer[0];
}

void SpiReadStatusRegister(uint32_t* record) {
  const uint8_t status = SpiReadStatusByte();
  LogLine(FormatText("Status=%02x", status));
  record[0] = status;
}

void WriteSpiStatusRegister(uint8_t value) {
  // The write enable needs its own select frame before the status write. Nothing is flushed or
  // waited for here, and VCC stays routed, so the caller has to allow for the write time.
  SendSpiInstruction({kWriteEnable});
  SendSpiInstruction({kWriteStatus, value});
}

}  // namespace memory
