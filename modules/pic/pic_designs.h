#pragma once
// The commands of the FPGA designs that the PIC modules load, beyond the core
// commands every design understands (link/protocol/command_stream.h), and the one
// PIC routine the modules share, WriteRegister20Fixed.
#include <cstdint>

namespace pic {

// ---------------------------------------------------------------- serial designs

// "pic16dip08.bit" ... "pic16isp.bit": the design clocks the chips' 6-bit
// programming commands and 16-bit data frames on the clock and data lines. Only
// bits 0..5 of a command byte reach the chip. A write frame is word << 1 (start
// bit 0, the data bits, stop bit 0); a read puts the data bits right-aligned into
// two reply bytes, low first.
enum SerialOpcode : uint8_t {
  CmdPicCommand = 0x31,    // (0x31, command): the command alone
  CmdPicReadWord = 0x32,   // (0x32, command): the command, then one frame in: 2 reply bytes
  CmdPicWriteWord = 0x33,  // (0x33, command, frame low, frame high): the command, then the frame
  CmdPicBegin = 0x34,      // once at each program-mode entry, before VPP reaches MCLR
};

// Reads queued before each CmdReply64: word k of a batch is reply bytes 2k, 2k + 1.
constexpr int32_t kReadBatchWords = 32;

// ---------------------------------------------------------------- parallel design

// "pic16c54dip18.bit" has no opcodes of its own: the 12-bit data word goes into
// programmer registers 16 (bits 0..3) and 17 (bits 4..11) before each program
// pulse, the control lines 1..4 (RegControlLines) drive the chip, and CmdSampleBus
// and CmdSampleLines read bits 0..7 and 8..11 of a word.
enum ParallelRegister : uint8_t {
  RegPicDataLow = 16,
  RegPicDataHigh = 17,
};

// ---------------------------------------------------------------- dsPIC designs

// "pic30dip40.bit" ... "pic30isp.bit": a 4-bit command on port 1 and 24 data bits
// on ports 3, 4 and 5 (low byte first); port 0 written with 1 while control line
// 1 rises starts the transfer; with line 3 low the chip shifts 16 bits out, whose
// low byte CmdSamplePins returns and whose high byte this opcode returns.
enum DsPicOpcode : uint8_t {
  CmdDsSampleHigh = 0x04,
};

// ---------------------------------------------------------------- the shared register-20 write

// The programmer register written right after VPP reaches the chip's MCLR/VPP pin.
constexpr uint8_t RegVppFollow = 20;
constexpr uint8_t kVppFollowValue = 132;

// Queues (CmdWriteRegister, 20, 132), not flushed: it leaves with the caller's next
// flush. Called right after every RouteVppToPin that applies VPP to MCLR, never
// after the routings that switch VPP off. Defined in the unit of Pic16C6x.
void WriteRegister20Fixed();

}  // namespace pic
