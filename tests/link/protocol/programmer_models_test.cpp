// The self-check of the programmer-model table: every model code has its row,
// every row's list files lie in the data folder, and its pin lists are lists of
// socket pins.
#include "link/protocol/programmer_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

std::string DataFolder() { return std::string(QEL_SOURCE_DIR) + "/data/"; }

// The pins of a 0-ended list; at most 48 are read.
std::vector<int> Pins(const uint8_t* list) {
  std::vector<int> pins;
  // Index 48 is included, so a full list of 48 pins still has its closing 0 looked at. A list
  // without that 0 yields 49 pins, which the size check in the pin-list test rejects. A null list
  // gives an empty vector.
  for (int i = 0; list != nullptr && i <= 48 && list[i] != 0; ++i) pins.push_back(list[i]);
  return pins;
}

TEST(ProgrammerModels, EveryModelCodeHasItsOwnRow) {
  std::set<int32_t> codes;
  for (int32_t code = ModelQel0093; code <= kLastModelCode; ++code) {
    const ProgrammerModel& row = ModelRow(static_cast<ModelCode>(code));
    EXPECT_EQ(row.code, code);
    codes.insert(row.code);
  }
  // Equal sizes mean that the table holds no row beyond the codes just visited and no code twice.
  EXPECT_EQ(codes.size(), ProgrammerModels().size());
  // Comparing addresses shows that the lookup returns the table's own row and not a copy.
  for (const ProgrammerModel& row : ProgrammerModels()) EXPECT_EQ(&ModelRow(row.code), &row);
}

TEST(ProgrammerModels, CodesWithoutAProgrammerReadTheRowOfNone) {
  for (ModelCode code : {ModelNone, ModelDetached, static_cast<ModelCode>(kLastModelCode + 1)}) {
    const ProgrammerModel& row = ModelRow(code);
    EXPECT_EQ(row.code, ModelNone) << code;
    EXPECT_STREQ(row.deviceList, "device7720.lst");
    EXPECT_EQ(row.ispDeviceList, nullptr);
    EXPECT_EQ(row.socketPins, 40);
    EXPECT_EQ(row.bitstream, BitstreamLoading::None);
  }
}

TEST(ProgrammerModels, EveryListFileOfARowIsInTheDataFolder) {
  // The row of none is added separately, so that the files of the fallback are checked too.
  std::vector<const ProgrammerModel*> rows = {&ModelRow(ModelNone)};
  for (const ProgrammerModel& row : ProgrammerModels()) rows.push_back(&row);
  for (const ProgrammerModel* row : rows) {
    ASSERT_NE(row->deviceList, nullptr) << row->code;
    EXPECT_TRUE(std::filesystem::is_regular_file(DataFolder() + row->deviceList)) << row->deviceList;
    // A null ISP list is allowed and means there is no file to look for.
    if (row->ispDeviceList != nullptr) {
      EXPECT_TRUE(std::filesystem::is_regular_file(DataFolder() + row->ispDeviceList)) << row->ispDeviceList;
    }
  }
}

TEST(ProgrammerModels, PinListsHoldAscendingSocketPins) {
  for (const ProgrammerModel& row : ProgrammerModels()) {
    EXPECT_TRUE(row.socketPins == 40 || row.socketPins == 48) << row.code;
    for (const uint8_t* list : {row.vccPins, row.vppPins, row.gndPins}) {
      const std::vector<int> pins = Pins(list);
      // front and back need a non-empty list, and reading the closing 0 needs at most 48 pins, so
      // these two stop the test.
      ASSERT_FALSE(pins.empty()) << row.code;
      ASSERT_LE(pins.size(), 48u) << row.code;
      EXPECT_EQ(list[pins.size()], 0) << row.code;
      EXPECT_GE(pins.front(), 1) << row.code;
      EXPECT_LE(pins.back(), 48) << row.code;
      // Strictly rising pins together with the limits on the first and last one put the whole list
      // within 1 to 48 and rule out duplicates.
      for (size_t i = 1; i < pins.size(); ++i) EXPECT_LT(pins[i - 1], pins[i]) << row.code;
    }
  }
}

}  // namespace
