// The main window's actions, reached the way the user reaches them: menu entries,
// tool-bar buttons and the buffer pane's popup menu, on a connected programmer
// (the programmer model) with a chip bound through the fake module.
#include "app/main_actions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/buffer_view.h"
#include "app/disp_timer.h"
#include "app/file_format.h"
#include "app/fill_dlg.h"
#include "app/ic_test.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/program_start.h"
#include "app/search.h"
#include "app/sel_type.h"
#include "app/sel_type_tree.h"
#include "app/setting.h"
#include "app/shell_globals.h"
#include "link/diagnostics/self_test.h"
#include "link/protocol/programmer_state.h"
#include "link/usb/programmer_usb.h"
#include "platform/beep.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/fake_module.h"
#include "support/fixture.h"
#include "support/programmer_model.h"

namespace {

using Lines = std::vector<std::string>;
using Codes = std::vector<int32_t>;

// Records what the program asks the desktop to open and answers with a code.
class OpenerRecorder : public platform::ProcessLauncher {
 public:
  // The recorder doesn't own the vector; it only appends to it. The vector therefore has to
  // outlive each request made through the launcher.
  OpenerRecorder(std::vector<std::string>* opened, int answer) : opened_(opened), answer_(answer) {}
  int OpenWithDesktop(const std::string& path) override {
    opened_->push_back(path);
    // The answer is the same for each request. ManualTest uses this to give codes on both sides of
    // the border: 33 leaves no message, 32 brings one.
    return answer_;
  }

 private:
  std::vector<std::string>* opened_;
  int answer_;
};

// Every window the actions open, a programmer above ModelQel417 with the test
// designs in its working folder, and a chip bound whose module offers every
// operation. The pin-contact setting is off.
class MainActionsTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    model.Install();
    modelCode = ModelQel7720;
    std::strcpy(programmerId, "qel7720 ver3.10");
    std::strcpy(firmwareText, "3.10");
    // Swaps the one trailing separator for a backslash, so "/tmp/x/" becomes "/tmp/x\". The tests
    // write a file as userFolder plus its name, and the program then knows the same file as
    // workDir plus that name.
    workDir = userFolder.substr(0, userFolder.size() - 1) + "\\";
    for (const char* folder : {"BLib", "BLib2", "BLib3", "BLib4"}) {
      std::filesystem::create_directories(userFolder + folder);
      for (const char* design : {"testpin.bit", "ictest.bit"}) {
        // Each of the eight files holds 137 bytes: 6 of text, one 0xFF and 130 of 0x5A. Binary
        // mode keeps them exactly so.
        std::ofstream(userFolder + folder + "/" + design, std::ios::binary)
            << "header" << '\xFF' << std::string(130, '\x5A');
      }
    }
    // A library with one part (74xx00, no vectors) and its end record.
    std::ofstream(userFolder + "TTL74.LIB", std::ios::binary)
        << std::string("00\0\0\0\1\0", 7) << std::string(9, '\0') << std::string("END\0\0\0\0", 7);
    CreateDialogForms();
    // With the recorder in place, opening a document only adds its path to `opened`. A test that
    // needs another answer, or the real opener, sets its own launcher over this one.
    platform::SetProcessLauncher(std::make_unique<OpenerRecorder>(&opened, platform::kOpenStarted));
    pinCheckEnabled = 0;
  }
  // The launcher goes first because the recorder holds a pointer to `opened`, a member of this
  // fixture. No request can then reach the vector after it is destroyed.
  void TearDown() override {
    platform::SetProcessLauncher(nullptr);
    ProgramFixture::TearDown();
  }

  // Binds the chip, as the device dialog leaves it, and forgets what that did.
  void BindChip(std::vector<std::string> script = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "$Grid1:",
                                                   "n=Lock,v=1,0=No,1=Yes,a=0,b=0", "$end"}) {
    // The script must be in place before Bind, since binding takes the chip's options from it. The
    // grid line's v=1, for example, is the state that binding gives the first grid row.
    module.script = std::move(script);
    module.Bind();
    // The tools look at this caption as well as at the bound module before they apply the chip
    // again. The tests below break one of the two conditions at a time.
    MainForm->TypeName->SetCaption("AT89C51");
    loadedBitstreamPath = "BLib4\\chip.bit";
    // Comes last, so that a test counts only what its own action causes. Without it the module
    // calls made by Bind would show up in each later check of module.calls or Codes().
    Forget();
  }
  // Empties the traces a test inspects afterwards: module calls, programmer writes, log, messages
  // and beeps. It does not reset modifiedFlags, so a test that checks the flags after BindChip
  // gives them a known value first.
  void Forget() {
    module.ClearCalls();
    programmer.ClearWrites();
    MainForm->RichEdit2->Clear();
    ui.ClearMessages();
    beeps.clear();
  }

  // Attached to the base class's programmer, which is already built when this member is
  // initialised. The model takes effect with Install in SetUp.
  qeltest::ProgrammerModel model{programmer};

 public:
  // The rows of the action table reach these.
  using ProgramFixture::LogLines;
  using ProgramFixture::programmer;
  using ProgramFixture::ui;
  using ProgramFixture::userFolder;
  qeltest::FakeModule module;
  std::vector<std::string> opened;
};

// ---------------------------------------------------------------- every action

enum class Via { Menu, ToolBar, Popup };

// One click and its outcome. `arrange` runs after the chip is bound and before the click, and
// `check` runs after it. Both are called without a test for emptiness, so a row with nothing to
// prepare passes Nothing rather than an empty function, which would throw.
struct ActionRow {
  const char* name;    // the row's name in the test's name
  Via via;
  const char* action;  // the action's name
  std::function<void(MainActionsTest&)> arrange;
  std::function<void(MainActionsTest&)> check;
};

// GoogleTest finds this overload by argument lookup and prints the row's name in its output
// instead of the raw bytes of the struct.
void PrintTo(const ActionRow& row, std::ostream* out) { *out << row.name; }

class EveryActionTest : public MainActionsTest, public ::testing::WithParamInterface<ActionRow> {
 protected:
  // The entry or button the user clicks.
  void Trigger(const ActionRow& row) {
    // The action's name leads to the control in two ways: a menu or popup entry is found by its
    // own name, "Search" giving "SearchItem" or "SearchPopup", while a tool-bar button is found by
    // the action it carries.
    const std::string action = row.action;
    switch (row.via) {
      case Via::Menu: {
        auto* item = MainForm->Find<ui::MenuItem>(action + "Item");
        ASSERT_NE(item, nullptr) << "no menu entry";
        // Finding the entry by name does not prove that it is wired to the action, so the link is
        // checked before the click. A failed ASSERT leaves only Trigger; the test body still goes
        // on to the row's check.
        ASSERT_EQ(item->action->Name(), action);
        item->Choose();
        return;
      }
      case Via::Popup: {
        auto* item = MainForm->Find<ui::MenuItem>(action + "Popup");
        ASSERT_NE(item, nullptr) << "no popup entry";
        item->Choose();
        return;
      }
      case Via::ToolBar:
        // Children of other kinds are passed over through the cast. The first button with the
        // wanted action is clicked and ends the search, so the FAIL below is reached only when no
        // button matched.
        for (const auto& child : MainForm->ActionToolBar1->Children()) {
          auto* button = dynamic_cast<ui::ToolButton*>(child.get());
          if (button != nullptr && button->action->Name() == action) {
            button->Click();
            return;
          }
        }
        FAIL() << "no tool-bar button";
    }
  }
};

// What a row that does nothing leaves: no window, no message, no log line, no
// module call and nothing sent.
void NothingHappened(MainActionsTest& t);

// Gives the last file dialog's name, or an empty string when none was shown. A missing dialog then
// fails as an ordinary mismatch instead of calling back() on an empty list.
std::string DialogShown(const ui::ScriptedBackend& ui) {
  return ui.FileDialogs().empty() ? std::string() : ui.FileDialogs().back().name;
}

Lines ModalForms(const ui::ScriptedBackend& ui) { return ui.ModalForms(); }

// Relies on BindChip having ended with Forget, since the module calls of the binding itself would
// otherwise count as something that happened.
void NothingHappened(MainActionsTest& t) {
  auto& ui = t.ui;
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(ui.ModalForms().empty());
  EXPECT_TRUE(ui.FileDialogs().empty());
  EXPECT_TRUE(t.LogLines().empty());
  EXPECT_TRUE(t.module.calls.empty());
  EXPECT_TRUE(t.programmer.Exchanges().empty());
}

// A row that runs one operation of the bound chip: the module gets its code first.
std::function<void(MainActionsTest&)> Sends(int32_t code) {
  // The code is captured by value because the function lives in the row table long after Sends has
  // returned. Only the first operation is compared, so further operations may follow it. The
  // emptiness check guards front().
  return [code](MainActionsTest& t) {
    const Codes codes = t.module.OperationCodes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), code);
  };
}

// Used as an arrange step: the answer has to be queued before the click, as the dialog asks for it
// while the action is running.
void CancelFileDialog(MainActionsTest& t) { t.ui.CancelFileDialog(); }

std::function<void(MainActionsTest&)> ShowsFileDialog(const char* dialog) {
  return [dialog](MainActionsTest& t) { EXPECT_EQ(DialogShown(t.ui), dialog); };
}

std::function<void(MainActionsTest&)> AnswersModal(const char* form) {
  // Queues a cancel for the named window. If the action never opens that window the answer stays
  // queued, and the ScriptConsumed check at the end of the test fails.
  return [form](MainActionsTest& t) { t.ui.AnswerModal(form, ui::mrCancel); };
}

std::function<void(MainActionsTest&)> ShowsModal(const char* form) {
  // Compares the whole list, so the action must open this modal window once and no other.
  return [form](MainActionsTest& t) { EXPECT_EQ(ModalForms(t.ui), Lines{form}); };
}

// The recent entry n names a HEX file holding the byte 0x10 + n at address 0,
// loaded through the file-format dialog.
std::function<void(MainActionsTest&)> RecentEntry(int n) {
  return [n](MainActionsTest& t) {
    char record[32];
    // The last byte makes the record's sum a multiple of 0x100. For n = 0 the data byte is 0x10
    // and the checksum 0x100 - 0x11 = 0xEF, giving ":0100000010EF"; for n = 3 they are 0x13 and
    // 0xEC.
    std::snprintf(record, sizeof record, ":01000000%02X%02X\n", 0x10 + n, (0x100 - (1 + 0x10 + n)) & 0xFF);
    const std::string name = "recent" + std::to_string(n) + ".hex";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // action loads it.
    std::ofstream(t.userFolder + name) << record << ":00000001FF\n";
    // The list counts from 0 and the actions from 1: Nf1 opens entry 0. The path is stored in the
    // program's form, with workDir in front.
    recentList[n] = workDir + name;
    t.ui.ExpectModal("FileFormat", [](ui::Form& form) { static_cast<TFileFormat&>(form).suiButtonOK->Click(); });
  };
}
std::function<void(MainActionsTest&)> LoadsRecentEntry(int n) {
  // The expected byte runs from 0x10 to 0x13 and is never the 0xFF of an unloaded buffer, so the
  // check cannot pass without a load.
  return [n](MainActionsTest&) { EXPECT_EQ(codeBuffer[0], 0x10 + n); };
}

void Nothing(MainActionsTest&) {}

void SelectHexText(MainActionsTest&) {
  // The pane has to hold the current dump before a part of it can be selected.
  RedrawHexView(*MainForm);
  // The end column is not included: 9 to 14 covers five characters, the "FF FF" of two
  // neighbouring bytes that the check expects on the clipboard.
  MainForm->RichEdit1->SetSelection({0, 9}, {0, 14});
}
void CopiedHexText(MainActionsTest& t) { EXPECT_EQ(t.ui.Clipboard(), "FF FF"); }

void SearchWindowShown(MainActionsTest&) {
  // The search window is not modal, so it is looked for by its visibility and not in the list of
  // modal forms.
  EXPECT_TRUE(SearchTool->Visible());
  EXPECT_EQ(SearchTool->FindNext->Caption(), "Find next");
}

void NoDataArea(MainActionsTest& t) {
  // This text ends with a blank, while the message of LoadData has none. Both are compared
  // exactly, so the two can't share one constant.
  EXPECT_EQ(t.ui.MessageTexts(), Lines{"This chip has not data segment! "});
}

// The rows are built during static initialisation, before any fixture or form exists. Helpers such
// as AnswersModal therefore only return functions here, and whatever touches the forms must stay
// inside those functions.
const ActionRow kActionRows[] = {
    // File
    {"MenuOpen", Via::Menu, "Open", CancelFileDialog, ShowsFileDialog("OpenDialog")},
    {"ToolOpen", Via::ToolBar, "ToolOpen", CancelFileDialog, ShowsFileDialog("OpenDialog")},
    {"MenuLoadData", Via::Menu, "LoadData", Nothing,
     [](MainActionsTest& t) {
       EXPECT_EQ(t.ui.MessageTexts(), Lines{"This chip has not data segment!"});
     }},
    {"MenuReopen", Via::Menu, "Reopen", Nothing, NothingHappened},
    {"MenuNf1", Via::Menu, "Nf1", RecentEntry(0), LoadsRecentEntry(0)},
    {"MenuNf2", Via::Menu, "Nf2", RecentEntry(1), LoadsRecentEntry(1)},
    {"MenuNf3", Via::Menu, "Nf3", RecentEntry(2), LoadsRecentEntry(2)},
    {"MenuNf4", Via::Menu, "Nf4", RecentEntry(3), LoadsRecentEntry(3)},
    {"MenuSave", Via::Menu, "Save", CancelFileDialog, ShowsFileDialog("SaveDialog1")},
    {"ToolSave", Via::ToolBar, "ToolSave", CancelFileDialog, ShowsFileDialog("SaveDialog1")},
    {"MenuOpenPrj", Via::Menu, "OpenPrj", CancelFileDialog, ShowsFileDialog("OpenDialogProject")},
    {"MenuSavePrj", Via::Menu, "SavePrj", CancelFileDialog, ShowsFileDialog("SaveDialogProject")},
    {"MenuClosePrj", Via::Menu, "ClosePrj", Nothing,
     [](MainActionsTest&) { EXPECT_EQ(MainForm->Caption(), "No project"); }},
    {"MenuPrint", Via::Menu, "Print", [](MainActionsTest& t) { t.ui.AnswerPrintDialog(true); },
     [](MainActionsTest& t) { EXPECT_EQ(t.ui.Printed().size(), 1u); }},
    {"MenuExitQel", Via::Menu, "ExitQel", 
     [](MainActionsTest&) {
       startFilePath = "c:\\qelmar6start.tab";
       // The window is shown first, because the check that it is no longer visible would mean
       // nothing for a window that was never open.
       MainForm->ShowForm();
     },
     [](MainActionsTest&) {
       EXPECT_FALSE(MainForm->Visible());
       EXPECT_TRUE(platform::FileExists("c:\\qelmar6start.tab"));
     }},
    // Edit, and the same entries of the buffer pane's popup menu
    {"MenuSearch", Via::Menu, "Search", Nothing, SearchWindowShown},
    {"PopupSearch", Via::Popup, "Search", Nothing, SearchWindowShown},
    {"MenuCopy", Via::Menu, "Copy", SelectHexText, CopiedHexText},
    {"PopupCopy", Via::Popup, "Copy", SelectHexText, CopiedHexText},
    {"MenuFill", Via::Menu, "Fill", AnswersModal("FillDlg1"),
     [](MainActionsTest& t) {
       ShowsModal("FillDlg1")(t);
       // Fill and CheckSum open the same form, so the form's name can't tell them apart. The
       // caption does: "Fill" here, "Sum" for the other.
       EXPECT_EQ(FillDlg1->Caption(), "Fill");
     }},
    {"PopupFill", Via::Popup, "Fill", AnswersModal("FillDlg1"), ShowsModal("FillDlg1")},
    {"MenuCheckSum", Via::Menu, "CheckSum", AnswersModal("FillDlg1"),
     [](MainActionsTest& t) {
       ShowsModal("FillDlg1")(t);
       EXPECT_EQ(FillDlg1->Caption(), "Sum");
     }},
    // Run: the device dialog from the menu, the device tree from both
    {"MenuSelType", Via::Menu, "SelType",
     [](MainActionsTest& t) {
       // Starts from the opposite value, so that the 0 found afterwards is the action's doing.
       ispListMode = 1;
       AnswersModal("TypeDlg")(t);
     },
     [](MainActionsTest& t) {
       ShowsModal("TypeDlg")(t);
       EXPECT_EQ(ispListMode, 0);
     }},
    {"MenuSelTree", Via::Menu, "SelTree", AnswersModal("SelTypeTree1"), ShowsModal("SelTypeTree1")},
    {"ToolSelType", Via::ToolBar, "ToolSelType", AnswersModal("SelTypeTree1"), ShowsModal("SelTypeTree1")},
    {"MenuErase", Via::Menu, "Erase", Nothing, Sends(OpErase)},
    {"ToolErase", Via::ToolBar, "ToolErase", Nothing, Sends(OpErase)},
    {"MenuBlank", Via::Menu, "Blank", Nothing, Sends(OpBlank)},
    {"ToolBlank", Via::ToolBar, "ToolBlank", Nothing, Sends(OpBlank)},
    {"MenuWrite", Via::Menu, "Write", Nothing, Sends(OpWrite)},
    {"ToolWrite", Via::ToolBar, "ToolWrite", Nothing, Sends(OpWrite)},
    {"MenuVerify", Via::Menu, "Verify", Nothing, Sends(OpVerify)},
    {"ToolVerify", Via::ToolBar, "ToolVerify", Nothing, Sends(OpVerify)},
    {"MenuConfig", Via::Menu, "Config", Nothing, Sends(OpWriteConfig)},
    {"ToolWriteCfg", Via::ToolBar, "ToolWriteCfg", Nothing, Sends(OpWriteConfig)},
    {"MenuLock", Via::Menu, "Lock", Nothing, Sends(OpLock)},
    {"ToolLock", Via::ToolBar, "ToolLock", Nothing, Sends(OpLock)},
    {"MenuRead", Via::Menu, "Read", Nothing, Sends(OpRead)},
    {"ToolRead", Via::ToolBar, "ToolRead", Nothing, Sends(OpRead)},
    {"MenuReadID", Via::Menu, "ReadID", Nothing, Sends(OpReadId)},
    {"ToolReadMID", Via::ToolBar, "ToolReadMID", Nothing, Sends(OpReadId)},
    {"MenuReadCfg", Via::Menu, "ReadCfg", Nothing, Sends(OpReadConfig)},
    {"ToolReadCfg", Via::ToolBar, "ToolReadCfg", Nothing, Sends(OpReadConfig)},
    // Display
    {"MenuCodeBuffer", Via::Menu, "CodeBuffer", [](MainActionsTest&) { viewStartAddress = 0x100; },
     [](MainActionsTest&) { EXPECT_EQ(viewStartAddress, 0); }},
    {"MenuDataBuffer", Via::Menu, "DataBuffer", Nothing, NoDataArea},
    {"PopupDataBuffer", Via::Popup, "DataBuffer", Nothing, NoDataArea},
    {"MenuConfigWindow", Via::Menu, "ConfigWindow", Nothing, NothingHappened},
    {"MenuDeviceMessage", Via::Menu, "DeviceMessage", Nothing, NothingHappened},
    // Tools
    {"MenuSettings", Via::Menu, "Settings", AnswersModal("Setting1"), ShowsModal("Setting1")},
    {"MenuProgrammerMessage", Via::Menu, "ProgrammerMessage", [](MainActionsTest&) { usbDriverVersion = 1100; },
     [](MainActionsTest& t) {
       // The first line is the programmerId from SetUp and the last holds the version set by this
       // row. The list stands in parentheses because the macro would otherwise split it at its
       // commas.
       EXPECT_EQ(t.LogLines(), (Lines{"qel7720 ver3.10", "Qelmar Ver6.25", "USB driver ver 1100"}));
     }},
    {"MenuBackCheckProgrammer", Via::Menu, "BackCheckProgrammer", Nothing,
     [](MainActionsTest& t) {
       const Lines log = t.LogLines();
       ASSERT_FALSE(log.empty());
       EXPECT_EQ(log.back(), "The programmer all right ");
       // These three codes are what applying the bound module again sends. As the whole list is
       // compared, the self-test may not run any other module operation, such as an erase or a
       // read.
       EXPECT_EQ(t.module.Codes(), (Codes{OpInit, OpDescribe, OpBindOptions}));
     }},
    {"MenuIC_Tester", Via::Menu, "IC_Tester", AnswersModal("ICTestx"),
     [](MainActionsTest& t) {
       ShowsModal("ICTestx")(t);
       // The entry comes from the "00" record of the TTL74.LIB written in SetUp. The END record
       // closes the library and gives no entry of its own.
       EXPECT_EQ(ICTestx->ListBox1->Items(), Lines{"74xx00"});
       EXPECT_EQ(t.module.Codes(), (Codes{OpInit, OpDescribe, OpBindOptions}));
     }},
    // Help
    {"MenuManual", Via::Menu, "Manual", Nothing,
     [](MainActionsTest& t) {
       // The English manual is expected because the language flag is still 0. ManualTest goes
       // through both languages and the failures.
       EXPECT_EQ(t.opened, Lines{workDir + "Qelmar6Manual_e.pdf"});
       EXPECT_TRUE(t.ui.Messages().empty());
     }},
    // the language
    {"ToolChina", Via::ToolBar, "ToolChina", Nothing,
     [](MainActionsTest&) { EXPECT_EQ(languageFlag, 1); }},
};

// The chip is bound before the row is arranged, so that Forget clears only the traces of binding
// and the row's own set-up comes last. The final check catches a dialog that was prepared for but
// never opened.
TEST_P(EveryActionTest, ReachesItsHandler) {
  const ActionRow& row = GetParam();
  BindChip();
  row.arrange(*this);
  Trigger(row);
  row.check(*this);
  EXPECT_TRUE(ui.ScriptConsumed()) << "the row's dialog was not shown";
}

// The row's name becomes part of the test's name, as in ReachesItsHandler/MenuOpen. GoogleTest
// needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(MainWindow, EveryActionTest, ::testing::ValuesIn(kActionRows),
                         [](const ::testing::TestParamInfo<ActionRow>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the self-test and the IC tester

TEST_F(MainActionsTest, SelfTestWithoutAChipLeavesTheFpgaWithoutAChipDesign) {
  MainForm->BackCheckProgrammer->Execute();
  EXPECT_EQ(LogLines().back(), "The programmer all right ");
  EXPECT_EQ(loadedBitstreamPath, "no_part");
  // This mark stays because there is no chip to apply. With a chip bound, the same action ends
  // with 4.
  EXPECT_EQ(modifiedFlags, 32);
  EXPECT_TRUE(module.calls.empty());
}

TEST_F(MainActionsTest, SelfTestWithAChipAppliesItsModuleAgain) {
  BindChip({"$Radio1:", "00 Speed", "Slow", "Fast", "$Grid1:", "n=Lock,v=1,0=No,1=Yes,a=0,b=0", "$end"});
  // This choice and the two assignments below move each value away from what binding sets. Their
  // return afterwards, 1 to 0 for the choice, 0 to 1 for the grid row and 2 to 4 for the flags,
  // shows that the module was really applied again.
  MainForm->suiComboBoxCfg1->Choose(1);
  gridRows[0].state = 0;
  modifiedFlags = 2;
  MainForm->BackCheckProgrammer->Execute();
  EXPECT_EQ(module.Codes(), (Codes{OpInit, OpDescribe, OpBindOptions}));
  EXPECT_EQ(MainForm->suiComboBoxCfg1->ItemIndex(), 0);
  EXPECT_EQ(gridRows[0].state, 1);
  EXPECT_EQ(modifiedFlags, 4);  // binding overrides the self-test's 32
}

// A chip name on the configuration tab whose module is not bound (nothing to
// apply): the tools leave the FPGA marked as holding no chip design.
TEST_F(MainActionsTest, AChipNameWithoutABoundModuleIsNotApplied) {
  MainForm->TypeName->SetCaption("AT89C51");
  // States the condition under test: a name is shown, but no module stands behind it.
  ASSERT_EQ(moduleEntry, nullptr);
  MainForm->BackCheckProgrammer->Execute();
  EXPECT_EQ(loadedBitstreamPath, "no_part");
  ui.AnswerModal("ICTestx", ui::mrCancel);
  MainForm->IC_Tester->Execute();
  EXPECT_EQ(loadedBitstreamPath, "no_part");
}

TEST_F(MainActionsTest, AChipBoundButNoNameShownIsNotApplied) {
  BindChip();
  // The reverse of the test above: the module is bound, but the caption says that no part is
  // chosen. Either condition alone is enough to keep the tools from applying the chip.
  MainForm->TypeName->SetCaption("NoPart");
  MainForm->BackCheckProgrammer->Execute();
  EXPECT_TRUE(module.calls.empty());
  EXPECT_EQ(loadedBitstreamPath, "no_part");
}

TEST_F(MainActionsTest, IcTesterOpensOnTheFirstLibraryAndKeepsTheModifiedMark) {
  BindChip();
  ICTestx->RadioGroup1->SetItemIndex(2);  // the user's choice of the last use
  modifiedFlags = 2;
  // The checks run inside the script because the window is modal: Execute returns only after the
  // script has closed it with the Cancel button.
  ui.ExpectModal("ICTestx", [](ui::Form& form) {
    auto& tester = static_cast<TICTestx&>(form);
    EXPECT_EQ(tester.RadioGroup1->ItemIndex(), 0);
    EXPECT_EQ(tester.ListBox1->Items(), Lines{"74xx00"});
    EXPECT_EQ(tester.Test1->Caption(), "Test");
    tester.CancelBtn->Click();
  });
  MainForm->IC_Tester->Execute();
  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_EQ(module.Codes(), (Codes{OpInit, OpDescribe, OpBindOptions}));
  EXPECT_EQ(modifiedFlags, 4);  // only the binding changed it
}

struct RefusedModel {
  ModelCode model;
  const char* name;
};

class ToolsRefusedTest : public MainActionsTest, public ::testing::WithParamInterface<RefusedModel> {};

TEST_P(ToolsRefusedTest, WithoutTheirOwnDesignsTheToolsAreRefused) {
  BindChip();
  // Changed only after binding, so that the chip is bound in the normal way and the model is the
  // only thing that can cause the refusal.
  modelCode = GetParam().model;
  modifiedFlags = 2;
  for (int language : {0, 1}) {
    languageFlag = language;
    // Cleared in each pass, so that the list below holds exactly two messages of one language, the
    // self-test's first and the IC tester's second.
    ui.ClearMessages();
    MainForm->BackCheckProgrammer->Execute();
    MainForm->IC_Tester->Execute();
    EXPECT_EQ(MessageTexts(), language ? (Lines{"这个型号的编程器没有自检功能！", "这个型号的编程器没有IC测试功能!"})
                                       : (Lines{"This modal not suport back-check!", "This modal no suport IC testing!"}));
  }
  // The refusal has to come before any side effect. The flags still hold the 2 set above and the
  // path is still the one from BindChip, which means the FPGA was not marked as empty.
  EXPECT_TRUE(ui.ModalForms().empty());
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_TRUE(module.calls.empty());
  EXPECT_EQ(modifiedFlags, 2);
  EXPECT_EQ(loadedBitstreamPath, "BLib4\\chip.bit");
}

// ModelQel417 is itself refused, while the fixture's ModelQel7720 is accepted by the same actions.
// The two other special codes cover no programmer and an unplugged one.
INSTANTIATE_TEST_SUITE_P(MainWindow, ToolsRefusedTest,
                         ::testing::Values(RefusedModel{ModelNone, "NoProgrammer"}, RefusedModel{ModelQel0093, "Qel0093"},
                                           RefusedModel{ModelQel417, "Qel417"},
                                           RefusedModel{ModelDetached, "Unplugged"}),
                         [](const ::testing::TestParamInfo<RefusedModel>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- information, manual, settings

TEST_F(MainActionsTest, ProgrammerInformationReplacesTheLogAndBeeps) {
  // This line must be gone afterwards, which the comparison of the whole log shows.
  LogLine("an earlier line");
  usbDriverVersion = 1021;
  MainForm->ProgrammerMessage->Execute();
  EXPECT_EQ(LogLines(), (Lines{"qel7720 ver3.10", "Qelmar Ver6.25", "USB driver ver 1021"}));
  // Stops the test when there was no beep, since the next line reads the first element.
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_EQ(beeps[0].type, platform::kBeepDefault);
}

// One run of the Manual action: the language, the code that the opener returns, the file that must
// be asked for and the messages that must follow. An empty list means that the opener's answer
// counted as success.
struct ManualCase {
  int language;
  int openerAnswer;
  const char* file;
  Lines messages;
  const char* name;
};

class ManualTest : public MainActionsTest, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualTest, OpensTheManualOfTheLanguage) {
  const ManualCase& c = GetParam();
  std::vector<std::string> requests;
  // Replaces the fixture's recorder, so requests go to the local list and are answered with the
  // case's code.
  platform::SetProcessLauncher(std::make_unique<OpenerRecorder>(&requests, c.openerAnswer));
  languageFlag = c.language;
  MainForm->Manual->Execute();
  EXPECT_EQ(requests, Lines{workDir + c.file});
  EXPECT_EQ(MessageTexts(), c.messages);
}

// The cases 33 and 32 fix the border: as with ShellExecute, a code above 32 means started and 32
// or less a failure. Language decides both the file and the wording of the failure message.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, ManualTest,
    ::testing::Values(ManualCase{0, platform::kOpenStarted, "Qelmar6Manual_e.pdf", {}, "EnglishOpened"},
                      ManualCase{1, platform::kOpenStarted, "Qelmar6Manual.pdf", {}, "ChineseOpened"},
                      ManualCase{0, 33, "Qelmar6Manual_e.pdf", {}, "ThirtyThreeIsStarted"},
                      ManualCase{0, 32, "Qelmar6Manual_e.pdf", {"Can't open PDF file!"}, "ThirtyTwoIsAFailure"},
                      ManualCase{0, platform::kOpenFileNotFound, "Qelmar6Manual_e.pdf", {"Can't open PDF file!"},
                                 "EnglishMissing"},
                      ManualCase{1, platform::kOpenNoOpener, "Qelmar6Manual.pdf",
                                 {"必须安装阅读PDF文件的软件才能打开！"}, "ChineseWithoutViewer"}),
    [](const ::testing::TestParamInfo<ManualCase>& info) { return std::string(info.param.name); });

// The real opener: a manual that is not there is reported, not opened.
TEST_F(MainActionsTest, AMissingManualIsReported) {
  // Puts the real opener back. SetUp writes no PDF into the working folder, so opening the manual
  // has to fail.
  platform::SetProcessLauncher(nullptr);
  MainForm->Manual->Execute();
  EXPECT_EQ(MessageTexts(), Lines{"Can't open PDF file!"});
}

TEST_F(MainActionsTest, PinContactItemDrivesTheSettingAndTheSettingsBox) {
  // The setting, the list item and the box all start switched on, so one click must turn the
  // setting and the box off together.
  pinCheckEnabled = 1;
  MainForm->CheckListBox2->SetChecked(0, true);
  Setting1->CheckBox4->SetChecked(true);
  MainForm->CheckListBox2->ClickCheck(0);
  EXPECT_EQ(pinCheckEnabled, 0);
  EXPECT_FALSE(Setting1->CheckBox4->Checked());
  // The other three items are clicked while the setting is off. A handler that ignored the item's
  // index would switch it on again here.
  for (int item : {1, 2, 3}) MainForm->CheckListBox2->ClickCheck(item);
  EXPECT_EQ(pinCheckEnabled, 0);
  EXPECT_FALSE(Setting1->CheckBox4->Checked());
  MainForm->CheckListBox2->ClickCheck(0);
  EXPECT_EQ(pinCheckEnabled, 1);
  EXPECT_TRUE(Setting1->CheckBox4->Checked());
}

TEST_F(MainActionsTest, SettingsAreCaptionedForTheLanguageBeforeShowing) {
  // The language changes after the forms were created, so the Chinese caption can only come from
  // the action that opens the window.
  languageFlag = 1;
  ui.ExpectModal("Setting1", [](ui::Form& form) {
    EXPECT_EQ(static_cast<TSetting1&>(form).CheckBox4->Caption(), "检测引脚接触状态");
    form.Close();
  });
  MainForm->Settings->Execute();
  EXPECT_TRUE(ui.ScriptConsumed());
}

TEST_F(MainActionsTest, OpenLoadsTheChosenFileAtOffsetZero) {
  // The bytes 02, 00, 00, 00, 12 and 34 add up to 0x48, and 0x100 - 0x48 gives the checksum B8.
  std::ofstream(userFolder + "image.hex") << ":020000001234B8\n:00000001FF\n";
  ui.AnswerFileDialog(workDir + "image.hex");
  ui.ExpectModal("FileFormat", [](ui::Form& form) {
    auto& dialog = static_cast<TFileFormat&>(form);
    // The dialog must offer offset zero by itself; the script only reads the field and then
    // accepts.
    EXPECT_EQ(dialog.Edit1->Text(), "00000");
    dialog.suiButtonOK->Click();
  });
  MainForm->ToolOpen->Execute();
  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_EQ(ui.FileDialogs().at(0).filter,
            "*.*   (All file)|*.*|*.bin (Binary)|*.bin|*.hex (Intel  HEX)|*.hex|*.jed (Jedec)|*.jed|*.s   "
            "(Motorola)|*.s|*.qel (Project)|*.qel");
  EXPECT_EQ(codeBuffer[0], 0x12);
  EXPECT_EQ(codeBuffer[1], 0x34);
  EXPECT_EQ(MainForm->dataFilePath, workDir + "image.hex");
}

TEST_F(MainActionsTest, CancellingTheOpenDialogChangesNothing) {
  const std::string caption = MainForm->Caption();
  ui.CancelFileDialog();
  MainForm->Open->Execute();
  EXPECT_EQ(MainForm->Caption(), caption);
  EXPECT_EQ(modifiedFlags, 0);
  // An unloaded buffer holds 0xFF, so this shows that no data was written.
  EXPECT_EQ(codeBuffer[0], 0xFF);
}

// ---------------------------------------------------------------- small services

TEST_F(MainActionsTest, ChipStatusAndBadPinLine) {
  deviceName = "AT89C51";
  ShowChipStatus();
  EXPECT_EQ(MainForm->StatusBar1->SimpleText(), "Chip:  AT89C51");
  // The text argument does not appear in the log line; only the pin number does.
  LogBadPin("ignored", 17);
  EXPECT_EQ(LogLines(), Lines{"Bad pin: 17"});
}

}  // namespace
