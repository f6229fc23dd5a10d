#pragma once
// The modules whose steps branch on the programmer's firmware, read from the
// sources under modules/: a unit branches where it compares FirmwareCharacter()
// or reads firmwareText; a module branches where the unit that registers it
// does, or a unit it reaches through the headers of modules/ it includes (the
// unit of a header being the .cpp of its name beside it: an engine such as
// avr_hvs.cpp for the modules that include avr_hvs.h).
#include <set>
#include <string>

namespace stepwalk {

struct ModuleSources {
  // Every module name a unit registers (RegisterModule with its definition).
  std::set<std::string> registered;
  // The registered modules whose steps branch on the firmware.
  std::set<std::string> branchOnFirmware;
};

// Reads the sources of the checkout the walk was built from.
ModuleSources ReadModuleSources();

}  // namespace stepwalk
