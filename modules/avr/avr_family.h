#pragma once
// What every AVR engine sends, logs or offers alike: the calibration-address
// rows of the option scripts, the calibration and fuse log lines, and the compare
// of a reply block.
#include <array>
#include <cstdint>

#include "modules/common/module_kit.h"

namespace avr {

// The title of the calibration-address block ("$Gridw:"); each pair below it is a
// caption and the default address "0FFFFF" (not used).
inline constexpr const char* kCalibrationTitle = "$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used";

// "cal=": where the calibration bytes are copied, one address a byte read (option
// words 64 on); with one byte a single untitled address, with 2 to 4 the first
// pairs of the list.
inline constexpr const char* kOneCalibrationAddress[] = {kCalibrationTitle, "Copy Calibrate to:", "0FFFFF"};
inline constexpr const char* kCalibrationAddressPairs[] = {
    kCalibrationTitle,       "Copy Calibrate 8M to:", "0FFFFF", "Copy Calibrate 4M to:", "0FFFFF",
    "Copy Calibrate 2M to:", "0FFFFF",                "Copy Calibrate 1M to:", "0FFFFF",
};
inline constexpr ScriptTable kCalibrationAddressBlocks[] = {
    {},
    kOneCalibrationAddress,
    ScriptTable(kCalibrationAddressPairs).first(5),
    ScriptTable(kCalibrationAddressPairs).first(7),
    ScriptTable(kCalibrationAddressPairs),
};
// Entry n - k (from 1) of this list names calibration byte k of n.
inline constexpr const char* kCalibrationByteNames[] = {"8MHz", "4MHz", "2MHz", "1MHz"};

// "Read calibration: " and one "%02X," a byte.
void LogCalibrationBytes(const uint8_t* bytes, int32_t count);
// The fuse and lock bytes read (low, high, extended, lock) as "fus=" counts the
// fuse bytes: 1 and 2 their own lines, any other count the line of three.
void LogFuseBytes(int32_t fuseCount, const std::array<uint8_t, 4>& bytes);

// The length of the EEPROM window after the code area, from the last EEPROM index
// a row or a device line gives: a chip without EEPROM has the last index 0 in
// its row (no AVR has an EEPROM of one byte) or -1 without "ee=", and no window.
constexpr int32_t EepromWindowLength(int32_t dataLast) { return dataLast > 0 ? dataLast + 1 : 0; }

// Compares the first `count` bytes of the last reply with expected[0 ..] (null:
// every byte 0xFF). At the first difference errorFlag is 1, errorAddress the
// buffer address `address` + its index and errorData the byte read; false then.
bool ReplyMatches(const uint8_t* expected, int32_t count, int32_t address);

}  // namespace avr
