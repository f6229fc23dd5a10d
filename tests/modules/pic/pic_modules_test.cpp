// What holds for every built PIC module (tests/modules/common/family_checks.h).
#include <gtest/gtest.h>

#include "modules/common/family_checks.h"
#include "modules/pic/pic_entries.h"
#include "pic_module_test.h"

namespace {

using moduletest::FamilyModuleCase;

const FamilyModuleCase kModules[] = {
    {"Pic16F87xACommand", Pic16F87xACommand, "PIC1687XA 8 fla=0x20 ee=64 pkg=40", "PIC16F877A",
     "PIC1687XA 20 fla=0x20 pkg=40", OpRead},
    {"Pic12C50xCommand", Pic12C50xCommand, "P12C508 1", "PIC12C508", "P12C508 3", OpRead},
    {"Pic16C505Command", Pic16C505Command, "P16C505 1", "PIC16C505", "P16C505 0", OpRead},
};

class PicModulesTest : public moduletest::FamilyChecks<pictest::PicModuleTest> {};

TEST_F(PicModulesTest, EveryListedOperationIsHandled) { ExpectListedOperationsHandled(kModules); }
TEST_F(PicModulesTest, AChipWithoutARowIsRefusedAndItsOperationsSendNothing) {
  ExpectRefusedChipsSendNothing(kModules);
}
TEST_F(PicModulesTest, AConfigurationGroupTheModuleDoesNotHaveGivesAnEmptyGrid) {
  ExpectMissingGroupsGiveAnEmptyGrid(kModules);
}
TEST_F(PicModulesTest, WeakPowerEndsTheOperationAtTheCheck) { ExpectWeakPowerEndsAtTheCheck(kModules); }

}  // namespace
