// Sm59Isp ("SM59ISP"): the SM59 chips put into their in-system-programming mode
// through the cable design, with the entry key of chipkeys.txt; traces written
// from the module's table. The keys here are made up.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/common/chip_keys.h"
#include "modules/mcs51/mcs51_entries.h"
#include "platform/platform_test_support.h"
#include "sm_module_test.h"
#include "support/mcs51_design_opcodes.h"

namespace {

using namespace mcs51test;

class Sm59IspTest : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    for (const char* name : {"sm59r16a2isp.bit", "sm59d04isp40.bit"}) AddDesignFile(name, qeltest::Sm59IspOpcodes());
    platform_test::WriteFile(folder / kChipKeysFileName, "SM59ISP 3C A5 0F F0 5A C3\n");
    Select("SM59ISP 1 len=512", "SM59R16A2");
  }
  SequenceTrace Notation() override {
    SequenceTrace t;
    t.Define("Send", [](SequenceTrace& trace, int32_t b) {
      trace.Add("line 2 low, PutPortCommand(0, " + HexValue(b) + "), line 2 high, CmdNop, W50us");
    });
    t.Define("Key", "Send 0x3C, Send 0xA5, Send 0x0F, Send 0xF0, Send 0x5A, Send 0xC3");
    t.Define("Enter",
             "RouteVccToPin(0), line 6 low, W10ms, line 1 low, line 5 high, W100us, RouteVccToPin(40), line 4 high, "
             "QueueDelayTicks(10), line 6 high, QueueDelayTicks(20), line 4 low, W100us, line 5 low, Key, "
             "Send 0x60, Send 0xFF, line 1 low, QueueDelayTicks(1), F");
    return t;
  }
};

TEST_F(Sm59IspTest, DescribesTheDataAreaAfterTheCodeAndNoContactTest) {
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{511, 512, 0, 8, 0, 20, 0, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "28 Start ISP", "$DisTool:", "20,21,22,23,24,25,26,27, 29,30,31,",
                                     "$Grid1:", "$end"}));
  EXPECT_EQ(LoadedDesign(), "sm59r16a2isp.bit");
  Select("SM59ISP 2 len=1024", "SM59G04");
  EXPECT_EQ(LoadedDesign(), "sm59d04isp40.bit");
  // "len=" 0 leaves the code area's last index at -1 and the data area at 0.
  Select("SM59ISP 2 len=0", "SM59G04");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFFFFFFF, 0, 0, 8, 0, 20, 0, 0}));
}

// The set-up pairs go out with the first write of the design's load.
TEST_F(Sm59IspTest, InitQueuesTheSetUpPairsBeforeTheDesign) {
  Init();
  Lines want = Join({LoadBitstream(), SequenceTrace().Add("RouteGndToPin(20), VCC 5000, VPP 0").Sent()});
  want.insert(want.begin(), {"Sm59IspSetupA 8", "Sm59IspSetupB 8"});
  EXPECT_TRACE(Trace(), want);
}

// Start ISP: power, the entry timing, the key bytes in order, 0x60 0xFF, power off.
// No power check.
TEST_F(Sm59IspTest, StartIspEntersAndPowersOff) {
  model.SetPowerGood(false);
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Sequence("Enter, RouteVccToPin(0)"));
  EXPECT_EQ(Values(Trace(), "CmdPort0"), (std::vector<uint8_t>{0x3C, 0xA5, 0x0F, 0xF0, 0x5A, 0xC3, 0x60, 0xFF}));
}

// "Go" runs the one operation of the list.
TEST_F(Sm59IspTest, GoRunsOnlyStartIsp) {
  pinCheckEnabled = 0;
  ASSERT_EQ(MainForm->CheckListBox1->ItemCount(), 1);
  FlushCommands();
  programmer.ClearWrites();
  MainForm->ButtonGo->Click();
  const Lines log = LogLines();
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[1].rfind("Complete,  the work expend ", 0), 0u) << log[1];
  EXPECT_EQ(errorFlag, 0);
  const Lines start = Sequence("Enter, RouteVccToPin(0)");
  EXPECT_TRACE(Tail(Trace(), start.size()), start);
  EXPECT_EQ(Values(Trace(), "CmdPort0"), (std::vector<uint8_t>{0x3C, 0xA5, 0x0F, 0xF0, 0x5A, 0xC3, 0x60, 0xFF}));
}

TEST_F(Sm59IspTest, EraseSendsItsRunAfterTheKey) {
  Run(OpErase);
  EXPECT_TRACE(Trace(), Sequence("RouteVccToPin(40), QueueDelayTicks(30), line 4 low, QueueDelayTicks(1), Key, Send 0x61, "
                                 "QueueDelayTicks(4), Send 0x60, Send 0x55, QueueDelayTicks(4), Send 0x61, Send 0x55, "
                                 "QueueDelayTicks(4), Send 0x62, Send 0x55, QueueDelayTicks(10), Send 0x63, Send 0x55, "
                                 "QueueDelayTicks(10), Send 0x64, Send 0x00, QueueDelayTicks(10), Send 0x94, "
                                 "line 1 high, Send 0xFF, QueueDelayTicks(10), RouteVccToPin(0)"));
}

// Blank, Verify, Write and Read have no data path in this design: they fail and
// send nothing.
TEST_F(Sm59IspTest, TheOperationsWithoutADataPathRefuse) {
  for (int32_t code : {OpBlank, OpVerify, OpWrite, OpRead}) {
    SCOPED_TRACE(code);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(commandLength, 0);
    EXPECT_EQ(LogLines(), (Lines{"Only Start ISP runs on this chip"}));
  }
}

// Without a six-byte key for the keyword the chip is refused with the keyword
// and the file named, before anything is sent.
TEST_F(Sm59IspTest, AChipWithoutItsKeyIsRefused) {
  for (const char* keys : {"", "SM59ISP 3C A5 0F F0 5A\n", "SM59D04 3C A5 0F F0 5A C3\n", "sm59isp 3C A5 0F F0 5A C3\n"}) {
    SCOPED_TRACE(keys);
    platform_test::WriteFile(folder / kChipKeysFileName, keys);
    ui.ClearMessages();
    FlushCommands();
    programmer.ClearWrites();
    Select("SM59ISP 1 len=512", "SM59R16A2");
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"chipkeys.txt holds no 6-byte key for SM59ISP"}));
    Init();
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(commandLength, 0);
    errorFlag = 0;
    EXPECT_EQ(Run(OpReadId), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

}  // namespace
