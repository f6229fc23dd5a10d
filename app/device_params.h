#pragma once
// The helpers with which modules read their chip's device line and name.
#include <cstdint>

// A numeric parameter ("len=4096", "cfa=0xFD00") of deviceLine; 0 when absent.
int32_t GetDeviceParam(const char* key);
// 1-based position of a marker in deviceName, 0 when it does not occur.
int32_t FindDeviceNameMarker(const char* marker);
// The two identification bytes of a 32-pin parallel memory: first in bits 0..7.
uint32_t ReadChipId16();
