#pragma once
// The bad-pin dialog: the socket with the pins without contact marked, and the
// buttons Again, Cancel and Ignore.
#include "ui/controls.h"

class TShowBadPin : public ui::Form {
 public:
  TShowBadPin();
  ui::Label* Label1;
  ui::Image* Image1;
  ui::Button* Button3;  // Again
  ui::Button* Button1;  // Cancel
  ui::Button* Button2;  // Ignore
};

extern TShowBadPin* ShowBadPin;
