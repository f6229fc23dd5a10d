#pragma once
// The temporary files that a save or a Restore of a file, ended before it
// finished, left beside it (platform::ClearLeftoversBeside): those whose
// content is kept elsewhere go, the others are named in the log and left.
#include <string>
#include <vector>

// Clears the leftovers beside the file `path` (as the system names it: the
// program's own name of it through platform::MapPath) and logs, in the
// program's language, kSaveLeftoverBeside for each one that is left and that
// nobody holds (one a save in progress holds is not named), or
// kSaveLeftoverBesideUnreadable for one that cannot be read. The lines logged.
std::vector<std::string> TellLeftoversBeside(const std::string& path);
