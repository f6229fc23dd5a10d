// At89S8252 ("AT89X8252"): AT89S8252, AT89LS8252 and AT89LS53 in parallel mode.
#include <gtest/gtest.h>

#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/parallel/at89_parallel_trace.h"
#include "modules/mcs51/mcs51_entries.h"

namespace {

using namespace mcs51test;  // the 8051 test kit
using qeltest::ChipMode;
using qeltest::ChipStrobe;
using qeltest::ParallelChip40;

// Bits 8-13 on pins 21-26; nothing higher.
Lines Address(int32_t address) { return mcs51test::AddressLines(address, {21, 22, 23, 24, 25, 26}); }

// One letter per pin, in the order 27, 28, 13, 16, 17: "LH.HH" pairs L with pin 27, H with pin 28,
// the dot with pin 13 and H with pins 16 and 17.
Lines Modes(const std::string& levels) { return PinLevels({27, 28, 13, 16, 17}, levels); }

// Takes the last address to be read, 0x1FFF or 0x27FF, not the one after it.
Lines Pages(int32_t lastAddress) { return PageReads(Address, 0, lastAddress); }

// The entry: VCC 5 V and VPP 12 V, bus mode 15, VCC on, bus mode 7, XTAL pins, the
// clock, VPP off, the control pins.
const Lines kEntry = Join({At89InitLevels(50, 1),
                           {"--- flush", "CmdWait10ms", "CmdSetting SettingBusMode 15", "--- flush"},
                           At89EntryFromVcc()});

// A complete operation that switches its own supplies off: VPP first, then all 40 pins high, then
// VCC. A test that expects another operation afterwards must therefore add a whole new entry,
// because nothing stays powered.
Lines QueryId() {
  Lines allHigh;
  for (int pin = 1; pin <= 40; ++pin) allHigh.push_back("CmdPinHigh " + std::to_string(pin));
  return Join({kEntry,
               At89BusMode(7),
               kAt89ControlPins,
               Modes("LL.LL"),
               kAt89VppOn,
               PowerCheck(),
               Address(0),
               BlockRead(),
               {"CmdSetting SettingVppPin 0", "--- flush"},
               allHigh,
               {"--- flush", "CmdSetting SettingVccPin 0"}});
}

// Shared by the read, blank and verify traces. The mode levels and address 0 are set before VPP is
// routed, and the power check comes last, directly before the first block.
Lines ReadEntry() { return Join({kEntry, Modes("LL.HH"), Address(0), kAt89VppOn, PowerCheck()}); }

// The strobe is pin 30 low for 100 us inside a window where pin 28 is high, with 2 ms of waiting
// before pin 28 drops. The next low address goes out last, so a following byte of the same block
// needs no address lines of its own.
Lines ProgramByte(uint8_t value, uint8_t nextLow) {
  return {"BusPut " + mcs51test::Hex(value),
          "CmdPinHigh 28",
          "CmdPinLow 30",
          "CmdWait100us",
          "CmdPinHigh 30",
          "CmdWait1ms",
          "CmdWait1ms",
          "CmdPinLow 28",
          "CmdPort0 " + mcs51test::Hex(nextLow)};
}

class At89S8252Test : public mcs51test::Mcs51ModuleTest {
 protected:
  // The signature bytes are what the simulated chip answers at 0x30 to 0x32. A test that wants
  // another answer must replace them after this call, since the call sets them again.
  void SelectAt89S8252(const std::string& line = "AT89X8252 1") {
    Select(line, "AT89S8252");
    chip.signature = {{0x30, 0x1E}, {0x31, 0x72}, {0x32, 0x06}};
  }
  ParallelChip40 chip{model, ParallelChip40::At89S8252Layout(), 0x4000};
};

TEST_F(At89S8252Test, DescribesTheChipItsOptionsAndTheIspBit) {
  SelectAt89S8252();
  // The first word is the last address: 0x27FF for the 10 KiB of row 1, against 0x1FFF for the 8
  // KiB of row 2 below.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x27FF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(), (ScriptLines{
                            "$Fonc:",
                            "21 Erase",
                            "22 Blank",
                            "23 Write",
                            "25 Config",
                            "24 Verify",
                            "26 Security",
                            "$DisTool:",
                            "30,31,",
                            "$Radio1:01,Lock(加密方式)",
                            "1 No MOVC(禁止)",
                            "2 No read(禁止读)",
                            "3 No ext code",
                            "$Grid1:",
                            "n=ISP(ISP),v=1,a=0,b=0,0=允许ISP,1=禁止ISP",
                            "$end",
                        }));
  // The grid row starts in state 1: configuration word 0 reads all ones.
  EXPECT_EQ(gridRowCount, 1);
  EXPECT_EQ(optionRecord[0], 0xFFFFFFFFu);

  // A group the device line names and the table does not hold: an empty grid.
  Select("AT89X8252 2 cfg=1", "AT89LS8252*P44");
  EXPECT_EQ(LoadedDesign(), "qel6620at51plcc44.bit");
  // Compared with row 1 on the 40-pin design, the last two words lose bits 9, 20 and 31
  // (0xFFFFFFFF to 0x7FEFFDFF) and bit 0 (0x1FF to 0x1FE).
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0, 0, 8, 0, 20, 0x7FEFFDFF, 0x1FE}));
  const ScriptLines lines = Describe();
  // With "$Grid1:" directly before "$end" there is no row between them, which is how an empty grid
  // looks in the script.
  EXPECT_EQ(ScriptLines(lines.end() - 2, lines.end()), (ScriptLines{"$Grid1:", "$end"}));
  EXPECT_EQ(gridRowCount, 0);
}

// Init uses the level argument 44, while every operation's entry sets 50 again through kEntry, so
// the two traces must not share one constant.
TEST_F(At89S8252Test, InitSetsVccTo4400mV) {
  SelectAt89S8252();
  Init();
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), At89InitLevels(44, 1)}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
}

TEST_F(At89S8252Test, ReadRunsWithVppRouted) {
  SelectAt89S8252("AT89X8252 2");
  // The i >> 8 term makes neighbouring 256-byte pages differ. Without it 0x100 * 5 = 0x500 would
  // give address 0x100 the same byte as address 0, and a page read twice would go unnoticed.
  for (int32_t i = 0; i < 0x2000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 5 + (i >> 8));
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({ReadEntry(), Pages(0x1FFF), SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 0x2000),
            std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x2000));
}

TEST_F(At89S8252Test, BlankReadsTheIdentificationFirst) {
  SelectAt89S8252();
  // Starting from 1 shows that a result of 0 comes from the operation and is not left over.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({QueryId(), ThenNextWrite(), {"--- flush"}, ReadEntry(), Pages(0x27FF), SuppliesOff()}));

  // A protected chip fails without a message.
  chip.signature = {{0x30, 0xFF}, {0x31, 0xFF}};
  // Here the flag starts at 0, so the 1 must come from the operation. The trace then holds the
  // identification alone: no block is read for the blank check.
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_TRACE(Trace(), QueryId());
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(At89S8252Test, WriteLogsBothIdentificationsThenProgramsSixteenBytesPerBlock) {
  SelectAt89S8252("AT89X8252 1 #1E,72,00,00");
  mcs51test::FillBuffer(codeBuffer, 0x2800);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  // R is what the chip answered and S is the identification after "#" on the device line; only the
  // first two bytes of each appear.
  EXPECT_EQ(LogLines(), Lines{"R=(1e,72)  S=(1e,72)"});
  const Lines trace = Trace();
  Lines firstBlock = Address(0);
  // Only the block's start is addressed in full. Each byte then sends the low address of the next
  // one, from 0x01 after the first byte to 0x10 after the sixteenth.
  for (int i = 0; i < 16; ++i) mcs51test::Append(firstBlock, ProgramByte(codeBuffer[i], static_cast<uint8_t>(i + 1)));
  const Lines head = Join({QueryId(),
                           ThenNextWrite(),
                           {"--- flush"},
                           kEntry,
                           At89BusMode(15),
                           {"CmdSetting SettingPinRelease 14", "--- flush"},
                           kAt89ControlPins,
                           Modes("LH.HH"),
                           Address(0),
                           kAt89VppOn,
                           PowerCheck(),
                           firstBlock,
                           {"--- flush"}});
  EXPECT_TRACE(mcs51test::Head(trace, head.size()), head);
  // The address after 0x27FF is 0x2800, whose low byte is 0x00.
  const Lines tail = Join({ProgramByte(codeBuffer[0x27FF], 0x00), {"--- flush"}, SuppliesOff()});
  EXPECT_TRACE(mcs51test::Tail(trace, tail.size()), tail);
  // The head and tail leave the middle of the trace open. This check closes it for the data:
  // 0x2800 bus values, one per byte in buffer order, which is 640 blocks of 16.
  EXPECT_EQ(mcs51test::Values(trace, "BusPut"), std::vector<uint8_t>(codeBuffer, codeBuffer + 0x2800));
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x2800),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x2800));
}

TEST_F(At89S8252Test, WriteOfAnotherChipStopsAfterTheIdentification) {
  SelectAt89S8252("AT89X8252 1 #1E,73,00,00");
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_TRACE(Trace(), QueryId());
  EXPECT_EQ(LogLines(), Lines{"R=(1e,72)  S=(1e,73)"});
  // No strobe reached the chip, so the mismatch ended the operation before anything could be
  // programmed.
  EXPECT_TRUE(chip.strobes.empty());
}

TEST_F(At89S8252Test, VerifyStopsAtTheFirstDifference) {
  SelectAt89S8252("AT89X8252 2");
  mcs51test::FillBuffer(codeBuffer, 0x2000);
  std::copy_n(codeBuffer, 0x2000, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({ReadEntry(), Pages(0x1FFF), SuppliesOff()}));
  // The buffer must not hold 0x00 at this address, or the two sides would still agree. The address
  // lies in block 0x1A00-0x1AFF, and the trace must end with that block's read followed by the
  // supplies going off.
  chip.memory[0x1ABC] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1ABC);
  EXPECT_EQ(errorData, 0x00);
  EXPECT_TRACE(mcs51test::Tail(Trace(), 5), Join({BlockRead(), SuppliesOff()}));
}

TEST_F(At89S8252Test, EraseWaitsAfterTheStrobe) {
  SelectAt89S8252();
  // Clearing the memory first gives the final check its meaning: 0xFF at the last address can then
  // only come from the erase.
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({kEntry,
                              At89BusMode(15),
                              Modes("HLHLL"),
                              kAt89VppOn,
                              PowerCheck(),
                              {"CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "CmdWaitLong", "--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(chip.memory[0x27FF], 0xFF);
}

struct LockCase {
  int32_t choice;
  std::vector<uint8_t> bytes;
  int32_t flagAfter;  // errorFlag 1 before
};

TEST_F(At89S8252Test, LockWritesTheLockBytesOfTheChoice) {
  // Choice 2 sends the bytes of choice 1 and then 0x20, one strobe each. Choice 0 still strobes
  // 0x7F but leaves the flag at 1, whereas the other two clear it.
  const LockCase cases[] = {{0, {0x7F}, 1}, {1, {0x80, 0x40}, 0}, {2, {0x80, 0x40, 0x20}, 0}};
  SelectAt89S8252();
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.choice);
    // The choice travels in word 128 of the option record, apart from word 0, which carries the
    // configuration byte.
    optionRecord[128] = static_cast<uint32_t>(c.choice);
    chip.strobes.clear();
    errorFlag = 1;
    EXPECT_EQ(Run(OpLock), c.flagAfter);
    Lines bytes;
    std::vector<ChipStrobe> strobes;
    for (uint8_t value : c.bytes) {
      // VPP is routed and removed again for every byte, while VCC stays on from the entry until
      // SuppliesOff after the last byte. Pin 30 is held low for 20 ms, followed by 2 ms of
      // waiting.
      mcs51test::Append(
          bytes,
          Join({{"BusPut " + mcs51test::Hex(value), "CmdWait100us"}, Modes("HL.HL"), kAt89VppOn, PowerCheck(), TraceText(R"(
                      CmdPinLow 30
                      CmdWait10ms
                      CmdWait10ms
                      CmdPinHigh 30
                      CmdWait1ms
                      CmdWait1ms
                      --- flush
                      CmdSetting SettingVppPin 0
                      --- flush
                    )")}));
      strobes.push_back({ChipMode::LockWrite, 0, value});
    }
    EXPECT_TRACE(Trace(), Join({kEntry, At89BusMode(15),
                                Address(0), Modes("H.H.."), bytes, SuppliesOff()}));
    EXPECT_EQ(chip.strobes, strobes);
  }
}

TEST_F(At89S8252Test, WriteConfigWritesTheLowByteOfWordZero) {
  SelectAt89S8252();
  optionRecord[0] = 0xFFFFFFFE;  // ISP disabled
  errorFlag = 1;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({kEntry,
                              {"CmdSetting SettingBusMode 15"},
                              Modes("LHHLH"),
                              kAt89VppOn,
                              PowerCheck(),
                              {"BusPut 0xFE", "CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30", "--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(chip.configByte, 0xFE);
}

TEST_F(At89S8252Test, ReadConfigFillsWordZero) {
  SelectAt89S8252();
  chip.configByte = 0xFE;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({kEntry,
                              {"CmdSetting SettingBusMode 7"},
                              kAt89ControlPins,
                              Modes("HH.LH"),
                              kAt89VppOn,
                              PowerCheck(),
                              Address(0),
                              BlockRead(),
                              SuppliesOff()}));
  // The whole word is replaced, not just its low byte: the upper 24 bits become 0, so the value is
  // 0xFE and not 0xFFFFFFFE.
  EXPECT_EQ(optionRecord[0], 0xFEu);
  EXPECT_EQ(LogLines(), Lines{"ISP Config = fe"});
}

TEST_F(At89S8252Test, ReadIdDrivesEveryPinHighBeforeVccGoesOff) {
  SelectAt89S8252();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), QueryId());
  // Three bytes are logged here, although the comparison line of a write shows only the first two.
  EXPECT_EQ(LogLines(), Lines{"MFA = 1e,72,06"});
}

}  // namespace
