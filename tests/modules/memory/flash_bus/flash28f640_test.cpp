// Flash28F640 ("F640"): block-erase flash with the Intel-type commands on the
// flash-bus designs: the block walk of erase and lock, the status polls, the
// unlock pairs of "oth=", the write by program opcode, identification.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "app/main_form.h"
#include "link/protocol/programmer_state.h"
#include "flash_bus_trace.h"
#include "modules/memory/parallel/jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"
#include "support/flash_bus_chip.h"

namespace {

using namespace memorytest;
using qeltest::FlashBusChip;

class Flash28F640Test : public MemoryModuleTest {
 protected:
  // programmerInfo byte 2, bit 1: the programmer reports the flash status.
  void SetUp() override {
    MemoryModuleTest::SetUp();
    WithFlashStatus(true);
  }
  void WithFlashStatus(bool on) { programmerInfo.bytes[2] = on ? 0x02 : 0; }
};

const Lines kPrepare16 = PrepareFlashBusLines(21);

// The block addresses of eight small blocks at each end and `middle` steps between.
std::vector<int32_t> Layout(int32_t units, int32_t small, int32_t middle) {
  std::vector<int32_t> blocks;
  for (int32_t i = 0; i < 8; ++i) blocks.push_back(i * small);
  for (int32_t a = 8 * small; a < units - 8 * small; a += middle) blocks.push_back(a);
  for (int32_t i = 8; i > 0; --i) blocks.push_back(units - i * small);
  return blocks;
}

TEST_F(Flash28F640Test, DescribesTheChipBySize) {
  Select("F640 1 mem=7 dly=4", "28F640J3*T48");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFFFF, 0, 0, 8, 0, 100, 0xFFFFFFFF, 0x1FDFF}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "30,31,",
                                     "$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000",
                                     "Chip End  (终止)", "7fffff", "Buffer Start", "00000", "$Grid1:", "$end"}));
  Select("F640 2 mem=1 dly=4", "28F008SA*T40");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0, 0, 8, 0, 13, 0, 0}));
  // A size the row does not offer gives no code area.
  Select("F640 5 mem=5 dly=4", "28F400B*S44");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0, 0, 0, 8, 0, 100, 0, 0}));
  // "mem=" beyond the table is refused.
  ui.ClearMessages();
  Select("F640 1 mem=8 dly=4", "28F640J3*T48");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
}

// The set-up value from "prt=": absent 6, 100 gives 255, 6 gives 1; VPP from
// "vpv=" (12 V without), VCC 5 V whatever "vcc=" says, ground on the row's pin.
TEST_F(Flash28F640Test, InitSendsTheSetupValueAndTheSupplies) {
  struct Case {
    const char* keys;
    int setup;
    int vppTenths;
  };
  for (const Case& c : {Case{"", 6, 120}, Case{" prt=100", 255, 120}, Case{" prt=6", 1, 120},
                        Case{" prt=-3 vpv=5000 vcc=3300", 6, 50}, Case{" prt=2147483647", 255, 120}}) {
    SCOPED_TRACE(c.keys);
    Select(std::string("F640 2 mem=4") + c.keys, "28F008SA*T40");
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(LoadedDesign(), "intel40ts08.bit");
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"FbusSetup " + Number(c.setup), "--- flush"},
                                VppLevelLines(c.vppTenths), {"--- flush"}, VccLevelLines(50),
                                {"--- flush", "CmdSetting SettingGndPin 13"}}));
  }
}

// Row 1 with "mem=7" (4 Mi words): 8 blocks of 4096 words, 126 of 32768 and 8 of
// 4096; each erase ends at the first ready status.
TEST_F(Flash28F640Test, EraseWalksTheBlockLayout) {
  Select("F640 1 mem=7 dly=4", "28F640J3*T48");
  FlashBusChip chip(model, 0x800000, 16);
  chip.busCommands = true;
  const std::vector<int32_t> blocks = Layout(0x400000, 4096, 32768);
  ASSERT_EQ(blocks.size(), 142u);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.blockErases, blocks);
  EXPECT_EQ(std::count(chip.blockErases.begin(), chip.blockErases.end(), 0x3FF000), 1);
}

// One block: its address, the write state, 0x20 and 0xD0, then per 10 ms wait the
// status command, the read state, the sample and its reply, the write state again,
// until the status reports ready.
TEST_F(Flash28F640Test, EraseTraceOfABlock) {
  Select("F640 1 mem=1 dly=1", "28F640J3*T48");
  FlashBusChip chip(model, 0x20000, 16);
  chip.busCommands = true;
  chip.blockUnitsAt = [](int32_t) { return 4096; };
  chip.memory[0x2002] = 0;
  chip.busyPolls = 1;  // each block is ready at the second status read
  EXPECT_EQ(Run(OpErase), 0);
  const Lines poll = Join({{"CmdWait10ms"}, FlashBusWriteLines(0x70),
                           {BusHigh(1), BusLow(3), "CmdSamplePins", "CmdReply64", "--- read 64", BusLow(1), BusHigh(3)}});
  auto block = [&](int32_t address, int polls) {
    return Join({FlashAddress(address), {BusLow(1), BusHigh(3)}, FlashBusWriteLines(0x20), FlashBusWriteLines(0xD0), Repeat(poll, polls),
                 {"--- flush"}});
  };
  Lines want = Join({kPrepare16, FlashWriteState(), {"--- flush"}, VppPin(45), PowerCheck(), {"CmdWait10ms"},
                     block(0, 2)});
  for (int32_t address : Layout(0x10000, 4096, 32768)) {
    if (address != 0) Append(want, block(address, 2));
  }
  Append(want, {BusHigh(2), "--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"});
  EXPECT_TRACE(Trace(), want);
  EXPECT_EQ(chip.memory[0x2002], 0xFF);
}

// "dly=4": up to 100 waits of 10 ms per block; on a programmer without flash status
// all of them pass with no status read; a status that never reports ready is read
// after each.
TEST_F(Flash28F640Test, EraseWaitsByDlyAndFlashStatus) {
  Select("F640 1 mem=1 dly=4", "28F640J3*T48");
  FlashBusChip chip(model, 0x20000, 16);
  chip.busCommands = true;
  chip.busyPolls = 100;  // never ready within the 100 waits
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(Count(Trace(), "CmdSamplePins"), 16 * 100);

  WithFlashStatus(false);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(Count(Trace(), "CmdSamplePins"), 0);
  EXPECT_EQ(Count(Trace(), "CmdWait10ms"), 16 * 100 + Count(kPrepare16, "CmdWait10ms") + 10 + 1);

  // Without "dly=" no time at all.
  Select("F640 1 mem=1", "28F640J3*T48");
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(Count(Trace(), "CmdSamplePins"), 0);
  EXPECT_EQ(chip.blockErases.size(), 48u);
}

// "oth=" bit 1: the unlock pair before every block erase and at every 4 KiB of the
// write's addresses; without it none.
TEST_F(Flash28F640Test, OthUnlocksBlocks) {
  for (const auto& [line, unlocks] : {std::pair{"F640 2 mem=1 dly=1 oth=2", 16}, std::pair{"F640 2 mem=1 dly=1", 0}}) {
    SCOPED_TRACE(line);
    Select(line, "28F008SA*T40");
    FlashBusChip chip(model, 0x20000, 8);
    chip.busCommands = true;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(chip.blockErases.size(), 16u);
    EXPECT_EQ(static_cast<int>(chip.unlocks.size()), unlocks);
    if (unlocks != 0) {
      EXPECT_EQ(chip.unlocks, chip.blockErases);
    }

    SetAddressWindow(0, 0x1FFFF, 0);
    chip.unlocks.clear();
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(static_cast<int>(chip.unlocks.size()), unlocks == 0 ? 0 : 0x20000 / 4096);
  }
}

// 16-bit rows: from the word address of chip start one 0x47 triple and a CmdNop
// per word, a flush at every 1 KiB of addresses; 8-bit rows 0x48 pairs per byte.
TEST_F(Flash28F640Test, WriteProgramsWordsOrBytesOnce) {
  Select("F640 1 mem=1 dly=4", "28F640J3*T48");
  FlashBusChip chip(model, 0x20000, 16);
  chip.busCommands = true;
  FillBuffer(codeBuffer, 0x1000);
  SetAddressWindow(0x3FC, 0x403, 0x10);
  EXPECT_EQ(Run(OpWrite), 0);
  auto word = [&](int32_t k) {
    return Lines{"FbusProgramWord28F " + Hex(codeBuffer[k]) + " " + Hex(codeBuffer[k + 1]), "CmdNop"};
  };
  EXPECT_TRACE(Trace(), Join({kPrepare16, VccPin(21), FlashWriteState(), FlashAddress(0), {"--- flush"}, VppPin(45),
                              PowerCheck(), FlashAddress(0x1FE), word(0x10), word(0x12), {"--- flush"}, word(0x14),
                              word(0x16),
                              {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(codeBuffer + 0x10, codeBuffer + 0x18, chip.memory.begin() + 0x3FC));
  EXPECT_EQ(chip.memory[0x3FB], 0xFF);
  EXPECT_EQ(chip.memory[0x404], 0xFF);

  Select("F640 8 mem=1 dly=4", "28F008SA");
  FlashBusChip bytes(model, 0x20000, 8);
  SetAddressWindow(0x1001, 0x1002, 0);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "FbusProgramByte28F " + Hex(codeBuffer[0])), 1);
  EXPECT_EQ(Count(trace, "FbusProgramByte28F " + Hex(codeBuffer[1])), 1);
  EXPECT_EQ(bytes.memory[0x1001], codeBuffer[0]);
  EXPECT_EQ(bytes.memory[0x1002], codeBuffer[1]);
}

// An odd start refuses the write of a 16-bit row and the verify of every row.
TEST_F(Flash28F640Test, OddStartsAreRefused) {
  for (const auto& [line, name, code] :
       {std::tuple{"F640 1 mem=1", "28F640J3*T48", OpWrite}, std::tuple{"F640 1 mem=1", "28F640J3*T48", OpVerify},
        std::tuple{"F640 2 mem=1", "28F008SA*T40", OpVerify}}) {
    Select(line, name);
    SetAddressWindow(0x1001, 0x1FFF, 0);
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(code), 1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Start Address must be a even!"});
    EXPECT_EQ(Count(Trace(), "FbusReadBlock 128"), 0);
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin 45"), code == OpWrite ? 1 : 0);
  }
  // The byte-wide write takes an odd start.
  Select("F640 2 mem=1", "28F008SA*T40");
  SetAddressWindow(0x1001, 0x1FFF, 0);
  EXPECT_EQ(Run(OpWrite), 0);
}

// Blocks of 8192 bytes from address 0 through the last address: verify up to chip
// end, blank check and read over the whole chip.
TEST_F(Flash28F640Test, VerifyBlankAndRead) {
  Select("F640 1 mem=1", "28F640J3*T48");
  FlashBusChip chip(model, 0x20000, 16);
  chip.busCommands = true;
  for (size_t a = 0; a < chip.memory.size(); ++a) chip.memory[a] = static_cast<uint8_t>(a * 13 + a / 256);
  std::copy(chip.memory.begin() + 0x2000, chip.memory.begin() + 0x4000, codeBuffer);
  SetAddressWindow(0x2000, 0x3FFF, 0);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({kPrepare16, FlashReadState(), FlashAddress(0), FlashBlockRead(), FlashBlockRead(),
                              AllPins(false), {"CmdSetting SettingVccPin 0"}}));
  codeBuffer[0x123] ^= 1;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x2123);

  std::fill(codeBuffer, codeBuffer + 0x20000, 0);
  errorFlag = 0;  // Read leaves it as it was
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({PowerCheck(), kPrepare16, FlashAddress(0), FlashReadState(), Repeat(FlashBlockRead(), 16),
                              {"CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(optionRecord[65], 0x1FFFFu);

  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0);
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  chip.memory[0x1FFFF] = 0xFE;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x1FFFF);
  EXPECT_EQ(Count(Trace(), "FbusReadBlock 128"), 16);
  chip.memory[0x1FFFF] = 0xFF;
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({kPrepare16, PowerCheck(), FlashReadState(), FlashAddress(0), Repeat(FlashBlockRead(), 16),
                              AllPins(false), {"CmdSetting SettingVccPin 0"}}));
}

// The identifier command in the write state, then 512 bytes read: four bytes
// logged on a 16-bit row, two on an 8-bit row; nothing compared.
TEST_F(Flash28F640Test, ReadIdLogsFourOrTwoBytes) {
  for (const auto& [line, name, wordWide, log] :
       {std::tuple{"F640 1 mem=7 #89 17", "28F640J3*T48", true, "MFG ID=89,00,17,00"},
        std::tuple{"F640 2 mem=4 #89 A2", "28F008SA*T40", false, "MFG ID=89,00"}}) {
    SCOPED_TRACE(line);
    Select(line, name);
    FlashBusChip chip(model, 0x100000, wordWide ? 16 : 8);
    chip.busCommands = true;
    chip.id = {0x89, 0x00, 0x17, 0x00};
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(OpReadId), 0);
    EXPECT_EQ(LogLines(), std::vector<std::string>{log});
    EXPECT_TRACE(Trace(), Join({PrepareFlashBusLines(21), VccPin(21), PowerCheck(), FlashAddress(0), FlashWriteState(),
                                FlashBusWriteLines(0x90), {"--- flush", BusHigh(1), BusLow(3), "--- flush"}, FlashBlockRead(8),
                                {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}}));
    EXPECT_EQ(chipId[2], 0x17);
  }
}

// An identification block that comes back short fails the read and leaves no
// supply on the chip: VPP and VCC routed off as after a whole block.
TEST_F(Flash28F640Test, AShortIdentificationReadRoutesTheSuppliesOff) {
  Select("F640 1 mem=7", "28F640J3*T48");
  programmer.QueueReply(std::vector<uint8_t>(64, 0x01));  // the power checks
  programmer.QueueReply(std::vector<uint8_t>(64, 0x01));
  programmer.QueueReply(std::vector<uint8_t>(100, 0x89));
  MainForm->RichEdit2->Clear();
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 1);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Read block short! "});
  EXPECT_EQ(Tail(Trace(), 4), (Lines{"--- read 512 (got 100)", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}));
  EXPECT_TRUE(model.VccPins().empty());
  EXPECT_TRUE(model.VppPins().empty());
}

// Lock walks eight small blocks between the ends where the erase takes a large
// block: 0x60, 0x2F at each, one transfer each.
TEST_F(Flash28F640Test, LockWalksSmallBlockGroups) {
  Select("F640 3 mem=2 dly=1", "28F640J3*T48");
  FlashBusChip chip(model, 0x40000, 16);
  chip.busCommands = true;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_EQ(chip.lockDowns, Layout(0x20000, 4096, 32768));
  EXPECT_EQ(chip.lockDowns.size(), 18u);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.blockErases, Layout(0x20000, 4096, 65536));
  EXPECT_EQ(chip.blockErases.size(), 17u);

  Select("F640 1 mem=1", "28F640J3*T48");
  EXPECT_EQ(Run(OpLock), 0);
  auto block = [](int32_t address) {
    return Join({FlashAddress(address), FlashBusWriteLines(0x60), FlashBusWriteLines(0x2F), {"--- flush"}});
  };
  Lines want = Join({kPrepare16, FlashWriteState(), {"--- flush"}, VppPin(45)});
  for (int32_t address : Layout(0x10000, 4096, 32768)) Append(want, block(address));
  Append(want, {BusHigh(2), "--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"});
  EXPECT_TRACE(Trace(), want);
}

}  // namespace
