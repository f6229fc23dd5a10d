#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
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
                          size_t padding = 0) {
    std::string header;
    Put32(header, width);
    Put32(header, height);
    header += std::string{8, static_cast<char>(colour), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
    std::string file = "\x89PNG\r\n\x1a\n" + Chunk("IHDR", header);
    if (padding > 0) file += Chunk("tEXt", "Comment" + std::string(padding - 7, '\0'));
    return file + Chunk("IDAT", idat) + Chunk("IEND", "");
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
  static std::string Chunk(const char* type, const std::string& data) {
    std::string chunk;
    Put32(chunk, static_cast<uint32_t>(data.size()));
    chunk += type;
    chunk += data;
    Put32(chunk, 0);  // the CRC, which the image library does not check
    return chunk;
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

}  // namespace
