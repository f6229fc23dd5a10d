#include "app/ic_test.h"

TICTestx* ICTestx = nullptr;

// Not built yet: the libraries, the tests and the search.
TICTestx::TICTestx() : ui::Form("ICTestx") {
  SetCaption("IC tester");
  SetSize(460, 360);
  RadioGroup1 = Add<ui::RadioGroup>("RadioGroup1");
  RadioGroup1->SetCaption("Serial");
  RadioGroup1->SetBounds({8, 8, 120, 100});
  RadioGroup1->SetItems({"74xxx", "40xxx", "45xxx"});
  Label2 = Add<ui::Label>("Label2");
  Label2->SetBounds({136, 8, 140, 20});
  ListBox1 = Add<ui::ListBox>("ListBox1");
  ListBox1->SetBounds({136, 30, 140, 230});
  Label1 = Add<ui::Label>("Label1");
  Label1->SetBounds({284, 8, 160, 20});
  ListBox2 = Add<ui::ListBox>("ListBox2");
  ListBox2->SetBounds({284, 30, 160, 230});
  ComboBox1 = Add<ui::ComboBox>("ComboBox1");
  ComboBox1->SetBounds({8, 120, 120, 24});
  ComboBox1->SetItems({"Voltage=5.0V", "Voltage=4.2V", "Voltage=3.3V", "Voltage=2.5V", " "});
  Label3 = Add<ui::Label>("Label3");
  Label3->SetBounds({8, 270, 60, 20});
  Message = Add<ui::Edit>("Message");
  Message->SetBounds({70, 268, 206, 24});
  Message->readOnly = true;
  Number = Add<ui::Edit>("Number");
  Number->SetBounds({284, 268, 160, 24});
  Number->readOnly = true;
  Test1 = Add<ui::Button>("Test1");
  Test1->SetBounds({8, 310, 100, 30});
  ButtonSearch1 = Add<ui::Button>("ButtonSearch1");
  ButtonSearch1->SetBounds({116, 310, 160, 30});
  CancelBtn = Add<ui::Button>("CancelBtn");
  CancelBtn->SetBounds({344, 310, 100, 30});
}
