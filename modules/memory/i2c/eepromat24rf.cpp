// EepromAt24Rf: the AT24RF I2C EEPROMs on the I2C design ("i2c24c.bit", or
// "i2c24isp.bit" in system), with their 32-byte APP,ID area (access-protection and
// identification bytes) reached under a second device address. Device-line
// keyword "AT24RF"; the size comes from "len=".
//
// The main memory is the code area (device bytes 0xA8 and 0xA9, address bits 8..10
// in bits 1..3 of the write byte); the APP,ID area is the buffer's data window of
// 32 bytes after it (device bytes 0xB8 and 0xB9). Reads come in 64-byte blocks of
// single-byte reads, writes in 16-byte pages, each followed by a fixed 10 ms wait;
// every write first sets APP,ID bytes 0..15 to 0xFF. No acknowledge is examined
// and the APP,ID area has no verify.
#include <cstring>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/i2c/i2c_design.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memory;

struct SubTypeRow {
  const char* name;
  bool chip;  // false: the exit row
  int32_t gndPin;
  int32_t vccPin;
  uint64_t contactMask;
};

// The DIP14 row routes no supply and asks for no contact test.
constexpr SubTypeRow kTypeRows[] = {
    {"Exit", false, 0, 0, 0},
    {"1: DIP8", true, 20, 24, SocketPinsOf({20, 21, 22, 24})},
    {"2: DIP14", true, 0, 0, 0},
};

constexpr uint8_t kMemoryWrite = 0xA8;
constexpr uint8_t kMemoryRead = 0xA9;
constexpr uint8_t kAppIdWrite = 0xB8;
constexpr uint8_t kAppIdRead = 0xB9;
constexpr int32_t kAppIdBytes = 32;
// APP,ID bytes set to 0xFF before every write of the main memory.
constexpr int32_t kProtectionBytes = 16;
constexpr int32_t kBlock = 64;
constexpr int32_t kPage = 16;
constexpr int32_t kContactGndPin = 20;

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t lastAddress = 0;  // "len=" - 1
  int32_t gndPin = 0;
  int32_t vccPin = 0;
  uint64_t contactMask = 0;
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "23 Write", "24 Verify", "32 Write APP,ID", "$DisTool:", "21,22,25,26,28,29,", "$end",
};

// The start of every operation, then the power check.
bool EepromAt24RfPrepare(const ModuleState& st) {
  RouteVppToPin(0);
  RouteVccToPin(0);
  PutCommandByte(CmdWaitLong);
  RouteGndToPin(st.gndPin);
  RouteVccToPin(st.vccPin);
  SetControlLineHigh(kI2cLineFour);
  return CheckPowerGood();
}

// The device byte and the word address with their acknowledge clocks.
void AddressPhase(uint8_t device, uint8_t address) {
  I2cStart();
  I2cSendByte(device);
  I2cAckClock();
  I2cSendByte(address);
  I2cAckClock();
}

// Sixteen single-byte reads under the device read byte.
void ReceiveSixteen(uint8_t device) {
  for (int32_t i = 0; i < 16; ++i) {
    I2cStart();
    I2cSendByte(device);
    I2cAckClock();
    I2cReceiveByte();
    I2cAckClock();
  }
}

uint8_t MemoryWriteByte(int32_t address) { return static_cast<uint8_t>(kMemoryWrite | (address >> 7 & 0x0E)); }

// Chip bytes a..a + 63 into the 64-byte target: four groups of 16 reads.
void At24RfReadBlock(uint8_t* target, int32_t address) {
  for (int32_t k = 0; k < kBlock; k += 16) {
    AddressPhase(MemoryWriteByte(address + k), static_cast<uint8_t>(address + k));
    ReceiveSixteen(kMemoryRead);
    I2cStop();
  }
  ReadReply64(target);
}

// One APP,ID byte per write cycle.
void WriteAppIdByte(int32_t k, uint8_t value) {
  AddressPhase(kAppIdWrite, static_cast<uint8_t>(k));
  I2cSendByte(value);
  I2cAckClock();
  I2cStop();
  PutCommandByte(CmdWait10ms);
  FlushCommands();
}

// Whole 64-byte blocks while the block starts below the last address.
void ReadBlocks(ModuleState& st, bool verify) {
  if (!EepromAt24RfPrepare(st)) return;
  const uint32_t last = static_cast<uint32_t>(st.lastAddress);
  for (uint32_t b = 0; b < last; b += kBlock) {
    const int32_t block = static_cast<int32_t>(b);
    ShowRunProgress(block);
    if (!verify) {
      At24RfReadBlock(st.buffer + block, block);
      continue;
    }
    At24RfReadBlock(replyBuffer, block);
    for (int32_t j = 0; j < kBlock; ++j) {
      if (replyBuffer[j] == st.buffer[block + j]) continue;
      I2cStop();
      errorFlag = 1;
      errorAddress = block + j;
      errorData = replyBuffer[j];
      ShowRunProgress(block + j);
      RouteVccToPin(0);
      return;
    }
  }
  if (verify) errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void EepromAt24RfRead(ModuleState& st) { ReadBlocks(st, false); }
void EepromAt24RfVerify(ModuleState& st) { ReadBlocks(st, true); }

// APP,ID bytes 0..15 set to 0xFF, each in its own write cycle.
bool At24RfClearProtection(const ModuleState& st) {
  if (!EepromAt24RfPrepare(st)) return false;
  for (int32_t k = 0; k < kProtectionBytes; ++k) WriteAppIdByte(k, 0xFF);
  RouteVccToPin(0);
  return true;
}

void EepromAt24RfWrite(ModuleState& st) {
  if (!At24RfClearProtection(st)) return;
  if (!EepromAt24RfPrepare(st)) return;
  const uint32_t last = static_cast<uint32_t>(st.lastAddress);
  for (uint32_t p = 0; p < last; p += kPage) {
    const int32_t page = static_cast<int32_t>(p);
    ShowRunProgress(page);
    AddressPhase(MemoryWriteByte(page), static_cast<uint8_t>(page));
    for (int32_t j = 0; j < kPage; ++j) {
      I2cSendByte(st.buffer[page + j]);
      I2cAckClock();
    }
    I2cStop();
    PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
  RouteVccToPin(0);
  errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void EepromAt24RfWriteData(ModuleState& st) {
  if (!EepromAt24RfPrepare(st)) return;
  for (int32_t k = 0; k < kAppIdBytes; ++k) WriteAppIdByte(k, st.buffer[st.lastAddress + 1 + k]);
  RouteVccToPin(0);
}

// The 32 APP,ID bytes into the data window; the rest of the reply is not stored.
void EepromAt24RfReadData(ModuleState& st) {
  if (!EepromAt24RfPrepare(st)) return;
  for (int32_t k = 0; k < kAppIdBytes; k += 16) {
    AddressPhase(kAppIdWrite, static_cast<uint8_t>(k));
    ReceiveSixteen(kAppIdRead);
    I2cStop();
  }
  ReadReply64(replyBuffer);
  std::memcpy(st.buffer + st.lastAddress + 1, replyBuffer, kAppIdBytes);
  RouteVccToPin(0);
}

// A chip without a positive "len=" cannot be served: its loops would run on past
// the buffer.
InitResult EepromAt24RfInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || !st.row->chip) return InitResult::Refused;
  const int32_t size = GetDeviceParam("len=");
  if (size <= 0 || !BlockReadsFit(size - 1, kBlock) || !BufferWindowFits(size, kAppIdBytes)) {
    return InitResult::Refused;
  }
  st.lastAddress = size - 1;
  st.gndPin = st.row->gndPin;
  st.vccPin = st.row->vccPin;
  st.contactMask = st.row->contactMask;
  LoadI2cDesign(st.vccPin, st.gndPin, st.contactMask);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

void EepromAt24RfOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .dataStart = st.lastAddress + 1,
                        .dataLength = kAppIdBytes,
                        .gndPin = kContactGndPin,
                        .contactMask = st.contactMask});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, 0);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpWrite, EepromAt24RfWrite},        {OpVerify, EepromAt24RfVerify},       {OpRead, EepromAt24RfRead},
    {OpReadData, EepromAt24RfReadData}, {OpWriteData, EepromAt24RfWriteData},
};

constexpr ModuleDefinition<ModuleState> kEepromAt24Rf = {
    "EepromAt24Rf", &state, EepromAt24RfInit, EepromAt24RfOptions, kGeneralLines, kOperations,
};

// The DIP14 row routes no supply in the socket: a chip picked there would never be
// powered.
constexpr RowServingNoChip kRowsServingNoChip[] = {{2, NoChipReason::RoutesNoSupply}};

const bool registered =
    RegisterModule(kEepromAt24Rf, EepromAt24RfCommand, RowNames(kTypeRows), {}, kRowsServingNoChip);

}  // namespace

// The data window shows under "APP,ID: " whatever the call.
int32_t EepromAt24RfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  dataAreaLabel = "APP,ID: ";
  return RunModule(kEepromAt24Rf, code, buffer, record, lines);
}
