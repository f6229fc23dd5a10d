#pragma once
// Trace pieces of the AVR serial programming modules (AvrIsp, At90Isp, AtMegaIsp,
// AtMega163Isp), one call a step of their protocol: bytes shifted by the design,
// clocked by hand through its line commands, or clocked through the ports on the
// older programmers.
#include <initializer_list>
#include <string>

#include "avr_module_test.h"

namespace avrtest {

// How the bytes of an instruction go out.
struct IspShiftStyle {
  enum Path { Design, Lines, Ports } path = Design;
  int delay = 0;  // the clock delay: delay - 1 CmdNop around each edge
};

inline void AppendPad(Lines& lines, int delay) {
  if (delay == 2) lines.push_back("CmdNop");
  if (delay > 2) lines.push_back("CmdNop x" + Number(delay - 1));
}

// One byte: (0x66, byte) at delay 0 on the design path, else bit by bit.
inline Lines ShiftedByte(int byte, IspShiftStyle style = {}) {
  if (style.path == IspShiftStyle::Design && style.delay == 0) return {"IspShift " + Hex(byte)};
  Lines lines;
  for (int bit = 7; bit >= 0; --bit) {
    const bool high = ((byte >> bit) & 1) != 0;
    if (style.path == IspShiftStyle::Ports) {
      lines.push_back(high ? "CmdPort5 0x80" : "CmdPort5 0x00");
      AppendPad(lines, style.delay);
      lines.push_back("CmdPort3 0x00");
      AppendPad(lines, style.delay);
      lines.push_back("CmdPort2 0x00");
    } else {
      lines.push_back(high ? "IspMosiHigh" : "IspMosiLow");
      AppendPad(lines, style.delay);
      lines.push_back("IspSckHigh");
      AppendPad(lines, style.delay);
      lines.push_back("IspSckLow");
    }
  }
  return lines;
}

// An instruction: its four bytes, a sample after byte `sampleAfter` (0: none).
inline Lines Instruction(std::initializer_list<int> bytes, int sampleAfter = 0, IspShiftStyle style = {}) {
  Lines lines;
  int at = 0;
  for (int byte : bytes) {
    Append(lines, ShiftedByte(byte, style));
    if (++at == sampleAfter) lines.push_back("CmdSampleBus");
  }
  return lines;
}

// A read instruction: sampled after its fourth byte.
inline Lines ReadInstruction(std::initializer_list<int> bytes, IspShiftStyle style = {}) {
  return Instruction(bytes, 4, style);
}

// The programming enable instruction: its echo sampled after the third byte.
inline Lines EnableInstruction(IspShiftStyle style = {}) { return Instruction({0xAC, 0x53, 0xFF, 0xFF}, 3, style); }

inline Lines Reply() { return {"CmdReply64", "--- read 64"}; }

inline Lines Waits(const std::string& wait, int count) { return Lines(static_cast<size_t>(count), wait); }

// VCC routed to the chip: the setting in a write of its own; its 10 ms wait goes
// out with what follows.
inline Lines VccTo(int pin) { return {"--- flush", "CmdSetting SettingVccPin " + Number(pin), "--- flush", "CmdWait10ms"}; }

// The start of an enable of AvrIsp: MOSI and SCK low by the ports, RESET high,
// VCC, RESET low, 20 ms.
inline Lines AvrIspPowerUp(int vccPin) {
  return Join({{"CmdPort5 0x00", "CmdPort2 0x00", "CmdPort0 0x01"}, VccTo(vccPin),
               {"CmdPort0 0x00", "CmdWait10ms", "CmdWait10ms"}});
}

// ... of AtMegaIsp and AtMega163Isp: MOSI and SCK low by the line commands.
inline Lines AtMegaIspPowerUp(int vccPin) {
  return Join({{"IspMosiLow", "IspSckLow", "CmdPort0 0x01"}, VccTo(vccPin),
               {"CmdPort0 0x00", "CmdWait10ms", "CmdWait10ms"}});
}

// The enable of AvrIsp on a chip that answers the first try.
inline Lines AvrIspEnable(int vccPin, IspShiftStyle style = {}) {
  return Join({AvrIspPowerUp(vccPin), EnableInstruction(style), Reply()});
}

// At90Isp clocks every bit through the design's line commands at delay 1.
inline const IspShiftStyle kAt90IspShift = {IspShiftStyle::Lines, 1};

// The enable of At90Isp: MOSI and SCK low, RESET low, VCC, a RESET pulse, 20 ms,
// the enable instruction at delay 1 and its echo collected by a reply of its own.
inline Lines At90IspEnable(int vccPin) {
  return Join({{"IspMosiLow", "IspSckLow", "CmdPort0 0x00"}, VccTo(vccPin),
               {"CmdPort0 0x01", "CmdPort0 0x00", "CmdWait10ms", "CmdWait10ms"}, EnableInstruction(kAt90IspShift),
               Reply()});
}

// VCC off at the end of an operation (after "--- flush" when commands were queued).
inline Lines VccOff() { return {"CmdSetting SettingVccPin 0"}; }

// A flash block of 64 bytes from `block`: 32 word reads, then the reply.
inline Lines FlashBlock(int block, IspShiftStyle style = {}) {
  Lines lines;
  for (int i = 0; i < 64; i += 2) {
    const int word = (block + i) >> 1;
    Append(lines, ReadInstruction({0x20, word >> 8, word & 0xFF, 0xFF}, style));
    Append(lines, ReadInstruction({0x28, word >> 8, word & 0xFF, 0xFF}, style));
  }
  return Join({lines, Reply()});
}

// The flash written in pages: for each page its words loaded (low, then high
// byte), the page written at its start, 12 ms and a write of its own.
inline Lines FlashPageWrites(const uint8_t* image, int bytes, int page) {
  Lines lines;
  for (int a = 0; a < bytes; a += page) {
    for (int i = 0; i < page; i += 2) {
      Append(lines, Instruction({0x40, 0x00, i / 2, image[a + i]}));
      Append(lines, Instruction({0x48, 0x00, i / 2, image[a + i + 1]}));
    }
    Append(lines, Instruction({0x4C, a >> 9, (a >> 1) & 0xFF, 0xFF}));
    Append(lines, Waits("CmdWait1ms", 12));
    lines.push_back("--- flush");
  }
  return lines;
}

// An EEPROM block of 64 bytes from `block`, then the reply.
inline Lines EepromBlock(int block, IspShiftStyle style = {}) {
  Lines lines;
  for (int i = 0; i < 64; ++i) Append(lines, ReadInstruction({0xA0, (block + i) >> 8, (block + i) & 0xFF, 0xFF}, style));
  return Join({lines, Reply()});
}

}  // namespace avrtest
