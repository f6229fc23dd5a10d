#pragma once
// The splash window shown while the forms are created at start-up: a tool window
// above all others, centred on the screen and visible from its creation, holding
// the program's picture. While the start-up waits for something, it says why.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/controls.h"

class TWaitForm : public ui::Form {
 public:
  TWaitForm();
  ui::Image* Image1;  // the splash picture; the window takes its size
  ui::Label* Label1;  // the program's name in the picture's upper right corner
  // What the start-up waits for, over the picture beside the chip, in place of
  // the name (hidden while the start-up does not wait).
  ui::Label* Label2;

  // Shows `line` (in the program's language) in Label2 and paints it at once,
  // until ShowOwnText.
  void ShowWaitLine(const std::string& line);
  // Back to the splash's own text: the name, no line.
  void ShowOwnText();
};

extern TWaitForm* WaitForm;

// Decodes a JPEG picture into `picture`. False, with `picture` unchanged, when
// the data is not a whole, clean JPEG (libjpeg reported an error or a warning)
// or the picture is larger than 4096 pixels either way.
bool DecodeJpeg(const uint8_t* data, size_t size, ui::Bitmap& picture);
