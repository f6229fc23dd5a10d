// W79E82Icp ("W79E82ISP"): the W79E chips through their two-wire in-circuit
// programming interface. Traces written from the module's sequences with the
// design's opcodes (IcpByte, IcpBit0/1, the pulse bytes); the entry code is made up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "link/protocol/programmer_models.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sm59/sm_module_test.h"
#include "support/mcs51_vendor_chips.h"

namespace {

using namespace mcs51test;

class W79e82IcpTest : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    Select("W79E82ISP 2 len=64 ee=64 vcc=3000", "W79E825");
  }
  SequenceTrace Notation() override {
    SequenceTrace t;
    auto put = [](const char* line) { return [line](SequenceTrace& s, int32_t) { s.Put(line); }; };
    t.Define("Setup", put("IcpSetup 8"), false);
    t.Define("EntryByte", put("IcpEntry"), false);
    t.Define("Bit0", put("IcpBit0"), false);
    t.Define("Bit1", put("IcpBit1"), false);
    t.Define("PulseStart", put("IcpPulseStart"), false);
    t.Define("PulseEnd", put("IcpPulseEnd"), false);
    t.Define("DataDone", put("IcpDataDone"), false);
    t.Define("B", [](SequenceTrace& s, int32_t v) { s.Put("IcpByte " + Hex(v)); });
    t.Define("Addr", [](SequenceTrace& s, int32_t a) { s.Add("B " + HexValue((a >> 8) & 0xFF) + ", B " + HexValue(a & 0xFF)); });
    t.Define("Cmd", [](SequenceTrace& s, int32_t c) {
      for (int bit = 6; bit >= 0; --bit) s.Add((c >> bit) & 1 ? "Bit1" : "Bit0");
    });
    t.Define("RB", "B 0xFF, SampleBus, Bit0");
    t.Define("PB", [](SequenceTrace& s, int32_t v) { s.Add("B " + HexValue(v) + ", DataDone, PulseStart, W100us, PulseEnd"); });
    // Row 2: VCC on pin 25, VPP on pin 14; the made-up entry code 5A C3.
    t.Define("Enter", "Setup, EntryByte, PulseEnd, RouteVccToPin(25), RouteVppToPin(14), W1ms, B 0x5A, B 0xC3, W100us, F");
    t.Define("End", "RouteVppToPin(0), RouteVccToPin(0)");
    t.Define("Check", "VCC 3300, Enter, Addr 0, Cmd 11, B 0xFF, SampleBus, Addr 0, Cmd 12, RB, Addr 1, Cmd 12, RB, "
                      "ReadReply64, End");
    return t;
  }
  static std::string Reads(int count) {
    std::string notation;
    for (int i = 0; i < count; ++i) notation += "RB, ";
    return notation;
  }
  static std::string Programs(const uint8_t* bytes, int32_t count, bool flushEvery16) {
    std::string notation;
    for (int32_t i = 0; i < count; ++i) {
      if (flushEvery16 && i % 16 == 0) notation += "F, ";
      notation += "PB " + HexValue(bytes[i]) + ", ";
    }
    return notation;
  }
  void GoodCompany() { model.QueueSamples({0xDA, 0x25, 0x8A}); }
};

TEST_F(W79e82IcpTest, InitLoadsTheDesignThenItsSetUpPair) {
  Init();
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), Sequence("Setup, VPP 10500, RouteVppToPin(0), RouteGndToPin(15), VCC 3000")}));
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{63, 0xFC00, 64, 8, 0, 15, 0, 0}));
  EXPECT_EQ(LoadedDesign(), "w79e82iw20.bit");
}

// The company ID 0xDA passes; the identification logs the three bytes. The
// check runs at 3.3 V and ends with VPP and VCC off.
TEST_F(W79e82IcpTest, ReadIdChecksTheCompanyAt3V3) {
  GoodCompany();
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Sequence("Check"));
  EXPECT_EQ(LogLines(), Lines{"MFA=da,25,8a"});
  EXPECT_EQ(chipId[0], 0xDA);
}

// Another company ID ends the operation with its message; ReadId still logs, and fails.
TEST_F(W79e82IcpTest, AnotherCompanyEndsTheOperation) {
  for (int32_t code : {OpRead, OpReadData, OpBlank, OpVerify, OpWrite, OpWriteData}) {
    SCOPED_TRACE(code);
    model.QueueSamples({0xFF, 0xFF, 0xFF});
    ClearLogAndFlag();
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRACE(Trace(), Sequence("Check"));
    EXPECT_EQ(LogLines(), Lines{"Pin connection error! "});
  }
  model.QueueSamples({0x12, 0x34, 0x56});
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadId), 1);
  EXPECT_EQ(LogLines(), (Lines{"Pin connection error! ", "MFA=12,34,56"}));
}

// Read: the check at 3.3 V, then "vcc=" for the read itself: the code in 64-byte
// blocks, then the data area at 0xFC00.
TEST_F(W79e82IcpTest, ReadUsesTheDeviceVoltageAndTakesTheDataArea) {
  GoodCompany();
  qeltest::ProgrammerModel::Bytes samples;
  for (int i = 0; i < 128; ++i) samples.push_back(static_cast<uint8_t>(i * 5 + 2));
  model.QueueSamples(samples);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("Check, VCC 3000, Enter, PWR, Addr 0, Cmd 0, " + Reads(64) + "F, ReadReply64, "
                                 "Addr 0xFC00, Cmd 0, " + Reads(64) + "F, ReadReply64, End"));
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(codeBuffer[i], samples[i]);
    EXPECT_EQ(codeBuffer[0xFC00 + i], samples[64 + i]);
  }
}

// Write at 5.0 V: command 33, a flush every 16 bytes; the data area is left to WrData.
TEST_F(W79e82IcpTest, WriteProgramsTheCodeAtFiveVolts) {
  GoodCompany();
  FillBuffer(codeBuffer, 64);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Sequence("Check, VCC 5000, Enter, PWR, Addr 0, Cmd 33, " + Programs(codeBuffer, 64, true) + "End"));
}

// WrData sends its bytes as one stream; a data area too large for the command
// buffer goes out in pieces that fit, every byte programmed.
TEST_F(W79e82IcpTest, WriteDataIsOneStreamUnlessItWouldNotFit) {
  GoodCompany();
  for (int i = 0; i < 64; ++i) codeBuffer[0xFC00 + i] = static_cast<uint8_t>(0xC0 ^ i);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_TRACE(Trace(), Sequence("Check, VCC 5000, Enter, PWR, Addr 0xFC00, Cmd 97, " +
                                 Programs(codeBuffer + 0xFC00, 64, false) + "End"));

  Select("W79E82ISP 2 len=64 ee=16384 vcc=3000", "W79E825");
  for (int i = 0; i < 16384; ++i) codeBuffer[0xFC00 + i] = static_cast<uint8_t>(i * 3);
  GoodCompany();
  EXPECT_EQ(Run(OpWriteData), 0);
  const std::vector<uint8_t> bytes = Values(Trace(), "IcpByte");
  ASSERT_GE(bytes.size(), 16384u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 16384, bytes.end()),
            std::vector<uint8_t>(codeBuffer + 0xFC00, codeBuffer + 0xFC00 + 16384));
  for (const std::vector<uint8_t>& write : programmer.Writes()) EXPECT_LE(write.size(), 65536u);
}

// Blank compares the code area with 0xFF; the data area is not examined.
TEST_F(W79e82IcpTest, BlankStopsAtTheFirstOtherByte) {
  GoodCompany();
  qeltest::ProgrammerModel::Bytes samples(64, 0xFF);
  samples[40] = 0xFE;
  model.QueueSamples(samples);
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 40);
  EXPECT_EQ(errorData, 0xFE);
  EXPECT_TRACE(Trace(), Sequence("Check, VCC 3000, Enter, PWR, Addr 0, Cmd 0, " + Reads(64) + "F, ReadReply64, End"));
}

// The configuration bytes at "cfa=" (0xFD00 without it), no company check.
TEST_F(W79e82IcpTest, ConfigurationWithoutTheCompanyCheck) {
  model.QueueSamples({0x7E, 0xBF});
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 3000, Enter, Addr 0xFD00, Cmd 0, RB, RB, F, ReadReply64, End"));
  EXPECT_EQ(LogLines(), Lines{"Config1=7e,Config2=bf"});
  EXPECT_EQ(optionRecord[0], 0x7Eu);
  EXPECT_EQ(optionRecord[1], 0xBFu);

  Select("W79E82ISP 2 len=64 cfa=0xFE00 vcc=3000", "W79E825");
  optionRecord[0] = 0x7E;
  optionRecord[1] = 0xBF;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, Enter, Addr 0xFE00, Cmd 33, PB 0x7E, PB 0xBF, W10ms, End"));
}

// Against a chip: Erase, Blank, Write, WriteData and Verify pass, the chip holds
// the code and the data area, and a byte that differs stops Verify at its address.
TEST_F(W79e82IcpTest, AChipHoldsWhatWriteSentAndVerifyFindsAByteThatDiffers) {
  qeltest::W79eIcpChip chip(model);
  std::fill_n(chip.memory.begin(), 64, 0x00);
  FillBuffer(codeBuffer, 0x10000);
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 64, chip.memory.begin()));
  EXPECT_TRUE(std::equal(codeBuffer + 0xFC00, codeBuffer + 0xFC00 + 64, chip.data.begin() + 0xFC00));
  EXPECT_EQ(Run(OpVerify), 0);
  chip.memory[0x2B] ^= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x2B);
  EXPECT_EQ(errorData, chip.memory[0x2B]);
}

TEST_F(W79e82IcpTest, EraseAtFiveVoltsWithoutTheCheck) {
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, Enter, Addr 0, Cmd 38, B 0xFF, PulseStart, WL, PulseEnd, End"));
}

// An "ee=" of 0 takes "32 WrData" out of the list and disables it.
TEST_F(W79e82IcpTest, NoDataAreaNoWrData) {
  Select("W79E82ISP 2 len=64 vcc=3000", "W79E825");
  const ScriptLines script = Describe();
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + 9),
            (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:",
                         "26,30,32,", "$Radio1:00,Oscillator(振荡方式)"}));
  Select("W79E82ISP 2 len=64 ee=64 vcc=3000", "W79E825");
  const ScriptLines withData = Describe();
  EXPECT_EQ(ScriptLines(withData.begin(), withData.begin() + 10),
            (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 Config",
                         "$DisTool:", "26,30,", "$Radio1:00,Oscillator(振荡方式)"}));
}

// Refused: a programmer the module does not serve (its own message), row 3
// without a design, a chip without "len=".
TEST_F(W79e82IcpTest, ChipsThatCannotBeServedAreRefused) {
  struct Case {
    ModelCode model;
    const char* line;
    const char* message;
  };
  for (const Case& c : {Case{ModelQel6640, "W79E82ISP 2 len=64", "Not support this chip!"},
                        Case{ModelQel6690, "W79E82ISP 2 len=64", "Not support this chip!"},
                        Case{ModelQel7720, "W79E82ISP 3 len=64", "Not suport this chip! "},
                        Case{ModelQel7720, "W79E82ISP 0 len=64", "Not suport this chip! "},
                        Case{ModelQel7720, "W79E82ISP 2", "Not suport this chip! "},
                        Case{ModelQel7720, "W79E82ISP 2 len=64 ee=16777216", "Not suport this chip! "}}) {
    ExpectRefused(c.model, c.line, "W79E825", c.message);
  }
  modelCode = ModelQel6680;
  Select("W79E82ISP 2 len=64", "W79E825");
  EXPECT_EQ(LoadedDesign(), "w79e82iw20.bit");
  modelCode = ModelQel7720;
}

}  // namespace
