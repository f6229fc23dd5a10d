#pragma once
// Project files (".qel"): the device, the options and the buffer image in one
// file, and the list of recent files.
//
// Layout: text lines, each ending in a single line feed, then from offset 4096
// the image.
//   "Qel programmer project file Ver600"
//   data-file path, in-system list flag, device line, device name
//   "144" and the 144 option-record words (signed decimal)
//   option-word row count and column 1 of each row of StringGridWord
//   six settings texts (serial address, serial value, date text, date address,
//   serial length, increment)
//   six bytes (not a line): serial stamp, date stamp, "Detect pin", "Test
//   power", low byte first (each 0 or 1), and a reserved byte: 0, or in a
//   project holding JEDEC text the mark of how its text ends (1 or 2, below)
//   zero bytes up to offset 4096
//   image: the JEDEC text lines in mode BufferJedecText (then the line "0"),
//   else the buffer from 0 to codeLastAddress followed by the data area when it
//   starts above 0.
// Text is GBK in the file and UTF-8 in the program. A text line keeps its text
// up to the first control character and at most 100 bytes of the file, never
// splitting a double-byte character; the JEDEC lines of the image are kept
// whole, every byte of them (platform::GbkToUtf8KeepingBytes), control
// characters included.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_replacement.h"

class TMainForm;

inline constexpr const char* kProjectHeader = "Qel programmer project file Ver600";
inline constexpr size_t kProjectLineLimit = 100;
inline constexpr long kProjectImageOffset = 4096;
// Option-record words a project holds.
inline constexpr int kProjectOptionWords = 144;
// The JEDEC text of a project holds at most kLargestJedecText bytes of the file
// (its line feeds counted), the bound of a ".jed" file loaded into the pane
// (JedecTextFitsProject). A text that ends with the line "0" (see
// kProjectJedecEndMark) is read to that line, however many lines it has; an
// older text without the mark is read up to this many lines.
inline constexpr int kProjectJedecLines = 10000;
// The reserved setting byte of a project whose JEDEC text ends with the line
// "0": a file that ends before that line was cut short. Projects without it
// (older ones) end their text at the end of the file, after a whole line.
inline constexpr int kProjectJedecEndMark = 1;
// The reserved setting byte of a project whose JEDEC text holds a line reading
// "0" (a fuse field may end on such a line): every line of zeros alone is
// stored with one zero more ("0" as "00", "00" as "000" ...), so that the line
// "0" still ends the text and nothing else, and is read back one zero shorter.
// A text without a line "0" is stored with kProjectJedecEndMark, its lines as
// they are, as older programs read it.
inline constexpr int kProjectJedecZeroLinesMark = 2;

enum class ProjectWriteResult {
  Written,
  NotWritten,   // the file could not be opened or written; nothing said
  TextTooLong,  // the text part would pass offset 4096, or the JEDEC text the
                // bound the reader takes; refused with a message, nothing written
};

// The bytes of a JEDEC text's lines in a file: each line's bytes
// (platform::Utf8ToGbkKeepingBytes: the bytes the line was loaded from)
// followed by `lineEnd`.
std::string JedecTextBytes(const std::vector<std::string>& lines, std::string_view lineEnd);
// The JEDEC text of a project: the lines' bytes, each with a line feed,
// without the end line "0". A project holds it only when it takes at most
// kLargestJedecText bytes, the bound its reader takes (its image is that text,
// with one zero more on each line of zeros alone when it holds a line "0": see
// kProjectJedecZeroLinesMark).
std::string ProjectJedecText(const std::vector<std::string>& lines);
// The one bound of a JEDEC text, wherever it goes: whether the bytes of a
// ".jed" file, the line feed after its last line taken away, give the pane
// lines (split at line feeds, a carriage return before one or at the end
// dropped) whose bytes, each line with one line feed, are at most
// kLargestJedecText. That is the size of their project text (ProjectJedecText),
// and what their ".jed" file, saved with CR LF line ends, counts when it is
// loaded again.
bool JedecTextFitsProject(std::string_view text);

// Writes the project file. A file that cannot be written is not reported here
// (the Save action reports it, and the close for the screen project); where
// `saved` is given it gets how the save of the file ended (for NotWritten,
// whether it left the file damaged).
ProjectWriteResult WriteProject(TMainForm& form, const std::string& path, platform::SaveResult* saved = nullptr);
// Reads a project file, binds its device and restores everything; false when
// the file could not be opened, is no project, is cut short (in its text part,
// its byte image or its JEDEC text), holds a JEDEC text past the bound, or its
// device was refused: the chip in use, the buffer and the JEDEC text then stay
// as they were.
bool ReadProject(TMainForm& form, const std::string& path);

// The bytes of one text line in the file: the text up to its first control
// character, in GBK, cut to `limit` bytes on a character boundary, and a line
// feed.
std::string ProjectLineBytes(const std::string& text, size_t limit = kProjectLineLimit);
// Appends one text line to the text part being built.
void WriteProjectLine(std::string& textPart, const std::string& text);
// Reads one text line (the rest of a longer line is passed over) and gives its
// text up to the first control character in UTF-8; at the end of the file it
// gives "0" and returns false.
bool ReadProjectLine(std::string& text, std::FILE* stream, size_t limit = kProjectLineLimit);

// Puts a path first in the recent list.
void AddRecentFile(TMainForm& form, const std::string& path);
