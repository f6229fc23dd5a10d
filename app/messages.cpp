/*
 * Turns bilingual or table-known texts into the program's language and sends them to the log,
 * message boxes and the run window. Logging ends in AppendLog, which drops the line while there is
 * no main window. An operation starts with BeginOperationDisplay, which puts its title in the run
 * window's caption; ShowRunProgress then moves the bar, and ReportOperationResult reads that
 * caption back as the start of its result line, so the caption must not change in between.
 */
#include "app/messages.h"

#include <cstdio>

#include "app/disp_run.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "platform/beep.h"
#include "ui/backend.h"

namespace {

// English half, comma, Chinese half; a text found in either half selects the entry.
constexpr const char* kTranslationTable[] = {
    "Blank,检查空",
    "Erase,擦除",
    "Write code,写程序代码",
    "Verify,校对",
    "Protect,写保护",
    "Unprotect,解除保护",
    "Security,加密保护",
    "Secu,加密保护",
    "Lock,加锁",
    "Config,写配置",
    "WtConfig,写配置",
    "WriteConfig,写配置",
    "WrFuse,写融丝配置",
    "WrData,写数据",
    "Read,读",
    "Protect,加保护",
    "Unprotect,解除保护",
    "Complete,完成",
    "RdCalibrate,读振荡校准",
    "WriteCfg,写配置",
    "EraseIsp,擦除配置",
    "WriteStatus,写保护配置",
    "WriteUser,写用户代码",
    "$End",
};
// The table is shorter than this limit, so the "$End" entry is what stops the search and must stay
// last.
constexpr int kTableLimit = 100;

struct Title {
  const char* english;
  const char* chinese;
};

// Titles of the operation codes 20..34; index 15 is empty.
constexpr Title kOperationTitles[16] = {
    {"UnProtect ", "解除保护"},
    {"Erase...", "擦除..."},
    {"Blank...", "检查空..."},
    {"Write...", "写..."},
    {"Verify...", "校对..."},
    {"Config...", "写配置..."},
    {"Lock...", "保护..."},
    {"Read...", "读..."},
    {"Read ID...", "读厂家码..."},
    {"Read config...", "读配置..."},
    {"Read Calibrate...", "读振荡校准..."},
    {"Read Data...", "读数据..."},
    {"Write data...", "写数据..."},
    {"Erase config...", "擦除配置..."},
    {"User Info", "写用户信息"},
    {"", ""},
};

// The pattern must take exactly two unsigned values: "%05X:(%02X)" with 0x1A3 and 0xF gives
// "001A3:(0F)". Text beyond 63 bytes is cut.
std::string Format(const char* pattern, uint32_t a, uint32_t b) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

void AppendLog(uint32_t colour, const std::string& text) {
  if (!MainForm) return;
  MainForm->RichEdit2->SetSelColor(colour);
  MainForm->RichEdit2->AddLine(text);
}

}  // namespace

std::string PickLanguageText(const std::string& text) {
  size_t star = text.find('*');
  // A '*' takes precedence over the table; only the first one parts the halves.
  if (star != std::string::npos) return languageFlag ? text.substr(star + 1) : text.substr(0, star);
  if (!languageFlag) return text;
  return TranslateByTable(text);
}

std::string PickLanguageText(const std::string& text, const std::vector<std::string>& names) {
  const std::string picked = PickLanguageText(text);
  std::string filled;
  size_t from = 0;
  for (const std::string& name : names) {
    // The search goes on in the picked text, behind the last "%s", so a "%s" inside a name is not
    // filled. Surplus names are dropped and surplus "%s" stay as they are.
    const size_t at = picked.find("%s", from);
    if (at == std::string::npos) break;
    filled.append(picked, from, at - from).append(name);
    from = at + 2;
  }
  return filled.append(picked, from);
}

std::string TranslateByTable(const std::string& text) {
  // An empty text would be part of every entry; it stays empty.
  if (text.empty()) return text;
  for (int i = 0; i < kTableLimit; ++i) {
    std::string_view entry = kTranslationTable[i];
    if (entry.front() == '$') break;
    // Any part of an entry matches and the first hit wins, so order matters: "Secu" is found in
    // "Security,加密保护" before its own entry is reached.
    if (entry.find(text) == std::string_view::npos) continue;
    size_t comma = entry.find(',');
    return std::string(languageFlag ? entry.substr(comma + 1) : entry.substr(0, comma));
  }
  return text;
}

std::string CutAtParenthesis(const std::string& text) {
  if (languageFlag) return text;
  // Without a '(' find gives npos and the whole text is kept.
  return text.substr(0, text.find('('));
}

std::string OperationTitle(int32_t code) {
  if (code < 20 || code > 34) return {};
  // Code 20 maps to index 0 and code 34 to index 14, "User Info".
  const Title& title = kOperationTitles[code - 20];
  return languageFlag ? title.chinese : title.english;
}

void ShowRunProgress(int32_t value) {
  if (!DispRun1) return;
  ui::ProgressBar* bar = DispRun1->ProgressBar1;
  // Zero opens the window and sets the bar's range from the current chip's last code address, so
  // it has to come before the other values.
  if (value == 0) {
    bar->SetMax(codeLastAddress);
    DispRun1->ShowForm();
    DispRun1->Repaint();
    return;
  }
  bar->SetPosition(value);
  // A negative value closes the window early; otherwise reaching the last address does, for
  // example 4095 when codeLastAddress is 4095.
  if (value < 0 || value >= codeLastAddress) DispRun1->Close();
}

void ShowTextMessage(const std::string& text) { ui::ShowMessage(PickLanguageText(text)); }

void LogLine(const std::string& text) { AppendLog(kColorBlack, PickLanguageText(text)); }

// Picking a second time would cut the line at a '*' that came in with a file name.
void LogPickedLine(const std::string& text) { AppendLog(kColorBlack, text); }

void LogColoredLine(uint32_t colour, const std::string& text) {
  if (!DispRun1) return;
  AppendLog(colour, PickLanguageText(text));
  // Back to black, so that the colour does not carry over to text added later.
  if (MainForm) MainForm->RichEdit2->SetSelColor(kColorBlack);
}

void ClearLog() {
  if (MainForm) MainForm->RichEdit2->Clear();
}

void BeginOperationDisplay(int32_t code) {
  if (DispRun1) DispRun1->SetCaption(OperationTitle(code));
  // The caption is set first, so the window opens with the new title.
  ShowRunProgress(0);
}

void ReportOperationResult(int32_t failed) {
  std::string title = DispRun1 ? DispRun1->Caption() : std::string();
  if (failed) {
    // The colour stays red until the next log service sets it.
    const char* pattern = languageFlag ? "操作中断,出错地址:%05X:(%02X)" : "Error at:%05X:(%02X)";
    AppendLog(kColorRed, title + Format(pattern, static_cast<uint32_t>(errorAddress), static_cast<uint32_t>(errorData)));
    platform::MessageBeep(platform::kBeepHand);
  } else {
    AppendLog(kColorBlack, title + (languageFlag ? "完成" : "Complete"));
    platform::MessageBeep(platform::kBeepDefault);
  }
}

void ShowMainTab(int32_t n) {
  if (!MainForm) return;
  switch (n) {
    case 1: MainForm->PageControl1->SetActivePage(MainForm->TabSheet1); break;
    case 2: MainForm->PageControl1->SetActivePage(MainForm->TabSheet2); break;
    case 3: MainForm->PageControl1->SetActivePage(MainForm->TabSheet3); break;
    default: break;
  }
}

bool ConfirmYesCancel(const std::string& text) {
  if (DispRun1) DispRun1->Close();
  // Any answer other than Yes counts as a refusal.
  return ui::MessageBox(text, "", ui::MessageButtons::YesCancel, ui::MessageIcon::Question) == ui::mrYes;
}
