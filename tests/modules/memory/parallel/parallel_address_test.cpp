// The address routines of the EPROM, EEPROM and SRAM modules on the universal
// parallel design, as one table: a module's row and a chip address give the port-1
// byte (A0..A7 bit-reversed) and the levels of the socket pins of A8 and up, fill
// bits included, then the pins the routine raises after the address.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "support/parallel_eeprom_chip.h"
#include "universal_parallel_trace.h"

namespace {

using namespace memorytest;

struct AddressCase {
  const char* line;
  const char* name;
  int32_t size;
  int32_t operation;  // one that sets the address
  int32_t chipStart;
  int32_t chipEnd;
  uint32_t address;   // the chip address set (for reading the table)
  const char* port1;
  const char* pins;   // socket pin and level of A8, A9 ... in the routine's order
  const char* after;  // what follows: the pins the routine raises, or the next port byte
};

// Levels: H high, L low; the fill bits are the H above the chip's size.
const AddressCase kCases[] = {
    // W27E: A8..A18 on 31 30 27 29 8 32 33 7 6 34 35, then socket pin 5 high.
    {"PW27 5", "W27E256", 0x8000, OpRead, 0, 0x7FFF, 0x0400, "0x00", "31L 30L 27H 29L 8L 32L 33L 7H 6H 34H 35H", "5H"},
    {"PW27 2", "W27E010", 0x20000, OpRead, 0, 0x1FFFF, 0x1FC00, "0x00", "31L 30L 27H 29H 8H 32H 33H 7H 6H 34H 35H",
     "5H"},
    // 57C71: A8..A14 on 8 7 33 32 31 30 29, no fill; then the first byte's low address.
    {"P57C71 1", "WS57C51C", 0x4000, OpRead, 0, 0x3FFF, 0x3FC0, "0x03", "8H 7H 33H 32H 31H 30H 29L", "1:0x03"},
    {"P57C71 2", "WS57C71C", 0x8000, OpRead, 0, 0x7FFF, 0x4040, "0x02", "8L 7L 33L 32L 31L 30L 29H", "1:0x02"},
    // EepromAt28Cx, 28 pins: A8..A14 on 31 30 27 29 8 32 7, then WE (33) high.
    {"AT28CX 1", "CAT28C256", 0x8000, OpRead, 0, 0x7FFF, 0x7C00, "0x00", "31L 30L 27H 29H 8H 32H 7H", "33H"},
    {"AT28CX 9", "HN58C65", 0x2000, OpWrite, 0x20, 0x3F, 0x0020, "0x04", "31L 30L 27L 29L 8L 32H 7H", "33H"},
    // EepromAt28Cx, 32 pins: A8..A18 on 31 30 27 29 8 32 33 7 6 34 5, then WE (35) high.
    {"AT28CX 4", "AT28C010", 0x20000, OpUnprotect, 0, 0x1FFFF, 0x5555, "0xAA", "31H 30L 27H 29L 8H 32L 33H 7L 6L 34H 5H",
     "35H"},
    {"AT28CX 4", "AT28C010", 0x20000, OpUnprotect, 0, 0x1FFFF, 0x2AAA, "0x55", "31L 30H 27L 29H 8L 32H 33L 7L 6L 34H 5H",
     "35H"},
    // EepromAt28C256: the 28-pin layout and WE left alone (the command byte follows).
    {"AT28C256 1", "AT28C64B", 0x2000, OpErase, 0, 0x1FFF, 0x2AAA, "0x55", "31L 30H 27L 29H 8L 32H 7H", "2:0x55"},
    // EepromPtc28C: A8..A18 on 31 30 27 29 8 32 33 7 6 34 5, then the strobe (35) high.
    {"PTC28C 3", "298040(512K)", 0x80000, OpRead, 0, 0x7FFFF, 0x7FC00, "0x00", "31L 30L 27H 29H 8H 32H 33H 7H 6H 34H 5H",
     "35H"},
    // Eeprom28Cxx: A8..A14 on 31 30 27 29 8 32 7, then 34 and 33 high; A11 of the
    // 24-pin chips (their WE) high by the fill.
    {"P2816 2", "X2816A", 0x800, OpRead, 0, 0x7FF, 0x0400, "0x00", "31L 30L 27H 29H 8H 32H 7H", "34H 33H"},
    {"P2816 8", "28C256", 0x8000, OpRead, 0, 0x7FFF, 0x4000, "0x00", "31L 30L 27L 29L 8L 32L 7H", "34H 33H"},
    // SramDs12xx: A8..A18 on 31 30 27 29 8 32 7 35 6 34 5, then 33 high.
    {"DSRAM 8", "DS1250Y", 0x80000, OpRead, 0, 0x7FFFF, 0x40000, "0x00", "31L 30L 27L 29L 8L 32L 7L 35L 6L 34L 5H",
     "33H"},
    {"DSRAM 1", "DS1220AB", 0x800, OpRead, 0, 0x7FF, 0x0400, "0x00", "31L 30L 27H 29H 8H 32H 7H 35H 6H 34H 5H", "33H"},
};

// "31L 30H" as pin commands; "1:0x03" and "2:0x55" are bytes on ports 1 and 2.
Lines PinLines(const std::string& text) {
  Lines lines;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (word[1] == ':') {
      lines.push_back("CmdPort" + word.substr(0, 1) + " " + word.substr(2));
      continue;
    }
    const char level = word.back();
    lines.push_back(std::string(level == 'H' ? "CmdPinHigh " : "CmdPinLow ") + word.substr(0, word.size() - 1));
  }
  return lines;
}

class ParallelAddressTest : public MemoryModuleTest {};

TEST_F(ParallelAddressTest, EachModulePutsItsAddressesOnItsOwnPins) {
  for (const AddressCase& c : kCases) {
    SCOPED_TRACE(std::string(c.line) + " address " + Hex(static_cast<int32_t>(c.address >> 8)) + Hex(c.address));
    Select(c.line, c.name);
    optionRecord[64] = static_cast<uint32_t>(c.chipStart);
    optionRecord[65] = static_cast<uint32_t>(c.chipEnd);
    optionRecord[66] = 0;
    qeltest::ParallelEepromChip chip(model, c.size, {});
    Run(c.operation);
    const Lines trace = Trace();
    const Lines want = Join({{std::string("CmdPort1 ") + c.port1}, PinLines(c.pins), PinLines(c.after)});
    EXPECT_NE(std::search(trace.begin(), trace.end(), want.begin(), want.end()), trace.end())
        << "not in the trace:\n" << ::testing::PrintToString(want);
  }
}

}  // namespace
