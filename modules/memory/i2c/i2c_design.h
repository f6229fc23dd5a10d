#pragma once
// The bus steps of the I2C design ("i2c24c.bit", "i2c24isp.bit") as every module
// on it sends them: START, the acknowledge clock, a byte out, a byte in, and the
// STOP condition made with the control lines (line 1 SDA, line 2 SCL). No
// acknowledge is ever examined.
#include <cstdint>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"

namespace memory {

// The control lines of the I2C design.
constexpr uint8_t kI2cLineSda = 1;
constexpr uint8_t kI2cLineScl = 2;
constexpr uint8_t kI2cLineWp = 3;
constexpr uint8_t kI2cLineFour = 4;

inline void I2cStart() { PutCommandByte(CmdI2cStart); }
inline void I2cAckClock() { PutCommandByte(CmdI2cAckClock); }
inline void I2cSendByte(uint8_t byte) { PutCommandPair(CmdI2cSendByte, byte); }
inline void I2cReceiveByte() { PutCommandByte(CmdI2cReceiveByte); }

// SDA low, SCL high, SDA high: the STOP condition.
inline void I2cStop() {
  SetControlLineLow(kI2cLineSda);
  SetControlLineHigh(kI2cLineScl);
  SetControlLineHigh(kI2cLineSda);
}

// The wiring legend of a chip on the in-system connector.
inline constexpr const char* kI2cIspLines[] = {
    "1----SCL(6)", "9----SDA(5)", "7----VCC(8)", "2----VSS(4)", "2----GND to Noused pin(1,2,3)", "end",
};

// Socket pins of an I2C chip in the socket; in system VCC goes to socket pin 22.
constexpr int32_t kI2cIspVccPin = 22;

// Loads the design: with "isp=" the in-system one, the wiring legend shown and
// the chip's VCC moved to socket pin 22, no ground pin and no contact test;
// else the socket one with the chip's placement. Then the serial set-up pairs.
inline void LoadI2cDesign(int32_t& vccPin, int32_t& gndPin, uint64_t& contactMask) {
  if (GetDeviceParam("isp=") != 0) {
    ShowIspConnection(kI2cIspLines);
    LoadFpgaBitstream("i2c24isp.bit");
    vccPin = kI2cIspVccPin;
    gndPin = 0;
    contactMask = 0;
  } else {
    LoadFpgaBitstream("i2c24c.bit");
    ShowPlacementByCode(24);
  }
  PutCommandPair(CmdSerialSetupA, 8);
  PutCommandPair(CmdSerialSetupB, 8);
}

}  // namespace memory
