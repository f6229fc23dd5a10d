// FlashFwh82802: firmware-hub flash of 256 KiB to 1 MiB at 3.3 V, the N82802AA,
// AB and AC (erased in 64 KiB blocks) and the AT49LL020, AT49LL040 and AT49LL080
// (erased sector by sector from a list), on the firmware-hub design. Device-line
// keyword "I82802".
//
// Every operation but the identification read first compares the chip's
// identification with the device line's '#' bytes when it gives them.
#include <algorithm>
#include <cstdint>
#include <span>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_bus/firmware_hub.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace {

using namespace memory;

struct SubTypeRow {
  const char* name = "";
  int32_t lastAddress = 0;  // chip size minus one; 0: no chip (refused)
  int32_t vccPin = 0;
  int32_t vppPin = 0;
  int32_t blockSize = 0;
  // Sectors at or above this address get the second erase command; -1: none.
  int32_t upperSectorStart = -1;
  // The sectors erased one by one; none: the chip is erased in blocks.
  std::span<const int32_t> sectorStarts = {};
  uint64_t contactMask = 0;
};

constexpr int32_t kSectors020[] = {0, 0x10000, 0x20000, 0x30000, 0x38000, 0x3A000, 0x3C000};
constexpr int32_t kSectors040[] = {0,       0x10000, 0x20000, 0x30000, 0x40000, 0x50000,
                                   0x60000, 0x70000, 0x74000, 0x76000, 0x78000};
constexpr int32_t kSectors080[] = {0,       0x10000, 0x20000, 0x30000, 0x40000, 0x50000, 0x60000, 0x70000,
                                   0x80000, 0x90000, 0xA0000, 0xB0000, 0xC0000, 0xD0000, 0xE0000, 0xF0000};

constexpr SubTypeRow Row(const char* name, int32_t size, int32_t upperSectorStart = -1,
                         std::span<const int32_t> sectors = {}) {
  return {name, size - 1, kFwhVccPin, 5, 0x10000, upperSectorStart, sectors, kFwhContactMask};
}

// Rows 0 and 4 to 7 are empty.
constexpr SubTypeRow kTypeRows[] = {
    {.name = "???"},
    Row("N82802AA", 0x40000),
    Row("N82802AB", 0x80000),
    Row("N82802AC", 0x100000),
    {},
    {},
    {},
    {},
    Row("AT49LL020", 0x40000, 0x30000, kSectors020),
    Row("AT49LL040", 0x80000, 0x70000, kSectors040),
    Row("AT49LL080", 0x100000, -1, kSectors080),
};

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,29,30,31,", "$end",
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
};

ModuleState state;

constexpr uint8_t kIdentifyCommand = 0x90;
constexpr uint8_t kReadArrayCommand = 0xFF;
constexpr uint8_t kEraseCommand = 0x20;
constexpr uint8_t kUpperEraseCommand = 0x21;
constexpr uint8_t kEraseConfirmCommand = 0xD0;
constexpr int32_t kBlockEraseWaits = 8;   // CmdWaitLong
constexpr int32_t kSectorEraseWaits = 5;  // CmdWaitLong
constexpr int32_t kAddressEvery = 256;    // the write sets the address again

bool PrepareBus(const ModuleState& st) { return PrepareFwhBus(st.row->vccPin, FwhBusMode::Unchanged); }

// One command write of `command` at the address in ports 3..5.
void WriteFwhCommand(uint8_t command) {
  PutPortCommand(0, command);
  SetFwhLineHigh(2);
  WriteBoardRegister(RegControlLines, 25);
  SetFwhLineLow(2);
  SetFwhLineLow(4);
  WriteBoardRegister(RegControlLines, 9);
  SetFwhLineHigh(2);
  SetFwhLineHigh(4);
}

// The identification bytes read, kept in chipId and logged; false when the bus
// could not be prepared or the block came back short (the operation has failed).
bool ReadFwhId(const ModuleState& st) {
  if (!PrepareBus(st)) return false;
  RouteVppToPin(st.row->vppPin);
  FwhWriteState();
  SetFwhAddress(0);
  WriteFwhCommand(kIdentifyCommand);
  FwhReadState();
  const bool read = ReadFwhBlock(replyBuffer);
  RouteVppToPin(0);
  RouteVccToPin(0);
  if (!read) return false;
  KeepFwhId();
  return true;
}

// True when the device line gives no identification or the chip's two bytes are
// those given; a chip that differs is logged "Type error!" and fails the operation.
bool VerifyFwhId(const ModuleState& st) {
  if (expectedId[0] == 0) return true;
  if (!ReadFwhId(st)) return false;
  if (chipId[0] == expectedId[0] && chipId[1] == expectedId[1]) return true;
  LogLine("Type error!");
  errorFlag = 1;
  return false;
}

void FlashFwh82802ReadId(ModuleState& st) { ReadFwhId(st); }

void FlashFwh82802Read(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  if (!VerifyFwhId(st)) return;
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  if (!PrepareBus(st)) return;
  FwhWriteState();
  WriteFwhCommand(kReadArrayCommand);
  FwhReadState();
  for (int32_t offset = 0; offset <= row.lastAddress; offset += 1024) {
    ShowRunProgress(offset);
    if (!ReadFwhBlock(st.buffer + offset)) {
      RouteVccToPin(0);
      return;
    }
  }
  SetAllPins(0);
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(row.lastAddress);
}

// Block by block (0x20, 0xD0, 8 long waits) or sector by sector from the row's
// list (0x20 below the upper sectors, 0x21 from there, then 0xD0, 5 long waits).
// Nothing is reported: the blank check that follows judges the chip.
void FlashFwh82802Erase(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  if (!VerifyFwhId(st)) return;
  if (!PrepareBus(st)) return;
  FwhWriteState();
  if (row.sectorStarts.empty()) {
    for (int32_t block = 0; block < row.lastAddress; block += row.blockSize) {
      ShowRunProgress(block);
      FwhWriteState();
      RouteVppToPin(row.vppPin);
      SetFwhAddress(block);
      WriteFwhCommand(kEraseCommand);
      WriteFwhCommand(kEraseConfirmCommand);
      for (int32_t wait = 0; wait < kBlockEraseWaits; ++wait) PutCommandByte(CmdWaitLong);
      FlushCommands();
    }
  } else {
    FwhWriteState();
    RouteVppToPin(row.vppPin);
    for (int32_t sector : row.sectorStarts) {
      ShowRunProgress(sector);
      SetFwhAddress(sector);
      WriteFwhCommand(sector < row.upperSectorStart ? kEraseCommand : kUpperEraseCommand);
      WriteFwhCommand(kEraseConfirmCommand);
      for (int32_t wait = 0; wait < kSectorEraseWaits; ++wait) PutCommandByte(CmdWaitLong);
      FlushCommands();
    }
  }
  ShowRunProgress(-1);
  SetFwhLineLow(3);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// Chip start..chip end (within the chip) from buffer start on, the address set at
// chip start and again at every 256-byte boundary; one CmdNop after each byte on
// firmware '3'.
void FlashFwh82802Write(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  const AddressWindow window = ReadAddressWindow(st.record);
  const int32_t last = std::min(window.chipEnd, row.lastAddress);
  if (!WindowHoldsAddress(window, row.lastAddress) || !ChipWindowFits(window, window.chipStart, last)) return;
  if (!VerifyFwhId(st)) return;
  if (!PrepareBus(st)) return;
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  FwhWriteState();
  RouteVppToPin(row.vppPin);
  const bool nopAfterByte = FirmwareCharacter() == '3';
  // The write starts at chip start, not at chip address 0: chip address a takes
  // buffer byte buffer start + (a - chip start), the same pairing the verify
  // checks. Written from address 0, a chip start above 0 would put the window's
  // bytes below the addresses the verify compares them at, and the verify would
  // fail on a good write.
  for (int32_t address = window.chipStart; address <= last; ++address) {
    if (address == window.chipStart || address % kAddressEvery == 0) {
      ShowRunProgress(address);
      FlushCommands();
      SetFwhAddress(address);
    }
    PutCommandPair(CmdFwhProgramByte, st.buffer[window.bufferStart + (int64_t{address} - window.chipStart)]);
    if (nopAfterByte) PutCommandByte(CmdNop);
  }
  RouteVppToPin(0);
  ShowRunProgress(-1);
  RouteVccToPin(0);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void FlashFwh82802Verify(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!ChipRangeFits(window, row.lastAddress + 1)) return;
  if (!VerifyFwhId(st)) return;
  if (!PrepareBus(st)) return;
  FwhWriteState();
  WriteFwhCommand(kReadArrayCommand);
  errorFlag = 0;
  SetFwhAddress(0);
  FwhReadState();
  for (int32_t offset = 0; offset <= row.lastAddress && offset <= window.chipEnd; offset += 1024) {
    ShowRunProgress(offset);
    if (!ReadFwhBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    if (const int32_t at = FirstBlockDifference(offset, window, st.buffer); at >= 0) {
      ReportMismatch(at, replyBuffer[at - offset]);
      return;
    }
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

// Chip start..the chip's last address must read 0xFF; a failing byte is reported
// by its distance from chip start. A chip start above the chip leaves nothing to
// check: refused before anything is sent.
void FlashFwh82802Blank(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  const int32_t chipStart = ReadAddressWindow(st.record).chipStart;
  if (!RangeHoldsAddress(chipStart, int64_t{row.lastAddress} + 1)) return;
  if (!VerifyFwhId(st)) return;
  if (!PrepareBus(st)) return;
  if (!CheckPowerGood()) return;
  FwhWriteState();
  WriteFwhCommand(kReadArrayCommand);
  SetFwhAddress(chipStart);
  FwhReadState();
  errorFlag = 0;
  const AddressWindow checked = {chipStart, row.lastAddress, 0};
  for (int64_t block = chipStart; block <= row.lastAddress; block += 1024) {
    const auto at = static_cast<int32_t>(block);
    ShowRunProgress(at - chipStart);
    if (!ReadFwhBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    if (const int32_t bad = FirstBlockDifference(at, checked, nullptr); bad >= 0) {
      ReportMismatch(bad - chipStart, replyBuffer[bad - at]);
      return;
    }
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

// VCC 3.3 V, ground routed, VPP 12 V (routed by the operations that need it).
InitResult FlashFwh82802Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->lastAddress <= 0) return InitResult::Refused;
  FwhInitSupplies(12000);
  return InitResult::Bound;
}

void FlashFwh82802Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FwhDescribe(st.row->lastAddress, kGeneralLines, words, lines);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, FlashFwh82802Erase},   {OpBlank, FlashFwh82802Blank}, {OpWrite, FlashFwh82802Write},
    {OpVerify, FlashFwh82802Verify}, {OpRead, FlashFwh82802Read},   {OpReadId, FlashFwh82802ReadId},
};

constexpr ModuleDefinition<ModuleState> kFlashFwh82802 = {
    "FlashFwh82802", &state, FlashFwh82802Init, FlashFwh82802Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kFlashFwh82802, FlashFwh82802Command, RowNames(kTypeRows));

}  // namespace

int32_t FlashFwh82802Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlashFwh82802, code, buffer, record, lines);
}
