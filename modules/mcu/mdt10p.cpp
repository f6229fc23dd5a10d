/*
 * Drives 14-bit MDT10P chips through a queued command stream: commands and data go out on ports 0
 * and 1, and samples come back in 64-byte replies. The init binds a row and a traits table to the
 * state, and the operations after it rely on both. An operation enters programming mode, selects
 * the program or configuration area, then steps through words in order, since no frame carries an
 * address. A supply failure at entry ends the operation before any area is selected. The twins
 * share this path; their traits change the entry, the waits and the option script.
 */
#include "modules/mcu/mdt10p.h"

#include <algorithm>
#include <cstring>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"

namespace mcu {

namespace {

constexpr uint8_t kStrobeLine = 2;  // rising: the chip takes the ports
constexpr uint8_t kFrameLine = 5;   // high: a frame, low: a bare command
constexpr int32_t kBlockBytes = 64;
constexpr size_t kOscillatorLinesLimit = 10;

constexpr uint8_t kProgramArea = 0;
constexpr uint8_t kConfigArea = 1;

constexpr uint8_t kPowerLine = 3;   // low while VCC comes up

// The firmware version is compared as a character, so '4' counts as older and '5' does not.
bool OlderFirmware() { return FirmwareCharacter() < '5'; }

// VPP goes off before VCC. The shared helper of the same name in mcu_lines.h sits in the enclosing
// namespace, so including that header here would make the calls from the operations below
// ambiguous.
void SuppliesOff() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// False when the supply is weak: with the check first nothing is routed yet,
// after VPP both supplies stay routed.
bool EnterProgramming(const Mdt10PState& st) {
  const Mdt10PTraits& traits = *st.traits;
  DisablePinDrivers();
  if (traits.powerCheckFirst && !CheckPowerGood()) return false;
  RouteGndToPin(st.row->gndPin);
  RouteVccToPin(0);
  if (traits.pullUpsAtEntry) SetPullUps(true);
  SetControlLineLow(kPowerLine);
  QueueDelayTicks(5);
  RouteVccToPin(st.row->vccPin);
  SetControlLineHigh(kPowerLine);
  QueueDelayTicks(traits.ticksBeforeVpp);
  RouteVppToPin(st.row->vppPin);
  if (!traits.powerCheckFirst && !CheckPowerGood()) return false;
  QueueDelayTicks(100);
  // Sends the whole entry sequence off before the caller starts to queue area and word commands.
  FlushCommands();
  return true;
}

// The strobe drops first and rises last, so both ports are stable when the chip takes them. For
// Mdt10PLoadLow (2) with data 0xFF the frame is 0x1FE8: 0xE8 on port 0, 0x1F on port 1.
void SendFrame(uint8_t command, uint8_t data) {
  const uint16_t frame = Mdt10PFrame(command, data);
  SetControlLineLow(kStrobeLine);
  SetControlLineHigh(kFrameLine);
  PutPortCommand(0, static_cast<uint8_t>(frame));
  PutPortCommand(1, static_cast<uint8_t>(frame >> 8));
  SetControlLineHigh(kStrobeLine);
  if (OlderFirmware()) {
    PutCommandByte(CmdWait50us);
    PutCommandByte(CmdWait50us);
  } else {
    PutCommandByte(CmdNop);
  }
}

void SendCommand(const Mdt10PState& st, uint8_t command) {
  SetControlLineLow(kStrobeLine);
  SetControlLineLow(kFrameLine);
  PutPortCommand(0, Mdt10PReversed(command));
  SetControlLineHigh(kStrobeLine);
  if (st.traits->commandWaitAlways || OlderFirmware()) PutCommandByte(CmdWait50us);
}

void SelectArea(const Mdt10PState& st, uint8_t area) {
  SendFrame(Mdt10PArea, area);
  SendCommand(st, Mdt10PSelect);
}

// Two samples (bits 6..0, 13..7) into the reply, then the next word.
void ReadItem(const Mdt10PState& st) {
  // The low sample has to be queued before the high one, because Mdt10PWordValue takes the reply
  // bytes in that order. The closing command moves to the next word, so calling this once too
  // often shifts every later word.
  SendFrame(Mdt10PReadLow, 0xFF);
  PutCommandByte(CmdSampleBus);
  SendFrame(Mdt10PReadHigh, 0xFF);
  PutCommandByte(CmdSampleBus);
  SendCommand(st, Mdt10PNextWord);
}

// Two 1 ms program pulses, then the next word.
void WriteItem(const Mdt10PState& st, uint32_t word) {
  // Bit 7 of the word travels in both frames: the high one carries bits 14..7, the low one bits
  // 7..0. Word 0x3FFF gives 0x7F and then 0xFF.
  SendFrame(Mdt10PLoadHigh, static_cast<uint8_t>(word >> 7));
  SendFrame(Mdt10PLoadLow, static_cast<uint8_t>(word));
  for (int32_t pulse = 0; pulse < 2; ++pulse) {
    SendCommand(st, Mdt10PProgram);
    PutCommandByte(CmdWait1ms);
    SendCommand(st, Mdt10PEndProgram);
  }
  SendCommand(st, Mdt10PNextWord);
}

// The same test decides whether the script shows the choice list and whether the configuration
// word uses the choice, which keeps the two in step.
bool WithOscillator(const Mdt10PTraits& traits) {
  const int32_t group = ConfigGroupOfDevice();
  return std::find(traits.oscillatorGroups.begin(), traits.oscillatorGroups.end(), group) !=
         traits.oscillatorGroups.end();
}

// Into the program memory and through its blocks: each block's 32 words into
// `target(offset)`, then `check(offset, block)`; false when the check stopped.
template <typename Target, typename Check>
bool ProgramBlocks(const Mdt10PState& st, Target target, Check check) {
  // Selecting the area comes before the loop and is not repeated per block; the next-word command
  // in ReadItem carries the position from one block to the next.
  SelectArea(st, kProgramArea);
  // Whole blocks are read even when the size is not a multiple of 32 words: with "len=1000"
  // codeLast is 1999, the last offset is 1984, and 2048 bytes arrive. A target must have room for
  // that.
  for (int32_t offset = 0; offset < st.codeLast; offset += kBlockBytes) {
    ShowRunProgress(offset);
    for (int32_t word = 0; word < kBlockBytes / 2; ++word) ReadItem(st);
    uint8_t* block = target(offset);
    ReadReply64(block);
    if (!check(offset, block)) return false;
  }
  return true;
}

// Blank and Verify: every word against `want(index)`, whole bytes.
template <typename Want>
void CompareProgram(Mdt10PState& st, Want want) {
  if (!EnterProgramming(st)) return;
  // The reply buffer is reused for each block, so a block must be judged before the next one is
  // read. The first difference stores its byte index, turns the supplies off and stops the loop,
  // so the success path below is skipped.
  const bool same = ProgramBlocks(st, [](int32_t) { return replyBuffer; }, [&](int32_t offset, const uint8_t* block) {
    for (int32_t pair = 0; pair < kBlockBytes; pair += 2) {
      const uint32_t value = Mdt10PWordValue(block[pair], block[pair + 1]);
      if (want(offset + pair, value)) continue;
      errorFlag = 1;
      errorAddress = offset + pair;
      errorData = block[pair];
      SuppliesOff();
      return false;
    }
    return true;
  });
  if (!same) return;
  SuppliesOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

}  // namespace

// ---------------------------------------------------------------- frames, words, configuration

uint8_t Mdt10PReversed(uint8_t command) {
  // Bit 0 goes to bit 4, bit 1 to bit 3 and so on; higher bits are dropped. Command 18 (10010)
  // becomes 9 (01001), while 10 (01010) stays 10.
  uint8_t reversed = 0;
  for (int bit = 0; bit < 5; ++bit) reversed |= static_cast<uint8_t>(((command >> bit) & 1) << (4 - bit));
  return reversed;
}

uint16_t Mdt10PFrame(uint8_t command, uint8_t data) { return static_cast<uint16_t>(data << 5 | Mdt10PReversed(command)); }

// Bit 0 of either sample is ignored. Two samples of 0xFF give 0xFE * 64 + 127 = 16256 + 127 =
// 0x3FFF, the blank word.
uint32_t Mdt10PWordValue(uint8_t first, uint8_t second) { return (second & 0xFEu) * 64u + first / 2u; }

// Builds the word from pairs of bits above the oscillator nibble. With no flags set and no
// oscillator the result is 0x3DAF; with oscillator choice 1 the nibble becomes 6 and the word
// 0x3DA6.
uint32_t Mdt10PBuildConfigWord(const uint32_t* record, bool withOscillator) {
  static constexpr uint32_t kOscillator[] = {9, 6, 5, 10};
  const uint32_t flags = record[0];
  auto bit = [flags](int32_t n) { return (flags >> n & 1) != 0; };
  uint32_t word = 15;
  // A choice of 4 or more, such as the list's "Blank" entry, leaves the nibble at 15 and also
  // keeps the index inside the four-entry table.
  if (withOscillator && record[128] < 4) word = kOscillator[record[128]];
  word |= (bit(1) ? 1u : 2u) << 4;
  word |= (bit(2) ? 1u : 2u) << 6;
  word |= (bit(3) ? 2u : 1u) << 8;
  word |= ((bit(2) ? 1u : 2u) | (bit(4) ? 2u : 1u)) << 10;
  word |= (bit(5) ? 0u : 3u) << 12;
  return word;
}

void Mdt10PDecodeConfig(uint32_t word, uint32_t* record) {
  // Reverses the kOscillator table of Mdt10PBuildConfigWord, so both must change together. An
  // unlisted nibble, 15 included, becomes choice 4, and the choice is written even for groups
  // without an oscillator list.
  switch (word & 0xF) {
    case 9:
      record[128] = 0;
      break;
    case 6:
      record[128] = 1;
      break;
    case 5:
      record[128] = 2;
      break;
    case 10:
      record[128] = 3;
      break;
    default:
      record[128] = 4;
      break;
  }
  uint32_t flags = 0;
  if ((word >> 4 & 3) == 1) flags |= 1u << 1;
  if ((word >> 6 & 3) == 1) flags |= 1u << 2;
  if ((word >> 8 & 3) == 2) flags |= 1u << 3;
  if ((word >> 10 & 3) == 2) flags |= 1u << 4;
  if ((word >> 13 & 1) == 0) flags |= 1u << 5;
  // Replaces the whole flag word, so bits outside 1..5 end up 0 whatever the record held before.
  record[0] = flags;
}

// ---------------------------------------------------------------- init and emitter

InitResult Mdt10PInit(Mdt10PState& st, const Mdt10PTraits& traits) {
  // Keeps a pointer, not a copy, so the traits must outlive the state; the twins pass constants of
  // static lifetime.
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  // An empty row names no design: loading one would fail.
  if (st.row->bitstream == nullptr) return InitResult::Refused;
  const int64_t words = GetDeviceParam("len=");
  // The last byte index of the program: "len=1024" gives 2047. The arithmetic is done in 64 bits
  // and capped before narrowing; a missing or non-positive length falls back to the row's value.
  st.codeLast = words > 0 ? static_cast<int32_t>(std::min<int64_t>(2 * words - 1, INT32_MAX)) : st.row->codeLast;
  // Refuses a size that block reads cannot handle before the design is loaded or a pin is routed.
  if (!BlockReadsFit(st.codeLast, kBlockBytes)) return InitResult::Refused;
  LoadFpgaBitstream(st.row->bitstream);
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(5000);
  SetVppVoltage(12000);
  traits.showPlacement(selectedSubType);
  return InitResult::Bound;
}

void Mdt10POptions(Mdt10PState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.codeLast, .gndPin = st.row->gndPin, .contactMask = st.row->contactMask});
  // The oscillator's choice list, up to its "$end" and at most 10 lines.
  ScriptLines oscillator;
  if (WithOscillator(*st.traits)) {
    for (const char* line : st.traits->oscillatorLines.first(
             std::min(st.traits->oscillatorLines.size(), kOscillatorLinesLimit))) {
      // kMdtOscillatorChoice has no "$end", so its seven lines all pass; a longer table would be
      // cut by the limit above.
      if (std::strncmp(line, "$end", 4) == 0) break;
      oscillator.emplace_back(line);
    }
  }
  EmitOptionScript(lines, st.traits->generalLines, oscillator, st.traits->configGroups, ConfigGroupOfDevice(),
                   GroupEnd::DigitLine);
}

// ---------------------------------------------------------------- operations

void Mdt10PBlank(Mdt10PState& st) {
  // A word is blank when all 14 bits read as 1.
  CompareProgram(st, [](int32_t, uint32_t value) { return value == 0x3FFF; });
}

void Mdt10PVerify(Mdt10PState& st) {
  const uint8_t* buffer = st.buffer;
  CompareProgram(st, [buffer](int32_t index, uint32_t value) {
    // The value has 14 bits, so its high byte is at most 0x3F; a buffer word with either of its
    // top two bits set cannot match.
    return buffer[index] == (value & 0xFF) && buffer[index + 1] == value >> 8;
  });
}

void Mdt10PRead(Mdt10PState& st) {
  if (!EnterProgramming(st)) return;
  uint8_t* buffer = st.buffer;
  // Raw samples land directly in the caller's buffer, since a word's two samples take the same two
  // bytes as the finished word. The loop below then converts them in place, computing each value
  // before overwriting its bytes.
  ProgramBlocks(st, [buffer](int32_t offset) { return buffer + offset; }, [](int32_t, const uint8_t*) { return true; });
  for (int32_t index = 0; index < st.codeLast; index += 2) {
    const uint32_t value = Mdt10PWordValue(buffer[index], buffer[index + 1]);
    buffer[index] = static_cast<uint8_t>(value);
    buffer[index + 1] = static_cast<uint8_t>(value >> 8);
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// The image must be one the family can take; the flag is not cleared on success.
void Mdt10PWrite(Mdt10PState& st) {
  // The image is checked before any supply is routed, so a refused file leaves the chip unpowered
  // by this operation.
  if (!PrepareMiconFile()) {
    errorFlag = 1;
    return;
  }
  if (!EnterProgramming(st)) return;
  SelectArea(st, kProgramArea);
  for (int32_t index = 0; index < st.codeLast; index += 2) {
    // Every 16 words the queue is sent and the bar moves. The pass at index 0 also sends the area
    // selection.
    if ((index & 0x1F) == 0) {
      FlushCommands();
      ShowRunProgress(index);
    }
    WriteItem(st, st.buffer[index + 1] * 256u + st.buffer[index]);
  }
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
}

// Configuration word 0 then holds the raw word read back.
void Mdt10PWriteConfig(Mdt10PState& st) {
  if (!EnterProgramming(st)) return;
  SelectArea(st, kConfigArea);
  // Built before the record is overwritten at the end, because the flags it reads sit in the same
  // record word that receives the raw value.
  const uint32_t value = Mdt10PBuildConfigWord(st.record, WithOscillator(*st.traits));
  LogLine(FormatText("Config = %04x", value));
  SendFrame(Mdt10PLoadHigh, static_cast<uint8_t>(value >> 7));
  SendFrame(Mdt10PLoadLow, static_cast<uint8_t>(value));
  SendCommand(st, Mdt10PProgram);
  PutCommandByte(CmdWait10ms);
  SendCommand(st, Mdt10PEndProgram);
  // These two frames have no sample command after them, so they add nothing to the reply. Its
  // first two bytes come from the ReadItem below, which still reads the word just programmed
  // because no next-word command has been sent.
  SendFrame(Mdt10PReadLow, 0xFF);
  SendFrame(Mdt10PReadHigh, 0xFF);
  SendCommand(st, Mdt10PProgram);
  PutCommandByte(CmdWait1ms);
  SendCommand(st, Mdt10PEndProgram);
  ReadItem(st);
  PutCommandByte(CmdWait1ms);
  PutCommandByte(CmdWait10ms);
  SuppliesOff();
  ReadReply64(replyBuffer);
  st.record[0] = Mdt10PWordValue(replyBuffer[0], replyBuffer[1]);
}

void Mdt10PReadConfig(Mdt10PState& st) {
  if (!EnterProgramming(st)) return;
  SelectArea(st, kConfigArea);
  // Three words are sampled, giving six reply bytes, but the first word alone is logged and
  // decoded.
  for (int32_t item = 0; item < 3; ++item) ReadItem(st);
  ReadReply64(replyBuffer);
  SuppliesOff();
  const uint32_t value = Mdt10PWordValue(replyBuffer[0], replyBuffer[1]);
  LogLine(FormatText("Option = %04x", value));
  Mdt10PDecodeConfig(value, st.record);
}

}  // namespace mcu
