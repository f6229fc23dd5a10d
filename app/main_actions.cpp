#include "app/main_actions.h"

#include <cstdio>
#include <utility>

#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"

void ShowChipStatus() {
  if (MainForm) MainForm->StatusBar1->SetSimpleText("Chip:  " + deviceName);
}

void LogBadPin(const std::string&, int pin) {
  char line[32];
  std::snprintf(line, sizeof line, "Bad pin: %d", pin);
  LogLine(line);
}

void TMainForm::ConnectMainActions() {
  const std::pair<ui::Action*, void (TMainForm::*)()> actions[] = {
      {Fill, &TMainForm::FillExecute},
      {CheckSum, &TMainForm::CheckSumExecute},
      {Search, &TMainForm::SearchExecute},
      {LoadData, &TMainForm::LoadDataExecute},
  };
  for (const auto& [action, handler] : actions) {
    action->OnExecute = [this, handler = handler] { (this->*handler)(); };
  }
}
