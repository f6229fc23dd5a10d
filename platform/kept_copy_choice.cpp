// The user's choice on a copy the judgement named: the copy held while the
// box asks (ChosenCopy), and Let go. Restore is a save (file_replacement.cpp).
#include "platform/kept_copy_parts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace platform {

using namespace kept;

ChosenCopy::ChosenCopy(const LeftCopy& left) {
  name_ = NameOf(left.copy);
  if (left.copyMissing || left.copy != UserFolder() + name_ || !IsCopy(name_)) return;
  folder_ = OpenUserFolder(false);
  if (folder_ < 0) return;
  const int copy = OpenEntry(folder_, name_);
  const std::optional<Facts> facts = copy >= 0 ? FactsOf(copy) : std::nullopt;
  const bool known = facts && IsCopyKnown(left, *facts);
  if (known && TryLock(copy, LOCK_EX)) {
    copy_ = copy;
    record_ = OpenEntry(folder_, name_ + std::string(kRecordEnding));
    return;
  }
  inUse_ = known;
  if (copy >= 0) ::close(copy);
}

ChosenCopy::~ChosenCopy() {
  for (int fd : {copy_, record_, folder_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool ChosenCopy::Read(const std::function<bool(const char* data, size_t size)>& each) const {
  if (copy_ < 0) return false;
  return StreamFile(copy_, SystemRead, [&](const char* data, size_t size, off_t) { return each(data, size); }) >= 0;
}

bool ChosenCopy::StillNamed() const { return NameHolds(folder_, name_.c_str(), copy_); }

bool ChosenCopy::Remove() {
  return copy_ >= 0 && RemovePair(folder_, name_ + std::string(kRecordEnding), copy_, record_);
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
    if (!TryLock(file.fd, LOCK_SH) || !TryRecordLock(file.fd)) return ChoiceOutcome::kFileInUse;
    if (!StillAsSeen(file.fd, left.seen)) return ChoiceOutcome::kFileChanged;
  }
  return copy.Remove() ? ChoiceOutcome::kDone : ChoiceOutcome::kDoneCopyStays;
}

}  // namespace platform
