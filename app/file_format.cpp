/*
 * Asks how a data file is to be read: its type, which bytes of a binary file to take, how to fill
 * the buffer first and where in the buffer to start. PrepareFileFormatDialog sets the texts and
 * preselects the type from the file's extension, and must run before the dialog is shown. The
 * split choice is stored as soon as it changes, whereas the type and buffer start are taken over
 * on OK. Cancelling leaves chosenExtension empty.
 */
#include "app/file_format.h"

#include <iterator>

#include "app/data_file_loading.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_types.h"
#include "platform/letter_case.h"

TFileFormat* FileFormat = nullptr;

namespace {

// With mask 3 and match 2 the positions 2, 6, 10 and so on are taken, since their lowest two bits
// are 2. Mask 0 with match 0 takes every byte.
struct Split {
  const char* item;
  int32_t mask;
  int32_t match;
};

// A binary file byte at file position k is stored when k AND mask equals match.
constexpr Split kSplits[] = {
    {"Nomal", 0, 0},           {"Continuous", 0, 0},    {"Event(1st of 2)", 1, 0}, {"Odd(2nd of 2)", 1, 1},
    {"1st byte of 4", 3, 0},   {"2nd byte of 4", 3, 1}, {"3rd byte of 4", 3, 2},   {"4th byte of 4", 3, 3},
};

// Item positions serve as the fill mode values, PreFillOnes among them, so the order must not
// change.
constexpr const char* kFillItems[] = {
    "No clear *保留原来数据",
    "Fill by '00' *填充为'00'",
    "Fill by 'FF' *填充为'FF'",
};

bool IsSRecordExtension(const std::string& extension) {
  return extension == ".S" || extension == ".S1" || extension == ".S2" || extension == ".S3" || extension == ".S19";
}

// The whole text as a hexadecimal number, blanks around it allowed; false when
// it is empty, holds anything else, or names an index past the code buffer.
bool ParseBufferStart(const std::string& text, int32_t& value) {
  size_t begin = text.find_first_not_of(' ');
  size_t end = text.find_last_not_of(' ');
  if (begin == std::string::npos) return false;
  int64_t number = 0;
  // The range runs from the first to the last non-blank character, so a blank between digits is
  // rejected like any other foreign character.
  for (size_t i = begin; i <= end; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    number = number * 16 + digit;
    // Checking after each digit keeps the number below the buffer size before the next
    // multiplication, so a long text cannot overflow. On failure the caller's value stays
    // untouched.
    if (number >= kCodeBufferSize) return false;
  }
  value = static_cast<int32_t>(number);
  return true;
}

}  // namespace

TFileFormat::TFileFormat() : ui::Form("FileFormat") {
  SetCaption("File format");
  SetSize(330, 250);
  centred = true;

  suiComboBox1 = Add<ui::ComboBox>("suiComboBox1");
  suiComboBox1->SetBounds({16, 16, 180, 22});
  // The first four characters of an item are its extension, padded with blanks, and the positions
  // must agree with the FileType constants used as indexes.
  suiComboBox1->SetItems({".BIN   binary", ".HEX   Intel hex", ".JED   GAL jedec", ".CDS   Elan binary",
                          ".MHX   Micon hex", ".SVF   Test ascii", ".S     Motorola"});
  suiComboBox1->SetItemIndex(FileTypeBin);

  ModeComboB = Add<ui::ComboBox>("ModeComboB");
  ModeComboB->SetBounds({16, 48, 180, 22});
  for (const Split& split : kSplits) ModeComboB->AddItem(split.item);
  ModeComboB->SetItemIndex(0);
  ModeComboB->OnChange = [this] { ModeComboBChange(); };

  RadioGroup3 = Add<ui::RadioGroup>("RadioGroup3");
  RadioGroup3->SetBounds({16, 80, 180, 90});
  RadioGroup3->SetCaption("Fill mode");
  for (const char* item : kFillItems) RadioGroup3->AddItem(PickLanguageText(item));
  RadioGroup3->SetItemIndex(PreFillOnes);

  Label1 = Add<ui::Label>("Label1");
  Label1->SetBounds({16, 180, 200, 18});
  Label1->SetCaption("Buffer start(HEX) ");
  Edit1 = Add<ui::Edit>("Edit1");
  Edit1->SetBounds({16, 200, 100, 22});
  Edit1->SetText("00000");

  suiButtonOK = Add<ui::Button>("suiButtonOK");
  suiButtonOK->SetBounds({220, 16, 90, 28});
  suiButtonOK->SetCaption("OK");
  suiButtonOK->isDefault = true;
  suiButtonOK->OnClick = [this] { suiButtonOKClick(); };

  suiButton2 = Add<ui::Button>("suiButton2");
  suiButton2->SetBounds({220, 52, 90, 28});
  suiButton2->SetCaption("Cancel");
  suiButton2->isCancel = true;
  suiButton2->OnClick = [this] { suiButton2Click(); };

  // Closing the window by its frame cancels, as the Cancel button does.
  OnCloseByFrame = [this] {
    chosenExtension.clear();
    return static_cast<int>(ui::mrCancel);
  };
}

void TFileFormat::ModeComboBChange() {
  const int index = ModeComboB->ItemIndex();
  // An index of -1, meaning nothing selected, keeps the previous split and avoids reading outside
  // the table.
  if (index < 0 || index >= static_cast<int>(std::size(kSplits))) return;
  splitMask = kSplits[index].mask;
  splitMatch = kSplits[index].match;
}

void TFileFormat::suiButtonOKClick() {
  // Derived from the selected text rather than from the data file, so the user can override the
  // type that the file name suggests.
  chosenExtension = ExtensionOfFileType(suiComboBox1->Text());
  int32_t offset = 0;
  // A text that does not parse, or a start past the end of the code buffer,
  // leaves the buffer start as it was.
  if (MainForm && ParseBufferStart(Edit1->Text(), offset)) MainForm->loadOffset = offset;
  SetModalResult(ui::mrOk);
  Close();
}

void TFileFormat::suiButton2Click() {
  chosenExtension.clear();
  SetModalResult(ui::mrCancel);
  Close();
}

// ".S     Motorola" is cut to ".S  " and then at its first blank to ".S". ".BIN   binary" gives
// ".BIN", which has no blank and is kept whole.
std::string ExtensionOfFileType(const std::string& itemText) {
  const std::string extension = platform::AsciiUpperCase(itemText.substr(0, 4));
  return extension.substr(0, extension.find(' '));
}

void PrepareFileFormatDialog(TMainForm& form) {
  // The dialog object must already exist; the pointer is not tested here.
  TFileFormat& dialog = *FileFormat;
  dialog.SetCaption(PickLanguageText("File format*文件格式"));
  dialog.suiButtonOK->SetCaption(PickLanguageText("OK*确 定"));
  dialog.suiButton2->SetCaption(PickLanguageText("Cancel*放 弃"));
  dialog.RadioGroup3->SetCaption(PickLanguageText("Fill mode*预先填充方式"));
  // The texts are set again because the language may differ from the one in force when the dialog
  // was built.
  for (int i = 0; i < 3; ++i) dialog.RadioGroup3->SetItem(i, PickLanguageText(kFillItems[i]));
  dialog.Label1->SetCaption(PickLanguageText("Buffer start(HEX) *缓冲区开始地址(十六进制)"));

  const std::string extension = UpperFileExtension(form.dataFilePath);
  if (IsSRecordExtension(extension)) {
    dialog.suiComboBox1->SetItemIndex(FileTypeMotorola);
    dialog.chosenExtension = dialog.suiComboBox1->Item(FileTypeMotorola);
    dialog.ModeComboB->Hide();
    return;
  }
  // Item extensions have at most four characters, so a longer one has to be shortened to match:
  // ".JEDEC" becomes ".JED".
  const std::string cut = extension.substr(0, 4);
  for (int i = 0; i < dialog.suiComboBox1->ItemCount(); ++i) {
    const std::string itemExtension = ExtensionOfFileType(dialog.suiComboBox1->Item(i));
    if (itemExtension != cut) continue;
    dialog.suiComboBox1->SetItemIndex(i);
    dialog.chosenExtension = itemExtension;
    // Choosing single bytes by file position applies to binary files, so the list is hidden for
    // the other types.
    dialog.ModeComboB->SetVisible(i == FileTypeBin);
    return;
  }
  // An unknown or missing extension is treated as binary.
  dialog.suiComboBox1->SetItemIndex(FileTypeBin);
  dialog.chosenExtension = dialog.suiComboBox1->Item(FileTypeBin);
  dialog.ModeComboB->Show();
}
