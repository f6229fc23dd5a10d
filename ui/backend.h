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
  // The button Enter chooses, as a modal result (mrNone: the first button);
  // it applies to the standard buttons and to customButtons alike. With the
  // standard buttons, Escape and closing the box by its frame choose Cancel
  // where the box has it, else No (else Abort, or the only button), whatever
  // the default: a Yes/No question whose default is mrNo answers mrNo to
  // Enter, Escape and the frame alike.
  int defaultResult = mrNone;
  // Buttons of the program's own wording (UTF-8, in the language of the
  // program's texts; '&' marks an access key as in a button's caption). When
  // not empty they replace `buttons`, shown left to right in this order on
  // every desktop, and the button at index i returns mrCustom + i.
  std::vector<std::string> customButtons = {};
  // With customButtons: the result of closing the box by its frame or with
  // Escape, mrCustom + the index of a button that loses nothing (Cancel). The
  // caller names it, since no button of its own wording is known to be safe;
  // a value naming none of the buttons means the last one.
  int escapeResult = mrNone;
};

// The index in MessageRequest::customButtons of a box's result, or -1 when it
// names none of them.
int CustomButtonIndex(const MessageRequest& request, int result);

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the modal loop of a form until its modal result is non-zero; the form
  // is already visible and its OnShow has run.
  virtual void RunModal(Form& form) = 0;
  // A form was shown or hidden modelessly.
  virtual void FormVisibilityChanged(Form& form) { (void)form; }
  // A form shown modelessly was closed: it is hidden and its OnClose has run
  // (which may have shown message boxes).
  virtual void FormClosed(Form& form) { (void)form; }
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
