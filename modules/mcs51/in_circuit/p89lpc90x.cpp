// P89Lpc90x: the 8-, 14- and 16-pin LPC90x/91x chips through their in-circuit
// programming interface, in the socket or in-system on the cable (row 10), on a
// design with a serial byte engine: every access to the flash controller is a
// command byte (8 address low, 10 address high, 14 control, 12 configuration
// data, 4 page data; 13, 5 and 15 read a configuration byte, a blank-check result
// and the controller status), sent and received bit-reversed. A status of 0xF0
// means the command ended well. Device-line keyword "LPC901". Rows 10-13 serve
// ModelQel7720 and later.
#include <initializer_list>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/in_circuit/icp_designs.h"
#include "modules/mcs51/in_circuit/lpc900.h"
#include "modules/mcs51/mcs51_entries.h"

namespace {

using namespace mcs51;

constexpr uint64_t kPins8 = SocketPinRange(17, 24);
constexpr uint64_t kPins14 = SocketPinRange(7, 13) | SocketPinRange(28, 34);
constexpr uint64_t kPins16 = SocketPinRange(7, 14) | SocketPinRange(27, 34);

constexpr Lpc900Row kTypeRows[] = {
    {"Exit", "", 0, 0, 0},
    {"LPC90x/91x 8PIN", "lpc901.bit", 17, 24, kPins8},
    {"LPC90x/91x 14PIN", "lpc910.bit", 30, 10, kPins14},
    {"LPC90x/91x 16PIN", "lpc910.bit", 30, 10, kPins16},
    {"", "", 0, 0, 0},
    {"", "", 0, 0, 0},
    {"", "", 0, 0, 0},
    {"", "", 0, 0, 0},
    {"", "", 0, 0, 0},
    {"", "", 0, 0, 0},
    {"Isp", "lpc910pIsp.bit", 21, 0, 0},
    {"LPC90x/91x 8PIN", "lpc901.bit", 17, 24, kPins8},
    {"LPC90x/91x 14PIN", "lpc910p14.bit", 23, 17, SocketPinsOf({16, 17, 23, 24, 25})},
    {"LPC90x/91x 16PIN", "lpc910p16.bit", 24, 16, kPins16},
};

Lpc900State state;

constexpr auto kGeneralLines = JoinScript({"$Fonc:", "21 Erase", "22 Blank", "23 Write", "25 Config"},
                                          kLpc900ToolsAndChoice, kLpc900OptionWords, {"$end"});

// Command bytes of the chip.
constexpr uint8_t kPageData = 4;
constexpr uint8_t kBlankResult = 5;
constexpr uint8_t kAddressLow = 8;
constexpr uint8_t kAddressHigh = 10;
constexpr uint8_t kConfigData = 12;
constexpr uint8_t kConfigRead = 13;
constexpr uint8_t kControl = 14;
constexpr uint8_t kStatus = 15;
constexpr uint8_t kBlankCheck = 0x19;
constexpr uint8_t kStatusGood = 0xF0;
// Control lines of the design.
constexpr uint8_t kLineClock = 3;

constexpr int32_t kInSystemRow = 10;
constexpr int32_t kBlankStep = 32;
constexpr int32_t kWriteStep = 16;

// ---------------------------------------------------------------- transport

// Bit 0 becomes bit 7, bit 1 bit 6, and so on: how the chip's bytes travel.
constexpr uint8_t Reversed(uint8_t byte) {
  uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) out = static_cast<uint8_t>(out | (((byte >> bit) & 1) << (7 - bit)));
  return out;
}

void P89Lpc90xSendByte(uint8_t byte) { PutCommandPair(CmdLpcSend, Reversed(byte)); }

void P89Lpc90xSend(std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) P89Lpc90xSendByte(byte);
}

// `command` (13, 5 or 15) and the byte it gives, received into the reply.
void P89Lpc90xQuery(uint8_t command) {
  P89Lpc90xSendByte(command);
  PutCommandByte(CmdLpcReceive);
}

// `count` status queries, each followed by the wait.
void P89Lpc90xQueryStatus(int32_t count, uint8_t wait) {
  for (int32_t i = 0; i < count; ++i) {
    P89Lpc90xQuery(kStatus);
    PutCommandByte(wait);
  }
}

void P89Lpc90xPowerOn(const Lpc900State& st) {
  RouteVccToPin(0);
  for (uint8_t line : {3, 2, 1}) SetControlLineLow(line);
  RouteVccToPin(st.row->vccPin);
  for (int i = 0; i < 7; ++i) {
    SetControlLineHigh(kLineClock);
    SetControlLineLow(kLineClock);
  }
  SetControlLineHigh(kLineClock);
  PutCommandByte(CmdWait100us);
  FlushCommands();
}

void P89Lpc90xReadConfigBytes(Lpc900State& st, uint8_t* bytes) {
  P89Lpc90xPowerOn(st);
  for (int32_t i = 0; i < kLpc900ConfigBytes; ++i) {
    P89Lpc90xSend({kControl, kLpc900ConfigAccess, kAddressLow, static_cast<uint8_t>(i)});
    P89Lpc90xQuery(kConfigRead);
  }
  ReadReply64(replyBuffer);
  for (int32_t i = 0; i < kLpc900ConfigBytes; ++i) bytes[i] = Reversed(replyBuffer[i]);
  RouteVccToPin(0);
}

bool P89Lpc90xIdentificationPasses(Lpc900State& st) {
  Lpc900ReadId(st);
  LogLine(FormatText("R=(%02x,%02x,%02x)  S=(%02x,%02x,%02x)", chipId[0], chipId[1], chipId[2], expectedId[0],
                     expectedId[1], expectedId[2]));
  if (expectedId[0] == 0 || (chipId[0] == expectedId[0] && chipId[1] == expectedId[1])) return true;
  LogLine("Type error!*错误的型号");
  errorFlag = 1;
  return false;
}

// Only the first byte's status counts: when it failed nothing more is written.
bool P89Lpc90xWriteConfigByte(Lpc900State&, int32_t index, uint8_t value) {
  P89Lpc90xSend({kControl, kLpc900ConfigAccess, kAddressLow, static_cast<uint8_t>(index), kConfigData, value});
  P89Lpc90xQueryStatus(8, CmdWait1ms);
  ReadReply64(replyBuffer);
  if (index != 0 || Reversed(replyBuffer[4]) == kStatusGood) return true;
  RouteVccToPin(0);
  errorFlag = 1;
  return false;
}

// ---------------------------------------------------------------- operations

void P89Lpc90xErase(Lpc900State& st) {
  if (!P89Lpc90xIdentificationPasses(st)) return;
  P89Lpc90xPowerOn(st);
  P89Lpc90xSend({kControl, kLpc900GlobalErase});
  for (int i = 0; i < 10; ++i) PutCommandByte(CmdWait10ms);
  P89Lpc90xQueryStatus(2, CmdWait1ms);
  RouteVccToPin(0);
  ReadReply64(replyBuffer);
  if (Reversed(replyBuffer[0]) != kStatusGood) {
    LogLine("Erase error! *擦除失败！");
    errorFlag = 1;
  }
}

// The chip checks itself; the step address is not sent to it.
void P89Lpc90xBlank(Lpc900State& st) {
  if (!P89Lpc90xIdentificationPasses(st)) return;
  P89Lpc90xPowerOn(st);
  st.stepSize = kBlankStep;
  for (int32_t address = 0; address < st.lastAddress; address += st.stepSize) {
    ShowRunProgress(address);
    P89Lpc90xSend({kAddressHigh, 0, kControl, kBlankCheck});
    P89Lpc90xQueryStatus(kBlankStep, CmdWait100us);
    for (int i = 0; i < 2; ++i) {
      P89Lpc90xQuery(kBlankResult);
      PutCommandByte(CmdWait100us);
    }
    ReadReply64(replyBuffer);
    if (Reversed(replyBuffer[kBlankStep]) != 0 || Reversed(replyBuffer[kBlankStep + 1]) != 0) {
      RouteVccToPin(0);
      errorFlag = 1;
      return;
    }
  }
  RouteVccToPin(0);
  errorFlag = 0;
  ShowRunProgress(-1);
}

// Pages of 16 from 0 while below the last address; the chip takes the page's
// address with its low byte 15 further on.
void P89Lpc90xWrite(Lpc900State& st) {
  if (!P89Lpc90xIdentificationPasses(st)) return;
  P89Lpc90xPowerOn(st);
  st.stepSize = kWriteStep;
  for (int32_t address = 0; address < st.lastAddress; address += st.stepSize) {
    ShowRunProgress(address);
    P89Lpc90xSend({kControl, kLpc900PageLoad, kAddressLow, 0});
    for (int32_t i = 0; i < kWriteStep; ++i) P89Lpc90xSend({kPageData, st.buffer[address + i]});
    P89Lpc90xSend({kAddressLow, static_cast<uint8_t>((address & 0xFF) + 15), kAddressHigh,
                   static_cast<uint8_t>(address >> 8), kControl, kLpc900PageProgram});
    P89Lpc90xQueryStatus(4, CmdWait1ms);
    ReadReply64(replyBuffer);
    if (Reversed(replyBuffer[0]) != kStatusGood) {
      RouteVccToPin(0);
      errorFlag = 1;
      return;
    }
    FlushCommands();
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// Verify reads nothing: it routes VCC to the row's pin and queues control lines
// 1, 3 and 2 high, which go out with whatever is sent next.
void P89Lpc90xVerify(Lpc900State& st) {
  RouteVccToPin(st.row->vccPin);
  for (uint8_t line : {1, 3, 2}) SetControlLineHigh(line);
}

// ---------------------------------------------------------------- init

void P89Lpc90xPlace(const Lpc900State&) {
  const int32_t pins = GetDeviceParam("pkg=");
  if (selectedSubType == kInSystemRow) {
    if (pins == 8) {
      ShowIspConnection({"1----Clock to 6(P0.5)", "9----Data  to 7(P0.4)", "7----VDD   to 1(VDD)",
                         "8----RST   to 4(RST) ", "2----GND   to 8(VSS)", "end"});
    } else {
      ShowIspConnection({"1----Clock to (P0.5)", "9----Data  to (P0.4)", "7----VDD   to (VDD)", "8----RST   to (RST) ",
                         "2----GND   to (VSS)", "end"});
    }
  } else if (selectedSubType < kInSystemRow && (pins == 14 || pins == 16)) {
    ShowSocketPlacement(7, pins);
  } else {
    ShowDipPlacement(pins);
  }
}

void P89Lpc90xBeginConfigWrite(Lpc900State& st) { P89Lpc90xPowerOn(st); }

constexpr Lpc900Traits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .place = P89Lpc90xPlace,
    .vccOffBeforeGround = true,
    .vccMv = 3300,
    .readConfigBytes = P89Lpc90xReadConfigBytes,
    .identificationPasses = P89Lpc90xIdentificationPasses,
    .beginConfigWrite = P89Lpc90xBeginConfigWrite,
    .writeConfigByte = P89Lpc90xWriteConfigByte,
    .sectorBytes = 4,
};

InitResult P89Lpc90xInit(Lpc900State& st) { return Lpc900Init(st, kTraits); }

constexpr ModuleOperation<Lpc900State> kOperations[] = {
    {OpErase, P89Lpc90xErase},   {OpBlank, P89Lpc90xBlank},          {OpWrite, P89Lpc90xWrite},
    {OpVerify, P89Lpc90xVerify}, {OpWriteConfig, Lpc900WriteConfig}, {OpReadId, Lpc900ReadId},
    {OpReadConfig, Lpc900ReadConfig},
};

constexpr ModuleDefinition<Lpc900State> kP89Lpc90x = {
    "P89Lpc90x", &state, P89Lpc90xInit, Lpc900Describe, kGeneralLines, kOperations,
};

// Verify, which the script disables (24 in "$DisTool:").
constexpr int32_t kUnscriptedCodes[] = {OpVerify};

const bool registered =
    RegisterModule(kP89Lpc90x, P89Lpc90xCommand, RowNamesOfHalves(kTypeRows, 10), kUnscriptedCodes);

}  // namespace

int32_t P89Lpc90xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kP89Lpc90x, code, buffer, record, lines);
}
