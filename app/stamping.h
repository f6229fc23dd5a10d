#pragma once
// Serial-number and date stamping of the code buffer after a good sequence.

// Writes the next serial number and the date and time into the buffer when the
// settings enable them.
void ApplySerialAndDateStamp();
