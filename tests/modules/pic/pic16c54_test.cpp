// Pic16C54 ("P16C54"): the PIC16C54/56/58 in parallel program/verify mode on
// "pic16c54dip18.bit": the data word in registers 16 and 17, control lines 1 to 4
// (line 4 around VPP, line 3 advancing, line 2 the pulse, line 1 high while
// reading), two samples per word read.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_otp_test.h"
#include "support/pic_otp_chips.h"

namespace {

using namespace pictest;

std::string LineHigh(int line) { return "CmdWriteRegister 18 " + Number(line | 0x80); }
std::string LineLow(int line) { return "CmdWriteRegister 18 " + Number(line); }

// PowerUpChip: ground, VCC (its 10 ms wait queued), line 1 high, line 3 low, line
// 2 high; nothing flushed.
Lines PowerUp() {
  return {"CmdSetting SettingGndPin 16", "--- flush", "CmdSetting SettingVccPin 25", "--- flush", "CmdWait10ms",
          LineHigh(1),                   LineLow(3),  LineHigh(2)};
}
// Line 4 low, VPP to MCLR (pin 15), line 4 high.
Lines Vpp() { return {LineLow(4), "--- flush", "CmdSetting SettingVppPin 15", "--- flush", LineHigh(4)}; }
// The entry of the reads: line 1 high before line 4.
Lines ReadEntry() { return Join({PowerUp(), {LineHigh(1)}, Vpp()}); }

// One word read: line 3 high, the two samples, line 3 low (the address one on).
Lines SampleWords(int count) { return Repeat({LineHigh(3), "CmdSampleBus", "CmdSampleLines", LineLow(3)}, count); }
Lines SampleBatch(int count) { return Join({SampleWords(count), Reply()}); }

// One word programmed: bits 0..3 into register 16, bits 4..11 into register 17,
// line 2 low for the pulse, high; line 1 high over a short low of line 2, line 1
// low; line 3 high and low.
Lines Program(int word, int waits, const std::string& wait) {
  return Join({{"CmdWriteRegister 16 " + Number(word & 0xF), "CmdWriteRegister 17 " + Number(word >> 4 & 0xFF),
                LineLow(2)},
               Lines(static_cast<size_t>(waits), wait),
               {LineHigh(2), LineHigh(1), LineLow(2), LineHigh(2), LineLow(1), LineHigh(3), LineLow(3)}});
}
Lines ProgramShort(int word) { return Program(word, 2, "CmdWait100us"); }
Lines ProgramLong(int word) { return Program(word, 1, "CmdWait10ms"); }
Lines Advances(int count) { return Repeat({LineHigh(3), LineLow(3)}, count); }

// The numbers of every line "<name> N" in order.
std::vector<int> Numbers(const Lines& trace, const std::string& name) {
  std::vector<int> numbers;
  for (const std::string& line : trace) {
    if (line.rfind(name + " ", 0) == 0) numbers.push_back(std::stoi(line.substr(name.size() + 1)));
  }
  return numbers;
}

class Pic16C54Test : public PicOtpTest {
 protected:
  void SelectRow(int row = 1, const std::string& keys = "") {
    const char* names[] = {"PIC16C54", "PIC16C54", "PIC16C56", "PIC16C58"};
    Select("P16C54 " + Number(row) + (keys.empty() ? "" : " " + keys), names[row]);
  }
  void ChipHoldsTheBuffer() {
    FillBuffer(codeBuffer, 1024);
    for (int32_t i = 1; i < 1024; i += 2) codeBuffer[i] &= 0x0F;
    chip.program = BufferWords(512);
  }

  qeltest::Pic16C54Chip chip{model, 512};
};

// ---------------------------------------------------------------- init and describe

TEST_F(Pic16C54Test, InitLoadsTheParallelDesignAndSetsTheLevels) {
  SelectRow();
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingVccLevel 44
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 125
  )")}));
  EXPECT_EQ(LoadedDesign(), "pic16c54dip18.bit");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "18 Pin");
}

// "vcc=" counts from 2500 mV, "vpp=" from 10000 mV; below, or absent, the module's own levels.
TEST_F(Pic16C54Test, TheLevelKeysCountFromTheirThresholds) {
  const struct {
    const char* keys;
    int vcc;
    int vpp;
  } cases[] = {
      {"", 44, 125},
      {"vcc=2499 vpp=9999", 44, 125},
      {"vcc=2500 vpp=10000", 25, 100},
      {"vcc=5000 vpp=13000", 50, 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    SelectRow(1, c.keys);
    Init();
    EXPECT_EQ(Numbers(Trace(), "CmdSetting SettingVccLevel"), std::vector<int>{c.vcc});
    EXPECT_EQ(Numbers(Trace(), "CmdSetting SettingVppLevel"), (std::vector<int>{0, c.vpp}));
  }
}

TEST_F(Pic16C54Test, DescribesTheChipAndItsOptions) {
  SelectRow(3);
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{4095, 0, 0, 8, 0, 16, 0x1FFFF800, 0}));
  EXPECT_EQ(Describe(), Join({OtpScriptHead(), {
                            "$Radio1:01,Osc(震荡方式)",
                            "LP(低频晶震)",
                            "XT(普通晶震)",
                            "HS(高频晶震)",
                            "RC(阻容振荡)",
                            "$Grid1:",
                            "n=WDTE(看门狗),v=1,a=0,b=2",
                            "n=Security(加密位),v=1,a=0,b=3",
                            "$end",
                        }}));
}

// ---------------------------------------------------------------- blank check

TEST_F(Pic16C54Test, BlankReadsTheConfigurationWordThenTheBatches) {
  SelectRow();
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({ReadEntry(), PowerCheck(), SampleBatch(1), Repeat(SampleBatch(32), 16), SuppliesOff()}));
  EXPECT_EQ(chip.entries, 1);
  EXPECT_FALSE(RunWindowOpen());
}

TEST_F(Pic16C54Test, BlankReportsTheFirstProgrammedWordOrAProgrammedConfigurationWord) {
  const struct {
    int32_t word;  // -1: the configuration word
    uint16_t value;
    uint8_t highBits;
    int32_t flag;
    int32_t address;
    int32_t data;
    int replies;
  } cases[] = {
      {-1, 0xFFF, 0xF0, 1, 0x777, 0x55, 2},   // the configuration word must read exactly 0x0F
      {-1, 0xFFB, 0x00, 1, 0x777, 0x55, 2},   // programmed: fails without an address
      {-1, 0xFFF, 0x00, 0, 0x777, 0x55, 18},
      {33, 0x7FF, 0x00, 1, 66, 0xFF, 4},
      {511, 0xFFE, 0x00, 1, 1022, 0xFE, 18},
  };
  SelectRow();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.word << " " << std::hex << c.value);
    std::fill(chip.program.begin(), chip.program.end(), 0xFFF);
    chip.config = 0xFFF;
    (c.word < 0 ? chip.config : chip.program[static_cast<size_t>(c.word)]) = c.value;
    chip.replyHighBits = c.highBits;
    errorAddress = 0x777;
    errorData = 0x55;
    EXPECT_EQ(Run(OpBlank), c.flag);
    EXPECT_EQ(errorAddress, c.address);
    EXPECT_EQ(errorData, c.data);
    EXPECT_EQ(Count(Trace(), "CmdReply64"), c.replies);  // the power check's, the configuration word's, the batches'
    if (c.flag == 1 && c.address != 0x777) {
      EXPECT_EQ(Progress(), c.address / 64 * 64);  // the batch's address
    }
    EXPECT_EQ(Tail(Trace(), 3), SuppliesOff());
  }
}

// ---------------------------------------------------------------- write

TEST_F(Pic16C54Test, WritePassesTheConfigurationWordThenProgramsEveryWord) {
  SelectRow();
  FillBuffer(codeBuffer, 1024);
  codeBuffer[1] = 0xF5;
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(codeBuffer[1], 0x05);  // kept masked
  const std::vector<uint16_t> words = BufferWords(512);
  Lines want = Join({PowerUp(), {"CmdWait10ms", LineLow(1)}, Vpp(), {"CmdWait10ms"}, ProgramLong(0xFFFF)});
  for (int32_t i = 0; i <= 1023; i += 2) {
    if ((i & 0xFF) == 0) want.push_back("--- flush");
    Append(want, ProgramShort(words[static_cast<size_t>(i / 2)]));
  }
  Append(want, Join({{"--- flush"}, SuppliesOff()}));
  EXPECT_TRACE(Trace(), want);
  EXPECT_EQ(chip.program, words);
  EXPECT_EQ(chip.config, 0xFFF);
  ASSERT_EQ(chip.pulses.size(), 513u);
  EXPECT_EQ(chip.pulses[0].address, -1);
  EXPECT_EQ(chip.pulses[0].wait, "10ms x1");
  EXPECT_EQ(chip.pulses[1].address, 0);
  EXPECT_EQ(chip.pulses[1].wait, "100us x2");
  EXPECT_FALSE(RunWindowOpen());
}

// A word's bits 8..11 go out; bits above them in the buffer are dropped and the
// buffer keeps the masked byte.
TEST_F(Pic16C54Test, WriteDropsTheHighNibbleOfTheBuffersHighByte) {
  SelectRow();
  std::fill(codeBuffer, codeBuffer + 1024, 0xFF);
  codeBuffer[20] = 0x5A;
  codeBuffer[21] = 0xF0;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(codeBuffer[21], 0x00);
  EXPECT_EQ(chip.program[10], 0x05A);
  EXPECT_EQ(Numbers(Trace(), "CmdWriteRegister 17")[11], 0x05);  // the word's bits 4..11
}

// ---------------------------------------------------------------- verify

TEST_F(Pic16C54Test, VerifyReadsTheConfigurationWordThenComparesTheBatches) {
  SelectRow();
  ChipHoldsTheBuffer();
  chip.config = 0x123;  // not compared
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({ReadEntry(), PowerCheck(), SampleBatch(1), Repeat(SampleBatch(32), 16), SuppliesOff()}));
  EXPECT_FALSE(RunWindowOpen());
}

// The reply's bits 8..11 are compared with the buffer's high byte as it stands.
TEST_F(Pic16C54Test, VerifyComparesTheUnmaskedHighByte) {
  SelectRow();
  ChipHoldsTheBuffer();
  codeBuffer[81] = static_cast<uint8_t>(codeBuffer[81] | 0xF0);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 80);
  EXPECT_EQ(errorData, codeBuffer[80]);
  EXPECT_EQ(Progress(), 64);  // the batch's address
  EXPECT_TRUE(RunWindowOpen());
  EXPECT_EQ(Count(Trace(), "CmdReply64"), 4);
  EXPECT_EQ(Tail(Trace(), 3), SuppliesOff());
}

// ---------------------------------------------------------------- read

TEST_F(Pic16C54Test, ReadSkipsTheConfigurationWordAndReadsStraightIntoTheBuffer) {
  SelectRow();
  for (size_t n = 0; n < 512; ++n) chip.program[n] = static_cast<uint16_t>((n * 11 + 7) & 0xFFF);
  chip.replyHighBits = 0xA0;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({ReadEntry(), PowerCheck(), SampleBatch(1), Repeat(SampleBatch(32), 16), SuppliesOff()}));
  EXPECT_EQ(BufferWords(512), chip.program);
  EXPECT_FALSE(RunWindowOpen());
}

// ---------------------------------------------------------------- configuration

TEST_F(Pic16C54Test, ReadConfigReadsTheWordThenAdvances512TimesToTheIdWords) {
  SelectRow();
  chip.config = 0xFFA;
  chip.ids = {0xFF1, 0xFF2, 0xFF3, 0xFF4};
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(),
               Join({PowerUp(), Vpp(), PowerCheck(), SampleBatch(1), Advances(512), SampleBatch(4), SuppliesOff()}));
  EXPECT_EQ(LogLines(), Lines{"Config=0ffa,UserInfo=1234"});
  EXPECT_EQ(optionRecord[64], 0x1234u);
  EXPECT_EQ(optionRecord[0], 0xFFAu);
  EXPECT_EQ(optionRecord[128], 2u);
}

// The configuration word and one ID digit per ID word, each with a 10 ms pulse.
TEST_F(Pic16C54Test, WriteConfigProgramsTheWordAndOneDigitPerIdWord) {
  SelectRow();
  optionRecord[0] = 0xFFFFFFF7;  // Security in state 0
  optionRecord[128] = 1;         // XT
  optionRecord[64] = 0x1234;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({PowerUp(), {LineLow(1)}, Vpp(), ProgramLong(0xFFF5), Advances(512), ProgramLong(1),
                              ProgramLong(2), ProgramLong(3), ProgramLong(4), {"--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chip.config, 0xFF5);
  EXPECT_EQ(chip.ids, (std::array<uint16_t, 4>{1, 2, 3, 4}));
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Config=0ff5,UserInfo=1234"});
}

// A programmed configuration word fails the blank check of a blank program memory.
TEST_F(Pic16C54Test, AProgrammedConfigurationWordFailsTheBlankCheck) {
  SelectRow();
  optionRecord[0] = 0xFFFFFFFF;
  optionRecord[128] = 3;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(Run(OpBlank), 0);  // all bits 1: still blank
  optionRecord[128] = 0;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(Count(Trace(), "CmdReply64"), 2);
}

}  // namespace
