// Pic16C57 ("P16C57"): the PIC16C55/57 in DIP28 in parallel program/verify mode on
// "pic16c57dip28.bit": the data word in registers 16 and 17, control lines 1 to 4,
// two samples per word read. The chip answers as the PIC16C54-type chip model.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_otp_test.h"
#include "support/pic_otp_chips.h"

namespace {

using namespace pictest;

std::string LineHigh(int line) { return "CmdWriteRegister 18 " + Number(line | 0x80); }
std::string LineLow(int line) { return "CmdWriteRegister 18 " + Number(line); }

// Power-up: ground (pin 10), VCC (pin 8, its 10 ms wait queued), line 1 high,
// line 3 low, line 2 high.
Lines PowerUp() {
  return {"CmdSetting SettingGndPin 10", "--- flush", "CmdSetting SettingVccPin 8", "--- flush", "CmdWait10ms",
          LineHigh(1),                   LineLow(3),  LineHigh(2)};
}
// VPP on: line 4 low, VPP to MCLR (pin 34), line 4 high.
Lines VppOn() { return {LineLow(4), "--- flush", "CmdSetting SettingVppPin 34", "--- flush", LineHigh(4)}; }
Lines ReadWords(int count) { return Repeat({LineHigh(3), "CmdSampleBus", "CmdSampleLines", LineLow(3)}, count); }
Lines Batch(int count) { return Join({ReadWords(count), Reply()}); }
Lines Program(int word, int waits, const std::string& wait) {
  return Join({{"CmdWriteRegister 16 " + Number(word & 0xF), "CmdWriteRegister 17 " + Number(word >> 4 & 0xFF),
                LineLow(2)},
               Lines(static_cast<size_t>(waits), wait),
               {LineHigh(2), LineHigh(1), LineLow(2), LineHigh(2), LineLow(1), LineHigh(3), LineLow(3)}});
}
Lines ProgramLong(int word) { return Program(word, 1, "CmdWait10ms"); }
Lines Steps(int count) { return Repeat({LineHigh(3), LineLow(3)}, count); }

class Pic16C57Test : public PicOtpTest {
 protected:
  qeltest::Pic16C54Chip chip{model, 512};
};

TEST_F(Pic16C57Test, InitDescribeAndLevels) {
  struct Case {
    const char* line;
    int vcc;
    int vpp;
  };
  const Case cases[] = {
      {"P16C57 1", 44, 125},
      {"P16C57 1 vcc=2400 vpp=9999", 44, 125},
      {"P16C57 1 vcc=2500 vpp=10000", 25, 100},
      {"P16C57 1 vcc=5000 vpp=13000", 50, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PIC16C55");
    EXPECT_EQ(LoadedDesign(), "pic16c57dip28.bit");
    EXPECT_EQ(model.VccLevel(), c.vcc);
    EXPECT_EQ(model.VppLevel(), c.vpp);
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FF, 0, 0, 8, 0, 10, 0xFFFFFAC0, 7}));
  }
  Select("P16C57 2", "PIC16C57");
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFu);
  EXPECT_EQ(Describe(), Join({OtpScriptHead(),
                              {"$Radio1:01,Osc(震荡方式)", "LP(低频晶震)", "XT(普通晶震)", "HS(高频晶震)",
                               "RC(阻容振荡)", "$Radio2:00,Speed(写速度)", "100 uS", "200 uS", "300 uS", "$Grid1:",
                               "n=WDTE(看门狗),v=1,a=0,b=2", "n=Security(加密位),v=1,a=0,b=3", "$end"}}));
}

// The configuration location gets all ones, then every word its pulse of the
// "Speed" choice (beyond the list: 300 us); a flush with the progress per 128 words.
TEST_F(Pic16C57Test, WritePulsesByTheSpeedChoice) {
  struct Case {
    uint32_t speed;
    int waits;
  };
  for (const Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{9, 3}}) {
    SCOPED_TRACE(c.speed);
    Select("P16C57 1", "PIC16C55");
    chip.program.assign(512, 0xFFF);
    chip.pulses.clear();
    FillBuffer(codeBuffer, 1024);
    codeBuffer[1] = 0xA5;
    optionRecord[129] = c.speed;
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(codeBuffer[1], 0x05);
    EXPECT_EQ(chip.program, BufferWords(512));
    const Lines trace = Trace();
    const Lines head = Join({PowerUp(), {"CmdWait10ms", LineLow(1)}, VppOn(), ProgramLong(0xFFFF), {"--- flush"},
                             Program(codeBuffer[0] | codeBuffer[1] << 8, c.waits, "CmdWait100us")});
    EXPECT_TRACE(Head(trace, head.size()), head);
    EXPECT_EQ(Count(trace, "CmdWait100us"), 512 * c.waits);
    EXPECT_EQ(Count(trace, "--- flush"), Count(head, "--- flush") + 3 + 2);
    EXPECT_EQ(Tail(trace, 4), Join({{"--- flush"}, SuppliesOff()}));
  }
}

TEST_F(Pic16C57Test, BlankVerifyAndRead) {
  Select("P16C57 1", "PIC16C55");
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Lines batches;
  for (int b = 0; b < 0x3FF; b += 64) Append(batches, Batch(32));
  EXPECT_TRACE(Trace(), Join({PowerUp(), {LineHigh(1)}, VppOn(), PowerCheck(), Batch(1), batches, SuppliesOff()}));

  // A programmed configuration location fails without an address.
  chip.config = 0xFFB;
  errorAddress = 0x77;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x77);
  EXPECT_EQ(Count(Trace(), "CmdReply64"), 2);
  chip.config = 0xFFF;
  chip.program[70] = 0xE3C;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 140);
  EXPECT_EQ(errorData, 0x3C);

  // Verify compares the high nibble with the buffer's unmasked high byte.
  FillBuffer(codeBuffer, 1024);
  for (int32_t i = 1; i < 1024; i += 2) codeBuffer[i] &= 0x0F;
  chip.program = BufferWords(512);
  EXPECT_EQ(Run(OpVerify), 0);
  codeBuffer[201] |= 0x10;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 200);
  EXPECT_EQ(errorData, codeBuffer[200]);

  // Read waits 10 ms after VPP before its power check.
  std::fill(codeBuffer, codeBuffer + 1024, 0);
  chip.replyHighBits = 0xF0;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(BufferWords(512), chip.program);
  EXPECT_TRACE(Trace(), Join({PowerUp(), {LineHigh(1)}, VppOn(), {"CmdWait10ms"}, PowerCheck(), Batch(1), batches,
                              SuppliesOff()}));
}

TEST_F(Pic16C57Test, Configuration) {
  Select("P16C57 1", "PIC16C55");
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Config=0fff,ID=ffff"});
  EXPECT_EQ(optionRecord[128], 3u);
  EXPECT_EQ(optionRecord[0], 0xFFFu);
  EXPECT_EQ(optionRecord[64], 0xFFFFu);
  EXPECT_TRACE(Trace(), Join({PowerUp(), VppOn(), PowerCheck(), Batch(1), Steps(512), Batch(4), SuppliesOff()}));

  optionRecord[0] = 0xFF7;
  optionRecord[128] = 1;
  optionRecord[64] = 0x1234;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(chip.config, 0xFF5);
  EXPECT_EQ(chip.ids, (std::array<uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_TRACE(Trace(), Join({PowerUp(), {LineLow(1)}, VppOn(), ProgramLong(0xFF5), Steps(512), ProgramLong(1),
                              ProgramLong(2), ProgramLong(3), ProgramLong(4), {"--- flush"}, SuppliesOff()}));
}

}  // namespace
