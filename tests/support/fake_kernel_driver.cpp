/*
 * Plays a USB kernel driver in memory: it answers numbered control requests by reading and writing
 * fields of raw byte records, and logs them as text. Tests plug and unplug devices, which queues
 * events on the matching registrations; an event thread registers, enables its wait, waits, pulls
 * each event and hands it back. Transfers are passed on to the far end attached to the device. One
 * mutex guards all state, and one condition variable wakes both the blocked waits and the tests
 * that wait for the event threads to settle.
 */
#include "support/fake_kernel_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "link/usb/usb_status.h"

namespace qeltest {
namespace {

// Bounds the wait in the destructor and in WaitUntilIdle, so that a stuck event thread cannot hang
// the test run.
constexpr auto kIdleLimit = std::chrono::seconds(10);
constexpr uint32_t kWaitEventPending = 3;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// Four digits each with leading zeros, so 0x403 and 0x6010 give "0403:6010"; an id of 0 in a match
// table shows as "0000".
std::string Pair(uint16_t vendorId, uint16_t productId) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vendorId, productId);
  return text;
}

// Compares the whole value, so a combination of action bits is written in hex.
std::string ActionName(uint32_t action) {
  if (action == kActionInserted) return "insert";
  if (action == kActionRemoved) return "remove";
  return "action " + Hex(action);
}

// These words go into the log and the failure messages; a change here changes log lines such as
// "cancel failed".
std::string RequestName(uint32_t code) {
  switch (code) {
    case kRequestVersion: return "version";
    case kRequestEventRegister: return "register";
    case kRequestEventCancel: return "cancel";
    case kRequestEventPull: return "pull";
    case kRequestEventHandBack: return "hand back";
    case kRequestWaitEnable: return "enable wait";
    case kRequestWait: return "wait";
    case kRequestWaitDisable: return "disable wait";
    case kRequestDeviceInfo: return "info";
    case kRequestTransfer: return "transfer";
    case kRequestDebugLine: return "debug";
    default: return "request " + Hex(code);
  }
}

}  // namespace

// Builds a device descriptor with one interface descriptor right behind it. Bytes not set here
// stay 0.
std::vector<uint8_t> DescriptionOf(const FakeUsbDevice& device) {
  std::vector<uint8_t> bytes(kMinDeviceDescriptionSize, 0);
  bytes[0] = kDeviceDescriptorSize;
  bytes[1] = 1;  // device descriptor
  // The USB version in binary-coded decimal: 0x0110 is 1.1.
  SetRecordHalf(bytes, 2, 0x0110);
  bytes[4] = 0xFF;
  bytes[7] = 64;
  SetRecordHalf(bytes, 8, device.vendorId);
  SetRecordHalf(bytes, 10, device.productId);
  bytes[17] = 1;
  const size_t interface = kDeviceDescriptorSize;
  bytes[interface] = kInterfaceDescriptorSize;
  bytes[interface + 1] = 4;  // interface descriptor
  bytes[interface + 2] = device.interfaceNumber;
  bytes[interface + 3] = device.alternateSetting;
  bytes[interface + 4] = 2;
  bytes[interface + 5] = 0xFF;
  return bytes;
}

// Disabling every registration makes the blocked waits return. Their threads still use the mutex
// and the registrations on the way out, so destruction holds on until none is blocked or the limit
// passes. A registration that was never cancelled fails the test.
FakeKernelDriver::~FakeKernelDriver() {
  std::unique_lock<std::mutex> hold(lock_);
  bool registered = false;
  for (auto& [handle, registration] : registrations_) {
    registered = registered || !registration.cancelled;
    registration.disabled = true;
  }
  changed_.notify_all();
  changed_.wait_for(hold, kIdleLimit, [this] { return blockedWaits_ == 0; });
  if (registered) ADD_FAILURE() << "FakeKernelDriver: destroyed with an event registration left";
}

// Only a failed open is logged. Each success gets a new handle number, so a stale handle is never
// mistaken for a later one.
DriverHandle FakeKernelDriver::OpenDeviceFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!filePresent_ || path != kDeviceFile) {
    log_.push_back("open " + path + " failed");
    return kInvalidDriverHandle;
  }
  const DriverHandle handle = nextHandle_++;
  handles_[handle] = true;
  return handle;
}

// The entry stays in the map as closed, so a second close or a later request on the handle fails
// the test.
void FakeKernelDriver::CloseDeviceFile(DriverHandle handle) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = handles_.find(handle);
  if (it == handles_.end() || !it->second) {
    ADD_FAILURE() << "FakeKernelDriver: close of a handle that is not open";
    return;
  }
  it->second = false;
}

// The order is fixed: the handle is checked first, then a failure set by FailRequest takes the
// request, and only then is it carried out. The lock is held throughout, except while a wait
// blocks and while a transfer is at the far end.
void FakeKernelDriver::ControlRequest(DriverHandle handle, uint32_t code,
                                      std::span<uint8_t> record, uint32_t* status,
                                      std::span<uint8_t> data) {
  std::unique_lock<std::mutex> hold(lock_);
  auto open = handles_.find(handle);
  if (open == handles_.end() || !open->second) {
    ADD_FAILURE() << "FakeKernelDriver: " << RequestName(code) << " on a handle that is not open";
    return;
  }
  auto failure = failures_.find(code);
  if (failure != failures_.end()) {
    // Without a status in the failure, the caller's status keeps the value it had before the call.
    // The record is left untouched either way.
    if (failure->second.status) *status = *failure->second.status;
    log_.push_back(RequestName(code) + " failed");
    // With times 2 the first failure leaves 1, the second reaches 0 and removes the entry, and the
    // third request runs normally. A count of 0 or less never runs down, so the request keeps
    // failing.
    if (failure->second.times > 0 && --failure->second.times == 0) failures_.erase(failure);
    return;
  }

  switch (code) {
    case kRequestVersion:
      SetRecordWord(record, 0, version_);
      *status = kStatusSuccess;
      log_.push_back("version -> " + std::to_string(version_));
      return;
    case kRequestDebugLine: {
      std::string text;
      // The text ends at the first zero byte, or at the end of the record if there is none.
      for (size_t i = kDebugText; i < record.size() && record[i] != 0; ++i) {
        text.push_back(static_cast<char>(record[i]));
      }
      *status = kStatusSuccess;
      log_.push_back("debug " + text);
      return;
    }
    case kRequestEventRegister: {
      Registration registration;
      const uint32_t count = RecordWord(record, event_record::kMatchCount);
      std::string tables;
      for (uint32_t i = 0; i < count; ++i) {
        const size_t at = event_record::kMatchTables + i * event_record::kMatchTableSize;
        const uint16_t vendorId = RecordHalf(record, at);
        const uint16_t productId = RecordHalf(record, at + 2);
        registration.tables.emplace_back(vendorId, productId);
        tables += ' ';
        tables += Pair(vendorId, productId);
      }
      registration.actions = RecordWord(record, event_record::kAction);
      registration.options = RecordWord(record, event_record::kOptions);
      const uint32_t eventHandle = nextEventHandle_++;
      // Devices plugged in before the registration are announced too; otherwise a program started
      // after the device was connected would get no insert event for it.
      for (const auto& [uniqueId, device] : devices_) {
        if (device.plugged && (registration.actions & kActionInserted) &&
            Matches(registration, device.description)) {
          registration.pending.push_back({kActionInserted, uniqueId});
        }
      }
      log_.push_back("register" + tables + " actions " + Hex(registration.actions) + " options " +
                     Hex(registration.options));
      registrations_[eventHandle] = std::move(registration);
      SetRecordWord(record, event_record::kHandle, eventHandle);
      *status = kStatusSuccess;
      return;
    }
    case kRequestEventCancel: {
      Registration* registration = FindRegistration(RecordWord(record, event_record::kHandle));
      log_.push_back("cancel");
      if (registration == nullptr) {
        *status = kStatusInvalidHandle;
        return;
      }
      // The registration is marked, not erased: a blocked wait looks it up again by its handle,
      // and operator[] would create an empty entry in its place. Setting disabled as well is what
      // ends that wait.
      registration->cancelled = true;
      registration->disabled = true;
      changed_.notify_all();
      *status = kStatusSuccess;
      return;
    }
    case kRequestWaitEnable:
    case kRequestWaitDisable: {
      Registration* registration = FindRegistration(RecordWord(record, kInterruptHandle));
      log_.push_back(RequestName(code));
      if (registration == nullptr) {
        *status = kStatusInvalidHandle;
        return;
      }
      // Enabling does not clear disabled, so a registration once disabled stays so.
      if (code == kRequestWaitEnable) {
        registration->enabled = true;
      } else {
        registration->disabled = true;
      }
      changed_.notify_all();
      *status = kStatusSuccess;
      return;
    }
    case kRequestWait: {
      const uint32_t eventHandle = RecordWord(record, kInterruptHandle);
      Registration* registration = FindRegistration(eventHandle);
      if (registration == nullptr) {
        log_.push_back("wait on an unknown registration");
        *status = kStatusInvalidHandle;
        return;
      }
      uint32_t result = kWaitEventPending;
      // Disabled is tested first, so a wait during shutdown returns at once and uses up none of
      // the empty wakeups.
      if (registration->disabled) {
        result = kWaitDisabled;
      } else if (emptyWakeups_ > 0) {
        --emptyWakeups_;
        result = kWaitNothing;
      } else {
        // Marked and announced before blocking, since WaitUntilIdle needs to see the thread arrive
        // here. If an event is already queued, the wait below returns at once.
        registration->waiting = true;
        ++blockedWaits_;
        changed_.notify_all();
        changed_.wait(hold, [this, eventHandle] {
          const Registration& r = registrations_[eventHandle];
          return r.disabled || !r.pending.empty();
        });
        --blockedWaits_;
        // Fetched again, because other threads could change the registrations while the wait had
        // released the lock.
        registration = &registrations_[eventHandle];
        registration->waiting = false;
        // If the registration was disabled while events were queued, disabled wins. The wait
        // itself removes no event; that is left to the pull.
        result = registration->disabled ? kWaitDisabled : kWaitEventPending;
        changed_.notify_all();
      }
      SetRecordWord(record, kInterruptWaitResult, result);
      *status = kStatusSuccess;
      // Logged when the wait ends, so a wait still blocked has no line in the log yet.
      log_.push_back(result == kWaitDisabled ? "wait -> disabled"
                     : result == kWaitNothing ? "wait -> nothing"
                                              : "wait -> event");
      return;
    }
    case kRequestEventPull: {
      Registration* registration = FindRegistration(RecordWord(record, event_record::kHandle));
      // An empty queue and an unknown handle get the same answer: success with the record
      // unchanged, so the caller has to tell from the record that there was no event.
      if (registration == nullptr || registration->pending.empty()) {
        log_.push_back("pull nothing");
        *status = kStatusSuccess;
        return;
      }
      const Event event = registration->pending.front();
      registration->pending.pop_front();
      SetRecordWord(record, event_record::kAction, event.action);
      SetRecordWord(record, event_record::kEventId, nextEventId_++);
      SetRecordWord(record, event_record::kBusType, kBusTypeUsb);
      // Of the registration's options only the hand-back bit is passed on with the event.
      SetRecordWord(record, event_record::kOptions, registration->options & kEventOptionHandBack);
      SetRecordWord(record, event_record::kUniqueId, event.uniqueId);
      log_.push_back("pull " + ActionName(event.action) + " " + std::to_string(event.uniqueId));
      *status = kStatusSuccess;
      return;
    }
    case kRequestEventHandBack: {
      // Handing back changes no state; the log line, with or without "accepted", is its only
      // trace.
      const uint32_t options = RecordWord(record, event_record::kOptions);
      log_.push_back("hand back " + ActionName(RecordWord(record, event_record::kAction)) + " " +
                     std::to_string(RecordWord(record, event_record::kUniqueId)) +
                     ((options & kEventOptionAccepted) ? " accepted" : ""));
      *status = kStatusSuccess;
      return;
    }
    case kRequestDeviceInfo:
      DeviceInfo(record, status, data);
      return;
    case kRequestTransfer:
      // The lock goes along by reference so that Transfer can release it around the call to the
      // far end.
      Transfer(hold, record, status, data);
      return;
    default:
      log_.push_back(RequestName(code));
      ADD_FAILURE() << "FakeKernelDriver: unknown request " << Hex(code);
      return;
  }
}

// Answers in two steps: a record without the buffer token gets the size of the description, and a
// record with it gets the bytes. The caller holds the lock.
void FakeKernelDriver::DeviceInfo(std::span<uint8_t> record, uint32_t* status,
                                  std::span<uint8_t> data) {
  const uint32_t uniqueId = RecordWord(record, device_info_record::kUniqueId);
  const bool withBuffer = RecordWord(record, device_info_record::kBuffer) == kBufferToken;
  auto it = devices_.find(uniqueId);
  if (it == devices_.end() || !it->second.plugged) {
    log_.push_back("info " + std::to_string(uniqueId) + " unknown device");
    *status = kStatusDeviceNotFound;
    return;
  }
  const std::vector<uint8_t> description = DescriptionOf(it->second.description);
  // A test can have another size reported than the description really has; the bytes themselves
  // stay the same.
  const uint32_t size =
      it->second.description.reportedDescriptionSize.value_or(static_cast<uint32_t>(description.size()));
  if (!withBuffer) {
    SetRecordWord(record, device_info_record::kBufferSize, size);
    log_.push_back("info " + std::to_string(uniqueId) + " size");
  } else {
    const uint32_t room = RecordWord(record, device_info_record::kBufferSize);
    // The smallest of the three bounds the copy, so neither the caller's buffer nor the
    // description is overrun when the reported size is wrong.
    const size_t count = std::min<size_t>({room, data.size(), description.size()});
    std::copy_n(description.begin(), count, data.begin());
    // Uses the reported size, not the count copied: with 200 reported and room for 100, the record
    // gets 100.
    SetRecordWord(record, device_info_record::kBufferSize, std::min(size, room));
    log_.push_back("info " + std::to_string(uniqueId) + " read " + std::to_string(count));
  }
  SetRecordWord(record, device_info_record::kStatus, kStatusSuccess);
  *status = kStatusSuccess;
}

// Called with the lock held and returns with it held, but releases it in between. A device that is
// gone or has no far end is answered with an error status before that.
void FakeKernelDriver::Transfer(std::unique_lock<std::mutex>& hold, std::span<uint8_t> record,
                                uint32_t* status, std::span<uint8_t> data) {
  const uint32_t uniqueId = RecordWord(record, transfer_record::kUniqueId);
  const uint32_t pipe = RecordWord(record, transfer_record::kPipe);
  const bool read = RecordWord(record, transfer_record::kRead) != 0;
  const uint32_t size = RecordWord(record, transfer_record::kBufferSize);
  std::string line = "transfer " + std::to_string(uniqueId) + " pipe " + Hex(pipe) +
                     (read ? " in " : " out ") + std::to_string(size) + " timeout " +
                     std::to_string(RecordWord(record, transfer_record::kTimeout));
  // An empty transfer must have 0 in the buffer field; any other needs the token and a data span
  // of exactly the recorded size. A mismatch fails the test, but the transfer still goes on.
  const bool tokenRight = size == 0 ? RecordWord(record, transfer_record::kBuffer) == 0
                                    : RecordWord(record, transfer_record::kBuffer) == kBufferToken &&
                                          data.size() == size;
  if (!tokenRight) ADD_FAILURE() << "FakeKernelDriver: transfer buffer does not match its record";
  auto it = devices_.find(uniqueId);
  if (it == devices_.end() || !it->second.plugged) {
    log_.push_back(line + " device gone");
    *status = kStatusUsbDeviceGone;
    return;
  }
  BulkTransport* far = it->second.description.far;
  if (far == nullptr) {
    log_.push_back(line + " stall");
    *status = kStatusUsbStall;
    return;
  }
  // Logged before the call, so the line stands ahead of whatever other threads log while the far
  // end is busy.
  log_.push_back(line);
  // The far end is called without the lock, so it may take its time.
  hold.unlock();
  const int32_t done = read ? far->ReadBulk(data.data(), static_cast<int32_t>(data.size()))
                            : far->WriteBulk(data.data(), static_cast<int32_t>(data.size()));
  hold.lock();
  // A negative result of the far end becomes 0 bytes transferred, and the request still counts as
  // a success. The device iterator is not used after relocking, as the device may have been
  // unplugged meanwhile.
  SetRecordWord(record, transfer_record::kTransferred, static_cast<uint32_t>(std::max(done, 0)));
  *status = kStatusSuccess;
}

// Affects later opens only; handles already open go on working.
void FakeKernelDriver::SetDeviceFilePresent(bool present) {
  std::lock_guard<std::mutex> hold(lock_);
  filePresent_ = present;
}

void FakeKernelDriver::SetVersion(uint32_t version) {
  std::lock_guard<std::mutex> hold(lock_);
  version_ = version;
}

// Replaces a failure set earlier for the same request code, including what was left of its count.
void FakeKernelDriver::FailRequest(uint32_t code, std::optional<uint32_t> status, int times) {
  std::lock_guard<std::mutex> hold(lock_);
  failures_[code] = {status, times};
}

void FakeKernelDriver::AddEmptyWakeups(int count) {
  std::lock_guard<std::mutex> hold(lock_);
  emptyWakeups_ += count;
}

// Every plug gets a new id, even for the same device again. The device is copied, but its far end
// is kept as a pointer and has to outlive the transfers made to it.
uint32_t FakeKernelDriver::Plug(const FakeUsbDevice& device) {
  std::lock_guard<std::mutex> hold(lock_);
  const uint32_t uniqueId = nextUniqueId_++;
  devices_[uniqueId] = {device, true};
  for (auto& [handle, registration] : registrations_) {
    if (!registration.cancelled && (registration.actions & kActionInserted) &&
        Matches(registration, device)) {
      registration.pending.push_back({kActionInserted, uniqueId});
    }
  }
  changed_.notify_all();
  return uniqueId;
}

// An unknown or already unplugged id is ignored, so one removal queues one event. An insert event
// not pulled yet stays in the queue ahead of the remove event.
void FakeKernelDriver::Unplug(uint32_t uniqueId) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = devices_.find(uniqueId);
  if (it == devices_.end() || !it->second.plugged) return;
  it->second.plugged = false;
  for (auto& [handle, registration] : registrations_) {
    if (!registration.cancelled && (registration.actions & kActionRemoved) &&
        Matches(registration, it->second.description)) {
      registration.pending.push_back({kActionRemoved, uniqueId});
    }
  }
  changed_.notify_all();
}

// An id of 0 in a table matches any: {0x1234, 0} takes every product of vendor 0x1234. A
// registration without tables matches nothing.
bool FakeKernelDriver::Matches(const Registration& registration, const FakeUsbDevice& device) {
  return std::any_of(registration.tables.begin(), registration.tables.end(), [&](const auto& table) {
    return (table.first == 0 || table.first == device.vendorId) &&
           (table.second == 0 || table.second == device.productId);
  });
}

// The caller holds the lock. Cancelled and disabled registrations do not count, so with no others
// left the driver is idle.
bool FakeKernelDriver::IdleLocked() const {
  for (const auto& [handle, registration] : registrations_) {
    if (registration.cancelled || registration.disabled) continue;
    // Waiting alone is not enough: just after Plug the thread is still marked as waiting until it
    // wakes, and the queued event keeps the answer false. A registration not yet enabled means its
    // thread is still starting.
    if (!registration.enabled || !registration.waiting || !registration.pending.empty()) return false;
  }
  return true;
}

// Called after Plug or Unplug, it returns once the event threads have pulled their events and are
// back in their wait, so the log can then be read without a race with them.
void FakeKernelDriver::WaitUntilIdle() {
  std::unique_lock<std::mutex> hold(lock_);
  if (!changed_.wait_for(hold, kIdleLimit, [this] { return IdleLocked(); })) {
    ADD_FAILURE() << "FakeKernelDriver: the event threads did not settle";
  }
}

int FakeKernelDriver::BlockedWaits() const {
  std::lock_guard<std::mutex> hold(lock_);
  return blockedWaits_;
}

int FakeKernelDriver::OpenHandles() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(std::count_if(handles_.begin(), handles_.end(),
                                        [](const auto& entry) { return entry.second; }));
}

// A registration that is disabled but not cancelled still counts, as it does for the destructor.
int FakeKernelDriver::Registrations() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(std::count_if(registrations_.begin(), registrations_.end(),
                                        [](const auto& entry) { return !entry.second.cancelled; }));
}

// Needs the lock held. A cancelled registration is treated like an unknown handle, so later
// requests on it get the invalid-handle status.
FakeKernelDriver::Registration* FakeKernelDriver::FindRegistration(uint32_t handle) {
  auto it = registrations_.find(handle);
  return it == registrations_.end() || it->second.cancelled ? nullptr : &it->second;
}

// Returns a copy made under the lock, since event threads may append at any time.
std::vector<std::string> FakeKernelDriver::Log() const {
  std::lock_guard<std::mutex> hold(lock_);
  return log_;
}

// Taken before a step and given to LogFrom after it, this yields just the lines that step added.
size_t FakeKernelDriver::LogSize() const {
  std::lock_guard<std::mutex> hold(lock_);
  return log_.size();
}

// With 5 lines in the log, a first of 3 gives the last two. A first at or past the end gives an
// empty list, as the iterator sum below must not pass end().
std::vector<std::string> FakeKernelDriver::LogFrom(size_t first) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (first >= log_.size()) return {};
  return {log_.begin() + static_cast<std::ptrdiff_t>(first), log_.end()};
}

}  // namespace qeltest
