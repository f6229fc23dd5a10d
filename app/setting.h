#pragma once
// The settings dialog: the serial-number and date stamps written into the code
// buffer after every good chip, and the "Detect pin" and "Test power" options.
// Its texts and check boxes are the stamping state (the current serial value
// lives in Edit2); project files carry them.
#include <cstdint>
#include <string>

#include "ui/controls.h"

class TSetting1 : public ui::Form {
 public:
  TSetting1();
  ui::PageControl* PageControl1;
  ui::TabSheet *TabSheet1, *TabSheet2, *TabSheet3;  // serial number, date, others
  ui::RadioGroup* RadioGroup1;  // number format: "Hex", "Int", "Float" (index 0 hex, else decimal)
  ui::Label *Label1, *Label2, *Label3, *Label4;  // serial page: address, length, value, increment
  ui::Edit* Edit1;              // serial-number address
  ui::Edit* Edit5;              // serial-number length in bytes (decimal)
  ui::Edit* Edit2;              // serial-number value, rewritten with each new value
  ui::Edit* Edit6;              // increment (decimal)
  ui::CheckBox* CheckBox1;      // serial-number stamp
  ui::CheckBox* CheckBox6;      // least significant byte at the lowest address
  ui::Label *Label5, *Label6, *Label7;  // date page: address, "16 char", current time
  ui::Edit* Edit4;              // date-stamp address
  ui::Edit* Edit3;              // date and time text (also the stamped text)
  ui::CheckBox* CheckBox2;      // date stamp
  ui::CheckBox* CheckBox4;      // "Detect pin"
  ui::CheckBox* CheckBox5;      // "Test power"
  ui::Timer* Timer1;            // 1 s clock of Edit3 while the dialog is shown
  ui::Button* Button1;          // OK

  void Timer1Timer();
  void FormPaint();
  void FormClose();
  void suitempButton1Click();
  // The change handler of Edit1, Edit2, Edit4, Edit5, Edit6, CheckBox1, CheckBox2, CheckBox6.
  void suitempEdit6Change();
};

extern TSetting1* Setting1;

// Sets the dialog's captions for the language.
void LocalizeSettingsCaptions();

// A number of the dialog in its format: hexadecimal when "Hex" is chosen,
// decimal otherwise; blanks, a sign and (in hex) "0x" may lead; 0 when the text
// holds no number.
int32_t ParseSettingNumber(const std::string& text);
// The same reading in a given base (hex or decimal); lengths and increments are
// read as decimal.
int32_t ParseNumberText(const std::string& text, bool hex);

// Takes nothing, does nothing, returns 0; the inits of a few modules call it.
int32_t EmptyInitHook();
