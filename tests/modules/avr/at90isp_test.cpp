// At90Isp ("AT90ISP"): the AT90S chips through their serial programming
// interface: bits clocked at delay 1, an enable that does not check the echo,
// byte-wise writes and the AT90S chips' own lock and fuse instructions.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "avr_isp_traces.h"
#include "modules/avr/avr_entries.h"

namespace {

using namespace avrtest;
using qeltest::AvrSerialChip;

const IspShiftStyle kSlow = kAt90IspShift;

// SelectSmall gives the script row and the seated chip model the same sizes, 128 bytes of flash
// and 64 of EEPROM, so a whole flash read is two blocks of 64. The extra keys are appended to the
// row as they are and must start with a space.
class At90IspTest : public AvrModuleTest {
 protected:
  AvrSerialChip& SelectSmall(const std::string& keys = "") {
    Select("AT90ISP 1 len=128 ee=64 vcc=5000" + keys, "AT90S8515");
    AvrSerialChip& chip = SeatSerialChip(128, 64);
    chip.at90s = true;
    return chip;
  }
};

TEST_F(At90IspTest, TheScriptHasOneBlankLineAfterDisToolAndTheAt90sGroups) {
  Select("AT90ISP 1 len=128 ee=64 vcc=5000 osc=1 cfg=2", "AT90S4433");
  const ScriptLines script = Describe();
  const ScriptLines head = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 WrFuse",
                            "26 Security", "$DisTool:", " ", "$Radio1:01,CKSEL(振荡方式)", "Ext Clock(外部提供)",
                            "1.???"};
  // Guards the iterator arithmetic below, which would run past the end of a shorter script. Only
  // the head and the tail are compared; the lines between them are not checked.
  ASSERT_GT(script.size(), head.size());
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  const ScriptLines grid = {"$Grid1:",
                            "n=CKSEL0,v=0,a=0,b=0",
                            "n=CKSEL1,v=1,a=0,b=1",
                            "n=CKSEL2,v=0,a=0,b=2",
                            "n=BODEN,l=1,v=1,a=0,b=3",
                            "n=BODLEVER,v=1,a=0,b=4",
                            "n=!SPIEN,v=0,a=0,b=5",
                            "n=LB1,v=0,a=3,b=1",
                            "n=LB2,v=0,a=3,b=2",
                            "$end"};
  EXPECT_EQ(Tail(script, grid.size()), grid);

  // Without "osc=" and "cfg=" the fuse rows are gone and the grid holds just the two lock bits.
  // Their a=3 agrees with optionRecord[3], the word that OpLock sends.
  Select("AT90ISP 1 len=128 vcc=5000", "AT90S2313");
  EXPECT_EQ(Tail(Describe(), 4), (ScriptLines{"$Grid1:", "n=LB1,v=0,a=3,b=1", "n=LB2,v=0,a=3,b=2", "$end"}));
  // Lists 3 and 4 are AvrIsp's only.
  ui.ClearMessages();
  Select("AT90ISP 1 len=128 vcc=5000 osc=3", "AT90S2313");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
}

TEST_F(At90IspTest, ItsPackagesShowNoPlacement) {
  struct Case {
    const char* line;
    const char* design;
    uint32_t gnd;
  };
  const Case cases[] = {
      {"AT90ISP 2 pkg=28", "AtIspdip28.bit", 14},
      {"AT90ISP 3 pkg=41", "AtIspdip41.bit", 11},
      {"AT90ISP 3 pkg=40", "AtIspdip40.bit", 20},
      {"AT90ISP 2 pkg=8", "no_part", 14},  // AvrIsp's package only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(std::string(c.line) + " len=512 vcc=5000", "AT90S8515");
    // Cleared after Select, so that the check after Init sees only what Init itself does to the
    // caption.
    MainForm->GroupBoxPar->SetCaption("");
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "");
    Describe();
    EXPECT_EQ(DeviceOutWords()[DeviceOutGndPin], c.gnd);
  }
}

TEST_F(At90IspTest, EraseAfterAnEnableThatCollectsTheEchoUnchecked) {
  AvrSerialChip& chip = SelectSmall(" s53=5");  // read but not used
  chip.answers = false;                          // not even a chip: the enable does not look
  // A flag left set beforehand must neither stop the erase nor become its result.
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  // The ten waits of 10 ms go out in the same flush as the erase instruction, and only then is VCC
  // switched off.
  EXPECT_TRACE(Trace(), Join({At90IspEnable(21), Instruction({0xAC, 0x80, 0x00, 0x00}, 0, kSlow),
                              Waits("CmdWait10ms", 10), {"--- flush"}, VccOff()}));
}

// The echo is read by the enable, so the power check reads the power status and
// the blocks start at reply byte 0.
TEST_F(At90IspTest, ReadAfterTheEchoGetsThePowerStatusAndTheBlocks) {
  AvrSerialChip& chip = SelectSmall();
  // The values 0x40 to 0xBF are all different, so a swapped, shifted or repeated block would show
  // in the buffer.
  for (int i = 0; i < 128; ++i) chip.flash[i] = static_cast<uint8_t>(0x40 + i);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({At90IspEnable(21), PowerCheck(), FlashBlock(0, kSlow), FlashBlock(64, kSlow), VccOff()}));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 128, chip.flash.begin()));
}

TEST_F(At90IspTest, BlankAndVerifyReadBlocksOf64) {
  AvrSerialChip& chip = SelectSmall();
  // Address 0x50 is 80, in the second block (64 to 127), so the first block has to pass and the
  // reported address has to include the block's start.
  chip.flash[0x50] = 0x00;
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x50);
  EXPECT_TRACE(Trace(), Join({At90IspEnable(21), PowerCheck(), FlashBlock(0, kSlow), FlashBlock(64, kSlow), VccOff()}));
  FillBuffer(codeBuffer, 128);
  // The chip gets the buffer's own bytes, so the verify must pass. Trace() covers only the latest
  // Run, which is why each operation has a full expected trace of its own.
  std::copy(codeBuffer, codeBuffer + 128, chip.flash.begin());
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({At90IspEnable(21), PowerCheck(), FlashBlock(0, kSlow), FlashBlock(64, kSlow), VccOff()}));
}

TEST_F(At90IspTest, ReadIdAsksForFourSignatureBytesAndTakesTheFirstThree) {
  AvrSerialChip& chip = SelectSmall(" cal=1");
  chip.signature = {0x1E, 0x93, 0x01};
  chip.calibration = {0x77, 0, 0, 0};
  // Word 64 is the buffer address for the calibration byte: 0x77 has to land at codeBuffer[0x40],
  // and the log names the same address.
  optionRecord[64] = 0x40;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  Lines reads;
  // Four signature addresses, 0 to 3, are read in one power cycle, though only three bytes are
  // stored and logged. The calibration byte follows in a second cycle, which needs an enable of
  // its own because VCC was off in between.
  for (int s = 0; s < 4; ++s) Append(reads, ReadInstruction({0x30, 0x00, s, 0xFF}, kSlow));
  EXPECT_TRACE(Trace(), Join({At90IspEnable(21), reads, Reply(), VccOff(), ThenNextWrite(), At90IspEnable(21),
                              ReadInstruction({0x38, 0x00, 0x00, 0xFF}, kSlow), Reply(), SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0x1E, 0x93, 0x01}));
  EXPECT_EQ(LogLines(), (Lines{"MFA=1e,93,01,", "Read calibration: 77,", "Copied calibration 8MHz to buffer:0x00040"}));
  EXPECT_EQ(codeBuffer[0x40], 0x77);
}

TEST_F(At90IspTest, ReadConfigLogsTheFuseByteAndChangesNoWord) {
  AvrSerialChip& chip = SelectSmall(" cal=1 fus=3");
  chip.fuseLow = 0x1D;
  // All ones in the words beforehand would reveal a stored fuse byte, since 0x1D has zero bits.
  std::fill(optionRecord, optionRecord + 4, 0xFFFFFFFF);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  // The reply is fetched after VCC is off: the fuse bits were already collected by the flush
  // before it. Although the row has "cal=1", no calibration read appears here.
  EXPECT_TRACE(Trace(), Join({At90IspEnable(21), ReadInstruction({0x50, 0x00, 0x00, 0x00}, kSlow), {"--- flush"},
                              VccOff(), ThenNextWrite(), Reply()}));
  EXPECT_EQ(LogLines(), Lines{"Fuse =1D"});
  EXPECT_EQ(std::vector<uint32_t>(optionRecord, optionRecord + 4), std::vector<uint32_t>(4, 0xFFFFFFFF));
}

TEST_F(At90IspTest, LockAndWriteConfigAreTheAt90sInstructions) {
  AvrSerialChip& chip = SelectSmall();
  optionRecord[3] = 0xF9;
  EXPECT_EQ(Run(OpLock), 0);
  // The low byte of word 3 travels as the second instruction byte, and one 10 ms wait follows.
  EXPECT_TRACE(Trace(), Join({At90IspEnable(21), Instruction({0xAC, 0xF9, 0xFF, 0xFF}, 0, kSlow),
                              {"CmdWait10ms", "--- flush"}, VccOff()}));
  EXPECT_EQ(chip.lockByte, 0xF9);

  optionRecord[0] = 0xFFFFFFDA;  // the low five bits: 0x1A
  EXPECT_EQ(Run(OpWriteConfig), 0);
  // The fuse bits share the second byte with the instruction code: 0xDA & 0x1F is 0x1A, and 0xA0 |
  // 0x1A is 0xBA. This write is followed by two 10 ms waits where the lock write has one.
  EXPECT_TRACE(Trace(), Join({At90IspEnable(21), Instruction({0xAC, 0xBA, 0x00, 0x00}, 0, kSlow),
                              {"CmdWait10ms", "CmdWait10ms", "--- flush"}, VccOff()}));
  EXPECT_EQ(chip.fuseLow, 0x1A);
}

TEST_F(At90IspTest, WriteGoesByteByByteWithAFlushEverySecondWord) {
  Select("AT90ISP 1 len=8 fps=64 vcc=5000", "AT90S2313");  // "fps=" has no effect
  AvrSerialChip& chip = SeatSerialChip(8, 0);
  FillBuffer(codeBuffer, 8);
  EXPECT_EQ(Run(OpWrite), 0);
  Lines want = Join({At90IspEnable(21), PowerCheck()});
  // The index counts bytes but the chip is addressed by word, so bytes 6 and 7 both go to address
  // 3, the low byte with 0x40 and the high byte with 0x48. Each byte has its own 3 ms of waits.
  // The flush falls at i = 2 and i = 6, after every second word.
  for (int i = 0; i < 8; i += 2) {
    Append(want, Instruction({0x40, 0x00, i >> 1, codeBuffer[i]}, 0, kSlow));
    Append(want, Waits("CmdWait1ms", 3));
    Append(want, Instruction({0x48, 0x00, i >> 1, codeBuffer[i + 1]}, 0, kSlow));
    Append(want, Waits("CmdWait1ms", 3));
    if (i % 4 == 2) want.push_back("--- flush");
  }
  Append(want, VccOff());
  EXPECT_TRACE(Trace(), want);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 8, chip.flash.begin()));
}

TEST_F(At90IspTest, WriteDataGoesByteByByteAndReadsBack) {
  Select("AT90ISP 1 len=128 ee=64 eps=4 vcc=5000", "AT90S8515");  // "eps=" has no effect
  AvrSerialChip& chip = SeatSerialChip(128, 64);
  // The EEPROM image lies in codeBuffer directly behind the flash image, so it starts at 128, the
  // row's "len=".
  FillBuffer(codeBuffer + 128, 64);
  EXPECT_EQ(Run(OpWriteData), 0);
  Lines want = Join({At90IspEnable(21), PowerCheck()});
  // Unlike the flash write, each byte is sent on its own, with ten 1 ms waits and a flush, so 64
  // bytes make 64 flushes.
  for (int i = 0; i < 64; ++i) {
    Append(want, Instruction({0xC0, 0x00, i, codeBuffer[128 + i]}, 0, kSlow));
    Append(want, Waits("CmdWait1ms", 10));
    want.push_back("--- flush");
  }
  // The read-back comes once, after the last byte, as a single block of 64 while the chip still
  // has its supply; only then do the supplies go off.
  Append(want, Join({EepromBlock(0, kSlow), SuppliesOff()}));
  EXPECT_TRACE(Trace(), want);
  EXPECT_TRUE(std::equal(codeBuffer + 128, codeBuffer + 192, chip.eeprom.begin()));
}

}  // namespace
