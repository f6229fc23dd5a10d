// AtTiny26Spi: the ATtiny26 (2 KiB of flash as 1K words, 128 bytes of EEPROM) in
// the socket by serial programming, through the SPI byte design
// ("ATdip20spi.bit", "pkg=" 20). Device-line keyword "ATTINY2".
//
// The design shifts whole bytes at its own clock, so there is no clock search:
// the programming enable is tried up to 32 times, each after a fresh RESET pulse
// on control line 3. Flash is written in pages of 32 bytes, the EEPROM byte by
// byte, neither read back; the lock instruction keeps only the two lock bits.
#include <algorithm>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_family.h"
#include "modules/avr/avr_spi.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"

namespace {

using namespace avr;

struct SubTypeRow {
  const char* name;
  int32_t vccPin, gndPin;
};

// Whatever the row, the chip is the ATtiny26's size.
constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0, 0},
    {"1: ATINY26 1kx16", 13, 14},
};

constexpr int32_t kCodeLast = 2047;
constexpr int32_t kDataLast = 127;
constexpr int32_t kPageBytes = 32;
constexpr int32_t kWriteWait = 6;  // CmdWait1ms after a page, twice after a byte or fuse

// "pkg=" 20: a DIP20 from socket pin 9, chip pin k on socket pin k + 8 up to 10 and k + 12 above.
constexpr int32_t kPackage = 20;
constexpr const char* kDesign = "ATdip20spi.bit";
constexpr uint64_t kContactMask = SocketPinRange(9, 18) | SocketPinRange(23, 32);

constexpr int32_t kEnableTries = 32;
constexpr uint8_t kEnableEcho = 0x53;
constexpr int32_t kReplyBlock = 64;
constexpr int32_t kVerifyBlock = 32;
constexpr int32_t kCalibrationWord = 64;  // option word: where the four calibration bytes go
constexpr int32_t kCalibrationBytes = 4;

struct ModuleState : ModuleCallState {
  int32_t vccPin = 0;
  int32_t gndPin = 0;
  uint64_t contactMask = 0;
  int32_t windowStart = 0;  // the EEPROM window in the buffer: codeLast + 1
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:",     "21 Erase", "22 Blank",      "23 Write", "24 Verify", "32 WrData", "25 WrFuse",
    "26 Security", "$DisTool:", "", "$Gridw:Option", "Copy Calibrate to(addr):", "0FFFFF", "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=LB1,v=1,a=3,b=0",
    "n=LB2,v=1,a=3,b=1",
    "n=CKSEL0,v=1,a=0,b=0",
    "n=CKSEL1,v=0,a=0,b=1",
    "n=CKSEL2,v=0,a=0,b=2",
    "n=CKSEL3,v=0,a=0,b=3",
    "n=SUT0,v=0,a=0,b=4",
    "n=SUT1,v=1,a=0,b=5",
    "n=CKOPT,v=1,a=0,b=6",
    "n=PLLCK,v=1,a=0,b=7",
    "n=BODEN,v=1,a=1,b=0",
    "n=BODLEVER,v=1,a=1,b=1",
    "n=EESAVE,v=1,a=1,b=2",
    "n=SPIEN,v=0,a=1,b=3",
    "n=RSTDIS,v=1,a=1,b=4",
    "$end",
};

// ---------------------------------------------------------------- steps

void AtTiny26SpiSendBytes(std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) PutCommandPair(CmdSpiSend, byte);
}

void AtTiny26SpiReceiveByte() { PutCommandByte(CmdSpiReceive); }

void AtTiny26SpiWriteWait(int32_t times) { QueueDelayTicks(times * kWriteWait); }

uint8_t High(int32_t byteAddress) { return static_cast<uint8_t>(byteAddress >> 9); }
uint8_t Low(int32_t byteAddress) { return static_cast<uint8_t>(byteAddress >> 1); }

void AtTiny26SpiReadWord(int32_t byteAddress) {
  AtTiny26SpiSendBytes({0x20, High(byteAddress), Low(byteAddress)});
  AtTiny26SpiReceiveByte();
  AtTiny26SpiSendBytes({0x28, High(byteAddress), Low(byteAddress)});
  AtTiny26SpiReceiveByte();
}

// Up to 32 tries, each after a RESET pulse; it leaves errorFlag as it was when
// the chip answers. A chip that never answers gets VPP, then VCC, routed off.
bool AtTiny26SpiProgramEnable(const ModuleState& st) {
  SetControlLineLow(kSpiLinePower);
  RouteVccToPin(st.vccPin);
  for (int32_t attempt = 0; attempt < kEnableTries; ++attempt) {
    SetControlLineHigh(kSpiLineReset);
    SetControlLineLow(kSpiLineReset);
    PutCommandByte(CmdWait10ms);
    PutCommandByte(CmdWait10ms);
    AtTiny26SpiSendBytes({0xAC, 0x53});
    AtTiny26SpiReceiveByte();
    AtTiny26SpiReceiveByte();
    if (ReadReply64(replyBuffer) == kEnableEcho) return true;
  }
  RouteSuppliesOff();
  errorFlag = 1;
  LogLine("Chip not ready!");
  return false;
}

bool AtTiny26SpiEnableChecked(const ModuleState& st) { return AtTiny26SpiProgramEnable(st) && CheckPowerGood(); }

// The flash in blocks of `block` bytes from 0 while the block start is below
// codeLast, each read into the reply and handed to `take`; false when `take`
// stopped the read.
template <typename Take>
bool AtTiny26SpiFlashBlocks(int32_t block, Take take) {
  for (int32_t start = 0; start < kCodeLast; start += block) {
    ShowRunProgress(start);
    for (int32_t i = 0; i < block; i += 2) AtTiny26SpiReadWord(start + i);
    if (!take(start)) return false;
  }
  return true;
}

// Blank (expected null: every byte 0xFF) and Verify.
void AtTiny26SpiCompare(ModuleState& st, int32_t block, const uint8_t* expected) {
  if (!AtTiny26SpiEnableChecked(st)) return;
  FlushCommands();
  const bool same = AtTiny26SpiFlashBlocks(block, [&](int32_t start) {
    ReadReply64(replyBuffer);
    if (ReplyMatches(expected != nullptr ? expected + start : nullptr, block, start)) return true;
    ShowRunProgress(start);
    RouteSuppliesOff();
    return false;
  });
  if (!same) return;
  errorFlag = 0;
  ShowRunProgress(-1);
  RouteSuppliesOff();
}

// ---------------------------------------------------------------- operations

void AtTiny26SpiRead(ModuleState& st) {
  if (!AtTiny26SpiEnableChecked(st)) return;
  FlushCommands();
  AtTiny26SpiFlashBlocks(kReplyBlock, [&](int32_t start) {
    ReadReply64(st.buffer + start);
    return true;
  });
  ShowRunProgress(-1);
  RouteSuppliesOff();
}

void AtTiny26SpiBlank(ModuleState& st) { AtTiny26SpiCompare(st, kReplyBlock, nullptr); }

void AtTiny26SpiVerify(ModuleState& st) { AtTiny26SpiCompare(st, kVerifyBlock, st.buffer); }

void AtTiny26SpiWrite(ModuleState& st) {
  if (!AtTiny26SpiEnableChecked(st)) return;
  for (int32_t a = 0; a <= kCodeLast; a += kPageBytes) {
    for (int32_t i = 0; i < kPageBytes; i += 2) {
      const uint8_t word = static_cast<uint8_t>(i / 2);
      AtTiny26SpiSendBytes({0x40, 0x00, word, st.buffer[a + i]});
      AtTiny26SpiSendBytes({0x48, 0x00, word, st.buffer[a + i + 1]});
    }
    AtTiny26SpiSendBytes({0x4C, High(a), Low(a), 0x00});
    AtTiny26SpiWriteWait(1);
    ShowRunProgress(a);
    FlushCommands();
  }
  ShowRunProgress(-1);
  RouteSuppliesOff();
}

void AtTiny26SpiErase(ModuleState& st) {
  if (!AtTiny26SpiProgramEnable(st)) return;
  AtTiny26SpiSendBytes({0xAC, 0x80, 0x00, 0x00});
  PutCommandByte(CmdWaitLong);
  RouteSuppliesOff();
}

// Only the lock bits (1 and 2) of configuration word 3 may be programmed.
void AtTiny26SpiLock(ModuleState& st) {
  if (!AtTiny26SpiEnableChecked(st)) return;
  AtTiny26SpiSendBytes({0xAC, static_cast<uint8_t>(st.record[3] | 0xF9), 0x00, 0x00});
  AtTiny26SpiWriteWait(1);
  RouteVccToPin(0);
}

// A programmed RSTDISBL (bit 4 of the fuse high byte) would end serial access:
// refused before anything is sent.
void AtTiny26SpiWriteFuses(ModuleState& st) {
  const uint8_t low = static_cast<uint8_t>(st.record[0]);
  const uint8_t high = static_cast<uint8_t>(st.record[1]);
  if ((high & 0x10) == 0) {
    ShowTextMessage("You can not disable ext reset*串行编程方式，不能禁止外部复位！");
    errorFlag = 1;
    return;
  }
  if (!AtTiny26SpiEnableChecked(st)) return;
  AtTiny26SpiSendBytes({0xAC, 0xA0, 0x00, low});
  AtTiny26SpiWriteWait(2);
  AtTiny26SpiSendBytes({0xAC, 0xA8, 0x00, high});
  AtTiny26SpiWriteWait(2);
  RouteVccToPin(0);
}

void AtTiny26SpiReadFuses(ModuleState& st) {
  if (!AtTiny26SpiProgramEnable(st)) return;
  AtTiny26SpiSendBytes({0x50, 0x00, 0x00});
  AtTiny26SpiReceiveByte();
  const uint8_t low = ReadReply64(replyBuffer);
  AtTiny26SpiSendBytes({0x58, 0x08, 0x00});
  AtTiny26SpiReceiveByte();
  const uint8_t high = ReadReply64(replyBuffer);
  LogLine(FormatText("Fuse=%02x,%02x", high, low));
  st.record[0] = low;
  st.record[1] = high;
  RouteVccToPin(0);
}

void AtTiny26SpiReadData(ModuleState& st) {
  if (!AtTiny26SpiEnableChecked(st)) return;
  FlushCommands();
  for (int32_t start = 0; start < kDataLast; start += kReplyBlock) {
    ShowRunProgress(start);
    for (int32_t i = 0; i < kReplyBlock; ++i) {
      AtTiny26SpiSendBytes({0xA0, 0x00, static_cast<uint8_t>(start + i)});
      AtTiny26SpiReceiveByte();
    }
    ReadReply64(st.buffer + st.windowStart + start);
  }
  ShowRunProgress(kDataLast);
  RouteSuppliesOff();
}

void AtTiny26SpiWriteData(ModuleState& st) {
  if (!AtTiny26SpiEnableChecked(st)) return;
  for (int32_t address = 0; address <= kDataLast; ++address) {
    AtTiny26SpiSendBytes({0xC0, 0x00, static_cast<uint8_t>(address), st.buffer[st.windowStart + address]});
    AtTiny26SpiWriteWait(2);
    if (address % 16 == 0) {
      ShowRunProgress(address);
      FlushCommands();
    }
  }
  FlushCommands();
  ShowRunProgress(kDataLast);
  RouteSuppliesOff();
}

void AtTiny26SpiReadId(ModuleState& st) {
  if (!AtTiny26SpiProgramEnable(st)) return;
  for (uint8_t s = 0; s < 3; ++s) {
    AtTiny26SpiSendBytes({0x30, 0x00, s});
    AtTiny26SpiReceiveByte();
  }
  RouteSuppliesOff();
  ReadReply64(replyBuffer);
  std::copy_n(replyBuffer, 3, chipId);
  LogLine(FormatText("ID: %02x,%02x,%02x", chipId[0], chipId[1], chipId[2]));
}

void AtTiny26SpiReadCalibrationByte(uint8_t index) {
  AtTiny26SpiSendBytes({0x38, 0x00, index});
  AtTiny26SpiReceiveByte();
}

// The four calibration bytes (byte 0 is the 1 MHz one) go to the buffer from
// the address of option word 64 when that lies from 1 to the code's last byte;
// otherwise byte 0 is only logged.
void AtTiny26SpiReadCalibration(ModuleState& st) {
  if (!AtTiny26SpiProgramEnable(st)) return;
  for (uint8_t k = 0; k < kCalibrationBytes; ++k) AtTiny26SpiReadCalibrationByte(k);
  RouteSuppliesOff();
  ReadReply64(replyBuffer);
  const int64_t target = st.record[kCalibrationWord];
  if (target >= 1 && target <= kCodeLast) {
    std::copy_n(replyBuffer, kCalibrationBytes, st.buffer + target);
    LogLine(FormatText("Calibration 0x%02X... saved to file buffer start from:%04X", replyBuffer[0],
                       static_cast<uint32_t>(target)));
  } else {
    LogLine(FormatText("Calibration is 0x%02X...", replyBuffer[0]));
  }
  errorFlag = 0;
}

// ---------------------------------------------------------------- init and emitter

InitResult AtTiny26SpiInit(ModuleState& st) {
  const SubTypeRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (row == nullptr) return InitResult::Refused;
  PutCommandPair(CmdSpiSetupA, 8);
  PutCommandPair(CmdSpiSetupB, 8);
  st.vccPin = row->vccPin;
  st.gndPin = row->gndPin;
  st.contactMask = 0;
  if (GetDeviceParam("pkg=") == kPackage) {
    LoadFpgaBitstream(kDesign);
    ShowSocketPlacement(9, 20, 0, 0);
    st.vccPin = 13;
    st.gndPin = 14;
    st.contactMask = kContactMask;
  }
  st.windowStart = kCodeLast + 1;
  RouteGndToPin(st.gndPin);
  SetVccVoltage(5000);
  SetVppVoltage(0);
  return InitResult::Bound;
}

void AtTiny26SpiOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = kCodeLast,
                        .dataStart = kCodeLast + 1,
                        .dataLength = EepromWindowLength(kDataLast),
                        .gndPin = st.gndPin,
                        .contactMask = st.contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, AtTiny26SpiErase},         {OpBlank, AtTiny26SpiBlank},       {OpWrite, AtTiny26SpiWrite},
    {OpVerify, AtTiny26SpiVerify},       {OpWriteConfig, AtTiny26SpiWriteFuses}, {OpLock, AtTiny26SpiLock},
    {OpRead, AtTiny26SpiRead},           {OpReadId, AtTiny26SpiReadId},     {OpReadConfig, AtTiny26SpiReadFuses},
    {OpReadData, AtTiny26SpiReadData},   {OpWriteData, AtTiny26SpiWriteData},
    {OpReadCalibration, AtTiny26SpiReadCalibration},
};

// No script lists the calibration read: it answers code 30 for a caller that
// sends it by number.
constexpr int32_t kUnscriptedCodes[] = {OpReadCalibration};

constexpr ModuleDefinition<ModuleState> kAtTiny26Spi = {
    "AtTiny26Spi", &state, AtTiny26SpiInit, AtTiny26SpiOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAtTiny26Spi, AtTiny26SpiCommand, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t AtTiny26SpiCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtTiny26Spi, code, buffer, record, lines);
}
