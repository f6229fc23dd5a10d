// Xc95xxJtag ("XC95X") and C8051Jtag ("C8051JTAG"): the 9500-type JTAG engine on
// the JEDEC pane.
#include <gtest/gtest.h>

#include <functional>

#include "app/main_form.h"
#include "modules/common/module_kit.h"
#include "modules/pld/pld_entries.h"
#include "modules/pld/xc95xx_rows.h"
#include "jtag_test_kit.h"
#include "support/jtag_chips.h"
#include "ui/controls.h"

namespace {

using namespace pldtest;
using Bytes = std::vector<uint8_t>;

// Gives the expected trace lines of an eight-bit instruction scan; Dr below does the same for a
// data scan of any bit count, its bytes listed low byte first.
Lines Ir(uint8_t instruction, bool capture = false) { return ScanLines(true, 8, {instruction}, capture, 12); }
Lines Dr(int bits, const Bytes& bytes, bool capture = false) { return ScanLines(false, bits, bytes, capture, 12); }

// The open of an in-system row: VCC routing (to no pin), reset, the bypass
// capture, programming mode (0xE8 and six bits of 1).
Lines Open() {
  // The bypass capture stands before 0xE8, so a chip that does not answer is found before
  // programming mode is entered. The identification read and the row read send 0xE8 with its six
  // bits a second time after this sequence, so their expectations repeat it.
  return Join({VccTo(0), JtagReset(), {"CmdWait50us"}, Ir(0xFF, true), Ir(0xE8), Dr(6, {0x01})});
}

// Starts with the flush marker, so it can be joined to the lines of the operation that comes
// before it.
const Lines kClose = {"--- flush", LineHigh(3), LineHigh(2)};
// The same close without the marker, for checks that look at no more than the last two trace
// lines.
const Lines kCloseLines = {LineHigh(3), LineHigh(2)};
// The end of a failed operation: the close, then VCC routed off.
const Lines kFailClose = {LineHigh(3), LineHigh(2), "--- flush", "CmdSetting SettingVccPin 0"};

// A row scan image of `dataBits` data bits: control bits, data, address bytes.
Bytes RowScan(int dataBits, int control, const Bytes& data, int address) {
  // The scan is dataBits + 18 bits long: two control bits, the data and sixteen more bits that
  // carry the address. For 32 data bits that is 50 bits, held in 32 / 8 + 3 = 7 bytes.
  Bytes bytes(static_cast<size_t>(dataBits / 8 + 3), 0);
  bytes[0] = static_cast<uint8_t>(control);
  for (int bit = 0; bit < dataBits; ++bit) {
    // Data bit n goes to scan bit n + 2, because the control bits take bits 0 and 1. The data
    // 01,80,FF,00 therefore becomes 04,00,FE,03,00 before control and address are added.
    if ((data[static_cast<size_t>(bit / 8)] >> (bit % 8)) & 1) bytes[static_cast<size_t>((bit + 2) / 8)] |= static_cast<uint8_t>(1 << ((bit + 2) % 8));
  }
  // The last two data bits spill into bits 0 and 1 of this byte, so the low address byte gives up
  // its own two low bits. The offsets of the rows are multiples of 4, so no part of their address
  // is lost.
  bytes[static_cast<size_t>(dataBits / 8)] |= static_cast<uint8_t>(address & 0xFC);
  bytes[static_cast<size_t>(dataBits / 8 + 1)] = static_cast<uint8_t>(address >> 8);
  bytes[static_cast<size_t>(dataBits / 8 + 2)] = static_cast<uint8_t>(address >> 16);
  return bytes;
}

// The chip's image of a row (what the module compares): data bits only.
Bytes Image(int dataBits, const Bytes& data) {
  // With control and address 0 only the shifted data is left. The resize drops the two upper
  // address bytes but keeps the byte holding the last two data bits: 32 data bits give 5 bytes.
  Bytes scan = RowScan(dataBits, 0, data, 0);
  scan.resize(static_cast<size_t>(dataBits / 8 + 1));
  return scan;
}

// Address offsets of the 15 rows in a block: three runs of five, 4 apart within a run, the runs
// starting at 0, 32 and 64. The next block starts at 128, so its second row has address 128 + 4 =
// 132.
const int kOffsets[] = {0, 4, 8, 12, 16, 32, 36, 40, 44, 48, 64, 68, 72, 76, 80};

class Xc95xxJtagTest : public PldModuleTest {
 protected:
  // The pane is cleared last, so a test starts without JEDEC lines whatever was there before. A
  // test that needs some calls SetPane or runs a read first.
  void SelectChip(const std::string& line = "XC95X 1 vcc=5000") {
    Select(line, "XC9572");
    Describe();
    MainForm->RichEdit4->Clear();
  }
  // Replaces the pane's whole content; the lines are added in order, and write and verify depend
  // on that order.
  void SetPane(const Lines& lines) {
    MainForm->RichEdit4->Clear();
    for (const std::string& line : lines) MainForm->RichEdit4->AddLine(line);
  }
  Lines Pane() const { return MainForm->RichEdit4->LineTexts(); }
};

// ---------------------------------------------------------------- describe and init

TEST_F(Xc95xxJtagTest, DescribesTheRowsOnTheJedecPane) {
  struct Case {
    const char* line;
    std::vector<uint32_t> words;
  };
  // In row 3 the last word is 0x20, bit 5 of the high word, which stands for pin 32 + 5 = 37. The
  // sixth word is the ground pin: row 2 has 21 here, the number its init later routes.
  const Case cases[] = {
      {"XC95X 1", {13780, 0, 0, 2, 0, 0, 0, 0}},
      {"XC95X 2", {13780, 0, 0, 2, 0, 21, 0x8147000, 0}},
      {"XC95X 3", {13780, 0, 0, 2, 0, 9, 0x4007100, 0x20}},  // pin 37 beyond the low word
      {"XC95X 0", {2048, 0, 0, 2, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "XC9572");
    EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Lock",
                                       "$DisTool:", "25,29,30,31,", "$Grid1:", "$end"}));
    EXPECT_EQ(DeviceOutWords(), c.words);
  }
}

TEST_F(Xc95xxJtagTest, InitLoadsTheRowsDesignAndShowsTheConnector) {
  SelectChip("XC95X 1 vcc=3300");
  // Messages left by the selection are removed before the init runs.
  ui.ClearMessages();
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(LoadedDesign(), "jtag2.bit");
  EXPECT_TRACE(Trace(), Tidy(Join({LoadBitstream(), {LineHigh(3), LineHigh(2), "--- flush"}, VccLevel(3300),
                                   VppLevel(0), {"--- flush", "CmdWait10ms", "--- flush"}, Setting("SettingPullUps", 1),
                                   {"CmdWriteRegister 29 134", "--- flush"}, {"CmdSetting SettingGndPin 0"}})));
  EXPECT_EQ(MainForm->TabSheet3->Caption(), "ISP/ICP Connection");
  // Row 0 loads nothing; row 2 routes its ground and shows no connector.
  SelectChip("XC95X 0 vcc=3300");
  EXPECT_EQ(Init(), 0);
  // The line that begins a bitstream load must be absent from the trace, which shows that row 0
  // leaves the FPGA design alone.
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingFpgaBegin 0"), 0);
  SelectChip("XC95X 2 vcc=3300");
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(LoadedDesign(), "jtag95p44to44.bit");
  // The ground routing has to be the last step of the init; row 1 ends with the same command for
  // pin 0.
  EXPECT_EQ(Trace().back(), "CmdSetting SettingGndPin 21");
}

TEST_F(Xc95xxJtagTest, RefusesARowScanTheScanBufferCannotHold) {
  struct Case {
    const char* line;
    bool bound;
  };
  // A row scan adds 18 bits to the data. 2024 + 18 = 2042 bits fit in 256 bytes, while 2031 + 18 =
  // 2049 bits already need 257, so a length that is not a multiple of 8 is refused too.
  for (const Case& c : {Case{"XC95X 1 jbs=2024", true}, Case{"XC95X 1 jbs=2031", false}, Case{"XC95X 1 jbs=2032", false}}) {
    SCOPED_TRACE(c.line);
    ui.ClearMessages();
    deviceLine = c.line;
    // The line is dispatched directly, since its messages are what is checked. A refused row still
    // returns 1 here; the refusal shows in the message and in the operations.
    ASSERT_EQ(DispatchDevice(c.line), 1);
    // Run works through this entry, so it has to be taken over after the dispatch.
    entry = moduleEntry;
    EXPECT_EQ(MessageTexts().empty(), c.bound);
    if (c.bound) continue;
    // On a refused row the operations return 1 and write nothing to the programmer, so no partial
    // scan can reach a chip.
    for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpLock, OpRead, OpReadId}) {
      EXPECT_EQ(Run(code), 1);
      EXPECT_TRUE(programmer.Writes().empty());
    }
  }
}

// ---------------------------------------------------------------- reading

TEST_F(Xc95xxJtagTest, ReadIdLogsTheIdentification) {
  SelectChip();
  qeltest::Xc95xxChip chip(model, 32);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"93,20,50,09,"});
  // After the open come programming mode again, instructions 0x00, 0xFF and 0xFE, a 50 us wait and
  // a 32-bit capture. The four captured bytes are logged in the order they arrive.
  EXPECT_TRACE(DataTrace(), Tidy(Join({Open(), Ir(0xE8), Dr(6, {0x01}), Ir(0x00), Ir(0xFF), Ir(0xFE), {"CmdWait50us"},
                                       Dr(32, {0, 0, 0, 0}, true), kClose})));
}

TEST_F(Xc95xxJtagTest, NoChipAnsweringTheBypassCapture) {
  SelectChip();
  qeltest::Xc95xxChip chip(model, 32);
  chip.present = false;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_EQ(LogLines(), Lines{"Not find chip!"});
  // The trace goes from the bypass capture straight to the failure close: neither 0xE8 nor a row
  // scan is sent.
  EXPECT_TRACE(DataTrace(), Tidy(Join({VccTo(0), JtagReset(), {"CmdWait50us"}, Ir(0xFF, true), kFailClose})));
}

TEST_F(Xc95xxJtagTest, ReadAppendsALineARowWithItsFuseNumber) {
  SelectChip();
  qeltest::Xc95xxChip chip(model, 32);
  // The chip's rows are keyed by address, not by row number, and hold the shifted image that Image
  // builds.
  chip.rows[0] = Image(32, {0x01, 0x80, 0xFF, 0x00});
  chip.rows[80] = Image(32, {0x3F, 0x00, 0x21, 0x30});  // row 14 of block 0: groups of 6
  chip.rows[128 + 4] = Image(32, {0x00, 0x00, 0x00, 0xC0});
  EXPECT_EQ(Run(OpRead), 0);
  const Lines pane = Pane();
  ASSERT_EQ(pane.size(), 1620u);  // 108 blocks of 15 rows
  EXPECT_EQ(pane[0], "L0000000 10000000 00000001 11111111 00000000*");
  EXPECT_EQ(pane[1], "L0000032 00000000 00000000 00000000 00000000*");
  EXPECT_EQ(pane[9], "L0000288 000000 000000 000000 000000*");  // after nine rows of 32 fuses
  EXPECT_EQ(pane[14], "L0000408 111111 000000 100001 000011*");
  EXPECT_EQ(pane[16], "L0000464 00000000 00000000 00000000 00000011*");
  EXPECT_EQ(pane.back().substr(0, 9), "L0046632 ");  // 108 x (9 x 32 + 6 x 24) - 24
  const Lines trace = DataTrace();
  // The priming scan of address 0, then the rows at their addresses.
  const Lines head = Tidy(Join({Open(), Ir(0xE8), Dr(6, {0x01}), Ir(0xEE), Dr(50, RowScan(32, 3, {0, 0, 0, 0}, 0), true),
                                {"ScanDrop"}, Dr(50, RowScan(32, 3, {0, 0, 0, 0}, 0), true),
                                Dr(50, RowScan(32, 3, {0, 0, 0, 0}, 4), true)}));
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Tail(trace, 2), kCloseLines);
}

TEST_F(Xc95xxJtagTest, FormatAndParseOfARowAgree) {
  struct Case {
    int row;
    int dataBits;
    Bytes data;
  };
  // The row number selects the group size: rows 0 and 8 print groups of 8 digits, rows 9 and 14
  // groups of 6. The data lengths vary so that the round trip does not depend on 32 bits.
  const Case cases[] = {
      {0, 32, {0x01, 0x80, 0xFF, 0x5A}},
      {8, 48, {0xA5, 0x00, 0x7E, 0x81, 0x3C, 0xC3}},
      {9, 32, {0x3F, 0x01, 0x20, 0x15}},  // groups of 6: the two high bits of each are not written
      {14, 16, {0x2A, 0x15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Control 3 and address 0x1234 are not zero on purpose: both share bytes with the data, and
    // neither may show in the formatted line.
    const Bytes captured = RowScan(c.dataBits, 3, c.data, 0x1234);
    const pld::Xc95xxRowFormat format = pld::Xc95xxRowFormatOf(c.row, c.dataBits);
    const std::string line = pld::Xc95xxJtagFormatRow(captured.data(), format, 96);
    EXPECT_EQ(line.substr(0, 9), "L0000096 ");
    uint8_t parsed[256];
    // The result is the number of groups, one for each data byte, also when a group has six
    // digits.
    EXPECT_EQ(pld::Xc95xxJtagParseRow(line, c.dataBits, parsed), c.dataBits / 8);
    Bytes want = Image(c.dataBits, c.data);
    if (format.groupSize == 6) {
      for (int g = 0; g < c.dataBits / 8; ++g) {
        for (int k = 6; k < 8; ++k) {
          // Digits 6 and 7 of a group are absent from a six-digit line, so they parse as 0. In the
          // shifted image digit 6 of group 0 is bit 2 + 6 = 8, the lowest bit of byte 1.
          const int bit = 2 + 8 * g + k;
          want[static_cast<size_t>(bit / 8)] &= static_cast<uint8_t>(~(1 << (bit % 8)));
        }
      }
    }
    EXPECT_EQ(Bytes(parsed, parsed + c.dataBits / 8 + 1), want);
    // The parse has to leave the rest of the 256 bytes at 0, not only fill the bytes of the row.
    for (int i = c.dataBits / 8 + 1; i < 256; ++i) ASSERT_EQ(parsed[i], 0) << i;
  }
}

TEST_F(Xc95xxJtagTest, TheRowParseStaysInsideItsBuffer) {
  struct Case {
    const char* what;
    std::string line;
    int32_t groups;
  };
  // One-digit groups reach the group limit with a short line: 255 groups take 8 + 2 x 255 = 518
  // characters, far below the line limit of 1024.
  std::string many = "L0000000";
  for (int g = 0; g < 255; ++g) many += " 1";
  std::string eights = "L0000000";  // 200 groups: blanks at 8 + 9k, 112 of them before 1024
  for (int g = 0; g < 200; ++g) eights += " 10101010";
  // Three kinds of result: a count of groups, 0 for a line whose start is malformed, and -1 for
  // too many groups. The move by two bits needs one byte more than there are groups, so 255 is the
  // most that 256 bytes can take. In the last case the group cut off by the tab is not counted,
  // which leaves 1.
  const Case cases[] = {
      {"255 groups fill the buffer", many + "*", 255},
      {"256 groups do not fit", many + " 1*", -1},
      {"a line ends at 1024 characters", eights + "*", 112},
      {"no blank after position 5", "L0000000*", 0},
      {"a first group of nine digits", "L0000 111111111 1*", 0},
      {"an empty first group", "L0000  1*", 0},
      {"a control character ends the line", std::string("L0000 11 01\t10*"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes(256, 0xEE);  // ASan sees any store beyond
    EXPECT_EQ(pld::Xc95xxJtagParseRow(c.line, 32, bytes.data()), c.groups);
  }
  // Groups of one digit: each byte holds its digit in bit 0 before the move.
  uint8_t bytes[256];
  ASSERT_EQ(pld::Xc95xxJtagParseRow("L0000 1 0 1*", 24, bytes), 3);
  // The move by two bits turns 0x01 into 0x04. The fourth byte receives the two high bits of the
  // third group, here 0.
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x04, 0x00, 0x04, 0x00}));
}

// ---------------------------------------------------------------- writing

TEST_F(Xc95xxJtagTest, WriteProgramsOneRowAPaneLineAndStopsAtThePanesEnd) {
  SelectChip();
  qeltest::Xc95xxChip chip(model, 32);
  // The header line before fuse 0 is not a row: the write looks for the line of fuse 0 and
  // programs from there.
  Lines pane = {"N head", "L0000000 10000000 00000001 11111111 00000000*"};
  // The numbers rise by 32 throughout, although a read would count only 24 from row 9 on. The
  // addresses checked below follow the position of a line after fuse 0, not its number: the line
  // numbered 512 goes to address 132.
  for (int r = 1; r < 17; ++r) pane.push_back(FormatText("L%07d 00000000 00000000 00000000 00000011*", r * 32));
  SetPane(pane);
  // A flag left at 1 by an earlier operation must not make this write report a failure.
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  ASSERT_EQ(chip.programmed.size(), 17u);
  for (size_t i = 0; i < 17; ++i) {
    const int address = (i < 15 ? 0 : 128) + kOffsets[i % 15];
    EXPECT_EQ(chip.programmed[i].address, address) << i;
    EXPECT_EQ(chip.programmed[i].control, i == 14 ? 3 : 1) << i;  // row 14 of a block ends it
  }
  EXPECT_EQ(chip.programmed[0].image, Image(32, {0x01, 0x80, 0xFF, 0x00}));
  EXPECT_EQ(chip.programmed[16].image, Image(32, {0x00, 0x00, 0x00, 0xC0}));
  const Lines trace = DataTrace();
  // Writing uses instruction 0xEA, and the first row carries control 1 where a read scans with
  // control 3.
  Lines head = Join({Open(), Ir(0xEA), Dr(50, RowScan(32, 1, {0x01, 0x80, 0xFF, 0x00}, 0))});
  EXPECT_TRACE(Head(trace, Tidy(head).size()), Tidy(head));
  // After each whole block a 10 ms wait.
  EXPECT_EQ(Count(trace, "CmdWait10ms"), 1 + 1);
  EXPECT_EQ(Tail(trace, 2), kCloseLines);
}

TEST_F(Xc95xxJtagTest, WriteAndVerifyWithoutALineOfFuse0) {
  SelectChip();
  // The pane has a well-formed line, but it starts at fuse 32. Both operations need fuse 0 as
  // their starting point.
  SetPane({"L0032 00000000 00000000 00000000 00000000*"});
  for (int32_t code : {OpWrite, OpVerify}) {
    SCOPED_TRACE(code);
    ui.ClearMessages();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"JEDEC格式不对!"});
    // The missing start is noticed before the chip is opened, so there is nothing to close and the
    // programmer receives no command.
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

TEST_F(Xc95xxJtagTest, ALineWithMoreGroupsThanTheBufferIsAFormatError) {
  SelectChip();
  qeltest::Xc95xxChip chip(model, 32);
  std::string line = "L0000000";
  // 300 groups exceed the 255 that the row parse accepts, so it answers -1.
  for (int g = 0; g < 300; ++g) line += " 1";
  SetPane({line + "*"});
  for (int32_t code : {OpWrite, OpVerify}) {
    SCOPED_TRACE(code);
    ui.ClearMessages();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"文件格式错误!"});
    // Unlike a missing fuse 0, this error comes up after the chip has been opened, so the run must
    // end with the close and VCC routed off.
    EXPECT_EQ(Tail(Trace(), kFailClose.size()), kFailClose);
  }
  EXPECT_TRUE(chip.programmed.empty());
}

// ---------------------------------------------------------------- verifying

TEST_F(Xc95xxJtagTest, VerifyComparesEachRowWithItsLine) {
  SelectChip();
  qeltest::Xc95xxChip chip(model, 32);
  chip.rows[0] = Image(32, {0x01, 0x80, 0xFF, 0x00});
  chip.rows[4] = Image(32, {0x00, 0x02, 0x00, 0x40});
  EXPECT_EQ(Run(OpRead), 0);
  // The pane the read wrote passes, and so does a pane shorter than the chip.
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  Lines pane = Pane();
  // Twenty lines cover the first block and five rows of the second. Verify stops at the end of the
  // pane instead of reading all 1620 rows.
  pane.resize(20);
  SetPane(pane);
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(Count(DataTrace(), "CmdReply64"), 1 + 1 + 20);  // bypass, priming scan, 20 rows
  EXPECT_EQ(Tail(Trace(), 2), kCloseLines);
  // A row that differs: the two dumps.
  chip.rows[4] = Image(32, {0x00, 0x02, 0x01, 0x40});
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(LogLines(), (Lines{"tdobuf: 00,08,04,00,", "jd   : 00,08,00,00,"}));
  // Verify stops at the first difference: after the bypass and the priming scan there are replies
  // for rows 0 and 1 only.
  EXPECT_EQ(Count(DataTrace(), "CmdReply64"), 1 + 1 + 2);
  EXPECT_EQ(Tail(Trace(), kFailClose.size()), kFailClose);
  // A line that does not begin with "L": the message, the close and VCC off.
  pane[2] = "X0000064 00000000 00000000 00000000 00000000*";
  SetPane(pane);
  // Row 1 matches its line again, so verify gets past it and reaches the bad line at index 2.
  chip.rows[4] = Image(32, {0x00, 0x02, 0x00, 0x40});
  ui.ClearMessages();
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"文件格式错误!"});
  EXPECT_EQ(Tail(Trace(), kFailClose.size()), kFailClose);
}

TEST_F(Xc95xxJtagTest, BlankFindsANonZeroRow) {
  SelectChip();
  qeltest::Xc95xxChip chip(model, 32);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_EQ(Count(DataTrace(), "CmdReply64"), 1 + 1 + 1620);
  // The last two data bits share their byte with the address and are not tested.
  chip.rows[128 + 32] = Image(32, {0x00, 0x00, 0x00, 0xC0});
  chip.rows[128 + 36] = Image(32, {0x00, 0x00, 0x10, 0x00});
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(Count(DataTrace(), "CmdReply64"), 1 + 1 + 15 + 7);
  EXPECT_EQ(Tail(Trace(), kFailClose.size()), kFailClose);
}

// ---------------------------------------------------------------- scans longer than one batch

TEST_F(Xc95xxJtagTest, RowScansJustBelowAndAboveOneBatch) {
  struct Case {
    int dataBits;
    int batches;  // replies a row scan takes
  };
  // With 18 bits added the scans are 402 and 410 bits long. The first comes back in one reply, the
  // second in three.
  for (const Case& c : {Case{384, 1}, Case{392, 3}}) {
    SCOPED_TRACE(c.dataBits);
    SelectChip("XC95X 1 jbs=" + std::to_string(c.dataBits));
    qeltest::Xc95xxChip chip(model, c.dataBits);
    Bytes data(static_cast<size_t>(c.dataBits / 8));
    // The factor 37 is odd, so the bytes of a row all differ (11, 48, 85 and so on), and a batch
    // stored at a wrong place changes the line.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    chip.defaultRow = Image(c.dataBits, data);
    EXPECT_EQ(Run(OpRead), 0);
    // Every row's line shows the data: each batch's bytes landed after the ones before.
    const Lines pane = Pane();
    ASSERT_EQ(pane.size(), 1620u);
    uint8_t parsed[256];
    ASSERT_EQ(pld::Xc95xxJtagParseRow(pane[3], c.dataBits, parsed), c.dataBits / 8);
    EXPECT_EQ(Bytes(parsed, parsed + c.dataBits / 8 + 1), Image(c.dataBits, data));
    const Lines trace = DataTrace();
    // The bypass capture takes one reply; the priming scan and the 1620 rows take c.batches each.
    // For 392 bits that is 1 + 1621 x 3 = 4864.
    EXPECT_EQ(Count(trace, "CmdReply64"), 1 + (1 + 1620) * c.batches);
    // The priming scan, as the kit's scan writes it.
    const Lines priming = Tidy(Join({Ir(0xEE), Dr(c.dataBits + 18, RowScan(c.dataBits, 3, Bytes(data.size(), 0), 0), true)}));
    const auto at = std::search(trace.begin(), trace.end(), priming.begin(), priming.end());
    EXPECT_NE(at, trace.end());
  }
}

// ---------------------------------------------------------------- erase and lock

TEST_F(Xc95xxJtagTest, EraseEndsAtThePassesLastPollOrFails) {
  // donePoll is the poll at which the chip reports each of the two passes as done, 0 meaning that
  // it does not. polls is how many polls each pass should have used by the end.
  struct Case {
    int donePoll[2];
    int32_t flag;
    Lines log;
    int polls[2];
  };
  const Case cases[] = {
      {{11, 1}, 0, {}, {11, 1}},  // "edt=" absent: 11 polls, counter 0 to 100
      {{0, 1}, 1, {"擦除失败!"}, {11, 0}},
      {{3, 0}, 1, {"B擦除失败!"}, {3, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    SelectChip();
    qeltest::Xc95xxChip chip(model, 32);
    chip.eraseDonePoll[0] = c.donePoll[0];
    chip.eraseDonePoll[1] = c.donePoll[1];
    MainForm->RichEdit2->Clear();
    languageFlag = 1;
    EXPECT_EQ(Run(OpErase), c.flag);
    languageFlag = 0;
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_EQ(chip.polls[0], c.polls[0]);
    EXPECT_EQ(chip.polls[1], c.polls[1]);
    const Lines trace = DataTrace();
    if (c.flag == 0) {
      // A finished erase sends 0xF0, waits 100 us, then passes through bypass with a one-bit scan
      // before the close.
      const Lines end = Tidy(Join({Ir(0xF0), {"CmdWait100us"}, Ir(0xFF), Ir(0xFF), Dr(1, {0x00}), kClose}));
      EXPECT_TRACE(Tail(trace, end.size()), end);
    } else {
      EXPECT_TRACE(Tail(trace, kFailClose.size()), kFailClose);  // the close and VCC off after a time-out
    }
  }
  // The first pass: 0xEC, a scan of 0x02A957, then the polls, each after 10 ms.
  SelectChip();
  qeltest::Xc95xxChip chip(model, 32);
  // Done at the second poll, so the expected sequence has exactly two waits with captures before
  // 0xED. The 18-bit pattern is sent low byte first.
  chip.eraseDonePoll[0] = 2;
  Run(OpErase);
  const Lines trace = DataTrace();
  const Lines pass = Tidy(Join({Ir(0xEC), Dr(18, {0x57, 0xA9, 0x02}), {"CmdWait10ms"}, Dr(18, {0x57, 0xA9, 0x02}, true),
                                {"CmdWait10ms"}, Dr(18, {0x57, 0xA9, 0x02}, true), Ir(0xED)}));
  EXPECT_NE(std::search(trace.begin(), trace.end(), pass.begin(), pass.end()), trace.end());
}

TEST_F(Xc95xxJtagTest, LockProgramsItsRowsInOrderAndCyclesThePower) {
  SelectChip("XC95X 1 vcc=3300");
  qeltest::Xc95xxChip chip(model, 32);
  EXPECT_EQ(Run(OpLock), 0);
  // These are the offsets of one block, kOffsets added to 0x580 = 11 x 128. As in a write, the
  // last row carries control 3.
  const int rows[] = {0x580, 0x584, 0x588, 0x58C, 0x590, 0x5A0, 0x5A4, 0x5A8, 0x5AC, 0x5B0, 0x5C0, 0x5C4, 0x5C8, 0x5CC, 0x5D0};
  ASSERT_EQ(chip.programmed.size(), 15u);
  for (size_t i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chip.programmed[i].address, rows[i]);
    EXPECT_EQ(chip.programmed[i].control, i == 14 ? 3 : 1);
    // Image B (every byte 1) for 0x58D: its two low bits 01 stay on the address byte.
    EXPECT_EQ(chip.programmed[i].image, i == 3 ? (Bytes{0x00, 0x01, 0x01, 0x01, 0x01}) : Bytes(5, 0));
  }
  const Lines trace = DataTrace();
  // The row at 0x58C is sent with 0x8D as its low address byte: 0x8C with 01 in the two bits that
  // belong to the data. The chip's image keeps just that 01 in its fifth byte.
  EXPECT_NE(std::find(trace.begin(), trace.end(), "CmdExtended ScanBytes 6 +6 data: 01 01 01 01 8D 05"), trace.end());
  // After the close the supply goes to 0 for ten waits of 10 ms and then back to the row's
  // voltage; 3300 mV is set as 33.
  const Lines end = Tidy(Join({{"CmdWaitLong", "--- flush"}, kClose, {"--- flush", LineHigh(3), LineHigh(2), "--- flush"},
                               VccLevel(0), Lines(10, "CmdWait10ms"), {"--- flush"}, Setting("SettingVccLevel", 33),
                               {"CmdWait10ms"}}));
  EXPECT_TRACE(Tail(trace, end.size()), end);
}

// ---------------------------------------------------------------- failures

// An operation that fails leaves no supply on the chip: it closes (lines 3 and 2
// high) and routes VCC off before it returns, whatever made it fail.
TEST_F(Xc95xxJtagTest, AFailedOperationClosesAndRoutesVccOff) {
  struct Case {
    const char* what;
    int32_t code;
    std::function<void(qeltest::Xc95xxChip&)> fail;
    Lines log;
  };
  // A case changes the chip, the power or the pane after a good read, so the failure falls in the
  // operation under test. The bad line of the last case is reported in a message, which is why its
  // expected log is empty.
  const Case cases[] = {
      {"no chip answers the bypass capture", OpRead, [](qeltest::Xc95xxChip& chip) { chip.present = false; },
       {"Not find chip!"}},
      {"weak power", OpBlank, [this](qeltest::Xc95xxChip&) { model.SetPowerGood(false); }, {"Power weakly! "}},
      {"the first erase pass times out", OpErase, [](qeltest::Xc95xxChip& chip) { chip.eraseDonePoll[0] = 0; },
       {"擦除失败!"}},
      {"the second erase pass times out", OpErase, [](qeltest::Xc95xxChip& chip) { chip.eraseDonePoll[1] = 0; },
       {"B擦除失败!"}},
      {"a row is not blank", OpBlank, [](qeltest::Xc95xxChip& chip) { chip.rows[4] = Image(32, {0, 1, 0, 0}); }, {}},
      {"a row differs from its line", OpVerify, [](qeltest::Xc95xxChip& chip) { chip.rows[4] = Image(32, {0, 1, 0, 0}); },
       {"tdobuf: 00,04,00,00,", "jd   : 00,00,00,00,"}},
      {"a line does not hold a row", OpVerify, [this](qeltest::Xc95xxChip&) {
         Lines pane = Pane();
         pane[1] = "X0000032 00000000 00000000 00000000 00000000*";
         SetPane(pane);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SelectChip("XC95X 2 vcc=5000");
    qeltest::Xc95xxChip chip(model, 32);
    // The read must come before the fault is applied: it fills the pane with lines that match the
    // chip.
    ASSERT_EQ(Run(OpRead), 0);  // a pane of the blank chip for the verify
    c.fail(chip);
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(c.code), 1);
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_TRACE(Tail(Trace(), kFailClose.size()), kFailClose);
    // The model's own state is checked as well as the trace: no pin may still have VCC.
    EXPECT_TRUE(model.VccPins().empty());
    // The model lives longer than one case, so weak power must be undone before the next one opens
    // its chip.
    model.SetPowerGood(true);
  }
  // The C8051F's identification read with weak power.
  Select("C8051JTAG 2 vcc=3300", "C8051F012");
  model.SetPowerGood(false);
  EXPECT_EQ(Run(OpReadId), 1);
  EXPECT_TRACE(DataTrace(), Tidy(Join({VccTo(26), WeakPowerCheck(), ThenNextWrite(), kFailClose})));
  EXPECT_TRUE(model.VccPins().empty());
  model.SetPowerGood(true);
}

// ---------------------------------------------------------------- the C8051F member

TEST_F(Xc95xxJtagTest, TheC8051ReadsItsIdentificationWithItsOwnInstruction) {
  Select("C8051JTAG 2 vcc=3300", "C8051F012");
  EXPECT_EQ(LoadedDesign(), "jtagC8051f32pin.bit");
  Describe();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{13780, 0, 0, 2, 0, 25, 0x3F00000, 0}));
  qeltest::Xc95xxChip chip(model, 32);
  // This member scans a 16-bit instruction, sent below as 04,00 with the low byte first.
  chip.idInstruction = 0x0004;
  chip.idCode = {0x43, 0x12, 0x00, 0x00};
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"43,12,00,00,"});
  // Row 2 checks the power; the lines are taken without the test-logic reset.
  EXPECT_TRACE(DataTrace(), Tidy(Join({VccTo(26), PowerCheck(),
                                       {LineHigh(2), LineLow(1), LineHigh(2), LineLow(3), LineLow(1), "ScanDrop"},
                                       ScanLines(true, 16, {0x04, 0x00}, false, 12), {"CmdWait50us"},
                                       Dr(32, {0, 0, 0, 0}, true), kClose})));
}

}  // namespace
