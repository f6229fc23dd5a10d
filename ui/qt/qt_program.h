#pragma once
// Runs the program's windows on Qt: the application object, the Qt backend that
// renders the forms, and the message loop.
#include <QString>
#include <functional>

namespace ui {
class Form;
}

struct xcb_connection_t;

namespace uiqt {

// Creates the Qt application, installs the Qt backend, calls createForms (which
// builds the program's forms and returns the main one), shows the main form and
// runs the message loop until it closes. Returns the process exit code.
int RunProgram(int argc, char** argv, const std::function<ui::Form*()>& createForms);

// Whether the windows can be shown where the toolkit would show them, asked
// before the application object is made (which, without a screen, ends the
// process with an abort), with the program's command line. The platform is
// the one given ("-platform NAME", else QT_QPA_PLATFORM; a list "a;b" is
// tried in turn, the first that answers taken):
// - xcb: the X display named ("-display NAME", else DISPLAY) is an X server
//   that takes a connection;
// - wayland (and its variants): the Wayland compositor's socket
//   (WAYLAND_DISPLAY, else "wayland-0", in XDG_RUNTIME_DIR unless an absolute
//   path) takes a connection;
// - none given: Wayland where WAYLAND_DISPLAY names a display, then X, as
//   above: either answering will do;
// - any other (offscreen, minimal, vnc, ...) needs no display: reachable.
//
// The X connection the check made stays open until Release (or the object
// goes): an X server whose last client leaves starts afresh, and refuses
// connections meanwhile, so the toolkit's own connection has to be made while
// this one still holds the server.
class DisplayCheck {
 public:
  DisplayCheck(int argc, char** argv);
  ~DisplayCheck() { Release(); }
  DisplayCheck(const DisplayCheck&) = delete;
  DisplayCheck& operator=(const DisplayCheck&) = delete;

  bool Reachable() const { return reachable_; }
  // Closes the check's connection (once the toolkit has its own).
  void Release();

 private:
  // Connects to the X display named; the connection is kept where it answers.
  bool ConnectX(int argc, char** argv);

  bool reachable_ = false;
  xcb_connection_t* connection_ = nullptr;
};

// Sets up an existing application object as the program needs it: fonts with a
// Chinese face behind every family, so Chinese texts never show empty boxes.
void PrepareApplication();

// Where the toolkit keeps what its dialogs remember (the user's QSettings, the
// file dialog's folders and history in QtProject.conf): the user folder
// (platform::CheckUserFolder), made when missing with `create`, or nowhere
// where it may not be used (or is missing, without `create`), so that nothing
// goes into a folder another user may reach, as the toolkit's own place
// ($XDG_CONFIG_HOME or ~/.config) may be.
void PlaceToolkitSettings(bool create);

// The family Chinese characters are drawn with (empty when none is installed).
QString ChineseFamily();

}  // namespace uiqt
