/*
 * Carries out actions of the main window and keeps the chip label in its status bar.
 * ConnectMainActions ties each action to a member function, which then runs when the action
 * executes. The self-test and the IC tester share one course: check the programmer model, run the
 * tool if its form exists, then call RestoreChipDesign. That last step reads moduleEntry and the
 * caption of TypeName to decide whether a chip's design is applied again.
 */
#include "app/main_actions.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/data_file_loading.h"
#include "app/ic_test.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/module_binding.h"
#include "app/self_win.h"
#include "app/setting.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "link/usb/programmer_usb.h"
#include "platform/beep.h"
#include "platform/process.h"

namespace {

constexpr int kPinContactItem = 0;

// The self-test and the IC tester leave a design of their own in the FPGA. A
// chosen chip whose module is bound gets its own design back (its options return
// to the script's defaults); otherwise the FPGA counts as holding no chip design.
void RestoreChipDesign(TMainForm& form) {
  if (moduleEntry != nullptr && form.TypeName->Caption() != "NoPart") {
    ApplyModule(form);
  } else {
    loadedBitstreamPath = "no_part";
  }
}

// The self-test and the IC tester need a programmer above ModelQel417.
bool HasOwnDesignTools() { return modelCode.load() > ModelQel417; }

}  // namespace

namespace {

// The status bar's label in English and Chinese.
constexpr const char* kChipLabel = "Chip:*器件:";
// Both forms are needed because the bar may still carry the label of the language in use before
// the switch.
constexpr const char* kChipLabels[] = {"Chip:", "器件:"};

}  // namespace

void ShowChipStatus() {
  if (MainForm) MainForm->StatusBar1->SetSimpleText(PickLanguageText(kChipLabel) + "  " + deviceName);
}

void RelabelChipStatus() {
  if (!MainForm) return;
  const std::string& text = MainForm->StatusBar1->SimpleText();
  for (const std::string label : kChipLabels) {
    if (text.compare(0, label.size(), label) == 0) {
      // Only the label is swapped; the blanks and whatever follows them are kept, so "Chip:  X"
      // becomes "器件:  X" in Chinese.
      MainForm->StatusBar1->SetSimpleText(PickLanguageText(kChipLabel) + text.substr(label.size()));
      return;
    }
  }
}

void LogBadPin(const std::string&, int pin) {
  char line[32];
  // The longest line, with pin -2147483648, takes 20 characters and the terminator, so it fits.
  std::snprintf(line, sizeof line, "Bad pin: %d", pin);
  LogLine(line);
}

// The file name is appended directly, so workDir must already end with a path separator.
std::string ManualPath() { return workDir + (languageFlag ? "Qelmar6Manual.pdf" : "Qelmar6Manual_e.pdf"); }

void TMainForm::ToolOpenExecute() {
  if (!OpenDialog->Execute()) return;
  LoadFileByExtension(*this, OpenDialog->fileName, 0);
}

void TMainForm::BackCheckProgrammerExecute() {
  if (!HasOwnDesignTools()) {
    ShowTextMessage("This modal not suport back-check!*这个型号的编程器没有自检功能！");
    return;
  }
  if (SelfWin) SelfWin->RunSelfTest();
  modifiedFlags = 32;
  // This must follow the test, since the test replaces the design that is put back here.
  RestoreChipDesign(*this);
}

void TMainForm::SettingsExecute() {
  LocalizeSettingsCaptions();
  if (Setting1) Setting1->ShowModal();
}

void TMainForm::IC_TesterExecute() {
  if (!HasOwnDesignTools()) {
    ShowTextMessage("This modal no suport IC testing!*这个型号的编程器没有IC测试功能!");
    return;
  }
  if (ICTestx) {
    ICTestx->PrepareIcTester();
    ICTestx->RadioGroup1->Choose(0);
    ICTestx->ShowModal();
  }
  // Runs after ShowModal has returned, and also when there is no tester form.
  RestoreChipDesign(*this);
}

void TMainForm::ProgrammerMessageExecute() {
  ClearLog();
  // strnlen bounds the read, as programmerId may fill its whole array without a terminating zero.
  LogLine(std::string(programmerId, strnlen(programmerId, sizeof programmerId)));
  LogLine("Qelmar Ver6.25");
  LogLine("USB driver ver " + std::to_string(usbDriverVersion));
  platform::MessageBeep(platform::kBeepDefault);
}

void TMainForm::ManualExecute() {
  // Results up to 32 are treated as failure, the convention of ShellExecute.
  if (platform::OpenWithDesktop(ManualPath()) <= 32) {
    ShowTextMessage("Can't open PDF file!*必须安装阅读PDF文件的软件才能打开！");
  }
}

void TMainForm::CheckListBox2ClickCheck() {
  const bool pinContact = CheckListBox2->Checked(kPinContactItem);
  pinCheckEnabled = pinContact ? 1 : 0;
  // The settings dialog shows the same option, so its check box is kept in step when that form
  // exists.
  if (Setting1) Setting1->CheckBox4->SetChecked(pinContact);
}

// The actions and CheckListBox2 must exist before this call, and the form must outlive the
// callbacks, which capture this.
void TMainForm::ConnectMainActions() {
  const std::pair<ui::Action*, void (TMainForm::*)()> actions[] = {
      {Open, &TMainForm::ToolOpenExecute},
      {ToolOpen, &TMainForm::ToolOpenExecute},
      {Fill, &TMainForm::FillExecute},
      {CheckSum, &TMainForm::CheckSumExecute},
      {Search, &TMainForm::SearchExecute},
      {LoadData, &TMainForm::LoadDataExecute},
      {BackCheckProgrammer, &TMainForm::BackCheckProgrammerExecute},
      {Settings, &TMainForm::SettingsExecute},
      {IC_Tester, &TMainForm::IC_TesterExecute},
      {ProgrammerMessage, &TMainForm::ProgrammerMessageExecute},
      {Manual, &TMainForm::ManualExecute},
  };
  for (const auto& [action, handler] : actions) {
    // The init-capture copies the member pointer, so the callback does not depend on the local
    // array after this function returns; a plain capture of a structured binding is not allowed
    // before C++20.
    action->OnExecute = [this, handler = handler] { (this->*handler)(); };
  }
  CheckListBox2->OnClickCheck = [this] { CheckListBox2ClickCheck(); };
}
