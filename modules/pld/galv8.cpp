// GalV8: the 20-pin and 24-pin V8 chips (GAL16V8 and GAL20V8 in their plain, A and
// B grades, GAL16V8D, ATF16V8 and ATF20V8) through the design "qel6620.bit".
// Device-line keyword "GAL3M".
//
// The chip is programmed row by row: a six-bit row address on the design's ports
// selects one column of the fuse array, the row's bits go into the chip's shift
// register on pin 19, clocked by pin 18, and a low pulse on pin 21 writes them
// while VPP stands on the chip's VPP pin. Reading loads the row into the register
// (a low pulse on bit 3 of port 2) and shifts it out on pin 22 (20-pin chips) or
// 23 (24-pin chips), sampled before each clock. Further row addresses carry the
// signature (row 32 or 40), the architecture control word (row 60), the security
// bit (row 61) and the bulk erase (row 63).
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pld/pld_entries.h"
#include "modules/pld/pld_family.h"

namespace pld {

char rowBits[kRowBitsSize];

}  // namespace pld

namespace {

using namespace pld;

enum Family : int32_t { FamilyNone = 0, Family20Pin = 1, Family24Pin = 2, Family22V10 = 3 };

struct SubTypeRow {
  const char* name;
  int32_t vppLevel;  // millivolts
  int32_t vppPin;
  int32_t vccPin;  // also the placement code
  int32_t fuseCount;
  int32_t family;
  int32_t columns;  // row addresses of the array, the JEDEC line length
  int32_t terms;    // bits per row
  uint64_t contactMask;
};

constexpr uint64_t kMask20Pin = SocketPins(11, 22) | SocketPins(28, 30);
constexpr uint64_t kMask24Pin = SocketPins(9, 9) | SocketPins(11, 11) | SocketPins(13, 13) | SocketPins(16, 21) |
                                SocketPins(23, 24) | SocketPins(29, 30) | SocketPins(32, 32);

constexpr SubTypeRow kTypeRows[] = {
    {"0:   ", 0, 0, 0, 0, FamilyNone, 0, 0, 0},
    {"1: 16V8 16.5V", 16500, 12, 30, 2194, Family20Pin, 32, 64, kMask20Pin},
    {"2: 16V8A 12V", 12000, 12, 30, 2194, Family20Pin, 32, 64, kMask20Pin},
    {"3: 16V8B 12V", 12000, 12, 30, 2194, Family20Pin, 32, 64, kMask20Pin},
    {"4: 20V8 16.5V", 16500, 10, 32, 2706, Family24Pin, 40, 64, kMask24Pin},
    {"5: 20V8A 12V", 12000, 10, 32, 2706, Family24Pin, 40, 64, kMask24Pin},
    {"6: 20V8B 12V", 12000, 10, 32, 2706, Family24Pin, 40, 64, kMask24Pin},
    // The 22V10 chips have their own modules: this engine has no row protocol for them.
    {"7: 22V10A 12V", 12000, 10, 32, 5828, Family22V10, 44, 132, 0},
    {"8: ATF16V8 12.0V", 12000, 12, 30, 2194, Family20Pin, 32, 64, kMask20Pin},
    {"9: ATF20V8 12.0V", 12000, 10, 32, 2706, Family24Pin, 40, 64, kMask24Pin},
    // Programs at 12 V although its name says 10.0V.
    {"10: GAL16V8D 10.0V", 12000, 12, 30, 2194, Family20Pin, 32, 64, kMask20Pin},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t codeLastAddress = 0;  // set on OpDescribe, the erase's progress scale
};

ModuleState state;

constexpr int32_t kRowSignatureOffset = 8;  // signature fuses from base + 8
constexpr int32_t kRowArchitecture = 60;
constexpr int32_t kRowSecurity = 61;
constexpr int32_t kRowErase = 63;
constexpr int32_t kArchitectureBits = 82;
constexpr int32_t kBufferFill = 6000;  // Read presets fuses 0..5999 to '1'

// The architecture control word: position in the row and the fuse (from the
// configuration base: the array's end) it carries. Positions 9..72 carry none.
struct ArchitectureBit {
  int32_t position;
  int32_t fuse;
};
constexpr ArchitectureBit kArchitectureMap[] = {
    {0, 0},   {1, 1},   {2, 2},   {3, 3},     {4, 145}, {5, 72}, {6, 73}, {7, 74}, {8, 75},
    {73, 76}, {74, 77}, {75, 78}, {76, 79}, {77, 144}, {78, 4},  {79, 5}, {80, 6}, {81, 7},
};

int32_t ConfigBase(const SubTypeRow& row) { return row.columns * row.terms; }

int32_t AddressBit(int32_t row, int32_t bit) { return (row >> bit) & 1; }

// ---------------------------------------------------------------- row primitives

void GalV8PowerUp(const SubTypeRow& row) {
  SetAllPins(1);
  RouteVccToPin(row.vccPin);
  PutCommandByte(CmdWait10ms);
  RouteVppToPin(row.vppPin);
  FlushCommands();
}

void SuppliesOff() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// The bits of rowBits[0 .. count - 1] on pin 19, each clocked by pin 18.
void ShiftRowBits(int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    if (rowBits[k] & 1) {
      SetPinHigh(19);
    } else {
      SetPinLow(19);
    }
    SetPinHigh(18);
    SetPinLow(18);
  }
}

void GalV8WriteRow16(int32_t address, int32_t count) {
  ReleasePin(22, 1);
  PutPortCommand(2, static_cast<uint8_t>(0x1C | AddressBit(address, 5)));
  PutPortCommand(1, static_cast<uint8_t>(((address >> 1) & 15) << 4));
  PutPortCommand(3, static_cast<uint8_t>(8 | (AddressBit(address, 0) ? 4 : 0)));
  ShiftRowBits(count);
  FlushCommands();
  SetPinLow(21);
  for (int i = 0; i < 4; ++i) PutCommandByte(CmdWait10ms);  // 40 ms
  SetPinHigh(21);
  FlushCommands();
}

// Port 1 of the 24-pin chips: ra1..ra4 on bits 2, 3, 4 and 7.
uint8_t Port1Of24Pin(int32_t address) {
  return static_cast<uint8_t>((AddressBit(address, 1) ? 0x04 : 0) | (AddressBit(address, 2) ? 0x08 : 0) |
                              (AddressBit(address, 3) ? 0x10 : 0) | (AddressBit(address, 4) ? 0x80 : 0));
}

void GalV8WriteRow20(int32_t address, int32_t count) {
  PutPortCommand(1, Port1Of24Pin(address));
  PutPortCommand(3, static_cast<uint8_t>(0x10 | (AddressBit(address, 0) ? 8 : 0)));
  PutPortCommand(2, static_cast<uint8_t>(0x28 | AddressBit(address, 5)));
  ShiftRowBits(count);
  SetPinLow(21);
  for (int i = 0; i < 2; ++i) PutCommandByte(CmdWait10ms);  // 20 ms
  SetPinHigh(21);
  FlushCommands();
}

// rowBits[0 .. count - 1] into the row; VPP is on for the write only.
void GalV8WriteRow(const SubTypeRow& row, int32_t address, int32_t count) {
  RouteVppToPin(row.vppPin);
  if (row.family == Family20Pin) GalV8WriteRow16(address, count);
  if (row.family == Family24Pin) GalV8WriteRow20(address, count);
  RouteVppToPin(0);
}

// A row read: the row address on the ports with a low pulse on bit 3 of port 2,
// which loads the row, the output pin released, then one sample before each
// clock; replies of 64 samples land so that sample k is replyBuffer[k], and bit
// `sampleBit` of it is the row's bit k.
void ReadRowBits(uint8_t port1, uint8_t port3, uint8_t port2, int32_t outputPin, uint8_t sampleBit, int32_t count) {
  PutPortCommand(1, port1);
  PutPortCommand(3, port3);
  PutPortCommand(2, port2);
  PutPortCommand(2, port2 & 0xF7);
  PutPortCommand(2, port2);
  ReleasePin(outputPin, 1);
  for (int32_t k = 0; k < count; ++k) {
    PutCommandByte(CmdSamplePins);
    SetPinHigh(18);
    SetPinLow(18);
    if ((k + 1) % 64 == 0 || k == count - 1) ReadReply64(replyBuffer + (k & ~63));
  }
  for (int32_t k = 0; k < count; ++k) rowBits[k] = FuseChar((replyBuffer[k] & sampleBit) != 0);
}

// 20-pin chips: output on pin 22, bit 4 of the samples.
void GalV8ReadRow16(int32_t address, int32_t count) {
  ReadRowBits(static_cast<uint8_t>(((address >> 1) & 15) << 4), static_cast<uint8_t>(AddressBit(address, 0) ? 4 : 0),
              static_cast<uint8_t>(0x18 | AddressBit(address, 5)), 22, 0x10, count);
}

// 24-pin chips: output on pin 23, bit 5 of the samples.
void GalV8ReadRow20(int32_t address, int32_t count) {
  ReadRowBits(Port1Of24Pin(address), static_cast<uint8_t>(AddressBit(address, 0) ? 8 : 0),
              static_cast<uint8_t>(0x28 | AddressBit(address, 5)), 23, 0x20, count);
}

// rowBits[0 .. count - 1] from the row.
void GalV8ReadRow(const SubTypeRow& row, int32_t address, int32_t count) {
  if (row.family == Family20Pin) GalV8ReadRow16(address, count);
  if (row.family == Family24Pin) GalV8ReadRow20(address, count);
}

// ---------------------------------------------------------------- architecture control word

void GalV8WriteArchitecture(const ModuleState& st) {
  const int32_t base = ConfigBase(*st.row);
  for (int32_t k = 0; k < kArchitectureBits; ++k) rowBits[k] = '1';
  for (const ArchitectureBit& bit : kArchitectureMap) rowBits[bit.position] = static_cast<char>(st.buffer[base + bit.fuse]);
  GalV8WriteRow(*st.row, kRowArchitecture, kArchitectureBits);
}

void GalV8ReadArchitecture(const ModuleState& st) {
  const int32_t base = ConfigBase(*st.row);
  GalV8ReadRow(*st.row, kRowArchitecture, kArchitectureBits);
  for (const ArchitectureBit& bit : kArchitectureMap) st.buffer[base + bit.fuse] = static_cast<uint8_t>(rowBits[bit.position]);
}

// Row 60 read: whether each of the 18 mapped bits is '1' (expected null) or
// equals its fuse character.
bool GalV8ArchitectureMatches(const ModuleState& st, const uint8_t* expected) {
  const int32_t base = ConfigBase(*st.row);
  GalV8ReadRow(*st.row, kRowArchitecture, kArchitectureBits);
  for (const ArchitectureBit& bit : kArchitectureMap) {
    const char want = expected == nullptr ? '1' : static_cast<char>(expected[base + bit.fuse]);
    if (rowBits[bit.position] != want) return false;
  }
  return true;
}

// ---------------------------------------------------------------- operations

void GalV8Read(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  GalV8PowerUp(row);
  for (int32_t i = 0; i < kBufferFill; ++i) st.buffer[i] = '1';
  for (int32_t c = 0; c < row.columns; ++c) {
    ShowRunProgress(c * row.terms);
    GalV8ReadRow(row, c, row.terms);
    for (int32_t t = 0; t < row.terms; ++t) st.buffer[t * row.columns + c] = static_cast<uint8_t>(rowBits[t]);
  }
  ShowRunProgress(-1);
  GalV8ReadArchitecture(st);
  GalV8ReadRow(row, row.columns, row.terms);
  for (int32_t j = 0; j < row.terms; ++j) st.buffer[ConfigBase(row) + kRowSignatureOffset + j] = static_cast<uint8_t>(rowBits[j]);
  SuppliesOff();
}

void GalV8Erase(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  GalV8PowerUp(row);
  if (!CheckPowerGood()) return;
  const int32_t step = st.codeLastAddress / 100;
  for (int tries = 0; tries < 3; ++tries) {
    rowBits[0] = '1';
    GalV8WriteRow(row, kRowErase, 1);
    for (int32_t j = 0; j < 100; ++j) {  // about one second
      ShowRunProgress(j * step);
      PutCommandByte(CmdWait10ms);
      FlushCommands();
    }
    if (GalV8ArchitectureMatches(st, nullptr)) {
      SuppliesOff();
      errorFlag = 0;
      return;
    }
  }
  ShowRunProgress(-1);
  errorFlag = 1;
  SuppliesOff();
}

// Blank (expected null: every array bit '1') and Verify: the first array bit that
// differs fails; then the architecture bits decide.
void GalV8Compare(ModuleState& st, const uint8_t* expected) {
  const SubTypeRow& row = *st.row;
  GalV8PowerUp(row);
  if (!CheckPowerGood()) return;
  for (int32_t c = 0; c < row.columns; ++c) {
    ShowRunProgress(c * row.terms);
    GalV8ReadRow(row, c, row.terms);
    if (!RowMatches(rowBits, row.terms, row.columns, c, expected)) {
      SuppliesOff();
      return;
    }
  }
  ShowRunProgress(-1);
  errorFlag = GalV8ArchitectureMatches(st, expected) ? 0 : 1;
  SuppliesOff();
}

void GalV8Blank(ModuleState& st) { GalV8Compare(st, nullptr); }

void GalV8Verify(ModuleState& st) { GalV8Compare(st, st.buffer); }

void GalV8Write(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  GalV8PowerUp(row);
  if (!CheckPowerGood()) return;
  for (int32_t c = 0; c < row.columns; ++c) {
    ShowRunProgress(c * row.terms);
    for (int32_t t = 0; t < row.terms; ++t) rowBits[t] = static_cast<char>(st.buffer[t * row.columns + c]);
    GalV8WriteRow(row, c, row.terms);
  }
  ShowRunProgress(-1);
  GalV8WriteArchitecture(st);
  for (int32_t j = 0; j < row.terms; ++j) rowBits[j] = static_cast<char>(st.buffer[ConfigBase(row) + kRowSignatureOffset + j]);
  GalV8WriteRow(row, row.columns, row.terms);
  SuppliesOff();
}

void GalV8Lock(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  GalV8PowerUp(row);
  rowBits[0] = '0';
  GalV8WriteRow(row, kRowSecurity, 1);
  RouteVccToPin(0);
  RouteVppToPin(0);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- init and emitter

InitResult GalV8Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  // Row 0 holds no chip, and the 22V10 row has no row protocol here: its writes
  // would program nothing and its reads judge stale bits.
  if (st.row == nullptr || (st.row->family != Family20Pin && st.row->family != Family24Pin)) {
    return InitResult::Refused;
  }
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  RouteGndToPin(20);
  SetVccVoltage(5000);
  SetVppVoltage(st.row->vppLevel);
  SetFuseMapGeometry(st.row->fuseCount, st.row->columns, st.row->terms + 5);
  return InitResult::Bound;
}

void GalV8Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  st.codeLastAddress = (st.row->terms + 6) * st.row->columns;
  DescribeFuseMapChip(words, lines, {st.codeLastAddress, 1, 20, st.row->contactMask}, true);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, GalV8Erase},   {OpBlank, GalV8Blank}, {OpWrite, GalV8Write},
    {OpVerify, GalV8Verify}, {OpLock, GalV8Lock},   {OpRead, GalV8Read},
};

constexpr ModuleDefinition<ModuleState> kGalV8 = {
    "GalV8", &state, GalV8Init, GalV8Options, kFuseMapGeneralLines, kOperations,
};

// Row 7 (the 22V10A) is refused: the 22V10 chips have modules of their own.
constexpr RowServingNoChip kRowsServingNoChip[] = {{7, NoChipReason::OtherModulesChip}};

const bool registered = RegisterModule(kGalV8, GalV8Command, RowNames(kTypeRows), {}, kRowsServingNoChip);

}  // namespace

int32_t GalV8Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kGalV8, code, buffer, record, lines);
}
