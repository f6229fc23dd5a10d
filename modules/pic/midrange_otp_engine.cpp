#include "modules/pic/midrange_otp_engine.h"

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_programming.h"

namespace pic {

namespace midrange {

namespace {

constexpr int32_t kBatchBytes = 2 * kReadBatchWords;
constexpr uint8_t kHighMask = 0x3F;  // bits 8..13 of a 14-bit word
constexpr uint32_t kBlankWord = 0x3FFF;
constexpr int32_t kReservedWords = 3;  // 0x2004 .. 0x2006, between the ID words and the configuration word
constexpr int32_t kConfigAreaWords = 8;

}  // namespace

void MidrangeSetUp(MidrangeState& st, const MidrangeTraits& traits, int32_t lastAddress, const MidrangeSocket& socket) {
  st.traits = &traits;
  st.lastAddress = lastAddress;
  st.vppPin = socket.vppPin;
  st.vccPin = socket.vccPin;
  st.gndPin = socket.gndPin;
  st.contactMask = socket.contactMask;
  if (socket.picture != nullptr) {
    ShowPlacementPicture(socket.picture);
  } else {
    ShowPlacementByCode(socket.placementCode);
  }
  LoadFpgaBitstream(socket.bitFile);
  SetVppVoltage(12000);
  PutCommandByte(CmdWaitLong);
  SetVccVoltage(traits.vccLevel);
}

bool MidrangeCodeAreaFits(int64_t lastAddress) {
  return lastAddress >= -1 && BufferWindowFits(0, lastAddress + kBatchBytes);
}

void PowerUpChip(const MidrangeState& st) {
  errorFlag = 0;
  RouteGndToPin(st.gndPin);
  RouteVccToPin(st.vccPin);
  PutCommandByte(CmdPicBegin);
  FlushCommands();
}

void MidrangeDescribe(MidrangeState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .gndPin = st.gndPin, .contactMask = st.contactMask});
  EmitOptionScript(lines, st.traits->generalLines, st.traits->configGroups, ConfigGroupOfDevice());
}

// Batch by batch, each word 0xFF and a high byte whose six bits are set; the first
// other word reports its byte address and the low byte read.
void MidrangeBlank(MidrangeState& st) {
  st.traits->enterProgramMode(st);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  FlushCommands();
  for (int32_t a = 0; a < st.lastAddress; a += kBatchBytes) {
    ShowRunProgress(a);
    ReadWords(kReadBatchWords, replyBuffer);
    for (int32_t j = 0; j < kBatchBytes; j += 2) {
      if (replyBuffer[j] == 0xFF && (replyBuffer[j + 1] & kHighMask) == kHighMask) continue;
      ShowRunProgress(a);
      FailAt(a + j, replyBuffer[j]);
      SuppliesOff();
      return;
    }
  }
  SuppliesOff();
}

// Every word with one pulse, no read-back: verify judges. The first flush carries
// word 0, each later one 128 words.
void MidrangeWrite(MidrangeState& st) {
  const MidrangeTraits& t = *st.traits;
  MaskHighBytes(st.buffer, st.lastAddress, kHighMask);
  t.enterProgramMode(st);
  for (int32_t i = 0; i <= st.lastAddress; i += 2) {
    t.programWord(st, static_cast<uint32_t>((st.buffer[i + 1] & kHighMask) << 8 | st.buffer[i]));
    if ((i & 0xFF) == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
  }
  ShowRunProgress(t.writeEndsAtLastAddress ? st.lastAddress : -1);
  SuppliesOff();
}

void MidrangeVerify(MidrangeState& st) {
  const MidrangeTraits& t = *st.traits;
  t.enterProgramMode(st);
  if (t.verifyChecksPower && !CheckPowerGood()) return;
  errorFlag = 0;
  FlushCommands();
  bool matched = true;
  for (int32_t a = 0; matched && a < st.lastAddress; a += kBatchBytes) {
    ShowRunProgress(a);
    ReadWords(kReadBatchWords, replyBuffer);
    for (int32_t j = 0; j < kBatchBytes; j += 2) {
      const uint8_t* want = st.buffer + a + j;
      if (replyBuffer[j] == want[0] && (replyBuffer[j + 1] & kHighMask) == (want[1] & kHighMask)) continue;
      ShowRunProgress(a + j);
      FailAt(a + j, replyBuffer[j]);
      matched = false;
      break;
    }
  }
  if (matched) ShowRunProgress(-1);
  SuppliesOff();
  SetVccVoltage(t.vccLevel);
}

void MidrangeRead(MidrangeState& st) {
  st.traits->enterProgramMode(st);
  if (!CheckPowerGood()) return;
  FlushCommands();
  for (int32_t a = 0; a < st.lastAddress; a += kBatchBytes) {
    ShowRunProgress(a);
    ReadWords(kReadBatchWords, st.buffer + a);
  }
  MaskHighBytes(st.buffer, st.lastAddress, kHighMask);
  ShowRunProgress(-1);
  SuppliesOff();
}

// The words 0x2000 to 0x2007: the ID from the four ID words, the configuration
// word from 0x2007, unmasked.
void MidrangeReadConfig(MidrangeState& st) {
  const MidrangeTraits& t = *st.traits;
  t.enterProgramMode(st);
  if (!CheckPowerGood()) return;
  SendDataCommand(ChipLoadConfiguration, 0x00FF);
  ReadWords(kConfigAreaWords, replyBuffer);
  st.userId = UserIdFromIdWords(replyBuffer);
  st.configValue = static_cast<uint32_t>(replyBuffer[15] << 8 | replyBuffer[14]);
  if (t.readConfigStores) {
    st.record[64] = st.userId;
    st.record[0] = st.configValue;
    st.record[128] = st.configValue & 3;
  }
  SuppliesOff();
  LogLine(FormatText(t.readConfigLine, st.configValue, st.userId));
}

// From 0x2000: the four ID words, the three reserved words left blank, then the
// configuration word; nothing is read back.
void MidrangeWriteConfig(MidrangeState& st) {
  const MidrangeTraits& t = *st.traits;
  st.userId = st.record[64];
  st.configValue = t.configToWrite(st);
  t.enterProgramMode(st);
  if (!CheckPowerGood()) return;
  SendDataCommand(ChipLoadConfiguration, kBlankWord);
  for (int32_t k = 0; k < kIdWords; ++k) t.programWord(st, IdWordOfUserId(st.userId, k));
  for (int32_t k = 0; k < kReservedWords; ++k) t.programWord(st, kBlankWord);
  t.programWord(st, st.configValue);
  SuppliesOff();
}

}  // namespace midrange

}  // namespace pic
