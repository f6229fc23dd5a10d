// Sn8P1602: the one-time-programmable Sonix SN8P1602, SN8P1702, SN8P1702A,
// SN8P160X and SN8P1604 in the socket, through byte-wide port designs
// ("sn8p1602.bit" ...). Device-line keyword "SN8P1602".
//
// Data bytes go out on port 0; the control lines are set through port 2 (the
// line number, | 0x80 for high): line 1 the mode line (high while reading), line
// 3 the byte select, line 5 held high during power-up, line 7 the address clock,
// line 8 the read strobe, line 9 the program pulse (low for 400 us). With "hls="
// 0 every byte has its own address step; otherwise line 3 selects the byte of a
// word (low: the low byte) and the address steps once per word.
//
// Buffer layout: word w in bytes 2w (low) and 2w + 1 (high); the security bit is
// bit 3 of the last word's high byte (code-last), 0 = locked, chosen by the
// first choice list at Write. The code area is "len=" words; a line without it
// is refused.
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_lines.h"
#include "modules/mcu/sonix.h"

namespace {

using namespace mcu;

struct SubTypeRow {
  const char* name;
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  const char* bitstream;  // null: no chip
  uint64_t contactMask;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0, 0, 0, nullptr, 0},
    {"1: SN8P1602 ", 15, 25, 16, "sn8p1602.bit", SocketPinRange(12, 29)},
    {"2: SN8P1702", 29, 21, 16, "sn8p1702.bit", SocketPinRange(12, 25)},
    {"3: SN8P1702A", 13, 21, 16, "sn8p1702a.bit", SocketPinRange(12, 25)},
    {"4: SN8P160X", 14, 25, 16, "sn8p1602pin20.bit", SocketPinRange(11, 26)},
    {"5: SN8P1604", 9, 8, 10, "sn8p1604.bit", SocketPinRange(7, 34)},
};

// Control lines of port 2.
// Line 1 (SetModeLine1) is the mode line: pulsed at power-up, low while
// programming, high while reading.
constexpr uint8_t kByteLine = 3;    // byte select ("hls=" non-zero): low = low byte
constexpr uint8_t kPowerLine = 5;   // high during power-up
constexpr uint8_t kClockLine = 7;   // address clock: low, then high
constexpr uint8_t kStrobeLine = 8;  // read strobe, low while a byte is sampled
constexpr uint8_t kPulseLine = 9;   // program pulse, low for 400 us

constexpr int32_t kBlockBytes = 64;
constexpr uint8_t kSecurityBit = 0x08;

// Choice word 128.
constexpr int32_t kLockChoiceWord = 128;
constexpr int32_t kLockChoices = 2;  // Unlock, Lock

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t codeLast = -1;
  int32_t wordSelect = 0;  // "hls="
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "22 Blank", "23 Write", "$DisTool:", "21,25,26,28,29,30,31,", "$Radio1:00,Option", "Unlock(不加密)",
    "Lock(加密)", "$end",
};

// ---------------------------------------------------------------- port steps

void ClockAddress() {
  SetPortLineLow(kClockLine);
  SetPortLineHigh(kClockLine);
}

void SampleByte() {
  SetPortLineLow(kStrobeLine);
  PutCommandByte(CmdSampleBus);
  SetPortLineHigh(kStrobeLine);
}

// Powers the chip at 4.4 V (clearing the error flag), then checks the power;
// false when it is weak (the check has logged it and set the error flag).
bool Sn8P1602PowerUp(const ModuleState& st) {
  errorFlag = 0;
  SetVccVoltage(4400);
  SetModeLine1(true);
  SetModeLine1(false);
  for (uint8_t line : {kPulseLine, kStrobeLine, kClockLine, kPowerLine, kByteLine}) SetPortLineHigh(line);
  RouteVccToPin(st.row->vccPin);
  QueueDelayTicks(4);
  RouteVppToPin(st.row->vppPin);
  QueueDelayTicks(2);
  SetPortLineLow(kPowerLine);
  FlushCommands();
  return CheckPowerGood();
}

void ReadSonixWord(const ModuleState& st) {
  if (st.wordSelect == 0) {
    SampleByte();
    ClockAddress();
    SampleByte();
    ClockAddress();
    return;
  }
  SetPortLineLow(kByteLine);
  SampleByte();
  SetPortLineHigh(kByteLine);
  SampleByte();
  ClockAddress();
}

void ProgramPulse() {
  SetPortLineLow(kPulseLine);
  for (int32_t wait = 0; wait < 4; ++wait) PutCommandByte(CmdWait100us);
  SetPortLineHigh(kPulseLine);
  ClockAddress();
}

void WriteSonixWord(const ModuleState& st, uint8_t low, uint8_t high) {
  if (st.wordSelect == 0) {
    PutPortCommand(0, low);
    ProgramPulse();
    PutPortCommand(0, high);
    ProgramPulse();
    return;
  }
  PutPortCommand(0, low);
  SetPortLineLow(kByteLine);
  PutPortCommand(0, high);
  SetPortLineHigh(kByteLine);
  ProgramPulse();
}

// Blank and Verify: the blocks compared byte by byte; the first difference
// moves the bar to its byte and leaves its index and the byte read.
template <typename Matches>
void Sn8P1602Compare(const ModuleState& st, int32_t end, Matches matches) {
  if (!Sn8P1602PowerUp(st)) return;
  SetModeLine1(true);
  const bool same = ReadWordBlocks(
      end, [&st] { ReadSonixWord(st); }, [](int32_t) { return replyBuffer; },
      [&matches](int32_t offset) {
        for (int32_t i = 0; i < kBlockBytes; ++i) {
          if (matches(offset + i, replyBuffer[i])) continue;
          RecordMismatch(offset + i, replyBuffer[i]);
          ShowRunProgress(offset + i);
          SuppliesOff();
          return false;
        }
        return true;
      });
  if (!same) return;
  ShowRunProgress(-1);
  SuppliesOff();
}

// ---------------------------------------------------------------- operations

void Sn8P1602Read(ModuleState& st) {
  if (!Sn8P1602PowerUp(st)) return;
  SetModeLine1(true);
  uint8_t* buffer = st.buffer;
  ReadWordBlocks(
      st.codeLast, [&st] { ReadSonixWord(st); }, [buffer](int32_t offset) { return buffer + offset; },
      [](int32_t) { return true; });
  ShowRunProgress(-1);
  SuppliesOff();
}

// Closes the run window and switches the supplies off twice at its end.
void Sn8P1602Blank(ModuleState& st) {
  Sn8P1602Compare(st, st.codeLast, [](int32_t, uint8_t read) { return read == 0xFF; });
  if (errorFlag != 0) return;
  ShowRunProgress(-1);
  SuppliesOff();
}

void Sn8P1602Verify(ModuleState& st) {
  const uint8_t* buffer = st.buffer;
  Sn8P1602Compare(st, st.codeLast - 2, [buffer](int32_t index, uint8_t read) { return read == buffer[index]; });
}

// Programs every word, the security bit as the choice list says (in the
// buffer too); no read-back.
void Sn8P1602Write(ModuleState& st) {
  if (!Sn8P1602PowerUp(st)) return;
  if (ChoiceIndex(st.record, kLockChoiceWord, kLockChoices) != 0) {
    st.buffer[st.codeLast] &= static_cast<uint8_t>(~kSecurityBit);
  } else {
    st.buffer[st.codeLast] |= kSecurityBit;
  }
  SetModeLine1(false);
  for (int32_t i = 0; i <= st.codeLast; i += 2) {
    if (i % 16 == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
    WriteSonixWord(st, st.buffer[i], st.buffer[i + 1]);
  }
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
}

// ---------------------------------------------------------------- init and emitter

InitResult Sn8P1602Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  st.codeLast = SonixCodeLast();
  if (st.row == nullptr || st.row->bitstream == nullptr || !SonixCodeAreaUsable(st.codeLast)) {
    return InitResult::Refused;
  }
  LoadFpgaBitstream(st.row->bitstream);
  st.wordSelect = GetDeviceParam("hls=");
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(5000);
  SetVppVoltage(12500);
  ShowSonixPlacements({18, 20, 28, 40});
  return InitResult::Bound;
}

void Sn8P1602Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.codeLast, .gndPin = st.row->gndPin, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, Sn8P1602Blank},
    {OpWrite, Sn8P1602Write},
    {OpVerify, Sn8P1602Verify},
    {OpRead, Sn8P1602Read},
};

constexpr ModuleDefinition<ModuleState> kSn8P1602 = {
    "Sn8P1602", &state, Sn8P1602Init, Sn8P1602Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSn8P1602, Sn8P1602Command, RowNames(kTypeRows));

}  // namespace

int32_t Sn8P1602Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSn8P1602, code, buffer, record, lines);
}
