// AvrIsp: any AVR chip through its serial programming interface, on the in-system
// cable or in a socket package, from the device line's keys (sizes, page sizes,
// start clock delay, supply level, fuse and calibration bytes, oscillator list
// and configuration group). Device-line keywords "ATMEGA_ALL_ISP" and
// "ATMEGA48ISP".
//
// The full member of the serial programming engine (avr_isp.h): the enable
// searches the clock from "s53=", bytes go out by the ports on the programmers up
// to the QEL6690, flash and EEPROM are written in pages of "fps=" and "eps="
// bytes (byte by byte when 0), Write copies the calibration bytes into the image
// first and WriteData reads the EEPROM back.
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_hv.h"
#include "modules/avr/avr_isp.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"

namespace {

using namespace avr;

// Each row pairs a socket package with the serial design that drives it. The engine gets the list
// through kTraits, so a package without a row here is unknown to this module.
constexpr IspPackage kPackages[] = {
    {8, 8, "AtIspdip8.bit", 24, 20},
    {28, 28, "AtIspdip28.bit", 13, 14},
    {41, 40, "AtIspdip41.bit", 10, 11},
};

// AppendGeneralLines copies these lines up to "$end" and leaves "$end" itself out. That lets
// AvrIspOptions put the oscillator and calibration lines after them, before the grid. The empty
// string is an ordinary line and is copied too.
const char* const kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 WrFuse", "26 Security", "$DisTool:", "",
    "$end",
};

inline constexpr const char* kOscillatorList3[] = {
    "$Radio1:01,CKSEL(振荡方式)", "Ext Clock(外部提供)", "1.PLL (内部锁相)",  "2.Int 8M RC(内部RC)",
    "3.Int 4M RC(内部RC)",        "4.WTD osc(内部看门狗)", "5.???",          "6.Ext Low",
    "7.???",                      "8.Ext Crys/Cera",     "9.Ext Crys/Cera",  "a.Ext Crys/Cera",
    "b.Ext Crys/Cera",            "c.Ext Crys/Cera",     "d.Ext Crys/Cera",  "e.Ext Crys/Cera",
    "f.Ext Crys/Cera",
};
// Chosen by "osc=4", with the same heading and sixteen places as list 3. The texts differ from
// value 3 on: 3 is the 128 kHz watchdog oscillator here and the 4 MHz RC oscillator there.
inline constexpr const char* kOscillatorList4[] = {
    "$Radio1:01,CKSEL(振荡方式)", "Ext Clock(外部提供)", "1.PLL (内部锁相)",     "2.Int 8M RC(内部RC)",
    "3.WTD 128KHz",               "4.Ext Low",           "5.Ext Low",            "6.Ext Low",
    "7.Ext Low",                  "8.Ext Crys/Cera0.4m", "9.Ext Crys/Cera0.4m",  "a.Ext Crys/Cera0.9m",
    "b.Ext Crys/Cera0.9m",        "c.Ext Crys/Cera3m",   "d.Ext Crys/Cera3m",    "e.Ext Crys/Cera8m",
    "f.Ext Crys/Cera8m",
};

// "osc=": no list, or one of the four oscillator lists.
constexpr ScriptTable kOscillatorBlocks[] = {{}, kHvOscillatorList1, kHvOscillatorList2, kOscillatorList3,
                                             kOscillatorList4};

// The runs of rows the groups repeat.
constexpr const char* kRunK[] = {
    "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=1,a=0,b=1,c=1,m=0x02",
    "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04", "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08",
};
// The rows of kRunK with the v= values of CKSEL0 and CKSEL1 exchanged. Groups 07, 08 and 09 take
// this run, each followed by kRunM.
constexpr const char* kRunK1[] = {
    "n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02",
    "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04", "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08",
};
// Taken by groups 11, 12, 14 and 16. Group 11 has no other run, so its grid shows just these four
// rows.
constexpr const char* kRunK2[] = {
    "n=CKSEL0,v=0,a=0,b=0,c=1,c=1,m=0x01", "n=CKSEL1,v=1,a=0,b=1,c=1,c=1,m=0x02",
    "n=CKSEL2,v=0,a=0,b=2,c=1,c=1,m=0x04", "n=CKSEL3,v=0,a=0,b=3,c=1,c=1,m=0x08",
};
// Continues a=0 at b=4, where the CKSEL runs end at b=3; a CKSEL run and this one together cover
// b=0 to 7. A group that needs another meaning for one of these bits has to spell out its rows, as
// group 12 does.
constexpr const char* kRunS[] = {"n=SUT0,v=0,a=0,b=4", "n=SUT1,v=1,a=0,b=5", "n=CKOUT,v=1,a=0,b=6",
                                 "n=CKDIV8,v=1,a=0,b=7"};
// The lower half of a=1, b=0 to 3. Groups 10 and 16 write their own rows for these places instead,
// since their BOTLEVELL bits lie elsewhere.
constexpr const char* kRunH[] = {"n=BOTLEVELR0,v=1,a=1,b=0", "n=BOTLEVELR1,v=1,a=1,b=1",
                                 "n=BOTLEVELR2,v=1,a=1,b=2", "n=EESAVE,v=1,a=1,b=3"};
// Goes on at b=4 to 6 of a=1. Group 06 replaces this run with its own three rows, because its b=4
// is CKOPT and its WDTON sits at a=2.
constexpr const char* kRunW[] = {"n=WDTON,v=1,a=1,b=4", "n=!SPIEN,v=0,a=1,b=5", "n=DWEN,v=1,a=1,b=6"};
// A run of one row, so that groups 05, 10 and 14 can take kRunW without it and group 06 can put it
// behind its own rows.
constexpr const char* kRunT[] = {"n=RSTDISBL,v=1,a=1,b=7"};
// Fills b=4 to 7 of a=0 and b=0 to 5 of a=1. Places 6 and 7 of a=1 are left to the group: WDTON
// and RSTDISBL in 07, JTAGEN and OCDEN in 08. A row added here for either place would collide with
// those.
constexpr const char* kRunM[] = {
    "n=SUT0,v=0,a=0,b=4",      "n=SUT1,v=1,a=0,b=5",      "n=BODEN,l=1,v=1,a=0,b=6", "n=BODLEV,v=1,a=0,b=7",
    "n=BOOTRST,v=1,a=1,b=0",   "n=BOOTSZ0,v=0,a=1,b=1",   "n=BOOTSZ1,v=0,a=1,b=2",   "n=EESAVE,v=1,a=1,b=3",
    "n=CKOPT,v=1,a=1,b=4",     "n=!SPIEN(ISP),v=0,a=1,b=5,0=En ISP,1=No ISP",
};
// The lock rows carry a=3, the number kTraits gives as lockWord. They come last in the groups that
// have them.
constexpr const char* kRunL[] = {"n=LB1,v=0,a=3,b=0",   "n=LB2,v=0,a=3,b=1",   "n=BLB01,v=0,a=3,b=2",
                                 "n=BLB02,v=0,a=3,b=3", "n=BLB11,v=0,a=3,b=4", "n=BLB12,v=0,a=3,b=5"};
// The first two rows of kRunL, for groups 12, 13, 15 and 16, which list no BLB bits.
constexpr const char* kRunL2[] = {"n=LB1,v=0,a=3,b=0", "n=LB2,v=0,a=3,b=1"};

// Groups "00" to "16", chosen by "cfg=".
constexpr auto kConfigGroups = JoinScript(
    {"00"}, kRunK, kRunS, kRunH, kRunW, kRunT, {"n=BOOTRST,v=1,a=2,b=0"}, kRunL,
    {"01"}, kRunK, kRunS, kRunH, kRunW, kRunT, {"n=BOOTRST,v=1,a=2,b=0", "n=BOOTSZ0,v=0,a=2,b=1", "n=BOOTSZ1,v=0,a=2,b=2"},
    kRunL,
    {"02"}, kRunK, kRunS, kRunH, kRunW, kRunT,
    {"n=BOOTLEVEL0,v=0,a=2,b=1", "n=BOOTLEVEL1,v=0,a=2,b=2", "n=BOOTLEVEL2,v=0,a=2,b=3"}, kRunL,
    {"03"}, kRunK, kRunS, kRunH, kRunW, kRunT,
    {"n=BOOTLEVEL0,v=0,a=2,b=0", "n=BOOTLEVEL1,v=0,a=2,b=1", "n=BOOTLEVEL2,v=0,a=2,b=2"}, kRunL,
    {"04"}, kRunK, kRunS, kRunH, kRunW, kRunT, {"n=BOOTLEVEL0,v=0,a=2,b=1", "n=BOOTLEVEL1,v=0,a=2,b=2"}, kRunL,
    {"05"}, kRunK, kRunS, kRunH, kRunW,
    {"n=BOOTLEVEL0,v=0,a=2,b=0", "n=BOOTLEVEL1,v=0,a=2,b=1", "n=BOOTLEVEL2,v=0,a=2,b=2"}, kRunL,
    {"06"}, kRunK, kRunS, kRunH, {"n=CKOPT,v=1,a=1,b=4", "n=!SPIEN,v=0,a=1,b=5", "n=DWEN,v=1,a=1,b=6"}, kRunT,
    {"n=WDTON,v=0,a=2,b=0", "n=M103C,v=0,a=2,b=1"}, kRunL,
    {"07"}, kRunK1, kRunM, {"n=WDTON,v=1,a=1,b=6", "n=RSTDISBL,v=1,a=1,b=7"}, kRunL,
    {"08"}, kRunK1, kRunM, {"n=JTAGEN,v=1,a=1,b=6", "n=OCDEN,v=1,a=1,b=7"}, kRunL,
    {"09"}, kRunK1, kRunM, {"n=JTAGEN,v=1,a=1,b=6", "n=S8515/35/4414(兼容),v=1,a=1,b=7"}, kRunL,
    {"10"}, kRunK, kRunS, {"n=BOTLEVELL0,v=1,a=1,b=1", "n=BOTLEVELL1,v=1,a=1,b=2", "n=BOTLEVELL2,v=1,a=1,b=3"}, kRunW,
    {"n=SPMEN,v=0,a=2,b=0"}, kRunL,
    {"11"}, kRunK2,
    {"12"}, kRunK2, {"n=!SPIEN,v=0,a=0,b=5", "n=BODEN,l=1,v=1,a=0,b=6", "n=BODLEVER,v=1,a=0,b=7"}, kRunL2,
    {"13", "n=CKSEL0,v=0,a=0,b=0,c=1,c=1,m=0x01", "n=CKSEL1,v=1,a=0,b=1,c=1,c=1,m=0x02", "n=SUT0,v=0,a=0,b=2",
     "n=SUT1,v=1,a=0,b=3", "n=CKDIV8,v=1,a=0,b=4", "n=WDTON,v=1,a=0,b=5", "n=EESAEE,v=1,a=0,b=6",
     "n=!SPIEN,v=0,a=0,b=7", "n=*RSTDISBL,v=1,a=1,b=0,0=Dis RST,1=En RST", "n=BOTLEVELL0,v=1,a=1,b=1",
     "n=BOTLEVELL1,v=1,a=1,b=2", "n=*DWEN,v=1,a=1,b=3", "n=SPMEN,v=1,a=1,b=4"},
    kRunL2,
    {"14"}, kRunK2, kRunS, kRunH, kRunW, {"n=SELFPRGEN,v=1,a=2,b=0"},
    {"15", "n=CKSEL0,v=0,a=0,b=0,c=1,c=1,m=0x01", "n=CKSEL0,v=1,a=0,b=1,c=1,c=1,m=0x02", "n=*RSTDISABLE,v=1,a=0,b=4",
     "n=!SPIEN,v=0,a=0,b=5", "n=BODEN,l=1,v=1,a=0,b=6", "n=BOOTLEVER,v=1,a=0,b=7"},
    kRunL2,
    {"16"}, kRunK2, kRunS,
    {"n=BOTLEVELL0,v=1,a=1,b=0", "n=BOTLEVELL1,v=1,a=1,b=1", "n=BOTLEVELL2,v=1,a=1,b=2", "n=EESAEE,v=1,a=1,b=3",
     "n=WDTON,v=1,a=1,b=4", "n=!SPIEN,v=0,a=1,b=5", "n=*DWEN,v=1,a=1,b=6",
     "n=*RSTDISBL,v=1,a=1,b=7,0=Dis RST,1=En RST", "n=SELFPPGEN,v=1,a=2,b=0"},
    kRunL2,
    {"$end"});

// The choices that turn the shared serial engine into this module. They reach it through IspInit,
// so a change here alters the engine functions listed in kOperations without touching their code.
// The rows are the same kIspKeyedRows whose names are registered at the end of the file; both
// places have to use one table.
constexpr IspTraits kTraits = {
    .rows = kIspKeyedRows,
    .packages = kPackages,
    .portPathOnOlderModels = true,
    .lines = IspLines::Ports,
    .resetPulseAfterPower = false,
    .enable = IspEnable::SearchFromKey,
    .flashWrite = IspFlashWrite::PagesByKey,
    .byteWriteTicks = 5,
    .wordsPerFlush = 1,
    .calibrationFirst = true,
    .eepromPagesByKey = true,
    .eepromReadBack = true,
    .lockWord = 3,
    .signatureReads = 3,
    .calibrationAfterId = true,
};

// The one state object of the module. kAvrIsp holds its address, so what the init stores for the
// selected chip is still there when a later AvrIspCommand call runs an operation.
IspState state;

// Checks the two list keys before the engine sees the chip. KeyedScriptBlock would quietly give an
// empty list for a bad number, so this is where such a device line is turned down: with five
// oscillator blocks "osc=4" passes, while 5 and -1 are refused. "osc=0" passes too and names the
// empty block.
InitResult AvrIspInit(IspState& st) {
  // A list or a calibration count past the tables has no lines.
  if (!KeyNamesBlock("osc=", kOscillatorBlocks) || !KeyNamesBlock("cal=", kCalibrationAddressBlocks)) {
    // Returned before IspInit runs, so st is left as it was.
    return InitResult::Refused;
  }
  return IspInit(st, kTraits);
}

// Describes the selected chip to the caller: first the device words from the state, then the
// option script. It relies on the key check in AvrIspInit for the list numbers and reads the keys
// again from the device line.
void AvrIspOptions(IspState& st, uint32_t* words, ScriptLines* lines) {
  IspFillDeviceOut(st, words);
  // The order here is the order in the script: general lines, oscillator list, calibration lines.
  // An empty block adds no line.
  const ScriptTable parts[] = {kGeneralLines, KeyedScriptBlock("osc=", kOscillatorBlocks),
                               KeyedScriptBlock("cal=", kCalibrationAddressBlocks)};
  // Decimal headers are needed because the group names have two digits. By first digit alone,
  // "cfg=1" would pass over "01", which starts with 0, and stop at "10". A number without a group,
  // such as 17, leaves the grid empty.
  EmitOptionScriptParts(lines, parts, kConfigGroups, ConfigGroupOfDevice(), GroupHeader::Decimal);
}

// Ties operation codes to engine functions. No handler is written in this file, so a difference in
// behaviour has to come from kTraits or the device line's keys.
constexpr ModuleOperation<IspState> kOperations[] = {
    {OpErase, IspErase},         {OpBlank, IspBlank},           {OpWrite, IspWrite},
    {OpVerify, IspVerify},       {OpWriteConfig, IspWriteFuses}, {OpLock, IspLock},
    {OpRead, IspRead},           {OpReadId, IspReadId},         {OpReadConfig, IspReadFuses},
    {OpReadCalibration, IspReadCalibration}, {OpReadData, IspReadData}, {OpWriteData, IspWriteData},
};

// The calibration read (code 30) also runs inside Write, ReadId and ReadConfig;
// the script never lists it.
constexpr int32_t kUnscriptedCodes[] = {OpReadCalibration};

// Joins state, init, options and operations for RunModule. The general lines are handed over by
// themselves as well, without the oscillator and calibration parts.
constexpr ModuleDefinition<IspState> kAvrIsp = {
    "AvrIsp", &state, AvrIspInit, AvrIspOptions, kGeneralLines, kOperations,
};

// Registration is a side effect of initialising this constant; nothing here reads its value. It
// happens only if this object file is linked into the program. kAvrIsp is constexpr and therefore
// complete before this initialiser runs.
const bool registered =
    RegisterModule(kAvrIsp, AvrIspCommand, RowNames(kIspKeyedRows), kUnscriptedCodes, {}, kIspSocketRows);

}  // namespace

// Stands outside the unnamed namespace because other files call it by the name declared in
// avr_entries.h.
int32_t AvrIspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAvrIsp, code, buffer, record, lines);
}
