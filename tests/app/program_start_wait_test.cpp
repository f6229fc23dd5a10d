// What the start shows while it waits, and what it clears away before the
// user sees the main window: the splash says why the start waits for copies
// another program holds, then shows its own text again; the temporary files
// that killed saves of the settings and of the screen project left go; and
// the line the program says where it has no screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/data_file_saving.h"
#include "app/disp_run.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/program_start.h"
#include "app/shell_globals.h"
#include "app/wait_form.h"
#include "platform/clock.h"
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

std::string DataFolder() {
  const char* data = std::getenv("QELMAR6_TEST_DATA");
  return data && *data ? std::string(data) : std::string(QEL_SOURCE_DIR) + "/data";
}

// The splash as the user sees it at a moment of the start.
struct SplashLook {
  bool exists = false;
  bool shown = false;
  bool lineShown = false;   // the line of a wait, over the picture
  std::string line;         // its text
  bool nameShown = false;   // its own text: the program's name
  std::string name;
};

SplashLook LookAtSplash() {
  SplashLook look;
  if (!WaitForm) return look;
  look.exists = true;
  look.shown = WaitForm->Visible();
  look.lineShown = WaitForm->Label2->Visible() && !WaitForm->Label2->Caption().empty();
  look.line = WaitForm->Label2->Caption();
  look.nameShown = WaitForm->Label1->Visible();
  look.name = WaitForm->Label1->Caption();
  return look;
}

// A programmer that notes the splash whenever the program opens the device,
// which the start does once it is done with the copies.
class SplashWatchingProgrammer : public qeltest::ProgrammerModel {
 public:
  using ProgrammerModel::ProgrammerModel;
  bool OpenDevice() override {
    looks.push_back(LookAtSplash());
    return ProgrammerModel::OpenDevice();
  }
  std::vector<SplashLook> looks;
};

class StartWaitTest : public qeltest::BareProgramFixture {
 protected:
  void SetUp() override {
    BareProgramFixture::SetUp();
    model.Install();
    start.currentDirectory = DataFolder();
  }
  void TearDown() override {
    platform::SetClockSource({});
    platform::SetSleepHook({});
    ui.SetPaintObserver(nullptr);
    BareProgramFixture::TearDown();
  }

  void Restart() {
    DestroyAllForms();
    platform::ResetProgramState();
    model.looks.clear();
    model.Install();
    ui.ClearMessages();
  }

  // The names in the user folder.
  Items UserFolderNames() const {
    Items names;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  ProgramStart start;
  SplashWatchingProgrammer model{programmer, "qel6640 ver3.10"};
  platform_test::TempDir folder;
};

// A start that meets a file another program holds, whose save did not finish,
// waits for it with the splash up (the main window not shown yet): the splash
// shows the line the log gets, in the program's language, and is painted with
// it while the start waits; once the other lets go (five seconds into the wait,
// by the program's clock), the splash shows its own text again, before the
// start goes on to the programmer.
TEST_F(StartWaitTest, TheSplashSaysWhyTheStartWaitsThenShowsItsOwnTextAgain) {
  const struct {
    uint32_t language;
    std::string line;
  } cases[] = {
      {platform::kLanguageEnglishUs,
       "Copies that saves keep in the user folder are in use by another program: the start waits for it to be done, "
       "15 seconds at most."},
      {platform::kLanguageChineseSimplified,
       "用户文件夹中保存所保留的副本正被另一个程序使用：启动将等它用完，最多等待 15 秒。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Restart();
    start.languageId = c.language;
    const std::string path = folder / "image.bin";
    {
      std::ofstream(path, std::ios::binary) << std::string(40000, 'o');
    }
    ASSERT_EQ(link(path.c_str(), (folder / "second.bin").c_str()), 0);
    // Ended once its copy and the copy's record have their names (the file untouched).
    qeltest::KillSave(path, std::string(10000, 'n'), {qeltest::KillPoint::kAtStage, platform::InPlaceStage::kCopyKept});
    qeltest::LockHeldElsewhere lock(path, qeltest::LockHeldElsewhere::kFlock);
    ASSERT_TRUE(lock.Held());

    // The program's clock moves on by half a second at each of its sleeps; the
    // lock is let go five seconds into the wait (once the log says it waits).
    uint32_t now = 0;
    bool held = true;
    std::optional<uint32_t> waitBegan;
    std::vector<SplashLook> whileHeld;
    int paintsWithTheLine = 0;
    platform::SetClockSource([&now] { return now; });
    platform::SetSleepHook([&](uint32_t) {
      now += 500;
      if (!held) return;
      const Items log = LogLines();
      if (std::find(log.begin(), log.end(), c.line) == log.end()) return;  // not the wait for the copies
      whileHeld.push_back(LookAtSplash());
      if (!waitBegan) waitBegan = now;
      if (now - *waitBegan >= 5000) {
        EXPECT_TRUE(lock.LetGo());
        held = false;
      }
    });
    ui.SetPaintObserver([&] {
      if (held && WaitForm && LookAtSplash().lineShown) ++paintsWithTheLine;
    });
    TMainForm* main = CreateProgramForms(start);
    ui.SetPaintObserver(nullptr);
    platform::SetClockSource({});
    platform::SetSleepHook({});
    ASSERT_EQ(main, MainForm);

    const Items log = LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), c.line), 1) << "the log did not say that the start waits";
    EXPECT_FALSE(held) << "the start did not wait";
    ASSERT_FALSE(whileHeld.empty());
    for (const SplashLook& look : whileHeld) {
      EXPECT_TRUE(look.exists && look.shown) << "the splash was not up while the start waited";
      EXPECT_TRUE(look.lineShown) << "the splash did not say why the start waits";
      EXPECT_EQ(look.line, c.line);
      EXPECT_FALSE(look.nameShown) << "the name showed with the line";
    }
    EXPECT_GT(paintsWithTheLine, 0) << "the splash was not painted with the line";
    // After the wait, while the splash is still up: its own text, no line.
    ASSERT_FALSE(model.looks.empty()) << "the start did not go on to the programmer";
    const SplashLook& after = model.looks.front();
    EXPECT_TRUE(after.exists && after.shown);
    EXPECT_FALSE(after.lineShown) << "the splash still says the start waits";
    EXPECT_TRUE(after.nameShown);
    EXPECT_EQ(after.name, "Qelmar");
    EXPECT_EQ(WaitForm, nullptr);

    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
    std::filesystem::remove(path, error);
    std::filesystem::remove(folder / "second.bin", error);
  }
}

// A start that does not wait leaves the splash as it is: its own text only.
TEST_F(StartWaitTest, ASplashOfAStartThatDoesNotWaitShowsItsOwnText) {
  std::vector<SplashLook> painted;
  ui.SetPaintObserver([&] {
    if (WaitForm) painted.push_back(LookAtSplash());
  });
  ASSERT_EQ(CreateProgramForms(start), MainForm);
  ui.SetPaintObserver(nullptr);
  ASSERT_FALSE(model.looks.empty());
  for (const SplashLook& look : model.looks) {
    EXPECT_FALSE(look.lineShown);
    EXPECT_TRUE(look.nameShown);
  }
  for (const SplashLook& look : painted) EXPECT_FALSE(look.lineShown);
}

// The wait window's own parts for the line: hidden at first, over the picture
// beside the chip, letters that read on their own background, broken into
// lines as long as the label is wide.
TEST_F(StartWaitTest, TheSplashShowsALineAndTakesItAway) {
  CreateForm(WaitForm);
  EXPECT_FALSE(WaitForm->Label2->Visible());
  EXPECT_TRUE(WaitForm->Label1->Visible());
  EXPECT_TRUE(WaitForm->Label2->WordWrap());
  const ui::Rect line = WaitForm->Label2->Bounds();
  EXPECT_GE(line.left, 80);  // clear of the chip drawn at the picture's left
  EXPECT_GE(line.top, 0);
  EXPECT_LE(line.left + line.width, WaitForm->Width());
  EXPECT_LE(line.top + line.height, WaitForm->Height());
  EXPECT_GE(line.width, 150);
  EXPECT_GE(line.height, 80);
  EXPECT_NE(WaitForm->Label2->Color(), ui::kClDefault);
  EXPECT_NE(WaitForm->Label2->FontColor(), WaitForm->Label2->Color());

  int paints = 0;
  ui.SetPaintObserver([&] { ++paints; });
  WaitForm->ShowWaitLine("the start waits");
  EXPECT_GT(paints, 0) << "the line was not painted at once";
  EXPECT_TRUE(WaitForm->Label2->Visible());
  EXPECT_EQ(WaitForm->Label2->Caption(), "the start waits");
  EXPECT_FALSE(WaitForm->Label1->Visible());
  paints = 0;
  WaitForm->ShowOwnText();
  ui.SetPaintObserver(nullptr);
  EXPECT_GT(paints, 0);
  EXPECT_FALSE(WaitForm->Label2->Visible());
  EXPECT_TRUE(WaitForm->Label1->Visible());
  EXPECT_EQ(WaitForm->Label1->Caption(), "Qelmar");
  EXPECT_EQ(WaitForm->Caption(), "Wait a while...");
}

// The start removes the temporary files that killed saves of the settings
// file and of the screen project left in the user folder, where nobody holds
// them; one a save in progress holds, the program's files themselves and any
// other name stay. Where the user folder may not be used, nothing goes.
TEST_F(StartWaitTest, TheStartRemovesTheTemporaryFilesOfKilledSavesOfItsOwnFiles) {
  programmer.driverVersion = 1;  // no programmer: the start-up stops short of connecting
  const Items gone = {".qelmar6screen.qel.Zz99Yy", ".qelmar6start.tab.Ab12Cd"};
  const Items kept = {".image.bin.Ab12Cd", ".qelmar6screen.qel.Held00", ".qelmar6start.tab.Ab12C",
                      "qelmar6screen.qel", "qelmar6start.tab"};
  for (const bool usable : {false, true}) {
    SCOPED_TRACE(usable ? "the user folder may be used" : "other users may write to the user folder");
    Restart();
    for (const std::string& name : gone) platform_test::WriteFile(userFolder + name, "part of a save");
    for (const std::string& name : kept) platform_test::WriteFile(userFolder + name, "kept: " + name);
    const int held = open((userFolder + ".qelmar6screen.qel.Held00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(chmod(userFolder.c_str(), usable ? 0700 : 0777), 0);
    CreateForm(MainForm);
    CreateForm(DispRun1);
    MainForm->StartUp(start);
    ASSERT_EQ(chmod(userFolder.c_str(), 0700), 0);
    close(held);
    Items expected = kept;
    if (!usable) {
      expected.insert(expected.end(), gone.begin(), gone.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(UserFolderNames(), expected);
    for (const std::string& name : kept) {
      EXPECT_EQ(platform_test::ReadFile(userFolder + name), "kept: " + name);
    }
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
  }
}

// Where there is no screen, the program says so on one line, in the system's
// language.
TEST_F(StartWaitTest, TheLineWithoutAScreenIsInTheSystemsLanguage) {
  EXPECT_EQ(NoDisplayLine(platform::kLanguageEnglishUs), "qelmar6: could not connect to display");
  EXPECT_EQ(NoDisplayLine(platform::kLanguageChineseSimplified), "qelmar6: 无法连接到显示服务器");
  EXPECT_EQ(NoDisplayLine(1028), "qelmar6: could not connect to display");
}

}  // namespace
