// The page-write flash modules FlashAt29Cx ("AT29CX"), Flash29Ee ("SST29EE") and
// FlashAt29C256 ("AT29C256"): pages loaded while WE# is low, a fixed wait, the
// first page of every 4 KiB or 1 KiB read back; protection off and on with the
// JEDEC commands and a data step; the 29C256's erase with 12 V on OE#.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::ParallelMemoryChip;

// The 28-pin address: A0..A7 on port 1, A8..A14 on socket pins 31, 30, 27, 29, 8,
// 32, 33 (A15 and up high), then socket pins 34 and 7 high.
Lines Addr28(int32_t address) {
  return Join({ParallelAddressLines(static_cast<uint32_t>(address) | 0xFFFF8000u, {31, 30, 27, 29, 8, 32, 33}),
               {"CmdPinHigh 34", "CmdPinHigh 7"}});
}

Lines VccOn(int pin = 36) { return {"CmdSetting SettingVccPin " + Number(pin), "--- flush", "CmdWait10ms"}; }
const Lines kGroundOn = {"CmdSetting SettingGndPin 20", "--- flush"};

// The page byte by byte, then a flush.
Lines PageBytes(const uint8_t* data, int32_t count) {
  Lines lines;
  for (int32_t i = 0; i < count; ++i) lines.push_back("ParPageByte " + Hex(data[i]));
  lines.push_back("--- flush");
  return lines;
}

// One page as the write loads it: bus mode 15, the address, CE# and OE# high, WE#
// low, the page, WE# high, the waits.
Lines PageLoad(const Lines& address, int we, const Lines& load, int waits) {
  return Join({{"CmdSetting SettingBusMode 15"}, address,
               {"CmdPinHigh 26", "CmdPinHigh 28", "CmdPinLow " + Number(we), "--- flush"}, load,
               {"CmdPinHigh " + Number(we), "--- flush"}, Lines(static_cast<size_t>(waits), "CmdWait10ms"),
               {"--- flush"}});
}

Lines PageReadBack(const Lines& address, int we) {
  return Join({{"CmdPinHigh " + Number(we), "CmdPinLow 28", "CmdPinLow 26", "CmdSetting SettingBusMode 12"}, address,
               ParBlockRead(), {"CmdPinHigh 26"}});
}

// The chip addresses the write read back.
std::vector<int32_t> ReadBackAddresses(const Lines& trace) {
  std::vector<int32_t> addresses;
  int32_t last = -1;
  for (size_t i = 0; i + 1 < trace.size(); ++i) {
    if (trace[i] == "CmdSetting SettingBusMode 15") last = -1;
    if (trace[i] == "CmdSetting SettingBusMode 12") last = static_cast<int32_t>(i);
    if (trace[i] == "ParReadBlock" && last >= 0) {
      // The address lines after bus mode 12: port 1 and the pins of A8 up.
      int32_t address = 0;
      const uint8_t port = static_cast<uint8_t>(std::stoi(trace[static_cast<size_t>(last) + 1].substr(9), nullptr, 16));
      for (int bit = 0; bit < 8; ++bit) address |= (port >> (7 - bit) & 1) << bit;
      for (int k = 0; k < 8; ++k) {
        if (trace[static_cast<size_t>(last) + 2 + static_cast<size_t>(k)].rfind("CmdPinHigh", 0) == 0) address |= 1 << (8 + k);
      }
      addresses.push_back(address);
    }
  }
  return addresses;
}

class PageFlashTest : public MemoryModuleTest {};

// ---------------------------------------------------------------- describe and init

TEST_F(PageFlashTest, DescribesEachModule) {
  Select("AT29CX 3", "AT29C512");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFFF, 0, 0, 8, 0, 20, 0xFFFFFFC0, 0x1B}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Protect",
                                     "$DisTool:", "25,28,29,30,31,", "$Radio1:00,Speed(写速度)", "Nomal(标准速度)",
                                     "Mid(中速)", "Slow(慢速)", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "0ffff", "Buffer Start", "00000",
                                     "$Grid1:", "$end"}));
  Select("SST29EE 3", "SST29EE512");
  // Socket pins 8..34.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFFF, 0, 0, 8, 0, 20, 0xFFFFFF80, 0x7}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "20 Unprotect", "21 Erase", "22 Blank", "23 Write", "24 Verify",
                                     "26 Protect", "$DisTool:", "25,28,29,30,31,", "$Radio1:00,写速度", "标准速度",
                                     "中速", "慢速", "$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)",
                                     "00000", "Chip End  (终止)", "0ffff", "Buffer Start", "00000", "$Grid1:", "$end"}));
  Select("AT29C256 1", "AT29C256(12V)");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0xFFFFFFC0, 0x7}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,28,29,30,31,", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "07fff", "Buffer Start", "00000",
                                     "$Grid1:", "$end"}));
  // The 28-pin rows of AT29CX and SST29EE have no contact test.
  Select("AT29CX 1", "AT29C256");
  EXPECT_EQ(DeviceOutWords()[6], 0u);
  Select("SST29EE 1", "SST29EE256");
  EXPECT_EQ(DeviceOutWords()[6], 0u);
}

// Ground once at init (FlashAt29Cx, FlashAt29C256) or at every operation
// (Flash29Ee, whose init resets the outputs); "vcc=" when 2500 mV or more.
TEST_F(PageFlashTest, InitsOfTheThreeModules) {
  Select("AT29CX 3 vcc=3000", "AT29C512");
  EXPECT_EQ(Init(), 0);
  const Lines vppZero = TraceText(R"(
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
  )");
  const Lines reset = Join({{"--- flush"}, ResetOutputs()});
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), vppZero,
                              {"--- flush", "CmdSetting SettingVccLevel 30", "--- flush", "CmdWait10ms", "--- flush",
                               "CmdSetting SettingGndPin 20"}}));
  Select("SST29EE 3 vcc=2400", "SST29EE512");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), vppZero, reset,
                              {"--- flush", "CmdSetting SettingVccLevel 50", "--- flush", "CmdWait10ms"}}));
  Select("AT29C256 1", "AT29C256(12V)");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"CmdSetting SettingVccLevel 50", "--- flush", "CmdWait10ms", "--- flush"},
                              vppZero, reset, {"--- flush", "CmdSetting SettingGndPin 20"}}));
}

// ---------------------------------------------------------------- write

// FlashAt29Cx on a 29C512: the pages of the window from buffer start on, two
// 10 ms waits for "Nomal", the page at 0x1000 read back, the one at 0x1080 not.
TEST_F(PageFlashTest, FlashAt29CxWritesPagesAndReadsBackEvery4KiB) {
  Select("AT29CX 3", "AT29C512");
  ParallelMemoryChip chip(model, 0x10000, ParallelMemoryChip::FlashAddressPins());
  chip.pageWrites = true;
  FillBuffer(codeBuffer, 0x100);
  SetAddressWindow(0x1000, 0x10FF, 0);
  optionRecord[128] = 0;
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  auto addr = [](int32_t a) { return Address(static_cast<uint32_t>(a), 0x10000); };
  EXPECT_TRACE(Trace(), Join({VccOn(), PowerCheck(), PageLoad(addr(0x1000), 35, PageBytes(codeBuffer, 128), 2),
                              PageReadBack(addr(0x1000), 35),
                              PageLoad(addr(0x1080), 35, PageBytes(codeBuffer + 128, 128), 2), TraceText(R"(
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccPin 0
  )")}));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x100, chip.memory.begin() + 0x1000));
}

// The first page of every 4 KiB (FlashAt29Cx) or every 1 KiB (Flash29Ee,
// FlashAt29C256) is read back; the speed choice sets the waits after each page.
TEST_F(PageFlashTest, ReadBackCadenceAndWaitsByModule) {
  struct Case {
    const char* line;
    const char* name;
    int32_t size;
    uint32_t speed;
    std::vector<int32_t> readBacks;
    int waitsPerPage;
  };
  const Case cases[] = {
      {"AT29CX 3", "AT29C512", 0x10000, 2, {0, 0x1000, 0x2000}, 4},            // "Slow": 40 ms
      {"SST29EE 3", "SST29EE512", 0x10000, 1, {0, 0x400, 0x800, 0xC00, 0x1000, 0x1400, 0x1800, 0x1C00, 0x2000, 0x2400,
                                                 0x2800, 0x2C00}, 3},         // "中速": 30 ms
      {"AT29C256 1", "AT29C256(12V)", 0x8000, 2, {0, 0x400, 0x800, 0xC00, 0x1000, 0x1400, 0x1800, 0x1C00, 0x2000,
                                                   0x2400, 0x2800, 0x2C00}, 2},  // no choice: 20 ms
      {"AT29CX 3", "AT29C512", 0x10000, 7, {0, 0x1000, 0x2000}, 4},            // beyond the list: "Slow"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    ParallelMemoryChip chip(model, c.size, c.size == 0x8000 ? ParallelMemoryChip::Flash28PinAddressPins()
                                                            : ParallelMemoryChip::FlashAddressPins());
    chip.pageWrites = true;
    FillBuffer(codeBuffer, 0x3000);
    SetAddressWindow(0, 0x2FFF, 0);
    optionRecord[128] = c.speed;
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines trace = Trace();
    std::vector<int32_t> readBacks = ReadBackAddresses(trace);
    for (int32_t& a : readBacks) a &= c.size - 1;  // the address lines above the chip are high
    EXPECT_EQ(readBacks, c.readBacks);
    const int32_t pages = 0x3000 / (c.size == 0x8000 ? 64 : 128);
    EXPECT_EQ(Count(trace, "CmdWait10ms"), pages * c.waitsPerPage + 11 + 1 + (c.size == 0x8000 ? 1 : 0));
    EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x3000, chip.memory.begin()));
  }
}

// Flash29Ee: page bytes with 0x53 on firmware '2'; on firmware '3' the upload
// packets and CmdExtended 25 with the page size. The chip ends the same.
TEST_F(PageFlashTest, Flash29EeLoadsThePageByFirmware) {
  Select("SST29EE 3", "SST29EE512");
  ParallelMemoryChip chip(model, 0x10000, ParallelMemoryChip::FlashAddressPins());
  chip.pageWrites = true;
  FillBuffer(codeBuffer, 0x80);
  SetAddressWindow(0x80, 0xFF, 0);
  auto addr = [](int32_t a) { return Address(static_cast<uint32_t>(a), 0x10000); };

  firmwareText[0] = '2';
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Join({kGroundOn, VccOn(), PowerCheck(), PageLoad(addr(0x80), 35, PageBytes(codeBuffer, 128), 2),
                              {"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush",
                               "CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x80, chip.memory.begin() + 0x80));
  EXPECT_EQ(chip.uploadedPages, 0);

  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  firmwareText[0] = '3';
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines upload = {"CmdExtended 21 0 0 +60 data", "CmdExtended 21 0 60 +60 data", "CmdExtended 21 0 120 +60 data",
                        "--- flush", "CmdExtended 25 0 128"};
  const Lines trace = Trace();
  const Lines want = Join({kGroundOn, VccOn(), PowerCheck(), {"CmdSetting SettingBusMode 15"}, addr(0x80),
                           {"CmdPinHigh 26", "CmdPinHigh 28", "CmdPinLow 35", "--- flush"}, upload,
                           {"CmdPinHigh 35", "--- flush", "CmdWait10ms", "CmdWait10ms", "--- flush"}});
  EXPECT_TRACE(Head(trace, want.size()), want);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x80, chip.memory.begin() + 0x80));
  EXPECT_EQ(chip.uploadedPages, 1);
}

// A page whose buffer bytes end at the buffer's last byte: the upload takes the
// page's bytes and pads its last 60-byte piece with zeros, reading nothing past the
// buffer (the sanitizer build would stop on such a read).
TEST_F(PageFlashTest, Flash29EeUploadsAPageEndingAtTheBuffersLastByte) {
  struct Case {
    const char* line;
    const char* name;
    int32_t size;
    int32_t page;
    size_t uploaded;  // whole pieces of 60 bytes
  };
  for (const Case& c : {Case{"SST29EE 2", "SST29EE257", 0x8000, 64, 120},
                        Case{"SST29EE 3", "SST29EE512", 0x10000, 128, 180},
                        Case{"SST29EE 6", "SST29EE040", 0x80000, 256, 300}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    firmwareText[0] = '3';
    ParallelMemoryChip chip(model, c.size, ParallelMemoryChip::FlashAddressPins());
    chip.pageWrites = true;
    uint8_t* const page = codeBuffer + (kCodeBufferSize - c.page);
    FillBuffer(page, c.page);
    SetAddressWindow(0, c.page - 1, kCodeBufferSize - c.page);
    errorFlag = 1;
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(chip.uploadedPages, 1);
    EXPECT_TRUE(std::equal(page, page + c.page, chip.memory.begin()));
    std::vector<uint8_t> upload(page, page + c.page);
    upload.resize(c.uploaded, 0);
    EXPECT_EQ(model.UploadArea(), upload);
  }
}

// The pages are loaded from buffer start on: chip start 0x100 with buffer start 0
// loads the page at 0x100 from buffer byte 0; a page whose start is chip end is
// loaded whole, and only its chip-end byte is compared.
TEST_F(PageFlashTest, TheWindowOfTheWrite) {
  Select("AT29CX 3", "AT29C512");
  ParallelMemoryChip chip(model, 0x10000, ParallelMemoryChip::FlashAddressPins());
  chip.pageWrites = true;
  FillBuffer(codeBuffer, 0x100);
  SetAddressWindow(0x100, 0x180, 0);
  // The byte after chip end does not take: the read-back does not see it.
  chip.programmed = [](int32_t address, uint8_t value) { return address == 0x181 ? uint8_t{0} : value; };
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x81, chip.memory.begin() + 0x100));
  EXPECT_EQ(chip.writes.size(), 256u);
  // Now the chip-end byte itself: found by the read-back? Not at 0x180 (no read-back there); at a 4 KiB page it is.
  SetAddressWindow(0x1000, 0x1000, 0);
  chip.programmed = [](int32_t address, uint8_t value) { return address == 0x1000 ? uint8_t{0} : value; };
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(errorAddress, 0x1000);
  EXPECT_EQ(errorData, 0);
  EXPECT_EQ(Trace().back(), "CmdSetting SettingVccPin 0");
}

// A chip start that is no multiple of the page is refused after the power-up,
// with the unit in the message, and nothing is written.
TEST_F(PageFlashTest, AChipStartOffThePageIsRefused) {
  struct Case {
    const char* line;
    const char* name;
    int32_t chipStart;
    const char* unit;
  };
  for (const Case& c : {Case{"AT29CX 3", "AT29C512", 0x40, "80"}, Case{"SST29EE 3", "SST29EE512", 0x40, "80"},
                        Case{"AT29C256 1", "AT29C256(12V)", 0x20, "40"}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::FlashAddressPins());
    chip.pageWrites = true;
    MainForm->RichEdit2->Clear();
    SetAddressWindow(c.chipStart, 0x7FFF, 0);
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_TRUE(chip.writes.empty());
    EXPECT_EQ(Count(Trace(), "ParPageByte 0x03"), 0);
    EXPECT_EQ(LogLines(), Lines{std::string("Start Address must be the times of sector(0x") + c.unit + ")!"});
  }
}

TEST_F(PageFlashTest, AWindowBeyondTheBufferSendsNothing) {
  Select("AT29CX 3", "AT29C512");
  SetAddressWindow(0, 0xFFFF, kCodeBufferSize - 0x80);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_EQ(LogLines(), Lines{"Address out of buffer! "});
}

// ---------------------------------------------------------------- protection and erase

// FlashAt29Cx: the first block read and dropped, the commands, then one 0xFF byte
// strobed at the start of every page, all queued in one USB write. Unprotect is the
// first step of the erase, and is answered on its own code although no script lists
// it: then the stream ends with VCC off.
TEST_F(PageFlashTest, FlashAt29CxProtectionWritesFfAtEveryPage) {
  struct Case {
    int32_t code;
    Lines commands;
  };
  const Lines disable = {"ParCommandWriteA 0xAA", "ParCommandWriteB 0x55", "ParCommandWriteA 0x80",
                         "ParCommandWriteA 0xAA", "ParCommandWriteB 0x55", "ParCommandWriteA 0x20"};
  const Case cases[] = {
      {OpLock, Join({{"ParCommandWriteA 0xAA", "ParCommandWriteB 0x55", "ParCommandWriteA 0xA0"}, Addr28(0)})},
      {OpErase, disable},
      {OpUnprotect, disable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Select("AT29CX 1", "AT29C256");
    Run(c.code);
    Lines pages;
    for (int32_t a = 0; a < 0x7FFF; a += 64) Append(pages, Join({Addr28(a), {"ParStrobePin35"}}));
    const Lines want = Join({VccOn(34), PowerCheck(), {"CmdPinLow 28", "CmdPinLow 26", "CmdSetting SettingBusMode 12"},
                             Addr28(0), ParBlockRead(), {"CmdSetting SettingBusMode 15", "CmdPinHigh 28", "CmdPinLow 26"},
                             c.commands, {"CmdPinLow 26", "CmdPort2 0xFF"}, pages,
                             {"CmdPinHigh 26", "CmdWait10ms", "CmdWait10ms", "CmdPinLow 28"},
                             c.code == OpLock ? Addr28(0) : Lines{}, {"--- flush", "CmdSetting SettingVccPin 0"}});
    const Lines trace = Trace();
    EXPECT_TRACE(Head(trace, want.size()), want);
    if (c.code != OpErase) {
      EXPECT_EQ(trace.size(), want.size());
    }
  }
}

// The erase: its unprotect, then all pins low and high, pin 36 high, VCC, OE#
// high, the chip erase and a long wait.
TEST_F(PageFlashTest, TheEraseOpensWithItsOwnUnprotect) {
  Select("SST29EE 1", "SST29EE256");
  ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::Flash28PinAddressPins());
  chip.jedecCommands = true;
  for (int32_t i = 0; i < 64; ++i) chip.memory[static_cast<size_t>(i)] = static_cast<uint8_t>(0x40 + i);
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  Lines reload;
  for (int32_t i = 0; i < 64; ++i) Append(reload, {"CmdPort2 " + Hex(0x40 + i), "ParStrobePin35", "ParNextAddress"});
  EXPECT_TRACE(Trace(), Join({kGroundOn, VccOn(34), PowerCheck(),
                              {"CmdPinLow 28", "CmdPinLow 26", "CmdSetting SettingBusMode 12"}, Addr28(0),
                              ParBlockRead(), {"CmdSetting SettingBusMode 15", "CmdPinHigh 28", "CmdPinLow 26"},
                              {"ParCommandWriteA 0xAA", "ParCommandWriteB 0x55", "ParCommandWriteA 0x80",
                               "ParCommandWriteA 0xAA", "ParCommandWriteB 0x55", "ParCommandWriteA 0x20"},
                              {"CmdPinLow 26"}, Addr28(0), reload,
                              {"CmdPinHigh 26", "CmdWait10ms", "CmdWait10ms", "CmdPinLow 28", "--- flush",
                               "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "CmdSetting SettingBusMode 15",
                               "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms"},
                              AllPins(false), AllPins(true), {"CmdPinHigh 36", "--- flush"}, VccOn(34), PowerCheck(),
                              {"CmdPinHigh 28"}, Addr28(0), ChipErase(),
                              {"CmdWaitLong", "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms"},
                              Head(AllPins(false), 40)}));
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[0], 0xFF);
}

// Flash29Ee protect: the saved first page written back after the enable cycles.
TEST_F(PageFlashTest, Flash29EeProtectWritesTheSavedPageBack) {
  Select("SST29EE 2", "SST29EE257");
  ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::FlashAddressPins());
  for (int32_t i = 0; i < 64; ++i) chip.memory[static_cast<size_t>(i)] = static_cast<uint8_t>(i ^ 0x5A);
  EXPECT_EQ(Run(OpLock), 0);
  auto addr = [](int32_t a) { return Address(static_cast<uint32_t>(a), 0x8000); };
  Lines reload;
  for (int32_t i = 0; i < 64; ++i) Append(reload, {"CmdPort2 " + Hex(i ^ 0x5A), "ParStrobePin35", "ParNextAddress"});
  EXPECT_TRACE(Trace(), Join({kGroundOn, VccOn(), PowerCheck(),
                              {"CmdPinLow 28", "CmdPinLow 26", "CmdSetting SettingBusMode 12"}, addr(0), ParBlockRead(),
                              {"CmdSetting SettingBusMode 15", "CmdPinHigh 28", "CmdPinLow 26", "ParCommandWriteA 0xAA",
                               "ParCommandWriteB 0x55", "ParCommandWriteA 0xA0", "CmdPinLow 26"},
                              addr(0), reload, {"CmdPinHigh 26", "CmdWait10ms", "CmdWait10ms", "CmdPinLow 28"}, addr(0),
                              {"--- flush", "CmdSetting SettingVccPin 0"}}));
}

// FlashAt29C256: 12 V on socket pin 28 (OE#) only around the 0x2E strobe and its
// two 10 ms waits, then VPP off and its level back to 0 V.
TEST_F(PageFlashTest, FlashAt29C256ErasesWithTwelveVoltsOnOe) {
  Select("AT29C256 1", "AT29C256(12V)");
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({TraceText(R"(
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 120
    --- flush
    CmdWait10ms
    CmdWaitLong
    CmdPinHigh 26
    --- flush
    CmdSetting SettingVccPin 34
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 28
    --- flush
  )"), PowerCheck(), TraceText(R"(
    CmdSetting SettingBusMode 15
    CmdPinHigh 28
    CmdPinLow 26
    ParStrobePin7
    CmdWait10ms
    CmdWait10ms
    CmdPinHigh 26
    --- flush
  )"), HighVoltageOff()}));
}

// ---------------------------------------------------------------- checks and read

TEST_F(PageFlashTest, BlankVerifyAndReadOfTheThreeModules) {
  struct Case {
    const char* line;
    const char* name;
    Lines blankOpening;  // up to the power check
    Lines checkOpening;
    int verifyBlocks;  // chip end 0x7FF
  };
  const Case cases[] = {
      {"AT29CX 2", "AT29C257", VccOn(), VccOn(), 2},
      {"SST29EE 2", "SST29EE257", Join({kGroundOn, VccOn()}), Join({kGroundOn, VccOn()}), 2},
      // Ground routed again by the blank check; the verify reads every block.
      {"AT29C256 1", "AT29C256(12V)", Join({kGroundOn, VccOn(34)}), VccOn(34), 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    const bool pins28 = std::string(c.line) == "AT29C256 1";
    ParallelMemoryChip chip(model, 0x8000, pins28 ? ParallelMemoryChip::Flash28PinAddressPins()
                                                  : ParallelMemoryChip::FlashAddressPins());
    auto addr = [pins28](int32_t a) { return pins28 ? Addr28(a) : Address(static_cast<uint32_t>(a), 0x8000); };
    Lines blocks;
    for (int32_t a = 0; a < 0x8000; a += 1024) Append(blocks, Join({addr(a), ParBlockRead()}));
    const Lines closing = Join({AllPins(false), {"CmdSetting SettingVccPin 0"}});
    EXPECT_EQ(Run(OpBlank), 0);
    EXPECT_TRACE(Trace(), Join({c.blankOpening, PowerCheck(),
                                {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"}, blocks, closing}));
    chip.memory[0x7FFE] = 0x12;
    EXPECT_EQ(Run(OpBlank), 1);
    EXPECT_EQ(errorAddress, 0x7FFE);
    EXPECT_EQ(errorData, 0x12);

    SetAddressWindow(0x10, 0x7FF, 0x20);
    for (int32_t a = 0x10; a <= 0x7FF; ++a) chip.memory[static_cast<size_t>(a)] = codeBuffer[0x20 + a - 0x10] = static_cast<uint8_t>(a * 3);
    EXPECT_EQ(Run(OpVerify), 0);
    const Lines trace = Trace();
    EXPECT_EQ(Count(trace, "--- read 1024"), c.verifyBlocks);
    const Lines head = Join({c.checkOpening, PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"},
                             addr(0), addr(0), ParBlockRead()});
    EXPECT_TRACE(Head(trace, head.size()), head);
    chip.memory[0x456] ^= 0x10;
    EXPECT_EQ(Run(OpVerify), 1);
    EXPECT_EQ(errorAddress, 0x456);

    errorFlag = 0;
    EXPECT_EQ(Run(OpRead), 0);
    EXPECT_TRACE(Trace(), Join({{"CmdPinLow 26", "CmdPinLow 28", "--- flush"}, c.checkOpening, PowerCheck(),
                                {"CmdSetting SettingBusMode 12"}, addr(0),
                                {"CmdPinHigh 35", "CmdPinLow 28", "CmdPinLow 26", "--- flush"}, blocks, closing}));
    EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
    EXPECT_EQ(optionRecord[64], 0u);
    EXPECT_EQ(optionRecord[65], 0x7FFFu);
    EXPECT_EQ(optionRecord[66], 0u);
  }
}

}  // namespace
