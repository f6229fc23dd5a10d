#pragma once
// The run window: a small tool window above all others, centred on the main
// window, with the running operation's title as caption and a progress bar.
#include "ui/controls.h"

class TDispRun1 : public ui::Form {
 public:
  TDispRun1();
  ui::ProgressBar* ProgressBar1;
  // The window closes itself whenever it loses activation.
  void FormDeactivate();
};

extern TDispRun1* DispRun1;
