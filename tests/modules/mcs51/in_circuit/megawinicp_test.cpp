// MegawinIcp ("MEGAWIN_ICP"): Megawin chips over their two-wire in-circuit
// interface, against a Megawin chip on the programmer model.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "link/protocol/programmer_state.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "support/mcs51_icp_chips.h"

namespace {

using namespace mcs51test;
using qeltest::MegawinChip;

// ---------------------------------------------------------------- frames, as the design takes them

Lines Start() { return {"MwSdaLow", "MwSclLow"}; }
// The order makes the stop: data is pulled low first, the clock goes high, and data rises while
// the clock is high. Start leaves the clock low, so bytes sent between the two begin from a low
// clock.
Lines Stop() { return {"MwSdaLow", "MwSclHigh", "MwSdaHigh"}; }
// A byte and its ninth bit, bit 8 of v.
Lines Send(int v) { return {"MwByte " + Hex(v & 0xFF), (v & 0x100) != 0 ? "MwNinthOne" : "MwNinthZero"}; }
// The master sends 0xFF, all ones, while the chip's bits are sampled. The ninth bit is one by
// default; passing 0 clears it, as Handshake does for the last of its three bytes.
Lines ReadByte(int ninth = 0x100) { return Join({Send(0xFF | ninth), {"CmdSampleBus"}}); }
// Values may be wider than a byte: Send takes bits 0-7 and bit 8 and drops the rest, so callers
// can pass 0x1F4 or a shifted address as it stands.
Lines Frame(std::initializer_list<int> values) {
  Lines lines = Start();
  for (int v : values) Append(lines, Send(v));
  Append(lines, Stop());
  return lines;
}
// The shifted values must stay unmasked. Masking them to a byte here would clear the ninth bits
// that Send takes from bit 8.
Lines SetAddress(int a) { return Frame({0x80, a, a >> 8, a >> 16}); }
// The frames carry no address, so SetAddress has to come before each byte. v goes out unmasked
// too: a value above 0xFF would turn the ninth bit to one.
Lines ProgramByte(int v) {
  return Join({Frame({0x88, v}), Frame({0x84, 0x88}), Frame({0x84, 0xC9}), Frame({0x84, 0x00})});
}
// The page is chosen by the address frame alone; the two 0x84 frames are the same for each page.
// The 20 waits of 1 ms follow at once, giving 20 ms before the next command.
Lines ErasePage(int a) {
  return Join({SetAddress(a), Frame({0x84, 0x84}), Frame({0x84, 0x85}), Lines(20, "CmdWait1ms")});
}
// Sent once per session before programming, by Write and by WriteConfig. 0x110 and 0x1F4 are bytes
// 0x10 and 0xF4 with the ninth bit one. The tail repeats the command frames and the 20 ms of
// ErasePage, but without an address.
Lines Preamble() {
  return Join({Frame({0x5B, 0x110, 0x1F4, 0x05}), {"CmdWait100us"}, Frame({0x84, 0x84}), Frame({0x84, 0x85}),
               Lines(20, "CmdWait1ms")});
}
// Up to and including the answer to the handshake.
Lines Handshake(int vcc) {
  // Both lines are set high and flushed before VCC is routed, so that batch reaches the programmer
  // while the supply is still off. The 10 ms wait comes after VCC is on.
  Lines lines = {"CmdPort0 0x00", "MwSdaHigh", "MwSclHigh", "--- flush", "CmdSetting SettingVccPin " + Number(vcc),
                 "--- flush", "CmdWait10ms", "CmdPort0 0x03", "CmdPort0 0x02"};
  // Ten rounds of four line changes, 40 commands, before the first start condition.
  Append(lines, Repeat({"MwSdaLow", "MwSdaHigh", "MwSclLow", "MwSclHigh"}, 10));
  // The two line samples and the three bytes read are queued and fetched with a single 64-byte
  // reply. The module can therefore judge the answer only after this whole sequence has gone out.
  Append(lines, Join({{"CmdNop"}, Start(), Send(0x0FF), {"CmdSampleLines"}, Stop(), Start(), Send(0xA4),
                      {"CmdSampleLines"}, Send(0xC0), Stop(), Frame({0xA8, 0x80}), Start(), Send(0x5B), ReadByte(),
                      ReadByte(), ReadByte(0), Stop(), {"CmdReply64", "--- read 64"}}));
  return lines;
}
// The five frames after the handshake are sent only when the chip has answered; a silent chip gets
// Handshake and then kSuppliesOff.
Lines Enter(int vcc = 21) {
  return Join({Handshake(vcc), Frame({0x84, 0x00}), Frame({0xA4, 0xC0}), Frame({0xA8, 0xC0}), Frame({0xA4, 0xC1}),
               Frame({0xA8, 0x01})});
}
// Ends Erase, Write, Read, Blank and Verify, and a failed handshake. WriteConfig and ReadConfig
// switch VCC off without the "CmdPort0 0x00" line, so their traces spell out their own ending.
const Lines kSuppliesOff = {"CmdPort0 0x00", "--- flush", "CmdSetting SettingVccPin 0"};

// The part of the description that both layouts share. The tests append the ISP choices and the
// option grid of a layout to it and compare in order, so a line added here shifts both
// expectations.
ScriptLines GeneralLines() {
  return {"$Fonc:",        "21 Erase",      "22 Blank",      "23 Write",      "24 Verify",
          "25 Config",     "$DisTool:",     "28,30,31,32,",  "$Radio2:00,HWPS(看门狗分频)", "(0)   2(分频)",
          "(1)   4(分频)", "(2)   8(分频)", "(3)  16(分频)", "(4)  32(分频)", "(5)  64(分频)",
          "(6) 128(分频)", "(7) 256(分频)", "$Radio3:00,Pro Area(有效区域)", "AP(主程序)", "IAP(数据)",
          "ISP(下载引导)", "AP+IAP",        "AP+IAP+ISP",    "$Gridw:IAP Space(xxxx to FFFF,by page modu):",
          "IAP Start from(HEX):", "0FF00"};
}

// Runs the module against a simulated chip. Tests compare the commands sent, through Trace(), and
// also what the chip made of them, through its memory, programmed and erasedPages, so a wrong
// expectation in the frame helpers does not go unnoticed.
class MegawinIcpTest : public Mcs51ModuleTest {
 protected:
  // keys replaces the default as a whole. A caller that changes cfg must repeat len, because a
  // line without a length is refused.
  void SelectIsp(const std::string& keys = "len=65536 cfg=0") { Select("MEGAWIN_ICP 1 " + keys, "MPC89E58A"); }
  // The program area of an operation, as Erase logs it.
  std::string AreaOf(uint32_t isp, uint32_t area, uint32_t iapStart) {
    // Word 128 is the ISP choice, word 130 the program-area choice and word 64 the IAP start
    // address.
    optionRecord[128] = isp;
    optionRecord[130] = area;
    optionRecord[64] = iapStart;
    ClearLogAndFlag();
    // The result is not checked, since some cases are meant to be refused; the refusal is logged
    // as well and is returned like a range. With an empty log the function gives "", which matches
    // no case.
    Run(OpErase);
    const Lines log = LogLines();
    return log.empty() ? "" : log[0];
  }

  MegawinChip chip{model};
};

TEST_F(MegawinIcpTest, DescribesEachLayoutWithItsIspChoiceAndGroup) {
  Select("MEGAWIN_ICP 1 len=65536 ee=512 cfg=0", "MPC89E58A");
  // The first word is the last address, len - 1: 65536 gives 0xFFFF, and 32768 below gives 0x7FFF.
  // The third word is the ee size, 0 when the key is absent.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFFF, 0xFC00, 512, 8, 0, 0, 0, 0}));
  ScriptLines layout0 = GeneralLines();
  for (const char* line : {"$Radio1:00,ISP(下载引导)", "E000~FFFF(4K)", "F800~FFFF(2K)", "FC00~FFFF(1K)", "No SIP(不用)",
                           "$Grid1:", "n=Lock(加锁),v=0,b=0,", "n=SB(加密),v=0,b=1,",
                           "n=HWBS(复位地址),v=1,b=3,0=From ISP,1=From 0000", "n=ISP0,v=0,c=1,m=01,a=0,b=4",
                           "n=ISP1,v=1,c=1,m=02,a=0,b=5", "n=ENLVRC,v=1,b=6", "n=LVFWP,v=1,b=7",
                           "n=OSCDN,v=1,a=3,b=6", "n=HWBS2,v=1,a=3,b=5", "n=ENLVR0,v=1,a=3,b=2",
                           "n=ENROSC,v=1,a=3,b=1,0=in RC Osc,1=ext Osc", "n=WDSFWP,v=1,a=4,b=7",
                           "n=HWENW(看门狗),v=1,a=4,b=5", "n=HWWIDL(看门狗),v=1,a=4,b=3,1=Keep in IDLE ,0=Stop in IDLE",
                           "n=HWPS0(看门狗),v=1,c=2,m=01,a=4,b=0", "n=HWPS1(看门狗),v=1,c=2,m=02,a=4,b=1",
                           "n=HWPS2(看门狗),v=1,c=2,m=04,a=4,b=2", "$end"}) {
    layout0.push_back(line);
  }
  EXPECT_EQ(Describe(), layout0);
  EXPECT_EQ(LoadedDesign(), "Megawin_icp_x.bit");

  // The DIP40 design: socket pins 20, 29, 30 and 40.
  Select("MEGAWIN_ICP 2 len=32768 cfg=1", "MPC82G516A");
  // The last two words are a mask of the socket pins: bits 19, 28 and 29 of the first stand for
  // pins 20, 29 and 30, and bit 8 of the second for pin 40.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0xFC00, 0, 8, 0, 20, 0x30080000, 0x100}));
  const ScriptLines script = Describe();
  ScriptLines head = GeneralLines();
  for (const char* line : {"$Radio1:00,ISP(下载引导)", "E000~FFFF(8K)", "E800~FFFF(6K)", "EC00~FFFF(5K)", "F000~FFFF(4K)",
                           "F400~FFFF(3K)", "F800~FFFF(2K)", "FC00~FFFF(1K)", "No SIP(不用)", "$Grid1:",
                           "n=Lock(加锁),v=0,b=0,", "n=SB(加密),v=0,b=1,",
                           "n=HWBS2(复位地址),v=1,b=2,0=From ISP,1=From 0000"}) {
    head.push_back(line);
  }
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + static_cast<long>(head.size())), head);
  // After the general lines come the ISP heading with its eight choices (9), the grid heading (1),
  // 19 grid rows and "$end". Only the first three rows and the last one are compared by text; the
  // count covers those between.
  EXPECT_EQ(script.size(), GeneralLines().size() + 9 + 1 + 19 + 1);
  EXPECT_EQ(script[script.size() - 2], "n=HWPS2(看门狗),v=1,c=2,m=04,a=3,b=2");
  EXPECT_EQ(LoadedDesign(), "Megawin_icp_40pin.bit");
}

TEST_F(MegawinIcpTest, InitShowsTheCableOnRows0And1AndSetsFiveVolts) {
  for (const char* line : {"MEGAWIN_ICP 0 len=65536", "MEGAWIN_ICP 1 len=65536"}) {
    SCOPED_TRACE(line);
    // Reset in each round, or the caption left by the row before would satisfy the check.
    MainForm->TabSheet3->SetCaption("none");
    Select(line, "MPC89E58A");
    EXPECT_EQ(MainForm->TabSheet3->Caption(), "ISP/ICP Connection");
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), VppLevelLines(50),
                                {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdWriteRegister 29 134",
                                 "--- flush", "CmdSetting SettingGndPin 0", "--- flush"},
                                VccLevelLines(50)}));
    EXPECT_EQ(LoadedDesign(), "Megawin_icp_x.bit");
  }
  MainForm->TabSheet3->SetCaption("none");
  Select("MEGAWIN_ICP 2 len=65536", "MPC89E58A");
  EXPECT_NE(MainForm->TabSheet3->Caption(), "ISP/ICP Connection");
}

// Below firmware 2 the module has no design to drive: the chip is refused after
// the module's message, and nothing is sent until a chip binds again.
TEST_F(MegawinIcpTest, FirmwareBelowTwoRefusesTheChip) {
  // A chip is bound first, so the test also shows that a refused selection does not leave the
  // earlier chip in use.
  SelectIsp();
  std::memcpy(firmwareText, "1.50", 4);
  ui.ClearMessages();
  Select("MEGAWIN_ICP 1 len=65536 cfg=0", "MPC89E58A");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Error: For this chip,firmware ver must be >=2.00!"});
  for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpWriteConfig, OpRead, OpReadConfig}) {
    // Cleared before each run so that a result of 1 must come from that run and not from the one
    // before.
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1) << code;
    EXPECT_TRUE(programmer.Writes().empty());
  }
  // Firmware 2 takes its designs from "BLib3".
  platform_test::WriteFile(folder / "BLib3/Megawin_icp_x.bit", qeltest::DesignFileBytes("Megawin_icp_x.bit"));
  // 2.00 is the lowest version accepted. The design file has to be in place before the chip is
  // selected again.
  std::memcpy(firmwareText, "2.00", 4);
  ui.ClearMessages();
  SelectIsp();
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(Run(OpReadConfig), 0);
}

TEST_F(MegawinIcpTest, RefusesALineItCannotServe) {
  // cfg may only be 0 or 1, and len must be given. 16777217 is 2^24 + 1, one byte more than the
  // three address bytes of SetAddress can reach.
  for (const char* line : {"MEGAWIN_ICP 1 len=65536 cfg=2", "MEGAWIN_ICP 1 len=65536 cfg=-1", "MEGAWIN_ICP 1",
                           "MEGAWIN_ICP 1 len=16777217", "MEGAWIN_ICP 1 len=65536 ee=16776192",
                           "MEGAWIN_ICP 6 len=65536"}) {
    SCOPED_TRACE(line);
    ui.ClearMessages();
    Select(line, "MPC89E58A");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    errorFlag = 0;
    EXPECT_EQ(Run(OpWriteConfig), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

TEST_F(MegawinIcpTest, NoAnswerToTheHandshakeEndsTheOperation) {
  SelectIsp();
  chip.present = false;
  for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpWriteConfig, OpRead, OpReadConfig}) {
    SCOPED_TRACE(code);
    ClearLogAndFlag();
    EXPECT_EQ(Run(code), 1);
    // The trace is the same for all seven operations, which shows that no erase or programming
    // frame goes to a chip that did not answer.
    EXPECT_TRACE(Trace(), Join({Handshake(21), kSuppliesOff}));
    EXPECT_EQ(LogLines(), Lines{"Not find chip!"});
  }
}

// The chip answers only on the way into programming mode: ReadId sends nothing.
TEST_F(MegawinIcpTest, ReadIdDoesNothing) {
  SelectIsp();
  // A marker value: it would change if ReadId stored or cleared anything.
  chipId[0] = 0x42;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(chipId[0], 0x42);
}

// isp from the ISP choice, iap from the "IAP Start from" word, the range from the
// program-area choice; a choice beyond its list counts as its last item.
TEST_F(MegawinIcpTest, TheProgramAreaComesFromTheChoicesAndTheIapStart) {
  struct Case {
    const char* keys;
    uint32_t isp, area, iap;
    const char* log;
  };
  // AP runs from 0 to the lower of the IAP and ISP starts, IAP from its start to ffff even across
  // the ISP area, ISP from its start to ffff, and AP+IAP from 0 to the ISP start. An IAP start of
  // 0x0FF00 counts as 0x10000, so IAP is empty. 0x81FF is rounded down to its 512-byte page,
  // 0x8000. The choice 0xFFFFFFFF acts as the first item, unlike 9, which acts as the last.
  const Case cases[] = {
      {"cfg=0", 0, 0, 0x0FF00, "Addr area from 0000 to efff"},  // IAP start 0x10000: AP up to the ISP start
      {"cfg=0", 0, 1, 0x0FF00, "Nothing to check: the address range is empty!"},  // IAP 10000..ffff: refused
      {"cfg=0", 0, 2, 0x0FF00, "Addr area from f000 to ffff"},
      {"cfg=0", 1, 3, 0x0FF00, "Addr area from 0000 to f7ff"},
      {"cfg=0", 2, 4, 0x0FF00, "Addr area from 0000 to ffff"},
      {"cfg=0", 3, 0, 0x0FF00, "Addr area from 0000 to ffff"},  // no ISP area
      {"cfg=0", 9, 0, 0x0FF00, "Addr area from 0000 to ffff"},  // beyond the list: its last item
      {"cfg=0", 0xFFFFFFFF, 0, 0x0FF00, "Addr area from 0000 to efff"},
      {"cfg=0", 0, 0, 0x8000, "Addr area from 0000 to 7fff"},
      {"cfg=0", 0, 1, 0x81FF, "Addr area from 8000 to ffff"},  // by pages of 512
      {"cfg=0", 0, 3, 0x8300, "Addr area from 0000 to efff"},
      {"cfg=0", 0, 9, 0x8300, "Addr area from 0000 to ffff"},
      {"cfg=1", 0, 0, 0x0FF00, "Addr area from 0000 to dfff"},
      {"cfg=1", 1, 2, 0x0FF00, "Addr area from e800 to ffff"},
      {"cfg=1", 2, 3, 0x0FF00, "Addr area from 0000 to ebff"},
      {"cfg=1", 4, 0, 0x0FF00, "Addr area from 0000 to f3ff"},
      {"cfg=1", 7, 0, 0x0FF00, "Addr area from 0000 to ffff"},
      {"cfg=1", 8, 2, 0x0FF00, "Nothing to check: the address range is empty!"},  // ISP 10000..ffff: refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys << " isp " << c.isp << " area " << c.area << " iap " << c.iap);
    SelectIsp(std::string("len=65536 ") + c.keys);
    EXPECT_EQ(AreaOf(c.isp, c.area, c.iap), c.log);
  }
}

TEST_F(MegawinIcpTest, EraseClearsTheOptionPageThenThePagesOfTheArea) {
  SelectIsp();
  optionRecord[64] = 0x0400;  // AP: 0 to 0x3FF
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpErase), 0);
  // The option page at 0xFFF000 goes first, although it lies outside the logged area. Then 0x400
  // bytes make two pages of 512, at 0 and 0x200, and each page is flushed by itself.
  EXPECT_TRACE(Trace(), Join({Enter(), ErasePage(0xFFF000), {"--- flush"}, ErasePage(0), {"--- flush"}, ErasePage(0x200),
                              {"--- flush"}, kSuppliesOff}));
  EXPECT_EQ(chip.erasedPages, (std::vector<int32_t>{0xFFF000, 0, 0x200}));
  EXPECT_EQ(LogLines(), Lines{"Addr area from 0000 to 03ff"});
}

// Each address byte is sent as a 16-bit value: its ninth bit is the next address bit.
TEST_F(MegawinIcpTest, TheNinthBitOfEachAddressByteIsTheNextAddressBit) {
  // These two checks pin the helper itself. In 0x1FF bit 8 is one, so 0xFF carries a ninth one; in
  // 0xFFF000 bit 16 is one, so the middle byte 0xF0 carries it.
  EXPECT_EQ(SetAddress(0x1FF),
            Join({Start(), Send(0x80), {"MwByte 0xFF", "MwNinthOne"}, {"MwByte 0x01", "MwNinthZero"}, Send(0), Stop()}));
  EXPECT_EQ(SetAddress(0xFFF000), Join({Start(), Send(0x80), {"MwByte 0x00", "MwNinthZero"}, {"MwByte 0xF0", "MwNinthOne"},
                                       {"MwByte 0xFF", "MwNinthZero"}, Stop()}));
  SelectIsp();
  optionRecord[64] = 0x0400;
  FillBuffer(codeBuffer, 0x400);
  EXPECT_EQ(Run(OpWrite), 0);
  // The chip model counts wrong ninth bits on its own, so this does not depend on SetAddress being
  // right.
  EXPECT_EQ(chip.badNinthBits, 0);
  EXPECT_EQ(chip.programmed.size(), 0x400u);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x400, chip.memory.begin()));
}

TEST_F(MegawinIcpTest, WriteSkipsPagesThatHoldOnly0xFF) {
  SelectIsp();
  optionRecord[64] = 0x0400;
  std::fill(codeBuffer, codeBuffer + 0x200, 0xFF);
  FillBuffer(codeBuffer + 0x200, 0x200);
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpWrite), 0);
  Lines page = Frame({0x84, 0x00});
  // The address is sent anew for each of the 512 bytes, while the 0x84, 0x00 frame opens the page
  // once. The skipped first page leaves no trace, not even a flush.
  for (int i = 0; i < 0x200; ++i) Append(page, Join({SetAddress(0x200 + i), ProgramByte(codeBuffer[0x200 + i])}));
  EXPECT_TRACE(Trace(), Join({Enter(), Preamble(), page, {"--- flush"}, kSuppliesOff}));
  EXPECT_EQ(chip.programmed.front().first, 0x200);
  EXPECT_EQ(chip.programmed.size(), 0x200u);
  EXPECT_TRUE(LogLines().empty());  // nothing read back
}

// Layout 0 keeps its configuration in option bytes 0, 3 and 4, layout 1 in 0, 2
// and 3; byte 1 takes the IAP page unless it is 0 or 0xFF.
TEST_F(MegawinIcpTest, WriteConfigByLayout) {
  struct Case {
    const char* keys;
    uint32_t iap;
    std::vector<std::pair<int32_t, uint8_t>> programmed;
  };
  // The page byte is the high byte of the IAP start, rounded down to an even value for pages of
  // 512: 0xC100 gives 0xC0. Bits above 16 are dropped, so 0x1E200 gives 0xE2. It is programmed
  // last, after the three configuration bytes.
  const Case cases[] = {
      {"cfg=0", 0x0FF00, {{0xFFF000, 0xA0}, {0xFFF003, 0xA3}, {0xFFF004, 0xA4}}},
      {"cfg=1", 0x0FF00, {{0xFFF000, 0xA0}, {0xFFF002, 0xA2}, {0xFFF003, 0xA3}}},
      {"cfg=0", 0x00000, {{0xFFF000, 0xA0}, {0xFFF003, 0xA3}, {0xFFF004, 0xA4}}},
      {"cfg=0", 0x0C100, {{0xFFF000, 0xA0}, {0xFFF003, 0xA3}, {0xFFF004, 0xA4}, {0xFFF001, 0xC0}}},
      {"cfg=1", 0x1E200, {{0xFFF000, 0xA0}, {0xFFF002, 0xA2}, {0xFFF003, 0xA3}, {0xFFF001, 0xE2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys << " " << c.iap);
    SelectIsp(std::string("len=65536 ") + c.keys);
    // The upper 24 bits are set on purpose: only the low byte of each word, 0xA0 to 0xA4, may
    // reach the chip.
    for (uint32_t i = 0; i < 5; ++i) optionRecord[i] = 0xFFFFFFA0 + i;
    optionRecord[64] = c.iap;
    chip.programmed.clear();
    chip.erasedPages.clear();
    ClearLogAndFlag();
    EXPECT_EQ(Run(OpWriteConfig), 0);
    EXPECT_EQ(chip.programmed, c.programmed);
    EXPECT_EQ(chip.erasedPages, std::vector<int32_t>{0xFFF000});
    if (c.iap == 0x0FF00 && std::string(c.keys) == "cfg=0") {
      // Erasing and programming are two sessions. VCC goes off after the erase, 10 ms pass, and
      // the chip is entered again from the handshake before the preamble.
      EXPECT_TRACE(Trace(), Join({Enter(), ErasePage(0xFFF000), {"--- flush", "CmdSetting SettingVccPin 0"},
                                  {"--- flush", "CmdWait10ms"}, Enter(), Preamble(), Frame({0x84, 0x00}),
                                  SetAddress(0xFFF000), ProgramByte(0xA0), SetAddress(0xFFF003), ProgramByte(0xA3),
                                  SetAddress(0xFFF004), ProgramByte(0xA4), {"--- flush", "CmdSetting SettingVccPin 0"}}));
    }
  }
}

TEST_F(MegawinIcpTest, ReadFillsTheAreaFromTheChip) {
  SelectIsp();
  optionRecord[64] = 0x0200;  // AP: 0 to 0x1FF
  for (int i = 0; i < 0x200; ++i) chip.memory[i] = static_cast<uint8_t>(i * 3);
  std::fill(codeBuffer, codeBuffer + 0x200, 0);
  EXPECT_EQ(Run(OpRead), 0);
  // The address is set once, and the chip then delivers consecutive bytes in one open frame: 0x200
  // bytes are 8 replies of 64. No stop is sent before the supplies go off.
  Lines want = Join({Enter(), SetAddress(0), Frame({0x84, 0xF0}), {"CmdWait100us"}, Start(), Send(0x47)});
  for (int block = 0; block < 8; ++block) Append(want, Join({Repeat(ReadByte(), 64), {"CmdReply64", "--- read 64"}}));
  Append(want, kSuppliesOff);
  EXPECT_TRACE(Trace(), want);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x200, chip.memory.begin()));
}

TEST_F(MegawinIcpTest, BlankAndVerifyStopAtTheFirstDifference) {
  SelectIsp();
  optionRecord[64] = 0x0200;
  optionRecord[130] = 1;  // IAP: 0x200 to 0xFFFF
  chip.memory[0x245] = 0x12;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x245);
  EXPECT_EQ(errorData, 0x12);
  // The difference at 0x245 is 0x45 bytes, or 69, into the area, so it falls in the second block
  // of 64. That block is still read in full, and no third one is requested.
  EXPECT_TRACE(Trace(), Join({Enter(), SetAddress(0x200), Frame({0x84, 0xF0}), {"CmdWait100us"}, Start(), Send(0x47),
                              Repeat(Join({Repeat(ReadByte(), 64), {"CmdReply64", "--- read 64"}}), 2), kSuppliesOff}));

  // Verify ends with a stop.
  optionRecord[130] = 0;
  FillBuffer(codeBuffer, 0x200);
  std::copy(codeBuffer, codeBuffer + 0x200, chip.memory.begin());
  EXPECT_EQ(Run(OpVerify), 0);
  // Eight lines: two for the last reply, three for the stop and three for the supplies. Blank and
  // Read end without the stop.
  EXPECT_EQ(Tail(Trace(), 8), Join({{"CmdReply64", "--- read 64"}, Stop(), kSuppliesOff}));
  // One flipped bit at the last address of the area, 0x1FF, shows that the comparison includes the
  // end of the range.
  chip.memory[0x1FF] ^= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1FF);
}

TEST_F(MegawinIcpTest, ReadConfigReadsTheOptionBytes) {
  SelectIsp();
  chip.options = {{0xFFF000, 0x11}, {0xFFF001, 0xC0}, {0xFFF002, 0x33}, {0xFFF003, 0x44}, {0xFFF004, 0x55}};
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadConfig), 0);
  // A full reply of 64 bytes is fetched, of which eight are logged and the first five go to the
  // option words. Unlike Read, there is no 100 us wait before the start.
  EXPECT_TRACE(Trace(), Join({Enter(), SetAddress(0xFFF000), Frame({0x84, 0xF0}), Start(), Send(0x47),
                              Repeat(ReadByte(), 64), {"CmdReply64", "--- read 64", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(std::vector<uint32_t>(optionRecord, optionRecord + 5), (std::vector<uint32_t>{0x11, 0xC0, 0x33, 0x44, 0x55}));
  // The reverse of WriteConfig: option byte 1, 0xC0, becomes the high byte of the IAP start
  // address.
  EXPECT_EQ(optionRecord[64], 0xC000u);
  EXPECT_EQ(LogLines(), Lines{"11,c0,33,44,55,ff,ff,ff,"});
}

}  // namespace
