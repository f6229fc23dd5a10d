// Sm59D04 ("SM59D04"): the SM89D chips entered with a serial key, their code
// memory with a gap; traces written from the module's table. The key here is
// made up.
#include <gtest/gtest.h>

#include <cstring>

#include "app/main_form.h"
#include "modules/common/chip_keys.h"
#include "modules/mcs51/mcs51_entries.h"
#include "platform/platform_test_support.h"
#include "sm_module_test.h"

namespace {

using namespace mcs51test;
using qeltest::ParallelChip40;

// Key bits on pin 3, each clocked by pin 1; a ninth clock with pin 3 high.
std::string KeyByte(int32_t value) {
  std::string notation;
  // Bits go out from bit 7 down, so 0xA5 sets pin 3 high, low, high, low, low, high, low, high,
  // with one low-high pulse on pin 1 after each.
  for (int bit = 7; bit >= 0; --bit) notation += std::string((value >> bit) & 1 ? "H3" : "L3") + ", L1 H1, ";
  // With this closing clock a byte costs nine pulses of pin 1, the figure the erase test counts
  // on.
  return notation + "H3, L1 H1, W100us, CmdNop, ";
}

class Sm59D04Test : public SmModuleTest {
 protected:
  // The design and the key file must be in place before Select, because selecting the chip is what
  // looks for the key and reports a missing one.
  void SetUp() override {
    SmModuleTest::SetUp();
    AddDesignFile("qel6620sm59.bit", qeltest::Mcs51ParallelOpcodes());
    platform_test::WriteFile(folder / kChipKeysFileName, "SM59D04 A5 3C 01 80 FF 00 69\n");
    Select("SM59D04 2", "SM89D02G2");
  }
  // The entry sequence S depends on firmwareText at the moment this is called, so a test that
  // changes the version must do so before it builds the expected trace.
  SequenceTrace Notation() override {
    SequenceTrace t;
    // Only the first character is compared: "5.10" takes the eleven pulses, "3.10" the two port 5
    // writes.
    const bool firmware5 = firmwareText[0] >= '5';
    std::string key;
    for (int32_t byte : {0xA5, 0x3C, 0x01, 0x80, 0xFF, 0x00, 0x69}) key += KeyByte(byte);
    // Pins are prepared with VCC off, then the supply comes on and the seven key bytes follow. A
    // further 0xFF byte is clocked in after a 100 us wait, which makes eight bytes on pins 1 and 3
    // in all.
    t.Define("S", "RouteClockToPin(19), ReleasePin(18, false), H10 H11 H12 H13, Bus 7, H30, VCC off, L31, "
                  "H1 L2 H3 H9, VCC on, L30 H31 L9, CmdNop, " +
                      std::string(firmware5 ? "11 x (L1, H1), " : "PutPortCommand(5, 1), PutPortCommand(5, 0), ") +
                      "W100us, " + key + "W100us, H3, " + KeyByte(0xFF) + "L30, H10 H11 H12 H13, A 0, L17 L16 L15 L14");
    DefineAddress(t);
    // Programming one byte means data on the bus, then pin 11 high for 50 us. The address is not
    // part of P, so the write test adds the address step itself.
    t.Define("P", [](SequenceTrace& trace, int32_t v) { trace.Add("D " + HexValue(v) + ", H11, W50us, L11"); });
    return t;
  }
  // The model spans the whole 0x4000 range, gap included, so a chip address indexes its memory
  // directly.
  ParallelChip40 chip{model, ParallelChip40::Sm59D04Layout(), 0x4000};
};

TEST_F(Sm59D04Test, DescribesItsGridOfTwoConfigurationBytes) {
  // The first word is the last code address. It stays 0x3FFF for this row although 0x2000-0x2FFF
  // inside the range is skipped.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  // In a grid line, a picks the option word and b the bit, so Lock with a=0,b=7 is bit 7 of
  // optionRecord[0]. Where m appears it is the matching mask in hex: b=3 goes with m=08. FUSE0 and
  // FUSE1 each occur twice and differ only in m and b.
  EXPECT_EQ(Describe(),
            (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:",
                         "26,28,30,31,", "$Radio1:02,ISP space", "0 : No ISP", "1 page: 512", "2 page: 1K",
                         "3 page: 1.5K", "4 page: 2K", "5 page: 2.5K", "6 page: 3K", "7 page: 3.5K", "8 page: 4K",
                         "$Grid1:", "n=FUSE0,c=1,m=01,a=1,b=0", "n=FUSE1,c=1,m=02,a=1,b=1", "n=FUSE0,c=1,m=04,a=1,b=2",
                         "n=FUSE1,c=1,m=08,a=1,b=3", "n=Ext_isp_unlock ,v=1,a=0,b=5", "n=Lock(加密保护),v=1,a=0,b=7",
                         "n=Lvd   ,v=1,a=1,b=4", "n=Clk6t ,v=1,a=1,b=5", "n=Wdten ,v=1,a=1,b=6",
                         "n=Clk out disable ,v=1,a=1,b=7", "$end"}));
  Init();
  EXPECT_TRACE(RawTrace(), Join({LoadBitstream(), SequenceTrace()
                                                      .Add("PutPortCommand(5, 0), PutPortCommand(5, 1), W100us, "
                                                           "RouteGndToPin(20), VPP 5000")
                                                      .Sent()}));
  EXPECT_EQ(LoadedDesign(), "qel6620sm59.bit");
}

// The 44-pin adapter has no design for it, and without its seven-byte key the
// chip cannot be entered: both refuse the chip before anything is sent.
TEST_F(Sm59D04Test, The44PinAdapterAndAMissingKeyAreRefused) {
  // The first two cases have a good key but a 44-pin package suffix. The third has only six key
  // bytes, and the fourth has seven bytes under another keyword.
  const struct {
    const char* name;
    const char* keys;
    const char* message;
  } cases[] = {
      {"SM89D02G2*P44", "SM59D04 A5 3C 01 80 FF 00 69\n", "Can not suport this package!"},
      {"SM89D02G2*Q44", "SM59D04 A5 3C 01 80 FF 00 69\n", "Can not suport this package!"},
      {"SM89D02G2", "SM59D04 A5 3C 01 80 FF 00\n", "chipkeys.txt holds no 7-byte key for SM59D04"},
      {"SM89D02G2", "SM59ISP A5 3C 01 80 FF 00 69\n", "chipkeys.txt holds no 7-byte key for SM59D04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The key file is rewritten before Select so that each case is judged by its own keys, not by
    // those SetUp wrote.
    platform_test::WriteFile(folder / kChipKeysFileName, c.keys);
    ui.ClearMessages();
    Select("SM59D04 2", c.name);
    // (The test folder has no package pictures: the 44-pin one is missed first.)
    ASSERT_FALSE(MessageTexts().empty());
    EXPECT_EQ(MessageTexts().back(), c.message);
    Init();
    EXPECT_TRUE(programmer.Writes().empty());
    // Nothing may wait in the command queue either, since queued commands would go out with the
    // next flush.
    EXPECT_EQ(commandLength, 0);
    for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpWriteConfig, OpRead, OpReadConfig}) {
      // Clearing the flag before every operation keeps the refusal of one from passing for the
      // refusal of the next.
      errorFlag = 0;
      EXPECT_EQ(Run(code), 1) << code;
      EXPECT_TRUE(programmer.Writes().empty());
    }
  }
}

// Row 2 reads 0x0000-0x1FFF and 0x3000-0x3FFF and leaves the buffer's bytes
// 0x2000-0x2FFF as they were; row 3's gap starts and ends at 0x3000: no gap.
TEST_F(Sm59D04Test, LoopsJumpOverTheGap) {
  // Each value lasts 16 bytes, so 0x0123 holds 0x12. Byte 0 is 0x00, which makes the later blank
  // check fail at address 0.
  for (int32_t i = 0; i < 0x4000; ++i) chip.memory[i] = static_cast<uint8_t>(i >> 4);
  std::fill_n(codeBuffer, 0x4000, 0xEE);
  EXPECT_EQ(Run(OpRead), 0);
  // Pages are read up to 0x2000, then again from 0x3000 to the end. The same string serves the
  // read and the passing verify.
  std::string pages = PageReads(0x2000) + PageReads(0x3FFF, 0x3000);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, PWR, Bus 7, L29, " + pages + "VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x2000, chip.memory.begin()));
  EXPECT_TRUE(std::all_of(codeBuffer + 0x2000, codeBuffer + 0x3000, [](uint8_t b) { return b == 0xEE; }));
  EXPECT_TRUE(std::equal(codeBuffer + 0x3000, codeBuffer + 0x4000, chip.memory.begin() + 0x3000));

  // The buffer's bytes in the gap are not compared.
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, PWR, Bus 7, L29, F, " + pages + "H10, VCC off"));
  // One flipped bit in the first byte behind the gap. Verify reports 0x3000, the chip's address
  // rather than a count of bytes compared, and stops after the page 0x3000-0x30FF.
  codeBuffer[0x3000] ^= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x3000);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, PWR, Bus 7, L29, F, " + PageReads(0x2000) + PageReads(0x3100, 0x3000) +
                                 "VCC off"));

  Select("SM59D04 3", "SM89D04G2");
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, PWR, Bus 7, L29, " + PageReads(0x3FFF) + "VCC off"));
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0);
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, PWR, Bus 7, L29, " + PageReads(0x3FFF) + "L10, VCC off"));
}

TEST_F(Sm59D04Test, WriteProgramsBlocksOf64AroundTheGap) {
  FillBuffer(codeBuffer, 0x4000);
  EXPECT_EQ(Run(OpWrite), 0);
  std::string blocks;
  // Blocks start at multiples of 64. On reaching 0x2000 the address moves to 0x3000 before a block
  // is built, so 0x1FC0 is followed by 0x3000 and the last block starts at 0x3FC0.
  for (int32_t a = 0; a < 0x3FFF; a += 64) {
    if (a == 0x2000) a = 0x3000;
    blocks += "A " + HexValue(a) + ", H14, W100us, H17, ";
    for (int32_t j = 0; j < 64; ++j) {
      // After each byte, port 0 already gets the low address byte of the next one. At the end of a
      // block that starts at 0xC0 this is (0xC0 + 64) & 0xFF = 0x00.
      blocks += "P " + HexValue(codeBuffer[a + j]) + ", PutPortCommand(0, " + HexValue((a + j + 1) & 0xFF) + "), ";
    }
    blocks += "L14, L17, F, ";
  }
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, Bus 15, L29 L30 L11 L12 L13 L16 L15 L14 L17, A 0, F, PWR, " + blocks +
                                 "F, VPP off, VCC off"));
  // Pin 14 goes high once per block, so its count gives the number of blocks: 0x3000 / 64 = 192.
  EXPECT_EQ(Count(Trace(), "CmdPinHigh 14"), (0x2000 + 0x1000) / 64);
}

// The entry with firmware '5' and up pulses pin 1 eleven times instead of
// writing port 5. Erase has no power check.
TEST_F(Sm59D04Test, EraseWithEitherFirmware) {
  for (const char* firmware : {"3.10", "5.10"}) {
    SCOPED_TRACE(firmware);
    std::memcpy(firmwareText, firmware, 4);
    model.SetPowerGood(false);
    // The run starts with an error flag already set and the supply reported as bad, and must still
    // return 0.
    errorFlag = 1;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, VCC 5000, Bus 15, H29 L30 H10 H16 L11 L12 L13 L14 L15, A 0xFFFF, "
                                   "D 0xFF, H15 H17, 20 x W10ms, L15, W100us, L17 L10 L16 H30 H15 H10 H16, VCC off"));
    EXPECT_EQ(Count(Trace(), "CmdPort5 0x01"), firmware[0] == '5' ? 0 : 1);
    // Seven key bytes and the closing 0xFF, at nine clocks each, give 72 low pulses; the newer
    // entry adds eleven for 83.
    EXPECT_EQ(Count(Trace(), "CmdPinLow 1"), 9 * 8 + (firmware[0] == '5' ? 11 : 0));
  }
}

// Locking (bit 7 of C0 at 0) also clears Ext_isp_unlock (bit 5) in the record.
TEST_F(Sm59D04Test, WriteConfigClearsBit5WhenBit7Is0) {
  const struct {
    uint32_t word0;
    uint32_t word1;
    // In the first case bit 7 is 0, so 0x7F loses bit 5 and becomes 0x5F while the upper 24 bits
    // stay. 0x20 becomes 0x00 for the same reason, and 0xA0 keeps bit 5 because its bit 7 is set.
    uint32_t written0;
  } cases[] = {{0xFFFFFF7F, 0xFFFFFFF0, 0xFFFFFF5F}, {0xFFFFFFFF, 0x12, 0xFFFFFFFF}, {0x20, 0x00, 0x00}, {0xA0, 1, 0xA0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word0);
    optionRecord[0] = c.word0;
    optionRecord[1] = c.word1;
    model.SetPowerGood(false);  // no power check
    Run(OpWriteConfig);
    EXPECT_EQ(optionRecord[0], c.written0);
    // Only the low byte of each word reaches the chip: a second word of 0xFFFFFFF0 is sent as
    // 0xF0.
    EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, Bus 15, H29 L30 L11 L12 L13 L16 L15 L14 L17, H14, W100us, H17, A 0, "
                                   "P " + HexValue(c.written0 & 0xFF) + ", PutPortCommand(0, 0x01), P " +
                                   HexValue(c.word1 & 0xFF) + ", L14 L17, VPP off, VCC off"));
  }
}

TEST_F(Sm59D04Test, ReadConfigReplacesBothWords) {
  chip.configByte = 0x5A;
  optionRecord[0] = 0xFFFFFFFF;
  optionRecord[1] = 0xFFFFFFFF;
  MainForm->RichEdit2->Clear();
  Run(OpReadConfig);
  // The whole word is replaced, not just its low byte, so the ones set beforehand in bits 8-31
  // must be gone. The model gives the same byte for both words.
  EXPECT_EQ(optionRecord[0], 0x5Au);
  EXPECT_EQ(optionRecord[1], 0x5Au);
  EXPECT_EQ(LogLines(), (Lines{"Config C0=5a, C1=5a"}));
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, PWR, Bus 7, H29 L30 H10 H11 H12 H13, A 0, L17 L16 L15 L14, A 0, "
                                 "ReadReply256, VCC off"));
}

}  // namespace
