// T89C51Rc2 ("T89C51RC2"): as the T89C51RD2 kind, without VPP, P3.1 or address
// bit 15, with the shorter erase and the fixed hardware security byte 0x00.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "page_chip40.h"
#include "modules/mcs51/parallel/page_module_traces.h"

namespace {

using namespace mcs51test;  // the 8051 test kit

const PageVariant kV = kT89C51Rc2Variant;

Lines Address(int32_t address) { return PageAddress(kV, address); }

class T89C51Rc2Test : public PageModuleTest {
 protected:
  T89C51Rc2Test() : PageModuleTest("T89C51RC2", "T89C51RC2", 0x8000) {}
};

TEST_F(T89C51Rc2Test, DescribesTheChipWithoutGridRows) {
  SelectRow(3);
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(), Join({kPageOperationLines, {
                            "$Gridw:Option",
                            "Status(复位设置)",
                            "00",
                            "Vect(复位矢量)",
                            "0FC",
                            "$Grid1:",
                            "$end",
                        }}));
  // There is no 64 KiB row.
  ui.ClearMessages();
  Select("T89C51RC2 4", "T89C51RC2");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
}

TEST_F(T89C51Rc2Test, EntryRoutesNoVppAndKeepsAddressPin15High) {
  SelectRow(3);
  for (int32_t i = 0; i < 0x8000; ++i) chip.memory[i] = static_cast<uint8_t>(i >> 7);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({PageReadHead(kV), PageBlocks(kV, 0, 0x8000), SuppliesOff()}));
  EXPECT_EQ(Count(Trace(), "CmdPinLow 15"), 0);
  EXPECT_EQ(Count(Trace(), "CmdPinHigh 11"), 0);
  EXPECT_TRUE(model.VppPins().empty() || model.VppPins() == std::set<int>{0});
  // The chip sees bit 15 high; it has 32 KiB, so the reads wrap onto its code.
  EXPECT_EQ(codeBuffer[0x7F80], 0xFF);
  EXPECT_EQ(codeBuffer[0x0100], 0x02);
}

TEST_F(T89C51Rc2Test, EraseSendsEachPulseInItsOwnWrite) {
  SelectRow(2);
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({PagePrepareAndEntry(kV), Address(0), {"CmdSetting SettingBusMode 15"}, PageUnlock(),
                              Mode("HLLLL"), {"CmdPinLow 30", "CmdWait10ms", "--- flush"},
                              {"CmdPinHigh 30", "CmdWait10ms", "--- flush"}, Mode("HHLLL"),
                              {"BusPut 0x7F", "CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "CmdWait10ms", "--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(chip.memory[0x3FFF], 0xFF);
  EXPECT_EQ(chip.securityByte, 0x7F);
}

TEST_F(T89C51Rc2Test, LockAlwaysWritesSecurityByte00WithoutALogLine) {
  SelectRow();
  optionRecord[0] = 0xFF;
  Run(OpLock);
  EXPECT_TRACE(Trace(), Join({PagePrepareAndEntry(kV), Address(0), {"CmdSetting SettingBusMode 15"}, PageUnlock(),
                              Mode("HHLLL"),
                              {"BusPut 0x00", "CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "CmdWait10ms", "--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(chip.securityByte, 0x00);
  EXPECT_TRUE(LogLines().empty());
}

// The script offers neither grid rows nor a software security word: writing the
// configuration keeps the configuration byte and the software security byte the
// chip holds instead of writing configuration word 0 and option word 66, which the
// shell left at 0.
TEST_F(T89C51Rc2Test, WriteConfigKeepsTheChipsConfigurationAndSoftwareSecurityBytes) {
  SelectRow();
  chip.infoPage[4] = 0xE7;
  chip.infoPage[5] = 0xFF;
  optionRecord[65] = 0xF8;
  ASSERT_EQ(optionRecord[0], 0u);
  ASSERT_EQ(optionRecord[66], 0u);
  Run(OpWriteConfig);
  const uint8_t six[] = {0x00, 0xF8, 0xFF, 0xFF, 0xE7, 0xFF};
  EXPECT_EQ(std::vector<uint8_t>(chip.infoPage, chip.infoPage + 6), std::vector<uint8_t>(six, six + 6));

  // ReadConfig still shows the bytes in configuration word 0 and option word 66.
  chip.infoPage[4] = 0xE5;
  chip.infoPage[5] = 0xFE;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[0], 0xE5u);
  EXPECT_EQ(optionRecord[66], 0xFEu);
  EXPECT_EQ(LogLines(), Lines{"BSB=00,BSV=f8,HSB=e5,SSB=fe; ID=58,d7,f7"});
}

TEST_F(T89C51Rc2Test, WriteAndVerifyOfTheSmallestRow) {
  SelectRow();
  FillBuffer(codeBuffer, 0x2000);
  Run(OpWrite);
  EXPECT_EQ(chip.StrobesIn("PageProgram").size(), 64u);
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x2000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x2000));
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({PageCompareHead(kV), PageBlocks(kV, 0, 0x2000), SuppliesOff()}));
}

}  // namespace
