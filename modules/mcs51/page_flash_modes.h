#pragma once
// What the 8051 flash chips written in 128-byte pages (the RD2 and RC2 kinds) share
// in parallel mode: the five mode pins with the levels of each mode, the page and
// read-block sizes, the option words their configuration page fills, and the page
// loop of Write. Their other sequences stay in each module.
#include <cstdint>
#include <functional>

#include "modules/mcs51/mcs51_frame.h"

namespace mcs51 {

namespace page_flash {

// Mode pins P2.6, P2.7, P3.6, P3.7, P3.3, always set together, in this order.
inline constexpr int32_t kModePins[] = {kPinP26, kPinP27, kPinP36, kPinP37, kPinP33};
inline constexpr const char* kModeRead = "LHHHH";  // also the entry's
inline constexpr const char* kModeEntryCommand = "HHLLH";
inline constexpr const char* kModeUnlock = "HLHLL";
inline constexpr const char* kModePageLoad = "LHLHL";
inline constexpr const char* kModePageProgram = "LHHHL";
inline constexpr const char* kModeErase = "HLLLL";
inline constexpr const char* kModeSecurityWrite = "HHLLL";
inline constexpr const char* kModeConfigProgram = "HHLHL";
inline constexpr const char* kModeSignature = "LLLLH";
inline constexpr const char* kModeConfigRead = "LLLLL";

inline constexpr int32_t kPinP30 = 10;
inline constexpr int32_t kPinP31 = 11;
inline constexpr int32_t kCodePage = 128;
inline constexpr int32_t kReadBlock = 256;

// Option words of the configuration page; the grid byte is configuration word 0.
inline constexpr int32_t kBootStatusWord = 64;
inline constexpr int32_t kBootVectorWord = 65;
inline constexpr int32_t kSoftSecurityWord = 66;
inline constexpr int32_t kConfigByteWord = 0;

// The page loop of Write: each 128-byte page below `lastAddress` shown as progress,
// its bytes loaded from `buffer` in page-load mode by the module's `loadByte` (byte
// and address step), then programmed at the page's address by the module's `pulse`;
// one flush a page.
void WriteCodePages(const AddressStep& setAddress, const std::function<void(uint8_t)>& loadByte,
                    const std::function<void()>& pulse, const uint8_t* buffer, int32_t lastAddress);

}  // namespace page_flash

}  // namespace mcs51
