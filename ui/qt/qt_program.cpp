#include "ui/qt/qt_program.h"

#include <QApplication>
#include <QFontDatabase>
#include <QSettings>
#include <cstdlib>
#include <string_view>

// The X client library the toolkit's own X platform connects with.
#include <xcb/xcb.h>

#include "platform/beep.h"
#include "platform/paths.h"
#include "ui/backend.h"
#include "ui/controls.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_icons.h"

namespace uiqt {

namespace {

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// The value after an option of the toolkit's on the command line ("-name
// VALUE" or "--name VALUE", as the toolkit reads it); null when not given.
const char* ToolkitOption(int argc, char** argv, std::string_view name) {
  for (int i = 1; i + 1 < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--")) argument.remove_prefix(1);
    if (argument.starts_with('-') && argument.substr(1) == name) return argv[i + 1];
  }
  return nullptr;
}

}  // namespace

DisplayCheck::DisplayCheck(int argc, char** argv) {
  if (Named("QT_QPA_PLATFORM") || Named("WAYLAND_DISPLAY") || ToolkitOption(argc, argv, "platform")) {
    reachable_ = true;
    return;
  }
  const char* display = ToolkitOption(argc, argv, "display");
  if (!display && !Named("DISPLAY")) return;
  // The server named, with the authorisation the toolkit would give.
  connection_ = xcb_connect(display, nullptr);
  reachable_ = xcb_connection_has_error(connection_) == 0;
  if (!reachable_) Release();
}

void DisplayCheck::Release() {
  if (connection_) xcb_disconnect(connection_);
  connection_ = nullptr;
}

void PrepareApplication() {
  QApplication::setApplicationName(QStringLiteral("qelmar6"));
  QApplication::setWindowIcon(ProgramIcon());
  // The program ends when its main form closes, not when some last window does.
  QApplication::setQuitOnLastWindowClosed(false);
  // Nothing is made at start: a missing user folder is made by the first dialog.
  PlaceToolkitSettings(false);
  QString chinese = ChineseFamily();
  if (chinese.isEmpty()) return;
  // Every font the program draws with falls back to the Simplified Chinese
  // face first (fontconfig alone may pick a Japanese face for the same
  // characters).
  QFont font = QApplication::font();
  SetChineseFallback(chinese);
  QApplication::setFont(WithChineseFallback(font));
}

void PlaceToolkitSettings(bool create) {
  const std::string folder = platform::CheckUserFolder(create).path;
  // Nothing can be made under /dev/null, which is no folder: the settings are
  // read as empty and their writes fail.
  const QString path = folder.empty() ? QStringLiteral("/dev/null") : QString::fromStdString(folder);
  // On this system both formats are the same files.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

QString ChineseFamily() {
  const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  for (const char* preferred : {"Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "WenQuanYi Micro Hei",
                                "WenQuanYi Zen Hei", "AR PL UMing CN"}) {
    if (families.contains(QLatin1String(preferred))) return QLatin1String(preferred);
  }
  for (const QString& family : families) {
    if (family.contains(QLatin1String("CJK")) && family.contains(QLatin1String("SC"))) return family;
  }
  return families.isEmpty() ? QString() : families.first();
}

int RunProgram(int argc, char** argv, const std::function<ui::Form*()>& createForms) {
  QApplication application(argc, argv);
  PrepareApplication();
  int code = 0;
  {
    QtBackend backend;
    ui::Backend* previous = ui::SetBackend(&backend);
    platform::SetBeepSink([](const platform::BeepEvent&) { QApplication::beep(); });
    ui::Form* mainForm = createForms();
    if (mainForm) {
      backend.SetMainForm(mainForm);
      mainForm->ShowForm();
      if (mainForm->Visible()) code = application.exec();
    }
    platform::SetBeepSink({});
    ui::SetBackend(previous);
  }
  return code;
}

}  // namespace uiqt
