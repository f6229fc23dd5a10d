// At89S8253 ("AT89S8253"): code flash and data EEPROM in parallel mode, page writes.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"

namespace {

using namespace mcs51test;  // the 8051 test kit
using qeltest::ChipMode;
using qeltest::ChipStrobe;
using qeltest::ParallelChip40;

// Bits 8-13 on pins 21-26, 14 on pin 27, 15 on pin 28.
Lines Address(int32_t address) { return mcs51test::AddressLines(address, {21, 22, 23, 24, 25, 26, 27, 28}); }

// Modes on P3.3-P3.7.
Lines Mode(const std::string& levels) { return PinLevels({13, 14, 15, 16, 17}, levels); }

// The end is exclusive: 0 to 0x3000 is 48 blocks of 256 bytes, and 0x3000 to 0x3800 is 8.
Lines Pages(int32_t from, int32_t to) { return PageReads(Address, from, to); }

// VCC is routed only after the clock, ground and control pins are set, and VPP is not part of the
// entry. The blank and write tests skip the first two lines by position, so these must remain the
// bus mode and its flush.
const Lines kEntry = Join({TraceText(R"(
  CmdSetting SettingBusMode 7
  --- flush
  CmdSetting SettingClockPin 19
  --- flush
  CmdWait10ms
  --- flush
  CmdSetting SettingPinRelease 18
  --- flush
  CmdSetting SettingGndPin 20
  --- flush
  CmdPinHigh 9
  CmdWait10ms
  CmdPinHigh 30
  CmdPinHigh 31
  CmdPinLow 29
  --- flush
  CmdSetting SettingVccPin 40
  --- flush
  CmdWait10ms
)"),
                           Mode("LLHHH"),
                           Address(0),
                           {"--- flush"}});

// Pin 31 is already driven high by the entry, so this always follows kEntry in the expected
// traces.
const Lines kVppOn = {"CmdSetting SettingVppPin 31", "--- flush"};

// Address 0 is expected twice, once at the end of the entry and once after VPP is routed. The
// supplies go off at the end, so whatever follows starts with a new entry.
Lines QueryId() { return Join({kEntry, kVppOn, Address(0), Mode("LLHLL"), BlockRead(), SuppliesOff()}); }

// After an operation that ended with VCC off, the next entry.
Lines Then(const Lines& next) { return Join({ThenNextWrite(), next}); }

// Reads codeBuffer while building the lines, so the buffer must be filled before the call. The
// range must be a multiple of the page size, or the last page would run past its end. The 10 ms
// wait comes once per page, not once per byte.
Lines WritePages(int32_t from, int32_t to, int32_t size) {
  Lines lines;
  for (int32_t page = from; page < to; page += size) {
    mcs51test::Append(lines, Address(page));
    // Inside a page only port 0 moves, so a page must not cross a 256-byte boundary. Sizes of 64
    // and 32 starting at multiples of themselves keep to that.
    for (int32_t a = page; a < page + size; ++a) {
      mcs51test::Append(lines, Join({{"BusPut " + mcs51test::Hex(codeBuffer[a]), "CmdPinLow 30", "CmdPinHigh 30",
                                      "CmdPort0 " + mcs51test::Hex(a + 1)}}));
    }
    mcs51test::Append(lines, {"CmdWait10ms", "--- flush"});
  }
  return lines;
}

class At89S8253Test : public mcs51test::Mcs51ModuleTest {
 protected:
  // The default line carries the identification that the simulated chip answers with, so blank and
  // write get past their check unless a test passes another line.
  void SelectAt89S8253(const std::string& line = "AT89S8253 1 #1E,73,00,00") {
    Select(line, "AT89S8253");
    chip.signature = {{0x30, 0x1E}, {0x31, 0x73}};
  }
  // The memory is exactly the 0x3000 code bytes followed by the 0x800 data bytes, which lets tests
  // compare it whole with the start of codeBuffer.
  ParallelChip40 chip{model, ParallelChip40::At89S8253Layout(), 0x3800};
};

TEST_F(At89S8253Test, DescribesTheChipItsFuseAndLockBits) {
  SelectAt89S8253();
  // The first word is the last code address, 0x2FFF; the data EEPROM up to 0x37FF is not counted
  // in it.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x2FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(), (ScriptLines{
                            "$Fonc:",
                            "21 Erase",
                            "22 Blank",
                            "23 Write",
                            "25 Config",
                            "24 Verify",
                            "26 Security",
                            "$DisTool:",
                            "30,31,",
                            "$Grid1:",
                            "n=LB1(加密方式),v=0,a=1,b=0",
                            "n=LB2(加密方式),v=0,a=1,b=1",
                            "n=LB3(加密方式),v=1,a=1,b=2",
                            "n=ISP,v=0,a=0,b=0,0=允许ISP,1=禁止ISP",
                            "n=Clock,v=1,a=0,b=1,0=6 Clock,1=12 Clock",
                            "n=UsrRowPrgEn,v=1,a=0,b=2",
                            "n=Ext Clock En,v=1,a=0,b=3",
                            "$end",
                        }));
  // In the grid rows, a is the option word, b the bit and v its starting state. Word 0 has only
  // ISP (b=0) at v=0, which clears bit 0 and gives 0xFFFFFFFE; word 1 has LB1 and LB2 at 0, which
  // clears bits 0 and 1 and gives 0xFFFFFFFC.
  EXPECT_EQ(optionRecord[0], 0xFFFFFFFEu);  // fuse byte: ISP in state 0
  EXPECT_EQ(optionRecord[1], 0xFFFFFFFCu);  // lock byte: LB1 and LB2 in state 0

  Select("AT89S8253 1", "AT89S8253*P44");
  EXPECT_EQ(LoadedDesign(), "qel6620at51plcc44.bit");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x2FFF, 0, 0, 8, 0, 20, 0x7FEFFDFF, 0x1FE}));
}

TEST_F(At89S8253Test, InitSetsVppThenVcc) {
  SelectAt89S8253();
  Init();
  // VPP is taken to 0 before it is set to 120, and the VCC level is touched last. Each change is
  // flushed and followed by a 10 ms wait.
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
    CmdSetting SettingVccLevel 33
    --- flush
    CmdWait10ms
  )")}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
}

TEST_F(At89S8253Test, ReadFillsTheCodeAndTheDataEeprom) {
  SelectAt89S8253();
  // As 0x100 * 3 has a low byte of 0, the i >> 8 term is what makes one 256-byte page differ from
  // the next.
  for (int32_t i = 0; i < 0x3800; ++i) chip.memory[i] = static_cast<uint8_t>(i * 3 + (i >> 8));
  EXPECT_EQ(Run(OpRead), 0);
  // 48 code blocks in code read mode, then 8 data blocks in data read mode.
  EXPECT_TRACE(Trace(), Join({kEntry, kVppOn, PowerCheck(), Mode("LLHHH"), Pages(0, 0x3000), Mode("LLLHH"),
                              Pages(0x3000, 0x3800), SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 0x3800), chip.memory);
}

TEST_F(At89S8253Test, BlankChecksTheIdentificationThenTheCodeOnly) {
  SelectAt89S8253();
  std::fill(chip.memory.begin() + 0x3000, chip.memory.end(), 0x00);  // data EEPROM holds data
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  // The second entry is spelled as its first two lines plus the rest of kEntry from the third line
  // on, which gives the same lines as kEntry itself. A change at the top of kEntry has to be
  // repeated here and in the write test.
  EXPECT_TRACE(
      Trace(),
      Join({QueryId(),
            Then(Join({{"CmdSetting SettingBusMode 7", "--- flush"}, Lines(kEntry.begin() + 2, kEntry.end())})), kVppOn,
            PowerCheck(), Mode("LLHHH"), Pages(0, 0x3000), SuppliesOff()}));

  // This is the last code byte, directly below the data EEPROM, so it marks the upper edge of the
  // range that is checked.
  chip.memory[0x2FFF] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x2FFF);
}

TEST_F(At89S8253Test, AnotherChipIsRefusedBeforeBlankAndWrite) {
  SelectAt89S8253("AT89S8253 1 #1E,74,00,00");
  for (int32_t code : {OpBlank, OpWrite}) {
    SCOPED_TRACE(code);
    errorFlag = 0;
    // The log keeps its lines from one run to the next, so without clearing it the second pass
    // would find two messages instead of one.
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRACE(Trace(), QueryId());
    EXPECT_EQ(LogLines(), Lines{"Chip type error!"});
  }
  EXPECT_TRUE(chip.strobes.empty());
}

TEST_F(At89S8253Test, WriteSendsCodePagesOf64AndDataPagesOf32) {
  SelectAt89S8253();
  mcs51test::FillBuffer(codeBuffer, 0x3800);
  EXPECT_EQ(Run(OpWrite), 0);
  // Built after FillBuffer because WritePages copies its bus values from codeBuffer.
  const Lines expected =
      Join({QueryId(),
            Then(Join({{"CmdSetting SettingBusMode 7", "--- flush"}, Lines(kEntry.begin() + 2, kEntry.end())})),
            kVppOn,
            PowerCheck(),
            {"CmdSetting SettingBusMode 15", "--- flush"},
            Mode("LHHHH"),
            WritePages(0, 0x3000, 64),
            Mode("LHLHH"),
            WritePages(0x3000, 0x3800, 32),
            SuppliesOff()});
  const Lines trace = Trace();
  EXPECT_TRACE(trace, expected);
  EXPECT_EQ(mcs51test::Count(trace, "CmdWait10ms"), mcs51test::Count(expected, "CmdWait10ms"));
  EXPECT_EQ(chip.memory, std::vector<uint8_t>(codeBuffer, codeBuffer + 0x3800));
  int code = 0;
  int data = 0;
  // Counts by the mode the chip saw at each strobe, so a wrong mode level shows up even if the
  // bytes are right. 192 pages of 64 make the 0x3000 code bytes, and 64 pages of 32 make the 0x800
  // data bytes.
  for (const ChipStrobe& strobe : chip.strobes) {
    code += strobe.mode == ChipMode::Write;
    data += strobe.mode == ChipMode::DataWrite;
  }
  EXPECT_EQ(code, 192 * 64);
  EXPECT_EQ(data, 64 * 32);
}

TEST_F(At89S8253Test, VerifyComparesTheCodeThenTheDataEeprom) {
  SelectAt89S8253();
  mcs51test::FillBuffer(codeBuffer, 0x3800);
  std::copy_n(codeBuffer, 0x3800, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({kEntry, kVppOn, PowerCheck(), Mode("LLHHH"), Pages(0, 0x3000), Mode("LLLHH"),
                              Pages(0x3000, 0x3800), SuppliesOff()}));

  // A difference in the data EEPROM: VPP, then VCC, are routed off.
  chip.memory[0x3456] ^= 0x40;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x3456);
  EXPECT_EQ(errorData, codeBuffer[0x3456] ^ 0x40);
  EXPECT_TRACE(Trace(), Join({kEntry,
                              kVppOn,
                              PowerCheck(),
                              Mode("LLHHH"),
                              Pages(0, 0x3000),
                              Mode("LLLHH"),
                              Pages(0x3000, 0x3500),
                              SuppliesOff()}));
}

TEST_F(At89S8253Test, EraseStrobesOnceAndWaits100ms) {
  SelectAt89S8253();
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 1);  // the flag is left as it was
  // The strobe has no wait between low and high; the time is spent afterwards, in ten waits of 10
  // ms. The supplies stay on until these are over.
  EXPECT_TRACE(Trace(), Join({kEntry,
                              Address(0),
                              {"--- flush"},
                              kVppOn,
                              Mode("HLHLL"),
                              {"BusPut 0xFF", "CmdPinLow 30", "CmdPinHigh 30"},
                              Lines(10, "CmdWait10ms"),
                              {"--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(chip.strobes, (std::vector<ChipStrobe>{{ChipMode::Erase, 0, 0xFF}}));
  EXPECT_EQ(chip.memory[0x37FF], 0xFF);
}

TEST_F(At89S8253Test, LockWritesTheLockByteOfTheGrid) {
  SelectAt89S8253();
  // No option is changed here, so the byte sent is the low byte of the starting lock word:
  // 0xFFFFFFFC gives 0xFC.
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({kEntry,
                              kVppOn,
                              Mode("HLHHL"),
                              {"CmdSetting SettingBusMode 15", "BusPut 0xFC", "CmdPinLow 30", "CmdPinHigh 30",
                               "CmdWait10ms", "--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(chip.lockByte, 0xFC);
}

TEST_F(At89S8253Test, WriteConfigWritesTheFuseByte) {
  SelectAt89S8253();
  EXPECT_EQ(Run(OpWriteConfig), 0);
  // Bus mode 15 is set and flushed before VPP is routed, the reverse of the lock sequence, where
  // it follows VPP and the mode levels. The byte is the low byte of word 0, 0xFFFFFFFE.
  EXPECT_TRACE(Trace(), Join({kEntry,
                              {"CmdSetting SettingBusMode 15", "--- flush"},
                              kVppOn,
                              Mode("LHHLH"),
                              {"BusPut 0xFE", "CmdPinLow 30", "CmdPinHigh 30", "CmdWait10ms", "--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(chip.configByte, 0xFE);
}

TEST_F(At89S8253Test, ReadConfigReadsTheFuseByteIntoWordZero) {
  SelectAt89S8253();
  chip.configByte = 0xF5;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({kEntry, kVppOn, Address(0), Mode("HHHLH"), BlockRead(), SuppliesOff()}));
  EXPECT_EQ(LogLines(), Lines{"Fuse = f5"});
  // The byte read replaces the complete word, so the upper bits are 0 afterwards and no longer the
  // ones they start with.
  EXPECT_EQ(optionRecord[0], 0xF5u);
}

TEST_F(At89S8253Test, ReadIdLogsTwoBytes) {
  SelectAt89S8253();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), QueryId());
  EXPECT_EQ(LogLines(), Lines{"MFA = 1e,73"});
}

}  // namespace
