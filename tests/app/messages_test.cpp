/*
 * Checks how the program's texts, log lines, run window and message boxes come out in English and
 * in Chinese. A text is written as "English*Chinese" or looked up in a table, and the global
 * languageFlag (0 English, 1 Chinese) chooses the half, so it is set before the call under test.
 * The choice is made when a text is displayed: a line already logged keeps its language when the
 * flag changes. The display tests also share the window DispRun1 and the globals errorAddress and
 * errorData.
 */
#include "app/messages.h"

#include <gtest/gtest.h>

#include "app/disp_run.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "support/fixture.h"

namespace {

using qeltest::ProgramFixture;

class MessagesTest : public ProgramFixture {};

struct PickCase {
  const char* text;
  const char* english;
  const char* chinese;
};

TEST_F(MessagesTest, PickLanguageTextInBothLanguages) {
  // The split is at the first star, so "a*b*c" gives "a" and "b*c", and either half may be empty.
  // Without a star, English mode returns the text as it is, even the Chinese "擦除", which
  // TranslateByTable would turn into "Erase".
  const PickCase cases[] = {
      {"No chip selected! *还没有选择器件！", "No chip selected! ", "还没有选择器件！"},
      {"Blank", "Blank", "检查空"},
      {"Write OK!", "Write OK!", "Write OK!"},
      {"a*b*c", "a", "b*c"},
      {"*中文", "", "中文"},
      {"English*", "English", ""},
      // A text part of an entry is translated; the table works in both directions.
      {"Config", "Config", "写配置"},
      {"Write code", "Write code", "写程序代码"},
      {"擦除", "擦除", "擦除"},
      {"Secu", "Secu", "加密保护"},
      {"Security", "Security", "加密保护"},
      // Entries 16 and 17 are never reached by their English halves.
      {"Protect", "Protect", "写保护"},
      {"Unprotect", "Unprotect", "解除保护"},
      // Case-sensitive.
      {"blank", "blank", "blank"},
      // The empty text is part of every entry, but stays empty.
      {"", "", ""},
  };
  for (const auto& c : cases) {
    languageFlag = 0;
    EXPECT_EQ(PickLanguageText(c.text), c.english) << "text: " << c.text;
    languageFlag = 1;
    EXPECT_EQ(PickLanguageText(c.text), c.chinese) << "text: " << c.text;
  }
}

TEST_F(MessagesTest, EveryTableEntryTranslatesBothWays) {
  // Each pair as the table gives it; a half that an earlier entry also holds
  // resolves to that earlier entry, so such rows name the pair that wins.
  struct Row {
    const char* english;
    const char* chinese;
    const char* englishWins;  // English half of the entry that wins for the Chinese half
  };
  // The first entry that contains the text wins. 写配置 stands in four rows, so all four name
  // "Config", the earliest of them.
  const Row rows[] = {
      {"Blank", "检查空", "Blank"},         {"Erase", "擦除", "Erase"},
      {"Write code", "写程序代码", "Write code"}, {"Verify", "校对", "Verify"},
      {"Protect", "写保护", "Protect"},     {"Unprotect", "解除保护", "Unprotect"},
      {"Security", "加密保护", "Security"}, {"Secu", "加密保护", "Security"},
      {"Lock", "加锁", "Lock"},             {"Config", "写配置", "Config"},
      {"WtConfig", "写配置", "Config"},     {"WriteConfig", "写配置", "Config"},
      {"WrFuse", "写融丝配置", "WrFuse"},   {"WrData", "写数据", "WrData"},
      {"Read", "读", "Read"},               {"Protect", "加保护", "Protect"},
      {"Unprotect", "解除保护", "Unprotect"}, {"Complete", "完成", "Complete"},
      {"RdCalibrate", "读振荡校准", "RdCalibrate"}, {"WriteCfg", "写配置", "Config"},
      {"EraseIsp", "擦除配置", "EraseIsp"},    {"WriteStatus", "写保护配置", "WriteStatus"},
      {"WriteUser", "写用户代码", "WriteUser"},
  };
  int number = 0;
  for (const auto& row : rows) {
    ++number;
    languageFlag = 0;
    EXPECT_EQ(TranslateByTable(row.chinese), row.englishWins) << "row " << number;
    languageFlag = 1;
    std::string chinese = TranslateByTable(row.english);
    EXPECT_FALSE(chinese.empty()) << "row " << number;
    // Only a difference is required, because a shared English half gives the earlier entry's
    // Chinese: "Protect" in row 16 gives 写保护, not its own 加保护.
    EXPECT_NE(chinese, row.english) << "row " << number << " was not translated";
  }
  // A longer text is not part of an earlier, shorter entry.
  languageFlag = 1;
  EXPECT_EQ(TranslateByTable("EraseIsp"), "擦除配置");
  EXPECT_EQ(TranslateByTable("WriteCfg"), "写配置");
}

TEST_F(MessagesTest, LongTextsAreNotCut) {
  // The separator stands behind or before all 2000 characters, so any length limit on either half
  // would shorten the result.
  std::string longText(2000, 'x');
  languageFlag = 0;
  EXPECT_EQ(PickLanguageText(longText + "*y"), longText);
  EXPECT_EQ(CutAtParenthesis(longText + "(z"), longText);
  languageFlag = 1;
  EXPECT_EQ(PickLanguageText("y*" + longText), longText);
  EXPECT_EQ(PickLanguageText(longText), longText);
}

// The cut removes the parenthesis and everything after it, so a text that opens with one becomes
// empty. Chinese mode keeps the whole text, since the Chinese wording is inside the parenthesis.
TEST_F(MessagesTest, CutAtParenthesisOnlyInEnglish) {
  const char* text = "Chip Start(起始)";
  languageFlag = 0;
  EXPECT_EQ(CutAtParenthesis(text), "Chip Start");
  EXPECT_EQ(CutAtParenthesis("no parenthesis"), "no parenthesis");
  EXPECT_EQ(CutAtParenthesis("(all)"), "");
  languageFlag = 1;
  EXPECT_EQ(CutAtParenthesis(text), text);
}

TEST_F(MessagesTest, OperationTitles) {
  struct Row {
    int code;
    const char* english;
    const char* chinese;
  };
  // Codes 20 to 34 have titles, other codes give an empty one. Code 3 comes right after 34, so a
  // title left standing from the code before would fail here.
  const Row rows[] = {
      {20, "UnProtect ", "解除保护"}, {21, "Erase...", "擦除..."},      {22, "Blank...", "检查空..."},
      {23, "Write...", "写..."},      {24, "Verify...", "校对..."},     {25, "Config...", "写配置..."},
      {26, "Lock...", "保护..."},     {27, "Read...", "读..."},         {28, "Read ID...", "读厂家码..."},
      {29, "Read config...", "读配置..."}, {30, "Read Calibrate...", "读振荡校准..."},
      {31, "Read Data...", "读数据..."}, {32, "Write data...", "写数据..."},
      {33, "Erase config...", "擦除配置..."}, {34, "User Info", "写用户信息"},
      {3, "", ""}, {19, "", ""}, {35, "", ""}, {-1, "", ""},
  };
  for (const auto& row : rows) {
    languageFlag = 0;
    BeginOperationDisplay(row.code);
    EXPECT_EQ(DispRun1->Caption(), row.english) << "code " << row.code;
    languageFlag = 1;
    BeginOperationDisplay(row.code);
    EXPECT_EQ(DispRun1->Caption(), row.chinese) << "code " << row.code;
  }
}

// BeginOperationDisplay sets the title and ReportOperationResult starts its line with it. Result 0
// logs completion; result 1 logs the failure with five hex digits of address and two of data, so
// 0x1234 and 0xAB become 01234 and AB.
TEST_F(MessagesTest, ResultLinesInBothLanguages) {
  errorAddress = 0x1234;
  errorData = 0xAB;
  languageFlag = 0;
  BeginOperationDisplay(OpWrite);
  ReportOperationResult(1);
  BeginOperationDisplay(OpVerify);
  ReportOperationResult(0);
  languageFlag = 1;
  BeginOperationDisplay(OpWrite);
  ReportOperationResult(1);
  BeginOperationDisplay(OpVerify);
  ReportOperationResult(0);
  std::vector<std::string> expected = {
      "Write...Error at:01234:(AB)",
      "Verify...Complete",
      "写...操作中断,出错地址:01234:(AB)",
      "校对...完成",
  };
  EXPECT_EQ(LogLines(), expected);
  EXPECT_EQ(LogLineColor(0), kColorRed);
  EXPECT_EQ(LogLineColor(1), kColorBlack);
  EXPECT_EQ(LogLineColor(2), kColorRed);
  // The error beep with a failed line, the default beep with a good one.
  ASSERT_EQ(beeps.size(), 4u);
  EXPECT_EQ(beeps[0].type, platform::kBeepHand);
  EXPECT_EQ(beeps[1].type, platform::kBeepDefault);
  // The run window stays open.
  EXPECT_TRUE(DispRun1->Visible());
}

// A colour holds for one line: the green note and the red failure are each followed by a plain
// line that must be black again.
TEST_F(MessagesTest, LogColoursReturnToBlack) {
  LogColoredLine(kColorGreen, "note");
  LogLine("plain");
  errorAddress = 1;
  ReportOperationResult(1);
  LogLine("after failure");
  ASSERT_EQ(LogLines().size(), 4u);
  EXPECT_EQ(LogLineColor(0), kColorGreen);
  EXPECT_EQ(LogLineColor(1), kColorBlack);
  EXPECT_EQ(LogLineColor(2), kColorRed);
  EXPECT_EQ(LogLineColor(3), kColorBlack);
  ClearLog();
  EXPECT_TRUE(LogLines().empty());
}

// Both logging calls pick the language themselves, the first text by its star and the second
// through the table.
TEST_F(MessagesTest, LogLinesArePicked) {
  languageFlag = 1;
  LogLine("Connectting OK *连接正常");
  LogColoredLine(kColorRed, "Blank");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"连接正常", "检查空"}));
}

TEST_F(MessagesTest, ColouredLineNeedsTheRunWindow) {
  // A closed window still exists as an object, so the line is logged; a null DispRun1 drops it.
  DispRun1->Close();
  LogColoredLine(kColorGreen, "shown");
  EXPECT_EQ(LogLines().size(), 1u);
  // During start-up the run window does not exist yet.
  TDispRun1* saved = DispRun1;
  DispRun1 = nullptr;
  LogColoredLine(kColorGreen, "not shown");
  // Put back before the log is read, so that nothing further on works with a null window.
  DispRun1 = saved;
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(MessagesTest, RunProgressOpensMovesAndCloses) {
  // This address is both the bar's range and the end of the run: 0x7FE keeps the window open,
  // 0x7FF closes it. Zero opens the window without moving the bar, and -1 closes it early.
  codeLastAddress = 0x7FF;
  ShowRunProgress(0);
  EXPECT_TRUE(DispRun1->Visible());
  EXPECT_EQ(DispRun1->ProgressBar1->Max(), 0x7FF);
  ShowRunProgress(0x7FE);
  EXPECT_TRUE(DispRun1->Visible());
  EXPECT_EQ(DispRun1->ProgressBar1->Position(), 0x7FE);
  ShowRunProgress(0x7FF);
  EXPECT_FALSE(DispRun1->Visible());
  EXPECT_EQ(DispRun1->ProgressBar1->Position(), 0x7FF);
  // Reopening keeps the bar where it was until the next move.
  ShowRunProgress(0);
  EXPECT_EQ(DispRun1->ProgressBar1->Position(), 0x7FF);
  ShowRunProgress(-1);
  EXPECT_FALSE(DispRun1->Visible());
  // Losing activation closes the window.
  ShowRunProgress(0);
  DispRun1->Deactivate();
  EXPECT_FALSE(DispRun1->Visible());
}

TEST_F(MessagesTest, MessageBoxesAreVisibleToTests) {
  languageFlag = 0;
  // The half is picked before the box is requested, and the blank before the star stays part of
  // the English text.
  ShowTextMessage("Not suport this chip! *暂时不能选择!");
  languageFlag = 1;
  ShowTextMessage("Not suport this chip! *暂时不能选择!");
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[0].request.text, "Not suport this chip! ");
  EXPECT_EQ(ui.Messages()[0].request.buttons, ui::MessageButtons::Ok);
  EXPECT_EQ(ui.Messages()[1].request.text, "暂时不能选择!");
}

TEST_F(MessagesTest, ConfirmYesCancelClosesTheRunWindowAndAsks) {
  ShowRunProgress(0);
  // Answers are queued ahead and used in order: the first question gets Yes and returns true, the
  // second gets Cancel and returns false.
  ui.AnswerMessage(ui::mrYes);
  ui.AnswerMessage(ui::mrCancel);
  // The text is shown unchanged, without a language pick.
  EXPECT_TRUE(ConfirmYesCancel("Erase?*擦除?"));
  EXPECT_FALSE(DispRun1->Visible());
  EXPECT_FALSE(ConfirmYesCancel("Erase?*擦除?"));
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[0].request.text, "Erase?*擦除?");
  EXPECT_EQ(ui.Messages()[0].request.buttons, ui::MessageButtons::YesCancel);
}

TEST_F(MessagesTest, ShowMainTabBringsTabsToFront) {
  ShowMainTab(3);
  EXPECT_EQ(MainForm->PageControl1->ActivePage(), MainForm->TabSheet3);
  ShowMainTab(2);
  EXPECT_EQ(MainForm->PageControl1->ActivePage(), MainForm->TabSheet2);
  // An unknown number leaves the page as it was, here the one chosen by the call before.
  ShowMainTab(7);
  EXPECT_EQ(MainForm->PageControl1->ActivePage(), MainForm->TabSheet2);
  ShowMainTab(1);
  EXPECT_EQ(MainForm->PageControl1->ActivePage(), MainForm->TabSheet1);
}

}  // namespace
