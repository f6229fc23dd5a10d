/*
 * Feeds hand-written command bytes to the stream decoder and compares the trace lines that come
 * back. Expected text is spelled out in rows, while one test walks the core opcode table itself,
 * so a new entry there is checked without a new row. Several tests append a known command after
 * the one under test: a wrong length would swallow or split it and change the trace. Design tables
 * are built locally and joined to the core table with WithCore, and the last test covers copying,
 * moving and merging of tables.
 */
#include "support/stream_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/protocol/command_stream.h"

namespace {

using qeltest::BulkExchange;
using qeltest::CoreOpcodes;
using qeltest::DecodeExchanges;
using qeltest::DecodeWrite;
using qeltest::DecodeWrites;
using qeltest::JoinTrace;
using qeltest::OpcodeInfo;
using qeltest::OpcodeTable;
using Bytes = std::vector<uint8_t>;

// Every core command, written as the stream helpers put it, and the line the
// trace must show for it. The names are the enumerators of command_stream.h.
struct CoreRow {
  Bytes bytes;
  const char* line;
};

// A setting is four bytes, and its last byte is left out of the line when it is zero, so
// {CmdSetting, SettingVppLevel, 120, 0} ends at 120. Pin, register and setting operands print in
// decimal (0x83 as 131, 0x9F as 159), those of the ports and CmdReadMemoryByte as two hex digits.
const CoreRow kCoreRows[] = {
    {{CmdNop}, "CmdNop"},
    {{CmdSampleBus}, "CmdSampleBus"},
    {{CmdSampleLines}, "CmdSampleLines"},
    {{CmdSamplePins}, "CmdSamplePins"},
    {{CmdReply64}, "CmdReply64"},
    {{CmdPinHigh, 21}, "CmdPinHigh 21"},
    {{CmdPinLow, 40}, "CmdPinLow 40"},
    {{CmdWriteRegister, 18, 0x83}, "CmdWriteRegister 18 131"},
    {{CmdReadRegister, 9}, "CmdReadRegister 9"},
    {{CmdRequestInfo}, "CmdRequestInfo"},
    {{CmdPort0, 0x00}, "CmdPort0 0x00"},
    {{CmdPort1, 0x7F}, "CmdPort1 0x7F"},
    {{CmdPort2, 0xFF}, "CmdPort2 0xFF"},
    {{CmdPort3, 0x34}, "CmdPort3 0x34"},
    {{CmdPort4, 0x0A}, "CmdPort4 0x0A"},
    {{CmdPort5, 0x01}, "CmdPort5 0x01"},
    {{CmdReadPin, 31}, "CmdReadPin 31"},
    {{CmdWaitPulse}, "CmdWaitPulse"},
    {{CmdWait100us}, "CmdWait100us"},
    {{CmdWait1ms}, "CmdWait1ms"},
    {{CmdWait10ms}, "CmdWait10ms"},
    {{CmdWaitLong}, "CmdWaitLong"},
    {{CmdWait50us}, "CmdWait50us"},
    {{CmdReply256}, "CmdReply256"},
    {{CmdReadMemoryByte, 0x01, 0xF0}, "CmdReadMemoryByte 0x01 0xF0"},
    {{CmdSetting, SettingNewDevice, 0, 0}, "CmdSetting SettingNewDevice 0"},
    {{CmdSetting, SettingIdentify, 0, 0}, "CmdSetting SettingIdentify 0"},
    {{CmdSetting, SettingVppLevel, 120, 0}, "CmdSetting SettingVppLevel 120"},
    {{CmdSetting, SettingVccLevel, 50, 0}, "CmdSetting SettingVccLevel 50"},
    {{CmdSetting, SettingVppPin, 0x9F, 0}, "CmdSetting SettingVppPin 159"},
    {{CmdSetting, SettingVccPin, 40, 0}, "CmdSetting SettingVccPin 40"},
    {{CmdSetting, SettingGndPin, 20, 0}, "CmdSetting SettingGndPin 20"},
    {{CmdSetting, SettingClockPin, 19, 0}, "CmdSetting SettingClockPin 19"},
    {{CmdSetting, SettingBusMode, 7, 0}, "CmdSetting SettingBusMode 7"},
    {{CmdSetting, SettingPinRelease, 18, 0}, "CmdSetting SettingPinRelease 18"},
    {{CmdSetting, SettingPinDrive, 18, 0}, "CmdSetting SettingPinDrive 18"},
    {{CmdSetting, SettingWaitPinHigh, 3, 20}, "CmdSetting SettingWaitPinHigh 3 20"},
    {{CmdSetting, SettingPowerStatus, 0, 0}, "CmdSetting SettingPowerStatus 0"},
    {{CmdSetting, SettingVppTestPin, 1, 0}, "CmdSetting SettingVppTestPin 1"},
    {{CmdSetting, SettingFpgaBegin, 0, 0}, "CmdSetting SettingFpgaBegin 0"},
    {{CmdSetting, SettingFpgaStatus, 0, 0}, "CmdSetting SettingFpgaStatus 0"},
    {{CmdSetting, SettingProgrammerState, 0, 0}, "CmdSetting SettingProgrammerState 0"},
    {{CmdSetting, SettingPullUps, 1, 0}, "CmdSetting SettingPullUps 1"},
    {{CmdSetting, SettingVpp2Pin, 2, 0}, "CmdSetting SettingVpp2Pin 2"},
    {{CmdSetting, SettingPinDrivers, 1, 0}, "CmdSetting SettingPinDrivers 1"},
    // A stray non-zero 4th byte is shown; an unnamed id is shown as a number.
    {{CmdSetting, SettingVppLevel, 120, 9}, "CmdSetting SettingVppLevel 120 9"},
    {{CmdSetting, 99, 5, 0}, "CmdSetting 99 5"},
    {{CmdExtended, ExtFlashSlot, 4}, "CmdExtended 26 4"},
    {{CmdExtended, 11}, "CmdExtended 11"},
    {{CmdExtended, 15, 1}, "CmdExtended 15 1"},
    {{CmdExtended, 24, 1, 2}, "CmdExtended 24 1 2"},
};

Bytes WithData(Bytes bytes, size_t count) {
  bytes.insert(bytes.end(), count, 0x5A);
  return bytes;
}

TEST(StreamDecoder, EachCoreCommandDecodesToItsLineAndConsumesExactlyItsBytes) {
  for (const CoreRow& row : kCoreRows) {
    SCOPED_TRACE(row.line);
    // A wait after the command shows that the command took exactly its own bytes.
    Bytes write = row.bytes;
    write.push_back(CmdWait10ms);
    EXPECT_EQ(JoinTrace(DecodeWrite(write)), std::string(row.line) + "\nCmdWait10ms\n");
  }
}

TEST(StreamDecoder, CommandsWithDataConsumeTheirData) {
  // The data length can depend on an operand: pin map blocks 1, 2 and 3 carry 59, 56 and 36 bytes.
  // A decoder using one fixed count would read CmdWait1ms as data or show leftover 0x5A bytes as
  // commands.
  const CoreRow rows[] = {
      {WithData({CmdExtended, ExtUploadBlock, 1, 44}, 60), "CmdExtended 21 1 44 +60 data"},
      {WithData({CmdSetting, SettingFpgaData, 0, 0}, 60), "CmdSetting SettingFpgaData 0 +60 data"},
      {WithData({CmdSetting, SettingPinMapBlock, 1, 0}, 59), "CmdSetting SettingPinMapBlock 1 +59 data"},
      {WithData({CmdSetting, SettingPinMapBlock, 2, 0}, 56), "CmdSetting SettingPinMapBlock 2 +56 data"},
      {WithData({CmdSetting, SettingPinMapBlock, 3, 0}, 36), "CmdSetting SettingPinMapBlock 3 +36 data"},
  };
  for (const CoreRow& row : rows) {
    SCOPED_TRACE(row.line);
    Bytes write = row.bytes;
    write.push_back(CmdWait1ms);
    EXPECT_EQ(JoinTrace(DecodeWrite(write)), std::string(row.line) + "\nCmdWait1ms\n");
  }
}

// Walks the table itself: every entry, given its own length and data, decodes to
// one line that starts with its name and is followed by the next command.
TEST(StreamDecoder, EveryCoreTableRowIsSelfConsistent) {
  const OpcodeTable& table = CoreOpcodes();
  // ASSERT_EQ in here returns from the lambda only, so one bad entry does not stop the walk over
  // the rest.
  auto check = [](const std::string& row, const Bytes& command, const OpcodeInfo& info,
                  const std::string& name) {
    SCOPED_TRACE(row);
    // dataCount, when set, wins over the fixed dataBytes and works the length out from the
    // command's own bytes, which must therefore be filled in before this call.
    const int data = info.dataCount ? info.dataCount(command.data()) : info.dataBytes;
    Bytes write = WithData(command, static_cast<size_t>(data));
    write.push_back(CmdWaitLong);
    const auto lines = DecodeWrite(write, CoreOpcodes(), {.collapseNops = false});
    ASSERT_EQ(lines.size(), 2u) << JoinTrace(lines);
    // rfind with position 0 can match only at the start, which makes it a prefix test; operands
    // and the data count may follow the name.
    EXPECT_EQ(lines[0].rfind(name, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "CmdWaitLong");
  };
  for (const auto& [opcode, info] : table.Entries()) {
    if (info.length == 0) continue;  // length given by sub-codes
    Bytes command(static_cast<size_t>(info.length), 1);
    command[0] = opcode;
    check("opcode " + std::to_string(opcode), command, info, info.name);
  }
  for (const auto& [opcode, subs] : table.Subcodes()) {
    for (const auto& [sub, info] : subs) {
      // A sub-code's length counts the opcode and the sub-code byte, so it has to be at least 2
      // for the two writes below. Any further operands stay 1.
      Bytes command(static_cast<size_t>(info.length), 1);
      command[0] = opcode;
      command[1] = sub;
      const std::string name = table.Find(opcode)->name + " " +
                               (info.name.empty() ? std::to_string(sub) : info.name);
      check("opcode " + std::to_string(opcode) + " sub " + std::to_string(sub), command, info,
            name);
    }
  }
}

TEST(StreamDecoder, NopRunsCollapseUnlessAskedNotTo) {
  // The run of three becomes one line with its count, while the single CmdNop at the end stays
  // plain. Uncollapsed, the eight bytes are six commands: two pin commands of two bytes and four
  // CmdNop.
  const Bytes write = {CmdPinHigh, 1, CmdNop, CmdNop, CmdNop, CmdPinLow, 1, CmdNop};
  EXPECT_EQ(JoinTrace(DecodeWrite(write)),
            "CmdPinHigh 1\n"
            "CmdNop x3\n"
            "CmdPinLow 1\n"
            "CmdNop\n");
  EXPECT_EQ(DecodeWrite(write, CoreOpcodes(), {.collapseNops = false}).size(), 6u);
}

TEST(StreamDecoder, UnknownAndTruncatedCommandsShowUp) {
  // Decoding goes on after an unknown command: 0x5C costs one byte, CmdExtended 99 costs two, and
  // the CmdWait1ms behind each is still found. A truncated command takes the rest of the write,
  // and its line names as much as could be recognised, down to how many data bytes arrived (2 of
  // 60).
  const struct {
    Bytes write;
    const char* trace;
  } rows[] = {
      {{0x5C, CmdWait1ms}, "?? 0x5C\nCmdWait1ms\n"},
      {{CmdPinHigh}, "?? truncated CmdPinHigh\n"},
      {{CmdSetting, SettingVppLevel, 120}, "?? truncated CmdSetting SettingVppLevel\n"},
      {{CmdExtended}, "?? truncated CmdExtended\n"},
      {{CmdExtended, 99, CmdWait1ms}, "?? CmdExtended 99\nCmdWait1ms\n"},
      {{CmdExtended, ExtUploadBlock, 0, 0, 1, 2}, "?? truncated CmdExtended 21 0 0 +2 of 60 data\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.trace);
    EXPECT_EQ(JoinTrace(DecodeWrite(row.write)), row.trace);
  }
}

TEST(StreamDecoder, DesignTablesAddOpcodesAndSubcodes) {
  OpcodeTable design;
  design.Add(0x21, {"BusPut", 2, 0, "x"})
      .Add(0x22, {"BusSample"})
      .AddSubcode(CmdExtended, 13, {"JtagShift", 3, 2});
  // Splits as 2 + 1 + 5 + 3 bytes: BusPut with 0xA5, BusSample, JtagShift with operand 8 and data
  // 0xDE 0xAD, then the core's sub-code 26, which must survive the design adding 13 under the same
  // opcode.
  const Bytes write = {0x21, 0xA5, 0x22, CmdExtended, 13, 8, 0xDE, 0xAD, CmdExtended, 26, 1};
  EXPECT_EQ(JoinTrace(DecodeWrite(write, qeltest::WithCore(design))),
            "BusPut 0xA5\n"
            "BusSample\n"
            "CmdExtended JtagShift 8 +2 data\n"
            "CmdExtended 26 1\n");
  // The core table alone does not know the design's opcodes.
  EXPECT_EQ(DecodeWrite({0x22}), std::vector<std::string>{"?? 0x22"});
}

// A rendered sub-code names the whole command; the opcode's other sub-codes keep
// the plain form.
TEST(StreamDecoder, ARenderedSubcodeNamesTheWholeCommand) {
  OpcodeInfo line("ControlLine", 3);
  line.render = [](const uint8_t* command) {
    return "line " + std::to_string(command[2] & 0x7F) + ((command[2] & 0x80) ? " high" : " low");
  };
  OpcodeTable design;
  design.AddSubcode(CmdWriteRegister, 18, line);
  const Bytes write = {CmdWriteRegister, 18, 0x82, CmdWriteRegister, 27, 0, CmdWriteRegister, 18, 7, CmdNop};
  EXPECT_EQ(JoinTrace(DecodeWrite(write, qeltest::WithCore(design))),
            "line 2 high\n"
            "CmdWriteRegister 27 0\n"
            "line 7 low\n"
            "CmdNop\n");
}

TEST(StreamDecoder, DataBytesCanBeShown) {
  const Bytes write = WithData({CmdSetting, SettingPinMapBlock, 3, 0}, 36);
  const auto lines = DecodeWrite(write, CoreOpcodes(), {.showData = true});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 52), "CmdSetting SettingPinMapBlock 3 +36 data: 5A 5A 5A 5");
}

TEST(StreamDecoder, WritesAndReadsAreSeparatedByMarkers) {
  const std::vector<Bytes> writes = {{CmdPinHigh, 2}, {CmdWait10ms}, {CmdReply64}};
  EXPECT_EQ(JoinTrace(DecodeWrites(writes)),
            "CmdPinHigh 2\n--- flush\nCmdWait10ms\n--- flush\nCmdReply64\n");

  // The number after the kind is the size asked for, printed for reads; the count received is
  // added for the short read of 63 and left out for the full 512. A read's own line separates it
  // from its neighbours, so no flush marker appears beside it.
  const std::vector<BulkExchange> exchanges = {
      {BulkExchange::Kind::Write, 2, {CmdPinHigh, 2}},
      {BulkExchange::Kind::Write, 1, {CmdReply64}},
      {BulkExchange::Kind::Read, 64, Bytes(63)},
      {BulkExchange::Kind::Read, 512, Bytes(512)},
      {BulkExchange::Kind::Write, 1, {CmdWait1ms}},
  };
  EXPECT_EQ(JoinTrace(DecodeExchanges(exchanges)),
            "CmdPinHigh 2\n--- flush\nCmdReply64\n--- read 64 (got 63)\n--- read 512\nCmdWait1ms\n");
}

}  // namespace

namespace {

// The packet rule's fillers against CmdNop waits: only the fillers before a command
// pushed to a 64-byte boundary are left out.
TEST(StreamDecoderFillers, OnlyThePacketRulesFillersAreLeftOut) {
  qeltest::DecodeOptions options;
  options.dropPacketFillers = true;
  struct Case {
    const char* what;
    int waitsBefore;  // CmdWait1ms from the start of the write
    int nops;         // CmdNop bytes after them
    Bytes command;    // what follows the CmdNop bytes
    std::vector<std::string> lines;
  };
  // Offsets decide what counts as filler. Four bytes at offset 62 would cross 64, so both CmdNop
  // go. A two-byte command fits at 60, 61 and 62 but not at 63, so of four CmdNop only the last is
  // filler. A one-byte command fits at any offset, so the three before it stay.
  const Case cases[] = {
      {"two fillers before a quad", 62, 2, {CmdSetting, SettingVccPin, 40, 0}, {"CmdSetting SettingVccPin 40"}},
      {"waits and one filler", 60, 4, {CmdPinHigh, 21}, {"CmdNop x3", "CmdPinHigh 21"}},
      {"waits inside a packet", 10, 3, {CmdPinHigh, 21}, {"CmdNop x3", "CmdPinHigh 21"}},
      {"waits before a one-byte command", 61, 3, {CmdWait10ms}, {"CmdNop x3", "CmdWait10ms"}},
      {"waits at the end of the write", 61, 3, {}, {"CmdNop x3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Parentheses pick the count-and-value constructor; braces would list two elements instead.
    // CmdWait1ms is one byte long, so the count is also the offset of the first CmdNop.
    Bytes write(static_cast<size_t>(c.waitsBefore), CmdWait1ms);
    write.insert(write.end(), static_cast<size_t>(c.nops), CmdNop);
    write.insert(write.end(), c.command.begin(), c.command.end());
    std::vector<std::string> lines = DecodeWrite(write, CoreOpcodes(), options);
    lines.erase(lines.begin(), lines.begin() + c.waitsBefore);
    EXPECT_EQ(lines, c.lines);
  }
}

// A table copied, moved or assigned finds its own entries, whatever becomes of
// the table it came from (the lookup by opcode points into the table itself).
TEST(StreamDecoder, ACopiedOrMovedTableFindsItsOwnEntries) {
  const auto make = [] {
    OpcodeTable table;
    // 0x21 has an entry without sub-codes and 0x30 only a sub-code, so check can tell the two
    // lookups apart.
    table.Add(0x21, {"BusPut", 2, 0, "x"}).AddSubcode(0x30, 5, {"Five", 2});
    return table;
  };
  const auto check = [](const OpcodeTable& table, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_NE(table.Find(0x21), nullptr);
    EXPECT_EQ(table.Find(0x21)->name, "BusPut");
    EXPECT_EQ(table.Find(0x22), nullptr);
    EXPECT_TRUE(table.HasSubcodes(0x30));
    EXPECT_FALSE(table.HasSubcodes(0x21));
    ASSERT_NE(table.FindSubcode(0x30, 5), nullptr);
    EXPECT_EQ(table.FindSubcode(0x30, 5)->name, "Five");
    EXPECT_EQ(table.FindSubcode(0x30, 6), nullptr);
  };
  // Held by pointer so that the source can be destroyed before the checks run; a lookup still
  // pointing into it would then no longer find live entries.
  auto source = std::make_unique<OpcodeTable>(make());
  const OpcodeTable copied(*source);
  OpcodeTable assigned;
  // Assignment has to replace this entry, not add to it: check expects 0x22 to be absent.
  assigned.Add(0x22, {"Gone"});
  assigned = *source;
  OpcodeTable moved(std::move(*source));
  OpcodeTable moveAssigned;
  moveAssigned = make();
  source.reset();
  check(copied, "copied");
  check(assigned, "assigned");
  check(moved, "moved");
  check(moveAssigned, "move-assigned");
  // A table merged into another is found there after its source is gone.
  OpcodeTable merged;
  {
    const OpcodeTable design = make();
    merged.Merge(design);
  }
  check(merged, "merged");
}

}  // namespace
