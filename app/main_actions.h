#pragma once
// Short services of the main window used by several parts of the shell.
#include <string>

// The status bar's text becomes "Chip:  " and the chosen device's name ("器件:"
// in Chinese).
void ShowChipStatus();
// The status bar's label follows a language switch; what follows it stays.
void RelabelChipStatus();
// Logs "Bad pin: %d" for a pin the self-test found broken.
void LogBadPin(const std::string& text, int pin);

// The manual in the language: workDir + "Qelmar6Manual.pdf" (Chinese) or
// workDir + "Qelmar6Manual_e.pdf" (English).
std::string ManualPath();
