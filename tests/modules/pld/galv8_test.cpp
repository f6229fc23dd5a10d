// GalV8 ("GAL3M"): GAL16V8, GAL20V8 and their kin, row by row on "qel6620.bit".
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/common/module_kit.h"
#include "modules/pld/pld_entries.h"
#include "pld_module_test.h"

namespace {

using namespace pldtest;

// ---------------------------------------------------------------- the module's steps as traces

struct Chip {
  const char* line;
  const char* name;
  int vppPin;
  int vccPin;
  int columns;
  int fuses;
  bool pin24;  // a 24-pin chip (20V8)
};

const Chip k16V8 = {"GAL3M 1", "GAL16V8", 12, 30, 32, 2194, false};
const Chip k20V8 = {"GAL3M 4", "GAL20V8", 10, 32, 40, 2706, true};

int Bit(int row, int bit) { return (row >> bit) & 1; }

// Power-up: every pin high, VCC, 10 ms, VPP.
Lines PowerUp(const Chip& chip) {
  Lines lines;
  for (int pin = 1; pin <= 40; ++pin) lines.push_back("CmdPinHigh " + Number(pin));
  return Join({lines, {"--- flush"}, Setting("SettingVccPin", chip.vccPin), {"CmdWait10ms", "CmdWait10ms", "--- flush"},
               {"CmdSetting SettingVppPin " + Number(chip.vppPin)}});
}

// The bits on pin 19, each clocked by pin 18.
Lines DataBits(const std::string& bits) {
  Lines lines;
  for (char bit : bits) {
    lines.push_back(bit == '1' ? "CmdPinHigh 19" : "CmdPinLow 19");
    lines.push_back("CmdPinHigh 18");
    lines.push_back("CmdPinLow 18");
  }
  return lines;
}

// A row write: VPP on, the address on the ports, the bits, the strobe on pin 21
// (40 ms for the 20-pin chips, 20 ms for the 24-pin chips), VPP off.
Lines WriteRow(const Chip& chip, int row, const std::string& bits) {
  Lines lines = {"--- flush", "CmdSetting SettingVppPin " + Number(chip.vppPin), "--- flush"};
  if (!chip.pin24) {
    Append(lines, {"CmdSetting SettingPinRelease 22", "--- flush", "CmdPort2 " + Hex(0x1C | Bit(row, 5)),
                   "CmdPort1 " + Hex(((row >> 1) & 15) << 4), "CmdPort3 " + Hex(8 | (Bit(row, 0) ? 4 : 0))});
    Append(lines, DataBits(bits));
    Append(lines, {"--- flush", "CmdPinLow 21"});
    Append(lines, Lines(4, "CmdWait10ms"));
  } else {
    const int port1 = (Bit(row, 1) ? 0x04 : 0) | (Bit(row, 2) ? 0x08 : 0) | (Bit(row, 3) ? 0x10 : 0) | (Bit(row, 4) ? 0x80 : 0);
    Append(lines, {"CmdPort1 " + Hex(port1), "CmdPort3 " + Hex(0x10 | (Bit(row, 0) ? 8 : 0)), "CmdPort2 " + Hex(0x28 | Bit(row, 5))});
    Append(lines, DataBits(bits));
    Append(lines, {"CmdPinLow 21"});
    Append(lines, Lines(2, "CmdWait10ms"));
  }
  Append(lines, {"CmdPinHigh 21", "--- flush", "CmdSetting SettingVppPin 0"});
  return lines;
}

// A row read: the address with a low pulse on port 2 bit 3, the output pin
// released, then a sample before each clock, a reply after every 64 samples.
Lines ReadRow(const Chip& chip, int row, int count) {
  Lines lines = {"--- flush"};
  int port2 = 0;
  if (!chip.pin24) {
    Append(lines, {"CmdPort1 " + Hex(((row >> 1) & 15) << 4), "CmdPort3 " + Hex(Bit(row, 0) ? 4 : 0)});
    port2 = 0x18 | Bit(row, 5);
  } else {
    const int port1 = (Bit(row, 1) ? 0x04 : 0) | (Bit(row, 2) ? 0x08 : 0) | (Bit(row, 3) ? 0x10 : 0) | (Bit(row, 4) ? 0x80 : 0);
    Append(lines, {"CmdPort1 " + Hex(port1), "CmdPort3 " + Hex(Bit(row, 0) ? 8 : 0)});
    port2 = 0x28 | Bit(row, 5);
  }
  Append(lines, {"CmdPort2 " + Hex(port2), "CmdPort2 " + Hex(port2 & 0xF7), "CmdPort2 " + Hex(port2), "--- flush",
                 "CmdSetting SettingPinRelease " + Number(chip.pin24 ? 23 : 22), "--- flush"});
  for (int k = 0; k < count; ++k) {
    Append(lines, {"CmdSamplePins", "CmdPinHigh 18", "CmdPinLow 18"});
    if ((k + 1) % 64 == 0 || k == count - 1) Append(lines, {"CmdReply64", "--- read 64"});
  }
  return lines;
}

const Lines kSuppliesOff = TraceText(R"(
  --- flush
  CmdSetting SettingVppPin 0
  --- flush
  CmdSetting SettingVccPin 0
)");

// The architecture control word: position in row 60 and its fuse beyond the array.
struct ArchitectureBit {
  int position;
  int fuse;
};
const ArchitectureBit kArchitecture[] = {
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 145}, {5, 72},   {6, 73}, {7, 74}, {8, 75},
    {73, 76}, {74, 77}, {75, 78}, {76, 79}, {77, 144}, {78, 4}, {79, 5}, {80, 6}, {81, 7},
};

// Row 60 as written: '1' but at the 18 mapped positions.
std::string ArchitectureRow(const uint8_t* fuses, int base) {
  std::string bits(82, '1');
  for (const ArchitectureBit& a : kArchitecture) bits[static_cast<size_t>(a.position)] = static_cast<char>(fuses[base + a.fuse]);
  return bits;
}

class GalV8Test : public PldModuleTest {
 protected:
  void SelectChip(const Chip& chip) {
    Select(chip.line, chip.name);
    Describe();
  }
  // Samples of a row read whose bits are the characters (on bit 4 or bit 5).
  void QueueRow(const Chip& chip, const std::string& bits) {
    std::vector<uint8_t> samples;
    const uint8_t bit = chip.pin24 ? 0x20 : 0x10;
    for (char c : bits) samples.push_back(c == '1' ? static_cast<uint8_t>(bit | 0x41) : 0x41);
    model.QueueSamples(samples);
  }
  std::string Column(const Chip& chip, const uint8_t* fuses, int c) {
    std::string bits;
    for (int t = 0; t < 64; ++t) bits += static_cast<char>(fuses[t * chip.columns + c]);
    return bits;
  }
};

// ---------------------------------------------------------------- describe and init

TEST_F(GalV8Test, DescribesEachChipKindAndItsFuseMap) {
  struct Case {
    const char* line;
    const char* name;
    std::vector<uint32_t> words;
    int fuses, rowLength, rowCount;
  };
  // Contact-test pins 11-22 and 28-30; pins 9, 11, 13, 16-21, 23, 24, 29, 30 and 32.
  const uint32_t mask16 = 0x383FFC00, mask20 = 0xB0DF9500;
  const Case cases[] = {
      {"GAL3M 1", "GAL16V8", {2240, 0, 0, 1, 1, 20, mask16, 0}, 2194, 32, 69},
      {"GAL3M 10", "GAL16V8D", {2240, 0, 0, 1, 1, 20, mask16, 0}, 2194, 32, 69},
      {"GAL3M 4", "GAL20V8", {2800, 0, 0, 1, 1, 20, mask20, 1}, 2706, 40, 69},
      {"GAL3M 9", "ATF20V8", {2800, 0, 0, 1, 1, 20, mask20, 1}, 2706, 40, 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                       "$DisTool:", "25,28,29,30,31,", "$Grid1:", "$end"}));
    EXPECT_EQ(DeviceOutWords(), c.words);
    EXPECT_EQ(fuseMapInfo.fuseCount, c.fuses);
    EXPECT_EQ(fuseMapInfo.rowLength, c.rowLength);
    EXPECT_EQ(fuseMapInfo.rowCount, c.rowCount);
  }
}

TEST_F(GalV8Test, InitLoadsTheDesignAndSetsTheRowsLevels) {
  struct Case {
    const char* line;
    int vppTenths;
  };
  for (const Case& c : {Case{"GAL3M 1", 165}, Case{"GAL3M 2", 120}, Case{"GAL3M 10", 120}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "GAL16V8");
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(LoadedDesign(), "qel6620.bit");
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), Setting("SettingGndPin", 20), VccLevel(5000),
                                Setting("SettingVppLevel", 0), {"CmdWait10ms", "--- flush"},
                                {"CmdSetting SettingVppLevel " + Number(c.vppTenths)}}));
  }
}

// ---------------------------------------------------------------- rows

TEST_F(GalV8Test, LockWritesRow61WithOneZeroBit) {
  SelectChip(k16V8);
  errorFlag = 0;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Tidy(Join({PowerUp(k16V8), WriteRow(k16V8, 61, "0"), TraceText(R"(
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccPin 0
  )")})));
}

TEST_F(GalV8Test, WriteSendsEveryColumnThenTheArchitectureWordThenTheSignature) {
  for (const Chip& chip : {k16V8, k20V8}) {
    SCOPED_TRACE(chip.name);
    SelectChip(chip);
    FillFuses(codeBuffer, 6000, Mixed);
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 0);
    const int base = chip.columns * 64;
    Lines want = Join({PowerUp(chip), {"--- flush"}, PowerCheck()});
    for (int c = 0; c < chip.columns; ++c) Append(want, WriteRow(chip, c, Column(chip, codeBuffer, c)));
    Append(want, WriteRow(chip, 60, ArchitectureRow(codeBuffer, base)));
    std::string signature;
    for (int j = 0; j < 64; ++j) signature += static_cast<char>(codeBuffer[base + 8 + j]);
    Append(want, WriteRow(chip, chip.columns, signature));
    Append(want, kSuppliesOff);
    EXPECT_TRACE(Trace(), Tidy(want));
  }
}

TEST_F(GalV8Test, TheArchitectureWordCarriesItsEighteenFuses) {
  SelectChip(k16V8);
  for (const ArchitectureBit& a : kArchitecture) {
    SCOPED_TRACE(a.position);
    FillFuses(codeBuffer, 6000, [](int32_t) { return true; });
    codeBuffer[2048 + a.fuse] = '0';
    Run(OpWrite);
    const Lines trace = Trace();
    // Row 60 is the 33rd row written; its bits are the pin-19 levels after the 32 columns.
    std::string bits;
    bool poweredUp = false;  // the power-up drives every pin high
    for (const std::string& line : trace) {
      poweredUp = poweredUp || line == "CmdSetting SettingPinRelease 22";
      if (!poweredUp) continue;
      if (line == "CmdPinHigh 19") bits += '1';
      if (line == "CmdPinLow 19") bits += '0';
    }
    ASSERT_EQ(bits.size(), 32u * 64 + 82 + 64);
    std::string want(82, '1');
    want[static_cast<size_t>(a.position)] = '0';
    EXPECT_EQ(bits.substr(32 * 64, 82), want);
  }
}

TEST_F(GalV8Test, ReadTakesEachRowFromItsSampleBit) {
  for (const Chip& chip : {k16V8, k20V8}) {
    SCOPED_TRACE(chip.name);
    SelectChip(chip);
    std::vector<uint8_t> map(6000);
    FillFuses(map.data(), chip.fuses, Mixed);
    const int base = chip.columns * 64;
    for (int c = 0; c < chip.columns; ++c) QueueRow(chip, Column(chip, map.data(), c));
    std::string architecture(82, '0');
    for (const ArchitectureBit& a : kArchitecture) architecture[static_cast<size_t>(a.position)] = static_cast<char>(map[base + a.fuse]);
    QueueRow(chip, architecture);
    std::string signature;
    for (int j = 0; j < 64; ++j) signature += static_cast<char>(map[base + 8 + j]);
    QueueRow(chip, signature);
    std::fill_n(codeBuffer, 7000, '.');
    errorFlag = 0;
    EXPECT_EQ(Run(OpRead), 0);
    for (int n = 0; n < 6000; ++n) {
      // The product-term disable fuses and everything beyond the map keep the preset '1'.
      const bool returned = n < base + 80 || n == base + 144 || n == base + 145;
      ASSERT_EQ(codeBuffer[n], returned ? map[n] : '1') << n;
    }
    EXPECT_EQ(codeBuffer[6000], '.');
    Lines want = PowerUp(chip);
    for (int c = 0; c < chip.columns; ++c) Append(want, ReadRow(chip, c, 64));
    Append(want, ReadRow(chip, 60, 82));
    Append(want, ReadRow(chip, chip.columns, 64));
    Append(want, kSuppliesOff);
    EXPECT_TRACE(Trace(), Tidy(want));
  }
}

// ---------------------------------------------------------------- checks

TEST_F(GalV8Test, EraseEndsWhenTheFirstCheckPasses) {
  SelectChip(k16V8);
  QueueRow(k16V8, std::string(82, '1'));
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  Lines wait;
  for (int j = 0; j < 100; ++j) Append(wait, {"--- flush", "CmdWait10ms"});
  EXPECT_TRACE(Trace(), Tidy(Join({PowerUp(k16V8), {"--- flush"}, PowerCheck(), WriteRow(k16V8, 63, "1"), wait,
                                    ReadRow(k16V8, 60, 82), kSuppliesOff})));
}

TEST_F(GalV8Test, EraseFailsAfterThreeTries) {
  SelectChip(k16V8);
  for (int i = 0; i < 3; ++i) QueueRow(k16V8, std::string(81, '1') + "0");
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 1);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "CmdPort1 0xF0"), 3);  // row 63 written three times
  EXPECT_EQ(Count(trace, "CmdPort1 0xE0"), 3);  // row 60 read three times
  EXPECT_EQ(Count(trace, "CmdWait10ms"), 3 * 100 + 2 + 10 + 3 * 4);
  EXPECT_EQ(Tail(trace, 3), Tail(kSuppliesOff, 3));
}

TEST_F(GalV8Test, BlankLogsTheFirstFuseThatIsNotOne) {
  struct Case {
    int column, term;
  };
  for (const Case& c : {Case{0, 0}, Case{5, 17}, Case{31, 63}}) {
    SCOPED_TRACE(c.column);
    SelectChip(k16V8);
    for (int col = 0; col < c.column; ++col) QueueRow(k16V8, std::string(64, '1'));
    std::string row(64, '1');
    row[static_cast<size_t>(c.term)] = '0';
    QueueRow(k16V8, row);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    errorAddress = 99;
    EXPECT_EQ(Run(OpBlank), 1);
    EXPECT_EQ(errorAddress, 0);
    EXPECT_EQ(errorData, 0);
    EXPECT_EQ(LogLines(), Lines{FormatText("Error at: L%04d", c.term * 32 + c.column)});
    EXPECT_EQ(Tail(Trace(), 3), Tail(kSuppliesOff, 3));
    EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + c.column + 1);
  }
}

TEST_F(GalV8Test, BlankAndVerifyEndWithTheArchitectureBits) {
  SelectChip(k20V8);
  FillFuses(codeBuffer, 6000, Mixed);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    for (int c = 0; c < 40; ++c) QueueRow(k20V8, pass == 0 ? std::string(64, '1') : Column(k20V8, codeBuffer, c));
    // The signature and the 64 unmapped bits of row 60 are not compared.
    std::string architecture = pass == 0 ? std::string(82, '1') : ArchitectureRow(codeBuffer, 2560);
    for (int k = 9; k <= 72; ++k) architecture[static_cast<size_t>(k)] = '0';
    QueueRow(k20V8, architecture);
    errorFlag = 1;
    EXPECT_EQ(Run(pass == 0 ? OpBlank : OpVerify), 0);
    EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 40 + 2);
  }
  // An architecture bit that differs fails after the whole array.
  for (int c = 0; c < 40; ++c) QueueRow(k20V8, Column(k20V8, codeBuffer, c));
  std::string architecture = ArchitectureRow(codeBuffer, 2560);
  architecture[77] = architecture[77] == '1' ? '0' : '1';
  QueueRow(k20V8, architecture);
  EXPECT_EQ(Run(OpVerify), 1);
}

TEST_F(GalV8Test, VerifyFailsAtAFuseThatIsNeitherZeroNorOne) {
  SelectChip(k16V8);
  FillFuses(codeBuffer, 6000, Mixed);
  codeBuffer[3 * 32 + 2] = '.';
  for (int c = 0; c < 2; ++c) QueueRow(k16V8, Column(k16V8, codeBuffer, c));
  std::string column = Column(k16V8, codeBuffer, 2);
  column[3] = '1';
  QueueRow(k16V8, column);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorData, 1);
  EXPECT_EQ(LogLines(), Lines{"Error at: L0098"});
}

}  // namespace
