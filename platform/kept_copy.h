#pragma once
// The copy of a file's old content that a save in place keeps in the user
// folder (platform::OpenUserFolder) while it overwrites the file: its whole
// life, from its making to its removal, and what the next start makes of it.
//
// Made. Before the file is touched, its old content is copied into a new file
// of the user folder under a temporary name ("." and twelve letters or digits,
// then ".before-save-unfinished"): by the kernel where the file system can (a
// clone that shares the file's blocks, else copy_file_range), else streamed;
// its hash is then taken in one read of the copy. Beside it a record, also under
// a temporary name, holds the length and hash of the old content, the length
// and hash of the new one (in memory when the save begins), the file's identity
// (device, inode and birth time, by which it is known under any of its names)
// and the file's path. Both are synced; then the copy takes its name, "<file's
// name>.before-save-<date>-<time>" ("-2", "-3", ... after the time where the
// name is taken; the date and time the save began), then the record takes the
// copy's name followed by ".path", and the folder is synced. Only the saver may
// read them. The saver holds a lock (flock) on both from their making to their
// removal: a copy or record whose lock another holds belongs to a save in
// progress, which nothing else touches.
//
// Removed. A save that finished (or put the old content back) removes the
// record, then the copy. Otherwise a copy goes only when nothing is lost, or
// when the user says so: when the judgement finds, under the locks, that its
// file is its old or its new content; or when the user, opening the file,
// restores it from the copy or lets the copy go. A later save of the file, a
// rename or a removal of the file, leaves it: it may hold the only whole
// content the user had.
//
// Judged, at each start and whenever a file is opened. For each record:
//  - a file that another process holds the lock of (a save in progress; flock
//    or a lock of fcntl or lockf), or a copy whose lock another holds: left
//    alone;
//  - a file whose content is its old content or its new one lost nothing: the
//    record and the copy are removed, and nothing is said;
//  - any other file is named, with the copy, and left: it is neither content,
//    so it may be damaged, or written again since; so is a file that is gone,
//    one that cannot be read, and a copy that no longer holds the old content.
//
// Cleaned at each start: only what the program's own order leaves. Files under
// a temporary name, a record without its copy, and a copy without its record
// whose name has exactly the form the program gives are removed (the file was
// never touched while they were incomplete, or the save had finished with
// them); so are a copy and an empty record beside it, which an earlier version
// of the program left when it was stopped before it touched the file. Anything
// else in the user folder is the user's, and is left alone: a renamed or
// duplicated copy, a file put there. A record of an earlier version of the
// program holds the path alone: its file lost nothing when it equals the copy;
// one of the version before this one holds no identity: its file is found by
// its path.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The moments of a save in place, in order, at which a test may end the process.
enum class InPlaceStage {
  kCopyWhole,  // the copy and its record are whole and synced, under their temporary names
  kCopyNamed,  // the copy has its name, the record not yet
  kCopyKept,   // the record has its name too, and their folder is synced
  kReserved,   // the room for the new content is reserved
  kWritten,    // the new content is written, not yet cut to its length
  kCut,        // cut to its length, not yet synced
  kSynced,     // synced; the copy is not yet removed
  kRecordRemoved,  // the record is removed, the copy not yet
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
  explicit KeptCopy(KeptCopyCalls calls) : calls_(std::move(calls)) {}
  // Closes the copy and the record (their locks end); a copy that was not
  // removed stays, for the next start to judge.
  ~KeptCopy();
  KeptCopy(const KeptCopy&) = delete;
  KeptCopy& operator=(const KeptCopy&) = delete;

  // Copies the whole content of the open file `file`, whose path is `path`, and
  // names it with its record as above (`newContent` the print of the content
  // the save writes); the old length in `oldSize`. False (and nothing left)
  // when it cannot be kept. The two halves of it:
  bool Make(int file, const std::string& path, const ContentPrint& newContent, off_t& oldSize);
  // The first, which may run while the new content is still gathered (on
  // another thread): the copy of the file's whole content into a new file of
  // the user folder `folder` (open; the copy opens its own), under its
  // temporary name, hashed and synced; the old length in `oldSize`. False
  // when it cannot be made.
  bool CopyOldContent(int folder, int file, off_t& oldSize);
  // The second: the record, then the names, as above. False (and nothing
  // left) when the copy cannot be kept.
  bool Keep(const std::string& path, const ContentPrint& newContent);
  // Streams the kept content into `file` with `write` (as pwrite); the bytes
  // written, or -1 when a read or a write failed.
  off_t CopyBack(int file, const std::function<ssize_t(int, const void*, size_t, off_t)>& write) const;
  // The record goes, then the copy: the file is whole.
  void Remove();
  // The copy's path, as the user folder names it.
  std::string Path() const;

 private:
  int MakeTemporary(std::string& name) const;
  int Sync(int fd) const;
  void Reached(InPlaceStage stage) const;

  KeptCopyCalls calls_;
  int folder_ = -1;
  int file_ = -1;  // the file's descriptor (the save's)
  ContentPrint old_;
  int copy_ = -1;
  int record_ = -1;
  std::string name_;  // the copy's name in the folder
  std::string temporaryCopy_;
  std::string temporaryRecord_;
};

// A copy of a file's old content that a save left beside a file that is not
// known to be whole: what the judgement found, and which copy it is.
struct LeftCopy {
  enum class State {
    kChanged,      // the file is neither the old content nor the new one
    kNotOld,       // the file is not the old content (a record of an earlier
                   // version, which does not say what the new content was)
    kGone,         // no file at its path
    kUnreadable,   // the file cannot be read (or is no longer a regular file)
    kCopyChanged,  // the copy no longer holds the old content its record names
  };
  std::string file;  // the file: its path as recorded, or the name it was opened by
  std::string copy;  // the copy's path
  // When the save that did not finish began, local time: "YYYY-MM-DD HH:MM:SS".
  std::string savedAt;
  State state = State::kChanged;
  // The copy's identity (device, inode, and its birth time in nanoseconds, or
  // where the file system keeps none the last change of its inode), so that a
  // choice acts on the copy that was judged, not on a later file in its place.
  uint64_t copyDevice = 0;
  uint64_t copyInode = 0;
  int64_t copyStamp = 0;
};

// The start's judgement of every record in the user folder, and its cleaning
// (see above): the copies beside files not known to be whole, by name, all else
// removed or left to its save or to the user. None when the user folder may not
// be used.
std::vector<LeftCopy> JudgeCopiesLeftBySaves();

// The copy kept beside the file `path` when a record names it (by its path, or
// by its identity: under any of its names) and it is not known to be whole,
// judged as at the start (a record of a file that lost nothing is removed)
// with the file at `path`; none otherwise.
std::optional<LeftCopy> CopyKeptBesideDamagedFile(const std::string& path);

// A copy the judgement named, opened and held (its lock) while the user's
// choice is carried out: only the copy that was judged, which no save holds.
class ChosenCopy {
 public:
  explicit ChosenCopy(const LeftCopy& left);
  ~ChosenCopy();
  ChosenCopy(const ChosenCopy&) = delete;
  ChosenCopy& operator=(const ChosenCopy&) = delete;

  // Whether the copy is there, is the one judged, and is held.
  bool Held() const { return copy_ >= 0; }
  // Streams the copy's content through `each`, a block at a time; false when a
  // read failed or `each` said stop.
  bool Read(const std::function<bool(const char* data, size_t size)>& each) const;
  // The record goes, then the copy.
  void Remove();

 private:
  int folder_ = -1;
  int copy_ = -1;
  std::string name_;
};

// Lets the copy the judgement named go: it and its record are removed. False
// when it is no longer there, or a save holds it.
bool LetKeptCopyGo(const LeftCopy& left);

// Closes a file that has no name left (a copy that was removed, an unnamed
// file): the system frees its blocks then, which for a large file takes a
// while, so it is closed on a thread of its own where one can be made, and the
// save goes on.
void CloseRemovedFile(int fd);

// The copies of old content that the folder `folder` holds, counted by their
// names alone (nothing is opened): for a user folder that may not be used.
size_t CountKeptCopies(const std::string& folder);

}  // namespace platform
