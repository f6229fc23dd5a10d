#pragma once
// The shell's side of the link's hook (link/shell_hook.h): the link's reports
// reach the shell's windows and log, and its questions the shell's state.

// Installs the hook; the start-up does it before anything reaches the link.
void InstallShellHook();
