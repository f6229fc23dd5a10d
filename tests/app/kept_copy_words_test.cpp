// What the program tells the user of a copy a killed save kept, from the
// start to the box of an open and Restore's second question, and what each
// answer leaves: the open that waits for another window's box, the box's hold
// of its copy from one question to the next, the question's words at the
// moment it asks, a moved file named where it is, the leftovers beside a file,
// and the user's paths from a crash to the copy put back, end to end.
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/data_file_loading.h"
#include "app/data_file_saving.h"
#include "app/disp_run.h"
#include "app/file_format.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/program_start.h"
#include "app/shell_globals.h"
#include "app/start_file.h"
#include "platform/clock.h"
#include "platform/file_replacement.h"
#include "platform/kept_copy.h"
#include "platform/language.h"
#include "platform/state_reset.h"
#include "platform/platform_test_support.h"
#include "support/fixture.h"
#include "support/in_place_faults.h"
#include "support/killed_save.h"

namespace {

using qeltest::KillPoint;
using qeltest::KillSave;
using qeltest::MomentOf;
using platform_test::ReadFile;
using platform_test::WriteFile;

// The choices of the box, by their place among its four buttons.
constexpr int kRestore = 0;
constexpr int kCancel = 3;

// When the saves and Restores of these tests begin, as the names of their
// copies give them and as the words say them.
constexpr const char* kFirstSaveAt = "2024-05-06 07:08:09";  // qeltest::kCopyMomentText
constexpr const char* kNextSaveMoment = "20240506-073000";
constexpr const char* kNextSaveAt = "2024-05-06 07:30:00";
constexpr const char* kLaterSaveMoment = "20240506-080000";
constexpr const char* kLaterSaveAt = "2024-05-06 08:00:00";
constexpr const char* kRestoreMoment = "20240506-090000";
constexpr const char* kRestoreAt = "2024-05-06 09:00:00";

// A save killed after its write, before the cut: a new content shorter than
// the old one leaves the file neither of them, and the save's mark says it
// had written.
const KillPoint kAfterTheWrite{KillPoint::kAtStage, platform::InPlaceStage::kWritten};

// A text of the program in the language `language` picks (0 English, 1
// Chinese), its "%s" filled with `names`; the language the program had stays.
std::string In(int language, const char* text, const std::vector<std::string>& names = {}) {
  const int32_t was = languageFlag;
  languageFlag = language;
  std::string picked = PickLanguageText(text, names);
  languageFlag = was;
  return picked;
}
// Sentences one after another, as the program puts them: a blank between two
// in English, nothing in Chinese.
std::string Sentences(int language, const std::vector<std::string>& sentences) {
  std::string text;
  for (const std::string& sentence : sentences) text += (text.empty() ? "" : language == 0 ? " " : "") + sentence;
  return text;
}

// Another window of the program, in a child process, whose box asks about the
// copy `left` names: it holds the copy (as the box does) until it is closed.
class WindowAskingAbout {
 public:
  explicit WindowAskingAbout(const platform::LeftCopy& left) {
    if (pipe(asking_) != 0 || pipe(done_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      const platform::ChosenCopy held(left);
      held.Asking(true);
      char byte = held.Held() ? 1 : 0;
      if (write(asking_[1], &byte, 1) != 1 || read(done_[0], &byte, 1) < 0) _exit(1);
      _exit(0);
    }
    char byte = 0;
    holds_ = child_ > 0 && read(asking_[0], &byte, 1) == 1 && byte == 1;
  }
  ~WindowAskingAbout() { Close(); }
  WindowAskingAbout(const WindowAskingAbout&) = delete;
  WindowAskingAbout& operator=(const WindowAskingAbout&) = delete;

  bool Holds() const { return holds_; }
  // The window's box is answered: it lets go of the copy (its process ends).
  void Close() {
    if (child_ <= 0) return;
    const char byte = 0;
    (void)!write(done_[1], &byte, 1);
    waitpid(child_, nullptr, 0);
    child_ = -1;
    for (int fd : {asking_[0], asking_[1], done_[0], done_[1]}) ::close(fd);
  }

 private:
  pid_t child_ = -1;
  int asking_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  bool holds_ = false;
};

// A third instance that takes the copy `copy` the very moment the box lets go
// of it: forked while the box holds the copy, it keeps the copy's open file
// (and so the box's hold, which it shares) and closes every other; were the
// box to let go, the copy would be held by this instance alone.
class InstanceWaitingForTheCopy {
 public:
  explicit InstanceWaitingForTheCopy(const std::string& copy) {
    struct stat copyInfo {};
    if (pipe(letGo_) != 0 || stat(copy.c_str(), &copyInfo) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      bool holds = false;
      for (int fd = 3; fd < 1024; ++fd) {
        struct stat info {};
        if (fd == letGo_[0] || fstat(fd, &info) != 0) continue;
        if (info.st_ino == copyInfo.st_ino && info.st_dev == copyInfo.st_dev) {
          holds = true;
        } else {
          ::close(fd);
        }
      }
      char byte;
      (void)!read(letGo_[0], &byte, 1);
      _exit(holds ? 0 : 1);
    }
  }
  ~InstanceWaitingForTheCopy() { End(); }
  InstanceWaitingForTheCopy(const InstanceWaitingForTheCopy&) = delete;
  InstanceWaitingForTheCopy& operator=(const InstanceWaitingForTheCopy&) = delete;

  // Ends it; whether it had the copy open, as the box's.
  bool End() {
    if (child_ <= 0) return false;
    (void)!write(letGo_[1], "g", 1);
    int status = 0;
    const bool ended = waitpid(child_, &status, 0) == child_;
    child_ = -1;
    ::close(letGo_[0]);
    ::close(letGo_[1]);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t child_ = -1;
  int letGo_[2] = {-1, -1};
};

// While it lives, this thread reads and writes files by their permission bits
// alone, as any user but the super-user does (its capabilities to pass them
// are put aside): a test run as root can then have a file it cannot read.
class AsAnOrdinaryUser {
 public:
  AsAnOrdinaryUser() {
    if (::geteuid() != 0) {
      ordinary_ = true;
      return;
    }
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    ordinary_ = lowered_;
  }
  ~AsAnOrdinaryUser() {
    if (lowered_) (void)::syscall(SYS_capset, &header_, saved_);
  }
  AsAnOrdinaryUser(const AsAnOrdinaryUser&) = delete;
  AsAnOrdinaryUser& operator=(const AsAnOrdinaryUser&) = delete;

  bool Ordinary() const { return ordinary_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
  bool ordinary_ = false;
};

class KeptCopyWordsTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    programmer.driverVersion = 1;  // no programmer: the start-up stops short of connecting
    char pattern[] = "/tmp/qel-words-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    path = folder + "/image.bin";
    second = folder + "/second.bin";
    copy = userFolder + "image.bin.before-save-" + qeltest::kCopyMomentText;
    old.resize(40000);
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7 % 251);
  }
  void TearDown() override {
    platform::SetLocalTimeSource({});
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    ProgramFixture::TearDown();
  }

  // The file with its old content and a second name (so that its saves go in
  // place, keeping a copy), then its save killed after its write.
  void CrashedSave() {
    WriteFile(path, old);
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(KillSave(path, content, kAfterTheWrite));
    ASSERT_TRUE(ReadFile(copy) == old);
  }

  // A save beside the file `file` (one name: by rename) killed before its
  // rename, having written `part`: the temporary file it left beside it.
  std::string SaveBesideKilledBeforeItsRename(const std::string& file, const std::string& part) {
    const pid_t child = fork();
    if (child == 0) {
      platform::FileReplacement replacement(file);
      if (!replacement.Opened() || !replacement.Write(part)) _exit(3);
      std::fflush(replacement.Stream());
      raise(SIGKILL);
      _exit(4);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not ended before its rename";
    const std::string name = std::filesystem::path(file).filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
      if (entry.path().filename().string().starts_with("." + name + ".")) return entry.path();
    }
    ADD_FAILURE() << "the save left nothing beside the file";
    return {};
  }

  // The file (its old content, one name) used last, as the recent list
  // says, and a save beside it killed before its rename, having written
  // `part`: the leftover it left beside it.
  std::string LeftoverBesideRecentFile(const std::string& part) {
    WriteFile(path, old);
    const std::string leftover = SaveBesideKilledBeforeItsRename(path, part);
    RememberRecentFiles({path});
    return leftover;
  }

  // The recent list the next start reads (the settings file the program
  // writes at its close): `files`, the first the latest.
  void RememberRecentFiles(const std::vector<std::string>& files) {
    std::ostringstream text;
    for (size_t i = 0; i < 4; ++i) WriteCString(text, i < files.size() ? files[i] : std::string(" "));
    WriteCString(text, kStartFileVersion);
    WriteCString(text, folder + "\\");
    text.put('\x0A');
    text.put('\0');
    WriteFile(userFolder + "qelmar6start.tab", text.str());
  }

  // The program starts again, as after a crash, in `language`; the lines of
  // its log that name the file, a copy or a leftover beside the file.
  std::vector<std::string> NextStart(uint32_t language) {
    std::vector<std::string> lines;
    for (const std::string& line : StartAgain(folder, language)) {
      if (line.find(folder) != std::string::npos || line.find(".before-save-") != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  // Opens `file` through the Open action (and the file-format dialog, OK,
  // where it loads), the boxes answered as scripted before (on `script`, the
  // ui the program has, where not the fixture's).
  void Open(const std::string& file, bool loads, ui::ScriptedBackend* script = nullptr) {
    ui::ScriptedBackend& boxes = script ? *script : ui;
    CreateForm(FileFormat);
    if (loads) {
      boxes.ExpectModal("FileFormat", [](ui::Form& form) { static_cast<TFileFormat&>(form).suiButtonOK->Click(); });
    }
    boxes.AnswerFileDialog(file);
    // A box the script did not foresee ends the open, and fails the test.
    try {
      MainForm->ToolOpen->Execute();
    } catch (const std::exception& unforeseen) {
      ADD_FAILURE() << unforeseen.what();
    }
    EXPECT_TRUE(boxes.ScriptConsumed());
  }

  // The names of the copies and records the user folder holds.
  std::vector<std::string> Pairs() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) {
      const std::string name = entry.path().filename();
      if (name.find(".before-save-") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Everything the test made goes, the settings file too.
  void PutAllAway() {
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove_all(entry.path());
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
  }

  // The program's clock moves on by half a second at each of its sleeps, and
  // `atSleep` runs there: its waits take no time.
  void WaitsTakeNoTime(std::function<void()> atSleep = nullptr) {
    platform::SetClockSource([this] { return now; });
    platform::SetSleepHook([this, atSleep](uint32_t) {
      now += 500;
      if (atSleep) atSleep();
    });
  }

  std::string folder;
  std::string path;    // the file
  std::string second;  // its second name
  std::string copy;    // the copy its first killed save keeps
  std::string old;     // what it held before
  // What that save meant to write.
  const std::string content = std::string(10000, 'n');
  uint32_t now = 0;
};

// The words a box adds after what it names: what each of its four choices does.
std::string FourChoices(int language) { return "\n\n" + In(language, kKeptCopyChoices); }

// An open of a file whose copy another window's box asks about says at once
// that it waits for that window, naming the copy, not that another program
// uses the file; where that window is done within the wait, the open's own
// box asks about the copy; where it still holds the copy once the wait is
// over, the open says to answer there first, and opens nothing: the file, the
// copy and its record stay. In both languages.
TEST_F(KeptCopyWordsTest, AnOpenWaitsForTheBoxOfAnotherWindowAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(CrashedSave());
  const std::string damaged = ReadFile(path);
  const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
  ASSERT_TRUE(left.has_value());
  const struct {
    int language;
    std::string waits;   // the log's line at once
    std::string cannot;  // what the open says once the wait is over
  } languages[] = {
      {0,
       copy + ", a copy kept for this file, is held by another window of this program, which asks what to do with "
              "it: the open waits for it, 15 seconds at most.",
       "Can not open the file! Another window of this program asks what to do with a copy kept for this file: "
       "answer there first, then open the file again. "},
      {1,
       copy + " 是为该文件保留的副本，它正被本程序的另一个窗口占用，该窗口正在询问如何处理它：打开将等待它，最多等待 "
              "15 秒。",
       "不能打开文件!本程序的另一个窗口正在询问如何处理为该文件保留的副本：请先在那里回答，然后再打开该文件。"},
  };
  for (const auto& language : languages) {
    for (const bool windowIsDone : {false, true}) {
      SCOPED_TRACE(std::string(language.language == 0 ? "English" : "Chinese") +
                   (windowIsDone ? ", the other window is done within the wait" : ", the other window holds on"));
      WindowAskingAbout window(*left);
      ASSERT_TRUE(window.Holds()) << "the other window does not hold the copy";
      languageFlag = language.language;
      ClearLog();
      ui.ClearMessages();
      now = 0;
      // The other window is answered five seconds into the wait.
      WaitsTakeNoTime([&] {
        if (windowIsDone && now >= 5000) window.Close();
      });
      if (windowIsDone) ui.AnswerMessage(ui::mrCustom + kCancel);
      Open(path, false);
      const std::vector<std::string> log = LogLines();
      EXPECT_EQ(std::count(log.begin(), log.end(), language.waits), 1) << "the open's wait is not named as it is";
      const std::vector<std::string> messages = MessageTexts();
      ASSERT_EQ(messages.size(), 1u);
      if (windowIsDone) {
        EXPECT_LT(now, 15000u) << "the open went on waiting for a window that was done";
        EXPECT_EQ(ui.Messages()[0].request.customButtons.size(), 4u) << "the open's box did not ask";
        EXPECT_EQ(messages[0],
                  Sentences(language.language,
                            {In(language.language, kKeptCopyFileAsLeft, {path, kFirstSaveAt}),
                             In(language.language, kKeptWholeIn, {copy}), In(language.language, kHowToRestoreFile)}) +
                      FourChoices(language.language));
      } else {
        EXPECT_GE(now, 15000u) << "the open gave up before the time it announced";
        EXPECT_EQ(messages[0], language.cannot);
      }
      EXPECT_TRUE(ReadFile(path) == damaged) << "the file was written";
      EXPECT_EQ(Pairs(), (std::vector<std::string>{std::filesystem::path(copy).filename().string(),
                                                   std::filesystem::path(copy).filename().string() + ".path"}));
      platform::SetClockSource({});
      platform::SetSleepHook({});
    }
  }
}

// The box holds its copy from one question to the next: after No to
// Restore's second question it asks again, and all the while no other
// instance can have the copy. Here a third instance would take it the very
// moment the box let go of it; the box's next Restore finds the copy still
// its own, asks again (the file holds what another program wrote) and, on
// Yes, puts it back.
TEST_F(KeptCopyWordsTest, TheBoxKeepsItsCopyFromOneQuestionToTheNext) {
  ASSERT_NO_FATAL_FAILURE(CrashedSave());
  NextStart(platform::kLanguageEnglishUs);
  qeltest::WriteAsAnotherProgram(path, "another program's");
  // Were the box's hold lost, the open would wait for the third instance: it
  // takes no time here, and ends in the open saying so.
  WaitsTakeNoTime();
  std::optional<InstanceWaitingForTheCopy> third;
  ui.ClearMessages();
  ui.AnswerMessage(ui::mrCustom + kRestore);
  ui.AnswerMessage(ui::mrNo, [&] { third.emplace(copy); });
  ui.AnswerMessage(ui::mrCustom + kRestore);
  ui.AnswerMessage(ui::mrYes);
  Open(path, true);
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->End()) << "the third instance did not share the box's hold";
  const std::vector<std::string> messages = MessageTexts();
  ASSERT_EQ(messages.size(), 4u) << (messages.empty() ? std::string() : messages.back());
  EXPECT_EQ(messages[2], messages[0]) << "the box did not ask again as it asked first";
  EXPECT_EQ(messages[3], messages[1]) << "Restore did not ask again as it asked first";
  EXPECT_TRUE(messages[1].starts_with("Put the content of " + copy + " back over " + path + "?")) << messages[1];
  EXPECT_TRUE(ReadFile(path) == old) << "the copy was not put back";
  EXPECT_EQ(Pairs(), std::vector<std::string>{});
  EXPECT_EQ(now, 0u) << "the open waited";
}

// Restore's second question says what the file holds when it asks, not what
// the box showed: while the box is up, another window saves the file; the box
// says the file changed since it asked, names that save, and Restore's
// question names it too. No keeps the file as that save left it, and the copy.
// In both languages.
TEST_F(KeptCopyWordsTest, RestoresQuestionSaysWhatTheFileHoldsWhenItAsks) {
  const std::string otherWindowSaved = "what another window saved";
  for (const int language : {0, 1}) {
    SCOPED_TRACE(language == 0 ? "English" : "Chinese");
    ASSERT_NO_FATAL_FAILURE(CrashedSave());
    qeltest::WriteAsAnotherProgram(path, "another program's");
    RememberRecentFiles({path});
    NextStart(language == 0 ? platform::kLanguageEnglishUs : platform::kLanguageChineseSimplified);
    ui.ClearMessages();
    ui.AnswerMessage(ui::mrCustom + kRestore, [&] {
      const pid_t window = fork();
      ASSERT_GE(window, 0);
      if (window == 0) {
        platform::SetLocalTimeSource([] { return MomentOf(kLaterSaveMoment); });
        _exit(platform::ReplaceFileContent(path, otherWindowSaved).saved ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(window, &status, 0), window);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other window's save failed";
    });
    ui.AnswerMessage(ui::mrCustom + kRestore);
    ui.AnswerMessage(ui::mrNo);
    ui.AnswerMessage(ui::mrCustom + kCancel);
    Open(path, false);
    // What the box showed: the file changed since the killed save, by another
    // program; then what it holds now: what the other window's save wrote.
    const std::string changedSince =
        Sentences(language, {In(language, kKeptCopyFileChangedSince, {path, kFirstSaveAt}),
                             In(language, kKeptWholeIn, {copy}), In(language, kHowToRestoreFile)});
    const std::string holdsSaved =
        Sentences(language, {In(language, kKeptCopyFileHoldsSaved, {path, kFirstSaveAt, kLaterSaveAt}),
                             In(language, kKeptBeforeUnfinishedSave, {copy})});
    const std::string question = Sentences(
        language, {In(language, kRestoreQuestion, {copy, path}), In(language, kRestoreOverSaved, {kLaterSaveAt})});
    const auto asked = std::find_if(ui.Messages().begin(), ui.Messages().end(), [](const auto& message) {
      return message.request.buttons == ui::MessageButtons::YesNo;
    });
    ASSERT_NE(asked, ui.Messages().end()) << "Restore did not ask";
    EXPECT_EQ(asked->request.text, question);
    const std::vector<std::string> messages = MessageTexts();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], changedSince + FourChoices(language));
    EXPECT_EQ(messages[1], In(language, kFileChangedSinceAsked) + "\n\n" + holdsSaved + FourChoices(language));
    EXPECT_EQ(messages[2], question);
    EXPECT_EQ(ui.Messages()[2].request.defaultResult, ui::mrNo) << "Enter puts the copy back";
    EXPECT_EQ(messages[3], holdsSaved + FourChoices(language))
        << "after No, the box says what the file holds, and nothing changed since it asked";
    EXPECT_TRUE(ReadFile(path) == otherWindowSaved) << "No changed the file";
    EXPECT_TRUE(ReadFile(copy) == old) << "No changed the copy";
    EXPECT_TRUE(std::filesystem::exists(copy + ".path"));
    PutAllAway();
  }
}

// A file moved since its save was killed, used last where it is now (the
// recent list has it there), is named at the start where it is, with where it
// was when the save began: not as gone, nor with the advice to copy the copy
// to its old place. The pair stays for the open to ask about. In both
// languages.
TEST_F(KeptCopyWordsTest, AStartNamesAMovedFileWhereTheRecentListHasIt) {
  const std::string moved = folder + "/moved.bin";
  for (const int language : {0, 1}) {
    SCOPED_TRACE(language == 0 ? "English" : "Chinese");
    ASSERT_NO_FATAL_FAILURE(CrashedSave());
    ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
    const std::string damaged = ReadFile(moved);
    RememberRecentFiles({moved});
    const std::vector<std::string> lines =
        NextStart(language == 0 ? platform::kLanguageEnglishUs : platform::kLanguageChineseSimplified);
    // The rename changed the file since the save's last write.
    EXPECT_EQ(lines, std::vector<std::string>{
                         Sentences(language, {In(language, kKeptCopyFileChangedSince, {moved, kFirstSaveAt}),
                                              In(language, kKeptFileMovedFrom, {path}),
                                              In(language, kKeptWholeIn, {copy}), In(language, kHowToRestoreFile)})});
    const std::string gone = In(language, kKeptCopyFileGone, {path, kFirstSaveAt});
    const std::string putBack = In(language, kHowToPutFileBack);
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find(gone), std::string::npos) << "the moved file is named as gone";
      EXPECT_EQ(line.find(putBack), std::string::npos) << "the start advises to put back a file that is there";
    }
    EXPECT_TRUE(ReadFile(moved) == damaged);
    EXPECT_EQ(Pairs().size(), 2u) << "the pair went";
    PutAllAway();
  }
}

// A save beside a file the user used last (in the recent list), killed before
// its rename, with no pair kept for the file, left its temporary file beside
// it: the next start names it, and leaves it. Once a save in place of the
// file was killed too, the box of the open names the leftover after the copy.
// In both languages.
TEST_F(KeptCopyWordsTest, ALeftoverBesideARecentFileIsNamedAtTheStartAndInTheBox) {
  const std::string part = "part of the new content";
  for (const int language : {0, 1}) {
    SCOPED_TRACE(language == 0 ? "English" : "Chinese");
    const std::string leftover = LeftoverBesideRecentFile(part);
    ASSERT_FALSE(leftover.empty());
    const std::string named = In(language, kSaveLeftoverBeside, {leftover, path, std::to_string(part.size())});
    EXPECT_EQ(NextStart(language == 0 ? platform::kLanguageEnglishUs : platform::kLanguageChineseSimplified),
              std::vector<std::string>{named});
    EXPECT_EQ(Pairs(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(leftover), part) << "the leftover was not left as it was";
    EXPECT_TRUE(ReadFile(path) == old);

    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(KillSave(path, content, kAfterTheWrite));
    ui.ClearMessages();
    ui.AnswerMessage(ui::mrCustom + kCancel);
    Open(path, false);
    const std::string asLeft =
        Sentences(language, {In(language, kKeptCopyFileAsLeft, {path, kFirstSaveAt}),
                             In(language, kKeptWholeIn, {copy}), In(language, kHowToRestoreFile)});
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{asLeft + "\n\n" + named + FourChoices(language)});
    EXPECT_EQ(ReadFile(leftover), part);
    PutAllAway();
  }
}

// A leftover beside a recent file that cannot be read (the user may write it,
// not read it) is named at the start and at the open, with its length, as
// one whose content cannot be told; it is left as it is. In both languages.
TEST_F(KeptCopyWordsTest, ALeftoverThatCannotBeReadIsNamedAndLeft) {
  const std::string part = "part of the new content";
  for (const int language : {0, 1}) {
    SCOPED_TRACE(language == 0 ? "English" : "Chinese");
    const std::string leftover = LeftoverBesideRecentFile(part);
    ASSERT_FALSE(leftover.empty());
    ASSERT_EQ(chmod(leftover.c_str(), 0200), 0);
    std::vector<std::string> started;
    std::vector<std::string> opened;
    {
      const AsAnOrdinaryUser user;
      const int fd = ::open(leftover.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      if (!user.Ordinary() || fd >= 0) GTEST_SKIP() << "every file can be read here";
      started = NextStart(language == 0 ? platform::kLanguageEnglishUs : platform::kLanguageChineseSimplified);
      ClearLog();
      EXPECT_TRUE(AskAboutKeptCopy(path)) << "the open of a file nothing is kept for did not go on";
      opened = LogLines();
    }
    const std::string named =
        In(language, kSaveLeftoverBesideUnreadable, {leftover, path, std::to_string(part.size())});
    EXPECT_EQ(started, std::vector<std::string>{named});
    EXPECT_EQ(opened, std::vector<std::string>{named});
    EXPECT_EQ(ReadFile(leftover), part) << "the leftover was not left as it was";
    EXPECT_TRUE(ReadFile(path) == old);
    PutAllAway();
  }
}

// What the program says along a user's path, in one language.
struct Said {
  std::vector<std::string> start;  // the start's lines naming the file, a copy or a leftover beside the file
  std::string box;                 // the open's box
  std::string question;            // Restore's second question; empty: Restore puts the copy back at once
};

// The width a text takes on a terminal: two columns for a Chinese character.
size_t ColumnsOf(const std::string& text) {
  size_t columns = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte & 0xC0) == 0x80) continue;
    columns += byte >= 0xE0 ? 2 : 1;
  }
  return columns;
}

// `text` for a reader: folded at about 100 columns (at a blank where the line
// has one, else between two characters), each line after `indent`.
std::string Folded(const std::string& text, const std::string& indent) {
  constexpr size_t kColumns = 100;
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    while (ColumnsOf(line) > kColumns) {
      // The longest head of the line that fits, ended at a character's start.
      size_t cut = 0;
      for (size_t at = 1; at <= line.size(); ++at) {
        if (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) continue;
        if (ColumnsOf(line.substr(0, at)) > kColumns) break;
        cut = at;
      }
      const size_t blank = line.rfind(' ', cut);
      const bool atBlank = blank != std::string::npos && blank > cut / 2;
      out += indent + line.substr(0, atBlank ? blank : cut) + "\n";
      line = line.substr(atBlank ? blank + 1 : cut);
    }
    out += indent + line + "\n";
  }
  return out;
}

// The seven paths a user may take from a killed save to a copy put back, each
// driven end to end through the program: what the start says (in English, then
// in Chinese), what the open's box says, whether Restore asks first and what
// it asks; then No (the file and the copy stay as they were, the box asks
// again as it asked first) and Yes (the file holds what the copy held, and
// the pair is gone). The paths: a crash, then Restore at once; another
// program's writing after the crash, before the first start; the pair moved
// out of the user folder while the file is opened as it is and saved, then
// moved back; another window's finished save after the crash, then another
// program's writing; two crashes with a start between (the earlier copy); a
// save killed while it tells the other pairs what it wrote; a file with one
// name, whose Restore (by rename) was killed right after its exchange, then
// the later copy, whose words name that Restore. With QEL_PRINT_PATHS=1 the
// test prints, for each path, what the user reads and what each answer left.
TEST_F(KeptCopyWordsTest, EveryUsersPathFromACrashToTheCopyPutBack) {
  const bool printed = std::getenv("QEL_PRINT_PATHS") != nullptr && std::string(std::getenv("QEL_PRINT_PATHS")) == "1";
  const std::string nextCopy = userFolder + "image.bin.before-save-" + kNextSaveMoment;
  const std::string nextContent(8000, 'm');
  const std::string away = folder + "/away";
  ui::ScriptedBackend* script = &ui;  // the boxes of the path taken
  std::string firstLeft;              // what the first killed save left in the file
  std::string nextLeft;               // what the second killed save left in it
  std::string leftover;               // what a killed Restore left beside the file
  std::vector<std::string> firstStart;  // the lines of a start a path takes itself
  const std::string another = "another program's";
  const std::string userSaved = "what the user saved";
  const std::string windowSaved = "what another window saved";
  const std::string laterSaved = "what the later save wrote";
  // Each content by what it is, for the printed outcome.
  const auto whatItIs = [&](const std::string& bytes) -> std::string {
    if (bytes == old) return "the content before the first crash";
    if (bytes == firstLeft) return "what the first killed save left";
    if (bytes == nextLeft) return "what the second killed save left";
    if (bytes == another) return "what another program wrote";
    if (bytes == userSaved) return "what the user saved";
    if (bytes == windowSaved) return "what another window saved";
    if (bytes == laterSaved) return "what the later save wrote";
    return std::to_string(bytes.size()) + " bytes of unknown content";
  };
  const auto saveInAnotherWindow = [&](const std::string& bytes) {
    const pid_t window = fork();
    ASSERT_GE(window, 0);
    if (window == 0) {
      platform::SetLocalTimeSource([] { return MomentOf(kLaterSaveMoment); });
      _exit(platform::ReplaceFileContent(path, bytes).saved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(window, &status, 0), window);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other window's save failed";
  };
  const auto crash = [&] {
    ASSERT_NO_FATAL_FAILURE(KillSave(path, content, kAfterTheWrite));
    firstLeft = ReadFile(path);
  };
  const auto crashAgain = [&] {
    ASSERT_NO_FATAL_FAILURE(KillSave(path, nextContent, kAfterTheWrite, kNextSaveMoment));
    nextLeft = ReadFile(path);
  };
  const auto copyName = [](const std::string& kept) { return std::filesystem::path(kept).filename().string(); };
  const std::vector<std::string> firstPair = {copyName(copy), copyName(copy) + ".path"};
  const std::vector<std::string> nextPair = {copyName(nextCopy), copyName(nextCopy) + ".path"};
  // The words of a file the killed save left as it is, or changed since.
  const auto keptWhole = [&](int language, const char* found, const std::vector<std::string>& names) {
    return Sentences(language,
                     {In(language, found, names), In(language, kKeptWholeIn, {copy}), In(language, kHowToRestoreFile)});
  };
  const auto question = [&](int language, const std::string& from, const std::vector<std::string>& holds) {
    std::vector<std::string> sentences = {In(language, kRestoreQuestion, {from, path})};
    sentences.insert(sentences.end(), holds.begin(), holds.end());
    return Sentences(language, sentences);
  };
  const struct {
    const char* key;
    const char* name;
    std::function<void()> steps;  // from the file with its old content and two names to the start
    std::function<Said(int language)> says;
    std::string offered;                        // the copy the box asks about
    std::function<std::string()> offeredHolds;  // what it holds
    std::vector<std::string> pairsAfterYes;     // the pairs left once it is put back
  } paths[] = {
      {"a",
       "A crash, then Restore at once",
       crash,
       [&](int language) {
         const std::string words = keptWhole(language, kKeptCopyFileAsLeft, {path, kFirstSaveAt});
         return Said{{words}, words + FourChoices(language), ""};
       },
       copy,
       [&] { return old; },
       {}},
      {"b",
       "Another program writes the file after the crash, before the first start",
       [&] {
         crash();
         qeltest::WriteAsAnotherProgram(path, another);
       },
       [&](int language) {
         const std::string words = keptWhole(language, kKeptCopyFileChangedSince, {path, kFirstSaveAt});
         return Said{
             {words},
             words + FourChoices(language),
             question(language, copy, {In(language, kRestoreOverChangedSince), In(language, kRestoreReplacesIt)})};
       },
       copy,
       [&] { return old; },
       {}},
      {"c",
       "The copy and its record moved out of the user folder; the file opened as it is and saved; moved back",
       [&] {
         crash();
         std::filesystem::create_directory(away);
         for (const std::string& name : firstPair) std::filesystem::rename(userFolder + name, away + "/" + name);
         languageFlag = 0;
         Open(path, true, script);
         EXPECT_EQ(script->MessageTexts(), std::vector<std::string>{}) << "the open asked about a pair not there";
         platform::SetLocalTimeSource([] { return MomentOf(kLaterSaveMoment); });
         EXPECT_TRUE(platform::ReplaceFileContent(path, userSaved).saved) << "the user's save failed";
         platform::SetLocalTimeSource({});
         for (const std::string& name : firstPair) std::filesystem::rename(away + "/" + name, userFolder + name);
       },
       [&](int language) {
         const std::string words = keptWhole(language, kKeptCopyFileChangedSince, {path, kFirstSaveAt});
         return Said{
             {words},
             words + FourChoices(language),
             question(language, copy, {In(language, kRestoreOverChangedSince), In(language, kRestoreReplacesIt)})};
       },
       copy,
       [&] { return old; },
       {}},
      {"d",
       "Another window's save finishes after the crash, then another program writes the file",
       [&] {
         crash();
         saveInAnotherWindow(windowSaved);
         qeltest::WriteAsAnotherProgram(path, another);
       },
       [&](int language) {
         const std::string words =
             keptWhole(language, kKeptCopyFileChangedAfterSaved, {path, kFirstSaveAt, kLaterSaveAt});
         return Said{
             {words},
             words + FourChoices(language),
             question(language, copy,
                      {In(language, kRestoreOverChangedAfterSaved, {kLaterSaveAt}), In(language, kRestoreReplacesIt)})};
       },
       copy,
       [&] { return old; },
       {}},
      {"e", "Two crashes with a start between: the earlier copy",
       [&] {
         crash();
         NextStart(platform::kLanguageEnglishUs);
         crashAgain();
       },
       [&](int language) {
         const std::string earlier =
             Sentences(language, {In(language, kKeptCopyLaterSaveUnfinished, {path, kFirstSaveAt, kNextSaveAt}),
                                  In(language, kLaterSaveLeftFile), In(language, kLaterSaveCopy, {nextCopy}),
                                  In(language, kKeptWholeIn, {copy}), In(language, kHowToRestoreFile)});
         const std::string later = Sentences(
             language,
             {In(language, kKeptCopyFileAsLeft, {path, kNextSaveAt}),
              In(language, kKeptAfterEarlierSave, {nextCopy, In(language, kEarlierSaveCopyKept, {kFirstSaveAt, copy})}),
              In(language, kHowToRestoreFromLaterCopy)});
         return Said{{earlier, later},
                     earlier + FourChoices(language),
                     question(language, copy,
                              {In(language, kRestoreOverLaterSave, {kNextSaveAt, nextCopy}),
                               In(language, kLaterSaveLeftFile), In(language, kRestoreReplacesIt)})};
       },
       copy, [&] { return old; }, nextPair},
      {"f",
       "A later save killed once it told the other pairs what it wrote",
       [&] {
         crash();
         ASSERT_NO_FATAL_FAILURE(
             KillSave(path, laterSaved, {KillPoint::kAtStage, platform::InPlaceStage::kTold}, kLaterSaveMoment));
       },
       [&](int language) {
         // The program ended during that save: its content is whole, and it
         // is not told as finished.
         const std::string words =
             Sentences(language, {In(language, kKeptCopyFileHoldsWhole, {path, kFirstSaveAt, kLaterSaveAt}),
                                  In(language, kKeptBeforeUnfinishedSave, {copy})});
         return Said{{words},
                     words + FourChoices(language),
                     question(language, copy, {In(language, kRestoreOverWhole, {kLaterSaveAt})})};
       },
       copy,
       [&] { return old; },
       {}},
      {"g",
       "A file with one name: its Restore, by rename, killed right after its exchange; then the later copy",
       [&] {
         crash();
         crashAgain();
         ASSERT_EQ(unlink(second.c_str()), 0);
         const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
         ASSERT_TRUE(left.has_value());
         ASSERT_EQ(left->copy, copy) << "the box would not offer the earlier copy";
         platform::SetLocalTimeSource([] { return MomentOf(kRestoreMoment); });
         ASSERT_TRUE(qeltest::EndRestoreAtItsExchange(*left, true)) << "the Restore did not reach its exchange";
         platform::SetLocalTimeSource({});
         for (const auto& entry : std::filesystem::directory_iterator(folder)) {
           if (entry.path().filename().string().starts_with(".image.bin.")) leftover = entry.path();
         }
         ASSERT_FALSE(leftover.empty()) << "the Restore left nothing beside the file";
         // The first start after it lets the earlier pair go: the file holds
         // what that pair kept, which that Restore put back.
         firstStart = NextStart(platform::kLanguageEnglishUs);
         EXPECT_EQ(Pairs(), nextPair);
       },
       [&](int language) {
         const std::string words = Sentences(
             language,
             {In(language, kKeptCopyFileHoldsWholeRestore, {path, kNextSaveAt, kRestoreAt}),
              In(language, kKeptAfterEarlierSave, {nextCopy, In(language, kEarlierSaveCopyGone, {kFirstSaveAt})}),
              In(language, kRestoreOnlyIfWanted)});
         const std::string beside =
             In(language, kSaveLeftoverBeside, {leftover, path, std::to_string(ReadFile(leftover).size())});
         // The start that let the earlier pair go already says it is no
         // longer kept.
         if (language == 0) {
           EXPECT_EQ(firstStart, (std::vector<std::string>{words, beside}));
         }
         return Said{{words, beside},
                     words + "\n\n" + beside + FourChoices(language),
                     question(language, nextCopy,
                              {In(language, kRestoreCopyAfterEarlierSave, {kNextSaveAt, kFirstSaveAt}),
                               In(language, kRestoreOverWholeRestore, {kRestoreAt})})};
       },
       nextCopy,
       [&] { return firstLeft; },
       {}},
  };
  std::string table;
  // Each path in turn; one that fails goes no further, and the next is taken.
  const auto take = [&](const auto& one) {
    SCOPED_TRACE(std::string("(") + one.key + ") " + one.name);
    // The path's own boxes: what one path left of its script does not reach the next.
    ui::ScriptedBackend boxes;
    script = &boxes;
    ui::SetBackend(&boxes);
    struct BackToTheFixturesBoxes {
      ui::ScriptedBackend& fixtures;
      ~BackToTheFixturesBoxes() { ui::SetBackend(&fixtures); }
    } back{ui};
    PutAllAway();
    firstLeft.clear();
    nextLeft.clear();
    leftover.clear();
    firstStart.clear();
    WriteFile(path, old);
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(one.steps());
    const std::string before = ReadFile(path);
    const std::string holds = one.offeredHolds();
    ASSERT_TRUE(ReadFile(one.offered) == holds) << "the copy offered does not hold what it is taken to";
    const Said said[] = {one.says(0), one.says(1)};
    const bool asks = !said[0].question.empty();
    const std::vector<std::string> startLines[] = {NextStart(platform::kLanguageEnglishUs),
                                                   NextStart(platform::kLanguageChineseSimplified)};
    EXPECT_EQ(startLines[0], said[0].start);
    EXPECT_EQ(startLines[1], said[1].start);
    EXPECT_TRUE(ReadFile(path) == before) << "the start changed the file";
    const std::vector<std::string> pairs = Pairs();

    // In English: Restore, then No (or Cancel, where Restore would not ask).
    languageFlag = 0;
    script->ClearMessages();
    if (asks) {
      script->AnswerMessage(ui::mrCustom + kRestore);
      script->AnswerMessage(ui::mrNo);
    }
    script->AnswerMessage(ui::mrCustom + kCancel);
    Open(path, false, script);
    const std::vector<std::string> toNo = script->MessageTexts();
    ASSERT_EQ(toNo.size(), asks ? 3u : 1u);
    EXPECT_EQ(toNo[0], said[0].box);
    if (asks) {
      EXPECT_EQ(toNo[1], said[0].question);
      EXPECT_EQ(script->Messages()[1].request.defaultResult, ui::mrNo) << "Enter puts the copy back";
      EXPECT_EQ(toNo[2], toNo[0]) << "No did not go back to the box as it asked first";
    }
    const std::string afterNo = ReadFile(path);
    const std::vector<std::string> pairsAfterNo = Pairs();
    EXPECT_TRUE(afterNo == before) << "No changed the file";
    EXPECT_EQ(pairsAfterNo, pairs) << "No changed the user folder";
    EXPECT_TRUE(ReadFile(one.offered) == holds) << "No changed the copy";

    // In Chinese: Restore, then Yes.
    languageFlag = 1;
    script->ClearMessages();
    script->AnswerMessage(ui::mrCustom + kRestore);
    if (asks) script->AnswerMessage(ui::mrYes);
    Open(path, true, script);
    const std::vector<std::string> toYes = script->MessageTexts();
    ASSERT_EQ(toYes.size(), asks ? 2u : 1u);
    EXPECT_EQ(toYes[0], said[1].box);
    if (asks) {
      EXPECT_EQ(toYes[1], said[1].question);
    }
    const std::string afterYes = ReadFile(path);
    EXPECT_TRUE(afterYes == holds) << "Restore did not put back what the copy held";
    EXPECT_EQ(Pairs(), one.pairsAfterYes);

    if (!printed) return;
    const auto readable = [&](std::string text) {
      for (const auto& [from, to] :
           {std::pair{userFolder, std::string("<user-folder>/")}, std::pair{folder + "/", std::string("<folder>/")}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
          text.replace(at, from.size(), to);
        }
      }
      return text;
    };
    const auto folderText = [&](const std::vector<std::string>& names) {
      std::string text;
      for (const std::string& name : names) {
        if (!name.ends_with(".path")) text += (text.empty() ? "" : " and ") + name + " with its record";
      }
      return text.empty() ? std::string("no copy") : text;
    };
    table += std::string(100, '=') + "\n(" + one.key + ") " + one.name + "\n";
    const char* languageNames[] = {"English", "Chinese"};
    for (const int language : {0, 1}) {
      table += std::string("\n  The start, in ") + languageNames[language] + ":\n";
      if (startLines[language].empty()) table += "    (nothing)\n";
      for (size_t line = 0; line < startLines[language].size(); ++line) {
        table += (line == 0 ? "" : "\n") + Folded(readable(startLines[language][line]), "    ");
      }
    }
    for (const int language : {0, 1}) {
      // The box begins with the start's line of the copy it asks about.
      std::string box = language == 0 ? toNo[0] : toYes[0];
      const std::string& first = startLines[language].empty() ? box : startLines[language][0];
      const bool begins = box.starts_with(first + "\n\n");
      if (begins) box = box.substr(first.size() + 2);
      table += std::string("\n  The open's box, in ") + languageNames[language] +
               (begins ? ": the start's first line, then\n" : ":\n") + Folded(readable(box), "    ");
    }
    table += std::string("\n  Restore asks first: ") + (asks ? "yes" : "no, it puts the copy back at once") + "\n";
    for (const int language : {0, 1}) {
      if (!asks) break;
      table += std::string("\n  Restore's question, in ") + languageNames[language] + " (Enter answers No):\n" +
               Folded(readable(language == 0 ? toNo[1] : toYes[1]), "    ");
    }
    table +=
        "\n" + Folded("The box asks about " + readable(one.offered) + ", which holds " + whatItIs(holds) + ".", "  ");
    if (asks) {
      table += Folded("After No: the file holds " + whatItIs(afterNo) + ", as before; the user folder keeps " +
                          folderText(pairsAfterNo) + "; the box asks again as it asked first.",
                      "  ");
    }
    table += Folded("After " + std::string(asks ? "Yes" : "Restore") + ": the file holds " + whatItIs(afterYes) +
                        "; the user folder keeps " + folderText(Pairs()) + ".",
                    "  ");
  };
  for (const auto& one : paths) take(one);
  if (printed) std::printf("%s%s\n", table.c_str(), std::string(100, '=').c_str());
}

// Two saves killed with a finished save between: the later copy holds what
// that finished save wrote, and is told so (at the start, in both languages).
// The open asks about the earlier copy first; its Restore asks (a later save
// did not finish either) and, on Yes, puts it back. The next open names the
// later copy beside a file holding what that Restore put back, and its
// question says so: not that the program cannot show what the file holds.
TEST_F(KeptCopyWordsTest, ACopyMadeAfterAFinishedSaveIsToldAsHoldingWhatThatSaveWrote) {
  constexpr const char* kCrashAgainMoment = "20240506-083000";
  constexpr const char* kCrashAgainAt = "2024-05-06 08:30:00";
  const std::string finished(20000, 'f');
  const std::string laterCopy = userFolder + "image.bin.before-save-" + kCrashAgainMoment;
  ASSERT_NO_FATAL_FAILURE(CrashedSave());
  platform::SetLocalTimeSource([] { return MomentOf(kLaterSaveMoment); });
  ASSERT_TRUE(platform::ReplaceFileContent(path, finished).saved);
  platform::SetLocalTimeSource({});
  ASSERT_NO_FATAL_FAILURE(KillSave(path, std::string(5000, 'c'), kAfterTheWrite, kCrashAgainMoment));
  ASSERT_TRUE(ReadFile(laterCopy) == finished);
  RememberRecentFiles({path});
  for (const int language : {0, 1}) {
    SCOPED_TRACE(language == 0 ? "English" : "Chinese");
    const std::vector<std::string> lines =
        NextStart(language == 0 ? platform::kLanguageEnglishUs : platform::kLanguageChineseSimplified);
    const std::string from = In(language, kKeptWholeInFromSaved, {kLaterSaveAt, laterCopy});
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(from) != std::string::npos; }),
              1)
        << "the later copy is not told as holding what the finished save wrote";
  }

  languageFlag = 0;
  ui.ClearMessages();
  platform::SetLocalTimeSource([] { return MomentOf(kRestoreMoment); });
  ui.AnswerMessage(ui::mrCustom + kRestore);
  ui.AnswerMessage(ui::mrYes);
  Open(path, true);
  ASSERT_TRUE(ReadFile(path) == old) << "the earlier copy was not put back";
  const std::vector<std::string> first = MessageTexts();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1], Sentences(0, {In(0, kRestoreQuestion, {copy, path}),
                                    In(0, kRestoreOverLaterSave, {kCrashAgainAt, laterCopy}),
                                    In(0, LaterSaveStandsText(platform::LeftCopy::Since::kNothing)),
                                    In(0, kRestoreReplacesIt)}));

  ui.ClearMessages();
  ui.AnswerMessage(ui::mrCustom + kRestore);
  ui.AnswerMessage(ui::mrNo);
  ui.AnswerMessage(ui::mrCustom + kCancel);
  Open(path, false);
  const std::vector<std::string> next = MessageTexts();
  ASSERT_EQ(next.size(), 3u);
  EXPECT_EQ(next[0], Sentences(0, {In(0, kKeptCopyFileHoldsRestored, {path, kCrashAgainAt, kRestoreAt}),
                                   In(0, kKeptWholeInFromSaved, {kLaterSaveAt, laterCopy}),
                                   In(0, kRestoreOnlyIfWanted)}) +
                         FourChoices(0));
  EXPECT_EQ(next[1], Sentences(0, {In(0, kRestoreQuestion, {laterCopy, path}), In(0, kRestoreOverRestored, {kRestoreAt})}));
  EXPECT_TRUE(ReadFile(path) == old) << "No changed the file";
  EXPECT_TRUE(ReadFile(laterCopy) == finished) << "No changed the copy";
}

}  // namespace
