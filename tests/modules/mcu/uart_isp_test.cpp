// Stc12C2052Isp ("STC12C2052ISP") and Stm32Isp ("STM32ISP"): the serial-bootloader
// engine over the UART bridge.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/uart_isp.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;
using Bytes = std::vector<uint8_t>;
using Chip = qeltest::UartBootloaderChip;

// ---------------------------------------------------------------- pure pieces

TEST(UartIsp, DivisorsOfTheBitRates) {
  const std::tuple<int32_t, uint16_t> cases[] = {
      {9600, 64924}, {115200, 65497}, {600, 55549}, {38400, 65393}, {28800, 65341},
  };
  for (const auto& [rate, divisor] : cases) EXPECT_EQ(mcu::UartDivisor(rate), divisor) << rate;
  EXPECT_EQ(mcu::UartDivisor(9600) & 0xFF, 0x9C);
  EXPECT_EQ(mcu::UartDivisor(9600) >> 8, 0xFD);
  EXPECT_EQ(mcu::UartDivisor(115200) & 0xFF, 0xD9);
  EXPECT_EQ(mcu::UartDivisor(600) >> 8, 0xD8);
}

const uint8_t kHeaderAt0[12] = {0x46, 0xB9, 0x6A, 0x00, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};

TEST(UartIsp, BlockChecksums) {
  Bytes ff(128, 0xFF);
  Bytes counting(128);
  for (int i = 0; i < 128; ++i) counting[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(mcu::UartBlockChecksum(kHeaderAt0, ff.data(), 128), 0xF6);
  EXPECT_EQ(mcu::UartBlockChecksum(kHeaderAt0, counting.data(), 128), 0x36);
  uint8_t header[12];
  std::copy(std::begin(kHeaderAt0), std::end(kHeaderAt0), header);
  header[8] = 0x0F;
  header[9] = 0x80;  // block 0x0F80
  EXPECT_EQ(mcu::UartBlockChecksum(header, ff.data(), 128), 0x85);
}

TEST(UartIsp, AFrameIsCheckedWithinTheBytesReceived) {
  const Bytes good = Chip::Frame({0x50, 0x01});  // 46 B9 68 00 08 50 01 00 C1 16
  ASSERT_EQ(good.size(), 10u);
  EXPECT_EQ(good[8], 0xC1);
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t received;
    bool ok;
  };
  Bytes badSum = good;
  badSum[8] ^= 1;
  Bytes highByte = good;
  highByte[7] = 0x55;  // byte L - 1 is not examined
  Bytes notStart = good;
  notStart[0] = 0x47;
  const Case cases[] = {
      {"good", good, 10, true},
      {"good, its end byte not yet here", good, 9, true},
      {"length past the bytes received", good, 8, false},
      {"length past the bytes received", good, 5, false},
      {"too short for a length", good, 4, false},
      {"wrong sum", badSum, 10, false},
      {"checksum high byte", highByte, 10, true},
      {"no 0x46", notStart, 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(mcu::CheckUartFrame(c.bytes.data(), c.received), c.ok) << c.what << " " << c.received;
}

// ---------------------------------------------------------------- trace pieces

std::string Port(int port, int value) { return "CmdPort" + Number(port) + " " + Hex(value); }

// SetUpUartBridge: the divisor, port 4, the set-up bytes.
Lines Bridge(int parameter, int count, int32_t rate) {
  const uint16_t divisor = mcu::UartDivisor(rate);
  return {Port(2, divisor & 0xFF), Port(3, divisor >> 8), Port(4, parameter), "UartSetup 0 " + Number(count) + " 0 0"};
}

Lines Poll() { return {"UartSend 0x7F", "CmdWait50us", "UartReceive", "CmdReply64", "--- read 64"}; }

// Handshake A on the DIP20 (ground 20, VCC 30) at 38400 bit/s, after a flush:
// steps 1 to 3, then the polls.
Lines HandshakeA(int polls) {
  Lines lines = Join({Bridge(2, 62, 38400), {Port(0, 0xFF), "CmdReadRegister 145", Port(5, 1)},
                      {AuxHigh(6), "--- flush", "CmdSetting SettingGndPin 0", "--- flush"}, Bridge(2, 62, 38400),
                      {"CmdWait10ms", "--- flush", "CmdSetting SettingGndPin 20", "--- flush", "CmdSetting SettingVccPin 30",
                       "--- flush", "CmdWait10ms", Port(5, 0), "--- flush"}});
  for (int poll = 0; poll < polls; ++poll) {
    if (poll > 0) lines.push_back("CmdWait10ms");
    Append(lines, Poll());
  }
  return lines;
}

// The bytes of a frame's hexadecimal text.
Bytes HexBytes(const std::string& text) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// What the erase sequence sends the chip after the handshake's polls.
Bytes EraseBytes() {
  Bytes bytes;
  for (const char* frame : {"46b96a000c8fc0f43f18c8845c16", "46b96a000b8ec0f43f18c8d616"}) {
    const Bytes b = HexBytes(frame);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  for (int i = 0; i < 5; ++i) {
    const Bytes b = HexBytes("46b96a000c8003003601f2022416");
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  const Bytes b = HexBytes("46b96a000d84ff0020000020003a16");
  bytes.insert(bytes.end(), b.begin(), b.end());
  return bytes;
}

// ---------------------------------------------------------------- whole streams

Lines Ticks(int count) { return Lines(static_cast<size_t>(count), "CmdWait1ms"); }

// SendHexFrame: what was queued goes first; each byte of the text on the UART,
// each followed by a CmdNop; a flush.
Lines HexFrame(const std::string& text) {
  Lines lines = {"--- flush"};
  for (uint8_t byte : HexBytes(text)) Append(lines, {"UartSend " + Hex(byte), "CmdNop"});
  lines.push_back("--- flush");
  return lines;
}

// SetUpUartBridge: a flush, then the bridge's divisor, port 4 and the set-up.
Lines SetUp(int parameter, int count) { return Join({{"--- flush"}, Bridge(parameter, count, 38400)}); }

Lines Receive() { return {"UartReceive", "CmdReply64", "--- read 64"}; }

// The erase sequence at 38400 bit/s on the DIP20 when the chip answers the first
// poll, the first rate frame, and then the second of the erase polls (the first
// brings the count of the receive that was not read).
Lines EraseSequence() {
  Lines lines = Join({HandshakeA(1), SetUp(254, 62), Ticks(100), HexFrame("46b96a000c8fc0f43f18c8845c16"), Ticks(100),
                      Receive(), Ticks(50), HexFrame("46b96a000b8ec0f43f18c8d616"), Ticks(50), {"UartReceive"},
                      SetUp(1, 4)});
  for (int i = 0; i < 5; ++i) Append(lines, Join({Ticks(10), HexFrame("46b96a000c8003003601f2022416")}));
  Append(lines, Join({Ticks(100), HexFrame("46b96a000d84ff0020000020003a16"), SetUp(100, 8), Receive(), Receive()}));
  return lines;
}

class UartIspTest : public McuModuleTest {
 protected:
  // The chip answers the first poll with a frame, the rate frame with bytes,
  // nothing to the unread receive, then frames.
  void ScriptGoodErase() {
    chip.replies = {Chip::Received(Chip::Frame({0x50, 0x01})), Chip::Received({0x46, 0xB9}), {0}};
    chip.idle = Chip::Received(Chip::Frame({0x00}));
  }
  Chip chip{model};
};

// ---------------------------------------------------------------- describe and init

TEST_F(UartIspTest, Stc12C2052IspDescribes) {
  Select("STC12C2052ISP 2 pkg=20", "STC12C2052");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{8191, 0, 0, 8, 0, 20, 0, 0}));
  const ScriptLines script = Describe();
  const ScriptLines general = {"$Fonc:", "21 Erase", "23 Write", "24 Verify", "26 Config", "$DisTool:", "22,26,28,30,31,",
                               "$Radio1:08Baut rate", "600", "1200", "2400", "4800", "9600", "14400", "19200", "28800",
                               "38400", "57600", "115200", "$Gridw:Baud modify", "HEX < 0x64:", "0", "$Grid1:"};
  ASSERT_EQ(script.size(), general.size() + 13 + 1);
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(general.size())), general);
  EXPECT_EQ(script[general.size()], "n=Lock,v=1,a=0,b=0");
  EXPECT_EQ(script[general.size() + 12], "n=HWENW,v=1,a=2,b=5");
  EXPECT_EQ(optionRecord[128], 8u);  // 38400
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "20 Pin");
  EXPECT_EQ(LoadedDesign(), "Stc232Dip20.bit");

  Select("STC12C2052ISP 5 pkg=28 len=4096", "STC12C5052");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{4095, 0, 0, 8, 0, 20, 0xFFFFFFC0, 0x7}));
  EXPECT_EQ(vccPin, 34);
  EXPECT_EQ(LoadedDesign(), "stc12c5xdip28.bit");
  Select("STC12C2052ISP 1 pkg=32", "STC12C1052");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{4095, 0, 0, 8, 0, 20, 0xFFFFFFF0, 0x1F}));
  EXPECT_EQ(LoadedDesign(), "stc12c5xPlcc32.bit");
}

TEST_F(UartIspTest, InitOnTheCableAndInTheSocket) {
  Select("STC12C2052ISP 2 pkg=20 vcc=3300", "STC12C2052");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {Port(0, 0), Port(1, 0), "--- flush", "CmdSetting SettingGndPin 20", "--- flush"},
                              VccLevel(3300), VppLevel(0)}));

  MainForm->GroupBoxIsp->Hide();
  Select("STC12C2052ISP 2 isp=1", "STC12C2052");
  EXPECT_EQ(LoadedDesign(), "Stc232isp.bit");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{8191, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_TRUE(MainForm->GroupBoxIsp->Visible());
  EXPECT_EQ(model.VccLevel(), 50);  // 5 V without "vcc="
  // Ground routed off: aux line 6 high first.
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {Port(0, 0), Port(1, 0), AuxHigh(6), "--- flush", "CmdSetting SettingGndPin 0", "--- flush"},
                              VccLevel(5000), VppLevel(0)}));

  Select("STM32ISP 0 pkg=48 len=65536", "STM32F103C8");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{65535, 0, 0, 8, 0, 37, 0, 0}));
  EXPECT_EQ(vccPin, 38);
  EXPECT_EQ(model.VccLevel(), 33);
  EXPECT_EQ(LoadedDesign(), "stm32isp48.bit");
  Select("STM32ISP 0 pkg=36", "STM32");
  EXPECT_EQ(DeviceOutWords()[0], 0u);  // no "len=": the row's 0
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "36 Pin");
  EXPECT_EQ(LoadedDesign(), "stm32isp36.bit");
}

// A block frame carries 16 address bits; a "pkg=" outside the table without
// "isp=" is no chip either. Nothing is sent for either.
TEST_F(UartIspTest, ChipsTheEngineCannotServeAreRefused) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"STC12C2052ISP 2 pkg=20 len=65537", "Not suport this chip! "},
      {"STC12C2052ISP 2 pkg=40", "Not suport this chip! "},
      {"STC12C2052ISP 2", "Not suport this chip! "},
      {"STC12C2052ISP 6 pkg=20", "Not suport this chip! "},
      {"STM32ISP 0 pkg=100", "Not support this package!"},
      {"STM32ISP 0 isp=1 len=131072", "Not suport this chip! "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ui.ClearMessages();
    deviceName = "X";
    deviceLine = c.line;
    programmer.ClearWrites();
    FlushCommands();
    ASSERT_EQ(DispatchDevice(c.line), 1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(programmer.Writes().empty());
    entry = moduleEntry;
    errorFlag = 0;
    EXPECT_EQ(Run(OpErase), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
  // 64 KiB is the most a block frame reaches.
  ui.ClearMessages();
  Select("STM32ISP 0 isp=1 len=65536", "STM32");
  EXPECT_TRUE(MessageTexts().empty());
}

// ---------------------------------------------------------------- handshakes

TEST_F(UartIspTest, HandshakeAPollsUntilAFrameStarts) {
  Select("STC12C2052ISP 2 pkg=20", "STC12C2052");
  const Bytes frame = Chip::Frame({0x50, 0x01, 0x02});
  chip.replies = {Chip::Received({0x12, 0x46}), {0}, Chip::Received({0x46}) , Chip::Received(frame)};
  chip.replies[2][1] = 0x11;  // a first byte other than 0x46
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({HandshakeA(4), {"CmdSetting SettingVccPin 0"}}));
  Lines want = {"Ready loop = 0", "Size=" + Number(static_cast<int32_t>(frame.size()))};
  std::string bytes;
  for (uint8_t byte : frame) bytes += FormatText("%02x ", byte);
  want.push_back(bytes);
  EXPECT_EQ(LogLines(), want);
  EXPECT_EQ(chip.received, Bytes(4, 0x7F));
}

TEST_F(UartIspTest, HandshakeAGivesUpAfterAHundredPolls) {
  Select("STC12C2052ISP 2 pkg=20", "STC12C2052");
  chip.idle = Chip::Received({0x12, 0x34});
  errorFlag = 0;
  EXPECT_EQ(Run(OpWriteConfig), 0);  // the contact check leaves the flag
  EXPECT_EQ(chip.receives, 100);
  // The last poll's 10 ms goes out with the VCC-off setting.
  EXPECT_TRACE(Trace(), Join({HandshakeA(100), {"CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms",
                                                AuxHigh(6), "--- flush", "CmdSetting SettingGndPin 0"}}));
  EXPECT_TRUE(LogLines().empty());
}

// A frame whose length reaches past the bytes received is no answer, even when
// the reply's unfilled bytes happen to hold the sum (here 0x00).
TEST_F(UartIspTest, HandshakeARejectsAFrameLongerThanWhatCame) {
  Select("STC12C2052ISP 2 pkg=20", "STC12C2052");
  const Bytes frame = Chip::Frame({0x50, 0x40});  // 46 B9 68 00 08 50 40 01 00 16
  ASSERT_EQ(frame[8], 0x00);
  chip.replies = {Chip::Received(Bytes(frame.begin(), frame.begin() + 8))};
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpErase), 1);
  EXPECT_EQ(chip.receives, 1);  // it starts with 0x46: the polling stops there
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Contact MPU error!"});
}

// The choice word picks the bit rate of the handshake's set-up; a value beyond
// the eleven rates counts as the last.
TEST_F(UartIspTest, AChoiceBeyondTheBitRatesCountsAsTheLast) {
  const std::pair<uint32_t, int32_t> cases[] = {{0, 600}, {8, 38400}, {10, 115200}, {11, 115200}, {1000, 115200}};
  for (const auto& [choice, rate] : cases) {
    SCOPED_TRACE(choice);
    Select("STC12C2052ISP 2 pkg=20", "STC12C2052");
    chip.replies = {Chip::Received(Chip::Frame({0x50}))};
    optionRecord[128] = choice;
    Run(OpWriteConfig);
    EXPECT_TRACE(Head(Trace(), 4), Bridge(2, 62, rate));
  }
}

TEST_F(UartIspTest, HandshakeBWaitsForTheAcknowledgement) {
  Select("STM32ISP 0 pkg=48 len=4096", "STM32F103C8");
  optionRecord[128] = 10;  // 115200
  chip.replies = {{0x05}, {0x00}, {0x79}};
  errorFlag = 1;
  EXPECT_EQ(Run(OpWriteConfig), 1);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"05", "00", "ack Ready"}));
  EXPECT_TRACE(Trace(), Join({Bridge(2, 62, 9600), {Port(0, 0xFF), "CmdReadRegister 145", Port(5, 1), "--- flush"},
                              Bridge(2, 62, 115200),
                              {"CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 38", "--- flush", "CmdWait10ms",
                               "--- flush", "CmdSetting SettingVccPin 131", "--- flush", "CmdWait10ms", "--- flush"},
                              Poll(), {"CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms"},
                              Poll(), {"CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms"},
                              Poll(), {"CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));

  chip.idle = {0x01};
  MainForm->RichEdit2->Clear();
  Run(OpReadConfig);
  EXPECT_EQ(LogLines(), Lines(10, "01"));
  EXPECT_EQ(chip.receives, 3 + 10);
}

// ---------------------------------------------------------------- erase

TEST_F(UartIspTest, EraseSendsTheRateFramesTheResetsAndTheEraseFrame) {
  Select("STC12C2052ISP 2 pkg=20", "STC12C2052");
  ScriptGoodErase();
  EXPECT_EQ(Run(OpErase), 0);
  Bytes want = {0x7F};
  const Bytes erase = EraseBytes();
  want.insert(want.end(), erase.begin(), erase.end());
  EXPECT_EQ(chip.received, want);
  EXPECT_TRUE(LogLines() == (std::vector<std::string>{"Ready loop = 0"}));
  const Lines trace = Trace();
  // The bridge set up five times: the handshake's two, then 254/62, 1/4 and 100/8.
  EXPECT_EQ(Values(trace, "CmdPort4"), (std::vector<uint8_t>{2, 2, 254, 1, 100}));
  EXPECT_EQ(Count(trace, "UartSetup 0 4 0 0"), 1);
  EXPECT_EQ(Count(trace, "UartSetup 0 8 0 0"), 1);
  // Its end: port 5 high, four long waits, VCC and ground off.
  EXPECT_EQ(Tail(trace, 13), (Lines{"--- read 64", Port(5, 1), "CmdWaitLong", "CmdWaitLong", "CmdWaitLong", "CmdWaitLong",
                                    "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", AuxHigh(6),
                                    "--- flush", "CmdSetting SettingGndPin 0"}));
}

// Every step of the erase in its order: the handshake, the two rate frames with
// their 100 and 50 ms, the five 0x80 frames each after 10 ms, the erase frame
// after 100 ms, the answer; then port 5 high, four long waits, VCC and ground off.
TEST_F(UartIspTest, EraseIsOneStreamInTheEnginesOrder) {
  Select("STC12C2052ISP 2 pkg=20", "STC12C2052");
  ScriptGoodErase();
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Tidy(Join({EraseSequence(),
                                   {Port(5, 1), "CmdWaitLong", "CmdWaitLong", "CmdWaitLong", "CmdWaitLong", "--- flush",
                                    "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", AuxHigh(6), "--- flush",
                                    "CmdSetting SettingGndPin 0"}})));
}

TEST_F(UartIspTest, EraseFailures) {
  struct Case {
    const char* what;
    std::deque<Bytes> replies;
    Bytes idle;
    const char* log;
  };
  const Case cases[] = {
      {"no contact", {}, {0}, "Contact MPU error!"},
      {"nothing after the first rate frame", {Chip::Received(Chip::Frame({0x50})), {0}}, {0}, "Error e1"},
      {"the erase answer is no frame",
       {Chip::Received(Chip::Frame({0x50})), Chip::Received({0x46, 0xB9}), {0}},
       Chip::Received({0x46, 0x00}),
       "Erase err 2!"},
      {"no erase answer", {Chip::Received(Chip::Frame({0x50})), Chip::Received({0x46, 0xB9}), {0}}, {0}, "Erase err 2!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select("STC12C2052ISP 2 pkg=20", "STC12C2052");
    chip.replies = c.replies;
    chip.idle = c.idle;
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpErase), 1);
    EXPECT_EQ(LogLines().back(), c.log);
    EXPECT_EQ(Trace().back(), "CmdSetting SettingGndPin 0");
  }
}

// ---------------------------------------------------------------- write

// A 4 KiB chip goes out in 32 block frames, at 0x0000 to 0x0F80, then the option
// frame three times and the two closing frames.
TEST_F(UartIspTest, WriteSendsEveryBlockThenTheOptionAndClosingFrames) {
  Select("STC12C2052ISP 1 pkg=20", "STC12C1052");
  ScriptGoodErase();
  for (int i = 0; i < 4096; ++i) codeBuffer[i] = static_cast<uint8_t>(i * 3 + i / 256);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Ready loop = 0", "Erase OK!", "Write OK!"}));

  const size_t start = 1 + EraseBytes().size();
  const size_t blockFrame = 12 + 128 + 2;
  ASSERT_GE(chip.received.size(), start + 32 * blockFrame);
  for (int block = 0; block < 32; ++block) {
    SCOPED_TRACE(block);
    const uint8_t* frame = chip.received.data() + start + static_cast<size_t>(block) * blockFrame;
    const int address = block * 128;
    EXPECT_EQ(Bytes(frame, frame + 12), (Bytes{0x46, 0xB9, 0x6A, 0x00, 0x8C, 0x00, 0x00, 0x00, static_cast<uint8_t>(address >> 8),
                                              static_cast<uint8_t>(address), 0x00, 0x80}));
    EXPECT_EQ(Bytes(frame + 12, frame + 140), Bytes(codeBuffer + address, codeBuffer + address + 128));
    EXPECT_EQ(frame[140], mcu::UartBlockChecksum(frame, codeBuffer + address, 128));
    EXPECT_EQ(frame[141], 0x16);
  }
  Bytes closing;
  for (int i = 0; i < 3; ++i) {
    const Bytes b = HexBytes("46b96a00268dfdf8f7ffff00550758fffffdf8fffffffff7ffffffffffffff00550758ffffff4b16");
    closing.insert(closing.end(), b.begin(), b.end());
  }
  for (const char* frame : {"46b96a000650c016", "46b96a000682f216"}) {
    const Bytes b = HexBytes(frame);
    closing.insert(closing.end(), b.begin(), b.end());
  }
  EXPECT_EQ(Bytes(chip.received.begin() + static_cast<std::ptrdiff_t>(start + 32 * blockFrame), chip.received.end()), closing);
  EXPECT_EQ(Trace().back(), "CmdSetting SettingVccPin 0");
}

// Every step of the write in its order: the erase sequence, 100 ms, then each
// block frame (header, 128 code bytes, checksum, 0x16) with 1 ms and the answer;
// 150 ms, the option frame three times, 120 ms, the 0x50 frame, 120 ms, the 0x82
// frame, 10 ms; VCC off.
TEST_F(UartIspTest, WriteIsOneStreamInTheEnginesOrder) {
  Select("STC12C2052ISP 1 pkg=20", "STC12C1052");
  ScriptGoodErase();
  for (int i = 0; i < 4096; ++i) codeBuffer[i] = static_cast<uint8_t>(i * 7 + i / 128);
  EXPECT_EQ(Run(OpWrite), 0);
  Lines want = Join({EraseSequence(), Ticks(100)});
  for (int address = 0; address < 4096; address += 128) {
    const Bytes header = {0x46, 0xB9, 0x6A, 0x00, 0x8C, 0x00, 0x00, 0x00, static_cast<uint8_t>(address >> 8),
                          static_cast<uint8_t>(address), 0x00, 0x80};
    unsigned sum = 0;
    for (size_t i = 2; i < header.size(); ++i) sum += header[i];
    for (uint8_t byte : header) want.push_back("UartSend " + Hex(byte));
    for (int i = 0; i < 128; ++i) {
      want.push_back("UartSend " + Hex(codeBuffer[address + i]));
      sum += codeBuffer[address + i];
    }
    Append(want, {"UartSend " + Hex(static_cast<int32_t>(sum & 0xFF)), "UartSend 0x16", "CmdWait1ms"});
    Append(want, Receive());
  }
  Append(want, Ticks(150));
  for (int i = 0; i < 3; ++i) {
    Append(want, HexFrame("46b96a00268dfdf8f7ffff00550758fffffdf8fffffffff7ffffffffffffff00550758ffffff4b16"));
  }
  Append(want, Join({Ticks(120), HexFrame("46b96a000650c016"), Ticks(120), HexFrame("46b96a000682f216"), Ticks(10),
                     {"--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_TRACE(Trace(), Tidy(want));
}

// A block without an answer frame: "Write Error!" at its address, the reply
// bytes when some came, VCC off.
TEST_F(UartIspTest, ABlockWithoutAnAnswerEndsTheWrite) {
  for (const bool bytesCame : {true, false}) {
    SCOPED_TRACE(bytesCame);
    Select("STC12C2052ISP 1 pkg=20", "STC12C1052");
    ScriptGoodErase();
    // The erase answer on the second poll (the first brings the unread receive's
    // count first), three good blocks, then a bad one.
    for (int i = 0; i < 5; ++i) chip.replies.push_back(Chip::Received(Chip::Frame({0x00})));
    chip.replies.push_back(bytesCame ? Chip::Received({0x46, 0x00, 0xAB}) : Bytes{0});
    chip.idle = {0};
    MainForm->RichEdit2->Clear();
    errorAddress = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_EQ(errorAddress, 384);
    Lines want = {"Ready loop = 0", "Erase OK!", "Write Error!"};
    if (bytesCame) {
      std::string first = "03 46 00 ab ";
      for (int i = 4; i < 32; ++i) first += "00 ";
      std::string second;
      for (int i = 0; i < 32; ++i) second += "00 ";
      Append(want, {"Size=64", first, second});
    }
    EXPECT_EQ(LogLines(), want);
    EXPECT_EQ(Trace().back(), "CmdSetting SettingVccPin 0");
  }
}

TEST_F(UartIspTest, VerifyReadAndTheConfigStepTransferNothing) {
  Select("STC12C2052ISP 2 pkg=20", "STC12C2052");
  codeBuffer[5] = 0x5A;
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRUE(programmer.Writes().empty());
  errorFlag = 1;
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_EQ(Run(OpLock), 1);
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_EQ(codeBuffer[5], 0x5A);
}

// ---------------------------------------------------------------- the byte log

TEST_F(UartIspTest, TheByteLogShowsAtMostTwoLinesOf32) {
  Bytes data(100);
  for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i);
  auto line = [&](int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) text += FormatText("%02x ", data[i]);
    return text;
  };
  struct Case {
    int32_t size;
    Lines log;
  };
  const Case cases[] = {
      {0, {"没有数据！"}},
      {10, {"Size=10", line(0, 10)}},
      {32, {"Size=32", line(0, 32), ""}},
      {40, {"Size=40", line(0, 32), line(32, 8)}},
      {64, {"Size=64", line(0, 32), line(32, 32)}},
      {100, {"Size=100", line(0, 32), line(32, 32)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    MainForm->RichEdit2->Clear();
    mcu::UartIspLogBytes(data.data(), c.size);
    EXPECT_EQ(LogLines(), c.log);
  }
}

}  // namespace
