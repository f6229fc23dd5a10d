#include "app/disp_timer.h"

TDispTimer1* DispTimer1 = nullptr;

// Not built yet: showing and hiding the window.
TDispTimer1::TDispTimer1() : ui::Form("DispTimer1") {
  SetCaption("Waitting...");
  stayOnTop = true;
  toolWindow = true;
  SetSize(300, 60);
  ProgressBar1 = Add<ui::ProgressBar>("ProgressBar1");
  ProgressBar1->SetAlign(ui::Align::Client);
  ProgressBar1->marquee = true;
}
