// SpiEepromAt25: 25-series SPI serial EEPROMs in the socket on "at25spi.bit":
// no erase, pages written after write enable, block protection in the status
// register. Device-line keyword "AT25SPI"; "len=" the size, "pag=" the page,
// "dly=" the page-write time (dly + 2 ms per page).
//
// The address goes with each instruction as the size asks: one byte up to 256
// bytes, address bit 8 inside the instruction (0x08) for 512 bytes, two bytes
// above that up to 64 KiB. Other sizes are not served.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/spi/spi_memory.h"

namespace {

using namespace memory;

constexpr SpiChipType kTypeRows[] = {
    {"Exit", 0, 0, 0},
    {"1: DIP8", 24, 20, SocketPinRange(17, 24)},
    {"2: DIP14", 24, 20, 0},
};

struct ModuleState : ModuleCallState {
  SpiSocket socket;
  SpiAddressForm form = SpiAddressForm::OneByte;
  int32_t lastAddress = 0;  // "len=" - 1
  int32_t pageTime = 0;     // "dly="
  int32_t pageSize = 0;     // "pag="
};

ModuleState state;

// The largest chip of one address byte, the one with bit 8 in the instruction,
// and the largest of two address bytes.
constexpr int32_t kOneByteSize = 256;
constexpr int32_t kBit8Size = 512;
constexpr int32_t kTwoByteSize = 65536;

const char* const kGeneralLines[] = {
    "$Fonc:", "20 Unprotect", "23 Write", "25 WriteStatus", "24 Verify", "$DisTool:", "21,22,26,28,30,31,", "$end",
};
const char* const kConfigGroups[] = {
    "0: (只有一种类型)", "n=BP0,l=1,a=0,b=2", "n=BP1,l=1,a=0,b=3", "n=WPEN,l=1,a=0,b=7", "$end",
};

// ---------------------------------------------------------------- private steps

// Control line 2 low, then the chip switched off and on again.
void PrepareSpiChip(const ModuleState& st) {
  SetControlLineLow(2);
  CycleSpiChipPower(st.socket.vccPin);
}

// Write enable, the status register := value, 10 ms, VCC off.
void WriteStatus(ModuleState& st, uint8_t value) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  WriteSpiStatusRegister(value);
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- operations

void SpiEepromAt25Read(ModuleState& st) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  FlushCommands();
  SpiReadChip(st.buffer, st.lastAddress + 1, st.form);
}

void SpiEepromAt25Verify(ModuleState& st) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  FlushCommands();
  SpiCompareWalk walk;
  walk.form = st.form;
  SpiCompareChip(walk, st.buffer, st.lastAddress + 1);
}

// Every page of the code area, each given dly + 2 ms; the ready bit is never read.
void SpiEepromAt25Write(ModuleState& st) {
  const int32_t waits = st.pageTime + 2;
  if (!SpiPagesFit(st.lastAddress, st.pageSize, waits)) return;
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  SpiWritePages(st.buffer, st.lastAddress, st.pageSize, st.form, WaitPageTicks, waits);
}

void SpiEepromAt25Unprotect(ModuleState& st) { WriteStatus(st, 0); }

// The status register := the low byte of configuration word 0; nothing read back.
void SpiEepromAt25WriteConfig(ModuleState& st) { WriteStatus(st, static_cast<uint8_t>(st.record[0])); }

void SpiEepromAt25ReadConfig(ModuleState& st) {
  PrepareSpiChip(st);
  if (!CheckPowerGood()) return;
  SpiReadStatusRegister(st.record);
}

// ---------------------------------------------------------------- init and emitter

// The address form of a chip of `size` bytes; false for a size not served.
bool AddressFormOfSize(int32_t size, SpiAddressForm& form) {
  if (size >= 1 && size <= kOneByteSize) {
    form = SpiAddressForm::OneByte;
  } else if (size == kBit8Size) {
    form = SpiAddressForm::Bit8InOpcode;
  } else if (size > kBit8Size && size <= kTwoByteSize) {
    form = SpiAddressForm::TwoBytes;
  } else {
    return false;
  }
  return true;
}

InitResult SpiEepromAt25Init(ModuleState& st) {
  const SpiChipType* row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (row == nullptr || row->vccPin == 0) return InitResult::Refused;
  const int32_t size = GetDeviceParam("len=");
  if (!AddressFormOfSize(size, st.form)) return InitResult::Refused;
  st.lastAddress = size - 1;
  st.socket = LoadSpiDesign(*row, "at25spi.bit", false);
  st.pageTime = GetDeviceParam("dly=");
  st.pageSize = GetDeviceParam("pag=");
  RouteGndToPin(st.socket.gndPin);
  SetVccVoltage(GetDeviceParam("vcc="));
  SetVppVoltage(0);
  return InitResult::Bound;
}

void SpiEepromAt25Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .gndPin = st.socket.gndPin,
                        .contactMask = st.socket.contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpUnprotect, SpiEepromAt25Unprotect},     {OpWrite, SpiEepromAt25Write}, {OpVerify, SpiEepromAt25Verify},
    {OpWriteConfig, SpiEepromAt25WriteConfig}, {OpRead, SpiEepromAt25Read},   {OpReadConfig, SpiEepromAt25ReadConfig},
};

constexpr ModuleDefinition<ModuleState> kSpiEepromAt25 = {
    "SpiEepromAt25", &state, SpiEepromAt25Init, SpiEepromAt25Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSpiEepromAt25, SpiEepromAt25Command, RowNames(kTypeRows));

}  // namespace

int32_t SpiEepromAt25Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSpiEepromAt25, code, buffer, record, lines);
}
