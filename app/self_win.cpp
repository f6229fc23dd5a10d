/*
 * Builds the never-shown self-test form, setting nothing but its caption.
 */
#include "app/self_win.h"

TSelfWin* SelfWin = nullptr;

TSelfWin::TSelfWin() : ui::Form("SelfWin") { SetCaption("Self test"); }
