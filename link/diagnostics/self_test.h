#pragma once
// The form that holds the programmer's self-test. It is never shown: every report
// of the self-test goes to the main window's log.
#include "ui/controls.h"

class TSelfWin : public ui::Form {
 public:
  TSelfWin();
};

extern TSelfWin* SelfWin;
