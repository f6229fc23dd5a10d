// Keys in the program's dialogs as a desktop user presses them: Escape answers
// with the dialog's Cancel (or Exit) button, whatever control has the focus, and
// closes a dialog without one as its frame's close button does; Enter in a
// search field searches.
#include <QApplication>
#include <QTreeWidget>
#include <QWidget>
#include <cstring>
#include <functional>
#include <string>

#include "app/data_file_loading.h"
#include "app/file_format.h"
#include "app/fill_dlg.h"
#include "app/ic_test.h"
#include "app/input_dlg.h"
#include "app/search.h"
#include "app/sel_type.h"
#include "app/sel_type_tree.h"
#include "app/setting.h"
#include "app/show_bad_pin.h"
#include "qt/program_dialogs.h"

namespace {

using qeltest::Pump;
using qeltest::WhenModal;

class DialogKeysTest : public qeltest::ProgramDialogsTest {
 protected:
  // Once the next modal window is up, presses Escape where the focus is.
  void PressEscapeInTheNextDialog(ui::Form& form) {
    WhenModal([this, &form](QWidget* modal) {
      EXPECT_EQ(modal, backend->WidgetOf(form)) << form.Name();
      Pump(20);
      QWidget* focus = QApplication::focusWidget();
      qeltest::KeyClick(focus && focus->window() == modal ? focus : modal, Qt::Key_Escape);
      // The modal loop ends once the handler is back in it.
      if (!form.ModalLoopDone()) {
        ADD_FAILURE() << form.Name() << " stayed open after Escape";
        modal->close();
      }
    });
  }
};

TEST_F(DialogKeysTest, EscapeAnswersWithTheCancelOrExitButton) {
  struct Case {
    std::string name;
    ui::Form* form;
    std::function<void()> open;   // opens the dialog the program's way; returns once it is closed
    std::function<void()> check;  // what the dialog's Cancel or Exit button leaves
  };
  int badPinResult = -1;
  const std::string deviceBefore = deviceName;
  const std::string lineBefore = deviceLine;
  const std::string serialBefore = Setting1->Edit2->Text();
  const Case cases[] = {
      {"file format", FileFormat,
       [&] {
         FileFormat->chosenExtension = ".HEX";
         LoadFileByExtension(*main, workDir + "chip.xyz", 0);
       },
       [] { EXPECT_EQ(FileFormat->chosenExtension, ""); }},
      {"fill", FillDlg1, [&] { main->Fill->Execute(); }, [] { EXPECT_EQ(FillDlg1->Caption(), "Fill"); }},
      {"sum", FillDlg1, [&] { main->CheckSum->Execute(); }, [] { EXPECT_EQ(FillDlg1->Caption(), "Sum"); }},
      {"hex input", InputHexDlg,
       [] {
         InputHexDlg->inputDone = 1;
         InputHexDlg->ShowModal();
       },
       [] { EXPECT_EQ(InputHexDlg->inputDone, 0); }},
      {"device tree", SelTypeTree1, [&] { main->ToolSelType->Execute(); },
       [&] {
         EXPECT_EQ(SelTypeTree1->treeAccepted, 0);
         EXPECT_EQ(deviceName, deviceBefore);
       }},
      {"bad pins", ShowBadPin,
       [&] {
         const int32_t badPins[] = {3, 17, 0};
         DrawBadPins(*ShowBadPin, badPins);
         badPinResult = ShowBadPin->ShowModal();
       },
       [&] { EXPECT_EQ(badPinResult, 0); }},
      // Dialogs without a Cancel button close as by their frame: nothing chosen or applied.
      {"device dialog", TypeDlg, [&] { main->SelType->Execute(); },
       [&] {
         EXPECT_EQ(deviceName, deviceBefore);
         EXPECT_EQ(deviceLine, lineBefore);
       }},
      {"settings", Setting1,
       [&] {
         Setting1->CheckBox1->SetChecked(true);  // OK would stamp the next serial number
         main->Settings->Execute();
       },
       [&] {
         EXPECT_EQ(Setting1->Edit2->Text(), serialBefore);
         Setting1->CheckBox1->SetChecked(false);
       }},
      // Last: it moves the working folder away from the device lists.
      {"IC tester", ICTestx,
       [&] {
         UseScratchWorkingFolder();  // the tester's design and library
         main->IC_Tester->Execute();
       },
       [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.form, nullptr);
    PressEscapeInTheNextDialog(*c.form);
    c.open();
    Pump(20);
    EXPECT_FALSE(c.form->Visible());
    EXPECT_FALSE(backend->WidgetOf(*c.form)->isVisible());
    c.check();
  }
}

}  // namespace

namespace {

// The search window stays open beside the main window: Escape closes it too.
TEST_F(DialogKeysTest, EscapeClosesTheSearchWindow) {
  main->Search->Execute();
  Pump(20);
  QWidget* search = backend->WidgetOf(*SearchTool);
  ASSERT_NE(search, nullptr);
  ASSERT_TRUE(search->isVisible());
  qeltest::KeyClick(backend->WidgetOf(*SearchTool->Edit1), Qt::Key_Escape);
  Pump(20);
  EXPECT_FALSE(SearchTool->Visible());
  EXPECT_FALSE(search->isVisible());
}

// Enter in either field of the search window finds the next match, which the
// hex pane then shows; the window stays open for the next one.
TEST_F(DialogKeysTest, EnterInTheSearchWindowFindsTheNextMatch) {
  std::memcpy(codeBuffer + 0x1234, "Qelmar", 6);
  codeLastAddress = 0xFFFF;
  searchPosition = 0;
  main->Search->Execute();
  Pump(20);
  QWidget* text = backend->WidgetOf(*SearchTool->Edit1);
  ASSERT_NE(text, nullptr);
  text->setFocus();
  qeltest::KeyClicks(text, QStringLiteral("Qelmar"));
  ASSERT_EQ(SearchTool->Edit2->Text(), "51656C6D6172");
  qeltest::KeyClick(text, Qt::Key_Return, QStringLiteral("\r"));
  Pump(20);
  EXPECT_EQ(searchPosition, 0x1234 + 6);
  EXPECT_TRUE(SearchTool->Visible());

  // From the hexadecimal field: the search goes on after the match.
  std::memcpy(codeBuffer + 0x2000, "Qelmar", 6);
  QWidget* hex = backend->WidgetOf(*SearchTool->Edit2);
  hex->setFocus();
  qeltest::KeyClick(hex, Qt::Key_Enter, QStringLiteral("\r"));
  Pump(20);
  EXPECT_EQ(searchPosition, 0x2000 + 6);
  EXPECT_TRUE(SearchTool->Visible());
  SearchTool->Close();
}

// Enter in the device tree's search field searches as the Search button does:
// the category opens on the vendors whose chips hold the key; the dialog stays.
TEST_F(DialogKeysTest, EnterInTheDeviceTreesSearchFieldSearches) {
  QStringList vendors;
  bool stayedOpen = false;
  WhenModal([&](QWidget* modal) {
    Pump(20);
    auto* tree = qobject_cast<QTreeWidget*>(backend->WidgetOf(*SelTypeTree1->TreeView1));
    ASSERT_NE(tree, nullptr);
    QWidget* key = backend->WidgetOf(*SelTypeTree1->Edit4);
    ASSERT_NE(key, nullptr);
    key->setFocus();
    qeltest::KeyClicks(key, QStringLiteral("AT89C51"));
    qeltest::KeyClick(key, Qt::Key_Return, QStringLiteral("\r"));
    Pump(20);
    stayedOpen = modal->isVisible() && !SelTypeTree1->ModalLoopDone();
    QTreeWidgetItem* category = tree->topLevelItem(0);
    ASSERT_NE(category, nullptr);
    EXPECT_TRUE(category->isExpanded());
    for (int i = 0; i < category->childCount(); ++i) vendors << category->child(i)->text(0);
    SelTypeTree1->ButtonCancel->Click();
  });
  main->ToolSelType->Execute();
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(SelTypeTree1->Edit4->Text(), "AT89C51");
  EXPECT_EQ(vendors, QStringList{"ATMEL "});
}

}  // namespace
