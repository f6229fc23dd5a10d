#pragma once
// An STK6000-family chip behind its two-wire design ("stk6000_isp.bit" ...),
// seated on the programmer model. The byte loaded by (0x66, byte) reaches the
// chip when 0x61 sends it; the bytes sent since the last start (0x64 then 0x62)
// form the command group the chip acts on:
//   0x7C 0x01 page      selects the page (512 bytes)
//   0xE0 0x00 / 0xE2 0x00, then bytes   programs the lower / upper half page
//   0xE1 / 0xE3         reads the lower / upper half: each CmdSampleBus answers
//                       the next byte until a command byte is sent again
//   0x7C 0x00 0x04      erases the chip (all 0xFF), busy for `eraseBusyPolls` polls
//   0x7C 0x00 0x08      locks it, busy for `lockBusyPolls` polls
//   0x7C                then CmdSampleLines: 1 while busy, else 0
// The connection's 0x7C 0x02 0xE0 and CmdSampleLines answers 0 while a chip is
// seated (`present`), 1 when none is; without a chip every status reads 1.
// Programming clears bits, as flash does.
#include <cstdint>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

class Stk6000Chip {
 public:
  Stk6000Chip(ProgrammerModel& model, int bytes);
  std::vector<uint8_t> memory;
  bool present = true;
  int eraseBusyPolls = 0;
  int lockBusyPolls = 0;
  bool locked = false;
  int erases = 0;
  int statusPolls = 0;              // status samples after an erase or lock
  std::vector<int> selectedPages;   // every page select, in order
  std::vector<int> programmedPages; // the page of every programmed half, in order

 private:
  void CommandByte(uint8_t byte);
  ProgrammerModel& model_;
  std::vector<uint8_t> group_;
  uint8_t loaded_ = 0xFF;
  bool dataLow_ = false;
  int page_ = 0;
  int busy_ = 0;
  bool reading_ = false;
  size_t readAt_ = 0;
};

}  // namespace qeltest
