/*
 * Drives AVR chips through parallel high-voltage programming: small primitives queue line changes,
 * bus bytes and samples as commands, and larger pieces string them into flash, EEPROM, fuse, lock
 * and signature operations. Sampled bytes come back in sampling order through ReadReply64, so the
 * order of the samples fixes the layout of the result. An operation enters programming mode
 * through the enter function of the traits, in most cases checks the power, does its work and
 * routes the supplies off. The last part builds the chip description from table row, package and
 * device-line keys, and checks that its areas fit the buffer.
 */
#include "modules/avr/avr_hv.h"

#include <algorithm>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"

namespace avr {

namespace {

// A buffer address the calibration grid leaves at its default: not used.
constexpr int32_t kCalibrationNotUsed = 0x0FFFFF;

// One reply block: 32 flash words at two samples each, or 64 EEPROM bytes. Reads work in whole
// blocks, so HvAreasFit keeps at least this much room behind each area.
constexpr int32_t kBlockBytes = 64;

}  // namespace

// ---------------------------------------------------------------- primitives

void HvSetLine(const HvState& st, uint8_t line, bool high) {
  // The line helpers below all end here, so this trait changes the timing of every sequence built
  // from them.
  if (st.traits->stepBeforeEveryLine) PutCommandByte(CmdHvStep);
  if (high) {
    SetControlLineHigh(line);
  } else {
    SetControlLineLow(line);
  }
}

void HvLineLow(const HvState& st, uint8_t line) { HvSetLine(st, line, false); }

void HvLineHigh(const HvState& st, uint8_t line) { HvSetLine(st, line, true); }

// With both step traits set, two step commands go out before the line changes: one here and one in
// HvSetLine.
void HvSetBusRead(const HvState& st, bool chipDrives) {
  if (st.traits->stepInBusRead) PutCommandByte(CmdHvStep);
  HvSetLine(st, HvLineBusRead, chipDrives);
}

// The value is on the bus before XTAL1 rises, since the chip takes it in on that pulse. XA0 and
// XA1 must already say what the byte is, and BS1 which half of an address or data word it belongs
// to.
void HvClockByte(const HvState& st, uint8_t value) {
  PutPortCommand(0, value);
  HvLineHigh(st, HvLineXtal1);
  HvLineLow(st, HvLineXtal1);
}

// XA1 and XA0 tell the chip how to take the next byte: 0,0 is an address, 0,1 data and 1,0 a
// command. None of the three loaders touches BS1, so the caller sets it first: low for the low
// byte, high for the high byte.
void HvLoadAddress(const HvState& st, uint8_t value) {
  HvLineLow(st, HvLineXa0);
  HvLineLow(st, HvLineXa1);
  HvClockByte(st, value);
}

void HvLoadData(const HvState& st, uint8_t value) {
  PutCommandByte(CmdHvStep);
  HvLineHigh(st, HvLineXa0);
  HvLineLow(st, HvLineXa1);
  HvClockByte(st, value);
}

void HvLoadCommand(const HvState& st, uint8_t command) {
  PutCommandByte(CmdHvStep);
  HvLineLow(st, HvLineXa0);
  HvLineHigh(st, HvLineXa1);
  HvClockByte(st, command);
}

// Only queues the sample. The byte arrives with a later ReadReply64, so a caller must count its
// samples to know where each one lands.
void HvSampleBus() { PutCommandByte(CmdSampleBus); }

void HvWaitProgram(const HvState& st) {
  for (int32_t i = 0; i < st.traits->waitProgramCount; ++i) PutCommandByte(st.traits->waitProgramOpcode);
}

void HvPowerOff() { RouteSuppliesOff(); }

void HvPulseXtal1(const HvState& st, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    HvLineHigh(st, HvLineXtal1);
    HvLineLow(st, HvLineXtal1);
  }
}

// WR is the one level the caller chooses, because a low WR starts a write. The tail says whether
// BS2 alone, or BS2 and the page latch line, are also brought low.
void HvSetIdleLevels(const HvState& st, bool wrHigh, HvIdleTail tail) {
  HvLineLow(st, HvLineBusRead);
  HvLineLow(st, HvLineOe);
  HvSetLine(st, HvLineWr, wrHigh);
  HvLineLow(st, HvLineXtal1);
  HvLineLow(st, HvLineXa0);
  HvLineLow(st, HvLineXa1);
  HvLineLow(st, HvLineResetLevel);
  HvLineLow(st, HvLineBs1);
  if (tail == HvIdleTail::None) return;
  HvLineLow(st, st.traits->bs2Line);
  if (tail == HvIdleTail::Bs2AndLatch) HvLineLow(st, st.traits->latchLine);
}

// The lines are at their idle levels and ten XTAL1 pulses have passed before VPP is routed, so the
// chip meets the high voltage in a defined state. The last wait gives it time to settle before the
// first command. VCC must already be on.
void HvEnterAfterSupplies(const HvState& st) {
  PutCommandByte(CmdWait100us);
  HvSetBusRead(st, false);
  PutCommandByte(CmdHvStep);
  HvSetIdleLevels(st, true, HvIdleTail::Bs2AndLatch);
  HvPulseXtal1(st, 10);
  PutCommandByte(CmdWait100us);
  RouteVppToPin(st.chip.vppPin);
  PutCommandByte(CmdHvStep);
  HvLineHigh(st, HvLineResetLevel);
  PutCommandByte(CmdWait10ms);
}

// WR rests high; the low pulse starts the programming of what was loaded before. The time this
// takes is not covered here, so a wait has to follow.
void HvPulseWr(const HvState& st) {
  HvLineLow(st, HvLineWr);
  HvLineHigh(st, HvLineWr);
}

void HvWaitTicks(int32_t count) { QueueDelayTicks(count); }

// ---------------------------------------------------------------- reads

void HvReadFlashWord(const HvState& st, int32_t byteAddress) {
  // The flash is addressed in words: byte address 0x0246 is word 0x0123, sent as low byte 0x23 and
  // high byte 0x01. Two address bytes reach 64K words, which is 128 KiB.
  const int32_t word = byteAddress >> 1;
  PutCommandByte(CmdHvStep);
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  HvLineLow(st, HvLineBs1);
  HvLoadCommand(st, AvrCmdReadFlash);
  HvLoadAddress(st, static_cast<uint8_t>(word));
  HvLineHigh(st, HvLineBs1);
  HvLoadAddress(st, static_cast<uint8_t>(word >> 8));
  HvSetBusRead(st, true);
  if (st.traits->flushInWordRead) FlushCommands();
  // BS1 low puts the low byte on the bus and BS1 high the high byte. Sampling in this order gives
  // the reply the byte order of the buffer.
  HvLineLow(st, HvLineBs1);
  HvLineLow(st, HvLineOe);
  HvSampleBus();
  HvLineHigh(st, HvLineBs1);
  HvSampleBus();
  // OE goes high before the bus is turned round, so the chip has stopped driving when the
  // programmer starts.
  HvLineHigh(st, HvLineOe);
  HvSetBusRead(st, false);
}

void HvReadEepromByte(const HvState& st, int32_t address) {
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  HvLineLow(st, HvLineBs1);
  HvLoadCommand(st, AvrCmdReadEeprom);
  HvLoadAddress(st, static_cast<uint8_t>(address));
  // The EEPROM is addressed in bytes, so up to index 255 the low address byte is enough. A larger
  // chip needs the high byte too, and a trait can ask for it on every chip.
  if (st.traits->eepromReadHighAlways || st.chip.dataLast > 255) {
    HvLineHigh(st, HvLineBs1);
    HvLoadAddress(st, static_cast<uint8_t>(address >> 8));
  }
  HvSetBusRead(st, true);
  HvLineLow(st, HvLineBs1);
  HvLineLow(st, HvLineOe);
  HvSampleBus();
  HvLineHigh(st, HvLineOe);
  HvSetBusRead(st, false);
}

// The chip is left driving the bus with OE low. The next call therefore raises OE first and only
// then takes the bus back.
void HvReadSignatureByte(const HvState& st, int32_t index, bool bs1High) {
  const auto busRead = [&](bool chipDrives) {
    if (st.traits->signatureBusLinePlain) {
      HvSetLine(st, HvLineBusRead, chipDrives);
    } else {
      HvSetBusRead(st, chipDrives);
    }
  };
  HvLineHigh(st, HvLineOe);
  busRead(false);
  HvLoadCommand(st, AvrCmdReadSignature);
  if (st.traits->signatureBs1BeforeAddress) HvLineLow(st, HvLineBs1);
  HvLoadAddress(st, static_cast<uint8_t>(index));
  busRead(true);
  HvSetLine(st, HvLineBs1, bs1High);
  HvLineLow(st, HvLineOe);
  FlushCommands();
  HvSampleBus();
}

void HvReadSignatureByte(const HvState& st, int32_t index) { HvReadSignatureByte(st, index, false); }

// The calibration bytes share the signature command and are told apart by BS1 high during the
// sample. BS1 must be low on entry, as the address load takes it as it stands, and it is left high
// afterwards.
void HvReadCalibrationByte(const HvState& st, int32_t index, bool flushBeforeSample) {
  HvLineHigh(st, HvLineOe);
  HvSetBusRead(st, false);
  HvLoadCommand(st, AvrCmdReadSignature);
  HvLoadAddress(st, static_cast<uint8_t>(index));
  HvSetBusRead(st, true);
  HvLineHigh(st, HvLineBs1);
  HvLineLow(st, HvLineOe);
  if (flushBeforeSample) FlushCommands();
  HvSampleBus();
  HvLineLow(st, HvLineOe);
}

// ---------------------------------------------------------------- operation pieces

void HvCompareFlash(HvState& st, int32_t blockBytes, int32_t stepBytes, const uint8_t* expected) {
  HvSetBusRead(st, true);
  FlushCommands();
  // codeLast is the last index, not the size: with 2047 and steps of 32 the last block starts at
  // 2016 and ends exactly at 2047.
  for (int32_t off = 0; off < st.chip.codeLast; off += stepBytes) {
    ShowRunProgress(off);
    for (int32_t i = 0; i < blockBytes; i += 2) HvReadFlashWord(st, off + i);
    ReadReply64(replyBuffer);
    for (int32_t i = 0; i < blockBytes; ++i) {
      const uint8_t want = expected == nullptr ? 0xFF : expected[off + i];
      if (replyBuffer[i] == want) continue;
      errorFlag = 1;
      errorAddress = off + i;
      errorData = replyBuffer[i];
      ShowRunProgress(off);
      HvPowerOff();
      return;
    }
  }
  errorFlag = 0;
  HvPowerOff();
  ShowRunProgress(-1);
}

// Whole 64-byte blocks go straight into the buffer, so a code area that is no multiple of 64 is
// read a little past codeLast. HvAreasFit allows for this.
void HvReadFlash(HvState& st) {
  HvSetBusRead(st, true);
  FlushCommands();
  for (int32_t off = 0; off < st.chip.codeLast; off += kBlockBytes) {
    ShowRunProgress(off);
    for (int32_t i = 0; i < kBlockBytes; i += 2) HvReadFlashWord(st, off + i);
    ReadReply64(st.buffer + off);
  }
  ShowRunProgress(-1);
  HvPowerOff();
}

// `scale` stretches only the progress shown, not the addresses. The bytes land behind the code
// area, from codeSize on. With dataLast 0, a chip without EEPROM, the loop reads nothing.
void HvReadEeprom(HvState& st, int32_t scale, int32_t endProgress) {
  HvSetBusRead(st, true);
  FlushCommands();
  for (int32_t a = 0; a < st.chip.dataLast; a += kBlockBytes) {
    ShowRunProgress(a * scale);
    for (int32_t i = 0; i < kBlockBytes; ++i) HvReadEepromByte(st, a + i);
    ReadReply64(st.buffer + st.chip.codeSize + a);
  }
  ShowRunProgress(endProgress);
  HvPowerOff();
}

// The write command is loaded once and stays in force for all pages. Nothing is read back, so the
// fixed wait after each WR pulse must be long enough for the page. flashPage must be above 0, or
// the loop would not advance.
void HvWriteFlashPages(HvState& st, int32_t waitTicks) {
  const int32_t page = st.chip.flashPage;
  const uint8_t* image = st.buffer;
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  HvLoadCommand(st, AvrCmdWriteFlash);
  for (int32_t a = 0; a <= st.chip.codeLast; a += page) {
    HvLineHigh(st, HvLineBs1);
    // Shifting by 9 halves the byte address to a word address and takes its high byte: 0x0600 is
    // word 0x0300, so 3 is sent. It is sent once a page, so a page must not cross a 512-byte
    // boundary.
    HvLoadAddress(st, static_cast<uint8_t>(a >> 9));
    for (int32_t i = 0; i < page; i += 2) {
      HvLineLow(st, HvLineBs1);
      HvLoadAddress(st, static_cast<uint8_t>((a + i) >> 1));
      HvLoadData(st, image[a + i]);
      HvLineHigh(st, HvLineBs1);
      HvLoadData(st, image[a + i + 1]);
      // The latch pulse moves the low and high byte just loaded into the chip's page buffer, so it
      // comes after both and before the next address.
      HvLineHigh(st, st.traits->latchLine);
      HvLineLow(st, st.traits->latchLine);
    }
    HvLineLow(st, HvLineBs1);
    HvPulseWr(st);
    HvWaitTicks(waitTicks);
    ShowRunProgress(a);
    FlushCommands();
  }
  FlushCommands();
  ShowRunProgress(-1);
}

// With `commandOnce` the write command serves all pages, otherwise it is loaded again for each.
// The high address byte is sent once a page, so a page must lie within one 256-byte stretch.
// eepromPage must be above 0 for the loop to advance.
void HvWriteEepromPages(HvState& st, int32_t waitTicks, bool commandOnce, bool progressFirst, int32_t scale) {
  const int32_t page = st.chip.eepromPage;
  const uint8_t* window = st.buffer + st.chip.codeSize;
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  if (commandOnce) HvLoadCommand(st, AvrCmdWriteEeprom);
  for (int32_t a = 0; a <= st.chip.dataLast; a += page) {
    if (progressFirst) ShowRunProgress(a * scale);
    if (!commandOnce) HvLoadCommand(st, AvrCmdWriteEeprom);
    HvLineHigh(st, HvLineBs1);
    HvLoadAddress(st, static_cast<uint8_t>(a >> 8));
    HvLineLow(st, HvLineBs1);
    for (int32_t i = 0; i < page; ++i) {
      HvLoadAddress(st, static_cast<uint8_t>(a + i));
      HvLoadData(st, window[a + i]);
      HvLineHigh(st, st.traits->latchLine);
      HvLineLow(st, st.traits->latchLine);
    }
    HvPulseWr(st);
    HvWaitTicks(waitTicks);
    if (!progressFirst) ShowRunProgress(a);
    FlushCommands();
  }
}

namespace {

void HvWriteEepromByte(const HvState& st, int32_t address, uint8_t value) {
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  HvLineLow(st, HvLineBs1);
  HvLoadCommand(st, AvrCmdWriteEeprom);
  HvLoadAddress(st, static_cast<uint8_t>(address));
  if (st.traits->eepromWriteHighAlways || st.chip.dataLast > 255) {
    HvLineHigh(st, HvLineBs1);
    HvLoadAddress(st, static_cast<uint8_t>(address >> 8));
    // BS1 goes low again because the data byte is loaded as a low byte.
    HvLineLow(st, HvLineBs1);
  }
  HvLoadData(st, value);
  HvPulseWr(st);
  HvWaitTicks(3);
}

}  // namespace

void HvWriteEepromBytes(HvState& st, bool progress) {
  const uint8_t* window = st.buffer + st.chip.codeSize;
  for (int32_t a = 0; a <= st.chip.dataLast; ++a) {
    HvWriteEepromByte(st, a, window[a]);
    // The commands are flushed after indexes 0, 256, 512 and so on. With dataLast 511 the bytes
    // from 257 on are still queued when the loop ends, which is why a last flush follows.
    if ((a & 0xFF) != 0) continue;
    if (progress) ShowRunProgress(a);
    FlushCommands();
  }
  FlushCommands();
}

// Only starts the erase. The caller queues the wait and must keep the supplies on until it is
// over, as HvChipEraseCycle does.
void HvChipErase(const HvState& st) {
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  HvLoadCommand(st, AvrCmdChipErase);
  HvPulseWr(st);
}

// The bus direction is not set here: the programmer must already be driving the bus, as it is
// after HvEnterAfterSupplies. The wait is included, so the caller may switch off directly
// afterwards.
void HvWriteByteCommand(const HvState& st, uint8_t command, uint8_t value) {
  HvLineHigh(st, HvLineOe);
  HvLineLow(st, HvLineBs1);
  HvLoadCommand(st, command);
  HvLoadData(st, value);
  HvPulseWr(st);
  HvWaitProgram(st);
}

void HvFuseWrite(const HvState& st, uint8_t value, std::initializer_list<LineLevel> select) {
  HvLoadCommand(st, AvrCmdWriteFuse);
  HvLoadData(st, value);
  // These levels choose which fuse byte the WR pulse programs, so they are set after the data load
  // and before the pulse. They are not put back afterwards.
  for (const LineLevel& level : select) HvSetLine(st, level.line, level.high);
  HvPulseWr(st);
}

void HvFuseWriteCycleBody(const HvState& st, uint8_t value, std::initializer_list<LineLevel> select) {
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  HvFuseWrite(st, value, select);
  HvWaitProgram(st);
  HvLineLow(st, HvLineOe);
}

// Takes one sample for each entry of `selects`, so replyBuffer[0] belongs to the first entry, [1]
// to the second and so on. The supplies are routed off here too, so a caller that wants more from
// the chip must enter again.
void HvReadFuseBytes(const HvState& st, std::initializer_list<FuseSelect> selects, bool selectFirst,
                     bool bs2AgainAfterCommand) {
  const uint8_t bs2 = st.traits->bs2Line;
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  HvLineLow(st, HvLineBs1);
  HvLineLow(st, bs2);
  HvLoadCommand(st, AvrCmdReadFuseLock);
  HvLineLow(st, HvLineBs1);
  if (bs2AgainAfterCommand) HvLineLow(st, bs2);
  HvLineLow(st, HvLineOe);
  HvSetBusRead(st, true);
  bool first = true;
  for (const FuseSelect& select : selects) {
    // Without `selectFirst` the levels in the first entry are ignored: that sample is taken with
    // BS1 and BS2 low, as set above.
    if (!first || selectFirst) {
      HvSetLine(st, HvLineBs1, select.bs1);
      HvSetLine(st, bs2, select.bs2);
    }
    first = false;
    FlushCommands();
    HvSampleBus();
  }
  HvLineHigh(st, HvLineOe);
  HvPowerOff();
  ReadReply64(replyBuffer);
}

// `readByte` must queue exactly one sample a call, as the first three reply bytes become chipId.
void HvReadSignature(const HvState& st, void (*readByte)(const HvState& st, int32_t index)) {
  for (int32_t i = 0; i < 3; ++i) readByte(st, i);
  HvPowerOff();
  ReadReply64(replyBuffer);
  std::copy_n(replyBuffer, 3, chipId);
}

// Each byte gets its own entry and power-off, while the samples collect into one reply fetched at
// the end. `count` must therefore stay within the 64 bytes of a reply. When an entry fails, the
// function returns before fetching a reply.
bool HvReadCalibrationCycles(HvState& st, int32_t count, bool flushBeforeSample) {
  for (int32_t i = 0; i < count; ++i) {
    if (!st.traits->enter(st)) return false;
    HvReadCalibrationByte(st, i, flushBeforeSample);
    HvPowerOff();
  }
  ReadReply64(replyBuffer);
  return true;
}

void HvCopyCalibration(HvState& st, uint8_t value, int32_t targetWord, const char* name) {
  const int64_t target = st.record[targetWord];
  // Address 0 also means not used. The separate test for the grid's default matters only for areas
  // large enough to reach 0x0FFFFF; on smaller chips the range test already refuses it.
  if (target <= 0 || target > int64_t{st.chip.codeLast} + st.chip.dataLast || target == kCalibrationNotUsed) return;
  st.buffer[target] = value;
  if (name == nullptr) {
    LogLine(FormatText("Copied calibration to buffer:0x%05X", static_cast<unsigned>(target)));
  } else {
    LogLine(FormatText("Copied calibration %s to buffer:0x%05X", name, static_cast<unsigned>(target)));
  }
}

// The first entry writes nothing; it serves to change VCC, where 0 leaves the voltage alone, and
// to check the power. The lock byte is written after the second entry only.
void HvLockTwice(HvState& st, uint8_t lockByte, int32_t vccAfterFirstEntry) {
  if (!st.traits->enter(st)) return;
  if (vccAfterFirstEntry != 0) SetVccVoltage(vccAfterFirstEntry);
  if (!CheckPowerGood()) return;
  if (!HvEnterAgain(st) || !CheckPowerGood()) return;
  HvWriteByteCommand(st, AvrCmdWriteLock, lockByte);
  HvPowerOff();
}

// For a second entry while the supplies of the first may still be on: a failure here routes them
// off before giving up.
bool HvEnterAgain(HvState& st) {
  if (st.traits->enter(st)) return true;
  HvPowerOff();
  return false;
}

// The power check runs only after a successful entry, when the supplies are on and there is
// something to measure.
bool HvEnterChecked(HvState& st) { return st.traits->enter(st) && CheckPowerGood(); }

void HvBlankCheck(HvState& st) {
  if (HvEnterChecked(st)) HvCompareFlash(st, 64, 64, nullptr);
}

void HvVerify(HvState& st) {
  if (HvEnterChecked(st)) HvCompareFlash(st, 32, 32, st.buffer);
}

void HvRead(HvState& st) {
  if (HvEnterChecked(st)) HvReadFlash(st);
}

void HvReadData(HvState& st) {
  if (HvEnterChecked(st)) HvReadEeprom(st, 1, st.chip.dataLast);
}

void HvChipEraseCycle(HvState& st, uint8_t waitOpcode, int32_t waitCount) {
  if (!st.traits->enter(st)) return;
  RouteVppToPin(st.chip.vppPin);
  if (!CheckPowerGood()) return;
  HvChipErase(st);
  // These waits are queued ahead of the power-off, so the chip keeps its supplies while it erases.
  for (int32_t i = 0; i < waitCount; ++i) PutCommandByte(waitOpcode);
  HvPowerOff();
}

// A finished run does not prove the contents, as no byte is read back; HvVerify does that
// comparison.
void HvWriteFlash(HvState& st, int32_t waitTicks) {
  if (!HvEnterChecked(st)) return;
  HvWriteFlashPages(st, waitTicks);
  HvPowerOff();
}

void HvLock(HvState& st, uint8_t lockByte) {
  if (!HvEnterChecked(st)) return;
  HvWriteByteCommand(st, AvrCmdWriteLock, lockByte);
  HvPowerOff();
}

void HvReadId(HvState& st, bool powerCheck) {
  if (!st.traits->enter(st)) return;
  if (powerCheck && !CheckPowerGood()) return;
  HvReadSignature(st, HvReadSignatureByte);
  LogLine(FormatText("ID: %02x,%02x,%02x", chipId[0], chipId[1], chipId[2]));
}

void HvWriteDataBytes(HvState& st, bool progress) {
  if (!HvEnterChecked(st)) return;
  HvWriteEepromBytes(st, progress);
  if (progress) ShowRunProgress(st.chip.dataLast);
  HvPowerOff();
}

// Modes 1 and 2 each set one bit, and mode 3 sets both: 0x04 | 0x02 = 0x06. Any other mode, 0
// included, gives 0x00.
uint8_t HvLockByteOfMode(uint32_t mode) {
  switch (mode) {
    case 1:
      return 0x04;
    case 2:
      return 0x02;
    case 3:
      return 0x06;
    default:
      return 0x00;
  }
}

// ---------------------------------------------------------------- packages

const HvPackage* FindHvPackage(std::span<const HvPackage> packages, int32_t pkg) {
  // Read once, so the whole search judges every row by the same model.
  const bool newer = modelCode.load() >= ModelQel7720;
  for (const HvPackage& package : packages) {
    if (package.pkg != pkg) continue;
    if (package.models == HvModels::Qel7720On && !newer) continue;
    if (package.models == HvModels::BeforeQel7720 && newer) continue;
    // The first row that fits wins, so the order of the table matters when a package number
    // appears more than once. Without a match the caller gets null.
    return &package;
  }
  return nullptr;
}

void ApplyHvPackagePins(HvChip& chip, const HvPackage& package) {
  // A VPP pin of 0 marks a package without pins of its own. The pins and the contact mask then
  // stay as the chip has them, since they are only replaced as a set.
  if (package.vppPin == 0) return;
  chip.vppPin = package.vppPin;
  chip.vccPin = package.vccPin;
  chip.gndPin = package.gndPin;
  chip.contactMask = package.contactMask;
}

namespace {

void ShowPlacement(const HvPackage& package) {
  switch (package.placement) {
    case HvPlacement::None:
      break;
    case HvPlacement::Dip:
      ShowDipPlacement(package.placementArg);
      break;
    case HvPlacement::ByCode:
      ShowPlacementByCode(package.placementArg);
      break;
    case HvPlacement::RotatedDip40:
      ShowSocketPlacement(1, 40, 0, 1);
      break;
    case HvPlacement::Picture:
      ShowPlacementPicture("P44.bmp");
      break;
  }
}

}  // namespace

// The trait of the package decides whether the placement is shown before or after the design is
// loaded; it is shown once either way. A null design loads nothing.
void ShowHvPackage(const HvPackage& package) {
  if (package.designAfterPlacement) ShowPlacement(package);
  if (package.design != nullptr) LoadFpgaBitstream(package.design);
  if (!package.designAfterPlacement) ShowPlacement(package);
}

// The keys give sizes while the chip keeps last indexes: "len=" 4096 makes codeLast 4095. A value
// of 0 or below leaves the row's value in place, so "ee=" 0 does not remove the EEPROM.
void ApplyHvSizeKeys(HvChip& chip) {
  if (const int32_t len = GetDeviceParam("len="); len > 0) chip.codeLast = len - 1;
  if (const int32_t fps = GetDeviceParam("fps="); fps > 0) chip.flashPage = fps;
  if (const int32_t ee = GetDeviceParam("ee="); ee > 0) chip.dataLast = ee - 1;
  if (const int32_t eps = GetDeviceParam("eps="); eps > 0) chip.eepromPage = eps;
}

HvChip HvChipInPackage(const HvPackageRow& row, const HvPackage& package) {
  HvChip chip{.vppPin = row.vppPin,
              .vccPin = row.vccPin,
              .gndPin = row.gndPin,
              .codeLast = row.codeLast,
              .dataLast = row.dataLast,
              .flashPage = row.flashPage,
              .eepromPage = row.eepromPage,
              .contactMask = row.contactMask};
  ApplyHvPackagePins(chip, package);
  ApplyHvSizeKeys(chip);
  // Derived last, because "len=" may just have changed codeLast. The EEPROM window starts at this
  // offset, so a stale value would shift it.
  chip.codeSize = chip.codeLast + 1;
  return chip;
}

// ---------------------------------------------------------------- binding

void HvFillDeviceOut(uint32_t* words, const HvChip& chip) {
  FillDeviceOut(words, {.lastAddress = chip.codeLast,
                        .dataStart = chip.codeLast + 1,
                        .dataLength = EepromWindowLength(chip.dataLast),
                        .gndPin = chip.gndPin,
                        .contactMask = chip.contactMask});
}

// Each area needs its own size plus one block or page, whichever is larger, because transfers run
// in whole units. With codeLast 2047 and pages of 32 the code needs 2048 + 64 = 2112 bytes. The
// 64-bit sums keep a huge "len=" or "ee=" from overflowing.
bool HvAreasFit(const HvChip& chip) {
  if (chip.codeLast < 0 || chip.dataLast < 0) return false;
  const int64_t codeSpan = int64_t{chip.codeLast} + 1 + std::max(kBlockBytes, chip.flashPage);
  const int64_t dataSpan = int64_t{chip.dataLast} + 1 + std::max(kBlockBytes, chip.eepromPage);
  return BufferWindowFits(0, codeSpan) && BufferWindowFits(int64_t{chip.codeLast} + 1, dataSpan);
}

}  // namespace avr
