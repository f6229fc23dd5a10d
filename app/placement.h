#pragma once
// The placement tab of the main window: how to seat the chip in the programmer's
// socket (a drawing of the socket, the chip, its pin-1 notch and the lever), a
// picture of the package adapter from the "Place\\" folder, or the wiring of the
// 10-pin in-system connector with its colour legend. Module inits call these.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "ui/controls.h"

// Draws the socket with a chip of `count` pins from socket pin `first` (pins
// first.. on the left, the matching pins on the right). keepTab 0 brings the
// placement tab to the front; orientation picks the end that carries the notch.
void ShowSocketPlacement(int32_t first, int32_t count, int32_t keepTab = 0, int32_t orientation = 0);
// A DIP chip of n pins at the end of the socket away from the lever.
void ShowDipPlacement(int32_t n);
// A socket placement by package code; the caption names 2 * code - 40 pins.
void ShowPlacementByCode(int32_t code);
// The package picture or DIP placement that the device name's markers call for.
void ShowPackagePicture();
// The surface-mount package picture that the device name's markers call for.
void ShowSmdPackagePicture();
// Shows a picture file of the "Place\\" folder.
void ShowPlacementPicture(const std::string& name);
void LoadPlaceFolderPicture(const std::string& name);
// The in-system connector and the wiring legend: lines such as "1----to SCK",
// whose first digit is the connector pin and the colour of its mark, up to the
// first line that begins with 'e' ("end"), at most 10.
void ShowIspConnection(std::span<const char* const> lines);
inline void ShowIspConnection(std::initializer_list<const char*> lines) {
  ShowIspConnection(std::span<const char* const>(lines.begin(), lines.size()));
}

// The colour of a legend line's mark (0x00BBGGRR) by its first character.
uint32_t IspLegendColour(char digit);

// Owner of the placement drawing; never shown. Creating it draws the start-up
// placement (an 8-pin DIP) without bringing the tab to the front.
class TPlace1 : public ui::Form {
 public:
  TPlace1();
};

// Owner of the in-system wiring pictures; created and not used otherwise.
class TPlaceIsp1 : public ui::Form {
 public:
  TPlaceIsp1();
};

extern TPlace1* Place1;
extern TPlaceIsp1* PlaceIsp1;
