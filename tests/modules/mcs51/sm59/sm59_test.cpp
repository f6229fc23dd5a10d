// Sm59064 ("SM59064"), Sm59128 ("SM59128") and Msu295x ("MSU2958"): the SM59 and
// MSU295x chips in parallel mode; traces written from the modules' tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_entries.h"
#include "sm_module_test.h"

namespace {

using namespace mcs51test;
using qeltest::ParallelChip40;

// ---------------------------------------------------------------- what the three show

struct DescribeCase {
  // What Select gets: the name of the module and the number of its sub-type.
  const char* line;
  std::vector<std::string> general;
};

// The order of the entries counts, as the lists are compared line by line: SM59064 has WriteCfg
// before Erase, SM59128 has it after Verify, and MSU2958 has neither WriteCfg nor EraseIsp.
const DescribeCase kDescribed[] = {
    {"SM59064 1",
     {"$Fonc:", "34 EraseIsp", "25 WriteCfg", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
      "$DisTool:", "28,30,31,", "$Radio1:02,ISP space", "0: No ISP", "1: FE00-FFFF", "2: FC00-FFFF",
      "3: FA00-FFFF", "4: F800-FFFF", "5: F600-FFFF", "6: F400-FFFF", "7: F200-FFFF", "8: F000-FFFF"}},
    {"SM59128 1",
     {"$Fonc:", "34 EraseIsp", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 WriteCfg", "26 Security",
      "$DisTool:", "28,30,31,", "$Radio1:02,ISP space", "0: No ISP", "1: FE00-FFFF", "2: FC00-FFFF",
      "3: FA00-FFFF", "4: F800-FFFF", "5: F600-FFFF", "6: F400-FFFF", "7: F200-FFFF", "8: F000-FFFF"}},
    {"MSU2958 1",
     {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security", "$DisTool:", "25,28,29,30,31,",
      "$Radio1:01,Era Delay(擦除延迟)", "0.5 秒", "1  秒", "2  秒"}},
};

// Serves the tests that run over all three modules. It defines no symbols of its own, so they
// compare plain values or sequences of built-in symbols.
class Sm59FamilyTest : public Mcs51ModuleTest {};

TEST_F(Sm59FamilyTest, DescribeTheScriptAndTheStandardPackage) {
  for (const DescribeCase& c : kDescribed) {
    SCOPED_TRACE(c.line);
    Select(c.line, "SM59064");
    ScriptLines want(c.general.begin(), c.general.end());
    // The three modules share these last lines, so the table leaves them out.
    want.insert(want.end(), {"$Grid1:", "$end"});
    EXPECT_EQ(Describe(), want);
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x0FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
    EXPECT_EQ(LoadedDesign(), "qel6620.bit");
    EXPECT_EQ(vccPin, 40);
    EXPECT_EQ(vppPin, 31);

    // Only the package suffix changes. VCC moves from pin 40 to 42 and VPP from 31 to 33, and
    // another design is loaded.
    Select(c.line, "SM59064*P44");
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x0FFF, 0, 0, 8, 0, 20, 0x7FEFFDFF, 0x1FE}));
    EXPECT_EQ(LoadedDesign(), "qel6620at51plcc44.bit");
    EXPECT_EQ(vccPin, 42);
    EXPECT_EQ(vppPin, 33);
  }
}

TEST_F(Sm59FamilyTest, InitRoutesGroundAndSetsTheLevelsInTheModulesOrder) {
  const struct {
    const char* line;
    // The order is part of the check, since each level is a write of its own: the two SM59 modules
    // set VCC first, MSU2958 sets VPP first.
    const char* levels;
  } cases[] = {
      {"SM59064 1", "RouteGndToPin(20), VCC 4400, VPP 0"},
      {"SM59128 1", "RouteGndToPin(20), VCC 4400, VPP 5000"},
      {"MSU2958 1", "RouteGndToPin(20), VPP 0, VCC 5000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "SM59064");
    Init();
    EXPECT_TRACE(RawTrace(), Join({LoadBitstream(), SequenceTrace().Add(c.levels).Sent()}));
  }
}

// ---------------------------------------------------------------- Sm59064

class Sm59064Test : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    Select("SM59064 1", "SM59064");
    optionRecord[128] = 0;  // "0: No ISP" (the list starts at item 2)
  }
  // The symbols of this class: S is the set-up with its flush, A the address from DefineAddress, M
  // the levels of pins 14 and 15, and P the programming of one byte.
  SequenceTrace Notation() override {
    SequenceTrace t;
    t.Define("S",
             "RouteGndToPin(20), ReleasePin(40, true), VCC off, RouteClockToPin(0), ReleasePin(18, true), "
             "RouteClockToPin(19), Bus 7, L31 H30 H29 H17 L10 L11 L12 L13, VCC on, L9 H9, W10ms, F");
    DefineAddress(t, 30);
    t.Define("M", [](SequenceTrace& trace, int32_t v) {
      // Bit 0 goes to pin 14 and bit 1 to pin 15, so M 1 gives H14 L15 and M 3 raises both.
      trace.Put(v & 1 ? "CmdPinHigh 14" : "CmdPinLow 14").Put(v & 2 ? "CmdPinHigh 15" : "CmdPinLow 15");
    });
    // The value is on the bus before pin 30 drops; pin 17 is pulsed and the 50 us pass while pin
    // 30 is still low.
    t.Define("P", [](SequenceTrace& trace, int32_t v) { trace.Add("D " + HexValue(v) + ", L30 L17 H17 W50us H30"); });
    return t;
  }
  // 0x20000 bytes are the 0x200 pages of 256 that sub-type 7 reads; the 0x1000 bytes of sub-type 1
  // lie at the bottom.
  ParallelChip40 chip{model, ParallelChip40::Sm59Layout(), 0x20000};
};

TEST_F(Sm59064Test, ReadBlankAndVerifyRunTheirPageLoops) {
  // The odd factor gives 256 different values in a page, so a read that is shifted within a page
  // fails the compare.
  for (int32_t i = 0; i < 0x1000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 5 + 1);
  EXPECT_EQ(Run(OpRead), 0);
  // Read sends the queue after the power check, before the first page; Verify and Blank have no F
  // at that place.
  EXPECT_TRACE(Trace(),
               Sequence("VCC 4400, S, L30 L29, VPP off, M 0, PWR, F, " + PageReads(0x0FFF) + "H30, VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));

  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, L30 L29, VPP off, M 0, PWR, " + PageReads(0x0FFF) +
                                 "H30, VPP off, VCC off"));
  // The difference is in the very last byte, so all 16 pages are still read. The run then ends
  // with VCC off alone, without the H30 and VPP off of a Verify that passes.
  codeBuffer[0x0FFF] ^= 0x40;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x0FFF);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, L30 L29, VPP off, M 0, PWR, " + PageReads(0x0FFF) + "VCC off"));

  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  // A flag left at 1 by an earlier run must not make Blank report a failure on an empty chip.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, PWR, L30 L29, VPP off, M 0, " + PageReads(0x0FFF) +
                                 "H30, VPP off, VCC off"));
  // 0x234 is in the third page, so the reads stop at 0x0300. A Blank that fails leaves out H30 but
  // still routes VPP off.
  chip.memory[0x234] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x234);
  EXPECT_EQ(errorData, 0x00);
  EXPECT_TRACE(Trace(),
               Sequence("VCC 4400, S, PWR, L30 L29, VPP off, M 0, " + PageReads(0x0300) + "VPP off, VCC off"));
}

TEST_F(Sm59064Test, WriteProgramsEveryBytePageByPage) {
  FillBuffer(codeBuffer, 0x1000);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, H29, Bus 15, A 0, M 0, PWR, " + PageWrites(codeBuffer, 0x0FFF) +
                                 "H30, VPP off, VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));
}

TEST_F(Sm59064Test, EraseLockAndTheIspArea) {
  // Zeros first, so that the 0xFF found afterwards can only come from the erase.
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  Run(OpErase);
  // The 8 waits of 100 ms are flushed one by one, so 800 ms pass in eight writes and not in a
  // single long queue.
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, Bus 15, A 0xFFFF, D 0xFF, H17 H29 L30, M 3, PWR, L17 H17, "
                                 "8 x (WL, F), H30, VCC off"));
  EXPECT_EQ(chip.memory[0x0ABC], 0xFF);

  Run(OpLock);
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, A 0, Bus 15, D 0xFF, PWR, M 1, H29 L30 L17 H17, 3 x W100us, H30, "
                                 "VCC off"));
  Run(OpEraseIsp);
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, Bus 15, A 0x100, D 0xFF, H17 H29 L30, M 0, H13, PWR, L17 H17, "
                                 "W10ms, H30, VCC off"));
}

// The ISP size goes out as the address (size | 0x80) x 2: 0x104 for 2 (port 0 =
// 0x04, pin 21 high).
TEST_F(Sm59064Test, WriteConfigSendsTheIspSizeAsAnAddress) {
  optionRecord[128] = 2;
  Run(OpWriteConfig);
  // The address for size 0, (0 | 0x80) x 2 = 0x100, goes out first as in EraseIsp; the one with
  // the chosen size follows after M 0 and is the one that stands when pin 17 is pulsed.
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, Bus 15, A 0x100, D 0xFF, H17 H29 L30, M 0, A 0x104, H13 H11 H10, "
                                 "PWR, L17 H17, 2 x W100us, H30, VCC off"));
  const Lines trace = Trace();
  // AddressLines spells the commands out from a pin list, bit 8 on the first pin, so the address
  // is also checked against literal lines. The search below wants them one right after another.
  const Lines at104 = AddressLines(0x104, {21, 22, 23, 24, 25, 26, 27, 28});
  EXPECT_EQ(at104[0], "CmdPort0 0x04");
  EXPECT_EQ(at104[1], "CmdPinHigh 21");
  EXPECT_NE(std::search(trace.begin(), trace.end(), at104.begin(), at104.end()), trace.end());
}

// ReadConfig stores the size the chip gives below 16 (9 to 15 too, beyond the
// list), and 0 for 16 and above.
TEST_F(Sm59064Test, ReadConfigStoresTheIspSizeTheChipGives) {
  // The log counts 512 bytes for each step of the size: 9 x 512 = 4608. From 16 on nothing is
  // logged.
  const struct {
    uint8_t chipByte;
    uint32_t stored;
    std::vector<std::string> log;
  } cases[] = {
      {2, 2, {"ISP=2,(1024 bytes)"}},
      {0, 0, {"ISP=0,(0 bytes)"}},
      {9, 9, {"ISP=9,(4608 bytes)"}},
      {15, 15, {"ISP=15,(7680 bytes)"}},
      {16, 0, {}},
      {0xFF, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.chipByte));
    chip.configByte = c.chipByte;
    // No case expects 5, so a 0 found afterwards was stored by ReadConfig and is not left over.
    optionRecord[128] = 5;
    MainForm->RichEdit2->Clear();
    Run(OpReadConfig);
    EXPECT_EQ(optionRecord[128], c.stored);
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, L30 L29, VPP off, M 1, PWR, F, ReadReply256, H30, VCC off"));
  }
}

// With ISP size 2 on the 64 KiB row, Blank and Verify end after the page
// 0xFB00-0xFBFF; Read and Write still cover 0xFC00-0xFFFF.
TEST_F(Sm59064Test, TheIspAreaIsLeftOutOfBlankAndVerifyOnly) {
  Select("SM59064 6", "SM59064");
  optionRecord[128] = 2;
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  // The one byte that is neither blank nor equal to the buffer: Blank and Verify return 0 only if
  // they leave it out of the compare.
  chip.memory[0xFC00] = 0x12;  // inside the ISP area
  std::fill_n(codeBuffer, 0x10000, 0xFF);

  const struct {
    int32_t code;
    // Size 2 is 2 x 512 bytes, or 4 pages, and 0x100 - 4 = 0xFC. Verify has to come before Read,
    // which copies the 0x12 into the buffer and would leave no difference to find.
    int pages;  // pages addressed
  } cases[] = {{OpBlank, 0xFC}, {OpVerify, 0xFC}, {OpRead, 0x100}, {OpWrite, 0x100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Run(c.code), 0);
    const Lines trace = Trace();
    const Lines last = AddressLines((c.pages - 1) * 256, {21, 22, 23, 24, 25, 26, 27, 28});
    const Lines next = AddressLines(c.pages * 256, {21, 22, 23, 24, 25, 26, 27, 28});
    EXPECT_NE(std::search(trace.begin(), trace.end(), last.begin(), last.end()), trace.end());
    // The page after the last one must not be addressed. With 0x100 pages the 64 KiB row has no
    // next page, so the check does not apply.
    if (c.pages < 0x100) {
      EXPECT_EQ(std::search(trace.begin(), trace.end(), next.begin(), next.end()), trace.end());
    }
    if (c.code == OpWrite) {
      // The reach of Write is counted by the pulses of pin 17, one for each byte; that of the
      // others by their replies of 256 bytes.
      EXPECT_EQ(Count(trace, "CmdPinLow 17"), 0x10000);
    } else {
      EXPECT_EQ(Count(trace, "--- read 256"), c.pages);
    }
  }
}

// The ISP size counts as its nearest size: an unset choice (-1) as "0: No ISP",
// so Blank and Verify compare every page and a byte that differs fails them; a
// size beyond 15 as 15 (the chip's 9 to 15, which ReadConfig stores, stay as
// they are).
TEST_F(Sm59064Test, TheIspSizeCountsAsItsNearestSize) {
  // As a signed number this is -1, which lies below the smallest size.
  optionRecord[128] = 0xFFFFFFFF;
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, PWR, L30 L29, VPP off, M 0, " + PageReads(0x0FFF) +
                                 "H30, VPP off, VCC off"));
  // The last byte of the row: if -1 were taken as a huge size, the page holding it would drop out
  // of the compare and Blank would pass.
  chip.memory[0x0FFF] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x0FFF);
  std::fill_n(codeBuffer, 0x1000, 0xFF);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x0FFF);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, L30 L29, VPP off, M 0, PWR, " + PageReads(0x0FFF) + "VCC off"));

  Select("SM59064 6", "SM59064");
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  const struct {
    uint32_t size;
    // One step of the size takes 2 pages: 15 leaves 0x100 - 30 = 0xE2 and 12 leaves 0x100 - 24 =
    // 0xE8. 40 is cut to 15, and -1 leaves nothing out.
    int pages;  // pages compared on the 64 KiB row
  } cases[] = {{0xFFFFFFFF, 0x100}, {40, 0xE2}, {15, 0xE2}, {12, 0xE8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    optionRecord[128] = c.size;
    EXPECT_EQ(Run(OpBlank), 0);
    EXPECT_EQ(Count(Trace(), "--- read 256"), c.pages);
  }
}

// Only sub-type 7 drives address bit 16 on pin 30.
TEST_F(Sm59064Test, OnlySubType7DrivesPin30InTheAddressRoutine) {
  for (int32_t subType = 1; subType <= 7; ++subType) {
    SCOPED_TRACE(subType);
    Select("SM59064 " + std::to_string(subType), "SM59064");
    Run(OpRead);
    const Lines trace = Trace();
    // Sub-type 7 sets pin 30 once for each of its 0x200 pages; for the others the address routine
    // must not touch the pin at all.
    const int pages = subType == 7 ? 0x200 : 0;
    // H30 of the set-up, L30 of the read mode and H30 at the end, then the address routine's.
    EXPECT_EQ(Count(trace, "CmdPinLow 30") + Count(trace, "CmdPinHigh 30"), 3 + pages);
    if (subType == 7) {
      // Bit 16 is set in the upper 0x100 pages alone. The 2 are the H30 of the set-up and the H30
      // at the end.
      EXPECT_EQ(Count(trace, "CmdPinHigh 30"), 2 + 0x100);
    }
  }
}

// ---------------------------------------------------------------- Sm59128

class Sm59128Test : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    Select("SM59128 1", "SM59128");
    optionRecord[128] = 0;  // "0: No ISP" (the list starts at item 2)
  }
  // Differs from the SM59064 symbols in the strobe, which is on pin 31 here, and in S, which
  // routes no ground and has no VCC off but waits 10 ms twice.
  SequenceTrace Notation() override {
    SequenceTrace t;
    // S uses M before M is defined below. That works because the text is parsed when S runs, not
    // when it is defined.
    t.Define("S",
             "ReleasePin(40, true), ReleasePin(18, true), RouteClockToPin(19), Bus 7, H31 H29 H17 L10 L11 L12 L13, "
             "M 3, L9, VCC on, W10ms, H9, W10ms, F");
    // Pin 30 can carry address bit 16 without a conflict, since the strobe is on pin 31.
    DefineAddress(t, 30);
    t.Define("M", [](SequenceTrace& trace, int32_t v) {
      trace.Put(v & 1 ? "CmdPinHigh 14" : "CmdPinLow 14").Put(v & 2 ? "CmdPinHigh 15" : "CmdPinLow 15");
    });
    // The same cycle as for SM59064, with pin 31 held low around the pulse of pin 17.
    t.Define("P", [](SequenceTrace& trace, int32_t v) { trace.Add("D " + HexValue(v) + ", L31 L17 H17 W50us H31"); });
    return t;
  }
  ParallelChip40 chip{model, ParallelChip40::Sm59Layout(), 0x20000};
};

TEST_F(Sm59128Test, ReadBlankVerifyAndWriteStrobeOnPin31) {
  // The first byte is 0 x 3 + 7 = 7 and not 0xFF, so the Blank further down fails at address 0
  // after a single page.
  for (int32_t i = 0; i < 0x1000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 3 + 7);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(),
               Sequence("VCC 4400, S, L31 L29, VPP off, M 0, PWR, F, " + PageReads(0x0FFF) + "H31, VCC off"));
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, L31 L29, VPP off, M 0, PWR, " + PageReads(0x0FFF) +
                                 "H31, VPP off, VCC off"));
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, PWR, L31 L29, VPP off, M 0, " + PageReads(0x100) + "VPP off, VCC off"));

  // Write sets no level of its own, nor clears the flag.
  errorFlag = 0;
  FillBuffer(codeBuffer, 0x1000);
  // Blank memory first, so that the bytes compared at the end come from Write and not from the
  // pattern above.
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Sequence("S, H29, Bus 15, A 0, M 0, PWR, " + PageWrites(codeBuffer, 0x0FFF) +
                                 "H31, VPP off, VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));
}

TEST_F(Sm59128Test, EraseAndLockHaveNoPowerCheck) {
  // The model reports bad power from here on. Both operations must still return 0, and their
  // sequences hold no PWR.
  model.SetPowerGood(false);
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  // Ten waits of 100 ms, each flushed by itself, make one second. Pin 17 is high again by then,
  // while pin 31 stays low until they are over.
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, Bus 15, A 0, D 0xFF, H17 H29 H31 H10 H11 L12 L13 L14 L15 L31 L17, "
                                 "2 x W100us, H17, 10 x (WL, F), H31, W1ms, VCC off"));
  EXPECT_EQ(Run(OpLock), 0);
  // After the strobe has gone high again, Lock sets the bus mode and puts 0xFF on the bus a second
  // time before VCC goes off.
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, Bus 15, A 0, D 0xFF, H17 H29 H31 H10 L11 L12 L13 L14 L15 L31 L17 H17, "
                                 "W10ms, H31, Bus 15, D 0xFF, VCC off"));
}

TEST_F(Sm59128Test, TheIspAreaCycles) {
  Run(OpEraseIsp);
  // The steps are flushed one by one: pin 31 low, pin 17 low for 10 ms, pin 17 high for 10 ms, pin
  // 31 high. The order of these writes is what the test pins down.
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, Bus 7, A 0x100, H17 H29 H31 H10 H11 L12 L13 L14 H15, F, L31, F, "
                                 "L17, F, W10ms, H17, F, W10ms, H31, F, VCC off"));
  // Just the 0x03 counts: (0x03 | 0x80) x 2 = 0x106, the address below. Pins 12 and 13 are high
  // for this cycle and low for EraseIsp.
  optionRecord[128] = 0x103;  // its low byte
  Run(OpWriteConfig);
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, Bus 7, A 0x106, H17 H29 H31 H10 H11 H12 H13 L14 H15, F, L31, F, "
                                 "L17, F, W10ms, H17, F, W10ms, H31, F, VCC off"));
}

// The ISP size counts as its nearest item of the list: -1 as "0: No ISP", 9 and
// beyond as "8: F000-FFFF".
TEST_F(Sm59128Test, TheIspSizeCountsAsItsNearestItem) {
  optionRecord[128] = 0xFFFFFFFF;
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  // 0x0ABC lies in the page at 0x0A00, so Blank stops after 11 pages, hence the limit 0x0B00
  // below.
  chip.memory[0x0ABC] = 0x5A;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x0ABC);
  EXPECT_EQ(errorData, 0x5A);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, PWR, L31 L29, VPP off, M 0, " + PageReads(0x0B00) + "VPP off, VCC off"));
  // With the buffer equal to the chip, Verify must pass over the same byte that made Blank fail,
  // and it has to read all 16 pages to do so.
  std::copy(chip.memory.begin(), chip.memory.begin() + 0x1000, codeBuffer);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, L31 L29, VPP off, M 0, PWR, " + PageReads(0x0FFF) +
                                 "H31, VPP off, VCC off"));

  Select("SM59128 6", "SM59128");
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  const struct {
    uint32_t size;
    // The list ends at 8, which takes 16 pages and leaves 0xF0; 3 takes 6 and leaves 0xFA. 0x103
    // counts as beyond the list here, although WriteConfig takes its low byte 3.
    int pages;  // pages compared on the 64 KiB row
  } cases[] = {{0xFFFFFFFF, 0x100}, {9, 0xF0}, {0x103, 0xF0}, {8, 0xF0}, {3, 0xFA}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    optionRecord[128] = c.size;
    EXPECT_EQ(Run(OpBlank), 0);
    EXPECT_EQ(Count(Trace(), "--- read 256"), c.pages);
  }
}

TEST_F(Sm59128Test, ReadConfigStoresUpTo8) {
  const struct {
    uint8_t chipByte;
    uint32_t stored;
    // The byte is logged in hexadecimal even when it is above 8 and 0 is stored in its place.
    const char* log;
  } cases[] = {{3, 3, "ISP=03,"}, {8, 8, "ISP=08,"}, {9, 0, "ISP=09,"}, {0xFF, 0, "ISP=ff,"}};
  Select("SM59128 7", "SM59128");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    chip.configByte = c.chipByte;
    optionRecord[128] = 5;
    MainForm->RichEdit2->Clear();
    Run(OpReadConfig);
    EXPECT_EQ(optionRecord[128], c.stored);
    EXPECT_EQ(LogLines(), std::vector<std::string>{c.log});
    // The address is the top one of 128 KiB, with bit 16 set, and a single reply of 256 bytes
    // follows; no pages are stepped through.
    EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, A 0x1FFFF, H10 L11 L12 L13 L14 L15 L29 L31 L29, F, ReadReply256, "
                                   "H31, VCC off"));
  }
}

// ---------------------------------------------------------------- Msu295x

class Msu295xTest : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    Select("MSU2958 1", "MSU2951");
  }
  SequenceTrace Notation() override {
    SequenceTrace t;
    // Pin 19 gets no routed clock but 48 pulses made by commands, with one CmdNop after each edge.
    // A pulse takes 2 + 1 + 2 + 1 = 6 bytes, so the 288 bytes run over several packets and fillers
    // can fall among them.
    t.Define("S",
             "DisablePinDrivers, RouteGndToPin(20), ReleasePin(40, true), VCC off, RouteClockToPin(0), "
             "ReleasePin(18, true), ReleasePin(19, false), L19, Bus 7, L19, VCC on, "
             "H17 H30 L29 L10 L11 L12 L13 L14 L15 H31 L9 H9, 48 x (H19, CmdNop, L19, CmdNop), F");
    // No pin is given for bit 16: 0x8000 bytes need no more than address bits 0 to 14.
    DefineAddress(t);
    // Unlike in the SM59 symbols, pin 30 goes high before the wait, and the wait is 100 us.
    t.Define("P", [](SequenceTrace& trace, int32_t v) { trace.Add("D " + HexValue(v) + ", L30 L17 H17 H30 W100us"); });
    return t;
  }
  ParallelChip40 chip{model, ParallelChip40::Msu295xLayout(), 0x8000};
};

TEST_F(Msu295xTest, ReadBlankVerifyWriteAndLock) {
  // The byte at address 0 is 0x5A, so the Blank below fails in the first page. The cast keeps the
  // low eight bits, so the pattern repeats in every page.
  for (int32_t i = 0; i < 0x1000; ++i) chip.memory[i] = static_cast<uint8_t>(i ^ 0x5A);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("S, L29 H30 L30 H17, VPP on, PWR, F, " + PageReads(0x0FFF) + "VPP off, VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("S, L29 H30 L30, VPP on, PWR, " + PageReads(0x0FFF) + "VPP off, VCC off"));
  // 0x456 is in the fifth page, hence the limit 0x0500 of the reads below.
  codeBuffer[0x456] ^= 1;
  EXPECT_EQ(Run(OpVerify), 1);
  // A difference routes VPP, then VCC, off, as a Blank that fails does.
  EXPECT_TRACE(Trace(), Sequence("S, L29 H30 L30, VPP on, PWR, " + PageReads(0x0500) + "VPP off, VCC off"));
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_TRACE(Trace(), Sequence("S, L29 H30 L30, VPP on, PWR, " + PageReads(0x0100) + "VPP off, VCC off"));

  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  FillBuffer(codeBuffer, 0x1000);
  errorFlag = 0;  // Write leaves the flag of the Blank that failed
  EXPECT_EQ(Run(OpWrite), 0);
  // S leaves pins 14 and 15 low; Write raises both before VPP comes on, while the reads leave them
  // low.
  EXPECT_TRACE(Trace(), Sequence("S, H14 H15, Bus 15, H29, VPP on, PWR, " + PageWrites(codeBuffer, 0x0FFF) +
                                 "VPP off, VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));

  Run(OpLock);
  EXPECT_TRACE(Trace(), Sequence("S, VPP on, PWR, Bus 15, D 0xFF, A 0, L10 L11 L12 L13 L16 L14 H15 H29 L30 L17 H17, "
                                 "3 x W100us, H30 H29, 2 x W10ms, VPP off, VCC off"));
}

// A clearing pass with 0x00, then the erase with the delay chosen: 5, 10 or 20
// waits of 100 ms before one flush (a choice beyond the list counts as its
// nearest item). VCC stays routed.
TEST_F(Msu295xTest, EraseClearsThenWaitsTheChosenDelay) {
  const struct {
    uint32_t choice;
    // 0xFFFFFFFF counts as -1, so the nearest item is the first one with 5 waits, not the last.
    int waits;
  } cases[] = {{0, 5}, {1, 10}, {2, 20}, {3, 20}, {0xFFFFFFFF, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    optionRecord[128] = c.choice;
    std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
    Run(OpErase);
    // The pass with 0x00 and the erase each begin with S, so the whole set-up goes out twice; the
    // power check belongs to the second. The first pass ends with a flush of its own.
    EXPECT_TRACE(Trace(), Sequence("S, A 0, Bus 15, D 0x00, H29 L30 L17 H17, W1ms, H30 L29, F, "
                                   "S, PWR, A 0, Bus 15, D 0xFF, H29 L30 L17 H17, " +
                                   std::to_string(c.waits) + " x WL, F, H30 L29"));
    const std::vector<Lines> blocks = Blocks(Trace());
    EXPECT_EQ(Count(blocks.back(), "CmdWaitLong"), c.waits);  // in the last write
    // H30 and L29 come after the last F, so they are no part of this write and a wait has to end
    // it.
    EXPECT_EQ(blocks.back().back(), "CmdWaitLong");
    EXPECT_EQ(chip.memory[0x100], 0xFF);
    EXPECT_EQ(model.VccPins(), (std::set<int>{40}));
  }
}

}  // namespace
