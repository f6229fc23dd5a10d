#pragma once
// Status codes of the USB layer: 0 is success; the library's own codes start at
// 0x20000000, the USB stack's codes have their high bits set.
#include <cstdint>

constexpr uint32_t kStatusSuccess = 0;
// A request whose driver wrote no status keeps this preset.
constexpr uint32_t kStatusNotAnswered = 0x20000000;
constexpr uint32_t kStatusInvalidHandle = 0x20000001;
constexpr uint32_t kStatusBadDescription = 0x20000003;
constexpr uint32_t kStatusInsufficientResources = 0x20000005;
constexpr uint32_t kStatusInternalError = 0x20000007;
constexpr uint32_t kStatusDeviceNotFound = 0x2000000F;
constexpr uint32_t kStatusTimeout = 0x20000015;
constexpr uint32_t kStatusIncorrectVersion = 0x2000001C;
constexpr uint32_t kStatusOperationFailed = 0x20000020;
constexpr uint32_t kStatusInvalidDriverHandle = 0xFFFFFFFF;
// Codes of the USB stack that the libusb driver reports.
constexpr uint32_t kStatusUsbError = 0x80000000;
constexpr uint32_t kStatusUsbStall = 0xC0000004;
constexpr uint32_t kStatusUsbDataOverrun = 0xC0000008;
constexpr uint32_t kStatusUsbInvalidParameter = 0x80000200;
constexpr uint32_t kStatusUsbBusy = 0x80000300;
constexpr uint32_t kStatusUsbNotSupported = 0xC0000D00;
constexpr uint32_t kStatusUsbInsufficientResources = 0xC0000F00;
constexpr uint32_t kStatusUsbInterfaceNotFound = 0xC0003000;
constexpr uint32_t kStatusUsbTimeout = 0xC0005000;
constexpr uint32_t kStatusUsbDeviceGone = 0xC0006000;
constexpr uint32_t kStatusUsbCanceled = 0xC0010000;

// The text of a status; "Unrecognized error code" for a code not in the table.
const char* UsbStatusText(uint32_t status);
