/*
 * Gives the programmable-logic modules their shared steps, in two halves. The fuse-map half stores
 * a chip's geometry in fuseMapInfo, fills its description and script, and checks a row that was
 * read, leaving the first mismatch in the error globals. The JTAG half queues commands for the
 * loaded design: the lines go to idle, the test logic is reset, and scans then leave captured
 * bytes in jtagCaptureBuffer for the caller to use before another capture overwrites them.
 */
#include "modules/pld/pld_family.h"

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"

namespace pld {

// The size 9 is repeated in the header's declaration, so adding or removing a line means changing
// both.
const char* const kFuseMapGeneralLines[9] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security", "$DisTool:", "25,28,29,30,31,", "$end",
};

namespace {

// The only configuration group, which has no rows.
const char* const kFuseMapGroups[] = {
    "0: (只有一种类型)",
    "$end",
};

// Full bytes of one batch of a scan.
constexpr int32_t kJtagBatch = 50;

}  // namespace

void SetFuseMapGeometry(int32_t fuseCount, int32_t rowLength, int32_t rowCount) {
  fuseMapInfo.fuseCount = fuseCount;
  fuseMapInfo.rowLength = rowLength;
  fuseMapInfo.rowCount = rowCount;
}

void DescribeFuseMapChip(uint32_t* words, ScriptLines* lines, const FuseMapChip& chip, bool withGrid) {
  FillDeviceOut(words, {.lastAddress = chip.lastAddress,
                        .bufferMode = BufferFuseMap,
                        .noStamp = chip.noStamp,
                        .gndPin = chip.gndPin,
                        .contactMask = chip.contactMask});
  if (withGrid) {
    EmitOptionScript(lines, kFuseMapGeneralLines, kFuseMapGroups, ConfigGroupOfDevice());
  } else {
    EmitScriptWithoutGrid(lines, kFuseMapGeneralLines);
  }
}

void ReportFuseMismatch(int32_t fuse, char bitRead) {
  errorFlag = 1;
  // The fuse number appears only in the log line; the address stays 0 for every fuse.
  errorAddress = 0;
  errorData = bitRead == '1' ? 1 : 0;
  LogLine(FormatText("Error at: L%04d", fuse));
}

bool RowMatches(const char* bits, int32_t terms, int32_t columns, int32_t column, const uint8_t* expected) {
  for (int32_t t = 0; t < terms; ++t) {
    // With 44 columns, term 2 of column 5 is fuse 2 x 44 + 5 = 93.
    const int32_t fuse = t * columns + column;
    const char want = expected == nullptr ? '1' : static_cast<char>(expected[fuse]);
    if (bits[t] == want) continue;
    ReportFuseMismatch(fuse, bits[t]);
    return false;
  }
  return true;
}

void SetControlLine(uint8_t line, bool high) {
  if (high) {
    SetControlLineHigh(line);
  } else {
    SetControlLineLow(line);
  }
}

void ClockDataBit(bool one) {
  SetControlLine(1, one);
  SetControlLineHigh(2);
  SetControlLineLow(2);
}

void JtagScan(const JtagScanRule& rule, int32_t kind, int32_t bits, const uint8_t* bytes) {
  // Zero bits would otherwise become full = -1 and last = 8, and bytes[-1] would be sent.
  if (bits < 1) return;
  const bool capture = kind == JtagInstructionCapture || kind == JtagDataCapture;
  const bool instruction = kind == JtagInstruction || kind == JtagInstructionCapture;
  FlushCommands();
  int32_t full = bits / 8;
  int32_t last = bits & 7;
  // The end of the scan needs a byte of its own, so a whole final byte is held back: 16 bits give
  // full = 1 and last = 8, 17 bits give full = 2 and last = 1.
  if (last == 0) {
    --full;
    last = 8;
  }
  size_t offset = 0;
  // Sends the batch's bytes, then reads what they captured or drops it.
  auto batch = [&](int32_t from, int32_t count) {
    PutCommandTriple(CmdExtended, ExtJtagFullBytes, static_cast<uint8_t>(count));
    for (int32_t i = from; i < from + count; ++i) PutCommandByte(bytes[i]);
    FlushCommands();
    if (capture) {
      ReadReply64(jtagCaptureBuffer + offset);
      // Running with 120 full bytes stores replies at 0, 50 and 100, and the last byte at 120.
      // FromZero leaves offset at 0, so each reply overwrites the one before.
      if (rule.capture == JtagCapture::Running) offset += static_cast<size_t>(count);
    } else {
      PutCommandByte(CmdScanDrop);
    }
  };
  PutCommandPair(CmdExtended, instruction ? ExtJtagInstructionScan : ExtJtagDataScan);
  // No reply is read here; the full bytes come back together with the last one, at most 51 bytes
  // in the single 64-byte read below.
  if (full >= 1 && full <= kJtagBatch) {
    PutCommandTriple(CmdExtended, ExtJtagFullBytes, static_cast<uint8_t>(full));
    for (int32_t i = 0; i < full; ++i) PutCommandByte(bytes[i]);
  } else if (full > kJtagBatch) {
    int32_t sent = 0;
    for (; full - sent >= kJtagBatch; sent += kJtagBatch) batch(sent, kJtagBatch);
    if (full > sent) batch(sent, full - sent);
    FlushCommands();
  }
  PutCommandTriple(CmdExtended, ExtJtagLastBits, static_cast<uint8_t>(last));
  PutCommandByte(bytes[full]);
  PutCommandTriple(CmdExtended, ExtJtagEndScan, rule.endParameter);
  if (capture) {
    ReadReply64(jtagCaptureBuffer + offset);
  } else {
    PutCommandByte(CmdScanDrop);
  }
  FlushCommands();
}

void JtagClockPulses(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    SetControlLineHigh(1);
    SetControlLineLow(1);
    PutCommandByte(CmdWait50us);
  }
  FlushCommands();
}

void JtagWaitMs(int32_t count) {
  QueueDelayTicks(count);
  FlushCommands();
}

void JtagTakeLines() {
  SetControlLineHigh(2);
  SetControlLineLow(1);
  SetControlLineHigh(2);
  SetControlLineLow(3);
  SetControlLineLow(1);
  PutCommandByte(CmdScanDrop);
}

void JtagResetLogic() {
  SetControlLineLow(1);
  SetControlLineLow(2);
  SetControlLineHigh(3);
  // Five clocks with mode-select high reach the reset state from any state of the test logic, so
  // the starting state need not be known.
  JtagClockPulses(5);
  JtagWaitMs(15);
  JtagClockPulses(5);
  JtagWaitMs(10);
  JtagClockPulses(5);
  SetControlLineLow(3);
  JtagClockPulses(1);
}

}  // namespace pld
