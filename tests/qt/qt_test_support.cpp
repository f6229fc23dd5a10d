#include "qt/qt_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <cstdlib>

#include "ui/qt/qt_program.h"

namespace qeltest {

QApplication& TestApplication() {
  static QApplication* application = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "qel_qt_tests";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    uiqt::PrepareApplication();
    return app;
  }();
  return *application;
}

void Pump(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  } while (clock.elapsed() < milliseconds);
}

void WhenModal(std::function<void(QWidget*)> handler) {
  auto* poll = new QTimer();
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, handler] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    handler(modal);
  });
  poll->start();
}

void MouseClick(QWidget* widget, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  if (at == QPoint(-1, -1)) at = widget->rect().center();
  QPointF global = widget->mapToGlobal(QPointF(at));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, button, button, modifiers);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, button, Qt::NoButton, modifiers);
  QApplication::sendEvent(widget, &release);
}

void MouseDoubleClick(QWidget* widget, QPoint at) {
  MouseClick(widget, at);
  QPointF global = widget->mapToGlobal(QPointF(at));
  QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

void KeyClick(QWidget* widget, int key, const QString& text, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &release);
}

void KeyClicks(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
    KeyClick(widget, key, QString(c));
  }
}

std::string TestOutputFolder() {
  QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/test-output");
  QDir().mkpath(folder);
  return folder.toStdString();
}

void QtFixture::SetUp() {
  TestApplication();
  backend = std::make_unique<uiqt::QtBackend>();
  ui::SetBackend(backend.get());
}

void QtFixture::TearDown() {
  ui::SetBackend(nullptr);
  backend.reset();
  Pump();
}

QWidget* QtFixture::Show(ui::Form& form) {
  form.ShowForm();
  QWidget* window = backend->WidgetOf(form);
  Pump();
  return window;
}

}  // namespace qeltest

// fontconfig keeps its caches for the life of the process: the leak checker of
// sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
