#pragma once
// The DIP packages of the PIC flash modules that take the package from the
// device line ("pkg="): for each, the placement, the serial design and the socket
// pins of MCLR/VPP, VDD and VSS with the contact test, and the oscillator items
// their scripts share.
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"

namespace pic {

enum class ModelRule {
  Any,
  BelowQel7720,  // the models below ModelQel7720 (the chip seated reversed)
  FromQel7720,
};

// A "pkg=" value: picture, design, pins and contact mask.
struct PicPackage {
  int32_t key;
  ModelRule models;
  int32_t placementCode;  // ShowPlacementByCode; 0: the socket placement below
  int32_t socketFirst;    // ShowSocketPlacement(socketFirst, key, 0, 1): chip reversed
  const char* bitFile;
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
  const char* picture = nullptr;  // a placement picture shown instead of the placements above
};

inline constexpr uint64_t kReversedMask = SocketPinMask(12) | SocketPinMask(13) | SocketPinMask(14) |
                                          SocketPinMask(27) | SocketPinMask(30);

inline constexpr PicPackage kDip40 = {40, ModelRule::Any, 40, 0, "pic16dip40.bit", 1, 32, 31, SocketPinRange(1, 40)};
inline constexpr PicPackage kDip28 = {28, ModelRule::Any, 34, 0, "pic16dip28.bit", 7, 26, 25, SocketPinRange(8, 34)};
inline constexpr PicPackage kDip18 = {18, ModelRule::Any, 29, 0, "pic16dip18.bit", 15, 25, 16,
                                      SocketPinRange(12, 29)};
inline constexpr PicPackage kDip14Reversed = {14, ModelRule::BelowQel7720, 0, 8, "pic16dip14.bit", 30, 27, 14,
                                              kReversedMask};
inline constexpr PicPackage kDip20Reversed = {20, ModelRule::BelowQel7720, 0, 5, "pic16dip14.bit", 30, 27, 14,
                                              kReversedMask};
inline constexpr PicPackage kDip14 = {
    14, ModelRule::FromQel7720, 27, 0, "pic16dip14std.bit", 17, 14, 27,
    SocketPinMask(14) | SocketPinMask(17) | SocketPinMask(25) | SocketPinMask(26) | SocketPinMask(27)};
// The 44-pin adapters of the 14-bit flash chips: a picture of their own.
inline constexpr PicPackage kPlcc44 = {44, ModelRule::Any, 0, 0, "pic16plcc44.bit", 22, 11, 10,
                                       SocketPinsOf({10, 11, 16, 19, 22}), "p44b.bmp"};
inline constexpr PicPackage kQfp44 = {45, ModelRule::Any, 0, 0, "pic16qfp44.bit", 22, 11, 10,
                                      SocketPinsOf({10, 11, 17, 20, 22}), "qfp44.bmp"};
inline constexpr PicPackage kDip8 = {8, ModelRule::Any, 24, 0, "pic16dip08.bit", 20, 17, 24, SocketPinRange(17, 24)};

// The package of `key` that serves the connected model; null: none.
const PicPackage* FindPicPackage(std::span<const PicPackage> packages, int32_t key);

// Shows the chip in the socket: its picture, by placement code, or from its first
// socket pin reversed.
void ShowPackagePlacement(const PicPackage& package);

// The eight items of the oscillator list of the chips with three FOSC bits.
inline constexpr const char* kEightOscillatorItems[] = {
    "LP(低频晶震)", "XT(普通晶震)", "HS(高频晶震)", "EC", "In RC", "In RC,CLKOUT", "Ext RC", "Ext RC,CLKOUT",
};

}  // namespace pic
