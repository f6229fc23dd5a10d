// The temporary files that saves beside a file leave when their process is
// ended before the rename: those nobody holds go, nothing else does.
#include "platform/unfinished_saves.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/platform_test_support.h"
#include "platform/state_reset.h"

namespace {

using platform_test::ReadFile;
using platform_test::TempDir;
using platform_test::WriteFile;

const std::vector<std::string> kProgramFiles = {"qelmar6screen.qel", "qelmar6start.tab"};

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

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
