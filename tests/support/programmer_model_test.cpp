/*
 * Drives the program's own command functions against the simulated programmer and compares the
 * replies they read, and the state the model exposes, with what a real link would give. The
 * fixture makes the model the program's transport, so a call such as RouteVccToPin travels as
 * command bytes, changes the model's state and shows up in a later pin or contact read. State
 * carries over from step to step within a test, so the order of calls matters: many checks first
 * remove every stronger source of a level so that just one can explain the result. The design
 * tests at the end check which opcode table is in force after each load.
 */
#include "support/programmer_model.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/device_params.h"
#include "link/fpga/pin_map_scripts.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "support/fixture.h"

namespace {

using qeltest::ProgrammerModel;
using Bytes = std::vector<uint8_t>;

class ProgrammerModelTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    model.Install();
    Use(ModelQel7720, "3.10");
  }
  // Sets the program's idea of the programmer and leaves the model's identification text alone.
  // The text is zeroed first so a shorter firmware keeps no characters of the previous one; at
  // most four characters are copied, which "3.10" fills exactly.
  static void Use(ModelCode code, const char* firmware) {
    modelCode = code;
    std::memset(firmwareText, 0, sizeof firmwareText);
    std::memcpy(firmwareText, firmware, strnlen(firmware, 4));
  }
  // Contact word as the contact tests build it from registers 22..27.
  static uint64_t ReadContactWord() {
    // The six one-byte answers collect into a single packet, so one read after the loop fetches
    // them all.
    for (uint8_t reg = RegContactBits; reg < RegContactBits + 6; ++reg) RequestBoardRegister(reg);
    ReadReply64(replyBuffer);
    uint64_t word = 0;
    // Byte k carries socket pins 8k+1 to 8k+8: pin 20 is bit 3 of byte 2 and lands in bit 19. The
    // byte is widened before the shift because shifts go up to 40.
    for (int k = 0; k < 6; ++k) word |= uint64_t{replyBuffer[k]} << (8 * k);
    return word;
  }
  // Pins count from 1; pin 0 would make the shift negative, which is undefined.
  static uint64_t Bit(int pin) { return uint64_t{1} << (pin - 1); }
  static uint64_t Pins(int first, int last) {
    uint64_t word = 0;
    for (int pin = first; pin <= last; ++pin) word |= Bit(pin);
    return word;
  }

  ProgrammerModel model{programmer, "qel7720 ver3.10"};
};

TEST_F(ProgrammerModelTest, PinLevelsFollowRoutingDriversAndPullUps) {
  SetPinDriversEnabled(true);
  SetPullUps(false);
  EXPECT_EQ(ReadPinLevel(7), 0);
  SetPullUps(true);
  EXPECT_EQ(ReadPinLevel(7), 1);
  RouteGndToPin(7);
  EXPECT_EQ(ReadPinLevel(7), 0);
  // Pin 0 clears a route instead of adding a pin.
  RouteGndToPin(0);
  SetPullUps(false);
  RouteVccToPin(8);
  EXPECT_EQ(ReadPinLevel(8), 1);
  RouteVccToPin(0);
  EXPECT_EQ(ReadPinLevel(8), 0);
  RouteVppToPin(9);
  EXPECT_EQ(ReadPinLevel(9), 1);
  RouteVppToPin(0);

  // With the pull-ups off and no supply routed, a high level here can come just from the driven
  // pin.
  SetPinHigh(3);
  EXPECT_EQ(ReadPinLevel(3), 1);
  // Releasing the pin hides its driven level but does not forget it: taking the release back
  // brings the 1 back without a new SetPinHigh. Switching the drivers off below works the same
  // way, which is why DrivenLevel still reports 1.
  ReleasePin(3, 1);
  EXPECT_EQ(ReadPinLevel(3), 0);
  ReleasePin(3, 0);
  EXPECT_EQ(ReadPinLevel(3), 1);
  SetPinDriversEnabled(false);
  EXPECT_EQ(ReadPinLevel(3), 0);
  EXPECT_EQ(model.DrivenLevel(3), std::optional<int>(1));

  SetPinDriversEnabled(true);
  SetPullUps(true);
  SetPinLow(4);
  EXPECT_EQ(ReadPinLevel(4), 0);
}

TEST_F(ProgrammerModelTest, SecondPinBitAddsAPin) {
  Use(ModelQel6690, "2.10");
  // For this model code, ground code 100 ends up as the pair 11 and 30; a plain pin number then
  // replaces the whole set.
  RouteGndToPin(100);
  EXPECT_EQ(model.GndPins(), (std::set<int>{11, 30}));
  RouteGndToPin(20);
  EXPECT_EQ(model.GndPins(), std::set<int>{20});
  RouteVccToPin(30);
  // Bit 0x80 asks for the pin to be added, so 0x80 | 11 (139) joins pin 30 instead of replacing
  // it.
  RouteVccToPin(0x80 | 11);
  EXPECT_EQ(model.VccPins(), (std::set<int>{11, 30}));
}

TEST_F(ProgrammerModelTest, Model6685GroundsPin24ThroughAuxLine6) {
  Use(ModelQel6685, "2.10");
  SetPinDriversEnabled(true);
  SetPullUps(true);
  RouteGndToPin(24);
  EXPECT_EQ(ReadPinLevel(24), 0);
  // The pull-ups are on, so reading 1 again shows that clearing the route also took the auxiliary
  // line's ground away.
  RouteGndToPin(0);
  EXPECT_EQ(ReadPinLevel(24), 1);
}

TEST_F(ProgrammerModelTest, VppTestPinReadsHighAndForgetsItsDrivenLevelWhenCleared) {
  SetPullUps(false);
  SetPinDriversEnabled(false);
  // Pull-ups and drivers are off, so the high level comes from the test pin together with a VPP
  // level above 0; 120 means 12.0 V.
  SetVppTestPin(40);
  EXPECT_EQ(model.VppTestPin(), 40);
  EXPECT_EQ(model.VppLevel(), 120);
  EXPECT_EQ(ReadPinLevel(40), 1);
  SetVppTestPin(0);
  EXPECT_EQ(model.DrivenLevel(40), std::nullopt);
  SetPinDriversEnabled(true);
  SetPullUps(true);
  RouteGndToPin(40);
  EXPECT_EQ(ReadPinLevel(40), 0);
}

TEST_F(ProgrammerModelTest, LoadingADesignForgetsDrivenLevels) {
  SetPinDriversEnabled(true);
  SetPullUps(false);
  SetPinHigh(5);
  FlushCommands();
  SendSetting(SettingFpgaBegin, 0);
  EXPECT_EQ(ReadReply64(replyBuffer), 1);
  // The pull-ups are off, so nothing holds pin 5 high once its driven level is forgotten.
  EXPECT_EQ(ReadPinLevel(5), 0);
}

TEST_F(ProgrammerModelTest, ContactBytesShowTheSeatedChipsTouchingPins) {
  SetPinDriversEnabled(true);
  SetPullUps(false);
  RouteGndToPin(0);
  RouteVccToPin(20);
  EXPECT_EQ(ReadContactWord(), Bit(20)) << "empty socket: only the driven ground pin";

  model.SeatDip(40);
  EXPECT_EQ(ReadContactWord(), Pins(1, 40));
  model.SetTouching(17, false);
  EXPECT_EQ(ReadContactWord(), Pins(1, 40) & ~Bit(17));

  // Pin 20 carries the only supply. Lifted, it cannot feed the chip, but the socket pin itself
  // still senses high because VCC is routed to it.
  model.SetTouching(20, false);
  EXPECT_EQ(ReadContactWord(), Bit(20)) << "the ground pin itself does not touch: nothing conducts";
  model.SetTouching(20, true);

  SetPinLow(5);
  EXPECT_EQ(ReadContactWord(), Pins(1, 40) & ~Bit(17)) << "driven levels do not disturb the contact sense";
  EXPECT_EQ(ReadPinLevel(5), 0);

  SetPullUps(true);
  EXPECT_EQ(ReadContactWord(), Pins(1, 48)) << "with pull-ups on every pin senses high";
  SetPullUps(false);

  // VCC is still routed to pin 20 as well; ground wins on that pin and also stops the whole chip
  // from conducting.
  RouteGndToPin(20);
  EXPECT_EQ(ReadContactWord(), 0u) << "a grounded chip does not conduct";
}

TEST_F(ProgrammerModelTest, ContactBytesOfASmallChipAndTheGround100Pair) {
  Use(ModelQel6690, "2.10");
  model.SeatChip({11, 12, 13, 28, 29, 30});
  SetPinDriversEnabled(true);
  SetPullUps(false);
  RouteVccToPin(30);
  RouteVccToPin(0x80 | 11);
  EXPECT_EQ(ReadContactWord(), Bit(11) | Bit(12) | Bit(13) | Bit(28) | Bit(29) | Bit(30));
}

TEST_F(ProgrammerModelTest, SocketCanChangeBetweenTwoPolls) {
  model.SeatDip(20);
  int polls = 0;
  // The hook runs at register 22, the first of the six reads, so it counts whole contact words:
  // the chip is gone before any byte of the second word is made.
  model.BeforeContactRead([&polls](ProgrammerModel& m) {
    if (++polls == 2) m.RemoveChip();
  });
  SetPullUps(false);
  // A 20-pin chip sits on socket pins 11 to 30. Once it is removed, just the supplied pin 30 stays
  // high.
  RouteVccToPin(30);  // pin 20 of a 20-pin chip
  EXPECT_EQ(ReadContactWord(), Pins(11, 30));
  EXPECT_EQ(ReadContactWord(), Bit(30));
}

TEST_F(ProgrammerModelTest, PowerStatusInBothForms) {
  EXPECT_TRUE(CheckPowerGood());
  model.SetPowerStatus(1, 0);
  EXPECT_FALSE(CheckPowerGood()) << "two-bit form";
  // The status bytes are still 1, 0: they fail when both are checked and pass in the form that
  // looks at one.
  Use(ModelQel6640, "1.05");
  EXPECT_TRUE(ReadPowerStatus()) << "one-bit form";
  model.SetPowerGood(false);
  // Routed beforehand so that the last check has something to lose: a failed power status leaves
  // no VCC pin routed.
  RouteVccToPin(40);
  EXPECT_FALSE(ReadPowerStatus());
  EXPECT_TRUE(model.VccPins().empty());
}

TEST_F(ProgrammerModelTest, StateLettersFollowTheFirmware) {
  auto state = [] {
    SendSetting(SettingProgrammerState, 0);
    FlushCommands();
    return static_cast<char>(ReadReply64(replyBuffer));
  };
  EXPECT_EQ(state(), '4');
  // The letter follows the model's identification, not the firmware text set by Use: '2' is below
  // '3', hence 'l'.
  model.SetIdentification("qel6640 ver2.10");
  EXPECT_EQ(state(), 'l');
  model.SetStateLetter('3');
  EXPECT_EQ(state(), '3');
}

TEST_F(ProgrammerModelTest, StoredMemoryBeginsWithAYear) {
  for (uint16_t address : {0x2200, 0x8200}) {
    // Sixty-four one-byte answers fill exactly one reply packet. The offset is added before the
    // address is split so that a carry would reach the high byte.
    for (int k = 0; k < 64; ++k) {
      PutCommandTriple(CmdReadMemoryByte, static_cast<uint8_t>((address + k) >> 8),
                       static_cast<uint8_t>((address + k) & 0xFF));
      FlushCommands();
    }
    ReadReply64(replyBuffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(replyBuffer), 2), "20");
  }
  model.SetStoredMemory(0x2200, "19");
  PutCommandTriple(CmdReadMemoryByte, 0x22, 0x00);
  ReadReply64(replyBuffer);
  EXPECT_EQ(replyBuffer[0], '1');
}

TEST_F(ProgrammerModelTest, FpgaAnswersBeginAndStatus) {
  SendSetting(SettingFpgaStatus, 0);
  EXPECT_EQ(ReadReply64(replyBuffer), 0) << "no configuration data yet";
  SendSetting(SettingFpgaBegin, 0);
  PutCommandQuad(CmdSetting, SettingFpgaData, 0, 0);
  // A data setting is four bytes followed by 60 of payload, here 0xFF down to 0xC4. Finding 0xFE
  // at index 1 shows that the four command bytes are not stored.
  for (int k = 0; k < 60; ++k) PutCommandByte(static_cast<uint8_t>(0xFF - k));
  FlushCommands();
  SendSetting(SettingFpgaStatus, 0);
  EXPECT_EQ(ReadReply64(replyBuffer), 1);
  ASSERT_EQ(model.FpgaData().size(), 60u);
  EXPECT_EQ(model.FpgaData()[1], 0xFE);

  model.SetFpgaFitted(false);
  SendSetting(SettingFpgaBegin, 0);
  EXPECT_EQ(ReadReply64(replyBuffer), 0);
  EXPECT_EQ(model.FpgaBegins(), 2);
}

TEST_F(ProgrammerModelTest, RepliesCollectInOrderAndRawReadsTakeTheRest) {
  // Two samples serve three sample commands, so the bus sample answers 0; the fifth byte compared
  // below is packet padding.
  model.QueueSamples({0x11, 0x22});
  SetPullUps(true);
  PutCommandByte(CmdSamplePins);
  PutCommandPair(CmdReadPin, 5);
  PutCommandByte(CmdSamplePins);
  PutCommandByte(CmdSampleBus);
  ReadReply64(replyBuffer);
  EXPECT_EQ(Bytes(replyBuffer, replyBuffer + 5), (Bytes{0x11, 1, 0x22, 0, 0}));

  qeltest::OpcodeTable design;
  // The length of 2 covers opcode and argument. An unregistered opcode is skipped as one byte, and
  // the argument 100 would then be taken for a command.
  design.Add(0x60, {"ReadBlock", 2});
  model.AddDesign(design);
  model.OnCommand(0x60, [](ProgrammerModel& m, const Bytes& command) { m.AppendReply(Bytes(command[1], 0xA5)); });
  PutCommandPair(0x60, 100);
  FlushCommands();
  uint8_t block[128] = {};
  // No packet is waiting, so the read takes its size from the 100 collected bytes and fills the
  // other 28 with zeros.
  EXPECT_EQ(ReadUsbBlock(block, 128), 128);
  EXPECT_EQ(block[99], 0xA5);
  EXPECT_EQ(block[100], 0);
  EXPECT_TRUE(model.UnknownOpcodes().empty());
}

TEST_F(ProgrammerModelTest, ChipIdentificationReadsTheFirstTwoSamples) {
  // The first sample becomes the low byte, the second the high byte: 0xBF, 0xB5 give 0xB5BF. The
  // third must not affect the result.
  model.QueueSamples({0xBF, 0xB5, 0x01});
  EXPECT_EQ(ReadChipId16(), 0xB5BFu);
  EXPECT_EQ(model.BusMode(), std::optional<uint8_t>(12));
  EXPECT_EQ(model.Port(2), std::optional<uint8_t>(0xFF));
  EXPECT_EQ(model.GndPins(), std::set<int>{20});
  EXPECT_TRUE(model.VppPins().empty());
  EXPECT_EQ(model.DrivenLevel(36), std::optional<int>(1));
  EXPECT_EQ(model.DrivenLevel(16), std::optional<int>(0));
}

TEST_F(ProgrammerModelTest, ScriptedRepliesStillWin) {
  programmer.QueueReply(qeltest::FakeProgrammer::Reply(64, {0x42}));
  // The scripted packet replaces the model's answer to this read; were that answer kept, later
  // reads would lag one packet behind.
  EXPECT_EQ(ReadPinLevel(3), 0x42);
  SetPullUps(true);
  EXPECT_EQ(ReadPinLevel(3), 1) << "the model's own packet of the first read was dropped";
}

}  // namespace

namespace {

// A design whose opcode 0x60 has this name and length: two such designs may
// give it different lengths.
qeltest::OpcodeTable Opcode60(const std::string& name, int length) {
  qeltest::OpcodeTable design;
  design.Add(0x60, {name, length, 0, length > 1 ? "x" : ""});
  return design;
}

// The design the model holds, and the name it gives opcode 0x60 (empty: none).
void ExpectDesign(const ProgrammerModel& model, const std::string& design, const std::string& opcode) {
  EXPECT_EQ(model.LoadedDesign(), design);
  const qeltest::OpcodeInfo* info = model.Table().Find(0x60);
  EXPECT_EQ(info == nullptr ? "" : info->name, opcode);
}

// Loads each design in turn: {design loaded, design held, name of opcode 0x60}.
void ExpectLoads(const ProgrammerModel& model, const std::function<void(const std::string&)>& load,
                 const std::vector<std::array<std::string, 3>>& loads) {
  // Loads run on one model without a reset, so each row also checks that the previous design was
  // let go.
  for (const auto& [loaded, held, opcode] : loads) {
    SCOPED_TRACE(loaded);
    load(loaded);
    ExpectDesign(model, held, opcode);
  }
}

// A named design's opcodes hold from its load to the next FPGA begin; another
// design may give the same opcode another length.
TEST(ProgrammerModelDesigns, TheLoadedDesignChoosesTheOpcodes) {
  qeltest::FakeProgrammer programmer;
  qeltest::ProgrammerModel model(programmer);
  model.AddDesign("pairs.bit", Opcode60("PairCmd", 2));
  model.AddDesign("pairs.bit.old", Opcode60("SingleCmd", 1));  // a longer name is another design
  ExpectDesign(model, "", "");

  auto load = [&](const std::string& name) {
    std::vector<uint8_t> write = {CmdSetting, SettingFpgaBegin, 0, 0, CmdSetting, SettingFpgaData, 0, 0};
    std::string data = qeltest::DesignFileBytes(name);
    // Drops the file header, because the model recognises a design by data that begins with 0xFF
    // and the name.
    data = data.substr(data.find('\xFF'));
    // A data setting takes 60 bytes; a shorter payload would put the command stream out of step.
    data.resize(60, '\0');
    write.insert(write.end(), data.begin(), data.end());
    model.WriteBulk(write.data(), static_cast<int32_t>(write.size()));
  };
  ExpectLoads(model, load,
              {{"pairs.bit", "pairs.bit", "PairCmd"}, {"pairs.bit.old", "pairs.bit.old", "SingleCmd"},
               {"unknown.bit", "", ""}});
}

// From firmware '5' on a design comes as a pin-map script: the design whose
// blocks arrive holds from block 3 to the next block 1.
TEST_F(ProgrammerModelTest, TheLoadedPinMapChoosesTheOpcodes) {
  Use(ModelQel7730, "5.10");
  // Loads the design through the program's own loader to learn its blocks. The deduced return type
  // is a value, so the caller gets a copy that the next load cannot change.
  const auto blocksOf = [&](const char* design) {
    EXPECT_TRUE(LoadFpgaString(design));
    return model.PinMapBlocks();
  };
  model.AddPinMapDesign("atf22v10b.bit", blocksOf("atf22v10b.bit"), Opcode60("PairCmd", 2));
  model.AddPinMapDesign("Palce22v10.bit", blocksOf("Palce22v10.bit"), Opcode60("SingleCmd", 1));
  // The second design's blocks are already in the model, yet no design is held: registering one
  // does not look back at blocks received earlier.
  ExpectDesign(model, "", "");
  ExpectLoads(model, [](const std::string& design) { LoadFpgaString(design); },
              {{"atf22v10b.bit", "atf22v10b.bit", "PairCmd"}, {"Palce22v10.bit", "Palce22v10.bit", "SingleCmd"},
               {"qel6620.bit", "", ""}});
}

}  // namespace
