#include <gtest/gtest.h>

#include <string>

#include "ui/canvas.h"

namespace {

ui::Bitmap Written(const std::string& text, int width = 120) {
  ui::Bitmap bitmap(width, 16);
  ui::Canvas canvas(bitmap);
  canvas.TextOut(2, 2, text);
  return bitmap;
}

// The pixels of columns [from, to) of a bitmap.
std::vector<uint32_t> Columns(const ui::Bitmap& bitmap, int from, int to) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = from; x < to; ++x) pixels.push_back(bitmap.Pixel(x, y));
  }
  return pixels;
}

TEST(CanvasTextTest, ShortTextsKeepEveryStroke) {
  // A glyph drawn alone looks as it does at the start of a longer text.
  for (char c : std::string("0123456789@#%&$BEGMNQRSWgm")) {
    SCOPED_TRACE(c);
    const std::string alone(1, c);
    const ui::Bitmap single = Written(alone);
    const ui::Bitmap longer = Written(alone + "          ");
    ui::Bitmap scratch(1, 1);
    const int width = ui::Canvas(scratch).TextWidth(alone);
    EXPECT_EQ(Columns(single, 0, 2 + width), Columns(longer, 0, 2 + width));
  }
}

TEST(CanvasTextTest, CharactersOutsideTheFontShowAsQuestionMarks) {
  // Each UTF-8 character, and each control byte, is one '?'.
  EXPECT_EQ(Written("RESET(可选)").Pixels(), Written("RESET(?" "?)").Pixels());
  EXPECT_EQ(Written("a\x01" "b\x7F").Pixels(), Written("a?b?").Pixels());
  ui::Bitmap bitmap(10, 10);
  ui::Canvas canvas(bitmap);
  EXPECT_EQ(canvas.TextWidth("可选"), canvas.TextWidth("??"));
  EXPECT_EQ(canvas.TextWidth("\xFF\xFE"), canvas.TextWidth("??"));
}

}  // namespace
