/*
 * Drives real Qt widgets from tests: one QApplication serves the whole process, its event loop is
 * turned by hand, and input is made up and sent to widgets. Nothing runs in the background, so
 * posted events, timers and deferred deletes wait until a test pumps. Pictures of widgets go to
 * disk through a temporary file that is checked before it gets its name. The fixtures swap
 * process-wide hooks in before each test and take them out afterwards, the derived one undoing its
 * part before the base.
 */
#include "qt/qt_test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "app/forms.h"
#include "app/main_form.h"
#include "app/program_start.h"
#include "link/usb/bulk_transport.h"
#include "platform/beep.h"
#include "platform/exit.h"
#include "platform/state_reset.h"
#include "ui/qt/qt_program.h"

namespace qeltest {

QApplication& TestApplication() {
  static QApplication* application = [] {
    // Set before the constructor below, which picks the platform plugin; a value already in the
    // environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to argc and argv, so they must live as long as it does; hence
    // the statics.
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
  // The body runs before the clock is looked at, so Pump(0) still does one full round.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // processEvents alone leaves deleteLater objects alive when no exec() loop is running, so
    // their delete events are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  } while (clock.elapsed() < milliseconds);
}

bool PumpUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before the time, so one that already holds costs no pumping, and one
  // met in the last round still counts.
  while (!done()) {
    if (clock.elapsed() >= milliseconds) return false;
    Pump(5);
  }
  return true;
}

// Call this before the code that opens the modal window: that call blocks, and the timer fires
// inside its nested event loop. Polling has no time limit.
void WhenModal(std::function<void(QWidget*)> handler) {
  auto* poll = new QTimer();
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, handler] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // Stopped before the handler runs, since a handler that pumps events would otherwise be called
    // again for the same window.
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
  // The last button argument is the state after the event, so a release reports no button held.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, button, Qt::NoButton, modifiers);
  QApplication::sendEvent(widget, &release);
}

// Sends press, release, double-click, release: the double-click event stands in for the second
// press.
void MouseDoubleClick(QWidget* widget, QPoint at) {
  MouseClick(widget, at);
  QPointF global = widget->mapToGlobal(QPointF(at));
  QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// Goes straight to the widget, whatever has the focus, and past the shortcut handling that
// SystemKeyClick goes through.
void KeyClick(QWidget* widget, int key, const QString& text, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &release);
}

}  // namespace qeltest

// Qt's own entry for a key event from the window system, which its test
// library's key clicks on a window use.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                    const QString& text = QString(), bool autorepeat = false, ushort count = 1);

namespace qeltest {

void SystemKeyClick(QWidget* window, int key, Qt::KeyboardModifiers modifiers) {
  // A widget has a window handle only once its native window was created, so show the window
  // first.
  QWindow* handle = window->window()->windowHandle();
  ASSERT_NE(handle, nullptr);
  qt_handleKeyEvent(handle, QEvent::KeyPress, key, modifiers);
  qt_handleKeyEvent(handle, QEvent::KeyRelease, key, modifiers);
  QCoreApplication::processEvents();
}

void KeyClicks(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    // Qt's letter keys are the capitals' codes: 'q' gives Key_A + ('Q' - 'A') = 0x41 + 16 = Key_Q.
    // Other characters use their own code, '5' being 0x35. Case survives only in the text; no
    // Shift is sent.
    int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
    KeyClick(widget, key, QString(c));
  }
}

std::string TestOutputFolder() {
  QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/test-output");
  QDir().mkpath(folder);
  return folder.toStdString();
}

void SavePicture(QWidget* window, const std::string& name) {
  ASSERT_NE(window, nullptr) << name;
  QImage image = window->grab().toImage();
  ASSERT_FALSE(image.isNull()) << name;
  // Offscreen windows have no frame: a window's caption is drawn above it.
  if (window->isWindow() && !window->windowTitle().isEmpty()) {
    const int strip = 22;
    // A 300x200 window becomes a 300x222 picture, with the window drawn from row 22 down.
    QImage framed(image.width(), image.height() + strip, QImage::Format_RGB32);
    framed.fill(QColor(0x3C, 0x5A, 0x82));
    QPainter painter(&framed);
    painter.setPen(Qt::white);
    painter.drawText(QRect(6, 0, image.width() - 12, strip), Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
    painter.drawImage(0, strip, image);
    painter.end();
    image = framed;
  }
  std::set<QRgb> colours;
  // Every seventh pixel each way is enough: 300x222 gives 43 x 32 = 1376 samples, caption strip
  // included.
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
  }
  // Needs at least five colours. A failure here does not return, so the picture is still saved for
  // a look.
  EXPECT_GT(colours.size(), 4u) << name;
  SaveOutputPicture(image, name);
}

bool SaveOutputPicture(const QImage& image, const std::string& name) {
  const std::string path = TestOutputFolder() + "/" + name;
  // Kept in the same folder so that the rename stays within one file system and replaces an older
  // picture in one step. mkstemp fills in the X's.
  std::string own = path + ".XXXXXX";
  const int handle = mkstemp(own.data());
  if (handle < 0) {
    ADD_FAILURE() << "no file of this run's own beside " << path << ": " << std::strerror(errno);
    return false;
  }
  bool saved = false;
  {
    // The inner scope closes the file before it is read back by name.
    QFile file;
    if (file.open(handle, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
      // The flush brings out write errors that buffering would hide from save().
      saved = image.save(&file, "PNG") && file.flush();
    } else {
      close(handle);
    }
  }
  if (!saved) {
    ADD_FAILURE() << "the picture was not written: " << own;
  } else if (QImage(QString::fromStdString(own), "PNG").isNull()) {
    ADD_FAILURE() << "the picture written does not read back: " << own;
  } else if (std::rename(own.c_str(), path.c_str()) != 0) {
    ADD_FAILURE() << "the picture was not named " << path << ": " << std::strerror(errno);
  } else {
    return true;
  }
  // Reached on each failure after mkstemp, so no temporary file stays behind.
  std::remove(own.c_str());
  return false;
}

void QtFixture::SetUp() {
  TestApplication();
  backend = std::make_unique<uiqt::QtBackend>();
  ui::SetBackend(backend.get());
  // A start-up registers the program's file types: never with the desktop here.
  platform::SetFileTypeWriter(&fileTypes);
  // Drive "c:" (start-up settings file, screen project) is a fresh folder too.
  savedUserFolder_ = qgetenv("QELMAR6_HOME");
  // qgetenv gives the same empty array for unset and empty, so this flag tells TearDown which to
  // restore. Both are saved before the assertion, as TearDown runs even when it fails.
  hadUserFolder_ = qEnvironmentVariableIsSet("QELMAR6_HOME");
  ASSERT_TRUE(userFolder.isValid());
  qputenv("QELMAR6_HOME", userFolder.path().toUtf8() + "/");
}

void QtFixture::TearDown() {
  if (hadUserFolder_) {
    qputenv("QELMAR6_HOME", savedUserFolder_);
  } else {
    qunsetenv("QELMAR6_HOME");
  }
  platform::SetFileTypeWriter(nullptr);
  // The backend is installed as a raw pointer, so it is withdrawn before the object is destroyed.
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

void ProgramQtFixture::SetUp() {
  QtFixture::SetUp();
  platform::ResetProgramState();
  // Throwing unwinds to the test, where a real exit would end the whole test program.
  platform::SetExitHook([](int code) { throw platform::ProgramExit(code); });
  platform::SetBeepSink([](const platform::BeepEvent&) {});
}

void ProgramQtFixture::TearDown() {
  // Forms go first, while the backend and the hooks they may use are still installed.
  DestroyAllForms();
  SetBulkTransport(nullptr);
  platform::SetBeepSink({});
  platform::SetExitHook({});
  platform::ResetProgramState();
  QtFixture::TearDown();
}

// A start may open a modal box before it returns, so a test expecting one calls WhenModal first.
QWidget* ProgramQtFixture::StartProgram(uint32_t languageId) {
  ProgramStart start;
  start.currentDirectory = DataFolder();
  start.languageId = languageId;
  TMainForm* main = CreateProgramForms(start);
  if (main == nullptr) return nullptr;
  backend->SetMainForm(main);
  QWidget* window = Show(*main);
  Pump(50);
  return window;
}

std::string DataFolder() {
  const char* data = std::getenv("QELMAR6_TEST_DATA");
  // A variable that is set but empty counts as unset.
  return data && *data ? std::string(data) : std::string(QEL_SOURCE_DIR) + "/data";
}

}  // namespace qeltest

// fontconfig keeps its caches for the life of the process, and so does D-Bus
// (which Qt asks about the desktop on X servers): the leak checker of
// sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
