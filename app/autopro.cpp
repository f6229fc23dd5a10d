#include "app/autopro.h"

#include "platform/file_types.h"

TAutoPro1* AutoPro1 = nullptr;

// Not built yet: the window's socket wait and its start-up duties; it only keeps
// its caption.
TAutoPro1::TAutoPro1() : ui::Form("AutoPro1") {}

int32_t RegisterFileType(const std::string& extension, const std::string& progId, const std::string& programPath,
                         const std::string& description, int32_t iconIndex) {
  return platform::RegisterFileType({extension, progId, description, programPath, iconIndex}) ? 1 : 0;
}
