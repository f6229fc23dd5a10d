#include "app/wait_form.h"

TWaitForm* WaitForm = nullptr;

// Not built yet: the splash picture.
TWaitForm::TWaitForm() : ui::Form("WaitForm") {
  stayOnTop = true;
  toolWindow = true;
  SetSize(300, 120);
  Image1 = Add<ui::Image>("Image1");
  Image1->SetAlign(ui::Align::Client);
  Label1 = Add<ui::Label>("Label1");
  Label1->SetBounds({8, 96, 284, 20});
}
