#pragma once
// The wait window's splash picture: drawn here with integer arithmetic only, so
// the same program always yields the same pixels, and encoded as a baseline JPEG
// with libjpeg. tools/make_splash.cpp writes the result into
// app/wait_splash_jpeg.h; a test checks that the committed file is what this
// code makes today.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "ui/canvas.h"

namespace splash {

constexpr int kWidth = 300;
constexpr int kHeight = 120;
constexpr int kJpegQuality = 80;
constexpr const char* kHeaderPath = "app/wait_splash_jpeg.h";
// Where the chip is drawn, its pins included: left, top, right, bottom.
constexpr int kChipLeft = 18;
constexpr int kChipTop = 22;
constexpr int kChipRight = 74;
constexpr int kChipBottom = 98;

// 0x00BBGGRR from red, green, blue.
constexpr uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

inline ui::Bitmap DrawPicture() {
  ui::Bitmap picture(kWidth, kHeight);
  ui::Canvas canvas(picture);

  // A dark blue to teal shade from top to bottom.
  for (int y = 0; y < kHeight; ++y) {
    const int r = 12 + 10 * y / kHeight;
    const int g = 40 + 70 * y / kHeight;
    const int b = 96 + 20 * y / kHeight;
    for (int x = 0; x < kWidth; ++x) picture.SetPixel(x, y, Rgb(r, g, b));
  }
  canvas.brush.style = ui::BrushStyle::Clear;
  canvas.pen = {Rgb(150, 200, 230), 2};
  canvas.Rectangle(4, 4, kWidth - 4, kHeight - 4);

  // A 40-pin chip in its socket at the left.
  canvas.brush = {Rgb(30, 30, 34), ui::BrushStyle::Solid};
  canvas.pen = {Rgb(90, 90, 96), 1};
  canvas.Rectangle(kChipLeft + 8, kChipTop, kChipRight - 8, kChipBottom);
  canvas.brush.color = Rgb(200, 200, 205);
  for (int pin = 0; pin < 8; ++pin) {
    const int y = kChipTop + 4 + pin * 9;
    canvas.FillRect(kChipLeft, y, kChipLeft + 8, y + 4);
    canvas.FillRect(kChipRight - 8, y, kChipRight, y + 4);
  }
  canvas.brush.color = Rgb(70, 70, 76);
  canvas.FillRect(42, 22, 50, 26);

  // The name, with a thin rule under it.
  canvas.brush.style = ui::BrushStyle::Clear;
  canvas.font = {Rgb(255, 255, 255), 5};
  canvas.TextOut(92, 30, "Qelmar");
  canvas.pen = {Rgb(240, 190, 60), 3};
  canvas.MoveTo(94, 84);
  canvas.LineTo(kWidth - 20, 84);
  canvas.font = {Rgb(200, 225, 240), 1};
  canvas.TextOut(96, 92, "USB universal programmer");
  return picture;
}

inline std::vector<uint8_t> EncodeJpeg(const ui::Bitmap& picture, int quality) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  // The generator runs by hand; a libjpeg error ends it with libjpeg's message.
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(picture.Width());
  info.image_height = static_cast<JDIMENSION>(picture.Height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.dct_method = JDCT_ISLOW;
  info.optimize_coding = FALSE;
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(picture.Width()) * 3);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < picture.Width(); ++x) {
      const uint32_t pixel = picture.Pixel(x, y);
      row[static_cast<size_t>(x) * 3] = static_cast<JSAMPLE>(pixel & 0xFF);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<JSAMPLE>((pixel >> 8) & 0xFF);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<JSAMPLE>((pixel >> 16) & 0xFF);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

inline std::vector<uint8_t> MakeJpeg() { return EncodeJpeg(DrawPicture(), kJpegQuality); }

// The text of app/wait_splash_jpeg.h for the given JPEG bytes.
inline std::string HeaderText(const std::vector<uint8_t>& jpeg) {
  std::string text =
      "// GENERATED FILE - DO NOT EDIT.\n"
      "// Written by tools/make_splash.cpp (picture in tools/splash_image.h); change\n"
      "// the generator and run it again: build the target make_splash, then\n"
      "//   build/make_splash app/wait_splash_jpeg.h\n"
      "// A test fails when this file is not what the generator makes.\n"
      "#pragma once\n"
      "#include <cstdint>\n"
      "\n"
      "// The wait window's splash picture, a baseline JPEG.\n"
      "inline constexpr uint8_t kWaitSplashJpeg[" +
      std::to_string(jpeg.size()) + "] = {\n";
  for (size_t i = 0; i < jpeg.size(); ++i) {
    if (i % 12 == 0) text += "   ";
    char byte[8];
    std::snprintf(byte, sizeof byte, " 0x%02X,", jpeg[i]);
    text += byte;
    if (i % 12 == 11 || i + 1 == jpeg.size()) text += '\n';
  }
  text += "};\n";
  return text;
}

}  // namespace splash
