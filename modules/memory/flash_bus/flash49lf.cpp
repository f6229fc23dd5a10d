// Flash49Lf: the SST49LF002A, SST49LF003A, SST49LF004A and SST49LF008A at 3.3 V
// on the firmware-hub design, with the JEDEC command sequences of these chips:
// two-cycle unlock writes at the command addresses, chip erase or 64 KiB erase,
// byte programming. Device-line keyword "SST49LF008".
//
// Chip address firstAddress + n is buffer byte n throughout (the SST49LF003A
// starts at 0x20000). VPP is never routed and the identification never compared.
#include <algorithm>
#include <cstdint>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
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
  int32_t lastAddress = 0;   // the highest chip address; 0: no chip (refused)
  int32_t firstAddress = 0;  // the lowest chip address read and programmed
  int32_t vccPin = 0;
  uint64_t contactMask = 0;
};

constexpr SubTypeRow kTypeRows[] = {
    {.name = "???"},
    {"SST49LF002A", 0x3FFFF, 0, kFwhVccPin, kFwhContactMask},
    {"SST49LF003A", 0x7FFFF, 0x20000, kFwhVccPin, kFwhContactMask},
    {"SST49LF004A", 0x7FFFF, 0, kFwhVccPin, kFwhContactMask},
    {"SST49LF008A", 0xFFFFF, 0, kFwhVccPin, kFwhContactMask},
};

// The "Verify" choice changes no operation.
constexpr const char* kGeneralLines[] = {
    "$Fonc:",    "21 Erase",         "22 Blank",      "23 Write",      "24 Verify", "$DisTool:",
    "25,26,29,30,31,", "$Radio1:00,Verify(写校验)", "Disable(禁止)", "Enable(允许)", "$end",
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
};

ModuleState state;

constexpr int32_t kSectorBytes = 0x10000;
constexpr int32_t kSectorEraseWaits = 4;  // CmdWaitLong

bool PrepareBus(const ModuleState& st) { return PrepareFwhBus(st.row->vccPin, FwhBusMode::Zero); }

// Command state: line 3 high, line 1 low.
void FwhCommandState() {
  SetFwhLineHigh(3);
  SetFwhLineLow(1);
}

// A command write of `data` at the chip's first (0x5555) or second (0x2AAA)
// command address, which the register-18 codes select.
void WriteLfCommand(uint8_t firstCode, uint8_t secondCode, uint8_t data) {
  SetFwhLineHigh(2);
  WriteBoardRegister(RegControlLines, firstCode);
  SetFwhLineLow(2);
  WriteBoardRegister(RegControlLines, secondCode);
  SetFwhLineHigh(2);
  PutPortCommand(0, data);
  SetFwhLineLow(4);
  SetFwhLineHigh(4);
}
void WriteLfCommandFirst(uint8_t data) { WriteLfCommand(57, 41, data); }
void WriteLfCommandSecond(uint8_t data) { WriteLfCommand(89, 73, data); }

void WriteLfAt(int32_t address, uint8_t data) {
  SetFwhAddress(address);
  PutCommandPair(CmdFwhWriteAt, data);
}

// The addresses a write or verify visits hold buffer bytes from buffer start on,
// counted from chip start or the chip's first address, whichever is higher.
AddressWindow BufferWindow(const ModuleState& st) {
  AddressWindow window = ReadAddressWindow(st.record);
  window.chipStart = std::max(window.chipStart, st.row->firstAddress);
  return window;
}

// The identification bytes kept in chipId and logged; nothing compared.
void Flash49LfReadId(ModuleState& st) {
  if (!PrepareBus(st)) return;
  SetFwhAddress(0);
  FwhCommandState();
  WriteLfCommandFirst(0xAA);
  WriteLfCommandSecond(0x55);
  WriteLfCommandFirst(0x90);
  FwhReadState();
  const bool read = ReadFwhBlock(replyBuffer);
  RouteVccToPin(0);
  RouteVppToPin(0);
  if (read) KeepFwhId();
}

void Flash49LfRead(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  if (!PrepareBus(st)) return;
  SetFwhAddress(row.firstAddress);
  FwhReadState();
  for (int32_t address = row.firstAddress; address <= row.lastAddress; address += 1024) {
    ShowRunProgress(address);
    if (!ReadFwhBlock(st.buffer + (address - row.firstAddress))) {
      RouteVccToPin(0);
      return;
    }
  }
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(row.lastAddress);
}

// With "sec=" every 64 KiB sector from the first address, else the chip with a
// wait of "ems=" milliseconds in 10 ms steps. Nothing is reported: the blank
// check that follows judges the chip.
void Flash49LfErase(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  if (!PrepareBus(st)) return;
  if (GetDeviceParam("sec=") != 0) {
    FwhCommandState();
    for (int32_t sector = row.firstAddress; sector <= row.lastAddress; sector += kSectorBytes) {
      ShowRunProgress(sector);
      FwhCommandState();
      WriteLfAt(0x5555, 0xAA);
      WriteLfAt(0x2AAA, 0x55);
      WriteLfAt(0x5555, 0x80);
      WriteLfAt(0x5555, 0xAA);
      WriteLfAt(0x2AAA, 0x55);
      WriteLfAt(sector, 0x30);
      for (int32_t wait = 0; wait < kSectorEraseWaits; ++wait) PutCommandByte(CmdWaitLong);
      FlushCommands();
    }
    RouteVccToPin(0);
    ShowRunProgress(-1);
    return;
  }
  FwhCommandState();
  WriteLfCommandFirst(0xAA);
  WriteLfCommandSecond(0x55);
  WriteLfCommandFirst(0x80);
  WriteLfCommandFirst(0xAA);
  WriteLfCommandSecond(0x55);
  WriteLfCommandFirst(0x10);
  PutCommandByte(CmdWaitLong);
  const int32_t milliseconds = GetDeviceParam("ems=");
  // The divisor "ems=" + 1, kept inside int32 for the largest key.
  const int64_t step =
      ProgressStep(row.lastAddress + 1, static_cast<int32_t>(std::min<int64_t>(int64_t{milliseconds} + 1, INT32_MAX)));
  for (int64_t t = 0; t < milliseconds; t += 10) {
    ShowRunProgress(static_cast<int32_t>(std::min<int64_t>(step * t, row.lastAddress)));
    PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// Chip start..chip end from buffer start on, a block of 1024 addresses at a time
// from the first address; the address is set at the block's start, or at chip
// start when it falls inside the block, so every byte lands at its own address.
void Flash49LfWrite(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  const AddressWindow window = BufferWindow(st);
  if (!ChipRangeFits(window, row.lastAddress + 1)) return;
  if (!PrepareBus(st)) return;
  errorFlag = 0;
  for (int32_t block = row.firstAddress; block <= row.lastAddress && block <= window.chipEnd; block += 1024) {
    ShowRunProgress(block);
    const int32_t first = std::max(block, window.chipStart);
    const int32_t last = std::min(block + 1023, window.chipEnd);
    SetFwhAddress(first <= last ? first : block);
    SetFwhLineLow(1);
    SetFwhLineHigh(3);
    for (int32_t address = first; address <= last; ++address) {
      PutCommandPair(CmdFwhProgramByteLpc, st.buffer[window.bufferStart + (int64_t{address} - window.chipStart)]);
      PutCommandByte(CmdWait50us);
    }
    FlushCommands();
  }
  FlushCommands();
  ShowRunProgress(-1);
  RouteVccToPin(0);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

// Chip start..chip end compared with the buffer, chip end included.
void Flash49LfVerify(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  const AddressWindow window = BufferWindow(st);
  if (!ChipRangeFits(window, row.lastAddress + 1)) return;
  if (!PrepareBus(st)) return;
  errorFlag = 0;
  SetFwhAddress(row.firstAddress);
  FwhReadState();
  for (int32_t block = row.firstAddress; block <= row.lastAddress && block <= window.chipEnd; block += 1024) {
    ShowRunProgress(block);
    if (!ReadFwhBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    if (const int32_t at = FirstBlockDifference(block, window, st.buffer); at >= 0) {
      ReportMismatch(at, replyBuffer[at - block]);
      return;
    }
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

void Flash49LfBlank(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  if (!PrepareBus(st)) return;
  if (!CheckPowerGood()) return;
  SetFwhAddress(row.firstAddress);
  SetFwhLineLow(3);
  errorFlag = 0;
  const AddressWindow chip = {row.firstAddress, row.lastAddress, 0};
  for (int32_t block = row.firstAddress; block < row.lastAddress; block += 1024) {
    ShowRunProgress(block);
    if (!ReadFwhBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    if (const int32_t at = FirstBlockDifference(block, chip, nullptr); at >= 0) {
      ReportMismatch(at, replyBuffer[at - block]);
      return;
    }
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

// VCC 3.3 V, ground routed, VPP 0 V.
InitResult Flash49LfInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->lastAddress <= 0) return InitResult::Refused;
  FwhInitSupplies(0);
  return InitResult::Bound;
}

void Flash49LfOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FwhDescribe(st.row->lastAddress, kGeneralLines, words, lines);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Flash49LfErase},   {OpBlank, Flash49LfBlank}, {OpWrite, Flash49LfWrite},
    {OpVerify, Flash49LfVerify}, {OpRead, Flash49LfRead},   {OpReadId, Flash49LfReadId},
};

constexpr ModuleDefinition<ModuleState> kFlash49Lf = {
    "Flash49Lf", &state, Flash49LfInit, Flash49LfOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kFlash49Lf, Flash49LfCommand, RowNames(kTypeRows));

}  // namespace

int32_t Flash49LfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlash49Lf, code, buffer, record, lines);
}
