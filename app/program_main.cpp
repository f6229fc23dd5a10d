// The program entry: the check for a screen, the application object, the wait
// window and the eighteen forms in their order, then the message loop until the
// main window closes.
#include <cstdio>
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
  const ProgramStart start = SystemProgramStart(argc, argv);
  // Without a screen the toolkit would end the program with an abort: it says
  // why in one line and ends with a failure.
  uiqt::DisplayCheck display(argc, argv);
  if (!display.Reachable()) {
    std::fprintf(stderr, "%s\n", NoDisplayLine(start.languageId).c_str());
    return 1;
  }
  // The USB session lives for the whole run; nothing closes it at the end.
  SetKernelDriver(new LibusbKernelDriver);
  SetBulkTransport(new UsbProgrammerSession);
  uiqt::RunProgram(argc, argv, [&start, &display]() -> ui::Form* {
    // The toolkit holds its own connection to the screen by now.
    display.Release();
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
