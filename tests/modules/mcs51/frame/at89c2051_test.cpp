// At89C2051 ("P2051"): 20-pin 89C1051, 89C2051 and 89C4051 on the 20-pin layout.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"

namespace {

using namespace mcs51test;  // the 8051 test kit
using qeltest::Chip2051;
using qeltest::ChipMode;
using qeltest::ChipStrobe;

// The entry: GND on 20, the clock off, bus mode 9, XTAL2 released and XTAL1
// driven low, RST low, VCC on pin 30, then RST high (address counter at 0).
const Lines kEntry = TraceText(R"(
  CmdSetting SettingGndPin 20
  --- flush
  CmdSetting SettingBusMode 15
  --- flush
  CmdSetting SettingClockPin 0
  --- flush
  CmdSetting SettingBusMode 9
  --- flush
  CmdSetting SettingPinRelease 14
  --- flush
  CmdSetting SettingPinDrive 15
  --- flush
  CmdPinLow 11
  CmdPinLow 15
  CmdPinHigh 16
  --- flush
  CmdSetting SettingVccPin 30
  --- flush
  CmdWait10ms
  CmdWait10ms
  CmdPinHigh 11
  CmdPinHigh 16
  --- flush
)");

// Read mode on P3.3, P3.4, P3.5, P3.7.
const Lines kReadMode = PinLevels({17, 18, 19, 21}, "LLHH");

// 64 samples, each followed by an XTAL1 pulse, and the reply.
Lines Block() {
  Lines lines;
  // Each sample comes before its pulse because the entry leaves the counter at 0. The first sample
  // therefore reads byte 0, and the 64th pulse leaves the counter at 64, so the next block follows
  // on without an address being sent.
  for (int i = 0; i < 64; ++i) mcs51test::Append(lines, {"Pin20Sample", "CmdPinHigh 15", "CmdPinLow 15"});
  mcs51test::Append(lines, {"CmdReply64", "--- read 64"});
  return lines;
}

Lines Blocks(int count) { return mcs51test::Repeat(Block(), count); }

// The value is on the port before P3.2 (pin 16) goes low for 100 us. The 1 ms waits that follow
// number (speed + 1) * 2, so speed 0 gives two and speed 2 gives six. The XTAL1 pulse moves the
// counter only after those waits.
Lines ProgramByte(uint8_t value, int speed = 0) {
  return Join({{"Pin20Put " + mcs51test::Hex(value), "CmdPinLow 16", "CmdWait100us", "CmdPinHigh 16"},
               Lines(static_cast<size_t>((speed + 1) * 2), "CmdWait1ms"),
               {"CmdPinHigh 15", "CmdPinLow 15", "--- flush"}});
}

// The letters of `levels` go to pins 16, 17, 18, 19 and 21 in that order and select the lock bit:
// "HHHHH" for bit 1, "HHHLL" for bit 2. The power check comes before VPP is routed to pin 11, and
// one call covers a full cycle from the entry to the supplies off.
Lines LockBit(const std::string& levels) {
  return Join({kEntry, PowerCheck(), PinLevels({16, 17, 18, 19, 21}, levels), TraceText(R"(
    --- flush
    CmdSetting SettingVppPin 11
    --- flush
    CmdPinLow 16
    CmdWait100us
    CmdPinHigh 16
    CmdWaitLong
    --- flush
  )"),
               SuppliesOff()});
}

class At89C2051Test : public mcs51test::Mcs51ModuleTest {
 protected:
  // Sized for the largest of the three parts, whose last address is 0x0FFF. Tests of the smaller
  // parts use only the start of this memory.
  Chip2051 chip{model, 0x1000};
};

TEST_F(At89C2051Test, DescribesTwentySocketPinsFromPin11) {
  Select("P2051 2", "AT89C2051");
  // The first word is the last code address, 0x07FF for 2 KiB. The mask 0x3FFFFC00 has bits 10 to
  // 29 set; bit n - 1 stands for pin n, so these are pins 11 to 30.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x07FF, 0, 0, 8, 0, 20, 0x3FFFFC00, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{
                            "$Fonc:",
                            "21 Erase",
                            "22 Blank",
                            "23 Write",
                            "24 Verify",
                            "26 Security",
                            "$DisTool:",
                            "25,29,30,31,",
                            "$Radio1:01,Lock(加密方式)",
                            "1 No MOVC(禁止)",
                            "2 No read(禁止读)",
                            "3 No ext code",
                            "$Radio2:00,Speed(烧写速度)",
                            "2 Ms",
                            "4 Ms ",
                            "6 Ms ",
                            "$Grid1:",
                            "$end",
                        }));
  EXPECT_EQ(gndPin, 20);
  EXPECT_EQ(contactMask, 0x3FFFFC00u);
  Select("P2051 3", "AT89C4051");
  EXPECT_EQ(DeviceOutWords()[0], 0x0FFFu);
}

TEST_F(At89C2051Test, InitSetsVccAndThirteenVoltVpp) {
  Select("P2051 1", "AT89C1051");
  Init();
  // Levels are in tenths of a volt, so 50 is 5 V and 130 is 13 V. VPP is first set to 0 and given
  // 10 ms before it is raised.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 130
  )")}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
}

TEST_F(At89C2051Test, ReadStepsTheAddressCounterAndNeverDrivesAnAddress) {
  Select("P2051 2", "AT89C2051");
  // The factor 11 is odd, so a 256-byte page holds each byte value once, and adding the page
  // number makes the pages differ: 0x000 holds 0x00 but 0x100 holds 0x01. A repeated or skipped
  // page would show.
  for (int32_t i = 0; i < 0x800; ++i) chip.memory[i] = static_cast<uint8_t>(i * 11 + (i >> 8));
  EXPECT_EQ(Run(OpRead), 0);
  // 32 blocks of 64 samples.
  EXPECT_TRACE(Trace(),
               Join({kEntry, PowerCheck(), {"CmdSetting SettingBusMode 9"}, kReadMode, Blocks(32), SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 0x800),
            std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x800));
  EXPECT_EQ(mcs51test::Count(Trace(), "CmdPort0 0x00"), 0);
}

TEST_F(At89C2051Test, BlankComparesEveryBlockWithFF) {
  Select("P2051 1", "AT89C1051");
  // With the flag set beforehand, a result of 0 proves that the run clears it and does not just
  // leave an old 0 in place.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(
      Trace(),
      Join({kEntry, PowerCheck(), kReadMode, {"CmdSetting SettingBusMode 9", "--- flush"}, Blocks(16), SuppliesOff()}));

  chip.memory[0x41] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x41);
  EXPECT_EQ(errorData, 0x00);
  // Address 0x41 is 65, the second byte of the second block (64 to 127), so the run stops after
  // two blocks instead of sixteen.
  EXPECT_TRACE(
      Trace(),
      Join({kEntry, PowerCheck(), kReadMode, {"CmdSetting SettingBusMode 9", "--- flush"}, Blocks(2), SuppliesOff()}));
}

TEST_F(At89C2051Test, VerifyRoutesOnlyVccOffAtAMismatch) {
  Select("P2051 1", "AT89C1051");
  mcs51test::FillBuffer(codeBuffer, 0x400);
  std::copy_n(codeBuffer, 0x400, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({kEntry,
                              PowerCheck(),
                              {"CmdSetting SettingBusMode 9"},
                              kReadMode,
                              {"--- flush"},
                              Blocks(16),
                              SuppliesOff()}));
  // The difference is in the last byte, so all sixteen blocks still go out and the traces differ
  // only in how they end.
  chip.memory[0x3FF] ^= 0x80;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x3FF);
  EXPECT_TRACE(Trace(), Join({kEntry,
                              PowerCheck(),
                              {"CmdSetting SettingBusMode 9"},
                              kReadMode,
                              {"--- flush"},
                              Blocks(16),
                              {"CmdSetting SettingVccPin 0"}}));
}

TEST_F(At89C2051Test, WriteFlushesEveryByte) {
  Select("P2051 1", "AT89C1051");
  mcs51test::FillBuffer(codeBuffer, 0x400);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  Lines bytes;
  // The chip never gets an address, so the bytes must go out in buffer order with none left out,
  // not even a 0xFF.
  for (int32_t a = 0; a < 0x400; ++a) mcs51test::Append(bytes, ProgramByte(codeBuffer[a]));
  // VPP is routed to pin 11 before the power check here, while a lock bit has the check first. At
  // the end pin 11 goes low before the supplies are routed off.
  EXPECT_TRACE(Trace(), Join({kEntry,
                              TraceText(R"(
    CmdSetting SettingBusMode 15
    --- flush
    CmdSetting SettingPinRelease 13
    --- flush
    CmdPinHigh 16
    CmdPinLow 17
    CmdPinHigh 18
    CmdPinHigh 19
    CmdPinHigh 21
    --- flush
    CmdSetting SettingVppPin 11
    --- flush
  )"),
                              PowerCheck(),
                              bytes,
                              {"CmdPinLow 11", "--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x400),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x400));

  // Speed 2: six 1 ms waits after each 100 us strobe.
  optionRecord[129] = 2;
  EXPECT_EQ(Run(OpWrite), 0);
  // Kept in a variable because the next run changes what Trace() returns. The tail check at the
  // end of this test still looks at this speed 2 run.
  const Lines trace = Trace();
  EXPECT_EQ(mcs51test::Count(trace, "CmdWait1ms"), 6 * 0x400);

  // No speed selected (-1): the normal 2 ms, not none.
  optionRecord[129] = 0xFFFFFFFF;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(mcs51test::Count(Trace(), "CmdWait1ms"), 2 * 0x400);
  EXPECT_TRACE(mcs51test::Tail(trace, ProgramByte(0, 2).size() + 2 + SuppliesOff().size()),
               Join({ProgramByte(codeBuffer[0x3FF], 2), {"CmdPinLow 11", "--- flush"}, SuppliesOff()}));
}

TEST_F(At89C2051Test, EraseStrobesP32For30ms) {
  Select("P2051 1", "AT89C1051");
  // Zeroes first, so that the 0xFF found afterwards can come only from the erase.
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(),
               Join({kEntry,
                     PinLevels({16, 17, 18, 19, 21}, "HHLLL"),
                     {"--- flush", "CmdSetting SettingVppPin 11", "--- flush"},
                     PowerCheck(),
                     {"CmdPinLow 16", "CmdWait10ms", "CmdWait10ms", "CmdWait10ms", "CmdPinHigh 16", "--- flush"},
                     SuppliesOff()}));
  EXPECT_EQ(chip.memory[0], 0xFF);
}

TEST_F(At89C2051Test, LockProgramsBitOneThenBitTwo) {
  Select("P2051 1", "AT89C1051");
  optionRecord[128] = 0;
  Run(OpLock);
  EXPECT_TRACE(Trace(), LockBit("HHHHH"));
  // Both choices give the same two lock bits, so the third entry of the list adds nothing on this
  // chip.
  for (uint32_t choice : {1u, 2u}) {
    chip.strobes.clear();
    optionRecord[128] = choice;
    Run(OpLock);
    EXPECT_TRACE(Trace(), Join({LockBit("HHHHH"), ThenNextWrite(), {"--- flush"}, LockBit("HHHLL")}));
    // The data byte is copied from the recorded strobe, so this comparison pins the mode, the
    // order and the number of strobes but not the data.
    EXPECT_EQ(chip.strobes, (std::vector<ChipStrobe>{{ChipMode::LockBit1, 0, chip.strobes[0].data},
                                                     {ChipMode::LockBit2, 0, chip.strobes[1].data}}));
  }
}

TEST_F(At89C2051Test, ReadIdReadsTwoSignatureBytes) {
  Select("P2051 2", "AT89C2051");
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(),
               Join({kEntry,
                     {"CmdSetting SettingBusMode 9"},
                     PinLevels({17, 18, 19, 21}, "LLLL"),
                     {"Pin20Sample", "CmdPinHigh 15", "CmdPinLow 15", "Pin20Sample", "CmdReply64", "--- read 64"},
                     SuppliesOff()}));
  EXPECT_EQ(LogLines(), Lines{"1e,21"});
  // Only two bytes are sampled, so the third identification byte holds 0xFF and not chip data.
  EXPECT_EQ(chipId[2], 0xFF);
}

// A weak supply leaves nothing routed: the check routes VPP (pin 11) and VCC
// (pin 30) off, and no byte is strobed.
TEST_F(At89C2051Test, WeakPowerRoutesVppAndVccOffAtTheCheck) {
  Select("P2051 1", "AT89C1051");
  model.SetPowerGood(false);
  // Cleared first, so that the result 1 can come only from the failed power check.
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(mcs51test::Tail(Trace(), 7), WeakPowerCheckEnd());
  EXPECT_TRUE(model.VccPins().empty());
  EXPECT_TRUE(model.VppPins().empty());
  EXPECT_TRUE(chip.strobes.empty());
}

}  // namespace
