/*
 * Runs the operations of a parallel flash chip: binding it, describing it to the host, then
 * erasing, blank checking, writing, reading, verifying and changing sector protection. Binding
 * fills the shared state from the sub-type row and the device-line keys; describing builds the
 * sector list that the protection operations walk, so both come before those operations. An
 * operation typically checks the identification, prepares the bus afresh, queues commands and
 * flushes them, and takes the supplies off at its end. The trait row selects the module's
 * variations, and the record words carry the user's choices and address window.
 */
#include "modules/memory/flash_bus/large_flash.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_bus/flash_bus.h"
#include "modules/memory/flash_helpers.h"
#include "modules/memory/memory_designs.h"

namespace memory {

namespace {

// Programmers of hardware below 1.03 (the whole 16-character identification).
constexpr const char* kRefusedProgrammers[] = {"qel6640 ver1.01 ", "qel6640 ver1.02 ", "qel6630 ver1.01 ",
                                               "qel6630 ver1.02 "};
constexpr const char* kModelGateMessage = "Programmer version error!*硬件版本小于1.03不能运行!";

// Sector layouts by "cfg=": size and count pairs until a size of 0.
constexpr const char* kLayouts[] = {
    "0,0,0,",
    "0x4000,1,0x2000,2,0x8000,1,0x10000,1,0,",
    "0x10000,1,0x8000,1,0x2000,2,0x4000,1,0,",
    "0x4000,1,0x2000,2,0x8000,1,0x10000,3,0,",
    "0x10000,3,0x8000,1,0x2000,2,0x4000,1,0,",
    "0x4000,1,0x2000,2,0x8000,1,0x10000,7,0,",
    "0x10000,7,0x8000,1,0x2000,2,0x4000,1,0,",
    "0x4000,1,0x2000,2,0x8000,1,0x10000,15,0,",
    "0x10000,15,0x8000,1,0x2000,2,0x4000,1,0,",
    "0x4000,1,0x2000,2,0x8000,1,0x10000,31,0,",
    "0x10000,31,0x8000,1,0x2000,2,0x4000,1,0,",
    "0x4000,1,0x2000,2,0x8000,1,0x10000,63,0,",
    "0x10000,63,0x8000,1,0x2000,2,0x4000,1,0,",
    "0x4000,1,0x2000,2,0x8000,1,0x10000,127,0,",
    "0x10000,127,0x8000,1,0x2000,2,0x4000,1,0,",
    "0x20000,8,0,",
};
constexpr int32_t kLayoutCount = static_cast<int32_t>(std::size(kLayouts));

// The grid has rows for the first 64 sectors (four configuration words); sectors
// from 64 on are never marked.
constexpr int32_t kSectorRows = 64;
constexpr size_t kMaxSectors = 1024;
constexpr int32_t kMaxLayoutPairs = 1024;

constexpr int32_t kBlockBytes = kFlashBlockBytes;
constexpr int32_t kEraseStepWaits = 20;  // 20 x 10 ms
constexpr int32_t kProgressFlushEvery = 512;

constexpr int32_t kChoiceReadVcc = 128;
constexpr int32_t kChoiceTemp = 129;
// The four values are record words 67 to 70, in the order in which the script lists them.
constexpr int32_t kFirstProtectWord = 67;  // "Protect reg0" .. "Protect reg3"

constexpr int32_t kMaskTempUnprotect = 1;
constexpr int32_t kMaskProtectRegister = 8;

bool Wide(const LargeFlashState& st) { return st.row->busWidth == 16; }

// A sector's start as the chip's address registers take it.
int32_t SectorAddress(const LargeFlashState& st, const FlashSector& sector) {
  return Wide(st) ? sector.start / 2 : sector.start;
}

// VCC is taken off and its voltage set before it is routed to the row's pin, with a 10 ms wait
// after each stage. The bus lines are touched only once the power check has passed, so on false
// the caller must end its operation.
bool PrepareFlashBus(const LargeFlashState& st) {
  if (st.traits->prepareDisablesPinDrivers) DisablePinDrivers();
  RouteVccToPin(0);
  SetVccVoltage(st.vccMillivolts);
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(st.row->vccPin);
  PutCommandByte(CmdWait10ms);
  if (!CheckPowerGood()) return false;
  IssueFlashCommandCycle(kSlotNone);
  for (uint8_t line : {2, 4, 3, 5}) SetBusLineHigh(line);
  SetFlashAddress(0);
  SetBusLineHigh(1);
  SetBusLineLow(3);
  SetBusMode(0);
  FlushCommands();
  return true;
}

// The identification bytes into chipId, logged; false when the bus could not be
// prepared, the power failed or the block came back short.
bool ReadFlashId(const LargeFlashState& st) {
  if (!PrepareFlashBus(st) || !CheckPowerGood()) return false;
  return ReadFlashBusId(st.traits->idAddressBeforeWriteState ? FlashIdAddress::BeforeWriteStateAndLine3
                                                             : FlashIdAddress::AfterLine3);
}

// True without '#' bytes in the device line; else the chip's identification must
// match them: four bytes on 16-bit rows, two on 8-bit rows.
bool VerifyFlashId(const LargeFlashState& st) {
  // Without an expected identification the bus is not touched at all, so callers cannot count on
  // this check having prepared it and run PrepareFlashBus themselves afterwards.
  if (expectedId[0] == 0) return true;
  if (!ReadFlashId(st)) return false;
  const size_t compared = Wide(st) ? 4 : 2;
  if (std::memcmp(chipId, expectedId, compared) == 0) return true;
  LogLine("Type error!");
  errorFlag = 1;
  return false;
}

// A 5 V chip is read at a lower supply: 3.3 V ("1 Lower") or 4.4 V ("2 Hight").
void ApplyReadVcc(const LargeFlashState& st) {
  // Only exactly 5000 mV is lowered; a 3300 mV chip keeps the supply that PrepareFlashBus set. The
  // call must therefore follow the preparation, which sets the full voltage again.
  if (st.vccMillivolts != 5000) return;
  SetVccVoltage(ChoiceIndex(st.record, kChoiceReadVcc, 2) == 0 ? 3300 : 4400);
}

// VPP on the row's pin for temporary unprotection when the device line offers it
// and the "Temp" choice enables it.
void ApplyTempUnprotect(const LargeFlashState& st) {
  if ((st.optionMask & kMaskTempUnprotect) != 0 && ChoiceIndex(st.record, kChoiceTemp, 2) == 1) {
    RouteVppToPin(st.row->vppPin);
  }
}

// The sectors' protect flags from the grid rows (configuration bit n mod 16 of
// word n / 16); true when any sector is marked.
bool SectorFlagsFromConfig(LargeFlashState& st) {
  // With layout 0 the record words are not taken as sector flags, and the callers treat the false
  // as nothing to protect or unprotect.
  if (st.layoutIndex == 0) return false;
  bool any = false;
  for (size_t n = 0; n < st.sectors.size(); ++n) {
    // Sector 37, for example, is bit 5 of word 2. The row limit is tested first, so for sector 64
    // and above no record word is read and the flag is cleared.
    const bool marked = n < kSectorRows && (st.record[n / 16] >> (n % 16) & 1) != 0;
    st.sectors[n].protect = marked ? 1 : 0;
    any = any || marked;
  }
  return any;
}

// The chip's high-voltage pulse at the address set: 0xFFFF on the bus, line 4 low
// for 1 ms, 1 ms after it, sent.
void ProtectPulse() {
  PutCommandTriple(CmdFbusDriveWord, 0xFF, 0xFF);
  SetBusLineLow(4);
  PutCommandByte(CmdWait1ms);
  SetBusLineHigh(4);
  PutCommandByte(CmdWait1ms);
  FlushCommands();
}

void ProtectionEnd() {
  SetBusLineHigh(2);
  FlushCommands();
  ShowRunProgress(-1);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void ProtectVpp(const LargeFlashState& st) {
  RouteVppToPin(st.row->protectPinA);
  // The second pin number is passed with bit 7 set: pin 39 (0x27) goes out as 0xA7.
  RouteVppToPin(st.row->protectPinB | 0x80);
}

// One protection-register write: the three command cycles and the data.
void WriteProtectionRegister(const LargeFlashState& st, int32_t address, uint16_t data) {
  // These cycles give their addresses explicitly instead of using the command slots, so the row's
  // address mode has to be applied here as well.
  const bool shortCommands = st.row->commandAddressMode == 3;
  const int32_t first = shortCommands ? 0x555 : 0x5555;
  const int32_t second = shortCommands ? 0x2AA : 0x2AAA;
  SetFlashAddress(first);
  FlashBusWrite(0xAA);
  SetFlashAddress(second);
  FlashBusWrite(0x55);
  SetFlashAddress(first);
  FlashBusWrite(0xC0);
  SetFlashAddress(address);
  FlashBusWrite(data);
}

// A second character 'x' selects hexadecimal and the two prefix characters are skipped: "0x2000"
// gives 8192, "15" gives 15. Text without digits gives 0, which ends a layout when it stands in
// the size place.
int32_t ParseLayoutNumber(const std::string& text) {
  if (text.size() > 1 && text[1] == 'x') return static_cast<int32_t>(std::strtol(text.c_str() + 2, nullptr, 16));
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

int32_t Flash29F640Type::LastAddressByMem(int32_t mem) const {
  // The range test comes first because it keeps the shifts within the eight offered sizes. With
  // MemValues(1, 5), which is 0x3E, mem 3 gives 0x7FFFF and mem 0 gives 0.
  if (mem < 0 || mem > 7 || (memValues >> mem & 1) == 0) return 0;
  return (0x10000 << mem) - 1;
}

namespace {

bool ProgrammerBelowHardware103() {
  for (const char* text : kRefusedProgrammers) {
    // All 16 characters are compared, including the trailing space, and no terminator is needed in
    // the identification.
    if (std::memcmp(programmerId, text, 16) == 0) return true;
  }
  return false;
}

}  // namespace

InitResult LargeFlashInit(LargeFlashState& st, const LargeFlashTraits& traits) {
  // Only the pointer is kept, so the traits and the rows they refer to must outlive the state.
  st.traits = &traits;
  if (ProgrammerBelowHardware103()) {
    ShowTextMessage(kModelGateMessage);
    return InitResult::RefusedWithOwnMessage;
  }
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  if (st.row == nullptr || st.row->bitFile == nullptr) return InitResult::Refused;
  const int32_t mem = GetDeviceParam("mem=");
  if (mem < 0 || mem > 7) return InitResult::Refused;
  const int32_t dataLength = traits.dataAreaFromExt ? GetDeviceParam("ext=") : 0;
  const int32_t lastAddress = st.row->LastAddressByMem(mem);
  // The size is the last address plus one: mem 7 gives 0x7FFFFF and so 0x800000 bytes, to which
  // the data area is added. A negative data length is refused before the window is tested.
  if (dataLength < 0 || !BufferWindowFits(int64_t{lastAddress} + 1, dataLength)) return InitResult::Refused;

  LoadFpgaBitstream(st.row->bitFile);
  ShowSmdPackagePicture();
  st.memIndex = mem;
  st.lastAddress = lastAddress;
  st.layoutIndex = GetDeviceParam("cfg=");
  st.eraseSteps = GetDeviceParam("dly=");
  if (GetDeviceParam("cm3=") == 3) {
    SetBusLineHigh(6);
  } else {
    SetBusLineLow(6);
  }
  st.programWait = GetDeviceParam("ptw=");
  st.optionMask = GetDeviceParam("msk=");
  st.dataLength = dataLength;
  // A row with a temporary unprotection pin gets 12 V, a row without one 5 V. This only sets the
  // level; routing VPP to a pin is left to the operations.
  SetVppVoltage(st.row->vppPin != 0 ? 12000 : 5000);
  st.vccMillivolts = GetDeviceParam("vcc=");
  SetVccVoltage(st.vccMillivolts);
  RouteGndToPin(st.row->gndPin);
  return InitResult::Bound;
}

int32_t BuildSectorList(LargeFlashState& st, int32_t layout) {
  // Clearing first means that layout 0 or an unknown one leaves no sectors of an earlier chip
  // behind.
  st.sectors.clear();
  if (layout < 1 || layout >= kLayoutCount) return 0;
  std::vector<int32_t> numbers;
  const std::string text = kLayouts[layout];
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    numbers.push_back(ParseLayoutNumber(text.substr(at, end - at)));
    // Stepping past the comma ends the loop after the trailing one, so no empty last number is
    // added.
    at = end + 1;
  }
  // Sectors are laid end to end. Layout 2 gives starts 0, 0x10000, 0x18000, 0x1A000 and 0x1C000,
  // five sectors in 128 KiB.
  int32_t start = 0;
  for (size_t pair = 0; pair < static_cast<size_t>(kMaxLayoutPairs) && 2 * pair < numbers.size(); ++pair) {
    const int32_t size = numbers[2 * pair];
    if (size <= 0) break;
    const int32_t count = 2 * pair + 1 < numbers.size() ? numbers[2 * pair + 1] : 0;
    for (int32_t i = 0; i < count && st.sectors.size() < kMaxSectors; ++i) {
      st.sectors.push_back({start, 0});
      start += size;
    }
  }
  return static_cast<int32_t>(st.sectors.size());
}

void LargeFlashDescribe(LargeFlashState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .dataStart = st.lastAddress + 1,
                        .dataLength = st.traits->dataAreaFromExt ? st.dataLength : 0,
                        .gndPin = st.row->gndPin,
                        .contactMask = st.row->contactMaskByMem[static_cast<size_t>(st.memIndex)]});
  st.layoutIndex = GetDeviceParam("cfg=");
  ScriptLines script;
  for (const char* line : st.traits->generalLines(st)) {
    // The general lines stop at their own end mark because more sections follow; the single
    // closing "$end" is added last.
    if (std::strncmp(line, "$end", 4) == 0) break;
    script.emplace_back(line);
  }
  for (const std::string& line : AddressSpaceLines(st.lastAddress)) script.push_back(line);
  if ((st.optionMask & kMaskProtectRegister) != 0) {
    for (int i = 0; i < 4; ++i) {
      script.push_back("Protect reg" + std::to_string(i));
      script.emplace_back("0ffff");
    }
  }
  // The list is rebuilt even when the caller wants no script, since the protection operations
  // later walk it.
  const int32_t sectorCount = BuildSectorList(st, st.layoutIndex);
  if (st.layoutIndex != 0) {
    script.emplace_back("$Grid1:Sector protect");
    // Layout 13 has 131 sectors but gets only 64 rows. In a row, a is the word and b the bit, so
    // sector 20 has a=1 and b=4, matching SectorFlagsFromConfig.
    for (int32_t i = 0; i < std::min(sectorCount, kSectorRows); ++i) {
      script.push_back(FormatText("n=SA%d Protect,l=1,v=0,a=%d,b=%d", i, i / 16, i % 16));
    }
  }
  script.emplace_back("$end");
  if (lines != nullptr) *lines = std::move(script);
}

void LargeFlashRead(LargeFlashState& st) {
  if (!VerifyFlashId(st) || !CheckPowerGood() || !PrepareFlashBus(st)) return;
  ApplyReadVcc(st);
  SetFlashAddress(0);
  FlashBusReadState();
  if (st.traits->readFlushesBeforeBlocks) FlushCommands();
  // The address is set once before the loop, and each block continues where the previous one
  // ended. As lastAddress is the size minus one, the comparison still takes in the last block.
  for (int32_t offset = 0; offset < st.lastAddress; offset += kBlockBytes) {
    ShowRunProgress(offset);
    if (!ReadFlashBlock(st.buffer + offset)) return;
  }
  RouteVccToPin(0);
  ShowRunProgress(-1);
  // Reached only after a complete read; a failed block returns earlier and leaves the address
  // words alone.
  SetAddressWords(st.lastAddress);
}

void LargeFlashBlank(LargeFlashState& st) {
  if (!VerifyFlashId(st) || !PrepareFlashBus(st) || !CheckPowerGood()) return;
  ApplyReadVcc(st);
  if (st.traits->blankAddressBeforeReadState) {
    SetFlashAddress(0);
    FlashBusReadState();
  } else {
    FlashBusReadState();
    SetFlashAddress(0);
  }
  errorFlag = 0;
  for (int32_t offset = 0; offset < st.lastAddress; offset += kBlockBytes) {
    ShowRunProgress(offset);
    // Blocks go into the reply buffer, so a blank check does not overwrite the user's data.
    if (!ReadFlashBlock(replyBuffer) || !FlashBlockBlank(offset)) return;
  }
  errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void LargeFlashVerify(LargeFlashState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  // The window is checked before the bus is powered, so a refused range sends nothing to the chip.
  if (!FlashWindowFits(window, FlashBlocksEnd(st.lastAddress))) return;
  const bool line3 = st.traits->verifyDrivesLine3Low;
  if (!VerifyFlashId(st) || !PrepareFlashBus(st)) return;
  ApplyReadVcc(st);
  FlashBusReadState();
  SetFlashAddress(0);
  if (line3) SetBusLineLow(3);
  errorFlag = 0;
  int64_t k = window.bufferStart;
  for (int32_t offset = 0; offset < st.lastAddress; offset += kBlockBytes) {
    ShowRunProgress(offset);
    // Blocks before the window are still read, because the address runs up from 0; those after its
    // end are not. Leaving by break keeps the closing steps that take VCC off.
    if (offset > window.chipEnd) break;
    if (line3) SetBusLineLow(3);
    if (!ReadFlashBlock(replyBuffer) || !CompareFlashBlock(st.buffer, window, offset, k)) return;
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void LargeFlashUnprotect(LargeFlashState& st) {
  if (!SectorFlagsFromConfig(st)) return;
  if (!PrepareFlashBus(st) || !CheckPowerGood()) return;
  SetBusLineHigh(4);
  SetBusLineHigh(3);
  SetBusLineLow(2);
  SetBusLineLow(1);
  ProtectVpp(st);
  // One marked sector is enough to start this, but then every sector in the list is pulsed, marked
  // or not, unlike in LargeFlashLock.
  for (const FlashSector& sector : st.sectors) {
    const int32_t a = SectorAddress(st, sector) & ~0xFF;
    // On a 16-bit chip the sector at byte 0x18000 has word address 0xC000, so the pulse is given
    // at 0xC042.
    SetFlashAddress(a | 0x42);
    ShowRunProgress(a);
    ProtectPulse();
  }
  ProtectionEnd();
}

void LargeFlashLock(LargeFlashState& st) {
  if (!SectorFlagsFromConfig(st)) return;
  if (!PrepareFlashBus(st) || !CheckPowerGood()) return;
  SetBusLineHigh(3);
  SetBusLineLow(2);
  SetBusLineLow(1);
  ProtectVpp(st);
  SectorFlagsFromConfig(st);
  for (const FlashSector& sector : st.sectors) {
    if (sector.protect == 0) continue;
    const int32_t a = SectorAddress(st, sector);
    SetFlashAddress(a | 2);
    ShowRunProgress(a);
    ProtectPulse();
  }
  ProtectionEnd();
}

void LargeFlashErase(LargeFlashState& st) {
  // The unprotect ends by removing both supplies, which is one reason why the bus is prepared
  // again below.
  if (SectorFlagsFromConfig(st)) LargeFlashUnprotect(st);
  if (!VerifyFlashId(st) || !PrepareFlashBus(st)) return;
  ApplyTempUnprotect(st);
  if (!CheckPowerGood()) return;
  FlashBusWriteState();
  // The chip erase takes six command cycles: these five and the erase command itself, which is
  // issued after the address has been set to 0.
  IssueFlashSlots({kSlotUnlock1, kSlotUnlock2, kSlotEraseSetup, kSlotUnlock1, kSlotUnlock2});
  SetFlashAddress(0);
  IssueFlashCommandCycle(kSlotChipErase);
  ShowRunProgress(0);
  const int32_t step = ProgressStep(st.lastAddress, st.eraseSteps);
  const bool polling = (programmerInfo.bytes[2] & 0x02) != 0;
  // The limit is inclusive: 10 erase steps give 11 turns of 200 ms, about 2.2 s if no poll ends
  // the loop sooner.
  for (int32_t i = 0; i <= st.eraseSteps; ++i) {
    ShowRunProgress(i * step);
    for (int32_t wait = 0; wait < kEraseStepWaits; ++wait) PutCommandByte(CmdWait10ms);
    // With a first polled step of 5, turns 0 to 4 only wait, so the earliest end is after six
    // turns, about 1.2 s. A programmer without status polling waits the full time.
    const bool polled = polling && i >= st.traits->firstPolledEraseStep;
    if (!polled || st.traits->eraseFlushesBeforePoll) FlushCommands();
    if (!polled) continue;
    SetBusLineHigh(1);
    SetBusLineLow(3);
    PutCommandByte(CmdSamplePins);
    // DQ7 of a chip that is still erasing reads 0 and turns 1 when the erase has finished.
    if ((ReadReply64(replyBuffer) & 0x80) != 0) break;
    FlushCommands();
  }
  ShowRunProgress(-1);
  SetBusLineHigh(2);
  FlushCommands();
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void LargeFlashWrite(LargeFlashState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  const int32_t unit = Wide(st) ? 2 : 1;
  AddressWindow written = window;
  // On a 16-bit chip an end of 0x1FFE becomes 0x1FFF, so the window check covers the whole last
  // word; on an 8-bit chip the OR with 0 changes nothing.
  written.chipEnd = window.chipEnd | (unit - 1);  // a word reaches its high byte
  if (!FlashWindowFits(written, st.lastAddress | (unit - 1))) return;
  if (!VerifyFlashId(st) || !PrepareFlashBus(st)) return;
  RouteVccToPin(st.row->vccPin);
  ApplyTempUnprotect(st);
  if (!CheckPowerGood()) return;
  SetFlashAddress(0);
  errorFlag = 0;
  FlashBusWriteState();
  // The loop visits only even addresses on a 16-bit chip, so an odd chip start would never meet
  // the equality test that sets the address. A refused start also has its supplies routed off.
  if (Wide(st) && !WriteStartAligned(st.record + 64, 2)) return;
  // The write starts at chip start (the design steps the address from there) and
  // takes chip address a from buffer byte buffer start + (a - chip start).
  int64_t k = window.bufferStart;
  for (int32_t i = 0; i <= st.lastAddress; i += unit) {
    // Program commands collect in the queue and are sent every 512 chip bytes; the count is a
    // multiple of both unit sizes, so no boundary is stepped over.
    if (i % kProgressFlushEvery == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
    if (i > window.chipEnd) break;
    if (i < window.chipStart) continue;
    // The design counts in chip units, so byte address 0x1000 is set as 0x800 on a 16-bit chip.
    // Start 0 needs nothing, as the address was set to 0 before the loop.
    if (i == window.chipStart && i != 0) SetFlashAddress(i / unit);
    if (Wide(st)) {
      PutCommandTriple(CmdFbusProgramWord, st.buffer[k], st.buffer[k + 1]);
    } else {
      PutCommandPair(CmdFbusProgramByte, st.buffer[k]);
    }
    k += unit;
    // The wait is queued behind its own program command, so the chip gets its time before the next
    // unit arrives.
    WaitProgramUnits(st.programWait);
  }
  EndFlashBusWrite();
}

// The result is dropped because nothing follows that depends on it.
void LargeFlashReadId(LargeFlashState& st) { ReadFlashId(st); }

void LargeFlashReadConfig(LargeFlashState& st) {
  if (st.layoutIndex == 0) {
    LogLine("Can not read config!*不能读Config!");
    return;
  }
  if (!PrepareFlashBus(st) || !CheckPowerGood()) return;
  FlashBusWriteState();
  IssueFlashSlots({kSlotUnlock1, kSlotUnlock2, kSlotIdentify});
  SetBusLineHigh(1);
  SetBusLineLow(3);
  for (FlashSector& sector : st.sectors) {
    // In identify mode, address 2 within a sector gives that sector's protection state, of which
    // bit 0 is kept below.
    SetFlashAddress(SectorAddress(st, sector) | 2);
    IssueFlashCommandCycle(kSlotNone);
    if (st.traits->protectReadDrivesLinesLow) {
      SetBusLineLow(3);
      SetBusLineLow(2);
    }
    FlushCommands();
    PutCommandByte(CmdSampleBus);
    sector.protect = ReadReply64(replyBuffer) & 1;
  }
  RouteVppToPin(0);
  RouteVccToPin(0);
  // Packs the flags in the order SectorFlagsFromConfig unpacks them: sector 18 becomes bit 2 of
  // word 1. A last group of fewer than 16 sectors leaves its upper bits 0.
  for (size_t n = 0; n < st.sectors.size(); n += 16) {
    uint32_t word = 0;
    for (size_t j = 0; j < 16 && n + j < st.sectors.size(); ++j) word |= uint32_t{st.sectors[n + j].protect} << j;
    st.record[n / 16] = word;
  }
}

void LargeFlashWriteConfig(LargeFlashState& st) {
  if ((st.optionMask & kMaskProtectRegister) == 0) return;
  if (!VerifyFlashId(st) || !PrepareFlashBus(st) || !CheckPowerGood()) return;
  errorFlag = 0;
  FlashBusWriteState();
  WriteProtectionRegister(st, 0x80, 0xFFF0);
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t word = st.record[kFirstProtectWord + i];
    if (Wide(st)) {
      WriteProtectionRegister(st, 0x85 + i, static_cast<uint16_t>(word));
    } else {
      // An 8-bit chip takes each word as two writes, low byte first: for i = 1, word 0xABCD puts
      // 0xCD at 0x87 and 0xAB at 0x88. A 16-bit chip takes the same word whole at 0x86.
      WriteProtectionRegister(st, 0x85 + 2 * i, static_cast<uint8_t>(word));
      WriteProtectionRegister(st, 0x86 + 2 * i, static_cast<uint8_t>(word >> 8));
    }
  }
  SetBusLineLow(3);
  SetBusLineHigh(2);
  RouteVccToPin(0);
}

}  // namespace memory
