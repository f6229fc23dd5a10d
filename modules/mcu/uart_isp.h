#pragma once
// The serial-bootloader engine of Stc12C2052Isp and Stm32Isp: the loaded design
// turns the programmer into a UART bridge (mcu_designs.h), over which the engine
// speaks the bootloader's frame protocol. It synchronises with the bootloader at
// power-up (each module's own handshake), erases the chip, writes the code area
// in 128-byte block frames and sends a fixed option frame and two closing frames.
// There is no read-back: Verify and Read transfer nothing.
//
// Frames sent: 0x46 0xB9, direction 0x6A, a 16-bit big-endian length counting
// the direction byte through the end byte, the command and its parameters, a
// checksum byte (the low byte of the sum from the direction byte through the
// last parameter) and the end byte 0x16.
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace mcu {

// Queues one byte to be sent on the chip's receive line. It belongs to the
// Stm32Isp unit; the Stc12C2052Isp module calls it too.
void QueueUartByte(uint8_t byte);

// ---------------------------------------------------------------- pure pieces

// The bit rates of the first choice list (word 128), 600 to 115200 bit/s.
constexpr int32_t kUartBitRates[] = {600, 1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600, 115200};

// The operations both modules list, and the items of their bit-rate choice
// list, which starts at 38400 (item 8).
inline constexpr const char* kUartIspScriptOperations[] = {
    "$Fonc:", "21 Erase", "23 Write", "24 Verify", "26 Config", "$DisTool:", "22,26,28,30,31,",
};
inline constexpr const char* kUartBitRateItems[] = {
    "600", "1200", "2400", "4800", "9600", "14400", "19200", "28800", "38400", "57600", "115200",
};

// The bridge's divisor for a bit rate: 65549 - (24000000 / rate) / 4.
uint16_t UartDivisor(int32_t rate);

// The low byte of the sum of header bytes 2 to 11 and the code bytes of a block.
uint8_t UartBlockChecksum(const uint8_t* header, const uint8_t* code, int32_t count);

// Whether the bytes the chip sent (`received` of them, 0x46 first) are a good
// frame: 0x46 0xB9, a 16-bit big-endian length L in bytes 3 and 4, and byte L
// equal to the low byte of the sum of bytes 2 through L - 2 (byte L - 1 is the
// high byte of the chip's checksum). A length that reaches past the bytes
// received makes the frame bad.
bool CheckUartFrame(const uint8_t* bytes, int32_t received);

// ---------------------------------------------------------------- the engine

struct UartIspRow {
  const char* name;
  int32_t codeLast;
};

// A socket package chosen by "pkg=".
struct UartIspPackage {
  int32_t pkg;
  int32_t dipPins;      // a DIP placement of that many pins; 0: none
  const char* picture;  // or a placement picture; null: none
  const char* bitstream;
  int32_t gndPin;
  int32_t vccPin;
  uint64_t contactMask;
};

struct UartIspState;

struct UartIspTraits {
  std::span<const UartIspRow> rows;
  std::span<const UartIspPackage> packages;
  // Shown (a message box) when "pkg=" names no package; null: refused with the kit's message.
  const char* packageRefusal;
  int32_t defaultVcc;  // millivolts, when "vcc=" is absent or 0
  // The power-up synchronisation; true when the bootloader answered.
  bool (*handshake)(UartIspState& st);
  bool readConfigLogsBytes;  // ReadConfig logs what the chip sent
  ScriptTable generalLines;
  ScriptTable configGroups;
};

struct UartIspState : ModuleCallState {
  const UartIspTraits* traits = nullptr;  // set by the init
  const UartIspRow* row = nullptr;
  int32_t codeLast = 0;     // the row's, or "len=" - 1
  int32_t currentRate = 0;  // bit/s, from the choice list at each handshake
};

// ---------------------------------------------------------------- steps the handshakes use

// The bridge's divisor for `rate`; the current rate from the choice list.
void SetUartBaud(UartIspState& st, int32_t rate);
// A flush, the bit rate, port 4 := parameter and the set-up (0x6A, 0, count, 0, 0).
void SetUpUartBridge(UartIspState& st, uint8_t parameter, uint8_t count, int32_t rate);
// UartReceive and a reply read into replyBuffer; returns the count (reply byte 0).
uint8_t ReadUartReply();
// The bit rate the choice list (word 128) selects.
int32_t ChosenUartRate(const uint32_t* record);
// Logs "Size=%d" and at most two lines of at most 32 bytes "%02x " (at most 64
// bytes); "没有数据！" for none.
void UartIspLogBytes(const uint8_t* data, int32_t size);

// ---------------------------------------------------------------- init, emitter, operations

InitResult UartIspInit(UartIspState& st, const UartIspTraits& traits);
void UartIspOptions(UartIspState& st, uint32_t* words, ScriptLines* lines);

void UartIspErase(UartIspState& st);
void UartIspWrite(UartIspState& st);
void UartIspVerify(UartIspState& st);
void UartIspCheckContact(UartIspState& st);
void UartIspRead(UartIspState& st);
void UartIspReadConfig(UartIspState& st);

// The script offers "26 Config" in the operation list, but the bootloader has no
// such step: 26 is no code of the entry, so that step does nothing.
inline constexpr ModuleOperation<UartIspState> kUartIspOperations[] = {
    {OpErase, UartIspErase},
    {OpWrite, UartIspWrite},
    {OpVerify, UartIspVerify},
    {OpWriteConfig, UartIspCheckContact},
    {OpRead, UartIspRead},
    {OpReadConfig, UartIspReadConfig},
};

}  // namespace mcu
