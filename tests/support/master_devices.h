#pragma once
// The chips of data/devices.master, each with the list files it goes into, as
// the module self-check and the module fuzz targets walk them, and the text by
// which a module fuzz input names its chip. Header only: the fuzz targets take it
// without the test support library.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/sel_type.h"
#include "link/protocol/programmer_models.h"

namespace qeltest {

struct MasterDevice {
  int lineNumber;
  std::vector<std::string> lists;  // list file names
  std::string name;
  std::string line;
};

namespace masterdetail {

inline std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

inline std::vector<std::string> Words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

}  // namespace masterdetail

// The [devices] rows of the master file, in its order, each with the list files
// it goes into.
inline std::vector<MasterDevice> MasterDevices(const std::string& masterPath) {
  using masterdetail::Trimmed;
  using masterdetail::Words;
  std::ifstream file(masterPath);
  std::map<std::string, std::string> lists;                 // tag -> file
  std::map<std::string, std::vector<std::string>> groups;  // name -> tags
  std::vector<MasterDevice> devices;
  std::string section;
  int number = 0;
  for (std::string raw; std::getline(file, raw);) {
    ++number;
    const std::string text = Trimmed(raw);
    if (text.empty() || text[0] == ';') continue;
    if (text[0] == '[') {
      section = text;
      continue;
    }
    const std::vector<std::string> words = Words(text);
    if (section == "[lists]" && words.size() == 2) lists[words[0]] = words[1];
    if (section == "[groups]" && words.size() > 2) groups[words[0]].assign(words.begin() + 2, words.end());
    if (section != "[devices]" || words.size() < 4) continue;
    MasterDevice device{number, {}, "", ""};
    std::istringstream where(words[0]);
    for (std::string tag; std::getline(where, tag, '+');) {
      const std::vector<std::string> tags = groups.count(tag) ? groups[tag] : std::vector<std::string>{tag};
      for (const std::string& t : tags) device.lists.push_back(lists[t]);
    }
    // WHERE CAT VENDOR NAME,DEVICE LINE
    size_t at = 0;
    for (int field = 0; field < 3; ++field) at = text.find_first_not_of(' ', text.find(' ', at));
    const std::string rest = text.substr(at);
    const size_t comma = rest.find(',');
    device.name = rest.substr(0, comma);
    device.line = comma == std::string::npos ? "" : rest.substr(comma + 1);
    devices.push_back(device);
  }
  return devices;
}

// The programmer models whose device list (or in-system list) holds the chip, in
// the order of their codes.
inline std::vector<ModelCode> ModelsListing(const MasterDevice& device) {
  std::vector<ModelCode> models;
  for (const ::ProgrammerModel& row : ProgrammerModels()) {
    const auto holds = [&](const char* list) {
      return list != nullptr && std::count(device.lists.begin(), device.lists.end(), list) > 0;
    };
    if (holds(row.deviceList) || holds(row.ispDeviceList)) models.push_back(row.code);
  }
  return models;
}

// The newest programmer model whose device list holds the chip.
inline int32_t ModelOf(const MasterDevice& device) {
  for (int32_t model = ModelQel7730; model >= ModelQel0093; --model) {
    if (std::count(device.lists.begin(), device.lists.end(), DeviceListFileName(model))) return model;
  }
  return ModelQel7720;  // the in-system list
}

// How a module fuzz input names its chip: the text at its front up to the first
// kChipTextEnd, written as the master writes the row, "NAME,DEVICE LINE"
// ("AT89C51,P89C51 1 #1E 51"). Not a position in the master, so a line added or
// taken away elsewhere leaves the choice as it was.
inline constexpr char kChipTextEnd = '\n';

inline std::string ChipText(const MasterDevice& device) { return device.name + "," + device.line; }

// The chips ordered by their texts, byte by byte. A text names the first chip
// whose own text is not below it (the last chip when it is above them all): a
// chip's whole text names that chip, the text of a line changed since by a key
// added at its end still names it (while no other line of the name begins with
// it), and a text the fuzzer changed names a chip beside it (the same name's
// other lines, the neighbouring names), never none.
class ChipTexts {
 public:
  explicit ChipTexts(const std::vector<MasterDevice>& devices) {
    for (size_t i = 0; i < devices.size(); ++i) sorted_.emplace_back(ChipText(devices[i]), i);
    std::sort(sorted_.begin(), sorted_.end());
  }

  // The index in `devices` of the chip the text names (0 with no devices).
  size_t Find(std::string_view text) const {
    if (sorted_.empty()) return 0;
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), text,
                                     [](const std::pair<std::string, size_t>& entry, std::string_view wanted) {
                                       return std::string_view(entry.first) < wanted;
                                     });
    return at == sorted_.end() ? sorted_.back().second : at->second;
  }

 private:
  std::vector<std::pair<std::string, size_t>> sorted_;  // text, index in devices
};

}  // namespace qeltest
