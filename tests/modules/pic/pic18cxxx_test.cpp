// Pic18Cxxx ("P18CXXX"): the PIC18C one-time-programmable chips on the PIC18
// designs, a word at a time, against a PIC18 OTP chip on the programmer model.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic18_trace.h"
#include "support/pic18_chips.h"

namespace {

using namespace pictest;
using qeltest::Pic18Chip;

// Only the configuration test selects this line; its dly=1 has to agree with the hold of 1 that
// the test passes to Word.
constexpr const char* kLine = "P18CXXX 0 fla=8 dly=1 pkg=40 pm=2";

// VCC off, 10 ms, line 3 low and high, a core NOP, lines 3, 1 and 4 low, VCC,
// VPP, the long wait.
void Entry(Stream& s) {
  s.VccOff().Put("CmdWait10ms").Put({LineLow(3), LineHigh(3)}).Put(kPic18CWire.Core(0));
  s.Put({LineLow(3), LineLow(1), LineLow(4)}).VccOn(32).VppOn(1).Put("CmdWaitLong");
}

// One word: a table write with post-increment, the hold, a table write of 0xFFFF.
void Word(Stream& s, int high, int low, int milliseconds) {
  // The high byte comes first in the arguments although it travels on port 3, after the low byte
  // on port 1. Each word therefore costs two transfers of command 13, which the counts below rely
  // on.
  s.Put(kPic18CWire.Command(13, high, low)).Put(kPic18CWire.Hold(milliseconds)).Put(kPic18CWire.Command(13, 0xFF, 0xFF));
}

class Pic18CxxxTest : public PicOtpTest {
 protected:
  // The chip keeps its contents and its programmed list across several Select and Run calls in one
  // test, so a test that repeats a write resets them itself.
  Pic18Chip chip{model, Pic18Chip::Kind::Otp, 0x8000};
};

TEST_F(Pic18CxxxTest, WriteProgramsAWordAtATime) {
  // With dly=0 the hold contains no CmdWait1ms line at all; with dly=1 it contains one per word.
  for (int dly : {1, 0}) {
    SCOPED_TRACE(dly);
    chip.programmed.clear();
    // Without this reset the second pass could find the first pass's bytes in place and match
    // without having written them.
    std::fill(chip.code.begin(), chip.code.end(), 0xFF);
    Select("P18CXXX 0 fla=8 dly=" + Number(dly) + " pkg=40 pm=2", "PIC18C452");
    FillBuffer(codeBuffer, 8);
    EXPECT_EQ(Run(OpWrite), 0);
    Stream s;
    s.Do(Entry).PowerCheck().Put(LineHigh(3)).Flush().Put(kPic18CWire.TablePointer(0));
    for (int i = 0; i < 8; i += 2) {
      Word(s, codeBuffer[i + 1], codeBuffer[i], dly);
      // Offset 0 is a multiple of 256, so the periodic flush falls after the first word; offsets
      // 2, 4 and 6 bring none.
      if (i == 0) s.Flush();
    }
    s.SuppliesOff();
    EXPECT_TRACE(WithoutNops(Trace()), WithoutNops(s.Sent()));
    EXPECT_EQ(chip.programmed, (std::vector<uint32_t>{0, 2, 4, 6}));
    EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 8, chip.code.begin()));
    // Byte 8 is the first one beyond fla=8 and has to stay erased.
    EXPECT_EQ(chip.code[8], 0xFF);
  }
  // A flush and the progress every 256 bytes.
  Select("P18CXXX 0 fla=1024 dly=1 pkg=40 pm=2", "PIC18C452");
  EXPECT_EQ(Run(OpWrite), 0);
  // 1024 bytes are 512 words, each sent as the data write and the 0xFFFF write.
  EXPECT_EQ(Count(Trace(), PortLine(0, 13)), 2 * 512);
  // The list is not cleared before this run, so the four words of the dly=0 pass still count.
  EXPECT_EQ(chip.programmed.size(), 4u + 512);
}

TEST_F(Pic18CxxxTest, BlankVerifyAndRead) {
  Select("P18CXXX 0 fla=128 dly=1 pkg=40 pm=2", "PIC18C452");
  // An error flag left from earlier must not turn a blank chip into a failure.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Stream s;
  s.Do(Entry).Put(kPic18CWire.TablePointer(0)).Put(LineLow(3));
  for (int block = 0; block < 2; ++block) s.Put(Repeat(kPic18CWire.ReadByte(9), 64)).Read64();
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());

  // Address 70 is byte 6 of the second block, so the reported address has to include the block's
  // start of 64.
  chip.code[70] = 0x3C;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 70);
  EXPECT_EQ(errorData, 0x3C);

  FillBuffer(codeBuffer, 128);
  std::copy(codeBuffer, codeBuffer + 128, chip.code.begin());
  EXPECT_EQ(Run(OpVerify), 0);
  // Clearing bit 4 in the chip and setting it in the buffer makes byte 5 differ whatever
  // FillBuffer put there.
  chip.code[5] &= 0x0F;
  codeBuffer[5] |= 0x10;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 5);
  EXPECT_EQ(errorData, chip.code[5]);

  std::fill(codeBuffer, codeBuffer + 192, 0);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 128, chip.code.begin()));
  EXPECT_EQ(LogLines(), Lines{"OK"});
  EXPECT_EQ(Count(Trace(), "--- read 64"), 2);
}

// The configuration bytes a word at a time, both read back into words 0..15; a
// programmed configuration word fails the blank check with no address of its own
// (the blank check reads the code only).
TEST_F(Pic18CxxxTest, ConfigurationWords) {
  Select(kLine, "PIC18C452");
  // The values fall from 0xF0 to 0xE1 without repeating, so a swapped or shifted byte shows.
  for (int k = 0; k < 16; ++k) optionRecord[k] = static_cast<uint32_t>(0xF0 - k);
  EXPECT_EQ(Run(OpWriteConfig), 0);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(chip.config[static_cast<size_t>(k)], 0xF0 - k) << k;
  EXPECT_EQ(chip.programmed, (std::vector<uint32_t>{0x300000, 0x300002, 0x300004, 0x300006, 0x300008, 0x30000A,
                                                    0x30000C, 0x30000E}));
  Stream s;
  s.Do(Entry).PowerCheck().Put(LineHigh(3)).Put(kPic18CWire.TablePointer(0x300000));
  // For i = 0 the word is high 0xEF, low 0xF0, so the even address takes the low byte. The table
  // pointer is set once, before the loop.
  for (int i = 0; i < 16; i += 2) Word(s, 0xF0 - i - 1, 0xF0 - i, 1);
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());

  std::fill(optionRecord, optionRecord + 16, 0u);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(optionRecord[k], static_cast<uint32_t>(0xF0 - k));
  EXPECT_EQ(LogLines(), Lines{"f0,ef,ee,ed,ec,eb,ea,e9,e8,e7,e6,e5,e4,e3,e2,e1,"});
  EXPECT_EQ(Count(Trace(), "CmdSamplePins"), 16);
}

TEST_F(Pic18CxxxTest, PackagesContactTestsAndScripts) {
  const PackageCase cases[] = {
      {"P18CXXX 0 fla=64 pkg=40 pm=2", "pic18dip40.bit", 31, 0x7FFFFFFFFFull},
      {"P18CXXX 0 fla=64 pkg=28 pm=1", "pic18dip28.bit", 25, 0x1FFFFFFC0ull},
      {"P18CXXX 0 fla=64 pkg=28", "pic18dip28.bit", 25, 0},
      {"P18CXXX 0 fla=64 pkg=44 pm=3", "pic18plcc44.bit", 10, 0xBEFFFE77FF7ull},
      {"P18CXXX 0 fla=64 pkg=45 pm=8", "pic18tqfp44.bit", 10, 0},
      {"P18CXXX 0 fla=64 pkg=29 pm=0", "pic18f2331dip28.bit", 25, 0},
      {"P18CXXX 0 fla=64 pkg=18 pm=0", "pic18dip18.bit", 16, 0},
      {"P18CXXX 0 fla=64 pkg=40 pm=9", nullptr, 0, 0},
      {"P18CXXX 0 fla=64 pkg=41 pm=2", nullptr, 0, 0},
      {"P18CXXX 2 fla=64 pkg=40 pm=2", nullptr, 0, 0},
  };
  ExpectPackages(cases, "PIC18C452", 63, [](const PackageCase&) { return 0x4200u; });
  Select("P18CXXX 0 fla=64 pkg=40 pm=2 vcc=5500", "PIC18C452");
  // The model counts in 0.1 V, so vcc=5500 millivolts reads as 55.
  EXPECT_EQ(model.VccLevel(), 55);

  struct Group {
    const char* cfg;
    size_t rows;
    const char* first;
    const char* last;
  };
  const Group groups[] = {
      {"", 22, "n=CP (加密),v=1,a=0,b=0", "n=STVREN,v=1,a=6,b=7"},
      {" cfg=1", 21, "n=CP (加密),v=1,a=0,b=0", "n=rSTVREN,v=1,a=6,b=6"},
      {" cfg=2", 17, "n=CP (加密),v=1,a=0,b=0", "n=STVREN,v=1,a=6,b=7"},
  };
  const ScriptLines head = {"$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "21,26,28,30,31,",
                            "$Grid1:"};
  for (const Group& g : groups) {
    SCOPED_TRACE(g.cfg);
    Select(std::string("P18CXXX 0 fla=64 pkg=40 pm=2") + g.cfg, "PIC18C452");
    const ScriptLines script = Describe();
    // The size is the eight head lines, the grid rows and one closing line, which puts the last
    // row at size - 2. The assertion stops the test before the indexing below could run past a
    // short script.
    ASSERT_EQ(script.size(), head.size() + g.rows + 1);
    EXPECT_EQ(ScriptLines(script.begin(), script.begin() + 8), head);
    EXPECT_EQ(script[8], g.first);
    EXPECT_EQ(script[script.size() - 2], g.last);
    EXPECT_EQ(Count(script, "n=WDTEN (看门狗),l=1,v=1,a=3,b=7"), 1);
  }
  Select("P18CXXX 0 fla=64 pkg=40 pm=2 cfg=2", "PIC18C601");
  const ScriptLines c601 = Describe();
  // Index 16 is the ninth grid row, since the head takes indices 0 to 7.
  EXPECT_EQ(ScriptLines(c601.begin() + 16, c601.begin() + 20),
            (ScriptLines{"n=FOSC1,v=1,a=1,b=6", "n=FOSC0,v=1,a=1,b=7", "n=BW,v=1,a=2,b=1", "n=PWRTEN,v=1,a=2,b=7"}));
}

}  // namespace
