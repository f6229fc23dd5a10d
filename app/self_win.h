#pragma once
// The form that holds the programmer's self-test. It is never shown: the test
// reports in the main window's log.
#include "link/diagnostics/self_test.h"
#include "ui/controls.h"

class TSelfWin : public ui::Form, public ProgrammerSelfTest {
 public:
  TSelfWin();
};

extern TSelfWin* SelfWin;
