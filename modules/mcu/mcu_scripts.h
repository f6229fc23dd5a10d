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

// The oscillator's choice list of the MDT chips (choice word 128).
inline constexpr const char* kMdtOscillatorChoice[] = {
    "$Radio1:04,OSC(震荡方式)", "LFXT(低频晶震)", "XTAL(普通晶震)", "HFXT(高频晶震)", "RC(阻容震荡)", "Blank(空)", "???",
};

}  // namespace mcu
