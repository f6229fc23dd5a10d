// Follows the windows a program puts up on an X screen ($DISPLAY), each from
// the moment the server maps it, and tells for each showing whether its first
// frame on the screen was its own picture or the desktop through it:
//
//   first_frame [FOLDER]
//
// It paints the desktop (the root window) one colour, #A01890, that no window
// of the program has, asks the server to report every window made, mapped and
// unmapped, and prints "ready". It follows each window that has a class
// (WM_CLASS: the program's windows; a window manager's frames have none) by
// its kind (_NET_WM_WINDOW_TYPE: splash, dialog, else main) and name: a
// showing begins at the window's map and ends at its unmap, and in between it
// reads the window's own area on the screen whenever the server has it
// viewable (it asks for visibility news, and reads every millisecond while a
// window is new or changing, every 4 ms after). A dialog that has stayed
// unchanged for 300 ms is closed as its frame's close button closes it, so
// that the program goes on. It ends once a main window has come and every
// window on the screen has stayed unchanged for 300 ms, or after 60 seconds.
//
// One line for each showing of a window (its time from "ready"), then a
// summary line:
//   splash "Wait a while..." showing 1 at 402 ms, 300x120, read 0.4 ms after its map: first frame its
//     picture, alone until it settled; desktop 0.0 ms; 1 frames, settled 0 ms after the first; good
//   main "Qelmar Ver6.25" showing 1 at 1630 ms, 730x580, read 0.9 ms after its map: first frame the
//     desktop (100.0% of it); desktop 21.4 ms; 3 frames, settled 40 ms after the first; desktop first
//   splash "Wait a while..." showing 2 at 1500 ms: gone 2.1 ms after its map, before it could be read;
//     not seen
// A window's first frame is good when no desktop shows in it (no more than 1%
// of its pixels have the desktop's colour), and a splash's when it is also
// the picture its showing settles on, shown alone until then. The time the
// desktop showed runs from the first frame to the first without it.
// With a FOLDER it saves there the frames of each showing, in their order, as
// PNG files KIND-SHOWING-frame-N.png (frame-1 the first).
// Exit code: 0 when a splash and a main window were seen, every showing of the
// splash was read, and every first frame was good; 1 when a first frame was
// not good; 2 when no splash or no main window was seen, a showing of the
// splash was not read, or the screen could not be read.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <stb_image_write.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kDesktop = 0xA01890;
constexpr auto kSettled = std::chrono::milliseconds(300);
constexpr auto kLongest = std::chrono::seconds(60);
// Read every millisecond while a window is this new or changed this recently.
constexpr auto kFresh = std::chrono::milliseconds(100);
constexpr int kFastPeriodMs = 1;
constexpr int kSlowPeriodMs = 4;
// A frame shows the desktop when more than this share of its pixels have its colour.
constexpr double kDesktopShare = 0.01;
constexpr size_t kFramesSaved = 20;

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// How the pixels of a depth and visual are stored, and back to 0xRRGGBB.
class PixelFormat {
 public:
  PixelFormat(const xcb_setup_t* setup, uint8_t depth, const xcb_visualtype_t& visual)
      : masks_{visual.red_mask, visual.green_mask, visual.blue_mask},
        mostSignificantFirst_(setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) {
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
      if (format.data->depth == depth) bytesPerPixel_ = format.data->bits_per_pixel / 8;
    }
  }
  bool Usable() const { return bytesPerPixel_ >= 1 && bytesPerPixel_ <= 4 && masks_[0] && masks_[1] && masks_[2]; }
  int BytesPerPixel() const { return bytesPerPixel_; }
  uint32_t Colours() const { return masks_[0] | masks_[1] | masks_[2]; }
  // Clears the bits of stored pixels that are not colours (the screen does
  // not show them, and the program and the server may fill them differently).
  void KeepColours(std::vector<uint8_t>& pixels) const {
    for (int byte = 0; byte < bytesPerPixel_; ++byte) {
      const int shift = 8 * (mostSignificantFirst_ ? bytesPerPixel_ - 1 - byte : byte);
      const auto keep = static_cast<uint8_t>(Colours() >> shift);
      if (keep == 0xFF) continue;
      for (size_t i = byte; i < pixels.size(); i += bytesPerPixel_) pixels[i] &= keep;
    }
  }

  uint32_t Value(const uint8_t* pixel) const {
    uint32_t value = 0;
    for (int byte = 0; byte < bytesPerPixel_; ++byte) {
      const int shift = 8 * (mostSignificantFirst_ ? bytesPerPixel_ - 1 - byte : byte);
      value |= uint32_t{pixel[byte]} << shift;
    }
    return value;
  }
  // 0xRRGGBB of a stored value.
  uint32_t Rgb(uint32_t value) const {
    uint32_t rgb = 0;
    for (uint32_t mask : masks_) rgb = (rgb << 8) | EightBits(value, mask);
    return rgb;
  }
  // The stored value of a colour.
  uint32_t Stored(uint32_t rgb) const {
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t mask = masks_[i];
      const int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
      const uint32_t eight = (rgb >> (16 - 8 * i)) & 0xFF;
      value |= (bits <= 8 ? eight >> (8 - bits) : eight << (bits - 8)) << shift;
    }
    return value;
  }

 private:
  static uint32_t EightBits(uint32_t value, uint32_t mask) {
    const int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
    const uint32_t channel = (value & mask) >> shift;
    if (bits >= 8) return channel >> (bits - 8);
    uint32_t repeated = 0;
    int have = 0;
    while (have < 8) {
      repeated = (repeated << bits) | channel;
      have += bits;
    }
    return repeated >> (have - 8);
  }

  uint32_t masks_[3];
  bool mostSignificantFirst_;
  int bytesPerPixel_ = 0;
};

// A window's area as the screen showed it at a moment, as the server stores it.
struct Frame {
  Clock::time_point at;
  int width = 0, height = 0;
  xcb_visualid_t visual = 0;
  uint8_t depth = 0;
  std::vector<uint8_t> pixels;
  bool SamePicture(const Frame& other) const {
    return width == other.width && height == other.height && visual == other.visual && pixels == other.pixels;
  }
};

// From the window's map to its unmap. A showing the watcher could not read
// (the server had it viewable only between two reads, or never) has no frames.
struct Showing {
  int number = 0;
  Clock::time_point mappedAt;
  std::vector<Frame> frames;  // each different from the one before
  Clock::time_point changedAt;
  std::optional<Clock::time_point> desktopGoneAt;
  std::optional<Clock::time_point> endedAt;
  bool answered = false;
  bool Settled(Clock::time_point now) const {
    return endedAt || now - (frames.empty() ? mappedAt : changedAt) >= kSettled;
  }
};

struct Window {
  xcb_window_t id = 0;
  bool classified = false;
  bool program = false;  // has a class: a window of the program
  std::string kind;
  std::string name;
  bool mapped = false;
  std::vector<Showing> showings;
  Showing* Open() { return !showings.empty() && !showings.back().endedAt ? &showings.back() : nullptr; }
  void Mapped(Clock::time_point at) {
    mapped = true;
    if (Open()) return;  // told twice: by the root window and by the window
    showings.push_back({});
    showings.back().number = static_cast<int>(showings.size());
    showings.back().mappedAt = at;
  }
};

class Watcher {
 public:
  Watcher() : connection_(xcb_connect(nullptr, nullptr)) {}
  ~Watcher() { xcb_disconnect(connection_); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Paints the desktop and asks for the news of windows; whether it could.
  bool Start() {
    if (xcb_connection_has_error(connection_)) return false;
    setup_ = xcb_get_setup(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup_).data;
    root_ = screen->root;
    desktop_ = FormatOf(screen->root_depth, screen->root_visual);
    if (!desktop_) return false;
    for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_WINDOW_TYPE",
                             "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_DIALOG"}) {
      atoms_[name] = Atom(name);
    }
    const uint32_t background = desktop_->Stored(kDesktop);
    xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXEL, &background);
    xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    Reply<xcb_generic_error_t> refused(xcb_request_check(
        connection_, xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &events)));
    return !refused;
  }

  // Follows the windows until the program has settled; the exit code.
  int Run(const std::string& folder) {
    bool mainSettled = false;
    while (!mainSettled && Clock::now() - start_ < kLongest) {
      if (xcb_connection_has_error(connection_)) return Report(folder, true);
      HandleEvents();
      const Clock::time_point now = Clock::now();
      bool fresh = false, quiet = true;
      for (auto& [id, window] : windows_) {
        if (!window.program || !window.mapped) continue;
        Read(window);
        if (Showing* showing = window.Open()) {
          fresh = fresh || now - showing->mappedAt < kFresh || now - showing->changedAt < kFresh;
          quiet = quiet && showing->Settled(now);
          if (window.kind == "dialog" && showing->Settled(now) && !showing->answered) Close(window, *showing);
        }
      }
      mainSettled = quiet && std::any_of(windows_.begin(), windows_.end(), [&](const auto& entry) {
                      const Window& window = entry.second;
                      return window.kind == "main" && !window.showings.empty() && window.mapped;
                    });
      pollfd wake{xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&wake, 1, fresh ? kFastPeriodMs : kSlowPeriodMs);
    }
    return Report(folder, false);
  }

 private:
  xcb_atom_t Atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  const PixelFormat* FormatOf(uint8_t depth, xcb_visualid_t visual) {
    auto known = formats_.find(visual);
    if (known != formats_.end()) return known->second ? &*known->second : nullptr;
    std::optional<PixelFormat>& format = formats_[visual];
    for (auto screen = xcb_setup_roots_iterator(setup_); screen.rem; xcb_screen_next(&screen)) {
      for (auto depths = xcb_screen_allowed_depths_iterator(screen.data); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth != depth) continue;
        for (auto type = xcb_depth_visuals_iterator(depths.data); type.rem; xcb_visualtype_next(&type)) {
          if (type.data->visual_id == visual && type.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
            format.emplace(setup_, depth, *type.data);
          }
        }
      }
    }
    if (format && !format->Usable()) format.reset();
    return format ? &*format : nullptr;
  }

  std::string Property(xcb_window_t id, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, id, property, type, 0, 1024), nullptr));
    if (!reply || reply->format != 8) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
  }

  // What a window is, once it is mapped (its properties are set by then).
  void Classify(Window& window) {
    if (window.classified) return;
    window.classified = true;
    window.program = !Property(window.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).empty();
    if (!window.program) return;
    window.name = Property(window.id, atoms_["_NET_WM_NAME"], atoms_["UTF8_STRING"]);
    if (window.name.empty()) window.name = Property(window.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window.id, atoms_["_NET_WM_WINDOW_TYPE"], XCB_ATOM_ATOM, 0, 1),
        nullptr));
    const xcb_atom_t first = type && xcb_get_property_value_length(type.get()) >= 4
                                 ? *static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()))
                                 : xcb_atom_t{XCB_ATOM_NONE};
    window.kind = first == atoms_["_NET_WM_WINDOW_TYPE_SPLASH"]   ? "splash"
                  : first == atoms_["_NET_WM_WINDOW_TYPE_DIALOG"] ? "dialog"
                                                                  : "main";
  }

  void HandleEvents() {
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
      switch (event->response_type & 0x7F) {
        case XCB_CREATE_NOTIFY: {
          const xcb_window_t id = reinterpret_cast<xcb_create_notify_event_t*>(event.get())->window;
          windows_[id].id = id;
          // Its own news wherever the window manager puts it.
          const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_VISIBILITY_CHANGE;
          xcb_change_window_attributes(connection_, id, XCB_CW_EVENT_MASK, &events);
          break;
        }
        case XCB_MAP_NOTIFY: {
          auto found = windows_.find(reinterpret_cast<xcb_map_notify_event_t*>(event.get())->window);
          if (found == windows_.end()) break;
          Classify(found->second);
          if (found->second.program) found->second.Mapped(Clock::now());
          break;
        }
        case XCB_UNMAP_NOTIFY:
          Unmapped(reinterpret_cast<xcb_unmap_notify_event_t*>(event.get())->window);
          break;
        case XCB_DESTROY_NOTIFY:
          Unmapped(reinterpret_cast<xcb_destroy_notify_event_t*>(event.get())->window);
          break;
        default:  // visibility news wakes the watcher to read; errors of windows gone
          break;
      }
    }
    xcb_flush(connection_);
  }

  void Unmapped(xcb_window_t id) {
    auto found = windows_.find(id);
    if (found == windows_.end()) return;
    found->second.mapped = false;
    if (Showing* showing = found->second.Open()) showing->endedAt = Clock::now();
  }

  // Reads a window's area as the screen shows it, when the server has it viewable.
  void Read(Window& window) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window.id), nullptr));
    if (!geometry || geometry->width == 0 || geometry->height == 0) return;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window.id, 0, 0, geometry->width, geometry->height, ~0u),
        &error));
    std::free(error);  // not viewable (yet, or any more)
    if (!image) return;
    const PixelFormat* format = FormatOf(image->depth, image->visual);
    if (!format) return;
    Frame frame{Clock::now(), geometry->width, geometry->height, image->visual, image->depth, {}};
    const uint8_t* data = xcb_get_image_data(image.get());
    frame.pixels.assign(data, data + xcb_get_image_data_length(image.get()));
    format->KeepColours(frame.pixels);

    Showing* showing = window.Open();
    if (!showing) return;
    if (!showing->desktopGoneAt && DesktopShare(frame) <= kDesktopShare) showing->desktopGoneAt = frame.at;
    if (!showing->frames.empty() && frame.SamePicture(showing->frames.back())) return;
    showing->changedAt = frame.at;
    showing->frames.push_back(std::move(frame));
  }

  // The share of a frame's pixels that have the desktop's colour (as the
  // screen stores it).
  double DesktopShare(const Frame& frame) {
    const PixelFormat* format = FormatOf(frame.depth, frame.visual);
    const size_t count = static_cast<size_t>(frame.width) * frame.height;
    if (!format || count == 0 || format->BytesPerPixel() != desktop_->BytesPerPixel()) return 0;
    const size_t rowBytes = frame.pixels.size() / frame.height;
    const uint32_t desktop = desktop_->Stored(kDesktop), colours = desktop_->Colours();
    size_t same = 0;
    for (int y = 0; y < frame.height; ++y) {
      const uint8_t* pixel = frame.pixels.data() + rowBytes * y;
      for (int x = 0; x < frame.width; ++x, pixel += format->BytesPerPixel()) {
        if ((format->Value(pixel) & colours) == desktop) ++same;
      }
    }
    return static_cast<double>(same) / count;
  }

  // Closes a dialog as its frame's close button does.
  void Close(const Window& window, Showing& showing) {
    showing.answered = true;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window.id;
    message.type = atoms_["WM_PROTOCOLS"];
    message.data.data32[0] = atoms_["WM_DELETE_WINDOW"];
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
  }

  void Save(const Frame& frame, const std::string& path) {
    const PixelFormat* format = FormatOf(frame.depth, frame.visual);
    if (!format) return;
    const size_t rowBytes = frame.pixels.size() / frame.height;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const uint32_t pixel = format->Rgb(format->Value(frame.pixels.data() + rowBytes * y + x * format->BytesPerPixel()));
        rgb.insert(rgb.end(), {static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
                               static_cast<uint8_t>(pixel)});
      }
    }
    stbi_write_png(path.c_str(), frame.width, frame.height, 3, rgb.data(), frame.width * 3);
  }

  // Prints what each showing showed first; the exit code.
  int Report(const std::string& folder, bool lost) {
    bool splash = false, main = false, good = true, unreadSplash = false;
    // In the order they came on the screen.
    std::vector<std::pair<const Window*, const Showing*>> showings;
    for (const auto& [id, window] : windows_) {
      for (const Showing& showing : window.showings) showings.emplace_back(&window, &showing);
    }
    std::sort(showings.begin(), showings.end(),
              [](const auto& a, const auto& b) { return a.second->mappedAt < b.second->mappedAt; });
    for (const auto& [windowOf, showingOf] : showings) {
      const Window& window = *windowOf;
      const Showing& showing = *showingOf;
      std::printf("%s \"%s\" showing %d at %.0f ms", window.kind.c_str(), window.name.c_str(), showing.number,
                  Milliseconds(showing.mappedAt - start_));
      if (showing.frames.empty()) {
        if (showing.endedAt) {
          std::printf(": gone %.1f ms after its map, before it could be read; not seen\n",
                      Milliseconds(*showing.endedAt - showing.mappedAt));
        } else {
          std::printf(": mapped, never viewable; not seen\n");
        }
        unreadSplash = unreadSplash || window.kind == "splash";
        continue;
      }
      const Frame& first = showing.frames.front();
      const Frame& settled = showing.frames.back();
      const double desktop = DesktopShare(first);
      const bool alone = showing.frames.size() == 1;
      std::string what;
      if (desktop > kDesktopShare) {
        char share[64];
        std::snprintf(share, sizeof share, "the desktop (%.1f%% of it)", desktop * 100);
        what = share;
      } else if (alone) {
        what = "its picture, alone until it settled";
      } else {
        const bool later = std::any_of(showing.frames.begin() + 1, showing.frames.end() - 1,
                                       [&](const Frame& frame) { return frame.SamePicture(first); });
        what = later ? "its picture, another came between" : "other content";
      }
      const bool ok = desktop <= kDesktopShare && (window.kind != "splash" || alone);
      const Clock::time_point end = showing.endedAt.value_or(Clock::now());
      const double desktopMs = Milliseconds(showing.desktopGoneAt.value_or(end) - first.at);
      std::printf(", %dx%d, read %.1f ms after its map: first frame %s; desktop %.1f ms; %zu frames, settled %.0f ms "
                  "after the first; %s\n",
                  first.width, first.height, Milliseconds(first.at - showing.mappedAt), what.c_str(), desktopMs,
                  showing.frames.size(), Milliseconds(settled.at - first.at),
                  ok ? "good" : desktop > kDesktopShare ? "desktop first" : "not its picture first");
      splash = splash || window.kind == "splash";
      main = main || window.kind == "main";
      good = good && ok;
      for (size_t i = 0; i < showing.frames.size() && i < kFramesSaved && !folder.empty(); ++i) {
        Save(showing.frames[i], folder + "/" + window.kind + "-" + std::to_string(showing.number) + "-frame-" +
                                    std::to_string(i + 1) + ".png");
      }
    }
    std::printf("splash seen: %s; main window seen: %s; every first frame good: %s%s\n",
                !splash ? "no" : unreadSplash ? "yes, but not at every showing" : "yes", main ? "yes" : "no",
                good ? "yes" : "no", lost ? "; the screen went away" : "");
    if (lost || !splash || unreadSplash || !main) return 2;
    return good ? 0 : 1;
  }

  xcb_connection_t* connection_;
  const Clock::time_point start_ = Clock::now();
  const xcb_setup_t* setup_ = nullptr;
  xcb_window_t root_ = 0;
  std::map<std::string, xcb_atom_t> atoms_;
  std::map<xcb_visualid_t, std::optional<PixelFormat>> formats_;
  const PixelFormat* desktop_ = nullptr;  // the root window's
  std::map<xcb_window_t, Window> windows_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "";
  Watcher watcher;
  if (!watcher.Start()) {
    std::fprintf(stderr, "first_frame: cannot follow the windows of $DISPLAY\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return watcher.Run(folder);
}
