/*
 * Runs the wait between two chips of a continuous run and carries out the last checks and the
 * loading of start-up. ShowAutoProgramDialog resets the one shared window, starts its timer and
 * blocks while the window is modal; the timer ticks drive a small state machine from an empty
 * socket to an accepted chip. EndWait stores the result before closing, and the blocked call then
 * returns it. CompleteStartUp is a separate path that goes from driver to programmer to file and
 * stops at the first check that fails.
 */
#include "app/autopro.h"

#include <cstdio>

#include "app/data_file_loading.h"
#include "app/driver_installer.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/program_start.h"
#include "app/project_files.h"
#include "app/self_win.h"
#include "app/shell_globals.h"
#include "app/start_file.h"
#include "link/diagnostics/pin_check.h"
#include "link/protocol/command_stream.h"
#include "link/usb/bulk_transport.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/file_types.h"
#include "platform/paths.h"
#include "platform/state_reset.h"
#include "ui/backend.h"

TAutoPro1* AutoPro1 = nullptr;
int32_t autoTicks = 0;

namespace {

const bool registered = platform::RegisterStateReset("autopro", [] { autoTicks = 0; });

// Zero-based, so the list needs at least four items before this one may be queried.
constexpr int kSaveProjectItem = 3;
// From this many pins without contact the chip is taken as not seated at all.
constexpr int32_t kManyBadPins = 4;

}  // namespace

TAutoPro1::TAutoPro1() : ui::Form("AutoPro1") {
  SetSize(260, 120);
  stayOnTop = true;
  toolWindow = true;
  centred = false;
  Edit1 = Add<ui::Edit>("Edit1");
  Edit1->SetBounds({8, 8, 236, 24});
  Edit1->readOnly = true;
  Label2 = Add<ui::Label>("Label2");
  Label2->SetBounds({8, 40, 236, 16});
  Label2->SetVisible(false);
  Label1 = Add<ui::Label>("Label1");
  Label1->SetBounds({8, 60, 120, 16});
  Label1->SetVisible(false);
  Button1 = Add<ui::Button>("Button1");
  Button1->SetCaption("Stop");
  Button1->SetBounds({88, 64, 80, 26});
  Timer1 = Add<ui::Timer>("Timer1");
  Timer1->SetInterval(kAutoTimerInterval);
  Timer1->SetRunning(false);

  Button1->OnClick = [this] { Button1Click(); };
  Timer1->OnTimer = [this] { Timer1Timer(); };
  OnClose = [this] { FormClose(); };
}

void PrepareAutoProgramDialog(int32_t gndPin, uint64_t contactMask) {
  TAutoPro1& window = *AutoPro1;
  window.Button1->SetCaption(PickLanguageText("Stop*终止"));
  window.Edit1->SetText("");
  window.groundPin = gndPin;
  window.mask = contactMask;
  window.autoResult = 0;
  window.autoState = AutoWaitEmpty;
  autoTicks = 0;
  // Started last, so the first tick finds the new pins, state and tick count.
  window.Timer1->SetRunning(true);
}

int32_t ShowAutoProgramDialog(int32_t groundPin, uint64_t mask) {
  if (autoMode == 0 || AutoPro1 == nullptr) return 0;
  AutoPro1->Repaint();
  PrepareAutoProgramDialog(groundPin, mask);
  AutoPro1->ShowModal();
  // Closing by the frame does not pass through EndWait, so the 0 set while preparing remains and
  // ends the run.
  return AutoPro1->autoResult;
}

// ---------------------------------------------------------------- the wait loop

void TAutoPro1::Timer1Timer() {
  ++autoTicks;
  // Tick 240 still tests the socket; tick 241, after about 72.3 s of 300 ms intervals, gives up.
  if (autoTicks > kAutoTickLimit) {
    // A time-out runs no contact test: a chip seated just now is not taken.
    EndWait(0);
    LogLine("Exit running.*超时退出连续运行。");
    return;
  }
  if (autoState == AutoWaitEmpty) {
    WaitForEmptySocket();
  } else {
    WaitForNextChip();
  }
}

void TAutoPro1::ShowStatus(const char* text) {
  Edit1->SetText(PickLanguageText(text));
  Edit1->Repaint();
  PutCommandByte(CmdWaitLong);
  FlushCommands();
}

void TAutoPro1::WaitForEmptySocket() {
  ShowStatus("OK,Remove the chip... *OK,移开写好的器件...");
  // The return value is not used here: the step depends on noChipPlaced alone, as a badly seated
  // chip is not an empty socket.
  CheckBeforeOperation(groundPin, mask);
  if (noChipPlaced == 1) {
    // The next wait gets its own full 240 ticks instead of what this one left over.
    autoTicks = 0;
    platform::SleepMilliseconds(kAutoSeatPauseMs);
    autoState = AutoWaitChip;
  }
}

void TAutoPro1::WaitForNextChip() {
  // An old bad-pin text goes before each new test and comes back only if that test still finds a
  // few bad pins.
  if (autoState == AutoWaitChip) Label2->Hide();
  ShowStatus("Place the next... *放置下一片...");
  if (CheckBeforeOperation(groundPin, mask) != 0) {
    autoTicks = 0;
    autoState = AutoChipAccepted;
    EndWait(1);
    return;
  }
  if (noChipPlaced || badPinCount >= kManyBadPins) {
    Label2->Hide();
    return;
  }
  char text[128];
  // Each language half of the pattern has its own %d; the count is passed twice, and printf
  // ignores a surplus argument.
  std::snprintf(text, sizeof text, PickLanguageText("Find %d broken pins! *有%d个引脚接触不良！").c_str(),
                badPinCount, badPinCount);
  Label2->SetCaption(text);
  Label2->Show();
}

void TAutoPro1::EndWait(int32_t result) {
  Timer1->SetRunning(false);
  autoResult = result;
  Close();
}

void TAutoPro1::Button1Click() { EndWait(0); }

// However the window closes (also by its frame), the socket is no longer watched.
void TAutoPro1::FormClose() { Timer1->SetRunning(false); }

// ---------------------------------------------------------------- start-up completion

bool TAutoPro1::CompleteStartUp(const std::vector<std::string>& arguments) {
  TMainForm& form = *MainForm;

  if (GetUsbDriverVersion() < kUsableDriverVersion) {
    if (ChangeUsb1) ChangeUsb1->ShowModal();
    // The program ends: nothing is loaded, the programmer is not asked, and the
    // close keeps the screen project of the last run.
    endingWithoutDriver = true;
    form.FormClose();
    return false;
  }

  // Without SelfWin the programmer check is skipped and start-up goes on.
  if (SelfWin && SelfWin->CheckProgrammerState() != SelfTestPassed) {
    CloseProgrammerUsb();
    platform::MessageBeep(platform::kBeepHand);
    ui::ShowMessage(languageFlag ? "编程器发生复位错误！\n退出Qelmar,断开编程器电源5秒，然后再通电源。"
                                 : "Take off power,delay 5 sec,and then switch on");
    platform::ExitProgram(1);
    return false;
  }

  if (arguments.empty()) {
    if (form.CheckListBox2->ItemCount() > kSaveProjectItem && form.CheckListBox2->Checked(kSaveProjectItem) &&
        platform::FileExists(kScreenProjectPath) && platform::MayReadProgramFile(kScreenProjectPath)) {
      ReadProject(form, kScreenProjectPath);
    }
    return true;
  }

  // Only the first argument counts; a file with another extension is ignored and start-up still
  // succeeds.
  const std::string& file = arguments.front();
  const std::string extension = UpperFileExtension(file);
  if (extension == ".QEL") {
    // A project that is refused leaves the program as without one.
    const std::string previous = form.projectPath;
    form.projectPath = file;
    if (!ReadProject(form, file)) form.projectPath = previous;
  } else if (extension == ".HEX" && AskAboutKeptCopy(file)) {
    form.dataFilePath = file;
    LoadIntelHexFile(form);
  }
  return true;
}

int32_t RegisterFileType(const std::string& extension, const std::string& progId, const std::string& programPath,
                         const std::string& description, int32_t iconIndex) {
  // The fields take the description before the program path, the reverse of the parameters; both
  // are strings, so a mix-up would still compile.
  return platform::RegisterFileType({extension, progId, description, programPath, iconIndex}) ? 1 : 0;
}
