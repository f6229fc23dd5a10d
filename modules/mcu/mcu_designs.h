#pragma once
// Opcodes of the FPGA designs that the modules of this family load, beyond the
// link's own. The serial designs of the EM78 chips take ShiftOutBits (0x35) and
// ShiftInBits (0x36) of the link; the port designs of the EM78P451 and the MDT
// chips use only ports, samples and line registers.
#include <cstdint>

namespace mcu {

// A sub-type row of the modules that take one design per row: the row's name,
// its design (null: no chip, the sub-type is refused), the socket pins of VPP,
// VCC and ground (ground 0: not routed, as on the cables) and the contact mask.
struct DesignRow {
  const char* name;
  const char* bitstream;
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
};

// The UART bridge of the serial-bootloader designs ("Stc232isp.bit", "stm32isp48.bit" ...).
enum UartBridgeOpcode : uint8_t {
  CmdUartSend = 0x68,     // (0x68, byte): send one byte on the chip's receive line
  CmdUartReceive = 0x69,  // the bytes received so far into the reply: count, then the bytes
  CmdUartSetup = 0x6A,    // 0x6A, 0, count, 0, 0 as five single bytes: set the bridge up
};

// The serial designs of the Sonix SN8P2602-family chips ("sn8p2000isp.bit" ...),
// the MSP430 JTAG designs ("Jtag430isp.bit" ...) and the Samsung S3 designs
// ("samsung3isp.bit" ...; these take only the set-up pairs).
enum SerialDesignOpcode : uint8_t {
  CmdSonixShift = 0x38,   // (0x38, byte): the byte out on the chip's serial data line
  CmdSerialSetupA = 0x4A, // (0x4A, 8) and (0x4B, 8): the set-up pairs an init sends first
  CmdSerialSetupB = 0x4B,
};

}  // namespace mcu
