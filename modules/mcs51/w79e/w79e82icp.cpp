// W79E82Icp: W79E-series flash 8051 chips through their two-wire in-circuit
// programming interface (a clock line, a bidirectional data line, VPP on the reset
// pin), over the in-system cable or in the socket. The design of the row shifts
// the serial bytes; every operation but erase and the configuration steps first
// checks the company ID (0xDA) at 3.3 V, then enters programming mode at its own
// voltage. The entry code comes from the working folder's chipkeys.txt (keyword
// "W79E82ISP", two bytes). Device-line keyword "W79E82ISP".
#include <algorithm>
#include <array>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/chip_keys.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/in_circuit/icp_designs.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/frame/mcs51_frame.h"
#include "modules/mcs51/w79e/w79e_engine.h"

namespace {

using namespace mcs51;
using mcs51::w79e::W79eTypeRow;

constexpr W79eTypeRow kTypeRows[] = {
    {"Exit", "", 0, 0, 0, 0},
    {"1: ISP", "w79e82iw.bit", 21, 22, 0, 0},
    {"2: W79e82xxDIP20", "w79e82iw20.bit", 25, 14, 15, 0},
    {"3: W79e2051DIP20", "", 30, 11, 20, 0},
    {"4: W79E2051DIP20", "w79e82iw20.bit", 25, 14, 15, SocketPinsOf({14, 15}) | SocketPinRange(25, 27)},
    {"5: DIP40", "w79e82iw40.bit", 40, 9, 20, SocketPinRange(7, 9) | SocketPinsOf({20, 40})},
    {"6: 44 pin", "w79e82iw44.bit", 42, 8, 20, SocketPinRange(6, 8) | SocketPinsOf({20, 42})},
    {"7: 48 pin", "w79e875iw48.bit", 38, 17, 22, SocketPinsOf({17, 21, 22, 25, 26, 38, 39})},
    {"8: DIP40", "w79e82iw366dip40.bit", 40, 9, 20, SocketPinRange(7, 9) | SocketPinsOf({20, 40})},
};

constexpr size_t kEntryCodeLength = 2;

struct ModuleState : ModuleCallState {
  const W79eTypeRow* row = nullptr;
  int32_t lastAddress = -1;  // "len=" - 1
  int32_t vccMv = 0;         // "vcc="
  int32_t dataLength = 0;    // "ee="
  int32_t configAddress = 0; // "cfa=", 0xFD00 when 0 or less
  std::array<uint8_t, kEntryCodeLength> entryCode{};
};

ModuleState state;

constexpr auto kOperationsWithData = JoinScript(
    {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 Config", "$DisTool:", "26,30,",
     "$Radio1:00,Oscillator(振荡方式)"},
    w79e::kW79eOscillatorItems, {"$end"});
constexpr auto kOperationsWithoutData =
    JoinScript({"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "26,30,32,",
                "$Radio1:00,Oscillator(振荡方式)"},
               w79e::kW79eOscillatorItems, {"$end"});

constexpr auto kConfigGroups = JoinScript(
    {"0: (82xxx)"}, w79e::kW79e82xGroup0Rows,
    {"1:    79e2051", "n=FOSC0,v=1,c=1,m=01,b=0", "n=FOSC1,v=1,c=1,m=02,b=1", "n=BPFR ,l=1,v=1,b=2",
     "n=CBOV0,v=1,b=5", "n=CBOV1,v=1,b=6", "n=WDTCK,l=1,v=1,b=7", "n=FS1(RC10/20M),l=1,v=1,a=1,b=5",
     "n=C6 (加密数据),v=1,a=1,b=6", "n=C7 (加密代码),v=1,a=1,b=7",
     "2:    8213/9311/342", "n=FOSC0,c=1,m=01,b=0", "n=FOSC1,c=1,m=02,b=1", "n=BPFR,l=1,v=1,b=2",
     "n=CBOD ,v=1,b=3", "n=BOV  ,v=1,b=4", "n=PRHI ,v=1,b=5", "n=RPD  ,v=1,b=6", "n=WDTCK,v=1,b=7",
     "n=NVMS0(保护EE),v=1,a=1,b=0", "n=NVMS1(保护EE),v=1,a=1,b=1", "n=HS1,v=1,a=1,b=2", "n=FS1(RC10/20M),v=1,a=1,b=5",
     "n=C6 (加密数据),v=1,a=1,b=6", "n=C7 (加密代码),v=1,a=1,b=7",
     "3:    352", "n=FOSC0,c=1,m=01,b=0", "n=FOSC1,c=1,m=02,b=1", "n=BPFR,l=1,v=1,b=2", "n=CBOD ,v=1,b=3",
     "n=PRHI ,v=1,b=5", "n=RMODE  ,v=1,b=6", "n=WDTCK,v=1,b=7", "n=C1(禁止MOVC),v=1,a=1,b=1",
     "n=CBOV0(电压级别),v=1,a=1,b=2,0=.,1=.", "n=CBOV1(电压级别),v=1,a=1,b=3,0=.,1=.", "n=FS1(RC10/20M),v=1,a=1,b=5",
     "n=C6 (加密数据),v=1,a=1,b=6", "n=C7 (加密代码),v=1,a=1,b=7", "$end"});

// Chip commands (seven bits).
constexpr uint8_t kCommandRead = 0;
constexpr uint8_t kCommandReadCompanyId = 11;
constexpr uint8_t kCommandReadDeviceId = 12;
constexpr uint8_t kCommandProgram = 33;
constexpr uint8_t kCommandEraseChip = 38;
constexpr uint8_t kCommandReadData = 64;
constexpr uint8_t kCommandProgramData = 97;

constexpr uint8_t kCompanyId = 0xDA;
constexpr int32_t kDataAreaStart = 0xFC00;
constexpr int32_t kDefaultConfigAddress = 0xFD00;
constexpr int32_t kBlockBytes = 64;
constexpr uint8_t kSetupValue = 8;
// Room one programmed byte takes in the command buffer, its packet fillers included.
constexpr int32_t kProgramByteRoom = 16;

constexpr const char* kPinConnectionError = "Pin connection error! *器件连接错误!";

// ---------------------------------------------------------------- primitives

void IcpSendByte(uint8_t value) { PutCommandPair(CmdW79eIcpByte, value); }

// Power, VPP on the reset pin, the entry code; errorFlag 0.
void IcpEnter(const ModuleState& st) {
  errorFlag = 0;
  PutCommandPair(CmdW79eIcpSetup, kSetupValue);
  PutCommandByte(CmdW79eIcpEntry);
  PutCommandByte(CmdW79eIcpPulseEnd);
  RouteVccToPin(st.row->vccPin);
  RouteVppToPin(st.row->vppPin);
  PutCommandByte(CmdWait1ms);
  for (uint8_t byte : st.entryCode) IcpSendByte(byte);
  PutCommandByte(CmdWait100us);
  FlushCommands();
}

// The address, then the seven command bits most significant first.
void IcpSendAddressCommand(int32_t address, uint8_t command) {
  IcpSendByte(static_cast<uint8_t>((address >> 8) & 0xFF));
  IcpSendByte(static_cast<uint8_t>(address & 0xFF));
  for (int bit = 6; bit >= 0; --bit) PutCommandByte(((command >> bit) & 1) != 0 ? CmdW79eIcpBit1 : CmdW79eIcpBit0);
}

void IcpReadByte() {
  IcpSendByte(0xFF);
  PutCommandByte(CmdSampleBus);
  PutCommandByte(CmdW79eIcpBit0);
}

void IcpProgramByte(uint8_t data) {
  IcpSendByte(data);
  PutCommandByte(CmdW79eIcpDataDone);
  PutCommandByte(CmdW79eIcpPulseStart);
  PutCommandByte(CmdWait100us);
  PutCommandByte(CmdW79eIcpPulseEnd);
}

void End() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// The company ID and the two device-ID bytes into chipId, at 3.3 V; true for the
// maker's ID. Otherwise the log says why and errorFlag is 1.
bool IcpCheckCompanyId(ModuleState& st) {
  SetVccVoltage(3300);
  IcpEnter(st);
  IcpSendAddressCommand(0, kCommandReadCompanyId);
  IcpSendByte(0xFF);
  PutCommandByte(CmdSampleBus);
  IcpSendAddressCommand(0, kCommandReadDeviceId);
  IcpReadByte();
  IcpSendAddressCommand(1, kCommandReadDeviceId);
  IcpReadByte();
  uint8_t reply[kBlockBytes];
  ReadReply64(reply);
  std::copy(reply, reply + 3, chipId);
  End();
  if (chipId[0] == kCompanyId) return true;
  LogLine(kPinConnectionError);
  errorFlag = 1;
  return false;
}

// The next 64 bytes of an area whose address and command went out, into `into`.
void ReadBlock(uint8_t* into) {
  for (int32_t i = 0; i < kBlockBytes; ++i) IcpReadByte();
  FlushCommands();
  ReadReply64(into);
}

// The 64-byte blocks of an area whose address and command went out, from `from`
// while below `to`, each into the buffer at its address.
void ReadBlocks(ModuleState& st, int32_t from, int32_t to, bool showProgress) {
  for (int32_t s = from; s < to; s += kBlockBytes) {
    if (showProgress) ShowRunProgress(s);
    ReadBlock(st.buffer + s);
  }
}

// ---------------------------------------------------------------- operations

void W79e82IcpErase(ModuleState& st) {
  SetVccVoltage(5000);
  IcpEnter(st);
  IcpSendAddressCommand(0, kCommandEraseChip);
  IcpSendByte(0xFF);
  PutCommandByte(CmdW79eIcpPulseStart);
  PutCommandByte(CmdWaitLong);
  PutCommandByte(CmdW79eIcpPulseEnd);
  End();
}

void W79e82IcpRead(ModuleState& st) {
  if (!IcpCheckCompanyId(st)) return;
  SetVccVoltage(st.vccMv);
  IcpEnter(st);
  if (!CheckPowerGood()) return;
  IcpSendAddressCommand(0, kCommandRead);
  ReadBlocks(st, 0, st.lastAddress + 1, true);
  IcpSendAddressCommand(kDataAreaStart, kCommandRead);
  ReadBlocks(st, kDataAreaStart, kDataAreaStart + st.dataLength, false);
  ShowRunProgress(-1);
  End();
}

void W79e82IcpReadData(ModuleState& st) {
  if (!IcpCheckCompanyId(st)) return;
  SetVccVoltage(st.vccMv);
  IcpEnter(st);
  ShowRunProgress(0);
  IcpSendAddressCommand(kDataAreaStart, kCommandReadData);
  ReadBlocks(st, kDataAreaStart, kDataAreaStart + st.dataLength, false);
  ShowRunProgress(-1);
  End();
}

// Blank (expected null) and Verify of the code area.
void W79e82IcpCompare(ModuleState& st, const uint8_t* expected) {
  if (!IcpCheckCompanyId(st)) return;
  SetVccVoltage(st.vccMv);
  IcpEnter(st);
  if (!CheckPowerGood()) return;
  IcpSendAddressCommand(0, kCommandRead);
  uint8_t block[kBlockBytes];
  for (int32_t s = 0; s <= st.lastAddress; s += kBlockBytes) {
    ShowRunProgress(s);
    ReadBlock(block);
    const int32_t bytes = std::min(kBlockBytes, st.lastAddress + 1 - s);
    const int32_t at = FirstMismatch(block, expected != nullptr ? expected + s : nullptr, bytes);
    if (at >= 0) {
      RecordMismatch(s + at, block[at]);
      ShowRunProgress(errorAddress);
      End();
      return;
    }
  }
  End();
  errorFlag = 0;
  ShowRunProgress(-1);
}

void W79e82IcpBlank(ModuleState& st) { W79e82IcpCompare(st, nullptr); }
void W79e82IcpVerify(ModuleState& st) { W79e82IcpCompare(st, st.buffer); }

void W79e82IcpWrite(ModuleState& st) {
  if (!IcpCheckCompanyId(st)) return;
  SetVccVoltage(5000);
  IcpEnter(st);
  if (!CheckPowerGood()) return;
  IcpSendAddressCommand(0, kCommandProgram);
  for (int32_t i = 0; i <= st.lastAddress; ++i) {
    if (i % 16 == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
    IcpProgramByte(st.buffer[i]);
  }
  ShowRunProgress(-1);
  End();
}

// The data bytes go out as one stream; only when the next byte would not fit in
// the command buffer does the queue go out first.
void W79e82IcpWriteData(ModuleState& st) {
  if (!IcpCheckCompanyId(st)) return;
  SetVccVoltage(5000);
  IcpEnter(st);
  if (!CheckPowerGood()) return;
  ShowRunProgress(0);
  IcpSendAddressCommand(kDataAreaStart, kCommandProgramData);
  for (int32_t i = 0; i < st.dataLength; ++i) {
    FlushUnlessRoomFor(kProgramByteRoom);
    IcpProgramByte(st.buffer[kDataAreaStart + i]);
  }
  ShowRunProgress(-1);
  End();
}

void W79e82IcpReadConfig(ModuleState& st) {
  SetVccVoltage(st.vccMv);
  IcpEnter(st);
  IcpSendAddressCommand(st.configAddress, kCommandRead);
  IcpReadByte();
  IcpReadByte();
  FlushCommands();
  uint8_t reply[kBlockBytes];
  ReadReply64(reply);
  End();
  LogLine(FormatText("Config1=%02x,Config2=%02x", reply[0], reply[1]));
  st.record[0] = reply[0];
  st.record[1] = reply[1];
}

void W79e82IcpWriteConfig(ModuleState& st) {
  const uint8_t b0 = static_cast<uint8_t>(st.record[0] & 0xFF);
  const uint8_t b1 = static_cast<uint8_t>(st.record[1] & 0xFF);
  SetVccVoltage(5000);
  IcpEnter(st);
  IcpSendAddressCommand(st.configAddress, kCommandProgram);
  IcpProgramByte(b0);
  IcpProgramByte(b1);
  PutCommandByte(CmdWait10ms);
  End();
}

// The check's three bytes are logged whether it passed or not.
void W79e82IcpReadId(ModuleState& st) {
  IcpCheckCompanyId(st);
  LogLine(FormatText("MFA=%02x,%02x,%02x", chipId[0], chipId[1], chipId[2]));
}

// ---------------------------------------------------------------- init and emitter

// The in-system cable's wiring, by "pkg=".
void ShowCableWiring() {
  switch (GetDeviceParam("pkg=")) {
    case 0:
      ShowIspConnection({"1----Clock to pin16(P0.5)", "9----Data  to pin17(P0.4)", "7----VDD   to pin15(VDD)",
                         "8----VPP   to pin4(RST/P1.5) ", "2----GND   to pin5(VSS)", "end"});
      break;
    case 1:
      ShowIspConnection({"1----Clock to pin19(P1.7)", "9----Data  to pin18(P1.6)", "7----VDD   to pin20(VDD)",
                         "8----VPP   to pin1(MODE/RST) ", "2----GND   to pin10(VSS)", "end"});
      break;
    case 28:
      ShowIspConnection({"1----Clock to pin22(P0.5)", "9----Data  to pin23(P0.4)", "7----VDD   to pin21(VDD)",
                         "8----VPP   to pin6(RST/P1.5) ", "2----GND   to pin7(VSS)", "end"});
      break;
    case 48:
      ShowIspConnection({"1----Clock to P0.5", "9----Data  to P0.4", "7----VDD   to VDD", "8----VPP   to RST ",
                         "2----GND   to VSS", "end"});
      break;
    case 40:
      ShowIspConnection({"1----Clock to (P1.7)", "9----Data  to (P1.6)", "7----VDD   to (VDD)",
                         "8----VPP   to (MODE/RST) ", "2----GND   to (VSS)", "end"});
      break;
    default:
      break;
  }
}

void ShowPlacement(int32_t row) {
  switch (row) {
    case 1: ShowCableWiring(); break;
    case 2:
    case 3:
    case 4: ShowDipPlacement(20); break;
    case 5: ShowDipPlacement(40); break;
    case 6:
    case 7: ShowPackagePicture(); break;
    default: break;
  }
}

bool ModelServed() {
  const ModelCode model = modelCode;
  return model >= ModelQel7710 || model == ModelQel6680 || model == ModelQel0093;
}

// An unsupported programmer gets the module's own message; a row without a
// design, a chip without "len=", areas past the buffer or no entry code are
// refused before anything is sent.
InitResult W79e82IcpInit(ModuleState& st) {
  if (!ModelServed()) {
    ShowTextMessage("Not support this chip!");
    return InitResult::RefusedWithOwnMessage;
  }
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || selectedSubType == 0 || st.row->bitFile[0] == '\0') return InitResult::Refused;
  st.vccMv = GetDeviceParam("vcc=");
  st.dataLength = GetDeviceParam("ee=");
  st.configAddress = GetDeviceParam("cfa=");
  if (st.configAddress <= 0) st.configAddress = kDefaultConfigAddress;
  if (!AreaLastIndex("len=", st.lastAddress) || !BlockReadsFit(st.lastAddress, kBlockBytes)) return InitResult::Refused;
  const int64_t dataBlocks =
      st.dataLength <= 0 ? 0 : (int64_t{st.dataLength} + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
  if (!BufferWindowFits(kDataAreaStart, dataBlocks)) return InitResult::Refused;
  if (!LoadChipKey("W79E82ISP", st.entryCode)) return InitResult::RefusedWithOwnMessage;

  LoadFpgaBitstream(st.row->bitFile);
  PutCommandPair(CmdW79eIcpSetup, kSetupValue);
  ShowPlacement(selectedSubType);
  SetVppVoltage(10500);
  RouteVppToPin(0);
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(st.vccMv);
  return InitResult::Bound;
}

void W79e82IcpOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .dataStart = kDataAreaStart,
                        .dataLength = st.dataLength,
                        .gndPin = st.row->gndPin,
                        .contactMask = st.row->contactMask});
  EmitOptionScript(lines, st.dataLength != 0 ? ScriptTable(kOperationsWithData) : ScriptTable(kOperationsWithoutData),
                   kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, W79e82IcpErase},         {OpBlank, W79e82IcpBlank},           {OpWrite, W79e82IcpWrite},
    {OpVerify, W79e82IcpVerify},       {OpWriteConfig, W79e82IcpWriteConfig}, {OpRead, W79e82IcpRead},
    {OpReadId, W79e82IcpReadId},       {OpReadConfig, W79e82IcpReadConfig},   {OpReadData, W79e82IcpReadData},
    {OpWriteData, W79e82IcpWriteData},
};

constexpr ModuleDefinition<ModuleState> kW79e82Icp = {
    "W79E82Icp", &state, W79e82IcpInit, W79e82IcpOptions, kOperationsWithData, kOperations,
};

// Row 3 names the W79E2051 in DIP20 but loads no design (row 4 serves that chip).
constexpr RowServingNoChip kRowsServingNoChip[] = {{3, NoChipReason::NoDesign}};

const bool registered = RegisterModule(kW79e82Icp, W79E82IcpCommand, RowNames(kTypeRows), {}, kRowsServingNoChip);

}  // namespace

int32_t W79E82IcpCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kW79e82Icp, code, buffer, record, lines);
}
