#pragma once
// Traces of the steps that the three modules of the 128-byte-page flash chips
// (At89C51Rd2, T89C51Rd2, T89C51Rc2) send, written from their sequences, with
// the differences between the modules as a Variant. DIP40 pins: GND 20, VCC 40,
// VPP 31.
#include <string>
#include <utility>

#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/page_flash/page_chip40.h"

namespace mcs51test {

struct PageVariant {
  bool entryByte = true;     // the byte 0x69 at the entry
  bool routesVpp = true;     // VPP routed at the entry
  bool raisesPin11 = true;   // P3.1 raised at the entry
  bool pin15High = false;    // address pin 15 high whatever the address
  bool sampledReads = true;  // blocks read as 4 x 64 samples (else the block read)
};

constexpr PageVariant kAt89C51Rd2Variant{};
constexpr PageVariant kT89C51Rd2Variant{.entryByte = false, .sampledReads = false};
constexpr PageVariant kT89C51Rc2Variant{
    .entryByte = false, .routesVpp = false, .raisesPin11 = false, .pin15High = true, .sampledReads = false};

inline Lines Mode(const std::string& levels) { return PinLevels({27, 28, 16, 17, 13}, levels); }

inline Lines PageAddress(const PageVariant& v, int32_t address) {
  Lines lines = AddressLines(address, {21, 22, 23, 24, 25, 26, 14});
  lines.push_back(v.pin15High || ((address >> 15) & 1) ? "CmdPinHigh 15" : "CmdPinLow 15");
  return lines;
}

inline Lines ProgramByte(uint8_t value) { return {"BusPut " + Hex(value), "CmdPinLow 30", "CmdPinHigh 30"}; }

inline Lines PageEntry(const PageVariant& v) {
  Lines lines = TraceText(R"(
    CmdSetting SettingGndPin 20
    --- flush
    CmdSetting SettingPinRelease 18
    --- flush
    CmdSetting SettingPinRelease 19
    --- flush
    CmdSetting SettingClockPin 19
    --- flush
    CmdSetting SettingBusMode 7
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccPin 40
    --- flush
  )");
  if (v.routesVpp) Append(lines, {"CmdWait10ms", "--- flush", "CmdSetting SettingVppPin 31", "--- flush"});
  else lines.push_back("CmdWait10ms");
  Append(lines, Mode("LHHHH"));
  Append(lines, {"CmdPinHigh 9", "CmdPinLow 29", "CmdPinHigh 31", "CmdPinHigh 10"});
  if (v.raisesPin11) lines.push_back("CmdPinHigh 11");
  Append(lines, PageAddress(v, 0));
  Append(lines, {"CmdPinHigh 30", "CmdPinLow 28"});
  Append(lines, Mode("HHLLH"));
  if (v.entryByte) Append(lines, ProgramByte(0x69));
  lines.push_back("--- flush");
  return lines;
}

// The preparation every operation starts with, then the entry again.
inline Lines PagePrepareAndEntry(const PageVariant& v) {
  return Join({PageEntry(v), TraceText(R"(
    CmdSetting SettingVccPin 40
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingPinDrive 19
    --- flush
    CmdSetting SettingPinRelease 18
    --- flush
  )"),
               PageEntry(v)});
}

inline Lines PageUnlock() { return Join({Mode("HLHLL"), ProgramByte(0x55), ProgramByte(0xAA)}); }

// One 256-byte block from the address set: 4 x 64 samples (each with the next
// address) read 64 at a time, or the design's block read.
inline Lines PageBlock(const PageVariant& v, int32_t page) {
  if (!v.sampledReads) return BlockRead();
  Lines lines;
  for (int quarter = 0; quarter < 4; ++quarter) {
    for (int i = 0; i < 64; ++i) {
      lines.push_back("BusSample");
      lines.push_back("CmdPort0 " + Hex(page + quarter * 64 + i + 1));
      lines.push_back("CmdNop");  // the shortest wait
    }
    Append(lines, {"CmdReply64", "--- read 64"});
  }
  return lines;
}

inline Lines PageBlocks(const PageVariant& v, int32_t from, int32_t to) {
  Lines lines;
  for (int32_t page = from; page < to; page += 256) Append(lines, Join({PageAddress(v, page), PageBlock(v, page)}));
  return lines;
}

// Read, Blank and Verify up to their power check.
inline Lines PageReadHead(const PageVariant& v) {
  return Join({PagePrepareAndEntry(v), PowerCheck(), Mode("LHHHH"),
               {"CmdPinHigh 30", "CmdPinLow 28", "CmdSetting SettingBusMode 7"}});
}

inline Lines PageCompareHead(const PageVariant& v) {
  return Join({PagePrepareAndEntry(v),
               {"CmdSetting SettingBusMode 7", "--- flush", "CmdSetting SettingPinDrive 14", "--- flush"},
               Mode("LHHHH"),
               {"CmdPinHigh 30", "CmdPinLow 28"},
               PowerCheck()});
}

// The fixture of a module's tests: its keyword and chip name, the chip of `size`
// bytes in the DIP40 socket.
class PageModuleTest : public Mcs51ModuleTest {
 protected:
  PageModuleTest(std::string keyword, std::string name, int32_t size)
      : chip(model, size), keyword_(std::move(keyword)), name_(std::move(name)) {}
  void SelectRow(int row = 1) { Select(keyword_ + " " + std::to_string(row), name_); }
  PageChip40 chip;

 private:
  std::string keyword_;
  std::string name_;
};

// The operation lines every module's script begins with.
inline const Lines kPageOperationLines = {"$Fonc:",    "21 Erase",    "22 Blank", "23 Write", "25 WrConfig",
                                          "24 Verify", "26 Security", "$DisTool:", "30,31,"};

}  // namespace mcs51test
