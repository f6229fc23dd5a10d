#include "app/jedec_fuse_map.h"

// Not built yet: the fuse pane stays as it is.
void DrawFuseMap(FuseMapInfo&, ui::RichEdit&) {}

// Not built yet: no fuse is read.
void ReadJedecFile(FuseMapInfo&, const std::string&) {}
