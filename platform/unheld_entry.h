#pragma once
// An entry of a folder that nobody holds: a temporary file a save makes holds
// a flock from its making to its rename or removal, so one whose lock is free
// is left over from a save that was ended. One rule decides it for every
// leftover the program removes; what differs is said at the call.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// What a file system that keeps no locks means for an entry: a save in
// progress cannot be told from a killed one there, so it counts as held
// (nothing is removed), or as free (the entry is the program's alone).
enum class WithoutLocks { kHeld, kFree };

// An entry opened; closed when it goes (its lock ends).
struct OpenedEntry {
  int fd = -1;
  bool readable = false;
  bool held = false;  // another holds its lock
  uint64_t length = 0;
  OpenedEntry() = default;
  OpenedEntry(const OpenedEntry&) = delete;
  OpenedEntry& operator=(const OpenedEntry&) = delete;
  ~OpenedEntry();
};

// Opens `entry` of the open folder `folder` where it is a regular file
// (nothing else is opened: a device's open may act on it; a link is not
// followed), and takes its lock: true when it is taken (or, `withoutLocks`
// kFree, where the file system keeps none). The lock stays taken until the
// close: a saver that made this name meanwhile cannot take it, and makes
// another.
bool OpenUnheld(int folder, const char* entry, OpenedEntry& opened, WithoutLocks withoutLocks);

// Removes `entry` of the open folder, opened and locked as `fd`, where its
// name still holds that file and, where `read` is given, the file is still as
// it was when it was read; whether it went.
bool RemoveLocked(int folder, const char* entry, int fd, const struct stat* read = nullptr);

// Removes `entry` of the open folder where it is a regular file that nobody
// holds and its name still holds that file when it goes; whether it went.
bool RemoveIfUnheld(int folder, const char* entry, WithoutLocks withoutLocks);

// Makes a new file under a temporary name, held by this process's lock from
// its making on: `make` makes it (O_EXCL: a name that is taken is never
// opened) and gives its name, or returns -1 (errno EEXIST: try another name).
// A start's cleaning in another instance may take a new file before its maker
// locks it, and remove it: where the lock or the name is lost so, another is
// made. The file, or -1 (errno set) when none can be made.
int MakeHeldFile(int folder, const std::function<int(std::string& name)>& make, std::string& name);

}  // namespace platform
