#pragma once
// The large JEDEC-command parallel flash modules on the flash-bus designs
// (Flash29F640 "P29F640", Flash29F322x "P29F322X"): 8- and 16-bit chips of 64 KiB
// to 8 MiB, the size from "mem=", one design per sub-type. One engine, a trait row
// per module: the two run the same operations and differ only in a few steps
// (pin drivers off in the preparation, where the erase starts polling, a flush or
// a line-3 step here and there) and in their rows and scripts.
//
// Device-line keys: "mem=" size 64 KiB x 2^n (n 0..7; a value above 7 refuses the
// chip), "cfg=" sector layout (0: none), "dly=" erase steps of 200 ms, "cm3=" 3:
// bus line 6 high, "ptw=" program wait units, "msk=" bit 0 temporary unprotection,
// bit 2 the "26 Protect" script, bit 3 the protection register, "ext=" data-area
// length, "vcc=" supply in millivolts.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace memory {

// One row of a large-flash module's sub-type table.
struct Flash29F640Type {
  const char* name = "";
  const char* bitFile = nullptr;  // the row's design; none: no chip (refused)
  uint8_t commandAddressMode = 0;  // 3: command addresses 0x555/0x2AA, else 0x5555/0x2AAA
  uint8_t busWidth = 0;            // 16 or 8
  int32_t vccPin = 0;
  int32_t gndPin = 0;  // 100: the two-pin ground code
  int32_t vppPin = 0;  // temporary unprotection; 0: none
  int32_t protectPinA = 0;
  int32_t protectPinB = 0;
  uint8_t memValues = 0;  // bit n: "mem=" n offered
  std::array<uint64_t, 8> contactMaskByMem = {};

  // The chip size minus one for a "mem=" value; 0 when the row does not offer it.
  int32_t LastAddressByMem(int32_t mem) const;
};

// "mem=" values offered, as the memValues bits.
constexpr uint8_t MemValues(int32_t first, int32_t last) {
  uint8_t bits = 0;
  for (int32_t n = first; n <= last; ++n) bits = static_cast<uint8_t>(bits | 1 << n);
  return bits;
}

// Contact masks by "mem=" value.
using MasksByMem = std::array<uint64_t, 8>;
inline constexpr MasksByMem kTsop48At49Masks = {0,
                                                0x3CFFFFFFFFFE,
                                                0x3CFFFFFFFFFF,
                                                0x3CFFFFFFFFFF,
                                                0xBCFFFFFFFFFF,
                                                0xFCFFFFFFFFFF,
                                                0xFCFFFFFFFFFF,
                                                0xFEFFFFFFFFFF};
inline constexpr MasksByMem kTsop48Masks = {0,
                                            0x00FFBFFFFFF0,
                                            0x00FFBFFFFFFE,
                                            0x00FFBFFFFFFF,
                                            0x00FFBFFFFFFF,
                                            0x00FFBFFFFFFF,
                                            0xCFFFFFFFDFFF,
                                            0x00FFFFFFFFFF};
inline constexpr MasksByMem kSop44Masks = {0, 0x03FF7FFFFFFE, 0x03FFFFFFFFFE, 0x03FFFFFFFFFF,
                                           0x83FFFFFFFFFF, 0xC3FFFFFFFFFF, 0, 0};

// The rows of Flash29F640; Flash29F322x takes rows 0 to 13 with a few changes.
inline constexpr Flash29F640Type kFlash29F640Rows[] = {
    {.name = "???"},
    {"1: 16-bit TSOP 48 pins, AT type", "tsop48at49f321.bit", 0, 16, 21, 100, 44, 12, 39, MemValues(1, 7),
     kTsop48At49Masks},
    {"2: 16-bit TSOP 48 pins", "tsop48p29.bit", 0, 16, 21, 100, 44, 12, 39, MemValues(1, 7), kTsop48Masks},
    {"3: 8-bit TSOP 40 pins", "mbm29f008tsop40.bit", 0, 8, 20, 13, 40, 14, 37, MemValues(1, 5),
     {0, 0, 0, 0x00FFF3FBFFFE, 0x00FFF3FBFFFE, 0x00FFF3FBFFFE, 0, 0}},
    {"4: 16-bit SOP 44 pins", "sop44p29.bit", 0, 16, 21, 100, 44, 12, 39, MemValues(1, 5), kSop44Masks},
    {"5: 8-bit SOP 44 pins", "mbm29f080sop44.bit", 0, 8, 21, 20, 48, 27, 3, MemValues(1, 5), {}},
    {"6: 16-bit SOP 44 pins, AM type", "Am29lv160sop44.bit", 0, 16, 21, 100, 47, 12, 39, MemValues(5, 5), {}},
    {"7: 8-bit DIP 32 pins", "at29c040dip32.bit", 0, 8, 36, 20, 5, 28, 30, MemValues(0, 3),
     {0x000FFFFFFFC0, 0x000DFFFFFFE0, 0x000FFFFFFFE0, 0x000FFFFFFFE0, 0, 0, 0, 0}},
    {"8: 8-bit TSOP 40 pins, MBM type", "MBM29f080tsop40.bit", 0, 8, 21, 20, 2, 27, 5, MemValues(1, 5),
     {0, 0, 0, 0, 0x00FFCDFFFFFE, 0, 0, 0}},
    {"9: 8-bit TSOP 48 pins, MBM type", "MBM29f016tsop48.bit", 3, 8, 21, 20, 46, 27, 1, MemValues(1, 5),
     {0, 0, 0, 0, 0, 0xCCFC2FFFFC3F, 0, 0}},
    {"10: 8-bit TSOP 40 pins", "mbm29f008tsop40.bit", 0, 8, 21, 13, 0, 14, 37, MemValues(1, 5),
     {0, 0, 0, 0, 0x007FF3FBFFFC, 0, 0, 0}},
    {"11: 8-bit TSOP 48 pins", "mbm29f008tsop48.bit", 0, 8, 21, 100, 0, 12, 40, MemValues(1, 5),
     {0, 0, 0, 0, 0x84EFBAB55FFF, 0, 0, 0}},
    {"12: 8-bit DIP 34 pins", "mbm29f008dip34.bit", 0, 8, 36, 20, 0, 28, 30, MemValues(1, 5),
     {0, 0, 0, 0, 0x001FFFFFFFF8, 0, 0, 0}},
    {"13: 8-bit DIP 32 pins, SST type", "sst39xx040dip32.bit", 0, 8, 36, 20, 0, 28, 30, MemValues(0, 3),
     {0x000DFFFFFFC0, 0x000DFFFFFFE0, 0x000FFFFFFFE0, 0x000FFFFFFFF0, 0, 0, 0, 0}},
    {"14: 16-bit TSOP 48 pins, GL type", "tsop48s29gl.bit", 0, 16, 21, 100, 44, 12, 39, MemValues(1, 7),
     kTsop48Masks},
};

struct LargeFlashState;

// What a member sets.
struct LargeFlashTraits {
  std::span<const Flash29F640Type> rows;
  // The general lines of the script, chosen by the member from the state.
  ScriptTable (*generalLines)(const LargeFlashState& st) = nullptr;
  // DeviceOut word 2 (data-area length) from "ext="; else 0.
  bool dataAreaFromExt = true;
  // The preparation first turns the pin drivers off.
  bool prepareDisablesPinDrivers = true;
  // The erase reads DQ7 from this step on (with the programmer's status polling).
  int32_t firstPolledEraseStep = 5;
  // A polled erase step sends its waits before the poll (else they go with it).
  bool eraseFlushesBeforePoll = true;
  // Read sends the read state before its first block.
  bool readFlushesBeforeBlocks = true;
  // Verify drives line 3 low after the address and before each block.
  bool verifyDrivesLine3Low = true;
  // Blank check sets the address before the read state (else after it).
  bool blankAddressBeforeReadState = true;
  // The identification read sets the address before the write state and again
  // before line 3 low (else once, after line 3 low).
  bool idAddressBeforeWriteState = true;
  // The protection read drives lines 3 and 2 low for each sector.
  bool protectReadDrivesLinesLow = true;
};

struct FlashSector {
  int32_t start = 0;  // byte address
  uint8_t protect = 0;
};

struct LargeFlashState : ModuleCallState {
  const LargeFlashTraits* traits = nullptr;
  const Flash29F640Type* row = nullptr;
  int32_t lastAddress = 0;
  int32_t layoutIndex = 0;
  int32_t eraseSteps = 0;
  int32_t memIndex = 0;
  int32_t optionMask = 0;
  int32_t programWait = 0;
  int32_t vccMillivolts = 0;
  int32_t dataLength = 0;
  std::vector<FlashSector> sectors;
};

// The init: the model gate (its own message), the row, "mem=" and the data area
// checked before anything is sent; then the design, the keys and the supplies.
InitResult LargeFlashInit(LargeFlashState& st, const LargeFlashTraits& traits);
// DeviceOut and the script: the general lines, the address space, the protection
// register words (msk= bit 3) and, with a layout, the sector rows.
void LargeFlashDescribe(LargeFlashState& st, uint32_t* words, ScriptLines* lines);

// The sector layout `layout` (1..15) as sectors from address 0; none for another.
int32_t BuildSectorList(LargeFlashState& st, int32_t layout);

void LargeFlashUnprotect(LargeFlashState& st);
void LargeFlashErase(LargeFlashState& st);
void LargeFlashBlank(LargeFlashState& st);
void LargeFlashWrite(LargeFlashState& st);
void LargeFlashVerify(LargeFlashState& st);
void LargeFlashWriteConfig(LargeFlashState& st);
void LargeFlashLock(LargeFlashState& st);
void LargeFlashRead(LargeFlashState& st);
void LargeFlashReadId(LargeFlashState& st);
void LargeFlashReadConfig(LargeFlashState& st);

// Every operation the members handle.
inline constexpr ModuleOperation<LargeFlashState> kLargeFlashOperations[] = {
    {OpUnprotect, LargeFlashUnprotect},     {OpErase, LargeFlashErase}, {OpBlank, LargeFlashBlank},
    {OpWrite, LargeFlashWrite},             {OpVerify, LargeFlashVerify}, {OpWriteConfig, LargeFlashWriteConfig},
    {OpLock, LargeFlashLock},               {OpRead, LargeFlashRead},   {OpReadId, LargeFlashReadId},
    {OpReadConfig, LargeFlashReadConfig},
};

// The unprotect runs only inside the erase: no script lists it.
inline constexpr int32_t kLargeFlashUnscripted[] = {OpUnprotect};

// Script lines the members share.
inline constexpr const char* kLargeFlashOperationsHead[] = {"$Fonc:", "21 Erase", "22 Blank", "23 Write",
                                                            "24 Verify"};
inline constexpr const char* kReadVccChoice[] = {"$Radio1:00,ReadVcc(读电压)", "1 Lower", "2 Hight"};

}  // namespace memory
