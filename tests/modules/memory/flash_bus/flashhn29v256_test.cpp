// FlashHn29V256 ("HN29AND"): the HN29V25611 on the flash-bus design of its
// package: identification check before each operation, the slots' chip erase
// with "dly=" long waits, one "we0=" triple a word.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "flash_bus_trace.h"
#include "modules/memory/parallel/jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"
#include "support/flash_bus_chip.h"

namespace {

using namespace memorytest;
using qeltest::FlashBusChip;

constexpr const char* kLine = "HN29AND 1 pkg=4801 we0=66 era=2901 dly=3";

class FlashHn29V256Test : public MemoryModuleTest {};

const Lines kPrepare = PrepareFlashBusLines(34);

TEST_F(FlashHn29V256Test, DescribesTheChipWithoutContactTest) {
  Select(kLine, "HN29V256");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFFF, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,29,30,31,", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "7ffff", "Buffer Start", "00000",
                                     "$Grid1:", "$end"}));
}

// "pkg=" chooses the design; a package outside the table is refused before
// anything is sent.
TEST_F(FlashHn29V256Test, PackageChoosesTheDesign) {
  struct Case {
    int package;
    const char* design;
  };
  for (const Case& c : {Case{4801, "intel48tsop16.bit"}, Case{4802, "tsop29cmd2aa.bit"},
                        Case{4803, "tsop29cmd2aaa.bit"}, Case{4401, "intel48tsop16.bit"}, Case{4402, "mx44sop02.bit"},
                        Case{4408, "mbm44sop08.bit"}, Case{4096, "at27c4096dip40.bit"}}) {
    SCOPED_TRACE(c.package);
    Select("HN29AND 1 pkg=" + std::to_string(c.package), "HN29V256");
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), VppLevelLines(50), {"--- flush"}, VccLevelLines(33),
                                {"--- flush", "CmdSetting SettingGndPin 31"}}));
  }
  for (const char* line : {"HN29AND 1", "HN29AND 1 pkg=4800", "HN29AND 0 pkg=4801", "HN29AND 2 pkg=4801"}) {
    Select(kLine, "HN29V256");
    ExpectRefused(line, "HN29V256", OpRead);
  }
}

// 4802 writes the command at 0x555 and 0x2AA, 4803 at 0x5555 and 0x2AAA, 4801
// reads the chip as it is; four bytes logged, errorFlag untouched.
TEST_F(FlashHn29V256Test, ReadIdWritesThePackagesCommand) {
  struct Case {
    int package;
    Lines command;
    const char* log;
  };
  const Lines jedec2AA = Join({FlashAddress(0x555), FlashBusWriteLines(0xAA), FlashAddress(0x2AA), FlashBusWriteLines(0x55),
                               FlashAddress(0x555), FlashBusWriteLines(0x90)});
  const Lines jedec2AAA = Join({FlashAddress(0x5555), FlashBusWriteLines(0xAA), FlashAddress(0x2AAA), FlashBusWriteLines(0x55),
                                FlashAddress(0x5555), FlashBusWriteLines(0x90)});
  for (const Case& c : {Case{4802, jedec2AA, "MFG ID=07,12,34,56"}, Case{4803, jedec2AAA, "MFG ID=07,12,34,56"},
                        Case{4801, {}, "MFG ID=a1,b2,ff,ff"}}) {
    SCOPED_TRACE(c.package);
    Select("HN29AND 1 pkg=" + std::to_string(c.package), "HN29V256");
    FlashBusChip chip(model, 0x80000, 16);
    chip.busCommands = true;
    chip.id = {0x07, 0x12, 0x34, 0x56};
    chip.memory[0] = 0xA1;
    chip.memory[1] = 0xB2;
    MainForm->RichEdit2->Clear();
    errorFlag = 5;
    EXPECT_EQ(Run(OpReadId), 5);
    EXPECT_TRACE(Trace(), Join({kPrepare, VccPin(34), PowerCheck(), FlashWriteState(), c.command, {"--- flush"},
                                FlashAddress(0), {BusHigh(1), BusLow(3), "--- flush"}, FlashBlockRead(8),
                                {"CmdSetting SettingVccPin 0"}}));
    EXPECT_EQ(LogLines(), std::vector<std::string>{c.log});
  }
}

// An identification whose first two bytes differ from the device line's: "Type
// error!", errorFlag 1, and nothing after the identification read.
TEST_F(FlashHn29V256Test, IdentificationMismatchFailsEveryOperation) {
  Select("HN29AND 1 #07 13 pkg=4802 we0=66 era=2901 dly=3", "HN29V256");
  FlashBusChip chip(model, 0x80000, 16);
  chip.busCommands = true;
  chip.id = {0x07, 0x12, 0x34, 0x56};
  for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpRead}) {
    SCOPED_TRACE(code);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"MFG ID=07,12,34,56", "Type error!"}));
    EXPECT_EQ(Tail(Trace(), 2), (Lines{"--- read 512", "CmdSetting SettingVccPin 0"}));
  }
  EXPECT_EQ(chip.erases, 0);
  EXPECT_TRUE(chip.writes.empty());

  // The same bytes pass.
  Select("HN29AND 1 #07 12 pkg=4802 we0=66 era=2901 dly=3", "HN29V256");
  chip.identifying = false;
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 0);
}

// "era=2901": slots 1, 2, 4, 1, 2, 5 in the write state, then "dly=" long waits
// each in its own transfer; any other "era=" sends no erase and no wait.
TEST_F(FlashHn29V256Test, EraseRunsTheSlotsAndTheLongWaits) {
  Select(kLine, "HN29V256");
  FlashBusChip chip(model, 0x80000, 16);
  chip.busCommands = true;
  chip.memory[0x1234] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  const Lines end = {BusHigh(2), "--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"};
  EXPECT_TRACE(Trace(), Join({kPrepare, PowerCheck(), FlashWriteState(), FlashSlot(1), FlashSlot(2), FlashSlot(4), FlashSlot(1), FlashSlot(2),
                              FlashSlot(5), {"CmdWaitLong", "--- flush", "CmdWaitLong", "--- flush", "CmdWaitLong",
                                        "--- flush"},
                              end}));
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[0x1234], 0xFF);

  for (const char* line : {"HN29AND 1 pkg=4801 we0=66 era=2900 dly=3", "HN29AND 1 pkg=4801 we0=66 dly=3"}) {
    SCOPED_TRACE(line);
    Select(line, "HN29V256");
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Trace(), Join({kPrepare, PowerCheck(), FlashWriteState(), end}));
  }
  Select("HN29AND 1 pkg=4801 we0=66 era=2901", "HN29V256");
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(Count(Trace(), "CmdWaitLong"), 0);
  EXPECT_EQ(Count(Trace(), FlashSlot(5)[0]), 1);
}

// From the word address of chip start, one "we0=" triple a word from buffer start,
// a flush every 256 bytes; VCC off twice, CE and OE low.
TEST_F(FlashHn29V256Test, WriteProgramsAWordATriple) {
  Select(kLine, "HN29V256");
  FlashBusChip chip(model, 0x80000, 16);
  chip.busCommands = true;
  chip.programOpcode = 0x42;
  FillBuffer(codeBuffer, 0x1000);
  SetAddressWindow(0x200, 0x205, 0x10);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Join({kPrepare, VccPin(34), PowerCheck(), FlashAddress(0), FlashWriteState(), FlashAddress(0x100),
                              {"FbusProgramWord " + Hex(codeBuffer[0x10]) + " " + Hex(codeBuffer[0x11]), "--- flush",
                               "FbusProgramWord " + Hex(codeBuffer[0x12]) + " " + Hex(codeBuffer[0x13]),
                               "FbusProgramWord " + Hex(codeBuffer[0x14]) + " " + Hex(codeBuffer[0x15]), "--- flush",
                               "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- flush",
                               "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin() + 0x1FF, chip.memory.begin() + 0x207),
            (std::vector<uint8_t>{0xFF, codeBuffer[0x10], codeBuffer[0x11], codeBuffer[0x12], codeBuffer[0x13],
                                  codeBuffer[0x14], codeBuffer[0x15], 0xFF}));

  // 2 KiB: a transfer after the words at 0, 256 ... 1792, and the rest with the
  // VPP routing.
  SetAddressWindow(0, 0x7FF, 0);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  int transfers = 0;
  for (size_t i = 1; i < trace.size(); ++i) {
    if (trace[i] == "--- flush" && trace[i - 1].rfind("FbusProgramWord", 0) == 0) ++transfers;
  }
  EXPECT_EQ(transfers, 9);
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const std::string& line) { return line.rfind("FbusProgramWord", 0) == 0; }),
            0x400);
}

// The words of chip start..chip end from buffer start on, low byte first, one
// "we0=" triple each and a transfer after each word at a multiple of 256.
Lines ProgramWords(int32_t chipStart, int32_t chipEnd, int32_t bufferStart) {
  Lines words;
  for (int32_t a = chipStart, k = bufferStart; a <= chipEnd; a += 2, k += 2) {
    words.push_back("FbusProgramWord " + Hex(codeBuffer[k]) + " " + Hex(codeBuffer[k + 1]));
    if (a % 256 == 0) words.push_back("--- flush");
  }
  return words;
}

// The address is set to 0 before the write state, and once more only at a chip
// start above 0; an odd buffer start is taken. The end: VPP off, VCC off twice.
TEST_F(FlashHn29V256Test, WriteSetsTheAddressOnceFromZeroAndTakesAnOddBufferStart) {
  struct Case {
    int32_t chipStart, chipEnd, bufferStart;
    Lines startAddress;
  };
  for (const Case& c : {Case{0, 0x1FF, 0x40, {}}, Case{0, 0x1FF, 0x41, {}},
                        Case{0x200, 0x203, 0x11, FlashAddress(0x100)}}) {
    SCOPED_TRACE(Number(c.chipStart) + " from " + Number(c.bufferStart));
    Select(kLine, "HN29V256");
    FlashBusChip chip(model, 0x80000, 16);
    chip.busCommands = true;
    chip.programOpcode = 0x42;
    FillBuffer(codeBuffer, 0x1000);
    SetAddressWindow(c.chipStart, c.chipEnd, c.bufferStart);
    errorFlag = 1;
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_TRACE(Trace(), Join({kPrepare, VccPin(34), PowerCheck(), FlashAddress(0), FlashWriteState(), c.startAddress,
                                ProgramWords(c.chipStart, c.chipEnd, c.bufferStart),
                                {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0",
                                 "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));
    const int32_t count = c.chipEnd - c.chipStart + 1;
    EXPECT_TRUE(std::equal(codeBuffer + c.bufferStart, codeBuffer + c.bufferStart + count,
                           chip.memory.begin() + c.chipStart));
  }
}

// An identification block that comes back short fails the read and leaves no
// supply on the chip; an operation that checks the identification ends there.
TEST_F(FlashHn29V256Test, AShortIdentificationReadRoutesVccOff) {
  for (const char* line : {"HN29AND 1 pkg=4802", "HN29AND 1 #07 12 pkg=4802 we0=66"}) {
    SCOPED_TRACE(line);
    Select(line, "HN29V256");
    programmer.QueueReply(std::vector<uint8_t>(64, 0x01));  // the power checks
    programmer.QueueReply(std::vector<uint8_t>(64, 0x01));
    programmer.QueueReply(std::vector<uint8_t>(100, 0x07));
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(std::string(line).find('#') == std::string::npos ? OpReadId : OpVerify), 1);
    EXPECT_EQ(LogLines(), Lines{"Read block short! "});
    EXPECT_EQ(Tail(Trace(), 2), (Lines{"--- read 512 (got 100)", "CmdSetting SettingVccPin 0"}));
    EXPECT_TRUE(model.VccPins().empty());
  }
}

// Without "we0=" there is no programming opcode: the write is refused before
// anything is sent; an odd start is refused as on the other word-wide chips.
TEST_F(FlashHn29V256Test, WriteNeedsAnOpcodeAndAnEvenStart) {
  Select("HN29AND 1 pkg=4801", "HN29V256");
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_TRUE(programmer.Writes().empty());

  Select(kLine, "HN29V256");
  SetAddressWindow(0x201, 0x2FF, 0);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Start Address must be a even!"});
  EXPECT_EQ(Count(Trace(), "FbusProgramWord 0x03 0x0A"), 0);
}

// Verify from address 0 up to chip end; blank check and read from the word address
// of chip start, the read in 2048-byte blocks up to the one that holds chip end.
TEST_F(FlashHn29V256Test, VerifyBlankAndReadBlocks) {
  Select(kLine, "HN29V256");
  FlashBusChip chip(model, 0x80000, 16);
  chip.busCommands = true;
  for (size_t a = 0; a < chip.memory.size(); ++a) chip.memory[a] = static_cast<uint8_t>(a * 11 + a / 256);
  std::copy(chip.memory.begin() + 0x4000, chip.memory.begin() + 0x4100, codeBuffer + 0x20);
  SetAddressWindow(0x4000, 0x40FF, 0x20);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({kPrepare, FlashReadState(), FlashAddress(0), FlashBlockRead(), FlashBlockRead(),
                              FlashBlockRead(), AllPins(false), {"CmdSetting SettingVccPin 0"}}));

  std::fill(codeBuffer, codeBuffer + 0x2000, 0);
  SetAddressWindow(0x3000, 0x3FFF, 0);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({PowerCheck(), kPrepare, FlashAddress(0x1800), FlashReadState(), FlashBlockRead(32),
                              FlashBlockRead(32),
                              {"CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin() + 0x3000));

  SetAddressWindow(0x3000, 0x3FFF, 0);
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0);
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({kPrepare, PowerCheck(), kPrepare, FlashReadState(), FlashAddress(0x1800), FlashBlockRead(),
                              AllPins(false), {"CmdSetting SettingVccPin 0"}}));
}

}  // namespace
