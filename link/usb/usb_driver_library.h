#pragma once
// The user-mode layer above the kernel USB driver (link/usb/kernel_driver.h):
// connections opened with match tables and callbacks, one event thread per event
// registration that turns plug-in and unplug events into device records and
// callbacks, the program-wide device list under its lock, device descriptions
// and pipe transfers. Every operation returns a status (link/usb/usb_status.h)
// and never shows a message.
#include <cstdint>
#include <span>
#include <vector>

#include "link/usb/kernel_driver.h"
#include "link/usb/os_wrappers.h"
#include "link/usb/usb_status.h"

// Which devices a connection wants: ids of 0 match any device.
struct MatchTable {
  uint16_t vendorId;
  uint16_t productId;
  uint8_t deviceClass;
  uint8_t deviceSubClass;
  uint8_t interfaceClass;
  uint8_t interfaceSubClass;
  uint8_t interfaceProtocol;
  uint8_t pad;
};

// A device description as the driver gave it (layout in kernel_driver.h).
struct DeviceDescription {
  std::vector<uint8_t> bytes;
  uint16_t VendorId() const { return RecordHalf(bytes, 8); }
  uint16_t ProductId() const { return RecordHalf(bytes, 10); }
  uint8_t InterfaceNumber() const { return Byte(kDeviceDescriptorSize + 2); }
  uint8_t AlternateSetting() const { return Byte(kDeviceDescriptorSize + 3); }

 private:
  uint8_t Byte(size_t offset) const { return offset < bytes.size() ? bytes[offset] : 0; }
};

struct DeviceRecord;
struct UsbSession;

// Callbacks of a connection; they run on its event thread.
using AttachCallback = int (*)(DeviceRecord* device, const DeviceDescription* description,
                               void* userData);
using DetachCallback = int (*)(DeviceRecord* device, void* userData);
using PowerCallback = int (*)(DeviceRecord* device, uint32_t action, void* userData);

struct EventTable {
  AttachCallback attach;
  DetachCallback detach;
  PowerCallback power;
  void* userData;
};

struct PipeStream {
  PipeStream* next;
};

struct StreamList {
  PipeStream* head;
  OsEvent* lock;
  uint32_t count;
};

// A device that the driver reported; its address is the device handle callers hold.
struct DeviceRecord {
  UsbSession* session;
  DeviceDescription* description;  // owned
  uint32_t uniqueId;
  StreamList streams;
  DeviceRecord* next;
};

using EventHandlerFunction = void (*)(std::span<uint8_t> eventRecord, void* handlerData);

struct ThreadRecord {
  DriverHandle driverHandle;
  void (*callback)(void* data);
  void* callbackData;
  const uint8_t* interruptRecord;
  WorkerThread* thread;
};

struct EventRegistration {
  EventHandlerFunction handler;
  DriverHandle driverHandle;
  void* handlerData;
  ThreadRecord* thread;
  uint8_t interruptRecord[kInterruptRecordSize];
  uint32_t busType;
};

// One per WDU_Init.
struct UsbSession {
  DriverHandle driverHandle;
  EventTable events;
  EventRegistration* registration;
};

// Sends one request; with `ownHandle` set it opens the device file for this
// request alone and closes it afterwards. Returns the driver's status,
// 0x20000000 when the driver wrote none, 0xFFFFFFFF when there is no usable handle.
uint32_t SendDriverRequest(uint32_t code, DriverHandle handle, std::span<uint8_t> record,
                           bool ownHandle, std::span<uint8_t> data = {});

// Null asks for the current device file name. Otherwise sets "\\\\.\\" + name
// (at most 127 characters) and returns it; once a name was set, a different one
// is refused (null).
const char* SetDriverDeviceName(const char* name);

// Opens a connection; *session is null on failure.
uint32_t WDU_Init(UsbSession** session, const MatchTable* tables, uint32_t count,
                  const EventTable* events, uint32_t options);
// Ends the event thread, closes the driver handle and releases the connection's
// devices. Null is ignored.
void CloseUsbSession(UsbSession* session);

uint32_t EventRegister(EventRegistration** registration, DriverHandle handle,
                       std::span<uint8_t> eventRecord, EventHandlerFunction handler,
                       void* handlerData);
uint32_t CancelEventRegistration(EventRegistration* registration);

uint32_t StartInterruptWaitThread(ThreadRecord** thread, DriverHandle handle,
                                  const uint8_t* interruptRecord, void (*callback)(void*),
                                  void* callbackData);
uint32_t StopInterruptWaitThread(ThreadRecord* thread);
void PullAndDispatchEvent(void* registration);
void EventHandler(std::span<uint8_t> eventRecord, void* session);

// The description of a listed device; the caller owns *description.
uint32_t WDU_GetDeviceInfo(DeviceRecord* device, DeviceDescription** description);

uint32_t TransferOnPipe(DeviceRecord* device, uint32_t pipe, uint32_t read, uint32_t options,
                        void* buffer, uint32_t size, uint32_t* transferred,
                        const uint8_t* setupPacket, uint32_t timeoutMs);

// The device list; each operation holds its lock (30-second waits).
uint32_t AddDeviceToDevList(DeviceRecord* device);
uint32_t RemoveAllDevicesFromDevList(UsbSession* session);
uint32_t FindDeviceByUniqueID(UsbSession* session, uint32_t uniqueId, DeviceRecord** device);
// 0 when the device is listed, 0x2000000F when not. The unique id, when asked
// for, is copied while the lock is held: the record may go away right after.
uint32_t FindDeviceByCtx(DeviceRecord* device, uint32_t* uniqueId = nullptr);
uint32_t RemoveDeviceFromDevList(UsbSession* session, uint32_t uniqueId, DeviceRecord** device);

// A device's stream list (5-second lock waits).
uint32_t InitStreamList(StreamList* list);
uint32_t AddStreamToList(StreamList* list, PipeStream* stream);
uint32_t RemoveStreamFromList(StreamList* list, PipeStream* stream);
uint32_t UninitStreamList(StreamList* list);
