// Saving the buffer: the Intel HEX records, the files the standard converters
// read back to the same bytes, the Save action's dialog and its file types,
// saves that cannot be written, and saves a kill ends part-way.
#include "app/data_file_saving.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include "app/data_file_loading.h"
#include "app/disp_run.h"
#include "app/file_format.h"
#include "app/forms.h"
#include "app/jedec_fuse_map.h"
#include "app/main_form.h"
#include "app/program_start.h"
#include "app/project_files.h"
#include "app/shell_globals.h"
#include "platform/clock.h"
#include "platform/file_replacement.h"
#include "platform/language.h"
#include "platform/state_reset.h"
#include "support/fake_clock.h"
#include "support/file_size_limit.h"
#include "support/fixture.h"
#include "support/in_place_faults.h"
#include "support/killed_save.h"
#include "support/lock_holder.h"
#include "support/save_wait_order.h"
#include "support/small_disk.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The save dialog's question before it replaces a file, after the file's name.
constexpr const char* kReplaceQuestion = " already exists.\nDo you want to replace it?";

class SavingTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    char pattern[] = "/tmp/qel-save-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    ProgramFixture::TearDown();
  }

  // The HEX text of data[0..last].
  static std::string HexText(int32_t last) {
    std::FILE* stream = std::tmpfile();
    EXPECT_TRUE(WriteIntelHexStream(*MainForm, stream, codeBuffer, last));
    std::rewind(stream);
    std::string text;
    std::array<char, 4096> block;
    size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), stream)) > 0) text.append(block.data(), got);
    std::fclose(stream);
    return text;
  }
  static void FillRandom(int64_t count, unsigned seed) {
    std::mt19937 random(seed);
    for (int64_t i = 0; i < count; ++i) codeBuffer[i] = static_cast<uint8_t>(random());
  }
  static std::vector<uint8_t> Bytes(int64_t count) { return std::vector<uint8_t>(codeBuffer, codeBuffer + count); }
  static std::vector<uint8_t> FileBytes(const std::string& path) {
    const std::string text = ReadFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  // Runs a command; its standard error output (and a failing exit) comes back.
  std::string RunQuietly(const std::string& command) {
    const std::string errors = folder + "/stderr.txt";
    const int status = std::system((command + " 2>" + errors).c_str());
    std::string text = ReadFile(errors);
    if (status != 0) text += "exit status " + std::to_string(status);
    return text;
  }
  static bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
  }

  // Saves through the menu's Save entry, the dialog answered with the path.
  void SaveFromMenu(const std::string& path, int type = 0) {
    if (type) {
      ui.AnswerFileDialog(path, type);
    } else {
      ui.AnswerFileDialog(path);
    }
    ui::MenuItem* item = MainForm->Find<ui::MenuItem>("SaveItem");
    ASSERT_NE(item, nullptr);
    item->Choose();
  }

  // Every save over an existing file, as the user makes it: a data file of
  // `type` from the menu (the replace question answered Yes), a project
  // (`type` 0 with `project`) from Save project, or else the settings file
  // written at shut-down.
  void SaveOver(const std::string& path, int type, bool project) {
    if (type != 0 || project) ui.AnswerMessage(ui::mrYes);  // the old file may be replaced
    if (type != 0) {
      SaveFromMenu(path, type);
    } else if (project) {
      ui.AnswerFileDialog(path);
      MainForm->SavePrj->Execute();
    } else {
      startFilePath = path;
      MainForm->FormClose();
    }
  }

  // The copies of old content that saves left in the user folder, by name
  // (their records not).
  std::vector<std::string> CopiesOfOldContent() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) {
      const std::string name = entry.path().filename();
      if (name.find(".before-save-") != std::string::npos && !name.ends_with(".path")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The program starts again, as it does after a crash, in `language`; its log.
  // `before` runs once the program's state is reset, before the start.
  std::vector<std::string> NextStartLog(uint32_t language, const std::function<void()>& before = nullptr) {
    return StartAgain(folder, language, before);
  }

  std::string folder;
};

// ---------------------------------------------------------------- Intel HEX records

TEST_F(SavingTest, OneRecordOfThirtyTwoBytes) {
  for (int i = 0; i < 32; ++i) codeBuffer[i] = static_cast<uint8_t>(i);
  // 0x20 + 0 + 0 + (0 + ... + 31 = 0x1F0): 0x210, so the checksum is 0xF0.
  EXPECT_EQ(HexText(0x1F), ":20000000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FF0\r\n"
                           ":00000001FF");
}

TEST_F(SavingTest, LastRecordHoldsWhatIsLeft) {
  std::memset(codeBuffer, 0xFF, 0x40);
  const std::string text = HexText(0x20);
  EXPECT_EQ(text, ":20000000" + std::string(64, 'F') + "00\r\n:01002000FFE0\r\n:00000001FF");
}

TEST_F(SavingTest, ChecksumsOfAnImageOfOnes) {
  std::memset(codeBuffer, 0xFF, 0x40);
  const std::string text = HexText(0x3F);
  EXPECT_EQ(text, ":20000000" + std::string(64, 'F') + "00\r\n:20002000" + std::string(64, 'F') + "E0\r\n:00000001FF");
}

TEST_F(SavingTest, ExtendedLinearAddressAboveSixtyFourKilobytes) {
  std::memset(codeBuffer, 0, 0x40000);
  const std::string text = HexText(0x1FFFF);
  EXPECT_EQ(text.find(":02000004"), text.find(":020000040001F9\r\n:20000000"));
  EXPECT_EQ(text.find(":02000004"), (0x10000 / 32) * 77);  // 4096 records of 77 characters before it
  EXPECT_EQ(text.find(":020000040001F9\r\n", text.find(":02000004") + 1), std::string::npos);
  EXPECT_EQ(text.find(":02000002"), std::string::npos);
  // Every 64 KiB block above the first is opened by its own record.
  const std::string upper = HexText(0x3FFFF);
  EXPECT_NE(upper.find(":020000040003F7\r\n:20000000"), std::string::npos);
  EXPECT_EQ(upper.substr(upper.size() - 13), "\r\n:00000001FF");
}

TEST_F(SavingTest, EmptyCodeAreaGivesOnlyTheEndRecord) { EXPECT_EQ(HexText(-1), ":00000001FF"); }

// ---------------------------------------------------------------- round trips

TEST_F(SavingTest, StandardConvertersReadOurHexToTheSameBytes) {
  const bool srec = HaveTool("srec_cat");
  const bool objcopy = HaveTool("objcopy");
  if (!srec && !objcopy) GTEST_SKIP() << "neither srec_cat nor objcopy is installed";
  for (const int32_t last : {0x1F, 0xFFFF, 0x10000, 0x2ABCD}) {
    SCOPED_TRACE(last);
    FillRandom(last + 1, static_cast<unsigned>(last));
    codeLastAddress = last;
    MainForm->dataFilePath = folder + "/image.hex";
    ASSERT_TRUE(SaveIntelHexFile(*MainForm));
    const std::vector<uint8_t> expected = Bytes(last + 1);
    if (srec) {
      EXPECT_EQ(RunQuietly("srec_cat " + folder + "/image.hex -Intel -o " + folder + "/srec.bin -Binary"), "");
      EXPECT_TRUE(FileBytes(folder + "/srec.bin") == expected);
    }
    if (objcopy) {
      EXPECT_EQ(RunQuietly("objcopy -I ihex -O binary " + folder + "/image.hex " + folder + "/objcopy.bin"), "");
      EXPECT_TRUE(FileBytes(folder + "/objcopy.bin") == expected);
    }
  }
}

TEST_F(SavingTest, OurFilesLoadBackThroughOurLoaders) {
  const int32_t last = 0x2ABCD;
  FillRandom(last + 1, 99);
  codeLastAddress = last;
  const std::vector<uint8_t> expected = Bytes(last + 1);

  MainForm->dataFilePath = folder + "/image.HEX";
  ASSERT_TRUE(SaveIntelHexFile(*MainForm));
  std::memset(codeBuffer, 0x5A, last + 64);
  ASSERT_TRUE(LoadIntelHexFile(*MainForm));
  EXPECT_TRUE(Bytes(last + 1) == expected);
  EXPECT_EQ(codeBuffer[last + 1], 0x5A);
  EXPECT_TRUE(MessageTexts().empty());

  MainForm->dataFilePath = folder + "/image.BIN";
  ASSERT_TRUE(SaveBinaryFile(*MainForm));
  EXPECT_EQ(std::filesystem::file_size(MainForm->dataFilePath), static_cast<uintmax_t>(last + 1));
  std::memset(codeBuffer, 0x5A, last + 64);
  ASSERT_TRUE(LoadBinaryFile(*MainForm, 0, 0));
  EXPECT_TRUE(Bytes(last + 1) == expected);
  EXPECT_EQ(codeBuffer[last + 1], 0x5A);
}

// ---------------------------------------------------------------- the Save action

TEST_F(SavingTest, DialogPresetsNameAndTypeFromTheExtension) {
  struct Case {
    std::string dataFilePath, projectPath;
    std::string shownName;
    int type;
  } cases[] = {
      {"a.HEX", "p.qel", "a.HEX", 2},  {"a.JED", "", "a.JED", 3},   {"a.BIN", "", "a.BIN", 1},
      {"a.s19", "", "a.s19", 1},       {"", "p.HEX", "p.HEX", 2},   {"", "p.qel", "p.qel", 1},
      {"", "", "_Noname", 1},          {"No", "No", "No", 1},
      // The extension in any letter case: a lower-case ".hex" presets Intel HEX.
      {"a.hex", "", "a.hex", 2},       {"a.Jed", "", "a.Jed", 3},   {"", "p.hex", "p.hex", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shownName);
    MainForm->dataFilePath = c.dataFilePath;
    MainForm->projectPath = c.projectPath;
    ui.CancelFileDialog();
    MainForm->Save->Execute();
    ASSERT_FALSE(ui.FileDialogs().empty());
    const auto& shown = ui.FileDialogs().back();
    EXPECT_EQ(shown.name, "SaveDialog1");
    EXPECT_EQ(shown.fileName, c.shownName);
    EXPECT_EQ(shown.filterIndex, c.type);
    EXPECT_EQ(shown.filter, "*.bin  二进制格式|*.bin|*.hex  Intel 十六进制|*.HEX|*.jed  可编程逻辑器件|*.jed");
    // Cancel changes nothing.
    EXPECT_EQ(MainForm->dataFilePath, c.dataFilePath);
    EXPECT_TRUE(MessageTexts().empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(SavingTest, TypedExtensionOrChosenTypeDecidesFormatAndName) {
  codeLastAddress = 0x3F;
  FillRandom(0x40, 7);
  const std::vector<uint8_t> expected = Bytes(0x40);
  struct Case {
    std::string chosen;
    int type;
    std::string written;
    bool hex;
  } cases[] = {
      // A typed extension of a type the program writes decides, in any letter
      // case, and the name stays as typed.
      {"out1.hex", 1, "out1.hex", true},
      {"b.bin", 2, "b.bin", false},
      {"e.Hex", 1, "e.Hex", true},
      {"f.BIN", 2, "f.BIN", false},
      // Any other name takes the chosen type and its extension.
      {"c", 1, "c.BIN", false},
      {"d.x.y", 2, "d.x.HEX", true},
      {"g.s19", 2, "g.HEX", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    SaveFromMenu(folder + "/" + c.chosen, c.type);
    const std::string path = folder + "/" + c.written;
    EXPECT_EQ(MainForm->dataFilePath, path);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + c.chosen) && c.chosen != c.written);
    const std::string text = ReadFile(path);
    if (!c.hex) {
      EXPECT_TRUE(std::vector<uint8_t>(text.begin(), text.end()) == expected);
    } else {
      EXPECT_EQ(text.substr(0, 9), ":20000000");
      EXPECT_EQ(text.substr(text.size() - 11), ":00000001FF");
    }
  }
  // No file under a name the user did not give.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
            std::ssize(cases));
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(ui.ScriptConsumed());
}

// A loaded "x.hex" saved under the name the dialog offers is written as Intel
// HEX under that name, and loads back to the same bytes.
TEST_F(SavingTest, LowerCaseHexNameIsSavedAsIntelHexUnderItsName) {
  codeLastAddress = 0xFFF;
  FillRandom(0x1000, 11);
  const std::vector<uint8_t> expected = Bytes(0x1000);
  MainForm->dataFilePath = folder + "/image.hex";
  ui.AnswerFileDialog(folder + "/image.hex");  // OK with the preset type
  MainForm->Save->Execute();
  ASSERT_FALSE(ui.FileDialogs().empty());
  EXPECT_EQ(ui.FileDialogs().back().filterIndex, 2);
  EXPECT_EQ(MainForm->dataFilePath, folder + "/image.hex");
  EXPECT_FALSE(std::filesystem::exists(folder + "/image.BIN"));
  EXPECT_EQ(ReadFile(folder + "/image.hex").substr(0, 9), ":20000000");
  std::memset(codeBuffer, 0, 0x1000);
  ASSERT_TRUE(LoadIntelHexFile(*MainForm));
  EXPECT_TRUE(Bytes(0x1000) == expected);
}

TEST_F(SavingTest, ToolBarButtonSavesToo) {
  codeLastAddress = 0x0F;
  ui.AnswerFileDialog(folder + "/tool.HEX");
  MainForm->dataFilePath = "x.HEX";
  ui::ToolButton* button = nullptr;
  for (const auto& child : MainForm->ActionToolBar1->Children()) {
    auto* candidate = dynamic_cast<ui::ToolButton*>(child.get());
    if (candidate && candidate->action == MainForm->ToolSave) button = candidate;
  }
  ASSERT_NE(button, nullptr);
  button->Click();
  EXPECT_TRUE(std::filesystem::exists(folder + "/tool.HEX"));
  EXPECT_EQ(MainForm->dataFilePath, folder + "/tool.HEX");
}

// A save that cannot be written is said in the program's language, followed
// by why, where that is known: a full disk, a quota used up, a file that is a
// mount point (its rename refused: EBUSY); for a save in place that could not
// keep the old content, the user folder's full disk, or the quota used up
// there; then that the file is as it was, where it is. A restore says the same
// after its own words.
TEST_F(SavingTest, SaveThatCannotBeWrittenIsSaidInBothLanguages) {
  std::string user = userFolder;
  user.pop_back();
  const struct {
    const char* message;
    int error;
    bool asItWas;
    bool oldContentNotKept;
    std::string english;
    std::string chinese;
  } failures[] = {
      {kCannotWriteFile, ENOSPC, true, false, "Can not write the file! The disk is full. The file is as it was. ",
       "不能写文件!磁盘已满。文件保持原样。"},
      {kCannotWriteFile, EDQUOT, true, false,
       "Can not write the file! The disk quota is used up. The file is as it was. ", "不能写文件!磁盘配额已用完。文件保持原样。"},
      {kCannotWriteFile, EDQUOT, false, false, "Can not write the file! The disk quota is used up. ",
       "不能写文件!磁盘配额已用完。"},
      {kCannotWriteFile, EBUSY, true, false,
       "Can not write the file! The file is a mount point: it cannot be replaced. The file is as it was. ",
       "不能写文件!该文件是一个挂载点：无法替换它。文件保持原样。"},
      {kCannotRestoreFile, EBUSY, true, false,
       "Can not restore the file! The file is a mount point: it cannot be replaced. The file is as it was. ",
       "不能恢复文件!该文件是一个挂载点：无法替换它。文件保持原样。"},
      {kCannotRestoreFile, ENOSPC, true, false, "Can not restore the file! The disk is full. The file is as it was. ",
       "不能恢复文件!磁盘已满。文件保持原样。"},
      {kCannotWriteFile, ENOSPC, true, true,
       "Can not write the file! The file was not changed: its old content could not be kept! The disk of the user "
       "folder " + user + " is full. ",
       "不能写文件!文件没有改动：原来的内容未能保存!用户文件夹 " + user + " 所在的磁盘已满。"},
      {kCannotWriteFile, EDQUOT, true, true,
       "Can not write the file! The file was not changed: its old content could not be kept! The disk quota on the "
       "disk of the user folder " + user + " is used up. ",
       "不能写文件!文件没有改动：原来的内容未能保存!用户文件夹 " + user + " 所在磁盘的配额已用完。"},
  };
  for (const auto& failure : failures) {
    platform::SaveResult result;
    result.error = failure.error;
    result.fileAsItWas = failure.asItWas;
    result.oldContentNotKept = failure.oldContentNotKept;
    for (int language : {0, 1}) {
      SCOPED_TRACE(failure.english);
      languageFlag = language;
      ui.ClearMessages();
      ShowSaveFailure(result, failure.message);
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{language ? failure.chinese : failure.english});
    }
  }
  codeLastAddress = 0x0F;
  for (int language : {0, 1}) {
    languageFlag = language;
    ui.ClearMessages();
    MainForm->dataFilePath = "earlier.HEX";
    SaveFromMenu(folder + "/no/such/folder/image.hex", 2);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{language ? "不能写文件!" : "Can not write the file! "});
    EXPECT_EQ(MainForm->dataFilePath, "earlier.HEX");
  }
  // A byte buffer is not written as a JEDEC file, and the message says why.
  languageFlag = 0;
  ui.ClearMessages();
  SaveFromMenu(folder + "/bytes.jed", 3);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"This chip's buffer can be saved only as a .BIN or .HEX file! "});
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A format the chip's buffer cannot be saved in, by the typed extension (or, for
// bytes, by the JEDEC type chosen for a name without one): one line says which
// files the buffer goes into, and nothing is written or named.
TEST_F(SavingTest, AFormatTheBufferCannotTakeIsSaidAndNothingWritten) {
  struct Case {
    int32_t mode;
    const char* chosen;
    int type;
    const char* english;
  };
  const char* bytesOnly = "This chip's buffer can be saved only as a .BIN or .HEX file! ";
  const char* jedecOnly = "This chip's buffer can be saved only as a .JED file! ";
  const Case cases[] = {
      {BufferBytes, "a.jed", 3, bytesOnly},        {BufferBytes, "a.JED", 1, bytesOnly},
      {BufferBytes, "a", 3, bytesOnly},            {BufferWords, "a.Jed", 2, bytesOnly},
      {BufferFuseMap, "x.hex", 2, jedecOnly},      {BufferFuseMap, "x.bin", 1, jedecOnly},
      {BufferFuseMap, "x.HEX", 3, jedecOnly},      {BufferJedecText, "x.hex", 2, jedecOnly},
      {BufferJedecText, "x.Bin", 3, jedecOnly},
  };
  codeLastAddress = 0x3F;
  fuseMapInfo.fuseCount = 2194;
  fuseMapInfo.rowLength = 32;
  fuseMapInfo.rowCount = 64;
  MainForm->RichEdit4->SetLines({"L000000 1010*"});
  for (const Case& c : cases) {
    for (int language : {0, 1}) {
      SCOPED_TRACE(std::string(c.chosen) + " " + std::to_string(c.mode));
      languageFlag = language;
      deviceOut[DeviceOutBufferMode] = static_cast<uint32_t>(c.mode);
      MainForm->dataFilePath = "earlier.HEX";
      const std::string recent = recentList[0];
      ui.ClearMessages();
      SaveFromMenu(folder + "/" + c.chosen, c.type);
      const std::string chinese = c.english == bytesOnly ? "该器件的缓冲区只能保存为.BIN或.HEX文件!"
                                                         : "该器件的缓冲区只能保存为.JED文件!";
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{language ? chinese : c.english});
      EXPECT_EQ(MainForm->dataFilePath, "earlier.HEX");
      EXPECT_EQ(recentList[0], recent);
      EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
  }
}

// Saving over a file asks first, about the file the save writes (the name as
// typed, or with the type's extension put on it), in the program's language:
// "No" goes back to the dialog, and a cancel there writes and names nothing;
// "Yes" replaces the file. A new file, or a format refused, asks nothing.
TEST_F(SavingTest, ASaveOverAnExistingFileAsksFirst) {
  struct Case {
    const char* chosen;
    int type;
    const char* existing;  // the file the save writes, there before it
    bool replace;
  };
  const Case cases[] = {
      {"old.HEX", 2, "old.HEX", false}, {"old.HEX", 2, "old.HEX", true},   {"old.bin", 1, "old.bin", true},
      {"typed", 1, "typed.BIN", false}, {"typed.x", 2, "typed.HEX", true},
  };
  codeLastAddress = 0x0F;
  std::memset(codeBuffer, 0x5A, 0x10);
  for (const Case& c : cases) {
    for (int language : {0, 1}) {
      SCOPED_TRACE(std::string(c.existing) + (c.replace ? " replaced" : " kept") + " " + std::to_string(language));
      languageFlag = language;
      MainForm->ApplyMainFormLanguage();
      const std::string path = folder + "/" + c.existing;
      {
        std::ofstream(path, std::ios::binary) << "old";
      }
      ui.ClearMessages();
      MainForm->dataFilePath = "earlier.HEX";
      const std::string recent = recentList[0];
      ui.AnswerFileDialog(folder + "/" + c.chosen, c.type);
      if (c.replace) {
        ui.AnswerMessage(ui::mrYes);
      } else {
        ui.AnswerMessage(ui::mrNo);
        ui.CancelFileDialog();
      }
      const size_t dialogs = ui.FileDialogs().size();
      MainForm->Save->Execute();
      EXPECT_TRUE(ui.ScriptConsumed());
      ASSERT_EQ(ui.Messages().size(), 1u);
      EXPECT_EQ(ui.Messages()[0].request.text,
                std::string(c.existing) + (language ? " 已存在。\n要替换它吗？" : kReplaceQuestion));
      EXPECT_EQ(ui.Messages()[0].request.buttons, ui::MessageButtons::YesNo);
      if (c.replace) {
        EXPECT_NE(ReadFile(path), "old");
        EXPECT_EQ(MainForm->dataFilePath, path);
        EXPECT_EQ(recentList[0], path);
      } else {
        // The dialog came back on the chosen name, and was cancelled.
        ASSERT_EQ(ui.FileDialogs().size(), dialogs + 2);
        EXPECT_EQ(ui.FileDialogs().back().fileName, folder + "/" + c.chosen);
        EXPECT_EQ(ReadFile(path), "old");
        EXPECT_EQ(MainForm->dataFilePath, "earlier.HEX");
        EXPECT_EQ(recentList[0], recent);
      }
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
      EXPECT_EQ(names, std::vector<std::string>{c.existing});
      std::filesystem::remove(path);
    }
  }
  languageFlag = 0;
  MainForm->ApplyMainFormLanguage();

  // A byte buffer refused as a JEDEC file is not asked about, existing or not.
  {
    std::ofstream(folder + "/bytes.jed", std::ios::binary) << "old";
  }
  ui.ClearMessages();
  SaveFromMenu(folder + "/bytes.jed", 3);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"This chip's buffer can be saved only as a .BIN or .HEX file! "});
  EXPECT_EQ(ReadFile(folder + "/bytes.jed"), "old");
  EXPECT_TRUE(ui.ScriptConsumed());
}

// A project is written under the chosen name with ".qel": that is the file
// asked about, whatever extension was typed.
TEST_F(SavingTest, AProjectSavedOverAnExistingOneAsksFirst) {
  const std::string project = folder + "/board.qel";
  {
    std::ofstream(project, std::ios::binary) << "old";
  }
  {
    std::ofstream(folder + "/board.bin", std::ios::binary) << "image";
  }
  MainForm->projectPath = "before.qel";
  ui.AnswerFileDialog(folder + "/board.bin");
  ui.AnswerMessage(ui::mrNo);
  ui.CancelFileDialog();
  MainForm->SavePrj->Execute();
  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{std::string("board.qel") + kReplaceQuestion});
  EXPECT_EQ(ReadFile(project), "old");
  EXPECT_EQ(MainForm->projectPath, "before.qel");

  ui.ClearMessages();
  ui.AnswerFileDialog(folder + "/board");
  ui.AnswerMessage(ui::mrYes);
  MainForm->SavePrj->Execute();
  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{std::string("board.qel") + kReplaceQuestion});
  EXPECT_EQ(ReadFile(project).substr(0, 14), "Qel programmer");
  EXPECT_EQ(MainForm->projectPath, project);
  EXPECT_EQ(ReadFile(folder + "/board.bin"), "image");
}

// A disk that fills part-way: the old file stays whole, no fragment or
// temporary file is left, and the user is told.
TEST_F(SavingTest, ADiskThatFillsPartWayLeavesTheOldFileWhole) {
  struct Case {
    const char* what;
    int32_t mode;
    int type;
    const char* written;  // the file the save replaces
  };
  const Case cases[] = {
      {"binary", BufferBytes, 1, "image.BIN"},
      {"Intel HEX", BufferBytes, 2, "image.HEX"},
      {"fuse map", BufferFuseMap, 1, "image.JED"},
      {"JEDEC text", BufferJedecText, 1, "image.JED"},
  };
  codeLastAddress = 0xFFFF;
  FillRandom(0x10000, 7);
  fuseMapInfo.fuseCount = 5892;
  fuseMapInfo.rowLength = 44;
  fuseMapInfo.rowCount = 132;
  MainForm->RichEdit4->SetLines(std::vector<std::string>(400, "L000000 10101010101010101010101010101010*"));
  const std::string old(4000, 'o');
  for (const Case& c : cases) {
    deviceOut[DeviceOutBufferMode] = static_cast<uint32_t>(c.mode);
    const std::string path = folder + "/" + c.written;
    {
      std::ofstream(path, std::ios::binary) << old;
    }
    ui.ClearMessages();
    MainForm->dataFilePath = "earlier.HEX";
    ui.AnswerMessage(ui::mrYes);  // the old file may be replaced
    {
      qeltest::FileSizeLimit disk(4096);
      SaveFromMenu(folder + "/image.x", c.type);
    }
    EXPECT_EQ(ReadFile(path), old) << c.what;
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{std::string(c.written) + kReplaceQuestion,
                                                        "Can not write the file! The file is as it was. "}))
        << c.what;
    EXPECT_EQ(MainForm->dataFilePath, "earlier.HEX") << c.what;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{c.written}) << c.what;
    std::filesystem::remove(path);
  }
}

// A disk that is really full (the system's "no space left") is named as such
// in the program's language, with that the file is as it was: for a save beside
// the file, and one in place (a file with a second name) whose disk has no room
// for the new content; and, for a save in place whose user folder's disk has no
// room for the copy of the old content, which disk that is.
TEST_F(SavingTest, AFullDiskIsNamedAndTheFileIsAsItWas) {
  const std::string disk = folder + "/disk";
  std::filesystem::create_directory(disk);
  const std::string said = folder + "/said.txt";
  std::string user = userFolder;
  user.pop_back();
  const int ended = qeltest::OnSmallDisks({{{disk}, 64 * 1024, "mode=0755"}, {{user}, 16 * 1024, "mode=0700"}}, [&] {
    codeLastAddress = 0x1FFFF;  // 128 KiB: more than the disk holds
    std::ofstream out(said, std::ios::binary);
    for (int language : {0, 1}) {
      languageFlag = language;
      for (const char* name : {"own.BIN", "linked.BIN", "large.BIN"}) {
        const std::string path = disk + "/" + name;
        std::filesystem::remove(path);
        std::filesystem::remove(disk + "/second");
        // The old content of "large.BIN" does not fit the user folder's disk.
        std::ofstream(path, std::ios::binary) << std::string(std::string(name) == "large.BIN" ? 20000 : 4000, 'o');
        if (std::string(name) != "own.BIN") std::filesystem::create_hard_link(path, disk + "/second");
        const std::string before = ReadFile(path);
        if (std::string(name) == "large.BIN") codeLastAddress = 0xFF;
        ui.ClearMessages();
        SaveOver(path, 1, false);
        if (ReadFile(path) != before) out << "the file changed\n";
        for (const std::string& text : MessageTexts()) {
          if (text.find("Can not") == 0 || text.find("不能") == 0) out << text << "\n";
        }
        codeLastAddress = 0x1FFFF;
      }
    }
    out.close();
    return 0;
  });
  if (ended == qeltest::kNoSmallDisk) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(ReadFile(said),
            "Can not write the file! The disk is full. The file is as it was. \n"
            "Can not write the file! The disk is full. The file is as it was. \n"
            "Can not write the file! The file was not changed: its old content could not be kept! The disk of the "
            "user folder " + user + " is full. \n"
            "不能写文件!磁盘已满。文件保持原样。\n"
            "不能写文件!磁盘已满。文件保持原样。\n"
            "不能写文件!文件没有改动：原来的内容未能保存!用户文件夹 " + user + " 所在的磁盘已满。\n");
}

// A save goes beside the old file and renames over it, which the folder's
// permission alone allows: a file the user may not write (as the access check
// says; the super-user may write any) is refused by every save with its
// writer's message, and nothing changes: the old file, the names and the
// recent list stay. The settings file written at shut-down says nothing.
TEST_F(SavingTest, EverySaveRefusesAFileTheUserMayNotWrite) {
  struct Case {
    const char* what;
    int32_t mode;
    const char* name;
    int type;
    const char* message;
  };
  const Case cases[] = {
      {"binary", BufferBytes, "image.BIN", 1, "Can not write the file! The file is as it was. "},
      {"Intel HEX", BufferBytes, "image.HEX", 2, "Can not write the file! The file is as it was. "},
      {"fuse map", BufferFuseMap, "logic.JED", 3, "Can not write the file! The file is as it was. "},
      {"JEDEC text", BufferJedecText, "cpld.JED", 3, "Can not write the file! The file is as it was. "},
      {"project", BufferBytes, "work.qel", 0, "Can not write the project file! The file is as it was. "},
      {"settings file", BufferBytes, "start.tab", 0, nullptr},
  };
  codeLastAddress = 0xFF;
  FillRandom(0x100, 3);
  fuseMapInfo.fuseCount = 2194;
  fuseMapInfo.rowLength = 32;
  fuseMapInfo.rowCount = 64;
  MainForm->RichEdit4->SetLines({"L000000 1010*"});
  std::vector<std::string> asked;
  platform::SetWriteAccessCheck([&](const std::string& path) {
    asked.push_back(path);
    return false;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    deviceOut[DeviceOutBufferMode] = static_cast<uint32_t>(c.mode);
    const std::string path = folder + "/" + c.name;
    {
      std::ofstream(path, std::ios::binary) << "old";
    }
    ui.ClearMessages();
    asked.clear();
    MainForm->dataFilePath = "earlier.HEX";
    MainForm->projectPath = "earlier.qel";
    const std::string recent = recentList[0];
    SaveOver(path, c.type, c.message != nullptr);
    EXPECT_EQ(asked, std::vector<std::string>{path});
    EXPECT_EQ(ReadFile(path), "old");
    const std::vector<std::string> said =
        c.message ? std::vector<std::string>{std::string(c.name) + kReplaceQuestion, c.message}
                  : std::vector<std::string>{};
    EXPECT_EQ(MessageTexts(), said);
    EXPECT_EQ(MainForm->dataFilePath, "earlier.HEX");
    EXPECT_EQ(MainForm->projectPath, "earlier.qel");
    EXPECT_EQ(recentList[0], recent);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{c.name});
    std::filesystem::remove(path);
  }
}

// A file with a second name is written in place by every save, so that both
// names keep showing the same file: a disk too full for the new content leaves
// it whole and the user gets the writer's message (the settings file written
// at shut-down says nothing); with room, both names show the new content.
TEST_F(SavingTest, EverySaveWritesAHardLinkedFileInPlace) {
  struct Case {
    const char* what;
    int32_t mode;
    const char* name;
    int type;
    const char* message;
    size_t disk;  // a disk that fills before the new content is all written
  };
  const Case cases[] = {
      {"binary", BufferBytes, "image.BIN", 1, "Can not write the file! The file is as it was. ", 4096},
      {"Intel HEX", BufferBytes, "image.HEX", 2, "Can not write the file! The file is as it was. ", 4096},
      {"fuse map", BufferFuseMap, "logic.JED", 3, "Can not write the file! The file is as it was. ", 4096},
      {"JEDEC text", BufferJedecText, "cpld.JED", 3, "Can not write the file! The file is as it was. ", 4096},
      {"project", BufferBytes, "work.qel", 0, "Can not write the project file! The file is as it was. ", 4096},
      {"settings file", BufferBytes, "start.tab", 0, nullptr, 16},
  };
  codeLastAddress = 0xFFFF;
  FillRandom(0x10000, 5);
  fuseMapInfo.fuseCount = 5892;
  fuseMapInfo.rowLength = 44;
  fuseMapInfo.rowCount = 132;
  MainForm->RichEdit4->SetLines(std::vector<std::string>(400, "L000000 10101010101010101010101010101010*"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    deviceOut[DeviceOutBufferMode] = static_cast<uint32_t>(c.mode);
    const std::string path = folder + "/" + c.name;
    const std::string second = folder + "/second";
    {
      std::ofstream(path, std::ios::binary) << "old";
    }
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    auto save = [&] {
      ui.ClearMessages();
      SaveOver(path, c.type, c.message != nullptr);
    };
    {
      qeltest::FileSizeLimit disk(c.disk);
      save();
    }
    EXPECT_TRUE(ReadFile(path) == "old") << "the file was changed";
    EXPECT_TRUE(ReadFile(second) == "old") << "the second name shows a changed file";
    const std::string question = std::string(c.name) + kReplaceQuestion;
    const std::vector<std::string> refused =
        c.message ? std::vector<std::string>{question, c.message} : std::vector<std::string>{};
    EXPECT_EQ(MessageTexts(), refused);

    save();
    EXPECT_EQ(MessageTexts(), c.message ? std::vector<std::string>{question} : std::vector<std::string>{});
    const std::string saved = ReadFile(path);
    EXPECT_GT(saved.size(), c.disk);
    EXPECT_TRUE(ReadFile(second) == saved) << "the second name shows another file";
    EXPECT_EQ(std::filesystem::hard_link_count(path), 2u);
    std::filesystem::remove(path);
    std::filesystem::remove(second);
  }
}

// A save in place whose writes fail from 64 KiB on, so that the old content
// cannot be written back either: the user is told, in the program's language,
// that the file may be damaged and which file of the user folder holds its old
// content, whole. Where the old content cannot be kept first, the save does
// not begin: every save says so after its writer's message, and the file is as
// it was under both names. Where that is because no user folder can be made
// (under /dev/null), the message names the user folder, says why it is not
// used and that a save under a new name works; where the user folder is fine
// (the disk fills while the copy is made), it says only that the old content
// could not be kept. A '*' in a file's name is no part of the language pick.
// The names stay as they were.
TEST_F(SavingTest, ASaveInPlaceThatFailsSaysWhatBecameOfTheOldContent) {
  // Where the old content goes first.
  enum Copy {
    kCopied,        // a copy in the user folder
    kNoUserFolder,  // no copy: no user folder can be made
    kDiskFull,      // no copy: the disk fills while it is made
  };
  struct Case {
    const char* what;
    int32_t mode;
    const char* name;
    int type;
    Copy copy;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"binary", BufferBytes, "image*.BIN", 1, kCopied, "Can not write the file! ", "不能写文件!"},
      {"project", BufferBytes, "work.qel", 0, kCopied, "Can not write the project file! ", "不能写入项目文件!"},
      {"binary, no copy", BufferBytes, "image*.BIN", 1, kNoUserFolder, "Can not write the file! ", "不能写文件!"},
      {"Intel HEX, no copy", BufferBytes, "image.HEX", 2, kNoUserFolder, "Can not write the file! ", "不能写文件!"},
      {"fuse map, no copy", BufferFuseMap, "logic.JED", 3, kNoUserFolder, "Can not write the file! ", "不能写文件!"},
      {"JEDEC text, no copy", BufferJedecText, "cpld.JED", 3, kNoUserFolder, "Can not write the file! ", "不能写文件!"},
      {"project, no copy", BufferBytes, "work.qel", 0, kNoUserFolder, "Can not write the project file! ",
       "不能写入项目文件!"},
      {"binary, disk full", BufferBytes, "image*.BIN", 1, kDiskFull, "Can not write the file! ", "不能写文件!"},
      {"project, disk full", BufferBytes, "work.qel", 0, kDiskFull, "Can not write the project file! ",
       "不能写入项目文件!"},
  };
  codeLastAddress = 262143;
  FillRandom(262144, 13);
  fuseMapInfo.fuseCount = 5892;
  fuseMapInfo.rowLength = 44;
  fuseMapInfo.rowCount = 132;
  MainForm->RichEdit4->SetLines(std::vector<std::string>(400, "L000000 10101010101010101010101010101010*"));
  platform::SetLocalTimeSource(qeltest::CopyMoment);
  const std::string old(200000, 'o');
  for (const Case& c : cases) {
    for (int language : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(language));
      languageFlag = language;
      deviceOut[DeviceOutBufferMode] = static_cast<uint32_t>(c.mode);
      const std::string path = folder + "/" + c.name;
      const std::string second = folder + "/second";
      {
        std::ofstream(path, std::ios::binary) << old;
      }
      ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
      ui.ClearMessages();
      MainForm->dataFilePath = "earlier.HEX";
      MainForm->projectPath = "earlier.qel";
      if (c.copy == kNoUserFolder) ::setenv("QELMAR6_HOME", "/dev/null/qelmar6/", 1);
      {
        qeltest::InPlaceFaults faults(qeltest::InPlaceFaults::kEveryWriteFails, 64 * 1024);
        std::optional<qeltest::FileSizeLimit> disk;
        if (c.copy == kDiskFull) disk.emplace(old.size() / 2);
        SaveOver(path, c.type, c.type == 0);
        EXPECT_EQ(faults.Fired(), c.copy == kCopied);
      }
      ::setenv("QELMAR6_HOME", userFolder.c_str(), 1);
      const std::string copy =
          userFolder + c.name + ".before-save-" + qeltest::kCopyMomentText + (language == 0 ? "" : "-2");
      const std::map<Copy, std::string> english = {
          {kCopied, "The file may be damaged: " + path + "\nIts old content is kept whole in: " + copy + " "},
          {kNoUserFolder,
           "The file was not changed: its old content could not be kept, as the user folder /dev/null/qelmar6/ is "
           "not used: it cannot be made.\nSave it under a new name instead: a new file needs no copy. "},
          {kDiskFull, "The file was not changed: its old content could not be kept! "},
      };
      const std::map<Copy, std::string> chinese = {
          {kCopied, "文件可能已损坏：" + path + "\n原来的内容已完整地保存在：" + copy},
          {kNoUserFolder,
           "文件没有改动：原来的内容未能保存，因为用户文件夹 /dev/null/qelmar6/ 未被使用：无法创建该文件夹。\n"
           "请用新的文件名另存：新文件不需要保留原内容的副本。"},
          {kDiskFull, "文件没有改动：原来的内容未能保存!"},
      };
      ASSERT_EQ(ui.Messages().size(), 2u);
      EXPECT_EQ(ui.Messages()[1].request.text,
                language == 0 ? c.english + english.at(c.copy) : c.chinese + chinese.at(c.copy));
      if (c.copy == kCopied) {
        EXPECT_TRUE(ReadFile(copy) == old) << "the copy is not the old content";
      } else {
        EXPECT_TRUE(ReadFile(path) == old) << "the file was changed";
      }
      EXPECT_TRUE(ReadFile(second) == ReadFile(path)) << "the second name shows another file";
      EXPECT_EQ(MainForm->dataFilePath, "earlier.HEX");
      EXPECT_EQ(MainForm->projectPath, "earlier.qel");
      std::filesystem::remove(path);
      std::filesystem::remove(second);
    }
  }
}

// What the start logs, and the box of an open begins with, for a file a save
// in place did not finish with: the file, when the save began, what the
// judgement found, the copy, and how to restore the file or let the copy go.
// What was found: the file as the save left it (it has not changed since the
// save's last write to it), the file after a save that stopped in the middle
// of a write to it, no file at its path.
enum class Found { kLeft, kStoppedInWrite, kGone };
std::string KeptCopyWords(Found found, const std::string& file, const std::string& copy, bool chinese) {
  const std::string time = "2024-05-06 07:08:09";
  if (found == Found::kGone) {
    return chinese ? file + "：" + time + " 开始的一次保存没有完成，现在该路径上没有文件：它此后被移走、改名或删除了。"
                         "那次保存开始时的内容已完整地保存在 " + copy +
                         "。如果该文件被移走或改名了，请在它现在的位置打开它，届时会询问如何处理这个副本；如果它已被删除，"
                         "要恢复它，请把那个文件复制到它原来的位置；要放弃这个副本，请删除它。"
                   : file + ": a save of it begun at " + time +
                         " did not finish, and there is no file at that path now: it was moved, renamed or deleted "
                         "since. The content the save began from is kept whole in " + copy +
                         ". If the file was moved or renamed, open it where it is now, and you are asked about this "
                         "copy; if it is gone, copy that file to its place to put it back; to let the copy go, delete "
                         "it.";
  }
  const std::string kept =
      chinese ? "那次保存开始时的内容已完整地保存在 " + copy + "。要恢复该文件，请把那个文件复制回去覆盖它；要放弃这个副本，请删除它。"
              : " The content the save began from is kept whole in " + copy +
                    ". To restore the file, copy that file back over it; to let the copy go, delete it.";
  if (found == Found::kStoppedInWrite) {
    return (chinese ? file + "：" + time +
                          " 开始的一次保存在写入该文件的过程中中止了，该文件既不是那次保存开始时的内容，也不是它要写入的"
                          "内容：它保存的是那次保存留下的内容，或者此后又被改动过，本程序无法区分。"
                    : file + ": a save of it begun at " + time +
                          " stopped in the middle of a write to it, and the file is neither the content that save "
                          "began from nor the content it meant to write: it holds what that save left, or has been "
                          "changed since, which the program cannot tell apart.") +
           kept;
  }
  return (chinese ? file + "：" + time +
                        " 开始的一次保存没有完成，该文件保存的是那次保存留下的内容：自那次保存最后一次写入以来它没有改变，"
                        "它既不是那次保存开始时的内容，也不是它要写入的内容，因此可能已损坏。"
                  : file + ": a save of it begun at " + time +
                        " did not finish, and the file holds what that save left: it has not changed since the save's "
                        "last write to it, and is neither the content that save began from nor the content it meant "
                        "to write, so it may be damaged.") +
         kept;
}
// What the box of an open adds, and its buttons.
std::string KeptCopyChoices(bool chinese) {
  return chinese ? "\n\n恢复：把保存的内容复制回去覆盖该文件，然后打开它。按原样打开：打开该文件并保留副本。"
                   "放弃副本：删除副本，然后打开该文件。取消：不打开。"
                 : "\n\nRestore: put the kept content back over the file, then open it. Open as it is: open the file "
                   "and keep the copy. Let go: delete the copy, then open the file. Cancel: open nothing.";
}
const std::vector<std::string> kChoiceButtons = {"Restore", "Open as it is", "Let go", "Cancel"};
const std::vector<std::string> kChoiceButtonsChinese = {"恢复", "按原样打开", "放弃副本", "取消"};
// The choices, by their place among the buttons.
constexpr int kRestore = 0;
constexpr int kOpenAsItIs = 1;
constexpr int kLetGo = 2;
constexpr int kCancel = 3;

using qeltest::KillPoint;
using qeltest::KillSave;

// A save in place of a file with a second name, its process ended by SIGKILL
// at each step of the save, in the order the save takes them: while it copies
// the old content; when the copy and its record are whole under temporary
// names; when the record has its name; when the copy has its name too; after
// the room for the new content is reserved; in the middle of the write; after
// the write; after the cut (before the sync); after the sync; between the
// removal of the copy and that of the record. For a new content shorter than
// the old one and longer. Afterwards the file is its old content (up to the
// reservation: byte for byte, its length too), or the new one whole, or the
// copy holds the old content whole. The next start, in either language, names
// the file, when the save began and the copy only where the file is neither
// its old content nor its new one, and then the user folder holds the copy and
// its record alone; otherwise it says nothing and the user folder is empty.
TEST_F(SavingTest, AKillAtEveryStepLeavesTheOldContentOnTheDiskAndTheNextStartSaysWhatBecameOfIt) {
  programmer.driverVersion = 1;  // no programmer: the start-up stops short of connecting
  using platform::InPlaceStage;
  // What the file holds after the kill: its old content, the new one, or the
  // new bytes written so far over the old ones.
  enum Left { kOld, kNew, kHalfWritten, kWrittenOverOld };
  constexpr auto kAtStage = KillPoint::kAtStage;
  constexpr auto kMidCopy = KillPoint::kMidCopy;
  constexpr auto kMidWrite = KillPoint::kMidWrite;
  // What the user folder holds after the kill, before the next start: files
  // under a temporary name (T), a copy (C), a record (R).
  const struct {
    const char* name;
    KillPoint::Way way;
    InPlaceStage stage;
    Left left;
    const char* kept;
  } steps[] = {
      {"in the middle of the copy", kMidCopy, {}, kOld, "T"},
      {"copy and record whole, unnamed", kAtStage, InPlaceStage::kCopyWhole, kOld, "TT"},
      {"record named, copy not", kAtStage, InPlaceStage::kRecordNamed, kOld, "RT"},
      {"copy and record named", kAtStage, InPlaceStage::kCopyKept, kOld, "CR"},
      {"after the reservation", kAtStage, InPlaceStage::kReserved, kOld, "CR"},
      {"between two writes", KillPoint::kBetweenWrites, {}, kHalfWritten, "CR"},
      {"in the middle of a write", kMidWrite, {}, kHalfWritten, "CR"},
      {"after the write", kAtStage, InPlaceStage::kWritten, kWrittenOverOld, "CR"},
      {"before the sync", kAtStage, InPlaceStage::kCut, kNew, "CR"},
      {"after the sync", kAtStage, InPlaceStage::kSynced, kNew, "CR"},
      {"between the two removals", kAtStage, InPlaceStage::kCopyRemoved, kNew, "R"},
  };
  auto kinds = [](const std::vector<std::string>& names) {
    std::string kinds;
    for (const std::string& name : names) {
      kinds += name.ends_with(".before-save-unfinished") ? 'T' : name.ends_with(".path") ? 'R' : 'C';
    }
    std::sort(kinds.begin(), kinds.end());
    return kinds;
  };
  auto over = [](const std::string& written, const std::string& old) {
    return written.size() >= old.size() ? written : written + old.substr(written.size());
  };
  auto userFolderNames = [this] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::string old(40000, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7 % 251);
  const std::string path = folder + "/image.bin";
  const std::string second = folder + "/second.bin";
  for (const auto& step : steps) {
    for (const std::string& content : {std::string(10000, 'n'), std::string(90000, 'N')}) {
      const bool shorter = content.size() < old.size();
      SCOPED_TRACE(std::string(step.name) + (shorter ? ", shorter" : ", longer"));
      {
        std::ofstream(path, std::ios::binary) << old;
      }
      ASSERT_EQ(link(path.c_str(), second.c_str()), 0);

      ASSERT_NO_FATAL_FAILURE(KillSave(path, content, {step.way, step.stage}));

      const std::string file = ReadFile(path);
      EXPECT_TRUE(ReadFile(second) == file) << "the second name shows another file";
      const std::string left = step.left == kOld   ? old
                               : step.left == kNew ? content
                               : over(content.substr(0, step.left == kHalfWritten ? content.size() / 2 : content.size()),
                                      old);
      EXPECT_TRUE(file == left) << "the file holds " << file.size() << " bytes";
      EXPECT_EQ(kinds(userFolderNames()), step.kept) << "what the user folder holds after the kill";
      const bool damaged = file != old && file != content;
      std::string copy;
      if (damaged) {
        const std::vector<std::string> names = userFolderNames();
        ASSERT_EQ(names.size(), 2u) << "no copy of the old content and its record";
        copy = userFolder + names[0];
        EXPECT_TRUE(ReadFile(copy) == old) << "the copy is not the old content";
      }

      const bool chinese = !shorter;
      const std::vector<std::string> log =
          NextStartLog(chinese ? platform::kLanguageChineseSimplified : platform::kLanguageEnglishUs);
      const auto said = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(path) != std::string::npos || line.find(".before-save-") != std::string::npos;
      });
      if (damaged) {
        const Found found = step.way == kMidWrite ? Found::kStoppedInWrite : Found::kLeft;
        EXPECT_NE(std::find(log.begin(), log.end(), KeptCopyWords(found, path, copy, chinese)), log.end())
            << "the next start does not name the file and its copy";
        const std::string name = std::filesystem::path(copy).filename();
        EXPECT_EQ(userFolderNames(), (std::vector<std::string>{name, name + ".path"}));
      } else {
        EXPECT_EQ(said, log.end()) << "the next start names a file that lost nothing: " << *said;
        EXPECT_EQ(userFolderNames(), std::vector<std::string>{}) << "the user folder holds what the start did not name";
      }
      EXPECT_TRUE(ReadFile(path) == file) << "the start changed the file";

      // The user puts the file and any copy away.
      for (const std::string& name : userFolderNames()) std::filesystem::remove(userFolder + name);
      std::filesystem::remove(path);
      std::filesystem::remove(second);
    }
  }
}

// An open of a damaged file while another program holds a lock of it (its
// flock, as a save of this program takes it, or a lock of lockf, as other
// programs take it) says at once that it waits, and how long at most: as long
// as a save (2 seconds here, on a test's clock that only the open's sleeps move
// on, wrapping around in one row), painting the window and judging again in
// its last 10 ms still; once the wait is over, and only then, it says, in the
// program's language, that the file cannot be opened as it is in use: no box
// asks, nothing is loaded or changed, and the copy and its record stay.
TEST_F(SavingTest, AnOpenOfAFileASaveHoldsWaitsAsLongAsASaveThenSaysSo) {
  programmer.driverVersion = 1;
  const std::string path = folder + "/image.bin";
  for (const bool lockf : {false, true}) {
    SCOPED_TRACE(lockf ? "lockf" : "flock");
    {
      std::ofstream(path, std::ios::binary) << std::string(40000, 'o');
    }
    ASSERT_EQ(link(path.c_str(), (folder + "/second.bin").c_str()), 0);
    KillSave(path, std::string(10000, 'n'), {});
    const std::string damaged = ReadFile(path);
    qeltest::LockHeldElsewhere other(path, lockf ? qeltest::LockHeldElsewhere::kLockf : qeltest::LockHeldElsewhere::kFlock);
    ASSERT_TRUE(other.Held());
    const bool chinese = lockf;
    languageFlag = chinese ? 1 : 0;
    CreateForm(FileFormat);
    std::memset(codeBuffer, 0xEE, 0x10000);
    MainForm->dataFilePath = "earlier.HEX";
    ui.ClearMessages();
    MainForm->RichEdit2->Clear();
    std::vector<uint32_t> paints;  // the time passed at each painting
    uint32_t passed = 0;
    platform::SetSaveLockWait(std::chrono::milliseconds(2000));
    {
      qeltest::FakeClock clock(lockf ? 0xFFFFFFFFu - 500 : 1000);
      ui.SetPaintObserver([&] { paints.push_back(clock.Passed()); });
      LoadFileByExtension(*MainForm, path, 0);
      ui.SetPaintObserver(nullptr);
      passed = clock.Passed();
    }
    EXPECT_EQ(LogLines(), std::vector<std::string>{
                              chinese ? path + " 正被另一个程序使用：打开将等它用完，最多等待 2 秒。"
                                      : path + " is in use by another program: the open waits for it to be done, 2 "
                                               "seconds at most."});
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{
                                  chinese ? "不能打开文件!文件正被另一个程序使用：请等它用完后再试。"
                                          : "Can not open the file! The file is in use by another program: try again "
                                            "once it is done with it. "});
    EXPECT_GE(passed, 2000u) << "the open gave up before its wait was over";
    EXPECT_LT(passed, 2000u + 1000u) << "the open waited on long after its wait was over";
    EXPECT_NE(std::find_if(paints.begin(), paints.end(), [](uint32_t at) { return at >= 1990 && at < 2000; }),
              paints.end())
        << "the open stopped painting and judging before its wait was over";
    EXPECT_TRUE(ui.ModalForms().empty() || ui.ModalForms().back() != "FileFormat") << "a dialog showed";
    EXPECT_EQ(codeBuffer[0], 0xEE) << "something was loaded";
    EXPECT_EQ(MainForm->dataFilePath, "earlier.HEX");
    EXPECT_TRUE(ReadFile(path) == damaged) << "the file changed";
    languageFlag = 0;

    EXPECT_TRUE(other.LetGo());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names.size(), 2u) << "the copy and its record of a save in progress are gone";
    for (const std::string& name : names) std::filesystem::remove(userFolder + name);
    std::filesystem::remove(path);
    std::filesystem::remove(folder + "/second.bin");
  }
}

// A restore from the box of an open on a full disk, in the program's language;
// the file and its copy stay, and nothing is left beside the file or in the
// user folder:
// - of a file with one name (the kept content is written beside it, then
//   renamed over it), whose disk has no room for the kept content: the file
//   cannot be restored as the disk is full, and the file is as it was;
// - of a file with two names (written in place, its present content kept
//   first), where the user folder has no room for the present content: the
//   restore did not begin, as the present content could not be kept.
TEST_F(SavingTest, ARestoreOnAFullDiskSaysWhyAndTheFileIsAsItWas) {
  const std::string disk = folder + "/disk";
  std::filesystem::create_directory(disk);
  const std::string said = folder + "/said.txt";
  const int ended = qeltest::OnSmallDisks({{{disk}, 64 * 1024, "mode=0755"}, {{userFolder}, 64 * 1024, "mode=0700"}}, [&] {
    CreateForm(FileFormat);
    const std::string path = disk + "/image.BIN";
    const std::string second = disk + "/second.BIN";
    std::ofstream out(said, std::ios::binary);
    for (const bool inPlace : {false, true}) {
      out << (inPlace ? "in place:\n" : "beside:\n");
      const std::string filler = inPlace ? userFolder + "filler" : disk + "/filler";
      for (int language : {0, 1}) {
        languageFlag = language;
        {
          std::ofstream(path, std::ios::binary) << std::string(20000, 'o');
        }
        std::filesystem::create_hard_link(path, second);
        KillSave(path, std::string(8000, 'n'), {});
        if (!inPlace) std::filesystem::remove(second);  // one name: the restore goes beside the file
        // The rest of the disk filled.
        const int fill = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string block(4096, 'f');
        while (::write(fill, block.data(), block.size()) > 0) {
        }
        ::close(fill);
        const std::string before = ReadFile(path);
        ui.ClearMessages();
        ui.AnswerMessage(ui::mrCustom + kRestore);
        // The second name's removal changed the file after the save's last
        // write: Restore asks first there, as it cannot show that the file
        // holds only what the save left; in place, the file is as the save
        // left it, and one click restores it.
        if (!inPlace) ui.AnswerMessage(ui::mrYes);
        LoadFileByExtension(*MainForm, path, 0);
        if (ReadFile(path) != before) out << "the file changed\n";
        for (const auto& message : ui.Messages()) {
          if (message.request.buttons == ui::MessageButtons::YesNo) {
            out << "asked first\n";
          } else if (message.request.customButtons.empty()) {
            out << message.request.text << "\n";
          }
        }
        std::filesystem::remove(filler);
        for (const auto& entry : std::filesystem::directory_iterator(disk)) {
          const std::string name = entry.path().filename();
          if (name != "image.BIN" && name != "second.BIN") out << "left beside the file: " << name << "\n";
        }
        if (CopiesOfOldContent().size() != 1) out << "the copy is gone\n";
        for (const auto& entry : std::filesystem::directory_iterator(userFolder)) {
          const std::string name = entry.path().filename();
          if (!name.starts_with("image.BIN.before-save-")) out << "left in the user folder: " << name << "\n";
        }
        std::filesystem::remove(path);
        std::filesystem::remove(second);
        for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
      }
    }
    out.close();
    return 0;
  });
  if (ended == qeltest::kNoSmallDisk) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(ended, 0);
  const std::string user = userFolder.substr(0, userFolder.size() - 1);
  EXPECT_EQ(ReadFile(said),
            "beside:\n"
            "asked first\n"
            "Can not restore the file! The disk is full. The file is as it was. \n"
            "asked first\n"
            "不能恢复文件!磁盘已满。文件保持原样。\n"
            "in place:\n"
            "Can not restore the file! The file was not changed: its present content could not be kept first, so the "
            "restore did not begin! The disk of the user folder " + user + " is full. \n"
            "不能恢复文件!文件没有改动：未能先保存它现在的内容，因此没有开始恢复!用户文件夹 " + user + " 所在的磁盘已满。\n");
}

// Another instance of the program, in a child process, that stops in the
// middle of its work (its judgement, or its restore) until this one paints,
// as a waiting open does, then ends it.
class AnotherInstance {
 public:
  // `work` runs in the child; `pause` is what it calls where it stops.
  explicit AnotherInstance(const std::function<int(const std::function<void()>& pause)>& work) {
    if (pipe(stopped_) != 0 || pipe(goOn_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      const auto pause = [this] {
        (void)!write(stopped_[1], "s", 1);
        char word;
        (void)!read(goOn_[0], &word, 1);
      };
      _exit(work(pause));
    }
    char word;
    stopped_at_ = child_ > 0 && read(stopped_[0], &word, 1) == 1;
  }
  ~AnotherInstance() { Ended(); }
  AnotherInstance(const AnotherInstance&) = delete;
  AnotherInstance& operator=(const AnotherInstance&) = delete;

  // Whether the child stopped where it was to.
  bool Stopped() const { return stopped_at_; }
  // Lets it go on (once).
  void GoOn() {
    if (!wentOn_) (void)!write(goOn_[1], "g", 1);
    wentOn_ = true;
  }
  // Lets it go on and waits for its end; its exit status, or -1.
  int Ended() {
    if (child_ <= 0) return -1;
    GoOn();
    int status = 0;
    const bool ended = waitpid(child_, &status, 0) == child_;
    child_ = -1;
    for (int fd : {stopped_[0], stopped_[1], goOn_[0], goOn_[1]}) close(fd);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t child_ = -1;
  int stopped_[2] = {-1, -1};
  int goOn_[2] = {-1, -1};
  bool stopped_at_ = false;
  bool wentOn_ = false;
};

// A start that meets a damaged file another program holds (its flock, as a
// save of this program takes it, or a lock of lockf, as other programs take
// it), or another instance in the middle of its judgement of the copy, waits
// for it as an open waits: it says so at once, paints the window between its
// tries and, once the other is done, names the file. Where the other holds on
// as long as a save waits (15 seconds, by the program's clock), it names the
// copy as in use, and leaves it with its record. Nothing is passed over.
TEST_F(SavingTest, AStartWaitsForASaveInProgressAndNamesWhatIsStillHeld) {
  programmer.driverVersion = 1;
  const std::string path = folder + "/image.bin";
  enum Other { kFlock, kLockf, kJudgement };
  for (const Other other : {kFlock, kLockf, kJudgement}) {
    for (const bool letsGo : {true, false}) {
      if (other == kJudgement && !letsGo) continue;
      SCOPED_TRACE(std::to_string(other) + (letsGo ? ", lets go" : ", holds on"));
      {
        std::ofstream(path, std::ios::binary) << std::string(40000, 'o');
      }
      ASSERT_EQ(link(path.c_str(), (folder + "/second.bin").c_str()), 0);
      KillSave(path, std::string(10000, 'n'), {});
      const std::vector<std::string> copies = CopiesOfOldContent();
      ASSERT_EQ(copies.size(), 1u);
      const std::string copy = userFolder + copies[0];
      std::optional<qeltest::LockHeldElsewhere> lock;
      std::unique_ptr<AnotherInstance> instance;
      if (other == kJudgement) {
        instance = std::make_unique<AnotherInstance>([](const std::function<void()>& pause) {
          platform::SetJudgementPause(pause);
          return platform::JudgeCopiesLeftBySaves().size() == 1 ? 0 : 1;
        });
        ASSERT_TRUE(instance->Stopped());
      } else {
        lock.emplace(path, other == kLockf ? qeltest::LockHeldElsewhere::kLockf : qeltest::LockHeldElsewhere::kFlock);
        ASSERT_TRUE(lock->Held());
      }
      // The program's clock moves on by half a second at each of its sleeps
      // (however short), so that the test makes few tries; a lock is let go
      // five seconds into the wait. Another instance goes on once the window
      // paints, on the system's clock.
      uint32_t now = 0;
      int paints = 0;
      bool held = true;
      std::vector<std::string> log = NextStartLog(platform::kLanguageEnglishUs, [&] {
        if (lock) {
          platform::SetClockSource([&now] { return now; });
          platform::SetSleepHook([&](uint32_t) {
            now += 500;
            if (letsGo && now >= 5000 && held) {
              EXPECT_TRUE(lock->LetGo());
              held = false;
            }
          });
        }
        ui.SetPaintObserver([&] {
          ++paints;
          if (instance) instance->GoOn();
        });
      });
      ui.SetPaintObserver(nullptr);
      if (instance) {
        EXPECT_EQ(instance->Ended(), 0);
      }
      if (lock && held) {
        EXPECT_TRUE(lock->LetGo());
      }
      // Each line looked for is there once (a line missing fails), and in its place.
      const auto count = [&log](const std::string& line) { return std::count(log.begin(), log.end(), line); };
      // Both lines are in the log, the first before the second.
      const auto inOrder = [&log](const std::string& first, const std::string& second) -> ::testing::AssertionResult {
        const auto a = std::find(log.begin(), log.end(), first);
        const auto b = std::find(log.begin(), log.end(), second);
        if (a == log.end()) return ::testing::AssertionFailure() << "not in the log: " << first;
        if (b == log.end()) return ::testing::AssertionFailure() << "not in the log: " << second;
        if (a < b) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "\"" << second << "\" comes before \"" << first << "\"";
      };
      // What is held is named as what it is: the file another program holds,
      // or the copy another instance judges.
      const std::string inUse =
          other == kJudgement
              ? copy + " is in use by another program (a save in progress, or another instance of this program), so "
                       "whether the file it was kept for lost anything was not told now: that is told at the next "
                       "start, or when the file is opened."
              : path + " is in use by another program, so whether a save of it begun at 2024-05-06 07:08:09, which "
                       "did not finish, left it whole was not told now: that is told at the next start, or when the "
                       "file is opened. The content that save began from is kept in " + copy + ".";
      const std::string named = KeptCopyWords(Found::kLeft, path, copy, false);
      // The wait's line names what is held as what it is, from the first try.
      const std::string waitLine =
          other == kJudgement
              ? copy + ", a copy a save keeps, is in use by another program (a save in progress, or another instance "
                       "of this program): the start waits for it to be done, 15 seconds at most."
              : path + " is in use by another program: the start waits for it to be done, 15 seconds at most.";
      EXPECT_EQ(count(waitLine), 1);
      EXPECT_GT(paints, 0) << "the window did not paint while the start waited";
      if (letsGo) {
        EXPECT_EQ(count(named), 1) << "the file is not named after the wait";
        EXPECT_TRUE(inOrder(waitLine, named)) << "the file is not named after the wait";
        EXPECT_EQ(count(inUse), 0);
        if (lock) {
          EXPECT_GE(now, 5000u);
          EXPECT_LT(now, 15000u) << "the start went on waiting for what was let go";
        }
      } else {
        EXPECT_EQ(count(inUse), 1) << "what is still held is not named as in use";
        EXPECT_TRUE(inOrder(waitLine, inUse)) << "what is still held is not named as in use";
        EXPECT_EQ(count(named), 0);
        EXPECT_GE(now, 15000u) << "the start gave up before the time it announced";
        EXPECT_LE(now, 15500u) << "the start went on waiting after the time it announced";
      }
      EXPECT_EQ(CopiesOfOldContent(), copies);
      EXPECT_TRUE(std::filesystem::exists(copy + ".path"));
      for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
      std::filesystem::remove(path);
      std::filesystem::remove(folder + "/second.bin");
    }
  }
}

// The words the tests expect, as the user reads them (the time the save began,
// the copy, the file, in English): what a start's line and the box of an open
// say of a file a save did not finish with.
std::string WordsOf(const std::string& found, const std::string& kept) { return found + " " + kept; }
// What the save left, which has not changed since its last write.
std::string NeitherContent(const std::string& file) {
  return file + ": a save of it begun at 2024-05-06 07:08:09 did not finish, and the file holds what that save left: "
                "it has not changed since the save's last write to it, and is neither the content that save began "
                "from nor the content it meant to write, so it may be damaged.";
}
// Changed since the save's last write to it.
std::string ChangedSince(const std::string& file) {
  return file + ": a save of it begun at 2024-05-06 07:08:09 did not finish, and the file has been changed since that "
                "save's last write to it, perhaps by another program or by hand: it is neither the content that save "
                "began from nor the content it meant to write.";
}
// Where the save stopped in the middle of a write, or as it was about to write:
// the program cannot tell its change from a later one.
std::string StoppedInWrite(const std::string& file) {
  return file + ": a save of it begun at 2024-05-06 07:08:09 stopped in the middle of a write to it, and the file is "
                "neither the content that save began from nor the content it meant to write: it holds what that save "
                "left, or has been changed since, which the program cannot tell apart.";
}
// Where the record notes no change time (a record of an older form).
[[maybe_unused]] std::string NeitherContentUnknownSince(const std::string& file) {
  return file + ": a save of it begun at 2024-05-06 07:08:09 did not finish, and the file is neither the content that "
                "save began from nor the content it meant to write, so it may be damaged, or written again since.";
}
std::string KeptWhole(const std::string& copy) {
  return "The content the save began from is kept whole in " + copy +
         ". To restore the file, copy that file back over it; to let the copy go, delete it.";
}
std::string AnotherFileSince(const std::string& file, const std::string& copy) {
  return WordsOf(file + ": a save of it begun at 2024-05-06 07:08:09 did not finish, and the file at this path is "
                        "another file since: the one the save was writing may still exist under another name.",
                 "That copy, " + copy + ", holds the content that the file the save was writing began from, not the "
                 "content of the file now at this path. To let the copy go, delete it.");
}
std::string CopyNotInUserFolder(const std::string& file, const std::string& copy) {
  return WordsOf(NeitherContent(file), "The copy of the content the save began from, " + copy +
                                           ", is not under its name in the user folder (it was moved, renamed or "
                                           "deleted): back under that name, it is kept with its record again; to let "
                                           "the record go, delete " + copy + ".path.");
}
std::string HoldsNew(const std::string& file, const std::string& copy) {
  return WordsOf(file + ": a save of it begun at 2024-05-06 07:08:09 did not finish, and the file now holds the "
                        "content that save meant to write.",
                 KeptWhole(copy));
}
// What the program itself finished writing since (a save begun at the moment
// LaterSaveMoment gives): the copy holds what the file held before the save
// that did not finish.
inline constexpr const char* kLaterSaveMomentText = "20240506-080000";
// The moment a Restore begins, where a test sets it, as the words give it.
inline constexpr const char* kRestoreAt = "2024-05-06 09:00:00";
std::tm RestoreMoment() {
  std::tm moment{};
  ::strptime("20240506-090000", "%Y%m%d-%H%M%S", &moment);
  return moment;
}
std::tm LaterSaveMoment() {
  std::tm moment{};
  ::strptime(kLaterSaveMomentText, "%Y%m%d-%H%M%S", &moment);
  return moment;
}
std::string HoldsSaved(const std::string& file, const std::string& copy,
                       const std::string& savedAt = "2024-05-06 08:00:00") {
  return WordsOf(file + ": a save of it begun at 2024-05-06 07:08:09 did not finish. A later save of it, begun at " +
                     savedAt + ", finished, and the file holds what that save wrote.",
                 "The copy " + copy + " holds what the file held before the save that did not finish. Copy it back "
                 "over the file only if you want that content instead of what the file holds now, which is kept "
                 "nowhere else; to let the copy go, delete it.");
}
// What a later save of the program wrote whole, though it did not finish.
std::string HoldsWhole(const std::string& file, const std::string& copy, const std::string& savedAt) {
  return WordsOf(file + ": a save of it begun at 2024-05-06 07:08:09 did not finish. A later save of it, begun at " +
                     savedAt + ", did not finish either, but the file holds all that save meant to write.",
                 "The copy " + copy + " holds what the file held before the save that did not finish. Copy it back "
                 "over the file only if you want that content instead of what the file holds now, which is kept "
                 "nowhere else; to let the copy go, delete it.");
}
std::string RestoreOverWhole(const std::string& file, const std::string& copy, const std::string& savedAt) {
  return "Put the content of " + copy + " back over " + file + "? The file holds all the save begun at " + savedAt +
         " meant to write (that save did not finish), which is replaced, and is kept nowhere afterwards.";
}
std::string RestoreOverSaved(const std::string& file, const std::string& copy,
                             const std::string& savedAt = "2024-05-06 08:00:00") {
  return "Put the content of " + copy + " back over " + file + "? The file holds what the save begun at " + savedAt +
         " wrote, which is replaced, and is kept nowhere afterwards.";
}
std::string RecordUnreadable(const std::string& copy) {
  return copy + " has the name of a copy that a save begun at 2024-05-06 07:08:09 kept of the content it began "
                "from, but its record, " + copy + ".path, cannot be read, so which file it was kept for, and whether "
                "that file lost anything, cannot be told. It is left as it is. If you know which file it was kept for, "
                "and that file lost its content, copy it back over that file by hand; to let it go, delete it and its "
                "record.";
}
std::string CopyUnreadable(const std::string& file, const std::string& copy) {
  return file + ": a save of it begun at 2024-05-06 07:08:09 did not finish, and the copy of the content it began "
                "from, " + copy + ", cannot be read (its name holds no file, or reading it failed), so whether it is "
                "whole cannot be told. It is left as it is. Where that name is a link, or the copy was moved, the copy "
                "may be where it leads: if what is there holds the content you want, copy it back over the file by "
                "hand. To let it go, delete it and its record " + copy + ".path.";
}
std::string CopyWithoutRecord(const std::string& copy) {
  return copy + " has the name of a copy that a save begun at 2024-05-06 07:08:09 kept of the content it began "
                "from, but no record says which file it was kept for, so whether that file lost anything cannot be "
                "told. It is left as it is; to let it go, delete it.";
}
std::string CopyChangedSince(const std::string& file, const std::string& copy) {
  return file + ": a save of it begun at 2024-05-06 07:08:09 did not finish, and its copy, " + copy +
         ", does not hold the content its record, " + copy + ".path, names: the copy was changed since, or the record "
         "was edited, so whether the copy holds the content the save began from whole cannot be told. It is left as it "
         "is; to let it go, delete it and its record.";
}
// What the box adds after the words: what each of its choices does.
const std::string kFourChoices =
    "\n\nRestore: put the kept content back over the file, then open it. Open as it is: open the file and keep the "
    "copy. Let go: delete the copy, then open the file. Cancel: open nothing.";
const std::string kChoicesWithoutRestore =
    "\n\nOpen as it is: open the file and keep the copy. Let go: delete the copy, then open the file. Cancel: open "
    "nothing.";
const std::string kChoicesForAMissingCopy = "\n\nOpen as it is: open the file and keep the record. Cancel: open nothing.";
const std::string kChoicesForAnUnreadCopy =
    "\n\nOpen as it is: open the file and keep the copy and its record. Cancel: open nothing.";

// The words of every state the judgement names say what it found and nothing
// more, in both languages: the copy is "kept whole" only where it was read and
// holds the old content, beside the file it was kept for or where that file
// is gone; copying it back over the file is advised only where that file is
// the one it was kept for (not another file at the path, not a file holding
// the same content already, not where the copy changed or cannot be read); a
// record or copy that cannot be read, or that another program holds, is said
// so, with how to let it go by hand, or to restore by hand where it may hold
// the content. What another program holds is named as what it is: the file,
// the record, the copy. A copy made while earlier saves of the file had not
// finished is said to hold what the file held then, which may be what those
// saves left (each told by its time, and its copy where still kept); copying
// it back is advised only where it holds the content the user wants; a file
// holding an earlier save's old content is said to. A copy and a record that
// disagree are said to, and which of them changed is not claimed.
TEST_F(SavingTest, TheWordsOfAKeptCopySayWhatTheJudgementFound) {
  using State = platform::LeftCopy::State;
  using Held = platform::LeftCopy::Held;
  const std::string copy = "/u/image.bin.before-save-20240506-070809";
  const std::string earlierCopy = "/u/image.bin.before-save-20240506-070700";
  const struct {
    State state;
    bool missing;
    std::vector<std::string> says;     // in English, then in Chinese
    std::vector<std::string> saysNot;  // in either
    Held held = Held::kCopy;
    int earlier = 0;  // earlier unfinished saves: the first at 07:07:00 (its copy kept), the next at 07:07:00 -2
  } cases[] = {
      {State::kChanged, false, {"neither the content", "had not finished then", "then: 2024-05-06 07:07:00 (its "
                                "copy, " + earlierCopy + ", is still kept)", "may hold what that save left",
                                "only if it holds the content you want", "尚未完成", "可能是那次保存留下的内容",
                                "只有当它保存的是你想要的内容时"},
       {"To restore the file, copy that file back over it", "要恢复该文件"}, Held::kCopy, 1},
      {State::kChanged, false, {"Earlier saves of it had not finished then: 2024-05-06 07:07:00 (its copy, " +
                                earlierCopy + ", is still kept), 2024-05-06 07:07:00 (save 2 in that second) (its copy "
                                "is no longer kept).", "may hold what they left", "该秒内第 2 次保存",
                                "其副本已不再保留"},
       {"To restore the file, copy that file back over it"}, Held::kCopy, 2},
      {State::kHoldsEarlier, false, {"/w/image.bin now holds what it held before an earlier save of it, begun at "
                                     "2024-05-06 07:07:00, as a Restore from that save's copy puts it back.",
                                     "may hold what that save left", "在 2024-05-06 07:07:00 开始的一次更早的保存之前"},
       {"To restore the file, copy that file back over it", "要恢复该文件"}, Held::kCopy, 1},
      {State::kHeld, false, {"/w/image.bin is in use by another program", "begun at 2024-05-06 07:08:09",
                             "kept in " + copy, "正被另一个程序使用"},
       {copy + " is in use", "kept whole"}, Held::kFile},
      {State::kHeld, false, {copy + ".path, the record of a copy", "is in use by another program", "正被另一个程序使用"},
       {copy + " is in use", "/w/image.bin", "kept whole"}, Held::kRecord},
      {State::kChanged, false, {"neither the content", "kept whole in", "back over it", "既不是", "完整地保存在", "复制回去覆盖它"}, {}},
      {State::kGone, false, {"no file at that path now", "moved, renamed or deleted", "open it where it is now",
                             "kept whole in", "to its place", "现在该路径上没有文件", "在它现在的位置打开它", "完整地保存在",
                             "复制到它原来的位置"},
       {"back over", "is gone:"}},
      {State::kUnreadable, false, {"cannot be read", "kept whole in", "back over it", "无法读取该文件", "复制回去覆盖它"}, {}},
      {State::kReplaced, false, {"another file since", "not the content of the file now at this path", "另一个文件",
                                 "而不是现在该路径上的文件的内容"},
       {"kept whole", "back over", "完整地保存", "复制回去"}},
      {State::kHoldsOld, false, {"holds the content that save began from", "holds the same content",
                                 "开始时的内容", "相同的内容"},
       {"kept whole", "back over", "完整地保存", "复制回去"}},
      {State::kHoldsNew, false, {"holds the content that save meant to write", "kept whole in", "要写入的内容"}, {}},
      {State::kCopyChanged, false, {"does not hold the content its record, " + copy + ".path, names",
                                    "the copy was changed since, or the record was edited", "delete it and its record",
                                    "记录被编辑过"},
       {"kept whole", "back over", "no longer holds"}},
      {State::kCopyUnreadable, false, {"cannot be read", "copy it back over the file by hand",
                                       "delete it and its record " + copy + ".path", "无法读取", "手动"},
       {"kept whole"}},
      {State::kChanged, true, {"not under its name in the user folder", "delete " + copy + ".path",
                               "不在用户文件夹中它原来的名称下"},
       {"kept whole", "back over"}},
      {State::kRecordUnreadable, false, {"its record, " + copy + ".path, cannot be read", "delete it and its record",
                                         "记录 " + copy + ".path 无法读取"},
       {"/w/image.bin", "kept whole", "to restore that file"}},
      {State::kRecordUnreadable, true, {copy + ".path, the record of a copy", "is not under its name", "无法读取"},
       {"/w/image.bin", "kept whole"}},
      {State::kNoRecord, false, {"no record says which file", "没有记录"}, {"/w/image.bin", "kept whole"}},
      {State::kHeld, false, {copy + " is in use by another program", "正被另一个程序使用"},
       {"/w/image.bin", "kept whole", "2024-05-06"}},
  };
  for (const auto& one : cases) {
    platform::LeftCopy left;
    left.file = one.state == State::kNoRecord || one.state == State::kRecordUnreadable ||
                        (one.state == State::kHeld && one.held != Held::kFile)
                    ? std::string()
                    : "/w/image.bin";
    left.held = one.held;
    for (int i = 0; i < one.earlier; ++i) {
      left.earlier.push_back({earlierCopy + (i == 0 ? "" : "-2"), "2024-05-06 07:07:00", i + 1, i == 0,
                              one.state == State::kHoldsEarlier && i == 0});
    }
    left.copy = copy;
    left.record = copy + ".path";
    left.savedAt = "2024-05-06 07:08:09";
    left.state = one.state;
    left.copyMissing = one.missing;
    languageFlag = 0;
    const std::string english = KeptCopyText(left);
    languageFlag = 1;
    const std::string chinese = KeptCopyText(left);
    SCOPED_TRACE(english);
    for (const std::string& text : {english, chinese}) {
      EXPECT_NE(text.find(copy), std::string::npos) << "the copy is not named";
      if (one.state != State::kHeld || one.held != Held::kCopy) {
        EXPECT_NE(text.find("2024-05-06 07:08:09"), std::string::npos) << "the time is not given";
      }
      if (!left.file.empty()) {
        EXPECT_NE(text.find(left.file), std::string::npos) << "the file is not named";
      }
    }
    for (const std::string& word : one.says) {
      const bool inChinese = static_cast<unsigned char>(word[0]) >= 0x80;
      EXPECT_NE((inChinese ? chinese : english).find(word), std::string::npos) << word;
    }
    // No parenthesis within another, in either language.
    for (const std::string& text : {english, chinese}) {
      int depth = 0;
      int deepest = 0;
      for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '(' || text.compare(at, 3, "（") == 0) deepest = std::max(deepest, ++depth);
        if (text[at] == ')' || text.compare(at, 3, "）") == 0) --depth;
      }
      EXPECT_LE(deepest, 1) << text;
    }
    for (const std::string& word : one.saysNot) {
      EXPECT_EQ(english.find(word), std::string::npos) << word;
      EXPECT_EQ(chinese.find(word), std::string::npos) << word;
    }
  }
}

// What a later save or Restore of the program finished, a copy another window
// asks about, the earlier saves a record names that cannot be placed, and
// those it left out, are told in both languages.
TEST_F(SavingTest, WhatTheProgramDidAndWhatCannotBePlacedIsToldInBothLanguages) {
  using State = platform::LeftCopy::State;
  const std::string copy = "/u/image.bin.before-save-20240506-070809";
  const struct {
    const char* name;
    std::function<void(platform::LeftCopy&)> make;
    std::vector<std::string> says;
  } cases[] = {
      {"a later save finished",
       [](platform::LeftCopy& left) {
         left.state = State::kHoldsDone;
         left.done = platform::LeftCopy::Done{platform::SaveKind::kSave, "2024-05-06 08:00:00", 1};
       },
       {"A later save of it, begun at 2024-05-06 08:00:00, finished, and the file holds what that save wrote.",
        "此后 2024-05-06 08:00:00 开始的一次保存已经完成", "The copy " + copy + " holds what the file held before",
        "which is kept nowhere else"}},
      {"a Restore finished",
       [](platform::LeftCopy& left) {
         left.state = State::kHoldsDone;
         left.done = platform::LeftCopy::Done{platform::SaveKind::kRestore, "2024-05-06 08:00:00", 2};
       },
       {"A Restore of it begun at 2024-05-06 08:00:00 (save 2 in that second) finished",
        "2024-05-06 08:00:00（该秒内第 2 次保存） 开始的一次恢复已经完成"}},
      {"a copy another window asks about",
       [](platform::LeftCopy& left) {
         left.state = State::kHeld;
         left.held = platform::LeftCopy::Held::kCopyAsked;
       },
       {copy + " is held by another window of this program, which asks what to do with it",
        copy + " 正被本程序的另一个窗口占用"}},
      {"earlier saves that cannot be placed",
       [](platform::LeftCopy& left) { left.unplacedEarlier = 3; },
       {"Its record also names 3 earlier saves that cannot be placed (not copies kept for this file); they are left "
        "out.",
        "它的记录还提到 3 次无法确定的更早的保存"}},
      {"earlier saves left out",
       [&copy](platform::LeftCopy& left) {
         left.earlier.push_back({copy + "-0", "2024-05-06 07:00:00", 1, true, false});
         left.earlier.push_back({copy + "-1", "2024-05-06 07:08:00", 1, true, false});
         left.moreEarlier = 5;
       },
       {"2024-05-06 07:08:00 (its copy, " + copy + "-1, is still kept), and 5 more between them", "其间另有 5 次"}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    platform::LeftCopy left;
    left.file = "/w/image.bin";
    left.copy = copy;
    left.record = copy + ".path";
    left.savedAt = "2024-05-06 07:08:09";
    one.make(left);
    languageFlag = 0;
    const std::string english = KeptCopyText(left);
    languageFlag = 1;
    const std::string chinese = KeptCopyText(left);
    languageFlag = 0;
    for (const std::string& word : one.says) {
      const bool inChinese = static_cast<unsigned char>(word[0]) >= 0x80 ||
                             word.find("（") != std::string::npos || word.find("正被") != std::string::npos;
      EXPECT_NE((inChinese ? chinese : english).find(word), std::string::npos) << word << "\n" << english << "\n" << chinese;
    }
  }
}

// The copy a Restore the user chose kept of what it replaced, where that
// Restore did not finish, is told as the Restore's, never as a save's, in
// every state that names the file.
TEST_F(SavingTest, ARestoresOwnCopyIsToldAsTheRestores) {
  using State = platform::LeftCopy::State;
  for (const State state : {State::kChanged, State::kGone, State::kUnreadable, State::kReplaced, State::kHoldsOld,
                            State::kHoldsNew, State::kCopyChanged, State::kCopyUnreadable}) {
    platform::LeftCopy left;
    left.file = "/w/image.bin";
    left.copy = "/u/image.bin.before-save-20240506-070809";
    left.record = left.copy + ".path";
    left.savedAt = "2024-05-06 07:08:09";
    left.state = state;
    left.byRestore = true;
    languageFlag = 0;
    const std::string english = KeptCopyText(left);
    languageFlag = 1;
    const std::string chinese = KeptCopyText(left);
    languageFlag = 0;
    SCOPED_TRACE(english);
    EXPECT_NE(english.find("a Restore of it begun at 2024-05-06 07:08:09"), std::string::npos);
    // (The copy's name has "save" in it: ".before-save-".)
    size_t saves = 0;
    for (size_t at = english.find("save"); at != std::string::npos; at = english.find("save", at + 1)) {
      if (at < 7 || english.compare(at - 7, 12, "before-save-") != 0) ++saves;
    }
    EXPECT_EQ(saves, 0u) << "a Restore told as a save";
    EXPECT_NE(chinese.find("开始的一次恢复"), std::string::npos) << chinese;
    EXPECT_EQ(chinese.find("一次保存"), std::string::npos) << chinese;
    EXPECT_EQ(chinese.find("那次保存"), std::string::npos) << chinese;
  }
}

// Another instance of the program saves `bytes` to `path` (in a child process).
void SaveInAnotherInstance(const std::string& path, const std::string& bytes) {
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // At the moment of the user's later saves.
    platform::SetLocalTimeSource(LaterSaveMoment);
    _exit(platform::ReplaceFileContent(path, bytes).saved ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another instance's save failed";
}

// Opens `path` through the Open action and the file-format dialog (OK where
// the file loads, `loads`), the boxes answered as scripted before.
void OpenThroughTheDialog(ui::ScriptedBackend& ui, const std::string& path, bool loads) {
  CreateForm(FileFormat);
  if (loads) {
    ui.ExpectModal("FileFormat", [](ui::Form& form) { static_cast<TFileFormat&>(form).suiButtonOK->Click(); });
  }
  ui.AnswerFileDialog(path);
  MainForm->ToolOpen->Execute();
  EXPECT_TRUE(ui.ScriptConsumed());
}

// What the user saved since a crash is never put under the copy at one click.
// A save killed half-way (between two writes, or after its last write); then,
// in turn: the file opened as it is and saved (the save finishes); saved
// before any open; another program's writing after the start found the crash,
// and before it; nothing (the plain case). Every open then says what the file
// holds, as far as the program can tell, Enter opens it as it is, and Restore
// asks first, naming that save or what became of the file, except in the
// plain case: No keeps the file and the copy (the box asks again, Cancel), Yes
// puts the copy back.
TEST_F(SavingTest, RestoreAsksBeforeItPutsTheCopyOverAnythingButWhatTheCrashLeft) {
  programmer.driverVersion = 1;
  const std::string path = folder + "/image.bin";
  const std::string second = folder + "/second.bin";
  const std::string old(40000, 'o');
  const std::string copy = userFolder + "image.bin.before-save-" + qeltest::kCopyMomentText;
  const auto userSaves = [&](const std::string& bytes) {
    platform::SetLocalTimeSource(LaterSaveMoment);
    ASSERT_TRUE(platform::ReplaceFileContent(path, bytes).saved);
    platform::SetLocalTimeSource({});
  };
  const std::string question = "Put the content of " + copy + " back over " + path + "? ";
  // The save announced a write it may or may not have begun: the program
  // cannot tell another program's change from it.
  const std::string stopped = question +
                              "The save that did not finish stopped in the middle of a write to the file, and the "
                              "program cannot tell whether the file was changed after it. Its present content is "
                              "replaced, and is kept nowhere afterwards.";
  const std::string changed = question +
                              "The file has been changed since the save that did not finish last wrote to it, perhaps "
                              "by another program or by hand. Its present content is replaced, and is kept nowhere "
                              "afterwards.";
  const auto anotherProgram = [&] { qeltest::WriteAsAnotherProgram(path, "another program's"); };
  const KillPoint betweenWrites{};
  const KillPoint afterTheWrite{KillPoint::kAtStage, platform::InPlaceStage::kWritten};
  const struct {
    const char* name;
    KillPoint kill;
    std::function<void()> after;  // after the start found the crash
    std::function<void()> before;  // before the start
    std::string file;     // what the file holds then (empty: what the crash left)
    std::string words;    // what the box begins with
    std::string asks;     // Restore's second question (empty: none)
  } cases[] = {
      {"opened as it is, then saved", betweenWrites,
       [&] {
         ui.AnswerMessage(ui::mrCustom + kOpenAsItIs);
         OpenThroughTheDialog(ui, path, true);
         userSaves("what the user saved");
       },
       [] {}, "what the user saved", HoldsSaved(path, copy), RestoreOverSaved(path, copy)},
      {"saved before any open", betweenWrites, [] {}, [&] { userSaves("what the user saved"); }, "what the user saved",
       HoldsSaved(path, copy), RestoreOverSaved(path, copy)},
      {"another program's writing after the start", betweenWrites, anotherProgram, [] {}, "another program's",
       WordsOf(StoppedInWrite(path), KeptWhole(copy)), stopped},
      {"another program's writing before the start", betweenWrites, [] {}, anotherProgram, "another program's",
       WordsOf(StoppedInWrite(path), KeptWhole(copy)), stopped},
      {"another program's writing after the save's last write", afterTheWrite, [] {}, anotherProgram,
       "another program's", WordsOf(ChangedSince(path), KeptWhole(copy)), changed},
      {"nothing since", betweenWrites, [] {}, [] {}, "", WordsOf(NeitherContent(path), KeptWhole(copy)), ""},
      {"nothing since the save's last write", afterTheWrite, [] {}, [] {}, "", WordsOf(NeitherContent(path), KeptWhole(copy)),
       ""},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
    }
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    KillSave(path, std::string(10000, 'n'), one.kill);
    const std::string damaged = ReadFile(path);
    ASSERT_TRUE(damaged != old);
    one.before();
    NextStartLog(platform::kLanguageEnglishUs);
    ui.ClearMessages();
    one.after();
    const std::string file = one.file.empty() ? damaged : one.file;
    ASSERT_TRUE(ReadFile(path) == file);
    if (!one.asks.empty()) {
      ui.ClearMessages();
      ui.AnswerMessage(ui::mrCustom + kRestore);
      ui.AnswerMessage(ui::mrNo);
      ui.AnswerMessage(ui::mrCustom + kCancel);
      OpenThroughTheDialog(ui, path, false);
      const auto& messages = ui.Messages();
      ASSERT_EQ(messages.size(), 3u);
      EXPECT_EQ(messages[0].request.text, one.words + kFourChoices);
      EXPECT_EQ(messages[0].request.defaultResult, ui::mrCustom + kOpenAsItIs) << "Enter does not open it as it is";
      EXPECT_EQ(messages[1].request.text, one.asks);
      EXPECT_EQ(messages[1].request.defaultResult, ui::mrNo) << "Enter puts the copy over the file";
      EXPECT_EQ(messages[2].request.text, one.words + kFourChoices) << "No did not go back to the choices";
      EXPECT_TRUE(ReadFile(path) == file) << "No changed the file";
      EXPECT_TRUE(std::filesystem::exists(copy)) << "No removed the copy";
    }
    ui.ClearMessages();
    ui.AnswerMessage(ui::mrCustom + kRestore);
    if (!one.asks.empty()) ui.AnswerMessage(ui::mrYes);
    OpenThroughTheDialog(ui, path, true);
    EXPECT_EQ(ui.Messages().size(), one.asks.empty() ? 1u : 2u);
    EXPECT_TRUE(ReadFile(path) == old) << "Restore did not put the copy back";
    EXPECT_FALSE(std::filesystem::exists(copy));
    std::filesystem::remove(second);
  }
}

// Two saves of one file killed one after the other in one second: the start
// names both copies in the order of the saves, the earlier beside a file the
// later save left, the later as what the earlier may have left. The open
// offers the earliest, whose Restore asks first (it would replace what the
// later save left) and puts the original back; the next open names the later
// copy beside a file holding what that Restore put back, and its Restore asks
// a second question, which names what it replaces and what it puts back: its
// default keeps the file and the copy (back to the choices), Yes puts the
// copy's content back.
TEST_F(SavingTest, ARestoreFromACopyAnEarlierUnfinishedSaveMayHaveLeftAsksFirst) {
  programmer.driverVersion = 1;
  const std::string path = folder + "/image.bin";
  const std::string second = folder + "/second.bin";
  const std::string original(40000, 'o');
  const std::string copy1 = userFolder + "image.bin.before-save-" + qeltest::kCopyMomentText;
  const std::string copy2 = copy1 + "-2";
  const std::string later = "2024-05-06 07:08:09 (save 2 in that second)";
  const std::string earlierWords =
      path + ": a save of it begun at 2024-05-06 07:08:09 did not finish, and neither did a later save of it, begun "
      "at " + later + ". The file holds what that later one left: it has not changed since its last write to it, and "
      "may be damaged. What the file held when that later one began is kept in " + copy2 + ". " + KeptWhole(copy1);
  const std::string earlierQuestion =
      "Put the content of " + copy1 + " back over " + path + "? A later save of it, begun at " + later + ", did not "
      "finish either; what the file held when that one began is kept in " + copy2 + ". The file holds what that "
      "later one left: it has not changed since its last write to it, and may be damaged. Its present content is "
      "replaced, and is kept nowhere afterwards.";
  const std::string laterWords =
      path + ": a save of it begun at " + later + " did not finish, and the file holds what that save left: it has "
      "not changed since the save's last write to it, and is neither the content that save began from nor the "
      "content it meant to write, so it may be damaged. The "
      "copy " + copy2 + " holds what the file held when that save began. An earlier save of it had not finished "
      "then: 2024-05-06 07:08:09 (its copy, " + copy1 + ", is still kept). So the copy may hold what that save left, "
      "not the file's good content. Copy it back over the file only if it holds the content you want; to let the "
      "copy go, delete it.";
  const std::string question =
      "Put the content of " + copy2 + " back over " + path + "? The copy holds what the file held when the save "
      "begun at " + later + " began. An earlier save of it, begun at 2024-05-06 07:08:09, had not finished then, so "
      "the copy may hold what that save left. The file holds what the Restore begun at " + kRestoreAt + " put "
      "back, which is replaced, and is kept nowhere afterwards.";
  for (const int answer : {ui::mrNo, ui::mrYes}) {
    SCOPED_TRACE(answer == ui::mrYes ? "Yes" : "the default");
    {
      std::ofstream(path, std::ios::binary) << original;
    }
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    KillSave(path, std::string(10000, 'a'), {});
    const std::string firstLeft = ReadFile(path);
    KillSave(path, std::string(10000, 'b'), {});
    std::vector<std::string> said;
    for (const std::string& line : NextStartLog(platform::kLanguageEnglishUs)) {
      if (line.find(".before-save-") != std::string::npos) said.push_back(line);
    }
    EXPECT_EQ(said, (std::vector<std::string>{earlierWords, laterWords}));

    ui.ClearMessages();
    ui.AnswerMessage(ui::mrCustom + kRestore);
    ui.AnswerMessage(ui::mrYes);
    platform::SetLocalTimeSource(RestoreMoment);
    OpenThroughTheDialog(ui, path, true);
    platform::SetLocalTimeSource({});
    ASSERT_GE(ui.Messages().size(), 2u);
    EXPECT_EQ(ui.Messages()[1].request.text, earlierQuestion);
    ASSERT_TRUE(ReadFile(path) == original);

    ui.ClearMessages();
    ui.AnswerMessage(ui::mrCustom + kRestore);
    ui.AnswerMessage(answer);
    if (answer != ui::mrYes) ui.AnswerMessage(ui::mrCustom + kCancel);
    OpenThroughTheDialog(ui, path, answer == ui::mrYes);
    const std::vector<ui::ScriptedBackend::RecordedMessage>& messages = ui.Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].request.text.substr(0, messages[0].request.text.find("\n\n")),
              path + ": a save of it begun at " + later + " did not finish. A Restore of it begun at " + kRestoreAt +
              " finished, and the file holds what that Restore put back. The copy " + copy2 + " holds what the file "
              "held when that save began. An earlier save of it had not finished then: 2024-05-06 07:08:09 (its copy "
              "is no longer kept). So the copy may hold what that save left, not the file's good content. Copy it "
              "back over the file only if you want that content instead of what the file holds now, which is kept "
              "nowhere else; to let the copy go, delete it.");
    EXPECT_EQ(messages[1].request.text, question);
    EXPECT_EQ(messages[1].request.buttons, ui::MessageButtons::YesNo);
    EXPECT_EQ(messages[1].request.defaultResult, ui::mrNo) << "Enter puts the copy back";
    if (answer == ui::mrYes) {
      EXPECT_TRUE(ReadFile(path) == firstLeft);
      EXPECT_TRUE(CopiesOfOldContent().empty());
    } else {
      ASSERT_EQ(messages.size(), 3u) << "the box did not come back";
      EXPECT_EQ(messages[2].request.text, messages[0].request.text);
      EXPECT_TRUE(ReadFile(path) == original) << "the file was written";
      EXPECT_EQ(CopiesOfOldContent(), std::vector<std::string>{"image.bin.before-save-" +
                                                               std::string(qeltest::kCopyMomentText) + "-2"});
      EXPECT_TRUE(std::filesystem::exists(copy2 + ".path"));
    }
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
    std::filesystem::remove(path);
    std::filesystem::remove(second);
  }
  // A third: its question names both earlier saves (the first two let go).
  {
    std::ofstream(path, std::ios::binary) << original;
  }
  ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
  for (const char c : {'a', 'b', 'c'}) KillSave(path, std::string(10000, c), {});
  for (int i = 0; i < 2; ++i) {
    ui.ClearMessages();
    ui.AnswerMessage(ui::mrCustom + kLetGo);
    ui.AnswerMessage(ui::mrYes);
    OpenThroughTheDialog(ui, path, true);
  }
  ui.ClearMessages();
  ui.AnswerMessage(ui::mrCustom + kRestore);
  ui.AnswerMessage(ui::mrNo);
  ui.AnswerMessage(ui::mrCustom + kCancel);
  const std::string before = ReadFile(path);
  OpenThroughTheDialog(ui, path, false);
  ASSERT_GE(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[1].request.text,
            "Put the content of " + copy1 + "-3 back over " + path + "? The copy holds what the file held when the "
            "save begun at 2024-05-06 07:08:09 (save 3 in that second) began. Earlier saves of it, begun at "
            "2024-05-06 07:08:09, " + later + ", had not finished then, so the copy may hold what they left. The "
            "file's present content is replaced, and is kept nowhere afterwards.");
  EXPECT_TRUE(ReadFile(path) == before) << "the file was written";
}

// While the box asks about a copy, another instance's open of the file waits
// for it and judges nothing, and its start names the copy as in use: even
// where the file now holds what the killed save meant to write, the copy the
// user is being asked about is not removed.
TEST_F(SavingTest, WhileTheBoxAsksAboutACopyAnotherInstanceRemovesNothing) {
  programmer.driverVersion = 1;
  const std::string path = folder + "/image.bin";
  const std::string second = folder + "/second.bin";
  const std::string content(10000, 'n');
  const std::string copy = userFolder + "image.bin.before-save-" + qeltest::kCopyMomentText;
  {
    std::ofstream(path, std::ios::binary) << std::string(40000, 'o');
  }
  ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
  KillSave(path, content, {});
  NextStartLog(platform::kLanguageEnglishUs);
  ui.ClearMessages();
  ui.AnswerMessage(ui::mrCustom + kCancel, [&] {
    SaveInAnotherInstance(path, content);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
      const platform::KeptCopyQuery opened = platform::CopyKeptBesideDamagedFile(path);
      const std::vector<platform::LeftCopy> started = platform::JudgeCopiesLeftBySaves();
      _exit(opened.held && started.size() == 1 && started[0].state == platform::LeftCopy::State::kHeld ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another instance did not find the copy held";
  });
  OpenThroughTheDialog(ui, path, false);
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_TRUE(std::filesystem::exists(copy + ".path"));
}

// While another window's box asks about a copy, a start says so at once,
// naming the copy, and names it so once its wait is over; the copy stays.
TEST_F(SavingTest, AStartNamesACopyAnotherWindowAsksAbout) {
  programmer.driverVersion = 1;
  const std::string path = folder + "/image.bin";
  {
    std::ofstream(path, std::ios::binary) << std::string(40000, 'o');
  }
  ASSERT_EQ(link(path.c_str(), (folder + "/second.bin").c_str()), 0);
  KillSave(path, std::string(10000, 'n'), {});
  const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
  ASSERT_TRUE(left.has_value());
  int asking[2];
  int done[2];
  ASSERT_EQ(pipe(asking), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t window = fork();
  ASSERT_GE(window, 0);
  if (window == 0) {
    const platform::ChosenCopy held(*left);
    held.Asking(true);
    char byte = held.Held() ? 1 : 0;
    if (write(asking[1], &byte, 1) != 1 || read(done[0], &byte, 1) != 1) _exit(1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(asking[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1) << "the other window does not hold the copy";
  uint32_t now = 0;
  const std::vector<std::string> log = NextStartLog(platform::kLanguageEnglishUs, [&now] {
    platform::SetClockSource([&now] { return now; });
    platform::SetSleepHook([&now](uint32_t) { now += 500; });
  });
  byte = 0;
  ASSERT_EQ(write(done[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(window, &status, 0), window);
  for (int fd : {asking[0], asking[1], done[0], done[1]}) ::close(fd);
  const std::vector<std::string> expected = {
      left->copy + " is held by another window of this program, which asks what to do with it: the start waits for "
                   "it, 15 seconds at most.",
      left->copy + " is held by another window of this program, which asks what to do with it, so whether the file it "
                   "was kept for lost anything was not told now: that is told at the next start, or when the file is "
                   "opened."};
  std::vector<std::string> named;
  for (const std::string& line : log) {
    if (line.find(".before-save-") != std::string::npos) named.push_back(line);
  }
  EXPECT_EQ(named, expected);
  EXPECT_TRUE(std::filesystem::exists(left->copy));
  EXPECT_TRUE(std::filesystem::exists(left->record));
}

// The box holds its copy from the first question to the end of the open: a
// third instance that judges the file meanwhile (a start, an open), with 300
// other pairs in the user folder, finds the copy held by another window that
// asks about it, and removes nothing, even where the file holds what the
// killed save meant to write. Through the choice: Restore, another instance
// saves the file meanwhile, the judgement made again (the third instance runs
// while it holds its locks) and the box that asks again. Through No: Restore,
// the second question, No, and the box again.
TEST_F(SavingTest, TheBoxHoldsItsCopyThroughTheChoiceAndThroughNo) {
  programmer.driverVersion = 1;
  const std::string path = folder + "/image.bin";
  const std::string second = folder + "/second.bin";
  const std::string content(10000, 'n');
  const std::string copyName = std::string("image.bin.before-save-") + qeltest::kCopyMomentText;
  const std::string copy = userFolder + copyName;
  for (int i = 0; i < 300; ++i) {
    const std::string other = userFolder + "other-" + std::to_string(i) + ".bin.before-save-20240101-000000";
    std::ofstream(other, std::ios::binary) << "other";
    std::ofstream(other + ".path", std::ios::binary) << qeltest::RecordText("other", "x", folder + "/gone.bin");
  }
  // A third instance: its open and its start find the copy held by a box, and
  // leave it.
  int phase = 0;
  const auto thirdInstance = [&] {
    SCOPED_TRACE("third instance " + std::to_string(++phase));
    const pid_t third = fork();
    ASSERT_GE(third, 0);
    if (third == 0) {
      const platform::KeptCopyQuery opened = platform::CopyKeptBesideDamagedFile(path);
      bool heldAtStart = false;
      for (const platform::LeftCopy& left : platform::JudgeCopiesLeftBySaves()) {
        heldAtStart = heldAtStart || (left.judged == copyName + ".path" &&
                                      left.state == platform::LeftCopy::State::kHeld &&
                                      left.held == platform::LeftCopy::Held::kCopyAsked);
      }
      const bool asked = opened.held && opened.held->held == platform::LeftCopy::Held::kCopyAsked;
      _exit(!asked ? 1 : !heldAtStart ? 2 : !std::filesystem::exists(copy) ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(third, &status, 0), third);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a third instance took the copy, or named it wrong (" << WEXITSTATUS(status) << ")";
  };
  for (const bool throughNo : {false, true}) {
    SCOPED_TRACE(throughNo ? "through No" : "through the choice");
    {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(40000, 'o');
    }
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    KillSave(path, content, {});
    NextStartLog(platform::kLanguageEnglishUs);
    ui.ClearMessages();
    if (throughNo) {
      // Another program's writing: Restore asks first.
      { std::ofstream(path, std::ios::binary | std::ios::trunc) << "another program's"; }
      ui.AnswerMessage(ui::mrCustom + kRestore, thirdInstance);
      ui.AnswerMessage(ui::mrNo, [&] {
        SaveInAnotherInstance(path, content);
        thirdInstance();
      });
      ui.AnswerMessage(ui::mrCustom + kCancel, thirdInstance);
    } else {
      ui.AnswerMessage(ui::mrCustom + kRestore, [&] {
        SaveInAnotherInstance(path, content);
        thirdInstance();
        // Once, at the judgement made again, which holds its locks.
        platform::SetJudgementPause([&thirdInstance, once = true]() mutable {
          if (std::exchange(once, false)) thirdInstance();
        });
      });
      ui.AnswerMessage(ui::mrCustom + kCancel, thirdInstance);
    }
    OpenThroughTheDialog(ui, path, false);
    platform::SetJudgementPause({});
    EXPECT_EQ(ui.Messages().size(), throughNo ? 3u : 2u);
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_TRUE(std::filesystem::exists(copy + ".path"));
    EXPECT_TRUE(ReadFile(path) == content);
    std::filesystem::remove(copy);
    std::filesystem::remove(copy + ".path");
    std::filesystem::remove(second);
  }
}

// Another program holds the copy as the box comes up (a moment's hold: here a
// process that shares the judgement's hold and keeps it once the judgement is
// done). Chosen while it still holds it, Restore does nothing and the box asks
// again, saying the copy was in use when this was chosen, not that it changed;
// chosen once it let go, Restore takes the copy then and puts it back.
TEST_F(SavingTest, ACopyHeldAsTheBoxCameUpIsTakenAtTheChoiceOrNamedInUse) {
  programmer.driverVersion = 1;
  const std::string path = folder + "/image.bin";
  const std::string second = folder + "/second.bin";
  const std::string original(40000, 'o');
  const std::string copy = userFolder + "image.bin.before-save-" + qeltest::kCopyMomentText;
  for (const bool letGoFirst : {false, true}) {
    SCOPED_TRACE(letGoFirst ? "it lets go before the choice" : "it holds the copy at the choice");
    {
      std::ofstream(path, std::ios::binary) << original;
    }
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    KillSave(path, std::string(10000, 'n'), {});
    NextStartLog(platform::kLanguageEnglishUs);
    // The holder: forked while the judgement holds the copy's lock, it keeps
    // the copy's open file (and so its lock) and closes every other.
    int letGo[2];
    ASSERT_EQ(pipe(letGo), 0);
    pid_t holder = -1;
    bool armed = true;
    platform::SetJudgementPause([&] {
      if (!armed) return;
      armed = false;
      struct stat copyInfo;
      if (stat(copy.c_str(), &copyInfo) != 0) return;
      holder = fork();
      if (holder != 0) return;
      for (int fd = 3; fd < 1024; ++fd) {
        struct stat info;
        if (fd != letGo[0] && fstat(fd, &info) == 0 &&
            (info.st_ino != copyInfo.st_ino || info.st_dev != copyInfo.st_dev)) {
          close(fd);
        }
      }
      char word;
      (void)!read(letGo[0], &word, 1);
      _exit(0);
    });
    const auto release = [&] {
      if (holder <= 0) return;
      (void)!write(letGo[1], "g", 1);
      waitpid(holder, nullptr, 0);
      holder = -1;
    };
    // A wait for the held copy lets it go at its first pause.
    platform::SetSleepHook([&](uint32_t) { release(); });
    ui.ClearMessages();
    ui.AnswerMessage(ui::mrCustom + kRestore, [&] {
      ASSERT_GT(holder, 0) << "nobody held the copy";
      if (letGoFirst) release();
    });
    if (!letGoFirst) ui.AnswerMessage(ui::mrCustom + kCancel);
    OpenThroughTheDialog(ui, path, letGoFirst);
    release();
    platform::SetJudgementPause(nullptr);
    platform::SetSleepHook({});
    close(letGo[0]);
    close(letGo[1]);
    const std::vector<ui::ScriptedBackend::RecordedMessage>& messages = ui.Messages();
    if (letGoFirst) {
      EXPECT_EQ(messages.size(), 1u);
      EXPECT_TRUE(ReadFile(path) == original) << "the copy was not put back";
      EXPECT_TRUE(CopiesOfOldContent().empty());
    } else {
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_TRUE(messages[1].request.text.starts_with(
          "The copy was in use by another program when this was chosen, so nothing was done.\n\n"))
          << messages[1].request.text;
      EXPECT_EQ(messages[1].request.text.find("no longer as it was"), std::string::npos);
      EXPECT_FALSE(ReadFile(path) == original) << "the file was written";
      EXPECT_EQ(CopiesOfOldContent().size(), 1u);
    }
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
    std::filesystem::remove(path);
    std::filesystem::remove(second);
  }
}

// Let go of a copy its record disagrees with (the copy was changed since, or
// the record edited: which, cannot be told) says that the copy may still hold
// the content whole, in both languages; Enter keeps the copy.
TEST_F(SavingTest, LetGoOfACopyItsRecordDisagreesWithSaysItMayStillBeWhole) {
  programmer.driverVersion = 1;
  const std::string path = folder + "/image.bin";
  const std::string second = folder + "/second.bin";
  const std::string copy = userFolder + "image.bin.before-save-" + qeltest::kCopyMomentText;
  {
    std::ofstream(path, std::ios::binary) << std::string(40000, 'o');
  }
  ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
  KillSave(path, std::string(10000, 'n'), {});
  // The record's first line edited: it names another length of the old content.
  std::string record = ReadFile(copy + ".path");
  ASSERT_TRUE(record.starts_with("old 40000 "));
  record.replace(0, 9, "old 40001");
  {
    std::ofstream(copy + ".path", std::ios::binary | std::ios::trunc) << record;
  }
  const struct {
    uint32_t language;
    std::string question;
  } cases[] = {
      {platform::kLanguageEnglishUs, "Delete " + copy + "? It may still hold the content the save began from whole, "
                                     "which cannot be restored afterwards."},
      {platform::kLanguageChineseSimplified,
       "删除 " + copy + "？它可能仍完整地保存着那次保存开始时的内容，删除后将无法恢复。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    NextStartLog(c.language);
    ui.ClearMessages();
    // No Restore is offered: Open as it is, Let go, Cancel.
    ui.AnswerMessage(ui::mrCustom + 1);
    ui.AnswerMessage(ui::mrNo);
    ui.AnswerMessage(ui::mrCustom + 2);
    OpenThroughTheDialog(ui, path, false);
    const std::vector<ui::ScriptedBackend::RecordedMessage>& messages = ui.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].request.text, c.question);
    EXPECT_EQ(messages[1].request.defaultResult, ui::mrNo) << "Enter deletes the copy";
    EXPECT_TRUE(std::filesystem::exists(copy));
  }
}

// After a choice that did nothing, the file is judged again, removing nothing,
// on every try of the wait that judgement makes for what another holds: here
// the file now holds what the killed save meant to write (another instance
// saved it while the box waited), and another copy kept for it is held for
// the first try. The box then asks about the same copy again, and says what
// the file holds; the copy and its record stay. Where nothing is kept for the
// file any more (the user deleted the pair while the box waited), the open
// says so and opens the file as it is.
TEST_F(SavingTest, AJudgementAfterAChoiceRemovesNothingAndSaysWhereNoCopyIsKept) {
  programmer.driverVersion = 1;
  const std::string path = folder + "/image.bin";
  const std::string second = folder + "/second.bin";
  const std::string old(40000, 'o');
  const std::string content(10000, 'n');
  const std::string copy = userFolder + "image.bin.before-save-" + qeltest::kCopyMomentText;
  const std::string otherCopy = userFolder + "image.bin.before-save-20240506-090000";
  {
    std::ofstream(path, std::ios::binary) << old;
  }
  ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
  KillSave(path, content, {});
  {
    std::ofstream(otherCopy, std::ios::binary) << "another copy";
    std::ofstream(otherCopy + ".path", std::ios::binary) << qeltest::RecordText("another copy", "x", path);
  }
  NextStartLog(platform::kLanguageEnglishUs);
  int otherLock = -1;
  uint32_t now = 0;
  platform::SetClockSource([&now] { return now; });
  platform::SetSleepHook([&](uint32_t ms) {
    now += ms;
    if (otherLock >= 0) ::close(otherLock);  // let go at the first sleep of the wait
    otherLock = -1;
  });
  ui.ClearMessages();
  ui.AnswerMessage(ui::mrCustom + kRestore, [&] {
    SaveInAnotherInstance(path, content);
    otherLock = ::open(otherCopy.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(otherLock, LOCK_EX | LOCK_NB), 0);
  });
  ui.AnswerMessage(ui::mrCustom + kCancel);
  OpenThroughTheDialog(ui, path, false);
  EXPECT_GT(now, 0u) << "the judgement did not wait for the held copy";
  const std::vector<ui::ScriptedBackend::RecordedMessage>& messages = ui.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].request.text.substr(0, messages[1].request.text.find("\n\nRestore:")),
            "The file has changed since this was asked, so nothing was done.\n\n" + HoldsNew(path, copy));
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_TRUE(std::filesystem::exists(copy + ".path"));
  platform::SetClockSource({});
  platform::SetSleepHook({});

  // The pair deleted by the user while the box waits.
  std::filesystem::remove(otherCopy);
  std::filesystem::remove(otherCopy + ".path");
  {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "damaged";
  }
  ui.ClearMessages();
  MainForm->RichEdit2->Clear();
  // The file holds another content than the crash left: Restore asks first;
  // the pair is deleted while it asks.
  ui.AnswerMessage(ui::mrCustom + kRestore);
  ui.AnswerMessage(ui::mrYes, [&] {
    std::filesystem::remove(copy);
    std::filesystem::remove(copy + ".path");
  });
  OpenThroughTheDialog(ui, path, true);
  std::vector<std::string> texts;
  for (const auto& message : ui.Messages()) texts.push_back(message.request.text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_TRUE(texts[1].starts_with("Put the content of " + copy + " back over " + path + "?")) << texts[1];
  EXPECT_EQ(texts[2],
            "The copy is no longer as it was when this was asked, so nothing was done. No copy is kept for it now: it "
            "opens as it is.");
  EXPECT_EQ(ReadFile(path), "damaged");
}

// What becomes of a save in place killed in the middle of its write (the file
// has a second name), after what may follow it: the damaged content saved back,
// or edited and saved; another program rewriting the file; a second save
// killed after its sync; good saves while another instance judges; the file
// moved aside and a new file saved at its path; a new file at the path (as a
// save by rename makes) holding the new content or the old one, the damaged
// file living on under its second name or moved aside; one of its two names
// removed; the file deleted; the copy renamed by the user (".bin" added, the
// name before the mark changed, a number added), duplicated (as a desktop's
// file manager names a duplicate, or with a name of the user's), moved away for
// a start and back, moved away while another instance starts and back; its
// record deleted; and an earlier version's leftovers (a copy beside an empty
// record, made before the file was touched). For each: what the next start says
// and leaves in the user folder, what opening the file offers, and what each
// choice does: Restore puts the old content back (under every name) and opens
// it, the copy gone; Open as it is opens the file and keeps the copy; Let go,
// after a second question naming the copy (which Enter, Escape and the frame
// answer No), removes it and opens the file; Cancel opens nothing and keeps
// it; Restore and Let go say in the log what they did. Nothing takes the copy
// away but the user's choice: no later save, rename, removal or start. A choice
// acts only on what the box showed: another instance's save of the file while
// the box is up, or an edit of the copy, and Restore writes nothing, says what
// changed and asks again about what is found now. An open while another
// instance judges the file, or restores it, waits for it (saying so in the log,
// painting) and then asks, or opens the restored file.
TEST_F(SavingTest, AfterAKilledSaveTheCopyStaysUntilTheUserChoosesAndEveryWordIsTrue) {
  programmer.driverVersion = 1;
  CreateForm(FileFormat);
  std::string old(40000, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7 % 251);
  const std::string content(10000, 'n');
  const std::string damaged = content.substr(0, 5000) + old.substr(5000);
  const std::string path = folder + "/image.bin";
  const std::string second = folder + "/second.bin";
  const std::string aside = path + ".broken";
  const std::string away = folder + "/away";
  const std::string copyName = std::string("image.bin.before-save-") + qeltest::kCopyMomentText;
  const std::string copy = userFolder + copyName;
  const std::string record = copy + ".path";
  enum Open { kPath, kSecond, kMovedAside, kNothing };
  const std::vector<int> kFour = {kRestore, kOpenAsItIs, kLetGo, kCancel};
  const std::vector<int> kAsItIsOrCancel = {kOpenAsItIs, kCancel};
  const std::vector<int> kThree = {kOpenAsItIs, kLetGo, kCancel};
  // The choices that act on the file or the copy, where the others are tried on
  // the rows before.
  const std::vector<int> kActing = {kRestore, kLetGo};
  struct Sequence {
    const char* name;
    std::function<void()> after;
    std::string file;                      // what the opened file holds afterwards
    std::vector<std::string> startSays;    // the start's lines that name the file, or a copy
    std::vector<std::string> folderAfter;  // the user folder after the start
    Open open;
    std::vector<int> offers = {};  // the choices the open's box offers (none: no box)
    std::string box = {};          // the words it begins with (empty: the file neither content)
    // Rows of what happens meanwhile: the choices tried (all it offers when
    // empty); what happens while the box is up, and what the box says when it
    // asks again (then answered Cancel); another instance at work when the
    // file is opened.
    std::vector<int> tries = {};
    std::function<void()> whileAsked = nullptr;
    std::string askedAgain = {};
    std::function<std::unique_ptr<AnotherInstance>()> during = nullptr;
    // Restore asks a second question first (the file holds what a later save
    // of the program finished writing), answered Yes.
    std::string asksFirst = {};
  };
  // The user's own saves, which finish, at a moment of their own.
  auto saved = [&](const std::string& bytes) {
    return [&, bytes] {
      platform::SetLocalTimeSource(LaterSaveMoment);
      ASSERT_TRUE(platform::ReplaceFileContent(path, bytes).saved);
      platform::SetLocalTimeSource({});
    };
  };
  // A new file at the path, as a program that saves by rename leaves it.
  auto newFileAtPath = [&](const std::string& bytes) {
    std::ofstream(path + ".new", std::ios::binary) << bytes;
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
  };
  auto renameCopy = [&](const std::string& to) { std::filesystem::rename(copy, to); };
  const std::vector<std::string> pairOnly = {copyName, copyName + ".path"};
  const std::string changed = WordsOf(NeitherContent(path), KeptWhole(copy));
  // Changed since the save's last write (by another program, or by a rename
  // or a link's removal, which change the file too), opened by `name`: the
  // box's words, and Restore's question.
  const auto changedSince = [&](const std::string& name) { return WordsOf(ChangedSince(name), KeptWhole(copy)); };
  const auto overChanged = [&](const std::string& name) {
    return "Put the content of " + copy + " back over " + name + "? The file has been changed since the save that "
           "did not finish last wrote to it, perhaps by another program or by hand. Its present content is replaced, "
           "and is kept nowhere afterwards.";
  };
  const std::string holdsSaved = HoldsSaved(path, copy);
  // A second save killed after its whole write, begun in the same second.
  const std::string kSecondInSecond = "2024-05-06 07:08:09 (save 2 in that second)";
  const std::string keepName = std::string("image-keep.before-save-") + qeltest::kCopyMomentText;
  const std::string numberedName = copyName + "-7";
  const std::string duplicateName = std::string("image.bin (Copy).before-save-") + qeltest::kCopyMomentText;
  const std::vector<Sequence> sequences = {
      {"the damaged content saved back", saved(damaged), damaged, {holdsSaved}, pairOnly, kPath, kFour, holdsSaved,
       {}, nullptr, "", nullptr, RestoreOverSaved(path, copy)},
      {"the damaged content edited, then saved", saved(damaged + "edited"), damaged + "edited", {holdsSaved},
       pairOnly, kPath, kFour, holdsSaved, {}, nullptr, "", nullptr, RestoreOverSaved(path, copy)},
      {"another program rewrites the file", [&] { qeltest::WriteAsAnotherProgram(path, "another program's"); },
       "another program's", {changedSince(path)}, pairOnly, kPath, kFour, changedSince(path), {}, nullptr, "", nullptr,
       overChanged(path)},
      // Killed after its sync, it did not finish: what it wrote is told as
      // all it meant to write, not as a finished save's.
      {"a second save killed after its sync",
       [&] { KillSave(path, std::string(20000, 'm'), {KillPoint::kAtStage, platform::InPlaceStage::kSynced}); },
       std::string(20000, 'm'), {HoldsWhole(path, copy, kSecondInSecond)}, pairOnly, kPath, kFour,
       HoldsWhole(path, copy, kSecondInSecond), {}, nullptr, "", nullptr, RestoreOverWhole(path, copy, kSecondInSecond)},
      {"good saves while another instance judges",
       [&] {
         const pid_t judge = fork();
         ASSERT_GE(judge, 0);
         if (judge == 0) {
           // Whatever the judgement sees in the middle of the saves, it never
           // claims what it does not know, nor loses the copy.
           for (int i = 0; i < 30; ++i) {
             for (const platform::LeftCopy& left : platform::JudgeCopiesLeftBySaves()) {
               if (left.state == platform::LeftCopy::State::kHeld) continue;  // a save in progress
               // What it finds is what the crash left, or what a finished save wrote.
               const bool known = left.state == platform::LeftCopy::State::kChanged ||
                                  left.state == platform::LeftCopy::State::kHoldsDone;
               if (!known || ReadFile(left.copy) != old) _exit(1);
             }
           }
           _exit(0);
         }
         platform::SetLocalTimeSource(LaterSaveMoment);
         for (int i = 0; i < 10; ++i) {
           const platform::SaveResult r = platform::ReplaceFileContent(path, std::string(3000 + i, 'g'));
           EXPECT_TRUE(r.saved) << "a good save failed (old content not kept: " << r.oldContentNotKept << ")";
         }
         platform::SetLocalTimeSource({});
         int status = 0;
         ASSERT_EQ(waitpid(judge, &status, 0), judge);
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a judgement said more than it knew";
       },
       std::string(3009, 'g'), {holdsSaved}, pairOnly, kPath, kFour, holdsSaved, {}, nullptr, "", nullptr,
       RestoreOverSaved(path, copy)},
      {"the file moved aside, a new file saved at its path",
       [&] {
         ASSERT_EQ(rename(path.c_str(), aside.c_str()), 0);
         ASSERT_TRUE(platform::ReplaceFileContent(path, "a new file").saved);
       },
       "a new file", {AnotherFileSince(path, copy)}, pairOnly, kPath, kThree, AnotherFileSince(path, copy)},
      // A rename, or a name's removal, changes the file too: Restore asks first.
      {"the file moved aside, opened under its new name",
       [&] {
         ASSERT_EQ(rename(path.c_str(), aside.c_str()), 0);
         ASSERT_TRUE(platform::ReplaceFileContent(path, "a new file").saved);
       },
       damaged, {AnotherFileSince(path, copy)}, pairOnly, kMovedAside, kFour, changedSince(aside), {}, nullptr, "",
       nullptr, overChanged(aside)},
      {"a new file at the path holding the new content, the damaged one opened by its second name",
       [&] { newFileAtPath(content); }, damaged, {AnotherFileSince(path, copy)}, pairOnly, kSecond, kFour,
       changedSince(second), kActing, nullptr, "", nullptr, overChanged(second)},
      {"a new file at the path holding the old content, the damaged one opened by its second name",
       [&] { newFileAtPath(old); }, damaged, {AnotherFileSince(path, copy)}, pairOnly, kSecond, kFour,
       changedSince(second), kActing, nullptr, "", nullptr, overChanged(second)},
      {"the damaged file moved aside, a new file holding the new content at its path",
       [&] {
         ASSERT_EQ(rename(path.c_str(), aside.c_str()), 0);
         newFileAtPath(content);
       },
       damaged, {AnotherFileSince(path, copy)}, pairOnly, kMovedAside, kFour, changedSince(aside), kActing, nullptr, "",
       nullptr, overChanged(aside)},
      {"one of its two names removed, the other opened", [&] { std::filesystem::remove(path); }, damaged,
       {KeptCopyWords(Found::kGone, path, copy, false)}, pairOnly, kSecond, kFour, changedSince(second), {}, nullptr,
       "", nullptr, overChanged(second)},
      {"the file deleted",
       [&] {
         std::filesystem::remove(path);
         std::filesystem::remove(second);
       },
       "", {KeptCopyWords(Found::kGone, path, copy, false)}, pairOnly, kNothing, {}},
      {"the copy renamed by the user, \".bin\" added", [&] { renameCopy(copy + ".bin"); }, damaged,
       {CopyNotInUserFolder(path, copy)}, {copyName + ".bin", copyName + ".path"}, kPath, kAsItIsOrCancel,
       CopyNotInUserFolder(path, copy)},
      {"the copy renamed by the user, the name before the mark changed", [&] { renameCopy(userFolder + keepName); },
       damaged, {CopyWithoutRecord(userFolder + keepName), CopyNotInUserFolder(path, copy)},
       {keepName, copyName + ".path"}, kPath, kAsItIsOrCancel, CopyNotInUserFolder(path, copy)},
      {"the copy renamed by the user, a number added", [&] { renameCopy(userFolder + numberedName); }, damaged,
       {CopyNotInUserFolder(path, copy), CopyWithoutRecord(userFolder + numberedName)},
       {numberedName, copyName + ".path"}, kPath, kAsItIsOrCancel, CopyNotInUserFolder(path, copy)},
      {"the copy duplicated by a file manager",
       [&] { std::filesystem::copy_file(copy, userFolder + duplicateName); }, damaged,
       {changed, CopyWithoutRecord(userFolder + duplicateName)}, {duplicateName, copyName, copyName + ".path"}, kPath,
       kFour, "", kActing},
      {"the copy duplicated by the user", [&] { std::filesystem::copy_file(copy, copy + " (copy)"); }, damaged,
       {changed}, {copyName, copyName + " (copy)", copyName + ".path"}, kPath, kFour},
      {"the copy moved away for a start, then back",
       [&] {
         renameCopy(away);
         std::vector<std::string> said;
         for (const std::string& line : NextStartLog(platform::kLanguageEnglishUs)) {
           if (line.find(".before-save-") != std::string::npos) said.push_back(line);
         }
         EXPECT_EQ(said, std::vector<std::string>{CopyNotInUserFolder(path, copy)});
         std::filesystem::rename(away, copy);
       },
       damaged, {changed}, pairOnly, kPath, kFour, "", kActing},
      {"the copy moved away while another instance starts, then back",
       [&] {
         renameCopy(away);
         const pid_t other = fork();
         ASSERT_GE(other, 0);
         if (other == 0) _exit(platform::JudgeCopiesLeftBySaves().size() == 1 ? 0 : 1);
         int status = 0;
         ASSERT_EQ(waitpid(other, &status, 0), other);
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         std::filesystem::rename(away, copy);
       },
       damaged, {changed}, pairOnly, kPath, kFour, "", kActing},
      {"the record deleted by the user", [&] { std::filesystem::remove(record); }, damaged, {CopyWithoutRecord(copy)},
       {copyName}, kPath, {}},
      {"the record emptied by the user", [&] { std::ofstream(record, std::ios::binary | std::ios::trunc); }, damaged,
       {RecordUnreadable(copy)}, pairOnly, kPath, {}},
      {"a copy beside an empty record, the file whole",
       [&] {
         for (const std::string& name : pairOnly) std::filesystem::remove(userFolder + name);
         std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
         std::ofstream(copy, std::ios::binary) << old.substr(0, 12345);
         std::ofstream(record, std::ios::binary) << "";
       },
       old, {RecordUnreadable(copy)}, pairOnly, kPath, {}},
      {"the record saved again with CR LF line ends",
       [&] {
         std::string text;
         for (const char c : ReadFile(record)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
         std::ofstream(record, std::ios::binary | std::ios::trunc) << text;
       },
       damaged, {changed}, pairOnly, kPath, kFour, "", kActing},
      {"the record saved again with a line end after the path",
       [&] { std::ofstream(record, std::ios::binary | std::ios::app) << "\n"; }, damaged, {changed}, pairOnly, kPath,
       kFour, "", kActing},
      {"the copy moved elsewhere, a link left at its name",
       [&] {
         renameCopy(away);
         std::filesystem::create_symlink(away, copy);
       },
       damaged, {CopyUnreadable(path, copy)}, pairOnly, kPath, kAsItIsOrCancel, CopyUnreadable(path, copy)},
      {"Restore after another instance's save finished while the box waited", [] {}, damaged, {changed}, pairOnly,
       kPath, kFour, "", {kRestore},
       [&] {
         SaveInAnotherInstance(path, "another instance's");
       },
       // The box held the copy, and the save told it all the same.
       "The file has changed since this was asked, so nothing was done.\n\n" + holdsSaved + kFourChoices},
      {"Restore after another instance saved what the killed save meant to write", [] {}, damaged, {changed},
       pairOnly, kPath, kFour, "", {kRestore},
       [&] {
         SaveInAnotherInstance(path, content);
       },
       "The file has changed since this was asked, so nothing was done.\n\n" + HoldsNew(path, copy) + kFourChoices},
      {"a copy replaced while the box waited", [] {}, damaged, {changed}, pairOnly, kPath, kFour, "",
       {kRestore, kLetGo},
       [&] {
         std::filesystem::remove(copy);
         std::ofstream(copy, std::ios::binary) << old;
       },
       "The copy is no longer as it was when this was asked, so nothing was done.\n\n" + changed + kFourChoices},
      {"a copy edited while the box waited", [] {}, damaged, {changed}, pairOnly, kPath, kFour, "", {kRestore, kLetGo},
       [&] { std::ofstream(copy, std::ios::binary | std::ios::in) << "edited"; },
       "The copy is no longer as it was when this was asked, so nothing was done.\n\n" + CopyChangedSince(path, copy) +
           kChoicesWithoutRestore},
      {"an open during another instance's judgement", [] {}, damaged, {changed}, pairOnly, kPath, kFour, "",
       {kRestore, kOpenAsItIs}, nullptr, "",
       [&] {
         return std::make_unique<AnotherInstance>([](const std::function<void()>& pause) {
           platform::SetJudgementPause(pause);
           return platform::JudgeCopiesLeftBySaves().size() == 1 ? 0 : 1;
         });
       }},
      {"an open during another instance's Restore", [] {}, damaged, {changed}, pairOnly, kPath, {}, "", {}, nullptr,
       "",
       [&] {
         return std::make_unique<AnotherInstance>([&](const std::function<void()>& pause) {
           const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
           if (!left) return 2;
           platform::InPlaceFileCalls calls;
           calls.stage = [&](platform::InPlaceStage stage) {
             if (stage == platform::InPlaceStage::kReserved) pause();
           };
           platform::SetInPlaceFileCalls(calls);
           return platform::RestoreKeptCopy(*left) ? 0 : 1;
         });
       }},
  };
  auto userFolderNames = [this] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::string waitLine = path + " is in use by another program: the open waits for it to be done, 15 seconds at most.";
  bool killedOnce = false;
  std::filesystem::perms copyPerms{}, recordPerms{};
  for (const Sequence& sequence : sequences) {
    std::vector<int> tries = !sequence.tries.empty() ? sequence.tries
                             : sequence.offers.empty() ? std::vector<int>{kOpenAsItIs}
                                                       : sequence.offers;
    for (const int choice : tries) {
      SCOPED_TRACE(std::string(sequence.name) + ", choice " + kChoiceButtons[choice]);
      {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << old;
      }
      ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
      if (!killedOnce) {
        // The first row kills a save in the middle of its write; what it left
        // is the file damaged in place, the copy of the old content and the
        // record naming the file by its identity, which the other rows make
        // without a process of their own to kill.
        KillSave(path, content, {});
        killedOnce = true;
        ASSERT_TRUE(ReadFile(copy) == old);
        // Ended as it was about to write again: the mark says so, with the
        // file's change time of its last write.
        ASSERT_EQ(ReadFile(record), qeltest::RecordText(old, content, path, true));
        ASSERT_EQ(userFolderNames(), pairOnly);
        copyPerms = std::filesystem::status(copy).permissions();
        recordPerms = std::filesystem::status(record).permissions();
      } else {
        {
          std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << damaged;
        }
        std::ofstream(copy, std::ios::binary) << old;
        std::ofstream(record, std::ios::binary) << qeltest::RecordText(old, content, path);
        std::filesystem::permissions(copy, copyPerms);
        std::filesystem::permissions(record, recordPerms);
      }
      ASSERT_TRUE(ReadFile(path) == damaged);
      sequence.after();
      const std::string opened = sequence.open == kSecond       ? second
                                 : sequence.open == kMovedAside ? aside
                                                                : path;
      EXPECT_TRUE(ReadFile(opened) == sequence.file) << "the file holds " << ReadFile(opened).size() << " bytes";
      struct stat openedInfo {};
      struct stat secondInfo {};
      const bool secondIsOpened = stat(opened.c_str(), &openedInfo) == 0 && stat(second.c_str(), &secondInfo) == 0 &&
                                  openedInfo.st_ino == secondInfo.st_ino && opened != second;

      // The next start.
      std::vector<std::string> said;
      for (const std::string& line : NextStartLog(platform::kLanguageEnglishUs)) {
        if (line.find(path) != std::string::npos || line.find(".before-save-") != std::string::npos) {
          said.push_back(line);
        }
      }
      EXPECT_EQ(said, sequence.startSays);
      EXPECT_EQ(userFolderNames(), sequence.folderAfter);

      // The open, through the Open action's dialog, then the file-format dialog.
      CreateForm(FileFormat);
      std::memset(codeBuffer, 0xEE, 0x20000);
      ui.ClearMessages();
      MainForm->RichEdit2->Clear();
      const bool asks = !sequence.offers.empty();
      const int index = static_cast<int>(std::find(sequence.offers.begin(), sequence.offers.end(), choice) -
                                         sequence.offers.begin());
      if (asks) {
        if (sequence.whileAsked) {
          ui.AnswerMessage(ui::mrCustom + index, sequence.whileAsked);
        } else {
          ui.AnswerMessage(ui::mrCustom + index);
        }
        if (choice == kLetGo || (choice == kRestore && !sequence.asksFirst.empty())) ui.AnswerMessage(ui::mrYes);
        if (!sequence.askedAgain.empty()) {
          ui.AnswerMessage(ui::mrCustom + (sequence.askedAgain.ends_with(kFourChoices) ? 3 : 2));  // Cancel
        }
      }
      const bool loads = sequence.open != kNothing && (!asks || (choice != kCancel && sequence.askedAgain.empty()));
      if (loads) {
        ui.ExpectModal("FileFormat", [](ui::Form& form) { static_cast<TFileFormat&>(form).suiButtonOK->Click(); });
      }
      std::unique_ptr<AnotherInstance> other;
      if (sequence.during) {
        other = sequence.during();
        ASSERT_TRUE(other->Stopped());
        ui.SetPaintObserver([&other] { other->GoOn(); });
      }
      if (sequence.open != kNothing) {
        ui.AnswerFileDialog(opened);
        MainForm->ToolOpen->Execute();
        EXPECT_TRUE(ui.ScriptConsumed());
      }
      if (other) {
        ui.SetPaintObserver(nullptr);
        EXPECT_EQ(other->Ended(), 0) << "the other instance's work failed";
        const std::vector<std::string> log = LogLines();
        EXPECT_NE(std::find(log.begin(), log.end(), waitLine), log.end()) << "the open did not wait";
      }
      const std::vector<ui::ScriptedBackend::RecordedMessage>& messages = ui.Messages();
      std::vector<std::string> left = sequence.folderAfter;
      std::string now = sequence.file;
      if (!asks) {
        for (const auto& message : messages) EXPECT_TRUE(message.request.customButtons.empty()) << message.request.text;
        if (sequence.during) {  // the other instance restored the file
          now = old;
          left.clear();
        }
      } else {
        ASSERT_GE(messages.size(), 1u) << "the open offered nothing";
        const ui::MessageRequest& box = messages[0].request;
        const std::string named = !sequence.box.empty() ? sequence.box
                                  : sequence.open == kPath ? changed
                                                           : WordsOf(NeitherContent(opened), KeptWhole(copy));
        const std::string choices = sequence.offers == kFour    ? kFourChoices
                                    : sequence.offers == kThree ? kChoicesWithoutRestore
                                    : sequence.box.find("its name holds no file") != std::string::npos
                                        ? kChoicesForAnUnreadCopy
                                        : kChoicesForAMissingCopy;
        EXPECT_EQ(box.text, named + choices);
        std::vector<std::string> buttons;
        for (const int offered : sequence.offers) buttons.push_back(kChoiceButtons[offered]);
        EXPECT_EQ(box.customButtons, buttons);
        const int asItIs = static_cast<int>(std::find(sequence.offers.begin(), sequence.offers.end(), kOpenAsItIs) -
                                            sequence.offers.begin());
        EXPECT_EQ(box.defaultResult, ui::mrCustom + asItIs) << "Enter does not open the file as it is";
        EXPECT_EQ(box.escapeResult, ui::mrCustom + static_cast<int>(sequence.offers.size()) - 1)
            << "Escape and the frame do not cancel";
        size_t next = 1;
        if (choice == kRestore && !sequence.asksFirst.empty()) {
          ASSERT_GE(messages.size(), 2u);
          EXPECT_EQ(messages[1].request.text, sequence.asksFirst);
          EXPECT_EQ(messages[1].request.defaultResult, ui::mrNo) << "Enter puts the copy over the saved content";
          next = 2;
        }
        if (choice == kLetGo) {
          ASSERT_GE(messages.size(), 2u);
          EXPECT_EQ(messages[1].request.text,
                    "Delete " + copy + "? The content the save began from, which it holds, cannot be restored afterwards.");
          EXPECT_EQ(messages[1].request.defaultResult, ui::mrNo) << "Enter deletes the copy";
          next = 2;
        }
        if (!sequence.askedAgain.empty()) {
          ASSERT_EQ(messages.size(), next + 1) << "the box did not ask again";
          EXPECT_EQ(messages[next].request.text, sequence.askedAgain);
          now = ReadFile(opened);  // what another instance made of it meanwhile
          if (sequence.name == std::string("Restore after another instance's save finished while the box waited")) {
            EXPECT_EQ(now, "another instance's");
          } else if (sequence.name ==
                     std::string("Restore after another instance saved what the killed save meant to write")) {
            EXPECT_TRUE(now == content);
          } else {
            EXPECT_TRUE(now == sequence.file) << "the file was written";
          }
        } else if (choice == kRestore) {
          now = old;
        }
        if (sequence.askedAgain.empty() && (choice == kRestore || choice == kLetGo)) {
          std::erase_if(left, [&](const std::string& name) { return name == copyName || name == copyName + ".path"; });
          const std::vector<std::string> log = LogLines();
          const std::string done =
              choice == kRestore
                  ? opened + ": the content the save begun at 2024-05-06 07:08:09 began from was put back from " + copy +
                        ", and that copy was deleted."
                  : opened + ": the copy of the content the save begun at 2024-05-06 07:08:09 began from, " + copy +
                        ", was deleted; that content is no longer kept.";
          EXPECT_NE(std::find(log.begin(), log.end(), done), log.end()) << "the log does not say what was done";
        }
      }
      EXPECT_TRUE(ReadFile(opened) == now) << "the file holds " << ReadFile(opened).size() << " bytes";
      if (choice == kRestore && asks && sequence.askedAgain.empty() && secondIsOpened) {
        EXPECT_TRUE(ReadFile(second) == old) << "the second name shows another file";
      }
      if (sequence.open != kNothing) {
        EXPECT_EQ(std::memcmp(codeBuffer, now.data(), std::min<size_t>(now.size(), 0x20000)) == 0, loads)
            << "what was loaded";
      }
      if (sequence.open != kNothing) {
        EXPECT_EQ(userFolderNames(), left);
      }
      for (const std::string& name : userFolderNames()) std::filesystem::remove(userFolder + name);
      for (const std::string& file : {path, second, aside, away}) std::filesystem::remove(file);
    }
  }
}

// Every way the program opens a file asks first, before the file is read or
// any other dialog shows, in the program's language: a data file through the
// file-format dialog, the data area's file, a JEDEC file, a project from Open
// project, an entry of the recent list. Cancel opens nothing; Let go answered
// No comes back to the choices.
TEST_F(SavingTest, EveryWayOfOpeningAFileASaveDidNotFinishWithAsksFirst) {
  const struct {
    const char* name;
    int language;
    std::function<void(const std::string& path)> open;
  } ways[] = {
      {"image.bin", 0, [](const std::string& path) { LoadFileByExtension(*MainForm, path, 0); }},
      {"data.bin", 1,
       [this](const std::string& path) {
         deviceOut[DeviceOutDataStart] = 0x100;
         deviceOut[DeviceOutDataLength] = 0x100;
         ui.AnswerFileDialog(path);
         MainForm->LoadData->Execute();
       }},
      {"logic.jed", 1,
       [](const std::string& path) {
         deviceOut[DeviceOutBufferMode] = BufferJedecText;
         LoadFileByExtension(*MainForm, path, 0);
       }},
      {"work.qel", 0,
       [this](const std::string& path) {
         ui.AnswerFileDialog(path);
         MainForm->OpenPrj->Execute();
       }},
      {"recent.hex", 1, [](const std::string&) { MainForm->Nf1->Execute(); }},
  };
  CreateForm(FileFormat);
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    languageFlag = way.language;
    deviceOut[DeviceOutBufferMode] = BufferBytes;
    const std::string path = folder + "/" + way.name;
    const std::string old = std::string(way.name) == "work.qel" ? std::string(kProjectHeader) + "\n" + std::string(5000, 'o')
                                                               : std::string(5000, 'o');
    {
      std::ofstream(path, std::ios::binary) << old;
    }
    ASSERT_EQ(link(path.c_str(), (folder + "/second").c_str()), 0);
    KillSave(path, std::string(6000, 'n'), {});
    const std::string copy = userFolder + way.name + ".before-save-" + qeltest::kCopyMomentText;
    const std::string file = ReadFile(path);
    if (std::string(way.name) == "recent.hex") recentList[0] = path;
    const std::vector<std::string> recent(std::begin(recentList), std::end(recentList));
    const std::string caption = MainForm->Caption();
    std::memset(codeBuffer, 0xEE, 0x10000);
    ui.ClearMessages();
    ui.AnswerMessage(ui::mrCustom + kLetGo);
    ui.AnswerMessage(ui::mrNo);
    ui.AnswerMessage(ui::mrCustom + kCancel);
    way.open(path);
    EXPECT_TRUE(ui.ScriptConsumed());
    EXPECT_TRUE(ui.ModalForms().empty() || ui.ModalForms().back() != "FileFormat") << "a dialog showed";
    const bool chinese = way.language == 1;
    ASSERT_EQ(ui.Messages().size(), 3u);
    for (const size_t box : {size_t{0}, size_t{2}}) {
      EXPECT_EQ(ui.Messages()[box].request.text,
                KeptCopyWords(Found::kLeft, path, copy, chinese) + KeptCopyChoices(chinese));
      EXPECT_EQ(ui.Messages()[box].request.customButtons, chinese ? kChoiceButtonsChinese : kChoiceButtons);
    }
    EXPECT_EQ(ui.Messages()[1].request.text,
              chinese ? "删除 " + copy + "？删除后，其中保存的那次保存开始时的内容将无法恢复。"
                      : "Delete " + copy + "? The content the save began from, which it holds, cannot be restored "
                                           "afterwards.");
    // Nothing was opened, read or changed.
    EXPECT_TRUE(ReadFile(path) == file);
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(codeBuffer[0], 0xEE);
    EXPECT_EQ(std::vector<std::string>(std::begin(recentList), std::end(recentList)), recent);
    EXPECT_EQ(MainForm->Caption(), caption);
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
    std::filesystem::remove(path);
    std::filesystem::remove(folder + "/second");
  }
}

// A save that meets another program holding its file (another instance in the
// middle of saving it, with a flock; any program with a lock of lockf) says at
// once, in the log, that the file is in use and that the save waits, and how
// long at most, before the window paints again; it waits, the window painted
// between every two tries of the locks; when the other does not let go in
// time, the save, after a few tries, says that the file is in use, in the
// program's language, and the file is as the other left it. A restore from
// the box of an open, which meets a lock of lockf taken while the box was up,
// says so of the restore (on a test's clock), then that the file cannot be
// restored as it is in use; the file and its copy stay.
TEST_F(SavingTest, ASaveThatWaitsForAnotherProgramKeepsPaintingAndSaysWhy) {
  using namespace std::chrono_literals;
  codeLastAddress = 0xFFF;
  const std::string path = folder + "/image.BIN";
  {
    std::ofstream(path, std::ios::binary) << "the other program's";
  }
  platform::SetSaveLockWait(1400ms);
  for (const bool lockf : {false, true}) {
    qeltest::LockHeldElsewhere other(path, lockf ? qeltest::LockHeldElsewhere::kLockf : qeltest::LockHeldElsewhere::kFlock);
    ASSERT_TRUE(other.Held());
    for (int language : {0, 1}) {
      SCOPED_TRACE(std::string(lockf ? "lockf" : "flock") + (language ? ", Chinese" : ", English"));
      languageFlag = language;
      ui.ClearMessages();
      MainForm->RichEdit2->Clear();
      // What happened during the save, as qeltest::ReadSaveWaitOrder reads it:
      // a line that came to the log is noted at the next try or painting.
      std::string events;
      size_t lines = 0;
      const auto note = [&](char event) {
        for (const size_t now = LogLines().size(); lines < now; ++lines) events += 'L';
        events += event;
      };
      platform::SetLockTryObserver([&] { note('T'); });
      ui.SetPaintObserver([&] { note('P'); });
      struct Unobserve {
        ui::ScriptedBackend& backend;
        ~Unobserve() {
          platform::SetLockTryObserver({});
          backend.SetPaintObserver({});
        }
      } unobserve{ui};
      SaveOver(path, 1, false);
      EXPECT_EQ(ReadFile(path), "the other program's");
      EXPECT_EQ(LogLines(), std::vector<std::string>{
                                language == 0
                                    ? path + " is in use by another program: the save waits for it to be done, 2 "
                                             "seconds at most."
                                    : path + " 正被另一个程序使用：保存将等它用完，最多等待 2 秒。"});
      ASSERT_EQ(ui.Messages().size(), 2u);  // the replace question, then the failure
      EXPECT_EQ(ui.Messages()[1].request.text,
                language == 0 ? "Can not write the file! The file is in use by another program: try again once it is "
                                "done with it. "
                              : "不能写文件!文件正被另一个程序使用：请等它用完后再试。");
      const qeltest::SaveWaitOrder order = qeltest::ReadSaveWaitOrder(events);
      EXPECT_EQ(order.told, 1) << events;
      EXPECT_TRUE(order.toldAtOnce) << "the wait was not shown as soon as the lock was found held: " << events;
      EXPECT_TRUE(order.paintedBetweenTries) << "the window was not painted between two tries of the locks: " << events;
      EXPECT_GE(order.tries, 3) << "the save gave up before it tried a few times: " << events;
    }
    EXPECT_TRUE(other.LetGo());
  }

  CreateForm(FileFormat);
  const std::string kept = folder + "/kept.bin";
  {
    std::ofstream(kept, std::ios::binary) << std::string(40000, 'o');
  }
  ASSERT_EQ(link(kept.c_str(), (folder + "/second.bin").c_str()), 0);
  KillSave(kept, std::string(10000, 'n'), {});
  const std::string damaged = ReadFile(kept);
  for (int language : {0, 1}) {
    SCOPED_TRACE(language ? "a restore, Chinese" : "a restore, English");
    languageFlag = language;
    ui.ClearMessages();
    MainForm->RichEdit2->Clear();
    std::optional<qeltest::LockHeldElsewhere> other;
    ui.AnswerMessage(ui::mrCustom + kRestore, [&] { other.emplace(kept, qeltest::LockHeldElsewhere::kLockf); });
    {
      qeltest::FakeClock clock(0);
      LoadFileByExtension(*MainForm, kept, 0);
    }
    ASSERT_TRUE(other && other->Held());
    EXPECT_EQ(LogLines(), std::vector<std::string>{
                              language == 0
                                  ? kept + " is in use by another program: the restore waits for it to be done, 2 "
                                           "seconds at most."
                                  : kept + " 正被另一个程序使用：恢复将等它用完，最多等待 2 秒。"});
    ASSERT_EQ(ui.Messages().size(), 2u);  // the box, then the failure
    EXPECT_EQ(ui.Messages()[1].request.text,
              language == 0 ? "Can not restore the file! The file is in use by another program: try again once it "
                              "is done with it. "
                            : "不能恢复文件!文件正被另一个程序使用：请等它用完后再试。");
    EXPECT_TRUE(ReadFile(kept) == damaged) << "the file changed";
    EXPECT_EQ(CopiesOfOldContent().size(), 1u) << "the copy is gone";
    EXPECT_TRUE(other->LetGo());
  }
}

TEST_F(SavingTest, FuseMapIsSavedAsJedecFile) {
  deviceOut[DeviceOutBufferMode] = BufferFuseMap;
  fuseMapInfo.fuseCount = 2194;
  fuseMapInfo.rowLength = 32;
  fuseMapInfo.rowCount = 64;
  for (int i = 0; i < 2194; ++i) codeBuffer[i] = (i % 5 == 0) ? '1' : '0';
  const std::string fuses(reinterpret_cast<const char*>(codeBuffer), 2194);
  SaveFromMenu(folder + "/logic", 1);  // the type does not matter for a fuse map
  const std::string path = folder + "/logic.JED";
  EXPECT_EQ(MainForm->dataFilePath, path);
  EXPECT_EQ(ReadFile(path), BuildJedecText(fuseMapInfo));
  std::memset(codeBuffer, 'x', 4096);
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(codeBuffer), 2194), fuses);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(SavingTest, JedecPaneIsSavedAsPlainTextWithCrLf) {
  deviceOut[DeviceOutBufferMode] = BufferJedecText;
  const std::vector<std::string> lines = {"N Qelmar Ver 3.xxx", "L000000 1010*", "L000004 0110*", "C0000"};
  MainForm->RichEdit4->SetLines(lines);
  SaveFromMenu(folder + "/cpld", 2);
  const std::string path = folder + "/cpld.JED";
  EXPECT_EQ(ReadFile(path), "N Qelmar Ver 3.xxx\r\nL000000 1010*\r\nL000004 0110*\r\nC0000\r\n");
  MainForm->RichEdit4->Clear();
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_EQ(MainForm->RichEdit4->LineTexts(), lines);
}

TEST_F(SavingTest, ExtensionReplacement) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.hex", "a.BIN"}, {"a", "a.BIN"}, {"dir.x/a", "dir.x/a.BIN"}, {"c:\\w.d\\a", "c:\\w.d\\a.BIN"}, {"a.", "a.BIN"}};
  for (const auto& [path, replaced] : cases) EXPECT_EQ(ReplaceFileExtension(path, ".BIN"), replaced) << path;
}

}  // namespace
