// EepromAt24Rf ("AT24RF"): AT24RF I2C EEPROMs on the I2C design, the main memory
// as the code area and the 32-byte APP,ID area as the data window after it.
#include <gtest/gtest.h>

#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"
#include "support/at24rf_chip.h"

namespace {

using namespace memorytest;
using qeltest::At24RfChip;

std::string Send(int byte) { return "I2cSendByte " + Hex(byte); }
// SDA rises while SCL is high, which is the I2C STOP condition.
Lines Stop() { return {LineLow(1), LineHigh(2), LineHigh(1)}; }
// Sets the chip's address counter. The device byte has its write bit even ahead of a read, because
// the address itself is written; only the low eight bits go in the second byte, so callers put
// higher ones into device.
Lines Address(int device, int address) { return {"I2cStart", Send(device), "I2cAckClock", Send(address & 0xFF), "I2cAckClock"}; }
// Each byte has its own START and device byte but no address, so the sixteen reads rely on the
// chip's counter moving on by itself after the Address step.
Lines SixteenReads(int device) {
  return Repeat({"I2cStart", Send(device), "I2cAckClock", "I2cReceiveByte", "I2cAckClock"}, 16);
}

// VPP and VCC off, a long wait, ground and VCC routed, control line 4 high, then
// the power check.
Lines Prepare(int gndPin = 20, int vccPin = 24) {
  return Join({{"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms",
                "CmdWaitLong", "--- flush", "CmdSetting SettingGndPin " + Number(gndPin), "--- flush",
                "CmdSetting SettingVccPin " + Number(vccPin), "--- flush", "CmdWait10ms", LineHigh(4)},
               PowerCheck()});
}

// Four groups of sixteen reads share one 64-byte reply. The address is set again for each group,
// with bits 8 and up moved into the device byte: for 0x3C0, 0x3C0 >> 7 is 7, masked to 6, and 0xA8
// | 6 is 0xAE. The mask drops bit 7, which already travels in the address byte.
Lines ReadBlock(int address) {
  Lines lines;
  for (int k = 0; k < 64; k += 16) {
    Append(lines, Join({Address(0xA8 | ((address + k) >> 7 & 0x0E), address + k), SixteenReads(0xA9), Stop()}));
  }
  return Join({lines, {"CmdReply64", "--- read 64"}});
}

// One APP,ID byte is one whole write cycle at device 0xB8, with its own STOP, 10 ms wait and
// flush.
Lines AppIdWrite(int k, int value) {
  return Join({Address(0xB8, k), {Send(value), "I2cAckClock"}, Stop(), {"CmdWait10ms", "--- flush"}});
}

// The longer switch-off that ends a main memory write; reads and the APP,ID write end with the
// single VCC line instead.
Lines VccOff() { return {"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}; }

class EepromAt24RfTest : public MemoryModuleTest {};

TEST_F(EepromAt24RfTest, DescribesTheMainMemoryAndTheAppIdWindow) {
  Select("AT24RF 1 len=1024", "AT24RF08");
  // The code area ends at address 1023; the data window starts at 1024, right behind it, and is 32
  // bytes long.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{1023, 1024, 32, 8, 0, 20, 0xB80000, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "23 Write", "24 Verify", "32 Write APP,ID", "$DisTool:",
                                     "21,22,25,26,28,29,", "$Grid1:", "$end"}));
  EXPECT_EQ(dataAreaLabel, "APP,ID: ");
  // Cleared so that the next check proves OpBindOptions sets the label itself, not that an earlier
  // step left it there.
  dataAreaLabel = "";
  Run(OpBindOptions);
  EXPECT_EQ(dataAreaLabel, "APP,ID: ");

  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"SerialSetupA 8", "SerialSetupB 8", "--- flush"}, VccLevelLines(50)}));
  EXPECT_EQ(LoadedDesign(), "i2c24c.bit");
}

TEST_F(EepromAt24RfTest, AChipWithoutAUsableSizeIsRefused) {
  // The first four lines have a missing, zero, negative or far too large length. The last two have
  // a good length but a row number outside 1 and 2, the rows the other tests run.
  for (const char* line : {"AT24RF 1", "AT24RF 1 len=0", "AT24RF 1 len=-64", "AT24RF 1 len=16777200",
                           "AT24RF 0 len=1024", "AT24RF 3 len=1024"}) {
    ExpectRefused(line, "AT24RF08", OpRead);
  }
}

TEST_F(EepromAt24RfTest, ReadTakesWholeBlocksOfSingleByteReads) {
  Select("AT24RF 1 len=1024", "AT24RF08");
  At24RfChip chip(model, 1024);
  // i * 7 alone repeats every 256 bytes; adding i >> 8 makes address 0x100 hold 1 where address 0
  // holds 0, so wrong upper address bits show.
  for (size_t i = 0; i < 1024; ++i) chip.memory[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  Lines blocks;
  for (int b = 0; b < 1024; b += 64) Append(blocks, ReadBlock(b));
  EXPECT_TRACE(Trace(), Join({Prepare(), blocks, {"CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  // Address bits 8 and 9 go in bits 1..3 of the write byte; every read byte is 0xA9.
  EXPECT_EQ(ReadBlock(0x3C0)[1], Send(0xAE));
  EXPECT_EQ(Count(Trace(), Send(0xA9)), 1024);
}

TEST_F(EepromAt24RfTest, AChipOfFewerThanSixtyFourBytesIsReadAsOneWholeBlock) {
  Select("AT24RF 1 len=32", "AT24RF");
  At24RfChip chip(model, 32);
  for (size_t i = 0; i < 32; ++i) chip.memory[i] = static_cast<uint8_t>(0x40 + i);
  EXPECT_EQ(Run(OpRead), 0);
  // The power check and one block. The block fills 64 buffer bytes although the chip has 32, so
  // the buffer behind the code area is overwritten too.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 1);
  EXPECT_EQ(codeBuffer[31], 0x5F);
  EXPECT_EQ(codeBuffer[32], 0x40);  // the chip's counter wrapped
  // One byte: no block at all.
  Select("AT24RF 1 len=1", "AT24RF");
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1);
}

TEST_F(EepromAt24RfTest, WriteClearsAppIdBytesZeroToFifteenThenWritesPages) {
  Select("AT24RF 1 len=256", "AT24RF");
  At24RfChip chip(model, 256);
  // Bytes that differ from 0xFF let the last check tell the sixteen cleared ones from the sixteen
  // that must stay.
  for (size_t i = 0; i < 32; ++i) chip.appId[i] = static_cast<uint8_t>(i);
  FillBuffer(codeBuffer, 256 + 32);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  Lines clear;
  for (int k = 0; k < 16; ++k) Append(clear, AppIdWrite(k, 0xFF));
  Lines pages;
  for (int p = 0; p < 256; p += 16) {
    Lines page = Address(0xA8 | (p >> 7 & 0x0E), p);
    for (int j = 0; j < 16; ++j) Append(page, {Send(codeBuffer[p + j]), "I2cAckClock"});
    Append(pages, Join({page, Stop(), {"CmdWait10ms", "--- flush"}}));
  }
  // The supply is cut between clearing and page writing, and the whole preparation, power check
  // included, runs a second time.
  EXPECT_TRACE(Trace(), Join({Prepare(), clear, {"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush"}, Prepare(),
                              pages, VccOff()}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(chip.appId[i], i < 16 ? 0xFF : i) << i;
}

// Reading the area stores its 32 bytes and nothing after them; writing it back
// sends exactly those bytes, one write cycle each.
TEST_F(EepromAt24RfTest, AppIdReadThenWrittenBackUnchanged) {
  Select("AT24RF 1 len=128", "AT24RF");
  At24RfChip chip(model, 128);
  for (size_t i = 0; i < 32; ++i) chip.appId[i] = static_cast<uint8_t>(0xA0 + i);
  // Marks the 32 window bytes and 64 more behind them. The reply carries 64 bytes, so storing all
  // of it would overwrite the marks from 160 on.
  std::fill(codeBuffer + 128, codeBuffer + 128 + 96, 0x11);
  EXPECT_EQ(Run(OpReadData), 0);
  Lines groups;
  for (int k = 0; k < 32; k += 16) Append(groups, Join({Address(0xB8, k), SixteenReads(0xB9), Stop()}));
  EXPECT_TRACE(Trace(), Join({Prepare(), groups, {"CmdReply64", "--- read 64", "CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(chip.appId.begin(), chip.appId.end(), codeBuffer + 128));
  EXPECT_TRUE(std::all_of(codeBuffer + 160, codeBuffer + 224, [](uint8_t b) { return b == 0x11; }));

  // Zeroed so that the values found afterwards can only come from the write back.
  std::fill(chip.appId.begin(), chip.appId.end(), 0x00);
  EXPECT_EQ(Run(OpWriteData), 0);
  Lines writes;
  for (int k = 0; k < 32; ++k) Append(writes, AppIdWrite(k, 0xA0 + k));
  EXPECT_TRACE(Trace(), Join({Prepare(), writes, {"CmdSetting SettingVccPin 0"}}));
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(chip.appId[i], 0xA0 + i);
  EXPECT_EQ(chip.appIdWrites.size(), 32u);
  // The main memory must see no write cycle while the APP,ID area is written.
  EXPECT_TRUE(chip.writes.empty());
}

TEST_F(EepromAt24RfTest, VerifyStopsAtTheFirstDifference) {
  Select("AT24RF 1 len=256", "AT24RF");
  At24RfChip chip(model, 256);
  FillBuffer(codeBuffer, 256);
  std::copy(codeBuffer, codeBuffer + 256, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Prepare(), ReadBlock(0), ReadBlock(64), ReadBlock(128), ReadBlock(192),
                              {"CmdSetting SettingVccPin 0"}}));
  // Address 0x93 is 147, in the third block (128 to 191). FillBuffer must have left a nonzero
  // value there.
  chip.memory[0x93] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x93);
  EXPECT_EQ(errorData, 0);
  // A difference ends with a STOP and a flush before VCC goes off, whereas a full pass goes from
  // its last reply straight to the VCC line.
  EXPECT_EQ(Tail(Trace(), 6), Join({{"--- read 64"}, Stop(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
  // The power check and three blocks; the fourth is not requested.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 3);
}

// In system VCC goes to socket pin 22 and ground to no pin, without a contact
// test; the DIP14 row routes no supply at all.
TEST_F(EepromAt24RfTest, InSystemAndDip14RouteTheirOwnSupplies) {
  struct Case {
    const char* line;
    const char* design;
    int vccPin;
    uint32_t mask;
  };
  const Case cases[] = {
      {"AT24RF 1 len=256 isp=1", "i2c24isp.bit", 22, 0},
      {"AT24RF 2 len=256", "i2c24c.bit", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AT24RF");
    EXPECT_EQ(LoadedDesign(), c.design);
    // Word 6 is the contact test mask, 0 when there is no test.
    EXPECT_EQ(DeviceOutWords()[6], c.mask);
    At24RfChip chip(model, 256);
    EXPECT_EQ(Run(OpRead), 0);
    const Lines trace = Trace();
    EXPECT_EQ(Count(trace, "CmdSetting SettingGndPin 0"), 1);
    // Pin 0 means no pin, so on the DIP14 row three lines look alike: the switch-off at the start,
    // the routing to no pin and the switch-off at the end. In system the routing names pin 22 and
    // is counted once.
    EXPECT_EQ(Count(trace, "CmdSetting SettingVccPin " + Number(c.vccPin)), c.vccPin == 0 ? 3 : 1);
    EXPECT_EQ(Count(trace, "CmdSetting SettingGndPin 20"), 0);
  }
}

}  // namespace
