// The PIC designs' opcodes as the product and the decoder name them, and the one
// shared PIC routine, WriteRegister20Fixed.
#include <gtest/gtest.h>

#include "link/protocol/command_stream.h"
#include "modules/pic/pic_designs.h"
#include "pic_module_test.h"

namespace {

using namespace pictest;

TEST(PicDesignOpcodes, TheDecoderNamesTheProductsOpcodes) {
  struct Named {
    uint8_t opcode;
    const char* decoderName;
    int length;
  };
  const Named names[] = {{pic::CmdPicCommand, "PicCommand", 2},
                         {pic::CmdPicReadWord, "PicReadWord", 2},
                         {pic::CmdPicWriteWord, "PicWriteWord", 4},
                         {pic::CmdPicBegin, "PicBegin", 1}};
  const qeltest::OpcodeTable& table = qeltest::PicSerialOpcodes();
  EXPECT_EQ(table.Entries().size(), std::size(names));
  for (const Named& named : names) {
    const qeltest::OpcodeInfo* info = table.Find(named.opcode);
    ASSERT_NE(info, nullptr) << named.decoderName;
    EXPECT_EQ(info->name, named.decoderName);
    EXPECT_EQ(info->length, named.length);
  }
  // The parallel design adds no opcode: its words travel through registers 16, 17.
  EXPECT_TRUE(qeltest::PicParallelOpcodes().Entries().empty());
  EXPECT_EQ(pic::RegPicDataLow, 16);
  EXPECT_EQ(pic::RegPicDataHigh, 17);
  // The PIC18 designs neither: ports, control lines and CmdSamplePins.
  EXPECT_TRUE(qeltest::Pic18Opcodes().Entries().empty());
  // The dsPIC designs one: the high byte of what a REGOUT shifted out.
  const qeltest::OpcodeTable& dsPic = qeltest::DsPicOpcodes();
  EXPECT_EQ(dsPic.Entries().size(), 1u);
  ASSERT_NE(dsPic.Find(pic::CmdDsSampleHigh), nullptr);
  EXPECT_EQ(dsPic.Find(pic::CmdDsSampleHigh)->name, "DsSampleHigh");
  EXPECT_EQ(dsPic.Find(pic::CmdDsSampleHigh)->length, 1);
}

class PicRegister20Test : public PicModuleTest {};

TEST_F(PicRegister20Test, QueuesTheWriteAndLeavesItForTheCallersFlush) {
  pic::WriteRegister20Fixed();
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_EQ(commandLength, 3);
  FlushCommands();
  EXPECT_EQ(programmer.Writes(), (std::vector<std::vector<uint8_t>>{{0x0A, 20, 132}}));
  EXPECT_EQ(Trace(), (Lines{Register20()}));
  EXPECT_EQ(model.Register(20), 132);
}

// The trace pieces of the PIC tests read as the designs' commands.
TEST_F(PicRegister20Test, TheTracePiecesDecodeWhatTheDesignsTake) {
  model.AddDesign(qeltest::PicSerialOpcodes());
  PutCommandPair(pic::CmdPicCommand, 0x06);
  PutCommandPair(pic::CmdPicReadWord, 0x04);
  PutCommandQuad(pic::CmdPicWriteWord, 0x02, 0x68, 0x24);  // 0x1234 << 1
  PutCommandByte(pic::CmdPicBegin);
  FlushCommands();
  EXPECT_EQ(Trace(), (Lines{PicCommand(0x06), PicReadWord(0x04), PicWriteWord(0x02, 0x1234), "PicBegin"}));
}

}  // namespace
