/*
 * Keeps a device list in memory as treeLines and lets the user reach a chip through a tree of
 * categories, vendors and devices. PrepareDeviceTree loads the lines and adds the categories with
 * their headings; vendor and device nodes are made later, when a node is selected, expanded or
 * searched. Selecting a node records its level, category, vendor and device text, and OK uses
 * these to find the line again in treeLines. treeLineCount doubles as the loaded mark: 0 makes the
 * next PrepareDeviceTree read the file again. If DispatchDevice refuses the line, the former chip
 * is restored and the dialog stays open.
 */
#include "app/sel_type_tree.h"

#include <algorithm>
#include <cstdio>

#include "app/dispatcher.h"
#include "app/main_form.h"
#include "app/sel_type.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_models.h"
#include "platform/letter_case.h"
#include "platform/paths.h"
#include "ui/backend.h"

TSelTypeTree1* SelTypeTree1 = nullptr;

namespace {

// "$#" lines count only among the first kept lines.
constexpr size_t kCategoryLines = 20;
constexpr size_t kCategoryCaptionLength = 30;
constexpr size_t kHeadingCaptionLength = 30;
constexpr size_t kVendorField = 20;      // characters 5..24 of a block's first line
constexpr size_t kNameField = 50;        // characters from the fifth on
constexpr size_t kDeviceLineLength = 100;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// '#' headings and '$' declarations are not devices.
bool IsDeviceLine(const std::string& line) { return !line.empty() && line[0] != '#' && line[0] != '$'; }

// The raw bytes of one line up to its line feed; the rest of an overlong line is
// passed over. False at the end of the file.
bool ReadRawLine(std::FILE* file, std::string& line) {
  line.clear();
  bool any = false;
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < 500) line.push_back(static_cast<char>(c));
  }
  return any;
}

}  // namespace

std::string DeviceTreeListFileName(int32_t mode) {
  const ProgrammerModel& model = ConnectedModel();
  if (mode == 1 && model.ispDeviceList != nullptr) return model.ispDeviceList;
  return model.deviceList;
}

// Cuts the name out in three steps. "MPU ATMEL AT89C51,P89C51 1" loses the category, then
// everything up to the first blank, then everything from the next blank or comma, leaving AT89C51.
// The 50 characters taken include the vendor, so a long vendor leaves less room for the name.
std::string ExtractDeviceName(const std::string& line) {
  if (line.size() <= 4) return {};
  std::string name = line.substr(4, kNameField);
  const size_t vendorEnd = name.find(' ');
  if (vendorEnd != std::string::npos) name.erase(0, vendorEnd + 1);
  const size_t end = name.find_first_of(" ,");
  if (end != std::string::npos) name.erase(end);
  return name;
}

TSelTypeTree1::TSelTypeTree1() : ui::Form("SelTypeTree1") {
  SetCaption("Device tree");
  SetSize(420, 460);
  Label5 = Add<ui::Label>("Label5");
  Label5->SetCaption("Search key");
  Label5->SetBounds({8, 12, 80, 20});
  Edit4 = Add<ui::Edit>("Edit4");
  Edit4->SetBounds({92, 8, 180, 24});
  ButtonSearch = Add<ui::Button>("ButtonSearch");
  ButtonSearch->SetCaption("Search");
  ButtonSearch->SetBounds({280, 6, 120, 28});
  TreeView1 = Add<ui::TreeView>("TreeView1");
  TreeView1->SetBounds({8, 42, 392, 320});
  RadioGroup1 = Add<ui::RadioGroup>("RadioGroup1");
  RadioGroup1->SetCaption("ISP/PAR");
  RadioGroup1->SetBounds({8, 368, 180, 44});
  RadioGroup1->SetItems({"Parallel", "ISP"});
  RadioGroup1->columns = 2;
  RadioGroup1->SetItemIndex(0);
  SelTreeButton1 = Add<ui::Button>("SelTreeButton1");
  SelTreeButton1->SetCaption("OK");
  SelTreeButton1->SetBounds({200, 380, 96, 30});
  ButtonCancel = Add<ui::Button>("ButtonCancel");
  ButtonCancel->SetCaption("Cancel");
  ButtonCancel->SetBounds({304, 380, 96, 30});
  ButtonCancel->isCancel = true;

  TreeView1->OnChange = [this] { TreeView1Change(); };
  TreeView1->OnExpanded = [this](ui::TreeNode* node) { TreeView1Expanded(node); };
  TreeView1->OnDblClick = [this] { SelTreeButton1Click(); };
  SelTreeButton1->OnClick = [this] { SelTreeButton1Click(); };
  ButtonCancel->OnClick = [this] { ButtonCancelClick(); };
  ButtonSearch->OnClick = [this] { ButtonSearchClick(); };
  RadioGroup1->OnClick = [this] { RadioGroup1Click(); };
  Edit4->OnExit = [this] { Edit4Exit(); };
  // Enter in the search field searches, as the Search button does.
  Edit4->OnKeyPress = [this](char& key) {
    if (key != '\r') return;
    key = 0;
    ButtonSearchClick();
  };
  OnDblClick = [this] { FormDblClick(); };
  // A use of the dialog that ends without OK has dispatched nothing.
  OnShow = [this] { treeAccepted = 0; };
}

int32_t TSelTypeTree1::LoadDeviceList(std::vector<std::string>& table, int32_t mode) {
  table.clear();
  const std::string path = workDir + DeviceTreeListFileName(mode);
  std::FILE* file = std::fopen(platform::MapPath(path).c_str(), "rb");
  if (!file) {
    ui::ShowMessage("没有找到：" + path);
    return 0;
  }
  std::string raw;
  while (ReadRawLine(file, raw)) {
    std::string line = CutListLine(raw);
    // '#' and '$' lines pass this test and are kept, because the tree is built from them. No empty
    // line gets in, which is why the loops over treeLines may read line[0] without a check.
    if (!IsSkippedListLine(line)) table.push_back(std::move(line));
  }
  std::fclose(file);
  return static_cast<int32_t>(table.size());
}

void TSelTypeTree1::PrepareDeviceTree(int32_t mode) {
  if (languageFlag) {
    SetCaption("器件树");
    Label5->SetCaption("搜索关键词:");
    ButtonSearch->SetCaption("搜索");
    SelTreeButton1->SetCaption("确定");
    ButtonCancel->SetCaption("放弃");
  } else {
    SetCaption("Device tree");
    Label5->SetCaption("Search key");
    ButtonSearch->SetCaption("Search");
    SelTreeButton1->SetCaption("OK");
    ButtonCancel->SetCaption("Cancel");
  }
  RadioGroup1->SetItemIndex(mode);
  RadioGroup1->SetVisible(ConnectedModel().ispListChoiceShown);

  // A loaded tree is kept as it stands; only the captions and the choice above are refreshed.
  // Switching to another list needs treeLineCount at 0, as RadioGroup1Click sets it.
  if (treeLineCount != 0) return;
  treeLineCount = LoadDeviceList(treeLines, mode);
  TreeView1->Clear();
  categoryNodes.clear();
  currentNode = nullptr;
  vendorNode = nullptr;
  currentLevel = 0;
  if (treeLineCount == 0) return;  // the missing file has been reported

  for (size_t i = 0; i < treeLines.size() && i < kCategoryLines; ++i) {
    const std::string& declaration = treeLines[i];
    if (!StartsWith(declaration, "$#")) continue;
    ui::TreeNode* category = TreeView1->AddRoot(declaration.substr(2, kCategoryCaptionLength));
    categoryNodes.push_back(category);
    const std::string code = category->Text().substr(0, 3);
    for (const std::string& line : treeLines) {
      if (line[0] != '#') continue;
      // A heading such as "#MPU-ATMEL" goes under the category whose text begins with MPU and
      // shows as ATMEL; ALL takes the headings of every category. A heading without '-' is left
      // out.
      if (code != "ALL" && line.compare(1, 3, code) != 0) continue;
      const size_t dash = line.find('-');
      if (dash == std::string::npos) continue;
      ui::TreeNode* heading = TreeView1->AddChild(category, line.substr(dash + 1, kHeadingCaptionLength));
      heading->hasChildren = true;
    }
  }
  TreeView1->NodesChanged();
  if (categoryNodes.empty()) {
    ui::ShowMessage(".lst文件缺$#");
    return;
  }
  currentNode = categoryNodes.front();
  currentLevel = 0;
  categoryFilter = "ALL";
  vendorFilter = "ATMEL";
}

int32_t TSelTypeTree1::FindDeviceIndex(const std::string& line, int32_t mode) {
  if (mode != 0 && ConnectedModel().ispDeviceList == nullptr) return 0;
  if (treeLineCount == 0) PrepareDeviceTree(ispListMode);
  size_t end = line.find(' ');
  if (end == std::string::npos) end = line.find(',');
  // The comma ties the key to the start of a device line and the blank to the end of its first
  // word: "P89C51 1" gives ",P89C51 ", which does not match a longer name beginning with P89C51. A
  // result of 0 means either the first line or no match.
  const std::string key = "," + (end == std::string::npos ? line : line.substr(0, end + 1));
  for (size_t i = 0; i < treeLines.size(); ++i) {
    if (treeLines[i].find(key) != std::string::npos) return static_cast<int32_t>(i);
  }
  return 0;
}

// Looks only at the part between the category code and the first comma, which holds vendor and
// name, so a key found just in the device line does not count. A line without a comma fails even
// for an empty key, which is why callers test for an empty key themselves.
bool TSelTypeTree1::HoldsSearchKey(const std::string& line) const {
  const size_t comma = line.find(',');
  if (comma == std::string::npos || comma < 3) return false;
  return line.substr(3, comma - 3).find(Edit4->Text()) != std::string::npos;
}

bool TSelTypeTree1::InChosenCategory(const std::string& line) const {
  if (!IsDeviceLine(line)) return false;
  return categoryFilter == "ALL" || line.compare(0, 3, categoryFilter) == 0;
}

std::string TSelTypeTree1::CategoryOf(const ui::TreeNode* node) {
  while (node->Parent()) node = node->Parent();
  return node->Text().substr(0, 3);
}

void TSelTypeTree1::UpperCaseSearchKey() { Edit4->SetText(platform::AsciiUpperCase(Edit4->Text())); }

void TSelTypeTree1::ExpandCategoryNode(ui::TreeNode* node) {
  if (!node) return;
  // DeleteChildren below removes the vendor nodes, so vendorNode must not go on pointing at one of
  // them.
  if (node->IsAncestorOf(vendorNode)) vendorNode = nullptr;
  TreeView1->DeleteChildren(node);
  const std::string code = node->Text().substr(0, 3);
  const bool all = code == "ALL";
  const std::string key = code + " ";
  const bool everyLine = Edit4->Text().empty();
  std::vector<std::string> added;

  size_t j = 0;
  // Works block by block: a block starts at a device line of the category and ends at the next '#'
  // line. The vendor is taken from its first line only, while any device line in it may satisfy
  // the search key.
  while (j < treeLines.size()) {
    const std::string& first = treeLines[j];
    if (!IsDeviceLine(first) || (!all && !StartsWith(first, key))) {
      ++j;
      continue;
    }
    // The block runs to the next heading; its first line is tested too, so a
    // vendor with a single device gets its node.
    size_t end = j;
    bool counts = false;
    for (; end < treeLines.size() && treeLines[end][0] != '#'; ++end) {
      const std::string& line = treeLines[end];
      if (!counts && IsDeviceLine(line) && (everyLine || HoldsSearchKey(line))) counts = true;
    }
    if (counts && first.size() > 4) {
      const std::string field = first.substr(4, kVendorField);
      const size_t blank = field.find(' ');
      if (blank != std::string::npos) {
        // The trailing blank stays in the node's text, so that AddMatchingDevices, which puts a
        // blank in front, searches for " ATMEL " and not for a part of a longer word.
        std::string vendor = field.substr(0, blank + 1);
        if (std::find(added.begin(), added.end(), vendor) == added.end()) {
          ui::TreeNode* child = TreeView1->AddChild(node, vendor);
          child->hasChildren = true;
          added.push_back(std::move(vendor));
        }
      }
    }
    j = end + 1;  // after the heading that ended the block
  }
  TreeView1->SortChildren(node);
}

// Only adds nodes, so callers delete the old children first, and relies on categoryFilter being
// set beforehand. The key is put in upper case before it is read, since HoldsSearchKey compares
// exactly.
void TSelTypeTree1::AddMatchingDevices(ui::TreeNode* node) {
  if (!node) return;
  UpperCaseSearchKey();
  const std::string pattern = " " + node->Text();
  const bool everyLine = Edit4->Text().empty();
  for (const std::string& line : treeLines) {
    if (!InChosenCategory(line) || line.find(pattern) == std::string::npos) continue;
    if (!everyLine && !HoldsSearchKey(line)) continue;
    TreeView1->AddChild(node, ExtractDeviceName(line));
  }
  TreeView1->SortChildren(node);
}

void TSelTypeTree1::TreeView1Change() {
  ui::TreeNode* node = TreeView1->Selected();
  if (!node) return;
  currentNode = node;
  currentLevel = node->Level();
  switch (currentLevel) {
    case 0:
      categoryFilter = node->Text().substr(0, 3);
      ExpandCategoryNode(node);
      break;
    case 1:
      categoryFilter = CategoryOf(node);
      // Remembered apart from currentNode so that a search can refill this vendor while one of its
      // devices is selected.
      vendorNode = node;
      vendorFilter = node->Text();
      TreeView1->DeleteChildren(node);
      AddMatchingDevices(node);
      break;
    default:
      // OK looks the device up in its own category and vendor, whichever
      // category or vendor was opened last.
      categoryFilter = CategoryOf(node);
      if (node->Parent()) vendorFilter = node->Parent()->Text();
      deviceText = node->Text();
      break;
  }
}

void TSelTypeTree1::TreeView1Expanded(ui::TreeNode* node) {
  if (!node) return;
  const int level = node->Level();
  if (level == 0) {
    categoryFilter = node->Text().substr(0, 3);
    return;
  }
  if (level >= 2) {
    deviceText = node->Text();
    return;
  }
  // Selecting the node may have filled it already; adding again would list each device twice.
  if (!node->Children().empty()) return;
  // The vendor's own category (every one under ALL), whichever category was
  // opened last.
  categoryFilter = CategoryOf(node);
  vendorFilter = node->Text();
  const std::string& key = Edit4->Text();
  for (const std::string& line : treeLines) {
    if (!InChosenCategory(line) || line.find(vendorFilter) == std::string::npos) continue;
    if (!key.empty() && line.find(key) == std::string::npos) continue;
    TreeView1->AddChild(node, ExtractDeviceName(line));
  }
}

void TSelTypeTree1::ButtonSearchClick() {
  UpperCaseSearchKey();
  if (currentLevel == 0) {
    if (!currentNode) return;
    ExpandCategoryNode(currentNode);
    TreeView1->Expand(currentNode);
    TreeView1->NodesChanged();
    return;
  }
  if (!vendorNode) return;
  TreeView1->DeleteChildren(vendorNode);
  AddMatchingDevices(vendorNode);
  // The device nodes were just deleted, so level 1 keeps OK from accepting the old deviceText
  // until a device is selected again.
  currentLevel = 1;
  TreeView1->Expand(vendorNode);
  TreeView1->NodesChanged();
}

void TSelTypeTree1::SelTreeButton1Click() {
  if (currentLevel != 2 || deviceText.empty() || deviceText[0] == '-') return;
  const std::string* found = nullptr;
  for (const std::string& line : treeLines) {
    if (!InChosenCategory(line) || line.find(',') == std::string::npos) continue;
    if (line.find(vendorFilter) == std::string::npos) continue;
    // A blank or comma must follow the name, so AT89C5 does not find the line of AT89C51. The
    // first line that passes is taken.
    if (line.find(deviceText + " ") == std::string::npos && line.find(deviceText + ",") == std::string::npos) continue;
    found = &line;
    break;
  }
  if (!found) return;

  // The chip in use, kept for a line the dispatcher refuses.
  const std::string oldName = deviceName;
  const std::string oldLine = deviceLine;
  const int32_t oldListMode = ispListMode;
  const int32_t oldModified = modifiedFlags;

  modifiedFlags |= 8;
  deviceName = deviceText;
  ispListMode = std::max(RadioGroup1->ItemIndex(), 0);
  // found points into treeLines, so its text is copied before DispatchDevice runs. The part behind
  // the first comma of "MPU ATMEL AT89C51,P89C51 1" is "P89C51 1".
  deviceLine = found->substr(found->find(',') + 1, kDeviceLineLength);
  if (DispatchDevice(deviceLine)) {
    treeAccepted = 1;
    if (ShowingModal()) {
      SetModalResult(ui::mrOk);
    } else {
      Close();
    }
    return;
  }
  treeAccepted = 0;
  deviceName = oldName;
  deviceLine = oldLine;
  ispListMode = oldListMode;
  modifiedFlags = oldModified;
}

void TSelTypeTree1::ButtonCancelClick() {
  treeAccepted = 0;
  Close();
}

void TSelTypeTree1::RadioGroup1Click() {
  // Zero makes PrepareDeviceTree load the list of the newly chosen mode instead of keeping the
  // present tree.
  treeLineCount = 0;
  PrepareDeviceTree(std::max(RadioGroup1->ItemIndex(), 0));
}

void TSelTypeTree1::Edit4Exit() { UpperCaseSearchKey(); }

// Shows or hides the ISP/PAR choice regardless of the model; the next PrepareDeviceTree sets it by
// the model again.
void TSelTypeTree1::FormDblClick() { RadioGroup1->SetVisible(!RadioGroup1->Visible()); }

// ---------------------------------------------------------------- main window

void TMainForm::ToolSelTypeExecute() {
  if (!SelTypeTree1) return;
  SelTypeTree1->PrepareDeviceTree(ispListMode);
  SelTypeTree1->ShowModal();
  // OnShow cleared treeAccepted, so it is 1 only if a line was accepted during this showing; after
  // a cancel or a refusal the caption stays.
  if (SelTypeTree1->treeAccepted) TypeName->SetCaption(SelTypeTree1->deviceText);
}
