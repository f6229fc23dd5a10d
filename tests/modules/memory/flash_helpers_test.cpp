// The flash write helpers the parallel modules share: what each queues (nothing
// is flushed) and how the start check answers, by firmware and option words.
#include "modules/memory/flash_helpers.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/main_form.h"
#include "link/protocol/programmer_state.h"
#include "memory_module_test.h"

namespace {

using namespace memorytest;

// One row of the table. An empty trace or log is itself an expectation: the call must queue or log
// nothing.
struct HelperCase {
  const char* what;
  char firmware;
  std::function<bool(uint32_t* record)> call;
  bool result;
  Lines trace;  // what the call queued
  Lines log;
  int32_t errorFlag;  // errorFlag starts at 0
};

// Option words 64 (Chip Start) and 66 (Buffer Start), then the start check.
std::function<bool(uint32_t*)> Check(int32_t unit, int32_t chipStart, int32_t bufferStart) {
  // Captured by value, because the table keeps the returned function after these parameters are
  // gone.
  return [=](uint32_t* record) {
    // A negative start is stored as its 32-bit pattern: -3 becomes 0xFFFFFFFD, still odd, and -4
    // becomes 0xFFFFFFFC, still even.
    record[64] = static_cast<uint32_t>(chipStart);
    record[66] = static_cast<uint32_t>(bufferStart);
    // The helper gets a pointer to word 64, so Buffer Start lies two words past it.
    return memory::CheckWriteStartAlignment(record + 64, unit);
  };
}

std::function<bool(uint32_t*)> Wait(int32_t count) {
  return [=](uint32_t*) {
    memory::WaitProgramUnits(count);
    // The wait has no result to report; the constant only fits the shared signature, so the trace
    // carries the test.
    return true;
  };
}

std::function<bool(uint32_t*)> Cycle(uint8_t slot) {
  return [=](uint32_t*) {
    memory::IssueFlashCommandCycle(slot);
    return true;
  };
}

const char* const kEven = "Start Address must be a even!";

// Rows pair up to show one rule from both sides. Five units queue 5 no-ops on firmware 2 but 7 on
// firmware 5. With unit 128, 0x100 is two whole sectors and passes even with Buffer Start 3, while
// 0x140 leaves 64 over and fails. The port byte is slot * 16 + 7, so slot 8 gives 0x87.
const HelperCase kCases[] = {
    {"no wait on firmware 2", '2', Wait(0), true, {}, {}, 0},
    {"two units more from firmware 3", '3', Wait(0), true, {"CmdNop x2"}, {}, 0},
    {"five units", '2', Wait(5), true, {"CmdNop x5"}, {}, 0},
    {"five units on firmware 5", '5', Wait(5), true, {"CmdNop x7"}, {}, 0},
    {"a negative count counts as 0", '2', Wait(-3), true, {}, {}, 0},
    {"odd buffer start, unit 2", '3', Check(2, 0, 1), false, {}, {kEven}, 1},
    {"odd negative chip start, unit 2", '3', Check(2, -3, 0), false, {}, {kEven}, 1},
    {"even starts, unit 2", '3', Check(2, -4, 0x100), true, {}, {}, 0},
    {"a whole sector", '3', Check(128, 0x100, 3), true, {}, {}, 0},
    {"half a sector", '3', Check(128, 0x140, 0), false, {}, {"Start Address must be the times of sector(0x80)!"}, 1},
    {"a blank before one digit", '3', Check(4, 2, 0), false, {}, {"Start Address must be the times of sector(0x 4)!"}, 1},
    {"unit 1 always", '3', Check(1, 0x12345, 7), true, {}, {}, 0},
    {"unit 0 silently", '3', Check(0, 0, 0), false, {}, {}, 0},
    {"slot 0 on firmware 4", '4', Cycle(0), true, {"CmdPort2 0x07", "CmdWriteRegister 18 4", "CmdWriteRegister 18 132"},
     {}, 0},
    {"slot 0 on firmware 5", '5', Cycle(0), true, {}, {}, 0},
    {"slot 1", '5', Cycle(1), true, {"CmdPort2 0x17", "CmdWriteRegister 18 4", "CmdWriteRegister 18 132"}, {}, 0},
    {"slot 8", '3', Cycle(8), true, {"CmdPort2 0x87", "CmdWriteRegister 18 4", "CmdWriteRegister 18 132"}, {}, 0},
};

class FlashHelpersTest : public MemoryModuleTest {};

TEST_F(FlashHelpersTest, EdgeCases) {
  for (const HelperCase& c : kCases) {
    SCOPED_TRACE(c.what);
    firmwareText[0] = c.firmware;
    // The rows share one fixture, so log, writes and error flag are reset or a row would see its
    // predecessor's.
    MainForm->RichEdit2->Clear();
    programmer.ClearWrites();
    errorFlag = 0;
    uint32_t record[kOptionRecordWords] = {};
    EXPECT_EQ(c.call(record), c.result);
    // Must come before the flush, which would hide a helper that sends by itself.
    EXPECT_TRUE(programmer.Writes().empty());  // queued, not sent
    FlushCommands();
    EXPECT_EQ(Trace(), c.trace);
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_EQ(errorFlag, c.errorFlag);
  }
}

TEST_F(FlashHelpersTest, TheSectorLineInChinese) {
  languageFlag = 1;
  uint32_t record[kOptionRecordWords] = {};
  // The half-sector start of the table again (320 = 2 * 128 + 64), so only the message language
  // differs.
  record[64] = 0x140;
  EXPECT_FALSE(memory::CheckWriteStartAlignment(record + 64, 128));
  EXPECT_EQ(LogLines(), Lines{"起始地址设置必须为扇区的整倍数(0x80)！"});
}

}  // namespace
