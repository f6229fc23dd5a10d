#pragma once
// The device tree: categories, vendors and devices of the device list file in a
// three-level tree with a search key; the only way to the in-system list. It also
// holds the check that a project's device is in the connected programmer's list.
//
// The tree reads the list file's kept lines (those the readers do not skip, '#'
// lines included): "$#" lines among the first 20 declare the categories
// ("$#EPR EPROM": code EPR, caption "EPR EPROM"; code ALL stands for every
// category), '#' lines are vendor headings ("#EPR-ATMEL"), and the device lines
// ("EPR ATMEL AT27C256,P27 5") follow their heading in blocks.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls.h"

// The list file of the tree: the connected model's in-system list when mode is 1
// and the model has one (ModelQel7710 and up), else the model's list.
std::string DeviceTreeListFileName(int32_t mode);

// The device name as the tree shows it: from the fifth character (at most 50
// characters), after the vendor's blank, up to the next blank or ','.
std::string ExtractDeviceName(const std::string& line);

class TSelTypeTree1 : public ui::Form {
 public:
  TSelTypeTree1();
  ui::Label* Label5;
  ui::Edit* Edit4;  // search key
  ui::Button* ButtonSearch;
  ui::TreeView* TreeView1;
  ui::Button* SelTreeButton1;  // OK
  ui::Button* ButtonCancel;
  ui::RadioGroup* RadioGroup1;  // "ISP/PAR": parallel or in-system list

  // The kept lines of the list file; reloaded only while treeLineCount is 0.
  std::vector<std::string> treeLines;
  int32_t treeLineCount = 0;
  std::string categoryFilter = "ALL";  // level 0: category code
  std::string vendorFilter = "ATMEL";  // level 1: vendor text
  std::string deviceText;              // level 2: device name
  int32_t currentLevel = 0;
  ui::TreeNode* currentNode = nullptr;
  ui::TreeNode* vendorNode = nullptr;
  std::vector<ui::TreeNode*> categoryNodes;
  int32_t treeAccepted = 0;  // 1 when the last use dispatched a device

  // Fills the table with the kept lines of the list for the mode; returns their
  // number, or 0 after "没有找到：" and the path.
  int32_t LoadDeviceList(std::vector<std::string>& table, int32_t mode);
  // Captions, the list (unless loaded) and the categories with their headings.
  void PrepareDeviceTree(int32_t mode);
  // Index of the first kept line holding the device line's keyword (",KEY " or
  // ",KEY,"), 0 when none; 0 also for the in-system list of a model without one.
  int32_t FindDeviceIndex(const std::string& line, int32_t mode);

  // Rebuilds a category's vendors from its device blocks (search key applied).
  void ExpandCategoryNode(ui::TreeNode* node);
  // Lists a vendor's devices of the chosen category (search key applied).
  void AddMatchingDevices(ui::TreeNode* node);

  // Handlers.
  void TreeView1Change();
  void TreeView1Expanded(ui::TreeNode* node);
  void SelTreeButton1Click();
  void ButtonCancelClick();
  void ButtonSearchClick();
  void RadioGroup1Click();
  void Edit4Exit();
  void FormDblClick();

 private:
  // The search key of a device line: in its text from the blank after the
  // category code up to its first ',' (vendor and name).
  bool HoldsSearchKey(const std::string& line) const;
  bool InChosenCategory(const std::string& line) const;
  // The category code of the first-level node a node lies under.
  static std::string CategoryOf(const ui::TreeNode* node);
  void UpperCaseSearchKey();
};

extern TSelTypeTree1* SelTypeTree1;
