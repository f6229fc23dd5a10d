#include "ui/qt/qt_program.h"

#include <QApplication>
#include <QFontDatabase>
#include <QSettings>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// What a platform of the toolkit shows its windows on. The name is the
// plugin's, before its options ("xcb:OPTIONS"), in any case, as the toolkit
// reads it; a platform not known to need a display (offscreen, minimal, vnc,
// linuxfb, eglfs, ...) is judged by the toolkit alone.
enum class Shows { kX, kWayland, kWithoutADisplay };

Shows ShowsOn(std::string_view platform) {
  std::string name(platform.substr(0, platform.find(':')));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "xcb") return Shows::kX;
  for (const char* wayland :
       {"wayland", "wayland-egl", "wayland-brcm", "wayland-xcomposite-egl", "wayland-xcomposite-glx"}) {
    if (name == wayland) return Shows::kWayland;
  }
  return Shows::kWithoutADisplay;
}

// Whether a Wayland compositor takes a connection at the socket the toolkit's
// Wayland library connects to: WAYLAND_DISPLAY (else "wayland-0"), an absolute
// path as it is, any other name in XDG_RUNTIME_DIR (none without it).
bool WaylandAnswers() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  std::string path = display != nullptr && *display != '\0' ? display : "wayland-0";
  if (path.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Without waiting: a compositor whose queue of connections is full
  // (EAGAIN) listens all the same.
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (client < 0) return false;
  const bool answers =
      ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
  ::close(client);
  return answers;
}

}  // namespace

DisplayCheck::DisplayCheck(int argc, char** argv) {
  // The command line's platform before the variable's, as the toolkit takes it.
  const char* platform = ToolkitOption(argc, argv, "platform");
  if (platform == nullptr) platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || *platform == '\0') {
    // The toolkit's own choice: Wayland where a Wayland display is named, X
    // after it.
    reachable_ = (Named("WAYLAND_DISPLAY") && WaylandAnswers()) || ConnectX(argc, argv);
    return;
  }
  // One platform, or several ("wayland;xcb") tried in turn: the first that
  // starts is taken.
  std::string_view platforms = platform;
  while (!platforms.empty()) {
    const size_t end = platforms.find(';');
    const std::string_view one = platforms.substr(0, end);
    platforms.remove_prefix(end == std::string_view::npos ? platforms.size() : end + 1);
    if (one.empty()) continue;
    switch (ShowsOn(one)) {
      case Shows::kWithoutADisplay:
        reachable_ = true;
        break;
      case Shows::kWayland:
        reachable_ = WaylandAnswers();
        break;
      case Shows::kX:
        reachable_ = ConnectX(argc, argv);
        break;
    }
    if (reachable_) return;
  }
}

bool DisplayCheck::ConnectX(int argc, char** argv) {
  if (connection_) return true;
  const char* display = ToolkitOption(argc, argv, "display");
  if (!display && !Named("DISPLAY")) return false;
  // The server named, with the authorisation the toolkit would give.
  connection_ = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(connection_) == 0) return true;
  Release();
  return false;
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
