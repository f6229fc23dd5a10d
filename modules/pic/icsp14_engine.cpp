/*
 * Builds the shared steps from which the 14-bit PIC modules assemble their operations. A module
 * fills the state through TakeRow, enters program mode, then reads, checks or programs words in
 * sequence. No step takes a chip address: position is the chip's own counter, which each word read
 * moves on, so the order of calls decides which word is reached. Block reads pass through the
 * shared replyBuffer, which the next read overwrites.
 */
#include "modules/pic/icsp14_engine.h"

#include <algorithm>
#include <cstring>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_programming.h"

namespace pic {

namespace icsp14 {

// Keeps a pointer to `traits`, not a copy, so the row must outlive the state; delay, VCC level and
// configuration fields are left untouched.
void TakeRow(IcspState& st, const IcspTraits& traits, const IcspRow& row) {
  st.traits = &traits;
  st.vppPin = row.vppPin;
  st.vccPin = row.vccPin;
  st.gndPin = row.gndPin;
  st.contactMask = row.contactMask;
  st.codeLast = row.codeLast;
  st.dataLast = row.dataLast;
}

void IcspDescribe(IcspState& st, uint32_t* words, ScriptLines* lines) {
  ChipDescription chip = {.lastAddress = st.codeLast, .gndPin = st.gndPin, .contactMask = st.contactMask};
  if (st.traits->dataArea) {
    chip.dataStart = kDataStart;
    // The last index becomes a length: 127 gives 128 bytes, and -1 (no data EEPROM) gives 0.
    chip.dataLength = std::max(st.dataLast + 1, 0);
  }
  FillDeviceOut(words, chip);
  EmitOptionScript(lines, st.traits->generalLines, st.traits->configGroups, ConfigGroupOfDevice());
}

// ---------------------------------------------------------------- steps

void PowerUp(const IcspState& st) {
  if (st.traits->disablesPinDrivers) DisablePinDrivers();
  errorFlag = 0;
  if (st.traits->routesGround) RouteGndToPin(st.gndPin);
  RouteVccToPin(st.vccPin);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdPicBegin);
  FlushCommands();
}

void EnterProgramMode(const IcspState& st) {
  PowerUp(st);
  RouteVppToPin(st.vppPin);
  WriteRegister20Fixed();
}

bool EnterProgramModeChecked(const IcspState& st) {
  EnterProgramMode(st);
  return CheckPowerGood();
}

void SendCommand(uint8_t command) { SendChipCommand(command); }

void LoadWord(uint8_t command, uint32_t word) { SendDataCommand(command, word); }

void ReadNextWord() {
  SendReadCommand(IcspReadProgram);
  SendChipCommand(IcspIncrement);
}

void ReadBlock(const IcspState& st) {
  for (int32_t k = 0; k < st.traits->blockWords; ++k) ReadNextWord();
  ReadReply64(replyBuffer);
}

void ReadBlockInto(IcspState& st, int32_t offset) {
  ReadBlock(st);
  // The final copy is cut at the code end: with 32-word blocks and codeLast 4095, offset 4032
  // copies 64 bytes and 4096 none, though the chip's counter still moves on.
  const int32_t bytes = std::min(2 * st.traits->blockWords, st.codeLast + 1 - offset);
  if (bytes > 0) std::memcpy(st.buffer + offset, replyBuffer, static_cast<size_t>(bytes));
}

bool CheckBlocks(IcspState& st, const uint8_t* expected, bool progressAtWord) {
  const int32_t blockBytes = 2 * st.traits->blockWords;
  for (int32_t b = 0; b < st.codeLast; b += blockBytes) {
    ShowRunProgress(b);
    ReadBlock(st);
    for (int32_t j = 0; j < blockBytes; j += 2) {
      const uint8_t* read = replyBuffer + j;
      // Program words have 14 bits, so the top two bits of the high byte are ignored on both
      // sides.
      const bool good = expected == nullptr ? read[0] == 0xFF && (read[1] & 0x3F) == 0x3F
                                            : read[0] == expected[b + j] && (read[1] & 0x3F) == (expected[b + j + 1] & 0x3F);
      if (good) continue;
      ShowRunProgress(progressAtWord ? b + j : b);
      errorFlag = 1;
      // A byte address, not a word number: with 32-word blocks, word 37 fails at b = 64, j = 10,
      // giving 74.
      errorAddress = b + j;
      errorData = read[0];
      return false;
    }
  }
  return true;
}

bool EnterForErase(const IcspState& st) {
  PowerUp(st);
  RouteVccToPin(st.vccPin);
  RouteVppToPin(st.vppPin);
  WriteRegister20Fixed();
  return CheckPowerGood();
}

void BulkEraseProgramMemory() {
  SendChipCommand(IcspBulkEraseProgram);
  SendDataCommand(IcspLoadProgram, 0xFFFF);
  SendChipCommand(IcspBeginEraseProgram);
}

void FinishErase() {
  // The waits are queued ahead of the supply cut so that the erase has time to finish under power.
  for (int i = 0; i < 3; ++i) PutCommandByte(CmdWaitLong);
  SuppliesOff();
}

void ReadConfigurationSpace(uint8_t loadCommand, uint32_t loadWord, int32_t words, bool flushFirst) {
  SendDataCommand(loadCommand, loadWord);
  // Word k lands in reply bytes 2k and 2k + 1, so reaching the configuration word at 0x2007 takes
  // 8 words and puts it in bytes 14 and 15.
  for (int32_t k = 0; k < words; ++k) ReadNextWord();
  if (flushFirst) FlushCommands();
  ReadReply64(replyBuffer);
}

void ProgramConfigurationSpace(const IcspState& st, uint8_t loadCommand, std::span<const uint32_t> configWords) {
  SendDataCommand(loadCommand, 0x3FFF);
  for (int32_t k = 0; k < kIdWords; ++k) st.traits->programWord(st, IdWordOfUserId(st.userId, k));
  // These keep the count right: 4 ID words plus 3 bring the counter to 0x2007, provided the
  // programWord hook advances it once per call.
  for (int32_t k = 0; k < 3; ++k) st.traits->programWord(st, 0x3FFF);
  for (uint32_t word : configWords) st.traits->programWord(st, word);
}

}  // namespace icsp14

}  // namespace pic
