// Pic17C4x: the one-time-programmable PIC17C4x chips (16-bit program words) in
// DIP40 or through the 44-pin adapters, on a parallel-loaded design. Device-line
// keyword "P17C4X"; "fla=" program words, "pkg=" the package, "pm=" the contact
// test, "vcc=" the VCC level.
//
// The design takes an address or a data word on ports 0 (high byte) and 1 (low
// byte); control line 3 clocks the chip (with line 4 high it loads an address),
// line 2 high is the program pulse, line 5 accompanies VPP; CmdSampleLines and
// CmdSampleBus return the low and high byte of the word on the bus. Program word
// n is buffer bytes 2n (low) and 2n + 1 (high). The configuration locations
// 0xFE00..0xFE0F each take a program pulse for a configuration bit at 1; the
// oscillator bits travel in configuration word 0, the watchdog and processor-mode
// bits in configuration word 1, as the grid puts them.
#include <algorithm>
#include <iterator>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_programming.h"

namespace {

using pic::FailAt;

struct SubTypeRow {
  const char* name;
};

// Every chip is row 0; the package gives the pins.
constexpr SubTypeRow kTypeRows[] = {{"PIC17c all"}};

// The contact masks "pm=" chooses.
constexpr uint64_t kContactMasks[] = {
    0,
    SocketPinRange(7, 33),
    SocketPinRange(1, 40),
    SocketPinRange(1, 21) | SocketPinRange(23, 42) | SocketPinsOf({47, 48}),
    0,
    0,
    0,
    0,
    0,
};

struct Package {
  int32_t key;
  bool newerModels;  // pkg=40 on ModelQel7720 and later
  const char* bitFile;
  int32_t placementCode;  // ShowPlacementByCode; 0: see below
  const char* picture;    // shown after the design; null: the socket placement from pin 1, reversed
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
};

constexpr Package kPackages[] = {
    {40, false, "pic17dip40.bit", 0, nullptr, 12, 21, 30},
    {40, true, "pic17dip40std.bit", 40, nullptr, 32, 1, 10},
    {45, false, "pic17TQFP44.bit", 0, "qfp44.bmp", 11, 21, 31},
    {44, false, "pic17PLCC44.bit", 0, "p44.bmp", 33, 42, 31},
};

struct ModuleState : ModuleCallState {
  const Package* package = nullptr;
  int32_t codeLast = -1;
  uint64_t contactMask = 0;
  uint32_t configValue = 0;  // the configuration word last written
  uint8_t work[64] = {};     // the configuration flags of the write, the replies of the configuration read
};

ModuleState state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",          "22 Blank",          "23 Write",      "24 Verify",      "25 WtConfig",
    "$DisTool:",       "21,26,28,30,31,",   "$Radio1:03, Oscillator(震荡方式)", "LF", "RC",
    "XT",              "EC",                "$Radio2:03,WDT Postscaler", "disabled,16-bit", "enabled,post=64",
    "enabled,post=256", "enabled,post=1",   "$end",
};

constexpr const char* kConfigGroups[] = {
    "0: No config",
    "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01",
    "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02",
    "n=WDTBS0,v=1,a=1,b=2,c=2,m=0x01",
    "n=WDTBS1,v=1,a=1,b=3,c=2,m=0x02",
    "n=PM0,v=1,a=1,b=4",
    "n=-,v=1,a=1,b=5",
    "n=PM1,v=1,a=1,b=6",
    "n=PM2,v=1,a=1,b=15",
    "$end",
};

constexpr int32_t kBlockBytes = 64;
constexpr uint32_t kConfigBase = 0xFE00;

// ---------------------------------------------------------------- primitives

enum ControlLine : uint8_t {
  LinePulse = 2,  // high: the program pulse
  LineClock = 3,
  LineLoad = 4,   // high while line 3 loads an address (and while a word is presented)
  LineVpp = 5,    // high while VPP is on
};

void PulseLine(uint8_t line, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    SetControlLineHigh(line);
    SetControlLineLow(line);
  }
}

void SetAddress(uint32_t address) {
  SetControlLineHigh(LineLoad);
  PutPortCommand(0, static_cast<uint8_t>(address >> 8));
  PutPortCommand(1, static_cast<uint8_t>(address));
  PulseLine(LineClock, 1);
}

// One word into the reply: low byte, high byte.
void ReadWord() {
  PulseLine(LineClock, 1);
  PutCommandByte(CmdSampleLines);
  PutCommandByte(CmdSampleBus);
  PulseLine(LineClock, 2);
}

void EnterProgramMode(const ModuleState& st) {
  errorFlag = 0;
  RouteVccToPin(0);
  PutCommandByte(CmdWait10ms);
  SetControlLineHigh(LineLoad);
  SetControlLineLow(LinePulse);
  SetControlLineLow(LineClock);
  PutPortCommand(0, 0xE1);
  RouteVccToPin(st.package->vccPin);
  PutCommandByte(CmdWait1ms);
  SetControlLineHigh(LineVpp);
  RouteVppToPin(st.package->vppPin);
  PutCommandByte(CmdWait1ms);
}

void EndSteps() {
  SetControlLineLow(LineVpp);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// The blocks from word 0 on, 32 words to a reply; `check` sees each block (null:
// none) and returns false to stop.
template <typename Check>
bool ReadBlocks(ModuleState& st, uint8_t* target, Check check) {
  SetAddress(0);
  SetControlLineLow(LineLoad);
  for (int32_t offset = 0; offset <= st.codeLast; offset += kBlockBytes) {
    ShowRunProgress(offset);
    for (int32_t k = 0; k < kBlockBytes / 2; ++k) ReadWord();
    ReadReply64(target == nullptr ? replyBuffer : target + offset);
    if (!check(offset)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- operations

void Pic17C4xBlank(ModuleState& st) {
  EnterProgramMode(st);
  ReadBlocks(st, nullptr, [](int32_t offset) {
    for (int32_t i = 0; i < kBlockBytes; ++i) {
      if (replyBuffer[i] == 0xFF) continue;
      ShowRunProgress(offset + i);
      FailAt(offset + i, replyBuffer[i]);
      return false;
    }
    return true;
  });
  ShowRunProgress(-1);
  EndSteps();
}

void Pic17C4xVerify(ModuleState& st) {
  EnterProgramMode(st);
  const bool same = ReadBlocks(st, nullptr, [&st](int32_t offset) {
    for (int32_t j = 0; j < kBlockBytes; ++j) {
      if (replyBuffer[j] == st.buffer[offset + j]) continue;
      ShowRunProgress(offset + j);
      FailAt(offset + j, replyBuffer[j]);
      return false;
    }
    return true;
  });
  if (same) ShowRunProgress(-1);
  EndSteps();
}

void Pic17C4xRead(ModuleState& st) {
  EnterProgramMode(st);
  ReadBlocks(st, st.buffer, [](int32_t) { return true; });
  ShowRunProgress(-1);
  EndSteps();
}

// Every word presented on the ports with one 1 ms pulse; no power check, no read-back.
void Pic17C4xWrite(ModuleState& st) {
  EnterProgramMode(st);
  SetAddress(0);
  PulseLine(LineClock, 2);
  for (int32_t i = 0; i < st.codeLast; i += 2) {
    SetControlLineHigh(LineLoad);
    PutPortCommand(0, st.buffer[i + 1]);
    PutPortCommand(1, st.buffer[i]);
    SetControlLineHigh(LinePulse);
    PutCommandByte(CmdWait1ms);
    SetControlLineLow(LinePulse);
    SetControlLineLow(LineLoad);
    PulseLine(LineClock, 3);
    if (i % 16 == 0) {
      FlushCommands();
      ShowRunProgress(i);
    }
  }
  ShowRunProgress(-1);
  EndSteps();
}

// Locations 0xFE00..0xFE0F: bits 0..6 from the low byte at 0xFE00, bit 7 from the
// one at 0xFE08, into both configuration words the grid reads.
void Pic17C4xReadConfig(ModuleState& st) {
  EnterProgramMode(st);
  SetAddress(kConfigBase);
  SetControlLineLow(LineLoad);
  for (int32_t k = 0; k < 16; ++k) ReadWord();
  ReadReply64(st.work);
  EndSteps();
  const uint32_t config = (st.work[0] & 0x7Fu) | (st.work[16] & 0x80u);
  LogLine(FormatText("Config:%02x", config));
  st.record[0] = config;
  st.record[1] = config;
}

// A pulse at location 0xFE00 + k for each bit k at 1: bits 0 and 1 from
// configuration word 0, bits 2, 3, 5, 6 and 15 from configuration word 1, the
// other locations (0xFE04, 0xFE07..0xFE0E) always.
void Pic17C4xWriteConfig(ModuleState& st) {
  uint8_t* flags = st.work;
  std::fill(flags, flags + 16, 1);
  st.configValue = st.record[0];
  const uint32_t word1 = st.record[1];
  for (int32_t k : {0, 1}) flags[k] = st.configValue >> k & 1;
  for (int32_t k : {2, 3, 5, 6, 15}) flags[k] = word1 >> k & 1;
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  SetAddress(kConfigBase);
  PulseLine(LineClock, 2);
  PutPortCommand(0, 0xFF);
  PutPortCommand(1, 0x00);
  for (int32_t i = 0; i < 16; ++i) {
    SetControlLineHigh(LineLoad);
    if (flags[i] == 1) {
      SetControlLineHigh(LinePulse);
      PutCommandByte(CmdWait1ms);
      SetControlLineLow(LinePulse);
    }
    PutCommandByte(CmdWait1ms);
    SetControlLineLow(LineLoad);
    PulseLine(LineClock, 3);
  }
  EndSteps();
}

// ---------------------------------------------------------------- init and emitter

const Package* PackageOf(int32_t key) {
  const bool newer = modelCode >= ModelQel7720;
  for (const Package& package : kPackages) {
    if (package.key == key && (key != 40 || package.newerModels == newer)) return &package;
  }
  return nullptr;
}

// Refused, with nothing sent: another sub-type, a "pm=" beyond its table, a
// package without a design, a code area whose blocks leave the buffer.
InitResult Pic17C4xInit(ModuleState& st) {
  if (SubTypeRowAt(kTypeRows, selectedSubType) == nullptr) return InitResult::Refused;
  const int32_t pm = GetDeviceParam("pm=");
  const Package* package = PackageOf(GetDeviceParam("pkg="));
  const int64_t codeLast = 2 * int64_t{GetDeviceParam("fla=")} - 1;
  if (pm < 0 || pm >= static_cast<int32_t>(std::size(kContactMasks)) || package == nullptr ||
      (codeLast >= 0 && !BlockReadsFit(codeLast, kBlockBytes))) {
    return InitResult::Refused;
  }
  st.package = package;
  st.codeLast = static_cast<int32_t>(codeLast);
  st.contactMask = kContactMasks[pm];
  if (package->placementCode != 0) {
    ShowPlacementByCode(package->placementCode);
  } else if (package->picture == nullptr) {
    ShowSocketPlacement(1, 40, 0, 1);
  }
  LoadFpgaBitstream(package->bitFile);
  if (package->picture != nullptr) ShowPlacementPicture(package->picture);
  RouteVppToPin(0);
  RouteGndToPin(package->gndPin);
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc != 0 ? vcc : 5000);
  SetVppVoltage(12700);
  return InitResult::Bound;
}

void Pic17C4xOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.codeLast,
                        .dataStart = 0x4200,
                        .dataLength = 0,
                        .gndPin = st.package->gndPin,
                        .contactMask = st.contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, Pic17C4xBlank},           {OpWrite, Pic17C4xWrite}, {OpVerify, Pic17C4xVerify},
    {OpWriteConfig, Pic17C4xWriteConfig}, {OpRead, Pic17C4xRead},   {OpReadConfig, Pic17C4xReadConfig},
};

constexpr ModuleDefinition<ModuleState> kPic17C4x = {
    "Pic17C4x", &state, Pic17C4xInit, Pic17C4xOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kPic17C4x, Pic17C4xCommand, RowNames(kTypeRows));

}  // namespace

int32_t Pic17C4xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic17C4x, code, buffer, record, lines);
}
