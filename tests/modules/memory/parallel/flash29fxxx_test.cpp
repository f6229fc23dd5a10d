// Flash29Fxxx ("P29F") and FlashAm29F040 ("AMD29f040"): 29F flash with the JEDEC
// command set on the universal parallel design.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::ParallelMemoryChip;

// The fixture adds nothing of its own. Tests whose result depends on what the chip holds build a
// local ParallelMemoryChip, sized like the selected row (0x8000 for row 1, 0x10000 for row 2,
// 0x20000 for row 6). The others run without one and judge the trace, the log or queued samples.
// Set jedecCommands on the chip when a test needs it to act on erase and program sequences.
class Flash29FTest : public MemoryModuleTest {};

// ---------------------------------------------------------------- describe and init

TEST_F(Flash29FTest, DescribesTheChipAndItsOptions) {
  Select("P29F 3", "29F010");
  // The first word is the chip's last address, 0x1FFFF for 128 KiB, and it comes back below as the
  // default "Chip End" text, "1ffff".
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0, 0, 8, 0, 20, 0xFFFFFFE0, 0x1B}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,29,30,31,", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "1ffff", "Buffer Start", "00000",
                                     "$Grid1:", "$end"}));
  // The 29F256 and 29F512 rows have no contact test; the 29F040 tests socket pins 5..36.
  Select("P29F 1", "29F256");
  EXPECT_EQ(DeviceOutWords()[6], 0u);
  Select("P29F 5", "29F040");
  // Bit n of this word stands for socket pin n + 1. The 29F040 mask 0xFFFFFFF0 starts at bit 4,
  // which is pin 5, while the 29F010 mask 0xFFFFFFE0 above starts at bit 5, pin 6.
  EXPECT_EQ(DeviceOutWords()[6], 0xFFFFFFF0u);

  Select("AMD29f040 5", "AM29F040");
  // The order of the radio labels matters, because the operations get the index of the choice and
  // not its text. $Radio1 ends up in optionRecord[128], where 4 means "50 Second", and $Radio2 in
  // optionRecord[129], where 5 means "80 uS". Inserting or moving a label shifts the delays that
  // the erase and write tests below rely on.
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:",
                                     "21 Erase",
                                     "22 Blank",
                                     "23 Write",
                                     "24 Verify",
                                     "$DisTool:",
                                     "25,29,30,31,",
                                     "$Radio1:01,EraDelay(擦除延迟)",
                                     "10 Second",
                                     "20 Second",
                                     "30 Second",
                                     "40 Second",
                                     "50 Second",
                                     "$Radio2:02,ProDelay(写延迟)",
                                     "30 uS",
                                     "40 uS",
                                     "50 uS",
                                     "60 uS",
                                     "70 uS",
                                     "80 uS",
                                     "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)",
                                     "00000",
                                     "Chip End  (终止)",
                                     "7ffff",
                                     "Buffer Start",
                                     "00000",
                                     "$Grid1:",
                                     "$end"}));
}

// Levels are sent in tenths of a volt, so 120 is the 12 V of VPP and "vcc=4500", in millivolts,
// becomes 45. Init only sets levels: no VPP or VCC pin is routed in either trace, which is left to
// the operations. The two modules work in opposite order, Flash29Fxxx setting VPP before VCC and
// FlashAm29F040 VCC before VPP, so their traces can't share one expectation.
TEST_F(Flash29FTest, InitSetsTwelveVoltsVppAndTheSupply) {
  Select("P29F 3", "29F010");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingGndPin 20
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 120
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
  )")}));
  // FlashAm29F040 takes "vcc=" when it is given.
  Select("AMD29f040 3 vcc=4500", "AM29F010");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingGndPin 20
    --- flush
    CmdSetting SettingVccLevel 45
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 120
  )")}));
}

// ---------------------------------------------------------------- erase

TEST_F(Flash29FTest, Flash29FxxxErasesWithVppOnTheBootBlockRows) {
  Select("P29F 6", "29F001T");
  ParallelMemoryChip chip(model, 0x20000, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  // A byte cleared beforehand makes the 0xFF checked at the end proof that the chip model took the
  // command sequence as an erase, not just that the right lines were sent.
  chip.memory[0x1234] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  // VCC is routed and given 10 ms before VPP goes to socket pin 5, and the power check runs with
  // both supplies on, ahead of any command. On the way down VPP goes off before VCC. The erase
  // time is a fixed run of 30 long waits, each flushed on its own, with no status polling of the
  // chip.
  EXPECT_TRACE(Trace(),
               Join({{"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- flush",
                      "CmdWait10ms"},
                     AllPins(false), AllPins(true),
                     {"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms", "--- flush",
                      "CmdSetting SettingVppPin 5", "--- flush"},
                     PowerCheck(), {"CmdSetting SettingBusMode 15"}, Address(0, 0x20000),
                     {"CmdSetting SettingBusMode 15", "CmdPinHigh 28", "CmdPinLow 26"}, ChipErase(),
                     Repeat({"CmdWaitLong", "--- flush"}, 30),
                     {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[0x1234], 0xFF);
  // Without a VPP pin no VPP is routed, unless "tmp=5" asks for socket pin 5.
  Select("P29F 3", "29F010");
  Run(OpErase);
  // The switch-off lines carry pin 0, so a count of pin 5 sees only real routing. The result of
  // Run is left unchecked here because only the routing is in question.
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin 5"), 0);
  Select("P29F 3 tmp=5", "29F010");
  Run(OpErase);
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin 5"), 1);
}

// The erase of FlashAm29F040 opens with its unprotect; without "upr=" that only
// switches VPP and VCC off and drives the VCC pin low.
TEST_F(Flash29FTest, FlashAm29F040ErasesForTheChosenSeconds) {
  Select("AMD29f040 1", "AM29F256");
  optionRecord[128] = 4;  // 50 seconds: 1000 steps of 50 ms
  ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  // A flag left over from an earlier failure: the 0 expected from Run shows that this erase clears
  // it.
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  const Lines trace = Trace();
  // The expected head covers the unprotect, the supplies, the command sequence and just the first
  // 50 ms step. A full expectation would hold 50,000 wait lines, so the count and the tail below
  // vouch for the rest.
  const Lines head = Join({{"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- flush",
                            "CmdWait10ms", "CmdPinLow 36", "--- flush", "CmdSetting SettingVccPin 0", "--- flush",
                            "CmdWait10ms"},
                           AllPins(false), AllPins(true), {"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"},
                           PowerCheck(), {"CmdPinHigh 35", "CmdSetting SettingBusMode 15"}, Address(0, 0x8000),
                           {"CmdSetting SettingBusMode 15", "CmdPinHigh 28", "CmdPinLow 26"}, ChipErase(),
                           Lines(50, "CmdWait1ms"), {"--- flush"}});
  EXPECT_TRACE(Head(trace, head.size()), head);
  // Index 4 is the fifth label, 50 seconds: 50 s / 50 ms = 1000 steps, each made of 50 waits of 1
  // ms.
  EXPECT_EQ(Count(trace, "CmdWait1ms"), 1000 * 50);
  EXPECT_EQ(Tail(trace, 3), (Lines{"CmdWait1ms", "--- flush", "CmdSetting SettingVccPin 0"}));
  EXPECT_EQ(chip.erases, 1);
}

// Flash29FxxxUnprotect reads "upr=" at every call: method 0 holds A9 (socket pin
// 30) at the VPP level and pulses CE#; method 1 sets address 0x11240 and pulses CE#
// with VPP on OE# and on WE# (the second pin kept on firmware '2' only); any other
// value only ends as every method does: VPP off, VCC off, VPP off.
const Lines kUnprotectClosing = {"--- flush", "CmdSetting SettingVppPin 0", "--- flush",
                                 "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms",
                                 "--- flush", "CmdSetting SettingVppPin 0"};

// Method 1 on a 29F010 (A17 and A18 high by the row's fill).
Lines UnprotectMethodOne() {
  // The address goes out before VCC is on, and OE# and CE# are high before VPP reaches pins 28 and
  // 35. The unprotect pulse itself is CE# low for one long wait. 0x11240 needs 17 address bits, so
  // the selected row must be at least 128 KiB. The test of the Go button expects this same trace.
  return Join({Address(0x11240, 0x20000),
               {"CmdWaitLong", "--- flush", "CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"}, PowerCheck(),
               {"CmdPinHigh 28", "CmdPinHigh 26", "--- flush", "CmdSetting SettingVppPin 28", "--- flush",
                "CmdSetting SettingVppPin 35", "--- flush", "CmdPinLow 26", "CmdWaitLong", "CmdPinHigh 26"},
               kUnprotectClosing});
}

TEST_F(Flash29FTest, Flash29FxxxUnprotectsByTheMethodOfEachCall) {
  struct Case {
    const char* line;
    const char* name;
    Lines want;
  };
  // A line without "upr=" counts as method 0. For "upr=2" no method runs, so nothing is queued
  // ahead of the closing and its first flush marker is absent; hence the begin() + 1.
  const Case cases[] = {
      {"P29F 1", "29F256",
       Join({Address(0, 0x8000), {"CmdPort2 0x00", "CmdWait10ms", "CmdPinLow 26", "--- flush",
                                  "CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"},
             PowerCheck(), {"CmdPinHigh 30", "--- flush", "CmdSetting SettingVppPin 30", "--- flush", "CmdPinLow 28",
                            "CmdPinLow 26", "CmdWait10ms", "CmdPinHigh 26", "CmdWait10ms"},
             kUnprotectClosing})},
      {"P29F 3 upr=1", "29F010", UnprotectMethodOne()},
      {"P29F 3 upr=2", "29F010", Lines(kUnprotectClosing.begin() + 1, kUnprotectClosing.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    // Cleared first so that the 0 from Run means the method raised no error, without claiming that
    // it resets an old one.
    errorFlag = 0;
    EXPECT_EQ(Run(OpUnprotect), 0);
    EXPECT_TRACE(Trace(), c.want);
  }
  // The method is the device line's at the call: no init in between.
  Select("P29F 3 upr=1", "29F010");
  // Changing deviceLine behind Select's back separates a value read at the call from one stored
  // earlier. Methods 0 and 1 both route VCC to pin 36, so a count of 0 shows that the new "upr=2"
  // was used.
  deviceLine = "P29F 3 upr=2";
  Run(OpUnprotect);
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVccPin 36"), 0);
  // Weak power ends the method at the check, with VPP not yet routed; the check
  // routes the supplies off.
  Select("P29F 1", "29F256");
  model.SetPowerGood(false);
  errorFlag = 0;
  EXPECT_EQ(Run(OpUnprotect), 1);
  EXPECT_EQ(Tail(Trace(), 7), WeakPowerCheckEnd());
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin 30"), 0);
  model.SetPowerGood(true);
}

// The unprotect methods of "upr=", each the first step of the erase, and the
// whole answer to Unprotect's own code.
TEST_F(Flash29FTest, TheUnprotectMethods) {
  struct Case {
    const char* line;
    Lines steps;  // up to the closing VPP off, VCC off, VCC pin low
  };
  // These numbers don't match those of Flash29Fxxx: "upr=2" does nothing there but is a real
  // method here, close to that module's method 0. Only method 1 checks the power and uses address
  // 0x20, and it pulses CE# twice. Method 3 differs from method 2 in that it puts 0xFF on the data
  // port, adds VPP on pins 28 and 26, and pulses WE# instead of CE#.
  const Case cases[] = {
      {"AMD29f040 1 upr=1",
       Join({Address(0x20, 0x8000), {"CmdPinLow 36", "--- flush", "CmdSetting SettingVccPin 36", "--- flush",
                                     "CmdWait10ms"},
             PowerCheck(), {"CmdPinLow 28", "CmdPinHigh 26", "--- flush", "CmdSetting SettingVppPin 35", "--- flush",
                            "CmdWait1ms", "--- flush", "CmdSetting SettingVppPin 28", "--- flush"},
             Repeat({"CmdPinLow 26", "CmdWaitLong", "CmdPinHigh 26", "CmdWaitLong"}, 2), {"--- flush"}})},
      {"AMD29f040 1 upr=2",
       Join({Address(0, 0x8000), {"CmdPort2 0x00", "CmdPinLow 26", "--- flush", "CmdSetting SettingVccPin 36",
                                  "--- flush", "CmdWait10ms", "CmdPinHigh 30", "--- flush",
                                  "CmdSetting SettingVppPin 30", "--- flush", "CmdPinLow 28", "CmdPinLow 26",
                                  "CmdWait10ms", "CmdPinHigh 26", "CmdWait10ms", "--- flush"}})},
      {"AMD29f040 1 upr=3",
       Join({Address(0, 0x8000), {"CmdPort2 0xFF", "CmdPinLow 26", "--- flush", "CmdSetting SettingVccPin 36",
                                  "--- flush", "CmdWait10ms", "CmdPinHigh 30", "--- flush",
                                  "CmdSetting SettingVppPin 30", "--- flush", "CmdSetting SettingVppPin 28",
                                  "--- flush", "CmdPinLow 26", "--- flush", "CmdSetting SettingVppPin 26",
                                  "--- flush", "CmdPinLow 35", "CmdWait10ms", "CmdPinHigh 35", "CmdWait10ms",
                                  "--- flush"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AM29F256");
    // No chip is attached and the result is ignored, since only the opening of the erase is
    // compared.
    Run(OpErase);
    const Lines want = Join({c.steps, {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0",
                                       "--- flush", "CmdWait10ms", "CmdPinLow 36"}});
    EXPECT_TRACE(Head(Trace(), want.size()), want);
    // On its own code the routine sends the same; the VCC wait and the VCC pin's
    // low level stay queued for the next write.
    errorFlag = 0;
    EXPECT_EQ(Run(OpUnprotect), 0);
    // The three entries dropped are the flush marker, the 10 ms wait and the low level on pin 36.
    // What remains ends with VCC switched off. In the erase the same three do appear, because
    // later commands push them out.
    EXPECT_TRACE(Trace(), Head(want, want.size() - 3));
  }
}

// Run returns 0 with either method number, so only the trace tells whether a lock pulse was sent.
// With "upr=1", VPP sits on pins 30 and 28 and CE# is low while WE# is pulsed. With "upr=2" just
// the last five lines of that sequence remain: the wait and both supplies off.
TEST_F(Flash29FTest, FlashAm29F040LocksOnlyWithMethodOne) {
  Select("AMD29f040 1 upr=1", "AM29F256");
  errorFlag = 0;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({Address(0, 0x8000), {"--- flush", "CmdSetting SettingVccPin 36", "--- flush",
                                                   "CmdWait10ms"},
                              PowerCheck(), TraceText(R"(
    CmdPinHigh 35
    CmdPinLow 26
    --- flush
    CmdSetting SettingVppPin 30
    --- flush
    CmdSetting SettingVppPin 28
    --- flush
    CmdPinLow 35
    CmdPinHigh 35
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccPin 0
  )")}));
  Select("AMD29f040 1 upr=2", "AM29F256");
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), TraceText(R"(
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccPin 0
  )"));
}

// ---------------------------------------------------------------- write

TEST_F(Flash29FTest, TheTwoWritesTakeTheirBytesFromDifferentPlaces) {
  FillBuffer(codeBuffer, 0x400);
  // Flash29Fxxx: chip address a from buffer byte a, whatever buffer start says;
  // three CmdNop after each strobe.
  Select("P29F 1", "29F256");
  // A two-byte window inside block 0, with a buffer start that differs from the chip start, tells
  // the two address mappings apart.
  SetAddressWindow(0x100, 0x101, 0x10);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  Lines blocks;
  // Flash29Fxxx walks through the whole chip: 32 blocks, from 0 to 0x7C00, each get their address
  // and a flush although only block 0 holds bytes to program.
  for (int32_t block = 0; block < 0x7FFF; block += 1024) {
    Append(blocks, Address(static_cast<uint32_t>(block), 0x8000));
    if (block == 0) Append(blocks, Join({ProgramByte(0x100, codeBuffer[0x100], 0x8000, 3),
                                         ProgramByte(0x101, codeBuffer[0x101], 0x8000, 3)}));
    blocks.push_back("--- flush");
  }
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"}, PowerCheck(),
                              {"CmdSetting SettingBusMode 15", "CmdPinLow 26", "CmdPinHigh 28"}, blocks,
                              TraceText(R"(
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

  // FlashAm29F040: chip start maps to buffer start, the loop ends above chip end,
  // and the program wait is the list's: "80 uS" is eight CmdNop.
  Select("AMD29f040 1", "AM29F256");
  SetAddressWindow(0x100, 0x101, 0x10);
  // Index 5 is the sixth label, "80 uS", and gives eight CmdNop after the strobe, one for every 10
  // uS.
  optionRecord[129] = 5;
  EXPECT_EQ(Run(OpWrite), 0);
  // A single address line is expected, since the next block, 0x400, lies above chip end 0x101.
  // Chip address 0x100 takes buffer byte 0x10 + 0x100 - 0x100 = 0x10, and 0x101 takes 0x11.
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"}, PowerCheck(),
                              {"CmdSetting SettingBusMode 15", "CmdPinLow 26", "CmdPinHigh 28"}, Address(0, 0x8000),
                              ProgramByte(0x100, codeBuffer[0x10], 0x8000, 8),
                              ProgramByte(0x101, codeBuffer[0x11], 0x8000, 8), TraceText(R"(
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccPin 0
  )")}));
}

// "tmp=5" puts VPP on socket pin 5 while Flash29Fxxx writes.
TEST_F(Flash29FTest, Flash29FxxxWritesWithVppOnPin5WhenAsked) {
  Select("P29F 1 tmp=5", "29F256");
  SetAddressWindow(0, 0, 0);
  Run(OpWrite);
  // The write passes through 32 blocks, so a count of 1 also shows that VPP is routed once for the
  // whole write and not again for each block.
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin 5"), 1);
}

TEST_F(Flash29FTest, AFlashAm29F040WindowBeyondTheBufferSendsNothing) {
  Select("AMD29f040 1", "AM29F256");
  // The window asks for 0x8000 bytes where only 0x10 are left in the buffer. Both operations must
  // refuse before anything is written to the programmer, which is why the raw writes are checked
  // and not only the decoded trace. The log is cleared in each round so that one message can't
  // stand in for the other.
  SetAddressWindow(0, 0x7FFF, kCodeBufferSize - 0x10);
  for (int32_t code : {OpWrite, OpVerify}) {
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(LogLines(), Lines{"Address out of buffer! "});
  }
}

// ---------------------------------------------------------------- round trip, checks and read

TEST_F(Flash29FTest, EraseWriteVerifyAgainstTheChip) {
  ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  for (const char* line : {"P29F 1", "AMD29f040 1"}) {
    SCOPED_TRACE(line);
    Select(line, "29F256");
    // Both rounds use the same chip object, so it is filled with zeros again. Without that, an
    // erase that did nothing could go unnoticed in the blank check.
    std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
    FillBuffer(codeBuffer, 0x8000);
    // Index 0 picks the shortest erase delay, 10 seconds of queued waits.
    optionRecord[128] = 0;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(Run(OpBlank), 0);
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(Run(OpVerify), 0);
    EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
    // Two damaged bytes, so that the reported address shows the verify keeps the first mismatch,
    // 0x5432, and isn't overwritten by the one at 0x6000. The error data is the byte read from the
    // chip, not the one in the buffer.
    chip.memory[0x5432] ^= 0x08;
    chip.memory[0x6000] ^= 0x08;
    EXPECT_EQ(Run(OpVerify), 1);
    EXPECT_EQ(errorAddress, 0x5432);
    EXPECT_EQ(errorData, chip.memory[0x5432]);
    EXPECT_EQ(Trace().back(), "CmdSetting SettingVccPin 0");
    EXPECT_EQ(Run(OpBlank), 1);
    EXPECT_EQ(errorAddress, 0);
    MainForm->RichEdit2->Clear();
  }
}

// Blank covers the whole chip whatever chip start and chip end say.
TEST_F(Flash29FTest, BlankChecksTheWholeChip) {
  Select("P29F 1", "29F256");
  // Chip start above chip end makes an empty window: a blank check that followed it would compare
  // nothing and pass. The one bad byte is the chip's last, so finding it takes all 0x8000 / 1024 =
  // 32 blocks.
  SetAddressWindow(0x400, 0x3FF, 0);
  ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::FlashAddressPins());
  chip.memory[0x7FFF] = 0xFE;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x7FFF);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "--- read 1024"), 32);
  const Lines head = Join({{"CmdSetting SettingGndPin 20", "--- flush", "CmdSetting SettingVccPin 36", "--- flush",
                            "CmdWait10ms"},
                           PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"},
                           Address(0, 0x8000), ParBlockRead()});
  EXPECT_TRACE(Head(trace, head.size()), head);
}

TEST_F(Flash29FTest, VerifyMapsTheWindowByModule) {
  ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::FlashAddressPins());
  for (const char* line : {"P29F 1", "AMD29f040 1"}) {
    SCOPED_TRACE(line);
    Select(line, "29F256");
    SetAddressWindow(0x400, 0x7FF, 0x10);
    const bool window = std::string(line) != "P29F 1";
    // Flash29Fxxx compares chip address a with buffer byte a, while FlashAm29F040 starts at buffer
    // start: 0x400 goes with 0x10 and 0x7FF with 0x40F. The second round still catches the wrong
    // mapping although the first round's data stays in the buffer. It overwrites bytes 0x400 to
    // 0x40F, so buffer byte 0x400 holds 0x50, the value for chip address 0x7F0, while chip byte
    // 0x400 is 0.
    for (int32_t a = 0x400; a <= 0x7FF; ++a) chip.memory[a] = codeBuffer[window ? 0x10 + a - 0x400 : a] = static_cast<uint8_t>(a * 11);
    EXPECT_EQ(Run(OpVerify), 0);
    // Blocks up to the chip's end are read; only the window is compared.
    EXPECT_EQ(Count(Trace(), "--- read 1024"), 32);
  }
}

TEST_F(Flash29FTest, ReadPlacesEveryBlockAndResetsTheAddressWords) {
  Select("AMD29f040 2", "AM29F512");
  // A narrow window that the read must ignore: it fetches the whole chip to buffer byte 0, then
  // leaves start 0, end 0xFFFF and buffer start 0 in words 64 to 66.
  SetAddressWindow(0x10, 0x20, 0x30);
  ParallelMemoryChip chip(model, 0x10000, ParallelMemoryChip::FlashAddressPins());
  // i * 7 alone repeats every 256 bytes, which would make the 1 KiB blocks identical. Adding the
  // block number, 0 to 63, makes a block stored in the wrong place show up.
  for (size_t i = 0; i < chip.memory.size(); ++i) chip.memory[i] = static_cast<uint8_t>(i * 7 + i / 1024);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(optionRecord[64], 0u);
  EXPECT_EQ(optionRecord[65], 0xFFFFu);
  EXPECT_EQ(optionRecord[66], 0u);
  const Lines trace = Trace();
  const Lines head = Join({{"CmdPinLow 26", "CmdPinLow 28", "--- flush", "CmdSetting SettingGndPin 20", "--- flush",
                            "CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"},
                           PowerCheck(), {"CmdSetting SettingBusMode 12"}, Address(0, 0x10000),
                           {"CmdPinHigh 35", "CmdPinLow 28", "CmdPinLow 26", "--- flush"}, Address(0, 0x10000),
                           ParBlockRead()});
  EXPECT_TRACE(Head(trace, head.size()), head);
  // AllPins gives 41 lines, and the VCC switch-off makes 42. Change this number if the count of
  // driven pins changes.
  EXPECT_EQ(Tail(trace, 42), Join({AllPins(false), {"CmdSetting SettingVccPin 0"}}));
}

TEST_F(Flash29FTest, Identification) {
  Select("P29F 1", "29F256");
  // Flash29Fxxx takes its two identification bytes from pin samples, so queued replies are enough.
  // FlashAm29F040 below reads a whole block with VPP on pin 30 (A9) and picks bytes 0, 1 and 2 as
  // manufacturer, device and protection, so it needs a chip with a signature.
  model.QueueSamples({0x01, 0x20});
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"01,20"});

  MainForm->RichEdit2->Clear();
  Select("AMD29f040 1", "AM29F256");
  ParallelMemoryChip chip(model, 0x8000, ParallelMemoryChip::FlashAddressPins());
  chip.signature = {{0, 0x01}, {1, 0xA4}, {2, 0x00}};
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Join({Address(0, 0x8000), {"--- flush", "CmdSetting SettingVccPin 36", "--- flush",
                                                   "CmdWait10ms", "--- flush", "CmdSetting SettingVppPin 30",
                                                   "--- flush"},
                              PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinHigh 35", "CmdPinLow 28",
                                             "CmdPinLow 26", "--- flush"},
                              ParBlockRead(), {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(LogLines(), Lines{"MFG:01, Device:a4, Protect:00"});
}

// The shell sends Unprotect by its code when the operation list holds it: "Go"
// runs the bound line's routine through the shell's run path.
TEST_F(Flash29FTest, GoSendsUnprotectByItsCode) {
  // With the pin check off, the trace is expected to hold the unprotect lines and nothing more.
  pinCheckEnabled = 0;
  Select("P29F 3 upr=1", "29F010");
  operationList.count = 1;
  // Entry 0 of the operation list pairs with item 0 of the check list, so the code and the ticked
  // item have to be set up at the same position.
  operationList.codes[0] = OpUnprotect;
  MainForm->CheckListBox1->ClearItems();
  MainForm->CheckListBox1->AddItem("Unprotect");
  MainForm->CheckListBox1->SetChecked(0, true);
  MainForm->RichEdit2->Clear();
  MainForm->ButtonGo->Click();
  EXPECT_TRACE(Trace(), UnprotectMethodOne());
  EXPECT_EQ(errorFlag, 0);
  const Lines log = LogLines();
  // An assertion that ends the test, since the lines below index the log and would run past its
  // end if a message were missing.
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], "Start go...");
  // rfind with position 0 tests for a prefix only, because the text after it reports the time
  // taken and varies from run to run.
  EXPECT_EQ(log[1].rfind("Complete,  the work expend ", 0), 0u) << log[1];
}

}  // namespace
