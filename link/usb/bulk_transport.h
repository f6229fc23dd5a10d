#pragma once
// The seam below the command stream: the programmer session's driver check, open,
// close and bulk transfers go to the installed transport. The program installs
// the USB session; tests install a fake programmer.
#include <cstdint>

class BulkTransport {
 public:
  virtual ~BulkTransport() = default;
  // Return the count transferred, 0 on failure.
  virtual int32_t WriteBulk(const uint8_t* data, int32_t size) = 0;
  virtual int32_t ReadBulk(uint8_t* target, int32_t size) = 0;
  // The driver version (1000 and above: a usable driver; 1: none).
  virtual int32_t DriverVersion() { return 1000; }
  // Opens the programmer; false when none answers.
  virtual bool OpenDevice() { return true; }
  virtual void CloseDevice() {}
};

// Installs a transport (null: none, every transfer returns 0); returns the previous one.
BulkTransport* SetBulkTransport(BulkTransport* transport);
BulkTransport* CurrentBulkTransport();

// The session services the identification uses. Without a transport: no driver
// (version 1), no programmer.
int32_t GetUsbDriverVersion();
// The lowest driver version the program works with.
inline constexpr int32_t kUsableDriverVersion = 1000;
bool OpenProgrammerDevice();
void CloseProgrammerUsb();

// Bulk transfers with the programmer. Both return 0 at once, without reaching the
// transport, while modelCode is negative (the programmer was unplugged).
int32_t WriteProgrammerBulk(const uint8_t* data, int32_t size);
int32_t ReadProgrammerBulk(uint8_t* target, int32_t size);
