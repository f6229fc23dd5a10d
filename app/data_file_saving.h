#pragma once
// The code buffer into data files: binary images, Intel HEX files and, for the
// programmable-logic chips, JEDEC files (the fuse map, or the JEDEC text pane).
//
// Intel HEX as written: records of 32 data bytes (the last one shorter), each
// 64 KiB block above the first opened by its extended linear address record
// (type 04), lines ending in CR LF, and the end record ":00000001FF" with no
// line end after it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_replacement.h"

class TMainForm;

// The text of a save failure the user asked for.
inline constexpr const char* kCannotWriteFile = "Can not write the file! *不能写文件!";
// What follows it when the save had begun overwriting the file in place and
// could not put its old content back (see platform::SaveResult): the file, and
// the whole copy of its old content (or that none could be made).
inline constexpr const char* kFileMayBeDamaged =
    "The file may be damaged: %s\nIts old content is kept whole in: %s *文件可能已损坏：%s\n原来的内容已完整地保存在：%s";
inline constexpr const char* kFileMayBeDamagedNoCopy =
    "The file may be damaged: %s\nIts old content could not be kept! *文件可能已损坏：%s\n原来的内容未能保存!";
// What follows it when the save would have written the file in place but could
// not keep its old content first (see platform::SaveResult): the file is as it
// was. Where the user folder is not used, kOldContentNotKeptNoUserFolder says
// why instead (app/user_folder_notes.h).
inline constexpr const char* kOldContentNotKept =
    "The file was not changed: its old content could not be kept! *文件没有改动：原来的内容未能保存!";
// What follows it when the save gave up waiting for another program that held
// the file (another instance saving it): the file is as that program left it.
inline constexpr const char* kFileInUse =
    "The file is in use by another program: try again once it is done with it. *文件正被另一个程序使用：请等它用完后再试。";
// A file that a save in place left neither its old content nor its new one (a
// crash, a kill), named at the start and whenever it is opened, with the copy
// of its old content and how to restore it (platform::LeftCopy).
inline constexpr const char* kFileDamagedBySave =
    "%s was left damaged by a save that did not finish. Its old content is kept whole in %s: to restore the file, "
    "copy that file back over it. *%s 的保存没有完成，文件已损坏。原来的内容已完整地保存在 %s：要恢复该文件，"
    "请把这个文件复制回去覆盖它。";
// The same for a file whose record does not say what its new content was (an
// earlier version's), or a file that is gone: the save may have finished.
inline constexpr const char* kFileMayBeDamagedBySave =
    "%s may be damaged: a save of it may not have finished. Its old content is kept whole in %s: to restore the "
    "file, copy that file back over it. *%s 可能已损坏：它的保存可能没有完成。原来的内容已完整地保存在 %s："
    "要恢复该文件，请把这个文件复制回去覆盖它。";
// The text naming a file a save left damaged and its copy, in the program's language.
std::string DamagedBySaveText(const platform::LeftCopy& left);

// A save in a format the chip's buffer cannot be saved in: nothing is written.
inline constexpr const char* kSavedOnlyAsJedec =
    "This chip's buffer can be saved only as a .JED file! *该器件的缓冲区只能保存为.JED文件!";
inline constexpr const char* kSavedOnlyAsBinOrHex =
    "This chip's buffer can be saved only as a .BIN or .HEX file! *该器件的缓冲区只能保存为.BIN或.HEX文件!";

// Tells the user that a save failed: `message` (bilingual), followed, when the
// save left the file damaged, by which file it is and where its old content
// is, or, when it did not begin because the old content could not be kept, by
// that (and why, when the user folder is not used), or, when another program
// held the file, by that.
void ShowSaveFailure(const platform::SaveResult& result, const char* message);

// Writes codeBuffer bytes 0..codeLastAddress to dataFilePath. Not saved when
// the file could not be created or written (nothing is said here).
platform::SaveResult SaveBinaryFile(TMainForm& form);
// Writes codeBuffer bytes 0..codeLastAddress to dataFilePath as Intel HEX.
platform::SaveResult SaveIntelHexFile(TMainForm& form);
// Writes data[0..last] to the stream as Intel HEX; false on a write error.
bool WriteIntelHexStream(TMainForm& form, std::FILE* stream, const uint8_t* data, int32_t last);
// Writes the lines of the JEDEC text pane to a file as plain text, each line's
// bytes in the file (platform::Utf8ToGbkKeepingBytes: the bytes it was loaded
// from) ending in CR LF.
platform::SaveResult SaveJedecTextFile(TMainForm& form, const std::string& path);

// The path with its extension (from the last '.' after the last folder
// separator) replaced, or the extension added when it has none.
std::string ReplaceFileExtension(const std::string& path, const std::string& extension);
