#pragma once
// The checks that hold for every built module of a family, over a table of its
// modules: every listed operation is handled, a chip without a row is refused and
// its operations send nothing, a configuration group the module lacks gives an
// empty grid, and a failed power check ends the operation at the check.
//
//   class MemoryModulesTest : public moduletest::FamilyChecks<memorytest::MemoryModuleTest> {};
//   TEST_F(MemoryModulesTest, EveryListedOperationIsHandled) { ExpectListedOperationsHandled(kModules); }
//
// A family whose cases need more (the model a module runs on, the chip that
// answers it) derives its case from FamilyModuleCase and overrides the hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/main_form.h"
#include "modules/common/module_test.h"
#include "modules/common/module_runner.h"

namespace moduletest {

struct FamilyModuleCase {
  const char* entryName;
  ModuleEntry entry;
  const char* line;  // a chip of the module
  const char* name;
  const char* refusedLine;   // a device line the module cannot serve
  int32_t powerCheckedCode;  // an operation that checks the power before it reads or writes the chip
  int readsBefore = 0;       // replies that operation reads before its power check
};

// The codes of the script's "$Fonc:" block.
inline std::vector<int32_t> ListedOperationCodes(const ScriptLines& script) {
  std::vector<int32_t> codes;
  bool inList = false;
  for (const std::string& line : script) {
    if (line.rfind("$", 0) == 0) {
      inList = line == "$Fonc:";
      continue;
    }
    if (inList) codes.push_back(std::stoi(line.substr(0, 2)));
  }
  return codes;
}

template <typename FamilyFixture, typename Case = FamilyModuleCase>
class FamilyChecks : public FamilyFixture {
 protected:
  using Cases = std::span<const Case>;

  // Before each case's first selection (the model it runs on, say).
  virtual void BeginCase(const Case&) {}
  // After the weak-power check selected the chip: the chip that answers it.
  virtual void SeatChip(const Case&) {}
  // More of what a described chip must show (its DeviceOut, say).
  virtual void CheckDescribed(const Case&) {}

  void ExpectListedOperationsHandled(Cases modules) {
    for (const Case& m : modules) {
      SCOPED_TRACE(m.entryName);
      BeginCase(m);
      EXPECT_NE(FindRegisteredModule(m.entry), nullptr);
      this->Select(m.line, m.name);
      EXPECT_EQ(DispatchEntryName(moduleEntry), m.entryName);
      const ScriptLines script = this->Describe();
      ASSERT_FALSE(script.empty());
      EXPECT_EQ(script.back(), "$end");
      EXPECT_EQ(std::count(script.begin(), script.end(), "$end"), 1);
      EXPECT_EQ(this->DeviceOutWords()[DeviceOutBufferMode], 8u);
      CheckDescribed(m);
      const std::vector<int32_t> codes = ListedOperationCodes(script);
      EXPECT_FALSE(codes.empty());
      EXPECT_EQ(operationList.count, static_cast<int32_t>(codes.size()));
      for (int32_t code : codes) {
        SCOPED_TRACE(code);
        this->Run(code);
        EXPECT_FALSE(this->programmer.Writes().empty());
      }
    }
  }

  void ExpectRefusedChipsSendNothing(Cases modules) {
    for (const Case& m : modules) {
      SCOPED_TRACE(m.entryName);
      BeginCase(m);
      this->Select(m.line, m.name);  // the module's design is loaded
      this->ui.ClearMessages();
      this->Select(m.refusedLine, m.name);
      EXPECT_EQ(this->MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
      EXPECT_EQ(this->DeviceOutWords(), (std::vector<uint32_t>{0, 0, 0, 8, 0, 0, 0, 0}));
      const ScriptLines script = this->Describe();
      ASSERT_FALSE(script.empty());
      EXPECT_EQ(script.back(), "$end");
      for (int32_t code = OpUnprotect; code <= OpEraseIsp; ++code) {
        SCOPED_TRACE(code);
        errorFlag = 0;
        const int32_t flag = this->Run(code);
        EXPECT_TRUE(this->programmer.Writes().empty());
        EXPECT_EQ(commandLength, 0);
        EXPECT_TRUE(flag == 0 || flag == 1);
      }
      for (int32_t code : ListedOperationCodes(script)) {
        errorFlag = 0;
        EXPECT_EQ(this->Run(code), 1) << code;
      }
    }
  }

  // `group`: a group none of the modules has; `everyModuleHasAGrid`: a module
  // without a grid fails rather than passes.
  void ExpectMissingGroupsGiveAnEmptyGrid(Cases modules, const char* group = "9", bool everyModuleHasAGrid = false) {
    for (const Case& m : modules) {
      SCOPED_TRACE(m.entryName);
      BeginCase(m);
      this->Select(std::string(m.line) + " cfg=" + group, m.name);
      const ScriptLines script = this->Describe();
      if (!everyModuleHasAGrid && std::find(script.begin(), script.end(), "$Grid1:") == script.end()) {
        continue;  // no grid at all
      }
      ASSERT_GE(script.size(), 2u);
      EXPECT_EQ(ScriptLines(script.end() - 2, script.end()), (ScriptLines{"$Grid1:", "$end"}));
      EXPECT_EQ(gridRowCount, 0);
    }
  }

  // Nothing is read or written after the status reply but VPP and VCC routed off,
  // and the log says why.
  void ExpectWeakPowerEndsAtTheCheck(Cases modules) {
    for (const Case& m : modules) {
      SCOPED_TRACE(m.entryName);
      BeginCase(m);
      this->Select(m.line, m.name);
      SeatChip(m);
      this->model.SetPowerGood(false);
      MainForm->RichEdit2->Clear();
      errorFlag = 0;
      EXPECT_EQ(this->Run(m.powerCheckedCode), 1);
      const Lines trace = this->Trace();
      ASSERT_GE(trace.size(), 7u);
      EXPECT_EQ(Tail(trace, 7), WeakPowerCheckEnd());
      EXPECT_EQ(Count(trace, "--- read 64"), m.readsBefore + 1);
      EXPECT_EQ(this->LogLines(), Lines{"Power weakly! "});
      this->model.SetPowerGood(true);
    }
  }
};

}  // namespace moduletest
