// Flash29F640 ("P29F640") and Flash29F322x ("P29F322X"): large JEDEC flash of 8 or
// 16 bits on the flash-bus designs, one engine with a trait row per module.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/main_form.h"
#include "flash_bus_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"
#include "support/flash_bus_chip.h"

namespace {

using namespace memorytest;
using qeltest::FlashBusChip;

constexpr int32_t kSize = 0x20000;  // "mem=1": 128 KiB

// A 16-bit chip on row 2 ("tsop48p29.bit") and an 8-bit chip on row 9
// ("MBM29f016tsop48.bit", command addresses 0x555/0x2AA), 128 KiB each, 3.3 V.
const char* const kWideLine = "P29F640 2 mem=1 dly=10 ptw=2 vcc=3300";
const char* const kByteLine = "P29F640 9 mem=1 dly=10 ptw=2 vcc=3300";

// The preparation of every operation: VCC routed off, set and routed to socket pin
// 21 with 10 ms waits, the power check, then slot 0, lines 2, 4, 3, 5 high,
// address 0, line 1 high, line 3 low, bus mode 0, sent. Flash29F640 first turns
// the pin drivers off.
Lines Prepare(int vccTenths, bool pinDriversOff = true) {
  Lines lines;
  if (pinDriversOff) lines = {"CmdWriteRegister 27 0", "--- flush"};
  Append(lines, {"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush",
                 "CmdSetting SettingVccLevel " + Number(vccTenths), "--- flush", "CmdWait10ms", "--- flush",
                 "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 21", "--- flush", "CmdWait10ms", "CmdWait10ms"});
  Append(lines, PowerCheck());
  Append(lines, FlashSlot(0));
  Append(lines, {BusHigh(2), BusHigh(4), BusHigh(3), BusHigh(5)});
  Append(lines, FlashAddress(0));
  Append(lines, {BusHigh(1), BusLow(3), "CmdSetting SettingBusMode 0", "--- flush"});
  return lines;
}

const Lines kVccOff = {"CmdSetting SettingVccPin 0"};
const Lines kVppOff = {"CmdSetting SettingVppPin 0", "--- flush"};

class LargeFlashTest : public MemoryModuleTest {
 protected:
  void SetUp() override {
    MemoryModuleTest::SetUp();
    std::memcpy(programmerId, "qel7720 ver3.10 ", 16);
    programmerInfo.bytes[2] = 0;
  }

  FlashBusChip& Chip(int busWidth) {
    if (!chip_) chip_ = std::make_unique<FlashBusChip>(model, kSize, busWidth);
    return *chip_;
  }

  void Window(int32_t chipStart, int32_t chipEnd, int32_t bufferStart) {
    optionRecord[64] = static_cast<uint32_t>(chipStart);
    optionRecord[65] = static_cast<uint32_t>(chipEnd);
    optionRecord[66] = static_cast<uint32_t>(bufferStart);
  }

  void ClearLog() { MainForm->RichEdit2->Clear(); }

  std::unique_ptr<FlashBusChip> chip_;
};

// ---------------------------------------------------------------- init and description

TEST_F(LargeFlashTest, ProgrammersBelowHardware103AreRefusedWithTheModulesOwnMessage) {
  for (const char* id : {"qel6640 ver1.01 ", "qel6640 ver1.02 ", "qel6630 ver1.01 ", "qel6630 ver1.02 "}) {
    for (const char* line : {kWideLine, "P29F322X 2 mem=1 vcc=3300"}) {
      SCOPED_TRACE(std::string(id) + line);
      std::memcpy(programmerId, id, 16);
      ui.ClearMessages();
      Select(line, "AM29LV800BB*48TSOP");
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Programmer version error!"});
      EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0, 0, 0, 8, 0, 0, 0, 0}));
      for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpRead, OpReadId, OpReadConfig}) {
        errorFlag = 0;
        EXPECT_EQ(Run(code), 1) << code;
        EXPECT_TRUE(programmer.Writes().empty()) << code;
      }
    }
  }
  // Hardware 1.03 is served.
  std::memcpy(programmerId, "qel6640 ver1.03 ", 16);
  ui.ClearMessages();
  Select(kWideLine, "AM29LV800BB");
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(DeviceOutWords()[0], 0x1FFFFu);
}

// The design of the row, line 6 by "cm3=", VPP 12 V on rows with a VPP pin and
// 5 V on the others, VCC from "vcc=", ground on the row's pin (100: pins 11 and 30).
TEST_F(LargeFlashTest, InitLoadsTheRowsDesignAndSetsTheSupplies) {
  const struct {
    const char* line;
    const char* design;
    Lines lines6;
    int vppTenths;
    Lines ground;
  } cases[] = {
      {"P29F640 2 mem=1 vcc=3300", "tsop48p29.bit", {BusLow(6)}, 120,
       {"CmdSetting SettingGndPin 11", "--- flush", "CmdSetting SettingGndPin 158"}},
      {"P29F640 2 mem=1 cm3=3 vcc=3300", "tsop48p29.bit", {BusHigh(6)}, 120,
       {"CmdSetting SettingGndPin 11", "--- flush", "CmdSetting SettingGndPin 158"}},
      {"P29F640 12 mem=4 vcc=3300", "mbm29f008dip34.bit", {BusLow(6)}, 50, {"CmdSetting SettingGndPin 20"}},
      {"P29F322X 10 mem=4 vcc=3300", "mbm29f008tsop40.bit", {BusLow(6)}, 120, {"CmdSetting SettingGndPin 13"}},
      {"P29F640 10 mem=4 vcc=3300", "mbm29f008tsop40.bit", {BusLow(6)}, 50, {"CmdSetting SettingGndPin 13"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AM29F080B*40TSOP");
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(LoadedDesign(), c.design);
    Lines want = LoadBitstream();
    Append(want, c.lines6);
    want.push_back("--- flush");
    Append(want, VppLevelLines(c.vppTenths));
    Append(want, {"--- flush", "CmdSetting SettingVccLevel 33", "--- flush", "CmdWait10ms", "--- flush"});
    Append(want, c.ground);
    EXPECT_TRACE(Trace(), want);
  }
}

// A sub-type beyond the table, row 0, a "mem=" above 7 and a data area beyond the
// buffer are refused before anything is sent.
TEST_F(LargeFlashTest, ChipsTheModulesCannotServeAreRefused) {
  for (const char* line : {"P29F640 15 mem=1", "P29F640 0 mem=1", "P29F640 2 mem=8", "P29F640 2 mem=-1",
                           "P29F640 2 mem=7 ext=9000000", "P29F640 2 mem=1 ext=-4", "P29F322X 14 mem=1"}) {
    SCOPED_TRACE(line);
    ui.ClearMessages();
    Select(line, "AM29LV800BB*48TSOP");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    Init();
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

ScriptLines AddressSpace(const char* last) {
  return {"$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000", "Chip End  (终止)", last,
          "Buffer Start", "00000"};
}

ScriptLines Lines_(std::initializer_list<ScriptLines> parts) {
  ScriptLines all;
  for (const ScriptLines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const ScriptLines kHead = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify"};
const ScriptLines kReadVcc = {"$Radio1:00,ReadVcc(读电压)", "1 Lower", "2 Hight"};
const ScriptLines kTemp01 = {"$Radio2:01,Temp(临时解保护)", "Disable(禁止)", "Enable(允许)"};

// The general table: a layout wins, then msk= bit 3, then bit 2.
TEST_F(LargeFlashTest, TheGeneralTableFollowsLayoutRegisterAndProtectBits) {
  const ScriptLines registerLines = {"Protect reg0", "0ffff", "Protect reg1", "0ffff",
                                     "Protect reg2", "0ffff", "Protect reg3", "0ffff"};
  ScriptLines layout1 = {"$Grid1:Sector protect"};
  for (int i = 0; i < 5; ++i) layout1.push_back("n=SA" + Number(i) + " Protect,l=1,v=0,a=0,b=" + Number(i));
  const struct {
    const char* keys;
    ScriptLines script;
  } cases[] = {
      {"", Lines_({kHead, {"$DisTool:", "25,26,29,30,31,"}, kReadVcc, kTemp01, AddressSpace("1ffff"), {"$end"}})},
      {" msk=4",
       Lines_({kHead, {"26 Protect", "$DisTool:", "25,30,31,"}, kReadVcc, kTemp01, AddressSpace("1ffff"), {"$end"}})},
      {" msk=12",
       Lines_({kHead, {"25 Config", "$DisTool:", "30,31,"}, kReadVcc, AddressSpace("1ffff"), registerLines, {"$end"}})},
      {" msk=13 cfg=1",
       Lines_({kHead, {"26 Protect", "$DisTool:", "25,30,31,"}, kReadVcc,
               {"$Radio2:00,Temp(临时解保护)", "Disable(禁止)", "Enable(允许)"}, AddressSpace("1ffff"), registerLines,
               layout1, {"$end"}})},
      // A layout index above 15 names no layout: the grid has no rows.
      {" cfg=16",
       Lines_({kHead, {"26 Protect", "$DisTool:", "25,30,31,"}, kReadVcc,
               {"$Radio2:00,Temp(临时解保护)", "Disable(禁止)", "Enable(允许)"}, AddressSpace("1ffff"),
               {"$Grid1:Sector protect", "$end"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Select(std::string(kWideLine) + c.keys, "AM29LV800BB*48TSOP");
    EXPECT_EQ(Describe(), c.script);
  }
}

// Layout 11 has 67 sectors; the grid gets the 64 rows there are, SA63 last.
TEST_F(LargeFlashTest, LayoutsOfMoreThan64SectorsGet64Rows) {
  Select("P29F640 2 mem=6 cfg=11 vcc=3300", "AM29LV320DB*48TSOP");
  const ScriptLines script = Describe();
  const auto grid = std::find(script.begin(), script.end(), "$Grid1:Sector protect");
  ASSERT_NE(grid, script.end());
  EXPECT_EQ(script.end() - grid, 66);
  EXPECT_EQ(*(grid + 1), "n=SA0 Protect,l=1,v=0,a=0,b=0");
  EXPECT_EQ(*(grid + 17), "n=SA16 Protect,l=1,v=0,a=1,b=0");
  EXPECT_EQ(*(script.end() - 2), "n=SA63 Protect,l=1,v=0,a=3,b=15");
}

// DeviceOut: last address, data area after it ("ext=" on Flash29F640, none on
// Flash29F322x), bytes, the row's ground pin and its mask for the "mem=" value.
TEST_F(LargeFlashTest, DescribesTheChip) {
  constexpr uint64_t kMask = 0x00FFBFFFFFF0;
  const auto low = static_cast<uint32_t>(kMask);
  const auto high = static_cast<uint32_t>(kMask >> 31);
  Select("P29F640 2 mem=1 ext=256 vcc=3300", "AM29LV800BB*48TSOP");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0x20000, 256, 8, 0, 100, low, high}));
  Select("P29F322X 2 mem=1 ext=256 vcc=3300", "AM29LV160B*48TSOP");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0x20000, 0, 8, 0, 100, low, high}));
  EXPECT_EQ(Describe(), Lines_({kHead, {"$DisTool:", "30,31,"}, kReadVcc, AddressSpace("1ffff"), {"$end"}}));
  // 64 KiB on row 7 of Flash29F640 only; rows 9 differ in their mask.
  Select("P29F640 7 mem=0 vcc=5000", "AM29F040B-DIP32");
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFu);
  EXPECT_EQ(DeviceOutWords()[6], 0xFFFFFFC0u);
  Select("P29F322X 7 mem=0 vcc=5000", "AM29F040-DIP32");
  EXPECT_EQ(DeviceOutWords()[0], 0u);
  Select("P29F640 9 mem=5 vcc=5000", "MBM29F016A*48TSOP");
  EXPECT_EQ(DeviceOutWords()[6], 0x2FFFFC3Fu);
  EXPECT_EQ(DeviceOutWords()[7], static_cast<uint32_t>(0xCCFC2FFFFC3FULL >> 31));
  Select("P29F322X 9 mem=5 vcc=5000", "MBM29F016*48TSOP");
  EXPECT_EQ(DeviceOutWords()[7], static_cast<uint32_t>(0xEFFC2FFFFC3FULL >> 31));
}

// ---------------------------------------------------------------- identification

// The identification read: write state, slots 1, 2, 7, the block of 512 bytes,
// its first four bytes kept and logged.
TEST_F(LargeFlashTest, ReadIdKeepsAndLogsFourBytes) {
  FlashBusChip& chip = Chip(16);
  Select(kWideLine, "AM29LV800BB*48TSOP");
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Join({Prepare(33), PowerCheck(), FlashAddress(0), FlashWriteState(), FlashSlots({1, 2, 7}),
                              {BusHigh(1)}, FlashAddress(0), {BusLow(3)}, FlashSlot(0),
                              {"--- flush", "FbusReadBlock 8", "--- read 512"}, kVppOff, kVccOff}));
  EXPECT_EQ(LogLines(), Lines{"MFG ID =  01,22,7E,10"});
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 4), (std::vector<uint8_t>{0x01, 0x22, 0x7E, 0x10}));
  EXPECT_EQ(chip.slots, (std::vector<uint8_t>{0, 1, 2, 7, 0}));
}

// 16-bit rows compare four bytes, 8-bit rows two; a mismatch logs "Type error!",
// sets errorFlag and ends the operation before it reads the chip.
TEST_F(LargeFlashTest, OperationsCompareTheIdentificationFirst) {
  const struct {
    const char* line;
    int width;
    bool good;
  } cases[] = {
      {"P29F640 2 #01 22 7E 10 mem=1 vcc=3300", 16, true},
      {"P29F640 2 #01 22 7E 11 mem=1 vcc=3300", 16, false},
      {"P29F640 9 #01 22 55 66 mem=1 vcc=3300", 8, true},
      {"P29F640 9 #01 23 7E 10 mem=1 vcc=3300", 8, false},
      {"P29F322X 2 #01 22 7E 11 mem=1 vcc=3300", 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    chip_.reset();
    Chip(c.width);
    Select(c.line, "AM29LV800BB*48TSOP");
    for (int32_t code : {OpRead, OpBlank, OpVerify, OpWrite, OpErase}) {
      SCOPED_TRACE(code);
      ClearLog();
      errorFlag = 0;
      Window(0, 0x1FFFF, 0);
      EXPECT_EQ(Run(code), c.good ? 0 : 1);
      EXPECT_EQ(LogLines().front(), "MFG ID =  01,22,7E,10");
      if (!c.good) {
        EXPECT_EQ(LogLines(), (Lines{"MFG ID =  01,22,7E,10", "Type error!"}));
        EXPECT_EQ(Count(Trace(), "FbusReadBlock 128"), 0);
        EXPECT_EQ(Count(Trace(), "CmdPort2 0x57"), 0);  // no erase set-up slot
      }
    }
  }
}

// ---------------------------------------------------------------- read, blank, verify

TEST_F(LargeFlashTest, ReadFillsTheBufferBlockByBlock) {
  FlashBusChip& chip = Chip(16);
  for (size_t i = 0; i < chip.memory.size(); ++i) chip.memory[i] = static_cast<uint8_t>(i * 13 + i / 256);
  Select(kWideLine, "AM29LV800BB*48TSOP");
  EXPECT_EQ(Run(OpRead), 0);
  Lines blocks;
  for (int i = 0; i < 16; ++i) Append(blocks, FlashBlockRead());
  EXPECT_TRACE(Trace(), Join({PowerCheck(), Prepare(33), FlashAddress(0), FlashReadState(), {"--- flush"}, blocks,
                              kVccOff}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(optionRecord[65], 0x1FFFFu);
}

// "ReadVcc" lowers a 5 V chip's supply for read, verify and blank check: 3.3 V or
// 4.4 V; other chips keep theirs.
TEST_F(LargeFlashTest, ReadVccLowersA5VoltChipForTheChecks) {
  const struct {
    const char* line;
    uint32_t choice;
    Lines lowered;
  } cases[] = {
      {"P29F640 2 mem=1 vcc=5000", 0, {"CmdSetting SettingVccLevel 33", "--- flush", "CmdWait10ms", "--- flush"}},
      {"P29F640 2 mem=1 vcc=5000", 1, {"CmdSetting SettingVccLevel 44", "--- flush", "CmdWait10ms", "--- flush"}},
      {"P29F640 2 mem=1 vcc=5000", 7, {"CmdSetting SettingVccLevel 44", "--- flush", "CmdWait10ms", "--- flush"}},
      {"P29F640 2 mem=1 vcc=3300", 1, {}},
  };
  Chip(16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + std::string(" choice ") + Number(static_cast<int32_t>(c.choice)));
    Select(c.line, "AM29LV800BB*48TSOP");
    const int tenths = std::string(c.line).find("5000") != std::string::npos ? 50 : 33;
    for (int32_t code : {OpRead, OpBlank, OpVerify}) {
      optionRecord[128] = c.choice;
      Window(0, 0x1FFFF, 0);
      Run(code);
      const Lines trace = Trace();
      const size_t prepared = (code == OpVerify ? 0 : PowerCheck().size()) + Prepare(tenths).size();
      ASSERT_GT(trace.size(), prepared + c.lowered.size());
      EXPECT_EQ(Lines(trace.begin() + static_cast<std::ptrdiff_t>(prepared),
                      trace.begin() + static_cast<std::ptrdiff_t>(prepared + c.lowered.size())),
                c.lowered)
          << code;
      EXPECT_EQ(Count(trace, "CmdSetting SettingVccLevel 44"), c.choice != 0 && tenths == 50 ? 1 : 0) << code;
    }
    // Erase and write stay at the chip's level.
    Run(OpErase);
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingVccLevel 44"), 0);
  }
}

TEST_F(LargeFlashTest, BlankCheckFindsTheFirstProgrammedByte) {
  FlashBusChip& chip = Chip(16);
  Select(kWideLine, "AM29LV800BB*48TSOP");
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Lines blocks;
  for (int i = 0; i < 16; ++i) Append(blocks, FlashBlockRead());
  EXPECT_TRACE(Trace(), Join({Prepare(33), PowerCheck(), FlashAddress(0), FlashReadState(), blocks, kVccOff}));
  chip.memory[0x4567] = 0x5A;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x4567);
  EXPECT_EQ(errorData, 0x5A);
  EXPECT_EQ(Count(Trace(), "FbusReadBlock 128"), 3);
  EXPECT_EQ(Tail(Trace(), 1), kVccOff);
}

// ---------------------------------------------------------------- write and verify

// Every word goes out with (0x42, low, high) and the program wait of "ptw=" units
// (two more on firmware '3' and above); 8-bit rows with (0x43, byte).
TEST_F(LargeFlashTest, WriteProgramsWordsWithTheWaitAfterEach) {
  const struct {
    const char* line;
    const char* firmware;
    int width;
    Lines firstUnits;
  } cases[] = {
      {kWideLine, "3.10", 16, {"FbusProgramWord 0x03 0x0A", "CmdNop x4", "FbusProgramWord 0x11 0x18", "CmdNop x4"}},
      {kWideLine, "2.10", 16, {"FbusProgramWord 0x03 0x0A", "CmdNop x2", "FbusProgramWord 0x11 0x18", "CmdNop x2"}},
      {"P29F640 2 mem=1 ptw=0 vcc=3300", "2.10", 16, {"FbusProgramWord 0x03 0x0A", "FbusProgramWord 0x11 0x18"}},
      {kByteLine, "3.10", 8, {"FbusProgramByte 0x03", "CmdNop x4", "FbusProgramByte 0x0A", "CmdNop x4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + std::string(" firmware ") + c.firmware);
    std::memcpy(firmwareText, c.firmware, 4);
    chip_.reset();
    FlashBusChip& chip = Chip(c.width);
    Select(c.line, "AM29LV800BB*48TSOP");
    FillBuffer(codeBuffer, kSize);
    Window(0, 0x1FFFF, 0);
    errorFlag = 1;
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines trace = Trace();
    const Lines start = Join({Prepare(33), {"CmdSetting SettingVccPin 21", "--- flush"}, {"CmdWait10ms"},
                              PowerCheck(), FlashAddress(0), FlashWriteState(), {"--- flush"}});
    ASSERT_GT(trace.size(), start.size() + 4);
    EXPECT_EQ(Head(trace, start.size()), start);
    EXPECT_EQ(Lines(trace.begin() + static_cast<std::ptrdiff_t>(start.size()),
                    trace.begin() + static_cast<std::ptrdiff_t>(start.size() + c.firstUnits.size())),
              c.firstUnits);
    int programs = 0;
    for (const std::string& line : trace) programs += line.rfind("FbusProgram", 0) == 0 ? 1 : 0;
    EXPECT_EQ(programs, kSize / (c.width / 8));
    EXPECT_EQ(Tail(trace, 8), (Lines{"--- flush", "CmdSetting SettingVppPin 0", "--- flush",
                                     "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush",
                                     "CmdSetting SettingVccPin 0"}));
    EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
    EXPECT_EQ(Run(OpVerify), 0);
  }
  std::memcpy(firmwareText, "3.10", 4);
}

// The write starts at chip start (a word address on 16-bit rows): what lies below
// it is skipped, chip address a takes buffer byte buffer start + (a - chip start),
// and the write stops above chip end; the verify compares the same bytes.
TEST_F(LargeFlashTest, WriteAndVerifyAgreeOnTheAddressWindow) {
  const struct {
    const char* line;
    int width;
    int32_t chipStart, chipEnd, bufferStart;
    int32_t firstAddress;  // as the address registers take it
  } cases[] = {
      {kWideLine, 16, 0x100, 0x1FF, 0x40, 0x80},
      {kWideLine, 16, 0x0, 0xFF, 0x10, -1},
      {kByteLine, 8, 0x101, 0x2FF, 0x33, 0x101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chipStart);
    chip_.reset();
    FlashBusChip& chip = Chip(c.width);
    Select(c.line, "AM29LV800BB*48TSOP");
    FillBuffer(codeBuffer, kSize);
    Window(c.chipStart, c.chipEnd, c.bufferStart);
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines trace = Trace();
    const Lines address = FlashAddress(c.firstAddress);
    const bool addressSet = std::search(trace.begin(), trace.end(), address.begin(), address.end()) != trace.end();
    EXPECT_EQ(addressSet, c.firstAddress >= 0);
    for (int32_t a = 0; a < 0x400; ++a) {
      const bool inside = a >= c.chipStart && a <= c.chipEnd;
      ASSERT_EQ(chip.memory[static_cast<size_t>(a)], inside ? codeBuffer[c.bufferStart + a - c.chipStart] : 0xFF)
          << a;
    }
    EXPECT_EQ(Run(OpVerify), 0);
    chip.memory[static_cast<size_t>(c.chipEnd)] ^= 0x01;
    EXPECT_EQ(Run(OpVerify), 1);
    EXPECT_EQ(errorAddress, c.chipEnd);
    EXPECT_EQ(errorData, chip.memory[static_cast<size_t>(c.chipEnd)]);
  }
}

TEST_F(LargeFlashTest, AnOddStartOnA16BitRowProgramsNothing) {
  Chip(16);
  Select(kWideLine, "AM29LV800BB*48TSOP");
  for (const auto& [chipStart, bufferStart] : {std::pair{1, 0}, std::pair{0, 3}}) {
    Window(chipStart, 0x1FFFF, bufferStart);
    ClearLog();
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_EQ(LogLines(), Lines{"Start Address must be a even!"});
    int programs = 0;
    for (const std::string& line : Trace()) programs += line.rfind("FbusProgram", 0) == 0 ? 1 : 0;
    EXPECT_EQ(programs, 0);
  }
  // Windows whose buffer bytes leave the buffer send nothing: past its end, or
  // below its start (a chip start below 0 takes buffer start at address 0).
  for (const auto& [chipStart, bufferStart] : {std::pair{0, 0xFFF000}, std::pair{-8, -4}}) {
    Window(chipStart, 0x1FFFF, bufferStart);
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(Run(OpVerify), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// Without "mem=" rows 2 and 9 have size 0: read, blank check and verify read
// nothing, a write programs address 0 only.
TEST_F(LargeFlashTest, ADeviceLineWithoutMemHasSizeZero) {
  FlashBusChip& chip = Chip(16);
  Select("P29F640 2 vcc=3300", "AM29LV800BB*48TSOP");
  EXPECT_EQ(DeviceOutWords()[0], 0u);
  for (int32_t code : {OpRead, OpBlank, OpVerify}) {
    Window(0, 0, 0);
    Run(code);
    EXPECT_EQ(Count(Trace(), "FbusReadBlock 128"), 0) << code;
  }
  FillBuffer(codeBuffer, 16);
  Run(OpWrite);
  EXPECT_EQ(chip.writes, (std::vector<qeltest::MemoryWrite>{{0, codeBuffer[0]}, {1, codeBuffer[1]}}));
}

// ---------------------------------------------------------------- erase

// Slots 1, 2, 4, 1, 2, the address 0, slot 5, then "dly=" + 1 steps of 200 ms;
// with the programmer's status polling DQ7 is read from the sixth step on and ends
// the erase once it reads 1.
TEST_F(LargeFlashTest, EraseWaitsInStepsAndPollsFromTheSixth) {
  const struct {
    uint8_t info;
    int busyPolls;
    int steps;
    int polls;
  } cases[] = {{0x00, 0, 11, 0}, {0x02, 0, 6, 1}, {0x02, 2, 8, 3}, {0x02, 99, 11, 6}, {0xFD, 0, 11, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    SCOPED_TRACE(c.busyPolls);
    chip_.reset();
    FlashBusChip& chip = Chip(16);
    chip.memory.assign(chip.memory.size(), 0x00);
    chip.busyPolls = c.busyPolls;
    programmerInfo.bytes[2] = c.info;
    Select(kWideLine, "AM29LV800BB*48TSOP");
    errorFlag = 0;
    EXPECT_EQ(Run(OpErase), 0);
    Lines want = Join({Prepare(33), PowerCheck(), FlashWriteState(), FlashSlots({1, 2, 4, 1, 2}), FlashAddress(0),
                       FlashSlot(5)});
    for (int i = 0; i < c.steps; ++i) {
      Append(want, Lines(20, "CmdWait10ms"));
      want.push_back("--- flush");
      if (c.info & 2 && i >= 5) Append(want, {BusHigh(1), BusLow(3), "CmdSamplePins", "CmdReply64", "--- read 64"});
    }
    Append(want, {BusHigh(2), "--- flush"});
    Append(want, kVppOff);
    Append(want, kVccOff);
    EXPECT_TRACE(Trace(), want);
    EXPECT_EQ(chip.polls, c.polls);
    EXPECT_EQ(chip.erases, 1);
    EXPECT_EQ(chip.memory[0x1234], 0xFF);
  }
}

// "dly=" 0 gives one step with a progress step of 0.
TEST_F(LargeFlashTest, EraseWithoutDlyWaitsOneStep) {
  Chip(16);
  Select("P29F640 2 mem=1 vcc=3300", "AM29LV800BB*48TSOP");
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(Count(Trace(), "CmdWait10ms"), 20 + Count(Prepare(33), "CmdWait10ms") + 10);
}

// With "msk=" bit 0 and the "Temp" choice on, VPP goes to the row's pin for the
// erase and the write.
TEST_F(LargeFlashTest, TemporaryUnprotectionRoutesVpp) {
  Chip(16);
  for (const auto& [keys, choice, routed] : {std::tuple{" msk=1", 1u, true}, std::tuple{" msk=1", 0u, false},
                                            std::tuple{"", 1u, false}}) {
    SCOPED_TRACE(std::string(keys) + Number(static_cast<int32_t>(choice)));
    Select(std::string(kWideLine) + keys, "AM29LV800BB*48TSOP");
    optionRecord[129] = choice;
    Window(0, 0x1F, 0);
    for (int32_t code : {OpErase, OpWrite}) {
      Run(code);
      EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin 44"), routed ? 1 : 0) << code;
    }
  }
}

// ---------------------------------------------------------------- sector protection

// Layout 1 on a 16-bit row: the sector starts 0, 0x4000, 0x6000, 0x8000, 0x10000
// halved with bit 1 set; the flags go into configuration word 0 only.
TEST_F(LargeFlashTest, ReadConfigReadsEachSectorsProtection) {
  FlashBusChip& chip = Chip(16);
  chip.protectedSectors = {0x2000, 0x8000};
  Select(std::string(kWideLine) + " cfg=1", "AM29LV800BB*48TSOP");
  Describe();
  optionRecord[0] = 0xFFFFFFFF;
  optionRecord[1] = 0x12345678;
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  Lines sectors;
  for (int32_t a : {0x0002, 0x2002, 0x3002, 0x4002, 0x8002}) {
    Append(sectors, Join({FlashAddress(a), FlashSlot(0), {BusLow(3), BusLow(2), "--- flush", "CmdSampleBus",
                                                           "CmdReply64", "--- read 64"}}));
  }
  EXPECT_TRACE(Trace(), Join({Prepare(33), PowerCheck(), FlashWriteState(), FlashSlots({1, 2, 7}),
                              {BusHigh(1), BusLow(3)}, sectors, {"CmdSetting SettingVppPin 0", "--- flush"}, kVccOff}));
  EXPECT_EQ(optionRecord[0], 0b10010u);
  EXPECT_EQ(optionRecord[1], 0x12345678u);
}

TEST_F(LargeFlashTest, ReadConfigWithoutALayoutSaysSo) {
  Select(kWideLine, "AM29LV800BB*48TSOP");
  Describe();
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_EQ(LogLines(), Lines{"Can not read config!"});
}

// The marked sectors get a 0xFFFF pulse at their start (halved, bit 1 set) with
// VPP on the two protect pins; unprotect pulses every sector at its start with
// bits 0..7 cleared and 0x42 set. Nothing marked: neither sends anything.
TEST_F(LargeFlashTest, LockProtectsTheMarkedSectorsAndUnprotectClearsThem) {
  FlashBusChip& chip = Chip(16);
  chip.protectPin = 39;
  Select(std::string(kWideLine) + " cfg=1", "AM29LV800BB*48TSOP");
  Describe();
  optionRecord[0] = 0;
  Run(OpLock);
  EXPECT_TRUE(programmer.Writes().empty());
  Run(OpUnprotect);
  EXPECT_TRUE(programmer.Writes().empty());

  optionRecord[0] = 0b01010;  // SA1 and SA3
  Run(OpLock);
  const Lines pulse = {"FbusDriveWord 0xFF 0xFF", BusLow(4), "CmdWait1ms", BusHigh(4), "CmdWait1ms", "--- flush"};
  EXPECT_TRACE(Trace(), Join({Prepare(33), PowerCheck(), {BusHigh(3), BusLow(2), BusLow(1), "--- flush"},
                              {"CmdSetting SettingVppPin 12", "--- flush", "CmdSetting SettingVppPin 39", "--- flush"},
                              FlashAddress(0x2002), pulse, FlashAddress(0x4002), pulse,
                              {BusHigh(2), "--- flush"}, kVppOff, kVccOff}));
  EXPECT_EQ(chip.protectedSectors, (std::set<int32_t>{0x2000, 0x4000}));
  Run(OpReadConfig);
  EXPECT_EQ(optionRecord[0], 0b01010u);

  Run(OpUnprotect);
  Lines pulses;
  for (int32_t a : {0x0042, 0x2042, 0x3042, 0x4042, 0x8042}) Append(pulses, Join({FlashAddress(a), pulse}));
  EXPECT_TRACE(Trace(), Join({Prepare(33), PowerCheck(), {BusHigh(4), BusHigh(3), BusLow(2), BusLow(1), "--- flush"},
                              {"CmdSetting SettingVppPin 12", "--- flush", "CmdSetting SettingVppPin 39", "--- flush"},
                              pulses, {BusHigh(2), "--- flush"}, kVppOff, kVccOff}));
  EXPECT_TRUE(chip.protectedSectors.empty());
}

// Sectors from 64 on have no grid rows: their configuration bits read 1 but never
// mark them, so an unmarked 67-sector chip is erased without unprotecting.
TEST_F(LargeFlashTest, SectorsBeyondTheGridAreNeverMarked) {
  FlashBusChip& chip = Chip(16);
  Select("P29F640 2 mem=1 cfg=11 vcc=3300", "AM29LV320DB*48TSOP");
  Describe();
  for (int w = 0; w < 64; ++w) optionRecord[w] = 0xFFFFFFFF;
  for (int w = 0; w < 4; ++w) optionRecord[w] = 0xFFFF0000;
  Run(OpErase);
  EXPECT_EQ(Count(Trace(), "FbusDriveWord 0xFF 0xFF"), 0);
  EXPECT_EQ(chip.erases, 1);
  Run(OpLock);
  EXPECT_TRUE(programmer.Writes().empty());
  // A marked sector makes the erase unprotect every sector first, all 67.
  optionRecord[3] = 0xFFFF8000;  // SA63
  Run(OpErase);
  EXPECT_EQ(Count(Trace(), "FbusDriveWord 0xFF 0xFF"), 67);
}

// ---------------------------------------------------------------- protection register

TEST_F(LargeFlashTest, WriteConfigWritesTheProtectionRegister) {
  const struct {
    const char* line;
    int width;
    int32_t first, second;
    std::vector<std::pair<int32_t, uint16_t>> data;
  } cases[] = {
      {"P29F640 2 mem=1 msk=8 vcc=3300", 16, 0x5555, 0x2AAA,
       {{0x80, 0xFFF0}, {0x85, 0x1111}, {0x86, 0x2222}, {0x87, 0x3333}, {0x88, 0x4444}}},
      {"P29F640 9 mem=1 msk=8 vcc=3300", 8, 0x555, 0x2AA,
       {{0x80, 0xFFF0}, {0x85, 0x11}, {0x86, 0x11}, {0x87, 0x22}, {0x88, 0x22}, {0x89, 0x33}, {0x8A, 0x33},
        {0x8B, 0x44}, {0x8C, 0x44}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    chip_.reset();
    FlashBusChip& chip = Chip(c.width);
    Select(c.line, "AM29LV800BB*48TSOP");
    optionRecord[67] = 0x1111;
    optionRecord[68] = 0x2222;
    optionRecord[69] = 0x3333;
    optionRecord[70] = 0x4444;
    errorFlag = 1;
    EXPECT_EQ(Run(OpWriteConfig), 0);
    Lines writes;
    std::vector<std::pair<int32_t, uint16_t>> cycles;
    for (const auto& [address, data] : c.data) {
      Append(writes, Join({FlashAddress(c.first), FlashBusWriteLines(0xAA), FlashAddress(c.second),
                           FlashBusWriteLines(0x55), FlashAddress(c.first), FlashBusWriteLines(0xC0),
                           FlashAddress(address), FlashBusWriteLines(data)}));
      for (const auto& cycle : {std::pair<int32_t, uint16_t>{c.first, 0xAA}, {c.second, 0x55}, {c.first, 0xC0},
                                {address, data}}) {
        cycles.push_back(cycle);
      }
    }
    EXPECT_TRACE(Trace(), Join({Prepare(33), PowerCheck(), FlashWriteState(), writes, {BusLow(3), BusHigh(2), "--- flush"},
                                kVccOff}));
    EXPECT_EQ(chip.busWrites, cycles);
  }
  // Without "msk=" bit 3 Config does nothing and leaves errorFlag as it was.
  Select("P29F322X 2 mem=1 vcc=3300", "AM29LV160B*48TSOP");
  errorFlag = 1;
  EXPECT_EQ(Run(OpWriteConfig), 1);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRUE(programmer.Writes().empty());
}

// ---------------------------------------------------------------- the second build

// Flash29F322x runs the same operations with a few steps of its own.
TEST_F(LargeFlashTest, TheSecondBuildPreparesWithoutTurningThePinDriversOff) {
  Chip(16);
  Select("P29F322X 2 mem=1 vcc=3300", "AM29LV160B*48TSOP");
  EXPECT_EQ(Run(OpRead), 0);
  Lines blocks;
  for (int i = 0; i < 16; ++i) Append(blocks, FlashBlockRead());
  // No flush between the read state and the first block.
  EXPECT_TRACE(Trace(), Join({PowerCheck(), Prepare(33, false), FlashAddress(0), FlashReadState(), blocks, kVccOff}));
  // Row 3 takes VCC on socket pin 21 (Flash29F640's on 20).
  Select("P29F322X 3 mem=1 vcc=3300", "MBM29F008A*40TSOP");
  Run(OpReadId);
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVccPin 21"), 1);
  Select("P29F640 3 mem=1 vcc=3300", "MBM29F008*40TSOP");
  Run(OpReadId);
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVccPin 20"), 1);
}

// The poll goes out in the same USB write as the step's waits, from the first step.
TEST_F(LargeFlashTest, TheSecondBuildPollsTheEraseWithItsWaits) {
  const struct {
    uint8_t info;
    int busyPolls;
    int steps;
  } cases[] = {{0x02, 0, 1}, {0x02, 3, 4}, {0x00, 0, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busyPolls);
    chip_.reset();
    FlashBusChip& chip = Chip(16);
    chip.busyPolls = c.busyPolls;
    programmerInfo.bytes[2] = c.info;
    Select("P29F322X 2 mem=1 dly=10 vcc=3300", "AM29LV160B*48TSOP");
    EXPECT_EQ(Run(OpErase), 0);
    Lines want = Join({Prepare(33, false), PowerCheck(), FlashWriteState(), FlashSlots({1, 2, 4, 1, 2}),
                       FlashAddress(0), FlashSlot(5)});
    for (int i = 0; i < c.steps; ++i) {
      Append(want, Lines(20, "CmdWait10ms"));
      if (c.info & 2) {
        Append(want, {BusHigh(1), BusLow(3), "CmdSamplePins", "CmdReply64", "--- read 64"});
      } else {
        want.push_back("--- flush");
      }
    }
    Append(want, {BusHigh(2), "--- flush"});
    Append(want, kVppOff);
    Append(want, kVccOff);
    EXPECT_TRACE(Trace(), want);
    EXPECT_EQ(chip.erases, 1);
  }
}

// Verify without line-3 steps, blank check with the address after the read state,
// the identification's address set once after line 3 low, the protection read
// without lines 3 and 2.
TEST_F(LargeFlashTest, TheSecondBuildsOwnSteps) {
  FlashBusChip& chip = Chip(16);
  Select("P29F322X 2 mem=1 cfg=1 vcc=3300", "AM29LV160B*48TSOP");
  Describe();
  Window(0, 0x1FFF, 0);
  std::copy(chip.memory.begin(), chip.memory.end(), codeBuffer);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Prepare(33, false), FlashReadState(), FlashAddress(0), FlashBlockRead(), kVccOff}));

  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_EQ(Head(Trace(), Prepare(33, false).size() + PowerCheck().size() + 6),
            Join({Prepare(33, false), PowerCheck(), FlashReadState(), FlashAddress(0)}));

  Run(OpReadId);
  EXPECT_TRACE(Trace(), Join({Prepare(33, false), PowerCheck(), FlashWriteState(), FlashSlots({1, 2, 7}),
                              {BusHigh(1), BusLow(3)}, FlashAddress(0), FlashSlot(0),
                              {"--- flush", "FbusReadBlock 8", "--- read 512"}, kVppOff, kVccOff}));

  Run(OpReadConfig);
  const Lines trace = Trace();
  const Lines firstSector =
      Join({FlashAddress(2), FlashSlot(0), {"--- flush", "CmdSampleBus", "CmdReply64", "--- read 64"}});
  EXPECT_NE(std::search(trace.begin(), trace.end(), firstSector.begin(), firstSector.end()), trace.end());
  EXPECT_EQ(Count(trace, "CmdSampleBus"), 5);
}

// Config, Lock and ReadCfg stay enabled on Flash29F322x: its script disables only
// 30 and 31 and lists no Config or Protect line.
TEST_F(LargeFlashTest, TheSecondBuildKeepsConfigLockAndReadCfgEnabled) {
  Select("P29F322X 2 mem=1 cfg=1 msk=13 vcc=3300", "AM29LV160B*48TSOP");
  const ScriptLines script = Describe();
  EXPECT_EQ(Head(Lines(script.begin(), script.end()), 10),
            (Lines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "30,31,",
                   "$Radio1:00,ReadVcc(读电压)", "1 Lower", "2 Hight"}));
  EXPECT_NE(std::find(script.begin(), script.end(), "Protect reg3"), script.end());
  EXPECT_NE(std::find(script.begin(), script.end(), "n=SA4 Protect,l=1,v=0,a=0,b=4"), script.end());
  // No "Temp" choice: choice 1 stays 0 and VPP is never routed for the erase.
  Chip(16);
  optionRecord[129] = 0;
  Run(OpErase);
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin 44"), 0);
}

}  // namespace
