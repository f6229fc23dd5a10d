// EepromX28 ("X28HC256"): X28 page-write EEPROMs on their flash-bus designs: the
// protection-disable slots, the whole-chip page write paced by the page delay,
// verify, blank check and read in 8192-byte blocks.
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

class EepromX28Test : public MemoryModuleTest {};

// VCC off, 10 ms, VCC on the row's pin, 10 ms, the power check, then slot 0,
// lines 2, 4, 3, 5 and 6 high, address 0, line 1 high, line 3 low, bus mode 0.
Lines PrepareBus(int vccPin) {
  return Join({VccPin(0), {"CmdWait10ms", "--- flush"}, VccPin(vccPin), {"CmdWait10ms"}, PowerCheck(), FlashSlot(0),
               {BusHigh(2), BusHigh(4), BusHigh(3), BusHigh(5), BusHigh(6)}, FlashAddress(0),
               {BusHigh(1), BusLow(3), "CmdSetting SettingBusMode 0", "--- flush"}});
}

// Every operation sets VCC to 5 V first.
Lines Vcc5V() { return Join({VccLevelLines(50), {"--- flush"}}); }

TEST_F(EepromX28Test, DescribesTheChip) {
  Select("X28HC256 1 len=32768 pag=64", "X28HC256");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0x7FFFFF80, 6}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:",     "20 Unprotect",
                                     "23 Write",   "24 Verify",
                                     "$DisTool:",  "21,22,25,26,29,30,31,",
                                     "$Radio1:03,Page Delay(页延迟)", "2 Ms",
                                     "3 Ms",       "4 Ms",
                                     "5 Ms",       "6 Ms",
                                     "7 Ms",       "8 Ms",
                                     "$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)",
                                     "00000",      "Chip End  (终止)",
                                     "07fff",      "Buffer Start",
                                     "00000",      "$Grid1:",
                                     "$end"}));
  Select("X28HC256 2 len=32768 pag=64", "X28HC256");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0xFFFFFFC0, 7}));
  Select("X28HC256 6 len=262144 pag=256", "X28C020");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFFF, 0, 0, 8, 0, 20, 0, 0}));
}

// The row's design, VPP 0 V, VCC 5 V, ground on socket pin 20.
TEST_F(EepromX28Test, InitLoadsTheRowsDesign) {
  Select("X28HC256 5 len=131072 pag=256", "X28C010");
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(LoadedDesign(), "x28c010dip32.bit");
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VppLevelLines(0), {"--- flush"}, VccLevelLines(50),
                              {"--- flush", "CmdSetting SettingGndPin 20"}}));
}

// Slots 1, 2, 4, 1, 2, 8 in the command state, 10 ms, VCC off; errorFlag as it was.
TEST_F(EepromX28Test, UnprotectSendsTheProtectionDisableSlots) {
  Select("X28HC256 5 len=131072 pag=256", "X28C010");
  FlashBusChip chip(model, 0x20000, 8);
  errorFlag = 7;
  EXPECT_EQ(Run(OpUnprotect), 7);
  EXPECT_TRACE(Trace(), Join({Vcc5V(), PrepareBus(36), FlashWriteState(), FlashSlot(1), FlashSlot(2), FlashSlot(4), FlashSlot(1), FlashSlot(2),
                              FlashSlot(8), {"CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_FALSE(chip.writeProtected);
}

// Page by page from address 0 and buffer start: slots 1, 2, 3, control line 7
// low, each byte on port 3 latched by line 4 and port 0, line 4 high, the page
// delay, one transfer per page; chip start and chip end play no part.
TEST_F(EepromX28Test, WriteCoversTheWholeChipPageByPage) {
  Select("X28HC256 5 len=8 pag=4", "X28C010");
  FlashBusChip chip(model, 8, 8);
  FillBuffer(codeBuffer, 0x20);
  SetAddressWindow(2, 3, 0x10);
  optionRecord[128] = 1;  // 3 ms
  EXPECT_EQ(Run(OpWrite), 0);
  auto page = [&](int32_t start) {
    Lines lines = Join({FlashSlot(1), FlashSlot(2), FlashSlot(3), {"CmdWriteRegister 18 7"}});
    for (int32_t i = 0; i < 4; ++i) {
      Append(lines, {BusHigh(4), "CmdPort3 " + Hex(codeBuffer[0x10 + start + i]), BusLow(4), "CmdPort0 0xFF"});
    }
    Append(lines, {BusHigh(4), "CmdWait1ms", "CmdWait1ms", "CmdWait1ms", "--- flush"});
    return lines;
  };
  EXPECT_TRACE(Trace(), Join({Vcc5V(), PrepareBus(36), VccPin(36), PowerCheck(),
                              {BusHigh(6), BusLow(1), BusHigh(3), BusLow(2), BusHigh(4)}, FlashAddress(0), page(0),
                              page(4), {BusLow(3), BusHigh(2), "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(chip.memory, std::vector<uint8_t>(codeBuffer + 0x10, codeBuffer + 0x18));
}

// The page delay is (choice + 2) ms; a choice beyond the list counts as "8 Ms".
TEST_F(EepromX28Test, PageDelayFollowsTheChoice) {
  Select("X28HC256 1 len=256 pag=64", "X28HC256");
  for (const auto& [choice, waits] : {std::pair{0u, 2}, std::pair{3u, 5}, std::pair{6u, 8}, std::pair{9u, 8}}) {
    optionRecord[128] = choice;
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 4 * waits) << choice;
    EXPECT_EQ(Count(Trace(), "CmdPort0 0xFF"), 256);
  }
}

// A page size of 0 (no "pag="), or one too large for a transfer, refuses the
// write before anything is sent.
TEST_F(EepromX28Test, WriteWithoutAUsablePageSizeIsRefused) {
  for (const char* line : {"X28HC256 1 len=32768", "X28HC256 1 len=32768 pag=0", "X28HC256 1 len=32768 pag=65536"}) {
    SCOPED_TRACE(line);
    Select(line, "X28HC256");
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(LogLines().size(), 1u);
  }
}

// Erase and Read ID are accepted and do nothing.
TEST_F(EepromX28Test, EraseAndReadIdDoNothing) {
  Select("X28HC256 1 len=32768 pag=64", "X28HC256");
  for (int32_t code : {OpErase, OpReadId}) {
    errorFlag = 0;
    EXPECT_EQ(Run(code), 0);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// From address 0 the blocks up to chip end, chip start..chip end compared with the
// buffer from buffer start; the first difference is reported.
TEST_F(EepromX28Test, VerifyComparesTheWindow) {
  Select("X28HC256 6 len=262144 pag=256", "X28C020");
  FlashBusChip chip(model, 0x40000, 8);
  FillBuffer(codeBuffer, 0x40000);
  std::copy(codeBuffer + 0x20, codeBuffer + 0x20 + 0x3000, chip.memory.begin() + 0x1000);
  SetAddressWindow(0x1000, 0x3FFF, 0x20);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Vcc5V(), PrepareBus(36), FlashReadState(), FlashAddress(0), FlashBlockRead(), FlashBlockRead(),
                              AllPins(false), {"CmdSetting SettingVccPin 0"}}));
  chip.memory[0x2001] ^= 0x40;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x2001);
  EXPECT_EQ(errorData, chip.memory[0x2001]);
}

// From chip start, whole blocks up to the one that holds chip end (chip addresses
// 0x1000..0x6FFF here); an address is reported as its distance from chip start.
TEST_F(EepromX28Test, BlankChecksFromChipStart) {
  Select("X28HC256 6 len=262144 pag=256", "X28C020");
  FlashBusChip chip(model, 0x40000, 8);
  SetAddressWindow(0x1000, 0x5000, 0);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Vcc5V(), PrepareBus(36), PowerCheck(), FlashReadState(), FlashAddress(0x1000),
                              Repeat(FlashBlockRead(), 3), AllPins(false), {"CmdSetting SettingVccPin 0"}}));
  chip.memory[0x1000 + 0x1FFF] = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x1FFF);
}

// The whole chip size is read from chip start into the buffer from offset 0.
TEST_F(EepromX28Test, ReadPlacesChipStartAtTheBufferStart) {
  Select("X28HC256 1 len=32768 pag=64", "X28HC256");
  FlashBusChip chip(model, 0x8000, 8);
  for (size_t a = 0; a < chip.memory.size(); ++a) chip.memory[a] = static_cast<uint8_t>(a * 3 + a / 256);
  SetAddressWindow(0x100, 0x1FF, 0x40);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({Vcc5V(), PowerCheck(), PrepareBus(34), FlashAddress(0x100),
                              {BusHigh(1), BusLow(3), BusLow(2), BusHigh(4), "--- flush"}, FlashBlockRead(),
                              FlashBlockRead(), FlashBlockRead(), FlashBlockRead(), {"CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(codeBuffer[0], chip.memory[0x100]);
  EXPECT_EQ(codeBuffer[0x7EFF], chip.memory[0x7FFF]);
  EXPECT_EQ(optionRecord[65], 0x7FFFu);
}

}  // namespace
