/*
 * Checks the placeholder module entries from two sides. The first test compares the names
 * registered as placeholders with the lists kept here, and then the dispatch table with both. The
 * fixture tests call the entries directly: describing must give an empty chip in the entry's
 * buffer mode, and operations must fail with one log line. The three entries defined below keep
 * these tests supplied even when the list of unbuilt modules is empty.
 */
#include "modules/common/placeholder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "support/fixture.h"

// Placeholders of this test's own, one per buffer mode, since every real one gets built.
QEL_PLACEHOLDER_ENTRY(TestBytesPlaceholderCommand, BufferBytes)
QEL_PLACEHOLDER_ENTRY(TestFuseMapPlaceholderCommand, BufferFuseMap)
QEL_PLACEHOLDER_ENTRY(TestJedecTextPlaceholderCommand, BufferJedecText)

namespace {

// Compared as text with the registered names, so each must match its QEL_PLACEHOLDER_ENTRY line
// letter for letter.
const char* const kOwnPlaceholders[] = {
    "TestBytesPlaceholderCommand",
    "TestFuseMapPlaceholderCommand",
    "TestJedecTextPlaceholderCommand",
};

// The entries whose module is not built yet. A module that builds its entry
// deletes the entry's line here and in its family's placeholders.cpp.
// (None is left: every module is built.)
const std::vector<const char*> kStillPlaceholders = {
    // modules/mcs51
    // modules/memory
    // modules/pic
    // modules/mcu
};

TEST(ModuleEntries, StillPlaceholders) {
  std::vector<std::string> want(std::begin(kStillPlaceholders), std::end(kStillPlaceholders));
  want.insert(want.end(), std::begin(kOwnPlaceholders), std::end(kOwnPlaceholders));
  // Sorted for two reasons: PlaceholderEntryNames is compared in order, and binary_search below
  // needs it.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(PlaceholderEntryNames(), want);
  for (const DispatchRow& row : DispatchTable()) {
    bool listed = std::binary_search(want.begin(), want.end(), std::string(row.entryName));
    // Fails both ways: for a built entry still listed and for a placeholder that is not listed.
    EXPECT_EQ(IsPlaceholderEntry(row.entry), listed) << row.entryName;
  }
  std::cout << "[ placeholders ] " << std::size(kStillPlaceholders) << " of 175 module entries are still placeholders\n";
}

class PlaceholderEntryTest : public qeltest::ProgramFixture {};

struct DescribeCase {
  const char* entry;
  ModuleEntry function;
  BufferMode mode;
};

TEST_F(PlaceholderEntryTest, DescribesAnEmptyChip) {
  const DescribeCase cases[] = {
      {"bytes", TestBytesPlaceholderCommand, BufferBytes},
      {"fuse map", TestFuseMapPlaceholderCommand, BufferFuseMap},
      {"JEDEC text", TestJedecTextPlaceholderCommand, BufferJedecText},
  };
  for (const DescribeCase& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_TRUE(IsPlaceholderEntry(c.function));
    for (int32_t code : {OpInit, OpDescribe}) {
      uint32_t words[kDeviceOutWords];
      // The fill makes a word that the entry leaves unwritten show up, even where 0 is expected.
      std::fill_n(words, kDeviceOutWords, 0xA5A5A5A5u);
      ScriptLines script = {"old"};
      errorFlag = 0;
      EXPECT_EQ(c.function(code, codeBuffer, words, &script), 0);
      // Last address 0xFFFF, no data area, the buffer mode in word 3, then no ground pin and no
      // contact mask.
      EXPECT_EQ(std::vector<uint32_t>(words, words + kDeviceOutWords),
                (std::vector<uint32_t>{0xFFFF, 0, 0, static_cast<uint32_t>(c.mode), 0, 0, 0, 0}));
      if (code == OpDescribe) {
        ASSERT_FALSE(script.empty());
        EXPECT_EQ(script.back(), "$end");
      }
    }
    EXPECT_TRUE(LogLines().empty());
  }
}

TEST_F(PlaceholderEntryTest, EveryOperationIsRefused) {
  ASSERT_TRUE(IsPlaceholderEntry(TestBytesPlaceholderCommand));
  for (int32_t code = OpUnprotect; code <= OpEraseIsp; ++code) {
    SCOPED_TRACE(code);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    // The flag and the address start at values other than those expected, so the entry itself must
    // set one and clear the other.
    errorAddress = 0x1234;
    // The one code in the range that succeeds, without a log line.
    if (code == OpEraseConfig) {
      EXPECT_EQ(TestBytesPlaceholderCommand(code, codeBuffer, optionRecord, nullptr), 0);
      EXPECT_TRUE(LogLines().empty());
      continue;
    }
    EXPECT_EQ(TestBytesPlaceholderCommand(code, codeBuffer, optionRecord, nullptr), 1);
    EXPECT_EQ(errorFlag, 1);
    EXPECT_EQ(errorAddress, 0);
    ASSERT_EQ(LogLines(), std::vector<std::string>{"This chip's algorithm is not available yet "});
    EXPECT_EQ(LogLineColor(0), 0x0000FFu);
  }
  // The binding call and unknown codes do nothing.
  errorFlag = 0;
  MainForm->RichEdit2->Clear();
  for (int32_t code : {3, 0, 4, 19, 35, 99}) EXPECT_EQ(TestBytesPlaceholderCommand(code, codeBuffer, optionRecord, nullptr), 0);
  EXPECT_TRUE(LogLines().empty());
  // The log is still empty from the codes above, so the Chinese text must be its only line.
  languageFlag = 1;
  TestBytesPlaceholderCommand(OpWrite, codeBuffer, optionRecord, nullptr);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"该器件的算法尚未实现"});
}

}  // namespace
