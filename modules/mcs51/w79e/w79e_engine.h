#pragma once
// The engine of the W79E parallel-mode modules (W79E82x, W79E225, W79E2051): one
// protocol on the W79E designs, which present the chip's data bus on FPGA port 1
// and its mode and strobe pins on the programmer's control lines 1..10. Every
// operation enters programming mode from a chip without power, loads an address
// and a chip command, then runs read cycles (CmdSampleLines, a reply byte per
// sample) or program cycles.
//
// Each module is a traits row:
//  - the bus: 8 bits (a byte per read cycle, 64 cycles a block) or 4 bits (the
//    address in four nibbles with a flush after each, two samples per read cycle,
//    32 cycles a block whose 64-byte reply is unpacked low nibble first);
//  - its way into programming mode (keyed with VPP, or the W79E225's power steps);
//  - the chip commands of its areas: the data area that Read, Verify and Write
//    carry after the code (W79E82x), the loader flash behind the "LD flash" choice
//    (W79E225), the data-area operations of their own (W79E225), the configuration
//    bytes and the identification (W79E2051);
//  - the VCC level of "vcc=" 5000 (4.4 V on the W79E82x), the second half of the
//    table on the newer models (W79E82x), the design and the placement.
// The row layout W79eTypeRow is shared with the in-circuit module W79E82Icp.
#include <array>
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace mcs51::w79e {

// One chip package: its design and socket pins.
struct W79eTypeRow {
  const char* name;
  const char* bitFile;  // empty: no design of its own
  int32_t vccPin;
  int32_t vppPin;
  int32_t gndPin;
  uint64_t contactMask;  // bit p-1 = socket pin p
};

// Configuration group 0 of the W79E82x, which the in-circuit module lists too.
inline constexpr const char* kW79e82xGroup0Rows[] = {
    "n=FOSC0 (振荡选择),v=1,a=0,b=0,c=1,m=0x01", "n=FOSC1 (振荡选择),v=0,a=0,b=1,c=1,m=0x02",
    "n=BOV ,v=1,a=0,b=4,0=3.8v,1=2.5v",          "n=PRHI (复位后口状态),v=1,a=0,b=5",
    "n=RPD  (允许外部复位),v=1,a=0,b=6",         "n=WDTE (看门狗),v=1,a=0,b=7",
    "n=C6 (加密数据),v=1,a=1,b=6",               "n=C7 (加密代码),v=1,a=1,b=7",
};

// The oscillator choice the W79E82x and the in-circuit module list.
inline constexpr const char* kW79eOscillatorItems[] = {"4MHz~20MHz", "Internal RC", "Reserved", "External in XTAL1"};

// Length of the chips' parallel-mode entry key.
constexpr size_t kEntryKeyLength = 3;

struct W79eState;

// How a bus width moves addresses and bytes.
struct W79eBus {
  void (*loadAddress)(int32_t address);
  void (*readCycle)();
  void (*programCycle)(uint8_t data);
  int32_t blockCycles;  // read cycles of one 64-byte reply
  // The chip bytes of one 64-byte reply (of blockCycles cycles, flushed) into dest.
  void (*readBlock)(uint8_t* dest);
};
extern const W79eBus kBus8;
extern const W79eBus kBus4;

// A chip command pair of an area at its address.
struct AreaCommands {
  int32_t address;
  uint8_t read;
  uint8_t program;
};

enum class ConfigAddress {
  Fixed,       // AreaCommands::address
  FromDevice,  // "cfa=", 0xFD00 when 0 or less
};

struct W79eTraits {
  std::span<const W79eTypeRow> rows;
  ScriptTable generalLines;
  ScriptTable configGroups;
  const W79eBus* bus;
  // The entry into programming mode, run at the start of every operation.
  void (*enter)(W79eState& st);
  // The keyword of the chip key in chipkeys.txt; null: no key.
  const char* keyKeyword = nullptr;
  // The design when the rows name none (W79E225).
  const char* fixedBitFile = nullptr;
  void (*placement)(int32_t row);
  bool modelHalf = false;             // sub-types below 10 take rows 10.. on the newer models
  bool vcc5000As4400 = false;         // "vcc=" 5000 sets 4.4 V
  int32_t contactGndPin = 0;          // ground pin of the contact test; 0: the row's
  // Data area that Read, Verify and Write carry after the code (none: dataInline false).
  bool dataInline = false;
  AreaCommands inlineData{};
  // The loader flash behind choice word 128 (4096 bytes after the code), with the
  // data area behind it.
  bool loaderFlash = false;
  AreaCommands loader{};
  AreaCommands dataOperations{};      // the data-area operations of their own (31, 32)
  AreaCommands config{};
  ConfigAddress configAddress = ConfigAddress::Fixed;
  const char* configLog = "Config1=%02x,Config2=%02x";
};

struct W79eState : ModuleCallState {
  const W79eTraits* traits = nullptr;
  const W79eTypeRow* row = nullptr;
  int32_t lastAddress = -1;  // "len=" - 1
  int32_t vccMv = 0;         // "vcc="
  int32_t dataLength = 0;    // "ee="
  int32_t dataStart = 0;
  int32_t configAddress = 0;
  std::array<uint8_t, kEntryKeyLength> key{};
};

InitResult W79eInit(W79eState& st, const W79eTraits& traits);
void W79eDescribe(W79eState& st, uint32_t* words, ScriptLines* lines);

// The entries into programming mode.
void EnterKeyed8(W79eState& st);     // W79E82x: lines 4 and 5 high before power, the key
void EnterKeyed4(W79eState& st);     // W79E2051: line 3 high before power, the key, then line 3 low
void EnterPowerSteps(W79eState& st); // W79E225: no key, no VPP, line 6 pulsed 10 ms

void W79eErase(W79eState& st);
void W79eRead(W79eState& st);
void W79eBlank(W79eState& st);
void W79eVerify(W79eState& st);
void W79eWrite(W79eState& st);
void W79eReadConfig(W79eState& st);
void W79eWriteConfig(W79eState& st);
void W79eReadData(W79eState& st);
void W79eWriteData(W79eState& st);
void W79eReadId(W79eState& st);

}  // namespace mcs51::w79e
