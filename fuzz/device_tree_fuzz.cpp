// libFuzzer target for device list files as the device tree reads them: the
// categories declared by "$#" lines with their vendor headings, a category's
// vendors rebuilt from the device blocks, a vendor's devices, the search key,
// and the check that a project's device line is in the list.
//
// Input: bytes 0-2 pick the category, the vendor and the device node; byte 3
// the length of the search key and byte 4 that of a device line that follow;
// the rest is the list file of the connected model.
#include <cstdint>
#include <string>

#include "app/forms.h"
#include "app/main_form.h"
#include "app/sel_type_tree.h"
#include "app/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "link/protocol/programmer_state.h"

using fuzzsupport::Check;

namespace {

ui::TreeNode* Pick(const std::vector<std::unique_ptr<ui::TreeNode>>& nodes, int choice) {
  return nodes.empty() ? nullptr : nodes[static_cast<size_t>(choice) % nodes.size()].get();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  modelCode = ModelNone;
  CreateForm(SelTypeTree1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  fuzzsupport::Input input(data, size);
  const int category = input.Byte();
  const int vendor = input.Byte();
  const int device = input.Byte();
  const size_t searchLength = input.Byte() & 0x0F;
  const size_t lineLength = input.Byte() & 0x3F;
  const std::string search = input.Text(searchLength);
  const std::string line = input.Text(lineLength);
  session.Write(DeviceTreeListFileName(0), input.Rest());
  session.NextInput();

  TSelTypeTree1& tree = *SelTypeTree1;
  tree.treeLineCount = 0;
  tree.Edit4->SetText("");
  tree.PrepareDeviceTree(0);
  Check(tree.treeLineCount == static_cast<int32_t>(tree.treeLines.size()));
  ui::TreeNode* node = Pick(tree.TreeView1->Roots(), category);
  if (node) {
    tree.TreeView1->Select(node);
    node = Pick(node->Children(), vendor);
  }
  if (node) {
    tree.TreeView1->Select(node);
    tree.TreeView1->Expand(node);
    ui::TreeNode* chip = Pick(node->Children(), device);
    if (chip) tree.TreeView1->Select(chip);
  }
  tree.Edit4->SetText(search);
  tree.ButtonSearchClick();
  const int32_t index = tree.FindDeviceIndex(line, 0);
  Check(index >= 0 && index <= tree.treeLineCount);
  return 0;
}
