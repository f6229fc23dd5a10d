// Stm32Isp: chips in 36-, 48- and 64-pin packages ("pkg=") or on the in-system
// cable ("isp=") through their serial bootloader, on the serial-bootloader
// engine. Device-line keyword "STM32ISP"; "len=" gives the code size in bytes (its
// one row has none), "vcc=" the supply in millivolts (3.3 V).
//
// Its handshake sets the bridge up at 9600 bit/s first, powers the chip with
// socket pin 3 as a second VCC pin and sends 0x7F up to ten times, until the
// answer 0x79 comes. A "pkg=" it does not know, without "isp=", is refused with
// its own message.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_designs.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/uart_isp.h"

namespace mcu {

void QueueUartByte(uint8_t byte) { PutCommandPair(CmdUartSend, byte); }

}  // namespace mcu

namespace {

using namespace mcu;

// The code size comes from "len=".
constexpr UartIspRow kTypeRows[] = {
    {"STM32", 0},
};

constexpr UartIspPackage kPackages[] = {
    {36, 36, nullptr, "stm32isp36.bit", 0, 0, 0},
    {48, 0, "LQFP48.bmp", "stm32isp48.bit", 37, 38, 0},
    {64, 0, nullptr, "stm32isp64.bit", 0, 0, 0},
};

UartIspState state;

constexpr auto kGeneralLines = JoinScript(kUartIspScriptOperations, {"$Radio1:08 Baud"}, kUartBitRateItems,
                                          {"$Gridw:Adjustting", "HEX < 0x64:", "0", "$end"});

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=Lock,v=1,a=0,b=0",
    "n=Protect,v=1,a=0,b=1",
    "$end",
};

constexpr int32_t kPolls = 10;
constexpr uint8_t kAck = 0x79;
constexpr int32_t kSecondVccPin3 = 0x83;  // socket pin 3 in addition to the one routed

bool Stm32IspHandshake(UartIspState& st) {
  SetUpUartBridge(st, 2, 62, 9600);
  PutPortCommand(0, 0xFF);
  RequestBoardRegister(0x91);
  PutPortCommand(5, 1);
  // One power-up; ground stays as it is.
  SetUpUartBridge(st, 2, 62, st.currentRate);
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(vccPin);
  RouteVccToPin(kSecondVccPin3);
  FlushCommands();
  for (int32_t poll = 0; poll < kPolls; ++poll) {
    QueueUartByte(0x7F);
    PutCommandByte(CmdWait50us);
    ReadUartReply();
    PutCommandByte(CmdWait10ms);
    if (replyBuffer[0] == kAck) {
      LogLine("ack Ready");
      return true;
    }
    RouteVccToPin(0);
    LogLine(FormatText("%02x", replyBuffer[0]));
  }
  return false;
}

constexpr UartIspTraits kTraits = {
    .rows = kTypeRows,
    .packages = kPackages,
    .packageRefusal = "Not support this package!",
    .defaultVcc = 3300,
    .handshake = Stm32IspHandshake,
    .readConfigLogsBytes = false,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
};

InitResult Stm32IspInit(UartIspState& st) { return UartIspInit(st, kTraits); }

constexpr ModuleDefinition<UartIspState> kStm32Isp = {
    "Stm32Isp", &state, Stm32IspInit, UartIspOptions, kGeneralLines, kUartIspOperations,
};

const bool registered = RegisterModule(kStm32Isp, Stm32IspCommand, RowNames(kTypeRows));

}  // namespace

int32_t Stm32IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kStm32Isp, code, buffer, record, lines);
}
