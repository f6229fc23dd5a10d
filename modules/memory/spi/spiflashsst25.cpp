// SpiFlashSst25Vf and SpiFlashSst25B: small SPI flash memories that take one byte
// per auto-address-increment program command (SST25VF010A kind), in an 8-pin DIP
// placement or wired in system ("isp="), on the SPI designs. Device-line keywords
// "SST25VF010A" and "SST25B"; the capacity comes from "len=".
//
// One engine for the twins; each trait row gives what differs: the code area's
// last index ("len=" - 1, or "len=" itself), the placement picture, the initial
// verify speed, and whether the slow blank check and verify read the chip as one
// stream. The chip's VCC is switched off and on before every operation. Nothing
// polls the chip: erase and program end by fixed waits, and the blank check and
// verify that follow judge them.
#include <iterator>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/spi/spi_memory.h"

namespace {

using namespace memory;

// What the twins do differently.
struct SpiFlashTraits {
  int32_t lastAddressOffset;  // the code area's last index is "len=" plus this
  bool placementByCode;       // the init shows the placement of the row's VCC pin
  const char* const* generalLines;
  size_t generalLineCount;
  bool slowerAsOneStream;  // the slower walk reads the chip with one read command
};

struct ModuleState : ModuleCallState {
  const SpiFlashTraits* traits = nullptr;
  SpiSocket socket;
  int32_t length = 0;       // "len="
  int32_t lastAddress = 0;  // the code area's last index
};

// Instructions of the chips.
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kEnableStatusWrite = 0x50;
constexpr uint8_t kWriteStatus = 0x01;
constexpr uint8_t kAutoIncrementProgram = 0xAF;
constexpr uint8_t kChipErase = 0x60;
constexpr uint8_t kReadId = 0x90;

constexpr int32_t kQuickStep = 1024;   // Quick: the first 64 bytes of every KiB
constexpr int32_t kSpeedWord = 128;    // "$Radio1:" Verfiy: 0 Quick, 1 Slower
constexpr int32_t kEraseSteps = 200;   // of 10 ms each

const char* const kSst25VfLines[] = {
    "$Fonc:",    "21 Erase",           "22 Blank",                   "23 Write",  "24 Verify",
    "$DisTool:", "20,25,29,26,30,31,", "$Radio1:00,Verfiy(校验速度)", "Quick(快)", "Slower(慢)",
    "$end",
};
const char* const kSst25BLines[] = {
    "$Fonc:",    "21 Erase",           "22 Blank",                   "23 Write",  "24 Verify",
    "$DisTool:", "20,25,29,26,30,31,", "$Radio1:01,Verfiy(校验速度)", "Quick(快)", "Slower(慢)",
    "$end",
};

// ---------------------------------------------------------------- private steps

// The chip switched off and on again, with a wait after.
void PrepareSpiChip(const ModuleState& st) {
  SetControlLineLow(2);
  CycleSpiChipPower(st.socket.vccPin);
  PutCommandByte(CmdWait10ms);
}

// Status register := value; the modules write 0, which clears the block protection.
void WriteSpiStatus(uint8_t value) {
  SendSpiInstruction({kEnableStatusWrite});
  SendSpiInstruction({kWriteStatus, value});
  PutCommandByte(CmdWait10ms);
}

// ---------------------------------------------------------------- operations

void SpiFlashErase(ModuleState& st) {
  PrepareSpiChip(st);
  WriteSpiStatus(0);
  SendSpiInstruction({kWriteEnable});
  SendSpiInstruction({kChipErase});
  SpiEraseWait(st.lastAddress, kEraseSteps, nullptr);
}

// Blank (expected null: every byte 0xFF) and Verify: 64 bytes per KiB (Quick) or
// every byte (Slower), up to the first difference.
void SpiFlashCompare(ModuleState& st, const uint8_t* expected) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  FlushCommands();
  const bool quick = st.record[kSpeedWord] == 0;
  SpiCompareWalk walk;
  walk.step = quick ? kQuickStep : kSpiBlock;
  walk.oneStream = !quick && st.traits->slowerAsOneStream;
  SpiCompareChip(walk, expected, st.lastAddress);
}

void SpiFlashBlank(ModuleState& st) { SpiFlashCompare(st, nullptr); }
void SpiFlashVerify(ModuleState& st) { SpiFlashCompare(st, st.buffer); }

// Byte 0 with the address, then one auto-address-increment command per byte up to
// "len=" - 1, every byte of the image, 0xFF included; 256 commands per flush.
void SpiFlashWrite(ModuleState& st) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  WriteSpiStatus(0);
  SendSpiInstruction({kWriteEnable});
  SendSpiInstruction({kAutoIncrementProgram, 0x00, 0x00, 0x00, st.buffer[0]});
  PutCommandByte(CmdWait50us);
  for (int32_t i = 1; i <= st.length - 1; ++i) {
    if ((i & 0xFF) == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
    SendSpiInstruction({kAutoIncrementProgram, st.buffer[i]});
    PutCommandByte(CmdNop);
    PutCommandByte(CmdNop);
  }
  SendSpiInstruction({kWriteDisable});
  FlushCommands();
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// The whole chip as one read command, fetched in whole 64-byte blocks.
void SpiFlashRead(ModuleState& st) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  SpiReadChip(st.buffer, st.lastAddress, SpiAddressForm::ThreeBytes);
}

void SpiFlashReadId(ModuleState& st) {
  PrepareSpiChip(st);
  SpiQueryId({kReadId, 0, 0, 0});
  LogLine(FormatText("ID=%02x,%02x", replyBuffer[0], replyBuffer[1]));
}

// ---------------------------------------------------------------- init and emitter

InitResult SpiFlashInit(ModuleState& st, const SpiFlashTraits& traits) {
  st.traits = &traits;
  const SpiChipType* row = SubTypeRowAt(kSpiFlashRows, selectedSubType);
  if (row == nullptr || row->vccPin == 0) return InitResult::Refused;
  st.length = GetDeviceParam("len=");
  st.lastAddress = st.length + traits.lastAddressOffset;
  // Reads fill whole 64-byte blocks up to the last index.
  if (!BufferWindowFits(0, static_cast<int64_t>(st.lastAddress) + kSpiBlock)) return InitResult::Refused;
  st.socket = LoadSpiDesign(*row, "at25spi.bit", GetDeviceParam("isp=") != 0);
  RouteGndToPin(st.socket.gndPin);
  SetVccVoltage(GetDeviceParam("vcc="));
  SetVppVoltage(0);
  SetPullUps(true);
  if (traits.placementByCode) ShowPlacementByCode(st.socket.vccPin);
  return InitResult::Bound;
}

void SpiFlashOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .dataStart = st.lastAddress + 1,
                        .gndPin = st.socket.gndPin,
                        .contactMask = st.socket.contactMask});
  EmitScriptWithoutGrid(lines, ScriptTable(st.traits->generalLines, st.traits->generalLineCount));
}

constexpr SpiFlashTraits kSst25VfTraits = {-1, true, kSst25VfLines, std::size(kSst25VfLines), false};
constexpr SpiFlashTraits kSst25BTraits = {0, false, kSst25BLines, std::size(kSst25BLines), true};

InitResult SpiFlashSst25VfInit(ModuleState& st) { return SpiFlashInit(st, kSst25VfTraits); }
InitResult SpiFlashSst25BInit(ModuleState& st) { return SpiFlashInit(st, kSst25BTraits); }

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, SpiFlashErase}, {OpBlank, SpiFlashBlank}, {OpWrite, SpiFlashWrite},
    {OpVerify, SpiFlashVerify}, {OpRead, SpiFlashRead},  {OpReadId, SpiFlashReadId},
};

ModuleState sst25VfState;
ModuleState sst25BState;

constexpr ModuleDefinition<ModuleState> kSpiFlashSst25Vf = {
    "SpiFlashSst25Vf", &sst25VfState, SpiFlashSst25VfInit, SpiFlashOptions, kSst25VfLines, kOperations,
};
constexpr ModuleDefinition<ModuleState> kSpiFlashSst25B = {
    "SpiFlashSst25B", &sst25BState, SpiFlashSst25BInit, SpiFlashOptions, kSst25BLines, kOperations,
};

const bool registered = RegisterModule(kSpiFlashSst25Vf, SpiFlashSst25VfCommand, RowNames(kSpiFlashRows)) &&
                        RegisterModule(kSpiFlashSst25B, SpiFlashSst25BCommand, RowNames(kSpiFlashRows));

}  // namespace

int32_t SpiFlashSst25VfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSpiFlashSst25Vf, code, buffer, record, lines);
}

int32_t SpiFlashSst25BCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSpiFlashSst25B, code, buffer, record, lines);
}
