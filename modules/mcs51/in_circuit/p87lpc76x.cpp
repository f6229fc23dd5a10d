// P87Lpc76x: the one-time-programmable P87LPC760, P87LPC761 and P87LPC762 through
// their serial programming interface, with the programming voltage on the reset
// pin, in the socket or in-system on the cable (row 10). Device-line keyword
// "PHI87LP". Rows 10-13 serve ModelQel7720 and later.
//
// The design carries command bytes to and from the chip: 8 and 10 set the address
// low and high byte, 4 reads the byte there, 6 steps the address, 2, the byte, 12
// and, after a wait, 14 program it. Besides the code area the chip holds its
// identification at 0xFC30, a 32-byte user area at 0xFCE0 (the data area, shown
// as "User: ") and a 16-bit configuration at 0xFD00. "len=" is the last code
// address.
#include <algorithm>
#include <initializer_list>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/in_circuit/icp_designs.h"
#include "modules/mcs51/mcs51_entries.h"

namespace {

using namespace mcs51;

struct SubTypeRow {
  const char* name;
  const char* bitFile;  // "": no chip on this row
  int32_t vppPin;       // the chip's reset pin
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
};

constexpr uint64_t kDip20Pins = SocketPinsOf({9, 10, 30, 31, 32});
constexpr uint64_t kDip16Pins48 = SocketPinsOf({15, 16, 24, 25, 26});

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", "", 0, 0, 0, 0},
    {"1: P87LP760  (1k)", "lp76x.bit", 9, 30, 10, kDip20Pins},
    {"2: P87LP761  (2k)", "lp76x.bit", 9, 30, 10, kDip20Pins},
    {"3: P87LP762  (2k)", "lp76x.bit", 9, 30, 10, kDip20Pins},
    {"", "", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"1: P87LP76x  (1k)", "lp76xpIsp.bit", 22, 21, 0, 0},
    {"11: P87LP760  (1k)", "lp76xp16.bit", 15, 24, 16, kDip16Pins48},
    {"12: P87LP761  (2k)", "lp76xp16.bit", 15, 24, 16, kDip16Pins48},
    {"13: P87LP762  (2k)", "lp76xp20.bit", 14, 25, 15, SocketPinsOf({14, 15, 25, 26, 27})},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t lastAddress = 0;  // "len=": the last code address
  int32_t configWord = 0;   // the configuration last read or written
};

ModuleState state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",           "22 Blank",    "23 Write",   "24 Verify",    "25 Config",
    "32 WriteUser",     "$DisTool:",   "21,26,30,31,", "$Radio1:07,Osc(震荡方式)", "4-20MHZ",
    "100KHZ-4MHZ",      "32-100KHZ",   "RC(内部6MHZ)", "?",            "?",
    "?",                "Ext osc(外部振荡)", "$end",
};

const char* const kConfigGroups[] = {
    "0: ",
    "n=6/12 clock,v=1,a=0,b=3,0=12MHZ,1=6MHZ",
    "n=BOV2.5,v=1,a=0,b=4,0=3.8v,1=2.5v",
    "n=PRHI,l=1,v=1,a=0,b=5",
    "n=RPD(禁止复位脚),l=1,v=1,a=0,b=6",
    "n=WDTE(看门狗),l=1,v=1,a=0,b=7",
    "n=SB1(加密1),v=1,a=0,b=14",
    "n=SB2(加密2),v=1,a=0,b=15",
    "$end",
};

// Chip commands.
constexpr uint8_t kProgramData = 2;
constexpr uint8_t kRead = 4;
constexpr uint8_t kNext = 6;
constexpr uint8_t kAddressLow = 8;
constexpr uint8_t kAddressHigh = 10;
constexpr uint8_t kProgramStart = 12;
constexpr uint8_t kProgramEnd = 14;

constexpr int32_t kIdentification = 0xFC30;
constexpr uint8_t kMakerCode = 0x15;
constexpr int32_t kUserArea = 0xFCE0;
constexpr int32_t kUserBytes = 32;
constexpr int32_t kConfiguration = 0xFD00;
constexpr int32_t kReplyBlock = 64;
constexpr int32_t kInSystemRow = 10;
constexpr int32_t kOscillatorWord = 128;
constexpr int32_t kOscillatorChoices = 8;
constexpr uint32_t kOscillatorBits = 0x07;

// ---------------------------------------------------------------- chip commands

void P87Lpc76xSend(std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) PutCommandPair(CmdLpSend, byte);
}

void P87Lpc76xSetAddress(int32_t address) {
  P87Lpc76xSend({kAddressLow, static_cast<uint8_t>(address & 0xFF), kAddressHigh, static_cast<uint8_t>(address >> 8)});
}

void P87Lpc76xReadByte() {
  P87Lpc76xSend({kRead});
  PutCommandByte(CmdLpReceive);
}

void P87Lpc76xNextAddress() { P87Lpc76xSend({kNext}); }

void P87Lpc76xProgramByte(uint8_t value) {
  P87Lpc76xSend({kProgramData, value, kProgramStart});
  for (int i = 0; i < 3; ++i) PutCommandByte(CmdWait100us);
  P87Lpc76xSend({kProgramEnd});
}

void P87Lpc76xPowerOn(const ModuleState& st) {
  RouteGndToPin(st.row->gndPin);
  RouteVccToPin(st.row->vccPin);
  SetPinLow(st.row->vppPin);
  RouteVppToPin(st.row->vppPin);
  SetPinHigh(st.row->vppPin);
  FlushCommands();
}

void P87Lpc76xPowerOff() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// The two identification bytes into the reply: powered for the reads only.
void P87Lpc76xReadIdentification(const ModuleState& st) {
  P87Lpc76xPowerOn(st);
  for (int32_t address : {kIdentification, kIdentification + 1}) {
    P87Lpc76xSetAddress(address);
    P87Lpc76xReadByte();
  }
  ReadReply64(replyBuffer);
  P87Lpc76xPowerOff();
}

// A chip of this kind answers 0x15 first (no expected identification is compared).
bool P87Lpc76xCheckId(const ModuleState& st) {
  P87Lpc76xReadIdentification(st);
  if (replyBuffer[0] == kMakerCode) return true;
  LogLine(selectedSubType == kInSystemRow ? "No find chip!*没有连接器件！" : "Type error!*错误的型号");
  errorFlag = 1;
  return false;
}

// Blocks of 64 from 0 while below the last address, each handed to `take` with its
// address; false when `take` stops the loop. Power on and the power check first.
template <typename Take>
bool P87Lpc76xReadBlocks(const ModuleState& st, Take take) {
  P87Lpc76xPowerOn(st);
  P87Lpc76xSetAddress(0);
  FlushCommands();
  if (!CheckPowerGood()) return false;
  for (int32_t address = 0; address < st.lastAddress; address += kReplyBlock) {
    for (int32_t i = 0; i < kReplyBlock; ++i) {
      P87Lpc76xReadByte();
      P87Lpc76xNextAddress();
    }
    FlushCommands();
    if (!take(address)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- operations

// Blank (expected null: 0xFF) or Verify, up to the first byte that differs.
void P87Lpc76xCompare(ModuleState& st, const uint8_t* expected) {
  if (!P87Lpc76xCheckId(st)) return;
  const bool same = P87Lpc76xReadBlocks(st, [&](int32_t address) {
    ReadReply64(replyBuffer);
    for (int32_t i = 0; i < kReplyBlock; ++i) {
      const uint8_t want = expected != nullptr ? expected[address + i] : 0xFF;
      if (replyBuffer[i] == want) continue;
      P87Lpc76xPowerOff();
      ShowRunProgress(address + i);
      errorFlag = 1;
      errorAddress = address + i;
      errorData = replyBuffer[i];
      return false;
    }
    ShowRunProgress(address);
    return true;
  });
  if (!same) return;
  if (expected != nullptr) {
    errorFlag = 0;
    ShowRunProgress(-1);
  }
  P87Lpc76xPowerOff();
}

void P87Lpc76xBlank(ModuleState& st) { P87Lpc76xCompare(st, nullptr); }
void P87Lpc76xVerify(ModuleState& st) { P87Lpc76xCompare(st, st.buffer); }

void P87Lpc76xRead(ModuleState& st) {
  if (!P87Lpc76xCheckId(st)) return;
  const bool done = P87Lpc76xReadBlocks(st, [&](int32_t address) {
    ReadReply64(st.buffer + address);
    ShowRunProgress(address);
    return true;
  });
  if (!done) return;
  ShowRunProgress(-1);
  P87Lpc76xPowerOff();
}

// Every byte from 0 up to and including the last address.
void P87Lpc76xWrite(ModuleState& st) {
  if (!P87Lpc76xCheckId(st)) return;
  P87Lpc76xPowerOn(st);
  P87Lpc76xSetAddress(0);
  FlushCommands();
  if (!CheckPowerGood()) return;
  for (int32_t address = 0; address <= st.lastAddress; ++address) {
    P87Lpc76xProgramByte(st.buffer[address]);
    P87Lpc76xNextAddress();
    if (address % 16 == 0) {
      FlushCommands();
      ShowRunProgress(address);
    }
  }
  FlushCommands();
  errorFlag = 0;
  ShowRunProgress(-1);
  P87Lpc76xPowerOff();
}

void P87Lpc76xReadId(ModuleState& st) {
  P87Lpc76xReadIdentification(st);
  chipId[0] = replyBuffer[0];
  chipId[1] = replyBuffer[1];
  chipId[2] = 0;
  LogLine(FormatText("%02x,%02x", chipId[0], chipId[1]));
}

void P87Lpc76xReadConfig(ModuleState& st) {
  if (!P87Lpc76xCheckId(st)) return;
  P87Lpc76xPowerOn(st);
  if (!CheckPowerGood()) return;
  P87Lpc76xSetAddress(kConfiguration);
  P87Lpc76xReadByte();
  P87Lpc76xNextAddress();
  P87Lpc76xReadByte();
  ReadReply64(replyBuffer);
  st.configWord = replyBuffer[1] * 256 + replyBuffer[0];
  P87Lpc76xPowerOff();
  LogLine(FormatText("Config =%04x", st.configWord));
  st.record[0] = static_cast<uint32_t>(st.configWord);
  st.record[kOscillatorWord] = static_cast<uint32_t>(st.configWord) & kOscillatorBits;
}

// The oscillator choice, not the grid, gives bits 0-2.
void P87Lpc76xWriteConfig(ModuleState& st) {
  ShowRunProgress(0);
  st.configWord = static_cast<int32_t>((st.record[0] & ~kOscillatorBits) |
                                       static_cast<uint32_t>(ChoiceIndex(st.record, kOscillatorWord, kOscillatorChoices)));
  P87Lpc76xPowerOn(st);
  if (!CheckPowerGood()) return;
  P87Lpc76xSetAddress(kConfiguration);
  P87Lpc76xProgramByte(static_cast<uint8_t>(st.configWord & 0xFF));
  P87Lpc76xSetAddress(kConfiguration + 1);
  P87Lpc76xProgramByte(static_cast<uint8_t>((st.configWord >> 8) & 0xFF));
  FlushCommands();
  P87Lpc76xPowerOff();
  ShowRunProgress(-1);
}

void P87Lpc76xReadData(ModuleState& st) {
  P87Lpc76xPowerOn(st);
  P87Lpc76xSetAddress(kUserArea);
  FlushCommands();
  if (!CheckPowerGood()) return;
  for (int32_t i = 0; i < kUserBytes; ++i) {
    P87Lpc76xReadByte();
    P87Lpc76xNextAddress();
  }
  FlushCommands();
  ReadReply64(replyBuffer);
  // The reply holds 64 bytes; only the 32 user bytes go into the buffer.
  std::copy_n(replyBuffer, kUserBytes, st.buffer + kUserArea);
  P87Lpc76xPowerOff();
}

void P87Lpc76xWriteData(ModuleState& st) {
  P87Lpc76xPowerOn(st);
  P87Lpc76xSetAddress(kUserArea);
  FlushCommands();
  if (!CheckPowerGood()) return;
  for (int32_t i = 0; i < kUserBytes; ++i) {
    P87Lpc76xProgramByte(st.buffer[kUserArea + i]);
    P87Lpc76xNextAddress();
  }
  FlushCommands();
  errorFlag = 0;
  P87Lpc76xPowerOff();
}

// ---------------------------------------------------------------- init and emitter

void P87Lpc76xPlace(int32_t pins) {
  if (selectedSubType == kInSystemRow) {
    switch (pins) {
      case 20:
        ShowIspConnection({"1----Clock to pin16(P0.5)", "9----Data  to pin17(P0.4)", "7----VDD   to pin15(VDD)",
                           "8----VPP   to pin4(RST) ", "2----GND   to pin5(VSS)", "end"});
        break;
      case 16:
        ShowIspConnection({"1----Clock to pin13(P0.5)", "9----Data  to pin14(P0.4)", "7----VDD   to pin12(VDD)",
                           "8----VPP   to pin3(RST) ", "2----GND   to pin4(VSS)", "end"});
        break;
      case 14:
        ShowIspConnection({"1----Clock to (P0.5)", "9----Data  to (P0.4)", "7----VDD   to (VDD)",
                           "8----VPP   to (RST) ", "2----GND   to (VSS)", "end"});
        break;
      default:
        break;
    }
  } else if (selectedSubType < kInSystemRow) {
    if (pins == 14) ShowSocketPlacement(8, 14);
    if (pins == 16) ShowSocketPlacement(7, 16);
    if (pins == 20) ShowSocketPlacement(6, 20);
  } else {
    ShowDipPlacement(pins);
  }
}

// Read fills whole blocks of 64 below the last address; Write goes up to it.
bool P87Lpc76xCodeAreaFits(int32_t lastAddress) {
  if (lastAddress < 1) return false;
  const int64_t blocks = (static_cast<int64_t>(lastAddress) - 1) / kReplyBlock + 1;
  return blocks * kReplyBlock <= kCodeBufferSize && lastAddress < kCodeBufferSize;
}

InitResult P87Lpc76xInit(ModuleState& st) {
  const SubTypeRow* row = SubTypeRowAt(kTypeRows, SubTypeOfModelHalf());
  const int32_t lastAddress = GetDeviceParam("len=");
  if (row == nullptr || row->bitFile[0] == '\0' || !P87Lpc76xCodeAreaFits(lastAddress)) {
    st.row = nullptr;
    return InitResult::Refused;
  }
  st.row = row;
  LoadFpgaBitstream(row->bitFile);
  st.lastAddress = lastAddress;
  P87Lpc76xPlace(GetDeviceParam("pkg="));
  SetVppVoltage(10800);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

void P87Lpc76xOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .dataStart = kUserArea,
                        .dataLength = kUserBytes,
                        .gndPin = st.row->gndPin,
                        .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, P87Lpc76xBlank},           {OpWrite, P87Lpc76xWrite},       {OpVerify, P87Lpc76xVerify},
    {OpWriteConfig, P87Lpc76xWriteConfig}, {OpRead, P87Lpc76xRead},         {OpReadId, P87Lpc76xReadId},
    {OpReadConfig, P87Lpc76xReadConfig}, {OpReadData, P87Lpc76xReadData}, {OpWriteData, P87Lpc76xWriteData},
};

constexpr ModuleDefinition<ModuleState> kP87Lpc76x = {
    "P87Lpc76x", &state, P87Lpc76xInit, P87Lpc76xOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kP87Lpc76x, P87Lpc76xCommand, RowNames(kTypeRows));

}  // namespace

int32_t P87Lpc76xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  dataAreaLabel = "User: ";  // on every call, whatever the code
  return RunModule(kP87Lpc76x, code, buffer, record, lines);
}
