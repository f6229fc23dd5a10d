#include "ui/canvas.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/file_reading.h"

namespace ui {
namespace {

uint32_t BigEndian32(const std::string& bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The filtered rows a PNG of this header holds once inflated: one filter byte
// and the packed samples per row, over the seven passes of an interlaced one.
uint64_t PngRowBytes(uint64_t width, uint64_t height, uint64_t bitsPerPixel, bool interlaced) {
  auto rows = [bitsPerPixel](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * ((w * bitsPerPixel + 7) / 8 + 1); };
  if (!interlaced) return rows(width, height);
  struct Pass {
    uint64_t x, y, dx, dy;
  };
  static constexpr Pass kPasses[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const Pass& p : kPasses) {
    const uint64_t w = width > p.x ? (width - p.x + p.dx - 1) / p.dx : 0;
    const uint64_t h = height > p.y ? (height - p.y + p.dy - 1) / p.dy : 0;
    total += rows(w, h);
  }
  return total;
}

// The image library inflates a PNG's data as far as the stream goes, whatever
// the header declares: a small file of highly compressed data would grow to
// gigabytes. The stream is inflated here first into a buffer of the size the
// header gives (with the room the library itself allows), and a file whose data
// does not fit is refused. Files of other formats and PNG files the library
// will refuse by itself pass.
bool PngDataFitsItsPicture(const std::string& file) {
  static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (file.size() < 8 || file.compare(0, 8, kSignature, 8) != 0) return true;
  uint32_t width = 0, height = 0;
  unsigned depth = 0, colour = 0;
  bool interlaced = false, header = false, rawDeflate = false;
  std::string data;
  for (size_t at = 8; at + 8 <= file.size();) {
    const uint32_t length = BigEndian32(file, at);
    const std::string type = file.substr(at + 4, 4);
    const size_t start = at + 8;
    if (length > file.size() - start) break;
    if (type == "IHDR" && length == 13) {
      header = true;
      width = BigEndian32(file, start);
      height = BigEndian32(file, start + 4);
      depth = static_cast<unsigned char>(file[start + 8]);
      colour = static_cast<unsigned char>(file[start + 9]);
      interlaced = file[start + 12] != 0;
    } else if (type == "CgBI") {
      rawDeflate = true;  // the stream has no zlib header
    } else if (type == "IDAT") {
      data.append(file, start, length);
    } else if (type == "IEND") {
      break;
    }
    at = start + length + 4;  // and the chunk's CRC
  }
  if (!header || data.empty() || width > static_cast<uint32_t>(Bitmap::kLargestPictureSide) ||
      height > static_cast<uint32_t>(Bitmap::kLargestPictureSide) || depth > 16) {
    return true;
  }
  // Samples a pixel: grey, palette index, grey and alpha, RGB, RGBA.
  const unsigned samples = colour == 3 ? 1 : (colour & 2 ? 3 : 1) + (colour & 4 ? 1 : 0);
  // The library's own first guess, which it would grow without end.
  const uint64_t guess = (static_cast<uint64_t>(width) * depth + 7) / 8 * height * samples + height;
  const uint64_t room = std::max(guess, PngRowBytes(width, height, static_cast<uint64_t>(depth) * samples, interlaced));
  std::vector<char> inflated(static_cast<size_t>(room));
  const int got = rawDeflate ? stbi_zlib_decode_noheader_buffer(inflated.data(), static_cast<int>(room), data.data(),
                                                                static_cast<int>(data.size()))
                             : stbi_zlib_decode_buffer(inflated.data(), static_cast<int>(room), data.data(),
                                                       static_cast<int>(data.size()));
  return got >= 0;
}

}  // namespace

void Bitmap::Resize(int width, int height, uint32_t fill) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<size_t>(width_) * height_, fill);
}

uint32_t Bitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

void Bitmap::SetPixel(int x, int y, uint32_t color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * width_ + x] = color & 0xFFFFFF;
}

Bitmap Bitmap::QuarterTurned() const {
  Bitmap turned(height_, width_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) turned.SetPixel(y, width_ - 1 - x, Pixel(x, y));
  }
  return turned;
}

bool Bitmap::LoadFromFile(const std::string& path) {
  // The file is read whole, within its bound, before anything is decoded.
  std::string file;
  if (platform::ReadBoundedFile(path, kLargestPictureFile, file) != platform::BoundedRead::Read) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
  const int size = static_cast<int>(file.size());
  int w = 0, h = 0, channels = 0;
  // The size the file declares is checked before anything is decoded.
  if (!stbi_info_from_memory(bytes, size, &w, &h, &channels) || w <= 0 || h <= 0 || w > kLargestPictureSide ||
      h > kLargestPictureSide || !PngDataFitsItsPicture(file)) {
    return false;
  }
  unsigned char* data = stbi_load_from_memory(bytes, size, &w, &h, &channels, 3);
  if (!data) return false;
  Resize(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = data + (static_cast<size_t>(y) * w + x) * 3;
      pixels_[static_cast<size_t>(y) * w + x] = p[0] | (p[1] << 8) | (p[2] << 16);
    }
  }
  stbi_image_free(data);
  return true;
}

bool Bitmap::SavePng(const std::string& path) const {
  if (Empty()) return false;
  std::vector<unsigned char> rgb(static_cast<size_t>(width_) * height_ * 3);
  for (size_t i = 0; i < pixels_.size(); ++i) {
    rgb[i * 3] = pixels_[i] & 0xFF;
    rgb[i * 3 + 1] = (pixels_[i] >> 8) & 0xFF;
    rgb[i * 3 + 2] = (pixels_[i] >> 16) & 0xFF;
  }
  return stbi_write_png(path.c_str(), width_, height_, 3, rgb.data(), width_ * 3) != 0;
}

void Canvas::Dot(int x, int y, uint32_t color, int width) {
  if (width <= 1) {
    target_->SetPixel(x, y, color);
    return;
  }
  int from = -(width - 1) / 2;
  for (int dy = from; dy < from + width; ++dy) {
    for (int dx = from; dx < from + width; ++dx) target_->SetPixel(x + dx, y + dy, color);
  }
}

void Canvas::FillRect(int x1, int y1, int x2, int y2) {
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) target_->SetPixel(x, y, brush.color);
  }
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (brush.style == BrushStyle::Solid) FillRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  for (int x = x1; x < x2; ++x) {
    Dot(x, y1, pen.color, pen.width);
    Dot(x, y2 - 1, pen.color, pen.width);
  }
  for (int y = y1; y < y2; ++y) {
    Dot(x1, y, pen.color, pen.width);
    Dot(x2 - 1, y, pen.color, pen.width);
  }
}

void Canvas::Ellipse(int x1, int y1, int x2, int y2) {
  double cx = (x1 + x2 - 1) / 2.0, cy = (y1 + y2 - 1) / 2.0;
  double rx = (x2 - x1 - 1) / 2.0, ry = (y2 - y1 - 1) / 2.0;
  if (rx <= 0 || ry <= 0) return;
  if (brush.style == BrushStyle::Solid) {
    for (int y = y1; y < y2; ++y) {
      for (int x = x1; x < x2; ++x) {
        double nx = (x - cx) / rx, ny = (y - cy) / ry;
        if (nx * nx + ny * ny < 1.0) target_->SetPixel(x, y, brush.color);
      }
    }
  }
  int steps = static_cast<int>(8 * (rx + ry)) + 16;
  for (int i = 0; i < steps; ++i) {
    double a = 2 * M_PI * i / steps;
    Dot(static_cast<int>(std::lround(cx + rx * std::cos(a))), static_cast<int>(std::lround(cy + ry * std::sin(a))),
        pen.color, pen.width);
  }
}

void Canvas::MoveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

void Canvas::LineTo(int x, int y) {
  // Bresenham from the pen position; the end point itself is not drawn.
  int x0 = penX_, y0 = penY_;
  int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
  int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
  int err = dx + dy;
  while (x0 != x || y0 != y) {
    Dot(x0, y0, pen.color, pen.width);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  MoveTo(x, y);
}

namespace {

// The stroke font knows the printable ASCII characters only (it indexes its
// tables by character code): anything else, such as the Chinese of a UTF-8
// text, is drawn as one '?' per character.
std::string FontText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\n' || (c >= 0x20 && c < 0x7F)) {
      shown.push_back(static_cast<char>(c));
    } else if (c < 0x80 || c >= 0xC0) {
      shown.push_back('?');  // a control byte or the first byte of a UTF-8 character
    }
  }
  return shown;
}

}  // namespace

int Canvas::TextWidth(const std::string& text) const {
  std::string shown = FontText(text);
  return stb_easy_font_width(shown.data()) * font.scale;
}

int Canvas::TextHeight(const std::string& text) const {
  std::string shown = FontText(text);
  return stb_easy_font_height(shown.data()) * font.scale;
}

void Canvas::TextOut(int x, int y, const std::string& text) {
  if (brush.style == BrushStyle::Solid) FillRect(x, y, x + TextWidth(text), y + TextHeight(text));
  std::string shown = FontText(text);
  // The stroke font yields quads of four (x, y, z, colour) vertices of 16 bytes
  // and silently stops when the buffer is full: grow it until room for one more
  // quad is left, so no quad was dropped.
  std::vector<char> buffer(shown.size() * 270 + 128);
  int quads = 0;
  for (;;) {
    quads = stb_easy_font_print(0, 0, shown.data(), nullptr, buffer.data(), static_cast<int>(buffer.size()));
    if (static_cast<size_t>(quads) * 64 + 64 <= buffer.size()) break;
    buffer.resize(buffer.size() * 2);
  }
  const float* v = reinterpret_cast<const float*>(buffer.data());
  for (int q = 0; q < quads; ++q) {
    const float* quad = v + q * 16;
    int qx1 = static_cast<int>(quad[0]), qy1 = static_cast<int>(quad[1]);
    int qx2 = static_cast<int>(quad[8]), qy2 = static_cast<int>(quad[9]);
    for (int py = qy1 * font.scale; py < qy2 * font.scale; ++py) {
      for (int px = qx1 * font.scale; px < qx2 * font.scale; ++px) target_->SetPixel(x + px, y + py, font.color);
    }
  }
}

void Canvas::Draw(int x, int y, const Bitmap& picture) {
  // Only the part of the picture that falls on the target is walked.
  const int lastY = std::min(picture.Height(), target_->Height() - y);
  const int lastX = std::min(picture.Width(), target_->Width() - x);
  for (int py = std::max(0, -y); py < lastY; ++py) {
    for (int px = std::max(0, -x); px < lastX; ++px) target_->SetPixel(x + px, y + py, picture.Pixel(px, py));
  }
}

}  // namespace ui
