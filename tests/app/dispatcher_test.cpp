/*
 * Tests how a device line such as "P27 5#11,22,33,44" chooses the module for a chip. The keyword
 * before the first blank is compared exactly with the rows of the dispatch table; the matching
 * row's entry becomes the global moduleEntry, the sub-type and identification bytes are taken from
 * the rest, and the bound module then describes its chip in deviceOut. The tests reach this
 * through Choose and read the outcome from globals, forms, the message list and the fake
 * programmer's writes. As these outlive a dispatch, loops over cases reset or overwrite what they
 * check.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/disp_run.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "modules/common/module_test.h"
#include "modules/common/module_runner.h"
#include "platform/platform_test_support.h"
#include "platform/state_reset.h"
#include "support/fixture.h"
#include "support/stream_decoder.h"

namespace {

// The keyword table as the device lists need it: row, keyword(s), entry.
struct ExpectedRow {
  // Counts from 1 and serves only the failure messages; a row's place in the array is what is
  // compared.
  int row;
  const char* keyword;
  // Null when the row has a single keyword.
  const char* otherKeyword;
  const char* entry;
};

// Position counts: element i here is compared with row i of the dispatch table, so a new row goes
// in at the same place in both. Rows 65 and 79 share one entry, as do 164 and 165, while rows 3
// and 4 each reach their entry by two keywords.
const ExpectedRow kExpectedRows[] = {
    {1, "P27", nullptr, "Eprom27xxCommand"},
    {2, "PW27", nullptr, "EpromW27ECommand"},
    {3, "ATMEGA_ALL", "ATMEGA48", "AvrHvCommand"},
    {4, "ATMEGA_ALL_ISP", "ATMEGA48ISP", "AvrIspCommand"},
    {5, "AT89C51RD2", nullptr, "At89C51Rd2Command"},
    {6, "T89C51RC2", nullptr, "T89C51Rc2Command"},
    {7, "T89C51RD2", nullptr, "T89C51Rd2Command"},
    {8, "ATMEGA162", nullptr, "AtMega162HvCommand"},
    {9, "ATMEGA161", nullptr, "AtMega161HvCommand"},
    {10, "ATMEGA163", nullptr, "AtMega163HvCommand"},
    {11, "ATTINY1", nullptr, "AtTiny1xHvCommand"},
    {12, "AT90S2323HI", nullptr, "At90S2323HvCommand"},
    {13, "ATTINY28", nullptr, "AtTiny28HvCommand"},
    {14, "ATTINY2", nullptr, "AtTiny26SpiCommand"},
    {15, "ATTINY2313", nullptr, "AtTiny2313HvCommand"},
    {16, "ATTINY25", nullptr, "AtTiny25HvCommand"},
    {17, "AT90S", nullptr, "At90S1200HvCommand"},
    {18, "AT90S2333", nullptr, "At90S2333HvCommand"},
    {19, "AT90S8515", nullptr, "At90S8515HvCommand"},
    {20, "AT90S8535", nullptr, "At90S8535HvCommand"},
    {21, "AT90S8515S", nullptr, "At90S8515AdapterCommand"},
    {22, "P89C51", nullptr, "At89C5xCommand"},
    {23, "P89C5WD", nullptr, "P89C5WdCommand"},
    {24, "AT89S5X", nullptr, "At89S5xCommand"},
    {25, "AT89S8253", nullptr, "At89S8253Command"},
    {26, "AT89X8252", nullptr, "At89S8252Command"},
    {27, "P2051", nullptr, "At89C2051Command"},
    {28, "AT89S52ISP", nullptr, "At89S52IspCommand"},
    {29, "AT89S8253ISP", nullptr, "At89S8253IspCommand"},
    {30, "AT89S8252ISP", nullptr, "At89S8252IspCommand"},
    {31, "ATMEGAISP", nullptr, "AtMegaIspCommand"},
    {32, "ATMEGAX", nullptr, "AtMegaHvCommand"},
    {33, "ATMEGA163ISP", nullptr, "AtMega163IspCommand"},
    {34, "AT90ISP", nullptr, "At90IspCommand"},
    {35, "PIC16F", nullptr, "Pic16F7xCommand"},
    {36, "PIC16F5X", nullptr, "Pic16F5xCommand"},
    {37, "P16F7X", nullptr, "Pic16F7xDipCommand"},
    {38, "PIC1687XA", nullptr, "Pic16F87xACommand"},
    {39, "P12C508", nullptr, "Pic12C50xCommand"},
    {40, "P16CXXX", nullptr, "Pic16CxxxCommand"},
    {41, "PIC16FEE", nullptr, "Pic16F87xCommand"},
    {42, "P16C505", nullptr, "Pic16C505Command"},
    {43, "P16C54", nullptr, "Pic16C54Command"},
    {44, "P16C57", nullptr, "Pic16C57Command"},
    {45, "P16C61", nullptr, "Pic16C6xCommand"},
    {46, "PIC16F5XX", nullptr, "Pic16F5xxCommand"},
    {47, "P12F508", nullptr, "Pic12F508Command"},
    {48, "PIC12F6XX", nullptr, "Pic12F6xxPkgCommand"},
    {49, "PIC12F", nullptr, "Pic12F629Command"},
    {50, "P16F628A", nullptr, "Pic16F628ACommand"},
    {51, "PIC16F630", nullptr, "Pic16F630Command"},
    {52, "PIC16F_NEW", nullptr, "Pic16FNewCommand"},
    {53, "P18F4XXX", nullptr, "Pic18F4xxxCommand"},
    {54, "P18FXX2", nullptr, "Pic18Fxx2Command"},
    {55, "PIC30F", nullptr, "Pic30FCommand"},
    {56, "P17C4X", nullptr, "Pic17C4xCommand"},
    {57, "P18CXXX", nullptr, "Pic18CxxxCommand"},
    {58, "P10F200", nullptr, "Pic10F20xCommand"},
    {59, "CR80PX00", nullptr, "Cr80Px00Command"},
    {60, "PHI89C51", nullptr, "P89C51UxxCommand"},
    {61, "PHI8758", nullptr, "P87C5xCommand"},
    {62, "PHI89RX2", nullptr, "P89C51Rx2Command"},
    {63, "P89C51RX2XX", nullptr, "P89C51Rx2XxCommand"},
    {64, "PHI89NEW", nullptr, "P89C51NewCommand"},
    {65, "P89V51RD2", nullptr, "Sst89E564Command"},
    {66, "P89LPC932", nullptr, "P89Lpc932Command"},
    {67, "LPC901", nullptr, "P89Lpc90xCommand"},
    {68, "PHI87LP", nullptr, "P87Lpc76xCommand"},
    {69, "PHI87591", nullptr, "P87C591Command"},
    {70, "SM59064", nullptr, "Sm59064Command"},
    {71, "SM59128", nullptr, "Sm59128Command"},
    {72, "SM59D04", nullptr, "Sm59D04Command"},
    {73, "SM894051", nullptr, "Sm894051Command"},
    {74, "SM8951", nullptr, "Sm8951Command"},
    {75, "SM89516", nullptr, "Sm89516Command"},
    {76, "MSU2964", nullptr, "Msu2964Command"},
    {77, "MSU2958", nullptr, "Msu295xCommand"},
    {78, "SM59ISP", nullptr, "Sm59IspCommand"},
    {79, "SST89E564", nullptr, "Sst89E564Command"},
    {80, "SST89E554", nullptr, "Sst89E554Command"},
    {81, "SST89C5X", nullptr, "Sst89C5xCommand"},
    {82, "W79E2051", nullptr, "W79E2051Command"},
    {83, "W79E82X", nullptr, "W79E82xCommand"},
    {84, "W78E516", nullptr, "W78E516LdCommand"},
    {85, "W7851", nullptr, "W78E51xCommand"},
    {86, "W79E225", nullptr, "W79E225Command"},
    {87, "W79E82ISP", nullptr, "W79E82IcpCommand"},
    {88, "STC89", nullptr, "Stc89Command"},
    {89, "STC89_09", nullptr, "Stc89C52Rc2009Command"},
    {90, "STC12CX", nullptr, "Stc12CxCommand"},
    {91, "STC516X2", nullptr, "Stc89Le5xAdCommand"},
    {92, "MDT2000", nullptr, "Mdt2000Command"},
    {93, "MDT2051", nullptr, "Mdt2051Command"},
    {94, "MDT10P7X", nullptr, "Mdt10P7xCommand"},
    {95, "MDT10P8PIN", nullptr, "Mdt10P53Command"},
    {96, "DS87C520", nullptr, "Ds87C520Command"},
    {97, "DS89C4X0", nullptr, "Ds89C4x0Command"},
    {98, "EMC78P153", nullptr, "Em78P153Command"},
    {99, "EMC78P156E", nullptr, "Em78P156Command"},
    {100, "EMC78P447", nullptr, "Em78P447Command"},
    {101, "EMC78P451", nullptr, "Em78P451Command"},
    {102, "EMC78P458", nullptr, "Em78P458Command"},
    {103, "SN8P1602", nullptr, "Sn8P1602Command"},
    {104, "SN8P2602", nullptr, "Sn8P2602Command"},
    {105, "HTOTP", nullptr, "HoltekOtpCommand"},
    {106, "SAMSUNG3X", nullptr, "Samsung3xCommand"},
    {107, "IS89C52", nullptr, "Is89C5xCommand"},
    {108, "P97C2051", nullptr, "P97C2051Command"},
    {109, "TP2804", nullptr, "Pt2804Command"},
    {110, "TP2808", nullptr, "Pt2808Command"},
    {111, "V87C58", nullptr, "Otp87C5xCommand"},
    {112, "P29F640", nullptr, "Flash29F640Command"},
    {113, "P29F322X", nullptr, "Flash29F322xCommand"},
    {114, "F640", nullptr, "Flash28F640Command"},
    {115, "AT49F", nullptr, "FlashAt49FCommand"},
    {116, "AMD29f040", nullptr, "FlashAm29F040Command"},
    {117, "MX29F", nullptr, "FlashMx29F0x0Command"},
    {118, "P2816", nullptr, "Eeprom28CxxCommand"},
    {119, "PI28F", nullptr, "Flash28FCommand"},
    {120, "PI28F001", nullptr, "Flash28F001BxCommand"},
    {121, "SST27SF", nullptr, "Flash27SfCommand"},
    {122, "SST28VF040", nullptr, "Flash28FxxxACommand"},
    {123, "SST29XF", nullptr, "FlashSst29XfCommand"},
    {124, "SST49LF008", nullptr, "Flash49LfCommand"},
    {125, "SST29EE", nullptr, "Flash29EeCommand"},
    {126, "AT28CX", nullptr, "EepromAt28CxCommand"},
    {127, "AT28C256", nullptr, "EepromAt28C256Command"},
    {128, "AT29CX", nullptr, "FlashAt29CxCommand"},
    {129, "AT29C256", nullptr, "FlashAt29C256Command"},
    {130, "P29F", nullptr, "Flash29FxxxCommand"},
    {131, "V29C51004", nullptr, "FlashV29C51Command"},
    {132, "HN29AND", nullptr, "FlashHn29V256Command"},
    {133, "I82802", nullptr, "FlashFwh82802Command"},
    {134, "MX29X161X", nullptr, "FlashMx29x161xCommand"},
    {135, "MX29F1615", nullptr, "FlashMx29F1615Command"},
    {136, "I27CX", nullptr, "Eprom27C16BitCommand"},
    {137, "X28HC256", nullptr, "EepromX28Command"},
    {138, "ACTRANS25", nullptr, "SpiFlashAc25Command"},
    {139, "AT25SPI", nullptr, "SpiEepromAt25Command"},
    {140, "AK64SCI", nullptr, "EepromAk64SciCommand"},
    {141, "P93", nullptr, "Eeprom93CxxX8X16Command"},
    {142, "P93X16", nullptr, "Eeprom93CxxX16Command"},
    {143, "ST93S", nullptr, "Eeprom93SxxCommand"},
    {144, "BR90", nullptr, "EepromBr90Command"},
    {145, "P24", nullptr, "Eeprom24CxxCommand"},
    {146, "P24C417", nullptr, "Eeprom24CxxPinsCommand"},
    {147, "X24C00", nullptr, "Eeprom24C00Command"},
    {148, "YMC54XX", nullptr, "Eeprom24CxxYmcCommand"},
    {149, "P93C417", nullptr, "Eeprom93CxxX8X16PinsCommand"},
    {150, "P93C417X16", nullptr, "Eeprom93CxxX16PinsCommand"},
    {151, "M6M80021", nullptr, "EepromM6M80021Command"},
    {152, "AT24RF", nullptr, "EepromAt24RfCommand"},
    {153, "X5045", nullptr, "SpiEepromX5045Command"},
    {154, "GAL3M", nullptr, "GalV8Command"},
    {155, "P22V10", nullptr, "Atf22V10Command"},
    {156, "PALCE22V10", nullptr, "Palce22V10Command"},
    {157, "PALCE20V8", nullptr, "Palce20V8Command"},
    {158, "PALCE16V8", nullptr, "Palce16V8Command"},
    {159, "PEEL22CV10", nullptr, "Peel22Cv10Command"},
    {160, "PEEL20GC10", nullptr, "Peel20Cg10Command"},
    {161, "PEEL18CV8", nullptr, "Peel18Cv8Command"},
    {162, "XC95X", nullptr, "Xc95xxJtagCommand"},
    {163, "LATTICEJTAG", nullptr, "M4a5JtagCommand"},
    {164, "DSRAM", nullptr, "SramDs12xxCommand"},
    {165, "TESTRAM", nullptr, "SramDs12xxCommand"},
    {166, "AT26DF", nullptr, "SpiFlashAt26DfCommand"},
    {167, "SST25VF010A", nullptr, "SpiFlashSst25VfCommand"},
    {168, "SST25B", nullptr, "SpiFlashSst25BCommand"},
    {169, "P57C71", nullptr, "Eprom57C71Command"},
    {170, "PTC28C", nullptr, "EepromPtc28CCommand"},
    {171, "MSP430JTAG", nullptr, "Msp430JtagCommand"},
    {172, "C8051C2", nullptr, "C8051C2Command"},
    {173, "C8051JTAG", nullptr, "C8051JtagCommand"},
    {174, "STC12C2052ISP", nullptr, "Stc12C2052IspCommand"},
    {175, "STK6000", nullptr, "Stk6000Command"},
    {176, "MEGAWIN_ICP", nullptr, "MegawinIcpCommand"},
    {177, "STM32ISP", nullptr, "Stm32IspCommand"},
};

class DispatcherTest : public qeltest::ProgramFixture {
 protected:
  // Stores the line and name as the device dialog does, then dispatches.
  int32_t Choose(const std::string& line, const std::string& name = "CHIP") {
    // Both globals are set before the dispatch because its outcome depends on them too: the
    // adapter label, for one, follows from deviceName.
    deviceLine = line;
    deviceName = name;
    return DispatchDevice(line);
  }
  // Gives an empty string while no module is bound.
  std::string Bound() const { return DispatchEntryName(moduleEntry); }
};

TEST_F(DispatcherTest, TableHoldsEveryRowInOrder) {
  auto table = DispatchTable();
  // An assertion and not an expectation: the loop indexes both tables with the same i, so a longer
  // dispatch table would lead it past the end of the expected rows.
  ASSERT_EQ(table.size(), std::size(kExpectedRows));
  for (size_t i = 0; i < table.size(); ++i) {
    const ExpectedRow& want = kExpectedRows[i];
    SCOPED_TRACE("row " + std::to_string(want.row) + " \"" + want.keyword + "\"");
    EXPECT_STREQ(table[i].keyword, want.keyword);
    // A null second keyword is turned into an empty string on both sides, so that absent matches
    // absent and a mismatch prints as text.
    EXPECT_STREQ(table[i].otherKeyword ? table[i].otherKeyword : "", want.otherKeyword ? want.otherKeyword : "");
    EXPECT_STREQ(table[i].entryName, want.entry);
    ASSERT_NE(table[i].entry, nullptr);
    // Ties the row to the module registry by function pointer and then by name, so a row whose
    // text is right but whose pointer belongs to another module is caught.
    const RegisteredModule* module = FindRegisteredModule(table[i].entry);
    ASSERT_NE(module, nullptr) << want.entry << " is not a registered module";
    EXPECT_EQ(module->name + "Command", want.entry);
  }
}

// The device line a keyword is tried with: sub-type 1, or a line of a chip its
// built module serves where sub-type 1 is none (the module would refuse it).
std::string LineOfKeyword(const std::string& keyword) {
  // Whole keywords are compared in this chain, since some contain others: ATMEGA163 and
  // ATMEGA163ISP need different lines.
  if (keyword == "ATMEGA163") return "ATMEGA163 3";        // its one row
  if (keyword == "ATMEGAX") return "ATMEGAX 1 vcc=5000";  // the VCC level comes from the line
  if (keyword == "PIC1687XA") return "PIC1687XA 1 pkg=40";  // the package chooses the design
  if (keyword == "P16CXXX") return "P16CXXX 1 pkg=40 fla=2048";  // the package too, and the size
  if (keyword == "PIC12F" || keyword == "PIC16F630" || keyword == "P16F628A" || keyword == "PIC16F_NEW" ||
      keyword == "PIC12F6XX" || keyword == "PIC16F5XX" || keyword == "PIC16F" || keyword == "PIC16FEE") {
    return keyword + " 1 pkg=40";
  }
  if (keyword == "PIC16F5X") return "PIC16F5X 1 pkg=18";
  if (keyword == "P17C4X") return "P17C4X 0 pkg=40";  // one row for every chip
  if (keyword == "I27CX") return "I27CX 2 vcc=5000";  // a DIP40 row (no picture file); VCC from the line
  if (keyword == "HN29AND") return "HN29AND 1 pkg=4801";  // the package chooses the design
  if (keyword == "P18FXX2" || keyword == "P18F4XXX") return keyword + " 0 pkg=40";  // the same
  if (keyword == "P18CXXX") return "P18CXXX 0 pkg=40";
  if (keyword == "PIC30F") return "PIC30F 0 pkg=40";
  // The serial programming modules take the flash size (and page size) from the line.
  if (keyword == "ATMEGA_ALL_ISP" || keyword == "ATMEGA48ISP" || keyword == "AT90ISP") return keyword + " 1 len=512";
  // These two need a second size besides len=; the three keywords above do with one.
  if (keyword == "ATMEGAISP" || keyword == "ATMEGA163ISP") return keyword + " 1 len=512 fps=64";
  if (keyword == "STC12C2052ISP") return "STC12C2052ISP 1 pkg=20";  // a package or the cable
  if (keyword == "STC12CX") return "STC12CX 1 pkg=20";           // a package
  if (keyword == "STC89_09") return "STC89_09 2 len=8192";       // its one chip row, the size
  if (keyword == "STM32ISP") return "STM32ISP 0 pkg=36";            // its one row, a package
  if (keyword == "HTOTP") return "HTOTP 1 fla=1024";  // the code size comes from the line
  if (keyword == "W79E82X") return "W79E82X 2";  // sub-type 1 has no design on the newer models
  if (keyword == "SAMSUNG3X") return "SAMSUNG3X 1 pkg=20 len=512";  // a package, the size in bytes
  for (const char* sized : {"P89LPC932", "LPC901", "PHI87LP", "C8051C2", "MEGAWIN_ICP", "AT24RF", "W79E82ISP", "SN8P2602",
                            "SN8P1602"}) {
    if (keyword == sized) return keyword + " 1 len=511";  // the code size comes from the line
  }
  // The SPI and serial word memories take their size from the line too.
  for (const char* sized : {"AT26DF", "ACTRANS25", "AT25SPI", "M6M80021"}) {
    if (keyword == sized) return keyword + " 1 len=128";
  }
  // Keywords with no special need get sub-type 1 and no size keys.
  return keyword + " 1";
}

// The firmware a keyword's module needs (the Megawin and STK6000 designs came with firmware 2).
const char* FirmwareOfKeyword(const std::string& keyword) {
  // The || binds tighter than the ?:, so either keyword selects "2.00".
  return keyword == "MEGAWIN_ICP" || keyword == "STK6000" ? "2.00" : "";
}

// The programmer a keyword's module needs (the W79E in-circuit module serves the
// QEL0093, the QEL6680 and the models from the QEL7710 on).
ModelCode ModelOfKeyword(const std::string& keyword, ModelCode otherwise) {
  // The caller passes the fixture's own model as otherwise, so the special choice for one keyword
  // does not stick to the next.
  return keyword == "W79E82ISP" ? ModelQel0093 : otherwise;
}

// Every keyword of every row, dispatched on its own, binds that row's entry: no
// earlier row catches it. (The chips that open with an entry key find made-up
// keys in the working folder.)
TEST_F(DispatcherTest, EveryKeywordBindsItsRowsEntry) {
  // Serves as the working folder, which has to hold the keys and the picture before the first
  // dispatch.
  platform_test::TempDir work;
  moduletest::WriteMadeUpChipKeys(work);
  // The placement picture a module always shows (MX29F1615's DIP42).
  std::ifstream picture(std::string(QEL_SOURCE_DIR) + "/data/Place/DIP42.bmp", std::ios::binary);
  platform_test::WriteFile(work / "Place/DIP42.bmp", std::string(std::istreambuf_iterator<char>(picture), {}));
  workDir = work.path() + "\\";
  const ModelCode model = modelCode;
  for (const ExpectedRow& want : kExpectedRows) {
    // Both keywords of a row must lead to the same entry; the second is skipped when null.
    for (const char* keyword : {want.keyword, want.otherKeyword}) {
      if (!keyword) continue;
      SCOPED_TRACE("row " + std::to_string(want.row) + " \"" + keyword + "\"");
      // Cleared in full first: the memcpy below copies no terminating NUL, and the zeros left
      // behind end the text and wipe what a longer one had left.
      std::memset(firmwareText, 0, sizeof firmwareText);
      const std::string firmware = FirmwareOfKeyword(keyword);
      std::memcpy(firmwareText, firmware.data(), firmware.size());
      modelCode = ModelOfKeyword(keyword, model);
      // Messages pile up in the list, so it is emptied to make the check below speak for this
      // keyword alone.
      ui.ClearMessages();
      EXPECT_EQ(Choose(LineOfKeyword(keyword)), 1);
      EXPECT_EQ(Bound(), want.entry);
      // A module that refuses its line says so in a message, which is why LineOfKeyword has to
      // give each keyword a line its module accepts.
      EXPECT_TRUE(ui.MessageTexts().empty()) << ::testing::PrintToString(ui.MessageTexts());
    }
  }
  std::memset(firmwareText, 0, sizeof firmwareText);
  modelCode = model;
}

TEST_F(DispatcherTest, RowsBind175DistinctEntriesFourOfThemFromTwoKeywords) {
  std::map<std::string, std::vector<std::string>> keywordsOf;
  std::set<ModuleEntry> entries;
  for (const DispatchRow& row : DispatchTable()) {
    // Entries are collected by pointer here and by name in the next line; the two counts are
    // expected to agree.
    entries.insert(row.entry);
    keywordsOf[row.entryName].push_back(row.keyword);
    if (row.otherKeyword) keywordsOf[row.entryName].push_back(row.otherKeyword);
  }
  // The 177 rows less the two entries that occupy a second row give 175. The two rows with a
  // second keyword add keywords, not entries: 177 + 2 = 179 keywords in all.
  EXPECT_EQ(entries.size(), 175u);
  EXPECT_EQ(keywordsOf.size(), 175u);
  std::map<std::string, std::vector<std::string>> multi;
  for (const auto& [entry, keywords] : keywordsOf) {
    // Keeps only entries reached by more than one keyword; their keywords stand in table order, as
    // in the expected lists.
    if (keywords.size() > 1) multi[entry] = keywords;
  }
  std::map<std::string, std::vector<std::string>> want = {
      {"AvrHvCommand", {"ATMEGA_ALL", "ATMEGA48"}},
      {"AvrIspCommand", {"ATMEGA_ALL_ISP", "ATMEGA48ISP"}},
      {"Sst89E564Command", {"P89V51RD2", "SST89E564"}},
      {"SramDs12xxCommand", {"DSRAM", "TESTRAM"}},
  };
  EXPECT_EQ(multi, want);
}

struct DispatchCase {
  const char* what;
  const char* line;
  int32_t result;
  const char* entry;  // "" when nothing is bound
  // Stays at -1, its value after the state reset, when nothing is bound.
  int32_t subType;    // selectedSubType afterwards
  // What expectedId must hold; bytes the line leaves out are 0.
  uint8_t id[4];
  // This does not simply mirror result: a line without a sub-type number binds its module, giving
  // 1, and the message still comes.
  bool message;  // "Not suport this chip!"
};

// Two lines traced: "P27 9 #AB;cd/0F-7 x" gives sub-type 9, then two characters per byte with one
// skipped between them: AB, cd, 0F, and "7 ", which reads as 0x07. "P27 7#1E,5" ends inside the
// second byte, giving 0x05, and the last two stay 0. The line "P27" has no blank after the
// keyword, so the dispatch gives 0 without a message, unlike an unknown keyword.
const DispatchCase kDispatchCases[] = {
    {"two keywords, first", "ATMEGA_ALL 3", 1, "AvrHvCommand", 3, {0, 0, 0, 0}, false},
    {"two keywords, second", "ATMEGA48 3", 1, "AvrHvCommand", 3, {0, 0, 0, 0}, false},
    {"two keywords of the ISP entry", "ATMEGA48ISP 2 len=512", 1, "AvrIspCommand", 2, {0, 0, 0, 0}, false},
    {"lower case binds nothing", "atmega48 3", 0, "", -1, {0, 0, 0, 0}, true},
    {"two rows, first", "P89V51RD2 1", 1, "Sst89E564Command", 1, {0, 0, 0, 0}, false},
    {"two rows, second", "SST89E564 1", 1, "Sst89E564Command", 1, {0, 0, 0, 0}, false},
    {"DSRAM", "DSRAM 2", 1, "SramDs12xxCommand", 2, {0, 0, 0, 0}, false},
    {"TESTRAM", "TESTRAM 2", 1, "SramDs12xxCommand", 2, {0, 0, 0, 0}, false},
    {"exact compare, short", "ATTINY2 1", 1, "AtTiny26SpiCommand", 1, {0, 0, 0, 0}, false},
    {"exact compare, longer", "ATTINY25 1", 1, "AtTiny25HvCommand", 1, {0, 0, 0, 0}, false},
    {"exact compare, longest", "ATTINY2313 1", 1, "AtTiny2313HvCommand", 1, {0, 0, 0, 0}, false},
    {"no prefix match", "P27X 1", 0, "", -1, {0, 0, 0, 0}, true},
    {"identification bytes", "AT89C51RD2 4#1E,55,01,00 fla=1", 1, "At89C51Rd2Command", 4, {0x1E, 0x55, 0x01, 0x00}, false},
    {"characters between the bytes are not examined", "P27 9 #AB;cd/0F-7 x", 1, "Eprom27xxCommand", 9, {0xAB, 0xCD, 0x0F, 0x07}, false},
    {"missing bytes read 0", "P27 7#1E", 1, "Eprom27xxCommand", 7, {0x1E, 0, 0, 0}, false},
    {"a byte cut by the line's end", "P27 7#1E,5", 1, "Eprom27xxCommand", 7, {0x1E, 0x05, 0, 0}, false},
    {"bytes that are no digits read 0", "P27 7#zz,12", 1, "Eprom27xxCommand", 7, {0, 0x12, 0, 0}, false},
    {"leading blanks before the sub-type", "P27    12 len=4", 1, "Eprom27xxCommand", 12, {0, 0, 0, 0}, false},
    // Sub-type 0 binds the module, which has no chip in its row 0 and says so.
    {"no sub-type number", "P27 x", 1, "Eprom27xxCommand", 0, {0, 0, 0, 0}, true},
    {"sub-type stops at a non-digit", "P27 3x4", 1, "Eprom27xxCommand", 3, {0, 0, 0, 0}, false},
    {"no blank: nothing, silently", "P27", 0, "", -1, {0, 0, 0, 0}, false},
    {"empty line", "", 0, "", -1, {0, 0, 0, 0}, false},
};

TEST_F(DispatcherTest, DispatchCases) {
  for (const DispatchCase& c : kDispatchCases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh globals; otherwise the sub-type, identification and entry of the
    // case before would still stand, and the cases that expect -1 and no entry would fail.
    platform::ResetProgramState();
    // The forms are made anew after the reset, since a dispatch writes to them.
    CreateForm(MainForm);
    CreateForm(DispRun1);
    ui.ClearMessages();
    // A stale text on purpose: the check for "Data:" below shows that the label is set back even
    // when nothing is bound.
    dataAreaLabel = "APP,ID: ";
    EXPECT_EQ(Choose(c.line), c.result);
    EXPECT_EQ(Bound(), c.entry);
    EXPECT_EQ(selectedSubType, c.subType);
    EXPECT_EQ(std::vector<uint8_t>(expectedId, expectedId + 4), std::vector<uint8_t>(c.id, c.id + 4));
    // The line's identification read on its own, as the fuzz seeds take it.
    uint8_t lineId[4];
    DeviceLineId(c.line, lineId);
    // A line that binds nothing may still carry readable bytes, whereas c.id then describes the
    // untouched expectedId; so the two are compared only for bound lines.
    if (c.result == 1) {
      EXPECT_EQ(std::vector<uint8_t>(lineId, lineId + 4), std::vector<uint8_t>(c.id, c.id + 4));
    }
    EXPECT_EQ(dataAreaLabel, "Data:");
    std::vector<std::string> messages;
    if (c.message) messages.push_back("Not suport this chip! ");
    EXPECT_EQ(ui.MessageTexts(), messages);
  }
}

TEST_F(DispatcherTest, UnknownKeywordLeavesTheChipAsItWas) {
  // Binds a chip with known values first, so there is something for the failed dispatch to
  // disturb.
  ASSERT_EQ(Choose("P27 5#11,22,33,44"), 1);
  // With this flag at 1 the refusal comes in Chinese instead of the English text the other tests
  // expect.
  languageFlag = 1;
  // The refused line carries a sub-type and bytes of its own, none of which may reach the globals:
  // 5 and 11,22,33,44 have to survive.
  EXPECT_EQ(Choose("NOPE 9#55,66,77,88"), 0);
  EXPECT_EQ(Bound(), "Eprom27xxCommand");
  EXPECT_EQ(selectedSubType, 5);
  EXPECT_EQ(std::vector<uint8_t>(expectedId, expectedId + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"暂时不能选择!"});
}

TEST_F(DispatcherTest, NewerFirmwareHearsOfEveryDispatch) {
  modelCode = ModelQel7720;
  // A line that binds, one with an unknown keyword and one with no blank: the setting is expected
  // for all three, so it does not depend on the outcome.
  for (const char* line : {"P27 1", "NOPE 1", "P27"}) {
    SCOPED_TRACE(line);
    std::strcpy(firmwareText, "5.01");
    // Drops earlier writes, so that front() is the first thing this dispatch sent.
    programmer.ClearWrites();
    Choose(line);
    ASSERT_FALSE(programmer.Writes().empty());
    EXPECT_EQ(qeltest::DecodeWrite(programmer.Writes().front()).front(), "CmdSetting SettingNewDevice 0");
    std::strcpy(firmwareText, "3.10");
    programmer.ClearWrites();
    Choose(line);
    // What the bound module's init sends, but no new-device setting.
    for (const std::vector<uint8_t>& write : programmer.Writes()) {
      // Only the first command of each write is looked at. If a line that binds nothing leads to
      // no writes, the loop has nothing to check and passes.
      EXPECT_NE(qeltest::DecodeWrite(write).front(), "CmdSetting SettingNewDevice 0");
    }
  }
}

struct LabelCase {
  const char* what;
  const char* line;
  const char* name;
  // The caption set before the dispatch; where no label applies it has to come through unchanged.
  const char* before;
  const char* after;
};

// The label comes from adp= in the line if present, else from markers in the name, and of several
// matching markers the one later in the search order wins: "44PS" also contains "44P", so the
// longer marker has to come later. The 20-character adp= value in the first case is cut to 15.
const LabelCase kLabelCases[] = {
    {"adp= wins over a marker", "P27 1 adp=RMX-SOP8-200MIL-WIDE fla=1", "29F040*P44", "Package: DIP",
     "RMX-SOP8-200MIL"},
    {"adp= at the line's end", "P27 1 adp=ABC", "X", "Package: DIP", "ABC"},
    {"first marker", "P27 1", "AT89C51*P44", "Package: DIP", "RMX-ALTA-44"},
    {"TQFP marker", "P27 1", "AT89C51*Q44", "Package: DIP", "RMX-ALTA-44TQ"},
    {"44PS also holds 44P: the later marker wins", "P27 1", "W78E516 44PS", "Package: DIP", "RMX-ALTA-44PS"},
    {"a later marker overrides an earlier", "P27 1", "X*P44 32PLCC", "Package: DIP", "RMX-ALTA-32PLCC"},
    {"48TSOP", "P27 1", "29LV160 48TSOP", "", "RMX-ALTA-48TS"},
    {"40TSOP", "P27 1", "29F040 40TSOP", "", "RMX-ALTA-40TS"},
    {"32TSOP", "P27 1", "29F040 32TSOP", "", "RMX-ALTA-32TS"},
    {"no marker keeps the previous label", "P27 1", "27C256", "RMX-ALTA-44", "RMX-ALTA-44"},
    {"markers are case-sensitive", "P27 1", "29f040 32plcc", "RMX-ALTA-44", "RMX-ALTA-44"},
    {"a failed dispatch keeps the label", "NOPE 1 adp=XYZ", "X*P44", "RMX-ALTA-44", "RMX-ALTA-44"},
};

TEST_F(DispatcherTest, AdapterLabels) {
  for (const LabelCase& c : kLabelCases) {
    SCOPED_TRACE(c.what);
    // Set for each case because the caption carries over from one dispatch to the next.
    MainForm->Package->SetCaption(c.before);
    // The result is not checked here, since one case fails to dispatch on purpose.
    Choose(c.line, c.name);
    EXPECT_EQ(MainForm->Package->Caption(), c.after);
  }
}

// A device line whose size keys describe a code or data area past the 16 MiB
// code buffer: the chip is refused at binding, no chip is bound, and an
// operation sends nothing. The shipped lines of the same modules bind.
TEST_F(DispatcherTest, ChipLargerThanTheBufferIsRefused) {
  struct Case {
    const char* line;
    bool binds;
  };
  // The refused sizes probe the limits. 0xFFFFFFFE is -2 as an int32_t, so a signed upper-limit
  // comparison alone would let it through. 0x1000001 is 16777217, one more than the 16777216 bytes
  // of the buffer, and it comes in as ee= while len= fits, so the data area has to be measured on
  // its own.
  const Case cases[] = {
      {"SST25B 2 len=262144 vcc=3300", true},
      {"SST25B 2 len=0xFFFFFFFE vcc=3300", false},
      {"MSP430JTAG 1 pkg=20 len=1024 vcc=3300", true},
      {"MSP430JTAG 1 pkg=20 len=0xFFFFFFFF vcc=3300", false},
      {"AT89S52ISP 1 len=8192", true},
      {"AT89S52ISP 1 ee=0x1000001 len=8192", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts from a bound chip, so the refusal has to take it away; an unknown keyword, in
    // contrast, leaves the previous chip in place.
    ASSERT_EQ(Choose("P27 5"), 1);
    ui.ClearMessages();
    EXPECT_EQ(Choose(c.line), c.binds ? 1 : 0);
    if (c.binds) {
      EXPECT_NE(Bound(), "");
      // The last address the program uses must be the one the module wrote for its chip.
      EXPECT_EQ(codeLastAddress, static_cast<int32_t>(deviceOut[DeviceOutLastCodeIndex]));
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Chip larger than the buffer! "});
    // Calling back() on an empty vector is undefined, so this has to stop the test.
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines().back(), "Chip larger than the buffer! ");
    EXPECT_EQ(Bound(), "");
    // After a refusal the description holds a last code index of 0xFFFF and no data area, and the
    // operation list is empty, so none of the oversized figures stay in use.
    EXPECT_EQ(deviceOut[DeviceOutLastCodeIndex], 0xFFFFu);
    EXPECT_EQ(deviceOut[DeviceOutDataLength], 0u);
    EXPECT_EQ(MainForm->CheckListBox1->ItemCount(), 0);
    // Writes made while binding are dropped, so that what remains comes from the read alone.
    programmer.ClearWrites();
    ui.ClearMessages();
    // Goes in by the form's read action and must stop at the missing chip before anything reaches
    // the programmer.
    MainForm->ToolReadExecute();
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"No chip selected! "});
  }
}

TEST_F(DispatcherTest, ADispatchAppliesTheModule) {
  // The bound module describes its chip (2194 fuses); binding shows it.
  deviceOut[DeviceOutLastCodeIndex] = 0x1234;
  // The 0x1234 put there beforehand must give way to the module's own figure: codeLastAddress
  // comes out as 2194, not 4660.
  ASSERT_EQ(Choose("PALCE16V8 1", "PALCE16V8"), 1);
  // The chip is kept as a fuse map, so codeLastAddress counts fuses here and not bytes.
  EXPECT_EQ(deviceOut[DeviceOutBufferMode], static_cast<uint32_t>(BufferFuseMap));
  EXPECT_EQ(codeLastAddress, 2194);
  EXPECT_EQ(modifiedFlags, 4);
  EXPECT_EQ(MainForm->StatusBar1->SimpleText(), "Chip:  PALCE16V8");
}

}  // namespace
