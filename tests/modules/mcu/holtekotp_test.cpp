// HoltekOtp ("HTOTP"): the Holtek one-time-programmable chips, programmed from
// an OTP image in the buffer and read back into one.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/mcu/holtek.h"
#include "modules/mcu/mcu_entries.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;

// ---------------------------------------------------------------- images

using Bytes = std::vector<uint8_t>;

// Stores the low `count` bytes of `value` from index `at` on, lowest first: 0x1005 with a count of
// 2 gives 05 10. The vector is not grown, so at + count must not pass its end.
void PutLittleEndian(Bytes& bytes, size_t at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// An image of the given record lengths and addresses; `cut` bytes taken off its end.
struct ImageShape {
  // Length of the header after its own three bytes of mark and length, so the code record's mark
  // stands at header + 3: byte 48 for 45.
  uint32_t header = 45;
  // Counts what follows the record's length field: four address bytes, the code and one closing
  // byte. 0x1005 is 4101 = 4 + 4096 + 1.
  uint32_t codeLength = 0x1005;
  uint32_t codeAddress = 0;
  // 37 bytes after the length field: four of address and 33 of data, of which the first 32 hold
  // option words 0 to 15.
  uint32_t optionLength = 0x25;
  uint32_t optionAddress = 0;
  size_t cut = 0;
  uint8_t mark = 0xC0;
  uint8_t codeMark = 0x65;
  uint8_t optionMark = 0x65;
};

// Lays the image out front to back: mark and header length, the header, then two records, each of
// a mark, a two-byte length, a four-byte address and its data. Bytes not set stay 0. Lengths go in
// as given, even too small ones, so that the refusal tests can build broken images.
Bytes MakeImage(const ImageShape& s) {
  // The code record takes 3 + codeLength bytes from header + 3 on, which puts the option record at
  // 45 + 4101 + 6 = 4152 with the default shape.
  const size_t optionRecord = s.header + s.codeLength + 6;
  // The option address below takes four bytes even when the record claims fewer; without the
  // maximum, an optionLength of 2 would make that store run past the vector.
  Bytes image(optionRecord + 3 + std::max<uint32_t>(s.optionLength, 4), 0);
  image[0] = s.mark;
  PutLittleEndian(image, 1, s.header, 2);
  image[s.header + 3] = s.codeMark;
  PutLittleEndian(image, s.header + 4, s.codeLength, 2);
  PutLittleEndian(image, s.header + 6, s.codeAddress, 4);
  // Has to come after the code address: with a codeLength of 3 this mark falls on byte 54, the
  // last of the address bytes 51 to 54, and it must survive so that only the length is wrong.
  image[optionRecord] = s.optionMark;
  PutLittleEndian(image, optionRecord + 1, s.optionLength, 2);
  PutLittleEndian(image, optionRecord + 3, s.optionAddress, 4);
  image.resize(image.size() - s.cut);
  return image;
}

TEST(HoltekImages, ParseTakesTheRecordsOfAnImage) {
  struct Case {
    const char* what;
    ImageShape shape;
    uint32_t codeAddress, codeEnd, optionAddress, optionEnd;
    int32_t codeData, optionData;
  };
  // An end is address + length - 5, the address bytes and the closing byte taken off: 0x1234 + 8 -
  // 5 = 0x1237. A record that holds nothing but its address ends one below its start, 7 + 4 - 5 =
  // 6. The data starts 7 bytes after a record's mark.
  const Case cases[] = {
      {"a 4096-byte chip's image", {}, 0, 0x1000, 0, 32, 55, 4159},
      {"no header, addresses", {.header = 0, .codeLength = 8, .codeAddress = 0x1234, .optionLength = 4, .optionAddress = 7},
       0x1234, 0x1237, 7, 6, 10, 21},
      {"a long header", {.header = 300, .codeLength = 0x45, .optionLength = 0x25}, 0, 0x40, 0, 32, 310, 310 + 0x45 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes image = MakeImage(c.shape);
    const std::optional<mcu::OtpImage> parsed = mcu::ParseOtpImage(image);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->codeAddress, c.codeAddress);
    EXPECT_EQ(parsed->codeEnd, c.codeEnd);
    EXPECT_EQ(parsed->optionAddress, c.optionAddress);
    EXPECT_EQ(parsed->optionEnd, c.optionEnd);
    EXPECT_EQ(parsed->codeDataOffset, c.codeData);
    EXPECT_EQ(parsed->optionDataOffset, c.optionData);
    EXPECT_EQ(parsed->codeDataLength, static_cast<int32_t>(c.shape.codeLength) - 4);
    EXPECT_EQ(parsed->optionDataLength, static_cast<int32_t>(c.shape.optionLength) - 4);
  }
}

TEST(HoltekImages, ParseRefusesWhatIsNoImage) {
  struct Case {
    const char* what;
    ImageShape shape;
  };
  // Each shape departs from the default only where its text says. In the fifth the option length
  // of 4 is itself valid, and the cut takes the last address byte. The last two lengths are below
  // the four bytes an address needs.
  const Case cases[] = {
      {"first byte not 0xC0", {.mark = 0xC1}},
      {"no code record mark", {.codeMark = 0x64}},
      {"no option record mark", {.optionMark = 0x00}},
      {"the option record cut short", {.cut = 1}},
      {"the option record's head cut", {.optionLength = 4, .cut = 1}},
      {"a code record without its address", {.codeLength = 3}},
      {"an option record without its address", {.optionLength = 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(mcu::ParseOtpImage(MakeImage(c.shape)).has_value());
  }
  // Lengths pointing past the image.
  Bytes image = MakeImage({.codeLength = 8, .optionLength = 0x25});
  // Byte 49 is the code record's length field (45 + 4); 0xFFFF moves the option record far beyond
  // the end of the image.
  PutLittleEndian(image, 49, 0xFFFF, 2);
  EXPECT_FALSE(mcu::ParseOtpImage(image).has_value());
  image = MakeImage({.header = 0, .codeLength = 8, .optionLength = 0x25});
  // Here it is the header length that puts the code record itself out of reach.
  PutLittleEndian(image, 1, 0xFFF0, 2);
  EXPECT_FALSE(mcu::ParseOtpImage(image).has_value());
  // The mark is right, but the image ends in the middle of the header length.
  EXPECT_FALSE(mcu::ParseOtpImage(Bytes{0xC0, 0}).has_value());
  EXPECT_FALSE(mcu::ParseOtpImage(Bytes{}).has_value());
}

// Write and Verify need the chip's whole code area and option words 1 to 15 in the records.
TEST(HoltekImages, AnImageServesAChipWhoseCodeAndOptionWordsItHolds) {
  struct Case {
    uint32_t codeLength, optionLength;
    int32_t codeSize;
    bool fits;
  };
  // The data of a record is its length less 4. 0x1004 and 0x24 leave exactly 4096 code bytes and
  // 32 option bytes, the least that fits, without a closing byte; one byte less in either record
  // fails.
  const Case cases[] = {
      {0x1005, 0x25, 4096, true},  {0x1004, 0x24, 4096, true},  {0x1003, 0x25, 4096, false},
      {0x1005, 0x23, 4096, false}, {0x1005, 0x25, 8192, false}, {0x0805, 0x25, 2048, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeLength);
    const std::optional<mcu::OtpImage> parsed =
        mcu::ParseOtpImage(MakeImage({.codeLength = c.codeLength, .optionLength = c.optionLength}));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(mcu::OtpImageFitsChip(*parsed, c.codeSize), c.fits);
  }
}

TEST(HoltekImages, TheImageReadBuilds) {
  struct Case {
    int32_t codeSize;
    int64_t closingByte;  // E: the code record's last byte
    int64_t optionData;   // 64 bytes of option words from here to the image's end
  };
  // The closing byte is at 55 + codeSize and the option data 8 bytes further. The last two sizes
  // check the arithmetic near and above 16 bits: 0xFFE0 + 55 is 0x10017, while the code length
  // 0xFFE0 + 5 = 0xFFE5 still fits its two-byte field.
  const Case cases[] = {{4096, 4151, 4159}, {1024, 1079, 1087}, {32, 87, 95}, {0x8020, 0x8057, 0x805F}, {0xFFE0, 0x10017, 0x1001F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeSize);
    EXPECT_EQ(mcu::ReadImageCodeEnd(c.codeSize), c.closingByte);
    EXPECT_EQ(mcu::ReadImageOptionData(c.codeSize), c.optionData);
    EXPECT_EQ(mcu::ReadImageLength(c.codeSize), c.codeSize + 127);
    // The 0xEE filler shows which bytes the two head functions leave alone: those of the code and
    // option data must still hold it afterwards.
    Bytes image(static_cast<size_t>(mcu::ReadImageLength(c.codeSize)), 0xEE);
    mcu::PutReadImageCodeHead(image, c.codeSize);
    mcu::PutReadImageOptionHead(image, c.codeSize);
    Bytes head(55, 0);
    head[0] = 0xC0;
    head[1] = 45;
    head[48] = 0x65;
    // The length covers four address bytes, the code and the closing byte: for 1024 it is 0x0405,
    // stored as 05 04.
    head[49] = static_cast<uint8_t>((c.codeSize + 5) & 0xFF);
    head[50] = static_cast<uint8_t>((c.codeSize + 5) >> 8);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 55), head);
    EXPECT_EQ(image[55], 0xEE);  // code data from 55, left to the reads
    const auto e = static_cast<size_t>(c.closingByte);
    EXPECT_EQ(image[e - 1], 0xEE);
    EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(e), image.begin() + static_cast<std::ptrdiff_t>(e) + 8),
              (Bytes{0xDC, 0x65, 0x25, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(image[static_cast<size_t>(c.optionData)], 0xEE);

    // The image is one that Write and Verify take.
    const std::optional<mcu::OtpImage> parsed = mcu::ParseOtpImage(image);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->codeDataOffset, 55);
    EXPECT_EQ(parsed->codeEnd, static_cast<uint32_t>(c.codeSize));
    EXPECT_EQ(parsed->optionDataOffset, c.optionData);
    EXPECT_EQ(parsed->optionEnd, 32u);
    EXPECT_TRUE(mcu::OtpImageFitsChip(*parsed, c.codeSize));
    // What Read keeps of it.
    const mcu::OtpImage kept = mcu::ReadImageRecords(c.codeSize);
    // The records Read keeps are worked out from the code size alone; all eight fields must agree
    // with what parsing the built image gives.
    EXPECT_EQ(std::tie(kept.codeAddress, kept.codeEnd, kept.optionAddress, kept.optionEnd, kept.codeDataOffset,
                       kept.optionDataOffset, kept.codeDataLength, kept.optionDataLength),
              std::tie(parsed->codeAddress, parsed->codeEnd, parsed->optionAddress, parsed->optionEnd,
                       parsed->codeDataOffset, parsed->optionDataOffset, parsed->codeDataLength,
                       parsed->optionDataLength));
  }
}

// ---------------------------------------------------------------- traces

// Row 1 (STD): VPP on socket pin 31, VCC on 32.
std::string Port(uint32_t value) { return "CmdPort0 " + Hex(static_cast<int32_t>(value & 0xFF)); }

Lines Clock() { return {LineLow(1), "CmdNop", LineHigh(1)}; }

// Lines 2 high, 3 low, 1 high; VCC and 110 ms; VPP; the power check; the mode lines low.
Lines PowerUp(int vcc = 32, int vpp = 31) {
  // VCC comes before VPP, and the power check only after both. The check brings a 64-byte reply of
  // its own, so the counts of "--- read 64" in the tests include one for each power-up.
  return Join({{LineHigh(2), LineLow(3), LineHigh(1), "--- flush", "CmdSetting SettingVccPin " + Number(vcc), "--- flush"},
               Lines(12, "CmdWait10ms"),
               {"--- flush", "CmdSetting SettingVppPin " + Number(vpp), "--- flush"},
               PowerCheck(),
               {"CmdNop x3", LineLow(2), LineLow(3), "--- flush"}});
}

// The address nibbles, least significant first, the port given the whole value shifted.
Lines Address(uint32_t area, uint32_t address, bool fiveNibbles = false) {
  // The area sits above the address bits. Area 2 with address 0x21 gives 0x8021 in the short form,
  // and since the port shows the low 8 bits at each shift, the values sent are 21, 02, 80, 08. The
  // long form starts from 0x80021 and sends 21, 02, 00, 80, 08.
  uint32_t value = address | area << (fiveNibbles ? 18 : 14);
  Lines lines;
  for (int nibble = 0; nibble < (fiveNibbles ? 5 : 4); ++nibble) {
    lines.push_back(Port(value));
    Append(lines, Clock());
    value >>= 4;
  }
  Append(lines, {"CmdWait100us", "--- flush"});
  return lines;
}

Lines WriteWord(uint32_t word) {
  Lines lines;
  for (int nibble = 0; nibble < 4; ++nibble) {
    Append(lines, {Port(word), LineLow(1), "CmdNop"});
    // Only the pulse of the fourth nibble is held low for five waits of 100 us; the Write test
    // counts these to know how many words were programmed.
    if (nibble == 3) Append(lines, Lines(5, "CmdWait100us"));
    lines.push_back(LineHigh(1));
    word >>= 4;
  }
  Append(lines, {LineHigh(3)});
  Append(lines, Repeat(Clock(), 4));
  Append(lines, {LineLow(3), "--- flush"});
  return lines;
}

// Four samples make a word, so the 64 samples of a block carry 16 words: 512 code words take 32
// blocks and 32 option words take two.
Lines ReadBlock() { return Join({Repeat({LineLow(1), "CmdSampleBus", LineHigh(1)}, 64), {"CmdReply64", "--- read 64"}}); }

// The mode lines named, then VPP and VCC off.
Lines Off(const Lines& before) {
  // VPP goes off before VCC. The supplies take four lines here, so a tail of 5 covers one mode
  // line as well and a tail of 6 covers two.
  return Join({before, {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}});
}

// A full power cycle reading the 32 option words at `address`.
Lines ReadOptions(uint32_t address = 0) {
  // Area 2 is the option area, area 0 the code. The address is sent once and both blocks follow
  // from it.
  return Join({PowerUp(), {LineLow(2), LineLow(3)}, Address(2, address), {LineHigh(3)}, ReadBlock(), ReadBlock(),
               Off({LineHigh(2)})});
}

class HoltekOtpTest : public McuModuleTest {
 protected:
  // Row 1 with 512 words (1024 bytes): the image Read builds is 1151 bytes.
  void SelectChip(const std::string& keys = "fla=512 gnd=11") {
    // "fla=" counts words and has to agree with the size of the chip model in the socket; a test
    // of another size passes its own keys or selects for itself.
    Select("HTOTP 1 " + keys, "HT48R10A-1-18DIP");
  }

  // In the buffer, an image as Read builds it, code word w = `code(w)`, option words 1 to 15 given.
  void PutImage(int32_t codeSize, uint16_t (*code)(int32_t), const std::array<uint16_t, 16>& options = {}) {
    // Clearing comes first: option words 16 to 31, which no caller gives, are then 0, and the
    // heads written next are not wiped. Bytes past the image keep what they held.
    std::fill_n(codeBuffer, mcu::ReadImageLength(codeSize), 0);
    const std::span<uint8_t> image(codeBuffer, static_cast<size_t>(mcu::ReadImageLength(codeSize)));
    mcu::PutReadImageCodeHead(image, codeSize);
    mcu::PutReadImageOptionHead(image, codeSize);
    for (int32_t w = 0; w < codeSize / 2; ++w) {
      codeBuffer[55 + 2 * w] = static_cast<uint8_t>(code(w));
      codeBuffer[56 + 2 * w] = static_cast<uint8_t>(code(w) >> 8);
    }
    const auto optionData = static_cast<size_t>(mcu::ReadImageOptionData(codeSize));
    for (size_t k = 0; k < 16; ++k) {
      codeBuffer[optionData + 2 * k] = static_cast<uint8_t>(options[k]);
      codeBuffer[optionData + 2 * k + 1] = static_cast<uint8_t>(options[k] >> 8);
    }
  }

  // Option words `base` + k for k from `first` to 15, the others 0.
  static std::array<uint16_t, 16> OptionWords(uint16_t base, size_t first = 1) {
    // Word 0 is the security word. It stays 0 unless `first` is 0, which the Write test uses to
    // show that its value is not programmed.
    std::array<uint16_t, 16> options{};
    for (size_t k = first; k < 16; ++k) options[k] = static_cast<uint16_t>(base + k);
    return options;
  }

  // The mask keeps to the 14 bits the chip stores, so a word reads back equal to what was written.
  // Words 0 and 1 are 0x0456 and 0x0579.
  static uint16_t Pattern(int32_t w) { return static_cast<uint16_t>((w * 0x0123 + 0x0456) & 0x3FFF); }

  // 512 words, to match the default "fla=512". Tests of other sizes put a further chip on the same
  // model and look at that one.
  qeltest::HoltekChip chip{model, 512};
};

TEST_F(HoltekOtpTest, DescribesTheChipAndInitSetsUpTheDesign) {
  SelectChip();
  // The code area covers the image Read builds: 1024 + 127 bytes. Socket pins 3-6,
  // 10, 31-33, 36-38; ground on 11.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{1150, 0, 0, 8, 0, 11, 0xC000023C, 0x73}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "18 Pin");
  const ScriptLines script = Describe();
  // Eight lines of head, an index line and a value line for each of the 32 option words, and two
  // closing lines. The values are 0000 because nothing has been read yet.
  ASSERT_EQ(script.size(), 8u + 64u + 2u);
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + 12),
            (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "24 Verify", "26 Security", "$DisTool:", "21,25,30,31,",
                         "$Gridw: Chip Information(器件信息:)", "00", "0000", "01", "0000"}));
  EXPECT_EQ(ScriptLines(script.end() - 6, script.end()), (ScriptLines{"1e", "0000", "1f", "0000", "$Grid1:", "$end"}));
  for (size_t i = 8; i < 72; i += 2) {
    char index[3];
    std::snprintf(index, sizeof index, "%02x", static_cast<unsigned>((i - 8) / 2));
    EXPECT_EQ(script[i], index);
    EXPECT_EQ(script[i + 1], "0000");
  }
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"CmdSetting SettingGndPin 11", "--- flush"}, VccLevel(5000),
                              VppLevel(12500)}));
  EXPECT_EQ(LoadedDesign(), "HoltekStd.bit");

  // Row 2: socket pins 3, 4, 8, 10-12, 34-38; the supply from "vcc=".
  Select("HTOTP 2 fla=2048 gnd=10 vcc=4500", "HT48RA0-1-20SOP");
  EXPECT_EQ(LoadedDesign(), "Holtek2.bit");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "20 Pin");
  // The first word is the last index of the image, 4096 + 127 - 1. In the first pin mask bit n is
  // socket pin n + 1 (0x0E8C: pins 3, 4, 8, 10, 11, 12); in the second it is pin n + 32 (0x7C:
  // pins 34 to 38).
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{4222, 0, 0, 8, 0, 10, 0x00000E8C, 0x7C}));
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"CmdSetting SettingGndPin 10", "--- flush"}, VccLevel(4500),
                              VppLevel(12500)}));
}

TEST_F(HoltekOtpTest, EveryPackageMarkerDrawsItsPlacement) {
  struct Case {
    const char* name;
    const char* caption;
  };
  const Case cases[] = {{"HT-18SOP", "18 Pin"},   {"HT-20DIP", "20 Pin"},   {"HT-20SSOP", "20 Pin"},
                        {"HT-24SKDIP", "24 Pin"}, {"HT-24SSOP", "24 Pin"},  {"HT-28SOP", "28 Pin"},
                        {"HT-28SKDIP", "28 Pin"}, {"HT-NONE", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied first, so that a caption left by the case before cannot pass for this one; the name
    // without a marker must leave it empty.
    MainForm->GroupBoxPar->SetCaption("");
    Select("HTOTP 1 fla=512", c.name);
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), c.caption);
  }
}

TEST_F(HoltekOtpTest, WriteProgramsTheCodeThenOptionWordsOneToFifteen) {
  SelectChip();
  // Word 0 of the image is 0x1100 here, so that a Write reaching the security word would show in
  // the chip.
  PutImage(1024, Pattern, OptionWords(0x1100, 0));
  codeBuffer[56] |= 0xC0;  // bits 14 and 15 of word 0 go out; the chip keeps 14 bits
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  const Lines head = Join({PowerUp(), {LineLow(2), LineLow(3)}, Address(0, 0), WriteWord(Pattern(0) | 0xC000u),
                           WriteWord(Pattern(1))});
  EXPECT_TRACE(Head(trace, head.size()), head);
  // The option area needs a power cycle of its own and starts at address 1, which passes over the
  // security word.
  const Lines options1 = Join({Off({LineHigh(3), LineHigh(2)}), ThenNextWrite(), PowerUp(),
                               {LineLow(2), LineLow(3)}, Address(2, 1), WriteWord(0x1101)});
  const auto at = std::search(trace.begin(), trace.end(), options1.begin(), options1.end());
  ASSERT_NE(at, trace.end());
  // The head holds two words, so taking one off and adding 511 puts the option part right after
  // the 512th code word, with nothing between the words.
  EXPECT_EQ(std::distance(trace.begin(), at), static_cast<std::ptrdiff_t>(head.size() - WriteWord(0).size()) +
                                                   511 * static_cast<std::ptrdiff_t>(WriteWord(0).size()));
  EXPECT_TRACE(Tail(trace, WriteWord(0).size() + 6), Join({WriteWord(0x110F), Off({LineHigh(3), LineHigh(2)})}));
  // Five waits for each of the 512 + 15 words, and one after each of the two addresses.
  EXPECT_EQ(Count(trace, "CmdWait100us"), (512 + 15) * 5 + 2);
  // Both replies are from power checks: Write does not read back what it programs.
  EXPECT_EQ(Count(trace, "--- read 64"), 2);

  for (int32_t w = 0; w < 512; ++w) ASSERT_EQ(chip.code[static_cast<size_t>(w)], Pattern(w)) << w;
  EXPECT_EQ(chip.options[0], 0);  // the security word stays
  for (size_t k = 1; k < 16; ++k) EXPECT_EQ(chip.options[k], 0x1100 + k);
  EXPECT_EQ(chip.options[16], 0);
  // One address for each area; the words after the first go to the following locations without a
  // new one.
  EXPECT_EQ(chip.addresses, (std::vector<std::pair<int, uint32_t>>{{0, 0}, {2, 1}}));
  EXPECT_EQ(chip.burns, 512 + 15);
}

TEST_F(HoltekOtpTest, ReadBuildsTheImageThatWriteTook) {
  SelectChip();
  const std::array<uint16_t, 16> options = OptionWords(0x2A00);
  PutImage(1024, Pattern, options);
  ASSERT_EQ(Run(OpWrite), 0);
  chip.options[20] = 0x1234;  // beyond the words Write programs, read all the same
  const std::vector<uint8_t> written(codeBuffer, codeBuffer + 1151);
  // Filled beyond the image's 1151 bytes, so that both a byte Read leaves out and a byte it writes
  // too far can be seen.
  std::fill_n(codeBuffer, 2000, 0xFF);
  EXPECT_EQ(Run(OpRead), 0);
  // Option word k is at 1087 + 2k, low byte first: word 20 is at 1087 + 40 and the byte after it.
  std::vector<uint8_t> want = written;
  want[1087 + 40] = 0x34;
  want[1087 + 41] = 0x12;
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 1151), want);
  EXPECT_EQ(codeBuffer[1151], 0xFF);  // nothing past the image
  // Read also leaves the option words in optionRecord from entry 64 on, through the Read
  // Configuration that ends it.
  for (int k = 0; k < 32; ++k) EXPECT_EQ(optionRecord[64 + k], k == 20 ? 0x1234u : k < 16 ? options[k] : 0u) << k;

  // Step by step: the code in 32 blocks, then the option area, then Read Configuration.
  EXPECT_TRACE(Trace(), Join({PowerUp(), Address(0, 0), {"CmdWait100us", LineHigh(3), "CmdWait100us"},
                              Repeat(ReadBlock(), 32), Off({LineHigh(2)}), ThenNextWrite(), PowerUp(),
                              {LineLow(2), LineLow(3)}, Address(2, 0), {LineHigh(3)}, ReadBlock(), ReadBlock(),
                              Off({LineLow(3), LineHigh(2)}), ThenNextWrite(), ReadOptions()}));
  EXPECT_EQ(Run(OpVerify), 0);
}

// A 4096-byte chip: the code from byte 55, the record's last byte at 4151, the
// option record's mark at 4152 and the option words at 4159 to 4222.
TEST_F(HoltekOtpTest, ReadPlacesTheOptionRecordAfterTheCode) {
  qeltest::HoltekChip big(model, 2048);
  Select("HTOTP 1 fla=2048 gnd=11", "HT48R30A-1-24SKDIP");
  // Every value fits in 14 bits: the last word is 2047 * 3 + 1 = 6142 = 0x17FE, read as FE at 4149
  // and 17 at 4150.
  for (size_t w = 0; w < 2048; ++w) big.code[w] = static_cast<uint16_t>(w * 3 + 1);
  for (size_t k = 0; k < 32; ++k) big.options[k] = static_cast<uint16_t>(0x0100 + k);
  std::fill_n(codeBuffer, 5000, 0xFF);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(codeBuffer[55], 0x01);
  EXPECT_EQ(codeBuffer[55 + 2 * 2047], static_cast<uint8_t>(2047 * 3 + 1));
  EXPECT_EQ(codeBuffer[56 + 2 * 2047], static_cast<uint8_t>((2047 * 3 + 1) >> 8));
  EXPECT_EQ(codeBuffer[4151], 0xDC);
  EXPECT_EQ(codeBuffer[4152], 0x65);
  EXPECT_EQ(codeBuffer[4153], 0x25);
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(codeBuffer[4159 + 2 * k], k) << k;
    EXPECT_EQ(codeBuffer[4160 + 2 * k], 0x01) << k;
  }
  EXPECT_EQ(codeBuffer[4223], 0xFF);
  EXPECT_EQ(DeviceOutWords()[0], 4222u);
}

TEST_F(HoltekOtpTest, VerifyComparesFourteenBitsAndTheOptionWords) {
  SelectChip();
  PutImage(1024, Pattern, OptionWords(0x0300));
  ASSERT_EQ(Run(OpWrite), 0);
  // The code data starts at the odd index 55, so the even indexes hold the high bytes.
  for (int32_t i = 56; i < 55 + 1024; i += 2) codeBuffer[i] |= 0xC0;  // bits 14 and 15 are no part of it
  // An error left from an earlier operation must not make this Verify fail.
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({PowerUp(), {LineLow(2), LineLow(3)}, Address(0, 0), {LineHigh(3)}, Repeat(ReadBlock(), 32),
                              Off({LineHigh(2)}), ThenNextWrite(), ReadOptions()}));
}

TEST_F(HoltekOtpTest, VerifyFailsAtTheFirstDifference) {
  SelectChip();
  PutImage(1024, Pattern, OptionWords(0x0300));
  ASSERT_EQ(Run(OpWrite), 0);

  struct Case {
    const char* what;
    bool code;      // a code word, else an option word
    size_t word;
    uint16_t bits;  // set in the chip
    int32_t index;  // the buffer index reported
    int32_t reads;  // 64-byte replies of the power checks and blocks
  };
  // Code is compared block by block: word 100 is in the seventh block of 16, so reading stops
  // after 7. Both option blocks are read before the comparison, so words 3 and 15 cost the same.
  // The last case sets bit 15: option words are compared in all 16 bits, unlike the code.
  const Case cases[] = {
      {"code word 100's low byte", true, 100, 0x0001, 55 + 200, 1 + 7},
      {"code word 511's high byte", true, 511, 0x2000, 55 + 1023, 1 + 32},
      {"option word 3", false, 3, 0x0010, 1087 + 6, 1 + 32 + 1 + 2},
      {"option word 15's high byte", false, 15, 0x8000, 1087 + 31, 1 + 32 + 1 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t>& words = c.code ? chip.code : chip.options;
    const uint16_t kept = words[c.word];
    // Each bit is clear in the image, so setting it makes a real difference: code word 100 is
    // 0x3602 and becomes 0x3603, and the byte reported is 0x03.
    words[c.word] = static_cast<uint16_t>(kept | c.bits);
    errorFlag = 0;
    EXPECT_EQ(Run(OpVerify), 1);
    EXPECT_EQ(errorAddress, c.index);
    const uint16_t read = words[c.word];
    // Code and option data both start at odd indexes (55 and 1087), so an odd index is a low byte.
    // The data reported is the chip's byte, not the buffer's.
    EXPECT_EQ(errorData, c.index % 2 == 55 % 2 ? read & 0xFF : read >> 8);
    const Lines trace = Trace();
    EXPECT_EQ(Count(trace, "--- read 64"), c.reads);
    EXPECT_EQ(Tail(trace, 5), Off({LineHigh(2)}));
    words[c.word] = kept;
  }
  // Option word 0 (the security word) and words 16 on are not compared.
  chip.options[0] = 1;
  chip.options[16] = 0xFFFF;
  EXPECT_EQ(Run(OpVerify), 0);
}

TEST_F(HoltekOtpTest, BlankChecksTheOptionAreaThenEveryCodeByte) {
  SelectChip();
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({PowerUp(), {LineLow(2), LineLow(3)}, Address(2, 0), {LineHigh(3)}, ReadBlock(),
                              Off({LineHigh(2)}), ThenNextWrite(), PowerUp(), {LineLow(2), LineLow(3)}, Address(0, 0),
                              {LineHigh(3)}, Repeat(ReadBlock(), 32), SuppliesOff()}));

  struct Case {
    const char* what;
    bool code;
    size_t word;
    uint16_t value;
    int32_t index, data;
    int32_t powerUps;
  };
  // The index counts bytes from the start of the area, not of the buffer image: the high byte of
  // option word 5 is 11, code word 300 is 600. A fault in the option area ends the check before
  // the code is powered up, hence one power-up instead of two.
  const Case cases[] = {
      {"the security bit", false, 0, 0x0001, 0, 0x01, 1},
      {"option word 5's high byte", false, 5, 0x0100, 11, 0x01, 1},
      {"option word 15", false, 15, 0x0080, 30, 0x80, 1},
      {"code word 300", true, 300, 0x0040, 600, 0x40, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t>& words = c.code ? chip.code : chip.options;
    words[c.word] = c.value;
    EXPECT_EQ(Run(OpBlank), 1);
    EXPECT_EQ(errorAddress, c.index);
    EXPECT_EQ(errorData, c.data);
    const Lines trace = Trace();
    EXPECT_EQ(Count(trace, "CmdSetting SettingVppPin 31"), c.powerUps);
    EXPECT_EQ(Tail(trace, 5), Off({LineHigh(2)}));
    // A blank word of this chip is 0, so this makes it blank again for the next case.
    words[c.word] = 0;
  }
  // Option words from 16 on are not read.
  chip.options[16] = 0xFFFF;
  EXPECT_EQ(Run(OpBlank), 0);
}

TEST_F(HoltekOtpTest, LockProgramsTheSecurityBitAndReadsItBack) {
  SelectChip();
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Lock OK"});
  EXPECT_EQ(chip.options[0], 1);
  EXPECT_TRACE(Trace(), Join({PowerUp(), {LineLow(2), LineLow(3)}, Address(2, 0), WriteWord(1),
                              Off({LineHigh(3), LineHigh(2)}), ThenNextWrite(), PowerUp(), {LineLow(2), LineLow(3)},
                              Address(2, 0), {LineHigh(3)}, ReadBlock(), Off({LineLow(3), LineHigh(2)})}));

  // A chip whose option area takes nothing reads the bit back clear.
  chip.options.clear();
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpLock), 1);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Lock error!"});
  // Two power checks and the one block that reads the security word back. The log's error
  // therefore comes from the read-back, not from the programming step.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 3);
}

TEST_F(HoltekOtpTest, ReadIdLogsTheIdentificationByte) {
  SelectChip();
  struct Case {
    uint8_t id;
    const char* line;
  };
  // Only 0xAD is logged as right. The other values are shown with the wrong-type message, yet the
  // operation still returns 0.
  for (const Case& c : {Case{0xAD, "ad OK"}, Case{0x5A, "5a,错误型号"}, Case{0x00, "00,错误型号"}}) {
    SCOPED_TRACE(c.line);
    chip.id = c.id;
    MainForm->RichEdit2->Clear();
    errorFlag = 1;
    EXPECT_EQ(Run(OpReadId), 0);
    EXPECT_EQ(LogLines(), std::vector<std::string>{c.line});
    EXPECT_TRACE(Trace(), Join({{LineHigh(2), LineLow(3), LineHigh(1), "--- flush", "CmdSetting SettingVccPin 32",
                                 "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVppPin 31", "--- flush"},
                                PowerCheck(),
                                {"CmdNop x3", LineHigh(3), LineLow(2), "CmdNop x3",
                                 "--- flush"},
                                Repeat({LineLow(1), "CmdNop", "CmdSampleBus", LineHigh(1)}, 8),
                                {LineHigh(2), LineLow(3), "--- flush", "CmdReply64", "--- read 64"},
                                SuppliesOff()}));
  }
}

TEST_F(HoltekOtpTest, ReadConfigReadsAtTheOptionAddressOfTheLastImage) {
  SelectChip();
  // 40 words, since a read of 32 from address 5 goes up to word 36.
  for (size_t k = 0; k < 40; ++k) chip.options[k] = static_cast<uint16_t>(0x4000 + k);
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), ReadOptions(0));
  for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(optionRecord[64 + k], 0x4000 + k) << k;

  // Verify takes the option address 5 from the image; Read Configuration reads there after it.
  PutImage(1024, [](int32_t) { return uint16_t{0}; });
  codeBuffer[1083] = 5;  // the option record's address
  // Its result is not checked: the image's option words are 0 and the chip's are not, so the
  // comparison cannot succeed. What counts is the option address it leaves behind.
  Run(OpVerify);
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), ReadOptions(5));
  for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(optionRecord[64 + k], 0x4005 + k) << k;

  // An image refused leaves it there; Read resets it to 0.
  codeBuffer[0] = 0;
  // The broken mark makes Verify refuse the image before it takes over an address, so the next
  // read still goes to 5.
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(chip.addresses.back(), (std::pair<int, uint32_t>{2, 5}));
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(chip.addresses.back(), (std::pair<int, uint32_t>{2, 0}));
}

// Above 0x8000 bytes every address goes out as 5 nibbles, the area in bits 18 and 19.
TEST_F(HoltekOtpTest, LargeChipsTakeFiveNibbleAddresses) {
  struct Case {
    int32_t words;
    bool five;
  };
  // 0x4000 words are exactly 0x8000 bytes, the last size with four nibbles: their addresses fill
  // bits 0 to 13, just below the area at bit 14. The 0x4010 words of the second case would run
  // into those bits.
  for (const Case& c : {Case{0x4000, false}, Case{0x4010, true}}) {
    SCOPED_TRACE(c.words);
    qeltest::HoltekChip large(model, c.words);
    Select("HTOTP 1 fla=" + Number(c.words) + " gnd=11", "HT-28SKDIP");
    PutImage(2 * c.words, Pattern);
    const uint32_t optionData = static_cast<uint32_t>(mcu::ReadImageOptionData(2 * c.words));
    codeBuffer[51] = 0x34;  // code address 0x1234
    codeBuffer[52] = 0x12;
    // The option address starts four bytes before the option data. Write begins at word 1, so the
    // address sent is 0x20 + 1 = 0x21.
    codeBuffer[optionData - 4] = 0x20;  // option address 0x20
    EXPECT_EQ(Run(OpWrite), 0);
    const std::vector<uint8_t> ports = Values(Trace(), "CmdPort0");
    const std::vector<uint8_t> codeAddress = c.five ? std::vector<uint8_t>{0x34, 0x23, 0x12, 0x01, 0x00}
                                                    : std::vector<uint8_t>{0x34, 0x23, 0x12, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(ports.begin(), ports.begin() + static_cast<std::ptrdiff_t>(codeAddress.size())), codeAddress);
    const std::vector<uint8_t> optionAddress = c.five ? std::vector<uint8_t>{0x21, 0x02, 0x00, 0x80, 0x08}
                                                      : std::vector<uint8_t>{0x21, 0x02, 0x80, 0x08};
    // The port carries only addresses and words during Write, so the option address comes after
    // the code address and four values for each code word.
    const size_t at = codeAddress.size() + 4 * static_cast<size_t>(c.words);
    EXPECT_EQ(std::vector<uint8_t>(ports.begin() + static_cast<std::ptrdiff_t>(at),
                                   ports.begin() + static_cast<std::ptrdiff_t>(at + optionAddress.size())),
              optionAddress);
    EXPECT_EQ(large.addresses, (std::vector<std::pair<int, uint32_t>>{{0, 0x1234}, {2, 0x21}}));
    EXPECT_EQ(large.code[0x1234], Pattern(0));
    EXPECT_EQ(large.options[0x21], 0);

    EXPECT_EQ(Run(OpLock), 0);
    // Lock addresses the security word at 0 whatever option address the image gives, but with the
    // same number of nibbles as Write.
    const Lines lockHead = Join({PowerUp(), {LineLow(2), LineLow(3)}, Address(2, 0, c.five)});
    EXPECT_TRACE(Head(Trace(), lockHead.size()), lockHead);
  }
}

// Write and Verify take no image whose records cannot hold the chip: the message, error 1, nothing sent.
TEST_F(HoltekOtpTest, AnImageThatCannotServeTheChipIsRefused) {
  SelectChip();
  struct Case {
    const char* what;
    void (*spoil)();
  };
  const Case cases[] = {
      {"no image", [] { codeBuffer[0] = 0xFF; }},
      {"a code record one byte short of the chip", [] {
         // Code length 1024 + 3: the option record one byte earlier.
         codeBuffer[49] = static_cast<uint8_t>((1024 + 3) & 0xFF);
         codeBuffer[50] = static_cast<uint8_t>((1024 + 3) >> 8);
         // With this length the option record is looked for at 45 + 1027 + 6 = 1078 instead of
         // 1080. Moving its mark, length and address there keeps the image readable, so it is
         // refused only for holding 1023 code bytes.
         std::copy_n(codeBuffer + 1080, 7, codeBuffer + 1078);
       }},
      {"an option record of 31 bytes", [] { codeBuffer[1081] = 31 + 4; }},
      {"a header length that leaves no code record", [] {
         codeBuffer[1] = 0xFF;  // header length 0xFFFF
         codeBuffer[2] = 0xFF;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The image is built anew for each case, since the one before has spoiled it.
    PutImage(1024, Pattern);
    c.spoil();
    for (const auto& [code, text] : {std::pair{OpWrite, "File format error!(not .OTP)"},
                                     std::pair{OpVerify, "File format error!(not .OTP)"}}) {
      ui.ClearMessages();
      errorFlag = 0;
      EXPECT_EQ(Run(code), 1);
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{text});
      // The refusal comes before the supplies are switched: not even a power-up is sent.
      EXPECT_TRUE(programmer.Writes().empty());
    }
  }
  EXPECT_EQ(chip.burns, 0);
  // The Chinese side names the operation.
  languageFlag = 1;
  // The buffer still holds the last spoiled image, which both operations below refuse.
  ui.ClearMessages();
  Run(OpWrite);
  Run(OpVerify);
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"缓冲区数据不符合.OTP文件格式,不能烧写!",
                                                      "缓冲区数据不符合.OTP文件格式,不能比较!"}));
  // The language is a global setting, put back so that later tests see the English messages.
  languageFlag = 0;
}

}  // namespace
