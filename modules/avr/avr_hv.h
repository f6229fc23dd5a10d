#pragma once
// The AVR high-voltage parallel engine: what the modules of the control-line
// designs share (AvrHv, AtMegaHv, AtMega163Hv, AtTiny2313Hv, AtMega162Hv,
// AtMega161Hv, AtTiny28Hv, At90S8515Hv, At90S8535Hv, At90S2333Hv).
//
// 12 V on RESET puts the chip into programming mode; the loaded design drives the
// chip's parallel programming interface through numbered control lines (the
// programmer register RegControlLines: the line number drives a line low, the
// number | 0x80 high), puts bytes on the chip's data bus through port 0 and
// samples the bus with CmdSampleBus. A byte on the bus is latched on an XTAL1
// pulse as an address byte (XA1, XA0 low), a data byte (XA0 high) or a command
// byte (XA1 high); BS1 picks the high byte; a WR pulse starts the programming
// cycle of the loaded command; a PAGEL pulse latches a loaded word into the
// chip's page buffer. Every programming cycle is followed by a fixed wait: no
// module of the family watches RDY/BSY.
//
// A module is its rows, scripts and operations, built from these steps; its
// HvTraits row says what its designs and its protocol do differently: where the
// design wants its CmdHvStep, whether the flash word read sends the queue before
// its samples, the programming wait, the lines that latch the page buffer and
// select the second fuse byte, when the EEPROM high address byte is loaded, and
// its way into programming mode (a hook).
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "link/protocol/command_stream.h"
#include "modules/avr/avr_family.h"
#include "modules/common/module_runner.h"

namespace avr {

// ---------------------------------------------------------------- vocabulary

// The control lines of the high-voltage parallel designs (RegControlLines).
enum HvLine : uint8_t {
  HvLineBusRead = 1,     // high: the programmer releases the data bus and the chip drives it
  HvLineOe = 2,          // OE, active low: the chip puts the selected byte on the bus
  HvLineWr = 3,          // WR: a low-then-high pulse starts the programming cycle
  HvLineBs1 = 4,         // BS1: the high byte (address, data, fuse) when high
  HvLineXa0 = 5,         // XA0
  HvLineXa1 = 6,         // XA1
  HvLineXtal1 = 7,       // XTAL1: a high-then-low pulse latches the byte on the bus
  HvLineResetLevel = 8,  // low while the supplies come up, high once VPP is routed
  HvLinePagel = 9,       // PAGEL: a high-then-low pulse latches the loaded word into the page buffer
  HvLineBs2 = 10,        // BS2: second byte select (extended fuse, high fuse)
};

// A design command of the high-voltage parallel designs, queued at fixed points
// of the stream (before command and data loads, at the start of a flash word
// read, in the entry); the modules rely only on its position.
constexpr uint8_t CmdHvStep = 0x34;

// The commands of "qel6620.bit" (a design of the 8051 family too) with which the
// pin-map modules drive the chip's data bus, and its bus modes there.
enum Qel6620Opcode : uint8_t {
  CmdQel6620BusSample = 0x25,  // the bus level joins the reply
  CmdQel6620BusPut = 0x26,     // (0x26, byte): the byte on the chip's data bus
};

// The chip's high-voltage programming commands (loaded with a command load).
enum AvrCommand : uint8_t {
  AvrCmdChipErase = 0x80,
  AvrCmdWriteFuse = 0x40,  // fuse byte chosen by BS1/BS2
  AvrCmdWriteLock = 0x20,
  AvrCmdWriteFlash = 0x10,
  AvrCmdWriteEeprom = 0x11,
  AvrCmdReadSignature = 0x08,  // signature byte (BS1 low) or calibration byte (BS1 high)
  AvrCmdReadFuseLock = 0x04,   // fuse and lock bytes chosen by BS1/BS2
  AvrCmdReadFlash = 0x02,
  AvrCmdReadEeprom = 0x03,
};

// BS1 and BS2 levels that select a fuse or lock byte for reading.
struct FuseSelect {
  bool bs1;
  bool bs2;
};
constexpr FuseSelect kReadFuseLow = {false, false};
constexpr FuseSelect kReadFuseHigh = {true, true};
constexpr FuseSelect kReadFuseExtended = {false, true};
constexpr FuseSelect kReadLock = {true, false};

// The supply levels of the family, in millivolts.
constexpr int32_t kHvVppMillivolts = 12000;
constexpr int32_t kHvWriteVccMillivolts = 5000;
constexpr int32_t kHvReadVccMillivolts = 4400;

// Option word 64 and up: buffer addresses that receive calibration bytes.
constexpr int32_t kCalibrationTargetWord = 64;

// Contact-mask bits of socket pins first..last (bit p-1 = socket pin p).
constexpr uint64_t SocketPins(int first, int last) {
  uint64_t mask = 0;
  for (int pin = first; pin <= last; ++pin) mask |= uint64_t{1} << (pin - 1);
  return mask;
}

// ---------------------------------------------------------------- option script pieces

// The oscillator lists of the "$Radio1:" block (item k stands for CKSEL value k).
inline constexpr const char* kHvOscillatorList1[] = {
    "$Radio1:01,CKSEL(振荡方式)", "Ext Clock(外部提供)", "1.???",           "2.Int RC(内部RC)",
    "3.Int 128K RC",              "4.Low-Crystal",       "5.Low-Crystal",   "6.Full Swing Cry",
    "7.Full Swing Cry",           "8.Low Power Cry",     "9.Low Power Cry", "a.Low Power Cry",
    "b.Low Power Cry",            "c.Low Power Cry",     "d.Low Power Cry", "e.Low Power Cry",
    "f.Low Power Cry",
};
inline constexpr const char* kHvOscillatorList2[] = {
    "$Radio1:01,CKSEL(振荡方式)", "Ext Clock(外部提供)",  "1.Int RC(内部RC)",     "2.Int RC(内部RC)",
    "3.Int RC(内部RC)",           "4.Int RC(内部RC)",     "5.Ext RC(外部RC)",     "6.Ext RC(外部RC)",
    "7.Ext RC(外部RC)",           "8.Ext RC(外部RC)",     "9.Ext Low-Crystal",    "a.Ext Cr/Ce(外部晶陶)",
    "b.Ext Cr/Ce(外部晶陶)",      "c.Ext Cr/Ce(外部晶陶)", "d.Ext Cr/Ce(外部晶陶)", "e.Ext Cr/Ce(外部晶陶)",
    "f.Ext Cr/Ce(外部晶陶)",
};

// The title of the calibration-address block ("$Gridw:"); each pair below it is a
// caption and the default address "0FFFFF" (not used).
inline constexpr const char* kHvCalibrationTitle = kCalibrationTitle;

// The fuse rows of the ATmega8 kind (fuse low in word 0, fuse high in word 1) up
// to SPIEN, and the six lock rows on word 2 or 3, which end the groups.
inline constexpr const char* kHvAtMega8FuseRows[] = {
    "n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02", "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
    "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08", "n=SUT0,v=0,a=0,b=4",             "n=SUT1,v=1,a=0,b=5",
    "n=BODEN,v=1,a=0,b=6",             "n=BODLEV,v=1,a=0,b=7",           "n=BOOTRST,v=1,a=1,b=0",
    "n=BOOTSZ0,v=0,a=1,b=1",           "n=BOOTSZ1,v=0,a=1,b=2",          "n=EESAVE,v=1,a=1,b=3",
    "n=CKOPT,v=1,a=1,b=4",             "n=SPIEN(ISP),v=0,a=1,b=5,0=En ISP,1=No ISP",
};
inline constexpr const char* kHvLockRowsWord2[] = {
    "n=LB1,v=0,a=2,b=0",   "n=LB2,v=0,a=2,b=1",   "n=BLB01,v=0,a=2,b=2",
    "n=BLB02,v=0,a=2,b=3", "n=BLB11,v=0,a=2,b=4", "n=BLB12,v=0,a=2,b=5",
};
inline constexpr const char* kHvLockRowsWord3[] = {
    "n=LB1,v=0,a=3,b=0",   "n=LB2,v=0,a=3,b=1",   "n=BLB01,v=0,a=3,b=2",
    "n=BLB02,v=0,a=3,b=3", "n=BLB11,v=0,a=3,b=4", "n=BLB12,v=0,a=3,b=5",
};

// ---------------------------------------------------------------- state and traits

// What an init fixed of the selected chip: pins, sizes, page sizes, contact mask.
struct HvChip {
  int32_t vppPin = 0;
  int32_t vccPin = 0;
  int32_t gndPin = 0;
  int32_t codeLast = 0;    // last flash byte index
  int32_t dataLast = 0;    // last EEPROM byte index (0: no EEPROM)
  int32_t flashPage = 0;   // flash page in bytes (page-writing modules)
  int32_t eepromPage = 0;  // EEPROM page in bytes (page-writing modules)
  uint64_t contactMask = 0;
  int32_t codeSize = 0;  // codeLast + 1: where the EEPROM window begins in the buffer
};

struct HvState;

// The lines that end the idle levels of an entry after BusRead, OE, WR, XTAL1,
// XA0, XA1, the reset level and BS1.
enum class HvIdleTail {
  None,          // designs of eight lines
  Bs2,           // BS2 low
  Bs2AndLatch,   // BS2 low, then the latch line (PAGEL) low
};

struct HvTraits {
  bool stepBeforeEveryLine;  // a CmdHvStep before every control-line write
  bool stepInBusRead;        // SetBusRead puts a CmdHvStep before its line write
  bool flushInWordRead;      // the flash word read sends the queue before its two samples
  uint8_t waitProgramOpcode;  // WaitProgram: this wait command ...
  int32_t waitProgramCount;   // ... this many times
  uint8_t latchLine;         // the line pulsed to latch the page buffer (PAGEL)
  uint8_t bs2Line;           // the line that selects the second fuse byte (BS2)
  bool eepromReadHighAlways;   // the EEPROM byte read loads the high address byte for every chip,
  bool eepromWriteHighAlways;  // ... and the byte write; else only when dataLast is above 255
  bool signatureBusLinePlain;  // the signature read sets BusRead directly, not through SetBusRead
  bool signatureBs1BeforeAddress;  // the signature read also sets BS1 low before its address
  // Into programming mode: one power cycle begins; false when the chip cannot be
  // entered (the entry has reported it).
  bool (*enter)(HvState& st);
};

// The protocol of the ATmega and AVR parallel modules (PAGEL latches, BS2 the
// second fuse byte, four 1 ms waits a program step); each enters its own way.
constexpr HvTraits HvPagelTraits(bool (*enter)(HvState& st)) {
  return {.stepBeforeEveryLine = false,
          .stepInBusRead = false,
          .flushInWordRead = true,
          .waitProgramOpcode = CmdWait1ms,
          .waitProgramCount = 4,
          .latchLine = HvLinePagel,
          .bs2Line = HvLineBs2,
          .eepromReadHighAlways = true,
          .eepromWriteHighAlways = true,
          .signatureBusLinePlain = false,
          .signatureBs1BeforeAddress = false,
          .enter = enter};
}

struct HvState : ModuleCallState {
  const HvTraits* traits = nullptr;  // set by the init
  HvChip chip;
  std::array<uint8_t, 4> fuseBytes = {};  // last read: fuse low, fuse high, extended fuse, lock
  int32_t readVccMillivolts = 0;
  int32_t writeVccMillivolts = 0;
};

// ---------------------------------------------------------------- primitives

void HvLineLow(const HvState& st, uint8_t line);
void HvLineHigh(const HvState& st, uint8_t line);
void HvSetLine(const HvState& st, uint8_t line, bool high);
// BusRead high (the chip drives the bus) or low.
void HvSetBusRead(const HvState& st, bool chipDrives);
// The byte on port 0, then an XTAL1 pulse.
void HvClockByte(const HvState& st, uint8_t value);
void HvLoadAddress(const HvState& st, uint8_t value);
void HvLoadData(const HvState& st, uint8_t value);
void HvLoadCommand(const HvState& st, uint8_t command);
// One sample of the data bus joins the reply.
void HvSampleBus();
void HvWaitProgram(const HvState& st);
// The VPP sources off, then VCC (the supplies-off service).
void HvPowerOff();
// `count` XTAL1 pulses (high, low).
void HvPulseXtal1(const HvState& st, int32_t count);
// The idle levels of an entry: BusRead low, OE low, WR (high or low), XTAL1 low,
// XA0 low, XA1 low, the reset level low, BS1 low, then the tail.
void HvSetIdleLevels(const HvState& st, bool wrHigh, HvIdleTail tail);
// The entry once GND and VCC are routed: the bus to the programmer, the idle
// levels with BS2 and PAGEL, ten XTAL1 pulses, VPP and the reset level, 10 ms.
void HvEnterAfterSupplies(const HvState& st);
// WR low, WR high.
void HvPulseWr(const HvState& st);
// `count` CmdWait1ms.
void HvWaitTicks(int32_t count);

// ---------------------------------------------------------------- reads

// One flash word: its low, then its high byte join the reply.
void HvReadFlashWord(const HvState& st, int32_t byteAddress);
// One EEPROM byte joins the reply.
void HvReadEepromByte(const HvState& st, int32_t address);
// Signature byte i (BS1 low) joins the reply; with bs1High the calibration byte.
void HvReadSignatureByte(const HvState& st, int32_t index, bool bs1High);
void HvReadSignatureByte(const HvState& st, int32_t index);
// Calibration byte i: the signature command with BS1 high, OE low again after the sample.
void HvReadCalibrationByte(const HvState& st, int32_t index, bool flushBeforeSample);

// ---------------------------------------------------------------- operation pieces

// After the entry and the power check: BusRead high and the blocks of `blockBytes`
// (word reads, one reply each) every `stepBytes` while off < codeLast, compared
// with `expected` (null: every byte 0xFF). The first difference sets errorFlag,
// errorAddress (the buffer index) and errorData and powers off; all equal:
// errorFlag 0, power off.
void HvCompareFlash(HvState& st, int32_t blockBytes, int32_t stepBytes, const uint8_t* expected);
// After the entry and the power check: BusRead high, 64-byte blocks straight into
// the buffer, then power off.
void HvReadFlash(HvState& st);
// After the entry and the power check: BusRead high, 64-byte blocks of EEPROM
// bytes into the data window; the bar at a × scale; `endProgress` at the end;
// then power off.
void HvReadEeprom(HvState& st, int32_t scale, int32_t endProgress);
// After the entry and the power check: the flash pages, each word latched into
// the page buffer and each page programmed with a WR pulse and `waitTicks` ms,
// one flush per page; ends with the bar closed, supplies still on.
void HvWriteFlashPages(HvState& st, int32_t waitTicks);
// After the entry and the power check: the EEPROM pages as the flash pages; the
// write command once before the loop or once per page; the bar at a × scale
// before each page (progressFirst) or at a after it. Ends after the last page's
// flush, supplies on.
void HvWriteEepromPages(HvState& st, int32_t waitTicks, bool commandOnce, bool progressFirst, int32_t scale);
// After the entry and the power check: every EEPROM byte from the data window in
// a programming cycle of its own, flushed after each address whose low byte is 0
// (with the bar at it when `progress`) and at the end; supplies on.
void HvWriteEepromBytes(HvState& st, bool progress);
// BusRead low, OE high, the chip-erase command and its WR pulse (the wait is the caller's).
void HvChipErase(const HvState& st);
// OE high, BS1 low, the command, the data byte, a WR pulse and WaitProgram: a lock
// byte (and the fuse byte of the AT90S chips).
void HvWriteByteCommand(const HvState& st, uint8_t command, uint8_t value);
// The fuse-write command, the data byte, the select lines set in the order given,
// and a WR pulse.
struct LineLevel {
  uint8_t line;
  bool high;
};
void HvFuseWrite(const HvState& st, uint8_t value, std::initializer_list<LineLevel> select);
// BusRead low, OE high, HvFuseWrite, WaitProgram, OE low: the body of a power
// cycle that writes one fuse byte.
void HvFuseWriteCycleBody(const HvState& st, uint8_t value, std::initializer_list<LineLevel> select);
// The fuse-and-lock read of the ATmega designs, in one power cycle begun by the
// caller: the read command, then one sample per selection (BS1, BS2 set before it
// when `selectFirst` or after the first), OE high, power off and the reply. With
// bs2AgainAfterCommand BS2 is set low again after the command. The bytes land in
// replyBuffer[0 ..].
void HvReadFuseBytes(const HvState& st, std::initializer_list<FuseSelect> selects, bool selectFirst,
                     bool bs2AgainAfterCommand);
// Signature bytes 0, 1, 2 (the module's own read given), power off, one reply:
// chipId[0..2].
void HvReadSignature(const HvState& st, void (*readByte)(const HvState& st, int32_t index));
// `count` power cycles, each through the module's entry, reading calibration
// byte i; then one reply: the bytes in replyBuffer[0 ..]. False when an entry failed.
bool HvReadCalibrationCycles(HvState& st, int32_t count, bool flushBeforeSample);
// Copies a calibration byte to the buffer address of an option word when it is
// above 0 and at most codeLast + dataLast (0x0FFFFF, "not used", never is) and
// logs "Copied calibration <name> to buffer:0x%05X" (or, without a name,
// "Copied calibration to buffer:0x%05X").
void HvCopyCalibration(HvState& st, uint8_t value, int32_t targetWord, const char* name);

// Enter, then a second enter, each with its power check, and the lock byte:
// the Lock of the modules that enter twice. A VCC level other than 0 is set right
// after the first entry. A second entry that fails leaves no supply on.
void HvLockTwice(HvState& st, uint8_t lockByte, int32_t vccAfterFirstEntry = 0);

// The module's entry once more, inside the power cycle of the entry before it
// (VPP still on RESET); when it fails, VPP, then VCC, go off. False when it failed.
bool HvEnterAgain(HvState& st);

// The module's entry and the power check; false when either failed (the operation
// then ends where it stands).
bool HvEnterChecked(HvState& st);
// The whole flash compared with 0xFF in blocks of 64 (Blank), with the buffer in
// blocks of 32 (Verify), read into the buffer (Read), and the EEPROM read into the
// data window (ReadData): each its own power cycle through the module's entry,
// for the modules that neither check a signature nor change the level first.
void HvBlankCheck(HvState& st);
void HvVerify(HvState& st);
void HvRead(HvState& st);
void HvReadData(HvState& st);

// The chip erase in a power cycle of its own: the entry, VPP routed once more, the
// power check, the erase command and its WR pulse, `waitCount` waits, power off.
void HvChipEraseCycle(HvState& st, uint8_t waitOpcode, int32_t waitCount);
// The flash pages in a power cycle of their own (`waitTicks` ms a page).
void HvWriteFlash(HvState& st, int32_t waitTicks);
// The lock byte in a power cycle of its own.
void HvLock(HvState& st, uint8_t lockByte);
// The three signature bytes in a power cycle of their own (the power check after
// the entry when `powerCheck`), logged as "ID: %02x,%02x,%02x"; nothing compared.
void HvReadId(HvState& st, bool powerCheck);
// The EEPROM byte by byte in a power cycle of its own; with `progress` the bar at
// every 256th byte and at the end.
void HvWriteDataBytes(HvState& st, bool progress);
// The lock byte of an AT90S lock mode (choice word 128): 0 both lock bits
// programmed (0x00), 1 lock bit 1 (0x04), 2 lock bit 2 (0x02), 3 none (0x06); any
// other mode 0x00.
uint8_t HvLockByteOfMode(uint32_t mode);

// ---------------------------------------------------------------- packages

// Where a package row puts the chip in the placement view.
enum class HvPlacement {
  None,
  Dip,           // ShowDipPlacement(arg)
  ByCode,        // ShowPlacementByCode(arg)
  RotatedDip40,  // ShowSocketPlacement(1, 40, 0, 1): a 40-pin chip turned end for end
  Picture,       // ShowPlacementPicture("P44.bmp")
};

// Which programmer models a package row serves.
enum class HvModels { All, Qel7720On, BeforeQel7720 };

// A row of a package table ("pkg="): the design, the placement and, when vppPin is
// not 0, the pins and contact mask that replace the sub-type row's.
struct HvPackage {
  int32_t pkg;
  HvModels models;
  const char* design;  // null: none is loaded
  bool designAfterPlacement;
  HvPlacement placement;
  int32_t placementArg;
  int32_t vppPin, vccPin, gndPin;
  uint64_t contactMask;
  // Not null: on models before the QEL7720 this message is shown and the chip is
  // not served.
  const char* olderModelRefusal;
};

// The row of `pkg` for the connected model; null when the table has none.
const HvPackage* FindHvPackage(std::span<const HvPackage> packages, int32_t pkg);
// The package's pins and mask into the chip (when it gives them).
void ApplyHvPackagePins(HvChip& chip, const HvPackage& package);
// Loads the package's design and shows its placement, in the package's order.
void ShowHvPackage(const HvPackage& package);
// "len=", "fps=", "ee=", "eps=": each value above 0 replaces its field (codeLast
// = len - 1, flashPage = fps, dataLast = ee - 1, eepromPage = eps).
void ApplyHvSizeKeys(HvChip& chip);

// A sub-type row of the modules that take their pins from a package table.
struct HvPackageRow {
  const char* name;
  int32_t vppMillivolts;
  int32_t vppPin, vccPin, gndPin;
  int32_t codeLast, dataLast, eepromPage, flashPage;
  uint64_t contactMask;
};
// The chip of such a row in `package`: the row's pins and sizes, the package's
// pins (ApplyHvPackagePins), the device line's sizes (ApplyHvSizeKeys), codeSize.
HvChip HvChipInPackage(const HvPackageRow& row, const HvPackage& package);

// ---------------------------------------------------------------- binding

// DeviceOut of the chip: its code area, the EEPROM window after it, bytes, its
// ground pin and contact mask.
void HvFillDeviceOut(uint32_t* words, const HvChip& chip);

// Whether the chip's areas and their loops stay inside the code buffer: the code
// area with a page or a 64-byte block beyond it, and the data window after it.
bool HvAreasFit(const HvChip& chip);

}  // namespace avr
