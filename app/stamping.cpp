#include "app/stamping.h"

// Stamping is not built yet: the buffer stays as it is.
void ApplySerialAndDateStamp() {}
