// The user's choice on a copy the judgement named: the copy held while the
// box asks (ChosenCopy), and Let go. Restore is a save (file_replacement.cpp).
#include "platform/kept_copy_parts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/state_reset.h"

namespace platform {
namespace kept {
namespace {

// The copies this process's boxes hold (device, inode): its own judgements
// judge them under that hold, and remove nothing of them. A child forked
// meanwhile holds none of them (its judgements are another instance's).
std::mutex heldMutex;
struct HeldCopies {
  pid_t process = 0;
  std::vector<std::pair<uint64_t, uint64_t>> copies;
};
std::vector<std::pair<uint64_t, uint64_t>>& HeldHere() {
  static HeldCopies held;
  if (held.process != ::getpid()) held = {::getpid(), {}};
  return held.copies;
}

std::function<void()>& ChoicePause() {
  static std::function<void()> pause;
  return pause;
}

const bool choiceResetRegistered = RegisterStateReset("kept copy choice", [] { ChoicePause() = nullptr; });

}  // namespace

bool HeldByThisProcess(const Facts& copy) {
  const std::lock_guard lock(heldMutex);
  const auto& held = HeldHere();
  return std::find(held.begin(), held.end(), std::pair{copy.identity.device, copy.identity.inode}) != held.end();
}

bool AskedElsewhere(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace kept

using namespace kept;

void SetChoicePause(std::function<void()> pause) { ChoicePause() = std::move(pause); }

void PauseChoice() {
  if (ChoicePause()) ChoicePause()();
}

ChosenCopy::ChosenCopy(const LeftCopy& left) {
  name_ = NameOf(left.copy);
  if (left.copyMissing || left.copy != UserFolder() + name_ || !IsCopy(name_)) return;
  folder_ = OpenUserFolder(false);
  if (folder_ < 0) return;
  const int copy = OpenEntry(folder_, name_);
  const std::optional<Facts> facts = copy >= 0 ? FactsOf(copy) : std::nullopt;
  const bool known = facts && IsCopyKnown(left, *facts);
  if (known && !HeldByAnother(copy, LockKind::kExclusiveFlock)) {
    copy_ = copy;
    record_ = OpenEntry(folder_, name_ + std::string(kRecordEnding));
    held_ = {facts->identity.device, facts->identity.inode};
    const std::lock_guard lock(heldMutex);
    HeldHere().push_back(held_);
    return;
  }
  inUse_ = known;
  if (copy >= 0) ::close(copy);
}

ChosenCopy::~ChosenCopy() {
  if (copy_ >= 0) {
    const std::lock_guard lock(heldMutex);
    auto& held = HeldHere();
    const auto found = std::find(held.begin(), held.end(), held_);
    if (found != held.end()) held.erase(found);
  }
  for (int fd : {copy_, record_, folder_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool ChosenCopy::Read(const std::function<bool(const char* data, size_t size)>& each) const {
  if (copy_ < 0) return false;
  return StreamFile(copy_, SystemRead, [&](const char* data, size_t size, off_t) { return each(data, size); }) >= 0;
}

void ChosenCopy::Asking(bool asking) const {
  // The mark is a lock of fcntl that no save of the copy takes, which another
  // instance's judgement sees.
  if (copy_ < 0) return;
  struct flock lock {};
  lock.l_type = asking ? F_RDLCK : F_UNLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(copy_, F_OFD_SETLK, &lock);
}

bool ChosenCopy::Holds(const LeftCopy& left) const {
  if (copy_ < 0 || left.copyMissing) return false;
  const std::optional<Facts> facts = FactsOf(copy_);
  return facts && IsCopyKnown(left, *facts) && left.copy == UserFolder() + name_;
}

bool ChosenCopy::StillNamed() const { return NameHolds(folder_, name_.c_str(), copy_); }

bool ChosenCopy::Remove() {
  if (copy_ < 0) return false;
  // The record at its name now: a record of an older form that a save told
  // meanwhile was written anew (under this hold).
  const std::string record = name_ + std::string(kRecordEnding);
  const int now = OpenEntry(folder_, record);
  if (now >= 0) {
    if (record_ >= 0) ::close(record_);
    record_ = now;
  }
  return RemovePair(folder_, record, copy_, record_);
}

ChoiceOutcome LetKeptCopyGo(const LeftCopy& left) {
  ChosenCopy copy(left);
  return LetKeptCopyGo(left, copy);
}

ChoiceOutcome LetKeptCopyGo(const LeftCopy& left, ChosenCopy& copy) {
  if (!copy.Held()) return copy.InUse() ? ChoiceOutcome::kCopyInUse : ChoiceOutcome::kCopyChanged;
  if (!copy.StillNamed()) return ChoiceOutcome::kCopyChanged;
  PauseChoice();
  PrintMaker print;
  if (!print.Ready() || !copy.Read([&print](const char* data, size_t size) {
        print.Add(data, size);
        return true;
      })) {
    return ChoiceOutcome::kCopyUnreadable;
  }
  if (print.Print() != left.copyPrint) return ChoiceOutcome::kCopyChanged;
  // The file as the user was shown it: there or not, the same file with the
  // same content, which no save holds now.
  const Closer file{::open(left.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (!left.seen.there) {
    struct stat info;
    if (file.fd >= 0 || ::stat(left.file.c_str(), &info) == 0) return ChoiceOutcome::kFileChanged;
  } else if (file.fd < 0) {
    // A file that cannot be read is known by its inode's last change.
    const std::optional<Facts> facts = FactsOf(AT_FDCWD, left.file.c_str(), 0);
    if (left.seen.read || !facts || !SameFile(left.seen.identity, facts->identity) ||
        facts->changed != left.seen.changed) {
      return ChoiceOutcome::kFileChanged;
    }
  } else {
    if (HeldByAnother(file.fd, LockKind::kSharedFlock) || HeldByAnother(file.fd, LockKind::kReadRange)) return ChoiceOutcome::kFileInUse;
    if (!StillAsSeen(file.fd, left.seen)) return ChoiceOutcome::kFileChanged;
  }
  return copy.Remove() ? ChoiceOutcome::kDone : ChoiceOutcome::kDoneCopyStays;
}

}  // namespace platform
