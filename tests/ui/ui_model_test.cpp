#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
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

}  // namespace
