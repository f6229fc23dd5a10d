#pragma once
// The dialog of the Fill and CheckSum actions; its caption ("Fill" or "Sum")
// selects the role.
#include "ui/controls.h"

class TFillDlg1 : public ui::Form {
 public:
  TFillDlg1();
  ui::Label *Label1, *Label2, *Label3;
  ui::Edit* Edit1;  // start address
  ui::Edit* Edit2;  // end address
  ui::Edit* Edit3;  // fill value or sum
  ui::Button* suiButton1;
  ui::Button* suiButton2;
};

extern TFillDlg1* FillDlg1;
