// The router and the file-format dialog: routes by extension, what the dialog
// proposes, what its OK and Cancel do, and what a load changes in the window.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/jedec_fuse_map.h"
#include "app/messages.h"
#include "loader_test_support.h"
#include "support/fake_module.h"

namespace {

using loadertest::IntelRecord;
using loadertest::LoaderFixture;
using loadertest::Sequence;
using loadertest::SRecord;
using loadertest::Write;

class LoadFileTest : public LoaderFixture {
 protected:
  // What the dialog showed when it came up.
  struct Shown {
    int type = -1;
    bool modeVisible = false;
    std::string start;
    int fill = -1;
  };
  std::function<void(TFileFormat&)> Record(Shown& shown, std::function<void(TFileFormat&)> then = {}) {
    return [&shown, then](TFileFormat& dialog) {
      shown.type = dialog.suiComboBox1->ItemIndex();
      shown.modeVisible = dialog.ModeComboB->Visible();
      shown.start = dialog.Edit1->Text();
      shown.fill = dialog.RadioGroup3->ItemIndex();
      if (then) then(dialog);
    };
  }

  // The state the router must leave alone when nothing is loaded.
  struct WindowState {
    std::string caption;
    std::string dataFilePath;
    std::string loadExtension;
    int32_t loadOffset;
    int32_t modifiedFlags;
    std::vector<std::string> recent;
    std::vector<uint8_t> firstBytes;
  };
  static WindowState Capture() {
    return {MainForm->Caption(),
            MainForm->dataFilePath,
            MainForm->loadExtension,
            MainForm->loadOffset,
            modifiedFlags,
            std::vector<std::string>(std::begin(recentList), std::end(recentList)),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x20000)};
  }
  // A start confirmed with OK is kept even when the file then cannot be opened.
  static void ExpectUnchanged(const WindowState& before, bool startConfirmed = false) {
    const WindowState after = Capture();
    EXPECT_EQ(after.caption, before.caption);
    EXPECT_EQ(after.dataFilePath, before.dataFilePath);
    EXPECT_EQ(after.loadExtension, before.loadExtension);
    if (!startConfirmed) {
      EXPECT_EQ(after.loadOffset, before.loadOffset);
    }
    EXPECT_EQ(after.modifiedFlags, before.modifiedFlags);
    EXPECT_EQ(after.recent, before.recent);
    EXPECT_TRUE(after.firstBytes == before.firstBytes) << "the buffer changed";
  }
  // A state that a load would visibly change.
  static void PresetWindow() {
    MainForm->SetCaption("Qelmar Ver6.25");
    MainForm->dataFilePath = "earlier.bin";
    MainForm->loadExtension = ".BIN";
    MainForm->loadOffset = 0x40;
    modifiedFlags = 4;
  }
};

TEST_F(LoadFileTest, IntelHexFileThroughTheDialog) {
  const std::string path = WriteFile("image.hex", IntelRecord(0, 0x0000, {0x12, 0x34}) + ":00000001FF\r\n");
  Shown shown;
  AnswerFormatDialog(Record(shown));
  EXPECT_EQ(LoadFileByExtension(*MainForm, path, 0), 1);
  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_EQ(shown.type, FileTypeHex);
  EXPECT_FALSE(shown.modeVisible);
  EXPECT_EQ(shown.start, "00000");
  EXPECT_EQ(shown.fill, PreFillOnes);  // the dialog starts with "Fill by 'FF'"
  EXPECT_EQ(codeBuffer[0], 0x12);
  EXPECT_EQ(codeBuffer[1], 0x34);
  EXPECT_EQ(codeBuffer[2], 0xFF);
  EXPECT_EQ(MainForm->Caption(), path);
  EXPECT_EQ(MainForm->dataFilePath, path);
  EXPECT_EQ(MainForm->loadExtension, ".HEX");
  EXPECT_EQ(modifiedFlags, 1);
  EXPECT_EQ(MainForm->lastLoadedIndex, 1);
  EXPECT_EQ(viewStartAddress, 0);
  ASSERT_GT(MainForm->RichEdit1->LineCount(), 0);
  EXPECT_EQ(MainForm->RichEdit1->LineText(0).substr(0, 18), "  0000:  12 34 FF ");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
}

struct ProposalCase {
  const char* name;
  int type;
  bool modeVisible;
};

TEST_F(LoadFileTest, DialogProposesTheTypeOfTheExtension) {
  const ProposalCase cases[] = {
      {"a.hex", FileTypeHex, false},   {"a.HEX", FileTypeHex, false},   {"a.mhx", FileTypeMhx, false},
      {"a.bin", FileTypeBin, true},    {"a.cds", FileTypeCds, false},   {"a.s", FileTypeMotorola, false},
      {"a.s1", FileTypeMotorola, false}, {"a.S2", FileTypeMotorola, false}, {"a.s3", FileTypeMotorola, false},
      {"a.s19", FileTypeMotorola, false}, {"a.jedx", FileTypeJed, false}, {"a.svfx", FileTypeSvf, false},
      {"a.hexa", FileTypeHex, false},  {"a.dat", FileTypeBin, true},    {"noextension", FileTypeBin, true},
      {"a.srec", FileTypeBin, true},   {"a.s28", FileTypeBin, true},
  };
  for (const ProposalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Shown shown;
    CancelFormatDialog(Record(shown));
    LoadFileByExtension(*MainForm, folder + "/" + c.name, 0x1234);
    EXPECT_EQ(shown.type, c.type);
    EXPECT_EQ(shown.modeVisible, c.modeVisible);
    EXPECT_EQ(shown.start, "01234");
  }
  EXPECT_TRUE(ui.ScriptConsumed());
}

TEST_F(LoadFileTest, ExtensionOfFileType) {
  const std::pair<const char*, const char*> cases[] = {
      {".BIN   binary", ".BIN"}, {".S     Motorola", ".S"}, {".hex   Intel hex", ".HEX"}, {".S19", ".S19"},
      {".s1 x", ".S1"},        {"", ""},
  };
  for (const auto& [item, extension] : cases) EXPECT_EQ(ExtensionOfFileType(item), extension) << item;
}

TEST_F(LoadFileTest, DialogCaptionsFollowTheLanguage) {
  languageFlag = 1;
  AnswerFormatDialog([](TFileFormat& dialog) {
    EXPECT_EQ(dialog.Caption(), "文件格式");
    EXPECT_EQ(dialog.suiButtonOK->Caption(), "确 定");
    EXPECT_EQ(dialog.suiButton2->Caption(), "放 弃");
    EXPECT_EQ(dialog.RadioGroup3->Caption(), "预先填充方式");
    EXPECT_EQ(dialog.RadioGroup3->Items(), (std::vector<std::string>{"保留原来数据", "填充为'00'", "填充为'FF'"}));
    EXPECT_EQ(dialog.Label1->Caption(), "缓冲区开始地址(十六进制)");
  });
  LoadFileByExtension(*MainForm, WriteFile("x.hex", ""), 0);
  languageFlag = 0;
  AnswerFormatDialog([](TFileFormat& dialog) {
    EXPECT_EQ(dialog.Caption(), "File format");
    EXPECT_EQ(dialog.suiButtonOK->Caption(), "OK");
    EXPECT_EQ(dialog.suiButton2->Caption(), "Cancel");
    EXPECT_EQ(dialog.RadioGroup3->Items(),
              (std::vector<std::string>{"No clear ", "Fill by '00' ", "Fill by 'FF' "}));
    EXPECT_EQ(dialog.Label1->Caption(), "Buffer start(HEX) ");
  });
  LoadFileByExtension(*MainForm, WriteFile("x.hex", ""), 0);
  EXPECT_TRUE(ui.ScriptConsumed());
}

TEST_F(LoadFileTest, TheChosenTypeDecidesTheReader) {
  const std::string path = WriteFile("image.dat", SRecord('1', 0x0010, {0xAB, 0xCD}));
  AnswerFormatDialog([](TFileFormat& dialog) { dialog.suiComboBox1->Choose(FileTypeMotorola); });
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_EQ(MainForm->loadExtension, ".S");
  EXPECT_EQ(codeBuffer[0x10], 0xAB);
  EXPECT_EQ(codeBuffer[0x11], 0xCD);
}

struct DialogSplitCase {
  int item;
  std::vector<uint8_t> stored;
};

TEST_F(LoadFileTest, BinarySplitChosenInTheDialog) {
  const std::string path = WriteFile("image.bin", "\x01\x02\x03\x04\x05\x06\x07\x08");
  const DialogSplitCase cases[] = {
      {0, Sequence(8)},         {1, Sequence(8)},   // "Continuous" behaves as "Nomal"
      {2, {1, 3, 5, 7}},        {3, {2, 4, 6, 8}},  //
      {4, {1, 5}},              {5, {2, 6}},       {6, {3, 7}}, {7, {4, 8}},
  };
  for (const DialogSplitCase& c : cases) {
    SCOPED_TRACE(c.item);
    std::memset(codeBuffer, 0xA5, 0x100);
    AnswerFormatDialog([&c](TFileFormat& dialog) {
      dialog.ModeComboB->Choose(c.item);
      dialog.RadioGroup3->Choose(PreFillKeep);
      dialog.Edit1->SetText("00010");
    });
    LoadFileByExtension(*MainForm, path, 0);
    EXPECT_EQ(MainForm->loadOffset, 0x10);
    EXPECT_EQ(std::vector<uint8_t>(codeBuffer + 0x10, codeBuffer + 0x10 + c.stored.size()), c.stored);
    EXPECT_EQ(codeBuffer[0x10 + c.stored.size()], 0xA5);
    EXPECT_EQ(codeBuffer[0x0F], 0xA5);
  }
}

TEST_F(LoadFileTest, CdsFileLosesItsHeader) {
  const std::string path = WriteFile("image.cds", "\xAA\x55\x01\x02\x03\x04");
  Shown shown;
  AnswerFormatDialog(Record(shown));
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_EQ(shown.type, FileTypeCds);
  const uint8_t image[] = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(codeBuffer, image, sizeof image), 0);
  EXPECT_EQ(MainForm->RichEdit1->LineText(0).substr(0, 21), "  0000:  01 02 03 04 ");
}

struct OffsetCase {
  const char* text;
  int32_t offset;  // loadOffset afterwards; it was 0x40
};

TEST_F(LoadFileTest, BufferStartFromTheDialog) {
  const std::string path = WriteFile("image.bin", "\x11");
  const OffsetCase cases[] = {
      {"00100", 0x100},   {"ffffff", 0xFFFFFF}, {" 1f0 ", 0x1F0},
      // A text that does not parse, or a start past the buffer, keeps the old one.
      {"1000000", 0x40},  {"12G4", 0x40},        {"", 0x40},     {"-10", 0x40}, {"FFFFFFFFFFFFFFFFFF", 0x40},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.text);
    MainForm->loadOffset = 0x40;
    std::memset(codeBuffer, 0xA5, kCodeBufferSize);
    AnswerFormatDialog([&c](TFileFormat& dialog) {
      dialog.RadioGroup3->Choose(PreFillKeep);
      dialog.Edit1->SetText(c.text);
    });
    LoadFileByExtension(*MainForm, path, 0);
    EXPECT_EQ(MainForm->loadOffset, c.offset);
    EXPECT_EQ(codeBuffer[c.offset], 0x11);
  }
}

TEST_F(LoadFileTest, DialogChoicesPersist) {
  const std::string path = WriteFile("image.bin", "\x11");
  AnswerFormatDialog([](TFileFormat& dialog) {
    dialog.RadioGroup3->Choose(PreFillZero);
    dialog.ModeComboB->Choose(5);
  });
  LoadFileByExtension(*MainForm, path, 0);
  Shown shown;
  AnswerFormatDialog(Record(shown, [](TFileFormat& dialog) {
    EXPECT_EQ(dialog.ModeComboB->ItemIndex(), 5);
    EXPECT_EQ(dialog.splitMask, 3);
    EXPECT_EQ(dialog.splitMatch, 1);
  }));
  LoadFileByExtension(*MainForm, path, 0x200);
  EXPECT_EQ(shown.fill, PreFillZero);
  EXPECT_EQ(shown.start, "00200");  // the preset, not the last start
}

TEST_F(LoadFileTest, CancelChangesNothing) {
  const std::string path = WriteFile("image.hex", IntelRecord(0, 0, {1, 2, 3}));
  PresetWindow();
  const WindowState before = Capture();
  CancelFormatDialog([](TFileFormat& dialog) { dialog.Edit1->SetText("00100"); });
  EXPECT_EQ(LoadFileByExtension(*MainForm, path, 0), 1);
  ExpectUnchanged(before);
  EXPECT_EQ(FileFormat->chosenExtension, "");
}

TEST_F(LoadFileTest, ClosingTheDialogByItsFrameCancels) {
  const std::string path = WriteFile("image.hex", IntelRecord(0, 0, {1, 2, 3}));
  PresetWindow();
  const WindowState before = Capture();
  ui.ExpectModal("FileFormat", [](ui::Form& form) { form.CloseByFrame(); });
  LoadFileByExtension(*MainForm, path, 0);
  ExpectUnchanged(before);
}

TEST_F(LoadFileTest, CancelInTheOpenDialogLoadsNothing) {
  PresetWindow();
  const WindowState before = Capture();
  ui.CancelFileDialog();
  if (MainForm->OpenDialog->Execute()) LoadFileByExtension(*MainForm, MainForm->OpenDialog->fileName, 0);
  ExpectUnchanged(before);

  // A file chosen there goes through the format dialog.
  const std::string path = WriteFile("chosen.s19", SRecord('1', 0, {0x5A}));
  ui.AnswerFileDialog(path);
  AnswerFormatDialog();
  if (MainForm->OpenDialog->Execute()) LoadFileByExtension(*MainForm, MainForm->OpenDialog->fileName, 0);
  EXPECT_EQ(MainForm->dataFilePath, path);
  EXPECT_EQ(codeBuffer[0], 0x5A);  // at the start proposed in the dialog
  EXPECT_TRUE(ui.ScriptConsumed());
}

struct UnopenableCase {
  const char* name;
  const char* message;
};

TEST_F(LoadFileTest, AFileThatCannotBeOpenedChangesNothing) {
  const UnopenableCase cases[] = {
      {"missing.hex", "Can not open the file! "},
      {"missing.s19", "Can not open the file! "},
      {"missing.bin", "Can not open the file! "},
      {"missing.cds", "Can not open the file! "},
  };
  for (const UnopenableCase& c : cases) {
    SCOPED_TRACE(c.name);
    PresetWindow();
    const WindowState before = Capture();
    ui.ClearMessages();
    AnswerFormatDialog();
    LoadFileByExtension(*MainForm, folder + "/" + c.name, 0);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
    ExpectUnchanged(before, true);
  }
  languageFlag = 1;
  const std::pair<const char*, const char*> chinese[] = {
      {"missing.hex", "不能打开HEX文件!"}, {"missing.s", "不能打开S文件!"}, {"missing.bin", "不能打开Bin文件!"}};
  for (const auto& [name, message] : chinese) {
    ui.ClearMessages();
    AnswerFormatDialog();
    LoadFileByExtension(*MainForm, folder + "/" + name, 0);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{message});
  }
}

struct NothingLoadedCase {
  const char* name;
  std::string content;  // a folder of this name when null
  bool folder;
};

// The pre-fill chosen in the dialog does not blank the buffer, and nothing says
// that the file was loaded.
TEST_F(LoadFileTest, AFileFromWhichNoByteIsStoredChangesNothing) {
  const NothingLoadedCase cases[] = {
      {"empty.hex", "", false},
      {"words.hex", "nothing but words\r\n", false},
      {"damaged.hex", ":0100000041FF\r\n", false},
      {"folder.hex", "", true},
      {"garbage.s19", std::string("\x7F" "ELF\x02\x01\x01\x00Some bytes", 18), false},
      {"empty.s19", "", false},
      {"empty.bin", "", false},
      {"empty.cds", "", false},
      // A ".CDS" file too short for its format: a part of the header, the header alone.
      {"one.cds", "\x01", false},
      {"header.cds", "\xAA\x55", false},
  };
  for (const NothingLoadedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    if (c.folder) {
      std::filesystem::create_directory(path);
    } else {
      WriteFile(c.name, c.content);
    }
    PresetWindow();
    codeLastAddress = 0xFFFF;
    std::memset(codeBuffer, 0xA5, 0x20000);
    MainForm->lastLoadedIndex = 0x1234;
    const WindowState before = Capture();
    ui.ClearMessages();
    AnswerFormatDialog([](TFileFormat& dialog) {
      dialog.RadioGroup3->Choose(PreFillOnes);
      dialog.Edit1->SetText("00000");
    });
    LoadFileByExtension(*MainForm, path, 0);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"bad format!"});
    ExpectUnchanged(before, true);
    EXPECT_EQ(MainForm->lastLoadedIndex, 0x1234);
  }
  EXPECT_TRUE(ui.ScriptConsumed());
}

struct RefusedCase {
  const char* name;  // the extension routes the file
  int32_t mode;      // buffer mode of the chip
  std::string good;
  std::string bad;
  std::vector<std::string> messages;
  int split = 0;               // byte split chosen in the dialog
  const char* start = "00000";  // buffer start typed into the dialog
};

// A file the program refuses changes nothing: after a good file of its kind,
// a bad one, refused part-way or at its end, leaves the whole buffer byte for
// byte (the pre-fill chosen and the records read before the fault included),
// lastLoadedIndex, the fuse-map record, the JEDEC text, the caption, the recent
// list and the modified mark as the good file left them; the message is the
// reader's.
TEST_F(LoadFileTest, ARefusedLoadChangesNothing) {
  const std::vector<uint8_t> sixteen = Sequence(16, 0x40);
  std::string hugeText = "QF100*\r\n";
  hugeText.resize(kLargestJedecText + 1, '1');
  const std::string goodHex = IntelRecord(0, 0, {0xC1, 0xC2, 0xC3}) + ":00000001FF\r\n";
  const std::string goodSRecords = SRecord('1', 0, {0xC1, 0xC2, 0xC3}) + "S9030000FC\r\n";
  const std::string goodFuses = "*L0000 0101*C0000*";
  const std::string goodBinary = "\x01\x02\x03\x04\x05\x06\x07\x08";
  const RefusedCase cases[] = {
      {"lines.hex", BufferBytes, goodHex,
       IntelRecord(0, 0, sixteen) + IntelRecord(0, 0x10, sixteen) + IntelRecord(0, 0x20, sixteen, "") +
           IntelRecord(0, 0x30, sixteen) + IntelRecord(0, 0x40, sixteen),
       {"bad format!"}},
      {"together.hex", BufferBytes, goodHex,
       IntelRecord(0, 0, {1, 2}) + IntelRecord(0, 2, {3}, "") + IntelRecord(0, 4, {5}), {"bad format!"}},
      {"checksum.hex", BufferBytes, goodHex,
       IntelRecord(0, 0, {1, 2}) + IntelRecord(0, 2, {3}) + ":0100030041FF\r\n" + IntelRecord(0, 4, {5}),
       {"bad format!"}},
      {"type6.hex", BufferBytes, goodHex, IntelRecord(0, 0, {1, 2, 3}) + IntelRecord(6, 0, {0}), {"bad format!"}},
      {"empty04.hex", BufferBytes, goodHex,
       IntelRecord(0, 0, sixteen) + ":00000004FC\r\n" + IntelRecord(0, 0x10, sixteen), {"bad format!"}},
      {"garbled.mhx", BufferBytes, goodHex, IntelRecord(0, 0, sixteen) + ":00\r\n" + IntelRecord(0, 0x10, sixteen),
       {"bad format!"}},
      {"far.hex", BufferBytes, goodHex,
       IntelRecord(0, 0, sixteen) + IntelRecord(4, 0, {0x01, 0x01}) + IntelRecord(0, 0, {1}), {"Too big file! "}},
      {"end.hex", BufferBytes, goodHex, IntelRecord(0, 0x00E0, sixteen) + IntelRecord(0, 0x00F8, sixteen),
       {"Too big file!"}, 0, "FFFF00"},
      {"checksum.s19", BufferBytes, goodSRecords,
       SRecord('1', 0, {1, 2, 3}) + "S1040004FF00\r\n" + SRecord('1', 4, {5}), {"bad format!"}},
      {"far.s3", BufferBytes, goodSRecords, SRecord('3', 0x10, sixteen) + SRecord('3', 0x01000002, {2}),
       {"Too big file! "}},
      {"end.s2", BufferBytes, goodSRecords, SRecord('2', 0xE0, sixteen) + SRecord('2', 0xF8, sixteen),
       {"Too big file!"}, 0, "FFFF00"},
      {"end.bin", BufferBytes, goodBinary, std::string(0x101, '\x77'), {"Too big file!"}, 0, "FFFF00"},
      {"half.bin", BufferBytes, goodBinary, std::string(0x202, '\x77'), {"Too big file!"}, 3, "FFFF00"},
      {"quarter.bin", BufferBytes, goodBinary, std::string(0x404, '\x77'), {"Too big file!"}, 7, "FFFF00"},
      {"end.cds", BufferBytes, "\xAA\x55\x01\x02\x03", std::string(0x103, '\x77'), {"Too big file!"}, 0, "FFFF00"},
      {"other.jed", BufferFuseMap, goodFuses, "*QF100*L0000 1111*C0000*", {"bad format!"}},
      {"beyond.jed", BufferFuseMap, goodFuses, "*L3000 1111*C0000*", {"bad format!"}},
      {"huge.JED", BufferJedecText, "QF100*\r\nL0000 0101*\r\n", hugeText, {"Too big file! "}},
  };
  std::vector<uint8_t> buffer(kCodeBufferSize);
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    deviceOut[DeviceOutBufferMode] = static_cast<uint32_t>(c.mode);
    fuseMapInfo = FuseMapInfo{};
    fuseMapInfo.fuseCount = 2194;
    fuseMapInfo.rowLength = 32;
    fuseMapInfo.rowCount = 64;
    // The pre-fill covers the code area, and a data area at the end of the
    // buffer for the files loaded there.
    const bool atEnd = std::string(c.start) != "00000";
    codeLastAddress = 0xFFFF;
    deviceOut[DeviceOutDataStart] = atEnd ? 0xFFFF00 : 0;
    deviceOut[DeviceOutDataLength] = atEnd ? 0x100 : 0;
    std::memset(codeBuffer, 0x5A, kCodeBufferSize);
    // The good file is loaded over 00, the bad one over FF.
    auto answer = [this, &c](int fill) {
      if (c.mode != BufferBytes) return;
      AnswerFormatDialog([&c, fill](TFileFormat& dialog) {
        dialog.ModeComboB->Choose(c.split);
        dialog.RadioGroup3->Choose(fill);
        dialog.Edit1->SetText(c.start);
      });
    };
    const std::string good = WriteFile(std::string("good") + c.name, c.good);
    answer(PreFillZero);
    LoadFileByExtension(*MainForm, good, 0);
    ASSERT_EQ(MainForm->Caption(), good);
    ASSERT_TRUE(MessageTexts().empty());

    std::memcpy(buffer.data(), codeBuffer, kCodeBufferSize);
    const int32_t lastLoaded = MainForm->lastLoadedIndex;
    const FuseMapInfo fuses = fuseMapInfo;
    const std::vector<std::string> jedec = MainForm->RichEdit4->LineTexts();
    const std::vector<std::string> recent(std::begin(recentList), std::end(recentList));
    const std::string bad = WriteFile(c.name, c.bad);
    answer(PreFillOnes);
    LoadFileByExtension(*MainForm, bad, 0);
    EXPECT_TRUE(ui.ScriptConsumed());
    EXPECT_EQ(MessageTexts(), c.messages);
    EXPECT_TRUE(BufferEquals(buffer));
    EXPECT_EQ(MainForm->lastLoadedIndex, lastLoaded);
    EXPECT_EQ(std::memcmp(&fuseMapInfo, &fuses, sizeof fuses), 0);
    EXPECT_EQ(MainForm->RichEdit4->LineTexts(), jedec);
    EXPECT_EQ(MainForm->Caption(), good);
    EXPECT_EQ(std::vector<std::string>(std::begin(recentList), std::end(recentList)), recent);
    EXPECT_EQ(MainForm->dataFilePath, good);
    EXPECT_EQ(modifiedFlags, 1);
    ui.ClearMessages();
  }
}

// A refused load puts back every page it wrote, however many: the first few
// kept in a small store, the others in room for every page.
TEST_F(LoadFileTest, ARefusedLoadPutsBackEveryPageItWrote) {
  for (int64_t i = 0; i < 0x40000; ++i) codeBuffer[i] = static_cast<uint8_t>(i * 31 + i / 4096);
  const std::vector<uint8_t> before = Snapshot();
  for (const int pages : {1, 16, 17, 40}) {
    SCOPED_TRACE(pages);
    std::string text;
    for (int page = 0; page < pages; ++page) {
      const unsigned address = static_cast<unsigned>(page) * 0x1000 + 0x10;
      text += IntelRecord(4, 0, {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16)});
      text += IntelRecord(0, address & 0xFFFF, Sequence(16, page));
    }
    text += ":0100030041FF\r\n";  // a record whose checksum does not add up
    for (const int fill : {PreFillKeep, PreFillOnes}) {
      AnswerFormatDialog([fill](TFileFormat& dialog) { dialog.RadioGroup3->Choose(fill); });
      LoadFileByExtension(*MainForm, WriteFile("pages.hex", text), 0);
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{"bad format!"});
      EXPECT_TRUE(BufferEquals(before));
      ui.ClearMessages();
    }
  }
}

TEST_F(LoadFileTest, AJedecTextLargerThanTheBoundIsRefused) {
  deviceOut[DeviceOutBufferMode] = BufferJedecText;
  MainForm->RichEdit4->SetLines({"QF100*", "L0000 0101*"});
  std::string text = "QF100*\r\n";
  text.resize(kLargestJedecText + 1, '0');
  const std::string path = WriteFile("huge.JED", text);
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Too big file! "});
  EXPECT_EQ(MainForm->RichEdit4->LineTexts(), (std::vector<std::string>{"QF100*", "L0000 0101*"}));
  // At the bound it is read.
  text.resize(kLargestJedecText);
  WriteFile("huge.JED", text);
  ui.ClearMessages();
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(MainForm->RichEdit4->LineText(0), "QF100*");
  EXPECT_EQ(MainForm->RichEdit4->LineText(1).size(), kLargestJedecText - 8);
}

TEST_F(LoadFileTest, SvfFilesAreAcceptedWithoutLoading) {
  const std::string path = WriteFile("test.svf", "whatever");
  PresetWindow();
  const WindowState before = Capture();
  EXPECT_EQ(LoadFileByExtension(*MainForm, path, 0), 1);
  EXPECT_TRUE(ui.ModalForms().empty());
  EXPECT_EQ(MainForm->dataFilePath, path);
  EXPECT_EQ(MainForm->Caption(), before.caption);
  EXPECT_EQ(modifiedFlags, before.modifiedFlags);
  EXPECT_TRUE(std::vector<uint8_t>(codeBuffer, codeBuffer + 0x20000) == before.firstBytes);
}

TEST_F(LoadFileTest, JedecFileNeedsAFuseMapOrTextChip) {
  const std::string path = WriteFile("logic.jed", "QF100*\r\nL0000 0101*\r\n");
  deviceOut[DeviceOutBufferMode] = BufferBytes;
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_TRUE(ui.ModalForms().empty());
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Select device first and then load file!"});
  languageFlag = 1;
  ui.ClearMessages();
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"要先选择器件，然后打开文件!"});
}

// A fuse map stays as it was when the file gave none of its fuses: garbage, or
// a text without an L field, is no JEDEC file.
TEST_F(LoadFileTest, JedecFileWithoutFusesLeavesTheFuseMap) {
  std::string garbage(64 * 1024, '\0');
  uint32_t seed = 7;
  for (char& c : garbage) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
    if (c == '*') c = '+';  // no field can begin
  }
  const std::pair<const char*, std::string> cases[] = {
      {"garbage.jed", garbage},
      {"nolfield.jed", "QF2194*QP20*F0*G1*C0000*\r\n"},
      {"empty.jed", ""},
      {"outside.jed", "*L65000 0101*"},
  };
  deviceOut[DeviceOutBufferMode] = BufferFuseMap;
  fuseMapInfo.fuseCount = 2194;
  fuseMapInfo.rowLength = 32;
  fuseMapInfo.rowCount = 64;
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    for (int i = 0; i < 0x1000; ++i) codeBuffer[i] = (i % 3) ? '1' : '0';
    const std::vector<uint8_t> map(codeBuffer, codeBuffer + 0x1000);
    MainForm->RichEdit3->SetLines({"L0000 earlier map"});
    ui.ClearMessages();
    LoadFileByExtension(*MainForm, WriteFile(name, content), 0);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"bad format!"});
    EXPECT_TRUE(std::equal(map.begin(), map.end(), codeBuffer));
    EXPECT_EQ(MainForm->RichEdit3->LineTexts(), std::vector<std::string>{"L0000 earlier map"});
  }
  // A file with fuses still loads and shows them.
  ui.ClearMessages();
  LoadFileByExtension(*MainForm, WriteFile("good.jed", "*L0000 0101*C0000*"), 0);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(std::string(codeBuffer, codeBuffer + 6), "010100");
  EXPECT_EQ(MainForm->RichEdit3->LineText(0).substr(0, 12), "L0000 010100");
}

TEST_F(LoadFileTest, JedecTextGoesIntoItsPane) {
  const std::string path = WriteFile("cpld.JED", "QF100*\r\nL0000 0101*\r\n");
  deviceOut[DeviceOutBufferMode] = BufferJedecText;
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_TRUE(ui.ModalForms().empty());
  EXPECT_EQ(MainForm->RichEdit4->LineText(0), "QF100*");
  EXPECT_EQ(MainForm->RichEdit4->LineText(1), "L0000 0101*");
}

// A JEDEC file names the window and heads the recent list as every other
// loaded file does; one that is refused or gives no fuse changes neither.
TEST_F(LoadFileTest, JedecFileSetsCaptionAndRecentListAsTheOtherLoads) {
  fuseMapInfo.fuseCount = 2194;
  fuseMapInfo.rowLength = 32;
  fuseMapInfo.rowCount = 64;
  const struct {
    const char* name;
    int32_t mode;
    const char* content;  // no file when null
    bool loads;
  } cases[] = {
      {"logic.jed", BufferFuseMap, "*L0000 0101*C0000*", true},
      {"cpld.JED", BufferJedecText, "QF100*\r\nL0000 0101*\r\n", true},
      {"bytes.jed", BufferBytes, "*L0000 0101*C0000*", false},
      {"nofuses.jed", BufferFuseMap, "QF2194*C0000*", false},
      {"missing.jed", BufferJedecText, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deviceOut[DeviceOutBufferMode] = static_cast<uint32_t>(c.mode);
    PresetWindow();
    const WindowState before = Capture();
    const std::string path = c.content ? WriteFile(c.name, c.content) : folder + "/" + c.name;
    LoadFileByExtension(*MainForm, path, 0);
    if (!c.loads) {
      ExpectUnchanged(before);
      continue;
    }
    EXPECT_EQ(MainForm->Caption(), path);
    EXPECT_EQ(recentList[0], path);
    EXPECT_EQ(MainForm->dataFilePath, path);
    EXPECT_EQ(modifiedFlags, 1);
  }
}

TEST_F(LoadFileTest, ProjectsGoToTheProjectReader) {
  const std::string path = WriteFile("work.qel", "Qel programmer project file Ver600\n");
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_TRUE(ui.ModalForms().empty());
  EXPECT_EQ(MainForm->loadExtension, ".QEL");
}

TEST_F(LoadFileTest, JedecOrSvfChosenInTheDialogLoadsNothing) {
  const std::string path = WriteFile("image.bin", "\x01\x02");
  for (int type : {FileTypeJed, FileTypeSvf}) {
    std::memset(codeBuffer, 0xA5, 0x100);
    AnswerFormatDialog([type](TFileFormat& dialog) { dialog.suiComboBox1->Choose(type); });
    LoadFileByExtension(*MainForm, path, 0);
    EXPECT_EQ(codeBuffer[0], 0xA5);
    EXPECT_EQ(codeBuffer[1], 0xA5);
    EXPECT_EQ(MainForm->Caption(), path);
    EXPECT_EQ(modifiedFlags, 1);
  }
}

TEST_F(LoadFileTest, DirectIntelHexLoadUsesTheLastBufferStart) {
  MainForm->dataFilePath = WriteFile("start.hex", IntelRecord(0, 0, {0x77}));
  MainForm->loadOffset = 0x300;
  MainForm->ScrollBar1->SetPosition(5);
  EXPECT_TRUE(LoadIntelHexFile(*MainForm));
  EXPECT_EQ(codeBuffer[0x300], 0x77);
  EXPECT_TRUE(ui.ModalForms().empty());
  EXPECT_EQ(MainForm->ScrollBar1->Position(), 5);  // the Intel HEX loader leaves the scroll bar

  MainForm->dataFilePath = WriteFile("start.s19", SRecord('1', 0, {0x66}));
  EXPECT_TRUE(LoadSRecordFile(*MainForm));
  EXPECT_EQ(codeBuffer[0x300], 0x66);
  EXPECT_EQ(MainForm->ScrollBar1->Position(), 0);
}

TEST_F(LoadFileTest, BinaryLoadSetsAnUnsetCodeEnd) {
  MainForm->dataFilePath = WriteFile("b.bin", std::string(0x30, '\x01'));
  MainForm->loadOffset = 0;
  codeLastAddress = 0;
  EXPECT_TRUE(LoadBinaryFile(*MainForm, 0, 0));
  EXPECT_EQ(MainForm->lastLoadedIndex, 0x2F);
  EXPECT_EQ(codeLastAddress, 0x2F);
  EXPECT_EQ(MainForm->ButtonCode->Caption(), "Code: 0000 ~ 002F");
}

// Bytes of a file that stand outside the chip's code and data areas are never
// written to the chip: every data reader says so once in the log, with the
// first of those buffer addresses and how many bytes lie there, and stores the
// file as it is.
TEST_F(LoadFileTest, DataPastTheChipIsSaidInTheLog) {
  struct Case {
    const char* what;
    uint32_t codeLast, dataStart, dataLength;
    const char* name;
    std::string content;
    int32_t offset;
    std::vector<Write> stored;  // bytes the buffer holds afterwards
    const char* english;        // nullptr: no line
  };
  std::string binary(0x8100, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 13 + 5);
  auto part = [&binary](size_t from, size_t to) {
    return std::vector<uint8_t>(binary.begin() + static_cast<std::ptrdiff_t>(from),
                                binary.begin() + static_cast<std::ptrdiff_t>(to));
  };
  const Case cases[] = {
      {"Intel HEX across the end of the code", 0x7FFF, 0, 0, "a.hex",
       IntelRecord(0, 0x7FF0, Sequence(32)) + ":00000001FF\r\n", 0, {{0x7FF0, Sequence(32)}},
       "Data past the chip from 08000: 16 bytes, not written to the chip"},
      {"Intel HEX inside the chip", 0x7FFF, 0, 0, "b.hex", IntelRecord(0, 0x7FE0, Sequence(32)) + ":00000001FF\r\n", 0,
       {{0x7FE0, Sequence(32)}}, nullptr},
      {"Intel HEX, a record stored twice counts once", 0x7FFF, 0, 0, "c.hex",
       IntelRecord(0, 0x8000, Sequence(16)) + IntelRecord(0, 0x8008, Sequence(16, 0x40)) +
           IntelRecord(0, 0x8000, Sequence(16)) + ":00000001FF\r\n",
       0, {{0x8000, Sequence(16)}, {0x8010, Sequence(8, 0x48)}},
       "Data past the chip from 08000: 24 bytes, not written to the chip"},
      {"S-records far past the chip", 0x7FFF, 0, 0, "d.s19", SRecord('2', 0x10000, Sequence(4)) + "S9030000FC\r\n", 0,
       {{0x10000, Sequence(4)}}, "Data past the chip from 10000: 4 bytes, not written to the chip"},
      {"binary longer than the chip", 0x7FFF, 0, 0, "e.bin", binary, 0, {{0, part(0, binary.size())}},
       "Data past the chip from 08000: 256 bytes, not written to the chip"},
      {"binary at a buffer start near the end", 0x7FFF, 0, 0, "f.bin", std::string(16, '\x5A'), 0x7FF8,
       {{0x7FF8, std::vector<uint8_t>(16, 0x5A)}}, "Data past the chip from 08000: 8 bytes, not written to the chip"},
      // The two bytes freed at the top keep what they held, the pre-fill being "No clear".
      {".CDS: the image without its header", 0x7FFF, 0, 0, "g.cds", "\xAA\x55" + binary.substr(0, 0x8010), 0,
       {{0, part(0, 0x8010)}, {0x8010, part(0x800E, 0x8010)}},
       "Data past the chip from 08000: 16 bytes, not written to the chip"},
      {".CDS just filling the chip", 0x7FFF, 0, 0, "h.cds", "\xAA\x55" + binary.substr(0, 0x8000), 0,
       {{0, part(0, 0x8000)}, {0x8000, part(0x7FFE, 0x8000)}}, nullptr},
      {"between the code and the data area, and past the data area", 0x1FFF, 0x2100, 0x80, "i.hex",
       IntelRecord(0, 0x1FF0, Sequence(32)) + IntelRecord(0, 0x2100, Sequence(128)) +
           IntelRecord(0, 0x2180, Sequence(2)) + ":00000001FF\r\n",
       0, {{0x1FF0, Sequence(32)}, {0x2100, Sequence(128)}, {0x2180, Sequence(2)}},
       "Data past the chip from 02000: 18 bytes, not written to the chip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qeltest::FakeModule module;
    module.deviceOutWords[DeviceOutLastCodeIndex] = c.codeLast;
    module.deviceOutWords[DeviceOutDataStart] = c.dataStart;
    module.deviceOutWords[DeviceOutDataLength] = c.dataLength;
    module.Bind();
    std::memset(codeBuffer, 0xA5, 0x20000);
    std::vector<uint8_t> image(codeBuffer, codeBuffer + 0x20000);
    for (const Write& w : c.stored) std::copy(w.bytes.begin(), w.bytes.end(), image.begin() + w.address);
    for (const int language : {0, 1}) {
      languageFlag = language;
      std::memset(codeBuffer, 0xA5, 0x20000);
      ClearLog();
      ui.ClearMessages();
      AnswerFormatDialog([](TFileFormat& dialog) { dialog.RadioGroup3->Choose(PreFillKeep); });
      const std::string path = WriteFile(c.name, c.content);
      LoadFileByExtension(*MainForm, path, c.offset);
      EXPECT_TRUE(MessageTexts().empty());
      EXPECT_EQ(MainForm->Caption(), path);
      EXPECT_TRUE(std::equal(image.begin(), image.end(), codeBuffer)) << "the stored bytes differ";
      std::vector<std::string> expected;
      if (c.english) {
        std::string line = c.english;
        if (language) {
          // The same address and count in the Chinese text.
          const size_t from = line.find("from ") + 5;
          const std::string address = line.substr(from, line.find(':') - from);
          const std::string count = line.substr(line.find(": ") + 2, line.find(" bytes") - line.find(": ") - 2);
          line = "超出器件的数据从" + address + "起共" + count + "字节，不会写入器件";
        }
        expected.push_back(line);
      }
      EXPECT_EQ(LogLines(), expected);
    }
  }
  languageFlag = 0;

  // Without a chip there is nothing to be past.
  moduleEntry = nullptr;
  ClearLog();
  AnswerFormatDialog();
  LoadFileByExtension(*MainForm, WriteFile("j.bin", binary), 0);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(codeBuffer[0x8000], static_cast<uint8_t>(binary[0x8000]));
}

}  // namespace
