// Eeprom24C00: the 16-byte two-wire EEPROM 24C00 (X24C00) in an 8-pin DIP at
// socket pins 17..24, driven with pin commands on the universal parallel design
// (pin_i2c.h). Device-line keyword "X24C00".
//
// The chip takes one command byte, the address in bits 2..5 with bit 7 for a read
// or bit 6 for a write, then the data byte; there is no device address, no
// acknowledge clock and no STOP between bytes. Each byte read is its own reply;
// the 16 byte writes leave in one flush.
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/i2c/pin_i2c.h"

namespace {

using namespace memory;

struct SubTypeRow {
  const char* name;
  int32_t size;  // chip bytes
  PinI2cPins pins;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0, {}},
    {"1: 24c00  16x8", 16, {}},
};

constexpr uint8_t kCommandRead = 0x80;
constexpr uint8_t kCommandWrite = 0x40;
constexpr uint64_t kContactMask = SocketPinsOf({20, 21, 22, 24});
constexpr int32_t kContactGndPin = 20;

// The write-speed choice: its index is the number of CmdWait1ms after each byte.
constexpr int32_t kWriteSpeedWord = 128;
constexpr int32_t kWriteSpeedItems = 5;

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:",     "23 Write",   "24 Verify",  "$DisTool:",  "21,22,25,26,28,29,30,31,", "$Radio1:04,选择写速度",
    "1 ms/byte ", "2 ms/byte", "3 ms/byte", "4 ms/byte ", "5 ms/byte ",               "$end",
};

// The command byte: the address in bits 2..5 with the direction bit.
uint8_t CommandByte(int32_t address, uint8_t direction) { return static_cast<uint8_t>(address * 4 | direction); }

void Eeprom24C00ReadByte(const ModuleState& st, int32_t address) {
  PinI2cStart(st.row->pins);
  PinI2cSendBits(CommandByte(address, kCommandRead), 8);
  PinI2cSampleByte(st.row->pins);
  ReleasePin(kPinI2cSdaPin, false);
}

void Eeprom24C00WriteByte(const ModuleState& st, int32_t address, uint8_t data) {
  PinI2cStart(st.row->pins);
  PinI2cSendBits(CommandByte(address, kCommandWrite), 8);
  PinI2cSendBits(data, 8);
  QueueDelayTicks(ChoiceIndex(st.record, kWriteSpeedWord, kWriteSpeedItems));
}

// Every byte fetched and replied singly: into the buffer (Read) or compared with
// it (Verify), up to the first difference.
void ReadBytes(ModuleState& st, bool verify) {
  if (!PinI2cPrepare(st.row->pins)) return;
  for (int32_t a = 0; a < st.row->size; ++a) {
    ShowRunProgress(a);
    Eeprom24C00ReadByte(st, a);
    ReadReply64(replyBuffer);
    const uint8_t byte = PinI2cFoldSamples(replyBuffer);
    if (!verify) {
      st.buffer[a] = byte;
      continue;
    }
    if (byte == st.buffer[a]) continue;
    errorFlag = 1;
    errorAddress = a;
    errorData = byte;
    RouteVccToPin(0);
    return;
  }
  if (verify) errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void Eeprom24C00Read(ModuleState& st) { ReadBytes(st, false); }
void Eeprom24C00Verify(ModuleState& st) { ReadBytes(st, true); }

void Eeprom24C00Write(ModuleState& st) {
  if (!PinI2cPrepare(st.row->pins)) return;
  for (int32_t a = 0; a < st.row->size; ++a) {
    ShowRunProgress(a);
    Eeprom24C00WriteByte(st, a, st.buffer[a]);
  }
  PinI2cStop(st.row->pins);
  RouteVccToPin(0);
  SetPinLow(st.row->pins.vcc);
  errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

InitResult Eeprom24C00Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowDipPlacement(8);
  SetVccVoltage(5000);
  ShowSocketPlacement(17, 8, 0, 0);
  return InitResult::Bound;
}

void Eeprom24C00Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->size - 1, .gndPin = kContactGndPin, .contactMask = kContactMask});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, 0);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpWrite, Eeprom24C00Write},
    {OpVerify, Eeprom24C00Verify},
    {OpRead, Eeprom24C00Read},
};

constexpr ModuleDefinition<ModuleState> kEeprom24C00 = {
    "Eeprom24C00", &state, Eeprom24C00Init, Eeprom24C00Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kEeprom24C00, Eeprom24C00Command, RowNames(kTypeRows));

}  // namespace

int32_t Eeprom24C00Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEeprom24C00, code, buffer, record, lines);
}
