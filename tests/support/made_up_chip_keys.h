#pragma once
// A chipkeys.txt with made-up keys for every chip that needs one (the real keys
// are the chip makers' and are not in the tests): the module tests and the
// module fuzz targets put it in their working folder.
namespace qeltest {

inline constexpr const char kMadeUpChipKeys[] =
    "SM59ISP 01 23 45 67 89 AB\n"
    "SM59D04 FE DC BA 98 76 54 32\n"
    "W79E82X A5 3C 0F\n"
    "W79E2051 A5 3C 0F\n"
    "W79E82ISP 5A C3\n"
    "STC12CX 5A 01 C3 7E 10 F2 88 4D\n";

}  // namespace qeltest
