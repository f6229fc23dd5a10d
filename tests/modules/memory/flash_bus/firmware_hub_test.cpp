// FlashFwh82802 ("I82802") and Flash49Lf ("SST49LF008"): firmware-hub flash on the
// firmware-hub design, the first with the chip's own command writes and an
// identification check, the second with JEDEC command sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/messages.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::ImageReplies;

// Bit 7 of the CmdPort2 value carries the level and the low bits the line number, so High(3) is
// 0x83 and Low(3) is 0x03. One command moves one line, which is why the sequences below list each
// change separately and in order.
std::string High(int line) { return "CmdPort2 " + Hex(line | 0x80); }
std::string Low(int line) { return "CmdPort2 " + Hex(line); }

// The shifts bring the next address byte to the low end for each port: for 0x3F000 the low bytes
// at ports 3, 4 and 5 are 0x00, 0xF0 and 0x03.
Lines FwhAddress(int32_t address) {
  return {"CmdPort3 " + Hex(address), "CmdPort4 " + Hex(address >> 8), "CmdPort5 " + Hex(address >> 16)};
}

const Lines kReadState = {High(1), Low(3)};
const Lines kWriteState = {Low(1), High(3)};
// One entry stands for the command and its 1024-byte reply, so a 0x40000-byte chip takes 256 of
// them.
const Lines kBlockRead = {"FwhReadBlock", "--- read 1024"};

// VCC off and on again, the power check, then the lines, the address 0 and the read
// state, sent; Flash49Lf sets bus mode 0 before the flush.
Lines PrepareBus(bool busModeZero) {
  Lines lines = Join({{"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "CmdWait10ms", "--- flush",
                       "CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"},
                      PowerCheck(), {High(7), High(2), High(4), High(3), High(5), Low(6), High(6)}, FwhAddress(0),
                      {High(1), Low(3)}});
  // The bus mode joins the transfer that carries the lines and address 0, so it has to come before
  // the closing flush.
  if (busModeZero) lines.push_back("CmdSetting SettingBusMode 0");
  lines.push_back("--- flush");
  return lines;
}

// One command write of the 82802 module at the address in ports 3..5.
Lines FwhCommand(uint8_t data) {
  // The data goes out before the strobes here, whereas LfCommand puts it on port 0 after both
  // register writes. The target address is not part of the sequence: a caller that needs a
  // particular one must put FwhAddress in front.
  return {"CmdPort0 " + Hex(data), High(2), "CmdWriteRegister 18 25", Low(2), Low(4), "CmdWriteRegister 18 9",
          High(2), High(4)};
}

// A command write of the 49LF module at its first or second command address.
Lines LfCommand(int first, int second, uint8_t data) {
  // The command address comes from the two register 18 values, not from ports 3 to 5, so these
  // sequences need no FwhAddress between the writes. In both pairs, 57 and 41 or 89 and 73, the
  // second value is 16 less than the first.
  return {High(2), "CmdWriteRegister 18 " + Number(first), Low(2), "CmdWriteRegister 18 " + Number(second), High(2),
          "CmdPort0 " + Hex(data), Low(4), High(4)};
}
Lines LfFirst(uint8_t data) { return LfCommand(57, 41, data); }
Lines LfSecond(uint8_t data) { return LfCommand(89, 73, data); }
const Lines kCommandState = {High(3), Low(1)};

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> image(size);
  FillBuffer(image.data(), static_cast<int32_t>(size));
  return image;
}

// Verify and blank check of both modules end this way: all 40 pins low, sent while VCC is still
// on, and only then VCC off. The lambda runs once, so the list can be built in a loop and still be
// const.
const Lines kCheckEnd = [] {
  Lines lines;
  for (int pin = 1; pin <= 40; ++pin) lines.push_back("CmdPinLow " + Number(pin));
  Append(lines, {"--- flush", "CmdSetting SettingVccPin 0"});
  return lines;
}();

class FirmwareHubTest : public MemoryModuleTest {};

// ---------------------------------------------------------------- FlashFwh82802

TEST_F(FirmwareHubTest, TheHubChipsDescribeThemselves) {
  Select("I82802 2", "N82802AB");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFFF, 0, 0, 8, 0, 20, 0x8DFFFFE0, 0x1F}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,29,30,31,", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "7ffff", "Buffer Start", "00000",
                                     "$Grid1:", "$end"}));
}

TEST_F(FirmwareHubTest, TheHubChipsRunAtThreePointThreeVolts) {
  Select("I82802 1", "N82802AA");
  EXPECT_EQ(Init(), 0);
  // Levels are in tenths of a volt: 33 is 3.3 V and 120 is 12 V. Only the first five lines of the
  // VPP sequence are expected.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VccLevelLines(33), {"--- flush", "CmdSetting SettingGndPin 20", "--- flush"},
                              Head(VppLevelLines(120), 5)}));
  // These parameters are refused before anything reaches the programmer: the erase returns 1 and
  // the trace stays empty, without even the power-up of PrepareBus.
  for (const char* line : {"I82802 0", "I82802 4", "I82802 7", "I82802 11"}) {
    SCOPED_TRACE(line);
    Select(line, "N82802AA");
    EXPECT_EQ(Run(OpErase), 1);
    EXPECT_TRUE(Trace().empty());
  }
}

// With the identification given, every operation reads it first; a chip that
// differs is logged "Type error!" and nothing more is sent.
TEST_F(FirmwareHubTest, AnIdentificationMismatchStopsTheOperation) {
  Select("I82802 2 #89 AD", "N82802AB");
  // The reply agrees with the selected "#89 AD" in the first byte and differs in the second, so a
  // comparison of the first byte alone would let the operations go on.
  ImageReplies id(model, 0x37, 1024, {0x89, 0xAC});
  const Lines idRead = Join({PrepareBus(false), {"CmdSetting SettingVppPin 5", "--- flush"}, kWriteState,
                             FwhAddress(0), FwhCommand(0x90), kReadState, kBlockRead,
                             {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}});
  for (int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpRead}) {
    SCOPED_TRACE(code);
    // Rewinding the replies gives every operation the same identification bytes; without it the
    // second pass would read on from where the first stopped.
    id.position = 0;
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRACE(Trace(), idRead);
    EXPECT_EQ(LogLines(), (Lines{"MFG ID=89,ac", "Type error!"}));
    ClearLog();
  }
  // The identification read itself compares nothing.
  id.position = 0;
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(chipId[0], 0x89);
  EXPECT_EQ(chipId[1], 0xAC);
}

// N82802AB: eight 64 KiB blocks from 0x00000 to 0x70000, each with eight long waits.
TEST_F(FirmwareHubTest, TheIntelChipsEraseBlockByBlock) {
  Select("I82802 2", "N82802AB");
  EXPECT_EQ(Run(OpErase), 0);
  Lines blocks;
  for (int32_t b = 0; b < 0x80000; b += 0x10000) {
    // Write state and VPP are sent again for each block, not once for the chip. The address
    // precedes both commands, so 0x20 and 0xD0 go to the same block start.
    Append(blocks, Join({kWriteState, {"--- flush", "CmdSetting SettingVppPin 5", "--- flush"}, FwhAddress(b),
                         FwhCommand(0x20), FwhCommand(0xD0), Lines(8, "CmdWaitLong"), {"--- flush"}}));
  }
  EXPECT_TRACE(Trace(), Join({PrepareBus(false), kWriteState, blocks,
                              {Low(3), "--- flush", "CmdSetting SettingVppPin 0", "--- flush",
                               "CmdSetting SettingVccPin 0"}}));
}

// 0x20 for the sectors below the upper start, 0x21 from it; AT49LL080 has none.
TEST_F(FirmwareHubTest, TheAtmelChipsEraseSectorBySector) {
  struct Case {
    const char* line;
    std::vector<int32_t> sectors;
    // First sector start that is erased with 0x21. With 0x30000 the sectors at 0, 0x10000 and
    // 0x20000 get 0x20 and the four from 0x30000 get 0x21; with -1 no start is below it, so all
    // sixteen sectors get 0x21.
    int32_t upper;
  };
  std::vector<int32_t> sectors080;
  for (int32_t s = 0; s < 0x100000; s += 0x10000) sectors080.push_back(s);
  for (const Case& c : {Case{"I82802 8", {0, 0x10000, 0x20000, 0x30000, 0x38000, 0x3A000, 0x3C000}, 0x30000},
                        Case{"I82802 10", sectors080, -1}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AT49LL020");
    EXPECT_EQ(Run(OpErase), 0);
    Lines sectors;
    for (int32_t s : c.sectors) {
      Append(sectors, Join({FwhAddress(s), FwhCommand(s < c.upper ? 0x20 : 0x21), FwhCommand(0xD0),
                            Lines(5, "CmdWaitLong"), {"--- flush"}}));
    }
    // VPP is switched on once ahead of all sectors, unlike the block erase of the N82802AB, and
    // the write state appears twice before it.
    EXPECT_TRACE(Trace(), Join({PrepareBus(false), kWriteState, kWriteState,
                                {"--- flush", "CmdSetting SettingVppPin 5", "--- flush"}, sectors,
                                {Low(3), "--- flush", "CmdSetting SettingVppPin 0", "--- flush",
                                 "CmdSetting SettingVccPin 0"}}));
  }
}

// From chip start 0x10000 on, the address set there and again every 256 bytes;
// a CmdNop after each byte on firmware '3' only.
TEST_F(FirmwareHubTest, TheHubWriteStartsAtChipStart) {
  for (const char* firmware : {"3.10", "4.10"}) {
    SCOPED_TRACE(firmware);
    std::memcpy(firmwareText, firmware, 4);
    Select("I82802 1", "N82802AA");
    FillBuffer(codeBuffer, 0x200);
    optionRecord[64] = 0x10000;
    optionRecord[65] = 0x101FF;
    optionRecord[66] = 0;
    // An error left by an earlier operation must not make this one fail, so the flag is set
    // beforehand and the run still has to return 0.
    errorFlag = 1;
    EXPECT_EQ(Run(OpWrite), 0);
    Lines bytes;
    for (int32_t a = 0x10000; a <= 0x101FF; ++a) {
      // For 0x10000 to 0x101FF this holds at 0x10000 and 0x10100, so the address is sent twice and
      // the bytes before it are flushed first.
      if (a % 256 == 0) Append(bytes, Join({{"--- flush"}, FwhAddress(a)}));
      bytes.push_back("FwhProgramByte " + Hex(codeBuffer[a - 0x10000]));
      if (firmware[0] == '3') bytes.push_back("CmdNop");
    }
    EXPECT_TRACE(Trace(), Join({PrepareBus(false),
                                {"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"}, PowerCheck(), kWriteState,
                                {"--- flush", "CmdSetting SettingVppPin 5"}, bytes,
                                {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0",
                                 "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));
  }
}

TEST_F(FirmwareHubTest, TheHubChecksAndRead) {
  Select("I82802 1", "N82802AA");
  const std::vector<uint8_t> chip = Pattern(0x40000);
  ImageReplies image(model, 0x37, 1024, chip);

  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRUE(std::equal(chip.begin(), chip.end(), codeBuffer));
  EXPECT_EQ(optionRecord[65], 0x3FFFFu);
  EXPECT_EQ(image.commands, 256);

  // Verify: chip start..chip end, no block above chip end.
  image.position = 0;
  // The preceding read left the chip image in codeBuffer, and chip start and buffer start are both
  // 0x100, so each byte meets its own copy. Reading still begins at address 0: two blocks cover 0
  // to 0x7FF.
  optionRecord[64] = 0x100;
  optionRecord[65] = 0x7FF;
  optionRecord[66] = 0x100;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({PrepareBus(false), kWriteState, FwhCommand(0xFF), FwhAddress(0), kReadState, kBlockRead,
                              kBlockRead, kCheckEnd}));
  image.position = 0;
  // One flipped bit in the last byte of the window shows that chip end itself is compared.
  codeBuffer[0x7FF] ^= 0x40;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x7FF);

  // Blank from a non-zero chip start stops at the chip's last address and reports
  // a byte by its distance from chip start.
  ImageReplies blank(model, 0x37, 1024, std::vector<uint8_t>(0x40000, 0xFF));
  // Chip end still holds 0x7FF from the verify, yet the blank check runs from 0x3F000 to 0x3FFFF:
  // 0x1000 bytes, or four blocks.
  optionRecord[64] = 0x3F000;
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({PrepareBus(false), PowerCheck(), kWriteState, FwhCommand(0xFF), FwhAddress(0x3F000),
                              kReadState, Repeat(kBlockRead, 4), kCheckEnd}));
  blank.position = 0;
  // The replies begin at chip start, so image byte 0x10 stands for chip address 0x3F010 while the
  // reported address is 0x10.
  blank.image[0x10] = 0x7E;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x10);
  EXPECT_EQ(errorData, 0x7E);
}

// ---------------------------------------------------------------- Flash49Lf

TEST_F(FirmwareHubTest, TheLfChipsDescribeTheirVerifyChoice) {
  Select("SST49LF008 2", "SST49LF003A");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFFF, 0, 0, 8, 0, 20, 0x8DFFFFE0, 0x1F}));
  EXPECT_EQ(Describe(),
            (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,29,30,31,",
                         "$Radio1:00,Verify(写校验)", "Disable(禁止)", "Enable(允许)",
                         "$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000",
                         "Chip End  (终止)", "7ffff", "Buffer Start", "00000", "$Grid1:", "$end"}));
  Select("SST49LF008 1", "SST49LF002A");
  EXPECT_EQ(Init(), 0);
  // The supply lines match those of the 82802 module except for the VPP level, which is 0 here
  // instead of 120.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VccLevelLines(33), {"--- flush", "CmdSetting SettingGndPin 20", "--- flush"},
                              Head(VppLevelLines(0), 5)}));
}

TEST_F(FirmwareHubTest, TheLfIdentificationIsReadAndKept) {
  Select("SST49LF008 4 #BF 5B", "SST49LF008A");
  // The second byte differs from the selected "#BF 5B", and the read still has to succeed and
  // store 0x5A.
  ImageReplies id(model, 0x37, 1024, {0xBF, 0x5A});
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Join({PrepareBus(true), FwhAddress(0), kCommandState, LfFirst(0xAA), LfSecond(0x55),
                              LfFirst(0x90), kReadState, kBlockRead,
                              {"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVppPin 0"}}));
  EXPECT_EQ(LogLines(), Lines{"MFG ID=bf,5a"});
  EXPECT_EQ(chipId[1], 0x5A);
  // Never compared: the read goes on.
  ImageReplies blocks(model, 0x37, 1024, {});
  EXPECT_EQ(Run(OpBlank), 0);
}

// SST49LF003A: chip 0x20000..0x7FFFF into buffer bytes 0..0x5FFFF.
TEST_F(FirmwareHubTest, TheLfReadStartsAtTheFirstAddress) {
  Select("SST49LF008 2", "SST49LF003A");
  const std::vector<uint8_t> chip = Pattern(0x60000);
  ImageReplies image(model, 0x37, 1024, chip);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRUE(std::equal(chip.begin(), chip.end(), codeBuffer));
  // 0x60000 bytes in blocks of 1024 make 0x180 commands.
  EXPECT_EQ(image.commands, 0x180);
  // The six lines after the preparation are three address ports, two read-state lines and the
  // first block command, enough to prove where the read starts.
  EXPECT_TRACE(Head(Trace(), PrepareBus(true).size() + 6),
               Join({PrepareBus(true), FwhAddress(0x20000), kReadState, {"FwhReadBlock"}}));
  // Chip end is stored as a chip address, 0x7FFFF, not as the last buffer offset, 0x5FFFF.
  EXPECT_EQ(optionRecord[65], 0x7FFFFu);
}

// "sec=": a six-write sequence per 64 KiB sector, 0x30 at the sector; without it
// the chip erase and a wait of "ems=" milliseconds in 10 ms steps, none without
// "ems=" (the commands then leave with the routing's flush).
TEST_F(FirmwareHubTest, TheLfEraseBySectorOrChip) {
  Select("SST49LF008 4 sec=1", "SST49LF008A");
  EXPECT_EQ(Run(OpErase), 0);
  Lines sectors;
  for (int32_t s = 0; s < 0x100000; s += 0x10000) {
    Append(sectors, kCommandState);
    // Here the command addresses travel through ports 3 to 5, each followed by FwhWriteAt, instead
    // of the register pairs used by the chip erase. Only the sixth write names the sector.
    for (const auto& [address, data] : {std::pair{0x5555, 0xAA}, std::pair{0x2AAA, 0x55}, std::pair{0x5555, 0x80},
                                        std::pair{0x5555, 0xAA}, std::pair{0x2AAA, 0x55}, std::pair{s, 0x30}}) {
      Append(sectors, Join({FwhAddress(address), {"FwhWriteAt " + Hex(data)}}));
    }
    Append(sectors, Join({Lines(4, "CmdWaitLong"), {"--- flush"}}));
  }
  EXPECT_TRACE(Trace(), Join({PrepareBus(true), kCommandState, sectors, {"CmdSetting SettingVccPin 0"}}));

  // The shared part stops before any flush, because what follows depends on "ems=": 100 gives ten
  // waits of 10 ms, each flushed, while without it a single flush precedes VCC off.
  const Lines chipErase = Join({PrepareBus(true), kCommandState, LfFirst(0xAA), LfSecond(0x55), LfFirst(0x80),
                                LfFirst(0xAA), LfSecond(0x55), LfFirst(0x10), {"CmdWaitLong"}});
  Select("SST49LF008 4", "SST49LF008A");
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({chipErase, {"--- flush", "CmdSetting SettingVccPin 0"}}));
  Select("SST49LF008 4 ems=100", "SST49LF008A");
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({chipErase, Repeat({"CmdWait10ms", "--- flush"}, 10), {"CmdSetting SettingVccPin 0"}}));
}

// Default options on the SST49LF003A: chip 0x20000 on from buffer byte 0; a chip
// start inside a block sets the address there.
TEST_F(FirmwareHubTest, TheLfWriteLandsEachByteAtItsAddress) {
  Select("SST49LF008 2", "SST49LF003A");
  FillBuffer(codeBuffer, 0x800);
  struct Case {
    // firstAddress is the chip address that receives buffer byte bufferStart. A chipStart of 0
    // lies below the chip's first address, so programming begins at 0x20000 with buffer byte 0.
    int32_t chipStart, chipEnd, bufferStart, firstAddress;
  };
  for (const Case& c : {Case{0, 0x207FF, 0, 0x20000}, Case{0x20010, 0x2040F, 0x10, 0x20010}}) {
    SCOPED_TRACE(c.chipStart);
    optionRecord[64] = static_cast<uint32_t>(c.chipStart);
    optionRecord[65] = static_cast<uint32_t>(c.chipEnd);
    optionRecord[66] = static_cast<uint32_t>(c.bufferStart);
    errorFlag = 1;
    EXPECT_EQ(Run(OpWrite), 0);
    Lines blocks;
    for (int32_t b = 0x20000; b <= c.chipEnd; b += 1024) {
      // Only the first block can start late: from 0x20010 it programs 0x20010 to 0x203FF, and the
      // next block sets 0x20400 and ends at 0x2040F.
      const int32_t first = std::max(b, c.firstAddress);
      Append(blocks, Join({FwhAddress(first), {Low(1), High(3)}}));
      for (int32_t a = first; a < b + 1024 && a <= c.chipEnd; ++a) {
        // The index counts from firstAddress, not from the block: chip address 0x20400 in the
        // second case takes buffer byte 0x10 + 0x3F0 = 0x400.
        Append(blocks, {"FwhProgramByteLpc " + Hex(codeBuffer[c.bufferStart + a - c.firstAddress]), "CmdWait50us"});
      }
      blocks.push_back("--- flush");
    }
    EXPECT_TRACE(Trace(), Join({PrepareBus(true), blocks,
                                {"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush",
                                 "CmdSetting SettingVccPin 0"}}));
  }
}

// A difference at chip end itself is reported like any other.
TEST_F(FirmwareHubTest, TheLfVerifyComparesChipEndToo) {
  Select("SST49LF008 1", "SST49LF002A");
  std::vector<uint8_t> chip = Pattern(0x800);
  ImageReplies image(model, 0x37, 1024, chip);
  std::copy(chip.begin(), chip.end(), codeBuffer);
  optionRecord[64] = 0;
  // Chip end lies inside the second block, and both blocks are still read whole.
  optionRecord[65] = 0x5FF;
  optionRecord[66] = 0;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({PrepareBus(true), FwhAddress(0), kReadState, kBlockRead, kBlockRead, kCheckEnd}));
  image.position = 0;
  // The buffer is changed and the chip image is not, so errorData must show the byte read from the
  // chip rather than the expected one.
  codeBuffer[0x5FF] ^= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x5FF);
  EXPECT_EQ(errorData, chip[0x5FF]);
}

TEST_F(FirmwareHubTest, TheLfBlankCheck) {
  Select("SST49LF008 2", "SST49LF003A");
  ImageReplies image(model, 0x37, 1024, std::vector<uint8_t>(0x60000, 0xFF));
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({PrepareBus(true), PowerCheck(), FwhAddress(0x20000), {Low(3)},
                              Repeat(kBlockRead, 0x180), kCheckEnd}));
  image.position = 0;
  // Offset 0x405 is in the second block and is reported as the chip address 0x20000 + 0x405,
  // whereas the 82802 blank check reports the distance from chip start.
  image.image[0x405] = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x20405);
}

}  // namespace
