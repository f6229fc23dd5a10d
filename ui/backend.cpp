/*
 * Routes message boxes, clipboard text and repaints to one process-wide backend pointer, looked up
 * on each call so that a swap takes effect at once. While the pointer is null, a quiet backend
 * answers without waiting for a user. The language flag lives beside the pointer, so it outlasts a
 * swap.
 */
#include "ui/backend.h"

#include "platform/state_reset.h"
#include "ui/controls.h"

namespace ui {
namespace {

// Answers everything without a screen: the program can run its logic headless.
class QuietBackend : public Backend {
 public:
  void RunModal(Form& form) override {
    // A form whose loop is already done keeps its result.
    if (!form.ModalLoopDone()) form.SetModalResult(mrCancel);
  }
  int ShowMessageBox(const MessageRequest& request) override {
    switch (request.buttons) {
      case MessageButtons::YesNo:
      case MessageButtons::YesCancel:
      case MessageButtons::YesNoCancel: return mrYes;
      case MessageButtons::RetryCancel: return mrRetry;
      case MessageButtons::AbortRetryIgnore: return mrAbort;
      // OkCancel lands here with Ok, since both start with OK.
      default: return mrOk;
    }
  }
  bool ExecuteFileDialog(FileDialog&) override { return false; }
  bool ExecutePrintDialog(PrintDialog&) override { return false; }
  void PrintText(const RichEdit&, const std::string&) override {}
  void SetClipboardText(const std::string&) override {}
  void ProcessPaintEvents() override {}
  void TimerChanged(Timer&) override {}
};

// Never destroyed: components living in static storage may still report to it.
QuietBackend& Quiet() {
  static QuietBackend* quiet = new QuietBackend;
  return *quiet;
}

Backend* current = nullptr;
bool chineseTexts = false;

// The reset writes the flag directly, so LanguageChanged is not called.
const bool registered = platform::RegisterStateReset("renderer language", [] { chineseTexts = false; });

}  // namespace

Backend& CurrentBackend() { return current ? *current : Quiet(); }

// Nothing is deleted here. The result is null when the quiet backend was in use, and passing it
// back restores that state.
Backend* SetBackend(Backend* backend) {
  Backend* previous = current;
  current = backend;
  return previous;
}

int MessageBox(const std::string& text, const std::string& caption, MessageButtons buttons, MessageIcon icon) {
  MessageRequest request;
  request.text = text;
  request.caption = caption;
  request.buttons = buttons;
  request.icon = icon;
  return MessageBox(request);
}

int MessageBox(const MessageRequest& request) {
  // No box opens behind a splash window.
  const SplashesAside aside;
  return CurrentBackend().ShowMessageBox(request);
}

void ShowMessage(const std::string& text) { MessageBox(text, "", MessageButtons::Ok, MessageIcon::None); }

void SetClipboardText(const std::string& text) { CurrentBackend().SetClipboardText(text); }

void ProcessPaintEvents() { CurrentBackend().ProcessPaintEvents(); }

void SetChineseTexts(bool chinese) {
  if (chineseTexts == chinese) return;
  // Stored before the backend is told, so LanguageChanged can already read the new value through
  // ChineseTexts.
  chineseTexts = chinese;
  CurrentBackend().LanguageChanged();
}

bool ChineseTexts() { return chineseTexts; }

}  // namespace ui
