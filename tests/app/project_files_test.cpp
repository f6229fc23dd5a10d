// Project files: the layout byte for byte, reading it back to the same state, the
// older Ver500 layout, JEDEC text lines of any length, refused devices that keep
// the chip in use, malformed files, the save, open and close actions and the
// recent list.
#include "app/project_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/data_file_loading.h"
#include "app/data_file_saving.h"
#include "app/dispatcher.h"
#include "app/forms.h"
#include "app/large_pld_file.h"
#include "app/main_form.h"
#include "app/sel_type_tree.h"
#include "app/setting.h"
#include "app/shell_globals.h"
#include "app/start_file.h"
#include "link/protocol/programmer_state.h"
#include "modules/memory/memory_entries.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/platform_test_support.h"
#include "support/fake_module.h"
#include "support/file_size_limit.h"
#include "support/fixture.h"
#include "ui/controls.h"

namespace {

using Items = std::vector<std::string>;

const char* const kList =
    "$#ALL All devices\n"
    "$#EPR EPROM\n"
    "$#PLD CPLD\n"
    "#EPR-ATMEL\n"
    "EPR ATMEL AT27C256,P27 5\n"
    "EPR WINBOND W27X,NOSUCH 1\n"
    "#PLD-XILINX\n"
    "PLD XILINX XC9536,XC95X 1\n";

const char* const kRefusal = "Your programmer can't suport the chip in prject file!";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes;
  std::error_code error;
  bytes.resize(static_cast<size_t>(std::filesystem::file_size(path, error)));
  if (error) bytes.clear();
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The text part of a project up to the settings, as the format gives it.
std::string TextPart(const std::string& header, const std::string& dataPath, const std::string& listFlag,
                     const std::string& line, const std::string& name, const std::vector<int32_t>& words,
                     const Items& rows) {
  std::string text = header + "\n" + dataPath + "\n" + listFlag + "\n" + line + "\n" + name + "\n";
  text += std::to_string(words.size()) + "\n";
  for (int32_t word : words) text += std::to_string(word) + "\n";
  text += std::to_string(rows.size()) + "\n";
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

class ProjectFileTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CreateForm(Setting1);
    CreateForm(SelTypeTree1);
    workDir = folder.path() + "\\";
    WriteFile(folder / "device7720.lst", kList);
  }

  TMainForm& form() { return *MainForm; }

  // Binds a listed chip the way a device dialog does.
  void Bind(const std::string& line, const std::string& name) {
    deviceLine = line;
    deviceName = name;
    ASSERT_EQ(DispatchDevice(line), 1);
    form().TypeName->SetCaption(name);
  }

  void SetSettings(const Items& texts, const std::vector<bool>& boxes) {
    ui::Edit* edits[6] = {Setting1->Edit1, Setting1->Edit2, Setting1->Edit3,
                          Setting1->Edit4, Setting1->Edit5, Setting1->Edit6};
    for (int i = 0; i < 6; ++i) edits[i]->SetText(texts[i]);
    ui::CheckBox* checks[5] = {Setting1->CheckBox1, Setting1->CheckBox2, Setting1->CheckBox4, Setting1->CheckBox5,
                               Setting1->CheckBox6};
    for (int i = 0; i < 5; ++i) checks[i]->SetChecked(boxes[i]);
  }
  Items SettingsTexts() {
    return {Setting1->Edit1->Text(), Setting1->Edit2->Text(), Setting1->Edit3->Text(),
            Setting1->Edit4->Text(), Setting1->Edit5->Text(), Setting1->Edit6->Text()};
  }
  std::vector<bool> SettingsBoxes() {
    return {Setting1->CheckBox1->Checked(), Setting1->CheckBox2->Checked(), Setting1->CheckBox4->Checked(),
            Setting1->CheckBox5->Checked(), Setting1->CheckBox6->Checked()};
  }
  std::vector<uint32_t> Options() { return std::vector<uint32_t>(optionRecord, optionRecord + kOptionRecordWords); }

  platform_test::TempDir folder;
};

// ---------------------------------------------------------------- lines

TEST(ProjectLines, ATextLineIsItsTextUpToAControlCharacterInAtMost100BytesOfGbk) {
  const std::string zhong = "中";  // two bytes in GBK
  std::string sixtyZhong;
  for (int i = 0; i < 60; ++i) sixtyZhong += zhong;
  std::string fiftyGbk;
  for (int i = 0; i < 50; ++i) fiftyGbk += "\xd6\xd0";
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"P27 5", "P27 5\n"},
      {"", "\n"},
      {"ab\tcd", "ab\n"},
      {"ab\rcd", "ab\n"},
      {std::string(120, 'a'), std::string(100, 'a') + "\n"},
      {"C:\\data\\程序.hex", "C:\\data\\\xb3\xcc\xd0\xf2.hex\n"},
      {sixtyZhong, fiftyGbk + "\n"},
      // The 100th byte would be the first half of a character: it is not taken.
      {"a" + sixtyZhong, "a" + fiftyGbk.substr(0, 98) + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProjectLineBytes(c.text), c.bytes) << c.text;
  EXPECT_EQ(ProjectLineBytes(std::string(5000, 'J'), std::string::npos), std::string(5000, 'J') + "\n");
}

TEST(ProjectLines, AReaderDropsTheRestOfAnOverlongLine) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string bytes = std::string(150, 'h') + "\n" + "next\n" + "ab\x01" "cd\r\n" + "\xb3\xcc\xd0\xf2\n" + "a" +
                      std::string(49, '\0') + "\n";
  // A line whose 100th byte is a lead byte keeps 99 bytes.
  std::string split = "x";
  for (int i = 0; i < 60; ++i) split += "\xd6\xd0";
  bytes += split + "\n" + "last";
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);

  std::string line;
  const Items expected = {std::string(100, 'h'), "next", "ab", "程序", "a"};
  for (const std::string& text : expected) {
    EXPECT_TRUE(ReadProjectLine(line, file));
    EXPECT_EQ(line, text);
  }
  EXPECT_TRUE(ReadProjectLine(line, file));
  std::string fortyNine;
  for (int i = 0; i < 49; ++i) fortyNine += "中";
  EXPECT_EQ(line, "x" + fortyNine);
  EXPECT_TRUE(ReadProjectLine(line, file));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(ReadProjectLine(line, file));
  EXPECT_EQ(line, "0");
  std::fclose(file);
}

// ---------------------------------------------------------------- layout

TEST_F(ProjectFileTest, AGoldenProjectIsWrittenByteForByteAndReadBackToTheSameState) {
  Bind("P27 5", "AT27C256");
  const int32_t last = codeLastAddress;
  ASSERT_GT(last, 0);
  for (int32_t i = 0; i <= last; ++i) codeBuffer[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<int32_t> words;
  for (int i = 0; i < kOptionRecordWords; ++i) {
    optionRecord[i] = static_cast<uint32_t>(i * 1000 - 50000);
    words.push_back(static_cast<int32_t>(optionRecord[i]));
  }
  optionRecord[7] = 0xFFFFFFFF;
  optionRecord[8] = 0x80000000;
  words[7] = -1;
  words[8] = INT32_MIN;
  // The chip's option-word table is its address space: words 64..66 as the grid shows them.
  const Items rows = {"00000", "00fff", "00000"};
  for (int word : {64, 65, 66}) {
    optionRecord[word] = word == 65 ? 0xFFF : 0;
    words[static_cast<size_t>(word)] = static_cast<int32_t>(optionRecord[word]);
  }
  const Items settings = {"0fff", "00000001", "2026-05-06 07:08:09", "0fe0", "4", "1"};
  const std::vector<bool> boxes = {true, false, true, true, false};
  SetSettings(settings, boxes);
  form().dataFilePath = "C:\\data\\程序.hex";

  const std::string path = folder / "golden.qel";
  EXPECT_EQ(WriteProject(form(), path), ProjectWriteResult::Written);

  std::string golden = TextPart("Qel programmer project file Ver600", "C:\\data\\\xb3\xcc\xd0\xf2.hex", "0", "P27 5",
                                "AT27C256", words, rows);
  golden += "0fff\n00000001\n2026-05-06 07:08:09\n0fe0\n4\n1\n";
  golden += std::string("\x01\x00\x01\x01\x00\x00", 6);
  golden.resize(4096, '\0');
  golden.append(reinterpret_cast<const char*>(codeBuffer), static_cast<size_t>(last) + 1);
  const std::string written = ReadFile(path);
  EXPECT_EQ(written.substr(0, 35), "Qel programmer project file Ver600\n");
  EXPECT_EQ(written, golden);
  EXPECT_EQ(form().Caption(), path);
  EXPECT_EQ(recentList[0], path);
  EXPECT_EQ(form().dataFilePath, "");
  EXPECT_EQ(modifiedFlags, 0);

  // Another chip and other settings, then the project again.
  const std::vector<uint32_t> options = Options();
  std::fill_n(codeBuffer, last + 1, uint8_t{0});
  std::fill_n(optionRecord, kOptionRecordWords, 0u);
  Bind("XC95X 1", "XC9536");
  SetSettings({"", "", "", "", "", ""}, {false, true, false, false, true});
  ispListMode = 1;
  form().dataFilePath = "other.hex";
  form().projectPath = "No";

  EXPECT_TRUE(ReadProject(form(), path));
  EXPECT_EQ(deviceLine, "P27 5");
  EXPECT_EQ(deviceName, "AT27C256");
  EXPECT_EQ(moduleEntry, &Eprom27xxCommand);
  EXPECT_EQ(form().TypeName->Caption(), "AT27C256");
  EXPECT_EQ(form().StatusBar1->SimpleText(), "Chip:  AT27C256");
  EXPECT_EQ(ispListMode, 0);
  EXPECT_EQ(Options(), options);
  for (int32_t i = 0; i <= last; ++i) ASSERT_EQ(codeBuffer[i], static_cast<uint8_t>(i * 7 + 3)) << i;
  EXPECT_EQ(SettingsTexts(), settings);
  EXPECT_EQ(SettingsBoxes(), boxes);
  EXPECT_EQ(projectVersion, "600");
  EXPECT_EQ(modifiedFlags, 0);
  EXPECT_EQ(form().projectPath, path);
  EXPECT_EQ(form().dataFilePath, "");
  EXPECT_EQ(form().Caption(), path + "    [AT27C256]");
  EXPECT_TRUE(MessageTexts().empty());

  // Written again, the file is the same.
  const std::string again = folder / "again.qel";
  form().dataFilePath = "C:\\data\\程序.hex";
  ASSERT_EQ(WriteProject(form(), again), ProjectWriteResult::Written);
  EXPECT_EQ(ReadFile(again), golden);
}

class ProjectLayoutTest : public ProjectFileTest {
 protected:
  void SetUp() override {
    ProjectFileTest::SetUp();
    // A chip with a data area above its code and an option-word table.
    module.deviceOutWords[DeviceOutLastCodeIndex] = 0x7FF;
    module.deviceOutWords[DeviceOutDataStart] = 0x1000;
    module.deviceOutWords[DeviceOutDataLength] = 0x80;
    module.script = {"$Fonc:", "23 Write", "$Gridw:Words", "Start", "0000", "End", "07ff", "Key", "12", "$end"};
    module.Bind();
    deviceLine = "";
    deviceName = "";
  }
  qeltest::FakeModule module;
};

TEST_F(ProjectLayoutTest, OptionWordRowsAndTheDataAreaFollowTheLayout) {
  for (int i = 0; i < 0x1080; ++i) codeBuffer[i] = static_cast<uint8_t>(i);
  form().StringGridWord->SetCell(1, 2, "abcd");
  const std::string path = folder / "layout.qel";
  ASSERT_EQ(WriteProject(form(), path), ProjectWriteResult::Written);

  const std::string file = ReadFile(path);
  ASSERT_EQ(file.size(), 4096u + 0x800 + 0x80);
  EXPECT_EQ(file.substr(4096, 0x800), std::string(reinterpret_cast<const char*>(codeBuffer), 0x800));
  EXPECT_EQ(file.substr(4096 + 0x800), std::string(reinterpret_cast<const char*>(codeBuffer + 0x1000), 0x80));
  EXPECT_NE(file.find("\n3\n0000\n07ff\nabcd\n"), std::string::npos);

  // Read back: the rows go to the table and the words follow them.
  std::fill_n(codeBuffer, 0x2000, uint8_t{0xEE});
  form().StringGridWord->SetCell(1, 2, "12");
  ASSERT_TRUE(ReadProject(form(), path));
  EXPECT_EQ(form().StringGridWord->Cell(1, 2), "abcd");
  EXPECT_EQ(optionRecord[66], 0xABCDu);
  for (int i = 0; i < 0x800; ++i) ASSERT_EQ(codeBuffer[i], static_cast<uint8_t>(i)) << i;
  for (int i = 0x800; i < 0x1000; ++i) ASSERT_EQ(codeBuffer[i], 0xEE) << i;
  for (int i = 0x1000; i < 0x1080; ++i) ASSERT_EQ(codeBuffer[i], static_cast<uint8_t>(i)) << i;
}

TEST_F(ProjectLayoutTest, ADataAreaStartingAt0IsNotStored) {
  module.deviceOutWords[DeviceOutDataStart] = 0;
  module.Bind();
  const std::string path = folder / "nodata.qel";
  ASSERT_EQ(WriteProject(form(), path), ProjectWriteResult::Written);
  EXPECT_EQ(ReadFile(path).size(), 4096u + 0x800);
}

TEST_F(ProjectLayoutTest, AVer500ProjectIgnoresTheListFlagAndPlacesTheDataBlockAt0) {
  std::vector<int32_t> words(144, 5);
  std::string file = TextPart("Qel programmer project file Ver500", "x.hex", "1", "", "", words,
                              {"0000", "07ff", "ab"});
  file += "1\n2\n3\n4\n5\n6\n";
  file += std::string("\x00\x01\x00\x01\x00\x00", 6);
  file.resize(4096, '\0');
  file += std::string(0x800, '\x11');
  std::string block;
  for (int i = 0; i < 0x1080; ++i) block.push_back(static_cast<char>(0x80 + i % 7));
  file += block;
  const std::string path = folder / "old.qel";
  WriteFile(path, file);
  ispListMode = 1;

  ASSERT_TRUE(ReadProject(form(), path));
  EXPECT_EQ(projectVersion, "500");
  EXPECT_EQ(ispListMode, 0);
  EXPECT_EQ(optionRecord[3], 5u);
  EXPECT_EQ(optionRecord[66], 0xABu);
  EXPECT_EQ(SettingsTexts(), (Items{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(SettingsBoxes(), (std::vector<bool>{false, true, false, true, false}));
  for (int i = 0; i < 0x1080; ++i) ASSERT_EQ(codeBuffer[i], static_cast<uint8_t>(block[i])) << i;
}

TEST_F(ProjectLayoutTest, MoreThan144WordsAreReadAndThe144FirstTaken) {
  std::vector<int32_t> words;
  for (int i = 0; i < 150; ++i) words.push_back(i);
  std::string file = TextPart("Qel programmer project file Ver600", "", "0", "", "", words, {"0001", "0002"});
  file += "s1\ns2\n\n\n\n\n" + std::string(6, '\0');
  file.resize(4096 + 0x800 + 0x80, '\0');
  const std::string path = folder / "long.qel";
  WriteFile(path, file);

  ASSERT_TRUE(ReadProject(form(), path));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(optionRecord[i], static_cast<uint32_t>(i)) << i;
  EXPECT_EQ(form().StringGridWord->Cell(1, 0), "0001");
  EXPECT_EQ(form().StringGridWord->Cell(1, 1), "0002");
  EXPECT_EQ(optionRecord[64], 1u);
  EXPECT_EQ(optionRecord[65], 2u);
  EXPECT_EQ(SettingsTexts(), (Items{"s1", "s2", "", "", "", ""}));
}

TEST_F(ProjectLayoutTest, AProjectCutInItsDataAreaOrItsCountsIsRefused) {
  for (int i = 0; i < 0x1080; ++i) codeBuffer[i] = static_cast<uint8_t>(i);
  const std::string path = folder / "whole.qel";
  ASSERT_EQ(WriteProject(form(), path), ProjectWriteResult::Written);
  const std::string whole = ReadFile(path);
  std::fill_n(codeBuffer, 0x2000, uint8_t{0xEE});
  SetSettings({"a", "b", "c", "d", "e", "f"}, {false, false, false, false, false});
  const std::vector<uint32_t> options = Options();

  const std::string cuts[] = {
      whole.substr(0, whole.size() - 1),           // one byte of the data area short
      whole.substr(0, 4096 + 0x800),               // the data area missing
      "Qel programmer project file Ver600\n\n0\n\n\n2147483647\n",  // a count beyond the end
      "Qel programmer project file Ver600\n\n0\n\n\n-5\n2147483647\n",
  };
  for (const std::string& cut : cuts) {
    ui.ClearMessages();
    WriteFile(path, cut);
    EXPECT_FALSE(ReadProject(form(), path)) << cut.size();
    EXPECT_EQ(MessageTexts(), Items{"File format error! "});
    EXPECT_EQ(Options(), options);
    EXPECT_EQ(SettingsTexts(), (Items{"a", "b", "c", "d", "e", "f"}));
    for (int i = 0; i < 0x2000; ++i) ASSERT_EQ(codeBuffer[i], 0xEE) << i;
  }
  WriteFile(path, whole);
  ASSERT_TRUE(ReadProject(form(), path));
  for (int i = 0x1000; i < 0x1080; ++i) ASSERT_EQ(codeBuffer[i], static_cast<uint8_t>(i)) << i;
}

struct CutCase {
  const char* image;
  const char* line;  // the project's chip
  const char* name;
  const char* usedLine;  // the chip in use
  const char* usedName;
  int32_t usedMode;
  bool zeroLines = false;  // the JEDEC text holds lines of zeros alone, "0" among them
};

// A project cut at the end of every field, and inside its gap and its image (at
// every byte of a JEDEC text), is refused with the reader's message and changes
// nothing: the chip in use, its whole buffer, its JEDEC text, options and
// settings, the caption and the recent list.
TEST_F(ProjectFileTest, AProjectCutAnywhereIsRefusedAndChangesNothing) {
  const CutCase cases[] = {
      {"byte image", "P27 5", "AT27C256", "XC95X 1", "XC9536", BufferJedecText},
      {"JEDEC text", "XC95X 1", "XC9536", "P27 5", "AT27C256", BufferBytes},
      {"JEDEC text with lines of zeros", "XC95X 1", "XC9536", "P27 5", "AT27C256", BufferBytes, true},
  };
  std::vector<uint8_t> buffer(kCodeBufferSize);
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.image);
    const Items projectJedec = c.zeroLines
                                   ? Items{"\x02QF16*", "0", "L000000 0110", "0", "1001*", "00", "", "C0069*", "0"}
                                   : Items{"\x02QF16*", "L000000 01101001*", "L000008 10010110*", "", "C0069*"};
    Bind(c.line, c.name);
    const int32_t last = codeLastAddress;
    for (int32_t i = 0; i <= last; ++i) codeBuffer[i] = static_cast<uint8_t>(i * 5 + 1);
    form().RichEdit4->SetLines(projectJedec);
    for (int i = 0; i < kOptionRecordWords; ++i) optionRecord[i] = static_cast<uint32_t>(i + 1);
    SetSettings({"0fff", "00000001", "2026-05-06 07:08:09", "0fe0", "4", "1"}, {true, false, true, true, false});
    const std::string path = folder / "whole.qel";
    ASSERT_EQ(WriteProject(form(), path), ProjectWriteResult::Written);
    const std::string whole = ReadFile(path);
    const bool jedecImage = deviceOut[DeviceOutBufferMode] == BufferJedecText;
    if (!jedecImage) {
      ASSERT_EQ(whole.size(), 4096u + static_cast<size_t>(last) + 1);
    }

    // The chip in use, with a buffer, a JEDEC text, options and settings of its own.
    Bind(c.usedLine, c.usedName);
    const ModuleEntry used = moduleEntry;
    ASSERT_EQ(static_cast<int32_t>(deviceOut[DeviceOutBufferMode]), c.usedMode);
    const Items jedec = {"QF100*", "L0000 0101*"};
    form().RichEdit4->SetLines(jedec);
    for (int i = 0; i < kOptionRecordWords; ++i) optionRecord[i] = static_cast<uint32_t>(1000 - i);
    const std::vector<uint32_t> options = Options();
    const Items settings = {"a", "b", "c", "d", "e", "f"};
    const std::vector<bool> boxes = {false, true, false, false, true};
    SetSettings(settings, boxes);
    for (int64_t i = 0; i < kCodeBufferSize; ++i) codeBuffer[i] = static_cast<uint8_t>(0x5A ^ (i >> 12));
    std::memcpy(buffer.data(), codeBuffer, kCodeBufferSize);
    modifiedFlags = 1;
    form().projectPath = "current.qel";
    form().SetCaption("current.qel    [" + std::string(c.usedName) + "]");
    const std::string recent = recentList[0];
    const int32_t lastBefore = codeLastAddress;
    const std::array<uint32_t, kDeviceOutWords> describe = [] {
      std::array<uint32_t, kDeviceOutWords> words;
      std::copy_n(deviceOut, kDeviceOutWords, words.begin());
      return words;
    }();

    // The end of every line and of every flag byte of the text part, then the
    // gap and the image: a few places of a byte image, every byte of a JEDEC
    // text (for the text with lines of zeros, whose text part is the other's,
    // only both sides of each line feed of its image).
    std::set<size_t> cuts;
    const size_t flags = whole.find("\n0fe0\n4\n1\n") + 10;
    for (size_t at = 0; at < flags && !c.zeroLines; ++at) {
      if (whole[at] == '\n') cuts.insert({at, at + 1});
    }
    for (size_t at = flags; at < flags + 6 && !c.zeroLines; ++at) cuts.insert(at);
    if (!c.zeroLines) cuts.insert({2048, 4095, 4096, 4097, 4096 + (whole.size() - 4096) / 2, whole.size() - 1});
    if (jedecImage) {
      for (size_t at = 4096; at < whole.size(); ++at) {
        if (!c.zeroLines || whole[at] == '\n') cuts.insert(at);
        if (c.zeroLines && whole[at] == '\n') cuts.insert(at + 1);
      }
      cuts.erase(whole.size());
    }

    const std::string cutPath = folder / "cut.qel";
    for (size_t size : cuts) {
      SCOPED_TRACE(size);
      WriteFile(cutPath, whole.substr(0, size));
      ui.ClearMessages();
      EXPECT_FALSE(ReadProject(form(), cutPath));
      EXPECT_EQ(MessageTexts(), Items{"File format error! "});
      EXPECT_EQ(moduleEntry, used);
      EXPECT_EQ(deviceLine, c.usedLine);
      EXPECT_EQ(deviceName, c.usedName);
      EXPECT_EQ(form().TypeName->Caption(), c.usedName);
      EXPECT_TRUE(std::equal(describe.begin(), describe.end(), deviceOut));
      EXPECT_EQ(codeLastAddress, lastBefore);
      EXPECT_EQ(form().RichEdit4->LineTexts(), jedec);
      EXPECT_EQ(Options(), options);
      EXPECT_EQ(SettingsTexts(), settings);
      EXPECT_EQ(SettingsBoxes(), boxes);
      EXPECT_EQ(std::memcmp(codeBuffer, buffer.data(), kCodeBufferSize), 0);
      EXPECT_EQ(modifiedFlags, 1);
      EXPECT_EQ(form().projectPath, "current.qel");
      EXPECT_EQ(form().Caption(), "current.qel    [" + std::string(c.usedName) + "]");
      EXPECT_EQ(recentList[0], recent);
    }

    // The whole file is read.
    ui.ClearMessages();
    ASSERT_TRUE(ReadProject(form(), path));
    EXPECT_EQ(deviceLine, c.line);
    if (jedecImage) {
      EXPECT_EQ(form().RichEdit4->LineTexts(), projectJedec);
    } else {
      for (int32_t i = 0; i <= last; ++i) ASSERT_EQ(codeBuffer[i], static_cast<uint8_t>(i * 5 + 1)) << i;
    }
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_EQ(recentList[0], path);
  }
}

TEST_F(ProjectFileTest, FilesThatAreNoProjectChangeNothing) {
  Bind("P27 5", "AT27C256");
  optionRecord[3] = 77;
  const struct {
    const char* name;
    const char* bytes;  // null: no such file
    const char* message;
  } cases[] = {
      {"missing.qel", nullptr, "Can not open this file! "},
      {"empty.qel", "", "File format error! "},
      {"other.qel", "Qelmar programmer\n", "File format error! "},
  };
  for (const auto& c : cases) {
    ui.ClearMessages();
    if (c.bytes) WriteFile(folder / c.name, c.bytes);
    EXPECT_FALSE(ReadProject(form(), folder / c.name));
    EXPECT_EQ(MessageTexts(), Items{c.message}) << c.name;
    EXPECT_EQ(deviceLine, "P27 5");
    EXPECT_EQ(optionRecord[3], 77u);
  }
  languageFlag = 1;
  ui.ClearMessages();
  ReadProject(form(), folder / "missing.qel");
  EXPECT_EQ(MessageTexts(), Items{"不能打开项目文件!"});
}

// ---------------------------------------------------------------- refused devices

TEST_F(ProjectFileTest, ARefusedDeviceLeavesTheChipInUseAsItWas) {
  Bind("P27 5", "AT27C256");
  for (int i = 0; i < kOptionRecordWords; ++i) optionRecord[i] = static_cast<uint32_t>(i + 1);
  const std::vector<uint32_t> options = Options();
  codeBuffer[0] = 0x5A;
  modifiedFlags = 1;
  form().projectPath = "current.qel";
  const std::string recent = recentList[0];

  const struct {
    const char* line;
    bool screenProject;
    Items messages;
  } cases[] = {
      // Not in the programmer's list.
      {"NOTLISTED 1", false, {kRefusal}},
      // Listed, but the dispatcher has no module for it.
      {"NOSUCH 1", false, {"Not suport this chip! ", kRefusal}},
      // The screen project is refused without a word of its own.
      {"NOTLISTED 1", true, {}},
  };
  for (const auto& c : cases) {
    std::string file = TextPart(kProjectHeader, "", "0", c.line, "OTHER", std::vector<int32_t>(144, 9), {});
    file += "\n\n\n\n\n\n" + std::string(6, '\0');
    file.resize(4096 + 0x8000, '\x33');
    const std::string path = c.screenProject ? std::string(kScreenProjectPath) : folder / "refused.qel";
    WriteFile(c.screenProject ? userFolder + "qelmar6screen.qel" : path, file);
    ui.ClearMessages();
    ispListMode = 0;

    EXPECT_FALSE(ReadProject(form(), path)) << c.line;
    EXPECT_EQ(MessageTexts(), c.messages) << c.line;
    EXPECT_EQ(deviceLine, "P27 5");
    EXPECT_EQ(deviceName, "AT27C256");
    EXPECT_EQ(moduleEntry, &Eprom27xxCommand);
    EXPECT_EQ(form().TypeName->Caption(), "AT27C256");
    EXPECT_EQ(Options(), options);
    EXPECT_EQ(codeBuffer[0], 0x5A);
    EXPECT_EQ(modifiedFlags, 1);
    EXPECT_EQ(form().projectPath, "current.qel");
    EXPECT_EQ(recentList[0], recent);
  }
}

TEST_F(ProjectFileTest, TheInSystemFlagChoosesTheListTheDeviceIsLookedUpIn) {
  modelCode.store(ModelQel7720);
  WriteFile(folder / "device7720isp.lst", "$#ALL All devices\n$#ISP ICP\n#ISP-ATMEL\nISP ATMEL GALISP,GAL3M 9\n");
  std::string file = TextPart(kProjectHeader, "", "1", "GAL3M 9", "GALISP", std::vector<int32_t>(144, 0), {});
  file += "\n\n\n\n\n\n" + std::string(6, '\0');
  file.resize(4096 + 0x10000, '\0');
  const std::string path = folder / "isp.qel";
  WriteFile(path, file);
  ASSERT_TRUE(ReadProject(form(), path));
  EXPECT_EQ(ispListMode, 1);
  EXPECT_EQ(deviceLine, "GAL3M 9");

  // The normal list does not hold it.
  file[file.find("\n1\nGAL3M") + 1] = '0';
  WriteFile(path, file);
  EXPECT_FALSE(ReadProject(form(), path));
  EXPECT_EQ(ispListMode, 1);
}

// ---------------------------------------------------------------- JEDEC text

TEST_F(ProjectFileTest, JedecTextLinesOfAnyLengthAreKeptWhole) {
  Bind("XC95X 1", "XC9536");
  ASSERT_EQ(static_cast<int32_t>(deviceOut[DeviceOutBufferMode]), BufferJedecText);
  Items lines = {"\x02QF46656*", "L0000 " + std::string(4000, '0') + "*", "", "L4000 " + std::string(7000, '1') + "*",
                 "C1234*", "\x03" "0000"};
  form().RichEdit4->SetLines(lines);
  // Header lines still keep to 100 characters.
  deviceName = std::string(130, 'N');
  const std::string path = folder / "cpld.qel";
  ASSERT_EQ(WriteProject(form(), path), ProjectWriteResult::Written);
  const std::string file = ReadFile(path);
  EXPECT_NE(file.find("\n" + std::string(100, 'N') + "\n"), std::string::npos);
  // The text ends with the line "0", which the reserved setting byte announces.
  EXPECT_EQ(file.substr(4096), "\x02QF46656*\nL0000 " + std::string(4000, '0') + "*\n\nL4000 " + std::string(7000, '1') +
                                   "*\nC1234*\n\x03" "0000\n0\n");
  const size_t flags = file.rfind('\n', 4095) + 1;
  EXPECT_EQ(file[flags + 5], '\x01');

  form().RichEdit4->Clear();
  ASSERT_TRUE(ReadProject(form(), path));
  EXPECT_EQ(deviceName, std::string(100, 'N'));
  // Every byte of each line, the control characters of a JEDEC file too.
  EXPECT_EQ(form().RichEdit4->LineTexts(), lines);
}

TEST_F(ProjectFileTest, AJedecLineReading0EndsTheText) {
  Bind("XC95X 1", "XC9536");
  std::string file = TextPart(kProjectHeader, "", "0", "XC95X 1", "XC9536", std::vector<int32_t>(144, 0), {});
  file += "\n\n\n\n\n\n" + std::string(6, '\0');
  file.resize(4096, '\0');
  file += "QF100*\n0\nafter*\n";
  WriteFile(folder / "zero.qel", file);
  ASSERT_TRUE(ReadProject(form(), folder / "zero.qel"));
  EXPECT_EQ(form().RichEdit4->LineTexts(), Items{"QF100*"});
}

// A JEDEC text holding a line that reads "0" (a fuse field may end on one)
// comes back whole from its project, wherever the line stands: the project
// marks it and stores each line of zeros alone with one zero more, so that its
// end line alone reads "0". The texts are loaded from ".jed" files with line
// feeds or CR LF (a line "0" and CR is the line "0" in the pane).
TEST_F(ProjectFileTest, AJedecTextHoldingALine0ComesBackWholeFromItsProject) {
  const struct {
    const char* name;
    std::string jed;
    Items lines;        // in the pane
    std::string image;  // in the project
  } cases[] = {
      {"0 first", "0\nQF8*\nL0 0110*\n", {"0", "QF8*", "L0 0110*"}, "00\nQF8*\nL0 0110*\n0\n"},
      {"0 in the middle", "QF8*\nL0 0110\n0\n1*\nC0002*\n", {"QF8*", "L0 0110", "0", "1*", "C0002*"},
       "QF8*\nL0 0110\n00\n1*\nC0002*\n0\n"},
      {"0 last", "QF8*\nL0 0110*\n0\n", {"QF8*", "L0 0110*", "0"}, "QF8*\nL0 0110*\n00\n0\n"},
      {"0 and CR first", "0\r\nQF8*\r\n", {"0", "QF8*"}, "00\nQF8*\n0\n"},
      {"0 and CR in the middle", "QF8*\r\n0\r\nL0*\r\n", {"QF8*", "0", "L0*"}, "QF8*\n00\nL0*\n0\n"},
      {"0 and CR last, without a line feed", "QF8*\r\nL0 01*\r\n0\r", {"QF8*", "L0 01*", "0"},
       "QF8*\nL0 01*\n00\n0\n"},
      {"lines of zeros alone", "0\n00\n000\n0\n", {"0", "00", "000", "0"}, "00\n000\n0000\n00\n0\n"},
      {"0 beside other lines of zeros and blanks", "00\n0\r\r\n0\n 0\n0 \n\n0",
       {"00", "0\r", "0", " 0", "0 ", "", "0"}, "000\n0\r\n00\n 0\n0 \n\n00\n0\n"},
  };
  Bind("XC95X 1", "XC9536");
  const std::string jed = folder / "zero.jed";
  const std::string project = folder / "zero.qel";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(jed, c.jed);
    LoadFileByExtension(form(), jed, 0);
    ASSERT_EQ(form().RichEdit4->LineTexts(), c.lines);
    ASSERT_EQ(WriteProject(form(), project), ProjectWriteResult::Written);
    const std::string file = ReadFile(project);
    EXPECT_EQ(file.substr(4096), c.image);
    EXPECT_EQ(file[file.rfind('\n', 4095) + 6], kProjectJedecZeroLinesMark);
    form().RichEdit4->SetLines({"before"});
    ui.ClearMessages();
    ASSERT_TRUE(ReadProject(form(), project));
    EXPECT_EQ(form().RichEdit4->LineTexts(), c.lines);
    EXPECT_TRUE(MessageTexts().empty());
  }
}

// A JEDEC text comes back with every byte of its lines, through a project and
// through a ".jed" file saved from the pane: a GBK comment (shown as its
// characters), a Latin-1 one, one in UTF-8, bytes of no text, and the control
// characters of a JEDEC file (its STX and ETX, a tab). The fuses are read from
// the pane as from the file.
TEST_F(ProjectFileTest, AJedecTextsBytesComeBackThroughAProjectAndAJedFile) {
  const struct {
    const char* name;
    std::string bytes;  // of the line in the file
    std::string shown;  // the line in the pane
  } lines[] = {
      {"STX", "\x02QF8*", "\x02QF8*"},
      {"fuses", "L000000 0110*", "L000000 0110*"},
      {"GBK", "N \xB2\xE2\xCA\xD4 GBK comment*", "N 测试 GBK comment*"},
      {"Latin-1", "N latin1 \xFC*", "N latin1 \xEF\x9F\xBC*"},
      // UTF-8 bytes ("中文注释") read as GBK: other characters and a pair of
      // none (AD E6, kept as bytes), the same bytes.
      {"UTF-8", "N \xE4\xB8\xAD\xE6\x96\x87\xE6\xB3\xA8\xE9\x87\x8A*", "N 涓\xEF\x9E\xAD\xEF\x9F\xA6枃娉ㄩ噴*"},
      {"no text", "N \x81\xFF\xA1\x40\xB2*", "N \xEF\x9E\x81\xEF\x9F\xBF\xEF\x9E\xA1\xEF\x9D\x80\xEF\x9E\xB2*"},
      {"tab", "N\ttab*", "N\ttab*"},
      {"fuses", "L000004 1010*", "L000004 1010*"},
      {"checksum", "C0008*", "C0008*"},
      {"ETX", "\x03" "01A2", "\x03" "01A2"},
  };
  std::string file;
  Items shown;
  for (const auto& line : lines) {
    file += line.bytes + "\r\n";
    shown.push_back(line.shown);
  }
  Bind("XC95X 1", "XC9536");
  const std::string jed = folder / "comments.jed";
  WriteFile(jed, file);
  LoadFileByExtension(form(), jed, 0);
  ASSERT_EQ(form().RichEdit4->LineTexts(), shown);
  EXPECT_NE(shown[4], lines[4].bytes);  // not the UTF-8 text

  // The project holds the lines' bytes, and gives the pane back.
  const std::string project = folder / "comments.qel";
  ASSERT_EQ(WriteProject(form(), project), ProjectWriteResult::Written);
  std::string image;
  for (const auto& line : lines) image += line.bytes + "\n";
  EXPECT_EQ(ReadFile(project).substr(4096), image + "0\n");
  form().RichEdit4->SetLines({"before"});
  ASSERT_TRUE(ReadProject(form(), project));
  EXPECT_EQ(form().RichEdit4->LineTexts(), shown);

  // The ".jed" file saved from the pane holds the file's bytes, and loads to the same pane.
  const std::string saved = folder / "saved.jed";
  ASSERT_TRUE(SaveJedecTextFile(form(), saved));
  EXPECT_EQ(ReadFile(saved), file);
  form().RichEdit4->SetLines({"before"});
  LoadFileByExtension(form(), saved, 0);
  EXPECT_EQ(form().RichEdit4->LineTexts(), shown);
  EXPECT_TRUE(MessageTexts().empty());
  // The fuses are read from the pane as the file gives them, the comments between them skipped.
  std::vector<uint8_t> rows(kLargePldImageSize);
  ASSERT_EQ(largePldFile.ReadLargeJedecFile(form().RichEdit4, rows.data(), 4), 2);
  EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.begin() + 4), (std::vector<uint8_t>{2, 1, 3, 0}));
}

// A project holding JEDEC text: the text part of a CPLD project whose reserved
// setting byte is `mark`, then the image.
std::string CpldProject(char mark, const std::string& image) {
  std::string file = TextPart(kProjectHeader, "", "0", "XC95X 1", "XC9536", std::vector<int32_t>(144, 0), {});
  file += "\n\n\n\n\n\n" + std::string(5, '\0') + mark;
  file.resize(4096, '\0');
  return file + image;
}

struct JedecImageCase {
  const char* name;
  char mark;
  std::string image;
  Items lines;  // none: refused
};

// A project written before the text's end line was: its text ends at the end of
// the file after a whole line; one whose last line lacks its line feed is cut.
// A marked text ends only at its "0" line.
TEST_F(ProjectFileTest, AJedecTextEndsAtItsEndLineOrAfterAWholeLastLine) {
  const JedecImageCase cases[] = {
      {"older, whole", '\0', "QF100*\nL0000 0101*\n", {"QF100*", "L0000 0101*"}},
      {"older, empty", '\0', "", {}},
      {"older, cut in its last line", '\0', "QF100*\nL0000 01", {}},
      {"older, cut before the last line feed", '\0', "QF100*\nL0000 0101*", {}},
      {"marked, whole", '\x01', "QF100*\nL0000 0101*\n0\n", {"QF100*", "L0000 0101*"}},
      {"marked, empty", '\x01', "0\n", {}},
      {"marked, cut after a whole line", '\x01', "QF100*\nL0000 0101*\n", {}},
      {"marked, cut before its end line's feed", '\x01', "QF100*\nL0000 0101*\n0", {}},
      {"marked, nothing", '\x01', "", {}},
      {"marked, lines of zeros as they are", '\x01', "00\nQF100*\n000\n0\n", {"00", "QF100*", "000"}},
      // A text holding a line "0": each line of zeros alone has one zero more.
      {"zero lines marked, whole", '\x02', "00\nQF100*\n000\n0\n", {"0", "QF100*", "00"}},
      {"zero lines marked, empty", '\x02', "0\n", {}},
      {"zero lines marked, cut after a line of zeros", '\x02', "QF100*\n00\n", {}},
      {"zero lines marked, cut before its end line's feed", '\x02', "QF100*\n00\n0", {}},
  };
  Bind("XC95X 1", "XC9536");
  const Items before = {"before"};
  for (const JedecImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    form().RichEdit4->SetLines(before);
    ui.ClearMessages();
    WriteFile(folder / "cpld.qel", CpldProject(c.mark, c.image));
    const bool whole = !c.lines.empty() || std::string(c.name).find("empty") != std::string::npos;
    EXPECT_EQ(ReadProject(form(), folder / "cpld.qel"), whole);
    EXPECT_EQ(form().RichEdit4->LineTexts(), whole ? c.lines : before);
    EXPECT_EQ(MessageTexts(), whole ? Items{} : Items{"File format error! "});
  }
}

// The JEDEC text of a project is bounded as a JEDEC file loaded into the pane
// is: a longer text, one long line or many, is refused without being read whole.
TEST_F(ProjectFileTest, AJedecTextPastTheBoundIsRefused) {
  Bind("XC95X 1", "XC9536");
  const Items before = {"before"};
  std::string line(kLargestJedecText - 1, '1');  // with its line feed, the bound
  std::string lines;
  while (lines.size() <= kLargestJedecText) lines.append(1999, '0').append(1, '\n');
  const struct {
    const char* name;
    std::string image;
    bool whole;
  } cases[] = {
      {"one line at the bound", line + "\n0\n", true},
      {"one line past the bound", line + "1\n0\n", false},
      {"one line past the bound without an end", line + "11111111", false},
      {"lines past the bound", lines + "0\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form().RichEdit4->SetLines(before);
    ui.ClearMessages();
    WriteFile(folder / "large.qel", CpldProject('\x01', c.image));
    EXPECT_EQ(ReadProject(form(), folder / "large.qel"), c.whole);
    if (c.whole) {
      ASSERT_EQ(form().RichEdit4->LineCount(), 1);
      EXPECT_EQ(form().RichEdit4->LineText(0).size(), kLargestJedecText - 1);
    } else {
      EXPECT_EQ(form().RichEdit4->LineTexts(), before);
      EXPECT_EQ(MessageTexts(), Items{"File format error! "});
    }
  }
}

// The bound counts a JEDEC text's own bytes, not the zeros its project adds to
// its lines of zeros alone: a text at the bound holding lines "0" is written
// and read back whole, a byte more is refused where it is written and where it
// is read.
TEST_F(ProjectFileTest, AJedecTextHoldingALine0IsBoundedByItsOwnBytes) {
  Bind("XC95X 1", "XC9536");
  const Items before = {"before"};
  // Three lines "0" and a long line: with their line feeds, the bound.
  const Items atBound = {"0", "0", "0", std::string(kLargestJedecText - 7, '1')};
  const std::string project = folder / "zero.qel";
  form().RichEdit4->SetLines(atBound);
  ASSERT_EQ(WriteProject(form(), project), ProjectWriteResult::Written);
  EXPECT_EQ(std::filesystem::file_size(project), 4096 + kLargestJedecText + 3 + 2);
  form().RichEdit4->SetLines(before);
  ASSERT_TRUE(ReadProject(form(), project));
  EXPECT_TRUE(form().RichEdit4->LineTexts() == atBound);  // not printed: too long

  Items pastBound = atBound;
  pastBound.back().push_back('1');
  form().RichEdit4->SetLines(pastBound);
  ui.ClearMessages();
  EXPECT_EQ(WriteProject(form(), project), ProjectWriteResult::TextTooLong);
  EXPECT_EQ(MessageTexts(), Items{"JEDEC text too long for a project, not saved! "});
  form().RichEdit4->SetLines(before);
  ui.ClearMessages();
  WriteFile(project, CpldProject('\x02', "00\n00\n00\n" + pastBound.back() + "\n0\n"));
  EXPECT_FALSE(ReadProject(form(), project));
  EXPECT_EQ(form().RichEdit4->LineTexts(), before);
  EXPECT_EQ(MessageTexts(), Items{"File format error! "});
}

// The pane, the project writer and its reader agree on one bound: a JEDEC
// file the pane takes comes back whole from a project of it and from the
// ".jed" file the pane is saved to (with CR LF line ends, longer than a file
// with line feeds alone), and a text the reader would refuse is refused where
// it enters the pane or, edited past the bound there, where the project is
// saved, with a message and nothing written.
TEST_F(ProjectFileTest, AJedecTextAtTheBoundComesBackFromItsProjectAndJedFileOrIsRefused) {
  Bind("XC95X 1", "XC9536");
  const Items before = {"before"};
  // Text lines of 4096 bytes with their line feeds, and a shorter last line
  // that brings the text to `size` bytes.
  auto text = [](size_t size, const std::string& lineEnd) {
    std::string bytes;
    bytes.reserve(size);
    const std::string row = std::string(4095 - lineEnd.size(), '1') + "*";
    while (bytes.size() + row.size() + lineEnd.size() < size) bytes += row + lineEnd;
    bytes.append(size - bytes.size(), '0');
    return bytes;
  };
  // The bound counts the file's bytes: every 64th line a GBK comment, which
  // takes more bytes in the pane (UTF-8) than in the file.
  std::string atBound = text(kLargestJedecText - 1, "\n") + "\n";
  std::string comment = "N ";
  while (comment.size() < 4094) comment += "\xB2\xE2";  // 测
  comment += "*";
  for (size_t at = 0; at + 4096 < atBound.size(); at += 64 * 4096) atBound.replace(at, comment.size(), comment);
  // The same lines, each ended by CR LF, as the pane's save writes them: the
  // file takes a byte more a line; and a byte more in the last line.
  std::string pastBoundCrLf;
  ui::ForEachTextLine(atBound.substr(0, atBound.size() - 1), [&](std::string_view line) {
    pastBoundCrLf.append(line).append("\r\n");
  });
  pastBoundCrLf.insert(pastBoundCrLf.size() - 2, "0");
  const struct {
    const char* name;
    std::string file;
    bool loaded;
    bool full;  // the text takes the bound; saved as a ".jed" file and loaded again
  } cases[] = {
      {"at the bound with a line feed after the last line", atBound, true, true},
      {"at the bound without one", text(kLargestJedecText, "\n"), false, false},
      {"at the bound without one, lines ended by CR LF", text(kLargestJedecText, "\r\n"), true, false},
      {"a byte past the bound, lines ended by CR LF", pastBoundCrLf, false, false},
  };
  const std::string jed = folder / "cpld.jed";
  const std::string saved = folder / "saved.jed";
  const std::string project = folder / "cpld.qel";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form().RichEdit4->SetLines(before);
    WriteFile(jed, c.file);
    ui.ClearMessages();
    LoadFileByExtension(form(), jed, 0);
    if (!c.loaded) {
      EXPECT_EQ(MessageTexts(), Items{"Too big file! "});
      EXPECT_EQ(form().RichEdit4->LineTexts(), before);
      continue;
    }
    EXPECT_TRUE(MessageTexts().empty());
    const Items loaded = form().RichEdit4->LineTexts();
    ASSERT_GT(loaded.size(), 1u);
    ASSERT_EQ(WriteProject(form(), project), ProjectWriteResult::Written);
    form().RichEdit4->SetLines(before);
    ASSERT_TRUE(ReadProject(form(), project));
    EXPECT_TRUE(form().RichEdit4->LineTexts() == loaded);  // not printed: too long
    EXPECT_TRUE(MessageTexts().empty());
    if (!c.full) continue;
    // Saved as a ".jed" file, the text with CR LF line ends at the bound, and
    // loaded again.
    ASSERT_TRUE(SaveJedecTextFile(form(), saved));
    size_t fileBytes = 0;  // what the bound counts: a line's bytes in the file and a line feed
    size_t paneBytes = 0;
    for (const std::string& line : loaded) {
      fileBytes += platform::Utf8ToGbkKeepingBytes(line).size() + 1;
      paneBytes += line.size() + 1;
    }
    EXPECT_EQ(fileBytes, kLargestJedecText);
    EXPECT_GT(paneBytes, kLargestJedecText);
    EXPECT_EQ(std::filesystem::file_size(saved), kLargestJedecText + loaded.size());
    EXPECT_TRUE(ReadFile(saved) == pastBoundCrLf.substr(0, pastBoundCrLf.size() - 3) + "\r\n");
    form().RichEdit4->SetLines(before);
    LoadFileByExtension(form(), saved, 0);
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_TRUE(form().RichEdit4->LineTexts() == loaded);
  }

  // A text edited in the pane past what the reader takes is not saved, and the
  // project it would have replaced stays.
  const std::string kept = ReadFile(project);
  ASSERT_GT(kept.size(), static_cast<size_t>(kProjectImageOffset));
  Items edited = {std::string(kLargestJedecText - 2, '1')};
  for (const bool past : {true, false}) {
    SCOPED_TRACE(past ? "edited a byte past the bound" : "edited to the bound");
    edited.push_back(past ? "1" : "");  // with the line feeds: the bound and one byte more, or the bound
    form().RichEdit4->SetLines(edited);
    ui.ClearMessages();
    if (past) {
      EXPECT_EQ(WriteProject(form(), project), ProjectWriteResult::TextTooLong);
      EXPECT_EQ(MessageTexts(), Items{"JEDEC text too long for a project, not saved! "});
      EXPECT_TRUE(ReadFile(project) == kept);
      edited.pop_back();
      continue;
    }
    ASSERT_EQ(WriteProject(form(), project), ProjectWriteResult::Written);
    form().RichEdit4->SetLines(before);
    ASSERT_TRUE(ReadProject(form(), project));
    EXPECT_TRUE(form().RichEdit4->LineTexts() == edited);
  }
}

// A JEDEC text is written whole, however many lines it has, and read back to
// the end line the project marks: more lines than an older project could hold
// come back the same. An older project without the mark keeps its reading, its
// first kProjectJedecLines lines.
TEST_F(ProjectFileTest, AJedecTextOfManyLinesComesBackWhole) {
  Bind("XC95X 1", "XC9536");
  auto rows = [](int count) {
    Items lines;
    for (int i = 0; i < count; ++i) {
      char row[48];
      std::snprintf(row, sizeof row, "L%06d %s*", i * 16, i % 3 ? "0110100110010110" : "1001011001101001");
      lines.push_back(row);
    }
    return lines;
  };
  const std::string path = folder / "large.qel";
  for (int count : {12000, 200000}) {
    SCOPED_TRACE(count);
    const Items lines = rows(count);
    form().RichEdit4->SetLines(lines);
    ASSERT_EQ(WriteProject(form(), path), ProjectWriteResult::Written);
    form().RichEdit4->SetLines({"before"});
    ui.ClearMessages();
    ASSERT_TRUE(ReadProject(form(), path));
    EXPECT_EQ(form().RichEdit4->LineCount(), count);
    EXPECT_EQ(form().RichEdit4->LineText(form().RichEdit4->LineCount() - 1), lines.back());
    EXPECT_TRUE(form().RichEdit4->LineTexts() == lines);  // not printed: too long
    EXPECT_TRUE(MessageTexts().empty());
  }

  const Items older = rows(12000);
  std::string image;
  for (const std::string& line : older) image += line + "\n";
  WriteFile(folder / "older.qel", CpldProject('\0', image));
  ASSERT_TRUE(ReadProject(form(), folder / "older.qel"));
  ASSERT_EQ(form().RichEdit4->LineCount(), kProjectJedecLines);
  EXPECT_TRUE(form().RichEdit4->LineTexts() == Items(older.begin(), older.begin() + kProjectJedecLines));
}

// ---------------------------------------------------------------- writing refused

TEST_F(ProjectFileTest, ATextPartPastOffset4096IsRefusedAndTheFileKept) {
  Bind("P27 5", "AT27C256");
  form().StringGridWord->SetRowCount(40);
  for (int k = 0; k < 40; ++k) form().StringGridWord->SetCell(1, k, std::string(100, 'w'));
  const std::string path = folder / "kept.qel";
  WriteFile(path, "previous");

  EXPECT_EQ(WriteProject(form(), path), ProjectWriteResult::TextTooLong);
  EXPECT_EQ(MessageTexts(), Items{"Project text too long, not saved! "});
  EXPECT_EQ(ReadFile(path), "previous");
}

TEST_F(ProjectFileTest, ASaveThatCannotBeWrittenIsReportedOnlyWhenAskedFor) {
  Bind("P27 5", "AT27C256");
  const std::string path = folder.path() + "/no-such-folder/x.qel";
  EXPECT_EQ(WriteProject(form(), path), ProjectWriteResult::NotWritten);
  EXPECT_TRUE(MessageTexts().empty());

  for (int language : {0, 1}) {
    languageFlag = language;
    ui.ClearMessages();
    form().projectPath = "before.qel";
    ui.AnswerFileDialog(path);
    form().SavePrj->Execute();
    EXPECT_EQ(MessageTexts(), Items{language ? "不能写入项目文件!" : "Can not write the project file! "});
    EXPECT_EQ(form().projectPath, "before.qel");
  }
}

TEST_F(ProjectFileTest, ADiskThatFillsPartWayLeavesTheOldProjectWhole) {
  Bind("P27 5", "AT27C256");
  const std::string path = folder / "board.qel";
  const std::string old(9000, 'p');
  WriteFile(path, old);
  form().projectPath = "before.qel";
  ui.AnswerFileDialog(path);
  ui.AnswerMessage(ui::mrYes);  // the old project may be replaced
  {
    qeltest::FileSizeLimit disk(4096 + 100);
    form().SavePrj->Execute();
  }
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(MessageTexts(),
            (Items{"board.qel already exists.\nDo you want to replace it?",
                   "Can not write the project file! The file is as it was. "}));
  EXPECT_EQ(form().projectPath, "before.qel");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Items{"board.qel", "device7720.lst"}));
}

// ---------------------------------------------------------------- actions

// The file patterns of a dialog filter: "text|patterns|text|patterns...".
Items FilterPatterns(const std::string& filter) {
  Items patterns;
  size_t at = filter.find('|');
  while (at != std::string::npos) {
    const size_t end = filter.find('|', at + 1);
    patterns.push_back(filter.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
    at = end == std::string::npos ? end : filter.find('|', end + 1);
  }
  return patterns;
}

TEST_F(ProjectFileTest, SaveProposesANameAndStoresUnderTheQelExtension) {
  Bind("P27 5", "AT27C256");
  const struct {
    std::string projectPath;
    std::string dataFilePath;
    std::string proposed;
  } cases[] = {
      {"/a/b.qel", "/a/c.hex", "/a/b.qel"},
      {"", "/a/c.hex", "/a/c.qel"},
      {"", "", "_Noname.qel"},
  };
  for (const auto& c : cases) {
    form().projectPath = c.projectPath;
    form().dataFilePath = c.dataFilePath;
    ui.CancelFileDialog();
    form().SavePrj->Execute();
    EXPECT_EQ(ui.FileDialogs().back().fileName, c.proposed);
    EXPECT_EQ(ui.FileDialogs().back().name, "SaveDialogProject");
    // It lists project files only.
    EXPECT_EQ(FilterPatterns(ui.FileDialogs().back().filter), Items{"*.qel"});
  }

  ui.AnswerFileDialog(folder / "chosen.bin");
  form().SavePrj->Execute();
  EXPECT_EQ(form().projectPath, folder / "chosen.qel");
  EXPECT_EQ(ReadFile(folder / "chosen.qel").substr(0, 35), "Qel programmer project file Ver600\n");
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(ProjectFileTest, OpenReadsTheChosenProjectAndCloseForgetsIt) {
  Bind("P27 5", "AT27C256");
  const std::string path = folder / "open.qel";
  ASSERT_EQ(WriteProject(form(), path), ProjectWriteResult::Written);
  modifiedFlags = 2;
  ui.AnswerFileDialog(path);
  form().OpenPrj->Execute();
  EXPECT_EQ(ui.FileDialogs().back().name, "OpenDialogProject");
  EXPECT_EQ(form().projectPath, path);
  EXPECT_EQ(modifiedFlags, 0);

  // A project that is not read leaves the open one.
  WriteFile(folder / "bad.qel", "not a project");
  modifiedFlags = 2;
  ui.AnswerFileDialog(folder / "bad.qel");
  form().OpenPrj->Execute();
  EXPECT_EQ(form().projectPath, path);
  EXPECT_EQ(modifiedFlags, 2);

  form().ButtonRun->SetEnabled(true);
  form().ClosePrj->Execute();
  EXPECT_EQ(form().projectPath, "");
  EXPECT_EQ(form().dataFilePath, "");
  EXPECT_EQ(modifiedFlags, 0);
  EXPECT_EQ(form().Caption(), "No project");
  EXPECT_FALSE(form().ButtonRun->Enabled());
  EXPECT_EQ(deviceLine, "P27 5");
}

// A byte typed into the hex pane marks the pane modified; reading a project, the
// screen project at start-up too, clears the mark with the buffer's flags.
TEST_F(ProjectFileTest, ReadingAProjectClearsTheHexPanesModifiedMark) {
  Bind("P27 5", "AT27C256");
  const std::string path = folder / "marked.qel";
  ASSERT_EQ(WriteProject(form(), path), ProjectWriteResult::Written);
  for (bool opened : {true, false}) {
    form().RichEdit1->SetCaret(0, 9);
    form().RichEdit1->KeyPress('a');
    ASSERT_TRUE(form().RichEdit1->Modified());
    ASSERT_NE(modifiedFlags, 0);
    if (opened) {
      ui.AnswerFileDialog(path);
      form().OpenPrj->Execute();
      EXPECT_EQ(form().projectPath, path);
    } else {
      ASSERT_TRUE(ReadProject(form(), path));
    }
    EXPECT_FALSE(form().RichEdit1->Modified()) << opened;
    EXPECT_EQ(modifiedFlags, 0) << opened;
  }
}

TEST_F(ProjectFileTest, TheRecentListTakesNewPathsFirst) {
  for (std::string& entry : recentList) entry = ' ';
  for (const char* path : {"a.qel", "b.hex", "b.hex", "c.qel", kScreenProjectPath, "a.qel", "d.bin", "e.qel"}) {
    AddRecentFile(form(), path);
  }
  EXPECT_EQ((Items{recentList[0], recentList[1], recentList[2], recentList[3], recentList[4]}),
            (Items{"e.qel", "d.bin", "a.qel", "c.qel", "b.hex"}));
  EXPECT_EQ((Items{form().Nf1->Caption(), form().Nf2->Caption(), form().Nf3->Caption(), form().Nf4->Caption()}),
            (Items{"e.qel", "d.bin", "a.qel", "c.qel"}));
}

TEST_F(ProjectFileTest, ARecentProjectOpensWithoutTheFileFormatDialog) {
  Bind("P27 5", "AT27C256");
  const std::string path = folder / "recent.qel";
  ASSERT_EQ(WriteProject(form(), path), ProjectWriteResult::Written);
  AddRecentFile(form(), folder / "other.qel");
  ASSERT_EQ(recentList[1], path);
  form().Nf2->Execute();
  EXPECT_EQ(form().projectPath, path);
  EXPECT_EQ(recentList[0], path);
  EXPECT_TRUE(ui.ModalForms().empty());
}

}  // namespace
