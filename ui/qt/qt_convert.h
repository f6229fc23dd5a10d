#pragma once
// Conversions between the component model's values and Qt's: UTF-8 texts and
// their byte columns, 0x00BBGGRR colours, virtual keys and shift states, fonts,
// pictures and file-dialog filters.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "ui/canvas.h"
#include "ui/component.h"

class QKeyEvent;

namespace uiqt {

// A UTF-8 text as Qt shows it. Every byte that is not part of a well-formed
// sequence becomes one U+FFFD, so byte columns and Qt positions map one to one.
QString ToQt(std::string_view text);
std::string FromQt(const QString& text);

// Maps byte columns of one UTF-8 line to positions in its Qt string and back.
// A byte inside a sequence maps to the sequence's position; a position inside a
// surrogate pair maps to the pair's first byte. The line is shown as a text
// pane shows it: a control character other than the tab as its picture
// (U+2400 + code, U+2421 for DEL), a byte kept from a file that is no
// character (platform::GbkToUtf8KeepingBytes) as U+FFFD.
class ColumnMap {
 public:
  explicit ColumnMap(std::string_view line);
  const QString& Text() const { return text_; }
  int PositionOfByte(int byte) const;       // byte may be 0..size (clamped)
  int ByteOfPosition(int position) const;   // position may be 0..length (clamped)

 private:
  QString text_;
  std::vector<int> positionOfByte_;  // size + 1 entries
  std::vector<int> byteOfPosition_;  // length + 1 entries
};

// 0x00BBGGRR to a Qt colour; kClDefault gives an invalid colour ("the platform's").
QColor ToQColor(uint32_t color);
uint32_t FromQColor(const QColor& color);

// The program's virtual key code of a Qt key (0 for keys it has none for).
int VirtualKeyOf(int qtKey);
ui::ShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers);
// The single character a key event types (0 when it types none or a
// character outside ASCII). Control characters such as Return (13) count.
char TypedCharacter(const QKeyEvent& event);

// The face drawn behind every family for Chinese characters (set at start-up).
void SetChineseFallback(const QString& family);
QFont WithChineseFallback(QFont font);

// A font for a component's font name and size on top of a base font. Names of
// fixed-pitch families (Courier New and the like) give a fixed-pitch font even
// where that family is not installed.
QFont MakeFont(const std::string& name, int size, const QFont& base);
// The program's fixed-pitch font of a size in points (0: the base font's size):
// the system's fixed font, or, where that one draws letters of different widths
// (no fixed-pitch face installed), the first installed family that draws the
// printable ASCII characters all equally wide.
QFont FixedFont(int size, const QFont& base);
// True when the font draws every printable ASCII character equally wide, so text
// columns line up.
bool DrawsAsciiEvenly(const QFont& font);
// The first of the families that draws ASCII evenly, fixed-pitch faces first and
// then the others in their order; empty when none does.
QString EvenAsciiFamily(const QStringList& families);

// A bitmap of 0x00BBGGRR pixels as a Qt image.
QImage ToQImage(const ui::Bitmap& bitmap);

// A menu entry's caption as Qt shows it: every '&' shown as itself, and the
// access key (A to Z, 0 for none) marked on its first letter in the caption,
// in either case, or added after the caption as "(&K)" before its trailing
// blanks when the caption does not hold it.
QString MenuEntryText(const std::string& caption, char accessKey);

// One entry of a file-dialog filter: its text and its patterns.
struct FileFilter {
  QString text;
  QStringList patterns;
};
// Parses "text|pattern;pattern|text|pattern...". A missing last pattern is "*".
std::vector<FileFilter> ParseFileFilter(const std::string& filter);
// Name filters as Qt's file dialog takes them: "text (patterns)".
QStringList QtNameFilters(const std::vector<FileFilter>& filters);

}  // namespace uiqt
