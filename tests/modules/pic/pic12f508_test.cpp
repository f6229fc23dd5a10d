// Pic12F508 ("P12F508"), Pic10F20x ("P10F200") and Pic16F5xx ("PIC16F5XX"): the
// flash baseline chips, which keep the calibration word in their last program
// word across an erase.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_otp_test.h"
#include "support/pic_otp_chips.h"

namespace {

using namespace pictest;
using Core = qeltest::PicSerialOtpChip::Core;

// Program-mode entry of Pic12F508 and Pic10F20x: CmdPicBegin, ground, VCC with its
// wait, then VPP; Pic10F20x switches the pin drivers off first.
Lines Entry(int vpp = 20, int vcc = 17, int gnd = 24, bool driversOff = false) {
  Lines lines;
  if (driversOff) lines = {"CmdWriteRegister 27 0", "--- flush"};
  Append(lines, {"PicBegin", "--- flush", "CmdSetting SettingGndPin " + Number(gnd), "--- flush",
                 "CmdSetting SettingVccPin " + Number(vcc), "--- flush", "CmdWait10ms", "--- flush",
                 "CmdSetting SettingVppPin " + Number(vpp), "--- flush"});
  return lines;
}
// Pic16F5xx: ground stays routed from the init.
Lines EntryWithoutGround(int vpp, int vcc) {
  return {"PicBegin", "--- flush", "CmdSetting SettingVccPin " + Number(vcc), "--- flush", "CmdWait10ms",
          "--- flush", "CmdSetting SettingVppPin " + Number(vpp), "--- flush"};
}
Lines Exit() { return {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}; }
Lines BetweenCycles() { return {"--- flush", "CmdWait10ms", "--- flush"}; }
Lines Program(int word, int ms) { return ProgramWordLines(word, ms, "CmdWait1ms"); }

class PicFlashBaselineTest : public PicModuleTest {
 protected:
  void SetUp() override {
    PicModuleTest::SetUp();
    chip.mclrPin = 20;
  }
  void Fill(int32_t words) {
    for (int32_t n = 0; n < words; ++n) {
      codeBuffer[2 * n] = static_cast<uint8_t>(n * 7 + 1);
      codeBuffer[2 * n + 1] = static_cast<uint8_t>(n % 16);
    }
  }
  qeltest::PicSerialOtpChip chip{model, Core::Baseline, 512};
};

// ---------------------------------------------------------------- erase

// The last word read, the chip bulk-erased, the word written back ("Remain").
TEST_F(PicFlashBaselineTest, EraseKeepsTheCalibrationWord) {
  Select("P12F508 1", "PIC12F508");
  EXPECT_EQ(optionRecord[130], 0u);  // "Remain"
  chip.program.assign(512, 0x0123);
  chip.program[511] = 0x0C25;
  chip.config = 0x0FEA;
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.program[0], 0x0FFF);
  EXPECT_EQ(chip.program[510], 0x0FFF);
  EXPECT_EQ(chip.program[511], 0x0C25);
  EXPECT_EQ(chip.config, 0x0FFF);
  EXPECT_TRACE(Trace(), Join({Entry(), Increments(512), ReadBatch(1), Exit(), BetweenCycles(), Entry(),
                              {PicCommand(0x09), "CmdWait10ms", "CmdWait10ms", "--- flush"}, Exit(), BetweenCycles(),
                              Entry(), Increments(512), Program(0x0C25, 2), {"--- flush"}, Exit()}));
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(PicFlashBaselineTest, ABlankCalibrationWordIsLoggedAndTheEraseGoesOn) {
  Select("P12F508 2", "PIC12F509");
  chip.program.assign(1024, 0x0555);
  chip.program[1023] = 0x0FFF;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(LogLines(), Lines{"No OSCCAL in chip!"});
  EXPECT_EQ(chip.program[3], 0x0FFF);
  EXPECT_EQ(chip.program[1023], 0x0FFF);  // the blank word written back: no bit changes
  EXPECT_EQ(Count(Trace(), PicCommand(0x09)), 1);
}

// "Change": erase and write ask first; Cancel sends nothing, Yes erases the
// calibration word for good and has write program it from the buffer.
TEST_F(PicFlashBaselineTest, ChangeAsksAndLeavesTheCalibrationWordToTheBuffer) {
  Select("P12F508 1", "PIC12F508");
  chip.program[511] = 0x0C25;
  optionRecord[130] = 1;
  ui.AnswerMessage(ui::mrCancel);
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Clear OSCCAL?"});

  ui.ClearMessages();
  ui.AnswerMessage(ui::mrYes);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Clear OSCCAL?"});
  EXPECT_EQ(chip.program[511], 0x0FFF);
  EXPECT_EQ(Count(Trace(), PicCommand(0x08)), 0);  // nothing written back

  ui.ClearMessages();
  ui.AnswerMessage(ui::mrCancel);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Change OSCCAL?"});

  ui.ClearMessages();
  ui.AnswerMessage(ui::mrYes);
  Fill(512);
  codeBuffer[1022] = 0x33;
  codeBuffer[1023] = 0x0C;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(chip.program[511], 0x0C33);
  EXPECT_EQ(chip.program[100], codeBuffer[200] | codeBuffer[201] << 8);
}

// ---------------------------------------------------------------- code

TEST_F(PicFlashBaselineTest, WriteLeavesTheCalibrationWordAndFlushesByModule) {
  struct Case {
    const char* line;
    const char* name;
    Lines entry;
    int flushes;  // after the head: one per batch of words, one with the supplies
  };
  const Case cases[] = {
      {"P12F508 1", "PIC12F508", Entry(), 64 + 1 + 1},
      {"P10F200 2 len=512", "PIC10F200", Entry(24, 18, 23, true), 511 + 1},
      {"PIC16F5XX 1 fla=512 pkg=8", "PIC12F508", EntryWithoutGround(20, 17), 511 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    chip.program.assign(512, 0x0FFF);
    chip.program[511] = 0x0C25;
    chip.mclrPin = 0;
    Fill(512);
    codeBuffer[1] = 0xF3;  // bits above 11 cleared first
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(codeBuffer[1], 0x03);
    for (int32_t n = 0; n < 511; ++n) ASSERT_EQ(chip.program[n], codeBuffer[2 * n] | codeBuffer[2 * n + 1] << 8) << n;
    EXPECT_EQ(chip.program[511], 0x0C25);
    const Lines trace = Trace();
    const Lines head = Join({{"CmdSetting SettingVppPin 0", "--- flush"}, c.entry, PowerCheck(), {PicCommand(0x06)}});
    EXPECT_EQ(Head(trace, head.size()), head);
    EXPECT_EQ(Count(trace, PicCommand(0x0E)), 511);
    EXPECT_EQ(Count(trace, "--- flush"), Count(head, "--- flush") + c.flushes);
  }
}

// The blank check leaves the last two words out and reports the first bad word
// with its address and low byte; verify leaves the calibration word out.
TEST_F(PicFlashBaselineTest, BlankAndVerifyReportTheFirstBadWord) {
  Select("P12F508 1", "PIC12F508");
  chip.program[510] = 0x0000;
  chip.program[511] = 0x0C25;
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Lines batches;
  for (int a = 0; a < 1023; a += 64) Append(batches, ReadBatch(32));
  EXPECT_TRACE(Trace(), Join({Entry(), PowerCheck(), ReadBatch(1), batches, Exit()}));
  chip.program[100] = 0x0A5C;
  errorAddress = errorData = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 200);
  EXPECT_EQ(errorData, 0x5C);

  Fill(512);
  for (int32_t n = 0; n < 512; ++n) chip.program[n] = static_cast<uint16_t>(codeBuffer[2 * n] | codeBuffer[2 * n + 1] << 8);
  chip.program[511] = 0x0C25;
  EXPECT_EQ(Run(OpVerify), 0);
  chip.program[510] ^= 0x0100;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 1020);
  EXPECT_EQ(errorData, codeBuffer[1020]);
}

// Erase, Blank, Verify and Read of the two modules that keep the calibration word
// without asking, whole and in their order: Pic10F20x in its 8-pin DIP (pin
// drivers off and ground at every entry; its speed list starts at "2 Ms"),
// Pic16F5xx in the 8-pin package (ground stays routed from the init; 2 ms fixed).
TEST_F(PicFlashBaselineTest, Pic10F20xAndPic16F5xxStreamsInTheirOrder) {
  struct Case {
    const char* line;
    const char* name;
    Lines entry;    // PowerUpChip, then VPP
    Lines between;  // between two power cycles: the wait of VCC off goes out
    int32_t words;
    int mclrPin;
  };
  const Case cases[] = {
      {"P10F200 2 len=256", "PIC10F200", Entry(24, 18, 23, true), {"--- flush", "CmdWait10ms"}, 256, 24},
      {"PIC16F5XX 1 fla=512 pkg=8", "PIC12F508", EntryWithoutGround(20, 17), BetweenCycles(), 512, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    chip.mclrPin = c.mclrPin;
    const int32_t last = c.words - 1;
    // 32 words per reply while the batch's byte address is below the last address.
    Lines batches;
    for (int32_t a = 0; a < 2 * c.words - 1; a += 64) Append(batches, ReadBatch(32));

    // Erase: the calibration word read (the address from the configuration word to
    // the last program word), the bulk erase at the configuration word, the word
    // sought again and programmed back; three power cycles.
    chip.program.assign(static_cast<size_t>(c.words), 0x0123);
    chip.program[static_cast<size_t>(last)] = 0x0C25;
    chip.config = 0x0FEA;
    errorFlag = 1;
    EXPECT_EQ(Run(OpErase), 0);  // PowerUpChip clears the flag; the erase checks nothing
    EXPECT_TRACE(Trace(), Join({c.entry, Increments(c.words), ReadBatch(1), Exit(), c.between, c.entry,
                                {PicCommand(0x09), "CmdWait10ms", "CmdWait10ms", "--- flush"}, Exit(), c.between,
                                c.entry, Increments(c.words), Program(0x0C25, 2), {"--- flush"}, Exit()}));
    EXPECT_EQ(chip.program[0], 0x0FFF);
    EXPECT_EQ(chip.program[static_cast<size_t>(last)], 0x0C25);
    EXPECT_EQ(chip.config, 0x0FFF);

    // Blank: the configuration word first, then every batch; the last two words
    // (the calibration word among them) are not judged.
    errorFlag = 1;
    EXPECT_EQ(Run(OpBlank), 0);
    EXPECT_TRACE(Trace(), Join({c.entry, PowerCheck(), ReadBatch(1), batches, Exit()}));
    // A configuration word that is not blank ends it after its one word.
    chip.config = 0x0FEA;
    EXPECT_EQ(Run(OpBlank), 1);
    EXPECT_TRACE(Trace(), Join({c.entry, PowerCheck(), ReadBatch(1), Exit()}));

    // Verify and Read: one increment from the configuration word to word 0, a
    // flush, then every batch.
    Fill(c.words);
    for (int32_t n = 0; n < last; ++n) {
      chip.program[static_cast<size_t>(n)] = static_cast<uint16_t>(codeBuffer[2 * n] | codeBuffer[2 * n + 1] << 8);
    }
    errorFlag = 1;
    EXPECT_EQ(Run(OpVerify), 0);
    EXPECT_TRACE(Trace(), Join({c.entry, PowerCheck(), {PicCommand(0x06), "--- flush"}, batches, Exit()}));
    std::fill_n(codeBuffer, 2 * c.words, 0);
    EXPECT_EQ(Run(OpRead), 0);
    EXPECT_TRACE(Trace(), Join({c.entry, PowerCheck(), {PicCommand(0x06), "--- flush"}, batches, Exit()}));
    EXPECT_EQ(codeBuffer[2 * last], 0x25);
    EXPECT_EQ(codeBuffer[2 * last + 1], 0x0C);
    EXPECT_EQ(codeBuffer[2], 8);
  }
}

// ---------------------------------------------------------------- configuration

TEST_F(PicFlashBaselineTest, ConfigurationByModule) {
  // Pic12F508: the oscillator choice in bits 1..0; read sets it back.
  Select("P12F508 1", "PIC12F508");
  optionRecord[0] = 0x0FF8;
  optionRecord[128] = 2;
  optionRecord[64] = 0x1234;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(chip.config, 0x0FFA);
  EXPECT_EQ((std::vector<uint16_t>(chip.ids.begin(), chip.ids.end())), (std::vector<uint16_t>{0x01, 0x12, 0x23, 0x34}));
  EXPECT_EQ(LogLines(), Lines{"ffa OK"});
  // The "Speed" list starts at 2 ms.
  EXPECT_TRACE(Trace(), Join({Entry(), Program(0x0FFA, 2), Increments(512), Program(0x01, 2), Program(0x12, 2),
                              Program(0x23, 2), Program(0x34, 2), {"--- flush"}, Exit()}));
  optionRecord[0] = optionRecord[64] = optionRecord[128] = 0;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[0], 0xFAu);
  EXPECT_EQ(optionRecord[128], 2u);
  EXPECT_EQ(optionRecord[64], 0x1234u);
  EXPECT_EQ(LogLines(), Lines{"Config=00fa,UserID=1234"});

  // Pic10F20x: configuration word 0 as it stands, the speed list left alone.
  Select("P10F200 2 len=256", "PIC10F200");
  chip.program.assign(256, 0x0FFF);
  chip.config = 0x0FFF;
  chip.ids = {0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF};
  chip.mclrPin = 24;
  optionRecord[0] = 0x0FEB;
  optionRecord[128] = 1;  // 2 ms
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(chip.config, 0x0FEB);
  EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 2 * 5);
  EXPECT_EQ(Count(Trace(), PicCommand(0x06)), 5 + 256);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[128], 1u);
  EXPECT_EQ(optionRecord[0], 0xEBu);

  // Pic16F5xx: configuration word 0 whole, no log; read stores only the ID.
  Select("PIC16F5XX 2 fla=512 pkg=8 cfg=2", "PIC12F508");
  chip.program.assign(512, 0x0FFF);
  chip.config = 0x0FFF;
  chip.mclrPin = 20;
  optionRecord[0] = 0x0FE9;
  optionRecord[64] = 0xABCD;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(chip.config, 0x0FE9);
  EXPECT_TRUE(LogLines().empty());
  optionRecord[0] = 0x0123;
  optionRecord[64] = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[0], 0x0123u);
  EXPECT_EQ(optionRecord[64], 0xABCDu);
  EXPECT_EQ(LogLines(), Lines{"Config = 00e9"});
}

// ---------------------------------------------------------------- Pic10F20x and Pic16F5xx inits

TEST_F(PicFlashBaselineTest, Pic10F20xTakesItsSizeAndTheIspRow) {
  Select("P10F200 3 len=256", "PIC10F200");
  EXPECT_EQ(LoadedDesign(), "pic10f6pin.bit");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{511, 0, 0, 8, 0, 19, 0x006E0000, 0}));
  Select("P10F200 1 len=256 isp=1", "PIC10F200");
  EXPECT_EQ(LoadedDesign(), "pic16isp.bit");
  EXPECT_EQ(DeviceOutWords()[0], 511u);
  EXPECT_EQ(DeviceOutWords()[5], 0u);
  chip.program.assign(256, 0x0FFF);
  chip.mclrPin = 22;
  EXPECT_EQ(Run(OpBlank), 0);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "CmdSetting SettingVppPin 22"), 1);
  EXPECT_EQ(Count(trace, "CmdSetting SettingVccPin 21"), 1);
  EXPECT_EQ(Count(trace, "CmdSetting SettingGndPin 0"), 1);
  // Another row with "isp=": its design stays, row 1's pins and size serve.
  Select("P10F200 2 len=128 isp=1", "PIC10F200");
  EXPECT_EQ(LoadedDesign(), "pic10f8pin.bit");
  EXPECT_EQ(DeviceOutWords()[0], 511u);
  EXPECT_EQ(selectedSubType, 1);
  Run(OpBlank);
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin 22"), 1);
}

TEST_F(PicFlashBaselineTest, Pic16F5xxPackagesOnBothSidesOfTheQel7720) {
  struct Case {
    const char* line;
    ModelCode model;
    const char* design;  // null: refused
    uint32_t gnd;
    uint32_t maskLow;
    int vppPin;
  };
  const Case cases[] = {
      {"PIC16F5XX 0 fla=1024 pkg=14", ModelQel7720, "pic16dip14std.bit", 27, 0x07012000, 17},
      {"PIC16F5XX 0 fla=1024 pkg=14", ModelQel7710, "pic16dip14.bit", 14, 0x24003800, 30},
      {"PIC16F5XX 0 fla=1024 pkg=20", ModelQel7710, "pic16dip14.bit", 14, 0x24003800, 30},
      {"PIC16F5XX 0 fla=1024 pkg=20", ModelQel7720, nullptr, 0, 0, 0},
      {"PIC16F5XX 1 fla=512 pkg=8", ModelQel7720, "pic16dip08.bit", 24, 0x00FF0000, 20},
      {"PIC16F5XX 1 fla=512 pkg=18", ModelQel7720, "pic16dip18.bit", 16, 0x1FFFF800, 15},
      {"PIC16F5XX 1 fla=512 pkg=28", ModelQel7720, "pic16dip28.bit", 25, 0xFFFFFF80, 7},
      {"PIC16F5XX 1 fla=512 pkg=40", ModelQel7720, "pic16dip40.bit", 31, 0xFFFFFFFF, 1},
      {"PIC16F5XX 4 fla=512 pkg=8", ModelQel7720, nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.model == ModelQel7720 ? " on the qel7720" : " on the qel7710"));
    modelCode = c.model;
    ui.ClearMessages();
    Select(c.line, "PIC16F505");
    modelCode = ModelQel7720;
    if (c.design == nullptr) {
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
      continue;
    }
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(DeviceOutWords()[5], c.gnd);
    EXPECT_EQ(DeviceOutWords()[6], c.maskLow);
    Run(OpRead);
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin " + Number(c.vppPin)), 1);
  }
  Select("PIC16F5XX 1 fla=512 pkg=8", "PIC12F508");
  EXPECT_EQ(DeviceOutWords()[0], 1023u);
  EXPECT_EQ(model.VccLevel(), 50);
}

TEST_F(PicFlashBaselineTest, Pic16F5xxConfigurationGroupChoosesTheOscillatorList) {
  Select("PIC16F5XX 0 fla=1024 pkg=14 cfg=1", "PIC16F506");
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config",
                                     "$DisTool:", "26,28,30,31,", "$Gridw:Option", "User.ID(用户信息)", "FFFF",
                                     "$Radio1:03,OSC(震荡方式)", "LP(低频晶震)", "XT(普通晶震)", "HS(高频晶震)", "EC",
                                     "In RC", "In RC,CLKOUT", "Ext RC", "Ext RC,CLKOUT", "$Grid1:",
                                     "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01", "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02",
                                     "n=FOSC2,v=1,a=0,b=2,c=1,m=0x04", "n=WDTEN (看门狗),l=1,v=1,a=0,b=3",
                                     "n=CP (加密),v=1,a=0,b=4", "n=MCLRE,l=1,v=1,a=0,b=5", "n=IOSCFS,v=1,a=0,b=6",
                                     "$end"}));
  EXPECT_EQ(optionRecord[128], 3u);
  Select("PIC16F5XX 3 fla=1024 pkg=8 cfg=3", "PIC12F510");
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config",
                                     "$DisTool:", "26,28,30,31,", "$Gridw:Option", "User.ID(用户信息)", "FFFF",
                                     "$Radio1:03,OSC(震荡方式)", "LP(低频晶震)", "XT(普通晶震)", "INTOSC(内部振荡)",
                                     "EXTRC(外部RC)", "$Grid1:", "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01",
                                     "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02", "n=WDTEN (看门狗),l=1,v=1,a=0,b=2",
                                     "n=CP (加密),v=1,a=0,b=3", "n=MCLRE,l=1,v=1,a=0,b=4", "n=IOSCFS,v=1,a=0,b=5",
                                     "$end"}));
  EXPECT_EQ(optionRecord[128], 3u);
  Select("PIC16F5XX 0 fla=256 pkg=8 cfg=4", "PIC10F200");
  const ScriptLines script = Describe();
  EXPECT_EQ(Count(script, "$Radio1:03,OSC(震荡方式)"), 0);
  EXPECT_EQ(Tail(script, 4), (Lines{"n=WDTEN (看门狗),l=1,v=1,a=0,b=2", "n=CP (加密),v=1,a=0,b=3",
                                    "n=MCLRE,l=1,v=1,a=0,b=4", "$end"}));
}

}  // namespace
