// What the log says of the temporary files that unfinished saves and Restores
// left beside a file: when the file is opened, and at the start, beside every
// file a record of the user folder names.
#include "app/data_file_loading.h"
#include "app/leftovers_beside.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/data_file_saving.h"
#include "app/disp_run.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/program_start.h"
#include "modules/common/module_services.h"
#include "platform/file_replacement.h"
#include "platform/language.h"
#include "platform/platform_test_support.h"
#include "platform/state_reset.h"
#include "support/fixture.h"
#include "support/in_place_faults.h"
#include "support/killed_save.h"
#include "support/lock_holder.h"
#include "support/programmer_model.h"

namespace {

using Items = std::vector<std::string>;
using platform_test::ReadFile;
using platform_test::WriteFile;

constexpr const char* kStamp = ".before-save-20240506-070809";

// The line naming a leftover, as the user reads it in each language.
std::string EnglishLine(const std::string& leftover, const std::string& file, size_t length) {
  return leftover + " was left beside " + file +
         " by a save or a Restore of that file that did not finish (or another program put it there). It holds " +
         std::to_string(length) +
         " bytes: not what the file holds, nor what any kept copy holds. It is left as it is: to let it go, delete "
         "it; if it holds the content you want, copy it over the file by hand.";
}
std::string ChineseLine(const std::string& leftover, const std::string& file, size_t length) {
  return leftover + " 是 " + file + " 的一次未完成的保存或恢复留在它旁边的（也可能是另一个程序放在那里的）。它保存着 " +
         std::to_string(length) +
         " 字节，既不是该文件现在的内容，也不是任何保留的副本的内容。它保持原样：要放弃它，请删除它；如果它保存的是你"
         "想要的内容，请手动把它复制过去覆盖该文件。";
}

class LeftoverLinesTest : public qeltest::BareProgramFixture {
 protected:
  void SetUp() override {
    BareProgramFixture::SetUp();
    model.Install();
    programmer.driverVersion = 1;  // no programmer: the start-up stops short of connecting
    start.currentDirectory = folder.path();
  }

  // The main window's start-up steps, as a start runs them, in `language`
  // (started from another folder than the recorded one, it says first that it
  // registers the file types).
  void StartUp(uint32_t language) {
    DestroyAllForms();
    platform::ResetProgramState();
    model.Install();
    ui.ClearMessages();
    start.languageId = language;
    CreateForm(MainForm);
    CreateForm(DispRun1);
    MainForm->StartUp(start);
  }

  // A pair of the user folder that a save in place of the file at `path` left
  // when it was ended: its copy holds `old`, and its record says the save was
  // to write `saved`.
  void Pair(const std::string& path, const std::string& old, const std::string& saved) const {
    const std::string name = std::filesystem::path(path).filename().string() + kStamp;
    WriteFile(userFolder + name, old);
    WriteFile(userFolder + name + ".path", qeltest::RecordText(old, saved, path));
  }

  Items UserFolderNames() const {
    Items names;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  size_t CountLines(const std::string& line) const {
    const Items log = LogLines();
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
  }

  platform_test::TempDir folder;
  ProgramStart start;
  qeltest::ProgrammerModel model{programmer, "qel6640 ver3.10"};
};

// Opening a file names, in the program's language, each leftover beside it
// whose content is kept nowhere else; one whose content the file holds goes,
// and one a save in progress holds is not named.
TEST_F(LeftoverLinesTest, TheOpenNamesALeftoverInBothLanguages) {
  const std::string path = folder / "image.bin";
  const std::string part = "part of the new content";
  const std::string leftover = folder / ".image.bin.Ab12Cd";
  CreateForm(MainForm);
  for (const int language : {0, 1}) {
    SCOPED_TRACE(language);
    ClearLog();
    WriteFile(path, "the file's content");
    WriteFile(leftover, part);
    WriteFile(folder / ".image.bin.Same01", "the file's content");
    WriteFile(folder / ".image.bin.Held01", "a save in progress");
    qeltest::LockHeldElsewhere lock(folder / ".image.bin.Held01", qeltest::LockHeldElsewhere::kFlock);
    ASSERT_TRUE(lock.Held());
    languageFlag = language;
    TellLeftoversBeside(path);
    EXPECT_EQ(LogLines(), Items{language ? ChineseLine(leftover, path, part.size())
                                         : EnglishLine(leftover, path, part.size())});
    EXPECT_EQ(ReadFile(leftover), part);
    EXPECT_EQ(ReadFile(path), "the file's content");
    EXPECT_FALSE(std::filesystem::exists(folder / ".image.bin.Same01"));
    EXPECT_EQ(ReadFile(folder / ".image.bin.Held01"), "a save in progress");
  }
}

// Opening the file names the leftover beside it too, before it loads, and
// clears one whose content the file holds.
TEST_F(LeftoverLinesTest, OpeningTheFileNamesTheLeftoverBesideIt) {
  const std::string path = folder / "image.bin";
  const std::string part = "part of the new content";
  const std::string leftover = folder / ".image.bin.Ab12Cd";
  CreateForm(MainForm);
  ClearLog();
  WriteFile(path, "the file's content");
  WriteFile(leftover, part);
  WriteFile(folder / ".image.bin.Same01", "the file's content");
  languageFlag = 0;
  EXPECT_TRUE(AskAboutKeptCopy(path));
  EXPECT_EQ(LogLines(), Items{EnglishLine(leftover, path, part.size())});
  EXPECT_EQ(ReadFile(leftover), part);
  EXPECT_FALSE(std::filesystem::exists(folder / ".image.bin.Same01"));
}

// The start names, in the program's language, a leftover beside a file a
// record of the user folder names, after the judgement of the copies; one
// whose content a kept copy holds goes.
TEST_F(LeftoverLinesTest, TheStartNamesALeftoverBesideARecordedFileInBothLanguages) {
  const std::string path = folder / "image.bin";
  const std::string leftover = folder / ".image.bin.Ab12Cd";
  const std::string damaged = "what a save in place ended partway left";
  const std::string old = "the content that save began from";
  const std::string part = "part of what a Restore was putting back";
  const struct {
    uint32_t language;
    std::string line;
  } cases[] = {
      {platform::kLanguageEnglishUs, EnglishLine(leftover, path, part.size())},
      {platform::kLanguageChineseSimplified, ChineseLine(leftover, path, part.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    WriteFile(path, damaged);
    Pair(path, old, "the content that save meant to write");
    WriteFile(leftover, part);
    WriteFile(folder / ".image.bin.Kept01", old);
    StartUp(c.language);
    EXPECT_EQ(CountLines(c.line), 1u);
    // The line comes after what the judgement said of the copy.
    const Items log = LogLines();
    const auto named = std::find(log.begin(), log.end(), c.line);
    const auto copyNamed = std::find_if(
        log.begin(), log.end(), [&](const std::string& line) { return line.find(userFolder) != std::string::npos; });
    ASSERT_NE(named, log.end()) << "the leftover was not named";
    ASSERT_NE(copyNamed, log.end()) << "the copy was not named";
    EXPECT_LT(copyNamed, named) << "the copy was not named before the leftover";
    EXPECT_EQ(ReadFile(leftover), part);
    EXPECT_EQ(ReadFile(path), damaged);
    EXPECT_FALSE(std::filesystem::exists(folder / ".image.bin.Kept01"));
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
    std::filesystem::remove(leftover);
  }
}

// A Restore ended after it exchanged the names, before it removed the
// temporary one, left there what the file held before, and the kept content
// at the path: the start removes the pair without a word (the file holds its
// old content), and names the leftover, which is left.
TEST_F(LeftoverLinesTest, ARestoreEndedAfterItsExchangeLeavesThePreviousContentNamedAtTheStart) {
  const std::string path = folder / "image.bin";
  const std::string leftover = folder / ".image.bin.Xy12Ab";
  const std::string old = "the content the save began from";
  const std::string damaged = "what the save ended partway left, and the Restore replaced";
  WriteFile(path, old);
  Pair(path, old, "the content the save meant to write");
  WriteFile(leftover, damaged);
  StartUp(platform::kLanguageEnglishUs);
  EXPECT_TRUE(UserFolderNames().empty()) << "the pair of a file that holds its old content stayed";
  EXPECT_EQ(LogLines(), (Items{"Update Registry", EnglishLine(leftover, path, damaged.size())}));
  EXPECT_EQ(ReadFile(leftover), damaged);
  EXPECT_EQ(ReadFile(path), old);
}

// A Restore of a file with one name, ended at each step of its rename: just
// before the exchange, its temporary file holds the kept content, which the
// copy holds too: the start removes it, and the pair stays, for the open to
// offer again. Just after it, the temporary name holds what the file held
// before, kept nowhere else: the start names it and leaves it, and the pair
// goes without a word (the file holds the kept content, in the new file the
// pair was told of).
TEST_F(LeftoverLinesTest, ARestoreEndedAtEachStepOfItsRenameLeavesNothingUnnamed) {
  const std::string path = folder / "image.bin";
  const std::string old = "the content the save began from";
  const std::string damaged = "what the save ended partway left";
  for (const bool exchanged : {false, true}) {
    SCOPED_TRACE(exchanged ? "after the exchange" : "before the exchange");
    WriteFile(path, damaged);
    Pair(path, old, "the content the save meant to write");
    const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
    ASSERT_TRUE(left.has_value());
    ASSERT_TRUE(qeltest::EndRestoreAtItsExchange(*left, exchanged)) << "the Restore did not reach its rename";
    Items leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.path().filename().string().starts_with(".image.bin.")) leftovers.push_back(entry.path());
    }
    ASSERT_EQ(leftovers.size(), 1u) << "the Restore left no temporary file";
    StartUp(platform::kLanguageEnglishUs);
    if (exchanged) {
      EXPECT_EQ(CountLines(EnglishLine(leftovers[0], path, damaged.size())), 1u);
      EXPECT_EQ(ReadFile(leftovers[0]), damaged);
      EXPECT_EQ(ReadFile(path), old);
      EXPECT_TRUE(UserFolderNames().empty());
    } else {
      EXPECT_FALSE(std::filesystem::exists(leftovers[0])) << "a leftover the copy holds stayed";
      EXPECT_EQ(ReadFile(path), damaged);
      EXPECT_EQ(UserFolderNames().size(), 2u) << "the pair went";
      EXPECT_TRUE(platform::CopyKeptBesideDamagedFile(path).left.has_value());
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove(entry.path());
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
  }
}

// A save beside the file ended before its rename left its temporary file,
// holding part of the new content: the next start names it and leaves it, and
// the file is as it was.
TEST_F(LeftoverLinesTest, ASaveBesideKilledBeforeItsRenameIsNamedAtTheNextStart) {
  const std::string path = folder / "image.bin";
  const std::string old = "the content an earlier save in place began from";
  WriteFile(path, old);
  // An earlier save in place of it that did not finish: a record names it.
  Pair(path, old, "the content that save meant to write");
  const std::string part = "part of the new content";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::FileReplacement replacement(path);
    if (!replacement.Opened() || !replacement.Write(part)) _exit(3);
    std::fflush(replacement.Stream());
    raise(SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not ended before its rename";
  std::vector<std::string> temporaries;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().filename() != "image.bin") temporaries.push_back(entry.path());
  }
  ASSERT_EQ(temporaries.size(), 1u) << "the save left no temporary file beside the file";
  const std::string leftover = temporaries[0];

  StartUp(platform::kLanguageEnglishUs);
  EXPECT_EQ(LogLines(), (Items{"Update Registry", EnglishLine(leftover, path, part.size())}));
  EXPECT_EQ(ReadFile(leftover), part);
  EXPECT_EQ(ReadFile(path), old);
}

}  // namespace
