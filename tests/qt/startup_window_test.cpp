// The program's start-up on screen: without a programmer the warning box comes
// up, the main window then shows its menus, tool bar, buffer pane, log and tabs
// in the start-up language, and a picture of it is saved.
#include <QAbstractButton>
#include <QAction>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabWidget>
#include <QToolBar>
#include <string>

#include "app/main_form.h"
#include "app/sel_type.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "qt/qt_test_support.h"
#include "support/fake_programmer.h"

namespace {

using qeltest::Pump;
using qeltest::WhenModal;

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
  EXPECT_EQ(MenuTitles(window),
            (QStringList{"File  ", "Edit  ", "Run  ", "Display  ", "Tools  ", "Help  "}));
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

TEST_F(StartupWindowTest, OnAChineseSystemTheWindowComesUpInChinese) {
  QString warning;
  QWidget* window = StartProgram(2052, warning);
  ASSERT_NE(window, nullptr);

  // The connection is the last start-up step of the main window, in its language.
  EXPECT_EQ(warning, QString::fromUtf8("没有发现编程器!\n\n可能没有连接电缆线。"));
  EXPECT_EQ(MenuTitles(window), (QStringList{QString::fromUtf8("文件  "), QString::fromUtf8("编辑修改  "),
                                             QString::fromUtf8("操作  "), QString::fromUtf8("显示  "),
                                             QString::fromUtf8("工具  "), QString::fromUtf8("帮助  ")}));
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

  EXPECT_EQ(vendors, (QStringList{"ATMEL", "ISSI"}));
  ASSERT_FALSE(devices.isEmpty());
  EXPECT_EQ(devices.front(), "AT89C51");
  EXPECT_EQ(deviceName, "AT89C51");
  EXPECT_EQ(MainForm->TypeName->Caption(), "AT89C51");
}

}  // namespace
