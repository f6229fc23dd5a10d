/*
 * Holds one constant row per programmer model and picks the row that describes the connected unit.
 * A model code taken relative to the first code is the row's index, so the lookup is a range check
 * and one array access with no search. That rests on the order of the rows, which is checked while
 * compiling. A code outside the range gets a separate fallback row, so callers always receive a
 * valid reference. The shared state is the current model code, which is read again on each request
 * for the connected model.
 */
#include "link/protocol/programmer_models.h"

#include <iterator>

namespace {

// The socket pins the self-test routes VCC, VPP and ground to, by model.
constexpr uint8_t kVcc417[] = {24, 30, 32, 34, 36, 40, 0};
constexpr uint8_t kVpp417[] = {5, 7, 9, 10, 11, 12, 26, 28, 29, 30, 31, 0};
constexpr uint8_t kGnd417[] = {10, 0};

// Shared by the 6630, 6640, 6660 and 6680 rows, so a changed pin here affects all four. The
// closing 0 is no pin number, since pins count from 1.
constexpr uint8_t kVcc6640[] = {8, 13, 17, 24, 25, 26, 27, 28, 30, 32, 34, 36, 40, 0};
constexpr uint8_t kVpp6640[] = {1, 5, 7, 9, 10, 11, 12, 14, 15, 20, 26, 28, 29, 30, 31, 34, 35, 0};
constexpr uint8_t kGnd6640[] = {10, 14, 16, 20, 24, 25, 31, 0};

// The 6640 supply list plus pin 16; the 6650 row takes its other two lists from the 6640 set.
constexpr uint8_t kVcc6650[] = {8, 13, 16, 17, 24, 25, 26, 27, 28, 30, 32, 34, 36, 40, 0};

constexpr uint8_t kVcc6685[] = {8, 11, 13, 17, 21, 24, 25, 26, 27, 28, 30, 32, 34, 36, 38, 40, 42, 44, 0};
constexpr uint8_t kVpp6685[] = {1,  2,  3,  5,  7,  8,  9,  10, 11, 12, 14, 15, 20, 22, 26, 27,
                                28, 29, 30, 31, 33, 34, 35, 37, 39, 40, 42, 44, 45, 46, 47, 0};
// Pin 24 is absent here, and the row using this list sets groundPin24ByAuxLine; kGnd6690 differs
// only by including 24.
constexpr uint8_t kGnd6685[] = {1, 10, 11, 12, 13, 14, 15, 16, 20, 22, 23, 25, 29, 30, 31, 0};
constexpr uint8_t kGnd6690[] = {1, 10, 11, 12, 13, 14, 15, 16, 20, 22, 23, 24, 25, 29, 30, 31, 0};

// Also used by rows with 40 socket pins, where entries 41 to 48 lie beyond socketPins.
constexpr uint8_t kAllPins[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
                                35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 0};

constexpr int32_t kStoredData = 0x2200;
constexpr int32_t kStoredData7730 = 0x8200;

constexpr const char* kIspList = "device7720isp.lst";

using enum PowerStatusForm;
using enum BitstreamLoading;

// Position matters: a new row must go where its code falls in the enumeration, not simply at the
// end. Designators must keep the declaration order of the fields, and a field left out takes its
// default, as vppTestPinSetsLevel does in the last row.
constexpr ProgrammerModel kModels[] = {
    {.code = ModelQel0093, .deviceList = "device93.lst", .icpCategoryOnly = true,
     .socketPins = 40, .powerStatus = OneBit, .vppTestPinSetsLevel = true, .bitstream = None,
     .storedDataAddress = kStoredData, .vccPins = kAllPins, .vppPins = kAllPins, .gndPins = kAllPins},
    {.code = ModelQel417, .deviceList = "device417.lst",
     .socketPins = 40, .socketTurned = true, .powerStatus = OneBit, .vppTestPinSetsLevel = true,
     .bitstream = None,
     .storedDataAddress = kStoredData, .vccPins = kVcc417, .vppPins = kVpp417, .gndPins = kGnd417},
    {.code = ModelQel6630, .deviceList = "device6640.lst",
     .socketPins = 40, .powerStatus = OneBit, .pullUpsByRegister = true, .vppTestPinSetsLevel = true,
     .bitstream = Older,
     .storedDataAddress = kStoredData, .vccPins = kVcc6640, .vppPins = kVpp6640, .gndPins = kGnd6640},
    {.code = ModelQel6640, .deviceList = "device6640.lst",
     .socketPins = 40, .socketTurned = true, .badPinPictureTurned = true,
     .powerStatus = OneBit, .pullUpsByRegister = true, .vppTestPinSetsLevel = true,
     .bitstream = Older,
     .storedDataAddress = kStoredData, .vccPins = kVcc6640, .vppPins = kVpp6640, .gndPins = kGnd6640},
    {.code = ModelQel6650, .deviceList = "device6640.lst",
     .socketPins = 40, .socketTurned = true, .badPinPictureTurned = true,
     .powerStatus = TwoBits, .vppTestPinSetsLevel = true,
     .bitstream = Newer,
     .storedDataAddress = kStoredData, .vccPins = kVcc6650, .vppPins = kVpp6640, .gndPins = kGnd6640},
    {.code = ModelQel6660, .deviceList = "device6660.lst",
     .socketPins = 40, .powerStatus = TwoBits, .vppTestPinSetsLevel = true,
     .bitstream = Newer,
     .storedDataAddress = kStoredData, .vccPins = kVcc6640, .vppPins = kVpp6640, .gndPins = kGnd6640},
    {.code = ModelQel6670, .deviceList = "device6660.lst",
     .socketPins = 40, .powerStatus = OneBit, .vppTestPinSetsLevel = true,
     .bitstream = Older,
     .storedDataAddress = kStoredData, .vccPins = kAllPins, .vppPins = kAllPins, .gndPins = kAllPins},
    {.code = ModelQel6680, .deviceList = "device6680.lst",
     .socketPins = 40, .powerStatus = TwoBits, .vppTestPinSetsLevel = true,
     .bitstream = Newer, .stateCheckBelowFirmware5Only = true,
     .storedDataAddress = kStoredData, .vccPins = kVcc6640, .vppPins = kVpp6640, .gndPins = kGnd6640},
    {.code = ModelQel6685, .deviceList = "device6685.lst",
     .socketPins = 48, .powerStatus = OneBit, .pullUpsByRegister = true,
     .groundPin24ByAuxLine = true, .vppTestPinSetsLevel = true,
     .bitstream = Older,
     .storedDataAddress = kStoredData, .vccPins = kVcc6685, .vppPins = kVpp6685, .gndPins = kGnd6685},
    {.code = ModelQel6690, .deviceList = "device6690.lst",
     .socketPins = 48, .powerStatus = TwoBits, .groundPair = true, .vppTestPinSetsLevel = true,
     .bitstream = Newer,
     .storedDataAddress = kStoredData, .vccPins = kVcc6685, .vppPins = kVpp6685, .gndPins = kGnd6690},
    {.code = ModelQel7710, .deviceList = "device7710.lst", .ispDeviceList = kIspList,
     .socketPins = 48, .powerStatus = TwoBits, .secondVppPin = true, .groundPair = true,
     .vppTestPinSetsLevel = true,
     .bitstream = Newer,
     .storedDataAddress = kStoredData, .vccPins = kVcc6685, .vppPins = kVpp6685, .gndPins = kGnd6690},
    {.code = ModelQel7720, .deviceList = "device7720.lst", .ispDeviceList = kIspList,
     .socketPins = 48, .powerStatus = TwoBits, .secondVppPin = true, .groundPair = true,
     .vppTestPinSetsLevel = true,
     .bitstream = Newer,
     .storedDataAddress = kStoredData, .vccPins = kAllPins, .vppPins = kAllPins, .gndPins = kAllPins},
    {.code = ModelQel7730, .deviceList = "device7720.lst", .ispDeviceList = kIspList,
     .ispListChoiceShown = true,
     .socketPins = 48, .powerStatus = TwoBits, .groundPair = true,
     .bitstream = Newer,
     .storedDataAddress = kStoredData7730, .vccPins = kAllPins, .vppPins = kAllPins, .gndPins = kAllPins},
};

// Kept outside kModels so that it neither shifts the row indices nor appears in the span of real
// models.
constexpr ProgrammerModel kNoProgrammer = {
    .code = ModelNone, .deviceList = "device7720.lst",
    .socketPins = 40, .powerStatus = OneBit, .vppTestPinSetsLevel = true, .bitstream = None,
    .storedDataAddress = kStoredData, .vccPins = kAllPins, .vppPins = kAllPins, .gndPins = kAllPins};

// Row i holds model code ModelQel0093 + i, and every code up to the last has one.
constexpr bool RowsFollowTheCodes() {
  // A code added without a row would otherwise let ModelRow index past the array. With 13 rows,
  // the last code must be the first plus 12.
  if (std::size(kModels) != static_cast<size_t>(kLastModelCode - ModelQel0093 + 1)) return false;
  for (size_t i = 0; i < std::size(kModels); ++i) {
    // Catches swapped rows, which leave the count right but would hand one model another's pins.
    // For example, row 1 must hold ModelQel0093 + 1.
    if (kModels[i].code != ModelQel0093 + static_cast<int32_t>(i)) return false;
  }
  return true;
}
static_assert(RowsFollowTheCodes(), "one row per model code, in code order");

}  // namespace

// The span refers to static storage, so it stays valid and callers own nothing.
std::span<const ProgrammerModel> ProgrammerModels() { return kModels; }

const ProgrammerModel& ModelRow(ModelCode code) {
  // Both ends are tested before the subtraction below, so the index can be neither negative nor
  // past the last row.
  if (code < ModelQel0093 || code > kLastModelCode) return kNoProgrammer;
  return kModels[code - ModelQel0093];
}

// Relaxed order suffices because the rows are constant, but it does not order other data:
// ConnectProgrammer stores the code before it fills programmerId and programmerInfo. Two calls may
// return different rows if a reconnect falls between them, so keep one reference where the fields
// must agree.
const ProgrammerModel& ConnectedModel() { return ModelRow(modelCode.load(std::memory_order_relaxed)); }
