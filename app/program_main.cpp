// The program entry: creates the forms in their order and runs the message loop.
#include "app/disp_run.h"
#include "app/file_format.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "ui/qt/qt_program.h"

int main(int argc, char** argv) {
  int code = uiqt::RunProgram(argc, argv, [] {
    CreateForm(MainForm);
    CreateForm(DispRun1);
    CreateForm(FileFormat);
    return static_cast<ui::Form*>(MainForm);
  });
  DestroyAllForms();
  return code;
}
