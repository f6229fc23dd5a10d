#include "app/search.h"

TSearchTool* SearchTool = nullptr;

// Not built yet: the search and the linked fields.
TSearchTool::TSearchTool() : ui::Form("SearchTool") {
  SetCaption("Search in file buffer");
  SetSize(360, 130);
  Label1 = Add<ui::Label>("Label1");
  Label1->SetCaption("ASCII");
  Label1->SetBounds({12, 18, 50, 20});
  Edit1 = Add<ui::Edit>("Edit1");
  Edit1->SetBounds({66, 14, 170, 24});
  Edit1->maxLength = 299;
  Label2 = Add<ui::Label>("Label2");
  Label2->SetCaption("HEX");
  Label2->SetBounds({12, 52, 50, 20});
  Edit2 = Add<ui::Edit>("Edit2");
  Edit2->SetBounds({66, 48, 170, 24});
  Edit2->maxLength = 600;
  FindNext = Add<ui::Button>("FindNext");
  FindNext->SetCaption("Find next");
  FindNext->SetBounds({248, 14, 96, 28});
}
