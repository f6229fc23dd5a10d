#pragma once
// Saving a file whole or not at all. The new content goes to a temporary file
// in the target's own folder; every write, the flush, the sync and the close are
// checked, and only then is the temporary file renamed over the target. When
// anything fails (the disk fills part-way, the folder cannot be written) the
// temporary file is removed and the old file stays as it was.
//
// The target keeps the permission bits of the file it replaces (a new file gets
// those the process's umask gives). A file the user may not write (its
// permission bits, another user's file) is not replaced, though the folder would
// let the rename through: the save fails as writing it in place would. A target
// that is a symbolic link is followed, through a chain of links: the file it
// names is replaced, or created when it does not exist, and the link stays; a
// loop of links fails. A target that exists but is not a regular file (a
// folder, a device) is never replaced.
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class FileReplacement {
 public:
  // `path` is a path of this system (already mapped from the program's names).
  explicit FileReplacement(const std::string& path);
  // Removes the temporary file unless the replacement was committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the temporary file could not be made; every write then fails.
  bool Opened() const { return stream_ != nullptr; }
  // The temporary file's stream, for writers that write to a stream themselves;
  // their write errors are seen by Commit. Null when not opened.
  std::FILE* Stream() const { return stream_; }
  // Appends bytes; false (and the replacement fails) when they were not all written.
  bool Write(const void* data, size_t size);
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // Flushes, syncs and closes the temporary file and renames it over the target.
  // True only when all of that succeeded and no write failed; otherwise the
  // temporary file is gone and the target is untouched.
  bool Commit();

 private:
  void Abandon();

  std::string target_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  bool failed_ = false;
};

// Replaces the check of whether the process may write an existing file (the
// system's access check for the effective user); an empty function restores it.
void SetWriteAccessCheck(std::function<bool(const std::string& path)> check);

// Replaces the file's content by `bytes` as above; false when it could not.
bool ReplaceFileContent(const std::string& path, std::string_view bytes);

}  // namespace platform
