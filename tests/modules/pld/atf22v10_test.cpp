// Atf22V10 ("P22V10"): 22V10 chips on the control lines of "atf22v10b.bit".
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pld/pld_entries.h"
#include "pld_module_test.h"

namespace {

using namespace pldtest;

// Power-up: pin drivers off, VCC on 32, lines 5 low, 4 high, 1, 2, 3, 6 low, VPP on 10.
Lines PowerUp() {
  return Join({{"CmdWriteRegister 27 0", "--- flush"}, VccTo(32),
               {LineLow(5), LineHigh(4), LineLow(1), LineLow(2), LineLow(3), LineLow(6), "--- flush"},
               {"CmdSetting SettingVppPin 10"}});
}

Lines ClockedBit(bool one) { return {one ? LineHigh(1) : LineLow(1), LineHigh(2), LineLow(2)}; }

Lines Strobe() {
  return Join({{LineLow(1), LineHigh(3), LineLow(4)}, Lines(4, "CmdWait10ms"), {LineHigh(4), LineLow(3)}});
}

// A row write: the bits, then the six address bits from bit 0, then the strobe.
Lines WriteRow(int row, const std::string& bits) {
  Lines lines = {"--- flush", LineHigh(4), LineLow(3), LineLow(1), LineLow(2)};
  for (char bit : bits) Append(lines, ClockedBit(bit == '1'));
  for (int k = 0; k < 6; ++k) Append(lines, ClockedBit((row >> k) & 1));
  return Join({lines, Strobe()});
}

// A row read: the address shifted out mirrored, 22 six-bit groups in.
Lines ReadRow(uint8_t mirroredRow) {
  return Join({{"--- flush", "ShiftWidthOut 6", "ShiftWidthIn 6", LineLow(1), LineLow(2), "ShiftOut6 " + Hex(mirroredRow),
                LineLow(4), LineHigh(4)},
               Lines(22, "ShiftIn6"),
               {"CmdReply64", "--- read 64"}});
}

Lines ConfigRead() {
  return Join({{"--- flush", LineHigh(6), "CmdWait10ms", LineLow(4), LineHigh(4)}, Lines(4, "ShiftIn6"),
               {LineLow(6), "CmdReply64", "--- read 64"}});
}

const Lines kSuppliesOff = {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"};

// The six-bit groups of a row's characters, the first in bit 5.
std::vector<uint8_t> Groups(const std::string& bits) {
  std::vector<uint8_t> groups((bits.size() + 5) / 6, 0);
  for (size_t k = 0; k < bits.size(); ++k) {
    if (bits[k] == '1') groups[k / 6] |= static_cast<uint8_t>(0x20 >> (k % 6));
  }
  return groups;
}

// The bits on line 1 between the marks of one row write.
std::vector<std::string> WrittenRows(const Lines& trace) {
  std::vector<std::string> rows;
  std::string bits;
  bool inRow = false;
  for (size_t i = 0; i < trace.size(); ++i) {
    const std::string& line = trace[i];
    if (line == LineLow(2) && i >= 2 && trace[i - 1] == LineLow(1) && trace[i - 2] == LineLow(3)) {
      inRow = true;
      bits.clear();
      continue;
    }
    if (!inRow) continue;
    if (line == LineHigh(2)) bits += trace[i - 1] == LineHigh(1) ? '1' : '0';
    if (line == LineLow(4)) {
      rows.push_back(bits);
      inRow = false;
    }
  }
  return rows;
}

class Atf22V10Test : public PldModuleTest {
 protected:
  void SetUp() override {
    PldModuleTest::SetUp();
    Select("P22V10 1", "ATF22V10");
  }
  std::string Column(const uint8_t* fuses, int c) {
    std::string bits;
    for (int t = 0; t < 132; ++t) bits += static_cast<char>(fuses[t * 44 + c]);
    return bits;
  }
};

TEST_F(Atf22V10Test, DescribesTheChipAndItsFuseMap) {
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                     "$DisTool:", "25,28,29,30,31,", "$Grid1:", "$end"}));
  // Contact-test pins 14 to 23; the serial-number stamp stays allowed.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{5828, 0, 0, 1, 0, 20, 0x7FE000, 0}));
  EXPECT_EQ(fuseMapInfo.fuseCount, 5828);
  EXPECT_EQ(fuseMapInfo.rowLength, 44);
  EXPECT_EQ(fuseMapInfo.rowCount, 133);
}

TEST_F(Atf22V10Test, EveryRowProgramsAt13Volts) {
  for (const char* line : {"P22V10 1", "P22V10 2", "P22V10 3"}) {
    SCOPED_TRACE(line);
    Select(line, "ATF22V10");
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"ShiftWidthOut 8", "ShiftWidthIn 8", "--- flush"},
                                Setting("SettingGndPin", 20), VccLevel(5000), VppLevel(13000)}));
  }
}

TEST_F(Atf22V10Test, RowReadsShiftTheAddressOutMirroredAndSixBitGroupsIn) {
  // Row c goes out as the mirror of its byte: its bit 0 first.
  const uint8_t mirrored[] = {0x00, 0x80, 0x40, 0xC0, 0x20};
  std::vector<uint8_t> map(6000);
  FillFuses(map.data(), 5832, Mixed);
  for (int c = 0; c < 44; ++c) AnswerShiftIns(Groups(Column(map.data(), c)));
  // The configuration row: 24 bits, each pair sent swapped.
  std::string config;
  for (int k = 0; k < 24; ++k) config += static_cast<char>(map[5808 + (k < 20 ? k ^ 1 : k)]);
  AnswerShiftIns(Groups(config));
  std::fill_n(codeBuffer, 7000, '.');
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  for (int n = 0; n < 6000; ++n) ASSERT_EQ(codeBuffer[n], n < 5832 ? map[n] : '1') << n;
  EXPECT_EQ(codeBuffer[6000], '.');
  const Lines trace = Trace();
  Lines want = PowerUp();
  for (int c = 0; c < 5; ++c) Append(want, ReadRow(mirrored[c]));
  EXPECT_TRACE(Head(trace, Tidy(want).size()), Tidy(want));
  EXPECT_EQ(Values(trace, "ShiftOut6").back(), 0xD4);  // row 43: 101011
  EXPECT_EQ(Count(trace, "ShiftIn6"), 44 * 22 + 4);
  EXPECT_TRACE(Tail(trace, Tidy(Join({ConfigRead(), kSuppliesOff})).size()), Tidy(Join({ConfigRead(), kSuppliesOff})));
}

TEST_F(Atf22V10Test, WriteSendsTheColumnsRow44AndTheConfigurationPairsSwapped) {
  FillFuses(codeBuffer, 6000, Mixed);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, Tidy(Join({PowerUp(), WriteRow(0, Column(codeBuffer, 0))})).size()),
               Tidy(Join({PowerUp(), WriteRow(0, Column(codeBuffer, 0))})));
  const std::vector<std::string> rows = WrittenRows(trace);
  ASSERT_EQ(rows.size(), 44u + 1 + 1);
  // Each column's 132 terms, then its address from bit 0.
  for (int c = 0; c < 44; ++c) {
    std::string address;
    for (int k = 0; k < 6; ++k) address += static_cast<char>('0' + ((c >> k) & 1));
    EXPECT_EQ(rows[static_cast<size_t>(c)], Column(codeBuffer, c) + address) << c;
  }
  // Row 44: 132 bits from fuse 5816 on, then its address 001101.
  std::string row44(reinterpret_cast<const char*>(codeBuffer) + 5816, 132);
  EXPECT_EQ(rows[44], row44 + "001101");
  // The configuration row: fuse 5809 first, then 5808, and so on; no address.
  std::string config;
  for (int k = 0; k < 20; k += 2) config += std::string{static_cast<char>(codeBuffer[5809 + k]), static_cast<char>(codeBuffer[5808 + k])};
  EXPECT_EQ(rows[45], config);
  const Lines end = Tidy(Join({Strobe(), {LineLow(6)}, kSuppliesOff}));
  EXPECT_TRACE(Tail(trace, end.size()), end);
}

TEST_F(Atf22V10Test, VerifyComparesTheConfigurationBitsAfterTheArray) {
  FillFuses(codeBuffer, 6000, Mixed);
  struct Case {
    int flipped;  // configuration fuse read differently, -1 none
    int32_t flag;
    Lines log;
  };
  for (const Case& c : {Case{-1, 0, {}}, Case{5811, 1, {"Config error!"}}}) {
    SCOPED_TRACE(c.flipped);
    for (int col = 0; col < 44; ++col) AnswerShiftIns(Groups(Column(codeBuffer, col)));
    std::string config;
    for (int k = 0; k < 24; ++k) config += static_cast<char>(codeBuffer[5808 + (k < 20 ? k ^ 1 : k)]);
    if (c.flipped >= 0) {
      char& bit = config[static_cast<size_t>((c.flipped - 5808) ^ 1)];
      bit = bit == '1' ? '0' : '1';
    }
    AnswerShiftIns(Groups(config));
    MainForm->RichEdit2->Clear();
    errorFlag = 1 - c.flag;
    EXPECT_EQ(Run(OpVerify), c.flag);
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_EQ(Tail(Trace(), 3), Tail(kSuppliesOff, 3));
  }
}

TEST_F(Atf22V10Test, APassingBlankLeavesTheErrorFlag) {
  for (int32_t flag : {0, 1}) {
    for (int col = 0; col < 44; ++col) AnswerShiftIns(std::vector<uint8_t>(22, 0x3F));
    errorFlag = flag;
    EXPECT_EQ(Run(OpBlank), flag);
  }
  // A zero at term 6 (the first of the second group) of column 3 fails as fuse 6 x 44 + 3.
  for (int col = 0; col < 3; ++col) AnswerShiftIns(std::vector<uint8_t>(22, 0x3F));
  std::vector<uint8_t> groups(22, 0x3F);
  groups[1] = 0x1F;
  AnswerShiftIns(groups);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(LogLines(), Lines{"Error at: L0267"});
  EXPECT_EQ(Count(Trace(), "--- read 64"), 4);
}

TEST_F(Atf22V10Test, EraseRaisesTheEraseLinesForTheLongWait) {
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 1);
  EXPECT_TRACE(Trace(), Tidy(Join({PowerUp(), {"--- flush", "ShiftWidthOut 6", "ShiftWidthIn 8", LineHigh(3), LineHigh(6),
                                               LineHigh(5), LineLow(4), "CmdWaitLong", LineHigh(4), LineLow(3),
                                               "CmdWait1ms"},
                                   kSuppliesOff})));
}

TEST_F(Atf22V10Test, LockTestsThatTheArrayIsHidden) {
  struct Case {
    uint8_t firstGroup;  // the first six bits of column 1
    int32_t flag;
    Lines log;
    int reads;
  };
  for (const Case& c : {Case{0x3F, 0, {}, 44}, Case{0x3E, 1, {"加密失败!!!"}, 2}}) {
    SCOPED_TRACE(c.flag);
    AnswerShiftIns(std::vector<uint8_t>(22, 0x3F));
    std::vector<uint8_t> second(22, 0x00);  // bits beyond the first 44 do not count
    for (int i = 0; i < 7; ++i) second[static_cast<size_t>(i)] = 0x3F;
    second[7] = 0x3C;
    second[0] = c.firstGroup;
    AnswerShiftIns(second);
    for (int col = 2; col < 44; ++col) AnswerShiftIns(std::vector<uint8_t>(22, 0x3F));
    shiftIns.clear();
    for (int col = 0; col < 44; ++col) AnswerShiftIns(col == 1 ? second : std::vector<uint8_t>(22, 0x3F));
    MainForm->RichEdit2->Clear();
    languageFlag = 1;
    errorFlag = 0;
    EXPECT_EQ(Run(OpLock), c.flag);
    languageFlag = 0;
    EXPECT_EQ(LogLines(), c.log);
    const Lines trace = Trace();
    EXPECT_TRACE(Head(trace, Tidy(Join({PowerUp(), WriteRow(61, "0")})).size()), Tidy(Join({PowerUp(), WriteRow(61, "0")})));
    EXPECT_EQ(Count(trace, "--- read 64"), c.reads);
    EXPECT_EQ(Tail(trace, 3), Tail(kSuppliesOff, 3));
  }
}

// ---------------------------------------------------------------- firmware '5' and later

// From firmware '5' on the pin drivers are a setting, and lines 7, 8 and 9 are
// driven too: low at the power-up, high with the erase lines.
class Atf22V10Firmware5Test : public Atf22V10Test {
 protected:
  void On(ModelCode code, const char* firmware) {
    UseProgrammer(code, firmware);
    // The design comes as a pin-map script, which the model does not tell apart.
    model.AddDesign(qeltest::Atf22V10DesignOpcodes());
    Select("P22V10 1", "ATF22V10");
  }
};

// Power-up: the pin drivers off (a setting), VCC on 32, line 5 low, lines 7, 8, 9
// low, line 4 high, lines 1, 2, 3, 6 low, VPP on 10.
Lines PowerUp5() {
  return Join({Setting("SettingPinDrivers", 0), VccTo(32),
               {LineLow(5), LineLow(7), LineLow(8), LineLow(9), LineHigh(4), LineLow(1), LineLow(2), LineLow(3),
                LineLow(6), "--- flush"},
               {"CmdSetting SettingVppPin 10"}});
}

const struct {
  ModelCode code;
  const char* firmware;
} kFirmware5[] = {{ModelQel7720, "5.10"}, {ModelQel7730, "5.01"}, {ModelQel7730, "6.00"}};

TEST_F(Atf22V10Firmware5Test, EraseRaisesLines7To9WithTheEraseLines) {
  for (const auto& programmer : kFirmware5) {
    SCOPED_TRACE(programmer.firmware);
    On(programmer.code, programmer.firmware);
    errorFlag = 0;
    EXPECT_EQ(Run(OpErase), 0);
    // Power-up; (0x4A, 6), (0x4B, 8); lines 3, 6, 5, then 7, 8, 9 high; line 4 low;
    // the long wait; line 4 high; line 3 low; 1 ms; VPP off; VCC off.
    EXPECT_TRACE(Trace(), Tidy(Join({PowerUp5(),
                                     {"--- flush", "ShiftWidthOut 6", "ShiftWidthIn 8", LineHigh(3), LineHigh(6),
                                      LineHigh(5), LineHigh(7), LineHigh(8), LineHigh(9), LineLow(4), "CmdWaitLong",
                                      LineHigh(4), LineLow(3), "CmdWait1ms"},
                                     kSuppliesOff})));
  }
}

TEST_F(Atf22V10Firmware5Test, LockWritesTheSecurityRowThenReadsEveryColumnBack) {
  for (const auto& programmer : kFirmware5) {
    SCOPED_TRACE(programmer.firmware);
    On(programmer.code, programmer.firmware);
    for (int col = 0; col < 44; ++col) AnswerShiftIns(std::vector<uint8_t>(22, 0x3F));
    errorFlag = 0;
    EXPECT_EQ(Run(OpLock), 0);
    // Power-up; row 61 written with the one bit '0'; VCC off, then VPP off.
    Lines want = Join({PowerUp5(), WriteRow(61, "0"), {"--- flush"},
                       {"--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms"},
                       {"--- flush", "CmdSetting SettingVppPin 0", "--- flush"}});
    // Power-up again; each column read back, its address mirrored (column c's
    // bit 0 first); VPP off, VCC off.
    Append(want, PowerUp5());
    for (int c = 0; c < 44; ++c) {
      uint8_t mirrored = 0;
      for (int k = 0; k < 8; ++k) mirrored = static_cast<uint8_t>(mirrored | ((c >> k) & 1) << (7 - k));
      Append(want, ReadRow(mirrored));
    }
    Append(want, kSuppliesOff);
    EXPECT_TRACE(Trace(), Tidy(want));
    EXPECT_TRUE(shiftIns.empty());
  }
}

}  // namespace
