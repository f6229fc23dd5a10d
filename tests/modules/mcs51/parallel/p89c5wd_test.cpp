// P89C5Wd ("P89C5WD"): any AT89/AT87 chip of the AT89C5x kind, size from "fla=".
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"

namespace {

using namespace mcs51test;  // the 8051 test kit
using qeltest::ChipMode;
using qeltest::ParallelChip40;

// Bits 8-13 on pins 21-26, bit 14 on pin 14.
Lines Address(int32_t address) { return mcs51test::AddressLines(address, {21, 22, 23, 24, 25, 26, 14}); }

// One level letter per pin, in the order 27, 28, 13, 16, 17. The lock attempt passes dots for pins
// 28, 16 and 17 and sets those in a separate step.
Lines Modes(const std::string& levels) { return PinLevels({27, 28, 13, 16, 17}, levels); }

// The entry: VCC off and its pin low, VCC on, XTAL2 released, the clock, VPP
// off, the control pins, bus mode 7. GND stays from the init.
const Lines kEntry = TraceText(R"(
  CmdSetting SettingVccPin 0
  --- flush
  CmdWait10ms
  CmdPinLow 40
  --- flush
  CmdSetting SettingVccPin 40
  --- flush
  CmdWait10ms
  --- flush
  CmdSetting SettingPinRelease 18
  --- flush
  CmdSetting SettingClockPin 19
  --- flush
  CmdSetting SettingVppPin 0
  --- flush
  CmdPinHigh 9
  CmdPinLow 29
  CmdPinHigh 30
  CmdPinHigh 31
  CmdSetting SettingBusMode 7
  --- flush
)");

// SetVppTestPin on the qel7720: VPP to 12 V through 0 V, the pin high, the setting.
Lines VppTestPin(int pin) {
  // The level is in tenths of a volt, so 120 is 12 V. Pin 0 takes the test voltage off again: the
  // level steps are the same but no pin is raised. The lines end on a wait without a flush, so
  // callers open their next step with one.
  return Join({TraceText(R"(
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 120
    --- flush
    CmdWait10ms
  )"),
               pin != 0 ? Lines{"CmdPinHigh " + std::to_string(pin)} : Lines{},
               {"--- flush", "CmdSetting SettingVppTestPin " + std::to_string(pin), "--- flush", "CmdWait10ms"}});
}

// The lock-bit read: entry, bus mode 7, address 0, lock-read pins, one block, VCC off.
Lines LockRead() {
  // Erase, lock and the config read all end in this same sequence. It goes through the entry
  // again, so it does not depend on the supply or pin state left by the step before it.
  return Join({kEntry,
               {"CmdSetting SettingBusMode 7"},
               Address(0),
               Modes("HHLHL"),
               BlockRead(),
               {"CmdSetting SettingVccPin 0"}});
}

Lines Page(int32_t page) { return PageRead(Address, page); }

// Expected lines for one programmed byte. `nextLow` is the low address byte of the following
// location, put on port 0 after pin 28 has dropped, so the address holds still during the pulse on
// pin 30.
Lines ProgramByte(uint8_t value, uint8_t nextLow, int speed = 0) {
  // One 100 us wait lies inside the pulse and 2 * speed + 2 follow it: speed 0 gives 1 + 2 = 3
  // waits per byte, speed 1 gives 1 + 4 = 5.
  return Join({{"BusPut " + mcs51test::Hex(value), "CmdPinHigh 28", "CmdPinLow 30", "CmdWait100us", "CmdPinHigh 30"},
               Lines(static_cast<size_t>(2 * speed + 2), "CmdWait100us"),
               {"CmdPinLow 28", "CmdPort0 " + mcs51test::Hex(nextLow)}});
}

class P89C5WdTest : public mcs51test::Mcs51ModuleTest {
 protected:
  // 0x8000 bytes match the 15 address bits that `Address` drives, 0 to 14. The sizes used for
  // memory operations below stay inside that range.
  ParallelChip40 chip{model, ParallelChip40::P89C5WdLayout(), 0x8000};
};

TEST_F(P89C5WdTest, TheSizeComesFromTheDeviceLine) {
  Select("P89C5WD 3 fla=8192", "AT89C52");
  EXPECT_EQ(selectedSubType, 0);
  // The first word is the last address, not the size: 8192 - 1 = 0x1FFF. The remaining words are
  // the same for the 4096-byte line further down.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(), (ScriptLines{
                            "$Fonc:",
                            "21 Erase",
                            "22 Blank",
                            "23 Write",
                            "24 Verify",
                            "26 Security",
                            "$DisTool:",
                            "25,30,31,",
                            "$Radio1:01,Lock(加密方式)",
                            "1 No MOVC(禁止)",
                            "2 No read(禁止读)",
                            "3 No ext code",
                            "$Radio2:00,Speed(烧写速度)",
                            "Nomal(正常)",
                            "Slower(慢速)",
                            "$Grid1:",
                            "$end",
                        }));

  // DIP40 whatever the name says; every init reads the size again.
  Select("P89C5WD 0 fla=4096", "AT89C51*P44");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x0FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(vccPin, 40);
  EXPECT_EQ(vppPin, 31);
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
}

TEST_F(P89C5WdTest, InitWaitsAfterVcc) {
  Select("P89C5WD 0 fla=4096", "AT89C51");
  Init();
  // VCC is set to its level and given both a 10 ms and a long wait before VPP is touched. VPP then
  // goes through 0 before 120. GND is routed here and does not appear again in the entry trace.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingGndPin 20
    --- flush
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
    --- flush
    CmdWaitLong
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 120
  )")}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
}

TEST_F(P89C5WdTest, WithoutASizeEveryLoopIsEmpty) {
  Select("P89C5WD 0", "AT89C51");
  // With no "fla=" the size counts as 0, and the last address 0 - 1 wraps to 0xFFFFFFFF. The loops
  // must treat that as nothing to do, not as a 4 GB chip.
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFFFFFu);
  Run(OpRead);
  // The entry, the power check and the supply shutdown still run; just the page reads between them
  // vanish.
  EXPECT_TRACE(Trace(), Join({kEntry, Modes("LLLHH"), Address(0), {"--- flush"}, PowerCheck(), SuppliesOff()}));
  Run(OpWrite);
  EXPECT_TRUE(chip.strobes.empty());
  EXPECT_EQ(mcs51test::Count(Trace(), "--- read 256"), 0);
}

TEST_F(P89C5WdTest, ASizeBeyondTheCodeBufferIsRefused) {
  Select("P89C5WD 0 fla=16777217", "AT89C51");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
  // 16777217 is one byte more than 0x1000000. The refusal zeroes the last address and the pin
  // count, and the read below then fails without sending the programmer a single write.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_TRUE(programmer.Writes().empty());

  // The largest size accepted: 16777216 - 1 = 0xFFFFFF.
  Select("P89C5WD 0 fla=16777216", "AT89C51");
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFFFu);
}

TEST_F(P89C5WdTest, ReadAndBlank) {
  Select("P89C5WD 0 fla=512", "AT89C51");
  // Shifting by one makes the two pages differ: addresses 0-255 hold 0 to 127 and 256-511 hold 128
  // to 255. A plain `i` would repeat after 256 bytes and hide a page read from the wrong address.
  for (int32_t i = 0; i < 512; ++i) chip.memory[i] = static_cast<uint8_t>(i >> 1);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(
      Trace(),
      Join({kEntry, Modes("LLLHH"), Address(0), {"--- flush"}, PowerCheck(), Page(0), Page(256), SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 512),
            std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 512));

  // Blank makes no power check and no identification read.
  std::fill_n(chip.memory.begin(), 512, 0xFF);
  // Set beforehand to show that an error left by an earlier operation does not make a good blank
  // check fail.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({kEntry, Modes("LLLHH"), Address(0), {"--- flush"}, Page(0), Page(256), SuppliesOff()}));

  // The last byte of the second page, so the check has to run right up to the final address to
  // find it.
  chip.memory[511] = 0x7F;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 511);
  EXPECT_EQ(errorData, 0x7F);
}

// A size that ends inside a page: that page is read too, so every address up to
// the last is read, blank-checked and verified.
TEST_F(P89C5WdTest, ThePageHoldingTheLastAddressIsRead) {
  Select("P89C5WD 0 fla=257", "AT89C51");
  // 257 bytes end at address 256, the first byte of the second page. Stopping at full pages would
  // miss it.
  EXPECT_EQ(DeviceOutWords()[0], 256u);
  chip.memory[256] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 256);
  EXPECT_TRACE(Trace(), Join({kEntry, Modes("LLLHH"), Address(0), {"--- flush"}, Page(0), Page(256), SuppliesOff()}));
  // Bytes past the last address are not compared.
  chip.memory[256] = 0xFF;
  // Address 257 comes in with the same page read but lies past the last address, so its content
  // must not count as an error.
  chip.memory[257] = 0x00;
  EXPECT_EQ(Run(OpBlank), 0);
}

TEST_F(P89C5WdTest, VerifyComparesWithoutAPowerCheck) {
  Select("P89C5WD 0 fla=512", "AT89C51");
  mcs51test::FillBuffer(codeBuffer, 512);
  std::copy_n(codeBuffer, 512, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({kEntry, Modes("LLLHH"), Address(0), {"--- flush"}, Page(0), Page(256), SuppliesOff()}));
  chip.memory[3] ^= 0xFF;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 3);
  // The mismatch at address 3 ends the run after the first page: page 256 is not read, yet the
  // supplies are still switched off.
  EXPECT_TRACE(Trace(), Join({kEntry, Modes("LLLHH"), Address(0), {"--- flush"}, Page(0), SuppliesOff()}));
}

TEST_F(P89C5WdTest, WriteProgramsEveryByteWithVppOnEa) {
  Select("P89C5WD 0 fla=64", "AT89C51");
  mcs51test::FillBuffer(codeBuffer, 64);
  Run(OpWrite);
  Lines blocks;
  // The full address is sent once per 32-byte block, here at 0 and 32. Within a block each byte
  // moves just the low address byte on, and the flush comes at the block's end.
  for (int32_t block = 0; block < 64; block += 32) {
    Lines bytes = Address(block);
    for (int32_t a = block; a < block + 32; ++a)
      mcs51test::Append(bytes, ProgramByte(codeBuffer[a], static_cast<uint8_t>(a + 1)));
    mcs51test::Append(blocks, Join({bytes, {"--- flush"}}));
  }
  EXPECT_TRACE(Trace(), Join({kEntry,
                              TraceText(R"(
    CmdSetting SettingBusMode 15
    --- flush
    CmdSetting SettingPinRelease 18
    --- flush
    CmdSetting SettingPinRelease 19
    --- flush
    CmdSetting SettingPinRelease 10
    --- flush
    CmdPinHigh 9
    CmdPinLow 29
    CmdPinHigh 30
    CmdPinHigh 31
  )"),
                              Modes("LHHHH"),
                              {"--- flush", "CmdSetting SettingVppPin 31", "--- flush", "CmdPinLow 31"},
                              PowerCheck(),
                              blocks,
                              SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 64),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 64));

  // "Slower": six 100 us waits after each pulse.
  optionRecord[129] = 1;
  Run(OpWrite);
  // 64 bytes with five waits each: one inside the pulse and four after it.
  EXPECT_EQ(mcs51test::Count(Trace(), "CmdWait100us"), 64 * 5);
}

TEST_F(P89C5WdTest, EraseRunsFourRoundsThenReadsTheLockBits) {
  Select("P89C5WD 0 fla=4096", "AT89C51");
  chip.lockByte = 0x1C;
  // The chip starts locked and fully programmed, so the 0xFF and the clean lock read at the end
  // can come only from the erase.
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  // One round: VPP test pin on 40, VPP on 31, a short low pulse on pin 30, then 15 x 10 ms = 150
  // ms before VPP is removed.
  const Lines round = Join({VppTestPin(40),
                            TraceText(R"(
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 31
    --- flush
    CmdPinLow 30
    CmdPinHigh 30
  )"),
                            Lines(15, "CmdWait10ms"),
                            {"--- flush", "CmdSetting SettingVppPin 0", "--- flush"},
                            VppTestPin(0),
                            {"--- flush", "CmdWaitLong", "--- flush"}});
  // VCC is taken off before the first round because the rounds put the test voltage on the same
  // pin 40. The entry inside the lock read brings VCC back.
  EXPECT_TRACE(
      Trace(),
      Join({kEntry,
            {"CmdSetting SettingBusMode 15"},
            Modes("HLHLL"),
            {"CmdPinHigh 40", "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush"},
            mcs51test::Repeat(round, 4),
            LockRead()}));
  EXPECT_EQ(chip.memory[0], 0xFF);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(P89C5WdTest, EraseThatLeavesALockBitFails) {
  Select("P89C5WD 0 fla=4096", "AT89C51");
  chip.lockByte = 0x04;
  // The model keeps its lock byte, and one remaining bit is enough to fail the erase.
  chip.eraseWorks = false;
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 1);
  EXPECT_EQ(LogLines(), Lines{"Erase error! you had to do again."});
}

// One lock attempt with lock choice 0: entry, VPP test pin, bit 1, the lock-bit read.
Lines LockAttempt() {
  // Pins 28, 16 and 17 are set apart from the other mode pins. VPP is on pin 31 just around the
  // 100 us pulse, and the lock read then decides whether the attempt took.
  return Join({kEntry,
               VppTestPin(40),
               {"--- flush", "CmdSetting SettingBusMode 15"},
               Address(0),
               Modes("H.H.."),
               PinLevels({28, 16, 17}, "HHH"),
               {"CmdWaitLong", "--- flush"},
               TraceText(R"(
                 CmdSetting SettingVppPin 31
                 --- flush
                 CmdWait10ms
                 CmdPinLow 30
                 CmdWait100us
                 CmdPinHigh 30
                 CmdWait10ms
                 --- flush
                 CmdSetting SettingVppPin 0
                 --- flush
               )"),
               VppTestPin(0),
               {"--- flush"},
               LockRead()});
}

TEST_F(P89C5WdTest, LockRetriesUntilALockBitReadsBack) {
  Select("P89C5WD 0 fla=4096", "AT89C51");
  optionRecord[128] = 0;
  // Choice 0 sends one strobe per attempt, so two ignored strobes cost exactly two attempts.
  chip.ignoredLockStrobes = 2;
  errorFlag = 0;
  EXPECT_EQ(Run(OpLock), 0);
  // Two attempts failed, the third one took: "2" is logged.
  const Lines vccOff =
      Join({ThenNextWrite(), {"--- flush", "CmdSetting SettingVccPin 0"}, ThenNextWrite(), {"--- flush"}});
  EXPECT_TRACE(Trace(), Join({LockAttempt(), vccOff, LockAttempt(), vccOff, LockAttempt()}));
  EXPECT_EQ(LogLines(), Lines{"2"});

  chip.lockByte = 0;
  // Empties the log so that the "2" of the first run cannot be mistaken for output of this one,
  // which succeeds at once and logs nothing.
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), LockAttempt());
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(P89C5WdTest, LockFailsAfterFiveAttempts) {
  Select("P89C5WD 0 fla=4096", "AT89C51");
  optionRecord[128] = 2;
  // Far more than the 15 strobes sent, so no attempt can succeed.
  chip.ignoredLockStrobes = 1000;
  errorFlag = 0;
  EXPECT_EQ(Run(OpLock), 1);
  EXPECT_EQ(LogLines(), Lines{"Lock error!"});
  EXPECT_EQ(chip.strobes.size(), 15u);  // three bits, five times
  // The test pin is switched on once per attempt, not once per bit.
  EXPECT_EQ(mcs51test::Count(Trace(), "CmdSetting SettingVppTestPin 40"), 5);
}

TEST_F(P89C5WdTest, ReadIdTakesTheFirstByteOfThreePages) {
  Select("P89C5WD 0 fla=4096", "AT89C51");
  chip.signature = {{0x000, 0x1E}, {0x100, 0x51}, {0x200, 0xFF}};
  EXPECT_EQ(Run(OpReadId), 0);
  // Four blocks are read but three bytes logged: the first block comes before a page address is
  // set and is not part of the result.
  EXPECT_TRACE(Trace(), Join({kEntry,
                              {"CmdSetting SettingBusMode 7"},
                              Modes("LLLLL"),
                              BlockRead(),
                              Page(0),
                              Page(0x100),
                              Page(0x200),
                              {"CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(LogLines(), Lines{"MFA = 1e,51,ff"});
}

TEST_F(P89C5WdTest, ReadConfigLogsTheLockBits) {
  Select("P89C5WD 0 fla=4096", "AT89C51");
  chip.lockByte = 0x0C;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), LockRead());
  // The byte is logged as two lower-case hex digits with its leading zero.
  EXPECT_EQ(LogLines(), Lines{"Lock= 0c"});
}

}  // namespace
