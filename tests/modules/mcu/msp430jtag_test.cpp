// Msp430Jtag ("MSP430JTAG"): MSP430 chips over their JTAG port.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/msp430.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;

Lines Tck() { return {LineLow(1), LineHigh(1)}; }

// Pull-ups on, line 4 low for 10 ms, lines 4 and 5 high (queued).
Lines PrepareLines() {
  return {"CmdSetting SettingPullUps 1", "--- flush", LineLow(4), "CmdWait10ms", LineHigh(4), LineHigh(5)};
}

Lines ResetTap() {
  return Join({{LineHigh(2), LineHigh(3), LineHigh(1)}, Repeat(Tck(), 6),
               {LineLow(1), LineLow(3), LineHigh(1), LineLow(3), LineHigh(3), LineLow(3), LineHigh(3), "--- flush"}});
}

// The bits most significant first, TMS high on the last; TDI back to TCLK,
// Update, Run-Test/Idle, the capture read.
Lines ShiftBits(int count, uint32_t value, bool tclk) {
  Lines lines;
  for (int bit = count - 1; bit >= 0; --bit) {
    lines.push_back(value >> bit & 1 ? LineHigh(2) : LineLow(2));
    if (bit == 0) lines.push_back(LineHigh(3));
    Append(lines, Tck());
  }
  lines.push_back(tclk ? LineHigh(2) : LineLow(2));
  Append(lines, Tck());
  lines.push_back(LineLow(3));
  Append(lines, Tck());
  Append(lines, {"CmdSampleBus", "CmdSampleLines", "CmdReply64", "--- read 64"});
  return lines;
}

Lines ShiftIr(uint32_t instruction, bool tclk = false) {
  return Join({{LineHigh(3)}, Tck(), Tck(), {LineLow(3)}, Tck(), Tck(), ShiftBits(8, instruction, tclk)});
}

Lines ShiftDr(uint32_t value, bool tclk = false) {
  return Join({{LineHigh(3)}, Tck(), {LineLow(3)}, Tck(), Tck(), ShiftBits(16, value, tclk)});
}

// The access sequences step by step, keeping the TCLK level that line 2 returns
// to after each shift. The chip answers the first poll of the instruction fetch.
struct Jtag {
  Lines lines;
  bool tclk = false;

  Jtag& Ir(uint32_t instruction) {
    Append(lines, ShiftIr(instruction, tclk));
    return *this;
  }
  Jtag& Dr(uint32_t value) {
    Append(lines, ShiftDr(value, tclk));
    return *this;
  }
  Jtag& ClearTclk() {
    lines.push_back(LineLow(2));
    tclk = false;
    return *this;
  }
  Jtag& SetTclk() {
    lines.push_back(LineHigh(2));
    tclk = true;
    return *this;
  }
  Jtag& InstructionFetch() { return Ir(0x28).Dr(0); }
  Jtag& ProgramCounter(uint32_t address) {
    return InstructionFetch().Ir(0xC8).Dr(0x3401).Ir(0x82).Dr(0x4030).ClearTclk().SetTclk().Dr(address).ClearTclk()
        .Ir(0x21).SetTclk().ClearTclk().Ir(0xC8).Dr(0x2401);
  }
  Jtag& HaltCpu() { return InstructionFetch().Ir(0x82).Dr(0x3FFF).ClearTclk().Ir(0xC8).Dr(0x2409).SetTclk(); }
  Jtag& ReleaseCpu() { return ClearTclk().Ir(0xC8).Dr(0x2401).Ir(0x21).SetTclk(); }
  Jtag& ReadWord(uint32_t address) {
    return HaltCpu().ClearTclk().Ir(0xC8).Dr(0x2409).Ir(0xC1).Dr(address).Ir(0xA1).SetTclk().ClearTclk().Dr(0)
        .ReleaseCpu();
  }
  Jtag& WriteWord(uint32_t address, uint32_t data) {
    return HaltCpu().ClearTclk().Ir(0xC8).Dr(0x2408).Ir(0xC1).Dr(address).Ir(0xA1).Dr(data).SetTclk().ReleaseCpu();
  }
  Jtag& PowerOnReset() {
    return Ir(0xC8).Dr(0x2C01).Dr(0x2401).ClearTclk().SetTclk().ClearTclk().SetTclk().ClearTclk().Ir(0x21).SetTclk()
        .WriteWord(0x0120, 0x5A80);
  }
};

class Msp430JtagTest : public McuModuleTest {
 protected:
  void SelectChip(const std::string& keys = "len=2048") { Select("MSP430JTAG 0 " + keys, "MSP430F149"); }
  qeltest::Msp430Chip chip{model};
};

TEST(Msp430Bits, ShiftsGoOutMostSignificantBitFirst) {
  struct Case {
    int count;
    uint32_t value;
    std::vector<bool> bits;
  };
  const Case cases[] = {
      {8, 0xC8, {1, 1, 0, 0, 1, 0, 0, 0}},
      {8, 0x21, {0, 0, 1, 0, 0, 0, 0, 1}},
      {16, 0x2401, {0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {16, 0xAAAA, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<bool> bits;
    for (int i = 0; i < c.count; ++i) bits.push_back(mcu::JtagBit(c.count, c.value, i));
    EXPECT_EQ(bits, c.bits) << c.value;
  }
}

TEST_F(Msp430JtagTest, DescribesTheChipAndInitSetsUpTheDesign) {
  SelectChip();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 2048, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Lock", "$DisTool:",
                                     "25,30,31,", "$end"}));
  EXPECT_EQ(MainForm->TabSheet3->Caption(), "ISP/ICP Connection");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Head(Trace(), 2 + LoadBitstream().size()), Join({{"SetupA 8", "SetupB 8"}, LoadBitstream()}));
  EXPECT_EQ(LoadedDesign(), "Jtag430isp.bit");
  EXPECT_EQ(model.VccLevel(), 50);
  EXPECT_EQ(model.VppLevel(), 120);

  // The socket row; the levels from the device line.
  MainForm->TabSheet3->SetCaption("");
  Select("MSP430JTAG 1 len=4096 pkg=20 vcc=3300 vpp=6500", "MSP430F1101-20PIN");
  EXPECT_EQ(LoadedDesign(), "JtagMsp430Dip20.bit");
  EXPECT_EQ(MainForm->TabSheet3->Caption(), "");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{4095, 4096, 0, 8, 0, 11, 0x3FFFFC00, 0}));
  EXPECT_EQ(model.VccLevel(), 33);
  EXPECT_EQ(model.VppLevel(), 65);
}

// A chip answering the fuse pattern with 0x5555 three times has its JTAG port
// locked: Read ID ends after the message.
TEST_F(Msp430JtagTest, ThreeFuseAnswersOf5555EndReadId) {
  SelectChip();
  chip.fuseAnswers = {0x5555, 0x5555, 0x5555};
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Join({PrepareLines(), ResetTap(), Repeat(Join({ShiftIr(0x28), ShiftDr(0xAAAA)}), 3)}));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"FuseBlown val: 5555", "FuseBlown val: 5555", "FuseBlown val: 5555",
                                                  "Error: fuse is not blown!"}));
}

// Any other answer goes on at once: identification, the device type, the reset
// with the watchdog held. Every shift is one write and one read.
TEST_F(Msp430JtagTest, ReadIdLogsIdentificationAndDeviceType) {
  SelectChip();
  chip.fuseAnswers = {0x1234};
  chip.memory[0x0FF0] = 0xF149;
  EXPECT_EQ(Run(OpReadId), 0);
  const Lines trace = Trace();
  // Fuse check, identification, the wait for bit 0x0200, the device type at
  // 0x0FF0, the reset with the watchdog held.
  Jtag jtag;
  jtag.Ir(0x28).Dr(0xAAAA).Ir(0xC8).Dr(0x2401).Ir(0x28).Dr(0).ReadWord(0x0FF0).PowerOnReset();
  Lines want = Join({PrepareLines(), ResetTap(), jtag.lines});
  want.pop_back();  // the release's last TCLK level waits in the queue for the next write
  EXPECT_TRACE(trace, want);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"FuseBlown val: 1234", "JTAG ID: 0089", "DeviceType: f149"}));
  EXPECT_EQ(chip.memory[0x0120], 0x5A80);
  EXPECT_EQ(Count(trace, "--- flush"), 2);  // the pull-ups and the TAP reset; the rest are shift and read
  EXPECT_EQ(Count(trace, "--- read 64"), static_cast<int>(chip.instructions.size() + chip.dataWords.size()));
  EXPECT_EQ(chip.instructions.back(), 0x21);  // the release after the watchdog write

  // Another identification ends after its line.
  chip.jtagId = 0x55;
  chip.instructions.clear();
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"FuseBlown val: 0281", "JTAG ID: 0055"}));
  EXPECT_EQ(chip.instructions, (std::vector<uint8_t>{0x28, 0xC8, 0x28}));
}

TEST_F(Msp430JtagTest, ReadFillsTheFirst64BytesFrom0x1000) {
  SelectChip();
  for (uint16_t i = 0; i < 40; ++i) chip.memory[static_cast<uint16_t>(0x0FF8 + 2 * i)] = static_cast<uint16_t>(0x1100 + i);
  std::fill_n(codeBuffer, 128, 0xEE);
  EXPECT_EQ(Run(OpRead), 0);
  for (int word = 0; word < 32; ++word) {
    const uint16_t expected = chip.memory[static_cast<uint16_t>(0x1000 + 2 * word)];
    ASSERT_EQ(codeBuffer[2 * word], expected & 0xFF) << word;
    ASSERT_EQ(codeBuffer[2 * word + 1], expected >> 8) << word;
  }
  EXPECT_EQ(codeBuffer[64], 0xEE);
  EXPECT_EQ(codeBuffer[127], 0xEE);
  const Lines trace = Trace();
  // The program counter 4 bytes ahead of 0x1000, the CPU held, the quick reads
  // (TCLK up and down, then the data shift), the CPU released, VCC off.
  Jtag jtag;
  jtag.ProgramCounter(0x0FFC).HaltCpu().ClearTclk().Ir(0xC8).Dr(0x2409).Ir(0xC2);
  for (int word = 0; word < 32; ++word) jtag.SetTclk().ClearTclk().Dr(0);
  jtag.ReleaseCpu();
  EXPECT_TRACE(trace, Join({PrepareLines(), ResetTap(), jtag.lines, {"--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(Tail(trace, 4), (Lines{"--- read 64", LineHigh(2), "--- flush", "CmdSetting SettingVccPin 0"}));
  EXPECT_EQ(Count(trace, "--- flush"), 3);
  // The quick reads: SetTclk, ClearTclk, then the data shift.
  const Lines quickRead = Join({{LineHigh(2), LineLow(2)}, ShiftDr(0)});
  EXPECT_NE(std::search(trace.begin(), trace.end(), quickRead.begin(), quickRead.end()), trace.end());
}

// Erase, Blank, Write, Verify and Lock have no chip transfer: they fail and say so.
TEST_F(Msp430JtagTest, OperationsWithoutATransferFail) {
  SelectChip();
  for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpLock}) {
    SCOPED_TRACE(code);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRACE(Trace(), Join({PrepareLines(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Not available for this chip!"});
  }
  EXPECT_TRUE(chip.instructions.empty());
}

TEST_F(Msp430JtagTest, ReadConfigResetsTheTap) {
  SelectChip();
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({PrepareLines(), ResetTap(), {"CmdSetting SettingVccPin 0"}}));
}

}  // namespace
