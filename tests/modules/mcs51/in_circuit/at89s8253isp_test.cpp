// At89S8253Isp ("AT89S8253ISP"): the AT89S8253 through its serial programming
// interface; 64-byte pages, a signature check before every operation but ReadId,
// user fuses and lock bits from the configuration grid.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "support/at89s_serial_chip.h"

namespace {

using namespace mcs51test;  // the 8051 test kit
using qeltest::At89sSerialChip;

Lines Shift(std::initializer_list<int> bytes) {
  Lines lines;
  for (int byte : bytes) lines.push_back("IspShift " + Hex(byte));
  return lines;
}

// Programming mode on a chip that echoes at the first try (VCC on pin 21).
Lines Entry() {
  // The sample stands between the third and the fourth byte, so the echo is taken after 0xFF has
  // gone out but before the instruction is complete. The reply is fetched only after the fourth
  // byte.
  return Join({TraceText(R"(
    CmdPort0 0x00
    IspMosiLow
    IspSckLow
    --- flush
    CmdSetting SettingVccPin 21
    --- flush
    CmdWait10ms
    CmdPort0 0x03
    CmdWait10ms
  )"),
               Shift({0xAC, 0x53, 0xFF}),
               {"CmdSampleLines"},
               Shift({0xFF}),
               {"CmdReply64", "--- read 64"}});
}

const Lines kVccOff = {"CmdSetting SettingVccPin 0"};

Lines QueryId() {
  Lines lines = Entry();
  // The signature lies at 0x30 to 0x32, sent as the third byte of the instruction. The three
  // samples share one reply, fetched before VCC goes off.
  for (int a = 0x30; a <= 0x32; ++a) Append(lines, Join({Shift({0x28, 0xFF, a, 0xFF}), {"CmdSampleLines"}}));
  Append(lines, {"CmdReply64", "--- read 64"});
  Append(lines, kVccOff);
  return lines;
}

// The signature check and programming mode again.
Lines CheckAndEnter() { return Join({QueryId(), ThenNextWrite(), Entry()}); }

// Pages are 64 bytes here, so the low address byte matters: 192 is sent as 0x00 0xC0.
Lines PageRead(int page) {
  Lines lines = Shift({0x30, page / 256, page & 0xFF});
  Append(lines, Repeat({"IspShift 0xFF", "CmdSampleLines"}, 64));
  Append(lines, {"CmdReply64", "--- read 64"});
  return lines;
}

class At89S8253IspTest : public mcs51test::Mcs51ModuleTest {
 protected:
  void SetUp() override {
    Mcs51ModuleTest::SetUp();
    // The keys must be the addresses QueryId asks for; with other values the signature check would
    // stop every operation that depends on it.
    chip.signature = {{0x30, 0x1E}, {0x31, 0x73}, {0x32, 0x01}};
  }
  // 256 bytes make four pages of 64 and match the size of the simulated chip.
  void SelectSmall() { Select("AT89S8253ISP 1 len=256 vcc=5000", "AT89S8253"); }

  At89sSerialChip chip{model, At89sSerialChip::Kind::S8253, 256};
};

TEST_F(At89S8253IspTest, DescribesFuseAndLockRowsWhateverTheGroup) {
  // In the grid rows a= is the index of the word in optionRecord and b= the bit in it: fuses are
  // in word 0, lock bits in word 1. The configuration tests below rely on this layout.
  const ScriptLines want = {"$Fonc:",
                            "21 Erase",
                            "22 Blank",
                            "23 Write",
                            "25 Config",
                            "24 Verify",
                            "26 Security",
                            "$DisTool:",
                            "30,31,",
                            "$Grid1:",
                            "n=LB1(加密方式),v=0,a=1,b=0",
                            "n=LB2(加密方式),v=0,a=1,b=1",
                            "n=LB3(加密方式),v=1,a=1,b=2",
                            "n=ISP(必须允许!),v=0,a=0,b=0,0=允许ISP,1=禁止ISP",
                            "n=Clock,v=1,a=0,b=1,0=6 Clock,1=12 Clock",
                            "n=UsrRowPrgEn,v=1,a=0,b=2",
                            "n=Ext Clock En,v=1,a=0,b=3",
                            "$end"};
  Select("AT89S8253ISP 2 len=12288 vcc=5000 cfg=3", "AT89S8253");
  // 12288 - 1 = 0x2FFF in the first word.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x2FFF, 0xFC00, 0, 8, 0, 20, 0, 0}));
  EXPECT_EQ(Describe(), want);
  EXPECT_EQ(LoadedDesign(), "at89s52dip40.bit");
}

TEST_F(At89S8253IspTest, InitSwitchesThePinDriversOffAndSetsTheLinesVcc) {
  Select("AT89S8253ISP 1 len=256 vcc=3300", "AT89S8253");
  EXPECT_EQ(Init(), 0);
  // Register 27 is written before any supply is set. vcc=3300 becomes level 33 in tenths of a
  // volt, while the VPP level stays at 50 whatever the line's VCC is.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdWriteRegister 27 0
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 50
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdWriteRegister 29 134
    --- flush
    CmdSetting SettingGndPin 0
    --- flush
    CmdSetting SettingVccLevel 33
    --- flush
    CmdWait10ms
  )")}));
}

TEST_F(At89S8253IspTest, ReadIdLogsTheSignature) {
  SelectSmall();
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  // The query alone is expected: no second entry follows, as there is no operation to go on to.
  EXPECT_TRACE(Trace(), QueryId());
  EXPECT_EQ(LogLines(), std::vector<std::string>{"MFA=1e,73,01,"});
}

TEST_F(At89S8253IspTest, EraseAfterTheSignatureCheck) {
  SelectSmall();
  chip.memory[3] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  Lines want = Join({CheckAndEnter(), Shift({0xAC, 0x80, 0x00, 0x00})});
  // Ten waits of 10 ms, 100 ms in all, before VCC goes off.
  Append(want, Lines(10, "CmdWait10ms"));
  Append(want, {"--- flush"});
  Append(want, kVccOff);
  EXPECT_TRACE(Trace(), want);
  EXPECT_EQ(chip.memory[3], 0xFF);
}

TEST_F(At89S8253IspTest, AWrongSignatureStopsTheOperationAfterTheQuery) {
  SelectSmall();
  // One wrong byte of the three is enough to refuse the chip. The trace must then equal the bare
  // query, which already ends with VCC off, so the operation's own entry is not reached.
  chip.signature[0x30] = 0x00;
  MainForm->RichEdit2->Clear();
  FillBuffer(codeBuffer, 256);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_TRACE(Trace(), QueryId());
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Pin connection error! "});
  EXPECT_EQ(chip.memory[0], 0xFF);
}

TEST_F(At89S8253IspTest, WriteLoadsPagesOf64AndReadPlacesThem) {
  SelectSmall();
  FillBuffer(codeBuffer, 256);
  EXPECT_EQ(Run(OpWrite), 0);
  Lines want = Join({CheckAndEnter(), PowerCheck()});
  for (int page = 0; page < 256; page += 64) {
    Append(want, Shift({0x50, page / 256, page & 0xFF}));
    // The page's bytes follow each other without waits; a single 10 ms wait after the 64th gives
    // the chip time to program them together.
    for (int i = 0; i < 64; ++i) want.push_back("IspShift " + Hex(codeBuffer[page + i]));
    Append(want, {"CmdWait10ms", "--- flush"});
  }
  Append(want, kVccOff);
  EXPECT_TRACE(Trace(), want);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 256, chip.memory.begin()));

  // The buffer is cleared so that the data compared at the end can only have come from the chip.
  std::fill(codeBuffer, codeBuffer + 256, 0);
  EXPECT_EQ(Run(OpRead), 0);
  Lines read = Join({CheckAndEnter(), PowerCheck()});
  for (int page = 0; page < 256; page += 64) Append(read, PageRead(page));
  Append(read, kVccOff);
  // The expected trace holds the read alone, with its own signature check and entry, so nothing of
  // the preceding write may appear in it.
  EXPECT_TRACE(Trace(), read);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 256, chip.memory.begin()));
}

TEST_F(At89S8253IspTest, VerifyAndBlankStopAtTheFirstDifference) {
  SelectSmall();
  FillBuffer(codeBuffer, 256);
  std::copy(codeBuffer, codeBuffer + 256, chip.memory.begin());
  // 0x85 is 133, byte 5 of the page at 128. Three pages are therefore read and the fourth is left
  // out.
  chip.memory[0x85] ^= 0x10;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x85);
  EXPECT_EQ(errorData, chip.memory[0x85]);
  EXPECT_TRACE(Trace(), Join({CheckAndEnter(), PageRead(0), PageRead(64), PageRead(128), kVccOff}));

  EXPECT_EQ(Run(OpBlank), 1);
  // The chip still holds the code pattern, so the blank check fails on its very first byte.
  EXPECT_EQ(errorAddress, 0);
  EXPECT_EQ(errorData, codeBuffer[0]);

  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  EXPECT_EQ(Run(OpBlank), 0);
}

TEST_F(At89S8253IspTest, ConfigurationWritesFusesWithoutTheIspBitAndLockBits) {
  SelectSmall();
  optionRecord[0] = 0x0F;  // every fuse row in state 1
  EXPECT_EQ(Run(OpWriteConfig), 0);
  // 0x0F loses bit 0 and is joined to 0x10, giving 0x1E. Bit 0 is the ISP row, whose state 1 means
  // ISP forbidden, so the choice in the grid does not reach the chip.
  EXPECT_TRACE(Trace(),
               Join({CheckAndEnter(), Shift({0xAC, 0x1E, 0xFF, 0xFF}), {"CmdWait10ms", "--- flush"}, kVccOff}));
  EXPECT_EQ(chip.fuseByte, 0x0E);

  // Word 1 holds the lock rows: 0x05 selects LB1 and LB3 and is sent as 0xE0 | 0x05 = 0xE5.
  optionRecord[1] = 0x05;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(),
               Join({CheckAndEnter(), Shift({0xAC, 0xE5, 0xFF, 0xFF}), {"CmdWait10ms", "--- flush"}, kVccOff}));
  EXPECT_EQ(chip.lockByte, 0x05);
}

TEST_F(At89S8253IspTest, ReadConfigPutsTheFusesIntoWordZero) {
  SelectSmall();
  chip.fuseByte = 0x0A;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({CheckAndEnter(),
                              Shift({0x21, 0xFF, 0xFF, 0xFF}),
                              {"CmdSampleLines", "CmdReply64", "--- read 64"},
                              kVccOff}));
  // The fuse byte goes to the same word that the configuration write takes its value from, so a
  // read can be followed by a write of the same rows.
  EXPECT_EQ(optionRecord[0], 0x0Au);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"MPU run cycle: 0"});
}

TEST_F(At89S8253IspTest, AChipThatNeverEchoesStopsAfterTenRounds) {
  SelectSmall();
  chip.answers = false;
  MainForm->RichEdit2->Clear();
  // Filled with the right first signature byte, so that a stale id would look like a valid chip if
  // the failed entry did not clear it.
  std::fill(chipId, chipId + 3, 0x1E);
  EXPECT_EQ(Run(OpErase), 1);
  const Lines trace = Trace();
  // Ten rounds of 32 tries. The failure comes from the signature check's entry, so the erase is
  // not tried with ten rounds of its own.
  EXPECT_EQ(Count(trace, "--- read 64"), 320);
  // After the last round VPP, then VCC, go off: no supply stays on the chip.
  EXPECT_EQ(Tail(trace, 4), Join({{"--- flush"}, SuppliesOff()}));
  // 0x80 is looked for because the erase shares its first byte, 0xAC, with the programming enable,
  // which is sent on entry.
  EXPECT_EQ(Count(trace, "IspShift 0x80"), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{
                            "Pin connection error!(Must Write Fuse with CKSEL=Internal RC Oscillator,and SPIEN=0)"});
  EXPECT_EQ(chipId[0], 0);
}

}  // namespace
