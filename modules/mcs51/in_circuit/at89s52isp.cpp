// At89S52Isp: the AT89S51/52 kind through their serial programming interface,
// either on the in-system cable (row 1, "at89s52isp.bit") or seated in the 40-pin
// socket (row 2, "at89s52dip40.bit"). Device-line keyword "AT89S52ISP".
//
// RST is held high and each instruction (three or four bytes) is shifted in on
// MOSI with SCK; the chip's answers come back on MISO. The design shifts a whole
// byte for us (0x66, byte) or, for a chip that only follows slower clocking, the
// module clocks each bit itself. Reads are 64 samples and one 64-byte reply.
// Pages are 256 bytes (instructions 0x30 and 0x50 with the page number).
#include <algorithm>
#include <iterator>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/in_circuit/at89s_isp.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/frame/mcs51_frame.h"

namespace {

using namespace mcs51;

struct ModuleState : ModuleCallState {
  int32_t vccPinUsed = 0;
  int32_t gndPinUsed = 0;
  int32_t dataLength = 0;  // "ee="
  uint8_t lockByte = 0;    // the lock bits ReadId read
  int32_t slowdown = 0;    // 0: bytes shifted by the design; n: bit by bit, n - 1 waits per edge
  int32_t lastAddress = 0;  // "len=" - 1
  const IspRow* row = nullptr;
};

ModuleState state;

constexpr auto kGeneralLines = JoinScript(kStandardOperations, {"25,29,30,31,32,"}, kIspLockChoice, {"$end"});

constexpr int32_t kIspPage = 256;
constexpr int32_t kReplyBlock = 64;
constexpr int32_t kEntryRounds = 10;
constexpr int32_t kEntryTries = 32;
constexpr uint8_t kSignatureByte0 = 0x1E;

// ---------------------------------------------------------------- private steps

void At89S52IspSendByte(const ModuleState& st, uint8_t byte) { IspShiftByte(byte, st.slowdown); }

void At89S52IspSendBytes(const ModuleState& st, std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) At89S52IspSendByte(st, byte);
}

void At89S52IspReceiveByte(const ModuleState& st) {
  At89S52IspSendByte(st, 0xFF);
  PutCommandByte(CmdSampleBus);
}

// One clock more moves the bit alignment by one.
void At89S52IspExtraClock(const ModuleState& st) {
  PutCommandByte(CmdIspClockHigh);
  IspPad(st.slowdown - 1);
  PutCommandByte(CmdIspClockLow);
}

// Programming enable, then signature byte 0: true when the chip answers 0x1E.
bool At89S52IspTry(const ModuleState& st) {
  At89S52IspSendBytes(st, {0xAC, 0x53, 0xFF, 0xFF});
  At89S52IspSendBytes(st, {0x28, 0x00, 0x00, 0xFF});
  PutCommandByte(CmdSampleBus);
  ReadReply64(replyBuffer);
  return replyBuffer[0] == kSignatureByte0;
}

bool At89S52IspEnterIsp(ModuleState& st) {
  errorFlag = 0;
  PutPortCommand(0, 2);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdIspDataLow);
  PutCommandByte(CmdIspClockLow);
  RouteVccToPin(st.vccPinUsed);
  PutPortCommand(0, 3);
  PutCommandByte(CmdWait10ms);
  st.slowdown = 0;
  while (st.slowdown < kEntryRounds) {
    PutPortCommand(0, 2);
    PutCommandByte(CmdWait10ms);
    PutPortCommand(0, 3);
    PutCommandByte(CmdWait10ms);
    for (int32_t attempt = 0; attempt < kEntryTries; ++attempt) {
      if (At89S52IspTry(st)) return true;
      At89S52IspExtraClock(st);
    }
    ++st.slowdown;
  }
  FailIspConnection();
  return false;
}

// Page read of the 256 bytes at `page`: four replies of 64, each handed to `take`
// with its buffer address; false when `take` stops the read.
template <typename Take>
bool At89S52IspReadPage(const ModuleState& st, int32_t page, Take take) {
  At89S52IspSendBytes(st, {0x30, static_cast<uint8_t>(page / kIspPage)});
  for (int32_t k = 0; k < kIspPage / kReplyBlock; ++k) {
    for (int32_t i = 0; i < kReplyBlock; ++i) At89S52IspReceiveByte(st);
    if (!take(page + kReplyBlock * k)) return false;
  }
  return true;
}

// Blank (expected null: every byte 0xFF) and Verify, up to the first byte that differs.
void At89S52IspCompare(ModuleState& st, const uint8_t* expected) {
  if (!At89S52IspEnterIsp(st)) return;
  const int32_t last = st.lastAddress;
  for (int32_t page = 0; page <= last; page += kIspPage) {
    ShowRunProgress(page);
    const bool same = At89S52IspReadPage(st, page, [&](int32_t address) {
      ReadReply64(replyBuffer);
      const int32_t count = PageBytes(address, last, kReplyBlock);
      const int32_t at = FirstMismatch(replyBuffer, expected ? expected + address : nullptr, count);
      if (at < 0) return true;
      RecordMismatch(address + at, replyBuffer[at]);
      ShowRunProgress(errorAddress);
      RouteVccToPin(0);
      return false;
    });
    if (!same) return;
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- operations

void At89S52IspErase(ModuleState& st) {
  if (!At89S52IspEnterIsp(st)) return;
  At89S52IspSendBytes(st, {0xAC, 0x80, 0x00, 0x00});
  for (int i = 0; i < 50; ++i) PutCommandByte(CmdWait10ms);
  RouteVccToPin(0);
}

void At89S52IspBlank(ModuleState& st) { At89S52IspCompare(st, nullptr); }

void At89S52IspWrite(ModuleState& st) {
  if (!At89S52IspEnterIsp(st)) return;
  if (!CheckPowerGood()) return;
  for (int32_t page = 0; page <= st.lastAddress; page += kIspPage) {
    At89S52IspSendBytes(st, {0x50, static_cast<uint8_t>(page / kIspPage)});
    for (int32_t i = 0; i < kIspPage; ++i) {
      if (i % 16 == 0) {
        ShowRunProgress(page + i);
        FlushCommands();
      }
      At89S52IspSendByte(st, st.buffer[page + i]);
      PutCommandByte(CmdWait100us);
      PutCommandByte(CmdWait100us);
    }
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void At89S52IspVerify(ModuleState& st) { At89S52IspCompare(st, st.buffer); }

void At89S52IspLock(ModuleState& st) {
  const int32_t modes = IspLockModeCount(st.record[kLockChoiceWord]);
  for (int32_t mode = 1; mode <= modes; ++mode) {
    if (!At89S52IspEnterIsp(st)) return;
    At89S52IspSendBytes(st, {0xAC, static_cast<uint8_t>(0xE0 | mode), 0x00, 0x00});
    PutCommandByte(CmdWait1ms);
    RouteVccToPin(0);
  }
}

void At89S52IspRead(ModuleState& st) {
  if (!At89S52IspEnterIsp(st)) return;
  if (!CheckPowerGood()) return;
  for (int32_t page = 0; page <= st.lastAddress; page += kIspPage) {
    ShowRunProgress(page);
    At89S52IspReadPage(st, page, [&](int32_t address) {
      ReadReply64(st.buffer + address);
      return true;
    });
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void At89S52IspReadId(ModuleState& st) {
  if (At89S52IspEnterIsp(st)) {
    for (uint8_t a = 0; a < 3; ++a) {
      At89S52IspSendBytes(st, {0x28, a, 0x00, 0xFF});
      PutCommandByte(CmdSampleBus);
    }
    At89S52IspSendBytes(st, {0x24, 0x00, 0x00, 0x00});
    RouteVccToPin(0);
    PutCommandByte(CmdSampleBus);
    ReadReply64(replyBuffer);
    std::copy(replyBuffer, replyBuffer + 3, chipId);
    st.lockByte = replyBuffer[3];
  } else {
    // Nothing was read: no earlier chip's signature may pass for this one's.
    std::fill(chipId, chipId + 3, 0);
  }
  if (chipId[0] != 0) {
    LogLine(FormatText("MFA=%02x,%02x,%02x,", chipId[0], chipId[1], chipId[2]));
    LogLine(FormatText("LB1=%1x, LB2=%1x, LB3=%1x", (st.lockByte >> 2) & 1, (st.lockByte >> 3) & 1,
                       (st.lockByte >> 4) & 1));
    if (st.lockByte & 0x08) LogLine("Chip locked!*器件已经加密保护!");
  } else {
    LogLine("Read error!*发生读错误!");
  }
  LogLine(FormatText("MPU run cycle: %d", st.slowdown));
}

// ---------------------------------------------------------------- init and emitter

InitResult At89S52IspInit(ModuleState& st) {
  const IspRow* row = SubTypeRowAt(kAt89S52IspRows, selectedSubType);
  const int32_t length = GetDeviceParam("len=");
  if (row == nullptr || row->bitFile[0] == '\0' || !IspCodeLengthFits(length)) {
    st.row = nullptr;
    return InitResult::Refused;
  }
  st.row = row;
  LoadFpgaBitstream(row->bitFile);
  if (selectedSubType == 1 && GetDeviceParam("pkg=") == 0) ShowIspConnection(kIspWiring);
  st.lastAddress = length - 1;
  st.dataLength = GetDeviceParam("ee=");
  st.vccPinUsed = row->vccPin;
  st.gndPinUsed = row->gndPin;
  SetVppVoltage(5000);
  RouteVppToPin(0);
  RouteGndToPin(st.gndPinUsed);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

void At89S52IspOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .dataStart = kIspDataStart,
                        .dataLength = st.dataLength,
                        .gndPin = st.gndPinUsed});
  EmitScriptWithoutGrid(lines, kGeneralLines);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, At89S52IspErase},
    {OpBlank, At89S52IspBlank},
    {OpWrite, At89S52IspWrite},
    {OpVerify, At89S52IspVerify},
    {OpLock, At89S52IspLock},
    {OpRead, At89S52IspRead},
    {OpReadId, At89S52IspReadId},
};

constexpr ModuleDefinition<ModuleState> kAt89S52Isp = {
    "At89S52Isp", &state, At89S52IspInit, At89S52IspOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAt89S52Isp, At89S52IspCommand, RowNames(kAt89S52IspRows));

}  // namespace

int32_t At89S52IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt89S52Isp, code, buffer, record, lines);
}
