/*
 * Exercises helpers that modules share: filling the device-out words, building pin masks,
 * assembling option scripts from line tables, and refusing operations on unbound chips, windows
 * outside the buffer, empty ranges or short reads. The plain TEST cases check return values and
 * filled containers. The TEST_F cases run on qeltest::ProgramFixture because they set or inspect
 * program globals such as deviceLine, modelCode, selectedSubType and errorFlag, the log, or the
 * bytes sent to the programmer. The log and errorFlag outlive a call, so cases that loop over
 * logged failures clear both before each one.
 */
#include "modules/common/module_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "support/fixture.h"

namespace {

using Words = std::vector<uint32_t>;

// The words start as 0xA5A5A5A5, so a word that FillDeviceOut left unwritten shows up in the
// comparison instead of passing as zero.
Words Filled(const ChipDescription& chip) {
  Words words(kDeviceOutWords, 0xA5A5A5A5u);
  FillDeviceOut(words.data(), chip);
  return words;
}

// Word 6 takes the low 32 bits of the contact mask and word 7 takes the mask shifted right by 31,
// so bit 31 appears in both words.
TEST(FillDeviceOut, WritesTheEightWordsAndSplitsTheContactMask) {
  // Forty set bits shifted right by 31 leave nine, hence 0x1FF. Word 3 is 8 because no bufferMode
  // is given.
  EXPECT_EQ(Filled({.lastAddress = 0x0FFF, .gndPin = 20, .contactMask = 0xFFull << 32 | 0xFFFFFFFFu}),
            (Words{0x0FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  // Bit 31 is clear in this mask, so word 7 is 0x83FF moved up one place with a zero below it:
  // 0x107FE.
  EXPECT_EQ(Filled({.lastAddress = 0x2FFF, .gndPin = 20, .contactMask = 0x83FFull << 32 | 0x7FEFFDFFu}),
            (Words{0x2FFF, 0, 0, 8, 0, 20, 0x7FEFFDFF, 0x107FE}));
  // Words 0 to 4 are lastAddress, dataStart, dataLength, bufferMode and noStamp; here
  // BufferFuseMap puts 1 in word 3 in place of the default 8.
  EXPECT_EQ(
      Filled(
          {.lastAddress = 0x7FF, .dataStart = 0xFC00, .dataLength = 0x800, .bufferMode = BufferFuseMap, .noStamp = 1}),
      (Words{0x7FF, 0xFC00, 0x800, 1, 1, 0, 0, 0}));
  // The shell's rebuild, (word 7 << 31) | word 6, gives the mask back exactly.
  for (uint64_t mask : {0ull, 0x80000000ull, 0xFFFFFFFFFFFFull, 0x3FFFFC00ull}) {
    // For 0x80000000, word 6 is 0x80000000 and word 7 is 1. The halves overlap in bit 31, so they
    // must be joined with OR; adding them would count that bit twice.
    const Words words = Filled({.contactMask = mask});
    EXPECT_EQ(static_cast<uint64_t>(words[7]) << 31 | words[6], mask) << mask;
  }
  // A null destination must be accepted and nothing written through it.
  FillDeviceOut(nullptr, {});
}

// Pins count from 1, so pin n is bit n - 1 of a 64-bit mask.
TEST(SocketPinMask, MasksAreTheSocketPinsTheyName) {
  EXPECT_EQ(SocketPinMask(1), 1u);
  EXPECT_EQ(SocketPinMask(40), 1ull << 39);
  // Pins outside 1 to 64 give an empty mask. Pin 65 would otherwise need a shift by 64, which is
  // undefined for a 64-bit value.
  EXPECT_EQ(SocketPinMask(0) | SocketPinMask(65) | SocketPinMask(-3), 0u);
  // Pins 18 to 23 are six pins, 0x3F, starting at bit 17.
  EXPECT_EQ(SocketPinRange(18, 23), 0x3Full << 17);
  EXPECT_EQ(SocketPinRange(1, 48), 0xFFFFFFFFFFFFull);
  // A range whose first pin lies above its last is empty.
  EXPECT_EQ(SocketPinRange(5, 4), 0u);
  static_assert(SocketPinMask(15) | SocketPinRange(18, 23) | SocketPinMask(26), "usable in constant rows");
}

// ---------------------------------------------------------------- option script

const char* const kGeneral[] = {"$Fonc:", "21 Erase", "$DisTool:", "30,31,", "$end", "never"};
// A line that begins with a digit is a group header and the lines after it are its rows. Group 2
// has no rows, and the row after "$end" must not be reached.
const char* const kGroups[] = {
    "0: (只有一种类型)", "n=A,v=0,a=0,b=0", "1: second", "n=B,v=1,a=0,b=1", "n=C,v=1,a=0,b=2", "2: empty",
    "3: last",           "n=D,v=0,a=1,b=0", "$end",      "n=after the end",
};

// The leftover line proves that the output is replaced and not appended to; the returned count
// must match the lines written.
ScriptLines Emit(int32_t group) {
  ScriptLines lines = {"left over"};
  const int32_t count = EmitOptionScript(&lines, kGeneral, kGroups, group);
  EXPECT_EQ(count, static_cast<int32_t>(lines.size()));
  return lines;
}

// Copying the general lines stops before their own "$end", so "never" stays out. Then come
// "$Grid1:", the rows of the group without their header, and a single closing "$end".
TEST(EmitOptionScript, GeneralLinesThenTheChosenGroup) {
  EXPECT_EQ(Emit(0), (ScriptLines{"$Fonc:", "21 Erase", "$DisTool:", "30,31,", "$Grid1:", "n=A,v=0,a=0,b=0", "$end"}));
  EXPECT_EQ(Emit(1), (ScriptLines{"$Fonc:", "21 Erase", "$DisTool:", "30,31,", "$Grid1:", "n=B,v=1,a=0,b=1",
                                  "n=C,v=1,a=0,b=2", "$end"}));
  EXPECT_EQ(Emit(2), (ScriptLines{"$Fonc:", "21 Erase", "$DisTool:", "30,31,", "$Grid1:", "$end"}));
  EXPECT_EQ(Emit(3), (ScriptLines{"$Fonc:", "21 Erase", "$DisTool:", "30,31,", "$Grid1:", "n=D,v=0,a=1,b=0", "$end"}));
}

// The two ends a group can have differ on lines that begin with a character
// below ':' other than a digit; the header stays out either way.
TEST(EmitOptionScript, AGroupEndsAtADigitLineOrAtAnyLineBelowTheColon) {
  // ' ', '#', '$' and '(' all sort below '0', while 'n' sorts above ':', so these lines tell the
  // two end rules apart.
  const char* const groups[] = {"0: first", "n=A,v=0,a=0,b=0", "$Radio9:", " n=B", "(C)", "n=D", "1: second",
                                "n=E",      "#F",              "$end",     "n=G"};
  struct Case {
    int32_t group;
    GroupEnd end;
    ScriptLines rows;
  };
  // In group 0, BelowColon stops at "$Radio9:" while DigitLine runs on to "1: second". In group 1,
  // DigitLine passes "#F" but still stops at "$end", so the end mark is recognised apart from
  // other lines that start with '$'.
  const Case cases[] = {
      {0, GroupEnd::BelowColon, {"n=A,v=0,a=0,b=0"}},
      {0, GroupEnd::DigitLine, {"n=A,v=0,a=0,b=0", "$Radio9:", " n=B", "(C)", "n=D"}},
      {1, GroupEnd::BelowColon, {"n=E"}},
      {1, GroupEnd::DigitLine, {"n=E", "#F"}},
      {2, GroupEnd::DigitLine, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    ScriptLines lines;
    EmitOptionScript(&lines, kGeneral, groups, c.group, c.end);
    ScriptLines want = {"$Fonc:", "21 Erase", "$DisTool:", "30,31,", "$Grid1:"};
    want.insert(want.end(), c.rows.begin(), c.rows.end());
    want.push_back("$end");
    EXPECT_EQ(lines, want);
  }
  // Without its "$end" the table is read to its size, and no further than the limit.
  const char* const open[] = {"0: open", "$x", "n=A"};
  ScriptLines lines;
  EXPECT_EQ(EmitOptionScript(&lines, {}, open, 0, GroupEnd::DigitLine), 4);
  EXPECT_EQ(lines, (ScriptLines{"$Grid1:", "$x", "n=A", "$end"}));
  // The header is entry 0 and the limit is 1000 entries, which leaves 999 rows; "$Grid1:" and
  // "$end" bring the output to 1001 lines.
  std::vector<const char*> longGroup = {"0: long"};
  for (size_t i = 0; i < 1100; ++i) longGroup.push_back("$row");
  EmitOptionScript(&lines, {}, longGroup, 0, GroupEnd::DigitLine);
  EXPECT_EQ(lines.size(), 1u + 999u + 1u);
}

TEST(JoinScript, TheTablesInOrderAsOneTable) {
  static constexpr const char* head[] = {"$Fonc:", "21 Erase", "$DisTool:"};
  static constexpr const char* choice[] = {"$Radio2:00,Speed(烧写速度)", "Nomal(正常)"};
  constexpr auto joined = JoinScript(head, {"30,31,"}, choice, {"$end"});
  // 3 + 1 + 2 + 1 lines, counted at compile time, so a joined table can be a constant.
  static_assert(joined.size() == 7);
  const std::vector<std::string> lines(joined.begin(), joined.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"$Fonc:", "21 Erase", "$DisTool:", "30,31,", "$Radio2:00,Speed(烧写速度)",
                                             "Nomal(正常)", "$end"}));
  ScriptLines script;
  // The six lines before the joined "$end", then "$Grid1:" and a new "$end", make 8. The "$end"
  // inside the table only stops the copying.
  EXPECT_EQ(EmitOptionScript(&script, joined, kOneGroupWithoutRows, 0), 8);
  EXPECT_EQ(script.back(), "$end");
  EXPECT_EQ(script[script.size() - 2], "$Grid1:");
}

// 4 and 9 are digits that no header uses. 17 is 'A' - '0', and -48 added to '0' gives the zero
// character, so a search that only compares characters must not match by accident.
TEST(EmitOptionScript, AGroupTheTableDoesNotHoldGivesAnEmptyGrid) {
  const ScriptLines empty = {"$Fonc:", "21 Erase", "$DisTool:", "30,31,", "$Grid1:", "$end"};
  // 62 is 'n' - '0': a row line is never taken for a header.
  for (int32_t group : {4, 9, 17, 62, -1, -48, 1000000}) EXPECT_EQ(Emit(group), empty) << group;
}

TEST(EmitOptionScript, TablesWithoutTheirEndAreReadOnlyToTheirSize) {
  const char* const general[] = {"$Fonc:", "21 Erase"};
  const char* const groups[] = {"0: only", "n=A,v=0,a=0,b=0"};
  ScriptLines lines;
  // Two general lines, "$Grid1:", one row and "$end" make 5; the missing group 1 drops the row and
  // gives 4.
  EXPECT_EQ(EmitOptionScript(&lines, general, groups, 0), 5);
  EXPECT_EQ(lines, (ScriptLines{"$Fonc:", "21 Erase", "$Grid1:", "n=A,v=0,a=0,b=0", "$end"}));
  EXPECT_EQ(EmitOptionScript(&lines, general, groups, 1), 4);
  // Without a grid the "$Grid1:" line is left out too, so only the general lines and "$end"
  // remain.
  EXPECT_EQ(EmitScriptWithoutGrid(&lines, general), 3);
  EXPECT_EQ(lines, (ScriptLines{"$Fonc:", "21 Erase", "$end"}));
  EXPECT_EQ(EmitOptionScript(&lines, {}, {}, 0), 2);
  EXPECT_EQ(lines, (ScriptLines{"$Grid1:", "$end"}));
  // With no list to fill, the result is 0 lines.
  EXPECT_EQ(EmitOptionScript(nullptr, general, groups, 0), 0);
}

TEST(EmitOptionScript, NoSearchPassesAThousandEntries) {
  // Sized once and never resized, because general keeps c_str() pointers into these strings.
  std::vector<std::string> text(1200);
  std::vector<const char*> general;
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = "line " + std::to_string(i);
    general.push_back(text[i].c_str());
  }
  ScriptLines lines;
  EmitScriptWithoutGrid(&lines, general);
  // Entries 0 to 999 are copied and "$end" follows, which makes 1001 lines.
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines[999], "line 999");

  // A group whose header lies beyond the first thousand entries is not found; a
  // group's rows end there too.
  std::vector<const char*> groups = {"0: first"};
  for (size_t i = 0; i < 1100; ++i) groups.push_back("n=row,v=0,a=0,b=0");
  // This header is entry 1101, after the first header and 1100 rows, and so beyond the limit.
  groups.push_back("1: too far");
  groups.push_back("n=far,v=0,a=0,b=0");
  EmitOptionScript(&lines, {}, groups, 1);
  EXPECT_EQ(lines, (ScriptLines{"$Grid1:", "$end"}));
  EmitOptionScript(&lines, {}, groups, 0);
  EXPECT_EQ(lines.size(), 1u + 999u + 1u);
}

// Decimal headers name groups 0 to 12 and beyond; a row line never names one.
const char* const kDecimalGroups[] = {
    "0", "n=A,v=0,a=0,b=0", "1", "n=B,v=1,a=0,b=1", "10", "n=C,v=1,a=0,b=2", "12", "n=D,v=0,a=1,b=0",
    "n=E,v=0,a=1,b=1", "2", "$end", "3", "n=after the end",
};

// The first part ends at its own "$end", the second at its size, and the third is empty. None of
// these may stop the parts that follow, and "never" must not appear.
ScriptLines EmitDecimal(int32_t group) {
  const char* const fixed[] = {"$Fonc:", "21 Erase", "$end", "never"};
  const char* const block[] = {"$Radio1:01,CKSEL", "item"};
  const ScriptTable parts[] = {fixed, block, {}};
  ScriptLines lines = {"left over"};
  const int32_t count = EmitOptionScriptParts(&lines, parts, kDecimalGroups, group, GroupHeader::Decimal);
  EXPECT_EQ(count, static_cast<int32_t>(lines.size()));
  return lines;
}

TEST(EmitOptionScriptParts, TheGeneralPartsInTurnThenTheGroupOfADecimalHeader) {
  const ScriptLines head = {"$Fonc:", "21 Erase", "$Radio1:01,CKSEL", "item", "$Grid1:"};
  // The whole number has to match: 1 must not take the rows of "10" or "12", and 120 must not
  // match "12". Group 12 collects two rows because only the header "2" ends it, and group 2 meets
  // the end mark at once.
  const std::pair<int32_t, ScriptLines> cases[] = {
      {0, {"n=A,v=0,a=0,b=0"}},
      {1, {"n=B,v=1,a=0,b=1"}},
      {10, {"n=C,v=1,a=0,b=2"}},
      {12, {"n=D,v=0,a=1,b=0", "n=E,v=0,a=1,b=1"}},
      {2, {}},
      {3, {}},  // after the end mark
      {11, {}},
      {-1, {}},
      {120, {}},
      {INT32_MAX, {}},
  };
  for (const auto& [group, rows] : cases) {
    ScriptLines want = head;
    want.insert(want.end(), rows.begin(), rows.end());
    want.push_back("$end");
    EXPECT_EQ(EmitDecimal(group), want) << group;
  }
}

// The results of EmitOptionScript serve as the expected values, so both functions must keep the
// same rules for headers that are matched by one digit.
TEST(EmitOptionScriptParts, FirstDigitHeadersAsEmitOptionScript) {
  const ScriptTable parts[] = {kGeneral};
  ScriptLines lines;
  for (int32_t group : {0, 1, 2, 3, 4, 12}) {
    EmitOptionScriptParts(&lines, parts, kGroups, group, GroupHeader::FirstDigit);
    EXPECT_EQ(lines, Emit(group)) << group;
  }
  // "12" is group 1 by its first digit.
  EmitOptionScriptParts(&lines, parts, kDecimalGroups, 1, GroupHeader::FirstDigit);
  // "1", "10" and "12" all begin with 1. The first of them is taken, and the digit line "10" ends
  // its rows.
  EXPECT_EQ(lines, (ScriptLines{"$Fonc:", "21 Erase", "$DisTool:", "30,31,", "$Grid1:", "n=B,v=1,a=0,b=1", "$end"}));
  EXPECT_EQ(EmitOptionScriptParts(nullptr, parts, kGroups, 0, GroupHeader::Decimal), 0);
}

class ModuleKitTest : public qeltest::ProgramFixture {};

TEST_F(ModuleKitTest, ABlockIsChosenByItsDeviceLineKey) {
  const char* const one[] = {"$Radio1:01,CKSEL", "a"};
  const char* const two[] = {"$Radio1:01,CKSEL", "b", "c"};
  // The value of the key is the index into this table, so osc=1 picks the block of two lines and
  // osc=2 the block of three.
  const ScriptTable blocks[] = {{}, one, two};
  const std::pair<const char*, size_t> cases[] = {
      {"X 0", 0}, {"X 0 osc=0", 0}, {"X 0 osc=1", 2}, {"X 0 osc=2", 3}, {"X 0 osc=3", 0}, {"X 0 osc=-1", 0},
  };
  for (const auto& [line, size] : cases) {
    // A missing key counts as 0. A value outside the table gives an empty block, not the nearest
    // one.
    deviceLine = line;
    EXPECT_EQ(KeyedScriptBlock("osc=", blocks).size(), size) << line;
  }
  deviceLine = "X 0 osc=2";
  EXPECT_STREQ(KeyedScriptBlock("osc=", blocks)[1], "b");
  EXPECT_TRUE(KeyNamesBlock("osc=", blocks));
  // KeyedScriptBlock returns an empty block both for block 0 and for a value outside the table;
  // KeyNamesBlock tells them apart. The last value does not fit in 32 bits and must not wrap round
  // to a usable index.
  for (const char* line : {"X 0 osc=3", "X 0 osc=-1", "X 0 osc=99999999999"}) {
    deviceLine = line;
    EXPECT_FALSE(KeyNamesBlock("osc=", blocks)) << line;
  }
  deviceLine = "X 0";
  EXPECT_TRUE(KeyNamesBlock("osc=", blocks));  // absent: block 0
}

// A length key gives the last index of its area; a negative length, the
// smallest int32 among them (whose last index an int32 cannot hold), is no
// area's and leaves the index as it was.
TEST_F(ModuleKitTest, AnAreaLengthGivesItsLastIndex) {
  // The last index is the length minus one. A missing or zero length therefore gives -1, an empty
  // area, which still counts as success.
  const std::pair<const char*, int32_t> cases[] = {
      {"X 1 len=4096", 4095}, {"X 1", -1}, {"X 1 len=0", -1}, {"X 1 len=0x7FFFFFFF", 0x7FFFFFFE}};
  for (const auto& [line, last] : cases) {
    deviceLine = line;
    // 7 is none of the expected results, so an index that was not written would be noticed.
    int32_t index = 7;
    EXPECT_TRUE(AreaLastIndex("len=", index)) << line;
    EXPECT_EQ(index, last) << line;
  }
  for (const char* line : {"X 1 len=0x80000000", "X 1 len=0xFFFFFFFF"}) {
    deviceLine = line;
    int32_t index = 7;
    EXPECT_FALSE(AreaLastIndex("len=", index)) << line;
    EXPECT_EQ(index, 7) << line;
  }
}

// A device line without "cfg=" means group 0.
TEST_F(ModuleKitTest, TheGroupComesFromTheDeviceLine) {
  deviceLine = "X 1 fla=4096";
  EXPECT_EQ(ConfigGroupOfDevice(), 0);
  deviceLine = "X 1 cfg=3 fla=4096";
  EXPECT_EQ(ConfigGroupOfDevice(), 3);
}

// ---------------------------------------------------------------- rows and refusal

struct Row {
  const char* name;
  int32_t lastAddress;
};

// The result points into the table itself, hence the comparison of addresses. An index equal to
// the row count is already outside.
TEST(SubTypeRowAt, OnlyRowsOfTheTable) {
  Row table[3] = {{"Exit", 0}, {"1: A", 0xFFF}, {"2: B", 0x1FFF}};
  EXPECT_EQ(SubTypeRowAt(table, 0), &table[0]);
  EXPECT_EQ(SubTypeRowAt(table, 2), &table[2]);
  for (int32_t index : {3, 10, -1, INT32_MIN, INT32_MAX}) EXPECT_EQ(SubTypeRowAt(table, index), nullptr) << index;
}

TEST(SubTypeRowAt, OnlyRowsOfASpan) {
  static constexpr Row table[] = {{"Exit", 0}, {"1: A", 0xFFF}, {"2: B", 0x1FFF}};
  // The size of the span decides, not that of the array behind it: index 2 is a real row of the
  // table but lies outside these two.
  const std::span<const Row> firstTwo = std::span<const Row>(table).first(2);
  EXPECT_EQ(SubTypeRowAt(firstTwo, 1), &table[1]);
  for (int32_t index : {2, -1, INT32_MAX}) EXPECT_EQ(SubTypeRowAt(firstTwo, index), nullptr) << index;
}

TEST_F(ModuleKitTest, ARefusedChipFailsEveryOperation) {
  // A new binding counts as refused until BindChip is called on it.
  ChipBinding binding;
  errorFlag = 0;
  EXPECT_FALSE(OperationAllowed(binding));  // never bound
  EXPECT_EQ(errorFlag, 1);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Not suport this chip! "});
  EXPECT_EQ(LogLineColor(0), 0x0000FFu);

  // The log keeps its lines between calls, so it is emptied before checking that an allowed
  // operation adds none.
  MainForm->RichEdit2->Clear();
  BindChip(binding);
  errorFlag = 0;
  EXPECT_TRUE(OperationAllowed(binding));
  EXPECT_EQ(errorFlag, 0);
  EXPECT_TRUE(LogLines().empty());

  // Refusing the chip shows a message, whereas the later attempt to run an operation reports in
  // the log.
  RefuseChip(binding);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
  // A non-zero address makes it visible that the refusal resets errorAddress.
  errorAddress = 0x123;
  EXPECT_FALSE(OperationAllowed(binding));
  EXPECT_EQ(errorAddress, 0);
  EXPECT_TRUE(programmer.Writes().empty());

  // The words start non-zero so that the refused description must overwrite them; only the buffer
  // mode, 8, remains. The script keeps its general lines but gets no "$Grid1:", so no options are
  // offered.
  uint32_t words[kDeviceOutWords] = {1, 2, 3, 4, 5, 6, 7, 8};
  ScriptLines lines;
  EXPECT_EQ(DescribeRefusedChip(words, &lines, kGeneral), 5);
  EXPECT_EQ(Words(words, words + kDeviceOutWords), (Words{0, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(lines, (ScriptLines{"$Fonc:", "21 Erase", "$DisTool:", "30,31,", "$end"}));
}

// Ticks are only queued, one 0x1A byte each, until FlushCommands sends them in a single write.
// Zero and negative counts add nothing.
TEST_F(ModuleKitTest, DelayTicksAreOneMillisecondWaitEachAndSendNothing) {
  QueueDelayTicks(3);
  QueueDelayTicks(0);
  QueueDelayTicks(-5);
  EXPECT_TRUE(programmer.Writes().empty());
  FlushCommands();
  ASSERT_EQ(programmer.Writes().size(), 1u);
  EXPECT_EQ(programmer.Writes()[0], (std::vector<uint8_t>{0x1A, 0x1A, 0x1A}));
}

TEST(ChoiceIndex, AChoiceBeyondItsListCountsAsTheNearestItem) {
  uint32_t record[kOptionRecordWords] = {};
  // With three items the index is held within 0 to 2. The word is read as signed, so 0xFFFFFFFF is
  // -1 and becomes 0, while 0x7FFFFFFF becomes 2.
  const std::pair<uint32_t, int32_t> speeds[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {0xFFFFFFFF, 0}, {0x7FFFFFFF, 2}};
  for (const auto& [word, index] : speeds) {
    record[129] = word;
    EXPECT_EQ(ChoiceIndex(record, 129, 3), index) << word;
  }
  record[130] = 5;
  EXPECT_EQ(ChoiceIndex(record, 130, 0), 0);  // a list without items
}

TEST(BufferWindowFits, OnlyWindowsInsideTheCodeBuffer) {
  struct Case {
    int64_t start, length;
    bool fits;
  };
  // A window may end exactly at the buffer size, and one of zero or negative length touches no
  // byte. In the INT64_MAX rows start plus length would overflow, so the check cannot depend on
  // that sum.
  const Case cases[] = {
      {0, kCodeBufferSize, true},         {0, kCodeBufferSize + 1LL, false}, {kCodeBufferSize - 1, 1, true},
      {kCodeBufferSize, 1, false},        {kCodeBufferSize, 0, true},        {-1, 1, false},
      {0xFC00, 0x400, true},              {0x10, -5, true},                  {INT64_MAX, 1, false},
      {1, INT64_MAX, false},
  };
  for (const Case& c : cases) EXPECT_EQ(BufferWindowFits(c.start, c.length), c.fits) << c.start << "+" << c.length;
}

// ---------------------------------------------------------------- rules of the memory and PIC modules

TEST(EmitOptionScript, LinesBetweenTheGeneralLinesAndTheGrid) {
  ScriptLines lines = {"left over"};
  const ScriptLines between = {"$Gridw:Option", "User.ID", "FFFF"};
  // 4 general lines, 3 lines between, "$Grid1:", 2 rows and "$end" make 11.
  EXPECT_EQ(EmitOptionScript(&lines, kGeneral, between, kGroups, 1), 11);
  EXPECT_EQ(lines, (ScriptLines{"$Fonc:", "21 Erase", "$DisTool:", "30,31,", "$Gridw:Option", "User.ID", "FFFF",
                                "$Grid1:", "n=B,v=1,a=0,b=1", "n=C,v=1,a=0,b=2", "$end"}));
}

TEST_F(ModuleKitTest, TheAddressSpaceBlockAsScriptLines) {
  // Addresses are padded to five lower-case hex digits; a longer one such as 1fffff keeps all its
  // digits.
  EXPECT_EQ(AddressSpaceLines(0x7FFF),
            (ScriptLines{"$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000", "Chip End  (终止)",
                         "07fff", "Buffer Start", "00000"}));
  EXPECT_EQ(AddressSpaceLines(0x1FFFFF)[4], "1fffff");
}

TEST_F(ModuleKitTest, TheSecondHalfOfATableServesTheNewestModels) {
  struct Case {
    ModelCode model;
    int32_t subType;
    int32_t result;
  };
  // On the qel7720 and qel7730, sub types 0 to 9 move up by 10. Those from 10 on stay, and because
  // the result is stored back in selectedSubType, a second call does not add 10 again. Negative
  // values and the other models here are left alone.
  const Case cases[] = {{ModelQel7720, 2, 12}, {ModelQel7730, 0, 10},  {ModelQel7720, 9, 19}, {ModelQel7720, 10, 10},
                        {ModelQel7720, 12, 12}, {ModelQel7710, 2, 2}, {ModelQel6640, 1, 1},  {ModelQel7720, -1, -1}};
  for (const Case& c : cases) {
    modelCode = c.model;
    selectedSubType = c.subType;
    EXPECT_EQ(SubTypeOfModelHalf(), c.result) << c.model << " " << c.subType;
    EXPECT_EQ(selectedSubType, c.result);
  }
}

TEST_F(ModuleKitTest, AnOperationWhoseBufferBytesLeaveTheBufferFailsBeforeSendingAnything) {
  uint32_t record[kOptionRecordWords] = {};
  // Words 64, 65 and 66 hold chip start, chip end and buffer start, read as signed 32-bit values.
  record[64] = 0x100;
  record[65] = 0x7FFF;
  record[66] = 0xFFFFFF00;  // -0x100
  const AddressWindow window = ReadAddressWindow(record);
  EXPECT_EQ(window.chipStart, 0x100);
  EXPECT_EQ(window.chipEnd, 0x7FFF);
  EXPECT_EQ(window.bufferStart, -0x100);
  struct Case {
    AddressWindow window;
    int64_t first, last;
    bool fits;
  };
  // An address maps to buffer byte address - chipStart + bufferStart, and both ends must lie in
  // the buffer. With bufferStart at size - 0x8000, address 0x7FFF lands on the last byte, size -
  // 1; starting one byte later puts it at size, which is outside.
  const Case cases[] = {
      {{0, 0x7FFF, 0}, 0, 0x7FFF, true},
      {{0x100, 0x7FFF, 0}, 0x100, 0x7FFF, true},             // chip start maps to buffer byte 0
      {{0x100, 0x7FFF, 0}, 0, 0x7FFF, false},                // an address below chip start
      {{0, 0x7FFF, kCodeBufferSize - 0x8000}, 0, 0x7FFF, true},
      {{0, 0x7FFF, kCodeBufferSize - 0x7FFF}, 0, 0x7FFF, false},
      {{0, INT32_MAX, 0}, 0, INT32_MAX, false},
      {{INT32_MIN, INT32_MAX, 0}, INT32_MIN, INT32_MIN, true},
      {{0, 0, -1}, 0, 0, false},
      {{0x10, 0x0F, 0x20}, 0x10, 0x0F, true},  // nothing visited
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(ChipWindowFits(c.window, c.first, c.last), c.fits);
    EXPECT_EQ(errorFlag, c.fits ? 0 : 1);
    EXPECT_EQ(LogLines(), c.fits ? std::vector<std::string>{} : std::vector<std::string>{"Address out of buffer! "});
  }
  EXPECT_TRUE(programmer.Writes().empty());
}

// An operation whose range holds no address fails before anything is sent,
// instead of passing with nothing compared, erased, programmed or read.
TEST_F(ModuleKitTest, AnOperationOverAnEmptyRangeFailsBeforeSendingAnything) {
  struct RangeCase {
    int64_t first, limit;
    bool checks;
  };
  // The limit is exclusive: 0x0FFF below 0x1000 is one address, while 0x10 below 0x10 is none.
  const RangeCase ranges[] = {
      {0, 0x1000, true}, {0, 1, true},   {0x0FFF, 0x1000, true}, {0, 0, false},
      {0, -1, false},    {0x10, 0x10, false}, {0x10000, 0x0FFFF, false}, {INT32_MIN, INT32_MIN + 1, true},
  };
  for (const RangeCase& c : ranges) {
    SCOPED_TRACE(std::to_string(c.first) + " below " + std::to_string(c.limit));
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(RangeHoldsAddress(c.first, c.limit), c.checks);
    EXPECT_EQ(errorFlag, c.checks ? 0 : 1);
    EXPECT_EQ(LogLines(), c.checks ? std::vector<std::string>{}
                                   : std::vector<std::string>{"Nothing to check: the address range is empty!"});
    if (!c.checks) {
      EXPECT_EQ(LogLineColor(0), 0x0000FFu);
    }
  }

  // The window's addresses on a chip whose last address is 0x7FFF.
  struct WindowCase {
    AddressWindow window;
    bool checks;
  };
  // The window is cut to addresses 0 to 0x7FFF before it is judged. -0x100..0 keeps address 0,
  // while 0x8000..0xFFFFFF becomes 0x8000..0x7FFF and holds nothing.
  const WindowCase windows[] = {
      {{0, 0x7FFF, 0}, true},
      {{0x7FFF, 0x7FFF, 0}, true},           // one address
      {{0x100, 0xFFFFFF, 0}, true},          // chip end above the chip: up to its last address
      {{-0x100, 0, 0x100}, true},            // chip start below 0: from address 0
      {{0x10, 0x0F, 0}, false},              // chip start above chip end
      {{0x8000, 0xFFFFFF, 0}, false},        // chip start above the chip
      {{0, -1, 0}, false},                   // chip end below 0
      {{INT32_MAX, INT32_MAX, 0}, false},
  };
  for (const WindowCase& c : windows) {
    SCOPED_TRACE(std::to_string(c.window.chipStart) + ".." + std::to_string(c.window.chipEnd));
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(WindowHoldsAddress(c.window, 0x7FFF), c.checks);
    EXPECT_EQ(errorFlag, c.checks ? 0 : 1);
    EXPECT_EQ(LogLines().size(), c.checks ? 0u : 1u);
  }
  EXPECT_TRUE(programmer.Writes().empty());
  // Writes() shows only what was flushed; this also rules out bytes still waiting in the command
  // queue.
  EXPECT_EQ(commandLength, 0);
}

// A usable size is one or more and leaves the log untouched; zero and negative sizes set errorFlag
// and log one line.
TEST_F(ModuleKitTest, AWriteWithoutAPageSizeFails) {
  for (int32_t page : {1, 4, 256}) EXPECT_TRUE(PageSizeUsable(page)) << page;
  EXPECT_TRUE(LogLines().empty());
  for (int32_t page : {0, -1, INT32_MIN}) {
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_FALSE(PageSizeUsable(page)) << page;
    EXPECT_EQ(errorFlag, 1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"No page size (pag=)! "});
    EXPECT_EQ(LogLineColor(0), 0x0000FFu);
  }
}

TEST(ProgressStep, ADivisorOfZeroOrLessGivesStepZero) {
  // 131071 / 200 is 655.36, cut to 655.
  EXPECT_EQ(ProgressStep(0x1FFFF, 200), 655);
  EXPECT_EQ(ProgressStep(0x1FFFF, 0), 0);
  // INT32_MIN / -1 does not fit in an int32, so the divisor must be tested before dividing.
  EXPECT_EQ(ProgressStep(INT32_MIN, -1), 0);
  // A positive divisor larger than the range gives 0 too, so a caller has to cope with a step of 0
  // in any case.
  EXPECT_EQ(ProgressStep(100, 1000), 0);
}

TEST_F(ModuleKitTest, AShortRawBlockFailsTheOperation) {
  uint8_t target[1024] = {};
  programmer.QueueReply(std::vector<uint8_t>(1024, 0x5A));
  errorFlag = 0;
  EXPECT_TRUE(ReadRawBlock(target, 1024));
  EXPECT_EQ(target[1023], 0x5A);
  EXPECT_EQ(errorFlag, 0);
  EXPECT_TRUE(LogLines().empty());

  // The reply is 24 bytes shorter than asked for, which must count as a failure and not as a
  // partial success.
  programmer.QueueReply(std::vector<uint8_t>(1000, 0xA5));
  EXPECT_FALSE(ReadRawBlock(target, 1024));
  EXPECT_EQ(errorFlag, 1);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Read block short! "});
  EXPECT_EQ(LogLineColor(0), 0x0000FFu);
}

TEST(BlockReadsFit, WholeBlocksStayInsideTheCodeBuffer) {
  struct Case {
    int64_t codeLast;
    int32_t block;
    bool fits;
  };
  // Reading goes in whole blocks from 0 to the one that holds codeLast: 8191 / 64 is 127, so 128
  // blocks end at 8192. The row with 2 * INT32_MAX - 1 would turn into -3 if cut to 32 bits. A
  // negative last address or a zero block size is refused.
  const Case cases[] = {
      {0, 64, true},
      {8191, 64, true},
      {kCodeBufferSize - 1, 64, true},  // the last block ends at the buffer's end
      {kCodeBufferSize - 64, 64, true},
      {kCodeBufferSize, 64, false},  // one more block would start at the end
      {kCodeBufferSize - 1, 100, false},  // blocks of 100 bytes: the last one reaches past the end
      {2 * int64_t{INT32_MAX} - 1, 64, false},
      {-1, 64, false},
      {100, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(BlockReadsFit(c.codeLast, c.block), c.fits) << c.codeLast << " " << c.block;
}

TEST(FormatText, FormatsLikePrintf) {
  // %02x gives two lower-case digits, so 0x1E becomes 1e.
  EXPECT_EQ(FormatText("MFA = %02x,%02x,%02x", 0x1E, 0x51, 0xFF), "MFA = 1e,51,ff");
  EXPECT_EQ(FormatText("%d", 2), "2");
}

}  // namespace
