/*
 * Runs the chip operations behind the single-action tools, the "Go" button and the repeating "Run"
 * button. A single action passes the pre-check, shows its title, calls the module entry and
 * reports errorFlag, the shared result that decides whether a following step may start. "Go" and
 * "Run" walk the checked entries of operationList instead and hand the outcome to RecordRunResult,
 * which counts and stamps after a success. modifiedFlags ties the two halves together: the read
 * actions set it, and with a project open "Go" then warns while "Run" refuses.
 */
#include "app/run_control.h"

#include <cstdio>
#include <string>

#include "app/autopro.h"
#include "app/buffer_view.h"
#include "app/config_grid.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "app/stamping.h"
#include "link/diagnostics/pin_check.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "platform/beep.h"
#include "platform/state_reset.h"

// Successful runs of "Go" and "Run" together. Neither button sets it back, so the numbering
// carries on when "Run" is started again.
int32_t completedCount = 0;

namespace {

const bool registered = platform::RegisterStateReset("run control", [] { completedCount = 0; });

constexpr int kEnableBeepItem = 2;

// Every chip operation passes the code buffer and OptionRecord, and no script.
int32_t CallModule(int32_t code) { return moduleEntry(code, codeBuffer, optionRecord, nullptr); }

// A single action starts from a clean error flag: many module operations never
// write 0 on their good path, so a flag left by an earlier failure would report
// this operation as failed.
void RunOperation(int32_t code) {
  errorFlag = 0;
  CallModule(code);
}

// Every action begins here; false: the check refused (and said why).
bool CheckBeforeAction() {
  autoMode = 0;
  return CheckBeforeOperation(gndPin, contactMask) != 0;
}

// Both words must be above zero as signed values: 0xFFFFFFFF becomes -1 in the cast and counts as
// no data area.
bool DataAreaPresent() {
  return static_cast<int32_t>(deviceOut[DeviceOutDataStart]) > 0 &&
         static_cast<int32_t>(deviceOut[DeviceOutDataLength]) > 0;
}

// A project is open when its file's extension is exactly ".qel".
bool ProjectOpen(const std::string& path) {
  // The last separator matters because a folder may hold the dot: in "D:\x.qel\chip" the dot (4)
  // lies before the separator (8), so the file has no extension. The comparison is case-sensitive,
  // so "A.QEL" is not taken as a project.
  size_t name = path.find_last_of("\\/");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (name != std::string::npos && dot < name)) return false;
  return path.compare(dot, std::string::npos, ".qel") == 0;
}

void TitleAndRun(int32_t code) {
  BeginOperationDisplay(code);
  RunOperation(code);
}

// The checked operations of the sequence, in order, up to the first failure.
void RunCheckedOperations(const TMainForm& form) {
  for (int32_t i = 0; i < operationList.count; ++i) {
    if (!form.CheckListBox1->Checked(i) || errorFlag != 0) continue;
    const int32_t code = operationList.codes[i];
    BeginOperationDisplay(code);
    // The return value decides here and overwrites whatever the module left in errorFlag, unlike
    // RunOperation, which keeps the module's own flag. Once it is 1, the test above skips the
    // remaining entries.
    errorFlag = CallModule(code) != 0 ? 1 : 0;
  }
}

// An open project whose state was changed since it was read refuses "Run"; the
// box names what changed when exactly one thing did.
const char* ModifiedProjectMessage(int32_t flags) {
  // The flags are bits, so two changes at once (1 + 2 = 3) match no case and give null, as does
  // the 16 set by the read actions. The caller still refuses the run then, with the log line
  // alone.
  switch (flags) {
    case 1: return "Buffer modified!\nReopen project please.*缓冲区被修改!\n要重新打开项目才能烧录。";
    case 2: return "Config modified!\nReopen project please.*配置被修改!\n要重新打开项目才能烧录。";
    case 4: return "Setings modified!\nReopen project please.*设置被修改!\n要重新打开项目才能烧录。";
    default: return nullptr;
  }
}

std::string FormatCount(const char* text, int32_t count) {
  char line[160];
  // The count is passed twice so that a text with two %d is served as well; snprintf ignores the
  // surplus argument when there is one.
  std::snprintf(line, sizeof line, PickLanguageText(text).c_str(), count, count);
  return line;
}

}  // namespace

void RecordRunResult(TMainForm& form, int32_t failed) {
  const bool beep = form.CheckListBox2->Checked(kEnableBeepItem);
  if (failed) {
    if (beep) platform::MessageBeep(platform::kBeepHand);
    return;
  }
  if (beep) {
    platform::MessageBeep(platform::kBeepDefault);
    platform::ToneBeep(300, 200);
  }
  ++completedCount;
  if (AutoPro1) {
    char caption[64];
    std::snprintf(caption, sizeof caption, languageFlag ? "已经完成:    %d" : "Complete:    %d", completedCount);
    AutoPro1->SetCaption(caption);
  }
  // Reached only after a success, so a failed chip neither raises the count nor applies a stamp.
  if (deviceOut[DeviceOutNoStamp] == 0) ApplySerialAndDateStamp();
}

// ---------------------------------------------------------------- single actions

void TMainForm::ToolEraseExecute() {
  if (!CheckBeforeAction()) return;
  TitleAndRun(OpErase);
  // The flag must be tested before the blank check, because TitleAndRun clears it; the report then
  // shows the result of the last operation that ran.
  if (errorFlag == 0 && ToolBlank->Enabled()) TitleAndRun(OpBlank);
  ReportOperationResult(errorFlag);
}

void TMainForm::EraseExecute() { ToolEraseExecute(); }

void TMainForm::ToolBlankExecute() {
  if (!CheckBeforeAction()) return;
  TitleAndRun(OpBlank);
  ReportOperationResult(errorFlag);
}

void TMainForm::ToolWriteExecute() {
  if (!CheckBeforeAction()) return;
  TitleAndRun(OpWrite);
  ReportOperationResult(errorFlag);
}

void TMainForm::ToolVerifyExecute() {
  if (!CheckBeforeAction()) return;
  TitleAndRun(OpVerify);
  ReportOperationResult(errorFlag);
}

void TMainForm::ToolWriteCfgExecute() {
  if (!CheckBeforeAction()) return;
  TitleAndRun(OpWriteConfig);
  ShowRunProgress(-1);
  ReportOperationResult(errorFlag);
}

void TMainForm::ToolLockExecute() {
  if (!CheckBeforeAction()) return;
  TitleAndRun(OpLock);
  ShowRunProgress(-1);
  ReportOperationResult(errorFlag);
}

void TMainForm::ToolReadExecute() {
  errorFlag = 0;
  if (!CheckBeforeAction()) return;
  TitleAndRun(OpRead);
  // The follow-up reads use CallModule directly, so the flag is not cleared between them and a
  // failure in one step stops the later ones.
  if (errorFlag == 0 && DataAreaPresent()) CallModule(OpReadData);
  if (errorFlag == 0 && ToolReadCfg->Enabled()) {
    CallModule(OpReadConfig);
    if (errorFlag == 0) ShowOptionsInGrids(*this);
  }
  ShowRunProgress(-1);
  RefreshBufferDisplay(*this);
  // Assigned, not or-ed: earlier change bits are replaced. It is set after a failed read too, so
  // an open project is then refused by "Run".
  modifiedFlags = 16;
  ShowMainTab(1);
  ReportOperationResult(errorFlag);
}

void TMainForm::ToolReadMIDExecute() {
  if (!CheckBeforeAction()) return;
  TitleAndRun(OpReadId);
  ShowRunProgress(-1);
}

void TMainForm::ToolReadCfgExecute() {
  if (!CheckBeforeAction()) return;
  TitleAndRun(OpReadConfig);
  if (errorFlag == 0) ShowOptionsInGrids(*this);
  ShowMainTab(2);
  ShowRunProgress(-1);
  modifiedFlags = 16;
  ReportOperationResult(errorFlag);
}

// ---------------------------------------------------------------- "Go"

void TMainForm::ButtonGoClick() {
  autoMode = 0;
  LogLine("Start go...*开始运行...");
  // A refused check leaves before RecordRunResult, so it neither beeps as a failure nor counts.
  if (CheckBeforeOperation(gndPin, contactMask) == 0) return;
  StartOperationTimer();
  errorFlag = 0;
  RunCheckedOperations(*this);
  if (errorFlag != 0) {
    ReportOperationResult(1);
  } else {
    ShowRunProgress(-1);
    char line[128];
    std::snprintf(line, sizeof line,
                  languageFlag ? "正常结束,  这次操作用时%s秒" : "Complete,  the work expend %s second.",
                  FormatElapsedSeconds().c_str());
    LogLine(line);
    if (ProjectOpen(projectPath) && modifiedFlags != 0) {
      LogColoredLine(kColorGreen, "Warnning:  Project modified!*提示:  项目有修改!");
    }
  }
  RecordRunResult(*this, errorFlag);
}

// ---------------------------------------------------------------- "Run"

void TMainForm::ButtonRunClick() {
  if (AutoPro1) {
    // Centres the dialog over the form: left 100, width 800 and dialog width 300 give 100 + 400 -
    // 150 = 350.
    AutoPro1->SetPosition(Bounds().left + Width() / 2 - AutoPro1->Width() / 2,
                          Bounds().top + Height() / 2 - AutoPro1->Height() / 2);
  }
  if (ProjectOpen(projectPath) && modifiedFlags != 0) {
    platform::MessageBeep(platform::kBeepHand);
    if (const char* message = ModifiedProjectMessage(modifiedFlags)) ShowTextMessage(message);
    LogColoredLine(kColorRed,
                   "Project modified!*为了防止错误操作，修改过的项目(*.qel文件)不能再烧录，要重新装载才能继续烧录。");
    return;
  }
  // All three conditions must hold to refuse, so a firmware character of '5' or above passes even
  // with "no_part".
  if (loadedBitstreamPath == "no_part" && FirmwareCharacter() < '5' && modelCode.load() > ModelQel417) {
    ShowTextMessage("No chip selected! *还没有选择器件！");
    return;
  }

  autoMode = 1;
  for (;;) {
    // The only way out of the loop is a 0 from the dialog, and autoMode must be cleared there
    // because it stays 1 between chips.
    if (ShowAutoProgramDialog(gndPin, contactMask) == 0) {
      autoMode = 0;
      return;
    }
    // The number is that of the next success: after 4 good chips it shows 5, and shows 5 again if
    // that chip fails.
    LogLine(FormatCount("Start running of %d ...*连续运行,编程第%d片...", completedCount + 1));
    errorFlag = 0;
    RunCheckedOperations(*this);
    RecordRunResult(*this, errorFlag);
    if (errorFlag != 0) {
      ReportOperationResult(1);
    } else {
      LogLine("Complete*正常结束");
    }
    // A failed chip ends only itself: the next one is awaited.
    ShowRunProgress(-1);
  }
}
