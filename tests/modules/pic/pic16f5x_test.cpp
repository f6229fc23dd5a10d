// Pic16F5x ("PIC16F5X"): the flash baseline PIC16F54/57 chips, their commands with
// the upper bits set, batches of 16 words, two bulk erases and the ID words after
// the program memory.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_otp_test.h"
#include "support/pic_otp_chips.h"

namespace {

using namespace pictest;
using Core = qeltest::PicSerialOtpChip::Core;

// ---------------------------------------------------------------- the protocol description's steps as traces

// PowerUpChip (pin drivers off, VCC and the route's wait, the module's 10 ms, the
// begin, flush), then VPP on MCLR; with the register-20 write where asked.
Lines Entry(bool register20, int vpp = 15, int vcc = 25) {
  Lines lines = {"CmdWriteRegister 27 0",
                 "--- flush",
                 "CmdSetting SettingVccPin " + Number(vcc),
                 "--- flush",
                 "CmdWait10ms",
                 "CmdWait10ms",
                 "PicBegin",
                 "--- flush",
                 "CmdSetting SettingVppPin " + Number(vpp),
                 "--- flush"};
  // The write is only queued here. Its flush belongs to whatever follows, so callers must append
  // something that flushes. Blank, verify, write, read and the configuration read's first pass
  // expect it; erase, the configuration write and both passes to the ID words do not.
  if (register20) lines.push_back(Register20());
  return lines;
}
// VPP leaves before VCC. No flush follows the VCC line, so a finished trace ends on exactly these
// three lines, which the Tail checks rely on.
Lines Off() { return {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}; }
// A read does not move the chip on; the 0xF6 after it does. After ReadNext(n) the chip therefore
// stands n words further.
Lines ReadNext(int count) { return Repeat({PicReadWord(0xF4), PicCommand(0xF6)}, count); }
// The reply is 64 bytes long however few words were queued before it, even for a single
// configuration word.
Lines Reply64() { return {"CmdReply64", "--- read 64"}; }
// Sixteen words fill only 32 of the reply's 64 bytes, so 64 words take four batches.
Lines Batch() { return Join({ReadNext(16), Reply64()}); }
Lines Increments(int count) { return Lines(static_cast<size_t>(count), PicCommand(0xF6)); }
// 0xF2 loads the word, 0xF8 starts the pulse and 0xFE ends it after 2 ms. The closing 0xF6 steps
// to the next word, so consecutive calls program consecutive words and the number of 0xFE commands
// equals the number of words.
Lines ProgramWord(int word) {
  return {PicWriteWord(0xF2, word), PicCommand(0xF8), "CmdWait1ms", "CmdWait1ms", PicCommand(0xFE),
          "CmdWait100us", PicCommand(0xF6)};
}

const char* const kSmall = "PIC16F5X 0 fla=64 pkg=18";  // 64 words: four batches

class Pic16F5xTest : public PicOtpTest {
 protected:
  void SetUp() override {
    PicOtpTest::SetUp();
    // Has to match the VPP pin of "pkg=18", which is also Entry's default.
    chip.mclrPin = 15;
  }
  // The low bytes differ for every word of the 64, and n % 16 keeps each high byte within the
  // word's four upper bits. Word 5 becomes 0x24, 0x05, that is 0x0524.
  void Fill(int32_t words) {
    for (int32_t n = 0; n < words; ++n) {
      codeBuffer[2 * n] = static_cast<uint8_t>(n * 7 + 1);
      codeBuffer[2 * n + 1] = static_cast<uint8_t>(n % 16);
    }
  }
  // Copies the buffer low byte first and without masking, so a test that sets stray high bits in
  // the buffer must do so after this call.
  void ChipHoldsBuffer(int32_t words) {
    for (int32_t n = 0; n < words; ++n) chip.program[n] = static_cast<uint16_t>(codeBuffer[2 * n] | codeBuffer[2 * n + 1] << 8);
  }
  qeltest::PicSerialOtpChip chip{model, Core::Baseline, 64};
};

// ---------------------------------------------------------------- init and describe

TEST_F(Pic16F5xTest, PackagesSizesAndLevelsComeFromTheDeviceLine) {
  struct Case {
    const char* line;
    const char* design;
    std::vector<uint32_t> deviceOut;
    int vccTenths;
  };
  // The first expected word is the last byte address: 512 words give 2 * 512 - 1 = 1023. A "vcc="
  // of 3000 gives 30 tenths of a volt, while 2400 ends at the same 50 as a line without the key.
  const Case cases[] = {
      {"PIC16F5X 0 fla=512 pkg=18", "pic16dip18.bit", {1023, 0, 0, 8, 0, 16, 0x1FFFF800, 0}, 50},
      {"PIC16F5X 0 fla=2048 pkg=29 vcc=3000", "pic16dip29.bit", {4095, 0, 0, 8, 0, 10, 0x00600280, 4}, 30},
      {"PIC16F5X 5 fla=512 pkg=18 vcc=2400", "pic16dip18.bit", {1023, 0, 0, 8, 0, 16, 0x1FFFF800, 0}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PIC16F54");
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(DeviceOutWords(), c.deviceOut);
    EXPECT_EQ(model.VccLevel(), c.vccTenths);
    EXPECT_EQ(model.VppLevel(), 127);
  }
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config",
                                     "$DisTool:", "26,28,30,31,", "$Gridw:Address", "User.ID", "1234",
                                     "$Radio1:00,震荡方式配置", "LP(低频晶震)", "XT(普通晶震)", "HS(高频晶震)",
                                     "RC(阻容振荡)", "$Grid1:", "n=WDTE (看门狗),v=1,a=0,b=2,l=1",
                                     "n=CP (加密保护),v=1,a=0,b=3", "$end"}));
  // A package the module does not know: refused, nothing loaded.
  for (const char* line : {"PIC16F5X 0 fla=512 pkg=28", "PIC16F5X 0 fla=512", "PIC16F5X 20 fla=512 pkg=18"}) {
    SCOPED_TRACE(line);
    // Clears earlier messages so that the comparison sees just the refusal of this line.
    ui.ClearMessages();
    Select(line, "PIC16F54");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
  }
}

// ---------------------------------------------------------------- erase

TEST_F(Pic16F5xTest, EraseIsTwoBulkErasesAroundThePassOverTheProgramMemory) {
  Select(kSmall, "PIC16F54");
  chip.program.assign(64, 0x0123);
  chip.config = 0x0FF0;
  // Starts from a failure left over, so the 0 expected below cannot be a flag that simply was
  // never touched.
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.bulkErases, 2);
  EXPECT_EQ(chip.program[63], 0x0FFF);
  EXPECT_EQ(chip.config, 0x0FFF);
  // Entry leaves the chip at the configuration word, where the first bulk erase is given. The
  // second comes after 1 + 128 increments, beyond the 64 program words.
  EXPECT_TRACE(Trace(), Join({Entry(false), PowerCheck(), {PicCommand(0x09), "CmdWait10ms", "CmdWait10ms"},
                              Increments(1), Increments(128), {PicCommand(0x09), "CmdWait10ms", "CmdWait10ms"},
                              {"--- flush"}, Off()}));
}

// ---------------------------------------------------------------- blank check and verify

TEST_F(Pic16F5xTest, BlankChecksTheConfigurationNibbleThenEveryBatch) {
  Select(kSmall, "PIC16F54");
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  // The configuration word comes first and has a reply of its own, ahead of the four batches.
  EXPECT_TRACE(Trace(), Join({Entry(true), PowerCheck(), ReadNext(1), Reply64(), Batch(), Batch(), Batch(), Batch(),
                              Off()}));
  EXPECT_FALSE(RunWindowOpen());

  struct Case {
    const char* what;
    uint16_t config;
    int word;  // -1: none
    int flag;
    int address;
    int data;
    int batches;  // read before the check stopped
  };
  // Word 40 lies in batch 40 / 16 = 2, so three batches are read and the byte address is 80. The
  // data is the low byte of 0x0E5C.
  const Case cases[] = {
      {"a programmed configuration bit above the nibble passes", 0x0EFF, -1, 0, 0x77, 0x77, 4},
      {"a programmed configuration nibble fails without an address", 0x0FFE, -1, 1, 0x77, 0x77, 0},
      {"a word of the third batch", 0x0FFF, 40, 1, 80, 0x5C, 3},
      {"the last word", 0x0FFF, 63, 1, 126, 0x5C, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chip.program.assign(64, 0x0FFF);
    chip.config = c.config;
    if (c.word >= 0) chip.program[static_cast<size_t>(c.word)] = 0x0E5C;
    // A marker value: the cases that report no address must leave both variables at 0x77.
    errorAddress = errorData = 0x77;
    EXPECT_EQ(Run(OpBlank), c.flag);
    EXPECT_EQ(errorAddress, c.address);
    EXPECT_EQ(errorData, c.data);
    const Lines trace = Trace();
    EXPECT_EQ(Count(trace, "CmdReply64"), 1 + 1 + c.batches);  // the power check, the configuration word
    EXPECT_EQ(Tail(trace, 3), Off());
  }
}

TEST_F(Pic16F5xTest, VerifyComparesLowBytesAndHighNibblesBatchByBatch) {
  Select(kSmall, "PIC16F54");
  Fill(64);
  ChipHoldsBuffer(64);
  // Byte 11 is the high byte of word 5. It changes after the chip was filled, so buffer and chip
  // now differ above the nibble.
  codeBuffer[11] |= 0xF0;  // above the nibble: not compared, not changed
  chip.replyHighBits = 0xA0;
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(codeBuffer[11] & 0xF0, 0xF0);
  EXPECT_TRACE(Trace(), Join({Entry(true), PowerCheck(), Increments(1), Batch(), Batch(), Batch(), Batch(), Off()}));

  // Flips a bit in the high nibble of word 37 only. The low byte still matches, so the reported
  // data equals the buffer's byte 74, and the check stops in the third batch.
  chip.program[37] ^= 0x0200;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 74);
  EXPECT_EQ(errorData, codeBuffer[74]);
  EXPECT_EQ(Progress(), 74);
  EXPECT_EQ(Count(Trace(), "CmdReply64"), 1 + 3);
}

// ---------------------------------------------------------------- write and read

TEST_F(Pic16F5xTest, WriteProgramsEveryWordWithAFlushPerEightWords) {
  Select(kSmall, "PIC16F54");
  Fill(64);
  codeBuffer[3] = 0xF5;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(codeBuffer[3], 0x05);  // the buffer's high nibbles cleared first
  for (int32_t n = 0; n < 64; ++n) ASSERT_EQ(chip.program[n], codeBuffer[2 * n] | codeBuffer[2 * n + 1] << 8) << n;
  const Lines trace = Trace();
  const Lines head = Join({{"CmdSetting SettingVppPin 0", "--- flush"}, Entry(true), PowerCheck(), Increments(1),
                           ProgramWord(codeBuffer[0] | codeBuffer[1] << 8), {"--- flush"},
                           ProgramWord(codeBuffer[2] | codeBuffer[3] << 8)});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, PicCommand(0xFE)), 64);
  // The head already holds the flush after word 0. Words 8, 16 .. 56 add seven, then come the
  // closing flush and the one inside Off.
  EXPECT_EQ(Count(trace, "--- flush"), Count(head, "--- flush") + 7 + 2);
  EXPECT_EQ(Tail(trace, 4), Join({{"--- flush"}, Off()}));
}

// Each batch of 16 words stores its 32 bytes: nothing lands past the code area.
TEST_F(Pic16F5xTest, ReadStoresEachBatchsWordsAndNothingBeyond) {
  Select(kSmall, "PIC16F54");
  for (int32_t n = 0; n < 64; ++n) chip.program[n] = static_cast<uint16_t>(0x0800 | n * 3);
  chip.replyHighBits = 0xF0;
  // Fills twice the 128 bytes of the code area. Storing a whole 64-byte reply for the last batch,
  // at byte 96, would overwrite the marker from byte 128 on.
  std::fill(codeBuffer, codeBuffer + 256, 0x5A);
  EXPECT_EQ(Run(OpRead), 0);
  for (int32_t n = 0; n < 64; ++n) {
    ASSERT_EQ(codeBuffer[2 * n], static_cast<uint8_t>(n * 3)) << n;
    ASSERT_EQ(codeBuffer[2 * n + 1], 0x08) << n;
  }
  for (int32_t i = 128; i < 256; ++i) ASSERT_EQ(codeBuffer[i], 0x5A) << i;
  EXPECT_TRACE(Trace(), Join({Entry(true), PowerCheck(), Increments(1), Batch(), Batch(), Batch(), Batch(), Off()}));
  EXPECT_EQ(LogLines(), Lines{"OK"});
}

// ---------------------------------------------------------------- configuration

TEST_F(Pic16F5xTest, ReadConfigurationLogsTheLowNibbleAndFindsTheIdWords) {
  qeltest::PicSerialOtpChip big(model, Core::Baseline, 512);
  Select("PIC16F5X 0 fla=512 pkg=18", "PIC16F54");
  big.config = 0x0FFF;
  big.ids = {0x0FF1, 0x0FF2, 0x0FFA, 0x0FFB};
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Config=000f"});
  EXPECT_EQ(optionRecord[0], 0x0FFFu);
  EXPECT_EQ(optionRecord[128], 3u);
  // The low nibble of each ID word is one digit, the first word giving the highest: 1, 2, A, B.
  EXPECT_EQ(optionRecord[64], 0x12ABu);
  // Configuration and ID words are read in two separate program-mode entries. The second needs 513
  // increments: one past the configuration word and 512 past the program memory.
  EXPECT_TRACE(Trace(), Join({Entry(true), PowerCheck(), ReadNext(1), Reply64(), Off(), ThenNextWrite(), Entry(false), Increments(513), ReadNext(4),
                              Reply64(), Off()}));
}

TEST_F(Pic16F5xTest, TheIdWordsLieBehindTheProgramMemoryOfThePackage) {
  struct Case {
    const char* line;
    int increments;
  };
  const Case cases[] = {{"PIC16F5X 0 fla=2048 pkg=29", 2049}, {"PIC16F5X 0 fla=512 pkg=18", 513}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PIC16F57");
    EXPECT_EQ(Run(OpReadConfig), 0);
    // One increment follows the configuration word, then come those leading to the ID words, then
    // one after each of the four ID words. Writing gives the same total because ProgramWord also
    // ends in 0xF6.
    EXPECT_EQ(Count(Trace(), PicCommand(0xF6)), 1 + c.increments + 4);
    EXPECT_EQ(Run(OpWriteConfig), 0);
    EXPECT_EQ(Count(Trace(), PicCommand(0xF6)), 1 + c.increments + 4);
  }
}

TEST_F(Pic16F5xTest, WriteConfigurationTakesTheOscillatorChoiceAndTheUserId) {
  qeltest::PicSerialOtpChip big(model, Core::Baseline, 512);
  big.mclrPin = 15;
  Select("PIC16F5X 0 fla=512 pkg=18", "PIC16F54");
  optionRecord[0] = 0x0FF7;
  optionRecord[128] = 2;
  optionRecord[64] = 0x1234;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  // The oscillator choice replaces the two lowest bits: 0x0FF7 with choice 2 becomes 0x0FF6.
  EXPECT_EQ(big.config, 0x0FF6);
  // Each ID word is the low byte of the ID shifted right by 12, 8, 4 and 0 bits, so neighbouring
  // words share a digit.
  EXPECT_EQ((std::vector<uint16_t>(big.ids.begin(), big.ids.end())), (std::vector<uint16_t>{0x01, 0x12, 0x23, 0x34}));
  EXPECT_TRACE(Trace(), Join({Entry(false), ProgramWord(0x0FF6), {"--- flush"}, Off(), ThenNextWrite(), Entry(false), Increments(513),
                              ProgramWord(0x01), ProgramWord(0x12), ProgramWord(0x23), ProgramWord(0x34),
                              {"--- flush"}, Off()}));
  // A choice beyond the list counts as its last item.
  optionRecord[128] = 7;
  // Back to all ones, so the expected 0x0FF7 has to come from the second write: choice 7 counts as
  // 3 and sets both low bits.
  big.config = 0x0FFF;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(big.config, 0x0FF7);
}

}  // namespace
