/*
 * Lays out the driver installer form with fixed positions: a label, two buttons, a progress bar
 * and a timer.
 */
#include "link/usb/driver_installer.h"

// Null until the form is created; the constructor does not set it.
TChangeUsb1* ChangeUsb1 = nullptr;

// Not built yet: the installation and its watch.
TChangeUsb1::TChangeUsb1() : ui::Form("ChangeUsb1") {
  SetCaption("USB driver");
  SetSize(320, 160);
  centred = true;
  Label1 = Add<ui::Label>("Label1");
  Label1->SetBounds({16, 16, 280, 20});
  ButtonV10 = Add<ui::Button>("ButtonV10");
  ButtonV10->SetBounds({16, 48, 160, 28});
  ButtonV630 = Add<ui::Button>("ButtonV630");
  ButtonV630->SetBounds({184, 48, 120, 28});
  ButtonV630->SetVisible(false);
  ProgressBar1 = Add<ui::ProgressBar>("ProgressBar1");
  ProgressBar1->SetBounds({16, 92, 288, 20});
  ProgressBar1->SetMax(30);
  Timer1 = Add<ui::Timer>("Timer1");
  Timer1->SetInterval(1000);
}
