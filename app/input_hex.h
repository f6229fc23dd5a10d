#pragma once
// A one-value hexadecimal input dialog, created at start-up with the other forms;
// no action of the program shows it.
#include <cstdint>

#include "ui/controls.h"

class TGetHex : public ui::Form {
 public:
  TGetHex();
  ui::Edit* Edit1;
  ui::Button* Button1;
  int32_t hexValue = 0;

  // hexValue takes the hexadecimal value of Edit1 (kept when the field holds
  // none); the dialog stays open.
  void Button1Click();
};

extern TGetHex* GetHex;
