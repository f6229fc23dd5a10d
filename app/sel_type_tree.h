#pragma once
// The device tree: categories, vendors and devices of the device list file in a
// three-level tree with a search key; the only way to the in-system list.
#include "ui/controls.h"

class TSelTypeTree1 : public ui::Form {
 public:
  TSelTypeTree1();
  ui::Label* Label5;
  ui::Edit* Edit4;  // search key
  ui::Button* ButtonSearch;
  ui::TreeView* TreeView1;
  ui::Button* SelTreeButton1;  // OK
  ui::Button* ButtonCancel;
  ui::RadioGroup* RadioGroup1;  // "ISP/PAR": parallel or in-system list
};

extern TSelTypeTree1* SelTypeTree1;
