#include "app/project_files.h"

// Not built yet: no project is read.
void ReadProject(TMainForm&, const std::string&) {}

// Not built yet: no project is written.
void WriteProject(TMainForm&, const std::string&) {}

// Not built yet: the recent list keeps its entries.
void AddRecentFile(TMainForm&, const std::string&) {}
