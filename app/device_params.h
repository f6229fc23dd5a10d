#pragma once
// The helpers with which modules read their chip's device line and name.
#include <cstdint>
#include "modules/common/module_services.h"

