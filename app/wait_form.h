#pragma once
// The splash window shown while the forms are created at start-up.
#include "ui/controls.h"

class TWaitForm : public ui::Form {
 public:
  TWaitForm();
  ui::Image* Image1;
  ui::Label* Label1;
};

extern TWaitForm* WaitForm;
