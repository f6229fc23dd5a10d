/*
 * Builds the command stream that powers, addresses and reads a firmware-hub chip. The line,
 * address and state helpers queue port writes without flushing; PrepareFwhBus and ReadFwhBlock
 * flush. KeepFwhId takes its bytes from replyBuffer, so a block read into that buffer must come
 * first.
 */
#include "modules/memory/flash_bus/firmware_hub.h"

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"

namespace memory {

namespace {

constexpr int32_t kFwhBlockBytes = 1024;

}  // namespace

void SetFwhLineHigh(uint8_t line) { PutPortCommand(2, static_cast<uint8_t>(line | 0x80)); }

void SetFwhLineLow(uint8_t line) { PutPortCommand(2, line); }

// Address 0x012345 puts 0x45, 0x23 and 0x01 in ports 3, 4 and 5; bits 24 to 31 are dropped.
void SetFwhAddress(int32_t address) {
  const auto bits = static_cast<uint32_t>(address);
  PutPortCommand(3, static_cast<uint8_t>(bits));
  PutPortCommand(4, static_cast<uint8_t>(bits >> 8));
  PutPortCommand(5, static_cast<uint8_t>(bits >> 16));
}

bool PrepareFwhBus(int32_t vccPin, FwhBusMode mode) {
  RouteVccToPin(0);
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(vccPin);
  if (!CheckPowerGood()) return false;
  for (uint8_t line : {7, 2, 4, 3, 5}) SetFwhLineHigh(line);
  SetFwhLineLow(6);
  SetFwhLineHigh(6);
  SetFwhAddress(0);
  SetFwhLineHigh(1);
  SetFwhLineLow(3);
  if (mode == FwhBusMode::Zero) SetBusMode(0);
  FlushCommands();
  return true;
}

void FwhReadState() {
  SetFwhLineHigh(1);
  SetFwhLineLow(3);
}

void FwhWriteState() {
  SetFwhLineLow(1);
  SetFwhLineHigh(3);
}

// The address must be set beforehand, and target needs room for 1024 bytes.
bool ReadFwhBlock(uint8_t* target) {
  PutCommandByte(CmdFwhReadBlock);
  FlushCommands();
  return ReadRawBlock(target, kFwhBlockBytes);
}

void KeepFwhId() {
  chipId[0] = replyBuffer[0];
  chipId[1] = replyBuffer[1];
  // Clears what an earlier identification may have left; chipId[3] is not touched.
  chipId[2] = 0;
  LogLine(FormatText("MFG ID=%02x,%02x", replyBuffer[0], replyBuffer[1]));
}

void FwhInitSupplies(int32_t vppMillivolts) {
  LoadFpgaBitstream("i82802.bit");
  ShowDipPlacement(32);
  SetVccVoltage(kFwhVccMillivolts);
  RouteGndToPin(kParPinGnd);
  SetVppVoltage(vppMillivolts);
}

void FwhDescribe(int32_t lastAddress, ScriptTable general, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = lastAddress, .gndPin = kParPinGnd, .contactMask = kFwhContactMask});
  EmitOptionScript(lines, general, AddressSpaceLines(lastAddress), kOneGroupWithoutRows, ConfigGroupOfDevice());
}

}  // namespace memory
