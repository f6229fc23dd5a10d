// MegawinIcp: Megawin 8051 flash chips through their two-wire in-circuit
// programming interface (SCL and SDA), in-system on the cable (rows 0 and 1) or in
// the socket with a design per package. Device-line keyword "MEGAWIN_ICP".
//
// Every byte goes out with a ninth bit; frames open with a start and close with a
// stop on the two lines. The flash is seen as three areas, the application (AP),
// the in-application data (IAP) and the boot loader (ISP), whose borders come
// from the options; the chosen program area limits every operation. The option
// bytes at 0xFFF000-0xFFF004 hold the configuration in one of two layouts, chosen
// by "cfg=" (0 or 1).
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <span>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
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
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", "Megawin_icp_x.bit", 21, 0, 0},
    {"1: ISP", "Megawin_icp_x.bit", 21, 0, 0},
    {"2: DIP40", "Megawin_icp_40pin.bit", 40, 20, SocketPinsOf({20, 29, 30, 40})},
    {"3: 44pin", "Megawin_icp_44pin.bit", 42, 20, SocketPinsOf({8, 19, 20, 30, 31, 42})},
    {"4: 48pin", "Megawin_icp_48pin.bit", 43, 19, SocketPinsOf({18, 19, 31, 32, 43})},
    {"4: 28pin", "Megawin_icp_28pin.bit", 34, 20, SocketPinsOf({12, 19, 26, 27, 34})},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t layout = 0;      // "cfg=": 0 or 1
  int32_t dataLength = 0;  // "ee="
  int32_t gndPin = 0;
  int32_t vccPin = 0;
  int32_t areaStart = 0;  // the address range of the current operation
  int32_t areaEnd = 0;    // its last address; loops run while below it
  int32_t lastAddress = 0;
};

ModuleState state;

// Where the ISP area begins, by the "$Radio1:" choice of each layout (the last
// item: no ISP area).
constexpr int32_t kIspStarts0[] = {0xF000, 0xF800, 0xFC00, 0x10000};
constexpr int32_t kIspStarts1[] = {0xE000, 0xE800, 0xEC00, 0xF000, 0xF400, 0xF800, 0xFC00, 0x10000};

constexpr const char* kGeneralLines[] = {
    "$Fonc:",
    "21 Erase",
    "22 Blank",
    "23 Write",
    "24 Verify",
    "25 Config",
    "$DisTool:",
    "28,30,31,32,",
    "$Radio2:00,HWPS(看门狗分频)",
    "(0)   2(分频)",
    "(1)   4(分频)",
    "(2)   8(分频)",
    "(3)  16(分频)",
    "(4)  32(分频)",
    "(5)  64(分频)",
    "(6) 128(分频)",
    "(7) 256(分频)",
    "$Radio3:00,Pro Area(有效区域)",
    "AP(主程序)",
    "IAP(数据)",
    "ISP(下载引导)",
    "AP+IAP",
    "AP+IAP+ISP",
    "$Gridw:IAP Space(xxxx to FFFF,by page modu):",
    "IAP Start from(HEX):",
    "0FF00",
};
constexpr const char* kIspChoice0[] = {
    "$Radio1:00,ISP(下载引导)", "E000~FFFF(4K)", "F800~FFFF(2K)", "FC00~FFFF(1K)", "No SIP(不用)",
};
constexpr const char* kIspChoice1[] = {
    "$Radio1:00,ISP(下载引导)", "E000~FFFF(8K)", "E800~FFFF(6K)", "EC00~FFFF(5K)", "F000~FFFF(4K)",
    "F400~FFFF(3K)",            "F800~FFFF(2K)", "FC00~FFFF(1K)", "No SIP(不用)",
};

const char* const kConfigGroups[] = {
    "0:",
    "n=Lock(加锁),v=0,b=0,",
    "n=SB(加密),v=0,b=1,",
    "n=HWBS(复位地址),v=1,b=3,0=From ISP,1=From 0000",
    "n=ISP0,v=0,c=1,m=01,a=0,b=4",
    "n=ISP1,v=1,c=1,m=02,a=0,b=5",
    "n=ENLVRC,v=1,b=6",
    "n=LVFWP,v=1,b=7",
    "n=OSCDN,v=1,a=3,b=6",
    "n=HWBS2,v=1,a=3,b=5",
    "n=ENLVR0,v=1,a=3,b=2",
    "n=ENROSC,v=1,a=3,b=1,0=in RC Osc,1=ext Osc",
    "n=WDSFWP,v=1,a=4,b=7",
    "n=HWENW(看门狗),v=1,a=4,b=5",
    "n=HWWIDL(看门狗),v=1,a=4,b=3,1=Keep in IDLE ,0=Stop in IDLE",
    "n=HWPS0(看门狗),v=1,c=2,m=01,a=4,b=0",
    "n=HWPS1(看门狗),v=1,c=2,m=02,a=4,b=1",
    "n=HWPS2(看门狗),v=1,c=2,m=04,a=4,b=2",
    "1:",
    "n=Lock(加锁),v=0,b=0,",
    "n=SB(加密),v=0,b=1,",
    "n=HWBS2(复位地址),v=1,b=2,0=From ISP,1=From 0000",
    "n=HWBS(复位地址),v=1,b=3,0=From ISP,1=From 0000",
    "n=ISP0,v=0,c=1,m=01,a=0,b=5",
    "n=ISP1,v=1,c=1,m=02,a=0,b=6",
    "n=ISP2,v=1,c=1,m=04,a=0,b=7",
    "n=LVFWP,v=1,a=2,b=7",
    "n=ENLVR1,v=1,a=2,b=6",
    "n=ENLVR1,v=1,a=2,b=5",
    "n=FAPD,v=1,a=2,b=4",
    "n=ENRCO,v=1,a=2,b=1",
    "n=WDTRCO,v=1,a=2,b=0",
    "n=WDTCR_WP,v=1,a=3,b=7",
    "n=HWENW(看门狗),v=1,a=3,b=5",
    "n=HWWIDL(看门狗),v=1,a=3,b=3,1=Keep in IDLE ,0=Stop in IDLE",
    "n=HWPS0(看门狗),v=1,c=2,m=01,a=3,b=0",
    "n=HWPS1(看门狗),v=1,c=2,m=02,a=3,b=1",
    "n=HWPS2(看门狗),v=1,c=2,m=04,a=3,b=2",
    "$end",
};

constexpr const char* kIspWiring[] = {"1----to SCL", "9----to SDA", "4----to Vcc(or on board)", "2----to GND", "end"};

constexpr int32_t kOptionBytes = 0xFFF000;
constexpr int32_t kDataStart = 0xFC00;
constexpr int32_t kPage = 512;
constexpr int32_t kReplyBlock = 64;
constexpr int32_t kIspChoiceWord = 128;
constexpr int32_t kAreaChoiceWord = 130;
constexpr int32_t kIapStartWord = 64;
constexpr int32_t kAreaChoices = 5;  // AP, IAP, ISP, AP+IAP, AP+IAP+ISP

// ---------------------------------------------------------------- frames

void MegawinIcpStart() {
  PutCommandByte(CmdMwSdaLow);
  PutCommandByte(CmdMwSclLow);
}

void MegawinIcpStop() {
  PutCommandByte(CmdMwSdaLow);
  PutCommandByte(CmdMwSclHigh);
  PutCommandByte(CmdMwSdaHigh);
}

// A byte and its ninth bit, bit 8 of `value`.
void MegawinIcpSend(int32_t value) {
  PutCommandPair(CmdMwByte, static_cast<uint8_t>(value & 0xFF));
  PutCommandByte((value & 0x100) != 0 ? CmdMwNinthOne : CmdMwNinthZero);
}

// A byte from the chip into the reply; `ninth` 0x100 or 0.
void MegawinIcpReadByte(int32_t ninth = 0x100) {
  MegawinIcpSend(0xFF | ninth);
  PutCommandByte(CmdSampleBus);
}

void MegawinIcpFrame(std::initializer_list<int32_t> values) {
  MegawinIcpStart();
  for (int32_t value : values) MegawinIcpSend(value);
  MegawinIcpStop();
}

// Each address byte as a 16-bit value: its ninth bit is the next-higher address bit.
void MegawinIcpSetAddress(int32_t address) { MegawinIcpFrame({0x80, address, address >> 8, address >> 16}); }

void MegawinIcpProgramByte(uint8_t value) {
  MegawinIcpFrame({0x88, value});
  MegawinIcpFrame({0x84, 0x88});
  MegawinIcpFrame({0x84, 0xC9});
  MegawinIcpFrame({0x84, 0x00});
}

void MegawinIcpErasePage(int32_t address) {
  MegawinIcpSetAddress(address);
  MegawinIcpFrame({0x84, 0x84});
  MegawinIcpFrame({0x84, 0x85});
  QueueDelayTicks(20);
  FlushCommands();
}

// The chip reads from its address on, stepping it itself.
void MegawinIcpReadStart(bool wait) {
  MegawinIcpFrame({0x84, 0xF0});
  if (wait) PutCommandByte(CmdWait100us);
  MegawinIcpStart();
  MegawinIcpSend(0x47);
}

void MegawinIcpWritePreamble() {
  MegawinIcpFrame({0x5B, 0x110, 0x1F4, 0x05});
  PutCommandByte(CmdWait100us);
  MegawinIcpFrame({0x84, 0x84});
  MegawinIcpFrame({0x84, 0x85});
  QueueDelayTicks(20);
}

// ---------------------------------------------------------------- programming mode

std::span<const int32_t> MegawinIcpIspStarts(const ModuleState& st) {
  if (st.layout == 1) return kIspStarts1;
  return kIspStarts0;
}

void MegawinIcpComputeArea(ModuleState& st) {
  const std::span<const int32_t> starts = MegawinIcpIspStarts(st);
  const int32_t isp = starts[static_cast<size_t>(ChoiceIndex(st.record, kIspChoiceWord, static_cast<int32_t>(starts.size())))];
  const uint32_t iapWord = st.record[kIapStartWord];
  const int32_t iap = (iapWord & 0xFF00) == 0xFF00 ? 0x10000 : static_cast<int32_t>(iapWord & 0xFE00);
  const int32_t limit = std::min(iap, isp);
  switch (ChoiceIndex(st.record, kAreaChoiceWord, kAreaChoices)) {
    case 0:  // AP
      st.areaStart = 0;
      st.areaEnd = limit - 1;
      break;
    case 1:  // IAP
      st.areaStart = iap;
      st.areaEnd = 0xFFFF;
      break;
    case 2:  // ISP
      st.areaStart = isp;
      st.areaEnd = 0xFFFF;
      break;
    case 3:  // AP+IAP
      st.areaStart = 0;
      st.areaEnd = isp - 1;
      break;
    default:  // AP+IAP+ISP
      st.areaStart = 0;
      st.areaEnd = 0xFFFF;
      break;
  }
}

// The area of Erase, Blank, Write, Verify and Read holds an address. An area the
// choices leave empty (the IAP area with IAP Start at FFxx, the ISP area without
// one, the AP area below an IAP Start under 200) fails the operation before the
// chip is powered; Erase then leaves the option page as it was.
bool MegawinIcpAreaHoldsAddress(ModuleState& st) {
  MegawinIcpComputeArea(st);
  return RangeHoldsAddress(st.areaStart, st.areaEnd);
}

void MegawinIcpSuppliesOff() {
  PutPortCommand(0, 0);
  RouteVccToPin(0);
}

// The first step of every operation; false when the chip does not answer.
bool MegawinIcpEnter(ModuleState& st) {
  MegawinIcpComputeArea(st);
  errorFlag = 0;
  PutPortCommand(0, 0);
  PutCommandByte(CmdMwSdaHigh);
  PutCommandByte(CmdMwSclHigh);
  RouteVccToPin(st.vccPin);
  PutPortCommand(0, 3);
  PutPortCommand(0, 2);
  for (int i = 0; i < 10; ++i) {
    for (uint8_t step : {CmdMwSdaLow, CmdMwSdaHigh, CmdMwSclLow, CmdMwSclHigh}) PutCommandByte(step);
  }
  PutCommandByte(CmdNop);
  MegawinIcpStart();
  MegawinIcpSend(0x0FF);
  PutCommandByte(CmdSampleLines);
  MegawinIcpStop();
  MegawinIcpStart();
  MegawinIcpSend(0xA4);
  PutCommandByte(CmdSampleLines);
  MegawinIcpSend(0xC0);
  MegawinIcpStop();
  MegawinIcpFrame({0xA8, 0x80});
  MegawinIcpStart();
  MegawinIcpSend(0x5B);
  MegawinIcpReadByte();
  MegawinIcpReadByte();
  MegawinIcpReadByte(0);
  MegawinIcpStop();
  ReadReply64(replyBuffer);
  if ((replyBuffer[0] & 1) != 1 || (replyBuffer[1] & 1) != 0) {
    LogLine("Not find chip!*没有连接芯片！");
    errorFlag = 1;
    MegawinIcpSuppliesOff();
    return false;
  }
  MegawinIcpFrame({0x84, 0x00});
  MegawinIcpFrame({0xA4, 0xC0});
  MegawinIcpFrame({0xA8, 0xC0});
  MegawinIcpFrame({0xA4, 0xC1});
  MegawinIcpFrame({0xA8, 0x01});
  return true;
}

// ---------------------------------------------------------------- operations

void MegawinIcpErase(ModuleState& st) {
  if (!MegawinIcpAreaHoldsAddress(st) || !MegawinIcpEnter(st)) return;
  LogLine(FormatText("Addr area from %04x to %04x", st.areaStart, st.areaEnd));
  MegawinIcpErasePage(kOptionBytes);
  for (int32_t address = st.areaStart; address < st.areaEnd; address += kPage) {
    ShowRunProgress(address);
    MegawinIcpErasePage(address);
  }
  ShowRunProgress(-1);
  MegawinIcpSuppliesOff();
}

// Read (into the buffer), Blank (against 0xFF) or Verify (against the buffer) of
// the area in blocks of 64, up to the first byte that differs.
enum class AreaRead { Read, Blank, Verify };

void MegawinIcpReadArea(ModuleState& st, AreaRead kind) {
  if (!MegawinIcpAreaHoldsAddress(st) || !MegawinIcpEnter(st)) return;
  MegawinIcpSetAddress(st.areaStart);
  MegawinIcpReadStart(true);
  for (int32_t address = st.areaStart; address < st.areaEnd; address += kReplyBlock) {
    ShowRunProgress(address);
    for (int32_t i = 0; i < kReplyBlock; ++i) MegawinIcpReadByte();
    if (kind == AreaRead::Read) {
      ReadReply64(st.buffer + address);
      continue;
    }
    ReadReply64(replyBuffer);
    for (int32_t i = 0; i < kReplyBlock; ++i) {
      const uint8_t expected = kind == AreaRead::Verify ? st.buffer[address + i] : 0xFF;
      if (replyBuffer[i] == expected) continue;
      errorFlag = 1;
      errorAddress = address + i;
      errorData = replyBuffer[i];
      ShowRunProgress(errorAddress);
      MegawinIcpSuppliesOff();
      return;
    }
  }
  if (kind == AreaRead::Verify) MegawinIcpStop();
  ShowRunProgress(-1);
  MegawinIcpSuppliesOff();
}

void MegawinIcpBlank(ModuleState& st) { MegawinIcpReadArea(st, AreaRead::Blank); }
void MegawinIcpVerify(ModuleState& st) { MegawinIcpReadArea(st, AreaRead::Verify); }
void MegawinIcpRead(ModuleState& st) { MegawinIcpReadArea(st, AreaRead::Read); }

void MegawinIcpProgramAt(int32_t address, uint8_t value) {
  MegawinIcpSetAddress(address);
  MegawinIcpProgramByte(value);
}

// Pages of 512 bytes; a page that holds only 0xFF is left as the erase left it.
void MegawinIcpWrite(ModuleState& st) {
  if (!MegawinIcpAreaHoldsAddress(st) || !MegawinIcpEnter(st)) return;
  MegawinIcpWritePreamble();
  for (int32_t address = st.areaStart; address < st.areaEnd; address += kPage) {
    ShowRunProgress(address);
    const uint8_t* page = st.buffer + address;
    if (std::all_of(page, page + kPage, [](uint8_t byte) { return byte == 0xFF; })) continue;
    MegawinIcpFrame({0x84, 0x00});
    for (int32_t i = 0; i < kPage; ++i) MegawinIcpProgramAt(address + i, page[i]);
    FlushCommands();
  }
  ShowRunProgress(-1);
  MegawinIcpSuppliesOff();
}

void MegawinIcpWriteConfig(ModuleState& st) {
  if (!MegawinIcpEnter(st)) return;
  MegawinIcpErasePage(kOptionBytes);
  RouteVccToPin(0);
  if (!MegawinIcpEnter(st)) return;
  MegawinIcpWritePreamble();
  MegawinIcpFrame({0x84, 0x00});
  auto word = [&](int32_t index) { return static_cast<uint8_t>(st.record[index] & 0xFF); };
  // Layout 0 keeps option bytes 0, 3 and 4; layout 1 bytes 0, 2 and 3.
  const int32_t bytes[] = {0, st.layout == 1 ? 2 : 3, st.layout == 1 ? 3 : 4};
  for (int32_t byte : bytes) MegawinIcpProgramAt(kOptionBytes + byte, word(byte));
  const uint8_t iapPage = static_cast<uint8_t>(st.record[kIapStartWord] >> 8);
  if (iapPage != 0 && iapPage != 0xFF) MegawinIcpProgramAt(kOptionBytes + 1, static_cast<uint8_t>(iapPage & 0xFE));
  RouteVccToPin(0);
}

void MegawinIcpReadConfig(ModuleState& st) {
  if (!MegawinIcpEnter(st)) return;
  MegawinIcpSetAddress(kOptionBytes);
  MegawinIcpReadStart(false);
  for (int32_t i = 0; i < kReplyBlock; ++i) MegawinIcpReadByte();
  uint8_t bytes[kReplyBlock];
  ReadReply64(bytes);
  ShowRunProgress(-1);
  RouteVccToPin(0);
  for (int32_t i = 0; i < 5; ++i) st.record[i] = bytes[i];
  st.record[kIapStartWord] = bytes[1] * 256u;
  std::string line;
  for (int32_t i = 0; i < 8; ++i) line += FormatText("%02x,", bytes[i]);
  LogLine(line);
}

// ---------------------------------------------------------------- init and emitter

InitResult MegawinIcpInit(ModuleState& st) {
  if (FirmwareCharacter() < '2') {
    ShowTextMessage("Error: For this chip,firmware ver must be >=2.00!*编程器硬件版本>=2.00才能支持这个器件！");
    st.row = nullptr;
    return InitResult::RefusedWithOwnMessage;
  }
  const SubTypeRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  const int32_t layout = GetDeviceParam("cfg=");
  const int32_t length = GetDeviceParam("len=");
  const int32_t dataLength = GetDeviceParam("ee=");
  // The layout decides which option bytes WriteConfig writes: there are two.
  if (row == nullptr || (layout != 0 && layout != 1) || length < 1 || length > kCodeBufferSize ||
      !BufferWindowFits(kDataStart, dataLength)) {
    st.row = nullptr;
    return InitResult::Refused;
  }
  st.row = row;
  LoadFpgaBitstream(row->bitFile);
  st.layout = layout;
  if (selectedSubType <= 1) {
    ShowIspConnection(kIspWiring);
  } else {
    ShowPackagePicture();
  }
  st.lastAddress = length - 1;
  st.dataLength = dataLength;
  st.gndPin = row->gndPin;
  st.vccPin = row->vccPin;
  SetVppVoltage(5000);
  RouteVppToPin(0);
  RouteGndToPin(st.gndPin);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

void MegawinIcpOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .dataStart = kDataStart,
                        .dataLength = st.dataLength,
                        .gndPin = st.gndPin,
                        .contactMask = st.row->contactMask});
  const ScriptTable parts[] = {kGeneralLines, st.layout == 1 ? ScriptTable(kIspChoice1) : ScriptTable(kIspChoice0)};
  EmitOptionScriptParts(lines, parts, kConfigGroups, st.layout, GroupHeader::FirstDigit);
}

// ReadId does nothing: the chip answers only on the way into programming mode.
constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, MegawinIcpErase},  {OpBlank, MegawinIcpBlank},       {OpWrite, MegawinIcpWrite},
    {OpVerify, MegawinIcpVerify}, {OpWriteConfig, MegawinIcpWriteConfig}, {OpRead, MegawinIcpRead},
    {OpReadId, DoesNothing<ModuleState>}, {OpReadConfig, MegawinIcpReadConfig},
};

constexpr ModuleDefinition<ModuleState> kMegawinIcp = {
    "MegawinIcp", &state, MegawinIcpInit, MegawinIcpOptions, kGeneralLines, kOperations,
};

// ReadId, which the script disables.
constexpr int32_t kUnscriptedCodes[] = {OpReadId};

const bool registered = RegisterModule(kMegawinIcp, MegawinIcpCommand, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t MegawinIcpCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kMegawinIcp, code, buffer, record, lines);
}
