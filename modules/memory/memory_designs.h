#pragma once
// The commands of the FPGA designs that the memory modules load, beyond the core
// commands every design understands (link/protocol/command_stream.h). A design's
// opcodes mean something only while that design is loaded; values a design does
// not list here are never sent to it.
#include <cstdint>

namespace memory {

// ---------------------------------------------------------------- serial set-up

// Queued once by the init of the I2C, SPI and two-wire serial modules, (opcode, 8)
// each: the I2C modules after loading their design, the others before it (the
// pairs then leave with the load's first flush). No reply, no effect relied on.
enum SerialSetupOpcode : uint8_t {
  CmdSerialSetupA = 0x4A,
  CmdSerialSetupB = 0x4B,
};

// ---------------------------------------------------------------- universal parallel design

// "qel6620.bit": a byte-wide chip seated at the end of the socket away from the
// lever. Data D0..D7 on socket pins 17, 18, 19, 21, 22, 23, 24, 25; port 1 bit k
// drives socket pin 9 + k, which carries A7..A0, so the low address byte goes out
// bit-reversed (A0 in port bit 7); port 2 holds the byte driven while writing.
// Once a module has set an address, the design steps it itself across 256-byte
// boundaries (A8 and A9 on socket pins 31 and 30) within a 1024-byte block.
enum ParallelOpcode : uint8_t {
  CmdParReadBlock = 0x27,      // with CE and OE low: 1024 bytes upward, a raw block
  CmdParNextAddress = 0x28,    // the next address, no bus cycle
  CmdParCommandWriteA = 0x29,  // (0x29, data): one write cycle of data at chip address 0x5555
  CmdParCommandWriteB = 0x2A,  // (0x2A, data): the same at chip address 0x2AAA
  CmdParStrobePin35 = 0x2B,    // write cycle of the port-2 byte: a low pulse on socket pin 35
  CmdParStrobePin33 = 0x2C,    // ... pulse on socket pin 33
  CmdParStrobePin5 = 0x2D,     // ... pulse on socket pin 5
  CmdParStrobePin7 = 0x2E,     // ... pulse on socket pin 7
  CmdParPageByte = 0x53,       // (0x53, data): WE held low: data out, CE pulsed low, next address
};

// Bus modes (SetBusMode) of the universal parallel design.
constexpr uint8_t kParBusRead = 12;   // the data lines are read
constexpr uint8_t kParBusDrive = 15;  // the data lines are driven: writing, command cycles, erasing

// What one CmdParReadBlock brings back.
constexpr int32_t kParBlockBytes = 1024;

// Socket pins of a byte-wide chip on the universal parallel design.
constexpr int32_t kParPinGnd = 20;
constexpr int32_t kParPinCe = 26;
constexpr int32_t kParPinOe = 28;

// The low address byte as port 1 takes it: A0 in bit 7 ... A7 in bit 0.
constexpr uint8_t ReversedAddressLow(uint32_t address) {
  uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (address >> bit & 1) reversed = static_cast<uint8_t>(reversed | 0x80 >> bit);
  }
  return reversed;
}

// ---------------------------------------------------------------- flash-bus designs

// The 8- and 16-bit flash designs: the chip address in programmer registers 21
// (bits 0..7), 22 (8..15) and 23 (16..23), a word address on 16-bit chips, which
// reads and the program opcodes advance. Bus lines 1..6 through (CmdPort2, n | 0x80)
// high and (CmdPort2, n) low.
enum FlashBusOpcode : uint8_t {
  CmdFbusReadBlock = 0x41,        // (0x41, n): n x 64 bytes upward, a raw block
  CmdFbusProgramWord = 0x42,      // (0x42, low, high): the design's program sequence, then advance
  CmdFbusProgramByte = 0x43,      // (0x43, byte): the same for a byte
  CmdFbusSetup = 0x44,            // (0x44, n): sent once by one init; no effect relied on
  CmdFbusDriveWord = 0x45,        // (0x45, low, high): the value on the bus for the next strobe
  CmdFbusNextAddress = 0x46,      // the next address
  CmdFbusProgramWord28F = 0x47,   // (0x47, low, high): Intel-type program sequence, then advance
  CmdFbusProgramByte28F = 0x48,   // (0x48, byte): the same for a byte
};

// The flash-bus designs' address registers (CmdWriteRegister).
enum FlashBusRegister : uint8_t {
  RegAddressBase = 21,  // bits 0..7; 22 bits 8..15; 23 bits 16..23
};

// ---------------------------------------------------------------- firmware-hub design

// "i82802.bit": the chip address in ports 3, 4 and 5 (bits 0..7, 8..15, 16..23),
// which reads and the program opcodes advance; the command data byte in port 0.
enum FirmwareHubOpcode : uint8_t {
  CmdFwhReadBlock = 0x37,       // 1024 bytes upward, a raw block
  CmdFwhProgramByteLpc = 0x3C,  // (0x3C, byte): program one byte and advance
  CmdFwhProgramByte = 0x3D,     // (0x3D, byte): the firmware-hub program cycle, then advance
  CmdFwhWriteAt = 0x4C,         // (0x4C, byte): one command byte at the address in ports 3..5
};

// ---------------------------------------------------------------- I2C designs

// "i2c24c.bit" (a DIP8 chip at socket pins 17..24) and "i2c24isp.bit" (the
// in-system connector). Control line 1 is SDA, line 2 SCL, line 3 the chip's WP
// pin 7; the STOP condition is made with the lines.
enum I2cOpcode : uint8_t {
  CmdI2cStart = 0x1E,        // START (also a repeated START)
  CmdI2cAckClock = 0x1F,     // one SCL clock for the acknowledge bit, never examined
  CmdI2cSendByte = 0x3A,     // (0x3A, byte): eight clocks, most significant bit first
  CmdI2cReceiveByte = 0x3B,  // eight clocks with SDA released; the byte goes to the reply
};

// ---------------------------------------------------------------- SPI designs

// "at25spi.bit" (a DIP8 chip, chip pin 1 at socket pin 17), "at25isp.bit" (in
// system), "ac25dip8.bit". Control line 4 is chip select, active low: every
// instruction is framed by line 4 low and line 4 high.
enum SpiOpcode : uint8_t {
  CmdSpiSend = 0x38,     // (0x38, byte): shifted out to SI, most significant bit first
  CmdSpiReceive = 0x39,  // eight bits in from SO; the byte goes to the reply
};

// The control line of the SPI designs' chip select.
constexpr uint8_t kSpiChipSelectLine = 4;

// ---------------------------------------------------------------- three-wire designs

// "ak6420std.bit", "ak6420af.bit", "ak6420af7720.bit": three-wire word EEPROMs in
// an 8-pin placement. Control line 4 low opens a transfer and high ends it.
enum ThreeWireOpcode : uint8_t {
  CmdThreeWireSend = 0x38,     // (0x38, byte): shifted out to the chip, most significant bit first
  CmdThreeWireReceive = 0x39,  // eight bits in; the byte goes to the reply
};

// The control line that frames a transfer of the three-wire designs.
constexpr uint8_t kThreeWireTransferLine = 4;

}  // namespace memory
