// P87Lpc76x ("PHI87LP"): the one-time-programmable P87LPC760/761/762 through
// their serial programming interface, against an lp76x chip on the programmer
// model.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "support/mcs51_icp_chips.h"

namespace {

using namespace mcs51test;
using qeltest::Lp76xChip;

Lines Send(std::initializer_list<int> bytes) {
  Lines lines;
  for (int byte : bytes) lines.push_back("LpSend " + Hex(byte));
  return lines;
}
Lines SetAddress(int a) { return Send({8, a & 0xFF, 10, a >> 8}); }
Lines ReadByte() { return Join({Send({4}), {"LpReceive"}}); }
Lines Next() { return Send({6}); }
Lines ProgramByte(int v) { return Join({Send({2, v, 12}), Lines(3, "CmdWait100us"), Send({14})}); }
// Row 11 on this qel7720: GND 16, VCC 24, VPP on the reset pin 15.
Lines PowerOn() {
  return TraceText(R"(
    CmdSetting SettingGndPin 16
    --- flush
    CmdSetting SettingVccPin 24
    --- flush
    CmdWait10ms
    CmdPinLow 15
    --- flush
    CmdSetting SettingVppPin 15
    --- flush
    CmdPinHigh 15
  )");
}
// The wait queued after VCC went off goes out on its own before the next routing.
const Lines kWaitGoesOut = {"--- flush", "CmdWait10ms", "--- flush"};
Lines Check() {
  return Join({PowerOn(), {"--- flush"}, SetAddress(0xFC30), ReadByte(), SetAddress(0xFC31), ReadByte(),
               {"CmdReply64", "--- read 64"}, SuppliesOff()});
}
// Power on, address 0 and the power check, as Read, Blank, Verify and Write begin.
Lines Start(int address = 0) {
  return Join({kWaitGoesOut, PowerOn(), {"--- flush"}, SetAddress(address), {"--- flush"}, PowerCheck()});
}
Lines Block() {
  return Join({Repeat(Join({ReadByte(), Next()}), 64), {"--- flush", "CmdReply64", "--- read 64"}});
}

const ScriptLines kScript = {
    "$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 Config", "32 WriteUser", "$DisTool:", "21,26,30,31,",
    "$Radio1:07,Osc(震荡方式)", "4-20MHZ", "100KHZ-4MHZ", "32-100KHZ", "RC(内部6MHZ)", "?", "?", "?",
    "Ext osc(外部振荡)", "$Grid1:", "n=6/12 clock,v=1,a=0,b=3,0=12MHZ,1=6MHZ", "n=BOV2.5,v=1,a=0,b=4,0=3.8v,1=2.5v",
    "n=PRHI,l=1,v=1,a=0,b=5", "n=RPD(禁止复位脚),l=1,v=1,a=0,b=6", "n=WDTE(看门狗),l=1,v=1,a=0,b=7",
    "n=SB1(加密1),v=1,a=0,b=14", "n=SB2(加密2),v=1,a=0,b=15", "$end"};

class P87Lpc76xTest : public Mcs51ModuleTest {
 protected:
  void SelectDip(const std::string& keys = "len=0x1FF pkg=14") { Select("PHI87LP 1 " + keys, "P87LPC760"); }

  Lp76xChip chip{model};
};

TEST_F(P87Lpc76xTest, DescribesTheUserAreaAsItsDataArea) {
  ExpectDescribedRows(
      {
          // Socket pins 9, 10, 30, 31 and 32.
          {ModelQel7710, "PHI87LP 1 len=0x3FF pkg=14", 1, {0x3FF, 0xFCE0, 32, 8, 0, 10, 0xE0000300, 0x1}, "lp76x.bit"},
          {ModelQel7720, "PHI87LP 0 len=0x3FF pkg=14", 10, {0x3FF, 0xFCE0, 32, 8, 0, 0, 0, 0}, "lp76xpIsp.bit"},
          // Socket pins 15, 16, 24, 25 and 26.
          {ModelQel7720, "PHI87LP 2 len=0x7FF pkg=16", 12, {0x7FF, 0xFCE0, 32, 8, 0, 16, 0x0380C000, 0}, "lp76xp16.bit"},
          // Socket pins 14, 15, 25, 26 and 27.
          {ModelQel7720, "PHI87LP 3 len=0x7FF pkg=20", 13, {0x7FF, 0xFCE0, 32, 8, 0, 15, 0x07006000, 0}, "lp76xp20.bit"},
      },
      "P87LPC761", kScript);
}

// Every entry call names the data area "User: ", whatever its code.
TEST_F(P87Lpc76xTest, EveryCallLabelsTheDataAreaUser) {
  SelectDip();
  for (int32_t code : std::vector<int32_t>{OpDescribe, OpUnprotect, OpRead, OpReadData, OpEraseIsp, 99}) {
    dataAreaLabel = "Data:";
    entry(code, codeBuffer, code == OpDescribe ? deviceOut : optionRecord, nullptr);
    EXPECT_EQ(dataAreaLabel, "User: ") << code;
  }
  Select("PHI87LP 4 len=0x3FF", "P87LPC760");  // refused: no row for it
  dataAreaLabel = "Data:";
  Run(OpRead);
  EXPECT_EQ(dataAreaLabel, "User: ");
}

TEST_F(P87Lpc76xTest, InitSetsVppForTheResetPinAndFiveVolts) {
  SelectDip();
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VppLevelLines(108), {"--- flush"}, VccLevelLines(50)}));
}

TEST_F(P87Lpc76xTest, TheInSystemRowShowsTheCableForPackages14To20) {
  struct Case {
    const char* keys;
    bool cable;
  };
  for (const Case& c : {Case{"len=0x3FF pkg=20", true}, Case{"len=0x3FF pkg=16", true}, Case{"len=0x3FF pkg=14", true},
                        Case{"len=0x3FF pkg=8", false}, Case{"len=0x3FF", false}}) {
    SCOPED_TRACE(c.keys);
    MainForm->TabSheet3->SetCaption("none");
    Select(std::string("PHI87LP 0 ") + c.keys, "P87LPC760");
    EXPECT_EQ(selectedSubType, 10);
    EXPECT_EQ(MainForm->TabSheet3->Caption() == "ISP/ICP Connection", c.cable);
  }
}

TEST_F(P87Lpc76xTest, RefusesALineWithoutAUsableSize) {
  for (const char* line : {"PHI87LP 1", "PHI87LP 1 len=16777216", "PHI87LP 4 len=0x3FF", "PHI87LP 14 len=0x3FF"}) {
    SCOPED_TRACE(line);
    ui.ClearMessages();
    Select(line, "P87LPC760");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

TEST_F(P87Lpc76xTest, ReadIdReadsTwoBytesAt0xFc30) {
  SelectDip();
  chip.memory[0xFC31] = 0xDA;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Check());
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0x15, 0xDA, 0x00}));
  EXPECT_EQ(LogLines(), Lines{"15,da"});
}

// A first identification byte other than 0x15: no chip on the cable, or another
// chip in the socket; expectedId plays no part.
TEST_F(P87Lpc76xTest, TheCheckWantsMakerCode0x15) {
  struct Case {
    const char* line;
    uint8_t maker;
    const char* message;
  };
  const Case cases[] = {
      {"PHI87LP 1 #99,99 len=0x1FF pkg=14", 0x15, nullptr},
      {"PHI87LP 1 len=0x1FF pkg=14", 0x16, "Type error!"},
      {"PHI87LP 0 len=0x1FF pkg=14", 0xFF, "No find chip!"},
  };
  for (const Case& c : cases) {
    for (int32_t code : {OpBlank, OpWrite, OpVerify, OpRead, OpReadConfig}) {
      SCOPED_TRACE(testing::Message() << c.line << " " << code);
      Select(c.line, "P87LPC760");
      chip.memory[0xFC30] = c.maker;
      ClearLogAndFlag();
      Run(code);
      const Lines trace = Trace();
      if (c.message == nullptr) {
        EXPECT_EQ(errorFlag, 0);
        EXPECT_GT(Count(trace, "--- read 64"), 1);
      } else {
        // Only the identification was read, and the chip is unpowered.
        EXPECT_EQ(errorFlag, 1);
        EXPECT_EQ(LogLines(), Lines{c.message});
        EXPECT_EQ(Count(trace, "--- read 64"), 1);
        EXPECT_EQ(Tail(trace, 3), SuppliesOff());
      }
    }
  }
}

// Write programs 0 up to and including the last address, 0x400 bytes for
// "len=0x3FF", and sends each batch after a byte whose address is a multiple of 16.
TEST_F(P87Lpc76xTest, WriteProgramsUpToAndIncludingTheLastAddress) {
  SelectDip("len=0x3FF pkg=14");
  FillBuffer(codeBuffer, 0x400);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  const Lines head = Join({Check(), Start(), ProgramByte(codeBuffer[0]), Next(), {"--- flush"}, ProgramByte(codeBuffer[1]),
                           Next()});
  EXPECT_TRACE(Head(trace, head.size()), head);
  std::vector<int32_t> addresses;
  for (int32_t a = 0; a <= 0x3FF; ++a) addresses.push_back(a);
  EXPECT_EQ(chip.programmedAt, addresses);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x400, chip.memory.begin()));
  // The last batch: bytes 0x3F1 to 0x3FF.
  const Lines tail = Join({ProgramByte(codeBuffer[0x3FE]), Next(), ProgramByte(codeBuffer[0x3FF]), Next(), {"--- flush"},
                           SuppliesOff()});
  EXPECT_TRACE(Tail(trace, tail.size()), tail);
}

TEST_F(P87Lpc76xTest, ReadTakesBlocksOf64BelowTheLastAddress) {
  SelectDip("len=0x3FF pkg=14");
  for (int i = 0; i < 0x400; ++i) chip.memory[i] = static_cast<uint8_t>(i * 3 + 1);
  std::fill(codeBuffer, codeBuffer + 0x400, 0);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({Check(), Start(), Repeat(Block(), 16), SuppliesOff()}));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x400, chip.memory.begin()));
  EXPECT_TRUE(chip.programmedAt.empty());
}

TEST_F(P87Lpc76xTest, BlankAndVerifyEndDifferently) {
  SelectDip("len=0x7F pkg=14");
  errorFlag = 1;
  // Blank only switches the supplies off: the flag stays as it was.
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_TRACE(Trace(), Join({Check(), Start(), Repeat(Block(), 2), SuppliesOff()}));
  errorFlag = 1;
  std::fill(codeBuffer, codeBuffer + 0x80, 0xFF);
  EXPECT_EQ(Run(OpVerify), 0);

  chip.memory[0x47] = 0x3C;
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x47);
  EXPECT_EQ(errorData, 0x3C);
  EXPECT_TRACE(Trace(), Join({Check(), Start(), Repeat(Block(), 2), SuppliesOff()}));
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x47);
}

// Read from the main window: 27, then 31 (the chip has a data area), then 29.
TEST_F(P87Lpc76xTest, AReadFromTheShellFillsTheCodeAndTheUserBytes) {
  pinCheckEnabled = 0;
  SelectDip("len=0x1FF pkg=14");
  for (int i = 0; i < 0x200; ++i) chip.memory[i] = static_cast<uint8_t>(i + 7);
  for (int i = 0; i < 32; ++i) chip.memory[0xFCE0 + i] = static_cast<uint8_t>(0xA0 + i);
  chip.memory[0xFD00] = 0x5B;
  chip.memory[0xFD01] = 0xC0;
  std::fill(codeBuffer, codeBuffer + 0x10000, 0);
  MainForm->RichEdit2->Clear();
  ASSERT_TRUE(MainForm->ToolRead->Execute());
  EXPECT_EQ(errorFlag, 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x200, chip.memory.begin()));
  EXPECT_TRUE(std::equal(codeBuffer + 0xFCE0, codeBuffer + 0xFD00, chip.memory.begin() + 0xFCE0));
  // The 64-byte reply holds 32 more bytes: they stay out of the buffer.
  EXPECT_EQ(codeBuffer[0xFD00], 0x00);
  EXPECT_TRUE(chip.programmedAt.empty());
  // ReadCfg came last: the grid shows the chip's configuration (bits without a
  // row read 1) and the oscillator list its bits 0-2.
  EXPECT_EQ(optionRecord[0], 0xFFFFFF5Fu);
  EXPECT_EQ(optionRecord[128], 3u);
}

TEST_F(P87Lpc76xTest, ReadDataReadsTheUserArea) {
  SelectDip();
  EXPECT_EQ(Run(OpReadData), 0);
  EXPECT_TRACE(Trace(), Join({PowerOn(), {"--- flush"}, SetAddress(0xFCE0), {"--- flush"}, PowerCheck(),
                              Repeat(Join({ReadByte(), Next()}), 32), {"--- flush", "CmdReply64", "--- read 64"},
                              SuppliesOff()}));
}

TEST_F(P87Lpc76xTest, WriteDataProgramsTheUserBytes) {
  SelectDip();
  for (int i = 0; i < 32; ++i) codeBuffer[0xFCE0 + i] = static_cast<uint8_t>(0x40 + i);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWriteData), 0);
  Lines bytes;
  for (int i = 0; i < 32; ++i) Append(bytes, Join({ProgramByte(0x40 + i), Next()}));
  EXPECT_TRACE(Trace(), Join({PowerOn(), {"--- flush"}, SetAddress(0xFCE0), {"--- flush"}, PowerCheck(), bytes,
                              {"--- flush"}, SuppliesOff()}));
  EXPECT_TRUE(std::equal(codeBuffer + 0xFCE0, codeBuffer + 0xFD00, chip.memory.begin() + 0xFCE0));
}

TEST_F(P87Lpc76xTest, ReadConfigSetsTheGridWordAndTheOscillatorChoice) {
  SelectDip();
  chip.memory[0xFD00] = 0x5B;
  chip.memory[0xFD01] = 0xC0;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({Check(), kWaitGoesOut, PowerOn(), {"--- flush"}, PowerCheck(), SetAddress(0xFD00),
                              ReadByte(), Next(), ReadByte(), {"CmdReply64", "--- read 64"}, SuppliesOff()}));
  EXPECT_EQ(LogLines(), Lines{"Config =c05b"});
  EXPECT_EQ(optionRecord[0], 0xC05Bu);
  EXPECT_EQ(optionRecord[128], 3u);
}

// The oscillator choice, not the grid, gives bits 0-2; no identification check.
TEST_F(P87Lpc76xTest, WriteConfigTakesBits0To2FromTheOscillatorChoice) {
  struct Case {
    uint32_t word;
    uint32_t choice;
    int low;
  };
  for (const Case& c : {Case{0xC0FF, 3, 0xFB}, Case{0xC0F8, 7, 0xFF}, Case{0xC0FF, 12, 0xFF}, Case{0xC0FF, 0, 0xF8}}) {
    SCOPED_TRACE(testing::Message() << c.word << " " << c.choice);
    SelectDip();
    optionRecord[0] = c.word;
    optionRecord[128] = c.choice;
    EXPECT_EQ(Run(OpWriteConfig), 0);
    EXPECT_TRACE(Trace(), Join({PowerOn(), {"--- flush"}, PowerCheck(), SetAddress(0xFD00), ProgramByte(c.low),
                                SetAddress(0xFD01), ProgramByte(0xC0), {"--- flush"}, SuppliesOff()}));
  }
}

}  // namespace
