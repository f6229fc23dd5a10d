// Pic30F ("PIC30F"): the dsPIC30F chips by serial programming on the dsPIC
// designs, against a dsPIC30F on the programmer model that runs the instructions
// the module clocks in (SIX) and shifts VISI out (REGOUT).
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic18_trace.h"
#include "support/pic30_chips.h"

namespace {

using namespace pictest;
using qeltest::Pic30Chip;

// A transfer: the command on port 1, the 24 bits on ports 3, 4 and 5 low byte
// first, port 0 := 1 with control line 1 rising; on the QEL7730 a 50 us wait.
bool onQel7730 = false;
Lines Transfer(int command, uint32_t data) {
  Lines lines = {PortLine(1, command), PortLine(3, data & 0xFF),      PortLine(4, data >> 8 & 0xFF),
                 PortLine(5, data >> 16 & 0xFF), LineLow(1), PortLine(0, 1), LineHigh(1)};
  if (onQel7730) lines.push_back("CmdWait50us");
  return lines;
}
Lines Six(uint32_t instruction) { return Transfer(0, instruction); }
Lines Sixes(std::initializer_list<uint32_t> instructions) {
  Lines lines;
  for (uint32_t instruction : instructions) Append(lines, Six(instruction));
  return lines;
}
// Line 3 low, the REGOUT transfer, 50 us, the low and the high byte into the reply.
Lines RegOut() {
  return Join({{LineLow(3)}, Transfer(1, 0xFFFFFF), {"CmdWait50us", "CmdSamplePins", "DsSampleHigh", LineHigh(3)}});
}
// MOV #value, Wn.
uint32_t Mov(uint32_t value, uint32_t w) { return 0x200000 | (value & 0xFFFF) << 4 | w; }
// MOV Wn, VISI; NOP; REGOUT; NOP.
Lines Visi(uint32_t w) { return Join({Sixes({0x883C20 + w, 0}), RegOut(), Six(0)}); }
Lines ExitResetVector() { return Sixes({0, 0, 0x040100, 0}); }

// VCC off, 10 ms, line 2 low, line 3 high, line 4 low, VCC, VPP, 1 ms, a flush.
void Entry(Stream& s) {
  s.VccOff().Put("CmdWait10ms").Put({LineLow(2), LineHigh(3), LineLow(4)}).VccOn(32).VppOn(1).Put("CmdWait1ms").Flush();
}

// The ID read: TBLPAG 0xFF, W6 and W7 cleared, twice TBLRDL [W6++],[W7] and W0 out.
void IdRead(Stream& s) {
  s.Do(Entry).Put(LineHigh(3)).Put(ExitResetVector()).Put(Sixes({Mov(0xFF, 0), 0x880190, 0xEB0300, 0xEB0380}));
  for (int k = 0; k < 2; ++k) s.Put(Sixes({0xBA0BB6, 0, 0})).Put(Visi(0)).Put(Sixes({0x040100, 0}));
  s.Flush().Read64().SuppliesOff();
}

class Pic30FTest : public PicOtpTest {
 protected:
  void TearDown() override {
    onQel7730 = false;
    PicOtpTest::TearDown();
  }
  // Instruction n of the buffer, bytes 4n .. 4n + 2.
  uint32_t BufferInstruction(int n) const {
    return static_cast<uint32_t>(codeBuffer[4 * n] | codeBuffer[4 * n + 1] << 8 | codeBuffer[4 * n + 2] << 16);
  }
  void FillInstructions(int count) {
    for (int n = 0; n < count; ++n) {
      const uint32_t instruction = (0x13579Bu * static_cast<uint32_t>(n + 1)) & 0xFFFFFF;
      codeBuffer[4 * n] = static_cast<uint8_t>(instruction);
      codeBuffer[4 * n + 1] = static_cast<uint8_t>(instruction >> 8);
      codeBuffer[4 * n + 2] = static_cast<uint8_t>(instruction >> 16);
      codeBuffer[4 * n + 3] = 0;
    }
  }
  Pic30Chip chip{model};
};

TEST_F(Pic30FTest, ReadIdSendsSixAndRegOutTransfers) {
  Select("PIC30F 0 fla=64 ee=64 pkg=40", "DSPIC30F4011");
  EXPECT_EQ(Run(OpReadId), 0);
  Stream s;
  IdRead(s);
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(LogLines(), Lines{"Device ID: 0101,  Version:3003"});
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 4), (std::vector<uint8_t>{0x01, 0x01, 0x03, 0x30}));

  // On the QEL7730 every transfer is followed by 50 us.
  onQel7730 = true;
  modelCode = ModelQel7730;
  EXPECT_EQ(Run(OpReadId), 0);
  Stream t;
  IdRead(t);
  EXPECT_TRACE(Trace(), t.Sent());
  EXPECT_EQ(Count(t.Sent(), "CmdWait50us"), 4 + 4 + 2 * (3 + 4) + 2 * 2 + 2);
}

// "#" DEVID high, DEVID low; in-system, a chip that answers 0xFF, 0xFF is not there.
TEST_F(Pic30FTest, IdCheck) {
  chip.devid = 0x01C1;
  struct Case {
    const char* line;
    int flag;
    const char* log;
  };
  const Case cases[] = {
      {"PIC30F 0 #01 C1 fla=64 ee=64 pkg=40", 0, nullptr},
      {"PIC30F 0 #C1 01 fla=64 ee=64 pkg=40", 1, "Type error!"},
      {"PIC30F 0 fla=64 ee=64 pkg=40", 0, nullptr},
      {"PIC30F 0 fla=64 ee=64 isp=1", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "DSPIC30F4011");
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpWrite), c.flag);
    EXPECT_EQ(LogLines(), c.log == nullptr ? Lines{} : Lines{c.log});
    EXPECT_EQ(chip.nvmOperations.empty(), c.flag == 1);
    chip.nvmOperations.clear();
  }
  chip.devid = 0xFFFF;
  Select("PIC30F 0 fla=64 ee=64 isp=1", "DSPIC30F4011");
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_EQ(LogLines(), Lines{"Pin connection error! "});
}

// Write and data write check the power after the ID read: weak power ends them there.
TEST_F(Pic30FTest, WeakPowerEndsWritesAtTheCheck) {
  for (int32_t code : {OpWrite, OpWriteData}) {
    SCOPED_TRACE(code);
    Select("PIC30F 0 fla=64 ee=64 pkg=40", "DSPIC30F4011");
    model.SetPowerGood(false);
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(code), 1);
    const Lines trace = Trace();
    EXPECT_EQ(Tail(trace, 7), WeakPowerCheckEnd());
    EXPECT_EQ(Count(trace, "--- read 64"), 2);  // the ID, the power status
    EXPECT_EQ(LogLines(), Lines{"Power weakly! "});
    EXPECT_TRUE(chip.nvmOperations.empty());
    model.SetPowerGood(true);
  }
}

// Four buffer instructions b0..b15 travel as W0 = b1:b0, W1 = b6:b2, W2 = b5:b4,
// W3 = b9:b8, W4 = b14:b10, W5 = b13:b12; the read unpacks W0..W5 back.
TEST_F(Pic30FTest, PackAndUnpack) {
  const uint32_t instructions[][4] = {
      {0x123456, 0xABCDEF, 0x000000, 0xFFFFFF},
      {0x010203, 0x040506, 0x070809, 0x0A0B0C},
      {0xFF0000, 0x00FF00, 0x0000FF, 0x800001},
  };
  for (const auto& four : instructions) {
    SCOPED_TRACE(four[0]);
    Select("PIC30F 0 fla=64 ee=64 pkg=40", "DSPIC30F4011");
    FillInstructions(32);
    uint8_t* b = codeBuffer;
    for (int n = 0; n < 4; ++n) {
      b[4 * n] = static_cast<uint8_t>(four[n]);
      b[4 * n + 1] = static_cast<uint8_t>(four[n] >> 8);
      b[4 * n + 2] = static_cast<uint8_t>(four[n] >> 16);
    }
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines trace = Trace();
    const Lines movs = Sixes({Mov(b[1] << 8 | b[0], 0), Mov(b[6] << 8 | b[2], 1), Mov(b[5] << 8 | b[4], 2),
                              Mov(b[9] << 8 | b[8], 3), Mov(b[14] << 8 | b[10], 4), Mov(b[13] << 8 | b[12], 5)});
    EXPECT_NE(std::search(trace.begin(), trace.end(), movs.begin(), movs.end()), trace.end());
    for (int n = 0; n < 32; ++n) ASSERT_EQ(chip.Word(static_cast<uint32_t>(2 * n)), BufferInstruction(n)) << n;

    std::fill(codeBuffer, codeBuffer + 128, 0xEE);
    EXPECT_EQ(Run(OpRead), 0);
    for (int n = 0; n < 4; ++n) {
      EXPECT_EQ(BufferInstruction(n), four[n]) << n;
      EXPECT_EQ(codeBuffer[4 * n + 3], 0) << n;
    }
  }
}

// One code row: NVMCON 0x4001, TBLPAG and W7 at the row, eight latch loads, the
// write with four NOPs either side of its 2 ms.
TEST_F(Pic30FTest, WriteRowByRow) {
  Select("PIC30F 0 fla=128 ee=64 pkg=40", "DSPIC30F4011");
  FillInstructions(64);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(chip.nvmOperations, (std::vector<uint32_t>{0x4001, 0x4001}));
  for (int n = 0; n < 64; ++n) ASSERT_EQ(chip.Word(static_cast<uint32_t>(2 * n)), BufferInstruction(n)) << n;
  const Lines trace = Trace();
  Stream s;
  s.Do(IdRead).Do(Entry).PowerCheck().Put(LineHigh(3)).Put(ExitResetVector());
  s.Put(Sixes({Mov(0x4001, 10), 0x883B0A, Mov(0, 0), 0x880190, Mov(0, 7)}));
  const Lines head = s.Sent();
  EXPECT_TRACE(Head(trace, head.size()), head);
  const Lines rowEnd = Join({Sixes({Mov(0x55, 8), 0x883B38, Mov(0xAA, 9), 0x883B39, 0xA8E761, 0, 0, 0, 0}),
                             {"CmdWait1ms", "CmdWait1ms"}, Sixes({0xA9E761, 0, 0, 0, 0, 0x040100, 0})});
  EXPECT_NE(std::search(trace.begin(), trace.end(), rowEnd.begin(), rowEnd.end()), trace.end());
  // The table writes, eight per latch load, and the ID read's two table reads.
  EXPECT_EQ(Count(trace, PortLine(3, 0xB6)), 2 * 8 * 8 + 2);
}

// Blank and verify stop at the first byte that differs (the fourth byte of an
// instruction aside) with the block address plus the instruction's index.
TEST_F(Pic30FTest, BlankAndVerifyFailures) {
  Select("PIC30F 0 fla=128 ee=64 pkg=40", "DSPIC30F4011");
  EXPECT_EQ(Run(OpBlank), 0);
  // MOV W0, TBLPAG: once in the ID read; the read address once before the
  // blocks and twice more at address 0 (the only block at a multiple of 256).
  EXPECT_EQ(Count(Trace(), PortLine(3, 0x90)), 1 + 1 + 2);
  struct Case {
    uint32_t address;  // program-counter address of the instruction that differs
    uint32_t word;
    int32_t errorAddress;
    int32_t errorData;
  };
  const Case cases[] = {
      {0, 0xFFFF7F, 0, 0x7F},
      {10, 0xFF00FF, 5, 0x00},
      {70, 0x12FFFF, 64 + 3, 0x12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    chip.memory.clear();
    chip.SetWord(c.address, c.word);
    EXPECT_EQ(Run(OpBlank), 1);
    EXPECT_EQ(errorAddress, c.errorAddress);
    EXPECT_EQ(errorData, c.errorData);
    EXPECT_EQ(Tail(Trace(), 3), (Lines{"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}));
  }
  chip.memory.clear();
  FillInstructions(64);
  for (int n = 0; n < 64; ++n) chip.SetWord(static_cast<uint32_t>(2 * n), BufferInstruction(n));
  codeBuffer[4 * 40 + 3] = 0x55;  // the fourth byte is not compared
  EXPECT_EQ(Run(OpVerify), 0);
  chip.SetWord(2 * 41, BufferInstruction(41) ^ 0x010000);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 64 + 9);
  EXPECT_EQ(errorData, (BufferInstruction(41) ^ 0x010000) >> 16);
}

// Erase first programs 0xFFFF into all seven configuration registers (a cycle of
// its own), then bulk-erases.
TEST_F(Pic30FTest, EraseClearsTheConfigurationFirst) {
  Select("PIC30F 0 fla=64 ee=64 pkg=40", "DSPIC30F4011");
  for (uint32_t k = 0; k < 7; ++k) chip.SetWord(0xF80000 + 2 * k, 0x1000 + k);
  chip.SetWord(0x20, 0x123456);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.nvmOperations,
            (std::vector<uint32_t>{0x4008, 0x4008, 0x4008, 0x4008, 0x4008, 0x4008, 0x4008, 0x407F}));
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(chip.Word(0xF80000 + 2 * k), 0xFFFFu) << k;
  EXPECT_EQ(chip.Word(0x20), 0xFFFFFFu);
  const Lines trace = Trace();
  const Lines bulk = Join({Sixes({Mov(0x407F, 10), 0x883B0A, Mov(0x55, 8), 0x883B38, Mov(0xAA, 9), 0x883B39,
                                  0xA8E761, 0, 0}),
                           {"CmdWait10ms"}, Sixes({0xA9E761, 0, 0})});
  EXPECT_NE(std::search(trace.begin(), trace.end(), bulk.begin(), bulk.end()), trace.end());
  EXPECT_EQ(Count(trace, PortLine(3, 0x86)), 7);  // TBLWTL W6,[W7++] once per register
}

TEST_F(Pic30FTest, ConfigurationWords) {
  Select("PIC30F 0 fla=64 ee=64 pkg=40", "DSPIC30F4011");
  for (uint32_t k = 0; k < 8; ++k) optionRecord[k] = 0xC000 + 0x111 * k;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(chip.Word(0xF80000 + 2 * k), 0xC000 + 0x111 * k) << k;
  EXPECT_EQ(chip.Word(0xF8000E), 0xFFFFu);  // an eighth word is not written
  const Lines trace = Trace();
  const Lines first = Sixes({Mov(0x4008, 10), 0x883B0A, Mov(0xF8, 0), 0x880190, Mov(0xC000, 6), 0xBB1B86, 0, 0});
  EXPECT_NE(std::search(trace.begin(), trace.end(), first.begin(), first.end()), trace.end());

  std::fill(optionRecord, optionRecord + 8, 0u);
  chip.SetWord(0xF8000E, 0x00A5);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(optionRecord[k], 0xC000 + 0x111 * k) << k;
  EXPECT_EQ(optionRecord[7], 0x00A5u);
  EXPECT_EQ(LogLines(), Lines{"00,c0,11,c1,22,c2,33,c3,44,c4,55,c5,66,c6,"});
}

// A data EEPROM of 1024 bytes from 0x7FFC00: read in 16 replies into the window
// after the code, words high byte first; written in 32 rows of 16 words.
TEST_F(Pic30FTest, DataEeprom) {
  Select("PIC30F 0 fla=0x8000 ee=1024 pkg=40", "DSPIC30F4011");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFFF, 0x10000, 1024, 8, 0, 31, 0xC2000001, 1}));
  for (uint32_t k = 0; k < 512; ++k) chip.SetWord(0x7FFC00 + 2 * k, 0x8000 | k);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadData), 0);
  for (int k = 0; k < 512; ++k) {
    ASSERT_EQ(codeBuffer[0x10000 + 2 * k], (0x8000 | k) >> 8) << k;
    ASSERT_EQ(codeBuffer[0x10000 + 2 * k + 1], k & 0xFF) << k;
  }
  EXPECT_EQ(LogLines(), Lines{"OK,EE Data buffer at:010000"});
  const Lines read = Trace();
  EXPECT_EQ(Count(read, "--- read 64"), 1 + 16);
  const Lines pointer = Sixes({Mov(0x7F, 0), 0x880190, Mov(0xFC00, 6)});
  EXPECT_NE(std::search(read.begin(), read.end(), pointer.begin(), pointer.end()), read.end());

  for (int k = 0; k < 1024; ++k) codeBuffer[0x10000 + k] = static_cast<uint8_t>(k * 5);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_EQ(chip.nvmOperations, std::vector<uint32_t>(32, 0x4005));
  for (uint32_t k = 0; k < 512; ++k) {
    ASSERT_EQ(chip.Word(0x7FFC00 + 2 * k), static_cast<uint32_t>((k * 10 & 0xFF) << 8 | ((k * 10 + 5) & 0xFF))) << k;
  }
  const Lines write = Trace();
  const Lines writePointer = Sixes({Mov(0x7F, 0), 0x880190, Mov(0xFC00, 7)});
  EXPECT_NE(std::search(write.begin(), write.end(), writePointer.begin(), writePointer.end()), write.end());
}

TEST_F(Pic30FTest, PackagesAndScripts) {
  const PackageCase cases[] = {
      {"PIC30F 0 fla=64 pkg=40", "pic30dip40.bit", 31, 0xC2000001ull},
      {"PIC30F 0 fla=64 pkg=28", "pic30dip28.bit", 25, 0x3800040ull},
      {"PIC30F 0 fla=64 pkg=18", "pic30dip18.bit", 16, 0},
      {"PIC30F 0 fla=64 pkg=44", "pic30plcc44.bit", 10, 0},
      {"PIC30F 0 fla=64 pkg=45", "pic30qfp44.bit", 10, 0},
      {"PIC30F 0 fla=64 pkg=40 isp=1", "pic30isp.bit", 0, 0},
      {"PIC30F 0 fla=64 pkg=41", nullptr, 0, 0},
      {"PIC30F 1 fla=64 pkg=40", nullptr, 0, 0},
      {"PIC30F 0 fla=0x800000 pkg=40", nullptr, 0, 0},
  };
  ExpectPackages(cases, "DSPIC30F4011", 127, [](const PackageCase&) { return 128u; });
  struct Group {
    const char* cfg;
    size_t rows;
    bool fosc2;
    bool pwm;
    bool segments;
  };
  const Group groups[] = {
      {"", 30, false, true, false},
      {" cfg=1", 40, false, false, true},
      {" cfg=2", 31, true, true, false},
      {" cfg=3", 40, false, false, true},
  };
  const ScriptLines head = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 Config",
                            "$DisTool:", "26,30,", "$Grid1:", "n=FCKSM1,v=1,a=0,b=15", "n=FCKSM0,v=1,a=0,b=14"};
  for (const Group& g : groups) {
    SCOPED_TRACE(g.cfg);
    Select(std::string("PIC30F 0 fla=64 pkg=40") + g.cfg, "DSPIC30F4011");
    const ScriptLines script = Describe();
    ASSERT_EQ(script.size(), 10 + g.rows + 1);
    EXPECT_EQ(ScriptLines(script.begin(), script.begin() + 12), head);
    EXPECT_EQ(script[12], g.fosc2 ? "n=FOSC2,v=1,a=0,b=10" : "n=FOSC1,v=1,a=0,b=9");
    EXPECT_EQ(Count(script, "n=HPOL,v=1,a=2,b=9"), g.pwm ? 1 : 0);
    EXPECT_EQ(Count(script, "n=EBS-,v=1,a=3,b=8"), g.segments ? 1 : 0);
    EXPECT_EQ(script[script.size() - 2], "n=ICS0,v=1,a=6,b=0");
    EXPECT_EQ(Count(script, "n=GCP (加密),v=1,a=5,b=1"), 1);
  }
}

}  // namespace
