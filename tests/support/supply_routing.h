#pragma once
// The VCC and VPP routing as the programmer has it, followed from the bytes the
// program writes, for the checks that a failed operation leaves no supply on the
// chip (the module supply rule and the module fuzz targets). Header only: the
// fuzz targets take it without the test support library.
//
// A routing is a setting, and a setting goes out the moment it is made, in a write
// of its own: (CmdSetting, SettingVccPin or SettingVppPin, pin, 0). So every
// routing a module made is seen here, and nothing it queued and never flushed
// counts: that goes out with the next operation's first write, the chip powered or
// not as the last routing left it.
//
//   qeltest::SupplyRouting routing;
//   ... in the transport's WriteBulk: routing.Watch(data, size);
//   if (errorFlag == 1) Check(routing.Off());
#include <cstdint>
#include <set>

#include "link/protocol/command_stream.h"

namespace qeltest {

class SupplyRouting {
 public:
  void Watch(const uint8_t* data, int32_t size) {
    if (size != 4 || data[0] != CmdSetting || data[3] != 0) return;
    if (data[1] == SettingVccPin) Route(vccPins_, data[2]);
    if (data[1] == SettingVppPin) Route(vppPins_, data[2]);
  }

  const std::set<int>& VccPins() const { return vccPins_; }
  const std::set<int>& VppPins() const { return vppPins_; }
  // Whether neither supply is routed.
  bool Off() const { return vccPins_.empty() && vppPins_.empty(); }
  // VCC and VPP routings seen so far.
  int64_t Routings() const { return routings_; }

 private:
  // Pin 0 routes the supply off; bit 7 adds a second pin; any other pin replaces
  // the pins routed.
  void Route(std::set<int>& pins, uint8_t pin) {
    ++routings_;
    if (pin == 0) {
      pins.clear();
    } else if (pin & 0x80) {
      if ((pin & 0x7F) != 0) pins.insert(pin & 0x7F);
    } else {
      pins = {pin};
    }
  }

  std::set<int> vccPins_, vppPins_;
  int64_t routings_ = 0;
};

}  // namespace qeltest
