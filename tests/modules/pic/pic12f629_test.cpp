// Pic12F629 ("PIC12F"): 14-bit flash PICs that keep their factory calibration.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_flash14_test.h"

namespace {

using namespace pictest;
using qeltest::PicFlashChip;

// A 64-word chip with 64 data bytes in the 8-pin socket (VPP 20, VCC 17, GND 24).
const char* const kChip = "PIC12F 9 fla=64 ee=64 pkg=8";
// With no "ee=" the device reports a data window of 0 bytes, and the erase takes the path for
// chips without data EEPROM.
const char* const kChipWithoutData = "PIC12F 9 fla=64 pkg=8";
// The order is VPP, VCC, ground.
const Pins kPins8 = {20, 17, 24};

// The fixture holds no chip model. A test that needs chip contents builds its own PicFlashChip
// after Select, with the same 64-word size as the selected line; the describe, init and refusal
// tests run without one.
class Pic12F629Test : public PicModuleTest {
 protected:
  // The entry and the exit of every operation, with ground routed each time.
  static Lines Entry() { return Flash14Entry(kPins8, true); }
  static Lines Exit() { return Flash14Exit(); }
};

TEST_F(Pic12F629Test, DescribesTheChipAndItsScript) {
  Select("PIC12F 9 fla=1024 ee=128 pkg=8", "PIC12F675");
  // Word 0 is the last byte address of the code: 1024 words are 2048 bytes, so 0x7FF. The data
  // window starts at 0x4200 and holds the 128 bytes of "ee=128"; word 5 is the ground pin, and
  // word 6 starts the pin mask.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FF, 0x4200, 128, 8, 0, 24, 0x00FF0000, 0}));
  // The number after "$Radio1:" or "$Radio2:" is the item first chosen. $Radio1 lands in
  // optionRecord[128] and $Radio2 in optionRecord[129], although the script lists $Radio2 first.
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:",
                                     "21 Erase",
                                     "22 Blank",
                                     "23 Write",
                                     "24 Verify",
                                     "32 WrData",
                                     "25 Config",
                                     "$DisTool:",
                                     "26,28,30,",
                                     "$Gridw:Option",
                                     "User.ID(用户信息)",
                                     "FFFF",
                                     "MFA.ID(厂家代码)",
                                     "FFFF",
                                     "$Radio2:02,Erase(擦除方式)",
                                     "Code(程序区)",
                                     "Data(数据区)",
                                     "All(程序+数据)",
                                     "$Radio1:07,OSC(震荡方式)",
                                     "LP(低频晶震)",
                                     "XT(普通晶震)",
                                     "HS(高频晶震)",
                                     "EC",
                                     "In RC",
                                     "In RC,CLKOUT",
                                     "Ext RC",
                                     "Ext RC,CLKOUT",
                                     "$Grid1:",
                                     "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01",
                                     "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02",
                                     "n=FOSC2,v=1,a=0,b=2,c=1,m=0x04",
                                     "n=WDTEN (看门狗),l=1,v=1,a=0,b=3",
                                     "n=PWRTE,v=1,a=0,b=4",
                                     "n=MCLRE,l=1,v=1,a=0,b=5",
                                     "n=BODEN,l=1,v=1,a=0,b=6",
                                     "n=CP (加密),v=1,a=0,b=7",
                                     "n=CPD (Data加密),v=1,a=0,b=8",
                                     "n=BG0,v=1,a=0,b=12",
                                     "n=BG1,v=1,a=0,b=13",
                                     "$end"}));
  // The erase list starts at "All", the oscillator list at item 7.
  EXPECT_EQ(optionRecord[129], 2u);
  EXPECT_EQ(optionRecord[128], 7u);
  // Without "ee=" the data window is empty.
  Select(kChipWithoutData, "PIC12F629");
  EXPECT_EQ(DeviceOutWords()[2], 0u);
}

TEST_F(Pic12F629Test, InitTakesThePackagesDesignPinsAndLevels) {
  Select(kChip, "PIC12F629");
  EXPECT_EQ(Init(), 0);
  // VPP is taken off its pin before any level changes, and its level passes through 0 before it
  // rises to 127. Ground is absent here because each operation's entry routes it.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 127
  )")}));
  struct Case {
    const char* line;
    ModelCode model;
    const char* design;
    Pins pins;
    uint32_t maskLow;
    // Because the shift is 31 and not 32, bit 31 shows up in both words. The 40-pin package has
    // bits 0..39 set, so this word keeps bits 31..39, nine ones or 0x1FF; the 18-pin mask ends at
    // bit 28 and leaves 0.
    uint32_t maskHigh;  // DeviceOut word 7: the mask shifted right by 31
    int vccLevel;
  };
  // "vcc=" is in millivolts and the level in tenths of a volt: 3300 gives 33. The 2400 row ends at
  // 50, the same level as a line without "vcc=". Packages 14 and 20 share one design on the
  // qel7710, while on the qel7720 package 14 has a design and pins of its own.
  const Case cases[] = {
      {"PIC12F 9 fla=64 pkg=40", ModelQel7720, "pic16dip40.bit", {1, 32, 31}, 0xFFFFFFFF, 0x1FF, 50},
      {"PIC12F 9 fla=64 pkg=28 vcc=3300", ModelQel7720, "pic16dip28.bit", {7, 26, 25}, 0xFFFFFF80, 7, 33},
      {"PIC12F 9 fla=64 pkg=18 vcc=2400", ModelQel7720, "pic16dip18.bit", {15, 25, 16}, 0x1FFFF800, 0, 50},
      {"PIC12F 9 fla=64 pkg=14", ModelQel7710, "pic16dip14.bit", {30, 27, 14}, 0x24003800, 0, 50},
      {"PIC12F 9 fla=64 pkg=20", ModelQel7710, "pic16dip14.bit", {30, 27, 14}, 0x24003800, 0, 50},
      {"PIC12F 9 fla=64 pkg=14", ModelQel7720, "pic16dip14std.bit", {17, 14, 27}, 0x07012000, 0, 50},
      {"PIC12F 9 fla=64 pkg=8", ModelQel7720, "pic16dip08.bit", {20, 17, 24}, 0x00FF0000, 0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.model == ModelQel7720 ? " on the qel7720" : " on the qel7710"));
    modelCode = c.model;
    Select(c.line, "PIC12F629");
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(model.VccLevel(), c.vccLevel);
    const std::vector<uint32_t> words = DeviceOutWords();
    EXPECT_EQ(words[5], static_cast<uint32_t>(c.pins.gnd));
    EXPECT_EQ(words[6], c.maskLow);
    EXPECT_EQ(words[7], c.maskHigh);
    // The model code goes back before the blank check runs. The qel7710 rows must still enter with
    // pins 30, 27 and 14, which shows that the pins were fixed at selection and do not follow
    // modelCode at run time.
    modelCode = ModelQel7720;
    // No chip model is attached, so the result means nothing here; only the start of the stream is
    // compared.
    Run(OpBlank);
    const Lines entry = Flash14Entry(c.pins, true);
    EXPECT_EQ(Head(Trace(), entry.size()), entry);
  }
}

// A "pkg=" that names no package of the module on this model, and a sub-type
// outside the table, are refused before anything is sent.
TEST_F(Pic12F629Test, AChipWithoutAPackageOrRowIsRefused) {
  // The last line has a valid row and package and fails on its size alone: 0x800000 words would be
  // 0x1000000 bytes. Package 20 is refused here because the model is the qel7720; the qel7710
  // accepts it.
  for (const char* line : {"PIC12F 9 fla=64 pkg=20", "PIC12F 9 fla=64", "PIC12F 9 fla=64 pkg=44",
                           "PIC12F 20 fla=64 pkg=8", "PIC12F 9 fla=0x800000 pkg=8"}) {
    SCOPED_TRACE(line);
    // A good chip is selected first, so the refusal has to displace a working selection: the erase
    // afterwards must fail and send nothing, not run with the pins and sizes of the earlier chip.
    Select(kChip, "PIC12F629");
    ui.ClearMessages();
    Select(line, "PIC12F629");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    EXPECT_EQ(Run(OpErase), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// ---------------------------------------------------------------- erase

// Save OSCCAL and the configuration word, erase by the mode, write OSCCAL back,
// blank the ID locations and write the configuration word with bits 0..11 set.
TEST_F(Pic12F629Test, EraseKeepsOsccalAndTheBandgapBits) {
  Select(kChip, "PIC12F629");
  PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
  for (int32_t n = 0; n < 63; ++n) chip.program[n] = static_cast<uint16_t>(0x1000 + n);
  chip.program[63] = 0x3480;  // OSCCAL: retlw 0x80
  chip.config[0] = 0x0001;
  // Only bits 12..13 have to survive. Both are set here, so the word written back is 0x3184 |
  // 0x0FFF = 0x3FFF, the same as a blank word; the tests with 0x2000 and 0x1084 show the keeping
  // itself.
  chip.config[7] = 0x3184;  // bandgap bits 12..13 = 3, the rest the user's
  for (int32_t k = 0; k < 64; ++k) chip.data[k] = static_cast<uint8_t>(k);
  optionRecord[129] = 2;  // All
  EXPECT_EQ(Run(OpErase), 0);

  EXPECT_EQ(chip.program[63], 0x3480);
  EXPECT_EQ(chip.program[0], 0x3FFF);
  EXPECT_EQ(chip.program[62], 0x3FFF);
  EXPECT_EQ(chip.config[7], 0x3FFF);
  EXPECT_EQ(chip.config[0], 0x3FFF);
  EXPECT_EQ(chip.data[5], 0xFF);

  // Both values must be read before the first erase, as the program erase clears word 63 too. 63
  // increments lead from word 0 to word 63; command 0x00 then moves to the configuration area,
  // where the last of the eight words read is the configuration word.
  const Lines save = Join({Entry(), Increments(63), {PicReadWord(0x04), PicCommand(0x06)}, Reply(),
                           {PicWriteWord(0x00, 0x00FF)}, ReadBatch(8), Exit()});
  const Lines eraseProgram =
      Join({BetweenCycles(), Entry(), {PicCommand(0x09), PicCommand(0x08), "CmdWait10ms", "--- flush"}, Exit()});
  const Lines eraseData =
      Join({BetweenCycles(), Entry(), {PicCommand(0x0B), PicCommand(0x08), "CmdWait10ms", "--- flush"}, Exit()});
  // A new power cycle starts again at word 0, so the 63 increments are repeated before the saved
  // word is programmed.
  const Lines osccal =
      Join({BetweenCycles(), Entry(), Increments(63), Flash14ProgramWord(0x3480, 1), {"--- flush"}, Exit()});
  // Programming a word also steps to the next one, so the seven blank words fill locations 0..6,
  // the ID locations among them, and the eighth write lands on the configuration word.
  const Lines config = Join({BetweenCycles(), Entry(), {PicWriteWord(0x00, 0x3FFF)},
                             Repeat(Flash14ProgramWord(0x3FFF, 1), 7), Flash14ProgramWord(0x3184 | 0x0FFF, 1),
                             {"--- flush"}, Exit()});
  EXPECT_TRACE(Trace(), Join({save, eraseProgram, eraseData, osccal, config}));
}

// A mode outside the list erases nothing: the Erase sends nothing and fails.
TEST_F(Pic12F629Test, EveryEraseModeWritesOsccalAndTheConfigurationWordBack) {
  Select(kChip, "PIC12F629");
  PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
  struct Case {
    uint32_t mode;
    bool programErased;
    bool dataErased;
  };
  for (const Case& c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}}) {
    SCOPED_TRACE(c.mode);
    // One chip model serves all the modes, so every cell is set again in each round; otherwise the
    // erase of an earlier mode would hide what this one does.
    chip.program[5] = 0x0123;
    chip.program[63] = 0x34AA;
    chip.data[3] = 0x42;
    // Bit 13 is set and bit 12 clear. The expected 0x2000 | 0x0FFF = 0x2FFF keeps that clear bit,
    // so an erase that simply wrote all ones would fail.
    chip.config[7] = 0x2000;
    optionRecord[129] = c.mode;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(chip.program[5], c.programErased ? 0x3FFF : 0x0123);
    EXPECT_EQ(chip.data[3], c.dataErased ? 0xFF : 0x42);
    EXPECT_EQ(chip.program[63], 0x34AA);
    EXPECT_EQ(chip.config[7], 0x2FFF);  // the model programs by replacing the word
  }
  // Mode 2 has just erased both cells. They get values again so that finding them unchanged proves
  // that the refused modes erased nothing.
  chip.program[5] = 0x0123;
  chip.data[3] = 0x42;
  // 3 is the first value past the list of 0..2. 0xFFFFFFFF would be -1 in a signed compare and
  // slip under a check of the upper bound alone.
  for (uint32_t mode : {3u, 200u, 0xFFFFFFFFu}) ExpectEraseModeRefused(mode, 129);
  EXPECT_EQ(chip.program[5], 0x0123);
  EXPECT_EQ(chip.data[3], 0x42);
}

// Without data EEPROM (or with one location) the erase goes with the upper bits
// set and three long waits, and OSCCAL and the configuration word come back too.
TEST_F(Pic12F629Test, EraseWithoutDataEepromWritesTheCalibrationBackToo) {
  for (const char* line : {kChipWithoutData, "PIC12F 9 fla=64 ee=1 pkg=8"}) {
    SCOPED_TRACE(line);
    Select(line, "PIC12F629");
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    chip.program[7] = 0x0777;
    chip.program[63] = 0x3455;
    // The counterpart of the 0x2000 case: bit 12 set and bit 13 clear, giving 0x1084 | 0x0FFF =
    // 0x1FFF.
    chip.config[7] = 0x1084;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(chip.program[7], 0x3FFF);
    EXPECT_EQ(chip.program[63], 0x3455);
    EXPECT_EQ(chip.config[7], 0x1FFF);
    // After the usual entry VCC and VPP are routed once more, and a power check precedes the
    // erase. The commands are 0x09, 0x02 and 0x08 with 0xF0 added: 0xF9, 0xF2 and 0xF8.
    const Lines erase = Join({BetweenCycles(), Entry(), {"CmdSetting SettingVccPin 17", "--- flush",
                              "CmdWait10ms", "--- flush", "CmdSetting SettingVppPin 20", "--- flush", Register20()},
                              PowerCheck(), {PicCommand(0xF9), PicWriteWord(0xF2, 0xFFFF), PicCommand(0xF8),
                              "CmdWaitLong", "CmdWaitLong", "CmdWaitLong", "--- flush"}, Exit()});
    const Lines trace = Trace();
    const Lines save = Join({Entry(), Increments(63), {PicReadWord(0x04), PicCommand(0x06)}, Reply(),
                             {PicWriteWord(0x00, 0x00FF)}, ReadBatch(8), Exit()});
    EXPECT_TRACE(Head(trace, save.size() + erase.size()), Join({save, erase}));
    // The rest of the stream is checked by its two decisive writes: the saved OSCCAL and the
    // merged configuration word each go out exactly once.
    EXPECT_EQ(Count(trace, PicWriteWord(0x02, 0x3455)), 1);
    EXPECT_EQ(Count(trace, PicWriteWord(0x02, 0x1FFF)), 1);
  }
}

// ---------------------------------------------------------------- code

// Blank check and verify leave the last word (OSCCAL) alone; the first word that
// differs fails with its byte address and the low byte read.
TEST_F(Pic12F629Test, BlankAndVerifyPassAChipThatDiffersOnlyInItsLastWord) {
  Select(kChip, "PIC12F629");
  PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
  chip.program[63] = 0x3480;
  // A flag left over from an earlier failure must not make a blank chip fail; the run has to clear
  // it.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  // Two batches of 32 cover all 64 words: the last word is read but not judged.
  EXPECT_TRACE(Trace(), Join({Entry(), ReadBatch(32), ReadBatch(32), Exit()}));
  // Word 62 is the last one judged. Its byte address is 2 * 62 = 124, and 0x7E is its low byte.
  chip.program[62] = 0x3F7E;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 124);
  EXPECT_EQ(errorData, 0x7E);

  for (int32_t n = 0; n < 63; ++n) {
    chip.program[n] = static_cast<uint16_t>(0x2000 + 5 * n);
    codeBuffer[2 * n] = static_cast<uint8_t>(chip.program[n]);
    // The added 0xC0 sets bits 14 and 15, which a 14-bit word does not have; verify must ignore
    // them.
    codeBuffer[2 * n + 1] = static_cast<uint8_t>(chip.program[n] >> 8 | 0xC0);
  }
  // The buffer holds 0x3FFF for the last word while the chip holds 0x3480, so verify passes only
  // if it leaves that word out.
  codeBuffer[126] = 0xFF;
  codeBuffer[127] = 0x3F;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), ReadBatch(32), ReadBatch(32), Exit()}));
  // The flipped bit 9 lies in the high byte, but the low byte is what gets reported: word 40 turns
  // from 0x20C8 into 0x22C8, and errorData is 0xC8, equal to the buffer.
  chip.program[40] ^= 0x0200;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 80);
  EXPECT_EQ(errorData, codeBuffer[80]);
}

TEST_F(Pic12F629Test, WriteProgramsEveryWordButOsccal) {
  Select("PIC12F 9 fla=64 ee=64 pkg=8 dly=3", "PIC12F629");
  PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
  chip.program[63] = 0x3480;
  for (int32_t i = 0; i < 128; ++i) codeBuffer[i] = static_cast<uint8_t>(i * 11 + 1);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(codeBuffer[1], 12 & 0x3F);
  Lines words;
  // 126 bytes are words 0..62. A flush follows words 0, 8, 16 and so on up to 56; words 57..62 go
  // out with the flush after the loop.
  for (int32_t i = 0; i < 126; i += 2) {
    // The expected words come from the buffer as it stands after the run, when the write has
    // already masked the high bytes to six bits. The 3 is the "dly=3" of the chip line; lines
    // without it program with 1.
    Append(words, Flash14ProgramWord(codeBuffer[i] | codeBuffer[i + 1] << 8, 3));
    if (i % 16 == 0) words.push_back("--- flush");
  }
  EXPECT_TRACE(Trace(), Join({Entry(), PowerCheck(), words, {"--- flush"}, Exit()}));
  for (int32_t n = 0; n < 63; ++n) EXPECT_EQ(chip.program[n], codeBuffer[2 * n] | codeBuffer[2 * n + 1] << 8) << n;
  EXPECT_EQ(chip.program[63], 0x3480);
}

TEST_F(Pic12F629Test, ReadTakesEveryWordOsccalIncluded) {
  Select(kChip, "PIC12F629");
  PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
  for (int32_t n = 0; n < 64; ++n) chip.program[n] = static_cast<uint16_t>(0x3000 + n);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), PowerCheck(), ReadBatch(32), ReadBatch(32), Exit()}));
  // Word 63 is 0x3000 + 63 = 0x303F, stored low byte first.
  EXPECT_EQ(codeBuffer[126], 0x3F);
  EXPECT_EQ(codeBuffer[127], 0x30);
  EXPECT_EQ(LogLines(), Lines{"OK"});
}

// ---------------------------------------------------------------- configuration

TEST_F(Pic12F629Test, WriteConfigKeepsTheChipsBits12To15) {
  Select(kChip, "PIC12F629");
  PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
  chip.config[7] = 0x31FF;
  // The set bits 12..15 must be ignored: the result joins the chip's 0x31FF & 0xF000 with the
  // option's 0xF000 & 0x0FFF, giving 0x3000.
  optionRecord[0] = 0xF000;  // bits 0..11 clear
  optionRecord[64] = 0x1234;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(chip.config[7], 0x3000);
  // Each ID word is the low byte of the ID shifted right by 12, 8, 4 and 0, so neighbours overlap
  // by one digit: 0x1234 gives 0x01, 0x12, 0x23, 0x34.
  EXPECT_EQ((std::vector<uint16_t>(chip.config.begin(), chip.config.begin() + 4)),
            (std::vector<uint16_t>{0x01, 0x12, 0x23, 0x34}));
  // Reading the eight words moves the address on, so command 0x00 is sent again to return to the
  // first ID word. Three writes of 0x3FFF then step over words 4..6 to reach the configuration
  // word.
  EXPECT_TRACE(Trace(), Join({Entry(), PowerCheck(), {PicWriteWord(0x00, 0x00FF)}, ReadBatch(8),
                              {PicWriteWord(0x00, 0x3FFF)}, Flash14ProgramWord(0x01, 1), Flash14ProgramWord(0x12, 1),
                              Flash14ProgramWord(0x23, 1), Flash14ProgramWord(0x34, 1),
                              Repeat(Flash14ProgramWord(0x3FFF, 1), 3), Flash14ProgramWord(0x3000, 1), {"--- flush"},
                              Exit()}));
  // The log shows the option value as it was set, not the merged 0x3000 that the chip received.
  EXPECT_EQ(LogLines(), Lines{"Config = f000 "});

  MainForm->RichEdit2->Clear();
  // Set only now because the write above put 0x3FFF into this word; the read stores it in
  // optionRecord[65].
  chip.config[6] = 0x0FC3;
  optionRecord[0] = optionRecord[64] = optionRecord[65] = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[0], 0x3000u);
  EXPECT_EQ(optionRecord[64], 0x1234u);
  EXPECT_EQ(optionRecord[65], 0x0FC3u);
  EXPECT_EQ(LogLines(), Lines{"Config = 3000,UserID = 1234"});
}

// ---------------------------------------------------------------- data EEPROM

TEST_F(Pic12F629Test, WriteDataComparesEveryLocation) {
  Select(kChip, "PIC12F629");
  PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
  for (int32_t k = 0; k < 64; ++k) codeBuffer[0x4200 + k] = static_cast<uint8_t>(0x80 + k);
  EXPECT_EQ(Run(OpWriteData), 0);
  for (int32_t k = 0; k < 64; ++k) EXPECT_EQ(chip.data[k], 0x80 + k) << k;
  Lines writes;
  for (int32_t k = 0; k < 64; ++k) {
    // Every location gets its own 10 ms wait and flush, and the increment comes only after the
    // wait.
    Append(writes, {PicWriteWord(0x03, 0x80 + k), PicCommand(0x08), "CmdWait10ms", PicCommand(0x06), "--- flush"});
  }
  const Lines readBack = Repeat({PicReadWord(0x05), PicCommand(0x06)}, 32);
  // The locations are written in one power cycle and compared in a second one, whose entry brings
  // the address back to location 0. The 64 locations return as two replies of 32.
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVppPin 0", "--- flush"}, Entry(), PowerCheck(), writes, Exit(),
                              BetweenCycles(), Entry(), {"CmdSetting SettingVppPin 20", "--- flush", Register20()},
                              readBack, Reply(), readBack, Reply(), Exit()}));

  // A location of the second half that does not take: its address and the byte read.
  chip.dataProgrammed = [](int32_t location, uint8_t value) {
    // Location 45 falls in the second reply, so the reported address must include the 32 locations
    // before it. It stores 0xAD ^ 0x01 = 0xAC and is reported at 0x422D.
    return static_cast<uint8_t>(location == 45 ? value ^ 0x01 : value);
  };
  EXPECT_EQ(Run(OpWriteData), 1);
  EXPECT_EQ(errorAddress, 0x4200 + 45);
  EXPECT_EQ(errorData, (0x80 + 45) ^ 0x01);
}

TEST_F(Pic12F629Test, ReadDataPutsTheLocationsAt4200) {
  Select(kChip, "PIC12F629");
  PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
  for (int32_t k = 0; k < 64; ++k) chip.data[k] = static_cast<uint8_t>(k * 5);
  EXPECT_EQ(Run(OpReadData), 0);
  // The cast repeats the wrap of the stored bytes: from k = 52 the product passes 255, and 260
  // becomes 4.
  for (int32_t k = 0; k < 64; ++k) EXPECT_EQ(codeBuffer[0x4200 + k], static_cast<uint8_t>(k * 5)) << k;
  EXPECT_TRACE(Trace(), Join({Entry(), PowerCheck(), DataBatch(), DataBatch(), Exit()}));
  EXPECT_EQ(LogLines(), Lines{"OK,Data 存放在文件缓冲区4200h开始"});
}

}  // namespace
