// SpiEepromAt25 ("AT25SPI"): 25-series SPI EEPROMs, the address width by size.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "spi_trace.h"
#include "support/spi_page_chip.h"

namespace {

using namespace spitest;
using qeltest::SpiPageChip;

// Control line 2 low, then the chip switched off and on again.
Lines Prepare() { return Join({{LineLow(2)}, PowerCycle(24)}); }

// Adds nothing to the base; it gives these tests their suite name and access to InitTrace.
class SpiEepromAt25Test : public SpiModuleTest {};

TEST_F(SpiEepromAt25Test, DescribesTheChipWithTheProtectionBits) {
  Select("AT25SPI 1 len=8192 pag=32 vcc=5000", "AT25640(DIP8)");
  // Word 0 is len minus one, 8192 giving 0x1FFF. Word 5 is the ground pin, and word 6 the contact
  // test's pin mask.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0, 0, 8, 0, 20, 0xFF0000, 0}));
  // In the grid rows b is the bit within configuration word 0. The three bits together make 0x8C,
  // the status the register test below starts from.
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "20 Unprotect", "23 Write", "25 WriteStatus", "24 Verify", "$DisTool:",
                                     "21,22,26,28,30,31,", "$Grid1:", "n=BP0,l=1,a=0,b=2", "n=BP1,l=1,a=0,b=3",
                                     "n=WPEN,l=1,a=0,b=7", "$end"}));
  // Another group gives no rows; the DIP14 row has no contact test.
  Select("AT25SPI 2 len=8192 pag=32 cfg=1", "AT25640(DIP8)");
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "20 Unprotect", "23 Write", "25 WriteStatus", "24 Verify", "$DisTool:",
                                     "21,22,26,28,30,31,", "$Grid1:", "$end"}));
  EXPECT_EQ(DeviceOutWords()[6], 0u);
}

TEST_F(SpiEepromAt25Test, InitLoadsTheSocketDesignEvenWithIsp) {
  Select("AT25SPI 1 len=8192 pag=32 vcc=5000 isp=1", "AT25640(DIP8)");
  EXPECT_EQ(Init(), 0);
  // vcc=5000 is in millivolts and reaches the programmer as 50 tenths of a volt. Ground stays on
  // pin 20, and no pull-ups are set.
  EXPECT_TRACE(Trace(), InitTrace(20, 50, false));
  EXPECT_EQ(LoadedDesign(), "at25spi.bit");
}

TEST_F(SpiEepromAt25Test, SizesItCannotAddressAreRefused) {
  // 257 and 511 bytes need a ninth address bit, which is accepted for exactly 512 bytes. 65537 is
  // one more than two address bytes reach. A line without len and the sub-types 0 and 3 are
  // refused as well.
  for (const char* line : {"AT25SPI 1 len=257 pag=8", "AT25SPI 1 len=511 pag=8", "AT25SPI 1 len=65537 pag=8",
                           "AT25SPI 1 pag=8", "AT25SPI 0 len=128 pag=8", "AT25SPI 3 len=128 pag=8"}) {
    ExpectRefused(line, "AT25010(DIP8)", OpRead);
  }
}

// The instruction forms by size: what a read from 0 and a page write send.
TEST_F(SpiEepromAt25Test, TheAddressFollowsTheSize) {
  struct Case {
    const char* line;
    int32_t size;
    int32_t pageSize;
    SpiPageChip::Addressing addressing;
    Lines readHead;
    // A page start inside the chip, with the bytes its write must begin with in pageHead.
    int32_t page;
    Lines pageHead;
  };
  // The rows show one address byte, one byte with bit 8 in the instruction, and two bytes, high
  // byte first. In the 512-byte chip page 0x100 goes out as 0x02 | 0x08 = 0x0A followed by 0x00.
  const Case cases[] = {
      {"AT25SPI 1 len=128 pag=8", 128, 8, SpiPageChip::Addressing::One, {Send(0x03), Send(0x00)}, 0x40,
       {Send(0x02), Send(0x40)}},
      {"AT25SPI 1 len=512 pag=16", 512, 16, SpiPageChip::Addressing::Bit8InInstruction, {Send(0x03), Send(0x00)},
       0x100, {Send(0x0A), Send(0x00)}},
      {"AT25SPI 1 len=8192 pag=32", 8192, 32, SpiPageChip::Addressing::Two, {Send(0x03), Send(0x00), Send(0x00)},
       0x1F00, {Send(0x02), Send(0x1F), Send(0x00)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AT25010(DIP8)");
    SpiPageChip chip(model, c.size, c.pageSize, c.addressing);
    chip.eeprom = true;
    FillBuffer(codeBuffer, c.size);
    EXPECT_EQ(Run(OpWrite), 0);
    // One write per page: 16, 32 and 256 pages for the three rows.
    EXPECT_EQ(chip.pages.size(), static_cast<size_t>(c.size / c.pageSize));
    EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
    // The page at c.page: write enable, then its instruction.
    const Lines trace = Trace();
    // Write enable has to stand directly before the page's instruction, because the chip drops it
    // after a write. The sequence is searched for, as the page lies in the middle of a long trace.
    const Lines head = Join({Instruction({0x06}), {kSelect}, c.pageHead});
    const auto at = std::search(trace.begin(), trace.end(), head.begin(), head.end());
    EXPECT_NE(at, trace.end());
    // Clearing the buffer makes sure that the bytes compared below come from the read and are not
    // left from the write.
    std::fill(codeBuffer, codeBuffer + c.size, 0);
    EXPECT_EQ(Run(OpRead), 0);
    // The 1 counts the chip select line in front of the instruction.
    EXPECT_TRACE(Head(Trace(), Prepare().size() + PowerCheck().size() + 1 + c.readHead.size()),
                 Join({Prepare(), PowerCheck(), {kSelect}, c.readHead}));
    EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
    EXPECT_EQ(Run(OpVerify), 0);
  }
}

TEST_F(SpiEepromAt25Test, WriteGivesEachPageItsTimeAndWritesALastPageAtTheLastAddress) {
  Select("AT25SPI 1 len=17 pag=8", "AT25010(DIP8)");
  // With len=17 the last address is 16, which is also the start of the third page. That page is
  // sent whole, up to address 23, so the simulated chip and the filled buffer must be larger than
  // 17 bytes.
  SpiPageChip chip(model, 32, 8, SpiPageChip::Addressing::One);
  chip.eeprom = true;
  FillBuffer(codeBuffer, 24);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  Lines pages;
  for (int page : {0, 8, 16}) {
    // Two fixed 1 ms waits cover the chip's own write time; the status register is not polled.
    Append(pages, Join({Instruction({0x06}), {kSelect, Send(0x02), Send(page)}, Sends(codeBuffer + page, 8),
                        {kDeselect, "CmdWait1ms", "CmdWait1ms", "--- flush"}}));
  }
  // The last page already ends with a flush, so the bare VCC command follows here instead of
  // VccOff(), which would add another.
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), pages, {"CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 24, chip.memory.begin()));
}

TEST_F(SpiEepromAt25Test, VerifyReportsTheFirstDifference) {
  Select("AT25SPI 1 len=256 pag=16", "AT25020(DIP8)");
  SpiPageChip chip(model, 256, 16, SpiPageChip::Addressing::One);
  FillBuffer(codeBuffer, 256);
  std::copy(codeBuffer, codeBuffer + 256, chip.memory.begin());
  chip.memory[0x99] ^= 0x80;
  errorFlag = 0;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x99);
  EXPECT_EQ(errorData, chip.memory[0x99]);
  // Address 0x99 is 153 and lies in the third block of 64 (128..191), so verify stops after three
  // batches. VCC goes off without a deselect before it.
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), {kSelect, Send(0x03), Send(0x00)}, Repeat(Batch(), 3),
                              {"CmdSetting SettingVccPin 0"}}));
}

// Unprotect writes 0, WriteStatus the low byte of configuration word 0; nothing
// is read back. ReadStatus stores the status in word 0.
TEST_F(SpiEepromAt25Test, TheStatusRegisterOperations) {
  Select("AT25SPI 1 len=8192 pag=32", "AT25640(DIP8)");
  SpiPageChip chip(model, 8192, 32, SpiPageChip::Addressing::Two);
  chip.eeprom = true;
  chip.status = 0x8C;
  EXPECT_EQ(Run(OpUnprotect), 0);
  // The 10 ms wait gives the status write time to finish before VCC is switched off.
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), Instruction({0x06}), Instruction({0x01, 0x00}),
                              {"CmdWait10ms"}, VccOff()}));
  EXPECT_EQ(chip.status, 0);
  // The upper 24 bits are set to show that they are dropped and that the chip receives 0x88.
  optionRecord[0] = 0xFFFFFF88;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), Instruction({0x06}), Instruction({0x01, 0x88}),
                              {"CmdWait10ms"}, VccOff()}));
  EXPECT_EQ(chip.status, 0x88);
  // With the word cleared, the 0x88 expected below can come only from the chip.
  optionRecord[0] = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  // One byte is clocked in, yet the reply is still fetched as a full 64 bytes.
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), {kSelect, Send(0x05)}, Receives(1), {kDeselect}, VccOff()}));
  EXPECT_EQ(optionRecord[0], 0x88u);
  EXPECT_EQ(LogLines().back(), "Status=88");
}

}  // namespace
