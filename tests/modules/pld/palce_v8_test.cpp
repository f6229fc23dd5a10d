// Palce16V8 ("PALCE16V8") and Palce20V8 ("PALCE20V8"): one engine on the control
// lines of the PALCE designs, the twins differing as their trait rows say.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "link/protocol/programmer_state.h"
#include "modules/pld/pld_entries.h"
#include "pld_module_test.h"

namespace {

using namespace pldtest;

// The fuse numbers follow from columns and base. Fuse t * columns + c is column c of product term
// t, and the 64 terms end at base. Counted from base, the polarity fuses start at 0, the signature
// at 8, the fuses of row 61 at 72, SYN is 144 and AC0 145.
struct Twin {
  const char* line;
  const char* name;
  int columns;
  int base;         // first output polarity fuse
  int programLine;  // 8 or 10
  bool waitBeforePulse;
};

// base is 64 * columns, 2048 or 2560, and 146 more fuses make the totals of 2194 and 2706 that the
// description test expects.
const Twin k16V8 = {"PALCE16V8 1", "PALCE16V8", 32, 2048, 8, true};
const Twin k20V8 = {"PALCE20V8 1", "PALCE20V8", 40, 2560, 10, false};

Lines Clock(bool one) { return {one ? LineHigh(1) : LineLow(1), LineHigh(2), LineLow(2)}; }

// Line 4 high, the address from bit 5 down, line 4 low.
Lines Address(int row) {
  // The highest of the six bits goes first: row 59, 111011 in binary, is clocked as 1, 1, 1, 0, 1,
  // 1.
  Lines lines = {LineHigh(4)};
  for (int bit = 5; bit >= 0; --bit) Append(lines, Clock((row >> bit) & 1));
  lines.push_back(LineLow(4));
  return lines;
}

// Palce16V8's power-up with the pins of row 1 (VCC 30, VPP 13).
Lines PowerUp16() {
  // The control lines go low before VCC is routed, and VPP follows only after VCC has had its
  // wait. The power check closes the sequence.
  Lines low;
  for (int line = 1; line <= 9; ++line) low.push_back(LineLow(line));
  return Join({Setting("SettingPullUps", 0), low, {"--- flush"}, VccTo(30), {"CmdWait1ms", "--- flush"},
               Setting("SettingVppPin", 13), PowerCheck()});
}

// Palce20V8's power-up: lines 4 to 7 high, a sample before and after VPP reaches
// pin 10, then VPP on pin 11.
Lines PowerUp20() {
  // The two pin samples come back in one reply, and the second decides whether a chip is there, so
  // a test must queue them with ChipPresent before any row samples. No power check belongs to this
  // sequence; it is sent when the chip test fails.
  Lines low;
  for (int line = 1; line <= 11; ++line) low.push_back(LineLow(line));
  return Join({Setting("SettingPullUps", 0), low, {"--- flush"}, VccTo(32), WaitMs(50),
               {LineHigh(4), LineHigh(5), LineHigh(6), LineHigh(7), "CmdWait1ms", "CmdSamplePins", "--- flush"},
               Setting("SettingVppPin", 10), {"CmdWait1ms", "CmdSamplePins", "--- flush"}, Setting("SettingVppPin", 0),
               {"CmdReply64", "--- read 64"}, Setting("SettingVppPin", 11), WaitMs(10),
               {LineLow(4), LineLow(5), LineLow(6), LineLow(7)}});
}

Lines ReadRow(int row) {
  Lines lines = Join({{LineLow(6)}, Address(row), {LineHigh(5), LineLow(1)}});
  // The 64 clocks carry a one at every eighth position, 7, 15 and so on to 63, which selects one
  // term in each group of eight. The eight samples below then step through the groups, 8 * 8 = 64
  // terms.
  for (int i = 0; i < 64; ++i) Append(lines, Clock((i & 7) == 7));
  Append(lines, {LineLow(5), LineHigh(6), LineLow(1), "CmdWait1ms"});
  // The pins are sampled before the clock, so the first sample shows the state the 64 clocks left
  // behind.
  for (int i = 0; i < 8; ++i) Append(lines, {"CmdSamplePins", LineHigh(2), LineLow(2)});
  Append(lines, {"CmdReply64", "--- read 64"});
  return lines;
}

// bits is in sending order, so a caller that wants the last term first must reverse it. Any
// character but '0' counts as a one.
Lines WriteRow(const Twin& twin, int row, const std::string& bits) {
  Lines lines = Join({{LineLow(twin.programLine), LineLow(5)}, Address(row), {LineHigh(5)}});
  for (char bit : bits) Append(lines, Clock(bit != '0'));
  Append(lines, {LineHigh(4), LineLow(1)});
  // This wait and the number of the program line are the two differences between the twins when a
  // row is written.
  if (twin.waitBeforePulse) lines.push_back("CmdWait1ms");
  lines.push_back(LineHigh(twin.programLine));
  Append(lines, WaitMs(50));
  Append(lines, {LineLow(twin.programLine), LineLow(5), "--- flush"});
  return lines;
}

// VPP leaves the chip before VCC does. Verify ends with this sequence, while write, lock and erase
// go on to kEndAt5Volts.
const Lines kSuppliesOff = {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"};
// Supplies off, then the level back to 5 V (the wait of the VCC routing goes with it).
const Lines kEndAt5Volts = Join({kSuppliesOff, {"--- flush", "CmdWait10ms", "--- flush"}, VccLevel(5000)});

class PalceV8Test : public PldModuleTest {
 protected:
  // Eight samples whose bits are the row's characters: bit i in bit 7 - i / 8 of sample i mod 8.
  void QueueRow(const std::string& bits) {
    // Bit 9 lands in sample 1 as 0x80 >> 1 = 0x40, bit 63 in sample 7 as 0x01. A character other
    // than '1' is queued as a zero.
    std::vector<uint8_t> samples(8, 0);
    for (int i = 0; i < 64; ++i) {
      if (bits[static_cast<size_t>(i)] == '1') samples[static_cast<size_t>(i % 8)] |= static_cast<uint8_t>(0x80 >> (i / 8));
    }
    model.QueueSamples(samples);
  }
  // A row of the chip is a column of the fuse map, so the step is the line length: column 4 of the
  // 16V8 takes fuses 4, 36, 68 and so on to 2020.
  std::string Column(const Twin& twin, const uint8_t* fuses, int c) {
    std::string bits;
    for (int t = 0; t < 64; ++t) bits += static_cast<char>(fuses[t * twin.columns + c]);
    return bits;
  }
  // The 20V8's chip test: the second sample with bit 6 set.
  void ChipPresent(bool present) { model.QueueSamples({0x00, static_cast<uint8_t>(present ? 0x40 : 0x00)}); }
};

TEST_F(PalceV8Test, DescribesBothTwinsAndTheirFuseMaps) {
  struct Case {
    const char* line;
    const char* name;
    std::vector<uint32_t> words;
    int fuses, rowLength;
  };
  const Case cases[] = {
      // Contact-test pins 11 to 30.
      {"PALCE16V8 1", "PALCE16V8", {2194, 0, 0, 1, 0, 20, 0x3FFFFC00, 0}, 2194, 32},
      // Pins 9 to 32.
      {"PALCE20V8 1", "PALCE20V8", {2706, 0, 0, 1, 0, 20, 0xFFFFFF00, 1}, 2706, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                       "$DisTool:", "25,28,29,30,31,", "$Grid1:", "$end"}));
    // In the contact-test word pin p is bit p - 1, so pins 11 to 30 set bits 10 to 29, which is
    // 0x3FFFFC00.
    EXPECT_EQ(DeviceOutWords(), c.words);
    EXPECT_EQ(fuseMapInfo.fuseCount, c.fuses);
    EXPECT_EQ(fuseMapInfo.rowLength, c.rowLength);
    EXPECT_EQ(fuseMapInfo.rowCount, 64);
  }
}

TEST_F(PalceV8Test, InitLoadsTheTwinsDesignsAndLevels) {
  struct Case {
    ModelCode model;
    const char* line;
    const char* design;
    int gnd;
    int vpp;
    int32_t subType;
  };
  const Case cases[] = {
      {ModelQel7720, "PALCE16V8 1", "Palce16v8Qel7710.bit", 20, 9500, 1},
      {ModelQel7710, "PALCE16V8 2", "Palce16v8Qel6610.bit", 14, 9500, 2},
      // The older programmers serve every 16V8 line as row 2.
      {ModelQel6690, "PALCE16V8 1", "Palce16v8Qel6610.bit", 14, 9500, 2},
      {ModelQel6660, "PALCE16V8 0", "Palce16v8Qel6610.bit", 14, 9500, 2},
      {ModelQel7720, "PALCE20V8 1", "Palce22v10.bit", 20, 10000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    modelCode = c.model;
    Select(c.line, "PALCE16V8");
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(selectedSubType, c.subType);
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), Setting("SettingGndPin", c.gnd), VccLevel(5000), VppLevel(c.vpp)}));
  }
}

TEST_F(PalceV8Test, ReadTakesEachRowFromEightSamplesAndTheSpecialRowsOverlap) {
  for (const Twin& twin : {k16V8, k20V8}) {
    SCOPED_TRACE(twin.name);
    Select(twin.line, twin.name);
    const bool is20 = twin.columns == 40;
    // Samples are used up in the order they are queued, so the two of the chip test must come
    // before those of the rows.
    if (is20) ChipPresent(true);
    std::vector<uint8_t> map(3000);
    FillFuses(map.data(), 3000, Mixed);
    for (int c = 0; c < twin.columns; ++c) QueueRow(Column(twin, map.data(), c));
    // Each special row takes a single sample, its bit 7 being the first fuse: 0xA5 gives 10100101.
    // Rows 62 and 63 both store eight fuses, from base + 144 and from base + 145, so the second
    // overwrites all but the first fuse of the former.
    model.QueueSamples({0xA5, 0x3C, 0x80, 0x7F});  // rows 60, 61, 62, 63
    std::fill_n(codeBuffer, 4000, 'x');
    EXPECT_EQ(Run(OpRead), 0);
    const int end = twin.columns * 64;
    for (int n = 0; n < end; ++n) ASSERT_EQ(codeBuffer[n], map[n]) << n;
    const int b = twin.base;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(codeBuffer) + b, 8), "10100101");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(codeBuffer) + b + 72, 8), "00111100");
    // SYN keeps row 62's first bit; AC0 and the seven fuses after it take row 63's.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(codeBuffer) + b + 144, 9), "101111111");
    // The signature and product-term fuses were not read: '.' (from the fill of
    // the array and 100 fuses more), or as they were beyond it.
    EXPECT_EQ(codeBuffer[b + 8], '.');
    EXPECT_EQ(codeBuffer[end + 99], '.');
    EXPECT_EQ(codeBuffer[end + 100], 'x');
    const Lines trace = Trace();
    const Lines head = Tidy(Join({is20 ? PowerUp20() : PowerUp16(), ReadRow(0), ReadRow(1)}));
    EXPECT_TRACE(Head(trace, head.size()), head);
    // The head comparison covers just two rows; this count covers the rest. Eight samples for each
    // column and four for the special rows make 260 on the 16V8, and 320 + 4 + 2 = 326 on the 20V8
    // with its chip test.
    EXPECT_EQ(Count(trace, "CmdSamplePins"), twin.columns * 8 + 4 + (is20 ? 2 : 0));
  }
}

TEST_F(PalceV8Test, VerifyAfterReadPassesOnTheArrayAlone) {
  Select(k16V8.line, k16V8.name);
  FillFuses(codeBuffer, 2200, Mixed);
  std::fill_n(codeBuffer + 2056, 64, '.');  // the signature as a Read leaves it
  // Only the 32 array rows are queued. The dots in the signature would match no fuse read from a
  // chip, so a pass shows that they are not compared.
  for (int c = 0; c < 32; ++c) QueueRow(Column(k16V8, codeBuffer, c));
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  // A term read differently fails at its fuse, with the bit read.
  for (int c = 0; c < 4; ++c) QueueRow(Column(k16V8, codeBuffer, c));
  std::string column = Column(k16V8, codeBuffer, 4);
  // The fault is in term 9 of column 4, fuse 9 * 32 + 4 = 292, the number in the log. The four
  // columns before it are queued unchanged so that the verify gets that far.
  column[9] = column[9] == '1' ? '0' : '1';
  QueueRow(column);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(LogLines(), Lines{"Error at: L0292"});
  EXPECT_EQ(errorData, column[9] - '0');
  EXPECT_EQ(Tail(Trace(), 3), Tail(kSuppliesOff, 3));
}

TEST_F(PalceV8Test, WriteSendsTermsFromTheLastAndTheSpecialRows) {
  for (const Twin& twin : {k16V8, k20V8}) {
    SCOPED_TRACE(twin.name);
    Select(twin.line, twin.name);
    const bool is20 = twin.columns == 40;
    if (is20) ChipPresent(true);
    FillFuses(codeBuffer, 3000, Mixed);
    codeBuffer[5] = 'x';  // any character but '0' drives the data line high
    EXPECT_EQ(Run(OpWrite), 0);
    Lines want = Join({is20 ? PowerUp20() : PowerUp16(), {"--- flush"}, VccLevel(5000)});
    // The 16V8 gets 100 ms more after the level change before its first row; the 20V8 starts at
    // once.
    if (!is20) Append(want, WaitMs(100));
    for (int c = 0; c < twin.columns; ++c) {
      std::string bits;
      // The first bit sent belongs to term 63 and the last to term 0.
      for (int k = 0; k < 64; ++k) bits += static_cast<char>(codeBuffer[(63 - k) * twin.columns + c]);
      Append(want, WriteRow(twin, c, bits));
    }
    // The eight fuses go to every eighth position in reverse: fuse first + 7 at position 0, fuse
    // first at position 56. The positions between them are zeros.
    auto spread = [&](int first) {
      std::string bits(64, '0');
      for (int m = 0; m < 8; ++m) bits[static_cast<size_t>(8 * m)] = static_cast<char>(codeBuffer[first + 7 - m]);
      return bits;
    };
    Append(want, WriteRow(twin, 60, spread(twin.base)));
    Append(want, WriteRow(twin, 61, spread(twin.base + 72)));
    std::string syn(64, '0'), ac0(64, '0');
    // Position 56 is where spread puts the first fuse of a group, so SYN and AC0 are each sent as
    // the first fuse of their row.
    syn[56] = static_cast<char>(codeBuffer[twin.base + 144]);
    ac0[56] = static_cast<char>(codeBuffer[twin.base + 145]);
    Append(want, WriteRow(twin, 62, syn));
    Append(want, WriteRow(twin, 63, ac0));
    Append(want, kEndAt5Volts);
    // The whole trace is compared, so a row for the signature or the product-term fuses, which
    // have none in the expected sequence, would fail the test.
    EXPECT_TRACE(Trace(), Tidy(want));
  }
}

TEST_F(PalceV8Test, LockWritesRow59WithZeros) {
  Select(k16V8.line, k16V8.name);
  EXPECT_EQ(Run(OpLock), 0);
  // Unlike a write, the lock has no 100 ms wait between the change to 5 V and its row.
  EXPECT_TRACE(Trace(), Tidy(Join({PowerUp16(), {"--- flush"}, VccLevel(5000), WriteRow(k16V8, 59, std::string(64, '0')),
                                   kEndAt5Volts})));
}

TEST_F(PalceV8Test, TheTwinsEraseDifferently) {
  Select(k16V8.line, k16V8.name);
  EXPECT_EQ(Run(OpErase), 0);
  Lines pulse;
  // The program line stays high through 64 waits of 1 ms, each flushed by itself, and both twins
  // use the same pulse.
  for (int k = 0; k < 64; ++k) Append(pulse, {"CmdWait1ms", "--- flush"});
  EXPECT_TRACE(Trace(), Tidy(Join({PowerUp16(), {"--- flush"}, VccLevel(5000),
                                   {LineLow(1), LineHigh(6), "CmdWait1ms", LineLow(6), LineHigh(8)}, pulse,
                                   {LineLow(8), "--- flush"}, kEndAt5Volts})));
  Select(k20V8.line, k20V8.name);
  ChipPresent(true);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Tidy(Join({PowerUp20(), {"--- flush"}, VccLevel(5000), {LineHigh(1), LineHigh(10)}, pulse,
                                   {LineLow(10), "--- flush"}, kEndAt5Volts})));
}

TEST_F(PalceV8Test, The20V8TestsThatAChipIsThere) {
  Select(k20V8.line, k20V8.name);
  struct Case {
    bool power;
    Lines log;
  };
  // The same failed chip test ends in two ways, depending on the power check that follows it. With
  // good power the missing chip is logged and the supplies are routed off separately; with weak
  // power the check does that itself, so kSuppliesOff is not added.
  for (const Case& c : {Case{true, {"No find chip!"}}, Case{false, {"Power weakly! "}}}) {
    SCOPED_TRACE(c.power);
    model.SetPowerGood(c.power);
    // Every run consumes its two samples, so they are queued again for each case.
    ChipPresent(false);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(OpBlank), 1);
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_TRACE(Trace(), Tidy(Join({PowerUp20(), c.power ? Join({PowerCheck(), kSuppliesOff}) : WeakPowerCheck()})));
  }
  model.SetPowerGood(true);
}

}  // namespace
