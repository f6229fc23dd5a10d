/*
 * Opens the programmer by trying id pairs, then moves bytes to and from it with bulk transfers.
 * For each pair the driver library is given two callbacks and the shared context; its attach
 * callback lists the device and signals an event, which the opening thread waits for before it
 * takes the device handle that later transfers use. The session, handle and ids are globals, so
 * there is one connection at a time, and each open attempt first releases the previous one. An
 * open has to succeed before bulk transfers can reach a device.
 */
#include "link/usb/programmer_usb.h"

#include <new>
#include <string>

#include "link/protocol/programmer_state.h"
#include "platform/exit.h"
#include "platform/state_reset.h"

std::vector<UsbIdPair> programmerUsbIds;
uint16_t usbVendorId = 0;
uint16_t usbProductId = 0;
DeviceRecord* usbDeviceHandle = nullptr;
UsbSession* usbSession = nullptr;
int32_t usbDriverVersion = 0;
DriverContext driverContext = {};

namespace {

constexpr char kDriverName[] = "windrvr6";
constexpr char kDriverDeviceFile[] = "\\\\.\\windrvr6";
constexpr uint32_t kPipeOutFirstVendor = 2;
constexpr uint32_t kPipeOutOtherVendor = 3;
constexpr uint32_t kPipeInFirstVendor = 0x82;
constexpr uint32_t kPipeInOtherVendor = 0x81;

// A function-local static is built on first use, so the hook does not depend on the order in which
// globals are initialized.
AttachWaitHook& WaitHook() {
  static AttachWaitHook hook;
  return hook;
}

uint32_t WaitForAttach(OsEvent* attachEvent) {
  if (WaitHook()) return WaitHook()(attachEvent, kAttachWaitSeconds);
  return WaitEventSeconds(attachEvent, kAttachWaitSeconds);
}

// The event thread writes the context while the connection is registered, so
// the connection is closed (its thread ended) before the context's events, its
// mutex and its device list go away.
void ReleaseDriverContext(DriverContext* context) {
  CloseUsbSession(usbSession);
  usbSession = nullptr;
  // Closing an event or mutex that was never created is harmless, because the close calls only
  // delete and deleting null does nothing. A context that DriverInit left half built can therefore
  // be released here as well.
  OsEventClose(context->attachEvent);
  OsMutexClose(context->mutex);
  OsEventClose(context->deviceFreeEvent);
  for (AttachedDevice* device = context->head; device != nullptr;) {
    AttachedDevice* next = device->next;
    delete device;
    device = next;
  }
  *context = {};
}

// Only the vendor id is compared, so a later pair that shares pair 1's vendor uses the same pipes
// as pair 1. With an empty id list the answer is false, which selects pipes 3 and 0x81.
bool FirstVendor() { return !programmerUsbIds.empty() && usbVendorId == programmerUsbIds[0].vendorId; }

int32_t TransferWithProgrammer(uint32_t pipe, uint32_t read, void* buffer, int32_t size) {
  // Without this, the cast to unsigned below would turn a size of -1 into 4294967295.
  if (size < 0) size = 0;
  uint32_t transferred = 0;
  const uint32_t status = TransferOnPipe(usbDeviceHandle, pipe, read, 0, buffer,
                                         static_cast<uint32_t>(size), &transferred, nullptr,
                                         kBulkTimeoutMs);
  // A failed transfer counts as 0 bytes even if some were moved, so callers cannot tell an error
  // from an empty transfer by the result.
  return status == kStatusSuccess ? static_cast<int32_t>(transferred) : 0;
}

// Initializing this constant performs the registration. The reset releases the context first, so
// the event thread has ended before the remaining globals are cleared.
const bool registered = platform::RegisterStateReset("programmer usb session", [] {
  ReleaseDriverContext(&driverContext);
  programmerUsbIds.clear();
  usbVendorId = 0;
  usbProductId = 0;
  usbDeviceHandle = nullptr;
  usbDriverVersion = 0;
  WaitHook() = nullptr;
});

}  // namespace

void SetAttachWaitHook(AttachWaitHook hook) { WaitHook() = std::move(hook); }

bool OpenProgrammerUsb(uint16_t vendorId, uint16_t productId) {
  // Stored before the attempt and kept when it fails; the vendor id also decides which pipes the
  // transfers use.
  usbVendorId = vendorId;
  usbProductId = productId;
  ReleaseDriverContext(&driverContext);
  const MatchTable table{vendorId, productId, 0, 0, 0, 0, 0, 0};
  // DriverInit creates the event that the wait needs, so it has to run first. A device that
  // attaches before the wait begins is not missed, because the event keeps its signal.
  if (DriverInit(&table, &driverContext) == kStatusSuccess &&
      WaitForAttach(driverContext.attachEvent) == kStatusSuccess) {
    SelectAttachedProgrammer(&driverContext);
    return true;
  }
  ReleaseDriverContext(&driverContext);
  return false;
}

// An early return leaves whatever was already created in the context; the caller releases it, as
// OpenProgrammerUsb does on failure.
uint32_t DriverInit(const MatchTable* matchTable, DriverContext* context) {
  if (SetDriverDeviceName(kDriverName) == nullptr) {
    UsbDiagnostic("Error: Could not set driver name to %s, exiting\n", kDriverName);
    return kStatusInternalError;
  }
  uint32_t status = OsEventCreate(&context->attachEvent);
  if (status != kStatusSuccess) {
    UsbDiagnostic("DriverInit: OsEventCreate() failed on event 0x%p: error 0x%lx (\"%s\")\n",
                  static_cast<void*>(&context->attachEvent), static_cast<unsigned long>(status),
                  UsbStatusText(status));
    return status;
  }
  status = OsMutexCreate(&context->mutex);
  if (status != kStatusSuccess) {
    UsbDiagnostic("DriverInit: OsMutexCreate() failed on mutex 0x%p: error 0x%lx (\"%s\")\n",
                  static_cast<void*>(&context->mutex), static_cast<unsigned long>(status),
                  UsbStatusText(status));
    return status;
  }
  status = OsEventCreate(&context->deviceFreeEvent);
  if (status != kStatusSuccess) {
    UsbDiagnostic("DriverInit: OsEventCreate() failed on event 0x%p: error 0x%lx (\"%s\")\n",
                  static_cast<void*>(&context->deviceFreeEvent), static_cast<unsigned long>(status),
                  UsbStatusText(status));
    return status;
  }
  // The event starts out signalled, meaning that nobody is using the device;
  // SelectAttachedProgrammer clears it and sets it again around its own use.
  SignalEvent(context->deviceFreeEvent);
  const EventTable events{DeviceAttach, DeviceDetach, nullptr, context};
  // Registration comes last because the attach callback uses the mutex, the list and the attach
  // event, which must exist before it can run.
  status = WDU_Init(&usbSession, matchTable, 1, &events, 1);
  if (status != kStatusSuccess) {
    UsbDiagnostic("DriverInit: failed to initialize USB driver: error 0x%lx (\"%s\")\n",
                  static_cast<unsigned long>(status), UsbStatusText(status));
  }
  return status;
}

// Returns 1 once the device is listed and 0 when no entry could be allocated; in that case the
// attach event stays unsignalled and the open runs into its time-out.
int DeviceAttach(DeviceRecord* device, const DeviceDescription* description, void* data) {
  auto* context = static_cast<DriverContext*>(data);
  UsbDiagnostic(
      "\nDeviceAttach: received and accepted attach for vendor id 0x%x, product id 0x%x, "
      "interface %ld, device handle 0x%p\n",
      description->VendorId(), description->ProductId(),
      static_cast<long>(description->InterfaceNumber()), static_cast<void*>(device));
  auto* entry = new (std::nothrow) AttachedDevice{nullptr,
                                                  device,
                                                  description->VendorId(),
                                                  description->ProductId(),
                                                  description->InterfaceNumber(),
                                                  description->AlternateSetting()};
  if (entry == nullptr) {
    UsbDiagnostic("DeviceAttach: failed allocating memory\n");
    return 0;
  }
  LockMutex(context->mutex);
  // Walking the links rather than the entries makes an empty list no special case: the new entry
  // goes into head or into the last next. The list thus keeps the order of attachment.
  AttachedDevice** tail = &context->head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  ++context->deviceCount;
  UnlockMutex(context->mutex);
  // Signalled only after the entry is linked and counted, so the woken thread finds a device in
  // the list.
  SignalEvent(context->attachEvent);
  return 1;
}

// Unplugging ends all traffic for this run: the device stays listed, and a
// programmer plugged in again is not used.
int DeviceDetach(DeviceRecord*, void*) {
  modelCode.store(ModelDetached);
  return 0;
}

void SelectAttachedProgrammer(DriverContext* context) {
  LockMutex(context->mutex);
  const uint32_t count = context->deviceCount;
  // An active device that is already set is kept; otherwise the one attached first is taken. If
  // two devices attached before this call, the second stays listed but unused.
  if (count != 0 && context->active == nullptr) context->active = context->head;
  UnlockMutex(context->mutex);
  if (count == 0) platform::ExitProgram(1);
  // This does not block: it takes a pending signal if there is one, so the event is unsignalled
  // while the handle is copied.
  DrainEvent(context->deviceFreeEvent);
  LockMutex(context->mutex);
  usbDeviceHandle = context->active->deviceHandle;
  UnlockMutex(context->mutex);
  SignalEvent(context->deviceFreeEvent);
}

int32_t UsbProgrammerSession::WriteBulk(const uint8_t* data, int32_t size) {
  // An OUT transfer only reads the buffer.
  return TransferWithProgrammer(FirstVendor() ? kPipeOutFirstVendor : kPipeOutOtherVendor, 0,
                                const_cast<uint8_t*>(data), size);
}

int32_t UsbProgrammerSession::ReadBulk(uint8_t* target, int32_t size) {
  return TransferWithProgrammer(FirstVendor() ? kPipeInFirstVendor : kPipeInOtherVendor, 1,
                                target, size);
}

// Opens and closes the device file by itself, so it needs no open programmer. When the file does
// not open, usbDriverVersion keeps its earlier value although 1 is returned.
int32_t UsbProgrammerSession::DriverVersion() {
  SetDriverDeviceName(kDriverName);
  KernelDriver* driver = CurrentKernelDriver();
  const DriverHandle handle =
      driver != nullptr ? driver->OpenDeviceFile(kDriverDeviceFile) : kInvalidDriverHandle;
  if (handle == kInvalidDriverHandle) return 1;
  uint8_t record[kVersionRecordSize] = {};
  SendDriverRequest(kRequestVersion, handle, record, false);
  usbDriverVersion = static_cast<int32_t>(RecordWord(record, 0));
  driver->CloseDeviceFile(handle);
  return usbDriverVersion;
}

bool UsbProgrammerSession::OpenDevice() {
  // An id list passed to the constructor is used even when it is empty, and then the open fails
  // without trying anything. Otherwise the file is read again on every open.
  programmerUsbIds = ids_ ? *ids_ : ReadProgrammerUsbIds(ProgrammerUsbIdsPath());
  for (const UsbIdPair& pair : programmerUsbIds) {
    // Each absent programmer can cost the full attach wait, so a match in third place may come
    // only after about 4 seconds.
    if (OpenProgrammerUsb(pair.vendorId, pair.productId)) return true;
  }
  return false;
}

void UsbProgrammerSession::CloseDevice() {
  CloseUsbSession(usbSession);
  // Cleared so that the next ReleaseDriverContext does not close the same session twice. The
  // context's events, mutex and device list remain until that call.
  usbSession = nullptr;
}
