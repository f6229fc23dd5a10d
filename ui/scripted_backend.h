#pragma once
// A backend for tests: modal forms, questions and dialogs are answered from a
// script, every message box is recorded, and timers tick only when the test says
// so (a 72-second wait takes no time). Anything the script did not foresee
// throws UnscriptedInteraction, which fails the test.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ui/backend.h"
#include "ui/controls.h"

namespace ui {

struct UnscriptedInteraction : std::logic_error {
  using std::logic_error::logic_error;
};

class ScriptedBackend : public Backend {
 public:
  struct RecordedMessage {
    MessageRequest request;
    int result;
  };
  struct ShownFileDialog {
    std::string name;
    std::string filter;
    int filterIndex;
    std::string title;
    std::string initialDir;
    std::string fileName;  // as the dialog opened
  };
  struct PrintedDocument {
    std::string title;
    std::vector<std::string> lines;
  };

  // ---- script
  // The next modal showing of the named form runs the handler, which answers it
  // (clicks a button or sets the modal result).
  void ExpectModal(std::string formName, std::function<void(Form&)> handler);
  // The next modal showing of the named form ends with this result.
  void AnswerModal(std::string formName, int result);
  // The next question box (any box with more than an OK button, and any box
  // with buttons of the program's own wording) gets this answer; for the
  // latter it must name one of them (mrCustom + index). Boxes with only an OK
  // button are always answered OK and consume nothing.
  void AnswerMessage(int result);
  // The same, and `meanwhile` runs while that box is up, before the answer is
  // given: what happens while the user reads it.
  void AnswerMessage(int result, std::function<void()> meanwhile);
  // The next file dialog chooses this path; CancelFileDialog cancels the next one.
  void AnswerFileDialog(std::string path);
  // Same, with the file type (filter index, from 1) the user picked in it.
  void AnswerFileDialog(std::string path, int filterIndex);
  void CancelFileDialog();
  void AnswerPrintDialog(bool ok);

  // ---- what happened
  const std::vector<RecordedMessage>& Messages() const { return messages_; }
  std::vector<std::string> MessageTexts() const;
  void ClearMessages() { messages_.clear(); }
  const std::vector<std::string>& ModalForms() const { return modalForms_; }
  const std::vector<ShownFileDialog>& FileDialogs() const { return fileDialogs_; }
  const std::vector<PrintedDocument>& Printed() const { return printed_; }
  const std::string& Clipboard() const { return clipboard_; }
  int PaintCount() const { return paintCount_; }
  // When each painting happened, on the steady clock.
  const std::vector<std::chrono::steady_clock::time_point>& PaintTimes() const { return paintTimes_; }
  // Called at each painting, once it is counted: a test sees what the windows
  // showed then. An empty function calls nothing.
  void SetPaintObserver(std::function<void()> observer) { paintObserver_ = std::move(observer); }
  // Unused script entries, for a final check that the test's script was used.
  bool ScriptConsumed() const;

  // ---- timers
  // Fires the timer once when it is running; returns whether it fired.
  bool Tick(Timer& timer);
  // Advances the test clock and fires every running timer each time its interval
  // has passed, in time order.
  void AdvanceTime(int milliseconds);
  bool IsRunning(const Timer& timer) const;

  // ---- Backend
  void RunModal(Form& form) override;
  int ShowMessageBox(const MessageRequest& request) override;
  bool ExecuteFileDialog(FileDialog& dialog) override;
  bool ExecutePrintDialog(PrintDialog& dialog) override;
  void PrintText(const RichEdit& pane, const std::string& title) override;
  void SetClipboardText(const std::string& text) override { clipboard_ = text; }
  void ProcessPaintEvents() override {
    ++paintCount_;
    paintTimes_.push_back(std::chrono::steady_clock::now());
    if (paintObserver_) paintObserver_();
  }
  void TimerChanged(Timer& timer) override;
  void ComponentDestroyed(Component& component) override;

 private:
  struct MessageAnswer {
    int result;
    std::function<void()> meanwhile;
  };
  struct ModalAnswer {
    std::string formName;
    std::function<void(Form&)> handler;
  };
  struct FileAnswer {
    bool cancel;
    std::string path;
    int filterIndex = 0;  // 0: the type the dialog opened with
  };
  struct TimerState {
    Timer* timer;
    long long due;
  };

  std::deque<ModalAnswer> modalAnswers_;
  std::deque<MessageAnswer> messageAnswers_;
  std::deque<FileAnswer> fileAnswers_;
  std::deque<bool> printAnswers_;
  std::vector<RecordedMessage> messages_;
  std::vector<std::string> modalForms_;
  std::vector<ShownFileDialog> fileDialogs_;
  std::vector<PrintedDocument> printed_;
  std::string clipboard_;
  int paintCount_ = 0;
  std::vector<std::chrono::steady_clock::time_point> paintTimes_;
  std::function<void()> paintObserver_;
  long long now_ = 0;
  std::map<const Component*, TimerState> timers_;
};

}  // namespace ui
