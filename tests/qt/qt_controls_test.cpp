// Each kind of control on screen: model changes reach the widget, and the
// user's input on the widget reaches the model through its input methods.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QToolBar>
#include <QTreeWidget>

#include "qt/qt_test_support.h"
#include "ui/qt/qt_convert.h"

namespace {

using qeltest::KeyClick;
using qeltest::KeyClicks;
using qeltest::MouseClick;
using qeltest::Pump;

// Fixed 480 by 360 area that the tests lay their controls out in. Some checks depend on it: a
// client-aligned page must come out wider than 400, and the status bar must end at the form's last
// row.
struct TestForm : ui::Form {
  TestForm() : ui::Form("TestForm") { SetSize(480, 360); }
};

// Shares one lookup among the tests. The backend and Show come from the base fixture. Each test
// builds its model first, calls Show, and then compares the model with the widget made for it.
class QtControlsTest : public qeltest::QtFixture {
 protected:
  // Finds the widget the backend holds for a component and casts it to the Qt class the test
  // expects. A widget of another class gives null, so tests assert on the result before they use
  // it. The pointer is borrowed; the caller must not delete it.
  template <class W>
  W* WidgetOf(const ui::Component& component) {
    return dynamic_cast<W*>(backend->WidgetOf(component));
  }
};

// Caption, bounds and enabled state go from model to widget, clicks come back. The checks after
// SetCaption, SetEnabled and SetChecked run without a Pump, so these changes have to reach the
// widget within the call itself.
TEST_F(QtControlsTest, ButtonsAndCheckBoxes) {
  TestForm form;
  auto* button = form.Add<ui::Button>("Button1");
  button->SetBounds({10, 10, 80, 24});
  button->SetCaption("Go");
  int clicks = 0;
  button->OnClick = [&] { ++clicks; };
  auto* box = form.Add<ui::CheckBox>("CheckBox1");
  box->SetBounds({10, 40, 120, 20});
  box->SetCaption("Detect pin");
  int boxClicks = 0;
  box->OnClick = [&] { ++boxClicks; };
  Show(form);

  auto* push = WidgetOf<QPushButton>(*button);
  ASSERT_NE(push, nullptr);
  EXPECT_EQ(push->text(), "Go");
  EXPECT_EQ(push->geometry(), QRect(10, 10, 80, 24));
  MouseClick(push);
  EXPECT_EQ(clicks, 1);
  button->SetCaption("Stop");
  button->SetEnabled(false);
  EXPECT_EQ(push->text(), "Stop");
  EXPECT_FALSE(push->isEnabled());
  // A click on the disabled button must leave the count at 1, so the model's enabled state really
  // blocks input and doesn't just change the look.
  MouseClick(push);
  EXPECT_EQ(clicks, 1);

  auto* check = WidgetOf<QCheckBox>(*box);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->text(), "Detect pin");
  // The box is 20 high, so (5, 10) is halfway down near the left edge, where the tick mark is. The
  // middle of a 120 wide check box could lie beyond its caption, where Qt ignores the click.
  MouseClick(check, QPoint(5, 10));
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(boxClicks, 1);
  box->SetChecked(false);
  EXPECT_FALSE(check->isChecked());
  // A handler that puts the box back leaves the widget showing the model's state.
  box->OnClick = [&] { box->SetChecked(false); };
  // Here the model changes back while the widget's own click is still being handled. The widget
  // has already ticked itself by then, so the backend must still write the model's state to it.
  MouseClick(check, QPoint(5, 10));
  EXPECT_FALSE(box->Checked());
  EXPECT_FALSE(check->isChecked());
}

// Typed characters pass through OnKeyPress before they enter the text. The handler takes the
// character by reference, so it can replace it or drop it, and OnChange counts what gets through.
TEST_F(QtControlsTest, EditTakesTypedCharactersThroughOnKeyPress) {
  TestForm form;
  auto* edit = form.Add<ui::Edit>("Edit1");
  edit->SetBounds({10, 10, 100, 22});
  edit->SetColor(ui::kClYellow);
  int changes = 0;
  edit->OnChange = [&] { ++changes; };
  // Hexadecimal digits only, upper-cased.
  edit->OnKeyPress = [](char& key) {
    // Maps a to f onto A to F by their distance from 'a': for 'c' that is 2, and 'A' + 2 is 'C'.
    // It runs before the test below, which therefore needs to know upper case alone.
    if (key >= 'a' && key <= 'f') key = static_cast<char>(key - 'a' + 'A');
    // Backspace arrives here as the character '\b'. Without it in the list the handler would drop
    // it, and the Backspace check further down would fail.
    bool hex = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F') || key == '\b';
    // A key set to 0 is swallowed: nothing is inserted and OnChange doesn't run for it.
    if (!hex) key = 0;
  };
  Show(form);
  auto* line = WidgetOf<QLineEdit>(*edit);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->palette().color(line->backgroundRole()), QColor(255, 255, 0));
  line->setFocus();
  // Traced through the handler: 'a' becomes 'A', '1' stays, 'x' becomes 0 and is dropped, 'F'
  // stays. The text is "A1F" after three changes, not four.
  KeyClicks(line, "a1xF");
  EXPECT_EQ(edit->Text(), "A1F");
  EXPECT_EQ(line->text(), "A1F");
  EXPECT_EQ(changes, 3);
  // The "\b" is passed as the key's text because OnKeyPress works on characters; the handler must
  // see it and let it through for "A1F" to shrink to "A1".
  KeyClick(line, Qt::Key_Backspace, "\b");
  EXPECT_EQ(edit->Text(), "A1");
  edit->SetText("FF");
  EXPECT_EQ(line->text(), "FF");
}

// Covers a plain list and a list with tick boxes. A changed selection or tick shows in the widget
// at once, while added items wait for the event loop.
TEST_F(QtControlsTest, ListsFollowTheModelAndReportClicks) {
  TestForm form;
  auto* list = form.Add<ui::ListBox>("ListBox1");
  list->SetBounds({0, 0, 150, 200});
  list->SetItems({"AT89C51", "AT89C52", "AT89S51"});
  int clicks = 0, doubles = 0;
  list->OnClick = [&] { ++clicks; };
  list->OnDblClick = [&] { ++doubles; };
  auto* checks = form.Add<ui::CheckListBox>("CheckListBox1");
  checks->SetBounds({160, 0, 150, 200});
  checks->SetItems({"Erase", "Blank", "Write"});
  int checkClicks = 0, itemClicks = 0;
  checks->OnClickCheck = [&] { ++checkClicks; };
  checks->OnClick = [&] { ++itemClicks; };
  Show(form);

  auto* listWidget = WidgetOf<QListWidget>(*list);
  ASSERT_NE(listWidget, nullptr);
  ASSERT_EQ(listWidget->count(), 3);
  EXPECT_EQ(listWidget->item(2)->text(), "AT89S51");
  // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to the
  // list widget itself.
  MouseClick(listWidget->viewport(), listWidget->visualItemRect(listWidget->item(1)).center());
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(clicks, 1);
  qeltest::MouseDoubleClick(listWidget->viewport(), listWidget->visualItemRect(listWidget->item(2)).center());
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(doubles, 1);
  list->SetItemIndex(0);
  EXPECT_EQ(listWidget->currentRow(), 0);
  // Many added items cost one refresh, on the next turn of the event loop.
  for (int i = 0; i < 2000; ++i) list->AddItem("chip " + std::to_string(i));
  // Still the three old rows: AddItem has changed the model, but the widget isn't rebuilt until
  // Pump runs the loop. Then it holds 3 + 2000 = 2003 rows, and the last, row 2002, is "chip
  // 1999".
  EXPECT_EQ(listWidget->count(), 3);
  Pump();
  EXPECT_EQ(listWidget->count(), 2003);
  EXPECT_EQ(listWidget->item(2002)->text(), "chip 1999");

  auto* checkWidget = WidgetOf<QListWidget>(*checks);
  ASSERT_NE(checkWidget, nullptr);
  ASSERT_EQ(checkWidget->count(), 3);
  EXPECT_EQ(checkWidget->item(0)->checkState(), Qt::Unchecked);
  // Setting the state on the item makes the widget report a changed item, as a tick by hand does.
  // The model must take over the tick, move its ItemIndex to that row and call OnClickCheck once.
  checkWidget->item(1)->setCheckState(Qt::Checked);  // the user ticks "Blank"
  EXPECT_TRUE(checks->Checked(1));
  EXPECT_EQ(checks->ItemIndex(), 1);
  EXPECT_EQ(checkClicks, 1);
  checks->SetChecked(2, true);
  EXPECT_EQ(checkWidget->item(2)->checkState(), Qt::Checked);
  // The middle of the row is its text, not its tick box, so this selects "Erase" without ticking
  // it. That itemClicks is 1 afterwards also shows that ticking "Blank" above didn't call OnClick.
  MouseClick(checkWidget->viewport(), checkWidget->visualItemRect(checkWidget->item(0)).center());
  EXPECT_EQ(checks->ItemIndex(), 0);
  EXPECT_EQ(itemClicks, 1);
  EXPECT_FALSE(checks->Checked(0));
}

// Two ways to choose one entry out of several. In both, an ItemIndex of -1 means that nothing is
// chosen.
TEST_F(QtControlsTest, ComboBoxesAndRadioGroups) {
  TestForm form;
  auto* combo = form.Add<ui::ComboBox>("suiComboBoxCfg1");
  combo->SetBounds({10, 10, 200, 22});
  combo->SetItems({"Internal RC", "External crystal", "External clock"});
  int changes = 0;
  combo->OnChange = [&] { ++changes; };
  auto* radio = form.Add<ui::RadioGroup>("RadioGroup1");
  radio->SetBounds({10, 40, 200, 120});
  radio->SetCaption("Library");
  radio->SetItems({"TTL74", "CMOS40", "CMOS45"});
  radio->SetItemIndex(0);
  int radioClicks = 0;
  radio->OnClick = [&] { ++radioClicks; };
  Show(form);

  auto* comboWidget = WidgetOf<QComboBox>(*combo);
  ASSERT_NE(comboWidget, nullptr);
  EXPECT_EQ(comboWidget->count(), 3);
  // Having entries doesn't choose one. A QComboBox filled while empty would select its first entry
  // by itself, so the backend has to put the model's -1 back.
  EXPECT_EQ(comboWidget->currentIndex(), -1);
  // Qt sends activated for a user's choice and not for a change made by code, which is why it
  // stands for the user here. Emitting it leaves the widget's own index alone, so the model must
  // take the 2 from the signal.
  emit comboWidget->activated(2);  // the user picked the third entry
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(changes, 1);
  combo->SetItemIndex(1);
  EXPECT_EQ(comboWidget->currentIndex(), 1);

  auto* group = WidgetOf<QGroupBox>(*radio);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "Library");
  // The radio buttons are children of the group box, found in the order they were created, so the
  // position in this list is expected to match the item index.
  auto buttons = group->findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_TRUE(buttons[0]->isChecked());
  // Near the left edge at half height, on the round mark, so the click hits whatever the width of
  // the text.
  MouseClick(buttons[2], QPoint(5, buttons[2]->height() / 2));
  EXPECT_EQ(radio->ItemIndex(), 2);
  EXPECT_EQ(radioClicks, 1);
  // Qt refuses to uncheck the checked button of an exclusive group on its own, so going back to no
  // choice is a case the backend must handle apart from picking another button.
  radio->SetItemIndex(-1);
  for (auto* button : buttons) EXPECT_FALSE(button->isChecked());
}

// Range controls and a drawn picture. Positions are kept inside the range on the way from the
// widget to the model, and the picture is compared pixel by pixel.
TEST_F(QtControlsTest, ScrollBarsProgressBarsAndPictures) {
  TestForm form;
  auto* bar = form.Add<ui::ScrollBar>("ScrollBar1");
  bar->SetBounds({400, 0, 17, 300});
  bar->SetMax(100);
  // Set before Show, and expected as the widget's page step below.
  bar->largeChange = 16;
  int changes = 0, leaves = 0;
  bar->OnChange = [&] { ++changes; };
  bar->OnMouseLeave = [&] { ++leaves; };
  auto* progress = form.Add<ui::ProgressBar>("ProgressBar1");
  progress->SetBounds({10, 10, 200, 16});
  progress->SetMax(200);
  auto* image = form.Add<ui::Image>("Image1");
  image->SetBounds({10, 40, 40, 20});
  Show(form);

  auto* scroll = WidgetOf<QScrollBar>(*bar);
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->orientation(), Qt::Vertical);
  EXPECT_EQ(scroll->maximum(), 100);
  EXPECT_EQ(scroll->pageStep(), 16);
  // A page step is what a click in the bar's trough does. From 0 it moves by largeChange to 16,
  // and the model must hear of it with one OnChange.
  scroll->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(bar->Position(), 16);
  EXPECT_EQ(changes, 1);
  bar->SetPosition(90);
  EXPECT_EQ(scroll->value(), 90);
  // From 90 a full page would give 106; the bar stops at its maximum, and the model must get 100.
  scroll->triggerAction(QAbstractSlider::SliderPageStepAdd);  // held at the maximum
  EXPECT_EQ(bar->Position(), 100);
  // Sent straight to the widget, so the test doesn't depend on where the real pointer is.
  // sendEvent returns after delivery, and leaves can be checked without a Pump.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(scroll, &leave);
  EXPECT_EQ(leaves, 1);

  auto* progressWidget = WidgetOf<QProgressBar>(*progress);
  ASSERT_NE(progressWidget, nullptr);
  progress->SetPosition(50);
  EXPECT_EQ(progressWidget->maximum(), 200);
  EXPECT_EQ(progressWidget->value(), 50);
  // A direct assignment to the field; the SetPosition after it is the call that brings the widget
  // up to date before the check.
  progress->marquee = true;
  progress->SetPosition(60);
  // QProgressBar shows a busy bar without a percentage when its minimum and maximum are both 0, so
  // the model's 200 must give way to 0 here.
  EXPECT_EQ(progressWidget->maximum(), 0);  // runs to and fro

  // Fills all 40 by 20 pixels blue, then sets one red. The red pixel at (3, 4) shows that x and y
  // aren't swapped, and the blue corner shows that the fill came through.
  image->GetCanvas().brush.color = ui::kClBlue;
  image->GetCanvas().FillRect(0, 0, 40, 20);
  image->GetCanvas().SetPixel(3, 4, ui::kClRed);
  // Called once the drawing is complete, to announce it; the label is examined after the Pump that
  // follows.
  image->PictureChanged();
  Pump();
  auto* label = WidgetOf<QLabel>(*image);
  ASSERT_NE(label, nullptr);
  QImage shown = label->pixmap().toImage();
  ASSERT_EQ(shown.size(), QSize(40, 20));
  EXPECT_EQ(shown.pixelColor(3, 4), QColor(255, 0, 0));
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 0, 255));
}

// A page control over a status bar. Switching tabs must keep the model's ActivePage and the tab
// widget's index in step in both directions.
TEST_F(QtControlsTest, PagesAndStatusBar) {
  TestForm form;
  auto* status = form.Add<ui::StatusBar>("StatusBar1");
  // The status bar takes the bottom edge, and the client-aligned page control gets the space that
  // is left.
  status->SetAlign(ui::Align::Bottom);
  status->SetSimpleText("Chip:");
  auto* pages = form.Add<ui::PageControl>("PageControl1");
  pages->SetAlign(ui::Align::Client);
  ui::TabSheet* buffer = pages->AddPage("TabSheet1");
  // The spaces around the caption are part of it; the tab must show them untrimmed, as the checks
  // below compare the exact text.
  buffer->SetCaption(" Buffer  ");
  ui::TabSheet* config = pages->AddPage("TabSheet2");
  config->SetCaption(" Config  ");
  auto* label = config->Add<ui::Label>("TypeName");
  label->SetBounds({4, 4, 200, 20});
  label->SetCaption("NoPart");
  int changes = 0;
  pages->OnChange = [&] { ++changes; };
  Show(form);

  auto* tabs = WidgetOf<QTabWidget>(*pages);
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), " Buffer  ");
  EXPECT_EQ(tabs->tabText(1), " Config  ");
  EXPECT_EQ(tabs->currentIndex(), 0);
  // QTabWidget reports a changed page here just as for a click. The count of 1 also means that
  // showing the form, with its first page active, must not have called OnChange.
  tabs->setCurrentIndex(1);  // the user clicked the second tab
  EXPECT_EQ(pages->ActivePage(), config);
  EXPECT_EQ(changes, 1);
  // A widget counts as visible when its parents are too, so this holds once the second sheet is
  // the current one.
  EXPECT_TRUE(WidgetOf<QLabel>(*label)->isVisible());
  pages->SetActivePage(buffer);
  EXPECT_EQ(tabs->currentIndex(), 0);
  config->SetCaption(" Konfig  ");
  EXPECT_EQ(tabs->tabText(1), " Konfig  ");
  // The sheets fill the page control, and the model learns their size.
  EXPECT_GT(buffer->Width(), 400);
  EXPECT_EQ(buffer->Width(), WidgetOf<QWidget>(*buffer)->width());

  auto* bar = WidgetOf<QStatusBar>(*status);
  ASSERT_NE(bar, nullptr);
  status->SetSimpleText("Chip:  AT89C51");
  auto labels = bar->findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_EQ(labels.front()->text(), "Chip:  AT89C51");
  // QRect's bottom is the last row inside the rectangle, not the one after it: in a form 360 high
  // the bar must end at 359.
  EXPECT_EQ(bar->geometry().bottom(), form.Height() - 1);
}

// Checks that items lead back to the right nodes for selection, double click and folding, and that
// this still holds while a rebuild of the tree is pending.
TEST_F(QtControlsTest, TreesSelectNodes) {
  TestForm form;
  auto* tree = form.Add<ui::TreeView>("TreeView1");
  tree->SetAlign(ui::Align::Client);
  ui::TreeNode* mpu = tree->AddRoot("MPU");
  mpu->expanded = true;
  ui::TreeNode* atmel = tree->AddChild(mpu, "ATMEL");
  ui::TreeNode* chip = tree->AddChild(atmel, "AT89C51");
  int changes = 0, doubles = 0;
  tree->OnChange = [&] { ++changes; };
  tree->OnDblClick = [&] { ++doubles; };
  Show(form);

  auto* widget = WidgetOf<QTreeWidget>(*tree);
  ASSERT_NE(widget, nullptr);
  ASSERT_EQ(widget->topLevelItemCount(), 1);
  QTreeWidgetItem* mpuItem = widget->topLevelItem(0);
  EXPECT_EQ(mpuItem->text(0), "MPU");
  EXPECT_TRUE(mpuItem->isExpanded());
  QTreeWidgetItem* chipItem = mpuItem->child(0)->child(0);
  EXPECT_EQ(chipItem->text(0), "AT89C51");
  // Changing the current item makes the tree widget report it, as a click would. The model must
  // find the very node added above, and call OnChange once.
  widget->setCurrentItem(chipItem);  // the user picked the chip
  EXPECT_EQ(tree->Selected(), chip);
  EXPECT_EQ(changes, 1);
  emit widget->itemDoubleClicked(chipItem, 0);
  EXPECT_EQ(doubles, 1);
  // Folding goes back into the model's node. Otherwise the next rebuild, which starts from the
  // nodes, would open the branch again.
  widget->collapseItem(mpuItem);
  EXPECT_FALSE(mpu->expanded);
  tree->Select(atmel);
  EXPECT_EQ(widget->currentItem()->text(0), "ATMEL");

  // While the rebuild waits, an item of dropped nodes selects nothing.
  QTreeWidgetItem* stale = widget->currentItem();
  tree->Clear();
  tree->AddRoot("EPR");
  // Starts the count afresh, so that the calls above don't hide one made by the stale item.
  changes = 0;
  // The backend must not turn the item into a pointer to its dropped node: Selected stays null and
  // OnChange stays silent.
  emit widget->currentItemChanged(stale, nullptr);
  EXPECT_EQ(tree->Selected(), nullptr);
  EXPECT_EQ(changes, 0);
  Pump();
  ASSERT_EQ(widget->topLevelItemCount(), 1);
  EXPECT_EQ(widget->topLevelItem(0)->text(0), "EPR");
}

// The model names a cell by column then row, Qt by row then column. SetCell(1, 0, ...) is
// therefore item(0, 1) in the table, and every check below swaps the two.
TEST_F(QtControlsTest, GridsTakeClicksKeysAndTypedCells) {
  TestForm form;
  auto* grid = form.Add<ui::StringGrid>("StringGridWord");
  grid->SetBounds({0, 0, 300, 200});
  grid->SetColCount(2);
  grid->SetRowCount(3);
  grid->fixedCols = 1;
  grid->fixedRows = 0;
  grid->editable = true;
  grid->colWidths = {110, 80};
  grid->SetCell(0, 0, "Word 0");
  grid->SetCell(1, 0, "3FFF");
  grid->SetCell(0, 1, "Word 1");
  // One list for all handlers, so the final comparison checks the order of the events as well as
  // their number.
  std::vector<std::string> events;
  grid->OnMouseDown = [&](ui::MouseButton, ui::ShiftState, int, int) {
    // Reads the grid's current cell inside the handler. The expected "down 1,2" thus requires the
    // model to move to the clicked cell before it calls OnMouseDown.
    events.push_back("down " + std::to_string(grid->Col()) + "," + std::to_string(grid->Row()));
  };
  grid->OnKeyDown = [&](int& key, ui::ShiftState) { events.push_back("keydown " + std::to_string(key)); };
  grid->OnKeyUp = [&](int& key, ui::ShiftState) { events.push_back("keyup " + std::to_string(key)); };
  Show(form);

  auto* table = WidgetOf<QTableWidget>(*grid);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rowCount(), 3);
  ASSERT_EQ(table->columnCount(), 2);
  EXPECT_EQ(table->item(0, 1)->text(), "3FFF");
  EXPECT_EQ(table->columnWidth(0), 110);
  EXPECT_FALSE(table->item(0, 0)->flags() & Qt::ItemIsEditable);  // fixed column
  EXPECT_TRUE(table->item(0, 1)->flags() & Qt::ItemIsEditable);

  // Row 2, column 1 was given no text, yet the table must have an item there to be clicked.
  MouseClick(table->viewport(), table->visualItemRect(table->item(2, 1)).center());
  // Column 0 is fixed: the click must neither move the current cell from column 1, row 2 nor add a
  // "down" to the events.
  MouseClick(table->viewport(), table->visualItemRect(table->item(1, 0)).center());  // fixed: no event
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(grid->Col(), 1);
  // Starts from row 2, where the first click left the current cell, and must end in row 1 of the
  // same column.
  KeyClick(table, Qt::Key_Up);
  EXPECT_EQ(grid->Row(), 1);  // the grid moves its current cell itself
  table->item(1, 1)->setText("00FF");  // the cell editor commits what the user typed
  EXPECT_EQ(grid->Cell(1, 1), "00FF");
  // Key 38 is the arrow up. The closing "keyup 0" comes from the committed cell text: the change
  // is reported through OnKeyUp with a key of 0, as no real key belongs to it.
  EXPECT_EQ(events, (std::vector<std::string>{"down 1,2", "keydown 38", "keyup 38", "keyup 0"}));
  // Unlike the commit above, this change starts in the model, and the table is checked after the
  // next turn of the event loop.
  grid->SetCell(1, 2, "1234");
  Pump();
  EXPECT_EQ(table->item(2, 1)->text(), "1234");
}

// The model owns text, caret and selection, and the pane displays them and passes input on. Most
// steps here change the model, pump, and then compare positions, which are bytes on one side and
// characters on the other.
TEST_F(QtControlsTest, RichEditShowsColouredLinesAndTheCaret) {
  TestForm form;
  auto* edit = form.Add<ui::RichEdit>("RichEdit1");
  edit->SetAlign(ui::Align::Client);
  edit->SetFont("Courier New", 10);
  edit->readOnly = true;
  edit->AddLine("  0000:  FF FF FF FF");
  edit->AddLine("  0010:  00 11 22 33");
  edit->AddLine("\xE5\xAE\x8C\xE6\x88\x90 ok");  // Chinese, 3 bytes a character
  edit->SetSelColor(ui::kClRed);
  edit->ReplaceText(0, 9, 1, "A");
  edit->SetSelColor(ui::kClBlack);
  std::vector<int> keys;
  std::string typed;
  edit->OnKeyDown = [&](int& key, ui::ShiftState) { keys.push_back(key); };
  edit->OnKeyPress = [&](char& key) { typed += key; };
  Show(form);

  auto* pane = WidgetOf<QPlainTextEdit>(*edit);
  ASSERT_NE(pane, nullptr);
  // The pane draws evenly in the face the program chose for its text panes.
  EXPECT_TRUE(uiqt::DrawsAsciiEvenly(pane->font()));
  // Compares the families the system really picked, since the font asked for may not be installed
  // and another used in its place.
  EXPECT_EQ(QFontInfo(pane->font()).family(), QFontInfo(uiqt::FixedFont(10, pane->font())).family());
  QTextDocument* document = pane->document();
  ASSERT_EQ(document->blockCount(), 3);
  EXPECT_EQ(document->findBlockByNumber(0).text(), "  0000:  AF FF FF FF");
  // Walks the runs of equal format in a line to find the one covering the position. Fragment
  // positions count from the start of the document, so the block's start is taken off first. A
  // position that no run covers gives an invalid colour, which equals none of those expected.
  auto colourAt = [&](int line, int position) {
    QTextBlock block = document->findBlockByNumber(line);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment fragment = it.fragment();
      int offset = fragment.position() - block.position();
      if (position >= offset && position < offset + fragment.length()) {
        return fragment.charFormat().foreground().color();
      }
    }
    return QColor();
  };
  EXPECT_EQ(colourAt(0, 9), QColor(255, 0, 0));
  // The next character must be black, so the red run is exactly one character long.
  EXPECT_EQ(colourAt(0, 10), QColor(0, 0, 0));

  // The caret and selection are byte columns in the model, characters on screen.
  edit->SetSelection({2, 3}, {2, 7});
  Pump();
  int start = document->findBlockByNumber(2).position();
  EXPECT_EQ(pane->textCursor().anchor(), start + 1);
  EXPECT_EQ(pane->textCursor().position(), start + 3);
  EXPECT_EQ(pane->textCursor().selectedText(), QString::fromUtf8("\xE6\x88\x90 "));

  // Keys go to the model, which moves the caret; typed characters go to OnKeyPress.
  edit->SetCaret(0, 9);
  KeyClick(pane, Qt::Key_Down);
  KeyClick(pane, Qt::Key_A, "a");
  EXPECT_EQ(keys, (std::vector<int>{ui::VkDown, 0x41}));
  EXPECT_EQ(typed, "a");
  EXPECT_EQ(edit->Caret().line, 1);
  EXPECT_EQ(edit->Caret().column, 9);
  EXPECT_EQ(document->findBlockByNumber(0).text(), "  0000:  AF FF FF FF");  // the pane edits nothing itself

  // A click places the caret through the model.
  Pump();
  // A separate cursor, used to work out where on screen character 1 of the last line is. It isn't
  // set on the pane, so the caret stays where it was until the click.
  QTextCursor target(document);
  target.setPosition(document->findBlockByNumber(2).position() + 1);
  // One pixel to the right of the boundary between the characters, which is still nearest to that
  // boundary. Character 1 must come back as byte column 3.
  QPoint at = pane->cursorRect(target).center() + QPoint(1, 0);
  MouseClick(pane->viewport(), at);
  EXPECT_EQ(edit->Caret().line, 2);
  EXPECT_EQ(edit->Caret().column, 3);

  // Ctrl+C copies the model's selection.
  edit->SetSelection({1, 2}, {1, 6});
  // "\x03" is the control character that Ctrl+C carries as its text. Columns 2 to 6 of "  0010:"
  // are the four digits expected on the clipboard.
  KeyClick(pane, Qt::Key_C, "\x03", Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "0010");

  // Appending keeps the lines shown; clearing empties the pane.
  for (int i = 0; i < 500; ++i) edit->AddLine("line " + std::to_string(i));
  Pump();
  EXPECT_EQ(document->blockCount(), 503);
  EXPECT_EQ(document->findBlockByNumber(502).text(), "line 499");
  EXPECT_EQ(colourAt(0, 9), QColor(255, 0, 0));
  edit->Clear();
  Pump();
  // An empty QTextDocument still has one block, so 1 and not 0 is the count for no lines.
  EXPECT_EQ(document->blockCount(), 1);
  EXPECT_TRUE(document->toPlainText().isEmpty());
}

// A line holding a carriage return or other control characters (a JEDEC
// file's STX and ETX) is one line on screen, where the caret goes.
TEST_F(QtControlsTest, RichEditShowsALineWithControlCharactersAsOneLine) {
  TestForm form;
  auto* edit = form.Add<ui::RichEdit>("RichEdit4");
  edit->SetAlign(ui::Align::Client);
  // The last string is written in two parts because a hexadecimal escape takes in all hex digits
  // after it: "\x0301A2" would be read as one number. "\x02Q" needs no split, as Q is no hex
  // digit.
  edit->SetLines({"\x02QF8*", "N one\rtwo*", "L000000 0110*", "\x03" "01A2"});
  edit->SetCaret(2, 3);
  Show(form);
  Pump();
  auto* pane = WidgetOf<QPlainTextEdit>(*edit);
  ASSERT_NE(pane, nullptr);
  QTextDocument* document = pane->document();
  ASSERT_EQ(document->blockCount(), 4);
  // The carriage return appears as the visible symbol U+240D, one character for one, which keeps
  // the columns of the line in place.
  EXPECT_EQ(document->findBlockByNumber(1).text(), QString::fromUtf16(u"N one\u240Dtwo*"));
  EXPECT_EQ(pane->textCursor().position(), document->findBlockByNumber(2).position() + 3);
}

// A fuse row of a JEDEC text: "L", the fuse number, then the rest given. Built
// by appending, which g++'s optimiser reads without a false overflow warning.
std::string JedecRow(int fuse, const char* rest) {
  // For example, fuse 32 with " 0101*" gives "L32 0101*". The number isn't padded, and the blank
  // after it has to come with the rest.
  std::string row = "L";
  row += std::to_string(fuse);
  row += rest;
  return row;
}

// Whether the pane shows its last line whole, from top to bottom: its start and
// its end (a wrapped line's last part) lie within the viewport's height.
bool ShowsLastLine(QPlainTextEdit* pane) {
  // A cursor made from a block stands at the block's start; the other is moved to the end of the
  // document. In a wrapped line they are on different rows, so both are needed to know that the
  // whole line shows.
  QTextCursor start(pane->document()->lastBlock());
  QTextCursor end(pane->document());
  end.movePosition(QTextCursor::End);
  const QRect viewport = pane->viewport()->rect();
  for (const QRect& at : {pane->cursorRect(start), pane->cursorRect(end)}) {
    // cursorRect is relative to the viewport, so a row above or below it, or cut by its edge,
    // fails here. Left and right aren't checked, as a long line without wrapping may run past the
    // side.
    if (at.top() < viewport.top() || at.bottom() > viewport.bottom()) return false;
  }
  return true;
}

// A line added to a pane, as to the log, comes into view, even while the
// program only paints (a save that waits for another program): the pane
// scrolls to its last line, whatever its caret, and keeps the user's selection.
TEST_F(QtControlsTest, RichEditShowsALineAddedWhileTheProgramPaints) {
  // One run of the test: whether the pane wraps, and whether its first lines come before or after
  // the window is shown.
  struct Case {
    const char* what;
    bool wordWrap;
    bool linesBeforeTheWindow;  // the start's lines, added before the window shows
  };
  const Case cases[] = {
      {"a wrapping pane (the log)", true, false},
      {"a wrapping pane, lines from before the window", true, true},
      {"a pane that does not wrap", false, false},
  };
  // Over a hundred characters, so that in a pane 400 wide with wrapping it takes several rows, and
  // showing its first row alone isn't enough.
  const std::string waits =
      "/home/someone/data/image.hex is in use by another program: the save waits for it to be done, 15 seconds at "
      "most.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds its own form, so no scroll position or selection carries over from the case
    // before.
    TestForm form;
    auto* edit = form.Add<ui::RichEdit>("RichEdit2");
    edit->SetFont("Courier New", 9);
    edit->readOnly = true;
    edit->wordWrap = c.wordWrap;
    // About eight lines high, whatever the font.
    const int lineHeight = QFontMetrics(uiqt::MakeFont("Courier New", 9, QApplication::font())).lineSpacing();
    edit->SetBounds({10, 10, 400, 8 * lineHeight + 8});
    const auto addStartLines = [&] {
      for (int i = 0; i < 40; ++i) edit->AddLine("Start line " + std::to_string(i));
    };
    if (c.linesBeforeTheWindow) addStartLines();
    Show(form);
    auto* pane = WidgetOf<QPlainTextEdit>(*edit);
    ASSERT_NE(pane, nullptr);
    if (!c.linesBeforeTheWindow) {
      addStartLines();
      // Paints without a full turn of the event loop. Using Pump here would hide a pane that
      // scrolls to its end only once the loop runs again.
      ui::ProcessPaintEvents();
    }
    QScrollBar* bar = pane->verticalScrollBar();
    // With 40 lines in about eight rows there must be something to scroll. If everything fitted,
    // the checks for the last line would pass without proving anything.
    ASSERT_GT(bar->maximum(), 0) << "the pane shows all its lines";
    EXPECT_TRUE(ShowsLastLine(pane));

    // The user selects a start line; the save logs that it waits and paints.
    edit->SetSelection({2, 0}, {2, 5});
    ui::ProcessPaintEvents();
    const QString selected = pane->textCursor().selectedText();
    EXPECT_EQ(selected, "Start");
    edit->AddLine(waits);
    ui::ProcessPaintEvents();
    EXPECT_EQ(pane->document()->lastBlock().text().toStdString(), waits);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(ShowsLastLine(pane));
    EXPECT_EQ(pane->textCursor().selectedText(), selected);
    EXPECT_EQ(edit->Caret().line, 2);
    for (int i = 0; i < 3; ++i) ui::ProcessPaintEvents();
    EXPECT_TRUE(ShowsLastLine(pane));

    // The user scrolls up while nothing is added: the pane stays there, while
    // the program paints and once it is back in the event loop.
    bar->setValue(bar->minimum());
    ui::ProcessPaintEvents();
    Pump(10);
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_FALSE(ShowsLastLine(pane));
    // The next line comes into view again.
    edit->AddLine("Erase...Complete");
    ui::ProcessPaintEvents();
    EXPECT_TRUE(ShowsLastLine(pane));
    Pump(10);
    EXPECT_TRUE(ShowsLastLine(pane));
  }
}

// Lines the program replaces at once (a JEDEC file, the buffer) show from the
// caret, as before: the pane does not run to its end, also where it followed
// rows appended before (a chip's rows read into the JEDEC pane).
TEST_F(QtControlsTest, RichEditShowsLinesReplacedAtOnceFromTheCaret) {
  // The second run matters because the pane then stands at its end when the new lines arrive, and
  // has to give that up.
  for (const bool rowsAppendedBefore : {false, true}) {
    SCOPED_TRACE(rowsAppendedBefore ? "rows appended before" : "a new pane");
    TestForm form;
    auto* edit = form.Add<ui::RichEdit>("RichEdit4");
    edit->SetFont("Courier New", 9);
    const int lineHeight = QFontMetrics(uiqt::MakeFont("Courier New", 9, QApplication::font())).lineSpacing();
    edit->SetBounds({10, 10, 400, 8 * lineHeight + 8});
    Show(form);
    auto* pane = WidgetOf<QPlainTextEdit>(*edit);
    ASSERT_NE(pane, nullptr);
    QScrollBar* bar = pane->verticalScrollBar();
    if (rowsAppendedBefore) {
      for (int i = 0; i < 40; ++i) edit->AddLine(JedecRow(i * 32, " 0000*"));
      ui::ProcessPaintEvents();
      EXPECT_TRUE(ShowsLastLine(pane));
    }
    // The file's lines, one of them wider than the pane (a scroll bar comes
    // along its bottom after the lines are in).
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) lines.push_back(JedecRow(i * 32, " 0101*"));
    // 203 characters in a pane 400 wide that isn't set to wrap. The bar this brings makes the
    // viewport lower after the text is in, and that must not move the pane either.
    lines[1] = "N " + std::string(200, 'n') + "*";
    // Replaces all lines in one call, in contrast to AddLine above. The caret wasn't placed by the
    // test, so the pane is expected at the top.
    edit->SetLines(lines);
    ui::ProcessPaintEvents();
    Pump(10);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_FALSE(ShowsLastLine(pane));
    // A caret the program places far down is shown; loading again keeps to it.
    edit->SetCaret(30, 0);
    ui::ProcessPaintEvents();
    const int atCaret = bar->value();
    EXPECT_GT(atCaret, bar->minimum());
    EXPECT_LT(atCaret, bar->maximum());
    lines.back() = "C1234*";
    edit->SetLines(lines);
    ui::ProcessPaintEvents();
    Pump(10);
    EXPECT_EQ(bar->value(), atCaret);
  }
}

// Menu entries, tool buttons and the popup hold no state of their own: they share actions, and a
// change to an action must show in every place that uses it.
TEST_F(QtControlsTest, MenusAndToolBarsFollowTheirActions) {
  TestForm form;
  auto* actions = form.Add<ui::ActionList>("ActionManager1");
  // Makes an action in the list with its caption, hint and image. An image of -1 stands for none;
  // the tool button's action uses image 0.
  auto makeAction = [&](const char* name, const char* caption, const char* hint, int image) {
    auto* action = actions->Add<ui::Action>(name);
    action->SetCaption(caption);
    action->SetHint(hint);
    action->imageIndex = image;
    return action;
  };
  ui::Action* file = makeAction("ManuFile1", "File  ", "", -1);
  ui::Action* open = makeAction("Open", "Open file", "", -1);
  ui::Action* exit = makeAction("ExitQel", "Exit", "", -1);
  ui::Action* toolOpen = makeAction("ToolOpen", "", "Open file", 0);
  int opens = 0, exits = 0;
  open->OnExecute = [&] { ++opens; };
  toolOpen->OnExecute = [&] { ++opens; };
  exit->OnExecute = [&] { ++exits; };
  auto* bar = form.Add<ui::MenuBar>("ActionMainMenuBar1");
  bar->SetAlign(ui::Align::Top);
  ui::MenuItem* fileMenu = bar->AddMenu("ManuFile1Item", file);
  fileMenu->AddItem("OpenItem", open);
  fileMenu->AddItem("ExitQelItem", exit);
  auto* tools = form.Add<ui::ToolBar>("ActionToolBar1");
  tools->SetAlign(ui::Align::Top);
  tools->AddButton(toolOpen);
  // A null action makes a separator, which takes a place of its own in the toolbar's list.
  tools->AddButton(nullptr);
  // The same action a second time, so that the checks can tell whether both of its buttons follow
  // it.
  tools->AddButton(toolOpen);
  auto* popup = form.Add<ui::PopupMenu>("PopupMenu1");
  popup->AddItem("ExitPopup", exit);
  auto* pane = form.Add<ui::RichEdit>("RichEdit1");
  pane->SetAlign(ui::Align::Client);
  pane->popupMenu = popup;
  Show(form);

  auto* menuBar = WidgetOf<QMenuBar>(*bar);
  ASSERT_NE(menuBar, nullptr);
  ASSERT_EQ(menuBar->actions().size(), 1);
  QAction* head = menuBar->actions()[0];
  EXPECT_EQ(head->text(), "File  ");
  ASSERT_NE(head->menu(), nullptr);
  QList<QAction*> entries = head->menu()->actions();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0]->text(), "Open file");
  EXPECT_EQ(entries[1]->text(), "Exit");
  entries[0]->trigger();
  EXPECT_EQ(opens, 1);
  open->SetCaption("Open data file");
  open->SetEnabled(false);
  EXPECT_EQ(entries[0]->text(), "Open data file");
  EXPECT_FALSE(entries[0]->isEnabled());
  // Triggering a disabled QAction does nothing, so the count stays at 1. This relies on SetEnabled
  // having reached the menu entry.
  entries[0]->trigger();
  EXPECT_EQ(opens, 1);
  // An entry added later takes its place among the others.
  fileMenu->AddItem("LateItem", toolOpen);
  // The list is fetched again because the earlier one is a copy and doesn't grow with the menu.
  // The new entry has no caption, but its hint must arrive as the tool tip.
  entries = head->menu()->actions();
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[2]->toolTip(), "Open file");

  auto* toolBar = WidgetOf<QToolBar>(*tools);
  ASSERT_NE(toolBar, nullptr);
  QList<QAction*> buttons = toolBar->actions();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_FALSE(buttons[0]->icon().isNull());
  EXPECT_EQ(buttons[0]->toolTip(), "Open file");
  EXPECT_TRUE(buttons[1]->isSeparator());
  EXPECT_EQ(toolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
  // The second button of the shared action runs the same handler as the first would, taking the
  // count from 1 to 2.
  buttons[2]->trigger();
  EXPECT_EQ(opens, 2);
  toolOpen->SetEnabled(false);
  EXPECT_FALSE(buttons[0]->isEnabled());
  toolOpen->SetVisible(false);
  EXPECT_FALSE(buttons[2]->isVisible());

  // A right click on the pane opens its popup menu.
  auto* text = WidgetOf<QPlainTextEdit>(*pane);
  ASSERT_NE(text, nullptr);
  // Carries the point twice, within the widget and on the screen. It is sent to the viewport, the
  // part of the pane that is under the pointer in a real click.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), text->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(text->viewport(), &event);
  // The menu must still be open when sendEvent returns. Were it run in a blocking loop, the call
  // wouldn't come back until someone closed the menu.
  auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->actions().size(), 1);
  EXPECT_EQ(shown->actions()[0]->text(), "Exit");
  // The popup's entry uses the same exit action as the File menu, so its one handler must count 1.
  shown->actions()[0]->trigger();
  // Triggering from code doesn't close the menu, and an open popup would take the input meant for
  // other widgets.
  shown->close();
  EXPECT_EQ(exits, 1);
}

}  // namespace
