// SpiFlashSst25Vf ("SST25VF010A") and SpiFlashSst25B ("SST25B"): SPI flash with
// one byte per auto-address-increment command, on the SPI designs.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/memory/memory_entries.h"
#include "spi_trace.h"

namespace {

using namespace spitest;
using qeltest::SpiFlashChip;

// Line 2 low, deselect, VCC off, a wait, VCC on, a wait: the chip powered anew.
Lines Prepare(int vccPin = 24) { return Join({{LineLow(2)}, PowerCycle(vccPin), {"CmdWait10ms"}}); }

// The first word of a Select line picks the module and the second argument names the part, so one
// part name can serve both twins below. errorFlag is carried into a Run: Verify clears an old
// value, Blank leaves it.
class SpiFlashTest : public SpiModuleTest {};

// ---------------------------------------------------------------- describe and init

TEST_F(SpiFlashTest, DescribesTheChipAndItsOptions) {
  Select("SST25VF010A 1 len=131072 vcc=3300", "SST25VF010A");
  // Word 0 is the last code address and word 1 the one after it: 131072 is 0x20000, hence 0x1FFFF
  // and 0x20000. Word 5 is the ground pin and word 6 the contact test.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0x20000, 0, 8, 0, 20, 0xFF0000, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "20,25,29,26,30,31,", "$Radio1:00,Verfiy(校验速度)", "Quick(快)", "Slower(慢)",
                                     "$end"}));
  // The twin's code area ends at "len=" itself, and it verifies slowly at first.
  Select("SST25B 2 len=131072 vcc=3300", "SST25VF512");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x20000, 0x20001, 0, 8, 0, 20, 0xFF0000, 0}));
  EXPECT_EQ(Describe()[7], "$Radio1:01,Verfiy(校验速度)");
  // Entry 128 of the option record holds the verify speed: 0 for Quick, 1 for Slower.
  EXPECT_EQ(optionRecord[128], 1u);
  // The DIP14 row has no contact test; in system no row has one, and no ground pin.
  Select("SST25VF010A 3 len=1024", "SST25VF010A");
  EXPECT_EQ(DeviceOutWords()[6], 0u);
  Select("SST25VF010A 1 len=1024 isp=1", "SST25VF010A");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FF, 0x400, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(LoadedDesign(), "at25isp.bit");
}

TEST_F(SpiFlashTest, InitQueuesTheSetUpPairsBeforeItsDesign) {
  Select("SST25VF010A 1 len=131072 vcc=3300", "SST25VF010A");
  EXPECT_EQ(Init(), 0);
  // The supply level is counted in tenths of a volt, so vcc=3300 becomes 33.
  EXPECT_TRACE(Trace(), InitTrace(20, 33, true));
  EXPECT_EQ(LoadedDesign(), "at25spi.bit");
  // Without "vcc=" the level is 0.
  Select("SST25VF010A 1 len=131072 isp=1", "SST25VF010A");
  EXPECT_EQ(model.VccLevel(), 0);
}

TEST_F(SpiFlashTest, ACodeAreaBeyondTheBufferIsRefused) {
  // Old messages are cleared so that the list holds just what this Select reports. The refusal
  // comes while selecting, and the later Run fails without a write to the programmer.
  ui.ClearMessages();
  Select("SST25VF010A 1 len=16777216", "SST25VF010A");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_TRUE(programmer.Writes().empty());
}

// ---------------------------------------------------------------- read

TEST_F(SpiFlashTest, ReadIsOneReadCommandFetchedIn64ByteBlocks) {
  SpiFlashChip chip(model, 256);
  for (const char* line : {"SST25VF010A 1 len=256", "SST25B 1 len=256"}) {
    SCOPED_TRACE(line);
    Select(line, "SST25VF010A");
    for (size_t i = 0; i < 256; ++i) chip.memory[i] = static_cast<uint8_t>(i * 3 + 1);
    errorFlag = 0;
    EXPECT_EQ(Run(OpRead), 0);
    EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), ReadCommand(0), Repeat(Batch(), 4), {kDeselect}, VccOff()}));
    EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  }
}

// ---------------------------------------------------------------- verify and blank

TEST_F(SpiFlashTest, QuickVerifyReadsTheFirst64BytesOfEveryKilobyte) {
  Select("SST25VF010A 1 len=2048", "SST25VF010A");
  optionRecord[128] = 0;
  SpiFlashChip chip(model, 2048);
  FillBuffer(codeBuffer, 2048);
  std::copy(codeBuffer, codeBuffer + 2048, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  // 2048 bytes give two read commands, at 0 and 0x400, each closed by its own deselect; the last
  // deselect ends the whole run.
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), ReadCommand(0), Batch(), {kDeselect}, ReadCommand(0x400),
                              Batch(), {kDeselect, kDeselect}, VccOff()}));
  // Only those bytes count.
  chip.memory[0x40] ^= 0xFF;
  EXPECT_EQ(Run(OpVerify), 0);
  // 0x423 is byte 0x23 of the second kilobyte, inside its first 64 bytes, while 0x40 above is the
  // first byte the quick check skips.
  chip.memory[0x423] ^= 0x0F;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x423);
  EXPECT_EQ(errorData, chip.memory[0x423]);
  // A mismatch ends the run straight after the reply that showed it: VCC goes off with no deselect
  // before it.
  EXPECT_EQ(Tail(Trace(), 3), (Lines{"CmdReply64", "--- read 64", "CmdSetting SettingVccPin 0"}));
}

TEST_F(SpiFlashTest, SlowerWalksEveryBlockWithAReadCommandEachOrAsOneStream) {
  struct Case {
    const char* line;
    bool oneStream;
  };
  SpiFlashChip chip(model, 1024);
  for (const Case& c : {Case{"SST25VF010A 1 len=1024", false}, Case{"SST25B 1 len=1024", true}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "SST25VF010A");
    optionRecord[128] = 1;
    FillBuffer(codeBuffer, 1024);
    std::copy(codeBuffer, codeBuffer + 1024, chip.memory.begin());
    EXPECT_EQ(Run(OpVerify), 0);
    Lines blocks;
    // Both twins read 1024 / 64 = 16 blocks. One keeps a single read open over all of them; the
    // other sends the address again for each block and deselects after it, so its trace ends in
    // two deselects.
    if (c.oneStream) {
      blocks = Join({ReadCommand(0), Repeat(Batch(), 16)});
    } else {
      for (int32_t block = 0; block < 1024; block += 64) Append(blocks, Join({ReadCommand(block), Batch(), {kDeselect}}));
    }
    EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), blocks, {kDeselect}, VccOff()}));
    // A byte in the second half of a block reports its own address.
    chip.memory[0x2F0] ^= 0x01;
    EXPECT_EQ(Run(OpVerify), 1);
    EXPECT_EQ(errorAddress, 0x2F0);
    chip.memory[0x2F0] ^= 0x01;
  }
}

TEST_F(SpiFlashTest, BlankWantsEveryByteErasedAndLeavesTheFlagWhenItIs) {
  Select("SST25VF010A 1 len=2048", "SST25VF010A");
  optionRecord[128] = 1;
  SpiFlashChip chip(model, 2048);
  // Blank sets the flag on a mismatch but does not clear it, so a flag left over from an earlier
  // run makes an erased chip count as failed.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 1);  // as it was
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 0);
  // 2048 / 64 = 32 blocks, and one more read that belongs to the power check.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 32);
  chip.memory[0x7C5] = 0x7F;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x7C5);
  EXPECT_EQ(errorData, 0x7F);
  // Unlike a failed Verify, a failed Blank still deselects and flushes before VCC goes off.
  EXPECT_EQ(Tail(Trace(), 4), (Lines{"--- read 64", kDeselect, "--- flush", "CmdSetting SettingVccPin 0"}));
}

// Without "len=" the code area is empty: nothing is read and Verify passes.
TEST_F(SpiFlashTest, WithoutALengthNothingIsReadAndVerifyPasses) {
  Select("SST25VF010A 1", "SST25VF010A");
  // With a length of 0 the last address is 0 - 1, which wraps to 0xFFFFFFFF as an unsigned word.
  // The block loops still run zero times, which leaves the power check's read as the only one.
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFFFFFu);
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1);
}

// ---------------------------------------------------------------- write, erase, identification

TEST_F(SpiFlashTest, WriteUnprotectsThenProgramsByteAfterByte) {
  Select("SST25VF010A 1 len=4", "SST25VF010A");
  codeBuffer[0] = 0x11;
  codeBuffer[1] = 0x22;
  codeBuffer[2] = 0xFF;
  codeBuffer[3] = 0x44;
  SpiFlashChip chip(model, 4);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  Lines next;
  // Only the first 0xAF carries the three address bytes; the chip then counts on by itself. That
  // is why the 0xFF is sent as well: skipping it would move 0x44 to address 2.
  for (int i = 1; i <= 3; ++i) Append(next, Join({Instruction({0xAF, codeBuffer[i]}), {"CmdNop x2"}}));
  // 0x50 opens the status register for the 0x01 write that clears the protection, so it has to
  // come first. 0x06 then enables programming, and 0x04 takes the chip out of address-increment
  // mode before power goes off.
  EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), Instruction({0x50}), Instruction({0x01, 0x00}), {"CmdWait10ms"},
                              Instruction({0x06}), Instruction({0xAF, 0x00, 0x00, 0x00, 0x11}), {"CmdWait50us"}, next,
                              Instruction({0x04}), VccOff()}));
  EXPECT_EQ(chip.memory, (std::vector<uint8_t>{0x11, 0x22, 0xFF, 0x44}));
}

TEST_F(SpiFlashTest, TheTwinsWriteTheWholeAreaWhichVerifyThenPasses) {
  SpiFlashChip chip(model, 768);
  for (const char* line : {"SST25VF010A 1 len=768", "SST25B 1 len=768"}) {
    SCOPED_TRACE(line);
    Select(line, "SST25VF010A");
    // Quick would compare only the first 64 of these 768 bytes.
    optionRecord[128] = 1;
    FillBuffer(codeBuffer, 768);
    // The chip model is shared by both passes: unless its write list is emptied, the second pass
    // would count 1536 writes.
    std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
    chip.writes.clear();
    EXPECT_EQ(Run(OpWrite), 0);
    // A flush every 256 bytes: three writes of commands, then VCC off.
    EXPECT_EQ(Count(Trace(), "--- flush"), Count(Prepare(), "--- flush") + Count(PowerCheck(), "--- flush") + 3);
    EXPECT_EQ(chip.writes.size(), 768u);
    EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
    EXPECT_EQ(Run(OpVerify), 0);
  }
}

TEST_F(SpiFlashTest, EraseWaitsTwoSecondsInTwoHundredSteps) {
  Select("SST25VF010A 1 len=4096", "SST25VF010A");
  SpiFlashChip chip(model, 4096);
  chip.memory[100] = 0;
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  const Lines trace = Trace();
  const Lines head = Join({Prepare(), Instruction({0x50}), Instruction({0x01, 0x00}), {"CmdWait10ms"},
                           Instruction({0x06}), Instruction({0x60}), {"CmdWait10ms", "--- flush"}});
  EXPECT_TRACE(Head(trace, head.size()), head);
  // The head already holds the first of the 200 erase waits, so 199 remain; 200 * 10 ms makes the
  // 2 s.
  EXPECT_EQ(Count(trace, "CmdWait10ms"), Count(head, "CmdWait10ms") + 199);
  EXPECT_EQ(Tail(trace, 5), (Lines{"CmdWait10ms", "--- flush", kDeselect, "--- flush", "CmdSetting SettingVccPin 0"}));
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[100], 0xFF);
}

TEST_F(SpiFlashTest, ReadIdLogsTheManufacturerAndDevice) {
  Select("SST25VF010A 1 len=4096", "SST25VF010A");
  SpiFlashChip chip(model, 4096);
  EXPECT_EQ(Run(OpReadId), 0);
  // Four bytes are received but two are logged, and the reply is still fetched as a full 64-byte
  // read.
  EXPECT_TRACE(Trace(), Join({Prepare(), {kSelect, Send(0x90), Send(0), Send(0), Send(0)}, Repeat({"SpiReceive"}, 4),
                              {"CmdReply64", "--- read 64", kDeselect}, VccOff()}));
  EXPECT_EQ(LogLines(), Lines{"ID=bf,49"});
}

}  // namespace
