/*
 * Keeps the option record in step with the controls that show it: the bit grid, the four choice
 * combos and the word grid. ShowOptionsInGrids carries the record to the cells; edits of the bits
 * and combos go back through ApplyGridToOptions, which merges row bits into the combos and
 * rebuilds words 0 to 63 from the rows. Words from 64 on supply the word grid, and words 128 to
 * 131 hold the combo indices. The gridRows table ties a row to its word, its bit and, where the
 * mask is not 0, a combo.
 */
#include "app/config_grid.h"

#include <cstdio>

#include "app/hex_field.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"

namespace {

constexpr const char* kOutOfRange = "Out of range! *超出限制!";

// "%x" as the option-word table reads it: blanks, an optional sign and "0x", then
// hexadecimal digits (the value wraps at 32 bits). No digits read 0.
uint32_t ReadHexWord(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit = HexDigitValue(c);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  // "-1" gives FFFFFFFF; text after the first non-hex character is dropped, so "12G4" reads as
  // hexadecimal 12.
  return negative ? 0u - value : value;
}

// The remainder keeps the shift below 32, where it is defined: bit 35 selects bit 3.
uint32_t BitOf(const ConfigTab& row) { return 1u << (static_cast<uint32_t>(row.bit) % 32); }

int RowCount() { return gridRowCount < 0 ? 0 : gridRowCount > kGridRows ? kGridRows : gridRowCount; }

}  // namespace

void ApplyGridToOptions(TMainForm& form) {
  // While the panel is hidden the record stays as it is.
  if (!form.Panel3->Visible()) return;
  for (int n = 1; n <= 4; ++n) form.GetChoiceCombo(n)->SetItemIndex(static_cast<int32_t>(optionRecord[127 + n]));

  const int rows = RowCount();
  for (int i = 0; i < rows; ++i) {
    ConfigTab& row = gridRows[i];
    row.state = form.StringGrid1->Cell(1, i) == "1" ? 1 : 0;
    if (row.mask == 0) continue;
    ui::ComboBox* list = form.GetChoiceCombo(row.choiceList);
    int index = list->ItemIndex();
    // A combo index is a set of bits that several rows can share: index 5 with mask 2 set becomes
    // 7, and with mask 4 cleared becomes 1.
    list->SetItemIndex(row.state ? (index | row.mask) : (index & ~row.mask));
  }
  // A second pass, because a combo's text is final only after the rows have merged their bits.
  for (int i = 0; i < rows; ++i) {
    const ConfigTab& row = gridRows[i];
    std::string text = row.mask != 0 ? form.GetChoiceCombo(row.choiceList)->Text()
                                     : PickLanguageText(row.state ? row.oneText : row.zeroText);
    form.StringGrid1->SetCell(2, i, text);
  }

  // Each word starts as all ones and rows in state 0 clear their bit, so a bit without a row ends
  // as 1.
  for (int w = 0; w < 64; ++w) optionRecord[w] = 0xFFFFFFFFu;
  for (int i = 0; i < rows; ++i) {
    const ConfigTab& row = gridRows[i];
    // A word index outside the record stops the derivation at this row.
    if (row.word < 0 || row.word >= kOptionRecordWords) {
      ShowTextMessage(kOutOfRange);
      return;
    }
    if (row.state == 0) optionRecord[row.word] &= ~BitOf(row);
  }
}

void ShowOptionsInGrids(TMainForm& form) {
  for (ConfigTab& row : gridRows) row.state = 1;
  const int rows = RowCount();
  for (int i = 0; i < rows; ++i) {
    ConfigTab& row = gridRows[i];
    if (row.word < 0 || row.word > 64) {
      ShowTextMessage(kOutOfRange);
      break;
    }
    row.state = (optionRecord[row.word] & BitOf(row)) ? 1 : 0;
    form.StringGrid1->SetCell(1, i, row.state ? "1" : "0");
  }

  const int words = form.StringGridWord->RowCount();
  for (int k = 0; k < words && 64 + k < kOptionRecordWords; ++k) {
    uint32_t value = optionRecord[64 + k];
    char text[16];
    // The width follows the size: 5 shows as 05, 1FF as 01ff, 12345 as 012345; eight digits still
    // fit the buffer.
    std::snprintf(text, sizeof text, value < 0x100 ? "%02x" : value < 0x10000 ? "%04x" : "%06x", value);
    form.StringGridWord->SetCell(1, k, text);
  }
  ApplyGridToOptions(form);
}

void ReadOptionWords(TMainForm& form) {
  const int words = form.StringGridWord->RowCount();
  for (int k = 0; k < words && 64 + k < kOptionRecordWords; ++k) {
    optionRecord[64 + k] = ReadHexWord(form.StringGridWord->Cell(1, k));
  }
}

void ShowFromFirstRow(ui::StringGrid& grid) {
  grid.SetCurrent(grid.fixedCols, grid.fixedRows);
  grid.SetTopRow(0);
}

void SetAddressWords(int32_t chipEnd) {
  optionRecord[64] = 0;
  optionRecord[65] = static_cast<uint32_t>(chipEnd);
  optionRecord[66] = 0;
  if (MainForm) ShowOptionsInGrids(*MainForm);
}

// The caller provides room for seven strings: a heading and three name and value pairs. An end of
// 7FFF is written as 07fff.
int32_t EmitAddressSpaceBlock(int32_t chipEnd, std::string* lines) {
  char end[16];
  std::snprintf(end, sizeof end, "%05x", static_cast<uint32_t>(chipEnd));
  lines[0] = "$Gridw:Address Space <HEX>(地址范围<十六进>)";
  lines[1] = "Chip Start(起始)";
  lines[2] = "00000";
  lines[3] = "Chip End  (终止)";
  lines[4] = end;
  lines[5] = "Buffer Start";
  lines[6] = "00000";
  return 7;
}

// ---------------------------------------------------------------- event handlers

void TMainForm::StringGrid1MouseDown(ui::MouseButton, ui::ShiftState, int, int) {
  const int row = StringGrid1->Row();
  const std::string& name = StringGrid1->Cell(0, row);
  const std::string state = StringGrid1->Cell(1, row);
  // The mark blocks one direction only: a '!' row at 1 can still be clicked to 0, and a '*' row at
  // 0 to 1.
  if (!name.empty() && name[0] == '!' && state == "0") {
    ShowTextMessage("Don't change this bit to 1!*不能设置为1！");
    return;
  }
  if (!name.empty() && name[0] == '*' && state == "1") {
    ShowTextMessage("Don't change this bit to 0!*不能设置为0！");
    return;
  }
  if (state == "0") {
    StringGrid1->SetCell(1, row, "1");
  } else if (state == "1") {
    StringGrid1->SetCell(1, row, "0");
  } else {
    return;
  }
  ApplyGridToOptions(*this);
  modifiedFlags |= 2;
}

void TMainForm::StringGrid1KeyDown(int& key, ui::ShiftState) {
  const int row = StringGrid1->Row();
  if (key == ui::Vk0) {
    StringGrid1->SetCell(1, row, "0");
  } else if (key == ui::Vk1) {
    StringGrid1->SetCell(1, row, "1");
  } else if (key == ui::VkReturn) {
    // The copy keeps the old text for both tests; read afresh, a 0 just turned to 1 would match
    // the second test and go back to 0.
    const std::string state = StringGrid1->Cell(1, row);
    if (state == "0") StringGrid1->SetCell(1, row, "1");
    if (state == "1") StringGrid1->SetCell(1, row, "0");
  }
  ApplyGridToOptions(*this);
  modifiedFlags |= 2;
}

void TMainForm::StringGridWordKeyUp(int&, ui::ShiftState) { ReadOptionWords(*this); }

void TMainForm::suiComboBoxCfg1Change() {
  const int rows = RowCount();
  for (int i = 0; i < rows; ++i) {
    const ConfigTab& row = gridRows[i];
    if (row.choiceList <= 0) continue;
    bool set = (GetChoiceCombo(row.choiceList)->ItemIndex() & row.mask) != 0;
    StringGrid1->SetCell(1, i, set ? "1" : "0");
  }
  for (int i = 0; i < rows; ++i) {
    const ConfigTab& row = gridRows[i];
    if (row.mask != 0) StringGrid1->SetCell(2, i, GetChoiceCombo(row.choiceList)->Text());
  }
  // Must come before ApplyGridToOptions, which reloads the combos from these words; otherwise
  // index bits outside the rows' masks would fall back to the old choice.
  for (int n = 1; n <= 4; ++n) optionRecord[127 + n] = static_cast<uint32_t>(GetChoiceCombo(n)->ItemIndex());
  ApplyGridToOptions(*this);
  modifiedFlags |= 2;
}
