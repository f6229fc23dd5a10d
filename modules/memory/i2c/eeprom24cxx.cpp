// Eeprom24Cxx and Eeprom24CxxYmc: 24Cxx I2C serial EEPROMs (24C01A to 24C1024 and
// the X24C01) in an 8-pin DIP on the I2C design. Device-line keywords "P24" and
// "YMC54XX".
//
// One engine for the twins: the sub-type table, the I2C primitives, the address
// phase, the 64-byte read batches and the compare of the verify are shared; each
// module's trait row hands in its own init, its own start of every operation
// (the prepare step), its own STOP, write and byte read, and its script.
//  - Eeprom24Cxx writes pages (whole, half or quarter), reads with or without an
//    address per byte, offers three supply levels and an in-system mode.
//  - Eeprom24CxxYmc writes single bytes at 4.4 V and reads with current-address
//    reads only, from wherever the chip's address counter stands.
// The chip sits at socket pins 17..24 (A0 17, A1 18, A2 19, GND 20, SDA 21, SCL 22,
// WP 23, VCC 24). No acknowledge bit is ever examined: a missing or protected chip
// shows only in Verify.
#include <algorithm>
#include <iterator>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/i2c/i2c_design.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memory;

struct SubTypeRow {
  const char* name;
  int32_t lastAddress;  // the last byte handled (the 24C1024 row handles 64 KiB)
  int32_t a2Pin;        // 0: the one-byte address prefix goes first
  int32_t pageSize;     // bytes per page write; "pag=" overrides it
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0, 0, 0},
    {"1: 24c01A  128x8", 0x7F, 0, 4},
    {"2: 24c02   256x8", 0xFF, 19, 8},
    {"3: 24c04   512x8", 0x1FF, 19, 16},
    {"4: 24c08   1024x8", 0x3FF, 19, 16},
    {"5: 24c16   2048x8", 0x7FF, 19, 16},
    {"6: 24c32   4kx8", 0xFFF, 19, 32},
    {"7: 24c64   8kx8", 0x1FFF, 19, 32},
    {"8: 24c128   16kx8", 0x3FFF, 19, 64},
    {"9: 24c256   32kx8", 0x7FFF, 19, 64},
    {"10: 24c512   64kx8", 0xFFFF, 19, 128},
    {"11: 24c1024 128kx8", 0xFFFF, 19, 256},
    {"12: X24c01  128x8", 0x7F, 0, 0},  // written only with "pag="
};

// Socket pins of the chip in the socket; in system VCC goes to socket pin 22 and
// ground to no pin, without a contact test.
constexpr int32_t kVccPin = 24;
constexpr int32_t kGndPin = 20;
constexpr uint64_t kContactMask = SocketPinMask(20) | SocketPinMask(21) | SocketPinMask(22) | SocketPinMask(24);

// Chips up to 2 KiB take their address in one byte, bits 8..10 in the device byte.
constexpr int32_t kLastOneByteAddress = 0x7FF;
constexpr uint8_t kDeviceWrite = 0xA0;
constexpr uint8_t kDeviceRead = 0xA1;
constexpr int32_t kBatch = 64;

struct ModuleState;

// What the twins do differently.
struct I2cModuleTraits {
  InitResult (*init)(ModuleState& st);
  void (*prepare)(ModuleState& st);  // the start of every operation, before the power check
  void (*stop)();
  void (*write)(ModuleState& st);
  // Queued before the first read batch.
  void (*beforeBatches)(ModuleState& st, bool verify);
  // One byte of the batch that starts at `batch`: its address phase, if any, and the read.
  void (*readByte)(ModuleState& st, int32_t batch, int32_t address);
  int32_t readEndProgress;  // 0: lastAddress; -1: closes the window
};

struct ModuleState : ModuleCallState {
  const I2cModuleTraits* traits = nullptr;
  const SubTypeRow* row = nullptr;
  int32_t pageSize = 0;
  int32_t delayMs = 10;  // the write-wait unit in CmdWait1ms steps
  bool wpHigh = false;   // "p07=": control line 3, the chip's WP pin
  int32_t vccPin = kVccPin;
  int32_t gndPin = kGndPin;
  uint64_t contactMask = kContactMask;
};

// Option words of the choice lists.
constexpr int32_t kPageDelayWord = 128;  // Eeprom24Cxx: page delay; Eeprom24CxxYmc: its delay
constexpr int32_t kWriteModeWord = 129;
constexpr int32_t kReadModeWord = 130;
constexpr int32_t kVccWord = 131;

// The wait after each page, in delayMs units less one, by page-delay choice.
constexpr int32_t kPageDelayTable[] = {1, 2, 5, 10, 20, 50};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "$end",
};

// The refusal of a write whose page and waits would not fit the command buffer.
const char* const kPageTooLong = "Write page too long (dly=, pag=)! *写页太长(dly=, pag=)!";

// ---------------------------------------------------------------- I2C primitives

// The byte-write variant's STOP: nine line steps.
void I2cStopYmc() {
  SetControlLineLow(kI2cLineSda);
  SetControlLineHigh(kI2cLineScl);
  SetControlLineHigh(kI2cLineSda);
  SetControlLineLow(kI2cLineScl);
  SetControlLineLow(kI2cLineSda);
  SetControlLineHigh(kI2cLineSda);
  SetControlLineHigh(kI2cLineScl);
  SetControlLineLow(kI2cLineSda);
  SetControlLineLow(kI2cLineScl);
}

void SetWpLine(const ModuleState& st) {
  if (st.wpHigh) {
    SetControlLineHigh(kI2cLineWp);
  } else {
    SetControlLineLow(kI2cLineWp);
  }
}

// The address phase. Rows without A2 first get the one-byte prefix (the address
// twice, with the read or write bit); then the device byte with the write bit and
// one address byte (bits 8..10 in the device byte) or two.
void SetAddress(const ModuleState& st, int32_t address, bool read) {
  if (st.row->a2Pin == 0) {
    I2cStart();
    I2cSendByte(static_cast<uint8_t>((address * 2 & 0xFE) | (read ? 1 : 0)));
    I2cAckClock();
  }
  if (st.row->lastAddress <= kLastOneByteAddress) {
    I2cStart();
    I2cSendByte(static_cast<uint8_t>(kDeviceWrite | (address >> 7 & 0x0E)));
    I2cAckClock();
  } else {
    I2cStart();
    I2cSendByte(kDeviceWrite);
    I2cAckClock();
    I2cSendByte(static_cast<uint8_t>(address >> 8));
    I2cAckClock();
  }
  I2cSendByte(static_cast<uint8_t>(address));
  I2cAckClock();
}

void SetWriteAddress(const ModuleState& st, int32_t address) { SetAddress(st, address, false); }
void SetReadAddress(const ModuleState& st, int32_t address) { SetAddress(st, address, true); }

// The prepare step, then the power check.
bool StartOperation(ModuleState& st) {
  st.traits->prepare(st);
  return CheckPowerGood();
}

// Whether a run of queued bytes (pairs and triples counted with a filler each)
// fits the command buffer between two flushes; else the write fails.
bool QueueFits(int64_t bytes) {
  if (bytes <= kCommandBufferSize) return true;
  FailOperation(kPageTooLong);
  return false;
}

// ---------------------------------------------------------------- read and verify

// Batches of 64 reads, one reply each: into the buffer (Read) or compared with it
// (Verify), up to the first difference.
void ReadBatches(ModuleState& st, bool verify) {
  if (!StartOperation(st)) return;
  st.traits->beforeBatches(st, verify);
  FlushCommands();
  const int32_t last = st.row->lastAddress;
  for (int32_t batch = 0; batch < last; batch += kBatch) {
    ShowRunProgress(batch);
    for (int32_t j = 0; j < kBatch; ++j) st.traits->readByte(st, batch, batch + j);
    FlushCommands();
    if (!verify) {
      ReadReply64(st.buffer + batch);
      continue;
    }
    ReadReply64(replyBuffer);
    for (int32_t j = 0; j < kBatch; ++j) {
      if (replyBuffer[j] == st.buffer[batch + j]) continue;
      st.traits->stop();
      errorFlag = 1;
      errorAddress = batch + j;
      errorData = replyBuffer[j];
      ShowRunProgress(batch + j);
      RouteVccToPin(0);
      return;
    }
  }
  st.traits->stop();
  if (verify) errorFlag = 0;
  ShowRunProgress(verify ? last : st.traits->readEndProgress == 0 ? last : -1);
  RouteVccToPin(0);
}

void I2cRead(ModuleState& st) { ReadBatches(st, false); }
void I2cVerify(ModuleState& st) { ReadBatches(st, true); }

void I2cWrite(ModuleState& st) { st.traits->write(st); }

// ---------------------------------------------------------------- Eeprom24Cxx

bool PageMode(const ModuleState& st) { return ChoiceIndex(st.record, kReadModeWord, 2) == 1; }

void Eeprom24CxxPrepare(ModuleState& st) {
  DisablePinDrivers();
  SetWpLine(st);
  PutCommandByte(CmdWaitLong);
  SetControlLineHigh(kI2cLineSda);
  SetControlLineHigh(kI2cLineScl);
  SetControlLineLow(kI2cLineFour);
  RouteVccToPin(st.vccPin);
  I2cStop();
}

// Page mode sets the address once at 0; Verify sets it in both modes.
void Eeprom24CxxBeforeBatches(ModuleState& st, bool verify) {
  if (verify || PageMode(st)) SetReadAddress(st, 0);
}

// Byte mode addresses every byte; page mode reads on with a second acknowledge clock.
void Eeprom24CxxReadByte(ModuleState& st, int32_t batch, int32_t address) {
  const bool pageMode = PageMode(st);
  if (!pageMode) SetReadAddress(st, address);
  const uint8_t device =
      st.row->lastAddress <= kLastOneByteAddress ? static_cast<uint8_t>(kDeviceRead | (batch >> 7 & 0x0E)) : kDeviceRead;
  I2cStart();
  I2cSendByte(device);
  I2cAckClock();
  I2cReceiveByte();
  if (pageMode) I2cAckClock();
}

// Pages of pageSize (halved or quartered by the write mode), each with its wait.
void Eeprom24CxxWrite(ModuleState& st) {
  int32_t page = st.pageSize;
  if (page >= 4) page >>= ChoiceIndex(st.record, kWriteModeWord, 3);
  if (!PageSizeUsable(page)) return;
  const int32_t last = st.row->lastAddress;
  const int64_t waits =
      static_cast<int64_t>(kPageDelayTable[ChoiceIndex(st.record, kPageDelayWord, 2)] + 1) * std::max(st.delayMs, 0);
  // Address phase 14 bytes, 3 per data byte, 9 for STOP, each command with room for a filler.
  if (!QueueFits(2 * (14 + 3 * static_cast<int64_t>(page) + 9) + waits)) return;
  if (!BufferWindowFits(0, static_cast<int64_t>(last / page) * page + page)) {
    FailOperation(kBufferWindowRefusal);
    return;
  }
  if (!StartOperation(st)) return;
  // Every page up to and including the one that holds the last address.
  for (int32_t p = 0; p <= last; p += page) {
    ShowRunProgress(p);
    SetWriteAddress(st, p);
    for (int32_t i = 0; i < page; ++i) {
      I2cSendByte(st.buffer[p + i]);
      I2cAckClock();
    }
    I2cStop();
    QueueDelayTicks(static_cast<int32_t>(waits));
    FlushCommands();
  }
  RouteVccToPin(0);
  errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

InitResult Eeprom24CxxInit(ModuleState& st) {
  LoadI2cDesign(st.vccPin, st.gndPin, st.contactMask);
  SetWpLine(st);
  // The supply level is read here only: the shell has just cleared the record, so
  // a fresh selection starts at 5 V.
  switch (optionRecord[kVccWord]) {
    case 0:
      SetVccVoltage(5000);
      break;
    case 1:
      SetVccVoltage(3300);
      break;
    case 2:
      SetVccVoltage(2500);
      break;
    default:
      break;
  }
  optionRecord[kReadModeWord] = GetDeviceParam("pic=") == 1 ? 0 : 1;
  RouteGndToPin(st.gndPin);
  return InitResult::Bound;
}

// ---------------------------------------------------------------- Eeprom24CxxYmc

void Eeprom24CxxYmcPrepare(ModuleState& st) {
  RouteVppToPin(0);
  RouteVccToPin(0);
  PutCommandByte(CmdWaitLong);
  RouteVccToPin(st.vccPin);
}

void Eeprom24CxxYmcBeforeBatches(ModuleState&, bool) {}

// Current-address reads only: no address phase at all.
void Eeprom24CxxYmcReadByte(ModuleState&, int32_t, int32_t) {
  I2cStart();
  I2cSendByte(kDeviceRead);
  I2cAckClock();
  I2cReceiveByte();
}

// One byte per write cycle, a flush every 16 bytes.
void Eeprom24CxxYmcWrite(ModuleState& st) {
  constexpr int32_t kGroup = 16;
  const int64_t pairs = static_cast<int64_t>(ChoiceIndex(st.record, kPageDelayWord, 3) + 1) * std::max(st.delayMs, 0);
  // Per byte: address phase 14, data 3, STOP 27, each command with room for a filler.
  if (!QueueFits(kGroup * (2 * (14 + 3 + 27) + 2 * pairs))) return;
  if (!StartOperation(st)) return;
  for (int32_t a = 0; a <= st.row->lastAddress; ++a) {
    if (a % kGroup == 0) {
      ShowRunProgress(a);
      FlushCommands();
    }
    SetWriteAddress(st, a);
    I2cSendByte(st.buffer[a]);
    I2cAckClock();
    I2cStopYmc();
    for (int64_t k = 0; k < pairs; ++k) {
      PutCommandByte(CmdWait1ms);
      PutCommandByte(CmdWait1ms);
    }
  }
  RouteVccToPin(0);
  errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

InitResult Eeprom24CxxYmcInit(ModuleState& st) {
  LoadFpgaBitstream("i2c24c.bit");
  ShowPlacementByCode(24);
  PutCommandPair(CmdSerialSetupA, 8);
  PutCommandPair(CmdSerialSetupB, 8);
  RouteGndToPin(st.gndPin);
  SetVccVoltage(4400);
  SetWpLine(st);
  return InitResult::Bound;
}

// ---------------------------------------------------------------- the engine's init and emitter

constexpr I2cModuleTraits kEeprom24CxxTraits = {
    Eeprom24CxxInit, Eeprom24CxxPrepare, I2cStop, Eeprom24CxxWrite, Eeprom24CxxBeforeBatches, Eeprom24CxxReadByte, 0,
};

constexpr I2cModuleTraits kEeprom24CxxYmcTraits = {
    Eeprom24CxxYmcInit,          Eeprom24CxxYmcPrepare,  I2cStopYmc, Eeprom24CxxYmcWrite,
    Eeprom24CxxYmcBeforeBatches, Eeprom24CxxYmcReadByte, -1,
};

// The row, the device-line keys every init reads, then the module's own steps.
InitResult I2cInit(ModuleState& st, const I2cModuleTraits& traits) {
  st.traits = &traits;
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->lastAddress == 0) return InitResult::Refused;
  st.vccPin = kVccPin;
  st.gndPin = kGndPin;
  st.contactMask = kContactMask;
  const int32_t delay = GetDeviceParam("dly=");
  st.delayMs = delay != 0 ? delay : 10;
  st.wpHigh = GetDeviceParam("p07=") != 0;
  const int32_t page = GetDeviceParam("pag=");
  st.pageSize = page != 0 ? page : st.row->pageSize;
  return traits.init(st);
}

InitResult Eeprom24CxxBind(ModuleState& st) { return I2cInit(st, kEeprom24CxxTraits); }
InitResult Eeprom24CxxYmcBind(ModuleState& st) { return I2cInit(st, kEeprom24CxxYmcTraits); }

void DescribeChip(const ModuleState& st, uint32_t* words) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = kGndPin, .contactMask = st.contactMask});
}

const char* const kEeprom24CxxLines[] = {
    "$Fonc:",
    "23 Write",
    "24 Verify",
    "$DisTool:",
    "21,22,25,26,28,29,30,31,",
    "$Radio1:00,Page Delay(页延迟)",
    "Nomal(正常)",
    "Slow(慢速)",
    "$Radio2:01,Write mode(写方式)",
    "Quick(快速)",
    "Nomal(中速)",
    "Slow(慢速)",
    "$Radio3:00,Read mode(读方式)",
    "Byte(字节)",
    "Page(快)",
    "$Radio4:00,VCC",
    "5V",
    "3.3V",
    "2.5V",
    "$end",
};

const char* const kEeprom24CxxYmcLines[] = {
    "$Fonc:",          "23 Write",    "24 Verify",   "$DisTool:", "21,22,25,26,28,29,30,31,",
    "$Radio1:01,Delay", "Quick(快速)", "Nomal(中速)", "Slow(慢速)", "$end",
};

void Eeprom24CxxOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  DescribeChip(st, words);
  EmitOptionScript(lines, kEeprom24CxxLines, kConfigGroups, ConfigGroupOfDevice());
}

void Eeprom24CxxYmcOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  DescribeChip(st, words);
  EmitOptionScript(lines, kEeprom24CxxYmcLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpWrite, I2cWrite},
    {OpVerify, I2cVerify},
    {OpRead, I2cRead},
};

ModuleState eeprom24CxxState;
ModuleState eeprom24CxxYmcState;

constexpr ModuleDefinition<ModuleState> kEeprom24Cxx = {
    "Eeprom24Cxx", &eeprom24CxxState, Eeprom24CxxBind, Eeprom24CxxOptions, kEeprom24CxxLines, kOperations,
};
constexpr ModuleDefinition<ModuleState> kEeprom24CxxYmc = {
    "Eeprom24CxxYmc", &eeprom24CxxYmcState, Eeprom24CxxYmcBind, Eeprom24CxxYmcOptions, kEeprom24CxxYmcLines,
    kOperations,
};

const bool registered = RegisterModule(kEeprom24Cxx, Eeprom24CxxCommand, RowNames(kTypeRows)) &&
                        RegisterModule(kEeprom24CxxYmc, Eeprom24CxxYmcCommand, RowNames(kTypeRows));

}  // namespace

int32_t Eeprom24CxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEeprom24Cxx, code, buffer, record, lines);
}

int32_t Eeprom24CxxYmcCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEeprom24CxxYmc, code, buffer, record, lines);
}
