// What the records of the user folder tell the cleaning of leftovers beside a
// file (platform/unfinished_saves.h): whether a kept copy holds a content, and
// which files the records name.
#include <sys/stat.h>

#include <algorithm>

#include "platform/kept_copy_parts.h"
#include "platform/unfinished_saves.h"

namespace platform {

bool KeptCopyHolds(const ContentPrint& print) {
  const kept::OpenedUserFolder folder;
  if (folder.fd() < 0) return false;
  const kept::KeptRecords records(folder.fd());
  for (const std::string& name : records.Names()) {
    const kept::Record* record = kept::IsRecord(name) ? records.Find(name) : nullptr;
    if (!record || record->old != print) continue;
    // The copy as it is now, not as its record says it was made.
    const kept::Closer copy{kept::OpenEntry(folder.fd(), kept::CopyOf(name))};
    struct stat info;
    if (copy.fd < 0 || ::fstat(copy.fd, &info) != 0 || static_cast<uint64_t>(info.st_size) != print.length) continue;
    const std::optional<ContentPrint> held = kept::PrintOfFile(copy.fd);
    if (held && *held == print) return true;
  }
  return false;
}

std::vector<std::string> FilesNamedByKeptRecords() {
  std::vector<std::string> files;
  const kept::OpenedUserFolder folder;
  if (folder.fd() < 0) return files;
  const kept::KeptRecords records(folder.fd());
  for (const std::string& name : records.Names()) {
    const kept::Record* record = kept::IsRecord(name) ? records.Find(name) : nullptr;
    if (record && !record->file.empty()) files.push_back(record->file);
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

}  // namespace platform
