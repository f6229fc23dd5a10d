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

// The family Chinese characters are drawn with (empty when none is installed).
QString ChineseFamily();

}  // namespace uiqt
