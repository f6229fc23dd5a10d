#pragma once
// What a save beside a file leaves when its process ends before the rename:
// the temporary file platform::FileReplacement writes the new content to, in
// the target's own folder, named "." + the target's name + "." + the six
// letters and digits mkstemp chose. The saver holds a flock on it from its
// making until it is renamed or removed, so one that nobody holds is the
// remains of a save that was ended (a crash, a kill) and holds nothing the
// user saved: the old file is still whole under its name.
#include <string>
#include <vector>

namespace platform {

// Whether `entry` has the form of a save's temporary file of the file `name`:
// "." + name + "." + six characters of [A-Za-z0-9].
bool IsTemporaryNameOf(const std::string& entry, const std::string& name);

// Removes from `folder` every entry that has the form of a save's temporary
// file of one of `names` (file names in that folder, without a folder), is a
// regular file (a link is not followed) and that no process holds (its flock
// is free), and only while its name still holds the file found. Nothing else
// is touched: a name of another form, a temporary file a save holds, a link,
// a folder. Returns the names removed, in the folder's order.
std::vector<std::string> RemoveUnfinishedSaves(const std::string& folder, const std::vector<std::string>& names);

}  // namespace platform
