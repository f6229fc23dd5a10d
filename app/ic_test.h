#pragma once
// The logic IC tester: tests 74-series TTL and 4000/4500-series CMOS chips in the
// socket against the vector libraries of the working folder.
#include "ui/controls.h"

class TICTestx : public ui::Form {
 public:
  TICTestx();
  ui::RadioGroup* RadioGroup1;  // library: "74xxx", "40xxx", "45xxx"
  ui::ListBox* ListBox1;        // parts of the library
  ui::ListBox* ListBox2;        // search results
  ui::ComboBox* ComboBox1;      // supply level
  ui::Button* Test1;
  ui::Button* ButtonSearch1;
  ui::Button* CancelBtn;
  ui::Edit* Message;
  ui::Edit* Number;
  ui::Label *Label1, *Label2, *Label3;
};

extern TICTestx* ICTestx;
