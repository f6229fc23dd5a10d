#include "app/fill_dlg.h"

TFillDlg1* FillDlg1 = nullptr;

// Not built yet: the captions by role and language, fill and sum.
TFillDlg1::TFillDlg1() : ui::Form("FillDlg1") {
  SetCaption("Fill");
  SetSize(280, 170);
  ui::Label** labels[] = {&Label1, &Label2, &Label3};
  ui::Edit** edits[] = {&Edit1, &Edit2, &Edit3};
  const char* texts[] = {"0000", "0ffff", "0ff"};
  for (int i = 0; i < 3; ++i) {
    *labels[i] = Add<ui::Label>("Label" + std::to_string(i + 1));
    (*labels[i])->SetBounds({16, 20 + 32 * i, 90, 20});
    *edits[i] = Add<ui::Edit>("Edit" + std::to_string(i + 1));
    (*edits[i])->SetBounds({110, 16 + 32 * i, 100, 24});
    (*edits[i])->SetText(texts[i]);
  }
  suiButton1 = Add<ui::Button>("suiButton1");
  suiButton1->SetBounds({40, 120, 90, 28});
  suiButton2 = Add<ui::Button>("suiButton2");
  suiButton2->SetBounds({150, 120, 90, 28});
}
