#pragma once
// Serial-number and date stamping of the code buffer after a good sequence.
// The settings dialog (app/setting.h) holds the stamps' state: a serial number
// of 1 to 4 bytes (longer stamps are sign-extended) at one address, in either
// byte order, advanced by a step for every chip; and the date and time as a
// 16-byte text at a second address.
#include <cstdint>
#include <string>

// Writes the serial number and the date and time into the buffer when the
// settings enable them; with increment set the serial number first advances by
// its step. A stamp that would not fit inside the code buffer is not written.
void ApplySerialAndDateStamp(int32_t increment = 1);

// The 16 date bytes at address: the text's first 16 characters, the rest 0.
// False (nothing written) when they would not fit inside the code buffer.
bool WriteDateText(int32_t address, const std::string& text);
