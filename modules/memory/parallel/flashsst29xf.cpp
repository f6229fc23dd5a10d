// FlashSst29Xf: 32-pin byte-wide flash with the JEDEC command set, the 5 V
// 29F256 to 29F040 and the 3.3 V SST39LF/VF512 to 39LF/VF040, on the universal
// parallel design. Device-line keyword "SST29XF".
//
// A row of the 29F engine (jedec_flash.h): its address routine, command cycles
// and loops. Its own: each row carries its VCC level, ground is routed once at
// init, the program wait comes from a write-speed list, every programmed block is
// read back, and there is no identification.
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/parallel/jedec_flash.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memory;

constexpr uint64_t kMask001 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);
constexpr uint64_t kMask002 = SocketPinRange(6, 36);

// No row tests socket pin 5; rows 1, 2 and 6 have no contact test.
constexpr JedecFlashRow kTypeRows[] = {
    {"???", 0, 0, 0, 0, 0},
    {"1: 29f256", 32768, 36, 0, 0, 5000},
    {"2: 29f512", 65536, 36, 0, 0, 5000},
    {"3: 29F010", 131072, 36, 0, kMask001, 5000},
    {"4: 29F020", 262144, 36, 0, kMask002, 5000},
    {"5: 29F040", 524288, 36, 0, kMask002, 5000},
    {"6: 39LF/VF512", 65536, 36, 0, 0, 3300},
    {"7: 39LF/VF010", 131072, 36, 0, kMask001, 3300},
    {"8: 39LF/VF020", 262144, 36, 0, kMask002, 3300},
    {"9: 39LF/VF040", 524288, 36, 0, kMask002, 3300},
};

// The write-speed list has no English part: both languages show these texts.
constexpr const char* kGeneralLines[] = {
    "$Fonc:",           "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,28,29,30,31,",
    "$Radio1:01,写速度", "快",       "正常",     "慢",       "$end",
};

// Option word 128: fast, normal, slow.
constexpr int32_t kWriteSpeedWord = 128;

JedecFlashState state;

// The erase command and its 21 long waits leave in one USB write.
void FlashSst29XfErase(JedecFlashState& st) {
  JedecResetPins(true);
  RouteVccToPin(st.row->vccPin);
  RouteVppToPin(st.row->vppPin);
  if (!CheckPowerGood()) return;
  JedecSetAddress(st, 0);
  SetBusMode(kParBusDrive);
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
  JedecChipErase();
  for (int wait = 0; wait < 21; ++wait) PutCommandByte(CmdWaitLong);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void FlashSst29XfBlank(JedecFlashState& st) {
  JedecBlank(st, {.routeGround = false, .mapping = BufferMapping::Window, .stopAboveChipEnd = false,
                  .closingProgress = -1, .pulseCe = true});
}

// Each strobe waits 2s + 3 CmdNop, s the write speed (0 fast, 1 normal, 2 slow):
// 3, 5 or 7; each block is read back and CE# raised after it.
void FlashSst29XfWrite(JedecFlashState& st) {
  if (!JedecWindowFits(st, BufferMapping::Window)) return;
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusDrive);
  errorFlag = 0;
  if (!JedecWriteBlocks(st, {.mapping = BufferMapping::Window,
                             .stopAboveChipEnd = true,
                             .waitUnits = 2 * ChoiceIndex(st.record, kWriteSpeedWord, 3) + 3,
                             .openBlock = true,
                             .readBack = ReadBack::OeThenCe,
                             .raiseCeAfterBlock = true})) {
    return;
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void FlashSst29XfVerify(JedecFlashState& st) {
  JedecVerify(st, {.routeGround = false, .mapping = BufferMapping::Window, .stopAboveChipEnd = true,
                   .closingProgress = -1, .pulseCe = true});
}

void FlashSst29XfRead(JedecFlashState& st) { JedecRead(st, {.routeGround = false, .pulseCe = true}); }

InitResult FlashSst29XfInit(JedecFlashState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  JedecSuppliesGroundedAtInit(st.row->vccMillivolts);
  return InitResult::Bound;
}

void FlashSst29XfOptions(JedecFlashState& st, uint32_t* words, ScriptLines* lines) {
  JedecDescribe(st, words, lines, kGeneralLines);
}

constexpr ModuleOperation<JedecFlashState> kOperations[] = {
    {OpErase, FlashSst29XfErase},   {OpBlank, FlashSst29XfBlank}, {OpWrite, FlashSst29XfWrite},
    {OpVerify, FlashSst29XfVerify}, {OpRead, FlashSst29XfRead},
};

constexpr ModuleDefinition<JedecFlashState> kFlashSst29Xf = {
    "FlashSst29Xf", &state, FlashSst29XfInit, FlashSst29XfOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kFlashSst29Xf, FlashSst29XfCommand, RowNames(kTypeRows));

}  // namespace

int32_t FlashSst29XfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlashSst29Xf, code, buffer, record, lines);
}
