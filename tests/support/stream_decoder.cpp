/*
 * Decodes recorded bulk writes into text lines with the help of a table of command lengths and
 * argument formats. OpcodeTable owns its entries in maps and keeps arrays of pointers into them
 * for quick lookup, so copies, moves and assignments have to rebuild those arrays. DecodeWrite
 * walks one write from command to command, taking each step from the entry it finds; DecodeWrites
 * and DecodeExchanges call it for each write and add the marker lines between them. A design's
 * entries are merged over the core ones before decoding.
 */
#include "support/stream_decoder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "support/core_commands.h"

namespace qeltest {

// The core commands by the values of the command table, not the program's.
using namespace core;

// The pointer arrays are not copied, since they would point into the maps of `other`; Index fills
// them from this table's own maps.
OpcodeTable::OpcodeTable(const OpcodeTable& other) : entries_(other.entries_), subcodes_(other.subcodes_) { Index(); }

OpcodeTable::OpcodeTable(OpcodeTable&& other) noexcept
    : entries_(std::move(other.entries_)), subcodes_(std::move(other.subcodes_)) {
  Index();
  // The moved-from table is indexed again too, or its arrays would still point at entries that now
  // belong to this one.
  other.Index();
}

// Copies and moves alike: the table takes the one it was given and indexes it.
OpcodeTable& OpcodeTable::operator=(OpcodeTable other) noexcept {
  // `other` is already a separate table, so swapping the maps is enough. Its arrays are stale
  // after the swap, but it ends with this call.
  entries_.swap(other.entries_);
  subcodes_.swap(other.subcodes_);
  Index();
  return *this;
}

// Clears both arrays first, so an opcode without an entry reads as null. The pointers stay good
// while entries are added, because a std::map does not move its elements.
void OpcodeTable::Index() {
  byOpcode_.fill(nullptr);
  subcodesByOpcode_.fill(nullptr);
  for (const auto& [opcode, info] : entries_) byOpcode_[opcode] = &info;
  for (const auto& [opcode, subs] : subcodes_) subcodesByOpcode_[opcode] = &subs;
}

OpcodeTable& OpcodeTable::Add(uint8_t opcode, OpcodeInfo info) {
  OpcodeInfo& entry = entries_[opcode];
  entry = std::move(info);
  byOpcode_[opcode] = &entry;
  return *this;
}

OpcodeTable& OpcodeTable::AddSubcode(uint8_t opcode, uint8_t sub, OpcodeInfo info) {
  std::map<uint8_t, OpcodeInfo>& subs = subcodes_[opcode];
  subs[sub] = std::move(info);
  subcodesByOpcode_[opcode] = &subs;
  return *this;
}

// Goes through Add and AddSubcode so that the index follows each change. A sub-code in `other`
// replaces just that sub-code and leaves the opcode's others in place.
OpcodeTable& OpcodeTable::Merge(const OpcodeTable& other) {
  for (const auto& [opcode, info] : other.entries_) Add(opcode, info);
  for (const auto& [opcode, subs] : other.subcodes_) {
    for (const auto& [sub, info] : subs) AddSubcode(opcode, sub, info);
  }
  return *this;
}

const OpcodeInfo* OpcodeTable::Find(uint8_t opcode) const { return byOpcode_[opcode]; }

// Null means either that the opcode has no sub-codes or that this one is not listed; HasSubcodes
// tells the two apart.
const OpcodeInfo* OpcodeTable::FindSubcode(uint8_t opcode, uint8_t sub) const {
  const std::map<uint8_t, OpcodeInfo>* subs = subcodesByOpcode_[opcode];
  if (subs == nullptr) return nullptr;
  const auto it = subs->find(sub);
  return it == subs->end() ? nullptr : &it->second;
}

bool OpcodeTable::HasSubcodes(uint8_t opcode) const { return subcodesByOpcode_[opcode] != nullptr; }

namespace {

OpcodeTable BuildCoreTable() {
  OpcodeTable table;
  table.Add(CmdNop, {"CmdNop"})
      .Add(CmdSampleBus, {"CmdSampleBus"})
      .Add(CmdSampleLines, {"CmdSampleLines"})
      .Add(CmdSamplePins, {"CmdSamplePins"})
      .Add(CmdReply64, {"CmdReply64"})
      .Add(CmdPinHigh, {"CmdPinHigh", 2})
      .Add(CmdPinLow, {"CmdPinLow", 2})
      .Add(CmdWriteRegister, {"CmdWriteRegister", 3})
      .Add(CmdReadRegister, {"CmdReadRegister", 2})
      .Add(CmdRequestInfo, {"CmdRequestInfo"})
      .Add(CmdSetting, {"CmdSetting", 4, 0, "ddz"})
      .Add(CmdPort0, {"CmdPort0", 2, 0, "x"})
      .Add(CmdPort1, {"CmdPort1", 2, 0, "x"})
      .Add(CmdPort2, {"CmdPort2", 2, 0, "x"})
      .Add(CmdPort3, {"CmdPort3", 2, 0, "x"})
      .Add(CmdPort4, {"CmdPort4", 2, 0, "x"})
      .Add(CmdPort5, {"CmdPort5", 2, 0, "x"})
      .Add(CmdReadPin, {"CmdReadPin", 2})
      .Add(CmdWaitPulse, {"CmdWaitPulse"})
      .Add(CmdWait100us, {"CmdWait100us"})
      .Add(CmdWait1ms, {"CmdWait1ms"})
      .Add(CmdWait10ms, {"CmdWait10ms"})
      .Add(CmdWaitLong, {"CmdWaitLong"})
      .Add(CmdWait50us, {"CmdWait50us"})
      .Add(CmdReply256, {"CmdReply256"})
      .Add(CmdExtended, {"CmdExtended", 0})
      .Add(CmdReadMemoryByte, {"CmdReadMemoryByte", 3, 0, "xx"});

  // Settings: (CmdSetting, id, value, 0).
  const std::pair<Setting, const char*> settings[] = {
      {SettingNewDevice, "SettingNewDevice"},
      {SettingIdentify, "SettingIdentify"},
      {SettingVppLevel, "SettingVppLevel"},
      {SettingVccLevel, "SettingVccLevel"},
      {SettingVppPin, "SettingVppPin"},
      {SettingVccPin, "SettingVccPin"},
      {SettingGndPin, "SettingGndPin"},
      {SettingClockPin, "SettingClockPin"},
      {SettingBusMode, "SettingBusMode"},
      {SettingPinRelease, "SettingPinRelease"},
      {SettingPinDrive, "SettingPinDrive"},
      {SettingPowerStatus, "SettingPowerStatus"},
      {SettingVppTestPin, "SettingVppTestPin"},
      {SettingFpgaBegin, "SettingFpgaBegin"},
      {SettingFpgaStatus, "SettingFpgaStatus"},
      {SettingProgrammerState, "SettingProgrammerState"},
      {SettingPullUps, "SettingPullUps"},
      {SettingVpp2Pin, "SettingVpp2Pin"},
      {SettingPinDrivers, "SettingPinDrivers"},
  };
  // The id is printed by name, then the value in decimal; 'z' hides the last byte while it is 0.
  for (const auto& [id, name] : settings) table.AddSubcode(CmdSetting, id, {name, 4, 0, "dz"});
  // The 4th byte is the wait limit, not 0.
  table.AddSubcode(CmdSetting, SettingWaitPinHigh, {"SettingWaitPinHigh", 4, 0, "dd"});
  // One bitstream chunk: header (…, 0, 0), then 60 file bytes.
  table.AddSubcode(CmdSetting, SettingFpgaData, {"SettingFpgaData", 4, 60, "dz"});
  // Pin-map block n: header (…, n, 0), then 59, 56 or 36 record bytes.
  table.AddSubcode(CmdSetting, SettingPinMapBlock,
                   {"SettingPinMapBlock", 4, 0, "dz", [](const uint8_t* command) {
                      // Reading command[2] is within bounds because DecodeWrite asks for the data
                      // count only after checking that all 4 command bytes are there.
                      switch (command[2]) {
                        case 1: return 59;
                        case 2: return 56;
                        case 3: return 36;
                        default: return 0;
                      }
                    }});

  // CmdExtended sub-codes of fixed length; a design names its own ones.
  table.AddSubcode(CmdExtended, ExtUploadBlock, {"", 4, 60, "dd"});
  // With an empty name the sub-code is printed as a number; length 3 leaves one argument byte
  // after it.
  table.AddSubcode(CmdExtended, ExtFlashSlot, {"", 3});
  for (uint8_t sub : {ExtJtagInstructionScan, ExtJtagDataScan}) table.AddSubcode(CmdExtended, sub, {"", 2});
  for (uint8_t sub : {ExtJtagFullBytes, ExtJtagLastBits, ExtJtagEndScan}) table.AddSubcode(CmdExtended, sub, {"", 3});
  for (uint8_t sub : {ExtQuad23, ExtQuad24, ExtWriteUploadedPage}) table.AddSubcode(CmdExtended, sub, {"", 4});
  return table;
}

std::string Hex(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

void AppendArgument(std::string& line, char format, uint8_t value) {
  if (format == 'z' && value == 0) return;
  line += ' ';
  line += format == 'x' ? Hex(value) : std::to_string(value);
}

}  // namespace

// Built at the first call and kept until the program ends, so the reference can serve as a default
// argument.
const OpcodeTable& CoreOpcodes() {
  static const OpcodeTable table = BuildCoreTable();
  return table;
}

OpcodeTable WithCore(const OpcodeTable& design) {
  OpcodeTable table = CoreOpcodes();
  table.Merge(design);
  return table;
}

namespace {

// The packet rule keeps a command of two to four bytes inside one 64-byte packet:
// when it would cross a boundary, CmdNop bytes fill up to it, fewer than the
// command's length. A run of CmdNop that ends at a boundary right before such a
// command holds that many fillers (as many as can be: a run of waits that happens
// to end there reads the same).
size_t PacketFillers(const std::vector<uint8_t>& write, size_t end, size_t run, const OpcodeTable& table) {
  // Offsets count from the start of this write, so packets are taken to begin there. A run at the
  // very end of the write has no command after it and holds no fillers.
  if (end % 64 != 0 || end >= write.size()) return 0;
  const OpcodeInfo* next = table.Find(write[end]);
  if (next == nullptr) return 0;
  if (table.HasSubcodes(write[end]) && end + 1 < write.size()) {
    // The sub-code's length takes precedence, as an opcode such as CmdExtended has length 0 of its
    // own.
    if (const OpcodeInfo* sub = table.FindSubcode(write[end], write[end + 1])) next = sub;
  }
  const size_t length = static_cast<size_t>(std::max(next->length, 1));
  // A run of 5 that ends at offset 64 before a 4-byte command gives min(5, 3) = 3 fillers and
  // leaves 2 waits. A one-byte command cannot cross a boundary, so it gets none.
  return length < 2 ? 0 : std::min(run, length - 1);
}

}  // namespace

std::vector<std::string> DecodeWrite(const std::vector<uint8_t>& write, const OpcodeTable& table,
                                     const DecodeOptions& options) {
  std::vector<std::string> lines;
  const size_t size = write.size();
  size_t i = 0;
  while (i < size) {
    const uint8_t opcode = write[i];
    const OpcodeInfo* info = table.Find(opcode);
    if (info == nullptr) {
      // Without an entry the length is unknown, so just one byte is skipped; the bytes after it
      // may decode as commands though they were arguments.
      lines.push_back("?? " + Hex(opcode));
      ++i;
      continue;
    }
    // With both options off, or with a table that gives CmdNop another length, these bytes take
    // the general path below, one line for each command.
    if (opcode == CmdNop && info->length == 1 && (options.collapseNops || options.dropPacketFillers)) {
      size_t run = 1;
      while (i + run < size && write[i + run] == CmdNop) ++run;
      const size_t fillers = options.dropPacketFillers ? PacketFillers(write, i + run, run, table) : 0;
      const size_t waits = run - fillers;
      if (options.collapseNops) {
        // A run made up of fillers alone prints nothing.
        if (waits > 0) lines.push_back(waits == 1 ? info->name : info->name + " x" + std::to_string(waits));
      } else {
        for (size_t k = 0; k < waits; ++k) lines.push_back(info->name);
      }
      i += run;
      continue;
    }

    std::string line = info->name;
    const OpcodeInfo* command = info;
    size_t firstArgument = 1;
    if (table.HasSubcodes(opcode)) {
      if (i + 1 >= size) {
        lines.push_back("?? truncated " + line);
        break;
      }
      // An unlisted sub-code of an opcode with a length of its own, such as CmdSetting, is no
      // error: the opcode's entry stays in force and the sub-code is printed as its first
      // argument.
      const uint8_t sub = write[i + 1];
      if (const OpcodeInfo* subInfo = table.FindSubcode(opcode, sub)) {
        command = subInfo;
        firstArgument = 2;
        line += ' ';
        line += subInfo->name.empty() ? std::to_string(sub) : subInfo->name;
      } else if (info->length == 0) {
        // The length depends on a sub-code this table does not know.
        lines.push_back("?? " + line + " " + std::to_string(sub));
        // Steps over the opcode and the sub-code, the two bytes that are known to belong together.
        i += 2;
        continue;
      }
    }

    // At least 1, so that the loop moves forward whatever length an entry has.
    const size_t length = static_cast<size_t>(std::max(command->length, 1));
    if (i + length > size) {
      lines.push_back("?? truncated " + line);
      break;
    }
    if (command->render) {
      // The line is taken as it is, and only the command bytes are skipped: a rendered entry's
      // data count is not looked at.
      lines.push_back(command->render(&write[i]));
      i += length;
      continue;
    }
    for (size_t k = firstArgument; k < length; ++k) {
      const size_t index = k - firstArgument;
      // Arguments beyond the end of the format string are printed in decimal.
      const char format = index < command->argFormat.size() ? command->argFormat[index] : 'd';
      AppendArgument(line, format, write[i + k]);
    }

    const int wanted = command->dataCount ? command->dataCount(&write[i]) : command->dataBytes;
    const size_t dataStart = i + length;
    size_t dataCount = 0;
    if (wanted > 0) {
      // The length check above keeps dataStart within the write, so the subtraction cannot wrap
      // below zero.
      dataCount = std::min(static_cast<size_t>(wanted), size - dataStart);
      if (dataCount < static_cast<size_t>(wanted)) {
        // A 40-byte write that holds one SettingFpgaData command has 4 command bytes and 36 of its
        // 60 data bytes, and reads "+36 of 60 data".
        line = "?? truncated " + line + " +" + std::to_string(dataCount) + " of " +
               std::to_string(wanted) + " data";
      } else {
        line += " +" + std::to_string(wanted) + " data";
      }
      if (options.showData) {
        line += ':';
        for (size_t k = 0; k < dataCount; ++k) {
          // Room for a space, two hex digits and the terminating zero.
          char text[4];
          std::snprintf(text, sizeof text, " %02X", write[dataStart + k]);
          line += text;
        }
      }
    }
    lines.push_back(std::move(line));
    // After truncated data this equals the size of the write, which ends the loop.
    i = dataStart + dataCount;
  }
  return lines;
}

std::vector<std::string> DecodeWrites(const std::vector<std::vector<uint8_t>>& writes,
                                      const OpcodeTable& table, const DecodeOptions& options) {
  std::vector<std::string> lines;
  for (size_t w = 0; w < writes.size(); ++w) {
    if (w > 0) lines.push_back("--- flush");
    // Each write is decoded on its own, so a command split over two writes shows as truncated in
    // the first, and its remainder is read as new commands.
    auto decoded = DecodeWrite(writes[w], table, options);
    lines.insert(lines.end(), decoded.begin(), decoded.end());
  }
  return lines;
}

std::vector<std::string> DecodeExchanges(const std::vector<BulkExchange>& exchanges,
                                         const OpcodeTable& table, const DecodeOptions& options) {
  std::vector<std::string> lines;
  // A read already separates the writes around it, so it clears this flag and no flush line
  // follows it.
  bool previousWasWrite = false;
  for (const auto& exchange : exchanges) {
    if (exchange.kind == BulkExchange::Kind::Read) {
      std::string line = "--- read " + std::to_string(exchange.requested);
      // A short read shows both counts, so a trace comparison also catches a wrong number of bytes
      // received.
      if (static_cast<int64_t>(exchange.bytes.size()) != exchange.requested) {
        line += " (got " + std::to_string(exchange.bytes.size()) + ")";
      }
      lines.push_back(std::move(line));
      previousWasWrite = false;
      continue;
    }
    if (previousWasWrite) lines.push_back("--- flush");
    auto decoded = DecodeWrite(exchange.bytes, table, options);
    lines.insert(lines.end(), decoded.begin(), decoded.end());
    previousWasWrite = true;
  }
  return lines;
}

std::string JoinTrace(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace qeltest
