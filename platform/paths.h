#pragma once
// The program names its files the Windows way ("c:\\qelmar6start.tab",
// workDir + "BLib2\\" + name, "Place\\P44.bmp"). MapPath turns such a name into
// the file it means here. All paths are UTF-8.
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The per-user folder that stands for the root of drive "c:", with a trailing
// '/': $QELMAR6_HOME when set and not empty, else $XDG_CONFIG_HOME (or
// $HOME/.config) + "/qelmar6/".
std::string UserFolder();

// The user folder holds the user's files (the settings, the screen project,
// the copies a save keeps), so it is used only where no other user can replace
// or read what it holds: it is the saver's own (the effective user's), no other
// user may write it, each folder above it belongs to the super-user or the
// saver and lets no other user rename what it holds (where others may write
// it, it is sticky, as /tmp), and every link on its path passes the link rule
// below. Who else may write a folder is read from its access control list
// where the file system keeps one (named users but the saver and the
// super-user, named groups and the owning group, each through the mask, and
// everyone else), else from its mode. A group counts as the saver's alone
// when it is the saver's primary group, of the saver's name, and no other user
// is in it: none listed as a member, none with it as primary group. Inside a
// user namespace the owner the system shows for every user it does not map
// (the overflow id) stands for the super-user only where nobody may write the
// folder, its owner included; elsewhere it is another user. A saver the system
// shows as the overflow id itself (a namespace that does not map it) has no
// user folder: no folder can be told to be its own.
//
// Creates the user folder when missing, each folder it makes on the path with
// mode 0700, and only inside folders that pass the rule; false when it cannot
// be made or may not be used.
bool EnsureUserFolder();

// The user folder opened (O_DIRECTORY), made as EnsureUserFolder makes it when
// `create`; -1 when it is missing or may not be used. The descriptor holds the
// folder that was checked, whatever its path names later.
int OpenUserFolder(bool create);

// Why the user folder may not be used.
enum class UserFolderFault {
  kNone,            // it may be used (or, missing, it can be made)
  kAnotherUsers,    // it, or a folder on its path, belongs to another user
  kOthersMayWrite,  // other users may write it, or a folder on its path that is not sticky
  kRefusedLink,     // a link on its path that the link rule below refuses
  kCannotBeMade,    // it cannot be made or reached (a file or a loop of links on the way, a read-only disk)
};

struct UserFolderState {
  UserFolderFault fault = UserFolderFault::kNone;
  // The folder or link at fault, as the walk from the root reached it: the
  // user folder itself or one on its path (no trailing '/'). Empty when none.
  std::string at;
  // The user folder's path without links, when it exists and may be used.
  std::string path;
};

// The user folder judged by the rule above, as EnsureUserFolder (`create`) or
// OpenUserFolder(false) judges it. Without `create` nothing is made, and a
// missing user folder that the saver could make where it is missing is no fault.
UserFolderState CheckUserFolder(bool create);

// What the user folder's rule reads of the system: the user database (one
// user by id; every user, or none when it cannot be read whole), the group
// database, and a small file of the system (/proc/self/uid_map,
// /proc/sys/kernel/overflowuid). Tests put in their own; an empty member is the
// system's, and the state reset puts the system's back. Every user is read
// once in a run, and only for a folder whose group write matters; the state
// reset and new accounts forget what was read.
struct UserAccount {
  std::string name;
  uid_t id = 0;
  gid_t group = 0;  // the primary group
};
struct GroupAccount {
  std::string name;
  std::vector<std::string> members;  // the users the group lists
};
struct SystemAccounts {
  std::function<std::optional<UserAccount>(uid_t id)> user;
  std::function<std::optional<std::vector<UserAccount>>()> users;
  std::function<std::optional<GroupAccount>(gid_t id)> group;
  std::function<std::string(const std::string& path)> systemFile;
};
void SetSystemAccounts(SystemAccounts accounts);

// The system's rule for shared folders (fs.protected_symlinks and
// fs.protected_regular), kept whatever the machine's setting: in a sticky
// folder anyone may write (as /tmp) a save follows a link, or writes an
// existing file, only when it is the saver's own (the effective user's) or the
// folder owner's. Another user could otherwise plant there a link that leads a
// save to one of the saver's files, or a file that takes the saver's data and
// stays theirs. `entry` is the link's or the file's path, `owner` its owner.
bool SharedFolderAllows(const std::string& entry, uid_t owner);

// The folder of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);
// The last component of a path: all of it when it has no '/'.
std::string NameOf(const std::string& path);
// The path from the root: a relative one taken from the current folder.
std::string AbsolutePath(const std::string& path);

// Links followed before a chain of them is taken for a loop (as the system does).
inline constexpr int kLinkHops = 40;

// The path a symbolic link holds; empty when it cannot be read.
std::string LinkTarget(const std::string& link);

// '\\' becomes '/'; a leading drive ("c:\\", "D:/") stands for the user folder.
// When the file does not exist under that exact name, each missing component
// is looked up without regard to letter case in its folder; a component with
// no match stays as written, so a new file can be created under the name.
std::string MapPath(std::string_view windowsPath);

// The process's current folder (no trailing '/').
std::string CurrentDirectory();

// True when the mapped path names an existing file (not a folder).
bool FileExists(std::string_view windowsPath);

// Whether the program may read a file of its own that it names on a drive
// ("c:\\qelmar6start.tab", in the user folder): only where the user folder may
// be used (CheckUserFolder), as it is written only there; another user could
// otherwise have put the file there. A file named any other way may be read.
bool MayReadProgramFile(std::string_view windowsPath);

}  // namespace platform
