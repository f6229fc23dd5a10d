#pragma once
// The byte search window of the code buffer: the pattern as text and as
// hexadecimal digit pairs, kept in step, and "Find next", which goes on behind
// the previous match.
#include <cstdint>

#include "ui/controls.h"

class TMainForm;

// The longest pattern, in bytes (two hexadecimal digits each).
constexpr int kSearchPatternLimit = 300;

// Where the next search starts; only a failed search sets it back to 0.
extern int32_t searchPosition;

class TSearchTool : public ui::Form {
 public:
  TSearchTool();
  ui::Label* Label1;  // "ASCII"
  ui::Edit* Edit1;
  ui::Label* Label2;  // "HEX"
  ui::Edit* Edit2;
  ui::Button* FindNext;

  // Searches the code buffer for the pattern of Edit2 from searchPosition on;
  // a match is shown in the hex pane, no match says "Not find!".
  void FindNextClick();
  // The text field's characters become digit pairs in the hexadecimal field.
  void Edit1KeyUp(int& key, ui::ShiftState shift);
  // The hexadecimal field's pairs become characters in the text field ('.' for
  // bytes outside 0x20..0x7F).
  void Edit2KeyUp(int& key, ui::ShiftState shift);
};

extern TSearchTool* SearchTool;

// The bytes of a pattern typed as hexadecimal digit pairs: pairs from the start
// up to the first pair that is not two hexadecimal digits, at most
// kSearchPatternLimit of them; an odd last digit is dropped.
std::vector<uint8_t> SearchPatternBytes(const std::string& digits);

// Shows the 256-byte page holding the address in the hex pane and selects the
// two digits of its byte.
void HighlightBufferMatch(TMainForm& form, int32_t address, int32_t length);
