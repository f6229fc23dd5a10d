#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_test_support.h"
#include "platform/state_reset.h"

namespace {

using platform_test::ScopedEnv;
using platform_test::TempDir;
using platform_test::WriteFile;

constexpr uid_t kOther = 4242;       // another user
constexpr uid_t kOverflow = 65534;   // the owner shown for users a namespace does not map

class PathsTest : public ::testing::Test {
 protected:
  PathsTest() : home_("QELMAR6_HOME", (userDir / "home") + "/") {
    WriteFile(data / "Place/P44.bmp", "x");
    WriteFile(data / "Place/p40.bmp", "x");
    WriteFile(data / "BLib2/TTL74.LIB", "x");
    WriteFile(data / "Twin/Same.txt", "upper");
    WriteFile(data / "Twin/same.txt", "lower");
  }

  TempDir data;
  TempDir userDir;
  ScopedEnv home_;
};

struct MapCase {
  std::string windowsPath;  // "$D" stands for the data folder, "$H" for the user folder
  std::string mapped;
};

std::string Expand(std::string text, const std::string& data, const std::string& home) {
  for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, data);
  for (size_t at; (at = text.find("$H")) != std::string::npos;) text.replace(at, 2, home);
  return text;
}

TEST_F(PathsTest, MapPathTable) {
  const std::string home = platform::UserFolder();
  ASSERT_EQ(home, (userDir / "home") + "/");
  const MapCase cases[] = {
      // Separators.
      {"qel-no-such-folder\\sub\\file.txt", "qel-no-such-folder/sub/file.txt"},
      {"$D\\Place\\P44.bmp", "$D/Place/P44.bmp"},
      {"$D/Place/P44.bmp", "$D/Place/P44.bmp"},
      // Drive roots stand for the user folder.
      {"c:\\qelmar6start.tab", "$Hqelmar6start.tab"},
      {"C:\\qelmar6screen.qel", "$Hqelmar6screen.qel"},
      {"d:/sub\\x.bin", "$Hsub/x.bin"},
      {"c:\\", "$H"},
      // Components that do not exist as written are found by letter case.
      {"$D\\Place\\p44.BMP", "$D/Place/P44.bmp"},
      {"$D\\place\\P40.BMP", "$D/Place/p40.bmp"},
      {"$D\\blib2\\ttl74.lib", "$D/BLib2/TTL74.LIB"},
      {"$D\\blib2\\", "$D/BLib2/"},
      // Exact names win; among several matches the first in name order.
      {"$D\\Twin\\same.txt", "$D/Twin/same.txt"},
      {"$D\\Twin\\Same.txt", "$D/Twin/Same.txt"},
      {"$D\\Twin\\SAME.TXT", "$D/Twin/Same.txt"},
      // What does not exist stays as written (from the first missing component on).
      {"$D\\Place\\P99.bmp", "$D/Place/P99.bmp"},
      {"$D\\place\\New.bmp", "$D/Place/New.bmp"},
      {"$D\\NoFolder\\place\\p44.bmp", "$D/NoFolder/place/p44.bmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::MapPath(Expand(c.windowsPath, data.path(), home)),
              Expand(c.mapped, data.path(), home))
        << c.windowsPath;
  }
}

TEST_F(PathsTest, UserFolderFollowsTheEnvironment) {
  {
    ScopedEnv own("QELMAR6_HOME", userDir.path());
    EXPECT_EQ(platform::UserFolder(), userDir.path() + "/");
  }
  ScopedEnv own("QELMAR6_HOME", "");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(platform::UserFolder(), "/xdg/config/qelmar6/");
  }
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv userHome("HOME", "/home/someone");
  EXPECT_EQ(platform::UserFolder(), "/home/someone/.config/qelmar6/");
}

mode_t Mode(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(PathsTest, EnsureUserFolderCreatesItAndMappedFilesCanBeWritten) {
  ScopedEnv own("QELMAR6_HOME", userDir / "deep/er");
  EXPECT_FALSE(std::filesystem::exists(userDir / "deep/er"));
  ASSERT_TRUE(platform::EnsureUserFolder());
  EXPECT_TRUE(std::filesystem::is_directory(userDir / "deep/er"));
  // Only the user may enter each folder made on the way.
  EXPECT_EQ(Mode(userDir / "deep"), 0700u);
  EXPECT_EQ(Mode(userDir / "deep/er"), 0700u);
  EXPECT_TRUE(platform::EnsureUserFolder());

  EXPECT_FALSE(platform::FileExists("c:\\qelmar6start.tab"));
  WriteFile(platform::MapPath("c:\\qelmar6start.tab"), "settings");
  EXPECT_TRUE(platform::FileExists("c:\\qelmar6start.tab"));
  EXPECT_EQ(platform_test::ReadFile(userDir / "deep/er/qelmar6start.tab"), "settings");
}

// The user folder's rule reads the user and group databases given here: the
// saver (the effective user) is "saver", its primary group of that name
// without members; `otherInGroup` adds a user whose primary group it is,
// `otherListed` lists another user as its member.
// `namespaced` shows the process as inside a user namespace that maps the
// saver alone, so that the overflow id stands for every other user.
// Each walk of the whole user database adds one to `*walks` when given.
void GiveAccounts(bool otherInGroup, bool otherListed, bool namespaced, int* walks = nullptr) {
  const uid_t saver = geteuid();
  const gid_t group = getegid();
  platform::SystemAccounts accounts;
  accounts.user = [=](uid_t id) -> std::optional<platform::UserAccount> {
    if (id != saver) return std::nullopt;
    return platform::UserAccount{"saver", saver, group};
  };
  accounts.users = [=]() -> std::optional<std::vector<platform::UserAccount>> {
    if (walks != nullptr) ++*walks;
    std::vector<platform::UserAccount> users = {{"saver", saver, group}};
    if (otherInGroup) users.push_back({"other", kOther, group});
    return users;
  };
  accounts.group = [=](gid_t id) -> std::optional<platform::GroupAccount> {
    if (id != group) return std::nullopt;
    return platform::GroupAccount{"saver", otherListed ? std::vector<std::string>{"other"} : std::vector<std::string>{}};
  };
  accounts.systemFile = [=](const std::string& path) -> std::string {
    if (path == "/proc/self/uid_map") return namespaced ? std::to_string(saver) + " 1000 1\n" : "0 0 4294967295\n";
    if (path == "/proc/sys/kernel/overflowuid") return std::to_string(kOverflow) + "\n";
    return {};
  };
  platform::SetSystemAccounts(std::move(accounts));
}

// Gives the folder this access control list; false where the file system
// keeps none.
bool SetAcl(const std::string& folder, const std::string& text) {
  const acl_t acl = acl_from_text(text.c_str());
  if (acl == nullptr) return false;
  const bool set = acl_set_file(folder.c_str(), ACL_TYPE_ACCESS, acl) == 0;
  acl_free(acl);
  return set;
}

// A temporary folder for cases of the user folder, and the folders made in it,
// named as the check names them: without links.
class CaseFolders {
 public:
  CaseFolders() : base_(std::filesystem::canonical(temp_.path()).string()) {}

  const std::string& base() const { return base_; }
  std::string at(const std::string& name) const { return base_ + "/" + name; }

  // Makes the folder, and those on its way, the saver's and of the saver's
  // group, with this mode.
  void Make(const std::string& name, mode_t mode) const {
    std::filesystem::create_directories(at(name));
    ASSERT_EQ(chown(at(name).c_str(), geteuid(), getegid()), 0);
    ASSERT_EQ(chmod(at(name).c_str(), mode), 0);
  }

 private:
  TempDir temp_;
  std::string base_;
};

// The user folder holds the user's files: it is used only where no other user
// can replace or read them, for any user running the tests, and where it may
// not, the check tells why and which folder is at fault. A user folder, or a
// folder above it, that others may write (and is not sticky) is refused, and
// nothing is made inside it; so are a link to such a folder, a loop of links
// and a file on the way. A sticky folder anyone may write above it (as /tmp)
// and the user's own link to the user's own folder are passed. Others may
// write a folder whose access control list lets another user or a group of
// more than the saver write (the mode shows the list's mask in its group
// bits), not one whose list only lets them read, whatever its mask, nor one
// whose mask takes their write away; a folder of the saver's own group is the
// saver's alone while no other user has that group as primary group. Inside a
// user namespace a folder of the overflow id stands for the super-user's only
// where nobody may write it: one its owner may write (any user the namespace
// does not map) is another user's, and so is a sticky one anyone may write.
// Nothing is made by a check that was not asked to make the folder.
TEST_F(PathsTest, TheUserFolderIsUsedOnlyWhereNoOtherUserCanReachIt) {
  using Fault = platform::UserFolderFault;
  const CaseFolders folders;
  const std::string& base = folders.base();
  auto at = [&](const std::string& name) { return folders.at(name); };
  auto folder = [&](const std::string& name, mode_t mode) { folders.Make(name, mode); };
  folder("open", 0777);
  folder("shared", 01777);
  folder("own", 0700);
  folder("grouped", 0770);
  std::filesystem::create_symlink(at("own"), at("mine"));
  std::filesystem::create_symlink(at("open"), at("to-open"));
  std::filesystem::create_symlink("loop", at("loop"));
  WriteFile(at("file"), "x");
  // Folders with an access control list: another user may write; another user
  // and the group may only read, under a mask that would let them write;
  // another user, or another group, would write but for the mask.
  const std::string other = std::to_string(kOther);
  const std::string writes = "u::rwx,u:" + other + ":rwx,g::---,m::rwx,o::---";
  const std::string reads = "u::rwx,u:" + other + ":r-x,g::r-x,m::rwx,o::---";
  const std::string userMasked = "u::rwx,u:" + other + ":rwx,g::r-x,m::r-x,o::---";
  const std::string groupMasked = "u::rwx,g::r-x,g:" + other + ":rwx,m::r-x,o::---";
  const std::string groupWrites = "u::rwx,g::r-x,g:" + other + ":rwx,m::rwx,o::---";
  bool acls = true;
  for (const auto& [name, text] :
       {std::pair{"acl-writes", writes}, {"acl-above", writes}, {"acl-reads", reads}, {"acl-user-masked", userMasked},
        {"acl-group-masked", groupMasked}, {"acl-group-writes", groupWrites}}) {
    folder(name, 0700);
    acls = SetAcl(at(name), text) && acls;
  }
  // Folders of the overflow id: one anyone may write (sticky), one only it
  // may, one nobody may.
  folder("overflow-shared", 01777);
  folder("overflow-closed", 0755);
  folder("overflow-sealed", 0555);
  bool owners = true;
  for (const char* name : {"overflow-shared", "overflow-closed", "overflow-sealed"}) {
    owners = chown(at(name).c_str(), kOverflow, kOverflow) == 0 && owners;
  }
  // What a case needs besides the folders.
  enum : int {
    kOtherInGroup = 1,  // another user has the saver's group as primary group
    kNamespace = 2,     // the process is inside a user namespace
    kAcls = 4,          // the file system keeps access control lists
    kOwners = 8,        // folders of another owner could be made
    kOtherListed = 16,  // the saver's group lists another user
  };
  const struct {
    const char* folder;
    Fault fault;
    const char* faulty;  // the folder at fault, in the base folder
    int setting;
  } cases[] = {
      {"made/on/the/way", Fault::kNone, "", 0},
      {"open", Fault::kOthersMayWrite, "open", 0},
      {"open/qelmar6", Fault::kOthersMayWrite, "open", 0},
      {"shared/qelmar6", Fault::kNone, "", 0},
      {"mine/qelmar6", Fault::kNone, "", 0},
      {"to-open", Fault::kOthersMayWrite, "open", 0},
      {"loop/qelmar6", Fault::kCannotBeMade, "loop", 0},
      {"file/qelmar6", Fault::kCannotBeMade, "file/qelmar6", 0},
      {"grouped", Fault::kNone, "", 0},
      {"grouped", Fault::kOthersMayWrite, "grouped", kOtherInGroup},
      {"grouped/qelmar6", Fault::kOthersMayWrite, "grouped", kOtherInGroup},
      {"acl-writes", Fault::kOthersMayWrite, "acl-writes", kAcls},
      {"acl-above/qelmar6", Fault::kOthersMayWrite, "acl-above", kAcls},
      {"acl-reads", Fault::kNone, "", kAcls | kOtherListed},
      {"acl-user-masked", Fault::kNone, "", kAcls},
      {"acl-group-masked/qelmar6", Fault::kNone, "", kAcls},
      {"acl-group-writes/qelmar6", Fault::kOthersMayWrite, "acl-group-writes", kAcls},
      {"overflow-closed/qelmar6", Fault::kAnotherUsers, "overflow-closed", kOwners | kNamespace},
      {"overflow-closed/qelmar6", Fault::kAnotherUsers, "overflow-closed", kOwners},
      {"overflow-shared/qelmar6", Fault::kAnotherUsers, "overflow-shared", kOwners | kNamespace},
      {"overflow-sealed/qelmar6", Fault::kNone, "", kOwners | kNamespace},
      {"overflow-sealed/qelmar6", Fault::kAnotherUsers, "overflow-sealed", kOwners},
  };
  for (const auto& c : cases) {
    if (((c.setting & kAcls) && !acls) || ((c.setting & kOwners) && !owners)) continue;
    const bool otherInGroup = (c.setting & kOtherInGroup) != 0;
    const bool otherListed = (c.setting & kOtherListed) != 0;
    const bool namespaced = (c.setting & kNamespace) != 0;
    SCOPED_TRACE(std::string(c.folder) + (otherInGroup ? ", another user in the group" : "") +
                 (otherListed ? ", another user listed in the group" : "") +
                 (namespaced ? ", in a user namespace" : ""));
    ScopedEnv own("QELMAR6_HOME", at(c.folder));
    GiveAccounts(otherInGroup, otherListed, namespaced);
    std::error_code error;
    const bool existed = std::filesystem::exists(at(c.folder), error);
    const platform::UserFolderState checked = platform::CheckUserFolder(false);
    EXPECT_EQ(std::filesystem::exists(at(c.folder), error), existed) << "made by a check";
    const bool usable = c.fault == Fault::kNone;
    EXPECT_EQ(platform::EnsureUserFolder(), usable);
    const int opened = platform::OpenUserFolder(false);
    EXPECT_EQ(opened >= 0, usable);
    if (opened >= 0) close(opened);
    const platform::UserFolderState state = platform::CheckUserFolder(true);
    EXPECT_EQ(state.fault, c.fault);
    EXPECT_EQ(state.at, usable ? "" : at(c.faulty));
    EXPECT_EQ(state.path.empty(), !usable);
    if (existed || !usable) {
      EXPECT_EQ(checked.fault, c.fault);
      EXPECT_EQ(checked.at, state.at);
    } else {
      EXPECT_EQ(checked.fault, Fault::kNone) << "a missing folder that can be made";
      EXPECT_EQ(checked.path, "");
    }
    platform::ResetProgramState();
  }
  EXPECT_FALSE(std::filesystem::exists(at("open/qelmar6")));
  EXPECT_EQ(Mode(at("made")), 0700u);
  EXPECT_EQ(Mode(at("made/on/the/way")), 0700u);
  EXPECT_EQ(Mode(at("shared/qelmar6")), 0700u);
  if (!acls) GTEST_SKIP() << "the file system of " << base << " keeps no access control lists";
  if (!owners) GTEST_SKIP() << "only the super-user can give a folder to the overflow id";
}

// Whether a group of the saver's name is the saver's alone needs a walk of the
// whole user database, which may hold many thousands of users: it is walked
// once in a run however often the user folder is checked, made, opened and its
// files read, and only for a folder whose group write matters. A sticky folder
// of the saver's or of the super-user's (as /tmp) lets no other user rename
// what it holds, whoever may write it; a folder everyone may write is refused
// without asking who the group's users are. The state reset forgets the walk:
// a database given anew is walked anew.
TEST_F(PathsTest, TheUserDatabaseIsWalkedAtMostOnceInARun) {
  using Fault = platform::UserFolderFault;
  const CaseFolders folders;
  auto at = [&](const std::string& name) { return folders.at(name); };
  folders.Make("grouped", 0770);
  folders.Make("sticky", 01775);
  folders.Make("sticky-acl", 01777);
  folders.Make("open-acl", 0700);
  // The group may write, and so may everyone else; another user is named, so
  // that the list is more than the mode.
  const std::string everyone = "u::rwx,u:" + std::to_string(kOther) + ":r-x,g::rwx,m::rwx,o::rwx";
  const bool acls = SetAcl(at("sticky-acl"), everyone) && SetAcl(at("open-acl"), everyone);
  if (acls) {
    ASSERT_EQ(Mode(at("sticky-acl")), 01777u);
  }
  enum : int {
    kOtherInGroup = 1,  // another user has the saver's group as primary group
    kAcls = 2,          // the file system keeps access control lists
  };
  const struct {
    const char* folder;
    Fault fault;
    int walks;
    int setting;
  } cases[] = {
      {"grouped", Fault::kNone, 1, 0},
      {"grouped", Fault::kOthersMayWrite, 1, kOtherInGroup},
      {"sticky/qelmar6", Fault::kNone, 0, 0},
      {"sticky-acl/qelmar6", Fault::kNone, 0, kAcls},
      {"open-acl", Fault::kOthersMayWrite, 0, kAcls},
  };
  for (const auto& c : cases) {
    if ((c.setting & kAcls) && !acls) continue;
    SCOPED_TRACE(std::string(c.folder) + ((c.setting & kOtherInGroup) ? ", another user in the group" : ""));
    ScopedEnv own("QELMAR6_HOME", at(c.folder));
    int walks = 0;
    GiveAccounts((c.setting & kOtherInGroup) != 0, false, false, &walks);
    const bool usable = c.fault == Fault::kNone;
    for (int check = 0; check < 5; ++check) EXPECT_EQ(platform::CheckUserFolder(false).fault, c.fault);
    EXPECT_EQ(platform::EnsureUserFolder(), usable);
    EXPECT_EQ(platform::CheckUserFolder(true).fault, c.fault);
    for (const bool create : {false, true}) {
      const int opened = platform::OpenUserFolder(create);
      EXPECT_EQ(opened >= 0, usable);
      if (opened >= 0) close(opened);
    }
    EXPECT_EQ(platform::MayReadProgramFile("c:\\qelmar6start.tab"), usable);
    EXPECT_EQ(walks, c.walks);
    platform::ResetProgramState();
  }
  if (!acls) GTEST_SKIP() << "the file system of " << folders.base() << " keeps no access control lists";
}

// A saver that the system shows as the overflow id inside a user namespace
// that does not map it (where every other unmapped user's files show as its
// own) has no user folder: it is refused as another user's, and nothing is
// made.
TEST_F(PathsTest, ASaverShownAsTheOverflowIdHasNoUserFolder) {
  const CaseFolders folders;
  ScopedEnv own("QELMAR6_HOME", folders.at("mine/qelmar6"));
  platform::SystemAccounts accounts;
  accounts.systemFile = [](const std::string& path) -> std::string {
    if (path == "/proc/self/uid_map") return "";  // a namespace that maps no one
    if (path == "/proc/sys/kernel/overflowuid") return std::to_string(geteuid()) + "\n";
    return {};
  };
  platform::SetSystemAccounts(std::move(accounts));
  const platform::UserFolderState state = platform::CheckUserFolder(false);
  EXPECT_EQ(state.fault, platform::UserFolderFault::kAnotherUsers);
  EXPECT_EQ(state.at, folders.at("mine/qelmar6"));
  EXPECT_FALSE(platform::EnsureUserFolder());
  EXPECT_EQ(platform::OpenUserFolder(true), -1);
  EXPECT_FALSE(std::filesystem::exists(folders.at("mine")));
  // Outside a namespace the same id is a user of its own (nobody), whose own
  // folder it is.
  platform::SystemAccounts seen;
  seen.systemFile = [](const std::string& path) -> std::string {
    if (path == "/proc/self/uid_map") return "         0          0 4294967295\n";
    if (path == "/proc/sys/kernel/overflowuid") return std::to_string(geteuid()) + "\n";
    return {};
  };
  platform::SetSystemAccounts(std::move(seen));
  EXPECT_EQ(platform::CheckUserFolder(false).fault, platform::UserFolderFault::kNone);
  EXPECT_TRUE(platform::EnsureUserFolder());
}

TEST_F(PathsTest, FileExists) {
  EXPECT_TRUE(platform::FileExists(data / "Place\\P44.bmp"));
  EXPECT_TRUE(platform::FileExists(data / "PLACE\\p44.bmp"));
  EXPECT_FALSE(platform::FileExists(data / "Place\\P45.bmp"));
  EXPECT_FALSE(platform::FileExists(data / "Place"));
  EXPECT_FALSE(platform::FileExists(""));
}

TEST_F(PathsTest, CurrentDirectoryIsTheProcessFolder) {
  char buffer[4096];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(platform::CurrentDirectory(), buffer);
}

}  // namespace
