// The save's pair: the copy of a file's old content and its record, from their
// making under temporary names to their removal once the save is done.
#include "platform/kept_copy_parts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

#include "platform/paths.h"

namespace platform {

using namespace kept;

KeptCopy::~KeptCopy() {
  if (!temporaryCopy_.empty()) RemoveIfStill(folder_, temporaryCopy_, copy_);
  if (!temporaryRecord_.empty()) RemoveIfStill(folder_, temporaryRecord_, record_);
  // A copy that is kept has a name; one that was removed has none.
  if (copy_ >= 0 && name_.empty()) {
    CloseRemovedFile(copy_);
  } else if (copy_ >= 0) {
    ::close(copy_);
  }
  for (int fd : {record_, folder_}) {
    if (fd >= 0) ::close(fd);
  }
}

int KeptCopy::Sync(int fd) const { return calls_.sync ? calls_.sync(fd) : ::fsync(fd); }

void KeptCopy::Reached(InPlaceStage stage) const {
  if (calls_.reached) calls_.reached(stage);
}

bool KeptCopy::Fail(int error) {
  if (error_ == 0) error_ = error;
  return false;
}

bool KeptCopy::CopyOldContent(int folder, int file, off_t& oldSize) {
  folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (folder_ < 0) return Fail(errno);
  file_ = file;
  copy_ = MakeTemporaryEntry(folder_, temporaryCopy_);
  if (copy_ < 0) return Fail(errno);
  PrintMaker hash;
  if (!hash.Ready()) return Fail(ENOMEM);
  const auto hashed = [&](const char* data, size_t size, off_t) {
    hash.Add(data, size);
    return true;
  };
  // The kernel copies where it can; the hash is then taken in one read of the
  // copy, while the copy is synced. A test's read call streams the content
  // through it instead.
  off_t copied = calls_.read ? -1 : KernelCopy(file, copy_);
  if (copied == -2) Fail(errno);
  bool synced = false;
  if (copied >= 0) {
    off_t read = -1;
    std::thread hashing([&] { read = StreamFile(copy_, SystemRead, hashed); });
    synced = Sync(copy_) == 0;
    if (!synced) Fail(errno);
    hashing.join();
    if (read != copied) return Fail(EIO);
  } else if (copied == -1) {
    if (::ftruncate(copy_, 0) != 0) return Fail(errno);
    const ReadCall read = calls_.read ? calls_.read : ReadCall(SystemRead);
    copied = StreamFile(file, read, [&](const char* data, size_t size, off_t at) {
      if (WriteAll(copy_, data, size, at, ::pwrite)) return hashed(data, size, at);
      Fail(errno);
      return false;
    });
    if (copied < 0) Fail(EIO);
    synced = copied >= 0 && Sync(copy_) == 0;
    if (copied >= 0 && !synced) Fail(errno);
  }
  if (copied < 0 || !synced) return false;
  oldSize = copied;
  old_ = hash.Print();
  return true;
}

bool KeptCopy::Keep(const std::string& path, const ContentPrint& newContent) {
  if (copy_ < 0 || temporaryCopy_.empty()) return false;
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &began_) == 0) return false;

  Record content;
  content.old = old_;
  content.saved = newContent;
  const std::optional<FileIdentity> identity = IdentityOf(file_);
  if (!identity) return false;
  content.identity = *identity;
  content.byRestore = kind_ == SaveKind::kRestore;
  content.earlier = KeptRecords(folder_).EarlierPairsOf(content.identity, content.moreEarlier);
  identity_ = content.identity;
  // The old content is what a save or Restore of the program finished writing
  // since an earlier save stopped: the copy holds good content, not what a
  // save left.
  for (const EarlierPair& pair : content.earlier) {
    if (pair.done && pair.done->print == old_) content.from = pair.done;
  }
  content.file = AbsolutePath(path);
  // The file's last change as the copy was made: the save has not changed it yet.
  const std::optional<Facts> facts = FactsOf(file_);
  if (!facts) return Fail(errno);
  content.mark = ChangeMark{facts->changed, false};
  SlotPlaces places;
  const std::string text = RecordText(content, &places);
  markAt_ = places.mark;
  record_ = MakeTemporaryEntry(folder_, temporaryRecord_);
  if (record_ < 0 || !WriteAll(record_, text.data(), text.size(), 0, ::pwrite) || Sync(record_) != 0) {
    return Fail(errno);
  }
  Reached(InPlaceStage::kCopyWhole);

  // The record takes its name first, then the copy the same name without the
  // record's ending: never a name that is taken, as the copy's or as the
  // record's. Where the copy's name is taken meanwhile, the record gives its
  // name back and the next is tried.
  const std::string name = NameOf(path);
  size_t start = std::min(name.size(), kCopyNameStart);
  while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) --start;  // whole characters
  const std::string first = name.substr(0, start) + std::string(kCopyNameMark) + stamp;
  for (int number = 1; number <= kCopyNames && name_.empty(); ++number) {
    const std::string candidate = number == 1 ? first : first + "-" + std::to_string(number);
    const std::string record = candidate + std::string(kRecordEnding);
    if (EntryExists(folder_, candidate)) continue;
    if (!RenameWithoutReplacing(folder_, temporaryRecord_, record)) {
      if (errno == EEXIST) continue;
      return Fail(errno);
    }
    Reached(InPlaceStage::kRecordNamed);
    if (RenameWithoutReplacing(folder_, temporaryCopy_, candidate)) {
      name_ = candidate;
      break;
    }
    const int error = errno;
    if (!RenameWithoutReplacing(folder_, record, temporaryRecord_)) {
      RemoveIfStill(folder_, record, record_);  // a record without its copy, the file untouched
      temporaryRecord_.clear();
      return Fail(error);
    }
    if (error != EEXIST) return Fail(error);
  }
  if (name_.empty()) return false;
  temporaryCopy_.clear();
  temporaryRecord_.clear();
  if (Sync(folder_) != 0) {
    Fail(errno);
    RemovePair(folder_, name_ + std::string(kRecordEnding), copy_, record_);
    name_.clear();
    return false;
  }
  Reached(InPlaceStage::kCopyKept);
  return true;
}

bool KeptCopy::ForgetRecord() {
  if (copy_ < 0 || temporaryCopy_.empty() || !name_.empty()) return false;
  if (!temporaryRecord_.empty()) RemoveIfStill(folder_, temporaryRecord_, record_);
  temporaryRecord_.clear();
  if (record_ >= 0) ::close(record_);
  record_ = -1;
  error_ = 0;
  return true;
}

off_t KeptCopy::CopyBack(int file, const std::function<ssize_t(int, const void*, size_t, off_t)>& write) const {
  return StreamFile(copy_, SystemRead,
                    [&](const char* data, size_t size, off_t at) { return WriteAll(file, data, size, at, write); });
}

void KeptCopy::NoteChange(bool changing) const {
  if (record_ < 0 || name_.empty()) return;
  const std::optional<Facts> facts = FactsOf(file_);
  if (facts) WriteMark(record_, static_cast<off_t>(markAt_), ChangeMark{facts->changed, changing});
}

void KeptCopy::Finish(const ContentPrint& written) {
  if (name_.empty()) return;
  std::optional<Done> done;
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &began_) != 0) {
    done.emplace();
    done->kind = kind_;
    done->finished = false;
    done->stamp = stamp;
    done->print = written;
    done->identity = identity_;
  }
  // The records of the user folder, read once for both tellings.
  const KeptRecords records(folder_);
  const std::string own = name_ + std::string(kRecordEnding);
  if (done) TellPairs(records, identity_, Told::kDone, done, -1, own);
  Reached(InPlaceStage::kTold);
  Remove();
  if (!done) return;
  done->finished = true;
  TellPairs(records, identity_, Told::kDone, done, -1, own);
}

void KeptCopy::Remove() {
  if (name_.empty()) return;
  const bool removed = RemoveIfStill(folder_, name_, copy_);
  Reached(InPlaceStage::kCopyRemoved);
  if (removed) RemoveIfStill(folder_, name_ + std::string(kRecordEnding), record_);
  name_.clear();
}

void KeptCopy::Discard() {
  if (!name_.empty()) return;
  if (!temporaryCopy_.empty()) RemoveIfStill(folder_, temporaryCopy_, copy_);
  if (!temporaryRecord_.empty()) RemoveIfStill(folder_, temporaryRecord_, record_);
  temporaryCopy_.clear();
  temporaryRecord_.clear();
  for (int* fd : {&copy_, &record_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

std::string KeptCopy::Path() const { return UserFolder() + name_; }

}  // namespace platform
