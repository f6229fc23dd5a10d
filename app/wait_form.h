#pragma once
// The splash window shown while the forms are created at start-up: a tool window
// above all others, centred on the screen and visible from its creation, holding
// the program's picture.
#include <cstddef>
#include <cstdint>

#include "ui/controls.h"

class TWaitForm : public ui::Form {
 public:
  TWaitForm();
  ui::Image* Image1;  // the splash picture; the window takes its size
  ui::Label* Label1;
};

extern TWaitForm* WaitForm;

// Decodes a JPEG picture into `picture`. False, with `picture` unchanged, when
// the data is not a whole, clean JPEG (libjpeg reported an error or a warning)
// or the picture is larger than 4096 pixels either way.
bool DecodeJpeg(const uint8_t* data, size_t size, ui::Bitmap& picture);
