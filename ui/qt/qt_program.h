#pragma once
// Runs the program's windows on Qt: the application object, the backend that
// shows modal forms and message boxes, and the message loop.
#include <functional>

namespace ui {
class Form;
}

namespace uiqt {

// Creates the Qt application, installs the Qt backend, calls createForms (which
// builds the program's forms and returns the main one), shows the main form and
// runs the message loop until it closes. Returns the process exit code.
int RunProgram(int argc, char** argv, const std::function<ui::Form*()>& createForms);

}  // namespace uiqt
