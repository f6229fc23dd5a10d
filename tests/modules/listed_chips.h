#pragma once
// The chips of the device lists as the checks over every module walk them: each
// row of data/devices.master, the registered module its keyword binds, and a
// fixture whose working folder holds the chip keys and every design a module
// names, in the folders of both ways of loading, so that every chip binds and
// loads its design on every model as it would on a real programmer.
//
//   class MyCheck : public listedchips::ListedChipTest {};
//   TEST_F(MyCheck, Something) {
//     for (const qeltest::MasterDevice& device : listedchips::MasterDevices()) {
//       const RegisteredModule* module = listedchips::ModuleOfLine(device.line);
//       if (module == nullptr) continue;
//       modelCode = static_cast<ModelCode>(qeltest::ModelOf(device));
//       Select(device.line, device.name);
//       ...
//     }
//   }
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_test.h"
#include "support/master_devices.h"

namespace listedchips {

inline std::vector<qeltest::MasterDevice> MasterDevices() {
  return qeltest::MasterDevices(std::string(QEL_SOURCE_DIR) + "/data/devices.master");
}

// The keyword's module, null for a keyword of no built module.
inline const RegisteredModule* ModuleOfLine(const std::string& line) {
  const std::string keyword = line.substr(0, line.find(' '));
  for (const DispatchRow& row : DispatchTable()) {
    if (keyword == row.keyword || (row.otherKeyword && keyword == row.otherKeyword)) {
      return FindRegisteredModule(row.entry);
    }
  }
  return nullptr;
}

// Every ".bit" name the modules' sources write as a string, and the one design
// a row names without its extension.
inline std::vector<std::string> DesignNames() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(QEL_SOURCE_DIR) + "/modules")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t end = text.find(".bit\""); end != std::string::npos; end = text.find(".bit\"", end + 1)) {
      size_t start = end;
      while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_')) {
        --start;
      }
      if (start > 0 && start < end && text[start - 1] == '"') names.insert(text.substr(start, end + 4 - start));
    }
  }
  // One Sonix row names its design without the extension.
  names.insert("sn8p2722psxPin20");
  return {names.begin(), names.end()};
}

// The chips that need an entry key find one in the working folder, and every
// design a module names is there, in the folders of both ways of loading.
class ListedChipTest : public moduletest::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    moduletest::WriteMadeUpChipKeys(folder);
    static const std::vector<std::string> names = DesignNames();
    for (const std::string& name : names) {
      for (const char* designs : {"BLib/", "BLib4/"}) {
        platform_test::WriteFile(folder / (designs + name), qeltest::DesignFileBytes(name));
      }
    }
  }
};

}  // namespace listedchips
