#pragma once
// Data files into the code buffer: the router by extension, the Intel HEX,
// Motorola S-record and binary readers, and the hex-digit pair parser that
// modules also use.
//
// Files come from anywhere: every store stays inside the 16 MiB code buffer,
// addresses are computed in 64 bits, and a record with a character that is not
// a hexadecimal digit, cut short by a line end or the end of the file, or whose
// checksum does not add up, refuses the file with "bad format!"; an address or
// a byte past the buffer refuses it with "Too big file!". A load that stores no
// byte of its file says "bad format!" (unless it has said why already).
//
// A refused load changes nothing: the buffer is byte for byte as before (the
// pre-fill and the records read before the fault included), lastLoadedIndex
// and the fuse-map record stay, and the router leaves the caption, the recent
// list and the modified mark. Every reader changes the buffer through one load
// that keeps each page before it first writes it and puts the pages back when
// the file is refused.
//
// While a chip is bound, a load whose bytes stand outside the chip's code area
// (0 up to DeviceOut's last code index) and data area (DeviceOut's data start
// and length) says in the log, once, the first of those buffer addresses and
// how many bytes lie there: no operation writes them to the chip. They are
// stored all the same.
#include <cstdint>
#include <cstdio>
#include <string>
#include "modules/common/module_services.h"

class TMainForm;

// The largest JEDEC text loaded into the pane, in bytes of its file with one
// line feed a line (JedecTextFitsProject): the JEDEC files of the largest CPLDs
// the programmers serve take less than 2 MB.
inline constexpr size_t kLargestJedecText = 16 * 1024 * 1024;
// The largest ".jed" file that can hold such a text: every line ended by CR LF.
inline constexpr size_t kLargestJedecFile = 2 * kLargestJedecText;

// Routes one file by its upper-cased extension: ".QEL" to the project reader,
// ".JED" to the fuse map or JEDEC text pane, ".SVF" accepted without loading,
// anything else through the file-format dialog to the chosen reader. The preset
// offset is the buffer start proposed in the dialog. Cancel in the dialog, a
// file that cannot be opened, or one that is refused, changes nothing (the
// buffer start confirmed in the dialog is kept for the next use). Returns 1.
int32_t LoadFileByExtension(TMainForm& form, const std::string& path, int32_t presetOffset);

// Before a file is loaded, however it is opened: when a save in place did not
// finish with it (a crash, a kill; platform::CopyKeptBesideDamagedFile, which
// knows the file under any of its names), a box says so (KeptCopyText) and
// offers what to do: Restore (the kept content is put back over the file by a
// save, then the copy goes and the file loads; offered only where the file
// opened is the file the copy was kept for, platform::MayRestore), Open as it
// is (the copy stays, and is named again at the next start), Let go (after a
// second question that names the copy, whose default keeps it, the copy and
// its record go, then the file loads) or Cancel. Restore and Let go act only
// on the file and the copy as the box showed them: where either changed
// meanwhile, or the copy could not be read, nothing is done and the box asks
// again about what is found now (a judgement that then removes nothing). While
// the box asks, it holds the copy: another instance's judgement waits for it,
// and removes nothing. Restore from a copy that may hold what an earlier
// unfinished save left asks a second question first, which names what it
// replaces and what it puts back (its default keeps the file). Where
// the copy is not under its name in the user folder, or cannot be read, the box
// offers Open as it is and Cancel. While a save, or another
// instance's judgement or restore, holds the file or its copy, the open waits
// for it (saying so in the log, the window painted), as long as a save waits
// at most. Whether the file is to be loaded; true at once when no copy is kept
// beside it.
bool AskAboutKeptCopy(const std::string& path);

// The choices of that box, in their order, and their texts.
inline constexpr const char* kKeptCopyRestore = "Restore*恢复";
inline constexpr const char* kKeptCopyOpenAsItIs = "Open as it is*按原样打开";
inline constexpr const char* kKeptCopyLetGo = "Let go*放弃副本";
inline constexpr const char* kKeptCopyCancel = "Cancel*取消";
// What the box adds to KeptCopyText: what each choice does (without Restore
// where the copy no longer holds the old content; Open as it is and Cancel
// alone where the copy is not in the user folder).
inline constexpr const char* kKeptCopyChoices =
    "Restore: put the kept content back over the file, then open it. Open as it is: open the file and keep the "
    "copy. Let go: delete the copy, then open the file. Cancel: open nothing."
    "*恢复：把保存的内容复制回去覆盖该文件，然后打开它。按原样打开：打开该文件并保留副本。"
    "放弃副本：删除副本，然后打开该文件。取消：不打开。";
inline constexpr const char* kKeptCopyChoicesWithoutRestore =
    "Open as it is: open the file and keep the copy. Let go: delete the copy, then open the file. Cancel: open "
    "nothing.*按原样打开：打开该文件并保留副本。放弃副本：删除副本，然后打开该文件。取消：不打开。";
inline constexpr const char* kKeptCopyChoicesCopyMissing =
    "Open as it is: open the file and keep the record. Cancel: open nothing."
    "*按原样打开：打开该文件并保留记录。取消：不打开。";
// Where the copy cannot be read: Open as it is and Cancel.
inline constexpr const char* kKeptCopyChoicesCopyUnread =
    "Open as it is: open the file and keep the copy and its record. Cancel: open nothing."
    "*按原样打开：打开该文件并保留副本及其记录。取消：不打开。";
// The second question of Let go, naming the copy; where the copy and its record
// disagree, the copy may still be whole.
inline constexpr const char* kKeptCopyLetGoQuestion =
    "Delete %s? The content the save began from, which it holds, cannot be restored afterwards."
    "*删除 %s？删除后，其中保存的那次保存开始时的内容将无法恢复。";
inline constexpr const char* kKeptCopyLetGoMayBeWholeQuestion =
    "Delete %s? It may still hold the content the save began from whole, which cannot be restored afterwards."
    "*删除 %s？它可能仍完整地保存着那次保存开始时的内容，删除后将无法恢复。";
// The second question of Restore, where it asks first (platform::
// RestoresAtOneClick): what it puts back over what, then, where the copy may
// hold what an earlier unfinished save left, that (the copy's time, the
// earlier saves); then what the file holds as far as the program knows when it
// asks; then that it is replaced and kept nowhere afterwards. First the
// question (the copy, the file);
inline constexpr const char* kRestoreQuestion = "Put the content of %s back over %s?*把 %s 的内容放回覆盖 %s？";
// the copy that may hold what an earlier unfinished save left (the copy's
// time, the earlier save's or saves' times);
inline constexpr const char* kRestoreCopyAfterEarlierSave =
    "The copy holds what the file held when the save begun at %s began. An earlier save of it, begun at %s, had "
    "not finished then, so the copy may hold what that save left."
    "*该副本保存的是 %s 开始的那次保存开始时该文件的内容。当时它 %s 开始的一次更早的保存尚未完成，因此副本中可能是"
    "那次保存留下的内容。";
inline constexpr const char* kRestoreCopyAfterEarlierSaves =
    "The copy holds what the file held when the save begun at %s began. Earlier saves of it, begun at %s, had not "
    "finished then, so the copy may hold what they left."
    "*该副本保存的是 %s 开始的那次保存开始时该文件的内容。当时它更早的几次保存尚未完成，分别于 %s 开始，因此副本中"
    "可能是那些保存留下的内容。";
// what the file holds: what a later save or Restore of the program wrote (its
// time), finished or found whole after it stopped, which is replaced;
inline constexpr const char* kRestoreOverSaved =
    "The file holds what the save begun at %s wrote, which is replaced, and is kept nowhere afterwards."
    "*该文件保存的是 %s 开始的那次保存写入的内容，这些内容将被替换，此后不再保留在任何地方。";
inline constexpr const char* kRestoreOverRestored =
    "The file holds what the Restore begun at %s put back, which is replaced, and is kept nowhere afterwards."
    "*该文件保存的是 %s 开始的那次恢复放回的内容，这些内容将被替换，此后不再保留在任何地方。";
inline constexpr const char* kRestoreOverWhole =
    "The file holds all the save begun at %s meant to write (that save did not finish), which is replaced, and is "
    "kept nowhere afterwards."
    "*该文件保存的是 %s 开始的那次保存要写入的全部内容（那次保存没有完成），这些内容将被替换，此后不再保留在任何地方。";
inline constexpr const char* kRestoreOverWholeRestore =
    "The file holds all the Restore begun at %s meant to put back (that Restore did not finish), which is "
    "replaced, and is kept nowhere afterwards."
    "*该文件保存的是 %s 开始的那次恢复要放回的全部内容（那次恢复没有完成），这些内容将被替换，此后不再保留在任何地方。";
// all the save that did not finish meant to write;
inline constexpr const char* kRestoreOverNew =
    "The file holds all the save that did not finish meant to write, which is replaced, and is kept nowhere "
    "afterwards.*该文件保存的是那次未完成的保存要写入的全部内容，这些内容将被替换，此后不再保留在任何地方。";
// what it held before an earlier save (its time), which that save's copy holds
// too, or not any more (its copy is gone);
inline constexpr const char* kRestoreOverEarlierKept =
    "The file holds what it held before the earlier save begun at %s, which that save's copy, %s, holds too: it "
    "is replaced in the file, and stays in that copy."
    "*该文件保存的是它在 %s 开始的那次更早的保存之前的内容，那次保存的副本 %s 也保存着这些内容：它们在该文件中"
    "将被替换，但仍保留在那个副本中。";
inline constexpr const char* kRestoreOverEarlier =
    "The file holds what it held before the earlier save begun at %s, which is replaced, and is kept nowhere "
    "afterwards.*该文件保存的是它在 %s 开始的那次更早的保存之前的内容，这些内容将被替换，此后不再保留在任何地方。";
// or, where it holds neither of that save's contents, what became of it
// since (platform::LeftCopy::Since): it has not changed since that save's last
// write; that save stopped in the middle of a write; changed since; changed
// since a later write of the program (its time); a later save or Restore that
// did not finish either (its time, its copy; then how the file stands since
// it, the words of the start's line, kLaterSaveLeftFile ...); the record notes
// no change time;
inline constexpr const char* kRestoreOverLeft =
    "The file holds what the save that did not finish left: it has not changed since that save's last write to it."
    "*该文件保存的是那次未完成的保存留下的内容：自那次保存最后一次写入以来它没有改变。";
inline constexpr const char* kRestoreOverStopped =
    "The save that did not finish stopped in the middle of a write to the file, and the program cannot tell "
    "whether the file was changed after it."
    "*那次未完成的保存在写入该文件的过程中中止了，本程序无法判断该文件此后是否又被改动过。";
inline constexpr const char* kRestoreOverChangedSince =
    "The file has been changed since the save that did not finish last wrote to it, perhaps by another program or "
    "by hand.*自那次未完成的保存最后一次写入以来，该文件又被改动过（可能是另一个程序或手工改动的）。";
inline constexpr const char* kRestoreOverChangedAfterSaved =
    "The file has been changed since the save begun at %s wrote it, perhaps by another program or by hand."
    "*自 %s 开始的那次保存写入以来，该文件又被改动过（可能是另一个程序或手工改动的）。";
inline constexpr const char* kRestoreOverChangedAfterRestored =
    "The file has been changed since the Restore begun at %s put it back, perhaps by another program or by hand."
    "*自 %s 开始的那次恢复放回以来，该文件又被改动过（可能是另一个程序或手工改动的）。";
inline constexpr const char* kRestoreOverLaterSave =
    "A later save of it, begun at %s, did not finish either; what the file held when that one began is kept in %s."
    "*它后来 %s 开始的一次保存也没有完成；那一次开始时该文件的内容保存在 %s。";
inline constexpr const char* kRestoreOverLaterRestore =
    "A later Restore of it, begun at %s, did not finish either; what the file held when that one began is kept in "
    "%s.*它后来 %s 开始的一次恢复也没有完成；那一次开始时该文件的内容保存在 %s。";
inline constexpr const char* kRestoreOverUnknown =
    "The program cannot show that the file still holds what the save that did not finish left: it may have been "
    "written since.*本程序无法确认该文件保存的仍是那次未完成的保存留下的内容：它此后可能又被写过。";
// and last, where the file's content is kept nowhere else (with the copy's
// sentence, or without it).
inline constexpr const char* kRestoreReplacesFile =
    "The file's present content is replaced, and is kept nowhere afterwards."
    "*该文件现在的内容将被替换，此后不再保留在任何地方。";
inline constexpr const char* kRestoreReplacesIt =
    "Its present content is replaced, and is kept nowhere afterwards.*它现在的内容将被替换，此后不再保留在任何地方。";
// A Restore that could not be made: the file is as the save left it.
inline constexpr const char* kCannotRestoreFile = "Can not restore the file! *不能恢复文件!";
// What the box says before it asks again, where the file or the copy changed
// between the question and the choice (the copy: gone, replaced, changed or
// held meanwhile), or the copy could not be read; and where nothing is kept
// for the file any more (it then opens as it is).
inline constexpr const char* kFileChangedSinceAsked =
    "The file has changed since this was asked, so nothing was done.*自询问以来该文件已被改动，因此未做任何操作。";
inline constexpr const char* kCopyChangedSinceAsked =
    "The copy is no longer as it was when this was asked, so nothing was done."
    "*副本已不再是询问时的样子，因此未做任何操作。";
inline constexpr const char* kCopyInUseWhenChosen =
    "The copy was in use by another program when this was chosen, so nothing was done."
    "*选择时副本正被另一个程序使用，因此未做任何操作。";
inline constexpr const char* kCopyCouldNotBeRead =
    "The copy could not be read, so nothing was done.*无法读取副本，因此未做任何操作。";
inline constexpr const char* kNoCopyKeptNow =
    "No copy is kept for it now: it opens as it is.*现在没有为它保留的副本：将按原样打开。";
// The line an open logs as soon as it finds the file or its copy held (the
// file, how long the open waits at most in seconds), and what it says when the
// other did not let go in time (followed by kFileInUse).
inline constexpr const char* kOpenWaitsForFile =
    "%s is in use by another program: the open waits for it to be done, %s seconds at most."
    "*%s 正被另一个程序使用：打开将等它用完，最多等待 %s 秒。";
inline constexpr const char* kCannotOpenFile = "Can not open the file! *不能打开文件!";
// An open that waits for a copy kept for the file that another window of the
// program holds while its box asks about it (the copy, the longest wait in
// seconds); and what it says when that window is not done by then.
inline constexpr const char* kOpenWaitsForAskedCopy =
    "%s, a copy kept for this file, is held by another window of this program, which asks what to do with it: the "
    "open waits for it, %s seconds at most."
    "*%s 是为该文件保留的副本，它正被本程序的另一个窗口占用，该窗口正在询问如何处理它：打开将等待它，最多等待 %s 秒。";
inline constexpr const char* kCopyAskedElsewhere =
    "Another window of this program asks what to do with a copy kept for this file: answer there first, then open "
    "the file again. *本程序的另一个窗口正在询问如何处理为该文件保留的副本：请先在那里回答，然后再打开该文件。";

// Each opens dataFilePath, reads it, closes it and shows the buffer from
// address 0. False, after the message box, when the file cannot be opened or is
// refused; nothing has changed then.
bool LoadIntelHexFile(TMainForm& form);
bool LoadSRecordFile(TMainForm& form);
// Byte split: a file byte at position k is stored when (k AND mask) = match,
// both taken modulo 4.
bool LoadBinaryFile(TMainForm& form, int32_t mask, int32_t match);
// A ".CDS" image: the binary file without its two-byte header. A file that
// holds no byte after the header says "bad format!" and changes nothing.
bool LoadCdsFile(TMainForm& form);
// ".JED": the fuse-map reader in mode BufferFuseMap, the JEDEC text pane in
// mode BufferJedecText; refused in any other mode. A file the fuse-map reader
// refuses (no fuse read, a file cut short, one for another device by its QF
// field, one whose QF fuses its L fields do not all name) says "bad format!"
// and leaves the fuse map and its record as they were, whatever the reader
// wrote; fuses past the chip's fuse count are counted in the log. A
// JEDEC text whose lines pass kLargestJedecText (JedecTextFitsProject: the
// bound of projects, which the ".jed" file the pane is saved to keeps too) says
// "Too big file!"; the pane takes a text only once all of it is read, in UTF-8
// with every byte kept (platform::GbkToUtf8KeepingBytes). True when the file
// was loaded.
bool LoadJedecOrTextFile(TMainForm& form);

// Read an open stream into the buffer, the pre-fill made before the first byte
// is stored. lastLoadedIndex becomes the highest index the load stored; a
// refused load changes nothing. They return lastLoadedIndex, or 0 when the file
// was refused as too big. *loaded tells whether the file was loaded.
//
// Intel HEX: a record begins with a ':' that has only blanks before it on its
// line (a UTF-8 byte-order mark at the start of the file is passed over); a
// second record on a line is a bad format. Record types 3 and 5 (start
// addresses) and 0x80..0xFF are skipped, 6..0x7F are a bad format. A data
// record of length 0 stores nothing and the load goes on, the end record of
// length 0 ends it (its checksum unread); any other record of length 0, or one
// without its address and type, is a bad format. A binary file with more bytes
// than the buffer takes from the load offset says "Too big file!".
int32_t ReadIntelHexStream(TMainForm& form, std::FILE* stream, bool* loaded = nullptr);
int32_t ReadSRecordStream(TMainForm& form, std::FILE* stream, bool* loaded = nullptr);
int32_t ReadBinaryStream(TMainForm& form, std::FILE* stream, int32_t mask, int32_t match,
                         bool* loaded = nullptr);

// ".CDS" images carry a two-byte header: the loaded bytes move down by two from
// the load offset on; the two bytes freed at the top take the pre-fill value
// when the dialog asks for one.
void DropCdsHeader(TMainForm& form);

// The extension of a path (from its last '.' after the last folder separator),
// upper-cased; empty when it has none.
std::string UpperFileExtension(const std::string& path);
