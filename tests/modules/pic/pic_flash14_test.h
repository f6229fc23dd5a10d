#pragma once
// Trace pieces of the tests of the 14-bit flash modules of the PIC12F629 kind,
// written from their program-mode entry and program cycle.
#include <string>

#include "pic_otp_test.h"

namespace pictest {

struct Pins {
  int vpp;
  int vcc;
  int gnd;
};

// Program-mode entry: (the read level first, where the module reads at its own
// level,) CmdPicBegin, (ground,) VPP with the register-20 write, then VCC with its
// 10 ms wait; every step goes out before the next.
inline Lines Flash14Entry(const Pins& pins, bool routesGround, int readLevel = 0) {
  Lines lines;
  if (readLevel != 0) lines = {"CmdSetting SettingVccLevel " + Number(readLevel), "--- flush", "CmdWait10ms", "--- flush"};
  Append(lines, {"PicBegin", "--- flush"});
  if (routesGround) Append(lines, {"CmdSetting SettingGndPin " + Number(pins.gnd), "--- flush"});
  Append(lines, {"CmdSetting SettingVppPin " + Number(pins.vpp), "--- flush", Register20(), "--- flush",
                 "CmdSetting SettingVccPin " + Number(pins.vcc), "--- flush", "CmdWait10ms", "--- flush"});
  return lines;
}

// VPP off, then VCC off (whose 10 ms wait goes out with the next write).
inline Lines Flash14Exit() { return {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}; }

// Between two power cycles of one operation: the exit's wait goes out.
inline Lines BetweenCycles() { return {"--- flush", "CmdWait10ms", "--- flush"}; }

// A program cycle: load data (0x02), begin programming (0x08), the 1 ms waits,
// (end programming 0x0A,) increment.
inline Lines Flash14ProgramWord(int word, int waits, bool endsProgramming = false) {
  Lines lines = Join({{PicWriteWord(0x02, word), PicCommand(0x08)}, Lines(static_cast<size_t>(waits), "CmdWait1ms")});
  if (endsProgramming) lines.push_back(PicCommand(0x0A));
  lines.push_back(PicCommand(0x06));
  return lines;
}

// `count` data locations read and their reply.
inline Lines DataBatch(int count = 32) { return Join({Repeat({PicReadWord(0x05), PicCommand(0x06)}, count), Reply()}); }

}  // namespace pictest
