#pragma once
// The continuous-run window: it waits for the next chip between two runs of the
// sequence and shows the count of completed chips in its caption.
#include <cstdint>
#include <string>

#include "ui/controls.h"

class TAutoPro1 : public ui::Form {
 public:
  TAutoPro1();
};

extern TAutoPro1* AutoPro1;

// Registers a file extension for the program; 1 when every value was written.
int32_t RegisterFileType(const std::string& extension, const std::string& progId,
                         const std::string& programPath, const std::string& description,
                         int32_t iconIndex);
