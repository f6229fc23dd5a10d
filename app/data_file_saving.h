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
#include <vector>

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
// A restore keeps the file's present content first (which may be damaged):
// where that could not be done, the restore did not begin.
inline constexpr const char* kPresentContentNotKept =
    "The file was not changed: its present content could not be kept first, so the restore did not begin! "
    "*文件没有改动：未能先保存它现在的内容，因此没有开始恢复!";
// What follows it when the save gave up waiting for another program that held
// the file (another instance saving it, or any program's lock of fcntl or
// lockf): the file is as that program left it.
inline constexpr const char* kFileInUse =
    "The file is in use by another program: try again once it is done with it. *文件正被另一个程序使用：请等它用完后再试。";
// A file that a save in place did not finish with (a crash, a kill), named at
// the start and whenever it is opened: the file, the date and time the save
// began (when the user saved), what the judgement found, the copy of the
// content it began from and how to restore the file or let the copy go
// (platform::LeftCopy). The words say only what the judgement found, and what
// became of the file since as far as the program can show it (by the change
// time the save noted after its last write: LeftCopy::Since). First what was
// found of the file (the file, the time): neither the content the save began
// from nor the one it meant to write, where the record notes no change time;
inline constexpr const char* kKeptCopyFileChanged =
    "%s: a save of it begun at %s did not finish, and the file is neither the content that save began from nor "
    "the content it meant to write, so it may be damaged, or written again since."
    "*%s：%s 开始的一次保存没有完成，该文件既不是那次保存开始时的内容，也不是它要写入的内容，因此可能已损坏，"
    "也可能此后又被写过。";
// where the file has not changed since that save's last write to it: what it left;
inline constexpr const char* kKeptCopyFileAsLeft =
    "%s: a save of it begun at %s did not finish, and the file holds what that save left: it has not changed since "
    "the save's last write to it, and is neither the content that save began from nor the content it meant to "
    "write, so it may be damaged."
    "*%s：%s 开始的一次保存没有完成，该文件保存的是那次保存留下的内容：自那次保存最后一次写入以来它没有改变，"
    "它既不是那次保存开始时的内容，也不是它要写入的内容，因此可能已损坏。";
// where that save stopped in the middle of a write to it: what it left, or
// what was written since, which cannot be told apart;
inline constexpr const char* kKeptCopyFileStoppedInWrite =
    "%s: a save of it begun at %s stopped in the middle of a write to it, and the file is neither the content that "
    "save began from nor the content it meant to write: it holds what that save left, or has been changed since, "
    "which the program cannot tell apart."
    "*%s：%s 开始的一次保存在写入该文件的过程中中止了，该文件既不是那次保存开始时的内容，也不是它要写入的内容："
    "它保存的是那次保存留下的内容，或者此后又被改动过，本程序无法区分。";
// where it has changed since that save's last write to it;
inline constexpr const char* kKeptCopyFileChangedSince =
    "%s: a save of it begun at %s did not finish, and the file has been changed since that save's last write to "
    "it, perhaps by another program or by hand: it is neither the content that save began from nor the content "
    "it meant to write."
    "*%s：%s 开始的一次保存没有完成，自那次保存最后一次写入以来该文件又被改动过（可能是另一个程序或手工改动的）："
    "它既不是那次保存开始时的内容，也不是它要写入的内容。";
// where it has changed since a later save or Restore of the program wrote it
// (the file, the time, that write's time): finished, or found whole after it
// stopped;
inline constexpr const char* kKeptCopyFileChangedAfterSaved =
    "%s: a save of it begun at %s did not finish. A later save of it, begun at %s, finished, and the file has been "
    "changed since, perhaps by another program or by hand."
    "*%s：%s 开始的一次保存没有完成。此后 %s 开始的一次保存已经完成，之后该文件又被改动过（可能是另一个程序或手工"
    "改动的）。";
inline constexpr const char* kKeptCopyFileChangedAfterRestored =
    "%s: a save of it begun at %s did not finish. A Restore of it begun at %s finished, and the file has been "
    "changed since, perhaps by another program or by hand."
    "*%s：%s 开始的一次保存没有完成。此后 %s 开始的一次恢复已经完成，之后该文件又被改动过（可能是另一个程序或手工"
    "改动的）。";
inline constexpr const char* kKeptCopyFileChangedAfterWhole =
    "%s: a save of it begun at %s did not finish. A later save of it, begun at %s, wrote all it meant to write "
    "but did not finish, and the file has been changed since, perhaps by another program or by hand."
    "*%s：%s 开始的一次保存没有完成。此后 %s 开始的一次保存写完了它要写入的全部内容，但没有完成，之后该文件又被"
    "改动过（可能是另一个程序或手工改动的）。";
inline constexpr const char* kKeptCopyFileChangedAfterWholeRestore =
    "%s: a save of it begun at %s did not finish. A Restore of it begun at %s put back all it meant to but did "
    "not finish, and the file has been changed since, perhaps by another program or by hand."
    "*%s：%s 开始的一次保存没有完成。此后 %s 开始的一次恢复放回了它要放回的全部内容，但没有完成，之后该文件又被"
    "改动过（可能是另一个程序或手工改动的）。";
// where a later save, or Restore, of it did not finish either (the file, the
// time, the later one's time), then how the file stands since that one, and
// that one's copy;
inline constexpr const char* kKeptCopyLaterSaveUnfinished =
    "%s: a save of it begun at %s did not finish, and neither did a later save of it, begun at %s."
    "*%s：%s 开始的一次保存没有完成，此后 %s 开始的一次保存也没有完成。";
inline constexpr const char* kKeptCopyLaterRestoreUnfinished =
    "%s: a save of it begun at %s did not finish, and neither did a later Restore of it, begun at %s."
    "*%s：%s 开始的一次保存没有完成，此后 %s 开始的一次恢复也没有完成。";
inline constexpr const char* kLaterSaveLeftFile =
    "The file holds what that later one left: it has not changed since its last write to it, and may be damaged."
    "*该文件保存的是后来那一次留下的内容：自它最后一次写入以来该文件没有改变，可能已损坏。";
inline constexpr const char* kLaterSaveStoppedInWrite =
    "That later one stopped in the middle of a write to the file, which holds what it left, or has been changed "
    "since: the program cannot tell apart."
    "*后来那一次在写入该文件的过程中中止了，该文件保存的是它留下的内容，或者此后又被改动过：本程序无法区分。";
inline constexpr const char* kLaterSaveChangedSince =
    "The file has been changed since that later one's last write to it, perhaps by another program or by hand."
    "*自后来那一次最后一次写入以来，该文件又被改动过（可能是另一个程序或手工改动的）。";
inline constexpr const char* kLaterSaveMayHaveLeft =
    "The file may hold what that later one left, or have been written again since."
    "*该文件保存的可能是后来那一次留下的内容，也可能此后又被写过。";
inline constexpr const char* kLaterSaveCopy =
    "What the file held when that later one began is kept in %s.*后来那一次开始时该文件的内容保存在 %s。";
// no file at its path (it was moved, renamed or deleted since);
inline constexpr const char* kKeptCopyFileGone =
    "%s: a save of it begun at %s did not finish, and there is no file at that path now: it was moved, renamed or "
    "deleted since.*%s：%s 开始的一次保存没有完成，现在该路径上没有文件：它此后被移走、改名或删除了。";
// a file that cannot be read;
inline constexpr const char* kKeptCopyFileUnreadable =
    "%s: a save of it begun at %s did not finish, and the file cannot be read to tell whether it is whole."
    "*%s：%s 开始的一次保存没有完成，且无法读取该文件以判断它是否完好。";
// another file at the path since (the one the save wrote may live on under
// another name);
inline constexpr const char* kKeptCopyFileReplaced =
    "%s: a save of it begun at %s did not finish, and the file at this path is another file since: the one the "
    "save was writing may still exist under another name."
    "*%s：%s 开始的一次保存没有完成，此后该路径上已是另一个文件：那次保存所写的文件可能仍以另一个名称存在。";
// or, judged again after the user's choice (which removes nothing), the
// content the save began from, or the one it meant to write.
inline constexpr const char* kKeptCopyFileHoldsOld =
    "%s: a save of it begun at %s did not finish, and the file now holds the content that save began from."
    "*%s：%s 开始的一次保存没有完成，该文件现在保存的是那次保存开始时的内容。";
inline constexpr const char* kKeptCopyFileHoldsNew =
    "%s: a save of it begun at %s did not finish, and the file now holds the content that save meant to write."
    "*%s：%s 开始的一次保存没有完成，该文件现在保存的是那次保存要写入的内容。";
// Or the content an earlier save of it, unfinished when that save began, began
// from (the file, the earlier save's time, the time): a Restore from the
// earlier save's copy puts that back. Said first: what the file holds now.
inline constexpr const char* kKeptCopyFileHoldsEarlier =
    "%s now holds what it held before an earlier save of it, begun at %s, as a Restore from that save's copy puts "
    "it back. A later save of it, begun at %s, did not finish."
    "*%s 现在保存的是它在 %s 开始的一次更早的保存之前的内容，即从那次保存的副本恢复所放回的内容。它后来 %s 开始的"
    "一次保存没有完成。";
// Or what a later save of it, or a Restore, of this program wrote (the file,
// the time, the later save's or Restore's time): that content is whole, as the
// program wrote it; the save or Restore finished, or stopped once it had
// written it all;
inline constexpr const char* kKeptCopyFileHoldsSaved =
    "%s: a save of it begun at %s did not finish. A later save of it, begun at %s, finished, and the file holds "
    "what that save wrote."
    "*%s：%s 开始的一次保存没有完成。此后 %s 开始的一次保存已经完成，该文件保存的是那次保存写入的内容。";
inline constexpr const char* kKeptCopyFileHoldsRestored =
    "%s: a save of it begun at %s did not finish. A Restore of it begun at %s finished, and the file holds what "
    "that Restore put back."
    "*%s：%s 开始的一次保存没有完成。此后 %s 开始的一次恢复已经完成，该文件保存的是那次恢复放回的内容。";
inline constexpr const char* kKeptCopyFileHoldsWhole =
    "%s: a save of it begun at %s did not finish. A later save of it, begun at %s, did not finish either, but the "
    "file holds all that save meant to write."
    "*%s：%s 开始的一次保存没有完成。此后 %s 开始的一次保存也没有完成，但该文件保存的是那次保存要写入的全部内容。";
inline constexpr const char* kKeptCopyFileHoldsWholeRestore =
    "%s: a save of it begun at %s did not finish. A Restore of it begun at %s did not finish either, but the file "
    "holds all that Restore meant to put back."
    "*%s：%s 开始的一次保存没有完成。此后 %s 开始的一次恢复也没有完成，但该文件保存的是那次恢复要放回的全部内容。";
// then what the copy holds (the copy), and that copying it back replaces that
// content, which is kept nowhere else.
inline constexpr const char* kKeptBeforeUnfinishedSave =
    "The copy %s holds what the file held before the save that did not finish. Copy it back over the file only if "
    "you want that content instead of what the file holds now, which is kept nowhere else; to let the copy go, "
    "delete it."
    "*副本 %s 保存的是那次未完成的保存之前该文件的内容。只有当你想要那些内容、而不是该文件现在的内容时，才把它复制回去"
    "覆盖该文件（该文件现在的内容没有保存在别处）；要放弃这个副本，请删除它。";
// or, where the copy may hold what an earlier unfinished save left
// (kKeptAfterEarlierSave before it), that it is to be copied back only where
// that content is wanted;
inline constexpr const char* kRestoreOnlyIfWanted =
    "Copy it back over the file only if you want that content instead of what the file holds now, which is kept "
    "nowhere else; to let the copy go, delete it."
    "*只有当你想要那些内容、而不是该文件现在的内容时，才把它复制回去覆盖该文件（该文件现在的内容没有保存在别处）；"
    "要放弃这个副本，请删除它。";
// When a save began (its time), where another began in the same second before
// it (its place among them).
inline constexpr const char* kSavedInSameSecond = "%s (save %s in that second)*%s（该秒内第 %s 次保存）";
// Then where the content the save began from is (the copy, checked against its
// record);
inline constexpr const char* kKeptWholeIn =
    "The content the save began from is kept whole in %s.*那次保存开始时的内容已完整地保存在 %s。";
// where that content is what a save or Restore of the program wrote (the
// copy, that one's time): a finished save's, a finished Restore's, a save's or
// Restore's found whole after it stopped;
inline constexpr const char* kKeptWholeInFromSaved =
    "The content the save began from, which is what the save begun at %s wrote, is kept whole in %s."
    "*那次保存开始时的内容，即 %s 开始的那次保存写入的内容，已完整地保存在 %s。";
inline constexpr const char* kKeptWholeInFromRestored =
    "The content the save began from, which is what the Restore begun at %s put back, is kept whole in %s."
    "*那次保存开始时的内容，即 %s 开始的那次恢复放回的内容，已完整地保存在 %s。";
inline constexpr const char* kKeptWholeInFromWhole =
    "The content the save began from, which is all the save begun at %s meant to write, is kept whole in %s."
    "*那次保存开始时的内容，即 %s 开始的那次保存要写入的全部内容，已完整地保存在 %s。";
inline constexpr const char* kKeptWholeInFromWholeRestore =
    "The content the save began from, which is all the Restore begun at %s meant to put back, is kept whole in %s."
    "*那次保存开始时的内容，即 %s 开始的那次恢复要放回的全部内容，已完整地保存在 %s。";
// where the file holds it already, that the copy holds the same;
inline constexpr const char* kKeptCopySameAsFile =
    "Its copy, %s, holds the same content. To let the copy go, delete it."
    "*它的副本 %s 保存的是相同的内容。要放弃这个副本，请删除它。";
// where another file is at the path, whose content the copy holds: not that
// file's (nothing advises copying it over that file);
inline constexpr const char* kKeptForAnotherFile =
    "That copy, %s, holds the content that the file the save was writing began from, not the content of the file "
    "now at this path. To let the copy go, delete it."
    "*副本 %s 保存的是那次保存所写的文件开始时的内容，而不是现在该路径上的文件的内容。要放弃这个副本，请删除它。";
// or, where earlier saves of the file had not finished when the save began (the
// copy, the earlier saves), that the copy may hold what they left;
inline constexpr const char* kKeptAfterEarlierSave =
    "The copy %s holds what the file held when that save began. An earlier save of it had not finished then: %s. "
    "So the copy may hold what that save left, not the file's good content."
    "*副本 %s 保存的是那次保存开始时该文件的内容。当时它更早的一次保存尚未完成：%s。因此副本中可能是那次保存留下的"
    "内容，而不是该文件完好的内容。";
inline constexpr const char* kKeptAfterEarlierSaves =
    "The copy %s holds what the file held when that save began. Earlier saves of it had not finished then: %s. So "
    "the copy may hold what they left, not the file's good content."
    "*副本 %s 保存的是那次保存开始时该文件的内容。当时它更早的几次保存尚未完成：%s。因此副本中可能是那些保存留下的"
    "内容，而不是该文件完好的内容。";
// each earlier save told by its time and its copy, where still kept, and the
// words between two of them;
inline constexpr const char* kEarlierSaveCopyKept = "%s (its copy, %s, is still kept)*%s（其副本 %s 仍保留着）";
inline constexpr const char* kEarlierSaveCopyGone = "%s (its copy is no longer kept)*%s（其副本已不再保留）";
inline constexpr const char* kEarlierSavesBetween = ", *、";
// where the record left out the earlier saves between its oldest and its
// nearest (how many);
inline constexpr const char* kEarlierSavesMore = ", and %s more between them*，其间另有 %s 次";
// and how to restore the file from such a copy;
inline constexpr const char* kHowToRestoreFromLaterCopy =
    "Copy it back over the file only if it holds the content you want; to let the copy go, delete it."
    "*只有当它保存的是你想要的内容时，才把它复制回去覆盖该文件；要放弃这个副本，请删除它。";
// and how to restore the file, or put it back where it is gone, or let the copy go.
inline constexpr const char* kHowToRestoreFile =
    "To restore the file, copy that file back over it; to let the copy go, delete it."
    "*要恢复该文件，请把那个文件复制回去覆盖它；要放弃这个副本，请删除它。";
inline constexpr const char* kHowToPutFileBack =
    "If the file was moved or renamed, open it where it is now, and you are asked about this copy; if it is gone, "
    "copy that file to its place to put it back; to let the copy go, delete it."
    "*如果该文件被移走或改名了，请在它现在的位置打开它，届时会询问如何处理这个副本；如果它已被删除，要恢复它，请把那个"
    "文件复制到它原来的位置；要放弃这个副本，请删除它。";
// Where the file was found by its identity away from the path its record names
// (moved or renamed since the save began): that path.
inline constexpr const char* kKeptFileMovedFrom =
    "It was at %s when that save began.*那次保存开始时它位于 %s。";
// Lines of a record naming earlier saves that cannot be placed (another file's
// copy, a link, a name outside the user folder, one named twice), told once
// after what was found (how many).
inline constexpr const char* kUnplacedEarlierSaves =
    "Its record also names %s earlier saves that cannot be placed (not copies kept for this file); they are left "
    "out.*它的记录还提到 %s 次无法确定的更早的保存（不是为该文件保留的副本）；它们未被计入。";
// Or, where the copy is not under its name in the user folder (moved, renamed
// or deleted), the copy and the record beside which it belongs.
inline constexpr const char* kKeptCopyNotInUserFolder =
    "The copy of the content the save began from, %s, is not under its name in the user folder (it was moved, "
    "renamed or deleted): back under that name, it is kept with its record again; to let the record go, delete %s."
    "*那次保存开始时的内容的副本 %s 不在用户文件夹中它原来的名称下（它被移走、改名或删除了）：把它以原来的名称放回，"
    "它就再次与其记录一起保留；要放弃这个记录，请删除 %s。";
// The copy and its record disagree: the copy does not hold the content its
// record names (the file, the time, the copy, the record): the copy was
// changed, or the record edited; which, cannot be told.
inline constexpr const char* kKeptCopyChanged =
    "%s: a save of it begun at %s did not finish, and its copy, %s, does not hold the content its record, %s, "
    "names: the copy was changed since, or the record was edited, so whether the copy holds the content the save "
    "began from whole cannot be told. It is left as it is; to let it go, delete it and its record."
    "*%s：%s 开始的一次保存没有完成，而它的副本 %s 保存的不是其记录 %s 所记的内容：或者副本此后被改动过，"
    "或者记录被编辑过，因此无法判断副本是否完整地保存着那次保存开始时的内容。它将保持原样；要放弃它，"
    "请删除它及其记录。";
// The copy's name holds no file that can be read (a link, a folder), or
// reading it failed (the file, the time, the copy, its record):
inline constexpr const char* kKeptCopyUnreadable =
    "%s: a save of it begun at %s did not finish, and the copy of the content it began from, %s, cannot be read "
    "(its name holds no file, or reading it failed), so whether it is whole cannot be told. It is left as it is. "
    "Where that name is a link, or the copy was moved, the copy may be where it leads: if what is there holds the "
    "content you want, copy it back over the file by hand. To let it go, delete it and its record %s."
    "*%s：%s 开始的一次保存没有完成，而那次保存开始时的内容的副本 %s 无法读取（该名称下不是文件，或读取失败），"
    "因此无法判断它是否完整。它将保持原样。如果该名称是一个链接，或副本被移走了，副本可能在它所指向的地方："
    "如果那里保存的是你想要的内容，请手动把它复制回去覆盖该文件。要放弃它，请删除它及其记录 %s。";
// A copy whose record cannot be read (empty, cut, edited: the copy, the time,
// the record): its file is not known, so no open can ask about it; or such a
// record whose copy is not under its name (the record, the time, the copy).
inline constexpr const char* kKeptCopyRecordUnreadable =
    "%s has the name of a copy that a save begun at %s kept of the content it began from, but its record, %s, "
    "cannot be read, so which file it was kept for, and whether that file lost anything, cannot be told. It is left "
    "as it is. If you know which file it was kept for, and that file lost its content, copy it back over that file "
    "by hand; to let it go, delete it and its record."
    "*%s 的名称表明它是 %s 开始的一次保存所保留的原内容副本，但它的记录 %s 无法读取，因此无法判断它是为哪个文件"
    "保留的，也无法判断那个文件是否丢失了内容。它将保持原样。如果你知道它是为哪个文件保留的，且那个文件丢失了内容，"
    "请手动把它复制回去覆盖那个文件；要放弃它，请删除它及其记录。";
inline constexpr const char* kKeptCopyRecordUnreadableCopyMissing =
    "%s, the record of a copy that a save begun at %s kept of the content it began from, cannot be read, and the "
    "copy, %s, is not under its name in the user folder. It is left as it is; to let it go, delete it."
    "*%s 是 %s 开始的一次保存所保留的原内容副本的记录，它无法读取，而副本 %s 不在用户文件夹中它原来的名称下。"
    "它将保持原样；要放弃它，请删除它。";
// A copy, or its record, that another program holds at the start (a save in
// progress, another instance of the program) once the start waited for it as
// long as a save waits (the copy):
inline constexpr const char* kKeptCopyInUse =
    "%s is in use by another program (a save in progress, or another instance of this program), so whether the "
    "file it was kept for lost anything was not told now: that is told at the next start, or when the file is opened."
    "*%s 正被另一个程序使用（正在进行的保存，或本程序的另一个实例），因此现在没有判断它所保留的那个文件是否丢失了内容："
    "这将在下次启动时或打开该文件时判断。";
// a copy that another window of the program holds while its box asks what to
// do with it (the copy);
inline constexpr const char* kKeptCopyAskedElsewhere =
    "%s is held by another window of this program, which asks what to do with it, so whether the file it was kept "
    "for lost anything was not told now: that is told at the next start, or when the file is opened."
    "*%s 正被本程序的另一个窗口占用，它正在询问如何处理这个副本，因此现在没有判断它所保留的那个文件是否丢失了内容："
    "这将在下次启动时或打开该文件时判断。";
// the copy's record, where the copy cannot be opened (the record, the time);
inline constexpr const char* kKeptCopyRecordInUse =
    "%s, the record of a copy that a save begun at %s kept, is in use by another program (a save in progress, or "
    "another instance of this program), so whether the file it was kept for lost anything was not told now: that is "
    "told at the next start, or when the file is opened."
    "*%s 是 %s 开始的一次保存所保留的副本的记录，它正被另一个程序使用（正在进行的保存，或本程序的另一个实例），"
    "因此现在没有判断它所保留的那个文件是否丢失了内容：这将在下次启动时或打开该文件时判断。";
// or the file itself, which any program may hold (the file, the time, the copy);
inline constexpr const char* kKeptCopyFileInUse =
    "%s is in use by another program, so whether a save of it begun at %s, which did not finish, left it whole was "
    "not told now: that is told at the next start, or when the file is opened. The content that save began from is "
    "kept in %s."
    "*%s 正被另一个程序使用，因此现在没有判断 %s 开始的那次未完成的保存是否使它保持完好：这将在下次启动时或"
    "打开该文件时判断。那次保存开始时的内容保存在 %s。";
// and the line the start logs, and shows on the splash, as soon as it finds
// one held, naming what is held as what it is (how long it waits at most, in
// seconds): a copy (a save in progress, another instance's judgement), a copy
// another window of the program asks about, a copy's record, the file.
inline constexpr const char* kStartWaitsForHeldCopy =
    "%s, a copy a save keeps, is in use by another program (a save in progress, or another instance of this "
    "program): the start waits for it to be done, %s seconds at most."
    "*%s 是保存所保留的副本，它正被另一个程序使用（正在进行的保存，或本程序的另一个实例）：启动将等它用完，最多等待 %s 秒。";
inline constexpr const char* kStartWaitsForAskedCopy =
    "%s is held by another window of this program, which asks what to do with it: the start waits for it, %s "
    "seconds at most.*%s 正被本程序的另一个窗口占用，该窗口正在询问如何处理它：启动将等待它，最多等待 %s 秒。";
inline constexpr const char* kStartWaitsForHeldRecord =
    "%s, the record of a copy a save keeps, is in use by another program (a save in progress, or another instance "
    "of this program): the start waits for it to be done, %s seconds at most."
    "*%s 是保存所保留的副本的记录，它正被另一个程序使用（正在进行的保存，或本程序的另一个实例）：启动将等它用完，"
    "最多等待 %s 秒。";
inline constexpr const char* kStartWaitsForHeldFile =
    "%s is in use by another program: the start waits for it to be done, %s seconds at most."
    "*%s 正被另一个程序使用：启动将等它用完，最多等待 %s 秒。";
// A copy of the program's form whose record is gone (the copy, the time): its
// file is not known.
inline constexpr const char* kKeptCopyWithoutRecord =
    "%s has the name of a copy that a save begun at %s kept of the content it began from, but no record says "
    "which file it was kept for, so whether that file lost anything cannot be told. It is left as it is; to let "
    "it go, delete it."
    "*%s 的名称表明它是 %s 开始的一次保存所保留的原内容副本，但没有记录说明它是为哪个文件保留的，"
    "因此无法判断那个文件是否丢失了内容。它将保持原样；要放弃它，请删除它。";
// The text naming a file a save did not finish with, its copy and what can be
// done, in the program's language.
std::string KeptCopyText(const platform::LeftCopy& left);
// Of the four texts of a write of the program (a finished save's, a finished
// Restore's, a save's or Restore's found whole after it stopped), the one that
// tells `done`.
const char* TextOfWrite(const platform::LeftCopy::Done& done, const char* saved, const char* restored,
                        const char* whole, const char* wholeRestore);
// How the file stands since a later save that did not finish either
// (kLaterSaveLeftFile ...).
const char* LaterSaveStandsText(platform::LeftCopy::Since since);
// When the save the copy was kept by began, told apart from another begun in
// the same second (kSavedInSameSecond).
std::string SavedAtText(const std::string& savedAt, int number);
std::string SavedAtText(const platform::LeftCopy& left);
// The earlier unfinished saves a copy may hold what they left: each by its
// time, and (`withCopies`) its copy where still kept (kEarlierSaveCopyKept,
// kEarlierSaveCopyGone).
std::string EarlierSavesText(const platform::LeftCopy& left, bool withCopies);
// What comes between two sentences: a blank in English, nothing in Chinese.
const char* SentenceGap();

// What the log says once the user's choice is carried out (the file, the time
// the save began, the copy): the file put back from the copy, which is gone;
// the copy deleted.
inline constexpr const char* kKeptCopyRestored =
    "%s: the content the save begun at %s began from was put back from %s, and that copy was deleted."
    "*%s：%s 开始的那次保存开始时的内容已从 %s 放回，该副本已删除。";
inline constexpr const char* kKeptCopyLetGone =
    "%s: the copy of the content the save begun at %s began from, %s, was deleted; that content is no longer kept."
    "*%s：%s 开始的那次保存开始时的内容的副本 %s 已删除，这些内容不再保留。";
// Or, where the copy's name held another file by the time the choice was
// carried out (the file, the time, the copy): that file and the record are left.
inline constexpr const char* kKeptCopyRestoredCopyLeft =
    "%s: the content the save begun at %s began from was put back from its copy; by then the copy's name, %s, held "
    "another file, which was left as it is, and so was the copy's record."
    "*%s：%s 开始的那次保存开始时的内容已从其副本放回；那时副本的名称 %s 下已是另一个文件，该文件保持原样，"
    "副本的记录也保持原样。";
inline constexpr const char* kKeptCopyLetGoCopyLeft =
    "%s: nothing was deleted: by then the name of the copy the save begun at %s kept, %s, held another file, which "
    "was left as it is, and so was the copy's record."
    "*%s：未删除任何文件：那时 %s 开始的那次保存所保留的副本的名称 %s 下已是另一个文件，该文件保持原样，"
    "副本的记录也保持原样。";

// The line a save logs as soon as it finds its file held by another program:
// the file, and how long the save waits for it at most (in seconds); and the
// line of a restore from a kept copy (platform::RestoreKeptCopy), which waits
// as a save does.
inline constexpr const char* kSaveWaitsForFile =
    "%s is in use by another program: the save waits for it to be done, %s seconds at most."
    "*%s 正被另一个程序使用：保存将等它用完，最多等待 %s 秒。";
inline constexpr const char* kRestoreWaitsForFile =
    "%s is in use by another program: the restore waits for it to be done, %s seconds at most."
    "*%s 正被另一个程序使用：恢复将等它用完，最多等待 %s 秒。";
// Logs kSaveWaitsForFile, or kRestoreWaitsForFile for a restore (the save's
// wait hook).
void LogSaveWaitsForFile(const std::string& path, int seconds,
                         platform::SaveKind kind = platform::SaveKind::kSave);

// Why a save failed, where the user can act on it, after the writer's message;
// then that a file that was there is as it was.
inline constexpr const char* kDiskFull = "The disk is full. *磁盘已满。";
inline constexpr const char* kDiskQuotaFull = "The disk quota is used up. *磁盘配额已用完。";
inline constexpr const char* kFileAsItWas = "The file is as it was. *文件保持原样。";
// A save in place that could not keep the old content, the disk of the user
// folder (named) being full, or the user's disk quota on it used up.
inline constexpr const char* kUserFolderDiskFull =
    "The disk of the user folder %s is full. *用户文件夹 %s 所在的磁盘已满。";
inline constexpr const char* kUserFolderQuotaUsedUp =
    "The disk quota on the disk of the user folder %s is used up. *用户文件夹 %s 所在磁盘的配额已用完。";
// A save whose file is a mount point (a file mounted over another, as a bind
// mount does): the system refuses the rename that would replace it.
inline constexpr const char* kFileIsMountPoint =
    "The file is a mount point: it cannot be replaced. *该文件是一个挂载点：无法替换它。";

// A save in a format the chip's buffer cannot be saved in: nothing is written.
inline constexpr const char* kSavedOnlyAsJedec =
    "This chip's buffer can be saved only as a .JED file! *该器件的缓冲区只能保存为.JED文件!";
inline constexpr const char* kSavedOnlyAsBinOrHex =
    "This chip's buffer can be saved only as a .BIN or .HEX file! *该器件的缓冲区只能保存为.BIN或.HEX文件!";

// Tells the user that a save failed: `message` (bilingual, each "%s" taking
// the next of `names`: see PickLanguageText), followed, when the
// save left the file damaged, by which file it is and where its old content
// is, or, when it did not begin because the old content could not be kept, by
// that (and why: the user folder is not used, or its disk is full, or the
// quota on it used up), or, when another program held the file, by that;
// otherwise by a full disk or quota, or a file that is a mount point, where
// that was why, and that the file is as it was where it was there. `names`
// fill the message's %s, in the language picked.
// A restore's (`kind`) content that could not be kept is the file's present
// content (kPresentContentNotKept).
void ShowSaveFailure(const platform::SaveResult& result, const char* message,
                     const std::vector<std::string>& names = {},
                     platform::SaveKind kind = platform::SaveKind::kSave);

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

// A temporary file of the form of a save of a file, left beside it, whose
// content is neither the file's nor a kept copy's (platform::ClearLeftoversBeside),
// named at the start and when the file is opened: the leftover, the file, its
// length in bytes.
inline constexpr const char* kSaveLeftoverBesideUnreadable =
    "%s was left beside %s by a save or a Restore of that file that did not finish (or another program put it "
    "there). It holds %s bytes, but cannot be read, so whether what it holds is kept elsewhere cannot be told. It "
    "is left as it is: to let it go, delete it; if it holds the content you want, copy it over the file by hand."
    "*%s 是 %s 的一次未完成的保存或恢复留在它旁边的（也可能是另一个程序放在那里的）。它有 %s 字节，但无法读取，"
    "因此无法判断其内容是否保存在别处。它保持原样：要放弃它，请删除它；如果它保存的是你想要的内容，请手动把它复制过去"
    "覆盖该文件。";
inline constexpr const char* kSaveLeftoverBeside =
    "%s was left beside %s by a save or a Restore of that file that did not finish (or another program put it "
    "there). It holds %s bytes: not what the file holds, nor what any kept copy holds. It is left as it is: to let "
    "it go, delete it; if it holds the content you want, copy it over the file by hand."
    "*%s 是 %s 的一次未完成的保存或恢复留在它旁边的（也可能是另一个程序放在那里的）。它保存着 %s 字节，既不是该文件"
    "现在的内容，也不是任何保留的副本的内容。它保持原样：要放弃它，请删除它；如果它保存的是你想要的内容，请手动把它"
    "复制过去覆盖该文件。";
