// SpiFlashAt26Df: SPI serial flash (AT26DF kind) written by pages of the device
// line's "pag=" bytes and erased whole with one instruction, in an 8-pin DIP
// placement or wired in system ("isp="), on the SPI designs. Device-line keyword
// "AT26DF"; "len=" the size, "dly=" the page-program time (dly + 2 ms per page),
// "era=" the chip-erase time in milliseconds (era / 10 + 1 waits of 10 ms).
//
// Nothing of the chip's busy status is read: every page and the erase get their
// fixed time, and the blank check or verify that follows judges them. Write,
// read, blank check and verify reach the page or block that starts at the last
// address too.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/spi/spi_memory.h"

namespace {

using namespace memory;

struct ModuleState : ModuleCallState {
  SpiSocket socket;
  int32_t lastAddress = 0;  // "len=" - 1
  int32_t pageTime = 0;     // "dly="
  int32_t pageSize = 0;     // "pag="
  int32_t eraseTime = 0;    // "era=", in milliseconds
};

ModuleState state;

// Instructions of the chips.
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kChipErase = 0xC7;
constexpr uint8_t kReadId = 0x9F;

const char* const kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "20,25,29,26,30,31,", "$end",
};

// ---------------------------------------------------------------- private steps

// Control line 2 low, then the chip switched off and on again.
void PrepareSpiChip(const ModuleState& st) {
  SetControlLineLow(2);
  CycleSpiChipPower(st.socket.vccPin);
}

// ---------------------------------------------------------------- operations

void SpiFlashAt26DfRead(ModuleState& st) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  SpiReadChip(st.buffer, st.lastAddress + 1, SpiAddressForm::ThreeBytes);
}

// Blank (expected null) and Verify: the chip as one read stream from address 0.
void SpiFlashAt26DfCompare(ModuleState& st, const uint8_t* expected) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  FlushCommands();
  SpiCompareChip(SpiCompareWalk{}, expected, st.lastAddress + 1);
}

void SpiFlashAt26DfVerify(ModuleState& st) { SpiFlashAt26DfCompare(st, st.buffer); }
void SpiFlashAt26DfBlank(ModuleState& st) { SpiFlashAt26DfCompare(st, nullptr); }

// Protection off (status register 0), then every page of the code area, blank or
// not, each given dly + 2 ms.
void SpiFlashAt26DfWrite(ModuleState& st) {
  const int32_t waits = st.pageTime + 2;
  if (!SpiPagesFit(st.lastAddress, st.pageSize, waits)) return;
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  WriteSpiStatusRegister(0);
  SpiWritePages(st.buffer, st.lastAddress, st.pageSize, SpiAddressForm::ThreeBytes, WaitPageTicks, waits);
}

void SpiFlashAt26DfErase(ModuleState& st) {
  PrepareSpiChip(st);
  WriteSpiStatusRegister(0);
  SendSpiInstruction({kWriteEnable});
  SendSpiInstruction({kChipErase});
  SpiEraseWait(st.lastAddress, st.eraseTime / 10 + 1, nullptr);
}

void SpiFlashAt26DfReadId(ModuleState& st) {
  PrepareSpiChip(st);
  SpiQueryId({kReadId});
  LogLine(FormatText("ID=%02x,%02x,%02x,%02x", replyBuffer[0], replyBuffer[1], replyBuffer[2], replyBuffer[3]));
}

// ---------------------------------------------------------------- init and emitter

InitResult SpiFlashAt26DfInit(ModuleState& st) {
  const SpiChipType* row = SubTypeRowAt(kSpiFlashRows, selectedSubType);
  if (row == nullptr || row->vccPin == 0) return InitResult::Refused;
  // Reads fill whole 64-byte blocks up to the last index.
  if (!AreaLastIndex("len=", st.lastAddress) || !BlockReadsFit(st.lastAddress, kSpiBlock)) return InitResult::Refused;
  st.socket = LoadSpiDesign(*row, "at25spi.bit", GetDeviceParam("isp=") != 0);
  st.pageTime = GetDeviceParam("dly=");
  st.eraseTime = GetDeviceParam("era=");
  st.pageSize = GetDeviceParam("pag=");
  RouteGndToPin(st.socket.gndPin);
  SetVccVoltage(GetDeviceParam("vcc="));
  SetVppVoltage(0);
  SetPullUps(true);
  return InitResult::Bound;
}

void SpiFlashAt26DfOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .gndPin = st.socket.gndPin,
                        .contactMask = st.socket.contactMask});
  EmitScriptWithoutGrid(lines, kGeneralLines);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, SpiFlashAt26DfErase},   {OpBlank, SpiFlashAt26DfBlank}, {OpWrite, SpiFlashAt26DfWrite},
    {OpVerify, SpiFlashAt26DfVerify}, {OpRead, SpiFlashAt26DfRead},   {OpReadId, SpiFlashAt26DfReadId},
};

constexpr ModuleDefinition<ModuleState> kSpiFlashAt26Df = {
    "SpiFlashAt26Df", &state, SpiFlashAt26DfInit, SpiFlashAt26DfOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSpiFlashAt26Df, SpiFlashAt26DfCommand, RowNames(kSpiFlashRows));

}  // namespace

int32_t SpiFlashAt26DfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSpiFlashAt26Df, code, buffer, record, lines);
}
