#pragma once
// Types of the shell; those it shares with the modules are the modules' own.
#include <cstdint>
#include <string>

#include "modules/common/module_types.h"

// Up to 20 operation codes in the order of the operation check list.
struct OperationList {
  int32_t count = 0;
  int32_t codes[20] = {};
};

// One row of the configuration-bit grid.
struct ConfigTab {
  std::string nameText;  // reserved; the shown name lives in the grid
  std::string zeroText;  // shown while the state is 0
  std::string oneText;   // shown while the state is 1
  int32_t state = 0;
  uint8_t flag = 0;        // reserved
  int32_t choiceList = 0;  // linked choice list 1..4, 0 = none
  int32_t mask = 0;        // bits of the linked list's index the row stands for
  int32_t word = 0;        // OptionRecord word holding the bit
  int32_t bit = 0;         // bit number in that word, taken modulo 32
};

constexpr int kGridRows = 64;
