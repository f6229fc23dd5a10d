/*
 * Turns a 32-bit USB status into fixed English text for display or logging. A constant table pairs
 * codes with texts, and one lookup function walks it and hands back the matching literal. The
 * texts of the USB stack's codes start with "USB: ", which tells 0xC0002000, "USB: buffer too
 * small", from the library's own 0x20000019, "Buffer too small". Nothing here is written at run
 * time, so calls need no setup, order or locking.
 */
#include "link/usb/usb_status.h"

namespace {

// Built entirely at compile time from string literals, so a text is never null and lives as long
// as the program.
struct StatusEntry {
  // Unsigned because many codes lie at 0x80000000 or above; those values would not fit an int32_t
  // in this brace initialization.
  uint32_t code;
  const char* text;
};

// Searched from the top; the first entry with the code gives the text.
constexpr StatusEntry kStatusTable[] = {
    {0x00000000, "Success"},
    {0x20000000, "No status from the driver"},
    {0x20000001, "Invalid handle"},
    {0x20000002, "Invalid pipe number"},
    {0x20000003, "Invalid device description"},
    {0x20000004, "Invalid parameter"},
    {0x20000005, "Insufficient resources"},
    {0x20000006, "Request not supported"},
    {0x20000007, "Internal system error"},
    {0x20000008, "Data mismatch"},
    {0x20000009, "Record size mismatch"},
    {0x2000000A, "Wrong unique id"},
    {0x2000000B, "Invalid interface"},
    {0x2000000C, "Invalid alternate setting"},
    {0x2000000D, "Device is busy"},
    {0x2000000E, "Too many devices"},
    {0x2000000F, "Device not found"},
    {0x20000010, "Resource overlap"},
    {0x20000011, "Address already in use"},
    {0x20000012, "Device is not open"},
    {0x20000013, "Event not registered"},
    {0x20000014, "Event already registered"},
    {0x20000015, "Timeout expired"},
    {0x20000016, "Transfer cancelled"},
    {0x20000017, "Stream list not empty"},
    {0x20000018, "Stream not open"},
    {0x20000019, "Buffer too small"},
    {0x2000001A, "Request denied"},
    {0x2000001B, "Driver not loaded"},
    {0x2000001C, "Incorrect driver version: 1000 or above is needed"},
    {0x2000001D, "Driver name already set"},
    {0x2000001E, "Invalid configuration"},
    {0x2000001F, "Operation not allowed now"},
    {0x20000020, "Operation failed"},
    {0x20000021, "Invalid matching table"},
    {0x20000022, "No matching device"},
    {0x20000023, "Library not initialized"},
    {0xFFFFFFFF, "Invalid driver handle"},
    {0x40000000, "USB: request pending"},
    {0x80000000, "USB: error"},
    {0xC0000000, "USB: pipe halted"},
    {0xC0000001, "USB: CRC error"},
    {0xC0000002, "USB: bit stuffing error"},
    {0xC0000003, "USB: data toggle mismatch"},
    {0xC0000004, "USB: stall"},
    {0xC0000005, "USB: device not responding"},
    {0xC0000006, "USB: PID check failure"},
    {0xC0000007, "USB: unexpected PID"},
    {0xC0000008, "USB: data overrun"},
    {0xC0000009, "USB: data underrun"},
    {0xC000000A, "USB: reserved error 1"},
    {0xC000000B, "USB: reserved error 2"},
    {0xC000000C, "USB: buffer overrun"},
    {0xC000000D, "USB: buffer underrun"},
    {0xC000000F, "USB: not accessed"},
    {0xC0000010, "USB: FIFO error"},
    {0xC0000011, "USB: transaction error"},
    {0xC0000012, "USB: babble detected"},
    {0xC0000013, "USB: data buffer error"},
    {0xC0010000, "USB: request cancelled"},
    {0xC0000030, "USB: endpoint halted"},
    {0x80000100, "USB: invalid request function"},
    {0x80000200, "USB: invalid parameter"},
    {0x80000300, "USB: busy"},
    {0x80000400, "USB: request failed"},
    {0x80000500, "USB: invalid pipe handle"},
    {0x80000600, "USB: no bandwidth"},
    {0x80000700, "USB: host controller error"},
    {0x80000800, "USB: short transfer"},
    {0x80000900, "USB: bad start frame"},
    {0xC0000A00, "USB: isochronous request failed"},
    {0xC0000B00, "USB: frame control owned"},
    {0xC0000C00, "USB: frame control not owned"},
    {0xC0000D00, "USB: not supported"},
    {0xC0000E00, "USB: invalid configuration descriptor"},
    {0xC0000F00, "USB: insufficient resources"},
    {0xC0001000, "USB: set configuration failed"},
    {0xC0002000, "USB: buffer too small"},
    {0xC0003000, "USB: interface not found"},
    {0xC0004000, "USB: invalid pipe flags"},
    {0xC0005000, "USB: timeout"},
    {0xC0006000, "USB: device gone"},
    {0xC0007000, "USB: status not mapped"},
    {0xC0008000, "USB: hub busy"},
    {0xC0020000, "USB: isochronous packet not accessed by hardware"},
    {0xC0030000, "USB: isochronous transfer error"},
    {0xC0040000, "USB: isochronous packet too late for the port"},
    {0xC0050000, "USB: isochronous packet not accessed, late"},
};

}  // namespace

// The returned pointer refers to static storage: the caller must not free it and may keep it. A
// signed -1 passed in converts to 0xFFFFFFFF and gives "Invalid driver handle".
const char* UsbStatusText(uint32_t status) {
  // A linear scan, since the table is not in numeric order: 0xFFFFFFFF stands before 0x40000000. A
  // binary search would need it sorted first.
  for (const StatusEntry& entry : kStatusTable) {
    // The whole value must match, with no masking of the high bits: 0x80000300 gives "USB: busy",
    // while 0xC0000300 finds nothing.
    if (entry.code == status) return entry.text;
  }
  // Reached for gaps too, such as 0xC000000E between two listed codes. The text leaves out the
  // number, so a caller that wants it shown must print the status itself.
  return "Unrecognized error code";
}
