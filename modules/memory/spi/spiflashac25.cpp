// SpiFlashAc25: SPI serial flash written by pages that reports its busy state in
// bit 0 of the status register, in an 8-pin DIP placement or wired in system
// ("isp="). Device-line keyword "ACTRANS25"; "len=" the size, "pag=" the page,
// "dly=" the polls after each page (dly + 2, 1 ms apart), "era=" the erase polls
// (era / 10 + 1, 10 ms apart). Each sub-type names its design and its chip-erase
// instruction.
//
// A page or erase still busy when its polls run out is not reported: the blank
// check or verify that follows judges it. Verify and blank check read 64 bytes
// of every KiB (Quick) or every block (Slower), one read instruction per block.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/spi/spi_memory.h"

namespace {

using namespace memory;

struct SubTypeRow {
  const char* name;
  const char* bitFile;  // the design in the socket; null: no chip
  int32_t vccPin;
  int32_t gndPin;
  uint8_t eraseOpcode;  // the chip-erase instruction
  uint64_t contactMask;
};

// Rows 3 and 8 name no chip-erase instruction of their own; they take 0xC7, the
// chip-erase instruction of row 1, since an instruction 0 would erase nothing.
constexpr SubTypeRow kTypeRows[] = {
    {"Exit", nullptr, 0, 0, 0, 0},
    {"1: DIP8", "at25spi.bit", 24, 20, 0xC7, SocketPinRange(17, 24)},
    {"2: DIP8", "at25spi.bit", 24, 20, 0x62, SocketPinRange(17, 24)},
    {"x: DIP14", "at25spi.bit", 24, 20, 0xC7, 0},
    {"", nullptr, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0},
    {"x: DIP8", "ac25dip8.bit", 24, 20, 0xC7, 0},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  SpiSocket socket;
  int32_t lastAddress = 0;  // "len=" - 1
  int32_t pagePolls = 0;    // "dly="
  int32_t pageSize = 0;     // "pag="
  int32_t eraseTime = 0;    // "era=", in milliseconds
};

ModuleState state;

constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kReadStatus = 0x05;
constexpr uint8_t kReadId = 0x90;
constexpr uint8_t kBusy = 0x01;
constexpr uint8_t kStatusWriteBits = 0x8C;  // what a status write keeps: WPEN, BP1, BP0
constexpr int32_t kSpeedWord = 128;          // "$Radio1:" Verify: 0 Quick, 1 Slower
constexpr int32_t kQuickStep = 1024;         // Quick: the first 64 bytes of every KiB

const char* const kGeneralLines[] = {
    "$Fonc:",    "21 Erase",           "22 Blank",                   "23 Write",  "24 Verify",
    "$DisTool:", "20,25,29,26,30,31,", "$Radio1:00,Verify(校验速度)", "Quick(快)", "Slower(慢)",
    "$end",
};

// The status-register operations, which the script leaves disabled.
constexpr int32_t kUnscriptedCodes[] = {OpWriteConfig, OpReadConfig};

// ---------------------------------------------------------------- private steps

// Control lines 1 and 2 low, the chip switched off and on again, a long wait.
void PrepareSpiChip(const ModuleState& st) {
  SetControlLineLow(1);
  SetControlLineLow(2);
  CycleSpiChipPower(st.socket.vccPin);
  PutCommandByte(CmdWaitLong);
}

// One status read of its own: the instruction, its byte, a flush and the reply.
uint8_t ReadSpiStatus() {
  SelectSpiChip();
  SendSpiByte(kReadStatus);
  ReceiveSpiByte();
  DeselectSpiChip();
  FlushCommands();
  return ReadReply64(replyBuffer);
}

bool ChipReady() { return (ReadSpiStatus() & kBusy) == 0; }

// After a page: up to `polls` status reads 1 ms apart, up to the first ready one.
void PollPageReady(int32_t polls) {
  for (int32_t poll = 0; poll < polls; ++poll) {
    PutCommandByte(CmdWait1ms);
    if (ChipReady()) break;
  }
}

void ClearSpiStatus() {
  WriteSpiStatusRegister(0);
  PutCommandByte(CmdWait10ms);
}

// ---------------------------------------------------------------- operations

void SpiFlashAc25Read(ModuleState& st) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  FlushCommands();
  SpiReadChip(st.buffer, st.lastAddress + 1, SpiAddressForm::ThreeBytes);
}

// Blank (expected null) and Verify, a read instruction per 64-byte block.
void SpiFlashAc25Compare(ModuleState& st, const uint8_t* expected) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  FlushCommands();
  SpiCompareWalk walk;
  walk.step = ChoiceIndex(st.record, kSpeedWord, 2) == 0 ? kQuickStep : kSpiBlock;
  walk.oneStream = false;
  walk.deselectBeforeReply = true;
  SpiCompareChip(walk, expected, st.lastAddress + 1);
}

void SpiFlashAc25Verify(ModuleState& st) { SpiFlashAc25Compare(st, st.buffer); }
void SpiFlashAc25Blank(ModuleState& st) { SpiFlashAc25Compare(st, nullptr); }

// Every page of the code area, each polled until ready; the status register is
// not cleared first.
void SpiFlashAc25Write(ModuleState& st) {
  const int32_t polls = st.pagePolls + 2;
  if (!SpiPagesFit(st.lastAddress, st.pageSize, 0)) return;
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  SpiWritePages(st.buffer, st.lastAddress, st.pageSize, SpiAddressForm::ThreeBytes, PollPageReady, polls);
}

void SpiFlashAc25Erase(ModuleState& st) {
  PrepareSpiChip(st);
  ClearSpiStatus();
  PutCommandByte(CmdWait10ms);
  DeselectSpiChip();
  SendSpiInstruction({kWriteEnable});
  SendSpiInstruction({st.row->eraseOpcode});
  SpiEraseWait(st.lastAddress, st.eraseTime / 10 + 1, ChipReady);
}

void SpiFlashAc25ReadId(ModuleState& st) {
  PrepareSpiChip(st);
  SpiQueryId({kReadId, 0, 0, 0});
  LogLine(FormatText("ID=%02x,%02x,%02x,%02x", replyBuffer[0], replyBuffer[1], replyBuffer[2], replyBuffer[3]));
}

void SpiFlashAc25ReadConfig(ModuleState& st) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  SpiReadStatusRegister(st.record);
}

// The status register := the low byte of configuration word 0, read back: its
// WPEN, BP1 and BP0 bits must give the value written.
void SpiFlashAc25WriteConfig(ModuleState& st) {
  const auto value = static_cast<uint8_t>(st.record[0]);
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  WriteSpiStatusRegister(value);
  PutCommandByte(CmdWaitLong);
  const uint8_t status = SpiReadStatusByte();
  if ((status & kStatusWriteBits) == value) {
    LogLine(FormatText("OK,Status=%02x", status));
  } else {
    LogLine(FormatText("Bad!!! Read status=%02x", status));
  }
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- init and emitter

InitResult SpiFlashAc25Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->bitFile == nullptr) return InitResult::Refused;
  // Reads fill whole 64-byte blocks up to the last index.
  if (!AreaLastIndex("len=", st.lastAddress) || !BlockReadsFit(st.lastAddress, kSpiBlock)) return InitResult::Refused;
  st.socket = LoadSpiDesign({st.row->name, st.row->vccPin, st.row->gndPin, st.row->contactMask}, st.row->bitFile,
                            GetDeviceParam("isp=") != 0);
  st.pagePolls = GetDeviceParam("dly=");
  st.eraseTime = GetDeviceParam("era=");
  st.pageSize = GetDeviceParam("pag=");
  RouteGndToPin(st.socket.gndPin);
  SetVccVoltage(GetDeviceParam("vcc="));
  SetVppVoltage(0);
  return InitResult::Bound;
}

void SpiFlashAc25Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .gndPin = st.socket.gndPin,
                        .contactMask = st.socket.contactMask});
  EmitScriptWithoutGrid(lines, kGeneralLines);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, SpiFlashAc25Erase},
    {OpBlank, SpiFlashAc25Blank},
    {OpWrite, SpiFlashAc25Write},
    {OpVerify, SpiFlashAc25Verify},
    {OpWriteConfig, SpiFlashAc25WriteConfig},
    {OpRead, SpiFlashAc25Read},
    {OpReadId, SpiFlashAc25ReadId},
    {OpReadConfig, SpiFlashAc25ReadConfig},
};

constexpr ModuleDefinition<ModuleState> kSpiFlashAc25 = {
    "SpiFlashAc25", &state, SpiFlashAc25Init, SpiFlashAc25Options, kGeneralLines, kOperations,
};

const bool registered =
    RegisterModule(kSpiFlashAc25, SpiFlashAc25Command, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t SpiFlashAc25Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSpiFlashAc25, code, buffer, record, lines);
}
