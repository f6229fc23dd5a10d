// Stc12Cx ("STC12CX"): the STC12C chips on their package designs, every byte on
// port 1 strobed by control line 7 after the eight-byte access code; traces
// written from the module's sequences with the control lines named ("line 7
// high"), a chip on the programmer model that takes the bytes by the lines' roles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sm59/sm_module_test.h"
#include "support/mcs51_vendor_chips.h"

namespace {

using namespace mcs51test;
using qeltest::Stc12Chip;

// The made-up key of the test folder's chipkeys.txt.
const std::vector<uint8_t> kKey = {0x5A, 0x01, 0xC3, 0x7E, 0x10, 0xF2, 0x88, 0x4D};

// Runs the STC12CX module against a chip model and compares the commands it sends with sequences
// written in a short notation. Notation() defines the symbols and Blocks() writes the repeated
// reads; the chip model answers during the same run, so a test can also check what reached chip
// memory or the code buffer. SetUp selects the 20-pin sub-type 1, whose last code address is
// 0x0FFF, and a test that needs another chip selects again. The expected operations begin with E,
// which powers the chip and sends the key.
class Stc12CxTest : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    Select("STC12CX 1 pkg=20", "STC12C1052");
  }
  SequenceTrace Notation() override {
    SequenceTrace t;
    // "VCC on" is written for this pin, so it must match the 20-pin package that SetUp selects;
    // the other packages are supplied on 34 or 36.
    t.vccPin = 30;
    t.Define("Put", [](SequenceTrace& trace, int32_t v) {
      trace.Add("PutPortCommand(1, " + HexValue(v) + "), line 7 high, line 7 low");
    });
    std::string key;
    // Each byte brings its own leading comma, so the list can be appended straight after W10ms:
    // the key starts only once the supply is on and that wait is over.
    for (uint8_t byte : kKey) key += ", Put " + HexValue(byte);
    t.Define("E",
             "line 0 low, PutPortCommand(1, 0), line 1 high, line 2 low, line 3 high, line 4 low, line 5 low, "
             "line 6 high, line 7 low, line 8 low, VCC on, line 9 low, line 9 high, line 10 high, W10ms" + key);
    t.Define("A", [](SequenceTrace& trace, int32_t a) {
      trace.Add("line 5 high, Put " + HexValue(a >> 8) + ", line 5 low, line 2 high, Put " + HexValue(a & 0xFF) +
                ", line 2 low");
    });
    // The start address is set once here; the reads that follow give no address of their own,
    // since their strobes step it.
    t.Define("BR", [](SequenceTrace& trace, int32_t a) {
      trace.Add("line 8 high, line 6 low, line 10 low, W1ms, line 8 low, A " + HexValue(a) +
                ", line 6 high, Put 0xF0, line 6 low, line 8 high, line 1 low, W100us, W100us, line 0 high, F");
    });
    t.Define("SampleLines", [](SequenceTrace& trace, int32_t) { trace.Put("CmdSampleLines"); }, false);
    // The sample comes before the strobe. In the other order the byte at the start address would
    // be stepped over and each later one stored one place too low.
    t.Define("RB", "SampleLines, line 7 high, line 7 low");
    t.Define("BW", "line 10 low, line 8 high, line 6 low, W10ms");
    // PB (address << 8 | value): one byte programmed.
    t.Define("PB", [](SequenceTrace& trace, int32_t av) {
      trace.Add("line 8 low, line 6 low, A " + HexValue(av >> 8) + ", Put " + HexValue(av & 0xFF) +
                ", line 6 high, Put 0x88, Put 0x89, Put 0xC9, Put 0x89, Put 0x81, Put 0x00, line 8 high");
    });
    return t;
  }
  // One reply fetches 64 samples, so the 0x1000 bytes of sub-type 1 take 64 blocks.
  static std::string Blocks(int32_t count) {
    std::string notation;
    for (int32_t i = 0; i < count; ++i) notation += "64 x RB, ReadReply64, ";
    return notation;
  }

  // Holds the same key that E sends. As a member of the derived fixture it is built before SetUp
  // runs and destroyed before the base class.
  Stc12Chip chip{model, kKey};
};

// The design, supply pin and contact mask by package; any other "pkg=" refuses
// the chip naming the value, before anything is sent.
TEST_F(Stc12CxTest, PackagesChooseTheDesign) {
  struct Case {
    const char* line;
    const char* design;
    int32_t vccPin;
    std::vector<uint32_t> words;
  };
  // The first word is the last code address: 0x0FFF and 0x1FFF come from the sub-type, while
  // len=0x4400 gives 0x4400 - 1 = 0x43FF.
  const Case cases[] = {
      {"STC12CX 1 pkg=20", "stc12c5xdip20.bit", 30, {0x0FFF, 0, 0, 8, 0, 20, 0x3FFFFC00, 0}},
      {"STC12CX 2 pkg=28", "stc12c5xdip28.bit", 34, {0x1FFF, 0, 0, 8, 0, 20, 0xFFFFFFC0, 0x7}},
      {"STC12CX 5 pkg=32 len=0x4400", "stc12c5xPlcc32.bit", 36, {0x43FF, 0, 0, 8, 0, 20, 0xFFFFFFF0, 0x1F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ui.ClearMessages();
    Select(c.line, "STC12C2052");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Warning:Only for 2006/2007 chip mark"});
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(vccPin, c.vccPin);
    EXPECT_EQ(DeviceOutWords(), c.words);
  }
  // "vcc=" replaces the supply voltage set by Init, and ground stays on pin 20.
  Select("STC12CX 4 pkg=20 vcc=3300", "STC12C4052");
  Init();
  EXPECT_TRACE(RawTrace(), Join({LoadBitstream(), SequenceTrace().Add("RouteGndToPin(20), VCC 3300, VPP 0").Sent()}));

  for (const char* line : {"STC12CX 1 pkg=40", "STC12CX 1"}) {
    SCOPED_TRACE(line);
    ui.ClearMessages();
    // Commands queued by earlier selections are flushed and then forgotten, so an empty write list
    // proves that the refusal itself sent nothing.
    FlushCommands();
    programmer.ClearWrites();
    deviceName = "STC12C1052";
    deviceLine = line;
    DispatchDevice(line);
    EXPECT_TRUE(programmer.Writes().empty());
    // A line without "pkg=" is reported as package 0.
    const std::string value = std::string(line).find("pkg=40") != std::string::npos ? "40" : "0";
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"pkg=" + value + ": STC12CX chips come in 20, 28 or 32 pins"});
    // Cleared first, so that the 1 comes from running an operation on a refused chip and not from
    // the dispatch before it.
    errorFlag = 0;
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
  // A "len=" whose blocks would leave the buffer.
  ui.ClearMessages();
  Select("STC12CX 1 pkg=20 len=16777300", "STC12C1052");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
}

// The choice hangs on the length, not on the sub-type: sub-type 4 gets the 3000H list by default
// but the 1400H list with len=0x3DFF. The grid is the same for both.
TEST_F(Stc12CxTest, TheIspChoiceFollowsTheCodeSize) {
  const ScriptLines head = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:",
                            "26,28,30,31,"};
  ScriptLines lower = head;
  for (const char* line : {"$Radio1:00,ISP Space", "3K at 1400H", "2K at 1800H", "1K at 1c00H", "No ISP"}) {
    lower.push_back(line);
  }
  ScriptLines upper = head;
  for (const char* line : {"$Radio1:00,ISP Space", "3K5 at 3000H", "2K5 at 3400H", "1K5 at 3800H", "No ISP"}) {
    upper.push_back(line);
  }
  const ScriptLines grid = {
      "$Grid1:",          "n=Lock,v=1,a=0,b=0",  "n=SB,v=1,a=0,b=1",     "n=HWBS,v=1,a=0,b=3",
      "n=ISPAS0,v=1,a=0,b=4,c=1,m=01", "n=ISPAS1,v=0,a=0,b=5,c=1,m=02", "n=ENLVR,v=1,a=0,b=6",
      "n=LVFWP,v=1,a=0,b=7", "n=ENROSC,v=1,a=1,b=1", "n=HWBS2,v=1,a=1,b=5", "n=OSCDN,v=1,a=1,b=6",
      "n=HWPS0,v=1,a=2,b=0", "n=HWPS1,v=1,a=2,b=1", "n=HWPS2,v=1,a=2,b=2", "n=HWWIDL,v=1,a=2,b=3",
      "n=HWENW,v=1,a=2,b=5", "$end"};
  lower.insert(lower.end(), grid.begin(), grid.end());
  upper.insert(upper.end(), grid.begin(), grid.end());
  EXPECT_EQ(Describe(), lower);
  Select("STC12CX 4 pkg=20", "STC12C4052");
  EXPECT_EQ(Describe(), upper);
  Select("STC12CX 4 pkg=20 len=0x3DFF", "STC12C4052");
  EXPECT_EQ(Describe(), lower);
}

// The access code follows the reset, first byte first; each read samples the
// lines and strobes line 7 to step the chip's address.
TEST_F(Stc12CxTest, ReadEntersWithTheKey) {
  // 13 is odd, so the 256 values of a page all differ and a read shifted within the page fails the
  // compare.
  for (int32_t i = 0; i < 0x1000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 13 + 5);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("E, PWR, BR 0, " + Blocks(64) + "VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));
  // The key goes out byte by byte on port 1.
  const Lines trace = Trace();
  const std::vector<uint8_t> port1 = Values(trace, "CmdPort1");
  ASSERT_GE(port1.size(), 9u);
  EXPECT_EQ(std::vector<uint8_t>(port1.begin() + 1, port1.begin() + 9), kKey);

  // Verify sends no PWR, unlike Read. A match ends with VPP off before VCC off, a mismatch with
  // VCC off alone.
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("E, BR 0, " + Blocks(64) + "VPP off, VCC off"));
  // The last code byte differs, so all 64 blocks are still read before the mismatch is found.
  codeBuffer[0x0FFF] ^= 1;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x0FFF);
  EXPECT_TRACE(Trace(), Sequence("E, BR 0, " + Blocks(64) + "VCC off"));

  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  // 0x80 is the first byte of the third 64-byte block, so Blank stops after three blocks instead
  // of 64.
  chip.memory[0x80] = 0;
  model.SetPowerGood(false);  // Blank and Verify do not ask
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x80);
  EXPECT_TRACE(Trace(), Sequence("E, BR 0, " + Blocks(3) + "VPP off, VCC off"));
  chip.memory[0x80] = 0xFF;
  EXPECT_EQ(Run(OpBlank), 0);
}

// Bytes of 0xFF are not programmed; the queue goes out every 16 bytes.
TEST_F(Stc12CxTest, WriteSkipsErasedBytes) {
  std::fill(codeBuffer, codeBuffer + 0x1000, 0xFF);
  // The three addresses are a byte inside the first batch of 16, the first byte of the second
  // batch and the last code byte.
  codeBuffer[0x001] = 0x11;
  codeBuffer[0x010] = 0x22;
  codeBuffer[0xFFF] = 0x33;
  model.SetPowerGood(false);  // not asked
  // A flag left set by an earlier run must neither hold the write back nor show in its result.
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  std::string bytes;
  // The flush comes at each multiple of 16 even when the batch has nothing to program. Address
  // 0x010 with value 0x22 becomes PB 0x1022.
  for (int32_t i = 0; i <= 0xFFF; ++i) {
    if (i % 16 == 0) bytes += "F, ";
    if (codeBuffer[i] != 0xFF) bytes += "PB " + HexValue(i << 8 | codeBuffer[i]) + ", ";
  }
  EXPECT_TRACE(Trace(), Sequence("E, BW, " + bytes + "VCC off"));
  EXPECT_EQ(chip.programmed, (std::vector<int32_t>{0x001, 0x010, 0xFFF}));
  EXPECT_EQ(chip.memory[0x010], 0x22);

  // An erased buffer programs nothing.
  std::fill(codeBuffer, codeBuffer + 0x1000, 0xFF);
  chip.programmed.clear();
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(chip.programmed.empty());
  EXPECT_EQ(Count(Trace(), "line 6 high"), 1);  // the entry's only
}

// The option bytes at 0xF000-0xF003 are words 0, 64, 1 and 2.
TEST_F(Stc12CxTest, OptionBytesAreWords0And64And1And2) {
  // Only the low byte of a word is programmed: 0x1A1 goes out as 0xA1. Word 64 is sent last
  // although its address, 0xF001, is the second.
  optionRecord[0] = 0x1A1;
  optionRecord[1] = 0xB2;
  optionRecord[2] = 0xC3;
  optionRecord[64] = 0xD4;
  Run(OpWriteConfig);
  EXPECT_TRACE(Trace(), Sequence("E, BW, PB 0xF000A1, PB 0xF002B2, PB 0xF003C3, PB 0xF001D4, VCC off"));
  EXPECT_EQ(chip.options, (std::array<uint8_t, 4>{0xA1, 0xD4, 0xB2, 0xC3}));

  chip.options = {0x01, 0x02, 0x03, 0x04};
  ClearLogAndFlag();
  Run(OpReadConfig);
  // The four bytes come back in address order, and so the log shows them; the second goes to word
  // 64. Each word is replaced whole, leaving nothing of the earlier 0x1A1 above the byte.
  EXPECT_TRACE(Trace(), Sequence("E, BR 0xF000, 4 x RB, ReadReply64, line 9 low, VCC off"));
  EXPECT_EQ(LogLines(), Lines{"01,02,03,04"});
  EXPECT_EQ(optionRecord[0], 0x01u);
  EXPECT_EQ(optionRecord[64], 0x02u);
  EXPECT_EQ(optionRecord[1], 0x03u);
  EXPECT_EQ(optionRecord[2], 0x04u);
}

TEST_F(Stc12CxTest, Erase) {
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  model.SetPowerGood(false);  // not asked
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Sequence("E, line 8 high, line 6 low, line 10 low, W1ms, line 8 low, line 5 high, Put 0xFF, "
                                 "line 5 low, line 6 high, Put 0x86, Put 0x87, 20 x W10ms, Put 0x83, Put 0x00, "
                                 "line 6 low, line 8 high, W50us, line 6 high, line 8 low, line 7 low, line 7 high, "
                                 "line 6 low, line 8 high, F, VCC off"));
  EXPECT_EQ(chip.erases, 1);
}

// Without a key of eight bytes the chip is refused, naming the keyword and the file.
TEST_F(Stc12CxTest, AMissingKeyRefusesTheChip) {
  // Seven bytes, one too few. SetUp has already selected the chip with the full key, so the
  // refusal also shows that the file is read again at each dispatch.
  platform_test::WriteFile(folder / "chipkeys.txt", "STC12CX 5A 01 C3 7E 10 F2 88\n");
  ui.ClearMessages();
  FlushCommands();
  programmer.ClearWrites();
  deviceName = "STC12C1052";
  deviceLine = "STC12CX 1 pkg=20";
  DispatchDevice(deviceLine);
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"chipkeys.txt holds no 8-byte key for STC12CX"}));
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 1);
  EXPECT_TRUE(programmer.Writes().empty());
}

}  // namespace
