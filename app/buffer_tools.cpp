// The buffer tools of the Edit and File menus: fill, sum, search and loading a
// file into the chip's data area.
#include "app/buffer_view.h"
#include "app/data_file_loading.h"
#include "app/file_format.h"
#include "app/fill_dlg.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/search.h"
#include "app/shell_globals.h"

void TMainForm::FillExecute() {
  if (!FillDlg1) return;
  FillDlg1->SetCaption("Fill");
  FillDlg1->ShowModal();
  RefreshBufferDisplay(*this);
}

void TMainForm::CheckSumExecute() {
  if (!FillDlg1) return;
  FillDlg1->SetCaption("Sum");
  FillDlg1->ShowModal();
}

void TMainForm::SearchExecute() {
  if (!SearchTool) return;
  SearchTool->SetCaption(PickLanguageText("Search in file buffer*在文件缓冲区中查找"));
  SearchTool->FindNext->SetCaption(PickLanguageText("Find next*查找"));
  SearchTool->ShowForm();
}

void TMainForm::LoadDataExecute() {
  const int32_t dataStart = static_cast<int32_t>(deviceOut[DeviceOutDataStart]);
  // A module without a data area may give it a start (the byte after the code)
  // and no length: the file would land past the chip.
  const int32_t dataLength = static_cast<int32_t>(deviceOut[DeviceOutDataLength]);
  if (dataStart <= 0 || dataLength <= 0) {
    ShowTextMessage("This chip has not data segment!*这个器件没有数据段！");
    return;
  }
  if (!OpenDialog->Execute()) return;
  // The data area is loaded on top of the code: the buffer is not pre-filled.
  if (FileFormat) FileFormat->RadioGroup3->SetItemIndex(PreFillKeep);
  LoadFileByExtension(*this, OpenDialog->fileName, dataStart);
  DataBufferExecute();
}
