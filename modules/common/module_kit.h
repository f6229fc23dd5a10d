#pragma once
// What every algorithm module does the same way, whatever its family:
//  - filling the eight DeviceOut words on OpDescribe (FillDeviceOut);
//  - emitting its option-description script from static tables of lines
//    (EmitOptionScript, EmitScriptWithoutGrid), every table search bounded by the
//    table's own size;
//  - picking the row of its sub-type table that the device line names, checked
//    against the table's size (SubTypeRowAt);
//  - staying refused after an init that cannot serve the chip (ChipBinding).
//
// A module is one source unit modules/<family>/<module>.cpp run by the module
// runner (module_runner.h); modules/README.md describes its shape.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "modules/common/module_types.h"

// ---------------------------------------------------------------- DeviceOut

// What a module tells the shell about its chip on OpDescribe.
struct ChipDescription {
  int32_t lastAddress = 0;  // last index of the code area
  int32_t dataStart = 0;    // data area (EEPROM and the like) inside the code buffer
  int32_t dataLength = 0;   // 0: no data area
  int32_t bufferMode = BufferBytes;
  int32_t noStamp = 0;       // non-zero: no serial-number and date stamp
  int32_t gndPin = 0;        // ground pin of the contact test
  uint64_t contactMask = 0;  // bit p-1 = socket pin p; 0 = no contact test
};

// Contact masks written as the socket pins they hold: bit p-1 = socket pin p.
constexpr uint64_t SocketPinMask(int32_t pin) { return pin >= 1 && pin <= 64 ? uint64_t{1} << (pin - 1) : 0; }
// The socket pins listed.
constexpr uint64_t SocketPinsOf(std::initializer_list<int32_t> pins) {
  uint64_t mask = 0;
  for (int32_t pin : pins) mask |= SocketPinMask(pin);
  return mask;
}
// Socket pins first to last, both included.
constexpr uint64_t SocketPinRange(int32_t first, int32_t last) {
  uint64_t mask = 0;
  for (int32_t pin = first; pin <= last; ++pin) mask |= SocketPinMask(pin);
  return mask;
}

// Writes the eight words: the mask goes out as its low 32 bits (word 6) and as
// the mask shifted right by 31 (word 7), from which the shell rebuilds it exactly.
void FillDeviceOut(uint32_t* words, const ChipDescription& chip);

// ---------------------------------------------------------------- option script

// A static table of script lines. A general table holds the lines up to a line
// that begins with "$end"; a group table holds configuration groups, each a
// header whose first character is '0' + the group number followed by its row
// lines, and ends with "$end".
using ScriptTable = std::span<const char* const>;

// Tables of script lines as one, at compile time: lines several modules share
// (an engine's operation list, a choice list) and a module's own, in order.
//   constexpr auto kGeneralLines = JoinScript(kPageFlashScriptHead, kOptionWords);
//   constexpr auto kGeneralLines = JoinScript(kStandardOperations, {"25,29,30,31,"}, kAt89LockChoice, {"$end"});
template <size_t... N>
constexpr std::array<const char*, (N + ...)> JoinScript(const char* const (&... parts)[N]) {
  std::array<const char*, (N + ...)> lines{};
  size_t at = 0;
  for (const std::span<const char* const> part : {std::span<const char* const>(parts)...}) {
    for (const char* line : part) lines[at++] = line;
  }
  return lines;
}

// The group table of a module whose one group has no rows: "$Grid1:" then "$end".
inline constexpr const char* kOneGroupWithoutRows[] = {"0: (只有一种类型)", "$end"};

// No table search goes further than this many entries (nor past the table).
constexpr size_t kScriptTableLimit = 1000;

// The configuration group the device line asks for ("cfg=", 0 when absent).
int32_t ConfigGroupOfDevice();

// Where the rows of a configuration group end. Either way the group's header
// stays out of the script and "$end" ends the group.
enum class GroupEnd {
  // At the next line whose first character is below ':': the next group's header
  // (a digit), and any other line such as a '$' line.
  BelowColon,
  // Only at the next line that begins with a digit (the next group's header);
  // every other line up to there, a '$' line too, is a row of the group.
  DigitLine,
};

// Writes the general lines, "$Grid1:", the rows of `group` and "$end" into
// `lines` (replacing what it held) and returns the number of lines. A group the
// table does not hold gives an empty grid: "$Grid1:" followed by "$end".
int32_t EmitOptionScript(ScriptLines* lines, ScriptTable general, ScriptTable groups, int32_t group,
                         GroupEnd end = GroupEnd::BelowColon);

// As above, with `between` (the address-space block, for one) put between the
// general lines and "$Grid1:".
int32_t EmitOptionScript(ScriptLines* lines, ScriptTable general, const ScriptLines& between, ScriptTable groups,
                         int32_t group, GroupEnd end = GroupEnd::BelowColon);

// The seven lines of the standard address-space block (EmitAddressSpaceBlock) of a
// chip whose code area ends at `lastAddress`; the shell makes them option words
// 64 (Chip Start), 65 (Chip End) and 66 (Buffer Start).
ScriptLines AddressSpaceLines(int32_t lastAddress);

// The general lines and "$end", for a chip without a configuration grid.
int32_t EmitScriptWithoutGrid(ScriptLines* lines, ScriptTable general);

// How the headers of a group table name their group.
enum class GroupHeader {
  FirstDigit,  // the header's first character minus '0' ("0: (只有一种类型)")
  Decimal,     // the decimal number the header begins with ("0" to "12")
};

// As EmitOptionScript, with the general lines taken from several tables in turn
// (each up to its "$end" or its size), for scripts whose blocks depend on the
// device line; a group found by the given header rule.
int32_t EmitOptionScriptParts(ScriptLines* lines, std::span<const ScriptTable> generalParts, ScriptTable groups,
                              int32_t group, GroupHeader headers);

// A block of script lines chosen by a device-line key ("osc=", "cal="): block
// number GetDeviceParam(key) of `blocks`, or an empty table when there is none.
ScriptTable KeyedScriptBlock(const char* key, std::span<const ScriptTable> blocks);
// Whether the device line's key names one of the blocks (an init refuses a chip
// whose key points past them).
bool KeyNamesBlock(const char* key, std::span<const ScriptTable> blocks);

// ---------------------------------------------------------------- sub-type rows

// The row the device line's sub-type number names; null when the table has no
// such row (the chip is then refused, see ChipBinding).
template <typename Row, size_t N>
Row* SubTypeRowAt(Row (&table)[N], int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= N) return nullptr;
  return &table[index];
}
template <typename Row, size_t Extent>
Row* SubTypeRowAt(std::span<Row, Extent> table, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return nullptr;
  return &table[static_cast<size_t>(index)];
}

// The sub-type of a module whose table has a second half for ModelQel7720 and
// later models: there a sub-type 0..9 gets 10 added, and selectedSubType is
// rewritten with it. Returns selectedSubType.
int32_t SubTypeOfModelHalf();

// ---------------------------------------------------------------- refusal

// The text shown when a module cannot serve the chosen chip.
extern const char* const kChipRefusal;

// Whether the module's last OpInit bound a chip. A module starts unbound. An init
// that cannot serve the chip (no row for its sub-type number, a model or firmware
// the module does not support, a row without a design) refuses it before sending
// anything, and from then on each of the module's operations fails at once
// (errorFlag 1, a red log line, nothing sent) instead of driving whatever design
// the previous chip left loaded; the next init that binds a chip ends that.
struct ChipBinding {
  bool bound = false;
};

void BindChip(ChipBinding& binding);
// Leaves the binding refused and shows kChipRefusal.
void RefuseChip(ChipBinding& binding);
// For each listed operation: true when it may run; false (errorFlag 1, the
// refusal logged in red) when the chip is refused.
bool OperationAllowed(const ChipBinding& binding);
// What a refused chip describes: no code area, bytes, no contact test, and the
// module's general lines without a grid.
int32_t DescribeRefusedChip(uint32_t* words, ScriptLines* lines, ScriptTable general);

// An operation that fails, or cannot run as the options stand: errorFlag 1
// (address and data 0) and the text as a red line; the caller ends it at once.
void FailOperation(const char* text);

// ---------------------------------------------------------------- choices, waits, windows

// The item a choice word (128..131) selects among `items`: no selection (-1) or a
// value beyond the list counts as the nearest item.
int32_t ChoiceIndex(const uint32_t* record, int32_t word, int32_t items);
// An erase mode (choice word `word`) whose `modes` items each have their erase:
// true when the word selects one of them. Any other value has no erase: the
// operation fails before it sends anything (FailOperation), its line naming the
// value ("Erase mode 5 not in the list!").
bool EraseModeListed(const uint32_t* record, int32_t word, int32_t modes);

// Queues `count` CmdWait1ms, one 1 ms tick each, and sends nothing; a count of 0
// or less queues nothing.
void QueueDelayTicks(int32_t count);

// Whether the bytes [start, start + length) lie inside the code buffer (a length
// of 0 or less fits anywhere from 0 to the buffer's end).
bool BufferWindowFits(int64_t start, int64_t length);
// Whether a code area 0..codeLast, read in whole blocks of `blockBytes` straight
// into the code buffer (the last block may reach past codeLast), stays inside
// the buffer; a codeLast below 0 does not.
bool BlockReadsFit(int64_t codeLast, int32_t blockBytes);
// The last index of an area whose length the device line's key gives: the
// length - 1 (-1 for no area). A negative length, which no area has, gives
// false and leaves `last` as it was.
bool AreaLastIndex(const char* key, int32_t& last);

// The address-space option words of an operation: chip address a corresponds to
// buffer byte bufferStart + (a - chipStart).
struct AddressWindow {
  int32_t chipStart = 0;   // option word 64
  int32_t chipEnd = 0;     // option word 65
  int32_t bufferStart = 0; // option word 66
};
AddressWindow ReadAddressWindow(const uint32_t* record);

// The refusal of an operation whose buffer bytes would leave the code buffer.
extern const char* const kBufferWindowRefusal;

// Whether the buffer bytes of the chip addresses first..last that an operation
// visits (bufferStart + a - chipStart) lie inside the code buffer; when they do
// not, the operation fails (FailOperation) before it sends anything. first above
// last (no address visited) fits.
bool ChipWindowFits(const AddressWindow& window, int64_t first, int64_t last);

// The refusal of an operation whose address range holds no address.
extern const char* const kEmptyAddressRange;

// Whether an operation over the addresses from `first` up to `limit` (its loop
// runs while the address is below `limit`) has an address to work on. A limit at
// or below the first address (the options leave nothing: an in-system area over
// the whole chip, Chip Start above Chip End) fails the operation (FailOperation,
// kEmptyAddressRange): called before anything is switched on or sent, so that a
// blank check, verify, erase, write or read does not pass having done nothing.
bool RangeHoldsAddress(int64_t first, int64_t limit);
// The same for the chip addresses of the window that lie on the chip, chip start
// (0 below it) up to chip end (`chipLast` above it), both included.
bool WindowHoldsAddress(const AddressWindow& window, int64_t chipLast);

// The refusal of a write that loops page by page without a page size.
extern const char* const kPageSizeRefusal;

// Whether a write that loops page by page can advance: a page of 0 or less (no
// "pag=") fails the write (FailOperation) before it sends anything.
bool PageSizeUsable(int32_t pageSize);

// The step of a progress bar that moves by total / divisor each pass, where the
// divisor comes from the device line: a divisor of 0 or less gives step 0.
int32_t ProgressStep(int32_t total, int32_t divisor);

// ---------------------------------------------------------------- raw blocks

// The red line of a raw block read that came back short.
extern const char* const kShortBlockRead;

// Reads the raw reply block of a block-read opcode (queued and flushed before)
// into target. When fewer than `count` bytes arrive the operation fails: errorFlag
// 1 and the red line kShortBlockRead; the caller ends the operation at once, so no
// compare runs over stale bytes. True when the whole block arrived.
bool ReadRawBlock(uint8_t* target, int32_t count);

// ---------------------------------------------------------------- text

// printf-style formatting into a string, for log lines such as "MFA = %02x,%02x".
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
