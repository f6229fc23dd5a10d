/*
 * Builds a small form whose button click parses the edit's text into hexValue.
 */
#include "app/input_hex.h"

#include "app/hex_field.h"

TGetHex* GetHex = nullptr;

TGetHex::TGetHex() : ui::Form("GetHex") {
  SetSize(220, 110);
  Edit1 = Add<ui::Edit>("Edit1");
  Edit1->SetBounds({16, 16, 100, 24});
  Edit1->SetText("0000");
  Button1 = Add<ui::Button>("Button1");
  Button1->SetCaption("OK");
  Button1->SetBounds({124, 14, 80, 28});
  Button1->OnClick = [this] { Button1Click(); };
}

void TGetHex::Button1Click() {
  uint64_t value = 0;
  // Only the low 32 bits survive the casts, so a parsed 0xFFFFFFFF is stored as -1.
  if (ParseHexField(Edit1->Text(), value)) hexValue = static_cast<int32_t>(static_cast<uint32_t>(value));
}
