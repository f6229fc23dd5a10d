#pragma once
// What the window system shows in a window before the program paints it.
#include <cstdint>
#include <memory>
#include <vector>

class QImage;
class QObject;

namespace uiqt {

// How an X server stores the pixels of a window: the masks of red, green and
// blue in a pixel value (bits of the depth outside them are alpha), the bits a
// pixel takes (8, 16, 24 or 32), the bits each row is padded to, and whether a
// pixel's most significant byte comes first.
struct ServerPixelFormat {
  uint32_t redMask = 0, greenMask = 0, blueMask = 0;
  int depth = 0;
  int bitsPerPixel = 0;
  int scanlinePad = 32;
  bool mostSignificantByteFirst = false;
};

// A picture's pixels as the server stores them, row after row, each padded as
// the format says; a channel narrower than the picture's keeps its high bits,
// as Qt writes such a window's pixels. Empty when the format is not one this
// can write (no mask, masks that overlap, are in pieces or wider than 16 bits,
// or a size of pixel other than 8, 16, 24 or 32 bits).
std::vector<uint8_t> ToServerPixels(const QImage& picture, const ServerPixelFormat& format);

// The one rule for every window the program shows: each top-level window,
// as it is about to be mapped (at every showing, once it has sized itself for
// it), gets its own picture (its widgets as they paint now) as the background
// the window system fills it with, so that it holds that picture from its
// first frame on the screen, not what lay under it, before the program has
// painted it and while the program is too busy to. Installed on the
// application until the returned object goes. Only an X server paints a
// window's background itself: on other platforms, and on a server whose
// pixels are not red, green and blue values, nothing changes.
std::unique_ptr<QObject> PaintEveryWindowBeforeItShows();

}  // namespace uiqt
