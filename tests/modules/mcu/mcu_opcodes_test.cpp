// The decoder's tables of this family's designs name the product's opcodes: a
// value wrong on either side shows here.
#include <gtest/gtest.h>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/mcu/mcu_designs.h"
#include "modules/mcu/stk6000.h"
#include "support/mcu_design_opcodes.h"

namespace {

// Takes whatever the product code has queued in commandBuffer and decodes it with the design's
// table plus the core opcodes. Zeroing commandLength empties the queue without sending it, so each
// group below starts at offset 0 and sees only its own commands.
std::vector<std::string> Decoded(const qeltest::OpcodeTable& design) {
  std::vector<uint8_t> bytes(commandBuffer, commandBuffer + commandLength);
  commandLength = 0;
  return qeltest::DecodeWrite(bytes, qeltest::WithCore(design));
}

TEST(McuDesignOpcodes, TheDecoderNamesTheProductsOpcodes) {
  commandLength = 0;
  ShiftOutBits(0xAB, 5);
  ShiftInBits(8);
  // The whole byte 0xAB comes back although only 5 bits are asked for: the count travels as a
  // parameter of its own and the data byte is not masked.
  EXPECT_EQ(Decoded(qeltest::SerialShiftOpcodes()), (std::vector<std::string>{"ShiftOut 0xAB 5", "ShiftIn 8"}));
  // The size checks pin each table, so an opcode added there without a matching check here makes
  // the test fail.
  EXPECT_EQ(qeltest::SerialShiftOpcodes().Entries().size(), 2u);

  PutCommandPair(mcu::CmdUartSend, 0x7F);
  PutCommandByte(mcu::CmdUartReceive);
  // UartSetup is one opcode with four parameter bytes; a table with another length would decode
  // the rest as further commands.
  for (uint8_t byte : {static_cast<uint8_t>(mcu::CmdUartSetup), uint8_t{0}, uint8_t{62}, uint8_t{0}, uint8_t{0}}) {
    PutCommandByte(byte);
  }
  EXPECT_EQ(Decoded(qeltest::UartBridgeOpcodes()),
            (std::vector<std::string>{"UartSend 0x7F", "UartReceive", "UartSetup 0 62 0 0"}));
  EXPECT_EQ(qeltest::UartBridgeOpcodes().Entries().size(), 3u);
  EXPECT_TRUE(qeltest::PortDesignOpcodes().Entries().empty());

  PutCommandPair(mcu::CmdSonixShift, 0x33);
  PutCommandPair(mcu::CmdSerialSetupA, 8);
  PutCommandPair(mcu::CmdSerialSetupB, 8);
  EXPECT_EQ(Decoded(qeltest::SonixSerialOpcodes()), (std::vector<std::string>{"SonixShift 0x33", "SetupA 8", "SetupB 8"}));
  EXPECT_EQ(qeltest::SonixSerialOpcodes().Entries().size(), 3u);
  // This table is checked by its size alone.
  EXPECT_EQ(qeltest::Jtag430Opcodes().Entries().size(), 2u);

  PutCommandPair(mcu::CmdStkLoadByte, 0x7C);
  for (uint8_t opcode : {mcu::CmdStkSendByte, mcu::CmdStkSendReadByte, mcu::CmdStkClockLow, mcu::CmdStkClockHigh,
                         mcu::CmdStkDataLow, mcu::CmdStkDataHigh}) {
    PutCommandByte(opcode);
  }
  EXPECT_EQ(Decoded(qeltest::Stk6000Opcodes()), (std::vector<std::string>{"LoadByte 0x7C", "SendByte", "SendReadByte",
                                                                        "ClockLow", "ClockHigh", "DataLow", "DataHigh"}));
  EXPECT_EQ(qeltest::Stk6000Opcodes().Entries().size(), 7u);
}

}  // namespace
