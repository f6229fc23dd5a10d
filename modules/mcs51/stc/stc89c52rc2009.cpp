// Stc89C52Rc2009: the STC89C52RC of the 2009 chip mark in the socket, on a design
// of its own ("stc2009dip40.bit", or "stc2009p44.bit" on the 44-pin adapter).
// Device-line keyword "STC89_09"; "len=" gives the code size.
//
// The design takes the chip's mode as port values: port 0 the data byte, port 1
// the mode and strobes, port 2 a further mode byte, ports 3 and 4 the address,
// and a write of port 5 steps the chip's address by one. No high voltage is used.
// On firmware '5' and up programmer register 22 is written before each access.
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sequence_notation.h"
#include "modules/mcs51/stc/stc89.h"

namespace {

using namespace mcs51;
using namespace mcs51::notation;

struct Stc89C52Rc2009TypeRow {
  const char* name;
};

// The code size comes from "len=" alone.
constexpr Stc89C52Rc2009TypeRow kTypeRows[] = {
    {"0: "},
    {"1: "},
    {"2: STC89C52RC (8K+4K)"},
};

struct ModuleState : ModuleCallState {
  const Stc89C52Rc2009TypeRow* row = nullptr;
  int32_t lastAddress = -1;  // "len=" - 1: without the key no code byte is touched
};

ModuleState state;

constexpr const char* kHead[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "26,28,30,31,", "$Grid1:",
};
constexpr const char* kChoices[] = {
    "$Radio1:03,Isp Space", "EC00~FBFF(4K)",          "F400~FBFF(2K)", "F800~FBFF(1K)", "No ISP   (0K)",
    "$Radio2:00,Verify Mode", "Quick(快速)", "Slower(慢速)", "$end",
};
constexpr auto kGeneralLines = JoinScript(kHead, kStc89GridRows, kChoices);

// "Verify Mode": Quick compares the first 64 bytes of every 512 (Blank) or 256
// (Verify) bytes, Slower every byte.
constexpr int32_t kVerifyModeWord = 129;
constexpr int32_t kSlower = 1;
constexpr int32_t kSampleBlock = 64;
constexpr int32_t kQuickBlankStep = 512;
constexpr int32_t kQuickVerifyStep = 256;
constexpr int32_t kWriteBlock = 256;

// Below 0xF800 the in-system code's first three bytes go to 0xF800 with the options.
constexpr int32_t kIspCodeAddress = 0xF800;
constexpr uint8_t kIspCode[] = {0x75, 0xE7, 0x20};

constexpr uint8_t kAccessRegister = 22;  // firmware '5' and up

// Port 1 values of one program cycle: the code, or an option byte.
constexpr uint8_t kCodeCycle[] = {0xCB, 0xC9, 0xD9, 0xC1, 0xC3};
constexpr uint8_t kOptionCycle[] = {0x4B, 0x49, 0x59, 0x41, 0x43};

// ---------------------------------------------------------------- private steps

void Port(uint8_t port, uint8_t value) { PutPortCommand(port, value); }

void AccessRegister(uint8_t value) {
  if (FirmwareCharacter() >= '5') WriteBoardRegister(kAccessRegister, value);
}

void Stc2009SetAddress(int32_t address) {
  Port(3, static_cast<uint8_t>(address & 0xFF));
  Port(4, static_cast<uint8_t>((address >> 8) & 0xFF));
}

void Stc2009NextAddress() { Port(5, 0); }

// Every port to 0 (or to 0xFF with `all`), port 2's bit 0 set either way.
void Stc2009Release(bool all) {
  const int32_t v = all ? 0xFFFF : 0;
  Port(2, static_cast<uint8_t>((v | 1) & 0xFF));
  Port(1, static_cast<uint8_t>(v & 0xFF));
  Stc2009SetAddress(v);
  Port(0, static_cast<uint8_t>(v & 0xFF));
}

void QueueWait1msFlush(int32_t count) {
  QueueDelayTicks(count);
  F();
}

// Read, Blank and Verify: 3.3 V, the chip powered in read mode.
void Stc2009ReadSetup() {
  Vcc(3300);
  Port(0, 0xFF);
  AccessRegister(128);
  Port(1, 0xF3);
  Port(2, 0x0D);
  VccOn();
  F();
}

// One byte into the reply; the address steps.
void Stc2009ReadByte() {
  Port(1, 0xF2);
  PutCommandByte(CmdSampleBus);
  Port(1, 0xF3);
  Stc2009NextAddress();
}

void ProgramCycle(const uint8_t (&cycle)[5], uint8_t value) {
  Port(0, value);
  Port(1, cycle[0]);
  Port(1, cycle[1]);
  Port(1, cycle[2]);
  W50us();
  Port(1, cycle[3]);
  Port(1, cycle[4]);
}

void Stc2009ProgramByte(uint8_t value) { ProgramCycle(kCodeCycle, value); }

void Stc2009ProgramConfigByte(uint8_t value) { ProgramCycle(kOptionCycle, value); }

// Blank (expected null) or Verify: 64 bytes from every `step`, from address 0
// below lastAddress. At the first byte that differs the mismatch is recorded and
// shown, VCC goes off and the operation ends; errorFlag is not cleared.
void Stc2009Compare(const ModuleState& st, const uint8_t* expected, int32_t quickStep) {
  const int32_t step = ChoiceIndex(st.record, kVerifyModeWord, 2) == kSlower ? kSampleBlock : quickStep;
  Stc2009ReadSetup();
  if (!Pwr()) return;
  F();
  Stc2009SetAddress(0);
  for (int32_t block = 0; block < st.lastAddress; block += step) {
    ShowRunProgress(block);
    Stc2009SetAddress(block);
    for (int32_t i = 0; i < kSampleBlock; ++i) Stc2009ReadByte();
    ReadReply64(replyBuffer);
    const int32_t at = FirstMismatch(replyBuffer, expected != nullptr ? expected + block : nullptr, kSampleBlock);
    if (at >= 0) {
      RecordMismatch(block + at, replyBuffer[at]);
      ShowRunProgress(block + at);
      VccOff();
      return;
    }
  }
  ShowRunProgress(-1);
  VccOff();
  Stc2009Release(false);
}

// The code bytes from `address` on, in the programming mode set: each programmed
// and the address stepped.
void ProgramCodeBytes(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    Stc2009ProgramByte(bytes[i]);
    Stc2009NextAddress();
  }
}

// ---------------------------------------------------------------- operations

// No power check.
void Stc89C52Rc2009Erase(ModuleState& st) {
  ShowRunProgress(0);
  Vcc(5000);
  AccessRegister(0);
  Stc2009SetAddress(0xFFFF);
  Port(0, 0xFF);
  Port(2, 0x0B);
  Port(1, 0x73);
  VccOn();
  QueueWait1msFlush(50);
  Port(2, 0x0D);
  Port(1, 0x85);
  QueueWait1msFlush(250);
  ShowRunProgress(st.lastAddress / 2);
  Port(1, 0x81);
  W100us();
  Port(1, 0x83);
  Port(2, 0x0B);
  QueueWait1msFlush(1);
  Stc2009Release(false);
  QueueWait1msFlush(250);
  Stc2009Release(true);
  ShowRunProgress(-1);
  VccOff();
  errorFlag = 0;
}

void Stc89C52Rc2009Read(ModuleState& st) {
  Stc2009ReadSetup();
  if (!Pwr()) return;
  F();
  Stc2009SetAddress(0);
  for (int32_t block = 0; block < st.lastAddress; block += kSampleBlock) {
    ShowRunProgress(block);
    for (int32_t i = 0; i < kSampleBlock; ++i) Stc2009ReadByte();
    ReadReply64(st.buffer + block);
  }
  ShowRunProgress(-1);
  VccOff();
  Stc2009Release(false);
}

void Stc89C52Rc2009Blank(ModuleState& st) { Stc2009Compare(st, nullptr, kQuickBlankStep); }

void Stc89C52Rc2009Verify(ModuleState& st) { Stc2009Compare(st, st.buffer, kQuickVerifyStep); }

// Whole blocks of 256: the last one also past lastAddress; bytes of 0xFF are
// programmed too.
void Stc89C52Rc2009Write(ModuleState& st) {
  Vcc(5000);
  AccessRegister(0);
  Port(2, 0x0D);
  Port(1, 0xA3);
  VccOn();
  Stc2009SetAddress(0);
  F();
  if (!Pwr()) return;
  for (int32_t block = 0; block <= st.lastAddress; block += kWriteBlock) {
    Port(1, 0xC3);
    ShowRunProgress(block);
    Port(2, 0x0D);
    ProgramCodeBytes(st.buffer + block, kWriteBlock);
    Port(2, 0x0B);
    Port(1, 0xA5);
    F();
  }
  ShowRunProgress(-1);
  VccOff();
  Stc2009Release(false);
  errorFlag = 0;
}

// Option bytes 0 and 1; on a chip that ends below 0xF800 the in-system area is
// set to start there (configuration word 0 changed in the record) and its code's
// first three bytes written. No power check.
void Stc89C52Rc2009WriteConfig(ModuleState& st) {
  const bool ispBelowCode = st.lastAddress < kIspCodeAddress;
  if (ispBelowCode) st.record[0] = (st.record[0] & ~0x30u) | 0x20u;
  Vcc(5000);
  AccessRegister(0);
  Port(2, 0x05);
  Port(1, 0x43);
  VccOn();
  Stc2009SetAddress(0);
  Stc2009ProgramConfigByte(static_cast<uint8_t>(st.record[0] & 0xFF));
  Stc2009NextAddress();
  Stc2009ProgramConfigByte(static_cast<uint8_t>(st.record[1] & 0xFF));
  VccOff();
  if (ispBelowCode) {
    Port(2, 0x0D);
    Port(1, 0xA3);
    VccOn();
    Stc2009SetAddress(kIspCodeAddress);
    Port(2, 0x0D);
    ProgramCodeBytes(kIspCode, 3);
    Port(2, 0x0B);
    Port(1, 0xA5);
  }
  VccOff();
  Stc2009Release(false);
}

// Option bytes 0 and 1 into configuration words 0 and 1; the in-system code's
// first bytes logged.
void Stc89C52Rc2009ReadConfig(ModuleState& st) {
  Vcc(5000);
  Port(2, 0x0D);
  Port(1, 0x73);
  VccOn();
  Port(0, 0xFF);
  Stc2009SetAddress(0);
  for (int32_t i = 0; i < 2; ++i) {
    if (i > 0) Stc2009NextAddress();
    Port(1, 0x72);
    PutCommandByte(CmdSampleBus);
    Port(1, 0x73);
  }
  VccOff();
  Stc2009ReadSetup();
  Stc2009SetAddress(kIspCodeAddress);
  for (int32_t i = 0; i < 3; ++i) Stc2009ReadByte();
  VccOff();
  Stc2009Release(false);
  ReadReply64(replyBuffer);
  st.record[0] = replyBuffer[0];
  st.record[1] = replyBuffer[1];
  LogLine(FormatText("ISP CODE %04x: %02x,%02x,%02x", kIspCodeAddress, replyBuffer[2], replyBuffer[3], replyBuffer[4]));
}

// ---------------------------------------------------------------- init and emitter

InitResult Stc89C52Rc2009Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || !RowNamesChip(st.row->name)) return InitResult::Refused;
  // Without "len=" nothing of the code is touched (-1); a size whose blocks
  // would leave the buffer, or below 0, is refused.
  const int64_t last = static_cast<int64_t>(GetDeviceParam("len=")) - 1;
  if (last < -1 || (last >= 0 && !BlockReadsFit(last, kWriteBlock))) return InitResult::Refused;
  st.lastAddress = static_cast<int32_t>(last);
  ShowPackagePicture();
  if (OnAdapter44()) {
    UseSocketPackage({"stc2009p44.bit", 20, 42, 33, 0xFFull << 32 | 0x7FEFFDFFu});
  } else {
    UseSocketPackage({"stc2009dip40.bit", 20, 40, 31, 0xFFull << 32 | 0xFFFFFFFFu});
  }
  RouteGndToPin(gndPin);
  SetVppVoltage(5000);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

// The grid is among the general lines, the choices after it.
void Stc89C52Rc2009Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitScriptWithoutGrid(lines, kGeneralLines);
}

// ReadId does nothing for this chip.
constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Stc89C52Rc2009Erase},   {OpBlank, Stc89C52Rc2009Blank},
    {OpWrite, Stc89C52Rc2009Write},   {OpVerify, Stc89C52Rc2009Verify},
    {OpWriteConfig, Stc89C52Rc2009WriteConfig}, {OpRead, Stc89C52Rc2009Read},
    {OpReadId, DoesNothing<ModuleState>},       {OpReadConfig, Stc89C52Rc2009ReadConfig},
};

constexpr ModuleDefinition<ModuleState> kStc89C52Rc2009 = {
    "Stc89C52Rc2009", &state, Stc89C52Rc2009Init, Stc89C52Rc2009Options, kGeneralLines, kOperations,
};

// ReadId, which the script disables.
constexpr int32_t kUnscriptedCodes[] = {OpReadId};

// Row 1 ("1: "), like row 0, is a placeholder: only row 2 names a chip.
constexpr RowServingNoChip kPlaceholderRows[] = {{1, NoChipReason::Placeholder}};

const bool registered =
    RegisterModule(kStc89C52Rc2009, Stc89C52Rc2009Command, RowNames(kTypeRows), kUnscriptedCodes, kPlaceholderRows);

}  // namespace

int32_t Stc89C52Rc2009Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kStc89C52Rc2009, code, buffer, record, lines);
}
