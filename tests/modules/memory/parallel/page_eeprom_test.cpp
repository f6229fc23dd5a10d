// The page-write EEPROM modules: EepromAt28Cx ("AT28CX") and EepromAt28C256
// ("AT28C256"), one engine whose members differ where their sequences differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/disp_run.h"
#include "modules/memory/memory_entries.h"
#include "support/parallel_eeprom_chip.h"
#include "universal_parallel_trace.h"

namespace {

using namespace memorytest;
using qeltest::ImageReplies;
using qeltest::MemoryWrite;
using qeltest::ParallelEepromChip;

// What the two modules do differently, as their descriptions give it, on the same
// 28-pin chip (an 8 KiB AT28C64B: 64-byte pages, WE on socket pin 33, VCC on 34).
struct Member {
  const char* module;
  const char* line;
  const char* name;
  bool addressRaisesWe;          // the address routine ends with WE high
  bool vccBeforeVpp;             // init
  bool settles;                  // the CmdWaitLong placements
  bool verifyStopsAboveChipEnd;  // verify reads no block above chip end
  bool allPinsLowAtEnd;          // verify and read end with every pin low
};
const Member kAt28Cx = {"EepromAt28Cx", "AT28CX 8", "CAT28C64B", true, false, false, false, true};
const Member kAt28C256 = {"EepromAt28C256", "AT28C256 1", "AT28C64B", false, true, true, true, false};
const Member kMembers[] = {kAt28Cx, kAt28C256};

constexpr uint32_t kSize = 0x2000;
constexpr uint32_t kFill = 0u - kSize;

// The 28-pin address routine: A8..A13 on 31, 30, 27, 29, 8, 32, A14 on 7, then WE
// high where the member's routine raises it.
Lines Address(const Member& m, uint32_t address) {
  Lines lines = ParallelAddressLines(address | kFill, {31, 30, 27, 29, 8, 32, 7});
  if (m.addressRaisesWe) lines.push_back("CmdPinHigh 33");
  return lines;
}

// A command write: the address, the byte, the strobe on socket pin 33.
Lines CommandWrite(const Member& m, uint32_t address, uint8_t data) {
  return Join({Address(m, address), {"CmdPort2 " + Hex(data), "ParStrobePin33"}});
}

// The first page written back from the bytes saved before.
Lines RewriteFirstPage(const Member& m, const std::vector<uint8_t>& saved) {
  Lines lines = Join({Address(m, 0), {"CmdPinLow 26"}});
  for (int i = 0; i < 64; ++i) Append(lines, {"CmdPort2 " + Hex(saved[static_cast<size_t>(i)]), "ParStrobePin33", "ParNextAddress"});
  Append(lines, {"CmdPinHigh 26", "CmdWait10ms", "CmdWait10ms", "CmdPinLow 28"});
  return lines;
}

// Saving the first 1024 bytes (the lock's settling wait after CE falls).
Lines SaveFirstBlock(const Member& m, bool lockWait) {
  Lines lines = {"CmdPinLow 28", "CmdPinLow 26"};
  if (lockWait) lines.push_back("CmdWaitLong");
  Append(lines, Join({{"CmdSetting SettingBusMode 12"}, Address(m, 0), ParBlockRead()}));
  return lines;
}

std::vector<uint8_t> SavedImage() {
  std::vector<uint8_t> image(1024);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(0xC0 ^ i);
  return image;
}

class PageEepromTest : public MemoryModuleTest {
 protected:
  static std::vector<int32_t> Pins28() { return {31, 30, 27, 29, 8, 32, 7}; }
  static std::vector<int32_t> Pins32() { return {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5}; }
};

// ---------------------------------------------------------------- describe and init

TEST_F(PageEepromTest, EachModuleDescribesItsOperationsAndTheSpeedList) {
  const ScriptLines tail = {"$Radio1:00,Speed(写速度)", "Nomal(标准速度)", "Mid(中速)", "Slow(慢速)",
                            "$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000",
                            "Chip End  (终止)", "01fff", "Buffer Start", "00000", "$Grid1:", "$end"};
  Select(kAt28Cx.line, kAt28Cx.name);
  ScriptLines want = {"$Fonc:", "20 Unprotect", "23 Write", "24 Verify", "$DisTool:", "21,22,25,28,29,30,31,"};
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(Describe(), want);
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0, 0, 8, 0, 20, 0, 0}));  // no contact test

  Select(kAt28C256.line, kAt28C256.name);
  want = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,28,29,30,31,"};
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(Describe(), want);
  // Socket pins 8..31, 33 and 34: the chip's pins 1 and 26 are not tested.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0, 0, 8, 0, 20, 0x7FFFFF80, 0b110}));
  Select("AT28C256 2", "AT28C256");
  EXPECT_EQ(DeviceOutWords()[6], 0xFFFFFFC0u);  // socket pins 7..34
  EXPECT_EQ(DeviceOutWords()[7], 7u);
}

TEST_F(PageEepromTest, InitSetsTheVccOfTheDeviceLineAndTwelveVoltsOnVpp) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.module);
    Select(m.line, m.name);
    EXPECT_EQ(Init(), 0);
    const Lines ground = {"CmdSetting SettingGndPin 20", "--- flush"};
    const Lines vpp = TraceText(R"(
      CmdSetting SettingVppLevel 0
      --- flush
      CmdWait10ms
      --- flush
      CmdSetting SettingVppLevel 120
    )");
    const Lines vcc = {"CmdSetting SettingVccLevel 50", "--- flush", "CmdWait10ms"};
    if (m.vccBeforeVpp) {
      EXPECT_TRACE(Trace(), Join({LoadBitstream(), ground, vcc, {"--- flush"}, vpp}));
    } else {
      EXPECT_TRACE(Trace(), Join({LoadBitstream(), ground, vpp, {"--- flush", "CmdWait10ms", "--- flush"}, vcc}));
    }
  }
  // "vcc=" below 2500 mV, or none, gives 5 V.
  const struct {
    const char* keys;
    int level;
  } cases[] = {{"", 50}, {" vcc=2499", 50}, {" vcc=2500", 25}, {" vcc=3300", 33}, {" vcc=0", 50}};
  for (const Member& m : kMembers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(m.module) + c.keys);
      Select(m.line + std::string(c.keys), m.name);
      EXPECT_EQ(model.VccLevel(), c.level);
      EXPECT_EQ(model.VppLevel(), 120);
    }
  }
}

// ---------------------------------------------------------------- protection

// AT28C256's script does not offer Unprotect (its erase runs the sequence first),
// but the module answers the code: both send the whole sequence and nothing more.
TEST_F(PageEepromTest, UnprotectRewritesTheFirstPageFromTheBlockReadJustBefore) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.module);
    Select(m.line, m.name);
    ImageReplies replies(model, 0x27, 1024, SavedImage());
    errorFlag = 0;
    EXPECT_EQ(Run(OpUnprotect), 0);
    Lines drive = {"CmdSetting SettingBusMode 15"};
    if (!m.addressRaisesWe) drive.push_back("CmdPinHigh 33");
    Append(drive, {"CmdPinHigh 28", "CmdPinLow 26"});
    if (m.settles) Append(drive, {"CmdWaitLong", "--- flush"});
    const Lines unprotect =
        Join({Vcc(34), PowerCheck(), SaveFirstBlock(m, false), drive, CommandWrite(m, 0x5555, 0xAA),
              CommandWrite(m, 0x2AAA, 0x55), CommandWrite(m, 0x5555, 0x80), CommandWrite(m, 0x5555, 0xAA),
              CommandWrite(m, 0x2AAA, 0x55), CommandWrite(m, 0x5555, 0x20), RewriteFirstPage(m, SavedImage()),
              {"--- flush", "CmdSetting SettingVccPin 0"}});
    EXPECT_TRACE(Trace(), unprotect);
    EXPECT_EQ(replies.commands, 1);
  }
}

TEST_F(PageEepromTest, LockRewritesTheFirstPageFromTheBlockReadJustBefore) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.module);
    Select(m.line, m.name);
    ImageReplies replies(model, 0x27, 1024, SavedImage());
    Run(OpLock);
    Lines drive = {"CmdPinHigh 28", "CmdSetting SettingBusMode 15"};
    if (m.settles) drive.push_back("CmdWaitLong");
    EXPECT_TRACE(Trace(), Join({Vcc(34), PowerCheck(), SaveFirstBlock(m, m.settles), drive,
                                CommandWrite(m, 0x5555, 0xAA), CommandWrite(m, 0x2AAA, 0x55),
                                CommandWrite(m, 0x5555, 0xA0), RewriteFirstPage(m, SavedImage()), Address(m, 0),
                                {"--- flush", "CmdSetting SettingVccPin 0"}}));
  }
}

// On a chip: the protection goes on and off, and the first page keeps its bytes.
TEST_F(PageEepromTest, TheProtectionSequencesReachTheChipAndKeepItsFirstPage) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.module);
    Select(m.line, m.name);
    ParallelEepromChip chip(model, kSize, Pins28());
    chip.protectionCommands = true;
    for (size_t a = 0; a < chip.memory.size(); ++a) chip.memory[a] = static_cast<uint8_t>(a ^ 0x5A);
    const std::vector<uint8_t> before = chip.memory;
    errorFlag = 0;
    Run(OpLock);
    EXPECT_TRUE(chip.dataProtection);
    EXPECT_EQ(chip.memory, before);
    EXPECT_EQ(chip.writes.size(), 64u);
    Run(OpUnprotect);
    EXPECT_FALSE(chip.dataProtection);
    EXPECT_EQ(chip.memory, before);
    EXPECT_EQ(errorFlag, 0);
  }
}

// ---------------------------------------------------------------- write

// One page of 64 bytes: WE held low while the design puts out the page, WE high,
// (choice + 2) x 10 ms; the page at each 256 bytes is read back.
Lines PageWrite(const Member& m, uint32_t page, const uint8_t* data, int waits) {
  Lines lines = Join({{"CmdSetting SettingBusMode 15"}, Address(m, page)});
  if (!m.addressRaisesWe) lines.push_back("CmdPinHigh 33");
  Append(lines, {"CmdPinHigh 26", "CmdPinHigh 28", "CmdPinLow 33", "--- flush"});
  for (int i = 0; i < 64; ++i) lines.push_back("ParPageByte " + Hex(data[i]));
  Append(lines, {"--- flush", "CmdPinHigh 33", "--- flush"});
  Append(lines, Repeat({"CmdWait10ms"}, waits));
  return lines;
}
Lines ReadBack(const Member& m, uint32_t page) {
  return Join({{"--- flush", "CmdSetting SettingBusMode 12"}, Address(m, page),
               {"CmdPinLow 28", "CmdPinLow 26"}, ParBlockRead()});
}

TEST_F(PageEepromTest, WriteGoesByPagesAndReadsBackThePageAtEach256Bytes) {
  FillBuffer(codeBuffer, kSize);
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.module);
    Select(m.line, m.name);
    SetAddressWindow(0, 0x7F, 0);  // two pages
    ParallelEepromChip chip(model, kSize, Pins28());
    errorFlag = 1;
    EXPECT_EQ(Run(OpWrite), 0);
    FlushCommands();
    Lines settle;
    if (m.settles) settle = Join({Address(m, 0), {"CmdWaitLong", "--- flush"}});
    EXPECT_TRACE(Trace(), Join({Vcc(34), PowerCheck(), settle, PageWrite(m, 0, codeBuffer, 2), ReadBack(m, 0),
                                {"CmdPinHigh 26", "CmdPinLow 28"}, PageWrite(m, 0x40, codeBuffer + 0x40, 2),
                                TraceText(R"(
      --- flush
      CmdSetting SettingVccPin 0
      --- flush
      CmdWait10ms
      CmdPinLow 28
      CmdPinLow 26
    )")}));
    for (int32_t a = 0; a < 0x80; ++a) ASSERT_EQ(chip.memory[static_cast<size_t>(a)], codeBuffer[a]) << a;
    EXPECT_EQ(chip.memory[0x80], 0xFF);
  }
}

// The write speed: (choice + 2) x 10 ms; a choice beyond the list counts as its
// nearest item.
TEST_F(PageEepromTest, TheSpeedChoiceSetsThePageWait) {
  const struct {
    uint32_t choice;
    int waits;
  } cases[] = {{0, 2}, {1, 3}, {2, 4}, {3, 4}, {99, 4}, {0xFFFFFFFF, 2}};
  Select(kAt28Cx.line, kAt28Cx.name);
  SetAddressWindow(0x40, 0x7F, 0);  // one page, not read back
  ParallelEepromChip chip(model, kSize, Pins28());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    optionRecord[128] = c.choice;
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(Count(Trace(), "CmdWait10ms"), 1 + 10 + c.waits);  // VCC, power check, page
  }
}

TEST_F(PageEepromTest, TheReadBackCadenceFollowsThePageSize) {
  const struct {
    const char* line;
    const char* name;
    int32_t size;
    int32_t chipEnd;
    int pages;
    int readBacks;
  } cases[] = {
      {"AT28CX 6", "AT28C040", 0x80000, 0xFFF, 16, 16},  // 256-byte pages: every page
      {"AT28CX 4", "AT28C010", 0x20000, 0xFFF, 32, 16},  // 128: every second
      {"AT28CX 1", "CAT28C256", 0x8000, 0xFFF, 64, 16},  // 64: every fourth
      {"AT28CX 9", "HN58C65", 0x2000, 0x1FFF, 256, 32},  // 32: every eighth, the whole chip
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.line, c.name);
    SetAddressWindow(0, c.chipEnd, 0);
    FillBuffer(codeBuffer, c.size);
    ParallelEepromChip chip(model, c.size, c.size > 0x8000 ? Pins32() : Pins28());
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines trace = Trace();
    EXPECT_EQ(Count(trace, "CmdPinHigh 28"), c.pages);
    EXPECT_EQ(static_cast<int>(chip.blockReads.size()), c.readBacks);
    for (size_t k = 0; k < chip.blockReads.size(); ++k) EXPECT_EQ(chip.blockReads[k], static_cast<int32_t>(k * 256));
    for (int32_t a = 0; a <= c.chipEnd; ++a) ASSERT_EQ(chip.memory[static_cast<size_t>(a)], codeBuffer[a]) << a;
  }
}

// The 32-pin layout: A14..A18 on socket pins 33, 7, 6, 34, 5 and WE on 35.
TEST_F(PageEepromTest, The32PinChipsTakeA14ToA18AndTheirWeOnSocketPin35) {
  Select("AT28CX 6", "AT28C040");
  SetAddressWindow(0x7FF00, 0x7FFFF, 0);
  FillBuffer(codeBuffer, 0x100);
  ParallelEepromChip chip(model, 0x80000, Pins32());
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  const Lines page = Join({{"CmdSetting SettingBusMode 15"},
                           AddressThenHigh(0x7FF00 | (0u - 0x80000), {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5}, {35}),
                           {"CmdPinHigh 26", "CmdPinHigh 28", "CmdPinLow 35", "--- flush"}});
  EXPECT_NE(std::search(trace.begin(), trace.end(), page.begin(), page.end()), trace.end());
  for (int32_t i = 0; i < 0x100; ++i) ASSERT_EQ(chip.memory[static_cast<size_t>(0x7FF00 + i)], codeBuffer[i]);
}

// A page that starts at or below chip end is written whole; its read-back ignores
// the bytes beyond chip end.
TEST_F(PageEepromTest, APageReachingBeyondChipEndIsWrittenWholeAndComparedUpToChipEnd) {
  Select(kAt28Cx.line, kAt28Cx.name);
  SetAddressWindow(0, 0x1F, 0);
  FillBuffer(codeBuffer, 0x40);
  std::vector<uint8_t> image(codeBuffer, codeBuffer + 1024);
  image[0x30] = 0x00;  // beyond chip end
  {
    ImageReplies replies(model, 0x27, 1024, image);
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(Values(Trace(), "ParPageByte"), std::vector<uint8_t>(codeBuffer, codeBuffer + 0x40));
  }
  image[0x1F] = 0x00;  // the last byte inside chip end
  ImageReplies replies(model, 0x27, 1024, image);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(errorAddress, 0x1F);
  EXPECT_EQ(errorData, 0x00);
}

TEST_F(PageEepromTest, AReadBackMismatchEndsTheWriteWithVccOff) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.module);
    Select(m.line, m.name);
    SetAddressWindow(0, 0x1FFF, 0);
    FillBuffer(codeBuffer, kSize);
    // The read-backs of the pages at 0x000 and 0x100, in turn; 0x123 did not take.
    std::vector<uint8_t> image(codeBuffer, codeBuffer + 0x400);
    image.insert(image.end(), codeBuffer + 0x100, codeBuffer + 0x500);
    image[0x400 + 0x23] = static_cast<uint8_t>(~codeBuffer[0x123]);
    ImageReplies replies(model, 0x27, 1024, image);
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_EQ(errorAddress, 0x123);
    EXPECT_EQ(errorData, static_cast<uint8_t>(~codeBuffer[0x123]));
    EXPECT_EQ(Tail(Trace(), 3), (Lines{"ParReadBlock", "--- read 1024", "CmdSetting SettingVccPin 0"}));
    EXPECT_EQ(replies.commands, 2);
  }
}

// Chip start must be a multiple of the page: else the write ends with the shared
// check's line and no page is written.
TEST_F(PageEepromTest, AChipStartOffThePageIsRefusedBeforeAnyPage) {
  const struct {
    const char* line;
    const char* name;
    int32_t chipStart;
    const char* message;
  } cases[] = {
      {"AT28CX 1", "CAT28C256", 0x20, "Start Address must be the times of sector(0x40)!"},
      {"AT28C256 2", "AT28C256", 0x41, "Start Address must be the times of sector(0x40)!"},
      {"AT28CX 9", "HN58C65", 0x10, "Start Address must be the times of sector(0x20)!"},
      {"AT28CX 6", "AT28C040", 0x180, "Start Address must be the times of sector(0x100)!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.line, c.name);
    SetAddressWindow(c.chipStart, c.chipStart + 0xFF, 0);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    const Lines trace = Trace();
    EXPECT_EQ(Count(trace, "CmdPinLow 33") + Count(trace, "CmdPinLow 35"), 0);
    EXPECT_TRUE(Values(trace, "ParPageByte").empty());
    EXPECT_EQ(LogLines(), Lines{c.message});
  }
}

// A window whose buffer bytes would leave the code buffer sends nothing.
TEST_F(PageEepromTest, AWindowOutsideTheBufferSendsNothing) {
  Select(kAt28Cx.line, kAt28Cx.name);
  SetAddressWindow(0, 0x1FFF, 16 * 1024 * 1024 - 0x100);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_TRUE(programmer.Writes().empty());
}

// 4.107 shows progress for every page, skipped ones too; 4.108 for the pages it
// writes only, so a write from the second page on opens no run window at page 0.
TEST_F(PageEepromTest, TheProgressOfSkippedPagesIsTheFirstModulesOnly) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.module);
    Select(m.line, m.name);
    SetAddressWindow(0x40, 0x7F, 0);
    DispRun1->Hide();
    bool openAtFirstByte = false;
    bool seen = false;
    model.OnCommand(0x53, [&](qeltest::ProgrammerModel&, const qeltest::ProgrammerModel::Bytes&) {
      if (!seen) openAtFirstByte = DispRun1->Visible();
      seen = true;
    });
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(openAtFirstByte, !m.settles) << "progress(0) at the skipped first page";
  }
}

// ---------------------------------------------------------------- verify and read

TEST_F(PageEepromTest, VerifyComparesTheWindowAndEndsAsEachModuleDoes) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.module);
    Select(m.line, m.name);
    SetAddressWindow(0x100, 0x3FF, 0x100);
    ParallelEepromChip chip(model, kSize, Pins28());
    for (int32_t a = 0; a < static_cast<int32_t>(kSize); ++a) codeBuffer[a] = a >= 0x100 && a <= 0x3FF ? 0xFF : 0x00;
    errorFlag = 1;
    EXPECT_EQ(Run(OpVerify), 0);
    Lines blocks;
    const uint32_t last = m.verifyStopsAboveChipEnd ? 0x400 : kSize;
    for (uint32_t block = 0; block < last; block += 1024) Append(blocks, Join({Address(m, block), ParBlockRead()}));
    Lines end = m.allPinsLowAtEnd ? Join({AllPinsLow(), {"--- flush"}}) : Lines{};
    EXPECT_TRACE(Trace(), Join({Vcc(34), PowerCheck(),
                                {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"}, Address(m, 0),
                                blocks, end, {"CmdSetting SettingVccPin 0"}}));
    codeBuffer[0x3FF] = 0x12;
    EXPECT_EQ(Run(OpVerify), 1);
    EXPECT_EQ(errorAddress, 0x3FF);
    EXPECT_EQ(errorData, 0xFF);
  }
}

TEST_F(PageEepromTest, ReadFillsTheBufferAndResetsTheAddressWords) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.module);
    Select(m.line, m.name);
    SetAddressWindow(0x100, 0x1FF, 0x10);
    ParallelEepromChip chip(model, kSize, Pins28());
    for (size_t a = 0; a < chip.memory.size(); ++a) chip.memory[a] = static_cast<uint8_t>(a * 11);
    errorFlag = 0;
    EXPECT_EQ(Run(OpRead), 0);
    Lines blocks;
    for (uint32_t block = 0; block < kSize; block += 1024) Append(blocks, Join({Address(m, block), ParBlockRead()}));
    Lines end = m.allPinsLowAtEnd ? Join({AllPinsLow(), {"--- flush"}}) : Lines{};
    EXPECT_TRACE(Trace(), Join({{"CmdPinLow 26", "CmdPinLow 28", "--- flush"}, Vcc(34), PowerCheck(),
                                {"CmdSetting SettingBusMode 12"}, Address(m, 0),
                                {"CmdPinHigh 35", "CmdPinLow 28", "CmdPinLow 26", "--- flush"}, blocks, end,
                                {"CmdSetting SettingVccPin 0"}}));
    for (int32_t a = 0; a < static_cast<int32_t>(kSize); ++a) ASSERT_EQ(codeBuffer[a], chip.memory[static_cast<size_t>(a)]);
    EXPECT_EQ(optionRecord[64], 0u);
    EXPECT_EQ(optionRecord[65], 0x1FFFu);
    EXPECT_EQ(optionRecord[66], 0u);
  }
}

// ---------------------------------------------------------------- the erase and blank check of AT28C256

// The unprotect sequence first, then 12 V on OE while CE and WE are low.
TEST_F(PageEepromTest, TheEraseUnprotectsThenPutsTwelveVoltsOnOe) {
  const Member& m = kAt28C256;
  Select(m.line, m.name);
  ImageReplies replies(model, 0x27, 1024, SavedImage());
  Run(OpErase);
  const Lines unprotect =
      Join({Vcc(34), PowerCheck(), SaveFirstBlock(m, false),
            {"CmdSetting SettingBusMode 15", "CmdPinHigh 33", "CmdPinHigh 28", "CmdPinLow 26", "CmdWaitLong", "--- flush"},
            CommandWrite(m, 0x5555, 0xAA), CommandWrite(m, 0x2AAA, 0x55), CommandWrite(m, 0x5555, 0x80),
            CommandWrite(m, 0x5555, 0xAA), CommandWrite(m, 0x2AAA, 0x55), CommandWrite(m, 0x5555, 0x20),
            RewriteFirstPage(m, SavedImage()), {"--- flush", "CmdSetting SettingVccPin 0"}});
  EXPECT_TRACE(Trace(), Join({unprotect, TraceText(R"(
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    CmdWait10ms
    CmdPinHigh 26
    --- flush
    CmdSetting SettingVccPin 34
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 28
    --- flush
  )"),
                              PowerCheck(), TraceText(R"(
    CmdWaitLong
    CmdSetting SettingBusMode 15
    CmdPinHigh 33
    CmdPinHigh 28
    CmdPinLow 26
    CmdPinLow 33
    CmdWaitLong
    CmdWaitLong
    CmdPinHigh 33
    CmdWaitLong
    CmdWaitLong
    CmdPinHigh 26
    CmdPinLow 26
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccPin 0
  )")}));
}

// A protected chip: the erase leaves software data protection off.
TEST_F(PageEepromTest, TheEraseOfAProtectedChipLeavesItUnprotectedAndBlank) {
  Select(kAt28C256.line, kAt28C256.name);
  ParallelEepromChip chip(model, kSize, Pins28());
  chip.protectionCommands = true;
  chip.wePin = 33;
  chip.dataProtection = true;
  FillBuffer(chip.memory.data(), kSize);
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_FALSE(chip.dataProtection);
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory, std::vector<uint8_t>(kSize, 0xFF));
  EXPECT_EQ(Run(OpBlank), 0);
}

TEST_F(PageEepromTest, BlankReadsTheWholeChipAndReportsTheFirstByteNotErased) {
  const Member& m = kAt28C256;
  Select(m.line, m.name);
  SetAddressWindow(0x400, 0x4FF, 0);
  ParallelEepromChip chip(model, kSize, Pins28());
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Lines blocks;
  for (uint32_t block = 0; block < kSize; block += 1024) Append(blocks, Join({Address(m, block), ParBlockRead()}));
  EXPECT_TRACE(Trace(), Join({{"CmdPinLow 26", "CmdPinLow 28", "--- flush"}, Vcc(34), PowerCheck(),
                              {"CmdSetting SettingBusMode 12"}, Address(m, 0), blocks,
                              {"CmdSetting SettingVccPin 0"}}));
  chip.memory[0x1A00] = 0xFE;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x1A00);
  EXPECT_EQ(errorData, 0xFE);
}

}  // namespace
