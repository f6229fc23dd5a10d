#pragma once
// The start-up settings file: the four most recent files, the version text that
// guards against files of other versions, the folder of the last run and one
// byte per item of the main window's settings list. Read at start-up, written at
// every shut-down by the main window's close handler, after the screen project.
//
// Layout (texts end in a 0 byte): recent entries 0..3, "Qelmar Ver6.25", the
// working folder, one byte per settings item ('1' ticked, '0' not), 0x0A, 0x00.
#include <iosfwd>
#include <string>

class TMainForm;

// The version text the file must carry (the main window's caption at start-up).
inline constexpr const char* kStartFileVersion = "Qelmar Ver6.25";
// The screen project written at shut-down when "Save project" is ticked.
inline constexpr const char* kScreenProjectPath = "c:\\qelmar6screen.qel";
// What the close says where the screen project could not be written (the
// file), before why where that is known and that the older one is as it was.
inline constexpr const char* kCannotWriteScreenProject =
    "Can not write the project file %s: the current project is not kept for the next start! "
    "*不能写入项目文件 %s：当前项目未能保留到下次启动!";

// Set when the program ends at start-up for want of a usable USB driver: the
// close then writes no screen project, so the previous one stays as it was.
extern bool endingWithoutDriver;

// Reads the file; a missing one changes nothing and says nothing.
void ReadStartFile(TMainForm& form, const std::string& path);

// The text's bytes and one 0 byte.
void WriteCString(std::ostream& stream, const std::string& text);
// Bytes up to a 0 byte (consumed) or the end of the stream. A text longer than
// the longest path keeps its first kMaxStartFileText bytes and the rest of it is
// passed over, so the texts after it stay in step.
void ReadCString(std::string& text, std::istream& stream);
inline constexpr size_t kMaxStartFileText = 4095;
