// Flash29F640: large parallel flash on the flash-bus designs. Device-line keyword
// "P29F640". The module itself is not built yet (its entry is still a placeholder);
// this unit holds the flash write helpers the parallel EEPROM, EPROM and flash
// modules share (flash_helpers.h).
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_helpers.h"

namespace memory {

namespace {

// The control line whose rising edge starts a command-slot cycle.
constexpr uint8_t kSlotCycleLine = 4;

}  // namespace

void WaitProgramUnits(int32_t count) {
  int32_t units = count < 0 ? 0 : count;
  if (FirmwareCharacter() >= '3') units += 2;
  for (int32_t unit = 0; unit < units; ++unit) PutCommandByte(CmdNop);
}

bool CheckWriteStartAlignment(const uint32_t* startWords, int32_t unit) {
  if (unit == 0) return false;
  // Option words 64 (Chip Start) and 66 (Buffer Start), signed.
  const int64_t chipStart = static_cast<int32_t>(startWords[0]);
  const int64_t bufferStart = static_cast<int32_t>(startWords[2]);
  if (unit == 2) {
    if (chipStart % 2 == 0 && bufferStart % 2 == 0) return true;
    LogLine("Start Address must be a even!*起始地址设置必须为偶数！");
    errorFlag = 1;
    return false;
  }
  if (chipStart % unit == 0) return true;
  const unsigned shown = static_cast<unsigned>(unit);
  LogLine(FormatText("Start Address must be the times of sector(0x%2x)!*起始地址设置必须为扇区的整倍数(0x%2x)！", shown,
                     shown));
  errorFlag = 1;
  return false;
}

void IssueFlashCommandCycle(uint8_t slot) {
  if (FirmwareCharacter() >= '5' && slot == kSlotNone) return;
  PutPortCommand(2, static_cast<uint8_t>(slot * 16 + 7));
  SetControlLineLow(kSlotCycleLine);
  SetControlLineHigh(kSlotCycleLine);
}

}  // namespace memory
