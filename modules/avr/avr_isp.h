#pragma once
// The AVR serial programming engine: what the modules of the low-voltage serial
// programming interface share (AvrIsp, At90Isp, AtMegaIsp, AtMega163Isp).
//
// RESET is held low and every action is a four-byte instruction shifted into the
// chip on MOSI with SCK while the chip answers on MISO; a CmdSampleBus after an
// instruction byte puts the byte the chip shifted out meanwhile into the reply.
// The chip sits on the in-system cable ("at89s52isp.bit") or in the socket, where
// a package design wires SCK, MOSI, MISO and RESET to its pins. No module holds
// chip data: sizes, page sizes, the start clock delay and the supply level come
// from the device line.
//
// A chip answers the programming enable only when the clock suits it: the enable
// is tried 32 times at each clock delay (an extra SCK pulse between two tries
// moves the chip's bit framing by one), from the start delay up to 10, each
// delay slower than the one before. Delay 0 lets the design shift whole bytes;
// delay n clocks each bit by hand with n - 1 CmdNop around each edge.
//
// A module is its rows, its scripts and an IspTraits row: how it drives the lines
// of the enable and which enable it runs, whether its byte shift takes the port
// path on the older programmers, and how its writes, lock, identification and
// calibration read go.
#include <array>
#include <cstdint>
#include <span>

#include "modules/avr/avr_family.h"
#include "modules/common/isp_serial.h"
#include "modules/common/module_runner.h"

namespace avr {

// ---------------------------------------------------------------- instructions

// The serial programming instructions, four bytes each (IspInstructionBytes).
enum class IspInstruction {
  ProgrammingEnable,  // 0xAC 0x53 0xFF 0xFF; the chip echoes 0x53 in the third byte
  ChipErase,          // 0xAC 0x80 0x00 0x00
  ReadFlashLow,       // 0x20 aH aL 0xFF
  ReadFlashHigh,      // 0x28 aH aL 0xFF
  LoadPageLow,        // 0x40 0x00 w d: w the word in the page
  LoadPageHigh,       // 0x48 0x00 w d
  WritePage,          // 0x4C aH aL 0xFF at the page's first byte
  WriteFlashLow,      // 0x40 aH aL d, byte-wise
  WriteFlashHigh,     // 0x48 aH aL d
  ReadEeprom,         // 0xA0 eH eL 0xFF
  WriteEeprom,        // 0xC0 eH eL d
  LoadEepromPage,     // 0xC1 0x00 i d: i the byte in the page
  WriteEepromPage,    // 0xC2 eH eL 0xFF at the page's first byte
  ReadSignature,      // 0x30 0x00 s 0xFF
  ReadCalibration,    // 0x38 0x00 s 0xFF
  ReadFuseLow,        // 0x50 0x00 0x00 0xFF
  ReadFuseHigh,       // 0x58 0x08 0x00 0xFF
  ReadFuseExtended,   // 0x50 0x08 0x00 0xFF
  ReadLock,           // 0x58 0x00 0x00 0xFF
  WriteFuseLow,       // 0xAC 0xA0 0x00 d
  WriteFuseHigh,      // 0xAC 0xA8 0x00 d
  WriteFuseExtended,  // 0xAC 0xA4 0x00 d
  WriteLock,          // 0xAC 0xE0 0xFF d
};

// The four bytes of an instruction. `operand` is what the instruction addresses:
// the flash byte address (aH = address >> 9, aL = (address >> 1) & 0xFF, the word
// address), the EEPROM address (eH, eL), the word or byte in a page, or the
// signature or calibration byte; `data` the data byte. Only the low byte of each
// expression reaches the chip.
std::array<uint8_t, 4> IspInstructionBytes(IspInstruction instruction, int32_t operand = 0, uint8_t data = 0);
// After which instruction byte (1 to 4) a CmdSampleBus puts the chip's answer into
// the reply; 0 for an instruction that answers nothing.
int32_t IspInstructionSample(IspInstruction instruction);

// ---------------------------------------------------------------- rows and packages

// A sub-type row: its name, the design it loads (null: the package chooses) and
// the supply pins.
struct IspRow {
  const char* name;
  const char* design;
  int32_t vccPin;
  int32_t gndPin;
};

// A socket package ("pkg="): its design, its DIP placement (0: none shown) and
// the pins that replace the row's.
struct IspPackage {
  int32_t pkg;
  int32_t dipPins;
  const char* design;
  int32_t vccPin;
  int32_t gndPin;
};

// The rows of the modules whose package comes from "pkg=" (rows 4 to 7 are empty).
inline constexpr IspRow kIspKeyedRows[] = {
    {"Exit", nullptr, 0, 0},
    {"1: ISP", nullptr, 21, 0},
    {"2: ATMEGA8L-DIP28", nullptr, 13, 14},
    {"3: ATMEG16L-DIP40", nullptr, 10, 11},
};
// From row 2 on "pkg=" puts the chip in the socket design of its package, whose
// pins replace the row's: rows 2 and 3 are socket rows named after the chips
// their wiring was made for.
inline constexpr int32_t kIspSocketRows[] = {2, 3};

// The in-system cable: its design, its VCC pin, and the wiring lines shown.
inline constexpr const char* kIspCableDesign = "at89s52isp.bit";
constexpr int32_t kIspCableVccPin = 21;
inline constexpr const char* kAvrIspWiring[] = {
    "1----to SCK", "9----to MOSI", "3----to MISO", "4----to Vcc(or on board)", "5----to RST", "2----to GND", "end",
};

// ---------------------------------------------------------------- option script pieces


// The lock rows of the modules of fixed package rows (configuration word 4).
inline constexpr const char* kIspLockRowsWord4[] = {
    "n=LB1,v=0,a=4,b=0",   "n=LB2,v=0,a=4,b=1",   "n=BLB01,v=0,a=4,b=2",
    "n=BLB02,v=0,a=4,b=3", "n=BLB11,v=0,a=4,b=4", "n=BLB12,v=0,a=4,b=5",
};

// ---------------------------------------------------------------- state and traits

// How the enable drives MOSI and SCK: idle levels before the chip is powered and
// the extra SCK pulse after a try the chip did not answer.
enum class IspLines {
  Ports,          // ports 5 (MOSI) and 2 (SCK low); pulse: port 3, delay, port 2
  SerialOpcodes,  // CmdIspDataLow, CmdIspClockLow; pulse: SCK high, delay, SCK low, delay
};

// Which programming enable a module runs.
enum class IspEnable {
  SearchFromKey,   // from the "s53=" delay up to 10, 32 tries each, the echo checked
  SearchFromZero,  // the same from delay 0
  Unchecked,       // once at delay 1, the echo collected but not checked
};

// How the flash is written.
enum class IspFlashWrite {
  PagesByKey,  // in pages of "fps=" bytes; byte by byte when it is 0
  BytesOnly,
  PagesOnly,
};

struct IspTraits {
  std::span<const IspRow> rows;
  // The socket packages of "pkg=" (the cable below sub-type 2 or without "pkg=");
  // empty: the row names its design.
  std::span<const IspPackage> packages;
  bool portPathOnOlderModels;  // up to the QEL6690 each bit goes out by ports 5, 3 and 2
  IspLines lines;
  bool resetPulseAfterPower;  // RESET low while VCC comes up, then a high pulse; else high, then low
  IspEnable enable;
  IspFlashWrite flashWrite;
  int32_t byteWriteTicks;    // ms after each byte instruction of a byte-wise write
  int32_t wordsPerFlush;     // byte-wise: progress and a flush every this many words
  bool calibrationFirst;     // Write copies the calibration bytes into the image first
  bool eepromPagesByKey;     // WriteData in pages of "eps=" bytes when it is above 0
  bool eepromReadBack;       // WriteData reads the EEPROM back and compares
  int32_t lockWord;          // configuration word of the lock byte
  int32_t signatureReads;    // signature bytes ReadId asks for (chipId takes the first three)
  bool calibrationAfterId;   // ReadId ends with the calibration read
  // The calibration read of the modules of fixed package rows: this many bytes
  // (4 or 1), byte k to the address in option word 64 + k.
  int32_t fixedCalibrationBytes = 0;
};

// What an init fixed of the selected chip.
struct IspChip {
  int32_t vccPin = 0;
  int32_t gndPin = 0;
  int32_t vccMillivolts = 0;
  int32_t codeLast = 0;    // "len=" - 1
  int32_t codeSize = 0;    // codeLast + 1: where the EEPROM window begins in the buffer
  int32_t flashPage = 0;   // "fps="
  int32_t dataLast = 0;    // "ee=" - 1
  int32_t eepromPage = 0;  // "eps="
};

struct IspState : ModuleCallState {
  const IspTraits* traits = nullptr;  // set by the init
  IspChip chip;
  int32_t startClockDelay = 0;  // "s53="
  int32_t clockDelay = 0;       // as the last programming enable found it
  std::array<uint8_t, 4> fuseBytes = {};  // as last read: fuse low, high, extended, lock
};

// ---------------------------------------------------------------- steps

// One byte out: by the ports on the older programmers when the module says so,
// else by the design at the current clock delay.
void IspSendByte(const IspState& st, uint8_t byte);
// The instruction's four bytes with its sample.
void IspSend(const IspState& st, IspInstruction instruction, int32_t operand = 0, uint8_t data = 0);
// Four bytes of the module's own, the answer sampled after the fourth.
void IspSendOwn(const IspState& st, std::array<uint8_t, 4> bytes, bool sample);
// The programming enable of the module (IspTraits::enable): powers the chip and
// clears errorFlag; false after the last failed try (errorFlag 1, the connection
// message, the supply left routed).
bool IspProgramEnable(IspState& st);
// The enable and the power check; false when either failed.
bool IspEnableChecked(IspState& st);
// Calibration bytes 0 .. count - 1 read into the reply; the bytes land in
// replyBuffer[0 ..].
void IspReadCalibrationBytes(const IspState& st, int32_t count);
// Copies a calibration byte to the buffer address in option word `word` when it
// is above 0 and not above codeLast + dataLast, and logs "Copied calibration
// <name> to buffer:0x%05X" (without a name "Copied calibration to
// buffer:0x%05X").
void IspCopyCalibration(IspState& st, uint8_t value, int32_t word, const char* name);

// ---------------------------------------------------------------- handlers

void IspRead(IspState& st);
void IspBlank(IspState& st);
void IspVerify(IspState& st);
void IspErase(IspState& st);
void IspWrite(IspState& st);
void IspReadData(IspState& st);
void IspWriteData(IspState& st);
// The lock byte from the module's lock word.
void IspLock(IspState& st);
void IspReadId(IspState& st);
// "cal=" calibration bytes, byte k to the address of the (n - k)-th row ("8MHz"
// first): the calibration of the modules whose device line gives the count.
void IspReadCalibration(IspState& st);
// Fuse bytes by "fus=", refused for group 16 with an external clock (AvrIsp).
void IspWriteFuses(IspState& st);
// Fuse low, high, extended and lock, logged by "fus=", then the calibration.
void IspReadFuses(IspState& st);
// The calibration bytes of the modules of fixed package rows
// (IspTraits::fixedCalibrationBytes).
void IspReadFixedCalibration(IspState& st);
// Fuse low and high (the modules of fixed package rows).
void IspWriteFuseLowHigh(IspState& st);
// Fuse low, high and lock (the modules of fixed package rows).
void IspReadFuseLowHighLock(IspState& st);

// The traits of the modules of fixed package rows (AtMegaIsp, AtMega163Isp): the
// row names the design, the enable searches the clock from 0 by the line
// commands, the flash goes in pages, the EEPROM byte by byte without a read-back,
// the lock byte is configuration word 4.
constexpr IspTraits IspFixedRowTraits(std::span<const IspRow> rows, int32_t calibrationBytes) {
  return {
      .rows = rows,
      .packages = {},
      .portPathOnOlderModels = false,
      .lines = IspLines::SerialOpcodes,
      .resetPulseAfterPower = false,
      .enable = IspEnable::SearchFromZero,
      .flashWrite = IspFlashWrite::PagesOnly,
      .byteWriteTicks = 0,
      .wordsPerFlush = 1,
      .calibrationFirst = false,
      .eepromPagesByKey = false,
      .eepromReadBack = false,
      .lockWord = 4,
      .signatureReads = 3,
      .calibrationAfterId = false,
      .fixedCalibrationBytes = calibrationBytes,
  };
}

// The operations of the modules of fixed package rows.
inline constexpr ModuleOperation<IspState> kIspFixedRowOperations[] = {
    {OpErase, IspErase},
    {OpBlank, IspBlank},
    {OpWrite, IspWrite},
    {OpVerify, IspVerify},
    {OpWriteConfig, IspWriteFuseLowHigh},
    {OpLock, IspLock},
    {OpRead, IspRead},
    {OpReadId, IspReadId},
    {OpReadConfig, IspReadFuseLowHighLock},
    {OpReadCalibration, IspReadFixedCalibration},
    {OpReadData, IspReadData},
    {OpWriteData, IspWriteData},
};

// ---------------------------------------------------------------- init and emitter

// Binds the chip: the row (refused when the table has none, or when it names no
// design and the module has no packages), the package choice, the sizes from the
// device line (refused when a window leaves the buffer or "ee=" is 1, where the
// data progress would divide by 0) and the supplies.
InitResult IspInit(IspState& st, const IspTraits& traits);
// DeviceOut of these modules: code area, the EEPROM window after it, bytes, the
// ground pin, no contact test.
void IspFillDeviceOut(const IspState& st, uint32_t* words);

}  // namespace avr
