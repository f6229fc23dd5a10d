// The AVR high-voltage serial modules: AtTiny1xHv ("ATTINY1"), At90S2323Hv
// ("AT90S2323HI") and AtTiny25Hv ("ATTINY25"), and the frames of their engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/main_form.h"
#include "avr_module_test.h"
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_hvs.h"

namespace {

using namespace avrtest;
using avr::HvsInstruction;
using avr::HvsStep;
using qeltest::AvrHvsChip;

// ---------------------------------------------------------------- the frame table

HvsStep F(int sdi, int sii) { return {HvsStep::Frame, static_cast<uint8_t>(sdi), static_cast<uint8_t>(sii)}; }
// The steps that are not frames have no SDI or SII byte to carry, so both byte fields stay zero.
const HvsStep kSample = {HvsStep::Sample, 0, 0};
const HvsStep kWriteWait = {HvsStep::WriteWait, 0, 0};
const HvsStep kFlush = {HvsStep::Flush, 0, 0};
const HvsStep kWaitLong = {HvsStep::WaitLong, 0, 0};

// Checks the expansion of an instruction into steps by itself, with no module selected, no chip
// seated and nothing sent. The operation tests below then look at how those steps come out as
// commands.
TEST(AvrHvsFrames, EachInstructionIsItsFramesAndWaits) {
  struct Case {
    HvsInstruction instruction;
    // A byte address for the flash instructions, the address itself for the EEPROM ones and the
    // byte index for the signature. The cases that need no operand pass 0.
    int32_t operand;
    // A flash word goes out low byte first: 0xBEEF is loaded as 0xEF, written and waited for, then
    // as 0xBE. The fuse and lock instructions send the low byte only, so 0x1D5 becomes 0xD5.
    uint16_t data;
    std::vector<HvsStep> steps;
  };
  // Flash byte address 0x2D6: word 0x16B, aH 0x01, aL 0x6B.
  const Case cases[] = {
      {HvsInstruction::ChipErase, 0, 0, {F(0x80, 0x4C), F(0x00, 0x64), F(0x00, 0x6C), kWaitLong}},
      {HvsInstruction::ReadFlashWord,
       0x2D6,
       0,
       {F(0x02, 0x4C), F(0x01, 0x1C), F(0x6B, 0x0C), F(0x00, 0x68), F(0x00, 0x6C), kSample, F(0x00, 0x78),
        F(0x00, 0x7C), kSample}},
      {HvsInstruction::WriteFlashWord,
       0x2D6,
       0xBEEF,
       {F(0x10, 0x4C), F(0x01, 0x1C), F(0x6B, 0x0C), F(0xEF, 0x2C), F(0x00, 0x64), F(0x00, 0x6C), kWriteWait,
        F(0xBE, 0x3C), F(0x00, 0x74), F(0x00, 0x7C), kWriteWait}},
      {HvsInstruction::ReadEeprom, 0x3A, 0, {F(0x03, 0x4C), F(0x3A, 0x0C), F(0x00, 0x68), F(0x00, 0x6C), kSample}},
      {HvsInstruction::WriteEeprom,
       0x3A,
       0x5C,
       {F(0x11, 0x4C), F(0x3A, 0x0C), F(0x5C, 0x2C), F(0x00, 0x64), F(0x00, 0x6C), kWriteWait, kWriteWait}},
      {HvsInstruction::ReadSignature, 2, 0, {F(0x08, 0x4C), F(0x02, 0x0C), F(0x00, 0x68), F(0x00, 0x6C), kSample}},
      {HvsInstruction::ReadCalibration,
       0,
       0,
       {F(0x08, 0x4C), F(0x00, 0x0C), F(0x00, 0x78), F(0x00, 0x7C), kFlush, kSample}},
      {HvsInstruction::ReadFuse, 0, 0, {F(0x04, 0x4C), F(0x00, 0x68), F(0x00, 0x6C), kSample}},
      {HvsInstruction::ReadFuseTwice, 0, 0, {F(0x04, 0x4C), F(0x00, 0x68), kSample, kFlush, F(0x00, 0x6C), kSample}},
      {HvsInstruction::WriteFuse,
       0,
       0x1D5,
       {F(0x40, 0x4C), F(0xD5, 0x2C), F(0x00, 0x64), F(0x00, 0x6C), kWriteWait, kWriteWait}},
      {HvsInstruction::WriteLock,
       0,
       0xF9,
       {F(0x20, 0x4C), F(0xF9, 0x2C), F(0x00, 0x64), F(0x00, 0x6C), kWriteWait, kWriteWait}},
  };
  for (const Case& c : cases) {
    // Labels a failure with the enumerator's number, since the cases carry no text of their own.
    SCOPED_TRACE(static_cast<int>(c.instruction));
    EXPECT_EQ(avr::HvsInstructionSteps(c.instruction, c.operand, c.data), c.steps);
  }
}

// ---------------------------------------------------------------- trace pieces

// One frame: line 5 low, SII, SDI, line 5 up, the frame wait, line 5 low.
Lines Frame(int sdi, int sii, int waits = 1) {
  Lines lines = {"Frame low", "SII " + Hex(sii), "SDI " + Hex(sdi), "Frame high"};
  Append(lines, Lines(static_cast<size_t>(waits), "CmdWait100us"));
  lines.push_back("Frame low");
  return lines;
}

// Entering programming on the QEL7720 rows: lines low, ports 0, VCC on 24, VPP on
// 17; what follows goes in a write of its own.
Lines Enter(const Lines& lowLines = {"Frame low", "Line 4 low", "Line 1 low", "Line 2 low", "Line 3 low"},
            int vcc = 24, int vpp = 17) {
  // Four flushes make four writes: the lines and ports, VCC, its 10 ms wait, and VPP. Tests that
  // index into Blocks() count on this number.
  return Join({lowLines, {"SII 0x00", "SDI 0x00", "--- flush", "CmdSetting SettingVccPin " + Number(vcc), "--- flush",
                          "CmdWait10ms", "--- flush", "CmdSetting SettingVppPin " + Number(vpp),
                          "--- flush"}});
}

// Asks for the collected samples and reads them back as one 64-byte reply.
Lines ReplyRead() { return {"CmdReply64", "--- read 64"}; }

class AvrHvsTest : public AvrModuleTest {
 protected:
  // `text` has to be shorter than firmwareText, because the copy is not bounded and leaves out the
  // terminator.
  void SetFirmware(const char* text) {
    // Supplies the terminator that the copy below omits, and removes the tail of a longer text set
    // before.
    std::memset(firmwareText, 0, sizeof firmwareText);
    std::memcpy(firmwareText, text, std::strlen(text));
  }
};

TEST_F(AvrHvsTest, OnTheQel7720Subtype2SelectsRow12) {
  Select("ATTINY1 2 cfg=2", "ATtiny12");
  EXPECT_EQ(selectedSubType, 12);
  // Select has already raised the subtype to 12. Putting 2 back shows that Init raises it by
  // itself as well.
  selectedSubType = 2;  // as the device line gives it
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(selectedSubType, 12);
  EXPECT_EQ(LoadedDesign(), "Atiny12std.bit");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "8 Pin");
  // GND on pin 20, VCC at 5 V, VPP at 12 V (routed only when programming is entered).
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), Route("SettingGndPin", 20), InitLevels(5000, 12000)}));
  Describe();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{1023, 1024, 64, 8, 0, 20, 0xFF0000, 0}));

  // The fixture owns the chip, and the next SeatHvsChip replaces it. A reference from an earlier
  // call must not be used after that.
  AvrHvsChip& chip = SeatHvsChip(1024, 64);
  EXPECT_EQ(Run(OpErase), 0);
  // Erase goes from the entry straight to its three frames. Unlike Lock and WriteConfig, it has no
  // power check in between.
  EXPECT_TRACE(Trace(), Join({Enter(), Frame(0x80, 0x4C), Frame(0x00, 0x64), Frame(0x00, 0x6C),
                              {"CmdWaitLong", "--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chip.erases, 1);

  // Before the QEL7720: row 2, the DIP8 from socket pin 11.
  modelCode = ModelQel7710;
  // The model is changed before Select because the row is chosen there. The same device line now
  // keeps subtype 2 and loads a different design.
  Select("ATTINY1 2 cfg=2", "ATtiny12");
  EXPECT_EQ(selectedSubType, 2);
  EXPECT_EQ(LoadedDesign(), "Atiny12.bit");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{1023, 1024, 64, 8, 0, 14, 0x3C003C00, 0}));
}

// A refused chip must give exactly one message and leave the programmer untouched. The same
// subtype can be valid on one model and refused on another, so each case names its model.
TEST_F(AvrHvsTest, ChipsWithoutARowAreRefused) {
  struct Case {
    ModelCode model;
    const char* line;
  };
  const Case cases[] = {
      {ModelQel7710, "ATTINY1 0"},      // "Exit"
      {ModelQel7710, "ATTINY1 4"},      // the ATtiny13 row is the newer models' only
      {ModelQel7720, "ATTINY1 0"},      // raised to row 10, "Exit"
      {ModelQel7720, "ATTINY1 5"},      // row 15: none
      {ModelQel7720, "ATTINY1 16"},     // beyond the table
      {ModelQel7720, "AT90S2323HI 3"},  // row 13: none
      {ModelQel7720, "ATTINY25 1"},     // raised to 11: no second half
      {ModelQel7710, "ATTINY25 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    modelCode = c.model;
    // Messages add up across the loop, so without this the exact comparison below would also see
    // those of the case before.
    ui.ClearMessages();
    Select(c.line, "ATtiny11");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    // Init is called despite the refusal, and its result is ignored. What counts is that it sends
    // nothing.
    Init();
    EXPECT_TRUE(programmer.Writes().empty());
  }
  // The same line was refused above on the QEL7720, where it is raised to 11. Accepting it here
  // shows that the refusal depends on the row and not on the chip name.
  modelCode = ModelQel7710;
  ui.ClearMessages();
  Select("ATTINY25 1", "ATtiny25");
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(AvrHvsTest, TheFrameWaitOfAtTiny1xHvStopsAtFirmware5) {
  struct Case {
    const char* line;
    const char* firmware;
    int waits;
  };
  const Case cases[] = {
      {"ATTINY1 2", "3.10", 1},  // row 12
      {"ATTINY1 2", "5.00", 0},
      {"ATTINY1 3", "3.10", 2},  // row 13
      {"ATTINY1 3", "6.01", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SCOPED_TRACE(c.firmware);
    // Each case is selected under 3.10 and gets its own firmware text only afterwards. A wait
    // count settled during Select would still be 1 or 2 in the 5.00 and 6.01 cases, and the trace
    // would not match.
    SetFirmware("3.10");
    Select(c.line, "ATtiny12");
    SetFirmware(c.firmware);
    SeatHvsChip(1024, 64);
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Trace(), Join({Enter(), Frame(0x80, 0x4C, c.waits), Frame(0x00, 0x64, c.waits),
                                Frame(0x00, 0x6C, c.waits), {"CmdWaitLong", "--- flush"}, SuppliesOff()}));
  }
}

// What the three members do differently, each in its own operation.
TEST_F(AvrHvsTest, TheMembersDifferAsTheirTableSays) {
  struct Case {
    ModelCode model;
    const char* line;
    Lines entry;
    // In tenths of a volt, the unit of the VCC level setting: 50 is 5 V and 33 is 3.3 V.
    int vccLevel;
    int readReplies;    // Read of 1024 or 2048 bytes
    // Kept apart from readReplies because the block sizes can differ. The AT90S2323 reads 2048
    // bytes in 32 replies of 64 bytes but verifies them in 64 replies of 32.
    int verifyReplies;  // Verify
    // The index in optionRecord of the word that Lock programs.
    int lockWord;
  };
  const Lines allFive = {"Frame low", "Line 4 low", "Line 1 low", "Line 2 low", "Line 3 low"};
  const Case cases[] = {
      {ModelQel7720, "ATTINY1 2", Enter(allFive), 50, 1024 / 16, 1024 / 16, 3},
      {ModelQel7720, "AT90S2323HI 1", Enter({"Frame low", "Line 4 low"}), 50, 2048 / 64, 2048 / 32, 1},
      {ModelQel7710, "ATTINY25 1", Join({Enter(allFive, 30, 11), {"CmdWait1ms", "--- flush"}}), 33, 1024 / 16, 1024 / 16, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    modelCode = c.model;
    Select(c.line, "ATtiny12");
    EXPECT_EQ(model.VccLevel(), c.vccLevel);
    // True only when the line starts with "AT90S", as rfind from position 0 can match nowhere
    // else. That member has 2048 bytes of flash, the other two 1024.
    const int codeBytes = std::string(c.line).rfind("AT90S", 0) == 0 ? 2048 : 1024;
    AvrHvsChip& chip = SeatHvsChip(codeBytes, 128);
    // The entry, with one wait after VPP on the ATtiny25.
    EXPECT_EQ(Run(OpErase), 0);
    // Compares one line more than the entry. That line must already open the first frame, so an
    // extra wait after VPP would show up here for the members that have none.
    EXPECT_EQ(Head(Trace(), c.entry.size() + 1), Join({c.entry, {"Frame low"}}));

    for (int i = 0; i < codeBytes; ++i) chip.flash[i] = static_cast<uint8_t>(i ^ 0x5A);
    EXPECT_EQ(Run(OpRead), 0);
    // The 1 is a read the operation makes besides those of its data blocks.
    EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + c.readReplies);
    EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + codeBytes, chip.flash.begin()));
    EXPECT_EQ(Run(OpVerify), 0);
    EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + c.verifyReplies);

    // The other words hold 0xFF, so a Lock that took its byte from the wrong word would program
    // 0xFF and fail the check below.
    std::fill(optionRecord, optionRecord + 4, 0xFF);
    optionRecord[c.lockWord] = 0xFC;
    EXPECT_EQ(Run(OpLock), 0);
    EXPECT_EQ(chip.lockByte, 0xFC);
  }
}

TEST_F(AvrHvsTest, ReadKeepsTheBytesAfterEachBlock) {
  Select("ATTINY1 2", "ATtiny12");
  AvrHvsChip& chip = SeatHvsChip(1024, 64);
  for (int i = 0; i < 1024; ++i) chip.flash[i] = static_cast<uint8_t>(i * 7);
  // Marks twice the code size with a value that shows whether Read stores anything beyond the 1024
  // bytes of code.
  std::fill(codeBuffer, codeBuffer + 2048, 0xEE);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 1024, chip.flash.begin()));
  // The EEPROM window after the code stays as it was.
  EXPECT_TRUE(std::all_of(codeBuffer + 1024, codeBuffer + 2048, [](uint8_t b) { return b == 0xEE; }));
  const Lines trace = Trace();
  // The word at address 0: its low byte is sampled after the 0x68 and 0x6C frames, its high byte
  // after 0x78 and 0x7C, with no new address in between.
  const Lines firstWord = Join({Frame(0x02, 0x4C), Frame(0x00, 0x1C), Frame(0x00, 0x0C), Frame(0x00, 0x68),
                                Frame(0x00, 0x6C), {"CmdSampleLines"}, Frame(0x00, 0x78), Frame(0x00, 0x7C),
                                {"CmdSampleLines"}});
  EXPECT_EQ(Head(trace, Enter().size() + PowerCheck().size() + firstWord.size()),
            Join({Enter(), PowerCheck(), firstWord}));
  EXPECT_EQ(Tail(trace, 3), SuppliesOff());
}

TEST_F(AvrHvsTest, BlankAndVerifyStopAtTheFirstByteThatDiffers) {
  Select("ATTINY1 2", "ATtiny12");
  AvrHvsChip& chip = SeatHvsChip(1024, 64);
  chip.flash[0x155] = 0x12;
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x155);
  EXPECT_EQ(errorData, 0x12);
  // Blocks are 16 bytes here. The 0x150 / 16 = 21 blocks before the difference are read, then the
  // one from 0x150 that holds 0x155, and nothing after it. With the one read outside the blocks
  // that makes 23.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 0x150 / 16 + 1);
  // A failed Blank must still end with VPP and VCC off.
  EXPECT_EQ(Tail(Trace(), 3), SuppliesOff());

  FillBuffer(codeBuffer, 1024);
  std::copy(codeBuffer, codeBuffer + 1024, chip.flash.begin());
  // The last byte of the code, so a Verify that ended one byte or one block early would miss the
  // change. The second XOR below restores it.
  chip.flash[0x3FF] ^= 1;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x3FF);
  chip.flash[0x3FF] ^= 1;
  EXPECT_EQ(Run(OpVerify), 0);
}

TEST_F(AvrHvsTest, WriteSendsEveryWordInAWriteOfItsOwn) {
  Select("ATTINY1 2", "ATtiny12");
  AvrHvsChip& chip = SeatHvsChip(1024, 64);
  FillBuffer(codeBuffer, 1024);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 1024, chip.flash.begin()));
  const std::vector<Lines> blocks = Blocks(Trace());
  // The entry (4 writes), the power check (3), then 512 words, then VPP and VCC off.
  ASSERT_EQ(blocks.size(), 4u + 3 + 512 + 2);
  // Word 1, bytes 2 and 3 of the buffer. Writes 0 to 3 are the entry, 4 to 6 the power check and 7
  // is word 0, which puts this one at index 8. Each write wait of the frame table appears as four
  // 1 ms waits.
  const Lines second = Join({Frame(0x10, 0x4C), Frame(0x00, 0x1C), Frame(0x01, 0x0C), Frame(codeBuffer[2], 0x2C),
                             Frame(0x00, 0x64), Frame(0x00, 0x6C), Lines(4, "CmdWait1ms"), Frame(codeBuffer[3], 0x3C),
                             Frame(0x00, 0x74), Frame(0x00, 0x7C), Lines(4, "CmdWait1ms"), {"--- flush"}});
  EXPECT_EQ(blocks[8], second);
}

TEST_F(AvrHvsTest, TheAtTiny11HasOneEepromAddress) {
  Select("ATTINY1 1 cfg=1", "ATtiny11");
  AvrHvsChip& chip = SeatHvsChip(1024, 1);
  EXPECT_EQ(Run(OpReadData), 0);
  EXPECT_EQ(Count(Trace(), "CmdSampleLines"), 0);  // its block loop never starts
  // The EEPROM image starts in codeBuffer right after the code, so with 1024 bytes of code its
  // address 0 is index 1024.
  codeBuffer[1024] = 0x3C;
  EXPECT_EQ(Run(OpWriteData), 0);
  const Lines trace = Trace();
  // The 0x2C frame loads the data byte, so counting it counts the bytes written.
  EXPECT_EQ(Count(trace, "SII 0x2C"), 1);  // address 0, once
  EXPECT_EQ(chip.eeprom[0], 0x3C);
}

TEST_F(AvrHvsTest, TheEepromInBlocksOf64AndBytesFlushedEvery8) {
  Select("ATTINY1 2", "ATtiny12");
  AvrHvsChip& chip = SeatHvsChip(1024, 64);
  FillBuffer(codeBuffer + 1024, 64);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_TRUE(std::equal(codeBuffer + 1024, codeBuffer + 1088, chip.eeprom.begin()));
  const std::vector<Lines> blocks = Blocks(Trace());
  // The entry, the power check, address 0 alone, then 8 addresses a write.
  EXPECT_EQ(Count(blocks[7], "SII 0x2C"), 1);
  // The queue goes out after address 0 and then after every eighth one, so this write holds
  // addresses 1 to 8.
  EXPECT_EQ(Count(blocks[8], "SII 0x2C"), 8);
  // Clears what was just written from, so that the comparison after the read can only pass on
  // bytes that came from the chip.
  std::fill(codeBuffer + 1024, codeBuffer + 1088, 0);
  EXPECT_EQ(Run(OpReadData), 0);
  EXPECT_TRUE(std::equal(codeBuffer + 1024, codeBuffer + 1088, chip.eeprom.begin()));
}

TEST_F(AvrHvsTest, FuseReadsOfTheMembers) {
  Select("ATTINY1 2", "ATtiny12");
  AvrHvsChip& chip = SeatHvsChip(1024, 64);
  chip.fuse = 0x5E;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  // There is no power check here. The sample is taken while the chip is powered, but its reply is
  // fetched only after the supplies are off, behind the wait that VCC off left queued.
  EXPECT_TRACE(Trace(), Join({Enter(), Frame(0x04, 0x4C), Frame(0x00, 0x68), Frame(0x00, 0x6C), {"CmdSampleLines"},
                              {"--- flush"}, SuppliesOff(), ThenNextWrite(), ReplyRead()}));
  EXPECT_EQ(LogLines(), Lines{"Fuse=5e"});
  EXPECT_EQ(optionRecord[0], 0x5Eu);

  // The AT90S2323: sampled twice, logged as read, stored shifted right by one.
  Select("AT90S2323HI 1", "AT90S2323");
  AvrHvsChip& other = SeatHvsChip(2048, 128);
  other.fuse = 0x5E;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  // This member enters with two lines low rather than five and its frames have no wait. The first
  // sample goes out in a write of its own before the 0x6C frame.
  EXPECT_TRACE(Trace(), Join({Enter({"Frame low", "Line 4 low"}, 24, 17), Frame(0x04, 0x4C, 0), Frame(0x00, 0x68, 0),
                              {"CmdSampleLines", "--- flush"}, Frame(0x00, 0x6C, 0), {"CmdSampleLines"},
                              {"--- flush"}, SuppliesOff(), ThenNextWrite(), ReplyRead()}));
  EXPECT_EQ(LogLines(), Lines{"Fuse=5e"});
  // 0x5E shifted right by one is 0x2F. The log line above keeps the unshifted byte, so the two
  // differ on purpose.
  EXPECT_EQ(optionRecord[0], 0x2Fu);
}

TEST_F(AvrHvsTest, LockAndWriteConfigAreOneInstructionEach) {
  Select("ATTINY1 2 cfg=2", "ATtiny12");
  AvrHvsChip& chip = SeatHvsChip(1024, 64);
  // The upper bits are set to show that only the low byte, 0xF9, reaches the chip. The fuse word
  // below does the same with 0x62.
  optionRecord[3] = 0xFFFFFFF9;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({Enter(), PowerCheck(), Frame(0x20, 0x4C), Frame(0xF9, 0x2C), Frame(0x00, 0x64),
                              Frame(0x00, 0x6C), Lines(8, "CmdWait1ms"), {"--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chip.lockByte, 0xF9);
  optionRecord[0] = 0xFFFFFF62;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({Enter(), PowerCheck(), Frame(0x40, 0x4C), Frame(0x62, 0x2C), Frame(0x00, 0x64),
                              Frame(0x00, 0x6C), Lines(8, "CmdWait1ms"), {"--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chip.fuse, 0x62);
}

TEST_F(AvrHvsTest, WriteConfigAndReadId) {
  Select("ATTINY1 3 cfg=5", "ATtiny15");
  AvrHvsChip& chip = SeatHvsChip(1024, 64);
  // Bit 8 is set but has no place in the single data frame, so the chip receives 0xD5.
  optionRecord[0] = 0x1D5;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(chip.fuse, 0xD5);
  chip.signature = {0x1E, 0x90, 0x06};
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"ID: 1e,90,06"});
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0x1E, 0x90, 0x06}));
  // ReadId must run without the power status setting, so a count of 0 is expected over the whole
  // trace.
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingPowerStatus 0"), 0);
}

TEST_F(AvrHvsTest, ReadCalibrationCopiesTheByteIntoTheCodeArea) {
  struct Case {
    // The address typed in the option record, word 64. From 1 to 0x3FF the byte is stored there.
    // With 0, or an address past the code, it is only logged.
    uint32_t target;
    const char* log;
  };
  const Case cases[] = {
      {0x3FF, "Calibration 0xA7 saved to file buffer at:03FF"},
      {1, "Calibration 0xA7 saved to file buffer at:0001"},
      {0, "Calibration is 0xA7"},
      {0x400, "Calibration is 0xA7"},  // the EEPROM window
      {0x0FFFFF, "Calibration is 0xA7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Select("ATTINY1 2", "ATtiny12");
    SeatHvsChip(1024, 64);
    optionRecord[64] = c.target;
    std::fill(codeBuffer, codeBuffer + 0x500, 0);
    MainForm->RichEdit2->Clear();
    // A flag left set by an earlier failure must not make this operation return an error.
    errorFlag = 1;
    EXPECT_EQ(Run(OpReadCalibration), 0);
    EXPECT_EQ(LogLines(), Lines{c.log});
    // The range runs 0x100 bytes past the code, so a byte stored at 0x400 in the EEPROM window
    // would be counted. Exactly one 0xA7 is allowed for a valid target and none otherwise.
    EXPECT_EQ(std::count(codeBuffer, codeBuffer + 0x500, 0xA7), c.target >= 1 && c.target < 0x400 ? 1 : 0);
  }
  // Looks at the trace of the last case. The sample goes out in a write separate from the frame
  // before it, and the reply follows only after the supplies are off.
  EXPECT_EQ(Tail(Trace(), 16), Join({Frame(0x00, 0x7C), {"--- flush", "CmdSampleLines", "--- flush"}, SuppliesOff(),
                                      ThenNextWrite(), ReplyRead()}));
}

TEST_F(AvrHvsTest, TheScriptsByCfg) {
  const ScriptLines shortHead = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 WrFuse",
                                 "26 Security", "$DisTool:", "", "$Grid1:"};
  // Adds to the short head the calibration read, the EEPROM data write and the grid where the
  // calibration address is entered.
  const ScriptLines longHead = {"$Fonc:", "30 RdCalibrate", "21 Erase", "22 Blank", "23 Write", "24 Verify",
                                "32 WrData", "25 WrFuse", "26 Security", "$DisTool:", "", "$Gridw:Option",
                                "$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used", "$Grid1:"};
  Select("ATTINY1 1 cfg=1", "ATtiny11");
  EXPECT_EQ(Describe(), Join({shortHead,
                              {"n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=1,a=0,b=1,c=1,m=0x02",
                               "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04", "n=*RSTDISABLE,v=1,a=0,b=3,", "n=FSTRT,v=0,a=0,b=3,",
                               "n=LB1,v=0,a=3,b=1", "n=LB2,v=0,a=3,b=2", "$end"}}));
  Select("ATTINY1 2", "ATtiny12");
  EXPECT_EQ(Describe(), Join({longHead, {"n=LB1,v=0,a=3,b=1", "n=LB2,v=0,a=3,b=2", "$end"}}));
  // Group "3:" ends with its two lock rows twice.
  Select("ATTINY1 4 cfg=3", "ATtiny13");
  const ScriptLines three = Describe();
  // 16 option rows and "$end" follow the head. The last four rows are the two lock rows, given
  // twice.
  EXPECT_EQ(three.size(), longHead.size() + 16 + 1);
  EXPECT_EQ(Tail(three, 5), (ScriptLines{"n=LB1,v=0,a=3,b=1", "n=LB2,v=0,a=3,b=2", "n=LB1,v=0,a=3,b=1",
                                         "n=LB2,v=0,a=3,b=2", "$end"}));

  // On the QEL7720 this subtype is refused, so the older model is needed to get a script at all.
  modelCode = ModelQel7710;
  Select("ATTINY25 1 cfg=1", "ATtiny25");
  const ScriptLines tiny25 = Describe();
  EXPECT_EQ(ScriptLines(tiny25.begin(), tiny25.begin() + 10), shortHead);
  // The doubled "c=1" is part of the expected text, which is compared literally.
  EXPECT_EQ(tiny25[10], "n=CKSEL0,v=0,a=0,b=0,c=1,c=1,m=0x01");
  EXPECT_EQ(tiny25.size(), 10u + 17 + 1);

  Select("AT90S2323HI 1", "AT90S2323");
  // The lock rows have a=1 here where the ATTINY1 scripts have a=3, in line with the option words
  // that Lock takes its byte from. The SPIEN row holds non-ASCII text, so the encoding of this
  // source has to match what the module produces.
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData",
                                     "25 WrFuse", "26 Security", "$DisTool:", "30,", "$Grid1:", "n=LB1,v=0,a=1,b=1",
                                     "n=LB2,v=0,a=1,b=2", "n=RCEN,v=1,a=0,b=0", "n=SPIEN(只读),v=0,a=0,b=5", "$end"}));
}

}  // namespace
