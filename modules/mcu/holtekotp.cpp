// HoltekOtp: the Holtek one-time-programmable microcontrollers in 18- to 28-pin
// packages, on "HoltekStd.bit" (row STD) and "Holtek2.bit" (row HT48RA0).
// Device-line keyword "HTOTP"; "fla=" gives the program memory in 16-bit words,
// "gnd=" the socket pin of GND, "vcc=" the supply in mV (5000 when absent).
//
// The code buffer holds an OTP image (modules/mcu/holtek.h), not a plain memory
// image: Write and Verify take the code and option records from it, Read builds
// one from the chip. An image whose records cannot hold the chip's code area
// and its option words is refused as no image.
//
// The chip is driven a nibble at a time: port 0 carries the nibble, control
// line 1 clocks it (low, then high), lines 2 and 3 are the mode lines, and
// CmdSampleBus samples a nibble into the reply. An address goes out as 4
// nibbles with the area in bits 14 and 15, or as 5 nibbles with the area in
// bits 18 and 19 when the code area is above 0x8000 bytes (area 0 code, 2
// options). Program words are 16 bits in the image and 14 bits in the chip;
// bit 0 of option word 0 is the security bit.
#include "modules/mcu/holtek.h"

#include <array>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_lines.h"

namespace {

using namespace mcu;

struct SubTypeRow {
  const char* name;
  const char* bitstream;
  int32_t vppPin;
  int32_t vccPin;
  uint64_t contactMask;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", nullptr, 0, 0, 0},
    {"1: STD", "HoltekStd.bit", 31, 32, SocketPinRange(3, 6) | SocketPinsOf({10}) | SocketPinRange(31, 33) | SocketPinRange(36, 38)},
    {"2: HT48RA0", "Holtek2.bit", 12, 8, SocketPinsOf({3, 4, 8}) | SocketPinRange(10, 12) | SocketPinRange(34, 38)},
};

// The package markers of the device name and the socket placement each draws.
struct Placement {
  const char* marker;
  int32_t firstPin;
  int32_t pins;
};

constexpr Placement kPlacements[] = {
    {"18DIP", 3, 18},    {"18SOP", 3, 18},  {"20DIP", 3, 20},  {"20SOP", 3, 20},
    {"20SSOP", 3, 20},   {"24SKDIP", 1, 24}, {"24SOP", 1, 24},  {"24SSOP", 1, 24},
    {"28SKDIP", 1, 28},  {"28SOP", 1, 28},  {"28SSOP", 1, 28},
};

// Control lines.
constexpr uint8_t kClockLine = 1;
constexpr uint8_t kModeLine2 = 2;
constexpr uint8_t kModeLine3 = 3;

// Areas sent with an address.
constexpr uint32_t kCodeArea = 0;
constexpr uint32_t kOptionArea = 2;

constexpr int32_t kFourNibbleLimit = 0x8000;  // code areas above it take 5-nibble addresses
constexpr uint8_t kHoltekId = 0xAD;
constexpr int32_t kOptionWordsShown = kReadOptionBytes / 2;  // option words 64 to 95
constexpr int32_t kFirstOptionWord = 64;
constexpr int32_t kOptionWordsWritten = 15;  // words 1 to 15

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t codeSize = 0;  // bytes: 2 x "fla="
  int32_t gndPin = 0;
  int32_t vcc = 0;  // mV
  OtpImage image;   // of the last image parsed or read; Read Configuration reads at its option address
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "22 Blank", "23 Write", "24 Verify", "26 Security", "$DisTool:", "21,25,30,31,",
    "$Gridw: Chip Information(器件信息:)",
    "00", "0000", "01", "0000", "02", "0000", "03", "0000", "04", "0000", "05", "0000", "06", "0000", "07", "0000",
    "08", "0000", "09", "0000", "0a", "0000", "0b", "0000", "0c", "0000", "0d", "0000", "0e", "0000", "0f", "0000",
    "10", "0000", "11", "0000", "12", "0000", "13", "0000", "14", "0000", "15", "0000", "16", "0000", "17", "0000",
    "18", "0000", "19", "0000", "1a", "0000", "1b", "0000", "1c", "0000", "1d", "0000", "1e", "0000", "1f", "0000",
    "$end",
};

const char* const kNoImageToWrite = "File format error!(not .OTP)*缓冲区数据不符合.OTP文件格式,不能烧写!";
const char* const kNoImageToVerify = "File format error!(not .OTP)*缓冲区数据不符合.OTP文件格式,不能比较!";

// ---------------------------------------------------------------- lines and nibbles

void ModeLinesLow() {
  SetControlLineLow(kModeLine2);
  SetControlLineLow(kModeLine3);
}

// Line 3 and then line 2 high, as the programming sequences end.
void ModeLinesHigh() {
  SetControlLineHigh(kModeLine3);
  SetControlLineHigh(kModeLine2);
}

void ClockWithNop() {
  SetControlLineLow(kClockLine);
  PutCommandByte(CmdNop);
  SetControlLineHigh(kClockLine);
}

// Line 2 high, line 3 low, line 1 high, then VCC. Clears the error flag.
void HoltekVccOn(const SubTypeRow& row) {
  errorFlag = 0;
  SetControlLineHigh(kModeLine2);
  SetControlLineLow(kModeLine3);
  SetControlLineHigh(kClockLine);
  FlushCommands();
  RouteVccToPin(row.vccPin);
}

// VCC, 110 ms, VPP, the power check (false ends the operation where it stands),
// then the mode lines low. Clears the error flag.
bool HoltekPowerUp(const SubTypeRow& row) {
  HoltekVccOn(row);
  for (int32_t i = 0; i < 11; ++i) PutCommandByte(CmdWait10ms);
  FlushCommands();
  RouteVppToPin(row.vppPin);
  if (!CheckPowerGood()) return false;
  PutCommandTriple(CmdNop, CmdNop, CmdNop);
  ModeLinesLow();
  FlushCommands();
  return true;
}

// The address with its area: 4 nibbles (area in bits 14 and 15) or, on a code
// area above 0x8000 bytes, 5 nibbles (area in bits 18 and 19), least
// significant first.
void SendHoltekAddress(const ModuleState& st, uint32_t area, uint32_t address) {
  const bool fiveNibbles = st.codeSize > kFourNibbleLimit;
  uint32_t value = address | area << (fiveNibbles ? 18 : 14);
  for (int32_t nibble = 0; nibble < (fiveNibbles ? 5 : 4); ++nibble) {
    PutPortCommand(0, static_cast<uint8_t>(value));
    ClockWithNop();
    value >>= 4;
  }
  PutCommandByte(CmdWait100us);
  FlushCommands();
}

// One word, 4 nibbles from the least significant (the last held 500 us), then
// four clocks with line 3 high program it; the chip moves on by one word.
void WriteHoltekWord(uint32_t word) {
  for (int32_t nibble = 0; nibble < 4; ++nibble) {
    PutPortCommand(0, static_cast<uint8_t>(word));
    SetControlLineLow(kClockLine);
    PutCommandByte(CmdNop);
    if (nibble == 3) {
      for (int32_t i = 0; i < 5; ++i) PutCommandByte(CmdWait100us);
    }
    SetControlLineHigh(kClockLine);
    word >>= 4;
  }
  SetControlLineHigh(kModeLine3);
  for (int32_t i = 0; i < 4; ++i) ClockWithNop();
  SetControlLineLow(kModeLine3);
  FlushCommands();
}

using HoltekBlock = std::array<uint8_t, kHoltekBlockBytes>;

// 16 words as 64 sampled nibbles; byte k of the block is nibbles 2k and 2k + 1.
void ReadHoltekBlock(uint8_t* target) {
  for (int32_t i = 0; i < 64; ++i) {
    SetControlLineLow(kClockLine);
    PutCommandByte(CmdSampleBus);
    SetControlLineHigh(kClockLine);
  }
  std::array<uint8_t, 64> samples{};
  ReadReply64(samples.data());
  for (int32_t k = 0; k < kHoltekBlockBytes; ++k) {
    target[k] = static_cast<uint8_t>((samples[2 * k] & 0x0F) | samples[2 * k + 1] << 4);
  }
}

// A power cycle up to the first read of an area from `address`: the address
// sent with the mode lines low, then line 3 high. False when the power is weak.
bool StartReading(const ModuleState& st, uint32_t area, uint32_t address) {
  if (!HoltekPowerUp(*st.row)) return false;
  ModeLinesLow();
  SendHoltekAddress(st, area, address);
  SetControlLineHigh(kModeLine3);
  return true;
}

// The option area from `address`: 32 words into `area`, the supplies off after.
bool ReadOptionArea(const ModuleState& st, uint32_t address, std::array<uint8_t, kReadOptionBytes>& area) {
  if (!StartReading(st, kOptionArea, address)) return false;
  ReadHoltekBlock(area.data());
  ReadHoltekBlock(area.data() + kHoltekBlockBytes);
  SetControlLineHigh(kModeLine2);
  SuppliesOff();
  return true;
}

// The image in the buffer, when it holds the chip's code area and option words;
// else the message, errorFlag 1, and the values of the last image stay.
bool TakeOtpImage(ModuleState& st, const char* refusal) {
  const std::optional<OtpImage> image = ParseOtpImage(std::span<const uint8_t>(st.buffer, kCodeBufferSize));
  if (!image || !OtpImageFitsChip(*image, st.codeSize)) {
    ShowTextMessage(refusal);
    errorFlag = 1;
    return false;
  }
  st.image = *image;
  return true;
}

// ---------------------------------------------------------------- operations

// The code area from the image's code address, then option words 1 to 15; no read-back.
void HoltekOtpWrite(ModuleState& st) {
  if (!TakeOtpImage(st, kNoImageToWrite)) return;
  const uint8_t* code = st.buffer + st.image.codeDataOffset;
  if (!HoltekPowerUp(*st.row)) return;
  ModeLinesLow();
  SendHoltekAddress(st, kCodeArea, st.image.codeAddress);
  for (int32_t i = 0; i < st.codeSize; i += 2) {
    ShowRunProgress(i);
    WriteHoltekWord(code[i] | code[i + 1] << 8);
    if ((i & 0xFF) == 0) FlushCommands();
  }
  ModeLinesHigh();
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();

  const uint8_t* options = st.buffer + st.image.optionDataOffset;
  if (!HoltekPowerUp(*st.row)) return;
  ModeLinesLow();
  SendHoltekAddress(st, kOptionArea, st.image.optionAddress + 1);
  for (int32_t word = 1; word <= kOptionWordsWritten; ++word) WriteHoltekWord(options[2 * word] | options[2 * word + 1] << 8);
  ModeLinesHigh();
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
}

// The code area against the image (the high byte of each word without bits 6
// and 7), then option words 1 to 15. A difference ends Verify with errorFlag 1
// and its buffer index and the byte read.
void HoltekOtpVerify(ModuleState& st) {
  if (!TakeOtpImage(st, kNoImageToVerify)) return;
  const int32_t codeData = st.image.codeDataOffset;
  if (!StartReading(st, kCodeArea, st.image.codeAddress)) return;
  HoltekBlock block{};
  for (int32_t offset = 0; offset < st.codeSize; offset += kHoltekBlockBytes) {
    ShowRunProgress(offset);
    ReadHoltekBlock(block.data());
    for (int32_t i = 0; i < kHoltekBlockBytes; i += 2) {
      const int32_t at = codeData + offset + i;
      const bool lowSame = st.buffer[at] == block[i];
      if (lowSame && (st.buffer[at + 1] & 0x3F) == block[i + 1]) continue;
      SetControlLineHigh(kModeLine2);
      SuppliesOff();
      RecordMismatch(lowSame ? at + 1 : at, lowSame ? block[i + 1] : block[i]);
      return;
    }
  }
  SetControlLineHigh(kModeLine2);
  SuppliesOff();

  std::array<uint8_t, kReadOptionBytes> options{};
  if (!ReadOptionArea(st, st.image.optionAddress, options)) return;
  ShowRunProgress(-1);
  const uint8_t* expected = st.buffer + st.image.optionDataOffset;
  for (int32_t i = 2; i < kOtpOptionBytesUsed; ++i) {
    if (expected[i] == options[i]) continue;
    RecordMismatch(st.image.optionDataOffset + i, options[i]);
    return;
  }
  errorFlag = 0;
}

// The option area first (a set security bit or any option byte other than 0
// fails at once), then every code byte must read 0. A failure leaves the byte's
// offset in its area and the byte read.
void HoltekOtpBlank(ModuleState& st) {
  if (!StartReading(st, kOptionArea, 0)) return;
  HoltekBlock block{};
  ReadHoltekBlock(block.data());
  SetControlLineHigh(kModeLine2);
  SuppliesOff();
  for (int32_t i = 0; i < kHoltekBlockBytes; ++i) {
    if (block[i] == 0) continue;  // a set security bit (bit 0 of byte 0) fails first
    RecordMismatch(i, block[i]);
    return;
  }

  if (!StartReading(st, kCodeArea, 0)) return;
  for (int32_t offset = 0; offset < st.codeSize; offset += kHoltekBlockBytes) {
    ShowRunProgress(offset);
    ReadHoltekBlock(block.data());
    for (int32_t i = 0; i < kHoltekBlockBytes; ++i) {
      if (block[i] == 0) continue;
      SetControlLineHigh(kModeLine2);
      SuppliesOff();
      RecordMismatch(offset + i, block[i]);
      return;
    }
  }
  SuppliesOff();
  SetControlLineHigh(kModeLine2);
  errorFlag = 0;
  ShowRunProgress(-1);
}

// The option area into words 64 to 95 of the record, from the option address
// of the last image parsed or read (0 before any).
void HoltekOtpReadConfig(ModuleState& st) {
  std::array<uint8_t, kReadOptionBytes> options{};
  if (!ReadOptionArea(st, st.image.optionAddress, options)) return;
  for (int32_t k = 0; k < kOptionWordsShown; ++k) {
    st.record[kFirstOptionWord + k] = static_cast<uint32_t>(options[2 * k] | options[2 * k + 1] << 8);
  }
}

// An OTP image of the chip: the code at byte 55, the option area after the
// code record; then the option words as Read Configuration reads them.
void HoltekOtpRead(ModuleState& st) {
  if (!HoltekPowerUp(*st.row)) return;
  const std::span<uint8_t> image(st.buffer, static_cast<size_t>(ReadImageLength(st.codeSize)));
  PutReadImageCodeHead(image, st.codeSize);
  SendHoltekAddress(st, kCodeArea, 0);
  PutCommandByte(CmdWait100us);
  SetControlLineHigh(kModeLine3);
  PutCommandByte(CmdWait100us);
  st.image = ReadImageRecords(st.codeSize);
  for (int32_t offset = 0; offset < st.codeSize; offset += kHoltekBlockBytes) {
    ShowRunProgress(offset);
    ReadHoltekBlock(st.buffer + kReadCodeData + offset);
  }
  SetControlLineHigh(kModeLine2);
  SuppliesOff();

  PutReadImageOptionHead(image, st.codeSize);
  const int32_t optionData = st.image.optionDataOffset;
  if (!StartReading(st, kOptionArea, 0)) return;
  ReadHoltekBlock(st.buffer + optionData);
  ReadHoltekBlock(st.buffer + optionData + kHoltekBlockBytes);
  ShowRunProgress(optionData + kReadOptionBytes);
  SetControlLineLow(kModeLine3);
  SetControlLineHigh(kModeLine2);
  SuppliesOff();
  HoltekOtpReadConfig(st);
}

// Programs option word 0 with the security bit, then reads it back.
void HoltekOtpLock(ModuleState& st) {
  if (!HoltekPowerUp(*st.row)) return;
  ModeLinesLow();
  SendHoltekAddress(st, kOptionArea, 0);
  WriteHoltekWord(1);
  ModeLinesHigh();
  SuppliesOff();

  if (!StartReading(st, kOptionArea, 0)) return;
  HoltekBlock block{};
  ReadHoltekBlock(block.data());
  SetControlLineLow(kModeLine3);
  SetControlLineHigh(kModeLine2);
  SuppliesOff();
  if ((block[0] & 1) != 0) {
    LogLine("Lock OK");
    errorFlag = 0;
  } else {
    LogLine("Lock error!*加密失败!");
    RecordMismatch(0, block[0]);
  }
}

// Eight clocked samples give the identification byte, bit j in bit 0 of sample j.
void HoltekOtpReadId(ModuleState& st) {
  HoltekVccOn(*st.row);
  RouteVppToPin(st.row->vppPin);
  if (!CheckPowerGood()) return;
  PutCommandTriple(CmdNop, CmdNop, CmdNop);
  SetControlLineHigh(kModeLine3);
  SetControlLineLow(kModeLine2);
  PutCommandTriple(CmdNop, CmdNop, CmdNop);
  FlushCommands();
  for (int32_t bit = 0; bit < 8; ++bit) {
    SetControlLineLow(kClockLine);
    PutCommandByte(CmdNop);
    PutCommandByte(CmdSampleBus);
    SetControlLineHigh(kClockLine);
  }
  SetControlLineHigh(kModeLine2);
  SetControlLineLow(kModeLine3);
  FlushCommands();
  ReadReply64(replyBuffer);
  uint32_t id = 0;
  for (int32_t bit = 0; bit < 8; ++bit) id |= (replyBuffer[bit] & 1u) << bit;
  LogLine(FormatText(id == kHoltekId ? "%02x OK" : "%02x,错误型号", id));
  SuppliesOff();
}

// ---------------------------------------------------------------- init and emitter

// A code area the image and the block reads can serve: whole blocks of 16
// words, its record length within the image's 16-bit field.
bool CodeSizeUsable(int64_t codeSize) {
  return codeSize > 0 && codeSize <= kReadImageCodeLimit && codeSize % kHoltekBlockBytes == 0 &&
         BufferWindowFits(0, ReadImageLength(codeSize));
}

InitResult HoltekOtpInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  const int64_t codeSize = 2 * static_cast<int64_t>(GetDeviceParam("fla="));
  if (st.row == nullptr || st.row->bitstream == nullptr || !CodeSizeUsable(codeSize)) return InitResult::Refused;
  LoadFpgaBitstream(st.row->bitstream);
  for (const Placement& placement : kPlacements) {
    if (FindDeviceNameMarker(placement.marker) != 0) ShowSocketPlacement(placement.firstPin, placement.pins);
  }
  st.codeSize = static_cast<int32_t>(codeSize);
  st.gndPin = GetDeviceParam("gnd=");
  RouteGndToPin(st.gndPin);
  st.vcc = GetDeviceParam("vcc=");
  if (st.vcc < 1) st.vcc = 5000;
  SetVccVoltage(st.vcc);
  SetVppVoltage(12500);
  return InitResult::Bound;
}

// The code area announced covers the whole image Read builds, so that saving
// the buffer keeps its option record.
void HoltekOtpOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = static_cast<int32_t>(ReadImageLength(st.codeSize) - 1),
                        .gndPin = st.gndPin,
                        .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, HoltekOtpBlank}, {OpWrite, HoltekOtpWrite}, {OpVerify, HoltekOtpVerify},         {OpLock, HoltekOtpLock},
    {OpRead, HoltekOtpRead},   {OpReadId, HoltekOtpReadId}, {OpReadConfig, HoltekOtpReadConfig},
};

constexpr ModuleDefinition<ModuleState> kHoltekOtp = {
    "HoltekOtp", &state, HoltekOtpInit, HoltekOtpOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kHoltekOtp, HoltekOtpCommand, RowNames(kTypeRows));

}  // namespace

int32_t HoltekOtpCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kHoltekOtp, code, buffer, record, lines);
}
