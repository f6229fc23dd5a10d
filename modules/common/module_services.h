#pragma once
// The one face through which algorithm modules reach the shell: the program-wide
// state a module reads and writes during a call, the device line and its keys,
// messages, log lines and the progress bar, placement and connection pictures,
// the standard address-space block of the option script, the data-file checks of
// the one-time-programmable families and the JEDEC pane of the JTAG CPLDs.
//
// The shell owns and implements all of it; a module includes this header, never
// one of the shell's own. What the programmer link offers (command stream,
// supplies, designs) modules take from link/ directly.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "modules/common/module_types.h"

namespace ui {
class RichEdit;
}

// ---------------------------------------------------------------- shell state

// The chip image; modules are handed it as their buffer argument.
extern uint8_t codeBuffer[kCodeBufferSize];
// DeviceOut: filled by the module on OpDescribe (see DeviceOutWord).
extern uint32_t deviceOut[kDeviceOutWords];
extern uint32_t optionRecord[kOptionRecordWords];
extern ScriptLines scriptLines;
extern std::string deviceLine;            // the selected device line
extern std::string deviceName;            // the selected device's display name
extern int32_t selectedSubType;           // the device line's sub-type number; -1: no chip selected
extern uint8_t expectedId[4];             // the '#' bytes of the device line; byte 0 = 0: no check
extern uint8_t chipId[4];                 // what the module read from the chip
extern int32_t errorFlag;                 // 1: the last operation failed
extern int32_t errorAddress;              // on a failed compare: the buffer address
extern int32_t errorData;                 // ... and the value read there
extern int32_t gndPin;                    // ground pin of the contact test
extern uint64_t contactMask;              // bit p-1 = socket pin p
extern int32_t vppPin;
extern int32_t vccPin;
extern int32_t languageFlag;              // 0 English, non-zero Chinese
extern std::string workDir;               // the working folder; always ends in "\\"
extern std::string dataAreaLabel;         // caption prefix of the data-area view
extern FuseMapInfo fuseMapInfo;           // geometry of the JEDEC fuse map

// ---------------------------------------------------------------- device line

// A numeric parameter ("len=4096", "cfa=0xFD00") of deviceLine; 0 when absent.
int32_t GetDeviceParam(const char* key);
// 1-based position of a marker in deviceName, 0 when it does not occur.
int32_t FindDeviceNameMarker(const char* marker);
// The two identification bytes of a 32-pin parallel memory: first in bits 0..7.
uint32_t ReadChipId16();

// ---------------------------------------------------------------- messages and progress

// Log colours as 24-bit BGR values.
constexpr uint32_t kColorBlack = 0x000000;
constexpr uint32_t kColorGreen = 0x008000;
constexpr uint32_t kColorRed = 0x0000FF;

// The half of a bilingual text ("English*中文") that languageFlag picks.
std::string PickLanguageText(const std::string& text);
// 0 opens the run window (bar maximum codeLastAddress); any other value moves the
// bar and closes the window when negative or not below codeLastAddress.
void ShowRunProgress(int32_t value);
void ShowTextMessage(const std::string& text);
void LogLine(const std::string& text);
void LogColoredLine(uint32_t colour, const std::string& text);
// Closes the run window and asks Yes or Cancel; the text is shown as it stands.
bool ConfirmYesCancel(const std::string& text);

// ---------------------------------------------------------------- placement

// Draws the socket with a chip of `count` pins from socket pin `first` (pins
// first.. on the left, the matching pins on the right). keepTab 0 brings the
// placement tab to the front; orientation picks the end that carries the notch.
void ShowSocketPlacement(int32_t first, int32_t count, int32_t keepTab = 0, int32_t orientation = 0);
// A DIP chip of n pins at the end of the socket away from the lever.
void ShowDipPlacement(int32_t n);
// A socket placement by package code; the caption names 2 * code - 40 pins.
void ShowPlacementByCode(int32_t code);
// The package picture or DIP placement that the device name's markers call for.
void ShowPackagePicture();
// The surface-mount package picture that the device name's markers call for.
void ShowSmdPackagePicture();
// Shows a picture file of the "Place\\" folder.
void ShowPlacementPicture(const std::string& name);
// The in-system connector and the wiring legend: lines such as "1----to SCK",
// whose first digit is the connector pin and the colour of its mark, up to the
// first line that begins with 'e' ("end"), at most 10.
void ShowIspConnection(std::span<const char* const> lines);
inline void ShowIspConnection(std::initializer_list<const char*> lines) {
  ShowIspConnection(std::span<const char* const>(lines.begin(), lines.size()));
}

// ---------------------------------------------------------------- option script

// Option words 64..66 become 0, chipEnd, 0 and the views show them.
void SetAddressWords(int32_t chipEnd);
// Writes the seven lines of the standard address-space block into lines[0..6]
// (the chip end as "%05x" in line 5) and returns 7.
int32_t EmitAddressSpaceBlock(int32_t chipEnd, std::string* lines);

// ---------------------------------------------------------------- data files

// Two characters to one byte: each upper-cased, from 'A' up its code minus 55,
// anything else its code minus 48; high * 16 + low modulo 256. Checks nothing.
uint8_t ParseHexPair(char high, char low);
// Returns 1; without an open project it first logs a warning when the data file
// is not a ".CDS" file.
int32_t CheckCdsFile();
// 1 when the buffer may be written to the chip (a project, a ".MHX" or ".BIN"
// file, or an ".OBJ" or ".HEX" file converted and loaded); 0 when the write
// must not start.
int32_t PrepareMiconFile();

// ---------------------------------------------------------------- JEDEC pane

// The main window's JEDEC text pane, on which the JTAG CPLD modules work.
ui::RichEdit& JedecPane();
// The shell's converter on the JEDEC pane: packs its fuse lines into `rows` rows
// of the image and returns the number of fuse lines read (0, after a message,
// without a line of fuse 0).
int32_t ReadLargeJedecFile(uint8_t* image, int32_t rows);
// Replaces the pane's text with the JEDEC text of the image's rows.
int32_t WriteLargeJedecFile(const uint8_t* image, int32_t bits, int32_t rows);
