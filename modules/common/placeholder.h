#pragma once
// Entries whose module is not built yet. Each such entry is a placeholder that
// refuses honestly: on OpInit and OpDescribe it describes an empty chip (no data
// area, no contact test, the family's buffer mode, a script of one operation that
// ends with "$end"), and every chip operation sets errorFlag to 1 and logs in red
// that the chip's algorithm is not available yet.
//
// A family lists its placeholders in modules/<family>/placeholders.cpp, one line
// per entry:
//   QEL_PLACEHOLDER_ENTRY(Eprom27xxCommand, BufferBytes)
// The module that builds the real entry deletes its line there (and in the test
// that lists the placeholders); a real entry next to a placeholder line of the
// same name does not link.
#include <cstdint>
#include <string>
#include <vector>

#include "modules/common/module_types.h"

// The red line a placeholder logs for every operation.
extern const char* const kPlaceholderRefusal;

// The work of a placeholder entry.
int32_t RunPlaceholderEntry(int32_t bufferMode, int32_t code, uint32_t* record, ScriptLines* script);

// The registry of placeholder entries, filled while the program loads.
bool RegisterPlaceholderEntry(const char* name, ModuleEntry entry);
bool IsPlaceholderEntry(ModuleEntry entry);
// The names of all placeholder entries, sorted.
std::vector<std::string> PlaceholderEntryNames();

#define QEL_PLACEHOLDER_ENTRY(Name, Mode)                                                   \
  int32_t Name(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script) {     \
    (void)buffer;                                                                           \
    return RunPlaceholderEntry(Mode, code, record, script);                                 \
  }                                                                                         \
  namespace {                                                                               \
  [[maybe_unused]] const bool Name##IsPlaceholder = RegisterPlaceholderEntry(#Name, &Name); \
  }
