// SpiEepromX5045 ("X5045"): 512-byte SPI EEPROMs with a supervisor, every bit
// driven through the control lines (1 SCK, 2 SI, 3 CS) and SO sampled.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/memory/memory_module_test.h"
#include "support/line_serial_chips.h"

namespace {

using namespace memorytest;
using qeltest::X5045Chip;

const std::string kCsLow = LineLow(3);
const std::string kCsHigh = LineHigh(3);

// The low `count` bits of value, most significant first: SI, SCK high, SCK low.
Lines Bits(int value, int count = 8) {
  // SI is set before SCK rises because the chip takes the bit on that edge. 0x0B gives SI low four
  // times, then high, low, high, high, with three lines per bit and so 24 for a byte.
  Lines lines;
  for (int bit = count - 1; bit >= 0; --bit) {
    lines.push_back((value >> bit & 1) != 0 ? LineHigh(2) : LineLow(2));
    lines.push_back(LineHigh(1));
    lines.push_back(LineLow(1));
  }
  return lines;
}

// Eight clocks with a sample after each rise, CS high, the reply.
Lines SampledByte() {
  // CS goes high before the reply is fetched, so reading a byte is a complete exchange that leaves
  // the chip deselected.
  return Join({Repeat({LineHigh(1), "CmdSampleBus", LineLow(1)}, 8), {kCsHigh, "CmdReply64", "--- read 64"}});
}

// The address is the low eight bits; for addresses from 0x100 up the caller passes the instruction
// with bit 3 set.
Lines ReadByte(int instruction, int address) { return Join({{kCsLow}, Bits(instruction), Bits(address), SampledByte()}); }

// This needs a frame of its own, as the chip accepts write enable when CS rises after the eighth
// bit.
Lines WriteEnable() { return Join({{kCsLow}, Bits(0x06), {kCsHigh}}); }

// The chip drops write enable after a write, so it is sent again for the next byte. The rise of CS
// starts the internal write, and the 10 ms wait covers it; a whole chip of 512 bytes therefore
// takes more than five seconds.
Lines WriteByte(int instruction, int address, int data) {
  return Join({WriteEnable(), {kCsLow}, Bits(instruction), Bits(address), Bits(data), {kCsHigh, "CmdWait10ms", "--- flush"}});
}

// CS high, SI and SCK low, ground and VCC routed, a flush.
Lines Prepare(int vccPin = 24) {
  // The lines reach their idle levels before VCC is routed, so the chip powers up deselected. VCC
  // is on pin 24 for sub-type 1 and on pin 27 for the 14-pin sub-type 2.
  return {kCsHigh,
          LineLow(2),
          LineLow(1),
          "--- flush",
          "CmdSetting SettingGndPin 20",
          "--- flush",
          "CmdSetting SettingVccPin " + Number(vccPin),
          "--- flush",
          "CmdWait10ms",
          "--- flush"};
}

class SpiEepromX5045Test : public MemoryModuleTest {};

TEST_F(SpiEepromX5045Test, DescribesTheChipAndTheTwoChoices) {
  Select("X5045 1", "X5045");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FF, 0, 0, 8, 0, 20, 0xB70000, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "23 Write", "25 WriteStatus", "24 Verify", "$DisTool:", "26,28,30,31,",
                                     "$Radio1:00,Protect(保护)", "No used(不保护)", "180h-1ffh", "100h-1ffh",
                                     "000h-1fffh", "$Radio2:03,WDT time(看门狗时间)", "1.4秒", "600ms", "200ms",
                                     "No(禁止)", "$Grid1:", "$end"}));
  // Describe presets the second choice from its "03", the entry "No(禁止)", counted from 0.
  EXPECT_EQ(optionRecord[129], 3u);
  EXPECT_EQ(LoadedDesign(), "x5045dip08.bit");
  Select("X5045 2", "X5045(14PIN)");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FF, 0, 0, 8, 0, 20, 0x4346000, 0}));
  EXPECT_EQ(LoadedDesign(), "x5045dip14.bit");
}

TEST_F(SpiEepromX5045Test, InitLoadsTheDesignAndSetsFiveVolts) {
  Select("X5045 1", "X5045");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VccLevelLines(50), {"--- flush"}, VppLevelLines(0),
                              {"--- flush", "CmdSetting SettingVppPin 0"}}));
  // The messages are cleared first, so the one checked below comes from selecting sub-type 0. It
  // appears at the selection, before an operation runs.
  ui.ClearMessages();
  Select("X5045 0", "X5045");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
}

TEST_F(SpiEepromX5045Test, ReadTakesOneByteAnExchangeWithAddressBit8InTheInstruction) {
  Select("X5045 1", "X5045");
  X5045Chip chip(model);
  for (size_t i = 0; i < 512; ++i) chip.memory[i] = static_cast<uint8_t>(i * 11 + 5);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, Prepare().size() + PowerCheck().size() + ReadByte(0x03, 0).size()),
               Join({Prepare(), PowerCheck(), ReadByte(0x03, 0)}));
  // One reply belongs to the power check, and the other 512 to the bytes.
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 512);
  // Address 0x1A5 goes as 0x0B, 0xA5.
  const Lines byte = ReadByte(0x0B, 0xA5);
  EXPECT_NE(std::search(trace.begin(), trace.end(), byte.begin(), byte.end()), trace.end());
  EXPECT_EQ(Tail(trace, 2), (Lines{"--- read 64", "CmdSetting SettingVccPin 0"}));
}

TEST_F(SpiEepromX5045Test, WriteSendsEveryByteAfterAWriteEnable) {
  Select("X5045 2", "X5045(14PIN)");
  X5045Chip chip(model);
  FillBuffer(codeBuffer, 512);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  // The bytes are written singly, with no page writes.
  EXPECT_EQ(chip.writes.size(), 512u);
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, Prepare(27).size() + PowerCheck().size() + WriteByte(0x02, 0, codeBuffer[0]).size()),
               Join({Prepare(27), PowerCheck(), WriteByte(0x02, 0, codeBuffer[0])}));
  // Address 0x1A5 has bit 8 set, so the write instruction 0x02 becomes 0x0A and 0xA5 follows as
  // the address.
  const Lines byte = WriteByte(0x0A, 0xA5, codeBuffer[0x1A5]);
  EXPECT_NE(std::search(trace.begin(), trace.end(), byte.begin(), byte.end()), trace.end());
  EXPECT_EQ(Tail(trace, 1), Lines{"CmdSetting SettingVccPin 0"});
  EXPECT_EQ(Run(OpVerify), 0);
  // Erase writes 0xFF everywhere, which the blank check then finds.
  EXPECT_EQ(Run(OpErase), 0);
  // The chip held the buffer's pattern until now, so 512 bytes of 0xFF prove that the erase
  // reached the whole memory.
  EXPECT_EQ(std::count(chip.memory.begin(), chip.memory.end(), 0xFF), 512);
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 0);
}

TEST_F(SpiEepromX5045Test, VerifyAndBlankStopAtTheFirstBadByte) {
  Select("X5045 1", "X5045");
  X5045Chip chip(model);
  FillBuffer(codeBuffer, 512);
  std::copy(codeBuffer, codeBuffer + 512, chip.memory.begin());
  chip.memory[0x123] ^= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x123);
  EXPECT_EQ(errorData, chip.memory[0x123]);
  // Reading stops with the bad byte: addresses 0 to 0x123 are 0x124 reads, and the power check
  // adds one reply.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 0x124);
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  // The chip still holds the pattern, so blank fails on its first byte.
  EXPECT_EQ(errorAddress, 0);
  EXPECT_EQ(errorData, chip.memory[0]);
  EXPECT_EQ(Tail(Trace(), 2), (Lines{"--- read 64", "CmdSetting SettingVccPin 0"}));
}

// The status byte from the two choices: watchdog in bits 5..4, protection in 3..2.
TEST_F(SpiEepromX5045Test, WriteConfigSendsTheChoicesAsTheStatusByte) {
  struct Case {
    uint32_t protect;
    uint32_t watchdog;
    int status;
  };
  // Watchdog 3 and protection 2 give 3 << 4 | 2 << 2 = 0x38. The last row takes values outside the
  // choices: protection 7 arrives as 3 in its two bits, and the all-ones watchdog as 0, which
  // gives 0x0C.
  for (const Case& c : {Case{2, 3, 0x38}, Case{0, 0, 0x00}, Case{3, 1, 0x1C}, Case{7, 0xFFFFFFFF, 0x0C}}) {
    SCOPED_TRACE(c.status);
    Select("X5045 1", "X5045");
    X5045Chip chip(model);
    optionRecord[128] = c.protect;
    optionRecord[129] = c.watchdog;
    EXPECT_EQ(Run(OpWriteConfig), 0);
    // A status write goes out like a data write, with its own write enable and the same 10 ms, but
    // without an address.
    EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), WriteEnable(), {kCsLow}, Bits(0x01), Bits(c.status),
                                {kCsHigh, "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));
    EXPECT_EQ(chip.statusWrites, std::vector<uint8_t>{static_cast<uint8_t>(c.status)});
  }
}

TEST_F(SpiEepromX5045Test, ReadConfigSetsTheChoicesAndLeavesVccRouted) {
  Select("X5045 1", "X5045");
  X5045Chip chip(model);
  // 0x2C is 10 in bits 5..4 and 11 in bits 3..2, so watchdog 2 and protection 3 are expected.
  chip.status = 0x2C;
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  // There is no power check in this operation, and the trace ends with the reply: no command
  // switches VCC off.
  EXPECT_TRACE(Trace(), Join({Prepare(), {kCsLow}, Bits(0x05), SampledByte()}));
  EXPECT_EQ(optionRecord[128], 3u);
  EXPECT_EQ(optionRecord[129], 2u);
  EXPECT_EQ(LogLines().back(), "Status: 2c");
  EXPECT_EQ(model.VccPins(), (std::set<int>{24}));
}

}  // namespace
