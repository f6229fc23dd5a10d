// Ds89C4x0 ("DS89C4X0") and Ds87C520 ("DS87C520"): the Dallas chips, their
// signature checked before writing; traces written from the modules' tables.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sm59/sm_module_test.h"

namespace {

using namespace mcs51test;
using qeltest::ParallelChip40;

// Checks what two Dallas chip modules send, return and log, against a simulated 40-pin chip. The
// shared fixture gives the sequence notation its words (address, mode pins, set-ups, signature
// reads, program pulses); tests spell the expected steps in them and compare with the decoded
// recording. The derived fixtures give the chip its signature and then select a device line with
// matching bytes. Run starts a new recording, so a trace has to be taken before the next Run. For
// Write only the head of the trace is compared, and the chip's memory proves the rest.
class DallasTest : public SmModuleTest {
 protected:
  SequenceTrace Notation() override {
    SequenceTrace t;
    t.Define("A", [](SequenceTrace& trace, int32_t a) {
      for (const std::string& line : AddressLines(a, {21, 22, 23, 24, 25, 26, 14, 15})) trace.Put(line);
    });
    // M(a,b,c,d) written as one value abcd in hexadecimal digits: "M 0x0111".
    t.Define("M", [](SequenceTrace& trace, int32_t abcd) {
      // Each hexadecimal digit gives one pin its level, the highest digit first. For 0x0111 the
      // shifts 12, 8, 4 and 0 yield 0, 1, 1, 1: pin 27 low, pins 28, 16 and 17 high. The digits
      // must be 0 or 1, as only the lowest bit of each is looked at.
      const int pins[] = {27, 28, 16, 17};
      for (int k = 0; k < 4; ++k) {
        trace.Put(std::string((abcd >> (12 - 4 * k)) & 1 ? "CmdPinHigh " : "CmdPinLow ") + std::to_string(pins[k]));
      }
    });
    // Both set-ups leave the mode pins low and the address at 0, so a sequence spells out just
    // what it changes afterwards. SetAllPins(false) drives pin 1 low too, which
    // TypeErrorEndsEraseAndWrite uses to count set-ups.
    t.Define("S89",
             "VCC off, SetAllPins(false), ReleasePin(18, true), RouteClockToPin(19), W10ms, Bus 7, L9, H31, "
             "M 0x0000, VCC on, H9 L29 H31, A 0, H30, W10ms, F");
    t.Define("S87",
             "VCC off, RouteGndToPin(20), SetAllPins(false), ReleasePin(18, true), RouteClockToPin(19), WL, Bus 7, "
             "VCC on, M 0x0000, H9 L29 H31, A 0, H30, F");
    // Four complete power cycles, one for each signature address. The samples stay with the
    // programmer until the single ReadReply64 after the last VCC off, so one reply carries all
    // four bytes.
    t.Define("Sig89", "S89, A 0x30, M 0x0000, L12, W100us, BusSample, H12, VCC off, "
                      "S89, A 0x31, M 0x0000, L12, W100us, BusSample, H12, VCC off, "
                      "S89, A 0x60, M 0x0000, L12, W100us, BusSample, H12, VCC off, "
                      "S89, A 0xFC, M 0x0000, L12, W100us, BusSample, H12, VCC off, ReadReply64");
    // Here one power-up is enough: a 256-byte block read from address 0 covers 0x30, 0x31 and 0x60
    // together.
    t.Define("Sig87", "S87, M 0x0000, A 0, L13, F, ReadReply256, VPP off, VCC off");
    t.Define("BusSample", [](SequenceTrace& trace, int32_t) { trace.Put("BusSample"); }, false);
    // One program step: the data byte, a 100 us low pulse on pin 30, then a low pulse on pin 28.
    t.Define("P89", [](SequenceTrace& trace, int32_t v) { trace.Add("D " + HexValue(v) + ", L30, W100us, H30, L28, H28"); });
    t.Define("P87", [](SequenceTrace& trace, int32_t v) { trace.Add("D " + HexValue(v) + ", 5 x (L30, W100us, H30)"); });
    // Same pulse as P87 but 25 times instead of 5; the lock and watchdog steps use it, the code
    // bytes use P87.
    t.Define("P87Long", [](SequenceTrace& trace, int32_t v) { trace.Add("D " + HexValue(v) + ", 25 x (L30, W100us, H30)"); });
    return t;
  }
  ParallelChip40 chip{model, ParallelChip40::DallasLayout(), 0x10000};
};

// ---------------------------------------------------------------- Ds89C4x0

class Ds89C4x0Test : public DallasTest {
 protected:
  void SetUp() override {
    DallasTest::SetUp();
    // The first three bytes equal the #DA 42 01 of the device line, so the type check passes
    // unless a test alters one. The byte at 0xFC is not in that line; it is the watchdog value
    // that ReadId logs.
    chip.signature = {{0x30, 0xDA}, {0x31, 0x42}, {0x60, 0x01}, {0xFC, 0xF7}};
    Select("DS89C4X0 1 #DA 42 01", "DS89C420");
  }
};

TEST_F(Ds89C4x0Test, DescribeAndInit) {
  EXPECT_EQ(Describe(),
            (ScriptLines{"$Fonc:", "21 Erase", "23 Write", "25 Config", "26 Security", "$DisTool:", "22,24,30,31,",
                         "$Radio1:02,Lock(加密方式)", "1.No lock(不加密)", "2.No MOVC(禁止MOVC)", "3.No read(加密)",
                         "4.No ext(禁止外部程序)", "$Grid1:", "n=WDT(看门狗),l=1,a=0,b=0", "$end"}));
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  // RawTrace keeps the CmdNop fillers that Trace drops, so the set-up after the design load is
  // compared with them in place.
  Init();
  EXPECT_TRACE(RawTrace(), Join({LoadBitstream(), SequenceTrace().Add("RouteGndToPin(20), VPP 5000, VCC 5000").Sent()}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
}

// On the QEL6630 and QEL6640 the chip is refused: nothing is loaded or set, and
// its operations fail instead of driving the previous chip's design.
TEST_F(Ds89C4x0Test, TheOlderModelsRefuseIt) {
  for (ModelCode model6 : {ModelQel6630, ModelQel6640}) {
    // The model has to be set before Select, because the refusal message already appears while the
    // device is being bound.
    modelCode = model6;
    ui.ClearMessages();
    Select("DS89C4X0 1", "DS89C420");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    Init();
    EXPECT_TRUE(programmer.Writes().empty());
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// Four power cycles per signature read; the identification line with the watchdog byte.
TEST_F(Ds89C4x0Test, ReadIdPowersTheChipFourTimes) {
  MainForm->RichEdit2->Clear();
  Run(OpReadId);
  EXPECT_TRACE(Trace(), Sequence("Sig89"));
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVccPin 40"), 4);
  EXPECT_EQ(LogLines(), (Lines{"ID= da,42,01,  Watchdog=f7"}));
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0xDA, 0x42, 0x01}));
}

// A chip of another type ends Erase and Write after the signature, failed;
// expectedId byte 0 = 0 passes any chip.
TEST_F(Ds89C4x0Test, TypeErrorEndsEraseAndWrite) {
  chip.signature[0x60] = 0x02;
  for (int32_t code : {OpErase, OpWrite}) {
    SCOPED_TRACE(code);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_EQ(LogLines(), (Lines{"Type error!"}));
    EXPECT_TRACE(Trace(), Sequence("Sig89"));
  }
  // Without the # bytes in the line there is no expected type, so the same altered chip now gets
  // through to the erase.
  Select("DS89C4X0 1", "DS89C420");
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  // The two erase phases; every set-up drives all pins low (pin 1 only there).
  EXPECT_EQ(Count(Trace(), "CmdPinLow 30") - Count(Trace(), "CmdPinLow 1"), 2);
  // Four set-ups for the signature and one for the erase make five. Each drives pin 30 low once as
  // well, so the difference of 2 above leaves just the low edges that start the two erase phases.
  EXPECT_EQ(Count(Trace(), "CmdPinLow 1"), 5);
}

TEST_F(Ds89C4x0Test, EraseWriteAndRead) {
  std::string steps;
  // 100 waits of 10 ms, each sent on its own, hold pin 30 low for about one second in each erase
  // phase.
  for (int i = 0; i < 100; ++i) steps += "W10ms, F, ";
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Sequence("Sig89, S89, H31, PWR, A 0, M 0x1000, L30, " + steps + "H30, M 0x1001, L30, " + steps +
                                 "H30, VCC off"));

  FillBuffer(codeBuffer, 0x4000);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  std::string first = "A 0, ";
  // The full address is set once; after each byte just the low address byte moves on through port
  // 0, ending at 0x40 after the 64th byte.
  for (int32_t j = 0; j < 64; ++j) first += "P89 " + HexValue(codeBuffer[j]) + ", PutPortCommand(0, " + HexValue(j + 1) + "), ";
  const Lines head = Sequence("Sig89, S89, Bus 15, M 0x0111, H13, F, H31, PWR, " + first + "F");
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x4000, chip.memory.begin()));

  std::string blocks;
  // The last block starts at 0x3FC0, so the loop makes 256 blocks of 64 bytes, 0x4000 in all. The
  // full address is set again at every fourth block, since the port 0 byte wraps: block 0xC0 with
  // i = 64 gives 0x100, sent as 0x00.
  for (int32_t block = 0; block < 0x3FFF; block += 64) {
    if (block % 256 == 0) blocks += "A " + HexValue(block) + ", ";
    for (int32_t i = 1; i <= 64; ++i) {
      blocks += "L28, BusSample, H28, PutPortCommand(0, " + HexValue((block + i) & 0xFF) + "), 2 x CmdNop, ";
    }
    blocks += "ReadReply64, ";
  }
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("S89, H10 H11 H12 H13 L14 L15 H16 H17 L27 L28 L29 H30, H31, F, PWR, Bus 7, " + blocks +
                                 "VPP off, VCC off"));
}

// Lock mode 0 still queues H13 and one program step of 0xFF with the mode pins
// the set-up left; a mode beyond the list counts as mode 3.
TEST_F(Ds89C4x0Test, LockModes) {
  const struct {
    uint32_t mode;
    const char* pins;
  } cases[] = {{0, ""}, {1, "M 0x1111, "}, {2, "M 0x1100, "}, {3, "M 0x1010, "}, {7, "M 0x1010, "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    optionRecord[128] = c.mode;
    Run(OpLock);
    EXPECT_TRACE(Trace(), Sequence("S89, Bus 15, H31, " + std::string(c.pins) + "H13, P89 0xFF, VPP off, VCC off"));
  }
}

// Only with the watchdog row set; no Blank or Verify of its own.
TEST_F(Ds89C4x0Test, WriteConfigBlankAndVerify) {
  // All bits but bit 0 are set, which proves that the other bits of the word do not trigger a
  // write. With bit 0 set the byte programmed at 0xFC is 0xF7, that is 0xFF with bit 3 cleared.
  optionRecord[0] = 0xFFFFFFFE;
  Run(OpWriteConfig);
  EXPECT_TRUE(programmer.Writes().empty());
  optionRecord[0] = 1;
  Run(OpWriteConfig);
  EXPECT_TRACE(Trace(), Sequence("S89, Bus 15, M 0x0100, H13, H31, A 0xFC, P89 0xF7, VCC off"));
  for (int32_t code : {OpBlank, OpVerify}) {
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// ---------------------------------------------------------------- Ds87C520

class Ds87C520Test : public DallasTest {
 protected:
  void SetUp() override {
    DallasTest::SetUp();
    chip.signature = {{0x30, 0xDA}, {0x31, 0x20}, {0x60, 0x05}, {0xFC, 0xFF}};
    Select("DS87C520 1 #DA 20 05", "DS87C520");
  }
};

TEST_F(Ds87C520Test, DescribeAndInit) {
  EXPECT_EQ(Describe(),
            (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "25 Config", "24 Verify", "26 Security", "$DisTool:",
                         "21,30,31,", "$Radio1:02,加密方式", "1.不加密", "2.防止外部MOVC", "3.加禁止读(加密)",
                         "4.再加禁止外部程序", "$Grid1:", "n=WDT(看门狗),l=1,a=0,b=0", "$end"}));
  Init();
  EXPECT_TRACE(RawTrace(), Join({LoadBitstream(), SequenceTrace().Add("RouteGndToPin(20), VPP 12500, VCC 5000").Sent()}));
  EXPECT_EQ(LoadedDesign(), "p51dip40.bit");
  // The *P44 suffix picks the other package's design. Init is not called again, so the changed
  // path comes from the selection itself.
  Select("DS87C520 1", "DS87C520*P44");
  EXPECT_EQ(LoadedDesign(), "p51plcc44.bit");
}

// The line of read and expected bytes, then a chip of another type ends Read and
// Write with nothing done and errorFlag 1, so that the shell reports a failure.
TEST_F(Ds87C520Test, AnotherChipFailsReadAndWrite) {
  // One differing byte (0x21 for 0x20) is enough to refuse the chip. The trace ends with the
  // signature read, whose last steps already take VPP and VCC off.
  chip.signature[0x31] = 0x21;
  for (int32_t code : {OpRead, OpWrite}) {
    SCOPED_TRACE(code);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_EQ(LogLines(), (Lines{"R=(da,21,05)  S=(da,20,05)"}));
    EXPECT_TRACE(Trace(), Sequence("Sig87"));
  }
}

TEST_F(Ds87C520Test, ReadBlankVerifyAndWrite) {
  for (int32_t i = 0; i < 0x4000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 5);
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("Sig87, S87, M 0x0011, L13, H31, H30, F, PWR, Bus 7, " + PageReads(0x4000) +
                                 "VPP off, VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x4000, chip.memory.begin()));
  // Verify passes because the Read before it left the chip's contents in codeBuffer; the order of
  // these calls matters. Neither Verify nor Blank reads the signature first.
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("S87, Bus 7, ReleasePin(14, false), M 0x0011, L13, H30, H31, F, PWR, " +
                                 PageReads(0x4000) + "VPP off, VCC off"));
  // The pattern puts 0 at address 0, so Blank fails there and stops after the first page of 256
  // bytes.
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0);
  EXPECT_TRACE(Trace(), Sequence("S87, Bus 7, ReleasePin(14, false), M 0x0011, L13, H30, F, PWR, " + PageReads(0x100) +
                                 "VPP off, VCC off"));

  errorFlag = 0;
  FillBuffer(codeBuffer, 0x4000);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  std::string first = "A 0, ";
  // The mask matters for the last byte: j = 255 gives 0x100, and port 0 gets 0x00.
  for (int32_t j = 0; j < 256; ++j) first += "P87 " + HexValue(codeBuffer[j]) + ", PutPortCommand(0, " + HexValue((j + 1) & 0xFF) + "), ";
  const Lines head = Sequence("Sig87, S87, Bus 15, M 0x0111, H13, F, VPP on, PWR, " + first + "F");
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x4000, chip.memory.begin()));
}

// The lock steps run with VPP routed, as the watchdog byte's; lock mode 0 still
// programs one 0xFF step; WriteConfig queues nothing without the watchdog row.
TEST_F(Ds87C520Test, LockAndWriteConfig) {
  optionRecord[128] = 0;
  Run(OpLock);
  EXPECT_TRACE(Trace(), Sequence("S87, Bus 15, H31, VPP on, H13, P87Long 0xFF, VPP off, VCC off"));
  optionRecord[128] = 2;
  Run(OpLock);
  EXPECT_TRACE(Trace(), Sequence("S87, Bus 15, H31, VPP on, M 0x1100, H13, P87Long 0xFF, VPP off, VCC off"));
  // With word 0 cleared the lock mode 2 still stands in word 128, and WriteConfig sends nothing
  // for it.
  optionRecord[0] = 0;
  Run(OpWriteConfig);
  EXPECT_TRUE(programmer.Writes().empty());
  optionRecord[0] = 1;
  Run(OpWriteConfig);
  EXPECT_TRACE(Trace(), Sequence("S87, Bus 15, M 0x0100, H13, VPP on, A 0xFC, P87Long 0xF7, VPP off, VCC off"));
}

}  // namespace
