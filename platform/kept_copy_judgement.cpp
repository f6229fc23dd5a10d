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

// What a judgement does between its steps: once it told the pairs of the file,
// before it removes the pair it judged.
std::function<void()>& StepsPause() {
  static std::function<void()> pause;
  return pause;
}

const bool judgementResetRegistered = RegisterStateReset("kept copy judgement", [] {
  JudgementPause() = nullptr;
  StepsPause() = nullptr;
});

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
// this order while it still holds the pair and the file (TakeSteps): the
// pairs kept for the file told that the save wrote its whole content
// (`tellWhole`), then the pair removed, where its file lost nothing
// (`remove`): ended between the two, the pair is judged again, and tells them
// again.
struct Judgement {
  Verdict verdict = Verdict::kLeft;
  LeftCopy left;
  std::optional<Done> tellWhole;
  bool remove = false;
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
  pair.record.fd = OpenEntry(folder, record);
  // A record a save removed meanwhile is no longer there to judge.
  if (pair.record.fd < 0 && !EntryExists(folder, record)) return Verdict::kLeft;
  if (pair.copy.fd < 0 && pair.record.fd >= 0 && HeldByAnother(pair.record.fd, LockKind::kExclusiveFlock)) {
    left.state = LeftCopy::State::kHeld;
    left.held = LeftCopy::Held::kRecord;
    return Verdict::kHeld;
  }
  return Verdict::kNamed;
}

LeftCopy::Done DoneOf(const Done& done) {
  return {done.kind, StampTime(done.stamp).value_or(std::string()), StampNumber(done.stamp), done.finished};
}

// The proof (see LeftCopy::Since): how the file `file` stands since the last
// change the save of `record` noted, by its mark.
LeftCopy::Since SinceMark(const Record& record, const SeenFile& file) {
  using Since = LeftCopy::Since;
  // No change time noted (a record of an older form, or one written anew
  // from such a record, whose mark is none): nothing is shown.
  if (!record.mark || record.mark->changed == 0) return Since::kUnknown;
  if (SameFile(record.identity, file.identity) && file.changed == record.mark->changed) return Since::kNothing;
  return record.mark->changing ? Since::kStoppedInChange : Since::kChanged;
}

// What became of the file since the save of `record` stopped, where it holds
// neither of that save's contents (LeftCopy::Since): a later save of it that
// did not finish either (the latest pair kept for it after this one, still
// there), unless the last write of the program the record was told of came
// after that one; else that write; else the record's own mark.
void JudgeSince(const KeptRecords& records, const std::string& name, const Record& record, const SeenFile& file,
                LeftCopy& left) {
  using Since = LeftCopy::Since;
  // The last write of the program: the one put at the path, where the file is
  // that one's (it stopped after its rename), else the last one told.
  std::optional<Done> last = record.done;
  if (record.pending && SameFile(record.pending->identity, file.identity)) {
    last = record.pending;
    last->finished = false;
  }
  const std::vector<std::string>& names = records.Names();
  for (auto later = names.rbegin(); later != names.rend() && *later != name; ++later) {
    const Record* laterRecord = IsRecord(*later) ? records.Find(*later) : nullptr;
    if (!laterRecord || !KeptFor(*laterRecord, file.identity) || !EntryExists(records.Folder(), *later)) continue;
    // A write of the program that every pair of the file was told came after it.
    if (last && laterRecord->done && laterRecord->done->stamp == last->stamp) break;
    LeftCopy::LaterSave told;
    told.copy = UserFolder() + CopyOf(*later);
    told.savedAt = CopyNameTime(CopyOf(*later)).value_or(std::string());
    told.savedNumber = CopyNameNumber(*later);
    told.byRestore = laterRecord->byRestore;
    told.since = SinceMark(*laterRecord, file);
    left.later = std::move(told);
    left.since = Since::kLaterSave;
    return;
  }
  if (last) {
    left.done = DoneOf(*last);
    left.since = Since::kChangedAfterDone;
    return;
  }
  left.since = SinceMark(record, file);
}

// What the file holds, of the contents the record and the earlier saves name,
// once the copy is known to hold its old content: `print` the file's.
void JudgeContent(const KeptRecords& records, const std::string& name, const Record& record,
                  const std::vector<const EarlierPair*>& placed, const ContentPrint& print, const SeenFile& file,
                  bool mayRemove, Judgement& judgement) {
  LeftCopy& left = judgement.left;
  if (print == record.old || print == record.saved) {
    if (!mayRemove) {
      left.state = print == record.old ? LeftCopy::State::kHoldsOld : LeftCopy::State::kHoldsNew;
      return;
    }
    judgement.verdict = Verdict::kRemoved;
    judgement.remove = true;
    // The save wrote its whole content: the saves it came after are told so
    // (as it did not finish, unless a pair was told it did).
    if (print == record.saved) {
      Done& whole = judgement.tellWhole.emplace();
      whole.kind = record.byRestore ? SaveKind::kRestore : SaveKind::kSave;
      whole.finished = false;
      whole.stamp = CopyNameStamp(name);
      whole.print = print;
      whole.identity = file.identity;
    }
    return;
  }
  // What a save or Restore of the program put at the path, or wrote there, and
  // the file holds still.
  for (const std::optional<Done>* told : {&record.pending, &record.done}) {
    if (!*told || !SameFile((*told)->identity, file.identity) || (*told)->print != print) continue;
    left.state = LeftCopy::State::kHoldsDone;
    left.done = DoneOf(**told);
    // Put at the path, not told as finished: it stopped after its rename.
    if (told == &record.pending) left.done->finished = false;
    return;
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    if (placed[i]->old != print) continue;
    left.earlier[i].fileHoldsIt = true;
    left.state = LeftCopy::State::kHoldsEarlier;
    return;
  }
  JudgeSince(records, name, record, file, left);
}

// The file a record names, as the judgement takes it: at `opened` (the name
// it is opened by), else at the recorded path where the file there is the
// record's, else at the one of `known` (files the user used) that is its file,
// moved there; else at the recorded path.
std::string FileOfRecord(const Record& record, const std::string& opened, const std::vector<std::string>& known) {
  if (!opened.empty()) return opened;
  const std::optional<FileIdentity> there = IdentityOf(record.file);
  if (there && KeptFor(record, *there)) return record.file;
  for (const std::string& path : known) {
    const std::optional<FileIdentity> identity = IdentityOf(path);
    if (identity && KeptFor(record, *identity)) return path;
  }
  return record.file;
}

// Judges the record `record` and its copy (or, where the copy is missing or no
// file that can be read, the record alone), read under the copy's lock (the
// record's), with the file at `opened` (see FileOfRecord): see the top of
// kept_copy.h. Without `mayRemove`, a file that lost nothing is named. Judge
// only judges: what it finds is to be done is in the judgement's steps, which
// TakeSteps takes while the pair and the file are still held.
Judgement Judge(const KeptRecords& records, const std::string& record, HeldPair& pair, const std::string& opened,
                const std::vector<std::string>& known, bool mayRemove) {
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
  // The record is read once the pair is held: what was told it since the
  // listing is in it.
  if (pair.record.fd >= 0) pair.content = ReadRecord(pair.record.fd);
  // A record that cannot be read proves nothing, and names no file.
  if (!pair.content) {
    left.state = LeftCopy::State::kRecordUnreadable;
    return judgement;
  }
  const Record& content = *pair.content;
  left.file = FileOfRecord(content, opened, known);
  if (opened.empty() && left.file != content.file) left.recordedFile = content.file;
  const std::vector<const EarlierPair*> placed = PlaceEarlierSaves(records, content, left);
  left.copyHoldsFinished = content.from.has_value();
  if (content.from) left.copyFrom = DoneOf(*content.from);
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
    JudgeContent(records, record, content, placed, *print, left.seen, mayRemove, judgement);
  }
  return judgement;
}

// Takes the steps the judgement asks (see Judgement), in their order, while
// the pair and the file are held.
void TakeSteps(const KeptRecords& records, const std::string& record, HeldPair& pair, Judgement& judgement) {
  const int folder = records.Folder();
  if (judgement.tellWhole) {
    TellPairs(records, CurrentIdentity(*pair.content), Told::kDone, std::move(judgement.tellWhole), -1, record);
  }
  if (StepsPause()) StepsPause()();
  if (judgement.remove) {
    if (RemoveIfStill(folder, CopyOf(record), pair.copy.fd) || pair.copy.fd < 0) {
      RemoveIfStill(folder, record, pair.record.fd);
    }
  }
}

// Judges the record `record` (see Judge) and takes the steps it asks.
Judgement JudgeRecord(const KeptRecords& records, const std::string& record, const std::string& opened = {},
                      const std::vector<std::string>& known = {}, bool mayRemove = true) {
  HeldPair pair;
  Judgement judgement = Judge(records, record, pair, opened, known, mayRemove);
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

std::vector<LeftCopy> JudgeCopiesLeftBySaves(const std::vector<std::string>& entries,
                                             const std::vector<std::string>& known) {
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
      judged = JudgeRecord(records, name, {}, known);
    } else if (IsCopy(name) && !EntryExists(folder.fd(), record)) {
      judged = JudgeCopyWithoutRecord(folder.fd(), name);
    } else if (IsCopy(name) && !entries.empty()) {
      judged = JudgeRecord(records, record, {}, known);  // its record came meanwhile
    }
    if (judged.verdict == Verdict::kNamed || judged.verdict == Verdict::kHeld) left.push_back(std::move(judged.left));
  }
  // A pair removed later in the pass is no longer kept for the copies judged
  // before it, whose lines are told once the pass is over.
  const std::string userFolder = UserFolder();
  for (LeftCopy& one : left) {
    for (LeftCopy::EarlierSave& earlier : one.earlier) {
      earlier.kept = earlier.kept && EntryExists(folder.fd(), earlier.copy.substr(userFolder.size()));
    }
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
    Judgement judged = JudgeRecord(records, *record, path, {}, mayRemove);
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
  return MayRestore(left) && left.state == LeftCopy::State::kChanged && left.since == LeftCopy::Since::kNothing &&
         !MayHoldWhatASaveLeft(left);
}

void SetJudgementPause(std::function<void()> pause) { JudgementPause() = std::move(pause); }

void SetJudgementStepsPause(std::function<void()> pause) { StepsPause() = std::move(pause); }

}  // namespace platform
