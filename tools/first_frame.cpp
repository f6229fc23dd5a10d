// Watches an X screen ($DISPLAY) for the first window that comes up on it and
// tells whether the first frame of it on the screen is the picture it settles
// on, shown alone until then (a window that shows empty or in another colour
// first, or on the way, is not):
//
//   first_frame [FOLDER]
//
// It reads the whole screen every 3 ms: it prints "ready" once it has the
// screen before the window, then, once the window has come and settled (its
// place unchanged for 300 ms, or it went away), one line of what it saw. With a
// FOLDER it saves there each picture the window's place showed, in their order,
// as PNG files frame-1.png (the first frame), frame-2.png ...
// Exit code: 0 when every frame was the settled picture, 1 when not, 2 when
// no window came within 20 seconds or the screen could not be read.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <stb_image_write.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::milliseconds(3);
constexpr auto kSettled = std::chrono::milliseconds(300);
constexpr auto kLongest = std::chrono::seconds(20);

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Box& other) const = default;
};

// A part of the screen, one 0x00RRGGBB word a pixel (a 24-bit screen).
struct Frame {
  Box box;
  std::vector<uint32_t> pixels;
  bool operator==(const Frame& other) const = default;
};

class Screen {
 public:
  Screen() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    whole_ = {0, 0, screen->width_in_pixels, screen->height_in_pixels};
    usable_ = screen->root_depth == 24 || screen->root_depth == 32;
  }
  ~Screen() { xcb_disconnect(connection_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool Usable() const { return usable_ && !xcb_connection_has_error(connection_); }
  Box Whole() const { return whole_; }

  bool Read(const Box& box, Frame& frame) {
    std::unique_ptr<xcb_get_image_reply_t, FreeReply> image(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(box.left),
                      static_cast<int16_t>(box.top), static_cast<uint16_t>(box.width),
                      static_cast<uint16_t>(box.height), ~0u),
        nullptr));
    const size_t count = static_cast<size_t>(box.width) * box.height;
    if (!image || static_cast<size_t>(xcb_get_image_data_length(image.get())) < count * 4) return false;
    const uint8_t* data = xcb_get_image_data(image.get());
    frame.box = box;
    frame.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
      frame.pixels[i] = (uint32_t{data[4 * i + 2]} << 16) | (uint32_t{data[4 * i + 1]} << 8) | data[4 * i];
    }
    return true;
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  Box whole_;
  bool usable_ = false;
};

// The smallest box around every pixel in which two frames of the whole screen
// differ (empty when they are the same).
Box Difference(const Frame& a, const Frame& b) {
  int left = a.box.width, top = a.box.height, right = -1, bottom = -1;
  for (int y = 0; y < a.box.height; ++y) {
    for (int x = 0; x < a.box.width; ++x) {
      const size_t i = static_cast<size_t>(y) * a.box.width + x;
      if (a.pixels[i] == b.pixels[i]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

Frame Cut(const Frame& whole, const Box& box) {
  Frame part{box, {}};
  for (int y = box.top; y < box.top + box.height; ++y) {
    const auto row = whole.pixels.begin() + static_cast<ptrdiff_t>(y) * whole.box.width;
    part.pixels.insert(part.pixels.end(), row + box.left, row + box.left + box.width);
  }
  return part;
}

size_t Colours(const Frame& frame) { return std::set<uint32_t>(frame.pixels.begin(), frame.pixels.end()).size(); }

void Save(const Frame& frame, const std::string& path) {
  std::vector<uint8_t> rgb;
  for (uint32_t pixel : frame.pixels) {
    rgb.insert(rgb.end(), {static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                           static_cast<uint8_t>(pixel)});
  }
  stbi_write_png(path.c_str(), frame.box.width, frame.box.height, 3, rgb.data(), frame.box.width * 3);
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "";
  Screen screen;
  Frame before, now;
  if (!screen.Usable() || !screen.Read(screen.Whole(), before)) {
    std::fprintf(stderr, "first_frame: cannot read the screen of $DISPLAY (24-bit colour wanted)\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  // The first frame in which the screen differs from the one before the window.
  const Clock::time_point start = Clock::now();
  Box box;
  Clock::time_point firstAt;
  while (box.width == 0) {
    std::this_thread::sleep_for(kPeriod);
    if (Clock::now() - start > kLongest || !screen.Read(screen.Whole(), now)) {
      std::printf("no window came\n");
      return 2;
    }
    box = Difference(before, now);
    firstAt = Clock::now();
  }
  const Frame first = Cut(now, box);
  const Frame empty = Cut(before, box);

  // What the window's place holds last, before it stays unchanged or goes away,
  // and each picture on the way.
  std::vector<Frame> shown{first};
  Frame part;
  Clock::time_point changedAt = firstAt;
  while (Clock::now() - changedAt < kSettled && Clock::now() - start < kLongest) {
    std::this_thread::sleep_for(kPeriod);
    if (!screen.Read(box, part)) return 2;
    if (part == empty) break;
    if (part == shown.back()) continue;
    shown.push_back(part);
    changedAt = Clock::now();
  }
  const Frame& settled = shown.back();
  const int changes = static_cast<int>(shown.size()) - 1;
  const bool alone = changes == 0;
  std::printf("first frame %dx%d at %d,%d, %zu colours; settled %.0f ms later after %d changes, %zu colours; "
              "first frame is the settled picture: %s\n",
              box.width, box.height, box.left, box.top, Colours(first), Milliseconds(changedAt - firstAt), changes,
              Colours(settled), alone ? "yes" : first == settled ? "no, another came between" : "no");
  for (size_t i = 0; i < shown.size() && !folder.empty(); ++i) {
    Save(shown[i], folder + "/frame-" + std::to_string(i + 1) + ".png");
  }
  return alone ? 0 : 1;
}
