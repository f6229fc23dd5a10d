/*
 * Builds the settings dialog, runs its clock while it is open and reads its number texts as 32-bit
 * values. The controls themselves hold the stamping state: OK copies the pin check into a global
 * and then starts the stamping, which reads the edits and boxes back through the two parse
 * functions here. Changes to the stamping fields mark modifiedFlags. Captions start out in English
 * and are replaced once Setting1 points to the form and LocalizeSettingsCaptions is called.
 */
#include "app/setting.h"

#include "app/hex_field.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "app/stamping.h"
#include "platform/clock.h"
#include "platform/letter_case.h"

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

ui::Label* AddLabel(ui::Component* parent, const char* name, const char* caption, ui::Rect bounds) {
  ui::Label* label = parent->Add<ui::Label>(name);
  label->SetCaption(caption);
  label->SetBounds(bounds);
  return label;
}

// A negative result ends the number in ParseNumberText. The decimal branch gives -1 for letters,
// so "12ab" reads as 12 there.
int DigitValue(char c, bool hex) {
  if (hex) return HexDigitValue(c);
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

}  // namespace

TSetting1::TSetting1() : ui::Form("Setting1") {
  SetCaption("Settings");
  SetSize(420, 300);
  PageControl1 = Add<ui::PageControl>("PageControl1");
  PageControl1->SetBounds({8, 8, 400, 220});
  TabSheet1 = PageControl1->AddPage("TabSheet1");
  TabSheet1->SetCaption("Increment");
  TabSheet2 = PageControl1->AddPage("TabSheet2");
  TabSheet2->SetCaption("Date");
  TabSheet3 = PageControl1->AddPage("TabSheet3");
  TabSheet3->SetCaption("Others");
  PageControl1->SetActivePage(TabSheet1);

  RadioGroup1 = TabSheet1->Add<ui::RadioGroup>("RadioGroup1");
  RadioGroup1->SetCaption("Format");
  RadioGroup1->SetBounds({260, 8, 120, 100});
  RadioGroup1->SetItems({"Hex", "Int", "Float"});
  // Index 0 makes ParseSettingNumber read hexadecimal, so the default address "0fff" below means
  // 4095.
  RadioGroup1->SetItemIndex(0);
  Label1 = AddLabel(TabSheet1, "Label1", "Start addr", {8, 12, 88, 20});
  Label2 = AddLabel(TabSheet1, "Label2", "Length", {8, 44, 88, 20});
  Label3 = AddLabel(TabSheet1, "Label3", "Value", {8, 76, 88, 20});
  Label4 = AddLabel(TabSheet1, "Label4", "Increment", {8, 108, 88, 20});
  Edit1 = AddEdit(TabSheet1, "Edit1", "0fff", {100, 8, 120, 24});
  Edit5 = AddEdit(TabSheet1, "Edit5", "2", {100, 40, 120, 24});
  Edit2 = AddEdit(TabSheet1, "Edit2", "00", {100, 72, 120, 24});
  Edit6 = AddEdit(TabSheet1, "Edit6", "1", {100, 104, 120, 24});
  CheckBox1 = AddCheckBox(TabSheet1, "CheckBox1", "Enabe", false, {8, 140, 160, 22});
  CheckBox6 = AddCheckBox(TabSheet1, "CheckBox6", "From lower addr", false, {180, 140, 160, 22});

  Label5 = AddLabel(TabSheet2, "Label5", "Start addr", {8, 12, 88, 20});
  Label6 = AddLabel(TabSheet2, "Label6", "16 char", {230, 12, 120, 20});
  Label7 = AddLabel(TabSheet2, "Label7", "Current time", {8, 44, 88, 20});
  Edit4 = AddEdit(TabSheet2, "Edit4", "0fe0", {100, 8, 120, 24});
  Edit3 = AddEdit(TabSheet2, "Edit3", "", {100, 40, 200, 24});
  // The user cannot type here because each clock tick replaces the text, and StampDate puts it
  // into the code buffer.
  Edit3->readOnly = true;
  CheckBox2 = AddCheckBox(TabSheet2, "CheckBox2", "Enabe", false, {8, 80, 160, 22});

  // Starts checked to agree with pinCheckEnabled, which starts at 1; OK copies the box into it.
  CheckBox4 = AddCheckBox(TabSheet3, "CheckBox4", "Detect pin", true, {8, 8, 240, 22});
  CheckBox5 = AddCheckBox(TabSheet3, "CheckBox5", "Test power", true, {8, 40, 240, 22});

  Timer1 = Add<ui::Timer>("Timer1");
  Timer1->SetInterval(1000);
  Button1 = Add<ui::Button>("Button1");
  Button1->SetCaption("OK");
  Button1->SetBounds({300, 236, 100, 30});

  // The clock starts with the time of day alone.
  Edit3->SetText(platform::TimeOfDayText());

  // The handlers are attached after the default texts and checks are set, so building the form
  // cannot mark anything as modified.
  Timer1->OnTimer = [this] { Timer1Timer(); };
  OnShow = [this] { FormPaint(); };
  OnClose = [this] { FormClose(); };
  Button1->OnClick = [this] { suitempButton1Click(); };
  // Edit3 is left out on purpose: its clock text changes every second and must not count as a
  // user's change.
  for (ui::Edit* edit : {Edit1, Edit2, Edit4, Edit5, Edit6}) edit->OnChange = [this] { suitempEdit6Change(); };
  for (ui::CheckBox* box : {CheckBox1, CheckBox2, CheckBox6}) box->OnClick = [this] { suitempEdit6Change(); };
}

// The first tick replaces the constructor's bare time of day with the full date and time.
void TSetting1::Timer1Timer() { Edit3->SetText(platform::DateTimeText()); }

// The window's first paint follows its showing: the clock runs from then on.
void TSetting1::FormPaint() { Timer1->SetRunning(true); }

void TSetting1::FormClose() { Timer1->SetRunning(false); }

// Takes over the pin check, stamps the buffer and closes. The stamping runs while the dialog is
// still open, so its messages appear before the window goes.
void TSetting1::suitempButton1Click() {
  pinCheckEnabled = CheckBox4->Checked() ? 1 : 0;
  // The main window's settings list shows the same "Pin-contact" state.
  if (MainForm && MainForm->CheckListBox2->ItemCount() > 0) MainForm->CheckListBox2->SetChecked(0, pinCheckEnabled != 0);
  // The argument 1 advances the serial value before it is written: with its box checked, value
  // "00" and increment "1", the buffer receives 1 and Edit2 then shows "1". Unchecked stamps are
  // skipped.
  ApplySerialAndDateStamp(1);
  Close();
}

// Sets bit 2 alone, so marks that other code keeps in modifiedFlags survive.
void TSetting1::suitempEdit6Change() { modifiedFlags |= 4; }

// Each text holds the English and the Chinese caption, parted by '*'. A call before the form
// exists does nothing, so it has to be repeated after creation to take effect. The format group
// and the OK button keep their constructor captions.
void LocalizeSettingsCaptions() {
  TSetting1* s = Setting1;
  if (!s) return;
  s->SetCaption(PickLanguageText("Settings*设置"));
  s->TabSheet1->SetCaption(PickLanguageText("Increment*线性增量"));
  s->Label1->SetCaption(PickLanguageText("Start addr*起始地址"));
  s->Label2->SetCaption(PickLanguageText("Length*字节长度"));
  s->Label3->SetCaption(PickLanguageText("Value*初始数值:"));
  s->Label4->SetCaption(PickLanguageText("Increment*增量"));
  s->CheckBox1->SetCaption(PickLanguageText("Enabe*允许"));
  s->CheckBox6->SetCaption(PickLanguageText("From lower addr*从低地址开始"));
  s->TabSheet2->SetCaption(PickLanguageText("Date*日期和时间"));
  s->Label5->SetCaption(PickLanguageText("Start addr*起始地址"));
  s->Label6->SetCaption(PickLanguageText("16 char*共占用16字节"));
  s->Label7->SetCaption(PickLanguageText("Current time*当前时间"));
  s->CheckBox2->SetCaption(PickLanguageText("Enabe*允许"));
  s->TabSheet3->SetCaption(PickLanguageText("Others*其他"));
  s->CheckBox4->SetCaption(PickLanguageText("Detect pin*检测引脚接触状态"));
  s->CheckBox5->SetCaption(PickLanguageText("Test power*快速检测超限电流"));
}

int32_t ParseSettingNumber(const std::string& text) {
  // Without a dialog the text is read as hexadecimal, the same as the default format. "10" gives
  // 16 under "Hex" and 10 under "Int" or "Float".
  const bool hex = !Setting1 || Setting1->RadioGroup1->ItemIndex() == 0;
  return ParseNumberText(text, hex);
}

// Reads from left to right: blanks, one optional sign, an optional hex prefix, then digits up to
// the first character that is not one. In hex " -0x10" gives -16; an empty text gives 0, so
// callers cannot tell it from a real zero.
int32_t ParseNumberText(const std::string& text, bool hex) {
  size_t i = 0;
  while (i < text.size() && platform::IsAsciiSpace(text[i])) ++i;
  bool negative = false;
  // The index moves on only when a sign is there. A second sign is not a digit, so "--5" gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // "0x" is a prefix only when a digit follows; else the 0 is the number.
  if (hex && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      DigitValue(text[i + 2], true) >= 0) {
    i += 2;
  }
  // The value wraps at 32 bits, as the conversion into a 32-bit word does.
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], hex);
    if (digit < 0) break;
    // Unsigned arithmetic makes the wrap well defined: hex "1ffffffff" keeps its low 32 bits,
    // 0xFFFFFFFF, and is returned as -1.
    value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
  }
  // Negating as unsigned also covers hex "-80000000", whose magnitude has no positive 32-bit
  // signed counterpart.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int32_t EmptyInitHook() { return 0; }
