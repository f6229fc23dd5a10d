/*
 * Drives PIC18 chips over their serial programming interface, with the differences between chip
 * families held in a Pic18Traits table. Init picks the package, works out the area limits and
 * loads the design; each handler then checks the chip ID, enters program mode, queues transfers
 * and switches the supplies off. Transfers are table commands or core instructions that the chip
 * executes itself, which is how the table pointer and the data EEPROM registers are set.
 * LineOperand is high while sending and low while reading. The ID check powers the chip down, so
 * program mode must be entered again after it.
 */
#include "modules/pic/pic18_engine.h"

#include <algorithm>
#include <string>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic_programming.h"

namespace pic {

namespace pic18 {

namespace {

constexpr const char* kIspConnection[] = {
    "3----RB6(CLK)", "9----RB7(DATA)", "4----VDD(3.3~5V)", "8----MCLR(12.5V)", "2----VSS(GND)", "end",
};

constexpr int32_t kWriteVcc = 5000;

void TransferWaits(const Pic18State& st) {
  for (int32_t k = 0; k < st.traits->transferWait.count; ++k) PutCommandByte(st.traits->transferWait.command);
}

// The data window of the flash chips: the old one at 0x4200 while the code stays
// below it; else after the code, and never below 64 KiB.
int32_t DataWindowStart(const Pic18Traits& traits, int32_t codeLast) {
  // A last code index of 0x3FFF gives 0x4200. 0x7FFF is no longer below 0x4200 and gives 0x10000,
  // and 0x1FFFF gives 0x20000. With dataAlwaysPast64K the first case also gives 0x10000.
  if (!traits.dataAlwaysPast64K && codeLast < kOldDataStart) return kOldDataStart;
  return codeLast > 0xFFFF ? codeLast + 1 : 0x10000;
}

// The bytes the data operations touch: the window's whole 64-byte blocks.
int64_t DataBlockBytes(int32_t eeLast) { return eeLast < 0 ? 0 : (int64_t{eeLast} / kBlockBytes + 1) * kBlockBytes; }

// The blocks of 64 bytes from the table pointer on, offsets 0 .. last; `check`
// sees each reply and returns false to stop.
template <typename Check>
void ReadBlocks(const Pic18State& st, int32_t last, Check check) {
  // Every pass queues 64 reads, which fill exactly one reply, so a block is read whole even if
  // `last` falls inside it. The table pointer is not set again between blocks, because each table
  // read moves it on. A negative `last` reads nothing.
  for (int32_t offset = 0; offset <= last; offset += kBlockBytes) {
    ShowRunProgress(offset);
    for (int32_t k = 0; k < kBlockBytes; ++k) ReadByte(st, Pic18TableRead);
    ReadReply64(replyBuffer);
    if (!check(offset)) return;
  }
}

// DEVID1 and DEVID2 into chipId; false when the power check failed (chipId as it was).
bool ReadDeviceId(const Pic18State& st) {
  // Members with readingLevelFirst keep whatever level the caller has left.
  if (!st.traits->readingLevelFirst) SetReadingLevel(st);
  EnterProgramMode(st);
  if (!CheckPowerGood()) return false;
  SetTablePointer(st, kDeviceId);
  // SetTablePointer leaves this line high for its instructions; the reads need it low.
  SetControlLineLow(LineOperand);
  ReadByte(st, Pic18TableRead);
  ReadByte(st, Pic18TableRead);
  ReadReply64(replyBuffer);
  // The replies are already in replyBuffer, so the chip can lose power here. A caller that goes on
  // must call EnterProgramMode again.
  SuppliesOff();
  chipId[0] = replyBuffer[0];
  chipId[1] = replyBuffer[1];
  return true;
}

// The reading level where the module sets it before the ID check.
void ReadingLevelBeforeCheck(const Pic18State& st) {
  if (st.traits->operationsSetLevels && st.traits->readingLevelFirst) SetReadingLevel(st);
}
// Still needed although ReadDeviceId sets the same level, because CheckId can succeed without
// reading the ID at all.
void ReadingLevelAfterCheck(const Pic18State& st) {
  if (st.traits->operationsSetLevels && !st.traits->readingLevelFirst) SetReadingLevel(st);
}
// Blank and read configuration set it after the ID check on every member that sets levels.
void ReadingLevelAlwaysAfterCheck(const Pic18State& st) {
  if (st.traits->operationsSetLevels) SetReadingLevel(st);
}
// Handlers call this after CheckId, since the ID read may have left VCC at the reading level.
void WriteLevel(const Pic18State& st) {
  if (st.traits->operationsSetLevels) SetVccVoltage(kWriteVcc);
}

// The eight ID locations, one programming cycle of their own; they are
// programmed 0xFF (left erased). False when the power check failed.
bool WriteIdLocations(const Pic18State& st) {
  EnterProgramMode(st);
  if (!CheckPowerGood()) return false;
  SetControlLineHigh(LineOperand);
  // SinglePanelWrites needs configuration access for its own write and clears CFGS when done, so
  // the ID locations are written with EEPGD set and CFGS clear.
  SendCores(st, {InsSetEepgd, InsSetCfgs});
  SinglePanelWrites(st);
  SetTablePointer(st, kIdLocations);
  // Three word writes that advance the pointer and a fourth that starts programming make 3 * 2 + 2
  // = 8 bytes, programmed together during one hold.
  for (int32_t k = 0; k < 3; ++k) SendCommand(st, Pic18TableWriteNext, 0xFF, 0xFF);
  SendCommand(st, Pic18TableWriteProgram, 0xFF, 0xFF);
  ProgramHold(st);
  SuppliesOff();
  return true;
}

}  // namespace

// ---------------------------------------------------------------- init and emitter

const Pic18Package* FindPic18Package(std::span<const Pic18Package> packages, int32_t key) {
  for (const Pic18Package& package : packages) {
    if (package.key == key) return &package;
  }
  return nullptr;
}

// Keeps a pointer to the row, so the package table must outlive the state. Key 0 is the in-circuit
// connection and shows its wiring list; a row with neither a placement code nor a picture shows
// nothing. The design is loaded before any pin is routed through it.
void BindPackage(Pic18State& st, const Pic18Package& package) {
  st.package = &package;
  if (package.key == 0) {
    ShowIspConnection(kIspConnection);
  } else if (package.placementCode != 0) {
    ShowPlacementByCode(package.placementCode);
  } else if (package.picture != nullptr) {
    ShowPlacementPicture(package.picture);
  }
  LoadFpgaBitstream(package.bitFile);
  RouteVppToPin(0);
  RouteGndToPin(package.gndPin);
}

// Needs codeLast, eeLast and dataStart already set. Both areas are measured in whole 64-byte
// blocks because the reads store whole blocks: an eeLast of 99 needs (99 / 64 + 1) * 64 = 128
// bytes. A negative last index means there is no such area.
bool AreasFit(const Pic18State& st) {
  return (st.codeLast < 0 || BlockReadsFit(st.codeLast, kBlockBytes)) &&
         BufferWindowFits(st.dataStart, DataBlockBytes(st.eeLast));
}

InitResult Pic18FlashInit(Pic18State& st, const Pic18Traits& traits) {
  if (SubTypeRowAt(kPic18Rows, selectedSubType) == nullptr) return InitResult::Refused;
  st.traits = &traits;
  if (!AreaLastIndex("ee=", st.eeLast) || !AreaLastIndex("fla=", st.codeLast)) return InitResult::Refused;
  st.holdCount = GetDeviceParam("dly=");
  st.isp = GetDeviceParam("isp=") != 0;
  const int32_t key = GetDeviceParam("pkg=");
  // In-circuit use overrides "pkg=" and takes row 0. Without it a key of 0 finds no package and is
  // refused, so row 0 cannot be reached by "pkg=" alone.
  const Pic18Package* package =
      st.isp ? FindPic18Package(traits.packages, 0) : key != 0 ? FindPic18Package(traits.packages, key) : nullptr;
  st.dataStart = DataWindowStart(traits, st.codeLast);
  if (package == nullptr || !AreasFit(st)) return InitResult::Refused;
  st.contactMask = package->contactMask;
  const int32_t vcc = GetDeviceParam("vcc=");
  // A level fixed by the traits wins over "vcc=", and 4400 applies when neither gives one.
  st.readingVcc = traits.readingVcc != 0 ? traits.readingVcc : vcc != 0 ? vcc : 4400;
  BindPackage(st, *package);
  SetVccVoltage(st.readingVcc);
  SetVppVoltage(traits.vppLevel);
  return InitResult::Bound;
}

void Pic18Describe(Pic18State& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.codeLast,
                        .dataStart = st.dataStart,
                        .dataLength = std::max(st.eeLast + 1, 0),
                        .gndPin = st.package->gndPin,
                        .contactMask = st.contactMask});
  EmitOptionScript(lines, st.traits->generalLines, st.traits->configGroups, ConfigGroupOfDevice());
}

// ---------------------------------------------------------------- steps

void SendCommand(const Pic18State& st, uint8_t command, uint8_t high, uint8_t low) {
  // The ports change only while LineStart is low; its rising edge starts the transfer. Nothing
  // polls for the end, so the waits from the traits must outlast the transfer before the line
  // drops again.
  SetControlLineLow(LineStart);
  PutPortCommand(0, command);
  PutPortCommand(1, low);
  PutPortCommand(3, high);
  SetControlLineHigh(LineStart);
  TransferWaits(st);
  SetControlLineLow(LineStart);
}

void SendCore(const Pic18State& st, uint16_t instruction) {
  SendCommand(st, Pic18Core, static_cast<uint8_t>(instruction >> 8), static_cast<uint8_t>(instruction));
}

void SendCores(const Pic18State& st, std::initializer_list<uint16_t> instructions) {
  for (uint16_t instruction : instructions) SendCore(st, instruction);
}

// Only queues the sample: the byte arrives with the next ReadReply64, in the order of the reads.
// The pins are sampled before LineStart falls, and the caller must have LineOperand low.
void ReadByte(const Pic18State& st, uint8_t command) {
  SetControlLineLow(LineStart);
  PutPortCommand(0, command);
  SetControlLineHigh(LineStart);
  TransferWaits(st);
  PutCommandByte(CmdSamplePins);
  SetControlLineLow(LineStart);
}

// Loads the pointer byte by byte through W, so W is overwritten: 0x300006 goes out as 0x30, 0x00,
// 0x06. LineOperand stays high afterwards, and a caller about to read has to lower it.
void SetTablePointer(const Pic18State& st, uint32_t address) {
  SetControlLineHigh(LineOperand);
  SendCores(st, {MovLw(address >> 16), InsMovwfTblptrU, MovLw(address >> 8), InsMovwfTblptrH, MovLw(address),
                 InsMovwfTblptrL});
}

// LineHold stays high for holdCount ticks, the "dly=" value, and that is the programming time of
// the write sent just before. It must drop before LineStart does; the traits choose whether a
// single NOP command or a 50 us wait ends the step.
void ProgramHold(const Pic18State& st) {
  SetControlLineHigh(LineHold);
  SetControlLineLow(LineStart);
  PutPortCommand(0, 0);
  PutPortCommand(1, 0);
  PutPortCommand(3, 0);
  SetControlLineHigh(LineStart);
  QueueDelayTicks(st.holdCount);
  SetControlLineLow(LineHold);
  if (st.traits->holdEndsWithNop) {
    SetControlLineLow(LineStart);
    PutCommandByte(CmdNop);
  } else {
    PutCommandByte(CmdWait50us);
    SetControlLineLow(LineStart);
  }
}

// VCC is removed for 10 ms first, so the chip starts from power-down whatever the previous
// operation left. The control lines are brought to their idle levels before power returns, and VCC
// comes up before VPP. Clearing errorFlag drops any earlier error, so a failed check has to end
// the operation before this is called.
void EnterProgramMode(const Pic18State& st) {
  const Pic18Traits& traits = *st.traits;
  errorFlag = 0;
  RouteVccToPin(0);
  PutCommandByte(CmdWait10ms);
  SetControlLineLow(LineOperand);
  SetControlLineHigh(LineOperand);
  SendCore(st, InsNop);
  SetControlLineLow(LineOperand);
  SetControlLineLow(LineStart);
  SetControlLineLow(LineHold);
  if (traits.entryLowersLine2) SetControlLineLow(LineUnused);
  RouteVccToPin(st.package->vccPin);
  if (traits.waitAfterVcc != 0) PutCommandByte(traits.waitAfterVcc);
  RouteVppToPin(st.package->vppPin);
  if (traits.waitAfterVpp != 0) PutCommandByte(traits.waitAfterVpp);
  if (traits.entryFlushes) FlushCommands();
}

// Writes 0x00 at 0x3C0006. The caller must have LineOperand high and EEPGD and CFGS set; on return
// CFGS is clear, so later table writes no longer address the configuration space.
void SinglePanelWrites(const Pic18State& st) {
  SendCores(st, {MovLw(0x3C), InsMovwfTblptrU, MovLw(0x00), InsMovwfTblptrH, MovLw(0x06), InsMovwfTblptrL});
  SendCommand(st, Pic18TableWrite, 0x00, 0x00);
  SendCores(st, {InsSetEepgd, InsClearCfgs});
}

void SetReadingLevel(const Pic18State& st) { SetVccVoltage(st.readingVcc); }

// False means the handler must stop. In-circuit use reads the ID even when none is expected, and
// refuses only 0xFF, 0xFF, which is what undriven lines read as. In a socket, an expected ID of 0,
// 0 skips the check without powering the chip.
bool CheckId(Pic18State& st) {
  const Pic18Traits& traits = *st.traits;
  if (traits.idCheck == IdCheck::None) return true;
  if (st.isp) {
    if (!ReadDeviceId(st)) return false;
    if (chipId[0] == 0xFF && chipId[1] == 0xFF) return Refuse("Pin connection error! *器件连接错误!");
    return true;
  }
  if (expectedId[0] == 0 && expectedId[1] == 0) return true;
  if (!ReadDeviceId(st)) return false;
  if (traits.idCheck == IdCheck::Present) {
    if (chipId[0] == 0xFF && chipId[1] == 0xFF) return Refuse("Not find chip ID!*芯片没有ID!");
    return true;
  }
  // The low five bits of the first byte are the silicon revision. An expected 0x40 accepts a chip
  // reading 0x47, because 0x47 & 0xE0 = 0x40; an expected byte with revision bits set matches only
  // that exact value.
  const bool sameType = chipId[0] == expectedId[0] || (chipId[0] & 0xE0) == expectedId[0];
  if (sameType && chipId[1] == expectedId[1]) return true;
  return Refuse("Type error!*错误的型号！");
}

// ---------------------------------------------------------------- handlers

void Pic18Erase(Pic18State& st) {
  const Pic18Traits& traits = *st.traits;
  if (traits.eraseChecksId && !CheckId(st)) return;
  WriteLevel(st);
  EnterProgramMode(st);
  SetControlLineHigh(LineOperand);
  const uint16_t code =
      traits.eraseCodes[static_cast<size_t>(ChoiceIndex(st.record, 128, static_cast<int32_t>(traits.eraseCodes.size())))];
  if (traits.eraseWritesBothBytes) {
    // Each byte is sent in both halves of the word, so it reaches its register whether the address
    // is even or odd. A code of 0x3F8F would send 0x3F, 0x3F and then 0x8F, 0x8F.
    const auto high = static_cast<uint8_t>(code >> 8);
    const auto low = static_cast<uint8_t>(code);
    SetTablePointer(st, kEraseHigh);
    SendCommand(st, Pic18TableWrite, high, high);
    SetTablePointer(st, kEraseLow);
    SendCommand(st, Pic18TableWrite, low, low);
  } else {
    SetTablePointer(st, kEraseLow);
    SendCommand(st, Pic18TableWrite, 0x00, static_cast<uint8_t>(code));
  }
  // The erase runs inside the chip during the long wait, so the supplies may go off only after it.
  SendCores(st, {InsNop, InsNop});
  PutCommandByte(CmdWaitLong);
  SuppliesOff();
}

void Pic18Blank(Pic18State& st) {
  if (!CheckId(st)) return;
  ReadingLevelAlwaysAfterCheck(st);
  EnterProgramMode(st);
  SetTablePointer(st, 0);
  SetControlLineLow(LineOperand);
  // Whole blocks are compared, so bytes past codeLast in the final block must be 0xFF too. With no
  // code area (codeLast -1) nothing is read.
  ReadBlocks(st, st.codeLast - 1, [](int32_t offset) {
    for (int32_t i = 0; i < kBlockBytes; ++i) {
      if (replyBuffer[i] == 0xFF) continue;
      ShowRunProgress(offset + i);
      FailAt(offset + i, replyBuffer[i]);
      return false;
    }
    return true;
  });
  ShowRunProgress(-1);
  SuppliesOff();
}

// Read and verify: the reading level where the member sets it, the ID check, the
// program mode, the table pointer at 0 and line 3 low for the reads. False when
// the ID check ended the operation.
namespace {
bool StartCodeReads(Pic18State& st) {
  ReadingLevelBeforeCheck(st);
  if (!CheckId(st)) return false;
  ReadingLevelAfterCheck(st);
  EnterProgramMode(st);
  SetTablePointer(st, 0);
  SetControlLineLow(LineOperand);
  return true;
}
}  // namespace

void Pic18Read(Pic18State& st) {
  if (!StartCodeReads(st)) return;
  // Copies whole blocks, so the buffer is overwritten up to the end of the block holding codeLast;
  // AreasFit has made sure that this fits.
  ReadBlocks(st, st.codeLast, [&st](int32_t offset) {
    std::copy(replyBuffer, replyBuffer + kBlockBytes, st.buffer + offset);
    return true;
  });
  ShowRunProgress(-1);
  SuppliesOff();
  if (st.traits->logsRead) LogLine("OK");
}

void Pic18Verify(Pic18State& st) {
  if (!StartCodeReads(st)) return;
  bool same = true;
  ReadBlocks(st, st.codeLast - 1, [&st, &same](int32_t offset) {
    for (int32_t j = 0; j < kBlockBytes; ++j) {
      if (replyBuffer[j] == st.buffer[offset + j]) continue;
      ShowRunProgress(offset + j);
      FailAt(offset + j, replyBuffer[j]);
      same = false;
      return false;
    }
    return true;
  });
  // After a mismatch the progress display stays at the failing address.
  if (same) ShowRunProgress(-1);
  SuppliesOff();
}

// The ID locations first (a cycle of their own), then the configuration bytes
// 0x300000..0x30000D from the low bytes of configuration words 0..13: each even
// byte as the low byte of a programming write, the odd one after INCF TBLPTRL
// as the high byte.
void Pic18WriteConfig(Pic18State& st) {
  const Pic18Traits& traits = *st.traits;
  if (!CheckId(st)) return;
  WriteLevel(st);
  if (!WriteIdLocations(st)) return;
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  SetControlLineHigh(LineOperand);
  SendCores(st, {InsSetEepgd, InsSetCfgs});
  if (traits.configGoto) SendCores(st, {InsGotoFirst, InsGotoSecond});
  SetTablePointer(st, kConfigBytes);
  uint8_t* cfg = st.work;
  for (int32_t k = 0; k < 14; ++k) cfg[k] = static_cast<uint8_t>(st.record[k]);
  for (int32_t i = 0; i <= 12; i += 2) {
    // The programming write does not move the pointer, hence the INCF for the odd byte. For i = 4,
    // cfg[4] goes to 0x300004 in the low half, then cfg[5] to 0x300005 in the high half, with 0xFF
    // in the unused half. INCF changes only the lowest pointer byte, which is enough because an
    // even address never carries.
    SetTablePointer(st, kConfigBytes + static_cast<uint32_t>(i));
    SendCommand(st, Pic18TableWriteProgram, 0xFF, cfg[i]);
    ProgramHold(st);
    if (traits.configPairWaits) PutCommandByte(CmdWait10ms);
    SendCore(st, InsIncfTblptrL);
    SendCommand(st, Pic18TableWriteProgram, cfg[i + 1], 0xFF);
    ProgramHold(st);
    if (traits.configPairWaits) {
      PutCommandByte(CmdWait10ms);
      FlushCommands();
    }
  }
  SuppliesOff();
}

void Pic18ReadId(Pic18State& st) {
  ReadingLevelBeforeCheck(st);
  if (!ReadDeviceId(st)) return;
  LogLine(FormatText("Device ID: %02x,%02x", chipId[0], chipId[1]));
}

// Configuration bytes 0x300000..0x30000F into configuration words 0..15 (and, on
// the flash chips, the ID locations read behind them), logged.
void Pic18ReadConfig(Pic18State& st) {
  if (!CheckId(st)) return;
  ReadingLevelAlwaysAfterCheck(st);
  EnterProgramMode(st);
  SetTablePointer(st, kConfigBytes);
  SetControlLineLow(LineOperand);
  for (int32_t k = 0; k < 16; ++k) ReadByte(st, Pic18TableRead);
  // These bytes share the reply with the 16 configuration bytes and land in work from index 16 on,
  // so both together must stay within 64. They are neither logged nor copied to the record.
  if (st.traits->configReadIdBytes > 0) {
    SetTablePointer(st, kIdLocations);
    SetControlLineLow(LineOperand);
    for (int32_t k = 0; k < st.traits->configReadIdBytes; ++k) ReadByte(st, Pic18TableRead);
  }
  ReadReply64(st.work);
  SuppliesOff();
  std::string text;
  for (int32_t k = 0; k < 16; ++k) {
    st.record[k] = st.work[k];
    text += FormatText("%02x,", st.work[k]);
  }
  LogLine(text);
}

void Pic18ReadData(Pic18State& st) {
  const Pic18Traits& traits = *st.traits;
  ReadingLevelBeforeCheck(st);
  if (!CheckId(st)) return;
  ReadingLevelAfterCheck(st);
  EnterProgramMode(st);
  SetControlLineHigh(LineOperand);
  // With EEPGD and CFGS clear, the EEPROM registers address data memory, not program or
  // configuration memory.
  SendCores(st, {InsClearEepgd, InsClearCfgs});
  for (int32_t block = 0; traits.dataReadToLast ? block <= st.eeLast : block < st.eeLast; block += kBlockBytes) {
    for (int32_t a = block; a < block + kBlockBytes; ++a) {
      // The chip fetches each byte itself: address into EEADR and EEADRH, RD set, then EEDATA
      // through W into TABLAT, which is shifted out. LineOperand therefore changes twice per byte,
      // high for the instructions and low for the shift-out.
      SetControlLineHigh(LineOperand);
      SendCores(st, {MovLw(static_cast<uint32_t>(a)), InsMovwfEeadr, MovLw(static_cast<uint32_t>(a) >> 8),
                     InsMovwfEeadrH, InsSetRd, InsMovfEedata, InsMovwfTablat});
      if (traits.dataReadNop) SendCore(st, InsNop);
      SetControlLineLow(LineOperand);
      ReadByte(st, Pic18ShiftOutTablat);
    }
    // Stores the full 64 bytes even when eeLast lies inside the block.
    ReadReply64(st.buffer + st.dataStart + block);
  }
  FlushCommands();
  SuppliesOff();
  if (traits.dataReadLogAt4200 != nullptr && st.dataStart == kOldDataStart) {
    LogLine(traits.dataReadLogAt4200);
  } else {
    LogLine(FormatText("OK,Read EE data to buffer at %06x", st.dataStart));
  }
}

void Pic18WriteData(Pic18State& st) {
  const Pic18Traits& traits = *st.traits;
  if (!CheckId(st)) return;
  WriteLevel(st);
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  SetControlLineHigh(LineOperand);
  SendCores(st, {InsClearEepgd, InsClearCfgs});
  const int32_t step = ProgressStep(st.codeLast + 1, st.eeLast + 1);
  for (int32_t i = 0; i <= st.eeLast; ++i) {
    ShowRunProgress(step * i);
    const uint8_t value = st.buffer[st.dataStart + i];
    SetControlLineHigh(LineOperand);
    SendCores(st, {MovLw(static_cast<uint32_t>(i)), InsMovwfEeadr, MovLw(static_cast<uint32_t>(i) >> 8),
                   InsMovwfEeadrH, MovLw(value), InsMovwfEedata});
    // The address and value are already in the chip's registers; the member's own routine starts
    // the write and has to see it through before the next byte replaces them.
    traits.writeDataByte(st);
    FlushCommands();
  }
  // Optional closing step, run while the chip is still powered and LineOperand is high.
  if (traits.finishDataWrite != nullptr) traits.finishDataWrite(st);
  SetControlLineLow(LineOperand);
  FlushCommands();
  SuppliesOff();
  if (traits.dataWriteClosesProgress) ShowRunProgress(-1);
}

}  // namespace pic18

}  // namespace pic
