#pragma once
// The engine of the one-time-programmable mid-range PIC chips (14-bit program
// words) on the serial PIC designs: Pic16C6x and Pic16Cxxx as its rows.
//
// In program mode the chip's address counter starts at program word 0; load
// configuration (chip command 0 with a data word) moves it to 0x2000: four ID
// words, three reserved words and the configuration word at 0x2007. Word n of the
// chip is buffer bytes 2n (bits 0..7) and 2n + 1 (bits 8..13 in the low six bits);
// the user ID travels in option word 64, the configuration word in configuration
// word 0 of OptionRecord.
//
// Every operation is one power cycle: the module's program-mode entry (on the
// engine's PowerUpChip: ground, VCC, CmdPicBegin once), the work, then VPP off and
// VCC off. Reads go 32 words to a 64-byte reply; write programs every word with
// one pulse and no read-back, flushing after word 0 and then every 128 words.
//
// What tells the modules apart is one MidrangeTraits row: the hooks of the steps
// each writes its own way (its program-mode entry, its ProgramWord, the
// configuration word WriteConfig programs) and values (the power check of verify,
// the VCC level verify sets again, where write leaves the progress bar, what
// ReadConfig stores and logs).
#include <cstdint>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace pic {

namespace midrange {

struct MidrangeRow {
  const char* name;
  int32_t vppPin;       // socket pins of MCLR/VPP, VDD and VSS
  int32_t vccPin;
  int32_t gndPin;
  int32_t lastAddress;  // last byte index of the code area: 2 x words - 1
};

// The chips of the mid-range OTP modules. The pins are those of a DIP chip
// seated at the end of the socket away from the lever: VCC pin 32 for 40-pin
// chips (socket pins 1 to 40), 26 for 28-pin chips (7 to 34), 25 for 18-pin
// chips (12 to 29).
inline constexpr MidrangeRow kMidrangeOtpRows[] = {
    {"Exit", 0, 0, 0, 0},
    {"1: PIC16C64  (2k)", 1, 32, 31, 4095},
    {"2: PIC16C64A (2K)", 1, 32, 31, 4095},
    {"3: PIC16C65  (4K)", 1, 32, 31, 8191},
    {"4: PIC16C65A (4K)", 1, 32, 31, 8191},
    {"5: PIC16C74  (4K)", 1, 32, 31, 8191},
    {"6: PIC16C74A (4K)", 1, 32, 31, 8191},
    {"7: PIC16C71 (1K)", 15, 25, 16, 2047},
    {"8: PIC16C61 (1K)", 15, 25, 16, 2047},
    {"9: PIC16C620 (512)", 15, 25, 16, 1023},
    {"10: PIC16C621 (1K)", 15, 25, 16, 2047},
    {"11:PIC16C622 (2K)", 15, 25, 16, 4095},
    {"12:PIC16C62 (2K)", 7, 26, 25, 4095},
    {"13:PIC16C73 (4K)", 7, 26, 25, 8191},
    {"14:PIC16C72 (2K)", 7, 26, 25, 4095},
    {"15:PIC16C76 (8K)", 7, 26, 25, 16383},
    {"16: PIC16C77 (8K)", 1, 32, 31, 16383},
};

struct MidrangeState;

struct MidrangeTraits {
  ScriptTable generalLines;
  ScriptTable configGroups;

  // Hooks: the steps each module writes its own way.
  void (*enterProgramMode)(MidrangeState& st);  // PowerUpChip, VPP to MCLR and what follows it
  void (*programWord)(const MidrangeState& st, uint32_t word);
  uint32_t (*configToWrite)(const MidrangeState& st);  // the configuration word WriteConfig programs

  // Values.
  int32_t vccLevel = 4400;           // the VCC level of the init, which verify sets once more at its end (mV)
  bool verifyChecksPower = false;    // verify checks the power after its entry
  bool writeEndsAtLastAddress = false;  // write closes the run window with the last byte address, not -1
  bool readConfigStores = true;      // ReadConfig stores the ID, the word and its oscillator bits
  const char* readConfigLine = "Config = %04x";  // ReadConfig's log line: the configuration word, the ID
};

struct MidrangeState : ModuleCallState {
  const MidrangeTraits* traits = nullptr;
  // The chip as the init set it up.
  int32_t vppPin = 0;
  int32_t vccPin = 0;
  int32_t gndPin = 0;
  int32_t lastAddress = -1;
  uint64_t contactMask = 0;
  uint32_t userId = 0;       // the ID last read or written
  uint32_t configValue = 0;  // the configuration word last read or written
};

// Where the chip sits: its placement (a picture, or a placement code), the design
// and the socket pins of MCLR/VPP, VDD and VSS, and the contact test.
struct MidrangeSocket {
  const char* picture;  // null: placementCode
  int32_t placementCode;
  const char* bitFile;
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
};

// The contact tests of the 44-pin adapters.
inline constexpr uint64_t kPlcc44Contacts =
    SocketPinMask(10) | SocketPinMask(11) | SocketPinMask(16) | SocketPinMask(19) | SocketPinMask(22);
inline constexpr uint64_t kQfp44Contacts =
    SocketPinMask(10) | SocketPinMask(11) | SocketPinMask(17) | SocketPinMask(20) | SocketPinMask(22);

// The init's common part, once the module has its chip: the traits, the code area
// and the socket into the state, the placement, the design, then VPP 12000 mV, a
// long wait and VCC at the traits' level. Nothing is routed.
void MidrangeSetUp(MidrangeState& st, const MidrangeTraits& traits, int32_t lastAddress, const MidrangeSocket& socket);

// Whether a code area up to lastAddress fits the code buffer with the whole last
// batch that read puts into it; an init refuses the chip when it does not.
bool MidrangeCodeAreaFits(int64_t lastAddress);

// errorFlag 0, ground and VCC routed (VCC's routing queues its 10 ms wait),
// CmdPicBegin once, flush.
void PowerUpChip(const MidrangeState& st);

void MidrangeDescribe(MidrangeState& st, uint32_t* words, ScriptLines* lines);

void MidrangeBlank(MidrangeState& st);
void MidrangeWrite(MidrangeState& st);
void MidrangeVerify(MidrangeState& st);
void MidrangeWriteConfig(MidrangeState& st);
void MidrangeRead(MidrangeState& st);
void MidrangeReadConfig(MidrangeState& st);

inline constexpr ModuleOperation<MidrangeState> kMidrangeOperations[] = {
    {OpBlank, MidrangeBlank},             {OpWrite, MidrangeWrite}, {OpVerify, MidrangeVerify},
    {OpWriteConfig, MidrangeWriteConfig}, {OpRead, MidrangeRead},   {OpReadConfig, MidrangeReadConfig},
};

}  // namespace midrange

}  // namespace pic
