#include "app/start_file.h"

// Not built yet: nothing is read, so every default stays in place.
void ReadStartFile(TMainForm&, const std::string&) {}
