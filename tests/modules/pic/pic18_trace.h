#pragma once
// Trace pieces of the PIC18 modules' tests, written from the serial programming
// interface as the PIC18 designs take it: the 4-bit command on port 0, the
// operand's low and high byte on ports 1 and 3, a rising control line 1 starting
// the transfer, line 3 high for an operand out and low for 8 bits in, line 4 held
// through a programming wait.
#include <string>

#include "modules/common/stream_trace.h"
#include "pic_otp_test.h"

namespace pictest {

using moduletest::Stream;

inline std::string LineHigh(int line) { return "CmdWriteRegister 18 " + Number(line | 0x80); }
inline std::string LineLow(int line) { return "CmdWriteRegister 18 " + Number(line); }
inline std::string PortLine(int port, int value) { return "CmdPort" + Number(port) + " " + Hex(value); }

// How a member's transfers and holds look on the wire.
struct Pic18Wire {
  std::string transferWait;   // "CmdNop x2", "CmdWait50us" or "CmdNop"
  bool holdEndsWithNop = false;

  Lines Command(int command, int high, int low) const {
    return {LineLow(1), PortLine(0, command), PortLine(1, low), PortLine(3, high), LineHigh(1), transferWait,
            LineLow(1)};
  }
  Lines Core(int instruction) const { return Command(0, instruction >> 8 & 0xFF, instruction & 0xFF); }
  Lines Cores(std::initializer_list<int> instructions) const {
    Lines lines;
    for (int instruction : instructions) Append(lines, Core(instruction));
    return lines;
  }
  Lines ReadByte(int command) const {
    return {LineLow(1), PortLine(0, command), LineHigh(1), transferWait, "CmdSamplePins", LineLow(1)};
  }
  // Line 3 high, MOVLW/MOVWF into TBLPTRU, TBLPTRH, TBLPTRL.
  Lines TablePointer(int address) const {
    return Join({{LineHigh(3)}, Cores({0x0E00 | (address >> 16 & 0xFF), 0x6EF8, 0x0E00 | (address >> 8 & 0xFF), 0x6EF7,
                                       0x0E00 | (address & 0xFF), 0x6EF6})});
  }
  // Line 4 high, a NOP transfer, the 1 ms waits, line 4 low.
  Lines Hold(int milliseconds) const {
    Lines lines = {LineHigh(4), LineLow(1), PortLine(0, 0), PortLine(1, 0), PortLine(3, 0), LineHigh(1)};
    Append(lines, Lines(static_cast<size_t>(milliseconds), "CmdWait1ms"));
    Append(lines, holdEndsWithNop ? Lines{LineLow(4), LineLow(1), "CmdNop"} : Lines{LineLow(4), "CmdWait50us", LineLow(1)});
    return lines;
  }
};

// A trace with every run of CmdNop as one line "CmdNop...": in a long trace a
// CmdNop wait that ends right at a packet boundary cannot be told from the packet
// rule's filler there.
inline Lines WithoutNopCounts(const Lines& trace) {
  Lines lines;
  for (const std::string& line : trace) lines.push_back(line.rfind("CmdNop", 0) == 0 ? "CmdNop..." : line);
  return lines;
}

// A trace without its CmdNop lines, for members whose transfer wait is a single
// CmdNop: one that ends right at a packet boundary is left out of Trace() as a
// filler.
inline Lines WithoutNops(const Lines& trace) {
  Lines lines;
  for (const std::string& line : trace) {
    if (line.rfind("CmdNop", 0) != 0) lines.push_back(line);
  }
  return lines;
}

inline const Pic18Wire kFxx2Wire = {"CmdNop x2", false};
inline const Pic18Wire kF4xxxWire = {"CmdWait50us", false};
inline const Pic18Wire kPic18CWire = {"CmdNop", true};

}  // namespace pictest
