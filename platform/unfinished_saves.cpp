#include "platform/unfinished_saves.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/kept_copy.h"
#include "platform/paths.h"
#include "platform/unheld_entry.h"

namespace platform {
namespace {

// The letters mkstemp chooses from, and how many it puts in.
constexpr std::string_view kTemporaryLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTemporaryLetterCount = 6;

// The entries of the open folder `entries` that have the form of a save's
// temporary file of one of `names`, the whole listing read first (removals do
// not change what it reads), in the folder's order.
std::vector<std::string> TemporaryEntries(DIR* entries, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string entryName = entry->d_name;
    for (const std::string& name : names) {
      if (IsTemporaryNameOf(entryName, name)) {
        found.push_back(entryName);
        break;
      }
    }
  }
  return found;
}

// The print of the open file's content, read from its start to its end; none
// where a read fails.
std::optional<ContentPrint> PrintOfOpenFile(int fd) {
  PrintMaker print;
  if (!print.Ready()) return std::nullopt;
  std::vector<char> block(size_t{1} << 16);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return print.Print();
    print.Add(block.data(), static_cast<size_t>(got));
    offset += got;
  }
}

// Whether the regular file at `path` holds the content `print` stands for:
// its length first, then its print.
bool FileHolds(const std::string& path, const ContentPrint& print) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<uint64_t>(info.st_size) != print.length) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool holds = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (holds) {
    const std::optional<ContentPrint> found = PrintOfOpenFile(fd);
    holds = found && *found == print;
  }
  ::close(fd);
  return holds;
}

}  // namespace

bool IsTemporaryNameOf(const std::string& entry, const std::string& name) {
  if (name.empty() || entry.size() != 1 + name.size() + 1 + kTemporaryLetterCount) return false;
  const std::string_view view(entry);
  if (view.front() != '.' || view.substr(1, name.size()) != name || view[1 + name.size()] != '.') return false;
  for (const char letter : view.substr(2 + name.size())) {
    if (kTemporaryLetters.find(letter) == std::string_view::npos) return false;
  }
  return true;
}

std::vector<std::string> RemoveUnfinishedSaves(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> removed;
  if (names.empty()) return removed;
  DIR* entries = ::opendir(folder.c_str());
  if (!entries) return removed;
  for (const std::string& candidate : TemporaryEntries(entries, names)) {
    if (RemoveIfUnheld(::dirfd(entries), candidate.c_str(), WithoutLocks::kHeld)) removed.push_back(candidate);
  }
  ::closedir(entries);
  return removed;
}

std::vector<SaveLeftover> ClearLeftoversBeside(const std::string& path) {
  std::vector<SaveLeftover> left;
  // A save of a link replaces the file it leads to, beside that file.
  std::string file = path;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    file = resolved;
    std::free(resolved);
  }
  const std::string name = NameOf(file);
  const std::string folder = FolderOf(file);
  DIR* entries = ::opendir(folder.c_str());
  if (!entries) return left;
  std::vector<std::string> candidates = TemporaryEntries(entries, {name});
  std::sort(candidates.begin(), candidates.end());
  const std::string prefix = folder == "/" ? folder : folder + "/";
  for (const std::string& candidate : candidates) {
    const int folderFd = ::dirfd(entries);
    OpenedEntry opened;
    if (!OpenUnheld(folderFd, candidate.c_str(), opened, WithoutLocks::kHeld)) {
      if (opened.held) left.push_back({prefix + candidate, opened.length, true});
      continue;
    }
    struct stat before;
    const std::optional<ContentPrint> print =
        opened.readable && ::fstat(opened.fd, &before) == 0 ? PrintOfOpenFile(opened.fd) : std::nullopt;
    if (!print) {
      left.push_back({prefix + candidate, opened.length, false, true});
      continue;
    }
    if (!FileHolds(file, *print) && !KeptCopyHolds(*print)) {
      left.push_back({prefix + candidate, print->length, false});
      continue;
    }
    // Kept elsewhere as it was read: it goes.
    RemoveLocked(folderFd, candidate.c_str(), opened.fd, &before);
  }
  ::closedir(entries);
  return left;
}

}  // namespace platform
