// The decoder's tables of the memory designs name the product's opcodes with the
// forms of the designs' command tables: a value or a length wrong on either side
// shows here. The tables themselves are checked too: no design opcode takes the
// place of a core one, and every design file belongs to one design.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "modules/memory/memory_designs.h"
#include "support/memory_design_opcodes.h"
#include "support/pic_design_opcodes.h"

namespace {

// Compares the opcode tables that the test decoder uses with the command constants of the product,
// and checks the tables for consistency. Expected rows of type Named go through ExpectNames, which
// demands that a table holds these opcodes and no others. A second test pins the bit order of the
// low address byte. The last one walks the tables of the memory and PIC families, looking for
// clashes with the core opcodes, for repeated names and for design files with more than one owner.
struct Named {
  uint8_t opcode;
  const char* decoderName;
  int length;  // 1 single, 2 pair, 3 triple, 4 quad
};

// The size check and the lookups work together: the lookups find a missing or altered entry, the
// size finds one the list does not mention. Two product constants with the same value fail as
// well, because both look up the same entry and its name can match only one of them.
void ExpectNames(const qeltest::OpcodeTable& table, std::initializer_list<Named> names) {
  EXPECT_EQ(table.Entries().size(), names.size());
  for (const Named& named : names) {
    const qeltest::OpcodeInfo* info = table.Find(named.opcode);
    // A missing opcode ends only this helper, before info is dereferenced; the calling test goes
    // on with its next table.
    ASSERT_NE(info, nullptr) << named.decoderName;
    EXPECT_EQ(info->name, named.decoderName);
    EXPECT_EQ(info->length, named.length) << named.decoderName;
    EXPECT_EQ(info->dataBytes, 0) << named.decoderName;
  }
}

TEST(MemoryDesignOpcodes, TheDecoderNamesTheProductsOpcodes) {
  using namespace memory;
  ExpectNames(qeltest::UniversalParallelOpcodes(), {{CmdParReadBlock, "ParReadBlock", 1},
                                                    {CmdParNextAddress, "ParNextAddress", 1},
                                                    {CmdParCommandWriteA, "ParCommandWriteA", 2},
                                                    {CmdParCommandWriteB, "ParCommandWriteB", 2},
                                                    {CmdParStrobePin35, "ParStrobePin35", 1},
                                                    {CmdParStrobePin33, "ParStrobePin33", 1},
                                                    {CmdParStrobePin5, "ParStrobePin5", 1},
                                                    {CmdParStrobePin7, "ParStrobePin7", 1},
                                                    {CmdParPageByte, "ParPageByte", 2}});
  // Lengths do not carry over between like-named opcodes: FbusReadBlock is a pair, while
  // ParReadBlock and FwhReadBlock are single bytes.
  ExpectNames(qeltest::FlashBusOpcodes(), {{CmdFbusReadBlock, "FbusReadBlock", 2},
                                           {CmdFbusProgramWord, "FbusProgramWord", 3},
                                           {CmdFbusProgramByte, "FbusProgramByte", 2},
                                           {CmdFbusSetup, "FbusSetup", 2},
                                           {CmdFbusDriveWord, "FbusDriveWord", 3},
                                           {CmdFbusNextAddress, "FbusNextAddress", 1},
                                           {CmdFbusProgramWord28F, "FbusProgramWord28F", 3},
                                           {CmdFbusProgramByte28F, "FbusProgramByte28F", 2}});
  ExpectNames(qeltest::FirmwareHubOpcodes(), {{CmdFwhReadBlock, "FwhReadBlock", 1},
                                              {CmdFwhProgramByteLpc, "FwhProgramByteLpc", 2},
                                              {CmdFwhProgramByte, "FwhProgramByte", 2},
                                              {CmdFwhWriteAt, "FwhWriteAt", 2}});
  ExpectNames(qeltest::SerialSetupOpcodes(),
              {{CmdSerialSetupA, "SerialSetupA", 2}, {CmdSerialSetupB, "SerialSetupB", 2}});
  ExpectNames(qeltest::I2cOpcodes(), {{CmdI2cStart, "I2cStart", 1},
                                      {CmdI2cAckClock, "I2cAckClock", 1},
                                      {CmdI2cSendByte, "I2cSendByte", 2},
                                      {CmdI2cReceiveByte, "I2cReceiveByte", 1},
                                      {CmdSerialSetupA, "SerialSetupA", 2},
                                      {CmdSerialSetupB, "SerialSetupB", 2}});
  ExpectNames(qeltest::SpiOpcodes(), {{CmdSpiSend, "SpiSend", 2},
                                      {CmdSpiReceive, "SpiReceive", 1},
                                      {CmdSerialSetupA, "SerialSetupA", 2},
                                      {CmdSerialSetupB, "SerialSetupB", 2}});
  // An empty table is the expected result here: this design adds no opcodes, and its bus is worked
  // with core commands such as CmdPinHigh and CmdPinLow.
  EXPECT_TRUE(qeltest::MicrowireOpcodes().Entries().empty());
  ExpectNames(qeltest::ThreeWireOpcodes(), {{CmdThreeWireSend, "ThreeWireSend", 2},
                                            {CmdThreeWireReceive, "ThreeWireReceive", 1},
                                            {CmdSerialSetupA, "SerialSetupA", 2},
                                            {CmdSerialSetupB, "SerialSetupB", 2}});
  EXPECT_TRUE(qeltest::LineDrivenOpcodes().Entries().empty());
}

TEST(MemoryDesignOpcodes, TheLowAddressByteGoesOutReversed) {
  EXPECT_EQ(memory::ReversedAddressLow(0x01), 0x80);
  EXPECT_EQ(memory::ReversedAddressLow(0x80), 0x01);
  // Only the low byte counts: 0x45 is 0100 0101, which reversed is 1010 0010, or 0xA2. The higher
  // address bits are dropped.
  EXPECT_EQ(memory::ReversedAddressLow(0x12345), 0xA2);
  EXPECT_EQ(memory::ReversedAddressLow(0xFF), 0xFF);
}

// Every design table of the memory and PIC families: no opcode of a design is a
// core opcode, names are unique, forms are 1 to 4 bytes; every design file
// belongs to exactly one design.
TEST(DesignTables, StayClearOfTheCoreAndOfEachOther) {
  std::vector<std::pair<std::string, const qeltest::OpcodeTable*>> tables;
  // The table addresses are used after this loop has ended, so opcodes() must return a reference
  // to a table that outlives it.
  for (const qeltest::MemoryDesign& design : qeltest::MemoryDesigns()) tables.emplace_back(design.name, &design.opcodes());
  tables.emplace_back("PIC serial", &qeltest::PicSerialOpcodes());
  tables.emplace_back("PIC parallel", &qeltest::PicParallelOpcodes());
  for (const auto& [name, table] : tables) {
    SCOPED_TRACE(name);
    // A fresh set for each table: a name may recur in different designs, as SerialSetupA does in
    // the I2C, SPI and three-wire tables, but not within one.
    std::set<std::string> names;
    for (const auto& [opcode, info] : table->Entries()) {
      EXPECT_EQ(qeltest::CoreOpcodes().Find(opcode), nullptr) << "opcode " << int(opcode) << " is a core opcode";
      EXPECT_TRUE(names.insert(info.name).second) << info.name;
      EXPECT_GE(info.length, 1);
      EXPECT_LE(info.length, 4);
      EXPECT_TRUE(table->Subcodes().empty());
    }
  }
  // Counts listings, so a file named twice within one design fails just like one shared by two
  // designs. AddDesigns would register such a file more than once.
  std::map<std::string, int> owners;
  for (const qeltest::MemoryDesign& design : qeltest::MemoryDesigns()) {
    for (const std::string& file : design.files) ++owners[file];
  }
  for (const std::string& file : qeltest::PicSerialDesignFiles()) ++owners[file];
  for (const std::string& file : qeltest::PicParallelDesignFiles()) ++owners[file];
  for (const auto& [file, count] : owners) {
    EXPECT_EQ(count, 1) << file;
    // This also rules out an empty file name, which AddDesigns reserves for opcodes that hold
    // whatever design is loaded.
    EXPECT_TRUE(file.ends_with(".bit")) << file;
  }
  EXPECT_EQ(qeltest::PicSerialDesignFiles().size(), 19u);
}

}  // namespace
