#include "app/config_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "support/fake_module.h"
#include "support/fixture.h"

namespace {

using Strings = std::vector<std::string>;

// A chip with a lock-bit row, a fixed row of each kind, a row linked to choice
// list 1 and an address-space table.
class ConfigGridTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    Strings script(7);
    EmitAddressSpaceBlock(0x7FFF, script.data());
    Strings rest = {
        "$Radio1:02,Oscillator(振荡)", "Item0", "Item1", "Item2", "Item3",
        "$Grid1:",
        "n=Lock(加密),v=1,a=0,b=0",        // row 0
        "n=!NoSet,v=0,a=0,b=1",            // row 1: must not become 1
        "n=*NoClear,v=1,a=0,b=2",          // row 2: must not become 0
        "n=Osc0,v=0,c=1,m=0x01,a=1,b=0",   // row 3: bit 0 of list 1's index
        "$end",
    };
    script.insert(script.end(), rest.begin(), rest.end());
    module.script = script;
    module.Bind();
    modifiedFlags = 0;
  }
  std::string State(int row) const { return MainForm->StringGrid1->Cell(1, row); }
  std::string Text(int row) const { return MainForm->StringGrid1->Cell(2, row); }
  TMainForm& form() { return *MainForm; }

  qeltest::FakeModule module;
};

TEST_F(ConfigGridTest, BoundState) {
  EXPECT_EQ(optionRecord[0], 0xFFFFFFFDu);  // row 1 (bit 1) is 0
  EXPECT_EQ(optionRecord[1], 0xFFFFFFFEu);  // row 3 is 0: it clears bit 0 of list 1's index (2 stays 2)
  EXPECT_EQ(form().suiComboBoxCfg1->ItemIndex(), 2);
  EXPECT_EQ(optionRecord[128], 2u);
  EXPECT_EQ(Text(3), "Item2");
  EXPECT_EQ(Text(0), "Disable");
}

// On a page as low as the window's least height leaves it or higher, the chip's
// name and package stand on the page's last line, and the grid and the option
// words reach down to just above it (the rows they cannot show scroll).
TEST_F(ConfigGridTest, TheGridsAndTheChipLineFitThePageTheyAreGiven) {
  const ui::Rect gridAsMade = form().Panel3->Bounds();
  for (int height : {330, 360, 700}) {
    SCOPED_TRACE(height);
    form().TabSheet2->SetSize(566, height);
    form().TabSheet2->Resized();
    const ui::Rect grid = form().Panel3->Bounds();
    const ui::Rect words = form().Panelw->Bounds();
    EXPECT_EQ(grid.top, gridAsMade.top);
    EXPECT_EQ(grid.left, gridAsMade.left);
    EXPECT_EQ(grid.width, gridAsMade.width);
    EXPECT_EQ(words.top, grid.top);
    EXPECT_EQ(words.height, grid.height);
    for (const ui::Label* label : {form().TypeName, form().Package}) {
      const ui::Rect line = label->Bounds();
      EXPECT_GT(line.height, 0) << label->Name();
      EXPECT_LE(line.top + line.height, height) << label->Name();
      EXPECT_LT(grid.top + grid.height, line.top) << label->Name();
      EXPECT_GE(line.top + line.height, height - 8) << label->Name();  // on the last line
    }
  }
}

// Each chip's grid starts at its first row and column, whatever was current or
// scrolled to before.
TEST_F(ConfigGridTest, AChipChosenAfterAnotherShowsItsGridFromTheFirstRow) {
  ui::StringGrid* grid = form().StringGrid1;
  grid->SetCurrent(2, 3);
  grid->SetTopRow(2);
  const unsigned requests = grid->TopRowRequests();
  module.Bind();
  EXPECT_EQ(grid->Row(), 0);
  EXPECT_EQ(grid->Col(), 1);
  EXPECT_EQ(grid->TopRow(), 0);
  EXPECT_GT(grid->TopRowRequests(), requests);
}

TEST_F(ConfigGridTest, MouseTogglesUnlockedRows) {
  form().StringGrid1->MouseDownOnCell(1, 0);
  EXPECT_EQ(State(0), "0");
  EXPECT_EQ(Text(0), "Enable");
  EXPECT_EQ(optionRecord[0], 0xFFFFFFFCu);
  EXPECT_EQ(modifiedFlags, 2);
  form().StringGrid1->MouseDownOnCell(2, 0, ui::MouseButton::Right);
  EXPECT_EQ(State(0), "1");
  EXPECT_EQ(optionRecord[0], 0xFFFFFFFDu);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(ConfigGridTest, LockedRowsRefuseTheMouse) {
  form().StringGrid1->MouseDownOnCell(1, 1);
  form().StringGrid1->MouseDownOnCell(1, 2);
  EXPECT_EQ(MessageTexts(), (Strings{"Don't change this bit to 1!", "Don't change this bit to 0!"}));
  EXPECT_EQ(State(1), "0");
  EXPECT_EQ(State(2), "1");
  EXPECT_EQ(modifiedFlags, 0);
  // The keys are not locked.
  form().StringGrid1->SetCurrent(1, 1);
  form().StringGrid1->KeyDown(ui::Vk1);
  EXPECT_EQ(State(1), "1");
  EXPECT_EQ(optionRecord[0], 0xFFFFFFFFu);
}

TEST_F(ConfigGridTest, StateCellWithAnotherTextIsLeftAlone) {
  form().StringGrid1->SetCell(1, 0, "x");
  form().StringGrid1->MouseDownOnCell(1, 0);
  EXPECT_EQ(State(0), "x");
  EXPECT_EQ(modifiedFlags, 0);
}

TEST_F(ConfigGridTest, Keys) {
  const struct {
    int key;
    const char* before;
    const char* after;
  } cases[] = {
      {ui::Vk0, "1", "0"}, {ui::Vk1, "0", "1"}, {ui::VkReturn, "0", "1"}, {ui::VkReturn, "1", "0"},
      {ui::VkReturn, "x", "x"}, {'A', "0", "0"}, {ui::VkDown, "1", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " on " + c.before);
    form().StringGrid1->SetCell(1, 0, c.before);
    modifiedFlags = 0;
    form().StringGrid1->SetCurrent(1, 0);
    form().StringGrid1->KeyDown(c.key);
    EXPECT_EQ(State(0), c.after);
    EXPECT_EQ(modifiedFlags, 2);  // every key derives the words again
    EXPECT_EQ(optionRecord[0] & 1u, std::string(c.after) == "1" ? 1u : 0u);
  }
}

TEST_F(ConfigGridTest, LinkedRowMovesItsListButNotTheChoiceWord) {
  form().StringGrid1->MouseDownOnCell(1, 3);
  EXPECT_EQ(State(3), "1");
  EXPECT_EQ(form().suiComboBoxCfg1->ItemIndex(), 3);
  EXPECT_EQ(Text(3), "Item3");
  EXPECT_EQ(optionRecord[128], 2u);
  // The next change of the list brings the words in line; words 128.. are only
  // written there. The list shows what word 128 held until then.
  form().suiComboBoxCfg1->Choose(1);
  EXPECT_EQ(optionRecord[128], 1u);
  EXPECT_EQ(State(3), "1");
  EXPECT_EQ(Text(3), "Item1");
  EXPECT_EQ(optionRecord[1], 0xFFFFFFFFu);
  EXPECT_EQ(modifiedFlags, 2);
  form().suiComboBoxCfg1->Choose(2);
  EXPECT_EQ(State(3), "0");
  EXPECT_EQ(optionRecord[1], 0xFFFFFFFEu);
  EXPECT_EQ(Text(3), "Item2");
}

TEST_F(ConfigGridTest, OptionWordsTypedIntoTheTable) {
  form().StringGridWord->TypeIntoCell(1, 1, "FFFF");
  EXPECT_EQ(optionRecord[65], 0xFFFFu);
  form().StringGridWord->TypeIntoCell(1, 0, "zz");
  EXPECT_EQ(optionRecord[64], 0u);
  form().StringGridWord->TypeIntoCell(1, 2, "123456789");
  EXPECT_EQ(optionRecord[66], 0x23456789u);
  EXPECT_EQ(modifiedFlags, 0);
}

TEST_F(ConfigGridTest, WordsShownInTheViews) {
  optionRecord[0] = 0xFFFFFFFAu;  // bits 0 and 2 clear
  optionRecord[1] = 0;
  optionRecord[64] = 0x12;
  optionRecord[65] = 0x1234;
  optionRecord[66] = 0x12345;
  ShowOptionsInGrids(form());
  EXPECT_EQ(State(0), "0");
  EXPECT_EQ(State(1), "1");
  EXPECT_EQ(State(2), "0");
  EXPECT_EQ(State(3), "0");
  EXPECT_EQ(form().StringGridWord->Cell(1, 0), "12");
  EXPECT_EQ(form().StringGridWord->Cell(1, 1), "1234");
  EXPECT_EQ(form().StringGridWord->Cell(1, 2), "012345");
  EXPECT_EQ(optionRecord[0], 0xFFFFFFFAu);
}

TEST_F(ConfigGridTest, SetAddressWords) {
  optionRecord[64] = 5;
  SetAddressWords(0x7FFF);
  EXPECT_EQ(optionRecord[64], 0u);
  EXPECT_EQ(optionRecord[65], 0x7FFFu);
  EXPECT_EQ(optionRecord[66], 0u);
  EXPECT_EQ(form().StringGridWord->Cell(1, 0), "00");
  EXPECT_EQ(form().StringGridWord->Cell(1, 1), "7fff");
  EXPECT_EQ(form().StringGridWord->Cell(1, 2), "00");
}

TEST(AddressSpaceBlock, WritesSevenLines) {
  Strings lines(9, "keep");
  EXPECT_EQ(EmitAddressSpaceBlock(0x1FFFF, lines.data()), 7);
  EXPECT_EQ(lines, (Strings{"$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000",
                            "Chip End  (终止)", "1ffff", "Buffer Start", "00000", "keep", "keep"}));
  EmitAddressSpaceBlock(0x3FF, lines.data());
  EXPECT_EQ(lines[4], "003ff");
  EmitAddressSpaceBlock(-1, lines.data());
  EXPECT_EQ(lines[4], "ffffffff");
}

class GridRangeTest : public qeltest::ProgramFixture {
 protected:
  qeltest::FakeModule module;
};

TEST_F(GridRangeTest, WordIndexOutOfRangeStopsTheDerivation) {
  const struct {
    const char* what;
    const char* badRow;
  } cases[] = {{"above the record", "n=Bad,v=0,a=144,b=0"}, {"negative", "n=Bad,v=0,a=-1,b=0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ClearMessages();
    module.script = {"$Grid1:", "n=A,v=0,a=0,b=0", c.badRow, "n=B,v=0,a=0,b=1", "$end"};
    module.Bind();
    EXPECT_EQ(MessageTexts(), Strings{"Out of range! "});
    EXPECT_EQ(optionRecord[0], 0xFFFFFFFEu);  // row 0 derived, row 2 not reached
  }
  // Option words take bits too; the last word of the record is in range.
  ui.ClearMessages();
  module.script = {"$Grid1:", "n=A,v=0,a=143,b=3", "$end"};
  module.Bind();
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(optionRecord[143], 0u);  // cleared bit of an all-zero word
}

TEST_F(GridRangeTest, ShowingWordsAbove64IsOutOfRange) {
  module.script = {"$Grid1:", "n=A,v=1,a=0,b=0", "n=B,v=1,a=65,b=0", "n=C,v=1,a=0,b=1", "$end"};
  module.Bind();
  ui.ClearMessages();
  optionRecord[0] = 0;
  ShowOptionsInGrids(*MainForm);
  EXPECT_EQ(MessageTexts(), Strings{"Out of range! "});
  EXPECT_EQ(MainForm->StringGrid1->Cell(1, 0), "0");
  EXPECT_EQ(MainForm->StringGrid1->Cell(1, 2), "1");  // not reached
}

TEST_F(GridRangeTest, OneRowGridShowsItsText) {
  module.script = {"$Grid1:", "n=Only,v=0,0=Zero*零,1=One*一,a=0,b=0", "$end"};
  module.Bind();
  EXPECT_EQ(MainForm->StringGrid1->Cell(2, 0), "Zero");
  languageFlag = 1;
  MainForm->StringGrid1->MouseDownOnCell(1, 0);
  EXPECT_EQ(MainForm->StringGrid1->Cell(2, 0), "一");
}

TEST_F(GridRangeTest, HiddenGridDerivesNothing) {
  module.script = {"$Fonc:", "$end"};
  module.Bind();
  optionRecord[0] = 0x1234;
  ApplyGridToOptions(*MainForm);
  EXPECT_EQ(optionRecord[0], 0x1234u);
}

}  // namespace
