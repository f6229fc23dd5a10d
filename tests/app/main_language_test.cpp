// The main window in both languages: the toggle action, the caption list, the
// translated operation list and the settings list.
#include "app/main_language.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "support/fixture.h"

namespace {

using Items = std::vector<std::string>;

// Checks the translation from both sides: against the program's own caption list, whose entries
// hold "English*Chinese" in one string, and against texts written out here. The first finds a
// control that was missed, the second a wrong text in the list itself.
class MainLanguageTest : public qeltest::ProgramFixture {
 protected:
  TMainForm& form() { return *MainForm; }
  static std::string Shown(const CaptionListEntry& entry) {
    return entry.hint ? entry.control->Hint() : entry.control->Caption();
  }
  // Cuts an entry at its star: "Go*开始" gives "Go" or "开始". An entry without a star would come back
  // whole for both languages, so the first test below insists on exactly one.
  static std::string Half(const char* text, bool chinese) {
    const std::string whole = text;
    const size_t star = whole.find('*');
    return chinese ? whole.substr(star + 1) : whole.substr(0, star);
  }
};

TEST_F(MainLanguageTest, TheCaptionListCoversItsControlsOnceEachWithBothHalves) {
  const std::vector<CaptionListEntry> list = MainFormCaptionList(form());
  std::set<const ui::Component*> controls;
  for (const CaptionListEntry& entry : list) {
    ASSERT_NE(entry.control, nullptr);
    // insert reports false for a pointer already in the set, so a control listed twice fails here
    // under its own name.
    EXPECT_TRUE(controls.insert(entry.control).second) << entry.control->Name();
    const std::string text = entry.text;
    const size_t star = text.find('*');
    ASSERT_NE(star, std::string::npos) << text;
    EXPECT_EQ(text.find('*', star + 1), std::string::npos) << text;
    // The star may be neither the first nor the last character, so neither language is left with
    // an empty text.
    EXPECT_GT(star, 0u) << text;
    EXPECT_LT(star + 1, text.size()) << text;
    // The tool-bar actions carry hints, everything else captions.
    EXPECT_EQ(entry.hint, entry.control->Name().rfind("Tool", 0) == 0) << entry.control->Name();
  }
  EXPECT_EQ(list.size(), 57u);
}

TEST_F(MainLanguageTest, TheToggleSwitchesEveryCaptionBothWays) {
  // The flag starts at 0, so the first toggle leads to Chinese. The third pass shows that the way
  // back to English left everything ready to be switched again.
  for (bool chinese : {true, false, true}) {
    form().ToolChina->Execute();
    EXPECT_EQ(languageFlag, chinese ? 1 : 0);
    for (const CaptionListEntry& entry : MainFormCaptionList(form())) {
      EXPECT_EQ(Shown(entry), Half(entry.text, chinese)) << entry.control->Name();
    }
  }
}

TEST_F(MainLanguageTest, TellingEntriesAreShownExactly) {
  // Leading and trailing blanks belong to the captions and are compared as well, as in " Buffer
  // ".
  const struct {
    ui::Component* control;
    bool hint;
    const char* english;
    const char* chinese;
  } cases[] = {
      {form().ButtonGo, false, "Go", "开始"},
      {form().ButtonRun, false, "Run", "连续"},
      {form().ToolErase, true, "Erase chip", "擦除器件"},
      {form().ToolReadMID, true, "Display MFA and type", "显示器件的厂家和型号"},
      {form().ToolChina, true, "Change language", "转换语言"},
      {form().ManuFile1, false, "File  ", "文件  "},
      {form().ManuEdit1, false, "Edit  ", "编辑修改  "},
      {form().ManuRun1, false, "Run  ", "操作  "},
      {form().Write, false, "Programe", "写器件"},
      {form().ReadID, false, "Display ID", "显示厂家代码"},
      {form().DataBuffer, false, "EE data buffer", "显示数据缓冲区"},
      {form().CheckSum, false, "Caculate sum", "计算和"},
      {form().BackCheckProgrammer, false, "Back-check programmer", "编程器自检"},
      {form().TabSheet1, false, " Buffer  ", "文件缓冲区"},
      {form().TabSheet2, false, " Config  ", " 器件配置 "},
      {form().TabSheet3, false, " Position  ", " 位置"},
  };
  // Chinese comes first because the window is built in English; the English pass then has to
  // replace text instead of finding it already there.
  for (int flag : {1, 0}) {
    languageFlag = flag;
    form().ApplyMainFormLanguage();
    for (const auto& c : cases) {
      const std::string shown = c.hint ? c.control->Hint() : c.control->Caption();
      EXPECT_EQ(shown, flag ? c.chinese : c.english) << c.control->Name();
    }
  }
}

TEST_F(MainLanguageTest, TheCheckListsAreTranslatedAndKeepTheirChecks) {
  // "Custom step" has no translation and must pass through unchanged, in its place, in both
  // directions.
  form().CheckListBox1->SetItems({"Erase", "Blank", "Security", "Custom step", "Verify"});
  form().CheckListBox1->SetChecked(0, true);
  form().CheckListBox1->SetChecked(2, true);
  form().CheckListBox2->SetChecked(1, true);
  form().CheckListBox2->SetChecked(3, true);

  form().ToolChina->Execute();
  EXPECT_EQ(form().CheckListBox1->Items(), (Items{"擦除", "检查空", "加密保护", "Custom step", "校对"}));
  EXPECT_EQ(form().CheckListBox2->Items(), (Items{"检测引脚", "检测电流", "允许提示声音", "保留当前项目"}));
  EXPECT_EQ(form().TabSheet001->Caption(), "运行");
  EXPECT_EQ(form().TabSheet002->Caption(), "设置");

  // Switching back has to recognise the Chinese items, as the list now holds only those.
  form().ToolChina->Execute();
  EXPECT_EQ(form().CheckListBox1->Items(), (Items{"Erase", "Blank", "Security", "Custom step", "Verify"}));
  EXPECT_EQ(form().CheckListBox2->Items(), (Items{"Pin-contact", "Power-test", "Enable beep", "Save project"}));
  EXPECT_EQ(form().TabSheet001->Caption(), "Run");
  EXPECT_EQ(form().TabSheet002->Caption(), "Settings");

  // Replacing the items must not lose their checks. After two switches exactly the positions set
  // at the start are still checked.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(form().CheckListBox1->Checked(i), i == 0 || i == 2) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(form().CheckListBox2->Checked(i), i == 1 || i == 3) << i;
}

TEST_F(MainLanguageTest, EverySwitchEmptiesTheLog) {
  // Two passes cover both directions, to Chinese and back to English.
  for (int i = 0; i < 2; ++i) {
    form().RichEdit2->AddLine("a line");
    form().ToolChina->Execute();
    EXPECT_TRUE(LogLines().empty());
  }
}

TEST_F(MainLanguageTest, OnlyTheLowestBitOfTheFlagCounts) {
  // 3 is binary 11 and counts as 1, Chinese; 2 is binary 10 and counts as 0, English. The reduced
  // value is also written back to the flag.
  languageFlag = 3;
  form().ApplyMainFormLanguage();
  EXPECT_EQ(languageFlag, 1);
  EXPECT_EQ(form().ButtonGo->Caption(), "开始");
  languageFlag = 2;
  form().ApplyMainFormLanguage();
  EXPECT_EQ(languageFlag, 0);
  EXPECT_EQ(form().ButtonGo->Caption(), "Go");
}

TEST_F(MainLanguageTest, TheEnglishCaptionsAreThoseTheWindowIsBuiltWith) {
  // A window built in English and switched to English shows no change.
  std::vector<std::string> before;
  // The texts are collected before the call, which runs with the flag still at 0. A difference
  // would mean that the form and the caption list disagree on an English text.
  for (const CaptionListEntry& entry : MainFormCaptionList(form())) before.push_back(Shown(entry));
  form().ApplyMainFormLanguage();
  std::vector<std::string> after;
  for (const CaptionListEntry& entry : MainFormCaptionList(form())) after.push_back(Shown(entry));
  EXPECT_EQ(after, before);
}

}  // namespace
