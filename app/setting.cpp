#include "app/setting.h"

TSetting1* Setting1 = nullptr;

namespace {

ui::Edit* AddEdit(ui::Component* parent, const char* name, const char* text, ui::Rect bounds) {
  ui::Edit* edit = parent->Add<ui::Edit>(name);
  edit->SetBounds(bounds);
  edit->SetText(text);
  return edit;
}

ui::CheckBox* AddCheckBox(ui::Component* parent, const char* name, const char* caption, bool checked,
                          ui::Rect bounds) {
  ui::CheckBox* box = parent->Add<ui::CheckBox>(name);
  box->SetCaption(caption);
  box->SetBounds(bounds);
  box->SetChecked(checked);
  return box;
}

}  // namespace

// Not built yet: the stamps, the captions by language and the clock.
TSetting1::TSetting1() : ui::Form("Setting1") {
  SetCaption("Settings");
  SetSize(420, 300);
  PageControl1 = Add<ui::PageControl>("PageControl1");
  PageControl1->SetBounds({8, 8, 400, 220});
  TabSheet1 = PageControl1->AddPage("TabSheet1");
  TabSheet1->SetCaption("Serial number");
  TabSheet2 = PageControl1->AddPage("TabSheet2");
  TabSheet2->SetCaption("Date");
  TabSheet3 = PageControl1->AddPage("TabSheet3");
  TabSheet3->SetCaption("Others");
  PageControl1->SetActivePage(TabSheet1);

  RadioGroup1 = TabSheet1->Add<ui::RadioGroup>("RadioGroup1");
  RadioGroup1->SetCaption("Format");
  RadioGroup1->SetBounds({260, 8, 120, 100});
  RadioGroup1->SetItems({"Hex", "Int", "Float"});
  RadioGroup1->SetItemIndex(0);
  Edit1 = AddEdit(TabSheet1, "Edit1", "0fff", {100, 8, 120, 24});
  Edit5 = AddEdit(TabSheet1, "Edit5", "2", {100, 40, 120, 24});
  Edit2 = AddEdit(TabSheet1, "Edit2", "00", {100, 72, 120, 24});
  Edit6 = AddEdit(TabSheet1, "Edit6", "1", {100, 104, 120, 24});
  CheckBox1 = AddCheckBox(TabSheet1, "CheckBox1", "Serial number", false, {8, 140, 160, 22});
  CheckBox6 = AddCheckBox(TabSheet1, "CheckBox6", "Low byte first", false, {180, 140, 160, 22});

  Edit4 = AddEdit(TabSheet2, "Edit4", "0fe0", {100, 8, 120, 24});
  Edit3 = AddEdit(TabSheet2, "Edit3", "", {100, 40, 200, 24});
  Edit3->readOnly = true;
  CheckBox2 = AddCheckBox(TabSheet2, "CheckBox2", "Date stamp", false, {8, 80, 160, 22});

  CheckBox4 = AddCheckBox(TabSheet3, "CheckBox4", "Detect pin", true, {8, 8, 160, 22});
  CheckBox5 = AddCheckBox(TabSheet3, "CheckBox5", "Test power", true, {8, 40, 160, 22});

  Timer1 = Add<ui::Timer>("Timer1");
  Timer1->SetInterval(1000);
  Button1 = Add<ui::Button>("Button1");
  Button1->SetCaption("OK");
  Button1->SetBounds({300, 236, 100, 30});
}
