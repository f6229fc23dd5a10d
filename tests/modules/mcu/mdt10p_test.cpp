// Mdt10P7x ("MDT10P7X") and Mdt10P53 ("MDT10P8PIN"): the MDT10P twins, driven by
// 5-bit commands in 13-bit frames.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mdt10p.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;

// ---------------------------------------------------------------- pure pieces

TEST(Mdt10PFrames, TheCommandGoesReversedInBitsFourToZero) {
  // The expected values are written out by hand, not computed with the product's helpers, because
  // the traces further down build their frames with those same helpers and could not show an error
  // in them.
  struct Case {
    uint8_t command, data;
    uint8_t reversed;
    uint16_t frame;
  };
  // Frame = data << 5 | the command with its five bits mirrored. Command 2 is 00010, mirrored
  // 01000, so with data 0x34 the frame is 0x680 | 0x08 = 0x688. Data 0x80 reaches bit 12, the top
  // of the 13 bits.
  const Case cases[] = {
      {2, 0x34, 0b01000, 0x34 << 5 | 0b01000},  {4, 0xFF, 0b00100, 0xFF << 5 | 0b00100},
      {6, 0xFF, 0b01100, 0x1FE0 | 0b01100},     {10, 0x01, 0b01010, 0x20 | 0b01010},
      {12, 0x00, 0b00110, 0b00110},             {18, 0x7F, 0b01001, 0x7F << 5 | 0b01001},
      {20, 0x00, 0b00101, 0b00101},             {22, 0xFF, 0b01101, 0x1FE0 | 0b01101},
      {28, 0x00, 0b00111, 0b00111},             {1, 0x80, 0b10000, 0x1000 | 0b10000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mcu::Mdt10PReversed(c.command), c.reversed) << int{c.command};
    EXPECT_EQ(mcu::Mdt10PFrame(c.command, c.data), c.frame) << int{c.command};
  }
}

// Each sample carries seven bits of the 14-bit word in its bits 7..1: the first gives bits 6..0,
// the second bits 13..7. For 0x1234 these are 0x34 and 0x24, seen one place higher as 0x68 and
// 0x48.
TEST(Mdt10PFrames, AWordFromItsTwoSamples) {
  struct Case {
    uint8_t first, second;
    uint32_t word;
  };
  const Case cases[] = {
      {0xFF, 0xFF, 0x3FFF},  // bit 0 of each sample is ignored
      {0xFE, 0xFE, 0x3FFF},  {0x00, 0x00, 0x0000}, {0x68 | 1, 0x48, 0x1234},  // 0x1234: bits 6..0 = 0x34, 13..7 = 0x24
      {0x02, 0x00, 0x0001},  {0x00, 0x02, 0x0080},
  };
  for (const Case& c : cases) EXPECT_EQ(mcu::Mdt10PWordValue(c.first, c.second), c.word) << int{c.first} << " " << int{c.second};
}

// Each flag becomes a two-bit field holding one of two patterns. A set flag gives 1 for PRD and
// PUT/OST, 2 for WDT and PED, 0 for Security; a clear one gives 2, 1 and 3 in turn. Choices 0 to 4
// become oscillator values 9, 6, 5, 10 and 15, and without the oscillator the field stays 15. The
// first row thus adds up to 0x0E59.
TEST(Mdt10PConfigWord, BuiltFromTheChoiceAndTheFlags) {
  struct Case {
    uint32_t flags;  // configuration word 0 bits 1..5 (the others 1, as the grid leaves them)
    uint32_t osc;
    bool withOscillator;
    uint32_t word;
  };
  // bits 3..0 oscillator, 5..4 PRD, 7..6 PUT/OST, 9..8 WDT, 11..10 (PUT/OST | PED), 13..12 Security
  const Case cases[] = {
      {0b111110, 0, true, 0u << 12 | 3u << 10 | 2u << 8 | 1u << 6 | 1u << 4 | 9},
      {0b000000, 1, true, 3u << 12 | 3u << 10 | 1u << 8 | 2u << 6 | 2u << 4 | 6},
      {0b000100, 2, true, 3u << 12 | 1u << 10 | 1u << 8 | 1u << 6 | 2u << 4 | 5},  // OST set, no PED: 1 | 1
      {0b010000, 3, true, 3u << 12 | 2u << 10 | 1u << 8 | 2u << 6 | 2u << 4 | 10},  // PED set, OST clear: 2 | 2
      {0b111110, 3, false, 0u << 12 | 3u << 10 | 2u << 8 | 1u << 6 | 1u << 4 | 15},
      {0b111110, 4, true, 0u << 12 | 3u << 10 | 2u << 8 | 1u << 6 | 1u << 4 | 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    uint32_t record[144] = {};
    // The mask 0xFFFFFFC1 has bits 1..5 clear, so these come from the case alone, while the other
    // bits stay 1.
    record[0] = 0xFFFFFFC1 | c.flags;
    // Element 128 of the record is the oscillator choice, an item number and not the value that
    // goes into the word.
    record[128] = c.osc;
    EXPECT_EQ(mcu::Mdt10PBuildConfigWord(record, c.withOscillator), c.word);
  }
  // OST set and bit 4 without a row (it reads 1): bits 11..10 are 3; OST clear: 2.
  uint32_t record[144] = {};
  // With bit 2 and bit 4 both set the field is 1 | 2 = 3. Clearing bit 2 (0xFFFFFFFB) turns the
  // first part into 2, and 2 | 2 stays 2.
  record[0] = 0xFFFFFFFF;
  EXPECT_EQ(mcu::Mdt10PBuildConfigWord(record, false) >> 10 & 3, 3u);
  record[0] = 0xFFFFFFFB;
  EXPECT_EQ(mcu::Mdt10PBuildConfigWord(record, false) >> 10 & 3, 2u);
}

// The way back from word to grid. In the blank word every two-bit field is 3, which reads as a
// clear flag. Security depends on bit 13 alone: field value 1 sets the flag, 2 does not.
TEST(Mdt10PConfigWord, DecodedIntoTheChoiceAndTheFlags) {
  const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
      {0x3FFF, 4, 0b000000},  // blank: oscillator 15 is item 4
      {0u << 12 | 2u << 10 | 2u << 8 | 1u << 6 | 1u << 4 | 9, 0, 0b111110},
      {3u << 12 | 1u << 10 | 1u << 8 | 2u << 6 | 2u << 4 | 6, 1, 0b000000},
      {1u << 12 | 1u << 10 | 1u << 8 | 2u << 6 | 2u << 4 | 5, 2, 0b100000},  // bit 13 clear: Security
      {2u << 12 | 1u << 10 | 1u << 8 | 2u << 6 | 2u << 4 | 10, 3, 0b000000},
      {0x3FF3, 4, 0b000000},  // any other oscillator value
  };
  for (const auto& [word, osc, flags] : cases) {
    uint32_t record[144] = {};
    // Starting from all ones shows that the decoder replaces the whole element: the expected flags
    // leave bits 6 and up at 0.
    record[0] = 0xFFFFFFFF;
    mcu::Mdt10PDecodeConfig(word, record);
    EXPECT_EQ(record[128], osc) << word;
    EXPECT_EQ(record[0], flags) << word;
  }
}

// ---------------------------------------------------------------- traces

std::string Port0(int value) { return "CmdPort0 " + Hex(value); }

// A frame: line 2 low, line 5 high, the frame on ports 0 and 1, line 2 high, the wait.
Lines Frame(int command, int data, bool olderFirmware = true) {
  // The 13 bits are split over two ports, the low byte on port 0 and the upper five bits on port
  // 1. Frame(6, 0xFF) is 0x1FEC, so port 0 gets 0xEC and port 1 gets 0x1F.
  const uint16_t frame = mcu::Mdt10PFrame(static_cast<uint8_t>(command), static_cast<uint8_t>(data));
  Lines lines = {LineLow(2), LineHigh(5), Port0(frame & 0xFF), "CmdPort1 " + Hex(frame >> 8), LineHigh(2)};
  if (olderFirmware) {
    Append(lines, {"CmdWait50us", "CmdWait50us"});
  } else {
    lines.push_back("CmdNop");
  }
  return lines;
}

Lines Command(int command, bool wait = true) {
  Lines lines = {LineLow(2), LineLow(5), Port0(mcu::Mdt10PReversed(static_cast<uint8_t>(command))), LineHigh(2)};
  if (wait) lines.push_back("CmdWait50us");
  return lines;
}

// One word read: the sample after frame 6 holds bits 6..0, the one after frame 22 bits 13..7, in
// the order Mdt10PWordValue takes them. Command 20 closes the item; no address is sent between one
// word and the next.
Lines ReadItem() { return Join({Frame(6, 0xFF), {"CmdSampleBus"}, Frame(22, 0xFF), {"CmdSampleBus"}, Command(20)}); }

// One word written, upper part first. Frame 18 takes the bits from 7 up and frame 2 the low byte,
// so bit 7 travels in both: 0x0080 is sent as 1 and then 0x80. Commands 12 and 28 enclose each of
// the two 1 ms pulses.
Lines WriteItem(uint32_t word) {
  return Join({Frame(18, (word >> 7) & 0xFF), Frame(2, word & 0xFF), Command(12), {"CmdWait1ms"}, Command(28),
               Command(12), {"CmdWait1ms"}, Command(28), Command(20)});
}

// Area 0 holds the program words and area 1 the configuration words. The selection comes once,
// after the entry and before the first item.
Lines SelectArea(int area) { return Join({Frame(10, area), Command(4)}); }

struct Pins {
  int vpp, vcc, gnd;
};
// The supply pins the entry routes for "MDT10P7X 7", in the order VPP, VCC, ground.
constexpr Pins kRow7 = {20, 17, 24};

// Mdt10P7xEnterProgramming, step by step, with a good supply on firmware 3.
Lines Entry7x(const Pins& p = kRow7) {
  return Join({{"CmdWriteRegister 27 0", "--- flush", "CmdSetting SettingGndPin " + Number(p.gnd), "--- flush",
                "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", LineLow(3)},
               Lines(5, "CmdWait1ms"),
               {"--- flush", "CmdSetting SettingVccPin " + Number(p.vcc), "--- flush", "CmdWait10ms", LineHigh(3), "CmdWait1ms",
                "--- flush", "CmdSetting SettingVppPin " + Number(p.vpp), "--- flush"},
               PowerCheck(),
               Lines(100, "CmdWait1ms"),
               {"--- flush"}});
}

// Mdt10P53EnterProgramming: the supply checked first, then ground, VCC off, the
// pull-ups, VCC with line 3 low, VPP at once, 100 ms.
Lines Entry53() {
  return Join({{"CmdWriteRegister 27 0", "--- flush"},
               PowerCheck(),
               {"CmdSetting SettingGndPin 24", "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms",
                "--- flush", "CmdSetting SettingPullUps 1", "--- flush", LineLow(3)},
               Lines(5, "CmdWait1ms"),
               {"--- flush", "CmdSetting SettingVccPin 17", "--- flush", "CmdWait10ms", LineHigh(3), "--- flush",
                "CmdSetting SettingVppPin 20", "--- flush"},
               Lines(100, "CmdWait1ms"),
               {"--- flush"}});
}

// 32 words of two samples each fill exactly one 64-byte reply. An area of 64 words is therefore
// two blocks, one of 512 words sixteen.
Lines Block() { return Join({Repeat(ReadItem(), 32), {"CmdReply64", "--- read 64"}}); }

class Mdt10PTest : public McuModuleTest {
 protected:
  void SetUp() override {
    McuModuleTest::SetUp();
    // The MDT writes refuse a file type they cannot take before anything is sent, so the write
    // tests need an accepted extension here.
    MainForm->dataFilePath = "c:\\code.MHX";
  }
  qeltest::Mdt10PChip chip{model, 4096};
};

TEST_F(Mdt10PTest, Mdt10P7xDescribesByCfg) {
  Select("MDT10P7X 7", "MDT10P53");
  // The first word is the last byte address of the buffer range: 2047 for 1024 words of two bytes.
  // With "len=512" it becomes 1023.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 0, 0, 8, 0, 24, 0x00FF0000, 0}));
  const ScriptLines head = {"$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "21,26,28,30,31,"};
  const ScriptLines oscillator = {"$Radio1:04,OSC(震荡方式)", "LFXT(低频晶震)", "XTAL(普通晶震)", "HFXT(高频晶震)",
                                  "RC(阻容震荡)", "Blank(空)", "???"};
  // The b= number of each row is the flag's bit in configuration word 0, the same bits 1 to 5 that
  // Mdt10PBuildConfigWord turns into fields.
  ScriptLines want = Join({head, oscillator, {"$Grid1:", "n=PRD(电源范围控制),l=1,a=0,b=1", "n=PUT(振荡延迟),l=1,a=0,b=2",
                                             "n=WDT(看门狗),l=1,a=0,b=3", "n=PED(电源边沿检测),l=1,a=0,b=4",
                                             "n=Security(加密位),l=1,a=0,b=5", "$end"}});
  EXPECT_EQ(Describe(), want);
  // Group 1 has no oscillator choice.
  Select("MDT10P7X 5 cfg=1", "MDT10P43");
  EXPECT_EQ(Describe(), Join({head, {"$Grid1:", "n=Security(加密位),l=1,a=0,b=5", "$end"}}));
  Select("MDT10P7X 3 cfg=3", "MDT10P55");
  // PRD and PED have no row in this group, and bit 2 is labelled OST instead of PUT.
  EXPECT_EQ(Describe(), Join({head, oscillator, {"$Grid1:", "n=OST,l=1,a=0,b=2", "n=WDT(看门狗),l=1,a=0,b=3",
                                                 "n=Security(加密位),l=1,a=0,b=5", "$end"}}));
  Select("MDT10P7X 3 cfg=4", "MDT10P55");
  // Only the length is checked: the grid heading, four rows and "$end", which leaves no room for
  // the oscillator list.
  EXPECT_EQ(Describe().size(), head.size() + 1 + 4 + 1);
}

TEST_F(Mdt10PTest, Mdt10P7xInitLoadsTheRowsDesignAndLen) {
  Select("MDT10P7X 7 len=512", "MDT10P53");
  EXPECT_EQ(DeviceOutWords()[0], 1023u);
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"CmdSetting SettingGndPin 24", "--- flush"}, VccLevel(5000), VppLevel(12000)}));
  EXPECT_EQ(LoadedDesign(), "mdt10p8pin.bit");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "8 Pin");

  const std::tuple<const char*, const char*, const char*> rows[] = {
      {"MDT10P7X 1", "mdt10p73.bit", "28 Pin"},           {"MDT10P7X 2", "mdt10p40pin.bit", "40 Pin"},
      {"MDT10P7X 4", "mdt10p14_16_18fan.bit", "18 Pin"}, {"MDT10P7X 6", "mdt10p14_16_18fan.bit", "16 Pin"},
      {"MDT10P7X 13", "mdt10p14_18std.bit", "none"},     {"MDT10P7X 16", "mdt10p16std.bit", "none"},
      {"MDT10P7X 17", "mdt10p8pin.bit", "none"},
  };
  // Init is not called here: Select alone must leave the row's design loaded.
  for (const auto& [line, design, caption] : rows) {
    SCOPED_TRACE(line);
    // The caption is reset first, so a row that leaves it alone shows "none" and not the caption
    // of the row before.
    MainForm->GroupBoxPar->SetCaption("none");
    Select(line, "MDT10P");
    EXPECT_EQ(LoadedDesign(), design);
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), caption);  // rows 11 to 17 show no placement
  }
}

// A "len=" of 512 on row 7 limits every operation to 512 words.
TEST_F(Mdt10PTest, Mdt10P7xBlankReadsTheArea) {
  Select("MDT10P7X 7 len=512", "MDT10P53");
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Entry7x(), SelectArea(0), Repeat(Block(), 16), SuppliesOff()}));

  // 0x3F7F has only bit 7 clear, which the second sample carries. The first sample is still 0xFF,
  // and that is the one reported. The address counts bytes: word 200 is at 400.
  chip.program[200] = 0x3F7F;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 400);
  EXPECT_EQ(errorData, 0xFF);  // the first sample as read
}

// Verify compares whole bytes: a buffer word 0xFFFF is no blank chip word.
TEST_F(Mdt10PTest, Mdt10P7xVerifyComparesWholeBytes) {
  Select("MDT10P7X 7 len=64", "MDT10P53");
  // A blank chip word is 0x3FFF, stored as FF 3F. Against FF FF only the high byte differs, yet
  // the reported address is that of the word's first byte, 0.
  std::fill_n(codeBuffer, 128, 0xFF);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0);
  for (int i = 0; i < 128; i += 2) codeBuffer[i + 1] = 0x3F;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Entry7x(), SelectArea(0), Repeat(Block(), 2), SuppliesOff()}));
}

TEST_F(Mdt10PTest, Mdt10P7xWriteThenRead) {
  Select("MDT10P7X 7 len=64", "MDT10P53");
  // The buffer holds each word low byte first. The high byte is masked to six bits because the
  // chip keeps 14, otherwise the read back could not match. For i = 100 the bytes are 0xF4 and
  // 0x21, the word 0x21F4.
  for (int i = 0; i < 128; i += 2) {
    codeBuffer[i] = static_cast<uint8_t>(i * 5);
    codeBuffer[i + 1] = static_cast<uint8_t>(i / 3 & 0x3F);
  }
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 1);  // Write leaves the flag as it was
  const Lines trace = Trace();
  // The first word is compared step by step; the pulse count and the chip's contents cover the
  // other 63.
  const Lines head = Join({Entry7x(), SelectArea(0), {"--- flush"}, WriteItem(codeBuffer[1] << 8 | codeBuffer[0])});
  EXPECT_TRACE(Head(trace, head.size()), head);
  // Two 1 ms pulses a word; a flush before words 0, 16, 32, 48 and one after the loop.
  EXPECT_EQ(Count(trace, "CmdWait1ms"), 64 * 2 + 5 + 1 + 100);
  EXPECT_EQ(Tail(trace, 4), Join({{"--- flush"}, SuppliesOff()}));
  for (int word = 0; word < 64; ++word) EXPECT_EQ(chip.program[word], codeBuffer[2 * word + 1] << 8 | codeBuffer[2 * word]);

  const std::vector<uint8_t> written(codeBuffer, codeBuffer + 128);
  std::fill_n(codeBuffer, 128, 0);
  // The 1 is still the flag set before the write, which Read leaves alone as well. The buffer
  // comparison below is what proves the read.
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 128), written);
  EXPECT_TRACE(Trace(), Join({Entry7x(), SelectArea(0), Repeat(Block(), 2), SuppliesOff()}));
}

TEST_F(Mdt10PTest, Mdt10P7xConfiguration) {
  Select("MDT10P7X 7", "MDT10P53");
  // The fields add up to 0x0A55, the value in the log. Oscillator value 5 is choice 2, and each of
  // the five fields holds its "set" pattern, hence 0b111110.
  chip.config[0] = 0u << 12 | 2u << 10 | 2u << 8 | 1u << 6 | 1u << 4 | 5;
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Option = 0a55"});
  EXPECT_EQ(optionRecord[128], 2u);
  EXPECT_EQ(optionRecord[0], 0b111110u);
  // Only three words are sampled, but the reply is still fetched as a full 64 bytes.
  EXPECT_TRACE(Trace(), Join({Entry7x(), SelectArea(1), Repeat(ReadItem(), 3), {"CmdReply64", "--- read 64"}, SuppliesOff()}));

  // The word built, two program pulses (10 ms, then 1 ms), the word read back
  // into configuration word 0.
  chip.config[0] = 0x3FFF;
  // All ones sets the five flags, and choice 1 gives oscillator value 6, so the built word is
  // 0x0E56.
  optionRecord[0] = 0xFFFFFFFF;
  optionRecord[128] = 1;
  MainForm->RichEdit2->Clear();
  const uint32_t word = 0u << 12 | 3u << 10 | 2u << 8 | 1u << 6 | 1u << 4 | 6;
  Run(OpWriteConfig);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Config = 0e56"});
  EXPECT_EQ(chip.config[0], word);
  // After a write this element holds the raw word read back, whereas OpReadConfig leaves the
  // decoded flags in it.
  EXPECT_EQ(optionRecord[0], word);
  // Frames 6 and 22 between the two pulses go out without a sample; only the ReadItem after the
  // second pulse takes the word. Its reply is fetched last, after the supplies are off.
  EXPECT_TRACE(Trace(), Join({Entry7x(), SelectArea(1), Frame(18, word >> 7 & 0xFF), Frame(2, word & 0xFF), Command(12),
                              {"CmdWait10ms"}, Command(28), Frame(6, 0xFF), Frame(22, 0xFF), Command(12), {"CmdWait1ms"},
                              Command(28), ReadItem(), {"CmdWait1ms", "CmdWait10ms"}, {"--- flush"}, SuppliesOff(),
                              ThenNextWrite(), {"CmdReply64", "--- read 64"}}));
}

// From firmware '5' on a frame ends with one CmdNop and a bare command with no
// wait (on the Mdt10P7x); below it a frame waits 2 x 50 us and a command 50 us.
TEST_F(Mdt10PTest, FrameWaitsFollowTheFirmware) {
  struct Case {
    const char* line;
    const char* firmware;
    bool olderFirmware;
    bool commandWait;
  };
  const Case cases[] = {
      {"MDT10P7X 7", "3.10", true, true},
      {"MDT10P7X 7", "5.01", false, false},
      {"MDT10P8PIN 1", "3.10", true, true},
      {"MDT10P8PIN 1", "5.01", false, true},  // the Mdt10P53 always waits after a command
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.firmware);
    Select(c.line, "MDT10P53");
    // The text is replaced after Select, so that the operation and not the selection runs with the
    // case's firmware. Exactly four characters are copied, without a terminator.
    std::memcpy(firmwareText, c.firmware, 4);
    Run(OpReadConfig);
    const Lines trace = Trace();
    // The area selection is one frame followed by one bare command, so this short piece shows both
    // waits. Area 1 is the one OpReadConfig selects.
    const Lines select = Join({Frame(10, 1, c.olderFirmware), Command(4, c.commandWait)});
    const auto at = std::search(trace.begin(), trace.end(), select.begin(), select.end());
    EXPECT_NE(at, trace.end());
    // Puts the older text back so that the next Select starts from 3.10 again.
    std::memcpy(firmwareText, "3.10", 4);
  }
}

// A weak supply ends every operation with VPP and VCC routed off: the Mdt10P7x
// after it routed them, the Mdt10P53 before anything is routed.
TEST_F(Mdt10PTest, AWeakSupplyEndsTheEntry) {
  model.SetPowerGood(false);
  Select("MDT10P7X 7", "MDT10P53");
  EXPECT_EQ(Run(OpRead), 1);
  const Lines entry = Entry7x();
  // Drops the 100 waits and the closing flush, which follow the check and must not be sent when it
  // fails.
  const Lines upToCheck(entry.begin(), entry.end() - 101);
  EXPECT_TRACE(Trace(), Join({upToCheck, SuppliesOff()}));
  EXPECT_TRUE(model.VppPins().empty());
  EXPECT_TRUE(model.VccPins().empty());

  Select("MDT10P8PIN 1", "MDT10P53");
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_TRACE(Trace(), Join({{"CmdWriteRegister 27 0", "--- flush"}, WeakPowerCheck()}));
  model.SetPowerGood(true);
}

TEST_F(Mdt10PTest, Mdt10P53DescribesAndBlanks) {
  Select("MDT10P8PIN 1", "MDT10P53");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 0, 0, 8, 0, 24, 0x00FF0000, 0}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "8 Pin");
  const ScriptLines head = {"$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "21,26,28,30,31,"};
  const ScriptLines rows = {"$Grid1:", "n=OST(20ms/80ms),l=1,a=0,b=2", "n=WDT(看门狗),l=1,a=0,b=3",
                            "n=Security(加密位),l=1,a=0,b=5", "$end"};
  EXPECT_EQ(Describe(), Join({head, rows}));
  Select("MDT10P8PIN 1 cfg=1", "MDT10P53");
  // The 7 extra lines are the oscillator heading and its six choices.
  EXPECT_EQ(Describe().size(), head.size() + 7 + rows.size());

  Select("MDT10P8PIN 1 len=32", "MDT10P53");
  // "len=32" is exactly one block, so a single reply covers the area.
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Entry53(), SelectArea(0), Block(), SuppliesOff()}));
}

// The oscillator goes into the word only for "cfg=" 1 on the Mdt10P53 (0, 3, 5, 6 on the Mdt10P7x).
TEST_F(Mdt10PTest, TheOscillatorFieldFollowsCfg) {
  // Choice 2 stands for oscillator value 5. Where the group has no oscillator the field must read
  // 15, whatever the record holds.
  const std::tuple<const char*, uint32_t> cases[] = {
      {"MDT10P8PIN 1", 15}, {"MDT10P8PIN 1 cfg=1", 5}, {"MDT10P7X 7", 5}, {"MDT10P7X 7 cfg=1", 15},
      {"MDT10P7X 7 cfg=5", 5}, {"MDT10P7X 7 cfg=4", 15},
  };
  for (const auto& [line, oscillator] : cases) {
    SCOPED_TRACE(line);
    Select(line, "MDT10P53");
    optionRecord[128] = 2;
    Run(OpWriteConfig);
    EXPECT_EQ(chip.config[0] & 0xF, oscillator);
    // Back to the blank word, so that a case expecting 5 cannot pass on the value the case before
    // it wrote.
    chip.config[0] = 0x3FFF;
  }
}

}  // namespace
