#include "ui/qt/qt_program.h"

#include <QApplication>
#include <QFontDatabase>
#include <QSettings>

#include "platform/beep.h"
#include "platform/paths.h"
#include "ui/backend.h"
#include "ui/controls.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_convert.h"
#include "ui/qt/qt_icons.h"

namespace uiqt {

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
