/*
 * Interprets the constant step tables of a module: RunSteps takes a list in order, RunStep turns
 * one entry into a pin, supply, bus, reply or log call, and a false result travels up through
 * nested lists to end the whole sequence. RunStepOperation frames a block loop with such lists,
 * and RunLoop pairs WalkBlocks, which chooses the addresses, with a read, compare or write of each
 * block. Reads for comparing and identification share replyBuffer, so a step that uses reply bytes
 * has to come before the next read overwrites them.
 */
#include "modules/mcs51/parallel/parallel_steps.h"

#include <functional>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"

namespace mcs51 {

namespace parallel {

namespace {

// An index outside the reply buffer yields 0, so a table can use a negative index as a filler for
// a byte the chip does not supply.
uint8_t ReplyByte(int32_t index) { return index >= 0 && index < kReplyBufferSize ? replyBuffer[index] : 0; }

// A negative waitOpcode queues no wait between the two edges; a count of 0 queues nothing at all.
void QueuePulses(int32_t count, int32_t waitOpcode) {
  for (int32_t i = 0; i < count; ++i) {
    SetPinLow(kPinAleProg);
    if (waitOpcode >= 0) PutCommandByte(static_cast<uint8_t>(waitOpcode));
    SetPinHigh(kPinAleProg);
  }
}

// A step built without sub-steps has a null pointer and count 0, which gives an empty list, so a
// plain PowerCheck or Call simply ends the sequence on failure.
std::span<const Step> SubSteps(const Step& step) { return {step.sub, step.subCount}; }

// Bit 0 is the lowest: with the word at 0x06, bit 1 gives true and bit 0 gives false.
bool OptionBit(const ParallelState& st, int32_t word, int32_t bit) { return ((st.record[word] >> bit) & 1) != 0; }

// A step that can end the sequence returns false then.
bool RunStep(ParallelState& st, const Step& step) {
  switch (step.kind) {
    case StepKind::PinHigh:
      SetPinHigh(step.a);
      break;
    case StepKind::PinLow:
      SetPinLow(step.a);
      break;
    case StepKind::VccPinLow:
      SetPinLow(vccPin);
      break;
    case StepKind::VppPinLow:
      SetPinLow(vppPin);
      break;
    case StepKind::Release:
      ReleasePin(step.a, 1);
      break;
    case StepKind::Drive:
      ReleasePin(step.a, 0);
      break;
    case StepKind::AllPins:
      SetAllPins(step.a);
      break;
    case StepKind::DisableDrivers:
      DisablePinDrivers();
      break;
    case StepKind::Mode:
      if (step.a != 0) ReleasePin(step.a, 1);
      SetMode(st, step.text);
      break;
    case StepKind::Levels:
      SetPinLevels(step.list, step.text);
      break;
    case StepKind::BusMode:
      SetBusMode(static_cast<uint8_t>(step.a));
      break;
    case StepKind::Address:
      SetAddress(st, step.a);
      break;
    case StepKind::NextAddress:
      NextAddress(st);
      break;
    case StepKind::Port:
      PutPortCommand(static_cast<uint8_t>(step.a), static_cast<uint8_t>(step.b));
      break;
    case StepKind::BusPut:
      PutDataBus(static_cast<uint8_t>(step.a));
      break;
    case StepKind::BusSample:
      SampleDataBus();
      break;
    case StepKind::Wait:
      for (int32_t i = 0; i < step.b; ++i) PutCommandByte(static_cast<uint8_t>(step.a));
      break;
    case StepKind::Flush:
      FlushCommands();
      break;
    case StepKind::Gnd:
      RouteGndToPin(gndPin);
      break;
    case StepKind::VccOn:
      RouteVccToPin(vccPin);
      break;
    case StepKind::VccOff:
      RouteVccToPin(0);
      break;
    case StepKind::VppOn:
      RouteVppToPin(vppPin);
      break;
    case StepKind::VppOff:
      RouteVppToPin(0);
      break;
    case StepKind::Clock:
      RouteClockToPin(step.a);
      break;
    case StepKind::VppLevel:
      SetVppVoltage(step.a);
      break;
    case StepKind::VccLevel:
      SetVccVoltage(step.a);
      break;
    case StepKind::VppTestPin:
      SetVppTestPin(step.a);
      break;
    case StepKind::PowerCheck:
      if (CheckPowerGood()) break;
      // The result of these closing steps is dropped because the sequence ends either way.
      // Supplies that must go off after a failed check have to be switched here, since the
      // operation's later lists are not run.
      RunSteps(st, SubSteps(step));
      return false;
    case StepKind::Program:
      ProgramByte(st, static_cast<uint8_t>(step.a));
      break;
    case StepKind::ProgramWord:
      ProgramByte(st, static_cast<uint8_t>(st.record[step.a] & 0xFF));
      break;
    case StepKind::Pulses:
      QueuePulses(step.a, step.b);
      break;
    case StepKind::RowPulses:
      QueuePulses(st.row->pulses, step.b);
      break;
    case StepKind::Progress:
      ShowRunProgress(step.a);
      break;
    case StepKind::ProgressPart:
      // The integer division comes first, so the remainder is lost before the multiplication:
      // 0x1FFF with b = 4 and a = 3 shows 2047 * 3 = 6141. b must not be 0.
      ShowRunProgress(st.lastAddress / step.b * step.a);
      break;
    case StepKind::Reply256:
      ReadReply256(replyBuffer + step.a);
      break;
    case StepKind::Reply64:
      ReadReply64(replyBuffer + step.a);
      break;
    case StepKind::TakeId:
      // At most three bytes are taken; a shorter list leaves the remaining chipId bytes as they
      // were.
      for (size_t i = 0; i < step.list.size() && i < 3; ++i) chipId[i] = ReplyByte(step.list[i]);
      break;
    case StepKind::LogId:
      LogLine(FormatText(step.text, chipId[0], chipId[1], chipId[2]));
      break;
    case StepKind::LogReply: {
      // All four values are passed to the format, and those the list does not name stay 0.
      uint8_t bytes[4] = {};
      for (size_t i = 0; i < step.list.size() && i < 4; ++i) bytes[i] = ReplyByte(step.list[i]);
      LogLine(FormatText(step.text, bytes[0], bytes[1], bytes[2], bytes[3]));
      break;
    }
    case StepKind::ReplyToWord:
      // Replaces the whole option word with a value from 0 to 255, which later IfSet, IfClear and
      // ProgramWord steps on that word then use.
      st.record[step.a] = ReplyByte(step.b);
      break;
    case StepKind::ClearError:
      errorFlag = 0;
      break;
    case StepKind::Run:
      return RunSteps(st, SubSteps(step));
    case StepKind::IfSet:
      // A condition that is not met counts as success and the sequence goes on; when it is met, a
      // sub-step that ends its list ends the outer sequence too.
      return !OptionBit(st, step.a, step.b) || RunSteps(st, SubSteps(step));
    case StepKind::IfClear:
      return OptionBit(st, step.a, step.b) || RunSteps(st, SubSteps(step));
    case StepKind::Call:
      if (step.hook(st)) break;
      RunSteps(st, SubSteps(step));
      return false;
  }
  return true;
}

// The block addresses of the row's walk, each handed to `block` (false stops
// the walk); the operation's secondBank steps run before bank 1.
bool WalkBlocks(ParallelState& st, const StepOperation& op, int32_t size,
                const std::function<bool(int32_t start, int32_t count)>& block) {
  const StepSequences& q = *st.traits->steps;
  switch (q.walk) {
    case BlockWalk::CodeArea:
      for (int32_t start = 0; start <= st.lastAddress; start += size) {
        if (!block(start, PageBytes(start, st.lastAddress, size))) return false;
      }
      return true;
    case BlockWalk::TwoBlocks:
      for (int32_t start = 0; start < 0xFFFF; start += size) {
        // The jump happens once start has passed the first block: with lastAddress 0x3FFF and
        // secondStart 0x8000, 0x3F00 is followed by 0x8000 instead of 0x4000. A secondStart of 0
        // never satisfies the test, so the walk then runs straight through.
        if (start > st.lastAddress && start < st.row->secondStart) start = st.row->secondStart;
        if (!block(start, size)) return false;
      }
      return true;
    case BlockWalk::BankedBoot:
      for (int32_t start = 0; start < 0x11FFF; start += size) {
        // Both block sizes, 256 and 64, divide 0x10000, so start meets this value exactly once.
        // The bank must be switched before the block is handed on, because its chip address starts
        // again at 0.
        if (start == 0x10000 && !RunSteps(st, op.secondBank)) return false;
        if (!block(start, size)) return false;
      }
      return true;
  }
  return true;
}

// One block read into `target`: a 256-byte block reply, or 64 samples.
void ReadBlock(ParallelState& st, int32_t start, uint8_t* target) {
  const StepSequences& q = *st.traits->steps;
  // Only the low 16 bits go to the chip, so buffer address 0x11F00 becomes chip address 0x1F00 in
  // the second bank.
  SetAddress(st, start & 0xFFFF);
  if (q.sample.empty()) {
    ReadReply256(target);
    return;
  }
  // Each sample is taken before the address moves on, and the 64 samples are collected as one
  // reply after the loop.
  for (int32_t i = 0; i < 64; ++i) {
    RunSteps(st, q.sample);
    NextAddress(st);
  }
  ReadReply64(target);
}

// False at the first byte that differs, recorded and shown.
bool CompareBlock(ParallelState& st, int32_t start, int32_t count, const uint8_t* expected) {
  ReadBlock(st, start, replyBuffer);
  // A null expected pointer asks for the comparison with 0xFF. at is relative to the block, so a
  // difference at index 5 of block 0x0200 is recorded as 0x0205.
  const int32_t at = FirstMismatch(replyBuffer, expected != nullptr ? expected + start : nullptr, count);
  if (at < 0) return true;
  RecordMismatch(start + at, replyBuffer[at]);
  ShowRunProgress(errorAddress);
  return false;
}

// The buffer is indexed with the full start while the chip gets its low 16 bits, which keeps the
// two banks apart in the buffer. Setting the address in whole here lets the steps within the page
// use NextAddress.
void WriteBlock(ParallelState& st, int32_t start) {
  SetAddress(st, start & 0xFFFF);
  for (int32_t i = 0; i < kPageSize; ++i) {
    ProgramByte(st, st.buffer[start + i]);
    NextAddress(st);
  }
  FlushCommands();
}

bool RunLoop(ParallelState& st, const StepOperation& op) {
  const StepSequences& q = *st.traits->steps;
  // Writing goes by whole pages even when the module reads by sample; only reads and compares then
  // drop to 64 bytes, the size of one sample reply.
  const int32_t size = op.loop == BlockLoop::Write || q.sample.empty() ? kPageSize : 64;
  return WalkBlocks(st, op, size, [&](int32_t start, int32_t count) {
    // The default mask of -1 shows the address unchanged; a mask of 0xFFFF would show 0x10000 as
    // 0.
    ShowRunProgress(start & q.progressMask);
    switch (op.loop) {
      case BlockLoop::Read:
        ReadBlock(st, start, st.buffer + start);
        return true;
      case BlockLoop::CompareBlank:
        return CompareBlock(st, start, count, nullptr);
      case BlockLoop::CompareBuffer:
        return CompareBlock(st, start, count, st.buffer);
      case BlockLoop::Write:
        WriteBlock(st, start);
        return true;
      case BlockLoop::None:
        break;
    }
    return true;
  });
}

}  // namespace

bool RunSteps(ParallelState& st, std::span<const Step> steps) {
  for (const Step& step : steps) {
    if (!RunStep(st, step)) return false;
  }
  return true;
}

// A false from the first list skips everything else, including the mismatch list. A false from the
// loop, whether from a differing byte or from the second-bank steps, runs mismatch in place of
// after, so each of the two lists must do its own switching off.
void RunStepOperation(ParallelState& st, const StepOperation& op) {
  if (!RunSteps(st, op.before)) return;
  if (op.loop != BlockLoop::None && !RunLoop(st, op)) {
    RunSteps(st, op.mismatch);
    return;
  }
  RunSteps(st, op.after);
}

bool IdentifyBySteps(ParallelState& st) { return RunSteps(st, st.traits->steps->identify); }

// The value goes on the bus first so that the pulse steps find it there. These steps must not
// contain Program or ProgramWord when this function is the row's programByte, as ProgramByte would
// call back into it without end.
void ProgramByteBySteps(ParallelState& st, uint8_t value) {
  PutDataBus(value);
  RunSteps(st, st.traits->steps->programByte);
}

// The handlers need traits->steps to be set. An operation the table leaves out has empty lists and
// no loop, so its handler does nothing.
void StepErase(ParallelState& st) { RunStepOperation(st, st.traits->steps->erase); }
void StepBlank(ParallelState& st) { RunStepOperation(st, st.traits->steps->blank); }
void StepWrite(ParallelState& st) { RunStepOperation(st, st.traits->steps->write); }
void StepVerify(ParallelState& st) { RunStepOperation(st, st.traits->steps->verify); }
void StepWriteConfig(ParallelState& st) { RunStepOperation(st, st.traits->steps->writeConfig); }
void StepLock(ParallelState& st) { RunStepOperation(st, st.traits->steps->lock); }
void StepRead(ParallelState& st) { RunStepOperation(st, st.traits->steps->read); }
void StepReadId(ParallelState& st) { RunStepOperation(st, st.traits->steps->readId); }
void StepReadConfig(ParallelState& st) { RunStepOperation(st, st.traits->steps->readConfig); }

}  // namespace parallel

}  // namespace mcs51
