#pragma once
// The commands of the PIC designs, for decoding module traces so that they read
// like the designs' command tables (names are the product's without "Cmd").
// Serial designs ("pic16dip08.bit" ... "pic16isp.bit"):
//   PicCommand 0x06             (0x31, command)              the command alone
//   PicReadWord 0x04            (0x32, command)              the command, a word in: 2 reply bytes
//   PicWriteWord 0x02 0xFE 0x7F (0x33, command, low, high)   the command, then the frame
//   PicBegin                    0x34                         program-mode entry
// The parallel designs ("pic16c54dip18.bit", "pic16c57dip28.bit" and the PIC17
// designs) have no opcodes of their own.
//
//   model.AddDesign("pic16dip18.bit", PicSerialOpcodes());
#include <string>
#include <vector>

#include "support/stream_decoder.h"

namespace qeltest {

const OpcodeTable& PicSerialOpcodes();
const OpcodeTable& PicParallelOpcodes();

// The design files of each table.
const std::vector<std::string>& PicSerialDesignFiles();
const std::vector<std::string>& PicParallelDesignFiles();

}  // namespace qeltest
