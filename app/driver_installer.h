#pragma once
// The USB driver installer, shown at start-up instead of the normal run when no
// usable driver is installed. A button starts the driver's installation program
// hidden, once per INF file; a 1 s timer then watches for the driver to appear,
// for at most 30 ticks. The program ends after the dialog closes either way, so
// a new driver is used from the next start on.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls.h"

// The major version of the operating system, as the installer tells the older
// system family (below 6) from the newer one. Here it always counts as 6.
int32_t OperatingSystemMajorVersion();

// One hidden installer command: the installer program in the driver folder,
// "-inf", the INF file in the working folder's driver folder and the INF's verb.
struct DriverInstallCommand {
  std::string program;            // folder + "wdreg", below the current folder
  std::vector<std::string> args;  // "-inf", workDir + folder + INF file, then the verb
};

class TChangeUsb1 : public ui::Form {
 public:
  TChangeUsb1();
  ui::Label* Label1;
  ui::Button* ButtonV10;
  ui::Button* ButtonV630;  // never visible
  ui::ProgressBar* ProgressBar1;
  ui::Timer* Timer1;

  void V1000Click();
  void ButtonV630Click();
  void Timer1Timer();
  void FormClose();

  // Read once by the constructor.
  int32_t osMajorVersion = 6;
  // Timer ticks since the installation started.
  int32_t tickCount = 0;

 private:
  void Install(const char* olderFolder, const char* newerFolder, const std::vector<const char*>& infEntries);
};

extern TChangeUsb1* ChangeUsb1;

// The commands of one installation: prefix = folder + "wdreg -inf " + workDir,
// then folder + INF entry; as argument lists (no shell) with the paths mapped.
std::vector<DriverInstallCommand> BuildDriverInstallCommands(const std::string& folder,
                                                             const std::vector<const char*>& infEntries);
