// The judgement of the records of the user folder: at each start, and
// whenever a file is opened (see kept_copy.h).
#include "platform/kept_copy_parts.h"

#include <fcntl.h>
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
    busy_ = HeldByAnother(fd_, LockKind::kSharedFlock) || HeldByAnother(fd_, LockKind::kReadRange);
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
EarlierPlace PlaceEarlier(const KeptRecords& records, const EarlierPair& pair, const Record& record) {
  if (pair.copy.find('/') != std::string::npos || pair.copy == "." || pair.copy == "..") return EarlierPlace::kNotPlaced;
  struct stat info;
  if (::fstatat(records.Folder(), pair.copy.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? EarlierPlace::kGone : EarlierPlace::kNotPlaced;
  }
  if (!S_ISREG(info.st_mode)) return EarlierPlace::kNotPlaced;
  const Record* earlier = records.Find(pair.copy + std::string(kRecordEnding));
  const bool sameFile = earlier && (SameFile(earlier->identity, record.identity) ||
                                    SameFile(CurrentIdentity(*earlier), record.identity) ||
                                    SameFile(CurrentIdentity(*earlier), CurrentIdentity(record)));
  return sameFile && earlier->old == pair.old ? EarlierPlace::kKept : EarlierPlace::kNotPlaced;
}

// The earlier saves the record names, placed (see LeftCopy::earlier): a line
// that names another file's copy, a link, a name outside the user folder or
// one named before cannot be placed, and is counted once, as such. The pairs
// placed, in the order of `left.earlier`.
std::vector<const EarlierPair*> PlaceEarlierSaves(const KeptRecords& records, const Record& record, LeftCopy& left) {
  std::vector<const EarlierPair*> placed;
  for (const EarlierPair& pair : record.earlier) {
    const bool named = std::any_of(placed.begin(), placed.end(), [&](const EarlierPair* p) { return p->copy == pair.copy; });
    const EarlierPlace place = named ? EarlierPlace::kNotPlaced : PlaceEarlier(records, pair, record);
    if (place == EarlierPlace::kNotPlaced) {
      ++left.unplacedEarlier;
      continue;
    }
    placed.push_back(&pair);
    left.earlier.push_back({UserFolder() + pair.copy, CopyNameTime(pair.copy).value_or(std::string()),
                            CopyNameNumber(pair.copy), place == EarlierPlace::kKept});
  }
  left.moreEarlier = record.moreEarlier;
  return placed;
}

// How the judgement of one record, or of a copy without one, ended.
enum class Verdict {
  kLeft,     // not the program's to judge (not a record it reads): left, unnamed
  kHeld,     // a save, or another judgement or restore, holds it: left
  kRemoved,  // nothing was lost: it is gone
  kNamed,    // left, and named (`left`)
};

// A pair opened for its judgement: its copy (held by its lock, or by this
// process's box, `heldHere`) and its record, read under that hold; then the
// file, held against saves while it is read.
struct HeldPair {
  Closer copy{-1};
  Closer record{-1};
  bool heldHere = false;
  std::optional<Record> content;
  std::optional<JudgedFile> file;
};

// What a judgement found (`verdict`, `left`), and the steps it asks, taken in
// this order while it still holds the pair and the file (TakeSteps): the pair
// removed, where its file lost nothing (`remove`); the pairs kept for the file
// told that the save wrote its whole content (`tellEarlier`); the first
// judgement's note of what it found in a file that holds neither content
// (`noteFound`).
struct Judgement {
  Verdict verdict = Verdict::kLeft;
  LeftCopy left;
  bool remove = false;
  std::optional<Done> tellEarlier;
  std::optional<ContentPrint> noteFound;
};

// Opens the pair of the record `record` and takes its hold: the copy's lock,
// or where the copy cannot be opened the record's, which a save holds from
// its making on (a copy this process's box holds is judged under that hold).
// kHeld where another holds it (`left` says which), kLeft where the record
// went meanwhile, kNamed where it is held and read (`pair.content` none where
// it cannot be read).
Verdict HoldPair(int folder, const std::string& record, HeldPair& pair, LeftCopy& left) {
  const std::string copyName = CopyOf(record);
  pair.copy.fd = OpenEntry(folder, copyName);
  left.copyMissing = pair.copy.fd < 0 && !EntryExists(folder, copyName);
  const std::optional<Facts> copyFacts = pair.copy.fd >= 0 ? FactsOf(pair.copy.fd) : std::nullopt;
  pair.heldHere = copyFacts && HeldByThisProcess(*copyFacts);
  if (pair.copy.fd >= 0 && !pair.heldHere && HeldByAnother(pair.copy.fd, LockKind::kExclusiveFlock)) {
    left.state = LeftCopy::State::kHeld;
    left.held = AskedElsewhere(pair.copy.fd) ? LeftCopy::Held::kCopyAsked : LeftCopy::Held::kCopy;
    return Verdict::kHeld;
  }
  // The record is opened once the copy is held: a finished save or a
  // judgement that wrote it anew did so under the copy's lock.
  pair.record.fd = OpenEntry(folder, record);
  // A record a save removed meanwhile is no longer there to judge.
  if (pair.record.fd < 0 && !EntryExists(folder, record)) return Verdict::kLeft;
  if (pair.copy.fd < 0 && pair.record.fd >= 0 && HeldByAnother(pair.record.fd, LockKind::kExclusiveFlock)) {
    left.state = LeftCopy::State::kHeld;
    left.held = LeftCopy::Held::kRecord;
    return Verdict::kHeld;
  }
  if (pair.record.fd >= 0) pair.content = ReadRecord(pair.record.fd);
  return Verdict::kNamed;
}

// What the file holds, of the contents the record and the earlier saves name,
// once the copy is known to hold its old content: `print` the file's.
void JudgeContent(const HeldPair& pair, const std::vector<const EarlierPair*>& placed, const ContentPrint& print,
                  const FileIdentity& file, bool mayRemove, Judgement& judgement) {
  const Record& record = *pair.content;
  LeftCopy& left = judgement.left;
  if (print == record.old || print == record.saved) {
    if (!mayRemove) {
      left.state = print == record.old ? LeftCopy::State::kHoldsOld : LeftCopy::State::kHoldsNew;
      return;
    }
    judgement.verdict = Verdict::kRemoved;
    judgement.remove = true;
    // The save wrote its whole content: the saves it came after are told so.
    if (print == record.saved) {
      Done done;
      done.stamp = CopyNameStamp(left.judged);
      done.print = print;
      done.identity = file;
      judgement.tellEarlier = std::move(done);
    }
    return;
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    if (placed[i]->old != print) continue;
    left.earlier[i].fileHoldsIt = true;
    left.state = LeftCopy::State::kHoldsEarlier;
    break;
  }
  if (left.state == LeftCopy::State::kChanged && record.done && record.done->print == print) {
    left.state = LeftCopy::State::kHoldsDone;
    left.done = LeftCopy::Done{record.done->kind, StampTime(record.done->stamp).value_or(std::string()),
                               StampNumber(record.done->stamp)};
  }
  if (left.state != LeftCopy::State::kChanged) return;
  // The first judgement after the save stopped keeps what it found: a
  // Restore over that content, and only that, is the plain one.
  if (pair.copy.fd >= 0 && !pair.heldHere && !record.seen) judgement.noteFound = print;
  left.asFirstFound = (record.seen ? *record.seen : print) == print && (record.seen || judgement.noteFound);
}

// Judges the record `record` and its copy (or, where the copy is missing or no
// file that can be read, the record alone), read under the copy's lock (the
// record's), with the file at `opened` (the recorded path when empty): see the
// top of kept_copy.h. Without `mayRemove`, a file that lost nothing is named.
// Judge only judges: what it finds is to be done is in the judgement's steps,
// which TakeSteps takes while the pair and the file are still held.
Judgement Judge(const KeptRecords& records, const std::string& record, HeldPair& pair, const std::string& opened,
                bool mayRemove) {
  Judgement judgement;
  const int folder = records.Folder();
  if (!EntryExists(folder, record)) return judgement;
  const std::string copyName = CopyOf(record);
  LeftCopy& left = judgement.left;
  left.copy = UserFolder() + copyName;
  left.record = UserFolder() + record;
  left.judged = record;
  left.savedAt = CopyNameTime(copyName).value_or(std::string());
  left.savedNumber = CopyNameNumber(copyName);
  judgement.verdict = HoldPair(folder, record, pair, left);
  if (judgement.verdict != Verdict::kNamed) return judgement;
  // A copy this process's box holds is judged under that hold, and nothing
  // of it is removed or written.
  if (pair.heldHere) mayRemove = false;
  // A record that cannot be read proves nothing, and names no file.
  if (!pair.content) {
    left.state = LeftCopy::State::kRecordUnreadable;
    return judgement;
  }
  const Record& content = *pair.content;
  left.file = opened.empty() ? content.file : opened;
  const std::vector<const EarlierPair*> placed = PlaceEarlierSaves(records, content, left);
  left.copyHoldsFinished = content.from.has_value();
  left.byRestore = content.byRestore;
  JudgedFile& file = pair.file.emplace(left.file);
  if (file.Busy()) {
    left.state = LeftCopy::State::kHeld;
    left.held = LeftCopy::Held::kFile;
    judgement.verdict = Verdict::kHeld;
    return judgement;
  }
  if (JudgementPause()) JudgementPause()();

  std::optional<ContentPrint> copyPrint;
  if (!left.copyMissing) {
    const std::optional<Facts> facts = pair.copy.fd >= 0 ? FactsOf(pair.copy.fd) : std::nullopt;
    if (facts) copyPrint = PrintOfFile(pair.copy.fd);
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
  std::optional<ContentPrint> print;
  if (file.Seen().there && KeptFor(content, file.Seen().identity)) {
    print = file.Print(left.state);
  } else {
    left.state = file.Seen().there ? LeftCopy::State::kReplaced : LeftCopy::State::kGone;
  }
  left.seen = file.Seen();
  // The copy must hold what its record says: else it is no longer the
  // program's alone to remove, nor the content to restore.
  if (copyPrint && *copyPrint != content.old) {
    left.state = LeftCopy::State::kCopyChanged;
  } else if (print && left.state == LeftCopy::State::kChanged) {
    JudgeContent(pair, placed, *print, file.Seen().identity, mayRemove, judgement);
  }
  return judgement;
}

// Takes the steps the judgement asks (see Judgement), in their order, while
// the pair and the file are held.
void TakeSteps(const KeptRecords& records, const std::string& record, HeldPair& pair, Judgement& judgement) {
  const int folder = records.Folder();
  if (judgement.remove) {
    if (RemoveIfStill(folder, CopyOf(record), pair.copy.fd) || pair.copy.fd < 0) {
      RemoveIfStill(folder, record, pair.record.fd);
    }
  }
  if (judgement.tellEarlier) TellPairs(folder, CurrentIdentity(*pair.content), std::move(*judgement.tellEarlier), -1);
  if (judgement.noteFound) {
    pair.content->seen = judgement.noteFound;
    if (!RewriteRecord(folder, record, *pair.content, pair.record.fd)) judgement.left.asFirstFound = false;
  }
}

// Judges the record `record` (see Judge) and takes the steps it asks.
Judgement JudgeRecord(const KeptRecords& records, const std::string& record, const std::string& opened = {},
                      bool mayRemove = true) {
  HeldPair pair;
  Judgement judgement = Judge(records, record, pair, opened, mayRemove);
  TakeSteps(records, record, pair, judgement);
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
  if (copy.fd >= 0 && HeldByAnother(copy.fd, LockKind::kExclusiveFlock)) {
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
  const KeptRecords records(folder.fd());
  std::vector<std::string> names = entries.empty() ? records.Names() : entries;
  if (entries.empty()) {
    for (const std::string& name : names) {
      if (IsTemporary(name)) RemoveUnheld(folder.fd(), name);
    }
  } else {
    records.OrderBySaves(names);
  }
  // The latest first: a later save found whole tells the earlier ones so
  // before they are judged. They are named earliest first.
  for (auto at = names.rbegin(); at != names.rend(); ++at) {
    const std::string& name = *at;
    Judgement judged;
    const std::string record = name + std::string(kRecordEnding);
    if (IsRecord(name)) {
      judged = JudgeRecord(records, name);
    } else if (IsCopy(name) && !EntryExists(folder.fd(), record)) {
      judged = JudgeCopyWithoutRecord(folder.fd(), name);
    } else if (IsCopy(name) && !entries.empty()) {
      judged = JudgeRecord(records, record);  // its record came meanwhile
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
  const KeptRecords records(folder.fd());
  // The latest first (as at the start); the earliest named is asked about.
  const std::vector<std::string> naming = records.Naming(path);
  for (auto record = naming.rbegin(); record != naming.rend(); ++record) {
    Judgement judged = JudgeRecord(records, *record, path, mayRemove);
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

bool RestoresAtOneClick(const LeftCopy& left) {
  return MayRestore(left) && left.state == LeftCopy::State::kChanged && left.asFirstFound && !MayHoldWhatASaveLeft(left);
}

void SetJudgementPause(std::function<void()> pause) { JudgementPause() = std::move(pause); }

}  // namespace platform
