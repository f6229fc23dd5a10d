// Pic18Fxx2 ("P18FXX2") and its twin Pic18F4xxx ("P18F4XXX"): the PIC18F flash
// chips by serial programming on the PIC18 designs, against a PIC18 chip on the
// programmer model.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "app/run_control.h"
#include "modules/pic/pic_entries.h"
#include "pic18_trace.h"
#include "support/pic18_chips.h"

namespace {

using namespace pictest;
using qeltest::Pic18Chip;

constexpr const char* kFxx2Line = "P18FXX2 0 fla=128 ee=64 dly=2 pkg=40";
constexpr const char* kF4xxxLine = "P18F4XXX 0 fla=128 ee=64 dly=1 wbs=32 pkg=40";

// The PIC18Fxx2 entry: VCC off, 10 ms, line 3 low and high, a core NOP, lines 3, 1,
// 4 and 2 low, VCC, then VPP, a flush.
void Fxx2Entry(Stream& s, int vcc = 32, int vpp = 1) {
  s.VccOff().Put("CmdWait10ms").Put({LineLow(3), LineHigh(3)}).Put(kFxx2Wire.Core(0));
  s.Put({LineLow(3), LineLow(1), LineLow(4), LineLow(2)}).VccOn(vcc).VppOn(vpp).Flush();
}

// The twin's: lines 3, 1 and 4 low; 10 ms after VCC and after VPP; no flush.
void F4xxxEntry(Stream& s, int vcc = 32, int vpp = 1) {
  s.VccOff().Put("CmdWait10ms").Put({LineLow(3), LineHigh(3)}).Put(kF4xxxWire.Core(0));
  s.Put({LineLow(3), LineLow(1), LineLow(4)}).VccOn(vcc).Put("CmdWait10ms").VppOn(vpp).Put("CmdWait10ms");
}

void ReadBlock(Stream& s, const Pic18Wire& wire) {
  s.Put(Repeat(wire.ReadByte(9), 64)).Read64();
}

class Pic18FlashTest : public PicOtpTest {
 protected:
  Pic18Chip chip{model, Pic18Chip::Kind::Flash, 0x8000, 256};
};

// ---------------------------------------------------------------- primitives

// The table pointer: six core instructions behind line 3 high; the programming
// hold: line 4 high, a NOP transfer, "dly=" x 1 ms (none for 0), line 4 low, 50 us.
TEST_F(Pic18FlashTest, WriteSendsTablePointerBlocksAndHolds) {
  for (int dly : {0, 2}) {
    SCOPED_TRACE(dly);
    chip.programmed.clear();
    Select("P18FXX2 0 fla=16 dly=" + Number(dly) + " pkg=40", "PIC18F452");
    FillBuffer(codeBuffer, 16);
    EXPECT_EQ(Run(OpWrite), 0);
    Stream s;
    s.VccLevel(5000).Do(+[](Stream& t) { Fxx2Entry(t); }).PowerCheck();
    s.Put(LineHigh(3)).Put(kFxx2Wire.Cores({0x8EA6, 0x8CA6, 0x86A6, 0x0E3C, 0x6EF8, 0x0E00, 0x6EF7, 0x0E06, 0x6EF6}));
    s.Put(kFxx2Wire.Command(12, 0, 0)).Put(kFxx2Wire.Cores({0x8EA6, 0x9CA6})).Flush();
    for (int i = 0; i < 16; i += 8) {
      s.Put(kFxx2Wire.TablePointer(i));
      for (int k = 0; k < 6; k += 2) s.Put(kFxx2Wire.Command(13, codeBuffer[i + k + 1], codeBuffer[i + k]));
      s.Put(kFxx2Wire.Command(15, codeBuffer[i + 7], codeBuffer[i + 6])).Put(kFxx2Wire.Hold(dly));
      if (i % 256 == 0) s.Flush();
    }
    s.SuppliesOff();
    EXPECT_TRACE(Trace(), s.Sent());
    EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 16, chip.code.begin()));
    // Each block programs when its last word goes out.
    EXPECT_EQ(chip.programmed, (std::vector<uint32_t>{6, 14}));
    EXPECT_FALSE(RunWindowOpen());
    std::fill(chip.code.begin(), chip.code.end(), 0xFF);
  }
}

// "wbs=" 32: per block fifteen table writes with post-increment and one that
// programs, a hold of 32 ms, a flush; the holds keep 32 ms until the next init.
TEST_F(Pic18FlashTest, TwinWritesBlocksOfTheWriteBufferSize) {
  Select(kF4xxxLine, "PIC18F4550");
  FillBuffer(codeBuffer, 128);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 128, chip.code.begin()));
  EXPECT_EQ(chip.programmed, (std::vector<uint32_t>{30, 62, 94, 126}));
  const Lines trace = Trace();
  Stream s;
  s.VccLevel(5000).Do(+[](Stream& t) { F4xxxEntry(t); }).PowerCheck();
  s.Put(LineHigh(3)).Put(kF4xxxWire.Cores({0x8EA6, 0x9CA6})).Flush();
  s.Put(kF4xxxWire.TablePointer(0));
  for (int k = 0; k < 30; k += 2) s.Put(kF4xxxWire.Command(13, codeBuffer[k + 1], codeBuffer[k]));
  s.Put(kF4xxxWire.Command(15, codeBuffer[31], codeBuffer[30])).Put(kF4xxxWire.Hold(32)).Flush();
  const Lines head = s.Sent();
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, PortLine(0, 13)), 4 * 15);
  EXPECT_EQ(Count(trace, PortLine(0, 15)), 4);
  EXPECT_EQ(Count(trace, "CmdWait1ms"), 4 * 32);
  EXPECT_EQ(Tail(trace, 3), (Lines{"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}));

  // The configuration write after it holds 32 ms too; a new init gives "dly=" back.
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(Count(Trace(), "CmdWait1ms"), (1 + 14) * 32);
  Select(kF4xxxLine, "PIC18F4550");
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 1 + 14);
}

// A size outside 2..64, or odd, is refused before anything is sent.
TEST_F(Pic18FlashTest, TwinWriteRefusesABadWriteBufferSizeBeforeSending) {
  for (const char* size : {"", " wbs=0", " wbs=65", " wbs=33", " wbs=-2"}) {
    SCOPED_TRACE(size);
    Select(std::string("P18F4XXX 0 #00 12 fla=128 ee=64 dly=1 pkg=40") + size, "PIC18F4550");
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(LogLines(), Lines{"Write buffer size error!"});
  }
  Select("P18F4XXX 0 fla=128 ee=64 dly=1 wbs=2 pkg=40", "PIC18F4550");
  FillBuffer(codeBuffer, 128);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(Count(Trace(), PortLine(0, 13)), 0);
  EXPECT_EQ(Count(Trace(), PortLine(0, 15)), 64);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 128, chip.code.begin()));
}

// ---------------------------------------------------------------- read, blank, verify

TEST_F(Pic18FlashTest, BlankReadsBlocksOf64BytesBelowTheLastIndex) {
  Select("P18FXX2 0 fla=64 dly=2 pkg=40", "PIC18F452");
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Stream s;
  s.VccLevel(4400).Do(+[](Stream& t) { Fxx2Entry(t); });
  s.Put(kFxx2Wire.TablePointer(0)).Put(LineLow(3));
  ReadBlock(s, kFxx2Wire);
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());

  // The twin sets its 3.3 V level after the (absent) ID check too, and waits 50 us.
  Select("P18F4XXX 0 fla=64 dly=2 pkg=28", "PIC18F2550");
  EXPECT_EQ(Run(OpBlank), 0);
  Stream t;
  t.VccLevel(3300);
  F4xxxEntry(t, 26, 7);
  t.Put(kF4xxxWire.TablePointer(0)).Put(LineLow(3));
  ReadBlock(t, kF4xxxWire);
  t.SuppliesOff();
  EXPECT_TRACE(Trace(), t.Sent());
}

TEST_F(Pic18FlashTest, BlankAndVerifyStopAtTheFirstDifference) {
  Select(kFxx2Line, "PIC18F452");
  chip.code[100] = 0x5A;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 100);
  EXPECT_EQ(errorData, 0x5A);
  EXPECT_FALSE(RunWindowOpen());

  FillBuffer(codeBuffer, 128);
  std::copy(codeBuffer, codeBuffer + 128, chip.code.begin());
  EXPECT_EQ(Run(OpVerify), 0);
  chip.code[77] ^= 0x08;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 77);
  EXPECT_EQ(errorData, chip.code[77]);
  EXPECT_EQ(Progress(), 77);
  EXPECT_EQ(Tail(Trace(), 3), (Lines{"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}));

  std::fill(codeBuffer, codeBuffer + 256, 0);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 128, chip.code.begin()));
  EXPECT_EQ(Count(Trace(), "--- read 64"), 2);
  EXPECT_EQ(LogLines(), Lines{});
}

// Without "fla=" the last index is -1: no block is read or written.
TEST_F(Pic18FlashTest, NoCodeSizeSendsNoBlock) {
  Select("P18FXX2 0 ee=64 dly=2 pkg=40", "PIC18F452");
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFFFFFu);
  for (int32_t code : {OpBlank, OpRead, OpVerify, OpWrite}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Run(code), 0);
    EXPECT_EQ(Count(Trace(), "CmdSamplePins"), 0);
    EXPECT_EQ(Count(Trace(), PortLine(0, 15)), 0);
  }
}

// ---------------------------------------------------------------- erase and the ID

// Choice 128 picks the erase code; a choice beyond the list counts as its last item.
TEST_F(Pic18FlashTest, EraseCodeByChoice) {
  struct Case {
    const char* line;
    uint32_t choice;
    uint16_t code;
  };
  const Case cases[] = {
      {kFxx2Line, 0, 0x80},     {kFxx2Line, 1, 0x81},     {kFxx2Line, 2, 0x83},   {kFxx2Line, 3, 0x88},
      {kFxx2Line, 6, 0x8B},     {kFxx2Line, 9, 0x8B},     {kF4xxxLine, 0, 0x3F8F}, {kF4xxxLine, 1, 0x84},
      {kF4xxxLine, 3, 0x82},    {kF4xxxLine, 4, 0x180},   {kF4xxxLine, 9, 0x2080}, {kF4xxxLine, 20, 0x2080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + Number(static_cast<int>(c.choice)));
    Select(c.line, "PIC18F452");
    chip.eraseCodes.clear();
    optionRecord[128] = c.choice;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(chip.eraseCodes, std::vector<uint16_t>{c.code});
    EXPECT_EQ(Count(Trace(), "CmdWaitLong"), 1);
  }
  // The whole erase of the PIC18Fxx2: one table write to 0x3C0004, two NOPs, the long wait.
  optionRecord[128] = 0;
  Select(kFxx2Line, "PIC18F452");
  EXPECT_EQ(Run(OpErase), 0);
  Stream s;
  s.VccLevel(5000).Do(+[](Stream& t) { Fxx2Entry(t); }).Put(LineHigh(3)).Put(kFxx2Wire.TablePointer(0x3C0004));
  s.Put(kFxx2Wire.Command(12, 0x00, 0x80)).Put(kFxx2Wire.Cores({0, 0})).Put("CmdWaitLong").SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  // The twin's: both bytes of 0x3F to 0x3C0005, both of 0x8F to 0x3C0004.
  Select(kF4xxxLine, "PIC18F4550");
  EXPECT_EQ(Run(OpErase), 0);
  Stream t;
  t.VccLevel(5000).Do(+[](Stream& u) { F4xxxEntry(u); }).Put(LineHigh(3)).Put(kF4xxxWire.TablePointer(0x3C0005));
  t.Put(kF4xxxWire.Command(12, 0x3F, 0x3F)).Put(kF4xxxWire.TablePointer(0x3C0004)).Put(kF4xxxWire.Command(12, 0x8F, 0x8F));
  t.Put(kF4xxxWire.Cores({0, 0})).Put("CmdWaitLong").SuppliesOff();
  EXPECT_TRACE(Trace(), t.Sent());
}

// With "#20 04" the chip's DEVID1 passes whatever its revision bits 0..4 hold;
// another type stops the operation before anything is written.
TEST_F(Pic18FlashTest, IdCheckIgnoresTheRevisionBits) {
  struct Case {
    uint8_t devid1;
    uint8_t devid2;
    bool passes;
  };
  const Case cases[] = {{0x20, 0x04, true}, {0x2F, 0x04, true}, {0x3F, 0x04, true},
                        {0x4F, 0x04, false}, {0x20, 0x08, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.devid1);
    Select("P18FXX2 0 #20 04 fla=128 ee=64 dly=2 pkg=40", "PIC18F452");
    chip.devid1 = c.devid1;
    chip.devid2 = c.devid2;
    chip.programmed.clear();
    MainForm->RichEdit2->Clear();
    FillBuffer(codeBuffer, 128);
    EXPECT_EQ(Run(OpWrite), c.passes ? 0 : 1);
    EXPECT_EQ(chipId[0], c.devid1);
    EXPECT_EQ(chipId[1], c.devid2);
    if (c.passes) {
      EXPECT_EQ(chip.programmed.size(), 16u);
      continue;
    }
    EXPECT_EQ(LogLines(), Lines{"Type error!"});
    EXPECT_TRUE(chip.programmed.empty());
    // The ID read is all that was sent: its level, entry, power check and two bytes.
    Stream s;
    s.VccLevel(4400).Do(+[](Stream& t) { Fxx2Entry(t); }).PowerCheck();
    s.Put(kFxx2Wire.TablePointer(0x3FFFFE)).Put(LineLow(3)).Put(kFxx2Wire.ReadByte(9)).Put(kFxx2Wire.ReadByte(9));
    s.Read64().SuppliesOff();
    EXPECT_TRACE(Trace(), s.Sent());
  }
}

// The twin only asks for an ID; in-system, both twins ask for one.
TEST_F(Pic18FlashTest, ChipsThatAnswerNoId) {
  chip.devid1 = 0xFF;
  chip.devid2 = 0xFF;
  struct Case {
    const char* line;
    const char* log;
  };
  const Case cases[] = {
      {"P18F4XXX 0 #00 12 fla=128 ee=64 dly=1 wbs=32 pkg=40", "Not find chip ID!"},
      {"P18FXX2 0 fla=128 ee=64 dly=1 isp=1", "Pin connection error! "},
      {"P18F4XXX 0 fla=128 ee=64 dly=1 wbs=32 isp=1", "Pin connection error! "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PIC18F4550");
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_EQ(LogLines(), Lines{c.log});
    EXPECT_EQ(Count(Trace(), "--- read 64"), 2);  // the power check and the ID
  }
  // Without an ID in the device line the twin reads none.
  Select("P18F4XXX 0 fla=128 ee=64 dly=1 wbs=32 pkg=40", "PIC18F4550");
  EXPECT_EQ(Run(OpRead), 0);
}

// A failed power check in the ID read ends the operation there: nothing more is
// sent but VPP and VCC routed off, and no type error is logged.
TEST_F(Pic18FlashTest, WeakPowerDuringTheIdReadEndsTheOperation) {
  for (const char* line : {"P18FXX2 0 #20 04 fla=128 ee=64 dly=2 pkg=40", "P18F4XXX 0 #00 12 fla=128 wbs=32 pkg=40"}) {
    SCOPED_TRACE(line);
    Select(line, "PIC18F452");
    chipId[0] = expectedId[0];
    chipId[1] = expectedId[1];
    model.SetPowerGood(false);
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_EQ(LogLines(), Lines{"Power weakly! "});
    EXPECT_EQ(Tail(Trace(), 7), WeakPowerCheckEnd());
    EXPECT_TRUE(chip.programmed.empty());
    model.SetPowerGood(true);
  }
}

TEST_F(Pic18FlashTest, ReadIdLogsTheTwoBytes) {
  chip.devid1 = 0x27;
  Select(kFxx2Line, "PIC18F452");
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"Device ID: 27,04"});
  EXPECT_EQ(Head(Trace(), 3), (Lines{"CmdSetting SettingVccLevel 44", "--- flush", "CmdWait10ms"}));
  Select(kF4xxxLine, "PIC18F4550");
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"Device ID: 27,04"});
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVccLevel 33"), 1);
}

// ---------------------------------------------------------------- configuration

// The ID locations are programmed 0xFF in a cycle of their own; then each pair of
// configuration bytes: the even one as a programming write's low byte, the odd
// one after INCF TBLPTRL as its high byte.
TEST_F(Pic18FlashTest, ConfigurationWriteAndRead) {
  Select(kFxx2Line, "PIC18F452");
  for (int k = 0; k < 16; ++k) optionRecord[k] = 0xFFFFFF00u | static_cast<uint32_t>(0x10 + k);
  EXPECT_EQ(Run(OpWriteConfig), 0);
  for (int k = 0; k < 14; ++k) EXPECT_EQ(chip.config[k], 0x10 + k) << k;
  EXPECT_EQ(chip.config[14], 0xFF);
  EXPECT_EQ(chip.ids, (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  Stream s;
  s.VccLevel(5000).Do(+[](Stream& t) { Fxx2Entry(t); }).PowerCheck().Put(LineHigh(3));
  s.Put(kFxx2Wire.Cores({0x8EA6, 0x8CA6, 0x0E3C, 0x6EF8, 0x0E00, 0x6EF7, 0x0E06, 0x6EF6}));
  s.Put(kFxx2Wire.Command(12, 0, 0)).Put(kFxx2Wire.Cores({0x8EA6, 0x9CA6})).Put(kFxx2Wire.TablePointer(0x200000));
  s.Put(Repeat(kFxx2Wire.Command(13, 0xFF, 0xFF), 3)).Put(kFxx2Wire.Command(15, 0xFF, 0xFF)).Put(kFxx2Wire.Hold(2));
  s.SuppliesOff().Do(+[](Stream& t) { Fxx2Entry(t); }).PowerCheck().Put(LineHigh(3));
  s.Put(kFxx2Wire.Cores({0x8EA6, 0x8CA6, 0xEF00, 0xF800})).Put(kFxx2Wire.TablePointer(0x300000));
  for (int i = 0; i <= 12; i += 2) {
    s.Put(kFxx2Wire.TablePointer(0x300000 + i)).Put(kFxx2Wire.Command(15, 0xFF, 0x10 + i)).Put(kFxx2Wire.Hold(2));
    s.Put(kFxx2Wire.Core(0x2AF6)).Put(kFxx2Wire.Command(15, 0x11 + i, 0xFF)).Put(kFxx2Wire.Hold(2));
  }
  s.SuppliesOff();
  EXPECT_TRACE(WithoutNopCounts(Trace()), WithoutNopCounts(s.Sent()));

  // The twin: no GOTO, 10 ms after every hold, a flush after every pair.
  Select(kF4xxxLine, "PIC18F4550");
  for (int k = 0; k < 16; ++k) optionRecord[k] = static_cast<uint32_t>(0x20 + k);
  EXPECT_EQ(Run(OpWriteConfig), 0);
  for (int k = 0; k < 14; ++k) EXPECT_EQ(chip.config[k], 0x20 + k) << k;
  const Lines twin = Trace();
  EXPECT_EQ(Count(twin, PortLine(3, 0xEF)), 0);
  // The level, two entries (VCC off and on, VPP), two power checks, VCC off in
  // between, a wait after each of the fourteen holds.
  EXPECT_EQ(Count(twin, "CmdWait10ms"), 1 + 2 * 5 + 2 * 10 + 1 + 14);

  // The read: sixteen configuration bytes into words 0..15, then the eight ID bytes.
  std::fill(optionRecord, optionRecord + 16, 0u);
  chip.config[15] = 0xC3;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  for (int k = 0; k < 14; ++k) EXPECT_EQ(optionRecord[k], static_cast<uint32_t>(0x20 + k));
  EXPECT_EQ(optionRecord[15], 0xC3u);
  EXPECT_EQ(LogLines(), Lines{"20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,ff,c3,"});
  EXPECT_EQ(Count(Trace(), "CmdSamplePins"), 24);
}

// ---------------------------------------------------------------- data EEPROM

TEST_F(Pic18FlashTest, DataEepromWindowsAndTransfers) {
  for (int i = 0; i < 256; ++i) chip.eeprom[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 ^ i);
  struct Case {
    const char* line;
    int32_t window;
    int32_t blocks;
    const char* log;
  };
  const Case cases[] = {
      // The old window while the code stays below it.
      {"P18FXX2 0 fla=16384 ee=256 dly=2 pkg=40", 0x4200, 4, "OK,Data 存放在文件缓冲区4200h开始"},
      // A 32 KiB chip: the window after the code, from 64 KiB on.
      {"P18FXX2 0 fla=32768 ee=256 dly=2 pkg=40", 0x10000, 4, "OK,Read EE data to buffer at 010000"},
      {"P18F4XXX 0 fla=32768 ee=256 dly=1 wbs=32 pkg=40", 0x10000, 4, "OK,Read EE data to buffer at 010000"},
      {"P18F4XXX 0 fla=131072 ee=256 dly=1 wbs=32 pkg=40", 0x20000, 4, "OK,Read EE data to buffer at 020000"},
      // The twin reads the block at the last index too.
      {"P18F4XXX 0 fla=32768 ee=257 dly=1 wbs=32 pkg=40", 0x10000, 5, "OK,Read EE data to buffer at 010000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PIC18F452");
    EXPECT_EQ(DeviceOutWords()[1], static_cast<uint32_t>(c.window));
    std::fill(codeBuffer + c.window, codeBuffer + c.window + 512, 0);
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpReadData), 0);
    EXPECT_TRUE(std::equal(chip.eeprom.begin(), chip.eeprom.end(), codeBuffer + c.window));
    EXPECT_EQ(Count(Trace(), "--- read 64"), c.blocks);
    EXPECT_EQ(LogLines(), Lines{c.log});
  }

  // Every byte of the window written, one flush each; the PIC18Fxx2 unlocks each write.
  Select("P18FXX2 0 fla=16384 ee=64 dly=2 pkg=40", "PIC18F452");
  for (int i = 0; i < 64; ++i) codeBuffer[0x4200 + i] = static_cast<uint8_t>(i * 3);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_EQ(chip.eepromWrites, 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(chip.eeprom[static_cast<size_t>(i)], i * 3) << i;
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, PortLine(1, 0x55)), 64);
  EXPECT_EQ(Count(trace, "CmdWait1ms"), 64 * 5);
  Stream s;
  s.Put(LineHigh(3)).Put(kFxx2Wire.Cores({0x0E05, 0x6EA9, 0x0E00, 0x6EAA, 0x0E0F, 0x6EA8, 0x84A6, 0x0E55, 0x6EA7,
                                          0x0EAA, 0x6EA7, 0x82A6, 0x50A6, 0x6EF5}));
  s.Put(LineLow(3)).Wait("CmdWait1ms", 5).Flush();
  const Lines byte5 = s.Sent();
  const auto at = std::search(trace.begin(), trace.end(), byte5.begin(), byte5.end());
  EXPECT_NE(at, trace.end());
  EXPECT_TRUE(RunWindowOpen());  // the write leaves the progress as it stands

  // The twin: no unlock; a NOP, TABLAT shifted out, a programming hold, 5 ms.
  chip.eepromWrites = 0;
  Select("P18F4XXX 0 fla=32768 ee=64 dly=1 wbs=32 pkg=40", "PIC18F4550");
  for (int i = 0; i < 64; ++i) codeBuffer[0x10000 + i] = static_cast<uint8_t>(0xFF - i);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_EQ(chip.eepromWrites, 64);
  EXPECT_EQ(chip.eeprom[63], 0xFF - 63);
  const Lines twin = Trace();
  EXPECT_EQ(Count(twin, PortLine(1, 0x55)), 0);
  Stream t;
  t.Put(LineHigh(3)).Put(kF4xxxWire.Cores({0x0E05, 0x6EA9, 0x0E00, 0x6EAA, 0x0EFA, 0x6EA8, 0x84A6, 0x82A6, 0x50A6,
                                           0x6EF5, 0x0000}));
  t.Put(LineLow(3)).Put(kF4xxxWire.Command(2, 0xFF, 0xFF)).Put(LineHigh(3)).Put(kF4xxxWire.Hold(1));
  t.Wait("CmdWait1ms", 5).Flush();
  const Lines twinByte5 = t.Sent();
  EXPECT_NE(std::search(twin.begin(), twin.end(), twinByte5.begin(), twinByte5.end()), twin.end());
  EXPECT_FALSE(RunWindowOpen());

  // Without "ee=" no byte is written and the progress step stays 0.
  Select("P18FXX2 0 fla=16384 dly=2 pkg=40", "PIC18F452");
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_EQ(Count(Trace(), PortLine(1, 0x55)), 0);
}

// ---------------------------------------------------------------- init and scripts

TEST_F(Pic18FlashTest, PackagesDesignsAndContactTests) {
  // The last two values: the reading level set at init and VPP, in 0.1 V.
  const PackageCase cases[] = {
      {"P18FXX2 0 fla=64 pkg=40", "pic18dip40.bit", 31, 0x7FFFFFFFFFull, 44, 125},
      {"P18FXX2 0 fla=64 pkg=28 vcc=5000", "pic18dip28.bit", 25, 0x1FFFFFFC0ull, 50, 125},
      {"P18FXX2 0 fla=64 pkg=29", "pic18f2331dip28.bit", 25, 0, 44, 125},
      {"P18FXX2 0 fla=64 pkg=18", "pic18dip18.bit", 16, 0, 44, 125},
      {"P18FXX2 0 fla=64 pkg=44", "pic18plcc44.bit", 10, 0x248600, 44, 125},
      {"P18FXX2 0 fla=64 pkg=45", "pic18qfp44.bit", 10, 0x290600, 44, 125},
      {"P18FXX2 0 fla=64 pkg=44 isp=1", "pic18isp.bit", 0, 0, 44, 125},
      {"P18F4XXX 0 fla=64 pkg=40 vcc=5000", "pic18dip40.bit", 31, 0x60C0000001ull, 33, 120},
      {"P18F4XXX 0 fla=64 pkg=28", "pic18dip28.bit", 25, 0x183000040ull, 33, 120},
      {"P18FXX2 0 fla=64 pkg=41", nullptr, 0, 0, 0, 0},
      {"P18FXX2 1 fla=64 pkg=40", nullptr, 0, 0, 0, 0},
      {"P18F4XXX 0 fla=64", nullptr, 0, 0, 0, 0},
      {"P18FXX2 0 fla=0x1000001 pkg=40", nullptr, 0, 0, 0, 0},
      {"P18F4XXX 0 fla=0xFF0000 ee=0x20000 pkg=40", nullptr, 0, 0, 0, 0},
  };
  ExpectPackages(cases, "PIC18F452", 63,
                 [](const PackageCase& c) { return c.line[4] == 'X' ? 0x4200u : 0x10000u; });
}

TEST_F(Pic18FlashTest, Scripts) {
  Select("P18FXX2 0 fla=32768 ee=256 dly=2 pkg=40", "PIC18F452");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{32767, 0x10000, 256, 8, 0, 31, 0xFFFFFFFF, 0xFF}));
  const ScriptLines script = Describe();
  const ScriptLines head = {"$Fonc:",      "21 Erase",      "22 Blank",         "23 Write",  "24 Verify",
                            "32 WrData",   "25 Config",     "$DisTool:",        "26,30,",    "$Gridw:Option",
                            "User.ID(用户信息)", "FFFF",   "$Radio1:00,Erase(擦除方式)", "Chip(整片)", "EEPROM",
                            "BOOT ",       "Panel1",        "Panel2",           "Panel3",    "Panel4",
                            "$Grid1:",     "n=FOSC0,v=1,a=1,b=0"};
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  EXPECT_EQ(script.size(), head.size() - 1 + 34 + 1);
  EXPECT_EQ(Count(script, "n=CCP2MX*,v=1,a=5,b=0"), 1);
  EXPECT_EQ(Count(script, "n=WDTEN,l=1,v=1,a=3,b=0"), 1);
  EXPECT_EQ(script[script.size() - 2], "n=EBTRB,v=1,a=13,b=6");

  // The twin: group 0 without "cfg=", group 1 with the six rows of word 0 first.
  Select("P18F4XXX 0 fla=32768 ee=256 dly=1 wbs=32 pkg=40", "PIC18F4550");
  const ScriptLines group0 = Describe();
  const ScriptLines twinHead = {"User.ID()", "FFFF", "$Radio1:00,Erase(擦除方式)", "Chip(整片)", "EEPROM", "BOOT",
                                "Config",    "EE Block0", "EE Block1", "EE Block2", "EE Block3", "EE Block4",
                                "EE Block5", "$Grid1:", "n=FOSC0,v=1,a=1,b=0"};
  EXPECT_EQ(ScriptLines(group0.begin() + 10, group0.begin() + 25), twinHead);
  EXPECT_EQ(group0.size(), 23u + 1 + 52 + 1);
  for (const char* row : {"n=VREGEN(1,8),v=1,a=2,b=5", "n=CCP2MX(7),v=1,a=5,b=0", "n=CPRT(8,v=1,a=6,b=5",
                          "n=WRTC(5),v=1,a=11,b=5", "n=MCLRE,l=1,v=1,a=5,b=7"}) {
    EXPECT_EQ(Count(group0, row), 1) << row;
  }
  EXPECT_EQ(Count(group0, "n=BBSIZ,v=1,a=6,b=3") + Count(group0, "n=BBSIZ,v=1,a=6,b=4"), 2);
  Select("P18F4XXX 0 fla=32768 ee=256 dly=1 wbs=32 pkg=40 cfg=1", "PIC18F4550");
  const ScriptLines group1 = Describe();
  EXPECT_EQ(group1.size(), group0.size() + 6);
  EXPECT_EQ(ScriptLines(group1.begin() + 23, group1.begin() + 30),
            (ScriptLines{"$Grid1:", "n=PLLDIV0,v=1,a=0,b=0", "n=PLLDIV1,v=1,a=0,b=1", "n=PLLDIV2,v=1,a=0,b=2",
                         "n=CPUDIV0,v=1,a=0,b=3", "n=CPUDIV1,v=1,a=0,b=4", "n=USBDIV,v=1,a=0,b=05"}));
  EXPECT_EQ(ScriptLines(group1.begin() + 30, group1.end()), ScriptLines(group0.begin() + 24, group0.end()));

  // Word 0 from the grid reaches 0x300000.
  optionRecord[0] = 0x24;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(chip.config[0], 0x24);
}

// "Go" runs the checked operations against the chip: erase, blank, write, verify,
// data EEPROM and configuration.
TEST_F(Pic18FlashTest, GoCompletes) {
  pinCheckEnabled = 0;
  std::fill(chip.code.begin(), chip.code.end(), 0x00);
  FillBuffer(codeBuffer, 0x8000);
  Select("P18FXX2 0 #20 04 fla=32768 ee=256 dly=2 pkg=40", "PIC18F452");
  MainForm->RichEdit2->Clear();
  MainForm->ButtonGo->Click();
  const Lines log = LogLines();
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[1].rfind("Complete,  the work expend ", 0), 0u) << log[1];
  EXPECT_EQ(errorFlag, 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x8000, chip.code.begin()));
}

}  // namespace
