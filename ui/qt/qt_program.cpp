#include "ui/qt/qt_program.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

#include "platform/beep.h"
#include "ui/backend.h"
#include "ui/controls.h"

namespace uiqt {
namespace {

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

class QtBackend : public ui::Backend {
 public:
  void RunModal(ui::Form& form) override {
    // Until the forms are rendered, a modal form ends at once.
    if (!form.ModalLoopDone()) form.SetModalResult(ui::mrCancel);
  }
  int ShowMessageBox(const ui::MessageRequest& request) override {
    using ui::MessageButtons;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (request.buttons) {
      case MessageButtons::Ok: buttons = QMessageBox::Ok; break;
      case MessageButtons::OkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
      case MessageButtons::YesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
      case MessageButtons::YesCancel: buttons = QMessageBox::Yes | QMessageBox::Cancel; break;
      case MessageButtons::YesNoCancel: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
      case MessageButtons::RetryCancel: buttons = QMessageBox::Retry | QMessageBox::Cancel; break;
      case MessageButtons::AbortRetryIgnore: buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore; break;
    }
    QMessageBox box(QMessageBox::NoIcon, Text(request.caption.empty() ? "Qelmar" : request.caption),
                    Text(request.text), buttons);
    switch (box.exec()) {
      case QMessageBox::Ok: return ui::mrOk;
      case QMessageBox::Cancel: return ui::mrCancel;
      case QMessageBox::Yes: return ui::mrYes;
      case QMessageBox::No: return ui::mrNo;
      case QMessageBox::Retry: return ui::mrRetry;
      case QMessageBox::Abort: return ui::mrAbort;
      case QMessageBox::Ignore: return ui::mrIgnore;
      default: return ui::mrCancel;
    }
  }
  bool ExecuteFileDialog(ui::FileDialog&) override { return false; }
  bool ExecutePrintDialog(ui::PrintDialog&) override { return false; }
  void PrintText(const ui::RichEdit&, const std::string&) override {}
  void SetClipboardText(const std::string&) override {}
  void ProcessPaintEvents() override { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
  void TimerChanged(ui::Timer&) override {}
};

}  // namespace

int RunProgram(int argc, char** argv, const std::function<ui::Form*()>& createForms) {
  QApplication application(argc, argv);
  QtBackend backend;
  ui::Backend* previous = ui::SetBackend(&backend);
  platform::SetBeepSink([](const platform::BeepEvent&) { QApplication::beep(); });
  ui::Form* mainForm = createForms();
  QMainWindow window;
  window.setWindowTitle(Text(mainForm->Caption()));
  window.resize(mainForm->Width(), mainForm->Height());
  window.show();
  int code = application.exec();
  platform::SetBeepSink({});
  ui::SetBackend(previous);
  return code;
}

}  // namespace uiqt
