#include "app/input_hex.h"

TGetHex* GetHex = nullptr;

// Not built yet: the OK handler.
TGetHex::TGetHex() : ui::Form("GetHex") {
  SetSize(220, 110);
  Edit1 = Add<ui::Edit>("Edit1");
  Edit1->SetBounds({16, 16, 100, 24});
  Edit1->SetText("0000");
  Button1 = Add<ui::Button>("Button1");
  Button1->SetCaption("OK");
  Button1->SetBounds({124, 14, 80, 28});
}
