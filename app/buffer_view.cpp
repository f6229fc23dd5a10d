#include "app/buffer_view.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/hex_field.h"
#include "app/jedec_fuse_map.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "platform/letter_case.h"
#include "ui/backend.h"

namespace {

constexpr int64_t kLastBufferIndex = kCodeBufferSize - 1;
constexpr int kPageLines = 16;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Byte-view columns: byte k has its digits at 9 + 3k and 10 + 3k and its
// character at 59 + k.
constexpr int kFirstDigitColumn = 9;
constexpr int kLastDigitColumn = 55;
constexpr int kFirstCharColumn = 59;

int32_t CurrentBufferMode() { return static_cast<int32_t>(deviceOut[DeviceOutBufferMode]); }

bool InBuffer(int64_t index) { return index >= 0 && index <= kLastBufferIndex; }

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

char ShownCharacter(uint8_t value) { return value >= 0x20 && value <= 0x7F ? static_cast<char>(value) : '.'; }

void AppendHexByte(std::string& line, uint8_t value) {
  line += kHexDigits[value >> 4];
  line += kHexDigits[value & 0x0F];
}

bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

// The hexadecimal number at the start of a pane line (blanks before it, a colon
// after it); -1 when the line does not begin that way.
int64_t LineAddress(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  int64_t value = 0;
  size_t digits = 0;
  for (; i < line.size() && IsHexDigit(line[i]) && digits < 12; ++i, ++digits) value = value * 16 + HexDigitValue(line[i]);
  if (digits == 0 || i >= line.size() || line[i] != ':') return -1;
  return value;
}

// Puts the page's lines into the hex pane in one go.
void ShowPage(TMainForm& form, std::vector<std::string> lines) {
  ui::RichEdit* pane = form.RichEdit1;
  pane->SetSelColor(ui::kClBlack);
  pane->Clear();
  pane->SetLines(std::move(lines));
}

// Step 1 of both views: keep the page start inside the view's range, and no
// later than the last full page, so a page reaching the end of the range still
// fills the pane.
void ClampViewStart() {
  if (viewStartAddress < 0) viewStartAddress = 0;
  viewStartAddress = std::min(viewStartAddress, LastPageStart());
}

// The page's line addresses: from the view start while at most the view's last
// address, which never counts beyond the end of the buffer.
std::vector<int64_t> PageLineAddresses() {
  ClampViewStart();
  const int64_t last = std::min<int64_t>(viewLastAddress, kLastBufferIndex);
  std::vector<int64_t> addresses;
  for (int64_t address = viewStartAddress; address <= last && addresses.size() < kPageLines; address += 16) {
    addresses.push_back(address);
  }
  return addresses;
}

std::string Format(const char* pattern, unsigned value) {
  char text[48];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string Format2(const char* pattern, unsigned a, unsigned b) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// The 16 bytes from `address` as characters, after two blanks; blanks past the buffer.
void AppendShownCharacters(std::string& line, int64_t address) {
  line += "  ";
  for (int k = 0; k < 16; ++k) {
    const int64_t index = address + k;
    line += InBuffer(index) ? ShownCharacter(codeBuffer[index]) : ' ';
  }
}

}  // namespace

// ---------------------------------------------------------------- line layouts

std::string FormatByteViewLine(int64_t address) {
  std::string line;
  line.reserve(76);
  const unsigned shown = static_cast<unsigned>(address);
  line = address < 0x10000 ? Format("  %04X:  ", shown) : Format("%06X:  ", shown);
  for (int k = 0; k < 16; ++k) {
    const int64_t index = address + k;
    if (InBuffer(index)) {
      AppendHexByte(line, codeBuffer[index]);
      line += ' ';
    } else {
      line += "   ";
    }
  }
  AppendShownCharacters(line, address);
  return line;
}

std::string FormatWordViewLine(int64_t address) {
  std::string line = Format("  %04X:  ", static_cast<unsigned>(address / 2));
  for (int w = 0; w < 8; ++w) {
    const int64_t low = address + 2 * w;
    if (InBuffer(low) && InBuffer(low + 1)) {
      AppendHexByte(line, codeBuffer[low + 1]);
      AppendHexByte(line, codeBuffer[low]);
      line += ' ';
    } else {
      line += "     ";
    }
  }
  AppendShownCharacters(line, address);
  return line;
}

// ---------------------------------------------------------------- panes and drawing

int32_t LastPageStart() {
  const int64_t last = std::min<int64_t>(viewLastAddress, kLastBufferIndex);
  // The page whose 16th line is the one holding the last address.
  const int64_t start = last - (kPageLines - 1) * 16;
  return start > 0 ? static_cast<int32_t>(start & ~int64_t{0xF}) : 0;
}

void SetBufferScrollRange(TMainForm& form) { form.ScrollBar1->SetMax(LastPageStart() / 16); }

void SelectBufferPane(TMainForm& form, int pane) {
  ui::RichEdit* panes[] = {form.RichEdit1, form.RichEdit3, form.RichEdit4, form.RichEdit5};
  for (int i = 0; i < 4; ++i) {
    panes[i]->SetAlign(ui::Align::Client);
    panes[i]->SetVisible(i == pane);
  }
  form.ScrollBar1->SetVisible(pane == 0);
  form.Panel1->SetVisible(pane == 0);
  // The address hint belongs to a scrolling with the bar, which a change of
  // pane or a redraw of the whole tab ends.
  form.Edit1->Hide();
}

void RefreshBufferDisplay(TMainForm& form) {
  switch (CurrentBufferMode()) {
    case BufferFuseMap:
      SelectBufferPane(form, 1);
      DrawFuseMap(fuseMapInfo, *form.RichEdit3);
      return;
    case BufferJedecText:
      SelectBufferPane(form, 2);
      return;
    case BufferPane3:
      SelectBufferPane(form, 3);
      return;
    default:
      break;
  }
  SelectBufferPane(form, 0);
  RedrawHexView(form);
  form.RichEdit1->SetCaret(0, 8);
  UpdateBufferSummary(form);
  form.RichEdit1->Repaint();
}

void RedrawHexView(TMainForm& form) {
  if (CurrentBufferMode() == BufferWords) {
    DrawWordView(form);
  } else {
    DrawByteView(form);
  }
}

void DrawByteView(TMainForm& form) {
  std::vector<std::string> lines;
  for (int64_t address : PageLineAddresses()) lines.push_back(FormatByteViewLine(address));
  ShowPage(form, std::move(lines));
  form.RichEdit1->SetCaret(0, kFirstDigitColumn);
}

void DrawWordView(TMainForm& form) {
  std::vector<std::string> lines;
  for (int64_t address : PageLineAddresses()) lines.push_back(FormatWordViewLine(address));
  ShowPage(form, std::move(lines));
}

int32_t UpdateBufferSummary(TMainForm& form) {
  const int32_t mode = CurrentBufferMode();
  if (mode >= 1 && mode <= 7) return 0;
  if (codeLastAddress <= 0) codeLastAddress = 0xFFFF;
  const int64_t last = std::min<int64_t>(codeLastAddress, kLastBufferIndex);
  uint32_t sum = 0;
  for (int64_t i = 0; i <= last; ++i) sum += codeBuffer[i];
  form.bufferSum = static_cast<int32_t>(sum);
  form.Edit2->SetText(Format("Sum:  %04X", sum & 0xFFFF));
  form.ButtonCode->SetCaption(Format("Code: 0000 ~ %04X", static_cast<unsigned>(codeLastAddress)));
  const int64_t dataStart = static_cast<int32_t>(deviceOut[DeviceOutDataStart]);
  const int64_t dataLength = static_cast<int32_t>(deviceOut[DeviceOutDataLength]);
  if (dataStart > 0 && dataLength >= 2) {
    form.ButtonData->SetCaption(dataAreaLabel + Format2("%04X ~ %04X", static_cast<unsigned>(dataStart),
                                                        static_cast<unsigned>(dataStart + dataLength - 1)));
    form.ButtonData->Show();
  } else {
    form.ButtonData->Hide();
  }
  return form.bufferSum;
}

// ---------------------------------------------------------------- navigation

void ScrollBufferView(TMainForm& form, int& key) {
  ui::RichEdit* pane = form.RichEdit1;
  ui::ScrollBar* bar = form.ScrollBar1;
  const ui::RichEdit::Position caret = pane->Caret();
  int64_t start = viewStartAddress;
  int64_t position = bar->Position();
  switch (key) {
    case ui::VkDown:
      if (caret.line < kPageLines - 1) return;
      start += 16;
      position += 1;
      break;
    case ui::VkUp:
      if (caret.line != 0) return;
      start -= 16;
      position -= 1;
      break;
    case ui::VkHome:
      start = 0;
      position = 0;
      break;
    case ui::VkEnd:
      start = std::max<int64_t>(static_cast<int64_t>(viewLastAddress) & ~int64_t{0x7F}, 0);
      position = viewLastAddress / 16 - 8;
      break;
    case ui::VkPrior:
      start -= 256;
      position -= 16;
      break;
    case ui::VkNext:
      start += 256;
      position += 16;
      break;
    default:
      return;
  }
  viewStartAddress = ClampToInt32(start);
  bar->SetPosition(ClampToInt32(position));
  RedrawHexView(form);
  if (key == ui::VkDown) {
    // The text moved up one line; the pane's own Down then brings the caret back.
    pane->SetCaret(caret.line - 1, caret.column);
  } else if (key == ui::VkUp) {
    pane->SetCaret(caret.line, caret.column);
  }
}

// ---------------------------------------------------------------- in-place editor

void EditBufferDigit(TMainForm& form, char& key) {
  if (CurrentBufferMode() > BufferBytes) return;
  ui::RichEdit* pane = form.RichEdit1;
  key = platform::AsciiUpper(key);
  const ui::RichEdit::Position caret = pane->Caret();
  const bool digit = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F');
  if (digit && caret.column >= kFirstDigitColumn && caret.column <= kLastDigitColumn && caret.line >= 0 &&
      caret.line < pane->LineCount()) {
    const std::string& text = pane->LineText(caret.line);
    int column = caret.column;
    if (column < static_cast<int>(text.size()) && text[column] == ' ') ++column;
    const int index = (column - kFirstDigitColumn) / 3;
    const int firstDigit = kFirstDigitColumn + 3 * index;
    const int64_t lineAddress = LineAddress(text);
    const int64_t address = lineAddress + index;
    // Only a byte the line really shows can be edited: never one past the end
    // of the buffer (shown blank) or of a line that is not a byte-view line.
    if (lineAddress >= 0 && InBuffer(address) && firstDigit + 1 < static_cast<int>(text.size()) &&
        IsHexDigit(text[firstDigit]) && IsHexDigit(text[firstDigit + 1])) {
      pane->SetSelColor(ui::kClRed);
      pane->ReplaceText(caret.line, column, 1, std::string(1, key));
      const std::string& edited = pane->LineText(caret.line);
      const uint8_t value = static_cast<uint8_t>(HexDigitValue(edited[firstDigit]) * 16 + HexDigitValue(edited[firstDigit + 1]));
      codeBuffer[address] = value;
      const int charColumn = kFirstCharColumn + index;
      if (charColumn < static_cast<int>(edited.size())) {
        const char shown = value >= 0x21 && value <= 0x7F ? static_cast<char>(value) : '.';
        pane->ReplaceText(caret.line, charColumn, 1, std::string(1, shown));
      }
      pane->SetSelColor(ui::kClBlack);
      pane->SetCaret(caret.line, column + 1);
      modifiedFlags |= 1;
      UpdateBufferSummary(form);
    }
  }
  const ui::RichEdit::Position now = pane->Caret();
  pane->SetCaret(now.line, now.column);
}

// ---------------------------------------------------------------- events of the main window

void TMainForm::RichEdit1KeyDown(int& key, ui::ShiftState) { ScrollBufferView(*this, key); }

void TMainForm::RichEdit1KeyPress(char& key) { EditBufferDigit(*this, key); }

void TMainForm::RichEdit1SelectionChange() {
  const ui::RichEdit::Position caret = RichEdit1->Caret();
  const int c = caret.column;
  int index;
  if (c >= 9 && c <= 54) {
    index = (c - 8) / 3;
  } else if (c >= 59 && c <= 74) {
    index = c - 59;
  } else {
    return;
  }
  const int64_t address = static_cast<int64_t>(viewStartAddress) + 16 * static_cast<int64_t>(caret.line) + index;
  Edit3->SetText(Format("Cu:%04x", static_cast<unsigned>(address)));
}

void TMainForm::ScrollBar1Change() {
  const int64_t position = ScrollBar1->Position();
  const int64_t maximum = ScrollBar1->Max();
  // A view of fewer than 16 bytes has a maximum of 0: the hint stays at the top.
  const int64_t track = static_cast<int64_t>(ScrollBar1->Height()) - 57;
  const int64_t top = maximum > 0 ? track * position / maximum + 18 : 18;
  Edit1->SetBounds({Edit1->Bounds().left, ClampToInt32(top), Edit1->Width(), 23});
  // The hint shows while the user scrolls with the bar and goes when that
  // scrolling ends; a move by keys, a load or a search ends at once.
  Edit1->SetVisible(ScrollBar1->Tracking());
  viewStartAddress = ClampToInt32(position * 16);
  RedrawHexView(*this);
  Edit1->SetText(Format("Start:%04X", static_cast<unsigned>(viewStartAddress)));
}

void TMainForm::ScrollBar1MouseLeave() { Edit1->Hide(); }

void TMainForm::ScrollBar1EndScroll() { Edit1->Hide(); }

void TMainForm::RichEdit1MouseWheel(int wheelDelta, bool& handled) {
  // Three lines a notch; the parts of a notch a fine wheel sends add up.
  constexpr int kNotch = 120;
  constexpr int kLinesPerNotch = 3;
  wheelRest += wheelDelta;
  const int notches = wheelRest / kNotch;
  wheelRest -= notches * kNotch;
  if (notches != 0) ScrollBar1->SetPosition(ScrollBar1->Position() - kLinesPerNotch * notches);
  handled = true;
}

void TMainForm::CodeBufferExecute() {
  viewStartAddress = 0;
  RedrawHexView(*this);
  ScrollBar1->SetPosition(0);
}

void TMainForm::DataBufferExecute() {
  const int64_t start = static_cast<int32_t>(deviceOut[DeviceOutDataStart]);
  const int64_t length = static_cast<int32_t>(deviceOut[DeviceOutDataLength]);
  // A module without a data area may give a start past its code and no length.
  if (start <= 0 || length <= 0) {
    ShowTextMessage("This chip has not data segment! *这个芯片没有数据段!");
    return;
  }
  viewStartAddress = ClampToInt32(start);
  viewLastAddress = ClampToInt32(start + length - 1);
  SetBufferScrollRange(*this);
  RedrawHexView(*this);
  ScrollBar1->SetPosition(viewStartAddress / 16);
}

void TMainForm::CopyExecute() {
  if (RichEdit1->HasSelection()) ui::SetClipboardText(RichEdit1->SelectedText());
}

void TMainForm::PrintExecute() {
  if (PrintDialog1->Execute()) RichEdit1->Print("");
}

void TMainForm::ConnectBufferTabEvents() {
  RichEdit1->OnKeyDown = [this](int& key, ui::ShiftState shift) { RichEdit1KeyDown(key, shift); };
  RichEdit1->OnKeyPress = [this](char& key) { RichEdit1KeyPress(key); };
  RichEdit1->OnSelectionChange = [this] { RichEdit1SelectionChange(); };
  ScrollBar1->OnChange = [this] { ScrollBar1Change(); };
  ScrollBar1->OnMouseLeave = [this] { ScrollBar1MouseLeave(); };
  ScrollBar1->OnEndScroll = [this] { ScrollBar1EndScroll(); };
  RichEdit1->OnMouseWheel = [this](int wheelDelta, bool& handled) { RichEdit1MouseWheel(wheelDelta, handled); };
  ButtonCode->OnClick = [this] { CodeBufferExecute(); };
  CodeBuffer->OnExecute = [this] { CodeBufferExecute(); };
  ButtonData->OnClick = [this] { DataBufferExecute(); };
  DataBuffer->OnExecute = [this] { DataBufferExecute(); };
  Copy->OnExecute = [this] { CopyExecute(); };
  Print->OnExecute = [this] { PrintExecute(); };
}
