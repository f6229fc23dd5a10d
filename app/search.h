#pragma once
// The byte search window of the code buffer: the pattern as text and as
// hexadecimal digit pairs, kept in step.
#include "ui/controls.h"

class TSearchTool : public ui::Form {
 public:
  TSearchTool();
  ui::Label* Label1;  // "ASCII"
  ui::Edit* Edit1;
  ui::Label* Label2;  // "HEX"
  ui::Edit* Edit2;
  ui::Button* FindNext;
};

extern TSearchTool* SearchTool;
