#pragma once
// What the kept copy's tests share: a user folder of their own (QELMAR6_HOME),
// a folder for the files saved, a save's old and new content with what a save
// killed part-way left, and pairs made by hand in the user folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/kept_copy.h"
#include "platform/platform_test_support.h"
#include "platform/state_reset.h"
#include "support/in_place_faults.h"

namespace platform_test {

// The moment in the name of the copies the tests make by hand.
inline constexpr const char* kStamp = ".before-save-20240506-070809";

// The state a judgement found, as a word for the tables.
inline const char* StateName(platform::LeftCopy::State state) {
  using State = platform::LeftCopy::State;
  switch (state) {
    case State::kChanged:
      return "changed";
    case State::kGone:
      return "gone";
    case State::kUnreadable:
      return "unreadable";
    case State::kCopyChanged:
      return "copy changed";
    case State::kCopyUnreadable:
      return "copy unreadable";
    case State::kReplaced:
      return "replaced";
    case State::kNoRecord:
      return "no record";
    case State::kRecordUnreadable:
      return "record unreadable";
    case State::kHoldsDone:
      return "holds done";
    case State::kHoldsOld:
      return "holds old";
    case State::kHoldsNew:
      return "holds new";
    case State::kHoldsEarlier:
      return "holds earlier";
    case State::kHeld:
      return "held";
  }
  return "?";
}

class KeptCopyFixture : public ::testing::Test {
 protected:
  // A copy named after `name` holding `old`, its record saying that a save
  // replaced `old` by `saved` in `file` (which is there: its identity is
  // recorded), or a record of `record`'s text when given.
  void Copy(const std::string& name, const std::string& file, const std::string& old, const std::string& saved,
            std::optional<std::string> record = std::nullopt) const {
    WriteFile(user / (name + kStamp), old);
    WriteFile(user / (name + kStamp + ".path"), record ? *record : qeltest::RecordText(old, saved, file));
  }

  void TearDown() override { platform::ResetProgramState(); }

  // A save's old and new content, and the file it left when killed partway.
  const std::string old = std::string(3000, 'o');
  const std::string saved = std::string(3000, 'n');
  const std::string damaged = saved.substr(0, 1000) + old.substr(1000);
  TempDir user;
  TempDir files;

 private:
  ScopedEnv home_{"QELMAR6_HOME", user.path()};
};

}  // namespace platform_test
