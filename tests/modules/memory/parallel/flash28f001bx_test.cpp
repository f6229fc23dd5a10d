// Flash28F001Bx ("PI28F001"): boot-block flash erased block by block with status
// polling, VPP added on socket pin 28 for the boot block, written without a
// read-back.
#include <gtest/gtest.h>

#include <algorithm>

#include "jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::ParallelMemoryChip;

class Flash28F001BxTest : public MemoryModuleTest {
 protected:
  // The second VPP pin survives only on firmware '2'.
  void UseFirmware2() { firmwareText[0] = '2'; }
};

const Lines kVccOn = {"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"};

// Supplies off, every socket pin low, then every one high.
Lines ResetSocketPins() {
  return Join({{"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms"},
               AllPins(false), AllPins(true)});
}

// A command write with its 100 us WE# pulse by hand.
Lines CommandCycle(int32_t address, uint32_t size, const std::string& command) {
  return Join({{"CmdSetting SettingBusMode 15"}, Address(static_cast<uint32_t>(address), size),
               {"CmdPort2 " + command, "CmdPinHigh 28", "CmdPinLow 26", "CmdPinLow 35", "CmdWait100us",
                "CmdPinHigh 35", "CmdPinLow 28"}});
}

// One status read: 0x70, WE# pulsed, OE# low, the sample, OE# high, the reply.
const Lines kStatusRead = {"CmdPort2 0x70", "CmdPinLow 35", "CmdWait100us", "CmdPinHigh 35", "CmdPinLow 28",
                           "CmdSamplePins", "CmdPinHigh 28", "CmdReply64", "--- read 64"};

// The erase of the block at `address`, its status ready at the first read, then
// the power check and the 100 ms queued before the next block.
Lines EraseBlock(int32_t address, uint32_t size, const std::string& bootVpp) {
  Lines vpp = {"--- flush", "CmdSetting SettingVppPin 5", "--- flush"};
  if (!bootVpp.empty()) Append(vpp, {"CmdSetting SettingVppPin " + bootVpp, "--- flush"});
  return Join({ResetSocketPins(), VppLevelLines(120),
               {"--- flush", "CmdSetting SettingGndPin 20", "--- flush", "CmdWaitLong"}, {"--- flush"}, kVccOn, vpp,
               {"CmdSetting SettingBusMode 15", "CmdPinHigh 28", "CmdPinLow 26"},
               CommandCycle(address, size, "0x20"), CommandCycle(address, size, "0xD0"),
               {"CmdWait10ms", "CmdSetting SettingBusMode 12"}, kStatusRead, {"CmdSetting SettingBusMode 15"},
               PowerCheck(), Lines(10, "CmdWait10ms")});
}

const Lines kEraseEnd = {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"};

TEST_F(Flash28F001BxTest, DescribesTheChip) {
  Select("PI28F001 1", "I28F001BX-T");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0, 0, 8, 0, 20, 0xFFFFFFE0, 27}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,29,30,31,", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "1ffff", "Buffer Start", "00000",
                                     "$Grid1:", "$end"}));
  Select("PI28F001 4", "I28F002BC-B");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFFF, 0, 0, 8, 0, 20, 0xFFFFFFE0, 27}));
}

// VCC 5 V whatever "vcc=" says, VPP 0 V, every output reset; ground is left to the
// operations.
TEST_F(Flash28F001BxTest, InitSetsFiveVoltsAndResetsTheOutputs) {
  Select("PI28F001 2 vcc=3300", "I28F001BX-B");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VccLevelLines(50), {"--- flush"}, VppLevelLines(0), TraceText(R"(
      --- flush
      CmdSetting SettingVccPin 0
      --- flush
      CmdWait10ms
      --- flush
      CmdSetting SettingClockPin 0
      --- flush
      CmdWriteRegister 29 134
      --- flush
      CmdSetting SettingGndPin 0
      --- flush
      CmdSetting SettingVppLevel 0
      --- flush
      CmdWait10ms
      --- flush
      CmdSetting SettingVppLevel 0
  )")}));
}

// BX-T: the blocks at 0x00000 (112 KiB), 0x1C000, 0x1D000 and 0x1E000, only the
// last (the boot block) with VPP on socket pin 28 as well; BC-B: five blocks and no
// boot pin. Each block's wait ends at the first status read of 0x80.
TEST_F(Flash28F001BxTest, EraseWalksTheBlockLayout) {
  UseFirmware2();
  struct Case {
    const char* line;
    const char* name;
    uint32_t size;
    std::vector<std::pair<int32_t, std::string>> blocks;
  };
  for (const Case& c : {Case{"PI28F001 1", "I28F001BX-T", 0x20000,
                             {{0x00000, ""}, {0x1C000, ""}, {0x1D000, ""}, {0x1E000, "156"}}},
                        Case{"PI28F001 4", "I28F002BC-B", 0x40000,
                             {{0x00000, ""}, {0x04000, ""}, {0x06000, ""}, {0x08000, ""}, {0x20000, ""}}}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    model.QueueSamples(qeltest::ProgrammerModel::Bytes(c.blocks.size(), 0x80));
    errorFlag = 0;
    EXPECT_EQ(Run(OpErase), 0);
    Lines want;
    for (const auto& [address, boot] : c.blocks) {
      if (!want.empty()) want.push_back("--- flush");
      Append(want, EraseBlock(address, c.size, boot));
    }
    Append(want, kEraseEnd);
    EXPECT_TRACE(Trace(), want);
  }
}

// A block that never reports ready is given up after 101 status reads, 30 ms apart,
// and the erase goes on; a weak supply after a block ends the erase.
TEST_F(Flash28F001BxTest, EraseGivesUpABlockAfter101StatusReads) {
  Select("PI28F001 3", "I28F002BC-T");
  qeltest::ProgrammerModel::Bytes samples(101, 0x7F);
  samples.insert(samples.end(), 4, 0xFF);
  model.QueueSamples(samples);
  EXPECT_EQ(Run(OpErase), 0);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "CmdPort2 0x70"), 105);
  EXPECT_EQ(Count(trace, "CmdPort2 0xD0"), 5);
  const Lines retry = Join({kStatusRead, {"CmdWait10ms", "CmdWait10ms", "CmdWait10ms", "--- flush"}});
  const Lines firstWait =
      Join({{"CmdWait10ms", "CmdSetting SettingBusMode 12"}, Repeat(retry, 101), {"CmdSetting SettingBusMode 15"}});
  const auto at = std::search(trace.begin(), trace.end(), firstWait.begin(), firstWait.end());
  EXPECT_NE(at, trace.end());

  model.QueueSamples({0x80});
  model.SetPowerGood(false);
  EXPECT_EQ(Run(OpErase), 1);
  EXPECT_EQ(Count(Trace(), "CmdPort2 0xD0"), 1);
}

// Power, ground and VPP on socket pin 5 and on the boot pin, then per block of the
// window the address, VPP tracking the boot block, 0x40 and the byte with a CmdNop
// per address, one transfer; nothing read back.
TEST_F(Flash28F001BxTest, WriteProgramsEachBlockWithoutReadBack) {
  Select("PI28F001 3", "I28F002BC-T");
  FillBuffer(codeBuffer, 0x20);
  SetAddressWindow(0x3F0, 0x40F, 0);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  auto block = [](int32_t a, int32_t from, int32_t to) {
    Lines positions;
    for (int32_t i = a; i < a + 1024; ++i) {
      if (i >= from && i <= to) {
        Append(positions, {"CmdPort2 0x40", "ParStrobePin35", "CmdPort2 " + Hex(codeBuffer[i - 0x3F0]),
                           "ParStrobePin35", "CmdNop"});
      }
      positions.push_back("ParNextAddress");
    }
    return Join({{"CmdSetting SettingBusMode 15"}, Address(static_cast<uint32_t>(a), 0x40000),
                 {"CmdPinLow 26", "CmdPinHigh 28", "--- flush", "CmdSetting SettingVppPin 5", "--- flush"}, positions,
                 {"--- flush"}});
  };
  EXPECT_TRACE(Trace(), Join({ResetSocketPins(), {"CmdPinHigh 35", "CmdPinHigh 28", "CmdPinLow 26", "--- flush",
                                                  "CmdSetting SettingGndPin 20", "--- flush"},
                              VppLevelLines(120), {"--- flush"}, kVccOn,
                              {"--- flush", "CmdSetting SettingVppPin 5", "--- flush", "CmdSetting SettingVppPin 0",
                               "--- flush"},
                              PowerCheck(), {"CmdWaitLong", "CmdSetting SettingBusMode 15", "CmdPinLow 26", "CmdPinHigh 28"},
                              Address(0, 0x40000), block(0, 0x3F0, 0x40F), block(0x400, 0x3F0, 0x40F),
                              {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- flush",
                               "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));
}

// BX-B: VPP onto socket pin 28 for the blocks 0x0000 to 0x1C00, back to socket pin
// 5 alone from the block at 0x2000 on.
TEST_F(Flash28F001BxTest, WriteMovesVppOntoAndOffTheBootPin) {
  UseFirmware2();
  Select("PI28F001 2", "I28F001BX-B");
  SetAddressWindow(0, 0x27FF, 0);
  EXPECT_EQ(Run(OpWrite), 0);
  Lines vpp;
  for (const std::string& line : Trace()) {
    if (line.rfind("CmdSetting SettingVppPin", 0) == 0) vpp.push_back(line.substr(25));
  }
  Lines want = {"0", "5", "156", "28"};
  Append(want, Lines(8, "133"));
  Append(want, {"0", "5", "133", "133", "0"});
  EXPECT_EQ(vpp, want);
}

// Blank check, verify and read route ground before VCC.
TEST_F(Flash28F001BxTest, TheChecksAndTheReadRouteGroundFirst) {
  Select("PI28F001 1", "I28F001BX-T");
  ParallelMemoryChip chip(model, 0x20000, ParallelMemoryChip::FlashAddressPins());
  const Lines head = Join({{"CmdSetting SettingGndPin 20", "--- flush"}, kVccOn, PowerCheck()});
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Head(Trace(), head.size()), head);
  EXPECT_EQ(Count(Trace(), "ParReadBlock"), 128);

  FillBuffer(chip.memory.data(), 0x20000);
  FillBuffer(codeBuffer, 0x20000);
  SetAddressWindow(0, 0x1FFFF, 0);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Head(Trace(), head.size()), head);
  codeBuffer[0x1FFFF] ^= 1;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1FFFF);

  std::fill(codeBuffer, codeBuffer + 0x20000, 0);
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_TRACE(Head(Trace(), head.size() + 3), Join({{"CmdPinLow 26", "CmdPinLow 28", "--- flush"}, head}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
}

TEST_F(Flash28F001BxTest, ReadIdLogsTheSignature) {
  Select("PI28F001 1", "I28F001BX-T");
  model.QueueSamples({0x89, 0x94});
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"89,94"});
}

}  // namespace
