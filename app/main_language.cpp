// The main window in English and Chinese: the operation list through the
// translation table, the lower tabs and the settings list from two fixed sets,
// and the buttons, tool hints, menus and tabs from the bilingual caption list.
#include "app/main_language.h"

#include <string>

#include "app/main_actions.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "ui/backend.h"

namespace {

// One text in both languages, held as pointers to string literals, which last for the whole run,
// so nothing has to be copied or freed.
struct PlainTexts {
  const char* english;
  const char* chinese;
};

constexpr PlainTexts kRunTab = {"Run", "运行"};
constexpr PlainTexts kSettingsTab = {"Settings", "设置"};
// Matched to CheckListBox2 by position, so the order must be that of the items set in
// BuildLeftPages.
constexpr PlainTexts kSettingsItems[4] = {
    {"Pin-contact", "检测引脚"},
    {"Power-test", "检测电流"},
    {"Enable beep", "允许提示声音"},
    {"Save project", "保留当前项目"},
};

// Any value other than 0 picks Chinese, so a flag of 2 would too; ApplyMainFormLanguage reduces
// the flag to 0 or 1 before calling this.
const char* Plain(const PlainTexts& texts) { return languageFlag ? texts.chinese : texts.english; }

}  // namespace

// Each entry names a control, whether the text is its hint (true) or its caption (false), and the
// English and Chinese texts joined by "*". The entries refer to the controls of the form passed
// in, so the list must not be kept longer than that form.
std::vector<CaptionListEntry> MainFormCaptionList(TMainForm& f) {
  return {
      {f.ButtonGo, false, "Go*开始"},
      {f.ButtonRun, false, "Run*连续"},

      {f.ToolOpen, true, "Open file*打开文件"},
      {f.ToolSave, true, "Save file*保存文件"},
      {f.ToolSelType, true, "Select device*选择器件"},
      {f.ToolErase, true, "Erase chip*擦除器件"},
      {f.ToolBlank, true, "Blank check*查空"},
      {f.ToolWrite, true, "Program chip*写器件"},
      {f.ToolVerify, true, "Verify chip*校验器件"},
      {f.ToolLock, true, "Lock chip*加密器件"},
      {f.ToolWriteCfg, true, "Write config*写配置"},
      {f.ToolRead, true, "Read chip*读器件"},
      {f.ToolReadMID, true, "Display MFA and type*显示器件的厂家和型号"},
      {f.ToolReadCfg, true, "Read config*读配置"},
      {f.ToolChina, true, "Change language*转换语言"},

      {f.ManuFile1, false, "File  *文件  "},
      {f.ManuEdit1, false, "Edit  *编辑修改  "},
      {f.ManuRun1, false, "Run  *操作  "},
      {f.ManuDisplay1, false, "Display  *显示  "},
      {f.ManuTools1, false, "Tools  *工具  "},
      {f.ManuHelp1, false, "Help  *帮助  "},
      {f.Manual, false, "Manual*使用说明书"},
      {f.Open, false, "Open file*打开文件"},
      {f.OpenPrj, false, "Open project*打开项目"},
      {f.Reopen, false, "Reopen*重新打开"},
      {f.LoadData, false, "Load data file*装载数据文件"},
      {f.Save, false, "Save file*保存文件"},
      {f.SavePrj, false, "Save project*保存项目"},
      {f.ClosePrj, false, "Close project*关闭项目"},
      {f.Print, false, "Print*打印"},
      {f.ExitQel, false, "Exit*退出"},
      {f.Search, false, "Search*查找"},
      {f.Copy, false, "Copy*复制"},
      {f.Fill, false, "Fill*填充"},
      {f.CheckSum, false, "Caculate sum*计算和"},
      {f.SelType, false, "Select device*选择器件"},
      {f.SelTree, false, "Device tree*器件树"},
      {f.Erase, false, "Erase*擦除"},
      {f.Blank, false, "Blank check*查空"},
      {f.Write, false, "Programe*写器件"},
      {f.Verify, false, "Verify*校验"},
      {f.Config, false, "Write config*写配置"},
      {f.Lock, false, "Lock*加密"},
      {f.Read, false, "Read*读器件"},
      {f.ReadID, false, "Display ID*显示厂家代码"},
      {f.ReadCfg, false, "Read config*读配置"},
      {f.CodeBuffer, false, "Code buffer*程序缓冲区"},
      {f.DataBuffer, false, "EE data buffer*显示数据缓冲区"},
      {f.ConfigWindow, false, "Config window*配置窗口"},
      {f.DeviceMessage, false, "Device message*器件信息"},
      {f.Settings, false, "Settings*设置"},
      {f.ProgrammerMessage, false, "Programmer message*编程器信息"},
      {f.BackCheckProgrammer, false, "Back-check programmer*编程器自检"},
      {f.IC_Tester, false, "IC tester*IC测试"},

      {f.TabSheet1, false, " Buffer  *文件缓冲区"},
      {f.TabSheet2, false, " Config  * 器件配置 "},
      {f.TabSheet3, false, " Position  * 位置"},
  };
}

void TMainForm::ApplyMainFormLanguage() {
  // Has to come first, since the texts below are chosen by this flag: after a second toggle it is
  // 2, and 2 & 1 gives 0, English again.
  languageFlag &= 1;

  for (int i = 0; i < CheckListBox1->ItemCount(); ++i) {
    // Translates the text an item holds now rather than going by its position, so it works for
    // whatever operations are listed. A new operation name needs its entry in the translation
    // table.
    CheckListBox1->SetItem(i, TranslateByTable(CheckListBox1->Item(i)));
  }

  TabSheet001->SetCaption(Plain(kRunTab));
  TabSheet002->SetCaption(Plain(kSettingsTab));
  // Stops at the shorter of the table and the list, so neither is read past its end.
  for (int i = 0; i < 4 && i < CheckListBox2->ItemCount(); ++i) {
    CheckListBox2->SetItem(i, Plain(kSettingsItems[i]));
  }

  for (const CaptionListEntry& entry : MainFormCaptionList(*this)) {
    const std::string text = PickLanguageText(entry.text);
    // Tool bar actions get only their hint changed, which keeps their captions empty and the bar
    // showing icons alone.
    if (entry.hint) {
      entry.control->SetHint(text);
    } else {
      entry.control->SetCaption(text);
    }
  }

  RelabelChipStatus();
  // The buttons and dialogs the renderer draws itself speak the same language.
  ui::SetChineseTexts(languageFlag != 0);
}

void TMainForm::ToolChinaExecute() {
  // Goes from 0 to 1, or from 1 to 2, which ApplyMainFormLanguage then masks back to 0.
  languageFlag += 1;
  ApplyMainFormLanguage();
  // Lines already in the log are not translated by the step above and would otherwise stay in the
  // earlier language.
  ClearLog();
}
