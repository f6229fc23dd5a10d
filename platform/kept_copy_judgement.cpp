// The judgement of the records of the user folder: at each start, and
// whenever a file is opened (see kept_copy.h).
#include "platform/kept_copy_parts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/paths.h"
#include "platform/state_reset.h"

namespace platform {
namespace kept {
namespace {

std::function<void()>& JudgementPause() {
  static std::function<void()> pause;
  return pause;
}

const bool judgementResetRegistered = RegisterStateReset("kept copy judgement", [] { JudgementPause() = nullptr; });

// The file a judgement reads, open and held against saves (flock and a lock of
// fcntl); `busy` when a save holds it. What it saw of the file is kept (Seen).
class JudgedFile {
 public:
  explicit JudgedFile(const std::string& path) {
    const std::optional<Facts> named = FactsOf(AT_FDCWD, path.c_str(), 0);
    if (!named) {
      state_ = errno == ENOENT || errno == ENOTDIR ? LeftCopy::State::kGone : LeftCopy::State::kUnreadable;
      seen_.there = state_ != LeftCopy::State::kGone;
      return;
    }
    seen_.there = true;
    seen_.identity = named->identity;
    seen_.changed = named->changed;
    state_ = LeftCopy::State::kUnreadable;
    // Only a regular file is opened: a device or a pipe is neither content.
    if (!named->regular) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      if (errno == ENOENT) {
        state_ = LeftCopy::State::kGone;
        seen_.there = false;
      }
      return;
    }
    busy_ = !TryLock(fd_, LOCK_SH) || !TryRecordLock(fd_);
    // What is held is the file opened, which is what the judgement sees.
    const std::optional<Facts> opened = FactsOf(fd_);
    if (opened && opened->regular) {
      seen_.identity = opened->identity;
      seen_.changed = opened->changed;
      regular_ = true;
    }
  }
  ~JudgedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  JudgedFile(const JudgedFile&) = delete;
  JudgedFile& operator=(const JudgedFile&) = delete;

  bool Busy() const { return busy_; }
  const SeenFile& Seen() const { return seen_; }
  // The file's print, read whole (so that a choice acts on this very content);
  // none when it cannot be read (`state` then says why it is not known).
  std::optional<ContentPrint> Print(LeftCopy::State& state) {
    state = state_;
    if (fd_ < 0 || !regular_) return std::nullopt;
    std::optional<ContentPrint> print = PrintOfFile(fd_);
    if (!print) return std::nullopt;
    state = LeftCopy::State::kChanged;
    seen_.read = true;
    seen_.print = *print;
    return print;
  }

 private:
  int fd_ = -1;
  bool regular_ = false;
  bool busy_ = false;
  LeftCopy::State state_ = LeftCopy::State::kGone;
  SeenFile seen_;
};

// Where an earlier save a record names is: its pair kept for the same file,
// no longer kept, or not to be placed (another file's copy, a link, a name
// outside the user folder).
enum class EarlierPlace { kKept, kGone, kNotPlaced };
EarlierPlace PlaceEarlier(int folder, const EarlierPair& pair, const Record& record) {
  if (pair.copy.find('/') != std::string::npos || pair.copy == "." || pair.copy == "..") return EarlierPlace::kNotPlaced;
  struct stat info;
  if (::fstatat(folder, pair.copy.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? EarlierPlace::kGone : EarlierPlace::kNotPlaced;
  }
  if (!S_ISREG(info.st_mode)) return EarlierPlace::kNotPlaced;
  const std::optional<Record> earlier = ReadRecord(folder, pair.copy + std::string(kRecordEnding));
  const bool sameFile = earlier && (SameFile(earlier->identity, record.identity) ||
                                    SameFile(CurrentIdentity(*earlier), record.identity) ||
                                    SameFile(CurrentIdentity(*earlier), CurrentIdentity(record)));
  return sameFile && earlier->old == pair.old ? EarlierPlace::kKept : EarlierPlace::kNotPlaced;
}

// How the judgement of one record, or of a copy without one, ended.
enum class Verdict {
  kLeft,     // not the program's to judge (not a record it reads): left, unnamed
  kHeld,     // a save, or another judgement or restore, holds it: left
  kRemoved,  // nothing was lost: it is gone
  kNamed,    // left, and named (`left`)
};
struct Judgement {
  Verdict verdict = Verdict::kLeft;
  LeftCopy left;
};

// Judges the record `record` and its copy (or, where the copy is missing or no
// file that can be read, the record alone), read under the copy's lock (the
// record's), with the file at `opened` (the recorded path when empty): see the
// top of kept_copy.h. Without `mayRemove`, a file that lost nothing is named.
Judgement Judge(int folder, const std::string& record, const std::string& opened = {}, bool mayRemove = true) {
  Judgement judgement;
  if (!EntryExists(folder, record)) return judgement;
  const std::string copyName = CopyOf(record);
  LeftCopy& left = judgement.left;
  left.copy = UserFolder() + copyName;
  left.record = UserFolder() + record;
  left.judged = record;
  left.savedAt = CopyNameTime(copyName).value_or(std::string());
  left.savedNumber = CopyNameNumber(copyName);
  const Closer copy{OpenEntry(folder, copyName)};
  left.copyMissing = copy.fd < 0 && !EntryExists(folder, copyName);
  // Saves and other judgements are kept out by the copy's lock, or where the
  // copy cannot be opened by the record's, which a save holds from its making
  // on. The record is opened once the copy is held: a finished save or a
  // judgement that wrote it anew did so under the copy's lock.
  // A copy this process's box holds is judged under that hold, and nothing
  // of it is removed or written.
  const std::optional<Facts> copyFacts = copy.fd >= 0 ? FactsOf(copy.fd) : std::nullopt;
  const bool heldHere = copyFacts && HeldByThisProcess(*copyFacts);
  if (heldHere) mayRemove = false;
  if (copy.fd >= 0 && !heldHere && !TryLock(copy.fd, LOCK_EX)) {
    left.state = LeftCopy::State::kHeld;
    left.held = AskedElsewhere(copy.fd) ? LeftCopy::Held::kCopyAsked : LeftCopy::Held::kCopy;
    judgement.verdict = Verdict::kHeld;
    return judgement;
  }
  Closer recordFile{OpenEntry(folder, record)};
  // A record a save removed meanwhile is no longer there to judge.
  if (recordFile.fd < 0 && !EntryExists(folder, record)) return judgement;
  if (copy.fd < 0 && recordFile.fd >= 0 && !TryLock(recordFile.fd, LOCK_EX)) {
    left.state = LeftCopy::State::kHeld;
    left.held = LeftCopy::Held::kRecord;
    judgement.verdict = Verdict::kHeld;
    return judgement;
  }
  judgement.verdict = Verdict::kNamed;
  // A record that cannot be read proves nothing, and names no file.
  std::optional<Record> parsed = recordFile.fd >= 0 ? ReadRecord(recordFile.fd) : std::nullopt;
  if (!parsed) {
    left.state = LeftCopy::State::kRecordUnreadable;
    return judgement;
  }
  left.file = opened.empty() ? parsed->file : opened;
  // An earlier save counts where its copy is a pair kept for this file, or no
  // longer kept (let go, or restored from); a line that names another file's
  // copy, a link, a name outside the user folder or one named before, cannot
  // be placed: it is counted once, as such.
  std::vector<const EarlierPair*> placed;
  for (const EarlierPair& pair : parsed->earlier) {
    const bool named = std::any_of(placed.begin(), placed.end(), [&](const EarlierPair* p) { return p->copy == pair.copy; });
    const EarlierPlace place = named ? EarlierPlace::kNotPlaced : PlaceEarlier(folder, pair, *parsed);
    if (place == EarlierPlace::kNotPlaced) {
      ++left.unplacedEarlier;
      continue;
    }
    placed.push_back(&pair);
    left.earlier.push_back({UserFolder() + pair.copy, CopyNameTime(pair.copy).value_or(std::string()),
                            CopyNameNumber(pair.copy), place == EarlierPlace::kKept});
  }
  left.moreEarlier = parsed->moreEarlier;
  left.copyHoldsFinished = parsed->from.has_value();
  left.byRestore = parsed->byRestore;
  JudgedFile file(left.file);
  if (file.Busy()) {
    left.state = LeftCopy::State::kHeld;
    left.held = LeftCopy::Held::kFile;
    judgement.verdict = Verdict::kHeld;
    return judgement;
  }
  if (JudgementPause()) JudgementPause()();

  std::optional<ContentPrint> copyPrint;
  if (!left.copyMissing) {
    const std::optional<Facts> facts = copy.fd >= 0 ? FactsOf(copy.fd) : std::nullopt;
    if (facts) copyPrint = PrintOfFile(copy.fd);
    if (!copyPrint) {
      left.state = LeftCopy::State::kCopyUnreadable;
      left.seen = file.Seen();
      return judgement;
    }
    KnowCopy(left, *facts);
    left.copyPrint = *copyPrint;
  }
  // Only the file the record names proves anything: another file at its path
  // (a new inode, as a save by rename makes) says nothing of the one the save
  // wrote, which may live on under another name. A file a later save or
  // Restore of the program put at the path is the file.
  const FileIdentity& current = CurrentIdentity(*parsed);
  const bool theFile = KeptFor(*parsed, file.Seen().identity);
  std::optional<ContentPrint> print;
  if (file.Seen().there && theFile) {
    print = file.Print(left.state);
  } else {
    left.state = file.Seen().there ? LeftCopy::State::kReplaced : LeftCopy::State::kGone;
  }
  left.seen = file.Seen();
  // The copy must hold what its record says: else it is no longer the
  // program's alone to remove, nor the content to restore.
  if (copyPrint && *copyPrint != parsed->old) {
    left.state = LeftCopy::State::kCopyChanged;
  } else if (print && (*print == parsed->old || *print == parsed->saved)) {
    if (!mayRemove) {
      left.state = *print == parsed->old ? LeftCopy::State::kHoldsOld : LeftCopy::State::kHoldsNew;
      return judgement;
    }
    if (RemoveIfStill(folder, copyName, copy.fd) || copy.fd < 0) RemoveIfStill(folder, record, recordFile.fd);
    judgement.verdict = Verdict::kRemoved;
    // The save wrote its whole content: the saves it came after are told so.
    if (*print == parsed->saved) {
      Done done;
      done.stamp = CopyNameStamp(copyName);
      done.print = *print;
      done.identity = file.Seen().identity;
      TellPairs(folder, current, std::move(done), -1);
    }
  } else if (print && left.state == LeftCopy::State::kChanged) {
    for (size_t i = 0; i < placed.size(); ++i) {
      if (placed[i]->old != *print) continue;
      left.earlier[i].fileHoldsIt = true;
      left.state = LeftCopy::State::kHoldsEarlier;
      break;
    }
    if (left.state == LeftCopy::State::kChanged && parsed->done && parsed->done->print == *print) {
      left.state = LeftCopy::State::kHoldsDone;
      left.done = LeftCopy::Done{parsed->done->restore, StampTime(parsed->done->stamp).value_or(std::string()),
                                 StampNumber(parsed->done->stamp)};
    }
    // The first judgement after the save stopped keeps what it found: a
    // Restore over that content, and only that, is the plain one.
    if (left.state == LeftCopy::State::kChanged && copy.fd >= 0 && !heldHere && !parsed->seen) {
      parsed->seen = *print;
      if (!RewriteRecord(folder, record, *parsed, recordFile.fd)) parsed->seen.reset();
    }
    left.asFirstFound = left.state == LeftCopy::State::kChanged && parsed->seen == *print;
  }
  return judgement;
}

// A copy of the program's form without its record: named, as its file is not
// known; left alone where another holds it, or where its record has come.
Judgement JudgeCopyWithoutRecord(int folder, const std::string& name) {
  Judgement judgement;
  LeftCopy& left = judgement.left;
  left.copy = UserFolder() + name;
  left.judged = name;
  left.savedAt = CopyNameTime(name).value_or(std::string());
  const Closer copy{OpenEntry(folder, name)};
  if (copy.fd >= 0 && !TryLock(copy.fd, LOCK_EX)) {
    left.state = LeftCopy::State::kHeld;
    judgement.verdict = Verdict::kHeld;
    return judgement;
  }
  // A name that holds no file the program can open (a link, a folder) is named too.
  if (EntryExists(folder, name + std::string(kRecordEnding)) || (copy.fd < 0 && !EntryExists(folder, name))) {
    return judgement;
  }
  const std::optional<Facts> facts = copy.fd >= 0 ? FactsOf(copy.fd) : std::nullopt;
  if (facts) KnowCopy(left, *facts);
  left.state = LeftCopy::State::kNoRecord;
  judgement.verdict = Verdict::kNamed;
  return judgement;
}

}  // namespace
}  // namespace kept

using namespace kept;

std::vector<LeftCopy> JudgeCopiesLeftBySaves(const std::vector<std::string>& entries) {
  std::vector<LeftCopy> left;
  const OpenedUserFolder folder;
  if (folder.fd() < 0) return left;
  std::vector<std::string> names = entries.empty() ? EntryNames(folder.fd()) : entries;
  OrderBySaves(folder.fd(), names);
  if (entries.empty()) {
    for (const std::string& name : names) {
      if (IsTemporary(name)) RemoveUnheld(folder.fd(), name);
    }
  }
  // The latest first: a later save found whole tells the earlier ones so
  // before they are judged. They are named earliest first.
  for (auto at = names.rbegin(); at != names.rend(); ++at) {
    const std::string& name = *at;
    Judgement judged;
    const std::string record = name + std::string(kRecordEnding);
    if (IsRecord(name)) {
      judged = Judge(folder.fd(), name);
    } else if (IsCopy(name) && !EntryExists(folder.fd(), record)) {
      judged = JudgeCopyWithoutRecord(folder.fd(), name);
    } else if (IsCopy(name) && !entries.empty()) {
      judged = Judge(folder.fd(), record);  // its record came meanwhile
    }
    if (judged.verdict == Verdict::kNamed || judged.verdict == Verdict::kHeld) left.push_back(std::move(judged.left));
  }
  std::reverse(left.begin(), left.end());
  return left;
}

KeptCopyQuery CopyKeptBesideDamagedFile(const std::string& path, bool mayRemove) {
  KeptCopyQuery query;
  const OpenedUserFolder folder;
  if (folder.fd() < 0) return query;
  // The latest first (as at the start); the earliest named is asked about.
  const std::vector<std::string> records = RecordsOf(folder.fd(), path);
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    Judgement judged = Judge(folder.fd(), *record, path, mayRemove);
    if (judged.verdict == Verdict::kHeld) {
      if (!query.held) query.held = judged.left;
    } else if (judged.verdict == Verdict::kNamed) {
      query.left = std::move(judged.left);
    }
  }
  // Until every record that names the file can be judged, nothing is known.
  if (query.held) query.left.reset();
  return query;
}

bool MayRestore(const LeftCopy& left) {
  using State = LeftCopy::State;
  return !left.copyMissing && left.seen.there && left.seen.read &&
         (left.state == State::kChanged || left.state == State::kHoldsNew || left.state == State::kHoldsEarlier ||
          left.state == State::kHoldsDone);
}

void SetJudgementPause(std::function<void()> pause) { JudgementPause() = std::move(pause); }


}  // namespace platform
