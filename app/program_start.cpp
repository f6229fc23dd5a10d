#include "app/program_start.h"

#include <algorithm>
#include <map>
#include <utility>

#include "app/autopro.h"
#include "app/buffer_view.h"
#include "app/data_file_saving.h"
#include "app/disp_run.h"
#include "app/disp_timer.h"
#include "app/driver_installer.h"
#include "app/file_format.h"
#include "app/fill_dlg.h"
#include "app/forms.h"
#include "app/ic_test.h"
#include "app/input_dlg.h"
#include "app/input_hex.h"
#include "app/leftovers_beside.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/placement.h"
#include "app/search.h"
#include "app/sel_type.h"
#include "app/sel_type_tree.h"
#include "app/self_win.h"
#include "app/setting.h"
#include "app/shell_globals.h"
#include "app/shell_hook.h"
#include "app/show_bad_pin.h"
#include "app/start_file.h"
#include "app/user_folder_notes.h"
#include "app/wait_form.h"
#include "link/protocol/identification.h"
#include "link/usb/bulk_transport.h"
#include "platform/clock.h"
#include "platform/file_replacement.h"
#include "platform/kept_copy.h"
#include "platform/file_types.h"
#include "platform/language.h"
#include "platform/paths.h"
#include "platform/state_reset.h"
#include "platform/unfinished_saves.h"
#include "ui/backend.h"

std::vector<std::string> programArguments;

namespace {

const bool registered = platform::RegisterStateReset("program start", [] { programArguments.clear(); });

}  // namespace

ProgramStart SystemProgramStart(int argc, char** argv) {
  ProgramStart start;
  for (int i = 1; i < argc; ++i) start.arguments.emplace_back(argv[i]);
  start.currentDirectory = platform::CurrentDirectory();
  start.languageId = platform::SystemDefaultLanguageId();
  return start;
}

std::string NoDisplayLine(uint32_t languageId) {
  languageFlag = languageId == platform::kLanguageChineseSimplified ? 1 : 0;
  return "qelmar6: " + PickLanguageText(kNoDisplay, {});
}

void RemoveSavesLeftUnfinished() {
  // The program's files are written only where the user folder may be used.
  if (platform::CheckUserFolder(false).fault != platform::UserFolderFault::kNone) return;
  std::map<std::string, std::vector<std::string>> namesByFolder;
  for (const std::string& file : {startFilePath, std::string(kScreenProjectPath)}) {
    const std::string path = platform::MapPath(file);
    if (!path.empty()) namesByFolder[platform::FolderOf(path)].push_back(platform::NameOf(path));
  }
  for (const auto& [folder, names] : namesByFolder) platform::RemoveUnfinishedSaves(folder, names);
}

std::vector<std::string> RecentFiles() {
  std::vector<std::string> files;
  for (const std::string& entry : recentList) {
    if (entry.find_first_not_of(' ') == std::string::npos) continue;
    const std::string path = platform::MapPath(entry);
    if (!path.empty()) files.push_back(path);
  }
  return files;
}

void LogSaveLeftovers(std::vector<std::string> files) {
  // The program's files are written only where the user folder may be used.
  if (platform::CheckUserFolder(false).fault == platform::UserFolderFault::kNone) {
    for (const std::string& file : {startFilePath, std::string(kScreenProjectPath)}) {
      const std::string path = platform::MapPath(file);
      if (!path.empty()) files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  for (const std::string& file : files) TellLeftoversBeside(file);
}

void LogCopiesLeftBySaves() {
  // A file that was moved since its save began is named where the user last
  // used it, where that is the file.
  const std::vector<std::string> recent = RecentFiles();
  std::vector<platform::LeftCopy> judged = platform::JudgeCopiesLeftBySaves({}, recent);
  // What another program holds (a save in progress, another instance's
  // judgement) is waited for as an open waits: the line at once, the window
  // painted between tries, as long as a save waits at most; then named.
  std::vector<std::string> held;
  std::vector<platform::LeftCopy> heldFirst;
  const auto logJudged = [&] {
    held.clear();
    for (const platform::LeftCopy& left : judged) {
      if (left.state == platform::LeftCopy::State::kHeld) {
        held.push_back(left.judged);
        if (heldFirst.size() < held.size()) heldFirst.push_back(left);
      } else {
        LogPickedLine(KeptCopyText(left));
      }
    }
  };
  logJudged();
  if (held.empty()) return;
  const uint32_t longest = static_cast<uint32_t>(platform::SaveLockWaitTime().count());
  // What is held, each named as what it is, from the first second.
  const std::string seconds = std::to_string((longest + 999) / 1000);
  std::string waitLine;
  for (const platform::LeftCopy& left : heldFirst) {
    using Held = platform::LeftCopy::Held;
    const std::string line = left.held == Held::kFile     ? PickLanguageText(kStartWaitsForHeldFile, {left.file, seconds})
                             : left.held == Held::kRecord ? PickLanguageText(kStartWaitsForHeldRecord, {left.record, seconds})
                             : left.held == Held::kCopyAsked ? PickLanguageText(kStartWaitsForAskedCopy, {left.copy, seconds})
                                                             : PickLanguageText(kStartWaitsForHeldCopy, {left.copy, seconds});
    LogPickedLine(line);
    waitLine += (waitLine.empty() ? "" : "\n") + line;
  }
  // The main window is not shown yet: the splash, where the user looks, says
  // it too while the start waits, then shows its own text again.
  struct SplashSaysWhy {
    TWaitForm* splash;
    explicit SplashSaysWhy(const std::string& line) : splash(WaitForm) {
      if (splash) splash->ShowWaitLine(line);
    }
    ~SplashSaysWhy() {
      if (splash && splash == WaitForm) splash->ShowOwnText();
    }
    SplashSaysWhy(const SplashSaysWhy&) = delete;
    SplashSaysWhy& operator=(const SplashSaysWhy&) = delete;
  } splashSaysWhy(waitLine);
  const uint32_t began = platform::MonotonicMilliseconds();
  while (!held.empty()) {
    ui::ProcessPaintEvents();
    const uint32_t waited = platform::MonotonicMilliseconds() - began;
    if (waited >= longest) break;
    platform::SleepMilliseconds(std::min<uint32_t>(10, longest - waited));
    judged = platform::JudgeCopiesLeftBySaves(held, recent);
    logJudged();
  }
  for (const platform::LeftCopy& left : judged) {
    if (left.state == platform::LeftCopy::State::kHeld) LogPickedLine(KeptCopyText(left));
  }
}

std::string FileExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return {};
  const size_t separator = path.find_last_of("\\/:");
  if (separator != std::string::npos && separator > dot) return {};
  return path.substr(dot);
}

void CreateDialogForms() {
  CreateForm(FileFormat);
  CreateForm(SelfWin);
  CreateForm(InputHexDlg);
  CreateForm(GetHex);
  CreateForm(ShowBadPin);
  CreateForm(Place1);
  CreateForm(TypeDlg);
  CreateForm(ICTestx);
  CreateForm(Setting1);
  CreateForm(DispTimer1);
  CreateForm(SearchTool);
  CreateForm(SelTypeTree1);
  CreateForm(PlaceIsp1);
  CreateForm(FillDlg1);
  CreateForm(ChangeUsb1);
  CreateForm(AutoPro1);
}

TMainForm* CreateProgramForms(const ProgramStart& start) {
  InstallShellHook();
  programArguments = start.arguments;

  // The wait window belongs to the start-up alone: it is not one of the forms.
  // However the start-up ends, its global goes with it.
  struct WaitWindow {
    std::unique_ptr<TWaitForm> form;
    ~WaitWindow() {
      if (form) WaitForm = nullptr;
    }
  } waitWindow;
  std::unique_ptr<TWaitForm>& wait = waitWindow.form;
  if (GetUsbDriverVersion() >= kUsableDriverVersion) {
    wait = std::make_unique<TWaitForm>();
    WaitForm = wait.get();
    WaitForm->ShowForm();
    WaitForm->Repaint();
  }

  CreateForm(MainForm);
  MainForm->StartUp(start);
  CreateForm(DispRun1);
  CreateDialogForms();
  const bool runsOn = AutoPro1->CompleteStartUp(start.arguments);

  if (wait) {
    wait->Close();
    WaitForm = nullptr;
  }
  return runsOn ? MainForm : nullptr;
}

void TMainForm::StartUp(const ProgramStart& start) {
  const bool withArguments = !start.arguments.empty();

  for (int i = 0; i < CheckListBox2->ItemCount(); ++i) CheckListBox2->SetChecked(i, true);
  RichEdit2->Clear();
  SetCaption("Qelmar Ver6.25");
  workDir = start.currentDirectory + "\\";
  startFilePath = "c:\\qelmar6start.tab";
  for (std::string& entry : recentList) entry = ' ';
  ReadStartFile(*this, startFilePath);
  projectPath = "No";
  dataFilePath = "No";

  if (!withArguments && installDir != workDir) {
    const std::string program = workDir + "Qelmar6.exe";
    RegisterFileType(".qel", "Qelmar_Project", program, "qelmar6", 0);
    RegisterFileType(".hex", "Qelmar_HEX", program, "qelmar6", 0);
    // The desktop reads the new types in the background; start-up goes on.
    platform::RefreshFileTypeDatabases();
    LogLine("Update Registry");
  }
  if (withArguments) workDir = installDir + "\\";
  if (!withArguments && CheckListBox2->ItemCount() > 3 && CheckListBox2->Checked(3)) {
    if (FileExtension(recentList[0]) == ".qel" && recentList[0].size() > 3) projectPath = recentList[0];
  }

  SetSize(kMainFormWidth, kMainFormHeight);
  languageFlag = start.languageId == platform::kLanguageChineseSimplified ? 1 : 0;
  ApplyMainFormLanguage();
  // In the program's language: why the user folder is not used, if it is not.
  LogUnusableUserFolder();
  RemoveSavesLeftUnfinished();
  // Taken before the judgement, which removes the records of files that lost
  // nothing: a Restore ended after it put the kept content back left beside
  // the file what the file held before.
  // The recent files too: a save beside one of them that did not finish left
  // its temporary file beside it, which no record names.
  std::vector<std::string> recorded = platform::FilesNamedByKeptRecords();
  for (std::string& file : RecentFiles()) recorded.push_back(std::move(file));
  LogCopiesLeftBySaves();
  LogSaveLeftovers(std::move(recorded));
  for (int i = 0; i < CheckListBox1->ItemCount(); ++i) CheckListBox1->SetChecked(i, true);
  SelectBufferPane(*this, 0);

  viewLastAddress = 0xFFFF;
  codeLastAddress = 0xFFFF;
  deviceOut[DeviceOutLastCodeIndex] = 0xFFFF;
  SetBufferScrollRange(*this);
  // The whole buffer, not only the first 64 KiB: a larger chip's image starts blank.
  BlankCodeBuffer(BufferBytes);
  RefreshBufferDisplay(*this);

  ResetGridRows();
  ConnectProgrammer();
}
