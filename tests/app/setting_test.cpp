/*
 * Tests the settings dialog and the serial number and date stamps it puts into the code buffer.
 * The fixture replaces the clock, fills the start of the buffer with 0xFF and creates the form, so
 * a stamp shows up as bytes that differ from 0xFF. Tests then set the dialog's edits and check
 * boxes and start the stamping through OK, through a "Go" sequence or by calling
 * ApplySerialAndDateStamp directly. Stamping takes its input from the form's controls and writes
 * the advanced value back to Edit2, so successive calls in one test build on each other.
 */
#include "app/setting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "app/stamping.h"
#include "platform/clock.h"
#include "link/protocol/programmer_state.h"
#include "support/fake_module.h"
#include "support/fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Takes calendar numbers as people write them. std::tm counts years from 1900 and months from 0,
// so 2024 and 3 are stored as 124 and 2. Weekday, day of the year and the daylight flag stay zero.
std::tm Moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm moment{};
  moment.tm_year = year - 1900;
  moment.tm_mon = month - 1;
  moment.tm_mday = day;
  moment.tm_hour = hour;
  moment.tm_min = minute;
  moment.tm_sec = second;
  return moment;
}

class SettingTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    // Must come before CreateForm, because the form puts the time of day into Edit3 while it is
    // created. The lambda reads the member at each call, so a test moves the clock by assigning to
    // now.
    platform::SetLocalTimeSource([this] { return now; });
    // Fills only the first 64K. A test that stamps higher up cannot count on finding 0xFF around
    // its bytes.
    std::fill_n(codeBuffer, 0x10000, uint8_t{0xFF});
    CreateForm(Setting1);
    // Cleared last, so that the flags a test sees come from its own actions and not from setting
    // up the form.
    modifiedFlags = 0;
  }

  // Returns a copy, so later stamps don't alter it. There is no range check: address plus count
  // must stay within the buffer.
  static Bytes BufferAt(int64_t address, int count) {
    return Bytes(codeBuffer + address, codeBuffer + address + count);
  }

  std::tm now = Moment(2024, 3, 14, 13, 45, 7);
};

// ---------------------------------------------------------------- serial number

TEST_F(SettingTest, TheFirstOkWritesOneBigEndianAtTheInitialAddress) {
  Setting1->CheckBox1->SetChecked(true);
  Setting1->CheckBox4->SetChecked(false);
  // Starts out checked, so that finding it unchecked after OK proves that the dialog carried the
  // state of CheckBox4 over to the main form.
  MainForm->CheckListBox2->SetChecked(0, true);
  Setting1->ShowForm();
  Setting1->Button1->Click();

  // The form's initial value "00" plus a step of 1 gives 1, written in two bytes with the high one
  // first: 00 at 0x0FFF and 01 at 0x1000. The outer 0xFF bytes show that nothing else was touched.
  EXPECT_EQ(BufferAt(0x0FFE, 4), (Bytes{0xFF, 0x00, 0x01, 0xFF}));
  EXPECT_EQ(Setting1->Edit2->Text(), "1");
  EXPECT_EQ(pinCheckEnabled, 0);
  EXPECT_FALSE(MainForm->CheckListBox2->Checked(0));
  EXPECT_EQ(modifiedFlags, 4);
  EXPECT_FALSE(Setting1->Visible());
  EXPECT_TRUE(MessageTexts().empty());
}

// One stamp to make and its expected result. The value is the text before the stamp; bytes and
// shown belong to the value after the step has been added.
struct SerialCase {
  int format;  // RadioGroup1: 0 Hex, 1 Int, 2 Float
  const char* value;
  const char* length;
  const char* step;
  bool lowFirst;
  Bytes bytes;  // from address 0x100
  const char* shown;
  const char* what;
};

// GoogleTest finds this operator when it prints a parameter, so a failing case is reported by its
// description instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const SerialCase& c) { return out << c.what; }

class SerialStampTest : public SettingTest, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(SerialStampTest, WritesTheNextValue) {
  const SerialCase& c = GetParam();
  Setting1->RadioGroup1->SetItemIndex(c.format);
  // The address is read in the chosen format too, so it takes two spellings to reach 0x100: "100"
  // in hex and "256" in decimal.
  Setting1->Edit1->SetText(c.format == 0 ? "100" : "256");
  Setting1->Edit2->SetText(c.value);
  Setting1->Edit5->SetText(c.length);
  Setting1->Edit6->SetText(c.step);
  Setting1->CheckBox6->SetChecked(c.lowFirst);
  Setting1->CheckBox1->SetChecked(true);

  ApplySerialAndDateStamp(1);

  EXPECT_EQ(BufferAt(0x100, static_cast<int>(c.bytes.size())), c.bytes);
  // The bytes right after and right before the stamp must still be 0xFF, which catches a wrong
  // length or a stamp that starts too early.
  EXPECT_EQ(codeBuffer[0x100 + c.bytes.size()], 0xFF);
  EXPECT_EQ(codeBuffer[0xFF], 0xFF);
  EXPECT_EQ(Setting1->Edit2->Text(), c.shown);
}

// The step is decimal even in Hex format: 7ffffff0 plus "16" gives 80000000. The value is a signed
// 32-bit number, and longer stamps repeat its sign: -3 plus 1 is -2, six bytes FF FF FF FF FF FE.
// Low first reverses the order: 1000 plus 250 is 1250, or 0x04E2, stored as E2 04. A step of "x"
// counts as 0, so "0x0f" is stamped unchanged but shown again as "f".
INSTANTIATE_TEST_SUITE_P(
    Layouts, SerialStampTest,
    ::testing::Values(
        SerialCase{1, "99", "1", "1", false, {0x64}, "100", "Int, one byte"},
        SerialCase{2, "99", "1", "1", false, {0x64}, "100", "Float reads as Int"},
        SerialCase{0, "123455", "3", "1", true, {0x56, 0x34, 0x12}, "123456", "three bytes, low first"},
        SerialCase{0, "123455", "3", "1", false, {0x12, 0x34, 0x56}, "123456", "three bytes, high first"},
        SerialCase{1, "-3", "6", "1", false, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, "-2", "negative, sign-extended"},
        SerialCase{0, "fffffffd", "6", "1", true, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "fffffffe",
                   "negative in hex, low first"},
        SerialCase{0, "7ffffff0", "6", "16", false, {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}, "80000000",
                   "wraps at 32 bits into the sign"},
        SerialCase{0, "12345670", "4", "8", false, {0x12, 0x34, 0x56, 0x78}, "12345678", "four bytes"},
        SerialCase{1, "1000", "2", "250", true, {0xE2, 0x04}, "1250", "decimal step"},
        SerialCase{0, "0x0f", "2", "x", false, {0x00, 0x0F}, "f", "prefix, step not a number"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(SettingTest, WithoutIncrementTheValueStays) {
  Setting1->CheckBox1->SetChecked(true);
  Setting1->Edit2->SetText("41");
  // With 0 the value is stamped as it stands. The initial format is hex, so "41" becomes the byte
  // 0x41.
  ApplySerialAndDateStamp(0);
  EXPECT_EQ(BufferAt(0x0FFF, 2), (Bytes{0x00, 0x41}));
  EXPECT_EQ(Setting1->Edit2->Text(), "41");
}

TEST_F(SettingTest, EachGoodChipAdvancesTheValue) {
  Setting1->CheckBox1->SetChecked(true);
  for (int chip = 0; chip < 3; ++chip) ApplySerialAndDateStamp(1);
  EXPECT_EQ(BufferAt(0x0FFF, 2), (Bytes{0x00, 0x03}));
  EXPECT_EQ(Setting1->Edit2->Text(), "3");
}

// Address zero only brings up a message. The stamp still goes ahead, unlike one that is out of
// range.
TEST_F(SettingTest, AddressZeroAsksAndStillWrites) {
  Setting1->CheckBox1->SetChecked(true);
  Setting1->Edit1->SetText("0");
  ApplySerialAndDateStamp(1);
  EXPECT_EQ(MessageTexts(), Lines{"Address=0000?"});
  EXPECT_EQ(BufferAt(0, 2), (Bytes{0x00, 0x01}));
}

TEST_F(SettingTest, DisabledStampsWriteNothing) {
  ApplySerialAndDateStamp(1);
  // These 0x22 bytes run from 0x0FE0 to 0x1001 and so cover both initial stamp places: the date at
  // 0x0FE0 and the serial number at 0x0FFF.
  EXPECT_EQ(BufferAt(0x0FE0, 0x22), Bytes(0x22, 0xFF));
  EXPECT_EQ(Setting1->Edit2->Text(), "00");
}

struct RangeCase {
  int format;
  const char* address;
  const char* length;
  bool fits;
};

// The buffer ends at 0x1000000: two bytes fit at fffffe but not at ffffff. Decimal "-1" and hex
// "ffffffff" both give a negative address and are refused. A refused stamp keeps its value at 7,
// so a number isn't used up without being written. A negative length passes the check and still
// advances the value.
TEST_F(SettingTest, ASerialStampOutsideTheBufferIsSkipped) {
  const RangeCase cases[] = {
      {0, "fffffe", "2", true},   {0, "ffffff", "2", false}, {0, "1000000", "1", false},
      {1, "-1", "1", false},      {0, "ffffffff", "1", false}, {0, "fffff0", "100000000", false},
      {0, "fffff0", "-5", true},
  };
  Setting1->CheckBox1->SetChecked(true);
  for (const RangeCase& c : cases) {
    ui.ClearMessages();
    Setting1->RadioGroup1->SetItemIndex(c.format);
    Setting1->Edit1->SetText(c.address);
    Setting1->Edit5->SetText(c.length);
    Setting1->Edit2->SetText("7");
    ApplySerialAndDateStamp(1);
    if (c.fits) {
      EXPECT_TRUE(MessageTexts().empty()) << c.address;
      EXPECT_EQ(Setting1->Edit2->Text(), "8") << c.address;
    } else {
      EXPECT_EQ(MessageTexts(), Lines{"Out of range! "}) << c.address;
      EXPECT_EQ(Setting1->Edit2->Text(), "7") << c.address;
    }
  }
  // Still the 8 from the first case, so no later case wrote over the last two bytes.
  EXPECT_EQ(BufferAt(kCodeBufferSize - 2, 2), (Bytes{0x00, 0x08}));
}

TEST_F(SettingTest, OutOfRangeInChinese) {
  languageFlag = 1;
  Setting1->CheckBox2->SetChecked(true);
  // Sixteen bytes from fffff1 would end one byte past the buffer. The last address that fits is
  // fffff0.
  Setting1->Edit4->SetText("fffff1");
  ApplySerialAndDateStamp(1);
  EXPECT_EQ(MessageTexts(), Lines{"超出限制!"});
}

// After a good "Go" the buffer holds the values for the next chip; a failed one
// or a chip that suppresses stamps leaves it as it was.
TEST_F(SettingTest, AGoodSequenceStampsTheBufferAtTheSettingsAddresses) {
  modelCode = ModelQel7720;
  std::strcpy(firmwareText, "3.10");
  loadedBitstreamPath = "BLib4\\chip.bit";
  pinCheckEnabled = 0;
  MainForm->CheckListBox2->SetChecked(2, false);  // no beeps
  qeltest::FakeModule module;
  module.script = {"$Fonc:", "23 Write", "$end"};
  module.Bind();

  // With the Int format, the addresses below are decimal: 4096 is 0x1000 and 8192 is 0x2000.
  Setting1->RadioGroup1->SetItemIndex(1);
  Setting1->Edit1->SetText("4096");
  Setting1->Edit2->SetText("41");
  Setting1->Edit5->SetText("2");
  Setting1->CheckBox6->SetChecked(true);
  Setting1->CheckBox1->SetChecked(true);
  Setting1->Edit4->SetText("8192");
  Setting1->CheckBox2->SetChecked(true);

  MainForm->ButtonGo->Click();
  // The value goes from 41 to 42 before it is written, low byte first.
  EXPECT_EQ(BufferAt(0x1000, 2), (Bytes{42, 0}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(codeBuffer + 0x2000), 16), "03/14/24 13:45:0");

  module.Fail(OpWrite, 0x10, 0x20);
  MainForm->ButtonGo->Click();
  // The failed write must not use up a number, so 42 stays for the next attempt.
  EXPECT_EQ(Setting1->Edit2->Text(), "42");

  module.Succeed(OpWrite);
  // The write succeeds this time, so only this word can be what holds the stamp back.
  module.deviceOutWords[DeviceOutNoStamp] = 1;
  module.Bind();
  MainForm->ButtonGo->Click();
  EXPECT_EQ(BufferAt(0x1000, 2), (Bytes{42, 0}));
  EXPECT_EQ(Setting1->Edit2->Text(), "42");
}

// ---------------------------------------------------------------- date

TEST_F(SettingTest, TheDateStampTakesTheFirst16CharactersOfTheClockText) {
  Setting1->CheckBox2->SetChecked(true);
  ApplySerialAndDateStamp(1);
  // "03/14/24 13:45:07" in the "C" locale: 17 characters, no terminator.
  EXPECT_EQ(Setting1->Edit3->Text(), "03/14/24 13:45:07");
  const std::string stamped(reinterpret_cast<const char*>(codeBuffer + 0x0FE0), 16);
  EXPECT_EQ(stamped, "03/14/24 13:45:0");
  // The date takes 0x0FE0 to 0x0FEF. The bytes on either side stay 0xFF, so no terminating zero is
  // written after the text.
  EXPECT_EQ(codeBuffer[0x0FF0], 0xFF);
  EXPECT_EQ(codeBuffer[0x0FDF], 0xFF);
}

TEST_F(SettingTest, DateAndSerialStampsTogether) {
  Setting1->CheckBox1->SetChecked(true);
  Setting1->CheckBox2->SetChecked(true);
  Setting1->Edit4->SetText("2000");
  ApplySerialAndDateStamp(1);
  EXPECT_EQ(BufferAt(0x0FFF, 2), (Bytes{0x00, 0x01}));
  EXPECT_EQ(codeBuffer[0x2000], '0');
}

// WriteDateText fills exactly 16 bytes: 19 characters lose their last three, 14 are followed by
// two zeros, and an empty text gives 16 zeros.
TEST(DateText, IsCutOrFilledToSixteenBytes) {
  struct Case {
    std::string text;
    Bytes bytes;
  };
  const std::string nineteen = "2024-03-14 13:45:07";
  const std::string fourteen = "2024-3-4 1:5:7";
  ASSERT_EQ(nineteen.size(), 19u);
  ASSERT_EQ(fourteen.size(), 14u);
  const Case cases[] = {
      {nineteen, Bytes(nineteen.begin(), nineteen.begin() + 16)},
      {fourteen, [&] {
         Bytes b(fourteen.begin(), fourteen.end());
         b.push_back(0);
         b.push_back(0);
         return b;
       }()},
      {"", Bytes(16, 0)},
  };
  for (const Case& c : cases) {
    // Refilled for each case, so that bytes left by the previous one cannot make it pass. The 17th
    // byte guards the end.
    std::fill_n(codeBuffer + 0x100, 17, uint8_t{0xFF});
    ASSERT_TRUE(WriteDateText(0x100, c.text));
    EXPECT_EQ(Bytes(codeBuffer + 0x100, codeBuffer + 0x110), c.bytes) << c.text;
    EXPECT_EQ(codeBuffer[0x110], 0xFF);
  }
  // The last start that leaves room for 16 bytes. One address higher, or a negative one, is
  // refused with false.
  EXPECT_TRUE(WriteDateText(kCodeBufferSize - 16, nineteen));
  EXPECT_FALSE(WriteDateText(kCodeBufferSize - 15, nineteen));
  EXPECT_FALSE(WriteDateText(-1, nineteen));
}

// ---------------------------------------------------------------- the dialog

TEST_F(SettingTest, TheClockRunsWhileTheDialogIsShown) {
  // Created with the time of day alone.
  EXPECT_EQ(Setting1->Edit3->Text(), "13:45:07");
  EXPECT_FALSE(ui.IsRunning(*Setting1->Timer1));

  Setting1->ShowForm();
  EXPECT_TRUE(ui.IsRunning(*Setting1->Timer1));
  now = Moment(2024, 3, 14, 13, 45, 8);
  // The timer's time and the clock are separate here. The test sets now first, then lets a second
  // pass so that the timer fires and reads it.
  ui.AdvanceTime(1000);
  EXPECT_EQ(Setting1->Edit3->Text(), "03/14/24 13:45:08");

  Setting1->Close();
  EXPECT_FALSE(ui.IsRunning(*Setting1->Timer1));
  now = Moment(2024, 3, 14, 13, 45, 9);
  // Five seconds pass and the clock has moved on, yet the text stays, because closing the dialog
  // stopped the timer.
  ui.AdvanceTime(5000);
  EXPECT_EQ(Setting1->Edit3->Text(), "03/14/24 13:45:08");
}

TEST_F(SettingTest, EditingAStampSettingMarksTheSettingsEdited) {
  struct Edit {
    const char* what;
    std::function<void()> change;
    bool marks;
  };
  const Edit edits[] = {
      {"address", [] { Setting1->Edit1->SetText("200"); }, true},
      {"value", [] { Setting1->Edit2->SetText("5"); }, true},
      {"date address", [] { Setting1->Edit4->SetText("300"); }, true},
      {"length", [] { Setting1->Edit5->SetText("4"); }, true},
      {"step", [] { Setting1->Edit6->SetText("2"); }, true},
      {"serial stamp", [] { Setting1->CheckBox1->Click(); }, true},
      {"date stamp", [] { Setting1->CheckBox2->Click(); }, true},
      {"byte order", [] { Setting1->CheckBox6->Click(); }, true},
      {"detect pin", [] { Setting1->CheckBox4->Click(); }, false},
      {"test power", [] { Setting1->CheckBox5->Click(); }, false},
      {"format", [] { Setting1->RadioGroup1->Choose(1); }, false},
  };
  for (const Edit& edit : edits) {
    // Starts with another bit already set. An edit that marks the settings must add 4 to it,
    // giving 20, so a handler that overwrote the flags would fail.
    modifiedFlags = 16;
    edit.change();
    EXPECT_EQ(modifiedFlags, edit.marks ? 20 : 16) << edit.what;
  }
}

TEST_F(SettingTest, CaptionsFollowTheLanguage) {
  struct Caption {
    ui::Component* (*component)();
    const char* english;
    const char* chinese;
  };
  const Caption captions[] = {
      {[]() -> ui::Component* { return Setting1->TabSheet1; }, "Increment", "线性增量"},
      {[]() -> ui::Component* { return Setting1->Label1; }, "Start addr", "起始地址"},
      {[]() -> ui::Component* { return Setting1->Label2; }, "Length", "字节长度"},
      {[]() -> ui::Component* { return Setting1->Label3; }, "Value", "初始数值:"},
      {[]() -> ui::Component* { return Setting1->Label4; }, "Increment", "增量"},
      {[]() -> ui::Component* { return Setting1->CheckBox1; }, "Enabe", "允许"},
      {[]() -> ui::Component* { return Setting1->CheckBox6; }, "From lower addr", "从低地址开始"},
      {[]() -> ui::Component* { return Setting1->TabSheet2; }, "Date", "日期和时间"},
      {[]() -> ui::Component* { return Setting1->Label5; }, "Start addr", "起始地址"},
      {[]() -> ui::Component* { return Setting1->Label6; }, "16 char", "共占用16字节"},
      {[]() -> ui::Component* { return Setting1->Label7; }, "Current time", "当前时间"},
      {[]() -> ui::Component* { return Setting1->CheckBox2; }, "Enabe", "允许"},
      {[]() -> ui::Component* { return Setting1->TabSheet3; }, "Others", "其他"},
      {[]() -> ui::Component* { return Setting1->CheckBox4; }, "Detect pin", "检测引脚接触状态"},
      {[]() -> ui::Component* { return Setting1->CheckBox5; }, "Test power", "快速检测超限电流"},
  };
  // Chinese comes first, so the English pass has to change every caption back and cannot succeed
  // on captions left from creation.
  languageFlag = 1;
  LocalizeSettingsCaptions();
  for (const Caption& c : captions) EXPECT_EQ(c.component()->Caption(), c.chinese) << c.english;
  languageFlag = 0;
  LocalizeSettingsCaptions();
  for (const Caption& c : captions) EXPECT_EQ(c.component()->Caption(), c.english);
}

// Reading skips leading blanks, accepts a sign and, in Hex, a 0x prefix, then stops at the first
// character that is no digit: "12zz" gives 0x12 and "zz" gives 0. Hex keeps the low 32 bits, so
// "123456789" becomes 0x23456789 and "ffffffff" is -1. In Int the prefix isn't known, and "0x10"
// ends after its 0. Format 2 reads like Int.
TEST_F(SettingTest, NumbersReadInTheChosenFormat) {
  struct Case {
    int format;
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {0, "0fff", 0x0FFF},      {0, "1F", 0x1F},         {0, " 0x1f", 0x1F},      {0, "0X10", 0x10},
      {0, "0x", 0},             {0, "0xg", 0},           {0, "-10", -0x10},       {0, "+a", 10},
      {0, "12zz", 0x12},        {0, "zz", 0},            {0, "", 0},              {0, "ffffffff", -1},
      {0, "123456789", 0x23456789}, {1, "99", 99},       {1, "0fff", 0},          {1, "-7", -7},
      {1, "12ab", 12},          {1, "0x10", 0},          {2, "255", 255},         {1, "   ", 0},
  };
  for (const Case& c : cases) {
    Setting1->RadioGroup1->SetItemIndex(c.format);
    EXPECT_EQ(ParseSettingNumber(c.text), c.value) << c.format << " '" << c.text << "'";
  }
  EXPECT_EQ(EmptyInitHook(), 0);
}

}  // namespace
