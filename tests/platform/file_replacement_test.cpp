// Saving a file whole or not at all: the old file stays as it was when the new
// content cannot be written in full, and no temporary file is left behind; the
// saved file keeps its owner, group, mode and hard links, whichever way the save
// takes (a rename over it, or a write in place). The temporary files that saves
// beside a file leave when their process is ended before the rename: those
// nobody holds go, nothing else does.
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pwd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "platform/kept_copy.h"
#include "platform/paths.h"
#include "platform/platform_test_support.h"
#include "platform/state_reset.h"
#include "platform/unfinished_saves.h"
#include "support/fake_clock.h"
#include "support/file_size_limit.h"
#include "support/in_place_faults.h"
#include "support/lock_holder.h"
#include "support/save_wait_order.h"
#include "support/small_disk.h"

namespace {

using platform_test::ReadFile;
using platform_test::TempDir;
using platform_test::WriteFile;

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using qeltest::RecordText;

mode_t Mode(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every test has a user folder of its own for the copies a save in place
// keeps, never the user's.
class FileReplacement : public ::testing::Test {
 protected:
  // No hook, observer or wait a test set outlives it.
  void TearDown() override { platform::ResetProgramState(); }

  TempDir userFolder_;

 private:
  platform_test::ScopedEnv home_{"QELMAR6_HOME", userFolder_.path()};
};

TEST_F(FileReplacement, ANewFileIsWrittenWhole) {
  TempDir temp;
  const std::string path = temp / "new.bin";
  ASSERT_TRUE(platform::ReplaceFileContent(path, std::string("\0\1\2abc", 6)));
  EXPECT_EQ(ReadFile(path), std::string("\0\1\2abc", 6));
  EXPECT_EQ(FolderNames(temp.path()), std::vector<std::string>{"new.bin"});
}

TEST_F(FileReplacement, AReplacedFileKeepsItsPermissions) {
  TempDir temp;
  const std::string path = temp / "old.hex";
  WriteFile(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(platform::ReplaceFileContent(path, "new content"));
  EXPECT_EQ(ReadFile(path), "new content");
  EXPECT_EQ(Mode(path), 0640u);
}

// What a save keeps of the file it replaces.
struct Facts {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  ino_t inode = 0;
  off_t size = 0;
};

Facts FactsOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  return {info.st_uid, info.st_gid, info.st_mode & 07777, info.st_nlink, info.st_ino, info.st_size};
}

// How a save reaches the file: renamed over it, or written where it is (a file
// with a second name takes this way for any user); in place also as on a file
// system that reserves no space.
struct Way {
  const char* name;
  bool hardLink;
  bool reservation;
};
constexpr Way kWays[] = {
    {"beside the file", false, true},
    {"in place", true, true},
    {"in place, without reservation", true, false},
};

// Puts the file system's reservation back when the test ends.
struct ReservationGuard {
  ~ReservationGuard() { platform::SetFileSystemReservation(true); }
};

TEST_F(FileReplacement, ADiskThatFillsPartWayLeavesTheOldFileWhole) {
  ReservationGuard guard;
  const std::string old(3000, 'o');
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir temp;
    const std::string path = temp / "image.bin";
    WriteFile(path, old);
    if (way.hardLink) {
      ASSERT_EQ(link(path.c_str(), (temp / "second.bin").c_str()), 0);
    }
    platform::SetFileSystemReservation(way.reservation);
    const Facts before = FactsOf(path);
    const std::vector<std::string> names = FolderNames(temp.path());
    for (size_t size : {size_t{5000}, size_t{200000}}) {
      {
        qeltest::FileSizeLimit disk(4096);
        platform::FileReplacement file(path);
        ASSERT_TRUE(file.Opened());
        file.Write(std::string(size, 'n'));
        EXPECT_FALSE(file.Commit()) << size;
      }
      EXPECT_EQ(ReadFile(path), old) << size;
      const Facts after = FactsOf(path);
      EXPECT_EQ(after.inode, before.inode) << size;
      EXPECT_EQ(after.links, before.links) << size;
      EXPECT_EQ(after.size, before.size) << size;
      EXPECT_EQ(FolderNames(temp.path()), names) << size;
    }
    // The disk had room: the save goes through the same way.
    ASSERT_TRUE(platform::ReplaceFileContent(path, std::string(5000, 'n')));
    EXPECT_EQ(ReadFile(path), std::string(5000, 'n'));
    EXPECT_EQ(FactsOf(path).inode == before.inode, way.hardLink);
    if (way.hardLink) {
      EXPECT_EQ(ReadFile(temp / "second.bin"), std::string(5000, 'n'));
    }
  }
}

TEST_F(FileReplacement, WritesThroughTheStreamAreCheckedToo) {
  TempDir temp;
  const std::string path = temp / "text.jed";
  WriteFile(path, "old fuses");
  {
    qeltest::FileSizeLimit disk(100);
    platform::FileReplacement file(path);
    ASSERT_NE(file.Stream(), nullptr);
    for (int i = 0; i < 50; ++i) std::fputs("L000000 0101010101*\r\n", file.Stream());
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(ReadFile(path), "old fuses");
}

TEST_F(FileReplacement, AnAbandonedReplacementChangesNothing) {
  TempDir temp;
  const std::string path = temp / "start.tab";
  WriteFile(path, "old");
  {
    platform::FileReplacement file(path);
    file.Write("half of it");
  }
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(FolderNames(temp.path()), std::vector<std::string>{"start.tab"});
}

// An abandoned save, and one whose commit fails, remove their temporary only
// while its name still holds the file they made: where another program moved
// it away and put a file of its own under that name, both files stay.
TEST_F(FileReplacement, AnAbandonedSaveRemovesItsTemporaryOnlyWhileTheNameHoldsIt) {
  for (const bool commits : {false, true}) {
    SCOPED_TRACE(commits ? "the commit fails" : "abandoned");
    TempDir temp;
    const std::string path = temp / "start.tab";
    WriteFile(path, "old");
    std::string temporary;
    {
      std::optional<qeltest::FileSizeLimit> disk;
      platform::FileReplacement file(path);
      ASSERT_NE(file.Stream(), nullptr);
      for (const std::string& name : FolderNames(temp.path())) {
        if (name != "start.tab") temporary = name;
      }
      ASSERT_FALSE(temporary.empty());
      std::filesystem::rename(temp / temporary, temp / "moved");
      WriteFile(temp / temporary, "another's file");
      if (commits) {
        disk.emplace(100);
        for (int i = 0; i < 50; ++i) std::fputs("L000000 0101010101*\r\n", file.Stream());
        EXPECT_FALSE(file.Commit());
      }
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(ReadFile(temp / temporary), "another's file");
    EXPECT_EQ(FolderNames(temp.path()), (std::vector<std::string>{temporary, "moved", "start.tab"}));
  }
}

TEST_F(FileReplacement, ALinkIsFollowedAndKept) {
  TempDir temp;
  WriteFile(temp / "real.qel", "old");
  std::filesystem::create_symlink(temp / "real.qel", temp / "link.qel");
  ASSERT_TRUE(platform::ReplaceFileContent(temp / "link.qel", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.qel"));
  EXPECT_EQ(ReadFile(temp / "real.qel"), "new");
}

// A link whose file does not exist yet: the file it names is written, as an
// open for writing would create it, and the link stays a link, also at the end
// of a chain of links and with a name relative to the link's folder.
TEST_F(FileReplacement, ADanglingLinkGetsTheFileItNames) {
  TempDir temp;
  std::filesystem::create_directory(temp / "sub");
  std::filesystem::create_symlink("later.hex", temp / "sub/dangling.hex");
  std::filesystem::create_symlink("sub/dangling.hex", temp / "chain.hex");
  ASSERT_TRUE(platform::ReplaceFileContent(temp / "chain.hex", "first"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "chain.hex"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "sub/dangling.hex"));
  EXPECT_EQ(ReadFile(temp / "sub/later.hex"), "first");
  ASSERT_TRUE(platform::ReplaceFileContent(temp / "sub/dangling.hex", "second"));
  EXPECT_EQ(ReadFile(temp / "sub/later.hex"), "second");
  EXPECT_EQ(FolderNames(temp / "sub"), (std::vector<std::string>{"dangling.hex", "later.hex"}));
  // A link into a folder that is not there: nothing is written.
  std::filesystem::create_symlink(temp / "no-such-folder/x.hex", temp / "nowhere.hex");
  EXPECT_FALSE(platform::ReplaceFileContent(temp / "nowhere.hex", "x"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "nowhere.hex"));
}

TEST_F(FileReplacement, ALoopOfLinksIsRefused) {
  TempDir temp;
  std::filesystem::create_symlink("b.jed", temp / "a.jed");
  std::filesystem::create_symlink("a.jed", temp / "b.jed");
  std::filesystem::create_symlink("self.jed", temp / "self.jed");
  for (const char* name : {"a.jed", "b.jed", "self.jed"}) {
    platform::FileReplacement file(temp / name);
    EXPECT_FALSE(file.Opened()) << name;
    EXPECT_FALSE(file.Commit()) << name;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "a.jed"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "b.jed"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "self.jed"));
  EXPECT_EQ(FolderNames(temp.path()), (std::vector<std::string>{"a.jed", "b.jed", "self.jed"}));
}

// Puts the system's own access check back when the test ends.
struct AccessCheckGuard {
  ~AccessCheckGuard() { platform::SetWriteAccessCheck(nullptr); }
};

// The rename would go around the file's own permission: a file the user may
// not write (as the access check says) is not replaced, however the folder is.
TEST_F(FileReplacement, AFileTheUserMayNotWriteIsNotReplaced) {
  AccessCheckGuard guard;
  TempDir temp;
  WriteFile(temp / "locked.bin", "old");
  WriteFile(temp / "open.bin", "old");
  std::filesystem::create_symlink("locked.bin", temp / "link.bin");
  std::vector<std::string> asked;
  platform::SetWriteAccessCheck([&](const std::string& path) {
    asked.push_back(path);
    return path.find("locked") == std::string::npos;
  });
  for (const char* name : {"locked.bin", "link.bin"}) {
    platform::FileReplacement file(temp / name);
    EXPECT_FALSE(file.Opened()) << name;
    EXPECT_FALSE(file.Write("new")) << name;
    EXPECT_FALSE(file.Commit()) << name;
  }
  EXPECT_EQ(ReadFile(temp / "locked.bin"), "old");
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.bin"));
  // The file the link names is the one asked about.
  EXPECT_EQ(asked, (std::vector<std::string>{temp / "locked.bin", temp / "locked.bin"}));
  EXPECT_EQ(FolderNames(temp.path()), (std::vector<std::string>{"link.bin", "locked.bin", "open.bin"}));
  // A file the user may write is replaced; a new file needs no check.
  EXPECT_TRUE(platform::ReplaceFileContent(temp / "open.bin", "new"));
  EXPECT_EQ(ReadFile(temp / "open.bin"), "new");
  asked.clear();
  EXPECT_TRUE(platform::ReplaceFileContent(temp / "new.bin", "new"));
  EXPECT_TRUE(asked.empty());
}

// The system's own check, as whoever runs the tests: an ordinary user may not
// write a file of mode 0444, the super-user may (and so the save goes on, as
// writing it in place would). Run as the super-user, a child process that takes
// another user's identity meets the rule for real: in a folder it owns, it may
// not replace the super-user's 0644 file, yet it may create a file there.
TEST_F(FileReplacement, TheSystemsAccessCheckDecides) {
  TempDir temp;
  WriteFile(temp / "readonly.bin", "old");
  ASSERT_EQ(chmod((temp / "readonly.bin").c_str(), 0444), 0);
  const bool superUser = geteuid() == 0;
  EXPECT_EQ(platform::ReplaceFileContent(temp / "readonly.bin", "new").saved, superUser);
  EXPECT_EQ(ReadFile(temp / "readonly.bin"), superUser ? "new" : "old");
  EXPECT_EQ(Mode(temp / "readonly.bin"), 0444u);
  if (!superUser) return;

  constexpr uid_t kOtherUser = 65534;  // nobody
  constexpr gid_t kOtherGroup = 65534;
  WriteFile(temp / "root.bin", "root's");
  ASSERT_EQ(chmod((temp / "root.bin").c_str(), 0644), 0);
  ASSERT_EQ(chown(temp.path().c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0) _exit(3);
    const bool replaced = platform::ReplaceFileContent(temp / "root.bin", "nobody's").saved;
    const bool created = platform::ReplaceFileContent(temp / "nobody.bin", "nobody's").saved;
    _exit(replaced ? 1 : created ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no other user to run as";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user's save replaced the file; 2: it could not create one";
  EXPECT_EQ(ReadFile(temp / "root.bin"), "root's");
  EXPECT_EQ(ReadFile(temp / "nobody.bin"), "nobody's");
  EXPECT_EQ(FolderNames(temp.path()), (std::vector<std::string>{"nobody.bin", "readonly.bin", "root.bin"}));
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

bool SuperUser() { return geteuid() == 0; }

// Runs `work` as the saver: the super-user hands it to a child process that
// has taken the identity of the user nobody (the super-user would pass every
// permission check); anyone else runs it as themselves. The result is what
// `work` returned; nullopt when the child could not become that user.
std::optional<bool> AsSaver(const std::function<bool()>& work) {
  if (!SuperUser()) return work();
  // The other user's own user folder.
  TempDir homes;
  const std::string home = homes / "nobody";
  if (chmod(homes.path().c_str(), 0755) != 0 || mkdir(home.c_str(), 0700) != 0 ||
      chown(home.c_str(), kNobody, kNoGroup) != 0) {
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0 || setenv("QELMAR6_HOME", home.c_str(), 1) != 0) {
      _exit(3);
    }
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

// One file a save replaces, with what it keeps.
struct KeptCase {
  const char* name;
  mode_t mode;
  bool hardLink;        // a second name in the same folder
  bool folderWritable;  // by the saver
  bool othersFile;      // owned by the super-user, not the saver
  bool othersGroup;     // of the super-user's group, which the saver is not in
  bool renamed;         // the save renames a new file over it
};

// Saves the case's file twice (longer, then shorter than before) as the saver
// and checks that it kept its owner, group, mode and links, and that its other
// name sees the new content.
void SaveAndCheck(const KeptCase& c) {
  SCOPED_TRACE(c.name);
  TempDir temp;
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  const std::string folder = temp / "folder";
  const std::string path = folder + "/saved.bin";
  const std::string second = folder + "/second.bin";
  WriteFile(path, "old content of the file");
  if (c.hardLink) {
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
  }
  if (SuperUser()) {
    ASSERT_EQ(chown(path.c_str(), c.othersFile ? 0 : kNobody, c.othersGroup ? 0 : kNoGroup), 0);
    ASSERT_EQ(chown(folder.c_str(), c.folderWritable ? kNobody : 0, c.folderWritable ? kNoGroup : 0), 0);
  }
  ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
  ASSERT_EQ(chmod(folder.c_str(), c.folderWritable ? 0755 : 0555), 0);
  const Facts before = FactsOf(path);
  ASSERT_EQ(before.mode, c.mode);
  for (const std::string& content : {std::string(3000, 'n'), std::string("new")}) {
    SCOPED_TRACE(content.size());
    const ino_t inode = FactsOf(path).inode;
    const std::optional<bool> saved = AsSaver([&] { return platform::ReplaceFileContent(path, content).saved; });
    if (!saved) GTEST_SKIP() << "no other user to save as";
    EXPECT_TRUE(*saved);
    EXPECT_EQ(ReadFile(path), content);
    const Facts after = FactsOf(path);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.group, before.group);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.links, before.links);
    EXPECT_EQ(after.inode != inode, c.renamed);
    if (c.hardLink) {
      EXPECT_EQ(ReadFile(second), content);
    }
    EXPECT_EQ(FolderNames(folder), c.hardLink ? (std::vector<std::string>{"saved.bin", "second.bin"})
                                              : std::vector<std::string>{"saved.bin"});
  }
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // for the clean-up
}

// The saver's own files, for any user running the tests: a file of one link
// in a folder the saver may write is renamed over, keeping its group and mode
// (set-id bits too, which writing the new file clears for an ordinary user); a
// hard-linked file and one in a folder the saver may not write are written in
// place, and keep the same. Run as the super-user, the saver is the user
// nobody, over files and folders the super-user prepared.
TEST_F(FileReplacement, TheSaversOwnFileKeepsItsGroupModeAndLinks) {
  const KeptCase cases[] = {
      {"one link, writable folder", 0640, false, true, false, false, true},
      {"set-id bits, one link", 06755, false, true, false, false, true},
      {"hard link", 0604, true, true, false, false, false},
      {"hard link with set-id bits", 06755, true, true, false, false, false},
      {"folder the saver may not write", 0644, false, false, false, false, false},
  };
  for (const KeptCase& c : cases) SaveAndCheck(c);
  if (!SuperUser()) return;
  // The super-user's own file, in a group other than its own: the new file
  // takes the group before it is renamed over the old one.
  TempDir temp;
  const std::string path = temp / "root.bin";
  WriteFile(path, "old");
  ASSERT_EQ(chown(path.c_str(), 0, kNoGroup), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const Facts before = FactsOf(path);
  ASSERT_TRUE(platform::ReplaceFileContent(path, "new"));
  const Facts after = FactsOf(path);
  EXPECT_NE(after.inode, before.inode);
  EXPECT_EQ(after.owner, 0u);
  EXPECT_EQ(after.group, kNoGroup);
  EXPECT_EQ(after.mode, 0640u);
}

// Files the rename would hand to the saver: another user's file the saver may
// write, and the saver's own file in a group the saver is not in. Both are
// written in place and keep their owner and group; the folder would have let
// the rename through.
TEST_F(FileReplacement, AnotherUsersFileOrGroupIsKept) {
  if (!SuperUser()) GTEST_SKIP() << "only the super-user can make a file of another user";
  const KeptCase cases[] = {
      {"another user's writable file", 0666, false, true, true, true, false},
      {"another user's writable hard-linked file", 0666, true, true, true, false, false},
      {"another user's writable file in a folder the saver may not write", 0666, false, false, true, true, false},
      {"a group the saver is not in", 0664, false, true, false, true, false},
  };
  for (const KeptCase& c : cases) SaveAndCheck(c);
}

// A full disk on either way, as another user, in a folder the saver may not
// write and with another user's file: the old file stays whole.
TEST_F(FileReplacement, AFullDiskLeavesAnotherUsersFileWhole) {
  if (!SuperUser()) GTEST_SKIP() << "only the super-user can make a file of another user";
  TempDir temp;
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  const std::string old(3000, 'o');
  const std::string own = temp / "own/saved.bin";
  const std::string others = temp / "others/saved.bin";
  WriteFile(own, old);
  WriteFile(others, old);
  ASSERT_EQ(chown(own.c_str(), kNobody, kNoGroup), 0);
  ASSERT_EQ(chown((temp / "own").c_str(), kNobody, kNoGroup), 0);
  ASSERT_EQ(chmod(others.c_str(), 0666), 0);
  for (const std::string& path : {own, others}) {
    SCOPED_TRACE(path);
    const Facts before = FactsOf(path);
    const std::optional<bool> saved = AsSaver([&] {
      qeltest::FileSizeLimit disk(4096);
      return platform::ReplaceFileContent(path, std::string(200000, 'n')).saved;
    });
    ASSERT_TRUE(saved.has_value()) << "no other user to save as";
    EXPECT_FALSE(*saved);
    EXPECT_EQ(ReadFile(path), old);
    const Facts after = FactsOf(path);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(FolderNames(std::filesystem::path(path).parent_path()), std::vector<std::string>{"saved.bin"});
  }
}

using qeltest::kNoSmallDisk;

// The checks of saves on a real full disk (qeltest::OnSmallDisks) of 16 pages:
// gives 0, or the number of the first check that failed.

int FullDiskChecks(const std::string& disk, size_t page) {
  const std::string own = disk + "/own.bin";
  const std::string linked = disk + "/linked.bin";
  const std::string second = disk + "/second.bin";
  const std::string old(5 * page - 100, 'o');  // five pages each: six of the sixteen stay free
  WriteFile(own, old);
  WriteFile(linked, old);
  if (link(linked.c_str(), second.c_str()) != 0) return 1;
  const std::vector<std::string> names = {"linked.bin", "own.bin", "second.bin"};
  // Beside the file: the new file needs seven pages. The result says why, and
  // that the file is as it was.
  const platform::SaveResult beside = platform::ReplaceFileContent(own, std::string(7 * page - 100, 'n'));
  if (beside || beside.error != ENOSPC || !beside.fileAsItWas) return 2;
  if (ReadFile(own) != old || FolderNames(disk) != names) return 3;
  // In place: the file needs eight pages more.
  const ino_t inode = FactsOf(linked).inode;
  const platform::SaveResult inPlace = platform::ReplaceFileContent(linked, std::string(13 * page - 100, 'n'));
  if (inPlace || inPlace.error != ENOSPC || !inPlace.fileAsItWas) return 4;
  if (ReadFile(linked) != old || ReadFile(second) != old || FactsOf(linked).size != static_cast<off_t>(old.size())) {
    return 5;
  }
  if (FolderNames(disk) != names) return 6;
  // Both go through where the disk has room.
  if (!platform::ReplaceFileContent(own, std::string(5 * page - 100, 'n'))) return 7;
  if (!platform::ReplaceFileContent(linked, std::string(10 * page - 100, 'n'))) return 8;
  if (ReadFile(own) != std::string(5 * page - 100, 'n') || ReadFile(second) != std::string(10 * page - 100, 'n')) {
    return 9;
  }
  if (FactsOf(linked).inode != inode || FactsOf(linked).links != 2 || FolderNames(disk) != names) return 10;
  return 0;
}

// Both ways on a disk that is really full (the system's "no space left"), with
// and without the file system's reservation: a save that does not fit fails
// and leaves the old file whole, one that fits goes through.
TEST_F(FileReplacement, AFullFileSystemLeavesTheOldFileWhole) {
  TempDir temp;
  const std::vector<std::string> disks = {temp / "reserving", temp / "filling"};
  for (const std::string& disk : disks) std::filesystem::create_directory(disk);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const int ended = qeltest::OnSmallDisks({{disks, 16 * page, ""}}, [&] {
    int failed = FullDiskChecks(disks[0], page);
    if (failed == 0) {
      platform::SetFileSystemReservation(false);
      const int filling = FullDiskChecks(disks[1], page);
      if (filling != 0) failed = 20 + filling;
    }
    return failed;
  });
  if (ended == kNoSmallDisk) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(ended, 0)
      << "the number of the check that failed in FullDiskChecks (20 more without reservation)";
}

// The copy of the old content and the new content a save in place gathers both
// go to the user folder's disk: where it has room for the copy but not for
// both, the new content gives way (to memory) and the save goes through, the
// copy having met the full disk first and been made again; where the copy and
// the new content fill the disk exactly, so that the copy's record meets the
// full disk, the new content gives way to the record, which is made again
// (the copy once). Either way nothing is left in the user folder. Where it has
// no room for the copy, the save does not begin, the file is as it was, and
// the result says the disk is full.
TEST_F(FileReplacement, AUserFolderWithRoomForTheCopySaves) {
  TempDir temp;
  const std::string home = temp / "home";
  std::filesystem::create_directory(home);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const int ended = qeltest::OnSmallDisks({{{home}, 64 * page, "mode=0700"}}, [&] {
    setenv("QELMAR6_HOME", home.c_str(), 1);
    const std::string path = temp / "image.bin";
    const std::string second = temp / "second.bin";
    const std::string old(40 * page, 'o');
    WriteFile(path, old);
    if (link(path.c_str(), second.c_str()) != 0) return 1;
    const struct {
      size_t pages;   // of new content, beside the old content's 40
      int copiesMade;
    } cases[] = {
        {48, 2},  // the copy meets the full disk
        {24, 1},  // the copy and the new content fill the disk: the record meets it
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
      const int failed = static_cast<int>(index) * 10;  // the exit code of a failure, less its check's number
      WriteFile(path, old);
      // The copy waits until the new content is gathered on the disk.
      std::atomic<bool> gathered{false};
      std::atomic<int> copiesMade{0};
      platform::InPlaceFileCalls calls;
      calls.read = [&](int fd, void* data, size_t size, off_t offset) -> ssize_t {
        while (!gathered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (offset == 0) ++copiesMade;
        return ::pread(fd, data, size, offset);
      };
      platform::SetInPlaceFileCalls(calls);
      const std::string content(cases[index].pages * page, 'n');
      platform::FileReplacement file(path);
      file.Write(content);
      std::fflush(file.Stream());  // into the user folder's disk
      gathered = true;
      const platform::SaveResult fits = file.Commit();
      platform::SetInPlaceFileCalls({});
      if (!fits.saved) return failed + (fits.oldContentNotKept ? 2 : 3);
      if (ReadFile(second) != content) return failed + 4;
      if (!FolderNames(home).empty()) return failed + 5;
      if (copiesMade != cases[index].copiesMade) return failed + 6;
    }
    // An old content larger than the disk: nothing begins.
    const std::string large(70 * page, 'l');
    WriteFile(path, large);
    const platform::SaveResult tooLarge = platform::ReplaceFileContent(path, "small");
    if (tooLarge.saved || !tooLarge.oldContentNotKept || tooLarge.error != ENOSPC || !tooLarge.fileAsItWas) return 7;
    if (ReadFile(second) != large || !FolderNames(home).empty()) return 8;
    return 0;
  });
  if (ended == kNoSmallDisk) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(ended, 0) << "2: the old content was not kept though the copy had room (12: though the copy and the new "
                          "content had, not its record); then the number of the check that failed (10 more for the "
                          "second case)";
}

// A file that is a mount point (another file mounted over it, as a bind mount
// does, in a mount namespace of the test's own): the system refuses the rename
// that would replace it (EBUSY), and the result says so, and that the file is
// as it was; the mounted file holds what it held, and nothing is left beside
// it.
TEST_F(FileReplacement, AFileThatIsAMountPointIsAsItWas) {
  constexpr int kNoBindMount = 98;
  TempDir temp;
  const std::string disk = temp / "disk";
  std::filesystem::create_directory(disk);
  const int ended = qeltest::OnSmallDisks({{{disk}, 16 * static_cast<size_t>(sysconf(_SC_PAGESIZE)), ""}}, [&] {
    const std::string mounted = disk + "/mounted.bin";
    const std::string path = disk + "/image.bin";
    WriteFile(mounted, "the mounted file's");
    WriteFile(path, "under the mount");
    if (mount(mounted.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return kNoBindMount;
    const platform::SaveResult result = platform::ReplaceFileContent(path, "ours");
    if (result.saved || result.error != EBUSY || !result.fileAsItWas) return 1;
    if (ReadFile(path) != "the mounted file's" || ReadFile(mounted) != "the mounted file's") return 2;
    if (FolderNames(disk) != std::vector<std::string>{"image.bin", "mounted.bin"}) return 3;
    return 0;
  });
  if (ended == kNoSmallDisk) GTEST_SKIP() << "no small file system can be mounted here";
  if (ended == kNoBindMount) GTEST_SKIP() << "no file can be mounted over another here";
  EXPECT_EQ(ended, 0) << "1: the result does not say the file is a mount point (EBUSY) and as it was; "
                          "2: a file changed; 3: something was left beside it";
}

// A file of 200,000 bytes with a second name, which a save of 262,144 new
// bytes writes in place, and a user folder of its own for the copies a failed
// save keeps.
class LinkedFile {
  TempDir temp_;
  platform_test::ScopedEnv home_{"QELMAR6_HOME", temp_ / "home"};

 public:
  LinkedFile() {
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7 % 251);
    WriteFile(path, old);
    if (link(path.c_str(), second.c_str()) != 0) throw std::runtime_error("no hard link");
    inode = FactsOf(path).inode;
    // Another user may reach the file.
    chmod(temp_.path().c_str(), 0755);
  }

  platform::SaveResult Save(size_t size = 262144) const {
    return platform::ReplaceFileContent(path, std::string(size, 'n'));
  }

  // The save changed neither the file's identity nor its folder: one inode
  // under both names, nothing beside it.
  void ExpectSameFile() const {
    EXPECT_EQ(FactsOf(path).inode, inode);
    EXPECT_EQ(FactsOf(path).links, 2u);
    EXPECT_TRUE(ReadFile(second) == ReadFile(path)) << "the second name shows another file";
    EXPECT_EQ(FolderNames(temp_ / "folder"), (std::vector<std::string>{"image.bin", "second.bin"}));
  }
  std::string UserFolder() const { return temp_ / "home"; }
  // The copies in the user folder, by name.
  std::vector<std::string> Copies() const {
    return std::filesystem::exists(UserFolder()) ? FolderNames(UserFolder()) : std::vector<std::string>{};
  }

  std::string old = std::string(200000, '\0');
  const std::string path = temp_ / "folder/image.bin";
  const std::string second = temp_ / "folder/second.bin";
  ino_t inode = 0;
};

// A save in place that fails after it began changing the file (a write that
// fails or writes nothing part-way, a cut or a sync that fails) puts the old
// content back: the file is the old one byte for byte, under both names, and
// nothing is left beside it or kept as a copy. Where no byte was written yet,
// only the length is cut back, which needs no write; an empty content, which
// the cut alone writes, is written back whole.
TEST_F(FileReplacement, ASaveInPlaceThatFailsPutsTheOldContentBack) {
  using qeltest::InPlaceFaults;
  const struct {
    const char* name;
    InPlaceFaults::Fault fault;
    size_t at;
    size_t size = 262144;  // of the new content
  } cases[] = {
      {"a write fails after 64 KiB", InPlaceFaults::kWriteFailsOnce, 64 * 1024},
      {"a write writes nothing after 64 KiB", InPlaceFaults::kWriteWritesNothing, 64 * 1024},
      {"the cut fails", InPlaceFaults::kCutFailsOnce, 0},
      {"the sync fails", InPlaceFaults::kSyncFailsOnce, 0},
      {"every write fails from the first", InPlaceFaults::kEveryWriteFails, 0},
      {"the sync fails after an empty content", InPlaceFaults::kSyncFailsOnce, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedFile file;
    platform::SaveResult result;
    {
      InPlaceFaults faults(c.fault, c.at);
      result = file.Save(c.size);
      EXPECT_TRUE(faults.Fired());
    }
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.damagedFile, "");
    EXPECT_EQ(result.keptCopy, "");
    EXPECT_TRUE(ReadFile(file.path) == file.old) << "the file is not its old content";
    file.ExpectSameFile();
    EXPECT_EQ(file.Copies(), std::vector<std::string>{});
    // The same save goes through once the calls do.
    EXPECT_TRUE(file.Save(c.size).saved);
    EXPECT_TRUE(ReadFile(file.second) == std::string(c.size, 'n'));
  }
}

// Puts the system's wall clock back when the test ends.
struct LocalTimeGuard {
  ~LocalTimeGuard() { platform::SetLocalTimeSource(nullptr); }
};

// Every write failing from 64 KiB on: the old content cannot be written back
// either. The result names the file, which may be damaged, and a new file of
// the user folder that holds the old content whole: named after the file and
// the time, next to (never over) a copy already there.
TEST_F(FileReplacement, AnOldContentThatCannotBePutBackIsKeptInTheUserFolder) {
  LocalTimeGuard clock;
  platform::SetLocalTimeSource(qeltest::CopyMoment);
  LinkedFile file;
  const std::string copy = file.UserFolder() + "/image.bin.before-save-" + qeltest::kCopyMomentText;
  for (const std::string& kept : {copy, copy + "-2"}) {
    SCOPED_TRACE(kept);
    const std::string old = ReadFile(file.path);
    platform::SaveResult result;
    {
      qeltest::InPlaceFaults faults(qeltest::InPlaceFaults::kEveryWriteFails, 64 * 1024);
      result = file.Save();
    }
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.damagedFile, file.path);
    EXPECT_EQ(result.keptCopy, kept);
    EXPECT_TRUE(ReadFile(kept) == old) << "the copy is not the old content";
    EXPECT_EQ(Mode(kept), 0600u);
    // Its record says what the old and the new content are, and names the
    // file; the second, the earlier save whose copy was still kept (its old
    // content and its copy's name), so that its copy is never taken for the
    // file's good content.
    std::string record = RecordText(old, std::string(262144, 'n'), file.path);
    if (kept != copy) {
      const std::string earlier = qeltest::PrintLine("after", file.old);
      record = qeltest::WithEarlierLines(record, earlier.substr(0, earlier.size() - 1) + " " +
                                                     std::filesystem::path(copy).filename().string() + "\n");
    }
    EXPECT_EQ(ReadFile(kept + ".path"), record);
    EXPECT_EQ(Mode(kept + ".path"), 0600u);
    file.ExpectSameFile();
  }
  EXPECT_TRUE(ReadFile(copy) == file.old) << "the first copy was overwritten";
  const std::string name = std::filesystem::path(copy).filename();
  EXPECT_EQ(file.Copies(), (std::vector<std::string>{name, name + "-2", name + "-2.path", name + ".path"}));
}

// A file the saver may write but not read cannot have its old content kept:
// it is not written in place, and stays as it was.
TEST_F(FileReplacement, AFileTheSaverMayNotReadIsNotWrittenInPlace) {
  LinkedFile file;
  ASSERT_EQ(chmod(file.path.c_str(), 0222), 0);
  const std::optional<bool> saved = AsSaver([&] { return file.Save().saved; });
  ASSERT_TRUE(saved.has_value()) << "no other user to save as";
  EXPECT_FALSE(*saved);
  ASSERT_EQ(chmod(file.path.c_str(), 0644), 0);
  EXPECT_TRUE(ReadFile(file.path) == file.old) << "the file was changed";
  file.ExpectSameFile();
}

// Links in a shared folder (sticky, and anyone may write it, as /tmp) follow
// the system's rule for such folders, whatever the machine's setting: a link
// that is neither the saver's own nor the folder owner's is not followed, at
// any hop of a chain nor as a folder of the saved path, and the save fails: the
// file the link names stays byte for byte, or is not created, and the link
// stays. Other links there, and anyone's link in an ordinary folder, are
// followed. The saver is the super-user; another user's link is nobody's.
TEST_F(FileReplacement, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  if (!SuperUser()) GTEST_SKIP() << "only the super-user can give a link to another user";
  enum Way { kLink, kChain, kFolder };  // the link itself, behind the saver's own link, as a folder
  const struct {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    Way way;
    bool dangling;  // the link names a file that does not exist yet
    bool followed;
  } cases[] = {
      {"another user's link", 01777, 0, kNobody, kLink, false, false},
      {"another user's dangling link", 01777, 0, kNobody, kLink, true, false},
      {"another user's link behind the saver's own", 01777, 0, kNobody, kChain, false, false},
      {"another user's link as a folder", 01777, 0, kNobody, kFolder, false, false},
      {"the saver's own link", 01777, 0, 0, kLink, false, true},
      {"the saver's own dangling link", 01777, 0, 0, kLink, true, true},
      {"the folder owner's link", 01777, kNobody, kNobody, kLink, false, true},
      {"another user's link in a folder that is not sticky", 0777, 0, kNobody, kLink, false, true},
      {"another user's link in a sticky folder only its owner writes", 01755, 0, kNobody, kFolder, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string shared = temp / "shared";
    const std::string name = c.dangling ? "new.bin" : "saved.bin";
    const std::string target = temp / ("own/" + name);
    WriteFile(temp / "own/saved.bin", "the saver's file");
    std::filesystem::create_directory(shared);
    const std::string link = shared + (c.way == kFolder ? "/folder" : c.way == kChain ? "/hop.bin" : "/x.bin");
    std::filesystem::create_symlink(c.way == kFolder ? temp / "own" : target, link);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    if (c.way == kChain) std::filesystem::create_symlink(link, shared + "/x.bin");
    ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
    const std::vector<std::string> names = FolderNames(shared);

    const std::string saved = shared + (c.way == kFolder ? "/folder/" + name : "/x.bin");
    EXPECT_EQ(platform::ReplaceFileContent(saved, "new").saved, c.followed);
    if (c.followed) {
      EXPECT_EQ(ReadFile(target), "new");
    } else if (c.dangling) {
      EXPECT_FALSE(std::filesystem::exists(target));
    } else {
      EXPECT_EQ(ReadFile(target), "the saver's file");
    }
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(info.st_uid, c.linkOwner);
    EXPECT_EQ(FolderNames(shared), names);
    EXPECT_EQ(FolderNames(temp / "own"), c.followed && c.dangling
                                             ? (std::vector<std::string>{"new.bin", "saved.bin"})
                                             : std::vector<std::string>{"saved.bin"});
  }
}

TEST_F(FileReplacement, WhatIsNoRegularFileIsNeverReplaced) {
  TempDir temp;
  std::filesystem::create_symlink("/dev/full", temp / "full.bin");
  std::filesystem::create_directory(temp / "folder");
  for (const std::string& path : {temp / "full.bin", temp / "folder", std::string("/dev/null")}) {
    platform::FileReplacement file(path);
    EXPECT_FALSE(file.Opened()) << path;
    EXPECT_FALSE(file.Write("x")) << path;
    EXPECT_FALSE(file.Commit()) << path;
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  EXPECT_TRUE(std::filesystem::is_directory(temp / "folder"));
}

TEST_F(FileReplacement, AMissingFolderFails) {
  TempDir temp;
  EXPECT_FALSE(platform::ReplaceFileContent(temp / "no-such-folder/x.bin", "x"));
  EXPECT_FALSE(std::filesystem::exists(temp / "no-such-folder"));
}

// A save in place that cannot keep the old content in a copy first does not
// begin: no usable user folder (here one that cannot be made), a disk too full
// for the copy, a read of the old content that fails. The file stays as it was,
// byte for byte under both names, the result says why, and no copy is left.
TEST_F(FileReplacement, ASaveInPlaceThatCannotKeepTheOldContentDoesNotBegin) {
  using qeltest::InPlaceFaults;
  enum Way { kNoUserFolder, kFullDisk, kReadError };
  const struct {
    const char* name;
    Way way;
  } cases[] = {
      {"no usable user folder", kNoUserFolder},
      {"a disk too full for the copy", kFullDisk},
      {"a read error", kReadError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedFile file;
    platform::SaveResult result;
    {
      platform_test::ScopedEnv home("QELMAR6_HOME",
                                    c.way == kNoUserFolder ? "/dev/null/qelmar6" : file.UserFolder());
      std::optional<qeltest::FileSizeLimit> disk;
      if (c.way == kFullDisk) disk.emplace(100000);
      InPlaceFaults faults(InPlaceFaults::kReadFails, c.way == kReadError ? 64 * 1024 : SIZE_MAX);
      result = file.Save();
      EXPECT_EQ(faults.Fired(), c.way == kReadError);
    }
    EXPECT_FALSE(result.saved);
    EXPECT_TRUE(result.oldContentNotKept);
    EXPECT_EQ(result.damagedFile, "");
    EXPECT_EQ(result.keptCopy, "");
    EXPECT_TRUE(ReadFile(file.path) == file.old) << "the file was changed";
    file.ExpectSameFile();
    EXPECT_EQ(file.Copies(), std::vector<std::string>{});
  }
}

// Every sync a save in place makes, failing: the copy's, its record's or their
// folder's stops the save before it begins (the copy is not known to be on the
// disk), and the file stays as it was; the file's own sync failing every time,
// the write-back's too, leaves the copy and its record, and the result names
// the file and the copy, which holds the old content whole.
TEST_F(FileReplacement, EverySyncOfASaveInPlaceIsChecked) {
  using qeltest::InPlaceFaults;
  const struct {
    const char* name;
    InPlaceFaults::Fault fault;
    size_t at;
    bool begun;
  } cases[] = {
      {"the copy's sync", InPlaceFaults::kKeepSyncFails, 0, false},
      {"the record's sync", InPlaceFaults::kKeepSyncFails, 1, false},
      {"their folder's sync", InPlaceFaults::kKeepSyncFails, 2, false},
      {"every sync of the file, the write-back's too", InPlaceFaults::kEverySyncFails, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedFile file;
    platform::SaveResult result;
    {
      InPlaceFaults faults(c.fault, c.at);
      result = file.Save();
      EXPECT_TRUE(faults.Fired());
    }
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(result.oldContentNotKept, !c.begun);
    file.ExpectSameFile();
    if (!c.begun) {
      EXPECT_TRUE(ReadFile(file.path) == file.old) << "the file was changed";
      EXPECT_EQ(result.damagedFile, "");
      EXPECT_EQ(file.Copies(), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(result.damagedFile, file.path);
    ASSERT_EQ(file.Copies().size(), 2u);
    const std::string copy = file.UserFolder() + "/" + file.Copies()[0];
    EXPECT_EQ(result.keptCopy, copy);
    EXPECT_TRUE(ReadFile(copy) == file.old) << "the copy is not the old content";
    EXPECT_EQ(ReadFile(copy + ".path"), RecordText(file.old, std::string(262144, 'n'), file.path));
  }
}

// Two ends of a pipe: one process says a word, the other waits for it.
class Signal {
 public:
  Signal() {
    if (pipe(ends_) != 0) throw std::runtime_error("no pipe");
  }
  ~Signal() {
    close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void Send() const { (void)!write(ends_[1], "x", 1); }
  // The waiting process, once the one that says the word is made: it gives up
  // its own end, so that Wait comes back (false) when that one ends silent.
  void OnlyWait() {
    close(ends_[1]);
    ends_[1] = -1;
  }
  bool Wait() const {
    char word;
    return read(ends_[0], &word, 1) == 1;
  }

 private:
  int ends_[2];
};

// The exit code of a child process: 0 or 1 as it chose, -1 when it was ended otherwise.
int ExitCode(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Two instances of the program saving one file at once, both ways: the first
// is held between its write and its cut (in place, the file having a second
// name, which the second saver saves through) or before its rename (beside),
// while the second begins. The second waits for the first (it is let go once
// the second says it waits) and then saves its own content whole, or, waiting
// less than the first holds the file (its wait over on a test's clock before
// the first is let go), gives up and says that the file was in use, leaving
// the first one's content whole. Each step waits for the word or the end of
// the one before it, never for a time.
TEST_F(FileReplacement, TwoSaversOfOneFileTakeTurns) {
  const struct {
    const char* name;
    bool inPlace;
    bool secondWaits;
  } cases[] = {
      {"in place, the second waits", true, true},
      {"in place, the second gives up", true, false},
      {"beside, the second waits", false, true},
      {"beside, the second gives up", false, false},
  };
  const std::string first(65536, 'a');
  const std::string second(32768, 'b');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string path = temp / "image.bin";
    const std::string other = c.inPlace ? temp / "second.bin" : path;
    WriteFile(path, std::string(50000, 'o'));
    if (c.inPlace) {
      ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    }
    Signal held;
    Signal go;
    const pid_t firstSaver = fork();
    ASSERT_GE(firstSaver, 0);
    if (firstSaver == 0) {
      if (c.inPlace) {
        platform::InPlaceFileCalls calls;
        calls.stage = [&](platform::InPlaceStage stage) {
          if (stage != platform::InPlaceStage::kWritten) return;
          held.Send();
          go.Wait();
        };
        platform::SetInPlaceFileCalls(std::move(calls));
        _exit(platform::ReplaceFileContent(path, first).saved ? 0 : 1);
      }
      platform::FileReplacement file(path);
      file.Write(first);
      held.Send();
      go.Wait();
      _exit(file.Commit().saved ? 0 : 1);
    }
    ASSERT_TRUE(held.Wait());
    Signal waits;  // the second saver met the first one's locks, and waits
    const pid_t secondSaver = fork();
    ASSERT_GE(secondSaver, 0);
    if (secondSaver == 0) {
      std::optional<qeltest::FakeClock> clock;
      if (c.secondWaits) {
        // However long the first takes to finish once let go.
        platform::SetSaveLockWait(std::chrono::minutes(10));
        platform::SetSaveWaitHooks({[&](const std::string&, std::chrono::milliseconds, platform::SaveKind) {
                                      waits.Send();
                                    },
                                    nullptr});
      } else {
        clock.emplace(0);  // the whole wait passes in the second saver's sleeps
      }
      const platform::SaveResult result = platform::ReplaceFileContent(other, second);
      _exit(result.saved ? 0 : result.fileInUse ? 2 : 1);
    }
    waits.OnlyWait();
    int secondEnded = -1;
    if (c.secondWaits) {
      EXPECT_TRUE(waits.Wait()) << "the second save did not meet the first one's locks";
    } else {
      secondEnded = ExitCode(secondSaver);  // it gave up while the first held the file
    }
    go.Send();
    EXPECT_EQ(ExitCode(firstSaver), 0) << "the first save did not say it saved";
    if (c.secondWaits) secondEnded = ExitCode(secondSaver);
    EXPECT_EQ(secondEnded, c.secondWaits ? 0 : 2)
        << "the second save does not say it saved, or that the file was in use (2)";
    const std::string content = ReadFile(path);
    EXPECT_TRUE(content == (c.secondWaits ? second : first))
        << "the file holds " << content.size() << " bytes, from '" << content.front() << "' to '" << content.back()
        << "'";
    EXPECT_TRUE(ReadFile(other) == content);
  }
}

// Another program holding a lock of fcntl or lockf on the file (not a flock):
// the save says at once that it waits (a save's wait), names the file and how
// long it waits at most, and waits, calling the waiting hook between every two
// tries of the locks; once the other lets go it saves whole at its next try,
// and when the other holds on past the wait it gives up, after a few tries,
// says that the file is in use, and the file is as the other left it. Both
// ways of saving, and either kind of lock another program takes (lockf's, and
// fcntl's for reading). On a test's clock (which only the save's sleeps move
// on, wrapping around in one row), the default wait of 15 seconds is waited
// whole: the save still tries the locks and calls the waiting hook in its
// last 10 ms, and gives up only once 15 seconds have passed.
TEST_F(FileReplacement, AnotherProgramsLockfLockIsWaitedFor) {
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    bool inPlace;
    bool readLock;
    bool letsGo;  // at the save's third call of the waiting hook
    // The first reading of a test's clock, which the save waits on with the
    // default wait; none: the system's clock.
    std::optional<uint32_t> clockFrom = std::nullopt;
  } cases[] = {
      {"in place, lockf, lets go", true, false, true},
      {"in place, lockf, holds on", true, false, false},
      {"beside, lockf, lets go", false, false, true},
      {"beside, lockf, holds on", false, false, false},
      {"in place, a read lock of fcntl, holds on", true, true, false},
      {"in place, lockf, holds on past the default wait", true, false, false, 1000},
      {"beside, lockf, holds on past the default wait, the clock wrapping", false, false, false, 0xFFFFFFFFu - 7000},
  };
  const std::chrono::milliseconds defaultWait = platform::SaveLockWaitTime();
  EXPECT_EQ(defaultWait, 15000ms);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string path = temp / "image.bin";
    WriteFile(path, "the other program's");
    if (c.inPlace) {
      ASSERT_EQ(link(path.c_str(), (temp / "second.bin").c_str()), 0);
    }
    qeltest::LockHeldElsewhere other(
        path, c.readLock ? qeltest::LockHeldElsewhere::kReadLock : qeltest::LockHeldElsewhere::kLockf);
    ASSERT_TRUE(other.Held());
    std::vector<std::tuple<std::string, std::chrono::milliseconds, platform::SaveKind>> told;
    std::string events;  // as qeltest::ReadSaveWaitOrder reads them
    int waits = 0;
    std::optional<bool> letGo;  // whether the other ended well once it let go
    std::optional<qeltest::FakeClock> clock;
    if (c.clockFrom) clock.emplace(*c.clockFrom);
    // On a test's clock: the time passed at the last try and the last call of
    // the waiting hook.
    uint32_t lastTry = 0;
    uint32_t lastWaiting = 0;
    const std::chrono::milliseconds wait = c.letsGo ? 5000ms : c.clockFrom ? defaultWait : 600ms;
    platform::SetSaveLockWait(wait);
    platform::SetSaveWaitHooks({[&](const std::string& file, std::chrono::milliseconds longest, platform::SaveKind kind) {
                                  told.emplace_back(file, longest, kind);
                                  events += 'L';
                                },
                                [&] {
                                  events += 'P';
                                  if (clock) lastWaiting = clock->Passed();
                                  if (c.letsGo && ++waits == 3) letGo = other.LetGo();
                                }});
    platform::SetLockTryObserver([&] {
      events += 'T';
      if (clock) lastTry = clock->Passed();
    });
    const platform::SaveResult result = platform::ReplaceFileContent(path, "ours");
    if (!letGo) letGo = other.LetGo();
    EXPECT_TRUE(*letGo);
    EXPECT_EQ(result.saved, c.letsGo);
    EXPECT_EQ(result.fileInUse, !c.letsGo);
    EXPECT_EQ(ReadFile(path), c.letsGo ? "ours" : "the other program's");
    ASSERT_EQ(told.size(), 1u) << "the wait was not told once";
    EXPECT_EQ(std::get<0>(told[0]), path);
    EXPECT_EQ(std::get<1>(told[0]), wait);
    EXPECT_EQ(std::get<2>(told[0]), platform::SaveKind::kSave);
    if (clock) {
      EXPECT_GE(clock->Passed(), 15000u) << "the save gave up before its wait was over";
      EXPECT_LT(clock->Passed(), 15000u + 1000u) << "the save waited on long after its wait was over";
      EXPECT_GE(lastTry, 14990u) << "the save stopped trying the locks before its wait was over";
      EXPECT_GE(lastWaiting, 14990u) << "the save stopped calling the waiting hook before its wait was over";
    }
    const qeltest::SaveWaitOrder order = qeltest::ReadSaveWaitOrder(events);
    EXPECT_TRUE(order.toldAtOnce) << "the wait was not told as soon as the lock was found held: " << events;
    EXPECT_TRUE(order.paintedBetweenTries) << "the waiting hook was not called between two tries: " << events;
    if (c.letsGo) {
      EXPECT_EQ(events, "TLPTPTPT") << "the save did not take the lock at its first try after the other let go";
    } else {
      EXPECT_GE(order.tries, 3) << "the save gave up before it tried a few times: " << events;
    }
    if (c.inPlace) {
      EXPECT_EQ(ReadFile(temp / "second.bin"), ReadFile(path));
    }
    EXPECT_EQ(FolderNames(userFolder_.path()), std::vector<std::string>{});
  }
}

// In a sticky folder anyone may write (as /tmp), an existing file that belongs
// neither to the saver nor to the folder's owner is not written, in place or
// replaced, however it is reached, and stays its owner's as it was; the
// saver's own files there, the folder owner's, a new file, and files in other
// folders are saved as before. The saver is the super-user; another user is
// nobody, a third one has no name.
TEST_F(FileReplacement, AnotherUsersFileInASharedFolderIsNotWritten) {
  if (!SuperUser()) GTEST_SKIP() << "only the super-user can give a file to another user";
  constexpr uid_t kThirdUser = 4243;
  const struct {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t fileOwner;
    bool hardLink;
    bool throughLink;  // saved through the saver's own link in another folder
    bool saved;
  } cases[] = {
      {"another user's file", 01777, 0, kNobody, false, false, false},
      {"another user's hard-linked file", 01777, 0, kNobody, true, false, false},
      {"another user's file through the saver's own link", 01777, 0, kNobody, false, true, false},
      {"a third user's file in another user's shared folder", 01777, kNobody, kThirdUser, false, false, false},
      {"the saver's own file", 01777, 0, 0, false, false, true},
      {"the saver's own hard-linked file", 01777, 0, 0, true, false, true},
      {"the folder owner's file", 01777, kNobody, kNobody, false, false, true},
      {"another user's file in a sticky folder only its owner writes", 01755, 0, kNobody, false, false, true},
      {"another user's file in a folder anyone writes, not sticky", 0777, 0, kNobody, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const std::string shared = temp / "shared";
    const std::string path = shared + "/pre.BIN";
    WriteFile(path, "their content");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
    if (c.hardLink) {
      ASSERT_EQ(link(path.c_str(), (shared + "/second.BIN").c_str()), 0);
    }
    ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
    if (c.throughLink) std::filesystem::create_symlink(path, temp / "link.BIN");
    const std::vector<std::string> names = FolderNames(shared);
    const Facts before = FactsOf(path);

    EXPECT_EQ(platform::ReplaceFileContent(c.throughLink ? temp / "link.BIN" : path, "root's data").saved, c.saved);
    EXPECT_EQ(ReadFile(path), c.saved ? "root's data" : "their content");
    EXPECT_EQ(FactsOf(path).owner, before.owner);
    EXPECT_EQ(FactsOf(path).mode, before.mode);
    EXPECT_EQ(FolderNames(shared), names);
  }
  // A new file there is the saver's.
  TempDir temp;
  ASSERT_EQ(chmod(temp.path().c_str(), 01777), 0);
  EXPECT_TRUE(platform::ReplaceFileContent(temp / "new.BIN", "root's data"));
  EXPECT_EQ(ReadFile(temp / "new.BIN"), "root's data");
}

// Where the copy of a file's old content may go. Each case runs in a process
// of its own with a /tmp of its own (a file system mounted in its own mount
// namespace), the saver the super-user or a user with no entry in the user
// list: another user (nobody) has planted a link or a folder where the user
// folder is looked for, or may write a folder there (by its access control
// list, by a group that is another user's primary group, or as the overflow id
// inside a user namespace, which stands for every user it does not map), or
// the home folder cannot hold it. An in-place save (a
// file with a second name) then goes through only where the user folder is the
// saver's alone, each folder made on the way with mode 0700; elsewhere it does
// not begin, the file stays as it was, and nothing reaches the other user's
// folders.
TEST_F(FileReplacement, TheCopyGoesOnlyWhereNoOtherUserReachesIt) {
  if (!SuperUser()) GTEST_SKIP() << "only the super-user can plant another user's folders";
  constexpr uid_t kNoEntry = 4242;  // a saver with no entry in the user list
  if (getpwuid(kNoEntry) != nullptr) GTEST_SKIP() << "user " << kNoEntry << " has an entry";
  enum Plant {
    kNothing,
    kTheirLinkAsConfig,       // /tmp/.config -> /tmp/theirs, nobody's link
    kTheirLinkAsUserFolder,   // /tmp/.config shared (01777), /tmp/.config/qelmar6 -> /tmp/theirs, nobody's link
    kTheirConfig,             // /tmp/.config nobody's folder (0755)
    kTheirUserFolder,         // /tmp/.config nobody's, /tmp/.config/qelmar6 nobody's (0700)
    kOpenConfig,              // /tmp/.config the super-user's, 0777
    kOpenUserFolder,          // /tmp/.config/qelmar6 the saver's own, 0777
    kOwnLinkAsConfig,         // /tmp/.config -> /tmp/mine, the saver's own link and folder (0700)
    kReadOnlyHome,            // /tmp/ro: a read-only file system
    kAclOpenConfig,           // /tmp/.config the saver's (0700), its access control list lets nobody write
    kGroupConfig,             // /tmp/.config the saver's (0770), its group another user's primary group
    kOverflowConfig,          // in a user namespace: /tmp/.config the overflow id's, shared (01777)
  };
  const struct {
    const char* name;
    const char* home;  // null: no HOME
    bool noEntry;      // the saver is a user with no entry
    Plant plant;
    const char* userFolder;  // where the copy goes; null: nowhere
  } cases[] = {
      {"the saver's own home", "/tmp/home", false, kNothing, "/tmp/home/.config/qelmar6"},
      {"HOME=/tmp", "/tmp", false, kNothing, "/tmp/.config/qelmar6"},
      {"HOME=/tmp, another user's link at /tmp/.config", "/tmp", false, kTheirLinkAsConfig, nullptr},
      {"HOME=/tmp, another user's link at /tmp/.config/qelmar6", "/tmp", false, kTheirLinkAsUserFolder, nullptr},
      {"HOME=/tmp, another user's folder at /tmp/.config", "/tmp", false, kTheirConfig, nullptr},
      {"HOME=/tmp, another user's folder at /tmp/.config/qelmar6", "/tmp", false, kTheirUserFolder, nullptr},
      {"HOME=/tmp, a folder anyone writes at /tmp/.config", "/tmp", false, kOpenConfig, nullptr},
      {"HOME=/tmp, a folder anyone writes at /tmp/.config/qelmar6", "/tmp", false, kOpenUserFolder, nullptr},
      {"HOME=/tmp, the saver's own link at /tmp/.config", "/tmp", false, kOwnLinkAsConfig, "/tmp/mine/qelmar6"},
      {"HOME in a read-only folder", "/tmp/ro", false, kReadOnlyHome, nullptr},
      {"no HOME, no user entry", nullptr, true, kNothing, "/tmp/.config/qelmar6"},
      {"no HOME, no user entry, another user's link at /tmp/.config", nullptr, true, kTheirLinkAsConfig, nullptr},
      {"HOME=/tmp, an access control list lets another user write /tmp/.config", "/tmp", false, kAclOpenConfig,
       nullptr},
      {"HOME=/tmp, another user's primary group may write /tmp/.config", "/tmp", false, kGroupConfig, nullptr},
      {"HOME=/tmp in a user namespace, the overflow id's shared folder at /tmp/.config", "/tmp", false,
       kOverflowConfig, nullptr},
  };
  // What the case's process found, one bit each.
  enum Found {
    kSaved = 1,
    kNotKept = 2,
    kOldFile = 4,
    kNewFile = 8,
    kFoldersOwn = 16,       // every folder the save made on the user folder's path is the saver's, 0700
    kTheirsUntouched = 32,  // the other user's folders hold what they held
    kNoAcl = 64,            // the file system keeps no access control lists
    kNoNamespace = 128,
  };
  bool withoutAcls = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("qeltest", "/tmp", "tmpfs", 0, "mode=1777,size=4m") != 0) {
        _exit(kNoNamespace);
      }
      const uid_t saver = c.noEntry ? kNoEntry : 0;
      auto folder = [](const std::string& path, uid_t owner, mode_t mode) {
        mkdir(path.c_str(), mode);
        if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), mode) != 0) _exit(kNoNamespace);
      };
      auto theirLink = [](const std::string& target, const std::string& link) {
        if (symlink(target.c_str(), link.c_str()) != 0 || lchown(link.c_str(), kNobody, kNoGroup) != 0) {
          _exit(kNoNamespace);
        }
      };
      folder("/tmp/theirs", kNobody, 0777);
      folder("/tmp/work", saver, 0755);
      folder("/tmp/home", saver, 0755);
      switch (c.plant) {
        case kNothing:
          break;
        case kTheirLinkAsConfig:
          theirLink("/tmp/theirs", "/tmp/.config");
          break;
        case kTheirLinkAsUserFolder:
          folder("/tmp/.config", 0, 01777);
          theirLink("/tmp/theirs", "/tmp/.config/qelmar6");
          break;
        case kTheirConfig:
          folder("/tmp/.config", kNobody, 0755);
          break;
        case kTheirUserFolder:
          folder("/tmp/.config", kNobody, 0755);
          folder("/tmp/.config/qelmar6", kNobody, 0700);
          break;
        case kOpenConfig:
          folder("/tmp/.config", 0, 0777);
          break;
        case kOpenUserFolder:
          folder("/tmp/.config", saver, 0700);
          folder("/tmp/.config/qelmar6", saver, 0777);
          break;
        case kOwnLinkAsConfig:
          folder("/tmp/mine", saver, 0700);
          if (symlink("/tmp/mine", "/tmp/.config") != 0 || lchown("/tmp/.config", saver, saver) != 0) {
            _exit(kNoNamespace);
          }
          break;
        case kReadOnlyHome:
          folder("/tmp/ro", saver, 0755);
          if (mount("qeltest", "/tmp/ro", "tmpfs", MS_RDONLY, "mode=0755") != 0) _exit(kNoNamespace);
          break;
        case kAclOpenConfig: {
          folder("/tmp/.config", saver, 0700);
          const acl_t acl = acl_from_text("u::rwx,u:65534:rwx,g::---,m::rwx,o::---");
          if (acl == nullptr || acl_set_file("/tmp/.config", ACL_TYPE_ACCESS, acl) != 0) _exit(kNoAcl);
          acl_free(acl);
          break;
        }
        case kGroupConfig: {
          folder("/tmp/.config", saver, 0770);
          // The user list as a system that gives each user a group of their own
          // has it, and one more user whose primary group is the saver's.
          platform::SystemAccounts accounts;
          accounts.user = [=](uid_t id) -> std::optional<platform::UserAccount> {
            if (id != saver) return std::nullopt;
            return platform::UserAccount{"saver", saver, saver};
          };
          accounts.users = [=]() -> std::optional<std::vector<platform::UserAccount>> {
            return std::vector<platform::UserAccount>{{"saver", saver, saver}, {"other", 4243, saver}};
          };
          accounts.group = [=](gid_t id) -> std::optional<platform::GroupAccount> {
            if (id != saver) return std::nullopt;
            return platform::GroupAccount{"saver", {}};
          };
          platform::SetSystemAccounts(std::move(accounts));
          break;
        }
        case kOverflowConfig: {
          folder("/tmp/.config", kNobody, 01777);
          // A namespace that maps the super-user alone: every other user's
          // files show as the overflow id's.
          platform::SystemAccounts accounts;
          accounts.systemFile = [](const std::string& path) -> std::string {
            if (path == "/proc/self/uid_map") return "0 0 1\n";
            if (path == "/proc/sys/kernel/overflowuid") return "65534\n";
            return {};
          };
          platform::SetSystemAccounts(std::move(accounts));
          break;
        }
      }
      const auto theirs = [] {
        std::vector<std::string> names;
        for (const char* folder : {"/tmp/theirs", "/tmp/.config", "/tmp/.config/qelmar6"}) {
          struct stat info;
          if (lstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != kNobody) continue;
          for (const std::string& name : FolderNames(folder)) names.push_back(std::string(folder) + "/" + name);
        }
        return names;
      };
      const std::vector<std::string> theirsBefore = theirs();
      const std::string path = "/tmp/work/image.bin";
      const std::string old(5000, 'o');
      WriteFile(path, old);
      if (link(path.c_str(), "/tmp/work/second.bin") != 0 || chown(path.c_str(), saver, saver) != 0) {
        _exit(kNoNamespace);
      }
      unsetenv("QELMAR6_HOME");
      unsetenv("XDG_CONFIG_HOME");
      if (c.home) {
        setenv("HOME", c.home, 1);
      } else {
        unsetenv("HOME");
      }
      if (saver != 0 && (setgroups(0, nullptr) != 0 || setresgid(saver, saver, saver) != 0 ||
                         setresuid(saver, saver, saver) != 0)) {
        _exit(kNoNamespace);
      }
      const platform::SaveResult result = platform::ReplaceFileContent(path, std::string(6000, 'n'));
      int found = (result.saved ? kSaved : 0) | (result.oldContentNotKept ? kNotKept : 0);
      const std::string now = ReadFile(path);
      found |= now == old ? kOldFile : now == std::string(6000, 'n') ? kNewFile : 0;
      if (theirs() == theirsBefore) found |= kTheirsUntouched;
      bool own = true;
      if (c.userFolder) {
        for (std::string made = c.userFolder; made != "/tmp"; made = made.substr(0, made.rfind('/'))) {
          struct stat info;
          const bool there = made == "/tmp/home" || made == "/tmp/mine";  // before the save
          own = own && stat(made.c_str(), &info) == 0 && info.st_uid == saver &&
                (there || (info.st_mode & 07777) == 0700);
        }
        own = own && FolderNames(c.userFolder).empty();  // the copy went once the save was whole
      }
      if (own) found |= kFoldersOwn;
      _exit(found);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int found = WEXITSTATUS(status);
    if (found == kNoNamespace) GTEST_SKIP() << "no mount namespace of its own here";
    if (found == kNoAcl) {
      withoutAcls = true;
      continue;
    }
    const int expected = c.userFolder ? kSaved | kNewFile | kFoldersOwn | kTheirsUntouched
                                      : kNotKept | kOldFile | kFoldersOwn | kTheirsUntouched;
    EXPECT_EQ(found, expected) << "saved 1, not kept 2, old file 4, new file 8, folders the saver's 16, "
                                  "the other user's folders untouched 32";
  }
  if (withoutAcls) GTEST_SKIP() << "tmpfs keeps no access control lists here";
}

const std::vector<std::string> kProgramFiles = {"qelmar6screen.qel", "qelmar6start.tab"};

// The temporary files of saves of `name` in `folder`, by the pattern the saver
// makes them with.
std::vector<std::string> TemporariesOf(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& entry : FolderNames(folder)) {
    if (entry.size() == name.size() + 8 && entry.starts_with("." + name + ".")) found.push_back(entry);
  }
  return found;
}

// A save of `path` (a new content, part written) whose process is ended by
// SIGKILL before it is committed.
void KillSaveBeside(const std::string& path) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::FileReplacement replacement(path);
    if (!replacement.Opened() || !replacement.Write("the new content, part of it")) _exit(3);
    std::fflush(replacement.Stream());
    raise(SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not ended before its commit";
}

// A save of `path` in progress in another process: it has made its temporary
// file and waits, holding it, until the object goes; then it commits.
class SaveInProgress {
 public:
  explicit SaveInProgress(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(goOn_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      platform::FileReplacement replacement(path);
      if (!replacement.Opened() || !replacement.Write("saved while the start ran")) _exit(3);
      (void)!write(ready[1], "r", 1);
      char word;
      (void)!read(goOn_[0], &word, 1);
      _exit(replacement.Commit() ? 0 : 5);
    }
    close(ready[1]);
    char word;
    started_ = child_ > 0 && read(ready[0], &word, 1) == 1;
    close(ready[0]);
  }
  ~SaveInProgress() { Finish(); }
  SaveInProgress(const SaveInProgress&) = delete;
  SaveInProgress& operator=(const SaveInProgress&) = delete;

  bool Started() const { return started_; }
  // Lets the save commit; whether it saved.
  bool Finish() {
    if (child_ <= 0) return false;
    (void)!write(goOn_[1], "g", 1);
    int status = 0;
    const bool saved = waitpid(child_, &status, 0) == child_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    child_ = -1;
    close(goOn_[0]);
    close(goOn_[1]);
    return saved;
  }

 private:
  pid_t child_ = -1;
  int goOn_[2] = {-1, -1};
  bool started_ = false;
};

class UnfinishedSavesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetProgramState(); }
  void TearDown() override { platform::ResetProgramState(); }
  TempDir folder;
};

TEST(TemporaryNameTest, IsTheNameADotTheFileADotAndSixLettersOrDigits) {
  EXPECT_TRUE(platform::IsTemporaryNameOf(".qelmar6start.tab.aZ09Xy", "qelmar6start.tab"));
  EXPECT_TRUE(platform::IsTemporaryNameOf(".qelmar6screen.qel.000000", "qelmar6screen.qel"));
  EXPECT_FALSE(platform::IsTemporaryNameOf(".qelmar6start.tab.aZ09X", "qelmar6start.tab"));
  EXPECT_FALSE(platform::IsTemporaryNameOf(".qelmar6start.tab.aZ09Xyz", "qelmar6start.tab"));
  EXPECT_FALSE(platform::IsTemporaryNameOf(".qelmar6start.tab.aZ-9Xy", "qelmar6start.tab"));
  EXPECT_FALSE(platform::IsTemporaryNameOf(".qelmar6start.tab.aZ.9Xy", "qelmar6start.tab"));
  EXPECT_FALSE(platform::IsTemporaryNameOf("qelmar6start.tab.aZ09Xy.", "qelmar6start.tab"));
  EXPECT_FALSE(platform::IsTemporaryNameOf(".qelmar6start.tabXaZ09Xy", "qelmar6start.tab"));
  EXPECT_FALSE(platform::IsTemporaryNameOf(".QELMAR6START.TAB.aZ09Xy", "qelmar6start.tab"));
  EXPECT_FALSE(platform::IsTemporaryNameOf(".image.bin.aZ09Xy", "qelmar6start.tab"));
  EXPECT_FALSE(platform::IsTemporaryNameOf("..aZ09Xy", ""));
  // Letters beyond ASCII are not among mkstemp's.
  EXPECT_FALSE(platform::IsTemporaryNameOf(".qelmar6start.tab.aZ09X\xC3", "qelmar6start.tab"));
}

// Both program files are saved, each save killed before its rename: the next
// start's cleaning removes both temporaries, and the files themselves (their
// older content) stay as they were.
TEST_F(UnfinishedSavesTest, AKilledSavesTemporaryGoesAndTheFileStays) {
  for (const std::string& name : kProgramFiles) {
    WriteFile(folder / name, "the older " + name);
    KillSaveBeside(folder / name);
    ASSERT_EQ(TemporariesOf(folder.path(), name).size(), 1u) << "the killed save left no temporary file of " << name;
  }
  const std::vector<std::string> left = {TemporariesOf(folder.path(), kProgramFiles[0])[0],
                                         TemporariesOf(folder.path(), kProgramFiles[1])[0]};
  std::vector<std::string> removed = platform::RemoveUnfinishedSaves(folder.path(), kProgramFiles);
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, left);
  EXPECT_EQ(FolderNames(folder.path()), kProgramFiles);
  for (const std::string& name : kProgramFiles) EXPECT_EQ(ReadFile(folder / name), "the older " + name);
}

// A save in progress in another process holds its temporary file: it stays,
// and the save then finishes.
TEST_F(UnfinishedSavesTest, ASaveInProgressInAnotherProcessKeepsItsTemporary) {
  const std::string name = "qelmar6start.tab";
  WriteFile(folder / name, "the older settings");
  SaveInProgress save(folder / name);
  ASSERT_TRUE(save.Started());
  const std::vector<std::string> temporaries = TemporariesOf(folder.path(), name);
  ASSERT_EQ(temporaries.size(), 1u);
  EXPECT_TRUE(platform::RemoveUnfinishedSaves(folder.path(), kProgramFiles).empty());
  EXPECT_EQ(TemporariesOf(folder.path(), name), temporaries);
  EXPECT_TRUE(save.Finish());
  EXPECT_EQ(ReadFile(folder / name), "saved while the start ran");
  EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{name});
}

// A lock held through another open of the file (its own open file
// description, as another process has one) keeps the temporary file; once it
// is let go, the file goes.
TEST_F(UnfinishedSavesTest, ATemporaryWhoseLockIsHeldStaysUntilItIsLetGo) {
  const std::string temporary = ".qelmar6screen.qel.Held01";
  WriteFile(folder / temporary, "part of a project");
  const int held = open((folder / temporary).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(platform::RemoveUnfinishedSaves(folder.path(), kProgramFiles).empty());
  EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{temporary});
  // A shared lock (a reader's) holds it as well.
  ASSERT_EQ(flock(held, LOCK_SH | LOCK_NB), 0);
  EXPECT_TRUE(platform::RemoveUnfinishedSaves(folder.path(), kProgramFiles).empty());
  EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{temporary});
  ASSERT_EQ(flock(held, LOCK_UN), 0);
  EXPECT_EQ(platform::RemoveUnfinishedSaves(folder.path(), kProgramFiles), std::vector<std::string>{temporary});
  EXPECT_TRUE(FolderNames(folder.path()).empty());
  close(held);
}

// A temporary goes only while its name still holds the file found unheld:
// where, once it is held, it is renamed away and another file takes its name,
// both stay.
TEST_F(UnfinishedSavesTest, ATemporaryGoesOnlyWhileItsNameHoldsIt) {
  const std::string temporary = ".qelmar6start.tab.Taken1";
  WriteFile(folder / temporary, "part of the settings");
  platform::SetLeftoverRemovalPause([&](const std::string& entry) {
    std::filesystem::rename(folder / entry, folder / "moved");
    WriteFile(folder / entry, "another's file");
  });
  EXPECT_TRUE(platform::RemoveUnfinishedSaves(folder.path(), kProgramFiles).empty());
  platform::SetLeftoverRemovalPause(nullptr);
  EXPECT_EQ(FolderNames(folder.path()), (std::vector<std::string>{temporary, "moved"}));
  EXPECT_EQ(ReadFile(folder / temporary), "another's file");
  EXPECT_EQ(ReadFile(folder / "moved"), "part of the settings");
}

// Only a regular file of the exact form goes: a link of that form (to a file,
// to a temporary nobody holds, or to nothing), a folder of that form (and what
// it holds), names with five or seven letters, another character among the
// six, another file's temporary name, and the program's files themselves stay.
TEST_F(UnfinishedSavesTest, NothingButAnUnheldRegularFileOfTheFormIsRemoved) {
  const std::vector<std::string> kept = {
      "qelmar6screen.qel",
      "qelmar6start.tab",
      ".qelmar6start.tab.abcde",
      ".qelmar6start.tab.abcdefg",
      ".qelmar6start.tab.abc_ef",
      ".qelmar6start.tab.abc.ef",
      "qelmar6start.tab.abcdef",
      ".qelmar6start.tabXabcdef",
      ".QELMAR6START.TAB.abcdef",
      ".image.bin.abcdef",
      ".qelmar6start.tab",
      "image.bin",
      "image.bin.before-save-20240506-070809",
  };
  for (const std::string& name : kept) WriteFile(folder / name, name);
  // A link of the form to a file of the user's (which it must not lose), one to
  // a temporary file of the form that is held by nobody, and one to nothing.
  WriteFile(folder / "elsewhere/settings", "the user's own");
  ASSERT_EQ(symlink((folder / "elsewhere/settings").c_str(), (folder / ".qelmar6start.tab.Link01").c_str()), 0);
  ASSERT_EQ(symlink(".qelmar6screen.qel.Real01", (folder / ".qelmar6screen.qel.Link02").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (folder / ".qelmar6screen.qel.Link03").c_str()), 0);
  WriteFile(folder / ".qelmar6screen.qel.Real01", "a killed save's");
  // A folder of the form, with a file inside.
  WriteFile(folder / ".qelmar6screen.qel.Dir001/inside", "kept");
  // A named pipe of the form: not a file to open.
  ASSERT_EQ(mkfifo((folder / ".qelmar6start.tab.Fifo01").c_str(), 0600), 0);

  std::vector<std::string> before = FolderNames(folder.path());
  const std::vector<std::string> removed = platform::RemoveUnfinishedSaves(folder.path(), kProgramFiles);
  EXPECT_EQ(removed, std::vector<std::string>{".qelmar6screen.qel.Real01"});
  before.erase(std::find(before.begin(), before.end(), ".qelmar6screen.qel.Real01"));
  EXPECT_EQ(FolderNames(folder.path()), before);
  for (const std::string& name : kept) EXPECT_EQ(ReadFile(folder / name), name);
  EXPECT_EQ(ReadFile(folder / "elsewhere/settings"), "the user's own");
  EXPECT_EQ(ReadFile(folder / ".qelmar6screen.qel.Dir001/inside"), "kept");
  struct stat link;
  EXPECT_EQ(lstat((folder / ".qelmar6start.tab.Link01").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

// Only the names asked for: another file's temporary of the same form stays
// when that file is not named, and goes when it is.
TEST_F(UnfinishedSavesTest, OnlyTheTemporariesOfTheFilesNamedGo) {
  WriteFile(folder / ".image.bin.abc123", "another file's save");
  WriteFile(folder / ".qelmar6start.tab.abc123", "the settings' save");
  EXPECT_EQ(platform::RemoveUnfinishedSaves(folder.path(), {"qelmar6start.tab"}),
            std::vector<std::string>{".qelmar6start.tab.abc123"});
  EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{".image.bin.abc123"});
  EXPECT_TRUE(platform::RemoveUnfinishedSaves(folder.path(), {}).empty());
  EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{".image.bin.abc123"});
}

// A folder that is not there, or is a file, removes nothing and fails nothing.
TEST_F(UnfinishedSavesTest, AMissingFolderRemovesNothing) {
  EXPECT_TRUE(platform::RemoveUnfinishedSaves(folder / "missing", kProgramFiles).empty());
  WriteFile(folder / "file", "a file");
  EXPECT_TRUE(platform::RemoveUnfinishedSaves(folder / "file", kProgramFiles).empty());
  EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{"file"});
}

}  // namespace
