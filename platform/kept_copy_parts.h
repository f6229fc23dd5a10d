#pragma once
// What the units of the kept copy share among themselves (kept_copy.h holds
// what the rest of the program uses, and the map of a copy's life): the forms
// of the names, the file calls, the record, removal by entry. Not for use
// outside platform/kept_copy_*.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_locks.h"
#include "platform/kept_copy.h"

namespace platform::kept {

// ---- the names (kept_copy_names.cpp)

// What a copy's name is followed by in the name of its record.
inline constexpr std::string_view kRecordEnding = ".path";
inline constexpr std::string_view kCopyNameMark = ".before-save-";
// The end of a temporary name, after a dot and kTemporaryLetters letters.
inline constexpr std::string_view kTemporaryEnding = ".before-save-unfinished";
inline constexpr size_t kTemporaryLetters = 12;
inline constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
// Names of the copies of one file kept within one second.
inline constexpr int kCopyNames = 100;
// The longest start of a file's name a copy's name takes, which leaves room
// for the rest of it and the record's ending within the longest name a folder
// holds.
inline constexpr size_t kCopyNameStart = NAME_MAX - 40;

// A temporary name as a save gives it: a dot, the letters, the ending.
bool IsTemporary(std::string_view name);
// The date and time in a copy's name as a save gives it, "<file's
// name>.before-save-YYYYMMDD-HHMMSS" and an optional "-<n>" (2 to kCopyNames),
// as "YYYY-MM-DD HH:MM:SS"; none for any other name.
std::optional<std::string> CopyNameTime(std::string_view name);
bool IsCopy(std::string_view name);
// A copy's (or its record's) place among the copies named in its second: 1,
// or the number after the time.
int CopyNameNumber(std::string_view name);
// The stamp of the save that named a copy (or its record): "YYYYMMDD-HHMMSS",
// and "-<n>" where it was not the first in its second; empty for no copy's form.
std::string CopyNameStamp(std::string_view name);
// "YYYY-MM-DD HH:MM:SS" of such a stamp; none for anything else.
std::optional<std::string> StampTime(std::string_view stamp);
// A stamp's place in its second: n of "-<n>", 1 without it.
int StampNumber(std::string_view stamp);
// The order in which saves named their copies: by the time the save began,
// then by the number after it (none before "-2"), then by the file's name.
// Names of no copy's form come first, in their own order.
bool SavedEarlier(const std::string& a, const std::string& b);
bool IsRecord(std::string_view name);
// The name of the copy a record is beside.
std::string CopyOf(const std::string& record);
// The names in a folder that hold the mark of a copy, sorted.
std::vector<std::string> EntryNames(DIR* entries);
std::vector<std::string> EntryNames(int folder);

// ---- the file calls (kept_copy_files.cpp)

inline constexpr size_t kBlock = 1 << 20;

// The regular file `name` of `folder`, opened for reading (or as `access`
// says: O_RDWR); a link is not followed; -1 for anything else.
int OpenEntry(int folder, const std::string& name, int access = O_RDONLY);
bool EntryExists(int folder, const std::string& name);
// A new file of `folder` under a temporary name of the kept copy's form, held
// by this process's lock from its making on, with its name; -1 when none can
// be made. A start's cleaning (in another instance) may take a new file before
// its maker locks it, and remove it: another is made then.
int MakeTemporaryEntry(int folder, std::string& name);

using ReadCall = std::function<ssize_t(int fd, void* data, size_t size, off_t offset)>;
using WriteCall = std::function<ssize_t(int, const void*, size_t, off_t)>;
ssize_t SystemRead(int fd, void* data, size_t size, off_t offset);
// Reads up to `size` bytes at `offset`, retrying an interrupted read.
ssize_t ReadSome(const ReadCall& read, int fd, char* data, size_t size, off_t offset);
bool WriteAll(int fd, const char* data, size_t size, off_t offset, const WriteCall& write);
// Streams the file from offset 0 to its end through `each` (a block at a
// time); the length, or -1 when a read failed or `each` said stop.
off_t StreamFile(int fd, const ReadCall& read, const std::function<bool(const char*, size_t, off_t)>& each);
// The print of an open file's content; none when it cannot be read whole.
std::optional<ContentPrint> PrintOfFile(int fd);
// Copies the open file `from` into the empty file `to` by the kernel: a clone
// sharing its blocks, else copy_file_range. The length copied; -1 when the
// kernel copies nothing between these files (the caller streams the content
// instead), -2 when the copy failed.
off_t KernelCopy(int from, int to);

// What statx tells of a file: its identity, the last change of its inode, and
// what a copy is known by (LeftCopy: its birth time, or where the file system
// keeps none the last change of its inode, in nanoseconds).
struct Facts {
  FileIdentity identity;
  int64_t changed = 0;
  int64_t stamp = 0;
  bool regular = false;
  off_t size = 0;
};
std::optional<Facts> FactsOf(int dirfd, const char* path, int flags);
std::optional<Facts> FactsOf(int fd);
std::optional<FileIdentity> IdentityOf(int fd);
std::optional<FileIdentity> IdentityOf(const std::string& path);
// The copy a judgement names is known by its identity and stamp (LeftCopy).
void KnowCopy(LeftCopy& left, const Facts& facts);
bool IsCopyKnown(const LeftCopy& left, const Facts& facts);

// Closes a descriptor when it goes.
struct Closer {
  int fd;
  ~Closer();
};

// The user folder, open while it lives; -1 when it may not be used.
class OpenedUserFolder {
 public:
  OpenedUserFolder();
  ~OpenedUserFolder();
  OpenedUserFolder(const OpenedUserFolder&) = delete;
  OpenedUserFolder& operator=(const OpenedUserFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// ---- removal by entry (kept_copy_removal.cpp)

// Removes the entry `name` where it is still the open file `fd` (a save may
// have removed it meanwhile, and another have taken the name since); whether
// it was removed.
bool RemoveIfStill(int folder, const std::string& name, int fd);
// The copy goes, then its record, each where its name still holds the entry
// opened: a named copy is never without its record by the program's own hand
// (where the copy's name holds another file, the record stays). Whether the
// copy went.
bool RemovePair(int folder, const std::string& record, int copy, int recordFd);
// Removes an entry that no save holds.
void RemoveUnheld(int folder, const std::string& name);

// ---- the record (kept_copy_record.cpp)

// The earlier unfinished saves of a file a record names at most: the oldest
// half and the nearest half, and how many more there were.
inline constexpr size_t kEarlierSaves = 16;

// A save or a Restore of the program that wrote the file after the record's
// save stopped: which, when it began ("YYYYMMDD-HHMMSS", as a copy's name
// gives it, with its number in its second), the content it left and the file
// at the path after it (a Restore or a save beside puts a new file there).
// `finished`: it finished; else a judgement found the file holding its whole
// content after it stopped, or it stopped after it put its file at the path.
struct Done {
  SaveKind kind = SaveKind::kSave;
  bool finished = true;
  std::string stamp;
  ContentPrint print;
  FileIdentity identity;
  bool operator==(const Done&) const = default;
};

// An earlier save of the file, unfinished when the record's save began: its
// copy's name and the old content it kept; and, where its record tells of a
// save or Restore that finished since, the last one.
struct EarlierPair {
  std::string copy;
  ContentPrint old;
  std::optional<Done> done;
};

// The proof a save in place keeps of its last change to its file: the file's
// last change of its inode (ctime, in nanoseconds) after that change, and
// whether the save was changing the file then (it notes that before each
// change, and the time once the change is made). The kernel moves a file's
// ctime at every write, cut, rename, link and change of its attributes, and no
// program sets it back: where the file's ctime is still the one noted, nothing
// has changed it since.
struct ChangeMark {
  int64_t changed = 0;
  bool changing = false;
  bool operator==(const ChangeMark&) const = default;
};

// Where the lines a record is told in place begin in its text: the mark,
// the last write of the program, the write it is putting at the path (each a
// line of a fixed width, rewritten where it stands, so that telling a record
// needs no room on the disk and keeps its file). -1: the record has none (a
// record of an older form, which is told by writing it anew).
struct SlotPlaces {
  off_t mark = -1;
  off_t done = -1;
  off_t pending = -1;
  bool All() const { return mark >= 0 && done >= 0 && pending >= 0; }
};

// A record's content: the old and the new content's prints, the file's
// identity, the earlier unfinished saves of the file, what the later ones
// found and did (below), and its path.
struct Record {
  ContentPrint old;
  ContentPrint saved;
  FileIdentity identity;
  // The save was a Restore the user chose ("by restore").
  bool byRestore = false;
  std::vector<EarlierPair> earlier;
  // How many more earlier saves there were, between the oldest and the
  // nearest the record names ("more <n>").
  size_t moreEarlier = 0;
  // The content the copy holds is what a save or Restore of the program
  // wrote (an earlier pair's `done`): not what a save left.
  std::optional<Done> from;
  // The save's last change to the file (none in a record of an older form).
  std::optional<ChangeMark> mark;
  // The last save or Restore of the program that wrote the file since.
  std::optional<Done> done;
  // A save beside, or a Restore, of the program putting its new file at the
  // path: told before its rename, so that ended after it, the file it put
  // there is known as the program's.
  std::optional<Done> pending;
  std::string file;
  // Where its told lines stand (read from a record; RecordText gives them
  // for one it writes).
  SlotPlaces places;
};

// The file a record is kept for now: the one the last save or Restore of the
// program left at the path, else the one the record's save wrote.
inline const FileIdentity& CurrentIdentity(const Record& record) {
  return record.done ? record.done->identity : record.identity;
}
// Whether the pair is kept for the file `identity`: the file its save wrote,
// or the one a later save or Restore of the program left (or was putting) at
// the path.
inline bool KeptFor(const Record& record, const FileIdentity& identity) {
  return SameFile(record.identity, identity) || SameFile(CurrentIdentity(record), identity) ||
         (record.pending && SameFile(record.pending->identity, identity));
}

// The record's text, with its told lines in place (their places in `places`).
std::string RecordText(const Record& record, SlotPlaces* places = nullptr);
// A record as the program writes it, or as an editor saved it again (see
// kept_copy_record.cpp); none where it cannot be read.
std::optional<Record> ParseRecord(std::string_view text);
std::optional<Record> ReadRecord(int fd);
std::optional<Record> ReadRecord(int folder, const std::string& name);
// Whether the record names the file at `path`: by the same path, or by the
// identity it recorded.
bool NamesFile(const Record& record, const std::string& path);
// The names of the user folder that hold the mark of a copy, listed once,
// with every record among them read once (those that can be read), in the
// order of their saves: by the time each began (SavedEarlier), and after the
// saves its record says had not finished when it began (its "after" lines),
// which the clock, set back between two saves, may not tell. What a pass over
// the pairs (a judgement, a save's record, a telling) knows of them all.
class KeptRecords {
 public:
  explicit KeptRecords(int folder);
  int Folder() const { return folder_; }
  // Every name, in the order of the saves.
  const std::vector<std::string>& Names() const { return names_; }
  // The record `record` (a record's name) as read; none where it could not be.
  const Record* Find(const std::string& record) const;
  // Puts names of copies and records in the order of their saves.
  void OrderBySaves(std::vector<std::string>& names) const;
  // The records that name the file `path` (NamesFile), in the order of their saves.
  std::vector<std::string> Naming(const std::string& path) const;
  // The records of pairs kept for the file `identity` (KeptFor), in the order of their saves.
  std::vector<std::string> KeptForFile(const FileIdentity& identity) const;
  // The pairs kept for the file `identity` (saves of it that had not
  // finished), in the order of their saves: of more than kEarlierSaves, the
  // oldest and the nearest, and how many more (`more`).
  std::vector<EarlierPair> EarlierPairsOf(const FileIdentity& identity, size_t& more) const;

 private:
  int folder_;
  std::vector<std::string> names_;
  std::map<std::string, Record> records_;
};

// The lines of a record told in place (SlotPlaces).
enum class Told { kDone, kPending };
// Writes the done or the pending line of the record open for writing as `fd`
// (read as `record`, whose places it has) where it stands, under the record's
// lock; false where it has none, or the write failed.
bool WriteTold(int fd, const Record& record, Told which, const std::optional<Done>& done);
// Writes the mark line at `at` of the record open for writing as `fd`.
bool WriteMark(int fd, off_t at, const ChangeMark& mark);

// Writes `record` anew in place of the record `name` of `folder`, open as
// `fd`, while its pair is held (the copy's lock): a new file under a temporary
// name, synced, then given the name while the name still holds `fd`, then the
// folder synced; `fd` is the new record then. False (and the record as it
// was) where it could not be.
bool RewriteRecord(int folder, const std::string& name, const Record& record, int& fd);

// ---- what the program did, told to the pairs (kept_copy_told.cpp)

// Tells every pair kept for the file `file` (KeptFor; of the records
// `records` read) what a save or Restore of the program did: `which` kDone, a
// write it finished or a judgement found whole (the pending line goes with
// it), or kPending, the file it is putting at the path (`done` none: it did
// not put it there, and the pending line goes). Every record is told, its copy
// under its name or not, whoever holds the copy (a box asking about it): its
// lines are written in place (a record of an older form is written anew, where
// nobody else holds its copy). A judgement's whole write is not told where the
// record says that write finished. `done`'s print and identity are read from
// the open file `written` where it is given (>= 0), once, where a pair needs
// them. `except`: a record not told (the saver's own). What was told, its
// print and identity read (none where nothing needed them, or they could not
// be read).
std::optional<Done> TellPairs(const KeptRecords& records, const FileIdentity& file, Told which,
                              std::optional<Done> done, int written, const std::string& except = {});

// ---- the copies boxes hold (kept_copy_choice.cpp)

// Whether a box of this process holds the copy (its ChosenCopy): its own
// judgement judges it under that hold.
bool HeldByThisProcess(const Facts& copy);
// Whether another window of the program asks about the copy open as `fd` (its
// box holds it).
bool AskedElsewhere(int fd);

}  // namespace platform::kept
