#include "link/protocol/command_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "link/protocol/programmer_state.h"
#include "link/shell_hook.h"
#include "link/usb/bulk_transport.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/state_reset.h"

uint8_t commandBuffer[kCommandBufferSize];
int32_t commandLength = 0;
uint8_t replyBuffer[kReplyBufferSize];

namespace {

constexpr int32_t kPacketSize = 64;
constexpr int32_t kUploadBlockSize = 60;
constexpr uint8_t kPort2Strobe = 0x2B;

// Clock readings of the last operation timer run, in milliseconds.
uint32_t operationStartTime = 0;
uint32_t operationEndTime = 0;

const bool registered = platform::RegisterStateReset("command stream", [] {
  std::memset(commandBuffer, 0, sizeof commandBuffer);
  commandLength = 0;
  std::memset(replyBuffer, 0, sizeof replyBuffer);
  operationStartTime = 0;
  operationEndTime = 0;
});

// A put that does not fit ends the program; nothing of it is queued.
[[noreturn]] [[gnu::noinline, gnu::cold]] void CommandBufferFull() {
  Shell().LogLine("usb buffer fill! *USB buf溢出");
  platform::ExitProgram(1);
}

// Reserves room for a command of `size` bytes so that it lies inside one 64-byte
// packet: when it would cross the next packet boundary, CmdNop fillers pad up to
// the boundary first. Returns where the command bytes go.
inline uint8_t* ReserveCommand(int32_t size) {
  int32_t length = commandLength;
  const int32_t inPacket = length & (kPacketSize - 1);
  const int32_t fillers = inPacket + size > kPacketSize ? kPacketSize - inPacket : 0;
  if (length + fillers + size > kCommandBufferSize) CommandBufferFull();
  for (int32_t i = 0; i < fillers; ++i) commandBuffer[length++] = CmdNop;
  commandLength = length + size;
  return commandBuffer + length;
}

[[noreturn]] void ShortReply(const char* message) {
  Shell().ShowTextMessage(message);
  platform::ExitProgram(1);
}

}  // namespace

void PutCommandByte(uint8_t byte) {
  const int32_t length = commandLength;
  if (length >= kCommandBufferSize) CommandBufferFull();
  commandBuffer[length] = byte;
  commandLength = length + 1;
}

void PutCommandPair(uint8_t a, uint8_t b) {
  uint8_t* out = ReserveCommand(2);
  out[0] = a;
  out[1] = b;
}

void PutCommandTriple(uint8_t a, uint8_t b, uint8_t c) {
  uint8_t* out = ReserveCommand(3);
  out[0] = a;
  out[1] = b;
  out[2] = c;
}

void PutCommandQuad(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint8_t* out = ReserveCommand(4);
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

int32_t FlushCommands() {
  const int32_t length = commandLength;
  if (length <= 0) return 0;
  commandLength = 0;
  WriteUsbBlock(commandBuffer, length);
  return 0;
}

uint8_t ReadReply64(uint8_t* target) {
  PutCommandByte(CmdReply64);
  FlushCommands();
  if (ReadProgrammerBulk(target, 64) < 64) ShortReply("Read USB bad! *读USB出错");
  return target[0];
}

uint8_t ReadReply256(uint8_t* target) {
  PutCommandByte(CmdReply256);
  FlushCommands();
  if (ReadProgrammerBulk(target, 256) < 256) ShortReply("Read bad *读出错");
  return target[0];
}

int32_t ReadUsbBlock(uint8_t* target, int32_t size) { return ReadProgrammerBulk(target, size); }

int32_t WriteUsbBlock(const uint8_t* data, int32_t size) { return WriteProgrammerBulk(data, size); }

void SendSetting(uint8_t id, uint8_t value) {
  FlushCommands();
  PutCommandQuad(CmdSetting, id, value, 0);
  FlushCommands();
}

uint8_t SendByteReadReply(uint8_t opcode) {
  PutCommandByte(opcode);
  return ReadReply64(replyBuffer);
}

void PutPortCommand(uint8_t port, uint8_t value) {
  PutCommandPair(static_cast<uint8_t>(CmdPort0 + port), value);
}

void PutPort2PairStrobed(uint8_t a, uint8_t b) {
  PutPortCommand(2, a);
  PutCommandByte(kPort2Strobe);
  PutPortCommand(2, b);
  PutCommandByte(kPort2Strobe);
}

int32_t UploadDataBlock(const uint8_t* data, int32_t count) {
  if (FirmwareCharacter() < '3') return 0;
  FlushCommands();
  // After the flush every block (quad header + 60 bytes) fills exactly one packet.
  // The last block takes the bytes left below the count and zeros after them: no
  // byte past the count is read.
  for (int32_t offset = 0; offset < count; offset += kUploadBlockSize) {
    PutCommandQuad(CmdExtended, ExtUploadBlock, static_cast<uint8_t>(offset >> 8),
                   static_cast<uint8_t>(offset & 0xFF));
    const int32_t taken = std::min(kUploadBlockSize, count - offset);
    for (int32_t i = 0; i < kUploadBlockSize; ++i) PutCommandByte(i < taken ? data[offset + i] : 0);
  }
  FlushCommands();
  return count;
}

void StartOperationTimer() { operationStartTime = platform::MonotonicMilliseconds(); }

std::string FormatElapsedSeconds() {
  operationEndTime = platform::MonotonicMilliseconds();
  // The tick count wraps around; the signed difference stays right across a wrap
  // and turns negative only when the clock went backwards.
  const int32_t elapsed = static_cast<int32_t>(operationEndTime - operationStartTime);
  if (elapsed < 0) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%3.1f", elapsed * 0.001);
  return text;
}

void DoNothing() {}

void DoNothing(uint8_t) {}

void DelayStub(int32_t) {}

bool ReturnTrue() { return true; }
