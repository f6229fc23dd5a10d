#pragma once
// The core commands of the command stream, as the programmer's command table
// gives them: the opcodes every design understands, the setting ids of
// CmdSetting, the programmer registers the link writes and reads, and the
// CmdExtended sub-codes of fixed length. They are written here by value, not
// taken from the program: the stream decoder and the programmer model read
// commands with these, so that a wrong value in the program shows in every trace
// that meets it, and core_commands_test checks the program's enumerators against
// them one by one.
//
// The names are the program's; tests reach them as qeltest::core::CmdWait10ms.
#include <cstdint>

namespace qeltest::core {

enum Command : uint8_t {
  CmdNop = 0x00,          // no operation, the packet filler, the shortest wait
  CmdSampleBus = 0x01,    // the data bus / input port into the reply
  CmdSampleLines = 0x02,  // the input lines into the reply
  CmdSamplePins = 0x03,   // the input pins into the reply
  CmdReply64 = 0x07,      // the next 64 reply bytes
  CmdPinHigh = 0x08,      // (pin)
  CmdPinLow = 0x09,       // (pin)
  CmdWriteRegister = 0x0A,  // (register, value)
  CmdReadRegister = 0x0B,   // (register): its byte into the reply
  CmdRequestInfo = 0x0D,    // the 64-byte information block into the reply
  CmdSetting = 0x0E,        // (setting id, value, 0)
  CmdPort0 = 0x10,          // (value): port 0 of the loaded design, .. port 5
  CmdPort1 = 0x11,
  CmdPort2 = 0x12,
  CmdPort3 = 0x13,
  CmdPort4 = 0x14,
  CmdPort5 = 0x15,
  CmdReadPin = 0x17,    // (pin): its level into the reply
  CmdWaitPulse = 0x18,  // a programming-pulse width
  CmdWait100us = 0x19,
  CmdWait1ms = 0x1A,
  CmdWait10ms = 0x1B,
  CmdWaitLong = 0x1C,  // 100 ms
  CmdWait50us = 0x1D,
  CmdReply256 = 0x20,        // the next 256 reply bytes
  CmdExtended = 0x4F,        // (sub-code, ...)
  CmdReadMemoryByte = 0x57,  // (address high, address low): a byte of the programmer's memory
};

// The id byte of CmdSetting.
enum Setting : uint8_t {
  SettingNewDevice = 16,
  SettingIdentify = 17,
  SettingVppLevel = 18,  // 0.1 V
  SettingVccLevel = 19,  // 0.1 V
  SettingVppPin = 20,    // 0 off; bit 7 adds a second pin
  SettingVccPin = 21,
  SettingGndPin = 22,
  SettingClockPin = 23,
  SettingBusMode = 25,
  SettingPinRelease = 26,
  SettingPinDrive = 27,
  SettingWaitPinHigh = 29,  // its 4th byte is a limit (20), not 0
  SettingPowerStatus = 31,
  SettingVppTestPin = 32,
  SettingFpgaBegin = 33,
  SettingFpgaData = 34,  // 60 configuration bytes follow
  SettingFpgaStatus = 35,
  SettingProgrammerState = 37,
  SettingPullUps = 40,
  SettingVpp2Pin = 43,
  SettingPinDrivers = 44,
  SettingPinMapBlock = 45,  // block 1, 2 or 3: 59, 56 or 36 bytes follow
};

// Programmer registers of CmdWriteRegister / CmdReadRegister.
enum Register : uint8_t {
  RegPullUpControl = 4,  // 0: pull-ups on, 4: off (the models that switch them here)
  RegControlLines = 18,  // a line number drives it low, | 0x80 high
  RegContactBits = 22,   // first of the six read-only contact bytes 22..27
  RegPinDrivers = 27,    // written: 0xFF drivers on, 0 off
  RegAuxLines = 29,      // as the control lines
};

// CmdExtended sub-codes whose lengths are fixed for every design.
enum Extended : uint8_t {
  ExtJtagInstructionScan = 11,  // pairs
  ExtJtagDataScan = 12,
  ExtJtagFullBytes = 13,  // triples
  ExtJtagLastBits = 14,
  ExtJtagEndScan = 15,
  ExtUploadBlock = 21,  // (offset high, offset low), then 60 bytes
  ExtQuad23 = 23,       // quads of single modules
  ExtQuad24 = 24,
  ExtWriteUploadedPage = 25,
  ExtFlashSlot = 26,  // (slot value)
};

}  // namespace qeltest::core
