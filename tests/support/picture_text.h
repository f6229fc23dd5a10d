#pragma once
// Whether a text was drawn into a picture, for tests of what the windows draw.
#include <string>

#include "ui/canvas.h"

namespace qeltest {

// True when every pixel the stroke font sets for `text` at (x, y) is black in
// the picture: the text is there, at exactly that place.
bool TextAt(const ui::Bitmap& picture, int x, int y, const std::string& text);

}  // namespace qeltest
