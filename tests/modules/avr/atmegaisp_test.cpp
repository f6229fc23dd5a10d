// AtMegaIsp ("ATMEGAISP") and AtMega163Isp ("ATMEGA163ISP"): ATmega chips through
// their serial programming interface, the package from a fixed sub-type row.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "avr_isp_traces.h"
#include "modules/avr/avr_entries.h"
#include "support/fake_programmer.h"

namespace {

using namespace avrtest;
using qeltest::AvrSerialChip;
using qeltest::FakeProgrammer;

// The enable of a chip that answers at once: MOSI and SCK low by the line
// commands, RESET high, VCC, RESET low, 20 ms, the enable instruction.
Lines AtMegaIspEnable(int vccPin) { return Join({AtMegaIspPowerUp(vccPin), EnableInstruction(), Reply()}); }

// Tests pick a device line with Select, seat a simulated serial chip, run one operation, and then
// check both the recorded command trace and the state left in the chip.
class AtMegaIspTest : public AvrModuleTest {
 protected:
  // The chip is seated with the same 128 code bytes and 64 EEPROM bytes that the default line
  // names. A test that passes its own line has to keep len=128 and ee=64, or the operations would
  // address a chip of another size.
  AvrSerialChip& SelectSmall(const std::string& line = "ATMEGAISP 1 len=128 fps=32 ee=64 vcc=5000") {
    Select(line, "ATmega8L");
    return SeatSerialChip(128, 64, 16, 4);
  }
};

// Takes each row through Init, Describe and an erase, because the design, the GND pin and the VCC
// pin of a row show up in different places: the loaded file, the Init trace and the power-up of an
// operation.
TEST_F(AtMegaIspTest, InitLoadsTheRowsDesign) {
  struct Case {
    const char* line;
    const char* design;
    int gnd;
    int vcc;
  };
  const Case cases[] = {
      {"ATMEGAISP 1", "at89s52isp.bit", 0, 21},
      {"ATMEGAISP 2", "AtIspdip28.bit", 14, 13},
      {"ATMEGAISP 3", "AtIspdip40.bit", 11, 10},
      {"ATMEGA163ISP 1", "at89s52isp.bit", 0, 21},
      {"ATMEGA163ISP 2", "AtIspdip28.bit", 14, 13},
      // The ATmega162 in the 8051 pinout design: VCC on pin 40, GND on 20.
      {"ATMEGA163ISP 3", "at89s52dip40.bit", 20, 40},
      {"ATMEGA163ISP 4", "AtIspdip40.bit", 11, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(std::string(c.line) + " len=128 fps=32 vcc=5000", "ATmega163");
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(LoadedDesign(), c.design);
    const Lines trace = Trace();
    // The bitstream has to come first in the trace, since the pin settings that follow are
    // commands to the design it loads.
    EXPECT_EQ(Head(trace, LoadBitstream().size()), LoadBitstream());
    EXPECT_EQ(Count(trace, "CmdSetting SettingGndPin " + Number(c.gnd)), 1);
    Describe();
    // With len=128 the words start with the last address 127 and the size 128. Word 2 is the
    // EEPROM size, 0 here because the line has no "ee=", and word 5 repeats the GND pin of the
    // row.
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{127, 128, 0, 8, 0, static_cast<uint32_t>(c.gnd), 0, 0}));
    SeatSerialChip(128, 0);
    EXPECT_EQ(Run(OpErase), 0);
    // Five lines are enough here, as the full enable sequence is compared in the operation tests
    // below. The VCC pin of the row goes into the expected lines through AtMegaIspEnable.
    EXPECT_EQ(Head(Trace(), 5), Head(AtMegaIspEnable(c.vcc), 5));
  }
}

// The cable's wiring is shown for row 1 without "pkg=" only; AvrIsp shows it for
// every line on the cable.
TEST_F(AtMegaIspTest, TheWiringIsShownForTheCableWithoutAPackage) {
  struct Case {
    const char* line;
    const char* design;
    bool wiring;
  };
  // The first two lines differ in "pkg=28" alone and the fourth loads another design, so both
  // conditions are tested apart. The ATMEGA_ALL_ISP lines are the contrast: there a package does
  // not hide the wiring.
  const Case cases[] = {
      {"ATMEGAISP 1", "at89s52isp.bit", true},
      {"ATMEGAISP 1 pkg=28", "at89s52isp.bit", false},
      {"ATMEGA163ISP 1 pkg=40", "at89s52isp.bit", false},
      {"ATMEGAISP 2", "AtIspdip28.bit", false},
      {"ATMEGA_ALL_ISP 1 pkg=28", "at89s52isp.bit", true},
      {"ATMEGA_ALL_ISP 0", "at89s52isp.bit", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The form outlives a case, so a caption left by the first line would make a later "not shown"
    // case fail.
    MainForm->TabSheet3->SetCaption("");
    Select(std::string(c.line) + " len=128 fps=32 vcc=5000", "ATmega8L");
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(MainForm->TabSheet3->Caption(), c.wiring ? "ISP/ICP Connection" : "");
  }
}

TEST_F(AtMegaIspTest, RowsWithoutADesignAndLinesWithoutAPageSizeAreRefused) {
  for (const char* line : {
           "ATMEGAISP 0 len=128 fps=32",     // "Exit"
           "ATMEGAISP 4 len=128 fps=32",     // beyond its rows
           "ATMEGA163ISP 0 len=128 fps=32",
           "ATMEGA163ISP 5 len=128 fps=32",
           "ATMEGAISP 1 len=128",            // the page loop would never end
           "ATMEGAISP 1 len=128 fps=0",
           "ATMEGAISP 1 len=128 fps=32 ee=1",  // the data progress would divide by 0
       }) {
    SCOPED_TRACE(line);
    // Messages pile up across the loop; clearing them lets the check below demand exactly one
    // message for this line.
    ui.ClearMessages();
    Select(line, "ATmega8L");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    // The result of Init does not matter here. What counts is that a refused line sends nothing at
    // all to the programmer, not even a bitstream.
    Init();
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

TEST_F(AtMegaIspTest, EraseOnAChipThatAnswersAtOnce) {
  AvrSerialChip& chip = SelectSmall();
  // Starting from 1 shows that the operation clears the flag itself. The erase of AtTiny26Spi
  // behaves differently and would hand the old 1 back.
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  // The erase instruction is followed by ten waits of 10 ms, so 100 ms pass before the flush and
  // before VCC goes off.
  EXPECT_TRACE(Trace(), Join({AtMegaIspEnable(21), Instruction({0xAC, 0x80, 0x00, 0x00}), Waits("CmdWait10ms", 10),
                              {"--- flush"}, VccOff()}));
  EXPECT_EQ(chip.erases, 1);
}

TEST_F(AtMegaIspTest, AnUnansweredTryIsFollowedByAnSckPulseOfTheLineCommands) {
  SelectSmall();
  // The first queued reply lacks the echo 0x53 of the enable's second byte, so the try counts as
  // unanswered; the second reply has it and ends the tries.
  programmer.QueueReply(FakeProgrammer::Reply(64, {0x00}));
  programmer.QueueReply(FakeProgrammer::Reply(64, {0x53}));
  EXPECT_EQ(Run(OpErase), 0);
  // The length covers the power-up, two tries with two reply lines each, and the two SCK lines
  // between them. The erase that follows is left out of the comparison.
  EXPECT_EQ(Head(Trace(), AtMegaIspPowerUp(21).size() + 2 * (EnableInstruction().size() + 2) + 2),
            Join({AtMegaIspPowerUp(21), EnableInstruction(), Reply(), {"IspSckHigh", "IspSckLow"},
                  EnableInstruction(), Reply()}));
}

TEST_F(AtMegaIspTest, AChipThatAnswersAtOnceRunsAtClockDelay0) {
  AvrSerialChip& chip = SelectSmall();
  chip.fuseLow = 0xE4;
  chip.lockByte = 0xFC;
  // All ones mark words the operation does not touch. Afterwards words 0 and 1 hold the fuses
  // without leftover high bits, while word 2 is still 0xFFFFFFFF: the lock byte is logged but not
  // stored there.
  std::fill(optionRecord, optionRecord + 3, 0xFFFFFFFF);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  // Low fuse, high fuse and lock byte are requested in one write. VCC is already off when the
  // reply is fetched, so the values must have been sampled by the programmer before that.
  EXPECT_TRACE(Trace(), Join({AtMegaIspEnable(21), ReadInstruction({0x50, 0x00, 0x00, 0xFF}),
                              ReadInstruction({0x58, 0x08, 0x00, 0xFF}), ReadInstruction({0x58, 0x00, 0x00, 0xFF}),
                              {"--- flush"}, VccOff(), ThenNextWrite(), Reply()}));
  EXPECT_EQ(LogLines(), (Lines{"Fuse low=e4,  Fuse Hi=d9,  Lock=fc", "MPU run cycle: 0"}));
  EXPECT_EQ(std::vector<uint32_t>(optionRecord, optionRecord + 3), (std::vector<uint32_t>{0xE4, 0xD9, 0xFFFFFFFF}));
}

TEST_F(AtMegaIspTest, BlankAndVerifyReadBlocksOf64) {
  AvrSerialChip& chip = SelectSmall();
  EXPECT_EQ(Run(OpBlank), 0);
  // 128 code bytes make two blocks of 64, at addresses 0 and 64, after a single power check.
  EXPECT_TRACE(Trace(), Join({AtMegaIspEnable(21), PowerCheck(), FlashBlock(0), FlashBlock(64), VccOff()}));
  FillBuffer(codeBuffer, 128);
  std::copy(codeBuffer, codeBuffer + 128, chip.flash.begin());
  // Flipping bit 7 guarantees a difference whatever the fill pattern holds at 0x21, which is byte
  // 33 of the first block.
  chip.flash[0x21] ^= 0x80;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x21);
  // errorData is the byte found in the chip, not the one expected from the buffer.
  EXPECT_EQ(errorData, codeBuffer[0x21] ^ 0x80);
  // The difference lies in the first block, so the block at 64 is not read, and VCC still goes off
  // on this early exit.
  EXPECT_TRACE(Trace(), Join({AtMegaIspEnable(21), PowerCheck(), FlashBlock(0), VccOff()}));
}

TEST_F(AtMegaIspTest, LockWritesTheLowByteOfWord4) {
  AvrSerialChip& chip = SelectSmall();
  // Word 3 is a decoy: AtTiny2313Hv and AtTiny26Spi take their lock value from it, and using it
  // here would send 0xFF instead of 0xF0.
  optionRecord[3] = 0xFF;
  optionRecord[4] = 0xFFFFFFF0;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({AtMegaIspEnable(21), Instruction({0xAC, 0xE0, 0xFF, 0xF0}), {"CmdWait10ms", "--- flush"},
                              VccOff()}));
  EXPECT_EQ(chip.lockByte, 0xF0);
}

TEST_F(AtMegaIspTest, WriteConfigWritesFuseLowAndHigh) {
  AvrSerialChip& chip = SelectSmall();
  optionRecord[0] = 0x3F;
  optionRecord[1] = 0xC9;
  // Word 2 is set to 0 so that a write of the extended fuse would show; the trace has two fuse
  // instructions and fuseExtended stays 0xFF.
  optionRecord[2] = 0x00;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({AtMegaIspEnable(21), Instruction({0xAC, 0xA0, 0x00, 0x3F}), {"CmdWait10ms"},
                              Instruction({0xAC, 0xA8, 0x00, 0xC9}), {"CmdWait10ms", "--- flush"}, VccOff()}));
  EXPECT_EQ(chip.fuseLow, 0x3F);
  EXPECT_EQ(chip.fuseHigh, 0xC9);
  EXPECT_EQ(chip.fuseExtended, 0xFF);
}

TEST_F(AtMegaIspTest, WriteGoesInPagesWithoutTheCalibration) {
  AvrSerialChip& chip = SelectSmall();
  FillBuffer(codeBuffer, 128);
  EXPECT_EQ(Run(OpWrite), 0);
  // 128 bytes at fps=32 make four page writes. They follow the power check directly, with no
  // calibration read in between.
  const Lines want = Join({AtMegaIspEnable(21), PowerCheck(), FlashPageWrites(codeBuffer, 128, 32), VccOff()});
  EXPECT_TRACE(Trace(), want);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 128, chip.flash.begin()));
}

TEST_F(AtMegaIspTest, WriteDataGoesByteByByteWithoutReadBack) {
  AvrSerialChip& chip = SelectSmall("ATMEGAISP 1 len=128 fps=32 ee=64 eps=4 vcc=5000");  // "eps=" unused
  // The hook replaces whatever is programmed with 0, so any compare after a write would fail. The
  // result 0 below therefore shows that none takes place.
  chip.programmed = [](char, int32_t, uint8_t) { return uint8_t{0x00}; };  // nothing would read back
  // EEPROM data sits in the buffer right behind the code, so with len=128 its first byte is
  // codeBuffer[128].
  FillBuffer(codeBuffer + 128, 64);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWriteData), 0);
  Lines want = Join({AtMegaIspEnable(21), PowerCheck()});
  // Each byte has its own instruction, 10 ms of waiting and its own flush, which makes 64 separate
  // writes; "eps=4" does not group them.
  for (int i = 0; i < 64; ++i) {
    Append(want, Instruction({0xC0, 0x00, i, codeBuffer[128 + i]}));
    Append(want, Waits("CmdWait1ms", 10));
    want.push_back("--- flush");
  }
  Append(want, SuppliesOff());
  EXPECT_TRACE(Trace(), want);
}

TEST_F(AtMegaIspTest, ReadIdChecksTheMakerWithoutCalibration) {
  AvrSerialChip& chip = SelectSmall();
  chip.signature = {0x1E, 0x93, 0x07};
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  // Here the reply is fetched while the chip still has VCC, unlike in ReadConfig, where VCC goes
  // off first.
  EXPECT_TRACE(Trace(), Join({AtMegaIspEnable(21), ReadInstruction({0x30, 0x00, 0x00, 0xFF}),
                              ReadInstruction({0x30, 0x00, 0x01, 0xFF}), ReadInstruction({0x30, 0x00, 0x02, 0xFF}),
                              Reply(), VccOff()}));
  EXPECT_EQ(LogLines(), Lines{"MFA=1e,93,07,"});
  // An all-zero signature fails the maker check, and then the error line replaces the "MFA=" line
  // instead of following it.
  chip.signature = {0x00, 0x00, 0x00};
  MainForm->RichEdit2->Clear();
  Run(OpReadId);
  EXPECT_EQ(LogLines(), Lines{"Read error!"});
}

TEST_F(AtMegaIspTest, ReadCalibrationTakesFourBytesInRowOrder) {
  AvrSerialChip& chip = SelectSmall();
  optionRecord[64] = 0x10;      // 1 MHz
  optionRecord[65] = 0x0FFFFF;  // not used
  optionRecord[66] = 0;         // not used
  // The window runs from 0x80 to 0xBF, as 128 code bytes are followed by 64 EEPROM bytes. 0xBE
  // shows that a target behind the code is accepted too.
  optionRecord[67] = 0xBE;      // 8 MHz, the EEPROM window's last byte but one
  MainForm->RichEdit2->Clear();
  errorFlag = 1;
  EXPECT_EQ(Run(OpReadCalibration), 0);
  Lines reads;
  // All four bytes are read even though two targets are unused; the targets decide just what is
  // copied and which "Copied" lines are logged.
  for (int s = 0; s < 4; ++s) Append(reads, ReadInstruction({0x38, 0x00, s, 0xFF}));
  EXPECT_TRACE(Trace(), Join({AtMegaIspEnable(21), reads, Reply(), SuppliesOff()}));
  EXPECT_EQ(LogLines(), (Lines{"Read calibration:  1M=0xA1, 2M=0xA2, 4M=0xA3, 8M=0xA4",
                               "Copied calibration 1MHz to buffer:0x00010", "Copied calibration 8MHz to buffer:0x000BE"}));
  EXPECT_EQ(codeBuffer[0x10], chip.calibration[0]);
  EXPECT_EQ(codeBuffer[0xBE], chip.calibration[3]);
}

TEST_F(AtMegaIspTest, AtMega163IspReadsOneCalibrationByte) {
  Select("ATMEGA163ISP 4 len=128 fps=32 ee=64 vcc=5000", "ATmega163");
  AvrSerialChip& chip = SeatSerialChip(128, 64);
  // The three zero bytes would show up in the log if more than the first byte were taken.
  chip.calibration = {0x5B, 0, 0, 0};
  // There is one target word, 64, so the log names no frequency, unlike the four-byte form.
  optionRecord[64] = 0x20;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadCalibration), 0);
  EXPECT_TRACE(Trace(), Join({AtMegaIspEnable(10), ReadInstruction({0x38, 0x00, 0x00, 0xFF}), Reply(), SuppliesOff()}));
  EXPECT_EQ(LogLines(), (Lines{"Read calibration:  0x5B", "Copied calibration to buffer:0x00020"}));
  EXPECT_EQ(codeBuffer[0x20], 0x5B);
}

TEST_F(AtMegaIspTest, TheScriptsAreFixedListsWithGroupsByOneDigit) {
  Select("ATMEGAISP 1 len=128 fps=32 vcc=5000", "ATmega8L");
  const ScriptLines script = Describe();
  const ScriptLines head = {"$Fonc:", "30 RdCalibrate", "21 Erase", "22 Blank", "23 Write", "24 Verify",
                            "32 WrData", "25 WrFuse", "26 Security", "$DisTool:", "", "$Radio1:01,CKSEL(振荡方式)",
                            "Ext Clock(外部提供)", "1.Int RC(内部RC)"};
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  const ScriptLines calibration = {"$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used",
                                   "Copy Calibrate 1M to:", "0FFFFF", "Copy Calibrate 2M to:", "0FFFFF",
                                   "Copy Calibrate 4M to:", "0FFFFF", "Copy Calibrate 8M to:", "0FFFFF", "$Grid1:"};
  // The block is searched for first, so a missing or changed line stops the test at the assertion
  // before the iterator is used.
  const auto at = std::search(script.begin(), script.end(), calibration.begin(), calibration.end());
  ASSERT_NE(at, script.end());
  // 11 lines of tools come first, then 17 for the radio group: its heading and 16 choices.
  EXPECT_EQ(at - script.begin(), 11 + 17);
  // Group "0: " without "cfg=": run F, WDTON, RSTDISBL and the lock rows of word 4.
  EXPECT_EQ(script.size(), 11u + 17 + 10 + 14 + 2 + 6 + 1);
  EXPECT_EQ(*(at + 10), "n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01");
  EXPECT_EQ(Tail(script, 9), (ScriptLines{"n=WDTON,v=1,a=1,b=6", "n=RSTDISBL,v=1,a=1,b=7", "n=LB1,v=0,a=4,b=0",
                                          "n=LB2,v=0,a=4,b=1", "n=BLB01,v=0,a=4,b=2", "n=BLB02,v=0,a=4,b=3",
                                          "n=BLB11,v=0,a=4,b=4", "n=BLB12,v=0,a=4,b=5", "$end"}));
  Select("ATMEGAISP 1 len=128 fps=32 vcc=5000 cfg=1", "ATmega16L");
  // Index 52 is the first of the two rows that depend on "cfg=". Without it WDTON and RSTDISBL
  // stand there; the script keeps its length and order around them.
  EXPECT_EQ(Describe()[11 + 17 + 10 + 14], "n=JTAGEN,v=0,a=1,b=6");
  EXPECT_EQ(Describe()[11 + 17 + 10 + 15], "n=OCDEN),v=1,a=1,b=7");

  Select("ATMEGA163ISP 1 len=128 fps=32 vcc=5000", "ATmega163");
  const ScriptLines other = Describe();
  EXPECT_EQ(other[12], "Ext Clock(外部提供)");
  EXPECT_EQ(other[13], "Ext Clock(外部提供)");
  // The choices start at index 12, so choice 8 is at 20. The calibration block again starts at 28
  // but has four lines instead of ten.
  EXPECT_EQ(other[20], "8.Ext Low-Crystal");
  EXPECT_EQ(ScriptLines(other.begin() + 28, other.begin() + 32),
            (ScriptLines{"$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used", "Copy Calibrate to:", "0FFFFF",
                         "$Grid1:"}));
  EXPECT_EQ(other[32], "n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01");
  EXPECT_EQ(other.size(), 32u + 10 + 6 + 1);
}

}  // namespace
