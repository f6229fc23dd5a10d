// Stc89C52Rc2009 ("STC89_09"): the STC89C52RC of the 2009 mark on its own design,
// the chip's mode given as port values; traces written from the module's
// sequences, a chip on the programmer model that answers the port strobes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sm59/sm_module_test.h"
#include "support/mcs51_vendor_chips.h"

namespace {

using namespace mcs51test;
using qeltest::Stc2009Chip;

// Runs the STC89_09 module against a chip model that is driven by port values, and compares the
// commands sent with sequences in a short notation. Notation() defines the symbols for entering
// read mode, sampling, programming and releasing the ports; Blocks() joins the reads into 64-byte
// replies. A test sets the option record, buffer or chip memory, runs an operation, then checks
// the trace together with the chip's state. Code length comes from "len=" in the chip line, so
// tests select again to reach block edges, an empty code area or the 0xF800 limit.
class Stc89C52Rc2009Test : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    // 256 bytes are four blocks of 64, which keeps the expected traces short.
    Select("STC89_09 2 len=256", "STC89C52RC-2009");
  }
  SequenceTrace Notation() override {
    SequenceTrace t;
    // The port number stands above the value byte: P 0x1C3 puts 0xC3 on port 1, and P 0x0FF puts
    // 0xFF on port 0.
    t.Define("P", [](SequenceTrace& trace, int32_t portValue) {
      trace.Add("PutPortCommand(" + Number(portValue >> 8) + ", " + HexValue(portValue & 0xFF) + ")");
    });
    t.Define("Reg", [](SequenceTrace& trace, int32_t v) { trace.Put("CmdWriteRegister 22 " + Number(v)); });
    // Low byte on port 3, high byte on port 4: A 0xF800 puts 0x00, then 0xF8.
    t.Define("A", [](SequenceTrace& trace, int32_t a) {
      trace.Add("PutPortCommand(3, " + HexValue(a & 0xFF) + "), PutPortCommand(4, " + HexValue(a >> 8) + ")");
    });
    // Moves the chip to its next address, so a run of bytes needs A just once, at its start.
    t.Define("N", "PutPortCommand(5, 0)");
    t.Define("RS", "VCC 3300, PutPortCommand(0, 0xFF), PutPortCommand(1, 0xF3), PutPortCommand(2, 0x0D), VCC on, F");
    // Port 1 drops bit 0 (0xF3 to 0xF2) around the sample. The step to the next address comes
    // last, after the byte has been taken.
    t.Define("RB", "PutPortCommand(1, 0xF2), SampleBus, PutPortCommand(1, 0xF3), N");
    // The value stands on port 0 before port 1 changes. Bit 1 falls, bit 4 rises for the W50us
    // pulse, then bits 3 and 4 fall and bit 1 returns. No address step is included, so callers add
    // N.
    t.Define("PB", [](SequenceTrace& trace, int32_t v) {
      trace.Add("PutPortCommand(0, " + HexValue(v) + "), PutPortCommand(1, 0xCB), PutPortCommand(1, 0xC9), "
                "PutPortCommand(1, 0xD9), W50us, PutPortCommand(1, 0xC1), PutPortCommand(1, 0xC3)");
    });
    // The same pulse as PB with bit 7 of port 1 clear in each value (0xCB becomes 0x4B, 0xD9
    // becomes 0x59), which sends the byte to the options instead of the code.
    t.Define("PC", [](SequenceTrace& trace, int32_t v) {
      trace.Add("PutPortCommand(0, " + HexValue(v) + "), PutPortCommand(1, 0x4B), PutPortCommand(1, 0x49), "
                "PutPortCommand(1, 0x59), W50us, PutPortCommand(1, 0x41), PutPortCommand(1, 0x43)");
    });
    t.Define("Release", "PutPortCommand(2, 0x01), PutPortCommand(1, 0x00), A 0, PutPortCommand(0, 0x00)");
    t.Define("ReleaseAll", "PutPortCommand(2, 0xFF), PutPortCommand(1, 0xFF), A 0xFFFF, PutPortCommand(0, 0xFF)");
    return t;
  }
  // Blocks of 64 reads from the given starts, each with its address first when `addressed`.
  static std::string Blocks(const std::vector<int32_t>& starts, bool addressed) {
    std::string notation;
    for (int32_t block : starts) {
      // Needed where compares skip blocks, because the address steps alone reach only the directly
      // following block.
      if (addressed) notation += "A " + HexValue(block) + ", ";
      notation += "64 x RB, ReadReply64, ";
    }
    return notation;
  }
  // Built before SetUp selects the chip, so it is present on the programmer model for the whole
  // test.
  Stc2009Chip chip{model};
};

TEST_F(Stc89C52Rc2009Test, DescribesTheChipAndItsDesigns) {
  ScriptLines script = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:",
                        "26,28,30,31,", "$Grid1:"};
  for (const char* row : {"n=Lock(加锁),v=0,b=0,0=No write*禁止再写,1=Let write*允许再写",
                          "n=SB(读加密),v=0,b=1,0=No read *禁止读,1=Let read*允许读",
                          "n=MOVCL(查表指令),v=0,b=2,0=No MOVC*禁止MOVC,1=Let MOVC*允许MOVC",
                          "n=EN6T(双倍速度),v=1,a=1,b=0,0=6 clock,1=12 clock",
                          "n=HWBS(复位地址),v=1,a=1,b=1,0=From ISP,1=From 0000", "n=OSCDN 1/2 gain(弱震荡),v=1,a=1,b=4",
                          "n=Dis RAM(XRAM),v=0,a=1,b=6,0=Ext XRAM,1=In XRAM", "n=WDT(看门狗),v=1,a=1,b=7",
                          "n=ISP Space,v=0,c=1,m=01,a=0,b=4", "n=ISP Space,v=1,c=1,m=02,a=0,b=5",
                          "$Radio1:03,Isp Space", "EC00~FBFF(4K)", "F400~FBFF(2K)", "F800~FBFF(1K)", "No ISP   (0K)",
                          "$Radio2:00,Verify Mode", "Quick(快速)", "Slower(慢速)", "$end"}) {
    script.push_back(row);
  }
  // The first word is the length minus one. 8192 gives 0x1FFF; without "len=" the length is 0 and
  // the unsigned word wraps to 0xFFFFFFFF.
  ExpectDescribedRows(
      {{ModelQel7720, "STC89_09 2 len=8192", 2, {0x1FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}, "stc2009dip40.bit"},
       {ModelQel7720, "STC89_09 2", 2, {0xFFFFFFFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}, "stc2009dip40.bit"}},
      "STC89C52RC-2009", script);
  Select("STC89_09 2 len=8192", "STC89C52RC-2009*P44");
  EXPECT_EQ(LoadedDesign(), "stc2009p44.bit");
  // Against the 40-pin mask the adapter's clears four contacts: bits 9, 20 and 31 of the first
  // mask word and bit 0 of the second.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0, 0, 8, 0, 20, 0x7FEFFDFF, 0x1FE}));
  EXPECT_EQ(vccPin, 42);
  EXPECT_EQ(vppPin, 33);
  Init();
  EXPECT_TRACE(RawTrace(),
               Join({LoadBitstream(), SequenceTrace().Add("RouteGndToPin(20), VPP 5000, VCC 5000").Sent()}));

  // The placeholder rows, and a size whose blocks would leave the buffer.
  for (const char* line : {"STC89_09 0 len=8192", "STC89_09 1 len=8192", "STC89_09 2 len=16777300"}) {
    SCOPED_TRACE(line);
    ui.ClearMessages();
    Select(line, "STC89C52RC-2009");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
  }
}

TEST_F(Stc89C52Rc2009Test, ReadSamplesEveryByte) {
  // The exclusive-or gives each of the 256 addresses its own value, so a byte read from the wrong
  // place shows in the compare.
  for (int32_t i = 0; i < 256; ++i) chip.memory[i] = static_cast<uint8_t>(i ^ 0x5A);
  EXPECT_EQ(Run(OpRead), 0);
  // The address is set once; the step inside RB carries it across the 64-byte replies.
  EXPECT_TRACE(Trace(), Sequence("RS, PWR, F, A 0, " + Blocks({0, 64, 128, 192}, false) + "VCC off, Release"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 256, chip.memory.begin()));
}

// Quick compares the first 64 bytes of every 512 (Blank) or 256 (Verify); Slower
// every byte.
TEST_F(Stc89C52Rc2009Test, QuickAndSlowerCompares) {
  Select("STC89_09 2 len=2048", "STC89C52RC-2009");
  // Quick covers 0x200-0x23F of this area, so 0x240 is the first byte it leaves out.
  chip.memory[0x240] = 0x00;  // compared by Slower only
  std::fill(codeBuffer, codeBuffer + 0x800, 0xFF);
  struct Case {
    uint32_t mode;
    int32_t code;
    std::vector<int32_t> blocks;
    int32_t flag;
  };
  std::vector<int32_t> slower;
  // Slower stops in the block that holds the difference: blocks 0 to 0x240 are ten, of the 32 in
  // 2048 bytes.
  for (int32_t block = 0; block <= 0x240; block += 64) slower.push_back(block);
  const Case cases[] = {
      {0, OpBlank, {0, 0x200, 0x400, 0x600}, 0},
      {0, OpVerify, {0, 0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700}, 0},
      {1, OpBlank, slower, 1},
      {1, OpVerify, slower, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.code));
    optionRecord[129] = c.mode;
    errorFlag = 0;
    EXPECT_EQ(Run(c.code), c.flag);
    // A difference ends the run with the supply off only; the ports are released just after a good
    // compare.
    const std::string end = c.flag ? "VCC off" : "VCC off, Release";
    EXPECT_TRACE(Trace(), Sequence("RS, PWR, F, A 0, " + Blocks(c.blocks, true) + end));
    if (c.flag) {
      EXPECT_EQ(errorAddress, 0x240);
      EXPECT_EQ(errorData, 0);
    }
  }
}

// Whole 256-byte blocks: the last one is written past the code's end, and bytes
// of 0xFF are programmed too.
TEST_F(Stc89C52Rc2009Test, WriteProgramsWholeBlocks) {
  // 300 bytes round up to two blocks, so 0x200 bytes are programmed and 0x200 is the first address
  // left alone.
  Select("STC89_09 2 len=300", "STC89C52RC-2009");
  FillBuffer(codeBuffer, 0x200);
  // If this byte were skipped, one PB would be missing from the trace and the chip would count
  // 0x1FF bytes.
  codeBuffer[3] = 0xFF;
  EXPECT_EQ(Run(OpWrite), 0);
  std::string blocks;
  // No address is set per block: A 0 before the first one is enough, as N also follows the last
  // byte of a block.
  for (int32_t block = 0; block < 0x200; block += 256) {
    blocks += "P 0x1C3, P 0x20D, ";
    for (int32_t i = 0; i < 256; ++i) blocks += "PB " + HexValue(codeBuffer[block + i]) + ", N, ";
    blocks += "P 0x20B, P 0x1A5, F, ";
  }
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, P 0x20D, P 0x1A3, VCC on, A 0, F, PWR, " + blocks + "VCC off, Release"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x200, chip.memory.begin()));
  EXPECT_EQ(chip.programmed.size(), 0x200u);
  EXPECT_EQ(chip.memory[0x200], 0xFF);
}

// Without "len=" the code area is empty: no byte is read, compared or written.
TEST_F(Stc89C52Rc2009Test, WithoutALengthNoCodeByteIsTouched) {
  Select("STC89_09 2", "STC89C52RC-2009");
  // Chip and buffer are chosen so that touching a byte would show: 0x00 fails Blank, differs from
  // the buffer's 0x11 in Verify, and would overwrite it in Read.
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  std::fill(codeBuffer, codeBuffer + 0x100, 0x11);
  for (int32_t code : {OpRead, OpBlank, OpVerify, OpWrite}) {
    SCOPED_TRACE(code);
    errorFlag = 0;
    EXPECT_EQ(Run(code), 0);
    EXPECT_EQ(Count(Trace(), "CmdSampleBus"), 0);
    // 0xD9 on port 1 is the pulse value in PB, so a count of 0 means that no code byte was
    // programmed.
    EXPECT_EQ(Count(Trace(), "CmdPort1 0xD9"), 0);
  }
  EXPECT_TRUE(std::all_of(codeBuffer, codeBuffer + 0x100, [](uint8_t b) { return b == 0x11; }));
  EXPECT_TRUE(chip.programmed.empty());
}

// Register 22 is written on firmware '5' and up only: 128 for reading, 0 before
// erasing and writing.
TEST_F(Stc89C52Rc2009Test, Register22OnlyFromFirmware5) {
  for (const char* firmware : {"3.10", "5.01"}) {
    SCOPED_TRACE(firmware);
    // Four characters are copied without a terminator, so the rest of the firmware text stays as
    // it was. The first character decides.
    std::memcpy(firmwareText, firmware, 4);
    const bool newer = firmware[0] == '5';
    Run(OpRead);
    EXPECT_EQ(Count(Trace(), "CmdWriteRegister 22 128"), newer ? 1 : 0);
    // On newer firmware the register is written after port 0 and before port 1. Only the first six
    // commands are compared, since the extra write shifts the ones behind it.
    EXPECT_TRACE(Head(Trace(), 6), Head(Sequence(newer ? "VCC 3300, PutPortCommand(0, 0xFF), Reg 128, P 0x1F3, F"
                                                       : "VCC 3300, PutPortCommand(0, 0xFF), P 0x1F3, P 0x20D, F"),
                                        6));
    for (int32_t code : {OpErase, OpWrite, OpWriteConfig}) {
      Run(code);
      EXPECT_EQ(Count(Trace(), "CmdWriteRegister 22 0"), newer ? 1 : 0) << code;
      EXPECT_EQ(Count(Trace(), "CmdWriteRegister 22 128"), 0) << code;
    }
  }
}

TEST_F(Stc89C52Rc2009Test, Erase) {
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  model.SetPowerGood(false);  // not asked
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  // The address and data ports are all ones before the supply comes on. Here the ports are
  // released while the chip is still powered and VCC goes off last, whereas Read switches VCC off
  // first. There is no PWR in the sequence.
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, A 0xFFFF, P 0x0FF, P 0x20B, P 0x173, VCC on, QueueDelayTicks(50), F, "
                                 "P 0x20D, P 0x185, QueueDelayTicks(250), F, P 0x181, W100us, P 0x183, P 0x20B, "
                                 "QueueDelayTicks(1), F, Release, QueueDelayTicks(250), F, ReleaseAll, VCC off"));
  EXPECT_EQ(chip.erases, 1);
}

// Below 0xF800 the options move the in-system area there (word 0's bits 4 and 5
// become 2, in the record too) and the in-system code's first three bytes are
// written at 0xF800; from 0xF800 on only the two option bytes are written.
TEST_F(Stc89C52Rc2009Test, WriteConfigBelowAndFrom0xF800) {
  // The low byte 0xDF has 1 in bits 4 and 5. Putting 2 there gives 0xEF, and the upper bits of the
  // word are kept.
  optionRecord[0] = 0xFFFFFFDF;
  optionRecord[1] = 0x1E7;
  Run(OpWriteConfig);
  EXPECT_EQ(optionRecord[0], 0xFFFFFFEFu);
  // Options and code bytes are written in two supply cycles: PC at addresses 0 and 1, VCC off,
  // then a new start with the ports set for PB at 0xF800.
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, P 0x205, P 0x143, VCC on, A 0, PC 0xEF, N, PC 0xE7, VCC off, "
                                 "P 0x20D, P 0x1A3, VCC on, A 0xF800, P 0x20D, PB 0x75, N, PB 0xE7, N, PB 0x20, N, "
                                 "P 0x20B, P 0x1A5, VCC off"));
  EXPECT_EQ(chip.options, (std::array<uint8_t, 2>{0xEF, 0xE7}));
  EXPECT_EQ(chip.programmed, (std::vector<int32_t>{0xF800, 0xF801, 0xF802}));
  EXPECT_EQ(chip.memory[0xF801], 0xE7);

  Select("STC89_09 2 len=0xF900", "STC89C52RC-2009");  // the words start again from the grid
  // The list still holds the three addresses of the first run, which would hide that this one
  // programs no code byte.
  chip.programmed.clear();
  optionRecord[0] = 0xFFFFFFDF;
  optionRecord[1] = 0x1E7;
  Run(OpWriteConfig);
  EXPECT_EQ(optionRecord[0], 0xFFFFFFDFu);
  // The first VCC off closes the option cycle, the second ends the operation; with the code part
  // left out they follow each other directly.
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, P 0x205, P 0x143, VCC on, A 0, PC 0xDF, N, PC 0xE7, VCC off, "
                                 "VCC off"));
  EXPECT_EQ(chip.options, (std::array<uint8_t, 2>{0xDF, 0xE7}));
  EXPECT_TRUE(chip.programmed.empty());
}

TEST_F(Stc89C52Rc2009Test, ReadConfigReadsTheOptionsAndTheIspCode) {
  chip.options = {0xC6, 0x3A};
  chip.memory[0xF800] = 0x75;
  chip.memory[0xF801] = 0xE7;
  chip.memory[0xF802] = 0x20;
  ClearLogAndFlag();
  Run(OpReadConfig);
  // Options are sampled at 5000 and the in-system code at 3300 after a power cycle. The single
  // reply at the end returns all five samples, two options first and then three code bytes, once
  // the chip is off.
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, P 0x20D, P 0x173, VCC on, P 0x0FF, A 0, P 0x172, SampleBus, P 0x173, N, "
                                 "P 0x172, SampleBus, P 0x173, VCC off, RS, A 0xF800, 3 x RB, VCC off, Release, "
                                 "ReadReply64"));
  // The record takes the plain byte with the upper bits zero. Only the three code bytes are
  // logged.
  EXPECT_EQ(optionRecord[0], 0xC6u);
  EXPECT_EQ(optionRecord[1], 0x3Au);
  EXPECT_EQ(LogLines(), Lines{"ISP CODE f800: 75,e7,20"});
}

}  // namespace
