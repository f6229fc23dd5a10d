/*
 * Finds a text by drawing it alone on a white bitmap of the same size and requiring black in the
 * picture wherever that drawing is black; other black pixels don't matter.
 */
#include "support/picture_text.h"

namespace qeltest {

bool TextAt(const ui::Bitmap& picture, int x, int y, const std::string& text) {
  constexpr uint32_t kBlack = 0x000000;
  ui::Bitmap reference(picture.Width(), picture.Height(), 0xFFFFFF);
  ui::Canvas canvas(reference);
  canvas.brush.style = ui::BrushStyle::Clear;
  canvas.font.color = kBlack;
  canvas.TextOut(x, y, text);
  int inked = 0;
  for (int py = 0; py < picture.Height(); ++py) {
    for (int px = 0; px < picture.Width(); ++px) {
      if (reference.Pixel(px, py) != kBlack) continue;
      ++inked;
      if (picture.Pixel(px, py) != kBlack) return false;
    }
  }
  // A text that sets no pixel inside the picture counts as absent.
  return inked > 0;
}

}  // namespace qeltest
