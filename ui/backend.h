#pragma once
// What needs a real screen goes through the backend: modal loops, message boxes,
// file and print dialogs, printing, the clipboard, repaint and timers. The Qt
// renderer implements it for the program; the scripted backend for tests.
#include <string>
#include <vector>

#include "ui/component.h"

namespace ui {

class Form;
class FileDialog;
class PrintDialog;
class RichEdit;
class Timer;

enum class MessageButtons { Ok, OkCancel, YesNo, YesCancel, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MessageIcon { None, Information, Warning, Error, Question };

struct MessageRequest {
  std::string text;
  std::string caption;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  // The button Enter chooses, as a modal result (mrNone: the first button).
  int defaultResult = mrNone;
  // Buttons of the program's own wording, used instead of `buttons` when not
  // empty: the one chosen is returned as mrCustom + its index.
  std::vector<std::string> customButtons;
  // What closing the box by its frame or Escape chooses (mrNone: the last button).
  int escapeResult = mrNone;
};

inline constexpr int mrCustom = 100;

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the modal loop of a form until its modal result is non-zero; the form
  // is already visible and its OnShow has run.
  virtual void RunModal(Form& form) = 0;
  // A form was shown or hidden modelessly.
  virtual void FormVisibilityChanged(Form& form) { (void)form; }
  // Shows a message box and returns the button chosen (a ModalResult value).
  virtual int ShowMessageBox(const MessageRequest& request) = 0;
  virtual bool ExecuteFileDialog(FileDialog& dialog) = 0;
  virtual bool ExecutePrintDialog(PrintDialog& dialog) = 0;
  virtual void PrintText(const RichEdit& pane, const std::string& title) = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  // Paints pending changes now, without handling user input.
  virtual void ProcessPaintEvents() = 0;
  // A timer was started, stopped or given another interval.
  virtual void TimerChanged(Timer& timer) = 0;
  // A property of a component changed; the renderer refreshes it.
  virtual void ComponentChanged(Component& component, Property property) {
    (void)component;
    (void)property;
  }
  // A component is about to be destroyed.
  virtual void ComponentDestroyed(Component& component) { (void)component; }
  // The program's texts changed their language (ChineseTexts): the texts the
  // renderer draws itself, such as the buttons of message boxes and file
  // dialogs, follow.
  virtual void LanguageChanged() {}
};

// The backend in use. Without one installed, a quiet backend answers: modal forms
// return mrCancel, message boxes their first button, dialogs are cancelled.
Backend& CurrentBackend();
// Installs a backend (null restores the quiet one); returns the previous one.
Backend* SetBackend(Backend* backend);

// Message boxes: every box of the program opens here, with any splash window
// out of its way while it is up (ui::SplashesAside).
int MessageBox(const std::string& text, const std::string& caption,
               MessageButtons buttons = MessageButtons::Ok, MessageIcon icon = MessageIcon::None);
int MessageBox(const MessageRequest& request);
void ShowMessage(const std::string& text);

void SetClipboardText(const std::string& text);
void ProcessPaintEvents();

// The language of the texts the renderer draws itself: Chinese when set,
// English otherwise (the start). Setting it tells the backend in use; a backend
// installed later reads it.
void SetChineseTexts(bool chinese);
bool ChineseTexts();

}  // namespace ui
