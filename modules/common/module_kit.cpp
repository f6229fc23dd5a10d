/*
 * Shared helpers for the chip modules: they build the option script a module shows, and check
 * chip, record and address ranges before an operation touches the hardware. The script functions
 * copy general lines, then a "$Grid1:" section with the rows of one group, and close with a single
 * "$end" of their own. The checks return false after setting the global error fields and logging a
 * red line, so a caller just has to stop. BufferWindowFits, BlockReadsFit, KeyNamesBlock and
 * AreaLastIndex report nothing and leave the message to the caller.
 */
#include "modules/common/module_kit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "modules/common/module_services.h"

// These texts hold the English wording, a '*' and then the Chinese wording.
const char* const kChipRefusal = "Not suport this chip! *暂时不能选择!";
const char* const kBufferWindowRefusal = "Address out of buffer! *地址超出缓冲区!";
const char* const kPageSizeRefusal = "No page size (pag=)! *没有页大小(pag=)!";
const char* const kShortBlockRead = "Read block short! *读数据块不全!";
const char* const kEmptyAddressRange = "Nothing to check: the address range is empty!*地址范围为空,没有可检查的地址!";

namespace {

bool StartsWith(const char* line, const char* prefix) {
  return line != nullptr && std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// The table as far as any search may look: its own size, at most the limit.
ScriptTable Bounded(ScriptTable table) { return table.first(std::min(table.size(), kScriptTableLimit)); }

void AppendGeneralLines(ScriptLines& out, ScriptTable general) {
  for (const char* line : Bounded(general)) {
    // The table's own "$end" is not copied, so several parts can follow each other in one script.
    if (line == nullptr || StartsWith(line, "$end")) break;
    out.emplace_back(line);
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a line of a group table is the header of `group`. Headers begin with a
// digit; row lines begin with a letter.
bool NamesGroup(const char* line, int32_t group, GroupHeader headers) {
  if (!IsDigit(line[0])) return false;
  // Here "10" counts as group 1, and a group above 9 can never match.
  if (headers == GroupHeader::FirstDigit) return line[0] - '0' == group;
  int64_t number = 0;
  // Stopping once number exceeds group keeps a long run of digits from overflowing. For group 10
  // the header "10" gives 1, then 10; "100" goes on to 100 and does not match. A negative group
  // matches nothing.
  for (const char* c = line; IsDigit(*c) && number <= group; ++c) number = number * 10 + (*c - '0');
  return number == group;
}

// Index of the group's header, or the table's bounded size when it has none.
size_t FindGroupHeader(ScriptTable groups, int32_t group, GroupHeader headers) {
  const ScriptTable table = Bounded(groups);
  for (size_t i = 0; i < table.size(); ++i) {
    const char* line = table[i];
    if (line == nullptr || StartsWith(line, "$end")) break;
    if (NamesGroup(line, group, headers)) return i;
  }
  return table.size();
}

bool EndsGroup(const char* line, GroupEnd end) {
  if (line == nullptr || StartsWith(line, "$end")) return true;
  if (end == GroupEnd::DigitLine) return line[0] >= '0' && line[0] <= '9';
  // Ends at any character below ':', so besides digits also at '$' or an empty line, which
  // DigitLine would let through as rows.
  return line[0] < ':';
}

void AppendGroupRows(ScriptLines& out, ScriptTable groups, size_t header, GroupEnd end) {
  const ScriptTable table = Bounded(groups);
  // Starts behind the header, which is itself a digit line and would end the group at once.
  for (size_t i = header + 1; i < table.size() && !EndsGroup(table[i], end); ++i) out.emplace_back(table[i]);
}

}  // namespace

void FillDeviceOut(uint32_t* words, const ChipDescription& chip) {
  if (words == nullptr) return;
  words[DeviceOutLastCodeIndex] = static_cast<uint32_t>(chip.lastAddress);
  words[DeviceOutDataStart] = static_cast<uint32_t>(chip.dataStart);
  words[DeviceOutDataLength] = static_cast<uint32_t>(chip.dataLength);
  words[DeviceOutBufferMode] = static_cast<uint32_t>(chip.bufferMode);
  words[DeviceOutNoStamp] = static_cast<uint32_t>(chip.noStamp);
  words[DeviceOutGndPin] = static_cast<uint32_t>(chip.gndPin);
  words[DeviceOutContactMaskLow] = static_cast<uint32_t>(chip.contactMask);
  words[DeviceOutContactMaskHigh] = static_cast<uint32_t>(chip.contactMask >> 31);
}

int32_t ConfigGroupOfDevice() { return GetDeviceParam("cfg="); }

int32_t EmitOptionScript(ScriptLines* lines, ScriptTable general, const ScriptLines& between, ScriptTable groups,
                         int32_t group, GroupEnd end) {
  if (lines == nullptr) return 0;
  // between is read after this, so it must not refer to the list behind lines.
  lines->clear();
  AppendGeneralLines(*lines, general);
  lines->insert(lines->end(), between.begin(), between.end());
  lines->emplace_back("$Grid1:");
  const size_t header = FindGroupHeader(groups, group, GroupHeader::FirstDigit);
  // An index equal to the bounded size means that no header was found; the grid then stays without
  // rows.
  if (header < Bounded(groups).size()) AppendGroupRows(*lines, groups, header, end);
  lines->emplace_back("$end");
  return static_cast<int32_t>(lines->size());
}

int32_t EmitOptionScript(ScriptLines* lines, ScriptTable general, ScriptTable groups, int32_t group, GroupEnd end) {
  return EmitOptionScript(lines, general, ScriptLines{}, groups, group, end);
}

int32_t EmitOptionScriptParts(ScriptLines* lines, std::span<const ScriptTable> generalParts, ScriptTable groups,
                              int32_t group, GroupHeader headers) {
  if (lines == nullptr) return 0;
  lines->clear();
  for (ScriptTable part : generalParts) AppendGeneralLines(*lines, part);
  lines->emplace_back("$Grid1:");
  const size_t header = FindGroupHeader(groups, group, headers);
  if (header < Bounded(groups).size()) AppendGroupRows(*lines, groups, header, GroupEnd::BelowColon);
  lines->emplace_back("$end");
  return static_cast<int32_t>(lines->size());
}

// Gives an empty table for a number outside the blocks, which adds no line to a script. A module
// that wants to refuse such a device line has to ask KeyNamesBlock first, as an init can.
ScriptTable KeyedScriptBlock(const char* key, std::span<const ScriptTable> blocks) {
  return KeyNamesBlock(key, blocks) ? blocks[static_cast<size_t>(GetDeviceParam(key))] : ScriptTable{};
}

bool KeyNamesBlock(const char* key, std::span<const ScriptTable> blocks) {
  const int32_t value = GetDeviceParam(key);
  // The sign is tested before the cast, which would turn -1 into a huge index. Five blocks accept
  // 0 to 4.
  return value >= 0 && static_cast<size_t>(value) < blocks.size();
}

ScriptLines AddressSpaceLines(int32_t lastAddress) {
  std::string block[7];
  const int32_t count = EmitAddressSpaceBlock(lastAddress, block);
  // The clamp keeps the copied range inside the seven strings whatever count comes back.
  return ScriptLines(block, block + std::clamp(count, 0, 7));
}

int32_t EmitScriptWithoutGrid(ScriptLines* lines, ScriptTable general) {
  if (lines == nullptr) return 0;
  lines->clear();
  AppendGeneralLines(*lines, general);
  lines->emplace_back("$end");
  return static_cast<int32_t>(lines->size());
}

int32_t SubTypeOfModelHalf() {
  // Changes the global selection itself. From ModelQel7720 on, sub-type 3 becomes 13; a second
  // call finds 13 outside 0 to 9 and leaves it, so repeated calls do not add up.
  if (modelCode >= ModelQel7720 && selectedSubType >= 0 && selectedSubType < 10) selectedSubType += 10;
  return selectedSubType;
}

void BindChip(ChipBinding& binding) { binding.bound = true; }

// Clearing bound matters beyond the message: OperationAllowed then rejects operations until
// BindChip is called again.
void RefuseChip(ChipBinding& binding) {
  binding.bound = false;
  ShowTextMessage(kChipRefusal);
}

bool OperationAllowed(const ChipBinding& binding) {
  if (binding.bound) return true;
  errorFlag = 1;
  errorAddress = 0;
  errorData = 0;
  LogColoredLine(kColorRed, kChipRefusal);
  return false;
}

void FailOperation(const char* text) {
  errorFlag = 1;
  errorAddress = 0;
  errorData = 0;
  LogColoredLine(kColorRed, text);
}

// A default ChipDescription overwrites the device words, so no values of an earlier chip remain in
// them. The script has general lines but no grid.
int32_t DescribeRefusedChip(uint32_t* words, ScriptLines* lines, ScriptTable general) {
  FillDeviceOut(words, ChipDescription{});
  return EmitScriptWithoutGrid(lines, general);
}

int32_t ChoiceIndex(const uint32_t* record, int32_t word, int32_t items) {
  // With four items, 9 becomes 3, and 0xFFFFFFFF is read as -1 and becomes 0. The inner max keeps
  // the upper bound from falling below the lower one; for an empty list the result is still 0, so
  // the caller must not index with it.
  return std::clamp(static_cast<int32_t>(record[word]), 0, std::max(items - 1, 0));
}

// Refuses an unknown mode where ChoiceIndex would move it to the nearest item, because a different
// erase must not run in its place.
bool EraseModeListed(const uint32_t* record, int32_t word, int32_t modes) {
  const auto mode = static_cast<int32_t>(record[word]);
  if (mode >= 0 && mode < modes) return true;
  FailOperation(FormatText("Erase mode %d not in the list!*擦除方式%d不在列表中!", mode, mode).c_str());
  return false;
}

void QueueDelayTicks(int32_t count) {
  for (int32_t tick = 0; tick < count; ++tick) PutCommandByte(CmdWait1ms);
}

bool BufferWindowFits(int64_t start, int64_t length) {
  if (start < 0 || start > kCodeBufferSize) return false;
  // Comparing with the space that is left avoids adding start and length, which could overflow.
  // start may equal the buffer size as long as nothing is to be moved.
  return length <= 0 || length <= kCodeBufferSize - start;
}

AddressWindow ReadAddressWindow(const uint32_t* record) {
  // The record must have at least 67 words.
  return {static_cast<int32_t>(record[64]), static_cast<int32_t>(record[65]), static_cast<int32_t>(record[66])};
}

bool ChipWindowFits(const AddressWindow& window, int64_t first, int64_t last) {
  // An empty range touches no buffer byte and passes; refusing it is the task of
  // WindowHoldsAddress.
  if (first > last) return true;
  // Shifts chip addresses to buffer addresses in 64 bits. With chipStart 0x1000 and bufferStart
  // 0x100, chip range 0x1000 to 0x10FF lands on 0x100 to 0x1FF. Both ends are inclusive, so to
  // must stay below the buffer size.
  const int64_t from = window.bufferStart + (first - window.chipStart);
  const int64_t to = window.bufferStart + (last - window.chipStart);
  if (from >= 0 && to < kCodeBufferSize) return true;
  FailOperation(kBufferWindowRefusal);
  return false;
}

// limit is exclusive: first 5 and limit 6 hold one address, while 5 and 5 hold none and fail.
bool RangeHoldsAddress(int64_t first, int64_t limit) {
  if (limit > first) return true;
  FailOperation(kEmptyAddressRange);
  return false;
}

bool WindowHoldsAddress(const AddressWindow& window, int64_t chipLast) {
  // Cuts the window to the chip and adds 1 to turn the inclusive end into a limit, in 64 bits so
  // that the largest int32_t does not wrap. For chipLast 0x1FFF, a window starting at 0x2000 meets
  // limit 0x2000 and is refused.
  return RangeHoldsAddress(std::max<int64_t>(window.chipStart, 0), std::min<int64_t>(window.chipEnd, chipLast) + 1);
}

bool PageSizeUsable(int32_t pageSize) {
  if (pageSize > 0) return true;
  FailOperation(kPageSizeRefusal);
  return false;
}

// The result is also 0 when total is smaller than divisor, so callers must not divide by it
// unchecked.
int32_t ProgressStep(int32_t total, int32_t divisor) { return divisor <= 0 ? 0 : total / divisor; }

bool ReadRawBlock(uint8_t* target, int32_t count) {
  if (ReadUsbBlock(target, count) >= count) return true;
  FailOperation(kShortBlockRead);
  return false;
}

bool BlockReadsFit(int64_t codeLast, int32_t blockBytes) {
  if (codeLast < 0 || blockBytes <= 0) return false;
  // Whole blocks are read, so the end is rounded up: codeLast 1000 with 256-byte blocks means 1000
  // / 256 + 1 = 4 blocks, or 1024 bytes to fit.
  const int64_t blocks = codeLast / blockBytes + 1;
  return BufferWindowFits(0, blocks * blockBytes);
}

bool AreaLastIndex(const char* key, int32_t& last) {
  const int32_t length = GetDeviceParam(key);
  if (length < 0) return false;
  // A length of 0 succeeds with last at -1, an empty area. On a negative length last keeps its old
  // value.
  last = length - 1;
  return true;
}

std::string FormatText(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut off and still terminated. The arguments must match the
  // format, as for printf.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}
