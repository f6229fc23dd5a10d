// Peel22Cv10, Peel20Cg10 and Peel18Cv8: PEEL chips through the block-organised
// designs "Peel22cv10.bit" and "Peel_18cv8.bit", one engine with a trait row per
// module. Device-line keywords "PEEL22CV10", "PEEL20GC10" and "PEEL18CV8".
//
// The design addresses the fuse array in blocks of eight product terms (port 0
// holds the block address) and columns (port 1 holds the column); one byte per
// column carries the block's eight terms: written with term 8b + k in bit k, read
// back with it in bit 7 - k. Configuration bits sit in further blocks (17 and up)
// at a column beyond the array, mirrored the same way.
//
// Control lines of the 22CV10 design: lines 6, 1 and 0 raised together sample a
// column; line 6 is high while a byte is written and line 1 strobes it; line 2 is
// high for a whole read and during writing; line 3 is high during writing and
// switched between the erase pulses; line 5 is held low. The 18CV8 design samples
// with lines 11, 9, 4 and 0 and strobes with line 4.
#include <iterator>
#include <span>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pld/pld_entries.h"
#include "modules/pld/pld_family.h"

namespace {

using namespace pld;

struct SubTypeRow {
  const char* name;
  uint64_t contactMask;
};

constexpr SubTypeRow k24PinRows[] = {{"0:   ", 0}, {"1: 24pin", SocketPins(9, 32)}};
constexpr SubTypeRow k20PinRows[] = {{"0:   ", 0}, {"1: 20pin", 0}};

constexpr int32_t kBlockTerms = 8;
constexpr int32_t kConfigColumn = 44;  // the column of the configuration bytes (and the lock)
constexpr int32_t kFirstConfigBlock = 17;
constexpr int32_t kConfigBytes = 10;
constexpr int32_t kLockBlock = 59;
constexpr int32_t kMaxBlocks = 17;
constexpr int32_t kMaxColumns = 44;
constexpr int32_t kBlockArea = kMaxBlocks * kBlockTerms * kMaxColumns;  // 5984 characters

// What tells the three members apart.
struct Traits {
  std::span<const SubTypeRow> rows;
  const char* design;
  int32_t dipPins;
  int32_t vppLevel;
  int32_t vppPin;
  int32_t vccPin;
  int32_t columns;
  int32_t terms;
  int32_t fuseCount;
  int32_t rowCount;
  bool withGrid;
  // The power-up; false when the operation must end.
  bool (*powerUp)(const Traits& traits);
  // Samples column c of the addressed block (one reply byte).
  void (*sampleColumn)(int32_t column);
  uint8_t strobeLine;  // program strobe of a written byte, and the erase pulses
  int32_t blocks;
  bool descendingBlocks;  // block b at address blocks - 1 - b
  // Terms missing at the start of each block (null: none).
  const int32_t* rowSkips;
  int32_t configBitsPerByte;  // 0: no configuration bytes
  uint8_t configByteBase;     // the bits a configuration byte writes besides the fuses
  int32_t blankEnd;           // Blank tests positions 0 .. blankEnd - 1
  int32_t verifyEnd;          // Verify compares positions 0 .. verifyEnd - 1
};

struct ModuleState : ModuleCallState {
  const Traits* traits = nullptr;  // set by the module's init
  const SubTypeRow* row = nullptr;
  uint8_t readBack[kBlockArea];  // the map as Blank and Verify read it
  uint8_t blocks[kBlockArea];    // 17 blocks of 8 terms, for the 20CG10's skipped terms
};

// ---------------------------------------------------------------- the members' own steps

void SuppliesOff() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

bool Peel22Cv10PowerUp(const Traits& traits) {
  SetVccVoltage(5000);
  errorFlag = 0;
  SetPullUps(false);
  for (uint8_t line : {2, 3, 1, 5, 0}) SetControlLineLow(line);
  RouteVccToPin(traits.vccPin);
  QueueDelayTicks(10);
  RouteVppToPin(traits.vppPin);
  QueueDelayTicks(10);
  return CheckPowerGood();
}

bool Peel18Cv8PowerUp(const Traits& traits) {
  errorFlag = 0;
  SetPullUps(false);
  PutPortCommand(1, 0);
  for (uint8_t line : {1, 2, 3, 4, 9, 11, 0}) SetControlLineLow(line);
  RouteVccToPin(traits.vccPin);
  RouteVppToPin(traits.vppPin);
  return CheckPowerGood();
}

void Peel22Cv10SampleColumn(int32_t column) {
  PutPortCommand(1, static_cast<uint8_t>(column));
  for (uint8_t line : {6, 1, 0}) SetControlLineHigh(line);
  PutCommandByte(CmdSampleBus);
  for (uint8_t line : {0, 1, 6}) SetControlLineLow(line);
}

void Peel18Cv8SampleColumn(int32_t column) {
  PutPortCommand(1, static_cast<uint8_t>(column));
  for (uint8_t line : {11, 9, 4}) SetControlLineHigh(line);
  for (uint8_t line : {11, 9}) SetControlLineLow(line);
  SetControlLineHigh(0);
  PutCommandByte(CmdSampleBus);
  for (uint8_t line : {4, 0}) SetControlLineLow(line);
}

constexpr int32_t kPeel20Cg10RowSkips[kMaxBlocks] = {0, 0, 2, 2, 2, 6, 0, 8, 0, 8, 0, 4, 2, 4, 0, 2, 0};

constexpr Traits kPeel22Cv10 = {
    k24PinRows, "Peel22cv10.bit", 24, 14000, 9, 32, 44, 132, 5828, 134, true, Peel22Cv10PowerUp,
    Peel22Cv10SampleColumn, 1, 17, false, nullptr, 2, 0xFA, 5808, 5828,
};

constexpr Traits kPeel20Cg10 = {
    k24PinRows, "Peel22cv10.bit", 24, 14000, 9, 32, 44, 92, 4088, 93, true, Peel22Cv10PowerUp,
    Peel22Cv10SampleColumn, 1, 17, false, kPeel20Cg10RowSkips, 4, 0xAA, 4088, 4088,
};

// The write mirrors the read: nine blocks at descending addresses, no
// configuration bytes.
constexpr Traits kPeel18Cv8 = {
    k20PinRows, "Peel_18cv8.bit", 20, 12500, 11, 30, 36, 72, 2696, 75, false, Peel18Cv8PowerUp,
    Peel18Cv8SampleColumn, 4, 9, true, nullptr, 0, 0, 2592, 2592,
};

// ---------------------------------------------------------------- blocks

int32_t BlockAddress(const Traits& traits, int32_t block) {
  return traits.descendingBlocks ? traits.blocks - 1 - block : block;
}

// Every column of the addressed block: term 8b + i of column c at target
// position i x columns + c, from bit 7 - i of the column's sample.
void PeelReadBlock(const Traits& traits, uint8_t* target) {
  for (int32_t c = 0; c < traits.columns; ++c) traits.sampleColumn(c);
  ReadReply64(replyBuffer);
  for (int32_t c = 0; c < traits.columns; ++c) {
    const uint8_t sample = replyBuffer[c];
    for (int32_t i = 0; i < kBlockTerms; ++i) {
      target[i * traits.columns + c] = static_cast<uint8_t>(FuseChar((sample & (0x80 >> i)) != 0));
    }
  }
}

// Block after block from position 0 of the target.
void PeelReadBlocks(const Traits& traits, uint8_t* target) {
  for (int32_t b = 0; b < traits.blocks; ++b) {
    ShowRunProgress(kBlockTerms * b * traits.columns);
    PutPortCommand(0, static_cast<uint8_t>(BlockAddress(traits, b)));
    PeelReadBlock(traits, target + kBlockTerms * b * traits.columns);
  }
}

// The terms each block holds, copied one after the other: block b loses its first
// rowSkips[b] terms (the read's compression), or gets them back as '1' (the
// write's expansion).
void CompressBlocks(const Traits& traits, const uint8_t* blocks, uint8_t* map) {
  int32_t term = 0;
  for (int32_t b = 0; b < traits.blocks; ++b) {
    for (int32_t i = traits.rowSkips[b]; i < kBlockTerms; ++i, ++term) {
      for (int32_t c = 0; c < traits.columns; ++c) {
        map[term * traits.columns + c] = blocks[(kBlockTerms * b + i) * traits.columns + c];
      }
    }
  }
}

void ExpandBlocks(const Traits& traits, const uint8_t* map, uint8_t* blocks) {
  int32_t term = 0;
  for (int32_t b = 0; b < traits.blocks; ++b) {
    for (int32_t i = 0; i < kBlockTerms; ++i) {
      const bool skipped = i < traits.rowSkips[b];
      for (int32_t c = 0; c < traits.columns; ++c) {
        blocks[(kBlockTerms * b + i) * traits.columns + c] = skipped ? '1' : map[term * traits.columns + c];
      }
      if (!skipped) ++term;
    }
  }
}

// The configuration bytes at column 44 of blocks 17 and up: the fuses from the
// array's end, byte m holding fuses base + n m .. in bits 7, 5, 3, 1 when read.
void PeelReadConfig(const Traits& traits, uint8_t* target) {
  const int32_t base = traits.columns * traits.terms;
  const int32_t n = traits.configBitsPerByte;
  for (int32_t m = 0; m < kConfigBytes; ++m) {
    PutPortCommand(0, static_cast<uint8_t>(kFirstConfigBlock + m));
    traits.sampleColumn(kConfigColumn);
    ReadReply64(replyBuffer);
    for (int32_t k = 0; k < n; ++k) target[base + n * m + k] = static_cast<uint8_t>(FuseChar((replyBuffer[0] & (0x80 >> (2 * k))) != 0));
  }
}

// The whole map into the target; false when the power-up fails.
bool PeelReadAll(ModuleState& st, uint8_t* target) {
  const Traits& traits = *st.traits;
  if (!traits.powerUp(traits)) return false;
  SetControlLineHigh(2);
  if (traits.rowSkips == nullptr) {
    PeelReadBlocks(traits, target);
  } else {
    PeelReadBlocks(traits, st.blocks);
    CompressBlocks(traits, st.blocks, target);
  }
  if (traits.configBitsPerByte > 0) PeelReadConfig(traits, target);
  SetControlLineLow(2);
  ShowRunProgress(-1);
  SuppliesOff();
  return true;
}

void PeelWriteByte(const Traits& traits, int32_t column, uint8_t value) {
  PutPortCommand(1, static_cast<uint8_t>(column));
  SetControlLineHigh(6);
  PutPortCommand(1, value);
  SetControlLineHigh(traits.strobeLine);
  QueueDelayTicks(2);
  SetControlLineLow(traits.strobeLine);
  SetControlLineLow(6);
}

// The addressed block from `source` at `first`: bit k of column c's byte is the
// character at first + k x columns + c.
void PeelWriteBlock(const Traits& traits, const uint8_t* source) {
  uint8_t bytes[kMaxColumns];
  for (int32_t c = 0; c < traits.columns; ++c) {
    bytes[c] = 0;
    for (int32_t k = 0; k < kBlockTerms; ++k) {
      if (source[k * traits.columns + c] == '1') bytes[c] |= static_cast<uint8_t>(1u << k);
    }
  }
  for (int32_t c = 0; c < traits.columns; ++c) PeelWriteByte(traits, c, bytes[c]);
  FlushCommands();
}

// The programming voltage on, lines 2 and 3 high.
void EnterWriting(const Traits& traits) {
  SetControlLineLow(0);
  RouteVppToPin(traits.vppPin);
  SetControlLineHigh(2);
  SetControlLineHigh(3);
}

// ---------------------------------------------------------------- operations

void PeelRead(ModuleState& st) { PeelReadAll(st, st.buffer); }

// Blank (expected null: every position '1') and Verify: the first position that
// differs, by its index, with the character read.
void PeelCompare(ModuleState& st, const uint8_t* expected, int32_t end) {
  if (!PeelReadAll(st, st.readBack)) return;
  for (int32_t i = 0; i < end; ++i) {
    const uint8_t want = expected == nullptr ? '1' : expected[i];
    if (st.readBack[i] == want) continue;
    errorFlag = 1;
    errorAddress = i;
    errorData = st.readBack[i];
    LogLine(FormatText("Error at %04d", i));
    return;
  }
}

void PeelBlank(ModuleState& st) { PeelCompare(st, nullptr, st.traits->blankEnd); }

void PeelVerify(ModuleState& st) { PeelCompare(st, st.buffer, st.traits->verifyEnd); }

void PeelWrite(ModuleState& st) {
  const Traits& traits = *st.traits;
  if (!traits.powerUp(traits)) return;
  EnterWriting(traits);
  const uint8_t* source = st.buffer;
  if (traits.rowSkips != nullptr) {
    ExpandBlocks(traits, st.buffer, st.blocks);
    source = st.blocks;
  }
  for (int32_t b = 0; b < traits.blocks; ++b) {
    ShowRunProgress(kBlockTerms * b * traits.columns);
    PutPortCommand(0, static_cast<uint8_t>(BlockAddress(traits, b)));
    PeelWriteBlock(traits, source + kBlockTerms * b * traits.columns);
  }
  const int32_t base = traits.columns * traits.terms;
  const int32_t n = traits.configBitsPerByte;
  for (int32_t m = 0; m < kConfigBytes && n > 0; ++m) {
    PutPortCommand(0, static_cast<uint8_t>(kFirstConfigBlock + m));
    uint8_t value = traits.configByteBase;
    for (int32_t k = 0; k < n; ++k) value |= static_cast<uint8_t>((st.buffer[base + n * m + k] & 1) << (2 * k));
    PeelWriteByte(traits, kConfigColumn, value);
  }
  ShowRunProgress(-1);
  SetControlLineHigh(3);
  SetControlLineHigh(2);
  SuppliesOff();
  SetVccVoltage(5000);
}

// The second power-up repeats the power check.
void PeelLock(ModuleState& st) {
  const Traits& traits = *st.traits;
  if (!traits.powerUp(traits)) return;
  SetVccVoltage(5000);
  if (!traits.powerUp(traits)) return;
  EnterWriting(traits);
  PutPortCommand(0, kLockBlock);
  PeelWriteByte(traits, kConfigColumn, 0);
  SetControlLineLow(3);
  SetControlLineLow(2);
  ShowRunProgress(-1);
  SuppliesOff();
  SetVccVoltage(5000);
}

// Three pulses of the strobe line under VPP; nothing is read back.
void PeelErase(ModuleState& st) {
  const Traits& traits = *st.traits;
  const uint8_t strobe = traits.strobeLine;
  if (!traits.powerUp(traits)) return;
  SetVccVoltage(5000);
  RouteVppToPin(traits.vppPin);
  SetControlLineHigh(strobe);
  QueueDelayTicks(100);
  SetControlLineLow(strobe);
  SetControlLineHigh(3);
  RouteVppToPin(0);
  QueueDelayTicks(10);
  RouteVppToPin(traits.vppPin);
  SetControlLineHigh(strobe);
  QueueDelayTicks(100);
  SetControlLineLow(strobe);
  RouteVppToPin(0);
  QueueDelayTicks(10);
  RouteVppToPin(traits.vppPin);
  SetControlLineLow(3);
  SetControlLineHigh(strobe);
  QueueDelayTicks(20);
  SetControlLineLow(strobe);
  SetControlLineHigh(3);
  RouteVppToPin(0);
  SetControlLineLow(3);
  RouteVccToPin(0);
  SetVccVoltage(5000);
}

// ---------------------------------------------------------------- init and emitter

InitResult PeelInit(ModuleState& st, const Traits& traits) {
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  LoadFpgaBitstream(traits.design);
  ShowDipPlacement(traits.dipPins);
  RouteGndToPin(20);
  SetVccVoltage(5000);
  SetVppVoltage(traits.vppLevel);
  SetFuseMapGeometry(traits.fuseCount, traits.columns, traits.rowCount);
  return InitResult::Bound;
}

InitResult Peel22Cv10Init(ModuleState& st) { return PeelInit(st, kPeel22Cv10); }

InitResult Peel20Cg10Init(ModuleState& st) { return PeelInit(st, kPeel20Cg10); }

InitResult Peel18Cv8Init(ModuleState& st) { return PeelInit(st, kPeel18Cv8); }

void PeelOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  const Traits& traits = *st.traits;
  DescribeFuseMapChip(words, lines, {traits.fuseCount, 0, 20, st.row->contactMask}, traits.withGrid);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, PeelErase},   {OpBlank, PeelBlank}, {OpWrite, PeelWrite},
    {OpVerify, PeelVerify}, {OpLock, PeelLock},   {OpRead, PeelRead},
};

ModuleState peel22Cv10State;
ModuleState peel20Cg10State;
ModuleState peel18Cv8State;

constexpr ModuleDefinition<ModuleState> kPeel22Cv10Module = {
    "Peel22Cv10", &peel22Cv10State, Peel22Cv10Init, PeelOptions, kFuseMapGeneralLines, kOperations,
};
constexpr ModuleDefinition<ModuleState> kPeel20Cg10Module = {
    "Peel20Cg10", &peel20Cg10State, Peel20Cg10Init, PeelOptions, kFuseMapGeneralLines, kOperations,
};
constexpr ModuleDefinition<ModuleState> kPeel18Cv8Module = {
    "Peel18Cv8", &peel18Cv8State, Peel18Cv8Init, PeelOptions, kFuseMapGeneralLines, kOperations,
};

const bool registered22 = RegisterModule(kPeel22Cv10Module, Peel22Cv10Command, RowNames(k24PinRows));
const bool registered20 = RegisterModule(kPeel20Cg10Module, Peel20Cg10Command, RowNames(k24PinRows));
const bool registered18 = RegisterModule(kPeel18Cv8Module, Peel18Cv8Command, RowNames(k20PinRows));

}  // namespace

int32_t Peel22Cv10Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPeel22Cv10Module, code, buffer, record, lines);
}

int32_t Peel20Cg10Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPeel20Cg10Module, code, buffer, record, lines);
}

int32_t Peel18Cv8Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPeel18Cv8Module, code, buffer, record, lines);
}
