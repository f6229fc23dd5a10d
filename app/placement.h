#pragma once
// The placement tab of the main window: how to seat the chip in the programmer's
// socket (a drawing of the socket, the chip, its pin-1 notch and the lever), a
// picture of the package adapter from the "Place\\" folder, or the wiring of the
// 10-pin in-system connector with its colour legend. Module inits call these.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "modules/common/module_services.h"
#include "ui/controls.h"

void LoadPlaceFolderPicture(const std::string& name);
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
