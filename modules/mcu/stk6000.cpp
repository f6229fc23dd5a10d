// Stk6000: the STK6000-family microcontrollers (8051-type pins P3.0, P3.1,
// XTAL1, EA, RST) through their two-wire in-circuit programming interface, on
// the ISP cable or in the socket (DIP40, 44-pin, 48-pin and 20-pin designs).
// Device-line keyword "STK6000"; "len=" gives the code size, "ee=" the data area
// at buffer address 0xFC00. Needs programmer firmware 2.00 or later.
//
// The design serialises the bytes the module loads and sends; the module sends
// command groups, each framed by Stk6000Begin and Stk6000End, all bytes of
// kind 3:
//   page select     0x7C 0x01 page (page = byte address / 512)
//   lower half      0xE0 0x00, then the 256 bytes to write; 0xE1 reads them
//   upper half      0xE2 0x00, then the 256 bytes to write; 0xE3 reads them
//   erase           0x7C 0x00 0x04
//   lock            0x7C 0x00 0x08
//   status          0x7C, then CmdSampleLines: bit 0 of the reply byte is 1 while
//                   the chip is busy or when no chip answers
// Read bytes come back through CmdSampleBus after each 0xFF sent.
#include "modules/mcu/stk6000.h"

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_lines.h"

namespace {

using namespace mcu;

struct SubTypeRow {
  const char* name;
  const char* bitstream;  // null: no design (the chip is refused)
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
  bool onCable;  // the ISP cable: the connection picture and the long delay list
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", nullptr, 0, 0, 0, true},
    {"1: ISP", "stk6000_isp.bit", 21, 0, 0, true},
    {"2: STK6000DIP40", "stk6000dip40.bit", 40, 20, SocketPinsOf({9, 10, 11, 20, 31, 40}), false},
    {"3: STK6000_44pin", "stk6000_44pin.bit", 42, 20, SocketPinsOf({8, 9, 11, 19, 20, 33, 42}), false},
    {"4: STK6000_48pin", "stk6000_48pin.bit", 43, 19, SocketPinsOf({6, 7, 9, 18, 19, 33, 43}), false},
    {"5: STK6000_20pin", "stk6000_20pin.bit", 23, 16, SocketPinsOf({11, 15, 16, 23, 29, 30}), false},
};

constexpr int32_t kPageBytes = 512;
constexpr int32_t kHalfPageBytes = 256;
constexpr int32_t kReplyBytes = 64;
// The page select carries the page in one byte.
constexpr int64_t kSelectablePages = 256;
constexpr int32_t kDataStart = 0xFC00;
constexpr int32_t kErasePolls = 1000;
// Blank and Verify with "Quickly" read every fourth page.
constexpr int32_t kQuickPageStep = 4 * kPageBytes;

// How a sent byte ends: the design's send opcode or the line steps.
enum class ByteKind : int32_t {
  Read = 0,     // 0x60: a read byte that is not the last of its half page
  Closing = 1,  // the line steps after the last read byte
  Command = 3,  // 0x61: a command or data byte
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t codeLast = -1;
  int32_t dataLength = 0;
  int32_t runCycles = 0;  // cleared by every byte sent; Read ID logs it
};

ModuleState state;

constexpr const char* kOperationLines[] = {
    "$Fonc:",    "21 Erase",        "22 Blank",           "23 Write", "24 Verify", "26 Security",
    "$DisTool:", "25,29,30,31,32,", "$Radio2:01,Read Mode", "Nomal",  "Quickly",
};
constexpr const char* kShortDelays[] = {"100 uS(最快)", "200 uS", "400 uS", "800 uS"};
constexpr auto kCableLines = JoinScript(kOperationLines, {"$Radio1:03,Pro Delay(烧录延迟)"}, kShortDelays,
                                        {"1600 uS", "3200 uS", "6400 uS", "$end"});
constexpr auto kSocketLines = JoinScript(kOperationLines, {"$Radio1:00,Pro Delay(烧录延迟)"}, kShortDelays, {"$end"});

// ---------------------------------------------------------------- design steps

void QueueWaitMs(int32_t ms) { QueueDelayTicks(ms); }

void Stk6000SendByte(ModuleState& st, uint8_t byte, ByteKind kind) {
  st.runCycles = 0;
  PutCommandPair(CmdStkLoadByte, byte);
  switch (kind) {
    case ByteKind::Command:
      PutCommandByte(CmdStkSendByte);
      break;
    case ByteKind::Read:
      PutCommandByte(CmdStkSendReadByte);
      break;
    case ByteKind::Closing:
      for (uint8_t step : {CmdStkDataHigh, CmdStkClockHigh, CmdStkDataLow, CmdStkClockLow}) PutCommandByte(step);
      break;
  }
}

void Stk6000Begin() {
  PutCommandByte(CmdStkDataLow);
  PutCommandByte(CmdStkClockLow);
}

void Stk6000End() {
  PutCommandByte(CmdStkDataLow);
  PutCommandByte(CmdStkClockHigh);
  PutCommandByte(CmdStkDataHigh);
}

void SendCommandBytes(ModuleState& st, std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) Stk6000SendByte(st, byte, ByteKind::Command);
}

// One command group: Begin, the bytes, End.
void SendGroup(ModuleState& st, std::initializer_list<uint8_t> bytes) {
  Stk6000Begin();
  SendCommandBytes(st, bytes);
  Stk6000End();
}

void SelectPage(ModuleState& st, int32_t address) {
  SendGroup(st, {0x7C, 0x01, static_cast<uint8_t>(address / kPageBytes)});
}

// The status bit into the reply; true while the chip is busy.
bool StatusBusy(ModuleState& st) {
  Stk6000Begin();
  SendCommandBytes(st, {0x7C});
  PutCommandByte(CmdSampleLines);
  Stk6000End();
  ReadReply64(replyBuffer);
  return (replyBuffer[0] & 1) != 0;
}

void Stk6000ProgramDelay(const ModuleState& st) {
  const int32_t waits = Stk6000DelayWaits(static_cast<int32_t>(st.record[kStk6000DelayWord]));
  for (int32_t wait = 0; wait < waits; ++wait) PutCommandByte(CmdWait100us);
}

// VCC on and the chip's programming entry; false (the error flag set, VCC off)
// when no chip answers.
bool Stk6000Connect(ModuleState& st) {
  errorFlag = 0;
  PutPortCommand(0, 2);
  PutCommandByte(CmdStkDataHigh);
  PutCommandByte(CmdStkClockHigh);
  RouteVccToPin(st.row->vccPin);
  PutPortCommand(0, 1);
  PutPortCommand(0, 2);
  PutCommandByte(CmdWait10ms);
  Stk6000Begin();

  QueueWaitMs(2);
  SendCommandBytes(st, {0x00});
  QueueWaitMs(2);
  SendCommandBytes(st, {0xAA});
  QueueWaitMs(2);
  SendCommandBytes(st, {0x7C});
  PutCommandByte(CmdStkDataHigh);
  QueueWaitMs(2);
  Stk6000End();
  QueueWaitMs(3);
  Stk6000Begin();
  SendCommandBytes(st, {0x7C, 0x02, 0xE0});

  QueueWaitMs(10);
  PutCommandByte(CmdSampleLines);
  Stk6000End();
  ReadReply64(replyBuffer);
  if (replyBuffer[0] & 1) {
    errorFlag = 1;
    LogLine("No find chip!*没有连接芯片！");
    RouteVccToPin(0);
    return false;
  }
  QueueWaitMs(10);
  FlushCommands();
  return true;
}

// 256 bytes read into the target: a 0xFF sent and a sample per byte, the last
// one closing the half page; a reply after every 64.
void Stk6000ReadPage(ModuleState& st, uint8_t* target) {
  for (int32_t i = 0; i < kHalfPageBytes; ++i) {
    Stk6000SendByte(st, 0xFF, i == kHalfPageBytes - 1 ? ByteKind::Closing : ByteKind::Read);
    PutCommandByte(CmdSampleBus);
    if ((i + 1) % kReplyBytes == 0) ReadReply64(target + i + 1 - kReplyBytes);
  }
}

// The 512 bytes of the page at `address` into the target.
void Stk6000ReadBlock(ModuleState& st, int32_t address, uint8_t* target) {
  ShowRunProgress(address);
  SelectPage(st, address);
  SendGroup(st, {0xE0, 0x00});
  Stk6000Begin();
  SendCommandBytes(st, {0xE1});
  QueueWaitMs(1);
  Stk6000ReadPage(st, target);
  ShowRunProgress(address + kHalfPageBytes);
  PutCommandByte(CmdWait100us);
  SendGroup(st, {0xE2, 0x00});
  Stk6000Begin();
  SendCommandBytes(st, {0xE3});
  PutCommandByte(CmdWait100us);
  Stk6000ReadPage(st, target + kHalfPageBytes);
}

// Blank and Verify: the pages (every fourth with "Quickly") against
// `expected(index)`, stopping at the first other byte.
template <typename Expected>
void Stk6000Compare(ModuleState& st, Expected expected) {
  if (!Stk6000Connect(st)) return;
  const bool quick = ChoiceIndex(st.record, kStk6000ReadModeWord, 2) == 1;
  const int32_t step = quick ? kQuickPageStep : kPageBytes;
  for (int32_t page = 0; page < st.codeLast; page += step) {
    Stk6000ReadBlock(st, page, replyBuffer);
    for (int32_t i = 0; i < kPageBytes; ++i) {
      if (replyBuffer[i] == expected(page + i)) continue;
      RecordMismatch(page + i, replyBuffer[i]);
      ShowRunProgress(page + i);
      RouteVccToPin(0);
      return;
    }
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// One half page of the buffer from `from`, each byte followed by the program delay.
void WriteHalfPage(ModuleState& st, uint8_t half, int32_t from) {
  Stk6000Begin();
  SendCommandBytes(st, {half, 0x00});
  for (int32_t i = 0; i < kHalfPageBytes; ++i) {
    Stk6000SendByte(st, st.buffer[from + i], ByteKind::Command);
    Stk6000ProgramDelay(st);
  }
  Stk6000End();
}

bool PageIsEmpty(const uint8_t* bytes) {
  for (int32_t i = 0; i < kPageBytes; ++i) {
    if (bytes[i] != 0xFF) return false;
  }
  return true;
}

// ---------------------------------------------------------------- operations

void Stk6000Read(ModuleState& st) {
  if (!Stk6000Connect(st)) return;
  for (int32_t page = 0; page < st.codeLast; page += kPageBytes) Stk6000ReadBlock(st, page, st.buffer + page);
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void Stk6000Blank(ModuleState& st) {
  Stk6000Compare(st, [](int32_t) { return uint8_t{0xFF}; });
}

void Stk6000Verify(ModuleState& st) {
  const uint8_t* buffer = st.buffer;
  Stk6000Compare(st, [buffer](int32_t index) { return buffer[index]; });
}

// Every page that holds a byte other than 0xFF, in two halves; no read-back.
void Stk6000Write(ModuleState& st) {
  if (!Stk6000Connect(st)) return;
  for (int32_t page = 0; page < st.codeLast; page += kPageBytes) {
    ShowRunProgress(page);
    if (PageIsEmpty(st.buffer + page)) continue;
    SelectPage(st, page);
    WriteHalfPage(st, 0xE0, page);
    ShowRunProgress(page + kHalfPageBytes);
    WriteHalfPage(st, 0xE2, page + kHalfPageBytes);
    QueueWaitMs(1);
    FlushCommands();
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// The erase, then the status polled until the chip is ready; a chip still busy
// after the last poll fails the erase.
void Stk6000Erase(ModuleState& st) {
  if (!Stk6000Connect(st)) return;
  SendGroup(st, {0x7C, 0x00, 0x04});
  const bool longWait = static_cast<int32_t>(st.record[kStk6000DelayWord]) > 0;
  bool busy = true;
  for (int32_t poll = 0; poll < kErasePolls && busy; ++poll) {
    FlushCommands();
    ShowRunProgress(st.codeLast / kErasePolls * poll);
    PutCommandByte(CmdWait10ms);
    if (longWait) PutCommandByte(CmdWait10ms);
    busy = StatusBusy(st);
  }
  if (busy) errorFlag = 1;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void Stk6000Lock(ModuleState& st) {
  if (!Stk6000Connect(st)) return;
  SendGroup(st, {0x7C, 0x00, 0x08});
  PutCommandByte(CmdWait10ms);
  if (StatusBusy(st)) errorFlag = 1;
  PutCommandByte(CmdWait10ms);
  FlushCommands();
  RouteVccToPin(0);
}

// No identification is read from these chips.
void Stk6000ShowChipId(ModuleState& st) {
  LogLine("Read error!*发生读错误!");
  LogLine(FormatText("MPU run cycle: %d", st.runCycles));
}

// ---------------------------------------------------------------- init and emitter

InitResult Stk6000Init(ModuleState& st) {
  if (FirmwareCharacter() < '2') {
    ShowTextMessage("Error: For this chip,firmware ver must be >=2.00!*编程器硬件版本>=2.00才能支持这个器件！");
    return InitResult::RefusedWithOwnMessage;
  }
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->bitstream == nullptr) return InitResult::Refused;
  int32_t codeLast = -1;
  const int32_t dataLength = GetDeviceParam("ee=");
  // Every page the code area holds must be selectable, and the data area in the buffer.
  if (!AreaLastIndex("len=", codeLast) || codeLast >= kSelectablePages * kPageBytes ||
      !BufferWindowFits(kDataStart, dataLength)) {
    return InitResult::Refused;
  }
  LoadFpgaBitstream(st.row->bitstream);
  if (st.row->onCable) {
    ShowIspConnection({"1----to P3.0", "9----to P3.1", "5----to XTAL1(or on board)", "4----to Vcc(or on board)",
                       "2----to GND", "Not: EA, RST to GND", "end"});
  } else {
    ShowPackagePicture();
  }
  st.codeLast = codeLast;
  st.dataLength = dataLength;
  SetVppVoltage(5000);
  RouteVppToPin(0);
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

void Stk6000Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.codeLast,
                        .dataStart = kDataStart,
                        .dataLength = st.dataLength,
                        .gndPin = st.row->gndPin,
                        .contactMask = st.row->contactMask});
  EmitScriptWithoutGrid(lines, st.row->onCable ? ScriptTable(kCableLines) : ScriptTable(kSocketLines));
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Stk6000Erase},   {OpBlank, Stk6000Blank}, {OpWrite, Stk6000Write},       {OpVerify, Stk6000Verify},
    {OpLock, Stk6000Lock},     {OpRead, Stk6000Read},   {OpReadId, Stk6000ShowChipId},
};

constexpr ModuleDefinition<ModuleState> kStk6000 = {
    "Stk6000", &state, Stk6000Init, Stk6000Options, kCableLines, kOperations,
};

const bool registered = RegisterModule(kStk6000, Stk6000Command, RowNames(kTypeRows));

}  // namespace

int32_t Stk6000Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kStk6000, code, buffer, record, lines);
}
