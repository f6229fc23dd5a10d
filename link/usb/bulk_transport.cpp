#include "link/usb/bulk_transport.h"

#include "link/protocol/programmer_state.h"

// The installed transport is not program state: ResetProgramState() leaves it
// alone. Whoever installs one (the USB session at start-up, a test fixture in
// SetUp) owns it and puts the previous one back when it goes away.

namespace {

BulkTransport* installedTransport = nullptr;

// The unplug notice comes from the USB event thread; a plain atomic read is enough.
bool Detached() { return modelCode.load(std::memory_order_relaxed) < 0; }

}  // namespace

BulkTransport* SetBulkTransport(BulkTransport* transport) {
  BulkTransport* previous = installedTransport;
  installedTransport = transport;
  return previous;
}

BulkTransport* CurrentBulkTransport() { return installedTransport; }

int32_t WriteProgrammerBulk(const uint8_t* data, int32_t size) {
  if (Detached() || installedTransport == nullptr) return 0;
  return installedTransport->WriteBulk(data, size);
}

int32_t ReadProgrammerBulk(uint8_t* target, int32_t size) {
  if (Detached() || installedTransport == nullptr) return 0;
  return installedTransport->ReadBulk(target, size);
}

int32_t GetUsbDriverVersion() { return installedTransport ? installedTransport->DriverVersion() : 1; }

bool OpenProgrammerDevice() { return installedTransport && installedTransport->OpenDevice(); }

void CloseProgrammerUsb() {
  if (installedTransport) installedTransport->CloseDevice();
}
