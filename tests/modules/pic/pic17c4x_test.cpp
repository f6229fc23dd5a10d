// Pic17C4x ("P17C4X"): the PIC17C4x one-time-programmable chips on the PIC17
// designs: an address or word on ports 0 and 1, control line 3 clocking, line 4
// loading, line 2 the program pulse, line 5 with VPP.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_otp_test.h"
#include "support/pic_otp_chips.h"

namespace {

using namespace pictest;

std::string LineHigh(int line) { return "CmdWriteRegister 18 " + Number(line | 0x80); }
std::string LineLow(int line) { return "CmdWriteRegister 18 " + Number(line); }
std::string Port(int port, int value) { return "CmdPort" + Number(port) + " " + Hex(value); }
// Each pulse ends low, so the line is ready for the next rising edge.
Lines Pulses(int line, int count) { return Repeat({LineHigh(line), LineLow(line)}, count); }

// The entry on the qel7720's DIP40 pins (VPP 32, VCC 1): VCC off and 10 ms, line 4
// high, lines 2 and 3 low, port 0 := 0xE1, VCC and 1 ms, line 5, VPP and 1 ms.
Lines Enter(int vpp = 32, int vcc = 1) {
  return {"CmdSetting SettingVccPin 0",
          "--- flush",
          "CmdWait10ms",
          "CmdWait10ms",
          LineHigh(4),
          LineLow(2),
          LineLow(3),
          Port(0, 0xE1),
          "--- flush",
          "CmdSetting SettingVccPin " + Number(vcc),
          "--- flush",
          "CmdWait10ms",
          "CmdWait1ms",
          LineHigh(5),
          "--- flush",
          "CmdSetting SettingVppPin " + Number(vpp),
          "--- flush",
          "CmdWait1ms"};
}
Lines SetAddress(int address) {
  return Join({{LineHigh(4), Port(0, address >> 8), Port(1, address & 0xFF)}, Pulses(3, 1)});
}
// The bus is sampled after the first of three clocks. The count matches the three clocks in
// WriteWord(), so both move on by one word.
Lines ReadWord() { return Join({Pulses(3, 1), {"CmdSampleLines", "CmdSampleBus"}, Pulses(3, 2)}); }
Lines Block() { return Join({Repeat(ReadWord(), 32), Reply()}); }
Lines End() { return {LineLow(5), "--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}; }
Lines WriteWord(int low, int high) {
  return Join({{LineHigh(4), Port(0, high), Port(1, low), LineHigh(2), "CmdWait1ms", LineLow(2), LineLow(4)},
               Pulses(3, 3)});
}

class Pic17C4xTest : public PicOtpTest {
 protected:
  qeltest::Pic17Chip chip{model};
};

TEST_F(Pic17C4xTest, PackageAndContactTestFromTheDeviceLine) {
  struct Case {
    const char* line;
    ModelCode model;
    const char* design;  // null: refused
    uint32_t gnd;
    uint32_t maskLow;
    uint32_t maskHigh;
    int vpp;
  };
  // The first number, the package and "pm=" must all be known, or the line is refused: the last
  // three rows each break one of them. With pm=8 the chip is accepted, but its contact mask is
  // zero.
  const Case cases[] = {
      {"P17C4X 0 fla=64 pkg=40 pm=2", ModelQel7720, "pic17dip40std.bit", 10, 0xFFFFFFFF, 0x1FF, 32},
      {"P17C4X 0 fla=64 pkg=40 pm=1", ModelQel7710, "pic17dip40.bit", 30, 0xFFFFFFC0, 0x3, 12},
      {"P17C4X 0 fla=64 pkg=45 pm=0", ModelQel7720, "pic17TQFP44.bit", 31, 0, 0, 11},
      {"P17C4X 0 fla=64 pkg=44 pm=3", ModelQel7720, "pic17PLCC44.bit", 31, 0xFFDFFFFF, 0x187FF, 33},
      {"P17C4X 0 fla=64 pkg=44 pm=8", ModelQel7720, "pic17PLCC44.bit", 31, 0, 0, 33},
      {"P17C4X 0 fla=64 pkg=40 pm=9", ModelQel7720, nullptr, 0, 0, 0, 0},
      {"P17C4X 0 fla=64 pkg=41 pm=2", ModelQel7720, nullptr, 0, 0, 0, 0},
      {"P17C4X 1 fla=64 pkg=40 pm=2", ModelQel7720, nullptr, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The programmer model matters only while the line is selected. It is put back straight
    // afterwards, so the refused rows, which leave the loop body early, cannot pass it on to the
    // next case.
    modelCode = c.model;
    ui.ClearMessages();
    Select(c.line, "PIC17C44");
    modelCode = ModelQel7720;
    if (c.design == nullptr) {
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
      continue;
    }
    EXPECT_EQ(LoadedDesign(), c.design);
    // 64 words end at byte address 2 * 64 - 1 = 127, and the data size is 0.
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{127, 0x4200, 0, 8, 0, c.gnd, c.maskLow, c.maskHigh}));
    EXPECT_EQ(model.VppLevel(), 127);
    Run(OpRead);
    // The pm=1 row runs this read with modelCode already back at ModelQel7720 and must still use
    // pin 12.
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin " + Number(c.vpp)), 1);
  }
  Select("P17C4X 0 fla=64 pkg=40 pm=2 vcc=4500", "PIC17C44");
  EXPECT_EQ(model.VccLevel(), 45);
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 WtConfig", "$DisTool:",
                                     "21,26,28,30,31,", "$Radio1:03, Oscillator(震荡方式)", "LF", "RC", "XT", "EC",
                                     "$Radio2:03,WDT Postscaler", "disabled,16-bit", "enabled,post=64",
                                     "enabled,post=256", "enabled,post=1", "$Grid1:", "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01",
                                     "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02", "n=WDTBS0,v=1,a=1,b=2,c=2,m=0x01",
                                     "n=WDTBS1,v=1,a=1,b=3,c=2,m=0x02", "n=PM0,v=1,a=1,b=4", "n=-,v=1,a=1,b=5",
                                     "n=PM1,v=1,a=1,b=6", "n=PM2,v=1,a=1,b=15", "$end"}));
}

// Every word: the high byte on port 0, the low on port 1, a 1 ms pulse,
// three clocks; a flush with the progress every 8 words; no power check.
TEST_F(Pic17C4xTest, WritePresentsEveryWordOnThePorts) {
  Select("P17C4X 0 fla=64 pkg=40 pm=2", "PIC17C44");
  FillBuffer(codeBuffer, 128);
  EXPECT_EQ(Run(OpWrite), 0);
  for (uint32_t n = 0; n < 64; ++n) ASSERT_EQ(chip.Word(n), codeBuffer[2 * n] | codeBuffer[2 * n + 1] << 8) << n;
  const Lines trace = Trace();
  // Two more clocks after the address make three, as after every word. The first flush comes after
  // word 0, so the second word follows it directly.
  const Lines head = Join({Enter(), SetAddress(0), Pulses(3, 2), WriteWord(codeBuffer[0], codeBuffer[1]),
                           {"--- flush"}, WriteWord(codeBuffer[2], codeBuffer[3])});
  EXPECT_TRACE(Head(trace, head.size()), head);
  // Two waits belong to the entry; the other 64 are one program pulse a word.
  EXPECT_EQ(Count(trace, "CmdWait1ms"), 2 + 64);
  EXPECT_EQ(Count(trace, "CmdSetting SettingPowerStatus 0"), 0);
  EXPECT_EQ(Tail(trace, 5), End());

  // "fla=" 8192: 8192 words written, 256 replies read.
  Select("P17C4X 0 fla=8192 pkg=40 pm=2", "PIC17C44");
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(Count(Trace(), LineHigh(2)), 8192);
  EXPECT_EQ(Run(OpRead), 0);
  // 8192 words at 32 a reply make 256 replies.
  EXPECT_EQ(Count(Trace(), "CmdReply64"), 256);
}

TEST_F(Pic17C4xTest, BlankVerifyAndReadInBlocksOf32Words) {
  Select("P17C4X 0 fla=64 pkg=40 pm=2", "PIC17C44");
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Enter(), SetAddress(0), {LineLow(4)}, Block(), Block(), End()}));

  // Word 40 covers bytes 80 and 81. Its low byte is still blank, so the check must go on to byte
  // 81 and report 0x7E.
  chip.words[40] = 0x7EFF;  // its high byte is the first that is not 0xFF
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 81);
  EXPECT_EQ(errorData, 0x7E);

  FillBuffer(codeBuffer, 128);
  for (uint32_t n = 0; n < 64; ++n) chip.words[n] = static_cast<uint16_t>(codeBuffer[2 * n] | codeBuffer[2 * n + 1] << 8);
  EXPECT_EQ(Run(OpVerify), 0);
  chip.words[50] &= 0xFEFF;
  // Bit 8 is cleared in the chip and set in the buffer, so the two differ whatever the fill
  // pattern put there. The error is reported at the exact byte, 2 * 50 + 1 = 101, and the progress
  // stops there too.
  codeBuffer[101] |= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 101);
  EXPECT_EQ(errorData, codeBuffer[101] & 0xFE);
  EXPECT_EQ(Progress(), 101);

  // Wiped first, so that the bytes checked below must come from the read.
  std::fill(codeBuffer, codeBuffer + 256, 0);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(codeBuffer[100], chip.Word(50) & 0xFF);
  EXPECT_EQ(codeBuffer[101], chip.Word(50) >> 8);
  EXPECT_TRACE(Trace(), Join({Enter(), SetAddress(0), {LineLow(4)}, Block(), Block(), End()}));
}

// The read takes bits 0..6 from location 0xFE00 and bit 7 from 0xFE08 into both
// configuration words; the write pulses 0xFE00 + k for bit k at 1 (bits 0, 1 from
// word 0; 2, 3, 5, 6, 15 from word 1) and always 0xFE04, 0xFE07..0xFE0E.
TEST_F(Pic17C4xTest, ConfigurationLocations) {
  Select("P17C4X 0 fla=64 pkg=40 pm=2", "PIC17C44");
  chip.words[0xFE00] = 0xFFA5;
  chip.words[0xFE08] = 0xFF80;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Config:a5"});
  // 0xFFA5 & 0x7F gives 0x25, and bit 7 from location 0xFE08 adds 0x80, which makes 0xA5.
  EXPECT_EQ(optionRecord[0], 0xA5u);
  EXPECT_EQ(optionRecord[1], 0xA5u);
  // 16 words are read from 0xFE00 on, which takes in 0xFE08, and one reply is fetched although
  // they fill only half of it.
  EXPECT_TRACE(Trace(), Join({Enter(), SetAddress(0xFE00), {LineLow(4)}, Repeat(ReadWord(), 16), Reply(), End()}));

  struct Case {
    uint32_t word0;
    uint32_t word1;
    std::vector<uint32_t> pulsed;
  };
  // In the last row 0x806C has just bits 2, 3, 5, 6 and 15 set, so all of word 1's locations are
  // pulsed, while 0xFFFC leaves out 0xFE00 and 0xFE01.
  const Case cases[] = {
      {0xFFFF, 0xFFFF, {0xFE00, 0xFE01, 0xFE02, 0xFE03, 0xFE04, 0xFE05, 0xFE06, 0xFE07, 0xFE08, 0xFE09, 0xFE0A,
                        0xFE0B, 0xFE0C, 0xFE0D, 0xFE0E, 0xFE0F}},
      // Word 0's bits 2..15 and word 1's bits 0, 1 and 4 play no part.
      {0x0002, 0x0013, {0xFE01, 0xFE04, 0xFE07, 0xFE08, 0xFE09, 0xFE0A, 0xFE0B, 0xFE0C, 0xFE0D, 0xFE0E}},
      {0xFFFC, 0x806C, {0xFE02, 0xFE03, 0xFE04, 0xFE05, 0xFE06, 0xFE07, 0xFE08, 0xFE09, 0xFE0A, 0xFE0B, 0xFE0C,
                        0xFE0D, 0xFE0E, 0xFE0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word1);
    // The chip lives for the whole test and keeps adding to this list, so it is emptied for each
    // case.
    chip.programmed.clear();
    optionRecord[0] = c.word0;
    optionRecord[1] = c.word1;
    EXPECT_EQ(Run(OpWriteConfig), 0);
    EXPECT_EQ(chip.programmed, c.pulsed);
    const Lines trace = Trace();
    // Unlike the code write, this one has a power check. The ports are set to the word 0xFF00 for
    // the configuration locations.
    const Lines head = Join({Enter(), PowerCheck(), SetAddress(0xFE00), Pulses(3, 2), {Port(0, 0xFF), Port(1, 0x00)}});
    EXPECT_TRACE(Head(trace, head.size()), head);
    EXPECT_EQ(Count(trace, LineHigh(2)), static_cast<int>(c.pulsed.size()));
    // Two waits from the entry, one for each of the 16 locations whether pulsed or not, and one
    // for each pulse: the second row gives 2 + 16 + 10 = 28.
    EXPECT_EQ(Count(trace, "CmdWait1ms"), 2 + 16 + static_cast<int>(c.pulsed.size()));
  }
  EXPECT_EQ(chip.Word(0xFE01), 0xFF00);
}

}  // namespace
