/*
 * Drives ConnectProgrammer against a fake programmer and compares the decoded transfers, the
 * shared globals (modelCode, firmwareText, programmerId, programmerInfo, vppLevel) and the log
 * with what a connect should leave. Replies have to be queued in the order the connect reads them,
 * identification first and the information block after it, because the fake hands them out in
 * sequence. The expected stream is put together from three parts: the identification tries, the
 * information request and the safe-state commands. The table of identification cases compares just
 * the beginning of that stream, while the safe-state cases compare the whole of it. The last group
 * lets a programmer model answer by itself and judges mainly the state it ends in.
 */
#include "link/protocol/identification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "platform/beep.h"
#include "support/fake_programmer.h"
#include "support/fixture.h"
#include "support/programmer_model.h"
#include "support/stream_decoder.h"

namespace {

using qeltest::FakeProgrammer;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// A 64-byte identification reply: the text, then zero bytes.
Bytes Text64(const std::string& text) {
  Bytes reply(64, 0);
  // Text longer than 64 characters is cut here, so the reply keeps the length that a good read
  // needs.
  std::copy_n(text.begin(), std::min<size_t>(text.size(), 64), reply.begin());
  return reply;
}

// Builds an information block with a chosen first byte: 'i' makes the connect keep the block,
// while 'I' makes it drop the block. Bytes 2 and 63 are non-zero so that a block that was zeroed
// or cut short differs from one that was kept.
Bytes InfoBlock(uint8_t first) {
  Bytes block(64, 0);
  block[0] = first;
  block[2] = 0x02;
  block[63] = 0x5A;
  return block;
}

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The read has to stay the last entry, because the identification cases append the received length
// to it when a reply is short.
const Lines kIdentifyTry = {"CmdSetting SettingIdentify 0", "--- flush", "CmdReply64", "--- read 64"};
const Lines kInfoRequest = {"CmdRequestInfo", "CmdReply64", "--- read 64"};

// The safe state after a connect, model by model: drivers on, VPP through 0 V,
// the test pin cleared (12.0 V first except on ModelQel7730), VCC 0, ground, VPP
// and VCC unrouted, the test pin cleared again.
Lines SafeStateStream(ModelCode model, char firmware) {
  // The choice looks at the first character of the firmware text: "5.10" gives '5' and the
  // setting, "3.10" gives '3' and register 27 with 255. An empty text passes '\0', which sorts
  // below '5' and also takes the register.
  const Lines drivers =
      firmware >= '5' ? Lines{"CmdSetting SettingPinDrivers 1"} : Lines{"CmdWriteRegister 27 255"};
  // Level 0 is sent twice with one 10 ms wait between. The wait belonging to the second one is not
  // listed here: the VPP service leaves it queued, and it goes out at the head of testPinOff.
  const Lines vppOff = {"--- flush", "CmdSetting SettingVppLevel 0", "--- flush", "CmdWait10ms", "--- flush",
                        "CmdSetting SettingVppLevel 0"};
  // The first wait in either form is the one left queued by the call before. That fits both uses
  // below, since setting a VPP level and routing VCC each leave a wait behind. Models other than
  // ModelQel7730 then step VPP through 0 to level 120, which is 12.0 V in tenths, before the test
  // pin is cleared.
  const Lines testPinOff =
      model == ModelQel7730
          ? Lines{"--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVppTestPin 0", "--- flush",
                  "CmdWait10ms"}
          : Lines{"--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVppLevel 0", "--- flush",
                  "CmdWait10ms", "--- flush", "CmdSetting SettingVppLevel 120", "--- flush", "CmdWait10ms",
                  "--- flush", "CmdSetting SettingVppTestPin 0", "--- flush", "CmdWait10ms"};
  const Lines rest = {"--- flush", "CmdSetting SettingVccLevel 0", "--- flush", "CmdWait10ms",
                      "--- flush", "CmdWriteRegister 29 134", "--- flush", "CmdSetting SettingGndPin 0",
                      "--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"};
  // The second testPinOff comes after VPP has been unrouted, so the 12.0 V it leaves on most
  // models is a level without a pin.
  return Concat({drivers, vppOff, testPinOff, rest, testPinOff});
}

class ConnectTest : public qeltest::ProgramFixture {
 protected:
  // Shows just the transfers already made. Commands still waiting in the queue do not appear, so a
  // test that cares about them has to look at commandLength as well.
  Lines Stream() const { return qeltest::DecodeExchanges(programmer.Exchanges()); }
};

// ---------------------------------------------------------------- identification cases

struct ConnectCase {
  const char* name;
  // One reply for each identification try the case expects. The connect gives up after the third
  // bad one.
  std::vector<Bytes> identifyReplies;
  Bytes info;  // empty: no information request is expected
  bool connected;
  ModelCode model;
  // At most four characters following the first "ver" within the kept identity, or empty when
  // there is none.
  std::string firmware;
  std::string id;  // programmerId as a text
  Lines log;
};

// GoogleTest picks this up by overload when it prints a parameter, so a failure shows the case
// name and not a dump of the reply bytes.
void PrintTo(const ConnectCase& c, std::ostream* out) { *out << c.name; }

class ConnectCaseTest : public ConnectTest, public ::testing::WithParamInterface<ConnectCase> {};

// Runs one connect per table row and checks its result, the globals, the log and the start of the
// stream. No row may raise a message or a beep: a programmer that answers badly is reported
// through the log alone.
TEST_P(ConnectCaseTest, IdentifiesModelAndFirmware) {
  const ConnectCase& c = GetParam();
  for (const Bytes& reply : c.identifyReplies) programmer.QueueReply(reply);
  if (!c.info.empty()) programmer.QueueReply(c.info);

  EXPECT_EQ(ConnectProgrammer(), c.connected);
  EXPECT_EQ(modelCode.load(), c.model);
  EXPECT_EQ(std::string(firmwareText), c.firmware);
  EXPECT_EQ(std::string(programmerId), c.id);
  EXPECT_EQ(LogLines(), c.log);
  // A reply left over would mean that the connect made fewer tries than the row lists, or skipped
  // the information request.
  EXPECT_EQ(programmer.PendingReplies(), 0u);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(beeps.empty());

  // One identification try per reply; the stream ends there unless connected.
  Lines expected;
  for (size_t k = 0; k < c.identifyReplies.size(); ++k) {
    Lines attempt = kIdentifyTry;
    // The decoder notes a short read on the read line itself, so a 40-byte reply is expected as
    // "--- read 64 (got 40)".
    if (c.identifyReplies[k].size() != 64) {
      attempt.back() += " (got " + std::to_string(c.identifyReplies[k].size()) + ")";
    }
    expected = Concat({expected, attempt});
  }
  const Lines stream = Stream();
  // A failed connect must send nothing after its last try, so the whole stream is compared. After
  // a good one the safe-state commands follow, and those are checked model by model in
  // SafeStateTest.
  if (!c.connected) {
    EXPECT_EQ(qeltest::JoinTrace(stream), qeltest::JoinTrace(expected));
  } else {
    // Without this check the iterator arithmetic below could run past the end of a stream that is
    // too short.
    ASSERT_GE(stream.size(), expected.size() + kInfoRequest.size());
    EXPECT_EQ(qeltest::JoinTrace(Lines(stream.begin(), stream.begin() + static_cast<long>(expected.size() +
                                                                                           kInfoRequest.size()))),
              qeltest::JoinTrace(Concat({expected, kInfoRequest})));
  }
}

// The identity is the first 16 characters of the reply, and the firmware is searched in those 16
// and not in the full text. "qel7710 abcdver5xyz" is cut to "qel7710 abcdver5" and gives "5", and
// a "ver" from character 17 on gives an empty firmware. "qel0093 ver1.2ver4" is cut to "qel0093
// ver1.2ve", whose first "ver" is followed by the four characters "1.2v". A short reply, or one
// starting with 'x' or 'Q', is tried again, while "qel9999" passes the read and fails at once in
// the model lookup, with a different log line.
const ConnectCase kConnectCases[] = {
    {"PlusPrefixBeforeItsShortForm", {Text64("qel6640+ ver2.10 build 7")}, InfoBlock('i'), true,
     ModelQel6650, "2.10", "qel6640+ ver2.10", {"qel6640+ ver2.10", "Connectting OK "}},
    {"ShortFormWithBlank", {Text64("qel6640 ver1.05")}, InfoBlock('i'), true, ModelQel6640, "1.05",
     "qel6640 ver1.05", {"qel6640 ver1.05", "Connectting OK "}},
    {"ShortFirstReplyThenGood", {Bytes(40, 'q'), Text64("qel7720 ver3.10")}, InfoBlock('i'), true,
     ModelQel7720, "3.10", "qel7720 ver3.10", {"qel7720 ver3.10", "Connectting OK "}},
    {"TwoBadRepliesThenGood", {Text64("xel7720"), Text64("Qel7720"), Text64("qel7730 ver2.01")},
     InfoBlock('i'), true, ModelQel7730, "2.01", "qel7730 ver2.01", {"qel7730 ver2.01", "Connectting OK "}},
    {"ThreeBadReplies", {Text64("xel7720 ver3.10"), Text64("Qel7720 ver3.10"), Bytes(63, 'q')}, {}, false,
     ModelNone, "", "", {"Read Error! "}},
    {"NoPrefixMatches", {Text64("qel9999 ver3.10")}, {}, false, ModelNone, "", "",
     {"Not find Qel programmer "}},
    {"LongTextKeepsSixteenCharacters", {Text64("qel6690 ver2.10 extra text here")}, InfoBlock('i'), true,
     ModelQel6690, "2.10", "qel6690 ver2.10 ", {"qel6690 ver2.10 ", "Connectting OK "}},
    {"FirmwareAtTheEndOfTheIdentity", {Text64("qel7710 abcdver5xyz")}, InfoBlock('i'), true, ModelQel7710, "5",
     "qel7710 abcdver5", {"qel7710 abcdver5", "Connectting OK "}},
    {"VerBeyondSixteenCharacters", {Text64("qel7720 abcdefgh ver3.10")}, InfoBlock('i'), true, ModelQel7720, "",
     "qel7720 abcdefgh", {"qel7720 abcdefgh", "Connectting OK "}},
    {"NoVer", {Text64("qel417")}, InfoBlock('i'), true, ModelQel417, "", "qel417", {"qel417", "Connectting OK "}},
    {"FirstVerCounts", {Text64("qel0093 ver1.2ver4")}, InfoBlock('i'), true, ModelQel0093, "1.2v",
     "qel0093 ver1.2ve", {"qel0093 ver1.2ve", "Connectting OK "}},
};

// The case name becomes part of the test name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectCaseTest, ::testing::ValuesIn(kConnectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- every prefix

struct PrefixCase {
  const char* text;
  ModelCode model;
};

void PrintTo(const PrefixCase& c, std::ostream* out) { *out << c.text; }

class PrefixTest : public ConnectTest, public ::testing::WithParamInterface<PrefixCase> {};

// The version text is the same for each prefix, so the model can follow from the prefix alone.
TEST_P(PrefixTest, GivesItsModel) {
  programmer.QueueReply(Text64(std::string(GetParam().text) + " ver3.00"));
  programmer.QueueReply(InfoBlock('i'));
  EXPECT_TRUE(ConnectProgrammer());
  EXPECT_EQ(modelCode.load(), GetParam().model);
}

// "qel6640+" also begins with "qel6640", so the longer prefix has to be tried first; otherwise it
// would come out as ModelQel6640 and not ModelQel6650.
INSTANTIATE_TEST_SUITE_P(Prefixes, PrefixTest,
                         ::testing::Values(PrefixCase{"qel417", ModelQel417}, PrefixCase{"qel6640+", ModelQel6650},
                                           PrefixCase{"qel6650", ModelQel6650}, PrefixCase{"qel6660", ModelQel6660},
                                           PrefixCase{"qel6670", ModelQel6670}, PrefixCase{"qel6680", ModelQel6680},
                                           PrefixCase{"qel6690", ModelQel6690}, PrefixCase{"qel6630", ModelQel6630},
                                           PrefixCase{"qel6640", ModelQel6640}, PrefixCase{"qel7710", ModelQel7710},
                                           PrefixCase{"qel7720", ModelQel7720}, PrefixCase{"qel7730", ModelQel7730},
                                           PrefixCase{"qel0093", ModelQel0093},
                                           // a longer text that begins with a prefix matches it
                                           PrefixCase{"qel66401", ModelQel6640},
                                           PrefixCase{"qel4170", ModelQel417}));

// ---------------------------------------------------------------- information block

TEST_F(ConnectTest, InformationBlockWithItsLetterIsKept) {
  programmer.QueueReply(Text64("qel7720 ver3.10"));
  programmer.QueueReply(InfoBlock('i'));
  ASSERT_TRUE(ConnectProgrammer());
  const Bytes expected = InfoBlock('i');
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), programmerInfo.bytes));
}

TEST_F(ConnectTest, InformationBlockWithoutItsLetterIsZeroedAndTheConnectGoesOn) {
  // Byte 5 is zero in the reply, so a value still there afterwards would be left over from before
  // the connect. The check over the whole array thus catches both old contents and a block that
  // was copied in spite of its letter.
  programmerInfo.bytes[5] = 0x33;
  programmer.QueueReply(Text64("qel7720 ver3.10"));
  programmer.QueueReply(InfoBlock('I'));
  ASSERT_TRUE(ConnectProgrammer());
  EXPECT_TRUE(std::all_of(std::begin(programmerInfo.bytes), std::end(programmerInfo.bytes),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(LogLines().back(), "Connectting OK ");
}

TEST_F(ConnectTest, ShortInformationBlockKeepsWhatCameAndZeroesTheRest) {
  // The filler makes bytes that were not received visible: with three bytes read, index 3 onwards
  // must turn from 0x77 to 0.
  std::memset(programmerInfo.bytes, 0x77, sizeof programmerInfo.bytes);
  programmer.QueueReply(Text64("qel7720 ver3.10"));
  programmer.QueueReply(Bytes{'i', 1, 2});
  ASSERT_TRUE(ConnectProgrammer());
  EXPECT_EQ(programmerInfo.bytes[0], 'i');
  EXPECT_EQ(programmerInfo.bytes[2], 2);
  EXPECT_TRUE(std::all_of(programmerInfo.bytes + 3, std::end(programmerInfo.bytes),
                          [](uint8_t b) { return b == 0; }));
}

// ---------------------------------------------------------------- safe state, model by model

struct SafeCase {
  const char* identity;
  ModelCode model;
  // Expected vppLevel in millivolts, so 12000 matches level 120 in the stream.
  int32_t vppAfter;
};

void PrintTo(const SafeCase& c, std::ostream* out) { *out << c.identity; }

class SafeStateTest : public ConnectTest, public ::testing::WithParamInterface<SafeCase> {};

// Compares the complete stream of a connect, from the first try to the last wait, for one model
// and firmware.
TEST_P(SafeStateTest, LeavesVppAt12VoltsUnroutedExceptOn7730) {
  const SafeCase& c = GetParam();
  programmer.QueueReply(Text64(c.identity));
  programmer.QueueReply(InfoBlock('i'));
  ASSERT_TRUE(ConnectProgrammer());
  EXPECT_EQ(modelCode.load(), c.model);
  EXPECT_EQ(vppLevel, c.vppAfter);
  // The stream does not show queued commands, so this proves that the final wait was really sent.
  EXPECT_EQ(commandLength, 0);
  // firmwareText is filled in by the connect, so the expected stream can be built only after it.
  const Lines expected = Concat({kIdentifyTry, kInfoRequest, SafeStateStream(c.model, firmwareText[0])});
  EXPECT_EQ(qeltest::JoinTrace(Stream()), qeltest::JoinTrace(expected));
}

// ModelQel7730 appears with firmware 3 and 5 because its test-pin sequence has to combine with
// both ways of switching the drivers.
INSTANTIATE_TEST_SUITE_P(Models, SafeStateTest,
                         ::testing::Values(SafeCase{"qel417 ver1.00", ModelQel417, 12000},
                                           SafeCase{"qel6630 ver1.00", ModelQel6630, 12000},
                                           SafeCase{"qel6640 ver1.05", ModelQel6640, 12000},
                                           SafeCase{"qel6640+ ver2.10", ModelQel6650, 12000},
                                           SafeCase{"qel6660 ver2.10", ModelQel6660, 12000},
                                           SafeCase{"qel6670 ver2.10", ModelQel6670, 12000},
                                           SafeCase{"qel6680 ver5.00", ModelQel6680, 12000},
                                           SafeCase{"qel6690 ver3.00", ModelQel6690, 12000},
                                           SafeCase{"qel7710 ver2.00", ModelQel7710, 12000},
                                           SafeCase{"qel7720 ver5.10", ModelQel7720, 12000},
                                           SafeCase{"qel7730 ver3.10", ModelQel7730, 0},
                                           SafeCase{"qel7730 ver5.10", ModelQel7730, 0},
                                           SafeCase{"qel0093 ver1.00", ModelQel0093, 12000}));

// ---------------------------------------------------------------- no driver, no programmer

TEST_F(ConnectTest, WithoutUsableDriverNothingHappens) {
  programmer.driverVersion = 999;
  EXPECT_FALSE(ConnectProgrammer());
  EXPECT_EQ(modelCode.load(), ModelNone);
  EXPECT_EQ(programmer.opens, 0);
  EXPECT_EQ(programmer.closes, 0);
  EXPECT_TRUE(programmer.Exchanges().empty());
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(beeps.empty());
}

TEST_F(ConnectTest, VersionThousandIsUsable) {
  programmer.driverVersion = 1000;
  // Nothing is attached, so the connect still fails, but the one open shows that version 1000 got
  // past the driver check.
  programmer.attached = false;
  EXPECT_FALSE(ConnectProgrammer());
  EXPECT_EQ(programmer.opens, 1);
}

// A missing programmer is reported by a beep and a message and leaves the log empty, unlike a
// programmer that answers with an unknown identity.
TEST_F(ConnectTest, WithoutProgrammerBeepsAndShowsTheMessage) {
  programmer.attached = false;
  EXPECT_FALSE(ConnectProgrammer());
  EXPECT_EQ(modelCode.load(), ModelNone);
  EXPECT_EQ(beeps, (std::vector<platform::BeepEvent>{{platform::kBeepHand, 0, 0}}));
  EXPECT_EQ(MessageTexts(), Lines{"Can not find programmer! "});
  EXPECT_TRUE(programmer.Exchanges().empty());
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(ConnectTest, WithoutProgrammerTheChineseMessageKeepsItsSecondLine) {
  languageFlag = 1;
  programmer.attached = false;
  EXPECT_FALSE(ConnectProgrammer());
  EXPECT_EQ(MessageTexts(), Lines{"没有发现编程器!\n\n可能没有连接电缆线。"});
}

// Two connects run in one test, so the log holds the line of the failed one followed by the two
// lines of the good one.
TEST_F(ConnectTest, ChineseLogLines) {
  languageFlag = 1;
  programmer.QueueReply(Text64("qel9999 ver3.10"));
  EXPECT_FALSE(ConnectProgrammer());
  programmer.QueueReply(Text64("qel7720 ver3.10"));
  programmer.QueueReply(InfoBlock('i'));
  EXPECT_TRUE(ConnectProgrammer());
  EXPECT_EQ(LogLines(), (Lines{"没有找到Qel编程器!", "qel7720 ver3.10", "连接正常"}));
}

TEST_F(ConnectTest, AnEarlierConnectionIsClosedFirst) {
  // A real model code is what marks an earlier connection. It is set by hand here, without an
  // open, so the single close counted below must come from the new connect.
  modelCode = ModelQel7720;
  std::memcpy(programmerId, "old", 4);
  programmer.attached = false;
  EXPECT_FALSE(ConnectProgrammer());
  EXPECT_EQ(programmer.closes, 1);
  EXPECT_EQ(programmer.opens, 1);
  // The old model and identity have to be gone even though the new connect fails; otherwise later
  // code would act on a programmer that is no longer there.
  EXPECT_EQ(modelCode.load(), ModelNone);
  EXPECT_EQ(programmerId[0], '\0');
}

TEST_F(ConnectTest, NothingIsClosedWithoutAnEarlierConnection) {
  programmer.QueueReply(Text64("qel7720 ver3.10"));
  programmer.QueueReply(InfoBlock('i'));
  EXPECT_TRUE(ConnectProgrammer());
  EXPECT_EQ(programmer.closes, 0);
}

// ---------------------------------------------------------------- end to end against the model

class ConnectModelTest : public ConnectTest {
 protected:
  void SetUp() override {
    ConnectTest::SetUp();
    model.Install();
  }
  // The text is longer than 16 characters, so the kept identity ends with the blank after "5.10".
  // A test can replace it with SetIdentification before it connects.
  qeltest::ProgrammerModel model{programmer, "qel7720 ver5.10 2009"};
};

TEST_F(ConnectModelTest, ConnectsAndLeavesTheProgrammerSafe) {
  ASSERT_TRUE(ConnectProgrammer());
  EXPECT_EQ(modelCode.load(), ModelQel7720);
  EXPECT_STREQ(firmwareText, "5.10");
  EXPECT_STREQ(programmerId, "qel7720 ver5.10 ");
  EXPECT_EQ(programmerInfo.bytes[0], 'i');
  EXPECT_EQ(programmerInfo.bytes[2], 0x02);
  EXPECT_EQ(LogLines(), (Lines{"qel7720 ver5.10 ", "Connectting OK "}));

  // The model reports the level in tenths of a volt, so 120 is 12.0 V. It is acceptable here
  // because the VPP pin list below is empty.
  EXPECT_EQ(model.VppLevel(), 120);
  EXPECT_EQ(model.VccLevel(), 0);
  EXPECT_TRUE(model.VppPins().empty());
  EXPECT_TRUE(model.VccPins().empty());
  EXPECT_TRUE(model.GndPins().empty());
  EXPECT_EQ(model.VppTestPin(), 0);
  EXPECT_TRUE(model.PinDriversEnabled());
  EXPECT_EQ(model.Line(RegAuxLines, 6), std::optional<bool>(true));
  // Unread bytes would be taken for the answer to the next request.
  EXPECT_EQ(model.PendingReplyBytes(), 0u);
  EXPECT_TRUE(model.UnknownOpcodes().empty());
}

TEST_F(ConnectModelTest, On7730VppStaysAtZero) {
  model.SetIdentification("qel7730 ver3.10");
  ASSERT_TRUE(ConnectProgrammer());
  EXPECT_EQ(model.VppLevel(), 0);
  EXPECT_EQ(vppLevel, 0);
  // Firmware below '5' switches the drivers through their register.
  EXPECT_EQ(model.Register(RegPinDrivers), std::optional<uint8_t>(0xFF));
}

TEST_F(ConnectModelTest, ScriptedShortReplyComesFirstAndTheModelAnswersTheRetry) {
  // The queued reply is used up by the first try, and the model answers from the second one on.
  // That is why the identify setting is counted twice below.
  programmer.QueueReply(Bytes(40, 'q'));
  ASSERT_TRUE(ConnectProgrammer());
  EXPECT_EQ(modelCode.load(), ModelQel7720);
  EXPECT_EQ(std::count(model.Settings().begin(), model.Settings().end(),
                       std::pair<uint8_t, uint8_t>{SettingIdentify, 0}),
            2);
}

TEST_F(ConnectModelTest, InformationBlockWithoutItsLetter) {
  // Byte 2 is non-zero in the block sent, so reading 0 afterwards shows that the wrong first
  // letter caused the block to be dropped.
  model.SetInfoBlock({'x', 0, 0x02});
  ASSERT_TRUE(ConnectProgrammer());
  EXPECT_EQ(programmerInfo.bytes[2], 0);
}

TEST_F(ConnectModelTest, UnknownProgrammer) {
  model.SetIdentification("qelmar");
  EXPECT_FALSE(ConnectProgrammer());
  EXPECT_EQ(LogLines(), Lines{"Not find Qel programmer "});
}

}  // namespace
