// The device-type dialog: list file per model, the three-step choice, the search,
// the line reading rules, and OK handing the line to the dispatcher (a refused
// line keeps the chip in use).
#include "app/sel_type.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "modules/avr/avr_entries.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/memory/memory_entries.h"
#include "platform/platform_test_support.h"
#include "support/fixture.h"

namespace {

using Items = std::vector<std::string>;

// A device line is category, vendor, name up to the comma, then the line handed to the dispatcher.
// Odd cases are planted on purpose: a name with a blank, a name starting with '-', a line without
// a comma, an unknown keyword, a CR LF ending, and a XICOR part under the ATMEL heading, which
// shows that the vendor comes from the line and not from the heading.
const char* const kList =
    "// a comment line\n"
    "$#ALL All devices\n"
    "$#MPU MPU\n"
    "$#EEP EEPROM\n"
    "#MPU-WINBOND\n"
    "MPU WINBOND W78E51,W7851 1\n"
    "#MPU-ATMEL\n"
    "MPU ATMEL AT89C51,P89C51 1 #1E 51\n"
    "MPU ATMEL AT89C52,P89C51 3 #1E 52\n"
    "MPU ATMEL AT89C51 (PLCC),P89C51 1\n"
    "MPU ATMEL -AT89C99,P89C51 1\n"
    "MPU ATMEL AT89NOCOMMA\n"
    "MPU ATMEL AT89UNKNOWN,NOSUCH 1\n"
    "MPU ATMEL AT89C2051,P2051 2\r\n"
    "#MPU-ISSI\n"
    "MPU ISSI IS89C51A,IS89C52 1\n"
    "#EEP-ATMEL\n"
    "EEP ATMEL AT28C64,AT28CX 1\n"
    "EEP XICOR X28C64,AT28CX 2\n";

// Works on the real dialog with a list file in a temporary working folder. A test may change
// model, language or file first, because the list is read only when PrepareTypeDialog or the
// SelType action runs.
class TypeDialogTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CreateForm(TypeDlg);
    // The program appends the file name directly to this path, so the separator must already be at
    // its end.
    workDir = folder.path() + "\\";
    Write("device7720.lst", kList);
  }

  // Replaces the whole file. Binary mode keeps "\r\n" and bytes above 0x7F exactly as given. A
  // failed ASSERT leaves only this helper, not the calling test.
  void Write(const std::string& name, const std::string& text) {
    std::FILE* file = std::fopen((folder / name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

  // The working folder holds the QEL7720 list the program ships.
  void UseShippedList() {
    std::ifstream shipped(std::string(QEL_SOURCE_DIR) + "/data/device7720.lst", std::ios::binary);
    ASSERT_TRUE(shipped);
    std::ostringstream text;
    text << shipped.rdbuf();
    Write("device7720.lst", text.str());
  }

  TTypeDlg& dialog() { return *TypeDlg; }
  Items Vendors() { return dialog().ListBox1->Items(); }
  Items Devices() { return dialog().ListBox2->Items(); }
  // An index of -1 means nothing is selected and gives an empty string.
  std::string SelectedDevice() {
    int index = dialog().ListBox2->ItemIndex();
    return index < 0 ? std::string() : dialog().ListBox2->Item(index);
  }
  void ChooseVendor(const std::string& vendor) {
    // Searches a copy, because choosing a vendor refills the lists. Choose also runs the click
    // handling, as a user's click would. An unknown name fails the test instead of leaving the old
    // choice standing.
    const Items vendors = Vendors();
    for (size_t i = 0; i < vendors.size(); ++i) {
      if (vendors[i] == vendor) return dialog().ListBox1->Choose(static_cast<int>(i));
    }
    FAIL() << "no vendor " << vendor;
  }
  void ChooseDevice(const std::string& device) {
    const Items devices = Devices();
    for (size_t i = 0; i < devices.size(); ++i) {
      if (devices[i] == device) return dialog().ListBox2->Choose(static_cast<int>(i));
    }
    FAIL() << "no device " << device;
  }

  platform_test::TempDir folder;
};

// Several models share a list: 6630, 6640 and 6650 read device6640.lst, 6660 and 6670 read
// device6660.lst. No programmer, a detached one, or a code past the last model all fall back to
// device7720.lst.
TEST(DeviceListFiles, EachModelReadsItsListAndEveryOtherCodeTheFallback) {
  const struct {
    int32_t model;
    const char* file;
  } cases[] = {
      {ModelDetached, "device7720.lst"}, {ModelNone, "device7720.lst"},    {ModelQel0093, "device93.lst"},
      {ModelQel417, "device417.lst"},    {ModelQel6630, "device6640.lst"}, {ModelQel6640, "device6640.lst"},
      {ModelQel6650, "device6640.lst"},  {ModelQel6660, "device6660.lst"}, {ModelQel6670, "device6660.lst"},
      {ModelQel6680, "device6680.lst"},  {ModelQel6685, "device6685.lst"}, {ModelQel6690, "device6690.lst"},
      {ModelQel7710, "device7710.lst"},  {ModelQel7720, "device7720.lst"}, {ModelQel7730, "device7720.lst"},
      {ModelQel7730 + 1, "device7720.lst"},
  };
  for (const auto& c : cases) EXPECT_STREQ(DeviceListFileName(c.model), c.file) << "model " << c.model;
}

// Carriage return, tab and any byte from 0x80 up end the line, while the blank before such a byte
// stays. A byte order mark at the start therefore leaves nothing of its line. Length is capped as
// well: 600 characters come back as 499.
TEST(DeviceListFiles, LinesAreCutAtTheFirstByteOutsidePlainAscii) {
  const struct {
    std::string raw;
    std::string kept;
  } cases[] = {
      {"MPU ATMEL AT89C51,P89C51 1", "MPU ATMEL AT89C51,P89C51 1"},
      {"MPU ATMEL AT89C51,P89C51 1\r", "MPU ATMEL AT89C51,P89C51 1"},
      {"MPU ATMEL AT89C51,P89C51\t1", "MPU ATMEL AT89C51,P89C51"},
      {"MPU ATMEL AT89C51,P89C51 1 \xe5\x8d\x95", "MPU ATMEL AT89C51,P89C51 1 "},
      {"\xef\xbb\xbfMPU ATMEL AT89C51,P89C51 1", ""},
      {std::string(600, 'A'), std::string(499, 'A')},
  };
  for (const auto& c : cases) EXPECT_EQ(CutListLine(c.raw), c.kept) << c.raw;
  // The first character decides. A '-' here skips the whole line, unlike a '-' at the start of a
  // device name, which is still listed.
  for (const char* skipped : {"", " MPU", "/comment", "-MPU ATMEL X,P89C51 1", "\tMPU"}) {
    EXPECT_TRUE(IsSkippedListLine(skipped)) << skipped;
  }
  EXPECT_FALSE(IsSkippedListLine("MPU ATMEL AT89C51,P89C51 1"));
}

// A default device line exists before anything is chosen, so deviceLine alone does not tell
// whether a chip is in use; moduleEntry is null and the sub type is -1 until a line is accepted.
TEST_F(TypeDialogTest, StartsOnTheMcuCategoryWithTheDefaultLineUnbound) {
  EXPECT_EQ(dialog().RadioGroup1->ItemIndex(), 2);
  EXPECT_EQ(dialog().categoryCode, "MPU");
  EXPECT_EQ(dialog().selectedVendor, "ATMEL");
  EXPECT_EQ(deviceLine, "P89C51 1");
  EXPECT_EQ(moduleEntry, nullptr);
  EXPECT_EQ(selectedSubType, -1);
}

TEST_F(TypeDialogTest, WithoutProgrammerPreparingReadsTheFallbackList) {
  ASSERT_EQ(modelCode.load(), ModelNone);
  dialog().PrepareTypeDialog();

  EXPECT_EQ(dialog().Caption(), "QEL0");
  EXPECT_EQ(deviceListPath, workDir + "device7720.lst");
  EXPECT_EQ(dialog().RadioGroup1->Items(),
            (Items{"EPROM", "EEPROM", "MPU", "Serial EE", "GAL/PLD", "Test SRAM", "Test TTL/CMOS"}));
  EXPECT_EQ(dialog().RadioGroup1->Caption(), "Select device");
  EXPECT_EQ(dialog().Label6->Caption(), "Search");
  EXPECT_EQ(dialog().ButtonOk->Caption(), "OK");
  EXPECT_EQ(dialog().categorySet, 1);
  // Vendors sorted, devices in file order; the heading, comment and '$#' lines
  // are passed over.
  EXPECT_EQ(Vendors(), (Items{"ATMEL", "ISSI", "WINBOND"}));
  EXPECT_EQ(dialog().ListBox1->ItemIndex(), 0);
  // The device without a comma is still listed, with "---" as its device line, so the positions of
  // deviceLines and the list box stay in step.
  EXPECT_EQ(Devices(), (Items{"AT89C51", "AT89C52", "AT89C51 (PLCC)", "-AT89C99", "AT89NOCOMMA", "AT89UNKNOWN",
                              "AT89C2051"}));
  EXPECT_EQ(SelectedDevice(), "AT89C51");
  EXPECT_EQ(deviceLines[0], "P89C51 1 #1E 51");
  EXPECT_EQ(deviceLines[4], "---");
  // The carriage return of this CR LF line has been cut off.
  EXPECT_EQ(deviceLines[6], "P2051 2");
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(TypeDialogTest, ChineseCaptionsFollowTheLanguage) {
  // Set before preparing, since that is when the captions are written.
  languageFlag = 1;
  dialog().PrepareTypeDialog();
  EXPECT_EQ(dialog().RadioGroup1->Item(2), "单片机");
  EXPECT_EQ(dialog().RadioGroup1->Caption(), "选择器件类型");
  EXPECT_EQ(dialog().Label6->Caption(), "模糊查找");
  EXPECT_EQ(dialog().ButtonOk->Caption(), "确认");
}

TEST_F(TypeDialogTest, TheInCircuitModelOffersOnlyItsOwnCategory) {
  modelCode.store(ModelQel0093);
  Write("device93.lst", "$#ISP ICP\n#ISP-PHILIPS\nISP PHILIPS P89LPC932,P89LPC932 1\n");
  dialog().PrepareTypeDialog();
  // Seven placeholders keep the in-circuit category at index 7, so an index means the same
  // category in both sets.
  EXPECT_EQ(dialog().RadioGroup1->Items(), (Items{"...", "...", "...", "...", "...", "...", "...", "ICP device"}));
  EXPECT_EQ(dialog().RadioGroup1->ItemIndex(), 7);
  EXPECT_EQ(dialog().categoryCode, "ISP");
  EXPECT_EQ(dialog().categorySet, 2);
  EXPECT_EQ(dialog().Caption(), "QEL1");
  EXPECT_EQ(Vendors(), (Items{"PHILIPS"}));
  EXPECT_EQ(Devices(), (Items{"P89LPC932"}));
}

TEST_F(TypeDialogTest, AMissingListFileIsReportedAtEveryFillAndChangesNothing) {
  // Only device7720.lst exists in the folder, and this model reads device6640.lst.
  modelCode.store(ModelQel6640);
  dialog().PrepareTypeDialog();
  EXPECT_EQ(MessageTexts(), (Items{"Not find .lst file!"}));
  EXPECT_TRUE(Vendors().empty());
  EXPECT_TRUE(Devices().empty());
  // Changing the search text refills the lists, which tries the file again and reports it a second
  // time.
  dialog().Edit2->SetText("AT");
  EXPECT_EQ(MessageTexts(), (Items{"Not find .lst file!", "Not find .lst file!"}));
  // With nothing selected, OK leaves the default line and the empty name as they were.
  dialog().suitempButtonOkClick();
  EXPECT_EQ(deviceLine, "P89C51 1");
  EXPECT_EQ(deviceName, "");
}

TEST_F(TypeDialogTest, ChoosingACategoryOrVendorRefillsTheLists) {
  dialog().PrepareTypeDialog();
  dialog().RadioGroup1->Choose(1);
  EXPECT_EQ(dialog().categoryCode, "EEP");
  // A vendor present in two categories is listed once in each.
  EXPECT_EQ(Vendors(), (Items{"ATMEL", "XICOR"}));
  // The first vendor is selected on its own, so its devices appear without a click.
  EXPECT_EQ(Devices(), (Items{"AT28C64"}));
  ChooseVendor("XICOR");
  EXPECT_EQ(dialog().selectedVendor, "XICOR");
  EXPECT_EQ(Devices(), (Items{"X28C64"}));
  // No line carries this category; that is an empty result and not an error.
  dialog().RadioGroup1->Choose(0);
  EXPECT_EQ(dialog().categoryCode, "EPR");
  EXPECT_TRUE(Vendors().empty());
  EXPECT_TRUE(Devices().empty());
}

// Matching ignores case and finds the text anywhere in the part before the comma. A vendor is
// listed only if one of its lines matches: "c2051" leaves ATMEL with one device, while "P2051"
// occurs only after a comma and finds nothing. An empty search lifts the filter.
TEST_F(TypeDialogTest, TheSearchLooksAtCategoryVendorAndNameOnly) {
  dialog().PrepareTypeDialog();
  const struct {
    const char* search;
    Items vendors;
    Items devices;  // of the selected vendor
  } cases[] = {
      {"mpu", {"ATMEL", "ISSI", "WINBOND"}, {"AT89C51", "AT89C52", "AT89C51 (PLCC)", "-AT89C99", "AT89NOCOMMA",
                                             "AT89UNKNOWN", "AT89C2051"}},
      {"c2051", {"ATMEL"}, {"AT89C2051"}},
      {"issi", {"ISSI"}, {"IS89C51A"}},
      {"(plcc", {"ATMEL"}, {"AT89C51 (PLCC)"}},
      {"P2051", {}, {}},   // only in the device line
      {"#1E", {}, {}},
      {"nocomma", {"ATMEL"}, {"AT89NOCOMMA"}},
      {"", {"ATMEL", "ISSI", "WINBOND"}, {"AT89C51", "AT89C52", "AT89C51 (PLCC)", "-AT89C99", "AT89NOCOMMA",
                                          "AT89UNKNOWN", "AT89C2051"}},
  };
  for (const auto& c : cases) {
    dialog().Edit2->SetText(c.search);
    EXPECT_EQ(Vendors(), c.vendors) << c.search;
    EXPECT_EQ(Devices(), c.devices) << c.search;
  }
}

TEST_F(TypeDialogTest, OkStoresTheChipAndBindsItsModule) {
  dialog().PrepareTypeDialog();
  ChooseDevice("AT89C52");
  dialog().suitempButtonOkClick();

  EXPECT_EQ(deviceName, "AT89C52");
  // The keyword P89C51 selects the module, 3 becomes the sub type, and the hex bytes after '#'
  // become the expected ID, 0x1E and 0x52.
  EXPECT_EQ(deviceLine, "P89C51 3 #1E 52");
  EXPECT_EQ(dialogDeviceName, "AT89C52");
  EXPECT_EQ(MainForm->TypeName->Caption(), "AT89C52");
  EXPECT_EQ(MainForm->StatusBar1->SimpleText(), "Chip:  AT89C52");
  EXPECT_EQ(modifiedFlags, 4);  // the dialog ors 8, binding the module then assigns 4
  EXPECT_EQ(moduleEntry, &At89C5xCommand);
  EXPECT_EQ(selectedSubType, 3);
  EXPECT_EQ(expectedId[0], 0x1E);
  EXPECT_EQ(expectedId[1], 0x52);
  // The indexes are remembered on OK: the second device of the list, in the third category.
  EXPECT_EQ(dialog().lastDeviceIndex, 1);
  EXPECT_EQ(dialog().lastCategoryIndex, 2);
}

// The shipped list offers every row of the 24Cxx byte-write module: a chip of a
// row outside 2 to 5 is found by the search and chosen.
TEST_F(TypeDialogTest, TheShippedListOffersTheByteWrite24CxxRows) {
  UseShippedList();
  dialog().PrepareTypeDialog();
  // Steps through the categories until the code fits, so the test does not depend on where the
  // serial parts stand in the group. The ASSERT stops the test if none was found.
  for (int i = 0; i < 8 && dialog().categoryCode != "SER"; ++i) dialog().RadioGroup1->Choose(i);
  ASSERT_EQ(dialog().categoryCode, "SER");
  dialog().Edit2->SetText("YMC");
  EXPECT_EQ(Vendors(), Items{"YMC"});
  EXPECT_EQ(Devices(), (Items{"Y24C02", "Y24C04", "Y24C08", "Y24C16", "24C01A", "24C32", "24C64", "24C128", "24C256",
                              "24C512", "24C1024", "X24C01"}));
  ChooseDevice("24C256");
  dialog().suitempButtonOkClick();
  EXPECT_EQ(deviceName, "24C256");
  // The number after the keyword picks the row, here 9, which is checked again as the sub type.
  EXPECT_EQ(deviceLine, "YMC54XX 9");
  EXPECT_EQ(moduleEntry, &Eeprom24CxxYmcCommand);
  EXPECT_EQ(selectedSubType, 9);
}

TEST_F(TypeDialogTest, ARefusedLineKeepsTheChipInUse) {
  dialog().PrepareTypeDialog();
  // An accepted chip comes first, so that there is a state to be kept. Its flags and messages are
  // then cleared, and anything found later belongs to the refusals.
  ChooseDevice("AT89C51");
  dialog().suitempButtonOkClick();
  modifiedFlags = 0;
  ui.ClearMessages();

  for (const char* refused : {"AT89UNKNOWN", "AT89NOCOMMA"}) {
    ChooseDevice(refused);
    dialog().suitempButtonOkClick();
    EXPECT_EQ(deviceName, "AT89C51") << refused;
    EXPECT_EQ(deviceLine, "P89C51 1 #1E 51") << refused;
    EXPECT_EQ(dialogDeviceName, "AT89C51") << refused;
    EXPECT_EQ(MainForm->TypeName->Caption(), "AT89C51") << refused;
    EXPECT_EQ(MainForm->StatusBar1->SimpleText(), "Chip:  AT89C51") << refused;
    EXPECT_EQ(modifiedFlags, 0) << refused;
    EXPECT_EQ(moduleEntry, &At89C5xCommand) << refused;
    // Still 0, the accepted device, although the refused ones stand at 5 and 4 in the list.
    EXPECT_EQ(dialog().lastDeviceIndex, 0) << refused;
  }
  // The unknown keyword is the dispatcher's to report; a line without a blank
  // is refused without a word.
  EXPECT_EQ(MessageTexts(), (Items{"Not suport this chip! "}));
}

TEST_F(TypeDialogTest, ARefusedFirstChoiceLeavesNoChip) {
  dialog().PrepareTypeDialog();
  ChooseDevice("AT89UNKNOWN");
  dialog().suitempButtonOkClick();
  EXPECT_EQ(deviceName, "");
  // The default line survives the refusal, and the captions still show that no chip is chosen.
  EXPECT_EQ(deviceLine, "P89C51 1");
  EXPECT_EQ(MainForm->TypeName->Caption(), "NoPart");
  EXPECT_EQ(MainForm->StatusBar1->SimpleText(), "Chip:");
  EXPECT_EQ(moduleEntry, nullptr);
}

TEST_F(TypeDialogTest, ADeviceNameBeginningWithMinusCannotBeChosen) {
  ui.ExpectModal("TypeDlg", [this](ui::Form&) {
    ChooseDevice("-AT89C99");
    dialog().ButtonOk->Click();
    // The click on OK is ignored: the dialog stays open with no result, so the test has to cancel
    // it itself below.
    EXPECT_TRUE(dialog().ShowingModal());
    EXPECT_EQ(dialog().GetModalResult(), ui::mrNone);
    EXPECT_EQ(deviceName, "");
    dialog().SetModalResult(ui::mrCancel);
  });
  MainForm->SelType->Execute();
  EXPECT_EQ(moduleEntry, nullptr);
  EXPECT_EQ(modifiedFlags, 0);
}

TEST_F(TypeDialogTest, TheSelectDeviceActionShowsTheDialogAndADoubleClickChooses) {
  ispListMode = 1;
  ui.ExpectModal("TypeDlg", [this](ui::Form&) {
    // The action resets the mode before the dialog is shown, so the lists are not filled under the
    // old value.
    EXPECT_EQ(ispListMode, 0);
    ChooseVendor("ISSI");
    // A double click selects the row and confirms it at once, so nothing else is needed to close
    // the dialog.
    dialog().ListBox2->DoubleClick(0);
  });
  MainForm->SelType->Execute();
  EXPECT_EQ(deviceName, "IS89C51A");
  EXPECT_EQ(deviceLine, "IS89C52 1");
  EXPECT_EQ(moduleEntry, &Is89C5xCommand);
  EXPECT_TRUE(ui.ScriptConsumed());
}

TEST_F(TypeDialogTest, ASecondShowReopensTheFileAndKeepsCategoryVendorAndSearch) {
  ui.ExpectModal("TypeDlg", [this](ui::Form&) {
    dialog().RadioGroup1->Choose(1);
    ChooseVendor("XICOR");
    dialog().Edit2->SetText("x28");
    dialog().SetModalResult(ui::mrCancel);
  });
  MainForm->SelType->Execute();

  // The file is closed with the dialog, so a changed file is read afresh.
  Write("device7720.lst", "EEP XICOR X28C64,AT28CX 2\nEEP XICOR X28C256,AT28CX 3\n");
  ui.ExpectModal("TypeDlg", [this](ui::Form&) {
    EXPECT_EQ(dialog().RadioGroup1->ItemIndex(), 1);
    EXPECT_EQ(dialog().selectedVendor, "XICOR");
    EXPECT_EQ(dialog().Edit2->Text(), "x28");
    // Refills the lists under the kept search text; "x28" matches both lines of the new file.
    dialog().OnChange2();
    EXPECT_EQ(Devices(), (Items{"X28C64", "X28C256"}));
    dialog().SetModalResult(ui::mrCancel);
  });
  MainForm->SelType->Execute();
  EXPECT_TRUE(ui.ScriptConsumed());
}

// The shipped list offers the AT90S2313 in high-voltage parallel mode: the search
// finds it and choosing it binds the module of the keyword "AT90S" on row 2.
TEST_F(TypeDialogTest, TheShippedListOffersTheAt90S2313InHighVoltageMode) {
  modelCode = ModelQel7720;
  UseShippedList();
  dialog().PrepareTypeDialog();
  dialog().Edit2->SetText("AT90S2313");
  EXPECT_EQ(Vendors(), Items{"ATMEL"});
  EXPECT_EQ(Devices(), Items{"AT90S2313"});
  ChooseDevice("AT90S2313");
  dialog().suitempButtonOkClick();
  EXPECT_EQ(deviceName, "AT90S2313");
  // Keyword, row and ID bytes again: AT90S, row 2, then three hex bytes.
  EXPECT_EQ(deviceLine, "AT90S 2 #1E 91 01");
  EXPECT_EQ(moduleEntry, &At90S1200HvCommand);
  EXPECT_EQ(selectedSubType, 2);
}

TEST_F(TypeDialogTest, TheChosenDeviceIsSelectedAgainWhenTheListIsRefilled) {
  dialog().PrepareTypeDialog();
  ChooseDevice("AT89C2051");
  dialog().suitempButtonOkClick();
  // A plain refill would select the first device, AT89C51; the chosen one is looked up and
  // selected instead.
  dialog().FillVendorList();
  EXPECT_EQ(SelectedDevice(), "AT89C2051");
}

TEST_F(TypeDialogTest, TheRestOfAnOverlongLineIsNotReadAsALine) {
  // The part after the readers' 499 characters would read as a device of its own.
  std::string line = "MPU ATMEL LONG,P89C51 1 len=";
  // Pads the line to exactly 499 characters, so the text added next starts right where the reader
  // stops. Read as a line of its own, it would bring in a vendor named EVIL.
  line += std::string(499 - line.size(), '9');
  line += "MPU EVIL AT89EVIL,P89C51 1";
  Write("device7720.lst", line + "\nMPU ATMEL AT89C51,P89C51 1\n");
  dialog().PrepareTypeDialog();
  EXPECT_EQ(Vendors(), (Items{"ATMEL"}));
  EXPECT_EQ(Devices(), (Items{"LONG", "AT89C51"}));
  // The 499 characters kept, less the 15 of "MPU ATMEL LONG,", leave 484 for the device line.
  EXPECT_EQ(deviceLines[0].size(), 499u - 15u);
}

TEST_F(TypeDialogTest, ANegativeCategoryIndexBecomesTheFirstCategory) {
  dialog().PrepareTypeDialog();
  // Setting the index does not run the click handler, so it is called by hand. The handler
  // corrects the control as well as the category code.
  dialog().RadioGroup1->SetItemIndex(-1);
  dialog().Radio1OnClick();
  EXPECT_EQ(dialog().RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(dialog().categoryCode, "EPR");
}

TEST_F(TypeDialogTest, OnlyFiveHundredDevicesOfOneVendorAreListed) {
  std::string text;
  // The row number equals the position in the file, so a shifted or dropped entry would show in
  // the values below.
  for (int i = 0; i < 520; ++i) text += "MPU ATMEL CHIP" + std::to_string(i) + ",P89C51 " + std::to_string(i) + "\n";
  Write("device7720.lst", text);
  dialog().PrepareTypeDialog();
  ASSERT_EQ(Devices().size(), 500u);
  // The last entry that fits, at index 499; the 20 devices after it are left out. It can still be
  // chosen and bound like the others.
  EXPECT_EQ(deviceLines[499], "P89C51 499");
  dialog().ListBox2->Choose(499);
  dialog().suitempButtonOkClick();
  EXPECT_EQ(deviceName, "CHIP499");
  EXPECT_EQ(selectedSubType, 499);
}

}  // namespace
