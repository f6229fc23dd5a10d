#include "app/wait_form.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <utility>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "app/wait_splash_jpeg.h"

TWaitForm* WaitForm = nullptr;

namespace {

constexpr int kMaxSide = 4096;
constexpr int kLabelWidth = 60;
constexpr int kLabelHeight = 16;
constexpr int kLabelMargin = 8;
constexpr uint32_t kLabelColor = ui::kClWhite;
// The line of a wait covers the picture from beside the chip drawn at its left
// to its frame, on the picture's darkest blue: the lettering behind it does not
// show through its letters.
constexpr int kLineLeft = 84;
constexpr int kLineMargin = 8;
constexpr uint32_t kLineBackground = 0x60280C;

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings are counted, not printed.
void OnJpegMessage(j_common_ptr) {}

// A libjpeg error jumps back to the setjmp below, so this function holds no
// object with a destructor; the row buffer comes from libjpeg's own pool.
bool DecodeInto(const uint8_t* data, size_t size, ui::Bitmap& out) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  error.manager.output_message = OnJpegMessage;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  out.Resize(width, height, 0);
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                            static_cast<JDIMENSION>(width) * 3, 1);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    if (jpeg_read_scanlines(&info, row, 1) != 1) break;
    const JSAMPLE* rgb = row[0];
    for (int x = 0; x < width; ++x, rgb += 3) {
      out.SetPixel(x, y, static_cast<uint32_t>(rgb[0]) | (static_cast<uint32_t>(rgb[1]) << 8) |
                             (static_cast<uint32_t>(rgb[2]) << 16));
    }
  }
  const bool whole = info.output_scanline == info.output_height;
  if (whole) jpeg_finish_decompress(&info);
  const bool clean = whole && error.manager.num_warnings == 0;
  jpeg_destroy_decompress(&info);
  return clean;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, ui::Bitmap& picture) {
  if (data == nullptr || size == 0) return false;
  ui::Bitmap decoded;
  if (!DecodeInto(data, size, decoded)) return false;
  picture = std::move(decoded);
  return true;
}

TWaitForm::TWaitForm() : ui::Form("WaitForm") {
  stayOnTop = true;
  toolWindow = true;
  // Shown as a splash: the picture alone, without a frame or title bar.
  splash = true;
  centred = true;
  SetCaption("Wait a while...");
  Image1 = Add<ui::Image>("Image1");
  Label1 = Add<ui::Label>("Label1");
  Label1->SetCaption("Qelmar");
  Label1->SetSize(kLabelWidth, kLabelHeight);
  // Light letters on the picture's dark blue, as its own lettering.
  Label1->SetFontColor(kLabelColor);

  DecodeJpeg(kWaitSplashJpeg, sizeof kWaitSplashJpeg, Image1->Picture());
  // The picture sits centred and the window takes its size.
  const ui::Bitmap& picture = Image1->Picture();
  if (!picture.Empty()) SetSize(picture.Width(), picture.Height());
  // The label stands in the picture's empty upper right corner, clear of the
  // chip drawn at its left.
  Label1->SetPosition(std::max(Width() - kLabelWidth - kLabelMargin, 0), kLabelMargin);
  Image1->SetAlign(ui::Align::Client);
  Image1->PictureChanged();
  Label2 = Add<ui::Label>("Label2");
  Label2->SetBounds({std::min(kLineLeft, Width()), kLineMargin, std::max(Width() - kLineLeft - kLineMargin, 0),
                     std::max(Height() - 2 * kLineMargin, 0)});
  Label2->SetFontColor(kLabelColor);
  Label2->SetColor(kLineBackground);
  Label2->SetWordWrap(true);
  Label2->Hide();
  ShowForm();
}

void TWaitForm::ShowWaitLine(const std::string& line) {
  Label2->SetCaption(line);
  Label2->Show();
  Label1->Hide();
  Repaint();
}

void TWaitForm::ShowOwnText() {
  Label2->Hide();
  Label2->SetCaption("");
  Label1->Show();
  Repaint();
}
