/*
 * Talks to the kernel driver through byte records, with SendDriverRequest as the common path for
 * control requests. WDU_Init opens a handle, checks the driver version and registers for events; a
 * worker thread then waits in the driver, and each event it wakes for goes through
 * PullAndDispatchEvent to EventHandler, which keeps the device list and calls the connection's
 * callbacks. Transfers and description reads first look the device up in that list, so an unlisted
 * device is refused. The list is shared by the connections, and its lock lives from the first open
 * to the last close. Teardown stops the thread before the handle and records go.
 */
#include "link/usb/usb_driver_library.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/state_reset.h"

namespace {

constexpr char kDefaultDriverName[] = "\\\\.\\windrvr6";
constexpr size_t kDriverNameMax = 127;
constexpr char kLibraryVersionText[] = "qelmar6 USB library V1.00";
constexpr uint32_t kDebugLevelError = 1;
constexpr uint32_t kDebugSectionUsb = 0x8000;
constexpr int kDeviceListWaitSeconds = 30;
constexpr int kStreamListWaitSeconds = 5;
constexpr uint32_t kAllActions = 0x3FF3;
constexpr uint32_t kPowerActions = 0x3FF0;
constexpr uint32_t kBusTypeWithHook = 5;

// The device file name: set by the main thread, read by the event threads for
// their own handles.
std::mutex driverNameLock;
// One byte more than the longest name, for the terminating zero.
char driverName[kDriverNameMax + 1] = "\\\\.\\windrvr6";
bool driverNameSet = false;

// The device list, its lock (an auto-reset event used as a binary lock) and the
// count of open connections that keeps the lock alive. The lock and the count
// change only on the main thread while no event thread runs.
DeviceRecord* deviceList = nullptr;
OsEvent* deviceListLock = nullptr;
int connectionCount = 0;

// A reset also clears driverNameSet, so a different name can be chosen afterwards. The device list
// and open connections are not touched.
const bool registered = platform::RegisterStateReset("usb driver library", [] {
  std::lock_guard<std::mutex> hold(driverNameLock);
  std::strcpy(driverName, kDefaultDriverName);
  driverNameSet = false;
});

std::string DriverDeviceName() {
  std::lock_guard<std::mutex> hold(driverNameLock);
  return driverName;
}

uint32_t TakeDeviceList() { return WaitEventSeconds(deviceListLock, kDeviceListWaitSeconds); }
uint32_t ReleaseDeviceList() { return SignalEvent(deviceListLock); }

void CloseDriverHandle(DriverHandle handle) {
  KernelDriver* driver = CurrentKernelDriver();
  if (driver != nullptr && handle != kInvalidDriverHandle) driver->CloseDeviceFile(handle);
}

// The device must already be out of deviceList, because it is freed here together with its
// description, which may still be null. The status only tells how the stream list's teardown went;
// the memory is freed either way.
uint32_t ReleaseDevice(DeviceRecord* device) {
  const uint32_t status = UninitStreamList(&device->streams);
  delete device->description;
  delete device;
  return status;
}

// Writes each field at its own offset, so the ten bytes in the record do not depend on how the
// struct lies in memory. The record needs room up to offset + 10.
void PutMatchTable(std::span<uint8_t> record, size_t offset, const MatchTable& table) {
  SetRecordHalf(record, offset, table.vendorId);
  SetRecordHalf(record, offset + 2, table.productId);
  record[offset + 4] = table.deviceClass;
  record[offset + 5] = table.deviceSubClass;
  record[offset + 6] = table.interfaceClass;
  record[offset + 7] = table.interfaceSubClass;
  record[offset + 8] = table.interfaceProtocol;
  record[offset + 9] = table.pad;
}

// A USB event record with `count` match tables (none given: zeroed tables).
std::vector<uint8_t> BuildEventRecord(uint32_t handle, uint32_t action, uint32_t options,
                                      const MatchTable* tables, uint32_t count) {
  std::vector<uint8_t> record(event_record::SizeFor(count), 0);
  SetRecordWord(record, event_record::kHandle, handle);
  SetRecordWord(record, event_record::kAction, action);
  SetRecordWord(record, event_record::kBusType, kBusTypeUsb);
  SetRecordWord(record, event_record::kOptions, options);
  SetRecordWord(record, event_record::kVersion, 1);
  // The count is written even when no tables are given: PullAndDispatchEvent passes null with a
  // count of 1, so its record has space for one table.
  SetRecordWord(record, event_record::kMatchCount, count);
  for (uint32_t i = 0; tables != nullptr && i < count; ++i) {
    PutMatchTable(record, event_record::kMatchTables + i * event_record::kMatchTableSize,
                  tables[i]);
  }
  return record;
}

// The request's status is dropped, so a debug line that fails does not stop WDU_Init. Text beyond
// kDebugTextMax is cut.
void SendDebugLine(DriverHandle handle, const char* text) {
  uint8_t record[kDebugRecordSize] = {};
  SetRecordWord(record, 0, kDebugLevelError);
  SetRecordWord(record, 4, kDebugSectionUsb);
  std::strncpy(reinterpret_cast<char*>(record + kDebugText), text, kDebugTextMax);
  SendDriverRequest(kRequestDebugLine, handle, record, false);
}

// The event thread: waits for events on a handle of its own until the wait is
// disabled. Each wait gets its own copy of the interrupt record, so the result
// the driver writes into it is never shared with the thread that disables.
void RunInterruptWaitThread(ThreadRecord* thread) {
  for (;;) {
    uint8_t record[kInterruptRecordSize];
    std::memcpy(record, thread->interruptRecord, sizeof record);
    // A wait the driver cannot carry out would come back at once for ever.
    if (SendDriverRequest(kRequestWait, thread->driverHandle, record, true) != kStatusSuccess) break;
    const uint32_t result = RecordWord(record, kInterruptWaitResult);
    if (result == kWaitDisabled) break;
    if (result == kWaitNothing) continue;
    // The callback finishes before the next wait starts, so the events of one registration are
    // handled one at a time and a slow callback delays the next one.
    thread->callback(thread->callbackData);
  }
}

}  // namespace

uint32_t SendDriverRequest(uint32_t code, DriverHandle handle, std::span<uint8_t> record,
                           bool ownHandle, std::span<uint8_t> data) {
  KernelDriver* driver = CurrentKernelDriver();
  if (driver == nullptr) return kStatusInvalidDriverHandle;
  // The handle passed in is replaced here. The event thread, for example, passes the
  // registration's handle but waits on a freshly opened one, which leaves the registration's
  // handle to the thread that sends the disable request.
  if (ownHandle) handle = driver->OpenDeviceFile(DriverDeviceName());
  if (handle == kInvalidDriverHandle) return kStatusInvalidDriverHandle;
  uint32_t status = kStatusNotAnswered;
  driver->ControlRequest(handle, code, record, &status, data);
  if (ownHandle) driver->CloseDeviceFile(handle);
  return status;
}

// Returns a pointer into the shared buffer, not a copy. Connections that are already open keep the
// handle they got under the earlier name.
const char* SetDriverDeviceName(const char* name) {
  std::lock_guard<std::mutex> hold(driverNameLock);
  if (name == nullptr) return driverName;
  std::string full = std::string("\\\\.\\") + name;
  // The prefix takes 4 of the 127 characters, so 123 remain for the name. Cutting comes before the
  // comparison below, so two names that differ only after that point count as the same.
  if (full.size() > kDriverNameMax) full.resize(kDriverNameMax);
  if (driverNameSet && full != driverName) return nullptr;
  std::memcpy(driverName, full.c_str(), full.size() + 1);
  driverNameSet = true;
  return driverName;
}

uint32_t WDU_Init(UsbSession** session, const MatchTable* tables, uint32_t count,
                  const EventTable* events, uint32_t options) {
  *session = nullptr;
  auto* connection = new (std::nothrow) UsbSession{kInvalidDriverHandle, {}, nullptr};
  if (connection == nullptr) return kStatusInsufficientResources;
  if (connectionCount == 0) {
    if (OsEventCreate(&deviceListLock) != kStatusSuccess) {
      delete connection;
      return kStatusInsufficientResources;
    }
    // Taking the list lock means waiting for one signal and releasing it means giving one back, so
    // this signal marks the new lock as free.
    SignalEvent(deviceListLock);
  }
  // From here on a failure goes through CloseUsbSession, which takes this count back; the exits
  // above delete the connection themselves. If the only connection fails its version check, the
  // count goes from 1 to 0 and the lock is closed again.
  ++connectionCount;

  uint32_t status = kStatusSuccess;
  KernelDriver* driver = CurrentKernelDriver();
  if (driver != nullptr) connection->driverHandle = driver->OpenDeviceFile(DriverDeviceName());
  if (connection->driverHandle == kInvalidDriverHandle) {
    status = kStatusInternalError;
  } else {
    SendDebugLine(connection->driverHandle, kLibraryVersionText);
    uint8_t version[kVersionRecordSize] = {};
    status = SendDriverRequest(kRequestVersion, connection->driverHandle, version, false);
    // The first word of the answer is the version: 999 is refused, 1000 is accepted.
    if (status == kStatusSuccess && RecordWord(version, 0) < 1000) status = kStatusIncorrectVersion;
  }
  if (status == kStatusSuccess) {
    // The callbacks must be in place before registration, because the event thread can reach
    // EventHandler before EventRegister has returned.
    connection->events = *events;
    // Without an attach callback nothing is registered: no event thread starts, and the detach and
    // power callbacks are not used either.
    if (events->attach != nullptr) {
      uint32_t actions = kAllActions;
      if (events->detach == nullptr) actions &= ~kActionRemoved;
      // The driver is asked only for actions that have a callback. Without a power callback the
      // mask goes from 0x3FF3 to 0x0003.
      if (events->power == nullptr) actions &= ~kPowerActions;
      std::vector<uint8_t> record = BuildEventRecord(0, actions, options, tables, count);
      status = EventRegister(&connection->registration, connection->driverHandle, record,
                             EventHandler, connection);
    }
  }
  if (status != kStatusSuccess) {
    CloseUsbSession(connection);
    return status;
  }
  *session = connection;
  return kStatusSuccess;
}

// Also the cleanup path of WDU_Init, so it accepts a connection whose handle was never opened or
// whose registration is still null. It must match exactly one increment of connectionCount.
void CloseUsbSession(UsbSession* session) {
  if (session == nullptr) return;
  if (session->driverHandle != kInvalidDriverHandle) {
    if (session->registration != nullptr) {
      // This comes first because it waits for the event thread to end. That thread uses both the
      // session and the driver handle, which are released below.
      CancelEventRegistration(session->registration);
      session->registration = nullptr;
    }
    CloseDriverHandle(session->driverHandle);
  }
  // The session pointer is the key for finding its records in the shared list, so this comes
  // before the delete, and before the list lock may be closed.
  RemoveAllDevicesFromDevList(session);
  delete session;
  if (--connectionCount == 0) {
    OsEventClose(deviceListLock);
    deviceListLock = nullptr;
  }
}

// Registers with the driver first and starts the thread second, undoing the first step if the
// second fails. On success the caller owns the registration and ends it with
// CancelEventRegistration.
uint32_t EventRegister(EventRegistration** registration, DriverHandle handle,
                       std::span<uint8_t> eventRecord, EventHandlerFunction handler,
                       void* handlerData) {
  *registration = nullptr;
  auto* entry = new (std::nothrow) EventRegistration{};
  if (entry == nullptr) return kStatusInsufficientResources;
  entry->handler = handler;
  entry->driverHandle = handle;
  entry->handlerData = handlerData;
  entry->busType = RecordWord(eventRecord, event_record::kBusType);
  uint32_t status = SendDriverRequest(kRequestEventRegister, handle, eventRecord, false);
  if (status != kStatusSuccess) {
    delete entry;
    return status;
  }
  // The driver writes the handle of the new registration into eventRecord. Copying it into the
  // interrupt record makes the later wait, pull and disable requests refer to this registration.
  SetRecordWord(entry->interruptRecord, kInterruptHandle,
                RecordWord(eventRecord, event_record::kHandle));
  status = StartInterruptWaitThread(&entry->thread, handle, entry->interruptRecord,
                                    PullAndDispatchEvent, entry);
  if (status != kStatusSuccess) {
    SendDriverRequest(kRequestEventCancel, handle, eventRecord, false);
    delete entry;
    return status;
  }
  *registration = entry;
  return kStatusSuccess;
}

// Stops the thread before freeing the registration, since the thread reads the interrupt record
// inside it and passes the registration to its callback. Both steps are attempted, and the first
// failure is the one returned.
uint32_t CancelEventRegistration(EventRegistration* registration) {
  if (registration == nullptr) return kStatusInvalidHandle;
  std::vector<uint8_t> record =
      BuildEventRecord(RecordWord(registration->interruptRecord, kInterruptHandle), 0, 0, nullptr, 0);
  // BuildEventRecord fills in the USB bus type; this puts back the one the registration was made
  // with.
  SetRecordWord(record, event_record::kBusType, registration->busType);
  uint32_t status = StopInterruptWaitThread(registration->thread);
  const uint32_t cancelled =
      SendDriverRequest(kRequestEventCancel, registration->driverHandle, record, false);
  if (status == kStatusSuccess) status = cancelled;
  delete registration;
  return status;
}

// Keeps the interruptRecord pointer rather than a copy, so the caller's record must outlive the
// thread. Waiting is enabled before the thread starts, so its first wait finds it enabled.
uint32_t StartInterruptWaitThread(ThreadRecord** thread, DriverHandle handle,
                                  const uint8_t* interruptRecord, void (*callback)(void*),
                                  void* callbackData) {
  *thread = nullptr;
  auto* entry = new (std::nothrow) ThreadRecord{handle, callback, callbackData, interruptRecord, nullptr};
  if (entry == nullptr) return kStatusInsufficientResources;
  uint8_t record[kInterruptRecordSize];
  std::memcpy(record, interruptRecord, sizeof record);
  uint32_t status = SendDriverRequest(kRequestWaitEnable, handle, record, false);
  if (status == kStatusSuccess) {
    status = StartWorkerThread(&entry->thread, [entry] { RunInterruptWaitThread(entry); });
    if (status != kStatusSuccess) {
      // The enable request may have changed the local record, so the disable request starts from a
      // fresh copy.
      std::memcpy(record, interruptRecord, sizeof record);
      SendDriverRequest(kRequestWaitDisable, handle, record, false);
    }
  }
  if (status != kStatusSuccess) {
    delete entry;
    return status;
  }
  *thread = entry;
  return kStatusSuccess;
}

// The order is fixed: disable so that the wait returns, join so that the thread is finished with
// its record, then free that record.
uint32_t StopInterruptWaitThread(ThreadRecord* thread) {
  if (thread == nullptr) return kStatusInvalidHandle;
  uint8_t record[kInterruptRecordSize];
  std::memcpy(record, thread->interruptRecord, sizeof record);
  // Releases the thread's blocked wait with result 1.
  SendDriverRequest(kRequestWaitDisable, thread->driverHandle, record, false);
  const uint32_t status = JoinWorkerThread(thread->thread);
  delete thread;
  return status;
}

// Runs on the event thread. It fetches one pending event into a record, lets the handler change
// that record in place, and may then return the same record to the driver.
void PullAndDispatchEvent(void* data) {
  auto* registration = static_cast<EventRegistration*>(data);
  std::vector<uint8_t> record =
      BuildEventRecord(RecordWord(registration->interruptRecord, kInterruptHandle), 0, 0, nullptr, 1);
  SendDriverRequest(kRequestEventPull, registration->driverHandle, record, false);
  const uint32_t action = RecordWord(record, event_record::kAction);
  if (RecordWord(record, event_record::kBusType) == kBusTypeWithHook &&
      (action == 2 || action == 9)) {
    // That bus's hook does nothing here.
  }
  // The record starts with action 0, so a pull that fills nothing in does not reach the handler.
  if (action != 0) registration->handler(record, registration->handlerData);
  // Options are read after the handler has run, so an accepted mark set by EventHandler travels
  // back with the record.
  if (RecordWord(record, event_record::kOptions) & kEventOptionHandBack) {
    SendDriverRequest(kRequestEventHandBack, registration->driverHandle, record, false);
  }
}

// Turns one event into a change of the device list and a callback. The callbacks run without the
// list lock, so they may call functions that take it, such as TransferOnPipe.
void EventHandler(std::span<uint8_t> eventRecord, void* data) {
  auto* session = static_cast<UsbSession*>(data);
  const uint32_t action = RecordWord(eventRecord, event_record::kAction);
  const uint32_t uniqueId = RecordWord(eventRecord, event_record::kUniqueId);
  if (action == kActionInserted) {
    auto* device = new (std::nothrow) DeviceRecord{};
    if (device == nullptr) return;
    if (InitStreamList(&device->streams) != kStatusSuccess) {
      delete device;
      return;
    }
    device->session = session;
    device->uniqueId = uniqueId;
    // The device is listed before its description is read, because WDU_GetDeviceInfo refuses a
    // device that is not in the list.
    if (AddDeviceToDevList(device) != kStatusSuccess) {
      ReleaseDevice(device);
      return;
    }
    bool accepted = false;
    if (WDU_GetDeviceInfo(device, &device->description) == kStatusSuccess) {
      accepted = session->events.attach(device, device->description, session->events.userData) != 0;
    }
    if (!accepted) {
      DeviceRecord* removed = nullptr;
      // New records go to the head of the list, so if this session already has a record with the
      // same id, the search meets the new one first.
      if (RemoveDeviceFromDevList(session, uniqueId, &removed) == kStatusSuccess) ReleaseDevice(removed);
      return;
    }
    SetRecordWord(eventRecord, event_record::kOptions,
                  RecordWord(eventRecord, event_record::kOptions) | kEventOptionAccepted);
  } else if (action == kActionRemoved) {
    DeviceRecord* device = nullptr;
    // The record leaves the list before detach is called, so a transfer tried from within detach
    // returns kStatusDeviceNotFound. The pointer itself stays valid until detach returns.
    if (RemoveDeviceFromDevList(session, uniqueId, &device) != kStatusSuccess || device == nullptr) return;
    if (session->events.detach != nullptr) session->events.detach(device, session->events.userData);
    ReleaseDevice(device);
  } else if (action >= kActionPowerFirst && action <= kActionPowerLast) {
    DeviceRecord* device = nullptr;
    // This session's records are removed on this same thread or after it was stopped, so the
    // device outlives the callback although the lock is already released.
    if (FindDeviceByUniqueID(session, uniqueId, &device) != kStatusSuccess) return;
    if (session->events.power != nullptr) session->events.power(device, action, session->events.userData);
  }
}

// Asks twice: the first request has no buffer and yields the size, the second fills a buffer of
// that size. On failure *description stays null.
uint32_t WDU_GetDeviceInfo(DeviceRecord* device, DeviceDescription** description) {
  *description = nullptr;
  uint32_t uniqueId = 0;
  uint32_t status = FindDeviceByCtx(device, &uniqueId);
  if (status != kStatusSuccess) return status;
  uint8_t record[device_info_record::kSize] = {};
  SetRecordWord(record, device_info_record::kUniqueId, uniqueId);
  status = SendDriverRequest(kRequestDeviceInfo, kInvalidDriverHandle, record, true);
  if (status != kStatusSuccess) return status;
  const uint32_t size = RecordWord(record, device_info_record::kBufferSize);
  if (size < kMinDeviceDescriptionSize || size > kMaxDeviceDescriptionSize) return kStatusBadDescription;
  auto* result = new (std::nothrow) DeviceDescription;
  if (result == nullptr) return kStatusInsufficientResources;
  result->bytes.assign(size, 0);
  SetRecordWord(record, device_info_record::kBuffer, kBufferToken);
  SetRecordWord(record, device_info_record::kBufferSize, size);
  status = SendDriverRequest(kRequestDeviceInfo, kInvalidDriverHandle, record, true, result->bytes);
  const uint32_t filled = RecordWord(record, device_info_record::kBufferSize);
  // The second answer may be shorter but not longer than the first. With 500 bytes announced and
  // 300 filled, both within the limits, the result is cut to 300; 600 filled would be refused.
  if (status == kStatusSuccess && (filled < kMinDeviceDescriptionSize || filled > size)) {
    status = kStatusBadDescription;
  }
  if (status != kStatusSuccess) {
    delete result;
    return status;
  }
  result->bytes.resize(filled);
  *description = result;
  return kStatusSuccess;
}

// Works with the unique id copied under the list lock, so the device record is not touched during
// the transfer. A setup packet, when given, must have 8 readable bytes. If the lookup fails,
// *transferred is left as it was.
uint32_t TransferOnPipe(DeviceRecord* device, uint32_t pipe, uint32_t read, uint32_t options,
                        void* buffer, uint32_t size, uint32_t* transferred,
                        const uint8_t* setupPacket, uint32_t timeoutMs) {
  uint32_t uniqueId = 0;
  const uint32_t found = FindDeviceByCtx(device, &uniqueId);
  if (found != kStatusSuccess) return found;
  uint8_t record[transfer_record::kSize] = {};
  SetRecordWord(record, transfer_record::kUniqueId, uniqueId);
  SetRecordWord(record, transfer_record::kPipe, pipe);
  SetRecordWord(record, transfer_record::kRead, read);
  SetRecordWord(record, transfer_record::kOptions, options);
  SetRecordWord(record, transfer_record::kBuffer, size > 0 ? kBufferToken : 0);
  SetRecordWord(record, transfer_record::kBufferSize, size);
  if (setupPacket != nullptr) std::memcpy(record + transfer_record::kSetupPacket, setupPacket, 8);
  SetRecordWord(record, transfer_record::kTimeout, timeoutMs);
  std::span<uint8_t> bytes(static_cast<uint8_t*>(buffer), buffer != nullptr ? size : 0);
  const uint32_t status = SendDriverRequest(kRequestTransfer, kInvalidDriverHandle, record, true, bytes);
  // Reported even when the transfer failed, and capped at the request: if the driver reports 80
  // for a 64-byte transfer, the caller gets 64.
  if (transferred != nullptr) {
    *transferred = std::min(RecordWord(record, transfer_record::kTransferred), size);
  }
  return status;
}

// The list takes over the device. If the lock cannot be taken, the device is not linked and stays
// with the caller.
uint32_t AddDeviceToDevList(DeviceRecord* device) {
  uint32_t status = TakeDeviceList();
  if (status != kStatusSuccess) return status;
  device->next = deviceList;
  deviceList = device;
  return ReleaseDeviceList();
}

// Moves the session's records to a private list under the lock and frees them after releasing it.
// Freeing can wait up to 5 seconds for each stream lock, which would otherwise hold up other users
// of the list.
uint32_t RemoveAllDevicesFromDevList(UsbSession* session) {
  uint32_t status = TakeDeviceList();
  if (status != kStatusSuccess) return status;
  DeviceRecord* mine = nullptr;
  for (DeviceRecord** link = &deviceList; *link != nullptr;) {
    DeviceRecord* device = *link;
    if (device->session == session) {
      *link = device->next;
      device->next = mine;
      mine = device;
    } else {
      // The link advances only past a record that stays. After a removal it already points at the
      // next one, so neighbouring records of the same session are not skipped.
      link = &device->next;
    }
  }
  status = ReleaseDeviceList();
  while (mine != nullptr) {
    DeviceRecord* next = mine->next;
    ReleaseDevice(mine);
    mine = next;
  }
  return status;
}

// Unique ids are matched within one session, as two connections may each have a record for the
// same device. The pointer is handed out after the lock is released, so the caller must know that
// the record stays.
uint32_t FindDeviceByUniqueID(UsbSession* session, uint32_t uniqueId, DeviceRecord** device) {
  *device = nullptr;
  uint32_t status = TakeDeviceList();
  if (status != kStatusSuccess) return status;
  for (DeviceRecord* entry = deviceList; entry != nullptr; entry = entry->next) {
    if (entry->session == session && entry->uniqueId == uniqueId) {
      *device = entry;
      break;
    }
  }
  status = ReleaseDeviceList();
  if (status != kStatusSuccess) return status;
  return *device != nullptr ? kStatusSuccess : kStatusDeviceNotFound;
}

uint32_t FindDeviceByCtx(DeviceRecord* device, uint32_t* uniqueId) {
  uint32_t status = TakeDeviceList();
  if (status != kStatusSuccess) return status;
  bool found = false;
  for (DeviceRecord* entry = deviceList; entry != nullptr; entry = entry->next) {
    // The caller's pointer is only compared, not followed, so a handle whose record was already
    // freed can still be checked.
    if (entry == device) {
      found = true;
      if (uniqueId != nullptr) *uniqueId = entry->uniqueId;
      break;
    }
  }
  status = ReleaseDeviceList();
  if (status != kStatusSuccess) return status;
  return found ? kStatusSuccess : kStatusDeviceNotFound;
}

// Unlinks the first match without freeing it; ownership passes to the caller, who ends it with
// ReleaseDevice.
uint32_t RemoveDeviceFromDevList(UsbSession* session, uint32_t uniqueId, DeviceRecord** device) {
  *device = nullptr;
  uint32_t status = TakeDeviceList();
  if (status != kStatusSuccess) return status;
  for (DeviceRecord** link = &deviceList; *link != nullptr; link = &(*link)->next) {
    if ((*link)->session == session && (*link)->uniqueId == uniqueId) {
      *device = *link;
      *link = (*link)->next;
      break;
    }
  }
  status = ReleaseDeviceList();
  if (status != kStatusSuccess) return status;
  return *device != nullptr ? kStatusSuccess : kStatusDeviceNotFound;
}

uint32_t InitStreamList(StreamList* list) {
  list->head = nullptr;
  list->count = 0;
  const uint32_t status = OsEventCreate(&list->lock);
  if (status != kStatusSuccess) return status;
  return SignalEvent(list->lock);
}

// The link is stored in the stream itself, so a stream can be in one list at a time. Adding the
// head a second time would make it point to itself.
uint32_t AddStreamToList(StreamList* list, PipeStream* stream) {
  const uint32_t status = WaitEventSeconds(list->lock, kStreamListWaitSeconds);
  if (status != kStatusSuccess) return status;
  stream->next = list->head;
  list->head = stream;
  ++list->count;
  return SignalEvent(list->lock);
}

uint32_t RemoveStreamFromList(StreamList* list, PipeStream* stream) {
  uint32_t status = WaitEventSeconds(list->lock, kStreamListWaitSeconds);
  if (status != kStatusSuccess) return status;
  // Stands until the stream is found, so removing one that is not in the list reports failure.
  // That result takes precedence over the status of releasing the lock.
  status = kStatusOperationFailed;
  for (PipeStream** link = &list->head; *link != nullptr; link = &(*link)->next) {
    if (*link == stream) {
      *link = stream->next;
      --list->count;
      status = kStatusSuccess;
      break;
    }
  }
  const uint32_t released = SignalEvent(list->lock);
  return status != kStatusSuccess ? status : released;
}

// A second call returns success because the lock is null by then. The streams are only dropped
// from the list, not freed.
uint32_t UninitStreamList(StreamList* list) {
  if (list->lock == nullptr) return kStatusSuccess;
  const uint32_t status = WaitEventSeconds(list->lock, kStreamListWaitSeconds);
  OsEventClose(list->lock);
  list->lock = nullptr;
  list->head = nullptr;
  list->count = 0;
  return status;
}
