// EepromPtc28C ("PTC28C"): 32-pin EEPROMs programmed and erased with 12.5 V.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/disp_run.h"
#include "modules/memory/memory_entries.h"
#include "support/parallel_eeprom_chip.h"
#include "universal_parallel_trace.h"

namespace {

using namespace memorytest;
using qeltest::ParallelEepromChip;

constexpr uint32_t kSize = 0x20000;  // 28C010A

// A8..A18 on socket pins 31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5, then the strobe
// pin 35 high.
Lines Address(uint32_t address) {
  // kSize is a power of two, so 0u - kSize is 0xFFFE0000 and the OR sets the bits above the chip's
  // range. Address(0) therefore expects A17 (socket pin 34) and A18 (socket pin 5) high while
  // A8..A16 are low.
  return AddressThenHigh(address | (0u - kSize), {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5}, {35});
}

class EepromPtc28CTest : public MemoryModuleTest {
 protected:
  void Select28C010A() { Select("PTC28C 1", "28C010A"); }
  // The chip takes a byte at the end of a low pulse on socket pin 35 while VPP is
  // on socket pin 5; with VPP on A9 (socket pin 30) the pulse erases it.
  static void Seat(ParallelEepromChip& chip) { chip.program = {.pin = 35, .activeHigh = false, .vppPin = 5}; }
  // The same pins in the same order as in Address(), A8 first. The chip model gets its address
  // lines from this list, so a change to one list has to be made in the other too.
  static std::vector<int32_t> Pins() { return {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5}; }
};

TEST_F(EepromPtc28CTest, DescribesTheChipAndTheSpeedList) {
  Select28C010A();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0, 0, 8, 0, 20, 0xFFFFFFE0, 0x1B}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,28,29,30,31,", "$Radio1:00,Speed(写速度)", "Nomal(标准速度)",
                                     "Mid(中速)", "Slow(慢速)", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "1ffff", "Buffer Start",
                                     "00000", "$Grid1:", "$end"}));
}

TEST_F(EepromPtc28CTest, InitSetsTheVccOfTheDeviceLineAndTwelveAndAHalfOnVpp) {
  Select("PTC28C 1 vcc=4500", "28C010A");
  EXPECT_EQ(Init(), 0);
  // The device line gives millivolts and the setting takes tenths of a volt, so 4500 becomes 45.
  // VPP goes to 0 before it goes to 125, with a 10 ms wait after each level.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingVccLevel 45
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 125
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingGndPin 20
  )")}));
  // 1000 mV would be level 10. The level ends at 50 instead, so a value this low does not reach
  // the chip.
  Select("PTC28C 1 vcc=1000", "28C010A");
  EXPECT_EQ(model.VccLevel(), 50);
}

// Eleven pulses of twenty 10 ms waits with 12.5 V on VPP and A9, the progress in
// tenths of the chip.
TEST_F(EepromPtc28CTest, EraseGivesElevenPulsesOf200MsWithProgressInTenths) {
  Select28C010A();
  std::vector<int> progress;
  // The first pulse is expected at position 0, so a position left by an earlier operation must be
  // gone.
  DispRun1->ProgressBar1->SetPosition(0);
  std::vector<std::set<int>> vppPins;
  model.AfterCommand([&](qeltest::ProgrammerModel& m, const qeltest::ProgrammerModel::Bytes& c) {
    // Socket pin 35 also goes low when all pins are driven low before the erase, but VPP is on no
    // pin then. Without the VppPins() test that command would count as a twelfth pulse.
    if (c[0] != CmdPinLow || c[1] != 35 || m.VppPins().empty()) return;  // a pulse, not the pins going low
    progress.push_back(DispRun1->ProgressBar1->Position());
    vppPins.push_back(m.VppPins());
  });
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 1);  // the erase leaves errorFlag alone
  Lines pulses;
  for (int pulse = 0; pulse < 11; ++pulse) {
    Append(pulses, {"CmdPinHigh 28", "CmdPinLow 35"});
    Append(pulses, Repeat({"CmdWait10ms"}, 20));
    Append(pulses, {"CmdPinHigh 35", "CmdPinLow 28", "--- flush"});
  }
  EXPECT_TRACE(Trace(), Join({TraceText(R"(
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 125
    --- flush
    CmdWait10ms
    CmdSetting SettingBusMode 15
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
  )"),
                              AllPinsLow(), {"--- flush"}, Vcc(36), PowerCheck(), {"CmdPinHigh 28"}, Address(0),
                              {"CmdPinLow 26", "--- flush"}, Vcc(36), TraceText(R"(
    --- flush
    CmdSetting SettingVppPin 5
    --- flush
    CmdSetting SettingVppPin 30
    --- flush
  )"),
                              pulses, TraceText(R"(
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccPin 0
  )")}));
  std::vector<int> tenths;
  // 0x1FFFF / 10 is 13107 in integer division, so the positions run 0, 13107, 26214 and so on up
  // to 131070 at the eleventh pulse.
  for (int pulse = 0; pulse < 11; ++pulse) tenths.push_back(pulse * (0x1FFFF / 10));
  EXPECT_EQ(progress, tenths);
  // The stream routes VPP to pin 5 and then to pin 30. By the time of each pulse the model holds
  // only the later one.
  EXPECT_EQ(vppPins, std::vector<std::set<int>>(11, {30}));  // firmware 3: A9 alone
  EXPECT_EQ(model.VppLevel(), 0);
}

// The erase pulses take the chip back to 0xFF.
TEST_F(EepromPtc28CTest, EraseOnAChipLeavesItBlank) {
  Select28C010A();
  ParallelEepromChip chip(model, kSize, Pins());
  Seat(chip);
  // A new chip model reads as 0xFF, so the blank check below would pass without any erase if the
  // memory were not filled first.
  FillBuffer(chip.memory.data(), kSize);
  Run(OpErase);
  EXPECT_EQ(chip.erases, 11);
  // Unlike the erase, the blank check sets the flag itself: it starts from 1 here and still has to
  // end in 0.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
}

// One pulse of (choice + 1) x 100 us per byte in range; every position of a
// 256-byte block is stepped from 0, and no block after chip end's is visited.
TEST_F(EepromPtc28CTest, WriteWalksBlocksFromZeroAndPulsesTheBytesInRange) {
  Select28C010A();
  // Chip addresses 0x102 and 0x103 take buffer bytes 0x20 and 0x21. Both lie in the second
  // 256-byte block, so the first block is stepped through without a pulse.
  SetAddressWindow(0x102, 0x103, 0x20);
  optionRecord[128] = 1;  // Mid: 200 us
  codeBuffer[0x20] = 0x11;
  codeBuffer[0x21] = 0x22;
  ParallelEepromChip chip(model, kSize, Pins());
  Seat(chip);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 1);  // the write leaves errorFlag alone
  // Sends what the write may have left in the queue, so that the closing wait and pin commands can
  // appear in the trace.
  FlushCommands();
  auto program = [](const char* data) {
    return TraceText(std::string("CmdPort2 ") + data + R"(
      CmdPinHigh 28
      CmdPinLow 35
      CmdWait100us
      CmdWait100us
      CmdPinHigh 35
      CmdPinLow 28
      ParNextAddress
    )");
  };
  // The second block still adds up to 256 steps: 2 to reach 0x102, 1 at the end of each of the two
  // programmed bytes, and 252 for the rest.
  EXPECT_TRACE(Trace(), Join({TraceText(R"(
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 125
    --- flush
    CmdWait10ms
  )"),
                              AllPinsLow(), {"--- flush", "CmdPinHigh 35", "CmdPinLow 26", "--- flush"}, Vcc(36),
                              {"--- flush", "CmdSetting SettingVppPin 5", "--- flush"}, PowerCheck(),
                              {"CmdSetting SettingBusMode 15"}, Address(0), Repeat({"ParNextAddress"}, 256),
                              {"--- flush"}, Address(0x100), Repeat({"ParNextAddress"}, 2), program("0x11"),
                              program("0x22"), Repeat({"ParNextAddress"}, 252), TraceText(R"(
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    CmdPinLow 28
    CmdPinLow 26
  )")}));
  EXPECT_EQ(chip.writes, (std::vector<qeltest::MemoryWrite>{{0x102, 0x11}, {0x103, 0x22}}));
}

TEST_F(EepromPtc28CTest, TheSpeedChoiceSetsThePulseAndAChoiceBeyondTheListIsSlow) {
  Select28C010A();
  // A window of one byte gives one pulse, so the number of 100 us waits in the trace is the length
  // of that pulse.
  SetAddressWindow(0, 0, 0);
  const struct {
    uint32_t choice;
    int waits;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {0x80000000, 1}};
  // Choice 3 lies beyond the list and gets the three waits of Slow. 0x80000000 does not: with the
  // top bit set the pulse is the shortest one, as for choice 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    optionRecord[128] = c.choice;
    Run(OpWrite);
    EXPECT_EQ(Count(Trace(), "CmdWait100us"), c.waits);
  }
}

TEST_F(EepromPtc28CTest, VerifyStopsAfterChipEndAndReportsTheFirstDifference) {
  Select28C010A();
  // Reads go by whole 1024-byte blocks. 0x300 lies in block 0 and 0x7FF ends block 0x400, so two
  // blocks are read and the one at 0x800 is not.
  SetAddressWindow(0x300, 0x7FF, 0);
  ParallelEepromChip chip(model, kSize, Pins());
  for (int32_t a = 0; a < 0x500; ++a) codeBuffer[a] = 0xFF;
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Vcc(36), PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"},
                              Address(0), Address(0), ParBlockRead(), Address(0x400), ParBlockRead(),
                              {"CmdSetting SettingVccPin 0"}}));
  // Buffer start 0 stands for chip start 0x300, so buffer index 0x1FF is compared with chip
  // address 0x300 + 0x1FF = 0x4FF. The error reports the chip's address and the chip's byte, not
  // the buffer's.
  codeBuffer[0x1FF] = 0x00;  // chip address 0x4FF
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x4FF);
  EXPECT_EQ(errorData, 0xFF);
}

TEST_F(EepromPtc28CTest, BlankAndReadCoverTheWholeChip) {
  Select28C010A();
  // Blank and read must ignore this window. It would give 2 block reads, where the whole chip
  // takes 0x20000 / 1024 = 128.
  SetAddressWindow(0x300, 0x7FF, 0);
  ParallelEepromChip chip(model, kSize, Pins());
  EXPECT_EQ(Run(OpBlank), 0);
  Lines trace = Trace();
  EXPECT_EQ(Count(trace, "ParReadBlock"), 128);
  EXPECT_EQ(Tail(trace, 3), (Lines{"ParReadBlock", "--- read 1024", "CmdSetting SettingVccPin 0"}));
  // The last byte of the chip is reported only if the last block is read and checked to its end.
  chip.memory[0x1FFFF] = 0x7F;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x1FFFF);
  EXPECT_EQ(errorData, 0x7F);

  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  trace = Trace();
  const Lines head = Join({{"CmdPinHigh 35", "CmdPinLow 26", "CmdPinLow 28", "--- flush"}, Vcc(36), PowerCheck(),
                           {"CmdSetting SettingBusMode 12"}, Address(0), {"--- flush"}, Address(0), ParBlockRead()});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "ParReadBlock"), 128);
  // 43 lines are the last block's reply, forty pin commands, the flush and VCC off.
  EXPECT_EQ(Tail(trace, 43), Join({{"--- read 1024"}, AllPinsLow(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(codeBuffer[0x1FFFF], 0x7F);
  // The read replaces the chip end of 0x7FF set above with the last address of the chip.
  EXPECT_EQ(optionRecord[65], 0x1FFFFu);
}

}  // namespace
