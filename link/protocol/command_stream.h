#pragma once
// The byte-coded command stream: one program-wide command buffer, the rule that
// keeps a multi-byte command inside one 64-byte USB packet, the flush, the reply
// reads and the settings request.
#include <cstdint>
#include <string>

enum CommandOpcode : uint8_t {
  CmdNop = 0x00,
  CmdSampleBus = 0x01,
  CmdSampleLines = 0x02,
  CmdSamplePins = 0x03,
  CmdReply64 = 0x07,
  CmdPinHigh = 0x08,
  CmdPinLow = 0x09,
  CmdWriteRegister = 0x0A,
  CmdReadRegister = 0x0B,
  CmdRequestInfo = 0x0D,
  CmdSetting = 0x0E,
  CmdPort0 = 0x10,
  CmdPort1 = 0x11,
  CmdPort2 = 0x12,
  CmdPort3 = 0x13,
  CmdPort4 = 0x14,
  CmdPort5 = 0x15,
  CmdReadPin = 0x17,
  CmdWaitPulse = 0x18,
  CmdWait100us = 0x19,
  CmdWait1ms = 0x1A,
  CmdWait10ms = 0x1B,
  CmdWaitLong = 0x1C,
  CmdWait50us = 0x1D,
  CmdReply256 = 0x20,
  CmdExtended = 0x4F,
  CmdReadMemoryByte = 0x57,
};

enum SettingId : uint8_t {
  SettingNewDevice = 16,
  SettingIdentify = 17,
  SettingVppLevel = 18,
  SettingVccLevel = 19,
  SettingVppPin = 20,
  SettingVccPin = 21,
  SettingGndPin = 22,
  SettingClockPin = 23,
  SettingBusMode = 25,
  SettingPinRelease = 26,
  SettingPinDrive = 27,
  SettingWaitPinHigh = 29,
  SettingPowerStatus = 31,
  SettingVppTestPin = 32,
  SettingFpgaBegin = 33,
  SettingFpgaData = 34,
  SettingFpgaStatus = 35,
  SettingProgrammerState = 37,
  SettingPullUps = 40,
  SettingVpp2Pin = 43,
  SettingPinDrivers = 44,
  SettingPinMapBlock = 45,
};

// Sub-codes of CmdExtended.
enum ExtendedCode : uint8_t {
  // A JTAG scan of the JTAG designs: begin an instruction scan or a data scan;
  // (sub-code, n) and n full bytes; (sub-code, bits) and the last byte, of which
  // that many bits are scanned; (sub-code, parameter) ends the scan.
  ExtJtagInstructionScan = 11,
  ExtJtagDataScan = 12,
  ExtJtagFullBytes = 13,
  ExtJtagLastBits = 14,
  ExtJtagEndScan = 15,
  ExtUploadBlock = 21,
  // (25, count >> 8, count & 0xFF): the count bytes uploaded before written into
  // the chip as one page at the address the design holds; no reply.
  ExtWriteUploadedPage = 25,
  ExtFlashSlot = 26,
};

constexpr int kCommandBufferSize = 65536;
constexpr int kReplyBufferSize = 524288;

extern uint8_t commandBuffer[kCommandBufferSize];
extern int32_t commandLength;
extern uint8_t replyBuffer[kReplyBufferSize];

void PutCommandByte(uint8_t byte);
void PutCommandPair(uint8_t a, uint8_t b);
void PutCommandTriple(uint8_t a, uint8_t b, uint8_t c);
void PutCommandQuad(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
int32_t FlushCommands();
uint8_t ReadReply64(uint8_t* target);
uint8_t ReadReply256(uint8_t* target);
int32_t ReadUsbBlock(uint8_t* target, int32_t size);
int32_t WriteUsbBlock(const uint8_t* data, int32_t size);
void SendSetting(uint8_t id, uint8_t value);
uint8_t SendByteReadReply(uint8_t opcode);
void PutPortCommand(uint8_t port, uint8_t value);
void PutPort2PairStrobed(uint8_t a, uint8_t b);
// Nothing on firmware below '3' (returns 0). Else the queue sent, then `count`
// bytes of data in blocks of 60, each behind (CmdExtended, 21, offset high, offset
// low) in one packet of its own, the last block padded with zeros: the data area
// needs only `count` bytes. Returns count.
int32_t UploadDataBlock(const uint8_t* data, int32_t count);
void StartOperationTimer();
std::string FormatElapsedSeconds();
void DoNothing();
void DoNothing(uint8_t ignored);
void DelayStub(int32_t count);
bool ReturnTrue();
