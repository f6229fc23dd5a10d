#pragma once
// The busy window shown while an FPGA bitstream is sent, while the self-test
// runs and while an external file converter works: a small tool window above all
// others with a bar that runs by itself (its position carries no meaning).
#include <cstdint>
#include <string>

#include "ui/controls.h"

class TDispTimer1 : public ui::Form {
 public:
  TDispTimer1();
  ui::ProgressBar* ProgressBar1;
};

extern TDispTimer1* DispTimer1;

// Shows the window with its bar at 100; count is accepted and not used.
void ShowProgressWindow(int32_t count);
// Hides the window.
void HideProgressWindow();
// Takes a step text of the self-test and does nothing with it.
void TraceText(const std::string& text);
