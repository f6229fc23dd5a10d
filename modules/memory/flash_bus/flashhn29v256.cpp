// FlashHn29V256: the 16-bit flash HN29V25611 (512 KiB) on the flash-bus designs,
// whose bit file "pkg=" chooses by package. Device-line keyword "HN29AND".
//
// Every operation but the identification read first compares the chip's
// identification with the device line's (when it gives one) and cycles VCC. The
// chip erase ("era=" 2901) is the command slots' erase sequence followed by
// "dly=" long waits; each word is programmed by the triple whose opcode "we0="
// names, without wait or read-back. VCC 3.3 V.
#include <algorithm>
#include <cstdint>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_bus/flash_bus.h"
#include "modules/memory/flash_helpers.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memory;

struct FlashHn29V256Type {
  const char* name = "";
  int32_t lastAddress = 0;  // 0: no chip (refused)
  int32_t vccPin = 0;
  bool vppHigh = false;  // VPP 12 V at init, else 5 V
  uint64_t contactMask = 0;
};

// The name ends with a blank.
constexpr FlashHn29V256Type kTypeRows[] = {
    {.name = "???"},
    {.name = "1.HN29V25611 ", .lastAddress = 0x7FFFF, .vccPin = 34},
};

// The bit file of each "pkg=" value.
struct PackageDesign {
  int32_t package;
  const char* bitFile;
};
constexpr PackageDesign kPackageDesigns[] = {
    {4801, "intel48tsop16.bit"}, {4802, "tsop29cmd2aa.bit"}, {4803, "tsop29cmd2aaa.bit"},
    {4401, "intel48tsop16.bit"}, {4402, "mx44sop02.bit"},    {4408, "mbm44sop08.bit"},
    {4096, "at27c4096dip40.bit"},
};

// The packages whose identification read writes the read-identification command
// first, and the command addresses it uses.
constexpr int32_t kPackageCommands2AA = 4802;
constexpr int32_t kPackageCommands2AAA = 4803;

struct FlashHn29V256State : ModuleCallState {
  const FlashHn29V256Type* row = nullptr;
  int32_t packageCode = 0;  // "pkg="
  int32_t eraseWaits = 0;   // "dly=": long waits after the erase command
  int32_t gndPin = 0;
  int32_t eraseMode = 0;      // "era=": 2901 enables the chip erase
  uint8_t programOpcode = 0;  // low byte of "we0="
};

FlashHn29V256State state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,29,30,31,", "$end",
};

constexpr int32_t kGndPin = 31;
constexpr int32_t kChipEraseMode = 2901;
constexpr uint8_t kReadIdentification = 0x90;
constexpr uint8_t kIdUnits = 8;  // (0x41, 8): 512 bytes
constexpr uint8_t kReadUnits = 32;  // (0x41, 32): 2048 bytes per block of Read
constexpr const char* kNoProgramOpcode = "No program command (we0=)! *没有编程命令(we0=)!";

const char* DesignOfPackage(int32_t package) {
  for (const PackageDesign& design : kPackageDesigns) {
    if (design.package == package) return design.bitFile;
  }
  return nullptr;
}

bool FlashHn29V256PrepareBus(FlashHn29V256State& st) { return PrepareFlashBus(st.row->vccPin); }

// The JEDEC read-identification command at the package's command addresses.
void WriteIdentifyCommand(int32_t first, int32_t second) {
  SetFlashAddress(first);
  FlashBusWrite(0xAA);
  SetFlashAddress(second);
  FlashBusWrite(0x55);
  SetFlashAddress(first);
  FlashBusWrite(kReadIdentification);
}

// Four identification bytes into chipId and the log; errorFlag is not touched.
// False when the power or the read failed.
bool ReadChipId(FlashHn29V256State& st) {
  if (!FlashHn29V256PrepareBus(st)) return false;
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return false;
  FlashBusWriteState();
  if (st.packageCode == kPackageCommands2AA) WriteIdentifyCommand(0x555, 0x2AA);
  if (st.packageCode == kPackageCommands2AAA) WriteIdentifyCommand(0x5555, 0x2AAA);
  FlushCommands();
  SetFlashAddress(0);
  SetBusLineHigh(1);
  SetBusLineLow(3);
  FlushCommands();
  // VCC goes off also after a short block, which fails the read.
  const bool read = ReadFlashBusBlock(replyBuffer, kIdUnits);
  RouteVccToPin(0);
  if (!read) return false;
  for (int i = 0; i < 4; ++i) chipId[i] = replyBuffer[i];
  LogLine(FormatText("MFG ID=%02x,%02x,%02x,%02x", chipId[0], chipId[1], chipId[2], chipId[3]));
  return true;
}

void FlashHn29V256ReadId(FlashHn29V256State& st) { ReadChipId(st); }

// With an expected identification, the chip's first two bytes must match it; a
// mismatch logs "Type error!" and fails the operation.
bool FlashHn29V256CheckId(FlashHn29V256State& st) {
  if (expectedId[0] == 0) return true;
  if (!ReadChipId(st)) return false;
  if (chipId[0] == expectedId[0] && chipId[1] == expectedId[1]) return true;
  LogLine("Type error!");
  errorFlag = 1;
  return false;
}

// The chip erase of the command slots and "dly=" long waits, each its own
// transfer; another "era=" sends no erase.
void FlashHn29V256Erase(FlashHn29V256State& st) {
  if (!FlashHn29V256CheckId(st) || !FlashHn29V256PrepareBus(st) || !CheckPowerGood()) return;
  FlashBusWriteState();
  if (st.eraseMode == kChipEraseMode) {
    IssueFlashSlots({kSlotUnlock1, kSlotUnlock2, kSlotEraseSetup, kSlotUnlock1, kSlotUnlock2, kSlotChipErase});
    for (int32_t wait = 0; wait < st.eraseWaits; ++wait) {
      PutCommandByte(CmdWaitLong);
      FlushCommands();
    }
  }
  SetBusLineHigh(2);
  FlushCommands();
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// Chip start..chip end from buffer start on, from the word address of chip start
// (what lies below it is passed over, as verify does): one programming triple a
// word, a flush every 256 bytes of addresses; no wait, no read-back. The address
// is set to 0 first and once more at a chip start above 0. A chip start must be
// even (a word starts there); the buffer start may be odd.
void FlashHn29V256Write(FlashHn29V256State& st) {
  const int32_t lastAddress = st.row->lastAddress;
  const AddressWindow window = ReadAddressWindow(st.record);
  if (st.programOpcode == 0) {
    FailOperation(kNoProgramOpcode);
    return;
  }
  const int64_t lastWordByte = (std::min<int64_t>(window.chipEnd, lastAddress) & ~int64_t{1}) + 1;
  if (!FlashWindowFits(window, lastWordByte)) return;
  if (!FlashHn29V256CheckId(st) || !FlashHn29V256PrepareBus(st)) return;
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetFlashAddress(0);
  errorFlag = 0;
  FlashBusWriteState();
  // Only the chip start is checked: the even-start check sees a buffer start of 0.
  const uint32_t chipStartOnly[] = {st.record[64], st.record[65], 0};
  if (!WriteStartAligned(chipStartOnly, 2)) return;
  int64_t k = window.bufferStart;
  for (int32_t a = 0; a <= lastAddress; a += 2) {
    if (a < window.chipStart) continue;
    if (a > window.chipEnd) break;
    if (a == window.chipStart && a != 0) SetFlashAddress(a / 2);
    if (a % 16384 == 0) ShowRunProgress(a);
    PutCommandTriple(st.programOpcode, st.buffer[k], st.buffer[k + 1]);
    k += 2;
    if (a % 256 == 0) FlushCommands();
  }
  EndFlashBusWrite();
}

// From address 0 the blocks up to chip end; chip start..chip end compared.
void FlashHn29V256Verify(FlashHn29V256State& st) {
  const FlashBusVerify verify = {
      .blocks = {.lastAddress = st.row->lastAddress}, .window = ReadAddressWindow(st.record), .buffer = st.buffer};
  if (!FlashWindowFits(verify.window, verify.blocks.LastRead())) return;
  if (!FlashHn29V256CheckId(st) || !FlashHn29V256PrepareBus(st)) return;
  RunFlashBusVerify(verify);
}

// From the word address of chip start, whole blocks up to the one that holds chip
// end must read 0xFF; an address is reported as its distance from chip start
// (errorFlag 0 again at the end).
void FlashHn29V256Blank(FlashHn29V256State& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!FlashHn29V256CheckId(st) || !FlashHn29V256PrepareBus(st) || !CheckPowerGood() ||
      !FlashHn29V256PrepareBus(st)) {
    return;
  }
  RunFlashBusBlank(window.chipStart / 2, {.blocks = {.lastAddress = st.row->lastAddress},
                                          .lastOffset = int64_t{window.chipEnd} - window.chipStart});
}

// From the word address of chip start in 2048-byte blocks up to the one that holds
// chip end; chip start lands at buffer offset 0.
void FlashHn29V256Read(FlashHn29V256State& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!FlashHn29V256CheckId(st) || !CheckPowerGood() || !FlashHn29V256PrepareBus(st)) return;
  SetFlashAddress(window.chipStart / 2);
  FlashBusReadState();
  if (!ReadFlashBusBlocks({.blocks = {.lastAddress = st.row->lastAddress, .units = kReadUnits},
                           .lastOffset = int64_t{window.chipEnd} - window.chipStart},
                          st.buffer)) {
    return;
  }
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(st.row->lastAddress);
}

// The design of "pkg=" (a package outside the table is refused), the erase and
// program keys, VPP 12 V or 5 V by the row, VCC 3.3 V, ground on socket pin 31.
InitResult FlashHn29V256Init(FlashHn29V256State& st) {
  const FlashHn29V256Type* row = SubTypeRowAt(kTypeRows, selectedSubType);
  const int32_t package = GetDeviceParam("pkg=");
  const char* bitFile = DesignOfPackage(package);
  if (row == nullptr || row->lastAddress == 0 || bitFile == nullptr) return InitResult::Refused;
  st.row = row;
  st.packageCode = package;
  LoadFpgaBitstream(bitFile);
  ShowSmdPackagePicture();
  st.programOpcode = static_cast<uint8_t>(GetDeviceParam("we0=") & 0xFF);
  st.eraseWaits = GetDeviceParam("dly=");
  st.gndPin = kGndPin;
  st.eraseMode = GetDeviceParam("era=");
  SetVppVoltage(row->vppHigh ? 12000 : 5000);
  SetVccVoltage(3300);
  RouteGndToPin(st.gndPin);
  return InitResult::Bound;
}

// No ground pin and no contact mask: no contact test.
void FlashHn29V256Options(FlashHn29V256State& st, uint32_t* words, ScriptLines* lines) {
  DescribeFlashBusChip(words, lines, kGeneralLines, st.row->lastAddress, 0, st.row->contactMask);
}

constexpr ModuleOperation<FlashHn29V256State> kOperations[] = {
    {OpErase, FlashHn29V256Erase},   {OpBlank, FlashHn29V256Blank}, {OpWrite, FlashHn29V256Write},
    {OpVerify, FlashHn29V256Verify}, {OpRead, FlashHn29V256Read},   {OpReadId, FlashHn29V256ReadId},
};

constexpr ModuleDefinition<FlashHn29V256State> kFlashHn29V256 = {
    "FlashHn29V256", &state, FlashHn29V256Init, FlashHn29V256Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kFlashHn29V256, FlashHn29V256Command, RowNames(kTypeRows));

}  // namespace

int32_t FlashHn29V256Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlashHn29V256, code, buffer, record, lines);
}
