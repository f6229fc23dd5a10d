// AtTiny26Spi ("ATTINY2"): the ATtiny26 in the socket through the SPI byte design.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "avr_module_test.h"
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_spi.h"
#include "support/memory_design_opcodes.h"

namespace {

using namespace avrtest;
using qeltest::AvrSerialChip;

// Gives one trace line for each byte in the order sent, so an instruction reads in the tests as
// its plain byte list.
Lines Send(std::initializer_list<int> bytes) {
  Lines lines;
  for (int byte : bytes) lines.push_back("SpiSend " + Hex(byte));
  return lines;
}

const Lines kReceive = {"SpiReceive"};
const Lines kReply = {"CmdReply64", "--- read 64"};

// Control line 2 low, VCC on pin 13, then tries: a RESET pulse on line 3, 20 ms,
// the enable instruction and its reply.
Lines PowerUp() {
  return TraceText(R"(
    CmdWriteRegister 18 2
    --- flush
    CmdSetting SettingVccPin 13
    --- flush
    CmdWait10ms
  )");
}
Lines EnableTry() {
  return Join({{"CmdWriteRegister 18 131", "CmdWriteRegister 18 3", "CmdWait10ms", "CmdWait10ms"},
               Send({0xAC, 0x53}), kReceive, kReceive, kReply});
}
// The sequence for a chip that answers the first try; the power-up is done once, and further tries
// repeat EnableTry alone.
Lines Enable() { return Join({PowerUp(), EnableTry()}); }

// Takes a byte address and sends it as a word address in two bytes. For 0x7C2 the word is 0x3E1,
// sent as 3 and 0xE1. Instruction 0x20 fetches the low byte of the word and 0x28 the high byte,
// each with one receive.
Lines WordRead(int address) {
  return Join({Send({0x20, address >> 9, (address >> 1) & 0xFF}), kReceive,
               Send({0x28, address >> 9, (address >> 1) & 0xFF}), kReceive});
}

// Reads whole words, so start and bytes must be even. A block of 64 takes 32 words and collects
// its 64 received bytes in one reply.
Lines FlashBlock(int start, int bytes) {
  Lines lines;
  for (int i = 0; i < bytes; i += 2) Append(lines, WordRead(start + i));
  return Join({lines, kReply});
}

class AtTiny26SpiTest : public AvrModuleTest {
 protected:
  // The default line has "pkg=20", without which Init loads no design. The seated chip has 2048
  // code bytes and 128 EEPROM bytes.
  AvrSerialChip& SelectChip(const std::string& line = "ATTINY2 1 pkg=20") {
    Select(line, "ATtiny26");
    return SeatSerialChip(2048, 128, 16, 0);
  }
};

// The traces below are compared as text, so they depend on these names; a renamed or missing table
// entry shows here first.
TEST(AtTiny26SpiDesign, TheDecoderNamesTheSpiCommands) {
  const qeltest::OpcodeTable& table = qeltest::SpiOpcodes();
  const std::pair<uint8_t, const char*> names[] = {{avr::CmdSpiSend, "SpiSend"},
                                                   {avr::CmdSpiReceive, "SpiReceive"},
                                                   {avr::CmdSpiSetupA, "SerialSetupA"},
                                                   {avr::CmdSpiSetupB, "SerialSetupB"}};
  for (const auto& [opcode, name] : names) {
    // An assertion, not an expectation, because the next line uses the pointer that Find returned.
    ASSERT_NE(table.Find(opcode), nullptr) << name;
    EXPECT_EQ(table.Find(opcode)->name, name);
  }
}

TEST_F(AtTiny26SpiTest, InitSetsTheDesignUpLoadsItAndPlacesTheDip20) {
  SelectChip();
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(LoadedDesign(), "ATdip20spi.bit");
  // GND on pin 14, VCC at 5 V, VPP at 0 V.
  EXPECT_TRACE(Trace(), Join({{"SerialSetupA 8", "SerialSetupB 8"}, LoadBitstream(), Route("SettingGndPin", 14),
                              InitLevels(5000, 0)}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "20 Pin");
  Describe();
  // Socket pins 9 to 18 and 23 to 32: bit 31 is set, so word 7 is 1.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 2048, 128, 8, 0, 14, 0xFFC3FF00, 1}));
}

TEST_F(AtTiny26SpiTest, WithoutThePackageNothingIsLoadedAndThereIsNoContactTest) {
  SelectChip("ATTINY2 1");
  // Init still reports success without a package; the missing design is visible in LoadedDesign
  // alone.
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(LoadedDesign(), "no_part");
  Describe();
  // The pin mask in word 6 and the flag in word 7 are 0, which leaves out the contact test. Sizes
  // and the GND pin 14 are the same as with a package.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 2048, 128, 8, 0, 14, 0, 0}));
  ui.ClearMessages();
  Select("ATTINY2 2", "ATtiny26");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
}

TEST_F(AtTiny26SpiTest, TheScriptHasOneGroup) {
  SelectChip();
  // In the fuse rows "a=" is the option word and "b=" the bit: RSTDIS with a=1, b=4 is the bit
  // 0x10 of word 1 that WriteConfig tests before it writes.
  EXPECT_EQ(Describe(),
            (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 WrFuse",
                         "26 Security", "$DisTool:", "", "$Gridw:Option", "Copy Calibrate to(addr):", "0FFFFF",
                         "$Grid1:", "n=LB1,v=1,a=3,b=0", "n=LB2,v=1,a=3,b=1", "n=CKSEL0,v=1,a=0,b=0",
                         "n=CKSEL1,v=0,a=0,b=1", "n=CKSEL2,v=0,a=0,b=2", "n=CKSEL3,v=0,a=0,b=3", "n=SUT0,v=0,a=0,b=4",
                         "n=SUT1,v=1,a=0,b=5", "n=CKOPT,v=1,a=0,b=6", "n=PLLCK,v=1,a=0,b=7", "n=BODEN,v=1,a=1,b=0",
                         "n=BODLEVER,v=1,a=1,b=1", "n=EESAVE,v=1,a=1,b=2", "n=SPIEN,v=0,a=1,b=3",
                         "n=RSTDIS,v=1,a=1,b=4", "$end"}));
}

TEST_F(AtTiny26SpiTest, ReadIdAfterTheEnable) {
  AvrSerialChip& chip = SelectChip();
  chip.signature = {0x1E, 0x91, 0x09};
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  // The three signature reads go out in one write. The supplies are off before the reply with all
  // three bytes is fetched.
  EXPECT_TRACE(Trace(), Join({Enable(), Send({0x30, 0x00, 0x00}), kReceive, Send({0x30, 0x00, 0x01}), kReceive,
                              Send({0x30, 0x00, 0x02}), kReceive, {"--- flush"}, SuppliesOff(), ThenNextWrite(),
                              kReply}));
  EXPECT_EQ(LogLines(), Lines{"ID: 1e,91,09"});
  // Besides the log line, the signature is stored in chipId in reading order.
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0x1E, 0x91, 0x09}));
}

TEST_F(AtTiny26SpiTest, AChipThatNeverAnswersIsNotReadyAfter32ResetPulses) {
  AvrSerialChip& chip = SelectChip();
  chip.answers = false;
  MainForm->RichEdit2->Clear();
  // The enable does not clear the flag, so it is set to 0 here to make sure the result 1 comes
  // from the failed enable.
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 1);
  // After 32 tries nothing of the read itself is sent, neither the power check nor a flash block.
  const Lines trace = Trace();
  // After the last try VPP, then VCC, go off: the chip is left with no supply.
  EXPECT_TRACE(trace, Join({PowerUp(), Repeat(EnableTry(), 32), SuppliesOff()}));
  EXPECT_TRUE(model.VccPins().empty());
  EXPECT_EQ(LogLines(), Lines{"Chip not ready!"});
}

// The enable leaves errorFlag as it was: an operation that does not set it
// reports what came before.
TEST_F(AtTiny26SpiTest, TheEnableDoesNotClearTheErrorFlag) {
  SelectChip();
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 1);
  // The erase waits once with CmdWaitLong and never touches errorFlag, so the same sequence
  // returns 1 or 0 depending on what was set before.
  EXPECT_TRACE(Trace(), Join({Enable(), Send({0xAC, 0x80, 0x00, 0x00}), {"CmdWaitLong", "--- flush"}, SuppliesOff()}));
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
}

TEST_F(AtTiny26SpiTest, ReadBlankAndVerifyByBlocks) {
  AvrSerialChip& chip = SelectChip();
  // Neighbouring bytes differ by 3, so swapped low and high bytes of a word would be noticed.
  for (int i = 0; i < 2048; ++i) chip.flash[i] = static_cast<uint8_t>(i * 3 + 7);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 2048, chip.flash.begin()));
  Lines trace = Trace();
  EXPECT_EQ(Head(trace, Enable().size() + PowerCheck().size()), Join({Enable(), PowerCheck()}));
  // One reply for the enable, one for the power check and 2048 / 64 = 32 for the blocks.
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 1 + 32);
  const Lines first = FlashBlock(0, 64);
  EXPECT_TRUE(std::search(trace.begin(), trace.end(), first.begin(), first.end()) != trace.end());
  EXPECT_EQ(Tail(trace, 3), SuppliesOff());

  // Verify in blocks of 32 bytes, one reply each; a byte that differs stops it.
  chip.flash[0x123] ^= 0x40;
  errorFlag = 0;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x123);
  EXPECT_EQ(errorData, codeBuffer[0x123] ^ 0x40);
  trace = Trace();
  // Nine blocks of 32 lie before 0x120 and match, and the tenth holds 0x123. With the enable and
  // the power check that makes 12 replies.
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 1 + 0x120 / 32 + 1);
  EXPECT_EQ(Tail(trace, 3), SuppliesOff());
  chip.flash[0x123] ^= 0x40;
  // errorFlag is still 1 from the run before, so the 0 shows that Verify sets the flag itself on
  // success.
  EXPECT_EQ(Run(OpVerify), 0);

  // Blank: in blocks of 64, every byte 0xFF.
  std::fill(chip.flash.begin(), chip.flash.end(), 0xFF);
  chip.flash[0x7C2] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x7C2);
  EXPECT_EQ(errorData, 0);
  // 0x7C2 is in the last block, which starts at 0x7C0. The 31 blocks before it are blank, so the
  // count is 2 + 31 + 1 = 34.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 1 + 0x7C0 / 64 + 1);
  chip.flash[0x7C2] = 0xFF;
  EXPECT_EQ(Run(OpBlank), 0);
}

TEST_F(AtTiny26SpiTest, WriteLoadsAndWritesPagesOf32Bytes) {
  AvrSerialChip& chip = SelectChip();
  FillBuffer(codeBuffer, 2048);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 2048, chip.flash.begin()));
  const std::vector<Lines> blocks = Blocks(Trace());
  Lines page;
  // Builds the second page, buffer bytes 32 to 63. The load instructions 0x40 and 0x48 carry the
  // word number inside the page, 0 to 15, not the full address.
  for (int i = 0; i < 32; i += 2) {
    Append(page, Send({0x40, 0x00, i / 2, codeBuffer[32 + i]}));
    Append(page, Send({0x48, 0x00, i / 2, codeBuffer[32 + i + 1]}));
  }
  // The page write carries the full word address: byte 32 is word 16, which is 0x10. Six waits of
  // 1 ms follow in the same write.
  Append(page, Join({Send({0x4C, 0x00, 0x10, 0x00}), Repeat({"CmdWait1ms"}, 6), {"--- flush"}}));
  // The enable (3 writes and its reply), the power check (3), one write a page,
  // VPP and VCC off.
  ASSERT_EQ(blocks.size(), 3u + 3 + 64 + 2);
  // Blocks 0 to 5 belong to the enable and the power check, so block 6 is the first page and block
  // 7 the second.
  EXPECT_EQ(blocks[7], page);
}

TEST_F(AtTiny26SpiTest, WriteConfigRefusesAProgrammedResetDisable) {
  struct Case {
    uint32_t high;
    bool written;
  };
  // Bit 4 of the high fuse decides, and a 0 means programmed. 0xEF has just that bit clear and is
  // refused; 0x10 has just that bit set and is written, whatever the other bits say.
  for (const Case& c : {Case{0xEF, false}, Case{0x00, false}, Case{0x10, true}, Case{0xFF, true}}) {
    SCOPED_TRACE(c.high);
    AvrSerialChip& chip = SelectChip();
    optionRecord[0] = 0xE1;
    optionRecord[1] = c.high;
    ui.ClearMessages();
    errorFlag = 0;
    EXPECT_EQ(Run(OpWriteConfig), c.written ? 0 : 1);
    if (!c.written) {
      // The refusal comes before the enable, so the chip is not even powered.
      EXPECT_TRUE(programmer.Writes().empty());
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{"You can not disable ext reset"});
      continue;
    }
    // Each fuse gets 12 ms before the next instruction. At the end VCC alone is switched off,
    // without the VPP step of SuppliesOff.
    EXPECT_TRACE(Trace(), Join({Enable(), PowerCheck(), Send({0xAC, 0xA0, 0x00, 0xE1}), Repeat({"CmdWait1ms"}, 12),
                                Send({0xAC, 0xA8, 0x00, static_cast<int>(c.high)}), Repeat({"CmdWait1ms"}, 12),
                                {"--- flush", "CmdSetting SettingVccPin 0"}}));
    EXPECT_EQ(chip.fuseHigh, c.high);
  }
}

TEST_F(AtTiny26SpiTest, LockKeepsOnlyTheLockBits) {
  for (uint32_t word : {0xFFFFFFFCu, 0u, 0xFFu}) {
    SCOPED_TRACE(word);
    AvrSerialChip& chip = SelectChip();
    optionRecord[3] = word;
    EXPECT_EQ(Run(OpLock), 0);
    const int lock = static_cast<int>((word | 0xF9) & 0xFF);
    // The lock value is the second byte of the instruction here, while AtMegaIsp sends it as the
    // fourth. 6 ms of waiting follow.
    EXPECT_TRACE(Trace(), Join({Enable(), PowerCheck(), Send({0xAC, lock, 0x00, 0x00}), Repeat({"CmdWait1ms"}, 6),
                                {"--- flush", "CmdSetting SettingVccPin 0"}}));
    EXPECT_EQ(chip.lockByte, lock);
  }
}

TEST_F(AtTiny26SpiTest, ReadConfigLogsTheHighFuseFirst) {
  AvrSerialChip& chip = SelectChip();
  chip.fuseLow = 0xE1;
  chip.fuseHigh = 0xF7;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  // Each fuse has its own reply, so the low fuse is fetched before the high one is requested, and
  // VCC goes off after both.
  EXPECT_TRACE(Trace(), Join({Enable(), Send({0x50, 0x00, 0x00}), kReceive, kReply, Send({0x58, 0x08, 0x00}),
                              kReceive, kReply, {"CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(LogLines(), Lines{"Fuse=f7,e1"});
  EXPECT_EQ(optionRecord[0], 0xE1u);
  EXPECT_EQ(optionRecord[1], 0xF7u);
}

TEST_F(AtTiny26SpiTest, TheEepromAfterTheCodeByteByByte) {
  AvrSerialChip& chip = SelectChip();
  FillBuffer(codeBuffer + 2048, 128);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_TRUE(std::equal(codeBuffer + 2048, codeBuffer + 2176, chip.eeprom.begin()));
  const std::vector<Lines> blocks = Blocks(Trace());
  // After the enable and the power check: address 0 alone, then 16 addresses a write.
  EXPECT_EQ(blocks[6], Join({Send({0xC0, 0x00, 0x00, codeBuffer[2048]}), Repeat({"CmdWait1ms"}, 12), {"--- flush"}}));
  // One write holds 16 bytes, and each still has its own 12 ms, which makes 192 waits.
  EXPECT_EQ(Count(blocks[7], "CmdWait1ms"), 16 * 12);
  EXPECT_EQ(Tail(Trace(), 3), SuppliesOff());

  // Clearing the window first means that the match after ReadData can come from the chip alone.
  std::fill(codeBuffer + 2048, codeBuffer + 2176, 0);
  EXPECT_EQ(Run(OpReadData), 0);
  EXPECT_TRUE(std::equal(codeBuffer + 2048, codeBuffer + 2176, chip.eeprom.begin()));
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "SpiReceive"), 2 + 128);  // the enable's two, then 64 a block
  // The enable, the power check and 128 / 64 = 2 blocks each take one reply.
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 1 + 2);
}

// Code 30: the enable, calibration bytes 0 to 3, supplies off, one reply; the
// bytes land at the address of option word 64 when it lies from 1 to the last
// code byte (the last three of them in the EEPROM window at 2047), else byte 0
// is only logged.
TEST_F(AtTiny26SpiTest, TheCalibrationReadCopiesFourBytesToOptionWord64) {
  struct Case {
    uint32_t target;
    bool copied;
    const char* log;
  };
  // The targets sit on both sides of each limit: 1 and 2047 are copied, 0 and 2048 are not.
  // 0x0FFFFF is the value the script offers by default.
  const Case cases[] = {
      {0x0100, true, "Calibration 0xA1... saved to file buffer start from:0100"},
      {1, true, "Calibration 0xA1... saved to file buffer start from:0001"},
      {2047, true, "Calibration 0xA1... saved to file buffer start from:07FF"},
      {0, false, "Calibration is 0xA1..."},
      {2048, false, "Calibration is 0xA1..."},
      {0x0FFFFF, false, "Calibration is 0xA1..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    AvrSerialChip& chip = SelectChip();
    chip.calibration = {0xA1, 0xA2, 0xA3, 0xA4};
    // 0x55 is none of the calibration values, so counting it at the end tells exactly how many
    // bytes were changed.
    std::fill(codeBuffer, codeBuffer + 4096, 0x55);
    optionRecord[64] = c.target;
    MainForm->RichEdit2->Clear();
    errorFlag = 1;
    EXPECT_EQ(Run(OpReadCalibration), 0);
    EXPECT_TRACE(Trace(), Join({Enable(), Send({0x38, 0x00, 0x00}), kReceive, Send({0x38, 0x00, 0x01}), kReceive,
                                Send({0x38, 0x00, 0x02}), kReceive, Send({0x38, 0x00, 0x03}), kReceive,
                                {"--- flush"}, SuppliesOff(), ThenNextWrite(), kReply}));
    EXPECT_EQ(LogLines(), Lines{c.log});
    const std::vector<uint8_t> expected =
        c.copied ? std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4} : std::vector<uint8_t>(4, 0x55);
    // A target that is not copied may lie far outside the code, so an address that must have
    // stayed 0x55 is looked at instead.
    const uint32_t at = c.copied ? c.target : 0x0100;
    EXPECT_EQ(std::vector<uint8_t>(codeBuffer + at, codeBuffer + at + 4), expected);
    // Exactly four bytes may change, which also rules out a copy to some other address than the
    // one compared above.
    EXPECT_EQ(std::count(codeBuffer, codeBuffer + 4096, 0x55), c.copied ? 4096 - 4 : 4096);
  }
}

}  // namespace
