/*
 * Turns a design name into a pin map and sends it to the programmer. LoadFpgaString finds the
 * name's script in a table, and ApplyFpgaPinScript resets the shared record fpgaPinMap, parses the
 * script's key=value parts into it and uploads it in three blocks. A script with a "gpio=" key
 * then also loads one set of flash commands through InitQelGpioBuf. The order of reset, parsing,
 * copying the y groups to the i groups and upload matters, since each stage builds on what the one
 * before left in the record.
 */
#include "link/fpga/pin_map_scripts.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "link/shell_hook.h"
#include "platform/beep.h"
#include "platform/letter_case.h"
#include "platform/state_reset.h"
#include "ui/backend.h"

// Rows are searched in order and the first match wins ("atmega8dip28" and
// "lp76xpisp" occur twice with equal scripts). Row 0 is also the script used
// for a name that is not in the table.
const FpgaStringPair fpgaString[kFpgaStringRows + 1] = {
    /*  0 */ {"qel6620", "f=0,"},
    /*  1 */ {"testpin", "f=1,"},
    /*  2 */ {"qel6620sm59", "f=0,"},
    /*  3 */ {"p51dip40", "f=0,"},
    /*  4 */ {"ictest", "f=5,"},
    /*  5 */ {"Palce16v8Qel7710", "f=2,bx=0,12,11,13,14,15,16,17,18,19,i2=22,23,24,25,26,27,28,29,gnd=20,21,30,"},
    /*  6 */ {"Palce16v8Qel6610", "f=2,bx=0,6,5,7,8,9,10,11,12,13,i2=28,29,30,31,32,33,34,35,lo=14,15,36,"},
    /*  7 */ {"Peel22cv10", "f=2,y0=15,16,17,18,19,0,0,0,y1=[24,31],i0=[31,24],bx=49,12,10,11,0,13,14,dir1=49,gnd=9,20,21,22,23,32,"},
    /*  8 */ {"atf22v10b", "f=2,bx=0,19,18,11,21,17,16,12,14,15,i2=0,0,0,0,0,0,0,22,gnd=9,10,13,24,25,26,27,28,29,30,31,32,"},
    /*  9 */ {"Palce22v10", "f=2,bx=0,10,9,11,12,13,14,15,16,17,18,19,i0=[31,24],i1=23,22,i2=[23,30],gnd=20,21,32,"},
    /* 10 */ {"at90s8515dip40", "f=2,y0=[1,8],bx=0,49,12,13,14,15,16,19,9,17,39,dir0=49,"},
    /* 11 */ {"atmega8dip28", "f=2,y0=20,21,22,23,24,25,29,30,bx=0,49,10,11,12,17,18,15,7,19,31,dir0=49,"},
    /* 12 */ {"at90s8535dip40", "f=2,y0=21,22,23,24,25,26,27,28,bx=0,49,36,37,38,39,40,33,29,1,20,dir0=49,"},
    /* 13 */ {"at90s8535dip40std", "f=2,y0=1,2,3,4,5,6,7,8,bx=0,49,16,17,18,19,20,13,9,21,40,dir0=49,"},
    /* 14 */ {"at90s8535plcc44", "f=2,y0=48,1,2,3,4,5,6,7,bx=0,49,15,16,17,18,19,12,8,20,41,dir0=49,"},
    /* 15 */ {"atiny2313dip20", "f=2,y0=22,23,24,25,26,27,28,29,bx=0,49,16,17,18,19,21,15,11,0,0,dir0=49,"},
    /* 16 */ {"atiny26dip20", "f=2,y0=19,18,17,16,13,12,11,10,bx=0,49,29,22,25,23,24,28,31,0,0,dir0=49,hi=14,"},
    /* 17 */ {"atiny26dip21", "f=2,y0=30,29,28,27,26,25,24,23,22,21,bx=0,49,18,11,0,12,0,17,20,14,13,dir0=49,hi=25,"},
    /* 18 */ {"atmega8dip28", "f=2,y0=20,21,22,23,24,25,29,30,bx=0,49,10,11,12,17,18,15,7,19,31,dir0=49,"},
    /* 19 */ {"atmega8dip32", "f=2,y0=20,21,22,23,24,25,31,32,bx=0,49,8,9,10,17,18,15,5,19,33,dir0=49,"},
    /* 20 */ {"Atiny15", "f=7,bx=0,0,0,0,11,49,mode=49,sck=13,sdi=28,sdi2=27,sdo=29,gnd=30,"},
    /* 21 */ {"Atiny15std", "f=7,bx=0,0,0,0,17,49,mode=49,sck=19,sdi=22,sdi2=21,sdo=23,gnd=24,"},
    /* 22 */ {"Atiny12", "f=6,bx=0,0,0,0,11,49,mode=49,sck=12,sdi=28,sdi2=27,sdo=29,gnd=30,"},
    /* 23 */ {"Atiny12std", "f=6,bx=0,0,0,0,17,49,mode=49,sck=18,sdi=22,sdi2=21,sdo=23,gnd=24,"},
    /* 24 */ {"ATdip20spi", "f=2,bx=0,9,11,18,i2=0,0,0,0,0,0,0,10,"},
    /* 25 */ {"mdt10p73", "f=8,sck=27,sdi=28,rst=7,gnd=26,"},
    /* 26 */ {"mdt10p14_16_18fan", "f=8,sck=15,sdi=14,rst=28,gnd=25,"},
    /* 27 */ {"mdt10p14_18std", "f=8,rst=17,sck=26,sdi=25,gnd=14,"},
    /* 28 */ {"mdt10p16std", "f=8,rst=20,sck=23,sdi=22,gnd=17,"},
    /* 29 */ {"mdt10p18pin", "f=8,rst=15,sck=17,sdi=18,gnd=25,"},
    /* 30 */ {"mdt10p40pin", "f=8,rst=1,sck=33,sdi=34,gnd=32,"},
    /* 31 */ {"mdt10p43", "f=8,rst=28,sck=15,sdi=14,gnd=25,"},
    /* 32 */ {"mdt10p8pin", "f=8,rst=20,sck=23,sdi=22,gnd=17,"},
    /* 33 */ {"mdt2000", "f=2,y0=[17,23],y1=[16,22],bx=0,49,7,12,13,14,15,27,28,29,33,34,dir0=49,dir1=49,gnd=24,"},
    /* 34 */ {"mdt2000dip18", "f=2,y0=[17,23],bx=0,49,7,12,13,14,15,27,28,29,33,34,dir0=49,gnd=24,"},
    /* 35 */ {"cr80px00", "f=2,y0=17,18,19,20,22,23,24,y1=16,17,18,19,21,22,23,bx=0,49,7,12,13,14,15,27,28,29,33,34,dir0=49,dir1=49,"},
    /* 36 */ {"em78p156", "f=9,bx=0,29,28,27,15,24,26,dir13=24,sdo=28,"},
    /* 37 */ {"em78p447", "f=9,bx=0,31,30,29,34,28,32,dir13=28,sdo=30,"},
    /* 38 */ {"pic10f6pin", "f=3,bx=0,20,18,0,23,49,19,dir13=49,sdo=21,"},
    /* 39 */ {"pic10f8pin", "f=3,bx=0,20,21,0,24,49,23,dir13=49,sdo=21,"},
    /* 40 */ {"pic16dip08", "f=3,bx=0,22,23,0,20,49,24,dir13=49,sdo=23,"},
    /* 41 */ {"pic16dip14", "f=3,bx=0,12,13,0,30,49,dir13=49,sdo=13,"},
    /* 42 */ {"pic16dip14std", "f=3,bx=0,25,26,0,17,49,dir13=49,sdo=26,"},
    /* 43 */ {"pic16dip18", "f=3,bx=0,23,24,0,15,49,dir13=49,sdo=24,gnd=20,21,26,27,"},
    /* 44 */ {"pic16dip18c", "f=3,bx=0,23,24,0,15,49,dir13=49,sdo=24,gnd=20,21,26,27,"},
    /* 45 */ {"pic16dip20", "f=3,bx=0,23,24,0,14,49,dir13=49,sdo=24,"},
    /* 46 */ {"pic16dip20std", "f=3,bx=0,28,29,0,14,49,dir13=49,sdo=29,"},
    /* 47 */ {"pic16dip28", "f=3,bx=0,33,34,30,7,49,dir13=49,sdo=34,"},
    /* 48 */ {"pic16dip28c", "f=3,bx=0,33,34,30,7,49,dir13=49,sdo=34,"},
    /* 49 */ {"pic16dip29", "f=3,bx=0,22,23,0,34,49,dir13=49,sdo=23,"},
    /* 50 */ {"pic16dip40", "f=3,bx=0,39,40,36,1,49,dir13=49,sdo=40,gnd=32,"},
    /* 51 */ {"pic16dip40c", "f=3,bx=0,39,40,36,1,49,dir13=49,sdo=40,"},
    /* 52 */ {"pic16dip8", "f=3,bx=0,22,23,0,20,49,24,dir13=49,sdo=23,"},
    /* 53 */ {"pic16isp", "f=3,bx=0,24,17,20,22,49,dir13=49,sdo=17,"},
    /* 54 */ {"pic16plcc44", "f=3,bx=0,19,20,16,22,49,dir13=49,sdo=20,"},
    /* 55 */ {"pic16pqfp44", "f=3,bx=0,20,21,15,22,49,dir13=49,sdo=20,gnd=22,21,"},
    /* 56 */ {"pic16c54dip18", "f=2,y0=28,29,12,13,y1=[17,24],bx=0,49,14,27,15,dir0=49,dir1=49,i0=28,29,12,13,17,18,19,20,i1=21,22,23,24,"},
    /* 57 */ {"pic16c57dip28", "f=2,y0=[12,15],y1=[16,23],bx=0,49,7,33,34,dir0=49,dir1=49,i0=[12,19],i1=[20,23],"},
    /* 58 */ {"pic17dip40", "f=2,y0=[31,38],y1=[22,29],bx=0,0,6,5,49,dir0=49,dir1=49,"},
    /* 59 */ {"at25spi", "f=2,bx=22,21,22,0,17,i2=0,0,0,0,0,0,0,18,hi=19,23,gnd=24,"},
    /* 60 */ {"at25isp", "f=2,bx=0,17,24,0,20,i2=0,0,0,0,0,0,0,23,gnd=22,"},
    /* 61 */ {"ak6420af", "f=2,bx=0,12,29,15,28,i2=0,0,0,0,0,0,0,13,"},
    /* 62 */ {"ak6420af3100", "f=2,bx=0,21,20,24,20,i2=0,0,0,0,0,0,0,22,"},
    /* 63 */ {"ak6420std", "f=2,bx=0,19,18,22,17,i2=0,0,0,0,0,0,0,20,"},
    /* 64 */ {"w79e2051dip20", "f=2,y1=12,13,16,19,bx=0,22,23,24,28,29,11,49,14,dir1=49,gnd=30,"},
    /* 65 */ {"w79e2051dip14", "f=2,y1=12,13,16,17,bx=0,25,26,27,28,29,11,49,14,dir1=49,gnd=30,"},
    /* 66 */ {"w79e2051dip16", "f=2,y1=12,13,16,18,bx=0,24,25,26,28,29,11,49,14,dir1=49,gnd=30,"},
    /* 67 */ {"w79e82x", "f=2,y1=6,35,34,33,32,31,29,28,bx=0,27,26,15,14,13,9,49,dir1=49,gnd=8,30,"},
    /* 68 */ {"w79e82xp20", "f=2,y1=11,30,29,28,27,26,24,23,bx=0,22,21,20,19,18,14,49,dir1=49,gnd=13,25,"},
    /* 69 */ {"w79e225p44", "f=2,y1=5,6,7,8,9,10,11,12,bx=0,36,35,34,32,31,26,49,28,17,16,dir1=49,gnd=27,"},
    /* 70 */ {"w79e82iw", "f=11,sdi=17,sdo=17,sck=24,type=0,gnd=21,22,"},
    /* 71 */ {"w79e82iw20", "f=11,sdi=27,sdo=27,sck=26,type=0,gnd=20,30,"},
    /* 72 */ {"w79e82iw40", "f=11,sdi=7,sdo=7,sck=8,type=0,gnd=9,20,40,"},
    /* 73 */ {"w79e82iw48", "f=11,sdi=26,sdo=26,sck=25,type=0,gnd=17,38,21,hi=39,"},
    /* 74 */ {"tp2804", "f=12,y0=[1,8],y1=21,22,23,24,25,26,14,15,y2=9,12,13,16,17,27,28,30,hi=31,gnd=29,"},
    /* 75 */ {"tp2804p44", "f=12,y0=48,1,2,3,4,5,6,7,y1=22,23,24,25,26,27,14,15,y2=8,12,13,16,17,28,29,31,hi=32,gnd=30,"},
    /* 76 */ {"stc2009dip40", "f=12,y0=[39,32],y1=[10,17],y2=9,29,30,31,y3=[21,28],y4=[1,8],gnd=19,hi=18,"},
    /* 77 */ {"stc2009p44", "f=12,y0=[41,34],y1=[9,17],y2=9,30,31,33,y3=[22,29],y4=48,1,2,3,4,5,6,7,gnd=19,hi=18,"},
    /* 78 */ {"stc12c5xdip20", "f=2,y1=[22,29],bx=49,12,13,14,15,16,17,18,19,11,21,dir1=49,gnd=29,hi=31,"},
    /* 79 */ {"stc12c5xdip28", "f=2,y1=[24,31],bx=49,10,11,12,13,14,15,16,17,9,23,dir1=49,gnd=20,34,"},
    /* 80 */ {"stc12c5xPlcc32", "f=2,y1=24,25,27,28,29,30,31,32,bx=49,9,10,11,12,13,14,15,16,17,7,23,dir1=49,gnd=20,36,"},
    /* 81 */ {"lp76x", "f=3,bx=0,31,32,0,9,49,dir13=49,sdo=32,"},
    /* 82 */ {"lp76xp16", "f=3,bx=0,25,26,0,15,49,dir13=49,sdo=26,"},
    /* 83 */ {"lp76xp20", "f=3,bx=0,26,27,0,14,49,dir13=49,sdo=27,"},
    /* 84 */ {"lp76xpisp", "f=3,bx=0,24,17,0,22,49,dir13=49,sdo=17,"},
    /* 85 */ {"lp76xpisp", "f=3,bx=0,24,17,0,22,49,dir13=49,sdo=17,"},
    /* 86 */ {"lpc901", "f=13,bx=0,23,22,20,rx=5,gnd=17,24,"},
    /* 87 */ {"lpc910", "f=13,bx=0,32,31,9,rx=5,gnd=30,"},
    /* 88 */ {"lpc910p14", "f=13,bx=0,25,24,26,rx=5,gnd=23,"},
    /* 89 */ {"lpc910p16", "f=13,bx=0,26,25,15,rx=5,gnd=24,"},
    /* 90 */ {"lpc910pisp", "f=13,bx=0,17,24,22,rx=5,gnd=21,"},
    /* 91 */ {"p89lpc932", "f=2,y0=27,26,y1=6,35,34,33,32,31,29,28,bx=0,7,9,11,dir1=7,gnd=8,30,"},
    /* 92 */ {"p89lpc932p28", "f=2,y0=24,23,y1=9,32,31,30,29,28,26,25,bx=0,10,12,14,dir1=10,gnd=11,27,"},
    /* 93 */ {"p89lpc932p20", "f=2,y0=22,21,y1=11,30,29,28,27,26,24,23,bx=0,12,14,16,dir1=12,gnd=13,25,"},
    /* 94 */ {"p93cxxx", "f=12,y2=17,18,19,0,22,23,24,i0=20,gnd=21,"},
    /* 95 */ {"m6m80021_8pin", "f=2,bx=0,22,18,19,17,i0=20,gnd=21,"},
    /* 96 */ {"m6m80021_10pin", "f=2,bx=0,22,17,19,16,i0=20,gnd=21,"},
    /* 97 */ {"i2c24c", "f=13,bx=0,21,22,23,19,rx=10,gnd=17,18,19,20,24,"},
    /* 98 */ {"at29c040dip32", "f=14,y0=17,18,19,21,22,23,24,25,y2=[16,9],y3=31,30,27,29,8,32,33,7,y4=6,34,bx=0,49,26,28,35,dir0=49,hi=5,pkg=13,gpio=1,"},
    /* 99 */ {"sst39xx040dip32", "f=14,y0=17,18,19,21,22,23,24,25,y2=[16,9],y3=31,30,27,29,8,32,33,7,y4=6,34,bx=0,49,26,28,35,dir0=49,hi=5,pkg=13,gpio=1,"},
    {"end", "end"},
};

// Sets 0..2 are the command cycles of the three flash families the flash design
// knows; sets 3..7 are empty.
const FlashCommandSlot flashCommandSets[kFlashCommandSets][kFlashCommandSlots] = {
    {{0, 0}, {0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0xA0}, {0x555, 0x80}, {0x555, 0x10},
     {0x555, 0x70}, {0x555, 0x90}, {0x555, 0x88}},
    {{0, 0}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {0x5555, 0x80}, {0x5555, 0x10},
     {0x5555, 0x20}, {0x5555, 0x90}, {0x5555, 0x88}},
    {{0, 0}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {0x5555, 0x80}, {0x5555, 0x10},
     {0x5555, 0x70}, {0x5555, 0x90}, {0x5555, 0x88}},
};

// Holds the map of the last script applied. List parsing addresses it as one run of bytes, so the
// order of its fields decides where an overlong list lands.
FpgaPinMap fpgaPinMap = {};

namespace {

// Registered during static initialisation. This reset zeroes the whole record, including f, which
// ResetFpgaPinMap keeps.
const bool registered = platform::RegisterStateReset("pin-map scripts", [] { fpgaPinMap = {}; });

constexpr int kMaxListNumbers = 32;
// Five characters are just enough for three digits, a closing ']' and the comma, as in "200],".
constexpr int kNumberWindow = 5;
constexpr int kMaxDigits = 3;
constexpr const char* kLostComma = "FpgaVer5 lost (,)";

// A plain range test gives the same answer in every locale and takes a negative char, which the
// library's isdigit does not accept.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

uint8_t* RecordBytes() { return reinterpret_cast<uint8_t*>(&fpgaPinMap); }

// Where field lies in the record, as a byte offset; false for a pointer outside
// it. Lists write through the record's bytes, so a list that runs on past its
// field stays inside the record and stops at its end.
bool RecordOffset(const uint8_t* field, size_t& offset) {
  // The addresses are compared as integers because ordering pointers into unrelated objects with <
  // has no specified result. The end is exclusive: an offset equal to kFpgaPinMapBytes is refused.
  const auto begin = reinterpret_cast<uintptr_t>(RecordBytes());
  const auto at = reinterpret_cast<uintptr_t>(field);
  if (at < begin || at >= begin + kFpgaPinMapBytes) return false;
  offset = at - begin;
  return true;
}

// A key the script lacks leaves the field at its reset value. A value that does not begin with a
// digit parses as -1 and is stored as 255.
void ParseSingleValue(uint8_t& field, const char* script, const char* key) {
  if (const char* value = FindScriptValue(script, key)) {
    field = static_cast<uint8_t>(ParsePinNumber(value));
  }
}

void PutBytes(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) PutCommandByte(bytes[i]);
}

void PutBlockHeader(uint8_t block) { PutCommandQuad(CmdSetting, SettingPinMapBlock, block, 0); }

// The programmer gets bare values without names, so the order of the bytes here is the format
// itself and must not change. Each block starts with a four-byte header carrying its number and is
// flushed on its own.
void UploadPinMap() {
  const FpgaPinMap& map = fpgaPinMap;
  // Sends whatever was queued before, so that block 1 does not share its write with older
  // commands.
  FlushCommands();
  PutBlockHeader(1);
  // The high byte of f goes first: f=13 is sent as 0, 13. Block 1 comes to 4 header bytes, 2 for
  // f, 48 for the six groups and 9 single values, 63 in all, which still fits a 64-byte packet.
  PutCommandByte(static_cast<uint8_t>(map.f >> 8));
  PutCommandByte(static_cast<uint8_t>(map.f & 0xFF));
  for (const uint8_t* group : {map.y0, map.y1, map.y2, map.y3, map.y4, map.y5}) PutBytes(group, 8);
  for (uint8_t value : {map.dir0, map.dir1, map.dir2, map.dir13, map.sck, map.sdi, map.sdi2, map.rst,
                        map.sdo}) {
    PutCommandByte(value);
  }
  FlushCommands();

  PutBlockHeader(2);
  // The lengths of bx, gnd and hi come from the record, so resizing one of these fields also moves
  // every value sent after it in the same block.
  PutBytes(map.bx, sizeof map.bx);
  for (const uint8_t* group : {map.i0, map.i1, map.i2, map.i3, map.i13}) PutBytes(group, 8);
  FlushCommands();

  PutBlockHeader(3);
  PutBytes(map.gnd, sizeof map.gnd);
  PutBytes(map.hi, sizeof map.hi);
  for (uint8_t value : {map.type, map.pkg, map.size, map.rx}) PutCommandByte(value);
  FlushCommands();
}

}  // namespace

// Returns a pointer into the script just behind the '=', or null when the key is absent. It is a
// plain substring search in which the first match wins; the '=' that callers put in the key keeps
// "sdi=" from matching "sdi2=". The result runs on to the end of the script, so the parsers must
// find the end of the value themselves.
const char* FindScriptValue(const char* script, const char* key) {
  if (script == nullptr || key == nullptr) return nullptr;
  const char* found = std::strstr(script, key);
  if (found == nullptr) return nullptr;
  const char* equals = std::strchr(found, '=');
  return equals == nullptr ? nullptr : equals + 1;
}

// Gives -1 when the text does not start with a digit, which list parsing takes as the end.
// Otherwise the number must be closed by a comma within the window: "27,dir0=49," has it at index
// 2 and gives 27. In "24],gnd=20," the comma is at index 3, but the digits stop at ']' and give
// 24.
int32_t ParsePinNumber(const char* text) {
  if (text == nullptr || !IsDigit(text[0])) return -1;
  int end = -1;
  for (int i = 0; i < kNumberWindow && text[i] != '\0'; ++i) {
    if (text[i] == ',') {
      end = i;
      break;
    }
  }
  // A ')' counts as the end only when the window holds no comma.
  if (end < 0) {
    for (int i = 0; i < kNumberWindow && text[i] != '\0'; ++i) {
      if (text[i] == ')') {
        end = i;
        break;
      }
    }
  }
  // An unclosed number is reported and becomes 0, not -1, so a list keeps the position and goes
  // on. "12345," ends here, because its comma at index 5 lies outside the window.
  if (end < 0) {
    Shell().ShowTextMessage(kLostComma);
    return 0;
  }
  int32_t value = 0;
  // Stops at three digits even when the comma comes later: "1234," gives 123.
  for (int i = 0; i < end && i < kMaxDigits && IsDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Writes the numbers behind key one byte each from field onwards, and leaves the field alone when
// the key is absent. The field's own length is not checked: row 17 lists ten numbers for y0, which
// is uploaded as 8 bytes, so the last two, 22 and 21, go into the bytes that follow.
void ParsePinList(uint8_t* field, const char* script, const char* key) {
  const char* value = FindScriptValue(script, key);
  if (value == nullptr) return;
  size_t offset = 0;
  if (!RecordOffset(field, offset)) return;
  uint8_t* record = RecordBytes();

  // The bracket form is an inclusive range that may run either way. "[31,24]" has step -1 and
  // count |24 - 31| + 1 = 8, so it stores 31, 30 and so on down to 24.
  if (*value == '[') {
    const char* comma = std::strchr(value, ',');
    if (comma == nullptr) {
      Shell().ShowTextMessage(kLostComma);
      return;
    }
    const int32_t first = ParsePinNumber(value + 1);
    const int32_t last = ParsePinNumber(comma + 1);
    const int32_t step = first <= last ? 1 : -1;
    const size_t count = static_cast<size_t>(std::abs(last - first)) + 1;
    for (size_t k = 0; k < count && offset + k < kFpgaPinMapBytes; ++k) {
      record[offset + k] = static_cast<uint8_t>(first + step * static_cast<int32_t>(k));
    }
    // A range is the whole value; numbers written after the ']' are not read.
    return;
  }

  // A 0 in a list is stored like any other number and holds its place: "bx=0,9,11,18," puts 9 at
  // index 1, not 0.
  for (int n = 0; n < kMaxListNumbers; ++n) {
    const int32_t number = ParsePinNumber(value);
    if (number < 0) break;
    // The record ends here: the rest of the list is dropped.
    if (offset + static_cast<size_t>(n) >= kFpgaPinMapBytes) break;
    record[offset + static_cast<size_t>(n)] = static_cast<uint8_t>(number);
    value = std::strchr(value, ',');
    if (value == nullptr) break;
    ++value;
    // A character other than a digit behind the comma belongs to the next key or is the end of the
    // script. In "i1=23,22,i2=" the list stops at the 'i' after storing 23 and 22.
    if (!IsDigit(*value)) break;
  }
}

// Fills every byte with kNoPin, so a pin the next script does not mention counts as unassigned
// instead of keeping the last design's number.
void ResetFpgaPinMap() {
  FpgaPinMap& map = fpgaPinMap;
  const uint16_t f = map.f;
  std::memset(&map, kNoPin, sizeof map);
  // The fill above also covers f, so its old value is put back.
  map.f = f;
  // These four start at 0 instead of kNoPin, which is what the upload sends when a script leaves
  // them out.
  map.type = 0;
  map.pkg = 0;
  map.size = 0;
  map.rx = 0;
}

// Does nothing below firmware '5', not even the reset, so the record then keeps its former
// content.
void ApplyFpgaPinScript(const char* script) {
  if (FirmwareCharacter() < '5') return;
  ResetFpgaPinMap();
  FpgaPinMap& map = fpgaPinMap;

  const char* design = FindScriptValue(script, "f=");
  // Without a design number nothing is uploaded: the programmer keeps the map it had, while the
  // record here is already reset.
  if (design == nullptr) {
    map.f = 0;
    Shell().LogLine("Load FpgaVer5 error!");
    return;
  }
  map.f = static_cast<uint16_t>(ParsePinNumber(design));

  // A list longer than its field spills into the bytes behind it, and a later call that fills
  // those bytes overwrites the spill. Reordering these calls can therefore change the resulting
  // map.
  ParsePinList(map.y0, script, "y0=");
  ParsePinList(map.y1, script, "y1=");
  ParsePinList(map.y2, script, "y2=");
  ParsePinList(map.y3, script, "y3=");
  ParsePinList(map.y4, script, "y4=");
  ParsePinList(map.y5, script, "y5=");
  ParsePinList(map.bx, script, "bx=");
  ParsePinList(map.gnd, script, "gnd=");
  // "lo=" is a second name for the gnd list and also writes from its first entry, so in a script
  // with both keys it would replace the leading gnd pins. Row 6 uses "lo=" alone.
  ParsePinList(map.gnd, script, "lo=");
  ParsePinList(map.hi, script, "hi=");

  ParseSingleValue(map.dir0, script, "dir0=");
  ParseSingleValue(map.dir1, script, "dir1=");
  ParseSingleValue(map.dir2, script, "dir2=");
  ParseSingleValue(map.dir13, script, "dir13=");
  // "mode=" fills the same field as "dir13=" and wins if both are given, because it is read
  // second.
  ParseSingleValue(map.dir13, script, "mode=");
  ParseSingleValue(map.sck, script, "sck=");
  ParseSingleValue(map.sdi, script, "sdi=");
  ParseSingleValue(map.sdo, script, "sdo=");
  ParseSingleValue(map.sdi2, script, "sdi2=");
  ParseSingleValue(map.rst, script, "rst=");
  ParseSingleValue(map.type, script, "type=");
  ParseSingleValue(map.pkg, script, "pkg=");
  ParseSingleValue(map.size, script, "size=");
  ParseSingleValue(map.rx, script, "rx=");

  // The i groups take the y groups' pins unless the script names their own. The copy must come
  // after the y lists are parsed and before the i lists, or it would erase them. In row 7,
  // y1=[24,31] also becomes i1, while i0=[31,24] replaces what was copied from y0.
  std::memcpy(map.i0, map.y0, sizeof map.i0);
  std::memcpy(map.i1, map.y1, sizeof map.i1);
  std::memcpy(map.i2, map.y2, sizeof map.i2);
  std::memcpy(map.i3, map.y3, sizeof map.i3);
  std::memcpy(map.i13, map.y5, sizeof map.i13);
  ParsePinList(map.i0, script, "i0=");
  ParsePinList(map.i1, script, "i1=");
  ParsePinList(map.i2, script, "i2=");
  // i13 had its default from y5. There is no "i3=" key, so i3 keeps the copy of y3.
  ParsePinList(map.i13, script, "i13=");

  UploadPinMap();

  // Runs after the map is uploaded. Rows 98 and 99 carry "gpio=1" and so load command set 1.
  if (const char* set = FindScriptValue(script, "gpio=")) InitQelGpioBuf(ParsePinNumber(set));
}

// Loads one command set into the programmer, slot by slot, through board registers. Sets 3 to 7
// are within range but empty, so choosing one writes zeros to every slot.
void InitQelGpioBuf(int32_t set) {
  // A set number that did not parse (-1) is refused like one past the table.
  if (set < 0 || set >= kFlashCommandSets) {
    ui::ShowMessage("InitQelGpioBuf over range!");
    return;
  }
  WriteBoardRegister(2, 2);
  WriteBoardRegister(2, 0x83);
  WriteBoardRegister(2, 0x84);
  for (int slot = 0; slot < kFlashCommandSlots; ++slot) {
    const FlashCommandSlot& command = flashCommandSets[set][slot];
    // Data goes to registers 3 and 4 and the address to 5, 6 and 7, low byte first. Slot 1 of set
    // 0, address 0x555 with data 0xAA, is written as 0xAA, 0x00, 0x55, 0x05, 0x00.
    WriteBoardRegister(3, static_cast<uint8_t>(command.data & 0xFF));
    WriteBoardRegister(4, static_cast<uint8_t>((command.data >> 8) & 0xFF));
    WriteBoardRegister(5, static_cast<uint8_t>(command.address & 0xFF));
    WriteBoardRegister(6, static_cast<uint8_t>((command.address >> 8) & 0xFF));
    WriteBoardRegister(7, static_cast<uint8_t>((command.address >> 16) & 0xFF));
    // The slot number follows the five register writes; sent ahead of them, it would go out while
    // the registers still held the previous slot's bytes.
    PutCommandTriple(CmdExtended, ExtFlashSlot, static_cast<uint8_t>(slot));
  }
  for (uint8_t reg = 3; reg <= 7; ++reg) WriteBoardRegister(reg, 0);
  FlushCommands();
}

// Cuts the name at its first dot, so "qel6620.bit" is looked up as "qel6620"; a name without a dot
// is used whole. Returns -1 when no row matches.
int FpgaStringRow(const std::string& fileName) {
  // The base name is cut in a copy: the caller's text stays whole.
  const std::string name = fileName.substr(0, fileName.find('.'));
  for (int row = 0; row < kFpgaStringRows; ++row) {
    // The closing row is a marker, not a design, and must not be matched even by a file named
    // "end".
    if (std::strcmp(fpgaString[row].name, "end") == 0) break;
    // A design is named as its file, whose letter case does not count
    // ("lp76xpIsp.bit" is the design of row "lp76xpisp", in a Turkish session too).
    if (platform::EqualIgnoringCase(name, fpgaString[row].name)) return row;
  }
  return -1;
}

// An unknown name still changes the programmer: after the message, row 0's script is applied and
// false is returned. True means only that the name was found, since ApplyFpgaPinScript reports its
// own failure just to the log.
bool LoadFpgaString(const std::string& fileName) {
  const int row = FpgaStringRow(fileName);
  if (row >= 0) {
    ApplyFpgaPinScript(fpgaString[row].script);
    return true;
  }
  const std::string name = fileName.substr(0, fileName.find('.'));
  platform::MessageBeep(platform::kBeepHand);
  ui::ShowMessage("Can not find in fpgaString of " + name);
  ApplyFpgaPinScript(fpgaString[0].script);
  return false;
}
