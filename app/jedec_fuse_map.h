#pragma once
// The fuse map of the simple programmable-logic chips: one buffer byte per fuse
// holding '0' or '1', its pane in the buffer tab and its JEDEC files.
#include <string>

#include "app/shell_types.h"
#include "ui/controls.h"

// Fills the fuse pane from codeBuffer.
void DrawFuseMap(FuseMapInfo& info, ui::RichEdit& pane);
// Reads a JEDEC file into the fuse characters of codeBuffer; a file that cannot
// be opened is skipped without a message.
void ReadJedecFile(FuseMapInfo& info, const std::string& path);
