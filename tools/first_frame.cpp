// Follows the windows a program puts up on an X screen ($DISPLAY), each from
// the moment the server maps it, and tells for each showing whether its first
// frame on the screen was its own picture or the desktop through it:
//
//   first_frame [--close-with close-button|return] [FOLDER]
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
// unchanged for 300 ms is closed, so that the program goes on: as its frame's
// close button closes it (the window manager's request to close, the
// default), or with --close-with return as a user closes it from the
// keyboard, by pressing and releasing Return (through the server's test
// extension, so the key goes where the keyboard's focus is, as a real key
// does: to the box's default button). A box still up 5 s after it was closed
// so ends the run. It ends once a main window has come and every window on
// the screen has stayed unchanged for 300 ms, or after 60 seconds.
//
// One line for each showing of a window (its time from "ready"), then a
// summary line:
//   splash "Wait a while..." showing 1 at 402 ms, 300x120, read 0.4 ms after its map: first frame its
//     picture, alone until it settled; desktop 0.0 ms; 1 frames, settled 0 ms after the first; good
//   main "Qelmar Ver6.25" showing 1 at 1630 ms, 730x580, read 0.9 ms after its map: first frame the
//     desktop (100.0% of it); desktop 21.4 ms; 3 frames, settled 40 ms after the first; desktop first
//   splash "Wait a while..." showing 2 at 1500 ms: gone 2.1 ms after its map, before it could be read
//     (1 read, not viewable); not seen
//   splash seen: yes; main window seen: yes; every showing read: no (splash showing 2); every first
//     frame good: no
// A showing it could not read says why in place of its first frame, and ends
// with "not seen": "gone N ms after its map, before it could be read" (the
// server never had it viewable when it answered a read: it may have been only
// for less time than the server took to answer), "mapped, never viewable"
// (still mapped at the end), each with the reads asked ("no read asked" where
// it came and went between two looks at the server's news), or "viewable, but
// the server gave no picture of it (WHY)" (an error, too few bytes, or pixels
// of a kind the tool does not read).
// A window's first frame is good when no desktop shows in it (no more than 1%
// of its pixels have the desktop's colour), and a splash's when it is also
// the picture its showing settles on, shown alone until then. The time the
// desktop showed runs from the first frame to the first without it.
// With a FOLDER it saves there the frames of each showing, in their order, as
// PNG files KIND-SHOWING-frame-N.png (frame-1 the first).
// Exit code: 0 when a splash and a main window were seen, every showing of
// every window was read, and every first frame was good; 1 when a first frame
// was not good; 2 when no splash or no main window was seen, a showing was not
// read, a box did not close, or the screen could not be read or (with
// --close-with return) typed on.
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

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
// A box still up this long after it was closed will not close.
constexpr auto kAnswerWait = std::chrono::seconds(5);
constexpr uint32_t kReturnKeysym = 0xFF0D;  // XK_Return
// The server's errors for a window that is not viewable, or gone.
constexpr uint8_t kBadWindow = 3, kBadMatch = 8, kBadDrawable = 9;

// How a box that has settled is closed.
enum class CloseWith { kCloseButton, kReturn };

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
// (the server had it viewable only between two reads, or never, or gave no
// picture of it) has no frames.
struct Showing {
  int number = 0;
  Clock::time_point mappedAt;
  std::vector<Frame> frames;  // each different from the one before
  Clock::time_point changedAt;
  std::optional<Clock::time_point> desktopGoneAt;
  std::optional<Clock::time_point> endedAt;
  int reads = 0;  // the reads asked of the server while it was mapped
  // Why the server gave no picture of the window while it was viewable (an
  // error, too few bytes, pixels the tool does not read), when it did so.
  std::string noPicture;
  // When a box was closed, and where the keyboard's focus was then.
  std::optional<Clock::time_point> answeredAt;
  xcb_window_t focusAtAnswer = XCB_NONE;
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
  explicit Watcher(CloseWith closeWith) : connection_(xcb_connect(nullptr, nullptr)), closeWith_(closeWith) {}
  ~Watcher() { xcb_disconnect(connection_); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Paints the desktop and asks for the news of windows; why it could not, or null.
  const char* Start() {
    constexpr const char* kCannotFollow = "cannot follow the windows of $DISPLAY";
    if (xcb_connection_has_error(connection_)) return kCannotFollow;
    setup_ = xcb_get_setup(connection_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup_).data;
    root_ = screen->root;
    desktop_ = FormatOf(screen->root_depth, screen->root_visual);
    if (!desktop_) return kCannotFollow;
    if (closeWith_ == CloseWith::kReturn) {
      const xcb_query_extension_reply_t* test = xcb_get_extension_data(connection_, &xcb_test_id);
      if (!test || !test->present) return "the screen has no test extension (XTEST) to press Return with";
      returnKey_ = KeycodeOf(kReturnKeysym);
      if (returnKey_ == 0) return "no key of the screen's keyboard is Return";
    }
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
    return refused ? kCannotFollow : nullptr;
  }

  // Follows the windows until the program has settled; the exit code.
  int Run(const std::string& folder) {
    bool mainSettled = false, stuck = false;
    while (!mainSettled && !stuck && Clock::now() - start_ < kLongest) {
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
          if (window.kind == "dialog" && showing->Settled(now) && !showing->answeredAt) Answer(window, *showing);
          stuck = stuck || (showing->answeredAt && now - *showing->answeredAt >= kAnswerWait);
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

  // The first key of the keyboard that gives a symbol, unshifted where one
  // does; 0 when none does.
  xcb_keycode_t KeycodeOf(uint32_t keysym) {
    const xcb_keycode_t first = setup_->min_keycode, last = setup_->max_keycode;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, static_cast<uint8_t>(last - first + 1)), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    for (int column = 0; column < perKey; ++column) {
      for (int index = column; index < count; index += perKey) {
        if (symbols[index] == keysym) return static_cast<xcb_keycode_t>(first + index / perKey);
      }
    }
    return 0;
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

  // Reads a window's area as the screen shows it, when the server has it
  // viewable; where the server gives no picture of it, notes why.
  void Read(Window& window) {
    Showing* showing = window.Open();
    if (!showing) return;
    ++showing->reads;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window.id), &error));
    if (!geometry) {
      NotRead(*showing, error);
      return;
    }
    if (geometry->width == 0 || geometry->height == 0) {
      showing->noPicture = "it has no area";
      return;
    }
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window.id, 0, 0, geometry->width, geometry->height, ~0u),
        &error));
    if (!image) {
      NotRead(*showing, error);
      return;
    }
    char why[128];
    const PixelFormat* format = FormatOf(image->depth, image->visual);
    if (!format) {
      std::snprintf(why, sizeof why, "pixels of depth %d in visual 0x%x, which the tool does not read", image->depth,
                    image->visual);
      showing->noPicture = why;
      return;
    }
    Frame frame{Clock::now(), geometry->width, geometry->height, image->visual, image->depth, {}};
    const uint8_t* data = xcb_get_image_data(image.get());
    const size_t bytes = static_cast<size_t>(std::max(xcb_get_image_data_length(image.get()), 0));
    // Every row whole, each as long as the others.
    if (bytes < static_cast<size_t>(frame.width) * frame.height * format->BytesPerPixel() || bytes % frame.height) {
      std::snprintf(why, sizeof why, "%zu bytes for %dx%d pixels of %d bytes", bytes, frame.width, frame.height,
                    format->BytesPerPixel());
      showing->noPicture = why;
      return;
    }
    frame.pixels.assign(data, data + bytes);
    format->KeepColours(frame.pixels);

    if (!showing->desktopGoneAt && DesktopShare(frame) <= kDesktopShare) showing->desktopGoneAt = frame.at;
    if (!showing->frames.empty() && frame.SamePicture(showing->frames.back())) return;
    showing->changedAt = frame.at;
    showing->frames.push_back(std::move(frame));
  }

  // A read the server refused: a window not viewable (yet, or any more) or
  // gone is no news; another error is why it gave no picture.
  static void NotRead(Showing& showing, xcb_generic_error_t* error) {
    const Reply<xcb_generic_error_t> owned(error);
    if (!owned) return;  // the connection broke: the run ends
    const uint8_t code = owned->error_code;
    if (code == kBadWindow || code == kBadMatch || code == kBadDrawable) return;
    showing.noPicture = "the server's error " + std::to_string(code);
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

  // Closes a box that has settled, the way the run closes boxes.
  void Answer(const Window& window, Showing& showing) {
    showing.answeredAt = Clock::now();
    if (closeWith_ == CloseWith::kReturn) {
      Reply<xcb_get_input_focus_reply_t> focus(
          xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
      if (focus) showing.focusAtAnswer = focus->focus;
      PressReturn();
    } else {
      Close(window);
    }
  }

  // Closes a dialog as its frame's close button does.
  void Close(const Window& window) {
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

  // Presses and releases Return as the keyboard does: the key goes to the
  // window that has the keyboard's focus.
  void PressReturn() {
    for (uint8_t type : {uint8_t{XCB_KEY_PRESS}, uint8_t{XCB_KEY_RELEASE}}) {
      xcb_test_fake_input(connection_, type, returnKey_, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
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
    const Clock::time_point now = Clock::now();
    bool splash = false, main = false, good = true;
    std::string unread, unclosed;  // the showings not read, the boxes that did not close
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
      const std::string named = window.kind + " showing " + std::to_string(showing.number);
      if (showing.answeredAt && !showing.endedAt && now - *showing.answeredAt >= kAnswerWait) {
        char still[160];
        std::snprintf(still, sizeof still, "%s%s still up %.0f ms after %s", unclosed.empty() ? "" : ", ",
                      named.c_str(), Milliseconds(now - *showing.answeredAt),
                      closeWith_ == CloseWith::kCloseButton ? "its close button"
                      : showing.focusAtAnswer == window.id  ? "Return, with the focus on it"
                                                            : "Return, with the focus elsewhere");
        unclosed += still;
      }
      if (showing.frames.empty()) {
        char tried[64] = "no read asked";
        if (showing.reads > 0) {
          std::snprintf(tried, sizeof tried, "%d %s, not viewable", showing.reads,
                        showing.reads == 1 ? "read" : "reads");
        }
        if (!showing.noPicture.empty()) {
          std::printf(": viewable, but the server gave no picture of it (%s); not seen\n", showing.noPicture.c_str());
        } else if (showing.endedAt) {
          std::printf(": gone %.1f ms after its map, before it could be read (%s); not seen\n",
                      Milliseconds(*showing.endedAt - showing.mappedAt), tried);
        } else {
          std::printf(": mapped, never viewable (%s); not seen\n", tried);
        }
        unread += (unread.empty() ? "" : ", ") + named;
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
      const Clock::time_point end = showing.endedAt.value_or(now);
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
    std::printf("splash seen: %s; main window seen: %s; every showing read: %s%s%s; every first frame good: %s%s%s%s\n",
                splash ? "yes" : "no", main ? "yes" : "no", unread.empty() ? "yes" : "no (", unread.c_str(),
                unread.empty() ? "" : ")", good ? "yes" : "no", unclosed.empty() ? "" : "; a box did not close: ",
                unclosed.c_str(), lost ? "; the screen went away" : "");
    if (lost || !splash || !unread.empty() || !unclosed.empty() || !main) return 2;
    return good ? 0 : 1;
  }

  xcb_connection_t* connection_;
  const CloseWith closeWith_;
  xcb_keycode_t returnKey_ = 0;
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
  CloseWith closeWith = CloseWith::kCloseButton;
  int next = 1;
  if (next < argc && std::strcmp(argv[next], "--close-with") == 0) {
    const char* way = next + 1 < argc ? argv[next + 1] : "";
    if (std::strcmp(way, "return") == 0) {
      closeWith = CloseWith::kReturn;
    } else if (std::strcmp(way, "close-button") != 0) {
      std::fprintf(stderr, "usage: first_frame [--close-with close-button|return] [FOLDER]\n");
      return 2;
    }
    next += 2;
  }
  const std::string folder = next < argc ? argv[next] : "";
  Watcher watcher(closeWith);
  if (const char* failure = watcher.Start()) {
    std::fprintf(stderr, "first_frame: %s\n", failure);
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return watcher.Run(folder);
}
