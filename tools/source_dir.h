// The checkout a test, benchmark or fuzz program was built from, for the data
// files it reads. One compiled function holds the path, so the units that name
// it compile the same in every checkout and share the compiler cache.
#pragma once

const char* QelSourceDir();

#define QEL_SOURCE_DIR QelSourceDir()
