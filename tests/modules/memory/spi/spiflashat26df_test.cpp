// SpiFlashAt26Df ("AT26DF"): SPI flash written by pages and erased whole, on the
// SPI designs, with fixed times from the device line.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "spi_trace.h"
#include "support/spi_page_chip.h"

namespace {

using namespace spitest;
using qeltest::SpiPageChip;

// Control line 2 low, then the chip switched off and on again.
Lines Prepare(int vccPin = 24) { return Join({{LineLow(2)}, PowerCycle(vccPin)}); }

class SpiFlashAt26DfTest : public SpiModuleTest {};

// ---------------------------------------------------------------- describe and init

TEST_F(SpiFlashAt26DfTest, DescribesTheChipWithoutADataArea) {
  Select("AT26DF 1 len=4096 pag=256 vcc=3300", "AT26DF081A(DIP8)");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFF, 0, 0, 8, 0, 20, 0xFF0000, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "20,25,29,26,30,31,", "$end"}));
  // The DIP14 row has no contact test; in system there is no ground pin either.
  Select("AT26DF 3 len=4096 pag=256", "AT26DF081A(DIP8)");
  EXPECT_EQ(DeviceOutWords()[6], 0u);
  Select("AT26DF 2 len=4096 pag=256 isp=1", "AT26DF081A(DIP8)");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFF, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(LoadedDesign(), "at25isp.bit");
  SpiPageChip chip(model, 4096, 256, SpiPageChip::Addressing::Three);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(Head(Trace(), Prepare(22).size()), Prepare(22));
}

TEST_F(SpiFlashAt26DfTest, InitQueuesTheSetUpPairsThenLoadsTheDesignAndSetsTheSupplies) {
  Select("AT26DF 1 len=4096 pag=256 vcc=3300", "AT26DF081A(DIP8)");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), InitTrace(20, 33, true));
  EXPECT_EQ(LoadedDesign(), "at25spi.bit");
}

TEST_F(SpiFlashAt26DfTest, ChipsItCannotServeAreRefused) {
  for (const char* line : {"AT26DF 0 len=4096 pag=256", "AT26DF 4 len=4096 pag=256", "AT26DF 1 len=16777217 pag=256",
                           "AT26DF 1 pag=256"}) {
    ExpectRefused(line, "AT26DF081A(DIP8)", OpRead);
  }
}

// ---------------------------------------------------------------- read, verify, blank

TEST_F(SpiFlashAt26DfTest, ReadStreamsTheChipIn64ByteBlocks) {
  Select("AT26DF 1 len=256 pag=64", "AT26DF081A(DIP8)");
  SpiPageChip chip(model, 256, 64, SpiPageChip::Addressing::Three);
  for (size_t i = 0; i < 256; ++i) chip.memory[i] = static_cast<uint8_t>(i * 5 + 2);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), ReadCommand(0), Repeat(Batch(), 4), {kDeselect}, VccOff()}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
}

TEST_F(SpiFlashAt26DfTest, VerifyIsOneReadStreamAndReportsTheFirstDifference) {
  Select("AT26DF 1 len=256 pag=64", "AT26DF081A(DIP8)");
  SpiPageChip chip(model, 256, 64, SpiPageChip::Addressing::Three);
  FillBuffer(codeBuffer, 256);
  std::copy(codeBuffer, codeBuffer + 256, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), ReadCommand(0), Repeat(Batch(), 4), {kDeselect}, VccOff()}));
  // Byte 70 is byte 6 of the second block; the chip stays selected.
  chip.memory[70] ^= 0x10;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 70);
  EXPECT_EQ(errorData, chip.memory[70]);
  EXPECT_TRACE(Trace(),
               Join({Prepare(), PowerCheck(), ReadCommand(0), Repeat(Batch(), 2), {"CmdSetting SettingVccPin 0"}}));
}

TEST_F(SpiFlashAt26DfTest, BlankWantsEveryByteErasedAndLeavesTheFlagWhenItIs) {
  Select("AT26DF 1 len=256 pag=64", "AT26DF081A(DIP8)");
  SpiPageChip chip(model, 256, 64, SpiPageChip::Addressing::Three);
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 1);  // left as it was
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), ReadCommand(0), Repeat(Batch(), 4), {kDeselect}, VccOff()}));
  chip.memory[0xC1] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0xC1);
  EXPECT_EQ(errorData, 0);
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), ReadCommand(0), Repeat(Batch(), 4), {kDeselect}, VccOff()}));
}

// ---------------------------------------------------------------- write

// Write enable and status 0, then per page: write enable, 0x02 with the address
// and the page's bytes, dly + 2 waits of 1 ms, a flush.
TEST_F(SpiFlashAt26DfTest, WriteUnprotectsThenProgramsEveryPageWithItsWaits) {
  Select("AT26DF 1 len=128 pag=64 dly=1", "AT26DF081A(DIP8)");
  SpiPageChip chip(model, 128, 64, SpiPageChip::Addressing::Three);
  chip.protectAtPowerUp = true;
  FillBuffer(codeBuffer, 128);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  Lines pages;
  for (int page : {0, 64}) {
    Append(pages, Join({Instruction({0x06}), {kSelect, Send(0x02), Send(0), Send(0), Send(page)},
                        Sends(codeBuffer + page, 64), {kDeselect}, Repeat({"CmdWait1ms"}, 3), {"--- flush"}}));
  }
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), Instruction({0x06}), Instruction({0x01, 0x00}), pages,
                              {"CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(chip.pages, (std::vector<int32_t>{0, 64}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(Run(OpVerify), 0);
}

// The page loop runs while the address is at most the last address, so a last
// page that starts there is written too; read and verify reach its block too.
TEST_F(SpiFlashAt26DfTest, APageStartingAtTheLastAddressIsWritten) {
  struct Case {
    const char* line;
    int32_t size;
    std::vector<int32_t> pages;
  };
  for (const Case& c : {Case{"AT26DF 1 len=129 pag=64", 129, {0, 64, 128}}, Case{"AT26DF 1 len=3 pag=1", 3, {0, 1, 2}},
                        Case{"AT26DF 1 len=100 pag=64", 100, {0, 64}}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AT26DF081A(DIP8)");
    SpiPageChip chip(model, 192, 64, SpiPageChip::Addressing::Three);
    FillBuffer(codeBuffer, 192);
    // Past the code area the chip holds what the buffer holds, which verify
    // compares up to the end of the last block.
    std::copy(codeBuffer + c.size, codeBuffer + 192, chip.memory.begin() + c.size);
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(chip.pages, c.pages);
    // Every byte of the code area is on the chip; a last page reaching past it
    // carries the buffer's bytes as they are.
    EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + c.size, chip.memory.begin()));
    EXPECT_EQ(Run(OpVerify), 0);
    chip.memory[static_cast<size_t>(c.size - 1)] ^= 0x01;
    EXPECT_EQ(Run(OpVerify), 1);
    EXPECT_EQ(errorAddress, c.size - 1);
    std::fill(codeBuffer, codeBuffer + 192, 0);
    errorFlag = 0;
    EXPECT_EQ(Run(OpRead), 0);
    EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + c.size, chip.memory.begin()));
  }
}

TEST_F(SpiFlashAt26DfTest, WithoutDlyEachPageWaitsTwoMilliseconds) {
  Select("AT26DF 1 len=64 pag=64", "AT26DF081A(DIP8)");
  SpiPageChip chip(model, 64, 64, SpiPageChip::Addressing::Three);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 2);
}

TEST_F(SpiFlashAt26DfTest, AWriteWithoutAUsablePageSendsNothing) {
  for (const char* line : {"AT26DF 1 len=64", "AT26DF 1 len=64 pag=-8", "AT26DF 1 len=64 pag=64 dly=70000",
                           "AT26DF 1 len=64 pag=40000"}) {
    SCOPED_TRACE(line);
    Select(line, "AT26DF081A(DIP8)");
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// ---------------------------------------------------------------- erase, identification

TEST_F(SpiFlashAt26DfTest, EraseWaitsEraTenthsPlusOnePasses) {
  struct Case {
    const char* line;
    int passes;
  };
  for (const Case& c : {Case{"AT26DF 1 len=4096 pag=256", 1}, Case{"AT26DF 1 len=4096 pag=256 era=2000", 201},
                        Case{"AT26DF 1 len=4096 pag=256 era=95", 10}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AT26DF081A(DIP8)");
    SpiPageChip chip(model, 4096, 256, SpiPageChip::Addressing::Three);
    chip.protectAtPowerUp = true;
    chip.memory[300] = 0;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Trace(), Join({Prepare(), Instruction({0x06}), Instruction({0x01, 0x00}), Instruction({0x06}),
                                Instruction({0xC7}), Repeat({"CmdWait10ms", "--- flush"}, c.passes), {kDeselect},
                                VccOff()}));
    EXPECT_EQ(chip.erases, 1);
    EXPECT_EQ(chip.memory[300], 0xFF);
  }
}

TEST_F(SpiFlashAt26DfTest, ReadIdLogsFourBytesAndComparesNothing) {
  Select("AT26DF 1 len=4096 pag=256", "AT26DF081A(DIP8)");
  SpiPageChip chip(model, 4096, 256, SpiPageChip::Addressing::Three);
  chip.id = {0x1F, 0x45, 0x01, 0x02};
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Join({Prepare(), {kSelect, Send(0x9F)}, Receives(4), {kDeselect}, VccOff()}));
  EXPECT_EQ(LogLines(), Lines{"ID=1f,45,01,02"});
}

}  // namespace
