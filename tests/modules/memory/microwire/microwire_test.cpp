// The four 93Cxx Microwire modules, rows of one engine: Eeprom93CxxX8X16 ("P93")
// and Eeprom93CxxX8X16Pins ("P93C417"), one buffer byte per chip address;
// Eeprom93CxxX16 ("P93X16") and Eeprom93CxxX16Pins ("P93C417X16"), whole words.
#include <gtest/gtest.h>

#include "modules/memory/memory_module_test.h"
#include "microwire_trace.h"
#include "modules/memory/memory_entries.h"
#include "support/serial_pin_chips.h"

namespace {

using namespace memorytest;
using qeltest::MicrowireChip;

// What the four modules do differently, from their descriptions.
struct Module {
  const char* keyword;
  bool socket;             // socket pins 15.., no design, CmdSamplePins bit 1
  bool wholeWords;         // two buffer bytes per word
  bool routeGnd;           // the start routes ground (else only drives it low) ...
  bool driveGndLow;        // ... and drives it low
  bool vccThroughVpp;      // the chip's supply through the VPP routing
  bool orgBeforeEachWord;  // ORG high before every word, ORG and CS high before the erase
  bool powerOnlyInErase;
  bool endsAtLast;  // Verify, Write and Blank end the bar at lastAddress
};

const Module kX8X16 = {"P93", false, false, true, true, false, false, false, false};
const Module kX8X16Pins = {"P93C417", true, false, false, true, true, false, false, true};
const Module kX16 = {"P93X16", false, true, true, false, false, false, false, false};
const Module kX16Pins = {"P93C417X16", true, true, true, false, false, true, true, false};
const Module kModules[] = {kX8X16, kX8X16Pins, kX16, kX16Pins};

MicrowireBus Bus(const Module& m) {
  MicrowireBus bus;
  if (m.socket) bus = {.cs = 15, .sk = 16, .di = 17, .sample = "CmdSamplePins"};
  if (m.orgBeforeEachWord) bus.org = 24;
  return bus;
}

// The start of every operation: VPP off, every pin high, DI driven, DO an input,
// pin 7 high, SK and CS low, the supplies, ORG by the organisation; then the power
// check where the module checks it.
Lines Prepare(const Module& m, bool x16, bool powerCheck = true) {
  const int first = m.socket ? 15 : 17;
  auto pin = [&](int chipPin) { return chipPin <= 4 ? first + chipPin - 1 : (m.socket ? 18 + chipPin : 16 + chipPin); };
  const int cs = pin(1), sk = pin(2), di = pin(3), dout = pin(4), gnd = pin(5), org = pin(6), pin7 = pin(7), vcc = pin(8);
  Lines lines = {"CmdSetting SettingVppPin 0", "--- flush"};
  Append(lines, AllPins(true));
  Append(lines, {"CmdSetting SettingPinDrive " + Number(di), "--- flush", "CmdSetting SettingPinRelease " + Number(dout),
                 "--- flush", PinHigh(pin7), PinLow(sk), PinLow(cs)});
  if (m.routeGnd) Append(lines, {"--- flush", "CmdSetting SettingGndPin " + Number(gnd), "--- flush"});
  if (m.driveGndLow) lines.push_back(PinLow(gnd));
  if (m.vccThroughVpp) {
    Append(lines, {"--- flush", "CmdSetting SettingVppPin " + Number(vcc), "--- flush"});
  } else {
    if (lines.back() != "--- flush") lines.push_back("--- flush");
    Append(lines, {"CmdSetting SettingVccPin " + Number(vcc), "--- flush", "CmdWait10ms"});
  }
  Append(lines, {PinLevel(x16, org), "--- flush"});
  if (powerCheck) Append(lines, PowerCheck());
  return lines;
}

Lines SuppliesOff(const Module& m) {
  Lines lines = {"CmdSetting SettingVccPin 0"};
  if (m.vccThroughVpp) Append(lines, {"--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVppPin 0"});
  return lines;
}

class MicrowireTest : public MemoryModuleTest {
 protected:
  MicrowireChip::Pins ChipPins(const Module& m) {
    return m.socket ? MicrowireChip::SocketPins() : MicrowireChip::DesignPins();
  }
};

// ---------------------------------------------------------------- describe and init

TEST_F(MicrowireTest, DescribesTheChipAndTheDelayList) {
  const ScriptLines head = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,28,29,30,31,"};
  const ScriptLines delays = {"1  ms/byte", "2  ms/byte", "5  ms/byte ", "10 ms/byte", "20 ms/byte", "50 ms/byte "};
  const ScriptLines vcc = {"$Radio2:00,VCC(电压)", "5V", "3.3V", "2.5V"};
  struct Case {
    std::string line;
    uint32_t lastAddress;
    ScriptLines radio;
  };
  const Case cases[] = {
      {"P93 8", 2047, Join({{"$Radio1:03,Delay(写速度)"}, delays, vcc})},
      {"P93C417 9", 1023, Join({{"$Radio1:03,Delay(选择写延迟)"}, delays})},
      {"P93X16 5", 2047, Join({{"$Radio1:03,Delay(写速度)"}, delays, vcc})},
      {"P93C417X16 3", 511, Join({{"$Radio1:03,选择写速度"}, delays})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line + " cfg=2", "93C");
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{c.lastAddress, 0, 0, 8, 0, 0, 0, 0}));
    EXPECT_EQ(Describe(), Join({head, c.radio, {"$Grid1:", "$end"}}));
  }
}

TEST_F(MicrowireTest, TheDesignVariantsLoadTheMicrowireDesignTheSocketVariantsNone) {
  for (const Module& m : kModules) {
    SCOPED_TRACE(m.keyword);
    Select(std::string(m.keyword) + " 1", "93C46");
    loadedBitstreamPath = "none";
    EXPECT_EQ(Init(), 0);
    if (m.socket) {
      EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingBusMode 15", "--- flush"}, VppLevelLines(0),
                                  {"--- flush"}, VccLevelLines(50)}));
    } else {
      EXPECT_TRACE(Trace(), Join({VccLevelLines(50), {"--- flush"}, Head(LoadBitstream(), 7)}));
      EXPECT_EQ(LoadedDesign(), "p93cxxx.bit");
    }
  }
}

// ---------------------------------------------------------------- read

TEST_F(MicrowireTest, ReadTakesTheLowByteOrTheWholeWord) {
  struct Case {
    const Module& m;
    int row;
    int addrBits;
    int words;
    int bytes;  // buffer bytes
  };
  const Case cases[] = {
      {kX8X16, 4, 6, 64, 64},        // 93c46 x16: the low bytes
      {kX8X16Pins, 1, 7, 128, 128},  // 93c46 x8
      {kX16, 1, 6, 64, 128},
      {kX16Pins, 1, 6, 64, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m.keyword);
    const bool x16 = c.words * 2 == c.bytes || c.row == 4;
    Select(std::string(c.m.keyword) + " " + Number(c.row), "93C46");
    MicrowireChip chip(model, ChipPins(c.m), c.addrBits, x16 ? 16 : 8, c.words);
    for (int w = 0; w < c.words; ++w) chip.memory[static_cast<size_t>(w)] = static_cast<uint16_t>(x16 ? 0x1234 + w * 0x0101 : w * 3);
    chip.memory[5] = x16 ? 0xA55A : 0x5A;
    errorFlag = 0;
    EXPECT_EQ(Run(OpRead), 0);
    const MicrowireBus bus = Bus(c.m);
    Lines reads;
    for (int w = 0; w < c.words; ++w) Append(reads, bus.Read(w, c.addrBits, x16 ? 16 : 8));
    const Lines whole = Join({Prepare(c.m, x16, !c.m.powerOnlyInErase), reads, SuppliesOff(c.m)});
    EXPECT_TRACE(Trace(), whole);
    EXPECT_EQ(chip.orgMismatches, 0);
    // Verify of what was read and Blank of an erased chip read the same way.
    errorFlag = 1;
    EXPECT_EQ(Run(OpVerify), 0);
    EXPECT_TRACE(Trace(), whole);
    const std::vector<uint16_t> kept = chip.memory;
    std::fill(chip.memory.begin(), chip.memory.end(), x16 ? 0xFFFF : 0xFF);
    errorFlag = 1;
    EXPECT_EQ(Run(OpBlank), 0);
    EXPECT_TRACE(Trace(), whole);
    chip.memory = kept;
    Run(OpRead);
    if (c.m.wholeWords) {
      EXPECT_EQ(codeBuffer[10], 0x5A);
      EXPECT_EQ(codeBuffer[11], 0xA5);
      EXPECT_EQ(codeBuffer[0], 0x34);
      EXPECT_EQ(codeBuffer[1], 0x12);
    } else if (x16) {
      EXPECT_EQ(codeBuffer[0], 0x34);  // a word 0x1234 reads as its low byte
      EXPECT_EQ(codeBuffer[5], 0x5A);
      EXPECT_EQ(codeBuffer[6], 0x3A);
    } else {
      EXPECT_EQ(codeBuffer[5], 0x5A);
      EXPECT_EQ(codeBuffer[127], static_cast<uint8_t>(127 * 3));
    }
  }
}

// ---------------------------------------------------------------- write

TEST_F(MicrowireTest, WriteEnablesWritesEachWordWithItsWaitAndDisables) {
  struct Case {
    const Module& m;
    int row;
    int addrBits;
    int words;
  };
  const Case cases[] = {{kX8X16, 5, 8, 128}, {kX8X16Pins, 1, 7, 128}, {kX16, 1, 6, 64}, {kX16Pins, 1, 6, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m.keyword);
    const bool x16 = c.m.wholeWords || c.row >= 4;
    Select(std::string(c.m.keyword) + " " + Number(c.row), "93C");
    MicrowireChip chip(model, ChipPins(c.m), c.addrBits, x16 ? 16 : 8, c.words);
    FillBuffer(codeBuffer, 256);
    optionRecord[128] = 3;  // the initial item: 10 ms a word
    errorFlag = 1;
    Run(OpWrite);
    EXPECT_EQ(errorFlag, c.m.orgBeforeEachWord ? 0 : 1);  // only the x16 socket module clears it
    const MicrowireBus bus = Bus(c.m);
    const int step = c.m.wholeWords ? 2 : 1;
    Lines words;
    for (int w = 0; w < c.words; ++w) {
      const uint32_t value = c.m.wholeWords ? codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8 : codeBuffer[w];
      Append(words, Join({bus.Write(w, value, c.addrBits, x16 ? 16 : 8), Lines(10, "CmdWait1ms"), {"--- flush"}}));
    }
    EXPECT_TRACE(Trace(), Join({Prepare(c.m, x16, !c.m.powerOnlyInErase), bus.Ewen(c.addrBits), words,
                                bus.Ewds(c.addrBits), {"--- flush"}, SuppliesOff(c.m)}));
    for (int w = 0; w < c.words; ++w) {
      const uint16_t want = static_cast<uint16_t>(c.m.wholeWords ? codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8
                                                                 : codeBuffer[w]);
      ASSERT_EQ(chip.memory[static_cast<size_t>(w)], want) << w;  // x16 rows of the byte modules: high byte 0
    }
    (void)step;
  }
}

TEST_F(MicrowireTest, TheDelayChoiceSetsTheWaitAfterEachWord) {
  Select("P93 1", "93C46");
  MicrowireChip chip(model, MicrowireChip::DesignPins(), 7, 8, 128);
  for (const auto& [choice, waits] : {std::pair<uint32_t, int>{0, 1}, {1, 2}, {2, 5}, {3, 10}, {4, 20}, {5, 50}, {8, 50}}) {
    SCOPED_TRACE(choice);
    optionRecord[128] = choice;
    Run(OpWrite);
    EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 128 * waits);
  }
}

// ---------------------------------------------------------------- erase

// EWEN, ERAL and EWDS carry addrBits - 2 zero bits: their length follows the row.
TEST_F(MicrowireTest, EraseSendsEwenEralEwdsSizedByTheRow) {
  struct Case {
    const Module& m;
    int row;
    int addrBits;
    int dataBits;
    int words;
  };
  const Case cases[] = {
      {kX8X16, 1, 7, 8, 128},      // 5 + 5 bits
      {kX8X16, 8, 11, 8, 2048},    // 5 + 9 bits
      {kX8X16Pins, 9, 10, 16, 1024},
      {kX16, 1, 6, 16, 64},        // 5 + 4 bits
      {kX16, 4, 10, 16, 512},      // 93c76: 10 address bits ...
      {kX16Pins, 4, 9, 16, 512},   // ... and 9 in the socket module
      {kX16Pins, 5, 10, 16, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.m.keyword) + " " + Number(c.row));
    Select(std::string(c.m.keyword) + " " + Number(c.row), "93C");
    MicrowireChip chip(model, ChipPins(c.m), c.addrBits, c.dataBits, c.words);
    std::fill(chip.memory.begin(), chip.memory.end(), 0);
    EXPECT_EQ(Run(OpErase), 0);
    const MicrowireBus bus = Bus(c.m);
    Lines waits = {"CmdWaitLong", "CmdWaitLong", "CmdWaitLong", "--- flush"};
    if (c.m.orgBeforeEachWord) waits = Repeat({"CmdWaitLong", "--- flush"}, 3);
    Lines first;
    if (c.m.orgBeforeEachWord) first = {PinHigh(24), PinHigh(15)};
    EXPECT_TRACE(Trace(), Join({Prepare(c.m, c.dataBits == 16), first, bus.Ewen(c.addrBits), bus.Eral(c.addrBits),
                                bus.Ewds(c.addrBits), waits, SuppliesOff(c.m)}));
    const std::vector<MicrowireChip::Instruction> want = {
        {"EWEN", 3 << (c.addrBits - 2), 0, c.addrBits + 2},
        {"ERAL", 2 << (c.addrBits - 2), 0, c.addrBits + 2},
        {"EWDS", 0, 0, c.addrBits + 2},
    };
    EXPECT_EQ(chip.instructions, want);
    EXPECT_TRUE(std::all_of(chip.memory.begin(), chip.memory.end(),
                            [&](uint16_t w) { return w == (c.dataBits == 16 ? 0xFFFF : 0xFF); }));
  }
}

// ---------------------------------------------------------------- blank and verify

TEST_F(MicrowireTest, BlankReportsTheFirstByteThatIsNotErased) {
  struct Case {
    const Module& m;
    int row;
    int addrBits;
    int dataBits;
    int words;
    int word;
    uint16_t value;
    int32_t address;  // the buffer address reported
    int32_t data;
  };
  const Case cases[] = {
      {kX8X16, 1, 7, 8, 128, 77, 0xFE, 77, 0xFE},
      {kX8X16, 4, 6, 16, 64, 9, 0x00FF, 9, 0xFF},  // only the low byte counts: blank
      {kX8X16Pins, 4, 6, 16, 64, 9, 0xFF12, 9, 0x12},
      {kX16, 1, 6, 16, 64, 20, 0x12FF, 41, 0x12},  // the high byte: the odd address
      {kX16Pins, 1, 6, 16, 64, 20, 0xFF00, 40, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.m.keyword) + " " + Number(c.row));
    Select(std::string(c.m.keyword) + " " + Number(c.row), "93C");
    MicrowireChip chip(model, ChipPins(c.m), c.addrBits, c.dataBits, c.words);
    errorFlag = 1;
    EXPECT_EQ(Run(OpBlank), 0);
    EXPECT_EQ(Tail(Trace(), SuppliesOff(c.m).size()), SuppliesOff(c.m));
    chip.memory[static_cast<size_t>(c.word)] = c.value;
    const bool blank = c.data == 0xFF && c.address == 9 && c.m.keyword == std::string("P93");
    EXPECT_EQ(Run(OpBlank), blank ? 0 : 1);
    if (blank) continue;
    EXPECT_EQ(errorAddress, c.address);
    EXPECT_EQ(errorData, c.data);
    // The supplies go off after the read that found the byte: none stays on the chip.
    EXPECT_EQ(Tail(Trace(), SuppliesOff(c.m).size() + 1), Join({{"--- read 64"}, SuppliesOff(c.m)}));
    EXPECT_TRUE(model.VccPins().empty());
    EXPECT_TRUE(model.VppPins().empty());
  }
}

TEST_F(MicrowireTest, VerifyReportsTheFirstDifferingByte) {
  struct Case {
    const Module& m;
    int row;
    int addrBits;
    int dataBits;
    int words;
  };
  const Case cases[] = {{kX8X16, 6, 8, 16, 256}, {kX8X16Pins, 2, 9, 8, 256}, {kX16, 2, 8, 16, 128}, {kX16Pins, 2, 8, 16, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m.keyword);
    Select(std::string(c.m.keyword) + " " + Number(c.row), "93C");
    MicrowireChip chip(model, ChipPins(c.m), c.addrBits, c.dataBits, c.words);
    FillBuffer(codeBuffer, 256);
    for (int w = 0; w < c.words; ++w) {
      chip.memory[static_cast<size_t>(w)] =
          static_cast<uint16_t>(c.m.wholeWords ? codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8 : codeBuffer[w] | 0xAB00);
    }
    errorFlag = 1;
    EXPECT_EQ(Run(OpVerify), 0);
    EXPECT_EQ(Tail(Trace(), SuppliesOff(c.m).size()), SuppliesOff(c.m));
    // A difference only in the high byte of word 70: the odd address in the word
    // modules; the byte modules never look at it.
    chip.memory[70] ^= 0x4000;
    chip.memory[90] ^= 0x0001;
    EXPECT_EQ(Run(OpVerify), 1);
    if (c.m.wholeWords) {
      EXPECT_EQ(errorAddress, 141);
      EXPECT_EQ(errorData, codeBuffer[141] ^ 0x40);
    } else {
      EXPECT_EQ(errorAddress, 90);
      EXPECT_EQ(errorData, codeBuffer[90] ^ 0x01);
    }
    EXPECT_EQ(Tail(Trace(), SuppliesOff(c.m).size() + 1), Join({{"--- read 64"}, SuppliesOff(c.m)}));
  }
}

// The x16 socket module checks the power only in Erase.
TEST_F(MicrowireTest, TheX16SocketModuleChecksThePowerOnlyInErase) {
  Select("P93C417X16 1", "93C46");
  MicrowireChip chip(model, MicrowireChip::SocketPins(), 6, 16, 64);
  model.SetPowerGood(false);
  for (int32_t code : {OpRead, OpBlank, OpVerify, OpWrite}) {
    SCOPED_TRACE(code);
    Run(code);
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingPowerStatus 0"), 0);
  }
  EXPECT_EQ(Run(OpErase), 1);
  EXPECT_EQ(Tail(Trace(), 7), WeakPowerCheckEnd());
  model.SetPowerGood(true);
}

}  // namespace
