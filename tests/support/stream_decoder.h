#pragma once
// Turns recorded bulk writes back into a readable trace, one command per line, so
// that tests compare a whole command stream with a trace written by hand.
//
// Line format
//   <Name>[ <sub>][ <arg>...][ +N data[: hex bytes]]
//     CmdPinHigh 21
//     CmdSetting SettingVppLevel 120       (id by name, value; the 4th byte only when not 0)
//     CmdWriteRegister 18 5
//     CmdPort2 0xFF                        (port values in hex)
//     CmdExtended 21 0 60 +60 data         (upload block: sub-code, offset high, offset low)
//     CmdNop x3                            (a run of CmdNop bytes, fillers or waits, is one line;
//                                           a single one is just "CmdNop")
//     --- flush                            (between two bulk writes)
//     --- read 64                          (only in DecodeExchanges; "--- read 64 (got 63)" when short)
//     ?? 0x5C                              (unknown opcode; decoding goes on with the next byte)
//     ?? truncated CmdPinHigh              (the write ends inside a command or its data)
//
// Tables: CoreOpcodes() holds the commands every FPGA design understands. A design
// adds its own opcodes (and CmdExtended sub-codes) in a table of its own, and a
// test decodes with both:
//   OpcodeTable design;
//   design.Add(0x21, {"BusPut", 2, 0, "x"}).Add(0x22, {"BusSample"});
//   DecodeWrites(programmer.Writes(), WithCore(design));
// A sub-code entry with a render function names a whole command: a design's
// control-line register (CmdWriteRegister 18, value) can read "OE high".
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_programmer.h"

namespace qeltest {

struct OpcodeInfo {
  using DataCount = std::function<int(const uint8_t* command)>;

  OpcodeInfo() = default;
  OpcodeInfo(std::string name, int length = 1, int dataBytes = 0, std::string argFormat = {},
             DataCount dataCount = {})
      : name(std::move(name)),
        length(length),
        dataBytes(dataBytes),
        argFormat(std::move(argFormat)),
        dataCount(std::move(dataCount)) {}
  OpcodeInfo(const char* name, int length = 1, int dataBytes = 0, std::string argFormat = {},
             DataCount dataCount = {})
      : OpcodeInfo(std::string(name), length, dataBytes, std::move(argFormat),
                   std::move(dataCount)) {}

  // Name printed for the opcode; for a sub-code entry, the name printed after the
  // opcode's name (empty: the sub-code's decimal value is printed instead).
  std::string name;
  // Command length in bytes, opcode (and sub-code) included: 1..4. 0 on an opcode
  // entry means "given by the sub-code entries" (CmdExtended).
  int length = 1;
  // Data bytes that follow the command.
  int dataBytes = 0;
  // One character per argument byte after the opcode (or after the sub-code):
  //   'd' decimal, 'x' hex 0xNN, 'z' decimal but left out when 0.
  // Missing characters count as 'd'.
  std::string argFormat;
  // When set, gives the data byte count from the command bytes (overrides dataBytes).
  DataCount dataCount;
  // When set, gives the whole line from the command bytes (opcode first) in place
  // of the name and the arguments: a design's line register reads "OE high".
  std::function<std::string(const uint8_t* command)> render;
};

class OpcodeTable {
 public:
  OpcodeTable() = default;
  OpcodeTable(const OpcodeTable& other);
  OpcodeTable(OpcodeTable&& other) noexcept;
  OpcodeTable& operator=(OpcodeTable other) noexcept;
  ~OpcodeTable() = default;

  // Adds or replaces an opcode entry.
  OpcodeTable& Add(uint8_t opcode, OpcodeInfo info);
  // Adds or replaces the entry of sub-code `sub` (byte 1) of `opcode`.
  OpcodeTable& AddSubcode(uint8_t opcode, uint8_t sub, OpcodeInfo info);
  // Entries of `other` are added to this table and replace entries of the same
  // opcode or sub-code; sub-code lists of one opcode are merged.
  OpcodeTable& Merge(const OpcodeTable& other);

  const OpcodeInfo* Find(uint8_t opcode) const;
  const OpcodeInfo* FindSubcode(uint8_t opcode, uint8_t sub) const;
  bool HasSubcodes(uint8_t opcode) const;

  const std::map<uint8_t, OpcodeInfo>& Entries() const { return entries_; }
  const std::map<uint8_t, std::map<uint8_t, OpcodeInfo>>& Subcodes() const { return subcodes_; }

 private:
  // The entries by opcode, for the model's lookup of every command it runs.
  void Index();

  std::map<uint8_t, OpcodeInfo> entries_;
  std::map<uint8_t, std::map<uint8_t, OpcodeInfo>> subcodes_;
  std::array<const OpcodeInfo*, 256> byOpcode_{};
  std::array<const std::map<uint8_t, OpcodeInfo>*, 256> subcodesByOpcode_{};
};

// The commands with a fixed meaning in every design: the core opcodes, the setting
// ids as sub-codes of CmdSetting and the CmdExtended sub-codes whose lengths are
// fixed.
const OpcodeTable& CoreOpcodes();
// CoreOpcodes() merged with a design's table (the design wins).
OpcodeTable WithCore(const OpcodeTable& design);

struct DecodeOptions {
  bool collapseNops = true;  // a run of CmdNop is one line "CmdNop xN"
  bool showData = false;     // "+60 data: 00 01 ..." instead of "+60 data"
  // CmdNop bytes that the packet rule put before a command at a 64-byte boundary
  // are left out; CmdNop waits stay.
  bool dropPacketFillers = false;
};

std::vector<std::string> DecodeWrite(const std::vector<uint8_t>& write,
                                     const OpcodeTable& table = CoreOpcodes(),
                                     const DecodeOptions& options = {});
// All writes, with "--- flush" between two writes.
std::vector<std::string> DecodeWrites(const std::vector<std::vector<uint8_t>>& writes,
                                      const OpcodeTable& table = CoreOpcodes(),
                                      const DecodeOptions& options = {});
// Writes and reads in the order they happened: "--- flush" between two adjacent
// writes, "--- read N" (or "--- read N (got M)") for every read.
std::vector<std::string> DecodeExchanges(const std::vector<BulkExchange>& exchanges,
                                         const OpcodeTable& table = CoreOpcodes(),
                                         const DecodeOptions& options = {});

// Lines joined with '\n' (each line ends in one), for EXPECT_EQ with a line diff.
std::string JoinTrace(const std::vector<std::string>& lines);

}  // namespace qeltest
