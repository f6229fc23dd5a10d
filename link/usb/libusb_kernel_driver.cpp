/*
 * Carries out the driver access library's control requests with libusb. A registration request
 * sets up match tables and hotplug callbacks; each notice queues an event and wakes the waits, and
 * a pull then takes one event out of the queue. The unique id in that event names the device in
 * later information and transfer requests. One mutex guards the shared tables, and it is released
 * before calls that can run a notice, block on the device or close it. Departed devices are parked
 * and closed at the start of a later request.
 */
#include "link/usb/libusb_kernel_driver.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "link/usb/os_wrappers.h"
#include "link/usb/usb_status.h"

namespace {

// Wait result for a queued event; it has to differ from kWaitDisabled (1) and kWaitNothing (2).
constexpr uint32_t kWaitEventPending = 3;
// Upper bound of one turn of the event loop, 200 ms, after which it looks at stopEvents again.
constexpr int kEventPollMicroseconds = 200 * 1000;

// One match rule of a registration. A field of 0 matches any value.
struct Table {
  uint16_t vendorId;
  uint16_t productId;
  uint8_t deviceClass;
};

// Turns a libusb result into a status of the library. It takes 0 or a negative code, not a byte
// count; codes without a case of their own, such as LIBUSB_ERROR_ACCESS, become kStatusUsbError.
uint32_t StatusOf(int error) {
  switch (error) {
    case LIBUSB_SUCCESS: return kStatusSuccess;
    case LIBUSB_ERROR_TIMEOUT: return kStatusUsbTimeout;
    case LIBUSB_ERROR_PIPE: return kStatusUsbStall;
    case LIBUSB_ERROR_NO_DEVICE: return kStatusUsbDeviceGone;
    case LIBUSB_ERROR_OVERFLOW: return kStatusUsbDataOverrun;
    case LIBUSB_ERROR_INVALID_PARAM: return kStatusUsbInvalidParameter;
    case LIBUSB_ERROR_BUSY: return kStatusUsbBusy;
    case LIBUSB_ERROR_NOT_SUPPORTED: return kStatusUsbNotSupported;
    case LIBUSB_ERROR_NO_MEM: return kStatusUsbInsufficientResources;
    case LIBUSB_ERROR_NOT_FOUND: return kStatusUsbInterfaceNotFound;
    case LIBUSB_ERROR_INTERRUPTED: return kStatusUsbCanceled;
    default: return kStatusUsbError;
  }
}

// The description the library expects: the device descriptor, then the active
// interface's descriptor (the first interface of the active configuration).
std::vector<uint8_t> DescribeDevice(libusb_device* device) {
  // Zero-filled, so interface fields that cannot be read below stay 0 and the size is 27 bytes in
  // either case.
  std::vector<uint8_t> bytes(kMinDeviceDescriptionSize, 0);
  libusb_device_descriptor descriptor{};
  libusb_get_device_descriptor(device, &descriptor);
  bytes[0] = descriptor.bLength;
  bytes[1] = descriptor.bDescriptorType;
  SetRecordHalf(bytes, 2, descriptor.bcdUSB);
  bytes[4] = descriptor.bDeviceClass;
  bytes[5] = descriptor.bDeviceSubClass;
  bytes[6] = descriptor.bDeviceProtocol;
  bytes[7] = descriptor.bMaxPacketSize0;
  SetRecordHalf(bytes, 8, descriptor.idVendor);
  SetRecordHalf(bytes, 10, descriptor.idProduct);
  SetRecordHalf(bytes, 12, descriptor.bcdDevice);
  bytes[14] = descriptor.iManufacturer;
  bytes[15] = descriptor.iProduct;
  bytes[16] = descriptor.iSerialNumber;
  bytes[17] = descriptor.bNumConfigurations;
  libusb_config_descriptor* config = nullptr;
  // A device that is not configured has no active configuration; its first one is described
  // instead.
  if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) {
    config = nullptr;
    if (libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) config = nullptr;
  }
  uint8_t* interface = bytes.data() + kDeviceDescriptorSize;
  interface[0] = kInterfaceDescriptorSize;
  interface[1] = LIBUSB_DT_INTERFACE;
  if (config != nullptr && config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
    const libusb_interface_descriptor& active = config->interface[0].altsetting[0];
    interface[2] = active.bInterfaceNumber;
    interface[3] = active.bAlternateSetting;
    interface[4] = active.bNumEndpoints;
    interface[5] = active.bInterfaceClass;
    interface[6] = active.bInterfaceSubClass;
    interface[7] = active.bInterfaceProtocol;
    interface[8] = active.iInterface;
  }
  // `active` points into this memory, so it is freed only after the fields are copied.
  if (config != nullptr) libusb_free_config_descriptor(config);
  return bytes;
}

}  // namespace

struct LibusbKernelDriver::Impl {
  // One USB device while it is plugged in. Its handle is opened by the first
  // transfer and closed when the last user lets go of the record.
  struct Device {
    // The reference keeps the libusb_device alive after the notice returns or the device list is
    // freed. It also keeps its address from being reused while it is a key in `ids`.
    explicit Device(libusb_device* usbDevice) : device(libusb_ref_device(usbDevice)) {}
    ~Device() {
      if (handle != nullptr) {
        // `claimed` stays -1 until a claim succeeds, and the interface must be released before its
        // handle is closed.
        if (claimed >= 0) libusb_release_interface(handle, claimed);
        libusb_close(handle);
      }
      libusb_unref_device(device);
    }
    // Opens the device and claims its active interface; a status.
    uint32_t Prepare() {
      // Two transfers that start together must not both open the device; the second waits here and
      // then finds the handle ready.
      std::lock_guard<std::mutex> hold(io);
      if (handle != nullptr) return kStatusSuccess;
      const int opened = libusb_open(device, &handle);
      if (opened != LIBUSB_SUCCESS) {
        handle = nullptr;
        if (opened == LIBUSB_ERROR_ACCESS) {
          UsbDiagnostic("libusb: no permission to open the programmer (see the udev rule in the README)\n");
        }
        return StatusOf(opened);
      }
      // Byte 18 + 2 = 20 of the description is bInterfaceNumber.
      const int interfaceNumber = DescribeDevice(device)[kDeviceDescriptorSize + 2];
      // Only 1 means that a kernel driver holds the interface; 0 and negative error codes go
      // straight to the claim.
      if (libusb_kernel_driver_active(handle, interfaceNumber) == 1) {
        libusb_detach_kernel_driver(handle, interfaceNumber);
      }
      const int result = libusb_claim_interface(handle, interfaceNumber);
      if (result != LIBUSB_SUCCESS) {
        // Closing again keeps the rule that a handle left behind by Prepare is also claimed, and
        // lets the next transfer start afresh.
        libusb_close(handle);
        handle = nullptr;
        return StatusOf(result);
      }
      claimed = interfaceNumber;
      return kStatusSuccess;
    }

    libusb_device* device;
    // Held only while the device is opened and claimed; the transfers themselves run without it.
    std::mutex io;
    libusb_device_handle* handle = nullptr;
    int claimed = -1;
    std::set<uint32_t> informed;  // registrations told of its insertion
  };

  struct Event {
    uint32_t action;
    uint32_t uniqueId;
  };

  // The user data of a hotplug notice.
  struct HotplugTarget {
    Impl* impl;
    uint32_t eventHandle;
    Table table;
  };

  struct Registration {
    uint32_t actions = 0;
    uint32_t options = 0;
    // Set by a disable, a cancel or the destructor and not cleared again. It ends waits and stops
    // new events from being queued.
    bool disabled = false;
    std::deque<Event> pending;
    // Held by pointer so that a target keeps its address when the vector grows: libusb hands that
    // address back with each notice.
    std::vector<std::unique_ptr<HotplugTarget>> targets;
    std::vector<libusb_hotplug_callback_handle> hotplugs;
  };

  static int LIBUSB_CALL Hotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                 void* data) {
    auto* target = static_cast<HotplugTarget*>(data);
    target->impl->Notice(*target, device, event);
    // A nonzero return would make libusb remove the callback.
    return 0;
  }

  // Shuts down in a fixed order: wake the waits, remove the callbacks, stop the event thread,
  // close the devices, and only then leave libusb.
  ~Impl() {
    // Collected under `lock` but deregistered without it, because a notice running on the event
    // thread needs `lock` to finish.
    std::vector<libusb_hotplug_callback_handle> hotplugs;
    {
      std::lock_guard<std::mutex> hold(lock);
      for (auto& [handle, registration] : registrations) {
        registration.disabled = true;
        hotplugs.insert(hotplugs.end(), registration.hotplugs.begin(), registration.hotplugs.end());
      }
      changed.notify_all();
    }
    if (context != nullptr) {
      for (auto hotplug : hotplugs) libusb_hotplug_deregister_callback(context, hotplug);
    }
    if (eventThread.joinable()) {
      // The flag is set before the interrupt, so the loop that wakes up sees it and ends instead
      // of polling once more.
      stopEvents.store(true);
      libusb_interrupt_event_handler(context);
      eventThread.join();
    }
    // Handles and device references belong to the context and must be gone before libusb_exit.
    devices.clear();
    retired.clear();
    registrations.clear();
    if (context != nullptr) libusb_exit(context);
  }

  // Called with `lock` held.
  bool EnsureContextLocked() {
    // libusb is started once, by the first registration; after a failure later registrations do
    // not try again.
    if (!contextTried) {
      contextTried = true;
      if (libusb_init(&context) != LIBUSB_SUCCESS) {
        context = nullptr;
        UsbDiagnostic("libusb: cannot start, no USB device will be found\n");
      }
    }
    return context != nullptr;
  }

  // Call with `lock` held, so that two registrations cannot both start a thread. The one thread
  // serves every registration and runs until the destructor stops it.
  void StartEventThreadLocked() {
    if (eventThread.joinable() || context == nullptr) return;
    eventThread = std::thread([this] {
      while (!stopEvents.load()) {
        timeval wait{0, kEventPollMicroseconds};
        libusb_handle_events_timeout_completed(context, &wait, nullptr);
      }
    });
  }

  static bool Matches(const Table& table, libusb_device* device) {
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(device, &descriptor);
    // A table with only a vendor id set, for example, takes every product of that vendor.
    return (table.vendorId == 0 || table.vendorId == descriptor.idVendor) &&
           (table.productId == 0 || table.productId == descriptor.idProduct) &&
           (table.deviceClass == 0 || table.deviceClass == descriptor.bDeviceClass);
  }

  // A device arrived or left: queue the events for the registration (arrival)
  // or for every registration that was told of the device (departure).
  void Notice(const HotplugTarget& target, libusb_device* usbDevice, libusb_hotplug_event event) {
    std::lock_guard<std::mutex> hold(lock);
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
      auto registration = registrations.find(target.eventHandle);
      if (registration == registrations.end() || registration->second.disabled) return;
      // libusb has filtered its own notices already, but the device-list path in Register passes
      // in every device present.
      if (!Matches(target.table, usbDevice) || !(registration->second.actions & kActionInserted)) return;
      auto known = ids.find(usbDevice);
      uint32_t uniqueId;
      if (known == ids.end()) {
        // Ids count up, so a device that is plugged in again gets a new one: after id 1 leaves it
        // returns as 2, and a transfer that still names 1 ends with kStatusUsbDeviceGone.
        uniqueId = nextUniqueId++;
        ids[usbDevice] = uniqueId;
        devices[uniqueId] = std::make_shared<Device>(usbDevice);
      } else {
        // Another registration or table already met this device; both share one id and one record,
        // and so one open handle.
        uniqueId = known->second;
      }
      // Several tables of one registration may match the same device; only the first match queues
      // an insertion.
      if (!devices[uniqueId]->informed.insert(target.eventHandle).second) return;
      registration->second.pending.push_back({kActionInserted, uniqueId});
    } else {
      auto known = ids.find(usbDevice);
      // A device can bring one departure notice for each matching callback. The first has served
      // all informed registrations and erased the id, so the later ones end here.
      if (known == ids.end()) return;
      const uint32_t uniqueId = known->second;
      auto device = devices.find(uniqueId);
      for (const uint32_t eventHandle : device->second->informed) {
        auto registration = registrations.find(eventHandle);
        if (registration != registrations.end() && !registration->second.disabled &&
            (registration->second.actions & kActionRemoved)) {
          registration->second.pending.push_back({kActionRemoved, uniqueId});
        }
      }
      // Closed later on another thread: not inside libusb's notice.
      retired.push_back(std::move(device->second));
      devices.erase(device);
      ids.erase(known);
    }
    changed.notify_all();
  }

  // Releases departed devices outside every lock.
  void DropRetired() {
    // Declared outside the inner block so that the records are destroyed after `lock` is released.
    // A device that a transfer still holds is closed when that transfer lets go.
    std::vector<std::shared_ptr<Device>> gone;
    {
      std::lock_guard<std::mutex> hold(lock);
      gone.swap(retired);
    }
  }

  // The returned share keeps the record and its handle alive if the device is unplugged during the
  // caller's work; null when the id is unknown or the device has left.
  std::shared_ptr<Device> FindDevice(uint32_t uniqueId) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = devices.find(uniqueId);
    return it == devices.end() ? nullptr : it->second;
  }

  // Creates a registration from the record's match tables, writes its handle back and announces
  // the devices already plugged in.
  void Register(std::span<uint8_t> record, uint32_t* status) {
    std::vector<Table> tables;
    const uint32_t count = RecordWord(record, event_record::kMatchCount);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = event_record::kMatchTables + i * event_record::kMatchTableSize;
      // A count larger than the record is cut off. A record for one table has 58 + 10 = 68 bytes:
      // table 0 fills bytes 56 to 65, while table 1 would end at 76 and is not read.
      if (at + event_record::kMatchTableSize > record.size()) break;
      tables.push_back({RecordHalf(record, at), RecordHalf(record, at + 2), record[at + 4]});
    }
    uint32_t eventHandle;
    std::vector<HotplugTarget*> targets;
    bool hotplug;
    {
      std::lock_guard<std::mutex> hold(lock);
      eventHandle = nextEventHandle++;
      Registration& registration = registrations[eventHandle];
      registration.actions = RecordWord(record, event_record::kAction);
      registration.options = RecordWord(record, event_record::kOptions);
      for (const Table& table : tables) {
        registration.targets.push_back(std::make_unique<HotplugTarget>(HotplugTarget{this, eventHandle, table}));
        // The registration owns the targets; these plain pointers serve the libusb calls made
        // after `lock` is released.
        targets.push_back(registration.targets.back().get());
      }
      hotplug = EnsureContextLocked() && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG);
      StartEventThreadLocked();
    }
    SetRecordWord(record, event_record::kHandle, eventHandle);
    *status = kStatusSuccess;
    // Without libusb the registration still stands but receives no events, so a wait on it sleeps
    // until it is disabled or cancelled.
    if (context == nullptr) return;
    if (hotplug) {
      // Devices already present are announced from inside the registration.
      std::vector<libusb_hotplug_callback_handle> handles;
      // `lock` must be free here: with LIBUSB_HOTPLUG_ENUMERATE libusb calls Hotplug on this
      // thread before it returns, and Notice takes `lock`.
      for (HotplugTarget* target : targets) {
        libusb_hotplug_callback_handle handle;
        const int result = libusb_hotplug_register_callback(
            context,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_ENUMERATE,
            target->table.vendorId != 0 ? target->table.vendorId : LIBUSB_HOTPLUG_MATCH_ANY,
            target->table.productId != 0 ? target->table.productId : LIBUSB_HOTPLUG_MATCH_ANY,
            target->table.deviceClass != 0 ? target->table.deviceClass : LIBUSB_HOTPLUG_MATCH_ANY,
            Hotplug, target, &handle);
        // A table whose callback cannot be registered is left out; the others still work.
        if (result == LIBUSB_SUCCESS) handles.push_back(handle);
      }
      // Kept so that Cancel or the destructor can remove the callbacks.
      std::lock_guard<std::mutex> hold(lock);
      auto& registration = registrations[eventHandle];
      registration.hotplugs.insert(registration.hotplugs.end(), handles.begin(), handles.end());
    } else {
      // Without hotplug notices the devices present now are all there will be.
      libusb_device** list = nullptr;
      // On failure the count is negative and the list stays null, so neither the loop nor the
      // release runs.
      const ssize_t found = libusb_get_device_list(context, &list);
      for (ssize_t i = 0; i < found; ++i) {
        for (HotplugTarget* target : targets) Notice(*target, list[i], LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
      }
      // The 1 drops the list's own device references; the Device records hold theirs.
      if (list != nullptr) libusb_free_device_list(list, 1);
    }
  }

  // Ends a registration in three steps: disable it under `lock`, remove its callbacks without
  // `lock`, then erase it.
  void Cancel(uint32_t eventHandle, uint32_t* status) {
    std::vector<libusb_hotplug_callback_handle> hotplugs;
    {
      std::lock_guard<std::mutex> hold(lock);
      auto it = registrations.find(eventHandle);
      if (it == registrations.end()) {
        *status = kStatusInvalidHandle;
        return;
      }
      it->second.disabled = true;
      // Taking the handles out keeps the destructor or a second cancel from deregistering them
      // again.
      hotplugs.swap(it->second.hotplugs);
      changed.notify_all();
    }
    // After this no notice for the registration is running or will run.
    for (auto hotplug : hotplugs) libusb_hotplug_deregister_callback(context, hotplug);
    std::lock_guard<std::mutex> hold(lock);
    // Erasing frees the targets that the callbacks point to, so it has to follow the
    // deregistration.
    registrations.erase(eventHandle);
    *status = kStatusSuccess;
  }

  // Blocks until the registration has an event or is disabled. It leaves the event in the queue
  // for Pull to take.
  void Wait(std::span<uint8_t> record, uint32_t* status) {
    const uint32_t eventHandle = RecordWord(record, kInterruptHandle);
    std::unique_lock<std::mutex> hold(lock);
    if (registrations.find(eventHandle) == registrations.end()) {
      *status = kStatusInvalidHandle;
      return;
    }
    // The registration is looked up on each wake-up because Cancel may erase it during the sleep,
    // which would leave an older iterator dangling.
    changed.wait(hold, [&] {
      auto it = registrations.find(eventHandle);
      return it == registrations.end() || it->second.disabled || !it->second.pending.empty();
    });
    auto it = registrations.find(eventHandle);
    const bool disabled = it == registrations.end() || it->second.disabled;
    // Disabled wins over queued events: a registration with both reports kWaitDisabled.
    SetRecordWord(record, kInterruptWaitResult, disabled ? kWaitDisabled : kWaitEventPending);
    *status = kStatusSuccess;
  }

  // Ends the waits but keeps the registration, so events already queued can still be pulled until
  // Cancel erases it.
  void SetWaitDisabled(uint32_t eventHandle, uint32_t* status) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = registrations.find(eventHandle);
    if (it == registrations.end()) {
      *status = kStatusInvalidHandle;
      return;
    }
    it->second.disabled = true;
    changed.notify_all();
    *status = kStatusSuccess;
  }

  // Takes the oldest event. With nothing queued, or an unknown handle, the record stays as it came
  // and the status is still success.
  void Pull(std::span<uint8_t> record, uint32_t* status) {
    std::lock_guard<std::mutex> hold(lock);
    *status = kStatusSuccess;
    auto it = registrations.find(RecordWord(record, event_record::kHandle));
    if (it == registrations.end() || it->second.pending.empty()) return;
    const Event event = it->second.pending.front();
    it->second.pending.pop_front();
    SetRecordWord(record, event_record::kAction, event.action);
    SetRecordWord(record, event_record::kEventId, nextEventId++);
    SetRecordWord(record, event_record::kBusType, kBusTypeUsb);
    // Of the options given at registration only the hand-back bit is passed on.
    SetRecordWord(record, event_record::kOptions, it->second.options & kEventOptionHandBack);
    SetRecordWord(record, event_record::kUniqueId, event.uniqueId);
  }

  void DeviceInfo(std::span<uint8_t> record, uint32_t* status, std::span<uint8_t> data) {
    std::shared_ptr<Device> device = FindDevice(RecordWord(record, device_info_record::kUniqueId));
    if (device == nullptr) {
      *status = kStatusDeviceNotFound;
      return;
    }
    const std::vector<uint8_t> description = DescribeDevice(device->device);
    // Without a buffer the caller learns the size it needs, 27 bytes; with one it gets as many
    // bytes as fit. Room for 18 bytes returns the device descriptor alone and a size of 18.
    if (RecordWord(record, device_info_record::kBuffer) == kBufferToken) {
      // The size in the record may exceed the bytes that really came along, so the smaller one
      // limits the copy.
      const size_t room = std::min<size_t>(RecordWord(record, device_info_record::kBufferSize), data.size());
      const size_t count = std::min(room, description.size());
      std::copy_n(description.begin(), count, data.begin());
      SetRecordWord(record, device_info_record::kBufferSize, static_cast<uint32_t>(count));
    } else {
      SetRecordWord(record, device_info_record::kBufferSize, static_cast<uint32_t>(description.size()));
    }
    SetRecordWord(record, device_info_record::kStatus, kStatusSuccess);
    *status = kStatusSuccess;
  }

  // Runs one control or bulk transfer in the caller's thread and blocks until it ends or times
  // out. The first transfer to a device also opens it.
  void Transfer(std::span<uint8_t> record, uint32_t* status, std::span<uint8_t> data) {
    // Set first so that each early return reports no bytes moved.
    SetRecordWord(record, transfer_record::kTransferred, 0);
    std::shared_ptr<Device> device = FindDevice(RecordWord(record, transfer_record::kUniqueId));
    if (device == nullptr) {
      *status = kStatusUsbDeviceGone;
      return;
    }
    const uint32_t size = RecordWord(record, transfer_record::kBufferSize);
    const bool withBuffer = RecordWord(record, transfer_record::kBuffer) == kBufferToken;
    // The buffer must hold the full size, and libusb takes the length as a signed int, hence the
    // upper limit.
    if ((size > 0 && (!withBuffer || data.size() < size)) || size > 0x7FFFFFFF) {
      *status = kStatusUsbInvalidParameter;
      return;
    }
    uint32_t prepared = device->Prepare();
    if (prepared != kStatusSuccess) {
      *status = prepared;
      return;
    }
    const uint32_t pipe = RecordWord(record, transfer_record::kPipe);
    const bool read = RecordWord(record, transfer_record::kRead) != 0;
    // In milliseconds; libusb takes 0 as no time limit.
    const unsigned timeout = RecordWord(record, transfer_record::kTimeout);
    std::span<const uint8_t> setup = std::span<const uint8_t>(record).subspan(transfer_record::kSetupPacket, 8);
    // A setup packet with any nonzero byte makes this a control transfer; an all-zero one means
    // bulk.
    const bool withSetup = std::any_of(setup.begin(), setup.end(), [](uint8_t b) { return b != 0; });
    int transferred = 0;
    int result;
    if (withSetup) {
      // The smaller of buffer size and the packet's own length field: 64 bytes of buffer and a
      // length of 18 give 18, so libusb stays inside the buffer.
      const uint16_t length = std::min<uint32_t>(size, RecordHalf(setup, 6));
      result = libusb_control_transfer(device->handle, setup[0], setup[1], RecordHalf(setup, 2),
                                       RecordHalf(setup, 4), data.data(), length, timeout);
      // A control transfer returns its byte count or a negative error. A count such as 18 must
      // become LIBUSB_SUCCESS, or StatusOf would report it as an error.
      transferred = std::max(result, 0);
      if (result > 0) result = LIBUSB_SUCCESS;
    } else {
      // The direction comes from the record's read word and not from the pipe: pipe 0x01 with read
      // set gives endpoint 0x81, and pipe 0x81 without it gives 0x01.
      const uint8_t endpoint = static_cast<uint8_t>((pipe & 0x7F) | (read ? LIBUSB_ENDPOINT_IN : 0));
      result = libusb_bulk_transfer(device->handle, endpoint, data.data(), static_cast<int>(size),
                                    &transferred, timeout);
    }
    // Written on failure too, since a bulk transfer that times out may already have moved some
    // bytes.
    SetRecordWord(record, transfer_record::kTransferred, static_cast<uint32_t>(std::max(transferred, 0)));
    *status = StatusOf(result);
  }

  // Guards the maps, the event queues and the start of libusb. It is not held together with a
  // device's `io`.
  std::mutex lock;
  // Shared by the waits of all registrations, so it is signalled with notify_all and each wait
  // checks its own registration.
  std::condition_variable changed;
  libusb_context* context = nullptr;
  bool contextTried = false;
  std::thread eventThread;
  std::atomic<bool> stopEvents{false};
  std::map<uint32_t, std::shared_ptr<Device>> devices;
  // Finds the id of a device from libusb's pointer; entries come and go together with those in
  // `devices`.
  std::map<libusb_device*, uint32_t> ids;
  std::vector<std::shared_ptr<Device>> retired;
  std::map<uint32_t, Registration> registrations;
  std::set<DriverHandle> handles;
  DriverHandle nextHandle = 0x10;
  uint32_t nextUniqueId = 1;
  uint32_t nextEventHandle = 1;
  uint32_t nextEventId = 1;
};

LibusbKernelDriver::LibusbKernelDriver() : impl_(std::make_unique<Impl>()) {}

LibusbKernelDriver::~LibusbKernelDriver() = default;

// Opens no real file: the path is ignored and the handle is a running number that ControlRequest
// checks.
DriverHandle LibusbKernelDriver::OpenDeviceFile(const std::string&) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  const DriverHandle handle = impl_->nextHandle++;
  impl_->handles.insert(handle);
  return handle;
}

// Only makes the handle invalid for later requests; registrations and open devices stay as they
// are.
void LibusbKernelDriver::CloseDeviceFile(DriverHandle handle) {
  std::lock_guard<std::mutex> hold(impl_->lock);
  impl_->handles.erase(handle);
}

void LibusbKernelDriver::ControlRequest(DriverHandle handle, uint32_t code, std::span<uint8_t> record,
                                        uint32_t* status, std::span<uint8_t> data) {
  {
    // Released before the dispatch, because the request methods lock this non-recursive mutex
    // themselves.
    std::lock_guard<std::mutex> hold(impl_->lock);
    if (impl_->handles.count(handle) == 0) {
      *status = kStatusInvalidDriverHandle;
      return;
    }
  }
  // Closes departed devices on the caller's thread, away from libusb's notices, whatever the
  // request is.
  impl_->DropRetired();
  switch (code) {
    case kRequestVersion: {
      const libusb_version* version = libusb_get_version();
      // One number from three parts: major 1, minor 0 and micro 5 give 1005.
      SetRecordWord(record, 0, version->major * 1000u + version->minor * 100u + version->micro);
      *status = kStatusSuccess;
      return;
    }
    // These requests need no work here: a wait needs no enabling and a pulled event is already out
    // of its queue.
    case kRequestDebugLine:
    case kRequestEventHandBack:
    case kRequestWaitEnable:
      *status = kStatusSuccess;
      return;
    case kRequestEventRegister:
      impl_->Register(record, status);
      return;
    case kRequestEventCancel:
      impl_->Cancel(RecordWord(record, event_record::kHandle), status);
      return;
    case kRequestWait:
      impl_->Wait(record, status);
      return;
    case kRequestWaitDisable:
      impl_->SetWaitDisabled(RecordWord(record, kInterruptHandle), status);
      return;
    case kRequestEventPull:
      impl_->Pull(record, status);
      return;
    case kRequestDeviceInfo:
      impl_->DeviceInfo(record, status, data);
      return;
    case kRequestTransfer:
      impl_->Transfer(record, status, data);
      return;
    default:
      *status = kStatusUsbNotSupported;
      return;
  }
}
