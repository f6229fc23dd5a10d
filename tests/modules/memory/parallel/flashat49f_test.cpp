// FlashAt49F ("AT49F"): AT49F010 to AT49F040 programmed byte by byte with the
// JEDEC commands, VPP on the socket pin of "tmp=", an erase of "era=" seconds.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::ParallelMemoryChip;

constexpr uint32_t kSize = 0x20000;  // row 1, AT49F010

Lines Addr(int32_t address) { return Address(static_cast<uint32_t>(address), kSize); }

Lines VccOn() { return {"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"}; }
const Lines kGroundOn = {"CmdSetting SettingGndPin 20", "--- flush"};

// AA, 55, A0, the address, the byte, the strobe and 100 us.
Lines Program(int32_t address, uint8_t data) {
  return Join({{"ParCommandWriteA 0xAA", "ParCommandWriteB 0x55", "ParCommandWriteA 0xA0"}, Addr(address),
               {"CmdPort2 " + Hex(data), "ParStrobePin35", "CmdWait100us"}});
}

class FlashAt49FTest : public MemoryModuleTest {};

TEST_F(FlashAt49FTest, DescribesTheChip) {
  Select("AT49F 1", "AT49F010");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0, 0, 8, 0, 20, 0xFFFFFFE0, 0x1B}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,29,30,31,", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "1ffff", "Buffer Start", "00000",
                                     "$Grid1:", "$end"}));
  Select("AT49F 3", "AT49F040");
  EXPECT_EQ(DeviceOutWords()[6], 0xFFFFFFF0u);
  EXPECT_EQ(DeviceOutWords()[7], 0x1Fu);
}

// Outputs reset, VPP 12 V, VCC from "vcc=" when it is 1800 mV or more.
TEST_F(FlashAt49FTest, InitSetsTwelveVoltsAndTheVccOfTheLine) {
  for (const auto& [line, level] : {std::pair{"AT49F 1 vcc=2000", "20"}, std::pair{"AT49F 1 vcc=1800", "18"},
                                    std::pair{"AT49F 1 vcc=1500", "50"}, std::pair{"AT49F 1", "50"}}) {
    SCOPED_TRACE(line);
    Select(line, "AT49F010");
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), ResetOutputs(), TraceText(R"(
      --- flush
      CmdSetting SettingVppLevel 0
      --- flush
      CmdWait10ms
      --- flush
      CmdSetting SettingVppLevel 120
      --- flush
      CmdWait10ms
      --- flush
    )"), {std::string("CmdSetting SettingVccLevel ") + level, "--- flush", "CmdWait10ms"}}));
  }
}

Lines EraseHead(const std::string& vppPin) {
  return Join({kGroundOn,
               {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms"},
               AllPins(false), AllPins(true), VccOn(), PowerCheck(), Addr(0),
               {"CmdSetting SettingBusMode 15", "--- flush", "CmdSetting SettingVppPin " + vppPin, "--- flush",
                "CmdPinHigh 28", "CmdPinLow 26"},
               ChipErase()});
}

// "era=" seconds of 10 ms steps, each flushed alone (10 s without it); VPP on the
// pin of "tmp=", unrouted without it.
TEST_F(FlashAt49FTest, EraseWaitsTheSecondsOfTheLine) {
  struct Case {
    const char* line;
    std::string vppPin;
    int waits;
  };
  for (const Case& c : {Case{"AT49F 1 era=3", "0", 300}, Case{"AT49F 1 tmp=5", "5", 1000},
                        Case{"AT49F 1 era=-2 tmp=5", "5", 1000}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AT49F010");
    ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
    chip.jedecCommands = true;
    chip.memory[7] = 0;
    errorFlag = 0;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Trace(), Join({EraseHead(c.vppPin), Repeat({"CmdWait10ms", "--- flush"}, c.waits),
                                {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}}));
    EXPECT_EQ(chip.memory[7], 0xFF);
  }
}

// One block's byte programs, each with its three command cycles; chip start 0x100
// and chip end 0x1FF program those 256 bytes from buffer start on and stop at the
// first block above chip end.
TEST_F(FlashAt49FTest, WriteProgramsTheWindowByteByByte) {
  Select("AT49F 1 tmp=5", "AT49F010");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  FillBuffer(codeBuffer, 0x110);
  SetAddressWindow(0x100, 0x1FF, 0x10);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  Lines bytes;
  for (int32_t a = 0x100; a <= 0x1FF; ++a) Append(bytes, Program(a, codeBuffer[0x10 + a - 0x100]));
  EXPECT_TRACE(Trace(), Join({kGroundOn, VccOn(), PowerCheck(), {"CmdSetting SettingBusMode 15", "CmdPinHigh 28"},
                              Addr(0), {"--- flush", "CmdSetting SettingVppPin 5", "--- flush",
                                        "CmdSetting SettingBusMode 15"},
                              Addr(0), {"CmdPinLow 26", "CmdPinHigh 28"}, bytes, TraceText(R"(
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccPin 0
  )")}));
  EXPECT_TRUE(std::equal(codeBuffer + 0x10, codeBuffer + 0x110, chip.memory.begin() + 0x100));
  EXPECT_EQ(chip.writes.size(), 256u);
}

TEST_F(FlashAt49FTest, WriteVerifyRoundTrip) {
  Select("AT49F 2", "AT49F020");
  ParallelMemoryChip chip(model, 0x40000, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  FillBuffer(codeBuffer, 0x40000);
  SetAddressWindow(0, 0x3FFFF, 0);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(Run(OpVerify), 0);
  chip.memory[0x2F00F] ^= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x2F00F);
  EXPECT_EQ(errorData, chip.memory[0x2F00F]);
}

// Verify routes VCC, then ground; blank routes both, sets its pins and clears the
// flag before the power check; read routes ground, then VCC.
TEST_F(FlashAt49FTest, TheSuppliesOfTheChecksAndTheRead) {
  Select("AT49F 1", "AT49F010");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  Lines blocks;
  for (int32_t a = 0; a < static_cast<int32_t>(kSize); a += 1024) Append(blocks, Join({Addr(a), ParBlockRead()}));
  const Lines closing = Join({AllPins(false), {"CmdSetting SettingVccPin 0"}});
  const Lines vccThenGround = Join({VccOn(), {"--- flush", "CmdSetting SettingGndPin 20", "--- flush"}});

  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({vccThenGround, {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"},
                              PowerCheck(), blocks, closing}));

  SetAddressWindow(0, 0x3FF, 0);
  std::fill(codeBuffer, codeBuffer + 0x400, 0xFF);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({vccThenGround, PowerCheck(),
                              {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"}, Addr(0), blocks,
                              closing}));

  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({{"CmdPinLow 26", "CmdPinLow 28", "--- flush"}, kGroundOn, VccOn(), PowerCheck(),
                              {"CmdSetting SettingBusMode 12"}, Addr(0),
                              {"CmdPinHigh 35", "CmdPinLow 28", "CmdPinLow 26", "--- flush"}, blocks, closing}));
  EXPECT_EQ(optionRecord[65], kSize - 1);

  // A weak supply found by the blank check's late power check.
  model.SetPowerGood(false);
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(Count(Trace(), "--- read 1024"), 0);
}

TEST_F(FlashAt49FTest, ReadIdLogsTheSignatureAndLeavesTheFlag) {
  Select("AT49F 1", "AT49F010");
  model.QueueSamples({0x1F, 0x17});
  errorFlag = 1;
  EXPECT_EQ(Run(OpReadId), 1);
  EXPECT_EQ(LogLines(), Lines{"1f,17"});
}

}  // namespace
