// Mdt2000 ("MDT2000") and Mdt2051 ("MDT2051"): the MDT2000-family twins on "mdt2000.bit".
#include <gtest/gtest.h>

#include "app/disp_run.h"
#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mdt_otp.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;

// A row's wiring: supply pins, the five lines (strobe, half select, read strobe,
// clock, reset) and the data port with its sample.
struct Wiring {
  int vpp, vcc, gnd;
  int strobe, half, read, clock, reset;
  int port;
  const char* sample;
};
constexpr Wiring k18Pin = {15, 25, 16, 8, 9, 3, 7, 6, 0, "CmdSampleBus"};
constexpr Wiring k28Pin = {34, 8, 10, 3, 4, 5, 10, 11, 1, "CmdSampleLines"};

std::string Port(const Wiring& w, int value) { return "CmdPort" + Number(w.port) + " " + Hex(value); }

Lines Clocks(const Wiring& w, int count) { return Repeat({LineHigh(w.clock), LineLow(w.clock)}, count); }

// The power-up of the Mdt2000 (full) or the Mdt2051, after a flush, firmware 3 on the qel7720.
Lines PowerOn(const Wiring& w, bool full) {
  Lines lines;
  if (full) lines = {"CmdWriteRegister 27 0", "--- flush"};
  Append(lines, {"CmdSetting SettingPullUps 1", "--- flush"});
  Append(lines, {LineLow(1), LineHigh(w.strobe), LineHigh(w.read), LineLow(w.half), "--- flush",
                 "CmdSetting SettingVccPin " + Number(w.vcc), "--- flush", "CmdWait10ms", LineLow(w.reset)});
  if (full) lines.push_back("CmdWait1ms");
  lines.push_back(LineHigh(w.reset));
  if (full) Append(lines, {"CmdWait1ms", "--- flush"});
  return lines;
}

// Entering an area: power-up, line 1 low and the area on the port, VPP, the
// clock pulses (four on the Mdt2000), line 1 for the direction.
Lines Enter(const Wiring& w, bool full, int area, bool reading) {
  return Join({PowerOn(w, full),
               {LineLow(1), Port(w, area), "--- flush", "CmdSetting SettingVppPin " + Number(w.vpp), "--- flush"},
               Clocks(w, full ? 4 : 0),
               {reading ? LineHigh(1) : LineLow(1)}});
}

Lines ReadWord(const Wiring& w) {
  return Join({{LineLow(w.half)}, Clocks(w, 4),
               {LineLow(w.read), w.sample, LineHigh(w.read), LineHigh(w.half), LineLow(w.read), w.sample, LineHigh(w.read)}});
}

Lines Block(const Wiring& w) { return Join({Repeat(ReadWord(w), 32), {"CmdReply64", "--- read 64"}}); }

Lines WriteWord(const Wiring& w, uint32_t value, int pulseMs) {
  const Lines pulse(static_cast<size_t>(pulseMs), "CmdWait1ms");
  return Join({{LineLow(1), LineLow(w.half), Port(w, value & 0x7F)}, Clocks(w, 4), {LineLow(w.strobe)}, pulse,
               {LineHigh(w.strobe), LineHigh(w.half), Port(w, (value >> 7) & 0xFF), LineLow(w.strobe)}, pulse,
               {LineHigh(w.strobe)}});
}

class MdtTest : public McuModuleTest {
 protected:
  void SetUp() override {
    McuModuleTest::SetUp();
    MainForm->dataFilePath = "c:\\code.BIN";
  }
  // A chip wired as the row says.
  qeltest::MdtParallelChip& Seat(const Wiring& w, int words) {
    chip = std::make_unique<qeltest::MdtParallelChip>(
        model,
        qeltest::MdtParallelChip::Wiring{w.port, static_cast<uint8_t>(w.port == 0 ? CmdSampleBus : CmdSampleLines),
                                         static_cast<uint8_t>(w.strobe), static_cast<uint8_t>(w.half)},
        words);
    return *chip;
  }
  std::unique_ptr<qeltest::MdtParallelChip> chip;
};

// ---------------------------------------------------------------- configuration word

struct Mdt2000Config {
  uint32_t osc, ost, flags;  // choices 1 and 2, configuration word 0
  uint32_t word;
};

const mcu::MdtChoiceField kMdt2000Choices[] = {{0, 128, {9, 6, 5, 10}}, {4, 129, {10, 9, 6, 5}}};
const mcu::MdtFlagField kMdt2000Flags[] = {{8, 0, 2, 1}, {10, 1, 2, 1}, {12, 2, 1, 2}};

TEST(MdtConfigWord, Mdt2000EncodingAndDecoding) {
  const mcu::MdtConfigLayout layout = {kMdt2000Choices, kMdt2000Flags};
  // bits 3..0 oscillator, 7..4 start-up delay, 9..8 WDT, 11..10 PED, 13..12 Security
  const Mdt2000Config cases[] = {
      {0, 0, 0b000, 0x2 << 12 | 0x1 << 10 | 0x1 << 8 | 10 << 4 | 9},
      {1, 1, 0b111, 0x1 << 12 | 0x2 << 10 | 0x2 << 8 | 9 << 4 | 6},
      {2, 2, 0b001, 0x2 << 12 | 0x1 << 10 | 0x2 << 8 | 6 << 4 | 5},
      {3, 3, 0b110, 0x1 << 12 | 0x2 << 10 | 0x1 << 8 | 5 << 4 | 10},
  };
  for (const Mdt2000Config& c : cases) {
    SCOPED_TRACE(c.word);
    uint32_t record[144] = {};
    record[0] = 0xFFFFFFF8 | c.flags;  // the grid leaves the bits without a row at 1
    record[128] = c.osc;
    record[129] = c.ost;
    EXPECT_EQ(mcu::MdtEncodeConfig(layout, record), c.word);
    uint32_t back[144] = {};
    back[0] = 0xFFFFFFFF;
    mcu::MdtDecodeConfig(layout, c.word, back);
    EXPECT_EQ(back[128], c.osc);
    EXPECT_EQ(back[129], c.ost);
    EXPECT_EQ(back[0], c.flags);  // exactly the decoded flags
  }
  // Blank (4) and ??? (5), or any other item, write 15; 15 reads back as Blank,
  // a value outside the table as ???.
  uint32_t record[144] = {};
  record[0] = 0xFFFFFFFF;
  record[128] = 4;
  record[129] = 77;
  EXPECT_EQ(mcu::MdtEncodeConfig(layout, record) & 0xFF, 0xFFu);
  mcu::MdtDecodeConfig(layout, 0x3F0F | 3 << 4, record);
  EXPECT_EQ(record[128], 4u);
  EXPECT_EQ(record[129], 5u);
  EXPECT_EQ(record[0], 0u);  // fields of 3 are no set flag
}

TEST(MdtConfigWord, Mdt2051EncodingAndDecoding) {
  const mcu::MdtChoiceField choices[] = {{0, 128, {9, 6, 5, 10}}};
  const mcu::MdtFlagField flags[] = {{4, 0, 1, 2}, {6, 1, 1, 2}, {8, 2, 2, 1}, {10, 3, 2, 1}, {12, 4, 1, 2}};
  const mcu::MdtConfigLayout layout = {choices, flags};
  // bits 5..4 PRD, 7..6 PUT, 9..8 WDT, 11..10 PED, 13..12 Security
  const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
      {0, 0b00000, 2u << 12 | 1u << 10 | 1u << 8 | 2u << 6 | 2u << 4 | 9},
      {3, 0b11111, 1u << 12 | 2u << 10 | 2u << 8 | 1u << 6 | 1u << 4 | 10},
      {1, 0b00101, 2u << 12 | 1u << 10 | 2u << 8 | 2u << 6 | 1u << 4 | 6},
      {2, 0b11010, 1u << 12 | 2u << 10 | 1u << 8 | 1u << 6 | 2u << 4 | 5},
  };
  for (const auto& [osc, bits, word] : cases) {
    SCOPED_TRACE(word);
    uint32_t record[144] = {};
    record[0] = 0xFFFFFFE0 | bits;
    record[128] = osc;
    EXPECT_EQ(mcu::MdtEncodeConfig(layout, record), word);
    uint32_t back[144] = {};
    mcu::MdtDecodeConfig(layout, word, back);
    EXPECT_EQ(back[128], osc);
    EXPECT_EQ(back[0], bits);
  }
  uint32_t record[144] = {};
  mcu::MdtDecodeConfig(layout, 0x000F, record);
  EXPECT_EQ(record[128], 4u);
  mcu::MdtDecodeConfig(layout, 0x0003, record);
  EXPECT_EQ(record[128], 5u);
}

// ---------------------------------------------------------------- Mdt2000

TEST_F(MdtTest, Mdt2000DescribesItsRows) {
  Select("MDT2000 1", "MDT2005");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{1023, 0, 0, 8, 0, 16, 0x1FFFF800, 0}));
  const ScriptLines script = Describe();
  ASSERT_EQ(script.size(), 29u + 1u + 3u + 1u);
  EXPECT_EQ(script[10], "$Radio1:04,OSC(震荡方式)");
  EXPECT_EQ(script[24], "$Radio3:00,写速度");
  EXPECT_EQ(ScriptLines(script.end() - 5, script.end()),
            (ScriptLines{"$Grid1:", "n=WDT(看门狗),l=1,a=0,b=0", "n=PED(上电检测),l=1,a=0,b=1",
                         "n=Security(加密位),l=1,a=0,b=2", "$end"}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "18 Pin");

  Select("MDT2000 4", "MDT2020");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{4095, 0, 0, 8, 0, 10, 0xFFFFFAC0, 0x7}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "28 Pin");

  // The 18-pin rows have no contact test on the qel6630, 6640 and 6685; the 28-pin rows keep theirs.
  UseProgrammer(ModelQel6630, "qel6630 ver3.10", "3.10");
  Select("MDT2000 1", "MDT2005");
  EXPECT_EQ(DeviceOutWords()[6], 0u);
  Select("MDT2000 3", "MDT2015");
  EXPECT_EQ(DeviceOutWords()[6], 0xFFFFFAC0u);
}

TEST_F(MdtTest, Mdt2000InitTrace) {
  Select("MDT2000 2", "MDT2010");
  EXPECT_EQ(Init(), 0);
  // VCC's flush is the last write.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"CmdSetting SettingGndPin 16", "--- flush"}, VppLevel(12000), ThenNextWrite(),
                              {"--- flush"}, Head(VccLevel(4400), 3)}));
  EXPECT_EQ(LoadedDesign(), "mdt2000.bit");
}

// Rows 3 and 4 put the data on port 1 and sample the lines; the others use port 0 and the bus.
TEST_F(MdtTest, Mdt2000BlankByPortAndSample) {
  const std::tuple<const char*, Wiring, int> cases[] = {{"MDT2000 1", k18Pin, 512}, {"MDT2000 3", k28Pin, 512}};
  for (const auto& [line, wiring, words] : cases) {
    SCOPED_TRACE(line);
    Select(line, "MDT2005");
    qeltest::MdtParallelChip& seated = Seat(wiring, words);
    EXPECT_EQ(Run(OpBlank), 0);
    EXPECT_TRACE(Trace(), Join({Enter(wiring, true, 1, true), ReadWord(wiring), {"CmdReply64", "--- read 64"}, SuppliesOff(),
                                ThenNextWrite(), Enter(wiring, true, 0, true), Repeat(Block(wiring), 16), SuppliesOff()}));
    seated.program[511] = 0x3FFE;
    EXPECT_EQ(Run(OpBlank), 1);
    EXPECT_EQ(errorAddress, 1022);
    EXPECT_EQ(errorData, 0x7E);
    seated.config[0] = 0x3F80;  // bits 6..0 not all set
    errorAddress = 5;
    EXPECT_EQ(Run(OpBlank), 1);
    EXPECT_EQ(errorAddress, 5);
    EXPECT_EQ(Count(Trace(), "--- read 64"), 1);
  }
}

TEST_F(MdtTest, Mdt2000WriteAtTheChosenSpeedThenVerifyAndRead) {
  Select("MDT2000 1", "MDT2005");
  qeltest::MdtParallelChip& seated = Seat(k18Pin, 512);
  for (int i = 0; i < 1024; i += 2) {
    codeBuffer[i] = static_cast<uint8_t>(i * 7);
    codeBuffer[i + 1] = static_cast<uint8_t>(i >> 4 & 0x3F);
  }
  optionRecord[130] = 3;  // 4 ms
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  const Lines head = Join({Enter(k18Pin, true, 0, false), {"--- flush"}, WriteWord(k18Pin, codeBuffer[1] << 8 | codeBuffer[0], 4),
                           WriteWord(k18Pin, codeBuffer[3] << 8 | codeBuffer[2], 4)});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "CmdWait1ms"), 2 + 512 * 2 * 4);
  // A flush before words 0, 32, ..., 480: sixteen blocks of words, the last sent
  // by the first of the two settings that end the write.
  EXPECT_EQ(Blocks(trace).size(), Blocks(Enter(k18Pin, true, 0, false)).size() + 16 + 2);
  EXPECT_EQ(Tail(trace, 3), SuppliesOff());
  for (int word = 0; word < 512; ++word) EXPECT_EQ(seated.program[word], (codeBuffer[2 * word + 1] << 8 | codeBuffer[2 * word]) & 0x3FFF);

  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Enter(k18Pin, true, 0, true), Repeat(Block(k18Pin), 16), SuppliesOff()}));
  codeBuffer[701] ^= 0x20;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 700);
  EXPECT_EQ(errorData, codeBuffer[700] & 0x7F);

  std::fill_n(codeBuffer, 1024, 0);
  errorFlag = 1;
  EXPECT_EQ(Run(OpRead), 1);
  for (int word = 0; word < 512; ++word) {
    ASSERT_EQ(codeBuffer[2 * word] | codeBuffer[2 * word + 1] << 8, seated.program[word]) << word;
  }
  EXPECT_TRACE(Trace(), Join({Enter(k18Pin, true, 0, true), Repeat(Block(k18Pin), 16), SuppliesOff()}));
}

TEST_F(MdtTest, ThePulseLengthFollowsTheWriteSpeed) {
  const std::tuple<const char*, uint32_t, int> cases[] = {
      {"MDT2000 1", 0, 1}, {"MDT2000 1", 1, 2}, {"MDT2000 1", 3, 4}, {"MDT2000 1", 9, 4},  // beyond the list: its last
      {"MDT2051 1", 0, 4}, {"MDT2051 1", 2, 4},
  };
  for (const auto& [line, speed, ms] : cases) {
    SCOPED_TRACE(std::string(line) + " speed " + std::to_string(speed));
    Select(line, "MDT");
    optionRecord[130] = speed;
    optionRecord[0] = 0xFFFFFFFF;
    Run(OpWriteConfig);
    const Lines trace = Trace();
    // The strobe low, the pulse, the strobe high: twice.
    size_t low = std::find(trace.begin(), trace.end(), LineLow(8)) - trace.begin();
    ASSERT_LT(low + static_cast<size_t>(ms) + 1, trace.size());
    EXPECT_EQ(Lines(trace.begin() + static_cast<std::ptrdiff_t>(low) + 1, trace.begin() + static_cast<std::ptrdiff_t>(low) + 1 + ms),
              Lines(static_cast<size_t>(ms), "CmdWait1ms"));
    EXPECT_EQ(trace[low + static_cast<size_t>(ms) + 1], LineHigh(8));
  }
}

// Without an image the family can take, Write fails and sends nothing.
TEST_F(MdtTest, WriteRefusesAnotherFile) {
  for (const char* line : {"MDT2000 1", "MDT2051 1"}) {
    SCOPED_TRACE(line);
    Select(line, "MDT");
    MainForm->dataFilePath = "c:\\code.TXT";
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"File format error!"}));
  }
}

TEST_F(MdtTest, Mdt2000ConfigurationReadAndWritten) {
  Select("MDT2000 1", "MDT2005");
  qeltest::MdtParallelChip& seated = Seat(k18Pin, 512);
  seated.config[0] = 0x1000 | 0x0800 | 0x0200 | 5 << 4 | 6;  // Security, PED, WDT set; 80 ms; XTAL
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Config = 1a56"});
  EXPECT_EQ(optionRecord[128], 1u);
  EXPECT_EQ(optionRecord[129], 3u);
  EXPECT_EQ(optionRecord[0], 7u);
  EXPECT_TRACE(Trace(), Join({Enter(k18Pin, true, 1, true), ReadWord(k18Pin), {"CmdReply64", "--- read 64"}, SuppliesOff()}));

  seated.config[0] = 0x3FFF;
  optionRecord[0] = 0xFFFFFFFA;  // WDT and Security clear, PED set
  optionRecord[128] = 3;
  optionRecord[129] = 0;
  optionRecord[130] = 1;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpWriteConfig), 0);
  const uint32_t word = 2u << 12 | 2u << 10 | 1u << 8 | 10u << 4 | 10u;
  EXPECT_EQ(LogLines(), std::vector<std::string>{"29AA"});
  EXPECT_EQ(seated.config[0], word);
  EXPECT_TRUE(DispRun1->Visible());
  EXPECT_TRACE(Trace(), Join({Enter(k18Pin, true, 1, false), WriteWord(k18Pin, word, 2), {"--- flush"}, SuppliesOff()}));
}

// ---------------------------------------------------------------- Mdt2051

TEST_F(MdtTest, Mdt2051DescribesAndTraces) {
  Select("MDT2051 1", "MDT2051");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 0, 0, 8, 0, 16, 0x1FFFF800, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:",
                                     "21,26,28,30,31,", "$Radio1:04,OSC(震荡方式)", "LFXT(低频晶震)", "XTAL(普通晶震)",
                                     "HFXT(高频晶震)", "RC(阻容震荡)", "Blank(空)", "???", "$Grid1:", "n=PRD,l=1,a=0,b=0",
                                     "n=PUT,l=1,a=0,b=1", "n=WDT(看门狗),l=1,a=0,b=2", "n=PED,l=1,a=0,b=3",
                                     "n=Security(加密位),l=1,a=0,b=4", "$end"}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "18 Pin");

  Seat(k18Pin, 1024);
  std::fill_n(codeBuffer, 2048, 0xFF);
  // Verify: no pin drivers, no reset waits, no clocks after VPP; VCC back at 4.4 V at the end.
  const Lines vccBack = {"--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVccLevel 44", "--- flush", "CmdWait10ms"};
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Enter(k18Pin, false, 0, true), Repeat(Block(k18Pin), 32), SuppliesOff(), vccBack}));
  codeBuffer[0] = 0;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(Tail(Trace(), vccBack.size() + 3), Join({SuppliesOff(), vccBack}));

  optionRecord[0] = 0xFFFFFFFF;
  optionRecord[128] = 2;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpWriteConfig), 1);  // the failed Verify's flag stays
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Config = 1a55"});
  EXPECT_TRACE(Trace(), Join({Enter(k18Pin, false, 1, false), WriteWord(k18Pin, 0x1A55, 4), {"--- flush"}, SuppliesOff()}));
}

// Each field of the MDT2051's configuration word through the module: WriteConfig
// sends the word its table builds, ReadConfig decodes it back into the choice
// list and the grid. The words are the chip's: bits 3..0 the oscillator (LFXT 9,
// XTAL 6, HFXT 5, RC 10, any other item 15), 5..4 PRD and 7..6 PUT (set 1, clear
// 2), 9..8 WDT and 11..10 PED (set 2, clear 1), 13..12 Security (set 1, clear 2).
TEST_F(MdtTest, Mdt2051ConfigurationFieldByField) {
  struct Case {
    const char* field;
    uint32_t oscillator;  // choice 1
    uint32_t flags;       // grid bits: PRD, PUT, WDT, PED, Security
    uint32_t word;
    uint32_t readOscillator;
  };
  const Case cases[] = {
      {"none set, LFXT", 0, 0b00000, 0x2000 | 0x400 | 0x100 | 0x80 | 0x20 | 9, 0},
      {"PRD", 0, 0b00001, 0x2000 | 0x400 | 0x100 | 0x80 | 0x10 | 9, 0},
      {"PUT", 0, 0b00010, 0x2000 | 0x400 | 0x100 | 0x40 | 0x20 | 9, 0},
      {"WDT", 0, 0b00100, 0x2000 | 0x400 | 0x200 | 0x80 | 0x20 | 9, 0},
      {"PED", 0, 0b01000, 0x2000 | 0x800 | 0x100 | 0x80 | 0x20 | 9, 0},
      {"Security", 0, 0b10000, 0x1000 | 0x400 | 0x100 | 0x80 | 0x20 | 9, 0},
      {"all set", 0, 0b11111, 0x1000 | 0x800 | 0x200 | 0x40 | 0x10 | 9, 0},
      {"XTAL", 1, 0b00000, 0x2000 | 0x400 | 0x100 | 0x80 | 0x20 | 6, 1},
      {"HFXT", 2, 0b00000, 0x2000 | 0x400 | 0x100 | 0x80 | 0x20 | 5, 2},
      {"RC", 3, 0b00000, 0x2000 | 0x400 | 0x100 | 0x80 | 0x20 | 10, 3},
      {"Blank", 4, 0b00000, 0x2000 | 0x400 | 0x100 | 0x80 | 0x20 | 15, 4},
      {"???", 5, 0b00000, 0x2000 | 0x400 | 0x100 | 0x80 | 0x20 | 15, 4},  // written as 15, read as Blank
  };
  Select("MDT2051 1", "MDT2051");
  qeltest::MdtParallelChip& seated = Seat(k18Pin, 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    seated.config[0] = 0x3FFF;
    optionRecord[0] = 0xFFFFFFE0 | c.flags;  // bits without a grid row stay 1
    optionRecord[128] = c.oscillator;
    MainForm->RichEdit2->Clear();
    Run(OpWriteConfig);
    EXPECT_EQ(seated.config[0], c.word);
    EXPECT_EQ(LogLines(), std::vector<std::string>{FormatText("Config = %04x", c.word)});
    // The configuration area for writing (no pin drivers, no reset waits, no clocks
    // after VPP), the word's two halves with 4 ms strobes, VPP and VCC off.
    EXPECT_TRACE(Trace(), Join({Enter(k18Pin, false, 1, false), WriteWord(k18Pin, c.word, 4), {"--- flush"}, SuppliesOff()}));

    optionRecord[0] = 0xFFFFFFFF;
    optionRecord[128] = 7;
    MainForm->RichEdit2->Clear();
    Run(OpReadConfig);
    EXPECT_EQ(optionRecord[128], c.readOscillator);
    EXPECT_EQ(optionRecord[0], c.flags);  // exactly the decoded flags
    EXPECT_EQ(LogLines(), std::vector<std::string>{FormatText("Config = %04x", c.word)});
    // The configuration area for reading, one word, its reply, VPP and VCC off.
    EXPECT_TRACE(Trace(), Join({Enter(k18Pin, false, 1, true), ReadWord(k18Pin), {"CmdReply64", "--- read 64"}, SuppliesOff()}));
  }
}

}  // namespace
