#include "app/autopro.h"

TAutoPro1* AutoPro1 = nullptr;

// Not built yet: the window's socket wait and its start-up duties; it only keeps
// its caption.
TAutoPro1::TAutoPro1() : ui::Form("AutoPro1") {}

// Not built yet: the program keeps no file-type registration; nothing is written.
int32_t RegisterFileType(const std::string&, const std::string&, const std::string&, const std::string&,
                         int32_t) {
  return 0;
}
