// The program's start-up on screen: without a programmer the warning box comes
// up in front of the splash, the main window then shows its menus, tool bar,
// buffer pane, log and tabs in the start-up language, and a picture of it is
// saved. A save over an existing file asks first; the menus open from the
// keyboard.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <string>

#include "app/disp_timer.h"
#include "app/main_form.h"
#include "app/sel_type.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "qt/qt_test_support.h"
#include "support/fake_programmer.h"

namespace {

using qeltest::Pump;
using qeltest::WhenModal;

// The menu titles in English and Chinese, each with the letter that opens it
// with Alt.
const QStringList kEnglishMenuTitles = {"&File  ", "&Edit  ", "&Run  ", "&Display  ", "&Tools  ", "&Help  "};
const QStringList kChineseMenuTitles = {QString::fromUtf8("文件(&F)  "), QString::fromUtf8("编辑修改(&E)  "),
                                        QString::fromUtf8("操作(&R)  "), QString::fromUtf8("显示(&D)  "),
                                        QString::fromUtf8("工具(&T)  "), QString::fromUtf8("帮助(&H)  ")};

class StartupWindowTest : public qeltest::ProgramQtFixture {
 protected:
  void SetUp() override {
    ProgramQtFixture::SetUp();
    programmer.attached = false;  // a driver, but no programmer answers
    SetBulkTransport(&programmer);
  }

  // Starts the program as the entry does and shows its main window; the
  // warning box is answered and its text returned through `warning`.
  QWidget* StartProgram(uint32_t languageId, QString& warning) {
    WhenModal([&warning](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      warning = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    return ProgramQtFixture::StartProgram(languageId);
  }

  static QStringList MenuTitles(QWidget* window) {
    QStringList titles;
    auto* bar = window->findChild<QMenuBar*>();
    if (!bar) return titles;
    for (QAction* action : bar->actions()) titles << action->text();
    return titles;
  }

  static QStringList TabTitles(QTabWidget* tabs) {
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
    return titles;
  }

  // Saves the main window's picture.
  static void SavePicture(QWidget* window, const char* name) {
    EXPECT_EQ(window->width(), 730);
    EXPECT_EQ(window->height(), 580);
    SavePictureOf(window, name);
  }

  static void SavePictureOf(QWidget* window, const char* name) { qeltest::SavePicture(window, name); }

  // Every menu title stands in the bar, none in its overflow button.
  static void ExpectEveryMenuTitleInTheBar(QWidget* window) {
    auto* bar = window->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 6);
    for (QAction* head : bar->actions()) {
      const QRect place = bar->actionGeometry(head);
      EXPECT_FALSE(place.isEmpty()) << head->text().toStdString();
      EXPECT_TRUE(bar->rect().contains(place)) << head->text().toStdString();
    }
    auto* overflow = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    EXPECT_TRUE(overflow == nullptr || !overflow->isVisible());
  }

  // Clicks the tool-bar button that changes the language.
  void ClickChangeLanguage(QWidget* window) {
    auto* toolBar = window->findChild<QToolBar*>();
    ASSERT_NE(toolBar, nullptr);
    QAction* change = backend->ActionOf(*MainForm->ActionToolBar1->Children().back());
    ASSERT_NE(change, nullptr);
    ASSERT_TRUE(toolBar->actions().contains(change));
    qeltest::MouseClick(toolBar->widgetForAction(change));
    Pump(50);
  }

  qeltest::FakeProgrammer programmer;
};

TEST_F(StartupWindowTest, WithoutAProgrammerTheWindowComesUpAfterTheWarning) {
  QString warning;
  QWidget* window = StartProgram(1033, warning);
  ASSERT_NE(window, nullptr);

  EXPECT_EQ(warning, "Can not find programmer! ");
  EXPECT_EQ(modelCode.load(), ModelNone);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Qelmar Ver6.25");
  EXPECT_EQ(MenuTitles(window), kEnglishMenuTitles);
  auto* toolBar = window->findChild<QToolBar*>();
  ASSERT_NE(toolBar, nullptr);
  EXPECT_EQ(toolBar->actions().size(), 13);
  EXPECT_TRUE(backend->WidgetOf(*MainForm->RichEdit1)->isVisible());  // the buffer pane
  EXPECT_TRUE(backend->WidgetOf(*MainForm->RichEdit2)->isVisible());  // the log
  auto* pages = qobject_cast<QTabWidget*>(backend->WidgetOf(*MainForm->PageControl1));
  ASSERT_NE(pages, nullptr);
  // The placement drawn at start-up names the third tab.
  EXPECT_EQ(TabTitles(pages), (QStringList{" Buffer  ", " Config  ", "Placement"}));
  EXPECT_FALSE(backend->WidgetOf(*MainForm->ButtonGo)->isEnabled());
  SavePicture(window, "startup-main-window.png");
}

// Notes, in their order, the showing and hiding of the splash, the message
// boxes and the main window, and the splash's first painting after each time
// it is shown ("=splash").
class WindowSteps : public QObject {
 public:
  explicit WindowSteps(const uiqt::QtBackend& backend) : backend_(backend) {}
  QStringList steps;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && widget && widget->window()->windowType() == Qt::SplashScreen) {
      if (steps.lastIndexOf(QStringLiteral("+splash")) > steps.lastIndexOf(QStringLiteral("=splash"))) {
        steps << QStringLiteral("=splash");
      }
      return false;
    }
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide) return false;
    if (!widget || !widget->isWindow()) return false;
    QString name;
    if (widget->windowType() == Qt::SplashScreen) name = QStringLiteral("splash");
    if (qobject_cast<QMessageBox*>(widget)) name = QStringLiteral("box");
    if (MainForm && widget == backend_.WidgetOf(*MainForm)) name = QStringLiteral("main");
    if (!name.isEmpty()) steps << (event->type() == QEvent::Show ? QStringLiteral("+") : QStringLiteral("-")) + name;
    return false;
  }

 private:
  const uiqt::QtBackend& backend_;
};

// Without a programmer the start-up goes: the splash, the warning box with the
// splash out of its way (the box is the top window: no other window shown lies
// over its text or its button, both shown whole), the splash again until the
// forms are built, then the main window. Each time the splash is shown it is
// painted, picture and all, before the start-up goes on: never an empty box.
TEST_F(StartupWindowTest, TheWarningBoxIsTheTopWindowWhileItIsOpen) {
  WindowSteps steps(*backend);
  QCoreApplication::instance()->installEventFilter(&steps);
  bool answered = false;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Can not find programmer! ");
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(ok, nullptr);
    const QRect screen = box->screen()->availableGeometry();
    for (QWidget* part : {static_cast<QWidget*>(text), static_cast<QWidget*>(ok)}) {
      const QRect global(part->mapToGlobal(QPoint(0, 0)), part->size());
      EXPECT_TRUE(part->isVisible());
      EXPECT_TRUE(box->geometry().contains(global));
      EXPECT_TRUE(screen.contains(global));
      for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other == box || !other->isVisible()) continue;
        EXPECT_FALSE(other->frameGeometry().intersects(global))
            << other->metaObject()->className() << " " << other->windowTitle().toStdString() << " over the box";
      }
    }
    answered = true;
    ok->click();
  });
  QWidget* window = ProgramQtFixture::StartProgram(1033);
  QCoreApplication::instance()->removeEventFilter(&steps);

  EXPECT_TRUE(answered);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(steps.steps,
            (QStringList{"+splash", "=splash", "-splash", "+box", "-box", "+splash", "=splash", "-splash", "+main"}));
}

// A box that opens while a window that stays on top is up (the progress window
// of a design load, the run window of an operation) stays on top too, so the
// window manager puts it above that window, not behind it.
TEST_F(StartupWindowTest, ABoxOpenedWhileTheProgressWindowIsUpStaysAboveIt) {
  QString warning;
  ASSERT_NE(StartProgram(1033, warning), nullptr);
  ShowProgressWindow(0);
  Pump(20);
  QWidget* progress = backend->WidgetOf(*DispTimer1);
  ASSERT_NE(progress, nullptr);
  ASSERT_TRUE(progress->isVisible());
  ASSERT_TRUE(progress->windowFlags() & Qt::WindowStaysOnTopHint);
  bool answered = false;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    answered = true;
    box->button(QMessageBox::Ok)->click();
  });
  ui::MessageBox("Verify error!", "Qelmar");
  EXPECT_TRUE(answered);
  HideProgressWindow();
}

TEST_F(StartupWindowTest, OnAChineseSystemTheWindowComesUpInChinese) {
  QString warning;
  QWidget* window = StartProgram(2052, warning);
  ASSERT_NE(window, nullptr);

  // The connection is the last start-up step of the main window, in its language.
  EXPECT_EQ(warning, QString::fromUtf8("没有发现编程器!\n\n可能没有连接电缆线。"));
  EXPECT_EQ(MenuTitles(window), kChineseMenuTitles);
  auto* pages = qobject_cast<QTabWidget*>(backend->WidgetOf(*MainForm->PageControl1));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(TabTitles(pages), (QStringList{QString::fromUtf8("文件缓冲区"), QString::fromUtf8(" 器件配置 "),
                                           QString::fromUtf8("位置")}));
  SavePicture(window, "startup-main-window-zh.png");
}

TEST_F(StartupWindowTest, TheDeviceDialogOffersTheFallbackListOnScreen) {
  QString warning;
  StartProgram(1033, warning);

  QStringList vendors, devices;
  WhenModal([&](QWidget* modal) {
    EXPECT_EQ(modal, backend->WidgetOf(*TypeDlg));
    auto* vendorList = qobject_cast<QListWidget*>(backend->WidgetOf(*TypeDlg->ListBox1));
    auto* deviceList = qobject_cast<QListWidget*>(backend->WidgetOf(*TypeDlg->ListBox2));
    ASSERT_NE(vendorList, nullptr);
    ASSERT_NE(deviceList, nullptr);
    for (int i = 0; i < vendorList->count(); ++i) vendors << vendorList->item(i)->text();
    for (int i = 0; i < deviceList->count(); ++i) devices << deviceList->item(i)->text();
    SavePictureOf(modal, "device-dialog.png");
    qeltest::MouseClick(backend->WidgetOf(*TypeDlg->ButtonOk));
  });
  MainForm->SelType->Execute();

  EXPECT_EQ(vendors, (QStringList{"ATMEL", "CR", "DALLAS", "EMC", "HOLTEK", "ISSI", "MDT", "MEGAWIN", "MICROCHIP", "MOSEL",
                                  "PHILIPS", "PTC", "SAMSUNG", "SILABS", "SONIX", "SST", "ST", "STC", "STK", "SYNCMOS",
                                  "WINBOND"}));
  ASSERT_FALSE(devices.isEmpty());
  EXPECT_EQ(devices.front(), "AT89C51");
  EXPECT_EQ(deviceName, "AT89C51");
  EXPECT_EQ(MainForm->TypeName->Caption(), "AT89C51");
}

// Changing the language gives the menu titles their new widths and heights; the
// bar makes room for all of them, both ways.
TEST_F(StartupWindowTest, AfterALanguageSwitchEveryMenuTitleStaysInTheBar) {
  QString warning;
  QWidget* window = StartProgram(1033, warning);
  ASSERT_NE(window, nullptr);
  ExpectEveryMenuTitleInTheBar(window);

  ClickChangeLanguage(window);
  ASSERT_EQ(languageFlag, 1);
  EXPECT_EQ(MenuTitles(window).front(), QString::fromUtf8("文件(&F)  "));
  ExpectEveryMenuTitleInTheBar(window);
  SavePicture(window, "main-window-switched-zh.png");

  ClickChangeLanguage(window);
  ASSERT_EQ(languageFlag, 0);
  EXPECT_EQ(MenuTitles(window).front(), "&File  ");
  ExpectEveryMenuTitleInTheBar(window);
  SavePicture(window, "main-window-switched-en.png");
}

// Made as small as it goes, the main window still shows the buffer page whole:
// the sixteen lines of the hex pane without scroll bars of its own beside the
// buffer's scroll bar, and the Go and Run buttons of the operation page.
TEST_F(StartupWindowTest, AtItsSmallestSizeTheWindowShowsTheBufferPageAndItsButtonsWhole) {
  QString warning;
  QWidget* window = StartProgram(1033, warning);
  ASSERT_NE(window, nullptr);
  for (int language : {0, 1}) {
    if (languageFlag != language) ClickChangeLanguage(window);
    window->resize(1, 1);
    Pump(50);
    EXPECT_GT(window->minimumWidth(), 1);
    EXPECT_GT(window->minimumHeight(), 1);
    EXPECT_EQ(window->size(), window->minimumSize());
    ExpectEveryMenuTitleInTheBar(window);

    auto* hex = qobject_cast<QPlainTextEdit*>(backend->WidgetOf(*MainForm->RichEdit1));
    ASSERT_NE(hex, nullptr);
    ASSERT_TRUE(hex->isVisible());
    EXPECT_FALSE(hex->verticalScrollBar()->isVisible()) << language;
    EXPECT_FALSE(hex->horizontalScrollBar()->isVisible()) << language;
    ASSERT_EQ(hex->document()->blockCount(), 16);
    QTextCursor last(hex->document()->findBlockByNumber(15));
    last.movePosition(QTextCursor::EndOfBlock);
    const QRect lastCharacter = hex->cursorRect(last);
    EXPECT_LE(lastCharacter.bottom(), hex->viewport()->height()) << language;
    EXPECT_LE(lastCharacter.right(), hex->viewport()->width()) << language;
    QWidget* scroll = backend->WidgetOf(*MainForm->ScrollBar1);
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->isVisible());
    EXPECT_TRUE(window->rect().contains(QRect(scroll->mapTo(window, QPoint(0, 0)), scroll->size())));

    for (ui::Button* button : {MainForm->ButtonGo, MainForm->ButtonRun}) {
      QWidget* shown = backend->WidgetOf(*button);
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(shown->isVisible());
      EXPECT_TRUE(shown->parentWidget()->rect().contains(shown->geometry()))
          << button->Name() << " " << language;
    }
    qeltest::SavePicture(window, language ? "main-window-smallest-zh.png" : "main-window-smallest.png");
  }
}

// Saving over a file on screen: the program asks first, in its language, with
// No as the answer Enter gives; No goes back to the save dialog, whose Cancel
// writes nothing; Yes replaces the file.
TEST_F(StartupWindowTest, ASaveOverAnExistingFileAsksFirst) {
  QString warning;
  QWidget* window = StartProgram(1033, warning);
  ASSERT_NE(window, nullptr);
  const QString path = QDir(userFolder.path()).filePath(QStringLiteral("old.hex"));
  auto writeOld = [&path] {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("old");
  };
  auto content = [&path] {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  // Once the save dialog is up, the user types the existing file's name and
  // saves; then `answer` meets what comes next.
  auto chooseTheFile = [&path](std::function<void()> answer) {
    WhenModal([&path, answer](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      answer();
      name->setText(path);
      static_cast<QDialog*>(dialog)->accept();
    });
  };
  for (int language : {0, 1}) {
    SCOPED_TRACE(language);
    if (languageFlag != language) ClickChangeLanguage(window);
    writeOld();
    QString asked;
    bool enterSaysNo = false;
    bool backInTheDialog = false;
    chooseTheFile([&] {
      WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        asked = box->text();
        QAbstractButton* enter = box->defaultButton();
        enterSaysNo = enter != nullptr && enter == box->button(QMessageBox::No);
        box->button(QMessageBox::No)->click();
        WhenModal([&](QWidget* again) {
          auto* dialog = qobject_cast<QFileDialog*>(again);
          ASSERT_NE(dialog, nullptr);
          backInTheDialog = true;
          dialog->reject();
        });
      });
    });
    MainForm->Save->Execute();
    EXPECT_EQ(asked, language ? QString::fromUtf8("old.hex 已存在。\n要替换它吗？")
                              : QStringLiteral("old.hex already exists.\nDo you want to replace it?"));
    EXPECT_TRUE(enterSaysNo);
    EXPECT_TRUE(backInTheDialog);
    EXPECT_EQ(content(), "old");
    EXPECT_EQ(MainForm->dataFilePath, "No");

    bool asks = false;
    chooseTheFile([&] {
      WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        asks = true;
        box->button(QMessageBox::Yes)->click();
      });
    });
    MainForm->Save->Execute();
    EXPECT_TRUE(asks);
    EXPECT_TRUE(content().startsWith(":20000000"));
    EXPECT_EQ(MainForm->dataFilePath, path.toStdString());
    MainForm->dataFilePath = "No";
  }
}

// The menus from the keyboard, in both languages: Alt with a menu's letter
// opens that menu, F10 the first one.
TEST_F(StartupWindowTest, TheMenusOpenFromTheKeyboard) {
  QString warning;
  QWidget* window = StartProgram(1033, warning);
  ASSERT_NE(window, nullptr);
  auto* bar = window->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 6);
  struct Press {
    int key;
    Qt::KeyboardModifiers modifiers;
    int menu;
  };
  const Press presses[] = {{Qt::Key_F, Qt::AltModifier, 0},   {Qt::Key_E, Qt::AltModifier, 1},
                           {Qt::Key_R, Qt::AltModifier, 2},   {Qt::Key_D, Qt::AltModifier, 3},
                           {Qt::Key_T, Qt::AltModifier, 4},   {Qt::Key_H, Qt::AltModifier, 5},
                           {Qt::Key_F10, Qt::NoModifier, 0}};
  for (int language : {0, 1}) {
    if (languageFlag != language) ClickChangeLanguage(window);
    EXPECT_EQ(MenuTitles(window), language ? kChineseMenuTitles : kEnglishMenuTitles);
    window->activateWindow();
    ASSERT_TRUE(qeltest::PumpUntil([window] { return QApplication::activeWindow() == window; }));
    for (const Press& press : presses) {
      SCOPED_TRACE(QKeySequence(press.key | press.modifiers).toString().toStdString() + " " +
                   std::to_string(language));
      ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
      qeltest::SystemKeyClick(window, press.key, press.modifiers);
      QMenu* expected = bar->actions()[press.menu]->menu();
      ASSERT_NE(expected, nullptr);
      EXPECT_TRUE(qeltest::PumpUntil([expected] { return QApplication::activePopupWidget() == expected; }, 2000));
      EXPECT_TRUE(expected->isVisible());
      // Escape closes the menu, and a second one leaves the bar.
      if (QWidget* popup = QApplication::activePopupWidget()) qeltest::SystemKeyClick(popup, Qt::Key_Escape);
      qeltest::SystemKeyClick(window, Qt::Key_Escape);
      ASSERT_TRUE(qeltest::PumpUntil([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
    }
  }
  SavePicture(window, "main-window-menus-zh.png");
}

}  // namespace
