// A picture of every window and box the program shows, each opened the way the
// program opens it (its action, its preparing function, its modal loop), saved
// under the build's test-output folder for a person to review. Each picture must
// show the window's caption in the language chosen, the window inside the screen,
// the window's controls present, shown and inside it, and more than a blank.
#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QDir>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/autopro.h"
#include "app/buffer_view.h"
#include "app/data_file_loading.h"
#include "app/disp_run.h"
#include "app/disp_timer.h"
#include "app/driver_installer.h"
#include "app/file_format.h"
#include "app/fill_dlg.h"
#include "app/ic_test.h"
#include "app/input_dlg.h"
#include "app/input_hex.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/program_start.h"
#include "app/search.h"
#include "app/sel_type.h"
#include "app/sel_type_tree.h"
#include "app/setting.h"
#include "app/shell_globals.h"
#include "app/show_bad_pin.h"
#include "app/wait_form.h"
#include "link/diagnostics/pin_check.h"
#include "link/protocol/programmer_state.h"
#include "link/usb/bulk_transport.h"
#include "qt/program_dialogs.h"
#include "support/fake_programmer.h"
#include "support/programmer_model.h"

namespace {

using qeltest::Pump;
using qeltest::WhenModal;

using Controls = std::vector<const ui::Component*>;

// Brings up each window, hands its Qt widget to one shared checking routine and saves the result
// as a picture. A modal window blocks the call that opens it, so a test first registers a callback
// with WhenModal and then triggers the action; the callback checks the window and has to end its
// loop before the triggering call can return. Windows without a loop are opened, checked and
// closed in line. The tests work on the program's global forms and write languageFlag directly, 0
// for English and 1 for Chinese, before the window is prepared, because the expected captions
// depend on it.
QString Zh(const char* text) { return QString::fromUtf8(text); }

class DialogPicturesTest : public qeltest::ProgramDialogsTest {
 protected:
  // What a window's picture must show: its caption; the whole window inside the
  // screen; each listed control present, shown and inside the window, a button's
  // or label's text being its caption; then the picture, not blank, is saved.
  void ExpectPicture(QWidget* shown, const QString& caption, const Controls& controls, const std::string& name) {
    // Every failure below carries the picture's name, since this routine serves many windows in
    // two languages.
    SCOPED_TRACE(name);
    // A fatal assertion leaves only this function, so a caller that ends the window afterwards
    // still does so and its modal loop does not hang.
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowTitle(), caption);
    ASSERT_NE(shown->screen(), nullptr);
    // The frame counts, not just the client area: on an 800 by 600 screen a frame 400 wide passes
    // at x 0 but fails at x 500, where it would reach past the right edge.
    EXPECT_TRUE(shown->screen()->availableGeometry().contains(shown->frameGeometry()))
        << shown->frameGeometry().x() << "," << shown->frameGeometry().y() << " " << shown->frameGeometry().width()
        << "x" << shown->frameGeometry().height();
    for (const ui::Component* control : controls) {
      QWidget* widget = backend->WidgetOf(*control);
      ASSERT_NE(widget, nullptr) << control->Name();
      // Visibility is asked relative to the window, so a control on a tab page that is not the
      // active one fails here; the page has to be activated first.
      EXPECT_TRUE(widget->isVisibleTo(shown)) << control->Name();
      EXPECT_FALSE(widget->size().isEmpty()) << control->Name();
      // A widget's own position is relative to its direct parent, so it is mapped through all
      // parents up to the window. A button at (10, 20) in a group box at (30, 40) is tested at
      // (40, 60), with its full size.
      EXPECT_TRUE(shown->rect().contains(QRect(widget->mapTo(shown, QPoint(0, 0)), widget->size())))
          << control->Name();
      // Only buttons and labels have their text compared with the caption; edits, lists, combo
      // boxes and other kinds pass with the presence and geometry checks alone.
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        EXPECT_EQ(button->text(), QString::fromStdString(control->Caption())) << control->Name();
      } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        EXPECT_EQ(label->text(), QString::fromStdString(control->Caption())) << control->Name();
      }
    }
    // The non-fatal checks above let control get here, so a window with a wrong caption or a
    // misplaced control is still saved for viewing.
    qeltest::SavePicture(shown, name);
  }

  // Once the next modal window is up: checks and saves its picture, then ends its loop.
  void PictureOfModal(const QString& caption, std::function<Controls()> controls, const std::string& name) {
    // The callback runs after this function has returned, so everything it needs is captured by
    // value; references to the parameters would dangle.
    WhenModal([this, caption, controls, name](QWidget* modal) {
      Pump(30);
      // The control list is a function called only now, with the window up, so the form's members
      // are read at that moment. An empty function means that no controls are checked.
      ExpectPicture(modal, caption, controls ? controls() : Controls{}, name);
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      } else {
        modal->close();
      }
    });
  }

  // Shows a form the way it appears on its own, checks and saves its picture.
  void PictureOfForm(ui::Form& form, const QString& caption, const Controls& controls, const std::string& name) {
    QWidget* shown = Show(form);
    Pump(30);
    ExpectPicture(shown, caption, controls, name);
    // Closing lets the same form be shown again in the other language, and takes a form local to a
    // test off the screen before it is destroyed.
    form.Close();
    Pump();
  }

  // A message box: its text and its buttons shown.
  void PictureOfMessageBox(const QString& text, int buttons, const std::string& name) {
    WhenModal([this, text, buttons, name](QWidget* modal) {
      Pump(30);
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr) << name;
      EXPECT_EQ(box->text(), text) << name;
      // The count tells a plain message, with one button, from a question, with two.
      EXPECT_EQ(box->buttons().size(), buttons) << name;
      for (QAbstractButton* button : box->buttons()) EXPECT_TRUE(button->isVisible()) << name;
      ExpectPicture(box, QStringLiteral("Qelmar"), {}, name);
      // Rejecting answers a question in the negative, which is what MessageBoxes relies on when it
      // expects ConfirmYesCancel to return false.
      box->reject();
    });
  }
};

// Both actions use the one form FillDlg1, so each has to set the captions anew: the second button
// reads Cancel after Fill and Exit after CheckSum. The form outlives its modal loop, which is why
// the button can be read once Execute has returned.
TEST_F(DialogPicturesTest, FillAndSum) {
  const auto controls = [] {
    TFillDlg1* const d = FillDlg1;
    return Controls{d->Label1, d->Label2, d->Label3, d->Edit1, d->Edit2, d->Edit3, d->suiButton1, d->suiButton2};
  };
  for (int language : {0, 1}) {
    languageFlag = language;
    const std::string zh = language ? "-zh" : "";
    PictureOfModal("Fill", controls, "fill-dialog" + zh + ".png");
    main->Fill->Execute();
    EXPECT_EQ(FillDlg1->suiButton2->Caption(), language ? "放弃" : "Cancel");
    PictureOfModal("Sum", controls, "sum-dialog" + zh + ".png");
    main->CheckSum->Execute();
    EXPECT_EQ(FillDlg1->suiButton2->Caption(), language ? "退出" : "Exit");
  }
}

TEST_F(DialogPicturesTest, HexInputDialogs) {
  PictureOfForm(*InputHexDlg, "",
                {InputHexDlg->Edit1, InputHexDlg->Edit2, InputHexDlg->Edit3, InputHexDlg->OKBtn, InputHexDlg->CancelBtn},
                "input-hex-dialog.png");
  PictureOfForm(*GetHex, "", {GetHex->Edit1, GetHex->Button1}, "get-hex-dialog.png");
}

TEST_F(DialogPicturesTest, SearchWindow) {
  for (int language : {0, 1}) {
    languageFlag = language;
    // The search window is not modal: Execute returns with the window still up, so it is checked
    // here without a callback.
    main->Search->Execute();
    Pump(30);
    ExpectPicture(backend->WidgetOf(*SearchTool),
                  language ? Zh("在文件缓冲区中查找") : QStringLiteral("Search in file buffer"),
                  {SearchTool->Label1, SearchTool->Label2, SearchTool->Edit1, SearchTool->Edit2, SearchTool->FindNext},
                  language ? "search-window-zh.png" : "search-window.png");
    EXPECT_TRUE(SearchTool->Visible());
    // Closed so that the next round opens it afresh with the captions of the other language.
    SearchTool->Close();
  }
}

TEST_F(DialogPicturesTest, FileFormatDialog) {
  const auto controls = [] {
    return Controls{FileFormat->suiComboBox1, FileFormat->ModeComboB, FileFormat->RadioGroup3, FileFormat->Label1,
                    FileFormat->Edit1,        FileFormat->suiButtonOK, FileFormat->suiButton2};
  };
  PictureOfModal("File format", controls, "file-format-dialog.png");
  // Loading this file is what brings up the format dialog, so the call blocks until the callback
  // registered on the line before rejects it. The first picture expects the English caption and
  // therefore comes before languageFlag is set.
  LoadFileByExtension(*main, workDir + "device7720.lst", 0);
  languageFlag = 1;
  PictureOfModal(Zh("文件格式"), controls, "file-format-dialog-zh.png");
  LoadFileByExtension(*main, workDir + "device7720.lst", 0);
  EXPECT_EQ(FileFormat->suiButton2->Caption(), "放 弃");
}

TEST_F(DialogPicturesTest, FileDialogs) {
  const auto pictureOfFileDialog = [this](QFileDialog::AcceptMode mode, int filters, const std::string& name) {
    WhenModal([this, mode, filters, name](QWidget* modal) {
      Pump(30);
      auto* files = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(files, nullptr) << name;
      EXPECT_EQ(files->acceptMode(), mode) << name;
      EXPECT_EQ(files->nameFilters().size(), filters) << name;
      EXPECT_FALSE(files->windowTitle().isEmpty()) << name;
      // The dialog's own title is passed as the expected caption, so that comparison cannot fail;
      // the check that the title is not empty is the one that counts.
      ExpectPicture(files, files->windowTitle(), {}, name);
      files->reject();
    });
  };
  pictureOfFileDialog(QFileDialog::AcceptOpen, 6, "open-file-dialog.png");
  main->Open->Execute();
  pictureOfFileDialog(QFileDialog::AcceptSave, 3, "save-file-dialog.png");
  main->Save->Execute();
}

TEST_F(DialogPicturesTest, DeviceTree) {
  for (int language : {0, 1}) {
    languageFlag = language;
    WhenModal([this, language](QWidget* modal) {
      // A category opened on its first vendor, whose devices are listed.
      ui::TreeView& tree = *SelTypeTree1->TreeView1;
      ui::TreeNode* category = SelTypeTree1->categoryNodes.at(0);
      tree.Select(category);
      tree.Expand(category);
      // Asserted only after the category is expanded, and before front() is called, which is
      // undefined on an empty list.
      ASSERT_FALSE(category->Children().empty());
      ui::TreeNode* vendor = category->Children().front().get();
      tree.Select(vendor);
      tree.Expand(vendor);
      Pump(30);
      TSelTypeTree1* const t = SelTypeTree1;
      ExpectPicture(modal, language ? Zh("器件树") : QStringLiteral("Device tree"),
                    {t->Label5, t->Edit4, t->ButtonSearch, t->TreeView1, t->SelTreeButton1, t->ButtonCancel},
                    language ? "device-tree-zh.png" : "device-tree.png");
      EXPECT_EQ(t->ButtonCancel->Caption(), language ? "放弃" : "Cancel");
      SelTypeTree1->ButtonCancel->Click();
    });
    main->ToolSelType->Execute();
    // The nodes are still there after the dialog has closed.
    EXPECT_FALSE(SelTypeTree1->categoryNodes.empty());
  }
}

TEST_F(DialogPicturesTest, SettingsPages) {
  for (int language : {0, 1}) {
    languageFlag = language;
    WhenModal([this, language](QWidget* modal) {
      TSetting1* const s = Setting1;
      const char* pages[] = {"serial", "date", "others"};
      // The three arrays run in parallel and must keep the same order. For i = 1 in Chinese, the
      // date name, TabSheet2 and the second control list together give settings-date-zh.png.
      ui::TabSheet* sheets[] = {s->TabSheet1, s->TabSheet2, s->TabSheet3};
      const Controls shown[] = {
          {s->RadioGroup1, s->Label1, s->Label2, s->Label3, s->Label4, s->Edit1, s->Edit5, s->Edit2, s->Edit6,
           s->CheckBox1, s->CheckBox6, s->Button1},
          {s->Label5, s->Label6, s->Label7, s->Edit4, s->Edit3, s->CheckBox2, s->Button1},
          {s->CheckBox4, s->CheckBox5, s->Button1},
      };
      for (int i = 0; i < 3; ++i) {
        // Each page is activated before its controls are checked, as those on the other pages do
        // not count as visible. Button1 is in all three lists because it stays visible whichever
        // page is active.
        s->PageControl1->SetActivePage(sheets[i]);
        Pump(30);
        ExpectPicture(modal, language ? Zh("设置") : QStringLiteral("Settings"), shown[i], std::string("settings-") + pages[i] + (language ? "-zh" : "") + ".png");
      }
      EXPECT_EQ(s->CheckBox4->Caption(), language ? "检测引脚接触状态" : "Detect pin");
      s->Button1->Click();
    });
    main->Settings->Execute();
  }
}

TEST_F(DialogPicturesTest, IcTester) {
  UseScratchWorkingFolder();
  for (int language : {0, 1}) {
    languageFlag = language;
    WhenModal([this, language](QWidget* modal) {
      ICTestx->ListBox1->Choose(0);
      Pump(30);
      TICTestx* const t = ICTestx;
      ExpectPicture(modal, language ? Zh("IC测试") : QStringLiteral("IC tester"),
                    {t->RadioGroup1, t->ListBox1, t->ListBox2, t->ComboBox1, t->Test1, t->ButtonSearch1, t->CancelBtn,
                     t->Message, t->Number},
                    language ? "ic-tester-zh.png" : "ic-tester.png");
      ICTestx->CancelBtn->Click();
    });
    main->IC_Tester->Execute();
    // The second round expects the same three entries, so opening the tester again must not append
    // to the list: six entries would fail.
    EXPECT_EQ(ICTestx->ListBox1->Items(), (std::vector<std::string>{"74xx00", "74xx04", "74xx138"}));
  }
}

// The self-test has no window of its own: it reports in the main window's log.
TEST_F(DialogPicturesTest, SelfTestReport) {
  UseScratchWorkingFolder();
  main->BackCheckProgrammer->Execute();
  Pump(30);
  // The report is the last line of the log, and the trailing space belongs to the expected text.
  EXPECT_EQ(main->RichEdit2->LineTexts().back(), "The programmer all right ");
  ExpectPicture(window, "Qelmar Ver6.25", {main->RichEdit2, main->RichEdit1, main->ButtonGo, main->ButtonRun},
                "self-test-report.png");
}

TEST_F(DialogPicturesTest, BadPinDialog) {
  const int32_t badPins[] = {3, 17, 29, 0};
  for (int language : {0, 1}) {
    languageFlag = language;
    // This call sets the captions as well as the pins, so it has to come after languageFlag is
    // written and before the form is shown.
    DrawBadPins(*ShowBadPin, badPins);
    EXPECT_EQ(ShowBadPin->Button1->Caption(), language ? "取消" : "Cancel");
    PictureOfForm(*ShowBadPin, language ? Zh("引脚接触不良") : QStringLiteral("Bad pin"),
                  {ShowBadPin->Label1, ShowBadPin->Image1, ShowBadPin->Button3, ShowBadPin->Button1,
                   ShowBadPin->Button2},
                  language ? "bad-pin-dialog-zh.png" : "bad-pin-dialog.png");
  }
}

TEST_F(DialogPicturesTest, ProgressWindows) {
  for (int language : {0, 1}) {
    languageFlag = language;
    // Returns with the window still up, so the picture is taken in line and the window is hidden
    // afterwards.
    ShowProgressWindow(0);
    Pump(30);
    ExpectPicture(backend->WidgetOf(*DispTimer1), language ? Zh("请稍候...") : QStringLiteral("Waitting..."),
                  {DispTimer1->ProgressBar1}, language ? "busy-window-zh.png" : "busy-window.png");
    HideProgressWindow();
  }

  // The last address is set before progress is shown: 0x5000 is 20480 of 65535, about 31 percent
  // of the way.
  codeLastAddress = 0xFFFF;
  for (int language : {0, 1}) {
    languageFlag = language;
    BeginOperationDisplay(OpWrite);
    ShowRunProgress(0x5000);
    Pump(30);
    ExpectPicture(backend->WidgetOf(*DispRun1), language ? Zh("写...") : QStringLiteral("Write..."),
                  {DispRun1->ProgressBar1}, language ? "run-window-zh.png" : "run-window.png");
    ShowRunProgress(-1);
  }
}

TEST_F(DialogPicturesTest, WaitWindow) {
  // Unlike the global forms, this one lives only for the test; PictureOfForm has closed it by the
  // time it is destroyed.
  TWaitForm wait;
  PictureOfForm(wait, "Wait a while...", {wait.Image1}, "wait-window.png");
}

TEST_F(DialogPicturesTest, MessageBoxes) {
  PictureOfMessageBox("Can't open PDF file!", 1, "message-box.png");
  // The text holds both languages, split at the star: the part before it is expected in English,
  // the part after it once languageFlag is 1. The expected text passed above is therefore just one
  // half.
  ShowTextMessage("Can't open PDF file!*必须安装阅读PDF文件的软件才能打开！");
  languageFlag = 1;
  PictureOfMessageBox(Zh("必须安装阅读PDF文件的软件才能打开！"), 1, "message-box-zh.png");
  ShowTextMessage("Can't open PDF file!*必须安装阅读PDF文件的软件才能打开！");
  languageFlag = 0;
  PictureOfMessageBox("Project modified, are you sure?", 2, "question-box.png");
  EXPECT_FALSE(ConfirmYesCancel("Project modified, are you sure?"));
}

// A bound chip whose module does nothing, with its design loaded.
int32_t QuietModule(int32_t, uint8_t*, uint32_t*, ScriptLines*) { return 0; }

TEST_F(DialogPicturesTest, ContinuousProgrammingWindow) {
  moduleEntry = &QuietModule;
  loadedBitstreamPath = "BLib4\\chip.bit";
  autoMode = 1;
  WhenModal([this](QWidget* modal) {
    Pump(400);  // a tick of the socket watch
    // The expected title is the form's own caption, so this checks that the Qt window agrees with
    // the form, not a fixed wording.
    ExpectPicture(modal, QString::fromStdString(AutoPro1->Caption()), {AutoPro1->Edit1, AutoPro1->Button1},
                  "continuous-programming.png");
    EXPECT_EQ(AutoPro1->Button1->Caption(), "Stop");
    // Stop ends the modal loop, and the call below is then expected to return 0.
    AutoPro1->Button1->Click();
  });
  EXPECT_EQ(ShowAutoProgramDialog(20, 0xFFFFFull), 0);
}

TEST_F(DialogPicturesTest, DriverInstaller) {
  // The form is shown by itself and none of its buttons is pressed, so only its appearance is
  // tested.
  PictureOfForm(*ChangeUsb1, "USB driver", {ChangeUsb1->Label1, ChangeUsb1->ButtonV10, ChangeUsb1->ProgressBar1},
                "driver-installer.png");
}

}  // namespace
