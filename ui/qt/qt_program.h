#pragma once
// Runs the program's windows on Qt: the application object, the Qt backend that
// renders the forms, and the message loop.
#include <QString>
#include <functional>

namespace ui {
class Form;
}

namespace uiqt {

// Creates the Qt application, installs the Qt backend, calls createForms (which
// builds the program's forms and returns the main one), shows the main form and
// runs the message loop until it closes. Returns the process exit code.
int RunProgram(int argc, char** argv, const std::function<ui::Form*()>& createForms);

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
