#pragma once
// Pin-map scripts: programmers whose firmware character is '5' or higher carry a
// fixed set of designs in their FPGA. Instead of a bitstream, the program names
// the design ("f=") and maps its signals to socket pins with a short text script
// taken from fpgaString by the bitstream's base name. The script is parsed into
// fpgaPinMap, which goes to the programmer in three setting blocks; "gpio=" also
// loads one of the flash command sets into the programmer's nine command slots.
#include <cstddef>
#include <cstdint>
#include <string>

// One row of the script table: a bitstream base name and its script.
struct FpgaStringPair {
  const char* name;
  const char* script;
};

// Rows searched by LoadFpgaString; the ("end", "end") row follows them.
constexpr int kFpgaStringRows = 100;
extern const FpgaStringPair fpgaString[kFpgaStringRows + 1];

// The parsed script. Pin fields hold socket pin numbers; 0x33 is "no pin". The
// record is one contiguous block in this order: a list longer than its field
// runs on into the fields after it, up to the end of the record.
struct FpgaPinMap {
  uint16_t f;
  uint8_t y0[8];
  uint8_t y1[8];
  uint8_t y2[8];
  uint8_t y3[8];
  uint8_t y4[8];
  uint8_t y5[8];
  uint8_t bx[16];
  uint8_t dir0;
  uint8_t dir1;
  uint8_t dir2;
  uint8_t dir13;
  uint8_t sck;
  uint8_t sdi;
  uint8_t sdi2;
  uint8_t rst;
  uint8_t sdo;
  uint8_t i0[8];
  uint8_t i1[8];
  uint8_t i2[8];
  uint8_t i3[8];
  uint8_t i13[8];
  uint8_t gnd[16];
  uint8_t hi[16];
  uint8_t type;
  uint8_t pkg;
  uint8_t size;
  uint8_t rx;
};

// Bytes of the record from f to rx (the struct may carry padding after rx).
constexpr size_t kFpgaPinMapBytes = offsetof(FpgaPinMap, rx) + 1;

extern FpgaPinMap fpgaPinMap;

constexpr uint8_t kNoPin = 0x33;

// One slot of a flash command set: the address (24 bits) and data (16 bits) of
// one bus cycle that the flash design issues by itself.
struct FlashCommandSlot {
  uint32_t address;
  uint32_t data;
};
constexpr int kFlashCommandSets = 8;
constexpr int kFlashCommandSlots = 9;
extern const FlashCommandSlot flashCommandSets[kFlashCommandSets][kFlashCommandSlots];

// The first row of fpgaString named as the base name of fileName (cut at its
// first '.'), in any letter case as a file name is; -1 when none is.
int FpgaStringRow(const std::string& fileName);
// Applies the script of fileName's row (FpgaStringRow). Not found: warning
// beep, message, row 0's script, false.
bool LoadFpgaString(const std::string& fileName);

// Parses one script into fpgaPinMap and uploads it (nothing below firmware '5').
void ApplyFpgaPinScript(const char* script);

// Loads flash command set 0..7 into the programmer's nine command slots.
void InitQelGpioBuf(int32_t set);

// The text after the '=' that follows the first occurrence of key in script;
// null when the key does not occur.
const char* FindScriptValue(const char* script, const char* key);

// A decimal number of at most 3 digits that must be ended by ',' (or, without
// one, by ')') within the first 5 characters: -1 when text does not begin with
// a digit; 0, after the message "FpgaVer5 lost (,)", when the end is missing.
int32_t ParsePinNumber(const char* text);

// Writes the list or "[a,b]" range given for key into fpgaPinMap from field on
// (a field of fpgaPinMap; any other pointer is ignored). A list longer than its
// field runs on into the fields after it and stops at the end of the record.
void ParsePinList(uint8_t* field, const char* script, const char* key);

// Every pin field := no pin; type, pkg, size and rx := 0.
void ResetFpgaPinMap();
