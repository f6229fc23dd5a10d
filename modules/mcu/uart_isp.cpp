/*
 * Runs erase and write over a serial bootloader for chip modules that supply their tables and
 * handshake as UartIspTraits. UartIspInit must come first: it stores the traits in the state and
 * the pins in the shared gndPin, vccPin and contactMask, which the handshakes and the options then
 * use. Erase and write share one opening sequence, and write goes on with block frames while the
 * chip is still powered. Answers land in the shared replyBuffer, so each is judged before the next
 * receive overwrites it; failures are reported through errorFlag and the log.
 */
#include "modules/mcu/uart_isp.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_designs.h"

namespace mcu {

namespace {

constexpr int32_t kChoiceWord = 128;
constexpr int32_t kRates = static_cast<int32_t>(std::size(kUartBitRates));
constexpr int32_t kBlockBytes = 128;
constexpr int32_t kReplyBytes = 64;

// The frame pair the erase sends: the one of 28800 bit/s, whatever the choice.
// Pair k belongs to rate k; the first carries command 0x8F, the second 0x8E.
constexpr const char* kRateFrameFirst = "46b96a000c8fc0f43f18c8845c16";
constexpr const char* kRateFrameSecond = "46b96a000b8ec0f43f18c8d616";
constexpr const char* kFrame80 = "46b96a000c8003003601f2022416";
constexpr const char* kEraseFrame = "46b96a000d84ff0020000020003a16";
constexpr const char* kOptionFrame =
    "46b96a00268dfdf8f7ffff00550758fffffdf8fffffffff7ffffffffffffff00550758ffffff4b16";
constexpr const char* kFrame50 = "46b96a000650c016";
constexpr const char* kFrame82 = "46b96a000682f216";

// The block frame's header: length 140, command 0x00, a 32-bit address of which
// bytes 8 and 9 carry the low 16 bits, block length 0x80.
constexpr uint8_t kBlockHeader[12] = {0x46, 0xB9, 0x6A, 0x00, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};

// The block frame carries 16 address bits: a larger code area would wrap.
constexpr int64_t kAddressableBytes = 0x10000;

// Every byte of the text's hexadecimal pairs to the chip, each followed by a
// CmdNop; flushed before and after. Returns the number of bytes.
int32_t SendHexFrame(const char* text) {
  FlushCommands();
  int32_t count = 0;
  // Two characters make one byte, so the 16 characters of kFrame50 send 8 bytes; an odd last
  // character would be dropped.
  for (size_t i = 0; text[i] != '\0' && text[i + 1] != '\0'; i += 2) {
    PutCommandPair(CmdUartSend, ParseHexPair(text[i], text[i + 1]));
    PutCommandByte(CmdNop);
    ++count;
  }
  FlushCommands();
  return count;
}

// Byte 0 of a reply is its count, so the frame itself starts at index 1. Only the two start bytes
// are tested here, not the checksum.
bool StartsFrame(const uint8_t* reply) { return reply[0] != 0 && reply[1] == 0x46 && reply[2] == 0xB9; }

// Handshake, erase frames and erase answer; errorFlag and the log say why it failed.
bool UartIspEraseSequence(UartIspState& st) {
  errorFlag = 0;
  if (!st.traits->handshake(st)) {
    LogLine("Contact MPU error!");
    errorFlag = 1;
    return false;
  }
  // The handshake leaves the bridge set up with its own parameters; the frames that follow need
  // these, at the chosen rate.
  SetUpUartBridge(st, 254, 62, st.currentRate);
  QueueDelayTicks(100);
  SendHexFrame(kRateFrameFirst);
  QueueDelayTicks(100);
  if (ReadUartReply() == 0) {
    LogLine("Error e1");
    errorFlag = 1;
    return false;
  }
  QueueDelayTicks(50);
  SendHexFrame(kRateFrameSecond);
  QueueDelayTicks(50);
  PutCommandByte(CmdUartReceive);
  SetUpUartBridge(st, 1, 4, st.currentRate);
  // The five repeats go out without an answer being read; the next one read is that to the erase
  // frame.
  for (int32_t i = 0; i < 5; ++i) {
    QueueDelayTicks(10);
    SendHexFrame(kFrame80);
  }
  QueueDelayTicks(100);
  SendHexFrame(kEraseFrame);
  SetUpUartBridge(st, 100, 8, st.currentRate);
  // Stops at the first answer that is not empty. After ten empty polls the frame test below fails
  // on what the last one left.
  for (int32_t poll = 0; poll < 10; ++poll) {
    if (ReadUartReply() != 0) break;
  }
  // On success VCC stays on, because the write continues in the same bootloader session; switching
  // it off is left to the caller.
  if (StartsFrame(replyBuffer)) return true;
  LogLine("Erase err 2!");
  errorFlag = 1;
  return false;
}

// One block frame from `address`; true when the chip answered with a frame.
bool WriteBlock(const uint8_t* code, int32_t address) {
  // A copy is patched, as the template is constant. Address 0x0F80 puts 0x0F in byte 8 and 0x80 in
  // byte 9.
  uint8_t header[sizeof kBlockHeader];
  std::memcpy(header, kBlockHeader, sizeof header);
  header[8] = static_cast<uint8_t>(address >> 8);
  header[9] = static_cast<uint8_t>(address);
  for (uint8_t byte : header) QueueUartByte(byte);
  // A whole block is sent even when the code ends inside it, so the buffer must be readable up to
  // the next multiple of 128.
  for (int32_t i = 0; i < kBlockBytes; ++i) QueueUartByte(code[address + i]);
  // The checksum lands at index 12 + 128 = 140, the length the header states, and covers the
  // patched address, so it must be computed after the patch.
  QueueUartByte(UartBlockChecksum(header, code + address, kBlockBytes));
  QueueUartByte(0x16);
  PutCommandByte(CmdWait1ms);
  ReadUartReply();
  return StartsFrame(replyBuffer);
}

}  // namespace

// ---------------------------------------------------------------- pure pieces

uint16_t UartDivisor(int32_t rate) { return static_cast<uint16_t>(65549 - (24000000 / rate) / 4); }

uint8_t UartBlockChecksum(const uint8_t* header, const uint8_t* code, int32_t count) {
  unsigned sum = 0;
  // The sum leaves out the start bytes 0x46 and 0xB9 and keeps only its low 8 bits.
  for (int32_t i = 2; i < 12; ++i) sum += header[i];
  for (int32_t i = 0; i < count; ++i) sum += code[i];
  return static_cast<uint8_t>(sum);
}

bool CheckUartFrame(const uint8_t* bytes, int32_t received) {
  if (received < 5 || bytes[0] != 0x46 || bytes[1] != 0xB9) return false;
  // The length is the index of the checksum byte, not a byte count. With length 8, at least 9
  // bytes must have arrived, indices 2 to 6 are summed and the low 8 bits are compared with byte
  // 8.
  const int32_t length = bytes[3] << 8 | bytes[4];
  if (length >= received) return false;
  unsigned sum = 0;
  for (int32_t i = 2; i <= length - 2; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum) == bytes[length];
}

// ---------------------------------------------------------------- steps

int32_t ChosenUartRate(const uint32_t* record) { return kUartBitRates[ChoiceIndex(record, kChoiceWord, kRates)]; }

void SetUartBaud(UartIspState& st, int32_t rate) {
  // The state takes the rate chosen in the record, not the `rate` argument. The STM32 handshake
  // relies on this: it sets the bridge up at 9600 first and then passes st.currentRate for the
  // second setup.
  st.currentRate = ChosenUartRate(st.record);
  const uint16_t divisor = UartDivisor(rate);
  // At 9600 bit/s the divisor is 65549 - 2500 / 4 = 64924, or 0xFD9C: 0x9C goes to port 2 and 0xFD
  // to port 3.
  PutPortCommand(2, static_cast<uint8_t>(divisor));
  PutPortCommand(3, static_cast<uint8_t>(divisor >> 8));
}

void SetUpUartBridge(UartIspState& st, uint8_t parameter, uint8_t count, int32_t rate) {
  FlushCommands();
  SetUartBaud(st, rate);
  PutPortCommand(4, parameter);
  // The setup opcode is followed by four parameter bytes, of which only the second varies.
  for (uint8_t byte : {static_cast<uint8_t>(CmdUartSetup), uint8_t{0}, count, uint8_t{0}, uint8_t{0}}) {
    PutCommandByte(byte);
  }
}

// Callers take a nonzero result as "something was received"; the bytes themselves are in
// replyBuffer.
uint8_t ReadUartReply() {
  PutCommandByte(CmdUartReceive);
  return ReadReply64(replyBuffer);
}

void UartIspLogBytes(const uint8_t* data, int32_t size) {
  if (size <= 0) {
    LogLine("没有数据！");
    return;
  }
  LogLine(FormatText("Size=%d", size));
  // The size line gives the full size, but at most 64 bytes are dumped, 32 to a line: 40 bytes
  // make one line of 32 and one of 8.
  const int32_t shown = std::min(size, kReplyBytes);
  std::string line;
  int32_t entries = 0;
  int32_t lines = 0;
  for (int32_t i = 0; i < shown && lines < 2; ++i) {
    line += FormatText("%02x ", data[i]);
    if (++entries < 32) continue;
    LogLine(line);
    ++lines;
    line.clear();
    entries = 0;
  }
  // The bytes ran out: what is left, even nothing after a full line.
  if (lines < 2) LogLine(line);
}

// ---------------------------------------------------------------- init and emitter

InitResult UartIspInit(UartIspState& st, const UartIspTraits& traits) {
  // Only the pointer is kept, so the traits must outlive the state; the modules pass constants of
  // static lifetime.
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  const int64_t length = GetDeviceParam("len=");
  // Without a "len=" above 0 the row's own last index counts. A length of 65536 ends at 65535 and
  // is still accepted, 65537 is refused.
  const int64_t codeLast = length > 0 ? length - 1 : st.row->codeLast;
  if (codeLast + 1 > kAddressableBytes) return InitResult::Refused;
  st.codeLast = static_cast<int32_t>(codeLast);

  const int32_t pkg = GetDeviceParam("pkg=");
  const bool cable = GetDeviceParam("isp=") != 0;
  const UartIspPackage* package = nullptr;
  for (const UartIspPackage& candidate : traits.packages) {
    // No early exit: if two rows had the same pin count, the later one would win.
    if (candidate.pkg == pkg) package = &candidate;
  }
  // From here on `package` may be null only with the cable, whose branch does not use it. Refusals
  // all return before a bitstream is loaded or a pin is routed.
  if (!cable && package == nullptr) {
    if (traits.packageRefusal == nullptr) return InitResult::Refused;
    ShowTextMessage(traits.packageRefusal);
    return InitResult::RefusedWithOwnMessage;
  }

  if (cable) {
    LoadFpgaBitstream("Stc232isp.bit");
    gndPin = 0;
    vccPin = 0;
    contactMask = 0;
    ShowIspConnection({"1---- to TXD(P3.1)", "9---- to RXD(P3.0)", "2---- to (GND)", "end"});
  } else {
    if (package->dipPins > 0) ShowDipPlacement(package->dipPins);
    if (package->picture != nullptr) ShowPlacementPicture(package->picture);
    LoadFpgaBitstream(package->bitstream);
    gndPin = package->gndPin;
    vccPin = package->vccPin;
    contactMask = package->contactMask;
  }
  PutPortCommand(0, 0);
  PutPortCommand(1, 0);
  // The STM32 handshake does not route ground itself and builds on this.
  RouteGndToPin(gndPin);
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc > 0 ? vcc : traits.defaultVcc);
  SetVppVoltage(0);
  return InitResult::Bound;
}

void UartIspOptions(UartIspState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.codeLast, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, st.traits->generalLines, st.traits->configGroups, ConfigGroupOfDevice());
}

// ---------------------------------------------------------------- operations

void UartIspErase(UartIspState& st) {
  // The result can be ignored, since the sequence has already set errorFlag and logged the reason;
  // the power-down below runs either way.
  UartIspEraseSequence(st);
  ShowRunProgress(-1);
  PutPortCommand(5, 1);
  for (int32_t i = 0; i < 4; ++i) PutCommandByte(CmdWaitLong);
  RouteVccToPin(0);
  RouteGndToPin(0);
}

void UartIspWrite(UartIspState& st) {
  if (!UartIspEraseSequence(st)) {
    RouteVccToPin(0);
    errorFlag = 1;
    return;
  }
  LogLine("Erase OK!");
  QueueDelayTicks(100);
  // A last index of 4095 gives 32 blocks, the last from address 3968.
  for (int32_t address = 0; address <= st.codeLast; address += kBlockBytes) {
    ShowRunProgress(address);
    if (WriteBlock(st.buffer, address)) continue;
    LogLine("Write Error!");
    errorFlag = 1;
    // The start of the refused block, not the exact byte.
    errorAddress = address;
    RouteVccToPin(0);
    if (replyBuffer[0] != 0) UartIspLogBytes(replyBuffer, kReplyBytes);
    return;
  }
  ShowRunProgress(-1);
  QueueDelayTicks(150);
  // No answer is read to these closing frames; the reported success rests on the block answers.
  for (int32_t i = 0; i < 3; ++i) SendHexFrame(kOptionFrame);
  QueueDelayTicks(120);
  SendHexFrame(kFrame50);
  QueueDelayTicks(120);
  SendHexFrame(kFrame82);
  QueueDelayTicks(10);
  LogLine("Write OK!");
  errorFlag = 0;
  RouteVccToPin(0);
}

// There is no read-back.
void UartIspVerify(UartIspState&) { errorFlag = 0; }

// Nothing is fetched from the chip, and the buffer keeps its contents.
void UartIspRead(UartIspState&) { FlushCommands(); }

void UartIspCheckContact(UartIspState& st) {
  // VCC is switched off here after a success only; on a failure the STC12C2052 and STM32
  // handshakes have already done so.
  if (st.traits->handshake(st)) RouteVccToPin(0);
}

void UartIspReadConfig(UartIspState& st) {
  st.traits->handshake(st);
  // The handshake result is not consulted, so an answer that failed the frame check is still
  // logged. Byte 0 is the count, and a count of 0 logs the no-data line.
  if (st.traits->readConfigLogsBytes) UartIspLogBytes(replyBuffer + 1, replyBuffer[0]);
  RouteVccToPin(0);
}

}  // namespace mcu
