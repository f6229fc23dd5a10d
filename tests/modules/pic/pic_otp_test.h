#pragma once
// Trace pieces of the one-time-programmable PIC modules' tests, written from the
// chips' programming commands as the modules send them through the designs.
#include <cstdint>
#include <string>
#include <vector>

#include "app/disp_run.h"
#include "pic_module_test.h"

namespace pictest {

// `count` words read: the read command (0x04) and the increment (0x06) each.
inline Lines ReadWordLines(int count) { return Repeat({PicReadWord(0x04), PicCommand(0x06)}, count); }

// The reply of the words read: the request, then the 64 bytes.
inline Lines Reply() { return {"CmdReply64", "--- read 64"}; }

// `count` words read and their reply, one batch.
inline Lines ReadBatch(int count) { return Join({ReadWordLines(count), Reply()}); }

// One word programmed: load data (0x02), begin programming (0x08), the pulse as
// `waits` x `wait`, end programming (0x0E), increment (0x06).
inline Lines ProgramWordLines(int word, int waits, const std::string& wait = "CmdWait100us") {
  return Join({{PicWriteWord(0x02, word), PicCommand(0x08)}, Lines(static_cast<size_t>(waits), wait),
               {PicCommand(0x0E), PicCommand(0x06)}});
}

// The increments from the configuration word (or from word 0) on to the first ID word.
inline Lines Increments(int count) { return Lines(static_cast<size_t>(count), PicCommand(0x06)); }

// The mid-range modules' PowerUpChip (ground, VCC and its 10 ms, CmdPicBegin,
// flush), then VPP to MCLR.
inline Lines MidrangeEntry(int vpp, int vcc, int gnd) {
  return {"CmdSetting SettingGndPin " + Number(gnd),
          "--- flush",
          "CmdSetting SettingVccPin " + Number(vcc),
          "--- flush",
          "CmdWait10ms",
          "PicBegin",
          "--- flush",
          "CmdSetting SettingVppPin " + Number(vpp)};
}

// What the mid-range modules' verify sends after the supplies are off: the VCC
// level once more.
inline Lines VccAgain(int level) {
  return {"--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVccLevel " + Number(level / 100), "--- flush",
          "CmdWait10ms"};
}

// The OTP modules' tests: the chip image as words, the run window.
class PicOtpTest : public PicModuleTest {
 protected:
  // Buffer words 0 .. words - 1, low byte first.
  std::vector<uint16_t> BufferWords(int32_t words) const {
    std::vector<uint16_t> out;
    for (int32_t n = 0; n < words; ++n) out.push_back(static_cast<uint16_t>(codeBuffer[2 * n + 1] << 8 | codeBuffer[2 * n]));
    return out;
  }
  int Progress() const { return DispRun1->ProgressBar1->Position(); }
  // Whether the run window is still open: ShowRunProgress(-1) closes it.
  bool RunWindowOpen() const { return DispRun1->Visible(); }
};

// The general lines the OTP modules list first: their operations and the user ID.
inline ScriptLines OtpScriptHead() {
  return {"$Fonc:",   "22 Blank", "23 Write",      "24 Verify", "25 Config", "$DisTool:", "21,26,28,30,31,",
          "$Gridw:Option", "User.ID(用户信息)", "FFFF"};
}

}  // namespace pictest
