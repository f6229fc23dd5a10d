#pragma once
// The file-format dialog: before a data file is read the user confirms its type,
// the byte split of binary files, the pre-fill of the buffer and the buffer start.
// Its choices persist from one use to the next.
#include <cstdint>
#include <string>

#include "ui/controls.h"

class TMainForm;

class TFileFormat : public ui::Form {
 public:
  TFileFormat();

  ui::ComboBox* suiComboBox1;  // file type
  ui::ComboBox* ModeComboB;    // byte split, shown for binary files only
  ui::RadioGroup* RadioGroup3; // pre-fill: keep, 0x00, 0xFF
  ui::Label* Label1;
  ui::Edit* Edit1;             // buffer start, hexadecimal
  ui::Button* suiButtonOK;
  ui::Button* suiButton2;      // Cancel

  std::string chosenExtension;  // empty after Cancel
  int32_t splitMask = 0;
  int32_t splitMatch = 0;

  // Stores mask and match of the chosen byte split.
  void ModeComboBChange();
  // OK: the chosen type's extension and the buffer start of the main window.
  void suiButtonOKClick();
  // Cancel: nothing is loaded.
  void suiButton2Click();
};

extern TFileFormat* FileFormat;

// Index of the file types in suiComboBox1.
enum FileTypeItem : int {
  FileTypeBin = 0,
  FileTypeHex = 1,
  FileTypeJed = 2,
  FileTypeCds = 3,
  FileTypeMhx = 4,
  FileTypeSvf = 5,
  FileTypeMotorola = 6,
};

// Pre-fill choices of RadioGroup3.
enum PreFillItem : int {
  PreFillKeep = 0,
  PreFillZero = 1,
  PreFillOnes = 2,
};

// Captions by language and the file type chosen from the extension of the main
// window's data-file path.
void PrepareFileFormatDialog(TMainForm& form);
// The extension of a type item: its text cut to four characters and upper-cased,
// then cut before its first blank (".S     Motorola" gives ".S").
std::string ExtensionOfFileType(const std::string& itemText);
