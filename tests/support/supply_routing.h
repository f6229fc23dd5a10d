#pragma once
// Every supply source the programmer puts on a socket pin, followed from the bytes
// the program writes, for the checks that a failed operation leaves no supply on
// the chip (the module supply rule, the step walks and the module fuzz targets).
// Header only: the fuzz targets take it without the test support library.
//
// The sources, each routed by a setting of its own:
//  - VCC (SettingVccPin) and VPP (SettingVppPin): pin 0 routes the source off,
//    bit 7 adds a second pin, any other pin replaces the pins routed;
//  - the second VPP source (SettingVpp2Pin): pin 0 off, any other pin replaces;
//  - the VPP test pin (SettingVppTestPin): a supply while it names a pin, pin 0
//    clears it.
// Ground and the clock are routed by settings too, but they put no supply voltage
// on a pin; the pull-ups and pin drivers only give logic levels.
//
// A routing is a setting, and a setting goes out the moment it is made, in a write
// of its own: (CmdSetting, id, pin, 0). So every routing a module made is seen
// here, and nothing it queued and never flushed counts: that goes out with the
// next operation's first write, the chip powered or not as the last routing left
// it.
//
//   qeltest::SupplyRouting routing;
//   ... in the transport's WriteBulk: routing.Watch(data, size);
//   if (errorFlag == 1) Check(routing.Off());   // routing.Left() names what is on
#include <cstdint>
#include <iterator>
#include <set>
#include <string>

#include "link/protocol/command_stream.h"

namespace qeltest {

// The supply sources, in the order they are named.
enum class SupplySource { Vcc, Vpp, Vpp2, VppTestPin };
inline constexpr SupplySource kSupplySources[] = {SupplySource::Vcc, SupplySource::Vpp, SupplySource::Vpp2,
                                                  SupplySource::VppTestPin};

inline const char* SupplySourceName(SupplySource source) {
  switch (source) {
    case SupplySource::Vcc: return "VCC";
    case SupplySource::Vpp: return "VPP";
    case SupplySource::Vpp2: return "the second VPP source";
    case SupplySource::VppTestPin: return "the VPP test pin";
  }
  return "";
}

class SupplyRouting {
 public:
  void Watch(const uint8_t* data, int32_t size) {
    if (size != 4 || data[0] != CmdSetting || data[3] != 0) return;
    switch (data[1]) {
      case SettingVccPin: Route(SupplySource::Vcc, data[2], true); break;
      case SettingVppPin: Route(SupplySource::Vpp, data[2], true); break;
      case SettingVpp2Pin: Route(SupplySource::Vpp2, data[2], false); break;
      case SettingVppTestPin: Route(SupplySource::VppTestPin, data[2], false); break;
      default: break;
    }
  }

  const std::set<int>& Pins(SupplySource source) const { return pins_[static_cast<int>(source)]; }
  const std::set<int>& VccPins() const { return Pins(SupplySource::Vcc); }
  const std::set<int>& VppPins() const { return Pins(SupplySource::Vpp); }
  // Whether no source is routed to any pin.
  bool Off() const {
    for (SupplySource source : kSupplySources) {
      if (!Pins(source).empty()) return false;
    }
    return true;
  }
  // The sources routed and their pins ("VCC on pin 40, the second VPP source on
  // pin 11"); empty when Off().
  std::string Left() const {
    std::string text;
    for (SupplySource source : kSupplySources) {
      const std::set<int>& pins = Pins(source);
      if (pins.empty()) continue;
      if (!text.empty()) text += ", ";
      text += SupplySourceName(source);
      text += pins.size() > 1 ? " on pins" : " on pin";
      const char* separator = " ";
      for (int pin : pins) {
        text += separator + std::to_string(pin);
        separator = " and ";
      }
    }
    return text;
  }
  // Routings of any source seen so far.
  int64_t Routings() const { return routings_; }

 private:
  // Pin 0 routes the source off; where `addsPin`, bit 7 adds a second pin; any
  // other pin replaces the pins routed.
  void Route(SupplySource source, uint8_t pin, bool addsPin) {
    ++routings_;
    std::set<int>& pins = pins_[static_cast<int>(source)];
    if (pin == 0) {
      pins.clear();
    } else if (addsPin && (pin & 0x80)) {
      if ((pin & 0x7F) != 0) pins.insert(pin & 0x7F);
    } else {
      pins = {pin};
    }
  }

  std::set<int> pins_[std::size(kSupplySources)];
  int64_t routings_ = 0;
};

}  // namespace qeltest
