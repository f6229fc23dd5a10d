// The device tree: categories and vendor headings from the list file, vendors
// rebuilt from the device blocks, devices of a vendor, the search key, OK handing
// the device line to the dispatcher (a refused line keeps the chip in use), the
// in-system list and the project reader's acceptance check.
#include "app/sel_type_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "modules/memory/memory_entries.h"
#include "platform/platform_test_support.h"
#include "support/fixture.h"

namespace {

using Items = std::vector<std::string>;

// P27 binds a module; NOSUCH is listed but no module has it.
const char* const kList =
    "// the device list of the tests\n"
    "$#ALL All devices\n"
    "$#EPR EPROM\n"
    "$#MPU MPU\n"
    "#EPR-ATMEL\n"
    "EPR ATMEL AT27C256,P27 5\n"
    "EPR ATMEL AT27C512,P27 6\n"
    "EPR ATMEL AT27C010 PLCC,P27 7\n"
    "EPR ATMEL -AT27C99,P27 1\n"
    "#EPR-AMD\n"
    "EPR AMD AM27C256,P27 5\n"
    "#MPU-ATMEL\n"
    "MPU ATMEL AT89C51,P89C51 1 #1E 51\n"
    "MPU ATMEL AT89C2051,P2051 2\r\n"
    "#MPU-WINBOND\n"
    "MPU WINBOND W78E51,NOSUCH 1\n";

class DeviceTreeTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CreateForm(SelTypeTree1);
    workDir = folder.path() + "\\";
    Write("device7720.lst", kList);
  }

  void Write(const std::string& name, const std::string& text) {
    std::FILE* file = std::fopen((folder / name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

  TSelTypeTree1& tree() { return *SelTypeTree1; }

  static Items Texts(const std::vector<std::unique_ptr<ui::TreeNode>>& nodes) {
    Items texts;
    for (const auto& node : nodes) texts.push_back(node->Text());
    return texts;
  }
  Items Roots() { return Texts(tree().TreeView1->Roots()); }

  static ui::TreeNode* Child(const std::vector<std::unique_ptr<ui::TreeNode>>& nodes, const std::string& text) {
    for (const auto& node : nodes) {
      if (node->Text() == text) return node.get();
    }
    ADD_FAILURE() << "no node " << text;
    return nullptr;
  }
  ui::TreeNode* Category(const std::string& text) { return Child(tree().TreeView1->Roots(), text); }

  // Selects the category, the vendor and the device, as the user clicks them.
  ui::TreeNode* SelectCategory(const std::string& text) {
    ui::TreeNode* node = Category(text);
    if (node) tree().TreeView1->Select(node);
    return node;
  }
  ui::TreeNode* SelectVendor(ui::TreeNode* category, const std::string& text) {
    ui::TreeNode* node = category ? Child(category->Children(), text) : nullptr;
    if (node) tree().TreeView1->Select(node);
    return node;
  }
  void SelectDevice(ui::TreeNode* vendor, const std::string& text) {
    ui::TreeNode* node = vendor ? Child(vendor->Children(), text) : nullptr;
    if (node) tree().TreeView1->Select(node);
  }

  platform_test::TempDir folder;
};

TEST(DeviceTreeNames, TheNameEndsAtItsFirstBlankOrComma) {
  const struct {
    const char* line;
    const char* name;
  } cases[] = {
      {"MPU ATMEL AT89C51,P89C51 1", "AT89C51"},
      {"EPR ATMEL AT27C010 PLCC,P27 7", "AT27C010"},
      {"MPU ATMEL AT89C51", "AT89C51"},
      {"MPU X", "X"},  // no blank: nothing is taken for a vendor
      {"MPU", ""},
      // At most 50 characters from the fifth on.
      {"MPU V ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ,P27 1", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGH"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractDeviceName(c.line), c.name) << c.line;
}

TEST(DeviceTreeNames, TheInSystemListIsReadOnTheNewerModelsOnly) {
  const struct {
    ModelCode model;
    int32_t mode;
    const char* file;
  } cases[] = {
      {ModelNone, 0, "device7720.lst"},      {ModelNone, 1, "device7720.lst"},
      {ModelQel6640, 1, "device6640.lst"},   {ModelQel7710, 0, "device7710.lst"},
      {ModelQel7710, 1, "device7720isp.lst"}, {ModelQel7730, 1, "device7720isp.lst"},
  };
  for (const auto& c : cases) {
    modelCode.store(c.model);
    EXPECT_EQ(DeviceTreeListFileName(c.mode), c.file) << c.model << " " << c.mode;
  }
  modelCode.store(ModelNone);
}

TEST_F(DeviceTreeTest, CategoriesCarryTheirVendorHeadings) {
  tree().PrepareDeviceTree(0);

  EXPECT_EQ(tree().treeLineCount, 15);  // the comment line is not kept
  EXPECT_EQ(Roots(), (Items{"ALL All devices", "EPR EPROM", "MPU MPU"}));
  EXPECT_EQ(Texts(Category("ALL All devices")->Children()), (Items{"ATMEL", "AMD", "ATMEL", "WINBOND"}));
  EXPECT_EQ(Texts(Category("EPR EPROM")->Children()), (Items{"ATMEL", "AMD"}));
  EXPECT_EQ(Texts(Category("MPU MPU")->Children()), (Items{"ATMEL", "WINBOND"}));
  EXPECT_EQ(tree().currentNode, Category("ALL All devices"));
  EXPECT_EQ(tree().currentLevel, 0);
  EXPECT_EQ(tree().categoryFilter, "ALL");
  EXPECT_EQ(tree().vendorFilter, "ATMEL");
  EXPECT_EQ(tree().Label5->Caption(), "Search key");
  EXPECT_FALSE(tree().RadioGroup1->Visible());
  EXPECT_TRUE(MessageTexts().empty());

  // The loaded lines stay: the next use keeps the tree of the last one.
  std::remove((folder / "device7720.lst").c_str());
  languageFlag = 1;
  tree().PrepareDeviceTree(0);
  EXPECT_EQ(Roots(), (Items{"ALL All devices", "EPR EPROM", "MPU MPU"}));
  EXPECT_EQ(tree().Label5->Caption(), "搜索关键词:");
  EXPECT_EQ(tree().ButtonSearch->Caption(), "搜索");
  EXPECT_EQ(tree().SelTreeButton1->Caption(), "确定");
  EXPECT_EQ(tree().ButtonCancel->Caption(), "放弃");
}

TEST_F(DeviceTreeTest, AMissingListAndAListWithoutCategoriesAreReported) {
  std::remove((folder / "device7720.lst").c_str());
  tree().PrepareDeviceTree(0);
  EXPECT_EQ(MessageTexts(), Items{"没有找到：" + workDir + "device7720.lst"});
  EXPECT_TRUE(Roots().empty());
  EXPECT_EQ(tree().treeLineCount, 0);

  // Categories count only among the first 20 kept lines.
  std::string late;
  for (int i = 0; i < 20; ++i) late += "EPR ATMEL AT27C" + std::to_string(i) + ",P27 1\n";
  Write("device7720.lst", late + "$#EPR EPROM\n");
  ui.ClearMessages();
  tree().PrepareDeviceTree(0);
  EXPECT_EQ(MessageTexts(), Items{".lst文件缺$#"});
  EXPECT_TRUE(Roots().empty());
}

TEST_F(DeviceTreeTest, ACategoryListsTheVendorsOfItsDeviceBlocks) {
  tree().PrepareDeviceTree(0);

  ui::TreeNode* epr = SelectCategory("EPR EPROM");
  EXPECT_EQ(tree().categoryFilter, "EPR");
  // Sorted; a vendor with a single device line gets its node too.
  EXPECT_EQ(Texts(epr->Children()), (Items{"AMD ", "ATMEL "}));
  EXPECT_EQ(Texts(SelectCategory("MPU MPU")->Children()), (Items{"ATMEL ", "WINBOND "}));
  // All devices: every block once, the category declarations are no block.
  EXPECT_EQ(Texts(SelectCategory("ALL All devices")->Children()), (Items{"AMD ", "ATMEL ", "WINBOND "}));
}

TEST_F(DeviceTreeTest, TheSearchKeyLooksAtVendorAndNameOnly) {
  tree().PrepareDeviceTree(0);
  ui::TreeNode* mpu = SelectCategory("MPU MPU");

  const struct {
    const char* key;
    Items vendors;
  } cases[] = {
      {"at89c2051", {"ATMEL "}},    // upper-cased; found with the comma right after the name
      {"WINB", {"WINBOND "}},       // the vendor counts
      {"P2051", {}},                // the device line does not
      {"", {"ATMEL ", "WINBOND "}},
  };
  for (const auto& c : cases) {
    tree().Edit4->SetText(c.key);
    tree().ButtonSearchClick();
    EXPECT_EQ(Texts(mpu->Children()), c.vendors) << c.key;
    EXPECT_TRUE(mpu->expanded);
  }
  tree().Edit4->SetText("am27");
  tree().Edit4->Exit();
  EXPECT_EQ(tree().Edit4->Text(), "AM27");
  tree().TreeView1->Select(Category("EPR EPROM"));
  EXPECT_EQ(Texts(Category("EPR EPROM")->Children()), Items{"AMD "});
}

TEST_F(DeviceTreeTest, AVendorListsItsDevicesOnceEachTimeItIsChosen) {
  tree().PrepareDeviceTree(0);
  ui::TreeNode* epr = SelectCategory("EPR EPROM");
  ui::TreeNode* atmel = SelectVendor(epr, "ATMEL ");
  ASSERT_NE(atmel, nullptr);
  EXPECT_EQ(tree().vendorFilter, "ATMEL ");
  EXPECT_EQ(tree().vendorNode, atmel);
  const Items devices{"-AT27C99", "AT27C010", "AT27C256", "AT27C512"};
  EXPECT_EQ(Texts(atmel->Children()), devices);
  tree().TreeView1->Select(atmel);
  EXPECT_EQ(Texts(atmel->Children()), devices);

  // Searching at the vendor level narrows its devices.
  tree().Edit4->SetText("at27c5");
  tree().ButtonSearchClick();
  EXPECT_EQ(Texts(atmel->Children()), Items{"AT27C512"});
  EXPECT_EQ(tree().currentLevel, 1);

  // In all devices a vendor lists its devices of every category.
  tree().Edit4->SetText("");
  ui::TreeNode* all = SelectCategory("ALL All devices");
  EXPECT_EQ(Texts(SelectVendor(all, "ATMEL ")->Children()),
            (Items{"-AT27C99", "AT27C010", "AT27C256", "AT27C512", "AT89C2051", "AT89C51"}));
}

TEST_F(DeviceTreeTest, ExpandingAHeadingListsItsCategorysDevices) {
  tree().PrepareDeviceTree(0);
  // A heading of all devices lists its devices of every category.
  ui::TreeNode* all = Category("ALL All devices");
  ASSERT_FALSE(all->Children().empty());
  ui::TreeNode* allHeading = all->Children()[0].get();
  tree().TreeView1->Expand(allHeading);
  EXPECT_FALSE(allHeading->Children().empty());

  // A heading of EPROM lists the EPROM lines holding its vendor.
  ui::TreeNode* epr = Category("EPR EPROM");
  tree().TreeView1->Expand(epr);
  EXPECT_EQ(tree().categoryFilter, "EPR");
  ui::TreeNode* amd = Child(epr->Children(), "AMD");
  tree().TreeView1->Expand(amd);
  EXPECT_EQ(Texts(amd->Children()), Items{"AM27C256"});
  EXPECT_EQ(tree().vendorFilter, "AMD");
}

TEST_F(DeviceTreeTest, OkBindsTheChosenDeviceAndClosesTheDialog) {
  tree().PrepareDeviceTree(0);
  ui.ExpectModal("SelTypeTree1", [&](ui::Form&) {
    ui::TreeNode* vendor = SelectVendor(SelectCategory("EPR EPROM"), "ATMEL ");
    // Not at the device level: nothing happens.
    tree().SelTreeButton1->Click();
    EXPECT_EQ(tree().GetModalResult(), ui::mrNone);
    SelectDevice(vendor, "AT27C010");  // its line reads "AT27C010 PLCC"
    EXPECT_EQ(tree().deviceText, "AT27C010");
    tree().SelTreeButton1->Click();
  });
  MainForm->ToolSelType->Execute();

  EXPECT_EQ(tree().treeAccepted, 1);
  EXPECT_EQ(tree().GetModalResult(), ui::mrOk);
  EXPECT_EQ(deviceName, "AT27C010");
  EXPECT_EQ(deviceLine, "P27 7");
  EXPECT_EQ(moduleEntry, &Eprom27xxCommand);
  EXPECT_EQ(ispListMode, 0);
  EXPECT_EQ(MainForm->TypeName->Caption(), "AT27C010");
  EXPECT_EQ(MainForm->StatusBar1->SimpleText(), "Chip:  AT27C010");
  EXPECT_TRUE(ui.ScriptConsumed());
}

TEST_F(DeviceTreeTest, ARefusedDeviceKeepsTheChipInUseAndTheDialogOpen) {
  tree().PrepareDeviceTree(0);
  deviceName = "AT27C256";
  deviceLine = "P27 5";
  modifiedFlags = 1;
  MainForm->TypeName->SetCaption("AT27C256");

  ui.ExpectModal("SelTypeTree1", [&](ui::Form&) {
    ui::TreeNode* vendor = SelectVendor(SelectCategory("MPU MPU"), "WINBOND ");
    SelectDevice(vendor, "W78E51");
    tree().SelTreeButton1->Click();
    EXPECT_EQ(tree().GetModalResult(), ui::mrNone);
    EXPECT_EQ(tree().treeAccepted, 0);
    // A name beginning with '-' cannot be chosen.
    SelectDevice(SelectVendor(SelectCategory("EPR EPROM"), "ATMEL "), "-AT27C99");
    tree().SelTreeButton1->Click();
    EXPECT_EQ(tree().GetModalResult(), ui::mrNone);
    tree().ButtonCancel->Click();
  });
  MainForm->ToolSelType->Execute();

  EXPECT_EQ(MessageTexts(), Items{"Not suport this chip! "});
  EXPECT_EQ(tree().treeAccepted, 0);
  EXPECT_EQ(deviceName, "AT27C256");
  EXPECT_EQ(deviceLine, "P27 5");
  EXPECT_EQ(modifiedFlags, 1);
  EXPECT_EQ(moduleEntry, nullptr);
  EXPECT_EQ(MainForm->TypeName->Caption(), "AT27C256");
}

TEST_F(DeviceTreeTest, ALongDeviceLineReachesTheDispatcherCutTo100Characters) {
  Write("device7720.lst", "$#EPR EPROM\n#EPR-ATMEL\nEPR ATMEL AT27LONG,P27 5 " + std::string(120, 'x') + "\n");
  tree().PrepareDeviceTree(0);
  SelectDevice(SelectVendor(SelectCategory("EPR EPROM"), "ATMEL "), "AT27LONG");
  tree().SelTreeButton1Click();
  EXPECT_EQ(deviceLine, "P27 5 " + std::string(94, 'x'));
  EXPECT_EQ(moduleEntry, &Eprom27xxCommand);
}

TEST_F(DeviceTreeTest, TheRadioGroupSwitchesToTheInSystemList) {
  modelCode.store(ModelQel7730);
  Write("device7720isp.lst", "$#ALL All devices\n$#ISP ICP devices\n#ISP-ATMEL\nISP ATMEL AT27ISP,P27 1\n");
  tree().PrepareDeviceTree(0);
  EXPECT_TRUE(tree().RadioGroup1->Visible());
  tree().RadioGroup1->Choose(1);
  EXPECT_EQ(Roots(), (Items{"ALL All devices", "ISP ICP devices"}));
  SelectDevice(SelectVendor(SelectCategory("ISP ICP devices"), "ATMEL "), "AT27ISP");
  tree().SelTreeButton1Click();
  EXPECT_EQ(ispListMode, 1);
  EXPECT_EQ(tree().treeAccepted, 1);

  // A double click on the background shows or hides the choice on any model.
  tree().DoubleClick();
  EXPECT_FALSE(tree().RadioGroup1->Visible());
  tree().DoubleClick();
  EXPECT_TRUE(tree().RadioGroup1->Visible());
}

TEST_F(DeviceTreeTest, TheAcceptanceCheckFindsTheKeywordOfTheDeviceLine) {
  const struct {
    const char* line;
    int32_t mode;
    int32_t index;
  } cases[] = {
      {"P27 5", 0, 4},       // ",P27 " on the first EPROM line
      {"P2051 2", 0, 12},
      {"NOSUCH 1", 0, 14},   // listed, whatever the dispatcher says
      {"P2051,2", 0, 0},     // without a blank the key is ",P2051,"
      {"P2 1", 0, 0},        // a keyword is matched whole
      {"P27 5", 1, 0},       // the in-system list below ModelQel7710
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tree().FindDeviceIndex(c.line, c.mode), c.index) << c.line;
  }
  // A key that only the first kept line holds gives 0.
  Write("device7720.lst", "$#ALL All ,FIRST \n$#EPR EPROM\n");
  tree().treeLineCount = 0;
  EXPECT_EQ(tree().FindDeviceIndex("FIRST 1", 0), 0);
}

}  // namespace

namespace {

// Lists longer than 5000 kept lines, and categories of more than 1000 vendors,
// are kept whole.
TEST_F(DeviceTreeTest, LongListsAndManyVendorsAreKeptWhole) {
  constexpr int kVendors = 1200;
  std::string list = "$#ALL All devices\n$#EPR EPROM\n";
  for (int v = 0; v < kVendors; ++v) {
    char vendor[16];
    std::snprintf(vendor, sizeof vendor, "V%04d", v);
    list += std::string("#EPR-") + vendor + "\n";
    for (int d = 0; d < 4; ++d) {
      const bool last = v == kVendors - 1 && d == 3;
      list += std::string("EPR ") + vendor + " D" + std::to_string(v * 4 + d) + (last ? ",LASTKEY 1" : ",P27 5") +
              "\n";
    }
  }
  Write("device7720.lst", list);

  tree().PrepareDeviceTree(0);
  EXPECT_EQ(tree().treeLineCount, 2 + kVendors * 5);
  ASSERT_EQ(static_cast<int32_t>(tree().treeLines.size()), tree().treeLineCount);
  EXPECT_EQ(tree().treeLines.back(), "EPR V1199 D4799,LASTKEY 1");
  EXPECT_EQ(tree().FindDeviceIndex("LASTKEY 1", 0), tree().treeLineCount - 1);

  ui::TreeNode* epr = SelectCategory("EPR EPROM");
  ASSERT_NE(epr, nullptr);
  ASSERT_EQ(static_cast<int>(epr->Children().size()), kVendors);
  EXPECT_EQ(epr->Children().back()->Text(), "V1199 ");
  ui::TreeNode* last = SelectVendor(epr, "V1199 ");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(Texts(last->Children()), (Items{"D4796", "D4797", "D4798", "D4799"}));
}

}  // namespace
