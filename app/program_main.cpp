// The program entry: the application object, the wait window and the eighteen
// forms in their order, then the message loop until the main window closes.
#include <exception>
#include <string>

#include "app/forms.h"
#include "app/main_form.h"
#include "app/program_start.h"
#include "link/usb/libusb_kernel_driver.h"
#include "link/usb/programmer_usb.h"
#include "ui/backend.h"
#include "ui/qt/qt_program.h"

int main(int argc, char** argv) {
  // The USB session lives for the whole run; nothing closes it at the end.
  SetKernelDriver(new LibusbKernelDriver);
  SetBulkTransport(new UsbProgrammerSession);
  const ProgramStart start = SystemProgramStart(argc, argv);
  uiqt::RunProgram(argc, argv, [&start]() -> ui::Form* {
    // An exception while the forms are built is shown, and the program ends
    // normally.
    try {
      return CreateProgramForms(start);
    } catch (const std::exception& error) {
      ui::ShowMessage(error.what());
    } catch (...) {
      ui::ShowMessage("");
    }
    return nullptr;
  });
  DestroyAllForms();
  return 0;
}
