// At89S8252Isp ("AT89S8252ISP"): the AT89S8252 kind through the serial
// programming interface, every bit clocked by hand, no answer compared on entry.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "support/at89s_serial_chip.h"

namespace {

using namespace mcs51test;  // the 8051 test kit
using qeltest::At89sSerialChip;

// Bytes clocked bit by bit, a pulse wait on each side of the rising clock.
Lines Bits(std::initializer_list<int> bytes) {
  Lines lines;
  for (int byte : bytes) {
    // The highest bit goes first: 0xAC is 10101100, so MOSI goes high, low, high, low, high, high,
    // low, low. Each bit takes five trace lines, a byte 40.
    for (int bit = 7; bit >= 0; --bit) {
      Append(lines, {(byte >> bit) & 1 ? "IspMosiHigh" : "IspMosiLow", "CmdWaitPulse", "IspSckHigh", "CmdWaitPulse",
                     "IspSckLow"});
    }
  }
  return lines;
}

Lines Entry() {
  // There is no sample and no reply in this sequence, so entry cannot fail here and the operation
  // goes on whatever the chip answers. Ground and VCC are connected on each entry, before port 0
  // changes to 0x03.
  return Join({TraceText(R"(
    IspMosiLow
    IspSckLow
    CmdPort0 0x02
    CmdWriteRegister 29 134
    --- flush
    CmdSetting SettingGndPin 0
    --- flush
    CmdSetting SettingVccPin 21
    --- flush
    CmdWait10ms
    CmdWait10ms
    CmdPort0 0x03
    CmdWait10ms
  )"),
               Bits({0xAC, 0x53, 0xFF})});
}

const Lines kVccOff = {"CmdSetting SettingVccPin 0"};

// page is the byte address of a 64-byte block, and both halves are sent: 64 becomes 0x00 0x40.
// Each byte is sampled after its eight clocks, and the 64 samples come back in one reply.
Lines PageRead(int page) {
  Lines lines = Bits({0x30, page / 256, page & 0xFF});
  for (int i = 0; i < 64; ++i) Append(lines, Join({Bits({0xFF}), {"CmdSampleBus"}}));
  Append(lines, {"CmdReply64", "--- read 64"});
  return lines;
}

class At89S8252IspTest : public mcs51test::Mcs51ModuleTest {
 protected:
  // keys is appended to the device line as it stands, so it must begin with a space, as in "
  // sec=16".
  void SelectSmall(const std::string& keys = "") { Select("AT89S8252ISP 1 len=512" + keys, "AT89S8252"); }

  At89sSerialChip chip{model, At89sSerialChip::Kind::S8252, 512};
};

TEST_F(At89S8252IspTest, DescribesTheChipWithoutGrid) {
  Select("AT89S8252ISP 2 len=8192", "AT89S8252");
  // The first word is the length less one, 8192 - 1 = 0x1FFF.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0xFC00, 0, 8, 0, 20, 0, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                     "$DisTool:", "25,28,29,30,31,32,", "$Radio1:01,Lock(加密方式)", "No MOVC(禁止)",
                                     "No read(禁止读)", "No ext code", "$end"}));
  EXPECT_EQ(LoadedDesign(), "at89s52dip40.bit");
}

TEST_F(At89S8252IspTest, InitSetsVccTo4400) {
  SelectSmall();
  EXPECT_EQ(Init(), 0);
  const Lines trace = Trace();
  // Only the end of the trace is compared, as the VCC level is the last setting made: 44 tenths of
  // a volt.
  EXPECT_EQ(Tail(trace, 3), (Lines{"CmdSetting SettingVccLevel 44", "--- flush", "CmdWait10ms"}));
}

// The byte-read instruction carries address bits 8-12: a longer code area is refused.
TEST_F(At89S8252IspTest, ACodeAreaTheByteReadCannotAddressIsRefused) {
  ui.ClearMessages();
  // Five address bits above the low byte reach 0x1FFF, which is 8192 bytes; 16384 is twice that.
  Select("AT89S8252ISP 1 len=16384", "AT89S8252");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_TRUE(programmer.Writes().empty());
}

TEST_F(At89S8252IspTest, EraseSendsTheThreeByteErase) {
  SelectSmall();
  chip.memory[9] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  Lines want = Join({Entry(), Bits({0xAC, 0x04, 0x00})});
  // 50 waits of 10 ms give the erase half a second before the supply goes off.
  Append(want, Lines(50, "CmdWait10ms"));
  Append(want, {"--- flush"});
  Append(want, kVccOff);
  EXPECT_TRACE(Trace(), want);
  EXPECT_EQ(chip.memory[9], 0xFF);
}

TEST_F(At89S8252IspTest, ReadCoversTheWholeCodeAreaByteByByte) {
  SelectSmall();
  // An odd factor makes the 256 values of each 256-byte stretch differ, so a byte stored at a
  // wrong offset there is noticed.
  for (int i = 0; i < 512; ++i) chip.memory[i] = static_cast<uint8_t>(i * 5 + 2);
  std::fill(codeBuffer, codeBuffer + 512, 0);
  EXPECT_EQ(Run(OpRead), 0);
  const Lines trace = Trace();
  EXPECT_EQ(Head(trace, Entry().size()), Entry());
  // 512 bytes come in eight replies of 64. Entry reads nothing back, so the one extra reply
  // belongs to the power check.
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 8);
  // Address 0x1C3: instruction byte ((0x1C3 / 256) * 8) | 1 = 0x09, then 0xC3.
  const Lines byteRead = Bits({0x09, 0xC3, 0xFF});
  // The read sends a full instruction for each byte, so the address of one byte from the middle is
  // looked for as a run of clocked bits anywhere in the trace.
  EXPECT_NE(std::search(trace.begin(), trace.end(), byteRead.begin(), byteRead.end()), trace.end());
  EXPECT_EQ(Tail(trace, 3), (Lines{"CmdReply64", "--- read 64", "CmdSetting SettingVccPin 0"}));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 512, chip.memory.begin()));
}

TEST_F(At89S8252IspTest, WriteLoadsPagesOf256WithOneFlushEach) {
  SelectSmall();
  FillBuffer(codeBuffer, 512);
  EXPECT_EQ(Run(OpWrite), 0);
  Lines want = Join({Entry(), PowerCheck()});
  for (int page = 0; page < 512; page += 256) {
    // Only the high address byte follows 0x50, so a page must start on a multiple of 256.
    Append(want, Bits({0x50, page / 256}));
    for (int i = 0; i < 256; ++i) Append(want, Join({Bits({codeBuffer[page + i]}), {"CmdWait100us", "CmdWait100us"}}));
    // The flush follows the last byte of the page, with none between the data bytes; a further
    // flush inside the page would break the comparison.
    want.push_back("--- flush");
  }
  Append(want, kVccOff);
  EXPECT_TRACE(Trace(), want);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 512, chip.memory.begin()));
}

TEST_F(At89S8252IspTest, VerifyStopsAtTheFirstDifference) {
  SelectSmall();
  FillBuffer(codeBuffer, 512);
  std::copy(codeBuffer, codeBuffer + 512, chip.memory.begin());
  // Flipping a bit makes the byte differ whatever FillBuffer put there. 0x47 is 71, byte 7 of the
  // second block, so the trace ends after PageRead(64).
  chip.memory[0x47] ^= 1;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x47);
  EXPECT_EQ(errorData, chip.memory[0x47]);
  EXPECT_TRACE(Trace(), Join({Entry(), PowerCheck(), PageRead(0), PageRead(64), kVccOff}));
}

TEST_F(At89S8252IspTest, BlankChecksTheSectorBytesOfEachPage) {
  SelectSmall(" sec=16");
  EXPECT_EQ(Run(OpBlank), 0);
  const Lines trace = Trace();
  // Eight pages of 64 with 16 bytes checked in each make 128 samples. The count also shows that
  // entry and the power check take no bus sample.
  EXPECT_EQ(Count(trace, "CmdSampleBus"), 8 * 16);
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 8);

  // Without "sec=" the whole page is checked rather than none of it.
  SelectSmall();
  // The last byte of the last page is found only if the check runs through the full 64 bytes of
  // each page.
  chip.memory[0x1FF] = 0x7F;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x1FF);
  EXPECT_EQ(errorData, 0x7F);
}

TEST_F(At89S8252IspTest, LockEntersOnceForEachMode) {
  SelectSmall();
  // Choice 1 covers modes 1 and 2, hence 0xE1 and 0xE2 below, each with its own entry, 1 ms wait
  // and VCC off.
  optionRecord[128] = 1;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({Entry(),
                              Bits({0xAC, 0xE1, 0x00, 0x00}),
                              {"CmdWait1ms", "--- flush"},
                              kVccOff,
                              ThenNextWrite(),
                              Entry(),
                              Bits({0xAC, 0xE2, 0x00, 0x00}),
                              {"CmdWait1ms", "--- flush"},
                              kVccOff}));
}

}  // namespace
