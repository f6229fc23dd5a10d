// Sn8P2602 ("SN8P2602"): the Sonix serial one-time-programmable chips.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/sonix.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;

struct PatternPair {
  int first, second;
};

// The pattern pairs of the mode entry, the mode last.
std::vector<PatternPair> ModePattern(int mode) {
  return {{0x69, 0x6A}, {0x96, 0x95}, {0x96, 0x95}, {0x69, 0x6A}, {0x96, 0x95},
          {0x69, 0x6A}, {0x69, 0x6A}, {mode, 0x94}};
}

// One pair: per bit, most significant first, line 5 the second byte's bit, line 1
// the first's, line 2 high and low; then 100 us.
Lines ModePair(PatternPair pair) {
  Lines lines;
  for (int bit = 7; bit >= 0; --bit) {
    lines.push_back(pair.second >> bit & 1 ? LineHigh(5) : LineLow(5));
    lines.push_back(pair.first >> bit & 1 ? LineHigh(1) : LineLow(1));
    lines.push_back(LineHigh(2));
    lines.push_back(LineLow(2));
  }
  lines.push_back("CmdWait100us");
  return lines;
}

Lines Ticks(int count) { return Lines(static_cast<size_t>(count), "CmdWait1ms"); }

struct Pins {
  int vcc, vpp;
};
constexpr Pins kPins18 = {25, 15};  // row 3

// The mode entry, step by step: lines 2, 3, 4 low, VCC off for 5 ms, VCC on,
// (500 ms on the cable), 4 ms, VPP, 3 ms, the power check, the pattern, 10 ms.
Lines EnterMode(int mode, Pins pins = kPins18, bool cable = false) {
  Lines lines = Join({{LineLow(2), LineLow(3), LineLow(4)}, Setting("SettingVccPin 0"), {"CmdWait10ms"}, Ticks(5),
                      Setting("SettingVccPin " + Number(pins.vcc)), {"CmdWait10ms"}, Ticks(cable ? 504 : 4),
                      Setting("SettingVppPin " + Number(pins.vpp)), Ticks(3), PowerCheck()});
  for (const PatternPair& pair : ModePattern(mode)) Append(lines, ModePair(pair));
  lines.push_back("CmdWait10ms");
  return lines;
}

Lines Shift(int byte) { return {"SonixShift " + Hex(byte)}; }

Lines Word(int value) {
  Lines lines;
  for (uint8_t byte : mcu::SonixWordBytes(static_cast<uint32_t>(value))) Append(lines, Shift(byte));
  return lines;
}

// The identification read: read mode, line 4 high, two samples after two zero bytes each.
Lines ReadChipId(Pins pins = kPins18) {
  return Join({EnterMode(0x97, pins), {LineHigh(4)}, Shift(0), Shift(0), {"CmdSampleBus"}, Shift(0), Shift(0),
               {"CmdSampleBus", "CmdReply64", "--- read 64"}, SuppliesOff()});
}

Lines ReadWordOf(int word) {
  return Join({Word(word), Shift(0xFF), Shift(0xFF), {"CmdSampleBus"}, Shift(0xFF), Shift(0xFF), {"CmdSampleBus"}});
}

Lines Block(int offset) {
  Lines lines;
  for (int word = offset / 2; word < offset / 2 + 32; ++word) Append(lines, ReadWordOf(word));
  Append(lines, {"CmdReply64", "--- read 64"});
  return lines;
}

// The entry of Blank (with its second power check) and Read, up to the first block.
Lines ReadingEntry(bool secondCheck) {
  Lines lines = Join({ReadChipId(), ThenNextWrite(), EnterMode(0x97), {LineHigh(4)}});
  // The second check sends the queue; without it the flush does.
  Append(lines, secondCheck ? PowerCheck() : Lines{"--- flush"});
  Append(lines, Repeat(Shift(0), 8));
  return lines;
}

Lines ProgrammingEntry() {
  return Join({ReadChipId(), ThenNextWrite(), EnterMode(0x96), {"CmdWait10ms", "CmdWait10ms", LineLow(5), LineLow(4)}});
}

class Sn8P2602Test : public McuModuleTest {
 protected:
  // SN8P2602P/S (row 3) with 8 words: code-last 15.
  void SelectChip(const std::string& keys = "len=8") { Select("SN8P2602 3 " + keys, "SN8P2602P/S 18Pin"); }
  qeltest::SonixSerialChip chip{model, 1024, {0x26, 0x02}};
};

TEST(SonixBits, EveryBitOfANibbleIsDoubled) {
  const uint8_t doubled[16] = {0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F,
                               0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF};
  for (uint32_t nibble = 0; nibble < 16; ++nibble) EXPECT_EQ(mcu::DoubleSonixNibble(nibble), doubled[nibble]) << nibble;
  struct Case {
    uint32_t word;
    std::array<uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {5, {0x00, 0x00, 0x00, 0x33}},       {0x1234, {0x03, 0x0C, 0x0F, 0x30}},
      {1023, {0x00, 0x0F, 0xFF, 0xFF}},    {0xFFFD, {0xFF, 0xFF, 0xFF, 0xF3}},
      {0x8001, {0xC0, 0x00, 0x00, 0x03}},
  };
  for (const Case& c : cases) EXPECT_EQ(mcu::SonixWordBytes(c.word), c.bytes) << c.word;
}

TEST_F(Sn8P2602Test, DescribesTheChipAndInitSetsUpTheDesign) {
  SelectChip("len=1024");
  // Socket pins 12, 15, 17, 18, 25, 28; ground on 16.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 2048, 0, 8, 0, 16, 0x09034800, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "24 Verify", "26 Lock", "$DisTool:",
                                     "21,25,29,30,31,", "$Grid1:", "$end"}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "18 Pin");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({{"SetupA 8", "SetupB 8"}, LoadBitstream(), {"CmdSetting SettingGndPin 16", "--- flush"}, VccLevel(5000),
                              VppLevel(12000)}));
  EXPECT_EQ(LoadedDesign(), "sn8p2602_12_ps.bit");

  // The SN8P2722's design name has no extension.
  Select("SN8P2602 16 len=1024", "SN8P2722P/S/X 20pin");
  EXPECT_EQ(LoadedDesign(), "sn8p2722psxPin20");
  EXPECT_EQ(model.LoadedDesign(), "sn8p2722psxPin20");
}

TEST_F(Sn8P2602Test, TheCableRowAndItsWiring) {
  struct Case {
    const char* keys;
    bool wiring;
  };
  for (const Case& c : {Case{"isp=1", true}, Case{"isp=4", true}, Case{"isp=5", false}}) {
    SCOPED_TRACE(c.keys);
    MainForm->TabSheet3->SetCaption("");
    Select(std::string("SN8P2602 7 len=8 ") + c.keys, "SN8P2602");
    EXPECT_EQ(selectedSubType, 0);
    EXPECT_EQ(LoadedDesign(), "sn8p2000isp.bit");
    EXPECT_EQ(MainForm->TabSheet3->Caption(), c.wiring ? "ISP/ICP Connection" : "");
    // No contact test, no ground.
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{15, 16, 0, 8, 0, 0, 0, 0}));
  }
  // On the cable the entry waits 500 ms more after VCC.
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Head(Trace(), EnterMode(0x97, {21, 22}, true).size()), EnterMode(0x97, {21, 22}, true));
}

TEST_F(Sn8P2602Test, ReadIdEntersTheReadModeAndLogsTheTwoBytes) {
  SelectChip();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), ReadChipId());
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Chip ID is : 2602"});
  EXPECT_EQ(chip.pattern, (std::vector<std::pair<uint8_t, uint8_t>>{
                              {0x69, 0x6A}, {0x96, 0x95}, {0x96, 0x95}, {0x69, 0x6A},
                              {0x96, 0x95}, {0x69, 0x6A}, {0x69, 0x6A}, {0x97, 0x94}}));
}

// A chip answering 0xFF is no chip: every operation stops after the ID read.
TEST_F(Sn8P2602Test, AChipIdOfFfStopsEveryOperation) {
  SelectChip();
  chip.id = {0xFF, 0xFF};
  for (int32_t code : {OpBlank, OpWrite, OpVerify, OpLock, OpRead}) {
    SCOPED_TRACE(code);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRACE(Trace(), ReadChipId());
    EXPECT_EQ(LogLines(), std::vector<std::string>{"No find chip!"});
  }
  EXPECT_EQ(chip.burns, 0);
}

TEST_F(Sn8P2602Test, BlankReadsEveryWordHighByteFirst) {
  SelectChip("len=64");  // two blocks
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({ReadingEntry(true), Block(0), Block(64), SuppliesOff()}));

  chip.program[40] = 0xFF7F;  // byte 81, the low byte, answered second
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 81);
  EXPECT_EQ(errorData, 0x7F);
  EXPECT_EQ(Tail(Trace(), 5), Join({{"CmdReply64", "--- read 64"}, SuppliesOff()}));
}

TEST_F(Sn8P2602Test, WriteSendsAddressAndDataWordsAndLeavesTheSecurityBit) {
  SelectChip();
  for (int i = 0; i < 16; ++i) codeBuffer[i] = static_cast<uint8_t>(i * 17);
  codeBuffer[10] = 0x34;  // word 5 = 0x1234
  codeBuffer[11] = 0x12;
  codeBuffer[14] = 0x00;  // the last word's low byte: bit 1 gets set
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(codeBuffer[14], 0x02);
  Lines words;
  for (int i = 0; i < 16; i += 2) {
    if (i % 16 == 0) words.push_back("--- flush");
    Append(words, Word(i / 2));
    Append(words, Word(codeBuffer[i] + 256 * codeBuffer[i + 1]));
    Append(words, {LineHigh(5), "CmdWait100us", "CmdWait100us", "CmdWait100us", "CmdWait100us", LineLow(5)});
  }
  EXPECT_TRACE(Trace(), Join({ProgrammingEntry(), words, {"--- flush"}, SuppliesOff()}));
  // The word 0x1234 at address 5 as bytes.
  const Lines word5 = Join({Shift(0x00), Shift(0x00), Shift(0x00), Shift(0x33), Shift(0x03), Shift(0x0C), Shift(0x0F),
                            Shift(0x30)});
  EXPECT_NE(std::search(words.begin(), words.end(), word5.begin(), word5.end()), words.end());
  EXPECT_EQ(chip.program[5], 0x1234);
  EXPECT_EQ(chip.program[7], 0xFF02);
  EXPECT_EQ(chip.burns, 8);

  // Written words verify; one that differs fails at its word with the high byte read.
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({ReadingEntry(true), Block(0), SuppliesOff()}));
  codeBuffer[7] = 0x55;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 6);
  EXPECT_EQ(errorData, 0x77);
}

TEST_F(Sn8P2602Test, LockProgramsTheLastWordWithBitOneClear) {
  SelectChip("len=1024");
  codeBuffer[2046] = 0xFF;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_EQ(codeBuffer[2046], 0xFD);
  EXPECT_TRACE(Trace(), Join({ProgrammingEntry(), Shift(0x00), Shift(0x0F), Shift(0xFF), Shift(0xFF), Shift(0xFF),
                              Shift(0xFF), Shift(0xFF), Shift(0xF3),
                              {LineHigh(5), "CmdWait1ms", LineLow(5), "--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chip.program[1023], 0xFFFD);
  EXPECT_EQ(chip.burns, 1);
}

TEST_F(Sn8P2602Test, ReadSwapsEachWordIntoLittleEndian) {
  SelectChip("len=32");
  chip.program[0] = 0x1234;
  chip.program[31] = 0xA55A;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(codeBuffer[0], 0x34);
  EXPECT_EQ(codeBuffer[1], 0x12);
  EXPECT_EQ(codeBuffer[62], 0x5A);
  EXPECT_EQ(codeBuffer[63], 0xA5);
  EXPECT_EQ(codeBuffer[2], 0xFF);
  EXPECT_TRACE(Trace(), Join({ReadingEntry(false), Block(0), SuppliesOff()}));
}

// A weak supply at the mode entry stops Write and Lock before any word: an OTP
// chip is not programmed on weak power.
TEST_F(Sn8P2602Test, AWeakSupplyStopsWriteAndLock) {
  SelectChip();
  model.SetPowerGood(false);
  for (int32_t code : {OpWrite, OpLock}) {
    SCOPED_TRACE(code);
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingPowerStatus 0"), 2);
    EXPECT_EQ(Tail(Trace(), 7), WeakPowerCheckEnd());
  }
  EXPECT_EQ(chip.burns, 0);
}

}  // namespace
