// Sn8P2602: the one-time-programmable Sonix SN2501, SN8P2602/2612/2613,
// SN2604/2606/2608 and SN8P27xx chips, in the socket or on the ISP cable, through
// the serial designs ("sn8p2000isp.bit" ...). Device-line keyword "SN8P2602".
//
// The mode entry raises VCC and VPP and clocks eight pattern pairs in on control
// lines 1 and 5 (line 2 the clock); after it the chip takes 16-bit address and
// data words as four bytes with every bit doubled (CmdSonixShift), highest nibble
// first, and answers a read word high byte first. Line 5 then carries the
// program pulse, line 4 is high while the chip is read.
//
// Buffer layout: word w in bytes 2w (low) and 2w + 1 (high); the security bit is
// bit 1 of the last word's low byte (code-last - 1), programmed only by Lock.
// The code area is "len=" words; a line without it is refused.
#include <utility>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_designs.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_lines.h"
#include "modules/mcu/sonix.h"

namespace {

using namespace mcu;

using SubTypeRow = DesignRow;

constexpr SubTypeRow kTypeRows[] = {
    {"Isp", "sn8p2000isp.bit", 22, 21, 0, 0},
    {"SN2501 DIP14", "sn8p25pin14_16.bit", 20, 17, 24, SocketPinMask(17) | SocketPinRange(20, 24)},
    {"SN2501AX DIP16", "sn8p25pin14_16.bit", 20, 17, 24, SocketPinMask(17) | SocketPinRange(20, 24)},
    {"SN8P2602P/S Pin18", "sn8p2602_12_ps.bit", 15, 25, 16, SocketPinsOf({12, 15, 17, 18, 25, 28})},
    {"SN8P2602X Pin20", "sn8p2612xpin20.bit", 14, 25, 16, SocketPinsOf({14, 16, 17, 18, 25, 29})},
    {"SN8P2612P/S Pin18", "sn8p2602_12_ps.bit", 15, 25, 16, SocketPinsOf({12, 15, 17, 18, 25, 28})},
    {"SN8P2612X Pin20", "sn8p2612xpin20.bit", 14, 25, 16, SocketPinsOf({14, 16, 17, 18, 25, 29})},
    {"SN2613P/S/X 20pin", "sn8p2613psxPin20.bit", 15, 25, 16, SocketPinRange(15, 18) | SocketPinsOf({25, 28})},
    {"SN2604K/S DIP28", "sn8p2604pin28.bit", 34, 8, 10, SocketPinsOf({7, 8, 10, 12, 13, 16, 34})},
    {"SN26042P/S/X DIP20", "sn8p2604pin28.bit", 25, 27, 28, SocketPinsOf({11, 13, 26, 27, 28, 30})},
    {"SN2606 40pin", "sn8p2606pin40.bit", 1, 11, 12, SocketPinsOf({1, 2, 11, 12, 20, 21, 40})},
    {"SN2608 48pin", "sn8p2608pin48.bit", 46, 9, 10, SocketPinsOf({9, 10, 20, 21, 45, 46, 47})},
    {"", nullptr, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0},
    // The design file carries no ".bit" extension.
    {"SN8P2722P/S/X *20pin", "sn8p2722psxPin20", 14, 30, 11, SocketPinsOf({11, 14, 24, 25, 28, 30})},
    {"SN8P2711P/S *14pin", "sn8p2711psPin14.bit", 17, 14, 27, SocketPinsOf({13, 16, 23, 24, 27, 28})},
    {"SN8P2711X *16pin", "sn8p2711xPin16.bit", 16, 13, 28, SocketPinsOf({13, 16, 23, 24, 27, 28})},
    {"SN8P2704AK/S *28pin", "sn8p2704aksPin28.bit", 34, 27, 13, SocketPinsOf({12, 13, 25, 26, 27, 34})},
    {"SN8P27142P/S *18pin", "sn8p27142psPin18.bit", 24, 23, 17, SocketPinsOf({13, 17, 23, 24, 27, 28})},
    {"SN8P27143P/S/X *20pin", "sn8p27143psxPin20.bit", 24, 23, 15, SocketPinsOf({11, 15, 23, 24, 27, 28})},
    {"SN8P2714K/S *28pin", "sn8p2714kPin28.bit", 32, 31, 21, SocketPinsOf({9, 10, 14, 21, 31, 32})},
    {"SN8P2715P/S *32pin", "sn8p2715psPin32.bit", 35, 34, 24, SocketPinsOf({9, 10, 14, 24, 34, 35})},
    {"SN8P2705APS *32pin", "sn8p2705apsPin32.bit", 12, 30, 20, SocketPinsOf({12, 16, 20, 30, 35, 36})},
    {"SN8P2706AP *40pin", "sn8p2706apPin40.bit", 40, 22, 12, SocketPinsOf({7, 12, 22, 30, 31, 40})},
    {"SN8P2708 *48pin", "sn8p2708pin48.bit", 8, 4, 21, SocketPinsOf({4, 8, 15, 16, 21, 42, 43})},
};

// Control lines of the designs (register 18).
constexpr uint8_t kPatternLine = 1;  // first pattern data
constexpr uint8_t kClockLine = 2;    // pattern clock
constexpr uint8_t kModeLine3 = 3;
constexpr uint8_t kReadLine = 4;     // high while the chip is read
constexpr uint8_t kPulseLine = 5;    // second pattern data, then the program pulse

constexpr uint8_t kReadMode = 0x97;
constexpr uint8_t kProgramMode = 0x96;

// The pattern pairs of the mode entry, (line 1 byte, line 5 byte); the mode
// goes in the last pair's first byte.
struct PatternPair {
  uint8_t first;
  uint8_t second;
};
constexpr PatternPair kModePattern[] = {{0x69, 0x6A}, {0x96, 0x95}, {0x96, 0x95}, {0x69, 0x6A},
                                        {0x96, 0x95}, {0x69, 0x6A}, {0x69, 0x6A}};
constexpr uint8_t kModePairSecond = 0x94;

constexpr int32_t kBlockBytes = 64;
constexpr uint8_t kSecurityBit = 0x02;
constexpr uint32_t kLockWord = 0xFFFD;  // the last word with the security bit programmed

const char* const kIspWiring[4][7] = {
    {"1----P5.0(CLK)", "3----P1.0(SDO)", "9----P5.1(SDI)", "7----VDD(5V)", "8----RST(12V)", "2----VSS(GND)", "end"},
    {"1----P5.0(CLK)", "3----P2.0(SDO)", "9----P5.1(SDI)", "7----VDD(5V)", "8----RST(12V)", "2----VSS(GND)", "end"},
    {"1----P4.0(CLK)", "3----P4.4(SDO)", "9----P4.1(SDI)", "7----VDD(5V)", "8----RST(12V)", "2----VSS(GND)", "end"},
    {"1----P0.0(CLK)", "3----P1.0(SDO)", "9----P5.4(SDI)", "7----VDD(5V)", "8----RST(12V)", "2----VSS(GND)", "end"},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t codeLast = -1;
  int32_t isp = 0;  // "isp=": non-zero on the ISP cable
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "22 Blank", "23 Write", "24 Verify", "26 Lock", "$DisTool:", "21,25,29,30,31,", "$end",
};

// ---------------------------------------------------------------- serial steps

void ShiftSonixByte(uint8_t byte) { PutCommandPair(CmdSonixShift, byte); }

void SendSonixWord(uint32_t value) {
  for (uint8_t byte : SonixWordBytes(value)) ShiftSonixByte(byte);
}

void ShiftModePair(uint8_t a, uint8_t b) {
  for (int32_t bit = 7; bit >= 0; --bit) {
    SetControlLineLevel(kPulseLine, (b >> bit & 1) != 0);
    SetControlLineLevel(kPatternLine, (a >> bit & 1) != 0);
    SetControlLineHigh(kClockLine);
    SetControlLineLow(kClockLine);
  }
  PutCommandByte(CmdWait100us);
}

// Powers the chip (VCC off for 5 ms first) and clocks the mode in; false when
// the power is weak (the check has logged it and set the error flag).
bool Sn8P2602EnterMode(const ModuleState& st, uint8_t mode) {
  SetControlLineLow(kClockLine);
  SetControlLineLow(kModeLine3);
  SetControlLineLow(kReadLine);
  RouteVccToPin(0);
  QueueDelayTicks(5);
  RouteVccToPin(st.row->vccPin);
  if (st.isp != 0) QueueDelayTicks(500);
  QueueDelayTicks(4);
  RouteVppToPin(st.row->vppPin);
  QueueDelayTicks(3);
  if (!CheckPowerGood()) return false;
  for (const PatternPair& pair : kModePattern) ShiftModePair(pair.first, pair.second);
  ShiftModePair(mode, kModePairSecond);
  PutCommandByte(CmdWait10ms);
  return true;
}

// The chip's two identification bytes into chipId; the first, or -1 when the
// power was weak (chipId unchanged).
int32_t Sn8P2602ReadChipId(const ModuleState& st) {
  if (!Sn8P2602EnterMode(st, kReadMode)) return -1;
  SetControlLineHigh(kReadLine);
  for (int32_t sample = 0; sample < 2; ++sample) {
    ShiftSonixByte(0);
    ShiftSonixByte(0);
    PutCommandByte(CmdSampleBus);
  }
  ReadReply64(replyBuffer);
  chipId[0] = replyBuffer[0];
  chipId[1] = replyBuffer[1];
  SuppliesOff();
  return chipId[0];
}

// The identification check every operation but Read ID opens with: an answer of
// 0xFF means no chip.
bool Sn8P2602ChipFound(const ModuleState& st) {
  if (Sn8P2602ReadChipId(st) != 0xFF) return true;
  LogLine("No find chip!*没有器件！");
  errorFlag = 1;
  return false;
}

// One word read at word address `word`: the chip answers its high byte, then
// its low byte.
void ReadSonixWordAt(uint32_t word) {
  SendSonixWord(word);
  ShiftSonixByte(0xFF);
  ShiftSonixByte(0xFF);
  PutCommandByte(CmdSampleBus);
  ShiftSonixByte(0xFF);
  ShiftSonixByte(0xFF);
  PutCommandByte(CmdSampleBus);
}

// The blocks of 32 words from word 0 while the byte offset is below code-last,
// each reply into `target(offset)`; `check(offset)` ends the loop with false.
template <typename Target, typename Check>
bool Sn8P2602ReadBlocks(const ModuleState& st, Target target, Check check) {
  uint32_t word = 0;
  return ReadWordBlocks(st.codeLast, [&word] { ReadSonixWordAt(word++); }, target, check);
}

// The entry of Blank, Verify and Read: the ID check, the read mode, line 4 high.
bool Sn8P2602EnterReading(const ModuleState& st) {
  if (!Sn8P2602ChipFound(st)) return false;
  if (!Sn8P2602EnterMode(st, kReadMode)) return false;
  SetControlLineHigh(kReadLine);
  return true;
}

void Sn8P2602StartBlocks() {
  FlushCommands();
  for (int32_t i = 0; i < 8; ++i) ShiftSonixByte(0);
}

// The blocks of Blank and Verify; `check(offset, failAt)` checks the reply of
// the block at `offset` and names the failing reply byte in `failAt`.
template <typename Check>
void Sn8P2602CompareBlocks(const ModuleState& st, Check check) {
  if (!Sn8P2602EnterReading(st)) return;
  if (!CheckPowerGood()) return;
  Sn8P2602StartBlocks();
  const bool same = Sn8P2602ReadBlocks(
      st, [](int32_t) { return replyBuffer; },
      [&check](int32_t offset) {
        int32_t failAt = 0;
        if (check(offset, failAt)) return true;
        RecordMismatch(offset + failAt, replyBuffer[failAt]);
        SuppliesOff();
        return false;
      });
  if (!same) return;
  ShowRunProgress(-1);
  errorFlag = 0;
  SuppliesOff();
}

// The program mode with lines 5 and 4 low; false when the power is weak.
bool Sn8P2602EnterProgramming(const ModuleState& st) {
  if (!Sn8P2602ChipFound(st)) return false;
  if (!Sn8P2602EnterMode(st, kProgramMode)) return false;
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  SetControlLineLow(kPulseLine);
  SetControlLineLow(kReadLine);
  return true;
}

// ---------------------------------------------------------------- operations

void Sn8P2602Blank(ModuleState& st) {
  Sn8P2602CompareBlocks(st, [](int32_t, int32_t& failAt) {
    for (failAt = 0; failAt < kBlockBytes; ++failAt) {
      if (replyBuffer[failAt] != 0xFF) return false;
    }
    return true;
  });
}

// Each word read high byte first against the buffer's little-endian word; a
// mismatch names the word's first byte and the high byte read.
void Sn8P2602Verify(ModuleState& st) {
  const uint8_t* buffer = st.buffer;
  Sn8P2602CompareBlocks(st, [buffer](int32_t offset, int32_t& failAt) {
    for (failAt = 0; failAt < kBlockBytes; failAt += 2) {
      if (replyBuffer[failAt] != buffer[offset + failAt + 1] || replyBuffer[failAt + 1] != buffer[offset + failAt]) {
        return false;
      }
    }
    return true;
  });
}

void Sn8P2602Read(ModuleState& st) {
  if (!Sn8P2602EnterReading(st)) return;
  Sn8P2602StartBlocks();
  uint8_t* buffer = st.buffer;
  Sn8P2602ReadBlocks(
      st, [buffer](int32_t offset) { return buffer + offset; }, [](int32_t) { return true; });
  for (int32_t i = 0; i < st.codeLast; i += 2) std::swap(st.buffer[i], st.buffer[i + 1]);
  ShowRunProgress(-1);
  SuppliesOff();
}

// Programs every word with the security bit left unprogrammed (set in the
// buffer too); no read-back.
void Sn8P2602Write(ModuleState& st) {
  st.buffer[st.codeLast - 1] |= kSecurityBit;
  if (!Sn8P2602EnterProgramming(st)) return;
  for (int32_t i = 0; i < st.codeLast; i += 2) {
    if (i % 16 == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
    SendSonixWord(static_cast<uint32_t>(i / 2));
    SendSonixWord(st.buffer[i] + 256u * st.buffer[i + 1]);
    SetControlLineHigh(kPulseLine);
    for (int32_t wait = 0; wait < 4; ++wait) PutCommandByte(CmdWait100us);
    SetControlLineLow(kPulseLine);
  }
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
}

// Programs the security bit: the last word with bit 1 clear, a 1 ms pulse.
void Sn8P2602Lock(ModuleState& st) {
  st.buffer[st.codeLast - 1] &= static_cast<uint8_t>(~kSecurityBit);
  if (!Sn8P2602EnterProgramming(st)) return;
  SendSonixWord(static_cast<uint32_t>((st.codeLast - 1) / 2));
  SendSonixWord(kLockWord);
  SetControlLineHigh(kPulseLine);
  PutCommandByte(CmdWait1ms);
  SetControlLineLow(kPulseLine);
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
}

void Sn8P2602ShowChipId(ModuleState& st) {
  Sn8P2602ReadChipId(st);
  LogLine(FormatText("Chip ID is : %02x%02x", chipId[0], chipId[1]));
}

// ---------------------------------------------------------------- init and emitter

InitResult Sn8P2602Init(ModuleState& st) {
  st.isp = GetDeviceParam("isp=");
  if (st.isp != 0) selectedSubType = 0;
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  st.codeLast = SonixCodeLast();
  if (st.row == nullptr || st.row->bitstream == nullptr || !SonixCodeAreaUsable(st.codeLast)) {
    return InitResult::Refused;
  }
  PutCommandPair(CmdSerialSetupA, 8);
  PutCommandPair(CmdSerialSetupB, 8);
  if (st.isp >= 1 && st.isp <= 4) {
    ShowIspConnection(kIspWiring[st.isp - 1]);
  } else if (st.isp == 0) {
    ShowSonixPlacements({14, 16, 18, 20, 28, 40});
  }
  LoadFpgaBitstream(st.row->bitstream);
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(5000);
  SetVppVoltage(12000);
  return InitResult::Bound;
}

void Sn8P2602Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.codeLast,
                        .dataStart = st.codeLast + 1,
                        .gndPin = st.row->gndPin,
                        .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, Sn8P2602Blank}, {OpWrite, Sn8P2602Write}, {OpVerify, Sn8P2602Verify},
    {OpLock, Sn8P2602Lock},   {OpRead, Sn8P2602Read},   {OpReadId, Sn8P2602ShowChipId},
};

constexpr ModuleDefinition<ModuleState> kSn8P2602 = {
    "Sn8P2602", &state, Sn8P2602Init, Sn8P2602Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSn8P2602, Sn8P2602Command, RowNames(kTypeRows));

}  // namespace

int32_t Sn8P2602Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSn8P2602, code, buffer, record, lines);
}
