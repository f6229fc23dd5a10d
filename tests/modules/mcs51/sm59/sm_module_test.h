#pragma once
// The test kit of the SM59, SM89, MSU, PT and Dallas modules: the 8051 fixture,
// traces in the modules' sequence notation (sequence_trace.h) and the loops their
// protocol descriptions give, written as notation.
#include <cstdint>
#include <string>

#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/sequence_trace.h"

namespace mcs51test {

// "0x1F00".
inline std::string HexValue(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// The address routine "A": port 0 = bits 0-7, pins 21..28 = bits 8-15, and bit 16
// on `bit16Pin` in sub-type 7.
inline void DefineAddress(SequenceTrace& t, int32_t bit16Pin = 0) {
  t.Define("A", [bit16Pin](SequenceTrace& trace, int32_t address) {
    for (const std::string& line : AddressLines(address, {21, 22, 23, 24, 25, 26, 27, 28})) trace.Put(line);
    if (bit16Pin != 0 && selectedSubType == 7) {
      trace.Put(std::string((address >> 16) & 1 ? "CmdPinHigh " : "CmdPinLow ") + std::to_string(bit16Pin));
    }
  });
}

// The read page loop: "A page, ReadReply256" for page = 0, 256, ... below `limit`.
inline std::string PageReads(int64_t limit, int32_t from = 0) {
  std::string notation;
  for (int64_t page = from; page < limit; page += 256) {
    notation += "A " + HexValue(static_cast<int32_t>(page)) + ", ReadReply256, ";
  }
  return notation;
}

// The write page loop: per page below `limit` "A page", then per byte the program
// routine "P v" and the next address on port 0, then F.
inline std::string PageWrites(const uint8_t* buffer, int32_t limit) {
  std::string notation;
  for (int32_t page = 0; page < limit; page += 256) {
    notation += "A " + HexValue(page) + ", ";
    for (int32_t j = 0; j < 256; ++j) {
      notation += "P " + HexValue(buffer[page + j]) + ", PutPortCommand(0, " + HexValue((j + 1) & 0xFF) + "), ";
    }
    notation += "F, ";
  }
  return notation;
}

class SmModuleTest : public Mcs51ModuleTest {
 protected:
  // The traces keep the packet rule's fillers, as SequenceTrace writes them: a
  // CmdNop wait right before a packet boundary cannot be told from a filler.
  Lines Trace() const { return RawTrace(); }
  // A notation with this module's symbols; each test file defines them.
  virtual SequenceTrace Notation() = 0;
  moduletest::Lines Sequence(const std::string& notation) { return Notation().Add(notation).Sent(); }
};

}  // namespace mcs51test
