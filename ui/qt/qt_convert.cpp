/*
 * Translates values between the program's component model and Qt in both directions: text,
 * colours, keys, fonts, bitmaps, menu captions and file filters. Text goes through Decode, which
 * can also record byte-to-position tables; ColumnMap keeps these for one line and answers lookups
 * from them. Fonts go through MakeFont or FixedFont, and both end in WithChineseFallback. The
 * family that step adds is shared state, so it has to be set before the fonts that need it are
 * made.
 */
#include "ui/qt/qt_convert.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <algorithm>

#include "platform/gbk.h"
#include "platform/letter_case.h"

namespace uiqt {
namespace {

// How a pane line shows a character: a control character other than the tab
// as its picture (a carriage return would break the line on screen, and the
// STX and ETX of a JEDEC file show), and a byte kept from a file that is no
// character (platform::GbkToUtf8KeepingBytes) as the replacement character.
char32_t ShownInPane(char32_t c) {
  if (c < 0x20 && c != '\t') return 0x2400 + c;
  if (c == 0x7F) return 0x2421;
  if (c >= platform::kFirstKeptByte && c <= platform::kLastKeptByte) return 0xFFFD;
  return c;
}

// Decodes text; when maps are given, fills byte -> position and position -> byte.
QString Decode(std::string_view text, std::vector<int>* positionOfByte, std::vector<int>* byteOfPosition,
               bool paneLine = false) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  // One entry beyond the last byte lets the end of the line be looked up too. It also leaves one
  // entry for an empty line, which the clamps in ColumnMap depend on.
  if (positionOfByte) positionOfByte->assign(text.size() + 1, 0);
  if (byteOfPosition) byteOfPosition->clear();
  size_t i = 0;
  while (i < text.size()) {
    char32_t codePoint = 0;
    // A length of 0 marks a byte that starts no well-formed sequence. Taking it as one byte keeps
    // the loop moving and gives each such byte a position of its own.
    int length = static_cast<int>(platform::Utf8SequenceAt(text, i, &codePoint));
    if (length == 0) {
      length = 1;
      codePoint = 0xFFFD;
    }
    if (paneLine) codePoint = ShownInPane(codePoint);
    int position = static_cast<int>(out.size());
    if (positionOfByte) {
      // Every byte of a sequence gets the position where its character starts. For "a中b" (1 + 3 +
      // 1 bytes) the bytes map to 0,1,1,1,2 and the end to 3; the positions map back to bytes
      // 0,1,4 and the end to 5.
      for (int k = 0; k < length; ++k) (*positionOfByte)[i + k] = position;
    }
    // Qt counts UTF-16 units, so a character from U+10000 up takes two positions, and both point
    // back to its first byte. Alone on a line, such a character gives the position table 0,0,0,0,2
    // and the byte table 0,0,4.
    if (codePoint >= 0x10000) {
      out.append(QChar(QChar::highSurrogate(codePoint)));
      out.append(QChar(QChar::lowSurrogate(codePoint)));
      if (byteOfPosition) {
        byteOfPosition->push_back(static_cast<int>(i));
        byteOfPosition->push_back(static_cast<int>(i));
      }
    } else {
      out.append(QChar(static_cast<char16_t>(codePoint)));
      if (byteOfPosition) byteOfPosition->push_back(static_cast<int>(i));
    }
    i += length;
  }
  if (positionOfByte) (*positionOfByte)[text.size()] = static_cast<int>(out.size());
  if (byteOfPosition) byteOfPosition->push_back(static_cast<int>(text.size()));
  return out;
}

// Looks for the parts anywhere in the lower-cased name, so new parts must be written in lower
// case. "Courier New" matches through "courier".
bool IsFixedPitchName(const std::string& name) {
  const std::string lower = platform::AsciiLowerCase(name);
  for (const char* part : {"courier", "mono", "fixedsys", "terminal", "consolas", "lucida console"}) {
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

// Holds the one shared family name, created on first use and handed out by reference so that the
// setter can write it. While it is empty, WithChineseFallback returns fonts unchanged.
QString& ChineseFallback() {
  static QString family;
  return family;
}

}  // namespace

// Affects only later calls of WithChineseFallback; fonts already made keep their family list.
void SetChineseFallback(const QString& family) { ChineseFallback() = family; }

QFont WithChineseFallback(QFont font) {
  const QString& chinese = ChineseFallback();
  if (chinese.isEmpty()) return font;
  // Makes a second pass harmless: a base font that already lists the fallback is not resolved and
  // listed again.
  if (font.families().contains(chinese)) return font;
  // An alias such as "monospace" is no family of its own: the list takes the
  // face it stands for, else Qt would draw everything with the fallback.
  font.setFamilies({QFontInfo(font).family(), chinese});
  return font;
}

QString ToQt(std::string_view text) { return Decode(text, nullptr, nullptr); }

// Not an exact inverse of ToQt for malformed input: a byte shown as U+FFFD comes back as the three
// UTF-8 bytes of that character.
std::string FromQt(const QString& text) { return text.toUtf8().toStdString(); }

// Text and both tables come from the same pass, so they agree even where a character is replaced
// by its picture.
ColumnMap::ColumnMap(std::string_view line) { text_ = Decode(line, &positionOfByte_, &byteOfPosition_, true); }

int ColumnMap::PositionOfByte(int byte) const {
  byte = std::clamp(byte, 0, static_cast<int>(positionOfByte_.size()) - 1);
  return positionOfByte_[byte];
}

int ColumnMap::ByteOfPosition(int position) const {
  position = std::clamp(position, 0, static_cast<int>(byteOfPosition_.size()) - 1);
  return byteOfPosition_[position];
}

// Red sits in the lowest byte, so 0x000000FF is pure red. The top byte is ignored, apart from the
// test for kClDefault on the whole value.
QColor ToQColor(uint32_t color) {
  if (color == ui::kClDefault) return QColor();
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

uint32_t FromQColor(const QColor& color) {
  // Must come first: an invalid colour has components of 0 and would otherwise turn into black.
  // Alpha is dropped.
  if (!color.isValid()) return ui::kClDefault;
  return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
         (static_cast<uint32_t>(color.blue()) << 16);
}

// Letters, digits and function keys are runs in the same order on both sides, so an offset is
// enough: Key_C gives 0x41 + 2 = 0x43 and Key_F5 gives 0x70 + 4 = 0x74.
int VirtualKeyOf(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 0x41 + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return ui::Vk0 + (qtKey - Qt::Key_0);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70 + (qtKey - Qt::Key_F1);
  switch (qtKey) {
    case Qt::Key_Backspace: return ui::VkBack;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Key_Backtab. Both give the same key here, and the shift itself
    // travels through ShiftStateOf.
    case Qt::Key_Backtab: return ui::VkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return ui::VkReturn;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return ui::VkEscape;
    case Qt::Key_Space: return ui::VkSpace;
    case Qt::Key_PageUp: return ui::VkPrior;
    case Qt::Key_PageDown: return ui::VkNext;
    case Qt::Key_End: return ui::VkEnd;
    case Qt::Key_Home: return ui::VkHome;
    case Qt::Key_Left: return ui::VkLeft;
    case Qt::Key_Up: return ui::VkUp;
    case Qt::Key_Right: return ui::VkRight;
    case Qt::Key_Down: return ui::VkDown;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return ui::VkDelete;
    default: return 0;
  }
}

ui::ShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers) {
  ui::ShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ui::kShiftShift;
  if (modifiers & Qt::AltModifier) shift |= ui::kShiftAlt;
  if (modifiers & Qt::ControlModifier) shift |= ui::kShiftCtrl;
  return shift;
}

char TypedCharacter(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.size() != 1) return 0;
  char16_t c = text.at(0).unicode();
  // Leaves 1 to 0x7E, so 0 stays free to mean "nothing typed" and the cast to char cannot change
  // the value. DEL is left out as well.
  if (c == 0 || c >= 0x7F) return 0;
  return static_cast<char>(c);
}

// Measures every character from '!' to '~' against the blank instead of relying on the font's own
// fixed-pitch flag. A font that reports zero width throughout is refused by the final test.
bool DrawsAsciiEvenly(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QLatin1Char(' '));
  for (char c = '!'; c <= '~'; ++c) {
    if (metrics.horizontalAdvance(QLatin1Char(c)) != width) return false;
  }
  return width > 0;
}

QString EvenAsciiFamily(const QStringList& families) {
  // The first round looks at faces Qt flags as fixed-pitch, the second at the rest. A flagged face
  // still has to pass the measurement.
  for (bool fixedPitchFaces : {true, false}) {
    for (const QString& family : families) {
      if (QFontDatabase::isFixedPitch(family) != fixedPitchFaces) continue;
      if (DrawsAsciiEvenly(QFont(family))) return family;
    }
  }
  return QString();
}

QFont FixedFont(int size, const QFont& base) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  // The search through all installed families runs at most once, the first time an uneven font
  // turns up; its result is kept, even when empty.
  if (!DrawsAsciiEvenly(font)) {
    // The system's fixed font stands for a proportional face here.
    static const QString even = EvenAsciiFamily(QFontDatabase::families());
    if (!even.isEmpty()) font.setFamily(even);
  }
  // A base font sized in pixels reports a point size of -1. With no size asked for either, the
  // system font's own size then stays.
  if (size > 0) {
    font.setPointSize(size);
  } else if (base.pointSize() > 0) {
    font.setPointSize(base.pointSize());
  }
  return WithChineseFallback(font);
}

QFont MakeFont(const std::string& name, int size, const QFont& base) {
  // Decided by name before asking whether the family is installed, so a missing Courier still
  // gives aligned columns.
  if (IsFixedPitchName(name)) return FixedFont(size, base);
  QFont font = base;
  QString family = ToQt(name);
  // A family this system does not have (a Windows face name) keeps the base family.
  if (!family.isEmpty() && QFontDatabase::hasFamily(family)) font.setFamily(family);
  if (size > 0) font.setPointSize(size);
  return WithChineseFallback(font);
}

QImage ToQImage(const ui::Bitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  const auto& pixels = bitmap.Pixels();
  for (int y = 0; y < bitmap.Height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < bitmap.Width(); ++x) {
      // Pixels lie row after row, and the cast to size_t keeps the index from being computed in
      // int. The channels swap places: 0x000000FF becomes 0xFFFF0000 in Qt's order, red in both.
      uint32_t p = pixels[static_cast<size_t>(y) * bitmap.Width() + x];
      row[x] = qRgb(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
    }
  }
  return image;
}

QString MenuEntryText(const std::string& caption, char accessKey) {
  QString text = ToQt(caption);
  // Has to happen before the access key is marked, or the marker would be doubled too and show as
  // a plain '&'. "Save & Exit" with X ends as "Save && E&xit".
  text.replace(QLatin1Char('&'), QLatin1String("&&"));
  if (accessKey == 0) return text;
  // ASCII letters alone match the key in the other case ("ı" is no 'i').
  const char key = platform::AsciiUpper(accessKey);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80 && platform::AsciiUpper(static_cast<char>(c)) == key) return text.insert(i, QLatin1Char('&'));
  }
  // Steps back over trailing blanks so they stay behind the added key: "文件 " with F becomes
  // "文件(&F) ".
  qsizetype end = text.size();
  while (end > 0 && text[end - 1] == QLatin1Char(' ')) --end;
  return text.insert(end, QStringLiteral("(&") + QLatin1Char(key) + QLatin1Char(')'));
}

std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
  std::vector<FileFilter> filters;
  if (filter.empty()) return filters;
  QStringList parts = ToQt(filter).split(QLatin1Char('|'));
  // Parts are taken in pairs, and empty ones are kept by the split so the pairs stay aligned.
  // "Hex|*.hex;*.h|All|*.*" gives Hex with two patterns and All with "*"; "|*.bin" gives an entry
  // whose text is "*.bin".
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    FileFilter entry;
    entry.text = parts[i].trimmed();
    QString patterns = i + 1 < parts.size() ? parts[i + 1] : QStringLiteral("*");
    for (QString pattern : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      pattern = pattern.trimmed();
      if (pattern.isEmpty()) continue;
      // "*.*" means every file, also those without an extension.
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
      entry.patterns << pattern;
    }
    // Comes before the text is filled in, since an empty text is built from the patterns and would
    // otherwise stay empty.
    if (entry.patterns.isEmpty()) entry.patterns << QStringLiteral("*");
    if (entry.text.isEmpty()) entry.text = entry.patterns.join(QLatin1Char(' '));
    filters.push_back(entry);
  }
  return filters;
}

// Keeps the order, one name per entry, so an index into the result is also an index into the
// filters. Patterns are joined by blanks, as in "Hex (*.hex *.h)".
QStringList QtNameFilters(const std::vector<FileFilter>& filters) {
  QStringList names;
  for (const auto& entry : filters) {
    names << entry.text + QStringLiteral(" (") + entry.patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
  }
  return names;
}

}  // namespace uiqt
