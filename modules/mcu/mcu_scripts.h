#pragma once
// Option-script lines several modules of this family share, for their tables
// (joined with JoinScript).
namespace mcu {

// The operations of the OTP modules, Blank, Write, Verify and the configuration
// word, and the actions they leave out (erase, lock, identification,
// calibration, data area).
inline constexpr const char* kOtpOperations[] = {
    "$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "21,26,28,30,31,",
};

}  // namespace mcu
