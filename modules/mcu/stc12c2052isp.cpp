// Stc12C2052Isp: the STC12C1052 to STC12C5052 through their serial bootloader, in
// DIP20, DIP28 or PLCC32 in the socket ("pkg=") or on the in-system cable
// ("isp="), on the serial-bootloader engine. Device-line keyword "STC12C2052ISP";
// "len=" gives the code size in bytes, "vcc=" the supply in millivolts (5 V).
//
// Its handshake grounds the chip afresh, powers it and sends 0x7F until a frame
// that starts with 0x46 comes back (at most 100 times), then checks the frame.
// A "pkg=" it does not know, without "isp=", refuses the chip.
#include <algorithm>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/uart_isp.h"

namespace {

using namespace mcu;

constexpr UartIspRow kTypeRows[] = {
    {"Exit", 0},
    {"STC12C1052", 4095},
    {"STC12C2052", 8191},
    {"STC12C3052", 12287},
    {"STC12C4052", 16383},
    {"STC12C5052", 20479},
};

constexpr UartIspPackage kPackages[] = {
    {20, 20, nullptr, "Stc232Dip20.bit", 20, 30, 0},
    {28, 28, nullptr, "stc12c5xdip28.bit", 20, 34, SocketPinRange(7, 34)},
    {32, 32, nullptr, "stc12c5xPlcc32.bit", 20, 36, SocketPinRange(5, 36)},
};

UartIspState state;

constexpr auto kGeneralLines = JoinScript(kUartIspScriptOperations, {"$Radio1:08Baut rate"}, kUartBitRateItems,
                                          {"$Gridw:Baud modify", "HEX < 0x64:", "0", "$end"});

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",   "n=Lock,v=1,a=0,b=0",   "n=SB,v=1,a=0,b=1",     "n=HWBS,v=1,a=0,b=3",
    "n=ENLVR,v=1,a=0,b=6", "n=LVFWP,v=1,a=0,b=7",  "n=ENROSC,v=1,a=1,b=1", "n=HWBS2,v=1,a=1,b=5",
    "n=OSCDN,v=1,a=1,b=6", "n=HWPS0,v=1,a=2,b=0",  "n=HWPS1,v=1,a=2,b=1",  "n=HWPS2,v=1,a=2,b=2",
    "n=HWWIDL,v=1,a=2,b=3", "n=HWENW,v=1,a=2,b=5", "$end",
};

constexpr int32_t kPolls = 100;
constexpr int32_t kReplyCountLimit = 63;  // bytes a 64-byte reply holds after its count

bool Stc12C2052IspHandshake(UartIspState& st) {
  st.currentRate = ChosenUartRate(st.record);
  SetUpUartBridge(st, 2, 62, st.currentRate);
  PutPortCommand(0, 0xFF);
  RequestBoardRegister(0x91);
  PutPortCommand(5, 1);
  // One power-up.
  RouteGndToPin(0);
  SetUpUartBridge(st, 2, 62, st.currentRate);
  PutCommandByte(CmdWait10ms);
  RouteGndToPin(gndPin);
  RouteVccToPin(vccPin);
  PutPortCommand(5, 0);
  FlushCommands();
  for (int32_t poll = 0; poll < kPolls; ++poll) {
    QueueUartByte(0x7F);
    PutCommandByte(CmdWait50us);
    ReadUartReply();
    if (replyBuffer[0] != 0 && replyBuffer[1] == 0x46) break;
    PutCommandByte(CmdWait10ms);  // sent with the next poll, or with what follows the last
  }
  if (CheckUartFrame(replyBuffer + 1, std::min<int32_t>(replyBuffer[0], kReplyCountLimit))) {
    LogLine(FormatText("Ready loop = %d", 0));
    return true;
  }
  RouteVccToPin(0);
  RouteGndToPin(0);
  return false;
}

constexpr UartIspTraits kTraits = {
    .rows = kTypeRows,
    .packages = kPackages,
    .packageRefusal = nullptr,
    .defaultVcc = 5000,
    .handshake = Stc12C2052IspHandshake,
    .readConfigLogsBytes = true,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
};

InitResult Stc12C2052IspInit(UartIspState& st) { return UartIspInit(st, kTraits); }

constexpr ModuleDefinition<UartIspState> kStc12C2052Isp = {
    "Stc12C2052Isp", &state, Stc12C2052IspInit, UartIspOptions, kGeneralLines, kUartIspOperations,
};

const bool registered = RegisterModule(kStc12C2052Isp, Stc12C2052IspCommand, RowNames(kTypeRows));

}  // namespace

int32_t Stc12C2052IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kStc12C2052Isp, code, buffer, record, lines);
}
