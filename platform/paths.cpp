#include "platform/paths.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_reading.h"
#include "platform/letter_case.h"
#include "platform/state_reset.h"

namespace platform {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsDriveRoot(std::string_view path) {
  return path.size() >= 3 && IsAsciiLetter(path[0]) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The entry of `folder` whose name equals `name` but for letter case; the first
// in name order when there are several, so the choice does not depend on the
// order the file system lists them in. Empty when none.
std::string FindNoCase(const std::string& folder, std::string_view name) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error);
  std::string best;
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (EqualIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  return best;
}

// Appends `rest` to `base` (kept as it is) component by component. Components
// that exist are kept; a missing one is replaced by its case-insensitive match,
// and from the first component without a match on the rest stays as written.
std::string ResolveCase(std::string base, std::string_view rest) {
  std::string resolved = std::move(base);
  bool searching = true;
  size_t position = 0;
  while (position <= rest.size()) {
    size_t next = rest.find('/', position);
    if (next == std::string_view::npos) next = rest.size();
    const std::string component(rest.substr(position, next - position));
    if (searching && !component.empty() && component != "." && component != ".." &&
        !Exists(resolved + component)) {
      const std::string match = FindNoCase(resolved, component);
      if (match.empty()) {
        searching = false;
        resolved += component;
      } else {
        resolved += match;
      }
    } else {
      resolved += component;
    }
    if (next < rest.size()) resolved += '/';
    position = next + 1;
  }
  return resolved;
}

SystemAccounts& Accounts() {
  static SystemAccounts accounts;
  return accounts;
}

// The walk of the whole user database, kept for the run: it may take a second
// where the database holds many thousands of users. Forgotten with the
// accounts it was read from.
struct UsersWalk {
  bool walked = false;
  std::optional<std::vector<UserAccount>> users;  // none when the walk failed
};

UsersWalk& KeptWalk() {
  static UsersWalk walk;
  return walk;
}

const bool registered = RegisterStateReset("paths", [] {
  Accounts() = {};
  KeptWalk() = {};
});

// The text of a small file of the system (under /proc); empty when unreadable.
std::string SystemFileText(const std::string& path) {
  if (Accounts().systemFile) return Accounts().systemFile(path);
  std::string text;
  ReadBoundedFile(path, 4096, text);
  return text;
}

// Whether the process sees every user as the system does. In a user namespace
// that maps only some users, the owner of a file it does not map shows as the
// overflow user: someone outside the namespace, the super-user or any other.
// A namespace that maps no one (an empty map) sees no one.
bool SeesEveryUser() {
  std::istringstream map(SystemFileText("/proc/self/uid_map"));
  unsigned long inside = 1, outside = 1, count = 0;
  std::string more;
  if (!(map >> inside >> outside >> count)) return false;
  return inside == 0 && outside == 0 && count == 4294967295UL && !(map >> more);
}

// The owner the system shows for every user it does not map.
uid_t OverflowId() {
  std::istringstream text(SystemFileText("/proc/sys/kernel/overflowuid"));
  unsigned long overflow = 65534;
  text >> overflow;
  return static_cast<uid_t>(overflow);
}

bool OverflowUser(uid_t owner) { return owner == OverflowId() && !SeesEveryUser(); }

// Room for any one entry of the user or group database.
constexpr size_t kEntryRoom = 65536;

std::optional<UserAccount> UserOf(uid_t id) {
  if (Accounts().user) return Accounts().user(id);
  passwd entry;
  passwd* found = nullptr;
  std::vector<char> buffer(kEntryRoom);
  if (::getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  return UserAccount{entry.pw_name, entry.pw_uid, entry.pw_gid};
}

// Every user of the database, walked whole; none when the walk failed.
std::optional<std::vector<UserAccount>> WalkUsers() {
  if (Accounts().users) return Accounts().users();
  std::vector<UserAccount> users;
  std::vector<char> buffer(kEntryRoom);
  int error = 0;
  ::setpwent();
  for (;;) {
    passwd entry;
    passwd* found = nullptr;
    error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || found == nullptr) break;
    users.push_back({entry.pw_name, entry.pw_uid, entry.pw_gid});
  }
  ::endpwent();
  // The walk ends with ENOENT; anything else may have left a user out.
  if (error != ENOENT) return std::nullopt;
  return users;
}

// The users of the database as the run's one walk found them; a walk that
// failed is not tried again.
const std::optional<std::vector<UserAccount>>& AllUsers() {
  UsersWalk& kept = KeptWalk();
  if (!kept.walked) {
    kept.users = WalkUsers();
    kept.walked = true;
  }
  return kept.users;
}

std::optional<GroupAccount> GroupOf(gid_t id) {
  if (Accounts().group) return Accounts().group(id);
  struct group entry;
  struct group* found = nullptr;
  std::vector<char> buffer(kEntryRoom);
  if (::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  GroupAccount account{entry.gr_name, {}};
  for (char** member = entry.gr_mem; *member != nullptr; ++member) account.members.emplace_back(*member);
  return account;
}

// A group of the saver alone: its primary group, of its own name (the group a
// system that gives each user a group of their own lets a user's folders be
// written by), and no other user is in it, listed as a member or by primary
// group.
bool SaversOwnGroup(gid_t id) {
  const uid_t saver = ::geteuid();
  const std::optional<UserAccount> user = UserOf(saver);
  if (!user || user->group != id) return false;
  const std::optional<GroupAccount> group = GroupOf(id);
  if (!group || group->name != user->name) return false;
  for (const std::string& member : group->members) {
    if (member != user->name) return false;
  }
  const std::optional<std::vector<UserAccount>>& users = AllUsers();
  if (!users) return false;
  return std::none_of(users->begin(), users->end(),
                      [&](const UserAccount& other) { return other.group == id && other.id != saver; });
}

// A folder's access control list; none where the file system keeps none.
class FolderAcl {
 public:
  explicit FolderAcl(const std::string& path) : acl_(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS)) { Settle(); }
  explicit FolderAcl(int fd) : acl_(::acl_get_fd(fd)) { Settle(); }
  ~FolderAcl() {
    if (acl_ != nullptr) ::acl_free(acl_);
  }
  FolderAcl(const FolderAcl&) = delete;
  FolderAcl& operator=(const FolderAcl&) = delete;

  // Whether no user but the saver may write the folder (its owner, judged
  // apart, and the super-user, who may write any folder, aside). Everyone
  // else and the named users are judged before the groups, whose judgement
  // may need the walk of the user database.
  bool OthersMayNotWrite(const struct stat& folder) const {
    if (unreadable_) return false;
    if (acl_ == nullptr) return ModeLetsOnlyTheSaverWrite(folder);
    // The mask bounds every entry but the owner's and everyone else's; a list
    // without one (the mode alone) bounds nothing.
    bool maskWrites = true;
    std::vector<acl_entry_t> writers;  // named users, named groups and the owning group that write
    for (acl_entry_t entry : Entries()) {
      switch (Tag(entry)) {
        case ACL_MASK:
          maskWrites = Writes(entry);
          break;
        case ACL_OTHER:
          if (Writes(entry)) return false;
          break;
        case ACL_USER:
        case ACL_GROUP_OBJ:
        case ACL_GROUP:
          if (Writes(entry)) writers.push_back(entry);
          break;
        default:
          break;
      }
    }
    if (!maskWrites) return true;
    for (acl_entry_t entry : writers) {
      if (Tag(entry) != ACL_USER) continue;
      const std::optional<uid_t> user = Qualifier<uid_t>(entry);
      if (!user || (*user != ::geteuid() && *user != 0)) return false;
    }
    for (acl_entry_t entry : writers) {
      if (Tag(entry) == ACL_USER) continue;
      const std::optional<gid_t> group = Tag(entry) == ACL_GROUP_OBJ ? folder.st_gid : Qualifier<gid_t>(entry);
      if (!group || !SaversOwnGroup(*group)) return false;
    }
    return true;
  }

 private:
  // A file system without access control lists leaves the mode to tell; a
  // list that cannot be read tells nothing, and the folder is not trusted.
  void Settle() {
    if (acl_ == nullptr) unreadable_ = errno != ENOTSUP && errno != ENOSYS;
  }

  static bool ModeLetsOnlyTheSaverWrite(const struct stat& folder) {
    return (folder.st_mode & S_IWOTH) == 0 && ((folder.st_mode & S_IWGRP) == 0 || SaversOwnGroup(folder.st_gid));
  }

  std::vector<acl_entry_t> Entries() const {
    std::vector<acl_entry_t> entries;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl_, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
      entries.push_back(entry);
    }
    return entries;
  }

  // The user or group a named entry is for; none when it cannot be read.
  template <class Id>
  static std::optional<Id> Qualifier(acl_entry_t entry) {
    void* qualifier = ::acl_get_qualifier(entry);
    if (qualifier == nullptr) return std::nullopt;
    const Id id = *static_cast<Id*>(qualifier);
    ::acl_free(qualifier);
    return id;
  }

  static acl_tag_t Tag(acl_entry_t entry) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    ::acl_get_tag_type(entry, &tag);
    return tag;
  }

  // An entry whose permissions cannot be read is taken to grant writing.
  static bool Writes(acl_entry_t entry) {
    acl_permset_t permissions;
    return ::acl_get_permset(entry, &permissions) != 0 || ::acl_get_perm(permissions, ACL_WRITE) != 0;
  }

  acl_t acl_;
  bool unreadable_ = false;
};

// Why a folder reached on the user folder's path may not hold it: it must be
// the super-user's or the saver's, and no other user may rename what it holds.
// In a sticky folder of theirs (as /tmp) others may only add and remove their
// own entries, so who may write it does not matter; one that is not sticky
// must let no other user write it. Inside a user namespace the overflow owner
// stands for every user the namespace does not map, the super-user and any
// other: it stands for the super-user only where nobody may write the folder,
// neither another user nor its owner (the mode's owner bits, which are the
// owner's entry of an access control list), else the folder is another
// user's, who could move what it holds away.
UserFolderFault PathFolderFault(const struct stat& folder, const FolderAcl& acl) {
  if (!S_ISDIR(folder.st_mode)) return UserFolderFault::kCannotBeMade;
  if (folder.st_uid == 0 || folder.st_uid == ::geteuid()) {
    const bool sticky = (folder.st_mode & S_ISVTX) != 0;
    return sticky || acl.OthersMayNotWrite(folder) ? UserFolderFault::kNone : UserFolderFault::kOthersMayWrite;
  }
  const bool ownerMayWrite = (folder.st_mode & S_IWUSR) != 0;
  if (!ownerMayWrite && OverflowUser(folder.st_uid) && acl.OthersMayNotWrite(folder)) return UserFolderFault::kNone;
  return UserFolderFault::kAnotherUsers;
}

// Why a folder may not be the user folder: it is the saver's own, and no other
// user may write it.
UserFolderFault OwnFolderFault(const struct stat& folder, const FolderAcl& acl) {
  if (!S_ISDIR(folder.st_mode)) return UserFolderFault::kCannotBeMade;
  if (folder.st_uid != ::geteuid()) return UserFolderFault::kAnotherUsers;
  if (!acl.OthersMayNotWrite(folder)) return UserFolderFault::kOthersMayWrite;
  return UserFolderFault::kNone;
}

// Puts the components of `path` on the stack, the first one last.
void PushComponents(std::vector<std::string>& pending, const std::string& path) {
  std::vector<std::string> components;
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');) {
    if (!part.empty() && part != ".") components.push_back(part);
  }
  pending.insert(pending.end(), components.rbegin(), components.rend());
}

UserFolderState Refused(UserFolderFault fault, std::string at) { return {fault, std::move(at), {}}; }

}  // namespace

std::string UserFolder() {
  const std::string own = Environment("QELMAR6_HOME");
  if (!own.empty()) return WithTrailingSlash(own);
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {
    std::string home = Environment("HOME");
    if (home.empty()) {
      const passwd* user = ::getpwuid(::getuid());
      if (user != nullptr && user->pw_dir != nullptr) home = user->pw_dir;
    }
    if (home.empty()) home = "/tmp";
    config = WithTrailingSlash(home) + ".config";
  }
  return WithTrailingSlash(config) + "qelmar6/";
}

bool EnsureUserFolder() {
  const int folder = OpenUserFolder(true);
  if (folder < 0) return false;
  ::close(folder);
  return true;
}

int OpenUserFolder(bool create) {
  const std::string real = CheckUserFolder(create).path;
  if (real.empty()) return -1;
  const int folder = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (folder >= 0 && ::fstat(folder, &info) == 0 && OwnFolderFault(info, FolderAcl(folder)) == UserFolderFault::kNone) {
    return folder;
  }
  if (folder >= 0) ::close(folder);
  return -1;
}

// Walks the user folder's path from the root as the system resolves it: each
// link must pass the link rule, each folder reached must be fit to hold the
// user folder, and the last one must be fit to be it. When `create`, a missing
// folder is made (mode 0700) in a folder that passed; otherwise the walk ends
// at it, with no fault when the saver could make it there.
UserFolderState CheckUserFolder(bool create) {
  const std::string path = AbsolutePath(UserFolder());
  const std::string userFolder = path.substr(0, path.size() - 1);  // without its '/'
  // A saver that the system shows as the overflow id (in a user namespace that
  // does not map it) cannot tell a folder of its own from another user's.
  if (OverflowUser(::geteuid())) return Refused(UserFolderFault::kAnotherUsers, userFolder);
  std::vector<std::string> pending;
  PushComponents(pending, path);
  const std::string root = "/";
  std::string current = root;
  struct stat info;
  if (::stat(current.c_str(), &info) != 0) return Refused(UserFolderFault::kCannotBeMade, root);
  if (const UserFolderFault fault = PathFolderFault(info, FolderAcl(current)); fault != UserFolderFault::kNone) {
    return Refused(fault, root);
  }
  int hops = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == "..") {
      current = FolderOf(current);
      continue;
    }
    const std::string next = (current == root ? current : current + "/") + name;
    if (::lstat(next.c_str(), &info) != 0) {
      if (errno != ENOENT) return Refused(UserFolderFault::kCannotBeMade, next);
      if (!create) {
        const bool makeable = ::faccessat(AT_FDCWD, current.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
        return makeable ? UserFolderState{} : Refused(UserFolderFault::kCannotBeMade, next);
      }
      if ((::mkdir(next.c_str(), 0700) != 0 && errno != EEXIST) || ::lstat(next.c_str(), &info) != 0) {
        return Refused(UserFolderFault::kCannotBeMade, next);
      }
    }
    if (S_ISLNK(info.st_mode)) {
      if (!SharedFolderAllows(next, info.st_uid)) return Refused(UserFolderFault::kRefusedLink, next);
      const std::string target = LinkTarget(next);
      if (++hops > kLinkHops || target.empty()) return Refused(UserFolderFault::kCannotBeMade, next);
      if (target.front() == '/') current = root;
      PushComponents(pending, target);
      continue;
    }
    if (const UserFolderFault fault = PathFolderFault(info, FolderAcl(next)); fault != UserFolderFault::kNone) {
      // Where a file stands on the way, the user folder cannot be made.
      return Refused(fault, S_ISDIR(info.st_mode) ? next : userFolder);
    }
    current = next;
  }
  if (::stat(current.c_str(), &info) != 0) return Refused(UserFolderFault::kCannotBeMade, current);
  if (!S_ISDIR(info.st_mode)) return Refused(UserFolderFault::kCannotBeMade, userFolder);
  if (const UserFolderFault fault = OwnFolderFault(info, FolderAcl(current)); fault != UserFolderFault::kNone) {
    return Refused(fault, current);
  }
  return {UserFolderFault::kNone, {}, current};
}

void SetSystemAccounts(SystemAccounts accounts) {
  Accounts() = std::move(accounts);
  KeptWalk() = {};
}

bool SharedFolderAllows(const std::string& entry, uid_t owner) {
  struct stat folder;
  if (::stat(FolderOf(entry).c_str(), &folder) != 0) return false;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return (folder.st_mode & kShared) != kShared || owner == ::geteuid() || owner == folder.st_uid;
}

std::string LinkTarget(const std::string& link) {
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t length = ::readlink(link.c_str(), target.data(), PATH_MAX);
  return length > 0 ? std::string(target.data(), static_cast<size_t>(length)) : std::string();
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AbsolutePath(const std::string& path) {
  return !path.empty() && path.front() == '/' ? path : CurrentDirectory() + "/" + path;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string MapPath(std::string_view windowsPath) {
  // The folder that is not looked up by letter case: the user folder for a
  // drive path, the root for an absolute one.
  std::string base;
  if (IsDriveRoot(windowsPath)) {
    base = UserFolder();
    windowsPath.remove_prefix(3);
    while (!windowsPath.empty() && (windowsPath[0] == '\\' || windowsPath[0] == '/'))
      windowsPath.remove_prefix(1);
  }
  std::string rest(windowsPath);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (base.empty() && !rest.empty() && rest[0] == '/') {
    base = '/';
    rest.erase(0, 1);
  }
  const std::string exact = base + rest;
  if (rest.empty() || Exists(exact)) return exact;
  return ResolveCase(base, rest);
}

std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string() : current.string();
}

bool MayReadProgramFile(std::string_view windowsPath) {
  return !IsDriveRoot(windowsPath) || CheckUserFolder(false).fault == UserFolderFault::kNone;
}

bool FileExists(std::string_view windowsPath) {
  const std::string path = MapPath(windowsPath);
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace platform
