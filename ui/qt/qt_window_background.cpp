#include "ui/qt/qt_window_background.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QSysInfo>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace uiqt {

#if QT_CONFIG(xcb)
namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Whether the server stores the pixels of windows of this depth and visual as
// QImage::Format_RGB32 holds them: a 32-bit word a pixel, in this machine's
// byte order, blue in its low byte, then green, then red.
bool StoresRgb32(const xcb_setup_t* setup, uint8_t depth, xcb_visualid_t visual) {
  const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian) return false;
  bool wordPerPixel = false;
  for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
    if (format.data->depth == depth) wordPerPixel = format.data->bits_per_pixel == 32;
  }
  if (!wordPerPixel) return false;
  for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screen.data); depths.rem; xcb_depth_next(&depths)) {
      if (depths.data->depth != depth) continue;
      for (auto type = xcb_depth_visuals_iterator(depths.data); type.rem; xcb_visualtype_next(&type)) {
        if (type.data->visual_id != visual) continue;
        return type.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && type.data->red_mask == 0xFF0000 &&
               type.data->green_mask == 0xFF00 && type.data->blue_mask == 0xFF;
      }
    }
  }
  return false;
}

}  // namespace
#endif

void ShowPictureBeforePainting(QWidget& window) {
#if QT_CONFIG(xcb)
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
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
  if (!StoresRgb32(xcb_get_setup(connection), geometry->depth, attributes->visual)) return;

  // The window's pixels: its size on the server, its widgets at its scale.
  QImage picture(geometry->width, geometry->height, QImage::Format_RGB32);
  picture.setDevicePixelRatio(window.devicePixelRatioF());
  picture.fill(window.palette().color(QPalette::Window));
  window.render(&picture);

  const xcb_pixmap_t pixmap = xcb_generate_id(connection);
  xcb_create_pixmap(connection, geometry->depth, pixmap, id, geometry->width, geometry->height);
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  xcb_create_gc(connection, gc, pixmap, 0, nullptr);
  // In bands of rows that each fit one request (a put request has 24 bytes
  // besides its pixels).
  const uint64_t requestBytes = uint64_t{xcb_get_maximum_request_length(connection)} * 4;
  const auto rowBytes = static_cast<uint64_t>(picture.bytesPerLine());
  const int band = static_cast<int>(std::clamp<uint64_t>((requestBytes - 24) / rowBytes, 1, geometry->height));
  for (int top = 0; top < geometry->height; top += band) {
    const int rows = std::min(band, geometry->height - top);
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, geometry->width, static_cast<uint16_t>(rows), 0,
                  static_cast<int16_t>(top), 0, geometry->depth, static_cast<uint32_t>(rowBytes * rows),
                  picture.constScanLine(top));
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

}  // namespace uiqt
