#include "app/data_file_saving.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "app/data_file_loading.h"
#include "app/jedec_fuse_map.h"
#include "app/leftovers_beside.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/project_files.h"
#include "app/shell_globals.h"
#include "app/user_folder_notes.h"
#include "platform/file_replacement.h"
#include "platform/paths.h"
#include "platform/unfinished_saves.h"
#include "ui/backend.h"

namespace {

constexpr int32_t kLastBufferIndex = kCodeBufferSize - 1;
constexpr int kHexRecordBytes = 32;

enum SaveType { SaveTypeBinary = 1, SaveTypeIntelHex = 2, SaveTypeJedec = 3 };

// The last code index a data file holds; -1 when the code area is empty.
int32_t LastSavedIndex() { return std::min(codeLastAddress, kLastBufferIndex); }

// The extension of a path as it is written (no case change); empty when none.
std::string RawFileExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t separator = path.find_last_of("\\/:");
  if (dot == std::string::npos || (separator != std::string::npos && separator > dot)) return {};
  return path.substr(dot);
}

// The type a name's extension stands for, in any letter case; 0 for a name
// without one of the three.
int SaveTypeOfName(const std::string& path) {
  const std::string extension = UpperFileExtension(path);
  if (extension == ".BIN") return SaveTypeBinary;
  if (extension == ".HEX") return SaveTypeIntelHex;
  if (extension == ".JED") return SaveTypeJedec;
  return 0;
}

bool WriteText(std::FILE* stream, const char* text, size_t size) {
  return std::fwrite(text, 1, size, stream) == size;
}

// The two hexadecimal digits of every byte value.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> pairs{};
  for (int value = 0; value < 256; ++value) pairs[value] = {kDigits[value >> 4], kDigits[value & 0xF]};
  return pairs;
}();

// A data file is written beside its target and takes its place only when all
// of it was written: a save that fails leaves the old file whole.
platform::FileReplacement CreateDataFile(const std::string& path) {
  return platform::FileReplacement(platform::MapPath(path));
}

}  // namespace

const char* SentenceGap() { return languageFlag ? "" : " "; }

std::string SavedAtText(const std::string& savedAt, int number) {
  if (number <= 1) return savedAt;
  return PickLanguageText(kSavedInSameSecond, {savedAt, std::to_string(number)});
}

std::string SavedAtText(const platform::LeftCopy& left) { return SavedAtText(left.savedAt, left.savedNumber); }

std::string EarlierSavesText(const platform::LeftCopy& left, bool withCopies) {
  std::string text;
  for (const platform::LeftCopy::EarlierSave& earlier : left.earlier) {
    if (!text.empty()) text += PickLanguageText(kEarlierSavesBetween);
    const std::string when = SavedAtText(earlier.savedAt, earlier.savedNumber);
    text += !withCopies    ? when
            : earlier.kept ? PickLanguageText(kEarlierSaveCopyKept, {when, earlier.copy})
                           : PickLanguageText(kEarlierSaveCopyGone, {when});
  }
  if (left.moreEarlier != 0) text += PickLanguageText(kEarlierSavesMore, {std::to_string(left.moreEarlier)});
  return text;
}

namespace {

// The earlier save whose old content the file holds (kHoldsEarlier): its time.
std::string HeldEarlierText(const platform::LeftCopy& left) {
  for (const platform::LeftCopy::EarlierSave& earlier : left.earlier) {
    if (earlier.fileHoldsIt) return SavedAtText(earlier.savedAt, earlier.savedNumber);
  }
  return {};
}

}  // namespace

namespace {

using State = platform::LeftCopy::State;
using Since = platform::LeftCopy::Since;

const char* DoneText(const platform::LeftCopy::Done& done, const char* saved, const char* restored, const char* whole,
                     const char* wholeRestore) {
  return TextOfWrite(done, saved, restored, whole, wholeRestore);
}

std::string DoneAt(const platform::LeftCopy::Done& done) { return SavedAtText(done.at, done.number); }

}  // namespace

const char* TextOfWrite(const platform::LeftCopy::Done& done, const char* saved, const char* restored,
                        const char* whole, const char* wholeRestore) {
  const bool restore = done.kind == platform::SaveKind::kRestore;
  return done.finished ? (restore ? restored : saved) : (restore ? wholeRestore : whole);
}

const char* LaterSaveStandsText(platform::LeftCopy::Since since) {
  return since == Since::kNothing           ? kLaterSaveLeftFile
         : since == Since::kStoppedInChange ? kLaterSaveStoppedInWrite
         : since == Since::kChanged         ? kLaterSaveChangedSince
                                            : kLaterSaveMayHaveLeft;
}

namespace {

// Where the file holds neither of that save's contents (kChanged): what became
// of it since, as far as the program can tell (LeftCopy::Since).
std::string ChangedText(const platform::LeftCopy& left) {
  const std::string savedAt = SavedAtText(left);
  switch (left.since) {
    case Since::kNothing:
      return PickLanguageText(kKeptCopyFileAsLeft, {left.file, savedAt});
    case Since::kStoppedInChange:
      return PickLanguageText(kKeptCopyFileStoppedInWrite, {left.file, savedAt});
    case Since::kChanged:
      return PickLanguageText(kKeptCopyFileChangedSince, {left.file, savedAt});
    case Since::kChangedAfterDone:
      if (!left.done) break;
      return PickLanguageText(DoneText(*left.done, kKeptCopyFileChangedAfterSaved, kKeptCopyFileChangedAfterRestored,
                                       kKeptCopyFileChangedAfterWhole, kKeptCopyFileChangedAfterWholeRestore),
                              {left.file, savedAt, DoneAt(*left.done)});
    case Since::kLaterSave: {
      if (!left.later) break;
      const platform::LeftCopy::LaterSave& later = *left.later;
      const char* stands = LaterSaveStandsText(later.since);
      const std::string next = SentenceGap();
      return PickLanguageText(later.byRestore ? kKeptCopyLaterRestoreUnfinished : kKeptCopyLaterSaveUnfinished,
                              {left.file, savedAt, SavedAtText(later.savedAt, later.savedNumber)}) +
             next + PickLanguageText(stands) + next + PickLanguageText(kLaterSaveCopy, {later.copy});
    }
    case Since::kUnknown:
      break;
  }
  return PickLanguageText(kKeptCopyFileChanged, {left.file, savedAt});
}

// Where the content the copy holds is what a save or Restore of the program
// wrote, that one; else that it is kept whole.
std::string KeptWholeText(const platform::LeftCopy& left) {
  if (!left.copyFrom) return PickLanguageText(kKeptWholeIn, {left.copy});
  return PickLanguageText(DoneText(*left.copyFrom, kKeptWholeInFromSaved, kKeptWholeInFromRestored,
                                   kKeptWholeInFromWhole, kKeptWholeInFromWholeRestore),
                          {DoneAt(*left.copyFrom), left.copy});
}

std::string WhatWasFound(const platform::LeftCopy& left) {
  const std::string savedAt = SavedAtText(left);
  switch (left.state) {
    case State::kNoRecord:
      return PickLanguageText(kKeptCopyWithoutRecord, {left.copy, savedAt});
    case State::kHeld:
      switch (left.held) {
        case platform::LeftCopy::Held::kFile:
          return PickLanguageText(kKeptCopyFileInUse, {left.file, savedAt, left.copy});
        case platform::LeftCopy::Held::kRecord:
          return PickLanguageText(kKeptCopyRecordInUse, {left.record, savedAt});
        case platform::LeftCopy::Held::kCopyAsked:
          return PickLanguageText(kKeptCopyAskedElsewhere, {left.copy});
        case platform::LeftCopy::Held::kCopy:
          break;
      }
      return PickLanguageText(kKeptCopyInUse, {left.copy});
    case State::kRecordUnreadable:
      if (left.copyMissing) {
        return PickLanguageText(kKeptCopyRecordUnreadableCopyMissing, {left.record, savedAt, left.copy});
      }
      return PickLanguageText(kKeptCopyRecordUnreadable, {left.copy, savedAt, left.record});
    case State::kCopyChanged:
      return PickLanguageText(kKeptCopyChanged, {left.file, savedAt, left.copy, left.record});
    case State::kCopyUnreadable:
      return PickLanguageText(kKeptCopyUnreadable, {left.file, savedAt, left.copy, left.record});
    default:
      break;
  }
  const std::string next = SentenceGap();
  if (left.state == State::kHoldsDone && left.done) {
    const char* holds = DoneText(*left.done, kKeptCopyFileHoldsSaved, kKeptCopyFileHoldsRestored,
                                 kKeptCopyFileHoldsWhole, kKeptCopyFileHoldsWholeRestore);
    const std::string found = PickLanguageText(holds, {left.file, savedAt, DoneAt(*left.done)}) + next;
    if (!platform::MayHoldWhatASaveLeft(left)) {
      // What the copy holds: what a write of the program left, where it is known.
      if (left.copyFrom) return found + KeptWholeText(left) + next + PickLanguageText(kRestoreOnlyIfWanted);
      return found + PickLanguageText(kKeptBeforeUnfinishedSave, {left.copy});
    }
    const char* kept = left.earlier.size() == 1 ? kKeptAfterEarlierSave : kKeptAfterEarlierSaves;
    return found + PickLanguageText(kept, {left.copy, EarlierSavesText(left, true)}) + next +
           PickLanguageText(kRestoreOnlyIfWanted);
  }
  std::string text;
  switch (left.state) {
    case State::kGone:
      text = PickLanguageText(kKeptCopyFileGone, {left.file, savedAt});
      break;
    case State::kUnreadable:
      text = PickLanguageText(kKeptCopyFileUnreadable, {left.file, savedAt});
      break;
    case State::kReplaced:
      text = PickLanguageText(kKeptCopyFileReplaced, {left.file, savedAt});
      break;
    case State::kHoldsOld:
      text = PickLanguageText(kKeptCopyFileHoldsOld, {left.file, savedAt});
      break;
    case State::kHoldsNew:
      text = PickLanguageText(kKeptCopyFileHoldsNew, {left.file, savedAt});
      break;
    case State::kHoldsEarlier:
      text = PickLanguageText(kKeptCopyFileHoldsEarlier, {left.file, HeldEarlierText(left), savedAt});
      break;
    default:
      text = ChangedText(left);
      break;
  }
  text += next;
  if (!left.recordedFile.empty()) text += PickLanguageText(kKeptFileMovedFrom, {left.recordedFile}) + next;
  if (left.copyMissing) return text + PickLanguageText(kKeptCopyNotInUserFolder, {left.copy, left.record});
  if (left.state == State::kReplaced) return text + PickLanguageText(kKeptForAnotherFile, {left.copy});
  if (left.state == State::kHoldsOld) return text + PickLanguageText(kKeptCopySameAsFile, {left.copy});
  if (platform::MayHoldWhatASaveLeft(left)) {
    const char* kept = left.earlier.size() == 1 ? kKeptAfterEarlierSave : kKeptAfterEarlierSaves;
    text += PickLanguageText(kept, {left.copy, EarlierSavesText(left, true)}) + next;
    return text + PickLanguageText(kHowToRestoreFromLaterCopy);
  }
  text += KeptWholeText(left) + next;
  return text + PickLanguageText(left.state == State::kGone ? kHowToPutFileBack : kHowToRestoreFile);
}

}  // namespace

namespace {

// The words of a save that did not finish, said of a Restore the user chose
// (which keeps what it replaces as a save does): each phrase of a save's, in
// both languages, and the Restore's.
constexpr std::pair<const char*, const char*> kRestoreWords[] = {
    {"a save of it begun at", "a Restore of it begun at"},
    {"the content that save began from", "the content that Restore began from"},
    {"the content the save began from", "the content the Restore began from"},
    {"The content the save began from", "The content the Restore began from"},
    {"the one the save was writing", "the one the Restore was writing"},
    {"the content it meant to write", "the content it meant to put back"},
    {"the content that save meant to write", "the content that Restore meant to put back"},
    {"the file the save was writing", "the file the Restore was writing"},
    {"the save that did not finish", "the Restore that did not finish"},
    {"what the file held when that save began", "what the file held when that Restore began"},
    {"holds what that save left:", "holds what that Restore left:"},
    {"it holds what that save left, or", "it holds what that Restore left, or"},
    {"the save's last write", "the Restore's last write"},
    {"that save's last write", "that Restore's last write"},
    {"开始的一次保存没有完成", "开始的一次恢复没有完成"},
    {"开始的一次保存在写入该文件的过程中中止了", "开始的一次恢复在写入该文件的过程中中止了"},
    {"该文件保存的是那次保存留下的内容：", "该文件保存的是那次恢复留下的内容："},
    {"它保存的是那次保存留下的内容，或者", "它保存的是那次恢复留下的内容，或者"},
    {"自那次保存最后一次写入以来", "自那次恢复最后一次写入以来"},
    {"那次未完成的保存", "那次未完成的恢复"},
    {"那次保存所写的文件", "那次恢复所写的文件"},
    {"那次保存开始时的内容", "那次恢复开始时的内容"},
    {"那次保存开始时该文件的内容", "那次恢复开始时该文件的内容"},
    {"那次保存要写入的内容", "那次恢复要放回的内容"},
    {"它要写入的内容", "它要放回的内容"},
};

std::string AsRestore(std::string text) {
  for (const auto& [save, restore] : kRestoreWords) {
    for (size_t at = text.find(save); at != std::string::npos; at = text.find(save, at + std::strlen(restore))) {
      text.replace(at, std::strlen(save), restore);
    }
  }
  return text;
}

}  // namespace

std::string KeptCopyText(const platform::LeftCopy& left) {
  std::string text = left.byRestore ? AsRestore(WhatWasFound(left)) : WhatWasFound(left);
  // Lines of the record naming earlier saves that cannot be placed are told once.
  if (left.unplacedEarlier > 0) {
    text.append(SentenceGap()).append(PickLanguageText(kUnplacedEarlierSaves, {std::to_string(left.unplacedEarlier)}));
  }
  return text;
}

void LogSaveWaitsForFile(const std::string& path, int seconds, platform::SaveKind kind) {
  const char* line = kind == platform::SaveKind::kRestore ? kRestoreWaitsForFile : kSaveWaitsForFile;
  LogPickedLine(PickLanguageText(line, {path, std::to_string(seconds)}));
}

void ShowSaveFailure(const platform::SaveResult& result, const char* message, const std::vector<std::string>& names,
                     platform::SaveKind kind) {
  const std::string said = PickLanguageText(message, names);
  if (result.fileInUse) {
    ui::ShowMessage(said + PickLanguageText(kFileInUse));
    return;
  }
  if (result.oldContentNotKept) {
    std::string text =
        said + (kind == platform::SaveKind::kRestore ? PickLanguageText(kPresentContentNotKept) : OldContentNotKeptText());
    if (result.error == ENOSPC || result.error == EDQUOT) {
      std::string folder = platform::UserFolder();
      if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      text += PickLanguageText(result.error == ENOSPC ? kUserFolderDiskFull : kUserFolderQuotaUsedUp, {folder});
    }
    ui::ShowMessage(text);
    return;
  }
  if (result.damagedFile.empty()) {
    std::string text = said;
    if (result.error == ENOSPC) text += PickLanguageText(kDiskFull);
    if (result.error == EDQUOT) text += PickLanguageText(kDiskQuotaFull);
    // The rename over a file that is a mount point (a bind mount) is refused so.
    if (result.error == EBUSY) text += PickLanguageText(kFileIsMountPoint);
    if (result.fileAsItWas) text += PickLanguageText(kFileAsItWas);
    ui::ShowMessage(text);
    return;
  }
  const char* damage = result.keptCopy.empty() ? kFileMayBeDamagedNoCopy : kFileMayBeDamaged;
  ui::ShowMessage(said + PickLanguageText(damage, {result.damagedFile, result.keptCopy}));
}

std::string ReplaceFileExtension(const std::string& path, const std::string& extension) {
  const std::string current = RawFileExtension(path);
  return path.substr(0, path.size() - current.size()) + extension;
}

bool WriteIntelHexStream(TMainForm&, std::FILE* stream, const uint8_t* data, int32_t last) {
  // The text is built in a block of whole records and written when full.
  constexpr size_t kBlock = 64 * 1024;
  constexpr size_t kLongestRecords = 17 + 77;  // a type-04 record and a data record
  const std::unique_ptr<char[]> block = std::make_unique<char[]>(kBlock);
  char* out = block.get();
  bool written = true;
  auto putByte = [&out](unsigned value) {
    std::memcpy(out, kHexPairs[value & 0xFF].data(), 2);
    out += 2;
  };
  for (int64_t a = 0; a <= last; a += kHexRecordBytes) {
    const int n = static_cast<int>(std::min<int64_t>(kHexRecordBytes, last - a + 1));
    if ((a & 0xFFFF) == 0 && a > 0xFFFF) {
      const unsigned upper = static_cast<unsigned>(a >> 16) & 0xFFFF;
      std::memcpy(out, ":02000004", 9);
      out += 9;
      putByte(upper >> 8);
      putByte(upper);
      putByte(0x100 - ((6 + (upper >> 8) + upper) & 0xFF));
      *out++ = '\r';
      *out++ = '\n';
    }
    const unsigned low = static_cast<unsigned>(a) & 0xFFFF;
    unsigned sum = static_cast<unsigned>(n) + (low >> 8) + (low & 0xFF);
    *out++ = ':';
    putByte(static_cast<unsigned>(n));
    putByte(low >> 8);
    putByte(low);
    putByte(0);
    const uint8_t* bytes = data + a;
    for (int i = 0; i < n; ++i) {
      putByte(bytes[i]);
      sum += bytes[i];
    }
    putByte(0x100 - (sum & 0xFF));
    *out++ = '\r';
    *out++ = '\n';
    if (static_cast<size_t>(out - block.get()) > kBlock - kLongestRecords) {
      written = WriteText(stream, block.get(), static_cast<size_t>(out - block.get())) && written;
      out = block.get();
    }
  }
  std::memcpy(out, ":00000001FF", 11);
  out += 11;
  return WriteText(stream, block.get(), static_cast<size_t>(out - block.get())) && written;
}

platform::SaveResult SaveBinaryFile(TMainForm& form) {
  platform::FileReplacement file = CreateDataFile(form.dataFilePath);
  const int32_t last = LastSavedIndex();
  const size_t count = last >= 0 ? static_cast<size_t>(last) + 1 : 0;
  file.Write(codeBuffer, count);
  return file.Commit();
}

platform::SaveResult SaveIntelHexFile(TMainForm& form) {
  platform::FileReplacement file = CreateDataFile(form.dataFilePath);
  // A write that failed has marked the stream: the commit sees it, and fails.
  if (file.Opened()) WriteIntelHexStream(form, file.Stream(), codeBuffer, LastSavedIndex());
  return file.Commit();
}

platform::SaveResult SaveJedecTextFile(TMainForm& form, const std::string& path) {
  return platform::ReplaceFileContent(platform::MapPath(path), JedecTextBytes(form.RichEdit4->LineTexts(), "\r\n"));
}

namespace {

// What a choice in the save dialog writes: the file and, for a byte buffer,
// the type; no file when the chip's buffer is not saved so (refusal says why
// when it is a format the buffer cannot be saved in).
struct DataFileChoice {
  int type = 0;
  std::string path;
  const char* refusal = nullptr;
};

DataFileChoice ChooseDataFile(const std::string& chosen, int filterIndex) {
  // A name with an extension of a type the program writes says which type it
  // is, and is kept as typed; any other name takes the dialog's type and its
  // extension.
  const int namedType = SaveTypeOfName(chosen);
  const int type = namedType != 0 ? namedType : filterIndex;
  auto nameFor = [&](int savedType, const char* extension) {
    return namedType == savedType ? chosen : ReplaceFileExtension(chosen, extension);
  };
  // Fuses go only into a JEDEC file (a name without one of the three
  // extensions becomes one), bytes never do.
  const int32_t mode = static_cast<int32_t>(deviceOut[DeviceOutBufferMode]);
  const bool fuses = mode == BufferFuseMap || mode == BufferJedecText;
  if (fuses ? namedType != 0 && namedType != SaveTypeJedec : type == SaveTypeJedec) {
    return {0, {}, fuses ? kSavedOnlyAsJedec : kSavedOnlyAsBinOrHex};
  }
  if (fuses) return {SaveTypeJedec, nameFor(SaveTypeJedec, ".JED")};
  if (type == SaveTypeBinary) return {type, nameFor(SaveTypeBinary, ".BIN")};
  if (type == SaveTypeIntelHex) return {type, nameFor(SaveTypeIntelHex, ".HEX")};
  return {};
}

}  // namespace

void TMainForm::ToolSaveExecute() {
  const std::string preset = !dataFilePath.empty() ? dataFilePath : !projectPath.empty() ? projectPath : "_Noname";
  // The extension is compared in any letter case: "a.hex" is an Intel HEX name.
  const int presetType = SaveTypeOfName(preset);
  SaveDialog1->fileName = preset;
  SaveDialog1->filterIndex = presetType != 0 ? presetType : SaveTypeBinary;
  // The dialog asks before the file the choice writes is replaced.
  SaveDialog1->OnFileToWrite = [](const ui::SaveDialog& dialog) {
    return ChooseDataFile(dialog.fileName, dialog.filterIndex).path;
  };
  if (!SaveDialog1->Execute()) return;
  const DataFileChoice choice = ChooseDataFile(SaveDialog1->fileName, SaveDialog1->filterIndex);

  // A format the chip's buffer cannot be saved in is said so, and nothing is
  // written.
  if (choice.refusal) {
    ShowTextMessage(choice.refusal);
    return;
  }

  const std::string previous = dataFilePath;
  dataFilePath = choice.path.empty() ? SaveDialog1->fileName : choice.path;
  platform::SaveResult written;
  switch (static_cast<int32_t>(deviceOut[DeviceOutBufferMode])) {
    case BufferFuseMap:
      written = WriteJedecFile(fuseMapInfo, dataFilePath);
      break;
    case BufferJedecText:
      written = SaveJedecTextFile(*this, dataFilePath);
      break;
    default:
      if (choice.type == SaveTypeBinary) {
        written = SaveBinaryFile(*this);
      } else if (choice.type == SaveTypeIntelHex) {
        written = SaveIntelHexFile(*this);
      }
      break;
  }
  // A file that was not written is said so, and named nowhere.
  if (!written) {
    dataFilePath = previous;
    ShowSaveFailure(written, kCannotWriteFile);
    return;
  }
  AddRecentFile(*this, dataFilePath);
}

std::vector<std::string> TellLeftoversBeside(const std::string& path) {
  std::vector<std::string> lines;
  for (const platform::SaveLeftover& leftover : platform::ClearLeftoversBeside(path)) {
    if (leftover.held) continue;
    lines.push_back(PickLanguageText(leftover.unreadable ? kSaveLeftoverBesideUnreadable : kSaveLeftoverBeside,
                                     {leftover.path, path, std::to_string(leftover.length)}));
    LogPickedLine(lines.back());
  }
  return lines;
}
