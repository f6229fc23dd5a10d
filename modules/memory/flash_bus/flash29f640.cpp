// Flash29F640: JEDEC-command parallel flash of 8 or 16 data bits and 64 KiB to
// 8 MiB (29F, 29LV, 29GL, 49F, 39xx and MBM29F parts) in TSOP48, TSOP40, SOP44,
// DIP32 and DIP34 packages on the flash-bus designs. Device-line keyword
// "P29F640".
//
// On the large-flash engine (large_flash.h). Its own: the rows (row 14, and a
// 64 KiB size on rows 7 and 13), the general lines chosen by the device line (a
// sector layout, the protection register or the "26 Protect" script) and the data
// area from "ext=".
//
// This unit also holds the flash write helpers the parallel EEPROM, EPROM and
// flash modules share (flash_helpers.h).
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_helpers.h"
#include "modules/memory/flash_bus/large_flash.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memory;

// The general lines: a sector layout wins, then the protection register ("msk="
// bit 3), then the "26 Protect" script (bit 2).
constexpr auto kPlainLines =
    JoinScript(kLargeFlashOperationsHead, {"$DisTool:", "25,26,29,30,31,"}, kReadVccChoice,
               {"$Radio2:01,Temp(临时解保护)", "Disable(禁止)", "Enable(允许)", "$end"});
constexpr auto kProtectLines =
    JoinScript(kLargeFlashOperationsHead, {"26 Protect", "$DisTool:", "25,30,31,"}, kReadVccChoice,
               {"$Radio2:01,Temp(临时解保护)", "Disable(禁止)", "Enable(允许)", "$end"});
constexpr auto kRegisterLines =
    JoinScript(kLargeFlashOperationsHead, {"25 Config", "$DisTool:", "30,31,"}, kReadVccChoice, {"$end"});
constexpr auto kLayoutLines =
    JoinScript(kLargeFlashOperationsHead, {"26 Protect", "$DisTool:", "25,30,31,"}, kReadVccChoice,
               {"$Radio2:00,Temp(临时解保护)", "Disable(禁止)", "Enable(允许)", "$end"});

constexpr int32_t kMaskProtectScript = 4;
constexpr int32_t kMaskRegister = 8;

ScriptTable Flash29F640GeneralLines(const LargeFlashState& st) {
  if (st.layoutIndex != 0) return kLayoutLines;
  if ((st.optionMask & kMaskRegister) != 0) return kRegisterLines;
  if ((st.optionMask & kMaskProtectScript) != 0) return kProtectLines;
  return kPlainLines;
}

constexpr LargeFlashTraits kTraits = {
    .rows = kFlash29F640Rows,
    .generalLines = Flash29F640GeneralLines,
};

LargeFlashState state;

InitResult Flash29F640Init(LargeFlashState& st) { return LargeFlashInit(st, kTraits); }

constexpr ModuleDefinition<LargeFlashState> kFlash29F640 = {
    "Flash29F640", &state, Flash29F640Init, LargeFlashDescribe, kPlainLines, kLargeFlashOperations,
};

const bool registered =
    RegisterModule(kFlash29F640, Flash29F640Command, RowNames(kFlash29F640Rows), kLargeFlashUnscripted);

}  // namespace

int32_t Flash29F640Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlash29F640, code, buffer, record, lines);
}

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
