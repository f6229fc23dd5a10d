/*
 * Answers operation codes for chip entries that have no algorithm behind them. Entries put their
 * function pointer and name into one shared map, which the query functions read. A call to such an
 * entry fills the device words on the describing codes, or sets the error words and logs the
 * refusal on chip operations.
 */
#include "modules/common/placeholder.h"

#include <algorithm>
#include <map>

#include "modules/common/module_services.h"

const char* const kPlaceholderRefusal = "This chip's algorithm is not available yet *该器件的算法尚未实现";

namespace {

// A local static is built on first call, so registrations made during static initialization of
// other source files find a constructed map whatever their order.
std::map<ModuleEntry, std::string>& Registry() {
  static std::map<ModuleEntry, std::string> entries;
  return entries;
}

// All operations are enabled so that each one reaches the entry and is refused;
// the one listed operation makes "Go" refuse as well.
const ScriptLines& PlaceholderScript() {
  static const ScriptLines script = {
      "$DisTool:",
      "00",
      "$Fonc:",
      "23 Write code",
      "$end",
  };
  return script;
}

void DescribeEmptyChip(int32_t bufferMode, uint32_t* deviceOutWords) {
  if (!deviceOutWords) return;
  std::fill_n(deviceOutWords, kDeviceOutWords, 0u);
  deviceOutWords[DeviceOutLastCodeIndex] = 0xFFFF;
  deviceOutWords[DeviceOutBufferMode] = static_cast<uint32_t>(bufferMode);
}

}  // namespace

int32_t RunPlaceholderEntry(int32_t bufferMode, int32_t code, uint32_t* record, ScriptLines* script) {
  switch (code) {
    case OpInit:
      DescribeEmptyChip(bufferMode, record);
      break;
    case OpDescribe:
      DescribeEmptyChip(bufferMode, record);
      if (script) *script = PlaceholderScript();
      break;
    case OpBindOptions:
    case OpEraseConfig:
      break;
    default:
      // Codes outside this range leave the error words untouched, so the test depends on the
      // numeric order of the operation codes.
      if (code < OpUnprotect || code > OpEraseIsp) break;
      errorFlag = 1;
      errorAddress = 0;
      errorData = 0;
      LogColoredLine(kColorRed, kPlaceholderRefusal);
      break;
  }
  return errorFlag;
}

bool RegisterPlaceholderEntry(const char* name, ModuleEntry entry) {
  Registry()[entry] = name;
  return true;
}

bool IsPlaceholderEntry(ModuleEntry entry) { return Registry().count(entry) != 0; }

std::vector<std::string> PlaceholderEntryNames() {
  std::vector<std::string> names;
  for (const auto& [entry, name] : Registry()) names.push_back(name);
  // The map is ordered by function pointer, hence the separate sort by name.
  std::sort(names.begin(), names.end());
  return names;
}
