// P97C2051 ("P97C2051"): the 20-pin 97C1051 and 97C2051 in the 20-pin layout of
// the 40-pin design. Traces are written from its sequences, step by step.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/stream_trace.h"

namespace {

using namespace mcs51test;
using qeltest::Chip2051;
using qeltest::ChipMode;

// Ports 1-3 to 0, then to their shadows (0xFF); GND, VCC off and on pin 30, the
// clock on pin 15, VPP 12.5 V; P3.0 high, RST low, 10 ms, RST high, P3.0 low, 10 ms.
void P97Setup(Stream& s) {
  s.Bus(15).Port(1, 0).Port(2, 0).Port(3, 0).Port(1, 0xFF).Port(2, 0xFF).Port(3, 0xFF);
  s.Gnd(20).VccOff().VccOn(30).Clock(15).VppLevel(12500);
  s.High(12).Low(11).Put("CmdWait10ms").High(11).Low(12).Put("CmdWait10ms").Flush();
}
void ReadLevels(Stream& s) { s.Bus(9).Low(17).Low(18).High(19).High(21); }
// Step `count` of the address: P3.0 high after an odd count, low after an even one.
void Step(Stream& s, int count) { count % 2 == 1 ? s.High(12) : s.Low(12); }
// 64 samples, each followed by an address step, from step `from` on; the reply.
void Block(Stream& s, int from) {
  for (int i = 1; i <= 64; ++i) {
    s.Put("Pin20Sample");
    Step(s, from + i);
  }
  s.Read64();
}
void ReadId(Stream& s) {
  s.Do(P97Setup).Bus(9).Low(17).Low(18).Low(19).Low(21).Put("Pin20Sample").High(12).Put("Pin20Sample").Read64();
  s.VccOff();
}
void LockBit(Stream& s, int port2) {
  s.Do(P97Setup).Bus(15).Port(3, 0xFF).Port(2, port2).VppOn(11).Port(1, 0xFF);
  for (int i = 0; i < 25; ++i) s.Low(16).High(16);
  s.VppOff().Bus(9);
}

class P97C2051Test : public Mcs51ModuleTest {
 protected:
  void SelectP97C1051(const std::string& line = "P97C2051 1") {
    Select(line, "P97C1051");
    chip.signature = {0x1E, 0x11};
  }
  Chip2051 chip{model, 0x800, Chip2051::Stepping::P30Changes};
};

TEST_F(P97C2051Test, DescribesNoContactTestAndInitLoadsTheDesignItsSequencesNeed) {
  SelectP97C1051();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FF, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                     "$DisTool:", "21,25,29,30,31,", "$Grid1:", "$end"}));
  // Whatever the previous chip left in the FPGA, the init loads the 40-pin design.
  EXPECT_EQ(Init(), 0);
  Stream s;
  s.Sent(LoadBitstream());
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
  Select("P97C2051 2", "P97C2051");
  EXPECT_EQ(DeviceOutWords()[0], 0x7FFu);
}

TEST_F(P97C2051Test, ReadSamples64BytesABlockSteppingTheAddressOnP30) {
  SelectP97C1051();
  for (size_t i = 0; i < chip.memory.size(); ++i) chip.memory[i] = static_cast<uint8_t>(i * 3);
  EXPECT_EQ(Run(OpRead), 0);
  Stream s;
  s.Do(P97Setup).Bus(9).PowerCheck().Do(ReadLevels).Flush();
  for (int block = 0; block < 0x400; block += 64) Block(s, block);
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 0x400),
            std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x400));
}

TEST_F(P97C2051Test, ReadIdLogsItsLineTwiceAndTheCheckAddsTheComparison) {
  SelectP97C1051();
  Run(OpReadId);
  Stream s;
  s.Do(ReadId);
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(LogLines(), (Lines{"1e,11", "1e,11"}));

  struct Case {
    const char* line;
    int32_t flag;
    const char* comparison;
  };
  for (const Case& c :
       {Case{"P97C2051 1 #1E 11", 0, "R=(1e,11)  S=(1e,11)"}, Case{"P97C2051 1 #00 22", 0, "R=(1e,11)  S=(00,22)"},
        Case{"P97C2051 1 #1E 12", 1, "R=(1e,11)  S=(1e,12)"}}) {
    SCOPED_TRACE(c.line);
    SelectP97C1051(c.line);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    Run(OpBlank);
    Lines want = {"1e,11", "1e,11", c.comparison};
    if (c.flag == 1) want.push_back("Type error!");
    EXPECT_EQ(LogLines(), want);
    EXPECT_EQ(errorFlag, c.flag);
  }
}

// A blank chip stays powered; one that is not gets VPP, then VCC, routed off.
TEST_F(P97C2051Test, BlankLeavesABlankChipPoweredAndRoutesTheSuppliesOffAtADifference) {
  SelectP97C1051();
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Stream s;
  s.Do(ReadId).Do(P97Setup).Bus(9).Do(ReadLevels).PowerCheck();
  for (int block = 0; block < 0x400; block += 64) Block(s, block);
  EXPECT_TRACE(Trace(), s.Sent());

  chip.memory[0x123] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x123);
  EXPECT_EQ(errorData, 0x00);
  Stream m;
  m.Do(ReadId).Do(P97Setup).Bus(9).Do(ReadLevels).PowerCheck();
  for (int block = 0; block <= 0x100; block += 64) Block(m, block);
  m.SuppliesOff();
  EXPECT_TRACE(Trace(), m.Sent());
}

TEST_F(P97C2051Test, VerifyChecksThePowerFirstAndSwitchesVccOffAtItsEnd) {
  SelectP97C1051();
  std::fill(codeBuffer, codeBuffer + 0x400, 0xFF);
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  Stream s;
  s.Do(P97Setup).PowerCheck().Bus(9).Do(ReadLevels).Flush();
  for (int block = 0; block < 0x400; block += 64) Block(s, block);
  s.VccOff();
  EXPECT_TRACE(Trace(), s.Sent());

  codeBuffer[0x3FF] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x3FF);
  EXPECT_TRACE(Trace(), s.Sent());
}

TEST_F(P97C2051Test, WriteProgramsZeroToTheLastAddressWithAFlushAfterEach256) {
  SelectP97C1051();
  FillBuffer(codeBuffer, 0x400);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Stream s;
  s.Do(ReadId).Do(P97Setup).Low(17).High(18).High(19).High(21).VppLevel(12500).VppOn(11).PowerCheck();
  for (int address = 0; address < 2; ++address) {
    s.Put("Pin20Put " + Hex(codeBuffer[address]));
    for (int i = 0; i < 25; ++i) s.Low(16).Put("CmdWait50us").High(16);
    Step(s, address + 1);
  }
  EXPECT_TRACE(Head(trace, s.Sent().size()), s.Sent());
  EXPECT_EQ(Values(trace, "Pin20Put"), std::vector<uint8_t>(codeBuffer, codeBuffer + 0x400));
  EXPECT_EQ(Count(trace, "CmdPinLow 16"), 0x400 * 25);
  // The bytes go out in four writes of 256.
  const auto first = std::find(trace.begin(), trace.end(), "Pin20Put " + Hex(codeBuffer[0]));
  std::vector<size_t> bytesPerWrite;
  size_t bytes = 0;
  for (auto it = first; it != trace.end(); ++it) {
    if (it->rfind("Pin20Put", 0) == 0) ++bytes;
    if (*it == "--- flush" && bytes > 0) {
      bytesPerWrite.push_back(bytes);
      bytes = 0;
    }
  }
  EXPECT_EQ(bytesPerWrite, (std::vector<size_t>{256, 256, 256, 256}));
  Stream end;
  end.Put("CmdPinHigh 16").Low(12).Flush().VppOff().VppOff().VccOff();
  EXPECT_TRACE(Tail(trace, end.Sent().size()), end.Sent());
  EXPECT_EQ(errorFlag, 0);
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x400),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x400));
}

// Both lock bits whatever the options; then the read levels and VCC off, and no
// sample whose reply the next operation would take.
TEST_F(P97C2051Test, LockProgramsBothBitsAndQueuesNoSample) {
  SelectP97C1051();
  for (uint32_t word : {0u, 0xFFFFFFFFu}) {
    optionRecord[0] = word;
    optionRecord[128] = word;
    Run(OpLock);
    Stream s;
    LockBit(s, 0xFF);
    LockBit(s, 0xF3);
    s.Do(P97Setup).Bus(9).Do(ReadLevels).VccOff();
    EXPECT_TRACE(Trace(), s.Sent());
    EXPECT_EQ(Count(Trace(), "Pin20Sample"), 0);
  }
  // The next operation's reply is its own.
  Run(OpReadId);
  EXPECT_EQ(chipId[0], 0x1E);
  EXPECT_EQ(chipId[1], 0x11);
}

TEST_F(P97C2051Test, ASubTypeWithoutARowIsRefused) {
  Select("P97C2051 2", "P97C2051");
  ui.ClearMessages();
  Select("P97C2051 3", "P97C2051");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
  for (int32_t code : {OpBlank, OpWrite, OpVerify, OpLock, OpRead, OpReadId}) {
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

}  // namespace
