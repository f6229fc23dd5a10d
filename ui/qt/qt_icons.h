#pragma once
// The program's pictures, drawn at start-up with simple shapes and letters: the
// tool-bar image list (an action's image index picks one) and the window icon.
#include <QIcon>

namespace uiqt {

// The number of pictures in the tool-bar image list.
int ToolBarImageCount();
// The picture for an image index; a blank picture for an index outside the list.
QIcon ToolBarIcon(int imageIndex);
// The icon of the program's windows.
QIcon ProgramIcon();

}  // namespace uiqt
