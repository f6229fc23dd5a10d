// P89Lpc932: the P89LPC932 in DIP28 and DIP20 through its in-circuit programming
// interface, on a design with two parallel ports: port 0 selects one of the flash
// controller's registers (0 address low, 1 address high, 2 data, 3 control) and
// port 1 carries the byte that a pulse on control line 3 writes into it; control
// line 1 starts a control command, line 2 clocks the entry into programming mode.
// Device-line keyword "P89LPC932". Rows 10-13 serve ModelQel7720 and later.
//
// The module never looks at the controller's status: it waits for it and goes on.
//
// Blank, Verify and Read, which the script disables, are answered all the same:
// Read and Verify read the code area in blocks of 64 through the data register
// (the chip steps the address itself), Blank only closes the progress window.
#include <algorithm>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/in_circuit/lpc900.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/frame/mcs51_frame.h"

namespace {

using namespace mcs51;

constexpr uint64_t kDip28Pins = SocketPinRange(4, 17) | SocketPinRange(24, 37);
constexpr uint64_t kDip20Pins = SocketPinRange(6, 15) | SocketPinRange(26, 35);
constexpr uint64_t kDip28Pins48 = SocketPinRange(9, 13) | SocketPinRange(23, 30);
constexpr uint64_t kDip20Pins48 = SocketPinRange(11, 16) | SocketPinRange(22, 30);

constexpr Lpc900Row kTypeRows[] = {
    {"Exit", "", 0, 0, 0},
    {"1: DIP28", "p89lpc932.bit", 30, 10, kDip28Pins, 4, 28},
    {"2: DIP20", "p89lpc932.bit", 30, 10, kDip20Pins, 6, 20},
    {"4: DIP8", "p89lpc932.bit", 0, 0, 0},
    {"", "", 0, 0, 0},
    {"", "", 0, 0, 0},
    {"", "", 0, 0, 0},
    {"", "", 0, 0, 0},
    {"", "", 0, 0, 0},
    {"", "", 0, 0, 0},
    {"Exit", "", 0, 0, 0},
    {"1: DIP28", "p89lpc932p28.bit", 27, 13, kDip28Pins48, 0, 28},
    {"2: DIP20", "p89lpc932p20.bit", 25, 15, kDip20Pins48, 0, 20},
    {"4: DIP8", "p89lpc932p14.bit", 0, 0, 0},
};

Lpc900State state;

constexpr auto kGeneralLines = JoinScript({"$Fonc:", "21 Erase", "23 Write", "25 Config"}, kLpc900ToolsAndChoice,
                                          kLpc900OptionWords, {"00", "00", "00", "00", "$end"});

// Flash controller registers.
constexpr uint8_t kRegAddressLow = 0;
constexpr uint8_t kRegAddressHigh = 1;
constexpr uint8_t kRegData = 2;
constexpr uint8_t kRegControl = 3;
// Control lines of the design.
constexpr uint8_t kLineCommand = 1;
constexpr uint8_t kLineEntry = 2;
constexpr uint8_t kLineStrobe = 3;
constexpr uint8_t kLine4 = 4;

constexpr int32_t kReadyTries = 20;
constexpr int32_t kReadBlock = 64;
// The control command before each block read.
constexpr uint8_t kBlockReadCommand = 0x80;
constexpr uint8_t kBusy = 0x80;
constexpr int32_t kStatusWord = 65;

// The longest page one batch of the command buffer holds: each code byte costs a
// port write and eight line writes, at worst with their packet fillers.
constexpr int32_t kBytesPerPageByte = (2 + 1) + 8 * (3 + 2);
constexpr int32_t kPageOverhead = 256;
constexpr int32_t kLongestPage = (kCommandBufferSize - kPageOverhead) / kBytesPerPageByte;
constexpr const char* kPageSizeUnusable = "Page size (sec=) unusable! *页大小(sec=)不能用!";

// ---------------------------------------------------------------- transport

void P89Lpc932SelectRegister(uint8_t reg) { PutPortCommand(0, reg); }

void P89Lpc932Strobe() {
  SetControlLineHigh(kLineStrobe);
  SetControlLineLow(kLineStrobe);
}

void P89Lpc932WriteRegister(uint8_t value) {
  PutPortCommand(1, value);
  P89Lpc932Strobe();
}

void P89Lpc932SetRegister(uint8_t reg, uint8_t value) {
  P89Lpc932SelectRegister(reg);
  P89Lpc932WriteRegister(value);
}

void P89Lpc932ClockRead() {
  P89Lpc932Strobe();
  P89Lpc932Strobe();
  PutCommandByte(CmdSampleLines);
}

// Polls the controller until it is ready (bit 7 clear), at most 20 times; 0 when
// it became ready, else the last status. Callers go on either way.
uint8_t P89Lpc932WaitReady() {
  for (int32_t i = 0; i < kReadyTries; ++i) {
    P89Lpc932ClockRead();
    ReadReply64(replyBuffer);
    if ((replyBuffer[0] & kBusy) == 0) return 0;
  }
  return replyBuffer[0];
}

void P89Lpc932SetAddress(int32_t address) {
  SetControlLineLow(kLineCommand);
  P89Lpc932SetRegister(kRegAddressLow, static_cast<uint8_t>(address & 0xFF));
  P89Lpc932SetRegister(kRegAddressHigh, static_cast<uint8_t>(address >> 8));
}

void P89Lpc932ControlCommand(uint8_t command) {
  SetControlLineLow(kLineCommand);
  P89Lpc932SetRegister(kRegControl, command);
  SetControlLineHigh(kLineCommand);
}

void P89Lpc932PowerOn(const Lpc900State& st) {
  RouteVccToPin(0);
  for (uint8_t line : {kLineEntry, kLineStrobe, kLine4}) SetControlLineLow(line);
  SetControlLineHigh(kLineCommand);
  RouteVccToPin(st.row->vccPin);
  PutCommandByte(CmdWait100us);
  for (int i = 0; i < 5; ++i) {
    SetControlLineHigh(kLineEntry);
    SetControlLineLow(kLineEntry);
  }
  SetControlLineHigh(kLineEntry);
  PutCommandByte(CmdWait100us);
  FlushCommands();
}

void P89Lpc932ReadConfigBytes(Lpc900State& st, uint8_t* bytes) {
  P89Lpc932PowerOn(st);
  SetControlLineLow(kLineCommand);
  P89Lpc932SetRegister(kRegControl, kLpc900ConfigAccess);
  P89Lpc932SetRegister(kRegAddressLow, 0);
  SetControlLineHigh(kLineCommand);
  P89Lpc932WaitReady();
  P89Lpc932SelectRegister(kRegData);
  for (int32_t i = 0; i < kLpc900ConfigBytes; ++i) {
    P89Lpc932Strobe();
    PutCommandByte(CmdSampleLines);
  }
  FlushCommands();
  ReadReply64(replyBuffer);
  std::copy_n(replyBuffer, kLpc900ConfigBytes, bytes);
  RouteVccToPin(0);
}

bool P89Lpc932IdentificationPasses(Lpc900State& st) {
  uint8_t bytes[kLpc900ConfigBytes] = {};
  P89Lpc932ReadConfigBytes(st, bytes);
  if (expectedId[0] == 0 || std::equal(expectedId, expectedId + 3, bytes + kLpc900IdentificationByte)) return true;
  errorFlag = 1;
  LogLine("Type error! *错误的型号！");
  return false;
}

bool P89Lpc932WriteConfigByte(Lpc900State& st, int32_t index, uint8_t value) {
  P89Lpc932PowerOn(st);
  SetControlLineLow(kLineCommand);
  P89Lpc932SetRegister(kRegControl, kLpc900ConfigAccess);
  P89Lpc932SetRegister(kRegAddressLow, static_cast<uint8_t>(index));
  P89Lpc932SetRegister(kRegData, value);
  SetControlLineHigh(kLineCommand);
  P89Lpc932SelectRegister(kRegControl);
  P89Lpc932WaitReady();
  if (index == 3 && st.record[kStatusWord] > 1) {
    LogLine("Warning: Status must be 1 or 0!*提醒:Status 只能设为 0 或者 1 !");
  }
  return true;
}

// ---------------------------------------------------------------- operations

void P89Lpc932Erase(Lpc900State& st) {
  if (!P89Lpc932IdentificationPasses(st)) return;
  P89Lpc932PowerOn(st);
  if (!CheckPowerGood()) return;
  P89Lpc932SelectRegister(kRegControl);
  SetControlLineLow(kLineCommand);
  P89Lpc932WriteRegister(kLpc900GlobalErase);
  SetControlLineHigh(kLineCommand);
  P89Lpc932WaitReady();
  SetControlLineHigh(kLineCommand);
  RouteVccToPin(0);
}

// Pages of "sec=" bytes from 0 while below the last address; the last page is
// written whole.
void P89Lpc932Write(Lpc900State& st) {
  const int32_t page = st.pageSize;
  if (page <= 0 || page > kLongestPage) {
    FailOperation(kPageSizeUnusable);
    return;
  }
  const int64_t lastPage = st.lastAddress > 0 ? (st.lastAddress - 1) / page * int64_t{page} : 0;
  if (!BufferWindowFits(lastPage, page)) {
    FailOperation(kBufferWindowRefusal);
    return;
  }
  if (!P89Lpc932IdentificationPasses(st)) return;
  P89Lpc932PowerOn(st);
  if (!CheckPowerGood()) return;
  for (int32_t address = 0; address < st.lastAddress; address += page) {
    ShowRunProgress(address);
    SetControlLineLow(kLineCommand);
    P89Lpc932SetRegister(kRegControl, kLpc900PageLoad);
    P89Lpc932SetRegister(kRegAddressLow, 0);
    P89Lpc932SelectRegister(kRegData);
    for (int32_t i = 0; i < page; ++i) {
      P89Lpc932WriteRegister(st.buffer[address + i]);
      for (int k = 0; k < 3; ++k) P89Lpc932Strobe();
    }
    P89Lpc932SetAddress(address);
    P89Lpc932ControlCommand(kLpc900PageProgram);
    FlushCommands();
    P89Lpc932WaitReady();
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// Power on and the address set to 0; false when the power check fails.
bool P89Lpc932EnterRead(Lpc900State& st) {
  P89Lpc932PowerOn(st);
  if (!CheckPowerGood()) return false;
  P89Lpc932SetAddress(0);
  return true;
}

// The next 64 bytes from where the chip's address stands, into `destination`.
void P89Lpc932ReadBlock(uint8_t* destination) {
  P89Lpc932ControlCommand(kBlockReadCommand);
  P89Lpc932SelectRegister(kRegData);
  for (int32_t i = 0; i < kReadBlock; ++i) P89Lpc932ClockRead();
  FlushCommands();
  ReadReply64(destination);
}

// Blocks of 64 from 0 while below the last address, each into the buffer at its
// address ("len=" at most the buffer's size keeps the last one inside it).
void P89Lpc932Read(Lpc900State& st) {
  if (!P89Lpc932EnterRead(st)) return;
  for (int32_t block = 0; block < st.lastAddress; block += kReadBlock) {
    ShowRunProgress(block);
    P89Lpc932ReadBlock(st.buffer + block);
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// The blocks of Read compared with the buffer up to the last address.
void P89Lpc932Verify(Lpc900State& st) {
  if (!P89Lpc932EnterRead(st)) return;
  for (int32_t block = 0; block < st.lastAddress; block += kReadBlock) {
    ShowRunProgress(block);
    P89Lpc932ReadBlock(replyBuffer);
    const int32_t at = FirstMismatch(replyBuffer, st.buffer + block, PageBytes(block, st.lastAddress, kReadBlock));
    if (at >= 0) {
      RecordMismatch(block + at, replyBuffer[at]);
      ShowRunProgress(errorAddress);
      RouteVccToPin(0);
      return;
    }
  }
  RouteVccToPin(0);
  errorFlag = 0;
  ShowRunProgress(-1);
}

// Blank examines nothing: it closes the progress window.
void P89Lpc932Blank(Lpc900State&) { ShowRunProgress(-1); }

// ---------------------------------------------------------------- init

void P89Lpc932Place(const Lpc900State& st) {
  const Lpc900Row& row = *st.row;
  if (row.placeCount == 0) return;
  if (row.placeFirst == 0) {
    ShowDipPlacement(row.placeCount);
  } else {
    ShowSocketPlacement(row.placeFirst, row.placeCount);
  }
}

constexpr Lpc900Traits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .place = P89Lpc932Place,
    .vccOffBeforeGround = false,
    .vccMv = 0,
    .readConfigBytes = P89Lpc932ReadConfigBytes,
    .identificationPasses = P89Lpc932IdentificationPasses,
    .beginConfigWrite = nullptr,
    .writeConfigByte = P89Lpc932WriteConfigByte,
    .sectorBytes = 8,
};

InitResult P89Lpc932Init(Lpc900State& st) { return Lpc900Init(st, kTraits); }

constexpr ModuleOperation<Lpc900State> kOperations[] = {
    {OpErase, P89Lpc932Erase},  {OpBlank, P89Lpc932Blank},          {OpWrite, P89Lpc932Write},
    {OpVerify, P89Lpc932Verify}, {OpWriteConfig, Lpc900WriteConfig}, {OpRead, P89Lpc932Read},
    {OpReadId, Lpc900ReadId},   {OpReadConfig, Lpc900ReadConfig},
};

constexpr ModuleDefinition<Lpc900State> kP89Lpc932 = {
    "P89Lpc932", &state, P89Lpc932Init, Lpc900Describe, kGeneralLines, kOperations,
};

// Blank, Verify and Read, which the script disables (22, 24 and 27 in "$DisTool:").
constexpr int32_t kUnscriptedCodes[] = {OpBlank, OpVerify, OpRead};

// The DIP8 rows of both halves route no supply: a chip picked there would never be
// powered.
constexpr RowServingNoChip kRowsServingNoChip[] = {{3, NoChipReason::RoutesNoSupply},
                                                   {13, NoChipReason::RoutesNoSupply}};

const bool registered = RegisterModule(kP89Lpc932, P89Lpc932Command, RowNamesOfHalves(kTypeRows, 10),
                                       kUnscriptedCodes, kRowsServingNoChip);

}  // namespace

int32_t P89Lpc932Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kP89Lpc932, code, buffer, record, lines);
}
