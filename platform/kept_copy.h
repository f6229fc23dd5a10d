#pragma once
// The copy of a file's old content that a save in place keeps in the user
// folder (platform::OpenUserFolder) while it overwrites the file: its whole
// life, from its making to its removal, and what the next start makes of it.
// Each step names, in brackets, the unit (platform/kept_copy_<unit>.cpp) that
// takes it.
//
// Made [save]. Before the file is touched, its old content is copied into a
// new file of the user folder under a temporary name ("." and twelve letters
// or digits, then ".before-save-unfinished"): by the kernel where the file
// system can (a clone that shares the file's blocks, else copy_file_range),
// else streamed; its hash is then taken in one read of the copy. Beside it a
// record [record], also under a temporary name, holds the length and hash of
// the old content, the length and hash of the new one (gathered when the save
// begins), the file's identity (device, inode and birth time, by which it is
// known under any of its names), the earlier saves of the file that had not
// finished when this one began (every pair kept for the file: its copy's name
// and the old content it kept, so that this copy, which may hold what such a
// save left, is never taken for the file's good content; of more than
// sixteen, the oldest and the nearest and how many more), whether the old
// content is what a save of the program finished writing since (then it is
// good content), the file's change time as the copy was made (the mark, see
// below), two lines a later write of the program is told in (none yet), and
// the file's path. Both are synced; then the record takes
// its name, "<file's name>.before-save-<date>-<time>.path" ("-2", "-3", ...
// after the time where the name is taken; the date and time the save began,
// when the user saved) [names], then the copy takes the same name without
// ".path", and the folder is synced. Only the saver may read them. The saver
// holds a lock (flock) on both from their making to their removal: a copy or
// record whose lock another holds belongs to a save in progress, which nothing
// else touches.
//
// Marked [save; file_replacement.cpp]. Around each change the save makes to
// the file (the reservation, each write, the cut, the mode given again; the
// put-back of a save that failed), it notes in its record, where the line
// stands, that it is changing the file, then the file's change time (ctime)
// once changed (KeptCopy::NoteChange). The kernel moves a file's ctime at every
// write, cut, rename, link and change of attributes, and no program sets it
// back: where the file's ctime is still the one noted, nothing changed the file
// after the save's last change, and the file holds what the save left (the
// proof the one-click rule asks, RestoresAtOneClick). A note lost to a power
// loss leaves an older one: the judgement then finds a change it cannot account
// for, and Restore asks.
//
// Told [told]. Every save or Restore of the program tells every record kept
// for its file what it wrote: when, the content it left and the file at the
// path after it (a Restore or a save beside puts a new file there, which is
// the file for every pair since), whether the record's copy is under its name
// or not, and whoever holds the copy (another window's box asking about it). A
// save in place tells the others once its file is synced that it wrote its
// content whole, before it removes its own pair, and that it finished once
// that pair went [save: KeptCopy::Finish]; a save or Restore beside the file
// tells them, before its rename, the file it is putting at the path (the
// pending line), then that it is there or not (TellKeptPairsOfWrite); a
// judgement that finds a later save's whole content in the file tells the
// earlier pairs so (not finished), before it removes that save's pair. So a
// process ended between the two steps leaves a pair whose next judgement
// tells them again. The told lines have a fixed width and are rewritten where
// they stand, under a lock of the record (fcntl's, for one write; a record is
// read under it too), so that telling needs no room on the disk [record]; a
// record of an older form, without them, is written anew with them, by a
// rename over its name, where nobody else holds its copy. The records of the
// user folder are listed and read once for each pass over them (a judgement,
// a save's record, a telling: KeptRecords).
//
// Removed [removal]. A save that finished (or put the old content back)
// removes the copy, then the record: the program's own order never leaves a
// named copy without its record. Every removal removes the entry it holds: a
// file another program put under the copy's name meanwhile stays, and so does
// the record of a copy that was not removed. Otherwise a copy goes only when
// nothing is lost, or when the user says so: when the judgement finds, under
// the locks, that the very file its record names (by its identity) holds its
// old or its new content (a later save found whole tells the earlier pairs
// so first); or when the user, opening the file, restores it from the copy or
// lets the copy go [choice; Restore is a save, file_replacement.cpp], and the
// file and the copy are still as the user was shown them. A later save of the
// file, a rename or a removal of the file, a new file at its path, leaves it:
// it may hold the only whole content the user had. A record that proves
// nothing (empty, cut, edited, unreadable) and a copy's name that holds no
// file the program can read (a link, a folder) remove nothing. Removed files
// are closed by one closing thread of the process (removed_file_closing.cpp),
// which a save waits for before it needs room.
//
// Judged [judgement], at each start and whenever a file is opened, the latest
// save first, named in the order of the saves (their records', then the
// clock's). Each record is judged (Judge), then the steps its judgement asks
// are taken while the pair and the file are still held (TakeSteps, in this
// order): the pairs kept for the file told that a save wrote its whole
// content; then the pair removed, where its file lost nothing. Where the file
// holds neither of the save's contents, the judgement says what became of it
// since (LeftCopy::Since): unchanged since the save's last change (its mark
// is the file's ctime), changed since, maybe changed (the save stopped in the
// middle of a change), a later save of it that did not finish either (and how
// the file stands since that one), changed since a later write of the program,
// or not known (a record of an older form, without a mark). A record whose
// file is not at its path is judged with the file of `known` (the recent
// files) that is its file, by its identity. For each record:
//  - a file that another process holds the lock of (a save in progress; flock
//    or a lock of fcntl or lockf), or a copy or record whose lock another holds
//    (a save, another instance's judgement or restore, or a box asking about
//    it [choice]): left alone, and named as held, as what it is (the start and
//    an open wait for it first); a copy this process's box holds is judged
//    under that hold, and nothing of it is removed;
//  - the recorded file (the same identity, or the file a later save or Restore
//    of the program left at the path) whose content is its old content or its
//    new one lost nothing: the copy and the record are removed, and nothing
//    is said; a record whose copy is missing goes so too. A judgement made
//    again after the user's choice removes nothing: it names what it found;
//  - anything else is named, and left: a file that holds what a later save or
//    Restore of the program wrote; a file that is neither content (and what
//    became of it since, as above); another file at the
//    recorded path (the one the save wrote may live on under another name);
//    no file at the path; one that cannot be read; a copy that no longer holds
//    the old content, or that cannot be read; a record that cannot be read
//    (its file is not known); a record whose copy is not under its name in the
//    user folder (moved or renamed: the pair is whole again when it comes
//    back).
//
// Cleaned at each start: files under a temporary name that no save holds, and
// the pairs and lone records judged above. Nothing else is removed: a copy of
// the program's form without its record (renamed, numbered or duplicated by
// the user, or whose record the user deleted) is named, as its file is not
// known; any other name is the user's, and is left alone unnamed. The file
// calls all of this uses (entries, streams, prints, identities) are the
// [files] unit's; its locks are tried as platform/file_locks.h tries every
// lock. What the records tell the cleaning of the leftovers beside a file
// (platform/unfinished_saves.h: whether a kept copy holds a content, which
// files the records name) is the [holds] unit's.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// What a save is for: the user's save of a file, or the restore of a file from
// the copy a save in place kept (RestoreKeptCopy, which saves so).
enum class SaveKind { kSave, kRestore };

// The moments of a save in place, in order, at which a test may end the process.
enum class InPlaceStage {
  kCopyWhole,    // the copy and its record are whole and synced, under their temporary names
  kRecordNamed,  // the record has its name, the copy not yet
  kCopyKept,     // the copy has its name too, and their folder is synced
  kReserved,     // the room for the new content is reserved
  kWritten,      // the new content is written, not yet cut to its length
  kCut,          // cut to its length, not yet synced
  kSynced,       // synced; the other pairs kept for the file not yet told
  kTold,         // they are told the content is whole; the copy is not yet removed
  kCopyRemoved,  // the copy is removed, the record not yet
};

// What a content is known by: its length and its 128-bit XXH3 hash.
struct ContentPrint {
  uint64_t length = 0;
  uint64_t high = 0;
  uint64_t low = 0;
  bool operator==(const ContentPrint&) const = default;
};
ContentPrint PrintOf(std::string_view bytes);

// A content's print, made as its bytes come.
class PrintMaker {
 public:
  PrintMaker();
  ~PrintMaker();
  PrintMaker(const PrintMaker&) = delete;
  PrintMaker& operator=(const PrintMaker&) = delete;
  // False when the print cannot be made (no memory for its state).
  bool Ready() const { return state_ != nullptr; }
  void Add(const char* data, size_t size);
  ContentPrint Print() const;

 private:
  void* state_;
  uint64_t length_ = 0;
};

// What a file is known by under any of its names: its device, inode and birth
// time (0 where the file system keeps none; an inode number is given again to
// a later file, the birth time tells them apart).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t born = 0;
  uint32_t bornNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};
// Whether `now` is the file `known` stands for: the same inode of the same
// device, born at the same time where both times are known.
bool SameFile(const FileIdentity& known, const FileIdentity& now);

// A file as a judgement saw it, so that a choice made on what the user was
// shown acts only on that file as it was.
struct SeenFile {
  bool there = false;  // a file was at the path
  FileIdentity identity;
  bool read = false;   // its content was read whole: its print
  ContentPrint print;
  int64_t changed = 0;  // the last change of its inode, in nanoseconds
};
// Whether the open file `fd` is still the file `seen` saw, with the same
// content (read again; where the judgement could not read it, the same last
// change of its inode, which any write moves).
bool StillAsSeen(int fd, const SeenFile& seen);

// The calls a kept copy makes that tests replace: the read of the file's old
// content (as pread; when a test gives one, the copy is streamed through it
// instead of made by the kernel), the syncs of the copy, the record and their
// folder (as fsync), and the stages it reaches.
struct KeptCopyCalls {
  using ReadCall = std::function<ssize_t(int fd, void* data, size_t size, off_t offset)>;
  ReadCall read;
  std::function<int(int fd)> sync;
  std::function<void(InPlaceStage stage)> reached;
};

class KeptCopy {
 public:
  // `began`: when the save began (the user saved), which the copy's name gives.
  // `kind`: a save, or a Restore the user chose, which its record says.
  KeptCopy(KeptCopyCalls calls, const std::tm& began, SaveKind kind = SaveKind::kSave)
      : calls_(std::move(calls)), began_(began), kind_(kind) {}
  // Closes the copy and the record (their locks end); a copy that was not
  // removed stays, for the next start to judge.
  ~KeptCopy();
  KeptCopy(const KeptCopy&) = delete;
  KeptCopy& operator=(const KeptCopy&) = delete;

  // The copy of the open file `file`'s whole content into a new file of the
  // user folder `folder` (open; the copy opens its own), under its temporary
  // name, hashed and synced; the old length in `oldSize`. It may run while the
  // new content is still gathered (on another thread). False when it cannot be
  // made (Error says why), and nothing is left.
  bool CopyOldContent(int folder, int file, off_t& oldSize);
  // The error (errno) that stopped the copy; 0 when none is known.
  int Error() const { return error_; }
  // The record, then the names, as above (`newContent` the print of the
  // content the save writes, `path` the file's). False (and nothing left) when
  // the copy cannot be kept.
  bool Keep(const std::string& path, const ContentPrint& newContent);
  // After a Keep that failed before the copy had its name (the disk too full
  // for the record): the record it began goes, closed at once (its blocks are
  // free when this returns), and so does its error, so that Keep may be tried
  // again. False where the copy itself cannot be kept any more.
  bool ForgetRecord();
  // Streams the kept content into `file` with `write` (as pwrite); the bytes
  // written, or -1 when a read or a write failed.
  off_t CopyBack(int file, const std::function<ssize_t(int, const void*, size_t, off_t)>& write) const;
  // Notes in the record the save's change of the file: `changing` before it
  // changes it (a write, the reservation, the cut, its mode given again), then
  // the file's last change once it is made. No sync: a process that ends
  // leaves the note to the system; one a power loss takes leaves an older
  // one, which the judgement takes for a change it cannot account for.
  void NoteChange(bool changing) const;
  // Once the file is synced: tells every other pair kept for the file that
  // this save (or Restore) wrote `written` whole, then the copy and the record
  // go, then tells them that it finished. Ended between two steps, the pairs
  // say no more than happened (whole, not finished: the user saw the program
  // end during the save), and where this pair is left, its judgement finds the
  // file whole and tells them again.
  void Finish(const ContentPrint& written);
  // The copy goes, then the record: the file is whole.
  void Remove();
  // An unfinished copy (not kept) goes, closed at once: its blocks are free
  // when this returns.
  void Discard();
  // The copy's path, as the user folder names it.
  std::string Path() const;

 private:
  int Sync(int fd) const;
  void Reached(InPlaceStage stage) const;
  bool Fail(int error);

  KeptCopyCalls calls_;
  std::tm began_;
  SaveKind kind_ = SaveKind::kSave;
  int folder_ = -1;
  int file_ = -1;  // the file's descriptor (the save's)
  ContentPrint old_;
  FileIdentity identity_;  // the file's
  int copy_ = -1;
  int record_ = -1;
  int error_ = 0;
  std::string name_;  // the copy's name in the folder
  std::string temporaryCopy_;
  std::string temporaryRecord_;
  int64_t markAt_ = -1;  // where the record's mark line stands
};

// A copy of a file's old content that a save left beside a file that is not
// known to be whole (or a copy or record whose other half is missing): what
// the judgement found, and which copy and file it is.
struct LeftCopy {
  enum class State {
    kChanged,         // the file is neither the old content nor the new one
    kGone,            // no file at its path
    kUnreadable,      // the file cannot be read (or is no longer a regular file)
    kCopyChanged,     // the copy no longer holds the old content its record names
    kCopyUnreadable,  // the copy's name holds no file that can be read (a link,
                      // a folder), or reading the copy failed
    kReplaced,        // another file is at the recorded path since
    kNoRecord,        // a copy of the program's form without its record: its
                      // file is not known (`file` empty)
    kRecordUnreadable,  // a record that cannot be read (empty, cut, edited): its
                        // file is not known (`file` empty)
    kHoldsOld,        // a judgement made again after the user's choice: the
    kHoldsNew,        // file holds the old content, or the new one
    kHoldsEarlier,    // the file holds the old content an earlier unfinished
                      // save of it kept (as a Restore from that save's copy
                      // puts back), which is neither of this save's contents
    kHoldsDone,       // the file holds what a later save, or a Restore, of the
                      // program wrote on it (`done`: finished, or found whole)
    kHeld,            // a save, or another instance, holds the copy, its record
                      // or the file (`held` says which): not judged (`judged`
                      // names the entry)
  };
  // What is held: the copy (by a save, or a moment's hold of another
  // program), the copy by another window of the program that asks about it,
  // the record, the file.
  enum class Held { kCopy, kCopyAsked, kRecord, kFile };
  // An earlier save of the file that had not finished when this one began: its
  // copy's path (where it was kept then), when it began, and whether that copy
  // is still under its name.
  struct EarlierSave {
    std::string copy;
    std::string savedAt;
    int savedNumber = 1;
    bool kept = false;
    bool fileHoldsIt = false;  // the file holds the old content it kept (kHoldsEarlier)
  };
  // A save, or a Restore, of the program that wrote the file since the save
  // stopped: which, when it began ("YYYY-MM-DD HH:MM:SS"), and whether it
  // finished (else the file was found holding its whole content after it
  // stopped).
  struct Done {
    SaveKind kind = SaveKind::kSave;
    std::string at;
    int number = 1;  // its place among the saves begun in that second
    bool finished = true;
  };
  // What became of the file since the save that did not finish (or a later
  // one, `later`), where it holds neither of that save's contents (kChanged),
  // as far as the program can tell by the change time the save noted after its
  // last change of the file (the kernel moves it at every write, cut, rename,
  // link and change of attributes; no program sets it back).
  enum class Since {
    kNothing,          // the file has not changed since: it holds what that save left
    kStoppedInChange,  // the save stopped while changing it: what it left, or
                       // changed since (the two cannot be told apart)
    kChanged,          // changed since the save's last change of it
    kUnknown,          // the record notes no change time (an older record)
    kLaterSave,        // a later save or Restore of it did not finish either
                       // (`later`), and the file stands so since that one
    kChangedAfterDone, // changed since a later save or Restore of the program
                       // wrote it (`done`)
  };
  // A later save (or Restore) of the file that did not finish either: its
  // copy, when it began, and how the file stands since it.
  struct LaterSave {
    std::string copy;
    std::string savedAt;
    int savedNumber = 1;
    bool byRestore = false;
    Since since = Since::kUnknown;  // kNothing, kStoppedInChange, kChanged or kUnknown
  };
  std::string file;  // the file: its path as recorded, or the name it was opened by
  std::string copy;  // the copy's path (where it is missing: where it belongs)
  // When the save that did not finish began, local time: "YYYY-MM-DD HH:MM:SS";
  // and its place among the copies named in that second (1 for the first,
  // 2 for "-2", ...), which tells apart two saves begun in one second.
  std::string savedAt;
  int savedNumber = 1;
  State state = State::kChanged;
  Held held = Held::kCopy;
  // The earlier saves of the file that had not finished when this one began,
  // in the order of their saves: where there are any, the copy holds what the
  // file held then, which may be what such a save left.
  std::vector<EarlierSave> earlier;
  // The lines of its record naming earlier saves that cannot be placed
  // (another file's copy, a link, a name outside the user folder, one named
  // twice): left out of `earlier`, and counted.
  int unplacedEarlier = 0;
  // The earlier saves the record's save left out, beyond the oldest and the
  // nearest it names.
  size_t moreEarlier = 0;
  // The last save or Restore of the program that wrote the file, where the
  // file holds what it wrote (kHoldsDone), or has changed since (kChanged,
  // Since::kChangedAfterDone).
  std::optional<Done> done;
  // Where the file holds neither content (kChanged): what became of it since.
  Since since = Since::kUnknown;
  std::optional<LaterSave> later;  // Since::kLaterSave
  // The copy holds what a save or Restore of the program wrote (it came
  // between an earlier unfinished save and this one): which (`copyFrom`).
  bool copyHoldsFinished = false;
  std::optional<Done> copyFrom;
  // Where the file is not at the path its record names (it was moved, and is
  // known by its identity where `file` is), the path the record names.
  std::string recordedFile;
  // The save that did not finish was a Restore the user chose (its copy holds
  // what the Restore replaced).
  bool byRestore = false;
  // The copy is not under its name in the user folder.
  bool copyMissing = false;
  // The record's path (where the copy has none: where it belongs).
  std::string record;
  // The entry of the user folder that was judged (the record's name, or the
  // copy's where it has no record), to judge it again.
  std::string judged;
  // The copy's identity (device, inode, and its birth time in nanoseconds, or
  // where the file system keeps none the last change of its inode) and print,
  // so that a choice acts on the copy that was judged, as it was.
  uint64_t copyDevice = 0;
  uint64_t copyInode = 0;
  int64_t copyStamp = 0;
  ContentPrint copyPrint;
  // The file at `file` as the judgement saw it.
  SeenFile seen;
};

// Whether the box may offer to restore the file from the copy: the copy is
// there and holds the old content, and the file opened is the file the copy
// was kept for (by its identity), read whole and holding neither content (an
// earlier save's old content among them), or the content the save meant to
// write.
bool MayRestore(const LeftCopy& left);
// Whether the content the copy holds may be what an earlier unfinished save
// left (the copy was made while one had not finished, and no save of the
// program finished between them).
inline bool MayHoldWhatASaveLeft(const LeftCopy& left) { return !left.earlier.empty() && !left.copyHoldsFinished; }
// The one-click rule: whether a Restore puts the copy back without a second
// question. Only where Restore is offered (MayRestore), the program can show
// that the file has not changed since the last change the save that did not
// finish made to it (Since::kNothing: the ctime the save noted is still the
// file's), the file holds neither of that save's contents, and the copy holds
// the file's good content. Anything else (a later save's content, another
// program's writing, whatever changed since, or may have) may be the user's
// only copy of it: Restore asks first. The box asks by it, and the start's
// words follow it.
bool RestoresAtOneClick(const LeftCopy& left);

// The start's judgement of every record in the user folder, and its cleaning
// (see above): the copies beside files not known to be whole, the records
// whose copy is missing, the records that cannot be read, the copies without a
// record and those held by another (kHeld), in the order of their saves
// (earliest first); all else removed or left to the user. With `entries` (the `judged` of held ones), those alone are
// judged again, and nothing is cleaned. None when the user folder may not be
// used.
// `known`: paths of files the user used (the recent list): a record whose file
// is not at its path is judged with the one of them that is its file (by its
// identity), moved there.
std::vector<LeftCopy> JudgeCopiesLeftBySaves(const std::vector<std::string>& entries = {},
                                             const std::vector<std::string>& known = {});

// What the judgement of an opened file found.
struct KeptCopyQuery {
  // The copy kept beside the file (or the record whose copy is missing).
  std::optional<LeftCopy> left;
  // A save, or another instance's judgement, restore or box, holds the file, a
  // copy or a record that names it: nothing was judged; ask again later. The
  // first one held, as the judgement names it (kHeld: what holds what).
  std::optional<LeftCopy> held;
};
// The copy kept beside the file `path` when a record names it (by its path, or
// by its identity: under any of its names) and it is not known to be whole,
// judged as at the start with the file at `path` (a record of a file that lost
// nothing is removed; without `mayRemove`, as after the user's choice, it is
// named kHoldsOld or kHoldsNew instead); none otherwise. Of several, the one
// of the earliest save.
KeptCopyQuery CopyKeptBesideDamagedFile(const std::string& path, bool mayRemove = true);

// A copy the judgement named, opened and held (its lock, and its record open)
// while the user is asked about it and their choice is carried out: only the
// copy that was judged, which no save holds. Another instance's judgement of
// it waits meanwhile, and then names it as in use.
class ChosenCopy {
 public:
  explicit ChosenCopy(const LeftCopy& left);
  ~ChosenCopy();
  ChosenCopy(const ChosenCopy&) = delete;
  ChosenCopy& operator=(const ChosenCopy&) = delete;

  // Whether the copy is there, is the one judged, and is held.
  bool Held() const { return copy_ >= 0; }
  // Whether it is the copy judged, but another held it.
  bool InUse() const { return inUse_; }
  // Whether it holds the copy `left` names, as judged (a judgement made again
  // while it holds it names the same copy).
  bool Holds(const LeftCopy& left) const;
  // Marks the copy as asked about while a box holds it, from its question to
  // the end of the open (another instance's judgement names it so:
  // LeftCopy::Held::kCopyAsked), or no longer.
  void Asking(bool asking) const;
  // Whether the copy's name still holds the copy held (it was not removed,
  // nor moved away, since).
  bool StillNamed() const;
  // Streams the copy's content through `each`, a block at a time; false when a
  // read failed or `each` said stop.
  bool Read(const std::function<bool(const char* data, size_t size)>& each) const;
  // The copy goes, then the record: each only where its name still holds the
  // entry held. Whether the copy went (where it did not, its record stays).
  bool Remove();

 private:
  int folder_ = -1;
  int copy_ = -1;
  int record_ = -1;
  bool inUse_ = false;
  std::string name_;
  std::pair<uint64_t, uint64_t> held_;  // the copy's device and inode, while held
};

// What a user's choice on a named copy (Restore, Let go) did.
enum class ChoiceOutcome {
  kDone,
  kDoneCopyStays,   // done, but the copy's name held another file by then,
                    // which is left (and so is the record)
  kCopyInUse,       // another holds the copy (a moment's hold, another
                    // instance asking about it): nothing done
  kCopyChanged,     // the copy is not the one, or not as, the judgement saw
                    // (gone, another file, changed): nothing done
  kCopyUnreadable,  // reading the copy failed: nothing done
  kFileChanged,     // the file is not the one, or not as, the judgement saw: nothing done
  kFileInUse,       // another program holds the file: nothing done
  kSaveFailed,      // Restore: its save failed (RestoreResult::save says why)
};

// Lets the copy the judgement named go: it and its record are removed, when
// the copy and the file are still as the judgement saw them. `held`: the copy
// as the box holds it (else it is taken now).
ChoiceOutcome LetKeptCopyGo(const LeftCopy& left);
ChoiceOutcome LetKeptCopyGo(const LeftCopy& left, ChosenCopy& held);

// What a save or a Restore of the program that puts a new file at the path
// (beside the old one) tells the pairs kept for the file: before its rename,
// the file it is putting there; once the rename is done, that it is there; or
// that it did not put it there after all.
enum class WriteNews { kPutting, kPut, kNotPut };
// Tells every pair kept for the file `file` (by its record's identity, or the
// file a later save or Restore of the program left or was putting at the path)
// that a save (or a Restore: `kind`) begun at `began` is putting the file open
// as `written` at the path, has put it there, or has not (see WriteNews): its
// identity read from `written`, and its content's print (`print`, where not
// known yet: read only where such a pair is kept, and given back).
void TellKeptPairsOfWrite(const FileIdentity& file, SaveKind kind, const std::tm& began, WriteNews news, int written,
                          std::optional<ContentPrint>& print);

// The identity of the open file `fd`; none when it cannot be told.
std::optional<FileIdentity> IdentityOfOpenFile(int fd);
// The identity of the file at `path` (links followed); none when there is none.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

// Waits until every removed file handed to CloseRemovedFile is closed, so
// that its blocks are free (a save that needs the room waits for them).
void WaitForRemovedFiles();

// Gives the entry `from` of the folder `folder` (AT_FDCWD: the working folder)
// the name `to`, unless that name is taken (EEXIST); on a file system without
// the exclusive rename, by a second name, then the first goes.
bool RenameWithoutReplacing(int folder, const std::string& from, const std::string& to);

// Whether the entry `name` of the folder `folder` (AT_FDCWD: the working
// folder) is the open file `fd` itself (a link at the name is not followed):
// a name another file took meanwhile is not.
bool NameHolds(int folder, const char* name, int fd);

// Closes a file that has no name left (a copy that was removed, an unnamed
// file): the system frees its blocks then, which for a large file takes a
// while, so it is handed to the process's closing thread, which closes such
// files in turn, and the save goes on (where no thread can be made, or many
// files wait, it is closed at once).
void CloseRemovedFile(int fd);
// What that thread does once a file is closed, while it holds the lock of the
// closings (a fork may come then): tests pause it there.
void SetRemovedFileClosingPause(std::function<void()> pause);

// The copies of old content that the folder `folder` holds, counted by their
// names alone (nothing is opened): for a user folder that may not be used.
size_t CountKeptCopies(const std::string& folder);

// What a judgement does while it holds the locks of a copy and its file, before
// it reads them: tests pause it there, as the reading of a large file lasts.
// The state reset puts back nothing.
void SetJudgementPause(std::function<void()> pause);
// What a judgement does between the steps it takes (see kept_copy_judgement
// .cpp: TakeSteps): once it told the pairs kept for the file, before it removes
// the pair it judged. Tests end the process there. The state reset puts back
// nothing.
void SetJudgementStepsPause(std::function<void()> pause);
// What the telling of a record of an older form does once it wrote the record
// anew under a temporary name, before it checks that the record's name still
// holds the record it read and renames the new one over it: tests put
// another file under the name there.
void SetRecordRewritePause(std::function<void(const std::string& record)> pause);
// What Restore and Let go do once they found the copy held under its name,
// before they read it: tests pause them there. The state reset puts back
// nothing.
void SetChoicePause(std::function<void()> pause);
// Runs that pause (Restore's, as Let go's).
void PauseChoice();

// What the removal of a leftover a start finds (a killed save's temporary file,
// here or beside a file) does once it holds the leftover open and locked,
// before it checks that the name still holds it: tests put another file under
// the name there.
void SetLeftoverRemovalPause(std::function<void(const std::string& entry)> pause);
// Runs that pause for `entry`.
void PauseLeftoverRemoval(const std::string& entry);

}  // namespace platform
