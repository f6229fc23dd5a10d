// FlashAt29Cx: 5 V page-write flash with software data protection, 29C256 to
// 29C040A, on the universal parallel design. Device-line keyword "AT29CX".
//
// A traits row of the page-write engine (page_flash.h): ground routed once at
// init, pages loaded byte by byte, the first page of every 4 KiB read back, and
// protection writing one 0xFF byte at the start of every page. Unprotect is not
// in the script's list: it runs as the first step of the erase, and is answered
// for a caller that sends its code by number.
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

constexpr uint64_t kMask512 = SocketPinRange(7, 33) | SocketPinMask(35) | SocketPinMask(36);
constexpr uint64_t kMask010 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);

// Row 1 is a 28-pin chip (VCC on socket pin 34, WE# on 7); the others 32-pin.
constexpr JedecFlashRow kTypeRows[] = {
    {.name = "???", .size = 0, .vccPin = 0, .contactMask = 0},
    {.name = "29C256 (32K)", .size = 0x8000, .vccPin = 34, .contactMask = 0, .pageSize = 64, .wePin = 7},
    {.name = "29C257 (32K)", .size = 0x8000, .vccPin = 36, .contactMask = 0, .pageSize = 64, .wePin = 35},
    {.name = "29C512 (64K)", .size = 0x10000, .vccPin = 36, .contactMask = kMask512, .pageSize = 128, .wePin = 35},
    {.name = "29C010A (128K)", .size = 0x20000, .vccPin = 36, .contactMask = kMask010, .pageSize = 128, .wePin = 35},
    {.name = "29C020 (256K)", .size = 0x40000, .vccPin = 36, .contactMask = kMask010, .pageSize = 256, .wePin = 35},
    {.name = "29C040  (512K)", .size = 0x80000, .vccPin = 36, .contactMask = kMask010, .pageSize = 256, .wePin = 35},
    {.name = "29C040A (512K)", .size = 0x80000, .vccPin = 36, .contactMask = kMask010, .pageSize = 256, .wePin = 35},
};

constexpr const char* kGeneralLines[] = {
    "$Fonc:",    "21 Erase",        "22 Blank",
    "23 Write",  "24 Verify",       "26 Protect",
    "$DisTool:", "25,28,29,30,31,", "$Radio1:00,Speed(写速度)",
    "Nomal(标准速度)", "Mid(中速)",       "Slow(慢速)",
    "$end",
};

constexpr PageFlashTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .readBackEvery = 4096,
    .protection = ProtectionData::FfAtEveryPage,
};

PageFlashState state;

// VPP 0 V, VCC from "vcc=" (2500 or more, else 5000 mV), ground on socket pin 20.
InitResult FlashAt29CxInit(PageFlashState& st) {
  if (!PageFlashBind(st, kTraits)) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  SetVppVoltage(0);
  SetVccVoltage(VccFromDevice(2500));
  RouteGndToPin(kParPinGnd);
  return InitResult::Bound;
}

constexpr ModuleOperation<PageFlashState> kOperations[] = {
    {OpUnprotect, PageFlashUnprotect}, {OpErase, PageFlashErase}, {OpBlank, PageFlashBlank},
    {OpWrite, PageFlashWrite},         {OpVerify, PageFlashVerify}, {OpLock, PageFlashLock},
    {OpRead, PageFlashRead},
};

constexpr ModuleDefinition<PageFlashState> kFlashAt29Cx = {
    "FlashAt29Cx", &state, FlashAt29CxInit, PageFlashDescribe, kGeneralLines, kOperations,
};

constexpr int32_t kUnscriptedCodes[] = {OpUnprotect};
const bool registered = RegisterModule(kFlashAt29Cx, FlashAt29CxCommand, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t FlashAt29CxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlashAt29Cx, code, buffer, record, lines);
}
