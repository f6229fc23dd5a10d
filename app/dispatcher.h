#pragma once
// The dispatcher: turns the device line of a chosen chip into a bound algorithm
// module. It is the only writer of moduleEntry.
#include <cstdint>
#include <span>
#include <string>

#include "app/shell_types.h"

// One row of the keyword table: one keyword, or two of which either matches.
struct DispatchRow {
  const char* keyword;
  const char* otherKeyword;  // null for a one-keyword row
  ModuleEntry entry;
  const char* entryName;
};

// The keyword table in test order (the first row that matches wins).
std::span<const DispatchRow> DispatchTable();

// The name of an entry of the table; empty for anything else.
std::string DispatchEntryName(ModuleEntry entry);

// The identification a device line expects, as expectedId holds it: the bytes
// after its '#' (after the keyword), two hexadecimal digits and a blank each;
// zeros without a '#'.
void DeviceLineId(const std::string& line, uint8_t (&id)[4]);

// Binds and applies the module of the line's keyword. The caller has stored the
// line in deviceLine and the chip's display name in deviceName. Returns 1 when a
// module was bound, 0 when the line has no blank or its keyword is unknown; in
// that case selectedSubType, expectedId and the bound module stay as they were.
// A chip whose module describes a code or data area outside the code buffer is
// refused too (0, kChipAreaRefusal shown): its module has run its init, and no
// chip is bound afterwards, so that every operation stops at "No chip
// selected!" and sends nothing.
int32_t DispatchDevice(const std::string& line);

// The binding in force: the module with the sub-type and identification it was
// bound for (a null entry: no chip is bound).
struct DeviceBinding {
  ModuleEntry entry = nullptr;
  int32_t subType = -1;
  uint8_t id[4] = {0, 0, 0, 0};
};
DeviceBinding CurrentBinding();
// Puts a binding taken before back, after another chip was bound for a while: its
// module is bound and applied again as the dispatcher bound it (`line`, the
// device line then in use, gives the adapter label). A binding without a module
// unbinds: no chip is bound and the window holds no chip's options or operations.
void RestoreBinding(const DeviceBinding& binding, const std::string& line);
