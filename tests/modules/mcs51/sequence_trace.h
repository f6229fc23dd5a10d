#pragma once
// Traces written in the sequence notation of the SM59, SM89, MSU, PT and Dallas
// modules, so that a test gives a sequence as the module's table does and gets the
// trace the programmer must see, one command per line with the "--- flush" and
// "--- read N" markers:
//
//   SequenceTrace t;
//   t.Define("S", "RouteGndToPin(20), ReleasePin(40, true), VCC off, Bus 7, L31 H30, VCC on, W10ms, F");
//   t.Define("A", [](SequenceTrace& t, int32_t a) { t.Put("CmdPort0 " + Hex(a)); ... });
//   EXPECT_TRACE(RawTrace(), t.Add("VCC 4400, S, L30 L29, VPP off, M 0, PWR, F").Sent());
//
// Symbols (separated by blanks or commas):
//   Hn Ln                  pin n high / low
//   D v                    data-bus put (BusPut)
//   Bus m                  SetBusMode
//   W50us W100us W1ms W10ms WL CmdNop   one wait byte
//   F                      flush
//   VCC v / VPP v          the level in mV (SetVccVoltage / SetVppVoltage)
//   VCC on / VCC off       VCC routed to vccPin / off; VPP on / VPP off likewise
//   PWR                    the power check of the qel7720 (it reads the status)
//   n x (...) / n x sym    repeated
//   calls: ReleasePin(n, true|false), RouteGndToPin(n), RouteClockToPin(n),
//          RouteVccToPin(n), RouteVppToPin(n), SetAllPins(true|false), DisablePinDrivers,
//          PutPortCommand(n, v), ReadReply64, ReadReply256, QueueDelayTicks(n),
//          SampleBus (CmdSampleBus), line n low / line n high (a control line,
//          as a design's table renders it)
// and the symbols a test defines (a name, or a name and one number: "A 0x100", "M 3").
// Values are decimal or "0x" hexadecimal.
//
// The link's rules come from moduletest::Stream (a setting is a write of its own,
// a routing or level queues its 10 ms wait, a reply read sends the queue). On top
// of them Sent() keeps the packet rule: a command of 2 to 4 bytes never crosses a
// 64-byte packet, CmdNop bytes fill up to the boundary first. So it is what the
// fixture's RawTrace() decodes (a run of CmdNop as one line): a CmdNop wait right
// before a boundary cannot be told from a filler.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "stream_trace.h"

namespace mcs51test {

class SequenceTrace {
 public:
  using Symbol = std::function<void(SequenceTrace& trace, int32_t argument)>;

  // A symbol of the module; with `takesArgument` the next value is its argument.
  SequenceTrace& Define(const std::string& name, Symbol symbol, bool takesArgument = true);
  // A symbol without argument that stands for a sequence.
  SequenceTrace& Define(const std::string& name, const std::string& notation);

  // Appends a sequence.
  SequenceTrace& Add(const std::string& notation);
  // A command that waits in the queue ("CmdPinHigh 21").
  SequenceTrace& Put(const std::string& line);

  // What went out, with the packet rule's fillers.
  Lines Sent() const;

  int32_t vccPin = 40;
  int32_t vppPin = 31;
  Stream stream;

 private:
  struct Defined {
    Symbol symbol;
    bool takesArgument;
  };
  void Run(const std::vector<std::string>& tokens);

  std::map<std::string, Defined> symbols_;
};

// "0x1F", "31".
int32_t NotationValue(const std::string& text);

// The writes of a trace as the packet rule sends them: a line's command takes 1
// byte plus one per argument ("CmdPinHigh 21": 2), a CmdSetting 4, "CmdNop xN" N;
// CmdNop fillers go before a command that would cross a 64-byte boundary, and a run
// of CmdNop in one write is one line.
Lines WithPacketFillers(const Lines& trace);

}  // namespace mcs51test
