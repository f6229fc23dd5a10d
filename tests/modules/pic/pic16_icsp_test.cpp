// Pic16F87x ("PIC16FEE"), Pic16F7x ("PIC16F") and Pic16F7xDip ("P16F7X"): the
// 14-bit flash PIC16 chips on the ICSP engine, their chip commands with the upper
// bits set.
#include <gtest/gtest.h>

#include "app/disp_run.h"
#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_module_test.h"

namespace {

using namespace pictest;
using qeltest::PicFlashChip;

// ---------------------------------------------------------------- the protocol descriptions' steps as traces

// Power-up: the pin drivers off (not on the DIP member), ground where the module
// routes it per operation, VCC with the route's wait, the module's 10 ms, the
// begin, a flush; then VPP on MCLR and the register-20 write.
struct Supply {
  // Each field names the pin number that the trace expects in the matching SettingVppPin,
  // SettingVccPin or SettingGndPin line. The defaults equal k7x, so a trace for another package
  // must override the pins that differ.
  int vpp = 1;
  int vcc = 32;
  int gnd = 31;  // 0: ground is not routed per operation
  bool driversOff = true;
};
// The steps come out in the order the module must send them: drivers off before any supply is
// routed, ground before VCC, and PicBegin only after both waits. VPP is left out on purpose,
// because the erase and verify traces put further VCC steps between this and VPP.
Lines PowerUp(const Supply& s) {
  Lines lines;
  if (s.driversOff) lines = {"CmdWriteRegister 27 0", "--- flush"};
  if (s.gnd != 0) Append(lines, {"CmdSetting SettingGndPin " + Number(s.gnd), "--- flush"});
  Append(lines, {"CmdSetting SettingVccPin " + Number(s.vcc), "--- flush", "CmdWait10ms", "CmdWait10ms", "PicBegin",
                 "--- flush"});
  return lines;
}
// VPP goes on only after VCC is up and PicBegin has been flushed. Operations that follow this
// plain order start their trace with it; the others spell out the VPP steps after PowerUp.
Lines Entry(const Supply& s) {
  return Join({PowerUp(s), {"CmdSetting SettingVppPin " + Number(s.vpp), "--- flush", Register20()}});
}
// VPP is taken away before VCC. There is no flush after the VCC line, so a trace that continues
// past the switch-off has to supply its own "--- flush" next.
Lines Off() { return {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}; }
// Each read is followed by the increment, so after the call the chip's address stands count words
// further on and the next block can start without a new address.
Lines ReadNext(int count) { return Repeat({PicReadWord(0xF4), PicCommand(0xF6)}, count); }
// The reply is 64 bytes whatever the block size: 32 program words fill it with two bytes each,
// while a block of 16 words uses the same 64-byte read.
Lines Reply64() { return {"CmdReply64", "--- read 64"}; }
Lines Block(int words) { return Join({ReadNext(words), Reply64()}); }
// Pic16F87x: load data, begin programming only, the waits, increment.
Lines ProgramWord87x(int word, int waits = 1) {
  return Join({{PicWriteWord(0xF2, word), PicCommand(0x18)}, Lines(static_cast<size_t>(waits), "CmdWait1ms"),
               {PicCommand(0xF6)}});
}
// Pic16F7x: load data, begin programming, 3 ms, end programming, increment.
Lines ProgramWord7x(int word) {
  return {PicWriteWord(0xF2, word), PicCommand(0xF8), "CmdWait1ms", "CmdWait1ms", "CmdWait1ms", PicCommand(0xFE),
          PicCommand(0xF6)};
}
// The six command steps that end each Pic16F87x erase sub-sequence.
Lines EraseSteps() {
  return {PicCommand(0x01), PicCommand(0x07), PicCommand(0x08), "CmdWait10ms", PicCommand(0x01), PicCommand(0x07)};
}

const Supply k87x = {1, 32, 0, true};   // DIP40, ground routed by the init
const Supply k7x = {1, 32, 31, true};   // DIP40
const Supply kDip28 = {7, 26, 25, false};

class Pic16IcspTest : public PicModuleTest {
 protected:
  // Odd bytes are masked to six bits so that every little-endian pair is a valid 14-bit word.
  // Bytes 0 to 3 become 0x01, 0x05, 0x0F, 0x0F, which makes word 0 equal 0x0501 and word 1 equal
  // 0x0F0F. Even bytes simply wrap at 256.
  void Fill(int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) codeBuffer[i] = static_cast<uint8_t>(i % 2 ? (i * 5) & 0x3F : i * 7 + 1);
  }
  // Copies the buffer into the chip directly, so a verify can be tested without a write before it.
  // The shift binds tighter than the OR, so the low byte comes first and the masked high byte
  // lands in bits 8 to 13. chip.program must already hold at least the given number of words.
  void ChipHoldsBuffer(int32_t words) {
    for (int32_t n = 0; n < words; ++n) chip.program[n] = static_cast<uint16_t>(codeBuffer[2 * n] | (codeBuffer[2 * n + 1] & 0x3F) << 8);
  }
  int Progress() const { return DispRun1->ProgressBar1->Position(); }
  bool RunWindowOpen() const { return DispRun1->Visible(); }
  // Built on the model that the base class provides, with sizes that match fla=64 and ee=64 in
  // k877. A test for a larger device has to enlarge chip.program itself before it runs an
  // operation.
  PicFlashChip chip{model, 64, 64, PicFlashChip::CommandSet::Icsp};
};

// ================================================================ Pic16F87x

const char* const k877 = "PIC16FEE 8 fla=64 ee=64 pkg=40";  // 64 words: two blocks of 32

TEST_F(Pic16IcspTest, Pic16F87xDescribesItsChipAndGroups) {
  Select("PIC16FEE 8 fla=0x2000 ee=256 pkg=40", "PIC16F877");
  EXPECT_EQ(LoadedDesign(), "pic16dip40.bit");
  // Word 0 is the last byte address of the code area: 0x2000 words are 0x4000 bytes, so 0x3FFF.
  // The next two are the start and length of the data area in the buffer, and word 5 is the ground
  // pin.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0x4200, 256, 8, 0, 31, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(model.VccLevel(), 50);
  EXPECT_EQ(model.VppLevel(), 127);
  // The order under "Erase mode" is what gives optionRecord[128] its meaning in the erase tests: 0
  // is code, 1 data, 2 both and 3 both plus configuration.
  const ScriptLines head = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 Config",
                            "$DisTool:", "26,28,30,", "$Gridw:Option", "User.ID(用户信息)", "FFFF",
                            "MFA.ID(厂家代码)", "FFFF", "$Radio1:03,Erase mode", "Code(程序)", "Data", "Code+Data",
                            "Code+Data+Config", "$Radio2:03,Osc(震荡方式)", "LP(低频晶震)", "XT(普通晶震)",
                            "HS(高频晶震)", "RC(阻容振荡)", "$Grid1:"};
  const ScriptLines group0 = {"n=FOSC0,v=1,a=0,b=0,c=2,m=0x01", "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02",
                              "n=WDTEN (看门狗),l=1,v=1,a=0,b=2", "n=PWRTE,v=1,a=0,b=3", "n=CP0 (加密),v=1,a=0,b=4",
                              "n=CP1 (加密),v=1,a=0,b=5", "n=BODEN,l=1,v=1,a=0,b=6", "n=LVP,l=1,v=1,a=0,b=7",
                              "n=CPD (Data加密),v=1,a=0,b=8", "n=WRT,v=1,a=0,b=9", "n=DEBUG,v=1,a=0,b=11",
                              "n=CP0 (加密),v=1,a=0,b=12", "n=CP1 (加密),v=1,a=0,b=13", "$end"};
  EXPECT_EQ(Describe(), Join({head, group0}));

  struct Case {
    const char* line;
    size_t rows;
    const char* first;
    const char* last;
  };
  // The "cfg=" number changes only the rows after "$Grid1:", so these cases reuse the length of
  // head and check just the first and last row of each group.
  const Case groups[] = {
      {"PIC16FEE 8 fla=64 pkg=40 cfg=4", 14, "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01", "n=CP (加密),v=1,a=0,b=13"},
      {"PIC16FEE 8 fla=64 pkg=40 cfg=5", 14, "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01", "n=CP (加密),v=1,a=0,b=13"},
      {"PIC16FEE 8 fla=64 pkg=40 cfg=8", 14, "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01", "n=CP (加密),v=1,a=0,b=13"},
      {"PIC16FEE 8 fla=64 pkg=40 cfg=9", 11, "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01", "n=BG1,v=1,a=0,b=13"},
  };
  for (const Case& c : groups) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PIC16F877");
    const ScriptLines script = Describe();
    // The extra 1 is the closing "$end", which is also why the last row is found at size() - 2.
    // The ASSERT stops the test before those indexes could run outside a shorter script.
    ASSERT_EQ(script.size(), head.size() + c.rows + 1);
    EXPECT_EQ(script[head.size()], c.first);
    EXPECT_EQ(script[script.size() - 2], c.last);
  }
  // Without "ee=": a data area of length 0.
  Select("PIC16FEE 8 fla=64 pkg=28", "PIC16F876");
  // 64 words give a last byte address of 64 * 2 - 1 = 127. The data start stays 0x4200 although
  // the length is 0, and the ground pin and masks are those of the 28-pin package.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{127, 0x4200, 0, 8, 0, 25, 0xFFFFFF80, 7}));
}

TEST_F(Pic16IcspTest, Pic16F87xPackagesAndTheInSystemConnector) {
  struct Case {
    const char* line;
    const char* design;
    uint32_t gnd;
    uint32_t maskLow;
    int vpp;
    int vccTenths;
  };
  // The isp=1 line also carries pkg=40, and the connector wins: its own design is loaded, with no
  // ground pin and an empty low mask. vcc= is given in millivolts while the level is kept in
  // tenths of a volt, so 3300 becomes 33.
  const Case cases[] = {
      {"PIC16FEE 8 fla=64 pkg=44", "pic16plcc44.bit", 10, 0x248600, 22, 50},
      {"PIC16FEE 8 fla=64 pkg=45", "pic16qfp44.bit", 10, 0x290600, 22, 50},
      {"PIC16FEE 1 fla=64 pkg=18 vcc=3300", "pic16dip18.bit", 16, 0x1FFFF800, 15, 33},
      {"PIC16FEE 8 fla=64 pkg=40 isp=1", "pic16isp.bit", 0, 0, 22, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PIC16F877");
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(DeviceOutWords()[5], c.gnd);
    EXPECT_EQ(DeviceOutWords()[6], c.maskLow);
    EXPECT_EQ(model.VccLevel(), c.vccTenths);
    Run(OpRead);
    // Switching off sends pin 0 instead of the package's pin, so a read that routes VPP once gives
    // exactly one match.
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin " + Number(c.vpp)), 1);
  }
  // One value per line is unacceptable: the package in the first, the leading number in the second
  // and the data size in the third. Messages are cleared on each pass so that the single text
  // found belongs to the line just selected.
  for (const char* line : {"PIC16FEE 8 fla=64 pkg=20", "PIC16FEE 9 fla=64 pkg=40", "PIC16FEE 8 fla=64 pkg=40 ee=16777216"}) {
    SCOPED_TRACE(line);
    ui.ClearMessages();
    Select(line, "PIC16F877");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
  }
}

TEST_F(Pic16IcspTest, Pic16F87xBlankReadsBlocksOf32Words) {
  Select(k877, "PIC16F877");
  // A failure flag left by an earlier operation must not turn a passing blank check into a failing
  // one, so it is set to 1 beforehand.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Entry(k87x), PowerCheck(), Block(32), Block(32), Off()}));
  // Word 40 lies in the second block of 32. The error address counts bytes, so it is 40 * 2 = 80,
  // and the error data is the low byte of the word read, 0x5C.
  chip.program[40] = 0x2A5C;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 80);
  EXPECT_EQ(errorData, 0x5C);
  EXPECT_FALSE(RunWindowOpen());
}

// The device line gives the device ID high byte first; the revision bits are not compared.
TEST_F(Pic16IcspTest, Pic16F87xChecksTheDeviceIdBeforeTheCodeOperations) {
  // Word 6 of the configuration area holds the device ID. 0x0E2B and the 0x0E20 of the device line
  // differ only in their low five bits, so they must count as the same chip.
  chip.config[6] = 0x0E2B;
  // The ID check is a power cycle of its own: entry, one load that opens the configuration area,
  // eight words read in one block, then off. It has no power check, and the operation proper
  // begins afterwards with a fresh entry.
  const Lines idRead = Join({Entry(k87x), {PicWriteWord(0xF0, 0x00FF)}, Block(8), Off()});
  for (int32_t code : {OpBlank, OpWrite, OpVerify, OpRead}) {
    SCOPED_TRACE(code);
    Select("PIC16FEE 8 #0E 20 fla=64 ee=64 pkg=40", "PIC16F877");
    MainForm->RichEdit2->Clear();
    Run(code);
    // Only the start of the trace is compared, because the operation itself follows and differs
    // for each code. The result of Run is not checked here, since blank and verify depend on what
    // the chip happens to hold.
    EXPECT_EQ(Head(Trace(), idRead.size()), idRead);
    EXPECT_EQ(chipId[0], 0x20);
    EXPECT_EQ(chipId[1], 0x0E);

    // With the two bytes swapped the ID cannot match. The complete trace then equals the ID read
    // alone, which shows that no step of the requested operation reached the chip.
    Select("PIC16FEE 8 #20 0E fla=64 ee=64 pkg=40", "PIC16F877");
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRACE(Trace(), idRead);
    EXPECT_EQ(LogLines(), Lines{"Type error!"});
  }
}

TEST_F(Pic16IcspTest, Pic16F87xErasesByTheEraseMode) {
  Select(k877, "PIC16F877");
  const Lines code = Join({Entry(k87x), {PicWriteWord(0xF2, 0xFFFF)}, EraseSteps(), {"--- flush"}, Off()});
  // The data sequence ends with VPP off but VCC still on. The caller's vccOff supplies the flush
  // and the VCC line, so that VPP still goes before VCC. Unlike the code sequence it includes a
  // power check.
  const Lines data = Join({Entry(k87x), PowerCheck(), {PicWriteWord(0xF3, 0xFFFF)}, EraseSteps(), {"--- flush",
                           "CmdSetting SettingVppPin 0"}});
  // The load with 0xF0 opens the configuration area at word 0, and seven increments move on to
  // word 7, the configuration word, before the erase steps run.
  const Lines all = Join({Entry(k87x), PowerCheck(), {PicWriteWord(0xF0, 0xFFFF)}, Repeat({PicCommand(0xF6)}, 7),
                          EraseSteps(), {"--- flush"}, Off()});
  const Lines vccOff = {"--- flush", "CmdSetting SettingVccPin 0"};
  struct Case {
    uint32_t mode;
    bool code;
    bool data;
    bool config;
    Lines steps;  // after the first entry
  };
  // Every entry in steps begins with an Entry of its own, so together with the one in front of it
  // the trace shows two full entries in a row. Combined modes run the code or full erase first and
  // the data erase after ThenNextWrite.
  const Case cases[] = {
      {0, true, false, false, Join({code, ThenNextWrite(), vccOff})},
      {1, false, true, false, Join({data, vccOff})},
      {2, true, true, false, Join({code, ThenNextWrite(), data, vccOff})},
      {3, true, true, true, Join({all, ThenNextWrite(), data, vccOff})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // All three areas are refilled with non-erased values on each pass. The comparisons below then
    // work both ways: a chosen area must read as erased, and an area the mode does not name must
    // have kept its content.
    chip.program.assign(64, 0x1234);
    chip.data.assign(64, 0x12);
    chip.config[7] = 0x0123;
    optionRecord[128] = c.mode;
    errorFlag = 1;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(chip.program[5] == 0x3FFF, c.code);
    EXPECT_EQ(chip.data[5] == 0xFF, c.data);
    EXPECT_EQ(chip.config[7] == 0x3FFF, c.config);
    EXPECT_TRACE(Trace(), Join({Entry(k87x), c.steps}));
  }
}

// An erase mode beyond "Code+Data+Config" has no erase: the Erase sends nothing
// and fails with a line that names the mode, no supply on the chip. A chip
// without data EEPROM takes the bulk erase whatever the mode.
TEST_F(Pic16IcspTest, Pic16F87xEraseModeOutsideTheListSendsNothingAndFails) {
  Select(k877, "PIC16F877");
  chip.program.assign(64, 0x1234);
  chip.data.assign(64, 0x12);
  // 4 is the first value past the list, and 0xFFFFFFFF would be -1 in a signed comparison and so
  // slip under a plain upper limit.
  for (uint32_t mode : {4u, 9u, 0xFFFFFFFFu}) ExpectEraseModeRefused(mode);
  EXPECT_EQ(chip.program[5], 0x1234);
  EXPECT_EQ(chip.data[5], 0x12);
  // With no "ee=" the same out-of-range mode 9 must succeed. The log is cleared first, so an empty
  // log afterwards proves that no refusal line was written.
  Select("PIC16FEE 8 fla=64 pkg=40", "PIC16F877");
  optionRecord[128] = 9;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.program[5], 0x3FFF);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(Pic16IcspTest, Pic16F87xWithoutDataEepromBulkErases) {
  Select("PIC16FEE 8 fla=64 pkg=40", "PIC16F877");
  chip.program.assign(64, 0x1234);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.program[63], 0x3FFF);
  // The bulk erase powers up a second time after the entry and routes VCC once more before VPP
  // returns. The all-ones load has to sit between 0xF9 and 0xF8, and the three long waits must
  // pass before the supplies are switched off.
  EXPECT_TRACE(Trace(), Join({Entry(k87x), PowerUp(k87x),
                              {"CmdSetting SettingVccPin 32", "--- flush", "CmdWait10ms", "--- flush",
                               "CmdSetting SettingVppPin 1", "--- flush", Register20()},
                              PowerCheck(),
                              {PicCommand(0xF9), PicWriteWord(0xF2, 0xFFFF), PicCommand(0xF8), "CmdWaitLong",
                               "CmdWaitLong", "CmdWaitLong", "--- flush"},
                              Off()}));
}

TEST_F(Pic16IcspTest, Pic16F87xWritesVerifiesAndReads) {
  Select("PIC16FEE 8 fla=64 ee=64 dly=3 pkg=40", "PIC16F877");
  Fill(128);
  // A program word has 14 bits, so the write clears the top two bits of each high byte in the
  // buffer itself: 0xC5 & 0x3F = 0x05. Without that, a later verify would compare bits the chip
  // cannot store.
  codeBuffer[3] = 0xC5;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(codeBuffer[3], 0x05);
  for (int32_t n = 0; n < 64; ++n) ASSERT_EQ(chip.program[n], codeBuffer[2 * n] | codeBuffer[2 * n + 1] << 8) << n;
  // A write first takes VPP off and only then does the entry. The head ends after the first word,
  // whose three waits come from dly=3; the count of 0x18 below covers the remaining words.
  const Lines head = Join({{"CmdSetting SettingVppPin 0", "--- flush"}, Entry(k87x), PowerCheck(),
                           ProgramWord87x(codeBuffer[0] | codeBuffer[1] << 8, 3), {"--- flush"}});
  EXPECT_TRACE(Head(Trace(), head.size()), head);
  EXPECT_EQ(Count(Trace(), PicCommand(0x18)), 64);

  // Verify: no power check; the VCC level once more after the supplies are off.
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Entry(k87x), {"--- flush"}, Block(32), Block(32), Off(),
                              {"--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVccLevel 50", "--- flush",
                               "CmdWait10ms"}}));
  // The flipped bit is in the high byte of word 33, but the report gives the word's first byte:
  // address 33 * 2 = 66 and its low byte, which still equals the buffer.
  chip.program[33] ^= 0x0100;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 66);
  EXPECT_EQ(errorData, codeBuffer[66]);
  EXPECT_EQ(Progress(), 66);
  EXPECT_TRUE(RunWindowOpen());

  // The 0xEE pattern reaches beyond the 128 bytes that 64 words occupy, so byte 128 shows whether
  // the read stores more than the code area.
  std::fill(codeBuffer, codeBuffer + 256, 0xEE);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(codeBuffer[66], chip.program[33] & 0xFF);
  EXPECT_EQ(codeBuffer[67], chip.program[33] >> 8);
  EXPECT_EQ(codeBuffer[128], 0xEE);
  EXPECT_EQ(LogLines(), Lines{"OK"});
  EXPECT_TRACE(Trace(), Join({Entry(k87x), PowerCheck(), Block(32), Block(32), Off()}));
}

TEST_F(Pic16IcspTest, Pic16F87xConfiguration) {
  Select(k877, "PIC16F877");
  chip.config = {0x0001, 0x0002, 0x000A, 0x000B, 0x3FFF, 0x3FFF, 0x0E2B, 0x3F72, 0x3FFF, 0x3FFF};
  EXPECT_EQ(Run(OpReadConfig), 0);
  // Each of the first four configuration words contributes its low nibble, first word highest: 1,
  // 2, A and B give 0x12AB. The device ID is stored with its low five bits cleared, so 0x0E2B
  // becomes 0x0E20.
  EXPECT_EQ(optionRecord[64], 0x12ABu);
  EXPECT_EQ(optionRecord[0], 0x3F72u);
  EXPECT_EQ(optionRecord[65], 0x0E20u);
  EXPECT_EQ(LogLines(), Lines{"Config = 3f72"});
  EXPECT_TRACE(Trace(), Join({Entry(k87x), PowerCheck(), {PicWriteWord(0xF0, 0x00FF)}, Block(8), Off()}));

  chip.config = {0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x0E2B, 0x3FFF, 0x3FFF, 0x3FFF};
  optionRecord[0] = 0x3F31;
  optionRecord[64] = 0x1234;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Config = 3f31 "});
  // Each ID word takes the low byte of 0x1234 shifted right by 12, 8, 4 and 0, giving 0x01, 0x12,
  // 0x23 and 0x34. The low nibbles are the digits 1 to 4, which is all a later read takes back.
  // Word 6 keeps its device ID although 0x3FFF is programmed there.
  EXPECT_EQ((std::vector<uint16_t>(chip.config.begin(), chip.config.begin() + 8)),
            (std::vector<uint16_t>{0x01, 0x12, 0x23, 0x34, 0x3FFF, 0x3FFF, 0x0E2B, 0x3F31}));
  // The address moves on only with the increment that ends each word, so words 4 to 6 are
  // programmed with 0x3FFF just to reach the configuration word at 7.
  EXPECT_TRACE(Trace(), Join({Entry(k87x), PowerCheck(), {PicWriteWord(0xF0, 0x3FFF)}, ProgramWord87x(0x01),
                              ProgramWord87x(0x12), ProgramWord87x(0x23), ProgramWord87x(0x34),
                              ProgramWord87x(0x3FFF), ProgramWord87x(0x3FFF), ProgramWord87x(0x3FFF),
                              ProgramWord87x(0x3F31), {"--- flush"}, Off()}));
}

TEST_F(Pic16IcspTest, Pic16F87xDataEeprom) {
  Select(k877, "PIC16F877");
  for (int32_t k = 0; k < 64; ++k) chip.data[static_cast<size_t>(k)] = static_cast<uint8_t>(k * 3);
  EXPECT_EQ(Run(OpReadData), 0);
  // One byte per location is stored from 0x4200 on, the data start reported in DeviceOutWords. The
  // largest value, 63 * 3 = 189, still fits a byte.
  for (int32_t k = 0; k < 64; ++k) ASSERT_EQ(codeBuffer[0x4200 + k], k * 3) << k;
  EXPECT_EQ(LogLines(), Lines{"OK,Data 存放在文件缓冲区4200h开始"});
  const Lines dataBlock = Join({Repeat({PicReadWord(0xF5), PicCommand(0xF6)}, 32), Reply64()});
  EXPECT_TRACE(Trace(), Join({Entry(k87x), PowerCheck(), dataBlock, dataBlock, Off()}));

  for (int32_t k = 0; k < 64; ++k) codeBuffer[0x4200 + k] = static_cast<uint8_t>(0xA0 + k);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWriteData), 0);
  for (int32_t k = 0; k < 64; ++k) ASSERT_EQ(chip.data[static_cast<size_t>(k)], 0xA0 + k) << k;
  const Lines trace = Trace();
  // Data uses load command 0xF3 and a single 10 ms wait per byte, where a program word takes 1 ms
  // waits.
  const Lines head = Join({{"CmdSetting SettingVppPin 0", "--- flush"}, Entry(k87x), PowerCheck(),
                           {PicWriteWord(0xF3, 0xA0), PicCommand(0x18), "CmdWait10ms", PicCommand(0xF6), "--- flush"}});
  EXPECT_TRACE(Head(trace, head.size()), head);
  // The write checks itself: it switches off, enters again without a power check and reads all 64
  // locations back in two blocks before the final switch-off.
  const Lines comparePass = Join({Off(), ThenNextWrite(), Entry(k87x), dataBlock, dataBlock, Off()});
  EXPECT_TRACE(Tail(trace, comparePass.size()), comparePass);
  // A weak cell: the compare fails, with the flag alone.
  chip.dataProgrammed = [](int32_t location, uint8_t value) { return location == 40 ? uint8_t(value ^ 1) : value; };
  errorAddress = 0x55;
  EXPECT_EQ(Run(OpWriteData), 1);
  EXPECT_EQ(errorAddress, 0x55);
}

// ================================================================ Pic16F7x

const char* const k74 = "PIC16F 5 fla=32 pkg=40";  // 32 words: two blocks of 16

TEST_F(Pic16IcspTest, Pic16F7xDescribesItsChipAndGroups) {
  Select("PIC16F 5 fla=4096 pkg=40 cfg=3", "PIC16F74");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0, 0, 8, 0, 31, 0xFFFFFFFF, 0x1FF}));
  const ScriptLines head = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:",
                            "26,28,30,31,", "$Gridw:Address", "User.ID", "1234", "$Radio1:01,Osc(震荡方式)",
                            "LP(低频晶震)", "XT(普通晶震)", "HS(高频晶震)", "RC(阻容振荡)", "$Grid1:"};
  const ScriptLines group1 = {"n=FOSC0,v=1,a=0,b=0,c=1,m=0x01", "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02",
                              "n=WDTEN(看门狗),l=1,v=1,a=0,b=2", "n=PWRTE,v=1,a=0,b=3", "n=BODEN,l=1,v=1,a=0,b=6",
                              "n=LVP,l=1,v=1,a=0,b=7", "n=CPD(Data加密),v=1,a=0,b=8", "n=WRT0,v=1,a=0,b=9",
                              "n=WRT1,v=1,a=0,b=10", "n=DEBUG,v=1,a=0,b=11", "n=CP(加密),v=1,a=0,b=13", "$end"};
  EXPECT_EQ(Describe(), Join({head, group1}));  // "3:=1:": the rows of group 1
  Select("PIC16F 5 fla=4096 pkg=40 cfg=7", "PIC16F74");
  EXPECT_EQ(Tail(Describe(), 9), (ScriptLines{"n=FOSC2,v=1,a=0,b=4", "n=MCLRE,l=1,v=1,a=0,b=5", "n=BOREN,v=1,a=0,b=6",
                                              "n=BORV0,v=1,a=0,b=7", "n=BORV1,v=1,a=0,b=8", "n=RESV,v=1,a=0,b=11",
                                              "n=CCPMX(加密),v=1,a=0,b=12", "n=CP(加密),v=1,a=0,b=13", "$end"}));
  Select("PIC16F 5 pkg=40 vcc=4500", "PIC16F74");
  // The usual words * 2 - 1 with 0 words is -1, which reads as 0xFFFFFFFF in the unsigned word.
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFFFFFu);  // no "fla=": no code area
  EXPECT_EQ(model.VccLevel(), 45);
  ui.ClearMessages();
  Select("PIC16F 5 fla=32 pkg=29", "PIC16F74");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
}

TEST_F(Pic16IcspTest, Pic16F7xEraseBlankAndBlocksOf16Words) {
  Select(k74, "PIC16F74");
  chip.program.assign(64, 0x1234);
  chip.config[0] = 0x0005;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.program[10], 0x3FFF);
  EXPECT_EQ(chip.config[0], 0x3FFF);
  // One erase clears both the code and the configuration word. Unlike the bulk erase of Pic16F87x
  // there is a single power-up, with VCC routed again before VPP goes on.
  EXPECT_TRACE(Trace(), Join({PowerUp(k7x), {"CmdSetting SettingVccPin 32", "--- flush", "CmdWait10ms", "--- flush",
                                             "CmdSetting SettingVppPin 1", "--- flush", Register20()},
                              PowerCheck(), {PicWriteWord(0x00, 0x2000), PicCommand(0x09), "CmdWaitLong", "CmdWaitLong",
                                             "CmdWaitLong", "--- flush"},
                              Off()}));
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Entry(k7x), PowerCheck(), Block(16), Block(16), Off()}));
  EXPECT_FALSE(RunWindowOpen());
  // Only the low byte of word 20 differs from an erased word, so the report is byte 40 with data
  // 0. The progress bar stays at 32, the byte where the second block of 16 words starts, not at
  // the failing byte.
  chip.program[20] = 0x3F00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 40);
  EXPECT_EQ(errorData, 0);
  EXPECT_EQ(Progress(), 32);
}

TEST_F(Pic16IcspTest, Pic16F7xWriteLeavesVccRoutedAndReadStoresOnlyTheCodeArea) {
  Select(k74, "PIC16F74");
  Fill(64);
  EXPECT_EQ(Run(OpWrite), 0);
  for (int32_t n = 0; n < 32; ++n) ASSERT_EQ(chip.program[n], codeBuffer[2 * n] | codeBuffer[2 * n + 1] << 8) << n;
  const Lines trace = Trace();
  const Lines head = Join({{"CmdSetting SettingVppPin 0", "--- flush"}, Entry(k7x), PowerCheck(),
                           ProgramWord7x(codeBuffer[0] | codeBuffer[1] << 8), {"--- flush"}});
  EXPECT_TRACE(Head(trace, head.size()), head);
  // The write ends with VPP off alone. A maintainer adding the usual switch-off here would change
  // the state in which the next operation finds the chip.
  EXPECT_EQ(Tail(trace, 2), (Lines{"--- flush", "CmdSetting SettingVppPin 0"}));
  EXPECT_EQ(Count(trace, "CmdSetting SettingVccPin 0"), 0);
  // The next power-up routes VCC again.
  EXPECT_EQ(Run(OpVerify), 0);
  // This verify sets the VCC level between power-up and VPP and does include a power check. It
  // does not set the level again after the switch-off, as the Pic16F87x verify does.
  EXPECT_TRACE(Trace(), Join({PowerUp(k7x), {"CmdSetting SettingVccLevel 50", "--- flush", "CmdWait10ms", "--- flush",
                                             "CmdSetting SettingVppPin 1", "--- flush", Register20()},
                              PowerCheck(), Block(16), Block(16), Off()}));

  // 24 words: the second block reads 16, of which 8 are the chip's.
  Select("PIC16F 5 fla=24 pkg=40", "PIC16F74");
  std::fill(codeBuffer, codeBuffer + 128, 0xEE);
  EXPECT_EQ(Run(OpRead), 0);
  // Byte 46 is the low byte of word 23, the last of the 24. Everything from byte 48 on must keep
  // the 0xEE mark even though the chip was read further.
  EXPECT_EQ(codeBuffer[46], chip.program[23] & 0xFF);
  for (int32_t i = 48; i < 128; ++i) ASSERT_EQ(codeBuffer[i], 0xEE) << i;
  EXPECT_TRACE(Trace(), Join({Entry(k7x), PowerCheck(), Block(16), Block(16), Off()}));
  EXPECT_EQ(LogLines(), Lines{"OK"});
}

TEST_F(Pic16IcspTest, Pic16F7xWithoutFlaTouchesNoWord) {
  Select("PIC16F 5 pkg=40", "PIC16F74");
  for (int32_t code : {OpBlank, OpVerify, OpRead, OpWrite}) {
    SCOPED_TRACE(code);
    // With no words to handle the loops do not run, so each operation succeeds, even blank and
    // verify, and a failure flag from before must not remain.
    errorFlag = 1;
    EXPECT_EQ(Run(code), 0);
    EXPECT_EQ(Count(Trace(), PicReadWord(0xF4)), 0);
    EXPECT_EQ(Count(Trace(), PicCommand(0xF8)), 0);
  }
}

TEST_F(Pic16IcspTest, Pic16F7xSecondConfigurationWord) {
  chip.config = {0x0001, 0x0002, 0x000A, 0x000B, 0x3FFF, 0x3FFF, 0x0E25, 0x3F72, 0x3FFC, 0x3FFF};
  struct Case {
    const char* line;
    const char* readLog;
    const char* writeLog;
    int words;  // read
    int programmed;
  };
  // Nine words are read in both cases, and "cf2=1" decides only whether the ninth is logged and
  // programmed.
  const Case cases[] = {
      {k74, "Config = 3f72", "Config = 3f31 ", 9, 8},
      {"PIC16F 5 fla=32 pkg=40 cf2=1", "Config1=3f72, Config2=3ffc", "Config1=3f31, Config2=3ffc", 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The write at the end of each pass changes the configuration area, so it is restored before
    // the next device line is read.
    chip.config = {0x0001, 0x0002, 0x000A, 0x000B, 0x3FFF, 0x3FFF, 0x0E25, 0x3F72, 0x3FFC, 0x3FFF};
    Select(c.line, "PIC16F74");
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpReadConfig), 0);
    EXPECT_EQ(LogLines(), Lines{c.readLog});
    EXPECT_EQ(optionRecord[64], 0x12ABu);
    EXPECT_EQ(optionRecord[0], 0x3F72u);
    EXPECT_EQ(optionRecord[65], 0x0E25u);  // the revision bits kept
    EXPECT_TRACE(Trace(), Join({Entry(k7x), PowerCheck(), {PicWriteWord(0x00, 0xFFFF)}, ReadNext(9), {"--- flush"},
                                Reply64(), Off()}));
    optionRecord[0] = 0x3F31;
    optionRecord[64] = 0x1234;
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpWriteConfig), 0);
    EXPECT_EQ(LogLines(), Lines{c.writeLog});
    Lines words = Join({ProgramWord7x(0x01), ProgramWord7x(0x12), ProgramWord7x(0x23), ProgramWord7x(0x34),
                        ProgramWord7x(0x3FFF), ProgramWord7x(0x3FFF), ProgramWord7x(0x3FFF), ProgramWord7x(0x3F31)});
    // The test never sets a second configuration word, and the write trace contains no read. The
    // 0x3FFC programmed here is therefore the value kept from the OpReadConfig just before, which
    // makes the order of the two runs matter.
    if (c.programmed == 9) Append(words, ProgramWord7x(0x3FFC));
    EXPECT_TRACE(Trace(), Join({Entry(k7x), PowerCheck(), {PicWriteWord(0x00, 0x3FFF)}, words, {"--- flush"}, Off()}));
    EXPECT_EQ(chip.config[7], 0x3F31);
    EXPECT_EQ(chip.config[8], 0x3FFC);
  }
}

// ================================================================ Pic16F7xDip

TEST_F(Pic16IcspTest, Pic16F7xDipChoosesItsPackageByTheVccPin) {
  struct Case {
    const char* line;
    const char* design;  // null: refused
    std::vector<uint32_t> deviceOut;
  };
  // The device line has no package or size: the number alone selects both. 3 gives the 28-pin
  // design with 2048 words (0xFFF is 2048 * 2 - 1), and 8 gives the 40-pin design with 8192 words.
  const Case cases[] = {
      {"P16F7X 3", "pic16dip28.bit", {0xFFF, 0, 0, 8, 0, 25, 0xFFFFFF80, 7}},
      {"P16F7X 8", "pic16dip40.bit", {0x3FFF, 0, 0, 8, 0, 31, 0xFFFFFFFF, 0x1FF}},
      {"P16F7X 0", nullptr, {}},
      {"P16F7X 6", nullptr, {}},
      {"P16F7X 9", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ui.ClearMessages();
    Select(c.line, "PIC16F77");
    // Refused lines leave this pass early, because there is no design or device data to compare.
    if (c.design == nullptr) {
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
      continue;
    }
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(DeviceOutWords(), c.deviceOut);
    EXPECT_EQ(model.VccLevel(), 50);
    EXPECT_EQ(model.VppLevel(), 127);
  }
  Select("P16F7X 8 cfg=0", "PIC16F77");
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config",
                                     "$DisTool:", "26,28,30,31,", "$Gridw:Address", "User.ID", "1234", "MFA", "FFFF",
                                     "$Radio1:00,OSC(震荡方式)", "LP(低频晶振)", "XT(普通晶振)", "HS(高频晶振)",
                                     "RC(阻容震振)", "$Grid1:", "n=看门狗（WTD）,v=1,a=0,b=2",
                                     "n=上电定时(PWRT3),v=1,a=0,b=3", "n=加密位（Sec）,v=1,a=0,b=4",
                                     "n=BODEN,l=1,v=1,a=0,b=7", "$end"}));
}

TEST_F(Pic16IcspTest, Pic16F7xDipOperations) {
  Select("P16F7X 3", "PIC16F72");  // 2k words on the DIP28 pins
  // The fixture's chip has 64 words, so it is enlarged to the 2048 words that this device line
  // stands for before any operation addresses them.
  chip.program.assign(2048, 0x0123);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.program[2047], 0x3FFF);
  EXPECT_TRACE(Trace(), Join({PowerUp(kDip28), {"CmdSetting SettingVccPin 26", "--- flush", "CmdWait10ms",
                                                "--- flush", "CmdSetting SettingVppPin 7", "--- flush", Register20()},
                              PowerCheck(),
                              {PicCommand(0xF9), PicWriteWord(0xF2, 0xFFFF), PicCommand(0xF8), "CmdWaitLong",
                               "CmdWaitLong", "CmdWaitLong", "--- flush"},
                              Off()}));

  // Blank leaves the run window open.
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRUE(RunWindowOpen());
  const Lines blank = Trace();
  EXPECT_TRACE(Head(blank, Entry(kDip28).size()), Entry(kDip28));
  // 2048 words in blocks of 16 need 128 replies, and one more reply comes from outside the blocks.
  EXPECT_EQ(Count(blank, "CmdReply64"), 1 + 128);

  // Verify sets 5 V after the power-up and again after the supplies are off.
  Fill(4096);
  // Loading the chip straight from the buffer makes both sides equal, and its 2048 words use
  // exactly the 4096 bytes filled above.
  ChipHoldsBuffer(2048);
  EXPECT_EQ(Run(OpVerify), 0);
  const Lines verify = Trace();
  EXPECT_EQ(Count(verify, "CmdSetting SettingVccLevel 50"), 2);
  EXPECT_EQ(Tail(verify, 7), (Lines{"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush",
                                    "CmdSetting SettingVccLevel 50", "--- flush", "CmdWait10ms"}));

  // Read configuration keeps what it reads to itself.
  chip.config = {0x0001, 0x0002, 0x000A, 0x000B, 0x3FFF, 0x3FFF, 0x0E25, 0x3F7A, 0x3FFF, 0x3FFF};
  // These marker values differ from what the chip holds, so a read that stored its result would be
  // noticed. The log line is the only place where the word read, 3f7a, appears.
  optionRecord[0] = 0x1111;
  optionRecord[64] = 0x2222;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[0], 0x1111u);
  EXPECT_EQ(optionRecord[64], 0x2222u);
  EXPECT_EQ(LogLines(), Lines{"Config = 3f7a"});
  EXPECT_TRACE(Trace(), Join({Entry(kDip28), PowerCheck(), {PicWriteWord(0xF0, 0xFFFF)}, ReadNext(8), {"--- flush"},
                              Reply64(), Off()}));

  chip.config = {0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x0E25, 0x3FFF, 0x3FFF, 0x3FFF};
  // Since reading fills nothing in, the write takes both the configuration word and the user ID
  // from the values set here.
  optionRecord[0] = 0x3FF3;
  optionRecord[64] = 0x1234;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Config = 3ff3"});
  EXPECT_EQ(chip.config[7], 0x3FF3);
  // Word 3 gets the low byte of 0x1234, so the last ID digit, 4, sits in its low nibble.
  EXPECT_EQ(chip.config[3], 0x34);
  EXPECT_TRACE(Trace(), Join({Entry(kDip28), PowerCheck(), {PicWriteWord(0xF0, 0x3FFF)}, ProgramWord7x(0x01),
                              ProgramWord7x(0x12), ProgramWord7x(0x23), ProgramWord7x(0x34), ProgramWord7x(0x3FFF),
                              ProgramWord7x(0x3FFF), ProgramWord7x(0x3FFF), ProgramWord7x(0x3FF3), {"--- flush"},
                              Off()}));
}

}  // namespace
