/*
 * Builds a small always-on-top tool window filled by one progress bar; losing activation makes the
 * window close itself.
 */
#include "app/disp_run.h"

TDispRun1* DispRun1 = nullptr;

TDispRun1::TDispRun1() : ui::Form("DispRun1") {
  stayOnTop = true;
  toolWindow = true;
  centred = true;
  SetSize(300, 60);
  ProgressBar1 = Add<ui::ProgressBar>("ProgressBar1");
  ProgressBar1->SetAlign(ui::Align::Client);
  OnDeactivate = [this] { FormDeactivate(); };
}

void TDispRun1::FormDeactivate() { Close(); }
