// Em78P458 ("EMC78P458"): the EM78P458 and EM78P459 on the serial design.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/disp_run.h"
#include "em78_traces.h"
#include "modules/mcu/mcu_entries.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;

// ---------------------------------------------------------------- the module's steps as traces

// Em78P458EnterProgramming on row 1 (VPP 22, VCC 26, GND 15), step by step; the
// settling ticks before VPP are the model's (10 on the qel7720).
Lines Entry(bool configArea, int settleTicks = 10) {
  // The ground that Init leaves on pin 15 is taken off first and comes back only after VCC. The
  // area line must be set in step 4, before VPP, and it goes low again in step 7 for either area,
  // so changing areas takes a whole new entry. With settleTicks 0 the tick list is empty and VPP's
  // flush directly follows the area line.
  return Join({// 1. ground off (aux line 6 high first), 10 ms
               {AuxHigh(6), "--- flush", "CmdSetting SettingGndPin 0", "--- flush", "CmdWait10ms"},
               // 2. the lines at rest
               {AuxLow(4), AuxHigh(3), AuxHigh(5), AuxLow(6), AuxLow(2), AuxLow(1), AuxLow(2), AuxLow(6)},
               // 3. VCC, ground
               {"--- flush", "CmdSetting SettingVccPin 26", "--- flush", "CmdWait10ms", "--- flush",
                "CmdSetting SettingGndPin 15", "--- flush"},
               // 4. the area; 5. settling
               {configArea ? AuxHigh(1) : AuxLow(1)},
               Lines(static_cast<size_t>(settleTicks), "CmdWait1ms"),
               // 6. VPP, 10 ms
               {"--- flush", "CmdSetting SettingVppPin 22", "--- flush"},
               Lines(10, "CmdWait1ms"),
               // 7. a clock, area line low, read strobe low, flush
               Em78ClockLines(),
               {AuxLow(1), AuxLow(5), "--- flush"}});
}

// Blank's, Verify's and Read's look at the configuration area: one word read.
Lines ConfigWordRead() { return Join({Entry(true), {AuxLow(5)}, Em78ReadWordLines(), {"CmdReply64", "--- read 64"}}); }

// Three trace lines: the tests below take Tail(trace, 3) for it alone and Tail(trace, 5) with a
// reply and its read in front.
const Lines kSuppliesOff = SuppliesOff();
const Lines kThenNextWrite = ThenNextWrite();

// The tests mostly run on the small part to keep whole traces comparable. The chip model and the
// selected length have to agree, so change both together.
class Em78P458Test : public McuModuleTest {
 protected:
  // A 64-word EM78P458: two blocks of 32 words.
  void SelectSmall() { Select("EMC78P458 1 len=64", "EM78P458"); }
  // The 1 is the area line that Entry drives, 64 the program words that SelectSmall asks for, and
  // 2 the configuration words, R1 and R2.
  qeltest::Em78SerialChip chip{model, 1, 64, 2};
};

// ---------------------------------------------------------------- describe and init

TEST_F(Em78P458Test, DescribesTheChipAndItsOptions) {
  // The first word is the last byte offset: 4096 words * 2 - 1 = 8191. In the pin mask bit n-1
  // stands for socket pin n, so 0x027E4000 has bit 14 for pin 15, bits 17-22 for pins 18-23 and
  // bit 25 for pin 26.
  Select("EMC78P458 1", "EM78P458");
  // Socket pins 15, 18-23 and 26.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{8191, 0, 0, 8, 0, 15, 0x027E4000, 0}));
  // In a grid row "a" is the index in optionRecord and "b" the bit. PTB with a=0,b=9 is therefore
  // the bit that is clear in the 0xFFFFFDFF of the WriteConfig test.
  EXPECT_EQ(Describe(), (ScriptLines{
                            "$Fonc:",
                            "22 Blank",
                            "23 Write",
                            "24 Verify",
                            "25 WriteCfg",
                            "$DisTool:",
                            "21,26,28,30,31,",
                            "$Gridw:Option",
                            "User.ID(用户信息)",
                            "FFFF",
                            "$Grid1:",
                            "n=ID0,v=1,a=0,b=0",
                            "n=ID1,v=1,a=0,b=1",
                            "n=ID2,v=1,a=0,b=2",
                            "n=ID3,v=1,a=0,b=3",
                            "n=ID4,v=1,a=0,b=4",
                            "n=ID5,v=1,a=0,b=5",
                            "n=HLP,v=1,a=0,b=6",
                            "n=RCT,v=1,a=0,b=7",
                            "n=HLF(振荡频率),v=1,a=0,b=8,0=Low Freq*低频率,1=Hi Freq*高频率",
                            "n=PTB(加密),v=1,a=0,b=9",
                            "n=CLK(指令时钟数),v=1,a=0,b=10,0=2 Clock,1=4 Clock",
                            "n=ENWDTB,v=1,a=0,b=11",
                            "n=MS(振荡方式),v=1,a=0,b=12,0=RC*RC振荡,1=XT*XT晶体振荡",
                            "n=VOF10,v=1,a=1,b=5",
                            "n=VOF11,v=1,a=1,b=6",
                            "n=VOF12,v=1,a=1,b=7",
                            "n=SIGN1(电压极性1),v=1,a=1,b=8,0=-,1=+",
                            "n=VOF20,v=1,a=1,b=9",
                            "n=VOF21,v=1,a=1,b=10",
                            "n=VOF22,v=1,a=1,b=11",
                            "n=SIGN2(电压极性2),v=1,a=1,b=12,0=-,1=+",
                            "$end",
                        }));
}

// "len=" gives the program size in words; without it (or with 0) 4096 words.
TEST_F(Em78P458Test, TheCodeAreaFollowsLen) {
  // Each expected value is words * 2 - 1, for example 1024 words give 2047 and 64 give 127.
  const std::pair<const char*, uint32_t> cases[] = {
      {"EMC78P458 1", 8191}, {"EMC78P458 1 len=1024", 2047}, {"EMC78P458 1 len=0", 8191}, {"EMC78P458 2 len=64", 127}};
  for (const auto& [line, last] : cases) {
    Select(line, "EM78P458");
    EXPECT_EQ(DeviceOutWords()[0], last) << line;
  }
}

TEST_F(Em78P458Test, InitLoadsTheDesignSetsTheLevelsAndRoutesGround) {
  Select("EMC78P458 1", "EM78P458");
  EXPECT_EQ(Init(), 0);
  // The trace ends on the ground setting with no flush line after it.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VccLevel(4400), VppLevel(12000), ThenNextWrite(),
                              {"--- flush", "CmdSetting SettingGndPin 15"}}));
  EXPECT_EQ(LoadedDesign(), "em78p458.bit");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "20 Pin");
  // The caption changes on selection alone, with no Init in between.
  Select("EMC78P458 2", "EM78P459");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "24 Pin");
}

// ---------------------------------------------------------------- Blank

TEST_F(Em78P458Test, BlankChecksTheConfigurationWordThenEveryBlock) {
  SelectSmall();
  EXPECT_EQ(Run(OpBlank), 0);
  // Two powered sessions: one word from the configuration area, supplies off, then a fresh entry
  // for the program area. The 64 words make two blocks of 32.
  EXPECT_TRACE(Trace(), Join({ConfigWordRead(), kSuppliesOff, kThenNextWrite, Entry(false), {AuxLow(5)},
                              Em78BlockLines(), Em78BlockLines(), kSuppliesOff}));
  EXPECT_FALSE(DispRun1->Visible());
}

TEST_F(Em78P458Test, AConfigurationWordThatIsNotBlankFailsBlankWithoutAnAddress) {
  SelectSmall();
  chip.config[0] = 0x1FFE;
  // An arbitrary marker: finding it unchanged after the run proves that this failure writes no
  // address.
  errorAddress = 0x1234;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x1234);
  // Nothing follows the supplies-off lines, so the program area is never entered.
  EXPECT_TRACE(Trace(), Join({ConfigWordRead(), kSuppliesOff}));
}

TEST_F(Em78P458Test, AProgramWordThatIsNotBlankFailsBlankAtItsIndex) {
  SelectSmall();
  // Word 40 is the ninth of the second block. Its byte offset is 80, and the reported data is the
  // high byte of 0x0BFF, the half that is not blank.
  chip.program[40] = 0x0BFF;  // in the second block
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 80);
  EXPECT_EQ(errorData, 0x0B);
  // The second block ends it: its reply, then the supplies off.
  const Lines trace = Trace();
  // One reply for the configuration word and one for each of the two blocks.
  EXPECT_EQ(Count(trace, "--- read 64"), 3);
  EXPECT_EQ(Tail(trace, 5), Join({{"CmdReply64", "--- read 64"}, kSuppliesOff}));
}

// ---------------------------------------------------------------- Write, Verify, Read

TEST_F(Em78P458Test, WriteShiftsEveryWordAndFlushesEveryEighth) {
  SelectSmall();
  FillBuffer(codeBuffer, 128);
  codeBuffer[0] = 0x34;
  codeBuffer[1] = 0x12;  // 0x1234: shifts 0x91 (bits 12..8 at the top) and 0x34
  codeBuffer[2] = 0xFF;
  codeBuffer[3] = 0xFF;  // 0xFFFF goes out as 0x1FFF
  MainForm->dataFilePath = "c:\\firm.cds";
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, Entry(false).size() + 1 + 2 * 9 + 1),
               Join({Entry(false), {AuxHigh(5)}, Em78WriteWordLines(0x1234), {"--- flush"}, Em78WriteWordLines(0x1FFF)}));
  EXPECT_EQ(Values(Head(trace, Entry(false).size() + 3), "ShiftOut"), (std::vector<uint8_t>{0x91, 0x34}));
  // One flush after words 0, 8, ..., 56, then the settings send the last seven.
  EXPECT_EQ(Count(trace, "CmdWait100us"), 64);
  EXPECT_EQ(Blocks(trace).size(), Blocks(Entry(false)).size() + 8 + 3);
  EXPECT_EQ(Tail(trace, 3), kSuppliesOff);
  // Words 0 and 1 were overridden above and are checked on their own below.
  for (int word = 2; word < 64; ++word) EXPECT_EQ(chip.program[word], (codeBuffer[2 * word + 1] << 8 | codeBuffer[2 * word]) & 0x1FFF);
  EXPECT_EQ(chip.program[0], 0x1234);
  EXPECT_EQ(chip.program[1], 0x1FFF);
  // The path ends in lower-case ".cds", so the format check must not depend on case.
  EXPECT_TRUE(LogLines().empty());  // a ".CDS" file
}

TEST_F(Em78P458Test, WritingAnotherFileWarnsButWrites) {
  SelectSmall();
  MainForm->dataFilePath = "c:\\firm.hex";
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Warning: The file is not .CDS format!"}));
  // One burn for each of the 64 words shows that the warning does not cut the write short.
  EXPECT_EQ(chip.burns, 64);
}

TEST_F(Em78P458Test, VerifyComparesBitsTwelveToZero) {
  SelectSmall();
  // The largest value is 63 * 97 = 6111 = 0x17DF, so the mask drops nothing and the odd bytes vary
  // too.
  for (int word = 0; word < 64; ++word) chip.program[word] = static_cast<uint16_t>(word * 97 & 0x1FFF);
  for (int word = 0; word < 64; ++word) {
    codeBuffer[2 * word] = static_cast<uint8_t>(word * 97);
    // The upper three bits of the odd byte do not matter.
    codeBuffer[2 * word + 1] = static_cast<uint8_t>((word * 97 >> 8 & 0x1F) | 0xE0);
  }
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({ConfigWordRead(), kSuppliesOff, kThenNextWrite, Entry(false), {AuxLow(5)},
                              Em78BlockLines(), Em78BlockLines(), kSuppliesOff}));

  // Word 37 is 37 * 97 = 3589 = 0x0E05. The flip turns the buffer's odd byte from 0xEE into 0xEF,
  // which differs within the compared five bits. The address is still that of the pair's even
  // byte, 74, and the data is the chip's 0x0E, not the buffer's byte.
  codeBuffer[2 * 37 + 1] ^= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 74);
  EXPECT_EQ(errorData, 37 * 97 >> 8 & 0x1F);
}

TEST_F(Em78P458Test, ReadLeavesLittleEndianWordsAndTheErrorFlag) {
  SelectSmall();
  // word * 3 is at most 189, so it stays in the low byte and every high byte is 0x10.
  for (int word = 0; word < 64; ++word) chip.program[word] = static_cast<uint16_t>(0x1000 | word * 3);
  // Set beforehand to show that Read does not clear it: Run returns 1 although the data arrives
  // intact.
  errorFlag = 1;
  EXPECT_EQ(Run(OpRead), 1);
  for (int word = 0; word < 64; ++word) {
    EXPECT_EQ(codeBuffer[2 * word], (word * 3) & 0xFF);
    EXPECT_EQ(codeBuffer[2 * word + 1], 0x10);
  }
  EXPECT_TRACE(Trace(), Join({ConfigWordRead(), kSuppliesOff, kThenNextWrite, Entry(false), {AuxLow(5)},
                              Em78BlockLines(), Em78BlockLines(), kSuppliesOff}));
}

// ---------------------------------------------------------------- configuration

TEST_F(Em78P458Test, ReadConfigLogsAndStoresBothWords) {
  SelectSmall();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"R1=1fff   R2=1fff "}));
  EXPECT_EQ(optionRecord[0], 0x1FFFu);
  EXPECT_EQ(optionRecord[1], 0x1FFFu);
  // Both words are shifted in before a single reply fetches them together.
  EXPECT_TRACE(Trace(), Join({Entry(true), {AuxLow(5)}, Em78ReadWordLines(), Em78ReadWordLines(),
                              {"CmdReply64", "--- read 64"}, kSuppliesOff}));

  chip.config = {0x0123, 0x1ABC};
  Run(OpReadConfig);
  // The log was not cleared, so the first run's line is still ahead of this one.
  EXPECT_EQ(LogLines().back(), "R1=0123   R2=1abc ");
  EXPECT_EQ(optionRecord[1], 0x1ABCu);
}

TEST_F(Em78P458Test, WriteConfigShiftsBothWordsInTheConfigurationArea) {
  SelectSmall();
  optionRecord[0] = 0xFFFFFDFF;  // PTB (bit 9) cleared by the grid
  optionRecord[1] = 0xFFFFFEFF;
  errorFlag = 1;
  EXPECT_EQ(Run(OpWriteConfig), 1);  // the flag stays
  // The words go out unmasked, but only bits 12..0 are shifted: 0xFFFFFDFF arrives as 0x1DFF. One
  // flush serves both words.
  EXPECT_TRACE(Trace(), Join({Entry(true), {AuxHigh(5)}, Em78WriteWordLines(0xFFFFFDFF), Em78WriteWordLines(0xFFFFFEFF),
                              {"--- flush"}, kSuppliesOff}));
  EXPECT_EQ(chip.config[0], 0x1DFF);
  EXPECT_EQ(chip.config[1], 0x1EFF);
}

// VCC settles before VPP: 15 ticks on the qel6685, 10 above it, none below.
TEST_F(Em78P458Test, TheSettlingBeforeVppFollowsTheModel) {
  const std::tuple<ModelCode, const char*, int> cases[] = {
      {ModelQel6640, "qel6640 ver3.10", 0}, {ModelQel6685, "qel6685 ver3.10", 15}, {ModelQel7710, "qel7710 ver3.10", 10}};
  for (const auto& [code, identification, ticks] : cases) {
    SCOPED_TRACE(identification);
    UseProgrammer(code, identification, "3.10");
    SelectSmall();
    Run(OpReadConfig);
    // The trace is cut to the entry's length, which itself varies with the ticks, so a wrong tick
    // count shows up as a shifted VPP step.
    EXPECT_TRACE(Head(Trace(), Entry(true, ticks).size()), Entry(true, ticks));
  }
}

// Row 0 routes nothing: its operations run with no supply on any pin.
TEST_F(Em78P458Test, RowZeroRunsWithoutSupplies) {
  Select("EMC78P458 0 len=64", "EM78P458");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{127, 0, 0, 8, 0, 0, 0, 0}));
  Run(OpRead);
  // Read runs two sessions, and each sets the VPP pin once in its entry and once when the supplies
  // go off. On row 0 all four name pin 0.
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin 0"), 4);
  // Pin 0 means no pin, so an empty set and a set starting with 0 both pass.
  EXPECT_TRUE(model.VccPins().empty() || *model.VccPins().begin() == 0);
}

}  // namespace
