#include "modules/mcs51/page_flash/page_flash_engine.h"

#include <array>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"

namespace mcs51 {

namespace page_flash {

namespace {

// ---------------------------------------------------------------- private steps

void SetMode(const char* levels) { SetPinLevels(kModePins, levels); }

// Bits 0-7 on port 0, 8-13 on pins 21-26, bit 14 on pin 14, bit 15 on pin 15
// (held high with pin15High).
void SetAddress(PageFlashState& st, int32_t address) {
  st.addressLow = PutAddressBits(address, 6);
  PutAddressBit(address, 14, kPinP34);
  if (st.traits->pin15High) {
    SetPinLevel(1, kPinP35);
  } else {
    PutAddressBit(address, 15, kPinP35);
  }
}

void NextAddress(PageFlashState& st) { st.addressLow = StepAddressLow(st.addressLow); }

// A byte on the bus, strobed in: no wait, the chip collects the page.
void ProgramByte(uint8_t value) {
  PutDataBus(value);
  SetPinLow(kPinAleProg);
  SetPinHigh(kPinAleProg);
}

void LoadByte(PageFlashState& st, uint8_t value) {
  ProgramByte(value);
  NextAddress(st);
}

void Unlock() {
  SetMode(kModeUnlock);
  ProgramByte(0x55);
  ProgramByte(0xAA);
}

// The program strobe, 10 ms.
void Pulse() {
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
}

void PagePulses(const PageFlashState& st) {
  for (int32_t i = 0; i < st.traits->pagePulses; ++i) Pulse();
}

// 256 bytes from the current address (see sampledReads).
void ReadBlock(PageFlashState& st, uint8_t* destination) {
  if (!st.traits->sampledReads) {
    ReadReply256(destination);
    return;
  }
  for (int32_t quarter = 0; quarter < 4; ++quarter) {
    for (int32_t i = 0; i < 64; ++i) {
      SampleDataBus();
      NextAddress(st);
      PutCommandByte(CmdNop);
    }
    ReadReply64(destination + quarter * 64);
  }
}

void EnterProgramMode(PageFlashState& st) {
  const PageFlashTraits& t = *st.traits;
  RouteGndToPin(gndPin);
  ReleasePin(kPinXtal2, 1);
  ReleasePin(kPinXtal1, 1);
  RouteClockToPin(kPinXtal1);
  SetBusMode(kBusModeRead);
  RouteVccToPin(0);
  RouteVccToPin(vccPin);
  if (t.routesVpp) RouteVppToPinAlias(vppPin);
  SetMode(kModeRead);
  SetPinHigh(kPinRst);
  SetPinLow(kPinPsen);
  SetPinHigh(kPinEaVpp);
  SetPinHigh(kPinP30);
  if (t.raisesPin11) SetPinHigh(kPinP31);
  SetAddress(st, 0);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  SetMode(kModeEntryCommand);
  if (t.entryByte) ProgramByte(0x69);
  FlushCommands();
}

// Every operation starts here, then enters programming mode again.
void Prepare(PageFlashState& st) {
  EnterProgramMode(st);
  RouteVccToPin(vccPin);
  ReleasePin(st.row->drivenPin, 0);
  ReleasePin(st.row->releasedPin, 1);
}

// Programming mode again, unlocked, with the bus driven from address 0.
void EnterUnlocked(PageFlashState& st) {
  EnterProgramMode(st);
  SetBusMode(kBusModeDrive);
  SetAddress(st, 0);
  Unlock();
}

// Blank (expected null: every byte 0xFF) and Verify. A mismatch routes VPP, then
// VCC, off, as the good end does: a failed compare leaves no supply on the chip.
void Compare(PageFlashState& st, const uint8_t* expected) {
  Prepare(st);
  EnterProgramMode(st);
  SetBusMode(kBusModeRead);
  ReleasePin(kPinP34, 0);
  SetMode(kModeRead);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  if (!CheckPowerGood()) return;
  const int32_t lastAddress = st.row->lastAddress;
  for (int32_t page = 0; page < lastAddress; page += kReadBlock) {
    ShowRunProgress(page);
    SetAddress(st, page);
    ReadBlock(st, replyBuffer);
    const int32_t at =
        FirstMismatch(replyBuffer, expected ? expected + page : nullptr, PageBytes(page, lastAddress, kReadBlock));
    if (at >= 0) {
      RecordMismatch(page + at, replyBuffer[at]);
      ShowRunProgress(errorAddress);
      SuppliesOff();
      return;
    }
  }
  SuppliesOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

// Programming mode in a read mode at address 0, after the power check; false when it fails.
bool EnterReadMode(PageFlashState& st, const char* mode) {
  Prepare(st);
  EnterProgramMode(st);
  if (!CheckPowerGood()) return false;
  SetMode(mode);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  SetBusMode(kBusModeRead);
  return true;
}

// The erase pulse in erase mode: 10 ms low, 10 ms high; with `showProgress` each
// half goes out on its own, the progress shown after it.
void ErasePulse(const PageFlashState& st, bool showProgress) {
  SetMode(kModeErase);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  if (showProgress) {
    FlushCommands();
    ShowRunProgress(st.row->lastAddress / 4);
  }
  SetPinHigh(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  if (showProgress) {
    FlushCommands();
    ShowRunProgress(st.row->lastAddress / 2);
  }
}

// Bytes 0-5 of the configuration page as the options give them: boot-status
// byte, boot vector, 0xFF, 0xFF, configuration byte, software security byte.
std::array<uint8_t, 6> ConfigPageBytes(const PageFlashState& st) {
  return {static_cast<uint8_t>(st.record[kBootStatusWord]),
          static_cast<uint8_t>(st.record[kBootVectorWord]),
          0xFF,
          0xFF,
          static_cast<uint8_t>(st.record[kConfigByteWord]),
          static_cast<uint8_t>(st.record[kSoftSecurityWord])};
}

void WriteSecurityByte7F() {
  SetMode(kModeSecurityWrite);
  StrobeSecurityByte(0x7F);
}

}  // namespace

std::span<const PageFlashRow> PageFlashRows(const PageFlashTraits& traits) {
  return std::span<const PageFlashRow>(kPageFlashRows).first(static_cast<size_t>(traits.rowCount));
}

// ---------------------------------------------------------------- the hooks' steps

void EraseLoadedPage(PageFlashState& st) {
  Prepare(st);
  EnterProgramMode(st);
  SetAddress(st, 0);
  SetBusMode(kBusModeDrive);
  SetPinHigh(kPinAleProg);
  Unlock();
  SetMode(kModePageLoad);
  for (int32_t i = 0; i < kCodePage; ++i) LoadByte(st, 0xFF);
  ErasePulse(st, false);
  if (st.traits->eraseSecurityByte) WriteSecurityByte7F();
  SuppliesOff();
}

void EraseShort(PageFlashState& st) {
  Prepare(st);
  ShowRunProgress(0);
  EnterProgramMode(st);
  SetAddress(st, 0);
  SetBusMode(kBusModeDrive);
  Unlock();
  ErasePulse(st, true);
  if (st.traits->eraseSecurityByte) WriteSecurityByte7F();
  SuppliesOff();
  ShowRunProgress(-1);
}

void ProgramSecurityByteLoaded(uint8_t value) {
  ProgramByte(value);
  SetMode(kModeSecurityProgram);
  Pulse();
}

void StrobeSecurityByte(uint8_t value) {
  PutDataBus(value);
  Pulse();
  PutCommandByte(CmdWait10ms);
}

void WriteConfigBytes(PageFlashState& st) {
  const std::array<uint8_t, 6> page = ConfigPageBytes(st);
  EnterUnlocked(st);
  SetMode(kModePageLoad);
  for (uint8_t value : page) LoadByte(st, value);
  SetMode(kModeConfigProgram);
  PagePulses(st);
  FlushCommands();
  SuppliesOff();
}

void RewriteConfigPage(PageFlashState& st) {
  EnterProgramMode(st);
  SetBusMode(kBusModeRead);
  SetMode(kModeSignature);
  SetAddress(st, 0);
  SetPinLow(kPinP27);
  ReadReply256(replyBuffer);
  SuppliesOff();
  const std::array<uint8_t, 6> options = ConfigPageBytes(st);
  for (size_t i = 0; i < options.size() && i < static_cast<size_t>(st.traits->configBytes); ++i) {
    replyBuffer[i] = options[i];
  }
  EnterUnlocked(st);
  FlushCommands();
  SetMode(kModeConfigLoad);
  for (int32_t i = 0; i < kCodePage; ++i) LoadByte(st, replyBuffer[i]);
  SetMode(kModeConfigProgram);
  SetAddress(st, 0);
  Pulse();
  FlushCommands();
  SuppliesOff();
}

// ---------------------------------------------------------------- init and emitter

InitResult PageFlashInit(PageFlashState& st, const PageFlashTraits& traits) {
  st.traits = &traits;
  st.row = SubTypeRowAt(PageFlashRows(traits), selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  ShowPackagePicture();
  UseSocketPackage(StandardSocketPackage());
  RouteGndToPin(gndPin);
  SetVppVoltage(4500);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

void PageFlashDescribe(PageFlashState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, st.traits->generalLines, st.traits->configGroups, ConfigGroupOfDevice());
}

// ---------------------------------------------------------------- operations

void PageFlashErase(PageFlashState& st) { st.traits->erase(st); }

void PageFlashBlank(PageFlashState& st) { Compare(st, nullptr); }

// Each 128-byte page below lastAddress: shown, loaded byte by byte in page-load
// mode, then programmed at its address with the page pulses; one flush a page.
void PageFlashWrite(PageFlashState& st) {
  Prepare(st);
  EnterUnlocked(st);
  FlushCommands();
  for (int32_t page = 0; page < st.row->lastAddress; page += kCodePage) {
    ShowRunProgress(page);
    SetAddress(st, page);
    SetMode(kModePageLoad);
    for (int32_t i = 0; i < kCodePage; ++i) LoadByte(st, st.buffer[page + i]);
    SetMode(kModePageProgram);
    SetAddress(st, page);
    PagePulses(st);
    FlushCommands();
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

void PageFlashVerify(PageFlashState& st) { Compare(st, st.buffer); }

void PageFlashWriteConfig(PageFlashState& st) {
  Prepare(st);
  st.traits->writeConfig(st);
}

// Writes the hardware security byte.
void PageFlashLock(PageFlashState& st) {
  const PageFlashTraits& t = *st.traits;
  Prepare(st);
  if (t.lockFromGrid) st.securityByte = static_cast<uint8_t>(st.record[kConfigByteWord]);
  EnterProgramMode(st);
  SetAddress(st, 0);
  SetBusMode(kBusModeDrive);
  Unlock();
  SetMode(kModeSecurityWrite);
  t.programSecurityByte(t.lockFromGrid ? st.securityByte : 0x00);
  SuppliesOff();
  if (t.logsLock) LogLine(FormatText("HSB=%02x OK", st.securityByte));
}

void PageFlashRead(PageFlashState& st) {
  if (!EnterReadMode(st, kModeRead)) return;
  for (int32_t page = 0; page < st.row->lastAddress; page += kReadBlock) {
    ShowRunProgress(page);
    SetAddress(st, page);
    ReadBlock(st, st.buffer + page);
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

void PageFlashReadId(PageFlashState& st) {
  Prepare(st);
  EnterProgramMode(st);
  SetBusMode(kBusModeRead);
  SetMode(kModeSignature);
  SetAddress(st, 0);
  SetPinLow(kPinP27);
  ReadBlock(st, replyBuffer);
  chipId[0] = replyBuffer[0x30];
  chipId[1] = replyBuffer[0x31];
  chipId[2] = replyBuffer[0x60];
  SetPinHigh(kPinP27);
  SuppliesOff();
  LogLine(FormatText("MFA = %02x,%02x,%02x,%02x", replyBuffer[0x30], replyBuffer[0x31], replyBuffer[0x60],
                     replyBuffer[0x61]));
}

// Shows the configuration page and puts its bytes into the option words, so the
// grid shows the chip's values.
void PageFlashReadConfig(PageFlashState& st) {
  if (!EnterReadMode(st, kModeConfigRead)) return;
  SetAddress(st, 0);
  ReadBlock(st, replyBuffer);
  SuppliesOff();
  LogLine(FormatText(st.traits->readConfigLine, replyBuffer[0], replyBuffer[1], replyBuffer[4], replyBuffer[5],
                     replyBuffer[0x30], replyBuffer[0x31], replyBuffer[0x60]));
  st.record[kBootStatusWord] = replyBuffer[0];
  st.record[kBootVectorWord] = replyBuffer[1];
  st.record[kConfigByteWord] = replyBuffer[4];
  st.record[kSoftSecurityWord] = replyBuffer[5];
}

}  // namespace page_flash

}  // namespace mcs51
