#include "app/sel_type_tree.h"

TSelTypeTree1* SelTypeTree1 = nullptr;

// Not built yet: loading the list, the tree and the choice.
TSelTypeTree1::TSelTypeTree1() : ui::Form("SelTypeTree1") {
  SetCaption("Device tree");
  SetSize(420, 460);
  Label5 = Add<ui::Label>("Label5");
  Label5->SetCaption("Search key");
  Label5->SetBounds({8, 12, 80, 20});
  Edit4 = Add<ui::Edit>("Edit4");
  Edit4->SetBounds({92, 8, 180, 24});
  ButtonSearch = Add<ui::Button>("ButtonSearch");
  ButtonSearch->SetCaption("Search");
  ButtonSearch->SetBounds({280, 6, 120, 28});
  TreeView1 = Add<ui::TreeView>("TreeView1");
  TreeView1->SetBounds({8, 42, 392, 320});
  RadioGroup1 = Add<ui::RadioGroup>("RadioGroup1");
  RadioGroup1->SetCaption("ISP/PAR");
  RadioGroup1->SetBounds({8, 368, 180, 44});
  RadioGroup1->SetItems({"Parallel", "ISP"});
  RadioGroup1->columns = 2;
  RadioGroup1->SetItemIndex(0);
  SelTreeButton1 = Add<ui::Button>("SelTreeButton1");
  SelTreeButton1->SetCaption("OK");
  SelTreeButton1->SetBounds({200, 380, 96, 30});
  ButtonCancel = Add<ui::Button>("ButtonCancel");
  ButtonCancel->SetCaption("Cancel");
  ButtonCancel->SetBounds({304, 380, 96, 30});
}
