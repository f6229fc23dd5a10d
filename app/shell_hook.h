#pragma once
// The shell's side of the link's hook (link/shell_hook.h): the link's reports
// reach the shell's windows and log, and its questions the shell's state.

// Installs the hook, and the save's wait hook (a save that waits for another
// program holding its file paints the windows meanwhile); the start-up does it
// before anything reaches the link.
void InstallShellHook();
