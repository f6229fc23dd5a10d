#pragma once
// The dialog of the Fill and CheckSum actions; its caption ("Fill" or "Sum")
// selects the role. The three fields keep their texts from one use to the next.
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

  // Captions of the role the form's caption names, in the current language
  // (run each time the dialog comes up).
  void FormPaint();
  // Fill: bytes start..end take the value's low byte and the dialog closes.
  // Sum: the 16-bit sum of bytes start..end shows in Edit3; the dialog stays.
  // The range ends at the last byte of the code buffer; a start above the end
  // fills nothing and sums to 0000. A field that holds no hexadecimal number
  // does neither: the dialog stays open with everything as it was.
  void suitempsuiButton1Click();
  // Closes the dialog.
  void suitempsuiButton2Click();
};

extern TFillDlg1* FillDlg1;
