// What a save or a Restore of the program did, told to every pair kept for
// the file, so that every later judgement knows it.
#include "platform/kept_copy_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace platform::kept {
namespace {

// Whether `told` would tell less than the record knows: a write found whole
// by a judgement told where the record says that same write finished.
bool TellsLess(const Record& record, const std::optional<Done>& told) {
  return told && !told->finished && record.done && record.done->finished && record.done->stamp == told->stamp;
}

}  // namespace

std::optional<Done> TellPairs(const KeptRecords& records, const FileIdentity& file, Told which,
                              std::optional<Done> done, int written, const std::string& except) {
  const int folder = records.Folder();
  bool known = written < 0 || !done;
  for (const std::string& name : records.KeptForFile(file)) {
    if (name == except) continue;
    const Closer record{OpenEntry(folder, name, O_RDWR)};
    std::optional<Record> content = record.fd >= 0 ? ReadRecord(record.fd) : std::nullopt;
    if (!content || !KeptFor(*content, file)) continue;
    if (which == Told::kDone && TellsLess(*content, done)) continue;
    // The print and identity of the file written, read once, where a pair
    // needs them.
    if (!known) {
      const std::optional<Facts> facts = FactsOf(written);
      const std::optional<ContentPrint> print = facts ? PrintOfFile(written) : std::nullopt;
      if (!print) return std::nullopt;
      done->identity = facts->identity;
      done->print = *print;
      known = true;
    }
    if (content->places.All()) {
      // The lines told in place: whoever holds the copy (a box asking about
      // it), the record is told, and no room on the disk is needed.
      if (!WriteTold(record.fd, *content, which, done)) continue;
      if (which == Told::kDone && content->pending) WriteTold(record.fd, *content, Told::kPending, std::nullopt);
      continue;
    }
    // A record of an older form is written anew, with the lines told in
    // place, under its copy's lock (or this process's box's hold of it).
    const Closer copy{OpenEntry(folder, CopyOf(name))};
    const std::optional<Facts> copyFacts = copy.fd >= 0 ? FactsOf(copy.fd) : std::nullopt;
    if (copyFacts && !HeldByThisProcess(*copyFacts) && HeldByAnother(copy.fd, LockKind::kExclusiveFlock)) continue;
    if (which == Told::kDone) {
      content->done = done;
      content->pending.reset();
    } else {
      content->pending = done;
    }
    int rewritten = ::dup(record.fd);
    if (rewritten < 0) continue;
    RewriteRecord(folder, name, *content, rewritten);
    ::close(rewritten);
  }
  return known ? done : std::nullopt;
}

}  // namespace platform::kept

namespace platform {

void TellKeptPairsOfWrite(const FileIdentity& file, SaveKind kind, const std::tm& began, WriteNews news, int written,
                          std::optional<ContentPrint>& print) {
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &began) == 0) return;
  const kept::OpenedUserFolder folder;
  if (folder.fd() < 0) return;
  const kept::KeptRecords records(folder.fd());
  std::optional<kept::Done> done;
  if (news != WriteNews::kNotPut) {
    done.emplace();
    done->kind = kind;
    done->stamp = stamp;
    // A print read for an earlier news of this write is not read again.
    const std::optional<FileIdentity> identity = print ? IdentityOfOpenFile(written) : std::nullopt;
    if (identity) {
      done->print = *print;
      done->identity = *identity;
      written = -1;
    }
  } else {
    written = -1;
  }
  // Not put: the pending line goes (it named a file that is not at the path).
  const std::optional<kept::Done> told =
      kept::TellPairs(records, file, news == WriteNews::kPut ? kept::Told::kDone : kept::Told::kPending,
                      std::move(done), written);
  if (told && written >= 0) print = told->print;
}

}  // namespace platform
