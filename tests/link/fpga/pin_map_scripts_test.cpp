#include "link/fpga/pin_map_scripts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "platform/beep.h"
#include "modules/listed_chips.h"
#include "support/fixture.h"
#include "support/stream_decoder.h"

namespace {

using qeltest::DecodeOptions;
using qeltest::DecodeWrites;
using qeltest::JoinTrace;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t N = kNoPin;

class PinMapTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    modelCode = ModelQel7730;
    SetFirmware('5');
  }
  static void SetFirmware(char first) {
    std::memset(firmwareText, 0, sizeof firmwareText);
    firmwareText[0] = first;
    if (first != '\0') std::memcpy(firmwareText + 1, ".00", 3);
  }
  std::string Trace(bool showData = false) const {
    DecodeOptions options;
    options.showData = showData;
    return JoinTrace(DecodeWrites(programmer.Writes(), qeltest::CoreOpcodes(), options));
  }
  static Bytes Field(const uint8_t* field, size_t size) { return Bytes(field, field + size); }
};

// "a, b, c" and runs of "no pin" as the bytes a block carries.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
Bytes NoPins(size_t count) { return Bytes(count, N); }

std::string BlockLine(int block, const Bytes& data) {
  std::string line = "CmdSetting SettingPinMapBlock " + std::to_string(block) + " +" +
                     std::to_string(data.size()) + " data:";
  for (uint8_t byte : data) {
    char text[4];
    std::snprintf(text, sizeof text, " %02X", byte);
    line += text;
  }
  return line + "\n";
}

std::string BlocksTrace(const Bytes& block1, const Bytes& block2, const Bytes& block3) {
  return BlockLine(1, block1) + "--- flush\n" + BlockLine(2, block2) + "--- flush\n" +
         BlockLine(3, block3);
}

// ---------------------------------------------------------------- the table itself

// Walks every row: the table has its 100 rows and the end row, each row's script
// names its design first and ends with ',', consists only of keys the parser
// knows, and parses and uploads without a complaint, in three one-packet blocks.
TEST_F(PinMapTest, EveryRowOfTheTableParsesAndUploads) {
  EXPECT_STREQ(fpgaString[kFpgaStringRows].name, "end");
  EXPECT_STREQ(fpgaString[kFpgaStringRows].script, "end");
  EXPECT_STREQ(fpgaString[0].name, "qel6620");
  EXPECT_STREQ(fpgaString[0].script, "f=0,");

  const std::set<std::string> keys = {"f",   "y0",  "y1",  "y2",  "y3",   "y4",  "y5",   "bx",
                                      "gnd", "lo",  "hi",  "dir0", "dir1", "dir2", "dir13", "mode",
                                      "sck", "sdi", "sdo", "sdi2", "rst",  "type", "pkg",  "size",
                                      "rx",  "i0",  "i1",  "i2",  "i13",  "gpio"};
  for (int row = 0; row < kFpgaStringRows; ++row) {
    const std::string name = fpgaString[row].name;
    const std::string script = fpgaString[row].script;
    SCOPED_TRACE("row " + std::to_string(row) + " \"" + name + "\"");
    ASSERT_FALSE(name.empty());
    ASSERT_NE(name, "end");
    ASSERT_EQ(name.find('.'), std::string::npos);
    EXPECT_EQ(script.rfind("f=", 0), 0u) << script;
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.back(), ',') << script;

    // Every "key=" of the script is one the parser reads.
    for (size_t equals = script.find('='); equals != std::string::npos;
         equals = script.find('=', equals + 1)) {
      size_t start = script.rfind(',', equals);
      start = start == std::string::npos ? 0 : start + 1;
      EXPECT_EQ(keys.count(script.substr(start, equals - start)), 1u)
          << "unknown key \"" << script.substr(start, equals - start) << "\"";
    }

    programmer.ClearWrites();
    ui.ClearMessages();
    ApplyFpgaPinScript(script.c_str());
    EXPECT_TRUE(MessageTexts().empty()) << "the script drew a message: " << MessageTexts().front();
    const auto& writes = programmer.Writes();
    const bool gpio = script.find("gpio=") != std::string::npos;
    ASSERT_EQ(writes.size(), gpio ? 4u : 3u);
    const size_t blockBytes[] = {4 + 59, 4 + 56, 4 + 36};
    for (size_t block = 0; block < 3; ++block) {
      ASSERT_EQ(writes[block].size(), blockBytes[block]) << "block " << block + 1;
      EXPECT_EQ(writes[block][2], block + 1);
    }
    // The design number goes first, high byte before low byte.
    EXPECT_EQ(writes[0][4] * 256 + writes[0][5], std::stoi(script.substr(2)));
    // Every pin byte is a socket pin, a design position (0, 49) or "no pin".
    const FpgaPinMap& map = fpgaPinMap;
    const uint8_t* pins = reinterpret_cast<const uint8_t*>(&map) + offsetof(FpgaPinMap, y0);
    const size_t pinCount = offsetof(FpgaPinMap, type) - offsetof(FpgaPinMap, y0);
    for (size_t i = 0; i < pinCount; ++i) {
      EXPECT_TRUE(pins[i] <= 49 || pins[i] == N) << "pin byte " << i << " = " << int(pins[i]);
    }
  }
}

TEST_F(PinMapTest, EveryNameFindsItsOwnRowOrAnEqualEarlierOne) {
  for (int row = 0; row < kFpgaStringRows; ++row) {
    const std::string name = fpgaString[row].name;
    SCOPED_TRACE("row " + std::to_string(row) + " \"" + name + "\"");
    if (name == "stc2009p44(") continue;  // see NameWithParenthesisIsNeverFound
    int first = 0;
    while (name != fpgaString[first].name) ++first;
    EXPECT_STREQ(fpgaString[first].script, fpgaString[row].script);

    programmer.ClearWrites();
    EXPECT_TRUE(LoadFpgaString(name + ".bit"));
    const auto loaded = programmer.Writes();
    programmer.ClearWrites();
    ApplyFpgaPinScript(fpgaString[row].script);
    EXPECT_EQ(loaded, programmer.Writes());
  }
  EXPECT_TRUE(MessageTexts().empty());
}

// ---------------------------------------------------------------- upload bytes of whole rows

TEST_F(PinMapTest, SerialDesignRowUploadsItsPins) {
  // Row 25: "f=8,sck=27,sdi=28,rst=7,gnd=26,"
  ASSERT_TRUE(LoadFpgaString("mdt10p73.bit"));
  const Bytes block1 = Concat({{0x00, 0x08}, NoPins(48),
                               // dir0 dir1 dir2 dir13 sck sdi sdi2 rst sdo
                               {N, N, N, N, 27, 28, N, 7, N}});
  const Bytes block2 = Concat({NoPins(16), NoPins(40)});
  const Bytes block3 = Concat({{26}, NoPins(15), NoPins(16), {0, 0, 0, 0}});
  EXPECT_EQ(Trace(true), BlocksTrace(block1, block2, block3));
}

TEST_F(PinMapTest, LongPortListRunsOnIntoTheNextGroup) {
  // Row 17: "f=2,y0=30,29,28,27,26,25,24,23,22,21,bx=0,49,18,11,0,12,0,17,20,14,13,dir0=49,hi=25,"
  ASSERT_TRUE(LoadFpgaString("atiny26dip21.bit"));
  const Bytes y0 = {30, 29, 28, 27, 26, 25, 24, 23};
  const Bytes y1 = Concat({{22, 21}, NoPins(6)});
  const Bytes block1 = Concat({{0x00, 0x02}, y0, y1, NoPins(32), {49, N, N, N, N, N, N, N, N}});
  const Bytes bx = Concat({{0, 49, 18, 11, 0, 12, 0, 17, 20, 14, 13}, NoPins(5)});
  // i0, i1, i2, i3, i13 start as copies of y0, y1, y2, y3, y5.
  const Bytes block2 = Concat({bx, y0, y1, NoPins(24)});
  const Bytes block3 = Concat({NoPins(16), {25}, NoPins(15), {0, 0, 0, 0}});
  EXPECT_EQ(Trace(true), BlocksTrace(block1, block2, block3));
}

using CommandSet = std::pair<uint32_t, uint32_t>[9];  // (address, data) per slot

// The stream that loads a command set: select the slot registers, then per slot
// data low and high, address low, middle and high and the slot command, then
// clear the registers. 21 three-byte commands fill 63 bytes of a packet; a
// CmdNop pads the 64th.
std::string CommandSetTrace(const CommandSet& slots) {
  std::vector<std::string> lines = {"CmdWriteRegister 2 2", "CmdWriteRegister 2 131",
                                    "CmdWriteRegister 2 132"};
  auto reg = [&lines](int r, uint32_t v) {
    lines.push_back("CmdWriteRegister " + std::to_string(r) + " " + std::to_string(v));
  };
  for (int slot = 0; slot < 9; ++slot) {
    const auto [address, data] = slots[slot];
    reg(3, data & 0xFF);
    reg(4, (data >> 8) & 0xFF);
    reg(5, address & 0xFF);
    reg(6, (address >> 8) & 0xFF);
    reg(7, (address >> 16) & 0xFF);
    lines.push_back(std::string("CmdExtended 26 ").append(std::to_string(slot)));
  }
  for (int r = 3; r <= 7; ++r) reg(r, 0);
  std::string trace;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && i % 21 == 0) trace += "CmdNop\n";
    trace += lines[i] + "\n";
  }
  return trace;
}

TEST_F(PinMapTest, FlashRowUploadsItsPinsAndCommandSetOne) {
  // Row 98: "f=14,y0=17,18,19,21,22,23,24,25,y2=[16,9],y3=31,30,27,29,8,32,33,7,y4=6,34,
  //          bx=0,49,26,28,35,dir0=49,hi=5,pkg=13,gpio=1,"
  ASSERT_TRUE(LoadFpgaString("at29c040dip32.bit"));
  const Bytes y0 = {17, 18, 19, 21, 22, 23, 24, 25};
  const Bytes y2 = {16, 15, 14, 13, 12, 11, 10, 9};
  const Bytes y3 = {31, 30, 27, 29, 8, 32, 33, 7};
  const Bytes y4 = Concat({{6, 34}, NoPins(6)});
  const Bytes block1 = Concat({{0x00, 0x0E}, y0, NoPins(8), y2, y3, y4, NoPins(8), {49, N, N, N, N, N, N, N, N}});
  const Bytes bx = Concat({{0, 49, 26, 28, 35}, NoPins(11)});
  const Bytes block2 = Concat({bx, y0, NoPins(8), y2, y3, NoPins(8)});
  const Bytes block3 = Concat({NoPins(16), {5}, NoPins(15), {0, 13, 0, 0}});

  // Set 1: the command cycles of its flash family, (address, data) per slot.
  const CommandSet set1 = {{0, 0},         {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {0x5555, 0x80},
                           {0x5555, 0x10}, {0x5555, 0x20}, {0x5555, 0x90}, {0x5555, 0x88}};
  EXPECT_EQ(Trace(true), BlocksTrace(block1, block2, block3) + "--- flush\n" + CommandSetTrace(set1));
}

// ---------------------------------------------------------------- parser cases

struct ScriptCase {
  const char* what;
  const char* script;
  size_t offset;   // first record byte to compare
  Bytes expected;  // record bytes from there on
};

class PinScriptParseTest : public PinMapTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(PinScriptParseTest, FillsTheRecord) {
  const ScriptCase& c = GetParam();
  ApplyFpgaPinScript(c.script);
  const uint8_t* record = reinterpret_cast<const uint8_t*>(&fpgaPinMap);
  EXPECT_EQ(Bytes(record + c.offset, record + c.offset + c.expected.size()), c.expected);
  EXPECT_TRUE(MessageTexts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, PinScriptParseTest,
    ::testing::Values(
        ScriptCase{"range up", "f=2,y0=[1,8],", offsetof(FpgaPinMap, y0), {1, 2, 3, 4, 5, 6, 7, 8, N}},
        ScriptCase{"range down", "f=2,i0=[31,24],", offsetof(FpgaPinMap, i0),
                   {31, 30, 29, 28, 27, 26, 25, 24, N}},
        ScriptCase{"range of one", "f=2,y1=[5,5],", offsetof(FpgaPinMap, y1), {5, N}},
        ScriptCase{"short list leaves the rest", "f=2,bx=0,49,12,", offsetof(FpgaPinMap, bx),
                   Concat({{0, 49, 12}, NoPins(13)})},
        ScriptCase{"lo= overwrites the first ground entries", "f=2,gnd=9,20,lo=14,",
                   offsetof(FpgaPinMap, gnd), Concat({{14, 20}, NoPins(14)})},
        ScriptCase{"mode= read after dir13= wins", "f=9,dir13=24,mode=49,", offsetof(FpgaPinMap, dir13), {49}},
        ScriptCase{"list ends where the next key begins", "f=2,y0=1,2,dir0=49,", offsetof(FpgaPinMap, y0),
                   {1, 2, N}},
        ScriptCase{"input group starts as a copy of its port", "f=2,y5=3,4,", offsetof(FpgaPinMap, i13),
                   {3, 4, N}},
        ScriptCase{"sdi2= is also found as i2=", "f=7,sdi2=27,sdo=29,", offsetof(FpgaPinMap, i2), {27, N}},
        ScriptCase{"at most 3 digits", "f=2,y0=1234,5,", offsetof(FpgaPinMap, y0), {123, 5, N}},
        ScriptCase{"number ended by ')'", "f=2,y0=7)", offsetof(FpgaPinMap, y0), {7, N}},
        ScriptCase{"design parameters", "f=13,type=1,pkg=13,size=2,rx=5,", offsetof(FpgaPinMap, type),
                   {1, 13, 2, 5}},
        ScriptCase{"reset leaves parameters 0", "f=2,", offsetof(FpgaPinMap, type), {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return "case" + std::to_string(info.index); });

// A list is at most 32 numbers and runs on past its field, but never past the
// end of the record: "hi=" of 32 numbers fills hi and the four parameters and
// drops the rest (AddressSanitizer watches the bytes after the record).
TEST_F(PinMapTest, ListsStopAtTheEndOfTheRecord) {
  std::string script = "f=2,hi=";
  for (int pin = 1; pin <= 40; ++pin) script += std::to_string(pin) + ",";
  ApplyFpgaPinScript(script.c_str());
  Bytes expected;
  for (int pin = 1; pin <= 20; ++pin) expected.push_back(static_cast<uint8_t>(pin));
  const uint8_t* record = reinterpret_cast<const uint8_t*>(&fpgaPinMap);
  EXPECT_EQ(Bytes(record + offsetof(FpgaPinMap, hi), record + kFpgaPinMapBytes), expected);

  ApplyFpgaPinScript("f=2,gnd=[1,200],");
  expected.clear();
  for (int pin = 1; pin <= 36; ++pin) expected.push_back(static_cast<uint8_t>(pin));
  EXPECT_EQ(Bytes(record + offsetof(FpgaPinMap, gnd), record + kFpgaPinMapBytes), expected);

  // The 33rd number of a long list is not written.
  std::string longList = "f=2,y0=";
  for (int n = 0; n < 40; ++n) longList += "7,";
  ApplyFpgaPinScript(longList.c_str());
  EXPECT_EQ(Field(record + offsetof(FpgaPinMap, y0), 33), Concat({Bytes(32, 7), {N}}));
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(PinMapTest, FieldPointerOutsideTheRecordWritesNothing) {
  uint8_t outside[4] = {1, 2, 3, 4};
  ParsePinList(outside, "y0=9,9,", "y0=");
  EXPECT_EQ(Field(outside, 4), (Bytes{1, 2, 3, 4}));
}

struct NumberCase {
  const char* text;
  int32_t value;
  bool lostComma;
};

class ParsePinNumberTest : public PinMapTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ParsePinNumberTest, ReadsTheNumber) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(ParsePinNumber(c.text), c.value);
  EXPECT_EQ(MessageTexts(), c.lostComma ? std::vector<std::string>{"FpgaVer5 lost (,)"}
                                        : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Numbers, ParsePinNumberTest,
                         ::testing::Values(NumberCase{"12,", 12, false}, NumberCase{"0,", 0, false},
                                           NumberCase{"49,dir0=", 49, false}, NumberCase{"7)", 7, false},
                                           NumberCase{"23],", 23, false}, NumberCase{"1234,", 123, false},
                                           NumberCase{"12345,", 0, true}, NumberCase{"12", 0, true},
                                           NumberCase{"5]x", 0, true}, NumberCase{"x1,", -1, false},
                                           NumberCase{"", -1, false}, NumberCase{",", -1, false},
                                           NumberCase{"[1,", -1, false}, NumberCase{nullptr, -1, false}));

TEST_F(PinMapTest, FindScriptValueIsAPlainSubstringSearch) {
  EXPECT_STREQ(FindScriptValue("f=2,dir13=24,", "dir13="), "24,");
  EXPECT_EQ(FindScriptValue("f=2,dir13=24,", "dir1="), nullptr);
  EXPECT_STREQ(FindScriptValue("f=7,sdi2=27,", "i2="), "27,");
  EXPECT_STREQ(FindScriptValue("f=2,bx=0,", "f="), "2,bx=0,");
  EXPECT_EQ(FindScriptValue("f=2,", "gpio="), nullptr);
}

TEST_F(PinMapTest, RangeWithoutCommaLeavesTheFieldAndSaysSo) {
  ApplyFpgaPinScript("f=2,y0=[8");
  EXPECT_EQ(Field(fpgaPinMap.y0, 8), NoPins(8));
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"FpgaVer5 lost (,)"});
}

TEST_F(PinMapTest, NumberWithoutEndIsZeroAfterAMessage) {
  ApplyFpgaPinScript("f=2,gnd=20,21,32");
  EXPECT_EQ(Field(fpgaPinMap.gnd, 4), (Bytes{20, 21, 0, N}));
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"FpgaVer5 lost (,)"});
}

TEST_F(PinMapTest, ScriptWithoutDesignNumberSendsNothing) {
  ApplyFpgaPinScript("bx=0,49,");
  EXPECT_EQ(fpgaPinMap.f, 0);
  EXPECT_EQ(programmer.WriteCount(), 0u);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Load FpgaVer5 error!"});
}

TEST_F(PinMapTest, FirmwareBelowFiveSendsNothing) {
  for (char first : {'\0', '1', '2', '3', '4'}) {
    SetFirmware(first);
    ApplyFpgaPinScript("f=2,y0=[1,8],");
    EXPECT_EQ(programmer.WriteCount(), 0u) << first;
  }
}

// ---------------------------------------------------------------- name lookup

TEST_F(PinMapTest, FileNameSelectsItsRowByBaseName) {
  std::string fileName = "pic16dip18.bit";
  EXPECT_TRUE(LoadFpgaString(fileName));
  // Row 43: "f=3,bx=0,23,24,0,15,49,dir13=49,sdo=24,gnd=20,21,26,27,"
  EXPECT_EQ(fpgaPinMap.f, 3);
  EXPECT_EQ(Field(fpgaPinMap.bx, 7), (Bytes{0, 23, 24, 0, 15, 49, N}));
  EXPECT_EQ(fpgaPinMap.dir13, 49);
  EXPECT_EQ(fpgaPinMap.sdo, 24);
  EXPECT_EQ(Field(fpgaPinMap.gnd, 5), (Bytes{20, 21, 26, 27, N}));
  // The base name is cut in a copy: the caller's text stays whole.
  EXPECT_EQ(fileName, "pic16dip18.bit");
  EXPECT_TRUE(beeps.empty());
  EXPECT_TRUE(MessageTexts().empty());
}

// A design is named as its file is, in any letter case: the in-circuit designs
// of the LPC76x and LPC900 modules ("lp76xpIsp.bit", "lpc910pIsp.bit") find
// their rows. Only a whole name is a match.
TEST_F(PinMapTest, NamesCompareWholeInAnyLetterCase) {
  const struct {
    const char* file;
    int f;  // the design number of the row found
  } found[] = {{"PIC16DIP18.bit", 3}, {"lp76xpIsp.bit", 3}, {"lpc910pIsp.bit", 13}, {"ictest", 5}};
  for (const auto& c : found) {
    SCOPED_TRACE(c.file);
    fpgaPinMap.f = -1;
    EXPECT_TRUE(LoadFpgaString(c.file));
    EXPECT_EQ(fpgaPinMap.f, c.f);
  }
  EXPECT_FALSE(LoadFpgaString("pic16dip1.bit"));
  EXPECT_FALSE(LoadFpgaString("end.bit"));
}

TEST_F(PinMapTest, ANameNotInTheTableSendsRowZero) {
  EXPECT_FALSE(LoadFpgaString("Megawin_icp_x.bit"));
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Can not find in fpgaString of Megawin_icp_x"});
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_EQ(beeps[0].type, platform::kBeepHand);
  // Row 0's script went out instead.
  const Bytes block1 = Concat({{0x00, 0x00}, NoPins(48), NoPins(9)});
  EXPECT_EQ(Trace(true), BlocksTrace(block1, NoPins(56), Concat({NoPins(32), {0, 0, 0, 0}})));
}

// Every row of the table is the pin map of a design the program loads: the
// modules' designs, the self-test's and the IC tester's. The rows named for no
// design of the program are listed: were one of them meant for a design whose
// name differs (a typing slip such as the '(' that once ended the name of the
// STC89C52RC 44-pin design, "stc2009p44.bit"), that design would run on row 0 at
// firmware 5.
TEST_F(PinMapTest, EveryRowIsReachedByADesignTheProgramLoads) {
  const std::set<std::string> unreached = {"atiny26dip20", "atmega8dip32",  "mdt10p43",
                                           "mdt2000dip18", "pic16dip8",     "pic16pqfp44",
                                           "ak6420af3100", "w79e82iw48"};
  std::vector<std::string> designs = listedchips::DesignNames();
  designs.insert(designs.end(), {"testpin.bit", "ictest.bit"});
  std::set<std::string> reached;
  for (const std::string& design : designs) {
    const int row = FpgaStringRow(design);
    if (row >= 0) reached.insert(fpgaString[row].name);
  }
  std::set<std::string> notReached;
  for (int row = 0; row < kFpgaStringRows && std::strcmp(fpgaString[row].name, "end") != 0; ++row) {
    if (reached.count(fpgaString[row].name) == 0) notReached.insert(fpgaString[row].name);
  }
  EXPECT_EQ(notReached, unreached);
  // And a module's design finds its row.
  EXPECT_TRUE(LoadFpgaString("stc2009p44.bit"));
  EXPECT_EQ(fpgaPinMap.f, 12);
  EXPECT_TRUE(MessageTexts().empty());
}

// ---------------------------------------------------------------- flash command sets

TEST_F(PinMapTest, CommandSetOutOfRangeIsRefused) {
  for (int32_t set : {8, 9, 255, -1, -100}) {
    ui.ClearMessages();
    InitQelGpioBuf(set);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"InitQelGpioBuf over range!"}) << set;
  }
  EXPECT_EQ(programmer.WriteCount(), 0u);
  EXPECT_EQ(commandLength, 0);
}

TEST_F(PinMapTest, GpioValueThatIsNotANumberIsRefused) {
  // "gpio=x" reads as -1: the three blocks go out, the command set does not.
  ApplyFpgaPinScript("f=14,gpio=x,");
  EXPECT_EQ(programmer.WriteCount(), 3u);
  EXPECT_EQ(commandLength, 0);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"InitQelGpioBuf over range!"});
  ui.ClearMessages();
  programmer.ClearWrites();
  ApplyFpgaPinScript("f=14,gpio=8,");
  EXPECT_EQ(programmer.WriteCount(), 3u);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"InitQelGpioBuf over range!"});
}

TEST_F(PinMapTest, EmptyCommandSetStillFillsTheSlots) {
  InitQelGpioBuf(7);
  const CommandSet empty = {};
  EXPECT_EQ(Trace(), CommandSetTrace(empty));
}

TEST_F(PinMapTest, CommandSetZeroLoadsItsShortAddresses) {
  InitQelGpioBuf(0);
  const CommandSet set0 = {{0, 0},       {0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0xA0}, {0x555, 0x80},
                           {0x555, 0x10}, {0x555, 0x70}, {0x555, 0x90}, {0x555, 0x88}};
  EXPECT_EQ(Trace(), CommandSetTrace(set0));
}

}  // namespace
