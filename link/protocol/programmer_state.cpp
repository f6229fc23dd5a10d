/*
 * Holds the shared record of the connected programmer and registers a reset that puts each value
 * back to its start-up state.
 */
#include "link/protocol/programmer_state.h"

#include <cstring>

#include "platform/state_reset.h"

std::atomic<ModelCode> modelCode{ModelNone};
char programmerId[32] = {};
char firmwareText[5] = {};
ProgrammerInfo programmerInfo = {};
std::string loadedBitstreamPath = "no_part";

namespace {

// Keep these values equal to the initialisers above.
const bool registered = platform::RegisterStateReset("programmer state", [] {
  modelCode.store(ModelNone);
  std::memset(programmerId, 0, sizeof programmerId);
  std::memset(firmwareText, 0, sizeof firmwareText);
  programmerInfo = {};
  loadedBitstreamPath = "no_part";
});

}  // namespace
