#pragma once
// What a save beside a file leaves when its process ends before the rename:
// the temporary file platform::FileReplacement writes the new content to, in
// the target's own folder, named "." + the target's name + "." + the six
// letters and digits mkstemp chose. The saver holds a flock on it from its
// making until it is renamed or removed, so one that nobody holds is the
// remains of a save that was ended (a crash, a kill) before the rename: the
// old file is still whole under its name. A Restore writes the kept content
// to such a file too, then exchanges the two names, then removes the
// temporary name: ended between the exchange and the removal, it leaves under
// that name what the file held before, which may be kept nowhere else.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ContentPrint;

// Whether `entry` has the form of a save's temporary file of the file `name`:
// "." + name + "." + six characters of [A-Za-z0-9].
bool IsTemporaryNameOf(const std::string& entry, const std::string& name);

// Removes from `folder` every entry that has the form of a save's temporary
// file of one of `names` (file names in that folder, without a folder), is a
// regular file (a link is not followed) and that no process holds (its flock
// is free), and only while its name still holds the file found. Nothing else
// is touched: a name of another form, a temporary file a save holds, a link,
// a folder. Returns the names removed, in the folder's order.
// For the program's own files, whose leftovers hold nothing the user saved.
std::vector<std::string> RemoveUnfinishedSaves(const std::string& folder, const std::vector<std::string>& names);

// A temporary file of the form of a save of a file, left beside it.
struct SaveLeftover {
  std::string path;     // the file's folder and the leftover's name
  uint64_t length = 0;  // its length in bytes
  bool held = false;    // another holds its lock: a save in progress
  bool unreadable = false;  // it cannot be read: whether it is kept elsewhere cannot be told
};

// The leftovers beside the file `path` (as the system names it; where it is a
// link, beside the file it leads to, where a save writes): every entry of its
// folder that has the form of a save's temporary file of its name
// (IsTemporaryNameOf). A regular file (a link is not followed, and nothing
// else is opened) whose lock is free is read whole while this process holds
// its lock; it is removed when its content is kept elsewhere: the file at
// `path` holds the same bytes (the same length, then the same print), or a
// copy of old content kept in the user folder does (KeptCopyHolds); and only
// while its name still holds the file read. Returned, in the order of their
// names: those whose content is kept nowhere else, which are left as they
// are, those that cannot be read (`unreadable`: what they hold cannot be
// told), which are left, and those another holds (`held`), which are left
// unread. Left and not returned: entries that are not regular files, files
// that cannot be opened, files whose lock cannot be taken on a file system
// that keeps none (a save in progress cannot be told from an ended one), and
// files kept elsewhere that were written to after they were read, or whose
// name stopped holding them.
std::vector<SaveLeftover> ClearLeftoversBeside(const std::string& path);

// Whether a copy of old content that a save in place kept in the user folder
// (platform/kept_copy.h) holds the content `print` stands for: a readable
// record of the user folder whose old content is that one, whose copy is a
// regular file under its name that holds it (read whole). False where the
// user folder may not be used.
bool KeptCopyHolds(const ContentPrint& print);

// The paths of the files that the readable records of the user folder name,
// sorted, each once; none where the user folder may not be used.
std::vector<std::string> FilesNamedByKeptRecords();

}  // namespace platform
