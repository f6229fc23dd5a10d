#pragma once
// The program names its files the Windows way ("c:\\qelmar6start.tab",
// workDir + "BLib2\\" + name, "Place\\P44.bmp"). MapPath turns such a name into
// the file it means here. All paths are UTF-8.
#include <string>
#include <string_view>

namespace platform {

// The per-user folder that stands for the root of drive "c:", with a trailing
// '/': $QELMAR6_HOME when set and not empty, else $XDG_CONFIG_HOME (or
// $HOME/.config) + "/qelmar6/".
std::string UserFolder();

// Creates the user folder when missing; false when it cannot be made.
bool EnsureUserFolder();

// '\\' becomes '/'; a leading drive ("c:\\", "D:/") stands for the user folder.
// When the file does not exist under that exact name, each missing component
// is looked up without regard to letter case in its folder; a component with
// no match stays as written, so a new file can be created under the name.
std::string MapPath(std::string_view windowsPath);

// The process's current folder (no trailing '/').
std::string CurrentDirectory();

// True when the mapped path names an existing file (not a folder).
bool FileExists(std::string_view windowsPath);

}  // namespace platform
