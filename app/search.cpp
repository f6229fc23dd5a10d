/*
 * Finds a byte pattern in codeBuffer and selects the match in the hex view. Each edit field
 * rebuilds the other on key release, but the search reads the HEX field alone. A click on FindNext
 * turns its digits into bytes, scans from searchPosition up to codeLastAddress, and on a match
 * moves searchPosition behind it and hands the address to HighlightBufferMatch. That position is
 * kept between clicks and cleared by the registered state reset.
 */
#include "app/search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/buffer_view.h"
#include "app/hex_field.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "platform/state_reset.h"

TSearchTool* SearchTool = nullptr;
int32_t searchPosition = 0;

namespace {

const bool registered = platform::RegisterStateReset("search", [] { searchPosition = 0; });

// The first p in [from, before) where the pattern equals the buffer's bytes;
// bytes past the end of the buffer never match. -1 when there is none.
int64_t FindPattern(const std::vector<uint8_t>& pattern, int64_t from, int64_t before) {
  if (from >= before) return -1;
  if (pattern.empty()) return from;
  const int64_t length = static_cast<int64_t>(pattern.size());
  // The first bound limits only where a match may start: with before at 100 and a 4-byte pattern,
  // a match at 99 still counts if the buffer holds all its bytes. The second keeps memcmp from
  // reading past the buffer's end.
  const int64_t lastStart = std::min<int64_t>(before - 1, kCodeBufferSize - length);
  for (int64_t p = from; p <= lastStart; ++p) {
    const void* hit = std::memchr(codeBuffer + p, pattern[0], static_cast<size_t>(lastStart - p + 1));
    if (!hit) return -1;
    // Jumping to the hit skips bytes that cannot start a match; if the rest differs, ++p resumes
    // one byte later, so overlapping candidates are still tried.
    p = static_cast<const uint8_t*>(hit) - codeBuffer;
    if (std::memcmp(codeBuffer + p, pattern.data(), pattern.size()) == 0) return p;
  }
  return -1;
}

}  // namespace

std::vector<uint8_t> SearchPatternBytes(const std::string& digits) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < digits.size() && bytes.size() < kSearchPatternLimit; i += 2) {
    const int high = HexDigitValue(digits[i]);
    const int low = HexDigitValue(digits[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

TSearchTool::TSearchTool() : ui::Form("SearchTool") {
  SetCaption("Search in file buffer");
  SetSize(360, 130);
  Label1 = Add<ui::Label>("Label1");
  Label1->SetCaption("ASCII");
  Label1->SetBounds({12, 18, 50, 20});
  Edit1 = Add<ui::Edit>("Edit1");
  Edit1->SetBounds({66, 14, 170, 24});
  Edit1->maxLength = kSearchPatternLimit - 1;
  Label2 = Add<ui::Label>("Label2");
  Label2->SetCaption("HEX");
  Label2->SetBounds({12, 52, 50, 20});
  Edit2 = Add<ui::Edit>("Edit2");
  Edit2->SetBounds({66, 48, 170, 24});
  Edit2->maxLength = 2 * kSearchPatternLimit;
  FindNext = Add<ui::Button>("FindNext");
  FindNext->SetCaption("Find next");
  FindNext->SetBounds({248, 14, 96, 28});
  // Enter in either field finds the next match.
  FindNext->isDefault = true;
  FindNext->OnClick = [this] { FindNextClick(); };
  Edit1->OnKeyUp = [this](int& key, ui::ShiftState shift) { Edit1KeyUp(key, shift); };
  Edit2->OnKeyUp = [this](int& key, ui::ShiftState shift) { Edit2KeyUp(key, shift); };
}

void TSearchTool::Edit1KeyUp(int&, ui::ShiftState) {
  const std::string& text = Edit1->Text();
  std::string digits;
  const size_t count = std::min<size_t>(text.size(), kSearchPatternLimit);
  for (size_t i = 0; i < count; ++i) {
    char pair[3];
    // Without the cast, a byte such as 0xE4 would be sign-extended where char is signed and print
    // as FFFFFFE4, of which pair could hold only FF.
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(text[i]));
    digits += pair;
  }
  Edit2->SetText(digits);
}

void TSearchTool::Edit2KeyUp(int&, ui::ShiftState) {
  std::string text;
  for (uint8_t byte : SearchPatternBytes(Edit2->Text())) {
    text += byte >= 0x20 && byte <= 0x7F ? static_cast<char>(byte) : '.';
  }
  Edit1->SetText(text);
}

void TSearchTool::FindNextClick() {
  const std::vector<uint8_t> pattern = SearchPatternBytes(Edit2->Text());
  const int64_t before = std::min<int64_t>(codeLastAddress, kCodeBufferSize);
  const int64_t match = FindPattern(pattern, std::max<int64_t>(searchPosition, 0), before);
  if (match < 0) {
    searchPosition = 0;
    ShowTextMessage("Not find!*没有找到!");
    return;
  }
  const int32_t length = static_cast<int32_t>(pattern.size());
  // The next search starts behind the whole match, so successive matches do not overlap: AA AA in
  // a run of four AA bytes at 0 is found at 0 and then at 2.
  searchPosition = static_cast<int32_t>(match) + length;
  if (MainForm) HighlightBufferMatch(*MainForm, static_cast<int32_t>(match), length);
}

void HighlightBufferMatch(TMainForm& form, int32_t address, int32_t) {
  viewStartAddress = address & ~0xFF;
  RedrawHexView(form);
  form.ScrollBar1->SetPosition(viewStartAddress / 16);
  // The page may start elsewhere when the view's range ends before the match.
  const int64_t offset = static_cast<int64_t>(address) - viewStartAddress;
  const int line = static_cast<int>(offset / 16);
  if (offset < 0 || line >= form.RichEdit1->LineCount()) return;
  const int k = static_cast<int>(offset % 16);
  // Nine characters precede the first byte and each byte takes three. For address 0x1234 in a page
  // starting at 0x1200, line is 3 and k is 4, so column is 21.
  int column = 9 + 3 * k;
  if (static_cast<int32_t>(deviceOut[DeviceOutBufferMode]) == BufferWords) {
    // Word view: the high byte of each word is shown first.
    column = 9 + 5 * (k / 2) + (k % 2 == 1 ? 0 : 2);
  }
  form.RichEdit1->SetSelection({line, column}, {line, column + 2});
}
