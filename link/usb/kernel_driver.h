#pragma once
// The kernel USB driver as the driver access library sees it: a device file that
// is opened, sent control requests with a record, and closed. The library above
// it fixes the request codes and the record layouts; the program installs the
// libusb-based driver, tests install a fake one.
//
// Records are little-endian byte images. A record word that would carry a buffer
// address carries kBufferToken instead (0: no buffer), and the bytes travel
// beside the record in the request's `data` span: an address does not fit a
// 32-bit word on a 64-bit host.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using DriverHandle = intptr_t;
constexpr DriverHandle kInvalidDriverHandle = -1;

// Request codes.
constexpr uint32_t kRequestVersion = 0x95382443;
constexpr uint32_t kRequestEventRegister = 0x95382703;
constexpr uint32_t kRequestEventCancel = 0x9538261f;
constexpr uint32_t kRequestEventPull = 0x95382623;
constexpr uint32_t kRequestEventHandBack = 0x95382627;
constexpr uint32_t kRequestWaitEnable = 0x953826db;
constexpr uint32_t kRequestWait = 0x953826e7;
constexpr uint32_t kRequestWaitDisable = 0x953826ef;
constexpr uint32_t kRequestDeviceInfo = 0x9538269f;
constexpr uint32_t kRequestTransfer = 0x9538260f;
constexpr uint32_t kRequestDebugLine = 0x95382593;

// The word that stands for a buffer address when bytes travel beside the record.
constexpr uint32_t kBufferToken = 1;

// Version record: word 0 returns the driver version.
constexpr size_t kVersionRecordSize = 132;

// Event record: the words below, then `count` match tables of 10 bytes from
// byte 56; a request carries 58 + 10 * count bytes.
namespace event_record {
constexpr size_t kHandle = 0;
constexpr size_t kAction = 4;
constexpr size_t kStatus = 8;
constexpr size_t kEventId = 12;
constexpr size_t kBusType = 16;
constexpr size_t kKernelPlugIn = 20;
constexpr size_t kOptions = 24;
constexpr size_t kBusWords = 28;       // five bus-specific words
constexpr size_t kUniqueId = 28 + 8;   // the third of them for USB
constexpr size_t kVersion = 48;
constexpr size_t kMatchCount = 52;
constexpr size_t kMatchTables = 56;
constexpr size_t kMatchTableSize = 10;
constexpr size_t SizeFor(size_t count) { return 58 + kMatchTableSize * count; }
}  // namespace event_record

constexpr uint32_t kBusTypeUsb = 0xFFFFFFFE;
constexpr uint32_t kActionInserted = 1;
constexpr uint32_t kActionRemoved = 2;
constexpr uint32_t kActionPowerFirst = 0x10;
constexpr uint32_t kActionPowerLast = 0x2000;
constexpr uint32_t kEventOptionHandBack = 1;  // the event must be handed back
constexpr uint32_t kEventOptionAccepted = 2;

// Interrupt record (56 bytes): word 0 holds the event handle, the word at byte 44
// the result of a wait.
constexpr size_t kInterruptRecordSize = 56;
constexpr size_t kInterruptHandle = 0;
constexpr size_t kInterruptWaitResult = 44;
constexpr uint32_t kWaitDisabled = 1;
constexpr uint32_t kWaitNothing = 2;

// Device-information record (16 bytes): unique id, buffer token, size in/out, status.
namespace device_info_record {
constexpr size_t kSize = 16;
constexpr size_t kUniqueId = 0;
constexpr size_t kBuffer = 4;
constexpr size_t kBufferSize = 8;
constexpr size_t kStatus = 12;
}  // namespace device_info_record

// A device description as the driver hands it out: the device's standard USB
// device descriptor (18 bytes), then the standard descriptor of its active
// interface (9 bytes). A driver may append more; the library takes at most
// kMaxDeviceDescriptionSize bytes.
constexpr size_t kDeviceDescriptorSize = 18;
constexpr size_t kInterfaceDescriptorSize = 9;
constexpr size_t kMinDeviceDescriptionSize = kDeviceDescriptorSize + kInterfaceDescriptorSize;
constexpr size_t kMaxDeviceDescriptionSize = 64 * 1024;

// Transfer record (40 bytes).
namespace transfer_record {
constexpr size_t kSize = 40;
constexpr size_t kUniqueId = 0;
constexpr size_t kPipe = 4;
constexpr size_t kRead = 8;
constexpr size_t kOptions = 12;
constexpr size_t kBuffer = 16;
constexpr size_t kBufferSize = 20;
constexpr size_t kTransferred = 24;
constexpr size_t kSetupPacket = 28;  // 8 bytes
constexpr size_t kTimeout = 36;
}  // namespace transfer_record

// Debug record (264 bytes): level, section, text of at most 255 characters.
constexpr size_t kDebugRecordSize = 264;
constexpr size_t kDebugText = 8;
constexpr size_t kDebugTextMax = 255;

inline uint32_t RecordWord(std::span<const uint8_t> record, size_t offset) {
  if (offset + 4 > record.size()) return 0;
  return uint32_t{record[offset]} | uint32_t{record[offset + 1]} << 8 |
         uint32_t{record[offset + 2]} << 16 | uint32_t{record[offset + 3]} << 24;
}

inline void SetRecordWord(std::span<uint8_t> record, size_t offset, uint32_t value) {
  if (offset + 4 > record.size()) return;
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t RecordHalf(std::span<const uint8_t> record, size_t offset) {
  if (offset + 2 > record.size()) return 0;
  return static_cast<uint16_t>(record[offset] | record[offset + 1] << 8);
}

inline void SetRecordHalf(std::span<uint8_t> record, size_t offset, uint16_t value) {
  if (offset + 2 > record.size()) return;
  record[offset] = static_cast<uint8_t>(value);
  record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

class KernelDriver {
 public:
  virtual ~KernelDriver() = default;
  // Opens the device file; kInvalidDriverHandle when it cannot be opened.
  virtual DriverHandle OpenDeviceFile(const std::string& path) = 0;
  // Carries out request `code` with `record`, which the driver may write back.
  // The driver writes its 32-bit status into *status or, when it has none to
  // give, leaves it as it was. `data` holds the bytes of the record's buffer.
  // A wait request blocks until it has something to report.
  virtual void ControlRequest(DriverHandle handle, uint32_t code, std::span<uint8_t> record,
                              uint32_t* status, std::span<uint8_t> data) = 0;
  virtual void CloseDeviceFile(DriverHandle handle) = 0;
};

// Installs the driver (null: none; the device file then never opens); returns
// the previous one. Install before any USB service runs and keep it until the
// last connection is closed.
KernelDriver* SetKernelDriver(KernelDriver* driver);
KernelDriver* CurrentKernelDriver();
