// Eeprom24C00 ("X24C00"): the 16-byte 24C00 on socket pins, one command byte per
// byte (address in bits 2..5, bit 7 read, bit 6 write), no acknowledge clock.
#include <gtest/gtest.h>

#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"
#include "pin_i2c_trace.h"
#include "support/serial_pin_chips.h"

namespace {

using namespace memorytest;
using qeltest::PinI2cEepromChip;

// The expected trace of one byte read. Address 5 gives 5 * 4 = 0x14, and with the read bit 0x94.
// The samples come straight after the command byte, without a repeated START; the caller adds the
// reply that collects them.
Lines ReadByte(int32_t a) { return Join({PinStart(), PinBits(a * 4 | 0x80), PinSamples(), PinDriveSda()}); }
// The data byte follows the command byte directly, then the waits. No STOP is included, because
// the write test expects a single one after the sixteenth byte. waits must not be negative: the
// cast would turn it into a huge line count.
Lines WriteByte(int32_t a, int data, int waits) {
  return Join({PinStart(), PinBits(a * 4 | 0x40), PinBits(data), Lines(static_cast<size_t>(waits), "CmdWait1ms")});
}

class Eeprom24C00Test : public MemoryModuleTest {};

TEST_F(Eeprom24C00Test, DescribesTheChipWithItsContactTest) {
  Select("X24C00 1", "X24C00");
  // The first word is the last address, 15 for sixteen bytes, not the size.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{15, 0, 0, 8, 0, 20, 0xB80000, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "23 Write", "24 Verify", "$DisTool:", "21,22,25,26,28,29,30,31,",
                                     "$Radio1:04,选择写速度", "1 ms/byte ", "2 ms/byte", "3 ms/byte", "4 ms/byte ",
                                     "5 ms/byte ", "$Grid1:", "$end"}));
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VccLevelLines(50)}));
}

TEST_F(Eeprom24C00Test, ReadFetchesEveryByteWithItsOwnReply) {
  Select("X24C00 1", "X24C00");
  PinI2cEepromChip chip(model, 16, PinI2cEepromChip::Form::Command24C00);
  // i * 17 runs from 0x00 over 0x11 to 0xFF, so the sixteen values all differ and a byte taken
  // from a wrong address shows.
  for (size_t i = 0; i < 16; ++i) chip.memory[i] = static_cast<uint8_t>(0x5A ^ (i * 17));
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  Lines bytes;
  for (int32_t a = 0; a < 16; ++a) Append(bytes, Join({ReadByte(a), {"CmdReply64", "--- read 64"}}));
  EXPECT_TRACE(Trace(), Join({PinI2cPrepare(), bytes, {"CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(chip.commandBytes[5], 0x94);
}

TEST_F(Eeprom24C00Test, WriteSendsTheSixteenBytesInOneFlush) {
  Select("X24C00 1", "X24C00");
  PinI2cEepromChip chip(model, 16, PinI2cEepromChip::Form::Command24C00);
  FillBuffer(codeBuffer, 16);
  optionRecord[128] = 4;  // the initial item: 4 ms a byte
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  Lines bytes;
  for (int32_t a = 0; a < 16; ++a) Append(bytes, WriteByte(a, codeBuffer[a], 4));
  // After the preparation the first flush comes behind the STOP, so the sixteen writes and their
  // 64 waits have to be queued together.
  EXPECT_TRACE(Trace(), Join({PinI2cPrepare(), bytes, PinStop(), TraceText(R"(
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    CmdPinLow 24
    --- flush
    CmdSetting SettingVccPin 0
  )")}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(chip.commandBytes[5], 0x54);

  // The first item waits nothing; a choice beyond the list counts as its last.
  for (const auto& [choice, waits] : {std::pair<uint32_t, int>{0, 0}, {2, 2}, {7, 4}}) {
    optionRecord[128] = choice;
    EXPECT_EQ(Run(OpWrite), 0);
    // Expects 0, 32 and 64 waits. The 0 holds only because the trace covers just the latest run;
    // the run before it queued 64.
    EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 16 * waits);
  }
}

TEST_F(Eeprom24C00Test, VerifyStopsAtTheFirstDifference) {
  Select("X24C00 1", "X24C00");
  PinI2cEepromChip chip(model, 16, PinI2cEepromChip::Form::Command24C00);
  FillBuffer(codeBuffer, 16);
  std::copy(codeBuffer, codeBuffer + 16, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  Lines bytes;
  for (int32_t a = 0; a < 16; ++a) Append(bytes, Join({ReadByte(a), {"CmdReply64", "--- read 64"}}));
  EXPECT_TRACE(Trace(), Join({PinI2cPrepare(), bytes, {"CmdSetting SettingVccPin 0"}}));
  // Needs FillBuffer to have put a nonzero value at address 9, or there is no difference to find.
  chip.memory[9] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 9);
  EXPECT_EQ(errorData, 0);
  const Lines trace = Trace();
  // One read is the power check, the other ten are addresses 0 to 9: each reply is compared before
  // the next byte is requested.
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 10);
  EXPECT_EQ(Tail(trace, 2), PinI2cVccOff());
}

}  // namespace
