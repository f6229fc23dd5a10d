// At89C51Rd2 ("AT89C51RD2"): the 128-byte-page flash chips in parallel mode on the
// 40-pin design, with the two-pulse page program and the sampled block reads.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "page_chip40.h"
#include "modules/mcs51/parallel/page_module_traces.h"

namespace {

using namespace mcs51test;  // the 8051 test kit

// Runs the AT89C51RD2 module's operations against a simulated page-flash chip and checks both the
// commands sent and what the chip ends up holding. A test selects a row, prepares the chip, the
// buffer or the option words, and calls Run, which returns errorFlag as the operation leaves it.
// Trace then gives the command lines, which are compared with sequences built by the shared page
// helpers for this variant. Chip contents, log lines and option words are checked after that, so a
// right result reached through a wrong sequence still fails.
const PageVariant kV = kAt89C51Rd2Variant;

Lines Address(int32_t address) { return PageAddress(kV, address); }

// The 8 KiB row (P89C51RA2) in the DIP40 socket.
class At89C51Rd2Test : public PageModuleTest {
 protected:
  // The simulated chip has 64 KiB whichever row is selected. Tests on the 8 KiB row therefore
  // compare only the first 0x2000 bytes of its memory.
  At89C51Rd2Test() : PageModuleTest("AT89C51RD2", "AT89C51RD2", 0x10000) {}
};

// ---------------------------------------------------------------- describe and init

TEST_F(At89C51Rd2Test, DescribesTheChipAndItsOptions) {
  SelectRow(4);
  // The first word is the last code address of the row: 64 KiB gives 0xFFFF here, and the 8 KiB
  // row below gives 0x1FFF.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(), Join({kPageOperationLines, {
                            "$Gridw:Option",
                            "BSB(复位设置)",
                            "00",
                            "BSV(复位矢量)",
                            "0FC",
                            "SSB(软加密)",
                            "0FF",
                            "$Grid1:",
                            "n=LB0(No ext movc),v=1,a=0,b=0",
                            "n=LB1(加密),v=1,a=0,b=1",
                            "n=LB2(ExtCode),v=1,a=0,b=2",
                            "n=XRAM(Enable/Dis),v=1,a=0,b=3",
                            "n=No used,v=1,a=0,b=4",
                            "n=OSC,v=1,a=0,b=5",
                            "n=BLJB,v=1,a=0,b=6",
                            "n=X2 (12/6 colock),v=1,a=0,b=7",
                            "$end",
                        }}));
  // The shell took the option words from the script.
  EXPECT_EQ(optionRecord[64], 0x00u);
  // The script's default text is read as hexadecimal, so 0FC arrives as 0xFC. The three edit rows
  // fill words 64, 65 and 66 in the order they are listed.
  EXPECT_EQ(optionRecord[65], 0xFCu);
  EXPECT_EQ(optionRecord[66], 0xFFu);

  SelectRow(1);
  EXPECT_EQ(DeviceOutWords()[0], 0x1FFFu);
  Select("AT89C51RD2 2", "AT89C51RD2*P44");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0, 0, 8, 0, 20, 0x7FEFFDFF, 0x1FE}));
  EXPECT_EQ(LoadedDesign(), "qel6620at51plcc44.bit");
}

TEST_F(At89C51Rd2Test, InitRoutesGroundAndSetsVppBeforeVcc) {
  SelectRow();
  EXPECT_EQ(Init(), 0);
  // Each setting goes out in its own write, with a wait before the next supply step. VPP is first
  // taken to 0, then to its level, and VCC comes last, so swapping two steps or merging two writes
  // changes the trace.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingGndPin 20
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 45
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
  )")}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
  EXPECT_EQ(vccPin, 40);
  EXPECT_EQ(vppPin, 31);
}

// ---------------------------------------------------------------- operations

TEST_F(At89C51Rd2Test, EraseLoadsAPageOfFFThenPulsesInEraseMode) {
  SelectRow();
  // A new simulated chip is already all 0xFF, so the memory is cleared to 0x00 first; otherwise
  // the checks at the end would pass without any erase.
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 1);  // Erase leaves the flag as it was
  Lines load = Mode("LHLHL");
  // Port 0 moves on after each byte, so the line that follows byte i carries i + 1, and the last
  // one leaves port 0 at 0x80. The mode letters give the levels of pins 27, 28, 16, 17 and 13;
  // LHLHL is the chip model's page-load mode.
  for (int i = 0; i < 128; ++i) Append(load, Join({ProgramByte(0xFF), {"CmdPort0 " + Hex(i + 1)}}));
  const Lines want = Join({PagePrepareAndEntry(kV), Address(0), {"CmdSetting SettingBusMode 15", "CmdPinHigh 30"},
                           PageUnlock(), load, Mode("HLLLL"),
                           {"CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "CmdWait10ms", "--- flush"},
                           SuppliesOff()});
  EXPECT_TRACE(Trace(), want);
  // One strobe in erase mode clears the whole array. The 128 loads before it were strobed in
  // page-load mode and are not counted here.
  EXPECT_EQ(chip.StrobesIn("Erase").size(), 1u);
  EXPECT_EQ(chip.memory[0x1FFF], 0xFF);
  EXPECT_EQ(chip.memory[0], 0xFF);
}

TEST_F(At89C51Rd2Test, WriteUnlocksOnceThenLoadsAndPulsesEveryPage) {
  SelectRow();
  FillBuffer(codeBuffer, 0x2000);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 1);  // Write leaves the flag as it was
  const Lines trace = Trace();

  Lines firstPage = Join({Address(0), Mode("LHLHL")});
  for (int i = 0; i < 128; ++i) Append(firstPage, Join({ProgramByte(codeBuffer[i]), {"CmdPort0 " + Hex(i + 1)}}));
  // The address is sent again because the load loop left port 0 at 0x80, one past the page's last
  // byte. Two pulses follow, each with its own wait, and the flush closes the page's write.
  Append(firstPage, Join({Mode("LHHHL"), Address(0),
                          {"CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "CmdPinLow 30", "CmdWait10ms",
                           "CmdPinHigh 30", "--- flush"}}));
  // The entry and unlock sequences stand before the first page only; the block checks below show
  // that later pages start directly with their address.
  const Lines head = Join({PagePrepareAndEntry(kV), {"CmdSetting SettingBusMode 15"}, Address(0), PageUnlock(),
                           {"--- flush"}, firstPage});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_TRACE(Tail(trace, SuppliesOff().size() + 1), Join({{"--- flush"}, SuppliesOff()}));

  // Structure: 64 pages, each its own write: address, 128 loads, address, two pulses.
  const std::vector<Lines> blocks =
      Blocks(Lines(trace.begin() + static_cast<std::ptrdiff_t>(head.size() - firstPage.size()),
                   trace.end() - static_cast<std::ptrdiff_t>(SuppliesOff().size())));
  // 0x2000 / 128 = 64. This has to be an ASSERT, since the loop below indexes blocks up to 63.
  ASSERT_EQ(blocks.size(), 64u);
  for (int32_t page = 0; page < 64; ++page) {
    // Nine lines make up one address: port 0 for the low byte and one line for each of the eight
    // upper address pins. Page 3, for example, starts at 0x180, so port 0 carries 0x80 and address
    // bit 8 is high.
    ASSERT_EQ(Head(blocks[page], 9), Address(page * 128)) << page;
    EXPECT_EQ(Count(blocks[page], "CmdWait10ms"), 2) << page;
  }
  std::vector<uint8_t> written(codeBuffer, codeBuffer + 0x2000);
  // The entry and unlock sequences put these four bytes on the bus before any code byte. Their
  // single appearance also proves that the unlock is not repeated for each page.
  written.insert(written.begin(), {0x69, 0x69, 0x55, 0xAA});
  EXPECT_EQ(Values(trace, "BusPut"), written);
  // 64 pages with two pulses each. The model stores the latched page on the first pulse, and the
  // second finds the latch empty.
  EXPECT_EQ(chip.StrobesIn("PageProgram").size(), 128u);
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x2000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x2000));
}

TEST_F(At89C51Rd2Test, WriteOfTheLargestRowSends512Pages) {
  SelectRow(4);
  FillBuffer(codeBuffer, 0x10000);
  Run(OpWrite);
  EXPECT_EQ(chip.StrobesIn("PageLoad").size(), 512u * 128u);
  EXPECT_EQ(chip.StrobesIn("PageProgram").size(), 512u * 2u);
  // The last page starts at 511 * 128 = 0xFF80, so this needs address bits 14 and 15 driven during
  // programming as well.
  EXPECT_EQ(chip.StrobesIn("PageProgram").back().address, 0xFF80);
  EXPECT_EQ(chip.memory, std::vector<uint8_t>(codeBuffer, codeBuffer + 0x10000));
}

TEST_F(At89C51Rd2Test, ReadPutsEachBlockAtItsAddress) {
  SelectRow();
  // Mixing in the high address byte makes neighbouring 256-byte blocks differ: 0x0000 holds 0x00
  // and 0x0100 holds 0x01. A plain low-byte pattern would look right even with blocks swapped.
  for (int32_t i = 0; i < 0x2000; ++i) chip.memory[i] = static_cast<uint8_t>(i ^ (i >> 8));
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({PageReadHead(kV), PageBlocks(kV, 0, 0x2000), SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 0x2000),
            std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x2000));
}

TEST_F(At89C51Rd2Test, ReadOfTheLargestRowDrivesAddressBits14And15) {
  SelectRow(4);
  // Each byte holds its own high address byte, so a stuck upper address line shows directly. With
  // bit 15 left low, the read at 0xC000 would return 0x40 instead of 0xC0.
  for (int32_t i = 0; i < 0x10000; ++i) chip.memory[i] = static_cast<uint8_t>(i >> 8);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(codeBuffer[0xC000], 0xC0);
  EXPECT_EQ(codeBuffer[0xFFFF], 0xFF);
  EXPECT_EQ(codeBuffer[0x4000], 0x40);
}

TEST_F(At89C51Rd2Test, BlankComparesEveryBlockAndClearsTheFlag) {
  SelectRow();
  // The flag starts at 1 to show that Blank clears it, unlike Erase and Write, which leave it
  // alone. The simulated chip starts erased and needs no preparation.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({PageCompareHead(kV), PageBlocks(kV, 0, 0x2000), SuppliesOff()}));
}

TEST_F(At89C51Rd2Test, BlankStopsAtTheFirstByteThatIsNotErasedWithBothSuppliesOff) {
  SelectRow();
  chip.memory[0x234] = 0x5A;
  // A second wrong byte in the next block shows that the first one is reported and the operation
  // stops there. The block with 0x234 is still read to its end, so the trace covers 0x0000 to
  // 0x02FF, three blocks, and never reaches 0x300.
  chip.memory[0x300] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x234);
  EXPECT_EQ(errorData, 0x5A);
  EXPECT_TRACE(Trace(), Join({PageCompareHead(kV), PageBlocks(kV, 0, 0x300), SuppliesOff()}));
}

TEST_F(At89C51Rd2Test, VerifyComparesWithTheBuffer) {
  SelectRow();
  FillBuffer(codeBuffer, 0x2000);
  std::copy_n(codeBuffer, 0x2000, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({PageCompareHead(kV), PageBlocks(kV, 0, 0x2000), SuppliesOff()}));
}

TEST_F(At89C51Rd2Test, VerifyReportsTheLastByteAndRoutesVppThenVccOff) {
  SelectRow();
  FillBuffer(codeBuffer, 0x2000);
  std::copy_n(codeBuffer, 0x2000, chip.memory.begin());
  // Only the very last byte of the row differs, by one bit, so a compare that ends one byte or one
  // block early would pass wrongly.
  chip.memory[0x1FFF] = static_cast<uint8_t>(codeBuffer[0x1FFF] ^ 0x10);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1FFF);
  // errorData is the value read from the chip, not the one expected from the buffer.
  EXPECT_EQ(errorData, codeBuffer[0x1FFF] ^ 0x10);
  EXPECT_TRACE(Trace(), Join({PageCompareHead(kV), PageBlocks(kV, 0, 0x2000), SuppliesOff()}));
  EXPECT_TRUE(model.VppPins().empty());
  EXPECT_TRUE(model.VccPins().empty());
}

TEST_F(At89C51Rd2Test, WriteConfigWritesTheSixBytesOfTheConfigurationPage) {
  SelectRow();
  optionRecord[0] = 0xFFFFFF5B;  // the grid byte; only the low byte counts
  errorFlag = 1;
  EXPECT_EQ(Run(OpWriteConfig), 1);
  Lines load = Mode("LHLHL");
  // Bytes 0, 1 and 5 come from option words 64, 65 and 66, still at the script defaults 00, FC and
  // FF. Byte 4 is the low byte of word 0, and bytes 2 and 3 are sent as 0xFF.
  const uint8_t bytes[] = {0x00, 0xFC, 0xFF, 0xFF, 0x5B, 0xFF};
  for (int i = 0; i < 6; ++i) Append(load, Join({ProgramByte(bytes[i]), {"CmdPort0 " + Hex(i + 1)}}));
  // The six bytes are loaded in the same mode as code; only the mode set before the two pulses
  // sends them to the configuration page. Unlike a code page, the address is not repeated before
  // the pulses.
  EXPECT_TRACE(Trace(), Join({PagePrepareAndEntry(kV), {"CmdSetting SettingBusMode 15"}, Address(0), PageUnlock(),
                              load, Mode("HHLHL"),
                              {"CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "CmdPinLow 30", "CmdWait10ms",
                               "CmdPinHigh 30", "--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(chip.infoPage, chip.infoPage + 6), std::vector<uint8_t>(bytes, bytes + 6));
}

TEST_F(At89C51Rd2Test, LockWritesTheGridByteAsHardwareSecurityByte) {
  SelectRow();
  // Bits above the low byte must be dropped: 0x1E7 is written as 0xE7.
  optionRecord[0] = 0x1E7;
  EXPECT_EQ(Run(OpLock), 0);
  // ProgramByte strobes pin 30 itself, and the chip model takes the security byte at that strobe,
  // while the mode is HHLLL. The mode change has to come after it, and the long pulse then runs in
  // mode HHLHH.
  EXPECT_TRACE(Trace(), Join({PagePrepareAndEntry(kV), Address(0), {"CmdSetting SettingBusMode 15"}, PageUnlock(),
                              Mode("HHLLL"), ProgramByte(0xE7), Mode("HHLHH"),
                              {"CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chip.securityByte, 0xE7);
  EXPECT_EQ(LogLines(), Lines{"HSB=e7 OK"});
}

TEST_F(At89C51Rd2Test, ReadConfigLogsThePageAndRefreshesTheOptionWords) {
  SelectRow();
  // Six different values where it matters show which byte lands where: byte 0 goes to word 64,
  // byte 1 to word 65, byte 4 to word 0 and byte 5 to word 66. Bytes 2 and 3 are not logged.
  const uint8_t page[] = {0x12, 0x34, 0xFF, 0xFF, 0x56, 0x78};
  std::copy(page, page + 6, chip.infoPage);
  EXPECT_EQ(Run(OpReadConfig), 0);
  // A single 256-byte block supplies both the configuration bytes and the ID values in the log
  // line, so there is no separate signature read.
  EXPECT_TRACE(Trace(), Join({PagePrepareAndEntry(kV), PowerCheck(), Mode("LLLLL"),
                              {"CmdPinHigh 30", "CmdPinLow 28", "CmdSetting SettingBusMode 7"}, Address(0),
                              PageBlock(kV, 0), SuppliesOff()}));
  EXPECT_EQ(LogLines(), Lines{"BSB=12,BSV=34,Config=56,SSB=78; ID=58,d7,f7"});
  EXPECT_EQ(optionRecord[64], 0x12u);
  EXPECT_EQ(optionRecord[65], 0x34u);
  EXPECT_EQ(optionRecord[0], 0x56u);
  EXPECT_EQ(optionRecord[66], 0x78u);
}

TEST_F(At89C51Rd2Test, ReadIdReadsTheSignatureWithoutComparing) {
  SelectRow();
  // The expected ID differs on purpose from the 58, D7 the chip returns; the flag staying 0 shows
  // that ReadId reports without judging.
  expectedId[0] = 0x1E;
  expectedId[1] = 0x99;
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Join({PagePrepareAndEntry(kV), {"CmdSetting SettingBusMode 7"}, Mode("LLLLH"), Address(0),
                              {"CmdPinLow 28"}, PageBlock(kV, 0), {"CmdPinHigh 28", "--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chipId[0], 0x58);
  EXPECT_EQ(chipId[1], 0xD7);
  EXPECT_EQ(chipId[2], 0xF7);
  // The log shows four signature bytes, from 0x30, 0x31, 0x60 and 0x61 of the chip model's page.
  EXPECT_EQ(LogLines(), Lines{"MFA = 58,d7,f7,ff"});
}

// ---------------------------------------------------------------- failures

TEST_F(At89C51Rd2Test, WeakPowerStopsReadBlankVerifyAndReadConfigAtTheCheck) {
  SelectRow();
  model.SetPowerGood(false);
  for (int32_t code : {OpRead, OpBlank, OpVerify, OpReadConfig}) {
    SCOPED_TRACE(code);
    // The log is cleared in each round so that the message found below belongs to this operation
    // and not to the one before.
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    const Lines trace = Trace();
    // The trace has to end with the failed check, which means no block is read after it.
    EXPECT_EQ(Tail(trace, WeakPowerCheck().size()), WeakPowerCheck());
    EXPECT_EQ(LogLines(), Lines{"Power weakly! "});
    // The check routes the supplies off.
    EXPECT_TRUE(model.VccPins().empty());
    EXPECT_TRUE(model.VppPins().empty());
  }
}

TEST_F(At89C51Rd2Test, CodesItDoesNotListDoNothing) {
  SelectRow();
  for (int32_t code : std::initializer_list<int32_t>{OpBindOptions, OpUnprotect, OpReadCalibration, OpReadData,
                                                     OpWriteData, OpEraseConfig, OpEraseIsp, 0, 99}) {
    SCOPED_TRACE(code);
    // 7 is neither the pass value nor the failure value, so a code that reset the flag or raised
    // it would show.
    errorFlag = 7;
    EXPECT_EQ(Run(code), 7);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

}  // namespace
