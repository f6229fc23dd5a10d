// T89C51Rd2: the T89C51RD2 kind of the 8051 flash chips with 128-byte pages (8 to
// 64 KiB, with a boot-status byte, a boot vector, a software and a hardware
// security byte) in parallel mode, through the 40-pin parallel design. Device-line
// keyword "T89C51RD2".
//
// The chip is unlocked with the bytes 0x55 and 0xAA, a page is loaded with one
// ALE/PROG strobe per byte, then programmed with one pulse of 10 ms. The
// configuration page is read whole, its first six bytes replaced, and written
// back whole; erasing loads a page of 0xFF before the erase pulse and then writes
// the security byte 0x7F. Pages are read with the design's 256-byte block read.
// VPP is low (4.5 V) and stays routed for the whole operation.
#include <algorithm>
#include <iterator>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/mcs51_frame.h"
#include "modules/mcs51/page_flash_modes.h"
#include "platform/state_reset.h"

namespace {

using namespace mcs51;

using namespace page_flash;

struct SubTypeRow {
  const char* name;
  int32_t lastAddress;
  int32_t drivenPin;    // driven after the entry (XTAL1)
  int32_t releasedPin;  // released after the entry (XTAL2)
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0, 19, 18},
    {"1: P89C51RA2 8Kx8", 0x1FFF, 19, 18},
    {"2:P89C51RB2 16Kx8", 0x3FFF, 19, 18},
    {"3:P89C51RC2 32Kx8", 0x7FFF, 19, 18},
    {"4:P89C51RD2 64Kx8", 0xFFFF, 19, 18},
};

struct ModuleState {
  uint8_t* buffer = nullptr;
  uint32_t* record = nullptr;
  SubTypeRow table[std::size(kTypeRows)] = {};
  uint8_t addressLow = 0;
  uint8_t securityByte = 0;  // the hardware security byte to write
  const SubTypeRow* row = nullptr;
  ChipBinding binding;
};

ModuleState state;
const bool registered = platform::RegisterStateReset("T89C51Rd2", [] { state = ModuleState{}; });

const char* const kGeneralLines[] = {
    "$Fonc:",
    "21 Erase",
    "22 Blank",
    "23 Write",
    "25 WrConfig",
    "24 Verify",
    "26 Security",
    "$DisTool:",
    "30,31,",
    "$Gridw:Option",
    "Status(复位设置)",
    "00",
    "Vect(复位矢量)",
    "0FC",
    "SSB(软加密)",
    "0FF",
    "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=LB0(No ext movc),v=1,a=0,b=0",
    "n=LB1(加密),v=1,a=0,b=1",
    "n=LB2(ExtCode),v=1,a=0,b=2",
    "n=BLLB(ISP保护Boot),v=1,a=0,b=5",
    "n=BLJB(Boot FC03H),v=1,a=0,b=6",
    "$end",
};

// The mode levels of this kind alone, beside the shared ones.
constexpr const char* kModeConfigLoad = "HHLHH";

// ---------------------------------------------------------------- private steps

void T89C51Rd2BuildTypeTable(ModuleState& st) { std::copy(std::begin(kTypeRows), std::end(kTypeRows), st.table); }

void T89C51Rd2SetMode(const char* levels) { SetPinLevels(kModePins, levels); }

// Bits 0-7 on port 0, 8-13 on pins 21-26, bit 14 on pin 14, bit 15 on pin 15.
void T89C51Rd2SetAddress(ModuleState& st, int32_t address) {
  st.addressLow = PutAddressBits(address, 6);
  PutAddressBit(address, 14, kPinP34);
  PutAddressBit(address, 15, kPinP35);
}

void T89C51Rd2NextAddress(ModuleState& st) { st.addressLow = StepAddressLow(st.addressLow); }

void T89C51Rd2ProgramByte(uint8_t value) {
  PutDataBus(value);
  SetPinLow(kPinAleProg);
  SetPinHigh(kPinAleProg);
}

void T89C51Rd2Unlock() {
  T89C51Rd2SetMode(kModeUnlock);
  T89C51Rd2ProgramByte(0x55);
  T89C51Rd2ProgramByte(0xAA);
}

// 256 bytes from the current address, with the design's block read.
void T89C51Rd2ReadBlock(uint8_t* destination) { ReadReply256(destination); }

void T89C51Rd2EnterProgramMode(ModuleState& st) {
  RouteGndToPin(gndPin);
  ReleasePin(kPinXtal2, 1);
  ReleasePin(kPinXtal1, 1);
  RouteClockToPin(kPinXtal1);
  SetBusMode(kBusModeRead);
  RouteVccToPin(0);
  RouteVccToPin(vccPin);
  RouteVppToPinAlias(vppPin);
  T89C51Rd2SetMode(kModeRead);
  SetPinHigh(kPinRst);
  SetPinLow(kPinPsen);
  SetPinHigh(kPinEaVpp);
  SetPinHigh(kPinP30);
  SetPinHigh(kPinP31);
  T89C51Rd2SetAddress(st, 0);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  T89C51Rd2SetMode(kModeEntryCommand);
  FlushCommands();
}

// Every operation starts here, then enters programming mode again.
void T89C51Rd2Prepare(ModuleState& st) {
  T89C51Rd2EnterProgramMode(st);
  RouteVccToPin(vccPin);
  ReleasePin(st.row->drivenPin, 0);
  ReleasePin(st.row->releasedPin, 1);
}

// The program strobe once, 10 ms.
void T89C51Rd2Pulse() {
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
}

// A byte on the bus written by one strobe of 10 ms, then 10 ms more.
void T89C51Rd2StrobeByte(uint8_t value) {
  PutDataBus(value);
  T89C51Rd2Pulse();
  PutCommandByte(CmdWait10ms);
}

// Blank (expected null: every byte 0xFF) and Verify. A mismatch of Blank routes
// VPP and VCC off, one of Verify only VCC.
void T89C51Rd2Compare(ModuleState& st, const uint8_t* expected) {
  T89C51Rd2Prepare(st);
  T89C51Rd2EnterProgramMode(st);
  SetBusMode(kBusModeRead);
  ReleasePin(kPinP34, 0);
  T89C51Rd2SetMode(kModeRead);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  if (!CheckPowerGood()) return;
  const int32_t lastAddress = st.row->lastAddress;
  for (int32_t page = 0; page < lastAddress; page += kReadBlock) {
    ShowRunProgress(page);
    T89C51Rd2SetAddress(st, page);
    T89C51Rd2ReadBlock(replyBuffer);
    const int32_t at =
        FirstMismatch(replyBuffer, expected ? expected + page : nullptr, PageBytes(page, lastAddress, kReadBlock));
    if (at >= 0) {
      RecordMismatch(page + at, replyBuffer[at]);
      ShowRunProgress(errorAddress);
      if (expected == nullptr) {
        SuppliesOff();
      } else {
        RouteVccToPin(0);
      }
      return;
    }
  }
  SuppliesOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

// ---------------------------------------------------------------- operations

void T89C51Rd2Erase(ModuleState& st) {
  T89C51Rd2Prepare(st);
  T89C51Rd2EnterProgramMode(st);
  T89C51Rd2SetAddress(st, 0);
  SetBusMode(kBusModeDrive);
  SetPinHigh(kPinAleProg);
  T89C51Rd2Unlock();
  T89C51Rd2SetMode(kModePageLoad);
  for (int32_t i = 0; i < kCodePage; ++i) {
    T89C51Rd2ProgramByte(0xFF);
    T89C51Rd2NextAddress(st);
  }
  T89C51Rd2SetMode(kModeErase);
  T89C51Rd2Pulse();
  PutCommandByte(CmdWait10ms);
  T89C51Rd2SetMode(kModeSecurityWrite);
  T89C51Rd2StrobeByte(0x7F);
  SuppliesOff();
}

void T89C51Rd2Blank(ModuleState& st) { T89C51Rd2Compare(st, nullptr); }

void T89C51Rd2Write(ModuleState& st) {
  T89C51Rd2Prepare(st);
  T89C51Rd2EnterProgramMode(st);
  SetBusMode(kBusModeDrive);
  T89C51Rd2SetAddress(st, 0);
  T89C51Rd2Unlock();
  FlushCommands();
  WriteCodePages([&st](int32_t address) { T89C51Rd2SetAddress(st, address); },
                 [&st](uint8_t value) {
                   T89C51Rd2ProgramByte(value);
                   T89C51Rd2NextAddress(st);
                 },
                 T89C51Rd2Pulse, st.buffer, st.row->lastAddress);
  ShowRunProgress(-1);
  SuppliesOff();
}

void T89C51Rd2Verify(ModuleState& st) { T89C51Rd2Compare(st, st.buffer); }

// The configuration page is read raw, its bytes 0-5 replaced, and written back whole.
void T89C51Rd2WriteConfig(ModuleState& st) {
  T89C51Rd2Prepare(st);
  T89C51Rd2EnterProgramMode(st);
  SetBusMode(kBusModeRead);
  T89C51Rd2SetMode(kModeSignature);
  T89C51Rd2SetAddress(st, 0);
  SetPinLow(kPinP27);
  ReadReply256(replyBuffer);
  SuppliesOff();
  replyBuffer[0] = static_cast<uint8_t>(st.record[kBootStatusWord]);
  replyBuffer[1] = static_cast<uint8_t>(st.record[kBootVectorWord]);
  replyBuffer[2] = 0xFF;
  replyBuffer[3] = 0xFF;
  replyBuffer[4] = static_cast<uint8_t>(st.record[kConfigByteWord]);
  replyBuffer[5] = static_cast<uint8_t>(st.record[kSoftSecurityWord]);
  T89C51Rd2EnterProgramMode(st);
  SetBusMode(kBusModeDrive);
  T89C51Rd2SetAddress(st, 0);
  T89C51Rd2Unlock();
  FlushCommands();
  T89C51Rd2SetMode(kModeConfigLoad);
  for (int32_t i = 0; i < kCodePage; ++i) {
    T89C51Rd2ProgramByte(replyBuffer[i]);
    T89C51Rd2NextAddress(st);
  }
  T89C51Rd2SetMode(kModeConfigProgram);
  T89C51Rd2SetAddress(st, 0);
  T89C51Rd2Pulse();
  FlushCommands();
  SuppliesOff();
}

// Writes the hardware security byte, the grid byte.
void T89C51Rd2Lock(ModuleState& st) {
  T89C51Rd2Prepare(st);
  st.securityByte = static_cast<uint8_t>(st.record[kConfigByteWord]);
  T89C51Rd2EnterProgramMode(st);
  T89C51Rd2SetAddress(st, 0);
  SetBusMode(kBusModeDrive);
  T89C51Rd2Unlock();
  T89C51Rd2SetMode(kModeSecurityWrite);
  T89C51Rd2StrobeByte(st.securityByte);
  SuppliesOff();
  LogLine(FormatText("HSB=%02x OK", st.securityByte));
}

void T89C51Rd2Read(ModuleState& st) {
  T89C51Rd2Prepare(st);
  T89C51Rd2EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  T89C51Rd2SetMode(kModeRead);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  SetBusMode(kBusModeRead);
  for (int32_t page = 0; page < st.row->lastAddress; page += kReadBlock) {
    ShowRunProgress(page);
    T89C51Rd2SetAddress(st, page);
    T89C51Rd2ReadBlock(st.buffer + page);
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

void T89C51Rd2ReadId(ModuleState& st) {
  T89C51Rd2Prepare(st);
  T89C51Rd2EnterProgramMode(st);
  SetBusMode(kBusModeRead);
  T89C51Rd2SetMode(kModeSignature);
  T89C51Rd2SetAddress(st, 0);
  SetPinLow(kPinP27);
  T89C51Rd2ReadBlock(replyBuffer);
  chipId[0] = replyBuffer[0x30];
  chipId[1] = replyBuffer[0x31];
  chipId[2] = replyBuffer[0x60];
  SetPinHigh(kPinP27);
  SuppliesOff();
  LogLine(FormatText("MFA = %02x,%02x,%02x,%02x", replyBuffer[0x30], replyBuffer[0x31], replyBuffer[0x60],
                     replyBuffer[0x61]));
}

// Shows the configuration page and puts its bytes into the option words, so the
// grid shows the chip's values.
void T89C51Rd2ReadConfig(ModuleState& st) {
  T89C51Rd2Prepare(st);
  T89C51Rd2EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  T89C51Rd2SetMode(kModeConfigRead);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  SetBusMode(kBusModeRead);
  T89C51Rd2SetAddress(st, 0);
  T89C51Rd2ReadBlock(replyBuffer);
  SuppliesOff();
  LogLine(FormatText("BSB=%02x,BSV=%02x,HSB=%02x,SSB=%02x; ID=%02x,%02x,%02x", replyBuffer[0], replyBuffer[1],
                     replyBuffer[4], replyBuffer[5], replyBuffer[0x30], replyBuffer[0x31], replyBuffer[0x60]));
  st.record[kBootStatusWord] = replyBuffer[0];
  st.record[kBootVectorWord] = replyBuffer[1];
  st.record[kConfigByteWord] = replyBuffer[4];
  st.record[kSoftSecurityWord] = replyBuffer[5];
}

// ---------------------------------------------------------------- init and emitter

void T89C51Rd2Init(ModuleState& st) {
  T89C51Rd2BuildTypeTable(st);
  st.row = SubTypeRowAt(st.table, selectedSubType);
  if (st.row == nullptr) {
    RefuseChip(st.binding);
    return;
  }
  BindChip(st.binding);
  ShowPackagePicture();
  UseSocketPackage(StandardSocketPackage());
  RouteGndToPin(gndPin);
  SetVppVoltage(4500);
  SetVccVoltage(5000);
}

int32_t T89C51Rd2Options(const ModuleState& st, uint32_t* words, ScriptLines* lines) {
  if (!st.binding.bound) return DescribeRefusedChip(words, lines, kGeneralLines);
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  return EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

}  // namespace

int32_t T89C51Rd2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  state.buffer = buffer;
  state.record = record;
  switch (code) {
    case OpInit:
      T89C51Rd2Init(state);
      break;
    case OpDescribe:
      T89C51Rd2Options(state, record, lines);
      break;
    case OpErase:
      if (OperationAllowed(state.binding)) T89C51Rd2Erase(state);
      break;
    case OpBlank:
      if (OperationAllowed(state.binding)) T89C51Rd2Blank(state);
      break;
    case OpWrite:
      if (OperationAllowed(state.binding)) T89C51Rd2Write(state);
      break;
    case OpVerify:
      if (OperationAllowed(state.binding)) T89C51Rd2Verify(state);
      break;
    case OpWriteConfig:
      if (OperationAllowed(state.binding)) T89C51Rd2WriteConfig(state);
      break;
    case OpLock:
      if (OperationAllowed(state.binding)) T89C51Rd2Lock(state);
      break;
    case OpRead:
      if (OperationAllowed(state.binding)) T89C51Rd2Read(state);
      break;
    case OpReadId:
      if (OperationAllowed(state.binding)) T89C51Rd2ReadId(state);
      break;
    case OpReadConfig:
      if (OperationAllowed(state.binding)) T89C51Rd2ReadConfig(state);
      break;
    default:
      break;
  }
  return errorFlag;
}
