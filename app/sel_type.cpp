/*
 * Narrows a device list file down to one chip and makes it the chip in use. A category click sets
 * categoryCode, FillVendorList scans the file for that category's vendors, and FillDeviceList
 * scans it again for the selected vendor, storing each name's device line in deviceLines at the
 * same index. OK uses that index to fetch the line for DispatchDevice and puts the former chip
 * back if it is refused. FillDeviceList leaves the lists alone until PrepareTypeDialog has set
 * prepared. The file stays open between scans and is rewound for each, until FormClose releases
 * it.
 */
#include "app/sel_type.h"

#include <algorithm>
#include <string_view>

#include "app/dispatcher.h"
#include "app/main_actions.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_models.h"
#include "platform/letter_case.h"
#include "platform/paths.h"
#include "platform/state_reset.h"

TTypeDlg* TypeDlg = nullptr;
std::string dialogDeviceName;
std::string deviceLines[kDeviceLineSlots];
std::string deviceListPath;

namespace {

// The list readers take at most this many characters of a line.
constexpr size_t kLineLimit = 499;

struct Category {
  const char* code;
  const char* item;  // English half, '*', Chinese half
};

// The position in this table is the item index in RadioGroup1, so the entries must keep their
// order: Radio1OnClick takes the code by that index, and InCategory compares it with a line's
// first three characters.
constexpr Category kCategories[8] = {
    {"EPR", "EPROM*紫外擦除存储器"},
    {"EEP", "EEPROM*电擦除存储器"},
    {"MPU", "MPU*单片机"},
    {"SER", "Serial EE*串口存储器"},
    {"PLD", "GAL/PLD*可编程逻辑器件"},
    {"RAM", "Test SRAM*测试静态SRAM"},
    {"TES", "Test TTL/CMOS*测试TTL/CMOS"},
    {"ISP", "ICP device*在线编程(ICP)"},
};
constexpr int kNormalCategories = 7;
constexpr int kIspCategory = 7;

void ResetSelTypeState() {
  dialogDeviceName.clear();
  for (std::string& line : deviceLines) line.clear();
  deviceListPath.clear();
}

const bool registered = platform::RegisterStateReset("device dialog", [] { ResetSelTypeState(); });

}  // namespace

const char* DeviceListFileName(int32_t model) { return ModelRow(static_cast<ModelCode>(model)).deviceList; }

std::string CutListLine(const std::string& raw) {
  size_t end = 0;
  while (end < raw.size() && end < kLineLimit) {
    const unsigned char c = static_cast<unsigned char>(raw[end]);
    // A carriage return is below 0x20, so lines ending in CR LF lose it here; a tab also ends the
    // line.
    if (c < 0x20 || c >= 0x80) break;
    ++end;
  }
  return raw.substr(0, end);
}

bool IsSkippedListLine(const std::string& line) {
  if (line.empty()) return true;
  const unsigned char first = static_cast<unsigned char>(line[0]);
  return first == '/' || first == '-' || first <= ' ';
}

// ---------------------------------------------------------------- the dialog

TTypeDlg::TTypeDlg() : ui::Form("TypeDlg") {
  SetCaption("Select device");
  SetSize(520, 360);
  centred = true;

  RadioGroup1 = Add<ui::RadioGroup>("RadioGroup1");
  RadioGroup1->SetBounds({8, 8, 150, 250});
  std::vector<std::string> items;
  for (int i = 0; i < kNormalCategories; ++i) items.push_back(PickLanguageText(kCategories[i].item));
  RadioGroup1->SetItems(std::move(items));
  RadioGroup1->SetItemIndex(2);

  ListBox1 = Add<ui::ListBox>("ListBox1");
  ListBox1->SetBounds({166, 8, 150, 250});
  ListBox2 = Add<ui::ListBox>("ListBox2");
  ListBox2->SetBounds({324, 8, 180, 250});

  Label6 = Add<ui::Label>("Label6");
  Label6->SetCaption("Search");
  Label6->SetBounds({8, 274, 80, 20});
  Edit2 = Add<ui::Edit>("Edit2");
  Edit2->SetBounds({90, 270, 160, 24});

  ButtonOk = Add<ui::Button>("ButtonOk");
  ButtonOk->SetCaption("OK");
  ButtonOk->SetBounds({404, 268, 100, 28});
  ButtonOk->isDefault = true;

  RadioGroup1->OnClick = [this] { Radio1OnClick(); };
  ListBox1->OnClick = [this] { OnMouseUp(); };
  Edit2->OnChange = [this] { OnChange2(); };
  ButtonOk->OnClick = [this] { suitempButtonOkClick(); };
  ListBox2->OnDblClick = [this] { suitempButtonOkClick(); };
  OnClose = [this] { FormClose(); };

  // The dialog starts on the default chip line, unbound until a chip is chosen.
  deviceLine = "P89C51 1";
}

TTypeDlg::~TTypeDlg() = default;

void TTypeDlg::LocalizeTypeDialog() {
  RadioGroup1->SetCaption(PickLanguageText("Select device*选择器件类型"));
  Label6->SetCaption(PickLanguageText("Search*模糊查找"));
  ButtonOk->SetCaption(PickLanguageText("OK*确认"));
  for (int i = 0; i < RadioGroup1->ItemCount() && i < 8; ++i) {
    // The "..." items fill the unavailable places of the in-circuit set and keep their text in
    // either language.
    if (RadioGroup1->Item(i) != "...") RadioGroup1->SetItem(i, PickLanguageText(kCategories[i].item));
  }
}

void TTypeDlg::PrepareTypeDialog() {
  // While prepared is 0, Radio1OnClick sets categoryCode but fills no list, so the category set
  // can be exchanged before anything is listed for it.
  prepared = 0;
  const int previous = RadioGroup1->ItemIndex();
  RadioGroup1->ClearItems();
  LocalizeTypeDialog();

  if (ConnectedModel().icpCategoryOnly) {
    // Seven placeholders keep the ICP item at index 7, its position in kCategories, so the same
    // index lookup works for both sets.
    std::vector<std::string> items(kNormalCategories, "...");
    items.push_back(PickLanguageText(kCategories[kIspCategory].item));
    RadioGroup1->SetItems(std::move(items));
    RadioGroup1->SetItemIndex(kIspCategory);
    categorySet = 2;
  } else {
    std::vector<std::string> items;
    for (int i = 0; i < kNormalCategories; ++i) items.push_back(PickLanguageText(kCategories[i].item));
    RadioGroup1->SetItems(std::move(items));
    // Index 7 does not exist in this set, so a selection left from the in-circuit set falls back
    // to 2 (MPU). A previous value of -1 passes through, and Radio1OnClick turns it into 0.
    RadioGroup1->SetItemIndex(previous >= kNormalCategories ? 2 : previous);
    categorySet = 1;
  }
  Radio1OnClick();

  prepared = 1;
  FillVendorList();
  if (ListBox1->ItemIndex() >= 0) selectedVendor = ListBox1->Item(ListBox1->ItemIndex());
  ListBox2->SetItemIndex(lastDeviceIndex);
}

int TTypeDlg::OpenDeviceListFile() {
  SetCaption("QEL" + std::to_string(static_cast<int32_t>(modelCode.load())));
  deviceListPath = workDir + DeviceListFileName(modelCode.load());
  if (!listFile) listFile.reset(std::fopen(platform::MapPath(deviceListPath).c_str(), "rb"));
  if (listFile) {
    // The previous scan may have read to the end; rewind also clears the end-of-file state, so
    // that ReadListLine starts again at the first line.
    std::rewind(listFile.get());
    return 1;
  }
  ShowTextMessage("Not find .lst file!*缺少lst文件! ");
  return 0;
}

bool TTypeDlg::ReadListLine(std::string& line) {
  std::string raw;
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(listFile.get())) != EOF) {
    any = true;
    if (c == '\n') break;
    // The rest of an overlong line is dropped, not read as a line of its own.
    if (raw.size() < kLineLimit) raw.push_back(static_cast<char>(c));
  }
  // The flag tells a blank line, which is returned as an empty string, from the end of the file; a
  // last line without a line feed is still delivered.
  if (!any) return false;
  line = CutListLine(raw);
  return true;
}

bool TTypeDlg::InCategory(const std::string& line) const {
  return line.size() >= 3 && line.compare(0, 3, categoryCode) == 0 && !IsSkippedListLine(line);
}

// Ignores case and searches only up to and including the first comma, so category, vendor and name
// count but the device line does not. For "MPU ATMEL AT89C51,P89C51 1" the text "c51," matches at
// the end of the name, while "P89" does not match.
bool TTypeDlg::MatchSearchFilter(const std::string& line) const {
  if (Edit2->Text().empty()) return true;
  const size_t comma = line.find(',');
  const std::string head = comma == std::string::npos ? line : line.substr(0, comma + 1);
  return platform::AsciiUpperCase(head).find(platform::AsciiUpperCase(Edit2->Text())) != std::string::npos;
}

void TTypeDlg::AddVendorSorted(const std::string& vendor) {
  std::vector<std::string> items = ListBox1->Items();
  if (std::find(items.begin(), items.end(), vendor) != items.end()) return;
  // upper_bound relies on the list being sorted by the same comparison, which holds because
  // FillVendorList empties it first and each vendor is inserted this way. The duplicate test above
  // is case-sensitive, so two spellings of one vendor stay separate entries.
  items.insert(std::upper_bound(items.begin(), items.end(), vendor, platform::SortsBeforeIgnoringCase), vendor);
  ListBox1->SetItems(std::move(items));
}

void TTypeDlg::SelectVendorItem() {
  const std::vector<std::string>& vendors = ListBox1->Items();
  auto found = std::find(vendors.begin(), vendors.end(), selectedVendor);
  if (found != vendors.end()) {
    ListBox1->SetItemIndex(static_cast<int>(found - vendors.begin()));
  } else if (!vendors.empty()) {
    ListBox1->SetItemIndex(0);
    selectedVendor = vendors.front();
  }
}

void TTypeDlg::FillVendorList() {
  if (!OpenDeviceListFile()) return;
  ListBox1->ClearItems();
  std::string line;
  while (ReadListLine(line)) {
    if (!InCategory(line) || !MatchSearchFilter(line)) continue;
    if (line.size() < 5) continue;
    const size_t blank = line.find(' ', 4);
    if (blank == std::string::npos) continue;
    // In "MPU ATMEL AT89C51,P89C51 1" the vendor starts at 4 and the blank is at 9, which gives
    // the five characters ATMEL.
    AddVendorSorted(line.substr(4, blank - 4));
  }
  if (ListBox1->ItemCount() == 0) {
    ListBox2->ClearItems();
    return;
  }
  SelectVendorItem();
  ListBox2->ClearItems();
  FillDeviceList();
  const std::vector<std::string>& devices = ListBox2->Items();
  auto found = std::find(devices.begin(), devices.end(), dialogDeviceName);
  if (found != devices.end()) ListBox2->SetItemIndex(static_cast<int>(found - devices.begin()));
}

void TTypeDlg::FillDeviceList() {
  if (!OpenDeviceListFile() || prepared == 0) return;
  SelectVendorItem();
  ListBox2->ClearItems();
  // The blanks on both sides keep a vendor from matching as part of a longer word, as AT would in
  // ATMEL.
  const std::string pattern = " " + selectedVendor + " ";
  std::vector<std::string> names;
  std::string line;
  while (ReadListLine(line) && names.size() < static_cast<size_t>(kDeviceLineSlots)) {
    if (!InCategory(line)) continue;
    const size_t at = line.find(pattern);
    if (at == std::string::npos || !MatchSearchFilter(line)) continue;
    const size_t comma = line.find(',');
    const size_t nameStart = at + pattern.size();
    // names.size() is the index this device will get in ListBox2, so both must grow together. For
    // "MPU ATMEL AT89C51,P89C51 1", at is 3, nameStart 10 and comma 17: the name is AT89C51 and
    // the stored line "P89C51 1".
    deviceLines[names.size()] = comma == std::string::npos ? "---" : line.substr(comma + 1);
    if (comma == std::string::npos) {
      names.push_back(line.substr(nameStart));
    } else {
      names.push_back(comma > nameStart ? line.substr(nameStart, comma - nameStart) : std::string());
    }
  }
  ListBox2->SetItems(std::move(names));
  if (ListBox2->ItemIndex() < 0 && ListBox2->ItemCount() > 0) ListBox2->SetItemIndex(0);
  ListBox2->Repaint();
}

// ---------------------------------------------------------------- handlers

void TTypeDlg::Radio1OnClick() {
  int index = RadioGroup1->ItemIndex();
  if (index < 0) {
    RadioGroup1->SetItemIndex(0);
    index = 0;
  }
  if (index < 8) categoryCode = kCategories[index].code;
  if (prepared) FillVendorList();
  if (ListBox1->ItemIndex() >= 0) {
    selectedVendor = ListBox1->Item(ListBox1->ItemIndex());
    FillDeviceList();
  }
}

void TTypeDlg::OnKeyUp() {
  if (ListBox1->ItemIndex() < 0) return;
  selectedVendor = ListBox1->Item(ListBox1->ItemIndex());
  FillDeviceList();
}

void TTypeDlg::OnMouseUp() { OnKeyUp(); }

void TTypeDlg::OnChange2() {
  FillVendorList();
  if (ListBox1->ItemIndex() >= 0) {
    selectedVendor = ListBox1->Item(ListBox1->ItemIndex());
    FillDeviceList();
  }
}

void TTypeDlg::suitempButtonOkClick() {
  const int index = ListBox2->ItemIndex();
  // deviceLines can keep entries of earlier, longer fills, so the index is also held to the
  // current item count.
  if (index < 0 || index >= kDeviceLineSlots || index >= ListBox2->ItemCount()) return;
  const std::string name = ListBox2->Item(index);
  if (!name.empty() && name[0] == '-') return;

  // The chip in use, kept for a line the dispatcher refuses.
  const std::string oldName = deviceName;
  const std::string oldLine = deviceLine;
  const std::string oldDialogName = dialogDeviceName;
  const std::string oldCaption = MainForm ? MainForm->TypeName->Caption() : std::string();
  const std::string oldStatus = MainForm ? MainForm->StatusBar1->SimpleText() : std::string();
  const int32_t oldModified = modifiedFlags;
  const int oldIndexes[3] = {lastVendorIndex, lastDeviceIndex, lastCategoryIndex};

  deviceName = name;
  lastVendorIndex = ListBox1->ItemIndex();
  lastDeviceIndex = index;
  lastCategoryIndex = RadioGroup1->ItemIndex();
  dialogDeviceName = name;
  if (MainForm) MainForm->TypeName->SetCaption(name);
  deviceLine = deviceLines[index];

  // The dialog ends before the line is dispatched, so it closes even when the line is refused and
  // only the saved state is put back.
  if (ShowingModal()) {
    SetModalResult(ui::mrOk);
  } else {
    Close();
  }
  modifiedFlags |= 8;
  ShowChipStatus();
  if (DispatchDevice(deviceLine)) return;

  deviceName = oldName;
  deviceLine = oldLine;
  dialogDeviceName = oldDialogName;
  if (MainForm) {
    MainForm->TypeName->SetCaption(oldCaption);
    MainForm->StatusBar1->SetSimpleText(oldStatus);
  }
  modifiedFlags = oldModified;
  lastVendorIndex = oldIndexes[0];
  lastDeviceIndex = oldIndexes[1];
  lastCategoryIndex = oldIndexes[2];
}

// The next OpenDeviceListFile then opens the file anew, by the path of the model connected at that
// time.
void TTypeDlg::FormClose() { listFile.reset(); }

void TTypeDlg::OnDblClick() {}

// ---------------------------------------------------------------- main window

void TMainForm::SelTypeExecute() {
  ispListMode = 0;
  if (!TypeDlg) return;
  // Both 0 and 2 lead to a full preparation, so the in-circuit set is built again at each opening.
  if (TypeDlg->categorySet != 1) {
    TypeDlg->PrepareTypeDialog();
  } else {
    // Prepared before: the lists stay as the user left them, the captions
    // follow a language switch since.
    TypeDlg->LocalizeTypeDialog();
  }
  TypeDlg->ShowModal();
}
