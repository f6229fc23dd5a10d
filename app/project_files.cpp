#include "app/project_files.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/buffer_view.h"
#include "app/config_grid.h"
#include "app/data_file_loading.h"
#include "app/data_file_saving.h"
#include "app/dispatcher.h"
#include "app/main_actions.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/sel_type_tree.h"
#include "app/setting.h"
#include "app/shell_globals.h"
#include "app/start_file.h"
#include "platform/gbk.h"
#include "platform/file_replacement.h"
#include "platform/letter_case.h"
#include "platform/paths.h"
#include "ui/controls.h"

namespace {

constexpr int kRecentShown = 4;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// "c:\\..." names a file of the user folder, which may not exist yet.
bool NamesDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && platform::IsAsciiLetter(path[0]);
}

// The bytes before the first control character.
size_t TextLength(std::string_view bytes) {
  size_t end = 0;
  while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20) ++end;
  return end;
}

// The longest start of GBK text within `limit` bytes that ends on a character
// boundary: a lead byte 0x81..0xFE takes the byte after it along.
size_t GbkPrefixLength(const std::string& gbk, size_t limit) {
  if (gbk.size() <= limit) return gbk.size();
  size_t at = 0;
  while (at < gbk.size()) {
    const unsigned char c = static_cast<unsigned char>(gbk[at]);
    const size_t width = (c >= 0x81 && c <= 0xFE && at + 1 < gbk.size()) ? 2 : 1;
    if (at + width > limit) break;
    at += width;
  }
  return at;
}

// A decimal number as the project's lines hold it (signed; reading stops at the
// first character that is not a digit; no digit reads 0).
int32_t ReadNumber(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

std::string Number(int32_t value) { return std::to_string(value); }

int32_t DeviceOutInt(DeviceOutWord word) { return static_cast<int32_t>(deviceOut[word]); }

// A byte range of the code buffer, cut to the buffer.
struct BufferRange {
  int64_t begin;
  int64_t end;  // exclusive
};
BufferRange InBuffer(int64_t begin, int64_t end) {
  begin = std::clamp<int64_t>(begin, 0, kCodeBufferSize);
  end = std::clamp<int64_t>(end, begin, kCodeBufferSize);
  return {begin, end};
}

// Reads the range from the stream; the file has been found long enough, and
// bytes a file shortened since then no longer holds read as 0xFF.
void ReadImage(std::FILE* stream, BufferRange range) {
  const size_t wanted = static_cast<size_t>(range.end - range.begin);
  const size_t got = std::fread(codeBuffer + range.begin, 1, wanted, stream);
  std::fill(codeBuffer + range.begin + got, codeBuffer + range.end, uint8_t{0xFF});
}

}  // namespace

// ---------------------------------------------------------------- lines

namespace {

// Appends the bytes of one text line of the file (see ProjectLineBytes).
void AppendProjectLine(std::string& out, std::string_view text, size_t limit) {
  const std::string gbk = platform::Utf8ToGbk(text.substr(0, TextLength(text)));
  out.append(gbk, 0, GbkPrefixLength(gbk, limit));
  out.push_back('\n');
}

}  // namespace

std::string ProjectLineBytes(const std::string& text, size_t limit) {
  std::string bytes;
  AppendProjectLine(bytes, text, limit);
  return bytes;
}

void WriteProjectLine(std::string& textPart, const std::string& text) {
  AppendProjectLine(textPart, text, kProjectLineLimit);
}

std::string JedecTextBytes(const std::vector<std::string>& lines, std::string_view lineEnd) {
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + lineEnd.size();
  std::string bytes;
  bytes.reserve(size);  // a line takes no more bytes in the file than in the pane
  for (const std::string& line : lines) {
    platform::AppendUtf8AsGbkKeepingBytes(bytes, line);
    bytes.append(lineEnd);
  }
  return bytes;
}

std::string ProjectJedecText(const std::vector<std::string>& lines) { return JedecTextBytes(lines, "\n"); }

namespace {

// Whether a line of a JEDEC text holds zeros alone (at least one).
bool ZerosOnly(std::string_view line) { return !line.empty() && line.find_first_not_of('0') == std::string_view::npos; }

// Whether a project's JEDEC text (lines, each with its line feed) holds a line
// that reads "0", which would end it where it is read.
bool HoldsEndLine(std::string_view text) {
  return text.starts_with("0\n") || text.find("\n0\n") != std::string_view::npos;
}

// The text with one zero more on each line of zeros alone
// (kProjectJedecZeroLinesMark).
std::string WithZeroLinesLengthened(std::string_view text) {
  std::string image;
  image.reserve(text.size() + text.size() / 16);
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);  // every line has its line feed
    const std::string_view line = text.substr(at, end - at);
    image.append(line);
    if (ZerosOnly(line)) image.push_back('0');
    image.push_back('\n');
    at = end + 1;
  }
  return image;
}

}  // namespace

bool JedecTextFitsProject(std::string_view text) {
  // A line's bytes and its line feed are no more than the text's bytes and one
  // more: most texts are far within the bound.
  if (text.size() + 1 <= kLargestJedecText) return true;
  size_t size = 0;
  ui::ForEachTextLine(text, [&size](std::string_view line) { size += line.size() + 1; });
  return size <= kLargestJedecText;
}

bool ReadProjectLine(std::string& text, std::FILE* stream, size_t limit) {
  std::string raw;
  bool any = false;
  bool ended = false;  // a control character ended the text
  int c;
  while ((c = std::fgetc(stream)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (ended) continue;
    if (c < 0x20) {
      ended = true;
    } else if (raw.size() <= limit) {  // one byte more than kept tells where to cut
      raw.push_back(static_cast<char>(c));
    }
  }
  if (!any) {
    text = '0';
    return false;
  }
  raw.resize(GbkPrefixLength(raw, limit));
  text = platform::GbkToUtf8(raw);
  return true;
}

// ---------------------------------------------------------------- writer

ProjectWriteResult WriteProject(TMainForm& form, const std::string& pathArgument, platform::SaveResult* saved) {
  const std::string path = pathArgument;  // it may be an entry of the recent list
  std::string text;
  WriteProjectLine(text, kProjectHeader);
  WriteProjectLine(text, form.dataFilePath);
  WriteProjectLine(text, Number(ispListMode));
  WriteProjectLine(text, deviceLine);
  WriteProjectLine(text, deviceName);
  WriteProjectLine(text, Number(kProjectOptionWords));
  for (int i = 0; i < kProjectOptionWords; ++i) WriteProjectLine(text, Number(static_cast<int32_t>(optionRecord[i])));
  const int rows = form.StringGridWord->RowCount();
  WriteProjectLine(text, Number(rows));
  for (int k = 0; k < rows; ++k) WriteProjectLine(text, form.StringGridWord->Cell(1, k));
  const bool jedecText = deviceOut[DeviceOutBufferMode] == BufferJedecText;
  // The JEDEC text, and the mark of how it ends: a text holding a line "0" is
  // stored with its lines of zeros lengthened, so that no line of it ends it.
  std::string jedecImage;
  std::array<uint8_t, 6> flags{};
  if (jedecText) {
    jedecImage = ProjectJedecText(form.RichEdit4->LineTexts());
    flags[5] = HoldsEndLine(jedecImage) ? kProjectJedecZeroLinesMark : kProjectJedecEndMark;
  }
  if (Setting1) {
    for (ui::Edit* edit : {Setting1->Edit1, Setting1->Edit2, Setting1->Edit3, Setting1->Edit4, Setting1->Edit5,
                           Setting1->Edit6}) {
      WriteProjectLine(text, edit->Text());
    }
    const ui::CheckBox* boxes[5] = {Setting1->CheckBox1, Setting1->CheckBox2, Setting1->CheckBox4,
                                    Setting1->CheckBox5, Setting1->CheckBox6};
    for (int i = 0; i < 5; ++i) flags[i] = boxes[i]->Checked() ? 1 : 0;
  } else {
    for (int i = 0; i < 6; ++i) WriteProjectLine(text, "");
  }
  text.append(reinterpret_cast<const char*>(flags.data()), flags.size());

  // The image begins at a fixed offset: a longer text part would be overwritten.
  if (text.size() > static_cast<size_t>(kProjectImageOffset)) {
    ShowTextMessage("Project text too long, not saved! *项目文字太长，没有保存!");
    return ProjectWriteResult::TextTooLong;
  }
  text.resize(kProjectImageOffset, '\0');
  // A JEDEC text the reader would refuse is not written.
  if (jedecText) {
    if (jedecImage.size() > kLargestJedecText) {
      ShowTextMessage("JEDEC text too long for a project, not saved! *JEDEC文本太长，项目没有保存!");
      return ProjectWriteResult::TextTooLong;
    }
    if (flags[5] == kProjectJedecZeroLinesMark) jedecImage = WithZeroLinesLengthened(jedecImage);
  }

  // A file of the user folder is written only where no other user can reach it.
  if (NamesDrive(path) && !platform::EnsureUserFolder()) {
    if (saved) *saved = {};
    return ProjectWriteResult::NotWritten;
  }
  // Written beside the old file, which it replaces only once all of it is written.
  platform::FileReplacement file(platform::MapPath(path));
  file.Write(text);
  if (jedecText) {
    file.Write(jedecImage);
    // The text's end, which the reader stops at.
    file.Write(ProjectLineBytes("0"));
  } else {
    const BufferRange code = InBuffer(0, static_cast<int64_t>(codeLastAddress) + 1);
    file.Write(codeBuffer + code.begin, static_cast<size_t>(code.end - code.begin));
    const int64_t dataStart = DeviceOutInt(DeviceOutDataStart);
    if (dataStart > 0) {
      const BufferRange data = InBuffer(dataStart, dataStart + DeviceOutInt(DeviceOutDataLength));
      file.Write(codeBuffer + data.begin, static_cast<size_t>(data.end - data.begin));
    }
  }
  const platform::SaveResult result = file.Commit();
  if (saved) *saved = result;
  if (!result) return ProjectWriteResult::NotWritten;

  form.SetCaption(path);
  AddRecentFile(form, path);
  form.dataFilePath.clear();
  modifiedFlags = 0;
  return ProjectWriteResult::Written;
}

// ---------------------------------------------------------------- reader

namespace {

constexpr const char* kProjectFormatError = "File format error! *错误的文件格!";
// Option-word rows kept from a project: more than its text part can hold are
// read and dropped.
constexpr int32_t kKeptWordRows = static_cast<int32_t>(kProjectImageOffset);

// The text part after the device, read whole before any of it is applied.
struct ProjectSettings {
  std::vector<int32_t> words;     // the first kProjectOptionWords of the record
  std::vector<std::string> rows;  // column 1 of the option-word rows
  std::array<std::string, 6> texts;
  std::array<int, 6> flags{};
};

// False when the file ends before the last of these fields.
bool ReadSettingsPart(std::FILE* stream, ProjectSettings& settings) {
  std::string line;
  if (!ReadProjectLine(line, stream)) return false;
  const int32_t words = ReadNumber(line);
  for (int32_t i = 0; i < words; ++i) {
    if (!ReadProjectLine(line, stream)) return false;
    if (i < kProjectOptionWords) settings.words.push_back(ReadNumber(line));
  }
  if (!ReadProjectLine(line, stream)) return false;
  const int32_t rows = ReadNumber(line);
  for (int32_t k = 0; k < rows; ++k) {
    if (!ReadProjectLine(line, stream)) return false;
    if (k < kKeptWordRows) settings.rows.push_back(line);
  }
  for (std::string& text : settings.texts) {
    if (!ReadProjectLine(text, stream)) return false;
  }
  for (int& flag : settings.flags) {
    flag = std::fgetc(stream);
    if (flag == EOF) return false;
  }
  return true;
}

// The JEDEC text of the image, from the stream's position (the image offset)
// on: lines, each with every byte up to its line feed (the writer of older
// projects ended a line at its first control character, so they read as they
// did), until a line reads "0". A marked text (`mark`: the reserved setting
// byte) is read to that end line, however many lines it holds, and with
// kProjectJedecZeroLinesMark each line of zeros alone one zero shorter; an
// unmarked (older) one ends at the end of the file or after kProjectJedecLines
// lines. False when the text is cut short (a last line without its line feed; a
// marked text without its "0" line) or passes kLargestJedecText bytes; no more
// than that bound (and the zeros the writer added) is read.
bool ReadJedecText(std::FILE* stream, int64_t imageBytes, int mark, std::vector<std::string>& lines) {
  const bool zerosLengthened = mark == kProjectJedecZeroLinesMark;
  const bool endMarked = mark == kProjectJedecEndMark || zerosLengthened;
  // The text, the end line and one byte more; a line of zeros alone takes at
  // least two bytes of the text and one more in the image.
  constexpr int64_t kText = static_cast<int64_t>(kLargestJedecText);
  const int64_t read = kText + (zerosLengthened ? kText / 2 : 0) + 3;
  std::string image(static_cast<size_t>(std::clamp<int64_t>(imageBytes, 0, read)), '\0');
  image.resize(std::fread(image.data(), 1, image.size(), stream));
  const bool readAll = static_cast<int64_t>(image.size()) >= imageBytes;
  size_t at = 0;
  size_t added = 0;  // the zeros the writer added up to `at`
  while (endMarked || lines.size() < static_cast<size_t>(kProjectJedecLines)) {
    const size_t end = image.find('\n', at);
    if (end == std::string::npos) {
      // The end of the file: whole after a whole line of an unmarked text.
      return readAll && at == image.size() && !endMarked;
    }
    std::string_view line(image.data() + at, end - at);
    if (line == "0") return true;
    if (zerosLengthened && ZerosOnly(line)) {
      line.remove_suffix(1);
      ++added;
    }
    if (end + 1 - added > kLargestJedecText) return false;
    lines.push_back(platform::GbkToUtf8KeepingBytes(std::string(line)));
    at = end + 1;
  }
  return true;
}

long FileSize(std::FILE* stream) {
  const long at = std::ftell(stream);
  if (std::fseek(stream, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(stream);
  std::fseek(stream, at, SEEK_SET);
  return size;
}

// The image bytes a project holds for the chip in use: the code area, then the
// data area when it starts above 0 (from index 0 in a Ver500 project).
BufferRange CodeImage() { return InBuffer(0, static_cast<int64_t>(codeLastAddress) + 1); }
BufferRange DataImage() {
  const int64_t dataStart = DeviceOutInt(DeviceOutDataStart);
  if (dataStart <= 0) return {0, 0};
  const int64_t from = projectVersion == "500" ? 0 : dataStart;
  return InBuffer(from, dataStart + DeviceOutInt(DeviceOutDataLength));
}

// The chip in use and what the reading of a project changes of it, kept so that
// a project refused after its device was bound leaves everything as it was.
struct ChipState {
  DeviceBinding binding = CurrentBinding();
  std::string line = deviceLine;
  std::string name = deviceName;
  int32_t listMode = ispListMode;
  std::array<uint32_t, kOptionRecordWords> options;
  std::array<uint32_t, kDeviceOutWords> describe;
  FuseMapInfo fuses = fuseMapInfo;
  int32_t lastCode = codeLastAddress;
  int32_t viewStart = viewStartAddress;
  int32_t viewLast = viewLastAddress;
  int32_t ground = gndPin;
  uint64_t contacts = contactMask;
  int32_t modified = modifiedFlags;
  std::string label = dataAreaLabel;
  std::vector<std::string> wordNames;
  std::vector<std::string> wordCells;
  bool wordsVisible = false;
  std::string typeName;
  std::string package;
  std::string caption;  // the binding's blanking of the buffer resets it
  int scrollMax = 0;
  bool goEnabled = false;
  bool runEnabled = false;
  bool runVisible = false;
  // Binding a chip whose buffer holds another kind of content blanks the
  // buffer and the JEDEC text pane: both are kept to be put back.
  std::unique_ptr<uint8_t[]> buffer{new uint8_t[kCodeBufferSize]};
  std::vector<std::string> jedecLines;

  explicit ChipState(TMainForm& form) {
    std::memcpy(buffer.get(), codeBuffer, kCodeBufferSize);
    jedecLines = form.RichEdit4->LineTexts();
    std::copy_n(optionRecord, kOptionRecordWords, options.begin());
    std::copy_n(deviceOut, kDeviceOutWords, describe.begin());
    for (int k = 0; k < form.StringGridWord->RowCount(); ++k) {
      wordNames.push_back(form.StringGridWord->Cell(0, k));
      wordCells.push_back(form.StringGridWord->Cell(1, k));
    }
    wordsVisible = form.Panelw->Visible();
    typeName = form.TypeName->Caption();
    package = form.Package->Caption();
    caption = form.Caption();
    scrollMax = form.ScrollBar1->Max();
    goEnabled = form.ButtonGo->Enabled();
    runEnabled = form.ButtonRun->Enabled();
    runVisible = form.ButtonRun->Visible();
  }

  void RestoreOptions() const {
    std::copy(options.begin(), options.end(), optionRecord);
    deviceLine = line;
    deviceName = name;
    ispListMode = listMode;
  }

  // After another chip was bound: the chip in use is bound again and every
  // value its binding and the reading changed is put back.
  void RestoreChip(TMainForm& form) const {
    deviceLine = line;
    deviceName = name;
    RestoreBinding(binding, line);
    RestoreOptions();
    ShowOptionsInGrids(form);
    ui::StringGrid& words = *form.StringGridWord;
    words.SetRowCount(static_cast<int>(wordCells.size()));
    for (size_t k = 0; k < wordCells.size(); ++k) {
      words.SetCell(0, static_cast<int>(k), wordNames[k]);
      words.SetCell(1, static_cast<int>(k), wordCells[k]);
    }
    form.Panelw->SetVisible(wordsVisible);
    std::copy(options.begin(), options.end(), optionRecord);
    std::copy(describe.begin(), describe.end(), deviceOut);
    fuseMapInfo = fuses;
    codeLastAddress = lastCode;
    viewStartAddress = viewStart;
    viewLastAddress = viewLast;
    gndPin = ground;
    contactMask = contacts;
    modifiedFlags = modified;
    dataAreaLabel = label;
    form.TypeName->SetCaption(typeName);
    form.Package->SetCaption(package);
    form.SetCaption(caption);
    form.ScrollBar1->SetMax(scrollMax);
    form.ButtonGo->SetEnabled(goEnabled);
    form.ButtonRun->SetEnabled(runEnabled);
    form.ButtonRun->SetVisible(runVisible);
    std::memcpy(codeBuffer, buffer.get(), kCodeBufferSize);
    form.RichEdit4->SetLines(jedecLines);
    ShowChipStatus();
    RefreshBufferDisplay(form);
  }
};

}  // namespace

bool ReadProject(TMainForm& form, const std::string& pathArgument) {
  // The path may be an entry of the recent list, which changes below.
  const std::string path = pathArgument;
  // Asked before the file is opened: a restore puts another file in its place.
  if (!AskAboutKeptCopy(path)) return false;
  File file(std::fopen(platform::MapPath(path).c_str(), "rb"));
  if (!file) {
    ShowTextMessage("Can not open this file! *不能打开项目文件!");
    return false;
  }
  std::FILE* stream = file.get();
  std::string line;
  ReadProjectLine(line, stream);
  if (!StartsWith(line, "Qel programmer")) {
    ShowTextMessage(kProjectFormatError);
    return false;
  }
  const size_t ver = line.find("Ver");
  projectVersion = ver == std::string::npos ? "500" : line.substr(ver + 3, 3);
  const bool screenProject = path == kScreenProjectPath;

  // The whole text part is read before anything is taken from it: a project
  // that ends before its last field (a disk that filled, a copy cut short) is
  // refused and changes nothing.
  std::string listFlag;
  std::string storedLine;
  std::string storedName;
  ProjectSettings settings;
  const bool whole = ReadProjectLine(line, stream) && ReadProjectLine(listFlag, stream) &&
                     ReadProjectLine(storedLine, stream) && ReadProjectLine(storedName, stream) &&
                     ReadSettingsPart(stream, settings);
  const long fileSize = FileSize(stream);
  if (!whole || fileSize < kProjectImageOffset) {
    ShowTextMessage(kProjectFormatError);
    return false;
  }

  // The chip in use, kept for a project that is refused.
  const ChipState before(form);
  ispListMode = projectVersion.compare("600") >= 0 ? ReadNumber(listFlag) : 0;
  // The acceptance check reads the connected programmer's list afresh.
  if (SelTypeTree1) SelTypeTree1->treeLineCount = 0;

  // A screen project of an earlier run may hold the device dialog's default
  // line with no chip named: no chip was chosen in that run, and none is bound.
  const bool binds = storedLine.size() > 3 && !(screenProject && storedName.empty());
  if (binds) {
    bool accepted = SelTypeTree1 && SelTypeTree1->FindDeviceIndex(storedLine, ispListMode) != 0;
    if (accepted) {
      deviceLine = storedLine;
      deviceName = storedName;
      accepted = DispatchDevice(deviceLine) != 0;
    }
    if (!accepted) {
      before.RestoreOptions();
      if (!screenProject) {
        ShowTextMessage(
            "Your programmer can't suport the chip in prject file!*你的编程器不能支持项目中包含的器件！");
      }
      return false;
    }
  } else {
    deviceLine = storedLine;
    deviceName = storedName;
  }

  // The image must be whole for the chip now bound: the bytes of its areas, or
  // its JEDEC text up to its end, within the bound.
  const bool jedecText = deviceOut[DeviceOutBufferMode] == BufferJedecText;
  std::vector<std::string> jedecLines;
  bool imageWhole;
  if (jedecText) {
    std::fseek(stream, kProjectImageOffset, SEEK_SET);
    imageWhole = ReadJedecText(stream, fileSize - kProjectImageOffset, settings.flags[5], jedecLines);
  } else {
    const BufferRange code = CodeImage();
    const BufferRange data = DataImage();
    imageWhole = fileSize - kProjectImageOffset >= (code.end - code.begin) + (data.end - data.begin);
  }
  if (!imageWhole) {
    if (binds) {
      before.RestoreChip(form);
    } else {
      before.RestoreOptions();
    }
    ShowTextMessage(kProjectFormatError);
    return false;
  }

  form.TypeName->SetCaption(binds || !deviceName.empty() ? deviceName : "NoPart");
  ShowChipStatus();

  std::fill_n(optionRecord, kOptionRecordWords, 0u);
  std::copy(settings.words.begin(), settings.words.end(), optionRecord);
  ShowOptionsInGrids(form);

  ui::StringGrid* grid = form.StringGridWord;
  for (size_t k = 0; k < settings.rows.size() && static_cast<int>(k) < grid->RowCount(); ++k) {
    grid->SetCell(1, static_cast<int>(k), settings.rows[k]);
  }
  ReadOptionWords(form);

  if (Setting1) {
    ui::Edit* edits[6] = {Setting1->Edit1, Setting1->Edit2, Setting1->Edit3,
                          Setting1->Edit4, Setting1->Edit5, Setting1->Edit6};
    for (int i = 0; i < 6; ++i) edits[i]->SetText(settings.texts[static_cast<size_t>(i)]);
    // The sixth byte marks how a JEDEC text ends.
    ui::CheckBox* boxes[5] = {Setting1->CheckBox1, Setting1->CheckBox2, Setting1->CheckBox4, Setting1->CheckBox5,
                              Setting1->CheckBox6};
    for (int i = 0; i < 5; ++i) boxes[i]->SetChecked(settings.flags[static_cast<size_t>(i)] != 0);
  }

  if (jedecText) {
    form.RichEdit4->SetSelColor(ui::kClBlack);
    form.RichEdit4->SetLines(std::move(jedecLines));
  } else {
    std::fseek(stream, kProjectImageOffset, SEEK_SET);
    ReadImage(stream, CodeImage());
    ReadImage(stream, DataImage());
  }
  file.reset();

  form.RichEdit1->SetModified(false);
  modifiedFlags = 0;
  viewStartAddress = 0;
  RefreshBufferDisplay(form);
  form.ScrollBar1->SetPosition(0);
  if (!screenProject) {
    form.SetCaption(path + "    [" + deviceName + "]");
    AddRecentFile(form, path);
    form.dataFilePath.clear();
    form.projectPath = path;
  }
  return true;
}

// ---------------------------------------------------------------- recent files

void AddRecentFile(TMainForm& form, const std::string& pathArgument) {
  const std::string path = pathArgument;  // it may be an entry of the list
  if (path == kScreenProjectPath || path == recentList[0]) return;
  for (int i = kRecentShown; i > 0; --i) recentList[i] = recentList[i - 1];
  recentList[0] = path;
  ui::Action* entries[kRecentShown] = {form.Nf1, form.Nf2, form.Nf3, form.Nf4};
  for (int i = 0; i < kRecentShown; ++i) entries[i]->SetCaption(recentList[i]);
}

// ---------------------------------------------------------------- actions

void TMainForm::ConnectProjectHandlers() {
  OpenPrj->OnExecute = [this] { OpenPrjExecute(); };
  SavePrj->OnExecute = [this] { SavePrjExecute(); };
  ClosePrj->OnExecute = [this] { ClosePrjExecute(); };
  Nf1->OnExecute = [this] { Nf1Execute(); };
  Nf2->OnExecute = [this] { Nf2Execute(); };
  Nf3->OnExecute = [this] { Nf3Execute(); };
  Nf4->OnExecute = [this] { Nf4Execute(); };
  Reopen->OnExecute = [this] { ReopenExecute(); };
}

void TMainForm::OpenPrjExecute() {
  if (!OpenDialogProject->Execute()) return;
  // A project that is not read leaves the open project as it was.
  const std::string previous = projectPath;
  projectPath = OpenDialogProject->fileName;
  if (!ReadProject(*this, projectPath)) {
    projectPath = previous;
    return;
  }
  RichEdit1->SetModified(false);
  modifiedFlags = 0;
}

void TMainForm::SavePrjExecute() {
  // The dialog lists project files only: a filter entry without its pattern
  // lists every file.
  SaveDialogProject->filter = "*.qel|*.qel";
  if (!projectPath.empty()) {
    SaveDialogProject->fileName = projectPath;
  } else if (!dataFilePath.empty()) {
    std::string name = dataFilePath;
    if (!UpperFileExtension(name).empty()) name.erase(name.find_last_of('.'));
    SaveDialogProject->fileName = name + ".qel";
  } else {
    SaveDialogProject->fileName = "_Noname.qel";
  }
  if (!SaveDialogProject->Execute()) return;
  std::string chosen = SaveDialogProject->fileName;
  if (!UpperFileExtension(chosen).empty()) chosen.erase(chosen.find_last_of('.'));
  chosen += ".qel";

  const std::string previous = projectPath;
  projectPath = chosen;
  platform::SaveResult saved;
  switch (WriteProject(*this, projectPath, &saved)) {
    case ProjectWriteResult::Written:
      break;
    case ProjectWriteResult::NotWritten:
      ShowSaveFailure(saved, "Can not write the project file! *不能写入项目文件!");
      projectPath = previous;
      break;
    case ProjectWriteResult::TextTooLong:
      projectPath = previous;
      break;
  }
}

void TMainForm::ClosePrjExecute() {
  dataFilePath.clear();
  projectPath.clear();
  modifiedFlags = 0;
  SetCaption("No project");
  ButtonRun->SetEnabled(false);
}

// The entry is copied: loading it changes the list.
void TMainForm::Nf1Execute() { LoadFileByExtension(*this, std::string(recentList[0]), 0); }
void TMainForm::Nf2Execute() { LoadFileByExtension(*this, std::string(recentList[1]), 0); }
void TMainForm::Nf3Execute() { LoadFileByExtension(*this, std::string(recentList[2]), 0); }
void TMainForm::Nf4Execute() { LoadFileByExtension(*this, std::string(recentList[3]), 0); }

void TMainForm::ReopenExecute() {}
