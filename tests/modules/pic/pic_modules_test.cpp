// What holds for every built PIC module (tests/modules/common/family_checks.h).
#include <gtest/gtest.h>

#include "modules/common/family_checks.h"
#include "modules/pic/pic_entries.h"
#include "pic_module_test.h"

namespace {

using moduletest::FamilyModuleCase;

// Each row holds the entry's name and function, a script line with a chip it binds, a second line
// that it has to refuse, and an operation. The refused line changes the number after the name, pkg
// or pm to one without a row: for Pic16F630Command pkg=14 becomes pkg=8, for Pic12F629Command 9
// becomes 20. A row here goes through all four tests below, so both lines must keep matching the
// module's own table of chips.
const FamilyModuleCase kModules[] = {
    {"Pic16F87xACommand", Pic16F87xACommand, "PIC1687XA 8 fla=0x20 ee=64 pkg=40", "PIC16F877A",
     "PIC1687XA 20 fla=0x20 pkg=40", OpRead},
    {"Pic12C50xCommand", Pic12C50xCommand, "P12C508 1", "PIC12C508", "P12C508 3", OpRead},
    {"Pic16C505Command", Pic16C505Command, "P16C505 1", "PIC16C505", "P16C505 0", OpRead},
    {"Pic16C6xCommand", Pic16C6xCommand, "P16C61 9", "PIC16C620", "P16C61 0", OpRead},
    {"Pic16CxxxCommand", Pic16CxxxCommand, "P16CXXX 9 pkg=18 fla=512", "PIC16C620A", "P16CXXX 9 pkg=3 fla=512",
     OpRead},
    {"Pic16C54Command", Pic16C54Command, "P16C54 1", "PIC16C54", "P16C54 4", OpRead},
    {"Pic16C57Command", Pic16C57Command, "P16C57 1", "PIC16C55", "P16C57 0", OpRead},
    {"Pic17C4xCommand", Pic17C4xCommand, "P17C4X 0 fla=64 pkg=40 pm=2", "PIC17C44", "P17C4X 0 fla=64 pkg=40 pm=9",
     OpWriteConfig},
    {"Pic12F629Command", Pic12F629Command, "PIC12F 9 fla=64 ee=64 pkg=8", "PIC12F629", "PIC12F 20 fla=64 pkg=8",
     OpRead},
    {"Pic16F630Command", Pic16F630Command, "PIC16F630 9 fla=64 ee=64 pkg=14", "PIC16F630",
     "PIC16F630 9 fla=64 pkg=8", OpRead},
    {"Pic16F628ACommand", Pic16F628ACommand, "P16F628A 9 fla=64 ee=64 pkg=18", "PIC16F628A",
     "P16F628A 9 fla=64 pkg=20", OpRead},
    {"Pic16FNewCommand", Pic16FNewCommand, "PIC16F_NEW 9 fla=63 ee=64 pkg=40", "PIC16F886",
     "PIC16F_NEW 20 fla=63 pkg=40", OpRead},
    {"Pic12F6xxPkgCommand", Pic12F6xxPkgCommand, "PIC12F6XX 9 fla=63 ee=64 pkg=20", "PIC16F690",
     "PIC12F6XX 9 fla=63 pkg=29", OpRead},
    {"Pic12F508Command", Pic12F508Command, "P12F508 1", "PIC12F508", "P12F508 0", OpRead},
    {"Pic10F20xCommand", Pic10F20xCommand, "P10F200 2 len=64", "PIC10F200", "P10F200 4 len=64", OpRead},
    {"Pic16F5xxCommand", Pic16F5xxCommand, "PIC16F5XX 1 fla=64 pkg=8", "PIC12F508",
     "PIC16F5XX 4 fla=64 pkg=8", OpRead},
    // "cfg=10" first: the module has a group 9, and no group 10.
    {"Pic16F87xCommand", Pic16F87xCommand, "PIC16FEE 8 fla=0x20 ee=64 pkg=40 cfg=10", "PIC16F877",
     "PIC16FEE 9 fla=0x20 pkg=40", OpRead},
    {"Pic16F7xCommand", Pic16F7xCommand, "PIC16F 5 fla=0x20 pkg=40", "PIC16F74", "PIC16F 9 fla=0x20 pkg=40", OpRead},
    {"Pic16F7xDipCommand", Pic16F7xDipCommand, "P16F7X 8", "PIC16F77", "P16F7X 6", OpRead},
    {"Pic18Fxx2Command", Pic18Fxx2Command, "P18FXX2 0 fla=64 ee=64 dly=2 pkg=40", "PIC18F452",
     "P18FXX2 1 fla=64 ee=64 pkg=40", OpWrite},
    {"Pic18F4xxxCommand", Pic18F4xxxCommand, "P18F4XXX 0 fla=64 ee=64 dly=1 wbs=32 pkg=40", "PIC18F4550",
     "P18F4XXX 0 fla=64 ee=64 pkg=41", OpWrite},
    {"Pic18CxxxCommand", Pic18CxxxCommand, "P18CXXX 0 fla=64 dly=1 pkg=40 pm=2", "PIC18C452",
     "P18CXXX 0 fla=64 pkg=40 pm=9", OpWrite},
    {"Pic16F5xCommand", Pic16F5xCommand, "PIC16F5X 0 fla=64 pkg=18", "PIC16F54", "PIC16F5X 0 fla=64 pkg=8", OpRead},
};

// Pic30F reads the chip's ID (without a power check) before every operation, so
// no operation has the power check as its first read: its weak-power test is its own.
const FamilyModuleCase kIdReadFirst[] = {
    {"Pic30FCommand", Pic30FCommand, "PIC30F 0 fla=64 ee=64 pkg=40", "DSPIC30F4011", "PIC30F 0 fla=64 pkg=41",
     OpWrite},
};

// The checks are inherited from FamilyChecks, with PicModuleTest as the fixture under them. Its
// SetUp adds the serial, parallel, PIC18 and dsPIC designs with their opcode tables before each
// test, so one test can walk through modules that load different kinds of design.
class PicModulesTest : public moduletest::FamilyChecks<pictest::PicModuleTest> {};

// Both tables are passed, since an operation has to be handled whatever the chip reads first.
TEST_F(PicModulesTest, EveryListedOperationIsHandled) {
  ExpectListedOperationsHandled(kModules);
  ExpectListedOperationsHandled(kIdReadFirst);
}
// Uses the second line of each row, the one that binds no chip.
TEST_F(PicModulesTest, AChipWithoutARowIsRefusedAndItsOperationsSendNothing) {
  ExpectRefusedChipsSendNothing(kModules);
  ExpectRefusedChipsSendNothing(kIdReadFirst);
}
// The group asked for must be one that the module lacks, which is why a module that does have it
// names another with cfg= in its row.
TEST_F(PicModulesTest, AConfigurationGroupTheModuleDoesNotHaveGivesAnEmptyGrid) {
  ExpectMissingGroupsGiveAnEmptyGrid(kModules);
  ExpectMissingGroupsGiveAnEmptyGrid(kIdReadFirst);
}
// Only kModules fits here, because the check needs an operation whose first read is the power
// check. That is what the last field of a row must supply: OpRead for most, OpWriteConfig for
// Pic17C4xCommand and OpWrite for the three PIC18 modules.
TEST_F(PicModulesTest, WeakPowerEndsTheOperationAtTheCheck) { ExpectWeakPowerEndsAtTheCheck(kModules); }

}  // namespace
