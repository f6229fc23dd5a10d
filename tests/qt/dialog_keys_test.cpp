// Keys in the program's dialogs as a desktop user presses them: Escape answers
// with the dialog's Cancel (or Exit) button, whatever control has the focus.
#include <QApplication>
#include <QWidget>
#include <functional>
#include <string>

#include "app/data_file_loading.h"
#include "app/file_format.h"
#include "app/fill_dlg.h"
#include "app/ic_test.h"
#include "app/input_dlg.h"
#include "app/sel_type_tree.h"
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
