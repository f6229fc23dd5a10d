// Flash28FxxxA: 5 V byte-wide flash of the 28F...A rows, 28F256A to 28F040A, a
// 32-pin DIP at socket pins 5..36 on the universal parallel design. Device-line
// keyword "SST28VF040".
//
// On the 28F engine (flash28f_engine.h) without VPP: the chip is unlocked by seven
// read cycles before every erase and write, programmed with 0x40 and the byte, and
// erased whole (0x30 twice) or in 256-byte sectors (0x20, 0xD0) as choice list 1
// says.
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/parallel/flash28f_engine.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace {

using namespace memory;

constexpr uint64_t kMask010 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);

constexpr Flash28FType kTypeRows[] = {
    {.name = "???"},
    {.name = "28f256A", .lastAddress = 0x7FFF, .vccPin = 36},
    {.name = "28f257A", .lastAddress = 0x7FFF, .vccPin = 36},
    {.name = "28f512A", .lastAddress = 0xFFFF, .vccPin = 36},
    {.name = "28f010A", .lastAddress = 0x1FFFF, .vccPin = 36, .contactMask = kMask010},
    {.name = "28f020A", .lastAddress = 0x3FFFF, .vccPin = 36, .contactMask = kMask010},
    {.name = "28f040A", .lastAddress = 0x7FFFF, .vccPin = 36, .contactMask = kMask010},
};

constexpr const char* kGeneralLines[] = {
    "$Fonc:",    "21 Erase",           "22 Blank",   "23 Write",     "24 Verify", "$DisTool:",
    "25,26,28,29,30,31,", "$Radio1:00,擦除方式", "CHIP(快)", "SECTOR(慢)", "$end",
};

// The erase mode: 0 erases the chip, any other value sector by sector.
constexpr int32_t kEraseModeWord = 128;

// The read cycles that unlock the chip, in this order.
constexpr int32_t kUnlockAddresses[] = {0x1823, 0x1820, 0x1822, 0x0418, 0x041B, 0x0419, 0x041A};

constexpr uint8_t kChipEraseCommand = 0x30;  // twice
constexpr uint8_t kSectorEraseCommand = 0x20;
constexpr uint8_t kSectorConfirmCommand = 0xD0;
constexpr int32_t kSectorBytes = 256;

void SendUnlockReads(Flash28FState& st) {
  SetBusMode(kParBusRead);
  SetPinLow(kParPinOe);
  SetPinHigh(kParPinCe);
  for (int32_t address : kUnlockAddresses) {
    Flash28FSetAddress(st, address);
    SetPinLow(kParPinCe);
    SetPinHigh(kParPinCe);
  }
  FlushCommands();
}

// One command write: CE# low, the byte strobed on WE#, CE# high.
void WriteCommandByte(uint8_t command) {
  SetPinLow(kParPinCe);
  PutPortCommand(2, command);
  PutCommandByte(CmdParStrobePin35);
  SetPinHigh(kParPinCe);
}

constexpr Flash28FTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .writeRoutesVpp = false,
    .afterWritePowerCheck = SendUnlockReads,
    .verifyStopsAboveChipEnd = false,
};

Flash28FState state;

// The chip in one go (20 ms) or every 256-byte sector below the last address
// (5 ms each, one transfer per sector); nothing is reported, the blank check that
// follows judges the chip. The run window is left to the shell.
void Flash28FxxxAErase(Flash28FState& st) {
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SendUnlockReads(st);
  SetBusMode(kParBusDrive);
  Flash28FSetAddress(st, 0);
  SetPinHigh(kParPinOe);
  SetPinHigh(kParPinCe);
  if (st.record[kEraseModeWord] == 0) {
    WriteCommandByte(kChipEraseCommand);
    WriteCommandByte(kChipEraseCommand);
    PutCommandByte(CmdWait10ms);
    PutCommandByte(CmdWait10ms);
  } else {
    for (int32_t sector = 0; sector < st.activeLastAddress; sector += kSectorBytes) {
      Flash28FSetAddress(st, sector);
      WriteCommandByte(kSectorEraseCommand);
      WriteCommandByte(kSectorConfirmCommand);
      QueueDelayTicks(5);
      FlushCommands();
      ShowRunProgress(sector);
    }
  }
  RouteVccToPin(0);
}

// Ground routed from here on; VCC from "vcc=" when it is 2500 mV or more, else
// 5000 mV; VPP neither set nor routed.
InitResult Flash28FxxxAInit(Flash28FState& st) {
  if (!Flash28FBindRow(st, kTraits)) return InitResult::Refused;
  RouteGndToPin(kParPinGnd);
  SetVccVoltage(VccLevelOfDevice());
  return InitResult::Bound;
}

constexpr ModuleOperation<Flash28FState> kOperations[] = {
    {OpErase, Flash28FxxxAErase}, {OpBlank, Flash28FBlank}, {OpWrite, Flash28FWrite},
    {OpVerify, Flash28FVerify},   {OpRead, Flash28FRead},
};

constexpr ModuleDefinition<Flash28FState> kFlash28FxxxA = {
    "Flash28FxxxA", &state, Flash28FxxxAInit, Flash28FDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kFlash28FxxxA, Flash28FxxxACommand, RowNames(kTypeRows));

}  // namespace

int32_t Flash28FxxxACommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlash28FxxxA, code, buffer, record, lines);
}
