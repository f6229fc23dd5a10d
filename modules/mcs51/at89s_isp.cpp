/*
 * Sends bytes for serial ISP programming, as one shift command or as separate MOSI and SCK
 * commands, and holds the wiring text, connection error log and range checks that go with it.
 */
#include "modules/mcs51/at89s_isp.h"

#include "link/protocol/command_stream.h"
#include "modules/common/module_services.h"

namespace mcs51 {

const char* const kIspWiring[8] = {
    "1----to SCK(P1.7)",   "9----to MOSI(P1.5)", "3----to MISO(P1.6)", "8----to XTAL1(or on board)",
    "4----to Vcc(or on board)", "5----to RST",   "2----to GND",        "end",
};

void IspPad(int32_t count) {
  for (int32_t i = 0; i < count; ++i) PutCommandByte(CmdNop);
}

// A slowdown above 0 sends single bits, high bit first, with slowdown - 1 no-ops before and after
// SCK rises: 3 gives two each time.
void IspShiftByte(uint8_t byte, int32_t slowdown) {
  if (slowdown == 0) {
    PutCommandPair(CmdIspShift, byte);
    return;
  }
  for (int bit = 7; bit >= 0; --bit) {
    PutCommandByte((byte >> bit) & 1 ? CmdIspMosiHigh : CmdIspMosiLow);
    IspPad(slowdown - 1);
    PutCommandByte(CmdIspSckHigh);
    IspPad(slowdown - 1);
    PutCommandByte(CmdIspSckLow);
  }
}

void LogIspConnectionError() {
  if (languageFlag != 0) {
    LogLine("连接错误!可能有以下原因：");
    LogLine("1 连接脚位错误;   2 错误的时钟组合(CKSEL); 3 ISP方式被禁止。(SPIEN=0，才能在线烧录！)");
  } else {
    LogLine("Pin connection error!(Must Write Fuse with CKSEL=Internal RC Oscillator,and SPIEN=0)");
  }
}

// Choices 0, 1 and 2 give 1, 2 and 3; larger ones give 0.
int32_t IspLockModeCount(uint32_t choice) { return choice <= 2 ? static_cast<int32_t>(choice) + 1 : 0; }

bool IspCodeLengthFits(int32_t length) { return length >= 0 && length <= kCodeBufferSize; }

}  // namespace mcs51
