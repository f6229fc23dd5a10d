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
#include <utility>
#include <vector>

#include "platform/file_reading.h"

namespace ui {
namespace {

// A field of the file: four bytes, most significant first (PNG), or `count`
// bytes, least significant first (BMP).
uint32_t BigEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
uint32_t LittleEndian(const std::string& bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = count; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool IsBmp(const std::string& file) { return file.size() >= 2 && file[0] == 'B' && file[1] == 'M'; }
bool IsPng(const std::string& file) { return file.size() >= 8 && file.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0; }

// A Windows bitmap is checked against its header before it is decoded, as the
// image library decodes it. That decoder reads a header field or a pixel past
// the end of the file as 0, and keeps a colour table of 256 entries of which it
// fills only those the file gives, counted from the data offset: a pixel whose
// index lies past them would be drawn from whatever the memory held. A bitmap
// passes when
// - its header is one of the five sizes (12, 40, 56, 108, 124 bytes) and lies
//   in the file whole, one plane, sides of 1 to kLargestPictureSide pixels (a
//   negative height is a picture stored top row first);
// - its pixels are 1, 4 or 8 bits (colour indices), or 16, 24 or 32 bits
//   (colours; 24 only with the 12-byte header), uncompressed or, at 16 and 32
//   bits, as bit fields, whose three masks follow a 40-byte header and are
//   part of the larger ones (bytes 40 to 55 of the header: red, green, blue
//   and alpha);
// - its data offset is not inside the header (and masks) and the rows lie in
//   the file: every row padded to 4 bytes, the last one's padding may be
//   missing;
// - at 1, 4 and 8 bits, the colour table between the header and the data holds
//   the colours the pixels use: every index is below the entries the header
//   declares (all 2, 16 or 256 when it says 0) and the entries the decoder
//   fills. The decoder counts 4-byte entries from the end of the header to the
//   data offset, and with the 12-byte header 3-byte entries as if that header
//   were 24 bytes long (4 entries fewer than a full table holds).
// Sets the picture's sides.
bool BmpHoldsItsPicture(const std::string& file, int& width, int& height) {
  if (!IsBmp(file) || file.size() < 18) return false;
  const uint64_t offset = LittleEndian(file, 10, 4);
  const uint32_t headerSize = LittleEndian(file, 14, 4);
  if (headerSize != 12 && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124) return false;
  uint64_t headerEnd = 14 + uint64_t{headerSize};
  if (file.size() < headerEnd) return false;
  const bool core = headerSize == 12;  // sides of 16 bits, colours of 3 bytes, no compression
  // Sides of 16 bits without a sign in the 12-byte header, of 32 bits with one in the others.
  auto side = [&](size_t at) -> int64_t {
    if (core) return LittleEndian(file, 18 + 2 * at, 2);
    return static_cast<int32_t>(LittleEndian(file, 18 + 4 * at, 4));
  };
  const int64_t w = side(0);
  const int64_t signedHeight = side(1);
  const int64_t h = signedHeight < 0 ? -signedHeight : signedHeight;
  const uint32_t planes = LittleEndian(file, core ? 22 : 26, 2);
  const uint32_t bits = LittleEndian(file, core ? 24 : 28, 2);
  const uint32_t compression = core ? 0 : LittleEndian(file, 30, 4);
  const uint32_t declared = core ? 0 : LittleEndian(file, 46, 4);
  if (planes != 1 || w < 1 || h < 1 || w > Bitmap::kLargestPictureSide || h > Bitmap::kLargestPictureSide) return false;
  const bool indexed = bits == 1 || bits == 4 || bits == 8;
  if (!indexed && bits != 24 && (core || (bits != 16 && bits != 32))) return false;
  if (compression == 3 && (bits == 16 || bits == 32)) {
    if (headerSize == 40) headerEnd += 12;
  } else if (compression != 0) {
    return false;
  }
  const uint64_t rowBytes = (static_cast<uint64_t>(w) * bits + 7) / 8;
  const uint64_t stride = (rowBytes + 3) / 4 * 4;
  if (offset < headerEnd || offset + stride * static_cast<uint64_t>(h - 1) + rowBytes > file.size()) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  if (!indexed) return true;
  const uint64_t filled = core ? (offset >= 38 ? (offset - 38) / 3 : 0) : (offset - headerEnd) / 4;
  const uint64_t colours = std::min(filled, declared != 0 ? uint64_t{declared} : uint64_t{1} << bits);
  if (colours == 0 || filled > 256) return false;
  if (colours >= uint64_t{1} << bits) return true;  // every index has its colour
  for (int64_t y = 0; y < h; ++y) {
    const unsigned char* row = reinterpret_cast<const unsigned char*>(file.data()) + offset + stride * y;
    for (int64_t x = 0; x < w; ++x) {
      const unsigned index = bits == 8   ? row[x]
                             : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF
                                         : (row[x / 8] >> (7 - x % 8)) & 1;
      if (index >= colours) return false;
    }
  }
  return true;
}

// The chunks of a PNG file the reader looks at, walked as the image library
// walks them: up to IEND or a chunk the file does not hold whole.
struct PngChunks {
  // IEND reached, every chunk before it whole. The library takes the length of
  // a chunk as it stands and, for an IDAT chunk, makes room for it before it
  // finds that the file ends: 100 bytes could cost gigabytes. It decodes the
  // picture only at IEND.
  bool whole = false;
  bool header = false;
  uint32_t width = 0, height = 0;
  unsigned depth = 0, colour = 0;
  bool interlaced = false;
  bool rawDeflate = false;  // a CgBI chunk: the stream has no zlib header
  std::string data;         // the IDAT chunks' bytes
  int palettes = 0;         // PLTE chunks
  size_t paletteAt = 0;     // where the first one starts
  uint32_t paletteLength = 0;
  uint32_t transparencyLength = 0;  // the longest tRNS chunk's
};

PngChunks ReadPngChunks(const std::string& file) {
  PngChunks png;
  for (size_t at = 8; at + 8 <= file.size();) {
    const uint32_t length = BigEndian32(file, at);
    const std::string type = file.substr(at + 4, 4);
    const size_t start = at + 8;
    if (length > file.size() - start) break;
    if (type == "IHDR" && length == 13) {
      png.header = true;
      png.width = BigEndian32(file, start);
      png.height = BigEndian32(file, start + 4);
      png.depth = static_cast<unsigned char>(file[start + 8]);
      png.colour = static_cast<unsigned char>(file[start + 9]);
      png.interlaced = file[start + 12] != 0;
    } else if (type == "CgBI") {
      png.rawDeflate = true;
    } else if (type == "IDAT") {
      png.data.append(file, start, length);
    } else if (type == "PLTE") {
      if (png.palettes++ == 0) {
        png.paletteAt = at;
        png.paletteLength = length;
      }
    } else if (type == "tRNS") {
      png.transparencyLength = std::max(png.transparencyLength, length);
    } else if (type == "IEND") {
      png.whole = true;
      break;
    }
    at = start + length + 4;  // and the chunk's CRC
  }
  return png;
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
// does not fit is refused. Files the library will refuse by itself pass.
bool PngDataFitsItsPicture(const PngChunks& png) {
  if (!png.header || png.data.empty() || png.width > static_cast<uint32_t>(Bitmap::kLargestPictureSide) ||
      png.height > static_cast<uint32_t>(Bitmap::kLargestPictureSide) || png.depth > 16) {
    return true;
  }
  // Samples a pixel: grey, palette index, grey and alpha, RGB, RGBA.
  const unsigned samples = png.colour == 3 ? 1 : (png.colour & 2 ? 3 : 1) + (png.colour & 4 ? 1 : 0);
  // The library's own first guess, which it would grow without end.
  const uint64_t guess = (static_cast<uint64_t>(png.width) * png.depth + 7) / 8 * png.height * samples + png.height;
  const uint64_t room =
      std::max(guess, PngRowBytes(png.width, png.height, static_cast<uint64_t>(png.depth) * samples, png.interlaced));
  std::vector<char> inflated(static_cast<size_t>(room));
  const int size = static_cast<int>(png.data.size());
  const int got = png.rawDeflate
                      ? stbi_zlib_decode_noheader_buffer(inflated.data(), static_cast<int>(room), png.data.data(), size)
                      : stbi_zlib_decode_buffer(inflated.data(), static_cast<int>(room), png.data.data(), size);
  return got >= 0;
}

// The image library keeps a PNG's colour table in 256 entries of which it
// fills only those of the file's PLTE chunk, and draws a pixel of an index past
// them from whatever the memory held. A picture of colour indices whose table
// is shorter than its indices reach is therefore decoded from copies whose
// table holds all 256 entries, the added ones black in one copy and white in
// the other: the two come out the same only when no pixel uses an added entry.
// One table only, of whole entries, and transparencies for no more entries than
// it holds, as the library requires of the file.
enum class PngPalette { Whole, Short, Broken };

PngPalette CheckPngPalette(const PngChunks& png) {
  if (png.colour != 3 || png.depth > 8) return PngPalette::Whole;  // no indices, or refused by the library
  const uint32_t entries = png.paletteLength / 3;
  if (png.palettes != 1 || entries == 0 || entries > 256 || entries * 3 != png.paletteLength ||
      png.transparencyLength > entries) {
    return PngPalette::Broken;
  }
  return entries < (1u << png.depth) ? PngPalette::Short : PngPalette::Whole;
}

std::string WithWholePalette(const std::string& file, const PngChunks& png, char fill) {
  std::string chunk = std::string{0, 0, 3, 0} + "PLTE" + file.substr(png.paletteAt + 8, png.paletteLength);
  chunk.resize(8 + 768, fill);
  chunk.append(4, '\0');  // the CRC, which the library does not check
  // The file may end before the chunk's CRC.
  const size_t after = std::min(file.size(), png.paletteAt + 12 + png.paletteLength);
  return file.substr(0, png.paletteAt) + chunk + file.substr(after);
}

// A checked Windows bitmap in the form the image library reads right. The
// library takes the bit field masks of a 56-byte header from the 12 bytes after
// it, as if the header were 40 bytes long and the masks followed it, and wants
// the rows right after those: such a bitmap is given to it as a 40-byte header
// followed by the masks its header holds (red, green and blue; the alpha mask
// is not drawn) and its rows, without the bytes between its header and its data
// offset. Other bitmaps are given as they are.
std::string InTheDecodersLayout(const std::string& file) {
  if (LittleEndian(file, 14, 4) != 56 || LittleEndian(file, 30, 4) != 3) return file;
  constexpr uint32_t kRows = 14 + 40 + 12;  // the file header, the header and the masks
  auto little = [](uint32_t value) {
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 24)};
  };
  std::string form = file.substr(0, kRows);
  form.replace(10, 4, little(kRows));  // the data offset
  form.replace(14, 4, little(40));     // the header's size
  form.append(file, LittleEndian(file, 10, 4));
  return form;
}

// Decodes a picture file of the sides given; fails when the library refuses it
// or reads other sides.
bool Decode(const std::string& file, int width, int height, std::vector<uint32_t>& pixels) {
  int w = 0, h = 0, channels = 0;
  unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(file.data()),
                                              static_cast<int>(file.size()), &w, &h, &channels, 3);
  if (!data) return false;
  if (w == width && h == height) {
    pixels.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const unsigned char* p = data + i * 3;
      pixels[i] = p[0] | (p[1] << 8) | (p[2] << 16);
    }
  }
  stbi_image_free(data);
  return w == width && h == height;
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
  // The file is read whole, within its bound, and checked against what its
  // header declares before anything is decoded.
  std::string file;
  if (platform::ReadBoundedFile(path, kLargestPictureFile, file) != platform::BoundedRead::Read) return false;
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  if (IsBmp(file)) {
    if (!BmpHoldsItsPicture(file, w, h) || !Decode(InTheDecodersLayout(file), w, h, pixels)) return false;
  } else if (IsPng(file)) {
    int channels = 0;
    const PngChunks png = ReadPngChunks(file);
    const PngPalette palette = CheckPngPalette(png);
    if (!stbi_info_from_memory(reinterpret_cast<const unsigned char*>(file.data()), static_cast<int>(file.size()), &w,
                               &h, &channels) ||
        w <= 0 || h <= 0 || w > kLargestPictureSide || h > kLargestPictureSide || !png.whole ||
        !PngDataFitsItsPicture(png) || palette == PngPalette::Broken) {
      return false;
    }
    if (palette == PngPalette::Whole) {
      if (!Decode(file, w, h, pixels)) return false;
    } else {
      std::vector<uint32_t> white;
      if (!Decode(WithWholePalette(file, png, '\0'), w, h, pixels) ||
          !Decode(WithWholePalette(file, png, '\xFF'), w, h, white) || white != pixels) {
        return false;
      }
    }
  } else {
    return false;  // the program's pictures are Windows bitmaps, and it writes PNG files
  }
  width_ = w;
  height_ = h;
  pixels_ = std::move(pixels);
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
