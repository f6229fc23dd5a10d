/*
 * Plays the user's part from four first-in, first-out queues, one each for modal forms, message
 * boxes, file dialogs and print dialogs. Script calls append to a queue, and the matching Backend
 * call takes the front entry or throws when there is none. What was shown is kept in separate
 * lists for the test to read afterwards. Timers run on a simulated millisecond clock that moves
 * only in AdvanceTime.
 */
#include "ui/scripted_backend.h"

#include <algorithm>
#include <string>

namespace ui {

void ScriptedBackend::ExpectModal(std::string formName, std::function<void(Form&)> handler) {
  modalAnswers_.push_back({std::move(formName), std::move(handler)});
}

void ScriptedBackend::AnswerModal(std::string formName, int result) {
  // Shares the queue with ExpectModal, so both kinds of answer are used in the order they were
  // added.
  ExpectModal(std::move(formName), [result](Form& form) { form.SetModalResult(result); });
}

void ScriptedBackend::AnswerMessage(int result) { messageAnswers_.push_back({result, nullptr}); }

void ScriptedBackend::AnswerMessage(int result, std::function<void()> meanwhile) {
  messageAnswers_.push_back({result, std::move(meanwhile)});
}

void ScriptedBackend::AnswerFileDialog(std::string path) { fileAnswers_.push_back({false, std::move(path)}); }

void ScriptedBackend::AnswerFileDialog(std::string path, int filterIndex) {
  fileAnswers_.push_back({false, std::move(path), filterIndex});
}

void ScriptedBackend::CancelFileDialog() { fileAnswers_.push_back({true, {}}); }

void ScriptedBackend::AnswerPrintDialog(bool ok) { printAnswers_.push_back(ok); }

std::vector<std::string> ScriptedBackend::MessageTexts() const {
  std::vector<std::string> texts;
  for (const auto& m : messages_) texts.push_back(m.request.text);
  return texts;
}

bool ScriptedBackend::ScriptConsumed() const {
  return modalAnswers_.empty() && messageAnswers_.empty() && fileAnswers_.empty() && printAnswers_.empty();
}

void ScriptedBackend::RunModal(Form& form) {
  modalForms_.push_back(form.Name());
  // Only the front entry is compared: an answer for this form further back does not count, so
  // forms must appear in script order.
  if (modalAnswers_.empty() || modalAnswers_.front().formName != form.Name()) {
    throw UnscriptedInteraction("modal form " + form.Name() + " shown without a scripted answer" +
                                (modalAnswers_.empty() ? std::string()
                                                       : " (next answer is for " + modalAnswers_.front().formName + ")"));
  }
  // The entry leaves the queue before the handler runs, so a modal form opened by the handler
  // finds its own answer at the front.
  auto handler = std::move(modalAnswers_.front().handler);
  modalAnswers_.pop_front();
  handler(form);
  if (!form.ModalLoopDone()) {
    throw UnscriptedInteraction("the scripted answer left modal form " + form.Name() + " open");
  }
}

int ScriptedBackend::ShowMessageBox(const MessageRequest& request) {
  int result = mrOk;
  const bool custom = !request.customButtons.empty();
  if (custom || request.buttons != MessageButtons::Ok) {
    if (messageAnswers_.empty()) {
      throw UnscriptedInteraction("question box without a scripted answer: " + request.text);
    }
    MessageAnswer answer = std::move(messageAnswers_.front());
    messageAnswers_.pop_front();
    // This answer is already dequeued, so a box shown from here takes the next one. That inner box
    // is also recorded first, since recording happens on return.
    if (answer.meanwhile) answer.meanwhile();
    result = answer.result;
    if (custom && CustomButtonIndex(request, result) < 0) {
      throw UnscriptedInteraction("the scripted answer " + std::to_string(result) +
                                  " names no button of the box: " + request.text);
    }
  }
  messages_.push_back({request, result});
  return result;
}

bool ScriptedBackend::ExecuteFileDialog(FileDialog& dialog) {
  // Recorded before the answer is applied, because the path and filter below overwrite the
  // dialog's fields.
  fileDialogs_.push_back({dialog.Name(), dialog.filter, dialog.filterIndex, dialog.title, dialog.initialDir,
                          dialog.fileName});
  if (fileAnswers_.empty()) throw UnscriptedInteraction("file dialog " + dialog.Name() + " without a scripted answer");
  FileAnswer answer = std::move(fileAnswers_.front());
  fileAnswers_.pop_front();
  if (answer.cancel) return false;
  dialog.fileName = answer.path;
  if (answer.filterIndex > 0) dialog.filterIndex = answer.filterIndex;
  return true;
}

bool ScriptedBackend::ExecutePrintDialog(PrintDialog& dialog) {
  if (printAnswers_.empty()) throw UnscriptedInteraction("print dialog " + dialog.Name() + " without a scripted answer");
  bool ok = printAnswers_.front();
  printAnswers_.pop_front();
  return ok;
}

void ScriptedBackend::PrintText(const RichEdit& pane, const std::string& title) {
  printed_.push_back({title, pane.LineTexts()});
}

bool ScriptedBackend::Tick(Timer& timer) {
  // Leaves the clock and the timer's due time alone, so AdvanceTime still fires the timer when it
  // was due.
  if (!timer.Running()) return false;
  timer.Fire();
  return true;
}

void ScriptedBackend::AdvanceTime(int milliseconds) {
  long long end = now_ + milliseconds;
  while (true) {
    // The running timer due first fires next; a handler may stop or start timers.
    Timer* next = nullptr;
    long long due = 0;
    for (auto& [key, state] : timers_) {
      if (state.timer->Running() && state.due <= end && (!next || state.due < due)) {
        next = state.timer;
        due = state.due;
      }
    }
    if (!next) break;
    now_ = due;
    // Rescheduled before firing, so that a handler which stops, restarts or destroys the timer has
    // the last word. From time 0, an interval of 1000 and an advance of 2500 fire at 1000 and 2000
    // and leave 3000 due. The minimum of 1 keeps a zero interval from looping forever at the same
    // instant.
    timers_[next].due = due + std::max(next->Interval(), 1);
    next->Fire();
  }
  now_ = end;
}

bool ScriptedBackend::IsRunning(const Timer& timer) const {
  return timers_.count(&timer) != 0 && timer.Running();
}

void ScriptedBackend::TimerChanged(Timer& timer) {
  if (timer.Running()) {
    // Each notification for a running timer starts a full interval from the current test time,
    // discarding the earlier due time.
    timers_[&timer] = TimerState{&timer, now_ + std::max(timer.Interval(), 1)};
  } else {
    timers_.erase(&timer);
  }
}

void ScriptedBackend::ComponentDestroyed(Component& component) {
  // The map holds raw pointers that AdvanceTime dereferences, so the entry must go with the
  // component. For a component that has no entry this does nothing.
  timers_.erase(&component);
}

}  // namespace ui
