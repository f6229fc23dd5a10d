// A picture of every window and box the program shows, each opened the way the
// program opens it (its action, its preparing function, its modal loop), saved
// under the build's test-output folder for a person to review.
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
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
#include "qt/qt_test_support.h"
#include "support/fake_programmer.h"
#include "support/programmer_model.h"

namespace {

using qeltest::Pump;
using qeltest::SavePicture;
using qeltest::WhenModal;

// The program started with every form, on a programmer above ModelQel417 (the
// programmer model) whose working folder holds the device lists of the data
// folder; the self-test and IC-tester designs and a small TTL library live in
// the test's drive-c folder, which becomes the working folder where a test needs
// them.
class DialogPicturesTest : public qeltest::ProgramQtFixture {
 protected:
  void SetUp() override {
    ProgramQtFixture::SetUp();
    model.Install();
    window = StartProgram(1033);
    ASSERT_NE(window, nullptr);
    main = MainForm;
  }

  // The test's own folder as working folder, with the test designs and a library of
  // three parts.
  void UseScratchWorkingFolder() {
    const std::string folder = userFolder.path().toStdString() + "/";
    workDir = folder.substr(0, folder.size() - 1) + "\\";
    for (const char* lib : {"BLib", "BLib2", "BLib3", "BLib4"}) {
      QDir().mkpath(QString::fromStdString(folder + lib));
      for (const char* design : {"testpin.bit", "ictest.bit"}) {
        std::ofstream(folder + lib + "/" + design, std::ios::binary)
            << "header" << '\xFF' << std::string(130, '\x5A');
      }
    }
    std::string library;
    for (const char* part : {"00   ", "04   ", "138  "}) {
      library += std::string(part) + '\x01' + '\0';
      library += std::string("\x00\x20\x40\x00\x00\x00\x00\x00\x00", 9);
    }
    library += std::string("END\0\0\0\0", 7);
    std::ofstream(folder + "TTL74.LIB", std::ios::binary) << library;
  }

  // Saves the active modal window's picture, then ends its loop.
  void PictureOfModal(const char* name) {
    WhenModal([name](QWidget* modal) {
      Pump(30);
      SavePicture(modal, name);
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      } else {
        modal->close();
      }
    });
  }

  // Shows a form the way it appears on its own and saves its picture.
  void PictureOfForm(ui::Form& form, const char* name) {
    QWidget* shown = Show(form);
    Pump(30);
    SavePicture(shown, name);
    form.Close();
    Pump();
  }

  qeltest::FakeProgrammer programmer;
  qeltest::ProgrammerModel model{programmer};
  TMainForm* main = nullptr;
  QWidget* window = nullptr;
};

TEST_F(DialogPicturesTest, FillAndSum) {
  PictureOfModal("fill-dialog.png");
  main->Fill->Execute();
  PictureOfModal("sum-dialog.png");
  main->CheckSum->Execute();
  EXPECT_EQ(FillDlg1->Caption(), "Sum");
}

TEST_F(DialogPicturesTest, HexInputDialogs) {
  PictureOfForm(*InputHexDlg, "input-hex-dialog.png");
  PictureOfForm(*GetHex, "get-hex-dialog.png");
}

TEST_F(DialogPicturesTest, SearchWindow) {
  main->Search->Execute();
  Pump(30);
  SavePicture(backend->WidgetOf(*SearchTool), "search-window.png");
  EXPECT_TRUE(SearchTool->Visible());
  SearchTool->Close();
}

TEST_F(DialogPicturesTest, FileFormatDialog) {
  PictureOfModal("file-format-dialog.png");
  LoadFileByExtension(*main, workDir + "device7720.lst", 0);
}

TEST_F(DialogPicturesTest, FileDialogs) {
  PictureOfModal("open-file-dialog.png");
  main->Open->Execute();
  PictureOfModal("save-file-dialog.png");
  main->Save->Execute();
}

TEST_F(DialogPicturesTest, DeviceTree) {
  WhenModal([this](QWidget* modal) {
    // A category opened on its first vendor, whose devices are listed.
    ui::TreeView& tree = *SelTypeTree1->TreeView1;
    ui::TreeNode* category = SelTypeTree1->categoryNodes.at(0);
    tree.Select(category);
    tree.Expand(category);
    ASSERT_FALSE(category->Children().empty());
    ui::TreeNode* vendor = category->Children().front().get();
    tree.Select(vendor);
    tree.Expand(vendor);
    Pump(30);
    SavePicture(modal, "device-tree.png");
    SelTypeTree1->ButtonCancel->Click();
  });
  main->ToolSelType->Execute();
  EXPECT_FALSE(SelTypeTree1->categoryNodes.empty());
}

TEST_F(DialogPicturesTest, SettingsPages) {
  for (int language : {0, 1}) {
    languageFlag = language;
    WhenModal([language](QWidget* modal) {
      const char* pages[] = {"serial", "date", "others"};
      ui::TabSheet* sheets[] = {Setting1->TabSheet1, Setting1->TabSheet2, Setting1->TabSheet3};
      for (int i = 0; i < 3; ++i) {
        Setting1->PageControl1->SetActivePage(sheets[i]);
        Pump(30);
        SavePicture(modal, std::string("settings-") + pages[i] + (language ? "-zh" : "") + ".png");
      }
      Setting1->Button1->Click();
    });
    main->Settings->Execute();
  }
}

TEST_F(DialogPicturesTest, IcTester) {
  UseScratchWorkingFolder();
  WhenModal([](QWidget* modal) {
    ICTestx->ListBox1->Choose(0);
    Pump(30);
    SavePicture(modal, "ic-tester.png");
    ICTestx->CancelBtn->Click();
  });
  main->IC_Tester->Execute();
  EXPECT_EQ(ICTestx->ListBox1->Items(), (std::vector<std::string>{"74xx00", "74xx04", "74xx138"}));
}

// The self-test has no window of its own: it reports in the main window's log.
TEST_F(DialogPicturesTest, SelfTestReport) {
  UseScratchWorkingFolder();
  main->BackCheckProgrammer->Execute();
  Pump(30);
  SavePicture(window, "self-test-report.png");
  EXPECT_EQ(main->RichEdit2->LineTexts().back(), "The programmer all right ");
}

TEST_F(DialogPicturesTest, BadPinDialog) {
  const int32_t badPins[] = {3, 17, 29, 0};
  DrawBadPins(*ShowBadPin, badPins);
  PictureOfForm(*ShowBadPin, "bad-pin-dialog.png");
}

TEST_F(DialogPicturesTest, ProgressWindows) {
  ShowProgressWindow(0);
  Pump(30);
  SavePicture(backend->WidgetOf(*DispTimer1), "busy-window.png");
  HideProgressWindow();

  codeLastAddress = 0xFFFF;
  BeginOperationDisplay(OpWrite);
  ShowRunProgress(0);
  ShowRunProgress(0x5000);
  Pump(30);
  SavePicture(backend->WidgetOf(*DispRun1), "run-window.png");
  ShowRunProgress(-1);
}

TEST_F(DialogPicturesTest, WaitWindow) {
  TWaitForm wait;
  PictureOfForm(wait, "wait-window.png");
}

TEST_F(DialogPicturesTest, MessageBoxes) {
  PictureOfModal("message-box.png");
  ShowTextMessage("Can't open PDF file!*必须安装阅读PDF文件的软件才能打开！");
  languageFlag = 1;
  PictureOfModal("message-box-zh.png");
  ShowTextMessage("Can't open PDF file!*必须安装阅读PDF文件的软件才能打开！");
  languageFlag = 0;
  PictureOfModal("question-box.png");
  EXPECT_FALSE(ConfirmYesCancel("Project modified, are you sure?"));
}

// A bound chip whose module does nothing, with its design loaded.
int32_t QuietModule(int32_t, uint8_t*, uint32_t*, ScriptLines*) { return 0; }

TEST_F(DialogPicturesTest, ContinuousProgrammingWindow) {
  moduleEntry = &QuietModule;
  loadedBitstreamPath = "BLib4\\chip.bit";
  autoMode = 1;
  WhenModal([](QWidget* modal) {
    Pump(400);  // a tick of the socket watch
    SavePicture(modal, "continuous-programming.png");
    AutoPro1->Button1->Click();
  });
  EXPECT_EQ(ShowAutoProgramDialog(20, 0xFFFFFull), 0);
}

TEST_F(DialogPicturesTest, DriverInstaller) { PictureOfForm(*ChangeUsb1, "driver-installer.png"); }

}  // namespace
