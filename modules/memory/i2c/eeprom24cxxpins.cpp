// Eeprom24CxxPins: 24Cxx I2C serial EEPROMs (24C01A to 24C1024 and the X24C01) in
// an 8-pin DIP at socket pins 17..24, without an I2C engine: the universal
// parallel design serves only its pins and samples, and every bus level is a pin
// command (pin_i2c.h). Device-line keyword "P24C417".
//
// Every chip byte is one whole bus transaction: the address phase, then the data
// byte written (and STOP, then the byte wait) or eight samples of SDA read. Reads
// gather 8 bytes (64 samples) per reply. No acknowledge is examined: a failed
// write shows only in Verify.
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
  int32_t lastAddress;  // the last byte handled (the 24C1024 row handles 64 KiB)
  PinI2cPins pins;      // a2 0: the X24C01's one-byte form
};

constexpr PinI2cPins kPins = {};
constexpr PinI2cPins kX24C01Pins = {.wp = 0, .a0 = 0, .a1 = 0, .a2 = 0};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0, kPins},
    {"1: 24c01A  128x8", 0x7F, kPins},
    {"2: 24c02   256x8", 0xFF, kPins},
    {"3: 24c04   512x8", 0x1FF, kPins},
    {"4: 24c08   1024x8", 0x3FF, kPins},
    {"5: 24c16   2048x8", 0x7FF, kPins},
    {"6: 24c32   4kx8", 0xFFF, kPins},
    {"7: 24c64   8kx8", 0x1FFF, kPins},
    {"8: 24c128   16kx8", 0x3FFF, kPins},
    {"9: 24c256   32kx8", 0x7FFF, kPins},
    {"10: 24c512   64kx8", 0xFFFF, kPins},
    {"11: 24c1024 128kx8", 0xFFFF, kPins},
    {"12: X24c01  128x8", 0x7F, kX24C01Pins},
};

// Chips up to 2 KiB take their address in one byte, bits 8..10 in the device byte.
constexpr int32_t kLastOneByteAddress = 0x7FF;
constexpr uint8_t kDeviceWrite = 0xA0;
constexpr uint8_t kDeviceRead = 0xA1;
// Bytes read per reply: 8 samples each.
constexpr int32_t kBatch = 8;

// The wait after each written byte, in CmdWait1ms, by the write-speed choice.
constexpr int32_t kWriteSpeedWord = 128;
constexpr int32_t kByteDelayTable[] = {1, 2, 5, 10, 20, 50};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:",     "23 Write",   "24 Verify",   "$DisTool:",  "21,22,25,26,28,29,30,31,",
    "$Radio1:03,选择写速度", "1  ms/byte", "2  ms/byte", "5  ms/byte ", "10 ms/byte",
    "20 ms/byte", "50 ms/byte ", "$end",
};

// One byte out and the acknowledge clock.
void SendByte(const PinI2cPins& pins, uint8_t value) {
  PinI2cSendBits(value, 8);
  PinI2cAckClock(pins);
}

// The address phase: the X24C01 takes one command byte (the address twice with
// the read bit); the others the device byte with the write bit and one address
// byte (bits 8..10 in the device byte) or two.
void AddressPhase(const ModuleState& st, int32_t address, bool read) {
  const PinI2cPins& pins = st.row->pins;
  PinI2cStart(pins);
  if (pins.a2 == 0) {
    SendByte(pins, static_cast<uint8_t>((address * 2 & 0xFE) | (read ? 1 : 0)));
  } else if (st.row->lastAddress <= kLastOneByteAddress) {
    SendByte(pins, static_cast<uint8_t>(kDeviceWrite | (address >> 7 & 0x0E)));
    SendByte(pins, static_cast<uint8_t>(address));
  } else {
    SendByte(pins, kDeviceWrite);
    SendByte(pins, static_cast<uint8_t>(address >> 8));
    SendByte(pins, static_cast<uint8_t>(address));
  }
}

// Queues the read of one byte: its address phase, the repeated START with the
// device read byte (not in the one-byte form), eight samples, STOP.
void Eeprom24CxxPinsReadByte(const ModuleState& st, int32_t address) {
  const PinI2cPins& pins = st.row->pins;
  AddressPhase(st, address, true);
  if (pins.a2 != 0) {
    PinI2cStart(pins);
    SendByte(pins, st.row->lastAddress <= kLastOneByteAddress
                       ? static_cast<uint8_t>(kDeviceRead | (address >> 7 & 0x0E))
                       : kDeviceRead);
  }
  PinI2cSampleByte(pins);
  PinI2cStop(pins);
  ReleasePin(kPinI2cSdaPin, false);
}

void Eeprom24CxxPinsWriteByte(const ModuleState& st, int32_t address, uint8_t data) {
  AddressPhase(st, address, false);
  SendByte(st.row->pins, data);
  PinI2cStop(st.row->pins);
  QueueDelayTicks(kByteDelayTable[ChoiceIndex(st.record, kWriteSpeedWord, 6)]);
  FlushCommands();
}

// Batches of 8 bytes, one reply each: into the buffer (Read) or compared with it
// (Verify), up to the first difference.
void ReadBatches(ModuleState& st, bool verify) {
  if (!PinI2cPrepare(st.row->pins)) return;
  if (!verify) ReadReply64(replyBuffer);  // whatever the programmer held
  const int32_t last = st.row->lastAddress;
  for (int32_t batch = 0; batch < last; batch += kBatch) {
    ShowRunProgress(batch);
    for (int32_t k = 0; k < kBatch; ++k) Eeprom24CxxPinsReadByte(st, batch + k);
    ReadReply64(replyBuffer);
    for (int32_t k = 0; k < kBatch; ++k) {
      const uint8_t byte = PinI2cFoldSamples(replyBuffer + k * kPinI2cBitsPerByte);
      if (!verify) {
        st.buffer[batch + k] = byte;
        continue;
      }
      if (byte == st.buffer[batch + k]) continue;
      errorFlag = 1;
      errorAddress = batch + k;
      errorData = byte;
      ShowRunProgress(batch);
      RouteVccToPin(0);
      return;
    }
  }
  if (verify) errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void Eeprom24CxxPinsRead(ModuleState& st) { ReadBatches(st, false); }
void Eeprom24CxxPinsVerify(ModuleState& st) { ReadBatches(st, true); }

void Eeprom24CxxPinsWrite(ModuleState& st) {
  if (!PinI2cPrepare(st.row->pins)) return;
  for (int32_t a = 0; a <= st.row->lastAddress; ++a) {
    ShowRunProgress(a);
    Eeprom24CxxPinsWriteByte(st, a, st.buffer[a]);
  }
  RouteVccToPin(0);
  SetPinLow(st.row->pins.vcc);
  errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

InitResult Eeprom24CxxPinsInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->lastAddress == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowDipPlacement(8);
  SetVccVoltage(5000);
  ShowSocketPlacement(17, 8, 0, 0);
  return InitResult::Bound;
}

void Eeprom24CxxPinsOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, 0);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpWrite, Eeprom24CxxPinsWrite},
    {OpVerify, Eeprom24CxxPinsVerify},
    {OpRead, Eeprom24CxxPinsRead},
};

constexpr ModuleDefinition<ModuleState> kEeprom24CxxPins = {
    "Eeprom24CxxPins", &state, Eeprom24CxxPinsInit, Eeprom24CxxPinsOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kEeprom24CxxPins, Eeprom24CxxPinsCommand, RowNames(kTypeRows));

}  // namespace

int32_t Eeprom24CxxPinsCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEeprom24CxxPins, code, buffer, record, lines);
}
