#pragma once
// A trace written step by step, as a module's sequence names its steps, with the
// link's writes in place: a setting goes out on its own (what was queued before
// it first), a routing of VCC or a level queues its 10 ms wait, a reply read
// sends the queue. Tests of the modules whose sequences are long lists of pin,
// supply and bus steps write their expected traces with it:
//
//   Stream s;
//   s.Release(18).Release(19).VccOff().VccOn(40).Clock(19).Levels(kPins, "HLHHLLHH").Flush();
//   EXPECT_TRACE(Trace(), s.Sent());
//
// Each step is the trace of one service as the link sends it; the order of the
// steps is the module's, from its description. Pieces a module repeats (its
// set-up) are functions of the test that write into the stream: s.Do(Setup).
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "modules/common/module_test.h"

namespace moduletest {

// Pins set by a level string over their pins ('H' high, 'L' low, '.' or past the
// string not set).
inline Lines PinLevels(std::initializer_list<int> pins, const std::string& levels) {
  Lines lines;
  size_t i = 0;
  for (int pin : pins) {
    if (i < levels.size() && levels[i] == 'H') lines.push_back("CmdPinHigh " + std::to_string(pin));
    if (i < levels.size() && levels[i] == 'L') lines.push_back("CmdPinLow " + std::to_string(pin));
    ++i;
  }
  return lines;
}

class Stream {
 public:
  // What went out: the lines up to the commands still waiting in the queue
  // (the wait queued after a last routing goes out with the next operation).
  // A flush marker stands between two writes: the last write has none after it.
  Lines Sent() const {
    Lines sent = pending_ ? Lines(lines.begin(), lines.begin() + pendingFrom_) : lines;
    if (!sent.empty() && sent.back() == "--- flush") sent.pop_back();
    return sent;
  }

  // A command that waits in the queue.
  Stream& Put(const std::string& command) {
    if (!pending_) pendingFrom_ = static_cast<std::ptrdiff_t>(lines.size());
    lines.push_back(command);
    pending_ = true;
    return *this;
  }
  Stream& Put(const Lines& commands) {
    for (const std::string& command : commands) Put(command);
    return *this;
  }
  // Lines that went out already (a design load, say), nothing left queued.
  Stream& Sent(const Lines& written) {
    Flush();
    for (const std::string& line : written) lines.push_back(line);
    return *this;
  }
  // What is queued goes out (nothing when the queue is empty).
  Stream& Flush() {
    if (pending_) lines.push_back("--- flush");
    pending_ = false;
    return *this;
  }
  // A setting is a write of its own.
  Stream& Setting(const std::string& name, int value) {
    Flush();
    lines.push_back("CmdSetting " + name + " " + std::to_string(value));
    lines.push_back("--- flush");
    return *this;
  }
  // A reply read sends the queue with its request; the read takes the place of
  // the flush marker.
  Stream& Read64() { return Read("CmdReply64", "--- read 64"); }
  Stream& Read256() { return Read("CmdReply256", "--- read 256"); }
  // A piece written by a function of the test (a module's set-up, say).
  Stream& Do(void (*piece)(Stream& s)) {
    piece(*this);
    return *this;
  }

  // ---- the link's services
  Stream& Gnd(int pin) { return Setting("SettingGndPin", pin); }
  Stream& VccOn(int pin) { return Setting("SettingVccPin", pin).Put("CmdWait10ms"); }
  Stream& VccOff() { return VccOn(0); }
  Stream& VppOn(int pin) { return Setting("SettingVppPin", pin); }
  Stream& VppOff() { return VppOn(0); }
  Stream& SuppliesOff() { return VppOff().VccOff(); }
  Stream& Release(int pin) { return Setting("SettingPinRelease", pin); }
  Stream& Drive(int pin) { return Setting("SettingPinDrive", pin); }
  Stream& Clock(int pin) { return Setting("SettingClockPin", pin); }
  Stream& Bus(int mode) { return Put("CmdSetting SettingBusMode " + std::to_string(mode)); }
  Stream& High(int pin) { return Put("CmdPinHigh " + std::to_string(pin)); }
  Stream& Low(int pin) { return Put("CmdPinLow " + std::to_string(pin)); }
  Stream& Levels(std::initializer_list<int> pins, const std::string& levels) { return Put(PinLevels(pins, levels)); }
  Stream& AllPins(int level) {
    for (int pin = 1; pin <= 40; ++pin) level != 0 ? High(pin) : Low(pin);
    return Flush();
  }
  Stream& VppLevel(int millivolts) {
    return Setting("SettingVppLevel", 0)
        .Put("CmdWait10ms")
        .Setting("SettingVppLevel", millivolts / 100)
        .Put("CmdWait10ms");
  }
  Stream& VccLevel(int millivolts) { return Setting("SettingVccLevel", millivolts / 100).Put("CmdWait10ms").Flush(); }
  // The pin drivers off on firmware below 5: board register 27.
  Stream& DriversOff() { return Put("CmdWriteRegister 27 0").Flush(); }
  // A good power check on the qel7720.
  Stream& PowerCheck() {
    for (int i = 0; i < 10; ++i) Put("CmdWait10ms");
    return Flush().Setting("SettingPowerStatus", 0).Read64();
  }
  Stream& Wait(const std::string& opcode, int count = 1) {
    for (int i = 0; i < count; ++i) Put(opcode);
    return *this;
  }
  Stream& Port(int port, int value) { return Put("CmdPort" + std::to_string(port) + " " + Hex(value)); }
  Stream& BusPut(int value) { return Put("BusPut " + Hex(value)); }

  Lines lines;  // every line, those still queued included

 private:
  Stream& Read(const std::string& request, const std::string& marker) {
    lines.push_back(request);
    lines.push_back(marker);
    pending_ = false;
    return *this;
  }
  bool pending_ = false;
  std::ptrdiff_t pendingFrom_ = 0;
};

}  // namespace moduletest
