// SpiFlashAc25 ("ACTRANS25"): SPI flash written by pages, polled through bit 0
// of its status register, with a chip-erase instruction and a design per sub-type.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "spi_trace.h"
#include "support/spi_page_chip.h"

namespace {

using namespace spitest;
using qeltest::SpiPageChip;

// Control lines 1 and 2 low, the chip switched off and on again, a long wait.
Lines Prepare(int vccPin = 24) { return Join({{LineLow(1), LineLow(2)}, PowerCycle(vccPin), {"CmdWaitLong"}}); }

// A status read of its own: flushed, then its reply.
Lines StatusPoll() { return {kSelect, Send(0x05), "SpiReceive", kDeselect, "--- flush", "CmdReply64", "--- read 64"}; }

// A block of Blank or Verify: its own read instruction, ended before the reply.
Lines BlockRead(int32_t address) {
  // Since the block brings its own address, the caller can jump between blocks, which quick verify
  // relies on. The streaming Batch() can't do that, as it goes on from the last address.
  return Join({ReadCommand(address), Repeat({"SpiReceive"}, 64), {kDeselect, "CmdReply64", "--- read 64"}});
}

class SpiFlashAc25Test : public SpiModuleTest {};

// ---------------------------------------------------------------- describe and init

TEST_F(SpiFlashAc25Test, DescribesTheChipAndTheVerifySpeed) {
  Select("ACTRANS25 1 len=65536 pag=256 vcc=3300", "AC25LV512(DIP8)");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFFF, 0, 0, 8, 0, 20, 0xFF0000, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "20,25,29,26,30,31,", "$Radio1:00,Verify(校验速度)", "Quick(快)", "Slower(慢)",
                                     "$end"}));
  // Describe presets the choice to 0, which is Quick, so a test that needs the full comparison has
  // to set word 128 to 1.
  EXPECT_EQ(optionRecord[128], 0u);
}

TEST_F(SpiFlashAc25Test, InitLoadsTheRowsDesignAndLeavesThePullUps) {
  Select("ACTRANS25 1 len=65536 pag=256 vcc=3300", "AC25LV512(DIP8)");
  EXPECT_EQ(Init(), 0);
  // vcc=3300 becomes 33 tenths of a volt, and the trace ends with VPP, without a pull-up setting.
  EXPECT_TRACE(Trace(), InitTrace(20, 33, false));
  struct Case {
    const char* line;
    const char* design;
    // Expected in word 5 of the device words; 0 means that no ground pin is routed.
    uint32_t gndPin;
  };
  // In the socket the sub-type picks the design: 2 and 8 load different ones. With isp=1 sub-types
  // 3 and 8 share at25isp.bit, and the ground pin becomes 0.
  for (const Case& c : {Case{"ACTRANS25 2 len=4096 pag=256", "at25spi.bit", 20},
                        Case{"ACTRANS25 8 len=4096 pag=256", "ac25dip8.bit", 20},
                        Case{"ACTRANS25 8 len=4096 pag=256 isp=1", "at25isp.bit", 0},
                        Case{"ACTRANS25 3 len=4096 pag=256 isp=1", "at25isp.bit", 0}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AC25LV512(DIP8)");
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(DeviceOutWords()[5], c.gndPin);
  }
}

TEST_F(SpiFlashAc25Test, RowsWithoutADesignAreRefused) {
  // Sub-types 0, 4 and 9 have no socket design, and isp=1 does not help sub-type 7.
  for (const char* line : {"ACTRANS25 0 len=4096 pag=256", "ACTRANS25 4 len=4096 pag=256",
                           "ACTRANS25 7 len=4096 pag=256 isp=1", "ACTRANS25 9 len=4096 pag=256"}) {
    ExpectRefused(line, "AC25LV512(DIP8)", OpErase);
  }
}

// ---------------------------------------------------------------- read, verify, blank

TEST_F(SpiFlashAc25Test, ReadStreamsTheChip) {
  Select("ACTRANS25 1 len=128 pag=64", "AC25LV512(DIP8)");
  SpiPageChip chip(model, 128, 64, SpiPageChip::Addressing::Three);
  for (size_t i = 0; i < 128; ++i) chip.memory[i] = static_cast<uint8_t>(i ^ 0x5A);
  EXPECT_EQ(Run(OpRead), 0);
  // One read instruction serves the whole chip. It stays selected through both batches, since
  // raising chip select would end the stream.
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), ReadCommand(0), Repeat(Batch(), 2), {kDeselect}, VccOff()}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
}

TEST_F(SpiFlashAc25Test, QuickVerifyComparesTheFirstBlockOfEveryKilobyte) {
  Select("ACTRANS25 1 len=65536 pag=256", "AC25LV512(DIP8)");
  SpiPageChip chip(model, 65536, 256, SpiPageChip::Addressing::Three);
  FillBuffer(codeBuffer, 65536);
  std::copy(codeBuffer, codeBuffer + 65536, chip.memory.begin());
  // 0x440 is the first address after the block 0x400..0x43F, so Quick just misses it.
  chip.memory[0x0440] ^= 0xFF;  // outside the blocks Quick reads
  optionRecord[128] = 0;
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  Lines blocks;
  // One block of 64 bytes out of each 1024 makes 64 blocks, a sixteenth of the chip.
  for (int32_t block = 0; block <= 0xFC00; block += 0x400) Append(blocks, BlockRead(block));
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), blocks, {kDeselect}, VccOff()}));
  // Slower reads every block and finds it.
  optionRecord[128] = 1;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x440);
  EXPECT_EQ(errorData, chip.memory[0x440]);
  // 0x440 / 64 is 17 clean blocks, then the block that differs, plus the reply of the power check:
  // 19 in all.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 0x440 / 64 + 1);
  // After a difference VCC goes off right behind the reply; the closing deselect and flush of a
  // good run are left out.
  EXPECT_EQ(Tail(Trace(), 4), (Lines{kDeselect, "CmdReply64", "--- read 64", "CmdSetting SettingVccPin 0"}));
}

TEST_F(SpiFlashAc25Test, BlankWantsEveryByteErased) {
  Select("ACTRANS25 1 len=128 pag=64", "AC25LV512(DIP8)");
  SpiPageChip chip(model, 128, 64, SpiPageChip::Addressing::Three);
  // Word 128 is 1 here, and both blocks of the chip are read.
  optionRecord[128] = 1;
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), BlockRead(0), BlockRead(64), {kDeselect}, VccOff()}));
  // 0x45 lies in the second block, at offset 5, so the reported address has to include the start
  // of the block.
  chip.memory[0x45] = 0xFE;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x45);
  EXPECT_EQ(errorData, 0xFE);
  // Unlike verify, a failed blank check still sends the closing deselect and flush before VCC goes
  // off.
  EXPECT_EQ(Tail(Trace(), 3), (Lines{kDeselect, "--- flush", "CmdSetting SettingVccPin 0"}));
}

// ---------------------------------------------------------------- write

TEST_F(SpiFlashAc25Test, EachPageIsPolledUntilTheChipIsReady) {
  Select("ACTRANS25 1 len=128 pag=64", "AC25LV512(DIP8)");
  SpiPageChip chip(model, 128, 64, SpiPageChip::Addressing::Three);
  chip.busyPolls = 1;  // the first poll after each page shows busy
  FillBuffer(codeBuffer, 128);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  Lines pages;
  for (int page : {0, 64}) {
    // Page 64 differs from page 0 in the lowest address byte alone. With one busy answer per page
    // there are two polls, and a 1 ms wait stands before each of them.
    Append(pages, Join({Instruction({0x06}), {kSelect, Send(0x02), Send(0), Send(0), Send(page)},
                        Sends(codeBuffer + page, 64), {kDeselect}, {"CmdWait1ms"}, StatusPoll(), {"CmdWait1ms"},
                        StatusPoll()}));
  }
  // The last poll ends with its reply and leaves nothing queued, so VCC off follows without a
  // flush.
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), pages, {"CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
}

TEST_F(SpiFlashAc25Test, PollsStopAtTheFirstReadyStatusOrAtTheirLimit) {
  struct Case {
    const char* line;
    int busyPolls;
    int polls;  // per page
  };
  // A ready chip needs one poll, and two busy answers need three. Without dly the limit is 2
  // polls, so five busy answers are cut off there; with dly=3 it is 5.
  for (const Case& c : {Case{"ACTRANS25 1 len=64 pag=64", 0, 1}, Case{"ACTRANS25 1 len=64 pag=64", 5, 2},
                        Case{"ACTRANS25 1 len=64 pag=64 dly=3", 2, 3}, Case{"ACTRANS25 1 len=64 pag=64 dly=3", 9, 5}}) {
    SCOPED_TRACE(testing::Message() << c.line << " busy " << c.busyPolls);
    Select(c.line, "AC25LV512(DIP8)");
    SpiPageChip chip(model, 64, 64, SpiPageChip::Addressing::Three);
    chip.busyPolls = c.busyPolls;
    EXPECT_EQ(Run(OpWrite), 0);  // a page still busy is not reported
    // The waits match the polls because 1 ms passes before each status read, the first one
    // included.
    EXPECT_EQ(Count(Trace(), "CmdWait1ms"), c.polls);
    EXPECT_EQ(chip.statusReads, c.polls);
  }
}

// The status register is not cleared before writing: a protected chip stays
// unwritten, and the verify that follows finds it.
TEST_F(SpiFlashAc25Test, WriteLeavesTheStatusRegisterAlone) {
  Select("ACTRANS25 1 len=64 pag=64", "AC25LV512(DIP8)");
  SpiPageChip chip(model, 64, 64, SpiPageChip::Addressing::Three);
  chip.protectAtPowerUp = true;
  FillBuffer(codeBuffer, 64);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(Count(Trace(), Send(0x01)), 0);
  EXPECT_TRUE(chip.pages.empty());
  // Slower compares the whole chip, so the result does not depend on which blocks Quick would
  // pick.
  optionRecord[128] = 1;
  EXPECT_EQ(Run(OpVerify), 1);
}

// ---------------------------------------------------------------- erase

TEST_F(SpiFlashAc25Test, EraseSendsTheRowsInstructionAndPollsUntilReady) {
  struct Case {
    const char* line;
    int instruction;
    int busyPolls;
    int polls;
  };
  // era=100 allows 11 polls at 10 ms, about 110 ms, so the third row gives up with the chip still
  // busy and returns 0 all the same. Without era there is a single poll, however long the chip is
  // busy. Sub-type 2 erases with 0x62, the others here with 0xC7.
  for (const Case& c : {Case{"ACTRANS25 1 len=4096 pag=256 era=100", 0xC7, 3, 4},
                        Case{"ACTRANS25 2 len=4096 pag=256 era=100", 0x62, 0, 1},
                        Case{"ACTRANS25 3 len=4096 pag=256 era=100", 0xC7, 20, 11},
                        Case{"ACTRANS25 8 len=4096 pag=256", 0xC7, 4, 1}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AC25LV512(DIP8)");
    SpiPageChip chip(model, 4096, 256, SpiPageChip::Addressing::Three);
    // The simulated chip is given just the row's instruction, so a wrong one would leave the byte
    // at address 7 at 0.
    chip.eraseInstructions = {static_cast<uint8_t>(c.instruction)};
    // The chip starts protected, so the erase can succeed only after the status register has been
    // cleared.
    chip.protectAtPowerUp = true;
    chip.busyPolls = c.busyPolls;
    chip.memory[7] = 0;
    errorFlag = 0;
    EXPECT_EQ(Run(OpErase), 0);
    // Erase runs without a power check. Writing 0 to the status register uses up the first write
    // enable, so a second one must come before the erase instruction; the two 10 ms waits let the
    // status write finish first.
    EXPECT_TRACE(Trace(), Join({Prepare(), Instruction({0x06}), Instruction({0x01, 0x00}), {"CmdWait10ms", "CmdWait10ms"},
                                {kDeselect}, Instruction({0x06}), Instruction({c.instruction}),
                                Repeat(Join({{"CmdWait10ms", "--- flush"}, StatusPoll()}), c.polls), {kDeselect},
                                VccOff()}));
    EXPECT_EQ(chip.erases, 1);
    EXPECT_EQ(chip.memory[7], 0xFF);
  }
}

// ---------------------------------------------------------------- identification, status register

TEST_F(SpiFlashAc25Test, ReadIdSendsThreeAddressBytesAndLogsFourBytes) {
  Select("ACTRANS25 1 len=4096 pag=256", "AC25LV512(DIP8)");
  SpiPageChip chip(model, 4096, 256, SpiPageChip::Addressing::Three);
  // The log expects the first two bytes twice: the simulated chip repeats them when more than two
  // are clocked out.
  chip.id = {0x37, 0x05, 0, 0};
  EXPECT_EQ(Run(OpReadId), 0);
  // Identification goes without the power check that reading the status has.
  EXPECT_TRACE(Trace(), Join({Prepare(), {kSelect, Send(0x90), Send(0), Send(0), Send(0)}, Receives(4), {kDeselect},
                              VccOff()}));
  EXPECT_EQ(LogLines(), Lines{"ID=37,05,37,05"});
}

TEST_F(SpiFlashAc25Test, ReadConfigStoresTheStatusInWordZero) {
  Select("ACTRANS25 1 len=4096 pag=256", "AC25LV512(DIP8)");
  SpiPageChip chip(model, 4096, 256, SpiPageChip::Addressing::Three);
  chip.status = 0x8C;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), {kSelect, Send(0x05)}, Receives(1), {kDeselect}, VccOff()}));
  EXPECT_EQ(LogLines(), Lines{"Status=8c"});
  EXPECT_EQ(optionRecord[0], 0x8Cu);
}

TEST_F(SpiFlashAc25Test, WriteConfigReadsTheStatusBack) {
  struct Case {
    uint32_t word;
    bool locked;  // the chip ignores status writes
    const char* line;
  };
  // The first row shows that the upper 24 bits of the word are dropped. In the last row the chip
  // does not keep bit 1, so 0x0E reads back as 0x0C and counts as a mismatch.
  for (const Case& c : {Case{0xFFFFFF0C, false, "OK,Status=0c"}, Case{0x88, false, "OK,Status=88"},
                        Case{0x0C, true, "Bad!!! Read status=00"}, Case{0x0E, false, "Bad!!! Read status=0c"}}) {
    SCOPED_TRACE(c.line);
    Select("ACTRANS25 1 len=4096 pag=256", "AC25LV512(DIP8)");
    SpiPageChip chip(model, 4096, 256, SpiPageChip::Addressing::Three);
    chip.statusLocked = c.locked;
    optionRecord[0] = c.word;
    errorFlag = 0;
    // A failed read-back does not change the result, which stays 0; the log line alone reports it.
    EXPECT_EQ(Run(OpWriteConfig), 0);
    const int value = static_cast<int>(c.word & 0xFF);
    // The long wait lets the status write finish, since an early read would not yet show the new
    // value. The trace ends with VCC switched off twice, 10 ms apart.
    EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), Instruction({0x06}), Instruction({0x01, value}), {"CmdWaitLong"},
                                {kSelect, Send(0x05)}, Receives(1), {kDeselect}, VccOff(),
                                {"--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));
    EXPECT_EQ(LogLines().back(), c.line);
  }
}

}  // namespace
