#pragma once
// The main window's bilingual caption list: buttons, tool-bar hints, menu
// captions and the right-hand tabs, each with its English half, '*' and its
// Chinese half. ApplyMainFormLanguage (TMainForm) applies it in order.
#include <vector>

#include "ui/component.h"

class TMainForm;

struct CaptionListEntry {
  ui::Component* control;
  bool hint;         // the text goes to the hint (tool-bar actions), else the caption
  const char* text;  // English half, '*', Chinese half
};

std::vector<CaptionListEntry> MainFormCaptionList(TMainForm& form);
