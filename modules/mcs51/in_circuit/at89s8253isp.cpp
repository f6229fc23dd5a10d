// At89S8253Isp: the AT89S8253 through its serial programming interface, on the
// in-system cable (row 1, "at89s52isp.bit") or in the 40-pin socket (row 2,
// "at89s52dip40.bit"). Device-line keyword "AT89S8253ISP".
//
// Instructions carry the address in two bytes (high, low); pages are 64 bytes.
// Programming enable is answered by the echo 0x53 in its third byte. Every
// operation but ReadId first reads the signature and goes on only with a chip
// that answers 0x1E. Configuration word 0 holds the user fuses, word 1 the lock bits.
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

constexpr IspRow kTypeRows[] = {
    {"Exit", "", 0, 0, 0, 0, {0, 0}},
    {"1: ISP", "at89s52isp.bit", 21, 0, 0, 0, {0, 0}},
    {"2: AT89S53DIP40", "at89s52dip40.bit", 40, 0, 20, 0, {0, 0}},
};

struct ModuleState : ModuleCallState {
  int32_t vccPinUsed = 0;
  int32_t gndPinUsed = 0;
  int32_t vccMv = 0;     // "vcc="
  int32_t slowdown = 0;  // 0: bytes shifted by the design; n: bit by bit, n - 1 waits per edge
  int32_t lastAddress = 0;  // "len=" - 1
  const IspRow* row = nullptr;
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "25 Config", "24 Verify", "26 Security", "$DisTool:", "30,31,",
    "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=LB1(加密方式),v=0,a=1,b=0",
    "n=LB2(加密方式),v=0,a=1,b=1",
    "n=LB3(加密方式),v=1,a=1,b=2",
    "n=ISP(必须允许!),v=0,a=0,b=0,0=允许ISP,1=禁止ISP",
    "n=Clock,v=1,a=0,b=1,0=6 Clock,1=12 Clock",
    "n=UsrRowPrgEn,v=1,a=0,b=2",
    "n=Ext Clock En,v=1,a=0,b=3",
    "$end",
};

constexpr int32_t kIspPage = 64;
constexpr int32_t kEntryRounds = 10;
constexpr int32_t kEntryTries = 32;
constexpr uint8_t kEnableEcho = 0x53;
constexpr uint8_t kSignatureByte0 = 0x1E;
constexpr int32_t kFuseWord = 0;
constexpr int32_t kLockWord = 1;

// ---------------------------------------------------------------- private steps

void At89S8253IspSendBytes(const ModuleState& st, std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) IspShiftByte(byte, st.slowdown);
}

void At89S8253IspReceiveByte(const ModuleState& st) {
  IspShiftByte(0xFF, st.slowdown);
  PutCommandByte(CmdSampleLines);
}

void At89S8253IspExtraClock(const ModuleState& st) {
  PutCommandByte(CmdIspClockHigh);
  IspPad(st.slowdown - 1);
  PutCommandByte(CmdIspClockLow);
  IspPad(st.slowdown - 1);
}

// Programming enable: true when the chip echoes 0x53.
bool At89S8253IspTry(const ModuleState& st) {
  At89S8253IspSendBytes(st, {0xAC, 0x53, 0xFF});
  PutCommandByte(CmdSampleLines);
  IspShiftByte(0xFF, st.slowdown);
  ReadReply64(replyBuffer);
  return replyBuffer[0] == kEnableEcho;
}

bool At89S8253IspEnterIsp(ModuleState& st) {
  errorFlag = 0;
  PutPortCommand(0, 0);
  PutCommandByte(CmdIspDataLow);
  PutCommandByte(CmdIspClockLow);
  RouteVccToPin(st.vccPinUsed);
  PutPortCommand(0, 3);
  PutCommandByte(CmdWait10ms);
  st.slowdown = 0;
  while (st.slowdown < kEntryRounds) {
    for (int32_t attempt = 0; attempt < kEntryTries; ++attempt) {
      if (At89S8253IspTry(st)) return true;
      At89S8253IspExtraClock(st);
    }
    ++st.slowdown;
  }
  FailIspConnection();
  return false;
}

// The signature bytes at 0x30, 0x31 and 0x32 into chipId, then VCC off; false when
// the chip never answered (chipId then holds zeros: nothing was read).
bool At89S8253IspQueryId(ModuleState& st) {
  if (!At89S8253IspEnterIsp(st)) {
    std::fill(chipId, chipId + 3, 0);
    return false;
  }
  for (uint8_t a = 0x30; a <= 0x32; ++a) {
    At89S8253IspSendBytes(st, {0x28, 0xFF, a, 0xFF});
    PutCommandByte(CmdSampleLines);
  }
  ReadReply64(replyBuffer);
  std::copy(replyBuffer, replyBuffer + 3, chipId);
  RouteVccToPin(0);
  return true;
}

// The signature check every operation but ReadId makes, then programming mode again.
bool At89S8253IspCheckAndEnter(ModuleState& st) {
  if (!At89S8253IspQueryId(st)) return false;
  if (chipId[0] != kSignatureByte0) {
    errorFlag = 1;
    LogLine("Pin connection error! *连接错误!请检查Fuse的ISP设置,和连线。");
    return false;
  }
  return At89S8253IspEnterIsp(st);
}

void At89S8253IspReadPage(const ModuleState& st, int32_t page) {
  At89S8253IspSendBytes(st, {0x30, static_cast<uint8_t>(page / 256), static_cast<uint8_t>(page & 0xFF)});
  for (int32_t i = 0; i < kIspPage; ++i) At89S8253IspReceiveByte(st);
}

// Blank (expected null: every byte 0xFF) and Verify, up to the first byte that differs.
void At89S8253IspCompare(ModuleState& st, const uint8_t* expected) {
  if (!At89S8253IspCheckAndEnter(st)) return;
  const int32_t last = st.lastAddress;
  for (int32_t page = 0; page <= last; page += kIspPage) {
    ShowRunProgress(page);
    At89S8253IspReadPage(st, page);
    ReadReply64(replyBuffer);
    const int32_t count = PageBytes(page, last, kIspPage);
    const int32_t at = FirstMismatch(replyBuffer, expected ? expected + page : nullptr, count);
    if (at >= 0) {
      RecordMismatch(page + at, replyBuffer[at]);
      ShowRunProgress(errorAddress);
      RouteVccToPin(0);
      return;
    }
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// One instruction of four bytes that programs something, its wait, VCC off.
void At89S8253IspProgramInstruction(ModuleState& st, uint8_t what, int32_t waits) {
  if (!At89S8253IspCheckAndEnter(st)) return;
  At89S8253IspSendBytes(st, {0xAC, what, 0xFF, 0xFF});
  for (int32_t i = 0; i < waits; ++i) PutCommandByte(CmdWait10ms);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- operations

void At89S8253IspErase(ModuleState& st) {
  if (!At89S8253IspCheckAndEnter(st)) return;
  At89S8253IspSendBytes(st, {0xAC, 0x80, 0x00, 0x00});
  for (int i = 0; i < 10; ++i) PutCommandByte(CmdWait10ms);
  RouteVccToPin(0);
}

void At89S8253IspBlank(ModuleState& st) { At89S8253IspCompare(st, nullptr); }

void At89S8253IspWrite(ModuleState& st) {
  if (!At89S8253IspCheckAndEnter(st)) return;
  if (!CheckPowerGood()) return;
  for (int32_t page = 0; page < st.lastAddress; page += kIspPage) {
    ShowRunProgress(page);
    At89S8253IspSendBytes(st, {0x50, static_cast<uint8_t>(page / 256), static_cast<uint8_t>(page & 0xFF)});
    for (int32_t i = 0; i < kIspPage; ++i) IspShiftByte(st.buffer[page + i], st.slowdown);
    PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void At89S8253IspVerify(ModuleState& st) { At89S8253IspCompare(st, st.buffer); }

void At89S8253IspWriteConfig(ModuleState& st) {
  // The ISP fuse is never written as 1 (disabled): that would cut the chip off.
  At89S8253IspProgramInstruction(st, static_cast<uint8_t>((st.record[kFuseWord] & 0x0E) | 0x10), 1);
}

void At89S8253IspLock(ModuleState& st) {
  At89S8253IspProgramInstruction(st, static_cast<uint8_t>(0xE0 | (st.record[kLockWord] & 0x07)), 1);
}

void At89S8253IspRead(ModuleState& st) {
  if (!At89S8253IspCheckAndEnter(st)) return;
  if (!CheckPowerGood()) return;
  for (int32_t page = 0; page < st.lastAddress; page += kIspPage) {
    ShowRunProgress(page);
    At89S8253IspReadPage(st, page);
    ReadReply64(st.buffer + page);
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void At89S8253IspReadId(ModuleState& st) {
  At89S8253IspQueryId(st);
  if (chipId[0] != 0) LogLine(FormatText("MFA=%02x,%02x,%02x,", chipId[0], chipId[1], chipId[2]));
}

void At89S8253IspReadConfig(ModuleState& st) {
  if (!At89S8253IspCheckAndEnter(st)) return;
  At89S8253IspSendBytes(st, {0x21, 0xFF, 0xFF, 0xFF});
  PutCommandByte(CmdSampleLines);
  ReadReply64(replyBuffer);
  st.record[kFuseWord] = replyBuffer[0];
  RouteVccToPin(0);
  LogLine(FormatText("MPU run cycle: %d", st.slowdown));
}

// ---------------------------------------------------------------- init and emitter

InitResult At89S8253IspInit(ModuleState& st) {
  const IspRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  const int32_t length = GetDeviceParam("len=");
  if (row == nullptr || row->bitFile[0] == '\0' || !IspCodeLengthFits(length)) {
    st.row = nullptr;
    return InitResult::Refused;
  }
  st.row = row;
  LoadFpgaBitstream(row->bitFile);
  SetPinDriversEnabled(false);
  if (selectedSubType == 1 && GetDeviceParam("pkg=") == 0) ShowIspConnection(kIspWiring);
  st.lastAddress = length - 1;
  st.vccMv = GetDeviceParam("vcc=");
  st.vccPinUsed = row->vccPin;
  st.gndPinUsed = row->gndPin;
  SetVppVoltage(5000);
  RouteVppToPin(0);
  RouteGndToPin(st.gndPinUsed);
  SetVccVoltage(st.vccMv);
  return InitResult::Bound;
}

void At89S8253IspOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .dataStart = kIspDataStart, .gndPin = st.gndPinUsed});
  // Group 0 always: "cfg=" is not read.
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, 0);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, At89S8253IspErase},
    {OpBlank, At89S8253IspBlank},
    {OpWrite, At89S8253IspWrite},
    {OpVerify, At89S8253IspVerify},
    {OpWriteConfig, At89S8253IspWriteConfig},
    {OpLock, At89S8253IspLock},
    {OpRead, At89S8253IspRead},
    {OpReadId, At89S8253IspReadId},
    {OpReadConfig, At89S8253IspReadConfig},
};

constexpr ModuleDefinition<ModuleState> kAt89S8253Isp = {
    "At89S8253Isp", &state, At89S8253IspInit, At89S8253IspOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAt89S8253Isp, At89S8253IspCommand, RowNames(kTypeRows));

}  // namespace

int32_t At89S8253IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt89S8253Isp, code, buffer, record, lines);
}
