// What a kept copy's record proves of its file, and what it is told: a save
// in place notes the file's change time around each change it makes, and a
// Restore puts the copy back at one click only where the file's change time
// is still the one noted after the save's last change; every save or Restore
// of the program tells every record kept for its file what it wrote, before
// it removes its own pair or puts its file at the path, whoever holds the
// pair, wherever its copy is, on a full user folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_replacement.h"
#include "platform/kept_copy.h"
#include "platform/kept_copy_fixture.h"
#include "platform/platform_test_support.h"
#include "support/in_place_faults.h"
#include "support/killed_save.h"
#include "support/lock_holder.h"
#include "support/small_disk.h"

namespace {

using platform::InPlaceStage;
using platform::LeftCopy;
using platform_test::Names;
using platform_test::StateName;
using platform_test::ReadFile;
using platform_test::WriteFile;
using qeltest::KillPoint;
using Since = LeftCopy::Since;
using State = LeftCopy::State;

// The moments the saves of these tests begin at, as a copy's name gives them
// and as a judgement tells them.
constexpr const char* kFirst = qeltest::kCopyMomentText;  // 2024-05-06 07:08:09
constexpr const char* kSecond = "20240506-070825";
constexpr const char* kLater = "20240506-080000";
constexpr const char* kLaterAt = "2024-05-06 08:00:00";
constexpr const char* kRestoreMoment = "20240506-090000";

std::function<std::tm()> At(const char* moment) {
  return [moment] { return qeltest::MomentOf(moment); };
}

// The line of `text` that begins with `start`, with its line end; empty where
// there is none.
std::string LineOf(const std::string& text, const std::string& start) {
  const size_t at = text.starts_with(start) ? 0 : text.find("\n" + start);
  if (at == std::string::npos) return {};
  const size_t begin = at == 0 ? 0 : at + 1;
  const size_t end = text.find('\n', begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
}

// A told line as a record holds it: `label` ("done" or "pending"), the kind
// of the write ("save", "restore", "save-unfinished", ...), when it began,
// the content it left and the file at `path`.
std::string ToldOf(const std::string& label, const std::string& kind, const std::string& stamp,
                   const std::string& content, const std::string& path) {
  const std::string print = qeltest::PrintLine("x", content);  // "x <length> <hash>\n"
  const std::string identity = qeltest::IdentityLine(path);    // "file <identity>\n"
  return qeltest::ToldLine(label + " " + kind + " " + stamp + " " + print.substr(2, print.size() - 3) + " " +
                           identity.substr(5, identity.size() - 6));
}

// What a judgement found, as words for the messages of a failure.
const char* SinceName(Since since) {
  switch (since) {
    case Since::kNothing:
      return "nothing since";
    case Since::kStoppedInChange:
      return "stopped in its change";
    case Since::kChanged:
      return "changed since";
    case Since::kUnknown:
      return "not known";
    case Since::kLaterSave:
      return "a later save";
    case Since::kChangedAfterDone:
      return "changed after a write of the program";
  }
  return "?";
}

// The write of the program a judgement says its file holds (or has changed
// since): "none", or which, when it began, and whether it finished.
std::string DoneOf(const LeftCopy& left) {
  if (!left.done) return "none";
  return std::string(left.done->kind == platform::SaveKind::kRestore ? "restore" : "save") + " begun at " +
         left.done->at + (left.done->finished ? ", finished" : ", not finished");
}

// The one pair a judgement named (a failure where it named another number).
LeftCopy OnlyOne(const std::vector<LeftCopy>& judged) {
  EXPECT_EQ(judged.size(), 1u) << "pairs named";
  return judged.empty() ? LeftCopy{} : judged.front();
}

// The name of the entry `path`, without its folder.
std::string NameIn(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The content of an image of a fixed size, as a programmer's BIN file holds
// it: every byte value, from `seed` on.
std::string Image(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xff);
  return bytes;
}

class KeptCopyProof : public platform_test::KeptCopyFixture {
 protected:
  // The copy a save begun at `moment` kept of the file, and its record.
  std::string CopyAt(const char* moment) const { return user / (std::string("image.bin.before-save-") + moment); }
  std::string RecordAt(const char* moment) const { return CopyAt(moment) + ".path"; }
  // A finished save of the file by the program, begun at `moment`.
  void Save(const std::string& content, const char* moment = kLater) const {
    platform::SetLocalTimeSource(At(moment));
    ASSERT_TRUE(platform::ReplaceFileContent(path, content).saved);
    platform::SetLocalTimeSource(nullptr);
  }
  // The file with a second name, so that a save writes it in place.
  void Begin(const std::string& content) const {
    WriteFile(path, content);
    ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
  }
  void Clear() const {
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
    for (const std::string& name : Names(files.path())) std::filesystem::remove(files / name);
  }

  const std::string path = files / "image.bin";
  const std::string second = files / "second.bin";
};

// The proof a save in place keeps: the change time of its file once its last
// change was made, in its record's mark, which says `writing` from just
// before each change until it is made. Killed after its last write, or
// between two writes (the next one announced, not made), the file's change
// time is the one noted: the file holds what the save left, and Restore puts
// the copy back at one click. Killed in the middle of a write, the save's own
// change cannot be told from a later one: it stopped in its change. Another
// program's write, a rename of the file away and back, a name added and
// removed again (each moves the change time) change it since. A record of an
// older form, which notes no change time, proves nothing. Restore is offered
// in every case; only the first two go at one click.
TEST_F(KeptCopyProof, OnlyAFileWhoseChangeTimeIsTheOneNotedRestoresAtOneClick) {
  const std::string killed(2000, 'n');
  const KillPoint afterLastWrite{KillPoint::kAtStage, InPlaceStage::kWritten};
  const KillPoint betweenWrites{KillPoint::kBetweenWrites};
  const KillPoint midWrite{KillPoint::kMidWrite};
  const auto nothing = [] {};
  const auto renameAwayAndBack = [this] {
    qeltest::NextClockTick();
    std::filesystem::rename(path, files / "away.bin");
    std::filesystem::rename(files / "away.bin", path);
  };
  const auto nameAddedAndRemoved = [this] {
    qeltest::NextClockTick();
    ASSERT_EQ(::link(path.c_str(), (files / "third.bin").c_str()), 0);
    std::filesystem::remove(files / "third.bin");
  };
  const auto anotherProgram = [this] { qeltest::WriteAsAnotherProgram(path, "another program's"); };
  const struct {
    const char* name;
    std::optional<KillPoint> kill;  // none: a record of an older form, made by hand
    const char* markSays;           // what the mark says right after the kill
    bool markIsChangeTime;          // the mark notes the file's change time then
    std::function<void()> after;
    Since since;
    bool oneClick;
  } cases[] = {
      {"killed after its last write", afterLastWrite, "written", true, nothing, Since::kNothing, true},
      {"killed between two writes", betweenWrites, "writing", true, nothing, Since::kNothing, true},
      {"killed in the middle of a write", midWrite, "writing", false, nothing, Since::kStoppedInChange, false},
      {"another program wrote after the last write", afterLastWrite, "written", true, anotherProgram, Since::kChanged,
       false},
      {"another program wrote after a kill between writes", betweenWrites, "writing", true, anotherProgram,
       Since::kStoppedInChange, false},
      {"renamed away and back", afterLastWrite, "written", true, renameAwayAndBack, Since::kChanged, false},
      {"a name added and removed", afterLastWrite, "written", true, nameAddedAndRemoved, Since::kChanged, false},
      {"a record of an older form", std::nullopt, "", false, nothing, Since::kUnknown, false},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    Begin(old);
    if (one.kill) {
      qeltest::KillSave(path, killed, *one.kill);
      const std::string mark = LineOf(ReadFile(RecordAt(kFirst)), "mark ");
      ASSERT_EQ(mark.size(), qeltest::MarkLine(0).size()) << mark;
      EXPECT_EQ(mark.substr(mark.size() - 8, 7), one.markSays);
      EXPECT_EQ(mark == qeltest::MarkLine(qeltest::ChangeTimeOf(path), mark.find("writing") != std::string::npos),
                one.markIsChangeTime)
          << mark << "the file's change time: " << qeltest::ChangeTimeOf(path);
    } else {
      WriteFile(path, damaged);
      Copy("image.bin", path, old, saved, qeltest::OlderRecordText(old, saved, path));
    }
    const std::string left = ReadFile(path);
    ASSERT_TRUE(left != old && left != killed) << "the kill left a content a judgement removes";
    one.after();
    const LeftCopy judged = OnlyOne(platform::JudgeCopiesLeftBySaves());
    EXPECT_STREQ(StateName(judged.state), StateName(State::kChanged));
    EXPECT_STREQ(SinceName(judged.since), SinceName(one.since));
    EXPECT_TRUE(platform::MayRestore(judged));
    EXPECT_EQ(platform::RestoresAtOneClick(judged), one.oneClick);
    Clear();
  }
}

// A pair moved out of the user folder while the program saved its file (an
// image of a fixed size, the same length each time) is not told of that
// save; brought back, it is judged by its mark: the file's change time moved
// since the killed save's last change, so the copy is not put back over what
// the user saved at one click. Before it went, the same pair would have been.
TEST_F(KeptCopyProof, APairAwayWhileTheFileWasSavedIsNotRestoredAtOneClickOnceBack) {
  const size_t size = 4096;
  Begin(Image(size, 0));
  qeltest::KillSave(path, Image(size, 1), KillPoint{KillPoint::kBetweenWrites});
  const LeftCopy before = OnlyOne(platform::JudgeCopiesLeftBySaves());
  EXPECT_STREQ(SinceName(before.since), SinceName(Since::kNothing));
  EXPECT_TRUE(platform::RestoresAtOneClick(before));

  const std::string away = files / "away";
  std::filesystem::create_directory(away);
  for (const std::string& entry : {CopyAt(kFirst), RecordAt(kFirst)}) {
    std::filesystem::rename(entry, away + "/" + NameIn(entry));
  }
  qeltest::NextClockTick();
  Save(Image(size, 2));
  EXPECT_TRUE(Names(user.path()).empty());
  for (const std::string& entry : {CopyAt(kFirst), RecordAt(kFirst)}) {
    std::filesystem::rename(away + "/" + NameIn(entry), entry);
  }
  EXPECT_EQ(LineOf(ReadFile(RecordAt(kFirst)), "done "), qeltest::ToldLine("done none"));

  const LeftCopy back = OnlyOne(platform::JudgeCopiesLeftBySaves());
  EXPECT_STREQ(StateName(back.state), StateName(State::kChanged));
  EXPECT_STREQ(SinceName(back.since), SinceName(Since::kStoppedInChange));
  EXPECT_TRUE(platform::MayRestore(back));
  EXPECT_FALSE(platform::RestoresAtOneClick(back));
}

class KeptCopyTelling : public KeptCopyProof {};

// A save in place tells the earlier pairs of its file what it wrote before it
// removes its own pair, and that it finished once its pair went: ended once
// synced, the earlier pair is not told yet, and the save's pair is whole;
// ended once it told them, or once its copy went, the earlier record says the
// save wrote its content whole (the kind, when it began, the content's length
// and hash, the file), not that it finished, as the program ended during it;
// not ended, it says the save finished. At every point the next judgement
// removes what is left of the save's pair (its file holds its new content)
// and names the earlier one as holding what that save wrote.
TEST_F(KeptCopyTelling, AFinishedSaveTellsTheEarlierPairsBeforeItRemovesItsOwn) {
  const std::string later(2500, 'l');
  const struct {
    const char* name;
    std::optional<InPlaceStage> stage;  // where the save is ended; none: it finishes
    const char* told;                   // what the earlier pair was told when the save ended
    bool copyKept;                      // the save's copy was still there
  } cases[] = {
      {"ended once synced", InPlaceStage::kSynced, nullptr, true},
      {"ended once it told the others", InPlaceStage::kTold, "save-unfinished", true},
      {"ended once its copy went", InPlaceStage::kCopyRemoved, "save-unfinished", false},
      {"not ended", std::nullopt, "save", false},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    Begin(old);
    qeltest::KillSave(path, saved, KillPoint{KillPoint::kMidWrite}, kFirst);
    if (one.stage) {
      qeltest::KillSave(path, later, KillPoint{KillPoint::kAtStage, *one.stage}, kLater);
    } else {
      Save(later);
    }
    ASSERT_TRUE(ReadFile(path) == later);
    const std::string told = LineOf(ReadFile(RecordAt(kFirst)), "done ");
    EXPECT_EQ(told, one.told ? ToldOf("done", one.told, kLater, later, path) : qeltest::ToldLine("done none"));
    EXPECT_EQ(std::filesystem::exists(CopyAt(kLater)), one.copyKept);
    EXPECT_EQ(std::filesystem::exists(RecordAt(kLater)), one.stage.has_value());

    const LeftCopy judged = OnlyOne(platform::JudgeCopiesLeftBySaves());
    EXPECT_EQ(judged.copy, CopyAt(kFirst));
    EXPECT_STREQ(StateName(judged.state), StateName(State::kHoldsDone));
    EXPECT_EQ(DoneOf(judged), std::string("save begun at ") + kLaterAt + (one.stage ? ", not finished" : ", finished"));
    EXPECT_FALSE(platform::RestoresAtOneClick(judged));
    EXPECT_EQ(Names(user.path()), (std::vector<std::string>{NameIn(CopyAt(kFirst)), NameIn(RecordAt(kFirst))}));
    Clear();
  }
}

// A judgement that finds a later killed save's whole content in the file
// tells the earlier pair so before it removes the later pair: ended between
// its two steps, the later pair is whole, and the earlier record already says
// what the later save wrote (found whole, not finished).
TEST_F(KeptCopyTelling, AJudgementTellsTheOtherPairsBeforeItRemovesThePairItJudged) {
  const std::string later(2500, 'l');
  Begin(old);
  qeltest::KillSave(path, saved, KillPoint{KillPoint::kMidWrite}, kFirst);
  qeltest::KillSave(path, later, KillPoint{KillPoint::kAtStage, InPlaceStage::kSynced}, kLater);
  ASSERT_EQ(LineOf(ReadFile(RecordAt(kFirst)), "done "), qeltest::ToldLine("done none"));
  const pid_t judgement = ::fork();
  ASSERT_GE(judgement, 0);
  if (judgement == 0) {
    platform::SetJudgementStepsPause([] { _exit(0); });
    platform::JudgeCopiesLeftBySaves();
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(judgement, &status, 0), judgement);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the judgement did not reach its steps";
  EXPECT_TRUE(std::filesystem::exists(CopyAt(kLater)));
  EXPECT_TRUE(std::filesystem::exists(RecordAt(kLater)));
  EXPECT_EQ(LineOf(ReadFile(RecordAt(kFirst)), "done "), ToldOf("done", "save-unfinished", kLater, later, path));
}

// A save killed once the file held its whole content (its write completed
// what the file held, or it was killed before its cut or once synced, before
// it told anyone) did not finish: the judgement that finds it whole tells the
// earlier pair so, never that it finished.
TEST_F(KeptCopyTelling, ASaveKilledOnceItsWholeContentWasWrittenIsToldAsUnfinished) {
  // What the first killed save leaves: half of its content over the old one.
  const std::string first = saved.substr(0, old.size() / 2) + old.substr(old.size() / 2);
  const struct {
    const char* name;
    KillPoint kill;
    std::string content;
  } cases[] = {
      {"the half it wrote completed its content", KillPoint{KillPoint::kMidWrite},
       std::string(first.size() / 2, 'w') + first.substr(first.size() / 2)},
      {"killed before its cut, as long as the file", KillPoint{KillPoint::kAtStage, InPlaceStage::kWritten},
       std::string(first.size(), 'w')},
      {"killed once synced", KillPoint{KillPoint::kAtStage, InPlaceStage::kSynced}, std::string(2500, 'w')},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    Begin(old);
    qeltest::KillSave(path, saved, KillPoint{KillPoint::kMidWrite}, kFirst);
    ASSERT_TRUE(ReadFile(path) == first);
    qeltest::KillSave(path, one.content, one.kill, kLater);
    ASSERT_TRUE(ReadFile(path) == one.content);
    const LeftCopy judged = OnlyOne(platform::JudgeCopiesLeftBySaves());
    EXPECT_EQ(LineOf(ReadFile(RecordAt(kFirst)), "done "),
              ToldOf("done", "save-unfinished", kLater, one.content, path));
    EXPECT_EQ(judged.copy, CopyAt(kFirst));
    EXPECT_STREQ(StateName(judged.state), StateName(State::kHoldsDone));
    EXPECT_EQ(DoneOf(judged), std::string("save begun at ") + kLaterAt + ", not finished");
    EXPECT_FALSE(std::filesystem::exists(RecordAt(kLater)));
    Clear();
  }
}

// A pair another process holds is told all the same: a box of another window
// that asks about its copy, or another process holding the copy's lock (the
// judgement names it as held meanwhile). Once the hold ends, the pair is
// judged as beside what the save wrote.
TEST_F(KeptCopyTelling, APairAnotherProcessHoldsIsToldAllTheSame) {
  const std::string copy = user / (std::string("image.bin") + platform_test::kStamp);
  const std::string newer(2500, 'l');
  for (const bool box : {true, false}) {
    SCOPED_TRACE(box ? "a box of another window asks about it" : "another process holds its copy's lock");
    Begin(damaged);
    Copy("image.bin", path, old, saved);
    const std::optional<LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
    ASSERT_TRUE(left.has_value());
    std::optional<qeltest::LockHeldElsewhere> holder;
    if (box) {
      holder.emplace([&left] {
        static std::unique_ptr<platform::ChosenCopy> asked;
        asked = std::make_unique<platform::ChosenCopy>(*left);
        asked->Asking(true);
        return asked->Held();
      });
    } else {
      holder.emplace(copy, qeltest::LockHeldElsewhere::kFlock);
    }
    ASSERT_TRUE(holder->Held());
    ASSERT_STREQ(StateName(platform::JudgeCopiesLeftBySaves().at(0).state), "held");
    Save(newer);
    EXPECT_EQ(LineOf(ReadFile(copy + ".path"), "done "), ToldOf("done", "save", kLater, newer, path));
    EXPECT_TRUE(holder->LetGo());
    const LeftCopy judged = OnlyOne(platform::JudgeCopiesLeftBySaves());
    EXPECT_STREQ(StateName(judged.state), StateName(State::kHoldsDone));
    EXPECT_EQ(DoneOf(judged), std::string("save begun at ") + kLaterAt + ", finished");
    Clear();
  }
}

// A pair whose copy is not under its name (renamed in the user folder, or
// gone) keeps its record, which a finished save tells all the same: with the
// copy back under its name, the pair is judged as beside a file holding what
// that save wrote, and its Restore asks first.
TEST_F(KeptCopyTelling, APairWhoseCopyIsNotUnderItsNameIsToldAllTheSame) {
  const std::string copy = user / (std::string("image.bin") + platform_test::kStamp);
  const std::string renamed = user / "image.bin.the copy I keep";
  const std::string newer(2500, 'l');
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "the copy is gone" : "the copy is renamed");
    Begin(damaged);
    Copy("image.bin", path, old, saved);
    std::filesystem::rename(copy, renamed);
    if (gone) std::filesystem::remove(renamed);
    Save(newer);
    EXPECT_EQ(LineOf(ReadFile(copy + ".path"), "done "), ToldOf("done", "save", kLater, newer, path));
    if (!gone) std::filesystem::rename(renamed, copy);
    const LeftCopy judged = OnlyOne(platform::JudgeCopiesLeftBySaves());
    EXPECT_EQ(judged.copyMissing, gone);
    EXPECT_STREQ(StateName(judged.state), StateName(State::kHoldsDone));
    EXPECT_EQ(DoneOf(judged), std::string("save begun at ") + kLaterAt + ", finished");
    EXPECT_EQ(platform::MayRestore(judged), !gone);
    EXPECT_FALSE(platform::RestoresAtOneClick(judged));
    Clear();
  }
}

// A user folder whose disk is full (a small disk of its own, filled) still
// lets a save tell the earlier pairs of its file: the told lines are written
// where they stand, which takes no room. A save beside the file (it has one
// name) puts a new file at the path, which the earlier pair then knows as its
// file, not as another file since; a save in place meets the full disk once
// its copy is kept. The next judgement names the earlier pair as beside what
// the save wrote.
TEST_F(KeptCopyTelling, AFullUserFolderStillLetsASaveTellTheEarlierPairs) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const std::string copy = user / (std::string("image.bin") + platform_test::kStamp);
  const std::string newer(2500, 'l');
  // Fills the user folder's disk; whether it is full then.
  const auto fill = [this, page] {
    std::FILE* filler = std::fopen((user / "filler").c_str(), "wb");
    if (!filler) return false;
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(page, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    const bool full = errno == ENOSPC;
    std::fclose(filler);
    std::FILE* more = std::fopen((user / "more").c_str(), "wb");
    const bool roomLeft = more && std::fputc('m', more) != EOF && std::fflush(more) == 0;
    if (more) std::fclose(more);
    std::filesystem::remove(user / "more");
    return full && !roomLeft;
  };
  // What went wrong: 1 alone where the disk was not full or the save failed;
  // else one bit each, of the save beside the file, then (times 8) of the
  // save in place.
  enum Wrong { kNotFull = 1, kNotTold = 2, kAnotherFileSince = 4, kNotBesideWhatItWrote = 8 };
  const int ended = qeltest::OnSmallDisks({{{user.path()}, 64 * page, "mode=0700"}}, [&] {
    int wrong = 0;
    for (const bool inPlace : {false, true}) {
      const int shift = inPlace ? 3 : 0;
      WriteFile(path, damaged);
      if (inPlace && ::link(path.c_str(), second.c_str()) != 0) return 255;
      Copy("image.bin", path, old, saved);
      bool full = false;
      if (inPlace) {
        platform::InPlaceFileCalls calls;
        calls.stage = [&](InPlaceStage stage) {
          if (stage == InPlaceStage::kCopyKept) full = fill();
        };
        platform::SetInPlaceFileCalls(calls);
      } else {
        full = fill();
      }
      platform::SetLocalTimeSource(At(kLater));
      const bool savedThere = platform::ReplaceFileContent(path, newer).saved;
      platform::SetLocalTimeSource(nullptr);
      platform::SetInPlaceFileCalls({});
      if (!full || !savedThere) return static_cast<int>(kNotFull);
      if (LineOf(ReadFile(copy + ".path"), "done ") != ToldOf("done", "save", kLater, newer, path)) {
        wrong |= kNotTold << shift;
      }
      const std::vector<LeftCopy> judged = platform::JudgeCopiesLeftBySaves();
      if (judged.size() == 1u && judged[0].state == State::kReplaced) wrong |= kAnotherFileSince << shift;
      if (judged.size() != 1u || judged[0].state != State::kHoldsDone || !judged[0].done ||
          judged[0].done->at != kLaterAt) {
        wrong |= kNotBesideWhatItWrote << shift;
      }
      Clear();
    }
    return wrong;
  });
  if (ended == qeltest::kNoSmallDisk) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(ended, 0) << "1: the disk was not full, or the save failed; else of the save beside the file, then "
                         "(times 8) of the save in place: 2, the earlier record was not told; 4, the earlier pair "
                         "was named beside another file since; 8, it was not named as beside what the save wrote";
}

// A Restore of a file with one name goes beside it: it tells every pair of
// the file, before its rename, the file it puts at the path (the pending
// line). Ended right after the exchange of the names, a later killed save's
// pair knows the new file at the path as the file the Restore put there (not
// another file since), holding what the Restore put back; the pair restored
// from goes, as its file holds its old content.
TEST_F(KeptCopyTelling, ARestoreEndedAfterItsExchangeIsKnownToTheLaterPairs) {
  Begin(old);
  qeltest::KillSave(path, saved, KillPoint{KillPoint::kMidWrite}, kFirst);
  qeltest::KillSave(path, std::string(2500, 'l'), KillPoint{KillPoint::kMidWrite}, kSecond);
  std::filesystem::remove(second);
  const std::optional<LeftCopy> first = platform::CopyKeptBesideDamagedFile(path).left;
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->copy, CopyAt(kFirst));
  platform::SetLocalTimeSource(At(kRestoreMoment));
  ASSERT_TRUE(qeltest::EndRestoreAtItsExchange(*first, true)) << "the Restore did not reach its exchange";
  platform::SetLocalTimeSource(nullptr);
  ASSERT_TRUE(ReadFile(path) == old);
  EXPECT_EQ(LineOf(ReadFile(RecordAt(kSecond)), "pending "), ToldOf("pending", "restore", kRestoreMoment, old, path));

  const LeftCopy judged = OnlyOne(platform::JudgeCopiesLeftBySaves());
  EXPECT_EQ(judged.copy, CopyAt(kSecond));
  EXPECT_EQ(judged.file, path);
  EXPECT_TRUE(judged.recordedFile.empty());
  EXPECT_STREQ(StateName(judged.state), StateName(State::kHoldsDone));
  EXPECT_EQ(DoneOf(judged), "restore begun at 2024-05-06 09:00:00, not finished");
  EXPECT_TRUE(platform::MayRestore(judged));
  EXPECT_FALSE(platform::RestoresAtOneClick(judged));
  EXPECT_FALSE(std::filesystem::exists(CopyAt(kFirst)));
}

// A record of the form an older version of the program wrote has no lines to
// be told in place: a finished save writes it anew and renames that over it,
// only while the record's name still holds the record it read. A file put
// under that name meanwhile stays as it is, and nothing the telling made is
// left in the user folder; told again later, the record is written anew.
TEST_F(KeptCopyTelling, ARecordOfAnOlderFormIsWrittenAnewOnlyWhileItsNameHoldsIt) {
  const std::string record = user / (std::string("image.bin") + platform_test::kStamp + ".path");
  const std::string another = "what another program put under the name of the record\n";
  Begin(damaged);
  Copy("image.bin", path, old, saved, qeltest::OlderRecordText(old, saved, path));
  int paused = 0;
  platform::SetRecordRewritePause([&](const std::string& name) {
    ++paused;
    EXPECT_EQ(name, NameIn(record));
    WriteFile(user / "another", another);
    std::filesystem::rename(user / "another", record);
  });
  Save(std::string(2500, 'l'));
  platform::SetRecordRewritePause(nullptr);
  EXPECT_EQ(paused, 1) << "the record was not written anew";
  EXPECT_EQ(ReadFile(record), another) << "the file put under the record's name was replaced";
  EXPECT_EQ(Names(user.path()), (std::vector<std::string>{NameIn(CopyAt("20240506-070809")), NameIn(record)}))
      << "the telling left something in the user folder";

  // The name holds the record again: the next save tells it, in the new form.
  WriteFile(record, qeltest::OlderRecordText(old, saved, path));
  Save(std::string(2400, 'm'), "20240506-081500");
  EXPECT_EQ(LineOf(ReadFile(record), "done "), ToldOf("done", "save", "20240506-081500", std::string(2400, 'm'), path));
  // Written anew, it notes no change time of the killed save's last change
  // still: without a write of the program told, nothing is shown of the file
  // since, as with the older form.
  std::string anew = ReadFile(record);
  anew.replace(anew.find("done "), qeltest::ToldLine("done none").size(), qeltest::ToldLine("done none"));
  WriteFile(record, anew);
  const LeftCopy judged = OnlyOne(platform::JudgeCopiesLeftBySaves());
  EXPECT_STREQ(StateName(judged.state), StateName(State::kChanged));
  EXPECT_STREQ(SinceName(judged.since), SinceName(Since::kUnknown));
  EXPECT_FALSE(platform::RestoresAtOneClick(judged));
}

}  // namespace
