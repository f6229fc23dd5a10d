// Palce22V10 ("PALCE22V10"): PALCE22V10 chips with an edit and a program level.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "link/protocol/programmer_state.h"
#include "modules/pld/pld_entries.h"
#include "pld_module_test.h"

namespace {

using namespace pldtest;

// The last position (from 1) of each product-term group, and the positions of
// the configuration bits in rows 60 and 61.
const int kGroupEnds[] = {10, 21, 34, 49, 66, 83, 98, 111, 122, 132};
const int kConfigPositions[] = {7, 15, 23, 47, 55, 71, 87, 103, 111, 127};

Lines Clock(bool one) { return {one ? LineHigh(1) : LineLow(1), LineHigh(2), LineLow(2)}; }

// Line 6 high, the address from bit 0 up, line 6 low.
Lines Address(int row) {
  Lines lines = {LineHigh(6)};
  for (int bit = 0; bit < 6; ++bit) Append(lines, Clock((row >> bit) & 1));
  lines.push_back(LineLow(6));
  return lines;
}

// The power-up: VCC at 4.4 V; VPP on pin 11 from the second source when the edit
// level is the lower one.
Lines PowerUp(bool secondSource) {
  Lines low;
  for (int line : {1, 2, 5, 6, 7, 8, 9, 10}) low.push_back(LineLow(line));
  return Join({{"CmdWriteRegister 27 0", "--- flush"}, VccLevel(4400), Setting("SettingPullUps", 0), low, {"--- flush"},
               VccTo(32), WaitMs(100), {"--- flush"},
               Setting(secondSource ? "SettingVpp2Pin" : "SettingVppPin", 11), WaitMs(100), PowerCheck()});
}

const Lines kPowerDown = Join({{"--- flush"}, Setting("SettingVpp2Pin", 0), Setting("SettingVppPin", 0),
                               Setting("SettingVccPin", 0), {"CmdWait10ms", "--- flush"}, VccLevel(4400)});

Lines ReadRow(int row) {
  Lines lines = Join({{LineLow(5), LineHigh(10)}, Address(row), {LineHigh(5), LineLow(1), "--- flush"}});
  size_t group = 0;
  for (int k = 1; k <= 132; ++k) {
    const bool end = k == kGroupEnds[group];
    if (end) ++group;
    Append(lines, Clock(end));
  }
  Append(lines, {LineLow(10), LineLow(1), "CmdWait1ms", "--- flush"});
  for (int w = 0; w < 17; ++w) Append(lines, {"CmdSampleBus", "CmdSampleLines", LineHigh(2), LineLow(2)});
  Append(lines, {"CmdReply64", "--- read 64"});
  return lines;
}

// The row's bits, then the program pulse of 50 ms on line 9.
Lines WriteRow(int row, const std::string& bits, bool secondSource) {
  Lines lines = Join({{LineLow(5)}, Address(row), {LineHigh(5), LineLow(1), LineHigh(10)}});
  for (char bit : bits) Append(lines, Clock(bit == '1'));
  Append(lines, {"--- flush"});
  // The firmware of the test programmer passes no second pin: 12 | 0x80 goes out as 12.
  Append(lines, Setting("SettingVppPin", 12));
  Append(lines, Join({{LineHigh(9)}, WaitMs(50), {LineLow(9), "--- flush"}, Setting("SettingVppPin", 0)}));
  if (!secondSource) Append(lines, Setting("SettingVppPin", 11));
  Append(lines, {LineLow(10), "--- flush"});
  return lines;
}

// Samples of a row read: word w holds in bit g the term w of group g.
std::vector<uint8_t> Samples(const std::string& bits) {
  std::vector<uint8_t> samples(34, 0);
  int start = 1;
  for (int g = 0; g < 10; ++g) {
    for (int k = start; k <= kGroupEnds[g]; ++k) {
      if (bits[static_cast<size_t>(k - 1)] != '1') continue;
      const int word = k - start;
      samples[static_cast<size_t>(2 * word + (g >= 8 ? 1 : 0))] |= static_cast<uint8_t>(1 << (g % 8));
    }
    start = kGroupEnds[g] + 1;
  }
  return samples;
}

class Palce22V10Test : public PldModuleTest {
 protected:
  std::string Column(const uint8_t* fuses, int c) {
    std::string bits;
    for (int t = 0; t < 132; ++t) bits += static_cast<char>(fuses[t * 44 + c]);
    return bits;
  }
};

TEST_F(Palce22V10Test, DescribesTheChipWithoutAGrid) {
  Select("PALCE22V10 1 vp1=12000 vp2=12000", "PALCE22V10");
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                     "$DisTool:", "25,28,29,30,31,", "$end"}));
  // Contact-test pins 9 to 32.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{5828, 0, 0, 1, 0, 20, 0xFFFFFF00, 1}));
  EXPECT_EQ(fuseMapInfo.fuseCount, 5828);
  EXPECT_EQ(fuseMapInfo.rowLength, 44);
  EXPECT_EQ(fuseMapInfo.rowCount, 132);
  // Row 2 has the same placement and design, and no contact test.
  Select("PALCE22V10 2 vp1=12000 vp2=12000", "PALCE22V10");
  Describe();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{5828, 0, 0, 1, 0, 20, 0, 0}));
}

TEST_F(Palce22V10Test, InitSetsTheProgramLevel) {
  for (const char* keys : {"vp1=12000 vp2=12000", "vp1=10000 vp2=12000", ""}) {
    SCOPED_TRACE(keys);
    Select(std::string("PALCE22V10 1 ") + keys, "PALCE22V10");
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(LoadedDesign(), "Palce22v10.bit");
    const int vp2 = std::string(keys).empty() ? 0 : 12000;
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), Setting("SettingGndPin", 20), VccLevel(5000), VppLevel(vp2)}));
  }
}

TEST_F(Palce22V10Test, RefusesAnEditLevelItCannotGive) {
  struct Case {
    ModelCode model;
    const char* keys;
    const char* message;
  };
  const Case cases[] = {
      {ModelQel6690, "vp1=10000 vp2=12000", "Not support -25 chip!"},
      {ModelQel7720, "vp1=13000 vp2=12000", "Not suport this chip! "},
      {ModelQel7720, "vp1=12000 vp2=12000 x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    modelCode = c.model;
    ui.ClearMessages();
    deviceName = "PALCE22V10";
    deviceLine = std::string("PALCE22V10 1 ") + c.keys;
    programmer.ClearWrites();
    ASSERT_EQ(DispatchDevice(deviceLine), 1);
    entry = moduleEntry;
    if (c.message == nullptr) {
      EXPECT_TRUE(MessageTexts().empty());
      continue;
    }
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
    for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpLock, OpRead}) {
      errorFlag = 0;
      EXPECT_EQ(Run(code), 1);
      EXPECT_TRUE(programmer.Writes().empty());
    }
  }
}

TEST_F(Palce22V10Test, ReadTakesTheTermGroupsInParallel) {
  Select("PALCE22V10 1 vp1=12000 vp2=12000", "PALCE22V10");
  std::vector<uint8_t> map(6000);
  FillFuses(map.data(), 5808, Mixed);
  for (int c = 0; c < 44; ++c) model.QueueSamples(Samples(Column(map.data(), c)));
  // Rows 60 and 61: bit i of each word is macrocell i's first or second bit.
  model.QueueSamples({0x35, 0x02, 0xCA, 0x01});
  std::fill_n(codeBuffer, 7000, '.');
  EXPECT_EQ(Run(OpRead), 0);
  for (int n = 0; n < 5808; ++n) ASSERT_EQ(codeBuffer[n], map[n]) << n;
  // Macrocell m: 5808 + 2m from row 60 (0x235), 5809 + 2m from row 61 (0x1CA).
  EXPECT_EQ(std::string(reinterpret_cast<char*>(codeBuffer) + 5808, 20), "10011001101001010110");
  for (int n = 5828; n < 5908; ++n) ASSERT_EQ(codeBuffer[n], '1') << n;
  EXPECT_EQ(codeBuffer[5908], '.');
  const Lines trace = Trace();
  const Lines head = Tidy(Join({PowerUp(false), ReadRow(0), ReadRow(1)}));
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "CmdSampleBus"), 44 * 17 + 2);
  EXPECT_TRACE(Tail(trace, Tidy(kPowerDown).size()), Tidy(kPowerDown));
}

TEST_F(Palce22V10Test, WriteSendsTermsFromTheLastAndSpreadsTheConfigurationBits) {
  for (bool second : {false, true}) {
    SCOPED_TRACE(second);
    Select(second ? "PALCE22V10 1 vp1=10000 vp2=12000" : "PALCE22V10 1 vp1=12000 vp2=12000", "PALCE22V10");
    FillFuses(codeBuffer, 6000, Mixed);
    EXPECT_EQ(Run(OpWrite), 0);
    Lines want = Join({PowerUp(second), VccLevel(5000)});
    for (int c = 0; c < 44; ++c) {
      std::string bits;
      for (int k = 0; k < 132; ++k) bits += static_cast<char>(codeBuffer[(131 - k) * 44 + c]);
      Append(want, WriteRow(c, bits, second));
    }
    for (int row : {60, 61}) {
      std::string bits(132, '0');
      // Macrocell 0's bit at position 127, macrocell 9's at position 7.
      for (int m = 0; m < 10; ++m) bits[static_cast<size_t>(kConfigPositions[9 - m] - 1)] = static_cast<char>(codeBuffer[5808 + (row - 60) + 2 * m]);
      Append(want, WriteRow(row, bits, second));
    }
    Append(want, kPowerDown);
    EXPECT_TRACE(Trace(), Tidy(want));
  }
}

TEST_F(Palce22V10Test, EraseRoutesTheProgramVoltageAsTheRowsDo) {
  for (bool second : {false, true}) {
    SCOPED_TRACE(second);
    Select(second ? "PALCE22V10 1 vp1=10000 vp2=12000" : "PALCE22V10 1 vp1=12000 vp2=12000", "PALCE22V10");
    EXPECT_EQ(Run(OpErase), 0);
    Lines pulses;
    for (int k = 0; k < 132; ++k) Append(pulses, Join({WaitMs(5), {"--- flush"}}));
    EXPECT_TRACE(Trace(), Tidy(Join({PowerUp(second), VccLevel(5000), {LineHigh(10), "--- flush"},
                                     Setting("SettingVppPin", 12), {LineHigh(7), LineHigh(9)}, pulses,
                                     {LineLow(10), LineLow(7), LineLow(9)}, kPowerDown})));
  }
}

TEST_F(Palce22V10Test, LockWritesRow59WithZeros) {
  Select("PALCE22V10 1 vp1=12000 vp2=12000", "PALCE22V10");
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Tidy(Join({PowerUp(false), VccLevel(5000), WriteRow(59, std::string(132, '0'), false), kPowerDown})));
}

TEST_F(Palce22V10Test, VerifyComparesTheConfigurationBits) {
  Select("PALCE22V10 1 vp1=12000 vp2=12000", "PALCE22V10");
  FillFuses(codeBuffer, 6000, Mixed);
  // The configuration fuses as the words 0x235 and 0x1CA give them.
  const std::string config = "10011001101001010110";
  std::copy(config.begin(), config.end(), codeBuffer + 5808);
  struct Case {
    uint8_t row60Low;
    int32_t flag;
    Lines log;
  };
  for (const Case& c : {Case{0x35, 0, {}}, Case{0x34, 1, {"Config error!"}}}) {
    for (int col = 0; col < 44; ++col) model.QueueSamples(Samples(Column(codeBuffer, col)));
    model.QueueSamples({c.row60Low, 0x02, 0xCA, 0x01});
    MainForm->RichEdit2->Clear();
    errorFlag = 1;
    EXPECT_EQ(Run(OpVerify), c.flag);
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_TRACE(Tail(Trace(), Tidy(kPowerDown).size()), Tidy(kPowerDown));
  }
}

// A weak supply ends every operation at the power-up's check with no source left
// on the chip: the second source (when it gives the edit level) goes off first,
// then VPP and VCC.
TEST_F(Palce22V10Test, WeakPowerRoutesEverySourceOff) {
  for (bool second : {false, true}) {
    SCOPED_TRACE(second);
    Select(second ? "PALCE22V10 1 vp1=10000 vp2=12000" : "PALCE22V10 1 vp1=12000 vp2=12000", "PALCE22V10");
    model.SetPowerGood(false);
    for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpLock, OpRead}) {
      SCOPED_TRACE(code);
      MainForm->RichEdit2->Clear();
      EXPECT_EQ(Run(code), 1);
      EXPECT_EQ(LogLines(), Lines{"Power weakly! "});
      const Lines off = second ? Setting("SettingVpp2Pin", 0) : Lines{};
      EXPECT_TRACE(Trace(), Tidy(Join({PowerUp(second), off, SuppliesOff()})));
    }
    model.SetPowerGood(true);
  }
}

TEST_F(Palce22V10Test, BlankReportsTheFirstTermNotSet) {
  Select("PALCE22V10 1 vp1=12000 vp2=12000", "PALCE22V10");
  std::string row(132, '1');
  row[66] = '0';  // position 67: the first of group 5
  model.QueueSamples(Samples(row));
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(LogLines(), Lines{"Error at: L2904"});
  EXPECT_EQ(errorAddress, 0);
  EXPECT_EQ(errorData, 0);
}

}  // namespace
