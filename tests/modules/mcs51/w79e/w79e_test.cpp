// W79E82x ("W79E82X"), W79E225 ("W79E225") and W79E2051 ("W79E2051"): the W79E
// chips in their parallel programming mode, one engine with a trait row per
// module. Traces are written from the modules' sequences in the bus primitives'
// own terms (key bits, bus value, address, command, read and program cycles);
// the keys are made up.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "link/protocol/programmer_models.h"
#include "modules/common/chip_keys.h"
#include "modules/mcs51/mcs51_entries.h"
#include "platform/platform_test_support.h"
#include "modules/mcs51/sm59/sm_module_test.h"
#include "support/mcs51_vendor_chips.h"

namespace {

using namespace mcs51test;

std::string Hx(int32_t value) { return HexValue(value & 0xFF); }

class W79eTest : public SmModuleTest {
 protected:
  SequenceTrace Notation() override {
    SequenceTrace t;
    t.Define("Pulse", [](SequenceTrace& s, int32_t n) {
      s.Add("line " + std::to_string(n) + " high, line " + std::to_string(n) + " low");
    });
    // A key byte, most significant bit first: line 1 carries the bit, line 2 clocks it.
    t.Define("KeyByte", [](SequenceTrace& s, int32_t b) {
      for (int bit = 7; bit >= 0; --bit) s.Add(std::string((b >> bit) & 1 ? "line 1 high" : "line 1 low") + ", Pulse 2");
    });
    t.Define("Key", "KeyByte 0xA5, KeyByte 0x3C, KeyByte 0x0F");
    t.Define("Value", [](SequenceTrace& s, int32_t v) { s.Add("PutPortCommand(1, " + Hx(v) + "), Pulse 3"); });
    t.Define("A8", [](SequenceTrace& s, int32_t a) {
      s.Add("line 1 low, line 2 low, Value " + Hx(a) + ", line 1 high, Value " + Hx(a >> 8));
    });
    t.Define("A4", [](SequenceTrace& s, int32_t a) {
      s.Add("line 1 low, line 2 low, line 8 low, Value " + Hx(a) + ", F, line 8 high, Value " + Hx(a >> 4) +
            ", F, line 1 high, line 8 low, Value " + Hx(a >> 8) + ", F, line 8 high, Value " + Hx(a >> 12) + ", F");
    });
    t.Define("C", [](SequenceTrace& s, int32_t c) { s.Add("line 1 low, line 2 high, Value " + Hx(c) + ", line 1 high"); });
    t.Define("Sample", [](SequenceTrace& s, int32_t) { s.Put("CmdSampleLines"); }, false);
    t.Define("W50", [](SequenceTrace& s, int32_t) { s.Put("CmdWait50us"); }, false);
    t.Define("R8", "line 7 high, line 4 low, line 5 low, Sample, line 5 high, line 4 high, line 3 high, line 3 low, "
                   "line 7 low");
    t.Define("R4", "line 7 high, line 4 low, line 5 low, line 8 low, Sample, line 8 high, Sample, line 5 high, "
                   "line 4 high, line 5 low, Pulse 3, line 5 high, line 7 low");
    t.Define("P8", [](SequenceTrace& s, int32_t d) {
      s.Add("PutPortCommand(1, " + Hx(d) + "), line 3 low, line 4 low, W50, line 4 high, Pulse 3");
    });
    t.Define("P4", [](SequenceTrace& s, int32_t d) {
      s.Add("line 8 low, Value " + Hx(d) + ", line 8 high, PutPortCommand(1, " + Hx(d >> 4) +
            "), line 4 low, W50, line 4 high, line 5 low, Pulse 3, line 5 high");
    });
    t.Define("End", "RouteVppToPin(0), RouteVccToPin(0)");
    // W79E82x on the QEL7720: row 12 (VCC 25, VPP 14).
    t.Define("Enter82x", "RouteVccToPin(0), line 7 low, line 6 low, line 1 low, line 2 low, line 3 low, line 4 high, "
                         "line 5 high, RouteVccToPin(25), RouteVppToPin(14), Key, F");
    // W79E2051 row 1 (VCC 30, VPP 11).
    t.Define("Enter2051", "RouteVccToPin(0), line 7 low, line 6 low, line 1 low, line 2 low, line 3 high, line 4 low, "
                          "line 5 low, RouteVccToPin(30), RouteVppToPin(11), Key, line 3 low, line 4 high, "
                          "line 5 high, F");
    // W79E225 row 1 (VCC 27), no key, no VPP.
    t.Define("Enter225", "RouteVccToPin(0), line 7 low, line 6 low, line 1 low, line 2 low, line 3 low, line 8 low, "
                         "line 9 low, line 10 low, line 4 high, line 5 high, RouteVccToPin(27), line 6 high, W10ms, "
                         "line 6 low, W10ms, line 8 high, line 9 high, line 10 high, F");
    return t;
  }

  // `count` read cycles of a block, flushed, and the reply read.
  static std::string Block(const char* cycle, int count) {
    return std::to_string(count) + " x " + cycle + ", F, ReadReply64";
  }
  static std::string Programs(const char* cycle, const uint8_t* bytes, int32_t count, bool flushEvery16) {
    std::string notation;
    for (int32_t i = 0; i < count; ++i) {
      if (flushEvery16 && i % 16 == 0) notation += "F, ";
      notation += std::string(cycle) + " " + HexValue(bytes[i]) + ", ";
    }
    return notation;
  }
};

// ---------------------------------------------------------------- the rows

TEST_F(W79eTest, RowsDescribeTheirAreasAndContactTests) {
  const uint32_t dip20 = 0x3FFE6400;
  ExpectDescribedRows({{ModelQel7720, "W79E82X 2 len=2048 ee=128 vcc=5000", 12, {2047, 0xFC00, 128, 8, 0, 15, dip20, 0},
                        "w79e82xp20.bit"},
                       {ModelQel7710, "W79E82X 1 len=2048 ee=128 vcc=5000", 1,
                        {2047, 0xFC00, 128, 8, 0, 10, 0xFE007320, 0xF}, "w79e82x.bit"},
                       {ModelQel7710, "W79E82X 2 len=2048 ee=128 vcc=5000", 2,
                        {2047, 0xFC00, 128, 8, 0, 10, 0xFE007320, 0xF}, "w79e82x.bit"}},
                      "W79E825",
                      ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:",
                                  "26,28,30,31,", "$Radio1:00,Oscillator(振荡方式)", "4MHz~20MHz", "Internal RC",
                                  "Reserved", "External in XTAL1", "$Grid1:",
                                  "n=FOSC0 (振荡选择),v=1,a=0,b=0,c=1,m=0x01",
                                  "n=FOSC1 (振荡选择),v=0,a=0,b=1,c=1,m=0x02", "n=BOV ,v=1,a=0,b=4,0=3.8v,1=2.5v",
                                  "n=PRHI (复位后口状态),v=1,a=0,b=5", "n=RPD  (允许外部复位),v=1,a=0,b=6",
                                  "n=WDTE (看门狗),v=1,a=0,b=7", "n=C6 (加密数据),v=1,a=1,b=6",
                                  "n=C7 (加密代码),v=1,a=1,b=7", "$end"});
  // The loader flash lies after the code and the data area after it.
  Select("W79E225 1 len=16384 ee=256 vcc=5000", "W79E225*P44");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{16383 + 4096, 16384 + 4096, 256, 8, 0, 15, 0xF8073FC0, 0x7F}));
  EXPECT_EQ(LoadedDesign(), "w79e225p44.bit");
  // The W79E2051's contact test grounds pin 20 whatever the row; its "ee=" window at 0xFC00.
  Select("W79E2051 4 len=2048 ee=128 vcc=5000 cfg=1", "W79E9311");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 0xFC00, 128, 8, 0, 20, dip20, 0}));
  EXPECT_EQ(LoadedDesign(), "w79e82xp20.bit");
}

// The init: the design, VPP 10.5 V and off, ground, then VCC; "vcc=" 5000 is
// 4.4 V on the W79E82x only.
TEST_F(W79eTest, InitSetsTheSuppliesAndOnlyTheW79e82xLowersFiveVolts) {
  struct Case {
    const char* line;
    const char* name;
    int gnd;
    int vccTenths;
  };
  for (const Case& c : {Case{"W79E82X 2 len=2048 vcc=5000", "W79E822", 15, 44},
                        Case{"W79E82X 2 len=2048 vcc=3300", "W79E822", 15, 33},
                        Case{"W79E225 1 len=2048 vcc=5000", "W79E225*P44", 15, 50},
                        Case{"W79E2051 1 len=2048 vcc=5000", "W79E2051", 20, 50},
                        Case{"W79E2051 1 len=2048", "W79E2051", 20, 0}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    Init();
    EXPECT_TRACE(Trace(), Join({LoadBitstream(),
                                Sequence("VPP 10500, RouteVppToPin(0), RouteGndToPin(" + std::to_string(c.gnd) +
                                         "), VCC " + std::to_string(c.vccTenths * 100))}));
  }
}

// Chips the modules cannot serve are refused before anything is sent: sub-type 1
// on the QEL7720 (row 11, no design), a row without a design, the empty rows, a
// code or data area past the buffer, a missing key.
TEST_F(W79eTest, ChipsThatCannotBeServedAreRefused) {
  struct Case {
    ModelCode model;
    const char* line;
    const char* message;
  };
  const std::string noKey = MissingChipKeyText("W79E82X", 3);
  for (const Case& c : {Case{ModelQel7720, "W79E82X 1 len=2048", "Not suport this chip! "},
                        Case{ModelQel7710, "W79E82X 13 len=2048", "Not suport this chip! "},
                        Case{ModelQel7710, "W79E82X 5 len=2048", "Not suport this chip! "},
                        Case{ModelQel7720, "W79E82X 0 len=2048", "Not suport this chip! "},
                        Case{ModelQel7720, "W79E225 0 len=2048", "Not suport this chip! "},
                        Case{ModelQel7720, "W79E2051 5 len=2048", "Not suport this chip! "},
                        Case{ModelQel7720, "W79E82X 2 len=16777217", "Not suport this chip! "},
                        Case{ModelQel7720, "W79E82X 2 len=2048 ee=16777216", "Not suport this chip! "},
                        Case{ModelQel7720, "W79E225 1 len=16773121", "Not suport this chip! "},
                        Case{ModelQel7720, "W79E225 1 len=2048 ee=16777216", "Not suport this chip! "}}) {
    ExpectRefused(c.model, c.line, "W79E822", c.message);
  }
  modelCode = ModelQel7720;
  platform_test::WriteFile(folder / kChipKeysFileName, "W79E82X A5 3C\n");
  ui.ClearMessages();
  deviceLine = "W79E82X 2 len=2048";
  DispatchDevice(deviceLine);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{noKey.substr(0, noKey.find('*'))});
  EXPECT_NE(noKey.find("W79E82X"), std::string::npos);
  EXPECT_NE(noKey.find("chipkeys.txt"), std::string::npos);
}

// Against a chip of its bus: Erase, Blank, Write and Verify pass, the chip holds
// the code (and the data area where the module writes it), and a byte that
// differs stops Verify at its address.
TEST_F(W79eTest, AChipHoldsWhatWriteSentAndVerifyFindsAByteThatDiffers) {
  struct Case {
    const char* line;
    const char* name;
    qeltest::W79eChip::Bus bus;
    int32_t dataLength;  // the data bytes Write sends (at 0xFC00)
  };
  std::vector<std::unique_ptr<qeltest::W79eChip>> chips;
  for (const Case& c : {Case{"W79E82X 2 len=512 ee=64 vcc=5000", "W79E822", qeltest::W79eChip::Bus::Bits8, 64},
                        Case{"W79E225 1 len=512 ee=64 vcc=5000", "W79E225*P44", qeltest::W79eChip::Bus::Bits8, 0},
                        Case{"W79E2051 1 len=512 vcc=5000", "W79E2051", qeltest::W79eChip::Bus::Bits4, 0}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    // Each chip takes the model's samples and control lines from the one before it.
    qeltest::W79eChip& chip = *chips.emplace_back(std::make_unique<qeltest::W79eChip>(model, c.bus));
    std::fill_n(chip.memory.begin(), 512, 0x00);
    FillBuffer(codeBuffer, 0x10000);
    errorFlag = 0;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(chip.erases, 1);
    EXPECT_EQ(Run(OpBlank), 0);
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 512, chip.memory.begin()));
    EXPECT_TRUE(std::equal(codeBuffer + 0xFC00, codeBuffer + 0xFC00 + c.dataLength, chip.memory.begin() + 0xFC00));
    EXPECT_EQ(Run(OpVerify), 0);
    chip.memory[0x1A5] ^= 0x10;
    EXPECT_EQ(Run(OpVerify), 1);
    EXPECT_EQ(errorAddress, 0x1A5);
    EXPECT_EQ(errorData, chip.memory[0x1A5]);
  }
}

// ---------------------------------------------------------------- W79E82x

class W79e82xTest : public W79eTest {
 protected:
  void SetUp() override {
    W79eTest::SetUp();
    Select("W79E82X 2 len=64 ee=64 vcc=5000", "W79E822");
  }
};

// Erase: the key shifted in most significant bit first, address 0, command 6,
// 0xFF on the bus, lines 3 and 4 low for the long wait. No power check.
TEST_F(W79e82xTest, EraseSendsTheKeyAndTheEraseCommand) {
  model.SetPowerGood(false);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter82x, A8 0, C 6, PutPortCommand(1, 0xFF), line 3 low, line 4 low, WL, "
                                 "line 4 high, End"));
  // The key's bits as line 1 carries them: 0xA5 = 1010 0101 first.
  Lines bits;
  for (const std::string& line : Trace()) {
    if (line == "line 1 high" || line == "line 1 low") bits.push_back(line == "line 1 high" ? "1" : "0");
  }
  ASSERT_GE(bits.size(), 24u);
  // (the first is the entry's line 1 low)
  EXPECT_EQ(Lines(bits.begin() + 1, bits.begin() + 9), (Lines{"1", "0", "1", "0", "0", "1", "0", "1"}));
}

// Read: the code in 64-byte blocks, then the data area at 0xFC00 (command 0);
// each reply straight into the buffer.
TEST_F(W79e82xTest, ReadTakesTheCodeThenTheDataArea) {
  qeltest::ProgrammerModel::Bytes samples;
  for (int i = 0; i < 128; ++i) samples.push_back(static_cast<uint8_t>(i * 3 + 1));
  model.QueueSamples(samples);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter82x, PWR, A8 0, C 0, " + Block("R8", 64) + ", A8 0xFC00, C 0, " +
                                 Block("R8", 64) + ", End"));
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(codeBuffer[i], samples[i]) << i;
    EXPECT_EQ(codeBuffer[0xFC00 + i], samples[64 + i]) << i;
  }
}

// Write: 16 bytes per flush over the code, then the data area as one stream;
// Verify compares both.
TEST_F(W79e82xTest, WriteProgramsCodeThenDataAndVerifyComparesBoth) {
  FillBuffer(codeBuffer, 64);
  for (int i = 0; i < 64; ++i) codeBuffer[0xFC00 + i] = static_cast<uint8_t>(0x80 + i);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter82x, PWR, A8 0, C 1, " + Programs("P8", codeBuffer, 64, true) +
                                 "A8 0xFC00, C 1, " + Programs("P8", codeBuffer + 0xFC00, 64, false) + "End"));

  qeltest::ProgrammerModel::Bytes samples(128);
  for (int i = 0; i < 64; ++i) {
    samples[i] = codeBuffer[i];
    samples[64 + i] = codeBuffer[0xFC00 + i];
  }
  samples[64 + 9] ^= 0x10;  // the data area differs at 0xFC09
  model.QueueSamples(samples);
  errorFlag = 0;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0xFC09);
  EXPECT_EQ(errorData, samples[64 + 9]);
  EXPECT_TRACE(Trace(), Sequence("Enter82x, PWR, A8 0, C 0, " + Block("R8", 64) + ", A8 0xFC00, C 0, " +
                                 Block("R8", 64) + ", End"));
}

// An "ee=" of 0 reads, verifies and writes no data byte.
TEST_F(W79e82xTest, NoDataAreaNoDataBytes) {
  Select("W79E82X 2 len=64 vcc=5000", "W79E822");
  FillBuffer(codeBuffer, 64);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter82x, PWR, A8 0, C 1, " + Programs("P8", codeBuffer, 64, true) +
                                 "A8 0xFC00, C 1, End"));
  model.QueueSamples(qeltest::ProgrammerModel::Bytes(codeBuffer, codeBuffer + 64));
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(mcs51test::Count(Trace(), "--- read 64"), 2);  // the power status and the code block
}

// A large data area no longer fills the command buffer: the queue goes out
// whenever the next program cycle would not fit, and every byte is programmed.
TEST_F(W79e82xTest, ALargeDataAreaIsSentInPiecesThatFit) {
  Select("W79E82X 2 len=64 ee=16384 vcc=5000", "W79E822");
  for (int i = 0; i < 16384; ++i) codeBuffer[0xFC00 + i] = static_cast<uint8_t>(i * 5);
  EXPECT_EQ(Run(OpWrite), 0);
  size_t biggest = 0;
  for (const std::vector<uint8_t>& write : programmer.Writes()) biggest = std::max(biggest, write.size());
  EXPECT_LE(biggest, 65536u);
  const std::vector<uint8_t> bytes = Values(Trace(), "CmdPort1");
  // The two address values and the command of the data area, then one value per byte.
  ASSERT_GE(bytes.size(), 16384u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 16384, bytes.end()),
            std::vector<uint8_t>(codeBuffer + 0xFC00, codeBuffer + 0xFC00 + 16384));
  EXPECT_GT(Count(Trace(), "--- flush"), 6);
}

// The configuration at 0xFD00 without "cfa=", at "cfa=" with it: two cycles, words 0 and 1.
TEST_F(W79e82xTest, ConfigurationLivesAtCfaOr0xFd00) {
  model.QueueSamples({0x5A, 0xC3});
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter82x, A8 0xFD00, C 0, R8, R8, F, ReadReply64, End"));
  EXPECT_EQ(optionRecord[0], 0x5Au);
  EXPECT_EQ(optionRecord[1], 0xC3u);
  EXPECT_EQ(LogLines(), Lines{"Config1=5a,Config2=c3"});

  Select("W79E82X 2 len=64 cfa=0xFE80 vcc=5000", "W79E822");
  optionRecord[0] = 0x1F7;
  optionRecord[1] = 0x0E;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter82x, A8 0xFE80, C 1, P8 0xF7, P8 0x0E, End"));
}

// Blank stops at the first byte that is not 0xFF, with the supplies off.
TEST_F(W79e82xTest, BlankStopsAtTheFirstProgrammedByte) {
  qeltest::ProgrammerModel::Bytes samples(64, 0xFF);
  samples[63] = 0x7F;
  model.QueueSamples(samples);
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 63);
  EXPECT_EQ(errorData, 0x7F);
  EXPECT_TRACE(Trace(), Sequence("Enter82x, PWR, A8 0, C 0, " + Block("R8", 64) + ", End"));
  model.QueueSamples(qeltest::ProgrammerModel::Bytes(64, 0xFF));
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);  // the data area is not examined
}

// ---------------------------------------------------------------- W79E225

class W79e225Test : public W79eTest {
 protected:
  void SetUp() override {
    W79eTest::SetUp();
    Select("W79E225 1 len=64 ee=64 vcc=5000", "W79E225*P44");
  }
  static constexpr int32_t kLoader = 64;  // lastAddress + 1
};

// With the LD choice off nothing touches the 4 KiB window; on, Read enters again
// and reads it with command 64 into the buffer right after the code.
TEST_F(W79e225Test, TheLoaderChoiceAddsTheLoaderFlashToRead) {
  optionRecord[128] = 0;
  model.QueueSamples(qeltest::ProgrammerModel::Bytes(64, 0x11));
  std::fill(codeBuffer + kLoader, codeBuffer + kLoader + 4096, 0xEE);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter225, PWR, A8 0, C 0, " + Block("R8", 64) + ", End"));
  EXPECT_EQ(codeBuffer[kLoader], 0xEE);

  optionRecord[128] = 1;
  qeltest::ProgrammerModel::Bytes samples(64, 0x11);
  for (int i = 0; i < 4096; ++i) samples.push_back(static_cast<uint8_t>(i / 64));
  model.QueueSamples(samples);
  EXPECT_EQ(Run(OpRead), 0);
  std::string loader;
  for (int b = 0; b < 64; ++b) loader += Block("R8", 64) + ", ";
  EXPECT_TRACE(Trace(), Sequence("Enter225, PWR, A8 0, C 0, " + Block("R8", 64) +
                                 ", RouteVccToPin(0), Enter225, A8 0, C 64, " + loader + "End"));
  EXPECT_EQ(codeBuffer[kLoader], 0);
  EXPECT_EQ(codeBuffer[kLoader + 4095], 63);
}

// Write with the loader: the code, then power off, entry again, command 65 and
// the 4096 loader bytes from the buffer after the code; the write ends with VCC
// off only.
TEST_F(W79e225Test, WriteWithTheLoaderEntersAgainAndEndsWithVccOffOnly) {
  FillBuffer(codeBuffer, kLoader + 4096);
  optionRecord[128] = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter225, PWR, A8 0, C 1, " + Programs("P8", codeBuffer, 64, true) +
                                 "RouteVccToPin(0)"));
  optionRecord[128] = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter225, PWR, A8 0, C 1, " + Programs("P8", codeBuffer, 64, true) +
                                 "RouteVccToPin(0), Enter225, A8 0, C 65, " +
                                 Programs("P8", codeBuffer + kLoader, 4096, true) + "RouteVccToPin(0)"));
}

// Blank with the loader checks it without entering again; its error address
// lies in the loader window of the buffer.
TEST_F(W79e225Test, BlankChecksTheLoaderWithoutEnteringAgain) {
  optionRecord[128] = 1;
  qeltest::ProgrammerModel::Bytes samples(64 + 128, 0xFF);
  samples[64 + 70] = 0x00;
  model.QueueSamples(samples);
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, kLoader + 70);
  EXPECT_TRACE(Trace(), Sequence("Enter225, PWR, A8 0, C 0, " + Block("R8", 64) + ", A8 0, C 64, " +
                                 Block("R8", 64) + ", " + Block("R8", 64) + ", End"));
}

// The data area has its own operations, commands 192 and 193 at address 0, into
// the buffer after the loader window.
TEST_F(W79e225Test, DataOperationsUseTheirOwnCommands) {
  const int32_t data = kLoader + 4096;
  qeltest::ProgrammerModel::Bytes samples;
  for (int i = 0; i < 64; ++i) samples.push_back(static_cast<uint8_t>(0x40 + i));
  model.QueueSamples(samples);
  EXPECT_EQ(Run(OpReadData), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter225, PWR, A8 0, C 192, " + Block("R8", 64) + ", End"));
  EXPECT_EQ(codeBuffer[data], 0x40);
  EXPECT_EQ(codeBuffer[data + 63], 0x7F);

  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter225, PWR, A8 0, C 193, " + Programs("P8", codeBuffer + data, 64, true) +
                                 "RouteVccToPin(0)"));
}

TEST_F(W79e225Test, ConfigurationAt0x6000WithCommands64And65) {
  model.QueueSamples({0xF0, 0x0F});
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter225, A8 0x6000, C 64, R8, R8, F, ReadReply64, End"));
  EXPECT_EQ(LogLines(), Lines{"Config1=f0,Config2=0f"});
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter225, A8 0x6000, C 65, P8 0xF0, P8 0x0F, End"));
}

// ---------------------------------------------------------------- W79E2051

class W79e2051Test : public W79eTest {
 protected:
  void SetUp() override {
    W79eTest::SetUp();
    Select("W79E2051 1 len=64 ee=64 vcc=5000", "W79E2051");
  }
};

// The 4-bit bus loads an address in four nibbles, each flushed.
TEST_F(W79e2051Test, EraseLoadsTheAddressInFourNibbles) {
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter2051, A4 0, C 6, PutPortCommand(1, 0xFF), line 3 low, line 4 low, WL, "
                                 "line 4 high, End"));
}

// 32 read cycles per block, each two samples: a 64-byte reply gives 32 bytes,
// low nibble first; a code size that is not a multiple of 32 still reads whole
// blocks. No data area is read.
TEST_F(W79e2051Test, ReadUnpacksTwoSamplesPerByte) {
  Select("W79E2051 1 len=40 ee=64 vcc=5000", "W79E2051");
  qeltest::ProgrammerModel::Bytes samples;
  for (int i = 0; i < 64; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i * 37 + 5);
    samples.push_back(static_cast<uint8_t>(0xA0 | (byte & 0x0F)));  // the upper bits are dropped
    samples.push_back(static_cast<uint8_t>(byte >> 4));
  }
  model.QueueSamples(samples);
  codeBuffer[0xFC00] = 0x99;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter2051, PWR, A4 0, C 0, " + Block("R4", 32) + ", " + Block("R4", 32) + ", End"));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(codeBuffer[i], static_cast<uint8_t>(i * 37 + 5)) << i;
  EXPECT_EQ(codeBuffer[0xFC00], 0x99);
}

// A program cycle puts the byte, then its high nibble on the port.
TEST_F(W79e2051Test, WriteProgramsEachByteInTwoNibbles) {
  Select("W79E2051 1 len=32 vcc=5000", "W79E2051");
  FillBuffer(codeBuffer, 32);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter2051, PWR, A4 0, C 1, " + Programs("P4", codeBuffer, 32, true) + "End"));
}

// The identification: company ID by command 11, the device ID by 12 at 0xFB00,
// logged and compared with nothing.
TEST_F(W79e2051Test, ReadIdLogsTheThreeBytes) {
  model.QueueSamples({0x0A, 0x0D, 0x01, 0x02, 0x03, 0x04});
  expectedId[0] = 0x11;
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter2051, A4 0xFB00, C 11, R4, A4 0xFB00, C 12, R4, R4, End, ReadReply64"));
  EXPECT_EQ(LogLines(), Lines{"Mfg=da,21,43"});
}

TEST_F(W79e2051Test, ConfigurationAt0xFb00) {
  model.QueueSamples({0x0E, 0x0F, 0x05, 0x0A});
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter2051, A4 0xFB00, C 0, R4, R4, F, ReadReply64, End"));
  EXPECT_EQ(optionRecord[0], 0xFEu);
  EXPECT_EQ(optionRecord[1], 0xA5u);
  EXPECT_EQ(LogLines(), Lines{"Config0=fe, Config1=a5"});
}

}  // namespace
