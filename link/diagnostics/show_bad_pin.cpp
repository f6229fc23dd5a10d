/*
 * Builds the bad-pin form: the constructor places a label across the top, the image at the left
 * and three buttons, 40 apart, to its right.
 */
#include "link/diagnostics/show_bad_pin.h"

// Starts null; the constructor does not set it.
TShowBadPin* ShowBadPin = nullptr;

// Not built yet: drawing the socket and the buttons' results.
TShowBadPin::TShowBadPin() : ui::Form("ShowBadPin") {
  SetSize(300, 320);
  Label1 = Add<ui::Label>("Label1");
  Label1->SetBounds({8, 8, 280, 20});
  Image1 = Add<ui::Image>("Image1");
  Image1->SetBounds({8, 32, 121, 233});
  Button3 = Add<ui::Button>("Button3");
  Button3->SetBounds({150, 40, 120, 28});
  Button1 = Add<ui::Button>("Button1");
  Button1->SetBounds({150, 80, 120, 28});
  Button2 = Add<ui::Button>("Button2");
  Button2->SetBounds({150, 120, 120, 28});
}
