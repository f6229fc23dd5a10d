#pragma once
// The operation codes each module entry handles, as the chips' protocol
// descriptions list them: one row per entry of the dispatcher, named as the
// dispatcher names it, with the codes 20 to 34 it acts on besides OpInit (1) and
// OpDescribe (2). The rows are written from the descriptions, by number, not
// taken from the modules: module_operation_codes_test compares every module's
// operation table with its row both ways, so that a code a module lacks, or one
// it answers that its chips' description does not list, shows by name.
//
// The codes: 20 Unprotect, 21 Erase, 22 Blank, 23 Write, 24 Verify, 25 WriteConfig,
// 26 Lock, 27 Read, 28 ReadId, 29 ReadConfig, 30 ReadCalibration, 31 ReadData,
// 32 WriteData, 33 EraseConfig (no module), 34 EraseIsp.
//
// A listed code may do nothing for the module's chips (the description says so
// beside it); the module lists it all the same, with the runner's DoesNothing.
// A code the description does not list does nothing, and the module's table
// leaves it out.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qeltest {

struct ModuleOperationCodes {
  const char* entry;  // "At89C5xCommand"
  std::vector<int32_t> codes;
  // Codes a script of the module's chips offers in its operation list although
  // the entry has no handler for them: that step does nothing.
  std::vector<int32_t> offeredWithoutHandler = {};
};

// Every entry's row, family by family.
std::span<const ModuleOperationCodes> ModuleOperationCodeTable();

// The row of an entry; null for a name the table does not hold.
const ModuleOperationCodes* FindModuleOperationCodes(std::string_view entry);

}  // namespace qeltest
