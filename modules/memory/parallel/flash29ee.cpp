// Flash29Ee: 5 V page-write flash with software data protection, 29EE256 to
// 29EE040A, on the universal parallel design. Device-line keyword "SST29EE".
//
// A traits row of the page-write engine (page_flash.h): ground routed at the
// start of every operation, pages uploaded and written with CmdExtended 25 on
// firmware '3' and above, the first page of every 1 KiB read back, and protection
// writing the chip's saved first page back. The 28-pin row takes WE# on socket
// pin 7 and A14 on 33, the one 28-pin form of the engine's address routine.
#include "link/fpga/bitstream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/parallel/page_flash.h"

namespace {

using namespace memory;

constexpr uint64_t kMask010 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);

constexpr JedecFlashRow kTypeRows[] = {
    {.name = "-----", .size = 0, .vccPin = 0, .contactMask = 0},
    {.name = "29ee256 (32K)", .size = 0x8000, .vccPin = 34, .contactMask = 0, .pageSize = 64, .wePin = 7},
    {.name = "29ee257 (32K)", .size = 0x8000, .vccPin = 36, .contactMask = 0, .pageSize = 64, .wePin = 35},
    {.name = "29ee512 (64K)", .size = 0x10000, .vccPin = 36, .contactMask = SocketPinRange(8, 34), .pageSize = 128, .wePin = 35},
    {.name = "29ee010 (128K)", .size = 0x20000, .vccPin = 36, .contactMask = kMask010, .pageSize = 128, .wePin = 35},
    {.name = "29ee020 (256K)", .size = 0x40000, .vccPin = 36, .contactMask = kMask010, .pageSize = 128, .wePin = 35},
    {.name = "29ee040 (512K)", .size = 0x80000, .vccPin = 36, .contactMask = kMask010, .pageSize = 256, .wePin = 35},
    {.name = "29ee040A (512K)", .size = 0x80000, .vccPin = 36, .contactMask = kMask010, .pageSize = 256, .wePin = 35},
};

// The write-speed list has no English part: both languages show these texts.
constexpr const char* kGeneralLines[] = {
    "$Fonc:",    "20 Unprotect",    "21 Erase",        "22 Blank", "23 Write", "24 Verify", "26 Protect",
    "$DisTool:", "25,28,29,30,31,", "$Radio1:00,写速度", "标准速度", "中速",      "慢速",       "$end",
};

constexpr PageFlashTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .groundEachOperation = true,
    .uploadPages = true,
    .readBackEvery = 1024,
    .protection = ProtectionData::SavedFirstPage,
};

PageFlashState state;

// VPP 0 V, every output reset, VCC from "vcc=" (2500 or more, else 5000 mV);
// ground is left to the operations.
InitResult Flash29EeInit(PageFlashState& st) {
  if (!PageFlashBind(st, kTraits)) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  SetVppVoltage(0);
  ResetProgrammerOutputs();
  SetVccVoltage(VccFromDevice(2500));
  return InitResult::Bound;
}

constexpr ModuleOperation<PageFlashState> kOperations[] = {
    {OpUnprotect, PageFlashUnprotect}, {OpErase, PageFlashErase}, {OpBlank, PageFlashBlank},
    {OpWrite, PageFlashWrite},         {OpVerify, PageFlashVerify}, {OpLock, PageFlashLock},
    {OpRead, PageFlashRead},
};

constexpr ModuleDefinition<PageFlashState> kFlash29Ee = {
    "Flash29Ee", &state, Flash29EeInit, PageFlashDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kFlash29Ee, Flash29EeCommand, RowNames(kTypeRows));

}  // namespace

int32_t Flash29EeCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlash29Ee, code, buffer, record, lines);
}
