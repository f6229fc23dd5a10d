// Eeprom24CxxPins ("P24C417"): 24Cxx I2C EEPROMs whose bus is made with pin
// commands on socket pins 21 (SDA) and 22 (SCL).
#include <gtest/gtest.h>

#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"
#include "pin_i2c_trace.h"
#include "support/serial_pin_chips.h"

namespace {

using namespace memorytest;
using qeltest::PinI2cEepromChip;

// The address phase: the X24C01 one command byte (address x 2 with the read bit);
// chips up to 0x7FF the device byte with bits 8..10 and one address byte; larger
// chips 0xA0 and two address bytes.
Lines AddressPhase(int32_t lastAddress, bool oneByte, int32_t a, bool read) {
  if (oneByte) return Join({PinStart(), PinByte((a * 2 & 0xFF) | (read ? 1 : 0))});
  if (lastAddress <= 0x7FF) return Join({PinStart(), PinByte(0xA0 | (a >> 7 & 0x0E)), PinByte(a & 0xFF)});
  return Join({PinStart(), PinByte(0xA0), PinByte(a >> 8 & 0xFF), PinByte(a & 0xFF)});
}

Lines ReadByte(int32_t lastAddress, bool oneByte, int32_t a) {
  Lines lines = AddressPhase(lastAddress, oneByte, a, true);
  if (!oneByte) Append(lines, Join({PinStart(), PinByte(lastAddress <= 0x7FF ? 0xA1 | (a >> 7 & 0x0E) : 0xA1)}));
  return Join({lines, PinSamples(), PinStop(), PinDriveSda()});
}

Lines WriteByte(int32_t lastAddress, bool oneByte, int32_t a, int data, int waits) {
  return Join({AddressPhase(lastAddress, oneByte, a, false), PinByte(data), PinStop(),
               Lines(static_cast<size_t>(waits), "CmdWait1ms"), {"--- flush"}});
}

void FillChip(PinI2cEepromChip& chip) {
  for (size_t i = 0; i < chip.memory.size(); ++i) chip.memory[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
}

class Eeprom24CxxPinsTest : public MemoryModuleTest {};

TEST_F(Eeprom24CxxPinsTest, DescribesTheChipAndItsWriteSpeeds) {
  Select("P24C417 3", "24C04");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FF, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "23 Write", "24 Verify", "$DisTool:", "21,22,25,26,28,29,30,31,",
                                     "$Radio1:03,选择写速度", "1  ms/byte", "2  ms/byte", "5  ms/byte ", "10 ms/byte",
                                     "20 ms/byte", "50 ms/byte ", "$Grid1:", "$end"}));
  // The 24C1024 row covers its first 64 KiB only; "cfg=" changes nothing.
  Select("P24C417 11 cfg=3", "24C1024");
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFu);
  EXPECT_EQ(Describe().back(), "$end");
}

TEST_F(Eeprom24CxxPinsTest, InitLoadsTheParallelDesignAndSetsFiveVolts) {
  Select("P24C417 2", "24C02");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VccLevelLines(50)}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
  EXPECT_TRUE(model.VccPins().empty());
}

// The X24C01 takes one command byte per byte: no device address, no repeated START.
TEST_F(Eeprom24CxxPinsTest, X24C01WritesEachByteInTheOneByteForm) {
  Select("P24C417 12", "X24C01");
  PinI2cEepromChip chip(model, 128, PinI2cEepromChip::Form::OneByte);
  FillBuffer(codeBuffer, 128);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  Lines bytes;
  for (int32_t a = 0; a <= 0x7F; ++a) Append(bytes, WriteByte(0x7F, true, a, codeBuffer[a], 10));
  EXPECT_TRACE(Trace(), Join({PinI2cPrepare(false), bytes, TraceText(R"(
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    CmdPinLow 24
    --- flush
    CmdSetting SettingVccPin 0
  )")}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(chip.commandBytes[1], 0x02);  // address 1, write

  // Verify reads it back in batches of eight one-byte reads, each without a
  // repeated START.
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  Lines batches;
  for (int32_t b = 0; b < 0x7F; b += 8) {
    for (int32_t k = 0; k < 8; ++k) Append(batches, ReadByte(0x7F, true, b + k));
    Append(batches, {"CmdReply64", "--- read 64"});
  }
  EXPECT_TRACE(Trace(), Join({PinI2cPrepare(false), batches, {"CmdSetting SettingVccPin 0"}}));
}

TEST_F(Eeprom24CxxPinsTest, ReadGathersEightBytesPerReplyFoldedFromBitThree) {
  Select("P24C417 2", "24C02");
  PinI2cEepromChip chip(model, 256, PinI2cEepromChip::Form::Standard);
  FillChip(chip);
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  const Lines trace = Trace();
  Lines batch;
  for (int32_t k = 0; k < 8; ++k) Append(batch, ReadByte(0xFF, false, k));
  const Lines head = Join({PinI2cPrepare(), {"CmdReply64", "--- read 64"}, batch, {"CmdReply64", "--- read 64"}});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 1 + 256 / 8);  // the power check, the discarded reply, the batches
  EXPECT_EQ(Tail(trace, 2), PinI2cVccOff());
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));

  // The first sample is bit 7; only bit 3 of each sample counts.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(codeBuffer[i], chip.memory[i]);
}

// The three address forms against the chip, each by the last batch it reads.
TEST_F(Eeprom24CxxPinsTest, EveryAddressFormReadsAndWritesTheWholeChip) {
  struct Case {
    const char* line;
    int32_t size;
    PinI2cEepromChip::Form form;
  };
  const Case cases[] = {
      {"P24C417 1", 128, PinI2cEepromChip::Form::Standard},   // 24c01A: the standard one-address-byte form
      {"P24C417 5", 2048, PinI2cEepromChip::Form::Standard},  // A8..A10 in the device byte
      {"P24C417 6", 4096, PinI2cEepromChip::Form::Standard},  // two address bytes
      {"P24C417 12", 128, PinI2cEepromChip::Form::OneByte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "24C");
    optionRecord[128] = 0;
    PinI2cEepromChip chip(model, c.size, c.form);
    FillChip(chip);
    EXPECT_EQ(Run(OpRead), 0);
    EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
    for (int32_t i = 0; i < c.size; ++i) codeBuffer[i] = static_cast<uint8_t>(~codeBuffer[i]);
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
    // The last batch ends exactly at the last address.
    const Lines trace = Trace();
    const Lines last = WriteByte(c.size - 1, c.form == PinI2cEepromChip::Form::OneByte, c.size - 1,
                                 codeBuffer[c.size - 1], 1);
    EXPECT_NE(std::search(trace.begin(), trace.end(), last.begin(), last.end()), trace.end());
  }
  EXPECT_EQ(AddressPhase(0x7FF, false, 0x5A3, false), Join({PinStart(), PinByte(0xAA), PinByte(0xA3)}));
}

TEST_F(Eeprom24CxxPinsTest, TheWriteSpeedChoiceSetsTheWaitAfterEachByte) {
  Select("P24C417 12", "X24C01");
  PinI2cEepromChip chip(model, 128, PinI2cEepromChip::Form::OneByte);
  const std::pair<uint32_t, int> cases[] = {{0, 1}, {1, 2}, {2, 5}, {3, 10}, {4, 20}, {5, 50}, {9, 50}};
  for (const auto& [choice, waits] : cases) {
    SCOPED_TRACE(choice);
    optionRecord[128] = choice;
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 128 * waits);
  }
}

TEST_F(Eeprom24CxxPinsTest, VerifyReportsTheFirstDifferenceAndStopsThere) {
  Select("P24C417 3", "24C04");
  PinI2cEepromChip chip(model, 512, PinI2cEepromChip::Form::Standard);
  FillChip(chip);
  std::copy(chip.memory.begin(), chip.memory.end(), codeBuffer);
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  Lines trace = Trace();
  // No discarded reply before the first batch.
  Lines head = Join({PinI2cPrepare(), ReadByte(0x1FF, false, 0)});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 512 / 8);
  EXPECT_EQ(Tail(trace, 2), PinI2cVccOff());

  chip.memory[0x1A3] ^= 0x40;
  chip.memory[0x1F0] ^= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1A3);
  EXPECT_EQ(errorData, chip.memory[0x1A3]);
  trace = Trace();
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 0x1A0 / 8 + 1);
  EXPECT_EQ(Tail(trace, 2), PinI2cVccOff());
}

}  // namespace
