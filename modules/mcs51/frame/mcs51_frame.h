#pragma once
// What the 8051-family modules share: the commands of the parallel high-voltage
// designs (data bus, 20-pin data, bus modes), the socket pins of a 40-pin and a
// 20-pin 8051 chip, the standard package choice of the 40-pin designs, the
// address pins, mode-pin tables, the steps of programming mode, the page loops
// of Read, Blank, Verify and Write, the identification check and the script
// pieces many modules list. The family's engines are built on these pieces: the
// 40-pin parallel engine (parallel_engine.h) and the 128-byte-page flash engine
// (page_flash_engine.h); a module with a sequence of its own builds it from them,
// handing the page loops its own SetAddress and its own way into read mode (see
// is89c5x.cpp).
#include <cstdint>
#include <functional>
#include <span>

namespace mcs51 {

// ---------------------------------------------------------------- design commands

// Commands of the parallel designs beyond the core ones.
enum Mcs51DesignOpcode : uint8_t {
  CmdBusPut = 0x21,       // (0x21, value): drive value on P0 (socket pins 32-39)
  CmdBusSample = 0x22,    // read P0 once into the reply
  CmdPin20Sample = 0x25,  // 20-pin layout: read P1 (socket pins 22-29) into the reply
  CmdPin20Put = 0x26,     // (0x26, value): 20-pin layout: drive value on P1
};

// Set-up pairs of the SM59 in-system cable designs ("sm59r16a2isp.bit",
// "sm59d04isp40.bit"), queued at init with the value 8.
enum Sm59IspOpcode : uint8_t {
  CmdSm59IspSetupA = 0x4A,
  CmdSm59IspSetupB = 0x4B,
};

// Bus modes (SetBusMode) of the parallel designs.
constexpr uint8_t kBusModeRead = 7;    // reading; CmdReply256 alone reads a 256-byte page
constexpr uint8_t kBusMode20Pin = 9;   // 20-pin layout: reading, erasing, locking
constexpr uint8_t kBusModeDrive = 15;  // driving the data bus: write, erase, lock, configuration

void PutDataBus(uint8_t value);
void SampleDataBus();
void PutPin20Data(uint8_t value);
void SamplePin20Data();
// Sends the queue first when `room` more bytes (packet fillers included) would
// not fit in the command buffer; a long run of steps so goes out in pieces that fit.
void FlushUnlessRoomFor(int32_t room);

// ---------------------------------------------------------------- socket pins

// A 40-pin chip fills the socket: chip pin k is socket pin k.
enum Mcs51Pin40 : int32_t {
  kPinRst = 9,
  kPinP30 = 10,
  kPinP31 = 11,
  kPinP33 = 13,
  kPinP34 = 14,
  kPinP35 = 15,
  kPinP36 = 16,
  kPinP37 = 17,
  kPinXtal2 = 18,
  kPinXtal1 = 19,
  kPinP26 = 27,
  kPinP27 = 28,
  kPinPsen = 29,
  kPinAleProg = 30,
  kPinEaVpp = 31,
  kPinVcc40 = 40,
};

// A 20-pin chip (2051 kind) sits at socket pins 11-30: chip pin k is socket pin k + 10.
enum Mcs51Pin20 : int32_t {
  kPin20RstVpp = 11,
  kPin20P30 = 12,
  kPin20Busy = 13,  // P3.1 ready/busy
  kPin20Xtal2 = 14,
  kPin20Xtal1 = 15,  // one pulse steps the chip's address counter
  kPin20Prog = 16,   // P3.2 program strobe
  kPin20P33 = 17,
  kPin20P34 = 18,
  kPin20P35 = 19,
  kPin20Gnd = 20,
  kPin20P37 = 21,
  kPin20Vcc = 30,
};

// Sets pins by a level string of the mode tables: levels[i] is 'H' (SetPinHigh),
// 'L' (SetPinLow) or '.' (left alone) for pins[i]; "LL.HH" over {27, 28, 13, 16, 17}.
void SetPinLevels(std::span<const int32_t> pins, const char* levels);

// ---------------------------------------------------------------- programming mode

// RST high, PSEN low, ALE/PROG high, EA/VPP high: the pins of programming mode.
void SetControlPins();
// XTAL2 and XTAL1 released.
void ReleaseXtalPins();
// How the 40-pin entries end: bus mode 7, the XTAL pins released, the clock on
// XTAL1, VPP off, the control pins, and the queue sent.
void StartProgramClock();
// VPP, then VCC routed off.
void SuppliesOff();

// ---------------------------------------------------------------- package

// Design, supply pins and contact mask of a socket package.
struct SocketPackage {
  const char* bitFile;
  int32_t gndPin;
  int32_t vccPin;
  int32_t vppPin;
  uint64_t contactMask;  // bit p-1 = socket pin p
};

// Whether the device name carries the 44-pin adapter's marker ("*P44" or "*Q44").
bool OnAdapter44();
// The standard choice of the 40-pin designs: DIP40 "qel6620.bit" (20, 40, 31, socket
// pins 1-40) or, on the 44-pin adapter, "qel6620at51plcc44.bit" (20, 42, 33, socket
// pins 1-40 except 10, 21 and 32).
SocketPackage StandardSocketPackage();
// Loads the package's design, then writes gndPin, vccPin, vppPin and contactMask.
void UseSocketPackage(const SocketPackage& package);

// ---------------------------------------------------------------- address

// First socket pin of address bits 8.. (P2.0-P2.5 carry bits 8-13).
constexpr int32_t kAddressHighFirstPin = 21;

// Queues address bits 0-7 on port 0 and `highBits` bits from bit 8 on socket
// pins 21.. (one SetPinLevel each, in bit order); returns the low byte for the
// module's address shadow.
uint8_t PutAddressBits(int32_t address, int32_t highBits);
// Queues one further address bit on its pin (nothing when pin is 0).
void PutAddressBit(int32_t address, int32_t bit, int32_t pin);
// The shadow's next value (wrapping within 8 bits), queued on port 0.
uint8_t StepAddressLow(uint8_t addressLow);

// ---------------------------------------------------------------- compare

// Index of the first of `count` bytes that differs from `expected` (null: from
// 0xFF), or -1 when all match.
int32_t FirstMismatch(const uint8_t* got, const uint8_t* expected, int32_t count);
// errorFlag 1 with the failing buffer address and the byte read.
void RecordMismatch(int32_t address, uint8_t data);
// Bytes of the page at `page` that belong to a code area ending at `lastAddress`.
int32_t PageBytes(int32_t page, int32_t lastAddress, int32_t pageSize);

// ---------------------------------------------------------------- identification and choices

// True when expectedId byte 0 is 0 or chipId bytes 0 and 1 equal expectedId's.
bool IdentificationMatches();
// Lock bits a lock choice programs in order: 0 = bit 1, 1 = bits 1 and 2, 2 and up
// = bits 1, 2 and 3 (a choice below 0 programs bit 1).
int32_t LockBitCount(int32_t choice);

// Option words the 8051 modules read: the first and second choice lists.
constexpr int32_t kLockChoiceWord = 128;   // "$Radio1:" lock modes
constexpr int32_t kSpeedChoiceWord = 129;  // "$Radio2:" programming speed

// Script pieces the 8051 modules share, joined with a module's own lines by
// JoinScript: the operations of the modules without a configuration write, up to
// the head of the disabled list (the module's disabled codes follow), and the
// lock choice of the AT89 parallel modules.
inline constexpr const char* kStandardOperations[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security", "$DisTool:",
};
inline constexpr const char* kAt89LockChoice[] = {
    "$Radio1:01,Lock(加密方式)", "1 No MOVC(禁止)", "2 No read(禁止读)", "3 No ext code",
};

// Each 256-byte page of a read, from the start of the code area.
constexpr int32_t kPageSize = 256;

// ---------------------------------------------------------------- page loops

// The module's SetAddress, or any step that takes a buffer address.
using AddressStep = std::function<void(int32_t address)>;
// The module's way into read mode at address 0; false when the operation stops
// there (after a failed power check nothing more is sent).
using ReadModeEntry = std::function<bool()>;

// The 256-byte pages from `from` up to `to` (exclusive), each addressed, read into
// the reply buffer and compared with `expected` (null: 0xFF) up to `to`; with
// `showProgress` each page's address is shown first. At the first byte that
// differs the mismatch is recorded and its address shown; returns false then.
bool ComparePages(const AddressStep& setAddress, int32_t from, int32_t to, const uint8_t* expected,
                  bool showProgress = true);
// Blank (expected null) or Verify of the code area 0..lastAddress: read mode, the
// pages compared, the supplies off either way; when all match, errorFlag 0 and
// the progress cleared.
void CompareCodeArea(const ReadModeEntry& enterReadMode, const AddressStep& setAddress, int32_t lastAddress,
                     const uint8_t* expected);
// The 256-byte pages from `from` up to `to` (exclusive), each shown, addressed and
// read into buffer + its address.
void ReadPages(const AddressStep& setAddress, uint8_t* buffer, int32_t from, int32_t to);
// Read of the code area 0..lastAddress: read mode, the pages, the progress
// cleared and the supplies off.
void ReadCodeArea(const ReadModeEntry& enterReadMode, const AddressStep& setAddress, uint8_t* buffer,
                  int32_t lastAddress);
// Write of the code area 0..lastAddress one byte at a time, in programming mode
// with VPP on: every `blockSize` bytes the queue goes out, the address is shown
// and set again in whole; `programByte` programs the byte at an address and steps
// the address. Then the queue goes out, the progress is cleared and the supplies
// go off.
void WriteByteBlocks(const AddressStep& setAddress, const AddressStep& programByte, int32_t lastAddress,
                     int32_t blockSize);
// With signature mode set: one block read, then the first byte of pages 0, 1 and
// 2 into chipId, and VCC off.
void ReadSignaturePages(const AddressStep& setAddress);

}  // namespace mcs51
