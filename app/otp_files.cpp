#include "app/otp_files.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/data_file_loading.h"
#include "app/disp_timer.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "platform/clock.h"
#include "platform/letter_case.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "ui/backend.h"

namespace {

constexpr size_t kShortNameLimit = 200;
constexpr int kWaitSteps = 100;
constexpr uint32_t kWaitStepMs = 100;

std::string WithoutExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t separator = path.find_last_of("\\/:");
  if (dot == std::string::npos || (separator != std::string::npos && separator > dot)) return path;
  return path.substr(0, dot);
}

std::string WithExtension(const std::string& path, const char* extension) {
  return WithoutExtension(path) + extension;
}

void DeleteFile(const std::string& path) { std::remove(platform::MapPath(path).c_str()); }

// Runs a converter from the working folder and waits until it ends, showing the
// busy window meanwhile. True when it ran to its end with exit code 0.
bool RunConverter(const char* program, const std::vector<std::string>& args) {
  const std::string folder = platform::MapPath(workDir);
  const std::string path = platform::MapPath(workDir + program);
  std::atomic<bool> done{false};
  platform::ProcessResult result;
  std::thread worker([&] {
    result = platform::RunProcess(path, args, folder, kConverterTimeoutMs);
    done = true;
  });
  for (int step = 1; step <= kWaitSteps && !done; ++step) {
    ShowProgressWindow(step);
    platform::SleepMilliseconds(kWaitStepMs);
  }
  // The process ends by itself or at its time-out; its output is used only then.
  worker.join();
  HideProgressWindow();
  return result.started && result.finished && result.exitCode == 0;
}

bool AskToConvert(const char* chineseText) {
  const std::string text = languageFlag ? chineseText : "Change file format?";
  return ui::MessageBox(text, "", ui::MessageButtons::YesNo, ui::MessageIcon::Question) == ui::mrYes;
}

}  // namespace

int32_t CheckCdsFile() {
  if (!MainForm) return 1;
  if (UpperFileExtension(MainForm->projectPath) != ".QEL" && UpperFileExtension(MainForm->dataFilePath) != ".CDS") {
    LogLine("Warning: The file is not .CDS format!*提示: 文件不是*.CDS,烧写以后可能不能运行!");
  }
  return 1;
}

int32_t CheckShortFileName(const std::string& path) {
  // The short form, as the system gives it into room for 200 characters: a path
  // that does not fit comes back empty.
  const std::string shortForm = path.size() < kShortNameLimit ? path : std::string();
  if (platform::EqualIgnoringCase(shortForm, path)) return 0;
  ShowTextMessage(path +
                  "File name error!(must be 8.3 format)*不能包含长文件名或者路径名!!!\n必须符合8.3格式。\n"
                  "文件名/文件夹不能超过8字节，\n扩展名不能超过3字节！");
  return 1;
}

void RunHexToObjConverter() {
  if (!MainForm) return;
  const std::string objPath = WithExtension(MainForm->dataFilePath, ".OBJ");
  // An ".OBJ" of an earlier run must not pass for this file's.
  DeleteFile(objPath);
  if (!RunConverter("HEX8MOBJ.exe", {platform::MapPath(WithoutExtension(MainForm->dataFilePath))})) {
    DeleteFile(objPath);
  }
}

int32_t RunObjToBinConverter() {
  if (!MainForm) return 0;
  const std::string& dataPath = MainForm->dataFilePath;
  const std::string binPath = WithExtension(dataPath, ".BIN");
  DeleteFile(binPath);
  const bool ended = RunConverter(
      "CP2MDT.exe", {platform::MapPath(WithExtension(dataPath, ".OBJ")), platform::MapPath(binPath)});
  if (!ended) DeleteFile(binPath);  // whatever it left is not a finished image
  if (ended && platform::FileExists(binPath)) {
    LogLine("Change file format complete. *已经转换成.BIN文件，装载到文件缓冲区");
    return 1;
  }
  ShowTextMessage("Change file error !*文件转换失败，不能生成.BIN文件!");
  return 0;
}

int32_t PrepareMiconFile() {
  if (!MainForm) return 0;
  TMainForm& form = *MainForm;
  if (UpperFileExtension(form.projectPath) == ".QEL") return 1;
  const std::string extension = UpperFileExtension(form.dataFilePath);
  if (extension == ".MHX" || extension == ".BIN") return 1;
  ShowRunProgress(-1);
  if (extension == ".OBJ") {
    if (!AskToConvert("“*.OBJ”文件不能直接烧写!\n\n将“*.HEX”文件转换为MICON的二进制文件“.BIN”？")) return 0;
    if (CheckShortFileName(form.dataFilePath)) return 0;
    if (!RunObjToBinConverter()) return 0;
  } else if (extension == ".HEX") {
    if (!AskToConvert(" “*.HEX”文件不能直接烧写!\n\n将“*.HEX”文件转换为MICON的二进制文件“.BIN”？")) return 0;
    if (CheckShortFileName(form.dataFilePath)) return 0;
    RunHexToObjConverter();
    if (!RunObjToBinConverter()) return 0;
  } else {
    LogLine("File format error!*错误的文件格式！");
    return 0;
  }
  form.dataFilePath = WithExtension(form.dataFilePath, ".BIN");
  constexpr const char* kSourceFileError = "Source file error!*转换后的数据有错误，可能是源文件格式不符合转换要求!";
  // An empty image is the converter's source file's fault and is said so, not
  // as a file of no format the loader would refuse.
  std::error_code error;
  if (std::filesystem::file_size(platform::MapPath(form.dataFilePath), error) == 0 && !error) {
    ShowTextMessage(kSourceFileError);
    return 0;
  }
  // A file that cannot be opened has been reported by the loader.
  if (!LoadBinaryFile(form, 0, 0)) return 0;
  if (form.lastLoadedIndex <= 0) {
    ShowTextMessage(kSourceFileError);
    return 0;
  }
  form.SetCaption(form.dataFilePath);
  return 1;
}
