// Pic16F87xA ("PIC1687XA"): 14-bit flash PIC16 chips through their serial
// programming interface.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_module_test.h"

namespace {

using namespace pictest;
using qeltest::PicFlashChip;

// ---------------------------------------------------------------- the protocol description's steps as traces

// Program-mode entry on the DIP40 pins (VPP 1, VCC 32, GND 31): pin drivers off,
// ground, VCC, a wait and the begin, then VPP and the register-20 write.
Lines Entry(int vpp = 1, int vcc = 32, int gnd = 31) {
  // Supply and pin changes are each followed by a flush, so they go out one by one and in this
  // order: ground, VCC, then VPP last. The defaults belong to the 40-pin package; the other
  // packages pass their own pins, such as Entry(22, 11, 10) for pkg=44.
  return {"CmdWriteRegister 27 0",
          "--- flush",
          "CmdSetting SettingGndPin " + Number(gnd),
          "--- flush",
          "CmdSetting SettingVccPin " + Number(vcc),
          "--- flush",
          "CmdWait10ms",
          "CmdWait10ms",
          "PicBegin",
          "--- flush",
          "CmdSetting SettingVppPin " + Number(vpp),
          "--- flush",
          Register20()};
}
// Write, blank check, read, configuration and data traces start this way. Verify, erase and the
// identification read are expected to start with the bare Entry().
Lines CheckedEntry() { return Join({Entry(), PowerCheck()}); }
// VPP is removed and flushed before VCC goes, the reverse of the order in Entry().
Lines Exit() { return {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}; }

// The read command leaves the chip on the same word; command 0x06 then steps to the next one, so
// no address is ever sent.
Lines ReadNextWord() { return {PicReadWord(0x04), PicCommand(0x06)}; }
// A word is two reply bytes, so 32 words fill exactly one 64-byte reply, which is fetched once
// after the whole batch.
Lines ReadBatch(int words = 32) {
  return Join({Repeat(ReadNextWord(), words), {"CmdReply64", "--- read 64"}});
}
// Load the word, start programming with 0x18, wait, end it with 0x17, then step on with 0x06. The
// wait lines come from the vector constructor that takes a count and a value, so waits = 5 gives
// five separate "CmdWait1ms" lines.
Lines ProgramWord(int word, int waits = 1) {
  return Join({{PicWriteWord(0x02, word), PicCommand(0x18)}, Lines(static_cast<size_t>(waits), "CmdWait1ms"),
               {PicCommand(0x17), PicCommand(0x06)}});
}

// 0x20 words make one read batch and 64 data locations make two, which the expected traces below
// rely on.
const char* const kPic877A = "PIC1687XA 8 fla=0x20 ee=64 pkg=40";

class Pic16F87xATest : public PicModuleTest {
 protected:
  // Odd addresses hold the high byte of a word and are masked with 0x3F, so each word fits in 14
  // bits and a write need not change it. Bytes 0 and 1 become 0x01 and 0x05, which is the word
  // 0x0501.
  void Fill(int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) codeBuffer[i] = static_cast<uint8_t>(i % 2 ? (i * 5) & 0x3F : i * 7 + 1);
  }
};

// ---------------------------------------------------------------- describe and init

TEST_F(Pic16F87xATest, DescribesTheChipItsOptionsAndItsConfigurationGroup) {
  Select("PIC1687XA 8 fla=0x2000 ee=256 pkg=40 cfg=1", "PIC16F877A");
  // The first value is the last byte address of the code area, two bytes a word: 2 * 0x2000 - 1 =
  // 0x3FFF. Then come the data window's start 0x4200 and its 256 bytes; the last three are the
  // ground pin and the two halves of the contact mask.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0x4200, 256, 8, 0, 31, 0xFFFFFFFF, 0x1FF}));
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
                                     "User.ID",
                                     "FFFF",
                                     "Manufactory.ID",
                                     "FFFF",
                                     "$Radio1:01,Erase Mode",
                                     "Code+Data",
                                     "Code+Data+Config",
                                     "$Radio2:03,Osc(震荡方式)",
                                     "LP(低频晶震)",
                                     "XT(普通晶震)",
                                     "HS(高频晶震)",
                                     "RC(阻容振荡)",
                                     "$Grid1:",
                                     "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01",
                                     "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02",
                                     "n=WDTEN (看门狗),l=1,v=1,a=0,b=2",
                                     "n=PWRTE,v=1,a=0,b=3",
                                     "n=BODEN,l=1,v=1,a=0,b=6",
                                     "n=LVP,l=1,v=1,a=0,b=7",
                                     "n=CPD (Data加密),v=1,a=0,b=8",
                                     "n=WRT0,v=1,a=0,b=9",
                                     "n=WRT1,v=1,a=0,b=10",
                                     "n=DEBUG,v=1,a=0,b=11",
                                     "n=CP (加密),v=1,a=0,b=13",
                                     "$end"}));
  // Group 4 has ten CP rows; group 9 does not exist.
  Select("PIC1687XA 9 fla=0x400 ee=64 pkg=18 cfg=4", "PIC16F84A");
  const ScriptLines script = Describe();
  EXPECT_EQ(std::count(script.begin(), script.end(), "n=CP (加密),v=1,a=0,b=13"), 1);
  // 22 lines come before the grid, then its "$Grid1:" heading, 14 rows and "$end".
  EXPECT_EQ(script.size(), 22u + 1 + 14 + 1);
  Select("PIC1687XA 8 fla=0x2000 pkg=40 cfg=9", "PIC16F877A");
  // An unknown group still gets its grid heading, with no rows under it.
  EXPECT_EQ(Tail(Describe(), 2), (Lines{"$Grid1:", "$end"}));
  // Without "fla=" and "ee=" the code area is empty and there is no data window.
  Select("PIC1687XA 8 pkg=40", "PIC16F877A");
  // With zero words, 2 * 0 - 1 wraps around to 0xFFFFFFFF in 32 bits.
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFFFFFu);
  EXPECT_EQ(DeviceOutWords()[2], 0u);
}

TEST_F(Pic16F87xATest, InitLoadsThePackagesDesignAndSetsTheLevels) {
  Select(kPic877A, "PIC16F877A");
  EXPECT_EQ(Init(), 0);
  // VPP is switched off before a level is touched, and each level gets a flush and 10 ms to
  // settle. Without "vcc=" the VCC level is 50; the VPP level is first set to 0 and only then to
  // 127.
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
  Select("PIC1687XA 8 fla=0x20 pkg=40 vcc=3300", "PIC16F877A");
  // "vcc=" is divided by 100 to give the level, so 3300 becomes 33.
  EXPECT_EQ(model.VccLevel(), 33);
}

TEST_F(Pic16F87xATest, ThePackageChoosesDesignPinsAndContactMask) {
  struct Case {
    const char* line;
    const char* design;
    std::vector<uint32_t> words;  // DeviceOut 5..7
    Lines entry;                  // the start of an operation's program-mode entry
  };
  // Packages 44 and 45 share their supply pins but differ in design and contact mask. The
  // in-system row has an empty entry, which the loop skips; its pins are checked after the loop
  // instead.
  const Case cases[] = {
      {"PIC1687XA 8 fla=0x20 pkg=44", "pic16plcc44.bit", {10, 0x248600, 0}, Entry(22, 11, 10)},
      {"PIC1687XA 8 fla=0x20 pkg=45", "pic16qfp44.bit", {10, 0x290600, 0}, Entry(22, 11, 10)},
      {"PIC1687XA 4 fla=0x20 pkg=40", "pic16dip40.bit", {31, 0xFFFFFFFF, 0x1FF}, Entry(1, 32, 31)},
      {"PIC1687XA 2 fla=0x20 pkg=28", "pic16dip28.bit", {25, 0xFFFFFF80, 7}, Entry(7, 26, 25)},
      {"PIC1687XA 6 fla=0x20 pkg=18", "pic16dip18.bit", {16, 0x1FFFF800, 0}, Entry(15, 25, 16)},
      {"PIC1687XA 8 fla=0x20 pkg=40 isp=1", "pic16isp.bit", {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PIC16F877A");
    EXPECT_EQ(LoadedDesign(), c.design);
    const std::vector<uint32_t> words = DeviceOutWords();
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 5, words.end()), c.words);
    // No simulated chip is attached here, so the result of the blank check is not looked at, only
    // the start of its trace.
    Run(OpBlank);
    if (!c.entry.empty()) {
      EXPECT_EQ(Head(Trace(), c.entry.size()), c.entry);
    }
  }
  // In system: VPP on socket pin 22, VCC on 21, ground to no pin.
  const Lines trace = Trace();
  // The trace is the one left by the last case of the loop, so the isp=1 row has to stay last in
  // the table.
  EXPECT_EQ(Count(trace, "CmdSetting SettingVppPin 22"), 1);
  EXPECT_EQ(Count(trace, "CmdSetting SettingVccPin 21"), 1);
  EXPECT_EQ(Count(trace, "CmdWriteRegister 29 134"), 1);
}

TEST_F(Pic16F87xATest, AChipWithoutADesignOrBeyondTheBufferIsRefused) {
  for (const char* line : {"PIC1687XA 8 fla=0x20", "PIC1687XA 8 fla=0x20 pkg=20", "PIC1687XA 20 fla=0x20 pkg=40",
                           "PIC1687XA 8 fla=0x800000 pkg=40", "PIC1687XA 8 fla=0x20 ee=16777216 pkg=40"}) {
    SCOPED_TRACE(line);
    // A valid chip is selected first, so the refused line also has to displace a working
    // selection. If the old chip stayed active, the read below would send commands.
    Select(kPic877A, "PIC16F877A");
    ui.ClearMessages();
    Select(line, "PIC16F877A");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// ---------------------------------------------------------------- identification

TEST_F(Pic16F87xATest, AnotherChipIsLoggedAndNothingMoreIsSent) {
  Select("PIC1687XA 8 #0E,20 fla=0x20 pkg=40", "PIC16F877A");
  PicFlashChip chip(model, 0x10, 64);
  chip.config[6] = 0x0E40;  // a PIC16F876A
  // The flag starts clear, so the failure below comes from this run and not from an earlier one.
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 1);
  // Word 0x00 moves the chip to its configuration area, where eight reads cover locations 0 to 7
  // and so the identification at 6. On a mismatch the supplies are switched off at once, with no
  // power check and no second entry.
  EXPECT_TRACE(Trace(), Join({Entry(), {PicWriteWord(0x00, 0x00FF)}, Repeat(ReadNextWord(), 8),
                              {"CmdReply64", "--- read 64"}, Exit()}));
  EXPECT_EQ(LogLines(), Lines{"Type error!"});
  // The bytes that were read are kept low byte first: 0x0E40 gives 0x40, then 0x0E.
  EXPECT_EQ(chipId[0], 0x40);
  EXPECT_EQ(chipId[1], 0x0E);
  EXPECT_EQ(chip.programCycles, 0);

  // The right chip passes and the write follows; the revision bits do not count.
  chip.config[6] = 0x0E27;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpWrite), 0);
  // One programming cycle for each of the 0x20 words.
  EXPECT_EQ(chip.programCycles, 32);
  EXPECT_TRUE(LogLines().empty());
}

// ---------------------------------------------------------------- code

TEST_F(Pic16F87xATest, WriteProgramsEveryWordAndFlushesEveryEight) {
  Select(kPic877A, "PIC16F877A");
  Fill(0x40);
  codeBuffer[3] = 0xFF;  // bits 14 and 15 are cleared before writing
  PicFlashChip chip(model, 0x20, 64);
  // A failure flag left from before must not make a good run fail.
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  // The mask is applied to the buffer itself, not just to the words sent: 0xFF & 0x3F leaves 0x3F
  // at the high byte of word 1.
  EXPECT_EQ(codeBuffer[3], 0x3F);
  Lines words;
  for (int32_t i = 0; i < 0x40; i += 2) {
    Append(words, ProgramWord(codeBuffer[i] | codeBuffer[i + 1] << 8));
    // i counts bytes, so i % 16 == 0 is true at words 0, 8, 16 and 24. The flush therefore follows
    // the first word of each group of eight, not the last, and one more flush is needed after the
    // loop for the remaining words.
    if (i % 16 == 0) words.push_back("--- flush");
  }
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVppPin 0", "--- flush"}, CheckedEntry(), words, {"--- flush"}, Exit()}));
  for (int32_t n = 0; n < 0x20; ++n) EXPECT_EQ(chip.program[n], codeBuffer[2 * n] | codeBuffer[2 * n + 1] << 8) << n;

  // "dly=5": five 1 ms waits in every program cycle.
  Select("PIC1687XA 8 fla=0x20 pkg=40 dly=5", "PIC16F877A");
  Run(OpWrite);
  // 5 * 32 = 160 waits, which also shows that entry, power check and exit add no 1 ms waits of
  // their own.
  EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 5 * 0x20);
}

TEST_F(Pic16F87xATest, BlankAndVerifyStopAtTheFirstWordThatDiffers) {
  Select(kPic877A, "PIC16F877A");
  PicFlashChip chip(model, 0x20, 64);
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({CheckedEntry(), ReadBatch(), Exit()}));
  chip.program[0x13] = 0x3F7F;
  EXPECT_EQ(Run(OpBlank), 1);
  // Word 0x13 starts at byte 2 * 0x13 = 0x26. Its low byte 0x7F is the one that is not blank, and
  // the error data is what the chip returned.
  EXPECT_EQ(errorAddress, 0x26);
  EXPECT_EQ(errorData, 0x7F);

  // Verify compares the low byte exactly and the high byte under 0x3F.
  for (int32_t n = 0; n < 0x20; ++n) {
    chip.program[n] = static_cast<uint16_t>(0x1000 + n * 3);
    codeBuffer[2 * n] = static_cast<uint8_t>(chip.program[n]);
    // Bits 14 and 15 are set in the buffer but not in the chip, so verify passes only if it masks
    // them off.
    codeBuffer[2 * n + 1] = static_cast<uint8_t>(chip.program[n] >> 8 | 0xC0);
  }
  EXPECT_EQ(Run(OpVerify), 0);
  // Verify has no power check, only an extra flush between entry and the first batch.
  EXPECT_TRACE(Trace(), Join({Entry(), {"--- flush"}, ReadBatch(), Exit()}));
  chip.program[0x1A] ^= 0x0100;
  EXPECT_EQ(Run(OpVerify), 1);
  // The flipped bit is in the high byte, yet the error is reported at the word's even address, 2 *
  // 0x1A = 0x34, together with the low byte, which still matches the buffer.
  EXPECT_EQ(errorAddress, 0x34);
  EXPECT_EQ(errorData, codeBuffer[0x34]);
}

// Whole batches of 32 words: Read stores the words past the last address too.
TEST_F(Pic16F87xATest, ReadPlacesWholeBatchesAndClearsTheHighBits) {
  // 0x30 words are one and a half batches, so the read is rounded up to two, 0x40 words or 0x80
  // buffer bytes. A caller must expect bytes 0x60 to 0x7F to be overwritten as well.
  Select("PIC1687XA 8 fla=0x30 pkg=40", "PIC16F877A");
  PicFlashChip chip(model, 0x40, 64);
  for (int32_t n = 0; n < 0x40; ++n) chip.program[n] = static_cast<uint16_t>(0x2A00 + n);
  codeBuffer[0x7F] = 0xEE;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({CheckedEntry(), ReadBatch(), ReadBatch(), Exit()}));
  // Word 0x2F, the last one inside the chip's size, lies at bytes 0x5E and 0x5F, low byte first.
  EXPECT_EQ(codeBuffer[0x5E], 0x2F);
  EXPECT_EQ(codeBuffer[0x5F], 0x2A);
  EXPECT_EQ(codeBuffer[0x7E], 0x3F);  // a word past the last address
  EXPECT_EQ(LogLines(), Lines{"OK"});
}

TEST_F(Pic16F87xATest, EraseByTheEraseMode) {
  Select(kPic877A, "PIC16F877A");
  PicFlashChip chip(model, 0x20, 64);
  struct Case {
    uint32_t mode;
    int erases;
    uint16_t configAfter;
  };
  // Mode 0 must leave the configuration word at 0x1234; mode 1 must return it to the erased value
  // 0x3FFF. Both take a single erase.
  for (const Case& c : {Case{0, 1, 0x1234}, Case{1, 1, 0x3FFF}}) {
    SCOPED_TRACE(c.mode);
    chip.erases = 0;
    chip.config[7] = 0x1234;
    chip.program[3] = 0;
    // Option word 128 carries the erase mode that the operation reads.
    optionRecord[128] = c.mode;
    errorFlag = 1;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(chip.erases, c.erases);
    EXPECT_EQ(chip.config[7], c.configAfter);
    if (c.mode == 1) {
      // The entry runs twice with no exit between. Word 0x00 then moves to the configuration area
      // before the erase commands, and the exit is followed by another 10 ms and a second VCC off.
      EXPECT_TRACE(Trace(), Join({Entry(), Entry(), {PicWriteWord(0x00, 0x3FFF), PicCommand(0x1F), PicCommand(0x08),
                                                     "CmdWait10ms", "--- flush"},
                                  Exit(), {"--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));
    }
  }
}

// An erase mode outside "Code+Data" and "Code+Data+Config" (from an edited
// project, say) has no erase: the Erase sends nothing, not even the identification
// read, and fails with a line that names the mode; no supply reaches the chip.
TEST_F(Pic16F87xATest, AnEraseModeOutsideTheListSendsNothingAndFails) {
  PicFlashChip chip(model, 0x20, 64);
  // The identification matches the second line below, so a refusal there cannot be put down to a
  // wrong chip.
  chip.config[6] = 0x0E27;
  for (const char* line : {kPic877A, "PIC1687XA 8 #0E,20 fla=0x20 ee=64 pkg=40"}) {
    Select(line, "PIC16F877A");
    SCOPED_TRACE(line);
    chip.config[7] = 0x1234;
    // 2 is the first value past the list, and 0xFFFFFFFF would pass an upper-bound check made on a
    // signed number.
    for (uint32_t mode : {2u, 5u, 0xFFFFFFFFu}) ExpectEraseModeRefused(mode);
    EXPECT_EQ(chip.erases, 0);
    EXPECT_EQ(chip.config[7], 0x1234);
  }
}

// ---------------------------------------------------------------- configuration

TEST_F(Pic16F87xATest, TheUserIdAndConfigurationWordRoundTrip) {
  Select(kPic877A, "PIC16F877A");
  PicFlashChip chip(model, 0x20, 64);
  chip.config[6] = 0x0E27;
  // Option word 64 holds the user ID and word 0 the configuration word.
  optionRecord[64] = 0x1234;
  optionRecord[0] = 0x3F72;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  // The ID is spread over four locations, shifted by 12, 8, 4 and 0 bits and cut to a byte: 0x1234
  // gives 0x01, 0x12, 0x23, 0x34. Each of those writes steps on by one, so three more steps lead
  // from location 4 to the configuration word at 7, which is programmed with 0x08 and a 10 ms
  // wait.
  EXPECT_TRACE(Trace(), Join({CheckedEntry(), {PicWriteWord(0x00, 0x3FFF)}, ProgramWord(0x01), ProgramWord(0x12),
                              ProgramWord(0x23), ProgramWord(0x34), Repeat({PicCommand(0x06)}, 3),
                              {PicWriteWord(0x02, 0x3F72), PicCommand(0x08), "CmdWait10ms", "--- flush"}, Exit()}));
  EXPECT_EQ((std::vector<uint16_t>(chip.config.begin(), chip.config.begin() + 4)),
            (std::vector<uint16_t>{0x01, 0x12, 0x23, 0x34}));
  EXPECT_EQ(chip.config[7], 0x3F72);

  // Cleared so that the values checked below can only come from the chip.
  optionRecord[64] = 0;
  optionRecord[0] = 0;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[64], 0x1234u);
  EXPECT_EQ(optionRecord[0], 0x3F72u);
  // The identification goes to option word 65 without its revision bits: 0x0E27 becomes 0x0E20.
  EXPECT_EQ(optionRecord[65], 0x0E20u);
  EXPECT_EQ(LogLines(), Lines{"Config = 3f72"});

  // The log line of the write shows the whole 32-bit word, and a blank after it.
  MainForm->RichEdit2->Clear();
  optionRecord[0] = 0xFFFF3FFF;
  Run(OpWriteConfig);
  EXPECT_EQ(LogLines(), Lines{"Config = ffff3fff "});
}

// ---------------------------------------------------------------- data EEPROM

TEST_F(Pic16F87xATest, DataIsWrittenOneByteAWriteAndEveryLocationIsReadBack) {
  Select(kPic877A, "PIC16F877A");
  PicFlashChip chip(model, 0x20, 64);
  // The data window starts at 0x4200 in the same buffer as the code. The values run from 0xA0 to
  // 0xDF, so no two locations hold the same byte.
  for (int32_t k = 0; k < 64; ++k) codeBuffer[0x4200 + k] = static_cast<uint8_t>(0xA0 + k);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWriteData), 0);
  for (int32_t k = 0; k < 64; ++k) EXPECT_EQ(chip.data[k], 0xA0 + k) << k;
  const Lines trace = Trace();
  // Data uses load command 0x03 and a 10 ms wait where code uses 0x02 and 1 ms.
  const Lines first = Join({{"CmdSetting SettingVppPin 0", "--- flush"}, CheckedEntry(),
                            {PicWriteWord(0x03, 0xA0), PicCommand(0x18), "CmdWait10ms", PicCommand(0x17),
                             PicCommand(0x06), "--- flush"}});
  EXPECT_TRACE(Head(trace, first.size()), first);
  // The read-back: two batches of 32 locations.
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 2);

  // A location that does not take fails the write with its buffer address.
  chip.dataProgrammed = [](int32_t location, uint8_t value) {
    return static_cast<uint8_t>(location == 45 ? value ^ 0x10 : value);
  };
  EXPECT_EQ(Run(OpWriteData), 1);
  EXPECT_EQ(errorAddress, 0x4200 + 45);
  // The error data is the byte read from the chip, not the one that was to be written.
  EXPECT_EQ(errorData, (0xA0 + 45) ^ 0x10);
}

TEST_F(Pic16F87xATest, ReadDataPutsTheLowBytesAt4200) {
  Select(kPic877A, "PIC16F877A");
  PicFlashChip chip(model, 0x20, 64);
  for (int32_t k = 0; k < 64; ++k) chip.data[k] = static_cast<uint8_t>(k * 3);
  EXPECT_EQ(Run(OpReadData), 0);
  for (int32_t k = 0; k < 64; ++k) EXPECT_EQ(codeBuffer[0x4200 + k], k * 3) << k;
  // Each location comes back as two reply bytes, so 32 of them fill a reply as with code, but only
  // the low byte is stored.
  const Lines batch = Join({Repeat({PicReadWord(0x05), PicCommand(0x06)}, 32), {"CmdReply64", "--- read 64"}});
  EXPECT_TRACE(Trace(), Join({CheckedEntry(), batch, batch, Exit()}));
  EXPECT_EQ(LogLines(), Lines{"OK,Data 存放在文件缓冲区4200h开始"});
}

}  // namespace
