/*
 * Queues the commands that clock a byte out to a serially programmed chip, and ends an operation
 * whose chip did not answer.
 */
#include "modules/common/isp_serial.h"

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"

void IspPad(int32_t count) {
  for (int32_t i = 0; i < count; ++i) PutCommandByte(CmdNop);
}

void IspShiftByte(uint8_t byte, int32_t clockDelay) {
  if (clockDelay == 0) {
    PutCommandPair(CmdIspShiftByte, byte);
    return;
  }
  for (int bit = 7; bit >= 0; --bit) {
    PutCommandByte((byte >> bit) & 1 ? CmdIspDataHigh : CmdIspDataLow);
    // A delay of 1 adds no pause, and a delay of 3 puts two CmdNop before each of the two clock
    // edges.
    IspPad(clockDelay - 1);
    PutCommandByte(CmdIspClockHigh);
    IspPad(clockDelay - 1);
    PutCommandByte(CmdIspClockLow);
  }
}

void FailIspConnection() {
  // Comes before the error report, so the supplies are routed off first.
  RouteSuppliesOff();
  errorFlag = 1;
  if (languageFlag != 0) {
    LogLine("连接错误!可能有以下原因：");
    LogLine("1 连接脚位错误;   2 错误的时钟组合(CKSEL); 3 ISP方式被禁止。(SPIEN=0，才能在线烧录！)");
  } else {
    LogLine("Pin connection error!(Must Write Fuse with CKSEL=Internal RC Oscillator,and SPIEN=0)");
  }
}
