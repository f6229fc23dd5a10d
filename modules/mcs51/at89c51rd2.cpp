// At89C51Rd2: the 8051 flash chips of the RA2, RB2, RC2 and RD2 kind (8 to 64 KiB,
// with a boot-status byte, a boot vector, a software and a hardware security byte)
// in parallel mode, through the 40-pin parallel design. Device-line keyword
// "AT89C51RD2".
//
// These chips take their code in pages of 128 bytes: the chip is unlocked with the
// bytes 0x55 and 0xAA, a page is loaded with one ALE/PROG strobe per byte, then
// programmed with two pulses of 10 ms. The configuration page (boot-status byte,
// boot vector, configuration byte, software security byte) is written the same
// way, and erasing loads a page of 0xFF before the erase pulse. VPP is low
// (4.5 V) and stays routed for the whole operation.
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
const bool registered = platform::RegisterStateReset("At89C51Rd2", [] { state = ModuleState{}; });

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
    "BSB(复位设置)",
    "00",
    "BSV(复位矢量)",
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
    "n=XRAM(Enable/Dis),v=1,a=0,b=3",
    "n=No used,v=1,a=0,b=4",
    "n=OSC,v=1,a=0,b=5",
    "n=BLJB,v=1,a=0,b=6",
    "n=X2 (12/6 colock),v=1,a=0,b=7",
    "$end",
};

// The mode levels of this kind alone, beside the shared ones.
constexpr const char* kModeSecurityProgram = "HHLHH";

// ---------------------------------------------------------------- private steps

void At89C51Rd2BuildTypeTable(ModuleState& st) { std::copy(std::begin(kTypeRows), std::end(kTypeRows), st.table); }

void At89C51Rd2SetMode(const char* levels) { SetPinLevels(kModePins, levels); }

// Bits 0-7 on port 0, 8-13 on pins 21-26, bit 14 on pin 14, bit 15 on pin 15.
void At89C51Rd2SetAddress(ModuleState& st, int32_t address) {
  st.addressLow = PutAddressBits(address, 6);
  PutAddressBit(address, 14, kPinP34);
  PutAddressBit(address, 15, kPinP35);
}

void At89C51Rd2NextAddress(ModuleState& st) { st.addressLow = StepAddressLow(st.addressLow); }

void At89C51Rd2ProgramByte(uint8_t value) {
  PutDataBus(value);
  SetPinLow(kPinAleProg);
  SetPinHigh(kPinAleProg);
}

void At89C51Rd2Unlock() {
  At89C51Rd2SetMode(kModeUnlock);
  At89C51Rd2ProgramByte(0x55);
  At89C51Rd2ProgramByte(0xAA);
}

// 256 bytes from the current address: four times 64 samples, each followed by
// the next address and the shortest wait, read 64 at a time.
void At89C51Rd2ReadBlock(ModuleState& st, uint8_t* destination) {
  for (int32_t quarter = 0; quarter < 4; ++quarter) {
    for (int32_t i = 0; i < 64; ++i) {
      SampleDataBus();
      At89C51Rd2NextAddress(st);
      PutCommandByte(CmdNop);
    }
    ReadReply64(destination + quarter * 64);
  }
}

void At89C51Rd2EnterProgramMode(ModuleState& st) {
  RouteGndToPin(gndPin);
  ReleasePin(kPinXtal2, 1);
  ReleasePin(kPinXtal1, 1);
  RouteClockToPin(kPinXtal1);
  SetBusMode(kBusModeRead);
  RouteVccToPin(0);
  RouteVccToPin(vccPin);
  RouteVppToPinAlias(vppPin);
  At89C51Rd2SetMode(kModeRead);
  SetPinHigh(kPinRst);
  SetPinLow(kPinPsen);
  SetPinHigh(kPinEaVpp);
  SetPinHigh(kPinP30);
  SetPinHigh(kPinP31);
  At89C51Rd2SetAddress(st, 0);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  At89C51Rd2SetMode(kModeEntryCommand);
  At89C51Rd2ProgramByte(0x69);
  FlushCommands();
}

// Every operation starts here, then enters programming mode again.
void At89C51Rd2Prepare(ModuleState& st) {
  At89C51Rd2EnterProgramMode(st);
  RouteVccToPin(vccPin);
  ReleasePin(st.row->drivenPin, 0);
  ReleasePin(st.row->releasedPin, 1);
}

// The program strobe twice, 10 ms each.
void At89C51Rd2DoublePulse() {
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
}

// Blank (expected null: every byte 0xFF) and Verify. A mismatch of Blank routes
// VPP and VCC off, one of Verify only VCC.
void At89C51Rd2Compare(ModuleState& st, const uint8_t* expected) {
  At89C51Rd2Prepare(st);
  At89C51Rd2EnterProgramMode(st);
  SetBusMode(kBusModeRead);
  ReleasePin(kPinP34, 0);
  At89C51Rd2SetMode(kModeRead);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  if (!CheckPowerGood()) return;
  const int32_t lastAddress = st.row->lastAddress;
  for (int32_t page = 0; page < lastAddress; page += kReadBlock) {
    ShowRunProgress(page);
    At89C51Rd2SetAddress(st, page);
    At89C51Rd2ReadBlock(st, replyBuffer);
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

void At89C51Rd2Erase(ModuleState& st) {
  At89C51Rd2Prepare(st);
  At89C51Rd2EnterProgramMode(st);
  At89C51Rd2SetAddress(st, 0);
  SetBusMode(kBusModeDrive);
  SetPinHigh(kPinAleProg);
  At89C51Rd2Unlock();
  At89C51Rd2SetMode(kModePageLoad);
  for (int32_t i = 0; i < kCodePage; ++i) {
    At89C51Rd2ProgramByte(0xFF);
    At89C51Rd2NextAddress(st);
  }
  At89C51Rd2SetMode(kModeErase);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  SuppliesOff();
}

void At89C51Rd2Blank(ModuleState& st) { At89C51Rd2Compare(st, nullptr); }

void At89C51Rd2Write(ModuleState& st) {
  At89C51Rd2Prepare(st);
  At89C51Rd2EnterProgramMode(st);
  SetBusMode(kBusModeDrive);
  At89C51Rd2SetAddress(st, 0);
  At89C51Rd2Unlock();
  FlushCommands();
  WriteCodePages([&st](int32_t address) { At89C51Rd2SetAddress(st, address); },
                 [&st](uint8_t value) {
                   At89C51Rd2ProgramByte(value);
                   At89C51Rd2NextAddress(st);
                 },
                 At89C51Rd2DoublePulse, st.buffer, st.row->lastAddress);
  ShowRunProgress(-1);
  SuppliesOff();
}

void At89C51Rd2Verify(ModuleState& st) { At89C51Rd2Compare(st, st.buffer); }

void At89C51Rd2WriteConfig(ModuleState& st) {
  At89C51Rd2Prepare(st);
  const uint8_t page[] = {
      static_cast<uint8_t>(st.record[kBootStatusWord]),
      static_cast<uint8_t>(st.record[kBootVectorWord]),
      0xFF,
      0xFF,
      static_cast<uint8_t>(st.record[kConfigByteWord]),
      static_cast<uint8_t>(st.record[kSoftSecurityWord]),
  };
  At89C51Rd2EnterProgramMode(st);
  SetBusMode(kBusModeDrive);
  At89C51Rd2SetAddress(st, 0);
  At89C51Rd2Unlock();
  At89C51Rd2SetMode(kModePageLoad);
  for (uint8_t value : page) {
    At89C51Rd2ProgramByte(value);
    At89C51Rd2NextAddress(st);
  }
  At89C51Rd2SetMode(kModeConfigProgram);
  At89C51Rd2DoublePulse();
  FlushCommands();
  SuppliesOff();
}

// Writes the hardware security byte, the grid byte.
void At89C51Rd2Lock(ModuleState& st) {
  At89C51Rd2Prepare(st);
  st.securityByte = static_cast<uint8_t>(st.record[kConfigByteWord]);
  At89C51Rd2EnterProgramMode(st);
  At89C51Rd2SetAddress(st, 0);
  SetBusMode(kBusModeDrive);
  At89C51Rd2Unlock();
  At89C51Rd2SetMode(kModeSecurityWrite);
  At89C51Rd2ProgramByte(st.securityByte);
  At89C51Rd2SetMode(kModeSecurityProgram);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
  SuppliesOff();
  LogLine(FormatText("HSB=%02x OK", st.securityByte));
}

void At89C51Rd2Read(ModuleState& st) {
  At89C51Rd2Prepare(st);
  At89C51Rd2EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  At89C51Rd2SetMode(kModeRead);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  SetBusMode(kBusModeRead);
  for (int32_t page = 0; page < st.row->lastAddress; page += kReadBlock) {
    ShowRunProgress(page);
    At89C51Rd2SetAddress(st, page);
    At89C51Rd2ReadBlock(st, st.buffer + page);
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

void At89C51Rd2ReadId(ModuleState& st) {
  At89C51Rd2Prepare(st);
  At89C51Rd2EnterProgramMode(st);
  SetBusMode(kBusModeRead);
  At89C51Rd2SetMode(kModeSignature);
  At89C51Rd2SetAddress(st, 0);
  SetPinLow(kPinP27);
  At89C51Rd2ReadBlock(st, replyBuffer);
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
void At89C51Rd2ReadConfig(ModuleState& st) {
  At89C51Rd2Prepare(st);
  At89C51Rd2EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  At89C51Rd2SetMode(kModeConfigRead);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  SetBusMode(kBusModeRead);
  At89C51Rd2SetAddress(st, 0);
  At89C51Rd2ReadBlock(st, replyBuffer);
  SuppliesOff();
  LogLine(FormatText("BSB=%02x,BSV=%02x,Config=%02x,SSB=%02x; ID=%02x,%02x,%02x", replyBuffer[0], replyBuffer[1],
                     replyBuffer[4], replyBuffer[5], replyBuffer[0x30], replyBuffer[0x31], replyBuffer[0x60]));
  st.record[kBootStatusWord] = replyBuffer[0];
  st.record[kBootVectorWord] = replyBuffer[1];
  st.record[kConfigByteWord] = replyBuffer[4];
  st.record[kSoftSecurityWord] = replyBuffer[5];
}

// ---------------------------------------------------------------- init and emitter

void At89C51Rd2Init(ModuleState& st) {
  At89C51Rd2BuildTypeTable(st);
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

int32_t At89C51Rd2Options(const ModuleState& st, uint32_t* words, ScriptLines* lines) {
  if (!st.binding.bound) return DescribeRefusedChip(words, lines, kGeneralLines);
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  return EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

}  // namespace

int32_t At89C51Rd2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  state.buffer = buffer;
  state.record = record;
  switch (code) {
    case OpInit:
      At89C51Rd2Init(state);
      break;
    case OpDescribe:
      At89C51Rd2Options(state, record, lines);
      break;
    case OpErase:
      if (OperationAllowed(state.binding)) At89C51Rd2Erase(state);
      break;
    case OpBlank:
      if (OperationAllowed(state.binding)) At89C51Rd2Blank(state);
      break;
    case OpWrite:
      if (OperationAllowed(state.binding)) At89C51Rd2Write(state);
      break;
    case OpVerify:
      if (OperationAllowed(state.binding)) At89C51Rd2Verify(state);
      break;
    case OpWriteConfig:
      if (OperationAllowed(state.binding)) At89C51Rd2WriteConfig(state);
      break;
    case OpLock:
      if (OperationAllowed(state.binding)) At89C51Rd2Lock(state);
      break;
    case OpRead:
      if (OperationAllowed(state.binding)) At89C51Rd2Read(state);
      break;
    case OpReadId:
      if (OperationAllowed(state.binding)) At89C51Rd2ReadId(state);
      break;
    case OpReadConfig:
      if (OperationAllowed(state.binding)) At89C51Rd2ReadConfig(state);
      break;
    default:
      break;
  }
  return errorFlag;
}
