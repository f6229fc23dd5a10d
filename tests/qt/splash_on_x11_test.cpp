// The program's windows on an X server, as a desktop shows them at every
// start: each holds its own picture from its first frame on the screen, the
// splash its picture, never the desktop through it (on screens of every depth
// the tests run on); with a window manager slow to frame it, the splash stays
// in the middle of the screen. They run on the xcb platform
// (scripts/on-xvfb.sh gives them a screen of their own, with a window manager,
// or without one where the test is its own); on other platforms they are
// skipped.
//
// The program without a screen: it asks before it makes the application
// object, which would end it with an abort, and says why it cannot start in
// one line, ending with a failure status. The program itself is run here as a
// user runs it over ssh: with no display named, or one nothing answers for (an
// X server, a Wayland compositor).
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/forms.h"
#include "app/wait_form.h"
#include "platform/platform_test_support.h"
#include "qt/qt_test_support.h"
#include "support/fake_programmer.h"
#include "ui/qt/qt_program.h"

namespace {

using qeltest::Pump;
using qeltest::PumpUntil;

// Long enough for the window manager to have framed a window and the program
// to have fitted it to the frame.
constexpr int kFramedMs = 400;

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

// Whether a place of a window is in the middle of its screen (to a pixel).
bool Centred(const QRect& place, QWindow* window) {
  const QPoint off = place.center() - window->screen()->availableGeometry().center();
  return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
}

// Whether the X server has a window in the middle of the screen.
bool Centred(QWindow* window) {
  xcb_connection_t* connection = XConnection();
  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  std::unique_ptr<xcb_translate_coordinates_reply_t, FreeReply> corner(xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr));
  std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> size(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
  return corner && size && Centred(QRect(corner->dst_x, corner->dst_y, size->width, size->height), window);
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

// The share of a frame's pixels that have a colour.
double ShareOf(const QImage& frame, QRgb colour) {
  long same = 0;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) same += frame.pixel(x, y) == colour;
  }
  return frame.isNull() ? 0 : static_cast<double>(same) / (static_cast<double>(frame.width()) * frame.height());
}

// Paints the desktop (the root window) a colour no window of the program has;
// the colour as the screen shows it.
QRgb PaintDesktop() {
  xcb_connection_t* connection = XConnection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  std::unique_ptr<xcb_alloc_color_reply_t, FreeReply> colour(xcb_alloc_color_reply(
      connection, xcb_alloc_color(connection, screen->default_colormap, 0xA000, 0x1800, 0x9000), nullptr));
  if (!colour) return 0;
  xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXEL, &colour->pixel);
  xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));  // done
  return QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1, 1).toImage().convertToFormat(QImage::Format_RGB32)
      .pixel(0, 0);
}

// Each time the window system shows a window of the program: the screen in
// its place when the news that it is on the screen reaches the program, before
// the program has painted anything in it, and again once the program has
// painted it for that news.
class FirstFrames : public QObject {
 public:
  struct Showing {
    const QWindow* window;
    bool splash;
    bool box;
    QImage beforePainting;
    QImage painted;
  };
  std::vector<Showing> showings;

  std::vector<Showing> Of(const std::function<bool(const Showing&)>& kind) const {
    std::vector<Showing> found;
    for (const Showing& showing : showings) {
      if (kind(showing)) found.push_back(showing);
    }
    return found;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWindowType()) return false;
    auto* window = static_cast<QWindow*>(watched);
    if (event->type() == QEvent::Hide) exposed_.erase(window);
    if (event->type() != QEvent::Expose || exposed_.count(window) || !window->isExposed()) return false;
    exposed_.insert(window);
    Showing showing{window, window->type() == Qt::SplashScreen,
                    qobject_cast<QMessageBox*>(QWidget::find(window->winId())) != nullptr, OnScreen(window), {}};
    static_cast<QObject*>(window)->event(event);
    showing.painted = OnScreen(window);
    showings.push_back(showing);
    return true;
  }

 private:
  std::set<const QWindow*> exposed_;
};

class X11Test : public qeltest::ProgramQtFixture {
 protected:
  void SetUp() override {
    ProgramQtFixture::SetUp();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform";
  }
};
using X11SplashTest = X11Test;
using X11SlowFrameTest = X11Test;

class X11FirstFrameTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    programmer.attached = false;  // a driver, but no programmer answers
    SetBulkTransport(&programmer);
  }
  qeltest::FakeProgrammer programmer;
};

// At every start the splash comes up, steps aside for the box that tells that
// no programmer was found, and comes back: both times its first frame on the
// screen, and the program's first painting of it, show its picture, never an
// empty box, and it stays in the middle of the screen once the window manager
// has framed it.
TEST_F(X11SplashTest, TheSplashsFirstFramesOnTheScreenShowItsPicture) {
  ASSERT_TRUE(WindowManagerRuns()) << "the test wants a window manager, as a desktop has";
  FirstFrames frames;
  QCoreApplication::instance()->installEventFilter(&frames);
  const auto splash = [](const FirstFrames::Showing& showing) { return showing.splash; };
  CreateForm(WaitForm);
  QWidget* window = backend->WidgetOf(*WaitForm);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return frames.Of(splash).size() == 1; }));
  Pump(kFramedMs);
  EXPECT_TRUE(Centred(window->windowHandle())) << "moved from the middle of the screen";
  WaitForm->Close();
  WaitForm->ShowForm();
  EXPECT_TRUE(PumpUntil([&] { return frames.Of(splash).size() == 2; }));
  Pump(kFramedMs);
  EXPECT_TRUE(Centred(window->windowHandle())) << "shown again away from the middle of the screen";
  QCoreApplication::instance()->removeEventFilter(&frames);

  const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const std::vector<FirstFrames::Showing> showings = frames.Of(splash);
  ASSERT_EQ(showings.size(), 2u);
  for (size_t i = 0; i < showings.size(); ++i) {
    // The first frame, for a person to review.
    const std::string name = "splash-showing-" + std::to_string(i + 1);
    qeltest::SaveOutputPicture(showings[i].beforePainting, name + "-first-frame.png");
    EXPECT_TRUE(Shows(showings[i].beforePainting, picture)) << name << ": on the screen without its picture";
    EXPECT_TRUE(Shows(showings[i].painted, picture)) << name << ": painted without its picture";
  }
}

// At a start without a programmer every window comes up holding its own
// picture from its first frame on the screen, before the program has painted
// it, on a desktop of one colour: the splash (twice, before and after the
// box) its picture, the box that says no programmer was found and the main
// window their own, never the desktop through them. (The test runs on a
// screen of 16 bits a pixel and on one of 24 bits of colour in 32.)
TEST_F(X11FirstFrameTest, EveryWindowOfTheStartHoldsItsOwnPictureFromItsFirstFrame) {
  ASSERT_TRUE(WindowManagerRuns()) << "the test wants a window manager, as a desktop has";
  const QRgb desktop = PaintDesktop();
  FirstFrames frames;
  QCoreApplication::instance()->installEventFilter(&frames);
  const auto box = [](const FirstFrames::Showing& showing) { return showing.box; };
  qeltest::WhenModal([&](QWidget* modal) {
    auto* shown = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !frames.Of(box).empty(); }));
    shown->button(QMessageBox::Ok)->click();
  });
  QWidget* main = StartProgram(1033);
  ASSERT_NE(main, nullptr);
  const auto mainWindow = [&](const FirstFrames::Showing& showing) { return showing.window == main->windowHandle(); };
  EXPECT_TRUE(PumpUntil([&] { return !frames.Of(mainWindow).empty(); }));
  QCoreApplication::instance()->removeEventFilter(&frames);

  struct Kind {
    const char* name;
    std::function<bool(const FirstFrames::Showing&)> is;
    size_t showings;
    bool itsPicture;  // the first frame is the picture the program paints
  };
  const Kind kinds[] = {
      {"splash", [](const FirstFrames::Showing& showing) { return showing.splash; }, 2, true},
      {"box", box, 1, false},
      {"main-window", mainWindow, 1, false},
  };
  for (const Kind& kind : kinds) {
    const std::vector<FirstFrames::Showing> showings = frames.Of(kind.is);
    EXPECT_EQ(showings.size(), kind.showings) << kind.name;
    for (size_t i = 0; i < showings.size(); ++i) {
      const std::string name = std::string(kind.name) + "-showing-" + std::to_string(i + 1) + "-first-frame";
      const QImage& first = showings[i].beforePainting;
      qeltest::SaveOutputPicture(first, name + ".png");
      EXPECT_LE(ShareOf(first, desktop), 0.01) << name << ": the desktop through the window";
      if (kind.itsPicture) {
        EXPECT_TRUE(Shows(first, showings[i].painted)) << name << ": not its picture";
      }
    }
  }
}

// A window manager that takes its time to frame a window, as a busy one does:
// a window shown goes into a frame window that stays a single pixel for a while
// before it takes the window's place and size. It notes the places the program
// asks for its windows, and moves them there.
class SlowWindowManager {
 public:
  explicit SlowWindowManager(std::chrono::milliseconds framing)
      : framing_(framing), connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    std::unique_ptr<xcb_generic_error_t, FreeReply> refused(xcb_request_check(
        connection_, xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &events)));
    if (refused) return;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
  }
  ~SlowWindowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // The windows it framed go back to the root window.
    xcb_disconnect(connection_);
  }
  SlowWindowManager(const SlowWindowManager&) = delete;
  SlowWindowManager& operator=(const SlowWindowManager&) = delete;

  // Whether it manages the screen (no other window manager did).
  bool Running() const { return running_; }
  // The places asked for the windows, in their order.
  std::vector<QPoint> PlacesAsked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return placesAsked_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Framing {
    xcb_window_t window;
    xcb_window_t frame;
    QRect place;
    Clock::time_point done;
  };

  void Run() {
    while (!stop_) {
      std::unique_ptr<xcb_generic_event_t, FreeReply> event(xcb_poll_for_event(connection_));
      if (!event) {
        FinishFrames();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const uint8_t type = event->response_type & 0x7F;
      if (type == XCB_MAP_REQUEST) Frame(reinterpret_cast<xcb_map_request_event_t*>(event.get())->window);
      if (type == XCB_CONFIGURE_REQUEST) Place(*reinterpret_cast<xcb_configure_request_event_t*>(event.get()));
      xcb_flush(connection_);
    }
  }

  void Frame(xcb_window_t window) {
    std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!geometry) return;
    const xcb_window_t frame = xcb_generate_id(connection_);
    // The window's requests to change its place in the frame come here too.
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, frame, root_, geometry->x, geometry->y, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_change_save_set(connection_, XCB_SET_MODE_INSERT, window);
    xcb_reparent_window(connection_, window, frame, 0, 0);
    xcb_map_window(connection_, window);
    xcb_map_window(connection_, frame);
    framings_.push_back(
        {window, frame, QRect(geometry->x, geometry->y, geometry->width, geometry->height), Clock::now() + framing_});
  }

  void FinishFrames() {
    for (Framing& framing : framings_) {
      if (framing.done > Clock::now() || framing.frame == XCB_NONE) continue;
      const uint32_t values[] = {static_cast<uint32_t>(framing.place.x()), static_cast<uint32_t>(framing.place.y()),
                                 static_cast<uint32_t>(framing.place.width()),
                                 static_cast<uint32_t>(framing.place.height())};
      xcb_configure_window(connection_, framing.frame,
                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                               XCB_CONFIG_WINDOW_HEIGHT,
                           values);
      framing.frame = XCB_NONE;
      xcb_flush(connection_);
    }
  }

  // Moves a window to the place asked (its frame, once it has one).
  void Place(const xcb_configure_request_event_t& request) {
    const uint16_t position = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
    if (!(request.value_mask & position)) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      placesAsked_.emplace_back(request.x, request.y);
    }
    xcb_window_t target = request.window;
    for (Framing& framing : framings_) {
      if (framing.window != request.window) continue;
      framing.place.moveTopLeft(QPoint(request.x, request.y));
      target = framing.frame == XCB_NONE ? XCB_NONE : framing.frame;
    }
    const uint32_t values[] = {static_cast<uint32_t>(request.x), static_cast<uint32_t>(request.y)};
    if (target != XCB_NONE) xcb_configure_window(connection_, target, position, values);
  }

  const std::chrono::milliseconds framing_;
  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_NONE;
  bool running_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<Framing> framings_;  // of the manager's thread
  mutable std::mutex mutex_;
  std::vector<QPoint> placesAsked_;
};

// The splash is placed in the middle of the screen before it is shown and
// stays there while the window manager frames it: the program does not take
// the frame for one until the window manager has made it (while it is a
// single pixel, the window would seem to stick out of it by its whole size).
TEST_F(X11SlowFrameTest, TheSplashStaysInTheMiddleOfTheScreenWhileItIsFramed) {
  SlowWindowManager manager(std::chrono::milliseconds(1500));
  ASSERT_TRUE(manager.Running()) << "another window manager runs";
  CreateForm(WaitForm);
  QWidget* window = backend->WidgetOf(*WaitForm);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return window->windowHandle()->isExposed(); }));
  Pump(kFramedMs);
  const std::vector<QPoint> places = manager.PlacesAsked();
  ASSERT_FALSE(places.empty());
  for (const QPoint& place : places) {
    EXPECT_TRUE(Centred(QRect(place, window->size()), window->windowHandle()))
        << "asked for " << place.x() << "," << place.y();
  }
  EXPECT_TRUE(Centred(window->windowHandle()));
}

// The program without a screen, and the check it makes first.
using platform_test::ScopedEnv;
using platform_test::TempDir;

// A display number no X server of this machine serves: no socket of that
// number in the X servers' folder.
std::string UnservedDisplay() {
  int number = 4242;
  for (; number < 4342; ++number) {
    std::string socket = "/tmp/.X11-unix/X";
    socket += std::to_string(number);
    if (!std::filesystem::exists(socket)) break;
  }
  std::string display = ":";
  display += std::to_string(number);
  return display;
}

// The variables that choose where the windows go, all unset: set again by the
// test as it needs.
struct NoScreenVariables {
  ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
  ScopedEnv display{"DISPLAY", std::nullopt};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
};

// A socket bound at `path`: listening, as a Wayland compositor's is, or closed
// at once, as one a compositor that crashed left behind.
class UnixSocket {
 public:
  UnixSocket(const std::string& path, bool listening) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return;
    bound_ = ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
             (!listening || ::listen(socket_, 8) == 0);
    if (!listening) Close();
  }
  ~UnixSocket() { Close(); }
  UnixSocket(const UnixSocket&) = delete;
  UnixSocket& operator=(const UnixSocket&) = delete;

  bool Bound() const { return bound_; }

 private:
  void Close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

  int socket_ = -1;
  bool bound_ = false;
};

// The Wayland displays of a test: in a runtime folder of its own, a socket
// that takes connections ("wayland-0", the name the Wayland library takes
// where none is given), one left behind that takes none, and a name with no
// socket.
struct WaylandDisplays {
  TempDir runtime;
  UnixSocket answering{runtime / "wayland-0", true};
  UnixSocket leftBehind{runtime / "wayland-left", false};
  static constexpr const char* kAnswering = "wayland-0";
  static constexpr const char* kLeftBehind = "wayland-left";
  static constexpr const char* kMissing = "wayland-missing";
};

// A command line: the program's name, then `arguments`.
class CommandLine {
 public:
  explicit CommandLine(const std::vector<std::string>& arguments) : line_{"qelmar6"} {
    line_.insert(line_.end(), arguments.begin(), arguments.end());
    for (std::string& argument : line_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(line_.size()); }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> line_;
  std::vector<char*> argv_;
};

// The check with that command line, its connection let go at once.
bool Reachable(const std::vector<std::string>& arguments = {}) {
  CommandLine line(arguments);
  return uiqt::DisplayCheck(line.argc(), line.argv()).Reachable();
}

TEST(DisplayCheckTest, WithoutADisplayNamedThereIsNone) {
  NoScreenVariables none;
  EXPECT_FALSE(Reachable());
  ScopedEnv empty("DISPLAY", "");
  EXPECT_FALSE(Reachable());
  ScopedEnv emptyPlatform("QT_QPA_PLATFORM", "");
  EXPECT_FALSE(Reachable());
}

TEST(DisplayCheckTest, ADisplayNoServerAnswersForIsNone) {
  NoScreenVariables none;
  EXPECT_FALSE(Reachable({"-display", UnservedDisplay()}));
  EXPECT_FALSE(Reachable({"image.hex", "--display", UnservedDisplay()}));
  ScopedEnv display("DISPLAY", UnservedDisplay());
  EXPECT_FALSE(Reachable());
  // An option without its value is no option; a file of that name is opened.
  EXPECT_FALSE(Reachable({"-platform"}));
  ScopedEnv malformed("DISPLAY", "no display at all");
  EXPECT_FALSE(Reachable());
}

// What each platform needs is checked: the X display for xcb, the Wayland
// compositor for wayland, either of them where none is given (the toolkit
// tries Wayland, then X); a platform that needs no display is the toolkit's to
// judge. A platform on the command line is taken before the variable's.
TEST(DisplayCheckTest, EachPlatformIsCheckedForTheDisplayItNeeds) {
  WaylandDisplays wayland;
  ASSERT_TRUE(wayland.answering.Bound());
  ASSERT_TRUE(wayland.leftBehind.Bound());
  const std::string runtime = wayland.runtime.path();
  const std::string answeringPath = wayland.runtime / WaylandDisplays::kAnswering;
  using Variable = std::optional<std::string>;
  struct Case {
    Variable platform;  // QT_QPA_PLATFORM
    Variable waylandDisplay;
    Variable display;
    Variable runtimeFolder;  // XDG_RUNTIME_DIR
    std::vector<std::string> arguments;
    bool reachable;
  };
  const std::string unserved = UnservedDisplay();
  const Variable none;
  const Case cases[] = {
      // No display answers.
      {none, WaylandDisplays::kMissing, none, runtime, {}, false},
      {none, WaylandDisplays::kLeftBehind, none, runtime, {}, false},
      {none, WaylandDisplays::kMissing, unserved, runtime, {}, false},
      {"", WaylandDisplays::kMissing, none, runtime, {}, false},
      {none, WaylandDisplays::kAnswering, none, none, {}, false},
      {"xcb", none, unserved, runtime, {}, false},
      {"xcb", none, none, runtime, {}, false},
      {"XCB", WaylandDisplays::kAnswering, unserved, runtime, {}, false},
      {"wayland", WaylandDisplays::kMissing, none, runtime, {}, false},
      {"wayland-egl", WaylandDisplays::kLeftBehind, unserved, runtime, {}, false},
      {"wayland", WaylandDisplays::kAnswering, none, none, {}, false},
      {"wayland;xcb", WaylandDisplays::kMissing, unserved, runtime, {}, false},
      {"offscreen", WaylandDisplays::kAnswering, none, runtime, {"-platform", "xcb"}, false},
      {none, none, none, runtime, {"image.hex", "--platform", "xcb", "-display", unserved}, false},
      // A display answers.
      {none, WaylandDisplays::kAnswering, none, runtime, {}, true},
      {none, WaylandDisplays::kAnswering, unserved, runtime, {}, true},
      {"", WaylandDisplays::kAnswering, none, runtime, {}, true},
      {none, answeringPath, none, none, {}, true},
      {"wayland", WaylandDisplays::kAnswering, unserved, runtime, {}, true},
      {"wayland", none, none, runtime, {}, true},
      {"wayland-egl", answeringPath, none, none, {}, true},
      {"xcb;wayland", WaylandDisplays::kAnswering, unserved, runtime, {}, true},
      {"xcb", none, unserved, runtime, {"-platform", "wayland"}, true},
      // A platform that needs no display.
      {"offscreen", none, none, none, {}, true},
      {"minimal", WaylandDisplays::kMissing, unserved, runtime, {}, true},
      {"vnc:size=800x600", none, none, none, {}, true},
      {"xcb;offscreen", none, unserved, none, {}, true},
      {"xcb", none, unserved, none, {"--platform", "offscreen"}, true},
  };
  for (const Case& one : cases) {
    NoScreenVariables variables;
    ScopedEnv platform("QT_QPA_PLATFORM", one.platform);
    ScopedEnv waylandDisplay("WAYLAND_DISPLAY", one.waylandDisplay);
    ScopedEnv display("DISPLAY", one.display);
    ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", one.runtimeFolder);
    std::string arguments;
    for (const std::string& argument : one.arguments) arguments += " " + argument;
    EXPECT_EQ(Reachable(one.arguments), one.reachable)
        << "QT_QPA_PLATFORM=" << one.platform.value_or("(unset)")
        << " WAYLAND_DISPLAY=" << one.waylandDisplay.value_or("(unset)") << " DISPLAY=" << one.display.value_or("(unset)")
        << " XDG_RUNTIME_DIR=" << one.runtimeFolder.value_or("(unset)") << " arguments:" << arguments;
  }
}

// Run on an X screen of its own (scripts/on-xvfb.sh), without a window
// manager: the display it names is reached, by its variable or by the command
// line. The check holds the server until it is released: a server whose last
// client left starts afresh and refuses the toolkit's connection meanwhile,
// and here the checks are its only clients.
TEST(X11DisplayCheckTest, TheScreenThisRunsOnIsReachedAndHeldUntilReleased) {
  const char* variable = std::getenv("DISPLAY");
  ASSERT_TRUE(variable != nullptr && *variable != '\0') << "not run on an X screen";
  const std::string served = variable;
  ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  CommandLine plain({});
  uiqt::DisplayCheck byVariable(plain.argc(), plain.argv());
  EXPECT_TRUE(byVariable.Reachable());
  // Named on the command line alone, while the first check holds the server.
  ScopedEnv none("DISPLAY", std::nullopt);
  CommandLine named({"-display", served});
  uiqt::DisplayCheck byArgument(named.argc(), named.argv());
  EXPECT_TRUE(byArgument.Reachable());
  byVariable.Release();
  // What the toolkit does next: its own connection, made while the check's is
  // still open.
  xcb_connection_t* toolkit = xcb_connect(served.c_str(), nullptr);
  EXPECT_EQ(xcb_connection_has_error(toolkit), 0) << "the server did not take the next connection";
  byArgument.Release();
  // The X platform asked for, alone or after another, or the toolkit's choice
  // beside a Wayland display that does not answer, reaches it as well (the
  // toolkit's connection holding the server).
  TempDir runtime;
  ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime.path());
  ScopedEnv display("DISPLAY", served);
  for (const std::optional<std::string>& asked :
       std::vector<std::optional<std::string>>{"xcb", "wayland;xcb", std::nullopt}) {
    ScopedEnv platformAsked("QT_QPA_PLATFORM", asked);
    ScopedEnv missing("WAYLAND_DISPLAY", "wayland-missing");
    EXPECT_TRUE(Reachable()) << asked.value_or("(unset)");
  }
  xcb_disconnect(toolkit);
}

// ---------------------------------------------------------------- the program

// The program beside this test program in the build folder.
std::string ProgramPath() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  return std::filesystem::path(std::string(self, static_cast<size_t>(length))).parent_path() / "qelmar6";
}

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when it did not exit (a signal)
  int signal = 0;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string text;
  char block[4096];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(block, static_cast<size_t>(got));
  }
  return text;
}

// Runs the program with exactly `environment`, no input, its two outputs caught.
ProgramRun RunProgram(const std::vector<std::string>& environment) {
  ProgramRun run;
  const std::string program = ProgramPath();
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (spawned == 0) {
    // The outputs are small: the error output is read after the standard one.
    run.out = ReadAll(out[0]);
    run.err = ReadAll(err[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child) {
      if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
  }
  close(out[0]);
  close(err[0]);
  return run;
}

class ProgramWithoutAScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat info;
    ASSERT_EQ(stat(ProgramPath().c_str(), &info), 0) << "the program is not built beside the tests: " << ProgramPath();
  }
};

// Started with nothing in its environment, as over ssh without a display:
// one line on the error output, nothing else, and the failure status 1, not
// the toolkit's abort.
TEST_F(ProgramWithoutAScreenTest, SaysSoInOneLineAndEndsWithAFailure) {
  const ProgramRun run = RunProgram({});
  EXPECT_EQ(run.signal, 0) << "the program ended by a signal";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qelmar6: could not connect to display\n");
  EXPECT_EQ(run.out, "");
}

// A display named that nothing answers for is no screen either, whichever
// platform is asked for: an X server that is not there, a Wayland socket that
// is not there or takes no connection, a Wayland compositor where X is asked
// for.
TEST_F(ProgramWithoutAScreenTest, ADisplayNothingAnswersForEndsItTheSameWay) {
  WaylandDisplays wayland;
  ASSERT_TRUE(wayland.answering.Bound());
  ASSERT_TRUE(wayland.leftBehind.Bound());
  const std::string runtime = "XDG_RUNTIME_DIR=" + wayland.runtime.path();
  const std::string unserved = "DISPLAY=" + UnservedDisplay();
  const std::string missing = std::string("WAYLAND_DISPLAY=") + WaylandDisplays::kMissing;
  const std::vector<std::vector<std::string>> environments = {
      {unserved},
      {missing, runtime},
      {std::string("WAYLAND_DISPLAY=") + WaylandDisplays::kLeftBehind, runtime},
      {missing, runtime, unserved},
      {"QT_QPA_PLATFORM=xcb", unserved},
      {"QT_QPA_PLATFORM=xcb", std::string("WAYLAND_DISPLAY=") + WaylandDisplays::kAnswering, runtime, unserved},
      {"QT_QPA_PLATFORM=wayland", missing, runtime},
  };
  for (const std::vector<std::string>& environment : environments) {
    std::string named;
    for (const std::string& variable : environment) named += variable + " ";
    SCOPED_TRACE(named);
    const ProgramRun run = RunProgram(environment);
    EXPECT_EQ(run.signal, 0) << "the program ended by a signal";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qelmar6: could not connect to display\n");
    EXPECT_EQ(run.out, "");
  }
}

// In the system's language.
TEST_F(ProgramWithoutAScreenTest, SaysItInChineseOnAChineseSystem) {
  const ProgramRun run = RunProgram({"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(run.signal, 0) << "the program ended by a signal";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qelmar6: 无法连接到显示服务器\n");
}

}  // namespace
