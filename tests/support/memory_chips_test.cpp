// The memory chips on the programmer model answer the designs' commands as the
// chips do, so module tests can rely on them.
#include "support/memory_chips.h"

#include <gtest/gtest.h>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_test.h"
#include "support/firmware_hub_chip.h"
#include "support/memory_design_opcodes.h"
#include "support/pic_chips.h"

namespace {

using moduletest::ModuleTest;

// Each test puts one simulated chip on the inherited model, sends commands through the link
// functions, flushes, and then compares the chip's own memory, write log and counters or the reply
// bytes. The chip objects are locals, so each test starts from a fresh chip.
class MemoryChipsTest : public ModuleTest {
 protected:
  // Port 1 takes the low byte bit-reversed; the higher bits go to the pins.
  void SetParallelAddress(int32_t address, const std::vector<int32_t>& pins) {
    // Address bit 0 lands in bit 7 of the port byte, bit 1 in bit 6 and so on: for 0x1234 the low
    // byte 0x34 goes out as 0x2C. Bit 8 + k goes to pins[k], so 0x12 raises pins[1] and pins[4].
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (address >> bit & 1) reversed = static_cast<uint8_t>(reversed | 0x80 >> bit);
    }
    PutPortCommand(1, reversed);
    for (size_t k = 0; k < pins.size(); ++k) SetPinLevel(address >> (8 + k) & 1, pins[k]);
  }
  std::vector<uint8_t> ReadBlock(int32_t count) {
    std::vector<uint8_t> block(static_cast<size_t>(count));
    // The block command may still be queued, so it must be flushed before the USB read that waits
    // for its data. A short read fails the test, but the block is still returned at full size with
    // zeros where nothing arrived.
    FlushCommands();
    EXPECT_EQ(ReadUsbBlock(block.data(), count), count);
    return block;
  }
};

TEST_F(MemoryChipsTest, AnImageIsServedBlockAfterBlock) {
  std::vector<uint8_t> image(3000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
  model.AddDesign(qeltest::UniversalParallelOpcodes());
  qeltest::ImageReplies replies(model, 0x27, 1024, image);
  PutCommandByte(0x27);
  EXPECT_EQ(ReadBlock(1024)[1023], image[1023]);
  PutCommandByte(0x27);
  EXPECT_EQ(ReadBlock(1024)[0], image[1024]);
  PutCommandByte(0x27);
  const std::vector<uint8_t> last = ReadBlock(1024);
  // The third block starts at image offset 2048, so the last image byte is at index 951 and the
  // rest of the block is fill.
  EXPECT_EQ(last[2999 - 2048], image[2999]);
  EXPECT_EQ(last[1023], 0xFF);  // past the image
  EXPECT_EQ(replies.commands, 3);
}

TEST_F(MemoryChipsTest, AnEpromProgramsAtTheEndOfItsPulseWithVpp) {
  qeltest::ParallelMemoryChip chip(model, 0x8000, qeltest::ParallelMemoryChip::EpromAddressPins());
  chip.program = {.pin = 26, .activeHigh = false, .vppPin = 7};
  const std::vector<int32_t> pins = qeltest::ParallelMemoryChip::EpromAddressPins();
  SetParallelAddress(0x1234, pins);
  PutPortCommand(2, 0x5A);
  SetPinLow(26);
  SetPinHigh(26);  // no VPP: nothing programmed
  FlushCommands();
  RouteVppToPin(7);
  // Steps from 0x1234 to 0x1235 while port 2 keeps 0x5A, so the logged address shows which of the
  // two pulses programmed the cell.
  PutCommandByte(0x28);  // the next address
  SetPinLow(26);
  SetPinHigh(26);
  FlushCommands();
  EXPECT_EQ(chip.writes, (std::vector<qeltest::MemoryWrite>{{0x1235, 0x5A}}));
  EXPECT_EQ(chip.memory[0x1235], 0x5A);
  SetParallelAddress(0x1000, pins);
  PutCommandByte(0x27);
  // The block starts at 0x1000, which puts cell 0x1235 at index 0x235.
  EXPECT_EQ(ReadBlock(1024)[0x235], 0x5A);
}

TEST_F(MemoryChipsTest, AJedecFlashTakesItsCommandCycles) {
  qeltest::ParallelMemoryChip chip(model, 0x20000, qeltest::ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  const std::vector<int32_t> pins = qeltest::ParallelMemoryChip::FlashAddressPins();
  // Three command cycles unlock a single byte write; the address and data are set only afterwards,
  // and the strobe of 0x2B makes the fourth cycle that stores the byte.
  auto program = [&](int32_t address, uint8_t data) {
    PutCommandPair(0x29, 0xAA);
    PutCommandPair(0x2A, 0x55);
    PutCommandPair(0x29, 0xA0);
    SetParallelAddress(address, pins);
    PutPortCommand(2, data);
    PutCommandByte(0x2B);
  };
  // The top cell of the 0x20000-byte chip needs all 17 address bits high, so a wrongly mapped high
  // pin would show up here.
  program(0x1FFFF, 0x12);
  SetParallelAddress(0x500, pins);
  PutPortCommand(2, 0x00);
  PutCommandByte(0x2B);  // a strobe without the program command changes nothing
  FlushCommands();
  EXPECT_EQ(chip.memory[0x1FFFF], 0x12);
  EXPECT_EQ(chip.memory[0x500], 0xFF);
  // The six cycles of a chip erase. 0x55 is the only value meant for the second command address,
  // so the value alone picks the opcode: 0x29, 0x2A, 0x29, 0x29, 0x2A, 0x29.
  for (uint8_t data : {0xAA, 0x55, 0x80, 0xAA, 0x55, 0x10}) PutCommandPair(data == 0x55 ? 0x2A : 0x29, data);
  FlushCommands();
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[0x1FFFF], 0xFF);
  // A9 at high voltage: the signature.
  chip.signature = {{0, 0x01}, {1, 0xA4}};
  RouteVppToPin(30);
  // With the block starting at address 0, its index equals the signature address.
  SetParallelAddress(0, pins);
  PutCommandByte(0x27);
  const std::vector<uint8_t> block = ReadBlock(1024);
  EXPECT_EQ(block[0], 0x01);
  EXPECT_EQ(block[1], 0xA4);
}

TEST_F(MemoryChipsTest, AnI2cEepromWritesAtStopAndReadsOnFromItsCounter) {
  qeltest::I2cEepromChip chip(model, 256, 8);
  auto send = [](uint8_t byte) { PutCommandPair(0x3A, byte); };
  auto stop = [] {
    SetControlLineLow(1);
    SetControlLineHigh(2);
    SetControlLineHigh(1);
  };
  PutCommandByte(0x1E);
  send(0xA0);
  send(0x06);
  send(0x11);
  send(0x22);
  // The bytes go to 6, 7 and then 8, which the 8-byte page turns back into 0.
  send(0x33);  // wraps within the page: address 0
  FlushCommands();
  EXPECT_EQ(chip.memory[6], 0xFF);  // not before the STOP
  stop();
  FlushCommands();
  EXPECT_EQ(chip.memory[6], 0x11);
  EXPECT_EQ(chip.memory[7], 0x22);
  EXPECT_EQ(chip.memory[0], 0x33);
  // A random read: the address, then a current-address read of two bytes.
  PutCommandByte(0x1E);
  send(0xA0);
  send(0x06);
  // A second START instead of a STOP keeps the address 6 just sent and writes nothing; 0xA1 then
  // has the read bit set.
  PutCommandByte(0x1E);
  send(0xA1);
  PutCommandByte(0x3B);
  PutCommandByte(0x3B);
  ReadReply64(replyBuffer);
  EXPECT_EQ(replyBuffer[0], 0x11);
  EXPECT_EQ(replyBuffer[1], 0x22);
}

TEST_F(MemoryChipsTest, AnSpiFlashIsProtectedUntilItsStatusIsCleared) {
  qeltest::SpiFlashChip chip(model, 0x20000);
  RouteVccToPin(24);
  auto instruction = [](std::initializer_list<uint8_t> bytes) {
    SetControlLineLow(4);
    for (uint8_t byte : bytes) PutCommandPair(0x38, byte);
    SetControlLineHigh(4);
  };
  instruction({0x06});
  instruction({0xAF, 0x00, 0x01, 0x00, 0x12});
  FlushCommands();
  EXPECT_TRUE(chip.writes.empty());  // protected at power-up
  // 0x50 permits the status write that follows, and writing 0x00 clears the protection bits. Write
  // enable alone was not enough in the first attempt.
  instruction({0x50});
  instruction({0x01, 0x00});
  instruction({0x06});
  instruction({0xAF, 0x00, 0x01, 0x00, 0x12});
  // The first 0xAF carried the address 0x000100; later ones carry data only and go on at the next
  // address, so 0x34 lands at 0x101.
  instruction({0xAF, 0x34});
  instruction({0x04});
  instruction({0xAF, 0x56});  // write disabled again
  FlushCommands();
  EXPECT_EQ(chip.writes, (std::vector<qeltest::MemoryWrite>{{0x100, 0x12}, {0x101, 0x34}}));
  // The select is held low by hand here, because the reply bytes belong to the same instruction as
  // the opcode and address.
  SetControlLineLow(4);
  for (uint8_t byte : {0x03, 0x00, 0x01, 0x00}) PutCommandPair(0x38, byte);
  PutCommandByte(0x39);
  PutCommandByte(0x39);
  ReadReply64(replyBuffer);
  EXPECT_EQ(replyBuffer[0], 0x12);
  EXPECT_EQ(replyBuffer[1], 0x34);
  SetControlLineHigh(4);
  // The 0x04 above withdrew write enable, so the erase needs a new 0x06.
  instruction({0x06});
  instruction({0x60});
  FlushCommands();
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[0x100], 0xFF);
}

TEST_F(MemoryChipsTest, AFirmwareHubChipProgramsAndReadsOnFromItsAddress) {
  qeltest::FirmwareHubChip chip(model, 0x40000);
  auto address = [](int32_t a) {
    PutPortCommand(3, static_cast<uint8_t>(a));
    PutPortCommand(4, static_cast<uint8_t>(a >> 8));
    PutPortCommand(5, static_cast<uint8_t>(a >> 16));
  };
  // The last byte of a 1024-byte block, so the automatic step to 0x12400 has to carry into the
  // middle address byte.
  address(0x123FF);
  PutCommandPair(0x3D, 0x5A);
  PutCommandPair(0x3C, 0x0F);  // the next address
  PutCommandPair(0x3D, 0xF0);  // the next one
  FlushCommands();
  EXPECT_EQ(chip.writes, (std::vector<qeltest::MemoryWrite>{{0x123FF, 0x5A}, {0x12400, 0x0F}, {0x12401, 0xF0}}));
  address(0x12400);
  // Programming can only clear bits: 0x0F & 0x3C leaves 0x0C.
  PutCommandPair(0x3D, 0x3C);  // ANDed into the cell
  FlushCommands();
  EXPECT_EQ(chip.memory[0x12400], 0x0C);
  // Block reads from the address set, each 1024 bytes on.
  address(0x12000);
  PutCommandByte(0x37);
  EXPECT_EQ(ReadBlock(1024)[1023], 0x5A);
  // No address is set again: the first read moved on from 0x12000 to 0x12400, where the three
  // bytes checked below begin.
  PutCommandByte(0x37);
  const std::vector<uint8_t> next = ReadBlock(1024);
  EXPECT_EQ(next[0], 0x0C);
  EXPECT_EQ(next[1], 0xF0);
  EXPECT_EQ(next[2], 0xFF);
  EXPECT_EQ(chip.blockReads, 2);
}

TEST_F(MemoryChipsTest, APicTakesItsChipCommands) {
  qeltest::PicFlashChip chip(model, 0x100, 16);
  chip.config[6] = 0x0E20;
  // The word travels in a 16-bit frame, low byte first, with a zero bit ahead of it, hence the
  // shift by one: 0x1234 becomes 0x2468, sent as 0x68 and 0x24.
  auto write = [](uint8_t command, uint16_t word) {
    PutCommandQuad(0x33, command, static_cast<uint8_t>(word << 1), static_cast<uint8_t>(word >> 7));
  };
  PutCommandByte(0x34);
  write(0x02, 0x1234 & 0x3FFF);
  PutCommandPair(0x31, 0x18);
  PutCommandPair(0x31, 0x17);
  // The step to address 1 counts for data memory as well, which is why 0xA5 is expected in
  // data[1].
  PutCommandPair(0x31, 0x06);
  write(0x03, 0xA5);
  PutCommandPair(0x31, 0x18);
  FlushCommands();
  EXPECT_EQ(chip.program[0], 0x1234);
  EXPECT_EQ(chip.data[1], 0xA5);
  PutCommandByte(0x34);  // the counter back at 0
  PutCommandPair(0x32, 0x04);
  // Loading a configuration word moves the counter into the configuration area, and six steps from
  // there reach config[6].
  write(0x00, 0x3FFF);
  for (int i = 0; i < 6; ++i) PutCommandPair(0x31, 0x06);
  PutCommandPair(0x32, 0x04);
  ReadReply64(replyBuffer);
  EXPECT_EQ(replyBuffer[0] | replyBuffer[1] << 8, 0x1234);
  // Each word read adds two reply bytes, low byte first, so the second word starts at index 2.
  EXPECT_EQ(replyBuffer[2] | replyBuffer[3] << 8, 0x0E20);
  PutCommandByte(0x34);
  // The erase is started with the counter in the configuration area, which makes the check that
  // config[6] survives meaningful.
  write(0x00, 0x3FFF);
  PutCommandPair(0x31, 0x1F);
  PutCommandPair(0x31, 0x08);
  FlushCommands();
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.program[0], 0x3FFF);
  EXPECT_EQ(chip.data[1], 0xFF);
  EXPECT_EQ(chip.config[6], 0x0E20);  // the device ID stays
}

}  // namespace
