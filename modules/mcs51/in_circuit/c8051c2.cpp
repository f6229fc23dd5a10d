// C8051C2: the flash of C8051F chips through their two-wire C2 debug interface
// (clock C2CK, data C2D), in the socket with a design per package or in-system on
// the cable (sub-type 0). Device-line keyword "C8051C2".
//
// The design strobes single bits; every C2 frame (address and data, read and
// write) is put together here, least significant bit first, and the chip's flash
// programming interface is driven through its data register FPDAT: commands
// 0x06 block read, 0x07 block write and 0x03 device erase, each answered with
// 0x0D. "len=" is the address of the lock byte, the last byte of the code area.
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
  const char* bitFile;
  int32_t vccPin;  // 0: VCC from the cable
  int32_t gndPin;
  uint64_t contactMask;
  int32_t placementCode;  // 0: the in-system picture
};

constexpr SubTypeRow kTypeRows[] = {
    {"C8051Fxxx", "C8051c2isp.bit", 0, 0, 0, 0},
    {"C8051F320_pin32", "C8051c2Pin32.bit", 14, 11, SocketPinsOf({11, 14, 17, 18}), 36},
    {"C8051F320_pin28", "C8051c2Pin28.bit", 16, 13, SocketPinsOf({13, 16, 19, 20}), 34},
    {"C8051F41x_pin28", "C8051f41x28pin.bit", 16, 13, SocketPinsOf({9, 11, 15, 16}), 34},
    {"C8051F41x_pin32", "C8051f41x32pin.bit", 15, 14, SocketPinsOf({10, 14, 15, 35}), 36},
    {"C8051F52x10pin", "C8051f52x10pin.bit", 19, 18, SocketPinsOf({16, 18, 19, 25}), 25},
    {"C8051F53xDip20", "C8051f53xDip20.bit", 16, 15, SocketPinsOf({13, 15, 16, 27}), 30},
    {"C8051F920_24pin", "C8051f920_24pin.bit", 14, 13, SocketPinsOf({13, 14, 17, 18}), 32},
    {"C8051F920_32pin", "C8051f920_32pin.bit", 11, 10, SocketPinsOf({10, 11, 14, 15}), 36},
    {"C8051F340_48PIN", "C8051f340pin48.bit", 21, 20, SocketPinsOf({10, 11, 20, 21}), 44},
    {"C8051F360_48pin", "C8051f360pin48.bit", 12, 9, SocketPinsOf({9, 12, 15, 16}), 44},
    {"C8051F361_32pin", "C8051f361pin32.bit", 12, 11, SocketPinsOf({11, 12, 13, 14}), 36},
    {"C8051F350_32pin", "C8051f350pin32.bit", 29, 30, SocketPinsOf({19, 20, 29, 30}), 36},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t lastAddress = 0;  // "len=": the lock byte, the last byte of the code area
  int32_t blockSize = 0;    // 128, set by the init
  bool chipLost = false;    // a status poll ran out: the operation ends
};

ModuleState state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",    "21 Erase",     "22 Blank", "23 Write",     "24 Verify",    "26 Lock",
    "$DisTool:", "25,30,29,31,", "$Radio1:00,Verify Mode", "Quick(快速)", "Slower(慢速)", "$end",
};

constexpr const char* kIspWiring[] = {"1----C2CK (RST)", "9----C2D", "2----GND", "4----VDD (3V)", "end"};

constexpr const char* kNoChip = "No find chip!*没有连接好芯片!";

// C2 registers.
constexpr uint8_t kRegDeviceId = 0x00;
constexpr uint8_t kRegRevision = 0x01;
constexpr uint8_t kRegFpctl = 0x02;
constexpr uint8_t kRegFpdat = 0xB4;
// Status bits of an address read.
constexpr uint8_t kOutReady = 0x01;
constexpr uint8_t kInBusy = 0x02;
// The flash programming interface.
constexpr uint8_t kFlashBlockRead = 0x06;
constexpr uint8_t kFlashBlockWrite = 0x07;
constexpr uint8_t kFlashDeviceErase = 0x03;
constexpr uint8_t kFlashAccepted = 0x0D;
constexpr uint8_t kEraseArming[] = {0xDE, 0xAD, 0xA5};

constexpr int32_t kBlockSize = 128;
constexpr int32_t kReplyBlock = 64;
// Quick mode checks the first block of every 16 (Blank) or 8 (Verify).
constexpr int32_t kQuickBlankStride = 16;
constexpr int32_t kQuickVerifyStride = 8;
constexpr int32_t kVerifyModeWord = 128;  // 0 Quick, 1 Slower

// Status polls end after this many exchanges (each a USB round trip of a
// millisecond or more), far longer than a device erase takes: a chip taken away
// reads 0xFF, busy and never ready.
constexpr int32_t kPollLimit = 5000;

// ---------------------------------------------------------------- C2 frames

void C2Bits(uint8_t value) {
  for (int bit = 0; bit < 8; ++bit) PutCommandByte((value >> bit) & 1 ? CmdC2Strobe1 : CmdC2Strobe0);
}

void C2Strobes(std::initializer_list<uint8_t> strobes) {
  for (uint8_t strobe : strobes) PutCommandByte(strobe);
}

void C2Reset() { C2Strobes({CmdC2ClockHigh, CmdC2ClockLow, CmdWait50us, CmdC2ClockHigh}); }

void C2AddressWrite(uint8_t address) {
  C2Strobes({CmdC2Strobe1, CmdC2Strobe1, CmdC2Strobe1});
  C2Bits(address);
  PutCommandByte(CmdC2Strobe1);
}

void C2DataWrite(uint8_t value) {
  C2Strobes({CmdC2Strobe1, CmdC2Strobe1, CmdC2Strobe0, CmdC2Strobe0, CmdC2Strobe0});
  C2Bits(value);
  C2Strobes({CmdC2Strobe1, CmdC2WaitField});
}

uint8_t C2AddressRead() {
  C2Strobes({CmdC2Strobe1, CmdC2Strobe0, CmdC2Strobe1, CmdC2Strobe1});
  C2Bits(0xFF);
  C2Strobes({CmdC2ClockHigh, CmdSampleLines});
  return ReadReply64(replyBuffer);
}

void C2QueueDataRead() {
  C2Strobes({CmdC2Strobe1, CmdC2Strobe0, CmdC2Strobe0, CmdC2Strobe0, CmdC2Strobe0, CmdC2Strobe1,
             CmdC2WaitField});
  C2Bits(0xFF);
  C2Strobes({CmdC2ClockHigh, CmdSampleLines});
}

uint8_t C2DataRead() {
  C2QueueDataRead();
  return ReadReply64(replyBuffer);
}

// A failed operation: the message, errorFlag 1 and VCC routed off, so that no
// supply stays on the chip.
void C2Fail(const char* message) {
  LogLine(message);
  errorFlag = 1;
  RouteVccToPin(0);
}

// A poll that ran out: the chip is gone. Reported once; the operation ends.
bool C2ChipLost(ModuleState& st) {
  st.chipLost = true;
  C2Fail(kNoChip);
  return false;
}

bool C2WaitWhileBusy(ModuleState& st) {
  for (int32_t poll = 0; poll < kPollLimit; ++poll) {
    if ((C2AddressRead() & kInBusy) == 0) return true;
  }
  return C2ChipLost(st);
}

bool C2WriteAndWait(ModuleState& st, uint8_t value) {
  C2DataWrite(value);
  return C2WaitWhileBusy(st);
}

bool C2WaitOutReady(ModuleState& st) {
  for (int32_t poll = 0; poll < kPollLimit; ++poll) {
    if ((C2AddressRead() & kOutReady) != 0) return true;
  }
  return C2ChipLost(st);
}

void C2EnterProgramming() {
  C2Reset();
  C2AddressWrite(kRegFpctl);
  C2DataWrite(0x02);
  C2DataWrite(0x01);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
}

// The identification byte; 0xFF (no chip) is reported.
uint8_t C8051C2CheckDevice(const ModuleState& st) {
  RouteVccToPin(st.row->vccPin);
  C2Reset();
  C2AddressWrite(kRegDeviceId);
  const uint8_t id = C2DataRead();
  if (id == 0xFF) C2Fail(kNoChip);
  return id;
}

// What every operation but ReadId begins with; false when there is no chip.
bool C8051C2Begin(ModuleState& st) {
  st.chipLost = false;
  if (C8051C2CheckDevice(st) == 0xFF) return false;
  RouteVccToPin(st.row->vccPin);
  C2EnterProgramming();
  return true;
}

// A block command (read or write) up to the chip's second 0x0D: false after
// "Error 01" or "Error 02" (errorFlag 1, VCC left for the caller: a write goes on
// with the next block), or when a poll ran out.
bool C2FlashBlockCommand(ModuleState& st, uint8_t command, int32_t address) {
  C2AddressWrite(kRegFpdat);
  if (!C2WriteAndWait(st, command) || !C2WaitOutReady(st)) return false;
  if (C2DataRead() != kFlashAccepted) {
    LogLine("Error 01");
    errorFlag = 1;
    return false;
  }
  for (int32_t byte : {address >> 8, address, st.blockSize}) {
    if (!C2WriteAndWait(st, static_cast<uint8_t>(byte))) return false;
  }
  if (!C2WaitOutReady(st)) return false;
  if (C2DataRead() != kFlashAccepted) {
    LogLine("Error 02");
    errorFlag = 1;
    return false;
  }
  return true;
}

// 128 bytes from `address` into destination; 0 when the chip refused.
int32_t C2FlashBlockRead(ModuleState& st, uint8_t* destination, int32_t address) {
  if (!C2FlashBlockCommand(st, kFlashBlockRead, address)) return 0;
  for (int32_t half = 0; half < kBlockSize; half += kReplyBlock) {
    for (int32_t i = 0; i < kReplyBlock; ++i) C2QueueDataRead();
    ReadReply64(destination + half);
  }
  return st.blockSize;
}

// The 128 bytes of buffer from `address` on; 0 when the chip refused.
int32_t C2FlashBlockWrite(ModuleState& st, const uint8_t* buffer, int32_t address) {
  if (!C2FlashBlockCommand(st, kFlashBlockWrite, address)) return 0;
  for (int32_t i = 0; i < kBlockSize; ++i) {
    C2DataWrite(buffer[address + i]);
    PutCommandByte(CmdWait100us);
  }
  if (!C2WaitOutReady(st)) return 0;
  return st.blockSize;
}

// Blank (expected null: 0xFF) or Verify: the first block of every `stride` is
// read (every block when Slower is chosen) and compared.
void C8051C2Compare(ModuleState& st, const uint8_t* expected, int32_t quickStride) {
  if (!C8051C2Begin(st)) return;
  errorFlag = 0;
  const bool slower = ChoiceIndex(st.record, kVerifyModeWord, 2) == 1;
  const int32_t step = st.blockSize * (slower ? 1 : quickStride);
  for (int32_t address = 0; address < st.lastAddress; address += step) {
    ShowRunProgress(address);
    if (C2FlashBlockRead(st, replyBuffer, address) == 0) {
      errorAddress = address;
      if (!st.chipLost) RouteVccToPin(0);  // a refused block ends the compare unpowered
      return;
    }
    for (int32_t i = 0; i < kBlockSize; ++i) {
      const int32_t at = address + i;
      if (expected != nullptr && at == st.lastAddress) continue;  // the lock byte
      if (replyBuffer[i] == (expected != nullptr ? expected[at] : 0xFF)) continue;
      errorFlag = 1;
      errorAddress = at;
      errorData = replyBuffer[i];
      RouteVccToPin(0);
      return;
    }
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
  errorFlag = 0;
}

// ---------------------------------------------------------------- operations

void C8051C2Erase(ModuleState& st) {
  if (!C8051C2Begin(st)) return;
  C2AddressWrite(kRegFpdat);
  if (!C2WriteAndWait(st, kFlashDeviceErase) || !C2WaitOutReady(st)) return;
  if (C2DataRead() != kFlashAccepted) {
    C2Fail("Erase error! ");
    return;
  }
  for (uint8_t arming : kEraseArming) {
    if (!C2WriteAndWait(st, arming)) return;
  }
  if (!C2WaitOutReady(st)) return;
  ShowRunProgress(-1);
  RouteVccToPin(0);
  errorFlag = 0;
}

void C8051C2Blank(ModuleState& st) { C8051C2Compare(st, nullptr, kQuickBlankStride); }

void C8051C2Verify(ModuleState& st) { C8051C2Compare(st, st.buffer, kQuickVerifyStride); }

void C8051C2Write(ModuleState& st) {
  if (!C8051C2Begin(st)) return;
  st.buffer[st.lastAddress] = 0xFF;  // the lock byte goes in unlocked
  for (int32_t address = 0; address < st.lastAddress; address += kBlockSize) {
    ShowRunProgress(address);
    C2FlashBlockWrite(st, st.buffer, address);  // a refused block is logged; the next one follows
    if (st.chipLost) return;
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void C8051C2Lock(ModuleState& st) {
  // The block ends with the lock byte: a code area shorter than a block has none.
  if (st.lastAddress < kBlockSize - 1) {
    FailOperation(kBufferWindowRefusal);
    return;
  }
  if (!C8051C2Begin(st)) return;
  st.buffer[st.lastAddress] = 0x00;
  C2FlashBlockWrite(st, st.buffer, st.lastAddress - (kBlockSize - 1));
  if (st.chipLost) return;
  RouteVccToPin(0);
}

void C8051C2Read(ModuleState& st) {
  if (!C8051C2Begin(st)) return;
  for (int32_t address = 0; address < st.lastAddress; address += kBlockSize) {
    ShowRunProgress(address);
    if (C2FlashBlockRead(st, st.buffer + address, address) == 0) {
      if (!st.chipLost) RouteVccToPin(0);  // a refused block ends the read unpowered
      return;
    }
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void C8051C2ReadId(ModuleState& st) {
  RouteVccToPin(st.row->vccPin);
  C2Reset();
  C2AddressWrite(kRegDeviceId);
  const uint8_t id = C2DataRead();
  C2AddressWrite(kRegRevision);
  const uint8_t revision = C2DataRead();
  LogLine(FormatText("ID:%02x, Revision:%02x", id, revision));
  if (id == 0xFF) C2Fail(kNoChip);
}

// ReadConfig reads nothing: it switches the pull-ups on, then VCC off.
void C8051C2ReadConfig(ModuleState&) {
  SetPullUps(true);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- init and emitter

// Every block the operations visit, the last one whole, and the lock byte lie
// inside the buffer.
bool C2CodeLengthFits(int32_t lastAddress) {
  if (lastAddress < 1 || lastAddress >= kCodeBufferSize) return false;
  const int64_t blocks = (static_cast<int64_t>(lastAddress) - 1) / kBlockSize + 1;
  return blocks * kBlockSize <= kCodeBufferSize;
}

InitResult C8051C2Init(ModuleState& st) {
  const SubTypeRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  const int32_t lastAddress = GetDeviceParam("len=");
  if (row == nullptr || !C2CodeLengthFits(lastAddress)) {
    st.row = nullptr;
    return InitResult::Refused;
  }
  st.row = row;
  LoadFpgaBitstream(row->bitFile);
  if (selectedSubType == 0) {
    ShowIspConnection(kIspWiring);
  } else {
    ShowPlacementByCode(row->placementCode);
  }
  st.blockSize = kBlockSize;
  st.lastAddress = lastAddress;
  RouteGndToPin(row->gndPin);
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc > 0 ? vcc : 5000);
  SetVppVoltage(0);
  return InitResult::Bound;
}

void C8051C2Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .gndPin = st.row->gndPin, .contactMask = st.row->contactMask});
  EmitScriptWithoutGrid(lines, kGeneralLines);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, C8051C2Erase}, {OpBlank, C8051C2Blank}, {OpWrite, C8051C2Write},   {OpVerify, C8051C2Verify},
    {OpLock, C8051C2Lock},   {OpRead, C8051C2Read},   {OpReadId, C8051C2ReadId}, {OpReadConfig, C8051C2ReadConfig},
};

constexpr ModuleDefinition<ModuleState> kC8051C2 = {
    "C8051C2", &state, C8051C2Init, C8051C2Options, kGeneralLines, kOperations,
};

// ReadConfig, which the script disables (29 in "$DisTool:").
constexpr int32_t kUnscriptedCodes[] = {OpReadConfig};

const bool registered = RegisterModule(kC8051C2, C8051C2Command, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t C8051C2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kC8051C2, code, buffer, record, lines);
}
