#pragma once
// The USB driver installer, shown at start-up instead of the normal run when no
// usable driver is installed.
#include "ui/controls.h"

class TChangeUsb1 : public ui::Form {
 public:
  TChangeUsb1();
  ui::Label* Label1;
  ui::Button* ButtonV10;
  ui::Button* ButtonV630;  // never visible
  ui::ProgressBar* ProgressBar1;
  ui::Timer* Timer1;
};

extern TChangeUsb1* ChangeUsb1;
