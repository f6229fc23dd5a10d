// The user's input on an X server while the program paints in the middle of a
// long operation (a save that waits for another program holding its file calls
// ui::ProcessPaintEvents every 10 ms, up to 15 s): keys pressed and clicks made
// meanwhile, through the server as a keyboard and a mouse make them, reach the
// window once the operation is over, each once and in their order, and none
// while it goes on. They run on the xcb platform (scripts/on-xvfb.sh gives them
// a screen of their own with a window manager); on other platforms they are
// skipped.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QThread>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "qt/qt_test_support.h"

namespace {

using qeltest::Pump;
using qeltest::PumpUntil;

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// A keyboard and a mouse: input made through the X server's test extension on
// a connection of its own, which the server hands to the program as it hands
// on a user's.
class XInput {
 public:
  XInput() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~XInput() { xcb_disconnect(connection_); }
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  bool Usable() const {
    if (xcb_connection_has_error(connection_)) return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_test_id);
    return extension && extension->present;
  }

  // Presses and releases the key that gives a symbol; whether one does.
  bool Type(xcb_keysym_t keysym) {
    const xcb_keycode_t key = KeycodeOf(keysym);
    if (key == 0) return false;
    for (uint8_t type : {uint8_t{XCB_KEY_PRESS}, uint8_t{XCB_KEY_RELEASE}}) {
      xcb_test_fake_input(connection_, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    Sync();
    return true;
  }

  // Moves the pointer to a place of the screen and clicks the left button there.
  void Click(QPoint global) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(global.x()),
                        static_cast<int16_t>(global.y()), 0);
    for (uint8_t type : {uint8_t{XCB_BUTTON_PRESS}, uint8_t{XCB_BUTTON_RELEASE}}) {
      xcb_test_fake_input(connection_, type, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    Sync();
  }

 private:
  // Returns once the server has carried out every request sent.
  void Sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  // The first key of the keyboard that gives a symbol unshifted; 0 when none does.
  xcb_keycode_t KeycodeOf(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const xcb_keycode_t first = setup->min_keycode, last = setup->max_keycode;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeReply> mapping(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, static_cast<uint8_t>(last - first + 1)), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    for (int index = 0; index < count; index += mapping->keysyms_per_keycode) {
      if (symbols[index] == keysym) return static_cast<xcb_keycode_t>(first + index / mapping->keysyms_per_keycode);
    }
    return 0;
  }

  xcb_connection_t* connection_;
};

// A window with a line to type in and a button that says what the line held
// when it was clicked.
struct InputWindow : ui::Form {
  InputWindow() : ui::Form("InputForm") {
    SetCaption("Input");
    SetSize(320, 120);
    edit = Add<ui::Edit>("Edit1");
    edit->SetBounds({10, 10, 200, 24});
    edit->OnChange = [this] { said.push_back("typed " + edit->Text()); };
    button = Add<ui::Button>("Button1");
    button->SetCaption("Go");
    button->SetBounds({10, 60, 100, 30});
    button->OnClick = [this] { said.push_back("clicked with " + edit->Text()); };
    save = Add<ui::Button>("Button2");
    save->SetCaption("Save");
    save->SetBounds({150, 60, 100, 30});
    save->OnClick = [this] {
      said.push_back("save");
      if (OnSave) OnSave();
      said.push_back("saved");
    };
  }
  ui::Edit* edit;
  ui::Button* button;
  ui::Button* save;
  std::function<void()> OnSave;
  std::vector<std::string> said;
};

// Notes the input events that reach watched widgets: which widget, which event.
class Arrivals : public QObject {
 public:
  std::vector<std::string> seen;
  void Watch(QWidget* widget, std::string name) {
    names_.emplace_back(widget, std::move(name));
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const char* kind = nullptr;
    switch (event->type()) {
      case QEvent::KeyPress: kind = "key press"; break;
      case QEvent::KeyRelease: kind = "key release"; break;
      case QEvent::MouseButtonPress: kind = "button press"; break;
      case QEvent::MouseButtonRelease: kind = "button release"; break;
      default: return false;
    }
    for (const auto& [widget, name] : names_) {
      if (widget == watched) seen.push_back(name + ": " + kind);
    }
    return false;
  }

 private:
  std::vector<std::pair<QObject*, std::string>> names_;
};

class X11InputTest : public qeltest::QtFixture {
 protected:
  void SetUp() override {
    QtFixture::SetUp();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform";
  }
};

// A save that waits for another program: it paints every 10 ms for a while
// (here a second), the input of `during` made at its moments meanwhile; each
// time the program paints, `afterEachPainting` runs.
void WaitingSave(int milliseconds, const std::vector<std::pair<int, std::function<void()>>>& during,
                 const std::function<void()>& afterEachPainting) {
  QElapsedTimer clock;
  clock.start();
  size_t next = 0;
  while (clock.elapsed() < milliseconds) {
    while (next < during.size() && clock.elapsed() >= during[next].first) during[next++].second();
    ui::ProcessPaintEvents();
    afterEachPainting();
    QThread::msleep(10);
  }
}

// Restores the blinking of text carets when it goes.
class CaretBlinking {
 public:
  explicit CaretBlinking(int milliseconds) : saved_(QApplication::cursorFlashTime()) {
    QApplication::setCursorFlashTime(milliseconds);
  }
  ~CaretBlinking() { QApplication::setCursorFlashTime(saved_); }
  CaretBlinking(const CaretBlinking&) = delete;
  CaretBlinking& operator=(const CaretBlinking&) = delete;

 private:
  int saved_;
};

// The user clicks Save, and the save waits a second for another program. Meanwhile
// the user clicks into the line, types "ab" and clicks Go: none of it reaches the
// window while the save waits, and all of it as soon as it is over, each once
// and in its order: the click puts the caret in the line, the keys type there,
// and Go is pressed and released and clicked once, with the line holding "ab".
// The caret does not blink (a desktop may be set so): nothing but the input
// itself wakes the program once the save is over.
TEST_F(X11InputTest, InputMadeWhileASaveWaitsArrivesOnceAndInOrderWhenItIsOver) {
  XInput input;
  ASSERT_TRUE(input.Usable()) << "the X server has no test extension";
  CaretBlinking still(0);
  InputWindow window;
  QWidget* shown = Show(window);
  ASSERT_NE(shown, nullptr);
  auto* line = qobject_cast<QLineEdit*>(backend->WidgetOf(*window.edit));
  auto* go = qobject_cast<QAbstractButton*>(backend->WidgetOf(*window.button));
  auto* save = qobject_cast<QAbstractButton*>(backend->WidgetOf(*window.save));
  ASSERT_TRUE(line && go && save);
  shown->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return shown->isActiveWindow(); })) << "the window never had the keyboard";
  Pump(400);  // framed and placed by the window manager
  int clicked = 0;
  QObject::connect(go, &QAbstractButton::clicked, [&] { ++clicked; });
  Arrivals arrivals;
  arrivals.Watch(line, "line");
  arrivals.Watch(go, "go");
  arrivals.Watch(save, "save");
  const auto middle = [](QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); };

  std::vector<std::string> arrivedWhileWaiting;
  window.OnSave = [&] {
    arrivals.seen.clear();
    WaitingSave(
        1000,
        {{100, [&] { input.Click(middle(line)); }},
         {150, [&] { EXPECT_TRUE(input.Type('a')); }},
         {200, [&] { EXPECT_TRUE(input.Type('b')); }},
         {300, [&] { input.Click(middle(go)); }}},
        [&] {
          arrivedWhileWaiting.insert(arrivedWhileWaiting.end(), arrivals.seen.begin(), arrivals.seen.end());
          arrivals.seen.clear();
        });
  };
  input.Click(middle(save));
  EXPECT_TRUE(PumpUntil([&] { return window.said.size() >= 5; }, 3000)) << "the input made during the save is late";
  Pump(100);
  EXPECT_EQ(arrivedWhileWaiting, std::vector<std::string>());
  EXPECT_EQ(arrivals.seen,
            (std::vector<std::string>{"line: button press", "line: button release", "line: key press",
                                      "line: key release", "line: key press", "line: key release", "go: button press",
                                      "go: button release"}));
  EXPECT_EQ(window.said, (std::vector<std::string>{"save", "saved", "typed a", "typed ab", "clicked with ab"}));
  EXPECT_EQ(line->text(), "ab");
  EXPECT_EQ(clicked, 1);
}

}  // namespace
