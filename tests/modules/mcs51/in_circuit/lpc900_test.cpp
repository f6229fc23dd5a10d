// The LPC900 in-circuit modules: P89Lpc932 ("P89LPC932", two parallel ports and
// control lines) and P89Lpc90x ("LPC901", a serial byte engine with bit-reversed
// bytes).
#include <gtest/gtest.h>

#include <algorithm>

#include "app/disp_run.h"
#include "app/main_form.h"
#include "link/protocol/programmer_models.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "support/mcs51_icp_chips.h"

namespace {

using namespace mcs51test;
using qeltest::Lpc90xChip;

Lines VccTo(int pin) { return {"CmdSetting SettingVccPin " + Number(pin), "--- flush", "CmdWait10ms"}; }
const Lines kVccOff = {"CmdSetting SettingVccPin 0"};
// The wait queued after VCC went off goes out on its own: the next routing sends
// what is queued first.
const Lines kWaitGoesOut = {"--- flush", "CmdWait10ms", "--- flush"};

// The script lines both modules share after their operation lists.
ScriptLines SharedScript() {
  return {"$DisTool:",     "22,24,26,27,30,31,", "$Radio1:00,Osc(振荡方式)", "4M~12M(晶振)",
          "100K~4M(晶振)", "20K~100K(晶振)",     "7.373M(内部RC)",          "400K(看门狗)",
          "?",             "?",                  "Ext(外部时钟)",           "$Gridw:Option",
          "Vector(复位矢量)", "00",              "Status(复位设置)",        "00",
          "Sec0",          "00",                 "Sec1",                    "00",
          "Sec2",          "00",                 "Sec3",                    "00",
          "Sec4",          "00",                 "Sec5",                    "00",
          "Sec6",          "00",                 "Sec7",                    "00"};
}
const ScriptLines kGrid = {"$Grid1:",
                           "n=FOSC0,l=1,a=0,b=0,c=1,m=0x01",
                           "n=FOSC1,l=1,a=0,b=1,c=1,m=0x02",
                           "n=FOSC2,l=1,a=0,b=2,c=1,m=0x04",
                           "n=WDSE(看门狗使能),l=1,a=0,b=4",
                           "n=BOE(掉电检测),l=1,a=0,b=5",
                           "n=RPE(复位脚使能),l=1,a=0,b=6",
                           "n=WDTE(看门狗定时器),l=1,a=0,b=7",
                           "$end"};

// ================================================================ P89Lpc932

Lines L(int line, bool high) { return {"Line" + Number(line) + (high ? " high" : " low")}; }
Lines Strobe() { return Join({L(3, true), L(3, false)}); }
Lines SelectReg(int reg) { return {"CmdPort0 " + Hex(reg)}; }
Lines Write(int value) { return Join({{"CmdPort1 " + Hex(value)}, Strobe()}); }
Lines Register(int reg, int value) { return Join({SelectReg(reg), Write(value)}); }
Lines ClockRead() { return Join({Strobe(), Strobe(), {"CmdSampleLines"}}); }
Lines WaitReady(int tries = 1) { return Repeat(Join({ClockRead(), {"CmdReply64", "--- read 64"}}), tries); }
Lines SetAddress(int a) { return Join({L(1, false), Register(0, a & 0xFF), Register(1, a >> 8)}); }
Lines Command(int c) { return Join({L(1, false), Register(3, c), L(1, true)}); }
// Power on: VCC off, lines 2-4 low and 1 high, VCC on, five clocks on line 2.
Lines PowerOn932(int vcc) {
  Lines lines = Join({VccTo(0), L(2, false), L(3, false), L(4, false), L(1, true), {"--- flush"}, VccTo(vcc),
                      {"CmdWait100us"}});
  Append(lines, Repeat(Join({L(2, true), L(2, false)}), 5));
  Append(lines, Join({L(2, true), {"CmdWait100us", "--- flush"}}));
  return lines;
}
// The configuration bytes 0-18 read with one wait for ready.
Lines ReadConfig932(int vcc) {
  Lines lines = Join({PowerOn932(vcc), L(1, false), Register(3, 0x6C), Register(0, 0), L(1, true), WaitReady(), SelectReg(2)});
  Append(lines, Repeat(Join({Strobe(), {"CmdSampleLines"}}), 19));
  Append(lines, Join({{"--- flush", "CmdReply64", "--- read 64"}, kVccOff}));
  return lines;
}

class P89Lpc932Test : public Mcs51ModuleTest {
 protected:
  // The DIP28 row on this qel7720: row 11, VCC on 27.
  void SelectDip28(const std::string& keys = "len=512 sec=64 vcc=3300") {
    Select("P89LPC932 1 " + keys, "P89LPC932");
  }
  // The samples a configuration read takes: ready, then bytes 0-18.
  void QueueConfig(std::vector<uint8_t> bytes) {
    bytes.resize(19);
    bytes.insert(bytes.begin(), 0x00);
    model.QueueSamples(bytes);
  }
  std::vector<uint8_t> Config(uint8_t id0, uint8_t id1, uint8_t id2) {
    std::vector<uint8_t> bytes(19);
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
    bytes[16] = id0;
    bytes[17] = id1;
    bytes[18] = id2;
    return bytes;
  }
};

TEST_F(P89Lpc932Test, DescribesItsRowsOnBothHalvesOfTheTable) {
  const ScriptLines script =
      Join({{"$Fonc:", "21 Erase", "23 Write", "25 Config"}, SharedScript(), {"00", "00", "00", "00"}, kGrid});
  ExpectDescribedRows(
      {
          // Socket pins 4-17 and 24-37: pins 32-37 in the word shifted by 31.
          {ModelQel7710, "P89LPC932 1 len=8192", 1, {0x1FFF, 0, 0, 8, 0, 10, 0xFF81FFF8, 0x3F}, "p89lpc932.bit"},
          {ModelQel7710, "P89LPC932 2 len=4096", 2, {0x0FFF, 0, 0, 8, 0, 10, 0xFE007FE0, 0xF}, "p89lpc932.bit"},
          {ModelQel7720, "P89LPC932 1 len=8192", 11, {0x1FFF, 0, 0, 8, 0, 13, 0x3FC01F00, 0}, "p89lpc932p28.bit"},
          {ModelQel7720, "P89LPC932 2 len=8192", 12, {0x1FFF, 0, 0, 8, 0, 15, 0x3FE0FC00, 0}, "p89lpc932p20.bit"},
          // "4: DIP8": no supply pins, no contact test.
          {ModelQel7720, "P89LPC932 3 len=2048", 13, {0x07FF, 0, 0, 8, 0, 0, 0, 0}, "p89lpc932p14.bit"},
      },
      "P89LPC932", script);
}

TEST_F(P89Lpc932Test, InitSetsTheVccOfTheLineWithoutADefault) {
  struct Case {
    const char* keys;
    int level;
  };
  for (const Case& c : {Case{"len=512 vcc=3300", 33}, Case{"len=512", 0}}) {
    SCOPED_TRACE(c.keys);
    SelectDip28(c.keys);
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), VppLevelLines(0),
                                {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingGndPin 13",
                                 "--- flush"},
                                VccLevelLines(c.level)}));
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "28 Pin");
  }
}

TEST_F(P89Lpc932Test, ReadIdReadsTheConfigurationBytesAndKeepsBytes16To18) {
  SelectDip28();
  QueueConfig(Config(0x15, 0xDD, 0x0B));
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), ReadConfig932(27));
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0x15, 0xDD, 0x0B}));
  EXPECT_EQ(LogLines(), Lines{"ID: 15,dd,0b"});
}

// The check compares all three identification bytes; it does not keep them.
TEST_F(P89Lpc932Test, TheIdentificationCheckBeforeEraseWriteAndConfig) {
  struct Case {
    const char* line;
    bool passes;
  };
  const Case cases[] = {
      {"P89LPC932 1 len=512 sec=64", true},
      {"P89LPC932 1 #15,DD,0B len=512 sec=64", true},
      {"P89LPC932 1 #15,DD,0C len=512 sec=64", false},
      {"P89LPC932 1 #16,DD,0B len=512 sec=64", false},
  };
  for (int32_t code : {OpErase, OpWrite, OpWriteConfig}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << code << " " << c.line);
      Select(c.line, "P89LPC932");
      QueueConfig(Config(0x15, 0xDD, 0x0B));
      chipId[0] = 0x42;
      ClearLogAndFlag();
      Run(code);
      EXPECT_EQ(chipId[0], 0x42);
      if (c.passes) {
        EXPECT_EQ(errorFlag, 0);
        EXPECT_GT(Trace().size(), ReadConfig932(27).size());
      } else {
        EXPECT_EQ(errorFlag, 1);
        EXPECT_EQ(LogLines(), Lines{"Type error! "});
        EXPECT_TRACE(Trace(), ReadConfig932(27));
      }
    }
  }
}

TEST_F(P89Lpc932Test, EraseSendsTheGlobalEraseAndGoesOnWhateverTheStatus) {
  SelectDip28();
  QueueConfig(Config(0, 0, 0));
  model.QueueSamples(std::vector<uint8_t>(20, 0x80));  // busy at every try
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({ReadConfig932(27), kWaitGoesOut, PowerOn932(27), PowerCheck(), SelectReg(3), L(1, false),
                              Write(0x72), L(1, true), WaitReady(20), L(1, true), {"--- flush"}, kVccOff}));
}

// Pages of "sec=" bytes while below the last address; the last one is written whole.
TEST_F(P89Lpc932Test, WritePagesFromTheDeviceLinesPageSize) {
  SelectDip28("len=200 sec=64");
  FillBuffer(codeBuffer, 256);
  model.QueueSamples(std::vector<uint8_t>(20 + 4, 0x00));
  EXPECT_EQ(Run(OpWrite), 0);
  Lines page0 = Join({L(1, false), Register(3, 0x00), Register(0, 0), SelectReg(2)});
  for (int i = 0; i < 64; ++i) Append(page0, Join({Write(codeBuffer[i]), Strobe(), Strobe(), Strobe()}));
  Append(page0, Join({SetAddress(0), Command(0x48), {"--- flush"}, WaitReady()}));
  const Lines trace = Trace();
  const Lines head = Join({ReadConfig932(27), kWaitGoesOut, PowerOn932(27), PowerCheck(), page0});
  EXPECT_TRACE(Head(trace, head.size()), head);
  std::vector<uint8_t> data;
  for (int i = 0; i < 256; ++i) data.push_back(codeBuffer[i]);
  const std::vector<uint8_t> ports = Values(trace, "CmdPort1");
  // Each page (0, 64, 128 and 192, written whole): 0x00 (page load), 0 (address
  // low), its 64 bytes, its address and 0x48.
  std::vector<uint8_t> want;
  for (int page = 0; page < 256; page += 64) {
    want.insert(want.end(), {0x00, 0x00});
    want.insert(want.end(), data.begin() + page, data.begin() + page + 64);
    want.insert(want.end(), {static_cast<uint8_t>(page), 0x00, 0x48});
  }
  EXPECT_EQ(std::vector<uint8_t>(ports.end() - static_cast<long>(want.size()), ports.end()), want);
  EXPECT_EQ(Tail(trace, 1), kVccOff);
}

// A page size that is missing, not positive, or too long for one batch of the
// command buffer is refused before anything is sent.
TEST_F(P89Lpc932Test, WriteRefusesAnUnusablePageSize) {
  for (const char* keys : {"len=512", "len=512 sec=0", "len=512 sec=-64", "len=512 sec=4096"}) {
    SCOPED_TRACE(keys);
    SelectDip28(keys);
    ClearLogAndFlag();
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

TEST_F(P89Lpc932Test, WriteConfigWritesEachByteWithItsOwnPowerOnAndWarnsAboutStatus) {
  SelectDip28();
  optionRecord[0] = 0xFFFFFF5A;
  optionRecord[64] = 0x1234;  // the low byte goes
  optionRecord[65] = 2;
  for (int i = 0; i < 8; ++i) optionRecord[66 + i] = static_cast<uint32_t>(0x10 + i);
  QueueConfig(Config(0, 0, 0));
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpWriteConfig), 0);
  const Lines trace = Trace();
  Lines byte0 = Join({PowerOn932(27), L(1, false), Register(3, 0x6C), Register(0, 0), Register(2, 0x5A), L(1, true),
                      SelectReg(3), WaitReady()});
  const Lines head = Join({ReadConfig932(27), kWaitGoesOut, byte0});
  EXPECT_TRACE(Head(trace, head.size()), head);
  std::vector<uint8_t> want = {0x6C, 0x00};  // the check
  const std::pair<int, int> bytes[] = {{0, 0x5A}, {2, 0x34}, {3, 0x02}, {8, 0x10},  {9, 0x11}, {10, 0x12},
                                       {11, 0x13}, {12, 0x14}, {13, 0x15}, {14, 0x16}, {15, 0x17}};
  for (const auto& [index, value] : bytes) {
    want.insert(want.end(), {0x6C, static_cast<uint8_t>(index), static_cast<uint8_t>(value)});
  }
  EXPECT_EQ(Values(trace, "CmdPort1"), want);
  EXPECT_EQ(Count(trace, "CmdSetting SettingVccPin 27"), 1 + 11);
  EXPECT_EQ(Tail(trace, 1), kVccOff);
  EXPECT_EQ(LogLines(), Lines{"Warning: Status must be 1 or 0!"});

  optionRecord[65] = 1;
  QueueConfig(Config(0, 0, 0));
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(P89Lpc932Test, ReadConfigLogsTheBytesAndSetsTheOptionWords) {
  SelectDip28();
  QueueConfig(Config(0x15, 0xDD, 0x0B));
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), ReadConfig932(27));
  EXPECT_EQ(LogLines(), Lines{"a0,a1,a2,a3,a4,a5,a6,a7,a8,a9,aa,ab,ac,ad,ae,af,15,dd,0b,"});
  EXPECT_EQ(optionRecord[0], 0xA0u);
  EXPECT_EQ(optionRecord[64], 0xA2u);
  EXPECT_EQ(optionRecord[65], 0xA3u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(optionRecord[66 + i], 0xA8u + i) << i;
}

// Read and Verify, which the script disables: power on, the power check, address
// 0, then per block of 64 the control command 0x80, the data register and 64
// clocked reads; the chip steps the address itself.
Lines ReadBlock932() {
  return Join({Command(0x80), SelectReg(2), Repeat(ClockRead(), 64), {"--- flush", "CmdReply64", "--- read 64"}});
}
Lines ReadHead932(int vcc) { return Join({PowerOn932(vcc), PowerCheck(), SetAddress(0)}); }

// Blocks from 0 while below the last address (199): 0, 64, 128 and 192, the last
// one read whole into the buffer.
TEST_F(P89Lpc932Test, ReadFillsTheBufferInBlocksOf64) {
  SelectDip28("len=200 sec=64");
  std::vector<uint8_t> samples(256);
  for (int i = 0; i < 256; ++i) samples[i] = static_cast<uint8_t>(i * 7 + 3);
  model.QueueSamples(samples);
  std::fill(codeBuffer, codeBuffer + 300, 0x55);
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({ReadHead932(27), Repeat(ReadBlock932(), 4), kVccOff}));
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 256), samples);
  EXPECT_EQ(codeBuffer[256], 0x55);
}

// The blocks of Read compared with the buffer up to the last address: the first
// difference ends it with VCC off; bytes past the last address are not compared.
TEST_F(P89Lpc932Test, VerifyComparesTheBlocksUpToTheLastAddress) {
  struct Case {
    int differsAt;  // -1: none
    int32_t flag;
    int blocks;
  };
  // (The difference in block 128 last: its Verify leaves the last block's samples unread.)
  for (const Case& c : {Case{-1, 0, 4}, Case{199, 1, 4}, Case{200, 0, 4}, Case{130, 1, 3}}) {
    SCOPED_TRACE(c.differsAt);
    SelectDip28("len=200 sec=64");
    FillBuffer(codeBuffer, 256);
    std::vector<uint8_t> samples(codeBuffer, codeBuffer + 256);
    if (c.differsAt >= 0) samples[c.differsAt] ^= 0xFF;
    model.QueueSamples(samples);
    errorFlag = 1;
    errorAddress = 0;
    EXPECT_EQ(Run(OpVerify), c.flag);
    EXPECT_TRACE(Trace(), Join({ReadHead932(27), Repeat(ReadBlock932(), c.blocks), kVccOff}));
    if (c.flag == 1) {
      EXPECT_EQ(errorAddress, c.differsAt);
      EXPECT_EQ(errorData, samples[c.differsAt]);
    }
  }
}

TEST_F(P89Lpc932Test, ReadAndVerifyEndAtAFailedPowerCheck) {
  for (int32_t code : {OpRead, OpVerify}) {
    SCOPED_TRACE(code);
    SelectDip28();
    model.SetPowerGood(false);
    ClearLogAndFlag();
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRACE(Trace(), Join({PowerOn932(27), WeakPowerCheck()}));
    model.SetPowerGood(true);
  }
}

// Blank, which the script disables, examines nothing: it closes the progress
// window, sends nothing and leaves the error flag as it was.
TEST_F(P89Lpc932Test, BlankOnlyClosesTheProgressWindow) {
  for (int32_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    SelectDip28();
    DispRun1->ShowForm();
    errorFlag = flag;
    EXPECT_EQ(Run(OpBlank), flag);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_FALSE(DispRun1->Visible());
  }
}

// Against a chip: Erase, Write and Verify pass, the chip holds the code, the
// configuration written reads back, and a byte that differs stops Verify at its
// address.
TEST_F(P89Lpc932Test, AChipHoldsWhatWriteSentAndVerifyFindsAByteThatDiffers) {
  SelectDip28("len=200 sec=64 vcc=3300");
  qeltest::Lpc932Chip chip(model, 256);
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  FillBuffer(codeBuffer, 256);
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 256, chip.memory.begin()));  // the last page whole
  EXPECT_EQ(Run(OpVerify), 0);
  chip.memory[0x83] ^= 0x40;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x83);
  EXPECT_EQ(errorData, chip.memory[0x83]);

  optionRecord[0] = 0x5A;
  optionRecord[64] = 0x12;
  optionRecord[65] = 0x01;
  errorFlag = 0;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(chip.config[0], 0x5A);
  EXPECT_EQ(chip.config[2], 0x12);
  EXPECT_EQ(chip.config[3], 0x01);
  optionRecord[0] = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[0], 0x5Au);
  EXPECT_EQ(optionRecord[64], 0x12u);
}

// ================================================================ P89Lpc90x

// How the chip's bytes travel: bit 0 as bit 7, bit 1 as bit 6 ...
int Reverse(int byte) {
  int out = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (byte & (1 << bit)) out |= 0x80 >> bit;
  }
  return out;
}

Lines Send(std::initializer_list<int> bytes) {
  Lines lines;
  for (int byte : bytes) lines.push_back("LpcSend " + Hex(Reverse(byte)));
  return lines;
}
Lines Query(int command) { return Join({Send({command}), {"LpcReceive"}}); }
Lines Status(int count, const std::string& wait) { return Repeat(Join({Query(15), {wait}}), count); }
Lines PowerOn90x(int vcc) {
  Lines lines = Join({VccTo(0), L(3, false), L(2, false), L(1, false), {"--- flush"}, VccTo(vcc)});
  Append(lines, Repeat(Join({L(3, true), L(3, false)}), 7));
  Append(lines, Join({L(3, true), {"CmdWait100us", "--- flush"}}));
  return lines;
}
Lines ReadConfig90x(int vcc) {
  Lines lines = PowerOn90x(vcc);
  for (int i = 0; i < 19; ++i) Append(lines, Join({Send({14, 0x6C, 8, i}), Query(13)}));
  Append(lines, Join({{"CmdReply64", "--- read 64"}, kVccOff}));
  return lines;
}

TEST(Lpc90xBitReversal, TheDecoderSeesTheBytesReversed) {
  EXPECT_EQ(Reverse(0x01), 0x80);
  EXPECT_EQ(Reverse(0x0E), 0x70);
  EXPECT_EQ(Reverse(0x6C), 0x36);
  EXPECT_EQ(Reverse(0xF0), 0x0F);
  EXPECT_EQ(Reverse(Reverse(0xA7)), 0xA7);
}

class P89Lpc90xTest : public Mcs51ModuleTest {
 protected:
  void SetUp() override {
    Mcs51ModuleTest::SetUp();
    for (int i = 0; i < 19; ++i) chip.config[i] = static_cast<uint8_t>(0xC0 + i);
    chip.config[16] = 0x15;
    chip.config[17] = 0x00;
    chip.config[18] = 0x1A;
  }
  // The 8-pin chip on this qel7720: row 11, VCC on 17.
  void Select8(const std::string& head = "LPC901 1", const std::string& keys = "len=512 pkg=8") {
    Select(head + " " + keys, "P89LPC901");
  }
  Lines Check() { return Join({ReadConfig90x(17)}); }

  Lpc90xChip chip{model, 512};
};

TEST_F(P89Lpc90xTest, DescribesItsRowsAndSubType2On7720SelectsRow12) {
  const ScriptLines script = Join({{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "25 Config"}, SharedScript(), kGrid});
  ExpectDescribedRows(
      {
          {ModelQel7710, "LPC901 1 len=1024 pkg=8", 1, {0x3FF, 0, 0, 8, 0, 24, 0x00FF0000, 0}, "lpc901.bit"},
          {ModelQel7710, "LPC901 2 len=1024 pkg=14", 2, {0x3FF, 0, 0, 8, 0, 10, 0xF8001FC0, 0x7}, "lpc910.bit"},
          {ModelQel7720, "LPC901 0 len=1024 pkg=8", 10, {0x3FF, 0, 0, 8, 0, 0, 0, 0}, "lpc910pIsp.bit"},
          // Socket pins 16, 17, 23, 24 and 25.
          {ModelQel7720, "LPC901 2 len=1024 pkg=14", 12, {0x3FF, 0, 0, 8, 0, 17, 0x01C18000, 0}, "lpc910p14.bit"},
          {ModelQel7720, "LPC901 3 len=2048 pkg=16", 13, {0x7FF, 0, 0, 8, 0, 16, 0xFC003FC0, 0x7}, "lpc910p16.bit"},
      },
      "P89LPC912", script);
  // Row 12 routes VCC to socket pin 23.
  Select("LPC901 2 len=1024 pkg=14", "P89LPC912");
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Head(Trace(), 10), Head(PowerOn90x(23), 10));
}

TEST_F(P89Lpc90xTest, InitRoutesVccOffThenGroundAndSets3300Millivolts) {
  Select8();
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VppLevelLines(0), {"--- flush", "CmdSetting SettingVppPin 0", "--- flush"},
                              VccTo(0), {"--- flush", "CmdSetting SettingGndPin 24", "--- flush"}, VccLevelLines(33)}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "8 Pin");
}

TEST_F(P89Lpc90xTest, TheInSystemRowShowsTheCableForItsPinCount) {
  for (const char* keys : {"len=512 pkg=8", "len=512 pkg=20"}) {
    SCOPED_TRACE(keys);
    MainForm->TabSheet3->SetCaption("none");
    Select8("LPC901 0", keys);
    EXPECT_EQ(selectedSubType, 10);
    EXPECT_EQ(MainForm->TabSheet3->Caption(), "ISP/ICP Connection");
  }
}

// Both ways: the configuration read goes out reversed and comes back reversed.
TEST_F(P89Lpc90xTest, ReadIdSendsAndReceivesReversedBytes) {
  Select8();
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), ReadConfig90x(17));
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0x15, 0x00, 0x1A}));
  EXPECT_EQ(LogLines(), Lines{"ID: 15,00,1a"});
  EXPECT_EQ(chip.commands[0], (std::vector<uint8_t>{14, 0x6C}));
  EXPECT_EQ(chip.commands[1], (std::vector<uint8_t>{8, 0}));
  EXPECT_EQ(chip.commands[2], std::vector<uint8_t>{13});
}

// The check logs the identification and the comparison; the first two bytes count.
TEST_F(P89Lpc90xTest, TheIdentificationCheckBeforeEraseBlankWriteAndConfig) {
  struct Case {
    const char* head;
    bool passes;
    Lines log;
  };
  const Case cases[] = {
      {"LPC901 1", true, {"ID: 15,00,1a", "R=(15,00,1a)  S=(00,00,00)"}},
      {"LPC901 1 #15,00,77", true, {"ID: 15,00,1a", "R=(15,00,1a)  S=(15,00,77)"}},
      {"LPC901 1 #15,01,1A", false, {"ID: 15,00,1a", "R=(15,00,1a)  S=(15,01,1a)", "Type error!"}},
  };
  for (int32_t code : {OpErase, OpBlank, OpWrite, OpWriteConfig}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << code << " " << c.head);
      Select8(c.head);
      ClearLogAndFlag();
      Run(code);
      EXPECT_EQ(errorFlag, c.passes ? 0 : 1);
      EXPECT_EQ(LogLines(), c.log);
      if (!c.passes) {
        EXPECT_TRACE(Trace(), Check());
      }
    }
  }
}

TEST_F(P89Lpc90xTest, EraseReadsTheStatusAfterVccIsOff) {
  struct Case {
    uint8_t status;
    int32_t flag;
    Lines log;
  };
  for (const Case& c : {Case{0xF0, 0, {}}, Case{0x70, 1, {"Erase error! "}}}) {
    SCOPED_TRACE(c.status);
    Select8();
    chip.status = c.status;
    chip.memory[3] = 0x00;
    ClearLogAndFlag();
    EXPECT_EQ(Run(OpErase), c.flag);
    EXPECT_TRACE(Trace(), Join({Check(), kWaitGoesOut, PowerOn90x(17), Send({14, 0x72}), Lines(10, "CmdWait10ms"),
                                Status(2, "CmdWait1ms"), {"--- flush"}, kVccOff, {"--- flush", "CmdWait10ms", "CmdReply64",
                                                                                 "--- read 64"}}));
    const Lines log = LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Lines(log.begin() + 2, log.end()), c.log);
    EXPECT_EQ(chip.memory[3], 0xFF);
  }
}

// The chip checks itself, 32 status reads and two blank results per step; the
// step's address is not sent.
TEST_F(P89Lpc90xTest, BlankAsksTheChipStepByStep) {
  Select8("LPC901 1", "len=96 pkg=8");
  errorFlag = 1;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpBlank), 0);
  Lines step = Join({Send({10, 0, 14, 0x19}), Status(32, "CmdWait100us"), Repeat(Join({Query(5), {"CmdWait100us"}}), 2),
                     {"CmdReply64", "--- read 64"}});
  EXPECT_TRACE(Trace(), Join({Check(), kWaitGoesOut, PowerOn90x(17), Repeat(step, 3), kVccOff}));

  chip.memory[200] = 0x00;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_TRACE(Trace(), Join({Check(), kWaitGoesOut, PowerOn90x(17), step, kVccOff}));
}

TEST_F(P89Lpc90xTest, WriteSendsPagesOf16WithTheirLowAddressByte15On) {
  Select8("LPC901 1", "len=0x120 pkg=8");
  FillBuffer(codeBuffer, 0x120);
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpWrite), 0);
  auto page = [](int a) {
    Lines lines = Send({14, 0x00, 8, 0});
    for (int i = 0; i < 16; ++i) Append(lines, Send({4, codeBuffer[a + i]}));
    Append(lines, Join({Send({8, (a & 0xFF) + 15, 10, a >> 8, 14, 0x48}), Status(4, "CmdWait1ms"),
                        {"CmdReply64", "--- read 64"}}));
    return lines;
  };
  Lines want = Join({Check(), kWaitGoesOut, PowerOn90x(17)});
  for (int a = 0; a < 0x11F; a += 16) Append(want, page(a));
  Append(want, kVccOff);
  EXPECT_TRACE(Trace(), want);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x120, chip.memory.begin()));
  EXPECT_EQ(chip.commands[chip.commands.size() - 3 - 4], (std::vector<uint8_t>{8, 0x1F}));  // page 0x110
}

TEST_F(P89Lpc90xTest, AWriteStatusOtherThanF0EndsTheWrite) {
  Select8();
  chip.status = 0x00;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpWrite), 1);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "--- read 64"), 2);  // the check and the first page
  EXPECT_EQ(Tail(trace, 1), kVccOff);
  EXPECT_EQ(LogLines().size(), 2u);  // no message of its own
}

TEST_F(P89Lpc90xTest, WriteConfigPowersOnOnceAndOnlyTheFirstByteCounts) {
  auto byte = [](int index, int value) {
    return Join({Send({14, 0x6C, 8, index, 12, value}), Status(8, "CmdWait1ms"), {"CmdReply64", "--- read 64"}});
  };
  Select8();
  optionRecord[0] = 0x5A;
  optionRecord[64] = 0x34;
  optionRecord[65] = 0x01;
  for (int i = 0; i < 8; ++i) optionRecord[66 + i] = static_cast<uint32_t>(0x10 + i);
  chip.configStatus[2] = 0x00;  // a byte after the first: not looked at
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({Check(), kWaitGoesOut, PowerOn90x(17), byte(0, 0x5A), byte(2, 0x34), byte(3, 0x01),
                              byte(8, 0x10), byte(9, 0x11), byte(10, 0x12), byte(11, 0x13), kVccOff}));
  EXPECT_EQ(chip.config[0], 0x5A);
  EXPECT_EQ(chip.config[11], 0x13);
  EXPECT_EQ(chip.config[12], 0xCC);  // four sector bytes only

  chip.configStatus[0] = 0x00;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpWriteConfig), 1);
  EXPECT_TRACE(Trace(), Join({Check(), kWaitGoesOut, PowerOn90x(17), byte(0, 0x5A), kVccOff}));
}

// Verify, which the script disables, reads nothing: VCC goes to the row's pin and
// control lines 1, 3 and 2 are queued high, to go out with whatever is sent next;
// the error flag stays as it was.
TEST_F(P89Lpc90xTest, VerifyRoutesVccAndQueuesThreeLinesHigh) {
  for (int32_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    Select8();
    errorFlag = flag;
    EXPECT_EQ(Run(OpVerify), flag);
    EXPECT_TRACE(Trace(), Lines{"CmdSetting SettingVccPin 17"});
    FlushCommands();
    EXPECT_TRACE(Trace(), Join({VccTo(17), L(1, true), L(3, true), L(2, true)}));
  }
}

TEST_F(P89Lpc90xTest, ReadConfigLogsTheBytesAndSetsTheOptionWords) {
  Select8();
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), ReadConfig90x(17));
  EXPECT_EQ(LogLines(), Lines{"c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,ca,cb,cc,cd,ce,cf,15,00,1a,"});
  EXPECT_EQ(optionRecord[0], 0xC0u);
  EXPECT_EQ(optionRecord[64], 0xC2u);
  EXPECT_EQ(optionRecord[65], 0xC3u);
  EXPECT_EQ(optionRecord[73], 0xCFu);
}

}  // namespace
