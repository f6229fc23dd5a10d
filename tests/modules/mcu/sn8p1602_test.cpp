// Sn8P1602 ("SN8P1602"): the Sonix parallel one-time-programmable chips.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/mcu/mcu_entries.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;

std::string High(int line) { return "CmdPort2 " + Hex(0x80 | line); }
std::string Low(int line) { return "CmdPort2 " + Hex(line); }
Lines Ticks(int count) { return Lines(static_cast<size_t>(count), "CmdWait1ms"); }

// The power-up of row 1 (VCC 25, VPP 15) and the power check.
Lines PowerUp() {
  return Join({VccLevel(4400), {High(1), Low(1), High(9), High(8), High(7), High(5), High(3)},
               Setting("SettingVccPin 25"), {"CmdWait10ms"}, Ticks(4), Setting("SettingVppPin 15"), Ticks(2),
               {Low(5), "--- flush"}, PowerCheck()});
}

Lines Sample() { return {Low(8), "CmdSampleBus", High(8)}; }
Lines Clock() { return {Low(7), High(7)}; }

Lines ReadWord(bool wordSelect) {
  if (!wordSelect) return Join({Sample(), Clock(), Sample(), Clock()});
  return Join({{Low(3)}, Sample(), {High(3)}, Sample(), Clock()});
}

// 32 words give 64 samples, exactly what one 64-byte reply holds.
Lines Block(bool wordSelect) { return Join({Repeat(ReadWord(wordSelect), 32), {"CmdReply64", "--- read 64"}}); }

Lines Pulse() { return Join({{Low(9), "CmdWait100us", "CmdWait100us", "CmdWait100us", "CmdWait100us", High(9)}, Clock()}); }

Lines WriteWord(bool wordSelect, int low, int high) {
  if (!wordSelect) return Join({{"CmdPort0 " + Hex(low)}, Pulse(), {"CmdPort0 " + Hex(high)}, Pulse()});
  return Join({{"CmdPort0 " + Hex(low), Low(3), "CmdPort0 " + Hex(high), High(3)}, Pulse()});
}

class Sn8P1602Test : public McuModuleTest {
 protected:
  // Row 1 with 16 words: code-last 31.
  void SelectChip(const std::string& keys = "len=16") { Select("SN8P1602 1 " + keys, "SN8P1602-18Pin"); }
  qeltest::SonixParallelChip chip{model, 2048, false};
};

TEST_F(Sn8P1602Test, DescribesTheChipAndInitSetsUpTheDesign) {
  SelectChip("len=1024");
  // 1024 words are 2048 bytes, so code-last is 2047. The mask 0x1FFFF800 has bits 11 to 28 set,
  // the 18 socket pins 12 to 29.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 0, 0, 8, 0, 16, 0x1FFFF800, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "$DisTool:", "21,25,26,28,29,30,31,",
                                     "$Radio1:00,Option", "Unlock(不加密)", "Lock(加密)", "$Grid1:", "$end"}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "18 Pin");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"CmdSetting SettingGndPin 16", "--- flush"}, VccLevel(5000),
                              VppLevel(12500)}));
  EXPECT_EQ(LoadedDesign(), "sn8p1602.bit");
}

// "hls=" 0: each byte its own address step; otherwise one per word, line 3
// choosing the byte.
TEST_F(Sn8P1602Test, ReadTakesOneOrTwoAddressStepsPerWord) {
  for (bool wordSelect : {false, true}) {
    SCOPED_TRACE(wordSelect);
    SelectChip(wordSelect ? "len=32 hls=1" : "len=32");
    chip.wordSelect = wordSelect;
    for (int i = 0; i < 64; ++i) chip.memory[i] = static_cast<uint8_t>(i * 5 + 1);
    std::fill_n(codeBuffer, 64, 0);
    errorFlag = 1;
    EXPECT_EQ(Run(OpRead), 0);
    EXPECT_TRACE(Trace(), Join({PowerUp(), {High(1)}, Block(wordSelect), SuppliesOff()}));
    // One rise comes from the power-up; 32 words add 32 with word select, or 64 without.
    EXPECT_EQ(Count(Trace(), High(7)), wordSelect ? 33 : 65);
    EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 64), std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 64));
  }
}

TEST_F(Sn8P1602Test, WriteProgramsEveryWordAndTheChosenSecurityBit) {
  for (bool wordSelect : {false, true}) {
    SCOPED_TRACE(wordSelect);
    SelectChip(wordSelect ? "len=16 hls=2" : "len=16");
    chip.wordSelect = wordSelect;
    // The chip object lives through both passes, so without this the second could match on data
    // left by the first.
    std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
    FillBuffer(codeBuffer, 32);
    codeBuffer[31] = 0xFF;
    optionRecord[128] = 1;  // Lock
    errorFlag = 1;
    EXPECT_EQ(Run(OpWrite), 0);
    // Write changes the buffer itself, 0xFF with bit 3 cleared giving 0xF7. The expected words are
    // therefore built after the run, and the later Verify compares against the changed byte.
    EXPECT_EQ(codeBuffer[31], 0xF7);
    Lines words;
    for (int i = 0; i < 32; i += 2) {
      // The index counts bytes, so a flush precedes every eight words: at bytes 0 and 16 here.
      if (i % 16 == 0) words.push_back("--- flush");
      Append(words, WriteWord(wordSelect, codeBuffer[i], codeBuffer[i + 1]));
    }
    EXPECT_TRACE(Trace(), Join({PowerUp(), {Low(1)}, words, {"--- flush"}, SuppliesOff()}));
    EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 32), std::vector<uint8_t>(codeBuffer, codeBuffer + 32));

    // What was written verifies.
    EXPECT_EQ(Run(OpVerify), 0);
    EXPECT_TRACE(Trace(), Join({PowerUp(), {High(1)}, Block(wordSelect), SuppliesOff()}));
  }
}

TEST_F(Sn8P1602Test, TheLockChoiceSetsOrClearsBitThreeOfTheLastByte) {
  struct Case {
    uint32_t choice;
    uint8_t before, after;
  };
  // The pairs 0x00 to 0x08 and 0x08 to 0x00 show that the other bits stay untouched. 0xFFFFFFFF
  // counts as below the list and acts as choice 0.
  const Case cases[] = {{0, 0xF7, 0xFF}, {0, 0x00, 0x08}, {1, 0xFF, 0xF7}, {1, 0x08, 0x00},
                        {7, 0xFF, 0xF7}, {0xFFFFFFFF, 0xF7, 0xFF}};  // beyond the list: the nearest item
  SelectChip("len=1024");
  for (const Case& c : cases) {
    optionRecord[128] = c.choice;
    codeBuffer[2047] = c.before;
    Run(OpWrite);
    EXPECT_EQ(codeBuffer[2047], c.after) << c.choice << " " << int{c.before};
  }
}

// A failure leaves the failing byte's index and the byte read, and moves the bar there.
TEST_F(Sn8P1602Test, BlankAndVerifyNameTheFailingByte) {
  SelectChip("len=64");  // code-last 127: two blocks
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({PowerUp(), {High(1)}, Block(false), Block(false), SuppliesOff(), ThenNextWrite(),
                              {"--- flush"}, SuppliesOff()}));

  chip.memory[70] = 0x5A;
  // Marker values that differ from the expected ones prove that the failing run stores both.
  errorAddress = 7;
  errorData = 7;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 70);
  EXPECT_EQ(errorData, 0x5A);
  // A failing Blank ends after one supply shutdown, while the passing one above has a second.
  EXPECT_EQ(Tail(Trace(), 5), Join({{"CmdReply64", "--- read 64"}, SuppliesOff()}));

  std::fill_n(codeBuffer, 128, 0xFF);
  // The buffer now agrees with the chip's 0x5A at byte 70, so Verify passes where Blank failed.
  codeBuffer[70] = 0x5A;
  EXPECT_EQ(Run(OpVerify), 0);
  codeBuffer[3] = 0x00;
  errorAddress = 7;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 3);
  EXPECT_EQ(errorData, 0xFF);
}

// Verify stops its blocks below code-last - 2: a code area of 33 words (code-last
// 65) is verified in one block, read in two.
TEST_F(Sn8P1602Test, VerifyEndsItsBlocksBelowCodeLastMinusTwo) {
  SelectChip("len=33");
  std::fill_n(codeBuffer, 128, 0xFF);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 2);  // the power check and one block
  EXPECT_EQ(Run(OpRead), 0);
  // The blocks at offsets 0 and 64 both start within bytes 0 to 65; with the power check that
  // makes three reads.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 3);
}

}  // namespace
