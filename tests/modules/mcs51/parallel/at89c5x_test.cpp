// At89C5x ("P89C51"): AT89C51 and its kin in parallel mode on the 40-pin design.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/messages.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/parallel/at89_parallel_trace.h"
#include "modules/mcs51/mcs51_entries.h"

namespace {

using namespace mcs51test;  // the 8051 test kit
using qeltest::ChipMode;
using qeltest::ChipStrobe;
using qeltest::ParallelChip40;

// ---------------------------------------------------------------- the module's steps as traces

// Address bits 0-7 on port 0, bits 8-13 on pins 21-26, bit 14 on pin 10.
Lines Address(int32_t address) { return mcs51test::AddressLines(address, {21, 22, 23, 24, 25, 26, 10}); }

// At89C5xEnterProgramMode with the DIP40 pins (VCC 40).
Lines Entry(int vccPin = 40) {
  // Ground is routed before VCC, and pin 14 is released while bus mode 15 is on; At89EntryFromVcc
  // then changes to bus mode 7.
  return Join({{"CmdSetting SettingBusMode 15", "--- flush", "CmdSetting SettingPinRelease 14", "--- flush",
                "CmdSetting SettingGndPin 20", "--- flush"},
               At89EntryFromVcc(vccPin)});
}

const Lines kSuppliesOff = mcs51test::SuppliesOff();
const Lines kThenNextWrite = mcs51test::ThenNextWrite();

// The identification read (signature mode, page 0, bytes 0x30..0x32), supplies off.
Lines QueryId() {
  // Bus mode 7 and the control pins appear a second time although the entry has just set them. The
  // read ends with the supplies off, so an operation that goes on after it must make the whole
  // entry again.
  return Join({Entry(),
               At89BusMode(7),
               kAt89ControlPins,
               {"CmdPinLow 27", "CmdPinLow 28", "CmdPinLow 16", "CmdPinLow 17"},
               Address(0),
               {"CmdReply256", "--- read 256"},
               kSuppliesOff});
}

// Read mode at address 0 and the power check, before the pages.
Lines ReadEntry() {
  // Only the levels of pins 16 and 17 differ from the signature mode of QueryId: high here, low
  // there.
  return Join({Entry(),
               {"CmdPinLow 27", "CmdPinLow 28", "CmdPinHigh 16", "CmdPinHigh 17"},
               Address(0),
               {"--- flush"},
               PowerCheck()});
}

// The argument is the address at which the page starts, such as 0x100, and not a page number.
Lines Page(int32_t page) { return PageRead(Address, page); }

// The last address is included: 0x0FFF gives the 16 pages from 0 to 0xF00.
Lines Pages(int32_t lastAddress) { return PageReads(Address, 0, lastAddress); }

// One byte at speed 0: put, ALE/PROG low, 2 ms, a P2.7 pulse, ALE/PROG high, next address.
Lines ProgramByte(uint8_t value, uint8_t nextLow, int speed = 0) {
  // The pulse lasts speed + 2 waits of 1 ms, so 2 ms at speed 0 and 3 ms at speed 1. Only the low
  // address byte moves on afterwards; the upper address pins keep the levels set at the start of
  // the block.
  return Join({{"BusPut " + mcs51test::Hex(value), "CmdPinLow 30"},
               Lines(static_cast<size_t>(speed + 2), "CmdWait1ms"),
               {"CmdPinHigh 28", "CmdPinLow 28", "CmdPinHigh 30", "CmdPort0 " + mcs51test::Hex(nextLow)}});
}

// The string needs three characters, in the order of pins 28, 16 and 17, and whatever is not 'H'
// counts as low: "HLL" raises 28 and lowers 16 and 17.
Lines LockBit(const char* levels28_16_17) {
  const char* pins[] = {"28", "16", "17"};
  Lines lines;
  for (int i = 0; i < 3; ++i)
    lines.push_back(std::string(levels28_16_17[i] == 'H' ? "CmdPinHigh " : "CmdPinLow ") + pins[i]);
  // The mode levels are set before VPP is routed, and VPP is off again at the end. Each lock bit
  // therefore has a power check of its own and changes the pins without VPP.
  return Join({lines, kAt89VppOn, PowerCheck(), TraceText(R"(
                 CmdWait1ms
                 CmdPinLow 30
                 CmdWait10ms
                 CmdPinHigh 30
                 CmdWait1ms
                 CmdWait1ms
                 CmdWait1ms
                 CmdWait1ms
                 --- flush
                 CmdSetting SettingVppPin 0
                 --- flush
               )")});
}

void FillBuffer(int32_t count) { mcs51test::FillBuffer(codeBuffer, count); }

// The chip model outlives a single Run within a test, so its memory and its list of strobes carry
// over from one operation to the next unless the test resets them.
class At89C5xTest : public mcs51test::Mcs51ModuleTest {
 protected:
  // An AT89C51 (4 KiB) in the DIP40 socket, signature 1E 51 FF.
  void SelectAt89C51(const std::string& line = "P89C51 1") {
    Select(line, "AT89C51");
    // Each selected line gets this signature, also those for larger chips. A test that wants
    // another one has to set it after this call.
    chip.signature = {{0x30, 0x1E}, {0x31, 0x51}, {0x32, 0xFF}};
  }
  // The 32 KiB of memory exceed the largest chip read here (0x5000 bytes), so a read past a chip's
  // last address would still find data.
  ParallelChip40 chip{model, ParallelChip40::At89C5xLayout(), 0x8000};
};

// ---------------------------------------------------------------- describe and init

TEST_F(At89C5xTest, DescribesTheChipAndItsOptions) {
  SelectAt89C51();
  // The first word is the last address, 0x0FFF for 4 KiB. The last two words describe the socket
  // contacts, here without gaps.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x0FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(),
            Join({kAt89OperationLines, {"1 No MOVC(禁止)", "2 No read(禁止读)", "3 No ext code"}, kAt89SpeedLines}));
  // The shell's choice words start from the script: lock choice 1, speed 0.
  EXPECT_EQ(optionRecord[128], 1u);
  EXPECT_EQ(optionRecord[129], 0u);

  // The AT89C55 on the 44-pin adapter: 20 KiB, socket pins 1-40 but 10, 21, 32.
  Select("P89C51 5", "AT89C55*P44");
  // In 0x7FEFFDFF bits 9, 20 and 31 are clear, which are socket pins 10, 21 and 32.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x4FFF, 0, 0, 8, 0, 20, 0x7FEFFDFF, 0x1FE}));
  // The last device word holds the part of the mask from bit 32 on, moved up by one place: 0xFF
  // appears there as 0x1FE.
  EXPECT_EQ(contactMask, 0xFFull << 32 | 0x7FEFFDFF);
  EXPECT_EQ(LoadedDesign(), "qel6620at51plcc44.bit");
  EXPECT_EQ(vccPin, 42);
  EXPECT_EQ(vppPin, 33);
}

TEST_F(At89C5xTest, InitRoutesGroundAndSetsTheLevels) {
  SelectAt89C51();
  EXPECT_EQ(Init(), 0);
  // The levels are in tenths of a volt, 50 for 5 V. VPP is set to 0 three times before it goes to
  // 12 V, and the level steps route only ground; the operations route VCC and VPP themselves.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), At89InitLevels(50, 3)}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
  EXPECT_EQ(gndPin, 20);
  EXPECT_EQ(vccPin, 40);
  EXPECT_EQ(vppPin, 31);
}

// ---------------------------------------------------------------- operations

TEST_F(At89C5xTest, EraseStrobesOnceInEraseModeWithVpp) {
  SelectAt89C51();
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  // The flag starts at 1, so the 0 that Run returns shows that a successful erase clears it.
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  // The mode pins are set and VPP is routed and checked before ALE/PROG falls, and pin 30 stays
  // low through both waits.
  EXPECT_TRACE(Trace(), Join({Entry(), At89BusMode(15),
                              {"CmdPinHigh 27", "CmdPinLow 28", "CmdPinHigh 13", "CmdPinLow 16", "CmdPinLow 17"},
                              kAt89VppOn,
                              PowerCheck(), TraceText(R"(
    CmdPinLow 30
    CmdWait10ms
    CmdWaitLong
    CmdPinHigh 30
    --- flush
  )"),
                              kSuppliesOff}));
  EXPECT_EQ(chip.strobes, (std::vector<ChipStrobe>{{ChipMode::Erase, 0, 0}}));
  EXPECT_EQ(chip.memory[0x0FFF], 0xFF);
}

TEST_F(At89C5xTest, BlankReadsTheIdentificationThenEveryPage) {
  SelectAt89C51();
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  // The identification read turns the supplies off, which is why the complete entry follows a
  // second time before the pages.
  EXPECT_TRACE(Trace(), Join({QueryId(), kThenNextWrite, ReadEntry(), Pages(0x0FFF), kSuppliesOff}));
}

TEST_F(At89C5xTest, BlankStopsAtTheFirstByteThatIsNotErased) {
  SelectAt89C51();
  // Two neighbouring bytes are not erased; the lower address and its value must be the ones
  // reported.
  chip.memory[0x234] = 0x5A;
  chip.memory[0x235] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x234);
  EXPECT_EQ(errorData, 0x5A);
  // Pages 0, 1 and 2 are read; the supplies go off after page 2.
  EXPECT_TRACE(Trace(),
               Join({QueryId(), kThenNextWrite, ReadEntry(), Page(0), Page(0x100), Page(0x200), kSuppliesOff}));
}

TEST_F(At89C5xTest, BlankOfAProtectedChipStopsAfterTheIdentification) {
  SelectAt89C51();
  // Two signature bytes of 0xFF count as a protected chip. The trace is then the identification
  // read alone, without a page.
  chip.signature = {{0x30, 0xFF}, {0x31, 0xFF}};
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_TRACE(Trace(), QueryId());
  EXPECT_EQ(LogLines(), Lines{"May be the chip protected! "});
}

TEST_F(At89C5xTest, WriteChecksTheIdentificationThenProgramsEveryByte) {
  // The chip answers 1E,51,FF. The write goes ahead, so the 00 in the third place of the line does
  // not have to match.
  SelectAt89C51("P89C51 1 #1E,51,00,00");
  FillBuffer(0x1000);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();

  Lines firstBlock = Address(0);
  for (int i = 0; i < 16; ++i) mcs51test::Append(firstBlock, ProgramByte(codeBuffer[i], static_cast<uint8_t>(i + 1)));
  // After the second entry the bus mode changes to 15 and the control pins are set again. VPP
  // comes on only once the mode pins and the address stand, and the power check precedes the first
  // byte.
  const Lines head = Join({QueryId(),
                           kThenNextWrite,
                           Entry(),
                           At89BusMode(15),
                           {"CmdSetting SettingPinRelease 14", "--- flush"},
                           kAt89ControlPins,
                           {"CmdPinLow 27", "CmdPinLow 28", "CmdPinHigh 16", "CmdPinHigh 17"},
                           Address(0),
                           kAt89VppOn,
                           PowerCheck(),
                           firstBlock,
                           {"--- flush"}});
  EXPECT_EQ(mcs51test::Head(trace, head.size()), head);
  // The address after 0xFFF has the low byte 0x00, so the last step puts 0 on port 0.
  const Lines tail = Join({ProgramByte(codeBuffer[0xFFF], 0x00), {"--- flush"}, kSuppliesOff});
  EXPECT_EQ(mcs51test::Tail(trace, tail.size()), tail);

  // Structure: the address is set again every 16 bytes, each block its own write,
  // and the bytes go out in buffer order.
  const std::vector<Lines> blocks = mcs51test::Blocks(Lines(
      trace.begin() + static_cast<std::ptrdiff_t>(head.size()) - static_cast<std::ptrdiff_t>(firstBlock.size()) - 1,
      trace.end() - static_cast<std::ptrdiff_t>(kSuppliesOff.size())));
  // The slice begins at the address of the first block, the extra 1 being the flush that closes
  // the head, and ends before the supplies go off. What remains is 0x1000 / 16 = 256 writes.
  ASSERT_EQ(blocks.size(), 256u);
  for (int32_t block = 0; block < 256; ++block) {
    // An address takes eight lines: one for port 0 and one for each of the seven upper pins.
    ASSERT_EQ(mcs51test::Head(blocks[block], 8), Address(block * 16)) << block;
  }
  EXPECT_EQ(mcs51test::Values(trace, "BusPut"), std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x1000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
}

TEST_F(At89C5xTest, WriteSpeedLengthensEveryPulse) {
  SelectAt89C51();
  FillBuffer(0x1000);
  optionRecord[129] = 1;  // "Slower"
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  // Three waits for each of the 0x1000 bytes make up the full count, so no other step of the write
  // may use CmdWait1ms.
  EXPECT_EQ(mcs51test::Count(trace, "CmdWait1ms"), 3 * 0x1000);
  const Lines tail = Join({ProgramByte(codeBuffer[0xFFF], 0x00, 1), {"--- flush"}, kSuppliesOff});
  EXPECT_EQ(mcs51test::Tail(trace, tail.size()), tail);
}

TEST_F(At89C5xTest, WriteOfAnotherChipStopsAfterTheIdentification) {
  SelectAt89C51("P89C51 3 #1E,52,00,00");  // an AT89C52 is expected
  FillBuffer(0x2000);
  // The chip still answers 1E 51 while the line asks for 1E,52, so the write ends before VPP is
  // routed.
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_TRACE(Trace(), QueryId());
  EXPECT_EQ(LogLines(), Lines{"Type error!"});
  EXPECT_TRUE(chip.strobes.empty());
}

TEST_F(At89C5xTest, WriteWithoutAnExpectedIdentificationWritesAnyChip) {
  SelectAt89C51("P89C51 1");
  chip.signature = {{0x30, 0x12}, {0x31, 0x34}};
  FillBuffer(0x1000);
  EXPECT_EQ(Run(OpWrite), 0);
  // There is one strobe per byte and none besides: the write does not erase first.
  EXPECT_EQ(chip.strobes.size(), 0x1000u);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(At89C5xTest, VerifySetsVccThenComparesEveryPage) {
  SelectAt89C51();
  FillBuffer(0x1000);
  std::copy_n(codeBuffer, 0x1000, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  // Unlike blank and write, verify reads no identification; it sets the VCC level to 5 V and goes
  // straight to the read entry.
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVccLevel 50", "--- flush", "CmdWait10ms", "--- flush"},
                              ReadEntry(),
                              Pages(0x0FFF),
                              kSuppliesOff}));
}

TEST_F(At89C5xTest, VerifyReportsTheLastByte) {
  SelectAt89C51();
  FillBuffer(0x1000);
  std::copy_n(codeBuffer, 0x1000, chip.memory.begin());
  // One flipped bit in the last byte shows that the comparison includes the last address.
  chip.memory[0xFFF] = static_cast<uint8_t>(codeBuffer[0xFFF] ^ 0x01);
  // Past the chip's last address the buffer is not compared.
  codeBuffer[0x1000] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0xFFF);
  // The reported value is the one read from the chip, not the one expected from the buffer.
  EXPECT_EQ(errorData, codeBuffer[0xFFF] ^ 0x01);
  const Lines trace = Trace();
  EXPECT_EQ(mcs51test::Tail(trace, 2 + kSuppliesOff.size()), Join({{"CmdReply256", "--- read 256"}, kSuppliesOff}));
}

TEST_F(At89C5xTest, ReadPutsEachPageAtItsAddress) {
  SelectAt89C51("P89C51 3");  // AT89C52, 8 KiB: address bit 13 in use
  // Mixing in the upper address byte makes the pages differ: 0x0000 holds 0x00 and 0x0100 holds
  // 0x01, so a page stored in the wrong place fails the comparison.
  for (int32_t i = 0; i < 0x2000; ++i) chip.memory[i] = static_cast<uint8_t>(i ^ (i >> 8));
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({ReadEntry(), Pages(0x1FFF), kSuppliesOff}));
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 0x2000),
            std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x2000));
}

TEST_F(At89C5xTest, ReadOfTheAt89C55DrivesAddressBit14OnPin10) {
  SelectAt89C51("P89C51 5");
  for (int32_t i = 0; i < 0x5000; ++i) chip.memory[i] = static_cast<uint8_t>(i >> 8);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({ReadEntry(), Pages(0x4FFF), kSuppliesOff}));
  // Each byte holds its page number. If bit 14 did not reach the chip, address 0x4F00 would read
  // page 0x0F00 and give 0x0F.
  EXPECT_EQ(codeBuffer[0x4F00], 0x4F);
}

TEST_F(At89C5xTest, ReadIdLogsTheSignature) {
  SelectAt89C51();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), QueryId());
  EXPECT_EQ(LogLines(), Lines{"MFA = 1e,51,ff"});
  EXPECT_EQ(chipId[0], 0x1E);
  EXPECT_EQ(chipId[1], 0x51);
  EXPECT_EQ(chipId[2], 0xFF);
}

// The two lists run in parallel: each entry of bits is a set of pin levels, and the strobe at the
// same index is the mode the chip must recognise from them.
struct LockCase {
  int32_t choice;
  std::vector<const char*> bits;  // levels of pins 28, 16, 17 per bit
  std::vector<ChipMode> strobes;
};

TEST_F(At89C5xTest, LockProgramsTheChosenBitsInOrder) {
  // The choices add up: choice 0 programs the first bit, choice 1 the first two and choice 2 all
  // three, in ascending order.
  const LockCase cases[] = {
      {0, {"HHH"}, {ChipMode::LockBit1}},
      {1, {"HHH", "HLL"}, {ChipMode::LockBit1, ChipMode::LockBit2}},
      {2, {"HHH", "HLL", "LHL"}, {ChipMode::LockBit1, ChipMode::LockBit2, ChipMode::LockBit3}},
  };
  SelectAt89C51();
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.choice);
    // The strobes collect over the runs, so without this the second case would also see those of
    // the first.
    chip.strobes.clear();
    optionRecord[128] = static_cast<uint32_t>(c.choice);
    Run(OpLock);
    Lines bits;
    for (const char* levels : c.bits) mcs51test::Append(bits, LockBit(levels));
    // Only VCC is turned off at the end, because each LockBit has already routed VPP off.
    EXPECT_TRACE(Trace(), Join({Entry(),
                                At89BusMode(15),
                                PowerCheck(),
                                Address(0),
                                {"CmdPinHigh 27", "CmdPinLow 28", "CmdPinHigh 13"},
                                bits,
                                {"CmdSetting SettingVccPin 0"}}));
    std::vector<ChipMode> modes;
    for (const ChipStrobe& strobe : chip.strobes) modes.push_back(strobe.mode);
    EXPECT_EQ(modes, c.strobes);
  }
}

// ---------------------------------------------------------------- failures

TEST_F(At89C5xTest, WeakPowerStopsWithTheSuppliesRoutedOff) {
  SelectAt89C51();
  model.SetPowerGood(false);
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 1);
  // The trace ends with the power check, which routes VPP and VCC off: no strobe.
  const Lines trace = Trace();
  // The 2 stands for the two lines that route VPP in front of the check. This is the first power
  // check of the erase, and it comes before the pulse.
  EXPECT_EQ(mcs51test::Tail(trace, WeakPowerCheck().size() + 2),
            Join({{"CmdSetting SettingVppPin 31", "--- flush"}, WeakPowerCheck()}));
  EXPECT_TRUE(chip.strobes.empty());
  EXPECT_EQ(LogLines(), Lines{"Power weakly! "});
  EXPECT_TRUE(model.VppPins().empty());
  EXPECT_TRUE(model.VccPins().empty());
}

TEST_F(At89C5xTest, CodesItDoesNotListDoNothing) {
  SelectAt89C51();
  for (int32_t code :
       std::initializer_list<int32_t>{OpBindOptions, OpUnprotect, OpWriteConfig, OpReadConfig, OpReadCalibration,
                                      OpReadData, OpWriteData, OpEraseConfig, OpEraseIsp, 0, 99}) {
    SCOPED_TRACE(code);
    // The value 7 must come back unchanged: an unlisted code neither sets nor clears the flag.
    errorFlag = 7;
    EXPECT_EQ(Run(code), 7);
    EXPECT_TRUE(programmer.Writes().empty());
  }
  EXPECT_EQ(commandLength, 0);
}

TEST_F(At89C5xTest, ASubTypeWithoutARowIsRefused) {
  SelectAt89C51();
  // Clearing the messages leaves only those caused by the refused selection.
  ui.ClearMessages();
  Select("P89C51 10", "AT89C5?");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
  // The device words fall back to zeros apart from the 8, so nothing of the AT89C51 remains; the
  // script is still complete from "$Fonc:" to "$end".
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0, 0, 0, 8, 0, 0, 0, 0}));
  ASSERT_FALSE(scriptLines.empty());
  EXPECT_EQ(scriptLines.back(), "$end");
  EXPECT_EQ(scriptLines.front(), "$Fonc:");

  // Every operation fails at once and sends nothing, not even to the design the
  // AT89C51 left in the FPGA.
  for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpLock, OpRead, OpReadId}) {
    SCOPED_TRACE(code);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(commandLength, 0);
    EXPECT_EQ(LogLines(), Lines{"Not suport this chip! "});
  }
  // The index is set directly here, without Select, to values below and far above the rows. Init
  // must send nothing for them, and the read must fail.
  for (int32_t index : {-1, 1000, 0x7FFFFFFF}) {
    selectedSubType = index;
    Init();
    EXPECT_TRUE(programmer.Writes().empty()) << index;
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_TRUE(programmer.Writes().empty()) << index;
  }

  // The next chip with a row binds again.
  Select("P89C51 1", "AT89C51");
  errorFlag = 1;
  // An erase that returns 0 from a flag of 1 shows that the refusal has not left the module
  // blocked.
  EXPECT_EQ(Run(OpErase), 0);
}

}  // namespace
