/*
 * Runs the USB driver installation from a small dialog and watches for its result. A button click
 * builds one command per INF entry, starts them detached and switches on a timer. Since the
 * processes report nothing back, each tick asks for the driver version instead, until a usable one
 * appears or the ticks run out. Both outcomes stop the timer; success also closes the dialog,
 * while failure leaves it open for another try.
 */
#include "app/driver_installer.h"

#include "app/messages.h"
#include "app/shell_globals.h"
#include "link/usb/bulk_transport.h"
#include "platform/beep.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "ui/backend.h"

TChangeUsb1* ChangeUsb1 = nullptr;

namespace {

constexpr int32_t kWatchTicks = 30;
constexpr int32_t kNewerSystemMajorVersion = 6;

// Each entry is an INF file name and a verb separated by one blank, and becomes one installer run,
// started in list order.
const std::vector<const char*> kV10Entries = {"windrvr6.inf install", "qelBSB1.inf install", "qelUSB2.inf install"};
const std::vector<const char*> kV630Entries = {"windrvr6.inf install", "qelmar.inf install"};

}  // namespace

int32_t OperatingSystemMajorVersion() { return kNewerSystemMajorVersion; }

// For folder "driver\vista\" and entry "qelmar.inf install" the arguments are "-inf", the mapped
// path of workDir + "driver\vista\qelmar.inf", and "install". An entry without a blank is taken
// whole as the file name and gets no verb.
std::vector<DriverInstallCommand> BuildDriverInstallCommands(const std::string& folder,
                                                             const std::vector<const char*>& infEntries) {
  std::vector<DriverInstallCommand> commands;
  for (const char* entry : infEntries) {
    // "file.inf verb": the INF file lies in the working folder's driver folder.
    const std::string text = entry;
    const size_t blank = text.find(' ');
    DriverInstallCommand command;
    command.program = platform::MapPath(folder + "wdreg");
    command.args.push_back("-inf");
    command.args.push_back(platform::MapPath(workDir + folder + text.substr(0, blank)));
    if (blank != std::string::npos) command.args.push_back(text.substr(blank + 1));
    commands.push_back(std::move(command));
  }
  return commands;
}

TChangeUsb1::TChangeUsb1() : ui::Form("ChangeUsb1") {
  SetCaption("USB driver");
  SetSize(320, 160);
  centred = true;
  Label1 = Add<ui::Label>("Label1");
  Label1->SetBounds({16, 16, 280, 20});
  ButtonV10 = Add<ui::Button>("ButtonV10");
  ButtonV10->SetBounds({16, 48, 160, 28});
  ButtonV630 = Add<ui::Button>("ButtonV630");
  ButtonV630->SetBounds({184, 48, 120, 28});
  ButtonV630->SetVisible(false);
  ProgressBar1 = Add<ui::ProgressBar>("ProgressBar1");
  ProgressBar1->SetBounds({16, 92, 288, 20});
  Timer1 = Add<ui::Timer>("Timer1");
  Timer1->SetInterval(1000);
  Timer1->SetRunning(false);

  ButtonV10->OnClick = [this] { V1000Click(); };
  ButtonV630->OnClick = [this] { ButtonV630Click(); };
  Timer1->OnTimer = [this] { Timer1Timer(); };
  OnClose = [this] { FormClose(); };

  osMajorVersion = OperatingSystemMajorVersion();
  // The maximum equals the tick limit, so the bar is full exactly when the watch gives up.
  ProgressBar1->SetMax(kWatchTicks);
  if (languageFlag) {
    SetCaption("USB驱动程序");
    Label1->SetCaption("USB 驱动程序发生错误！");
    ButtonV10->SetCaption("重新装载USB驱动");
  } else {
    SetCaption("USB driver");
    Label1->SetCaption("USB error!");
    ButtonV10->SetCaption("Reload USB driver");
  }
}

void TChangeUsb1::V1000Click() { Install("driver\\xp\\", "driver\\vista\\", kV10Entries); }

void TChangeUsb1::ButtonV630Click() { Install("driver\\xp630\\", "driver\\vista\\", kV630Entries); }

void TChangeUsb1::Install(const char* olderFolder, const char* newerFolder,
                          const std::vector<const char*>& infEntries) {
  ShowTextMessage("Disconect USB cable...*先断开编程器的USB连接...");
  // Counting restarts with each click, so a repeated attempt gets the full waiting time.
  tickCount = 0;
  // With the version fixed at 6 the comparison is false, so both buttons use the newer folder and
  // differ only in their INF lists.
  const std::string folder = osMajorVersion < kNewerSystemMajorVersion ? olderFolder : newerFolder;
  // Started hidden and not waited for; only the driver appearing tells success.
  for (const DriverInstallCommand& command : BuildDriverInstallCommands(folder, infEntries)) {
    platform::StartProcessDetached(command.program, command.args, "");
  }
  Timer1->SetRunning(true);
}

void TChangeUsb1::Timer1Timer() {
  ++tickCount;
  ProgressBar1->SetPosition(tickCount);
  Repaint();

  // Tested before the tick limit, so a driver that appears on the 30th tick still counts as
  // success.
  if (GetUsbDriverVersion() >= kUsableDriverVersion) {
    // Stopped before the message is shown, so that no further tick can report the result a second
    // time.
    Timer1->SetRunning(false);
    platform::MessageBeep(platform::kBeepDefault);
    if (languageFlag) {
      ui::ShowMessage("OK\n请按照以下继续操作:\n1.退出Qelmar;\n2.连接编程器，自动安装驱动程序;\n3.重新运行Qelmar");
    } else {
      ui::ShowMessage("OK\nContinue as follow:\n1.Exit Qelmar;\n2.Connect USB cable;\n3.Run Qelmar.exe again");
    }
    Close();
    return;
  }
  if (tickCount < kWatchTicks) return;

  Timer1->SetRunning(false);
  platform::MessageBeep(platform::kBeepHand);
  if (osMajorVersion < kNewerSystemMajorVersion) {
    ShowTextMessage("Can't Loading USB driver*安装USB驱动失败\n注意:不能连接编程器！");
  } else {
    ShowTextMessage("Can't Loading USB driver*安装USB驱动失败\n注意:1.不能连接编程器；\n2.必须以管理员身份运行。");
  }
}

// Without this the timer would go on ticking, and could show its messages, after the dialog was
// closed.
void TChangeUsb1::FormClose() { Timer1->SetRunning(false); }
