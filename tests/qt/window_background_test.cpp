// A window's picture as an X server stores its pixels, for the background the
// server fills the window with before the program paints it: at every depth
// of screen (16 bits a pixel, 24 bits of colour in 32, 10 bits a colour in 32,
// a 32-bit depth with alpha), in either byte order, each row padded.
#include <QImage>
#include <cstdint>
#include <vector>

#include "qt/qt_test_support.h"
#include "ui/qt/qt_window_background.h"

namespace {

using uiqt::ServerPixelFormat;
using uiqt::ToServerPixels;

TEST(WindowBackgroundTest, APictureBecomesTheServersPixelsAtEveryDepth) {
  struct Case {
    const char* name;
    ServerPixelFormat format;
    std::vector<uint8_t> pixels;  // of the picture below
  };
  // Red 0xFF, green 0x80, blue 0x08, then black; then (rows of a 32-bit pad)
  // white and a grey of 0x7F.
  QImage picture(2, 2, QImage::Format_RGB32);
  picture.setPixel(0, 0, qRgb(0xFF, 0x80, 0x08));
  picture.setPixel(1, 0, qRgb(0, 0, 0));
  picture.setPixel(0, 1, qRgb(0xFF, 0xFF, 0xFF));
  picture.setPixel(1, 1, qRgb(0x7F, 0x7F, 0x7F));
  const Case cases[] = {
      // 5, 6 and 5 bits: the high bits of each colour.
      {"16 bits, 5-6-5", {0xF800, 0x07E0, 0x001F, 16, 16, 32, false},
       {0x01, 0xFC, 0x00, 0x00, 0xFF, 0xFF, 0xEF, 0x7B}},
      {"16 bits, 5-6-5, most significant byte first", {0xF800, 0x07E0, 0x001F, 16, 16, 32, true},
       {0xFC, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x7B, 0xEF}},
      {"15 bits in 16, 5-5-5", {0x7C00, 0x03E0, 0x001F, 15, 16, 32, false},
       {0x01, 0x7E, 0x00, 0x00, 0xFF, 0x7F, 0xEF, 0x3D}},
      // A row of two pixels of 16 bits is padded to 64 bits.
      {"16 bits, rows padded to 64 bits", {0xF800, 0x07E0, 0x001F, 16, 16, 64, false},
       {0x01, 0xFC, 0x00, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0xEF, 0x7B, 0, 0, 0, 0}},
      // Depth 24 in 32 bits: the top byte is no colour.
      {"24 bits in 32", {0xFF0000, 0x00FF00, 0x0000FF, 24, 32, 32, false},
       {0x08, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x7F, 0x7F, 0x7F, 0x00}},
      {"24 bits in 32, blue and red swapped", {0x0000FF, 0x00FF00, 0xFF0000, 24, 32, 32, false},
       {0xFF, 0x80, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x7F, 0x7F, 0x7F, 0x00}},
      // Three bytes a pixel, rows padded to 32 bits.
      {"24 bits in 24", {0xFF0000, 0x00FF00, 0x0000FF, 24, 24, 32, false},
       {0x08, 0x80, 0xFF, 0x00, 0x00, 0x00, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0, 0}},
      // 10 bits a colour: each 8-bit colour repeated into the low bits.
      {"30 bits in 32", {0x3FF00000, 0x000FFC00, 0x000003FF, 30, 32, 32, false},
       {0x20, 0x08, 0xF8, 0x3F, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x3F, 0xFD, 0xF5, 0xD7, 0x1F}},
      // A 32-bit depth: the byte besides the colours is alpha, opaque here.
      {"32 bits with alpha", {0xFF0000, 0x00FF00, 0x0000FF, 32, 32, 32, false},
       {0x08, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0xFF}},
      {"32 bits with alpha, most significant byte first", {0xFF0000, 0x00FF00, 0x0000FF, 32, 32, 32, true},
       {0xFF, 0xFF, 0x80, 0x08, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F}},
      // Formats it cannot write: none.
      {"colours that overlap", {0xFF0000, 0x01FF00, 0x0000FF, 24, 32, 32, false}, {}},
      {"a colour in pieces", {0xFF0000, 0x00F0F0, 0x00000F, 24, 32, 32, false}, {}},
      {"a colour past the depth", {0xFF000000, 0x00FF00, 0x0000FF, 24, 32, 32, false}, {}},
      {"no blue", {0xFF0000, 0x00FF00, 0, 24, 32, 32, false}, {}},
      {"12 bits a pixel", {0xF00, 0x0F0, 0x00F, 12, 12, 32, false}, {}},
      {"a depth deeper than the pixel", {0xFF0000, 0x00FF00, 0x0000FF, 24, 16, 32, false}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToServerPixels(picture, c.format), c.pixels);
  }
}

// A see-through picture keeps its alpha where the depth has room for it (the
// colours premultiplied, as a compositing window system wants them).
TEST(WindowBackgroundTest, ASeeThroughPictureKeepsItsAlpha) {
  QImage picture(1, 1, QImage::Format_ARGB32);
  picture.setPixel(0, 0, qRgba(0xFF, 0x80, 0x00, 0x80));
  const ServerPixelFormat argb{0xFF0000, 0x00FF00, 0x0000FF, 32, 32, 32, false};
  EXPECT_EQ(ToServerPixels(picture, argb), (std::vector<uint8_t>{0x00, 0x40, 0x80, 0x80}));
  const ServerPixelFormat rgb{0xFF0000, 0x00FF00, 0x0000FF, 24, 32, 32, false};
  EXPECT_EQ(ToServerPixels(picture, rgb), (std::vector<uint8_t>{0x00, 0x40, 0x80, 0x00}));
}

}  // namespace
