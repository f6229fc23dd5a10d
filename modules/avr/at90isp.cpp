// At90Isp: the AT90S chips through their serial programming interface, on the
// in-system cable or in a socket package. Device-line keyword "AT90ISP".
//
// A member of the serial programming engine (avr_isp.h) for the older chips: the
// bytes always go out bit by bit through the design's line commands at clock
// delay 1, the programming enable is sent once without checking the echo, the
// flash and the EEPROM are written byte by byte, and the lock, the fuse write and
// the fuse read are the AT90S chips' own instructions. "fps=", "eps=" and "s53="
// have no effect; "fus=" is not read.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_hv.h"
#include "modules/avr/avr_isp.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"

namespace {

using namespace avr;

// No placement is shown for the socket packages.
constexpr IspPackage kPackages[] = {
    {28, 0, "AtIspdip28.bit", 13, 14},
    {41, 0, "AtIspdip41.bit", 10, 11},
    {40, 0, "AtIspdip40.bit", 40, 20},
};

const char* const kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 WrFuse", "26 Security", "$DisTool:", " ",
    "$end",
};

// "osc=": no list, or one of the two oscillator lists.
constexpr ScriptTable kOscillatorBlocks[] = {{}, kHvOscillatorList1, kHvOscillatorList2};

// The AT90S lock byte carries its two lock bits in bits 1 and 2.
const char* const kConfigGroups[] = {
    "00",
    "n=LB1,v=0,a=3,b=1",
    "n=LB2,v=0,a=3,b=2",
    "01",
    "n=FSTRT,v=1,a=0,b=0",
    "n=!SPIEN,v=0,a=0,b=5",
    "n=LB1,v=0,a=3,b=1",
    "n=LB2,v=0,a=3,b=2",
    "02",
    "n=CKSEL0,v=0,a=0,b=0",
    "n=CKSEL1,v=1,a=0,b=1",
    "n=CKSEL2,v=0,a=0,b=2",
    "n=BODEN,l=1,v=1,a=0,b=3",
    "n=BODLEVER,v=1,a=0,b=4",
    "n=!SPIEN,v=0,a=0,b=5",
    "n=LB1,v=0,a=3,b=1",
    "n=LB2,v=0,a=3,b=2",
    "$end",
};

constexpr int32_t kLockWord = 3;

constexpr IspTraits kTraits = {
    .rows = kIspKeyedRows,
    .packages = kPackages,
    .portPathOnOlderModels = false,
    .lines = IspLines::SerialOpcodes,
    .resetPulseAfterPower = true,
    .enable = IspEnable::Unchecked,
    .flashWrite = IspFlashWrite::BytesOnly,
    .byteWriteTicks = 3,
    .wordsPerFlush = 2,
    .calibrationFirst = true,
    .eepromPagesByKey = false,
    .eepromReadBack = true,
    .lockWord = kLockWord,
    .signatureReads = 4,
    .calibrationAfterId = true,
};

IspState state;

// The lock bits ride in the second instruction byte.
void At90IspLock(IspState& st) {
  if (!IspProgramEnable(st)) return;
  IspSendOwn(st, {0xAC, static_cast<uint8_t>(st.record[kLockWord]), 0xFF, 0xFF}, false);
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(0);
}

// The fuse bits of configuration word 0 in one instruction; no check.
void At90IspWriteFuses(IspState& st) {
  if (!IspProgramEnable(st)) return;
  IspSendOwn(st, {0xAC, static_cast<uint8_t>((st.record[0] & 0x1F) | 0xA0), 0x00, 0x00}, false);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(0);
}

// The fuse byte is logged and kept in the module; no configuration word changes.
void At90IspReadFuses(IspState& st) {
  if (!IspProgramEnable(st)) return;
  IspSendOwn(st, {0x50, 0x00, 0x00, 0x00}, true);
  RouteVccToPin(0);
  ReadReply64(replyBuffer);
  st.fuseBytes[0] = replyBuffer[0];
  LogLine(FormatText("Fuse =%02X", st.fuseBytes[0]));
}

InitResult At90IspInit(IspState& st) {
  if (!KeyNamesBlock("osc=", kOscillatorBlocks) || !KeyNamesBlock("cal=", kCalibrationAddressBlocks)) {
    return InitResult::Refused;
  }
  return IspInit(st, kTraits);
}

void At90IspOptions(IspState& st, uint32_t* words, ScriptLines* lines) {
  IspFillDeviceOut(st, words);
  const ScriptTable parts[] = {kGeneralLines, KeyedScriptBlock("osc=", kOscillatorBlocks),
                               KeyedScriptBlock("cal=", kCalibrationAddressBlocks)};
  EmitOptionScriptParts(lines, parts, kConfigGroups, ConfigGroupOfDevice(), GroupHeader::Decimal);
}

constexpr ModuleOperation<IspState> kOperations[] = {
    {OpErase, IspErase},           {OpBlank, IspBlank},
    {OpWrite, IspWrite},           {OpVerify, IspVerify},
    {OpWriteConfig, At90IspWriteFuses}, {OpLock, At90IspLock},
    {OpRead, IspRead},             {OpReadId, IspReadId},
    {OpReadConfig, At90IspReadFuses}, {OpReadCalibration, IspReadCalibration},
    {OpReadData, IspReadData},     {OpWriteData, IspWriteData},
};

// The calibration read (code 30) also runs inside Write and ReadId; the script
// never lists it.
constexpr int32_t kUnscriptedCodes[] = {OpReadCalibration};

constexpr ModuleDefinition<IspState> kAt90Isp = {
    "At90Isp", &state, At90IspInit, At90IspOptions, kGeneralLines, kOperations,
};

// The AT90S chips go on the cable (row 1) or, by "pkg=", in a socket design from
// row 2 on.
const bool registered =
    RegisterModule(kAt90Isp, At90IspCommand, RowNames(kIspKeyedRows), kUnscriptedCodes, {}, kIspSocketRows);

}  // namespace

int32_t At90IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt90Isp, code, buffer, record, lines);
}
