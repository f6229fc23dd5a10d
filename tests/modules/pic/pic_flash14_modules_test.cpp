// Pic16F630 ("PIC16F630"), Pic16F628A ("P16F628A"), Pic16FNew ("PIC16F_NEW") and
// Pic12F6xxPkg ("PIC12F6XX"): the modules built like Pic12F629, by their
// differences from it.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_flash14_test.h"

namespace {

using namespace pictest;
using qeltest::PicFlashChip;

// One chip of each module, its code image 64 words and its data EEPROM 64 bytes.
struct Module {
  const char* line;
  const char* name;
  Pins pins;
  bool routesGround;  // at every program-mode entry
  int readLevel;      // the VCC level of the entry, 0: the init's
  int writeLevel;     // the VCC level a write switches to, 0: none
  bool writesLastWord;
  bool checksLastWord;
  bool endsProgramming;
  int programWaits;  // 1 ms waits of a program cycle without "dly="
};

const Module kPic16F630 = {"PIC16F630 9 fla=64 ee=64 pkg=14", "PIC16F630", {17, 14, 27}, true, 0, 0,
                           false, false, false, 1};
const Module kPic16F628A = {"P16F628A 9 fla=64 ee=64 pkg=18", "PIC16F628A", {15, 25, 16}, true, 0, 0,
                            true, true, false, 1};
const Module kPic16FNew = {"PIC16F_NEW 9 fla=63 ee=64 pkg=40 vcc=4800", "PIC16F886", {1, 32, 31}, false, 44, 48,
                           true, false, true, 2};
const Module kPic12F6xxPkg = {"PIC12F6XX 9 fla=63 ee=64 pkg=20", "PIC16F690", {14, 11, 30}, false, 0, 0,
                              true, false, false, 1};
const Module kModules[] = {kPic16F630, kPic16F628A, kPic16FNew, kPic12F6xxPkg};

class PicFlash14ModulesTest : public PicModuleTest {
 protected:
  static Lines Entry(const Module& m) { return Flash14Entry(m.pins, m.routesGround, m.readLevel); }
  // The entry of the operations that program: the write level after it.
  static Lines WriteEntry(const Module& m) {
    Lines lines = Entry(m);
    if (m.writeLevel != 0) {
      Append(lines, {"CmdSetting SettingVccLevel " + Number(m.writeLevel), "--- flush", "CmdWait10ms", "--- flush"});
    }
    return lines;
  }
  static Lines BulkErase(const Module& m, int command, bool begins) {
    Lines work = {PicCommand(command)};
    Append(work, begins ? Lines{PicCommand(0x08), "CmdWait10ms"} : Lines{"CmdWait10ms", "CmdWait10ms"});
    work.push_back("--- flush");
    return Join({WriteEntry(m), work, Flash14Exit()});
  }
};

// ---------------------------------------------------------------- the erase of each

TEST_F(PicFlash14ModulesTest, EachModuleErasesItsOwnWay) {
  // Pic16F630: as Pic12F629, the increments to OSCCAL sent before its read, the
  // mode from the first list.
  {
    const Module& m = kPic16F630;
    Select(m.line, m.name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    chip.program[63] = 0x3412;
    chip.config[7] = 0x1000;
    optionRecord[128] = 2;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(chip.program[63], 0x3412);
    EXPECT_EQ(chip.config[7], 0x1FFF);
    const Lines save = Join({Entry(m), Increments(63), {"--- flush", PicReadWord(0x04), PicCommand(0x06)}, Reply(),
                             {PicWriteWord(0x00, 0x00FF)}, ReadBatch(8), Flash14Exit()});
    const Lines restore = Join({BetweenCycles(), Entry(m), Increments(63), Flash14ProgramWord(0x3412, 1),
                                {"--- flush"}, Flash14Exit(), BetweenCycles(), Entry(m), {PicWriteWord(0x00, 0x3FFF)},
                                Repeat(Flash14ProgramWord(0x3FFF, 1), 7), Flash14ProgramWord(0x1FFF, 1),
                                {"--- flush"}, Flash14Exit()});
    EXPECT_TRACE(Trace(), Join({save, BetweenCycles(), BulkErase(m, 0x09, true), BetweenCycles(),
                                BulkErase(m, 0x0B, true), restore}));
  }
  // Pic16F628A: nothing saved; VCC off at the end.
  {
    const Module& m = kPic16F628A;
    Select(m.line, m.name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    chip.program[63] = 0x0000;
    optionRecord[128] = 2;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(chip.program[63], 0x3FFF);
    EXPECT_TRACE(Trace(), Join({Entry(m), BulkErase(m, 0x09, true), BetweenCycles(), BulkErase(m, 0x0B, true),
                                {"--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));
  }
  // Pic16FNew: at the write level, no begin programming, two waits; mode from the second list.
  {
    const Module& m = kPic16FNew;
    Select(m.line, m.name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    optionRecord[129] = 2;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Trace(), Join({BulkErase(m, 0x09, false), BetweenCycles(), BulkErase(m, 0x0B, false),
                                BetweenCycles(), Flash14Exit()}));
  }
  // Pic12F6xxPkg: no begin programming, two waits; mode from the first list.
  {
    const Module& m = kPic12F6xxPkg;
    Select(m.line, m.name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    optionRecord[128] = 2;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Trace(), Join({BulkErase(m, 0x09, false), BetweenCycles(), BulkErase(m, 0x0B, false),
                                BetweenCycles(), Flash14Exit()}));
  }
}

TEST_F(PicFlash14ModulesTest, TheEraseModeChoosesWhatIsErased) {
  struct Case {
    const Module* module;
    int32_t modeWord;
  };
  for (const Case& c : {Case{&kPic16F630, 128}, Case{&kPic16F628A, 128}, Case{&kPic16FNew, 129},
                        Case{&kPic12F6xxPkg, 128}}) {
    SCOPED_TRACE(c.module->name);
    Select(c.module->line, c.module->name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    for (uint32_t mode : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(mode);
      chip.program[4] = 0x0444;
      chip.data[4] = 0x44;
      optionRecord[c.modeWord] = mode;
      // The list ends at 2: mode 3 is refused (below).
      EXPECT_EQ(Run(OpErase), mode == 3 ? 1 : 0);
      EXPECT_EQ(chip.program[4], mode == 0 || mode == 2 ? 0x3FFF : 0x0444);
      EXPECT_EQ(chip.data[4], mode == 1 || mode == 2 ? 0xFF : 0x44);
    }
  }
}

// An erase mode beyond "All(程序+数据)" has no erase; the Erase sends nothing and
// fails with a line that names the mode, no supply on the chip. A Pic16F628A
// without data EEPROM takes its one erase whatever the mode.
TEST_F(PicFlash14ModulesTest, AnEraseModeOutsideTheListSendsNothingAndFails) {
  struct Case {
    const Module* module;
    int32_t modeWord;
  };
  for (const Case& c : {Case{&kPic16F630, 128}, Case{&kPic16F628A, 128}, Case{&kPic16FNew, 129},
                        Case{&kPic12F6xxPkg, 128}}) {
    SCOPED_TRACE(c.module->name);
    Select(c.module->line, c.module->name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    chip.program[4] = 0x0444;
    chip.data[4] = 0x44;
    for (uint32_t mode : {3u, 7u, 0xFFFFFFFFu}) ExpectEraseModeRefused(mode, c.modeWord);
    EXPECT_EQ(chip.program[4], 0x0444);
    EXPECT_EQ(chip.data[4], 0x44);
  }
  Select("P16F628A 9 fla=64 pkg=18", "PIC16F628A");
  PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
  chip.program[4] = 0x0444;
  optionRecord[128] = 7;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.program[4], 0x3FFF);
}

// Without data EEPROM: Pic16F630 flushes after each long wait and writes the
// calibration back; Pic16F628A writes nothing back; Pic16FNew erases program
// memory only, whatever the mode.
TEST_F(PicFlash14ModulesTest, TheEraseOfChipsWithoutDataEeprom) {
  Select("PIC16F630 9 fla=64 pkg=14", "PIC16F630");
  {
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    chip.program[63] = 0x3456;
    EXPECT_EQ(Run(OpErase), 0);
    const Lines trace = Trace();
    const Lines waits = {"CmdWaitLong", "--- flush", "CmdWaitLong", "--- flush", "CmdWaitLong", "--- flush"};
    EXPECT_EQ(Count(trace, PicCommand(0xF9)), 1);
    EXPECT_NE(std::search(trace.begin(), trace.end(), waits.begin(), waits.end()), trace.end());
    EXPECT_EQ(chip.program[63], 0x3456);
  }
  Select("P16F628A 9 fla=64 pkg=18", "PIC16F628A");
  {
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    chip.program[63] = 0x1111;
    EXPECT_EQ(Run(OpErase), 0);
    const Lines trace = Trace();
    EXPECT_EQ(Count(trace, PicCommand(0xF9)), 1);
    EXPECT_EQ(Count(trace, "CmdWaitLong"), 3);
    EXPECT_EQ(Count(trace, PicCommand(0x08)), 0);
    EXPECT_EQ(chip.program[63], 0x3FFF);
  }
  Select("PIC16F_NEW 9 fla=63 pkg=40", "PIC16F886");
  {
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    chip.data[0] = 0x12;
    optionRecord[129] = 1;  // data only: not without data EEPROM
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(Count(Trace(), PicCommand(0x09)), 1);
    EXPECT_EQ(Count(Trace(), PicCommand(0x0B)), 0);
    EXPECT_EQ(chip.data[0], 0x12);
  }
}

// ---------------------------------------------------------------- code

// Which words blank check, verify and write cover: Pic16F628A every word; the
// others leave the last word out of the checks; Pic16F630 does not write it.
TEST_F(PicFlash14ModulesTest, TheLastWordByModule) {
  for (const Module& m : kModules) {
    SCOPED_TRACE(m.name);
    Select(m.line, m.name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    chip.program[63] = 0x0000;
    EXPECT_EQ(Run(OpBlank), m.checksLastWord ? 1 : 0);
    if (m.checksLastWord) {
      EXPECT_EQ(errorAddress, 126);
      EXPECT_EQ(errorData, 0);
    }
    for (int32_t i = 0; i < 128; ++i) codeBuffer[i] = static_cast<uint8_t>(i & 1 ? 0x05 : i);
    chip.programCycles = 0;
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(chip.programCycles, m.writesLastWord ? 64 : 63);
    EXPECT_EQ(chip.program[62], 0x057C);
    chip.program[63] = 0x1234;
    EXPECT_EQ(Run(OpVerify), m.checksLastWord ? 1 : 0);
  }
}

// The program cycle: Pic16FNew ends each with 0x0A and scales its waits (2 without
// "dly=") by the "Delay" list, a selection beyond it counting as its last item.
TEST_F(PicFlash14ModulesTest, TheProgramCycleOfEachModule) {
  for (const Module& m : kModules) {
    SCOPED_TRACE(m.name);
    Select(m.line, m.name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    for (int32_t i = 0; i < 128; ++i) codeBuffer[i] = 0;
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines word = Flash14ProgramWord(0, m.programWaits, m.endsProgramming);
    EXPECT_TRACE(Head(Trace(), WriteEntry(m).size() + PowerCheck().size() + word.size()),
                 Join({WriteEntry(m), PowerCheck(), word}));
  }
  struct Case {
    const char* line;
    uint32_t delay;
    int waits;
  };
  for (const Case& c : {Case{"PIC16F_NEW 9 fla=63 pkg=40", 0, 2}, Case{"PIC16F_NEW 9 fla=63 pkg=40", 1, 1},
                        Case{"PIC16F_NEW 9 fla=63 pkg=40", 2, 4}, Case{"PIC16F_NEW 9 fla=63 pkg=40", 9, 4},
                        Case{"PIC16F_NEW 9 fla=63 pkg=40 dly=5", 1, 2}, Case{"PIC16F_NEW 9 fla=63 pkg=40 dly=5", 2, 10}}) {
    SCOPED_TRACE(std::string(c.line) + " delay " + std::to_string(c.delay));
    Select(c.line, "PIC16F886");
    optionRecord[130] = c.delay;
    Run(OpWrite);
    EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 64 * c.waits);
  }
}

// ---------------------------------------------------------------- configuration

TEST_F(PicFlash14ModulesTest, ReadConfigStoresAndLogsByModule) {
  struct Case {
    const Module* module;
    uint32_t deviceId;
    Lines log;
  };
  const Case cases[] = {
      {&kPic16F630, 0x10A5, {"Config = 31a4"}},
      {&kPic16F628A, 0x10A5, {"Config = 31a4"}},
      {&kPic16FNew, 0x10A0, {"User.ID=4321,MFA.ID=10A0", "Config=31A4,3EFF,2A55"}},
      {&kPic12F6xxPkg, 0x10A5, {"Config = 31a4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module->name);
    Select(c.module->line, c.module->name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    chip.config = {0x04, 0x03, 0x02, 0x01, 0x3FFF, 0x3FFF, 0x10A5, 0x31A4, 0x3EFF, 0x2A55};
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpReadConfig), 0);
    EXPECT_EQ(optionRecord[0], 0x31A4u);
    EXPECT_EQ(optionRecord[64], 0x4321u);
    EXPECT_EQ(optionRecord[65], c.deviceId);
    EXPECT_EQ(LogLines(), c.log);
    const int words = c.module == &kPic16FNew ? 10 : 8;
    EXPECT_TRACE(Trace(), Join({Entry(*c.module), PowerCheck(), {PicWriteWord(0x00, 0x00FF)}, ReadBatch(words),
                                Flash14Exit()}));
    if (c.module == &kPic16FNew) {
      EXPECT_EQ(optionRecord[1], 0x3EFFu);
      EXPECT_EQ(optionRecord[2], 0x2A55u);
    }
  }
}

// The configuration words go as the grid holds them: Pic16FNew writes three,
// the others one; only Pic16F630 reads the chip first and keeps its bits 12..15.
TEST_F(PicFlash14ModulesTest, WriteConfigByModule) {
  struct Case {
    const Module* module;
    std::vector<uint16_t> configAfter;  // 0x2007 on
    Lines log;
  };
  const Case cases[] = {
      {&kPic16F630, {0x3084}, {"Config = 0084 "}},
      {&kPic16F628A, {0x0084}, {"Config = 0084 "}},
      {&kPic16FNew, {0x0084, 0x0700, 0x0055}, {}},
      {&kPic12F6xxPkg, {0x0084}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module->name);
    Select(c.module->line, c.module->name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    chip.config[7] = 0x31FF;
    optionRecord[0] = 0x0084;
    optionRecord[1] = 0x0700;
    optionRecord[2] = 0x0055;
    optionRecord[64] = 0xBEEF;
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpWriteConfig), 0);
    EXPECT_EQ((std::vector<uint16_t>(chip.config.begin(), chip.config.begin() + 4)),
              (std::vector<uint16_t>{0x0B, 0xBE, 0xEE, 0xEF}));
    EXPECT_EQ((std::vector<uint16_t>(chip.config.begin() + 7, chip.config.begin() + 7 + c.configAfter.size())),
              c.configAfter);
    EXPECT_EQ(LogLines(), c.log);
  }
  // Pic16FNew: the ID words, three blank words, then 0x2007 to 0x2009, at the write level.
  Select(kPic16FNew.line, kPic16FNew.name);
  PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
  optionRecord[0] = 0x0084;
  optionRecord[1] = 0x0700;
  optionRecord[2] = 0x0055;
  optionRecord[64] = 0x1234;
  Run(OpWriteConfig);
  auto word = [](int w) { return Flash14ProgramWord(w, 2, true); };
  EXPECT_TRACE(Trace(), Join({WriteEntry(kPic16FNew), PowerCheck(), {PicWriteWord(0x00, 0x3FFF)}, word(0x01),
                              word(0x12), word(0x23), word(0x34), word(0x3FFF), word(0x3FFF), word(0x3FFF),
                              word(0x0084), word(0x0700), word(0x0055), {"--- flush"}, Flash14Exit()}));
}

// ---------------------------------------------------------------- data EEPROM

// Every module compares every location after a data write.
TEST_F(PicFlash14ModulesTest, WriteDataComparesEveryLocation) {
  for (const Module& m : kModules) {
    SCOPED_TRACE(m.name);
    Select(m.line, m.name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    for (int32_t k = 0; k < 64; ++k) codeBuffer[0x4200 + k] = static_cast<uint8_t>(0x30 + k);
    EXPECT_EQ(Run(OpWriteData), 0);
    for (int32_t k = 0; k < 64; ++k) EXPECT_EQ(chip.data[k], 0x30 + k) << k;
    chip.dataProgrammed = [](int32_t location, uint8_t value) {
      return static_cast<uint8_t>(location == 61 ? value & 0xF0 : value);
    };
    EXPECT_EQ(Run(OpWriteData), 1);
    EXPECT_EQ(errorAddress, 0x4200 + 61);
    EXPECT_EQ(errorData, (0x30 + 61) & 0xF0);
  }
  // Pic16FNew ends each data cycle and reads back without the register write.
  Select("PIC16F_NEW 9 fla=63 ee=2 pkg=40 vcc=4800", "PIC16F886");
  PicFlashChip chip(model, 64, 2, PicFlashChip::CommandSet::Pic12F629);
  codeBuffer[0x4200] = 0x11;
  codeBuffer[0x4201] = 0x22;
  EXPECT_EQ(Run(OpWriteData), 0);
  auto location = [](int value) {
    return Lines{PicWriteWord(0x03, value), PicCommand(0x08), "CmdWait10ms", PicCommand(0x0A), PicCommand(0x06),
                 "--- flush"};
  };
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVppPin 0", "--- flush"}, WriteEntry(kPic16FNew), PowerCheck(),
                              location(0x11), location(0x22), Flash14Exit(), BetweenCycles(), Entry(kPic16FNew),
                              {"CmdSetting SettingVppPin 1", "--- flush"}, DataBatch(), Flash14Exit()}));
}

// Pic12F6xxPkg moves the run progress by the code size over the data size; with
// one location that step is 0, and the location is written and compared all the same.
TEST_F(PicFlash14ModulesTest, WriteDataOfOneLocationWithProgress) {
  Select("PIC12F6XX 9 fla=63 ee=1 pkg=20", "PIC16F690");
  PicFlashChip chip(model, 64, 1, PicFlashChip::CommandSet::Pic12F629);
  codeBuffer[0x4200] = 0x5A;
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_EQ(chip.data[0], 0x5A);
  chip.dataProgrammed = [](int32_t, uint8_t) { return uint8_t{0}; };
  EXPECT_EQ(Run(OpWriteData), 1);
  EXPECT_EQ(errorAddress, 0x4200);
}

TEST_F(PicFlash14ModulesTest, ReadDataByModule) {
  struct Case {
    const char* line;
    const char* name;
    int batches;
    const char* log;
  };
  const Case cases[] = {
      {"PIC16F630 9 fla=64 ee=64 pkg=14", "PIC16F630", 2, "OK,Data 存放在文件缓冲区4200h开始"},
      {"P16F628A 9 fla=64 ee=64 pkg=18", "PIC16F628A", 2, "OK,Data 存放在文件缓冲区4200h开始"},
      {"PIC12F6XX 9 fla=63 ee=64 pkg=20", "PIC16F690", 2, "OK,Data saved to at 4200h"},
      {"PIC12F6XX 9 fla=63 ee=1 pkg=20", "PIC16F690", 0, "OK,Data saved to at 4200h"},
      {"PIC16F_NEW 9 fla=63 ee=64 pkg=40", "PIC16F886", 2, "OK,Data 存放在文件缓冲区4200h开始"},
      {"PIC16F_NEW 9 fla=63 pkg=40", "PIC16F886", 0, "OK,Data 存放在文件缓冲区4200h开始"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    PicFlashChip chip(model, 64, 64, PicFlashChip::CommandSet::Pic12F629);
    for (int32_t k = 0; k < 64; ++k) chip.data[k] = static_cast<uint8_t>(k + 9);
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpReadData), 0);
    EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + c.batches);
    EXPECT_EQ(LogLines(), Lines{c.log});
    if (c.batches > 0) {
      EXPECT_EQ(codeBuffer[0x4200 + 31], 40);
    }
  }
}

// ---------------------------------------------------------------- init and describe

TEST_F(PicFlash14ModulesTest, PackagesByModule) {
  struct Case {
    const char* line;
    ModelCode model;
    const char* design;  // null: refused
    uint32_t gnd;
    uint32_t maskLow;
    int vccLevel;
  };
  const Case cases[] = {
      {"PIC16F630 9 fla=64 pkg=8", ModelQel7720, nullptr, 0, 0, 0},
      {"PIC16F630 9 fla=64 pkg=20", ModelQel7710, "pic16dip14.bit", 14, 0x24003800, 50},
      {"PIC16F630 9 fla=64 pkg=14 vcc=3000", ModelQel7720, "pic16dip14std.bit", 27, 0x07012000, 30},
      {"P16F628A 9 fla=64 pkg=14 vcc=3000", ModelQel7720, "pic16dip14.bit", 14, 0x24003800, 50},
      {"P16F628A 9 fla=64 pkg=14", ModelQel7710, "pic16dip14.bit", 14, 0x24003800, 50},
      {"P16F628A 9 fla=64 pkg=20", ModelQel7710, nullptr, 0, 0, 0},
      {"P16F628A 9 fla=64 pkg=8", ModelQel7720, nullptr, 0, 0, 0},
      {"PIC16F_NEW 9 fla=63 pkg=8 vcc=2000", ModelQel7720, "pic16dip08.bit", 24, 0x00FF0000, 50},
      {"PIC16F_NEW 9 fla=63 pkg=20", ModelQel7720, nullptr, 0, 0, 0},
      {"PIC12F6XX 9 fla=63 pkg=20", ModelQel7720, "pic16dip20std.bit", 30, 0x38002400, 50},
      {"PIC12F6XX 9 fla=63 pkg=20", ModelQel7710, "pic16dip14.bit", 14, 0x24003800, 50},
      {"PIC12F6XX 9 fla=63 pkg=8", ModelQel7720, "pic16dip08.bit", 24, 0x00E90000, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.model == ModelQel7720 ? " on the qel7720" : " on the qel7710"));
    modelCode = c.model;
    ui.ClearMessages();
    Select(c.line, "PIC16F630");
    modelCode = ModelQel7720;
    if (c.design == nullptr) {
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
      EXPECT_EQ(Run(OpRead), 1);
      EXPECT_TRUE(programmer.Writes().empty());
      continue;
    }
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(model.VccLevel(), c.vccLevel);
    EXPECT_EQ(DeviceOutWords()[5], c.gnd);
    EXPECT_EQ(DeviceOutWords()[6], c.maskLow);
  }
  // Pic16FNew and Pic12F6xxPkg route the ground once, at the init.
  for (const char* line : {"PIC16F_NEW 9 fla=63 pkg=40", "PIC12F6XX 9 fla=63 pkg=40"}) {
    SCOPED_TRACE(line);
    Select(line, "PIC16F886");
    errorFlag = 0;
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Tail(Trace(), 9), TraceText(R"(
      CmdWait10ms
      --- flush
      CmdSetting SettingGndPin 31
      --- flush
      CmdSetting SettingVppLevel 0
      --- flush
      CmdWait10ms
      --- flush
      CmdSetting SettingVppLevel 127
    )"));
  }
}

// The code image and the data window of each module's arithmetic.
TEST_F(PicFlash14ModulesTest, DescribeByModule) {
  struct Case {
    const char* line;
    uint32_t lastAddress;
    uint32_t dataLength;
  };
  for (const Case& c : {Case{"PIC16F630 9 fla=1024 ee=128 pkg=14", 0x7FF, 128},
                        Case{"P16F628A 9 fla=2048 ee=128 pkg=18", 0xFFF, 128},
                        Case{"PIC16F_NEW 9 fla=8191 ee=256 pkg=40", 0x3FFF, 256},
                        Case{"PIC16F_NEW 9 fla=2047 pkg=40", 0xFFF, 0},
                        Case{"PIC12F6XX 9 fla=4095 ee=256 pkg=20", 0x1FFF, 256},
                        Case{"PIC12F6XX 9 fla=1023 pkg=8", 0x7FF, 0}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PIC16F886");
    EXPECT_EQ(DeviceOutWords()[0], c.lastAddress);
    EXPECT_EQ(DeviceOutWords()[1], 0x4200u);
    EXPECT_EQ(DeviceOutWords()[2], c.dataLength);
  }
  // Pic16FNew without data EEPROM offers neither the data write nor the erase list.
  Select("PIC16F_NEW 9 fla=63 pkg=40 cfg=2", "PIC16F886");
  const ScriptLines without = Describe();
  EXPECT_EQ(Count(without, "32 WrData"), 0);
  EXPECT_EQ(Count(without, "$Radio2:02,Erase(擦除方式)"), 0);
  EXPECT_EQ(Count(without, "$Radio3:00,Delay(延迟)"), 1);
  EXPECT_EQ(Tail(without, 3), (Lines{"n=VCAPEN0,v=1,a=1,b=4", "n=VCAPEN1,v=1,a=1,b=5", "$end"}));
  Select("PIC16F_NEW 9 fla=63 ee=64 pkg=40", "PIC16F886");
  const ScriptLines with = Describe();
  EXPECT_EQ(Head(with, 7), (Lines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData",
                                  "25 WtConfig"}));
  EXPECT_EQ(with.size(), 31u + 1 + 30 + 1);
  EXPECT_EQ(optionRecord[129], 2u);
  EXPECT_EQ(optionRecord[130], 0u);
  // Pic12F6xxPkg: five groups; groups 3 and 4 end with DEBUG, group 1 with WURE.
  for (int group : {1, 3, 4}) {
    SCOPED_TRACE(group);
    Select("PIC12F6XX 9 fla=63 pkg=20 cfg=" + std::to_string(group), "PIC16F690");
    const ScriptLines script = Describe();
    EXPECT_EQ(script.size(), 27u + 1 + 13 + 1);
    EXPECT_EQ(script[script.size() - 2], group == 1 ? "n=WURE,v=1,a=0,b=12" : "n=DEBUG,v=1,a=0,b=12");
    EXPECT_EQ(script[28], "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01");
  }
  Select("PIC12F6XX 9 fla=63 pkg=20", "PIC16F690");
  EXPECT_EQ(Describe()[14], "$Radio1:02,擦除方式");
  EXPECT_EQ(optionRecord[128], 2u);
  EXPECT_EQ(optionRecord[129], 7u);
  // Pic16F628A: its own group 0, CP on bit 13.
  Select("P16F628A 9 fla=64 pkg=18", "PIC16F628A");
  EXPECT_EQ(Tail(Describe(), 2), (Lines{"n=CP (加密),v=1,a=0,b=13", "$end"}));
}

}  // namespace
