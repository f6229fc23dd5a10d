/*
 * Supplies the build-time source path behind the QEL_SOURCE_DIR macro.
 */
#include "tools/source_dir.h"

const char* QelSourceDir() { return QEL_SOURCE_DIR_PATH; }
