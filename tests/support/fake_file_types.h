#pragma once
// A file-type writer for tests: it records each registration and writes nothing.
//
//   qeltest::FakeFileTypes fileTypes;           // the fixture installs one
//   ... start-up ...
//   EXPECT_EQ(fileTypes.registered[0].progId, "Qelmar_Project");
#include <vector>

#include "platform/file_types.h"

namespace qeltest {

class FakeFileTypes : public platform::FileTypeWriter {
 public:
  bool Register(const platform::FileTypeRegistration& type) override {
    registered.push_back(type);
    return succeed;
  }
  std::vector<platform::FileTypeRegistration> registered;
  bool succeed = true;
};

}  // namespace qeltest
