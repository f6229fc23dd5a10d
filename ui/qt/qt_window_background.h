#pragma once
// What the window system shows in a window before the program paints it.
class QWidget;

namespace uiqt {

// Gives a window that is about to be shown its own picture (its widgets as they
// paint now) as the background the window system fills it with, so that it
// holds that picture from the moment it is on the screen, before the program
// has painted it and while the program is too busy to. Only an X server paints
// a window's background itself: on other platforms this does nothing, as it
// does on an X server whose pixels are not red, green and blue bytes.
void ShowPictureBeforePainting(QWidget& window);

}  // namespace uiqt
