#pragma once
// The bad-pin dialog: the socket with every pin marked green and the pins without
// contact marked red, and the buttons Again, Cancel and Ignore.
#include <cstdint>

#include "ui/controls.h"

class TShowBadPin : public ui::Form {
 public:
  TShowBadPin();
  ui::Label* Label1;
  ui::Image* Image1;  // the socket picture, 121 x 233
  ui::Button* Button3;  // Again
  ui::Button* Button1;  // Cancel
  ui::Button* Button2;  // Ignore

  // The form's result: 3 Again, 2 Ignore, 0 Cancel. Each button closes the form.
  void Button1Click();
  void Button2Click();
  void Button3Click();
};

extern TShowBadPin* ShowBadPin;

// Sets the dialog's texts and draws the socket with the bad pins of the list (ended
// by a 0 entry).
void DrawBadPins(TShowBadPin& form, const int32_t* badPins);
