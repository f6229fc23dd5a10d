// T89C51Rd2 ("T89C51RD2"): the 128-byte-page flash chips with one pulse per page,
// the design's block read and the whole-page configuration write.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "page_chip40.h"
#include "modules/mcs51/parallel/page_module_traces.h"

namespace {

using namespace mcs51test;  // the 8051 test kit

// The shared builders for the entry, the address, the read head, the compare head and the blocks
// all take this variant, so this one constant decides the expected traces of the whole fixture.
const PageVariant kV = kT89C51Rd2Variant;

Lines Address(int32_t address) { return PageAddress(kV, address); }

// SelectRow picks the chip size for a test: the default row is used with 8 KiB, row 2 with 16 KiB,
// row 3 with 32 KiB and row 4 with 64 KiB.
class T89C51Rd2Test : public PageModuleTest {
 protected:
  T89C51Rd2Test() : PageModuleTest("T89C51RD2", "T89C51RD2", 0x10000) {}
};

TEST_F(T89C51Rd2Test, DescribesTheChipAndItsOptions) {
  SelectRow(3);
  // The first word is the last address of the chip, 0x7FFF for the 32 KiB of row 3.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(), Join({kPageOperationLines, {
                            "$Gridw:Option",
                            "Status(复位设置)",
                            "00",
                            "Vect(复位矢量)",
                            "0FC",
                            "SSB(软加密)",
                            "0FF",
                            "$Grid1:",
                            "n=LB0(No ext movc),v=1,a=0,b=0",
                            "n=LB1(加密),v=1,a=0,b=1",
                            "n=LB2(ExtCode),v=1,a=0,b=2",
                            "n=BLLB(ISP保护Boot),v=1,a=0,b=5",
                            "n=BLJB(Boot FC03H),v=1,a=0,b=6",
                            "$end",
                        }}));
  SelectRow(4);
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFu);
}

TEST_F(T89C51Rd2Test, EraseThenWritesTheSecurityByte7F) {
  SelectRow();
  // Starting from 0x00 means that the 0xFF checked below can only come from the erase.
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  Lines load = Mode("LHLHL");
  // Port 0 gets the low address of the next byte after each one, so the load leaves it at 128
  // (0x80) and not at 0.
  for (int i = 0; i < 128; ++i) Append(load, Join({ProgramByte(0xFF), {"CmdPort0 " + Hex(i + 1)}}));
  // The erase takes two pulses in one entry: the first after a page of 0xFF has been loaded, the
  // second in another mode with 0x7F on the bus, which sets the security byte.
  EXPECT_TRACE(Trace(), Join({PagePrepareAndEntry(kV), Address(0), {"CmdSetting SettingBusMode 15", "CmdPinHigh 30"},
                              PageUnlock(), load, Mode("HLLLL"),
                              {"CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "CmdWait10ms"}, Mode("HHLLL"),
                              {"BusPut 0x7F", "CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "CmdWait10ms", "--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(chip.memory[0x1FFF], 0xFF);
  EXPECT_EQ(chip.securityByte, 0x7F);
}

TEST_F(T89C51Rd2Test, WriteGivesOnePulsePerPage) {
  SelectRow();
  FillBuffer(codeBuffer, 0x2000);
  Run(OpWrite);
  const Lines trace = Trace();
  // A page goes out in two phases: 128 bytes are loaded without a pulse, then a change of mode and
  // one 10 ms pulse program them together.
  Lines firstPage = Join({Address(0), Mode("LHLHL")});
  for (int i = 0; i < 128; ++i) Append(firstPage, Join({ProgramByte(codeBuffer[i]), {"CmdPort0 " + Hex(i + 1)}}));
  // The load left port 0 at 0x80, so the page address is set again before the pulse.
  Append(firstPage, Join({Mode("LHHHL"), Address(0), {"CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "--- flush"}}));
  const Lines head = Join({PagePrepareAndEntry(kV), {"CmdSetting SettingBusMode 15"}, Address(0), PageUnlock(),
                           {"--- flush"}, firstPage});
  EXPECT_TRACE(Head(trace, head.size()), head);
  // 0x2000 bytes are 64 pages of 128. The head holds the wait of the first page, and the other 63
  // add one each, which leaves no room for a further 10 ms wait anywhere in the operation.
  EXPECT_EQ(Count(trace, "CmdWait10ms"), Count(head, "CmdWait10ms") + 63);
  EXPECT_EQ(chip.StrobesIn("PageProgram").size(), 64u);
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x2000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x2000));
}

TEST_F(T89C51Rd2Test, ReadUsesTheBlockRead) {
  SelectRow(2);
  // The value i * 3 alone repeats every 256 bytes. Adding i >> 8 makes the blocks differ (0x0000
  // holds 0, 0x0100 holds 1), so a block stored at the wrong address is noticed.
  for (int32_t i = 0; i < 0x4000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 3 + (i >> 8));
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({PageReadHead(kV), PageBlocks(kV, 0, 0x4000), SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 0x4000),
            std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x4000));
}

TEST_F(T89C51Rd2Test, BlankAndVerifyStopAtTheFirstMismatch) {
  SelectRow();
  // The last byte before 0x200 is the bad one, so the blocks up to 0x200 are read and nothing
  // after them.
  chip.memory[0x1FF] = 0x7E;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x1FF);
  EXPECT_EQ(errorData, 0x7E);
  EXPECT_TRACE(Trace(), Join({PageCompareHead(kV), PageBlocks(kV, 0, 0x200), SuppliesOff()}));

  FillBuffer(codeBuffer, 0x2000);
  std::copy_n(codeBuffer, 0x2000, chip.memory.begin());
  // The complement differs from the buffer whatever FillBuffer put there. The read ends at 0x1200,
  // with the block that holds 0x1100, and not at 0x2000.
  chip.memory[0x1100] = static_cast<uint8_t>(~codeBuffer[0x1100]);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1100);
  EXPECT_EQ(errorData, static_cast<uint8_t>(~codeBuffer[0x1100]));
  EXPECT_TRACE(Trace(), Join({PageCompareHead(kV), PageBlocks(kV, 0, 0x1200), SuppliesOff()}));

  // With the byte restored the same verify returns 0, so the earlier failure does not stick.
  chip.memory[0x1100] = codeBuffer[0x1100];
  EXPECT_EQ(Run(OpVerify), 0);
}

TEST_F(T89C51Rd2Test, WriteConfigRewritesTheWholePageWithTheSixBytesReplaced) {
  SelectRow();
  // A different value in each of the 128 bytes shows whether the rest of the page survives; the
  // sum wraps, so byte 96 is 0x00.
  for (int i = 0; i < 256; ++i) chip.infoPage[i] = static_cast<uint8_t>(0xA0 + i);
  optionRecord[64] = 0x01;
  optionRecord[65] = 0xF0;
  optionRecord[66] = 0xFE;
  optionRecord[0] = 0x9C;
  Run(OpWriteConfig);
  std::vector<uint8_t> page(chip.infoPage, chip.infoPage + 128);
  // Record 64 goes to byte 0, record 65 to byte 1, record 0 to byte 4 and record 66 to byte 5.
  // Bytes 2 and 3 are written as 0xFF.
  const uint8_t six[] = {0x01, 0xF0, 0xFF, 0xFF, 0x9C, 0xFE};
  std::copy(six, six + 6, page.begin());
  // Together with the six bytes this overwrites the whole copy taken after the run, so the
  // expected page does not depend on what the module wrote. Byte 127, for example, is 0xA0 + 127 =
  // 0x1F.
  for (int i = 6; i < 128; ++i) page[i] = static_cast<uint8_t>(0xA0 + i);
  Lines load = Mode("HHLHH");
  for (int i = 0; i < 128; ++i) Append(load, Join({ProgramByte(page[i]), {"CmdPort0 " + Hex(i + 1)}}));
  // The page is read first, in bus mode 7, because the write replaces all 128 bytes and has to
  // send the old ones back. The supplies go off between the two halves, so the write needs an
  // entry of its own.
  EXPECT_TRACE(Trace(),
               Join({PagePrepareAndEntry(kV), {"CmdSetting SettingBusMode 7"}, Mode("LLLLH"), Address(0),
                     {"CmdPinLow 28"}, BlockRead(), SuppliesOff(), {"--- flush", "CmdWait10ms", "--- flush"},
                     PageEntry(kV), {"CmdSetting SettingBusMode 15"}, Address(0), PageUnlock(), {"--- flush"}, load, Mode("HHLHL"),
                     Address(0), {"CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "--- flush"}, SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(chip.infoPage, chip.infoPage + 6), std::vector<uint8_t>(six, six + 6));
}

TEST_F(T89C51Rd2Test, LockStrobesTheSecurityByteOnTheBus) {
  SelectRow();
  // Record 0 is the byte that goes on the bus; the mode and pulse are those with which the erase
  // writes 0x7F, and no page is loaded.
  optionRecord[0] = 0xFC;
  Run(OpLock);
  EXPECT_TRACE(Trace(), Join({PagePrepareAndEntry(kV), Address(0), {"CmdSetting SettingBusMode 15"}, PageUnlock(),
                              Mode("HHLLL"),
                              {"BusPut 0xFC", "CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "CmdWait10ms", "--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(chip.securityByte, 0xFC);
  EXPECT_EQ(LogLines(), Lines{"HSB=fc OK"});
}

TEST_F(T89C51Rd2Test, ReadConfigAndReadIdLogTheirLines) {
  SelectRow();
  // Only bytes 1 and 4 differ from 0xFF, so the test can tell where they land: byte 1 in record
  // 65, byte 4 in record 0. These are the places from which the configuration write takes them.
  const uint8_t page[] = {0xFF, 0xFC, 0xFF, 0xFF, 0xFB, 0xFF};
  std::copy(page, page + 6, chip.infoPage);
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({PagePrepareAndEntry(kV), PowerCheck(), Mode("LLLLL"),
                              {"CmdPinHigh 30", "CmdPinLow 28", "CmdSetting SettingBusMode 7"}, Address(0),
                              BlockRead(), SuppliesOff()}));
  EXPECT_EQ(optionRecord[0], 0xFBu);
  EXPECT_EQ(optionRecord[65], 0xFCu);
  EXPECT_EQ(Run(OpReadId), 0);
  // The log is read once, after both runs. The configuration line already carries three
  // identification bytes, and the line of the identification read adds a fourth.
  EXPECT_EQ(LogLines(), (Lines{"BSB=ff,BSV=fc,HSB=fb,SSB=ff; ID=58,d7,f7", "MFA = 58,d7,f7,ff"}));
}

}  // namespace
