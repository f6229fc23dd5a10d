// Samsung3x ("SAMSUNG3X"): the Samsung S3 chips in their serial programming mode.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/common/stream_trace.h"
#include "modules/mcu/mcu_entries.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;
using moduletest::Stream;

struct Pins {
  int vcc, vpp, gnd;
};
constexpr Pins kPins20 = {30, 14, 11};  // rows 1, 2, 3 and 9

// Ground routed to a pin; pin 0 drives aux line 6 high first.
void Ground(Stream& s, int pin) {
  if (pin == 0) s.Put(AuxHigh(6));
  s.Gnd(pin);
}

void Ticks(Stream& s, int count) { s.Wait("CmdWait1ms", count); }

void Clock(Stream& s) { s.Put({LineHigh(2), LineLow(2)}); }

// Eight bits, most significant first: line 1 the bit, line 2 high and low.
void ShiftByte(Stream& s, int byte) {
  for (int bit = 7; bit >= 0; --bit) {
    s.Put(byte >> bit & 1 ? LineHigh(1) : LineLow(1));
    Clock(s);
  }
}

// Command bytes: each its eight bits, one more clock, 100 us.
void Command(Stream& s, std::initializer_list<int> bytes) {
  for (int byte : bytes) {
    ShiftByte(s, byte);
    Clock(s);
    s.Put("CmdWait100us");
  }
}

void Stop(Stream& s) { s.Put({"CmdWait50us", LineHigh(1), LineHigh(2), LineLow(1), LineLow(2), "CmdWait50us"}); }

// The mode entry, step by step: ground off, lines 2, 5, 3, 1 low and 4 high, VCC
// off for 5 ms and on again, ground, the power-up wait, lines 3 and 5 high for
// 6 ms, VPP and 12 ms, the power check, line 4 low and the opening marks, the
// sample read back, 1 ms, a flush.
void EnterMode(Stream& s, Pins pins = kPins20, int powerUpWait = 0) {
  Ground(s, 0);
  s.Put({LineLow(2), LineLow(5), LineLow(3), LineLow(1), LineHigh(4)}).VccOff();
  Ticks(s, 5);
  s.VccOn(pins.vcc);
  Ground(s, pins.gnd);
  Ticks(s, powerUpWait);
  s.Put({LineHigh(3), LineHigh(5)});
  Ticks(s, 6);
  s.Put({LineLow(5), LineLow(3)}).VppOn(pins.vpp);
  Ticks(s, 12);
  s.PowerCheck();
  s.Put({LineLow(4), LineHigh(1), LineHigh(2), LineLow(1), LineLow(2), "CmdWait50us", LineHigh(2), LineHigh(1),
         LineLow(2), LineLow(1), "CmdSampleBus"})
      .Read64();
  Ticks(s, 1);
  s.Flush();
}

// Blank, Verify and Read: VCC at the reads' level, the mode, the read command
// from address 0, line 4 high, then `blocks` blocks of 64 times the byte 0xFF
// shifted, a sample and one more clock; the stop marks, VPP and VCC off.
Lines ReadTrace(int blocks, int vcc = 5000) {
  Stream s;
  s.VccLevel(vcc);
  EnterMode(s);
  Command(s, {0x61, 0x00, 0x00});
  s.Put(LineHigh(4));
  for (int block = 0; block < blocks; ++block) {
    for (int i = 0; i < 64; ++i) {
      ShiftByte(s, 0xFF);
      s.Put("CmdSampleBus");
      Clock(s);
    }
    s.Read64();
  }
  Stop(s);
  s.SuppliesOff();
  return s.Sent();
}

// Erase at 5.0 V: the mode, 0xE0 0x15 0x55 0xAA, 65 ms, the stop marks.
Lines EraseTrace(int powerUpWait = 0) {
  Stream s;
  s.VccLevel(5000);
  EnterMode(s, kPins20, powerUpWait);
  Command(s, {0xE0, 0x15, 0x55, 0xAA});
  Ticks(s, 65);
  Stop(s);
  s.SuppliesOff();
  return s.Sent();
}

// Protect at 5.0 V: per protection a power cycle with 0xE0 0x0E, the code,
// 0x00 and 10 ms.
Lines ProtectTrace(const std::vector<int>& codes) {
  Stream s;
  s.VccLevel(5000);
  for (int code : codes) {
    EnterMode(s);
    Command(s, {0xE0, 0x0E, code, 0x00});
    Ticks(s, 10);
    s.SuppliesOff();
  }
  return s.Sent();
}

class Samsung3xTest : public McuModuleTest {
 protected:
  // A 20-pin chip (row 1) of `len` bytes.
  void SelectChip(const std::string& keys = "len=128") { Select("SAMSUNG3X 1 pkg=20 " + keys, "S3F9454"); }
  static Lines InitTrace(int ground, int vcc, int vpp) {
    Stream s;
    s.Sent(Join({{"SetupA 8", "SetupB 8"}, LoadBitstream()}));
    Ground(s, ground);
    s.VccLevel(vcc).VppLevel(vpp);
    return s.Sent();
  }
  qeltest::SamsungS3Chip chip{model, 8192};
};

TEST_F(Samsung3xTest, DescribesTheChipAndInitSetsUpTheDesign) {
  SelectChip("len=4096");
  // Socket pins 11 to 30; ground on 11.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{4095, 4096, 0, 8, 0, 11, 0x3FFFFC00, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Protect",
                                     "$DisTool:", "25,28,29,30,31,", "$Radio1:04,Delay(延迟调整)", "80%", "85%", "90%",
                                     "95%", "100%", "105%", "110%", "115%", "120%", "$Grid1:",
                                     "n=No read(禁止读),v=1,l=1,a=0,b=0", "n=Protect(写保护),v=1,l=1,a=0,b=1",
                                     "n=LCD lock(LCD保护),v=1,l=1,a=0,b=2", "$end"}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "20 Pin");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), InitTrace(11, 5000, 12000));
  EXPECT_EQ(LoadedDesign(), "samsung3f20pin.bit");

  // "vcc=" and "vpp=" set the levels; the cable row grounds nothing.
  Select("SAMSUNG3X 0 len=4096 vcc=3300 vpp=9000", "Samsung3xxxx-4K");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), InitTrace(0, 3300, 9000));
  EXPECT_EQ(LoadedDesign(), "samsung3isp.bit");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{4095, 4096, 0, 8, 0, 0, 0, 0}));
}

// Each row's design, ground pin and contact pins; the picture by "pkg=" and row.
TEST_F(Samsung3xTest, RowsDesignsAndPictures) {
  struct Case {
    const char* line;
    const char* design;
    uint32_t gnd;
    uint64_t mask;
    const char* caption;  // the placement box or, on the cable, the connection tab
  };
  const Case cases[] = {
      {"SAMSUNG3X 0 len=64", "samsung3isp.bit", 0, 0, "ISP/ICP Connection"},
      {"SAMSUNG3X 2 pkg=16 len=64", "samsung3f20pin.bit", 11, 0x3FC3FC00, "16 Pin"},
      {"SAMSUNG3X 3 pkg=8 len=64", "samsung3f20pin.bit", 11, 0x3C003C00, "8 Pin"},
      {"SAMSUNG3X 4 pkg=44 len=64", "samsung3f44pin.bit", 10, 0x9780, "QFP44"},
      {"SAMSUNG3X 5 pkg=8 len=64", "samsung3f8pin.bit", 17, 0xE90000, "8 Pin"},
      {"SAMSUNG3X 6 pkg=14 len=64", "samsung3f14pin.bit", 14, 0x7092000, "14 Pin"},
      {"SAMSUNG3X 7 pkg=16 len=64", "samsung3f16pin.bit", 13, 0xE048000, "16 Pin"},
      {"SAMSUNG3X 8 pkg=18 len=64", "samsung3f18pin.bit", 12, 0x1C024800, "18 Pin"},
      {"SAMSUNG3X 9 pkg=20 len=64", "samsung3f20pin.bit", 11, 0x3FFFFC00, "20 Pin"},
      {"SAMSUNG3X 10 pkg=24 len=64", "samsung3f24pin.bit", 9, 0xE0004900, "24 Pin"},
      {"SAMSUNG3X 11 pkg=28 len=64", "samsung3f28pin.bit", 7, 0x380001240, "28 Pin"},
      {"SAMSUNG3X 12 pkg=30 len=64", "samsung3f30pin.bit", 6, 0x700000920, "30 Pin"},
      {"SAMSUNG3X 13 pkg=32 len=64", "samsung3f32pin.bit", 5, 0xE00000490, "32 Pin"},
      {"SAMSUNG3X 14 pkg=42 len=64", "samsung3f42pin.bit", 11, 0x12780, "42 Pin"},
      {"SAMSUNG3X 15 pkg=44 len=64", "samsung3f44pin.bit", 10, 0x93C0, "QFP44"},
      // Rows 2 and 3 draw their own placement whatever the package.
      {"SAMSUNG3X 2 pkg=20 len=64", "samsung3f20pin.bit", 11, 0x3FC3FC00, "16 Pin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MainForm->TabSheet3->SetCaption("");
    MainForm->GroupBoxPar->SetCaption("");
    Select(c.line, "S3F9454");
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{63, 64, 0, 8, 0, c.gnd, static_cast<uint32_t>(c.mask),
                                                       static_cast<uint32_t>(c.mask >> 31)}));
    const bool cable = std::string(c.caption) == "ISP/ICP Connection";
    EXPECT_EQ(cable ? MainForm->TabSheet3->Caption() : MainForm->GroupBoxPar->Caption(), c.caption);
  }
}

TEST_F(Samsung3xTest, EraseSendsTheEraseCommandAndTheStopMarks) {
  SelectChip();
  chip.memory[5] = 0x12;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), EraseTrace());
  EXPECT_EQ(chip.entries, 1);
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[5], 0xFF);
}

// The power-up wait after VCC comes only on the QEL7730: 420 ms at the default
// 100 %, scaled by the choice; a choice beyond the list counts as its nearest item.
TEST_F(Samsung3xTest, PowerUpWaitOnTheQel7730Only) {
  struct Case {
    ModelCode model;
    uint32_t choice;
    int ticks;
  };
  const Case cases[] = {
      {ModelQel7730, 4, 420},   {ModelQel7730, 0, 336},   {ModelQel7730, 8, 504},
      {ModelQel7730, 1, 357},   {ModelQel7730, 128, 504}, {ModelQel7730, 0xFFFFFFFF, 336},
      {ModelQel7720, 8, 0},     {ModelQel7720, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.model << " choice " << c.choice);
    if (c.model == ModelQel7730) {
      UseProgrammer(ModelQel7730, "qel7730 ver3.10", "3.10");
    } else {
      UseProgrammer(ModelQel7720, "qel7720 ver3.10", "3.10");
    }
    SelectChip();
    optionRecord[128] = c.choice;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Trace(), EraseTrace(c.ticks));
    EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 5 + c.ticks + 6 + 12 + 1 + 65);
  }
}

TEST_F(Samsung3xTest, WriteShiftsEveryByteWithoutReadingBack) {
  SelectChip("len=32");
  FillBuffer(codeBuffer, 32);
  EXPECT_EQ(Run(OpWrite), 0);
  Stream s;
  s.VccLevel(5000);
  EnterMode(s);
  Command(s, {0x60, 0x00, 0x00});
  Ticks(s, 2);
  for (int i = 0; i < 32; ++i) {
    if (i % 16 == 0) s.Flush();
    ShiftByte(s, codeBuffer[i]);
    Clock(s);
    s.Wait("CmdWait100us", 4);
  }
  s.Flush().SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 32),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 32));
  EXPECT_EQ(chip.memory[32], 0xFF);
  EXPECT_EQ(chip.burns, 32);

  // What was written verifies; a byte that differs fails at its index with the byte read.
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), ReadTrace(1));
  codeBuffer[21] ^= 0x40;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 21);
  EXPECT_EQ(errorData, chip.memory[21]);
  EXPECT_TRACE(Trace(), ReadTrace(1));
}

// A 4096-byte chip: Write shifts 4096 bytes; the reads cover 64 blocks.
TEST_F(Samsung3xTest, A4096ByteChipIsWrittenWholeAndReadIn64Blocks) {
  SelectChip("len=4096");
  FillBuffer(codeBuffer, 4096);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(chip.burns, 4096);
  EXPECT_EQ(Count(Trace(), "CmdWait100us"), 3 + 4 * 4096);
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 4096),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 4096));
  for (int32_t code : {OpVerify, OpRead}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Run(code), 0);
    EXPECT_TRACE(Trace(), ReadTrace(64));
  }
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0);
}

TEST_F(Samsung3xTest, BlankReadsEveryByteAndStopsAtTheFirstThatIsNotFf) {
  SelectChip();  // two blocks
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), ReadTrace(2));

  chip.memory[70] = 0x7E;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 70);
  EXPECT_EQ(errorData, 0x7E);
  EXPECT_TRACE(Trace(), ReadTrace(2));

  chip.memory[3] = 0x00;  // in the first block: the second is not read
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 3);
  EXPECT_EQ(errorData, 0x00);
  EXPECT_TRACE(Trace(), ReadTrace(1));
}

// The reads run at the VCC of "vcc="; Write, Erase and Protect at 5.0 V.
TEST_F(Samsung3xTest, ReadFillsTheBufferAtTheLinesVcc) {
  SelectChip("len=128 vcc=3300");
  for (int i = 0; i < 129; ++i) chip.memory[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  codeBuffer[128] = 0x5A;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), ReadTrace(2, 3300));
  for (int i = 0; i < 128; ++i) EXPECT_EQ(codeBuffer[i], 255 - i) << i;
  EXPECT_EQ(codeBuffer[128], 0x5A);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), EraseTrace());
}

// A grid row in state 1 leaves its bit 1 in word 0 and is programmed: one power
// cycle per protection, in the order no read, write protect, LCD lock.
TEST_F(Samsung3xTest, ProtectRunsOneCyclePerRowInStateOne) {
  struct Case {
    uint32_t word0;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {0xFFFFFFFF, {0x3F, 0x3E, 0x3D}},
      {0xFFFFFFF8, {}},
      {0xFFFFFFFA, {0x3E}},
      {0x00000005, {0x3F, 0x3D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word0);
    SelectChip();
    chip.protections.clear();
    chip.entries = 0;
    optionRecord[0] = c.word0;
    EXPECT_EQ(Run(OpLock), 0);
    EXPECT_TRACE(Trace(), ProtectTrace(c.codes));
    EXPECT_EQ(chip.protections, std::vector<uint8_t>(c.codes.begin(), c.codes.end()));
    EXPECT_EQ(chip.entries, static_cast<int>(c.codes.size()));
  }
}

// A weak supply at the mode entry ends the operation at the check, which routes
// the supplies off; Protect runs no further cycle.
TEST_F(Samsung3xTest, AWeakSupplyEndsEveryOperationAtTheEntry) {
  SelectChip();
  model.SetPowerGood(false);
  optionRecord[0] = 0xFFFFFFFF;
  for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpLock, OpRead}) {
    SCOPED_TRACE(code);
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingPowerStatus 0"), 1);
    EXPECT_EQ(Tail(Trace(), 7), WeakPowerCheckEnd());
  }
  EXPECT_EQ(chip.burns, 0);
  EXPECT_EQ(chip.erases, 0);
  EXPECT_TRUE(chip.protections.empty());
}

// The largest code area that fits the buffer is served (what does not fit is
// refused with the family's other chips it cannot serve).
TEST_F(Samsung3xTest, TheLargestSizeThatFitsIsServed) {
  Select("SAMSUNG3X 1 pkg=20 len=16777216", "S3F9454");
  EXPECT_EQ(DeviceOutWords()[0], 16777215u);
}

}  // namespace
