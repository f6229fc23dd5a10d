// Every built module's operation table against the codes its chips' protocol
// description lists (support/module_operation_codes.h, written from the
// descriptions): the same codes both ways, each code once, the unscripted codes
// among them; and the table holds a row for every entry the dispatcher builds
// and for nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "app/dispatcher.h"
#include "modules/common/module_runner.h"
#include "support/module_operation_codes.h"

namespace {

using qeltest::FindModuleOperationCodes;
using qeltest::ModuleOperationCodes;
using qeltest::ModuleOperationCodeTable;

bool Holds(const std::vector<int32_t>& codes, int32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST(ModuleOperationCodes, TheTableNamesEveryBuiltEntryAndNoOther) {
  std::set<std::string> built;
  for (const DispatchRow& row : DispatchTable()) built.insert(row.entryName);

  std::set<std::string> rows;
  for (const ModuleOperationCodes& row : ModuleOperationCodeTable()) {
    EXPECT_TRUE(rows.insert(row.entry).second) << row.entry << ": two rows";
    EXPECT_TRUE(built.count(row.entry)) << row.entry << ": no entry of the dispatcher";
  }
  for (const std::string& entry : built) {
    EXPECT_TRUE(rows.count(entry)) << entry << ": no row in the operation-code table";
  }
}

TEST(ModuleOperationCodes, EveryModuleHandlesTheCodesItsChipsListAndNoOther) {
  std::set<std::string> checked;
  for (const RegisteredModule& module : RegisteredModules()) {
    const std::string entry = DispatchEntryName(module.entry);
    if (entry.empty()) continue;  // a test's own module
    const ModuleOperationCodes* listed = FindModuleOperationCodes(entry);
    if (listed == nullptr) continue;  // the test above names it
    checked.insert(entry);

    std::map<int32_t, int> handled;
    for (int32_t code : module.codes) ++handled[code];
    for (const auto& [code, times] : handled) {
      EXPECT_EQ(times, 1) << module.name << ": code " << code << " is in its operation table " << times << " times";
      EXPECT_TRUE(Holds(listed->codes, code)) << module.name << ": handles code " << code
                                              << ", which its chips' description does not list";
    }
    for (int32_t code : listed->codes) {
      EXPECT_TRUE(handled.count(code)) << module.name << ": lacks code " << code << ", which its chips' description lists";
    }
    for (int32_t code : module.unscriptedCodes) {
      EXPECT_TRUE(Holds(listed->codes, code)) << module.name << ": declares code " << code
                                              << " unscripted, which its chips' description does not list";
    }
  }
  // Every entry of the dispatcher is a registered module.
  for (const ModuleOperationCodes& row : ModuleOperationCodeTable()) {
    EXPECT_TRUE(checked.count(row.entry)) << row.entry << ": no registered module";
  }
}

}  // namespace
