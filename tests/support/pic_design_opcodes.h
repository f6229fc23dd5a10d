#pragma once
// The commands of the PIC designs, for decoding module traces so that they read
// like the designs' command tables (names are the product's without "Cmd").
// Serial designs ("pic16dip08.bit" ... "pic16isp.bit"):
//   PicCommand 0x06             (0x31, command)              the command alone
//   PicReadWord 0x04            (0x32, command)              the command, a word in: 2 reply bytes
//   PicWriteWord 0x02 0xFE 0x7F (0x33, command, low, high)   the command, then the frame
//   PicBegin                    0x34                         program-mode entry
// The parallel designs ("pic16c54dip18.bit", "pic16c57dip28.bit" and the PIC17
// designs) and the PIC18 designs ("pic18dip40.bit" ..., ports, control lines and
// CmdSamplePins) have no opcodes of their own. The PIC18 designs for the 44-pin
// adapters are also the PIC16C serial designs' ("pic18plcc44.bit",
// "pic18qfp44.bit"), listed with those.
//
//   model.AddDesign("pic16dip18.bit", PicSerialOpcodes());
#include <string>
#include <vector>

#include "support/stream_decoder.h"

namespace qeltest {

const OpcodeTable& PicSerialOpcodes();
const OpcodeTable& PicParallelOpcodes();
const OpcodeTable& Pic18Opcodes();
// The dsPIC designs ("pic30dip40.bit" ...): DsSampleHigh (0x04), the high byte of
// the 16 bits a REGOUT shifted out (CmdSamplePins gives the low byte).
const OpcodeTable& DsPicOpcodes();

// The design files of each table.
const std::vector<std::string>& PicSerialDesignFiles();
const std::vector<std::string>& PicParallelDesignFiles();
const std::vector<std::string>& Pic18DesignFiles();
const std::vector<std::string>& DsPicDesignFiles();

}  // namespace qeltest
