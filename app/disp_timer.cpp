/*
 * Creates the busy window and lets callers show or close it; both calls do nothing while no window
 * object exists.
 */
#include "app/disp_timer.h"

#include "app/messages.h"

TDispTimer1* DispTimer1 = nullptr;

TDispTimer1::TDispTimer1() : ui::Form("DispTimer1") {
  stayOnTop = true;
  toolWindow = true;
  centred = true;
  SetCaption("Waitting...");
  SetSize(260, 48);
  ProgressBar1 = Add<ui::ProgressBar>("ProgressBar1");
  ProgressBar1->SetAlign(ui::Align::Client);
  ProgressBar1->marquee = true;
}

void ShowProgressWindow(int32_t) {
  if (!DispTimer1) return;
  // Set again on each showing, because PickLanguageText picks the wording at the moment of the
  // call.
  DispTimer1->SetCaption(PickLanguageText("Waitting...*请稍候..."));
  DispTimer1->ShowForm();
  DispTimer1->ProgressBar1->SetPosition(100);
  // The caller blocks on the programmer next: paint the window now.
  DispTimer1->Repaint();
}

void HideProgressWindow() {
  if (DispTimer1) DispTimer1->Close();
}

void TraceText(const std::string&) {}
