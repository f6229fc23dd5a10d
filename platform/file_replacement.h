#pragma once
// Saving a file whole or not at all, and keeping the file it replaces: its
// owner, group, permission bits and hard links stay. Every save of the program
// goes through here. A save takes one of two ways, chosen when it begins:
//
// Beside the old file. The new content goes to a temporary file in the target's
// own folder, which takes the old file's group and permission bits; every
// write, the flush, the sync and the close are checked, and only then is the
// temporary file renamed over the target. When anything fails (the disk fills
// part-way) the temporary file is removed and the old file stays as it was,
// also through a crash. This is the way for a new file and for every existing
// file the rename keeps as it is: the saver owns it, it has one link, its
// folder takes the temporary file, and that file may take the old one's group
// and mode.
//
// In place. Any other existing file the user may write (another user's file, a
// file with hard links, one in a folder the user may not write, one of a group
// the saver is not in) is written where it is. The new content is gathered
// first, with its print: in an unnamed file of the user folder, so that the
// memory a save takes does not grow with the content (in memory where no such
// file can be made or written; where it cannot be gathered whole, the save
// fails before it begins). Meanwhile, on a thread of its own, the file's old
// content is copied whole into the user folder (by the kernel where it can);
// before the file is touched, that copy is named, with a record of what the
// old and the new content are (platform::KeptCopy, which also says what becomes
// of the copy after a crash). The copy comes first: where the user folder's
// disk had room for it but not for it and the gathered new content together,
// the new content gives way (it goes into memory, its blocks freed) and the
// copy is made again; so it does to the copy's small record, where the copy
// fitted beside the new content but the record did not: the record that could
// not be written goes, and the record is made again. Where the copy cannot be
// made (no usable user folder, a full disk, a file the saver may not read or
// that cannot be read), the save does not begin and the file stays as it was.
// The save then asks the file system to reserve the room for the new content
// without changing the file's length, and only when the disk had room (or the
// file system reserves nothing) overwrites the file, cuts it to the new size
// and syncs it; then the copy and its record are removed. The set-user and
// set-group bits, which the system clears when an ordinary user writes a file,
// are set again when the saver owns the file.
//
// A save in place that fails after it began changing the file (a write, the
// cut, the sync fail; a full disk on a file system that reserves nothing)
// puts the old content back from the copy: it is written again, cut to its old
// length and synced, and the file is the old one byte for byte, through every
// link; then the copy goes. Where that fails too, the copy stays, and the
// result names the file, which may now be damaged, and the copy.
//
// A save of a file that finishes leaves the copies that earlier saves of the
// file left: they may hold the only whole content the user had, until the user
// restores the file from one or lets it go (RestoreKeptCopy, LetKeptCopyGo).
//
// One saver at a time: from the moment a save finds the existing file until its
// last sync, it holds two locks on that file: a flock, which another instance
// of the program saving it (under any name) takes too, and the lock of the
// whole file that fcntl and lockf take, which other programs use. A save that
// finds either held waits for it, a few seconds at most, as the program's
// clock counts them (platform/clock.h, which tests replace): it says so at once
// (and whether a save or a restore waits) and calls the waiting hook all the
// while so that the window keeps painting (SetSaveWaitHooks); a save that
// cannot have them fails (SaveResult::fileInUse) and leaves the file as the
// other program made it. A save that waited for a rename over the file locks
// the file that took its place.
//
// A file the user may not write (its permission bits, another user's file) is
// not replaced, though the folder would let a rename through: the save fails as
// writing it in place would. A target that is a symbolic link is followed,
// through a chain of links: the file it names is replaced, or created when it
// does not exist, and the link stays; a loop of links fails. Links are followed
// by the system's rule for shared folders (fs.protected_symlinks), whatever the
// machine's setting: a link in a sticky folder anyone may write (as /tmp) that
// belongs neither to the saver (the effective user) nor to the folder's owner
// is not followed, at any hop of a chain nor as a folder of the path, and the
// save fails; another user could otherwise lead a save there to one of the
// saver's files. By the same rule for files (fs.protected_regular), an existing
// file in such a folder that belongs neither to the saver nor to the folder's
// owner is not written, in place or replaced: another user may have put it there
// to take the saver's data. A target that exists but is not a regular file (a
// folder, a device) is never replaced. One that is a mount point (a file
// mounted over another, as a bind mount does) is not either, where the save
// would rename over it: the system refuses (SaveResult::error EBUSY), and the
// file is as it was.
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/kept_copy.h"

namespace platform {

class GatheredContent;

// How a save ended.
struct SaveResult {
  bool saved = false;
  // A save in place that failed after it began changing the file, and could not
  // put the old content back: the file, which may now be damaged, and the copy
  // of its old content in the user folder (empty when none could be written).
  // Both empty for any other failure, which leaves the file as it was.
  std::string damagedFile;
  std::string keptCopy;
  // A save in place that did not begin because the old content could not be
  // kept in a copy (no usable user folder, a full disk, a read error): the file
  // is as it was.
  bool oldContentNotKept = false;
  // A save that gave up waiting for another holder of the file's lock (another
  // program saving it): the file is as the other left it.
  bool fileInUse = false;
  // A restore whose file is no longer as the judgement saw it (another file,
  // or written since): nothing was written.
  bool fileChanged = false;
  // The first error (errno) the save met, which says why it failed where the
  // user can act on it (a full disk: ENOSPC; a full quota: EDQUOT); 0 when
  // none is known.
  int error = 0;
  // A failed save of a file that existed left it as it was: the same content,
  // byte for byte (not said of a damaged file, nor of one another program held).
  bool fileAsItWas = false;

  explicit operator bool() const { return saved; }
};

class FileReplacement {
 public:
  // `path` is a path of this system (already mapped from the program's names);
  // `kind` is what the wait for another holder of the file says it is.
  explicit FileReplacement(const std::string& path, SaveKind kind = SaveKind::kSave);
  // Removes the temporary file unless the replacement was committed; a file
  // to be written in place is left untouched.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the save cannot be made (no temporary file beside the target,
  // and the target cannot be opened for writing in place; another saver holds
  // the file too long); every write then fails.
  bool Opened() const { return stream_ != nullptr; }
  // The stream the new content goes to, for writers that write to a stream
  // themselves; their write errors are seen by Commit. Null when not opened.
  std::FILE* Stream() const { return stream_; }
  // Appends bytes; false (and the replacement fails) when they were not all written.
  bool Write(const void* data, size_t size);
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // For a restore: whether the file this save replaces is still the file a
  // judgement saw and read whole (platform::StillAsSeen: the same file, with
  // the same content), checked under the save's locks. When it is not (or the
  // save cannot be made), nothing is written: the save is abandoned (Commit
  // says fileChanged).
  // A file with one name is then replaced only if the path still holds that
  // file at the rename: the two names are exchanged, and exchanged back where
  // another file came out (another program put it at the path meanwhile),
  // which then stays (fileChanged).
  bool StillAsSeen(const SeenFile& seen);
  // Puts the new content in place of the old: the rename of the synced
  // temporary file, or the reserved, written, cut and synced file itself. Saved
  // only when all of that succeeded and no write failed; otherwise the
  // temporary file is gone and the target has its old content, or the result
  // names it as damaged (see above).
  SaveResult Commit();

 private:
  bool OpenBeside(const struct stat* existing);
  void OpenInPlace();
  bool CommitBeside();
  bool RenameIntoPlace();
  bool PutAtPath();
  SaveResult CommitInPlace();
  std::unique_ptr<KeptCopy> MakeKeptCopy() const;
  bool CopyOldContentAgain();
  bool KeepOldContent();
  void Abandon();
  // Keeps the first error met; false.
  bool Failed(int error);

  // When the save began (the user saved): the time a kept copy's name gives.
  std::tm began_;
  SaveKind kind_;
  std::string target_;
  mode_t mode_ = 0;  // the permission bits the saved file has
  bool existed_ = false;  // a file was there when the save began
  int error_ = 0;         // the first error met (SaveResult::error)
  bool fileChanged_ = false;  // not the file a restore expected (StillAsSeen)
  // A restore: the file the path must still hold when it is replaced.
  std::optional<FileIdentity> expected_;
  std::FILE* stream_ = nullptr;
  bool failed_ = false;
  bool inUse_ = false;  // another held the file's lock too long
  // The existing target, open and locked; written through when in place.
  int existing_ = -1;
  bool inPlace_ = false;
  // Beside the old file: the temporary file.
  std::string temporary_;
  // Beside: the temporary file, open from the commit on: its name is removed
  // only while it holds this file, and once it is renamed into place the pairs
  // kept for the file are told of it (TellKeptPairsOfFinishedWrite).
  int written_ = -1;
  // In place: the new content, and the copy of the old one, which is made
  // (on a thread of its own) while the new content is gathered.
  std::unique_ptr<GatheredContent> content_;
  std::unique_ptr<KeptCopy> keptCopy_;
  std::thread copying_;
  bool oldCopied_ = false;
  off_t oldSize_ = 0;
};

// Replaces the check of whether the process may write an existing file (the
// system's access check for the effective user); an empty function restores it.
void SetWriteAccessCheck(std::function<bool(const std::string& path)> check);

// Whether a save in place asks the file system to reserve the new size (on);
// off, it writes as on a file system that reserves no space. The state reset
// turns it on.
void SetFileSystemReservation(bool used);

// How long a save waits for another saver of the same file; the state reset
// puts back the default, 15 seconds.
void SetSaveLockWait(std::chrono::milliseconds wait);

// What a save does while it waits for another holder of the file's locks:
// `begins` once, as soon as it finds them held (the file's path, how long the
// save waits at most, and whether it is a save or a restore), then `waiting`
// every few milliseconds (the program paints its windows). The state reset
// puts back nothing.
struct SaveWaitHooks {
  std::function<void(const std::string& path, std::chrono::milliseconds longest, SaveKind kind)> begins;
  std::function<void()> waiting;
};
void SetSaveWaitHooks(SaveWaitHooks hooks);

// Called at each try a save makes to take the file's locks, before the try
// (once where they are free): tests see in what order a save that waits tries
// them, tells the wait and calls the waiting hook. The state reset puts back
// nothing.
void SetLockTryObserver(std::function<void()> observer);

// The calls a save in place makes on the file it overwrites, in the manner of
// the system's pwrite, ftruncate, fsync and pread (-1 and errno on failure), on
// the copy of the old content, its record and their folder (fsync), and the
// stages it reaches: tests put in calls that fail, or end the process. An empty
// member is the system's own call (or nothing); the state reset puts all of
// them back.
struct InPlaceFileCalls {
  std::function<ssize_t(int fd, const void* data, size_t size, off_t offset)> write;
  std::function<int(int fd, off_t length)> cut;
  std::function<int(int fd)> sync;
  std::function<ssize_t(int fd, void* data, size_t size, off_t offset)> read;
  std::function<int(int fd)> keepSync;
  std::function<void(InPlaceStage stage)> stage;
};
void SetInPlaceFileCalls(InPlaceFileCalls calls);

// Replaces the file's content by `bytes` as above.
SaveResult ReplaceFileContent(const std::string& path, std::string_view bytes);

// Puts the content kept in the copy the judgement named back over its file, by
// a save as above (in place, it keeps the file's present content in a copy of
// its own until it is done; its wait for another holder of the file is told as
// a restore's, SaveKind::kRestore), then removes the copy and its record. Only
// where the box may offer it (MayRestore: the file opened is the file the copy
// was kept for), and when, under the save's locks and the copy's, the file is
// still the file judged with the content judged (FileReplacement::StillAsSeen)
// and the copy still holds what was judged: otherwise nothing is written
// (kFileChanged, kCopyChanged, kCopyUnreadable). A save that fails leaves both,
// and the file as the save leaves it; its result says why, as a save's does (a
// write of the kept content that failed on a full disk: the error, and that the
// file is as it was).
// What it did is told as Let go's is (ChoiceOutcome): kSaveFailed where its
// save failed, `save` saying why.
struct RestoreResult {
  ChoiceOutcome outcome = ChoiceOutcome::kSaveFailed;
  SaveResult save;
  explicit operator bool() const {
    return outcome == ChoiceOutcome::kDone || outcome == ChoiceOutcome::kDoneCopyStays;
  }
};
RestoreResult RestoreKeptCopy(const LeftCopy& left);
// The same with the copy as the box holds it while it asks.
RestoreResult RestoreKeptCopy(const LeftCopy& left, ChosenCopy& held);

// What a restore by rename does just before it renames its file into place:
// tests put another file at the path there. The state reset puts back nothing.
void SetRestoreRenamePause(std::function<void()> pause);
// What a restore by rename does right after the exchange of the two names,
// before it checks the file that came out: tests end the process there.
void SetRestoreExchangedPause(std::function<void()> pause);

// How long a save waits for another holder of its file's locks (SetSaveLockWait),
// which an open that waits for a save or a judgement takes too.
std::chrono::milliseconds SaveLockWaitTime();

}  // namespace platform
