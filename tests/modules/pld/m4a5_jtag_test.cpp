// M4a5Jtag ("LATTICEJTAG"): M4A5 CPLDs over JTAG, the rows converted from and to the
// JEDEC pane by the shell's large-PLD converter.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "modules/common/module_kit.h"
#include "modules/pld/pld_entries.h"
#include "jtag_test_kit.h"
#include "support/jtag_chips.h"
#include "ui/controls.h"

namespace {

using namespace pldtest;
using Bytes = std::vector<uint8_t>;

// The bytes of a hexadecimal value, most significant digit first: pairs from the
// end, the last pair byte 0, an unpaired leading digit a byte of its own.
Bytes HexBytes(const std::string& digits) {
  // The loop walks from the end of the string, so byte 0 holds the lowest eight bits, the order in
  // which ScanLines takes them. An odd count works because the last step takes a single digit: the
  // 95 digits of a 378-bit value give 47 pairs and one lone digit, 48 bytes in all. An empty
  // string gives no bytes.
  Bytes bytes;
  for (int end = static_cast<int>(digits.size()); end > 0; end -= 2) {
    const std::string pair = digits.substr(static_cast<size_t>(std::max(0, end - 2)), static_cast<size_t>(std::min(2, end)));
    bytes.push_back(static_cast<uint8_t>(std::stoi(pair, nullptr, 16)));
  }
  return bytes;
}

// An instruction scan of six bits whose captured bits are not asked for. Dr is its data
// counterpart, with a capture flag because a captured scan also brings a reply into the trace.
Lines Ir(const std::string& value) { return ScanLines(true, 6, HexBytes(value), false, 1); }
// The value must carry enough digits for the whole scan, rounded up to full digits: 98 bits need
// 25 digits, 378 bits need 95. The spare high bits of the first digit lie beyond the scan and stay
// 0.
Lines Dr(int bits, const std::string& value, bool capture = false) {
  return ScanLines(false, bits, HexBytes(value), capture, 1);
}
Lines Wait(int ms) { return Join({WaitMs(ms), {"--- flush"}}); }

// Row a's address: twenty digits, digit a / 4 being 8, 4, 2 or 1.
std::string RowAddress(int a) {
  // Row 0 is the highest bit of the 80-bit scan and row 79 the lowest. Row 6 takes digit 6 / 4 = 1
  // and the mark "8421"[2] = '2', which gives "02" followed by zeros. The row must lie in 0 to 79,
  // or the digit index leaves the string.
  std::string digits(20, '0');
  digits[static_cast<size_t>(a / 4)] = "8421"[a % 4];
  return digits;
}

// The digit counts are the scan widths divided by four and rounded up, so the 98-bit value has 25
// digits and the 378-bit value 95.
const std::string kZeros32(8, '0'), kZeros80(20, '0'), kOnes80(20, 'F'), kZeros98(25, '0'), kZeros378(95, '0');
// The first digit stands for bits 376 to 379, so the 2 sets bit 377, the top bit of the scan.
// HexBytes turns it into a last byte of 02, which the row address test counts in the trace.
const std::string kRead378 = [] {
  std::string digits(95, '0');
  digits[0] = '2';  // bit 377
  return digits;
}();

// The open of an in-system row: ground and VCC routed to no pin, the reset, the
// identification.
Lines Open() {
  return Join({{"CmdWriteRegister 29 134", "--- flush"}, Setting("SettingGndPin", 0), VccTo(0), JtagReset(), Ir("01"),
               Dr(32, kZeros32, true)});
}

// The address goes in under instruction 03, then the row is scanned with capture twice, under 04
// and under 07. A row therefore costs two replies, which the verify and blank tests use to count
// the rows read.
Lines ReadRow(int a) {
  return Join({Ir("03"), Dr(80, RowAddress(a)), Ir("04"), Dr(378, kRead378, true), Ir("07"), Dr(378, kRead378, true)});
}

const Lines kClose = {"--- flush", LineHigh(3), "--- flush", "CmdSetting SettingVccPin 0"};

// The prologue of a read. The identification is captured twice, once by Open and once here, which
// accounts for the two replies that come before those of the rows.
Lines EnterProgramming() {
  return Join({Open(), Ir("01"), Dr(32, kZeros32, true), Ir("02"), Dr(98, kZeros98), Ir("0f"), Wait(20), Dr(5, "08"),
               Ir("03"), Dr(80, kZeros80), Ir("0f"), Wait(20), Dr(5, "08")});
}

class M4a5JtagTest : public PldModuleTest {
 protected:
  // The tests start on row 1, the in-system row whose open the Open helper describes. A test for
  // another row has to call Select again.
  void SetUp() override {
    PldModuleTest::SetUp();
    Select("LATTICEJTAG 1 vcc=5000", "M4A5-32/32");
    Describe();
  }
  void SetPane(const Lines& lines) {
    MainForm->RichEdit4->Clear();
    for (const std::string& line : lines) MainForm->RichEdit4->AddLine(line);
  }
  // A chip whose rows hold a pattern (bits 374 to 377 set: the reorder maps
  // them to bits beyond the data register and back).
  void FillRows(qeltest::M4a5Chip& chip) {
    // The pattern index steps by 400 from row to row, more than the 378 bits of a row, so no index
    // is used twice and a swapped row or bit shows up.
    for (int a = 0; a < 80; ++a) {
      for (int n = 0; n < 378; ++n) chip.rows[static_cast<size_t>(a)][static_cast<size_t>(n)] = n >= 374 || Mixed(a * 400 + n);
    }
  }
  // A row takes 48 bytes, lowest bit first, so q runs from 0 to 383. Bit 381 of row 0 is bit 5 of
  // byte 47.
  bool BufferBit(int row, int q) const { return (codeBuffer[48 * row + q / 8] >> (q % 8)) & 1; }
};

TEST_F(M4a5JtagTest, DescribesTheChipOnTheJedecPane) {
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{80, 0, 0, 2, 0, 0, 0, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Protect", "$DisTool:",
                                     "25,29,30,31,", "$Radio1:01,Speed(写速度)", "1.Quick(快)", "2.Nomal(正常)",
                                     "3.Slow(慢)", "$Grid1:", "$end"}));
  // The PLCC44 adapter: ground pin 21, contact-test pins 8, 11, 20, 21, 30 and 33.
  Select("LATTICEJTAG 2", "M4A5-32/32*PLCC44");
  EXPECT_EQ(LoadedDesign(), "jtagM4a5P44to44.bit");
  Describe();
  // In the seventh word pin p is bit p - 1: pin 8 gives 0x80, pin 11 0x400, pins 20 and 21
  // 0x180000 and pin 30 0x20000000.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{80, 0, 0, 2, 0, 21, 0x20180480, 2}));
}

TEST_F(M4a5JtagTest, InitSetsTheLinesAndLevels) {
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Tidy(Join({LoadBitstream(), {LineHigh(3), LineHigh(2), "--- flush"}, VccLevel(5000), VppLevel(0),
                                   {"--- flush", "CmdWait10ms", "--- flush"}, VccLevel(5000),
                                   {"CmdSetting SettingPullUps 1"}})));
  // Row 4 loads no design; row 3 holds no chip.
  Select("LATTICEJTAG 4", "M4A5-64/32*PLCC84");
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingFpgaBegin 0"), 0);
  ui.ClearMessages();
  ASSERT_EQ(DispatchDevice("LATTICEJTAG 3"), 1);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
  // The refused line was dispatched directly and not through Select, so the entry that Run uses is
  // taken over by hand. The read must then fail without sending a single write.
  entry = moduleEntry;
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_TRUE(programmer.Writes().empty());
}

TEST_F(M4a5JtagTest, ReadIdLogsBothCodes) {
  qeltest::M4a5Chip chip(model);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"ID:(17,60,00,17)    User ID:(11,22,33,44)"});
  EXPECT_TRACE(DataTrace(), Tidy(Join({Open(), Ir("01"), Dr(32, kZeros32, true), Ir("3f"), Ir("10"), Wait(50),
                                       Dr(32, kZeros32, true), kClose})));
}

TEST_F(M4a5JtagTest, TheOpenChecksTheIdentification) {
  qeltest::M4a5Chip chip(model);
  struct Case {
    bool present;
    uint8_t expected0;
    Lines log;
  };
  // The two failures are told apart by the log: a missing chip is reported, while a chip with
  // another identification returns 1 and logs nothing. In both cases the trace goes straight from
  // the open to the close, so no erase is sent.
  for (const Case& c : {Case{false, 0, {"Not find chip!"}}, Case{true, 0x18, {}}}) {
    SCOPED_TRACE(c.present);
    chip.present = c.present;
    expectedId[0] = c.expected0;
    expectedId[1] = 0x60;
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpErase), 1);
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_TRACE(DataTrace(), Tidy(Join({Open(), kClose})));
    EXPECT_EQ(chip.erases, 0);
  }
  // The four bytes stand in the order in which the ID log prints them. With all of them equal to
  // the chip's code the erase runs.
  expectedId[0] = 0x17;
  expectedId[1] = 0x60;
  expectedId[2] = 0x00;
  expectedId[3] = 0x17;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.erases, 1);
  // The expected identification is shared state outside the fixture's chip, so it goes back to
  // zeros before another test opens a chip.
  std::fill_n(expectedId, 4, 0);
}

// An operation whose open fails (weak power, no chip, another identification)
// closes: line 3 high and VCC routed off.
TEST_F(M4a5JtagTest, AFailedOpenClosesAndRoutesVccOff) {
  qeltest::M4a5Chip chip(model);
  Select("LATTICEJTAG 2", "M4A5-32/32*PLCC44");
  // This is the part of the open that the failing cases have in common, the routing of ground and
  // VCC. The adapter row uses real pins here, so a supply left on would be visible.
  const Lines plcc44Open = Join({Setting("SettingGndPin", 21), VccTo(20)});
  struct Case {
    const char* what;
    int32_t code;
    bool power;
    bool present;
    uint8_t expected0;
  };
  const Case cases[] = {
      {"weak power", OpRead, false, true, 0},       {"weak power", OpLock, false, true, 0},
      {"no chip", OpBlank, true, false, 0},         {"no chip", OpErase, true, false, 0},
      {"another chip", OpLock, true, true, 0x18},   {"another chip", OpVerify, true, true, 0x18},
  };
  FillRows(chip);
  // Verify refuses an unsuitable pane before it sends anything, so without this read its case
  // would return 1 without ever reaching the open.
  ASSERT_EQ(Run(OpRead), 0);  // the pane the verify reads
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.code));
    model.SetPowerGood(c.power);
    chip.present = c.present;
    expectedId[0] = c.expected0;
    EXPECT_EQ(Run(c.code), 1);
    const Lines trace = DataTrace();
    EXPECT_TRACE(Head(trace, plcc44Open.size()), plcc44Open);
    EXPECT_TRACE(Tail(trace, 3), Tail(kClose, 3));
    if (!c.power) {
      // The check routes VPP and VCC off; the wait queued after VCC goes out with
      // the close.
      EXPECT_TRACE(trace, Tidy(Join({plcc44Open, WeakPowerCheck(), ThenNextWrite(), Tail(kClose, 3)})));
    }
    // The model's own state is checked besides the trace: whatever sequence was sent, no pin may
    // still carry VCC.
    EXPECT_TRUE(model.VccPins().empty());
    EXPECT_EQ(chip.erases, 0);
  }
  model.SetPowerGood(true);
  std::fill_n(expectedId, 4, 0);
}

TEST_F(M4a5JtagTest, RowAddressesAreOneHot) {
  struct Case {
    int row;
    const char* digits;
  };
  const Case cases[] = {
      {0, "80000000000000000000"}, {1, "40000000000000000000"}, {6, "02000000000000000000"},
      {43, "00000000001000000000"}, {79, "00000000000000000001"},
  };
  // The helper is held against literal digits first, because ReadRow builds its expected scans
  // with it. Otherwise a wrong helper would be compared only with the module.
  for (const Case& c : cases) EXPECT_EQ(RowAddress(c.row), c.digits);
  qeltest::M4a5Chip chip(model);
  EXPECT_EQ(Run(OpRead), 0);
  const Lines trace = DataTrace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The row's whole sequence must appear unbroken somewhere in the trace. That covers rows in
    // the middle and at the end, while the head comparison below covers the start exactly.
    const Lines row = Tidy(ReadRow(c.row));
    EXPECT_NE(std::search(trace.begin(), trace.end(), row.begin(), row.end()), trace.end());
  }
  const Lines head = Tidy(Join({EnterProgramming(), ReadRow(0), ReadRow(1)}));
  EXPECT_TRACE(Head(trace, head.size()), head);
  // The 378-bit scans: 47 whole bytes and 2 bits of byte 47, one batch, one reply.
  EXPECT_EQ(Count(trace, "CmdExtended ScanLast 2 +1 data: 02"), 2 * 80);
}

TEST_F(M4a5JtagTest, ReadReordersEachRow) {
  qeltest::M4a5Chip chip(model);
  struct Case {
    int captured;  // the one bit the chip's row 0 holds
    int buffer;    // where the reorder puts it
  };
  // Captured bit c lands at 373 - c up to bit 373, and at 757 - c above it: bit 100 goes to 273,
  // bit 377 to 380. The six bits past the register follow the second rule, 378 to 379 and 383 to
  // 374.
  const Case cases[] = {{0, 373}, {1, 372}, {100, 273}, {373, 0}, {376, 381}, {377, 380}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.captured);
    chip.rows[0].assign(378, false);
    chip.rows[0][static_cast<size_t>(c.captured)] = true;
    EXPECT_EQ(Run(OpRead), 0);
    for (int q = 0; q < 384; ++q) {
      // Bits 378 to 383 of the capture read 1: they come back as bits 374 to 379.
      const bool want = q == c.buffer || (q >= 374 && q <= 379);
      ASSERT_EQ(BufferBit(0, q), want) << q;
    }
  }
}

TEST_F(M4a5JtagTest, ReadsTextReadsBackToTheSameRows) {
  qeltest::M4a5Chip chip(model);
  FillRows(chip);
  EXPECT_EQ(Run(OpRead), 0);
  const Lines pane = MainForm->RichEdit4->LineTexts();
  // The pane is the array turned on its side: one header, 378 fuse lines of 80 fuses, one for each
  // row of the chip, and a closing line. The second fuse line therefore starts at fuse 80.
  ASSERT_EQ(pane.size(), 378u + 2);
  EXPECT_EQ(pane[0], "N Qelmar Ver 3.xxx");
  EXPECT_EQ(pane[1].substr(0, 8), "L000000 ");
  EXPECT_EQ(pane[2].substr(0, 8), "L000080 ");
  EXPECT_EQ(pane[1].size(), 8u + 80 + 1);
  // The flag starts at the opposite value, so a 0 afterwards has to come from the verify itself.
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);

  // Written onto an erased chip, the text gives the chip's rows.
  qeltest::M4a5Chip copy(model);
  // With the buffer cleared, the rows that reach the new chip can only come from the text in the
  // pane.
  std::fill_n(codeBuffer, 48 * 80, 0);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(copy.rows, chip.rows);
  EXPECT_EQ(copy.erases, 1);
  std::vector<int> rows(80);
  for (int a = 0; a < 80; ++a) rows[static_cast<size_t>(a)] = a;
  EXPECT_EQ(copy.programmedRows, rows);
}

TEST_F(M4a5JtagTest, WriteSendsTheRowsAfterTheEraseAndEndsWithTheFinalPattern) {
  qeltest::M4a5Chip chip(model);
  FillRows(chip);
  Run(OpRead);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = DataTrace();
  // A row goes out as its 48 buffer bytes stand, byte 0 first. The scan is 378 bits long, so it
  // uses just the low two bits of byte 47.
  auto rowBytes = [](int a) {
    Bytes bytes(codeBuffer + 48 * a, codeBuffer + 48 * a + 48);
    return bytes;
  };
  // The erase is the scan of an all-ones address followed by instruction 05 and 100 ms. A row of
  // zeros is then programmed at the zero address before row 0 gets its data. Here the 98-bit scan
  // is the captured one and the second identification scan is not, the reverse of
  // EnterProgramming.
  const Lines head = Tidy(Join({Open(), Ir("01"), Dr(32, kZeros32), Ir("02"), Dr(98, kZeros98, true), Ir("0f"), Wait(20),
                                Dr(5, "08"), Ir("03"), Dr(80, kZeros80), Ir("03"), Dr(80, kOnes80), Ir("05"), Wait(100),
                                Ir("03"), Dr(80, kZeros80), Ir("04"), Dr(378, kZeros378), Ir("06"), Wait(50), Ir("03"),
                                Dr(80, RowAddress(0)), Ir("04"), ScanLines(false, 378, rowBytes(0), false, 1), Ir("06"),
                                Wait(50)}));
  EXPECT_TRACE(Head(trace, head.size()), head);
  // After the last row the address is zero again and the 5-bit scan carries 09 where the prologue
  // had 08. The fixed pattern is 95 digits in two literals, the length a 378-bit scan needs.
  const Lines tail = Tidy(Join({Ir("03"), Dr(80, kZeros80), Ir("0f"), Dr(5, "09"), Ir("04"),
                                Dr(378, "2002004008010020040080180080100200400801002004010010020040080100200400C0040080"
                                        "10020040080100201"),
                                Ir("06"), Wait(50), kClose}));
  EXPECT_TRACE(Tail(trace, tail.size()), tail);
}

TEST_F(M4a5JtagTest, APaneThatDoesNotGive378LinesIsRefused) {
  Lines pane = {"N text"};
  // The 377 lines are well formed but one short of the 378 needed, and the last starts at fuse 80
  // * 376 = 30080. What is refused is thus the count and not the syntax.
  for (int m = 0; m < 377; ++m) pane.push_back(FormatText("L%06d ", 80 * m) + std::string(80, '1') + "*");
  pane.push_back("C0000");
  struct Case {
    int32_t code;
    const char* message;
  };
  for (const Case& c : {Case{OpWrite, "Jed 文件不适合!"}, Case{OpVerify, "Jed file format error!"}}) {
    SCOPED_TRACE(c.code);
    SetPane(pane);
    ui.ClearMessages();
    errorFlag = 0;
    EXPECT_EQ(Run(c.code), 1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
    // The refusal comes before the open, so there is no supply to route off and no close in the
    // trace.
    EXPECT_TRUE(programmer.Writes().empty());
    // Without a line of fuse 0 the reader speaks first.
    SetPane({"L000080 1*"});
    ui.ClearMessages();
    EXPECT_EQ(Run(c.code), 1);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"JEDEC file format error!", c.message}));
  }
}

TEST_F(M4a5JtagTest, VerifyComparesRows0To66AndBytes0To46) {
  qeltest::M4a5Chip chip(model);
  FillRows(chip);
  Run(OpRead);
  struct Case {
    int row;
    int bit;  // the chip bit flipped
    int32_t flag;
    int32_t address;
  };
  // The expected address is 48 * row plus the byte of the reordered bit. Chip bit 3 becomes buffer
  // bit 373 - 3 = 370, bit 2 of byte 46, so row 66 fails at 3168 + 46 = 3214.
  const Case cases[] = {
      {67, 3, 0, 0},               // rows from 67 on are not verified
      {10, 377, 0, 0},             // bit 377 comes back as buffer bit 380: byte 47
      {66, 3, 1, 48 * 66 + 46},    // buffer bit 370: byte 46
      {0, 373, 1, 0},              // buffer bit 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    std::vector<bool>& bits = chip.rows[static_cast<size_t>(c.row)];
    bits[static_cast<size_t>(c.bit)] = !bits[static_cast<size_t>(c.bit)];
    errorAddress = 0;
    errorFlag = 1 - c.flag;
    EXPECT_EQ(Run(OpVerify), c.flag);
    EXPECT_EQ(errorAddress, c.address);
    if (c.flag) {
      // errorData is the byte read from the chip, so it differs from the buffer in the flipped bit
      // alone: 0x04 for chip bit 3, 0x01 for chip bit 373.
      EXPECT_EQ(errorData, codeBuffer[c.address] ^ (c.bit == 3 ? 0x04 : 0x01));
    }
    // Two replies belong to the identification and two to each row read. Verify stops after the
    // first bad row: a fault in row 0 gives 4 replies, while a pass or a fault in row 66 gives
    // 136.
    EXPECT_EQ(Count(DataTrace(), "CmdReply64"), 2 + 2 * (c.flag ? c.row + 1 : 67));
    EXPECT_EQ(Tail(DataTrace(), 3), Tail(kClose, 3));
    // The bit is flipped back so that the next case starts from a chip that matches the pane.
    bits[static_cast<size_t>(c.bit)] = !bits[static_cast<size_t>(c.bit)];
  }
}

TEST_F(M4a5JtagTest, BlankWantsEveryRowAllOnes) {
  qeltest::M4a5Chip chip(model);
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  // One zero in row 5 ends the check there: rows 0 to 5 are read, which makes 2 + 2 * 6 = 14
  // replies, and the close still follows.
  chip.rows[5][0] = false;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(Count(DataTrace(), "CmdReply64"), 2 + 2 * 6);
  EXPECT_EQ(Tail(DataTrace(), 3), Tail(kClose, 3));
}

TEST_F(M4a5JtagTest, ProtectAndErase) {
  qeltest::M4a5Chip chip(model);
  // Lock and erase share this prologue. It differs from EnterProgramming in that the second
  // identification scan is not captured, so just the one in Open brings a reply.
  const Lines prepare = Join({Open(), Ir("01"), Dr(32, kZeros32), Ir("02"), Dr(98, kZeros98), Ir("0f"), Wait(20),
                              Dr(5, "08"), Ir("03"), Dr(80, kZeros80)});
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRUE(chip.protectedChip);
  EXPECT_TRACE(DataTrace(), Tidy(Join({prepare, Ir("08"), Wait(50), kClose})));
  // A new chip is already all ones, so the rows are filled first; otherwise the check after the
  // erase would pass without one.
  FillRows(chip);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.rows[0], std::vector<bool>(378, true));
  // The stand-alone erase waits 200 ms after instruction 05, where the erase inside a write waits
  // 100 ms.
  EXPECT_TRACE(DataTrace(), Tidy(Join({prepare, Ir("03"), Dr(80, kOnes80), Ir("05"), Wait(200), kClose})));
}

}  // namespace
