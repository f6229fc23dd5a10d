#include "app/input_dlg.h"

TInputHexDlg* InputHexDlg = nullptr;

// Not built yet: the OK and Cancel handlers.
TInputHexDlg::TInputHexDlg() : ui::Form("InputHexDlg") {
  SetSize(260, 170);
  Edit1 = Add<ui::Edit>("Edit1");
  Edit1->SetBounds({16, 16, 100, 24});
  Edit1->SetText("0000");
  Edit2 = Add<ui::Edit>("Edit2");
  Edit2->SetBounds({16, 48, 100, 24});
  Edit2->SetText("ffff");
  Edit3 = Add<ui::Edit>("Edit3");
  Edit3->SetBounds({16, 80, 100, 24});
  Edit3->SetText("ff");
  OKBtn = Add<ui::Button>("OKBtn");
  OKBtn->SetCaption("OK");
  OKBtn->SetBounds({140, 16, 96, 28});
  CancelBtn = Add<ui::Button>("CancelBtn");
  CancelBtn->SetCaption("Cancel");
  CancelBtn->SetBounds({140, 52, 96, 28});
}
