#include "link/diagnostics/self_test.h"

TSelfWin* SelfWin = nullptr;

// Not built yet: the self-test itself.
TSelfWin::TSelfWin() : ui::Form("SelfWin") { SetCaption("Self test"); }
