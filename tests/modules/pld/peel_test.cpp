// Peel22Cv10 ("PEEL22CV10"), Peel20Cg10 ("PEEL20GC10") and Peel18Cv8 ("PEEL18CV8"):
// one block engine, the members differing as their trait rows say.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "app/main_form.h"
#include "modules/common/module_kit.h"
#include "modules/pld/pld_entries.h"
#include "pld_module_test.h"

namespace {

using namespace pldtest;

// One entry per block: how many of its eight terms, counted from term 0, the chip lacks. Block 5
// lacks 6, so only its terms 6 and 7 exist; blocks 7 and 9 have none at all. The skips add up to
// 40, which leaves 17 x 8 - 40 = 96 terms.
const int kRowSkips20Cg10[] = {0, 0, 2, 2, 2, 6, 0, 8, 0, 8, 0, 4, 2, 4, 0, 2, 0};

// The 22CV10 design's column sample, and the 18CV8's.
Lines Sample22(int column) {
  return {"CmdPort1 " + Hex(column), LineHigh(6), LineHigh(1), LineHigh(0), "CmdSampleBus", LineLow(0), LineLow(1), LineLow(6)};
}
Lines Sample18(int column) {
  return {"CmdPort1 " + Hex(column), LineHigh(11), LineHigh(9), LineHigh(4), LineLow(11), LineLow(9), LineHigh(0),
          "CmdSampleBus", LineLow(4), LineLow(0)};
}

Lines PowerUp22() {
  // The control lines go low before VCC reaches pin 32, and VPP follows on pin 9 after ten more 1
  // ms waits. The power check comes last, so an expected trace goes on from there with the
  // operation's own commands.
  return Join({VccLevel(5000), Setting("SettingPullUps", 0),
               {LineLow(2), LineLow(3), LineLow(1), LineLow(5), LineLow(0), "--- flush"}, VccTo(32), WaitMs(10),
               {"--- flush"}, Setting("SettingVppPin", 9), WaitMs(10), PowerCheck()});
}

Lines PowerUp18() {
  // Unlike PowerUp22, this expects no VCC level command and no 1 ms waits, and port 1 is cleared
  // first.
  return Join({Setting("SettingPullUps", 0),
               {"CmdPort1 0x00", LineLow(1), LineLow(2), LineLow(3), LineLow(4), LineLow(9), LineLow(11), LineLow(0),
                "--- flush"},
               VccTo(30), {"--- flush"}, Setting("SettingVppPin", 11), PowerCheck()});
}

// VPP is routed off before VCC. No separator follows the last setting, so an expected trace that
// goes on after it has to add one, as the write test does.
const Lines kSuppliesOff = {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"};

// Every byte written: (block address, column, value), from the port writes
// around each strobe.
std::vector<std::tuple<int, int, int>> WrittenBytes(const Lines& trace) {
  std::vector<std::tuple<int, int, int>> bytes;
  int block = -1, column = -1;
  // The bound keeps trace[i + 1] valid. Written as i + 1 it also holds for an empty trace, where
  // size() - 1 would wrap round.
  for (size_t i = 0; i + 1 < trace.size(); ++i) {
    const std::string& line = trace[i];
    // The block address stays in force until the next port 0 write, so one address serves all the
    // columns after it.
    if (line.rfind("CmdPort0 ", 0) == 0) block = std::stoi(line.substr(9), nullptr, 16);
    if (line.rfind("CmdPort1 ", 0) == 0 && trace[i + 1] == LineHigh(6) && i + 2 < trace.size() &&
        trace[i + 2].rfind("CmdPort1 ", 0) == 0) {
      column = std::stoi(line.substr(9), nullptr, 16);
      bytes.emplace_back(block, column, std::stoi(trace[i + 2].substr(9), nullptr, 16));
    }
  }
  return bytes;
}

// QueueBlock turns a rule for single fuses into the chip's replies, so the read, blank and verify
// tests can say what the chip holds instead of listing raw bytes.
class PeelTest : public PldModuleTest {
 protected:
  // The samples of one block: term 8b + i of column c in bit 7 - i.
  void QueueBlock(const std::function<bool(int term, int column)>& bit, int block, int columns) {
    std::vector<uint8_t> samples;
    for (int c = 0; c < columns; ++c) {
      uint8_t sample = 0;
      for (int i = 0; i < 8; ++i) {
        // For block 1 and i = 2 this asks for term 10 and sets 0x80 >> 2 = 0x20. Writes use the
        // opposite order, term 8b + k in bit k.
        if (bit(8 * block + i, c)) sample |= static_cast<uint8_t>(0x80 >> i);
      }
      samples.push_back(sample);
    }
    model.QueueSamples(samples);
  }
};

TEST_F(PeelTest, DescribesTheMembers) {
  struct Case {
    const char* line;
    const char* name;
    std::vector<uint32_t> words;
    bool grid;
  };
  // The first word is the array plus the fuses after it: 132 x 44 + 20 = 5828, 92 x 44 + 40 = 4088
  // and 72 x 36 + 104 = 2696.
  const Case cases[] = {
      {"PEEL22CV10 1", "PEEL22CV10A", {5828, 0, 0, 1, 0, 20, 0xFFFFFF00, 1}, true},
      {"PEEL20GC10 1", "PEEL20CG10A", {4088, 0, 0, 1, 0, 20, 0xFFFFFF00, 1}, true},
      {"PEEL18CV8 1", "PEEL18CV8", {2696, 0, 0, 1, 0, 20, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    ScriptLines script = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security", "$DisTool:", "25,28,29,30,31,"};
    // The grid is expected without rows, so its heading stands directly before "$end".
    if (c.grid) script.push_back("$Grid1:");
    script.push_back("$end");
    EXPECT_EQ(Describe(), script);
    EXPECT_EQ(DeviceOutWords(), c.words);
  }
}

TEST_F(PeelTest, InitLoadsTheMembersDesignsAndLevels) {
  struct Case {
    const char* line;
    const char* design;
    int vpp;
  };
  for (const Case& c : {Case{"PEEL22CV10 1", "Peel22cv10.bit", 14000}, Case{"PEEL20GC10 1", "Peel22cv10.bit", 14000},
                        Case{"PEEL18CV8 1", "Peel_18cv8.bit", 12500}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PEEL");
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), Setting("SettingGndPin", 20), VccLevel(5000), VppLevel(c.vpp)}));
  }
}

TEST_F(PeelTest, The22Cv10ReadsTermsMirroredAndTwoBitsAConfigurationByte) {
  Select("PEEL22CV10 1", "PEEL22CV10A");
  std::vector<uint8_t> map(6000, '0');
  // 5984 is 17 blocks x 8 terms x 44 columns: the read takes whole blocks, four terms more than
  // the 132 of the array.
  FillFuses(map.data(), 5984, Mixed);
  for (int b = 0; b < 17; ++b) QueueBlock([&](int t, int c) { return map[static_cast<size_t>(t * 44 + c)] == '1'; }, b, 44);
  // Configuration byte m read back with macrocell m's bits in bits 7 and 5.
  const uint8_t config[10] = {0x80, 0x20, 0xA0, 0x00, 0x5F, 0x80, 0x20, 0xA0, 0x00, 0xFF};
  // 0x5F has every bit set except 7 and 5, so it must still give "00"; this shows that the other
  // six bits are ignored.
  for (uint8_t byte : config) model.QueueSamples({byte});
  // The dots mark untouched characters, so the one at 5984 shows where the read stops.
  std::fill_n(codeBuffer, 7000, '.');
  // A stale 1, so that a result of 0 cannot be a leftover.
  errorFlag = 1;
  EXPECT_EQ(Run(OpRead), 0);
  // The comparison stops at 5808 because the configuration fuses replace the first 20 characters
  // of the last block's surplus. That needs the configuration to be stored after the array.
  for (int n = 0; n < 5808; ++n) ASSERT_EQ(codeBuffer[n], map[static_cast<size_t>(n)]) << n;
  // Two characters a byte, bit 7 first: 0x80 gives "10", 0x20 "01", 0xA0 "11".
  EXPECT_EQ(std::string(reinterpret_cast<char*>(codeBuffer) + 5808, 20), "10011100001001110011");
  // The last block's terms 132 to 135, which the chip does not have, land beyond.
  for (int n = 5828; n < 5984; ++n) ASSERT_EQ(codeBuffer[n], map[static_cast<size_t>(n)]) << n;
  EXPECT_EQ(codeBuffer[5984], '.');
  const Lines trace = Trace();
  Lines block0 = Join({PowerUp22(), {LineHigh(2), "CmdPort0 0x00"}});
  for (int c = 0; c < 44; ++c) Append(block0, Sample22(c));
  Append(block0, {"CmdReply64", "--- read 64"});
  EXPECT_TRACE(Head(trace, Tidy(block0).size()), Tidy(block0));
  // Macrocell 9's byte is at address 17 + 9 = 26 in column 44, one past the array's last column.
  Lines end = Join({{"CmdPort0 " + Hex(26)}, Sample22(44), {"CmdReply64", "--- read 64", LineLow(2)}, kSuppliesOff});
  EXPECT_TRACE(Tail(trace, end.size()), end);
  EXPECT_EQ(Values(trace, "CmdPort0"), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                                             18, 19, 20, 21, 22, 23, 24, 25, 26}));
}

TEST_F(PeelTest, The22Cv10WritesTermsInBitOrderAndConfigurationBytesOnFa) {
  Select("PEEL22CV10 1", "PEEL22CV10A");
  FillFuses(codeBuffer, 6000, Mixed);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  const auto bytes = WrittenBytes(trace);
  ASSERT_EQ(bytes.size(), 17u * 44 + 10);
  for (int b = 0; b < 17; ++b) {
    for (int c = 0; c < 44; ++c) {
      int value = 0;
      // Bit k is term 8b + k. In block 16 this reaches fuse 135 x 44 + 43 = 5983, hence the 6000
      // fuses filled above.
      for (int k = 0; k < 8; ++k) value |= (codeBuffer[(8 * b + k) * 44 + c] == '1') << k;
      ASSERT_EQ(bytes[static_cast<size_t>(b * 44 + c)], std::make_tuple(b, c, value)) << b << " " << c;
    }
  }
  for (int m = 0; m < 10; ++m) {
    // 0xFA leaves bits 0 and 2 clear for the two fuses; '0' and '1' differ in their lowest bit, so
    // & 1 gives the fuse. "10" goes out as 0xFB and "01" as 0xFE. Read back, the same fuses are in
    // bits 7 and 5.
    const int value = 0xFA | (codeBuffer[5808 + 2 * m] & 1) | (codeBuffer[5809 + 2 * m] & 1) << 2;
    EXPECT_EQ(bytes[static_cast<size_t>(17 * 44 + m)], std::make_tuple(17 + m, 44, value)) << m;
  }
  // One byte: column, line 6, value, a 2 ms strobe on line 1.
  const Lines head = Tidy(Join({PowerUp22(), {LineLow(0), "--- flush"}, Setting("SettingVppPin", 9),
                                {LineHigh(2), LineHigh(3), "CmdPort0 0x00", "CmdPort1 0x00", LineHigh(6),
                                 "CmdPort1 " + Hex(std::get<2>(bytes[0])), LineHigh(1), "CmdWait1ms", "CmdWait1ms",
                                 LineLow(1), LineLow(6)}}));
  // The expected value is taken from the trace itself, so this checks only the order and timing
  // around it; the loops above check the values.
  EXPECT_TRACE(Head(trace, head.size()), head);
  const Lines end = Join({{LineLow(1), LineLow(6), LineHigh(3), LineHigh(2)}, kSuppliesOff, {"--- flush", "CmdWait10ms", "--- flush"},
                          VccLevel(5000)});
  EXPECT_TRACE(Tail(trace, Tidy(end).size()), Tidy(end));
}

TEST_F(PeelTest, The20Cg10SkipsTermsWhereItsBlocksLackThem) {
  Select("PEEL20GC10 1", "PEEL20CG10A");
  // Read: block b's terms from rowSkips[b] on, one after the other.
  std::vector<uint8_t> map(6000, '0');
  FillFuses(map.data(), 4224, Mixed);
  std::map<int, int> termOf;  // block term -> map term
  int term = 0;
  for (int b = 0; b < 17; ++b) {
    // Blocks 0 and 1 supply map terms 0 to 15. Block 2 skips two, so its first present term, 18,
    // becomes map term 16.
    for (int i = kRowSkips20Cg10[b]; i < 8; ++i) termOf[8 * b + i] = term++;
  }
  ASSERT_EQ(term, 96);
  for (int b = 0; b < 17; ++b) {
    // Absent terms read as '1'. If the read stored them, every later fuse would be shifted and the
    // comparison below would fail. The count() test also keeps termOf[t] from inserting a term 0
    // entry for an absent key.
    QueueBlock([&](int t, int c) { return termOf.count(t) ? map[static_cast<size_t>(termOf[t] * 44 + c)] == '1' : true; }, b, 44);
  }
  // Four bits a configuration byte: bits 7, 5, 3 and 1.
  for (int m = 0; m < 10; ++m) model.QueueSamples({static_cast<uint8_t>(m == 3 ? 0xA0 : 0x0A)});
  std::fill_n(codeBuffer, 7000, '.');
  EXPECT_EQ(Run(OpRead), 0);
  for (int n = 0; n < 4048; ++n) ASSERT_EQ(codeBuffer[n], map[static_cast<size_t>(n)]) << n;
  // 0x0A has bits 3 and 1 set and gives "0011"; macrocell 3's 0xA0 has bits 7 and 5 set and gives
  // "1100".
  EXPECT_EQ(std::string(reinterpret_cast<char*>(codeBuffer) + 4048, 16), "0011001100111100");
  // The 96 terms fill 4224 characters, but the configuration takes 4048 to 4087, so the surplus
  // terms show again only from 4088.
  for (int n = 4088; n < 4224; ++n) ASSERT_EQ(codeBuffer[n], map[static_cast<size_t>(n)]) << n;
  EXPECT_EQ(codeBuffer[4224], '.');

  // Write: the missing terms go out as '1' (all eight of blocks 7 and 9).
  FillFuses(codeBuffer, 6000, Mixed);
  EXPECT_EQ(Run(OpWrite), 0);
  const auto bytes = WrittenBytes(Trace());
  ASSERT_EQ(bytes.size(), 17u * 44 + 10);
  for (int b = 0; b < 17; ++b) {
    for (int c = 0; c < 44; ++c) {
      int value = 0;
      for (int k = 0; k < 8; ++k) {
        const bool one = termOf.count(8 * b + k) ? codeBuffer[termOf[8 * b + k] * 44 + c] == '1' : true;
        value |= one << k;
      }
      ASSERT_EQ(std::get<2>(bytes[static_cast<size_t>(b * 44 + c)]), value) << b << " " << c;
    }
  }
  EXPECT_EQ(std::get<2>(bytes[7 * 44]), 0xFF);
  for (int m = 0; m < 10; ++m) {
    int value = 0xAA;
    // Fuse k goes into bit 2k, between the fixed ones of 0xAA: "1100" gives 0xAA | 0x05 = 0xAF.
    for (int k = 0; k < 4; ++k) value |= (codeBuffer[4048 + 4 * m + k] & 1) << (2 * k);
    EXPECT_EQ(bytes[static_cast<size_t>(17 * 44 + m)], std::make_tuple(17 + m, 44, value)) << m;
  }
}

TEST_F(PeelTest, The18Cv8WalksNineBlocksDownwardsWithoutConfiguration) {
  Select("PEEL18CV8 1", "PEEL18CV8");
  std::vector<uint8_t> map(3000, '0');
  FillFuses(map.data(), 2592, Mixed);
  // Queued in fuse order: the first reply answers block address 8, the last one address 0.
  for (int b = 0; b < 9; ++b) QueueBlock([&](int t, int c) { return map[static_cast<size_t>(t * 36 + c)] == '1'; }, b, 36);
  std::fill_n(codeBuffer, 3000, '.');
  EXPECT_EQ(Run(OpRead), 0);
  for (int n = 0; n < 2592; ++n) ASSERT_EQ(codeBuffer[n], map[static_cast<size_t>(n)]) << n;
  EXPECT_EQ(codeBuffer[2592], '.');  // the map's other fuses stay as they were
  const Lines trace = Trace();
  EXPECT_EQ(Values(trace, "CmdPort0"), (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1, 0}));
  Lines block0 = Join({PowerUp18(), {LineHigh(2), "CmdPort0 0x08"}});
  for (int c = 0; c < 36; ++c) Append(block0, Sample18(c));
  Append(block0, {"CmdReply64", "--- read 64"});
  EXPECT_TRACE(Head(trace, Tidy(block0).size()), Tidy(block0));

  // The write mirrors the read: block 8 - b from fuse 8b x 36, strobed on line 4.
  FillFuses(codeBuffer, 3000, Mixed);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines written = Trace();
  const auto bytes = WrittenBytes(written);
  ASSERT_EQ(bytes.size(), 9u * 36);
  for (int b = 0; b < 9; ++b) {
    for (int c = 0; c < 36; ++c) {
      int value = 0;
      for (int k = 0; k < 8; ++k) value |= (codeBuffer[(8 * b + k) * 36 + c] == '1') << k;
      ASSERT_EQ(bytes[static_cast<size_t>(b * 36 + c)], std::make_tuple(8 - b, c, value)) << b << " " << c;
    }
  }
  EXPECT_EQ(Count(written, LineHigh(4)), 9 * 36);
  EXPECT_EQ(Count(written, LineHigh(1)), 0);
}

TEST_F(PeelTest, BlankAndVerifyCompareTheMembersRanges) {
  struct Case {
    const char* line;
    int32_t code;
    int columns, blocks;
    int wrongArray;        // the array position read as '0', -1 none
    int configByte;        // the configuration byte read as configValue, -1 none
    uint8_t configValue;
    int failsAt;           // -1: passes
  };
  const Case cases[] = {
      // Macrocell 1's first bit (byte 1, bit 7): not blank-checked, but verified.
      {"PEEL22CV10 1", OpBlank, 44, 17, -1, 1, 0x7F, -1},
      {"PEEL22CV10 1", OpVerify, 44, 17, -1, 1, 0x7F, 5810},
      {"PEEL22CV10 1", OpBlank, 44, 17, 5807, -1, 0, 5807},
      // The 20CG10's blank check takes its configuration too: 4050 is byte 0, bit 3.
      {"PEEL20GC10 1", OpBlank, 44, 17, -1, 0, 0xF7, 4050},
      {"PEEL18CV8 1", OpBlank, 36, 9, 2591, -1, 0, 2591},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + Number(c.code));
    Select(c.line, "PEEL");
    // Both operations are given a buffer of '1', so a single '0' from the chip is the one
    // difference to find.
    std::fill_n(codeBuffer, 6000, '1');
    for (int b = 0; b < c.blocks; ++b) {
      // Position 5807 is term 131, column 43, the last fuse of the 22CV10's array; 2591 is term
      // 71, column 35, the last of the 18CV8's. With -1 no position matches and the array reads
      // blank.
      QueueBlock([&](int t, int col) { return t * c.columns + col != c.wrongArray; }, b, c.columns);
    }
    if (c.blocks == 17) {
      for (int m = 0; m < 10; ++m) model.QueueSamples({m == c.configByte ? c.configValue : uint8_t{0xFF}});
    }
    MainForm->RichEdit2->Clear();
    errorFlag = 1;
    EXPECT_EQ(Run(c.code), c.failsAt >= 0 ? 1 : 0);
    if (c.failsAt < 0) continue;
    // For the 22CV10, byte 1 and bit 7 make fuse 5808 + 2 x 1 = 5810. For the 20CG10, bit 3 is the
    // third fuse of byte 0, 4048 + 2 = 4050.
    EXPECT_EQ(errorAddress, c.failsAt);
    EXPECT_EQ(errorData, '0');
    EXPECT_EQ(LogLines(), Lines{FormatText("Error at %04d", c.failsAt)});
    // A mismatch must still end with VPP and then VCC routed off.
    EXPECT_EQ(Tail(Trace(), 3), Tail(kSuppliesOff, 3));
  }
}

TEST_F(PeelTest, EraseGivesThreePulsesUnderVpp) {
  Select("PEEL22CV10 1", "PEEL22CV10A");
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Tidy(Join({PowerUp22(), VccLevel(5000), Setting("SettingVppPin", 9), {LineHigh(1)}, WaitMs(100),
                                   {LineLow(1), LineHigh(3), "--- flush"}, Setting("SettingVppPin", 0), WaitMs(10),
                                   {"--- flush"}, Setting("SettingVppPin", 9), {LineHigh(1)}, WaitMs(100),
                                   {LineLow(1), "--- flush"}, Setting("SettingVppPin", 0), WaitMs(10), {"--- flush"},
                                   Setting("SettingVppPin", 9), {LineLow(3), LineHigh(1)}, WaitMs(20),
                                   {LineLow(1), LineHigh(3), "--- flush"}, Setting("SettingVppPin", 0),
                                   {LineLow(3), "--- flush"}, Setting("SettingVccPin", 0), {"CmdWait10ms", "--- flush"},
                                   VccLevel(5000)})));
  // The 18CV8 pulses line 4 on its own VPP pin.
  Select("PEEL18CV8 1", "PEEL18CV8");
  EXPECT_EQ(Run(OpErase), 0);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, LineHigh(4)), 3);
  // One routing in the power-up and one before each of the three pulses.
  EXPECT_EQ(Count(trace, "CmdSetting SettingVppPin 11"), 4);
}

TEST_F(PeelTest, LockChecksThePowerTwice) {
  Select("PEEL22CV10 1", "PEEL22CV10A");
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Tidy(Join({PowerUp22(), VccLevel(5000), PowerUp22(), {LineLow(0), "--- flush"},
                                   Setting("SettingVppPin", 9),
                                   {LineHigh(2), LineHigh(3), "CmdPort0 " + Hex(59), "CmdPort1 " + Hex(44), LineHigh(6),
                                    "CmdPort1 0x00", LineHigh(1), "CmdWait1ms", "CmdWait1ms", LineLow(1), LineLow(6),
                                    LineLow(3), LineLow(2)},
                                   kSuppliesOff, {"--- flush", "CmdWait10ms", "--- flush"}, VccLevel(5000)})));
}

}  // namespace
