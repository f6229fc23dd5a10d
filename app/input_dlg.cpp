/*
 * Takes a start, an end and a value as hexadecimal text and keeps them as numbers in the form,
 * where inputDone tells OK (1) from Cancel (0).
 */
#include "app/input_dlg.h"

#include <algorithm>

#include "app/hex_field.h"

TInputHexDlg* InputHexDlg = nullptr;

namespace {

constexpr uint64_t kHighestAddress = 0x1000001;

void ReadField(const ui::Edit& edit, int32_t& target, bool bounded) {
  uint64_t value = 0;
  // Returning early leaves the target with its earlier number.
  if (!ParseHexField(edit.Text(), value)) return;
  // An address above the limit stops there; the value keeps its low 32 bits.
  value = bounded ? std::min(value, kHighestAddress) : value & 0xFFFFFFFFu;
  // The value may use all 32 bits, so FFFFFFFF is stored as -1; bounded addresses stay positive.
  target = static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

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
  OKBtn->OnClick = [this] { OKBtnClick(); };
  CancelBtn = Add<ui::Button>("CancelBtn");
  CancelBtn->SetCaption("Cancel");
  CancelBtn->SetBounds({140, 52, 96, 28});
  CancelBtn->isCancel = true;
  CancelBtn->OnClick = [this] { CancelBtnClick(); };
}

void TInputHexDlg::OKBtnClick() {
  ReadField(*Edit1, inputStart, true);
  ReadField(*Edit2, inputEnd, true);
  ReadField(*Edit3, inputValue, false);
  // Set before closing, so it is in place for whatever runs once the dialog is gone.
  inputDone = 1;
  Close();
}

void TInputHexDlg::CancelBtnClick() {
  // The numbers of the last OK stay; only the flag changes.
  inputDone = 0;
  Close();
}
