#pragma once
// The settings dialog: the serial-number and date stamps written into the code
// buffer after every good chip, and the "Detect pin" and "Test power" options.
#include "ui/controls.h"

class TSetting1 : public ui::Form {
 public:
  TSetting1();
  ui::PageControl* PageControl1;
  ui::TabSheet *TabSheet1, *TabSheet2, *TabSheet3;  // serial number, date, others
  ui::RadioGroup* RadioGroup1;  // number format: "Hex", "Int", "Float"
  ui::Edit* Edit1;              // serial-number address
  ui::Edit* Edit5;              // serial-number length
  ui::Edit* Edit2;              // serial-number value
  ui::Edit* Edit6;              // increment
  ui::CheckBox* CheckBox1;      // serial-number stamp
  ui::CheckBox* CheckBox6;      // least significant byte first
  ui::Edit* Edit4;              // date-stamp address
  ui::Edit* Edit3;              // date and time text
  ui::CheckBox* CheckBox2;      // date stamp
  ui::CheckBox* CheckBox4;      // "Detect pin"
  ui::CheckBox* CheckBox5;      // "Test power"
  ui::Timer* Timer1;
  ui::Button* Button1;          // OK
};

extern TSetting1* Setting1;
