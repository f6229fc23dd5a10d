#include "support/fixture.h"

#include "app/disp_run.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "link/usb/bulk_transport.h"
#include "platform/exit.h"
#include "platform/state_reset.h"

namespace qeltest {

void ProgramFixture::SetUp() {
  ui::SetBackend(&ui);
  platform::ResetProgramState();
  platform::SetExitHook([](int code) { throw platform::ProgramExit(code); });
  platform::SetBeepSink([this](const platform::BeepEvent& beep) { beeps.push_back(beep); });
  SetBulkTransport(&programmer);
  CreateForm(MainForm);
  CreateForm(DispRun1);
}

void ProgramFixture::TearDown() {
  DestroyAllForms();
  SetBulkTransport(nullptr);
  platform::SetBeepSink({});
  platform::SetExitHook({});
  platform::ResetProgramState();
  ui::SetBackend(nullptr);
}

std::vector<std::string> ProgramFixture::LogLines() const {
  return MainForm ? MainForm->RichEdit2->LineTexts() : std::vector<std::string>{};
}

uint32_t ProgramFixture::LogLineColor(int line) const { return MainForm->RichEdit2->ColorAt(line, 0); }

void BareProgramFixture::SetUp() {
  ProgramFixture::SetUp();
  DestroyAllForms();
}

}  // namespace qeltest
