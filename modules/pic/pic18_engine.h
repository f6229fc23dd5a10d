#pragma once
// The engine of the PIC18 modules that program through the chips' serial
// programming interface: a 4-bit command followed by a 16-bit operand, MCLR at
// VPP. The PIC18 designs ("pic18isp.bit", "pic18dip40.bit" ...) take the command
// on port 0 and the operand's low and high byte on ports 1 and 3; a rising control
// line 1 starts a transfer; line 3 chooses the direction (high: an operand goes
// out, low: 8 bits come in, which CmdSamplePins adds to the reply); line 4 is held
// high through a programming wait; line 2 is only ever driven low.
//
// Members, one Pic18Traits row each:
//  - Pic18Fxx2 ("P18FXX2") and its twin Pic18F4xxx ("P18F4XXX"): the flash chips,
//    with the device-ID check, bulk erase, data EEPROM and configuration bytes;
//  - Pic18Cxxx ("P18CXXX"): the one-time-programmable chips, a word at a time.
// What tells them apart: the wait inside a transfer, the order of the programming
// hold, the program-mode entry, the levels, the ID check and the data window. Each
// operation is one programming cycle: it enters program mode (VCC, then VPP),
// works and routes VPP and then VCC off.
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace pic {

namespace pic18 {

// ---------------------------------------------------------------- the chips' commands

// The 4-bit commands of the serial programming interface.
enum Pic18Command : uint8_t {
  Pic18Core = 0x0,              // core instruction: the operand is the instruction word
  Pic18ShiftOutTablat = 0x2,    // TABLAT shifted out (8 bits in)
  Pic18TableRead = 0x9,         // table read, post-increment (8 bits in)
  Pic18TableWrite = 0xC,        // table write
  Pic18TableWriteNext = 0xD,    // table write, post-increment by 2
  Pic18TableWriteProgram = 0xF, // table write, start programming
};

// Control lines of the PIC18 designs.
enum Pic18Line : uint8_t {
  LineStart = 1,     // rising: a transfer starts
  LineUnused = 2,    // driven low at the flash chips' entry
  LineOperand = 3,   // high: an operand goes out; low: 8 bits come in
  LineHold = 4,      // high through a programming wait
};

// Core instruction words (PIC18 encodings, SFRs in the access bank).
constexpr uint16_t MovLw(uint32_t k) { return static_cast<uint16_t>(0x0E00 | (k & 0xFF)); }
enum Pic18Instruction : uint16_t {
  InsNop = 0x0000,
  InsMovwfTblptrU = 0x6EF8,
  InsMovwfTblptrH = 0x6EF7,
  InsMovwfTblptrL = 0x6EF6,
  InsMovwfEeadr = 0x6EA9,
  InsMovwfEeadrH = 0x6EAA,
  InsMovwfEedata = 0x6EA8,
  InsMovwfEecon2 = 0x6EA7,
  InsMovwfTablat = 0x6EF5,
  InsSetEepgd = 0x8EA6,   // BSF EECON1, 7: program or configuration memory
  InsClearEepgd = 0x9EA6, // BCF EECON1, 7: data EEPROM
  InsSetCfgs = 0x8CA6,    // BSF EECON1, 6: configuration space on
  InsClearCfgs = 0x9CA6,  // BCF EECON1, 6
  InsSetWrerr = 0x86A6,   // BSF EECON1, 3: the write set-up of the PIC18Fxx2
  InsSetWren = 0x84A6,    // BSF EECON1, 2
  InsClearWren = 0x94A6,  // BCF EECON1, 2
  InsSetWr = 0x82A6,      // BSF EECON1, 1: the EEPROM write starts
  InsSetRd = 0x80A6,      // BSF EECON1, 0: the EEPROM read
  InsMovfEedata = 0x50A8, // MOVF EEDATA, W
  InsMovfEecon1 = 0x50A6, // MOVF EECON1, W
  InsIncfTblptrL = 0x2AF6,
  InsGotoFirst = 0xEF00,  // GOTO 0x100000, first word
  InsGotoSecond = 0xF800, // its second word
};

// Chip addresses.
inline constexpr uint32_t kIdLocations = 0x200000;
inline constexpr uint32_t kConfigBytes = 0x300000;
inline constexpr uint32_t kDeviceId = 0x3FFFFE;
inline constexpr uint32_t kEraseLow = 0x3C0004;
inline constexpr uint32_t kEraseHigh = 0x3C0005;

inline constexpr int32_t kBlockBytes = 64;  // bytes read per reply
inline constexpr int32_t kOldDataStart = 0x4200;

// ---------------------------------------------------------------- rows, packages, traits, state

struct Pic18Row {
  const char* name;
};
// Every chip is row 0: its sizes come from the device line.
inline constexpr Pic18Row kPic18Rows[] = {{"all"}};

// A "pkg=" value (or the in-system cable): placement, design, pins, contact test.
struct Pic18Package {
  int32_t key;            // "pkg="; 0: the in-system cable ("isp=" not 0)
  int32_t placementCode;  // ShowPlacementByCode; 0: the picture, or none
  const char* picture;    // ShowPlacementPicture; null: none
  const char* bitFile;
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
};

// The flash chips' packages whose pins and contact tests the twins share.
inline constexpr Pic18Package kPic18Isp = {0, 0, nullptr, "pic18isp.bit", 22, 21, 0, 0};
inline constexpr Pic18Package kPic18Plcc44 = {44, 0, "p44b.bmp", "pic18plcc44.bit", 22, 11, 10,
                                              SocketPinsOf({10, 11, 16, 19, 22})};
inline constexpr Pic18Package kPic18Qfp44 = {45, 0, "qfp44.bmp", "pic18qfp44.bit", 22, 11, 10,
                                             SocketPinsOf({10, 11, 17, 20, 22})};
inline constexpr Pic18Package kPic18Dip2331 = {29, 34, nullptr, "pic18f2331dip28.bit", 7, 26, 25, 0};
inline constexpr Pic18Package kPic18Dip18 = {18, 29, nullptr, "pic18dip18.bit", 15, 25, 16, 0};

// The wait the design gets between the start of a transfer and what follows it.
struct TransferWait {
  uint8_t command;  // CmdNop or a wait
  int32_t count;
};

enum class IdCheck {
  None,     // always passes, the ID is never read
  Compare,  // the ID read must match the device line's, revision bits 0..4 of DEVID1 aside
  Present,  // with an ID in the device line: the chip must answer with one (not 0xFF, 0xFF)
};

struct Pic18State;

struct Pic18Traits {
  ScriptTable generalLines;
  ScriptTable configGroups;
  std::span<const Pic18Package> packages;
  TransferWait transferWait = {0, 2};
  // The programming hold ends with line 4 low and line 1 low, then one CmdNop
  // (else line 4 low, 50 us, line 1 low).
  bool holdEndsWithNop = false;
  // The program-mode entry: line 2 driven low too; the waits after routing VCC and
  // VPP (0: none); a flush at its end.
  bool entryLowersLine2 = true;
  uint8_t waitAfterVcc = 0;
  uint8_t waitAfterVpp = 0;
  bool entryFlushes = true;
  // The operations set the reading level (read, blank, verify ...) and 5 V
  // (erase and the writes) themselves.
  bool operationsSetLevels = true;
  // The reading VCC level in millivolts: fixed, or 0 for "vcc=" (4400 when absent).
  int32_t readingVcc = 0;
  int32_t vppLevel = 12500;
  // Read, verify, read data and read ID set the reading level before the ID check
  // (and the ID read sets none); else after it, and the ID read sets it itself.
  // Blank and read configuration set it after the check either way.
  bool readingLevelFirst = false;
  IdCheck idCheck = IdCheck::Compare;
  // The data window: after the code when the code reaches the window at 0x4200
  // (else 0x4200), or always from 64 KiB on (after the code when it is longer).
  bool dataAlwaysPast64K = false;
  bool logsRead = false;              // read logs "OK" at its end
  int32_t configReadIdBytes = 8;      // ID locations read after the configuration bytes
  // Erase: the codes the erase choice picks; both bytes of the code written to
  // 0x3C0005 and 0x3C0004 (else the low byte alone to 0x3C0004); the ID checked.
  std::span<const uint16_t> eraseCodes = {};
  bool eraseWritesBothBytes = false;
  bool eraseChecksId = true;
  // Configuration write: GOTO 0x100000 in the set-up; a 10 ms wait after every
  // hold and a flush after every pair.
  bool configGoto = true;
  bool configPairWaits = false;
  // Data EEPROM read: the blocks up to and including the one at the last byte's
  // index (else below it); a core NOP after each byte's read set-up; the log line
  // while the window is at 0x4200 (else "OK,Read EE data to buffer at %06x").
  bool dataReadToLast = false;
  bool dataReadNop = false;
  const char* dataReadLogAt4200 = nullptr;
  // The data EEPROM write of one byte, after its address and value are loaded,
  // up to its 5 ms wait; what follows the last byte before line 3 goes low.
  void (*writeDataByte)(const Pic18State& st) = nullptr;
  void (*finishDataWrite)(const Pic18State& st) = nullptr;
  bool dataWriteClosesProgress = false;
  // The code write of the member (its blocks and holds); null: none.
  void (*write)(Pic18State& st) = nullptr;
};

struct Pic18State : ModuleCallState {
  const Pic18Traits* traits = nullptr;  // the module's row, set by its init
  const Pic18Package* package = nullptr;
  uint64_t contactMask = 0;
  int32_t codeLast = -1;   // "fla=" - 1
  int32_t eeLast = -1;     // "ee=" - 1
  int32_t holdCount = 0;   // 1 ms waits of a programming hold ("dly=", or the write buffer size)
  int32_t dataStart = kOldDataStart;
  int32_t readingVcc = 4400;
  bool isp = false;
  uint8_t work[64] = {};
};

// ---------------------------------------------------------------- init and emitter

// The flash chips' init: row 0 only, "ee=", "fla=", "dly=", the package ("isp=",
// else "pkg="), the design, ground, the levels. A package without a design, or a
// code or data area that leaves the buffer, is refused before anything is sent.
InitResult Pic18FlashInit(Pic18State& st, const Pic18Traits& traits);
// The package "pkg=" names among `packages`; null: none.
const Pic18Package* FindPic18Package(std::span<const Pic18Package> packages, int32_t key);
// Shows the placement, loads the design, routes VPP off and ground.
void BindPackage(Pic18State& st, const Pic18Package& package);
// Whether the code area, read in whole 64-byte blocks, and the data window stay
// inside the buffer.
bool AreasFit(const Pic18State& st);

void Pic18Describe(Pic18State& st, uint32_t* words, ScriptLines* lines);

// ---------------------------------------------------------------- steps

void SendCommand(const Pic18State& st, uint8_t command, uint8_t high, uint8_t low);
void SendCore(const Pic18State& st, uint16_t instruction);
void SendCores(const Pic18State& st, std::initializer_list<uint16_t> instructions);
// One transfer in: 8 bits into the reply.
void ReadByte(const Pic18State& st, uint8_t command);
// Line 3 high, then MOVLW/MOVWF into TBLPTRU, TBLPTRH and TBLPTRL.
void SetTablePointer(const Pic18State& st, uint32_t address);
// Line 4 high, a NOP transfer, holdCount x 1 ms, line 4 low.
void ProgramHold(const Pic18State& st);
void EnterProgramMode(const Pic18State& st);
// The flash chips' write set-up: 0x00 to 0x3C0006 (single-panel writes), then
// program memory (EEPGD set, CFGS cleared).
void SinglePanelWrites(const Pic18State& st);
// The reading VCC level.
void SetReadingLevel(const Pic18State& st);
// The ID check of the module's traits; false ends the operation (errorFlag 1).
bool CheckId(Pic18State& st);

// ---------------------------------------------------------------- handlers

void Pic18Erase(Pic18State& st);
void Pic18Blank(Pic18State& st);
void Pic18Read(Pic18State& st);
void Pic18Verify(Pic18State& st);
void Pic18WriteConfig(Pic18State& st);
void Pic18ReadId(Pic18State& st);
void Pic18ReadConfig(Pic18State& st);
void Pic18ReadData(Pic18State& st);
void Pic18WriteData(Pic18State& st);

}  // namespace pic18

}  // namespace pic
