// At89S52Isp ("AT89S52ISP"): AT89S51/52 through the serial programming interface,
// on the in-system cable (row 1) or in the socket (row 2).
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "support/at89s_serial_chip.h"

namespace {

using namespace mcs51test;  // the 8051 test kit
using qeltest::At89sSerialChip;

// Turns each byte into one trace line, so {0xAC, 0x53} becomes "IspShift 0xAC", "IspShift 0x53".
// One such command stands for eight clocked bits.
Lines Shift(std::initializer_list<int> bytes) {
  Lines lines;
  for (int byte : bytes) lines.push_back("IspShift " + Hex(byte));
  return lines;
}

// Programming mode on a chip that answers at the first try (VCC on pin 21 or 40).
Lines Entry(int vccPin) {
  // The supply line is built separately because its pin depends on the row. The eight shifted
  // bytes are the programming enable (0xAC 0x53 ...) followed at once by a signature read of
  // address 0. The single sample after the last byte catches that answer, so one 64-byte reply
  // tells whether the chip is in programming mode.
  return Join({TraceText(R"(
    CmdPort0 0x02
    CmdWait10ms
    IspMosiLow
    IspSckLow
    --- flush
  )"),
               {"CmdSetting SettingVccPin " + Number(vccPin)},
               TraceText(R"(
    --- flush
    CmdWait10ms
    CmdPort0 0x03
    CmdWait10ms
    CmdPort0 0x02
    CmdWait10ms
    CmdPort0 0x03
    CmdWait10ms
  )"),
               Shift({0xAC, 0x53, 0xFF, 0xFF, 0x28, 0x00, 0x00, 0xFF}),
               {"CmdSampleBus", "CmdReply64", "--- read 64"}});
}

// Closes the successful operations. Tests append it last, so a command sent after the supply goes
// off breaks the trace comparison.
const Lines kVccOff = {"CmdSetting SettingVccPin 0"};

// 64 bytes shifted in and read back.
Lines Receive64() {
  // The chip puts out data only while it is clocked, so a dummy 0xFF is shifted for each byte and
  // the bus is sampled after it. The samples are fetched together by one CmdReply64.
  Lines lines = Repeat({"IspShift 0xFF", "CmdSampleBus"}, 64);
  Append(lines, {"CmdReply64", "--- read 64"});
  return lines;
}

// page is a byte address, not an index: PageRead(256) sends 0x30 0x01. No low address byte is
// sent, because the read runs on through the whole page as four replies of 64 bytes.
Lines PageRead(int page) { return Join({Shift({0x30, page / 256}), Repeat(Receive64(), 4)}); }

class At89S52IspTest : public mcs51test::Mcs51ModuleTest {
 protected:
  void SetUp() override {
    Mcs51ModuleTest::SetUp();
    // Keys are the addresses that ReadId sends after 0x28, values the bytes it should log.
    chip.signature = {{0, 0x1E}, {1, 0x52}, {2, 0x06}};
  }
  // Two pages of code on the cable.
  void SelectSmall(const std::string& line = "AT89S52ISP 1 len=512") { Select(line, "AT89S52"); }

  At89sSerialChip chip{model, At89sSerialChip::Kind::S52, 512};
};

TEST_F(At89S52IspTest, DescribesEachRowWithoutGridOrContactTest) {
  const ScriptLines general = {"$Fonc:",        "21 Erase",        "22 Blank",
                               "23 Write",      "24 Verify",       "26 Security",
                               "$DisTool:",     "25,29,30,31,32,", "$Radio1:01,Lock(加密方式)",
                               "No MOVC(禁止)", "No read(禁止读)", "No ext code",
                               "$end"};
  Select("AT89S52ISP 1 len=8192", "AT89S52");
  // The first word is the code length less one: 8192 - 1 = 0x1FFF here, and 4096 - 1 = 0x0FFF for
  // the second line.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0xFC00, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(Describe(), general);
  EXPECT_EQ(LoadedDesign(), "at89s52isp.bit");

  Select("AT89S52ISP 2 len=4096 ee=256", "AT89S51");
  // ee=256 appears in the third word, and the socket row has 20 in the sixth word where the cable
  // row has 0.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x0FFF, 0xFC00, 256, 8, 0, 20, 0, 0}));
  EXPECT_EQ(Describe(), general);
  EXPECT_EQ(LoadedDesign(), "at89s52dip40.bit");
}

TEST_F(At89S52IspTest, InitLoadsTheRowsDesignAndSetsFiveVolts) {
  SelectSmall();
  EXPECT_EQ(Init(), 0);
  // Levels count tenths of a volt, so 50 is 5.0 V. The trace fixes the order too: both supply
  // levels and the ground pin are set here, while no VCC pin is chosen until an operation enters
  // programming mode.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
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
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
  )")}));
}

TEST_F(At89S52IspTest, EraseSendsTheChipEraseAndWaitsHalfASecond) {
  SelectSmall();
  // A programmed byte is planted so that the erase has something visible to clear.
  chip.memory[5] = 0x12;
  EXPECT_EQ(Run(OpErase), 0);
  Lines want = Join({Entry(21), Shift({0xAC, 0x80, 0x00, 0x00})});
  // 50 waits of 10 ms make the 500 ms, and they stand before VCC off so that the chip keeps its
  // supply while it erases.
  Append(want, Lines(50, "CmdWait10ms"));
  Append(want, {"--- flush"});
  Append(want, kVccOff);
  EXPECT_TRACE(Trace(), want);
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[5], 0xFF);
}

TEST_F(At89S52IspTest, BlankReadsEveryPageInRepliesOf64) {
  SelectSmall();
  // A flag left over from an earlier operation must not make a blank chip fail.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Entry(21), PageRead(0), PageRead(256), kVccOff}));
}

TEST_F(At89S52IspTest, VerifyStopsAtTheFirstByteThatDiffers) {
  SelectSmall();
  FillBuffer(codeBuffer, 512);
  std::copy(codeBuffer, codeBuffer + 512, chip.memory.begin());
  // Both differences lie in the same 64-byte reply (0x1C0 to 0x1FF), so the test shows that the
  // bytes within a reply are compared in rising order and that the later 0x1F0 does not replace
  // the reported address.
  chip.memory[0x1C5] = 0x5A;
  chip.memory[0x1F0] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1C5);
  EXPECT_EQ(errorData, 0x5A);
  // Page 0x100, fourth reply: then only VCC off.
  EXPECT_TRACE(Trace(), Join({Entry(21), PageRead(0), Shift({0x30, 0x01}), Repeat(Receive64(), 4), kVccOff}));

  // With both bytes put back the same selection verifies without error, so the earlier failure
  // leaves nothing behind.
  chip.memory[0x1C5] = codeBuffer[0x1C5];
  chip.memory[0x1F0] = codeBuffer[0x1F0];
  EXPECT_EQ(Run(OpVerify), 0);
}

TEST_F(At89S52IspTest, BlankReportsTheFirstProgrammedByte) {
  SelectSmall();
  chip.memory[0x41] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x41);
  EXPECT_EQ(errorData, 0x00);
  // 0x41 is 65, the second byte of the second reply. Reading ends after that reply: the other two
  // of the page and the whole second page are not requested.
  EXPECT_TRACE(Trace(), Join({Entry(21), Shift({0x30, 0x00}), Repeat(Receive64(), 2), kVccOff}));
}

TEST_F(At89S52IspTest, WriteSendsPagesOf256WithTwoWaitsPerByte) {
  SelectSmall();
  FillBuffer(codeBuffer, 512);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Lines want = Join({Entry(21), PowerCheck()});
  for (int page = 0; page < 512; page += 256) {
    Append(want, Shift({0x50, page / 256}));
    for (int i = 0; i < 256; ++i) {
      // The queue is flushed before bytes 0, 16, ... 240, sixteen times a page. The first flush
      // therefore separates the page instruction from its data.
      if (i % 16 == 0) want.push_back("--- flush");
      // Two waits of 100 us leave the chip 200 us for each byte before the next one is shifted in.
      Append(want, {"IspShift " + Hex(codeBuffer[page + i]), "CmdWait100us", "CmdWait100us"});
    }
  }
  // Sends out the last 16 bytes of the final page, which no flush inside the loop covers.
  Append(want, {"--- flush"});
  Append(want, kVccOff);
  EXPECT_TRACE(trace, want);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 512, chip.memory.begin()));
}

TEST_F(At89S52IspTest, ReadPlacesEachReplyAtItsAddress) {
  SelectSmall();
  // The factor 3 is odd, so the 256 values within a page all differ and a reply stored at the
  // wrong offset in its page shows up.
  for (int i = 0; i < 512; ++i) chip.memory[i] = static_cast<uint8_t>(i * 3 + 1);
  std::fill(codeBuffer, codeBuffer + 512, 0);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({Entry(21), PowerCheck(), PageRead(0), PageRead(256), kVccOff}));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 512, chip.memory.begin()));
}

TEST_F(At89S52IspTest, LockEntersOnceForEachModeTheChoiceCounts) {
  struct Case {
    uint32_t choice;
    std::vector<int> modes;
  };
  // Choice n stands for modes 1 to n + 1, so 2 gives 1, 2, 3. Choice 3 and 0xFFFFFFFF select no
  // mode: the operation still succeeds but sends nothing.
  for (const Case& c : {Case{0, {1}}, Case{1, {1, 2}}, Case{2, {1, 2, 3}}, Case{3, {}}, Case{0xFFFFFFFF, {}}}) {
    SCOPED_TRACE(c.choice);
    SelectSmall();
    optionRecord[128] = c.choice;
    EXPECT_EQ(Run(OpLock), 0);
    Lines want;
    for (int mode : c.modes) {
      // ThenNextWrite joins two passes, so it is added only from the second mode on.
      if (!want.empty()) Append(want, ThenNextWrite());
      // The mode goes into the low bits of the second byte: mode 2 gives 0xE0 | 2 = 0xE2. Each
      // mode has its own entry and VCC off.
      Append(want, Join({Entry(21), Shift({0xAC, 0xE0 | mode, 0x00, 0x00}), {"CmdWait1ms", "--- flush"}, kVccOff}));
    }
    EXPECT_TRACE(Trace(), want);
  }
}

TEST_F(At89S52IspTest, ReadIdLogsSignatureLockBitsAndRunCycle) {
  SelectSmall();
  // 0x0C has bits 2 and 3 set, which the log shows as LB1=1 and LB2=1 with LB3=0.
  chip.lockByte = 0x0C;  // lock bits 1 and 2
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  // Three signature samples and the lock byte's sample collect in the programmer and come back in
  // one reply at the end.
  EXPECT_TRACE(Trace(), Join({Entry(21),
                              Shift({0x28, 0x00, 0x00, 0xFF}),
                              {"CmdSampleBus"},
                              Shift({0x28, 0x01, 0x00, 0xFF}),
                              {"CmdSampleBus"},
                              Shift({0x28, 0x02, 0x00, 0xFF}),
                              {"CmdSampleBus"},
                              Shift({0x24, 0x00, 0x00, 0x00}),
                              {"--- flush"},
                              kVccOff,
                              TraceText("--- flush\nCmdWait10ms\nCmdSampleBus\nCmdReply64\n--- read 64")}));
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0x1E, 0x52, 0x06}));
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{"MFA=1e,52,06,", "LB1=1, LB2=1, LB3=0", "Chip locked!", "MPU run cycle: 0"}));
}

// A chip that follows only hand-clocked bits is found in the second round and
// served bit by bit for the rest of the operation.
TEST_F(At89S52IspTest, AChipThatNeedsSlowerClockingIsServedBitByBit) {
  SelectSmall();
  chip.fastShift = false;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  const Lines trace = Trace();
  // 32 failed tries of the first round, one successful try in the second, and one reply with the
  // signature and lock bits.
  EXPECT_EQ(Count(trace, "--- read 64"), 32 + 1 + 1);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"MFA=1e,52,06,", "LB1=0, LB2=0, LB3=0", "MPU run cycle: 1"}));
  // After the 32 tries of the first round every byte is clocked by hand.
  const auto lastShift = std::find(trace.rbegin(), trace.rend(), "IspShift 0xFF");
  const auto firstBit = std::find(trace.begin(), trace.end(), "IspMosiHigh");
  // Both searches must succeed first. A missing shift would give begin() from base(), and a
  // missing bit would give end(), and either would let the order check below pass without proving
  // anything.
  ASSERT_NE(lastShift, trace.rend()) << "no byte was shifted";
  ASSERT_NE(firstBit, trace.end()) << "no bit was clocked by hand";
  EXPECT_LT(lastShift.base() - trace.begin(), firstBit - trace.begin());
  // Eight bytes of entry and four instructions of four bytes are 24 bytes, or 192 clocked bits.
  // The other 32 pulses equal the number of tries in the first round.
  EXPECT_EQ(Count(trace, "IspSckHigh"), 32 + 8 * (8 + 4 * 4));
}

TEST_F(At89S52IspTest, AChipThatNeverAnswersStopsAfterTenRounds) {
  for (int language : {0, 1}) {
    SCOPED_TRACE(language);
    SelectSmall();
    chip.answers = false;
    languageFlag = language;
    MainForm->RichEdit2->Clear();
    // Filled with a nonzero value so that the zero expected at the end proves the failed entry
    // cleared the id.
    std::fill(chipId, chipId + 3, 0x77);
    EXPECT_EQ(Run(OpReadId), 1);
    const Lines trace = Trace();
    // Ten rounds of 32 tries, each with its own reply.
    EXPECT_EQ(Count(trace, "--- read 64"), 320);
    // After the last round VPP, then VCC, go off: no supply stays on the chip.
    EXPECT_EQ(Count(trace, "CmdSetting SettingVccPin 0"), 1);
    EXPECT_EQ(Tail(trace, 4), Join({{"--- flush"}, SuppliesOff()}));
    // The adjacent literals of the Chinese text join into one string, so that language logs three
    // lines and the other two.
    const std::vector<std::string> connection =
        language ? std::vector<std::string>{"连接错误!可能有以下原因：",
                                            "1 连接脚位错误;   2 错误的时钟组合(CKSEL); "
                                            "3 ISP方式被禁止。(SPIEN=0，才能在线烧录！)",
                                            "发生读错误!"}
                 : std::vector<std::string>{
                       "Pin connection error!(Must Write Fuse with CKSEL=Internal RC Oscillator,and SPIEN=0)",
                       "Read error!"};
    std::vector<std::string> want = connection;
    want.push_back("MPU run cycle: 10");
    EXPECT_EQ(LogLines(), want);
    EXPECT_EQ(chipId[0], 0);
  }
}

TEST_F(At89S52IspTest, NoAnswerStopsWriteBeforeAnyCode) {
  SelectSmall();
  chip.answers = false;
  FillBuffer(codeBuffer, 512);
  EXPECT_EQ(Run(OpWrite), 1);
  const Lines trace = Trace();
  EXPECT_EQ(Tail(trace, 4), Join({{"--- flush"}, SuppliesOff()}));
  // 0x50 is the page write instruction; its absence and that of the power check show that the
  // write ended at entry.
  EXPECT_EQ(Count(trace, "IspShift 0x50"), 0);
  EXPECT_EQ(Count(trace, "CmdSetting SettingPowerStatus 0"), 0);
  EXPECT_EQ(chip.memory[0], 0xFF);
}

TEST_F(At89S52IspTest, ACodeLengthBeyondTheBufferIsRefused) {
  SelectSmall();
  ui.ClearMessages();
  Select("AT89S52ISP 1 len=33554432", "AT89S52");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
  // Clearing the flag shows that the refusal does not hang on it: the operation still fails and
  // nothing reaches the programmer.
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_TRUE(programmer.Writes().empty());
}

}  // namespace

namespace {

class At89S52IspWiringTest : public At89S52IspTest {};

// The cable's wiring is shown for the in-system row unless the line names a package.
TEST_F(At89S52IspWiringTest, TheInSystemRowShowsTheCablesWiring) {
  struct Case {
    const char* line;
    bool wiring;
  };
  // An explicit pkg= turns the wiring off even on row 1.
  for (const Case& c : {Case{"AT89S52ISP 1 len=512", true}, Case{"AT89S52ISP 1 len=512 pkg=1", false},
                        Case{"AT89S52ISP 2 len=512", false}}) {
    SCOPED_TRACE(c.line);
    // Resets the caption so that the text left by the previous case cannot satisfy this one.
    MainForm->TabSheet3->SetCaption("none");
    Select(c.line, "AT89S52");
    EXPECT_EQ(MainForm->TabSheet3->Caption() == "ISP/ICP Connection", c.wiring);
  }
}

}  // namespace
