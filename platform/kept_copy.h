#pragma once
// The copy of a file's old content that a save in place keeps in the user
// folder (platform::OpenUserFolder) while it overwrites the file: its whole
// life, from its making to its removal, and what the next start makes of it.
//
// Made. Before the file is touched, its old content is streamed into a new
// file of the user folder under a temporary name (".before-save-unfinished-"
// and a random part), and beside it a record, also under a temporary name,
// holds the length and hash of the old content, the length and hash of the new
// one (in memory when the save begins) and the file's path. Both are synced;
// then the copy takes its name, "<file's name>.before-save-<date>-<time>" ("-2",
// "-3", ... after the time where the name is taken), then the record takes the
// copy's name followed by ".path", and the folder is synced. Only the saver may
// read them. The saver holds a lock (flock) on both from their making to their
// removal: a copy or record whose lock another holds belongs to a save in
// progress, which nothing else touches.
//
// Removed. A save that finished (or put the old content back) removes the
// record, then the copy. A save of a file that finishes also removes every
// earlier copy of that file (the user has chosen its content again).
//
// Judged, at each start and whenever a file is opened. For each record:
//  - a file that another process holds the save lock of (a save in progress):
//    left alone;
//  - a file whose content is its old content or its new one lost nothing: the
//    record and the copy are removed, and nothing is said;
//  - any other file is damaged: it is named, with its copy, and left.
// Files under a temporary name, a copy without a record and a record without a
// copy are removed: the file was never touched while they were incomplete (the
// record is named last and removed first), or the save had finished with them.
// A record of an earlier version of the program holds the path alone: its file
// lost nothing when it equals the copy, and may be damaged otherwise.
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

// The calls a kept copy makes that tests replace: the read of the file's old
// content (as pread), the syncs of the copy, the record and their folder (as
// fsync), and the stages it reaches.
struct KeptCopyCalls {
  std::function<ssize_t(int fd, void* data, size_t size, off_t offset)> read;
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
  // names it with its record as above; the old length in `oldSize`. False (and
  // nothing left) when it cannot be kept.
  bool Make(int file, const std::string& path, std::string_view newContent, off_t& oldSize);
  // Streams the kept content into `file` with `write` (as pwrite); the bytes
  // written, or -1 when a read or a write failed.
  off_t CopyBack(int file, const std::function<ssize_t(int, const void*, size_t, off_t)>& write) const;
  // The record goes, then the copy: the file is whole.
  void Remove();
  // The copy's path, as the user folder names it.
  std::string Path() const;

 private:
  KeptCopyCalls calls_;
  int folder_ = -1;
  int copy_ = -1;
  int record_ = -1;
  std::string name_;  // the copy's name in the folder
  std::string temporaryCopy_;
  std::string temporaryRecord_;
};

// A copy of a file's old content that a save left beside a file that is
// neither its old content nor its new one. `file` is the file's path, `copy`
// the copy's; `known` is false for a record of an earlier version, which does
// not say what the new content was (the file may be whole).
struct LeftCopy {
  std::string file;
  std::string copy;
  bool known = true;
};

// The start's judgement of every record in the user folder (see above): the
// copies beside damaged files, by name, all else removed or left to its save.
// None when the user folder may not be used.
std::vector<LeftCopy> JudgeCopiesLeftBySaves();

// The copy kept beside the file `path` when a record names it and it is
// damaged (judged as at the start, a record of a file that lost nothing is
// removed); none otherwise.
std::optional<LeftCopy> CopyKeptBesideDamagedFile(const std::string& path);

// A save of the file `path` finished: the earlier copies of that file, which
// no save is using, and their records are removed.
void RemoveEarlierCopiesOf(const std::string& path);

}  // namespace platform
