// Em78P451 ("EMC78P451"): the 40-pin EM78P451 on its port design.
#include <gtest/gtest.h>

#include "app/disp_run.h"
#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/mcu/em78_serial.h"
#include "modules/mcu/mcu_entries.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;

Lines Clock() { return {LineHigh(1), LineLow(1), LineHigh(1), LineLow(1)}; }

// Power-on: VCC on pin 38 (its 10 ms goes with the next write).
Lines PowerOn() { return {"CmdSetting SettingVccPin 38", "--- flush", "CmdWait10ms"}; }

// The mode entry, step by step.
Lines EnterMode(int mode) {
  return Join({{LineHigh(3), LineHigh(2), LineHigh(4), "--- flush"},
               {LineLow(1), "CmdPort0 " + Hex(mode), "CmdWait10ms", "--- flush", "CmdSetting SettingVppPin 2", "--- flush"},
               {"CmdWait10ms", "CmdWait10ms", LineLow(3)},
               Clock(),
               {"--- flush"}});
}

Lines Entry(int mode) { return Join({PowerOn(), EnterMode(mode)}); }

// Verify's end, whatever the result: the supplies off, then VCC back to 5 V.
Lines VerifyEnd() {
  return Join({SuppliesOff(), ThenNextWrite(), {"--- flush", "CmdSetting SettingVccLevel 50", "--- flush", "CmdWait10ms"}});
}

Lines ReadWord() { return Join({{LineLow(2), "CmdSampleBus", LineHigh(2), "CmdSampleBus"}, Clock()}); }

Lines Block() { return Join({Repeat(ReadWord(), 32), {"CmdReply64", "--- read 64"}}); }

// Bits 14..7 with line 2 high, bits 6..0 with it low, the pulse on line 4, line 2 high, the clock.
Lines WriteWord(uint32_t value) {
  return Join({{"CmdPort0 " + Hex(static_cast<int32_t>(value >> 7)), LineLow(2), "CmdPort0 " + Hex(value & 0x7F),
                LineLow(4), "CmdWait100us", LineHigh(4), LineHigh(2)},
               Clock()});
}

class Em78P451Test : public McuModuleTest {
 protected:
  void SelectChip() { Select("EMC78P451 1", "EM78P451P"); }
  qeltest::Em78P451Chip chip{model, 4096};
};

// The samples: bits 6..0 (bit 7 as the data line left it), bits 12..7 in the low bits.
TEST(Em78P451Pairs, TheReadFixUpMakesTheLittleEndianWord) {
  struct Case {
    uint8_t first, second;  // as sampled
    uint8_t low, high;      // the word's bytes
  };
  const Case cases[] = {
      {0x7F, 0x3F, 0xFF, 0x1F},  // blank
      {0xFF, 0xFF, 0xFF, 0x1F},  // bits above the word read high
      {0x80, 0x00, 0x00, 0x00},  // bit 7 of the first is replaced, not kept
      {0x34, 0x24, 0x34, 0x12},  // 0x1234: bits 12..7 = 0x24
      {0x00, 0x01, 0x80, 0x00},  // bit 7 of the word from bit 0 of the second
      {0x55, 0x3E, 0x55, 0x1F},
  };
  for (const Case& c : cases) {
    uint8_t first = c.first;
    uint8_t second = c.second;
    mcu::Em78P451FixPair(first, second);
    EXPECT_EQ(first, c.low) << int{c.first} << " " << int{c.second};
    EXPECT_EQ(second, c.high) << int{c.first} << " " << int{c.second};
  }
}

TEST(Em78P451Pairs, VerifyMasksOnlyTheOddBytes) {
  struct Case {
    int32_t index;
    uint8_t read, expected;
    bool matches;
  };
  const Case cases[] = {
      {0, 0xFF, 0xFF, true},  {0, 0x7F, 0xFF, false}, {1, 0x1F, 0xFF, true}, {1, 0x1F, 0x1F, true},
      {1, 0x0F, 0xFF, false}, {7, 0x00, 0xE0, true},  {6, 0x00, 0xE0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(mcu::Em78P451ByteMatches(c.index, c.read, c.expected), c.matches) << c.index;
}

TEST_F(Em78P451Test, DescribesTheChipAndInitRoutesGround) {
  SelectChip();
  // Socket pins 1, 2, 13, 14, 28-34, 36, 38, 40.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{8191, 0, 0, 8, 0, 1, 0xF8003003, 0x157}));
  const ScriptLines script = Describe();
  ASSERT_EQ(script.size(), 8u + 9u + 1u);
  EXPECT_EQ(script[7], "$Grid1:");
  EXPECT_EQ(script[8], "n=DEL0(输入延迟0),v=1,b=4");
  EXPECT_EQ(script[13], "n=PTB(加密),v=1,a=1,b=9");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "40 Pin");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"CmdSetting SettingGndPin 1", "--- flush"}, VccLevel(5000), VppLevel(12000)}));

  // Row 2 routes no supply and has no contact test.
  Select("EMC78P451 2", "EM78P451AQ");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{8191, 0, 0, 8, 0, 0, 0, 0}));
}

TEST_F(Em78P451Test, BlankChecksTheConfigurationWordThenEveryBlock) {
  SelectChip();
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Entry(2), {LineLow(3)}, ReadWord(), {"CmdReply64", "--- read 64"}, SuppliesOff(),
                              ThenNextWrite(), {"--- flush"}, Entry(0), {LineLow(3)}, Repeat(Block(), 128),
                              SuppliesOff()}));

  chip.config[0] = 0x1DFF;
  errorAddress = 77;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 77);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1);

  chip.config[0] = 0x1FFF;
  chip.program[100] = 0x1F7F;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 200);
  EXPECT_EQ(errorData, 0x7F);  // the low byte
}

// A buffer word 0xFFFF verifies against a blank chip; the odd byte is compared in
// its five low bits, the even one whole, and a failure names the exact byte.
TEST_F(Em78P451Test, VerifyComparesByteByByte) {
  SelectChip();
  std::fill_n(codeBuffer, 8192, 0xFF);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Entry(0), {LineLow(3)}, Repeat(Block(), 128), VerifyEnd()}));

  chip.program[9] = 0x0FFF;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 19);
  EXPECT_EQ(errorData, 0x0F);
  chip.program[4] = 0x1FFE;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 8);
  EXPECT_EQ(errorData, 0xFE);
  // The first block fails: its reply, then the same end.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1);
  EXPECT_EQ(Tail(Trace(), VerifyEnd().size() + 2), Join({{"CmdReply64", "--- read 64"}, VerifyEnd()}));
}

TEST_F(Em78P451Test, WriteThenReadGivesTheWordsBack) {
  SelectChip();
  for (int i = 0; i < 8192; ++i) codeBuffer[i] = static_cast<uint8_t>(i % 2 ? (i * 5 >> 3) & 0x1F : i * 13);
  MainForm->dataFilePath = "c:\\a.CDS";
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  const uint32_t first = (codeBuffer[1] << 8 | codeBuffer[0]) & 0x1FFF;
  // The power check's waits follow VCC's 10 ms in one write.
  const Lines head = Join({PowerOn(), PowerCheck(), EnterMode(0), {LineHigh(3), LineHigh(2)}, WriteWord(first), {"--- flush"}});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "CmdWait100us"), 4096);
  EXPECT_EQ(Tail(trace, 3), SuppliesOff());

  const std::vector<uint8_t> written(codeBuffer, codeBuffer + 8192);
  std::fill_n(codeBuffer, 8192, 0);
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 8192), written);
}

TEST_F(Em78P451Test, ReadOfABlankChipGivesFfAnd1fPairs) {
  SelectChip();
  EXPECT_EQ(Run(OpRead), 0);
  for (int i = 0; i < 8192; i += 2) {
    ASSERT_EQ(codeBuffer[i], 0xFF) << i;
    ASSERT_EQ(codeBuffer[i + 1], 0x1F) << i;
  }
  EXPECT_TRACE(Trace(), Join({Entry(0), {LineLow(3)}, Repeat(Block(), 128), SuppliesOff()}));
}

TEST_F(Em78P451Test, ConfigurationWordReadAndWritten) {
  SelectChip();
  chip.config[0] = 0x0ABC;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[0], 0x0ABCu);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Config =0abc"});
  EXPECT_TRACE(Trace(), Join({Entry(2), {LineLow(3)}, ReadWord(), {"CmdReply64", "--- read 64"}, SuppliesOff()}));

  // The word goes out unmasked: bits 14..7 of what the grid built on port 0.
  chip.config[0] = 0x1FFF;
  optionRecord[0] = 0xFFFFFEFF;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRUE(DispRun1->Visible());
  EXPECT_EQ(chip.config[0], 0x1EFF);
  EXPECT_TRACE(Trace(), Join({Entry(2), {LineHigh(3)}, WriteWord(0xFFFFFEFF), {"--- flush"}, SuppliesOff()}));
  EXPECT_EQ(Values(Trace(), "CmdPort0")[1], 0xFD);
}

}  // namespace
