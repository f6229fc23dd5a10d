// The hex view of the buffer tab: line layouts, the page, the sum and the
// buttons, key navigation, the scroll bar and its hint, the in-place editor.
#include "app/buffer_view.h"

#include <cstring>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "support/fixture.h"

namespace {

using qeltest::ProgramFixture;

// The line heads of a full page from a start.
std::vector<std::string> PageHeads(int32_t start) {
  // Address n of the page is start + 16 * n, so PageHeads(0xFF00) runs from "  FF00:  " to "
  // FFF0:  ". The result stands for a full page only; shorter views spell out their heads in the
  // cases.
  std::vector<std::string> heads;
  for (int32_t line = 0; line < 16; ++line) {
    char head[16];
    const unsigned address = static_cast<unsigned>(start + 16 * line);
    // Both formats give nine characters: two blanks and four digits below 0x10000, six digits from
    // there on, then a colon and two blanks. LineHeads relies on that width when it cuts each line
    // at column 9.
    std::snprintf(head, sizeof head, address < 0x10000 ? "  %04X:  " : "%06X:  ", address);
    heads.push_back(head);
  }
  return heads;
}

// The helpers read RichEdit1, the pane that holds both the byte and the word view. They return
// what the pane shows, so a test has to redraw before it looks at lines after changing the buffer
// or the view addresses.
class BufferViewTest : public ProgramFixture {
 protected:
  ui::RichEdit& Pane() { return *MainForm->RichEdit1; }
  std::string Line(int n) { return Pane().LineText(n); }
  std::vector<std::string> LineHeads() {
    std::vector<std::string> heads;
    for (int i = 0; i < Pane().LineCount(); ++i) heads.push_back(Line(i).substr(0, 9));
    return heads;
  }
};

// The width of 75 is 9 for the head, 16 * 3 for the bytes with a blank after each, 2 more blanks
// and 16 characters. So byte i has its first digit in column 9 + 3 * i and its character in column
// 59 + i, which the editing and caret tests build on.
TEST_F(BufferViewTest, ByteViewLine) {
  const uint8_t bytes[16] = {0x00, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xFF,
                             0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37};
  std::memcpy(codeBuffer, bytes, 16);
  const std::string line = FormatByteViewLine(0);
  // Bytes 0x00, 0x1F, 0x80 and 0xFF show as dots, while 0x20 and 0x7F show as themselves. The
  // escape \x7F ends at the dot after it; a hexadecimal digit there would be read as part of the
  // escape.
  EXPECT_EQ(line, "  0000:  00 1F 20 41 7E 7F 80 FF 30 31 32 33 34 35 36 37   .. A~\x7F..01234567");
  EXPECT_EQ(line.size(), 75u);
  EXPECT_EQ(line.substr(0, 9), "  0000:  ");

  // The head changes from four digits to six between 0xFFF0 and 0x10000, and the line keeps its
  // length, so the columns stay where they are.
  const std::pair<int64_t, const char*> heads[] = {
      {0xFFF0, "  FFF0:  "}, {0x10000, "010000:  "}, {0x123450, "123450:  "}, {0xFFFFF0, "FFFFF0:  "}};
  for (const auto& [address, head] : heads) {
    const std::string text = FormatByteViewLine(address);
    EXPECT_EQ(text.substr(0, 9), head);
    EXPECT_EQ(text.size(), 75u);
  }
}

// Only 8 bytes are left at 0xFFFFF8. The missing ones leave 8 * 3 blanks in the digit columns and
// 8 in the character column, so the line is still 75 wide and the characters still begin in column
// 59.
TEST_F(BufferViewTest, ByteViewLinePastTheEndOfTheBuffer) {
  std::memset(codeBuffer + 0xFFFFF8, 0x41, 8);
  EXPECT_EQ(FormatByteViewLine(0xFFFFF8),
            "FFFFF8:  41 41 41 41 41 41 41 41 "
            "                          "
            "AAAAAAAA        ");
}

// The head counts words, so byte address 0x20 shows as 0010. Each word is read low byte first, 34
// 12 giving 1234, while the character column keeps the byte order. The width is 9 + 8 * 5 + 2 + 16
// = 67.
TEST_F(BufferViewTest, WordViewLine) {
  const uint8_t bytes[16] = {0x34, 0x12, 0x78, 0x56, 0x41, 0x42, 0x00, 0xFF,
                             0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};
  std::memcpy(codeBuffer + 0x20, bytes, 16);
  const std::string line = FormatWordViewLine(0x20);
  EXPECT_EQ(line, "  0010:  1234 5678 4241 FF00 0001 0002 0003 0004   4.xVAB..........");
  EXPECT_EQ(line.size(), 67u);
  // Words past the end of the buffer show as blanks.
  std::memset(codeBuffer + 0xFFFFF8, 0x11, 8);
  // The word address is 0xFFFFF8 / 2 = 0x7FFFFC, and the six-digit head is chosen by that halved
  // value.
  EXPECT_EQ(FormatWordViewLine(0xFFFFF8),
            "  7FFFFC:  1111 1111 1111 1111 "
            "                      "
            "........        ");
}

// RedrawHexView takes the wanted start and the last address from the globals and writes the start
// it really used back to viewStartAddress. The cases check both the lines drawn and that
// written-back start.
TEST_F(BufferViewTest, PageOfTheView) {
  struct PageCase {
    const char* name;
    int32_t start;
    int32_t last;
    std::vector<std::string> heads;
    int32_t startAfter;
  };
  // The latest start allowed is the line of the last address less 0xF0, but not below 0. For a
  // last address of 0x2F48 that is 0x2F40 - 0xF0 = 0x2E50; for 0x40 it would be negative, so the
  // view starts at 0 and has five lines. A last address past the buffer counts as 0xFFFFFF, which
  // gives 0xFFFF00.
  const PageCase cases[] = {
      {"a code area ending at 0x3F", 0, 0x3F, {"  0000:  ", "  0010:  ", "  0020:  ", "  0030:  "}, 0},
      {"a negative start", -5, 0x2F, {"  0000:  ", "  0010:  ", "  0020:  "}, 0},
      // A start on the last page is held back to the last full page: the pane is never left nearly empty.
      {"a start at the last address", 0xFFFF, 0xFFFF, PageHeads(0xFF00), 0xFF00},
      {"a start on the last line", 0xFFF0, 0xFFFF, PageHeads(0xFF00), 0xFF00},
      {"the last full page", 0xFF00, 0xFFFF, PageHeads(0xFF00), 0xFF00},
      {"a page before it", 0xFEF0, 0xFFFF, PageHeads(0xFEF0), 0xFEF0},
      {"an end inside a line", 0x3000, 0x2F48, PageHeads(0x2E50), 0x2E50},
      {"a start past a small view", 0x50, 0x40, {"  0000:  ", "  0010:  ", "  0020:  ", "  0030:  ", "  0040:  "}, 0},
      {"the end of the buffer", 0xFFFFE0, 0xFFFFFF, PageHeads(0xFFFF00), 0xFFFF00},
      {"a view reaching past the buffer", 0xFFFFF8, 0x7FFFFFFF, PageHeads(0xFFFF00), 0xFFFF00},
      {"a start past the buffer", 0x1000000, 0x7FFFFFFF, PageHeads(0xFFFF00), 0xFFFF00},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    viewStartAddress = c.start;
    viewLastAddress = c.last;
    RedrawHexView(*MainForm);
    EXPECT_EQ(LineHeads(), c.heads);
    EXPECT_EQ(viewStartAddress, c.startAfter);
  }
  // A full page holds 16 lines.
  viewStartAddress = 0;
  viewLastAddress = 0xFFFFFF;
  RedrawHexView(*MainForm);
  EXPECT_EQ(Pane().LineCount(), 16);
  EXPECT_EQ(Pane().Caret().line, 0);
  // A plain redraw leaves the caret on the first digit, column 9. RefreshBufferDisplay leaves it
  // one column earlier.
  EXPECT_EQ(Pane().Caret().column, 9);
}

TEST_F(BufferViewTest, WordViewInWordMode) {
  deviceOut[DeviceOutBufferMode] = BufferWords;
  codeBuffer[0x10] = 0xCD;
  codeBuffer[0x11] = 0xAB;
  RefreshBufferDisplay(*MainForm);
  EXPECT_EQ(Pane().LineCount(), 16);
  EXPECT_EQ(Line(1).substr(0, 14), "  0008:  ABCD ");
  EXPECT_EQ(Line(1).size(), 67u);
}

TEST_F(BufferViewTest, PaneForEachBufferMode) {
  struct ModeCase {
    int32_t mode;
    // A pointer to member names the pane without a form, so the expected pane can be compared with
    // the ones tried in the loop and applied to MainForm with ->*.
    ui::RichEdit* TMainForm::*pane;
  };
  // Mode 0 shares RichEdit1 with the byte and word modes.
  const ModeCase cases[] = {
      {BufferFuseMap, &TMainForm::RichEdit3}, {BufferJedecText, &TMainForm::RichEdit4},
      {BufferPane3, &TMainForm::RichEdit5},   {BufferBytes, &TMainForm::RichEdit1},
      {BufferWords, &TMainForm::RichEdit1},   {0, &TMainForm::RichEdit1},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    deviceOut[DeviceOutBufferMode] = static_cast<uint32_t>(c.mode);
    RefreshBufferDisplay(*MainForm);
    // All four panes are looked at for each mode, so a pane left visible from the previous mode
    // fails as well as a missing one.
    for (ui::RichEdit* TMainForm::*pane :
         {&TMainForm::RichEdit1, &TMainForm::RichEdit3, &TMainForm::RichEdit4, &TMainForm::RichEdit5}) {
      EXPECT_EQ((MainForm->*pane)->Visible(), pane == c.pane) << (MainForm->*pane)->Name();
    }
    // The scroll bar and Panel1 go with the hex pane and are hidden for the other three.
    const bool hex = c.pane == &TMainForm::RichEdit1;
    EXPECT_EQ(MainForm->ScrollBar1->Visible(), hex);
    EXPECT_EQ(MainForm->Panel1->Visible(), hex);
  }
}

TEST_F(BufferViewTest, RefreshPutsTheCaretBeforeTheFirstDigit) {
  viewStartAddress = 0x100;
  RefreshBufferDisplay(*MainForm);
  EXPECT_EQ(Pane().Caret().line, 0);
  // Column 8 is the last blank of the head. A digit typed there edits nothing until the caret is
  // moved on.
  EXPECT_EQ(Pane().Caret().column, 8);
  EXPECT_EQ(Line(0).substr(0, 9), "  0100:  ");
  EXPECT_GT(ui.PaintCount(), 0);
}

TEST_F(BufferViewTest, SumAndButtons) {
  // Start-up: 64 KiB of 0xFF and a code end of 0xFFFF.
  EXPECT_EQ(UpdateBufferSummary(*MainForm), 0xFF0000);
  // Edit2 shows the low 16 bits only: 0x10000 * 0xFF = 0xFF0000 gives 0000, though the returned
  // total is not zero.
  EXPECT_EQ(MainForm->Edit2->Text(), "Sum:  0000");
  EXPECT_EQ(MainForm->ButtonCode->Caption(), "Code: 0000 ~ FFFF");
  EXPECT_FALSE(MainForm->ButtonData->Visible());

  codeBuffer[0] = 0x12;  // 0xFF0000 - 0xFF + 0x12
  EXPECT_EQ(UpdateBufferSummary(*MainForm), 0xFEFF13);
  EXPECT_EQ(MainForm->Edit2->Text(), "Sum:  FF13");

  codeLastAddress = 0;  // unset: the whole first 64 KiB
  UpdateBufferSummary(*MainForm);
  // The default is written back to the global, not just used for this one sum.
  EXPECT_EQ(codeLastAddress, 0xFFFF);

  // The end of the data area is start + length - 1, here 0x2100 + 0x80 - 1 = 0x217F.
  deviceOut[DeviceOutDataStart] = 0x2100;
  deviceOut[DeviceOutDataLength] = 0x80;
  codeLastAddress = 0x1FFF;
  UpdateBufferSummary(*MainForm);
  EXPECT_EQ(MainForm->ButtonCode->Caption(), "Code: 0000 ~ 1FFF");
  EXPECT_EQ(MainForm->ButtonData->Caption(), "Data:2100 ~ 217F");
  EXPECT_TRUE(MainForm->ButtonData->Visible());

  // The label replaces the whole "Data:" prefix, so it has to bring its own colon.
  dataAreaLabel = "EEPROM:";
  UpdateBufferSummary(*MainForm);
  EXPECT_EQ(MainForm->ButtonData->Caption(), "EEPROM:2100 ~ 217F");

  deviceOut[DeviceOutDataLength] = 1;  // a data area of one byte gives no button
  UpdateBufferSummary(*MainForm);
  EXPECT_FALSE(MainForm->ButtonData->Visible());
}

// The total is 0x1000000 * 0xFF = 0xFF000000. It uses the top bit of 32, so it is compared as an
// unsigned value; its low 16 bits are 0.
TEST_F(BufferViewTest, SumOverTheWholeBufferStaysInside) {
  std::memset(codeBuffer, 0xFF, kCodeBufferSize);
  codeLastAddress = 0xFFFFFF;
  EXPECT_EQ(static_cast<uint32_t>(UpdateBufferSummary(*MainForm)), 0xFF000000u);
  EXPECT_EQ(MainForm->Edit2->Text(), "Sum:  0000");
  codeLastAddress = 0x7FFFFFFF;  // a code end past the buffer sums the buffer only
  EXPECT_EQ(static_cast<uint32_t>(UpdateBufferSummary(*MainForm)), 0xFF000000u);
}

TEST_F(BufferViewTest, NoSumForTextModes) {
  for (int32_t mode = 1; mode <= 7; ++mode) {
    deviceOut[DeviceOutBufferMode] = static_cast<uint32_t>(mode);
    // The marker text shows that Edit2 is left alone in these modes, which a result of 0 by itself
    // would not tell from a sum of 0.
    MainForm->Edit2->SetText("unchanged");
    EXPECT_EQ(UpdateBufferSummary(*MainForm), 0);
    EXPECT_EQ(MainForm->Edit2->Text(), "unchanged");
  }
}

// One typed key and its expected effect. With an address of -1 the fields before, after, redColumn
// and shown are not read, since the loop stops after checking that nothing changed.
struct EditCase {
  const char* name;
  int line;
  int column;
  char key;
  int64_t address;  // -1: nothing is edited
  uint8_t before;
  uint8_t after;
  int caretColumn;  // afterwards
  int redColumn;    // where the typed digit shows in red
  char shown;       // the byte's character afterwards
};

TEST_F(BufferViewTest, EditingDigitsInPlace) {
  // For a column from 9 to 55, (column - 9) / 3 is the byte and the remainder the digit: column 24
  // gives byte 5, first digit. Remainder 2 is the blank, which passes the key on to the next byte,
  // so column 11 edits column 12 and leaves the caret at 13. The blank in column 56 has no next
  // byte on its line, and the key does nothing.
  const EditCase cases[] = {
      {"'a' over the first digit of byte 0x25", 2, 24, 'a', 0x25, 0x3C, 0xAC, 25, 24, '.'},
      {"the second digit", 0, 10, '7', 0x00, 0x12, 0x17, 11, 10, '.'},
      {"the blank after a byte edits the next one", 0, 11, 'b', 0x01, 0x34, 0xB4, 13, 12, '.'},
      {"the last digit of a line", 1, 55, 'e', 0x1F, 0x20, 0x2E, 56, 55, '.'},
      {"a letter byte shows itself", 3, 9, '4', 0x30, 0x31, 0x41, 10, 9, 'A'},
      {"0x21 shows itself", 3, 9, '2', 0x30, 0x31, 0x21, 10, 9, '!'},
      {"a value of 0x20 shows as a dot", 3, 9, '2', 0x30, 0x30, 0x20, 10, 9, '.'},
      {"a character that is not a digit", 0, 9, 'g', -1, 0, 0, 9, -1, 0},
      {"a digit before the hexadecimal columns", 0, 8, '5', -1, 0, 0, 8, -1, 0},
      {"a digit after them", 0, 56, '5', -1, 0, 0, 56, -1, 0},
      {"a digit in the character column", 0, 60, '5', -1, 0, 0, 60, -1, 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The 0x100 bytes of the first page are refilled, so an edit from an earlier case cannot show
    // in this one.
    std::memset(codeBuffer, 0x5A, 0x100);
    if (c.address >= 0) codeBuffer[c.address] = c.before;
    // A bit other than bit 0 is set beforehand: an edit must add bit 0 and keep the rest, 4
    // becoming 5, and a refused key must leave 4.
    modifiedFlags = 4;
    viewStartAddress = 0;
    RedrawHexView(*MainForm);
    const std::vector<std::string> linesBefore = Pane().LineTexts();
    Pane().ClickAt(c.line, c.column);
    Pane().KeyPress(c.key);
    EXPECT_EQ(Pane().Caret().line, c.line);
    EXPECT_EQ(Pane().Caret().column, c.caretColumn);
    EXPECT_FALSE(Pane().HasSelection());
    if (c.address < 0) {
      EXPECT_EQ(Pane().LineTexts(), linesBefore);
      EXPECT_EQ(modifiedFlags, 4);
      continue;
    }
    EXPECT_EQ(codeBuffer[c.address], c.after);
    EXPECT_EQ(modifiedFlags, 5);
    // Lower-case letters lie 32 above the capitals, so 'a' is expected as 'A'. The digits sort
    // below 'a' and stay as they are.
    const char upper = c.key >= 'a' ? static_cast<char>(c.key - 32) : c.key;
    EXPECT_EQ(Line(c.line)[c.redColumn], upper);
    EXPECT_EQ(Pane().ColorAt(c.line, c.redColumn), ui::kClRed);
    const int index = static_cast<int>(c.address & 0x0F);
    // The character column is updated along with the digit, for address 0x25 in column 59 + 5 =
    // 64. An edited 0x20 shows here as a dot, whereas FormatByteViewLine shows it as a blank.
    EXPECT_EQ(Line(c.line)[59 + index], c.shown);
    EXPECT_EQ(Pane().ColorAt(c.line, 59 + index), ui::kClRed);
    // The rest of the line stays black.
    EXPECT_EQ(Pane().ColorAt(c.line, 0), ui::kClBlack);
    // The sum follows the edit.
    char sum[16];
    // bufferSum holds the full total; the mask reduces it to the four digits Edit2 has room for.
    std::snprintf(sum, sizeof sum, "Sum:  %04X", static_cast<unsigned>(MainForm->bufferSum) & 0xFFFF);
    EXPECT_EQ(MainForm->Edit2->Text(), sum);
  }
}

TEST_F(BufferViewTest, TypedKeyIsUpperCased) {
  RedrawHexView(*MainForm);
  Pane().ClickAt(0, 9);
  char key = 'c';
  // The handler is called directly because it changes the key through its reference parameter,
  // which Pane().KeyPress does not hand back. The start-up byte 0xFF gets C as its first digit and
  // becomes 0xCF.
  MainForm->RichEdit1KeyPress(key);
  EXPECT_EQ(key, 'C');
  EXPECT_EQ(codeBuffer[0], 0xCF);
}

TEST_F(BufferViewTest, NoEditingInWordView) {
  deviceOut[DeviceOutBufferMode] = BufferWords;
  RefreshBufferDisplay(*MainForm);
  const std::vector<std::string> before = Pane().LineTexts();
  Pane().ClickAt(0, 9);
  Pane().KeyPress('0');
  // Column 9 is the first digit of word 0, which belongs to its high byte, codeBuffer[1]. An edit
  // would have turned 0xFF into 0x0F there.
  EXPECT_EQ(codeBuffer[1], 0xFF);
  EXPECT_EQ(Pane().LineTexts(), before);
  EXPECT_EQ(modifiedFlags, 0);
}

TEST_F(BufferViewTest, NoEditingPastTheEndOfTheBuffer) {
  // The drawing holds a page inside the buffer; a line reaching past its end
  // is put into the pane here.
  std::memset(codeBuffer + 0xFFFFF8, 0, 8);
  // viewStartAddress is not moved to this line, so the address of the edit below comes from the
  // line's own head, FFFFF8.
  Pane().SetLines({FormatByteViewLine(0xFFFFF8)});
  const std::vector<std::string> before = Pane().LineTexts();
  // Column 33 is 9 + 3 * 8, the first digit of byte 8, and 55 is the second digit of byte 15.
  // Column 35 is the blank that would lead to byte 9.
  for (int column : {33, 34, 35, 54, 55}) {  // bytes 8..15 of the line lie past the end
    Pane().ClickAt(0, column);
    Pane().KeyPress('1');
  }
  EXPECT_EQ(Pane().LineTexts(), before);
  EXPECT_EQ(modifiedFlags, 0);
  // Byte 7 of the line is the buffer's last byte and can be edited.
  Pane().ClickAt(0, 30);
  Pane().KeyPress('1');
  // Column 30 is 9 + 3 * 7, the first digit of byte 7, so '1' turns 0x00 into 0x10.
  EXPECT_EQ(codeBuffer[0xFFFFFF], 0x10);
}

struct CaretCase {
  int line;
  int column;
  const char* text;  // Edit3 afterwards
};

TEST_F(BufferViewTest, CaretAddress) {
  viewStartAddress = 0x1230;
  viewLastAddress = 0xFFFF;
  RedrawHexView(*MainForm);
  // The order of the cases matters. Columns 57 and 3 belong to no byte and leave Edit3 as it was,
  // so the last two cases expect the 125f of the case before them. Column 11, the blank after byte
  // 0, already counts as byte 1, and columns 59 to 74 map to bytes 0 to 15. The address is in
  // lower case, unlike the line heads.
  const CaretCase cases[] = {
      {1, 9, "Cu:1240"},  {1, 10, "Cu:1240"}, {1, 11, "Cu:1241"}, {0, 54, "Cu:123f"},
      {0, 59, "Cu:1230"}, {2, 74, "Cu:125f"}, {0, 57, "Cu:125f"}, {0, 3, "Cu:125f"},
  };
  for (const CaretCase& c : cases) {
    Pane().ClickAt(c.line, c.column);
    EXPECT_EQ(MainForm->Edit3->Text(), c.text) << c.line << "," << c.column;
  }
}

// One key press from a given view. The bar's position is the start address divided by 16, before
// and after the key.
struct KeyCase {
  const char* name;
  int32_t start;
  int position;
  int caretLine;
  int key;
  int32_t startAfter;
  int positionAfter;
  int caretLineAfter;
};

TEST_F(BufferViewTest, KeyNavigation) {
  const KeyCase cases[] = {
      {"Down on the last line scrolls one line", 0, 0, 15, ui::VkDown, 0x10, 1, 15},
      {"Down inside the page only moves the caret", 0, 0, 3, ui::VkDown, 0, 0, 4},
      {"Up on the first line scrolls back", 0x20, 2, 0, ui::VkUp, 0x10, 1, 0},
      {"Up on the first page stays", 0, 0, 0, ui::VkUp, 0, 0, 0},
      {"Up inside the page only moves the caret", 0x20, 2, 5, ui::VkUp, 0x20, 2, 4},
      {"Home", 0x500, 0x50, 3, ui::VkHome, 0, 0, 0},
      // The bar ends at the last full page, where End and the keys past it stop.
      {"End", 0, 0, 3, ui::VkEnd, 0xFF00, 0xFF0, 0},
      {"Page Down", 0, 0, 3, ui::VkNext, 0x100, 0x10, 0},
      {"Page Up", 0x200, 0x20, 3, ui::VkPrior, 0x100, 0x10, 0},
      {"Page Down to the last page", 0xFE80, 0xFE8, 3, ui::VkNext, 0xFF00, 0xFF0, 0},
      {"Page Down on the last page", 0xFF00, 0xFF0, 3, ui::VkNext, 0xFF00, 0xFF0, 0},
      {"Down on the last line of the last page", 0xFF00, 0xFF0, 15, ui::VkDown, 0xFF00, 0xFF0, 15},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    viewLastAddress = 0xFFFF;
    SetBufferScrollRange(*MainForm);
    // The last full page starts at 0xFF00, so the bar ends at 0xFF00 / 16 = 0xFF0 and not at the
    // last line, 0xFFF.
    EXPECT_EQ(MainForm->ScrollBar1->Max(), 0xFF0);
    // The bar goes first: moving it can set viewStartAddress and redraw. The start is then set to
    // the case's value, and the redraw comes before the click, as it moves the caret.
    MainForm->ScrollBar1->SetPosition(c.position);
    viewStartAddress = c.start;
    RedrawHexView(*MainForm);
    Pane().ClickAt(c.caretLine, 20);
    Pane().KeyDown(c.key);
    EXPECT_EQ(viewStartAddress, c.startAfter);
    EXPECT_EQ(MainForm->ScrollBar1->Position(), c.positionAfter);
    char head[16];
    std::snprintf(head, sizeof head, "  %04X:  ", static_cast<unsigned>(c.startAfter));
    EXPECT_EQ(Line(0).substr(0, 9), head);
    // Only the arrow keys have their caret checked, and it must keep its column even when the page
    // scrolls under it. For the other keys caretLineAfter is not compared.
    if (c.key == ui::VkDown || c.key == ui::VkUp) {
      EXPECT_EQ(Pane().Caret().line, c.caretLineAfter);
      EXPECT_EQ(Pane().Caret().column, 20);
    }
  }
}

TEST_F(BufferViewTest, ScrollBarMovesTheViewAndShowsTheHint) {
  ui::ScrollBar& bar = *MainForm->ScrollBar1;
  bar.SetBounds({500, 0, 17, 300});
  bar.SetMax(0xFFF);
  // While the user holds the bar, the hint follows the thumb.
  bar.BeginTracking();
  // One step of the bar is one line of 16 bytes, so position 0x800 is address 0x8000.
  bar.SetPosition(0x800);
  EXPECT_EQ(viewStartAddress, 0x8000);
  EXPECT_EQ(Line(0).substr(0, 9), "  8000:  ");
  EXPECT_TRUE(MainForm->Edit1->Visible());
  EXPECT_EQ(MainForm->Edit1->Text(), "Start:8000");
  // The product is taken before the integer division: 243 * 2048 / 4095 = 121, and 18 more puts
  // the top at 139. Dividing first would give 0 for every position below the maximum.
  EXPECT_EQ(MainForm->Edit1->Bounds().top, (300 - 57) * 0x800 / 0xFFF + 18);
  EXPECT_EQ(MainForm->Edit1->Height(), 23);
  // Leaving the bar hides the hint even though the tracking has not ended yet.
  bar.MouseLeave();
  EXPECT_FALSE(MainForm->Edit1->Visible());

  // A view of fewer than 16 bytes: the maximum is 0 and the hint stays at the top.
  bar.SetMax(0);
  // Lowering the maximum pulls the position down with it, from 0x800 to 0.
  EXPECT_EQ(bar.Position(), 0);
  MainForm->ScrollBar1Change();
  // The maximum is the divisor in the placing of the hint, so 0 needs a case of its own; only the
  // fixed 18 is left.
  EXPECT_EQ(MainForm->Edit1->Bounds().top, 18);
  EXPECT_EQ(MainForm->Edit1->Text(), "Start:0000");
  bar.EndTracking();
  EXPECT_FALSE(MainForm->Edit1->Visible());
}

// The hint belongs to the scrolling that showed it: letting go of the bar,
// moving by keys, a load or a change of pane leaves none on screen.
TEST_F(BufferViewTest, AddressHintGoesWhenTheScrollingEnds) {
  ui::ScrollBar& bar = *MainForm->ScrollBar1;
  ui::Edit& hint = *MainForm->Edit1;
  // SetBufferScrollRange derives the bar's maximum from viewLastAddress, so the address is set
  // first. The maximum of 0xFF0 leaves room for the positions used below.
  viewLastAddress = 0xFFFF;
  SetBufferScrollRange(*MainForm);
  RedrawHexView(*MainForm);

  bar.BeginTracking();
  bar.SetPosition(0x100);
  EXPECT_TRUE(hint.Visible());
  bar.EndTracking();
  EXPECT_FALSE(hint.Visible());

  // Keys move the bar, and show no hint.
  Pane().ClickAt(3, 20);
  Pane().KeyDown(ui::VkNext);
  // Page Down adds 16 lines to the position, 0x100 + 0x10.
  EXPECT_EQ(bar.Position(), 0x110);
  EXPECT_FALSE(hint.Visible());
  Pane().KeyDown(ui::VkHome);
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_FALSE(hint.Visible());

  // A redraw of the tab (a load, a chip chosen) and a change of pane end a scrolling.
  bar.BeginTracking();
  bar.SetPosition(0x200);
  ASSERT_TRUE(hint.Visible());
  RefreshBufferDisplay(*MainForm);
  EXPECT_FALSE(hint.Visible());
  // The refresh hid the hint but did not end the tracking, so the next move of the bar shows it
  // again.
  bar.SetPosition(0x300);
  ASSERT_TRUE(hint.Visible());
  deviceOut[DeviceOutBufferMode] = BufferFuseMap;
  RefreshBufferDisplay(*MainForm);
  EXPECT_FALSE(hint.Visible());
  bar.EndTracking();
}

TEST_F(BufferViewTest, WheelOverTheHexPaneScrollsTheView) {
  viewLastAddress = 0xFFFF;
  SetBufferScrollRange(*MainForm);
  RedrawHexView(*MainForm);
  // Wheel towards the user: three lines a notch down the buffer.
  EXPECT_TRUE(Pane().MouseWheel(-120));
  EXPECT_EQ(MainForm->ScrollBar1->Position(), 3);
  EXPECT_EQ(viewStartAddress, 0x30);
  EXPECT_EQ(Line(0).substr(0, 9), "  0030:  ");
  EXPECT_TRUE(Pane().MouseWheel(-240));
  // A delta of 120 is one notch, so -240 is six lines: 0x30 + 0x60 = 0x90.
  EXPECT_EQ(viewStartAddress, 0x90);
  // Away from the user: back up, never above the first line.
  EXPECT_TRUE(Pane().MouseWheel(120));
  EXPECT_EQ(viewStartAddress, 0x60);
  EXPECT_TRUE(Pane().MouseWheel(1200));
  EXPECT_EQ(viewStartAddress, 0);
  EXPECT_EQ(MainForm->ScrollBar1->Position(), 0);
  // A fine wheel's parts of a notch add up to a notch.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Pane().MouseWheel(-40));
  // Three deltas of -40 make one notch of three lines. The parts have to be carried from call to
  // call, since none of them is a notch by itself.
  EXPECT_EQ(viewStartAddress, 0x30);
  // Down to the last full page and no further.
  EXPECT_TRUE(Pane().MouseWheel(-120 * 2000));
  // 2000 notches ask for 6000 lines, more than the 0xFF0 = 4080 the bar has.
  EXPECT_EQ(viewStartAddress, 0xFF00);
  EXPECT_EQ(Pane().LineCount(), 16);
  EXPECT_FALSE(MainForm->Edit1->Visible());
}

TEST_F(BufferViewTest, ScrollingAcrossSixteenMebibytes) {
  viewLastAddress = 0xFFFFFF;
  SetBufferScrollRange(*MainForm);
  EXPECT_EQ(MainForm->ScrollBar1->Max(), 0xFFFF0);
  // The position asked for is the last line, 0xF past the maximum. The view still stops at 0xFFFF0
  // * 16 = 0xFFFF00, so the page is full.
  MainForm->ScrollBar1->SetPosition(0xFFFFF);
  EXPECT_EQ(viewStartAddress, 0xFFFF00);
  EXPECT_EQ(Pane().LineCount(), 16);
  EXPECT_EQ(Line(15).substr(0, 9), "FFFFF0:  ");
  // The view goes back to the top first, so that End has to travel the whole range by itself.
  MainForm->ScrollBar1->SetPosition(0);
  Pane().ClickAt(0, 20);
  Pane().KeyDown(ui::VkEnd);
  EXPECT_EQ(viewStartAddress, 0xFFFF00);
  EXPECT_EQ(Pane().LineCount(), 16);
}

TEST_F(BufferViewTest, CodeAndDataButtons) {
  // The view is moved away from the start first, or the Code button would have nothing to change.
  MainForm->ScrollBar1->SetPosition(0x50);
  MainForm->ButtonCode->Click();
  EXPECT_EQ(viewStartAddress, 0);
  EXPECT_EQ(MainForm->ScrollBar1->Position(), 0);
  EXPECT_EQ(Line(0).substr(0, 9), "  0000:  ");

  // Without a data area.
  viewLastAddress = 0xFFFF;
  MainForm->ButtonData->Click();
  // The refusal must leave viewLastAddress alone, so the view in use stays as it was. The action
  // run below gives the same message as the button, in the language languageFlag selects.
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"This chip has not data segment! "});
  EXPECT_EQ(viewLastAddress, 0xFFFF);
  languageFlag = 1;
  MainForm->DataBuffer->Execute();
  EXPECT_EQ(MessageTexts().back(), "这个芯片没有数据段!");

  deviceOut[DeviceOutDataStart] = 0x12100;
  deviceOut[DeviceOutDataLength] = 0x200;
  MainForm->DataBuffer->Execute();
  EXPECT_EQ(viewStartAddress, 0x12100);
  // 0x12100 + 0x200 - 1 = 0x122FF. The last full page then starts at 0x122F0 - 0xF0 = 0x12200,
  // which makes the bar's maximum 0x1220.
  EXPECT_EQ(viewLastAddress, 0x122FF);
  EXPECT_EQ(MainForm->ScrollBar1->Position(), 0x1210);
  EXPECT_EQ(MainForm->ScrollBar1->Max(), 0x1220);
  EXPECT_EQ(Line(0).substr(0, 9), "012100:  ");
  EXPECT_EQ(Pane().LineCount(), 16);
  // A data area shorter than a page ends a full page that shows it whole.
  deviceOut[DeviceOutDataLength] = 0x80;
  MainForm->DataBuffer->Execute();
  EXPECT_EQ(viewLastAddress, 0x1217F);
  EXPECT_EQ(viewStartAddress, 0x12080);
  EXPECT_EQ(MainForm->ScrollBar1->Position(), 0x1208);
  EXPECT_EQ(Pane().LineCount(), 16);
  EXPECT_EQ(Line(8).substr(0, 9), "012100:  ");

  MainForm->CodeBuffer->Execute();
  EXPECT_EQ(viewStartAddress, 0);
  EXPECT_EQ(Line(0).substr(0, 9), "  0000:  ");
}

TEST_F(BufferViewTest, CopyAndPrint) {
  RedrawHexView(*MainForm);
  MainForm->Copy->Execute();
  // With nothing selected, Copy leaves the clipboard as it was.
  EXPECT_EQ(ui.Clipboard(), "");
  // The end column is not part of the selection: columns 9 to 13 hold the five characters "FF FF".
  Pane().SetSelection({0, 9}, {0, 14});
  MainForm->Copy->Execute();
  EXPECT_EQ(ui.Clipboard(), "FF FF");

  // The answer is set before the action runs, because the dialog opens inside Execute. A refused
  // dialog prints nothing.
  ui.AnswerPrintDialog(false);
  MainForm->Print->Execute();
  EXPECT_TRUE(ui.Printed().empty());
  ui.AnswerPrintDialog(true);
  MainForm->Print->Execute();
  ASSERT_EQ(ui.Printed().size(), 1u);
  EXPECT_EQ(ui.Printed()[0].title, "");
  EXPECT_EQ(ui.Printed()[0].lines, Pane().LineTexts());
}

}  // namespace
