// What holds for every built memory module (tests/modules/common/family_checks.h).
#include <gtest/gtest.h>

#include <string>

#include "memory_module_test.h"
#include "modules/common/family_checks.h"
#include "modules/memory/memory_entries.h"

namespace {

using moduletest::FamilyModuleCase;

// Runs one set of behavioural checks over a table of memory modules. Each row holds a command
// function, a device line and chip name it accepts, a device line it refuses and one operation
// code. Four tests hand the whole table to checks inherited from FamilyChecks, so a new row is
// covered by all four without further code. A command function may stand in more than one row when
// it serves several device-line keys, as SramDs12xxCommand does for DSRAM and TESTRAM. The last
// test keeps a small table of its own, for listed operations that must send nothing.
const FamilyModuleCase kModules[] = {
    {"Eprom27xxCommand", Eprom27xxCommand, "P27 13", "27C256", "P27 22", OpBlank},
    {"Eeprom24CxxCommand", Eeprom24CxxCommand, "P24 2", "24C02", "P24 13", OpRead},
    {"Eeprom24CxxYmcCommand", Eeprom24CxxYmcCommand, "YMC54XX 2", "Y24C02", "YMC54XX 0", OpRead},
    {"Eeprom24CxxPinsCommand", Eeprom24CxxPinsCommand, "P24C417 2", "24C02", "P24C417 13", OpRead},
    {"Eeprom24C00Command", Eeprom24C00Command, "X24C00 1", "X24C00", "X24C00 2", OpVerify},
    {"EepromAt24RfCommand", EepromAt24RfCommand, "AT24RF 1 len=1024", "AT24RF08", "AT24RF 1", OpRead},
    {"Eeprom93CxxX8X16Command", Eeprom93CxxX8X16Command, "P93 1", "93C46(x8)", "P93 10", OpRead},
    {"Eeprom93CxxX8X16PinsCommand", Eeprom93CxxX8X16PinsCommand, "P93C417 9", "93C86(x16)", "P93C417 0", OpRead},
    {"Eeprom93CxxX16Command", Eeprom93CxxX16Command, "P93X16 1", "93C46", "P93X16 6", OpRead},
    {"Eeprom93CxxX16PinsCommand", Eeprom93CxxX16PinsCommand, "P93C417X16 1", "93C46", "P93C417X16 0", OpErase},
    {"Eeprom93SxxCommand", Eeprom93SxxCommand, "ST93S 1", "M93S46", "ST93S 4", OpRead},
    {"Flash29FxxxCommand", Flash29FxxxCommand, "P29F 3", "29F010", "P29F 12", OpBlank},
    {"FlashAm29F040Command", FlashAm29F040Command, "AMD29f040 3", "AM29F010", "AMD29f040 0", OpBlank},
    {"FlashMx29F0x0Command", FlashMx29F0x0Command, "MX29F 1", "MX29F010", "MX29F 4", OpBlank},
    {"FlashSst29XfCommand", FlashSst29XfCommand, "SST29XF 7", "SST39VF010", "SST29XF 10", OpBlank},
    {"FlashV29C51Command", FlashV29C51Command, "V29C51004 3", "V29C51001T/B", "V29C51004 0", OpBlank},
    {"FlashAt29CxCommand", FlashAt29CxCommand, "AT29CX 3", "AT29C512", "AT29CX 8", OpBlank},
    {"Flash29EeCommand", Flash29EeCommand, "SST29EE 3", "SST29EE512", "SST29EE 0", OpBlank},
    {"FlashAt29C256Command", FlashAt29C256Command, "AT29C256 1", "AT29C256(12V)", "AT29C256 2", OpBlank},
    {"FlashAt49FCommand", FlashAt49FCommand, "AT49F 1", "AT49F010", "AT49F 4", OpBlank},
    {"Flash28FCommand", Flash28FCommand, "PI28F 1", "28F256", "PI28F 8", OpBlank},
    {"Flash28FxxxACommand", Flash28FxxxACommand, "SST28VF040 1", "28F256A", "SST28VF040 7", OpBlank},
    {"Flash28F001BxCommand", Flash28F001BxCommand, "PI28F001 1", "I28F001BX-T", "PI28F001 5", OpBlank},
    {"Flash27SfCommand", Flash27SfCommand, "SST27SF 1", "SST27SF256", "SST27SF 10", OpBlank},
    {"FlashFwh82802Command", FlashFwh82802Command, "I82802 1", "N82802AA", "I82802 5", OpBlank},
    {"Flash49LfCommand", Flash49LfCommand, "SST49LF008 1", "SST49LF002A", "SST49LF008 5", OpBlank},
    // "cfg=" names a sector layout, not a group: the line keeps layout 0 first.
    {"Flash29F640Command", Flash29F640Command, "P29F640 2 mem=1 cfg=0 vcc=3300", "AM29LV800BB*48TSOP",
     "P29F640 15 mem=1", OpBlank},
    {"Flash29F322xCommand", Flash29F322xCommand, "P29F322X 2 mem=1 cfg=0 vcc=3300", "AM29LV160B*48TSOP",
     "P29F322X 14 mem=1", OpBlank},
    {"FlashMx29x161xCommand", FlashMx29x161xCommand, "MX29X161X 1 mem=1 dly=3 vcc=5000", "MX29F1610A*44PS",
     "MX29X161X 3 mem=1", OpBlank},
    {"FlashMx29F1615Command", FlashMx29F1615Command, "MX29F1615 2 mem=1 vcc=5000", "MX29F1615-DIP42",
     "MX29F1615 3 mem=1", OpBlank},
    {"SpiFlashSst25VfCommand", SpiFlashSst25VfCommand, "SST25VF010A 1 len=1024 vcc=3300", "SST25VF010A(DIP8)",
     "SST25VF010A 4 len=1024", OpRead},
    {"SpiFlashSst25BCommand", SpiFlashSst25BCommand, "SST25B 2 len=1024 vcc=3300", "SST25LF020A(DIP8)",
     "SST25B 0 len=1024", OpRead},
    {"SpiFlashAt26DfCommand", SpiFlashAt26DfCommand, "AT26DF 1 len=1024 pag=256 vcc=3300", "AT26DF081A(DIP8)",
     "AT26DF 0 len=1024 pag=256", OpRead},
    {"SpiFlashAc25Command", SpiFlashAc25Command, "ACTRANS25 1 len=1024 pag=256 vcc=3300", "AC25LV512(DIP8)",
     "ACTRANS25 5 len=1024 pag=256", OpRead},
    {"SpiEepromAt25Command", SpiEepromAt25Command, "AT25SPI 1 len=128 pag=8 vcc=5000", "AT25010(DIP8)",
     "AT25SPI 1 len=300 pag=8", OpRead},
    {"SpiEepromX5045Command", SpiEepromX5045Command, "X5045 1", "X5045", "X5045 0", OpRead},
    {"EepromBr90Command", EepromBr90Command, "BR90 1 len=128 vcc=5000", "BR9010(DIP8)", "BR90 3 len=128", OpRead},
    {"EepromAk64SciCommand", EepromAk64SciCommand, "AK64SCI 2 len=511 vcc=5000", "AK6440AF(DIP8)",
     "AK64SCI 0 len=511", OpRead},
    {"EepromM6M80021Command", EepromM6M80021Command, "M6M80021 1 len=64", "M6M80021P", "M6M80021 1 len=0", OpRead},
    {"EpromW27ECommand", EpromW27ECommand, "PW27 5", "W27E256", "PW27 6", OpBlank},
    {"Eprom57C71Command", Eprom57C71Command, "P57C71 1", "WS57C51C", "P57C71 3", OpVerify},
    {"EepromAt28CxCommand", EepromAt28CxCommand, "AT28CX 9", "HN58C65", "AT28CX 10", OpVerify},
    {"EepromAt28C256Command", EepromAt28C256Command, "AT28C256 1", "AT28C64B", "AT28C256 3", OpBlank},
    {"EepromPtc28CCommand", EepromPtc28CCommand, "PTC28C 1", "28C010A", "PTC28C 4", OpBlank},
    {"Eeprom28CxxCommand", Eeprom28CxxCommand, "P2816 7 era=1", "AT28C64", "P2816 9", OpBlank},
    {"SramDs12xxCommand", SramDs12xxCommand, "DSRAM 1", "DS1220AB", "DSRAM 9", OpVerify},
    {"SramDs12xxCommand", SramDs12xxCommand, "TESTRAM 2", "6264(8Kx8)", "TESTRAM 0", OpRead},
    {"Eprom27C16BitCommand", Eprom27C16BitCommand, "I27CX 2 mem=3 vcc=5000", "AT27C2048", "I27CX 8 mem=3", OpBlank},
    {"EepromX28Command", EepromX28Command, "X28HC256 1 len=32768 pag=64", "X28HC256", "X28HC256 7 len=32768",
     OpBlank},
    {"FlashHn29V256Command", FlashHn29V256Command, "HN29AND 1 pkg=4801 we0=66 era=2901 dly=3", "HN29V256",
     "HN29AND 0 pkg=4801", OpBlank},
    {"Flash28F640Command", Flash28F640Command, "F640 1 mem=1 dly=1", "28F640J3*T48", "F640 9 mem=1", OpBlank},
};

// FamilyChecks is wrapped around the memory fixture, not the common one, so the inherited checks
// run after MemoryModuleTest::SetUp has tied the memory design files to their opcodes.
class MemoryModulesTest : public moduletest::FamilyChecks<memorytest::MemoryModuleTest> {};

TEST_F(MemoryModulesTest, EveryListedOperationIsHandled) { ExpectListedOperationsHandled(kModules); }
TEST_F(MemoryModulesTest, AChipWithoutARowIsRefusedAndItsOperationsSendNothing) {
  ExpectRefusedChipsSendNothing(kModules);
}
TEST_F(MemoryModulesTest, AConfigurationGroupTheModuleDoesNotHaveGivesAnEmptyGrid) {
  ExpectMissingGroupsGiveAnEmptyGrid(kModules);
}
// Not every operation makes the power check: in the ST93S module OpRead does, while OpLock and
// OpUnprotect run to their end on weak power. The operation code of a row therefore has to be one
// that includes the check.
TEST_F(MemoryModulesTest, WeakPowerEndsTheOperationAtTheCheck) { ExpectWeakPowerEndsAtTheCheck(kModules); }

// Codes a module lists although they do nothing: a bound chip gets nothing sent and
// keeps its errorFlag; a refused chip answers 1, like every other listed code.
TEST_F(MemoryModulesTest, ListedCodesThatDoNothingSendNothing) {
  // One row per operation, not per module: X28HC256 stands twice because its erase code and its
  // read-ID code are both covered.
  const struct {
    const char* line;
    // The same name goes with both device lines, so the refusal has to come from the line:
    // WS57C71C is bound with "P57C71 2" and refused with "P57C71 3".
    const char* name;
    const char* refusedLine;
    int32_t code;
  } cases[] = {
      {"P57C71 2", "WS57C71C", "P57C71 3", OpReadId},
      {"X28HC256 1 len=32768 pag=64", "X28HC256", "X28HC256 7 len=32768", OpErase},
      {"X28HC256 1 len=32768 pag=64", "X28HC256", "X28HC256 7 len=32768", OpReadId},
      {"MX29F1615 2 mem=1 vcc=5000", "MX29F1615-DIP42", "MX29F1615 3 mem=1", OpUnprotect},
  };
  for (const auto& c : cases) {
    // The code is part of the trace text because the two X28HC256 rows have the same line and
    // could not be told apart by it.
    SCOPED_TRACE(std::string(c.line) + " code " + std::to_string(c.code));
    Select(c.line, c.name);
    // Both start values are needed. From 0, an operation that wrongly cleared errorFlag would go
    // unnoticed; from 1, one that wrongly set it would. Only a code that leaves the flag alone
    // returns 0 in the first round and 1 in the second.
    for (uint8_t flag : {0, 1}) {
      errorFlag = flag;
      EXPECT_EQ(Run(c.code), flag);
      EXPECT_TRUE(programmer.Writes().empty());
      // An empty write list alone would not show a command that was queued but not yet flushed;
      // the zero length rules that out too.
      EXPECT_EQ(commandLength, 0);
    }
    Select(c.refusedLine, c.name);
    // The loop above ends with errorFlag at 1. Without this reset the expected 1 could be that
    // leftover instead of the answer of the refused chip.
    errorFlag = 0;
    EXPECT_EQ(Run(c.code), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(commandLength, 0);
  }
}

}  // namespace
