#pragma once
// The Qt backend: shows the component model's forms as Qt windows. Each
// component gets a view (ui/qt/qt_view.h) when its form is first shown; the
// views follow the model through ComponentChanged and ComponentDestroyed and
// hand the user's input back to the model. Modal forms run as application-modal
// windows, timers as QTimers, message boxes, file and print dialogs are Qt's.
#include <QObject>
#include <QPointer>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/backend.h"
#include "ui/controls.h"

class QAction;
class QMenu;
class QPrinter;
class QTimer;
class QTranslator;
class QWidget;

namespace uiqt {

class View;

class QtBackend : public ui::Backend {
 public:
  // Needs a QApplication.
  QtBackend();
  // Removes every window, widget and timer it made; the components stay.
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  // The form whose hiding ends the application's message loop.
  void SetMainForm(ui::Form* form) { mainForm_ = form; }
  ui::Form* MainForm() const { return mainForm_; }

  // Makes the widgets of a form (once) and returns its window; not shown.
  QWidget* Render(ui::Form& form);
  // The widget showing a component (null when none does).
  QWidget* WidgetOf(const ui::Component& component) const;
  // The menu entry or tool-bar entry of a menu item or tool button.
  QAction* ActionOf(const ui::Component& component) const;
  // The QTimer that runs a timer (null when it never ran).
  QTimer* TimerOf(const ui::Timer& timer) const;
  // Applies the refreshes that wait for the next turn of the event loop.
  void Flush();
  // The printer the print dialog sets up and PrintText prints on.
  QPrinter& Printer();

  // ---- ui::Backend
  void RunModal(ui::Form& form) override;
  void FormVisibilityChanged(ui::Form& form) override;
  void FormClosed(ui::Form& form) override;
  int ShowMessageBox(const ui::MessageRequest& request) override;
  bool ExecuteFileDialog(ui::FileDialog& dialog) override;
  bool ExecutePrintDialog(ui::PrintDialog& dialog) override;
  void PrintText(const ui::RichEdit& pane, const std::string& title) override;
  void SetClipboardText(const std::string& text) override;
  void ProcessPaintEvents() override;
  void TimerChanged(ui::Timer& timer) override;
  void ComponentChanged(ui::Component& component, ui::Property property) override;
  void ComponentDestroyed(ui::Component& component) override;
  void LanguageChanged() override;

  // ---- for the views
  View* ViewOf(const ui::Component& component) const;
  // True while widgets are being set from the model: their signals are ignored.
  bool Refreshing() const { return refreshing_ > 0; }
  // Lays out the children of a container view by their Align and Bounds.
  void LayOut(View& container);
  // A container's area was resized: its own size goes back to the model.
  void AreaResized(View& container);
  // Menu entries and tool buttons follow the actions they show.
  void BindAction(const ui::Action* action, View* user);
  void UnbindAction(const ui::Action* action, View* user);
  // The window a dialog or message box is shown over.
  QWidget* DialogParent() const;
  // Deletes a widget or menu object of a view: hidden now and deleted by the
  // event loop, since the user's click that destroyed a form may still be on
  // the stack; at once when the backend itself goes away.
  void Dispose(QObject* object);

  // Runs code with widget signals ignored.
  class RefreshScope {
   public:
    explicit RefreshScope(QtBackend& backend) : backend_(backend) { ++backend_.refreshing_; }
    ~RefreshScope() { --backend_.refreshing_; }
    RefreshScope(const RefreshScope&) = delete;
    RefreshScope& operator=(const RefreshScope&) = delete;

   private:
    QtBackend& backend_;
  };

 private:
  View* Build(ui::Component& component, View* parent);
  void BuildMissingChildren(View& view);
  void MarkDirty(View& view);
  void Destroy(const ui::Component& component);
  void ShowModeless(ui::Form& form);
  // Paints a window just shown as soon as it is on screen, waiting for that
  // at most kOnScreenWaitMs.
  void PaintOnceOnScreen(QWidget& window);
  static constexpr int kOnScreenWaitMs = 500;

  std::unordered_map<const ui::Component*, std::unique_ptr<View>> views_;
  std::unordered_multimap<const ui::Component*, View*> actionUsers_;  // by action
  std::unordered_map<const ui::Component*, QTimer*> timers_;  // by timer
  std::vector<View*> dirty_;
  bool flushScheduled_ = false;
  int refreshing_ = 0;
  int writingBack_ = 0;
  bool shuttingDown_ = false;
  ui::Form* mainForm_ = nullptr;
  std::unique_ptr<QObject> context_;  // owns the timers and scheduled calls
  std::unique_ptr<QPrinter> printer_;
  // Qt's own Chinese texts, installed while the program's texts are Chinese.
  std::unique_ptr<QTranslator> translator_;
  // Every window the program shows holds its picture from its first frame.
  std::unique_ptr<QObject> paintBeforeShowing_;
};

}  // namespace uiqt
