#pragma once
// What the STC89 modules share: the grid rows of the STC89C5xRC option bytes,
// which Stc89 and Stc89C52Rc2009 list among their general lines (they have no
// "cfg=" group), and the test that keeps the placeholder rows of the STC tables
// from binding.
#include <string_view>

namespace mcs51 {

// Option bytes 0 and 1 (configuration words 0 and 1); the two "ISP Space" rows
// carry the first choice list's index into bits 4 and 5 of byte 0.
inline constexpr const char* kStc89GridRows[] = {
    "n=Lock(加锁),v=0,b=0,0=No write*禁止再写,1=Let write*允许再写",
    "n=SB(读加密),v=0,b=1,0=No read *禁止读,1=Let read*允许读",
    "n=MOVCL(查表指令),v=0,b=2,0=No MOVC*禁止MOVC,1=Let MOVC*允许MOVC",
    "n=EN6T(双倍速度),v=1,a=1,b=0,0=6 clock,1=12 clock",
    "n=HWBS(复位地址),v=1,a=1,b=1,0=From ISP,1=From 0000",
    "n=OSCDN 1/2 gain(弱震荡),v=1,a=1,b=4",
    "n=Dis RAM(XRAM),v=0,a=1,b=6,0=Ext XRAM,1=In XRAM",
    "n=WDT(看门狗),v=1,a=1,b=7",
    "n=ISP Space,v=0,c=1,m=01,a=0,b=4",
    "n=ISP Space,v=1,c=1,m=02,a=0,b=5",
};

// Whether a sub-type row names a chip: "Exit" and the numbered placeholders
// ("0: ", "1: ") do not, and an init refuses them.
constexpr bool RowNamesChip(std::string_view name) {
  if (name == "Exit") return false;
  const size_t colon = name.find(':');
  const std::string_view chip = colon == std::string_view::npos ? name : name.substr(colon + 1);
  return chip.find_first_not_of(' ') != std::string_view::npos;
}

}  // namespace mcs51
