// FlashV29C51 ("V29C51004"): V29C51000 to V29C51004 on the 29F engine; the erase
// polls DQ7 after 2.5 s, protect and unprotect put 12 V on the control pins.
#include <gtest/gtest.h>

#include "jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::ParallelMemoryChip;

// The size also fixes the unused address lines: Address() ORs in 0u - 0x10000 = 0xFFFF0000, so A16
// to A18 stay high at every address sent for this chip.
constexpr uint32_t kSize = 0x10000;  // row 2, V29C51000

// Element 0 is the port 1 byte, then one line for each pin from A8 up, so element 2 is A9. The
// last element raises WE# on socket pin 35.
Lines Addr(int32_t address) { return Address(static_cast<uint32_t>(address), kSize); }

Lines VccOn() { return {"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"}; }

class FlashV29C51Test : public MemoryModuleTest {};

TEST_F(FlashV29C51Test, DescribesProtectAndUnprotect) {
  Select("V29C51004 2", "V29C51000T/B");
  // Socket pins 8..34.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFFF, 0, 0, 8, 0, 20, 0xFFFFFF80, 0x7}));
  // Chip End is the last address, kSize - 1 = 0xFFFF, not the size.
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "20 Unprotect", "21 Erase", "22 Blank", "23 Write", "24 Verify",
                                     "26 Protect", "$DisTool:", "25,28,29,30,31,",
                                     "$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000",
                                     "Chip End  (终止)", "0ffff", "Buffer Start", "00000", "$Grid1:", "$end"}));
  // Another row of the same module: words 6 and 7, the pins of the contact test, are both zero, so
  // this row has none.
  Select("V29C51004 1", "No256");
  EXPECT_EQ(DeviceOutWords()[6], 0u);
  EXPECT_EQ(DeviceOutWords()[7], 0u);
}

// "vcc=" when it is 1800 or more, else 5000 mV.
TEST_F(FlashV29C51Test, InitTakesVccFromTheDeviceLine) {
  // Levels are tenths of a volt, so 3300 mV gives 33. 1800 is the lowest value accepted, and 1500
  // falls back to 50 like a missing key.
  for (const auto& [line, level] : {std::pair{"V29C51004 2 vcc=3300", "33"}, std::pair{"V29C51004 2 vcc=1800", "18"},
                                    std::pair{"V29C51004 2 vcc=1500", "50"}, std::pair{"V29C51004 2", "50"}}) {
    SCOPED_TRACE(line);
    Select(line, "V29C51000T/B");
    EXPECT_EQ(Init(), 0);
    const Lines trace = Trace();
    const Lines want = Join({LoadBitstream(), {std::string("CmdSetting SettingVccLevel ") + level}});
    // The trace is cut to the length of the expected start, so commands between the VCC level and
    // the final ground routing are not compared.
    EXPECT_TRACE(Head(trace, want.size()), want);
    EXPECT_EQ(trace.back(), "CmdSetting SettingGndPin 20");
  }
}

Lines EraseHead() {
  // Both supplies are off while the pins go all low, then all high, and VCC follows. OE# (socket
  // pin 28) is high and CE# (26) low for the command writes. Afterwards both are low in bus mode
  // 12, so that the chip drives DQ7 for the polls.
  return Join({{"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms"},
               AllPins(false), AllPins(true), VccOn(), {"--- flush", "CmdSetting SettingVppPin 0", "--- flush"},
               PowerCheck(), {"CmdSetting SettingBusMode 15"}, Addr(0),
               {"CmdSetting SettingBusMode 15", "CmdPinHigh 28", "CmdPinLow 26"}, ChipErase(),
               {"CmdSetting SettingBusMode 12", "CmdPinLow 28", "CmdPinLow 26"}});
}

// 250 waits of 10 ms, then one DQ7 poll after each further wait.
Lines EraseWaits(int waits) {
  Lines lines;
  for (int i = 0; i < waits; ++i) {
    Append(lines, {"CmdWait10ms", "--- flush"});
    // The poll follows the wait of the same pass, so EraseWaits(250) has no poll and
    // EraseWaits(253) has three.
    if (i >= 250) Append(lines, {"CmdSamplePins", "CmdReply64", "--- read 64"});
  }
  return lines;
}

const Lines kEraseEnd = {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"};

TEST_F(FlashV29C51Test, EraseEndsWhenDq7ReadsOne) {
  Select("V29C51004 2", "V29C51000T/B");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  chip.memory[5] = 0;
  // Two polls read DQ7 low, the third high.
  model.QueueSamples({0x00, 0x7F, 0x80});
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  // Three queued samples make 250 + 3 = 253 waits, about 2.53 s. 0x7F has every bit but DQ7 set,
  // so a test for any nonzero sample would stop one poll early.
  EXPECT_TRACE(Trace(), Join({EraseHead(), EraseWaits(253), kEraseEnd}));
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[5], 0xFF);
}

// A chip whose DQ7 stays 0 ends the erase after 1000 waits, with no error.
TEST_F(FlashV29C51Test, EraseEndsAfterAThousandWaitsWithoutAnError) {
  Select("V29C51004 2", "V29C51000T/B");
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  const Lines trace = Trace();
  EXPECT_TRACE(trace, Join({EraseHead(), EraseWaits(1000), kEraseEnd}));
  // The first 250 of the 1000 waits are not polled, which leaves 750 samples.
  EXPECT_EQ(Count(trace, "CmdSamplePins"), 750);
}

TEST_F(FlashV29C51Test, ProtectPutsTwelveVoltsOnA9AndOe) {
  Select("V29C51004 2", "V29C51000T/B");
  errorFlag = 0;
  EXPECT_EQ(Run(OpLock), 0);
  // Level 120 is 12 V. VPP is raised before VCC is routed, and CE# (26) and WE# (35) are low
  // before 12 V reaches A9 (30) and then OE# (28). The address routine leaves WE# high, so it has
  // to be pulled low after the address.
  EXPECT_TRACE(Trace(), Join({TraceText(R"(
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 120
    --- flush
    CmdWait10ms
    CmdWaitLong
    CmdPort2 0xFF
    --- flush
    CmdSetting SettingVccPin 36
    --- flush
    CmdWait10ms
  )"), Addr(0x200), TraceText(R"(
    CmdPinLow 26
    CmdPinLow 35
    --- flush
    CmdSetting SettingVppPin 30
    --- flush
    CmdSetting SettingVppPin 28
    --- flush
    CmdPinHigh 28
    CmdPinHigh 35
    CmdPinHigh 26
    --- flush
  )"), HighVoltageOff()}));
  // A9 (socket pin 30) is high in the address 0x200.
  EXPECT_EQ(Addr(0x200)[2], "CmdPinHigh 30");
}

TEST_F(FlashV29C51Test, UnprotectPutsTwelveVoltsOnOeA9AndCe) {
  Select("V29C51004 2", "V29C51000T/B");
  errorFlag = 0;
  EXPECT_EQ(Run(OpUnprotect), 0);
  // Unlike protect, CE# (26) is high while OE# (28) and A9 (30) get 12 V, and port 2 holds 0x01.
  // The power check runs with those two pins at 12 V. CE# gets its 12 V after the check, and then
  // WE# (35) is pulsed low and high.
  EXPECT_TRACE(Trace(), Join({TraceText(R"(
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 120
    --- flush
    CmdWait10ms
    CmdWaitLong
    CmdPort2 0x01
    --- flush
    CmdSetting SettingVccPin 36
    --- flush
    CmdWait10ms
  )"), Addr(0x200), TraceText(R"(
    CmdPinHigh 26
    --- flush
    CmdSetting SettingVppPin 28
    --- flush
    CmdSetting SettingVppPin 30
    --- flush
  )"), PowerCheck(), TraceText(R"(
    CmdSetting SettingVppPin 26
    --- flush
    CmdPinHigh 28
    CmdPinLow 35
    CmdPinHigh 35
    CmdPinHigh 26
    --- flush
  )"), HighVoltageOff()}));
}

// No wait after the strobes, nothing read back.
TEST_F(FlashV29C51Test, WriteProgramsTheWindowWithoutAWait) {
  Select("V29C51004 2", "V29C51000T/B");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  FillBuffer(codeBuffer, 0x10);
  // The window is two bytes on either side of a 1024-byte boundary. Buffer start 2 maps 0x3FF to
  // codeBuffer[2] and 0x400 to codeBuffer[3].
  SetAddressWindow(0x3FF, 0x400, 0x2);
  // The flag starts set, and the write must still return 0.
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  // The address routine runs once at the start and again at 0x400, besides the address inside each
  // program sequence. A wait of 0 makes Nops() return no line, so a CmdNop after a strobe would
  // fail the comparison.
  EXPECT_TRACE(Trace(), Join({VccOn(), PowerCheck(), {"CmdSetting SettingBusMode 15", "CmdPinLow 26", "CmdPinHigh 28"},
                              Addr(0), ProgramByte(0x3FF, codeBuffer[2], kSize, 0), {"--- flush"}, Addr(0x400),
                              ProgramByte(0x400, codeBuffer[3], kSize, 0), TraceText(R"(
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccPin 0
  )")}));
  EXPECT_EQ(chip.memory[0x3FF], codeBuffer[2]);
  EXPECT_EQ(chip.memory[0x400], codeBuffer[3]);
}

TEST_F(FlashV29C51Test, BlankVerifyAndReadWithoutGroundRouting) {
  Select("V29C51004 2", "V29C51000T/B");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  const Lines opening = Join({VccOn(), PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"}});
  // AllPins() ends with its own flush, so the pins are low before VCC is routed off.
  const Lines closing = Join({AllPins(false), {"CmdSetting SettingVccPin 0"}});
  // The bad byte is the last one of the chip, so the blank check has to read all 64 KiB to find
  // it.
  chip.memory[0xFFFF] = 0x7F;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0xFFFF);
  EXPECT_EQ(errorData, 0x7F);
  EXPECT_TRACE(Head(Trace(), opening.size()), opening);

  SetAddressWindow(0, 0x3FF, 0);
  std::copy(chip.memory.begin(), chip.memory.begin() + 0x400, codeBuffer);
  EXPECT_EQ(Run(OpVerify), 0);
  // Address 0 appears twice: once as part of the setup and once for the first block. The window 0
  // to 0x3FF needs a single 1024-byte block.
  EXPECT_TRACE(Trace(), Join({opening, Addr(0), Addr(0), ParBlockRead(), closing}));

  // Read with chip end 0x7FF reads the blocks at 0, 0x400 and 0x800, then resets
  // the address words.
  SetAddressWindow(0, 0x7FF, 0);
  EXPECT_EQ(Run(OpRead), 0);
  // Read sets CE# and OE# low before VCC comes on, and raises WE# (35) again ahead of the blocks,
  // which the verify trace does not show.
  EXPECT_TRACE(Trace(), Join({{"CmdPinLow 26", "CmdPinLow 28", "--- flush"}, VccOn(), PowerCheck(),
                              {"CmdSetting SettingBusMode 12"}, Addr(0),
                              {"CmdPinHigh 35", "CmdPinLow 28", "CmdPinLow 26", "--- flush"}, Addr(0), ParBlockRead(),
                              Addr(0x400), ParBlockRead(), Addr(0x800), ParBlockRead(), closing}));
  // Word 65 is chip end: it goes from the window's 0x7FF to 0xFFFF.
  EXPECT_EQ(optionRecord[65], kSize - 1);
}

TEST_F(FlashV29C51Test, EraseWriteVerifyAgainstTheChip) {
  Select("V29C51004 2", "V29C51000T/B");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  // Starting from zeros, the blank check can pass only if the erase really changed the chip.
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  FillBuffer(codeBuffer, kSize);
  SetAddressWindow(0, kSize - 1, 0);
  // One sample with DQ7 high ends the erase at its first poll, after 251 waits.
  model.QueueSamples({0x80});
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
}

}  // namespace
