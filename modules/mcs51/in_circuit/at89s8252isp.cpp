// At89S8252Isp: the AT89S8252 kind through the serial programming interface, on
// the in-system cable (row 1, "at89s52isp.bit") or in the 40-pin socket (row 2,
// "at89s52dip40.bit"). Device-line keyword "AT89S8252ISP".
//
// Every bit is clocked by hand with a programming-pulse wait on each side of the
// rising clock. Programming enable is sent once and no answer is compared. Read
// uses the byte-read instruction (address bits 8-12 in the instruction byte);
// Blank and Verify read 64-byte pages, Write loads 256-byte pages.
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
  int32_t sectorValue = 0;  // "sec=": bytes of each 64-byte page that Blank checks
  int32_t lastAddress = 0;  // "len=" - 1
  const IspRow* row = nullptr;
};

ModuleState state;

constexpr auto kGeneralLines = JoinScript(kStandardOperations, {"25,28,29,30,31,32,"}, kIspLockChoice, {"$end"});

constexpr int32_t kReadPage = 64;
constexpr int32_t kWritePage = 256;

// ---------------------------------------------------------------- private steps

// Each bit from the most significant: MOSI, a pulse wait, SCK high, a pulse wait, SCK low.
void At89S8252IspSendByte(uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    PutCommandByte((byte >> bit) & 1 ? CmdIspDataHigh : CmdIspDataLow);
    PutCommandByte(CmdWaitPulse);
    PutCommandByte(CmdIspClockHigh);
    PutCommandByte(CmdWaitPulse);
    PutCommandByte(CmdIspClockLow);
  }
}

void At89S8252IspSendBytes(std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) At89S8252IspSendByte(byte);
}

void At89S8252IspReceiveByte() {
  At89S8252IspSendByte(0xFF);
  PutCommandByte(CmdSampleBus);
}

void At89S8252IspEnterIsp(const ModuleState& st) {
  errorFlag = 0;
  PutCommandByte(CmdIspDataLow);
  PutCommandByte(CmdIspClockLow);
  PutPortCommand(0, 2);
  RouteGndToPin(st.gndPinUsed);
  RouteVccToPin(st.vccPinUsed);
  PutCommandByte(CmdWait10ms);
  PutPortCommand(0, 3);
  PutCommandByte(CmdWait10ms);
  At89S8252IspSendBytes({0xAC, 0x53, 0xFF});
}

// Blank (expected null: every byte 0xFF, `checked` bytes of each page) and Verify
// (the whole page), up to the first byte that differs.
void At89S8252IspCompare(ModuleState& st, const uint8_t* expected, int32_t checked) {
  At89S8252IspEnterIsp(st);
  if (!CheckPowerGood()) return;
  const int32_t last = st.lastAddress;
  for (int32_t page = 0; page <= last; page += kReadPage) {
    ShowRunProgress(page);
    At89S8252IspSendBytes({0x30, static_cast<uint8_t>(page / 256), static_cast<uint8_t>(page & 0xFF)});
    for (int32_t i = 0; i < checked; ++i) At89S8252IspReceiveByte();
    ReadReply64(replyBuffer);
    const int32_t count = std::min(checked, PageBytes(page, last, kReadPage));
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

// ---------------------------------------------------------------- operations

void At89S8252IspErase(ModuleState& st) {
  At89S8252IspEnterIsp(st);
  At89S8252IspSendBytes({0xAC, 0x04, 0x00});
  for (int i = 0; i < 50; ++i) PutCommandByte(CmdWait10ms);
  RouteVccToPin(0);
}

void At89S8252IspBlank(ModuleState& st) {
  // A "sec=" of 0 (absent) or above 64 would check nothing or more than a reply
  // holds: the whole page is checked then.
  const int32_t checked = st.sectorValue > 0 && st.sectorValue <= kReadPage ? st.sectorValue : kReadPage;
  At89S8252IspCompare(st, nullptr, checked);
}

void At89S8252IspWrite(ModuleState& st) {
  At89S8252IspEnterIsp(st);
  if (!CheckPowerGood()) return;
  for (int32_t page = 0; page <= st.lastAddress; page += kWritePage) {
    ShowRunProgress(page);
    At89S8252IspSendBytes({0x50, static_cast<uint8_t>(page / 256)});
    for (int32_t i = 0; i < kWritePage; ++i) {
      At89S8252IspSendByte(st.buffer[page + i]);
      PutCommandByte(CmdWait100us);
      PutCommandByte(CmdWait100us);
    }
    FlushCommands();
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void At89S8252IspVerify(ModuleState& st) { At89S8252IspCompare(st, st.buffer, kReadPage); }

void At89S8252IspLock(ModuleState& st) {
  const int32_t modes = IspLockModeCount(st.record[kLockChoiceWord]);
  for (int32_t mode = 1; mode <= modes; ++mode) {
    At89S8252IspEnterIsp(st);
    At89S8252IspSendBytes({0xAC, static_cast<uint8_t>(0xE0 | mode), 0x00, 0x00});
    PutCommandByte(CmdWait1ms);
    RouteVccToPin(0);
  }
}

// The whole code area, one byte-read instruction per byte, 64 bytes per reply.
void At89S8252IspRead(ModuleState& st) {
  At89S8252IspEnterIsp(st);
  if (!CheckPowerGood()) return;
  for (int32_t page = 0; page <= st.lastAddress; page += kReadPage) {
    ShowRunProgress(page);
    for (int32_t a = page; a < page + kReadPage; ++a) {
      At89S8252IspSendBytes({static_cast<uint8_t>(((a / 256) * 8) | 1), static_cast<uint8_t>(a & 0xFF), 0xFF});
      PutCommandByte(CmdSampleBus);
    }
    ReadReply64(st.buffer + page);
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- init and emitter

InitResult At89S8252IspInit(ModuleState& st) {
  const IspRow* row = SubTypeRowAt(kAt89S52IspRows, selectedSubType);
  const int32_t length = GetDeviceParam("len=");
  // The byte-read instruction carries address bits 8-12 only: 8 KiB at most.
  if (row == nullptr || row->bitFile[0] == '\0' || length < 0 || length > 0x2000) {
    st.row = nullptr;
    return InitResult::Refused;
  }
  st.row = row;
  LoadFpgaBitstream(row->bitFile);
  if (selectedSubType == 1 && GetDeviceParam("pkg=") == 0) ShowIspConnection(kIspWiring);
  st.lastAddress = length - 1;
  st.sectorValue = GetDeviceParam("sec=");
  st.vccPinUsed = row->vccPin;
  st.gndPinUsed = row->gndPin;
  SetVppVoltage(5000);
  RouteVppToPin(0);
  RouteGndToPin(st.gndPinUsed);
  SetVccVoltage(4400);
  return InitResult::Bound;
}

void At89S8252IspOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .dataStart = kIspDataStart, .gndPin = st.gndPinUsed});
  EmitScriptWithoutGrid(lines, kGeneralLines);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, At89S8252IspErase},
    {OpBlank, At89S8252IspBlank},
    {OpWrite, At89S8252IspWrite},
    {OpVerify, At89S8252IspVerify},
    {OpLock, At89S8252IspLock},
    {OpRead, At89S8252IspRead},
};

constexpr ModuleDefinition<ModuleState> kAt89S8252Isp = {
    "At89S8252Isp", &state, At89S8252IspInit, At89S8252IspOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAt89S8252Isp, At89S8252IspCommand, RowNames(kAt89S52IspRows));

}  // namespace

int32_t At89S8252IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt89S8252Isp, code, buffer, record, lines);
}
