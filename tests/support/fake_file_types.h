#pragma once
// A file-type writer for tests: it records each registration and each refresh
// of the desktop's databases, and writes nothing.
//
//   qeltest::FakeFileTypes fileTypes;           // the fixture installs one
//   ... start-up ...
//   EXPECT_EQ(fileTypes.registered[0].progId, "Qelmar_Project");
//   EXPECT_EQ(fileTypes.calls, (std::vector<std::string>{"register .qel", "register .hex", "refresh"}));
#include <string>
#include <vector>

#include "platform/file_types.h"

namespace qeltest {

class FakeFileTypes : public platform::FileTypeWriter {
 public:
  bool Register(const platform::FileTypeRegistration& type) override {
    registered.push_back(type);
    calls.push_back("register " + type.extension);
    return succeed;
  }
  void RefreshDatabases() override { calls.push_back("refresh"); }
  std::vector<platform::FileTypeRegistration> registered;
  std::vector<std::string> calls;
  bool succeed = true;
};

}  // namespace qeltest
