#pragma once
// The program's windows on screen, each opened the program's way: the program
// started with every form, on a programmer above ModelQel417 (the programmer
// model) whose working folder holds the device lists of the data folder; the
// self-test and IC-tester designs and a small TTL library live in the test's
// drive-c folder, which becomes the working folder where a test needs them.
#include <QDir>
#include <fstream>
#include <string>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "qt/qt_test_support.h"
#include "support/fake_programmer.h"
#include "support/programmer_model.h"

namespace qeltest {

class ProgramDialogsTest : public ProgramQtFixture {
 protected:
  void SetUp() override {
    ProgramQtFixture::SetUp();
    model.Install();
    window = StartProgram(1033);
    ASSERT_NE(window, nullptr);
    main = MainForm;
  }

  // The test's own folder as working folder, with the test designs and a library of
  // three parts.
  void UseScratchWorkingFolder() {
    const std::string folder = userFolder.path().toStdString() + "/";
    workDir = folder.substr(0, folder.size() - 1) + "\\";
    for (const char* lib : {"BLib", "BLib2", "BLib3", "BLib4"}) {
      QDir().mkpath(QString::fromStdString(folder + lib));
      for (const char* design : {"testpin.bit", "ictest.bit"}) {
        std::ofstream(folder + lib + "/" + design, std::ios::binary)
            << "header" << '\xFF' << std::string(130, '\x5A');
      }
    }
    std::string library;
    for (const char* part : {"00   ", "04   ", "138  "}) {
      library += std::string(part) + '\x01' + '\0';
      library += std::string("\x00\x20\x40\x00\x00\x00\x00\x00\x00", 9);
    }
    library += std::string("END\0\0\0\0", 7);
    std::ofstream(folder + "TTL74.LIB", std::ios::binary) << library;
  }

  FakeProgrammer programmer;
  ProgrammerModel model{programmer};
  TMainForm* main = nullptr;
  QWidget* window = nullptr;
};

}  // namespace qeltest
