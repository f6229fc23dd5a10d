#pragma once
// The start-up settings file: the recent files, the folder of the last run and
// the settings list, read at start-up and written at shut-down.
#include <string>

class TMainForm;

// Reads the file; a missing one changes nothing.
void ReadStartFile(TMainForm& form, const std::string& path);
