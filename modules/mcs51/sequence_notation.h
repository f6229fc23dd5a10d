#pragma once
// The sequence notation of the SM59, SM89, MSU, PT and Dallas 8051 modules: one
// call per symbol, so that a module's sequence reads as its table gives it
// ("VCC 4400, S, L30 L29, VPP off, M 0, PWR, F" is
// `Vcc(4400); S(st); L(30); L(29); VppOff(); M(0); if (!Pwr()) return; F();`).
//
//   H(n) / L(n)      pin n high / low (SetPinHigh / SetPinLow)
//   D(v)             the data-bus put (0x21, v)
//   Bus(m)           SetBusMode(m)
//   W50us() W100us() W1ms() W10ms() WL()   one wait byte each; Nop() one CmdNop
//   F()              FlushCommands
//   Vcc(mv)          SetVccVoltage(mv); VccOn() / VccOff() route VCC to vccPin / off
//   VppOn() / VppOff()                     route VPP to vppPin / off
//   Pwr()            CheckPowerGood: false ends the operation (errorFlag 1 is set)
//   Times(n, step)   n x (...)
// The address routine (A), the mode-pin routine (M) and the set-up (S) are each
// module's own, or its engine's.
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/frame/mcs51_frame.h"

namespace mcs51::notation {

inline void H(int32_t pin) { SetPinHigh(pin); }
inline void L(int32_t pin) { SetPinLow(pin); }
inline void D(uint8_t value) { PutDataBus(value); }
inline void Bus(uint8_t mode) { SetBusMode(mode); }

inline void Nop() { PutCommandByte(CmdNop); }
inline void W50us() { PutCommandByte(CmdWait50us); }
inline void W100us() { PutCommandByte(CmdWait100us); }
inline void W1ms() { PutCommandByte(CmdWait1ms); }
inline void W10ms() { PutCommandByte(CmdWait10ms); }
inline void WL() { PutCommandByte(CmdWaitLong); }
inline void F() { FlushCommands(); }

inline void Vcc(int32_t millivolts) { SetVccVoltage(millivolts); }
inline void VccOn() { RouteVccToPin(vccPin); }
inline void VccOff() { RouteVccToPin(0); }
inline void VppOn() { RouteVppToPin(vppPin); }
inline void VppOff() { RouteVppToPin(0); }

[[nodiscard]] inline bool Pwr() { return CheckPowerGood(); }

template <typename Step>
void Times(int32_t count, Step step) {
  for (int32_t i = 0; i < count; ++i) step();
}

}  // namespace mcs51::notation
