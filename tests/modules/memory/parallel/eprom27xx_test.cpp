// Eprom27xx ("P27"): 2716 to 27080 EPROMs on the universal parallel design.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"
#include "universal_parallel_trace.h"

namespace {

using namespace memorytest;
using qeltest::ParallelMemoryChip;

// The address routine: every line above the chip's range high, A0..A7 reversed on
// port 1, A8..A19 on socket pins 31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 35, 5.
Lines Address(uint32_t address, uint32_t size) {
  // size must be a power of two: 0u - 2048 is 0xFFFFF800, which sets A11 and everything above it.
  // On smaller chips those lines fall on socket pins with another use, such as VPP, VCC or PGM, so
  // the fill decides how these pins idle.
  return ParallelAddressLines(address | (0u - size), {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 35, 5});
}

// A setting that closes what was queued before it.
Lines Setting(const std::string& name, int value) {
  return {"--- flush", "CmdSetting " + name + " " + Number(value), "--- flush"};
}
// A block read from the address just set.
Lines BlockRead() { return {"ParReadBlock", "--- read 1024"}; }
// SetAllPins(low): pins 1..40 low, sent.
Lines AllPinsLow() {
  // This list already ends with its flush, so it is 41 lines long. Expected traces must not add
  // another flush after it.
  Lines lines;
  for (int pin = 1; pin <= 40; ++pin) lines.push_back("CmdPinLow " + Number(pin));
  lines.push_back("--- flush");
  return lines;
}

class Eprom27xxTest : public MemoryModuleTest {
 protected:
  // The row number picks the levels and pins, while the name after it affects the delay that is
  // selected at first. The two have to be kept in step by hand.
  void Select2716() { Select("P27 1", "2716(12.7V)"); }
  void Select27C256() { Select("P27 13", "27C256"); }
};

// ---------------------------------------------------------------- describe and init

TEST_F(Eprom27xxTest, DescribesTheChipAndItsOptions) {
  Select27C256();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0xFFFFFF80, 7}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:",
                                     "22 Blank",
                                     "23 Write",
                                     "24 Verify",
                                     "$DisTool:",
                                     "21,25,26,29,30,31,",
                                     "$Radio1:00,Delay(写延迟)",
                                     "100 uS",
                                     "200 uS",
                                     "1 mS",
                                     "2 mS",
                                     "5 mS",
                                     "10 mS",
                                     "20 mS",
                                     "50 mS",
                                     "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)",
                                     "00000",
                                     "Chip End  (终止)",
                                     "07fff",
                                     "Buffer Start",
                                     "00000",
                                     "$Grid1:",
                                     "$end"}));
  // The shell's words: the delay choice and the address space.
  EXPECT_EQ(optionRecord[128], 0u);
  EXPECT_EQ(optionRecord[65], 0x7FFFu);

  // Without "27C" or "27HC" in the name the delay starts at 5 ms; the 2716 sits
  // on socket pins 9..32.
  Select2716();
  // The two digits after "$Radio1:" are the index of the choice selected at first, counted from 0.
  // Index 4 is "5 mS", and the same number goes to optionRecord[128].
  EXPECT_EQ(Describe()[6], "$Radio1:04,Delay(写延迟)");
  EXPECT_EQ(optionRecord[128], 4u);
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FF, 0, 0, 8, 0, 20, 0xFFFFFF00, 1}));
  Select("P27 13", "27HC256(12.7V)");
  EXPECT_EQ(Describe()[6], "$Radio1:00,Delay(写延迟)");
  // The ST27256 has no contact test; the 27010 tests 6..33, 35 and 36.
  Select("P27 20", "ST27256");
  EXPECT_EQ(DeviceOutWords()[6], 0u);
  EXPECT_EQ(DeviceOutWords()[7], 0u);
  Select("P27 16", "27C010(12.7V)");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0, 0, 8, 0, 20, 0xFFFFFFE0, 0x1B}));
}

TEST_F(Eprom27xxTest, InitLoadsTheDesignAndSetsTheLevelsOfTheRow) {
  Select27C256();
  EXPECT_EQ(Init(), 0);
  // Levels are in tenths of a volt, so 127 is 12.7 V. VCC is set to 5.0 V twice, before the
  // outputs are reset and again after VPP.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VccLevelLines(50), {"--- flush"}, ResetOutputs(),
                              {"--- flush", "CmdSetting SettingGndPin 20", "--- flush"}, VppLevelLines(127),
                              {"--- flush"}, VccLevelLines(50)}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
  // The 2716 "12.7v" rows program at 12.5 V, the 25 V rows at 25 V.
  Select2716();
  // No Init() call is needed before this check: selecting the device already brings the level to
  // the model.
  EXPECT_EQ(model.VppLevel(), 125);
  Select("P27 3", "2716(25V)");
  EXPECT_EQ(model.VppLevel(), 250);
}

TEST_F(Eprom27xxTest, ARowTheTableDoesNotHoldIsRefused) {
  // Row 0 is below the table, and 22 and 29 are rows it does not hold. The valid name must not
  // rescue them, since the row alone decides.
  for (const char* line : {"P27 0", "P27 22", "P27 29"}) {
    SCOPED_TRACE(line);
    ui.ClearMessages();
    Select(line, "27C256");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    // A refused selection must also block later operations: the read fails and nothing is sent to
    // the programmer.
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// ---------------------------------------------------------------- blank

TEST_F(Eprom27xxTest, BlankReadsTheChipSizeFromChipStart) {
  Select2716();
  ParallelMemoryChip chip(model, 2048, ParallelMemoryChip::EpromAddressPins());
  EXPECT_EQ(Run(OpBlank), 0);
  // The start address appears twice, once from the set-up and once from the first block. The 2048
  // bytes then take two block reads, and a pass drives all pins low before VCC goes off.
  EXPECT_TRACE(Trace(), Join({Vcc(32), PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"},
                              Address(0, 2048), Address(0, 2048), BlockRead(), Address(0x400, 2048), BlockRead(),
                              AllPinsLow(), {"CmdSetting SettingVccPin 0"}}));
}

TEST_F(Eprom27xxTest, BlankStopsAtTheFirstByteThatIsNotErased) {
  Select27C256();
  ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::EpromAddressPins());
  // 0x456 lies in the second block, so two reads are expected. The byte at 0x2000 would also fail,
  // but its block must not be reached.
  chip.memory[0x456] = 0x12;
  chip.memory[0x2000] = 0x00;
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x456);
  EXPECT_EQ(errorData, 0x12);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "--- read 1024"), 2);
  // After a failure VCC goes off straight after the last read, without the pins-low step that ends
  // a passing check.
  EXPECT_EQ(Tail(trace, 3), (Lines{"ParReadBlock", "--- read 1024", "CmdSetting SettingVccPin 0"}));

  // From chip start 0x100 the whole chip size is read, and the failing byte's
  // address counts from chip start.
  SetAddressWindow(0x100, 0x7FFF, 0);
  EXPECT_EQ(Run(OpBlank), 1);
  // The bad byte is still at chip address 0x456. Counted from chip start it is 0x456 - 0x100 =
  // 0x356, so this number is an offset and not the chip's own address.
  EXPECT_EQ(errorAddress, 0x356);
}

// ---------------------------------------------------------------- write

TEST_F(Eprom27xxTest, The2716PulsesCeHighOneByteAWrite) {
  Select2716();
  SetAddressWindow(0, 2, 0);
  optionRecord[128] = 1;  // 200 us
  codeBuffer[0] = 0x11;
  codeBuffer[1] = 0x22;
  codeBuffer[2] = 0x33;
  ParallelMemoryChip chip(model, 2048, ParallelMemoryChip::EpromAddressPins());
  // The model takes a byte only when pin 26 pulses high with VPP on pin 29. A wrong polarity or
  // VPP pin would leave chip.writes empty.
  chip.program = {.pin = 26, .activeHigh = true, .vppPin = 29};
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  // Delay choice 1 is two 100 us waits. The address moves on only after pin 26 is low again, and
  // each byte is sent with a flush of its own.
  auto byte = [](const char* data) {
    return TraceText(std::string("CmdPort2 ") + data + R"(
      CmdPinHigh 26
      CmdWait100us
      CmdWait100us
      CmdPinLow 26
      ParNextAddress
      --- flush
    )");
  };
  // This path has no block read, so the write is not read back here, unlike the block-wise path of
  // the 27C256.
  EXPECT_TRACE(Trace(), Join({Address(0, 2048), {"CmdPinLow 26"}, Setting("SettingVccPin", 32), {"CmdWait10ms"},
                              PowerCheck(), {"CmdSetting SettingBusMode 15", "CmdPinHigh 28"},
                              Setting("SettingVppPin", 29), Address(0, 2048), byte("0x11"), byte("0x22"),
                              byte("0x33"), {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(chip.writes, (std::vector<qeltest::MemoryWrite>{{0, 0x11}, {1, 0x22}, {2, 0x33}}));
  // The fill drives A11 (socket pin 29) and A13 (socket pin 32) high.
  const Lines address = Address(0, 2048);
  // Pins 29 and 32 carry VPP and VCC in this write. A 2048-byte chip has no A11 or A13, so the
  // fill bits for these lines are 1 and an address command does not pull the two pins low.
  EXPECT_NE(std::find(address.begin(), address.end(), "CmdPinHigh 29"), address.end());
  EXPECT_NE(std::find(address.begin(), address.end(), "CmdPinHigh 32"), address.end());
}

TEST_F(Eprom27xxTest, WriteProgramsABlockAndReadsItBack) {
  Select27C256();
  SetAddressWindow(0, 0, 0);  // one byte
  codeBuffer[0] = 0x5A;
  ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::EpromAddressPins());
  chip.program = {.pin = 26, .activeHigh = false, .vppPin = 7};
  // The write has to clear the flag itself, because it starts from 1 and a good read-back must
  // return 0.
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  Lines program = TraceText(R"(
    CmdPort2 0x5A
    CmdPinLow 26
    CmdPinLow 26
    CmdWait100us
    CmdPinHigh 26
  )");
  // One byte is in range, yet the address is stepped through all 1024 positions of the block. The
  // pulse comes before the first step because the byte is at position 0.
  Lines block = Join({program, Repeat({"ParNextAddress"}, 1024)});
  // VPP is taken off its pin before the address is set again and the block is read back, so the
  // comparison is made without the programming voltage. VPP off is sent once more at the end, just
  // before VCC off.
  EXPECT_TRACE(Trace(), Join({Vcc(34), PowerCheck(), {"CmdPinHigh 26", "CmdWait10ms"}, PowerCheck(),
                              {"CmdSetting SettingBusMode 15"}, Address(0, 0x8000),
                              {"CmdPinHigh 26", "CmdPinHigh 26", "CmdPinHigh 28"}, Setting("SettingVppPin", 7),
                              {"CmdWait10ms"}, block, Setting("SettingVppPin", 0),
                              {"CmdSetting SettingBusMode 12"}, Address(0, 0x8000), {"CmdPinLow 26", "CmdPinLow 28"},
                              BlockRead(), {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(chip.writes, (std::vector<qeltest::MemoryWrite>{{0, 0x5A}}));
}

// The pulse: 100 us, 200 us, then 1 ms waits; beyond the list no wait at all.
TEST_F(Eprom27xxTest, TheDelayChoiceSetsThePulse) {
  Select27C256();
  SetAddressWindow(0, 0, 0);
  ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::EpromAddressPins());
  struct Case {
    uint32_t choice;
    Lines waits;
  };
  // Choices 0 and 1 count in 100 us waits, and from 2 on in 1 ms waits: index 4 is "5 mS" and
  // gives five, index 7 is "50 mS" and gives fifty. 8 is the first index beyond the list.
  const Case cases[] = {{0, {"CmdWait100us"}},        {1, Lines(2, "CmdWait100us")}, {2, {"CmdWait1ms"}},
                        {4, Lines(5, "CmdWait1ms")}, {7, Lines(50, "CmdWait1ms")},  {8, {}},
                        {0xFFFFFFFF, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    optionRecord[128] = c.choice;
    Run(OpWrite);
    const Lines trace = Trace();
    const auto low = std::find(trace.begin(), trace.end(), "CmdPinLow 26");
    ASSERT_NE(low, trace.end());
    // Pin 26 is driven low by two commands in a row, so the waits start two lines after the first.
    // With no wait, low + 2 is already the high command and the range is empty.
    const auto high = std::find(low + 2, trace.end(), "CmdPinHigh 26");
    EXPECT_EQ(Lines(low + 2, high), c.waits);
  }
}

// The 2764 programs with PGM (socket pin 33) while CE stays low; blocks run from
// the block that holds chip start to the one that holds chip end.
TEST_F(Eprom27xxTest, WriteCoversTheBlocksOfTheRange) {
  Select("P27 7", "2764(12.7V)");
  // The window holds 0x8FF - 0x300 + 1 = 0x600 bytes and touches the blocks at 0, 0x400 and 0x800.
  // Each is stepped and read back whole, but only bytes inside the window get a pulse.
  SetAddressWindow(0x300, 0x8FF, 0x10);
  FillBuffer(codeBuffer, 0x800);
  ParallelMemoryChip chip(model, 0x2000, ParallelMemoryChip::EpromAddressPins());
  chip.program = {.pin = 33, .activeHigh = false, .vppPin = 7};
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "--- read 1024"), 3);
  EXPECT_EQ(Count(trace, "ParNextAddress"), 3 * 1024);
  EXPECT_EQ(Count(trace, "CmdPinLow 33"), 0x600);
  ASSERT_EQ(chip.writes.size(), 0x600u);
  EXPECT_EQ(chip.writes.front(), (qeltest::MemoryWrite{0x300, codeBuffer[0x10]}));
  // The last byte comes from buffer index 0x10 + (0x8FF - 0x300) = 0x60F, within the 0x800 bytes
  // filled above.
  EXPECT_EQ(chip.writes.back(), (qeltest::MemoryWrite{0x8FF, codeBuffer[0x10 + 0x5FF]}));
  // PGM idles high: the fill of a 2764 drives socket pin 33 high.
  const Lines address = Address(0, 0x2000);
  // An 8 KB chip uses A0..A12, so A14 is a fill bit, and A14 is on socket pin 33.
  EXPECT_NE(std::find(address.begin(), address.end(), "CmdPinHigh 33"), address.end());
}

TEST_F(Eprom27xxTest, AByteThatDidNotTakeEndsTheWriteAtItsBlock) {
  Select27C256();
  FillBuffer(codeBuffer, 0x8000);
  ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::EpromAddressPins());
  chip.program = {.pin = 26, .activeHigh = false, .vppPin = 7};
  chip.programmed = [](int32_t address, uint8_t value) {
    return static_cast<uint8_t>(address == 0x523 ? value | 0x80 : value);
  };
  // Must come after FillBuffer, which would overwrite it. The value needs a clear top bit: 0x01 is
  // stored as 0x81 and differs, while a byte with that bit set would be stored unchanged.
  codeBuffer[0x523] = 0x01;
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(errorAddress, 0x523);
  EXPECT_EQ(errorData, 0x81);
  const Lines trace = Trace();
  // Block 0 is programmed and passes its read-back. The block at 0x400 holds 0x523 and fails, and
  // the write goes no further.
  EXPECT_EQ(Count(trace, "--- read 1024"), 2);
  EXPECT_EQ(trace.back(), "CmdSetting SettingVccPin 0");
}

// ---------------------------------------------------------------- verify and read

TEST_F(Eprom27xxTest, VerifyComparesTheRangeAndStopsAtTheFirstMismatch) {
  Select2716();
  ParallelMemoryChip chip(model, 2048, ParallelMemoryChip::EpromAddressPins());
  FillBuffer(codeBuffer, 2048);
  std::copy(codeBuffer, codeBuffer + 2048, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Vcc(32), PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"},
                              Address(0, 2048), Address(0, 2048), BlockRead(), Address(0x400, 2048), BlockRead(),
                              AllPinsLow(), {"CmdSetting SettingVccPin 0"}}));

  chip.memory[0x601] ^= 0x40;
  // The second difference shows that the first one ends the check: 0x601 must be reported, not
  // 0x700.
  chip.memory[0x700] ^= 0x40;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x601);
  EXPECT_EQ(errorData, chip.memory[0x601]);
  EXPECT_EQ(Trace().back(), "CmdSetting SettingVccPin 0");

  // A chip end of 0x3FF leaves the loop before the second block.
  SetAddressWindow(0, 0x3FF, 0);
  // The chip still differs at 0x601 and 0x700, so this passes only because the second block is not
  // read.
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(Count(Trace(), "--- read 1024"), 1);

  // Chip start 0x600 maps to buffer start 0x10: the chip's 0x601 against buffer 0x11.
  SetAddressWindow(0x600, 0x7FF, 0x10);
  std::copy(chip.memory.begin() + 0x600, chip.memory.end(), codeBuffer + 0x10);
  EXPECT_EQ(Run(OpVerify), 0);
}

TEST_F(Eprom27xxTest, ReadPlacesEveryBlockAndResetsTheAddressWords) {
  Select("P27 7", "2764(12.7V)");
  ParallelMemoryChip chip(model, 0x2000, ParallelMemoryChip::EpromAddressPins());
  // i * 13 alone repeats every 256 bytes, which would make all blocks equal. Adding i / 1024 makes
  // each block differ, so a block stored in the wrong place is noticed.
  for (size_t i = 0; i < chip.memory.size(); ++i) chip.memory[i] = static_cast<uint8_t>(i * 13 + i / 1024);
  SetAddressWindow(0x10, 0x7FF, 0x20);
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  // Blocks 0 and 0x400, and the block at 0x800 that begins above chip end.
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "--- read 1024"), 3);
  // The window sets how many blocks are read but not where they go: the three blocks fill 0xC00
  // bytes from index 0, at the chip's own addresses, and buffer start 0x20 is not used.
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.begin() + 0xC00, codeBuffer));
  EXPECT_EQ(optionRecord[64], 0u);
  // The end word goes from 0x7FF to the chip's last address, so the window set for this read does
  // not carry over to the next operation.
  EXPECT_EQ(optionRecord[65], 0x1FFFu);
  EXPECT_EQ(optionRecord[66], 0u);
  const Lines head = Join({{"CmdPinLow 26", "CmdPinLow 28", "--- flush"}, Vcc(34), PowerCheck(),
                           {"CmdWait10ms", "CmdSetting SettingBusMode 12"}, Address(0, 0x2000),
                           {"CmdPinHigh 35", "CmdPinLow 28", "CmdPinLow 26", "--- flush"}, Address(0, 0x2000),
                           BlockRead()});
  EXPECT_TRACE(Head(trace, head.size()), head);
  // 42 lines are the 41 of AllPinsLow() and VCC off.
  EXPECT_EQ(Tail(trace, 42), Join({AllPinsLow(), {"CmdSetting SettingVccPin 0"}}));
}

TEST_F(Eprom27xxTest, ReadIdLogsTheTwoSignatureBytes) {
  Select27C256();
  // Samples are queued before the run that consumes them. The first two appear in the log as
  // lower-case hex, and the third does not.
  model.QueueSamples({0x1E, 0x8C, 0x00});
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"1e,8c"});
}

// ---------------------------------------------------------------- refusals

TEST_F(Eprom27xxTest, ABufferWindowBeyondTheBufferSendsNothing) {
  Select27C256();
  // Only 0x100 bytes are left from this buffer start, while the window asks for 0x8000. The check
  // has to come before the first command, so that a refused write or verify does not power the
  // chip.
  SetAddressWindow(0, 0x7FFF, kCodeBufferSize - 0x100);
  for (int32_t code : {OpWrite, OpVerify}) {
    SCOPED_TRACE(code);
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(LogLines(), Lines{"Address out of buffer! "});
  }
  // The 2716 path writes chip start to chip end, whatever the chip's size.
  Select2716();
  // This window is 0x80000000 bytes long, one more than a signed 32-bit number can hold. A length
  // computed in that type would turn negative and could slip past a simple upper limit, so the
  // refusal must cover this case.
  SetAddressWindow(0, 0x7FFFFFFF, 0);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_TRUE(programmer.Writes().empty());
}

TEST_F(Eprom27xxTest, AShortBlockFailsTheCheck) {
  Select27C256();
  programmer.QueueReply(std::vector<uint8_t>(64, 0x01));  // the power check
  // 24 bytes fewer than the 1024 of a block. They are all 0xFF, so the blank check can fail only
  // because of the length. The replies are used in order, so the power check's has to be queued
  // first.
  programmer.QueueReply(std::vector<uint8_t>(1000, 0xFF));
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(LogLines(), Lines{"Read block short! "});
  EXPECT_EQ(Trace().back(), "CmdSetting SettingVccPin 0");
}

}  // namespace
