#include "ui/qt/qt_window_background.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QRgba64>
#include <QObject>
#include <QPalette>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace uiqt {

namespace {

// One mask of a pixel value: where its bits start and how many there are.
struct Channel {
  int shift = 0;
  int bits = 0;
  // A 16-bit value in this channel's bits (its high bits).
  uint32_t Place(uint32_t value) const { return bits ? (value >> (16 - bits)) << shift : 0; }
};

// A mask of contiguous bits, 1 to 16 of them (none: an empty channel).
std::optional<Channel> ChannelOf(uint32_t mask) {
  if (mask == 0) return Channel{};
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  if (bits > 16 || (mask >> shift) != (uint32_t{1} << bits) - 1) return std::nullopt;
  return Channel{shift, bits};
}

}  // namespace

std::vector<uint8_t> ToServerPixels(const QImage& picture, const ServerPixelFormat& format) {
  const int bytesPerPixel = format.bitsPerPixel / 8;
  if (format.bitsPerPixel % 8 != 0 || bytesPerPixel < 1 || bytesPerPixel > 4 || format.depth < 1 ||
      format.depth > format.bitsPerPixel || format.scanlinePad < 8 || format.scanlinePad % 8 != 0) {
    return {};
  }
  const uint32_t colours = format.redMask | format.greenMask | format.blueMask;
  const uint32_t depthBits = format.depth >= 32 ? ~uint32_t{0} : (uint32_t{1} << format.depth) - 1;
  if ((format.redMask & format.greenMask) || (format.redMask & format.blueMask) ||
      (format.greenMask & format.blueMask) || !format.redMask || !format.greenMask || !format.blueMask ||
      (colours & ~depthBits)) {
    return {};
  }
  const auto red = ChannelOf(format.redMask), green = ChannelOf(format.greenMask), blue = ChannelOf(format.blueMask);
  // The bits of the depth besides the colours hold alpha (a 32-bit depth's).
  const auto alpha = ChannelOf(depthBits & ~colours);
  if (!red || !green || !blue || !alpha) return {};

  // 16 bits a channel hold every picture format's channels whole.
  const QImage wide = picture.convertToFormat(QImage::Format_RGBA64_Premultiplied);
  const int width = wide.width(), height = wide.height();
  const size_t rowBits = static_cast<size_t>(width) * format.bitsPerPixel;
  const size_t rowBytes = (rowBits + format.scanlinePad - 1) / format.scanlinePad * format.scanlinePad / 8;
  std::vector<uint8_t> pixels(rowBytes * height);
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgba64*>(wide.constScanLine(y));
    uint8_t* out = pixels.data() + rowBytes * y;
    for (int x = 0; x < width; ++x, out += bytesPerPixel) {
      const QRgba64 pixel = in[x];
      const uint32_t value = red->Place(pixel.red()) | green->Place(pixel.green()) | blue->Place(pixel.blue()) |
                             alpha->Place(pixel.alpha());
      for (int byte = 0; byte < bytesPerPixel; ++byte) {
        const int shift = 8 * (format.mostSignificantByteFirst ? bytesPerPixel - 1 - byte : byte);
        out[byte] = static_cast<uint8_t>(value >> shift);
      }
    }
  }
  return pixels;
}

namespace {

#if QT_CONFIG(xcb)
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// How the server stores the pixels of windows of this depth and visual (none
// when they are not red, green and blue values).
std::optional<ServerPixelFormat> FormatOf(const xcb_setup_t* setup, uint8_t depth, xcb_visualid_t visual) {
  ServerPixelFormat format;
  format.depth = depth;
  format.mostSignificantByteFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  for (auto stored = xcb_setup_pixmap_formats_iterator(setup); stored.rem; xcb_format_next(&stored)) {
    if (stored.data->depth != depth) continue;
    format.bitsPerPixel = stored.data->bits_per_pixel;
    format.scanlinePad = stored.data->scanline_pad;
  }
  for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen.data); depths.rem; xcb_depth_next(&depths)) {
      if (depths.data->depth != depth) continue;
      for (auto type = xcb_depth_visuals_iterator(depths.data); type.rem; xcb_visualtype_next(&type)) {
        if (type.data->visual_id != visual || type.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) continue;
        format.redMask = type.data->red_mask;
        format.greenMask = type.data->green_mask;
        format.blueMask = type.data->blue_mask;
        return format;
      }
    }
  }
  return std::nullopt;
}

// The picture format Qt paints a window of this format in, so that the
// picture is painted as the window will be, to the bit.
QImage::Format PaintingFormat(const ServerPixelFormat& format, bool seeThrough) {
  struct Known {
    int bitsPerPixel;
    uint32_t red, green, blue;
    QImage::Format painted;
  };
  static constexpr Known kKnown[] = {
      {16, 0xF800, 0x07E0, 0x001F, QImage::Format_RGB16},
      {16, 0x7C00, 0x03E0, 0x001F, QImage::Format_RGB555},
      {16, 0x0F00, 0x00F0, 0x000F, QImage::Format_RGB444},
      {32, 0x3FF00000, 0x000FFC00, 0x000003FF, QImage::Format_RGB30},
      {32, 0x000003FF, 0x000FFC00, 0x3FF00000, QImage::Format_BGR30},
  };
  if (seeThrough) return QImage::Format_ARGB32_Premultiplied;
  for (const Known& known : kKnown) {
    if (known.bitsPerPixel == format.bitsPerPixel && known.red == format.redMask &&
        known.green == format.greenMask && known.blue == format.blueMask) {
      return known.painted;
    }
  }
  return QImage::Format_RGB32;
}

#endif

// Gives a top-level window that is about to be mapped its own picture as its
// background.
void ShowPictureBeforePainting(QWidget& window) {
#if QT_CONFIG(xcb)
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !window.isWindow()) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_get_geometry_cookie_t geometryAsked = xcb_get_geometry(connection, id);
  const xcb_get_window_attributes_cookie_t attributesAsked = xcb_get_window_attributes(connection, id);
  const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, geometryAsked, nullptr));
  const Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection, attributesAsked, nullptr));
  if (!geometry || !attributes || geometry->width == 0 || geometry->height == 0) return;
  const std::optional<ServerPixelFormat> format =
      FormatOf(xcb_get_setup(connection), geometry->depth, attributes->visual);
  if (!format) return;

  // The window's pixels: its size on the server, its widgets at its scale, on
  // its background (none where the window is see-through).
  const bool seeThrough = window.testAttribute(Qt::WA_TranslucentBackground);
  QImage picture(geometry->width, geometry->height, PaintingFormat(*format, seeThrough));
  picture.setDevicePixelRatio(window.devicePixelRatioF());
  picture.fill(seeThrough ? QColor(Qt::transparent) : window.palette().color(QPalette::Window));
  window.render(&picture);
  const std::vector<uint8_t> pixels = ToServerPixels(picture, *format);
  if (pixels.empty()) return;

  const xcb_pixmap_t pixmap = xcb_generate_id(connection);
  xcb_create_pixmap(connection, geometry->depth, pixmap, id, geometry->width, geometry->height);
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  xcb_create_gc(connection, gc, pixmap, 0, nullptr);
  // In bands of rows that each fit one request (a put request has 24 bytes
  // besides its pixels).
  const uint64_t requestBytes = uint64_t{xcb_get_maximum_request_length(connection)} * 4;
  const uint64_t rowBytes = pixels.size() / geometry->height;
  const int band = static_cast<int>(std::clamp<uint64_t>((requestBytes - 24) / rowBytes, 1, geometry->height));
  for (int top = 0; top < geometry->height; top += band) {
    const int rows = std::min(band, geometry->height - top);
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, geometry->width, static_cast<uint16_t>(rows), 0,
                  static_cast<int16_t>(top), 0, geometry->depth, static_cast<uint32_t>(rowBytes * rows),
                  pixels.data() + rowBytes * top);
  }
  xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXMAP, &pixmap);
  // The window keeps the pixmap as long as it needs it.
  xcb_free_gc(connection, gc);
  xcb_free_pixmap(connection, pixmap);
  xcb_flush(connection);
#else
  (void)window;
#endif
}

// A top-level widget's window tells it is about to be mapped with a show event,
// sent after the widget's own (where a message box sizes itself to its text).
class PictureBeforeMapping : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWindowType()) return false;
    auto* window = static_cast<QWindow*>(watched);
    if (!window->handle()) return false;
    if (QWidget* widget = QWidget::find(window->winId()); widget && widget->isWindow()) {
      ShowPictureBeforePainting(*widget);
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<QObject> PaintEveryWindowBeforeItShows() {
  auto rule = std::make_unique<PictureBeforeMapping>();
  // Only an X server fills a window with its background itself.
  QCoreApplication* application = QCoreApplication::instance();
  if (application && QGuiApplication::platformName() == QLatin1String("xcb")) application->installEventFilter(rule.get());
  return rule;
}

}  // namespace uiqt
