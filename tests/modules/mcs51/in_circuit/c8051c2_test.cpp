// C8051C2 ("C8051C2"): C8051F chips over the C2 interface, in-system (sub-type 0)
// or in a package design, against a C2 chip on the programmer model.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "link/protocol/supplies.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "support/mcs51_icp_chips.h"
#include "support/picture_text.h"

namespace {

using namespace mcs51test;
using qeltest::C2Chip;

// ---------------------------------------------------------------- C2 frames, as the design's table gives them

const std::string kBit0 = "C2Strobe0";
const std::string kBit1 = "C2Strobe1";

// Eight strobes carrying v, least significant bit first.
Lines Bits(int v) {
  Lines lines;
  for (int bit = 0; bit < 8; ++bit) lines.push_back((v >> bit) & 1 ? kBit1 : kBit0);
  return lines;
}

Lines C2Reset() { return {"C2ClockHigh", "C2ClockLow", "CmdWait50us", "C2ClockHigh"}; }
Lines AddressWrite(int a) { return Join({{kBit1, kBit1, kBit1}, Bits(a), {kBit1}}); }
Lines DataWrite(int v) { return Join({{kBit1, kBit1, kBit0, kBit0, kBit0}, Bits(v), {kBit1, "C2WaitField"}}); }
Lines AddressRead() {
  return Join({{kBit1, kBit0, kBit1, kBit1}, Lines(8, kBit1), {"C2ClockHigh", "CmdSampleLines", "CmdReply64", "--- read 64"}});
}
Lines QueueDataRead() {
  return Join({{kBit1, kBit0, kBit0, kBit0, kBit0, kBit1, "C2WaitField"}, Lines(8, kBit1), {"C2ClockHigh", "CmdSampleLines"}});
}
Lines DataRead() { return Join({QueueDataRead(), {"CmdReply64", "--- read 64"}}); }
// A data write, then the address reads of `polls` status polls (the last one not busy).
Lines WriteAndWait(int v, int polls = 1) { return Join({DataWrite(v), Repeat(AddressRead(), polls)}); }
Lines EnterProgramming() {
  return Join({C2Reset(), AddressWrite(0x02), DataWrite(0x02), DataWrite(0x01), {"CmdWait10ms", "CmdWait10ms"}});
}
Lines VccTo(int pin) { return {"CmdSetting SettingVccPin " + Number(pin), "--- flush", "CmdWait10ms"}; }
// The device check and the way into programming mode that every operation but
// ReadId begins with (VCC on pin 14, row 1).
Lines Begin() {
  return Join({VccTo(14), C2Reset(), AddressWrite(0x00), DataRead(), VccTo(14), EnterProgramming()});
}
const Lines kVccOff = {"CmdSetting SettingVccPin 0"};

// The log lines of a run, as the English window shows them.
const char* const kNoChip = "No find chip!";

class C8051C2Test : public Mcs51ModuleTest {
 protected:
  void SelectRow1(const std::string& keys = "len=512") { Select("C8051C2 1 " + keys, "C8051F320*LQFP32"); }

  C2Chip chip{model, 0x4000};
};

// ---------------------------------------------------------------- init and emitter

TEST_F(C8051C2Test, DescribesEachRowWithItsGroundPinAndContactMask) {
  const ScriptLines script = {"$Fonc:",    "21 Erase",     "22 Blank",  "23 Write", "24 Verify", "26 Lock",
                              "$DisTool:", "25,30,29,31,", "$Radio1:00,Verify Mode", "Quick(快速)", "Slower(慢速)", "$end"};
  ExpectDescribedRows(
      {
          {ModelQel7720, "C8051C2 0 len=0x3DFF", 0, {0x3DFF, 0, 0, 8, 0, 0, 0, 0}, "C8051c2isp.bit"},
          // Socket pins 11, 14, 17 and 18.
          {ModelQel7720, "C8051C2 1 len=0x3DFF", 1, {0x3DFF, 0, 0, 8, 0, 11, 0x32400, 0}, "C8051c2Pin32.bit"},
          // Socket pins 19, 20, 29 and 30.
          {ModelQel7720, "C8051C2 12 len=0x1DFF", 12, {0x1DFF, 0, 0, 8, 0, 30, 0x300C0000, 0}, "C8051f350pin32.bit"},
          // Socket pins 10, 14, 15 and 35: pin 35 shows in the mask shifted by 31.
          {ModelQel7720, "C8051C2 4 len=511", 4, {511, 0, 0, 8, 0, 14, 0x00006200, 0x0008}, "C8051f41x32pin.bit"},
      },
      "C8051F320", script);
}

TEST_F(C8051C2Test, InitLoadsTheRowsDesignRoutesGroundAndSetsVcc) {
  struct Case {
    const char* keys;
    int level;  // 0.1 V
  };
  for (const Case& c : {Case{"len=512", 50}, Case{"len=512 vcc=3300", 33}}) {
    SCOPED_TRACE(c.keys);
    SelectRow1(c.keys);
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"CmdSetting SettingGndPin 11", "--- flush"}, VccLevelLines(c.level),
                                {"--- flush"}, Head(VppLevelLines(0), 5)}));
    EXPECT_EQ(LoadedDesign(), "C8051c2Pin32.bit");
  }
}

TEST_F(C8051C2Test, TheInSystemRowShowsTheCableAndRoutesNoSupplyPin) {
  Select("C8051C2 0 len=512", "C8051F320");
  EXPECT_EQ(MainForm->TabSheet3->Caption(), "ISP/ICP Connection");
  const ui::Bitmap& legend = MainForm->Image2->Picture();
  const char* lines[] = {"1----C2CK (RST)", "9----C2D", "2----GND", "4----VDD (3V)"};
  for (int row = 0; row < 4; ++row) EXPECT_TRUE(qeltest::TextAt(legend, 36, 6 + 16 * row, lines[row])) << row;
  EXPECT_TRUE(model.GndPins().empty());
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(Head(Trace(), 1), Lines{"CmdSetting SettingVccPin 0"});

  SelectRow1();
  EXPECT_NE(MainForm->TabSheet3->Caption(), "ISP/ICP Connection");
}

// A line the module cannot serve is refused before anything is sent.
TEST_F(C8051C2Test, RefusesAChipWithoutAUsableSize) {
  for (const char* line : {"C8051C2 1", "C8051C2 1 len=0", "C8051C2 1 len=16777216", "C8051C2 13 len=512"}) {
    SCOPED_TRACE(line);
    Select(line, "C8051F320");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    ui.ClearMessages();
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// ---------------------------------------------------------------- frames

// Every frame goes out least significant bit first: the chip takes the
// addresses 0x00 and 0x01 (not 0x80) and answers with its identification.
TEST_F(C8051C2Test, ReadIdSendsItsFramesLeastSignificantBitFirst) {
  SelectRow1();
  chip.deviceId = 0x0A;
  chip.revision = 0x03;
  chipId[0] = 0x77;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Join({VccTo(14), C2Reset(), AddressWrite(0x00), DataRead(), AddressWrite(0x01), DataRead()}));
  EXPECT_EQ(chip.addressesWritten, (std::vector<uint8_t>{0x00, 0x01}));
  EXPECT_EQ(LogLines(), Lines{"ID:0a, Revision:03"});
  EXPECT_EQ(chipId[0], 0x77);  // neither stored nor compared
  EXPECT_EQ(model.VccPins(), std::set<int>{14});  // VCC stays on

  chip.present = false;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadId), 1);
  EXPECT_EQ(LogLines(), (Lines{"ID:ff, Revision:ff", kNoChip}));
  EXPECT_TRUE(model.VccPins().empty());  // a failed read leaves no supply on
}

// ReadConfig, which the script disables, reads nothing: the pull-ups on, then VCC
// off; no device check, and the error flag stays as it was.
TEST_F(C8051C2Test, ReadConfigSwitchesThePullUpsOnAndVccOff) {
  for (int32_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    SelectRow1();
    SetPullUps(false);
    FlushCommands();
    errorFlag = flag;
    EXPECT_EQ(Run(OpReadConfig), flag);
    EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingPullUps 1", "--- flush"}, kVccOff}));
    EXPECT_TRUE(model.PullUpsOn());
    EXPECT_TRUE(chip.addressesWritten.empty());
  }
}

TEST_F(C8051C2Test, TheBitsOfAByteAreItsOwnLowBitFirst) {
  EXPECT_EQ(Bits(0xB4), (Lines{kBit0, kBit0, kBit1, kBit0, kBit1, kBit1, kBit0, kBit1}));
  SelectRow1();
  EXPECT_EQ(Run(OpErase), 0);
  // FPCTL (0x02) takes 0x02 then 0x01 on the way into programming mode; FPDAT
  // (0xB4) takes the commands.
  EXPECT_EQ(chip.fpctlWrites, (std::vector<uint8_t>{0x02, 0x01}));
  EXPECT_EQ(chip.addressesWritten, (std::vector<uint8_t>{0x00, 0x02, 0xB4}));
}

// ---------------------------------------------------------------- erase

TEST_F(C8051C2Test, EraseArmsTheDeviceEraseAndPollsWhileTheChipIsBusy) {
  SelectRow1();
  chip.memory[0x100] = 0x12;
  chip.busyPolls = 2;  // the command byte is taken only at the third poll
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({Begin(), AddressWrite(0xB4), WriteAndWait(0x03, 3), AddressRead(), DataRead(),
                              WriteAndWait(0xDE), WriteAndWait(0xAD), WriteAndWait(0xA5), AddressRead(), kVccOff}));
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[0x100], 0xFF);
}

TEST_F(C8051C2Test, ARefusedEraseStopsAfterTheAnswer) {
  SelectRow1();
  chip.eraseAnswer = 0x00;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpErase), 1);
  // VCC goes off after the answer: no supply stays on the chip.
  EXPECT_TRACE(Trace(),
               Join({Begin(), AddressWrite(0xB4), WriteAndWait(0x03), AddressRead(), DataRead(), kVccOff}));
  EXPECT_EQ(LogLines(), Lines{"Erase error! "});
  EXPECT_TRUE(model.VccPins().empty());
}

// No chip: the identification reads 0xFF; nothing more is sent but VCC routed off.
TEST_F(C8051C2Test, EveryOperationButReadIdStopsWithoutAChip) {
  SelectRow1();
  chip.present = false;
  for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpLock, OpRead}) {
    SCOPED_TRACE(code);
    ClearLogAndFlag();
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRACE(Trace(), Join({VccTo(14), C2Reset(), AddressWrite(0x00), DataRead(), kVccOff}));
    EXPECT_EQ(LogLines(), Lines{kNoChip});
    EXPECT_TRUE(model.VccPins().empty());
  }
}

// A chip taken away in the middle reads busy and never ready: the polls end,
// the chip is reported missing and VCC goes off.
TEST_F(C8051C2Test, APollThatNeverEndsStopsTheOperation) {
  SelectRow1();
  chip.neverReady = true;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpErase), 1);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 5000);
  EXPECT_EQ(Tail(trace, 3), Join({Tail(AddressRead(), 2), kVccOff}));
  EXPECT_EQ(LogLines(), Lines{kNoChip});
  EXPECT_TRUE(model.VccPins().empty() || model.VccPins() == std::set<int>{0});

  // OutReady that never comes, after a command byte the chip took.
  chip.neverReady = false;
  ClearLogAndFlag();
  model.AfterCommand([this](qeltest::ProgrammerModel&, const qeltest::ProgrammerModel::Bytes& command) {
    if (command[0] == CmdSampleLines && chip.fpctlWrites.size() == 2) chip.neverReady = true;
  });
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_EQ(LogLines(), Lines{kNoChip});
  EXPECT_TRUE(chip.blockReads.empty());
}

// ---------------------------------------------------------------- blocks

TEST_F(C8051C2Test, ARefusedBlockCommandLogsItsError) {
  struct Case {
    int32_t code;
    bool command;  // the command byte refused (else its address and length)
    const char* message;
    Lines log;  // Write goes on with the next block
  };
  const Case cases[] = {
      {OpRead, true, "Error 01", {"Error 01"}},
      {OpBlank, false, "Error 02", {"Error 02"}},
      {OpVerify, true, "Error 01", {"Error 01"}},
      {OpWrite, false, "Error 02", {"Error 02", "Error 02", "Error 02", "Error 02"}},
      {OpLock, true, "Error 01", {"Error 01"}},
  };
  optionRecord[128] = 1;  // Slower
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SelectRow1();
    chip.commandAnswer = c.command ? 0x00 : 0x0D;
    chip.addressAnswer = c.command ? 0x0D : 0x42;
    ClearLogAndFlag();
    errorAddress = -1;
    EXPECT_EQ(Run(c.code), 1);
    EXPECT_EQ(LogLines(), c.log);
    if (c.code == OpBlank || c.code == OpVerify) {
      EXPECT_EQ(errorAddress, 0);
    }
    // Every one ends with VCC off: Write and Lock after their last block, Read,
    // Blank and Verify at the refused block.
    EXPECT_EQ(Tail(Trace(), 1), kVccOff);
    EXPECT_TRUE(model.VccPins().empty());
  }
}

TEST_F(C8051C2Test, BlockReadTakesTwoRepliesOf64DataReads) {
  SelectRow1();
  for (int i = 0; i < 0x200; ++i) chip.memory[i] = static_cast<uint8_t>(i * 5 + 1);
  std::fill(codeBuffer, codeBuffer + 0x200, 0);
  EXPECT_EQ(Run(OpRead), 0);
  Lines block = Join({AddressWrite(0xB4), WriteAndWait(0x06), AddressRead(), DataRead()});
  for (int byte : {0, 0, 0x80}) Append(block, WriteAndWait(byte));
  Append(block, Join({AddressRead(), DataRead()}));
  Append(block, Repeat(Join({Repeat(QueueDataRead(), 64), {"CmdReply64", "--- read 64"}}), 2));
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, Begin().size() + block.size()), Join({Begin(), block}));
  EXPECT_EQ(chip.blockReads, (std::vector<int32_t>{0, 0x80, 0x100, 0x180}));
  EXPECT_EQ(Tail(trace, 1), kVccOff);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x200, chip.memory.begin()));
}

TEST_F(C8051C2Test, BlockWritePacesItsBytesAndPollsOnceAtTheEnd) {
  SelectRow1("len=0x80");
  FillBuffer(codeBuffer, 0x80);
  EXPECT_EQ(Run(OpWrite), 0);
  Lines want = Join({Begin(), AddressWrite(0xB4), WriteAndWait(0x07), AddressRead(), DataRead()});
  for (int byte : {0, 0, 0x80}) Append(want, WriteAndWait(byte));
  Append(want, Join({AddressRead(), DataRead()}));
  for (int i = 0; i < 0x80; ++i) Append(want, Join({DataWrite(codeBuffer[i]), {"CmdWait100us"}}));
  Append(want, Join({AddressRead(), kVccOff}));
  EXPECT_TRACE(Trace(), want);
  EXPECT_EQ(codeBuffer[0x80], 0xFF);  // the lock byte, written unlocked
}

// The block command up to the chip's second 0x0D: 0x06 read or 0x07 write.
Lines BlockCommand(int command, int address) {
  Lines lines = Join({AddressWrite(0xB4), WriteAndWait(command), AddressRead(), DataRead()});
  for (int byte : {address >> 8, address & 0xFF, 0x80}) Append(lines, WriteAndWait(byte));
  Append(lines, Join({AddressRead(), DataRead()}));
  return lines;
}
Lines BlockRead(int address) {
  return Join({BlockCommand(0x06, address), Repeat(Join({Repeat(QueueDataRead(), 64), {"CmdReply64", "--- read 64"}}), 2)});
}

TEST_F(C8051C2Test, BlankVerifyAndLockOfASmallChip) {
  SelectRow1("len=0x100");
  FillBuffer(codeBuffer, 0x180);
  std::copy(codeBuffer, codeBuffer + 0x180, chip.memory.begin());
  optionRecord[128] = 1;  // Slower: every block
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Begin(), BlockRead(0), BlockRead(0x80), kVccOff}));

  // Quick: the first block of every 16.
  optionRecord[128] = 0;
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Begin(), BlockRead(0), kVccOff}));

  // Lock: the block that ends with the lock byte at 0x100.
  Lines lock = Join({Begin(), BlockCommand(0x07, 0x81)});
  for (int i = 0x81; i <= 0x100; ++i) Append(lock, Join({DataWrite(i == 0x100 ? 0x00 : codeBuffer[i]), {"CmdWait100us"}}));
  Append(lock, Join({AddressRead(), kVccOff}));
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), lock);
}

// ---------------------------------------------------------------- a 0x3DFF chip

TEST_F(C8051C2Test, WriteAndLockOfA3DffChip) {
  SelectRow1("len=0x3DFF");
  FillBuffer(codeBuffer, 0x3E00);
  codeBuffer[0x3DFF] = 0x00;
  EXPECT_EQ(Run(OpWrite), 0);
  std::vector<int32_t> blocks;
  for (int32_t a = 0; a <= 0x3D80; a += 0x80) blocks.push_back(a);
  EXPECT_EQ(chip.blockWrites, blocks);
  EXPECT_EQ(codeBuffer[0x3DFF], 0xFF);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x3E00, chip.memory.begin()));

  chip.blockWrites.clear();
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_EQ(chip.blockWrites, std::vector<int32_t>{0x3D80});
  EXPECT_EQ(codeBuffer[0x3DFF], 0x00);
  EXPECT_EQ(chip.memory[0x3DFF], 0x00);
  EXPECT_EQ(chip.memory[0x3D80], codeBuffer[0x3D80]);
  EXPECT_EQ(Tail(Trace(), 3), Join({Tail(AddressRead(), 2), kVccOff}));
}

// The lock block begins 127 bytes before the lock byte: a smaller code area
// has no such block, and Lock sends nothing.
TEST_F(C8051C2Test, LockNeedsACodeAreaOfAWholeBlock) {
  SelectRow1("len=126");
  ClearLogAndFlag();
  codeBuffer[126] = 0x5A;
  EXPECT_EQ(Run(OpLock), 1);
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_EQ(codeBuffer[126], 0x5A);

  SelectRow1("len=127");
  errorFlag = 0;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_EQ(chip.blockWrites, std::vector<int32_t>{0});
}

// Quick checks the first block of every 16 (Blank) or 8 (Verify); Slower every one.
TEST_F(C8051C2Test, QuickAgainstSlower) {
  struct Case {
    int32_t code;
    uint32_t mode;
    int32_t step;
  };
  const Case cases[] = {{OpBlank, 0, 0x800}, {OpBlank, 1, 0x80}, {OpVerify, 0, 0x400},
                        {OpVerify, 1, 0x80}, {OpBlank, 7, 0x80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " mode " << c.mode);
    SelectRow1("len=0x3DFF");
    std::fill(codeBuffer, codeBuffer + 0x3E00, 0xFF);
    optionRecord[128] = c.mode;
    chip.blockReads.clear();
    errorFlag = 1;
    EXPECT_EQ(Run(c.code), 0);
    std::vector<int32_t> blocks;
    for (int32_t a = 0; a < 0x3DFF; a += c.step) blocks.push_back(a);
    EXPECT_EQ(chip.blockReads, blocks);
  }
}

TEST_F(C8051C2Test, QuickMissesWhatSlowerFinds) {
  SelectRow1("len=0x1000");
  std::fill(codeBuffer, codeBuffer + 0x1000, 0xFF);
  chip.memory[0x480] = 0x00;  // in a block Quick skips
  optionRecord[128] = 0;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(Run(OpBlank), 0);
  optionRecord[128] = 1;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x480);
  EXPECT_EQ(errorData, 0x00);
  EXPECT_EQ(Tail(Trace(), 1), kVccOff);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x480);
}

TEST_F(C8051C2Test, VerifyNeverReportsTheLockByte) {
  SelectRow1("len=0x1FF");
  FillBuffer(codeBuffer, 0x200);
  std::copy(codeBuffer, codeBuffer + 0x200, chip.memory.begin());
  chip.memory[0x1FF] = static_cast<uint8_t>(codeBuffer[0x1FF] ^ 0xFF);
  optionRecord[128] = 1;
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  // The byte before it counts.
  chip.memory[0x1FE] = static_cast<uint8_t>(codeBuffer[0x1FE] ^ 0x01);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1FE);
  EXPECT_EQ(errorData, chip.memory[0x1FE]);
}

}  // namespace

namespace {

// A C8051F320 chosen from its device line and programmed with "Go": the
// dispatcher, the binding, the run control and the module together.
class C8051C2GoTest : public C8051C2Test {};

TEST_F(C8051C2GoTest, EraseBlankWriteVerifyAndLockComplete) {
  pinCheckEnabled = 0;
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);  // Erase has to clear it
  FillBuffer(codeBuffer, 0x3E00);
  Select("C8051C2 1 len=0x3DFF vcc=3300", "C8051F320*LQFP32");
  ASSERT_EQ(moduleEntry, &C8051C2Command);
  ASSERT_EQ(MainForm->CheckListBox1->ItemCount(), 5);
  MainForm->RichEdit2->Clear();
  MainForm->ButtonGo->Click();
  const Lines log = LogLines();
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], "Start go...");
  EXPECT_EQ(log[1].rfind("Complete,  the work expend ", 0), 0u) << log[1];
  EXPECT_EQ(errorFlag, 0);
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(codeBuffer[0x3DFF], 0x00);  // locked last
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x3E00, chip.memory.begin()));
  EXPECT_EQ(model.VccLevel(), 33);
}

}  // namespace
