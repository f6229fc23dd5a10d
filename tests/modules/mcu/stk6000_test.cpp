// Stk6000 ("STK6000"): STK6000-family chips over their two-wire programming
// interface, on the ISP cable or in the socket.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/stk6000.h"
#include "support/stk6000_chip.h"

namespace {

using namespace mcutest;

// ---------------------------------------------------------------- the design's sequences

Lines Begin() { return {"DataLow", "ClockLow"}; }
Lines End() { return {"DataLow", "ClockHigh", "DataHigh"}; }
// Lines is built with parentheses so that the arguments mean a count and a repeated text:
// WaitMs(2) gives two "CmdWait1ms" lines, and 0 would give none.
Lines WaitMs(int ms) { return Lines(static_cast<size_t>(ms), "CmdWait1ms"); }

// Bytes of kind 3.
Lines Send(std::initializer_list<int> bytes) {
  Lines lines;
  // A byte takes two trace lines, its load and its send, so Send({0x7C, 0x02}) expects four lines.
  // Send adds no Begin or End, which lets callers put waits between bytes or leave a group open.
  for (int byte : bytes) Append(lines, {"LoadByte " + Hex(byte), "SendByte"});
  return lines;
}

Lines Group(std::initializer_list<int> bytes) { return Join({Begin(), Send(bytes), End()}); }

Lines VccOn(int pin) { return Join({Setting("SettingVccPin " + Number(pin)), {"CmdWait10ms"}}); }

// The connection up to the reply that tells whether a chip answers.
Lines ConnectUntilAnswer(int vccPin) {
  // The order matters, because the trace is compared line by line. VCC is routed after the lines
  // are set, then 0x00, 0xAA and 0x7C go out 2 ms apart inside one open group. A second group
  // sends 0x7C, 0x02, 0xE0 and stays open for 10 ms, so that the sample is taken before its
  // closing steps. The reply read last is where a run without a chip stops.
  return Join({
      {"CmdPort0 0x02", "DataHigh", "ClockHigh"}, VccOn(vccPin), {"CmdPort0 0x01", "CmdPort0 0x02", "CmdWait10ms"},
      {"DataLow", "ClockLow"},
      WaitMs(2), Send({0x00}), WaitMs(2), Send({0xAA}), WaitMs(2), Send({0x7C}), {"DataHigh"}, WaitMs(2),
      {"DataLow", "ClockHigh", "DataHigh"}, WaitMs(3), {"DataLow", "ClockLow"}, Send({0x7C, 0x02, 0xE0}),
      WaitMs(10), {"CmdSampleLines", "DataLow", "ClockHigh", "DataHigh", "CmdReply64", "--- read 64"},
  });
}

// These last 10 ms and the flush are expected once a chip has answered; the failure trace uses
// ConnectUntilAnswer alone.
Lines Connect(int vccPin) { return Join({ConnectUntilAnswer(vccPin), WaitMs(10), {"--- flush"}}); }

// VCC routed off, as every operation ends (its 10 ms wait goes with the next write).
Lines VccOff() { return {"CmdSetting SettingVccPin 0"}; }

// 256 bytes read: 0xFF sent per byte (the last one closing with the line
// steps), a sample each, a reply after every 64.
Lines ReadHalf() {
  Lines lines;
  for (int i = 0; i < 256; ++i) {
    lines.push_back("LoadByte 0xFF");
    // Bytes 0 to 254 use SendReadByte. Byte 255 is closed by four line steps instead, and its
    // sample still follows them.
    if (i < 255) {
      lines.push_back("SendReadByte");
    } else {
      Append(lines, {"DataHigh", "ClockHigh", "DataLow", "ClockLow"});
    }
    lines.push_back("CmdSampleBus");
    // i + 1 reaches 64, 128, 192 and 256, so a half brings four replies and none is left partly
    // filled.
    if ((i + 1) % 64 == 0) Append(lines, {"CmdReply64", "--- read 64"});
  }
  return lines;
}

Lines ReadBlock(int page) {
  // A page is 512 bytes, read as two halves of 256: 0xE0 and 0xE1 lead to the first, 0xE2 and 0xE3
  // to the second. The halves differ in their waits, 1 ms after 0xE1 but 100 us after 0xE3.
  // Neither 0xE1 nor 0xE3 is followed by End, since ReadHalf carries on in the open group. Eight
  // replies come back per page.
  return Join({Group({0x7C, 0x01, page}), Group({0xE0, 0x00}), Begin(), Send({0xE1}), WaitMs(1), ReadHalf(),
               {"CmdWait100us"}, Group({0xE2, 0x00}), Begin(), Send({0xE3}), {"CmdWait100us"}, ReadHalf()});
}

// 256 bytes programmed from `bytes`, each followed by `waits` 100 us waits.
Lines WriteHalf(int half, const uint8_t* bytes, int waits) {
  // The half's command, its 0x00 and the 256 data bytes share one group, so End comes after the
  // last byte's waits and not between bytes.
  Lines lines = Join({Begin(), Send({half, 0x00})});
  for (int i = 0; i < 256; ++i) Append(lines, Join({Send({bytes[i]}), Lines(static_cast<size_t>(waits), "CmdWait100us")}));
  Append(lines, End());
  return lines;
}

Lines WritePage(int page, const uint8_t* bytes, int waits) {
  // `bytes` must point at a whole page of 512 bytes, as the second half is taken from offset 256.
  // The page is selected once for both halves.
  return Join({Group({0x7C, 0x01, page}), WriteHalf(0xE0, bytes, waits), WriteHalf(0xE2, bytes + 256, waits), WaitMs(1),
               {"--- flush"}});
}

// One status poll: Begin, 0x7C, the status bit, End, the reply.
Lines StatusPoll() { return Join({Begin(), Send({0x7C}), {"CmdSampleLines"}, End(), {"CmdReply64", "--- read 64"}}); }

// The upper bound is left out: Pages(0, 32, 4) gives 0, 4, 8 and so on up to 28.
std::vector<int> Pages(int from, int to, int step) {
  std::vector<int> pages;
  for (int page = from; page < to; page += step) pages.push_back(page);
  return pages;
}

class Stk6000Test : public McuModuleTest {
 protected:
  // A DIP40 chip of `bytes` bytes (VCC on socket pin 40).
  void SelectChip(int bytes = 1024, const std::string& more = "") {
    Select("STK6000 2 len=" + Number(bytes) + more, "STK6000");
  }
  // The simulated chip is built with 16384 whatever length a test selects. Tests can therefore set
  // a byte just past a 1024-byte selection, at index 1024, and still be inside its memory.
  qeltest::Stk6000Chip chip{model, 16384};
};

// ---------------------------------------------------------------- pure parts

TEST(Stk6000Delays, TheDelayTableByTheChoiceWord) {
  struct Case {
    int32_t word;
    int32_t waits;
  };
  const Case cases[] = {
      {0, 1},  {1, 2},  {2, 4},   {3, 8},   {4, 16}, {5, 32}, {6, 64},
      {7, 64},  // no entry of its own: the nearest, the last
      {8, 1},  {11, 8}, {14, 64}, {15, 64}, {-1, 1},  // taken modulo 8; no selection is the first
  };
  // The word is reduced modulo 8 and the waits double per step, up to 64: 11 becomes 3 and gives
  // 8, 14 becomes 6 and gives 64. The value -1 has to be caught apart from that, since a wrapped 7
  // would give 64 and not 1.
  for (const Case& c : cases) EXPECT_EQ(mcu::Stk6000DelayWaits(c.word), c.waits) << c.word;
}

// ---------------------------------------------------------------- init and description

TEST_F(Stk6000Test, EachRowDescribesItsSocketAndInitSetsUpTheDesign) {
  struct Case {
    int row;
    const char* name;
    const char* design;
    int vccPin, gndPin;
    std::vector<int> contactPins;
    bool cable;
  };
  const Case cases[] = {
      {1, "STK6000", "stk6000_isp.bit", 21, 0, {}, true},
      {2, "STK6000", "stk6000dip40.bit", 40, 20, {9, 10, 11, 20, 31, 40}, false},
      {3, "STK6000*P44", "stk6000_44pin.bit", 42, 20, {8, 9, 11, 19, 20, 33, 42}, false},
      {4, "STK6000-QFP48", "stk6000_48pin.bit", 43, 19, {6, 7, 9, 18, 19, 33, 43}, false},
      {5, "STK6000-DIP20", "stk6000_20pin.bit", 23, 16, {11, 15, 16, 23, 29, 30}, false},
  };
  const ScriptLines head = {"$Fonc:",    "21 Erase",        "22 Blank",           "23 Write", "24 Verify", "26 Security",
                            "$DisTool:", "25,29,30,31,32,", "$Radio2:01,Read Mode", "Nomal",  "Quickly"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The caption is cleared for each row, so the text left by the cable row cannot satisfy or
    // spoil the comparison for a socket row.
    MainForm->TabSheet3->SetCaption("");
    Select("STK6000 " + Number(c.row) + " len=16384 ee=256", c.name);
    uint64_t mask = 0;
    // Pin n is bit n - 1, which needs 64 bits because pins go past 32.
    for (int pin : c.contactPins) mask |= uint64_t{1} << (pin - 1);
    // The first word is the length less one. The last two hold the contact mask, and they overlap
    // at pin 32, since the second is shifted by 31 and not 32. For row 2, pin 40 is bit 39: it
    // drops out of the first word, 0x40080700, and becomes bit 8 of the second, 0x100.
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{16383, 0xFC00, 256, 8, 0, static_cast<uint32_t>(c.gndPin),
                                                       static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 31)}));
    ScriptLines want = head;
    // The cable row offers seven delays and the socket rows the first four of them, each under its
    // own heading number.
    if (c.cable) {
      Append(want, {"$Radio1:03,Pro Delay(烧录延迟)", "100 uS(最快)", "200 uS", "400 uS", "800 uS", "1600 uS", "3200 uS",
                    "6400 uS", "$end"});
    } else {
      Append(want, {"$Radio1:00,Pro Delay(烧录延迟)", "100 uS(最快)", "200 uS", "400 uS", "800 uS", "$end"});
    }
    EXPECT_EQ(Describe(), want);
    // Comparing two truth values checks both directions: the cable row must set this caption and a
    // socket row must not.
    EXPECT_EQ(MainForm->TabSheet3->Caption() == "ISP/ICP Connection", c.cable);

    EXPECT_EQ(Init(), 0);
    // Ground routed to no pin first writes the auxiliary lines (0x86).
    const Lines gnd = c.gndPin == 0 ? Lines{AuxHigh(6), "--- flush"} : Lines{};
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), VppLevel(5000), ThenNextWrite(), Setting("SettingVppPin 0"), gnd,
                                {"CmdSetting SettingGndPin " + Number(c.gndPin), "--- flush"}, VccLevelLines(50)}));
    EXPECT_EQ(LoadedDesign(), c.design);

    // The connection routes the row's VCC pin.
    EXPECT_EQ(Run(OpLock), 0);
    // Lock serves here as a short operation that connects. Its own steps after the answer are cut
    // off by Head and are checked in the lock test.
    EXPECT_TRACE(Head(Trace(), ConnectUntilAnswer(c.vccPin).size()), ConnectUntilAnswer(c.vccPin));
  }
  Select("STK6000 2 len=16384", "STK6000");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "40 Pin");
  Select("STK6000 5 len=16384", "STK6000-DIP20");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "20 Pin");
}

TEST_F(Stk6000Test, ChipsItCannotServeAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* line;
    const char* firmware;
    const char* message;
  };
  const char* const kFirmware = "Error: For this chip,firmware ver must be >=2.00!";
  const Case cases[] = {
      {"STK6000 2 len=1024", "1.50", kFirmware},
      {"STK6000 1 len=1024", "", kFirmware},
      {"STK6000 0 len=1024", "3.10", nullptr},             // "Exit": no design
      {"STK6000 6 len=1024", "3.10", nullptr},             // beyond the table
      {"STK6000 2 len=131073", "3.10", nullptr},           // a page the select byte cannot name
      {"STK6000 2 len=1024 ee=16777216", "3.10", nullptr}, // a data area past the buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    UseProgrammer(ModelQel7720, std::string("qel7720 ver") + c.firmware, c.firmware);
    // A plain selection comes first, so a refusal has to take effect over an earlier choice. With
    // old firmware this selection is itself refused, which is why the messages are cleared before
    // the line under test.
    Select("STK6000 2 len=1024", "STK6000");
    ui.ClearMessages();
    Select(c.line, "STK6000");
    ASSERT_EQ(MessageTexts().size(), 1u);
    // A null message means that exactly one message is required but its text is left open.
    if (c.message != nullptr) {
      EXPECT_EQ(MessageTexts()[0], c.message);
    }
    EXPECT_TRUE(programmer.Writes().empty());
    for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpLock, OpRead, OpReadId}) {
      // The flag is reset before each operation, so a result of 1 cannot be carried over from the
      // one before.
      errorFlag = 0;
      EXPECT_EQ(Run(code), 1) << code;
      EXPECT_TRUE(programmer.Writes().empty()) << code;
    }
  }
  // A page the select byte can name is served: 256 pages.
  UseProgrammer(ModelQel7720, "qel7720 ver3.10", "3.10");
  // 131072 / 512 is 256 pages, numbered 0 to 255, which fits one byte. The refused 131073 would
  // need page 256.
  Select("STK6000 2 len=131072", "STK6000");
  EXPECT_EQ(DeviceOutWords()[0], 131071u);
}

// ---------------------------------------------------------------- connection

TEST_F(Stk6000Test, NoChipEndsEveryOperationAtTheConnection) {
  SelectChip();
  chip.present = false;
  for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpLock, OpRead}) {
    SCOPED_TRACE(code);
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(code), 1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"No find chip!"});
    // The trace stops at the unanswered reply, without the 10 ms and flush of a full connection,
    // and VCC is still routed off.
    EXPECT_TRACE(Trace(), Join({ConnectUntilAnswer(40), VccOff()}));
  }
}

// ---------------------------------------------------------------- read, blank, verify

TEST_F(Stk6000Test, ReadGivesTheChipsPagesInTwoHalves) {
  SelectChip();
  // i * 7 alone repeats every 256 bytes, so i / 256 is added to tell the halves apart: bytes 0,
  // 256 and 512 hold 0, 1 and 2. Swapped halves or pages would then show.
  for (size_t i = 0; i < 1024; ++i) chip.memory[i] = static_cast<uint8_t>(i * 7 + i / 256);
  // More is cleared than the chip holds, so that the byte at 1024 reveals a read running past the
  // selected length.
  std::fill_n(codeBuffer, 2048, 0x00);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 1024), std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 1024));
  EXPECT_EQ(codeBuffer[1024], 0x00);
  EXPECT_TRACE(Trace(), Join({Connect(40), ReadBlock(0), ReadBlock(1), VccOff()}));
}

TEST_F(Stk6000Test, BlankReadsEveryPageOrEveryFourthWhenQuick) {
  SelectChip(16384);
  optionRecord[129] = 0;  // "Nomal"
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_EQ(chip.selectedPages, Pages(0, 32, 1));
  // The connection brings one reply and each of the 32 pages eight, 257 in all.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 32 * 8);

  chip.selectedPages.clear();
  optionRecord[129] = 1;  // "Quickly"
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_EQ(chip.selectedPages, Pages(0, 32, 4));
  EXPECT_TRACE(Trace(), Join({Connect(40), ReadBlock(0), ReadBlock(4), ReadBlock(8), ReadBlock(12), ReadBlock(16),
                              ReadBlock(20), ReadBlock(24), ReadBlock(28), VccOff()}));

  // A byte on a page quick mode passes over goes unseen; one on a page it reads fails.
  chip.memory[512 + 3] = 0x00;
  EXPECT_EQ(Run(OpBlank), 0);
  optionRecord[129] = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  // 515 is 512 + 3, the fourth byte of page 1, so the address counts from the start of the chip
  // and not of the page.
  EXPECT_EQ(errorAddress, 515);
  EXPECT_EQ(errorData, 0x00);
}

TEST_F(Stk6000Test, BlankAndVerifyStopAtTheFirstOtherByte) {
  SelectChip();
  struct Case {
    int32_t code;
    int32_t index;
    uint8_t chipByte;
  };
  const Case cases[] = {{OpBlank, 0, 0x7F}, {OpBlank, 600, 0x12}, {OpBlank, 1023, 0xFE},
                        {OpVerify, 5, 0x00}, {OpVerify, 767, 0x80}};
  optionRecord[129] = 0;  // "Nomal": every page
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Both sides return to 0xFF, because the previous case left two changed bytes in the chip.
    std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
    std::fill_n(codeBuffer, 1024, 0xFF);
    if (c.code == OpVerify) {
      // A passing verify first shows that the failure below comes from the changed byte.
      EXPECT_EQ(Run(OpVerify), 0);
    }
    chip.memory[static_cast<size_t>(c.index)] = c.chipByte;
    chip.memory[static_cast<size_t>(c.index) + 1] = 0x00;  // a later difference is not reached
    EXPECT_EQ(Run(c.code), 1);
    EXPECT_EQ(errorAddress, c.index);
    EXPECT_EQ(errorData, c.chipByte);
    // Index 600 lies on page 1, so page 0 is expected to be read before it; index 5 lies on page
    // 0. The failing page is still read in full, both halves, and no page follows it.
    const int page = c.index / 512;
    EXPECT_TRACE(Trace(), Join({Connect(40), page == 1 ? ReadBlock(0) : Lines{}, ReadBlock(page), VccOff()}));
  }
  // Verify compares with the buffer.
  for (size_t i = 0; i < 1024; ++i) chip.memory[i] = codeBuffer[i] = static_cast<uint8_t>(i ^ 0x5A);
  EXPECT_EQ(Run(OpVerify), 0);
  codeBuffer[1000] ^= 1;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 1000);
  // The buffer was changed and not the chip, so this shows which side is reported: the chip's
  // 0xB2, not the buffer's 0xB3.
  EXPECT_EQ(errorData, static_cast<uint8_t>(1000 ^ 0x5A));
}

// ---------------------------------------------------------------- write

TEST_F(Stk6000Test, WriteSkipsEmptyPagesAndProgramsTheOthersInFull) {
  SelectChip(2048);
  std::fill_n(codeBuffer, 2048, 0xFF);
  // Offset 300 is in the page's second half. The first half is all 0xFF and is programmed all the
  // same, since skipping is decided for whole pages.
  codeBuffer[512 + 300] = 0x12;  // page 1: one byte other than 0xFF
  for (int i = 1536; i < 2048; ++i) codeBuffer[i] = static_cast<uint8_t>(i);
  optionRecord[128] = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(chip.selectedPages, (std::vector<int>{1, 3}));
  // A page is listed once per programmed half, while its selection is listed once.
  EXPECT_EQ(chip.programmedPages, (std::vector<int>{1, 1, 3, 3}));
  // Skipped pages 0 and 2 also match, as the chip already holds 0xFF there.
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 2048), std::vector<uint8_t>(codeBuffer, codeBuffer + 2048));
  EXPECT_TRACE(Trace(), Join({Connect(40), WritePage(1, codeBuffer + 512, 1), WritePage(3, codeBuffer + 1536, 1), VccOff()}));
}

TEST_F(Stk6000Test, TheDelayChoiceSetsTheWaitsAfterEveryWrittenByte) {
  struct Case {
    const char* line;
    int vccPin;
    uint32_t word;
    int waits;
  };
  const Case cases[] = {
      {"STK6000 2 len=512", 40, 3, 8},    // 800 uS
      {"STK6000 2 len=512", 40, 0, 1},    // 100 uS
      {"STK6000 1 len=512", 21, 6, 64},   // 6400 uS
      {"STK6000 1 len=512", 21, 7, 64},   // no entry: the nearest
      {"STK6000 1 len=512", 21, 10, 4},   // modulo 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Select(c.line, "STK6000");
    for (int i = 0; i < 512; ++i) codeBuffer[i] = static_cast<uint8_t>(i);
    optionRecord[128] = c.word;
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines trace = Trace();
    // One page of 512 bytes is written and the connection uses no 100 us waits, so the count comes
    // from the data bytes alone: word 10 becomes 2, 4 waits each, 2048 in all.
    EXPECT_EQ(Count(trace, "CmdWait100us"), 512 * c.waits);
    EXPECT_TRACE(trace, Join({Connect(c.vccPin), WritePage(0, codeBuffer, c.waits), VccOff()}));
  }
}

// ---------------------------------------------------------------- erase and lock

TEST_F(Stk6000Test, ErasePollsTheStatusUntilTheChipIsReady) {
  SelectChip();
  // A programmed byte is planted so that the check at the end can see the erase take effect.
  chip.memory[10] = 0x00;
  struct Case {
    int busy;
    uint32_t delayWord;
  };
  for (const Case& c : {Case{0, 0}, Case{5, 0}, Case{3, 2}}) {
    SCOPED_TRACE(c.busy);
    chip.eraseBusyPolls = c.busy;
    optionRecord[128] = c.delayWord;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(chip.statusPolls, c.busy + 1);
    // The delay choice also lengthens the pause before each poll: one 10 ms wait for word 0, two
    // for word 2. With three busy polls and word 2 that makes four polls and eight waits.
    const Lines waits(c.delayWord > 0 ? 2 : 1, "CmdWait10ms");
    Lines polls = Join({{"--- flush"}, waits, StatusPoll()});  // the first poll sends the erase
    for (int poll = 0; poll < c.busy; ++poll) Append(polls, Join({waits, StatusPoll()}));
    EXPECT_TRACE(Trace(), Join({Connect(40), Group({0x7C, 0x00, 0x04}), polls, VccOff()}));
  }
  EXPECT_EQ(chip.memory[10], 0xFF);
}

TEST_F(Stk6000Test, AChipStillBusyAfterTheLastPollFailsTheErase) {
  SelectChip();
  optionRecord[128] = 0;
  chip.eraseBusyPolls = 999;  // ready at the last poll
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(chip.statusPolls, 1000);
  chip.eraseBusyPolls = 1000;  // busy at every poll
  EXPECT_EQ(Run(OpErase), 1);
  EXPECT_EQ(chip.statusPolls, 1000);
  const Lines trace = Trace();
  // The extra sample is the one taken by the connection.
  EXPECT_EQ(Count(trace, "CmdSampleLines"), 1 + 1000);
  // VCC must be routed off after a failed erase too.
  EXPECT_EQ(Tail(trace, 1), VccOff());
}

TEST_F(Stk6000Test, LockFailsWhileTheStatusBitStaysSet) {
  SelectChip();
  // The value serves twice, as the number of busy polls and as the expected result. Unlike erase,
  // lock polls once, so a single busy answer already fails it.
  for (int busy : {0, 1}) {
    SCOPED_TRACE(busy);
    chip.lockBusyPolls = busy;
    EXPECT_EQ(Run(OpLock), busy);
    // The chip is locked in both cases: the failure reports the status bit and does not undo the
    // lock.
    EXPECT_TRUE(chip.locked);
    EXPECT_TRACE(Trace(), Join({Connect(40), Group({0x7C, 0x00, 0x08}), {"CmdWait10ms"}, StatusPoll(),
                                {"CmdWait10ms", "--- flush"}, VccOff()}));
  }
}

// ---------------------------------------------------------------- read id

TEST_F(Stk6000Test, ReadIdLogsWithoutATransfer) {
  SelectChip();
  // The write before it produces traffic, so the empty list below shows that read id sends nothing
  // of its own, not even a connection.
  EXPECT_EQ(Run(OpWrite), 0);
  MainForm->RichEdit2->Clear();
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Read error!", "MPU run cycle: 0"}));
}

}  // namespace
