// Fill, sum and search of the code buffer, loading a file into the data area,
// and the two hexadecimal input dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/fill_dlg.h"
#include "app/forms.h"
#include "app/input_dlg.h"
#include "app/input_hex.h"
#include "app/main_form.h"
#include "app/search.h"
#include "app/shell_globals.h"
#include "loader_test_support.h"
#include "support/fixture.h"

namespace {

// FindNext() below accepts exactly one message with this text as a miss. Other wording, or a
// second box, fails the test instead of passing as "no match".
constexpr const char* kNotFind = "Not find!";

// One dialog serves two actions: MainForm->Fill writes a value over a range, MainForm->CheckSum
// adds a range up. Edit3 is therefore an input for the first and the output of the second, and the
// helper Run() drives both through the same steps.
class FillDialogTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CreateForm(FillDlg1);
    // The background 0x11 differs from the values the tests fill with, so a byte written outside
    // the expected range shows up.
    std::memset(codeBuffer, 0x11, 0x20000);
  }
  // Runs the dialog through its action, typing the three fields and pressing
  // button 1 (then button 2 when the dialog is still open).
  void Run(ui::Action* action, const std::string& start, const std::string& end, const std::string& value,
           std::string* shownSum = nullptr, bool* closedByButton1 = nullptr) {
    // The script has to be queued before Execute(), which opens the dialog and runs it. The
    // capture is by copy, but the two result pointers still refer to the caller's variables, which
    // outlive the call.
    ui.ExpectModal("FillDlg1", [=](ui::Form&) {
      FillDlg1->Edit1->SetText(start);
      FillDlg1->Edit2->SetText(end);
      FillDlg1->Edit3->SetText(value);
      FillDlg1->suiButton1->Click();
      // This is read before button 2 can be clicked. Later it would be true in either case and
      // could not tell a dialog that closed itself from one that stayed.
      if (closedByButton1) *closedByButton1 = FillDlg1->ModalLoopDone();
      if (shownSum) *shownSum = FillDlg1->Edit3->Text();
      if (!FillDlg1->ModalLoopDone()) FillDlg1->suiButton2->Click();
    });
    action->Execute();
    // Catches an action that never opened the dialog. The result variables would then still hold
    // the values the caller gave them.
    EXPECT_TRUE(ui.ScriptConsumed());
  }
};

// The second row of the fill cases types these same texts and expects 0 to 0xFFFF filled with
// 0xFF, so the untouched dialog stands for that fill.
TEST_F(FillDialogTest, StartsWithTheDesignTexts) {
  EXPECT_EQ(FillDlg1->Edit1->Text(), "0000");
  EXPECT_EQ(FillDlg1->Edit2->Text(), "0ffff");
  EXPECT_EQ(FillDlg1->Edit3->Text(), "0ff");
}

struct CaptionCase {
  // Used twice: it picks the action to execute, and it is the caption the dialog must then carry.
  const char* role;
  int language;
  std::vector<std::string> captions;  // Label1, Label2, Label3, suiButton1, suiButton2
};

TEST_F(FillDialogTest, CaptionsFollowRoleAndLanguage) {
  const CaptionCase cases[] = {
      {"Fill", 0, {"Start:", "End :", "Value:", "OK", "Cancel"}},
      {"Sum", 0, {"Start:", "End :", "Sum:", "Sum", "Exit"}},
      {"Fill", 1, {"起始地址:", "终止地址:", "填充值:", "确认", "放弃"}},
      {"Sum", 1, {"起始地址:", "终止地址:", "检查和:", "计算和", "退出"}},
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(std::string(c.role) + (c.language ? " Chinese" : " English"));
    languageFlag = c.language;
    std::vector<std::string> shown;
    ui.ExpectModal("FillDlg1", [&](ui::Form&) {
      // The captions are collected while the dialog is open and compared after it has closed.
      // Button 2 closes it in both roles.
      shown = {FillDlg1->Label1->Caption(), FillDlg1->Label2->Caption(), FillDlg1->Label3->Caption(),
               FillDlg1->suiButton1->Caption(), FillDlg1->suiButton2->Caption()};
      FillDlg1->suiButton2->Click();
    });
    (std::string(c.role) == "Fill" ? MainForm->Fill : MainForm->CheckSum)->Execute();
    EXPECT_EQ(FillDlg1->Caption(), c.role);
    EXPECT_EQ(shown, c.captions);
  }
}

struct FillCase {
  const char* start;
  const char* end;
  const char* value;
  // The type is wider than an address so that -1 can mark a row that fills nothing. Both ends of
  // the range are inclusive.
  int64_t first;  // first byte filled, -1: nothing
  int64_t last;
  // The low eight bits of the typed value: "1AB" fills with 0xAB.
  uint8_t byte;
  bool closes;
};

TEST_F(FillDialogTest, FillSetsTheRangeAndCloses) {
  const FillCase cases[] = {
      {"10", "1F", "1AB", 0x10, 0x1F, 0xAB, true},
      {"0000", "0ffff", "0ff", 0, 0xFFFF, 0xFF, true},
      {" 0x20", "20", "5a", 0x20, 0x20, 0x5A, true},
      {"30", "2F", "00", -1, -1, 0, true},                 // start above end: nothing
      {"FFFFF0", "FFFFFFFF", "77", 0xFFFFF0, 0xFFFFFF, 0x77, true},  // stops at the buffer's end
      {"1000000", "2000000", "77", -1, -1, 0, true},      // starts past the buffer
      {"zz", "10", "00", -1, -1, 0, false},               // no number: the dialog stays
      {"0", "10", "", -1, -1, 0, false},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(std::string(c.start) + ".." + c.end + " = " + c.value);
    // Both regions the rows write to are reset, the low 128 KiB here and the last 0x100 bytes on
    // the next line. Without this the 0xFF left by the second row would fail the rows after it.
    std::memset(codeBuffer, 0x11, 0x20000);
    std::memset(codeBuffer + kCodeBufferSize - 0x100, 0x11, 0x100);
    bool closed = false;
    Run(MainForm->Fill, c.start, c.end, c.value, nullptr, &closed);
    EXPECT_EQ(closed, c.closes);
    // Samples on both sides of the range edges stand in for a comparison of the whole buffer. For
    // "10".."1F" the bytes at 0x10 and 0x1F must hold 0xAB, while 0x0F and 0x20 must still hold
    // 0x11.
    for (int64_t i : {int64_t{0}, int64_t{0x0F}, int64_t{0x10}, int64_t{0x1F}, int64_t{0x20}, int64_t{0x21},
                      int64_t{0xFFFF}, int64_t{0x10000}, int64_t{0xFFFFEF}, int64_t{0xFFFFF0}, int64_t{0xFFFFFF}}) {
      // With first at -1 nothing counts as inside, so every sample must still be the background.
      const bool inside = c.first >= 0 && i >= c.first && i <= c.last;
      EXPECT_EQ(codeBuffer[i], inside ? c.byte : 0x11) << "at " << std::hex << i;
    }
  }
  EXPECT_EQ(modifiedFlags, 0);
}

TEST_F(FillDialogTest, FillShowsTheNewBytes) {
  Run(MainForm->Fill, "0", "3", "A5");
  ASSERT_GT(MainForm->RichEdit1->LineCount(), 0);
  // Nine columns of address come first, then three per byte, so 24 columns show five bytes. The
  // fifth, still 11, shows that the fill ended at address 3 and that the pane was redrawn.
  EXPECT_EQ(MainForm->RichEdit1->LineText(0).substr(0, 24), "  0000:  A5 A5 A5 A5 11 ");
}

struct SumCase {
  const char* start;
  const char* end;
  const char* sum;
};

TEST_F(FillDialogTest, SumShowsTheLow16BitsAndStaysOpen) {
  // 0x10000 bytes of 0xFF add up to 0xFF0000, whose low 16 bits are 0000. Two of them give 01FE,
  // which shows that the carry out of the low byte is kept.
  std::memset(codeBuffer, 0xFF, 0x10000);
  // This byte sits directly behind the 0xFF block. If the first row's range ran one byte too far,
  // its sum would be 0001 instead of 0000.
  codeBuffer[0x10000] = 0x01;
  codeBuffer[kCodeBufferSize - 1] = 0x42;
  const SumCase cases[] = {
      {"0", "0ffff", "0000"},          // 0x10000 bytes of 0xFF
      {"0", "0", "00FF"},
      {"0", "1", "01FE"},
      {"10000", "10000", "0001"},
      {"20", "1F", "0000"},            // start above end
      {"FFFFFF", "FFFFFFFFF", "0042"},  // the range stops at the buffer's end
      {"1000000", "1000010", "0000"},
  };
  for (const SumCase& c : cases) {
    SCOPED_TRACE(std::string(c.start) + ".." + c.end);
    std::string sum;
    // Starts as true, so the EXPECT_FALSE below also proves that the script ran and wrote the
    // result.
    bool closed = true;
    Run(MainForm->CheckSum, c.start, c.end, "0ff", &sum, &closed);
    EXPECT_EQ(sum, c.sum);
    EXPECT_FALSE(closed);
  }
  // A field without a number leaves the shown sum.
  std::string sum;
  // The empty start address is no number, so the click computes nothing and the typed "ABCD" must
  // survive in the sum field.
  Run(MainForm->CheckSum, "", "10", "ABCD", &sum);
  EXPECT_EQ(sum, "ABCD");
}

// ---------------------------------------------------------------- search

class SearchTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CreateForm(SearchTool);
    std::memset(codeBuffer, 0xFF, 0x10000);
    // This address bounds the search, while viewLastAddress bounds what the pane shows. Tests that
    // search higher up must raise it themselves.
    codeLastAddress = 0xFFFF;
    viewLastAddress = 0xFFFF;
    // The scroll bar counts lines of 16 bytes: the maximum here is 0xFFF, and a match at 0x100 is
    // expected at position 0x10.
    MainForm->ScrollBar1->SetMax(viewLastAddress / 16);
  }
  // There is no range check: the address plus the number of bytes must stay inside codeBuffer.
  void Put(int address, std::vector<uint8_t> bytes) {
    std::memcpy(codeBuffer + address, bytes.data(), bytes.size());
  }
  // Clicks "Find next"; returns the address of the selected byte, or -1 with
  // the "Not find!" message.
  int64_t FindNext() {
    // A message left from an earlier search would otherwise be taken for a miss of this one.
    ui.ClearMessages();
    SearchTool->FindNext->Click();
    if (!MessageTexts().empty()) {
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{kNotFind});
      return -1;
    }
    const auto anchor = MainForm->RichEdit1->SelectionAnchor();
    const auto caret = MainForm->RichEdit1->Caret();
    EXPECT_EQ(caret.line, anchor.line);
    // The selection covers the two hex digits of one byte, whatever the length of the pattern.
    EXPECT_EQ(caret.column, anchor.column + 2);
    EXPECT_EQ((anchor.column - 9) % 3, 0);
    return viewStartAddress + 16 * anchor.line + (anchor.column - 9) / 3;
  }
};

TEST_F(SearchTest, ActionShowsTheWindowBesideTheMainWindow) {
  MainForm->Search->Execute();
  EXPECT_TRUE(SearchTool->Visible());
  // The window is modeless, so the main window stays usable between searches. Its caption follows
  // the language at the next Execute(), which is why it is closed and opened again below.
  EXPECT_FALSE(SearchTool->ShowingModal());
  EXPECT_EQ(SearchTool->FindNext->Caption(), "Find next");
  SearchTool->Close();
  languageFlag = 1;
  MainForm->Search->Execute();
  EXPECT_EQ(SearchTool->FindNext->Caption(), "查找");
}

TEST_F(SearchTest, TextAndHexFieldsFollowEachOther) {
  SearchTool->Edit1->Type("AB");
  EXPECT_EQ(SearchTool->Edit2->Text(), "4142");
  SearchTool->Edit2->SetText("");
  SearchTool->Edit2->Type("41420");
  EXPECT_EQ(SearchTool->Edit1->Text(), "AB");  // the odd last digit is dropped
  SearchTool->Edit2->SetText("");
  SearchTool->Edit2->Type("7F801F20");
  // Bytes outside the printable range appear as dots: 80 and 1F become '.', while 7F is passed
  // through and 20 is a space. The text field is thus a lossy view of the hex field.
  EXPECT_EQ(SearchTool->Edit1->Text(), "\x7F.. ");
  SearchTool->Edit1->SetText("");
  SearchTool->Edit1->Type("a\xE4");
  // In the other direction nothing is replaced: a typed byte above 7F keeps its value in the hex
  // field.
  EXPECT_EQ(SearchTool->Edit2->Text(), "61E4");
}

TEST_F(SearchTest, FindNextGoesOnBehindThePreviousMatchAndWraps) {
  Put(0x100, {0x41, 0x42});
  Put(0x300, {0x41, 0x42});
  SearchTool->Edit2->SetText("4142");
  EXPECT_EQ(FindNext(), 0x100);
  // The next search starts at the match plus the pattern length, 0x100 + 2, so matches do not
  // overlap.
  EXPECT_EQ(searchPosition, 0x102);
  EXPECT_EQ(viewStartAddress, 0x100);
  EXPECT_EQ(MainForm->ScrollBar1->Position(), 0x10);
  EXPECT_EQ(FindNext(), 0x300);
  EXPECT_EQ(viewStartAddress, 0x300);
  EXPECT_EQ(FindNext(), -1);
  // A miss puts the position back to 0. Wrapping therefore takes two clicks: one reports "Not
  // find!", and the next finds the first match again.
  EXPECT_EQ(searchPosition, 0);
  EXPECT_EQ(FindNext(), 0x100);
}

TEST_F(SearchTest, SelectsTheFirstByteOfTheMatchInItsPage) {
  Put(0x1234, {0xDE, 0xAD});
  SearchTool->Edit2->SetText("dead");
  EXPECT_EQ(FindNext(), 0x1234);
  EXPECT_EQ(viewStartAddress, 0x1200);
  EXPECT_EQ(MainForm->RichEdit1->SelectedText(), "DE");
  EXPECT_EQ(MainForm->RichEdit1->LineText(0).substr(0, 8), "  1200: ");
}

TEST_F(SearchTest, NewPatternContinuesBehindThePreviousMatch) {
  Put(0x100, {0x41, 0x42});
  Put(0x200, {0x43});
  // This byte lies before the first match. Changing the pattern does not reset searchPosition, so
  // the search goes on from 0x102 and reaches 0x200 without seeing 0x80.
  Put(0x80, {0x43});
  SearchTool->Edit2->SetText("4142");
  EXPECT_EQ(FindNext(), 0x100);
  SearchTool->Edit2->SetText("43");
  EXPECT_EQ(FindNext(), 0x200);
}

// codeLastAddress is an exclusive limit for where a match may start, not for the bytes compared. A
// start at 0xFFFF is not tried, but one at 0xFFFE is, and its second byte is read at 0xFFFF.
TEST_F(SearchTest, MatchAtTheLastCodeAddressIsNotFound) {
  Put(0xFFFF, {0x5A});
  SearchTool->Edit2->SetText("5A");
  EXPECT_EQ(FindNext(), -1);
  // The compared bytes may run past the last code address.
  Put(0xFFFE, {0x5A, 0x5B});
  SearchTool->Edit2->SetText("5A5B");
  EXPECT_EQ(FindNext(), 0xFFFE);
}

TEST_F(SearchTest, ComparesStayInsideTheBuffer) {
  codeLastAddress = kCodeBufferSize - 1;
  std::memset(codeBuffer + kCodeBufferSize - 16, 0x00, 16);
  codeBuffer[kCodeBufferSize - 2] = 0x66;
  codeBuffer[kCodeBufferSize - 1] = 0x77;
  // Starting 16 bytes before the end puts the scan right at the limit. The two bytes 66 77 match
  // there, and the third byte of the pattern has no place left in the buffer.
  searchPosition = kCodeBufferSize - 16;
  SearchTool->Edit2->SetText("667788");  // would run one byte past the buffer
  EXPECT_EQ(FindNext(), -1);
  // The miss above set the position back to 0, so it has to be placed near the end again.
  searchPosition = kCodeBufferSize - 16;
  SearchTool->Edit2->SetText("66");
  ui.ClearMessages();
  SearchTool->FindNext->Click();
  EXPECT_TRUE(MessageTexts().empty());
  // The match is on the last byte but one, and its length of 1 moves the position to the last
  // byte, still inside the buffer.
  EXPECT_EQ(searchPosition, kCodeBufferSize - 1);
}

TEST_F(SearchTest, PatternIsHeldTo300Bytes) {
  std::string digits;
  for (int i = 0; i < 350; ++i) digits += "AA";
  EXPECT_EQ(SearchPatternBytes(digits).size(), 300u);
  // Just 300 bytes of 0xAA are followed by 0xFF, so the 350 typed pairs can match only if the
  // pattern is really cut to 300. The search then continues at 0x400 + 300 = 0x52C.
  std::memset(codeBuffer + 0x400, 0xAA, 300);
  SearchTool->Edit2->SetText(digits);
  EXPECT_EQ(FindNext(), 0x400);
  EXPECT_EQ(searchPosition, 0x400 + 300);
}

TEST_F(SearchTest, PatternEndsAtThePairThatIsNotHexadecimal) {
  // Digits are taken in pairs from the start without skipping blanks: "41" is a byte, but the next
  // pair is " 4", which ends the pattern before 42 is reached.
  EXPECT_EQ(SearchPatternBytes("41 42"), (std::vector<uint8_t>{0x41}));
  EXPECT_EQ(SearchPatternBytes("4g42"), (std::vector<uint8_t>{}));
  EXPECT_EQ(SearchPatternBytes("a1B2c"), (std::vector<uint8_t>{0xA1, 0xB2}));
}

TEST_F(SearchTest, EmptyPatternMatchesAtOnce) {
  searchPosition = 0x40;
  SearchTool->Edit2->SetText("");
  EXPECT_EQ(FindNext(), 0x40);
  // A pattern of no bytes matches at the current position and advances it by 0, so repeated clicks
  // would stay at the same address.
  EXPECT_EQ(searchPosition, 0x40);
}

// ---------------------------------------------------------------- data area

class LoadDataTest : public loadertest::LoaderFixture {
 protected:
  // Binds a chip of the device lists as the device dialog does.
  void Select(const std::string& line, const std::string& name) {
    deviceLine = line;
    deviceName = name;
    // A failed ASSERT leaves only this helper, and the calling test runs on. The tests below
    // therefore check the layout of the bound chip themselves before relying on it.
    ASSERT_EQ(DispatchDevice(line), 1);
    ui.ClearMessages();
  }
};

TEST_F(LoadDataTest, ChipWithoutDataAreaIsRefused) {
  // A data start of 0 marks a chip without a data area. The refusal must come before the file
  // dialog, so no file answer is scripted.
  deviceOut[DeviceOutDataStart] = 0;
  MainForm->LoadData->Execute();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"This chip has not data segment!"});
  EXPECT_TRUE(ui.FileDialogs().empty());
  languageFlag = 1;
  ui.ClearMessages();
  MainForm->LoadData->Execute();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"这个器件没有数据段！"});
}

// A module gives a chip without data memory a data area with a start past the
// code and no length (SST39SF040: the byte after its 512 KiB; the ATtiny28L, the
// ATtiny11 and the PIC16F722, which have no EEPROM): such a chip is refused as
// one without a start, before any dialog, and a file meant for its data area is
// not loaded past the chip.
TEST_F(LoadDataTest, ChipWhoseDataAreaHasNoLengthIsRefused) {
  struct Case {
    const char* line;
    const char* name;
    int32_t codeLast;
    // Not zero in any row, and always one or more bytes past codeLast. The start alone would let
    // these chips through; the length of 0 has to refuse them.
    uint32_t dataStart;
  };
  const Case cases[] = {
      {"P29F640 13 mem=3 dly=10 ptw=2 vcc=5000", "SST39SF040", 0x7FFFF, 0x80000},
      {"ATTINY28 1 #1E 91 07", "ATtiny28L", 0x7FF, 0x800},
      {"ATTINY1 1 #1E 90 04 cfg=1", "ATtiny11", 0x3FF, 0x400},
      {"PIC16F_NEW 9 fla=2047 dly=3 pkg=28 cfg=2", "PIC16F722", 0xFFF, 0x4200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.line, c.name);
    // Confirms that the module really yields the layout under test. Otherwise the refusal below
    // could have another cause.
    ASSERT_EQ(codeLastAddress, c.codeLast);
    ASSERT_EQ(deviceOut[DeviceOutDataStart], c.dataStart);
    EXPECT_EQ(deviceOut[DeviceOutDataLength], 0u);
    std::memset(codeBuffer, 0x5A, kCodeBufferSize);
    const std::vector<uint8_t> before = Snapshot();
    const std::vector<std::string> shown = MainForm->RichEdit1->LineTexts();
    const int32_t viewStart = viewStartAddress;
    // A user who got past the check would load this file of the chip's size at
    // the data start.
    ui.AnswerFileDialog(WriteFile("image.bin", std::string(static_cast<size_t>(c.codeLast) + 1, '\x11')));
    // This answer and the file answer above must remain unused, so the test looks for an empty
    // list of dialogs and does not ask whether the script was consumed.
    AnswerFormatDialog();
    MainForm->LoadData->Execute();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"This chip has not data segment!"});
    EXPECT_TRUE(ui.FileDialogs().empty());
    EXPECT_TRUE(ui.ModalForms().empty());
    EXPECT_TRUE(BufferEquals(before));
    EXPECT_EQ(viewStartAddress, viewStart);
    EXPECT_EQ(MainForm->RichEdit1->LineTexts(), shown);

    // Nor does the Data button show a data area it does not have.
    ui.ClearMessages();
    const int32_t viewLast = viewLastAddress;
    MainForm->ButtonData->Click();
    // This text ends in a blank, unlike the one of LoadData above. They are two separate messages.
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"This chip has not data segment! "});
    EXPECT_EQ(viewStartAddress, viewStart);
    EXPECT_EQ(viewLastAddress, viewLast);
    EXPECT_EQ(MainForm->RichEdit1->LineTexts(), shown);
  }
}

// A chip of the device lists with a data area (PIC16F84A: 64 bytes of EEPROM)
// takes the file at its data start and shows that area.
TEST_F(LoadDataTest, ChipWithADataAreaLoadsTheFileAtItsDataStart) {
  Select("PIC1687XA 9 fla=1024 ee=64 dly=4 pkg=18 cfg=4", "PIC16F84A");
  const uint32_t start = deviceOut[DeviceOutDataStart];
  ASSERT_GT(start, static_cast<uint32_t>(codeLastAddress));
  ASSERT_EQ(deviceOut[DeviceOutDataLength], 64u);
  std::memset(codeBuffer, 0x5A, kCodeBufferSize);
  // Becomes the expected buffer: the background with the 64 data bytes laid over it at the data
  // start. Comparing everything also catches bytes written outside the data area.
  std::vector<uint8_t> image = Snapshot();
  const std::vector<uint8_t> data = loadertest::Sequence(64, 0x80);
  Apply(image, {{start, data}});
  ui.AnswerFileDialog(WriteFile("eeprom.bin", std::string(data.begin(), data.end())));
  std::string proposed;
  AnswerFormatDialog([&proposed](TFileFormat& dialog) { proposed = dialog.Edit1->Text(); });
  MainForm->LoadData->Execute();
  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_TRUE(MessageTexts().empty());
  // The address is compared as a number, so the digits the dialog pads it with do not matter here.
  EXPECT_EQ(std::stoul(proposed, nullptr, 16), start);
  EXPECT_TRUE(BufferEquals(image));
  // The data area is shown, its last line the pane's last.
  EXPECT_EQ(viewLastAddress, static_cast<int32_t>(start) + 63);
  const std::vector<std::string> shown = MainForm->RichEdit1->LineTexts();
  ASSERT_GE(shown.size(), 4u);
  // 64 bytes at 16 per line take four lines, so the data area begins on the fourth line from the
  // end. Values from 80 up have dots in the text column.
  EXPECT_EQ(shown[shown.size() - 4], "  4200:  80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F   ................");
}

TEST_F(LoadDataTest, BinaryFileGoesToTheDataAreaOnTopOfTheCode) {
  deviceOut[DeviceOutDataStart] = 0x2000;
  deviceOut[DeviceOutDataLength] = 0x100;
  std::memset(codeBuffer, 0x5A, 0x3000);
  // Set to a fill that would wipe the code. LoadData must propose PreFillKeep instead, so that the
  // bytes before and behind the file keep 0x5A.
  FileFormat->RadioGroup3->SetItemIndex(PreFillOnes);
  const std::string path = WriteFile("eeprom.bin", std::string("\x01\x02\x03", 3));
  ui.AnswerFileDialog(path);
  std::string proposed;
  int fill = -1;
  AnswerFormatDialog([&](TFileFormat& dialog) {
    proposed = dialog.Edit1->Text();
    fill = dialog.RadioGroup3->ItemIndex();
  });
  MainForm->LoadData->Execute();
  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_EQ(proposed, "02000");
  EXPECT_EQ(fill, PreFillKeep);
  EXPECT_EQ(codeBuffer[0x1FFF], 0x5A);
  EXPECT_EQ(codeBuffer[0x2000], 0x01);
  EXPECT_EQ(codeBuffer[0x2002], 0x03);
  EXPECT_EQ(codeBuffer[0x2003], 0x5A);
  EXPECT_EQ(codeBuffer[0], 0x5A);
  // The data area is shown.
  EXPECT_EQ(viewStartAddress, 0x2000);
  // The view ends at start + length - 1, 0x2000 + 0x100 - 1, although the file held only three
  // bytes.
  EXPECT_EQ(viewLastAddress, 0x20FF);
  EXPECT_EQ(MainForm->RichEdit1->LineText(0).substr(0, 20), "  2000:  01 02 03 5A");
  EXPECT_EQ(ui.FileDialogs().at(0).filter, MainForm->OpenDialog->filter);
}

TEST_F(LoadDataTest, CancelledFileDialogLoadsNothing) {
  deviceOut[DeviceOutDataStart] = 0x2000;
  deviceOut[DeviceOutDataLength] = 0x100;
  std::memset(codeBuffer, 0x5A, 0x3000);
  ui.CancelFileDialog();
  MainForm->LoadData->Execute();
  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_EQ(codeBuffer[0x2000], 0x5A);
  // Cancelling the file dialog must also skip the format dialog that would follow it.
  EXPECT_EQ(ui.ModalForms(), std::vector<std::string>{});
}

// ---------------------------------------------------------------- hexadecimal input dialogs

class HexInputTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CreateForm(GetHex);
    CreateForm(InputHexDlg);
  }
};

TEST_F(HexInputTest, GetHexTakesTheFieldAndStaysOpen) {
  GetHex->Edit1->SetText("1aF");
  GetHex->Button1->Click();
  EXPECT_EQ(GetHex->hexValue, 0x1AF);
  GetHex->Edit1->SetText("xyz");
  GetHex->Button1->Click();
  // Text that is no hexadecimal number leaves the last good value in place.
  EXPECT_EQ(GetHex->hexValue, 0x1AF);
  ui.ExpectModal("GetHex", [](ui::Form&) {
    GetHex->Edit1->SetText("FFFFFFFF");
    GetHex->Button1->Click();
    EXPECT_FALSE(GetHex->ModalLoopDone());
    // Button1 stores the value without closing the dialog, so the script has to end the modal loop
    // itself.
    GetHex->SetModalResult(ui::mrOk);
  });
  GetHex->ShowModal();
  // Eight F digits are accepted and read back as -1 in the signed field.
  EXPECT_EQ(GetHex->hexValue, -1);
}

struct InputCase {
  const char* start;
  const char* end;
  const char* value;
  int32_t wantStart;
  int32_t wantEnd;
  int32_t wantValue;
};

// Start and end are limited to 0x1000001, even when the text exceeds 32 bits as "123456789" does.
// The value is not limited: FFFFFFFF comes back as -1 there, but as 0x1000001 in an address field.
TEST_F(HexInputTest, OkTakesTheFieldsAndBoundsTheAddresses) {
  const InputCase cases[] = {
      {"0000", "ffff", "ff", 0, 0xFFFF, 0xFF},
      {"1000001", "1000002", "12345678", 0x1000001, 0x1000001, 0x12345678},
      {"FFFFFFFF", "123456789", "FFFFFFFF", 0x1000001, 0x1000001, -1},
      {"no", "", "?", 7, 8, 9},  // fields without a number keep the old values
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.end + " " + c.value);
    // Three different old values, so that a field stored in the wrong place would be noticed in
    // the row without numbers.
    InputHexDlg->inputStart = 7;
    InputHexDlg->inputEnd = 8;
    InputHexDlg->inputValue = 9;
    InputHexDlg->inputDone = 0;
    int result = 0;
    ui.ExpectModal("InputHexDlg", [&](ui::Form&) {
      InputHexDlg->Edit1->SetText(c.start);
      InputHexDlg->Edit2->SetText(c.end);
      InputHexDlg->Edit3->SetText(c.value);
      InputHexDlg->OKBtn->Click();
    });
    result = InputHexDlg->ShowModal();
    // The script clicks nothing but OK, so a result other than mrNone shows that OK itself ended
    // the dialog, even when no field held a number.
    EXPECT_NE(result, ui::mrNone);
    EXPECT_EQ(InputHexDlg->inputStart, c.wantStart);
    EXPECT_EQ(InputHexDlg->inputEnd, c.wantEnd);
    EXPECT_EQ(InputHexDlg->inputValue, c.wantValue);
    EXPECT_EQ(InputHexDlg->inputDone, 1);
  }
}

TEST_F(HexInputTest, CancelClearsTheDoneFlag) {
  // Preset to 1, so that the 0 expected below must come from Cancel. The typed 99 must not reach
  // inputStart.
  InputHexDlg->inputDone = 1;
  InputHexDlg->inputStart = 5;
  ui.ExpectModal("InputHexDlg", [](ui::Form&) {
    InputHexDlg->Edit1->SetText("99");
    InputHexDlg->CancelBtn->Click();
  });
  InputHexDlg->ShowModal();
  EXPECT_EQ(InputHexDlg->inputDone, 0);
  EXPECT_EQ(InputHexDlg->inputStart, 5);
}

}  // namespace
