#pragma once
// Pictures and the drawing canvas: a bitmap of 0x00BBGGRR pixels with the pen,
// brush and text drawing the program uses. Text is drawn with a small built-in
// stroke font, so pictures look the same on screen and in tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, uint32_t fill = 0xFFFFFF) { Resize(width, height, fill); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  void Resize(int width, int height, uint32_t fill = 0xFFFFFF);
  uint32_t Pixel(int x, int y) const;  // 0 outside
  void SetPixel(int x, int y, uint32_t color);  // ignored outside
  const std::vector<uint32_t>& Pixels() const { return pixels_; }

  // A quarter turn: the pixel at (x, y) of a w x h bitmap goes to (y, w - 1 - x)
  // of an h x w bitmap.
  Bitmap QuarterTurned() const;

  // Loads a picture file: a Windows bitmap (the program's pictures) or a PNG
  // file (what SavePng writes); other formats are refused. Returns false and
  // leaves the bitmap unchanged when the file cannot be read, is larger than
  // kLargestPictureFile (not read at all), declares a side longer than
  // kLargestPictureSide, or holds less than its header declares: a bitmap whose
  // rows or colour table the file does not hold, or whose pixels use colours
  // past its table; a PNG file whose chunks it does not hold whole, whose data
  // inflates to more than its declared size needs, or whose pixels use colours
  // past its table. All but the last is checked before the picture is decoded
  // (so a header alone costs no memory); a picture is drawn only from what its
  // file holds, and one file loads to the same pixels every time.
  static constexpr int kLargestPictureSide = 2048;
  static constexpr size_t kLargestPictureFile = size_t{4} << 20;
  bool LoadFromFile(const std::string& path);
  // Writes the bitmap as a PNG file.
  bool SavePng(const std::string& path) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
};

struct Pen {
  uint32_t color = 0x000000;
  int width = 1;
};

enum class BrushStyle { Solid, Clear };

struct Brush {
  uint32_t color = 0xFFFFFF;
  BrushStyle style = BrushStyle::Solid;
};

struct Font {
  uint32_t color = 0x000000;
  int scale = 1;  // the stroke font is about 6 by 10 pixels a character at scale 1
};

// Draws into a bitmap. Rectangles run from (x1, y1) up to but not including
// (x2, y2), as the platform's canvas does.
class Canvas {
 public:
  explicit Canvas(Bitmap& target) : target_(&target) {}
  Pen pen;
  Brush brush;
  Font font;

  Bitmap& Target() { return *target_; }
  void FillRect(int x1, int y1, int x2, int y2);  // brush colour, no outline
  void Rectangle(int x1, int y1, int x2, int y2);  // pen outline, brush inside
  void Ellipse(int x1, int y1, int x2, int y2);    // pen outline, brush inside
  void MoveTo(int x, int y);
  void LineTo(int x, int y);  // pen line, last point excluded
  void TextOut(int x, int y, const std::string& text);  // brush behind when solid
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;
  void Draw(int x, int y, const Bitmap& picture);
  void SetPixel(int x, int y, uint32_t color) { target_->SetPixel(x, y, color); }

 private:
  void Dot(int x, int y, uint32_t color, int width);
  Bitmap* target_;
  int penX_ = 0;
  int penY_ = 0;
};

}  // namespace ui
