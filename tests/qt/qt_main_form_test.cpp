// The main window on screen: its menus, tool bar, pages, buffer pane, log and
// status bar, as a person sees them (a picture of it goes to the build's test
// output folder), and the user's actions reaching the program.
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolBar>
#include <cstring>

#include "app/buffer_view.h"
#include "app/data_file_saving.h"
#include "app/disp_run.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "qt/qt_test_support.h"
#include "support/fixture.h"

namespace {

using qeltest::Pump;

QColor ColourAt(const QTextBlock& block, int position) {
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    QTextFragment fragment = it.fragment();
    int offset = fragment.position() - block.position();
    if (position >= offset && position < offset + fragment.length()) return fragment.charFormat().foreground().color();
  }
  return QColor();
}

class QtMainFormTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    qeltest::TestApplication();
    ProgramFixture::SetUp();
    qt = std::make_unique<uiqt::QtBackend>();
    ui::SetBackend(qt.get());
    qt->SetMainForm(MainForm);
  }
  void TearDown() override {
    ui::SetBackend(&ui);
    qt.reset();
    Pump();
    ProgramFixture::TearDown();
  }

  template <class W>
  W* WidgetOf(const ui::Component& component) {
    return dynamic_cast<W*>(qt->WidgetOf(component));
  }

  // A small program at the start of a buffer of 0xFF, shown in the hex pane,
  // and a few lines of log.
  void FillBufferAndLog() {
    std::memset(codeBuffer, 0xFF, 0x10000);
    const uint8_t program[] = {0x02, 0x00, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x32,
                               0x75, 0x81, 0x60, 0x75, 0x90, 0x00, 0x12, 0x00, 0x40, 0x80, 0xFE, 0x22,
                               'Q',  'e',  'l',  'm',  'a',  'r',  ' ',  '6',  '.',  '2',  '5',  0x00};
    std::memcpy(codeBuffer + 0x30, program, sizeof program);
    codeLastAddress = 0xFFFF;
    viewLastAddress = 0xFFFF;
    MainForm->ScrollBar1->SetMax(viewLastAddress / 16);
    RefreshBufferDisplay(*MainForm);
    LogLine("Qelmar Ver6.25");
    LogLine("USB driver ver 1200");
    LogColoredLine(kColorGreen, "Chip:  AT89C51");
    LogLine("Erase...Complete");
    LogColoredLine(kColorRed, "Verify...Error at:00031:(FF)");
    LogLine("\xE5\xAE\x8C\xE6\x88\x90");
    MainForm->StatusBar1->SetSimpleText("Chip:  AT89C51");
    MainForm->CheckListBox1->SetItems({"Erase", "Blank", "Write", "Verify", "Lock"});
    for (int i = 0; i < 4; ++i) MainForm->CheckListBox1->SetChecked(i, true);
    MainForm->ButtonGo->SetEnabled(true);
    MainForm->CheckListBox2->SetChecked(0, true);
    MainForm->CheckListBox2->SetChecked(2, true);
  }

  std::unique_ptr<uiqt::QtBackend> qt;
};

TEST_F(QtMainFormTest, TheMainWindowShowsMenusToolBarPagesBufferAndLog) {
  FillBufferAndLog();
  MainForm->ShowForm();
  Pump(50);
  QWidget* window = qt->WidgetOf(*MainForm);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Qelmar Ver6.25");
  EXPECT_EQ(window->size(), QSize(730, 580));
  EXPECT_EQ(window->maximumWidth(), QWIDGETSIZE_MAX);  // widens freely

  // Menus: six heads with their entries; "Reopen" holds the four recent files.
  auto* menuBar = WidgetOf<QMenuBar>(*MainForm->ActionMainMenuBar1);
  ASSERT_NE(menuBar, nullptr);
  QStringList heads;
  for (QAction* head : menuBar->actions()) heads << head->text();
  // Each opens with Alt and its underlined letter.
  EXPECT_EQ(heads, (QStringList{"&File  ", "&Edit  ", "&Run  ", "&Display  ", "&Tools  ", "&Help  "}));
  QStringList fileEntries;
  QMenu* reopen = nullptr;
  for (QAction* entry : menuBar->actions()[0]->menu()->actions()) {
    fileEntries << entry->text();
    if (entry->text() == "Reopen") reopen = entry->menu();
  }
  EXPECT_EQ(fileEntries, (QStringList{"Open file", "Load data file", "Reopen", "Save file", "Open project",
                                      "Save project", "Close project", "Print", "Exit"}));
  ASSERT_NE(reopen, nullptr);
  EXPECT_EQ(reopen->actions().size(), 4);
  EXPECT_EQ(menuBar->actions()[2]->menu()->actions().size(), 11);

  // Tool bar: thirteen pictures with hints and no captions, in their order.
  auto* toolBar = WidgetOf<QToolBar>(*MainForm->ActionToolBar1);
  ASSERT_NE(toolBar, nullptr);
  QStringList hints;
  for (QAction* button : toolBar->actions()) {
    EXPECT_FALSE(button->icon().isNull()) << button->toolTip().toStdString();
    hints << button->toolTip();
  }
  EXPECT_EQ(hints, (QStringList{"Open file", "Save file", "Select device", "Erase chip", "Blank check", "Program chip",
                                "Verify chip", "Write config", "Read config", "Lock chip", "Read chip",
                                "Display MFA and type", "Change language"}));

  // Pages: run and settings lists on the left, buffer, configuration and placement on the right.
  auto* left = WidgetOf<QTabWidget>(*MainForm->PageControl2);
  auto* right = WidgetOf<QTabWidget>(*MainForm->PageControl1);
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->tabText(0), "Run");
  EXPECT_EQ(left->tabText(1), "Settings");
  EXPECT_EQ(right->tabText(0), " Buffer  ");
  EXPECT_EQ(right->tabText(1), " Config  ");
  EXPECT_EQ(right->tabText(2), " Position  ");
  EXPECT_EQ(right->currentIndex(), 0);
  auto* operations = WidgetOf<QListWidget>(*MainForm->CheckListBox1);
  ASSERT_NE(operations, nullptr);
  EXPECT_EQ(operations->count(), 5);
  EXPECT_EQ(operations->item(0)->checkState(), Qt::Checked);
  // An unticked item shows an empty box.
  EXPECT_EQ(operations->item(4)->data(Qt::CheckStateRole), QVariant(Qt::Unchecked));

  // The hex pane shows the buffer, the log its lines, the status bar the chip.
  auto* hex = WidgetOf<QPlainTextEdit>(*MainForm->RichEdit1);
  auto* log = WidgetOf<QPlainTextEdit>(*MainForm->RichEdit2);
  ASSERT_TRUE(hex && log);
  EXPECT_TRUE(hex->isVisible());
  EXPECT_EQ(hex->document()->blockCount(), 16);
  EXPECT_EQ(hex->document()->findBlockByNumber(3).text().toStdString(), MainForm->RichEdit1->LineText(3));
  EXPECT_EQ(hex->document()->findBlockByNumber(3).text().left(9), "  0030:  ");
  EXPECT_EQ(log->document()->blockCount(), 6);
  EXPECT_EQ(log->document()->findBlockByNumber(5).text(), QString::fromUtf8("\xE5\xAE\x8C\xE6\x88\x90"));
  auto* status = WidgetOf<QStatusBar>(*MainForm->StatusBar1);
  ASSERT_NE(status, nullptr);

  // Where things are: menus, tool bar, pages, log and status bar from top to bottom.
  QRect menuRect = menuBar->geometry(), toolRect = toolBar->geometry(), logRect = log->geometry(),
        statusRect = status->geometry();
  EXPECT_EQ(menuRect.top(), 0);
  EXPECT_EQ(toolRect.top(), menuRect.bottom() + 1);
  EXPECT_EQ(left->geometry().top(), toolRect.bottom() + 1);
  EXPECT_EQ(left->geometry().left(), 0);
  EXPECT_EQ(right->geometry().left(), left->geometry().right() + 1);
  EXPECT_EQ(right->geometry().right(), 729);
  EXPECT_EQ(logRect.top(), right->geometry().bottom() + 1);
  EXPECT_EQ(logRect.height(), 120);
  EXPECT_EQ(statusRect.top(), logRect.bottom() + 1);
  EXPECT_EQ(statusRect.bottom(), 579);
  // The scroll bar along the buffer pane's right edge, as tall as the model now knows.
  auto* scroll = WidgetOf<QScrollBar>(*MainForm->ScrollBar1);
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(MainForm->ScrollBar1->Height(), scroll->height());
  EXPECT_GT(scroll->height(), 150);

  if (qeltest::SaveOutputPicture(window->grab().toImage(), "main_form.png")) {
    std::printf("main window picture: %s/main_form.png\n", qeltest::TestOutputFolder().c_str());
  }
  // The other pages, for a look.
  MainForm->PageControl1->SetActivePage(MainForm->TabSheet3);
  Pump(20);
  qeltest::SaveOutputPicture(window->grab().toImage(), "main_form_position.png");
  MainForm->PageControl2->SetActivePage(MainForm->TabSheet002);
  MainForm->PageControl1->SetActivePage(MainForm->TabSheet2);
  Pump(20);
  qeltest::SaveOutputPicture(window->grab().toImage(), "main_form_config.png");
}

// A log line wider than the pane, as the one naming a file a save did not
// finish with, wraps: all of it shows without scrolling sideways.
TEST_F(QtMainFormTest, ALongLogLineWrapsInThePane) {
  const std::string folder = "/home/someone/projects/" + std::string(40, 'p') + "/";
  platform::LeftCopy left;
  left.file = folder + "image.bin";
  left.copy = "/home/someone/.config/qelmar6/image.bin.before-save-20240506-070809";
  left.savedAt = "2024-05-06 07:08:09";
  LogPickedLine(KeptCopyText(left));
  LogLine("Erase...Complete");
  MainForm->ShowForm();
  Pump(50);
  auto* log = WidgetOf<QPlainTextEdit>(*MainForm->RichEdit2);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->document()->blockCount(), 2);
  EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0) << "the pane scrolls sideways";
  EXPECT_GT(log->document()->findBlockByNumber(0).layout()->lineCount(), 2);
  EXPECT_EQ(log->document()->findBlockByNumber(1).layout()->lineCount(), 1);
}

// After a start that logged more lines than the log shows, a save that waits
// for another program's hold on its file says so in the log and only paints
// while it waits: the line is in view at once, and stays there.
TEST_F(QtMainFormTest, TheLogShowsTheLineASaveThatWaitsAdds) {
  for (int i = 0; i < 30; ++i) LogLine("Start line " + std::to_string(i));
  MainForm->ShowForm();
  Pump(50);
  auto* log = WidgetOf<QPlainTextEdit>(*MainForm->RichEdit2);
  ASSERT_NE(log, nullptr);
  QScrollBar* bar = log->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the log shows every line";
  const auto lastLineShows = [log] {
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    const QRect at = log->cursorRect(end), lineStart = log->cursorRect(QTextCursor(log->document()->lastBlock()));
    const QRect viewport = log->viewport()->rect();
    return lineStart.top() >= viewport.top() && at.bottom() <= viewport.bottom();
  };
  EXPECT_TRUE(lastLineShows()) << "the start's last line";

  LogSaveWaitsForFile("/home/someone/data/" + std::string(30, 'd') + "/image.hex", 15);
  for (int i = 0; i < 3; ++i) {
    ui::ProcessPaintEvents();
    EXPECT_TRUE(log->document()->lastBlock().text().startsWith("/home/someone/data/"));
    EXPECT_TRUE(lastLineShows()) << "painting " << i;
  }
}

TEST_F(QtMainFormTest, TheUsersActionsReachTheProgram) {
  FillBufferAndLog();
  int opens = 0;
  MainForm->ToolOpen->OnExecute = [&] { ++opens; };
  MainForm->ShowForm();
  Pump();

  // A tool-bar button runs its action.
  auto* toolBar = WidgetOf<QToolBar>(*MainForm->ActionToolBar1);
  ASSERT_NE(toolBar, nullptr);
  qeltest::MouseClick(toolBar->widgetForAction(toolBar->actions()[0]));
  EXPECT_EQ(opens, 1);

  // Down on the last line of the hex pane scrolls the buffer by a line.
  auto* hex = WidgetOf<QPlainTextEdit>(*MainForm->RichEdit1);
  ASSERT_NE(hex, nullptr);
  MainForm->RichEdit1->SetCaret(15, 9);
  qeltest::KeyClick(hex, Qt::Key_Down);
  Pump();
  EXPECT_EQ(viewStartAddress, 0x10);
  EXPECT_EQ(hex->document()->findBlockByNumber(0).text().left(9), "  0010:  ");
  EXPECT_EQ(WidgetOf<QScrollBar>(*MainForm->ScrollBar1)->value(), 1);

  // Typing a digit edits the byte under the caret, shown in red.
  MainForm->RichEdit1->SetCaret(2, 9);
  Pump();
  qeltest::KeyClick(hex, Qt::Key_A, "a");
  Pump();
  EXPECT_EQ(codeBuffer[0x30] >> 4, 0xA);
  QTextBlock line = hex->document()->findBlockByNumber(2);
  EXPECT_EQ(line.text().mid(9, 2), "A2");
  EXPECT_EQ(ColourAt(line, 9), QColor(255, 0, 0));

  // Unticking "Pin-contact" in the settings list reaches the program.
  auto* settings = WidgetOf<QListWidget>(*MainForm->CheckListBox2);
  ASSERT_NE(settings, nullptr);
  int clickChecks = 0;
  MainForm->CheckListBox2->OnClickCheck = [&] { ++clickChecks; };
  settings->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(MainForm->CheckListBox2->Checked(0));
  EXPECT_EQ(clickChecks, 1);
}

}  // namespace
