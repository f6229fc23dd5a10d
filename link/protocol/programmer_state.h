#pragma once
// What the program knows of the connected programmer.
#include <atomic>
#include <cstdint>
#include <string>

// Model codes keep the models' order: code compares them both for equality and by
// order ("models above ModelQel417").
enum ModelCode : int32_t {
  ModelDetached = -1,
  ModelNone = 0,
  ModelQel0093,
  ModelQel417,
  ModelQel6630,
  ModelQel6640,
  ModelQel6650,
  ModelQel6660,
  ModelQel6670,
  ModelQel6680,
  ModelQel6685,
  ModelQel6690,
  ModelQel7710,
  ModelQel7720,
  ModelQel7730,
};

// 64-byte information block the programmer sends for CmdRequestInfo.
struct ProgrammerInfo {
  uint8_t bytes[64];
};

// Written by the USB event thread when the programmer is unplugged.
extern std::atomic<ModelCode> modelCode;
extern char programmerId[32];      // first 16 bytes of the identification, zero-filled
extern char firmwareText[5];       // 4 characters after "ver", NUL-terminated
extern ProgrammerInfo programmerInfo;
extern std::string loadedBitstreamPath;  // "no_part" while the FPGA holds no chip design

// The firmware character: the first character of firmwareText ('\0' when unknown,
// which compares below every digit).
inline char FirmwareCharacter() { return firmwareText[0]; }
