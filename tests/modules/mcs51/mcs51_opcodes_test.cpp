// The decoder's tables of the 8051 designs name the product's opcodes: a value
// wrong on either side shows here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/mcs51/in_circuit/at89s_isp.h"
#include "modules/mcs51/in_circuit/icp_designs.h"
#include "modules/mcs51/frame/mcs51_frame.h"
#include "support/mcs51_design_opcodes.h"

namespace {

// Compares the trace decoder's opcode tables with the product's own command constants, one table
// per 8051 design. Each expected pair joins a product constant to the name a trace should print,
// and ExpectNames looks the constant up in the table under test. The later tests use the same
// tables from the reading side: DecodeWrite turns raw bytes into trace lines, and Find shows how
// one byte changes its meaning from design to design. The tests share no state, so they can run in
// any order.
struct Named {
  uint8_t opcode;
  const char* decoderName;
};

// The size check and the lookups work together: with distinct opcodes in names, an equal count and
// a hit for each one mean the table holds nothing else. A command added to a table therefore fails
// here until its pair is listed too. ASSERT_NE leaves only this helper, so the caller still goes
// on to its next table.
void ExpectNames(const qeltest::OpcodeTable& table, std::initializer_list<Named> names) {
  EXPECT_EQ(table.Entries().size(), names.size());
  for (const Named& named : names) {
    const qeltest::OpcodeInfo* info = table.Find(named.opcode);
    ASSERT_NE(info, nullptr) << named.decoderName;
    EXPECT_EQ(info->name, named.decoderName);
  }
}

TEST(Mcs51DesignOpcodes, TheDecoderNamesTheProductsOpcodes) {
  // The left side is the constant the product sends and the right side is literal text, so
  // renumbering a command or renaming a table entry on one side alone fails.
  ExpectNames(qeltest::Mcs51ParallelOpcodes(), {{mcs51::CmdBusPut, "BusPut"},
                                                {mcs51::CmdBusSample, "BusSample"},
                                                {mcs51::CmdPin20Sample, "Pin20Sample"},
                                                {mcs51::CmdPin20Put, "Pin20Put"}});
  // The serial designs' commands, shared with the AVR serial modules.
  ExpectNames(qeltest::At89sSerialOpcodes(), {{CmdIspClockLow, "IspSckLow"},
                                              {CmdIspClockHigh, "IspSckHigh"},
                                              {CmdIspDataLow, "IspMosiLow"},
                                              {CmdIspDataHigh, "IspMosiHigh"},
                                              {CmdIspShiftByte, "IspShift"}});
  ExpectNames(qeltest::C2Opcodes(), {{mcs51::CmdC2Strobe0, "C2Strobe0"},
                                     {mcs51::CmdC2Strobe1, "C2Strobe1"},
                                     {mcs51::CmdC2ClockLow, "C2ClockLow"},
                                     {mcs51::CmdC2ClockHigh, "C2ClockHigh"},
                                     {mcs51::CmdC2WaitField, "C2WaitField"}});
  ExpectNames(qeltest::MegawinOpcodes(), {{mcs51::CmdMwNinthOne, "MwNinthOne"},
                                          {mcs51::CmdMwNinthZero, "MwNinthZero"},
                                          {mcs51::CmdMwSclLow, "MwSclLow"},
                                          {mcs51::CmdMwSclHigh, "MwSclHigh"},
                                          {mcs51::CmdMwSdaLow, "MwSdaLow"},
                                          {mcs51::CmdMwSdaHigh, "MwSdaHigh"},
                                          {mcs51::CmdMwByte, "MwByte"}});
  ExpectNames(qeltest::Lpc90xOpcodes(), {{mcs51::CmdLpcSend, "LpcSend"}, {mcs51::CmdLpcReceive, "LpcReceive"}});
  ExpectNames(qeltest::Lp76xOpcodes(), {{mcs51::CmdLpSend, "LpSend"}, {mcs51::CmdLpReceive, "LpReceive"}});
  ExpectNames(qeltest::Sm59IspOpcodes(),
              {{mcs51::CmdSm59IspSetupA, "Sm59IspSetupA"}, {mcs51::CmdSm59IspSetupB, "Sm59IspSetupB"}});
  // The decoder's names here drop the W79e part of the constants, while the Sm59 names above keep
  // their prefix, so a name has to be spelled out and cannot be derived from its constant.
  ExpectNames(qeltest::W79eIcpOpcodes(), {{mcs51::CmdW79eIcpSetup, "IcpSetup"},
                                          {mcs51::CmdW79eIcpBit0, "IcpBit0"},
                                          {mcs51::CmdW79eIcpBit1, "IcpBit1"},
                                          {mcs51::CmdW79eIcpPulseStart, "IcpPulseStart"},
                                          {mcs51::CmdW79eIcpPulseEnd, "IcpPulseEnd"},
                                          {mcs51::CmdW79eIcpDataDone, "IcpDataDone"},
                                          {mcs51::CmdW79eIcpEntry, "IcpEntry"},
                                          {mcs51::CmdW79eIcpByte, "IcpByte"}});
}

// Control-line writes read by number, so traces read "line 3 high" as the
// sequences name them; other registers keep their numbers.
TEST(Mcs51DesignOpcodes, ControlLineWritesReadByNumber) {
  const std::vector<uint8_t> write = {CmdWriteRegister, RegControlLines, 0x83, CmdWriteRegister, RegControlLines, 0x0A,
                                      CmdWriteRegister, 27, 0, 0x11, 0x5A};
  const std::vector<std::string> want = {"line 3 high", "line 10 low", "CmdWriteRegister 27 0", "CmdPort1 0x5A"};
  EXPECT_EQ(qeltest::DecodeWrite(write, qeltest::WithCore(qeltest::W79eParallelOpcodes())), want);
  EXPECT_EQ(qeltest::DecodeWrite({CmdWriteRegister, RegControlLines, 0x82},
                                 qeltest::WithCore(qeltest::Sm59IspOpcodes())),
            std::vector<std::string>{"line 2 high"});
}

// The in-circuit designs give 0x60 to 0x63 their own meanings: each table holds
// its own, and the module's design decides how a trace reads.
TEST(Mcs51DesignOpcodes, OneByteMeansWhatTheLoadedDesignSays) {
  EXPECT_EQ(qeltest::C2Opcodes().Find(0x62)->name, "C2ClockLow");
  EXPECT_EQ(qeltest::MegawinOpcodes().Find(0x62)->name, "MwSclLow");
  EXPECT_EQ(qeltest::At89sSerialOpcodes().Find(0x62)->name, "IspSckLow");
  // 0x66 exists in one table and not in the other. Find returns null for an opcode its own table
  // lacks, so a design never borrows a meaning from its neighbour.
  EXPECT_EQ(qeltest::MegawinOpcodes().Find(0x66)->length, 2);
  EXPECT_EQ(qeltest::C2Opcodes().Find(0x66), nullptr);
  // Every design file of the in-circuit modules is listed once.
  std::set<std::string> files;
  for (const qeltest::Mcs51IcpDesign& design : qeltest::Mcs51IcpDesigns()) {
    // insert reports false in second when the name is already in the set, so a file listed twice
    // fails with its name in the message.
    for (const std::string& file : design.files) EXPECT_TRUE(files.insert(file).second) << file;
  }
  // The sum is 37 distinct names. Adding or dropping a design file means changing its addend here.
  EXPECT_EQ(files.size(), 13u + 5u + 5u + 4u + 4u + 6u);
}

}  // namespace
