// The program's core commands against the command table's own values
// (core_commands.h), with which the stream decoder and the programmer model read
// every stream: a value wrong on either side shows here, and so does a command
// that the decoder would name as another or read with another length.
#include <gtest/gtest.h>

#include <iterator>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "support/core_commands.h"
#include "support/stream_decoder.h"

namespace {

namespace core = qeltest::core;
using qeltest::CoreOpcodes;
using qeltest::OpcodeInfo;

// One shape serves the opcode, setting, register and extended tables. The values are plain ints,
// so enumerators of the program's types and of core_commands.h compare as numbers. The register
// rows carry a length of 0 that no check reads.
struct Row {
  int program;  // the program's enumerator
  int table;    // the command table's value
  const char* name;
  int length;  // bytes, the opcode (and the sub-code) included; 0: by sub-code
};

// Each row is checked twice: the program's enumerator against the table's number, then the
// decoder's entry for that number against the name and length expected here.
TEST(CoreCommands, TheProgramsOpcodesHaveTheCommandTablesValues) {
  const Row rows[] = {
      {CmdNop, core::CmdNop, "CmdNop", 1},
      {CmdSampleBus, core::CmdSampleBus, "CmdSampleBus", 1},
      {CmdSampleLines, core::CmdSampleLines, "CmdSampleLines", 1},
      {CmdSamplePins, core::CmdSamplePins, "CmdSamplePins", 1},
      {CmdReply64, core::CmdReply64, "CmdReply64", 1},
      {CmdPinHigh, core::CmdPinHigh, "CmdPinHigh", 2},
      {CmdPinLow, core::CmdPinLow, "CmdPinLow", 2},
      {CmdWriteRegister, core::CmdWriteRegister, "CmdWriteRegister", 3},
      {CmdReadRegister, core::CmdReadRegister, "CmdReadRegister", 2},
      {CmdRequestInfo, core::CmdRequestInfo, "CmdRequestInfo", 1},
      {CmdSetting, core::CmdSetting, "CmdSetting", 4},
      {CmdPort0, core::CmdPort0, "CmdPort0", 2},
      {CmdPort1, core::CmdPort1, "CmdPort1", 2},
      {CmdPort2, core::CmdPort2, "CmdPort2", 2},
      {CmdPort3, core::CmdPort3, "CmdPort3", 2},
      {CmdPort4, core::CmdPort4, "CmdPort4", 2},
      {CmdPort5, core::CmdPort5, "CmdPort5", 2},
      {CmdReadPin, core::CmdReadPin, "CmdReadPin", 2},
      {CmdWaitPulse, core::CmdWaitPulse, "CmdWaitPulse", 1},
      {CmdWait100us, core::CmdWait100us, "CmdWait100us", 1},
      {CmdWait1ms, core::CmdWait1ms, "CmdWait1ms", 1},
      {CmdWait10ms, core::CmdWait10ms, "CmdWait10ms", 1},
      {CmdWaitLong, core::CmdWaitLong, "CmdWaitLong", 1},
      {CmdWait50us, core::CmdWait50us, "CmdWait50us", 1},
      {CmdReply256, core::CmdReply256, "CmdReply256", 1},
      {CmdExtended, core::CmdExtended, "CmdExtended", 0},
      {CmdReadMemoryByte, core::CmdReadMemoryByte, "CmdReadMemoryByte", 3},
  };
  // The count closes the comparison from the other side. An opcode added to the decoder alone
  // would pass every row below, and only the differing sizes show it.
  EXPECT_EQ(CoreOpcodes().Entries().size(), std::size(rows));
  for (const Row& row : rows) {
    // The checks below sit on the same source lines for every row, so a failure needs the trace to
    // tell which command it belongs to.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.program, row.table);
    // The lookup goes by the program's value, not the table's. Were CmdWait1ms 0x1B in the
    // program, this would find the entry for 0x1B, and the name check would fail along with the
    // value check.
    const OpcodeInfo* info = CoreOpcodes().Find(static_cast<uint8_t>(row.program));
    // ASSERT leaves the test at once, because the next lines read through the pointer; the rows
    // after a missing entry are then not checked.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name, row.name);
    EXPECT_EQ(info->length, row.length);
    // No top-level opcode has trailing data of its own. Data blocks belong to sub-codes, such as
    // the 60 bytes after SettingFpgaData.
    EXPECT_EQ(info->dataBytes, 0);
  }
}

// Settings are looked up as sub-codes of CmdSetting. The length is 4 in every row: opcode, setting
// id and two more bytes. Data that follows is counted in dataBytes instead, so a SettingFpgaData
// command takes 4 + 60 = 64 bytes of the stream.
TEST(CoreCommands, TheProgramsSettingIdsHaveTheCommandTablesValues) {
  const Row rows[] = {
      {SettingNewDevice, core::SettingNewDevice, "SettingNewDevice", 4},
      {SettingIdentify, core::SettingIdentify, "SettingIdentify", 4},
      {SettingVppLevel, core::SettingVppLevel, "SettingVppLevel", 4},
      {SettingVccLevel, core::SettingVccLevel, "SettingVccLevel", 4},
      {SettingVppPin, core::SettingVppPin, "SettingVppPin", 4},
      {SettingVccPin, core::SettingVccPin, "SettingVccPin", 4},
      {SettingGndPin, core::SettingGndPin, "SettingGndPin", 4},
      {SettingClockPin, core::SettingClockPin, "SettingClockPin", 4},
      {SettingBusMode, core::SettingBusMode, "SettingBusMode", 4},
      {SettingPinRelease, core::SettingPinRelease, "SettingPinRelease", 4},
      {SettingPinDrive, core::SettingPinDrive, "SettingPinDrive", 4},
      {SettingWaitPinHigh, core::SettingWaitPinHigh, "SettingWaitPinHigh", 4},
      {SettingPowerStatus, core::SettingPowerStatus, "SettingPowerStatus", 4},
      {SettingVppTestPin, core::SettingVppTestPin, "SettingVppTestPin", 4},
      {SettingFpgaBegin, core::SettingFpgaBegin, "SettingFpgaBegin", 4},
      {SettingFpgaData, core::SettingFpgaData, "SettingFpgaData", 4},
      {SettingFpgaStatus, core::SettingFpgaStatus, "SettingFpgaStatus", 4},
      {SettingProgrammerState, core::SettingProgrammerState, "SettingProgrammerState", 4},
      {SettingPullUps, core::SettingPullUps, "SettingPullUps", 4},
      {SettingVpp2Pin, core::SettingVpp2Pin, "SettingVpp2Pin", 4},
      {SettingPinDrivers, core::SettingPinDrivers, "SettingPinDrivers", 4},
      {SettingPinMapBlock, core::SettingPinMapBlock, "SettingPinMapBlock", 4},
  };
  // A new setting in the decoder needs a row here as well, or the sizes differ.
  EXPECT_EQ(CoreOpcodes().Subcodes().at(core::CmdSetting).size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.program, row.table);
    const OpcodeInfo* info = CoreOpcodes().FindSubcode(core::CmdSetting, static_cast<uint8_t>(row.program));
    // This also covers the SettingFpgaData lookup after the loop, which reads its entry without a
    // check of its own: a missing entry has ended the test by then.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name, row.name);
    EXPECT_EQ(info->length, row.length);
  }
  // The bitstream chunk carries 60 bytes.
  EXPECT_EQ(CoreOpcodes().FindSubcode(core::CmdSetting, SettingFpgaData)->dataBytes, 60);
}

// Registers are compared by value only. The extended sub-codes are looked up in the decoder too,
// but without a count, and the two quad sub-codes of core_commands.h have no row.
TEST(CoreCommands, TheProgramsRegistersAndExtendedSubcodesHaveTheTablesValues) {
  const Row registers[] = {
      {RegPullUpControl, core::RegPullUpControl, "RegPullUpControl", 0},
      {RegControlLines, core::RegControlLines, "RegControlLines", 0},
      {RegContactBits, core::RegContactBits, "RegContactBits", 0},
      {RegPinDrivers, core::RegPinDrivers, "RegPinDrivers", 0},
      {RegAuxLines, core::RegAuxLines, "RegAuxLines", 0},
  };
  // The name goes into the message here, as this short loop sets no trace.
  for (const Row& row : registers) EXPECT_EQ(row.program, row.table) << row.name;

  // Lengths count CmdExtended and the sub-code: ExtFlashSlot is 3 for 0x4F, 26 and the slot value,
  // and ExtUploadBlock is 4 with its two offset bytes, the 60 data bytes left out.
  const Row extended[] = {
      {ExtJtagInstructionScan, core::ExtJtagInstructionScan, "ExtJtagInstructionScan", 2},
      {ExtJtagDataScan, core::ExtJtagDataScan, "ExtJtagDataScan", 2},
      {ExtJtagFullBytes, core::ExtJtagFullBytes, "ExtJtagFullBytes", 3},
      {ExtJtagLastBits, core::ExtJtagLastBits, "ExtJtagLastBits", 3},
      {ExtJtagEndScan, core::ExtJtagEndScan, "ExtJtagEndScan", 3},
      {ExtUploadBlock, core::ExtUploadBlock, "ExtUploadBlock", 4},
      {ExtWriteUploadedPage, core::ExtWriteUploadedPage, "ExtWriteUploadedPage", 4},
      {ExtFlashSlot, core::ExtFlashSlot, "ExtFlashSlot", 3},
  };
  for (const Row& row : extended) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.program, row.table);
    const OpcodeInfo* info = CoreOpcodes().FindSubcode(core::CmdExtended, static_cast<uint8_t>(row.program));
    ASSERT_NE(info, nullptr);
    // The decoder's name for a sub-code is not compared in this test; row.name only labels the
    // failure.
    EXPECT_EQ(info->length, row.length);
  }
  // The upload block carries 60 bytes.
  EXPECT_EQ(CoreOpcodes().FindSubcode(core::CmdExtended, ExtUploadBlock)->dataBytes, 60);
}

}  // namespace
