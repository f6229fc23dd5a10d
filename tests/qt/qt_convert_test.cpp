#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>

#include "qt/qt_test_support.h"
#include "ui/qt/qt_convert.h"

namespace {

using uiqt::ColumnMap;

TEST(QtConvertTest, ByteColumnsMapToQtPositionsAndBack) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::pair<int, int>> byteToPosition;
    std::vector<std::pair<int, int>> positionToByte;
  };
  const Case cases[] = {
      {"ascii", "  0000:  FF", {{0, 0}, {9, 9}, {11, 11}, {99, 11}}, {{9, 9}, {11, 11}, {40, 11}}},
      // Three bytes per Chinese character, one Qt position each.
      {"chinese", "\xE5\xAE\x8C\xE6\x88\x90 ok", {{0, 0}, {3, 1}, {4, 1}, {6, 2}, {9, 5}}, {{1, 3}, {2, 6}, {5, 9}}},
      // A character outside the basic plane takes two positions.
      {"surrogate pair", "a\xF0\x9F\x98\x80" "b", {{1, 1}, {5, 3}, {6, 4}}, {{1, 1}, {2, 1}, {3, 5}}},
      // Bytes that are no UTF-8 stand for one replacement character each.
      {"malformed", "A\xFF\xC3" "B\xE5\xAE", {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}, {{2, 2}, {4, 4}, {6, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColumnMap map(c.line);
    for (auto [byte, position] : c.byteToPosition) EXPECT_EQ(map.PositionOfByte(byte), position) << "byte " << byte;
    for (auto [position, byte] : c.positionToByte) EXPECT_EQ(map.ByteOfPosition(position), byte) << "pos " << position;
  }
  ColumnMap malformed("A\xFF\xC3" "B");
  EXPECT_EQ(malformed.Text(), QString::fromUtf16(u"A\uFFFD\uFFFDB"));
  EXPECT_EQ(uiqt::FromQt(uiqt::ToQt("\xE5\xAE\x8C\xE6\x88\x90")), "\xE5\xAE\x8C\xE6\x88\x90");
}

// A pane line shows each control character but the tab as its picture, one
// position each (a carriage return does not break the line on screen), and a
// byte kept from a file that is no character as one replacement character.
TEST(QtConvertTest, PaneLinesShowControlCharactersAndKeptBytes) {
  ColumnMap jedec(std::string("\x02QF*\r\x03\t\x00\x7F", 9));
  EXPECT_EQ(jedec.Text(), QString::fromUtf16(u"\u2402QF*\u240D\u2403\t\u2400\u2421"));
  for (int byte = 0; byte <= 9; ++byte) EXPECT_EQ(jedec.PositionOfByte(byte), byte);
  ColumnMap kept("N \xEF\x9F\xBC*");  // the Latin-1 byte FC, kept
  EXPECT_EQ(kept.Text(), QString::fromUtf16(u"N \uFFFD*"));
  EXPECT_EQ(kept.PositionOfByte(5), 3);
  EXPECT_EQ(kept.ByteOfPosition(3), 5);
  // Other texts keep their line breaks.
  EXPECT_EQ(uiqt::ToQt("a\r\nb"), QString::fromUtf16(u"a\r\nb"));
}

TEST(QtConvertTest, ColoursAreBlueGreenRed) {
  EXPECT_EQ(uiqt::ToQColor(ui::kClRed), QColor(255, 0, 0));
  EXPECT_EQ(uiqt::ToQColor(ui::kClBlue), QColor(0, 0, 255));
  EXPECT_EQ(uiqt::ToQColor(ui::kClYellow), QColor(255, 255, 0));
  EXPECT_FALSE(uiqt::ToQColor(ui::kClDefault).isValid());
  EXPECT_EQ(uiqt::FromQColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
  ui::Bitmap bitmap(2, 1);
  bitmap.SetPixel(1, 0, ui::kClRed);
  QImage image = uiqt::ToQImage(bitmap);
  EXPECT_EQ(image.pixelColor(1, 0), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 255, 255));
}

TEST(QtConvertTest, KeysBecomeVirtualKeysAndCharacters) {
  qeltest::TestApplication();
  const std::pair<int, int> keys[] = {
      {Qt::Key_Down, ui::VkDown},   {Qt::Key_Up, ui::VkUp},        {Qt::Key_PageUp, ui::VkPrior},
      {Qt::Key_PageDown, ui::VkNext}, {Qt::Key_Home, ui::VkHome},   {Qt::Key_End, ui::VkEnd},
      {Qt::Key_Return, ui::VkReturn}, {Qt::Key_Enter, ui::VkReturn}, {Qt::Key_Escape, ui::VkEscape},
      {Qt::Key_A, 0x41},            {Qt::Key_F, 0x46},             {Qt::Key_0, ui::Vk0},
      {Qt::Key_F1, 0x70},           {Qt::Key_Delete, ui::VkDelete}, {Qt::Key_Space, ui::VkSpace},
      {Qt::Key_unknown, 0},
  };
  for (auto [qt, vk] : keys) EXPECT_EQ(uiqt::VirtualKeyOf(qt), vk) << qt;
  EXPECT_EQ(uiqt::ShiftStateOf(Qt::ShiftModifier | Qt::ControlModifier), ui::kShiftShift | ui::kShiftCtrl);

  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QKeyEvent chinese(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xE5\xAE\x8C"));
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
  EXPECT_EQ(uiqt::TypedCharacter(a), 'a');
  EXPECT_EQ(uiqt::TypedCharacter(enter), '\r');
  EXPECT_EQ(uiqt::TypedCharacter(chinese), 0);
  EXPECT_EQ(uiqt::TypedCharacter(down), 0);
  EXPECT_EQ(uiqt::TypedCharacter(del), 0);
}

TEST(QtConvertTest, FileFiltersBecomeQtNameFilters) {
  struct Case {
    std::string filter;
    QStringList names;
  };
  const Case cases[] = {
      // The open dialog of the main window; "*.*" offers files without an extension too.
      {"*.*   (All file)|*.*|*.bin (Binary)|*.bin|*.hex (Intel  HEX)|*.hex|*.jed (Jedec)|*.jed|*.s   "
       "(Motorola)|*.s|*.qel (Project)|*.qel",
       {"*.*   (All file) (*)", "*.bin (Binary) (*.bin)", "*.hex (Intel  HEX) (*.hex)", "*.jed (Jedec) (*.jed)",
        "*.s   (Motorola) (*.s)", "*.qel (Project) (*.qel)"}},
      {"Hex files|*.hex;*.HEX; *.mhx", {"Hex files (*.hex *.HEX *.mhx)"}},
      {"Odd|*.a|Last", {"Odd (*.a)", "Last (*)"}},
      {"|*.bin", {"*.bin (*.bin)"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uiqt::QtNameFilters(uiqt::ParseFileFilter(c.filter)), c.names) << c.filter;
  }
}

// Menu captions: an '&' of the caption is shown as itself; the access key is
// marked on its first letter, in either case, or added in brackets before the
// trailing blanks of a caption without it.
TEST(QtConvertTest, MenuEntriesShowTheirAccessKey) {
  const struct {
    const char* caption;
    char key;
    const char* shown;
  } cases[] = {
      {"File  ", 'F', "&File  "},
      {"Display  ", 'D', "&Display  "},
      {"Help", 'e', "H&elp"},
      {"\xE6\x96\x87\xE4\xBB\xB6  ", 'F', "\xE6\x96\x87\xE4\xBB\xB6(&F)  "},
      {"\xE5\xB8\xAE\xE5\x8A\xA9", 'H', "\xE5\xB8\xAE\xE5\x8A\xA9(&H)"},
      {"C:\\a&b.hex", 0, "C:\\a&&b.hex"},
      {"R&D tools", 'T', "R&&D &tools"},
      {"Print", 0, "Print"},
      // Only an ASCII letter is the key in the other case: not a dotless "ı".
      {"D\xC4\xB1sk", 'I', "D\xC4\xB1sk(&I)"},
      {"D\xC4\xB1sk info", 'I', "D\xC4\xB1sk &info"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uiqt::MenuEntryText(c.caption, c.key), QString::fromUtf8(c.shown)) << c.caption;
  }
}

TEST(QtConvertTest, FixedPitchNamesGiveAFixedPitchFont) {
  qeltest::TestApplication();
  QFont base = QApplication::font();
  // The face the program chose for its text panes. Qt's fixed-pitch flag is no
  // test of it: it varies with the installed faces (false for "Nimbus Mono PS",
  // which fontconfig gives for "Courier New" and which draws evenly).
  const QString chosen = QFontInfo(uiqt::FixedFont(9, base)).family();
  for (const char* name : {"Courier New", "Courier", "Lucida Console", "Consolas"}) {
    QFont font = uiqt::MakeFont(name, 9, base);
    // The hex view's columns line up, whatever faces the system has.
    EXPECT_TRUE(uiqt::DrawsAsciiEvenly(font)) << name;
    EXPECT_EQ(QFontInfo(font).family(), chosen) << name;
    EXPECT_EQ(font.pointSize(), 9);
  }
  // A face this system lacks keeps the base family.
  QFont font = uiqt::MakeFont("MS Sans Serif", 8, base);
  EXPECT_EQ(font.family(), base.family());
  EXPECT_EQ(font.pointSize(), 8);
}

// The system's fixed font is the program's where it draws evenly (a face of
// fixed pitch is installed); elsewhere the first family that does stands in.
TEST(QtConvertTest, TheFixedFontIsTheSystemsOrTheFirstFamilyThatDrawsEvenly) {
  qeltest::TestApplication();
  const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFont fixed = uiqt::FixedFont(9, QApplication::font());
  EXPECT_TRUE(uiqt::DrawsAsciiEvenly(fixed));
  if (uiqt::DrawsAsciiEvenly(system)) {
    EXPECT_EQ(QFontInfo(fixed).family(), QFontInfo(system).family());
  } else {
    EXPECT_EQ(QFontInfo(fixed).family(), uiqt::EvenAsciiFamily(QFontDatabase::families()));
  }
}

TEST(QtConvertTest, AnEvenFamilyIsFoundAmongProportionalOnes) {
  qeltest::TestApplication();
  // The install step brings these faces.
  for (const char* family : {"DejaVu Sans", "DejaVu Sans Mono", "Noto Sans CJK SC", "Noto Sans Mono CJK SC"}) {
    ASSERT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(family))) << family;
  }
  EXPECT_FALSE(uiqt::DrawsAsciiEvenly(QFont(QStringLiteral("DejaVu Sans"))));
  EXPECT_EQ(uiqt::EvenAsciiFamily({"DejaVu Sans", "Noto Sans Mono CJK SC", "DejaVu Sans Mono"}), "DejaVu Sans Mono");
  // A face drawing its Latin letters evenly serves, though Qt calls it proportional.
  EXPECT_EQ(uiqt::EvenAsciiFamily({"Noto Sans CJK SC", "Noto Sans Mono CJK SC"}), "Noto Sans Mono CJK SC");
  EXPECT_EQ(uiqt::EvenAsciiFamily({"DejaVu Sans", "Noto Sans CJK SC"}), QString());
}

}  // namespace
