// Samsung3x: Samsung S3-family microcontrollers in their serial programming
// mode, on the ISP cable ("samsung3isp.bit") or in the socket through package
// designs for 8 to 44 pins. Device-line keyword "SAMSUNG3X".
//
// The chip is driven bit by bit through the control lines (register 18): line
// 1 the serial data, line 2 the serial clock, lines 3 and 5 the mode pulse
// before VPP rises, line 4 high before power-up and while the chip is read.
// A byte takes nine clocks: eight data bits, most significant first, then one
// more; while the chip is read, CmdSampleBus takes the byte it shifted out.
// Commands: 0x60 and 0x61 with a two-byte address (write and read from
// address 0), the erase 0xE0 0x15 0x55 0xAA and the protections 0xE0 0x0E
// with their code and 0x00.
//
// Buffer layout: chip byte i at index i; the code area is "len=" bytes (a line
// without it, or one too large for the buffer, is refused). Configuration word
// 0 bits 0 to 2 choose the protections Lock programs; choice word 128 scales
// the power-up wait on the QEL7730.
#include <cstdint>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_designs.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_lines.h"

namespace {

using namespace mcu;

using SubTypeRow = DesignRow;

constexpr SubTypeRow kTypeRows[] = {
    {"Samsung3xxxx(ISP)", "samsung3isp.bit", 22, 21, 0, 0},
    {"20PIN", "samsung3f20pin.bit", 14, 30, 11, SocketPinRange(11, 30)},
    {"16PIN", "samsung3f20pin.bit", 14, 30, 11, SocketPinRange(11, 18) | SocketPinRange(23, 30)},
    {"8PIN", "samsung3f20pin.bit", 14, 30, 11, SocketPinRange(11, 14) | SocketPinRange(27, 30)},
    {"QFP44", "samsung3f44pin.bit", 13, 9, 10, SocketPinRange(8, 11) | SocketPinsOf({13, 16})},
    {"*8PIN", "samsung3f8pin.bit", 20, 24, 17, SocketPinsOf({17, 20}) | SocketPinRange(22, 24)},
    {"*14PIN", "samsung3f14pin.bit", 17, 27, 14, SocketPinsOf({14, 17, 20}) | SocketPinRange(25, 27)},
    {"*16PIN", "samsung3f16pin.bit", 16, 28, 13, SocketPinsOf({16, 19}) | SocketPinRange(26, 28)},
    {"*18PIN", "samsung3f18pin.bit", 15, 29, 12, SocketPinsOf({12, 15, 18}) | SocketPinRange(27, 29)},
    {"*20PIN", "samsung3f20pin.bit", 14, 30, 11, SocketPinRange(11, 30)},
    {"*24PIN", "samsung3f24pin.bit", 12, 32, 9, SocketPinsOf({9, 12, 15}) | SocketPinRange(30, 32)},
    {"*28PIN", "samsung3f28pin.bit", 10, 34, 7, SocketPinsOf({7, 10, 13}) | SocketPinRange(32, 34)},
    {"*30PIN", "samsung3f30pin.bit", 9, 35, 6, SocketPinsOf({6, 9, 12}) | SocketPinRange(33, 35)},
    {"*32PIN", "samsung3f32pin.bit", 8, 36, 5, SocketPinsOf({5, 8, 11}) | SocketPinRange(34, 36)},
    {"*42PIN", "samsung3f42pin.bit", 14, 10, 11, SocketPinRange(8, 11) | SocketPinsOf({14, 17})},
    {"*44PIN", "samsung3f44pin.bit", 13, 9, 10, SocketPinRange(7, 10) | SocketPinsOf({13, 16})},
};

// Control lines of the designs (register 18).
constexpr uint8_t kDataLine = 1;   // SDAT
constexpr uint8_t kClockLine = 2;  // SCLK
constexpr uint8_t kModeLine3 = 3;
constexpr uint8_t kReadLine = 4;   // high before power-up and while reading
constexpr uint8_t kModeLine5 = 5;

// Chip commands.
constexpr uint8_t kWriteFromZero[] = {0x60, 0x00, 0x00};
constexpr uint8_t kReadFromZero[] = {0x61, 0x00, 0x00};
constexpr uint8_t kEraseChip[] = {0xE0, 0x15, 0x55, 0xAA};
constexpr uint8_t kProtectionCommand = 0xE0;
constexpr uint8_t kProtectionSelect = 0x0E;
// By bit of configuration word 0: no read, write protect, LCD lock.
constexpr uint8_t kProtectionCodes[] = {0x3F, 0x3E, 0x3D};

constexpr int32_t kBlockBytes = 64;
constexpr int32_t kProgramVcc = 5000;  // Write, Erase and Protect

// The power-up wait on the QEL7730: 420 ms at 100 %, in steps of 5 % from 80 %.
constexpr int32_t kDelayChoiceWord = 128;
constexpr int32_t kDelayChoices = 9;
constexpr int32_t kBasePowerUpWait = 420;

constexpr const char* kIspWiring[] = {"1----SCK", "9----SDT", "7----VCC", "8----VPP",
                                      "2----GND", "5----RESET(可选)", "end"};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t codeLast = -1;
  int32_t vcc = 5000;  // the reads' level, from "vcc="
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Protect", "$DisTool:", "25,28,29,30,31,",
    "$Radio1:04,Delay(延迟调整)", "80%", "85%", "90%", "95%", "100%", "105%", "110%", "115%", "120%", "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=No read(禁止读),v=1,l=1,a=0,b=0",
    "n=Protect(写保护),v=1,l=1,a=0,b=1",
    "n=LCD lock(LCD保护),v=1,l=1,a=0,b=2",
    "$end",
};

// ---------------------------------------------------------------- serial steps

void PulseClock() {
  SetControlLineHigh(kClockLine);
  SetControlLineLow(kClockLine);
}

void ShiftSamsungByte(uint8_t byte) {
  for (int32_t bit = 7; bit >= 0; --bit) {
    SetControlLineLevel(kDataLine, (byte >> bit & 1) != 0);
    PulseClock();
  }
}

void ShiftSamsungCommand(uint8_t byte) {
  ShiftSamsungByte(byte);
  PulseClock();
  PutCommandByte(CmdWait100us);
}

template <size_t N>
void ShiftSamsungCommands(const uint8_t (&bytes)[N]) {
  for (uint8_t byte : bytes) ShiftSamsungCommand(byte);
}

// The data line falling while the clock is high: the mark that opens the
// mode and closes a transfer.
void DataFallsWhileClockHigh() {
  SetControlLineHigh(kDataLine);
  SetControlLineHigh(kClockLine);
  SetControlLineLow(kDataLine);
  SetControlLineLow(kClockLine);
}

void Samsung3xStop() {
  PutCommandByte(CmdWait50us);
  DataFallsWhileClockHigh();
  PutCommandByte(CmdWait50us);
}

// Only the QEL7730 waits after VCC; the choice list scales its wait.
int32_t PowerUpWaitTicks(const uint32_t* record) {
  if (modelCode != ModelQel7730) return 0;
  return kBasePowerUpWait * (80 + 5 * ChoiceIndex(record, kDelayChoiceWord, kDelayChoices)) / 100;
}

// One power cycle's start: VCC off for 5 ms and on, the mode pulse, VPP, the
// power check and the opening marks. False when the power is weak (the check
// has logged it and set the error flag).
bool Samsung3xEnterMode(const ModuleState& st) {
  const SubTypeRow& row = *st.row;
  RouteGndToPin(0);
  for (uint8_t line : {kClockLine, kModeLine5, kModeLine3, kDataLine}) SetControlLineLow(line);
  SetControlLineHigh(kReadLine);
  RouteVccToPin(0);
  QueueDelayTicks(5);
  RouteVccToPin(row.vccPin);
  RouteGndToPin(row.gndPin);
  QueueDelayTicks(PowerUpWaitTicks(st.record));
  SetControlLineHigh(kModeLine3);
  SetControlLineHigh(kModeLine5);
  QueueDelayTicks(6);
  SetControlLineLow(kModeLine5);
  SetControlLineLow(kModeLine3);
  RouteVppToPin(row.vppPin);
  QueueDelayTicks(12);
  if (!CheckPowerGood()) return false;
  SetControlLineLow(kReadLine);
  DataFallsWhileClockHigh();
  PutCommandByte(CmdWait50us);
  SetControlLineHigh(kClockLine);
  SetControlLineHigh(kDataLine);
  SetControlLineLow(kClockLine);
  SetControlLineLow(kDataLine);
  PutCommandByte(CmdSampleBus);
  ReadReply64(replyBuffer);  // the answer is not used
  QueueDelayTicks(1);
  FlushCommands();
  return true;
}

// Two bytes shifted out by the chip into the reply.
void ReadTwoBytes() {
  for (int32_t i = 0; i < 2; ++i) {
    ShiftSamsungByte(0xFF);
    PutCommandByte(CmdSampleBus);
    PulseClock();
  }
}

// The read command at the reads' VCC, then the blocks of 64 bytes from 0 while
// below code-last, each into `target(offset)`; `check(offset)` ends the loop
// with false. False when the power was weak or a check ended it.
template <typename Target, typename Check>
bool Samsung3xReadBlocks(const ModuleState& st, Target target, Check check) {
  SetVccVoltage(st.vcc);
  if (!Samsung3xEnterMode(st)) return false;
  ShiftSamsungCommands(kReadFromZero);
  SetControlLineHigh(kReadLine);
  return ReadWordBlocks(st.codeLast, ReadTwoBytes, target, check);
}

// Blank and Verify: every byte read against `expected(index)`; the first that
// differs ends the operation with its index and the byte read.
template <typename Expected>
void Samsung3xCompare(const ModuleState& st, Expected expected) {
  const bool same = Samsung3xReadBlocks(
      st, [](int32_t) { return replyBuffer; },
      [&](int32_t offset) {
        for (int32_t i = 0; i < kBlockBytes; ++i) {
          if (replyBuffer[i] == expected(offset + i)) continue;
          Samsung3xStop();
          RecordMismatch(offset + i, replyBuffer[i]);
          SuppliesOff();
          return false;
        }
        return true;
      });
  if (!same) return;
  Samsung3xStop();
  ShowRunProgress(-1);
  errorFlag = 0;
  SuppliesOff();
}

// ---------------------------------------------------------------- operations

void Samsung3xBlank(ModuleState& st) {
  Samsung3xCompare(st, [](int32_t) { return uint8_t{0xFF}; });
}

void Samsung3xVerify(ModuleState& st) {
  const uint8_t* buffer = st.buffer;
  Samsung3xCompare(st, [buffer](int32_t index) { return buffer[index]; });
}

void Samsung3xRead(ModuleState& st) {
  uint8_t* buffer = st.buffer;
  if (!Samsung3xReadBlocks(
          st, [buffer](int32_t offset) { return buffer + offset; }, [](int32_t) { return true; })) {
    return;
  }
  Samsung3xStop();
  ShowRunProgress(-1);
  SuppliesOff();
}

// Every byte from 0 through code-last; no read-back and no closing mark.
void Samsung3xWrite(ModuleState& st) {
  SetVccVoltage(kProgramVcc);
  if (!Samsung3xEnterMode(st)) return;
  ShiftSamsungCommands(kWriteFromZero);
  QueueDelayTicks(2);
  for (int32_t i = 0; i <= st.codeLast; ++i) {
    if (i % 16 == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
    ShiftSamsungByte(st.buffer[i]);
    PulseClock();
    for (int32_t wait = 0; wait < 4; ++wait) PutCommandByte(CmdWait100us);
  }
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
}

void Samsung3xErase(ModuleState& st) {
  SetVccVoltage(kProgramVcc);
  if (!Samsung3xEnterMode(st)) return;
  ShiftSamsungCommands(kEraseChip);
  QueueDelayTicks(65);
  Samsung3xStop();
  SuppliesOff();
}

// One power cycle per protection whose bit of configuration word 0 is 1 (a
// grid row in state 1), in the order no read, write protect, LCD lock.
void Samsung3xProtect(ModuleState& st) {
  SetVccVoltage(kProgramVcc);
  for (uint32_t bit = 0; bit < 3; ++bit) {
    if ((st.record[0] >> bit & 1) == 0) continue;
    if (!Samsung3xEnterMode(st)) return;
    ShiftSamsungCommand(kProtectionCommand);
    ShiftSamsungCommand(kProtectionSelect);
    ShiftSamsungCommand(kProtectionCodes[bit]);
    ShiftSamsungCommand(0x00);
    QueueDelayTicks(10);
    SuppliesOff();
  }
}

// ---------------------------------------------------------------- init and emitter

InitResult Samsung3xInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  const int64_t codeLast = int64_t{GetDeviceParam("len=")} - 1;
  if (st.row == nullptr || !BlockReadsFit(codeLast, kBlockBytes)) return InitResult::Refused;
  st.codeLast = static_cast<int32_t>(codeLast);
  PutCommandPair(CmdSerialSetupA, 8);
  PutCommandPair(CmdSerialSetupB, 8);
  LoadFpgaBitstream(st.row->bitstream);
  RouteGndToPin(st.row->gndPin);
  const int32_t vcc = GetDeviceParam("vcc=");
  const int32_t vpp = GetDeviceParam("vpp=");
  st.vcc = vcc > 0 ? vcc : 5000;
  SetVccVoltage(st.vcc);
  SetVppVoltage(vpp > 0 ? vpp : 12000);
  const int32_t package = GetDeviceParam("pkg=");
  if (package == 0) {
    ShowIspConnection(kIspWiring);
  } else if (selectedSubType == 2) {
    ShowSocketPlacement(11, 16);
  } else if (selectedSubType == 3) {
    ShowSocketPlacement(11, 8);
  } else if (package == 44) {
    ShowPlacementPicture("QFP44.bmp");
  } else {
    ShowDipPlacement(package);
  }
  return InitResult::Bound;
}

void Samsung3xOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.codeLast,
                        .dataStart = st.codeLast + 1,
                        .gndPin = st.row->gndPin,
                        .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Samsung3xErase},   {OpBlank, Samsung3xBlank},  {OpWrite, Samsung3xWrite},
    {OpVerify, Samsung3xVerify}, {OpLock, Samsung3xProtect}, {OpRead, Samsung3xRead},
};

constexpr ModuleDefinition<ModuleState> kSamsung3x = {
    "Samsung3x", &state, Samsung3xInit, Samsung3xOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSamsung3x, Samsung3xCommand, RowNames(kTypeRows));

}  // namespace

int32_t Samsung3xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSamsung3x, code, buffer, record, lines);
}
