#pragma once
// A hexadecimal range-and-value dialog, created at start-up with the other forms;
// no action of the program shows it.
#include <cstdint>

#include "ui/controls.h"

class TInputHexDlg : public ui::Form {
 public:
  TInputHexDlg();
  ui::Edit* Edit1;  // start
  ui::Edit* Edit2;  // end
  ui::Edit* Edit3;  // value
  ui::Button* OKBtn;
  ui::Button* CancelBtn;
  int32_t inputStart = 0;
  int32_t inputEnd = 0;
  int32_t inputValue = 0;
  int32_t inputDone = 0;

  // The three fields as hexadecimal numbers (a field that holds none keeps the
  // old value); start and end above 0x1000001 become 0x1000001; inputDone := 1;
  // closes.
  void OKBtnClick();
  // inputDone := 0; closes.
  void CancelBtnClick();
};

extern TInputHexDlg* InputHexDlg;
