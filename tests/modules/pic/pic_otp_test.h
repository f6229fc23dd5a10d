#pragma once
// Trace pieces of the one-time-programmable PIC modules' tests, written from the
// chips' programming commands as the modules send them through the designs.
#include <string>

#include "pic_module_test.h"

namespace pictest {

// `count` words read: the read command (0x04) and the increment (0x06) each.
inline Lines ReadWordLines(int count) { return Repeat({PicReadWord(0x04), PicCommand(0x06)}, count); }

// The reply of the words read: the request, then the 64 bytes.
inline Lines Reply() { return {"CmdReply64", "--- read 64"}; }

// `count` words read and their reply, one batch.
inline Lines ReadBatch(int count) { return Join({ReadWordLines(count), Reply()}); }

// One word programmed: load data (0x02), begin programming (0x08), the pulse as
// `waits` x `wait`, end programming (0x0E), increment (0x06).
inline Lines ProgramWordLines(int word, int waits, const std::string& wait = "CmdWait100us") {
  return Join({{PicWriteWord(0x02, word), PicCommand(0x08)}, Lines(static_cast<size_t>(waits), wait),
               {PicCommand(0x0E), PicCommand(0x06)}});
}

// The increments from the configuration word (or from word 0) on to the first ID word.
inline Lines Increments(int count) { return Lines(static_cast<size_t>(count), PicCommand(0x06)); }

}  // namespace pictest
