#pragma once
// The busy window shown while an FPGA bitstream is sent, while the self-test
// runs and while an external file converter works.
#include "ui/controls.h"

class TDispTimer1 : public ui::Form {
 public:
  TDispTimer1();
  ui::ProgressBar* ProgressBar1;
};

extern TDispTimer1* DispTimer1;
