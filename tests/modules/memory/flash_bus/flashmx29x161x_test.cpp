// FlashMx29x161x ("MX29X161X") and FlashMx29F1615 ("MX29F1615"): page-mode flash
// on the flash-bus designs, written in 128-byte pages through the design's ports
// below firmware '3' and by page upload from '3' on.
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

// 0x20000 bytes make 1024 pages of 128 bytes and 16 read blocks of 8192, the counts that the
// traces below are checked against.
constexpr int32_t kSize = 0x20000;  // "mem=1"
// "dly=3" matters to the erase alone in these tests: it becomes three waits of 1 ms after the
// slots.
const char* const kLine161x = "MX29X161X 1 mem=1 dly=3 vcc=5000";
const char* const kLine1615 = "MX29F1615 2 mem=1 vcc=5000";

// VCC routed off and on (socket pin 21) with 10 ms waits, the power check, slot 0,
// the module's lines around the address 0, bus mode 0, sent.
Lines Prepare161x() {
  return Join({{"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "CmdWait10ms", "--- flush",
                "CmdSetting SettingVccPin 21", "--- flush", "CmdWait10ms", "CmdWait10ms"},
               PowerCheck(), FlashSlot(0), {BusHigh(2), BusHigh(4), BusHigh(3), BusHigh(5), BusHigh(6)},
               FlashAddress(0), {BusHigh(1), BusLow(3), "CmdSetting SettingBusMode 0", "--- flush"}});
}
Lines Prepare1615() {
  return Join({{BusHigh(1), "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "CmdWait10ms",
                "--- flush", "CmdSetting SettingVccPin 21", "--- flush", "CmdWait10ms", "CmdWait10ms"},
               PowerCheck(), FlashSlot(0), {BusLow(0), BusHigh(2), BusHigh(4), BusHigh(3), BusHigh(5)},
               FlashAddress(0), {BusLow(3), "CmdSetting SettingBusMode 0", "--- flush"}});
}

const Lines kVccOff = {"CmdSetting SettingVccPin 0"};

// The parentheses select the constructor for repeated elements, so Waits("CmdWait1ms", 3) is three
// equal lines. The count must not be negative, because the cast would turn it into a huge size.
Lines Waits(const std::string& wait, int count) { return Lines(static_cast<size_t>(count), wait); }

// The page upload: three 60-byte pieces in one write each.
Lines Upload() {
  // The middle number is the offset of the piece: 0, 60 and 120. Three pieces carry 180 bytes, so
  // a 128-byte page leaves 52 bytes of filling.
  return {"CmdExtended 21 0 0 +60 data", "CmdExtended 21 0 60 +60 data", "CmdExtended 21 0 120 +60 data",
          "--- flush"};
}

class FlashMxTest : public MemoryModuleTest {
 protected:
  // Replaces the chip of the test with a fresh one on a 16-bit or 8-bit bus. A reference from an
  // earlier call dangles afterwards, so take the new one on each pass of a loop. The explicit
  // reset matters because assigning the new pointer alone would construct the new chip before the
  // old one is destroyed.
  FlashBusChip& Chip(bool words) {
    chip_.reset();  // the chip on the model leaves it first
    chip_ = std::make_unique<FlashBusChip>(model, kSize, words ? 16 : 8);
    // These modules send byte addresses on both bus widths: chip start 0x2000 goes out as
    // FlashAddress(0x2000), not halved to a word address.
    chip_->byteAddressed = true;
    chip_->byteOpcodeDrives = true;
    return *chip_;
  }

  // Chip end is inclusive. A read sets the chip start and end back to the whole chip, so an
  // operation that follows a read needs its own call.
  void Window(int32_t chipStart, int32_t chipEnd, int32_t bufferStart) {
    optionRecord[64] = static_cast<uint32_t>(chipStart);
    optionRecord[65] = static_cast<uint32_t>(chipEnd);
    optionRecord[66] = static_cast<uint32_t>(bufferStart);
  }

  std::unique_ptr<FlashBusChip> chip_;
};

// ---------------------------------------------------------------- init and description

TEST_F(FlashMxTest, InitLoadsTheDesignAndSetsTheSupplies) {
  Select("MX29X161X 1 mem=5 dly=3 vcc=5000", "MX29F1610A*44PS");
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(LoadedDesign(), "mx1611sop44.bit");
  // Levels are in tenths of a volt: "vcc=5000" is sent as 50. This module sets VPP to 0 before
  // VCC, while MX29F1615 sets VCC and the ground pin first and then VPP to 100, the 10 V it
  // programs and erases with.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VppLevelLines(0),
                              {"--- flush", "CmdSetting SettingVccLevel 50", "--- flush", "CmdWait10ms", "--- flush",
                               "CmdSetting SettingGndPin 11", "--- flush", "CmdSetting SettingGndPin 158"}}));

  Select("MX29F1615 1 mem=5 vcc=5000", "MX29F1615*44PS");
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(LoadedDesign(), "mx1611sop44.bit");
  EXPECT_TRACE(Trace(), Join({LoadBitstream(),
                              {"CmdSetting SettingVccLevel 50", "--- flush", "CmdWait10ms", "--- flush",
                               "CmdSetting SettingGndPin 30", "--- flush"},
                              VppLevelLines(100), {"--- flush", "CmdSetting SettingPullUps 1"}}));
  // The number after the module name picks the design: 1 loaded the 44-pin one above, 2 loads the
  // 42-pin one.
  Select("MX29F1615 2 mem=5 vcc=5000", "MX29F1615-DIP42");
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(LoadedDesign(), "mx1615dip42.bit");
}

TEST_F(FlashMxTest, ChipsTheModulesCannotServeAreRefused) {
  // The first number must be 1 or 2, so 0 and 3 are refused, and so are "mem=" values of 8 and -2.
  // A "mem=" of 0 is not refused; the description test below uses it.
  for (const char* line : {"MX29X161X 3 mem=1", "MX29X161X 0 mem=1", "MX29X161X 1 mem=8", "MX29F1615 3 mem=1",
                           "MX29F1615 1 mem=-2"}) {
    SCOPED_TRACE(line);
    // The refusal is reported by Select itself, so older messages must go before it for the list
    // to hold exactly one.
    ui.ClearMessages();
    Select(line, "MX29F1610A*44PS");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    // The result of Init is left open here; what counts is that it sends nothing for a refused
    // chip.
    Init();
    EXPECT_TRUE(Trace().empty());
  }
}

TEST_F(FlashMxTest, DescribesTheChips) {
  const ScriptLines address = {"$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000",
                               "Chip End  (终止)", "1fffff", "Buffer Start", "00000"};
  Select("MX29X161X 1 mem=5 dly=3 vcc=5000", "MX29F1610A*44PS");
  // The first word is the last chip address: "mem=5" is 0x200000 bytes, hence 0x1FFFFF. The shift
  // is by 31 and not 32, so the last word is 0x187FF; a shift by 32 would give 0xC3FF.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFFF, 0, 0, 8, 0, 100, 0xFFFFFFFF,
                                                     static_cast<uint32_t>(0xC3FFFFFFFFFFULL >> 31)}));
  // The position in a $Radio list is the value the write and erase tests put in optionRecord,
  // entry 128 for $Radio1 and 129 for $Radio2. Choice 0 is 5 ms and choice 5 is 10 ms, so the
  // delay is 5 plus the choice.
  ScriptLines want = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,29,30,31,",
                      "$Radio1:05,Page Delay(页延迟)", "5 Ms", "6 Ms", "7 Ms", "8 Ms", "9 Ms", "10 Ms",
                      "$Radio2:00,Unprotect(解保护)", "Disable(禁止)", "Enable(允许)"};
  want.insert(want.end(), address.begin(), address.end());
  want.insert(want.end(), {"$Grid1:", "$end"});
  EXPECT_EQ(Describe(), want);

  Select("MX29F1615 1 mem=5 vcc=5000", "MX29F1615*44PS");
  EXPECT_EQ(DeviceOutWords()[5], 30u);
  // Here entry 128 means the erase delay instead of the page delay, with 0 for 32 seconds, and
  // there is no unprotect choice.
  want = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "20,25,26,28,29,30,31,",
          "$Radio1:00,Erase Delay", "32 Sec", "64 Sec", "128 Sec", "256 Sec"};
  want.insert(want.end(), address.begin(), address.end());
  want.insert(want.end(), {"$Grid1:", "$end"});
  EXPECT_EQ(Describe(), want);

  // "mem=" 0 gives size 0; a "cfg=" without a group an empty grid.
  Select("MX29X161X 2 mem=0 cfg=3", "MX29F1611*44PS");
  // For a real size this word is size - 1. Size 0 must give 0 and not wrap round to 0xFFFFFFFF.
  EXPECT_EQ(DeviceOutWords()[0], 0u);
  const ScriptLines script = Describe();
  EXPECT_EQ(ScriptLines(script.end() - 2, script.end()), (ScriptLines{"$Grid1:", "$end"}));
}

// ---------------------------------------------------------------- write

// One page of FlashMx29x161x: below firmware '3' slots 1, 2, 3, port 2 := 7 and
// every byte on port 3 between line-4 edges, then the page delay, in one USB write;
// from '3' on the page uploaded, slots 1, 2, 3, port 2 := 7, (CmdExtended, 24, 0,
// 128) and the page delay, sent with the next page.
TEST_F(FlashMxTest, Mx29x161xWritesPagesByBytesOrByUpload) {
  // The waits follow from the choice as 5 + choice, so choice 2 must give 7 steps of 1 ms. Both
  // write methods are run with choice 5, which shows that the delay does not depend on the
  // firmware.
  const struct {
    const char* firmware;
    uint32_t delayChoice;
    int waits;
  } cases[] = {{"2.10", 0, 5}, {"2.10", 5, 10}, {"3.10", 5, 10}, {"3.10", 2, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firmware + std::string(" choice ") + Number(static_cast<int32_t>(c.delayChoice)));
    std::memcpy(firmwareText, c.firmware, 4);
    FlashBusChip& chip = Chip(false);
    Select(kLine161x, "MX29F1610A*44PS");
    FillBuffer(codeBuffer, kSize);
    Window(0, kSize - 1, 0);
    optionRecord[128] = c.delayChoice;
    // Run hands back errorFlag, so a stale 1 shows that a successful write clears the flag itself.
    errorFlag = 1;
    EXPECT_EQ(Run(OpWrite), 0);
    const bool upload = c.firmware[0] == '3';
    Lines page0 = upload ? Upload() : Lines{};
    Append(page0, Join({FlashSlots({1, 2, 3}), {"CmdPort2 0x07"}}));
    if (upload) {
      Append(page0, Join({{"CmdExtended 24 0 128"}, Waits("CmdWait1ms", c.waits)}));
    } else {
      for (int i = 0; i < 128; ++i) {
        Append(page0, {BusHigh(4), "CmdPort3 " + Hex(codeBuffer[i]), BusLow(4), "CmdPort0 0xFF"});
      }
      Append(page0, Join({{BusHigh(4)}, Waits("CmdWait1ms", c.waits), {"--- flush"}}));
    }
    // The write routes VCC and checks the power once more after the preparation. The address is
    // set once, before page 0, and the whole trace up to the end of that page is compared line by
    // line; the later pages are covered by the counts and the memory comparison.
    const Lines start =
        Join({Prepare161x(), {"CmdSetting SettingVccPin 21", "--- flush", "CmdWait10ms"}, PowerCheck(),
              {BusHigh(6), BusLow(1), BusHigh(3), BusLow(2), BusHigh(4)}, FlashAddress(0), {"--- flush"}, page0});
    const Lines trace = Trace();
    // Stops the test before Head is asked for more lines than there are. The trace must be
    // strictly longer, since more pages follow page 0.
    ASSERT_GT(trace.size(), start.size());
    EXPECT_TRACE(Head(trace, start.size()), start);
    // Slot 3 is 3 x 16 + 7 = 0x37 and is sent once a page, so it counts pages below firmware '3'.
    // Either marker must appear 1024 times.
    EXPECT_EQ(Count(trace, upload ? "CmdExtended 24 0 128" : "CmdPort2 0x37"), kSize / 128);
    // With 5 steps a page this is 1024 x 5 = 5120 waits.
    EXPECT_EQ(Count(trace, "CmdWait1ms"), kSize / 128 * c.waits);
    EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
    if (upload) {
      // The last page went up as its 128 bytes and zeros to three pieces of 60.
      std::vector<uint8_t> last(codeBuffer + kSize - 128, codeBuffer + kSize);
      last.resize(180, 0);
      EXPECT_EQ(model.UploadArea(), last);
    }
    EXPECT_EQ(Run(OpVerify), 0);
  }
  // Leaves a firmware '3' text behind whatever the last case of the loop was.
  std::memcpy(firmwareText, "3.10", 4);
}

// FlashMx29F1615: each page at its own address with 10 V on socket pin 31; words
// on ports 3 and 4 below firmware '3', the upload and (CmdExtended, 23, 0, 128)
// from '3' on.
TEST_F(FlashMxTest, Mx29F1615WritesPagesByWordsOrByUpload) {
  for (const char* firmware : {"2.10", "3.10"}) {
    SCOPED_TRACE(firmware);
    std::memcpy(firmwareText, firmware, 4);
    FlashBusChip& chip = Chip(true);
    Select(kLine1615, "MX29F1615-DIP42");
    FillBuffer(codeBuffer, kSize);
    Window(0, kSize - 1, 0);
    errorFlag = 1;
    EXPECT_EQ(Run(OpWrite), 0);
    const bool upload = firmware[0] == '3';
    // Page 1 is looked for because the address of page 0 already belongs to the start sequence. It
    // shows that each page gets its own address, 128 here, sent before the data.
    Lines page1 = Join({FlashAddress(128), {"--- flush"}});
    if (upload) Append(page1, Upload());
    Append(page1, Join({FlashSlots({1, 2, 3}), {"CmdPort2 0x07"}}));
    if (upload) {
      Append(page1, {"CmdExtended 23 0 128", "CmdWait1ms"});
    } else {
      for (int j = 0; j < 128; j += 2) {
        Append(page1, {BusLow(2), "CmdPort3 " + Hex(codeBuffer[128 + j]), "CmdPort4 " + Hex(codeBuffer[129 + j]),
                       BusHigh(2), "CmdPort1 0xFF"});
      }
      Append(page1, {"CmdWait100us", "CmdWait1ms", "--- flush"});
    }
    const Lines start = Join({Prepare1615(), {"CmdSetting SettingVccPin 21", "--- flush", "CmdWait10ms"},
                              PowerCheck(), {BusLow(1), BusHigh(3), BusHigh(2), "--- flush", "CmdSetting SettingVppPin 31",
                                             "--- flush"},
                              FlashAddress(0), {"--- flush"}});
    const Lines trace = Trace();
    EXPECT_TRACE(Head(trace, start.size()), start);
    // The lines of page 1 must appear as one unbroken run, so a step added or moved inside the
    // page makes the search fail.
    const auto at = std::search(trace.begin(), trace.end(), page1.begin(), page1.end());
    EXPECT_NE(at, trace.end());
    EXPECT_EQ(Count(trace, upload ? "CmdExtended 23 0 128" : "CmdWait100us"), kSize / 128);
    EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
    // The bus lines are released first, then VPP goes off, and VCC goes off last.
    EXPECT_EQ(Tail(trace, 6), (Lines{BusHigh(2), BusLow(3), "--- flush", "CmdSetting SettingVppPin 0", "--- flush",
                                     "CmdSetting SettingVccPin 0"}));
    EXPECT_EQ(Run(OpVerify), 0);
  }
  std::memcpy(firmwareText, "3.10", 4);
}

// Pages below chip start or above chip end are skipped; chip address a takes
// buffer byte buffer start + (a - chip start), as the verify compares.
TEST_F(FlashMxTest, WritesProgramThePagesOfTheWindowFromBufferStart) {
  for (const char* firmware : {"2.10", "3.10"}) {
    for (const char* line : {kLine161x, kLine1615}) {
      SCOPED_TRACE(std::string(firmware) + " " + line);
      std::memcpy(firmwareText, firmware, 4);
      // This compares pointers, not text. It works because the loop runs over the very constants
      // it is compared with; a copy of the line would count as the byte-wide module.
      FlashBusChip& chip = Chip(line == kLine1615);
      Select(line, "MX29F1610A*44PS");
      FillBuffer(codeBuffer, kSize);
      // The window is 0x180 bytes, the three pages at 0x100, 0x180 and 0x200. Chip address 0x27F
      // takes buffer byte 0x40 + 0x17F = 0x1BF.
      Window(0x100, 0x27F, 0x40);
      EXPECT_EQ(Run(OpWrite), 0);
      // The scan also covers the two pages before the window and the three after it, which must
      // still read 0xFF.
      for (int32_t a = 0; a < 0x400; ++a) {
        const bool inside = a >= 0x100 && a <= 0x27F;
        ASSERT_EQ(chip.memory[static_cast<size_t>(a)], inside ? codeBuffer[0x40 + a - 0x100] : 0xFF) << a;
      }
      EXPECT_EQ(Run(OpVerify), 0);
      // One changed bit at the very last address shows that the verify includes chip end. The
      // error address is the chip address itself, unlike the blank check, which gives an offset.
      chip.memory[0x27F] ^= 0x10;
      EXPECT_EQ(Run(OpVerify), 1);
      EXPECT_EQ(errorAddress, 0x27F);
    }
  }
  std::memcpy(firmwareText, "3.10", 4);
  // A window whose buffer bytes leave the buffer sends nothing.
  Chip(false);
  Select(kLine161x, "MX29F1610A*44PS");
  // The last byte would come from buffer index 0xFFFFC0 + 0x1FFFF = 0x101FFBF. The range is
  // checked before anything is sent, so not even the preparation appears.
  Window(0, kSize - 1, 0xFFFFC0);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_TRUE(programmer.Writes().empty());
}

// ---------------------------------------------------------------- erase and unprotect

// The unprotect command: five writes of (0x43, data) with a line-4 pulse each, then
// 0x40 at address 0 without one.
TEST_F(FlashMxTest, UnprotectWritesTheChipsCommand) {
  FlashBusChip& chip = Chip(false);
  Select(kLine161x, "MX29F1610A*44PS");
  EXPECT_EQ(Run(OpUnprotect), 0);
  Lines writes;
  // The addresses are 0x5555 and 0x2AAA doubled, as the module sends byte addresses.
  for (const auto& [address, data] : {std::pair{0xAAAA, 0xAA}, std::pair{0x5554, 0x55}, std::pair{0xAAAA, 0x60},
                                      std::pair{0xAAAA, 0xAA}, std::pair{0x5554, 0x55}}) {
    Append(writes, Join({FlashAddress(address), {"FbusProgramByte " + Hex(data), BusLow(4), BusHigh(4)}}));
  }
  EXPECT_TRACE(Trace(), Join({Prepare161x(), PowerCheck(), {BusHigh(3), BusLow(2), BusLow(1)}, FlashSlot(0), writes,
                              FlashAddress(0), {"FbusProgramByte 0x40", "--- flush"}, kVccOff}));
  EXPECT_EQ(chip.busWrites, (std::vector<std::pair<int32_t, uint16_t>>{
                                {0xAAAA, 0xAA}, {0x5554, 0x55}, {0xAAAA, 0x60}, {0xAAAA, 0xAA}, {0x5554, 0x55}}));
}

// Slots 1, 2, 4, 1, 2, 5, then "dly=" steps of 1 ms, each in a USB write of its
// own; the "Unprotect" choice runs the unprotect command first.
TEST_F(FlashMxTest, Mx29x161xEraseWaitsDlySteps) {
  for (uint32_t unprotect : {0u, 1u}) {
    SCOPED_TRACE(unprotect);
    FlashBusChip& chip = Chip(false);
    // An all-zero chip makes the erase visible, since the memory must turn to 0xFF.
    chip.memory.assign(chip.memory.size(), 0);
    Select(kLine161x, "MX29F1610A*44PS");
    optionRecord[129] = unprotect;
    EXPECT_EQ(Run(OpErase), 0);
    // The tail is compared because the unprotect command, when chosen, comes before these lines.
    // The erase runs its own full preparation in both cases.
    const Lines erase = Join({Prepare161x(), FlashWriteState(), FlashSlots({1, 2, 4, 1, 2, 5}),
                              {"CmdWait1ms", "--- flush", "CmdWait1ms", "--- flush", "CmdWait1ms", "--- flush",
                               "CmdSetting SettingVppPin 0", "--- flush"},
                              kVccOff});
    const Lines trace = Trace();
    EXPECT_TRACE(Tail(trace, erase.size()), erase);
    // The byte 0x40 ends the unprotect command, so it tells whether the command ran.
    EXPECT_EQ(Count(trace, "FbusProgramByte 0x40"), unprotect == 1 ? 1 : 0);
    EXPECT_EQ(chip.erases, 1);
    EXPECT_EQ(chip.memory[0x777], 0xFF);
  }
}

// "32 Sec" gives 3200 steps of 10 ms, "64 Sec" 6400, each sent on its own; the
// slots go out with 10 V on socket pin 31.
TEST_F(FlashMxTest, Mx29F1615EraseWaitsByTheEraseDelayChoice) {
  // 32 seconds divided by 10 ms is 3200 steps, and 64 seconds gives 6400.
  for (const auto& [choice, steps] : {std::pair{0u, 3200}, std::pair{1u, 6400}}) {
    SCOPED_TRACE(steps);
    FlashBusChip& chip = Chip(true);
    Select(kLine1615, "MX29F1615-DIP42");
    optionRecord[128] = choice;
    EXPECT_EQ(Run(OpErase), 0);
    const Lines trace = Trace();
    // VPP is taken off right after the slots, before the long waiting starts. The first two waits
    // are written out to show that each one is its own transfer.
    const Lines head = Join({Prepare1615(), {BusLow(1), BusHigh(3), BusHigh(2), "--- flush",
                                             "CmdSetting SettingVppPin 31", "--- flush"},
                             FlashSlots({1, 2, 4, 1, 2, 5}), {"--- flush", "CmdSetting SettingVppPin 0", "--- flush"},
                             {BusLow(2), BusLow(3), BusHigh(1), "CmdWait10ms", "--- flush", "CmdWait10ms", "--- flush"}});
    EXPECT_TRACE(Head(trace, head.size()), head);
    // The preparation has 10 ms waits too, so they are counted in its own lines and taken off.
    EXPECT_EQ(Count(trace, "CmdWait10ms") - Count(Prepare1615(), "CmdWait10ms"), steps);
    EXPECT_EQ(chip.erases, 1);
  }
}

// ---------------------------------------------------------------- read, blank, verify

// The read starts at chip start and fills the buffer from 0, block by block until
// the chip address passes chip end.
TEST_F(FlashMxTest, ReadTakesTheChipFromChipStartIntoTheBufferFromZero) {
  for (const char* line : {kLine161x, kLine1615}) {
    SCOPED_TRACE(line);
    FlashBusChip& chip = Chip(line == kLine1615);
    // i * 5 alone repeats every 256 bytes, so a block from a wrong address would look right. The
    // added term moves the pattern by 16 a block: the byte at 0x2000 is 0x10 and the one at 0x4000
    // is 0x20.
    for (size_t i = 0; i < chip.memory.size(); ++i) chip.memory[i] = static_cast<uint8_t>(i * 5 + (i >> 9));
    Select(line, "MX29F1610A*44PS");
    // The window holds 0x4000 bytes, exactly two blocks of 8192.
    Window(0x2000, 0x5FFF, 0);
    EXPECT_EQ(Run(OpRead), 0);
    const Lines trace = Trace();
    EXPECT_EQ(Count(trace, "FbusReadBlock 128"), 2);
    // The read sends the address before the read state; the blank check sends them the other way
    // round.
    const Lines addressed = Join({FlashAddress(0x2000), FlashReadState()});
    EXPECT_NE(std::search(trace.begin(), trace.end(), addressed.begin(), addressed.end()), trace.end());
    EXPECT_TRUE(std::equal(chip.memory.begin() + 0x2000, chip.memory.begin() + 0x6000, codeBuffer));
    // After the read the window covers the whole chip again.
    EXPECT_EQ(optionRecord[64], 0u);
    EXPECT_EQ(optionRecord[65], static_cast<uint32_t>(kSize - 1));
  }
}

TEST_F(FlashMxTest, BlankCheckNamesTheOffsetFromChipStart) {
  FlashBusChip& chip = Chip(false);
  Select(kLine161x, "MX29F1610A*44PS");
  Window(0, kSize - 1, 0);
  EXPECT_EQ(Run(OpBlank), 0);
  Lines blocks;
  for (int i = 0; i < kSize / 8192; ++i) Append(blocks, FlashBlockRead());
  Lines allLow;
  for (int pin = 1; pin <= 40; ++pin) allLow.push_back("CmdPinLow " + Number(pin));
  // The preparation runs twice with a power check between, and all 40 pins are driven low before
  // VCC goes off.
  EXPECT_TRACE(Trace(), Join({Prepare161x(), PowerCheck(), Prepare161x(), FlashReadState(), FlashAddress(0), blocks,
                              allLow, {"--- flush"}, kVccOff}));
  chip.memory[0x3010] = 0x00;
  Window(0x1000, kSize - 1, 0);
  EXPECT_EQ(Run(OpBlank), 1);
  // The offset is 0x3010 - 0x1000 = 0x2010.
  EXPECT_EQ(errorAddress, 0x2010);
  EXPECT_EQ(errorData, 0);
}

// FlashMx29x161x's verify compares the identification first (two bytes, no
// message of its own); FlashMx29F1615 reads none.
TEST_F(FlashMxTest, VerifyComparesTheIdentificationOnMx29x161xOnly) {
  // The first row passes although its last two bytes, 00 00, differ from the chip's 7E 10, which
  // shows that two bytes are compared. The second differs in byte two and fails. The third would
  // fail as well if MX29F1615 read the identification.
  for (const auto& [line, flag, idReads] :
       {std::tuple{"MX29X161X 1 #01 22 00 00 mem=1 vcc=5000", 0, 1}, std::tuple{"MX29X161X 1 #01 23 mem=1 vcc=5000", 1, 1},
        std::tuple{"MX29F1615 2 #01 23 mem=1 vcc=5000", 0, 0}}) {
    SCOPED_TRACE(line);
    FlashBusChip& chip = Chip(std::string(line).rfind("MX29F1615", 0) == 0);
    // The buffer equals the chip, so a failure can come from the identification alone.
    std::copy(chip.memory.begin(), chip.memory.end(), codeBuffer);
    Select(line, "MX29F1610A*44PS");
    Window(0, kSize - 1, 0);
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpVerify), flag);
    EXPECT_EQ(Count(Trace(), "FbusReadBlock 8"), idReads);
    // A mismatch ends the verify before the first data block; otherwise all 16 blocks are read.
    EXPECT_EQ(Count(Trace(), "FbusReadBlock 128"), flag == 1 ? 0 : kSize / 8192);
    // The identification line is logged on a mismatch too, with nothing after it.
    EXPECT_EQ(LogLines(), idReads == 1 ? Lines{"MFG ID =  01,22,7E,10"} : Lines{});
  }
}

TEST_F(FlashMxTest, ReadIdReadsFourBytes) {
  Chip(false);
  Select(kLine161x, "MX29F1610A*44PS");
  EXPECT_EQ(Run(OpReadId), 0);
  // The slots 1, 2, 7 go out in the write state, then slot 0 follows once the lines are set for
  // reading. The smallest read used here is 8 units of 64 bytes, so 512 bytes arrive and the first
  // four are kept.
  EXPECT_TRACE(Trace(), Join({Prepare161x(), PowerCheck(), FlashWriteState(), FlashSlots({1, 2, 7}),
                              {BusHigh(1), BusLow(3)}, FlashAddress(0), FlashSlot(0),
                              {"--- flush", "FbusReadBlock 8", "--- read 512", "CmdSetting SettingVppPin 0", "--- flush"},
                              kVccOff}));
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 4), (std::vector<uint8_t>{0x01, 0x22, 0x7E, 0x10}));
}

}  // namespace
