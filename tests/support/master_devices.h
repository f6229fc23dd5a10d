#pragma once
// The chips of data/devices.master, each with the list files it goes into, as
// the module self-check and the module fuzz targets walk them. Header only: the
// fuzz targets take it without the test support library.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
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

}  // namespace qeltest
