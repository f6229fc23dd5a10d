// Msp430Jtag: MSP430 microcontrollers through their 4-wire JTAG port, on the ISP
// cable or in a 20-pin socket ("Jtag430isp.bit", "JtagMsp430Dip20.bit"). Device-line
// keyword "MSP430JTAG".
//
// The JTAG signals are control lines (register 18): line 1 TCK, line 2 TDI (which
// carries TCLK between shifts), line 3 TMS; line 4 is pulsed low before each
// operation and line 5 is high during it. Every shift is one write: the design
// captures the TDO bits, and CmdSampleBus and CmdSampleLines answer the low and
// high byte of the captured value. Above the bits: the MSP430 JTAG access
// sequences (TAP reset, fuse check, identification, power-on reset, CPU halt and
// release, program counter, memory words). Read ID logs the identification, the
// fuse state and the device type; Read takes the 32 words from chip address
// 0x1000 into buffer bytes 0 to 63. Erase, Blank, Write, Verify and Lock have no
// chip transfer: they fail with a log line saying so. The other operations report
// through log lines only.
#include "modules/mcu/msp430.h"

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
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
    {"MSP430jtag", "Jtag430isp.bit", 22, 21, 0, 0},
    {"20PIN", "JtagMsp430Dip20.bit", 14, 30, 11, SocketPinRange(11, 30)},
};

// Control lines.
constexpr uint8_t kTck = 1;
constexpr uint8_t kTdi = 2;  // TCLK between shifts
constexpr uint8_t kTms = 3;
constexpr uint8_t kResetLine = 4;   // pulsed low for 10 ms before each operation
constexpr uint8_t kEnableLine = 5;  // high during operations

// JTAG instructions, as shifted.
constexpr uint8_t kIrControlSignal16 = 0xC8;
constexpr uint8_t kIrControlCapture = 0x28;
constexpr uint8_t kIrData16 = 0x82;
constexpr uint8_t kIrAddress16 = 0xC1;
constexpr uint8_t kIrDataToAddress = 0xA1;
constexpr uint8_t kIrDataQuick = 0xC2;
constexpr uint8_t kIrAddressCapture = 0x21;

// Control-signal values.
constexpr uint32_t kControlNormal = 0x2401;
constexpr uint32_t kControlReadWord = 0x2409;
constexpr uint32_t kControlReadByte = 0x2419;
constexpr uint32_t kControlWriteWord = 0x2408;
constexpr uint32_t kControlWriteByte = 0x2418;
constexpr uint32_t kControlLoadPc = 0x3401;
constexpr uint32_t kControlPowerOnReset = 0x2C01;

constexpr uint32_t kJtagId = 0x89;
constexpr uint32_t kFusePattern = 0xAAAA;
constexpr uint32_t kFuseBlownAnswer = 0x5555;
constexpr uint32_t kInstructionFetch = 0x0080;
constexpr uint32_t kDeviceReady = 0x0200;
constexpr uint32_t kDeviceTypeAddress = 0x0FF0;
constexpr uint32_t kWatchdogAddress = 0x0120;
constexpr uint32_t kWatchdogHold = 0x5A80;
constexpr uint32_t kLoadPcInstruction = 0x4030;  // MOV #next word, PC
constexpr uint32_t kJumpToSelf = 0x3FFF;
constexpr uint32_t kReadStart = 0x0FFC;  // 4 bytes ahead of 0x1000
constexpr int32_t kReadWords = 32;
constexpr int32_t kPolls = 50;

constexpr int32_t kWordFormat = 16;

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t codeLast = 0;
  bool tclkHigh = false;  // the level line 2 returns to after each shift
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Lock", "$DisTool:", "25,30,31,", "$end",
};

const char* const kCableWiring[] = {"1----TCK (57)", "5----TMS (56)", "9----TDI (55)", "3----TDO (54)",
                                    "2----GND (63)", "4----VCC (1)",  "7----RESET(58)", "end"};

// ---------------------------------------------------------------- bit level

void PulseTck() {
  SetControlLineLow(kTck);
  SetControlLineHigh(kTck);
}

void ClearTclk(ModuleState& st) {
  SetControlLineLow(kTdi);
  st.tclkHigh = false;
}

void SetTclk(ModuleState& st) {
  SetControlLineHigh(kTdi);
  st.tclkHigh = true;
}

uint32_t ReadCapturedWord() {
  PutCommandByte(CmdSampleBus);
  PutCommandByte(CmdSampleLines);
  ReadReply64(replyBuffer);
  return replyBuffer[0] + 256u * replyBuffer[1];
}

// The bits through Exit, Update and back to Run-Test/Idle; the captured value.
uint32_t ShiftJtagBits(ModuleState& st, int32_t count, uint32_t value) {
  for (int32_t index = 0; index < count; ++index) {
    SetControlLineLevel(kTdi, JtagBit(count, value, index));
    if (index == count - 1) SetControlLineHigh(kTms);
    PulseTck();
  }
  if (st.tclkHigh) {
    SetTclk(st);
  } else {
    ClearTclk(st);
  }
  PulseTck();
  SetControlLineLow(kTms);
  PulseTck();
  return ReadCapturedWord();
}

uint32_t ShiftIr(ModuleState& st, uint8_t instruction) {
  SetControlLineHigh(kTms);
  PulseTck();
  PulseTck();
  SetControlLineLow(kTms);
  PulseTck();
  PulseTck();
  return ShiftJtagBits(st, 8, instruction) & 0xFF;
}

uint32_t ShiftDr16(ModuleState& st, uint32_t value) {
  SetControlLineHigh(kTms);
  PulseTck();
  SetControlLineLow(kTms);
  PulseTck();
  PulseTck();
  return ShiftJtagBits(st, 16, value);
}

void ResetTap() {
  SetControlLineHigh(kTdi);
  SetControlLineHigh(kTms);
  SetControlLineHigh(kTck);
  for (int32_t pulse = 0; pulse < 6; ++pulse) PulseTck();
  SetControlLineLow(kTck);
  SetControlLineLow(kTms);
  SetControlLineHigh(kTck);
  for (bool high : {false, true, false, true}) SetControlLineLevel(kTms, high);
  FlushCommands();
}

void LogHexValue(const char* label, uint32_t value) { LogLine(FormatText("%s %04x", label, value)); }

// ---------------------------------------------------------------- access sequences

void SetInstructionFetch(ModuleState& st) {
  ShiftIr(st, kIrControlCapture);
  uint32_t captured = 0;
  for (int32_t poll = 0; poll < kPolls; ++poll) {
    captured = ShiftDr16(st, 0);
    if ((captured & kInstructionFetch) != 0) return;
    ClearTclk(st);
    SetTclk(st);
  }
  LogHexValue("SetInstr error:", captured);
}

void SetProgramCounter(ModuleState& st, uint32_t address) {
  SetInstructionFetch(st);
  ShiftIr(st, kIrControlSignal16);
  ShiftDr16(st, kControlLoadPc);
  ShiftIr(st, kIrData16);
  ShiftDr16(st, kLoadPcInstruction);
  ClearTclk(st);
  SetTclk(st);
  ShiftDr16(st, address);
  ClearTclk(st);
  ShiftIr(st, kIrAddressCapture);
  SetTclk(st);
  ClearTclk(st);
  ShiftIr(st, kIrControlSignal16);
  ShiftDr16(st, kControlNormal);
}

void HaltCpu(ModuleState& st) {
  SetInstructionFetch(st);
  ShiftIr(st, kIrData16);
  ShiftDr16(st, kJumpToSelf);
  ClearTclk(st);
  ShiftIr(st, kIrControlSignal16);
  ShiftDr16(st, kControlReadWord);
  SetTclk(st);
}

void ReleaseCpu(ModuleState& st) {
  ClearTclk(st);
  ShiftIr(st, kIrControlSignal16);
  ShiftDr16(st, kControlNormal);
  ShiftIr(st, kIrAddressCapture);
  SetTclk(st);
}

uint32_t ReadMemoryWord(ModuleState& st, int32_t format, uint32_t address) {
  HaltCpu(st);
  ClearTclk(st);
  ShiftIr(st, kIrControlSignal16);
  ShiftDr16(st, format == kWordFormat ? kControlReadWord : kControlReadByte);
  ShiftIr(st, kIrAddress16);
  ShiftDr16(st, address);
  ShiftIr(st, kIrDataToAddress);
  SetTclk(st);
  ClearTclk(st);
  const uint32_t value = ShiftDr16(st, 0);
  ReleaseCpu(st);
  return format == kWordFormat ? value : value & 0xFF;
}

void WriteMemoryWord(ModuleState& st, int32_t format, uint32_t address, uint32_t data) {
  HaltCpu(st);
  ClearTclk(st);
  ShiftIr(st, kIrControlSignal16);
  ShiftDr16(st, format == kWordFormat ? kControlWriteWord : kControlWriteByte);
  ShiftIr(st, kIrAddress16);
  ShiftDr16(st, address);
  ShiftIr(st, kIrDataToAddress);
  ShiftDr16(st, data);
  SetTclk(st);
  ReleaseCpu(st);
}

// Resets the CPU with the watchdog held; true when the chip answered its JTAG ID.
bool ExecutePowerOnReset(ModuleState& st) {
  ShiftIr(st, kIrControlSignal16);
  ShiftDr16(st, kControlPowerOnReset);
  ShiftDr16(st, kControlNormal);
  ClearTclk(st);
  SetTclk(st);
  ClearTclk(st);
  SetTclk(st);
  ClearTclk(st);
  const uint32_t id = ShiftIr(st, kIrAddressCapture);
  SetTclk(st);
  WriteMemoryWord(st, kWordFormat, kWatchdogAddress, kWatchdogHold);
  return id == kJtagId;
}

// True when the JTAG port is locked: three answers of 0x5555 to the fuse pattern.
bool CheckJtagFuse(ModuleState& st) {
  for (int32_t attempt = 0; attempt < 3; ++attempt) {
    ShiftIr(st, kIrControlCapture);
    const uint32_t answer = ShiftDr16(st, kFusePattern);
    LogHexValue("FuseBlown val:", answer);
    if (answer != kFuseBlownAnswer) return false;
  }
  LogLine("Error: fuse is not blown!*JTAG 接口被禁止!");
  return true;
}

void Msp430PrepareLines() {
  SetPullUps(true);
  SetControlLineLow(kResetLine);
  PutCommandByte(CmdWait10ms);
  SetControlLineHigh(kResetLine);
  SetControlLineHigh(kEnableLine);
}

void Msp430GetDevice(ModuleState& st) {
  ResetTap();
  if (CheckJtagFuse(st)) return;
  ShiftIr(st, kIrControlSignal16);
  ShiftDr16(st, kControlNormal);
  const uint32_t id = ShiftIr(st, kIrControlCapture);
  LogHexValue("JTAG ID:", id);
  if (id != kJtagId) return;
  bool ready = false;
  for (int32_t poll = 0; poll < kPolls && !ready; ++poll) ready = (ShiftDr16(st, 0) & kDeviceReady) != 0;
  if (!ready) return;
  LogHexValue("DeviceType:", ReadMemoryWord(st, kWordFormat, kDeviceTypeAddress));
  ExecutePowerOnReset(st);
}

// ---------------------------------------------------------------- operations

// The operations without a chip transfer: the lines as every operation sets
// them, VCC off, and a failure that says why.
void Msp430JtagIdle(ModuleState&) {
  Msp430PrepareLines();
  RouteVccToPin(0);
  FailOperation("Not available for this chip!*此器件不支持该操作!");
}

void Msp430JtagShowDevice(ModuleState& st) {
  Msp430PrepareLines();
  Msp430GetDevice(st);
}

void Msp430JtagResetCheck(ModuleState&) {
  Msp430PrepareLines();
  ResetTap();
  RouteVccToPin(0);
}

// The 32 words from chip address 0x1000 into buffer bytes 0 to 63.
void Msp430JtagRead(ModuleState& st) {
  Msp430PrepareLines();
  ResetTap();
  SetProgramCounter(st, kReadStart);
  HaltCpu(st);
  ClearTclk(st);
  ShiftIr(st, kIrControlSignal16);
  ShiftDr16(st, kControlReadWord);
  ShiftIr(st, kIrDataQuick);
  for (int32_t word = 0; word < kReadWords; ++word) {
    SetTclk(st);
    ClearTclk(st);
    const uint32_t value = ShiftDr16(st, 0);
    st.buffer[2 * word] = static_cast<uint8_t>(value);
    st.buffer[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  }
  ReleaseCpu(st);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- init and emitter

InitResult Msp430JtagInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  const int32_t length = GetDeviceParam("len=");
  if (st.row == nullptr || !BufferWindowFits(0, length)) return InitResult::Refused;
  PutCommandPair(CmdSerialSetupA, 8);
  PutCommandPair(CmdSerialSetupB, 8);
  LoadFpgaBitstream(st.row->bitstream);
  st.codeLast = length - 1;
  RouteGndToPin(st.row->gndPin);
  const int32_t vcc = GetDeviceParam("vcc=");
  const int32_t vpp = GetDeviceParam("vpp=");
  SetVccVoltage(vcc > 0 ? vcc : 5000);
  SetVppVoltage(vpp > 0 ? vpp : 12000);
  if (GetDeviceParam("pkg=") == 0) ShowIspConnection(kCableWiring);
  return InitResult::Bound;
}

void Msp430JtagOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.codeLast,
                        .dataStart = st.codeLast + 1,
                        .gndPin = st.row->gndPin,
                        .contactMask = st.row->contactMask});
  EmitScriptWithoutGrid(lines, kGeneralLines);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Msp430JtagIdle}, {OpBlank, Msp430JtagIdle},       {OpWrite, Msp430JtagIdle},
    {OpVerify, Msp430JtagIdle}, {OpLock, Msp430JtagIdle},        {OpRead, Msp430JtagRead},
    {OpReadId, Msp430JtagShowDevice}, {OpReadConfig, Msp430JtagResetCheck},
};

constexpr ModuleDefinition<ModuleState> kMsp430Jtag = {
    "Msp430Jtag", &state, Msp430JtagInit, Msp430JtagOptions, kGeneralLines, kOperations,
};

// The module never routes VCC, so a chip in the 20-pin socket (row 1) is never
// powered; a chip on the JTAG cable (row 0) takes its supply from its circuit.
constexpr RowServingNoChip kRowsServingNoChip[] = {{1, NoChipReason::RoutesNoSupply}};

const bool registered = RegisterModule(kMsp430Jtag, Msp430JtagCommand, RowNames(kTypeRows), {}, kRowsServingNoChip);

}  // namespace

int32_t Msp430JtagCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kMsp430Jtag, code, buffer, record, lines);
}
