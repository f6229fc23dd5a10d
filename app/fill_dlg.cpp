/*
 * Fills a range of the code buffer with one byte value or shows the sum of that range, and the
 * form's caption picks which. Both roles share the three fields and one button handler, which
 * parses the addresses, cuts the end to the buffer and then branches on the caption. A caller sets
 * the caption before showing the form, because OnShow relabels everything from it.
 */
#include "app/fill_dlg.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/hex_field.h"
#include "app/messages.h"
#include "app/shell_globals.h"

TFillDlg1* FillDlg1 = nullptr;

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
  suiButton1->isDefault = true;
  suiButton2 = Add<ui::Button>("suiButton2");
  suiButton2->SetBounds({150, 120, 90, 28});
  suiButton2->isCancel = true;  // Cancel, or Exit in the Sum role
  FormPaint();
  OnShow = [this] { FormPaint(); };
  suiButton1->OnClick = [this] { suitempsuiButton1Click(); };
  suiButton2->OnClick = [this] { suitempsuiButton2Click(); };
}

void TFillDlg1::FormPaint() {
  Label1->SetCaption(PickLanguageText("Start:*起始地址:"));
  Label2->SetCaption(PickLanguageText("End :*终止地址:"));
  if (Caption() == "Sum") {
    suiButton1->SetCaption(PickLanguageText("Sum*计算和"));
    suiButton2->SetCaption(PickLanguageText("Exit*退出"));
    Label3->SetCaption(PickLanguageText("Sum:*检查和:"));
  } else {
    Label3->SetCaption(PickLanguageText("Value:*填充值:"));
    suiButton1->SetCaption(PickLanguageText("OK*确认"));
    suiButton2->SetCaption(PickLanguageText("Cancel*放弃"));
  }
}

void TFillDlg1::suitempsuiButton1Click() {
  uint64_t start = 0;
  uint64_t end = 0;
  if (!ParseHexField(Edit1->Text(), start) || !ParseHexField(Edit2->Text(), end)) return;
  // The dialog does not bound the range: it ends at the last byte of the buffer.
  end = std::min<uint64_t>(end, kCodeBufferSize - 1);
  // A start past the buffer also ends up above the clamped end, so neither the sum nor the fill
  // touches memory outside it.
  const bool any = start <= end;
  if (Caption() == "Sum") {
    uint32_t sum = 0;
    if (any) {
      for (uint64_t i = start; i <= end; ++i) sum += codeBuffer[i];
    }
    char text[8];
    // The mask keeps the text at four digits: 258 bytes of FF add up to 100FE and show as 00FE.
    std::snprintf(text, sizeof text, "%04X", sum & 0xFFFF);
    Edit3->SetText(text);
    return;
  }
  // Edit3 is parsed in the Fill role only; in the Sum role it is output.
  uint64_t value = 0;
  if (!ParseHexField(Edit3->Text(), value)) return;
  // Both ends are included, hence the + 1; a value of 1234 fills with 34.
  if (any) std::memset(codeBuffer + start, static_cast<int>(value & 0xFF), static_cast<size_t>(end - start + 1));
  Close();
}

void TFillDlg1::suitempsuiButton2Click() { Close(); }
