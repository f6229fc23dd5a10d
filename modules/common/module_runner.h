#pragma once
// The module runner: what every module entry does the same way.
//
// A module is constant data: its sub-type rows, its script tables and an
// operation table of {code, handler}, gathered in one ModuleDefinition with its
// init and its emitter. Its entry is one line,
//
//   int32_t At89C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
//     return RunModule(kAt89C5x, code, buffer, record, lines);
//   }
//
// and the runner does the rest: it keeps the buffer and record of the call in the
// module's state; on OpInit it runs the module's init and binds the chip or
// refuses it (the kit's message, then every operation fails with errorFlag 1 and
// sends nothing until an init binds again); on OpDescribe it runs the module's
// emitter, or describes a refused chip; any other code runs the handler the
// operation table lists for it, behind OperationAllowed, and a code it does not
// list does nothing. It returns errorFlag.
//
// RegisterModule puts the module's state reset and what a self-check needs (its
// name, entry, row names and handled codes) into one registry.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/common/module_types.h"
#include "platform/state_reset.h"

// What the runner keeps for a module between calls; a module's state record
// derives from it, so its handlers read st.buffer and st.record.
struct ModuleCallState {
  uint8_t* buffer = nullptr;   // the code buffer of the last call
  uint32_t* record = nullptr;  // DeviceOut for OpInit and OpDescribe, OptionRecord from OpBindOptions on
  ChipBinding binding;
};

// How a module's init ends.
enum class InitResult {
  Bound,                  // the chip is served
  Refused,                // nothing was sent; the runner shows the kit's refusal
  RefusedWithOwnMessage,  // nothing was sent; the module has shown its own message
};

template <typename State>
struct ModuleOperation {
  int32_t code;
  void (*run)(State& state);
};

template <typename State>
struct ModuleDefinition {
  const char* name;  // the module's name ("At89C5x"): its state reset and the self-check
  State* state;
  InitResult (*init)(State& state);
  // Called on OpDescribe while the chip is bound: DeviceOut and the script.
  void (*describe)(State& state, uint32_t* words, ScriptLines* lines);
  // A refused chip describes no code area and these lines without a grid.
  ScriptTable generalLines;
  std::span<const ModuleOperation<State>> operations;
};

// Binds or refuses after an init.
void ApplyInitResult(ChipBinding& binding, InitResult result);

template <typename State>
int32_t RunModule(const ModuleDefinition<State>& module, int32_t code, uint8_t* buffer, uint32_t* record,
                  ScriptLines* lines) {
  State& st = *module.state;
  st.buffer = buffer;
  st.record = record;
  if (code == OpInit) {
    ApplyInitResult(st.binding, module.init(st));
  } else if (code == OpDescribe) {
    if (st.binding.bound) {
      module.describe(st, record, lines);
    } else {
      DescribeRefusedChip(record, lines, module.generalLines);
    }
  } else {
    for (const ModuleOperation<State>& operation : module.operations) {
      if (operation.code != code) continue;
      if (OperationAllowed(st.binding)) operation.run(st);
      break;
    }
  }
  return errorFlag;
}

// The handler of a code a module lists although the code does nothing for its
// chips: a bound chip gets nothing sent and errorFlag stays as it was; a refused
// chip answers errorFlag 1, as for every listed code.
template <typename State>
void DoesNothing(State&) {}

// ---------------------------------------------------------------- registry

// Why a row that bears a name serves no chip, so that no device line may select it.
enum class NoChipReason {
  Placeholder,       // it carries only its name ("6: PIC16F875 ???")
  OtherModulesChip,  // it labels chips the module does not program
  NoDesign,          // it names a package but loads no design
  RoutesNoSupply,    // it routes no supply to a pin: a chip picked there is never powered
};

struct RowServingNoChip {
  int32_t row;
  NoChipReason reason;
};

// The reason in words ("routes no supply").
constexpr const char* NoChipReasonText(NoChipReason reason) {
  switch (reason) {
    case NoChipReason::Placeholder: return "carries only its name";
    case NoChipReason::OtherModulesChip: return "labels chips the module does not program";
    case NoChipReason::NoDesign: return "names a package but loads no design";
    case NoChipReason::RoutesNoSupply: return "routes no supply";
  }
  return "";
}

// What the self-check knows of a built module.
struct RegisteredModule {
  std::string name;
  ModuleEntry entry = nullptr;
  std::vector<std::string> rowNames;  // its sub-type rows, row 0 included
  std::vector<int32_t> codes;         // the operation codes it handles
  // Handled codes that no script of its chips lists and the main window never
  // sends on its own: answered for a caller that sends them by number.
  std::vector<int32_t> unscriptedCodes;
  // Rows that bear a name yet serve no chip, each with its reason: no device line
  // selects them.
  std::vector<RowServingNoChip> rowsServingNoChip;
  // Socket rows: rows named after the chip their socket wiring was made for
  // ("2: ATMEGA8L-DIP28"), from which "pkg=" seats any chip of the module in the
  // socket design of its package. A chip bound there is held to its package, not
  // to the row's name.
  std::vector<int32_t> socketRows;
  std::function<bool()> bound;        // whether its last init bound a chip
};

// Adds a module to the registry; call from a namespace-scope initialiser.
bool AddRegisteredModule(RegisteredModule module);
// Every module registered, in the order the program loaded them.
std::span<const RegisteredModule> RegisteredModules();
// The registered module of an entry; null for an entry that is none.
const RegisteredModule* FindRegisteredModule(ModuleEntry entry);

// The names of a sub-type table's rows.
template <typename Row, size_t N>
std::vector<std::string> RowNames(const Row (&rows)[N]) {
  std::vector<std::string> names;
  for (const Row& row : rows) names.emplace_back(row.name);
  return names;
}

template <typename Row, size_t Extent>
std::vector<std::string> RowNames(std::span<Row, Extent> rows) {
  std::vector<std::string> names;
  for (const Row& row : rows) names.emplace_back(row.name);
  return names;
}

// The names of a table whose rows from `firstRaised` on serve the QEL7720 and
// later models (the init raises the sub-type by 10, SubTypeOfModelHalf) and
// repeat rows of the first half: those rows are named with " (newer models)"
// added, so that every row keeps a name of its own.
template <typename Row, size_t N>
std::vector<std::string> RowNamesOfHalves(const Row (&rows)[N], size_t firstRaised) {
  std::vector<std::string> names = RowNames(rows);
  for (size_t i = firstRaised; i < names.size(); ++i) {
    if (!names[i].empty()) names[i] += " (newer models)";
  }
  return names;
}

// Registers the module's state reset (its state back to State{}) and the module.
template <typename State>
bool RegisterModule(const ModuleDefinition<State>& module, ModuleEntry entry, std::vector<std::string> rowNames,
                    std::span<const int32_t> unscriptedCodes = {},
                    std::span<const RowServingNoChip> rowsServingNoChip = {},
                    std::span<const int32_t> socketRows = {}) {
  platform::RegisterStateReset(module.name, [state = module.state] { *state = State{}; });
  RegisteredModule info{module.name,
                        entry,
                        std::move(rowNames),
                        {},
                        {unscriptedCodes.begin(), unscriptedCodes.end()},
                        {rowsServingNoChip.begin(), rowsServingNoChip.end()},
                        {socketRows.begin(), socketRows.end()},
                        [state = module.state] { return state->binding.bound; }};
  for (const ModuleOperation<State>& operation : module.operations) info.codes.push_back(operation.code);
  return AddRegisteredModule(std::move(info));
}
