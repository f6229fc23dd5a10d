// libFuzzer target for device list files as the device-type dialog reads them:
// the categories, the vendors of a category, the devices of a vendor and the
// search filter, each step reading the list file again.
//
// Input: bytes 0-2 pick the category, the vendor and the device; byte 3 the
// length of the search text that follows; the rest is the list file of the
// connected model. The dialog lists at most its 500 device slots.
#include <cstdint>
#include <string>

#include "app/forms.h"
#include "app/main_form.h"
#include "app/sel_type.h"
#include "app/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "link/protocol/programmer_state.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  modelCode = ModelNone;
  CreateForm(TypeDlg);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  fuzzsupport::Input input(data, size);
  const int category = input.Byte();
  const int vendor = input.Byte();
  const int device = input.Byte();
  const std::string search = input.Text(input.Byte() & 0x0F);
  session.Write(DeviceListFileName(modelCode.load()), input.Rest());
  session.NextInput();

  TTypeDlg& dialog = *TypeDlg;
  dialog.FormClose();  // the list is opened afresh
  dialog.Edit2->SetText("");
  dialog.PrepareTypeDialog();
  if (dialog.RadioGroup1->ItemCount() > 0) dialog.RadioGroup1->Choose(category % dialog.RadioGroup1->ItemCount());
  if (dialog.ListBox1->ItemCount() > 0) dialog.ListBox1->Choose(vendor % dialog.ListBox1->ItemCount());
  dialog.Edit2->SetText(search);
  Check(dialog.ListBox2->ItemCount() <= kDeviceLineSlots);
  if (dialog.ListBox2->ItemCount() > 0) dialog.ListBox2->SetItemIndex(device % dialog.ListBox2->ItemCount());
  return 0;
}
