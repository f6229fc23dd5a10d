#pragma once
// What the fuzz targets share: the program started once per process as the
// tests start it (a scripted window backend, fatal exits turned into
// exceptions, silent beeps, the link's hook into the shell, the main window, a
// scratch folder standing for the working folder and drive c:), an input read field by field from its front, and a programmer
// whose replies come from the input.
//
// Every target checks its own rules with Check (an abort is a crash to
// libFuzzer) and leaves memory errors to the sanitizers. A fatal exit through
// the exit hook, or a dialog the target does not answer, ends one input as the
// program would end there; Guarded turns both into a normal return.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_hook.h"
#include "link/usb/bulk_transport.h"
#include "modules/common/module_services.h"
#include "platform/beep.h"
#include "platform/exit.h"
#include "platform/state_reset.h"
#include "ui/backend.h"
#include "ui/scripted_backend.h"

namespace fuzzsupport {

// A rule of the target that does not hold: the line of the check is named, then
// the input crashes.
inline void Check(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at %s:%d\n", file, line);
  std::abort();
}

// The input, read from its front: fixed fields first, the rest as a file.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  uint32_t Bytes(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | Byte();
    return value;
  }
  // The next `count` bytes (fewer at the end of the input).
  std::string Text(size_t count) {
    count = std::min(count, size_ - position_);
    std::string text(reinterpret_cast<const char*>(data_ + position_), count);
    position_ += count;
    return text;
  }
  std::string Rest() { return Text(size_ - position_); }
  size_t Left() const { return size_ - position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// The program's state for the whole run, set up by the first call.
class Session {
 public:
  static Session& Get() {
    static Session session;
    return session;
  }

  // A file of the scratch folder; the folder ends in '/', as workDir does.
  std::string Path(const std::string& name) const { return folder_ + name; }
  const std::string& Folder() const { return folder_; }

  void Write(const std::string& name, const std::string& content) const {
    const std::string path = folder_ + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    if (!content.empty()) Check(std::fwrite(content.data(), 1, content.size(), file) == content.size());
    std::fclose(file);
  }

  // Before each input: no message box and no log line of the last one stays,
  // so that nothing grows from input to input.
  void NextInput() {
    ui.ClearMessages();
    if (MainForm) MainForm->RichEdit2->Clear();
  }

  ui::ScriptedBackend ui;

 private:
  Session() {
    char pattern[] = "/tmp/qel-fuzz-XXXXXX";
    Check(mkdtemp(pattern) != nullptr);
    folder_ = std::string(pattern) + "/";
    setenv("QELMAR6_HOME", folder_.c_str(), 1);
    ui::SetBackend(&ui);
    platform::ResetProgramState();
    platform::SetExitHook([](int code) { throw platform::ProgramExit(code); });
    platform::SetBeepSink([](const platform::BeepEvent&) {});
    InstallShellHook();  // the link reports through the shell, as in the program
    workDir = folder_;
    CreateForm(MainForm);
  }
  ~Session() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  std::string folder_;
};

// Runs one step of a target; a fatal exit or an unanswered dialog ends it.
template <typename Step>
void Guarded(Step step) {
  try {
    step();
  } catch (const platform::ProgramExit&) {
  } catch (const ui::UnscriptedInteraction&) {
  }
}

// A programmer whose every read is answered from the input: a control byte per
// read (bit 7 set: a short read of the low six bits' count), then the reply's
// bytes (zeros once the input is used up). With the input used up it answers
// nothing, as an unplugged programmer. Writes are kept for the target's checks.
class ReplyTransport : public BulkTransport {
 public:
  explicit ReplyTransport(Input& input) : input_(input) {}

  int32_t WriteBulk(const uint8_t* data, int32_t size) override {
    if (keepWrites) writes.emplace_back(data, data + size);
    return size;
  }
  int32_t ReadBulk(uint8_t* target, int32_t size) override {
    if (input_.Left() == 0 || size <= 0) return 0;
    const uint8_t control = input_.Byte();
    const int32_t count = (control & 0x80) ? std::min<int32_t>(control & 0x3F, size) : size;
    for (int32_t i = 0; i < count; ++i) target[i] = input_.Byte();
    return count;
  }

  bool keepWrites = false;
  std::vector<std::vector<uint8_t>> writes;

 private:
  Input& input_;
};

// A programmer that takes every write and answers every read in full with
// bytes of 0x01: a chip's module binds and runs on it without the input.
class SteadyProgrammer : public BulkTransport {
 public:
  int32_t WriteBulk(const uint8_t*, int32_t size) override { return size; }
  int32_t ReadBulk(uint8_t* target, int32_t size) override {
    if (size > 0) std::memset(target, 0x01, static_cast<size_t>(size));
    return size;
  }
};

}  // namespace fuzzsupport
