/*
 * Queues pin, bus and address commands for 8051-family chips and builds the loops that read,
 * compare and program a code area on them. UseSocketPackage fills the shared pin globals first; a
 * module then hands the loops callbacks that enter read mode, set an address or program a byte. A
 * mismatch travels out through errorFlag, errorAddress and errorData. Only CompareCodeArea and
 * ReadCodeArea enter read mode themselves; the other loops need the chip in its mode already.
 */
#include "modules/mcs51/frame/mcs51_frame.h"

#include <algorithm>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"

namespace mcs51 {

void PutDataBus(uint8_t value) { PutCommandPair(CmdBusPut, value); }

void SampleDataBus() { PutCommandByte(CmdBusSample); }

void PutPin20Data(uint8_t value) { PutCommandPair(CmdPin20Put, value); }

void SamplePin20Data() { PutCommandByte(CmdPin20Sample); }

void FlushUnlessRoomFor(int32_t room) {
  if (commandLength + room > kCommandBufferSize) FlushCommands();
}

void SetPinLevels(std::span<const int32_t> pins, const char* levels) {
  // Stops at the shorter of the two, and queues in table order, so a strobe pin listed first gets
  // its level before the mode pins change.
  for (size_t i = 0; i < pins.size() && levels[i] != '\0'; ++i) {
    if (levels[i] == 'H') SetPinHigh(pins[i]);
    if (levels[i] == 'L') SetPinLow(pins[i]);
  }
}

void SetControlPins() {
  SetPinHigh(kPinRst);
  SetPinLow(kPinPsen);
  SetPinHigh(kPinAleProg);
  SetPinHigh(kPinEaVpp);
}

void ReleaseXtalPins() {
  ReleasePin(kPinXtal2, 1);
  ReleasePin(kPinXtal1, 1);
}

void StartProgramClock() {
  SetBusMode(kBusModeRead);
  ReleaseXtalPins();
  RouteClockToPin(kPinXtal1);
  RouteVppToPin(0);
  SetControlPins();
  FlushCommands();
}

void SuppliesOff() { RouteSuppliesOff(); }

bool OnAdapter44() { return FindDeviceNameMarker("*P44") != 0 || FindDeviceNameMarker("*Q44") != 0; }

SocketPackage StandardSocketPackage() {
  if (OnAdapter44()) return {"qel6620at51plcc44.bit", 20, 42, 33, 0xFFull << 32 | 0x7FEFFDFFu};
  return {"qel6620.bit", 20, 40, 31, 0xFFull << 32 | 0xFFFFFFFFu};
}

void UseSocketPackage(const SocketPackage& package) {
  LoadFpgaBitstream(package.bitFile);
  gndPin = package.gndPin;
  vccPin = package.vccPin;
  vppPin = package.vppPin;
  contactMask = package.contactMask;
}

// With address 0x1234 and highBits 5, port 0 gets 0x34 and 0x12 puts pins 22 and 25 high and 21,
// 23 and 24 low. Bits above the range are dropped without notice.
uint8_t PutAddressBits(int32_t address, int32_t highBits) {
  const uint8_t low = static_cast<uint8_t>(address & 0xFF);
  PutPortCommand(0, low);
  for (int32_t bit = 0; bit < highBits; ++bit) {
    SetPinLevel((address >> (8 + bit)) & 1, kAddressHighFirstPin + bit);
  }
  return low;
}

void PutAddressBit(int32_t address, int32_t bit, int32_t pin) {
  if (pin == 0) return;
  SetPinLevel((address >> bit) & 1, pin);
}

// 0xFF steps to 0x00 with no carry into pins 21 and up, so the caller must set the whole address
// again at each 256-byte boundary.
uint8_t StepAddressLow(uint8_t addressLow) {
  const uint8_t next = static_cast<uint8_t>(addressLow + 1);
  PutPortCommand(0, next);
  return next;
}

int32_t FirstMismatch(const uint8_t* got, const uint8_t* expected, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t want = expected ? expected[i] : 0xFF;
    if (got[i] != want) return i;
  }
  return -1;
}

void RecordMismatch(int32_t address, uint8_t data) {
  errorFlag = 1;
  errorAddress = address;
  errorData = data;
}

int32_t PageBytes(int32_t page, int32_t lastAddress, int32_t pageSize) {
  // For lastAddress 0x0F7F, page 0x0F00 gives 128 bytes; a page past the end gives 0, which
  // FirstMismatch reports as a match.
  return std::clamp(lastAddress - page + 1, 0, pageSize);
}

bool IdentificationMatches() {
  if (expectedId[0] == 0) return true;
  return chipId[0] == expectedId[0] && chipId[1] == expectedId[1];
}

int32_t LockBitCount(int32_t choice) {
  if (choice <= 0) return 1;
  return choice == 1 ? 2 : 3;
}

bool ComparePages(const AddressStep& setAddress, int32_t from, int32_t to, const uint8_t* expected,
                  bool showProgress) {
  for (int32_t page = from; page < to; page += kPageSize) {
    if (showProgress) ShowRunProgress(page);
    setAddress(page);
    ReadReply256(replyBuffer);
    // The read brings a full page, but only bytes below the exclusive end count, hence to - 1 as
    // last address. Supplies stay on for the caller to switch off.
    const int32_t at =
        FirstMismatch(replyBuffer, expected ? expected + page : nullptr, PageBytes(page, to - 1, kPageSize));
    if (at >= 0) {
      RecordMismatch(page + at, replyBuffer[at]);
      ShowRunProgress(errorAddress);
      return false;
    }
  }
  return true;
}

void CompareCodeArea(const ReadModeEntry& enterReadMode, const AddressStep& setAddress, int32_t lastAddress,
                     const uint8_t* expected) {
  if (!enterReadMode()) return;
  if (!ComparePages(setAddress, 0, lastAddress + 1, expected)) {
    SuppliesOff();
    return;
  }
  SuppliesOff();
  // Cleared only after a full match, so the 1 set by RecordMismatch survives the early return.
  errorFlag = 0;
  ShowRunProgress(-1);
}

void ReadPages(const AddressStep& setAddress, uint8_t* buffer, int32_t from, int32_t to) {
  for (int32_t page = from; page < to; page += kPageSize) {
    ShowRunProgress(page);
    setAddress(page);
    ReadReply256(buffer + page);
  }
}

void ReadCodeArea(const ReadModeEntry& enterReadMode, const AddressStep& setAddress, uint8_t* buffer,
                  int32_t lastAddress) {
  if (!enterReadMode()) return;
  ReadPages(setAddress, buffer, 0, lastAddress + 1);
  ShowRunProgress(-1);
  SuppliesOff();
}

void WriteByteBlocks(const AddressStep& setAddress, const AddressStep& programByte, int32_t lastAddress,
                     int32_t blockSize) {
  for (int32_t address = 0; address <= lastAddress; ++address) {
    // True at address 0 as well, so the address is set before the first byte.
    if (address % blockSize == 0) {
      FlushCommands();
      ShowRunProgress(address);
      setAddress(address);
    }
    programByte(address);
  }
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
}

void ReadSignaturePages(const AddressStep& setAddress) {
  ReadReply256(replyBuffer);
  FlushCommands();
  for (int32_t i = 0; i < 3; ++i) {
    setAddress(i * kPageSize);
    // Each read lands one byte further on and overwrites the rest, leaving byte i from page i; the
    // order must stay ascending, and replyBuffer needs 258 bytes.
    ReadReply256(replyBuffer + i);
  }
  chipId[0] = replyBuffer[0];
  chipId[1] = replyBuffer[1];
  chipId[2] = replyBuffer[2];
  RouteVccToPin(0);
}

}  // namespace mcs51
