#pragma once
// Project files (".qel"): the device, the options and the buffer image in one
// file, and the list of recent files.
#include <string>

class TMainForm;

// Reads a project file, binds its device and restores everything.
void ReadProject(TMainForm& form, const std::string& path);
// Writes the current state as a project file; a file that cannot be written is
// passed over without a word.
void WriteProject(TMainForm& form, const std::string& path);
// Puts a path first in the recent list.
void AddRecentFile(TMainForm& form, const std::string& path);
