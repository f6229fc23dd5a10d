// The windows' frames on screen: the main window lies whole on its screen with
// its frame and status bar (on a screen of 800 by 600 the log pane gives way)
// and widens freely; the splash shows without a frame, its label clear of the
// chip drawn in it and readable on the picture; every row of a chip's grid can
// be scrolled into view and toggled, a new chip's grid showing from its first
// row; the option words' names show whole or on hover.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <string>

#include "app/dispatcher.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "app/wait_form.h"
#include "qt/program_dialogs.h"
#include "support/text_contrast.h"
#include "tools/splash_image.h"

namespace {

using qeltest::Pump;
using qeltest::PumpUntil;
using qeltest::WhenModal;

class WindowFrameTest : public qeltest::ProgramDialogsTest {
 protected:
  // A widget's rectangle in its window's coordinates.
  static QRect InWindow(QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
  }

  // Whether a rectangle of a widget (in the widget's coordinates) shows whole:
  // the widget and all its parents up to its window are shown, and the
  // rectangle lies inside each of them, so none of them cuts it off.
  static bool ShownWhole(QWidget* widget, const QRect& rect) {
    if (!widget || !widget->isVisible()) return false;
    for (QWidget* around = widget; around; around = around->isWindow() ? nullptr : around->parentWidget()) {
      if (!around->rect().contains(QRect(widget->mapTo(around, rect.topLeft()), rect.size()))) return false;
    }
    return true;
  }
  static bool ShownWhole(QWidget* widget) { return widget && ShownWhole(widget, widget->rect()); }

  // Chooses a chip as the device dialog does and shows the configuration page;
  // the boxes its choice brings (its design is not in the working folder) are
  // answered.
  void ChooseChip(const char* name, const char* line) {
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    answerer.start(5);
    deviceName = name;
    deviceLine = line;
    main->TypeName->SetCaption(name);
    ASSERT_EQ(DispatchDevice(deviceLine), 1);
    main->PageControl1->SetActivePage(main->TabSheet2);
    Pump(30);
  }

  QTableWidget* Grid() { return qobject_cast<QTableWidget*>(backend->WidgetOf(*main->StringGrid1)); }
};

// Two chips with grids longer than the page shows at once.
struct GridChip {
  const char* name;
  const char* line;
  const char* lastRow;  // the name of the grid's last row
};
const GridChip kAtmega8{"ATmega8", "ATMEGAX 1 #1E 93 07 pkg=28 vcc=5000 cfg=0", "BLB12"};
const GridChip kPic18f452{"PIC18F452", "P18FXX2 0 #20 04 fla=32768 ee=256 dly=2 pkg=40 cfg=0", "EBTRB"};

// On any screen, an 800 by 600 one included (the test runs on one too), the
// window and the title bar the window system puts above it lie on the screen,
// the status bar and the log pane inside the window; on a screen too low for
// the window as made, the log pane gives way and the pages keep their height.
TEST_F(WindowFrameTest, TheMainWindowFitsItsScreenWithItsFrame) {
  const QRect screen = window->screen()->availableGeometry();
  const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
  const QRect outer = window->frameGeometry();
  EXPECT_GE(window->geometry().top() - titleBar, screen.top())
      << "window at " << window->geometry().top() << ", title bar " << titleBar;
  EXPECT_GE(outer.left(), screen.left());
  EXPECT_LE(outer.right(), screen.right());
  EXPECT_LE(outer.bottom(), screen.bottom());

  QWidget* status = backend->WidgetOf(*main->StatusBar1);
  EXPECT_TRUE(ShownWhole(status));
  EXPECT_EQ(InWindow(status).bottom(), window->rect().bottom());
  auto* log = qobject_cast<QPlainTextEdit*>(backend->WidgetOf(*main->RichEdit2));
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(ShownWhole(log));
  EXPECT_GE(log->height(), 2 * log->fontMetrics().lineSpacing());
  // The hex pane's sixteen lines stay whole.
  auto* hex = qobject_cast<QPlainTextEdit*>(backend->WidgetOf(*main->RichEdit1));
  ASSERT_NE(hex, nullptr);
  ASSERT_EQ(hex->document()->blockCount(), 16);
  QTextCursor last(hex->document()->findBlockByNumber(15));
  EXPECT_LE(hex->cursorRect(last).bottom(), hex->viewport()->height());
  EXPECT_TRUE(ShownWhole(backend->WidgetOf(*main->ButtonGo)));

  const int pagesHeight = backend->WidgetOf(*main->PageControl1)->height();
  if (screen.height() >= kMainFormHeight + titleBar + (outer.height() - window->height())) {
    EXPECT_EQ(window->size(), QSize(kMainFormWidth, kMainFormHeight));
    EXPECT_EQ(log->height(), kLogPaneHeight);
  } else {
    EXPECT_LT(window->height(), kMainFormHeight);
    EXPECT_LT(log->height(), kLogPaneHeight);
    // Made as tall as at first, the window gives the log pane its height back;
    // the pages kept theirs all along.
    window->resize(kMainFormWidth, kMainFormHeight);
    PumpUntil([&] { return log->height() == kLogPaneHeight; });
    EXPECT_EQ(log->height(), kLogPaneHeight);
    EXPECT_EQ(backend->WidgetOf(*main->PageControl1)->height(), pagesHeight);
  }
  qeltest::SavePicture(window, "main-window-on-its-screen.png");
}

// No limit to the width: the pages and the log pane take what the user gives.
TEST_F(WindowFrameTest, TheMainWindowWidensFreely) {
  EXPECT_EQ(window->maximumWidth(), QWIDGETSIZE_MAX);
  Pump(400);  // the window system has framed the window, which has fitted itself once
  window->resize(1400, window->height());
  Pump(30);
  EXPECT_EQ(window->width(), 1400);
  EXPECT_EQ(main->Width(), 1400);
  EXPECT_EQ(backend->WidgetOf(*main->RichEdit2)->width(), 1400);
  EXPECT_EQ(InWindow(backend->WidgetOf(*main->PageControl1)).right(), 1399);
}

// The log pane gives way when the window is made lower, down to its least
// height; the window goes no lower than that.
TEST_F(WindowFrameTest, TheLogPaneGivesWayToALowerWindow) {
  window->resize(kMainFormWidth, kMainFormHeight - 50);
  Pump(30);
  EXPECT_EQ(backend->WidgetOf(*main->RichEdit2)->height(), kLogPaneHeight - 50);
  window->resize(kMainFormWidth, 1);
  Pump(30);
  EXPECT_EQ(window->height(), kMainFormHeight - kLogPaneHeight + kLogPaneMinHeight);
  EXPECT_EQ(backend->WidgetOf(*main->RichEdit2)->height(), kLogPaneMinHeight);
  EXPECT_TRUE(ShownWhole(backend->WidgetOf(*main->StatusBar1)));
}

// The splash: the picture alone, without frame, title bar or buttons, and its
// label beside the chip drawn in it, not over it.
TEST_F(WindowFrameTest, TheSplashShowsAsASplash) {
  TWaitForm wait;
  Pump(30);
  QWidget* splash = backend->WidgetOf(wait);
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_EQ(splash->windowType(), Qt::SplashScreen);
  EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(splash->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(splash->windowFlags() & Qt::WindowTitleHint);
  EXPECT_EQ(splash->size(), QSize(splash::kWidth, splash::kHeight));

  QWidget* label = backend->WidgetOf(*wait.Label1);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(ShownWhole(label));
  const QRect chip(QPoint(splash::kChipLeft, splash::kChipTop), QPoint(splash::kChipRight, splash::kChipBottom));
  EXPECT_FALSE(InWindow(label).intersects(chip));
  wait.Close();
}

// The splash's label reads on the picture behind it: its letters' colour against
// each pixel of the picture under the label has a contrast of at least 4.5:1.
TEST_F(WindowFrameTest, TheSplashLabelReadsOnThePicture) {
  TWaitForm wait;
  Pump(30);
  auto* label = qobject_cast<QLabel*>(backend->WidgetOf(*wait.Label1));
  QWidget* picture = backend->WidgetOf(*wait.Image1);
  ASSERT_NE(label, nullptr);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(label->text(), "Qelmar");
  const QColor letters = label->palette().color(label->foregroundRole());
  const double lettersLuminance = qeltest::RelativeLuminance(letters.red(), letters.green(), letters.blue());
  const QImage behind = picture->grab().toImage();
  // The label lies over the picture, both in the splash window.
  const QRect area = QRect(InWindow(label).topLeft() - InWindow(picture).topLeft(), label->size())
                         .intersected(behind.rect());
  ASSERT_FALSE(area.isEmpty());
  double least = 21.0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = behind.pixelColor(x, y);
      least = std::min(least, qeltest::ContrastRatio(lettersLuminance, qeltest::RelativeLuminance(
                                                                            pixel.red(), pixel.green(), pixel.blue())));
    }
  }
  EXPECT_GE(least, qeltest::kLeastTextContrast) << letters.name().toStdString();
  qeltest::SavePicture(backend->WidgetOf(wait), "splash.png");
  wait.Close();
}

// While the start waits, the splash shows why: the log's line, in either
// language, whole in its label (broken into lines that its height holds), over
// the picture beside the chip, its letters readable on the label's own
// background and the name hidden; then the name again, the line gone.
TEST_F(WindowFrameTest, TheSplashShowsTheLineOfAWaitWhole) {
  TWaitForm wait;
  Pump(30);
  auto* line = qobject_cast<QLabel*>(backend->WidgetOf(*wait.Label2));
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->isVisible());
  for (const std::string& text : {std::string("Copies that saves keep in the user folder are in use by another program: "
                                              "the start waits for it to be done, 15 seconds at most."),
                                  std::string("用户文件夹中保存所保留的副本正被另一个程序使用：启动将等它用完，最多等待 15 秒。")}) {
    SCOPED_TRACE(text);
    wait.ShowWaitLine(text);
    Pump(30);
    EXPECT_EQ(line->text().toStdString(), text);
    EXPECT_TRUE(ShownWhole(line));
    EXPECT_TRUE(line->wordWrap());
    EXPECT_LE(line->heightForWidth(line->width()), line->height()) << "the line does not fit its label";
    EXPECT_FALSE(backend->WidgetOf(*wait.Label1)->isVisible());
    const QRect chip(QPoint(splash::kChipLeft, splash::kChipTop), QPoint(splash::kChipRight, splash::kChipBottom));
    EXPECT_FALSE(InWindow(line).intersects(chip));
    // The label paints its own background: its letters read on it.
    EXPECT_TRUE(line->autoFillBackground());
    const QColor letters = line->palette().color(line->foregroundRole());
    const QColor ground = line->palette().color(line->backgroundRole());
    EXPECT_GE(qeltest::ContrastRatio(qeltest::RelativeLuminance(letters.red(), letters.green(), letters.blue()),
                                     qeltest::RelativeLuminance(ground.red(), ground.green(), ground.blue())),
              qeltest::kLeastTextContrast);
    qeltest::SavePicture(backend->WidgetOf(wait), text.front() == 'C' ? "splash-waiting.png" : "splash-waiting-zh.png");
  }
  wait.ShowOwnText();
  Pump(30);
  EXPECT_FALSE(line->isVisible());
  EXPECT_TRUE(ShownWhole(backend->WidgetOf(*wait.Label1)));
  wait.Close();
}

// Every row of a grid longer than the page can be brought into view by the
// grid's scroll bar and toggled by a click, on any screen from 800 by 600 on;
// the chip's name and package line under the grid shows whole.
TEST_F(WindowFrameTest, EveryRowOfTheGridCanBeScrolledIntoViewAndToggled) {
  for (const GridChip& chip : {kAtmega8, kPic18f452}) {
    SCOPED_TRACE(chip.name);
    ChooseChip(chip.name, chip.line);
    QTableWidget* table = Grid();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isVisible());
    const int last = table->rowCount() - 1;
    ASSERT_GT(last, 0);
    ASSERT_NE(table->item(last, 0), nullptr);
    EXPECT_EQ(table->item(last, 0)->text(), chip.lastRow);

    // The user takes the grid's scroll bar to its end.
    QScrollBar* bar = table->verticalScrollBar();
    if (bar->maximum() > bar->minimum()) {
      EXPECT_TRUE(ShownWhole(bar));
      bar->triggerAction(QAbstractSlider::SliderToMaximum);
      Pump(10);
    }
    const QRect cell = table->visualRect(table->model()->index(last, 1));
    ASSERT_TRUE(ShownWhole(table->viewport(), cell))
        << cell.y() << "+" << cell.height() << " in a viewport of " << table->viewport()->height();
    const std::string before = main->StringGrid1->Cell(1, last);
    ASSERT_TRUE(before == "0" || before == "1") << before;
    qeltest::MouseClick(table->viewport(), cell.center());
    Pump(10);
    const std::string after = before == "0" ? "1" : "0";
    EXPECT_EQ(main->StringGrid1->Cell(1, last), after);
    EXPECT_EQ(table->item(last, 1)->text(), QString::fromStdString(after));

    for (ui::Label* line : {main->TypeName, main->Package}) {
      EXPECT_TRUE(ShownWhole(backend->WidgetOf(*line))) << line->Name();
    }
    EXPECT_EQ(main->TypeName->Caption(), chip.name);
  }
  qeltest::SavePicture(window, "pic18f452-config-page.png");
}

// A chip chosen after another shows its grid from the first row, not where the
// grid of the chip before was scrolled to.
TEST_F(WindowFrameTest, AChipChosenAfterAnotherShowsItsGridFromTheFirstRow) {
  ChooseChip(kPic18f452.name, kPic18f452.line);
  QTableWidget* table = Grid();
  ASSERT_NE(table, nullptr);
  table->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  table->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  Pump(10);
  const int last = table->rowCount() - 1;
  qeltest::MouseClick(table->viewport(), table->visualRect(table->model()->index(last, 1)).center());
  Pump(10);
  ASSERT_GT(table->verticalScrollBar()->value(), table->verticalScrollBar()->minimum());

  ChooseChip(kAtmega8.name, kAtmega8.line);
  ASSERT_EQ(Grid(), table);
  EXPECT_EQ(table->item(0, 0)->text(), "CKSEL0");
  EXPECT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->minimum());
  EXPECT_EQ(table->horizontalScrollBar()->value(), table->horizontalScrollBar()->minimum());
  EXPECT_TRUE(ShownWhole(table->viewport(), table->visualRect(table->model()->index(0, 0))));
  EXPECT_EQ(table->currentRow(), 0);
}

// The ATmega8's option words ("Copy Calibrate 1M to:" and three more): each name
// shows whole in its column or, where the column cannot hold it, on hover; the
// values stay in view beside them.
TEST_F(WindowFrameTest, TheOptionWordsNamesShowWhole) {
  deviceName = "ATmega8";
  deviceLine = "ATMEGAX 1 #1E 93 07 pkg=28 vcc=5000 cfg=0";
  // The chip's design is not in the working folder, which its box says.
  WhenModal([](QWidget* box) {
    ASSERT_NE(qobject_cast<QMessageBox*>(box), nullptr);
    qobject_cast<QMessageBox*>(box)->accept();
  });
  ASSERT_EQ(DispatchDevice(deviceLine), 1);
  main->PageControl1->SetActivePage(main->TabSheet2);
  Pump(30);
  for (ui::StringGrid* grid : {main->StringGridWord, main->StringGrid1}) {
    SCOPED_TRACE(grid->Name());
    auto* table = qobject_cast<QTableWidget*>(backend->WidgetOf(*grid));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isVisible());
    ASSERT_GT(table->rowCount(), 0);
    // The option words' values lie in view beside their names.
    if (grid == main->StringGridWord) {
      int right = 0;
      for (int col = 0; col < table->columnCount(); ++col) right += table->columnWidth(col);
      EXPECT_LE(right, table->viewport()->width());
    }
    const QFontMetrics metrics(table->font());
    for (int row = 0; row < table->rowCount(); ++row) {
      const QTableWidgetItem* name = table->item(row, 0);
      ASSERT_NE(name, nullptr);
      const bool whole = metrics.horizontalAdvance(name->text()) + 4 <= table->columnWidth(0);
      EXPECT_TRUE(whole || name->toolTip() == name->text()) << name->text().toStdString();
    }
  }
  EXPECT_EQ(main->StringGridWord->Cell(0, 0), "Copy Calibrate 1M to:");
  qeltest::SavePicture(window, "atmega8-config-page.png");
}

}  // namespace
