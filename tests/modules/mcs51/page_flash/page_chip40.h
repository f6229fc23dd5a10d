#pragma once
// A 40-pin 8051 flash chip that takes its code in 128-byte pages (the RD2 kind),
// seated on the programmer model: address low byte from port 0, bits 8-13 from
// pins 21-26, bit 14 from pin 14 and bit 15 from pin 15; mode pins P2.6, P2.7,
// P3.6, P3.7, P3.3 (27, 28, 16, 17, 13); ALE/PROG (pin 30) low is the strobe.
// Strobes in page-load mode latch a byte for the page; a page-program strobe
// writes the latched bytes; an erase strobe clears the code; a configuration-
// program strobe writes latched bytes 0-5 into the configuration page; a security
// write strobe takes the bus byte as the hardware security byte. Reads (bus
// samples or the 256-byte block read) give the code in read mode and the
// configuration page (bytes 0-5, signature at 0x30, 0x31, 0x60, 0x61) in the
// signature and configuration read modes.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "link/protocol/command_stream.h"
#include "support/mcs51_design_opcodes.h"
#include "support/programmer_model.h"

namespace mcs51test {

class PageChip40 {
 public:
  struct Strobe {
    std::string mode;
    int32_t address;
    uint8_t data;
    bool operator==(const Strobe&) const = default;
  };

  PageChip40(qeltest::ProgrammerModel& model, int32_t size) : memory(static_cast<size_t>(size), 0xFF), model_(model) {
    infoPage[0x30] = 0x58;
    infoPage[0x31] = 0xD7;
    infoPage[0x60] = 0xF7;
    infoPage[0x61] = 0xFF;
    model_.AddDesign(qeltest::Mcs51ParallelOpcodes());
    model_.OnCommand(0x21, [this](qeltest::ProgrammerModel&, const qeltest::ProgrammerModel::Bytes& c) {
      latch_ = c[1];
    });
    model_.OnCommand(0x22, [this](qeltest::ProgrammerModel& m, const qeltest::ProgrammerModel::Bytes&) {
      m.AppendReply({ReadByte(Address())});
    });
    model_.OnCommand(CmdReply256, [this](qeltest::ProgrammerModel& m, const qeltest::ProgrammerModel::Bytes&) {
      qeltest::ProgrammerModel::Bytes page(256, 0);
      const int32_t address = Address();
      for (int i = 0; i < 256; ++i) page[i] = ReadByte((address & ~0xFF) | ((address + i) & 0xFF));
      m.AppendReply(page);
    });
    model_.AfterCommand([this](qeltest::ProgrammerModel&, const qeltest::ProgrammerModel::Bytes& c) {
      if (c.size() >= 2 && c[0] == CmdPinLow && c[1] == 30) OnStrobe();
    });
  }

  std::string Mode() const {
    static const std::pair<const char*, const char*> kModes[] = {
        {"Read", "LLHHH"},          {"EntryCommand", "HHLLH"},  {"Unlock", "HLHLL"},
        {"PageLoad", "LHLHL"},      {"PageProgram", "LHHHL"},   {"Erase", "HLLLL"},
        {"SecurityWrite", "HHLLL"}, {"ConfigLoad", "HHLHH"},    {"ConfigProgram", "HHLHL"},
        {"Signature", "LLLLH"},     {"ConfigRead", "LLLLL"},
    };
    const int pins[] = {27, 28, 16, 17, 13};
    for (const auto& [name, levels] : kModes) {
      bool match = true;
      for (int i = 0; i < 5; ++i) {
        const auto level = model_.DrivenLevel(pins[i]);
        if (!level || *level != (levels[i] == 'H' ? 1 : 0)) match = false;
      }
      if (match) return name;
    }
    return "None";
  }

  int32_t Address() const {
    int32_t address = model_.Port(0).value_or(0);
    const int pins[] = {21, 22, 23, 24, 25, 26, 14, 15};
    for (int k = 0; k < 8; ++k) {
      if (model_.DrivenLevel(pins[k]).value_or(0) != 0) address |= 1 << (8 + k);
    }
    return address;
  }

  // The strobes of one mode, in order.
  std::vector<Strobe> StrobesIn(const std::string& mode) const {
    std::vector<Strobe> some;
    for (const Strobe& s : strobes)
      if (s.mode == mode) some.push_back(s);
    return some;
  }

  std::vector<uint8_t> memory;
  uint8_t infoPage[256] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t securityByte = 0xFF;
  std::vector<Strobe> strobes;

 private:
  uint8_t ReadByte(int32_t address) const {
    const std::string mode = Mode();
    if (mode == "Read") return memory[static_cast<size_t>(address) % memory.size()];
    if (mode == "Signature" || mode == "ConfigRead") return infoPage[address & 0xFF];
    return 0;
  }

  void OnStrobe() {
    const std::string mode = Mode();
    const int32_t address = Address();
    strobes.push_back({mode, address, latch_});
    if (mode == "PageLoad" || mode == "ConfigLoad") pageLatch_[address] = latch_;
    if (mode == "PageProgram") {
      for (const auto& [at, value] : pageLatch_) memory[static_cast<size_t>(at) % memory.size()] = value;
      pageLatch_.clear();
    }
    if (mode == "ConfigProgram") {
      for (const auto& [at, value] : pageLatch_)
        if ((at & 0xFF) < 6) infoPage[at & 0xFF] = value;
      pageLatch_.clear();
    }
    if (mode == "Erase") {
      std::fill(memory.begin(), memory.end(), 0xFF);
      pageLatch_.clear();
    }
    if (mode == "SecurityWrite") securityByte = latch_;
  }

  qeltest::ProgrammerModel& model_;
  uint8_t latch_ = 0;
  std::map<int32_t, uint8_t> pageLatch_;
};

}  // namespace mcs51test
