#pragma once
// What the two LPC900 modules share: P89Lpc932 (the P89LPC932 in DIP28 and DIP20,
// through a design with two parallel ports) and P89Lpc90x (the 8-, 14- and 16-pin
// LPC90x/91x chips, through a design with a serial byte engine). Both drive the
// chip's flash controller through the same four registers (address low, address
// high, data, control) and control commands (page load 0x00, page program 0x48,
// global erase 0x72, configuration access 0x6C); they differ in the transport.
//
// Shared here: the row layout, the init, the emitter and its script pieces, and
// the operations that run the same way over either transport (ReadId, ReadConfig,
// WriteConfig), with the transport's steps as hooks of a traits row.
#include <cstdint>
#include <span>
#include <string>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace mcs51 {

struct Lpc900Row {
  const char* name;
  const char* bitFile;  // "": a placeholder row, no chip
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
  // P89Lpc932's placement: a chip of placeCount pins from socket pin placeFirst, or
  // with placeFirst 0 a DIP placement; placeCount 0: none.
  int32_t placeFirst = 0;
  int32_t placeCount = 0;
};

// Configuration bytes of the flash controller (index: the address low byte).
constexpr int32_t kLpc900ConfigBytes = 19;
constexpr int32_t kLpc900IdentificationByte = 16;  // bytes 16-18
constexpr uint8_t kLpc900ConfigAccess = 0x6C;
constexpr uint8_t kLpc900PageLoad = 0x00;
constexpr uint8_t kLpc900PageProgram = 0x48;
constexpr uint8_t kLpc900GlobalErase = 0x72;

struct Lpc900State;

struct Lpc900Traits {
  std::span<const Lpc900Row> rows;  // rows 10.. serve ModelQel7720 and later
  ScriptTable generalLines;
  // The init's placement of the chip.
  void (*place)(const Lpc900State& st);
  // VCC routing off before the ground is routed.
  bool vccOffBeforeGround = false;
  // VCC level in mV; 0: the device line's "vcc=" value itself (0 without it).
  int32_t vccMv = 0;
  // Power on, configuration bytes 0-18 into `bytes`, VCC off.
  void (*readConfigBytes)(Lpc900State& st, uint8_t* bytes);
  // The identification check before the operations that change the chip.
  bool (*identificationPasses)(Lpc900State& st);
  // Before the first configuration byte is written (null: nothing).
  void (*beginConfigWrite)(Lpc900State& st) = nullptr;
  // One configuration byte; false: nothing more is written.
  bool (*writeConfigByte)(Lpc900State& st, int32_t index, uint8_t value);
  // Sector security bytes written from 8 on (option words 66 on).
  int32_t sectorBytes = 0;
};

struct Lpc900State : ModuleCallState {
  const Lpc900Traits* traits = nullptr;
  const Lpc900Row* row = nullptr;
  int32_t lastAddress = 0;  // "len=" - 1
  int32_t pageSize = 0;     // "sec=" (P89Lpc932's Write)
  int32_t stepSize = 0;     // the step of the last loop (P89Lpc90x)
};

// Script pieces: the disabled actions, the oscillator choice and the option words
// "Vector", "Status" and "Sec0" to "Sec7", joined with a module's own lines.
inline constexpr const char* kLpc900ToolsAndChoice[] = {
    "$DisTool:",     "22,24,26,27,30,31,", "$Radio1:00,Osc(振荡方式)", "4M~12M(晶振)",
    "100K~4M(晶振)", "20K~100K(晶振)",     "7.373M(内部RC)",          "400K(看门狗)",
    "?",             "?",                  "Ext(外部时钟)",
};
inline constexpr const char* kLpc900OptionWords[] = {
    "$Gridw:Option", "Vector(复位矢量)", "00", "Status(复位设置)", "00", "Sec0", "00", "Sec1", "00", "Sec2",
    "00",            "Sec3",             "00", "Sec4",             "00", "Sec5", "00", "Sec6", "00", "Sec7", "00",
};

InitResult Lpc900Init(Lpc900State& st, const Lpc900Traits& traits);
void Lpc900Describe(Lpc900State& st, uint32_t* words, ScriptLines* lines);

// chipId = configuration bytes 16-18, logged.
void Lpc900ReadId(Lpc900State& st);
// The 19 bytes logged; configuration word 0 and option words 64-73 from them.
void Lpc900ReadConfig(Lpc900State& st);
// The identification check, then bytes 0, 2, 3 and the sector bytes; VCC off.
void Lpc900WriteConfig(Lpc900State& st);

}  // namespace mcs51
