#pragma once
// The Microwire bus made with pin commands (the 93Cxx and 93Sxx modules) as trace
// lines, written from the modules' bus steps: each bit is DI's level, SK high,
// SK low; a read clocks SK and samples after each clock.
#include <string>

#include "modules/memory/memory_module_test.h"
#include "modules/memory/i2c/pin_i2c_trace.h"

namespace memorytest {

struct MicrowireBus {
  int cs = 17;
  int sk = 18;
  int di = 19;
  std::string sample = "CmdSampleBus";
  int org = 0;  // driven high before every word read or write (0: not)

  // n bits of the value, most significant first.
  Lines Bits(uint32_t value, int n) const {
    Lines lines;
    for (int bit = n - 1; bit >= 0; --bit) Append(lines, {PinLevel(value >> bit & 1, di), PinHigh(sk), PinLow(sk)});
    return lines;
  }
  // CS high, the 5-bit header 1 00 sub, addrBits - 2 zero bits, CS low.
  Lines Special(int sub, int addrBits) const {
    return Join({{PinHigh(cs)}, Bits(0x10 | sub, 5), Bits(0, addrBits - 2), {PinLow(cs)}});
  }
  Lines Ewen(int addrBits) const { return Special(3, addrBits); }
  Lines Ewds(int addrBits) const { return Special(0, addrBits); }
  Lines Eral(int addrBits) const { return Special(2, addrBits); }
  Lines Command(int opcode, int address, int addrBits) const {
    Lines lines;
    if (org != 0) lines.push_back(PinHigh(org));
    return Join({lines, {PinHigh(cs)}, Bits(static_cast<uint32_t>(opcode), 3), Bits(static_cast<uint32_t>(address), addrBits)});
  }
  // READ, dataBits clocks each followed by a sample, CS low, the reply.
  Lines Read(int address, int addrBits, int dataBits) const {
    return Join({Command(6, address, addrBits), Repeat({PinHigh(sk), PinLow(sk), sample}, dataBits),
                 {PinLow(cs), "CmdReply64", "--- read 64"}});
  }
  Lines Write(int address, uint32_t value, int addrBits, int dataBits) const {
    return Join({Command(5, address, addrBits), Bits(value, dataBits), {PinLow(cs)}});
  }
};

}  // namespace memorytest
