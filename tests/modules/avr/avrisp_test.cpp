// AvrIsp ("ATMEGA_ALL_ISP", "ATMEGA48ISP"): any AVR chip through its serial
// programming interface, sizes and options from the device line; and the serial
// programming engine it is the full member of.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "app/main_form.h"
#include "avr_isp_traces.h"
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_isp.h"
#include "support/fake_programmer.h"

namespace {

using namespace avrtest;
using avr::IspInstruction;
using qeltest::AvrSerialChip;
using qeltest::FakeProgrammer;

// ---------------------------------------------------------------- the instruction table

TEST(AvrIspInstructions, EachInstructionIsItsFourBytesWithItsSample) {
  // One row per instruction. The opcode decides which half of a flash word is meant, not the
  // operand's low bit: WriteFlashHigh is given the even address 0x0102 and still produces the high
  // byte's opcode 0x48.
  struct Case {
    IspInstruction instruction;
    // For flash reads and writes a byte address, halved to a word address in bytes 1 and 2. The
    // two page loads take a word index within the page and send it unhalved, so 31 goes out as
    // 0x1F. EEPROM operands are byte addresses and are not halved either.
    int32_t operand;
    // Ends up in the fourth byte of instructions that carry data. The others have a fixed fourth
    // byte there, 0xFF or, for the chip erase, 0x00, so their rows give 0.
    uint8_t data;
    std::array<uint8_t, 4> bytes;
    // How many bytes have been shifted when the bus is sampled; 0 means no sample is taken. Reads
    // answer during the fourth byte, hence 4, while the enable is echoed during the third, hence
    // 3.
    int32_t sampleAfter;
  };
  // Worked address: WritePage at 0x1240 gives word 0x0920, sent as 0x09 0x20. The 0x3FFFE row is
  // word 0x1FFFF, whose bit 16 does not fit in the two address bytes and is dropped, leaving 0xFF
  // 0xFF.
  const Case cases[] = {
      {IspInstruction::ProgrammingEnable, 0, 0, {0xAC, 0x53, 0xFF, 0xFF}, 3},
      {IspInstruction::ChipErase, 0, 0, {0xAC, 0x80, 0x00, 0x00}, 0},
      // Flash byte address 0x1234: word 0x091A.
      {IspInstruction::ReadFlashLow, 0x1234, 0, {0x20, 0x09, 0x1A, 0xFF}, 4},
      {IspInstruction::ReadFlashHigh, 0x1235, 0, {0x28, 0x09, 0x1A, 0xFF}, 4},
      {IspInstruction::LoadPageLow, 5, 0x5A, {0x40, 0x00, 0x05, 0x5A}, 0},
      {IspInstruction::LoadPageHigh, 31, 0xA5, {0x48, 0x00, 0x1F, 0xA5}, 0},
      {IspInstruction::WritePage, 0x1240, 0, {0x4C, 0x09, 0x20, 0xFF}, 0},
      {IspInstruction::WriteFlashLow, 0x0102, 0x11, {0x40, 0x00, 0x81, 0x11}, 0},
      {IspInstruction::WriteFlashHigh, 0x0102, 0x22, {0x48, 0x00, 0x81, 0x22}, 0},
      {IspInstruction::ReadEeprom, 0x1FF, 0, {0xA0, 0x01, 0xFF, 0xFF}, 4},
      {IspInstruction::WriteEeprom, 0x123, 0x33, {0xC0, 0x01, 0x23, 0x33}, 0},
      {IspInstruction::LoadEepromPage, 3, 0x44, {0xC1, 0x00, 0x03, 0x44}, 0},
      {IspInstruction::WriteEepromPage, 0x104, 0, {0xC2, 0x01, 0x04, 0xFF}, 0},
      {IspInstruction::ReadSignature, 2, 0, {0x30, 0x00, 0x02, 0xFF}, 4},
      {IspInstruction::ReadCalibration, 3, 0, {0x38, 0x00, 0x03, 0xFF}, 4},
      {IspInstruction::ReadFuseLow, 0, 0, {0x50, 0x00, 0x00, 0xFF}, 4},
      {IspInstruction::ReadFuseHigh, 0, 0, {0x58, 0x08, 0x00, 0xFF}, 4},
      {IspInstruction::ReadFuseExtended, 0, 0, {0x50, 0x08, 0x00, 0xFF}, 4},
      {IspInstruction::ReadLock, 0, 0, {0x58, 0x00, 0x00, 0xFF}, 4},
      {IspInstruction::WriteFuseLow, 0, 0xE4, {0xAC, 0xA0, 0x00, 0xE4}, 0},
      {IspInstruction::WriteFuseHigh, 0, 0xD9, {0xAC, 0xA8, 0x00, 0xD9}, 0},
      {IspInstruction::WriteFuseExtended, 0, 0xFD, {0xAC, 0xA4, 0x00, 0xFD}, 0},
      {IspInstruction::WriteLock, 0, 0xFC, {0xAC, 0xE0, 0xFF, 0xFC}, 0},
      // Only the low byte of an address expression reaches the chip.
      {IspInstruction::ReadFlashLow, 0x3FFFE, 0, {0x20, 0xFF, 0xFF, 0xFF}, 4},
      {IspInstruction::ReadEeprom, 0x1234, 0, {0xA0, 0x12, 0x34, 0xFF}, 4},
  };
  for (const Case& c : cases) {
    // The assertions are shared by all rows, so the enumerator's number is what identifies a
    // failing one.
    SCOPED_TRACE(static_cast<int>(c.instruction));
    EXPECT_EQ(avr::IspInstructionBytes(c.instruction, c.operand, c.data), c.bytes);
    EXPECT_EQ(avr::IspInstructionSample(c.instruction), c.sampleAfter);
  }
}

// ---------------------------------------------------------------- the module

class AvrIspTest : public AvrModuleTest {
 protected:
  // 128 bytes of flash in pages of 32, 64 bytes of EEPROM in pages of 4.
  static constexpr const char* kSmall = "ATMEGA_ALL_ISP 1 len=128 fps=32 ee=64 eps=4 vcc=5000 fus=3";

  // The keys are appended directly to the device line, so a non-empty argument has to begin with a
  // space, as in " cal=4". The chip model takes its flash page in words: 16 here for the 32 bytes
  // of "fps=32".
  AvrSerialChip& SelectSmall(const std::string& keys = "") {
    Select(std::string(kSmall) + keys, "ATmega8");
    return SeatSerialChip(128, 64, 16, 4);
  }

  // Drops both spellings of the pause, "CmdNop" and "CmdNop xN", by prefix and keeps the order of
  // the rest. Apply it to both sides of a comparison, or the expected pauses will count as
  // differences.
  static Lines WithoutNops(const Lines& trace) {
    Lines lines;
    for (const std::string& line : trace) {
      if (line.rfind("CmdNop", 0) != 0) lines.push_back(line);
    }
    return lines;
  }
  // CmdNop bytes sent, and the packets they went in.
  int NopBytes() const {
    // Counts over the raw trace, where a run of pauses is folded into one line. The prefix "CmdNop
    // x" is eight characters long, so the rest of the line is the number: "CmdNop x12" adds 12,
    // and a bare "CmdNop" adds 1.
    int count = 0;
    for (const std::string& line : RawTrace()) {
      if (line == "CmdNop") ++count;
      if (line.rfind("CmdNop x", 0) == 0) count += std::stoi(line.substr(8));
    }
    return count;
  }
  int Packets() const {
    // Each write is rounded up to whole 64-byte packets: 64 bytes make one packet, 65 make two,
    // and an empty write adds none.
    int count = 0;
    for (const std::vector<uint8_t>& write : programmer.Writes()) count += static_cast<int>((write.size() + 63) / 64);
    return count;
  }
};

// In these rows "a" is the index of the option word and "b" the bit within it, matching the write
// tests below, where word 0 goes to the low fuse, word 1 to the high fuse and word 3 to the lock
// byte. No row has a=2, so this group offers nothing for the extended fuse. The order matters,
// because the script is compared line by line.
const Lines kGroup07 = {
    "n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01",
    "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02",
    "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
    "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08",
    "n=SUT0,v=0,a=0,b=4",
    "n=SUT1,v=1,a=0,b=5",
    "n=BODEN,l=1,v=1,a=0,b=6",
    "n=BODLEV,v=1,a=0,b=7",
    "n=BOOTRST,v=1,a=1,b=0",
    "n=BOOTSZ0,v=0,a=1,b=1",
    "n=BOOTSZ1,v=0,a=1,b=2",
    "n=EESAVE,v=1,a=1,b=3",
    "n=CKOPT,v=1,a=1,b=4",
    "n=!SPIEN(ISP),v=0,a=1,b=5,0=En ISP,1=No ISP",
    "n=WDTON,v=1,a=1,b=6",
    "n=RSTDISBL,v=1,a=1,b=7",
    "n=LB1,v=0,a=3,b=0",
    "n=LB2,v=0,a=3,b=1",
    "n=BLB01,v=0,a=3,b=2",
    "n=BLB02,v=0,a=3,b=3",
    "n=BLB11,v=0,a=3,b=4",
    "n=BLB12,v=0,a=3,b=5",
};

// The head shared by the scripts tested here, whatever the keys. Its size is used as the index of
// the first optional line, so the empty string after "$DisTool:" must stay. The seven numbered
// entries are the operations that the Go run finds in the check list.
const ScriptLines kGeneral = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData",
                              "25 WrFuse", "26 Security", "$DisTool:", ""};

TEST_F(AvrIspTest, TheScriptForList2FourCalibrationBytesAndGroup7) {
  Select("ATMEGA_ALL_ISP 1 len=8192 fps=64 ee=512 eps=4 vcc=5000 osc=2 cal=4 cfg=7", "ATmega8");
  // From "len=8192" come the last code address, 8192 - 1 = 0x1FFF, and 8192 itself, 0x2000; the
  // third word is the 512 of "ee=512".
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0x2000, 512, 8, 0, 0, 0, 0}));
  ScriptLines want = kGeneral;
  const ScriptLines radio = {"$Radio1:01,CKSEL(振荡方式)", "Ext Clock(外部提供)", "1.Int RC(内部RC)",
                             "2.Int RC(内部RC)", "3.Int RC(内部RC)", "4.Int RC(内部RC)", "5.Ext RC(外部RC)",
                             "6.Ext RC(外部RC)", "7.Ext RC(外部RC)", "8.Ext RC(外部RC)", "9.Ext Low-Crystal",
                             "a.Ext Cr/Ce(外部晶陶)", "b.Ext Cr/Ce(外部晶陶)", "c.Ext Cr/Ce(外部晶陶)",
                             "d.Ext Cr/Ce(外部晶陶)", "e.Ext Cr/Ce(外部晶陶)", "f.Ext Cr/Ce(外部晶陶)"};
  const ScriptLines calibration = {"$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used",
                                   "Copy Calibrate 8M to:", "0FFFFF", "Copy Calibrate 4M to:", "0FFFFF",
                                   "Copy Calibrate 2M to:", "0FFFFF", "Copy Calibrate 1M to:", "0FFFFF"};
  // The order of the blocks is part of what is tested: clock list, calibration table, option grid,
  // end mark.
  want.insert(want.end(), radio.begin(), radio.end());
  want.insert(want.end(), calibration.begin(), calibration.end());
  want.push_back("$Grid1:");
  ASSERT_EQ(kGroup07.size(), 22u);
  want.insert(want.end(), kGroup07.begin(), kGroup07.end());
  want.push_back("$end");
  EXPECT_EQ(Describe(), want);
}

// Starts from a line with none of the optional keys and adds one at a time, so a change in the
// script can be traced to that key. Missing "osc=" and "cal=" leave their blocks out altogether,
// whereas a missing "cfg=" still gives a grid.
TEST_F(AvrIspTest, KeysChooseTheScriptsBlocks) {
  struct Case {
    const char* keys;
    ScriptLines between;  // after the general lines, before "$Grid1:"
    // Null when the grid has no rows, because the line after "$Grid1:" is then already "$end".
    const char* firstRow;
    size_t rows;
  };
  const Case cases[] = {
      // No list, no calibration, group "00".
      {"", {}, "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01", 23},
      {" cal=1",
       {"$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used", "Copy Calibrate to:", "0FFFFF"},
       "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01",
       23},
      {" cal=2",
       {"$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used", "Copy Calibrate 8M to:", "0FFFFF",
        "Copy Calibrate 4M to:", "0FFFFF"},
       "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01",
       23},
      {" cfg=11", {}, "n=CKSEL0,v=0,a=0,b=0,c=1,c=1,m=0x01", 4},
      {" cfg=12", {}, "n=CKSEL0,v=0,a=0,b=0,c=1,c=1,m=0x01", 9},
      {" cfg=16", {}, "n=CKSEL0,v=0,a=0,b=0,c=1,c=1,m=0x01", 19},
      // A group the table lacks: an empty grid.
      {" cfg=17", {}, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Select(std::string("ATMEGA_ALL_ISP 1 len=512 vcc=5000") + c.keys, "ATmega8");
    const ScriptLines script = Describe();
    ScriptLines head = kGeneral;
    head.insert(head.end(), c.between.begin(), c.between.end());
    head.push_back("$Grid1:");
    // The extra 1 is the closing "$end". This has to be an ASSERT: the lines below index and slice
    // the script by these sizes and would run past its end if it were shorter.
    ASSERT_EQ(script.size(), head.size() + c.rows + 1);
    EXPECT_EQ(ScriptLines(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    if (c.firstRow != nullptr) {
      EXPECT_EQ(script[head.size()], c.firstRow);
    }
    EXPECT_EQ(script.back(), "$end");
  }
  // List 4: the ATtiny25 clock choices.
  Select("ATMEGA_ALL_ISP 1 len=512 vcc=5000 osc=4", "ATtiny25");
  // The block's title sits at offset 0, so choice n is at offset n + 1. Offset 4 is therefore
  // choice 3, and offset 16 is choice f, the last of sixteen.
  const ScriptLines script = Describe();
  EXPECT_EQ(script[kGeneral.size()], "$Radio1:01,CKSEL(振荡方式)");
  EXPECT_EQ(script[kGeneral.size() + 4], "3.WTD 128KHz");
  EXPECT_EQ(script[kGeneral.size() + 16], "f.Ext Crys/Cera8m");
}

TEST_F(AvrIspTest, InitOnTheCableLoadsTheCableDesignAndSetsTheLevels) {
  // The supply key is in millivolts, while the programmer is sent tenths of a volt: 3300 becomes
  // SettingVccLevel 33 in the trace below.
  Select("ATMEGA48ISP 1 len=4096 vcc=3300", "ATmega48");
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(LoadedDesign(), "at89s52isp.bit");
  // The sequence is compared whole, since its order matters: the design is loaded first, the VPP
  // level passes through 0 before it is set to 50, and the VCC level comes last. No SettingVccPin
  // appears, because VCC is switched to the chip by the enable of an operation, not by Init.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 50
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdWriteRegister 29 134
    --- flush
    CmdSetting SettingGndPin 0
    --- flush
    CmdSetting SettingVccLevel 33
    --- flush
    CmdWait10ms
  )")}));
  EXPECT_EQ(DeviceOutWords()[DeviceOutGndPin], 0u);
}

TEST_F(AvrIspTest, ThePackageChoosesTheDesignAndThePins) {
  struct Case {
    const char* line;
    const char* design;  // "no_part": none loaded
    // Expected both in the device's output words and as the pin that Init sends; 0 stands for the
    // cable, where no socket pin is grounded.
    uint32_t gnd;
    // The VCC pin is not sent by Init, which is why the loop also runs an erase and looks for the
    // pin in that trace.
    int vcc;
  };
  const Case cases[] = {
      {"ATMEGA_ALL_ISP 2 pkg=8", "AtIspdip8.bit", 20, 24},
      {"ATMEGA_ALL_ISP 2 pkg=28", "AtIspdip28.bit", 14, 13},
      {"ATMEGA_ALL_ISP 3 pkg=41", "AtIspdip41.bit", 11, 10},
      // Sub-type 0 or 1, or no "pkg=": the cable.
      {"ATMEGA_ALL_ISP 0 pkg=28", "at89s52isp.bit", 0, 21},
      {"ATMEGA_ALL_ISP 1 pkg=28", "at89s52isp.bit", 0, 21},
      {"ATMEGA_ALL_ISP 3", "at89s52isp.bit", 0, 21},
      // Any other package: no design, the row's pins.
      {"ATMEGA_ALL_ISP 2 pkg=40", "no_part", 14, 13},
      {"ATMEGA_ALL_ISP 3 pkg=99", "no_part", 11, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The length and supply are added to every row, since a line without a code length would be
    // refused before any pin is chosen.
    Select(std::string(c.line) + " len=512 vcc=5000", "ATmega8");
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(LoadedDesign(), c.design);
    Describe();
    EXPECT_EQ(DeviceOutWords()[DeviceOutGndPin], c.gnd);
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingGndPin " + Number(static_cast<int>(c.gnd))), 1);
    SeatSerialChip(512, 0);
    Run(OpErase);
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingVccPin " + Number(c.vcc)), 1);
  }
}

TEST_F(AvrIspTest, ChipsTheModuleCannotServeAreRefusedBeforeAnythingIsSent) {
  // The size rows sit right at the limit. 16777216 bytes of code fit the buffer and one more does
  // not; the same 16777216 with "ee=64" fails because the data follows the code and would end at
  // 16777280. Keep the values at these edges if the buffer size changes.
  for (const char* line : {
           "ATMEGA_ALL_ISP 4 len=512",             // rows 4 to 7 are empty
           "ATMEGA_ALL_ISP 7 len=512",
           "ATMEGA_ALL_ISP 8 len=512",             // beyond the table
           "ATMEGA_ALL_ISP 1 len=512 osc=5",       // past the oscillator lists
           "ATMEGA_ALL_ISP 1 len=512 cal=5",       // past the calibration rows
           "ATMEGA_ALL_ISP 1 len=512 ee=1",        // the data progress would divide by 0
           "ATMEGA_ALL_ISP 1",                     // no code area
           "ATMEGA_ALL_ISP 1 len=16777217",        // beyond the buffer
           "ATMEGA_ALL_ISP 1 len=16777216 ee=64",  // the data window beyond the buffer
           "ATMEGA_ALL_ISP 1 len=512 fps=-64",
       }) {
    SCOPED_TRACE(line);
    // Select itself raises the message, so the messages of the previous row must go first or the
    // comparison with a single text would fail from the second row on.
    ui.ClearMessages();
    Select(line, "ATmega8");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    Init();
    EXPECT_TRUE(programmer.Writes().empty());
    // Cleared so that the 1 returned below has to come from this run and not from an earlier
    // refusal.
    errorFlag = 0;
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// The enable: MOSI and SCK low, RESET high, VCC, RESET low, 20 ms, then the enable
// instruction with its echo sampled after the third byte.
TEST_F(AvrIspTest, EraseOnAChipThatAnswersAtOnce) {
  // A byte other than 0xFF is planted in the flash, so the final check proves that the erase
  // reached the model and not just that the commands were sent.
  AvrSerialChip& chip = SelectSmall();
  chip.flash[3] = 0x12;
  // Preset to an error: the 0 returned below shows that a successful erase clears a flag left over
  // from before. Unlike read, write, blank and verify, the expected trace has no power check
  // between the enable and the instruction.
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({TraceText(R"(
    CmdPort5 0x00
    CmdPort2 0x00
    CmdPort0 0x01
    --- flush
    CmdSetting SettingVccPin 21
    --- flush
    CmdWait10ms
    CmdPort0 0x00
    CmdWait10ms
    CmdWait10ms
    IspShift 0xAC
    IspShift 0x53
    IspShift 0xFF
    CmdSampleBus
    IspShift 0xFF
    CmdReply64
    --- read 64
    IspShift 0xAC
    IspShift 0x80
    IspShift 0x00
    IspShift 0x00
  )"),
                              Waits("CmdWait10ms", 10), {"--- flush"}, VccOff()}));
  // Exactly one erase. The count would also reveal an instruction sent twice, which the flash
  // contents could not show.
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.flash[3], 0xFF);
}

TEST_F(AvrIspTest, TheShiftGoesByPortsUpToTheQel6690AndByTheDesignAfter) {
  struct Case {
    ModelCode model;
    // The "s53=" value, which becomes the starting clock delay. The retry tests below show the
    // delay rising from here when the chip does not answer.
    int s53;
    IspShiftStyle style;
  };
  // The first three rows use ports whatever the delay. On the later models the delay picks the
  // path: at 0 the design shifts whole bytes, and from 1 on the lines are driven bit by bit.
  const Case cases[] = {
      {ModelQel6690, 0, {IspShiftStyle::Ports, 0}},
      {ModelQel6680, 1, {IspShiftStyle::Ports, 1}},
      {ModelQel6690, 3, {IspShiftStyle::Ports, 3}},
      {ModelQel7710, 0, {IspShiftStyle::Design, 0}},
      {ModelQel7710, 1, {IspShiftStyle::Lines, 1}},
      {ModelQel7720, 2, {IspShiftStyle::Lines, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    SCOPED_TRACE(c.s53);
    modelCode = c.model;
    AvrSerialChip& chip = SelectSmall(" s53=" + Number(c.s53));
    EXPECT_EQ(Run(OpErase), 0);
    const Lines want = Join({AvrIspEnable(21, c.style), Instruction({0xAC, 0x80, 0x00, 0x00}, 0, c.style),
                             Waits("CmdWait10ms", 10), {"--- flush"}, VccOff()});
    // Only port shifting with a delay above 1 inserts pauses. Delay 0 and delay 1 add none, so
    // those rows are still compared command by command.
    if (c.style.path == IspShiftStyle::Ports && c.style.delay > 1) {
      // A pause of CmdNop that ends at a packet's end before a port command reads
      // like the packet rule's filler: compare without the pauses, and count them
      // (the fillers at most one a packet).
      EXPECT_TRACE(WithoutNops(Trace()), WithoutNops(want));
      // With "s53=3" this is 2 * (3 - 1) * 8 * 8 = 256 pause bytes. The eight bytes are the four
      // of the enable plus the four of the erase, so the figure holds only while the chip answers
      // at the first try.
      const int pads = 2 * (c.style.delay - 1) * 8 * 8;  // two pauses a bit, eight bytes
      EXPECT_GE(NopBytes(), pads);
      EXPECT_LE(NopBytes(), pads + Packets());
    } else {
      EXPECT_TRACE(Trace(), want);
    }
    EXPECT_EQ(chip.erases, 1);
  }
}

// Covers the last try of a pass: the answer arrives on try 32 of 32, and the delay must not have
// been raised by then.
TEST_F(AvrIspTest, AChipAnsweringAfter31TriesKeepsTheClockDelay) {
  SelectSmall();
  // These replies stand in for the chip during the tries. Only 0x53 counts as an answer, being the
  // enable's second byte echoed back while the third is shifted; 0x00 means no contact yet.
  for (int i = 0; i < 31; ++i) programmer.QueueReply(FakeProgrammer::Reply(64, {0x00}));
  programmer.QueueReply(FakeProgrammer::Reply(64, {0x53}));
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  const Lines trace = Trace();
  // 32 tries at full speed, 31 extra SCK pulses by the ports between them.
  Lines tries;
  // The extra pulse shifts the chip's bit count by one, so that a chip out of step can fall back
  // into line with the instruction. It follows a failed try, so 32 tries have 31 pulses between
  // them.
  for (int i = 0; i < 31; ++i) Append(tries, Join({EnableInstruction(), Reply(), {"CmdPort3 0x00", "CmdPort2 0x00"}}));
  Append(tries, Join({EnableInstruction(), Reply()}));
  // Compares only the start of the trace, as long as the power-up plus the tries; the
  // configuration read follows it. The power-up occurs once in the expected list, so the chip
  // stays powered from the first try to the last.
  EXPECT_TRACE(Lines(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(AvrIspPowerUp(21).size() + tries.size())),
               Join({AvrIspPowerUp(21), tries}));
  // A bit-by-bit shift would have put this command in the trace, so none of them means that the
  // whole-byte path was kept throughout.
  EXPECT_EQ(Count(trace, "IspMosiLow"), 0);
  // The last log line reports the clock delay at which the chip answered, not the number of tries
  // it took.
  EXPECT_EQ(LogLines().back(), "MPU run cycle: 0");
}

TEST_F(AvrIspTest, TheFirstPassShiftsWholeBytesTheNextClocksEachBit) {
  AvrSerialChip& chip = SelectSmall(" s53=0");
  // The model now ignores whole-byte shifts, so the 32 tries at delay 0 all fail and the delay has
  // to rise before the configuration can be read.
  chip.fastShift = false;  // the chip follows hand-clocked bits only
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  const Lines trace = Trace();
  // All 32 whole-byte enables belong to the failed first pass. The instructions after the answer
  // keep the slower path, or further whole-byte shifts would follow them.
  EXPECT_EQ(Count(trace, "IspShift 0xAC"), 32);
  // One more than in the previous test: here the 32nd try fails as well and is also followed by
  // its pulse.
  EXPECT_EQ(Count(trace, "CmdPort3 0x00"), 32);
  // The 33rd try, the first at clock delay 1, is answered.
  EXPECT_EQ(Count(trace, "--- read 64"), 33 + 1);
  // The enable at delay 1 must appear as one unbroken run of commands. Finding its parts scattered
  // through the trace would not do, which is why this is a search for the sequence and not a
  // count.
  const Lines slow = EnableInstruction({IspShiftStyle::Lines, 1});
  const auto at = std::search(trace.begin(), trace.end(), slow.begin(), slow.end());
  ASSERT_NE(at, trace.end());
  EXPECT_EQ(LogLines().back(), "MPU run cycle: 1");
}

TEST_F(AvrIspTest, AChipThatNeverAnswersFailsAfterTheLastDelay) {
  struct Case {
    int s53;
    int32_t language;
    Lines log;
  };
  const Lines english = {"Pin connection error!(Must Write Fuse with CKSEL=Internal RC Oscillator,and SPIEN=0)"};
  const Lines chinese = {"连接错误!可能有以下原因：",
                         "1 连接脚位错误;   2 错误的时钟组合(CKSEL); 3 ISP方式被禁止。(SPIEN=0，才能在线烧录！)"};
  // Starting delays close to the limit keep the runs short: 8 leaves two passes, 9 leaves one, and
  // 10 and 12 leave none. The last two must still report the failure and switch the supplies off.
  const Case cases[] = {{8, 0, english}, {8, 1, chinese}, {9, 0, english}, {10, 0, english}, {12, 1, chinese}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s53);
    AvrSerialChip& chip = SelectSmall(" s53=" + Number(c.s53));
    chip.answers = false;
    // The language is global and selects the text of the error; the reset at the end of the loop
    // body keeps it from reaching later tests.
    languageFlag = c.language;
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    const Lines trace = Trace();
    // 32 tries for each delay from "s53=" to 9: 8 gives 2 * 32 = 64 and 9 gives 32. Without the
    // lower bound, 12 would give -64.
    const int tries = std::max(0, 10 - c.s53) * 32;
    EXPECT_EQ(Count(trace, "--- read 64"), tries);
    EXPECT_EQ(Count(trace, "CmdSampleBus"), tries);
    // After the last try no power check and no write: VPP, then VCC, go off, so
    // that the chip is left with no supply.
    EXPECT_EQ(Count(trace, "CmdSetting SettingPowerStatus 0"), 0);
    // (what the last try queued goes out with them)
    EXPECT_EQ(Tail(trace, 4), Join({{"--- flush"}, SuppliesOff()}));
    // Asks the programmer model which pins carry VCC, so it checks the resulting state and not
    // just that the right commands were sent.
    EXPECT_TRUE(model.VccPins().empty());
    EXPECT_EQ(LogLines(), c.log);
    languageFlag = 0;
  }
}

TEST_F(AvrIspTest, ReadPutsEachBlockAtItsAddress) {
  AvrSerialChip& chip = SelectSmall();
  // The step of 5 makes all 128 values differ modulo 256, so a block stored at the wrong address,
  // or two blocks swapped, cannot pass the comparison.
  for (int i = 0; i < 128; ++i) chip.flash[i] = static_cast<uint8_t>(i * 5 + 1);
  // Wiped first, so a match with the flash can only come from the read.
  std::fill(codeBuffer, codeBuffer + 128, 0);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({AvrIspEnable(21), PowerCheck(), FlashBlock(0), FlashBlock(64), VccOff()}));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 128, chip.flash.begin()));
}

TEST_F(AvrIspTest, BlankAndVerifyStopAtTheFirstByteThatDiffers) {
  struct Case {
    int32_t code;
    int32_t address;
  };
  // The addresses fall on both sides of the 64-byte block border: 0x45 (69) and 0x7E (126) lie in
  // the second block, 0x03 in the first.
  for (const Case& c : {Case{OpBlank, 0x45}, Case{OpVerify, 0x7E}, Case{OpVerify, 0x03}}) {
    SCOPED_TRACE(c.address);
    AvrSerialChip& chip = SelectSmall();
    FillBuffer(codeBuffer, 128);
    // For Verify the chip first gets the buffer's contents, leaving a single differing byte. Blank
    // needs no such step, because it compares with 0xFF and not with the buffer.
    if (c.code == OpVerify) std::copy(codeBuffer, codeBuffer + 128, chip.flash.begin());
    chip.flash[static_cast<size_t>(c.address)] = 0x5A;
    errorFlag = 0;
    EXPECT_EQ(Run(c.code), 1);
    EXPECT_EQ(errorAddress, c.address);
    EXPECT_EQ(errorData, 0x5A);
    // The data comes in whole blocks, so the block with the bad byte is read to its end. For 0x03
    // the second block must not be requested at all, and VCC goes off in either case.
    Lines want = Join({AvrIspEnable(21), PowerCheck(), FlashBlock(0)});
    if (c.address >= 64) Append(want, FlashBlock(64));
    Append(want, VccOff());
    EXPECT_TRACE(Trace(), want);

    // Puts back the one byte and repeats the operation. The flag is still 1 from the failure, so
    // the 0 shows both that nothing else differed and that a good run clears it.
    chip.flash[static_cast<size_t>(c.address)] = c.code == OpVerify ? codeBuffer[c.address] : 0xFF;
    EXPECT_EQ(Run(c.code), 0);
  }
}

TEST_F(AvrIspTest, WriteLoadsAndWritesPagesOfFpsBytes) {
  AvrSerialChip& chip = SelectSmall();
  FillBuffer(codeBuffer, 128);
  EXPECT_EQ(Run(OpWrite), 0);
  // 128 bytes in pages of 32 make four page writes. No flash is read back here: checking the code
  // is left to Verify, unlike the EEPROM write, which checks itself.
  const Lines want = Join({AvrIspEnable(21), PowerCheck(), FlashPageWrites(codeBuffer, 128, 32), VccOff()});
  EXPECT_TRACE(Trace(), want);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 128, chip.flash.begin()));
}

TEST_F(AvrIspTest, WithoutAPageSizeWriteGoesWordByWord) {
  // No "fps=" means that no page buffer is assumed: every byte is programmed by its own
  // instruction and needs its own wait.
  Select("ATMEGA_ALL_ISP 1 len=8 vcc=5000", "ATmega8");
  AvrSerialChip& chip = SeatSerialChip(8, 0);
  FillBuffer(codeBuffer, 8);
  EXPECT_EQ(Run(OpWrite), 0);
  Lines want = Join({AvrIspEnable(21), PowerCheck()});
  // Both bytes of a word carry the same word address, so bytes 6 and 7 both send 3, and the opcode
  // tells low from high. The queue is flushed once per word, after the second wait.
  for (int i = 0; i < 8; i += 2) {
    Append(want, Instruction({0x40, 0x00, i >> 1, codeBuffer[i]}));
    Append(want, Waits("CmdWait1ms", 5));
    Append(want, Instruction({0x48, 0x00, i >> 1, codeBuffer[i + 1]}));
    Append(want, Waits("CmdWait1ms", 5));
    want.push_back("--- flush");
  }
  Append(want, VccOff());
  EXPECT_TRACE(Trace(), want);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 8, chip.flash.begin()));
}

TEST_F(AvrIspTest, WriteDataInPagesOfEpsBytesThenReadsBack) {
  AvrSerialChip& chip = SelectSmall();
  // The EEPROM image follows the code in the buffer, so with "len=128" it starts at index 128.
  FillBuffer(codeBuffer + 128, 64);
  EXPECT_EQ(Run(OpWriteData), 0);
  Lines want = Join({AvrIspEnable(21), PowerCheck()});
  // Sixteen pages, the last at 60. The load instructions carry the offset within the page, 0 to 3,
  // while the page write carries the EEPROM address: byte 61 is loaded at offset 1 and programmed
  // by the write at 60.
  for (int a = 0; a < 63; a += 4) {
    for (int i = 0; i < 4; ++i) Append(want, Instruction({0xC1, 0x00, i, codeBuffer[128 + a + i]}));
    Append(want, Instruction({0xC2, 0x00, a, 0xFF}));
    Append(want, Waits("CmdWait1ms", 12));
    want.push_back("--- flush");
  }
  // The read-back follows in the same session, without a second enable, and the supplies go off
  // only after it.
  Append(want, Join({EepromBlock(0), SuppliesOff()}));
  EXPECT_TRACE(Trace(), want);
  EXPECT_TRUE(std::equal(codeBuffer + 128, codeBuffer + 192, chip.eeprom.begin()));
}

TEST_F(AvrIspTest, WithoutAnEepromPageSizeWriteDataGoesByteByByte) {
  Select("ATMEGA_ALL_ISP 1 len=128 fps=32 ee=64 vcc=5000", "ATmega8");
  AvrSerialChip& chip = SeatSerialChip(128, 64, 16, 0);
  FillBuffer(codeBuffer + 128, 64);
  EXPECT_EQ(Run(OpWriteData), 0);
  Lines want = Join({AvrIspEnable(21), PowerCheck()});
  // Here the address is the full EEPROM address and not a page offset, and each byte has its own
  // ten waits and its own flush.
  for (int i = 0; i < 64; ++i) {
    Append(want, Instruction({0xC0, 0x00, i, codeBuffer[128 + i]}));
    Append(want, Waits("CmdWait1ms", 10));
    want.push_back("--- flush");
  }
  Append(want, Join({EepromBlock(0), SuppliesOff()}));
  EXPECT_TRACE(Trace(), want);
  EXPECT_TRUE(std::equal(codeBuffer + 128, codeBuffer + 192, chip.eeprom.begin()));
}

TEST_F(AvrIspTest, AnEepromByteThatDoesNotReadBackFailsAtItsBufferAddress) {
  Select("ATMEGA_ALL_ISP 1 len=128 fps=32 ee=64 vcc=5000", "ATmega8");
  AvrSerialChip& chip = SeatSerialChip(128, 64, 16, 0);
  // Flips one bit as the model stores EEPROM byte 0x25. The write goes through unnoticed, and the
  // fault shows only in the read-back.
  chip.programmed = [](char memory, int32_t address, uint8_t value) {
    return static_cast<uint8_t>(memory == 'E' && address == 0x25 ? value ^ 0x10 : value);
  };
  FillBuffer(codeBuffer + 128, 64);
  MainForm->RichEdit2->Clear();
  errorFlag = 0;
  EXPECT_EQ(Run(OpWriteData), 1);
  // The reported address counts from the start of the buffer: 128 + 0x25 = 165, not the EEPROM
  // address 0x25. The data is what the chip returned, not what was wanted.
  EXPECT_EQ(errorAddress, 128 + 0x25);
  EXPECT_EQ(errorData, codeBuffer[128 + 0x25] ^ 0x10);
  EXPECT_EQ(LogLines(), Lines{"Verify EE data error!"});
  // A failed comparison still ends with the supplies going off right after the reply.
  EXPECT_EQ(Tail(Trace(), 5), Join({Reply(), SuppliesOff()}));
}

TEST_F(AvrIspTest, ReadDataPutsTheEepromAfterTheCode) {
  AvrSerialChip& chip = SelectSmall();
  for (int i = 0; i < 64; ++i) chip.eeprom[i] = static_cast<uint8_t>(0x80 + i);
  EXPECT_EQ(Run(OpReadData), 0);
  EXPECT_TRACE(Trace(), Join({AvrIspEnable(21), PowerCheck(), EepromBlock(0), SuppliesOff()}));
  EXPECT_TRUE(std::equal(codeBuffer + 128, codeBuffer + 192, chip.eeprom.begin()));

  // Without "ee=" there is no data area, and nothing is read.
  Select("ATMEGA_ALL_ISP 1 len=128 vcc=5000", "ATmega8");
  // Describe is run again so that the output words belong to the new line and not to the one with
  // 64 data bytes.
  Describe();
  EXPECT_EQ(DeviceOutWords()[DeviceOutDataLength], 0u);
  EXPECT_EQ(Run(OpReadData), 0);
  // An empty data area is not an error: the enable and the power check still take place, just no
  // block is requested between them and the shutdown.
  EXPECT_TRACE(Trace(), Join({AvrIspEnable(21), PowerCheck(), SuppliesOff()}));
}

TEST_F(AvrIspTest, ReadIdTakesThreeSignatureBytesThenTheCalibration) {
  AvrSerialChip& chip = SelectSmall(" cal=4");
  chip.signature = {0x1E, 0x93, 0x07};
  // Rows 1 (8 MHz) and 4 (1 MHz) have an address; row 2 none, row 3 "not used".
  optionRecord[64] = 0x10;
  // Both 0 and 0x0FFFFF mean that the row has no target, as the table's title in the script says.
  // The two middle bytes are therefore read and logged but not copied.
  optionRecord[65] = 0;
  optionRecord[66] = 0x0FFFFF;
  optionRecord[67] = 0x20;
  std::fill(codeBuffer, codeBuffer + 0x40, 0);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  // Two separate sessions: the signature is read and VCC goes off, then a fresh enable starts the
  // calibration read. In both, the reads are queued together and fetched with a single reply.
  EXPECT_TRACE(Trace(), Join({AvrIspEnable(21), ReadInstruction({0x30, 0x00, 0x00, 0xFF}),
                              ReadInstruction({0x30, 0x00, 0x01, 0xFF}), ReadInstruction({0x30, 0x00, 0x02, 0xFF}),
                              Reply(), VccOff(), ThenNextWrite(), AvrIspEnable(21),
                              ReadInstruction({0x38, 0x00, 0x00, 0xFF}), ReadInstruction({0x38, 0x00, 0x01, 0xFF}),
                              ReadInstruction({0x38, 0x00, 0x02, 0xFF}), ReadInstruction({0x38, 0x00, 0x03, 0xFF}),
                              Reply(), SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0x1E, 0x93, 0x07}));
  // Byte 0 is the 1 MHz byte, for the fourth row; byte 3 the 8 MHz byte, for the first.
  EXPECT_EQ(LogLines(), (Lines{"MFA=1e,93,07,", "Read calibration: A1,A2,A3,A4,",
                               "Copied calibration 1MHz to buffer:0x00020", "Copied calibration 8MHz to buffer:0x00010"}));
  // The rows run opposite to the bytes. With four of them, byte 0 uses option word 63 + 4 - 0 =
  // 67, which holds 0x20, and byte 3 uses word 64, which holds 0x10.
  EXPECT_EQ(codeBuffer[0x20], 0xA1);
  EXPECT_EQ(codeBuffer[0x10], 0xA4);
}

// Code 30, which neither module's script lists, runs the calibration read on its
// own: the enable, a read instruction 0x38 for each byte "cal=" counts, one reply,
// VPP and VCC off; byte i of n goes to option word 63 + n - i and the error flag
// ends 0. Without "cal=" nothing is sent and the flag stays as it was.
TEST_F(AvrIspTest, ReadCalibrationIsAnOperationOfItsOwn) {
  struct Case {
    const char* line;
    bool at90s;
    Lines enable;
    IspShiftStyle style;
  };
  // The same operation on two modules, which differ in their enable sequence and shift style; the
  // 0x38 instructions are the same four bytes.
  const Case cases[] = {
      {kSmall, false, AvrIspEnable(21), {}},
      {"AT90ISP 1 len=128 ee=64 vcc=5000", true, At90IspEnable(21), kAt90IspShift},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(std::string(c.line) + " cal=2", "chip");
    AvrSerialChip& chip = SeatSerialChip(128, 64, 16, 4);
    chip.at90s = c.at90s;
    chip.calibration = {0xB1, 0xB2, 0, 0};
    optionRecord[64] = 0x30;  // 8 MHz row: byte 1
    optionRecord[65] = 0x31;  // 4 MHz row: byte 0
    MainForm->RichEdit2->Clear();
    // Preset to 1 so that the 0 below shows the flag being cleared. In the second half, the same
    // preset has to survive, because no calibration bytes are counted.
    errorFlag = 1;
    EXPECT_EQ(Run(OpReadCalibration), 0);
    EXPECT_TRACE(Trace(), Join({c.enable, ReadInstruction({0x38, 0x00, 0x00, 0xFF}, c.style),
                                ReadInstruction({0x38, 0x00, 0x01, 0xFF}, c.style), Reply(), SuppliesOff()}));
    EXPECT_EQ(codeBuffer[0x31], 0xB1);
    EXPECT_EQ(codeBuffer[0x30], 0xB2);
    EXPECT_EQ(LogLines(), (Lines{"Read calibration: B1,B2,", "Copied calibration 4MHz to buffer:0x00031",
                                 "Copied calibration 8MHz to buffer:0x00030"}));

    Select(c.line, "chip");
    errorFlag = 1;
    EXPECT_EQ(Run(OpReadCalibration), 1);
    EXPECT_TRUE(Trace().empty());
  }
}

TEST_F(AvrIspTest, OneCalibrationByteGoesToTheOnlyRow) {
  AvrSerialChip& chip = SelectSmall(" cal=1");
  chip.calibration = {0x9C, 0, 0, 0};
  // With one byte the index is 63 + 1 - 0 = 64, the first row, and the log then names it 8MHz.
  // Address 0x7F is the highest inside the 128 code bytes, so this also covers the upper edge of
  // the copy.
  optionRecord[64] = 0x7F;  // the last code byte
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), (Lines{"MFA=1e,93,07,", "Read calibration: 9C,", "Copied calibration 8MHz to buffer:0x0007F"}));
  EXPECT_EQ(codeBuffer[0x7F], 0x9C);
}

TEST_F(AvrIspTest, ASignatureNotOfTheMakerIsAReadErrorWithoutCalibration) {
  AvrSerialChip& chip = SelectSmall(" cal=4");
  // The first signature byte is 0x00 where the accepted ones above have 0x1E. The other two are
  // left valid, so the refusal rests on the first alone.
  chip.signature = {0x00, 0x93, 0x07};
  MainForm->RichEdit2->Clear();
  Run(OpReadId);
  EXPECT_EQ(LogLines(), Lines{"Read error!"});
  EXPECT_EQ(Count(Trace(), "CmdPort0 0x01"), 1);  // one enable: no calibration read
  EXPECT_EQ(Count(Trace(), "IspShift 0x38"), 0);
}

TEST_F(AvrIspTest, WriteCopiesTheCalibrationFirst) {
  AvrSerialChip& chip = SelectSmall(" cal=2");
  optionRecord[64] = 0x11;  // 8 MHz row: byte 1
  optionRecord[65] = 0x12;  // 4 MHz row: byte 0
  EXPECT_EQ(Run(OpWrite), 0);
  // Write changes the buffer itself: the bytes at these two addresses are replaced before
  // programming, and a later Verify compares with the replaced values.
  EXPECT_EQ(codeBuffer[0x11], chip.calibration[1]);
  EXPECT_EQ(codeBuffer[0x12], chip.calibration[0]);
  // The calibration's power cycle, then the write's, which programs the copied bytes.
  EXPECT_EQ(Count(Trace(), "CmdPort0 0x01"), 2);
  EXPECT_EQ(chip.flash[0x11], chip.calibration[1]);
}

TEST_F(AvrIspTest, ReadConfigLogsTheFuseBytesFusSays) {
  struct Case {
    const char* keys;
    const char* line;
  };
  const Case cases[] = {
      {" fus=1", "Fuse =E1,Lock=3C"},
      {" fus=2", "Fuse low=E1,Fuse Hi=D9,Lock=3C"},
      {" fus=3", "Fuse low=E1,Fuse Hi=D9,Fuse Ext=F9,Lock=3C"},
      // Outside 1 to 3: the three fuse bytes.
      {" fus=4", "Fuse low=E1,Fuse Hi=D9,Fuse Ext=F9,Lock=3C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Select(std::string("ATMEGA_ALL_ISP 1 len=128 vcc=5000") + c.keys, "ATmega8");
    AvrSerialChip& chip = SeatSerialChip(128, 0);
    chip.fuseExtended = 0xF9;
    chip.lockByte = 0x3C;
    // Filled with ones so that it shows which words the read stores. The fuse bytes replace words
    // 0 to 2, while word 3 keeps its value: the lock byte is logged but not stored.
    std::fill(optionRecord, optionRecord + 4, 0xFFFFFFFF);
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpReadConfig), 0);
    // The instructions are the same for each "fus=" value: all four bytes are read, and the key
    // only decides what the log line shows. The reply is fetched after VCC has gone off, since the
    // bytes were sampled before that.
    EXPECT_TRACE(Trace(), Join({AvrIspEnable(21), ReadInstruction({0x50, 0x00, 0x00, 0xFF}),
                                ReadInstruction({0x58, 0x08, 0x00, 0xFF}), ReadInstruction({0x50, 0x08, 0x00, 0xFF}),
                                ReadInstruction({0x58, 0x00, 0x00, 0xFF}), {"--- flush"}, VccOff(), ThenNextWrite(),
                                Reply()}));
    EXPECT_EQ(LogLines(), (Lines{c.line, "MPU run cycle: 0"}));
    // With "fus=1" too, words 1 and 2 take the high and extended bytes, although the log line
    // leaves them out.
    EXPECT_EQ(std::vector<uint32_t>(optionRecord, optionRecord + 4),
              (std::vector<uint32_t>{0xE1, 0xD9, 0xF9, 0xFFFFFFFF}));
  }
  // Without "fus=" too.
  Select("ATMEGA_ALL_ISP 1 len=128 vcc=5000", "ATmega8");
  SeatSerialChip(128, 0);
  MainForm->RichEdit2->Clear();
  Run(OpReadConfig);
  EXPECT_EQ(LogLines().front(), "Fuse low=E1,Fuse Hi=D9,Fuse Ext=FF,Lock=FF");
}

TEST_F(AvrIspTest, WriteConfigWritesTheFuseBytesFusCountsAndAlwaysThreeWaits) {
  struct Case {
    int fus;
    Lines writes;
  };
  const Lines low = Instruction({0xAC, 0xA0, 0x00, 0xE4});
  const Lines high = Instruction({0xAC, 0xA8, 0x00, 0xD9});
  const Lines extended = Instruction({0xAC, 0xA4, 0x00, 0xFD});
  const Lines wait = {"CmdWait10ms"};
  // Each fuse instruction is followed by one wait, and a fuse that is left out keeps its wait, so
  // the time before VCC goes off does not depend on "fus=".
  const Case cases[] = {
      {1, Join({low, wait, wait, wait})},
      {2, Join({low, wait, high, wait, wait})},
      {3, Join({low, wait, high, wait, extended, wait})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fus);
    Select("ATMEGA_ALL_ISP 1 len=128 vcc=5000 fus=" + Number(c.fus), "ATmega8");
    AvrSerialChip& chip = SeatSerialChip(128, 0);
    // Starts at a value other than the 0xD9 to be written, so a high fuse that is wrongly written
    // or wrongly left out shows up in the checks below.
    chip.fuseHigh = 0x00;
    optionRecord[0] = 0x1E4;  // only the low byte goes out
    optionRecord[1] = 0xD9;
    optionRecord[2] = 0xFD;
    EXPECT_EQ(Run(OpWriteConfig), 0);
    EXPECT_TRACE(Trace(), Join({AvrIspEnable(21), c.writes, {"--- flush"}, VccOff()}));
    EXPECT_EQ(chip.fuseLow, 0xE4);
    EXPECT_EQ(chip.fuseHigh, c.fus >= 2 ? 0xD9 : 0x00);
    EXPECT_EQ(chip.fuseExtended, c.fus >= 3 ? 0xFD : 0xFF);
  }
}

TEST_F(AvrIspTest, Group16RefusesAnExternalClockBeforeSendingAnything) {
  struct Case {
    uint32_t word0;
    bool refused;
  };
  // The low four bits decide here: 0, 5 and 15 are refused, while 1 and 4 pass. 0x64 also has a
  // different upper half, which does not get it refused.
  for (const Case& c : {Case{0xE0, true}, Case{0xE5, true}, Case{0xEF, true}, Case{0xE1, false}, Case{0x64, false}}) {
    SCOPED_TRACE(c.word0);
    Select("ATMEGA_ALL_ISP 1 len=128 vcc=5000 fus=3 cfg=16", "ATtiny25");
    SeatSerialChip(128, 0);
    optionRecord[0] = c.word0;
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    // A leftover address: the refusal has to reset it to 0, so that the failure does not point at
    // a byte of an earlier operation.
    errorAddress = 5;
    EXPECT_EQ(Run(OpWriteConfig), c.refused ? 1 : 0);
    // The check comes before the enable, so a refused word leaves the chip unpowered and its fuses
    // untouched.
    EXPECT_EQ(programmer.Writes().empty(), c.refused);
    if (c.refused) {
      EXPECT_EQ(LogLines(), Lines{"Fuse SCKSEL error!"});
      EXPECT_EQ(errorAddress, 0);
      EXPECT_EQ(errorData, 0);
    }
  }
  // Another group takes any clock.
  Select("ATMEGA_ALL_ISP 1 len=128 vcc=5000 fus=3 cfg=13", "ATtiny13");
  SeatSerialChip(128, 0);
  optionRecord[0] = 0xE0;
  // The same 0xE0 that group 16 refuses goes through here, so the rule depends on "cfg=" and not
  // on the value alone.
  EXPECT_EQ(Run(OpWriteConfig), 0);
}

TEST_F(AvrIspTest, LockWritesTheLowByteOfWord3) {
  AvrSerialChip& chip = SelectSmall();
  // The upper 24 bits are set to show that they are dropped: 0xFFFFFFFC goes out as 0xFC in the
  // fourth byte, followed by a single wait before VCC goes off.
  optionRecord[3] = 0xFFFFFFFC;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({AvrIspEnable(21), Instruction({0xAC, 0xE0, 0xFF, 0xFC}), {"CmdWait10ms", "--- flush"},
                              VccOff()}));
  EXPECT_EQ(chip.lockByte, 0xFC);
}

}  // namespace
