// The language of the dialogs on screen: a dialog shown before a language switch
// speaks the new language when it is shown again, its tabs showing their
// captions whole; the status bar's label and the buttons Qt draws itself
// (message boxes, file dialogs) follow the switch; Qt's own Chinese texts come
// from Qt's translations where they are installed.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabBar>
#include <algorithm>

#include "app/messages.h"
#include "app/sel_type.h"
#include "app/setting.h"
#include "app/shell_globals.h"
#include "qt/program_dialogs.h"

namespace {

using qeltest::Pump;
using qeltest::WhenModal;

QString Zh(const char* text) { return QString::fromUtf8(text); }

// What the device dialog shows on screen.
struct DeviceDialogTexts {
  QString groupTitle;
  QStringList categories;
  int category = -1;
  QString search;
  QString ok;
  QStringList vendors;
  int vendor = -1;
};

class DialogLanguageTest : public qeltest::ProgramDialogsTest {
 protected:
  // The tool bar's language switch, as the user clicks it.
  void SwitchLanguage() {
    main->ToolChina->Execute();
    Pump(30);
  }

  // Opens the device dialog the program's way and reads it; the dialog is then
  // closed by its frame (nothing chosen).
  DeviceDialogTexts ReadDeviceDialog() {
    DeviceDialogTexts texts;
    WhenModal([this, &texts](QWidget* modal) {
      Pump(20);
      auto* group = qobject_cast<QGroupBox*>(backend->WidgetOf(*TypeDlg->RadioGroup1));
      auto* label = qobject_cast<QLabel*>(backend->WidgetOf(*TypeDlg->Label6));
      auto* ok = qobject_cast<QPushButton*>(backend->WidgetOf(*TypeDlg->ButtonOk));
      auto* vendors = qobject_cast<QListWidget*>(backend->WidgetOf(*TypeDlg->ListBox1));
      ASSERT_NE(group, nullptr);
      ASSERT_NE(label, nullptr);
      ASSERT_NE(ok, nullptr);
      ASSERT_NE(vendors, nullptr);
      texts.groupTitle = group->title();
      const QList<QRadioButton*> items = group->findChildren<QRadioButton*>();
      for (int i = 0; i < items.size(); ++i) {
        texts.categories << items[i]->text();
        if (items[i]->isChecked()) texts.category = i;
      }
      texts.search = label->text();
      texts.ok = ok->text();
      for (int i = 0; i < vendors->count(); ++i) texts.vendors << vendors->item(i)->text();
      texts.vendor = vendors->currentRow();
      modal->close();
    });
    main->SelType->Execute();
    return texts;
  }

  // The text of the status bar on screen.
  QString StatusText() {
    auto* bar = qobject_cast<QStatusBar*>(backend->WidgetOf(*main->StatusBar1));
    if (!bar) return QString();
    QLabel* label = bar->findChild<QLabel*>();
    return label ? label->text() : QString();
  }

  // Whether every tab of the tab bars in a window shows its caption whole: the
  // tab is at least as wide as its caption in the tab's own font. Notes the
  // captions seen.
  static void ExpectTabCaptionsWhole(QWidget* window, QStringList& captions) {
    const QList<QTabBar*> bars = window->findChildren<QTabBar*>();
    ASSERT_FALSE(bars.isEmpty());
    for (QTabBar* bar : bars) {
      if (!bar->isVisible()) continue;
      const QFontMetrics metrics(bar->font());
      for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        captions << bar->tabText(i);
        EXPECT_GE(bar->tabRect(i).width(), metrics.horizontalAdvance(bar->tabText(i)))
            << bar->tabText(i).toStdString();
      }
    }
  }

  // Whether Qt's Chinese translation is installed where Qt looks for it.
  static bool QtChineseInstalled() {
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm"));
  }
};

// Prepared once, the device dialog keeps its lists between uses; its captions
// and categories still follow a switch made since.
TEST_F(DialogLanguageTest, TheDeviceDialogFollowsASwitchMadeAfterItsFirstShowing) {
  const DeviceDialogTexts english = ReadDeviceDialog();
  EXPECT_EQ(english.groupTitle, "Select device");
  EXPECT_EQ(english.search, "Search");
  EXPECT_EQ(english.ok, "OK");
  ASSERT_EQ(english.categories.size(), 7);
  EXPECT_EQ(english.categories.front(), "EPROM");
  EXPECT_EQ(english.category, 2);
  ASSERT_FALSE(english.vendors.isEmpty());

  SwitchLanguage();
  ASSERT_EQ(languageFlag, 1);
  const DeviceDialogTexts chinese = ReadDeviceDialog();
  EXPECT_EQ(chinese.groupTitle, Zh("选择器件类型"));
  EXPECT_EQ(chinese.search, Zh("模糊查找"));
  EXPECT_EQ(chinese.ok, Zh("确认"));
  EXPECT_EQ(chinese.categories,
            (QStringList{Zh("紫外擦除存储器"), Zh("电擦除存储器"), Zh("单片机"), Zh("串口存储器"), Zh("可编程逻辑器件"),
                         Zh("测试静态SRAM"), Zh("测试TTL/CMOS")}));
  // The lists stay as they were.
  EXPECT_EQ(chinese.category, english.category);
  EXPECT_EQ(chinese.vendors, english.vendors);
  EXPECT_EQ(chinese.vendor, english.vendor);

  SwitchLanguage();
  const DeviceDialogTexts again = ReadDeviceDialog();
  EXPECT_EQ(again.groupTitle, english.groupTitle);
  EXPECT_EQ(again.categories, english.categories);
  EXPECT_EQ(again.ok, english.ok);
}

// A tab shows its whole caption in both languages, in the main window and in
// the Settings dialog, also when the dialog was hidden while the language
// changed (its tabs measured anew).
TEST_F(DialogLanguageTest, TabCaptionsShowWholeInBothLanguages) {
  const auto settingsTabs = [this] {
    QStringList captions;
    WhenModal([&captions](QWidget* modal) {
      Pump(20);
      // As it comes up, then on each of its pages.
      ExpectTabCaptionsWhole(modal, captions);
      for (ui::TabSheet* sheet : {Setting1->TabSheet1, Setting1->TabSheet2, Setting1->TabSheet3}) {
        Setting1->PageControl1->SetActivePage(sheet);
        Pump(10);
        ExpectTabCaptionsWhole(modal, captions);
      }
      modal->close();
    });
    main->Settings->Execute();
    return captions;
  };

  EXPECT_TRUE(settingsTabs().contains("Date"));
  for (int round = 0; round < 2; ++round) {
    SwitchLanguage();
    const bool chinese = languageFlag == 1;
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    QStringList mainCaptions;
    ExpectTabCaptionsWhole(window, mainCaptions);
    EXPECT_TRUE(mainCaptions.contains(chinese ? Zh("设置") : QStringLiteral("Settings")));
    EXPECT_TRUE(settingsTabs().contains(chinese ? Zh("日期和时间") : QStringLiteral("Date")));
  }
}

// The status bar's label follows the language, with and without a chip.
TEST_F(DialogLanguageTest, TheStatusBarsChipLabelFollowsTheLanguage) {
  EXPECT_EQ(StatusText(), "Chip:");
  SwitchLanguage();
  EXPECT_EQ(StatusText(), Zh("器件:"));

  // The device dialog's first chip, chosen by OK; its design is not in the
  // working folder, which the module's box says.
  QString designMessage;
  WhenModal([this, &designMessage](QWidget*) {
    Pump(20);
    WhenModal([&designMessage](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      designMessage = box->text();
      box->accept();
    });
    qeltest::MouseClick(backend->WidgetOf(*TypeDlg->ButtonOk));
  });
  main->SelType->Execute();
  Pump(20);
  EXPECT_FALSE(designMessage.isEmpty());
  ASSERT_EQ(deviceName, "AT89C51");
  EXPECT_EQ(StatusText(), Zh("器件:  AT89C51"));

  SwitchLanguage();
  EXPECT_EQ(StatusText(), "Chip:  AT89C51");
}

// The buttons of Qt's message boxes and file dialogs speak the program's
// language: Chinese where Qt's translation is installed, English again after
// switching back.
TEST_F(DialogLanguageTest, QtsOwnButtonsFollowTheLanguage) {
  const auto okOfNextMessage = [] {
    QString text;
    WhenModal([&text](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      ASSERT_NE(ok, nullptr);
      text = ok->text().remove(QLatin1Char('&'));
      ok->click();
    });
    ShowTextMessage("Not find!*没有找到!");
    return text;
  };
  const auto cancelOfNextFileDialog = [this] {
    QString text;
    WhenModal([&text](QWidget* modal) {
      auto* files = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(files, nullptr);
      auto* buttons = files->findChild<QDialogButtonBox*>();
      ASSERT_NE(buttons, nullptr);
      QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
      ASSERT_NE(cancel, nullptr);
      text = cancel->text().remove(QLatin1Char('&'));
      files->reject();
    });
    main->Open->Execute();
    return text;
  };

  EXPECT_EQ(okOfNextMessage(), "OK");
  EXPECT_EQ(cancelOfNextFileDialog(), "Cancel");

  SwitchLanguage();
  const QString chineseOk = okOfNextMessage();
  const QString chineseCancel = cancelOfNextFileDialog();
  if (QtChineseInstalled()) {
    EXPECT_NE(chineseOk, "OK");
    EXPECT_NE(chineseCancel, "Cancel");
    EXPECT_EQ(chineseOk, QCoreApplication::translate("QPlatformTheme", "OK").remove(QLatin1Char('&')));
    for (const QString& text : {chineseOk, chineseCancel}) {
      EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00; }))
          << text.toStdString();
    }
  } else {
    // Without Qt's translation its texts stay English; the program runs on.
    EXPECT_EQ(chineseOk, "OK");
  }

  SwitchLanguage();
  EXPECT_EQ(okOfNextMessage(), "OK");
  EXPECT_EQ(cancelOfNextFileDialog(), "Cancel");
}

}  // namespace
