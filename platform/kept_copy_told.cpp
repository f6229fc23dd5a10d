// What a save or a Restore of the program that finished did, told to every
// pair kept for the file, so that every later judgement knows it.
#include "platform/kept_copy_parts.h"

#include <sys/file.h>
#include <unistd.h>

#include <ctime>

#include "platform/clock.h"

namespace platform::kept {
namespace {

// The pair's lock, waited for a moment (a judgement holds it while it reads
// the file), a second at most for all the pairs of one save (`tries` left);
// false where it stays held (a save in progress, a box asking about it): that
// pair is not told, and a Restore from it asks first.
bool TakeLockSoon(int fd, int& tries) {
  for (;;) {
    if (!HeldByAnother(fd, LockKind::kExclusiveFlock)) return true;
    if (tries <= 0) return false;
    --tries;
    SleepMilliseconds(10);
  }
}

}  // namespace

void TellPairs(int folder, const FileIdentity& file, Done done, int written) {
  bool known = written < 0;
  int tries = 100;
  for (const std::string& name : KeptRecords(folder).KeptForFile(file)) {
    // Only a pair nobody holds: a save in progress, a judgement or a box
    // holds the copy's lock (the record is read again under it).
    // A pair this process's box holds (a Restore from it) is not waited for.
    const Closer copy{OpenEntry(folder, CopyOf(name))};
    const std::optional<Facts> copyFacts = copy.fd >= 0 ? FactsOf(copy.fd) : std::nullopt;
    if (!copyFacts || HeldByThisProcess(*copyFacts) || !TakeLockSoon(copy.fd, tries)) continue;
    Closer record{OpenEntry(folder, name)};
    std::optional<Record> content = record.fd >= 0 ? ReadRecord(record.fd) : std::nullopt;
    if (!content || !KeptFor(*content, file)) continue;
    if (!known && written >= 0) {
      const std::optional<Facts> facts = FactsOf(written);
      const std::optional<ContentPrint> print = facts ? PrintOfFile(written) : std::nullopt;
      if (!print) return;
      done.identity = facts->identity;
      done.print = *print;
      known = true;
    }
    content->done = done;
    RewriteRecord(folder, name, *content, record.fd);
  }
}

}  // namespace platform::kept

namespace platform {

void TellKeptPairsOfFinishedWrite(const FileIdentity& before, SaveKind kind, const std::tm& began, int written) {
  char stamp[32];
  if (written < 0 || std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &began) == 0) return;
  const kept::OpenedUserFolder folder;
  if (folder.fd() < 0) return;
  kept::Done done;
  done.kind = kind;
  done.stamp = stamp;
  kept::TellPairs(folder.fd(), before, std::move(done), written);
}

}  // namespace platform
