#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/canvas.h"
#include "ui/controls.h"
#include "ui/scripted_backend.h"

namespace {

class UiModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::SetBackend(&backend); }
  void TearDown() override { ui::SetBackend(nullptr); }
  ui::ScriptedBackend backend;
};

struct Dialog : ui::Form {
  Dialog() : ui::Form("Dialog1") {
    ok = Add<ui::Button>("ButtonOk");
    ok->modalResult = ui::mrOk;
    ok->OnClick = [this] { ++clicks; };
    again = Add<ui::Button>("Button3");
    again->OnClick = [this] { SetModalResult(3); };
    OnShow = [this] { ++shows; };
    OnClose = [this] { ++closes; };
  }
  ui::Button* ok;
  ui::Button* again;
  int clicks = 0, shows = 0, closes = 0;
};

TEST_F(UiModelTest, ModalFormsAreAnsweredFromTheScript) {
  Dialog dialog;
  backend.ExpectModal("Dialog1", [](ui::Form& form) { form.Find<ui::Button>("ButtonOk")->Click(); });
  backend.ExpectModal("Dialog1", [](ui::Form& form) { form.Find<ui::Button>("Button3")->Click(); });
  backend.AnswerModal("Dialog1", ui::mrCancel);
  EXPECT_EQ(dialog.ShowModal(), ui::mrOk);
  EXPECT_EQ(dialog.clicks, 1);
  EXPECT_EQ(dialog.ShowModal(), 3);
  EXPECT_EQ(dialog.ShowModal(), ui::mrCancel);
  EXPECT_EQ(dialog.shows, 3);
  EXPECT_EQ(dialog.closes, 3);
  EXPECT_FALSE(dialog.Visible());
  EXPECT_TRUE(backend.ScriptConsumed());
  EXPECT_EQ(backend.ModalForms().size(), 3u);
}

TEST_F(UiModelTest, UnforeseenInteractionsFailLoudly) {
  Dialog dialog;
  EXPECT_THROW(dialog.ShowModal(), ui::UnscriptedInteraction);
  backend.AnswerModal("Other", ui::mrOk);
  EXPECT_THROW(dialog.ShowModal(), ui::UnscriptedInteraction);
  EXPECT_THROW(ui::MessageBox("Sure?", "", ui::MessageButtons::YesCancel), ui::UnscriptedInteraction);
  ui::OpenDialog open("OpenDialog");
  EXPECT_THROW(open.Execute(), ui::UnscriptedInteraction);
  // A handler that leaves the form open is a script fault too.
  backend.ExpectModal("Dialog1", [](ui::Form&) {});
  EXPECT_THROW(dialog.ShowModal(), ui::UnscriptedInteraction);
}

TEST_F(UiModelTest, FrameCloseGivesItsOwnResult) {
  Dialog dialog;
  backend.ExpectModal("Dialog1", [](ui::Form& form) { form.CloseByFrame(); });
  EXPECT_EQ(dialog.ShowModal(), ui::mrCancel);
  // A form whose frame close means 0 ends its loop with 0.
  dialog.OnCloseByFrame = [] { return 0; };
  backend.ExpectModal("Dialog1", [](ui::Form& form) { form.CloseByFrame(); });
  EXPECT_EQ(dialog.ShowModal(), 0);
}

TEST_F(UiModelTest, MessageBoxesAreRecordedAndQuestionsAnswered) {
  ui::ShowMessage("plain");
  backend.AnswerMessage(ui::mrNo);
  EXPECT_EQ(ui::MessageBox("Sure?", "Title", ui::MessageButtons::YesNo, ui::MessageIcon::Question), ui::mrNo);
  ui::ShowMessage("again");
  ASSERT_EQ(backend.Messages().size(), 3u);
  EXPECT_EQ(backend.MessageTexts(), (std::vector<std::string>{"plain", "Sure?", "again"}));
  EXPECT_EQ(backend.Messages()[1].request.caption, "Title");
  EXPECT_EQ(backend.Messages()[1].result, ui::mrNo);
  EXPECT_EQ(backend.Messages()[2].result, ui::mrOk);
}

// A box with buttons of the program's own wording is a question, even with a
// single button: it takes the script's next answer, which must name one of its
// buttons, and the record keeps the buttons' texts. Without a backend the
// first button answers, as for every box.
TEST_F(UiModelTest, BoxesWithTheProgramsOwnButtonsAreQuestions) {
  ui::MessageRequest restore;
  restore.text = "data.hex may be damaged.";
  restore.customButtons = {"Restore", "Open as it is", "Let go", "Cancel"};
  restore.defaultResult = ui::mrCustom;
  restore.escapeResult = ui::mrCustom + 3;
  ui::MessageRequest single;
  single.text = "Go on?";
  single.customButtons = {"Go on"};

  EXPECT_THROW(ui::MessageBox(single), ui::UnscriptedInteraction);
  backend.AnswerMessage(ui::mrCustom + 2);
  backend.AnswerMessage(ui::mrCustom);
  EXPECT_EQ(ui::MessageBox(restore), ui::mrCustom + 2);
  EXPECT_EQ(ui::MessageBox(single), ui::mrCustom);
  EXPECT_TRUE(backend.ScriptConsumed());
  ASSERT_EQ(backend.Messages().size(), 2u);
  EXPECT_EQ(backend.Messages()[0].request.customButtons, restore.customButtons);
  EXPECT_EQ(backend.Messages()[0].request.escapeResult, ui::mrCustom + 3);
  EXPECT_EQ(backend.Messages()[0].result, ui::mrCustom + 2);
  EXPECT_EQ(backend.Messages()[1].request.customButtons, single.customButtons);

  // An answer that names none of the buttons is a fault of the script.
  for (int wrong : {int{ui::mrOk}, int{ui::mrCancel}, ui::mrCustom - 1, ui::mrCustom + 4}) {
    backend.AnswerMessage(wrong);
    EXPECT_THROW(ui::MessageBox(restore), ui::UnscriptedInteraction) << wrong;
  }
  EXPECT_EQ(backend.Messages().size(), 2u);

  ui::SetBackend(nullptr);
  EXPECT_EQ(ui::MessageBox(restore), ui::mrCustom);
  EXPECT_EQ(ui::MessageBox(single), ui::mrCustom);
}

// A splash window (frameless, in front of everything) shown while the program
// starts: counts its OnShow and OnClose.
struct Splash : ui::Form {
  Splash() : ui::Form("Splash") {
    splash = true;
    stayOnTop = true;
    OnShow = [this] { ++shows; };
    OnClose = [this] { ++closes; };
  }
  int shows = 0, closes = 0;
};

// A backend that notes, whenever a box opens, whether the splash was shown.
class SplashWatchingBackend : public ui::ScriptedBackend {
 public:
  int ShowMessageBox(const ui::MessageRequest& request) override {
    splashShownAtBoxes.push_back(splash != nullptr && splash->Visible());
    return ScriptedBackend::ShowMessageBox(request);
  }
  const ui::Form* splash = nullptr;
  std::vector<bool> splashShownAtBoxes;
};

TEST(SplashAsideTest, EveryBoxAndModalWindowOpensWithTheSplashOutOfItsWay) {
  SplashWatchingBackend backend;
  ui::SetBackend(&backend);
  Splash splash;
  backend.splash = &splash;
  splash.ShowForm();
  ui::Form other("Other");  // an ordinary window stays as it is
  other.ShowForm();
  Dialog dialog;

  ui::ShowMessage("one");
  EXPECT_TRUE(splash.Visible());
  backend.ExpectModal("Dialog1", [&](ui::Form& form) {
    EXPECT_FALSE(splash.Visible());
    EXPECT_TRUE(other.Visible());
    ui::ShowMessage("inside the dialog");  // still out of the way
    form.Find<ui::Button>("ButtonOk")->Click();
  });
  EXPECT_EQ(dialog.ShowModal(), ui::mrOk);
  backend.AnswerMessage(ui::mrYes);
  EXPECT_EQ(ui::MessageBox("Sure?", "", ui::MessageButtons::YesNo), ui::mrYes);

  EXPECT_EQ(backend.splashShownAtBoxes, (std::vector<bool>{false, false, false}));
  // Back after each, without running its OnShow or OnClose again.
  EXPECT_TRUE(splash.Visible());
  EXPECT_TRUE(other.Visible());
  EXPECT_EQ(splash.shows, 1);
  EXPECT_EQ(splash.closes, 0);
  EXPECT_TRUE(backend.ScriptConsumed());
  ui::SetBackend(nullptr);
}

TEST(SplashAsideTest, ASplashClosedOrDestroyedWhileABoxIsUpDoesNotComeBack) {
  ui::ScriptedBackend backend;
  ui::SetBackend(&backend);
  Dialog dialog;
  Splash closed;
  closed.ShowForm();
  backend.ExpectModal("Dialog1", [&](ui::Form& form) {
    closed.Close();
    form.Find<ui::Button>("ButtonOk")->Click();
  });
  dialog.ShowModal();
  EXPECT_FALSE(closed.Visible());
  EXPECT_EQ(closed.closes, 1);
  closed.Close();  // closed once only
  EXPECT_EQ(closed.closes, 1);

  auto destroyed = std::make_unique<Splash>();
  destroyed->ShowForm();
  backend.ExpectModal("Dialog1", [&](ui::Form& form) {
    destroyed.reset();
    form.Find<ui::Button>("ButtonOk")->Click();
  });
  EXPECT_EQ(dialog.ShowModal(), ui::mrOk);

  // A splash never shown stays hidden.
  Splash hidden;
  ui::ShowMessage("box");
  EXPECT_FALSE(hidden.Visible());
  EXPECT_EQ(hidden.shows, 0);
  ui::SetBackend(nullptr);
}

TEST_F(UiModelTest, FileDialogsChooseOrCancel) {
  ui::OpenDialog open("OpenDialog");
  open.filter = "*.hex|*.hex";
  open.fileName = "old.hex";
  backend.AnswerFileDialog("/tmp/new.hex");
  backend.CancelFileDialog();
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.fileName, "/tmp/new.hex");
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.fileName, "/tmp/new.hex");
  ASSERT_EQ(backend.FileDialogs().size(), 2u);
  EXPECT_EQ(backend.FileDialogs()[0].filter, "*.hex|*.hex");
  EXPECT_EQ(backend.FileDialogs()[0].fileName, "old.hex");
}

// A save dialog asks before the file its choice writes is replaced; "No" opens
// the dialog again on the chosen name, and a cancel there leaves everything as
// before the dialog. An open dialog, or a name no file has, asks nothing.
TEST_F(UiModelTest, ASaveDialogAsksBeforeItReplacesAFile) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qel_ui_save_dialog_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string existing = (folder / "old.bin").string();
  const std::string fresh = (folder / "new.bin").string();
  std::FILE* file = std::fopen(existing.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  std::filesystem::remove(fresh);

  struct Case {
    const char* name;
    std::function<void(ui::ScriptedBackend&)> script;
    bool chosen;
    std::string fileName;
    int filterIndex;
    int questions;
    int dialogs;
  };
  const Case cases[] = {
      {"replace: yes",
       [&](ui::ScriptedBackend& b) {
         b.AnswerFileDialog(existing, 2);
         b.AnswerMessage(ui::mrYes);
       },
       true, existing, 2, 1, 1},
      {"replace: no, then cancel",
       [&](ui::ScriptedBackend& b) {
         b.AnswerFileDialog(existing, 2);
         b.AnswerMessage(ui::mrNo);
         b.CancelFileDialog();
       },
       false, "preset.bin", 1, 1, 2},
      {"replace: no, then another name",
       [&](ui::ScriptedBackend& b) {
         b.AnswerFileDialog(existing);
         b.AnswerMessage(ui::mrNo);
         b.AnswerFileDialog(fresh);
       },
       true, fresh, 1, 1, 2},
      {"a new file", [&](ui::ScriptedBackend& b) { b.AnswerFileDialog(fresh); }, true, fresh, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::ScriptedBackend script;
    ui::SetBackend(&script);
    ui::SaveDialog save("SaveDialog1");
    save.fileName = "preset.bin";
    save.filterIndex = 1;
    c.script(script);
    EXPECT_EQ(save.Execute(), c.chosen);
    EXPECT_TRUE(script.ScriptConsumed());
    EXPECT_EQ(save.fileName, c.fileName);
    EXPECT_EQ(save.filterIndex, c.filterIndex);
    ASSERT_EQ(script.Messages().size(), static_cast<size_t>(c.questions));
    ASSERT_EQ(script.FileDialogs().size(), static_cast<size_t>(c.dialogs));
    if (c.questions > 0) {
      const ui::MessageRequest& asked = script.Messages()[0].request;
      EXPECT_EQ(asked.text, "old.bin already exists.\nDo you want to replace it?");
      EXPECT_EQ(asked.caption, "Confirm Save As");
      EXPECT_EQ(asked.buttons, ui::MessageButtons::YesNo);
      EXPECT_EQ(asked.defaultResult, ui::mrNo);  // Enter replaces nothing
    }
    // The dialog opens again on the name the user chose.
    if (c.dialogs > 1) {
      EXPECT_EQ(script.FileDialogs()[1].fileName, existing);
    }
  }
  ui::SetBackend(&backend);

  // The program says which file the choice writes: that one is asked about, in
  // the language of the program's texts.
  ui::SaveDialog save("SaveDialog1");
  save.OnFileToWrite = [&](const ui::SaveDialog& dialog) {
    return dialog.fileName == fresh ? existing : std::string();
  };
  backend.AnswerFileDialog(fresh);
  backend.AnswerMessage(ui::mrYes);
  backend.AnswerFileDialog(existing);  // writes nothing: nothing to ask
  ui::SetChineseTexts(true);
  EXPECT_TRUE(save.Execute());
  EXPECT_TRUE(save.Execute());
  ui::SetChineseTexts(false);
  EXPECT_TRUE(backend.ScriptConsumed());
  ASSERT_EQ(backend.Messages().size(), 1u);
  EXPECT_EQ(backend.Messages()[0].request.text, "old.bin 已存在。\n要替换它吗？");
  EXPECT_EQ(backend.Messages()[0].request.caption, "确认另存为");

  // An open dialog only opens files.
  ui::OpenDialog open("OpenDialog");
  backend.AnswerFileDialog(existing);
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(backend.Messages().size(), 1u);
  std::filesystem::remove_all(folder);
}

TEST_F(UiModelTest, TimersTickOnlyWhenTheTestSaysSo) {
  ui::Timer timer("Timer1");
  timer.SetInterval(300);
  int fired = 0;
  timer.OnTimer = [&] { ++fired; };
  backend.AdvanceTime(1000);
  EXPECT_EQ(fired, 0);
  timer.SetRunning(true);
  EXPECT_TRUE(backend.IsRunning(timer));
  backend.AdvanceTime(72000);  // 240 ticks of 300 ms, at once
  EXPECT_EQ(fired, 240);
  EXPECT_TRUE(backend.Tick(timer));
  EXPECT_EQ(fired, 241);
  // A handler that stops its timer ends the ticking.
  timer.OnTimer = [&] {
    ++fired;
    timer.SetRunning(false);
  };
  backend.AdvanceTime(10000);
  EXPECT_EQ(fired, 242);
  EXPECT_FALSE(backend.Tick(timer));
}

TEST_F(UiModelTest, TimersDueTogetherFireInTimeOrder) {
  ui::Timer slow("Slow"), fast("Fast");
  std::string order;
  slow.SetInterval(1000);
  fast.SetInterval(300);
  slow.OnTimer = [&] { order += 'S'; };
  fast.OnTimer = [&] { order += 'f'; };
  slow.SetRunning(true);
  fast.SetRunning(true);
  backend.AdvanceTime(2000);
  EXPECT_EQ(order, "fffSfffS");
}

TEST_F(UiModelTest, RichEditKeepsColoursPerCharacter) {
  ui::RichEdit edit("RichEdit1");
  edit.AddLine("  0000:  FF FF FF");
  edit.SetSelColor(ui::kClRed);
  edit.ReplaceText(0, 9, 1, "A");
  edit.SetSelColor(ui::kClBlack);
  EXPECT_EQ(edit.LineText(0), "  0000:  AF FF FF");
  EXPECT_EQ(edit.ColorAt(0, 8), ui::kClBlack);
  EXPECT_EQ(edit.ColorAt(0, 9), ui::kClRed);
  EXPECT_EQ(edit.ColorAt(0, 10), ui::kClBlack);
  // Replacing again inside the red run keeps the rest of the line's colours.
  edit.ReplaceText(0, 10, 1, "B");
  EXPECT_EQ(edit.LineText(0), "  0000:  AB FF FF");
  EXPECT_EQ(edit.ColorAt(0, 9), ui::kClRed);
  EXPECT_EQ(edit.ColorAt(0, 10), ui::kClBlack);
  EXPECT_EQ(edit.ColorAt(0, 12), ui::kClBlack);
  // Out-of-range edits change nothing.
  edit.ReplaceText(5, 0, 1, "x");
  edit.ReplaceText(0, 400, 1, "x");
  EXPECT_EQ(edit.LineText(0), "  0000:  AB FF FF");
}

TEST_F(UiModelTest, RichEditIsMarkedModifiedByAChangeInPlaceUntilTheProgramClearsTheMark) {
  ui::RichEdit edit("RichEdit1");
  edit.SetLines({"  0000:  FF FF FF"});
  EXPECT_FALSE(edit.Modified());
  edit.ReplaceText(5, 0, 1, "x");  // out of range: no change, no mark
  EXPECT_FALSE(edit.Modified());
  edit.ReplaceText(0, 9, 1, "A");
  EXPECT_TRUE(edit.Modified());
  edit.SetLines({"  0000:  AF FF FF"});
  EXPECT_TRUE(edit.Modified());
  edit.SetModified(false);
  EXPECT_FALSE(edit.Modified());
}

TEST_F(UiModelTest, RichEditCaretSelectionAndKeys) {
  ui::RichEdit edit("RichEdit1");
  edit.SetLines({"abc", "defgh", "ij"});
  int changes = 0;
  edit.OnSelectionChange = [&] { ++changes; };
  edit.SetCaret(1, 2);
  EXPECT_EQ(edit.Caret().line, 1);
  EXPECT_EQ(edit.Caret().column, 2);
  edit.SetCaret(9, 9);  // clamped to the text
  EXPECT_EQ(edit.Caret().line, 2);
  EXPECT_EQ(edit.Caret().column, 2);
  edit.SetSelection({0, 1}, {1, 3});
  EXPECT_EQ(edit.SelectedText(), "bc\ndef");
  EXPECT_EQ(changes, 3);
  // A key the handler consumes does not move the caret.
  edit.SetCaret(0, 0);
  edit.OnKeyDown = [](int& key, ui::ShiftState) {
    if (key == ui::VkDown) key = 0;
  };
  edit.KeyDown(ui::VkDown);
  EXPECT_EQ(edit.Caret().line, 0);
  edit.KeyDown(ui::VkRight);
  EXPECT_EQ(edit.Caret().column, 1);
  edit.AddLine("x\ny");
  EXPECT_EQ(edit.LineCount(), 5);
  edit.Print("title");
  ASSERT_EQ(backend.Printed().size(), 1u);
  EXPECT_EQ(backend.Printed()[0].lines.size(), 5u);
}

// Each append asks the renderer once to show the pane's last line, and leaves
// the caret, the selection and the program's selection handler alone;
// replacing, changing and clearing the lines ask nothing.
TEST_F(UiModelTest, RichEditCountsTheAppendsTheRendererShows) {
  ui::RichEdit edit("RichEdit2");
  int selectionChanges = 0;
  edit.OnSelectionChange = [&] { ++selectionChanges; };
  edit.SetLines({"one", "two", "three"});
  edit.SetSelection({1, 0}, {1, 2});
  selectionChanges = 0;
  EXPECT_EQ(edit.Appends(), 0u);
  edit.AddLine("four");
  EXPECT_EQ(edit.Appends(), 1u);
  edit.AddLine("five\nsix");  // one append of two lines
  EXPECT_EQ(edit.Appends(), 2u);
  EXPECT_EQ(edit.LineCount(), 6);
  EXPECT_EQ(edit.SelectionAnchor().line, 1);
  EXPECT_EQ(edit.Caret().line, 1);
  EXPECT_EQ(edit.Caret().column, 2);
  EXPECT_EQ(selectionChanges, 0);
  edit.SetLines({"a", "b"});
  edit.SetText("c\nd\ne");
  edit.ReplaceText(0, 0, 1, "x");
  edit.Clear();
  EXPECT_EQ(edit.Appends(), 2u);
  edit.AddLine("after the clear");
  EXPECT_EQ(edit.Appends(), 3u);
}

TEST_F(UiModelTest, ListsGridsAndScrollBars) {
  ui::CheckListBox list("CheckListBox1");
  list.SetItems({"Erase", "Blank"});
  int clicks = 0;
  list.OnClickCheck = [&] { ++clicks; };
  list.SetChecked(1, true);
  list.ClickCheck(0);
  EXPECT_TRUE(list.Checked(0));
  EXPECT_TRUE(list.Checked(1));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(list.Checked(7));
  list.SetItemIndex(5);  // beyond the items: nothing selected
  EXPECT_EQ(list.ItemIndex(), -1);

  ui::StringGrid grid("StringGrid1");
  grid.SetColCount(3);
  grid.SetRowCount(2);
  grid.SetCell(1, 1, "0");
  grid.SetCell(5, 5, "ignored");
  EXPECT_EQ(grid.Cell(1, 1), "0");
  EXPECT_EQ(grid.Cell(5, 5), "");
  int downs = 0;
  grid.OnMouseDown = [&](ui::MouseButton, ui::ShiftState, int, int) { ++downs; };
  grid.MouseDownOnCell(1, 0);
  EXPECT_EQ(grid.Row(), 0);
  EXPECT_EQ(downs, 1);

  ui::ScrollBar bar("ScrollBar1");
  bar.SetMax(10);
  int changes = 0;
  bar.OnChange = [&] { ++changes; };
  bar.SetPosition(25);
  EXPECT_EQ(bar.Position(), 10);
  bar.SetPosition(-3);
  EXPECT_EQ(bar.Position(), 0);
  bar.SetPosition(0);
  EXPECT_EQ(changes, 2);
}

TEST_F(UiModelTest, ActionsMenusAndToolBars) {
  ui::Form form("MainForm");
  auto* actions = form.Add<ui::ActionList>("ActionManager1");
  auto* erase = actions->Add<ui::Action>("Erase");
  int runs = 0;
  erase->OnExecute = [&] { ++runs; };
  auto* bar = form.Add<ui::MenuBar>("Menu");
  auto* item = bar->AddMenu("RunMenu")->AddItem("EraseItem", erase);
  auto* tools = form.Add<ui::ToolBar>("Tools");
  auto* button = tools->AddButton(erase);
  item->Choose();
  button->Click();
  erase->SetEnabled(false);
  item->Choose();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(form.Find<ui::Action>("Erase"), erase);
  EXPECT_EQ(button->OwningForm(), &form);
}

TEST_F(UiModelTest, UserInputThatRendererFeedsBack) {
  // A typed character passes through OnKeyPress, which may change or swallow it.
  ui::Edit edit("Edit1");
  EXPECT_EQ(edit.KeyPress('a'), 'a');
  edit.OnKeyPress = [](char& key) {
    if (key >= 'a' && key <= 'f') key = static_cast<char>(key - 'a' + 'A');
    else if (key < '0' || key > '9') key = 0;
  };
  EXPECT_EQ(edit.KeyPress('c'), 'C');
  EXPECT_EQ(edit.KeyPress('7'), '7');
  EXPECT_EQ(edit.KeyPress('x'), 0);
  EXPECT_EQ(edit.Text(), "");  // the control, not KeyPress, takes the character

  // A click on an item's text selects it and runs OnClick, leaving the boxes alone.
  ui::CheckListBox list("CheckListBox1");
  list.SetItems({"Erase", "Blank"});
  int clicks = 0, checks = 0;
  list.OnClick = [&] { ++clicks; };
  list.OnClickCheck = [&] { ++checks; };
  list.Choose(1);
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(checks, 0);
  EXPECT_FALSE(list.Checked(1));

  ui::ScrollBar bar("ScrollBar1");
  bar.MouseLeave();  // no handler: nothing happens
  int leaves = 0;
  bar.OnMouseLeave = [&] { ++leaves; };
  bar.MouseLeave();
  EXPECT_EQ(leaves, 1);
}

TEST(CanvasTest, RectanglesEllipsesTextAndTurns) {
  ui::Bitmap bitmap(40, 30);
  ui::Canvas canvas(bitmap);
  canvas.brush.color = 0x008000;
  canvas.pen.color = 0x000000;
  canvas.Rectangle(2, 2, 10, 6);
  EXPECT_EQ(bitmap.Pixel(2, 2), 0x000000u);   // outline
  EXPECT_EQ(bitmap.Pixel(9, 5), 0x000000u);   // last pixel inside the bounds
  EXPECT_EQ(bitmap.Pixel(10, 6), 0xFFFFFFu);  // the end point is outside
  EXPECT_EQ(bitmap.Pixel(5, 3), 0x008000u);   // brush inside
  canvas.brush.color = 0xFFFFFF;
  canvas.FillRect(0, 0, 40, 30);
  canvas.font.color = 0x0000FF;
  canvas.TextOut(1, 1, "Pin 1");
  int red = 0;
  for (uint32_t p : bitmap.Pixels()) red += p == 0x0000FF;
  EXPECT_GT(red, 10);
  EXPECT_GT(canvas.TextWidth("Pin 1"), canvas.TextWidth("P"));
  canvas.Ellipse(20, 10, 30, 20);
  EXPECT_EQ(bitmap.Pixel(20, 15), 0x000000u);
  EXPECT_EQ(bitmap.Pixel(25, 15), 0xFFFFFFu);
  canvas.MoveTo(0, 29);
  canvas.LineTo(5, 29);
  EXPECT_EQ(bitmap.Pixel(4, 29), 0x000000u);
  EXPECT_EQ(bitmap.Pixel(5, 29), 0xFFFFFFu);

  ui::Bitmap small(3, 2);
  small.SetPixel(0, 0, 0x0000FF);
  ui::Bitmap turned = small.QuarterTurned();
  EXPECT_EQ(turned.Width(), 2);
  EXPECT_EQ(turned.Height(), 3);
  EXPECT_EQ(turned.Pixel(0, 2), 0x0000FFu);  // (x, y) -> (y, w - 1 - x)
  EXPECT_EQ(small.QuarterTurned().QuarterTurned().Pixel(2, 1), 0x0000FFu);
}

TEST(CanvasTest, PngRoundTrip) {
  ui::Bitmap bitmap(4, 3);
  bitmap.SetPixel(1, 2, 0x123456);
  auto path = std::filesystem::temp_directory_path() / ("qel_canvas_test_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(bitmap.SavePng(path.string()));
  ui::Bitmap loaded;
  ASSERT_TRUE(loaded.LoadFromFile(path.string()));
  EXPECT_EQ(loaded.Width(), 4);
  EXPECT_EQ(loaded.Pixel(1, 2), 0x123456u);
  EXPECT_EQ(loaded.Pixel(0, 0), 0xFFFFFFu);
  std::filesystem::remove(path);
  EXPECT_FALSE(loaded.LoadFromFile(path.string()));
  EXPECT_EQ(loaded.Width(), 4);
}

// PNG files built byte by byte: chunks, a zlib stream of stored blocks for the
// rows given, and a stream of repeated copies that inflates far past them.
class PngBuilder {
 public:
  static std::string File(uint32_t width, uint32_t height, uint8_t colour, bool interlaced, const std::string& idat,
                          size_t padding = 0, const std::string& chunks = "") {
    std::string header;
    Put32(header, width);
    Put32(header, height);
    header += std::string{8, static_cast<char>(colour), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
    std::string file = "\x89PNG\r\n\x1a\n" + Chunk("IHDR", header);
    if (padding > 0) file += Chunk("tEXt", "Comment" + std::string(padding - 7, '\0'));
    return file + chunks + Chunk("IDAT", idat) + Chunk("IEND", "");
  }
  // The bytes whole, in stored blocks.
  static std::string Stored(const std::string& data) {
    std::string z = "\x78\x01";
    size_t at = 0;
    do {
      const size_t n = std::min<size_t>(data.size() - at, 65535);
      z += static_cast<char>(at + n == data.size() ? 1 : 0);
      z += static_cast<char>(n & 0xFF);
      z += static_cast<char>(n >> 8);
      z += static_cast<char>(~n & 0xFF);
      z += static_cast<char>((~n >> 8) & 0xFF);
      z += data.substr(at, n);
      at += n;
    } while (at < data.size());
    return z + Adler(data);
  }
  // A zero byte and `copies` copies of the 258 bytes before, in one block of the
  // fixed codes: 13 bits for every 258 zero bytes.
  static std::string Zeros(size_t copies) {
    std::string z = "\x78\x01";
    Bits bits(z);
    bits.Put(1, 1);           // last block
    bits.Put(1, 2);           // fixed codes
    bits.Code(0x30, 8);       // the literal 0
    for (size_t i = 0; i < copies; ++i) {
      bits.Code(0xC5, 8);     // length 258
      bits.Code(0, 5);        // distance 1
    }
    bits.Code(0, 7);          // end of block
    bits.Flush();
    const uint32_t total = static_cast<uint32_t>(1 + 258 * copies);
    std::string adler;
    Put32(adler, ((total % 65521) << 16) | 1);
    return z + adler;
  }

  static std::string Chunk(const char* type, const std::string& data) {
    std::string chunk;
    Put32(chunk, static_cast<uint32_t>(data.size()));
    chunk += type;
    chunk += data;
    Put32(chunk, 0);  // the CRC, which the image library does not check
    return chunk;
  }

 private:
  struct Bits {
    explicit Bits(std::string& out) : out(out) {}
    void Put(uint32_t value, int count) {
      for (int i = 0; i < count; ++i) {
        if ((value >> i) & 1) byte |= static_cast<uint8_t>(1 << used);
        if (++used == 8) Flush();
      }
    }
    // Huffman codes go in from their highest bit.
    void Code(uint32_t code, int length) {
      for (int i = length - 1; i >= 0; --i) Put((code >> i) & 1, 1);
    }
    void Flush() {
      if (used == 0) return;
      out += static_cast<char>(byte);
      byte = 0;
      used = 0;
    }
    std::string& out;
    uint8_t byte = 0;
    int used = 0;
  };
  static void Put32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  }
  static std::string Adler(const std::string& data) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
      a = (a + c) % 65521;
      b = (b + a) % 65521;
    }
    std::string out;
    Put32(out, (b << 16) | a);
    return out;
  }
};

class PictureFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (folder / name).string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qel-pictures-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return std::filesystem::path(pattern);
  }();
};

// The rows of a 16 x 16 RGB picture, filter byte 0 on each: pixel (x, y) holds
// red x, green y, blue 7.
std::string RgbRows() {
  std::string rows;
  for (int y = 0; y < 16; ++y) {
    rows += '\0';
    for (int x = 0; x < 16; ++x) rows += std::string{static_cast<char>(x), static_cast<char>(y), 7};
  }
  return rows;
}

// A picture file larger than the bound is not read at all; one of the bound's
// size is.
TEST_F(PictureFiles, AFileLargerThanTheBoundIsNotRead) {
  const std::string idat = PngBuilder::Stored(RgbRows());
  const size_t plain = PngBuilder::File(16, 16, 2, false, idat).size();
  const size_t chunk = 12;  // the padding chunk's length, type and CRC
  ui::Bitmap loaded;
  const std::string fits = Write("fits.png", PngBuilder::File(16, 16, 2, false, idat,
                                                               ui::Bitmap::kLargestPictureFile - plain - chunk));
  ASSERT_EQ(std::filesystem::file_size(fits), ui::Bitmap::kLargestPictureFile);
  ASSERT_TRUE(loaded.LoadFromFile(fits));
  EXPECT_EQ(loaded.Pixel(3, 5), 0x070503u);

  ui::Bitmap kept(2, 2);
  const std::string over = Write("over.png", PngBuilder::File(16, 16, 2, false, idat,
                                                               ui::Bitmap::kLargestPictureFile - plain - chunk + 1));
  EXPECT_FALSE(kept.LoadFromFile(over));
  EXPECT_EQ(kept.Width(), 2);
}

// A PNG of 16 x 16 pixels whose data inflates to 8 MiB (from 50 KiB) is
// refused: the data must fit the picture its header declares. Pictures whose
// data fits load, interlaced ones included.
TEST_F(PictureFiles, PngDataThatInflatesPastItsPictureIsRefused) {
  ui::Bitmap loaded(2, 2);
  const std::string bomb = Write("bomb.png", PngBuilder::File(16, 16, 2, false, PngBuilder::Zeros(32768)));
  EXPECT_LT(std::filesystem::file_size(bomb), 64u * 1024);
  EXPECT_FALSE(loaded.LoadFromFile(bomb));
  EXPECT_EQ(loaded.Width(), 2);

  // The same header with the 784 bytes of rows it needs, all zero, loads black.
  const std::string zeros = Write("zeros.png", PngBuilder::File(16, 16, 2, false, PngBuilder::Stored(std::string(784, '\0'))));
  ASSERT_TRUE(loaded.LoadFromFile(zeros));
  EXPECT_EQ(loaded.Width(), 16);
  EXPECT_EQ(loaded.Pixel(15, 15), 0u);

  // Interlaced: the rows of the seven passes, each row with its filter byte,
  // built from the pixel rule pass by pass.
  struct Pass {
    int x, y, dx, dy;
  };
  const Pass passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::string rows;
  for (const Pass& p : passes) {
    for (int y = p.y; y < 16; y += p.dy) {
      rows += '\0';
      for (int x = p.x; x < 16; x += p.dx) rows += std::string{static_cast<char>(x), static_cast<char>(y), 7};
    }
  }
  ASSERT_GT(rows.size(), RgbRows().size());  // more filter bytes than the plain rows
  const std::string interlaced = Write("interlaced.png", PngBuilder::File(16, 16, 2, true, PngBuilder::Stored(rows)));
  ASSERT_TRUE(loaded.LoadFromFile(interlaced));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(loaded.Pixel(x, y), 0x070000u | (y << 8) | x) << x << "," << y;
  }
}

TEST(CanvasTest, APictureLargerThanTheBoundIsRefusedBeforeItIsDecoded) {
  const auto folder = std::filesystem::temp_directory_path();
  const std::string id = std::to_string(::getpid());
  const std::string fits = (folder / ("qel_canvas_fits_" + id + ".png")).string();
  const std::string wide = (folder / ("qel_canvas_wide_" + id + ".png")).string();
  ASSERT_TRUE(ui::Bitmap(ui::Bitmap::kLargestPictureSide, 1).SavePng(fits));
  ASSERT_TRUE(ui::Bitmap(1, ui::Bitmap::kLargestPictureSide + 1).SavePng(wide));
  ui::Bitmap loaded(2, 2);
  EXPECT_FALSE(loaded.LoadFromFile(wide));
  EXPECT_EQ(loaded.Width(), 2);
  EXPECT_TRUE(loaded.LoadFromFile(fits));
  EXPECT_EQ(loaded.Width(), ui::Bitmap::kLargestPictureSide);
  std::filesystem::remove(fits);
  std::filesystem::remove(wide);
}

// Windows bitmaps built field by field: the file header, an info header of
// 12, 40, 56, 108 or 124 bytes, the bytes between it and the data (bit field masks,
// the colour table), and the rows, bottom row first unless the height is
// negative, each padded to 4 bytes.
struct BmpBuilder {
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t declared = 0;       // colours the header declares (0: as many as the bits reach)
  std::string masks;           // red, green, blue and alpha of a header of 56 bytes or more
  std::string table;           // what lies between the header and the data
  int64_t offset = -1;         // the data offset (-1: the table's end); the rows start there or at the table's end
  std::function<uint32_t(int, int)> pixel;  // the stored value of pixel (x, y), y from the top
  bool lastPadding = true;     // the last row's padding is in the file
  int rowsHeld = -1;           // rows the file holds (-1: all)

  // The bit field masks of 16-bit pixels of 5, 6 and 5 bits of red, green and
  // blue, as they follow a 40-byte header.
  static inline const std::string kMasks565 = std::string("\x00\xF8\0\0\xE0\x07\0\0\x1F\0\0\0", 12);
  // A picture of colour indices with a table of the colours given (and a
  // 40-byte header).
  static BmpBuilder Indexed(int32_t width, int32_t height, uint16_t bits, const std::vector<uint32_t>& colours,
                            std::function<uint32_t(int, int)> pixel) {
    BmpBuilder bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.bits = bits;
    bmp.declared = static_cast<uint32_t>(colours.size());
    bmp.table = bmp.Colours(colours);
    bmp.pixel = std::move(pixel);
    return bmp;
  }
  static std::string Little(uint64_t value, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  }
  // Colour table entries of 0x00BBGGRR colours: blue, green, red and a zero
  // byte each, or without the zero byte for the 12-byte header.
  std::string Colours(const std::vector<uint32_t>& colours) const {
    std::string bytes;
    for (uint32_t c : colours) {
      bytes += Little(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF), headerSize == 12 ? 3 : 4);
    }
    return bytes;
  }
  std::string Bytes() const {
    std::string info = Little(headerSize, 4);
    if (headerSize == 12) {
      info += Little(static_cast<uint16_t>(width), 2) + Little(static_cast<uint16_t>(height), 2) + Little(1, 2) +
              Little(bits, 2);
    } else {
      info += Little(static_cast<uint32_t>(width), 4) + Little(static_cast<uint32_t>(height), 4) + Little(1, 2) +
              Little(bits, 2) + Little(compression, 4) + Little(0, 4) + Little(2835, 4) + Little(2835, 4) +
              Little(declared, 4) + Little(0, 4);
      if (headerSize >= 56) info += masks + std::string(headerSize - 40 - masks.size(), '\0');
    }
    const int rows = height < 0 ? -height : height;
    const size_t rowBytes = (static_cast<size_t>(width) * bits + 7) / 8;
    std::string data;
    for (int stored = 0; stored < (rowsHeld < 0 ? rows : rowsHeld); ++stored) {
      const int y = height < 0 ? stored : rows - 1 - stored;
      std::string row(rowBytes, '\0');
      for (int x = 0; x < width; ++x) {
        const uint32_t value = pixel(x, y);
        if (bits < 8) {
          row[x * bits / 8] = static_cast<char>(row[x * bits / 8] | value << (8 - bits - x * bits % 8));
        } else {
          row.replace(x * bits / 8, bits / 8, Little(value, bits / 8));
        }
      }
      if (lastPadding || stored + 1 < rows) row.resize((rowBytes + 3) / 4 * 4, '\0');
      data += row;
    }
    const uint64_t start = offset >= 0 ? static_cast<uint64_t>(offset) : 14 + info.size() + table.size();
    std::string file = "BM" + Little(start + data.size(), 4) + Little(0, 4) + Little(start, 4) + info + table;
    file.resize(std::max<size_t>(file.size(), start), '\0');
    return file + data;
  }
};

// A field of n bits widened to 8, its high bits repeated below it, as the image
// library widens the bit fields of 16-bit pixels.
uint32_t Widen(uint32_t value, int n) { return ((value << (8 - n)) | (value >> (2 * n - 8))) & 0xFF; }

// The seven colours of the program's pictures.
const std::vector<uint32_t> kSeven = {0x000000, 0x006030, 0x008000, 0x282828, 0x808080, 0xC0C0C0, 0xFFFFFF};

// Pictures whose pixels the file does not hold, or that are not pictures the
// program reads, are refused before they are decoded: the image library would
// draw a pixel whose colour index lies past the colour table from whatever its
// memory held (one file gave two different pictures in three decodes), and
// reads what lies past the end of the file as zeros.
TEST_F(PictureFiles, APictureIsRefusedWhenItsFileDoesNotHoldItsPixels) {
  struct Case {
    const char* what;
    std::string file;
  };
  std::vector<Case> cases;
  // The fuzz target's finding: an 8-bit header cut short after its bits, with
  // data offset 0, no colour table and no rows.
  cases.push_back({"8-bit header with data offset 0 and nothing after",
                   std::string("\x42\x4d\x22\x02\x01\x00\x00\x00\x00\xf0\x00\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00"
                               "\x00\x06\x01\x00\x00\x01\x00\x08",
                               29)});
  auto add = [&cases](const char* what, const BmpBuilder& bmp) { cases.push_back({what, bmp.Bytes()}); };
  // As the program's own pictures: 8 bits, a table of seven colours.
  const BmpBuilder seven =
      BmpBuilder::Indexed(31, 30, 8, kSeven, [](int x, int y) { return static_cast<uint32_t>(x + 7 * y) % 7; });
  BmpBuilder b = seven;
  b.pixel = [](int x, int y) { return static_cast<uint32_t>(7 + x * 8 + y) % 256; };
  add("8-bit, 7 colours, pixels of indices 7 to 255", b);
  b = seven;
  b.pixel = [](int x, int y) { return x == 30 && y == 29 ? 7u : 0u; };
  add("8-bit, 7 colours, one pixel of index 7 at the end of the data", b);
  b = seven;
  b.declared = 0;
  b.table.clear();
  b.pixel = [](int, int) { return 0u; };
  add("8-bit without a colour table", b);
  b = seven;
  b.offset = 50;
  add("8-bit, data offset inside the header", b);
  b = seven;
  b.declared = 2;
  add("8-bit, header declares 2 of the 7 colours the table holds, pixels up to index 6", b);
  b = seven;
  b.height = -30;
  b.pixel = [](int x, int y) { return x == 0 && y == 0 ? 200u : 0u; };
  add("8-bit top row first, the first pixel of index 200", b);
  b = seven;
  b.rowsHeld = 29;
  add("8-bit, a row short", b);
  std::string late = seven.Bytes();
  late.replace(10, 4, BmpBuilder::Little(late.size() - 10, 4));
  cases.push_back({"8-bit, data offset 10 bytes before the end of the file", late});
  add("4-bit, 2 colours, pixels of index 5",
      BmpBuilder::Indexed(31, 30, 4, {0x000000, 0xFFFFFF}, [](int x, int) { return x == 3 ? 5u : 1u; }));
  add("1-bit, 1 colour, pixels of index 1",
      BmpBuilder::Indexed(31, 30, 1, {0xFFFFFF}, [](int x, int) { return x % 2 ? 1u : 0u; }));
  b = seven;
  b.headerSize = 12;
  b.table.clear();
  for (int i = 0; i < 256; ++i) b.table += std::string(3, static_cast<char>(i));
  b.pixel = [](int x, int) { return x == 5 ? 255u : 0u; };
  add("8-bit, 12-byte header, 256 colours, a pixel of index 255 (the decoder fills 252)", b);
  b.bits = 1;
  b.table = b.Colours({0x000000, 0xFFFFFF});
  b.pixel = [](int x, int) { return x % 2 ? 1u : 0u; };
  add("1-bit, 12-byte header, 2 colours (the decoder fills none)", b);
  BmpBuilder rgb;
  rgb.width = 5;
  rgb.height = 4;
  rgb.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 0x10203 + y * 0x40000); };
  b = rgb;
  b.rowsHeld = 3;
  add("24-bit, a row short", b);
  b = rgb;
  b.declared = 2;
  b.table = b.Colours({0x000000, 0xFFFFFF});
  add("24-bit with a colour table (the decoder takes none there)", b);
  b = rgb;
  b.bits = 16;
  b.compression = 3;
  b.table = BmpBuilder::kMasks565;
  b.pixel = [](int x, int y) { return static_cast<uint32_t>(x * 0x841 + y); };
  b.rowsHeld = 3;
  add("16-bit bit fields, a row short", b);
  b = rgb;
  b.bits = 32;
  b.rowsHeld = 2;
  add("32-bit, two rows short", b);

  // A picture of colour indices in a PNG file: the library's table, too, holds
  // only the entries of the file's PLTE chunk.
  std::string indices;
  for (int y = 0; y < 4; ++y) indices += std::string{0, 0, 1, 2, static_cast<char>(y == 3 ? 3 : 0)};
  const std::string three = PngBuilder::Chunk("PLTE", std::string("\x00\x00\x00\xFF\xFF\xFF\x00\x80\x00", 9));
  cases.push_back(
      {"PNG, 3 colours, a pixel of index 3", PngBuilder::File(4, 4, 3, false, PngBuilder::Stored(indices), 0, three)});
  std::string inside = indices;
  inside[4 * 5 - 1] = 2;
  cases.push_back({"PNG, 3 colours, 4 transparencies",
                   PngBuilder::File(4, 4, 3, false, PngBuilder::Stored(inside), 0,
                                    three + PngBuilder::Chunk("tRNS", std::string(4, '\xFF')))});
  std::string past = PngBuilder::File(4, 4, 3, false, PngBuilder::Stored(inside), 0, three);
  past.replace(past.find("IDAT") - 4, 4, std::string("\x41\x54\x00\x0F", 4));
  cases.push_back({"PNG whose IDAT chunk says it holds 1 GiB", past});
  cases.push_back(
      {"PNG, two colour tables", PngBuilder::File(4, 4, 3, false, PngBuilder::Stored(inside), 0, three + three)});

  // Formats the program neither writes nor has pictures in.
  cases.push_back({"PPM", "P6\n2 1\n255\n" + std::string("\x10\x20\x30\x40\x50\x60", 6)});
  cases.push_back({"GIF", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00\x2C\x00\x00\x00\x00"
                                      "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
                                      35)});
  cases.push_back({"TGA", std::string("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x01\x00\x18\x00", 18) +
                              std::string("\x10\x20\x30", 3)});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::Bitmap kept(2, 3, 0x123456);
    EXPECT_FALSE(kept.LoadFromFile(Write("picture", c.file)));
    EXPECT_EQ(kept.Width(), 2);
    EXPECT_EQ(kept.Pixels(), std::vector<uint32_t>(6, 0x123456));
  }
}

// Small pictures of every form the reader takes load pixel for pixel.
TEST_F(PictureFiles, SmallPicturesOfEveryFormLoadPixelForPixel) {
  struct Case {
    const char* what;
    std::string file;
    int width, height;
    std::function<uint32_t(int, int)> colour;  // 0x00BBGGRR of pixel (x, y), y from the top
  };
  std::vector<Case> cases;
  auto add = [&cases](const char* what, const BmpBuilder& bmp, std::function<uint32_t(int, int)> colour) {
    cases.push_back({what, bmp.Bytes(), bmp.width, bmp.height < 0 ? -bmp.height : bmp.height, std::move(colour)});
  };
  const std::vector<uint32_t> seven = kSeven;
  add("1-bit, 2 colours, 9 pixels a row",
      BmpBuilder::Indexed(9, 3, 1, {0x0000FF, 0x00FF00}, [](int x, int y) { return static_cast<uint32_t>(x + y) % 2; }),
      [](int x, int y) { return (x + y) % 2 ? 0x00FF00u : 0x0000FFu; });
  add("4-bit, 3 colours",
      BmpBuilder::Indexed(5, 3, 4, {0x0000FF, 0x00FF00, 0xFF0000},
                          [](int x, int y) { return static_cast<uint32_t>(x + y) % 3; }),
      [](int x, int y) { return 0xFFu << (8 * ((x + y) % 3)); });
  BmpBuilder b =
      BmpBuilder::Indexed(3, 2, 8, kSeven, [](int x, int y) { return static_cast<uint32_t>(x + 3 * y) % 7; });
  add("8-bit, 7 colours, as the program's pictures", b, [seven](int x, int y) { return seven[(x + 3 * y) % 7]; });
  b.table += std::string(6, '\x55');
  add("8-bit, 7 colours and 6 bytes before the data", b, [seven](int x, int y) { return seven[(x + 3 * y) % 7]; });
  b.height = -2;
  b.table = b.Colours(kSeven);
  add("8-bit top row first", b, [seven](int x, int y) { return seven[(x + 3 * y) % 7]; });
  b.width = b.height = 16;
  b.declared = 0;
  b.table.clear();
  for (int i = 0; i < 256; ++i) b.table += BmpBuilder::Little(static_cast<uint32_t>(i) * 0x010101, 4);
  b.pixel = [](int x, int y) { return static_cast<uint32_t>(x + 16 * y); };
  auto grey = [](int x, int y) { return static_cast<uint32_t>(x + 16 * y) * 0x010101; };
  add("8-bit, 256 colours, declared as 0", b, grey);
  b.headerSize = 108;
  add("8-bit, 256 colours, 108-byte header", b, grey);
  b.headerSize = 12;
  b.width = 6;
  b.height = 2;
  b.bits = 4;
  b.table.clear();
  for (int i = 0; i < 16; ++i) b.table += std::string(3, static_cast<char>(i * 17));
  b.pixel = [](int x, int y) { return static_cast<uint32_t>(x + 6 * y); };
  add("4-bit, 12-byte header, 16 colours, indices 0 to 11", b,
      [](int x, int y) { return static_cast<uint32_t>(x + 6 * y) * 17 * 0x010101; });

  BmpBuilder rgb;
  rgb.width = 3;
  rgb.height = 2;
  rgb.pixel = [](int x, int y) { return static_cast<uint32_t>(0x102030 + x * 0x40 + y * 0x4000); };
  // Stored blue, green, red: the bitmap's colour is the stored value's bytes turned round.
  auto turned = [](uint32_t v) { return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF); };
  auto stored = [turned](int x, int y) { return turned(0x102030 + x * 0x40 + y * 0x4000); };
  add("24-bit, 3 pixels a row", rgb, stored);
  b = rgb;
  b.height = -2;
  add("24-bit top row first", b, stored);
  b = rgb;
  b.lastPadding = false;
  add("24-bit, the last row's padding missing", b, stored);
  b = rgb;
  b.headerSize = 12;
  add("24-bit, 12-byte header", b, stored);
  b = rgb;
  b.bits = 32;
  add("32-bit", b, stored);
  b.headerSize = 124;
  b.compression = 3;
  b.masks = BmpBuilder::Little(0xFF0000, 4) + BmpBuilder::Little(0xFF00, 4) + BmpBuilder::Little(0xFF, 4) +
            BmpBuilder::Little(0xFF000000, 4);
  add("32-bit bit fields, 124-byte header", b, stored);
  b = rgb;
  b.bits = 16;
  b.pixel = [](int x, int y) { return static_cast<uint32_t>(((x * 10) << 10) | ((y * 31) << 5) | (31 - x)); };
  add("16-bit, 5 bits a colour", b,
      [](int x, int y) { return Widen(x * 10, 5) | (Widen(y * 31, 5) << 8) | (Widen(31 - x, 5) << 16); });
  b.compression = 3;
  b.table = BmpBuilder::kMasks565;
  b.pixel = [](int x, int y) { return static_cast<uint32_t>(((x * 10) << 11) | ((y * 63) << 5) | (31 - x)); };
  add("16-bit bit fields, 5, 6 and 5 bits", b,
      [](int x, int y) { return Widen(x * 10, 5) | (Widen(y * 63, 6) << 8) | (Widen(31 - x, 5) << 16); });
  // Bit fields whose masks the 56-byte header holds: the rows follow the
  // header, or other bytes lie between it and the data offset (here the masks
  // of 5 bits each, which are not this picture's).
  BmpBuilder v3 = b;
  v3.headerSize = 56;
  v3.table.clear();
  v3.masks = BmpBuilder::Little(0xF800, 4) + BmpBuilder::Little(0x07E0, 4) + BmpBuilder::Little(0x001F, 4) +
             BmpBuilder::Little(0, 4);
  add("16-bit bit fields, 5, 6 and 5 bits, masks in a 56-byte header", v3,
      [](int x, int y) { return Widen(x * 10, 5) | (Widen(y * 63, 6) << 8) | (Widen(31 - x, 5) << 16); });
  v3.table = std::string("\x00\x7C\0\0\xE0\x03\0\0\x1F\0\0\0", 12);
  v3.height = -2;
  add("16-bit bit fields, masks in a 56-byte header, other bytes after it, top row first", v3,
      [](int x, int y) { return Widen(x * 10, 5) | (Widen(y * 63, 6) << 8) | (Widen(31 - x, 5) << 16); });
  v3 = rgb;
  v3.headerSize = 56;
  v3.bits = 32;
  v3.compression = 3;
  v3.masks = BmpBuilder::Little(0xFF, 4) + BmpBuilder::Little(0xFF00, 4) + BmpBuilder::Little(0xFF0000, 4) +
             BmpBuilder::Little(0xFF000000, 4);
  v3.pixel = [](int x, int y) { return static_cast<uint32_t>(0x80102030 + x * 0x40 + y * 0x4000); };
  add("32-bit bit fields, red in the low byte, masks in a 56-byte header", v3,
      [](int x, int y) { return static_cast<uint32_t>(0x102030 + x * 0x40 + y * 0x4000); });
  v3.table = std::string(8, '\x55');
  add("32-bit bit fields, masks in a 56-byte header, other bytes after it", v3,
      [](int x, int y) { return static_cast<uint32_t>(0x102030 + x * 0x40 + y * 0x4000); });

  // PNG files of colour indices: a table as long as the indices reach, and a
  // shorter one whose colours hold every pixel.
  std::string indices;
  for (int y = 0; y < 3; ++y) indices += std::string{0, static_cast<char>(y), 1, 2};
  std::string all;
  for (int i = 0; i < 256; ++i) all += std::string(3, static_cast<char>(255 - i));
  const std::string rows = PngBuilder::Stored(indices);
  cases.push_back({"PNG, 256 colours", PngBuilder::File(3, 3, 3, false, rows, 0, PngBuilder::Chunk("PLTE", all)), 3, 3,
                   [](int x, int y) { return (255u - (x == 0 ? y : x)) * 0x010101; }});
  const std::string three("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00", 9);  // blue, green, red
  cases.push_back({"PNG, 3 colours", PngBuilder::File(3, 3, 3, false, rows, 0, PngBuilder::Chunk("PLTE", three)), 3, 3,
                   [](int x, int y) { return std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}[x == 0 ? y : x]; }});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::Bitmap loaded;
    ASSERT_TRUE(loaded.LoadFromFile(Write("picture", c.file)));
    ASSERT_EQ(loaded.Width(), c.width);
    ASSERT_EQ(loaded.Height(), c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(loaded.Pixel(x, y), c.colour(x, y)) << x << "," << y;
    }
  }
}

}  // namespace
