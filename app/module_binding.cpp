#include "app/module_binding.h"

#include <algorithm>
#include <cstring>

#include "app/buffer_view.h"
#include "app/config_grid.h"
#include "app/hex_field.h"
#include "app/main_actions.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "modules/common/module_kit.h"

const char* const kChipAreaRefusal = "Chip larger than the buffer! *芯片超出缓冲区!";

namespace {

// The window's caption while it names no file, as at start-up.
constexpr const char* kBlankBufferCaption = "Qelmar Ver6.25";
constexpr size_t kScriptLimit = 1024;
constexpr int kOperationLimit = 20;

// The script as the shell reads it: at most 1024 lines.
size_t ScriptSize() { return std::min(scriptLines.size(), kScriptLimit); }

bool StartsWith(const std::string& line, const char* prefix) {
  return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Headers are looked for up to the "$end" line.
size_t ScriptEnd() {
  const size_t size = ScriptSize();
  for (size_t i = 0; i < size; ++i) {
    if (StartsWith(scriptLines[i], "$end")) return i;
  }
  return size;
}

// Index of the first header line with this prefix, or npos.
size_t FindHeader(const char* prefix) {
  const size_t end = ScriptEnd();
  for (size_t i = 0; i < end; ++i) {
    if (StartsWith(scriptLines[i], prefix)) return i;
  }
  return std::string::npos;
}

// Item lines run from after the header to the next line beginning with '$'.
bool IsItemLine(size_t i) { return i < ScriptSize() && !StartsWith(scriptLines[i], "$"); }

// Up to `digits` decimal digits at a position; 0 without any.
int32_t ReadDecimal(const std::string& text, size_t at, size_t digits) {
  int32_t value = 0;
  for (size_t i = at; i < at + digits && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// A decimal number or a hexadecimal one with the prefix "0x"; 0 when absent or
// malformed. The value wraps at 32 bits.
int32_t ReadGridNumber(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  bool any = false;
  if (text.compare(i, 2, "0x") == 0) {
    for (i += 2; i < text.size(); ++i, any = true) {
      char c = text[i];
      int digit = HexDigitValue(c);
      if (digit < 0) break;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
  } else {
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true) {
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
  }
  if (!any) return 0;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

std::string TextFrom(const std::string& line, size_t from) { return from < line.size() ? line.substr(from) : ""; }

void BuildOptionWordTable(TMainForm& form) {
  ui::StringGrid* grid = form.StringGridWord;
  int pairs = 0;
  size_t header = FindHeader("$Gridw:");
  if (header != std::string::npos) {
    form.Panelw->SetCaption(CutAtParenthesis(TextFrom(scriptLines[header], 7)));
    // Rows are added as the pairs are read; cells of a row past the count are dropped.
    for (size_t i = header + 1; IsItemLine(i); i += 2, ++pairs) {
      grid->SetRowCount(pairs + 1);
      grid->SetCell(0, pairs, CutAtParenthesis(scriptLines[i]));
      grid->SetCell(1, pairs, i + 1 < ScriptSize() ? scriptLines[i + 1] : std::string());
    }
  }
  grid->SetRowCount(pairs);
  ShowFromFirstRow(*grid);
  form.Panelw->SetVisible(pairs > 0);
  LayoutOptionWordPanel(form);
}

void ApplyDisabledActions(TMainForm& form) {
  size_t header = FindHeader("$DisTool");
  if (header == std::string::npos) return;
  const std::string codes = header + 1 < ScriptSize() ? scriptLines[header + 1] : std::string();
  ui::Action* pairs[][2] = {
      {form.ToolErase, form.Erase},       {form.ToolBlank, form.Blank},   {form.ToolWrite, form.Write},
      {form.ToolVerify, form.Verify},     {form.ToolWriteCfg, form.Config}, {form.ToolLock, form.Lock},
      {form.ToolRead, form.Read},         {form.ToolReadMID, form.ReadID}, {form.ToolReadCfg, form.ReadCfg},
  };
  for (int code = 21; code <= 29; ++code) {
    bool enabled = codes.find(std::to_string(code)) == std::string::npos;
    pairs[code - 21][0]->SetEnabled(enabled);
    pairs[code - 21][1]->SetEnabled(enabled);
  }
  const int32_t mode = static_cast<int32_t>(deviceOut[DeviceOutBufferMode]);
  form.Search->SetEnabled(mode == 0 || mode >= 8);
}

void BuildOperationList(TMainForm& form) {
  form.CheckListBox1->ClearItems();
  // Without a "$Fonc:" block the chip has no operations (not the previous chip's).
  operationList.count = 0;
  size_t header = FindHeader("$Fonc");
  if (header == std::string::npos) return;
  for (size_t i = header + 1; IsItemLine(i) && operationList.count < kOperationLimit; ++i) {
    const std::string& line = scriptLines[i];
    form.CheckListBox1->AddItem(PickLanguageText(TextFrom(line, 3)));
    operationList.codes[operationList.count++] = ReadDecimal(line, 0, 2);
  }
  for (int i = 0; i < form.CheckListBox1->ItemCount(); ++i) form.CheckListBox1->SetChecked(i, true);
}

void BuildChoiceLists(TMainForm& form) {
  ui::Label* labels[] = {form.Label1, form.Label2, form.Label3, form.Label4};
  for (int n = 1; n <= 4; ++n) {
    ui::ComboBox* list = form.GetChoiceCombo(n);
    list->SetVisible(false);
    list->ClearItems();
    labels[n - 1]->SetVisible(false);
  }
  const size_t end = ScriptEnd();
  for (size_t i = 0; i < end; ++i) {
    const std::string& line = scriptLines[i];
    if (!StartsWith(line, "$Radio") || line.size() < 7 || line[6] < '1' || line[6] > '4') continue;
    const int n = line[6] - '0';
    ui::ComboBox* list = form.GetChoiceCombo(n);
    FillChoiceItems(form, *list, i);
    labels[n - 1]->SetCaption(CutAtParenthesis(TextFrom(line, 11)));
    labels[n - 1]->SetVisible(true);
    list->SetVisible(true);
    size_t colon = line.find(':');
    const int32_t initial = colon == std::string::npos ? 0 : ReadDecimal(line, colon + 1, 2);
    optionRecord[127 + n] = static_cast<uint32_t>(initial);
    // An initial index beyond the items selects nothing.
    list->SetItemIndex(initial);
  }
  form.suiImagePanel4->SetVisible(form.suiComboBoxCfg1->Visible());
}

// The operation list, the choice lists and the configuration grid from the script.
void BuildScriptLists(TMainForm& form) {
  BuildOperationList(form);
  BuildChoiceLists(form);
  size_t grid = FindHeader("$Grid1");
  if (grid == std::string::npos) {
    gridRowCount = 0;
  } else {
    std::span<const std::string> lines(scriptLines.data(), ScriptSize());
    gridRowCount = ParseConfigGrid(form, lines.subspan(grid + 1));
  }
  form.Panel3->SetVisible(gridRowCount != 0);
}

}  // namespace

bool DescribedAreasFit() {
  // A last index of -1 is an empty code area (a line without its size key).
  const uint32_t lastCode = deviceOut[DeviceOutLastCodeIndex];
  return (lastCode < static_cast<uint32_t>(kCodeBufferSize) || lastCode == 0xFFFFFFFFu) &&
         BufferWindowFits(deviceOut[DeviceOutDataStart], deviceOut[DeviceOutDataLength]);
}

void ClearModuleWindow(TMainForm& form) {
  scriptLines.clear();
  BuildOptionWordTable(form);
  BuildScriptLists(form);
}

bool ApplyModule(TMainForm& form) {
  form.GroupBoxIsp->SetVisible(false);
  form.GroupBoxPar->SetVisible(false);
  std::fill_n(optionRecord, kOptionRecordWords, 0u);

  scriptLines.clear();
  const int32_t previousMode = static_cast<int32_t>(deviceOut[DeviceOutBufferMode]);
  moduleEntry(OpInit, codeBuffer, deviceOut, &scriptLines);
  moduleEntry(OpDescribe, codeBuffer, deviceOut, &scriptLines);
  if (!DescribedAreasFit()) {
    // Nothing of the chip reaches the window or the buffer: DeviceOut describes
    // no chip, as at start-up, the buffer's kind of content kept; the caller
    // leaves no chip bound.
    std::fill_n(deviceOut, kDeviceOutWords, 0u);
    deviceOut[DeviceOutLastCodeIndex] = 0xFFFF;
    deviceOut[DeviceOutBufferMode] = static_cast<uint32_t>(previousMode);
    ShowTextMessage(kChipAreaRefusal);
    LogColoredLine(kColorRed, kChipAreaRefusal);
    return false;
  }
  moduleEntry(OpBindOptions, codeBuffer, optionRecord, &scriptLines);
  // Fuse characters are no code bytes, nor the other way round: a chip whose
  // buffer holds another kind of content starts from a blank buffer.
  const int32_t mode = static_cast<int32_t>(deviceOut[DeviceOutBufferMode]);
  if (BufferContentKind(mode) != BufferContentKind(previousMode)) {
    BlankCodeBuffer(mode);
    if (mode == BufferJedecText) form.RichEdit4->Clear();
    // The buffer no longer holds the file the caption names.
    form.SetCaption(kBlankBufferCaption);
  }

  codeLastAddress = static_cast<int32_t>(deviceOut[DeviceOutLastCodeIndex]);
  viewStartAddress = 0;
  const int32_t dataLength = static_cast<int32_t>(deviceOut[DeviceOutDataLength]);
  viewLastAddress = dataLength > 0
                        ? static_cast<int32_t>(deviceOut[DeviceOutDataStart] + deviceOut[DeviceOutDataLength] - 1u)
                        : codeLastAddress;
  // The view starts at the chip's first address, the bar with it.
  form.ScrollBar1->SetPosition(0);
  SetBufferScrollRange(form);

  gndPin = static_cast<int32_t>(deviceOut[DeviceOutGndPin]);
  contactMask = (static_cast<uint64_t>(deviceOut[DeviceOutContactMaskHigh]) << 31) |
                static_cast<uint64_t>(deviceOut[DeviceOutContactMaskLow]);

  BuildOptionWordTable(form);
  ApplyDisabledActions(form);
  BuildScriptLists(form);
  if (gridRowCount != 0) ApplyGridToOptions(form);
  ReadOptionWords(form);

  ShowChipStatus();
  modifiedFlags = 4;
  const ModelCode model = modelCode.load();
  form.ButtonGo->SetEnabled(model > ModelNone);
  form.ButtonRun->SetEnabled(deviceOut[DeviceOutContactMaskLow] != 0);
  if (model <= ModelQel417) form.ButtonRun->SetVisible(false);
  RefreshBufferDisplay(form);
  return true;
}

void FillChoiceItems(TMainForm&, ui::ComboBox& list, size_t header) {
  for (size_t i = header + 1; IsItemLine(i); ++i) list.AddItem(CutAtParenthesis(scriptLines[i]));
  list.SetItemIndex(0);
}

std::string GetGridKey(const std::string& line, const char* key) {
  size_t at = line.find(key);
  if (at == std::string::npos) return "0";
  at += std::strlen(key);
  size_t comma = line.find(',', at);
  return line.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
}

int32_t ParseConfigGrid(TMainForm& form, std::span<const std::string> rows) {
  if (rows.empty()) {
    ShowTextMessage("Blank data! *空数组!");
    return 0;
  }
  ui::StringGrid* grid = form.StringGrid1;
  grid->SetRowCount(kGridRows);
  for (int i = 0; i < kGridRows; ++i) {
    for (int col = 0; col < 3; ++col) grid->SetCell(col, i, "");
  }
  int32_t count = 0;
  for (; count < kGridRows && static_cast<size_t>(count) < rows.size() && !StartsWith(rows[count], "$"); ++count) {
    const std::string& line = rows[count];
    ConfigTab& row = gridRows[count];
    grid->SetCell(0, count, CutAtParenthesis(GetGridKey(line, "n=")));
    grid->SetCell(1, count, GetGridKey(line, "v="));
    row.zeroText = GetGridKey(line, "0=");
    row.oneText = GetGridKey(line, "1=");
    if (GetGridKey(line, "l=") == "1") {
      if (row.zeroText == "0") row.zeroText = "Disable*无效";
      if (row.oneText == "0") row.oneText = "Enable*有效(允许)";
    } else {
      if (row.zeroText == "0") row.zeroText = "Enable*有效(允许)";
      if (row.oneText == "0") row.oneText = "Disable*无效";
    }
    row.choiceList = ReadGridNumber(GetGridKey(line, "c="));
    row.mask = ReadGridNumber(GetGridKey(line, "m="));
    row.word = ReadGridNumber(GetGridKey(line, "a="));
    row.bit = ReadGridNumber(GetGridKey(line, "b="));
  }
  grid->SetRowCount(count);
  ShowFromFirstRow(*grid);
  return count;
}

void LayoutOptionWordPanel(TMainForm& form) {
  const ui::Rect& grid = form.Panel3->Bounds();
  ui::Rect words = form.Panelw->Bounds();
  words.left = grid.left + grid.width + 4;
  words.top = grid.top;
  words.height = grid.height;
  form.Panelw->SetBounds(words);
  form.StringGridWord->SetVisible(form.StringGridWord->RowCount() > 0);
}
