// The splash on an X server with a window manager, as a desktop shows it at
// every start: the first frames of it on the screen hold its picture. It runs
// on the xcb platform (scripts/on-xvfb.sh gives it a screen of its own with a
// window manager); on other platforms it is skipped.
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "app/forms.h"
#include "app/wait_form.h"
#include "qt/qt_test_support.h"

namespace {

using qeltest::PumpUntil;

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

xcb_connection_t* XConnection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Whether a window manager runs on the screen (it names its window on the root).
bool WindowManagerRuns() {
  xcb_connection_t* connection = XConnection();
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  std::unique_ptr<xcb_get_property_reply_t, FreeReply> property(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
  return property && xcb_get_property_value_length(property.get()) == 4;
}

// What the screen shows in a window's place, read back from the X server.
QImage OnScreen(QWindow* window) {
  return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether a frame shows a picture: at most one pixel in a hundred differs from
// it by more than a little (letters may be drawn a shade apart).
bool Shows(const QImage& frame, const QImage& picture) {
  if (frame.size() != picture.size()) return false;
  long far = 0;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const QRgb a = frame.pixel(x, y), b = picture.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24) ++far;
    }
  }
  return far * 100 <= static_cast<long>(frame.width()) * frame.height();
}

// Each time the window system shows a splash: the screen in its place when the
// news that it is on the screen reaches the program, before the program has
// painted anything in it, and again once the program has painted it for that
// news.
class SplashFrames : public QObject {
 public:
  struct Showing {
    QImage beforePainting;
    QImage painted;
  };
  std::vector<Showing> showings;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || window->type() != Qt::SplashScreen) return false;
    if (event->type() == QEvent::Hide) exposed_ = false;
    if (event->type() != QEvent::Expose || exposed_ || !window->isExposed()) return false;
    exposed_ = true;
    Showing showing;
    showing.beforePainting = OnScreen(window);
    static_cast<QObject*>(window)->event(event);
    showing.painted = OnScreen(window);
    showings.push_back(showing);
    return true;
  }

 private:
  bool exposed_ = false;
};

class SplashOnX11Test : public qeltest::ProgramQtFixture {
 protected:
  void SetUp() override {
    ProgramQtFixture::SetUp();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform";
  }
};

// At every start the splash comes up, steps aside for the box that tells that
// no programmer was found, and comes back: both times its first frame on the
// screen, and the program's first painting of it, show its picture, never an
// empty box.
TEST_F(SplashOnX11Test, TheSplashsFirstFramesOnTheScreenShowItsPicture) {
  ASSERT_TRUE(WindowManagerRuns()) << "the test wants a window manager, as a desktop has";
  SplashFrames frames;
  QCoreApplication::instance()->installEventFilter(&frames);
  CreateForm(WaitForm);
  EXPECT_TRUE(PumpUntil([&] { return frames.showings.size() == 1; }));
  WaitForm->Close();
  WaitForm->ShowForm();
  EXPECT_TRUE(PumpUntil([&] { return frames.showings.size() == 2; }));
  QCoreApplication::instance()->removeEventFilter(&frames);

  QWidget* window = backend->WidgetOf(*WaitForm);
  ASSERT_NE(window, nullptr);
  const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(frames.showings.size(), 2u);
  for (size_t i = 0; i < frames.showings.size(); ++i) {
    // The first frame, for a person to review.
    const std::string name = "splash-showing-" + std::to_string(i + 1);
    const std::string path = qeltest::TestOutputFolder() + "/" + name + "-first-frame.png";
    EXPECT_TRUE(frames.showings[i].beforePainting.save(QString::fromStdString(path))) << path;
    EXPECT_TRUE(Shows(frames.showings[i].beforePainting, picture)) << name << ": on the screen without its picture";
    EXPECT_TRUE(Shows(frames.showings[i].painted, picture)) << name << ": painted without its picture";
  }
}

}  // namespace
