#pragma once
// The USB session with the one programmer the program talks to: it opens the
// programmer through the driver access library, keeps its device handle and
// moves bytes with synchronous bulk transfers. UsbProgrammerSession is the
// transport the program installs below the command stream.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "link/usb/bulk_transport.h"
#include "link/usb/usb_driver_library.h"
#include "link/usb/usb_ids.h"

// The programmer's id pairs, tried in this order; pair 1's vendor id chooses the
// bulk pipes (link/usb/usb_ids.h tells where they come from).
extern std::vector<UsbIdPair> programmerUsbIds;
// The pair of the last open attempt; after a successful open, the pair that
// found the programmer.
extern uint16_t usbVendorId;
extern uint16_t usbProductId;
extern DeviceRecord* usbDeviceHandle;
extern UsbSession* usbSession;
// The last driver version read (shown by the programmer-information action).
extern int32_t usbDriverVersion;

// Written by the event thread under the context's mutex.
struct AttachedDevice {
  AttachedDevice* next;
  DeviceRecord* deviceHandle;
  uint32_t vendorId;
  uint32_t productId;
  uint32_t interfaceNumber;
  uint32_t alternateSetting;
};

// Lives as long as the event registration, so it is program-wide.
struct DriverContext {
  OsEvent* attachEvent;
  OsMutex* mutex;
  uint32_t deviceCount;
  AttachedDevice* head;
  AttachedDevice* active;
  OsEvent* deviceFreeEvent;
};
extern DriverContext driverContext;

constexpr int kAttachWaitSeconds = 2;
constexpr uint32_t kBulkTimeoutMs = 2000;

// The wait for a programmer to attach after an open; tests replace it so that
// no real seconds pass. An empty function restores the real wait.
using AttachWaitHook = std::function<uint32_t(OsEvent* attachEvent, int seconds)>;
void SetAttachWaitHook(AttachWaitHook hook);

bool OpenProgrammerUsb(uint16_t vendorId, uint16_t productId);
uint32_t DriverInit(const MatchTable* matchTable, DriverContext* context);
int DeviceAttach(DeviceRecord* device, const DeviceDescription* description, void* context);
int DeviceDetach(DeviceRecord* device, void* context);
void SelectAttachedProgrammer(DriverContext* context);

class UsbProgrammerSession : public BulkTransport {
 public:
  // Without ids, the open reads them from the working folder's ids file.
  explicit UsbProgrammerSession(std::optional<std::vector<UsbIdPair>> ids = std::nullopt)
      : ids_(std::move(ids)) {}

  // Bulk OUT on pipe 2 (pipe 3 when usbVendorId is not pair 1's), bulk IN on
  // 0x82 (0x81); 2-second time-out; 0 when the transfer reports an error.
  int32_t WriteBulk(const uint8_t* data, int32_t size) override;
  int32_t ReadBulk(uint8_t* target, int32_t size) override;
  // 1 when the device file does not open.
  int32_t DriverVersion() override;
  // Tries the pairs in order and stops at the first that opens.
  bool OpenDevice() override;
  void CloseDevice() override;

 private:
  std::optional<std::vector<UsbIdPair>> ids_;
};
