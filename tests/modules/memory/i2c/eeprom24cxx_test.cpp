// Eeprom24Cxx ("P24") and Eeprom24CxxYmc ("YMC54XX"): 24Cxx I2C EEPROMs on the I2C
// design, the page-writing module and its byte-write twin.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::I2cEepromChip;

// ---------------------------------------------------------------- the protocol description's steps as traces

std::string Send(int byte) { return "I2cSendByte " + Hex(byte); }

// The address phase: rows 1 and 12 (no A2 pin) first send the prefix (address x 2
// with the read bit), then the device byte with the write bit and one address
// byte (chips up to 0x7FF, bits 8..10 in the device byte) or two.
Lines AddressPhase(int32_t lastAddress, bool prefix, int32_t address, bool read) {
  Lines lines;
  if (prefix) Append(lines, {"I2cStart", Send((address * 2 & 0xFE) | (read ? 1 : 0)), "I2cAckClock"});
  if (lastAddress <= 0x7FF) {
    Append(lines, {"I2cStart", Send(0xA0 | (address >> 7 & 0x0E)), "I2cAckClock"});
  } else {
    Append(lines, {"I2cStart", Send(0xA0), "I2cAckClock", Send(address >> 8 & 0xFF), "I2cAckClock"});
  }
  Append(lines, {Send(address & 0xFF), "I2cAckClock"});
  return lines;
}

// Control line 1 (SDA) low, line 2 (SCL) high, line 1 high.
Lines Stop() { return {LineLow(1), LineHigh(2), LineHigh(1)}; }
Lines StopYmc() {
  return {LineLow(1), LineHigh(2), LineHigh(1), LineLow(2), LineLow(1), LineHigh(1), LineHigh(2), LineLow(1), LineLow(2)};
}

// The start of every Eeprom24Cxx operation: pin drivers off, WP, a long wait, SDA
// and SCL high, line 4 low, VCC, STOP; then the power check.
Lines Prepare(int vccPin = 24) {
  return Join({{"CmdWriteRegister 27 0", "--- flush", LineLow(3), "CmdWaitLong", LineHigh(1), LineHigh(2), LineLow(4),
                "--- flush", "CmdSetting SettingVccPin " + Number(vccPin), "--- flush", "CmdWait10ms"},
               Stop(),
               PowerCheck()});
}

// The byte-write variant's start: VPP and VCC off, a long wait, VCC on.
Lines PrepareYmc() {
  return Join({TraceText(R"(
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    CmdWaitLong
    --- flush
    CmdSetting SettingVccPin 24
    --- flush
    CmdWait10ms
  )"),
               PowerCheck()});
}

Lines Waits(int count) { return Lines(static_cast<size_t>(count), "CmdWait1ms"); }

class Eeprom24CxxTest : public MemoryModuleTest {};

// ---------------------------------------------------------------- describe and init

TEST_F(Eeprom24CxxTest, DescribesTheChipAndItsOptions) {
  Select("P24 2", "24C02");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFF, 0, 0, 8, 0, 20, 0xB80000, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:",
                                     "23 Write",
                                     "24 Verify",
                                     "$DisTool:",
                                     "21,22,25,26,28,29,30,31,",
                                     "$Radio1:00,Page Delay(页延迟)",
                                     "Nomal(正常)",
                                     "Slow(慢速)",
                                     "$Radio2:01,Write mode(写方式)",
                                     "Quick(快速)",
                                     "Nomal(中速)",
                                     "Slow(慢速)",
                                     "$Radio3:00,Read mode(读方式)",
                                     "Byte(字节)",
                                     "Page(快)",
                                     "$Radio4:00,VCC",
                                     "5V",
                                     "3.3V",
                                     "2.5V",
                                     "$Grid1:",
                                     "$end"}));
  // The 24C1024 handles its first 64 KiB.
  Select("P24 11", "24C1024");
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFu);

  Select("YMC54XX 9", "24C256");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0xB80000, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "23 Write", "24 Verify", "$DisTool:", "21,22,25,26,28,29,30,31,",
                                     "$Radio1:01,Delay", "Quick(快速)", "Nomal(中速)", "Slow(慢速)", "$Grid1:", "$end"}));
}

TEST_F(Eeprom24CxxTest, InitLoadsTheDesignThenTheSetUpPairsWpSupplyAndGround) {
  Select("P24 2", "24C02");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    SerialSetupA 8
    SerialSetupB 8
    CmdWriteRegister 18 3
    --- flush
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingGndPin 20
  )")}));
  EXPECT_EQ(LoadedDesign(), "i2c24c.bit");
  // The read mode word: page mode unless "pic=1" (the shell then sets it from the
  // script's initial index).
  EXPECT_EQ(optionRecord[130], 1u);

  // The supply list is read at init only; "p07=" raises WP.
  Select("P24 2 p07=1 pic=1", "24C02");
  optionRecord[131] = 1;
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(model.VccLevel(), 33);
  EXPECT_EQ(Count(Trace(), LineHigh(3)), 1);
  EXPECT_EQ(optionRecord[130], 0u);
  optionRecord[131] = 2;
  Init();
  EXPECT_EQ(model.VccLevel(), 25);
  optionRecord[131] = 7;  // no level: the last stays
  Init();
  EXPECT_EQ(model.VccLevel(), 25);
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVccLevel 25"), 0);
}

TEST_F(Eeprom24CxxTest, InSystemTheChipHasNoGroundPinNoContactTestAndVccOnPin22) {
  Select("P24 2 isp=1", "24C02");
  EXPECT_EQ(LoadedDesign(), "i2c24isp.bit");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFF, 0, 0, 8, 0, 20, 0, 0}));
  EXPECT_TRUE(model.GndPins().empty());
  I2cEepromChip chip(model, 256, 8);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(Head(Trace(), Prepare(22).size()), Prepare(22));
}

TEST_F(Eeprom24CxxTest, YmcInitSetsFourPointFourVolts) {
  Select("YMC54XX 2", "24C02");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    SerialSetupA 8
    SerialSetupB 8
    --- flush
    CmdSetting SettingGndPin 20
    --- flush
    CmdSetting SettingVccLevel 44
    --- flush
    CmdWait10ms
  )")}));
  // WP (line 3) is queued last; it goes out with the next write.
  EXPECT_EQ(commandLength, 3);
}

// ---------------------------------------------------------------- write

TEST_F(Eeprom24CxxTest, WriteSendsPagesEachWithItsWait) {
  Select("P24 2", "24C02");  // 256 bytes, pages of 8
  optionRecord[129] = 0;     // whole pages
  optionRecord[128] = 1;     // slow: (2 + 1) x 10 ms after each page
  FillBuffer(codeBuffer, 256);
  I2cEepromChip chip(model, 256, 8);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  auto page = [](int32_t p) {
    Lines lines = AddressPhase(0xFF, false, p, false);
    for (int32_t i = 0; i < 8; ++i) Append(lines, {Send(codeBuffer[p + i]), "I2cAckClock"});
    return Join({lines, Stop(), Waits(30), {"--- flush"}});
  };
  Lines pages;
  for (int32_t p = 0; p < 256; p += 8) Append(pages, page(p));
  EXPECT_TRACE(Trace(), Join({Prepare(), pages, {"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush",
                                                 "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.end()),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 256));
  EXPECT_EQ(chip.stops, 1 + 32);
}

// The three address forms of the address phase.
TEST_F(Eeprom24CxxTest, TheAddressPhaseHasThreeForms) {
  struct Case {
    const char* line;
    int32_t lastAddress;
    bool prefix;
    int32_t address;  // a page start the write reaches
  };
  const Case cases[] = {
      {"P24 1", 0x7F, true, 0x7C},      // 24C01A: the prefix, then one address byte
      {"P24 4", 0x3FF, false, 0x2F0},   // 24C08: bits 8..9 in the device byte
      {"P24 6", 0xFFF, false, 0xAE0},   // 24C32: two address bytes
      {"P24 12 pag=8", 0x7F, true, 0x78},  // X24C01
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "24C");
    optionRecord[129] = 0;
    Run(OpWrite);
    const Lines trace = Trace();
    const Lines phase = AddressPhase(c.lastAddress, c.prefix, c.address, false);
    EXPECT_NE(std::search(trace.begin(), trace.end(), phase.begin(), phase.end()), trace.end());
  }
  EXPECT_EQ(AddressPhase(0x3FF, false, 0x2F0, false)[1], Send(0xA4));
}

// Quarter pages of the 24C01A write one byte per cycle, the last byte included;
// so does a page of one from "pag=1".
TEST_F(Eeprom24CxxTest, OneBytePagesWriteTheLastByteToo) {
  I2cEepromChip chip(model, 128, 4);
  for (const char* line : {"P24 1", "P24 1 pag=1"}) {
    SCOPED_TRACE(line);
    Select(line, "24C01A");
    optionRecord[129] = std::string(line) == "P24 1" ? 2 : 0;
    FillBuffer(codeBuffer, 128);
    std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
    chip.writes.clear();
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(chip.writes.size(), 128u);
    EXPECT_EQ(chip.memory[0x7F], codeBuffer[0x7F]);
    EXPECT_EQ(Count(Trace(), "--- flush"), Count(Prepare(), "--- flush") + 128 + 2);
  }
  // Half pages of the 24C04 (16): 8 bytes a cycle; "pag=3" is never divided.
  Select("P24 3", "24C04");
  optionRecord[129] = 1;
  Run(OpWrite);
  EXPECT_EQ(Count(Trace(), "CmdWriteRegister 18 129"), 1 + 1 + 512 / 8);
  Select("P24 3 pag=3", "24C04");
  optionRecord[129] = 2;
  Run(OpWrite);
  EXPECT_EQ(Count(Trace(), "CmdWriteRegister 18 129"), 1 + 1 + (511 / 3 + 1));
}

TEST_F(Eeprom24CxxTest, AWriteThatCannotLoopIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* line;
    uint32_t pageDelay;
    const char* log;
  };
  const Case cases[] = {
      {"P24 12", 0, "No page size (pag=)! "},                 // the X24C01 row has no page size
      {"P24 2 pag=-4", 0, "No page size (pag=)! "},
      {"P24 2 dly=30000", 1, "Write page too long (dly=, pag=)! "},  // 3 x 30000 one-millisecond waits
      {"P24 2 pag=30000", 0, "Write page too long (dly=, pag=)! "},
      {"YMC54XX 2 dly=3000", 2, "Write page too long (dly=, pag=)! "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "24C02");
    optionRecord[128] = c.pageDelay;
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(commandLength, 0);
    EXPECT_EQ(LogLines(), Lines{c.log});
  }
  // A long wait that still fits is queued whole: one page of 128 bytes.
  Select("P24 12 pag=128 dly=10000", "X24C01");
  optionRecord[128] = 1;
  optionRecord[129] = 0;
  I2cEepromChip chip(model, 128, 128);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 30000);
}

TEST_F(Eeprom24CxxTest, YmcWritesOneByteAWriteCycle) {
  Select("YMC54XX 1 dly=2", "24C01A");
  optionRecord[128] = 1;  // (1 + 1) x 2 pairs of 1 ms waits
  FillBuffer(codeBuffer, 128);
  I2cEepromChip chip(model, 128, 4);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  auto byte = [](int32_t a) {
    return Join({AddressPhase(0x7F, true, a, false), {Send(codeBuffer[a]), "I2cAckClock"}, StopYmc(), Waits(8)});
  };
  Lines bytes;
  for (int32_t a = 0; a < 128; ++a) {
    if (a % 16 == 0 && a > 0) bytes.push_back("--- flush");
    Append(bytes, byte(a));
  }
  EXPECT_TRACE(Trace(), Join({PrepareYmc(), bytes, {"--- flush", "CmdSetting SettingVccPin 0", "--- flush",
                                                    "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.end()),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 128));
}

// ---------------------------------------------------------------- read and verify

TEST_F(Eeprom24CxxTest, ByteModeAddressesEveryByte) {
  Select("P24 1", "24C01A");
  I2cEepromChip chip(model, 128, 4);
  for (size_t i = 0; i < 128; ++i) chip.memory[i] = static_cast<uint8_t>(0xC0 ^ i);
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  Lines batches;
  for (int32_t b = 0; b < 0x7F; b += 64) {
    for (int32_t j = 0; j < 64; ++j) {
      Append(batches, Join({AddressPhase(0x7F, true, b + j, true), {"I2cStart", Send(0xA1 | (b >> 7 & 0x0E)),
                                                                     "I2cAckClock", "I2cReceiveByte"}}));
    }
    Append(batches, {"--- flush", "CmdReply64", "--- read 64"});
  }
  EXPECT_TRACE(Trace(), Join({Prepare(), batches, Stop(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
}

TEST_F(Eeprom24CxxTest, PageModeSetsTheAddressOnceAndReadsOn) {
  Select("P24 6", "24C32");
  optionRecord[130] = 1;
  I2cEepromChip chip(model, 0x1000, 32);
  for (size_t i = 0; i < chip.memory.size(); ++i) chip.memory[i] = static_cast<uint8_t>(i * 5 + i / 256);
  EXPECT_EQ(Run(OpRead), 0);
  const Lines trace = Trace();
  const Lines head = Join({Prepare(), AddressPhase(0xFFF, false, 0, true), {"--- flush"},
                           Repeat({"I2cStart", Send(0xA1), "I2cAckClock", "I2cReceiveByte", "I2cAckClock"}, 64),
                           {"--- flush", "CmdReply64", "--- read 64"}});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 0x1000 / 64);
  EXPECT_EQ(Count(trace, "I2cStart"), 1 + 0x1000);
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
}

TEST_F(Eeprom24CxxTest, VerifySetsAddressZeroAndStopsAtTheFirstDifference) {
  Select("P24 2", "24C02");
  I2cEepromChip chip(model, 256, 8);
  FillBuffer(codeBuffer, 256);
  std::copy(codeBuffer, codeBuffer + 256, chip.memory.begin());
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    optionRecord[130] = mode;
    errorFlag = 1;
    EXPECT_EQ(Run(OpVerify), 0);
    const Lines trace = Trace();
    const Lines phase = AddressPhase(0xFF, false, 0, true);
    EXPECT_TRUE(std::equal(phase.begin(), phase.end(), trace.begin() + static_cast<std::ptrdiff_t>(Prepare().size())));
    EXPECT_EQ(Tail(trace, 5), Join({Stop(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
  }
  chip.memory[0x9A] ^= 0x01;
  chip.memory[0xC0] ^= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x9A);
  EXPECT_EQ(errorData, chip.memory[0x9A]);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 3);
  EXPECT_EQ(Tail(trace, 5), Join({Stop(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
}

TEST_F(Eeprom24CxxTest, YmcReadsFromWhereTheChipsCounterStands) {
  Select("YMC54XX 2", "24C02");
  I2cEepromChip chip(model, 256, 8);
  for (size_t i = 0; i < 256; ++i) chip.memory[i] = static_cast<uint8_t>(i);
  chip.counter = 5;
  EXPECT_EQ(Run(OpRead), 0);
  const Lines trace = Trace();
  const Lines batch = Join({Repeat({"I2cStart", Send(0xA1), "I2cAckClock", "I2cReceiveByte"}, 64),
                            {"--- flush", "CmdReply64", "--- read 64"}});
  EXPECT_TRACE(trace, Join({PrepareYmc(), Repeat(batch, 4), StopYmc(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(codeBuffer[0], 5);
  EXPECT_EQ(codeBuffer[250], 255);
  EXPECT_EQ(codeBuffer[251], 0);

  // Verify compares the same way and ends with the long STOP.
  chip.counter = 0;
  std::copy(chip.memory.begin(), chip.memory.end(), codeBuffer);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(Tail(Trace(), 11), Join({StopYmc(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
}

}  // namespace
