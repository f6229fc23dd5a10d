#pragma once
// The device-type dialog: the user picks a chip from the connected programmer's
// device list file in three steps (category, vendor, device), optionally narrowed
// by a search text; OK stores the chip's name and device line and hands the line
// to the dispatcher.
//
// A device list file is plain ASCII text in the working folder, one chip per line:
//   MPU ATMEL AT89C51,P89C51 1
// (category code, vendor, device name up to the first ',', device line). Lines
// beginning with '/', '-' or a character at or below the blank are skipped, "$#"
// lines declare the device tree's categories and '#' lines are vendor headings.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "ui/controls.h"

// How many devices one vendor's view can list.
constexpr int kDeviceLineSlots = 500;

// The selected chip's name in the device dialogs, used to reselect it when the
// list is refilled.
extern std::string dialogDeviceName;
// The device lines of the devices listed in the dialog (index = list position).
extern std::string deviceLines[kDeviceLineSlots];
// workDir followed by the list file's name, as last opened.
extern std::string deviceListPath;

// The list file of a programmer model, from its row of the model table; every
// code without a row (no programmer, unplugged) reads "device7720.lst".
const char* DeviceListFileName(int32_t model);

// One line of a list file as the readers take it: cut at its first byte below
// 0x20 or at or above 0x80, and after 499 characters.
std::string CutListLine(const std::string& raw);

// Whether a line is skipped by every reader: empty, or beginning with '/', '-'
// or a character at or below the blank.
bool IsSkippedListLine(const std::string& line);

class TTypeDlg : public ui::Form {
 public:
  TTypeDlg();
  ~TTypeDlg() override;

  ui::RadioGroup* RadioGroup1;  // categories
  ui::ListBox* ListBox1;        // vendors, sorted
  ui::ListBox* ListBox2;        // devices, in file order
  ui::Edit* Edit2;              // search text
  ui::Label* Label6;
  ui::Button* ButtonOk;

  std::string categoryCode = "MPU";
  std::string selectedVendor = "ATMEL";
  int lastVendorIndex = 0;
  int lastDeviceIndex = 0;
  int lastCategoryIndex = 0;
  int categorySet = 0;  // 0 not prepared, 1 the seven categories, 2 the in-circuit set
  uint8_t prepared = 0;

  // Builds the category set for the connected model and fills the lists.
  void PrepareTypeDialog();
  // Captions and category items in the language in use.
  void LocalizeTypeDialog();
  // 1 with the list file open at its start; 0 after the message.
  int OpenDeviceListFile();
  void FillVendorList();
  void FillDeviceList();
  bool MatchSearchFilter(const std::string& line) const;

  // Handlers.
  void Radio1OnClick();
  void OnKeyUp();
  void OnMouseUp();
  void OnChange2();
  void suitempButtonOkClick();
  void FormClose();
  void OnDblClick();

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  // The next line of the list file, cut as the readers take it; false at the end.
  bool ReadListLine(std::string& line);
  // A kept device line of the chosen category: first three characters equal
  // categoryCode, not skipped.
  bool InCategory(const std::string& line) const;
  // Selects the vendor equal to selectedVendor; else the first, which becomes
  // selectedVendor.
  void SelectVendorItem();
  void AddVendorSorted(const std::string& vendor);

  std::unique_ptr<std::FILE, FileCloser> listFile;
};

extern TTypeDlg* TypeDlg;
