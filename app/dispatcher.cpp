/*
 * Turns a device line into a bound chip module. The keyword before the first blank is looked up in
 * a fixed table, the number after it becomes the sub-type, and the bytes after '#' become the
 * expected identification. These three travel in a DeviceBinding, which Bind copies into
 * moduleEntry, selectedSubType and expectedId before it applies the module to the main window and
 * sets the adapter label. Those globals change only once a keyword is found, so an unknown chip
 * leaves the current one bound. CurrentBinding and RestoreBinding let a caller save that state,
 * dispatch another chip and return to the first.
 */
#include "app/dispatcher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "app/hex_field.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/module_binding.h"
#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "modules/avr/avr_entries.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/memory/memory_entries.h"
#include "modules/pic/pic_entries.h"
#include "modules/pld/pld_entries.h"

namespace {

// Keywords are compared whole and with their case, so "P24" does not catch a line that starts with
// "P24C417" and the order of such rows is free. Two keywords may share an entry, as "DSRAM" and
// "TESTRAM" do; their rows must then carry the same entryName, because DispatchEntryName returns
// the name of the first row with that entry.
const DispatchRow kDispatchTable[] = {
    {"P27", nullptr, Eprom27xxCommand, "Eprom27xxCommand"},
    {"PW27", nullptr, EpromW27ECommand, "EpromW27ECommand"},
    {"ATMEGA_ALL", "ATMEGA48", AvrHvCommand, "AvrHvCommand"},
    {"ATMEGA_ALL_ISP", "ATMEGA48ISP", AvrIspCommand, "AvrIspCommand"},
    {"AT89C51RD2", nullptr, At89C51Rd2Command, "At89C51Rd2Command"},
    {"T89C51RC2", nullptr, T89C51Rc2Command, "T89C51Rc2Command"},
    {"T89C51RD2", nullptr, T89C51Rd2Command, "T89C51Rd2Command"},
    {"ATMEGA162", nullptr, AtMega162HvCommand, "AtMega162HvCommand"},
    {"ATMEGA161", nullptr, AtMega161HvCommand, "AtMega161HvCommand"},
    {"ATMEGA163", nullptr, AtMega163HvCommand, "AtMega163HvCommand"},
    {"ATTINY1", nullptr, AtTiny1xHvCommand, "AtTiny1xHvCommand"},
    {"AT90S2323HI", nullptr, At90S2323HvCommand, "At90S2323HvCommand"},
    {"ATTINY28", nullptr, AtTiny28HvCommand, "AtTiny28HvCommand"},
    {"ATTINY2", nullptr, AtTiny26SpiCommand, "AtTiny26SpiCommand"},
    {"ATTINY2313", nullptr, AtTiny2313HvCommand, "AtTiny2313HvCommand"},
    {"ATTINY25", nullptr, AtTiny25HvCommand, "AtTiny25HvCommand"},
    {"AT90S", nullptr, At90S1200HvCommand, "At90S1200HvCommand"},
    {"AT90S2333", nullptr, At90S2333HvCommand, "At90S2333HvCommand"},
    {"AT90S8515", nullptr, At90S8515HvCommand, "At90S8515HvCommand"},
    {"AT90S8535", nullptr, At90S8535HvCommand, "At90S8535HvCommand"},
    {"AT90S8515S", nullptr, At90S8515AdapterCommand, "At90S8515AdapterCommand"},
    {"P89C51", nullptr, At89C5xCommand, "At89C5xCommand"},
    {"P89C5WD", nullptr, P89C5WdCommand, "P89C5WdCommand"},
    {"AT89S5X", nullptr, At89S5xCommand, "At89S5xCommand"},
    {"AT89S8253", nullptr, At89S8253Command, "At89S8253Command"},
    {"AT89X8252", nullptr, At89S8252Command, "At89S8252Command"},
    {"P2051", nullptr, At89C2051Command, "At89C2051Command"},
    {"AT89S52ISP", nullptr, At89S52IspCommand, "At89S52IspCommand"},
    {"AT89S8253ISP", nullptr, At89S8253IspCommand, "At89S8253IspCommand"},
    {"AT89S8252ISP", nullptr, At89S8252IspCommand, "At89S8252IspCommand"},
    {"ATMEGAISP", nullptr, AtMegaIspCommand, "AtMegaIspCommand"},
    {"ATMEGAX", nullptr, AtMegaHvCommand, "AtMegaHvCommand"},
    {"ATMEGA163ISP", nullptr, AtMega163IspCommand, "AtMega163IspCommand"},
    {"AT90ISP", nullptr, At90IspCommand, "At90IspCommand"},
    {"PIC16F", nullptr, Pic16F7xCommand, "Pic16F7xCommand"},
    {"PIC16F5X", nullptr, Pic16F5xCommand, "Pic16F5xCommand"},
    {"P16F7X", nullptr, Pic16F7xDipCommand, "Pic16F7xDipCommand"},
    {"PIC1687XA", nullptr, Pic16F87xACommand, "Pic16F87xACommand"},
    {"P12C508", nullptr, Pic12C50xCommand, "Pic12C50xCommand"},
    {"P16CXXX", nullptr, Pic16CxxxCommand, "Pic16CxxxCommand"},
    {"PIC16FEE", nullptr, Pic16F87xCommand, "Pic16F87xCommand"},
    {"P16C505", nullptr, Pic16C505Command, "Pic16C505Command"},
    {"P16C54", nullptr, Pic16C54Command, "Pic16C54Command"},
    {"P16C57", nullptr, Pic16C57Command, "Pic16C57Command"},
    {"P16C61", nullptr, Pic16C6xCommand, "Pic16C6xCommand"},
    {"PIC16F5XX", nullptr, Pic16F5xxCommand, "Pic16F5xxCommand"},
    {"P12F508", nullptr, Pic12F508Command, "Pic12F508Command"},
    {"PIC12F6XX", nullptr, Pic12F6xxPkgCommand, "Pic12F6xxPkgCommand"},
    {"PIC12F", nullptr, Pic12F629Command, "Pic12F629Command"},
    {"P16F628A", nullptr, Pic16F628ACommand, "Pic16F628ACommand"},
    {"PIC16F630", nullptr, Pic16F630Command, "Pic16F630Command"},
    {"PIC16F_NEW", nullptr, Pic16FNewCommand, "Pic16FNewCommand"},
    {"P18F4XXX", nullptr, Pic18F4xxxCommand, "Pic18F4xxxCommand"},
    {"P18FXX2", nullptr, Pic18Fxx2Command, "Pic18Fxx2Command"},
    {"PIC30F", nullptr, Pic30FCommand, "Pic30FCommand"},
    {"P17C4X", nullptr, Pic17C4xCommand, "Pic17C4xCommand"},
    {"P18CXXX", nullptr, Pic18CxxxCommand, "Pic18CxxxCommand"},
    {"P10F200", nullptr, Pic10F20xCommand, "Pic10F20xCommand"},
    {"CR80PX00", nullptr, Cr80Px00Command, "Cr80Px00Command"},
    {"PHI89C51", nullptr, P89C51UxxCommand, "P89C51UxxCommand"},
    {"PHI8758", nullptr, P87C5xCommand, "P87C5xCommand"},
    {"PHI89RX2", nullptr, P89C51Rx2Command, "P89C51Rx2Command"},
    {"P89C51RX2XX", nullptr, P89C51Rx2XxCommand, "P89C51Rx2XxCommand"},
    {"PHI89NEW", nullptr, P89C51NewCommand, "P89C51NewCommand"},
    {"P89V51RD2", nullptr, Sst89E564Command, "Sst89E564Command"},
    {"P89LPC932", nullptr, P89Lpc932Command, "P89Lpc932Command"},
    {"LPC901", nullptr, P89Lpc90xCommand, "P89Lpc90xCommand"},
    {"PHI87LP", nullptr, P87Lpc76xCommand, "P87Lpc76xCommand"},
    {"PHI87591", nullptr, P87C591Command, "P87C591Command"},
    {"SM59064", nullptr, Sm59064Command, "Sm59064Command"},
    {"SM59128", nullptr, Sm59128Command, "Sm59128Command"},
    {"SM59D04", nullptr, Sm59D04Command, "Sm59D04Command"},
    {"SM894051", nullptr, Sm894051Command, "Sm894051Command"},
    {"SM8951", nullptr, Sm8951Command, "Sm8951Command"},
    {"SM89516", nullptr, Sm89516Command, "Sm89516Command"},
    {"MSU2964", nullptr, Msu2964Command, "Msu2964Command"},
    {"MSU2958", nullptr, Msu295xCommand, "Msu295xCommand"},
    {"SM59ISP", nullptr, Sm59IspCommand, "Sm59IspCommand"},
    {"SST89E564", nullptr, Sst89E564Command, "Sst89E564Command"},
    {"SST89E554", nullptr, Sst89E554Command, "Sst89E554Command"},
    {"SST89C5X", nullptr, Sst89C5xCommand, "Sst89C5xCommand"},
    {"W79E2051", nullptr, W79E2051Command, "W79E2051Command"},
    {"W79E82X", nullptr, W79E82xCommand, "W79E82xCommand"},
    {"W78E516", nullptr, W78E516LdCommand, "W78E516LdCommand"},
    {"W7851", nullptr, W78E51xCommand, "W78E51xCommand"},
    {"W79E225", nullptr, W79E225Command, "W79E225Command"},
    {"W79E82ISP", nullptr, W79E82IcpCommand, "W79E82IcpCommand"},
    {"STC89", nullptr, Stc89Command, "Stc89Command"},
    {"STC89_09", nullptr, Stc89C52Rc2009Command, "Stc89C52Rc2009Command"},
    {"STC12CX", nullptr, Stc12CxCommand, "Stc12CxCommand"},
    {"STC516X2", nullptr, Stc89Le5xAdCommand, "Stc89Le5xAdCommand"},
    {"MDT2000", nullptr, Mdt2000Command, "Mdt2000Command"},
    {"MDT2051", nullptr, Mdt2051Command, "Mdt2051Command"},
    {"MDT10P7X", nullptr, Mdt10P7xCommand, "Mdt10P7xCommand"},
    {"MDT10P8PIN", nullptr, Mdt10P53Command, "Mdt10P53Command"},
    {"DS87C520", nullptr, Ds87C520Command, "Ds87C520Command"},
    {"DS89C4X0", nullptr, Ds89C4x0Command, "Ds89C4x0Command"},
    {"EMC78P153", nullptr, Em78P153Command, "Em78P153Command"},
    {"EMC78P156E", nullptr, Em78P156Command, "Em78P156Command"},
    {"EMC78P447", nullptr, Em78P447Command, "Em78P447Command"},
    {"EMC78P451", nullptr, Em78P451Command, "Em78P451Command"},
    {"EMC78P458", nullptr, Em78P458Command, "Em78P458Command"},
    {"SN8P1602", nullptr, Sn8P1602Command, "Sn8P1602Command"},
    {"SN8P2602", nullptr, Sn8P2602Command, "Sn8P2602Command"},
    {"HTOTP", nullptr, HoltekOtpCommand, "HoltekOtpCommand"},
    {"SAMSUNG3X", nullptr, Samsung3xCommand, "Samsung3xCommand"},
    {"IS89C52", nullptr, Is89C5xCommand, "Is89C5xCommand"},
    {"P97C2051", nullptr, P97C2051Command, "P97C2051Command"},
    {"TP2804", nullptr, Pt2804Command, "Pt2804Command"},
    {"TP2808", nullptr, Pt2808Command, "Pt2808Command"},
    {"V87C58", nullptr, Otp87C5xCommand, "Otp87C5xCommand"},
    {"P29F640", nullptr, Flash29F640Command, "Flash29F640Command"},
    {"P29F322X", nullptr, Flash29F322xCommand, "Flash29F322xCommand"},
    {"F640", nullptr, Flash28F640Command, "Flash28F640Command"},
    {"AT49F", nullptr, FlashAt49FCommand, "FlashAt49FCommand"},
    {"AMD29f040", nullptr, FlashAm29F040Command, "FlashAm29F040Command"},
    {"MX29F", nullptr, FlashMx29F0x0Command, "FlashMx29F0x0Command"},
    {"P2816", nullptr, Eeprom28CxxCommand, "Eeprom28CxxCommand"},
    {"PI28F", nullptr, Flash28FCommand, "Flash28FCommand"},
    {"PI28F001", nullptr, Flash28F001BxCommand, "Flash28F001BxCommand"},
    {"SST27SF", nullptr, Flash27SfCommand, "Flash27SfCommand"},
    {"SST28VF040", nullptr, Flash28FxxxACommand, "Flash28FxxxACommand"},
    {"SST29XF", nullptr, FlashSst29XfCommand, "FlashSst29XfCommand"},
    {"SST49LF008", nullptr, Flash49LfCommand, "Flash49LfCommand"},
    {"SST29EE", nullptr, Flash29EeCommand, "Flash29EeCommand"},
    {"AT28CX", nullptr, EepromAt28CxCommand, "EepromAt28CxCommand"},
    {"AT28C256", nullptr, EepromAt28C256Command, "EepromAt28C256Command"},
    {"AT29CX", nullptr, FlashAt29CxCommand, "FlashAt29CxCommand"},
    {"AT29C256", nullptr, FlashAt29C256Command, "FlashAt29C256Command"},
    {"P29F", nullptr, Flash29FxxxCommand, "Flash29FxxxCommand"},
    {"V29C51004", nullptr, FlashV29C51Command, "FlashV29C51Command"},
    {"HN29AND", nullptr, FlashHn29V256Command, "FlashHn29V256Command"},
    {"I82802", nullptr, FlashFwh82802Command, "FlashFwh82802Command"},
    {"MX29X161X", nullptr, FlashMx29x161xCommand, "FlashMx29x161xCommand"},
    {"MX29F1615", nullptr, FlashMx29F1615Command, "FlashMx29F1615Command"},
    {"I27CX", nullptr, Eprom27C16BitCommand, "Eprom27C16BitCommand"},
    {"X28HC256", nullptr, EepromX28Command, "EepromX28Command"},
    {"ACTRANS25", nullptr, SpiFlashAc25Command, "SpiFlashAc25Command"},
    {"AT25SPI", nullptr, SpiEepromAt25Command, "SpiEepromAt25Command"},
    {"AK64SCI", nullptr, EepromAk64SciCommand, "EepromAk64SciCommand"},
    {"P93", nullptr, Eeprom93CxxX8X16Command, "Eeprom93CxxX8X16Command"},
    {"P93X16", nullptr, Eeprom93CxxX16Command, "Eeprom93CxxX16Command"},
    {"ST93S", nullptr, Eeprom93SxxCommand, "Eeprom93SxxCommand"},
    {"BR90", nullptr, EepromBr90Command, "EepromBr90Command"},
    {"P24", nullptr, Eeprom24CxxCommand, "Eeprom24CxxCommand"},
    {"P24C417", nullptr, Eeprom24CxxPinsCommand, "Eeprom24CxxPinsCommand"},
    {"X24C00", nullptr, Eeprom24C00Command, "Eeprom24C00Command"},
    {"YMC54XX", nullptr, Eeprom24CxxYmcCommand, "Eeprom24CxxYmcCommand"},
    {"P93C417", nullptr, Eeprom93CxxX8X16PinsCommand, "Eeprom93CxxX8X16PinsCommand"},
    {"P93C417X16", nullptr, Eeprom93CxxX16PinsCommand, "Eeprom93CxxX16PinsCommand"},
    {"M6M80021", nullptr, EepromM6M80021Command, "EepromM6M80021Command"},
    {"AT24RF", nullptr, EepromAt24RfCommand, "EepromAt24RfCommand"},
    {"X5045", nullptr, SpiEepromX5045Command, "SpiEepromX5045Command"},
    {"GAL3M", nullptr, GalV8Command, "GalV8Command"},
    {"P22V10", nullptr, Atf22V10Command, "Atf22V10Command"},
    {"PALCE22V10", nullptr, Palce22V10Command, "Palce22V10Command"},
    {"PALCE20V8", nullptr, Palce20V8Command, "Palce20V8Command"},
    {"PALCE16V8", nullptr, Palce16V8Command, "Palce16V8Command"},
    {"PEEL22CV10", nullptr, Peel22Cv10Command, "Peel22Cv10Command"},
    {"PEEL20GC10", nullptr, Peel20Cg10Command, "Peel20Cg10Command"},
    {"PEEL18CV8", nullptr, Peel18Cv8Command, "Peel18Cv8Command"},
    {"XC95X", nullptr, Xc95xxJtagCommand, "Xc95xxJtagCommand"},
    {"LATTICEJTAG", nullptr, M4a5JtagCommand, "M4a5JtagCommand"},
    {"DSRAM", nullptr, SramDs12xxCommand, "SramDs12xxCommand"},
    {"TESTRAM", nullptr, SramDs12xxCommand, "SramDs12xxCommand"},
    {"AT26DF", nullptr, SpiFlashAt26DfCommand, "SpiFlashAt26DfCommand"},
    {"SST25VF010A", nullptr, SpiFlashSst25VfCommand, "SpiFlashSst25VfCommand"},
    {"SST25B", nullptr, SpiFlashSst25BCommand, "SpiFlashSst25BCommand"},
    {"P57C71", nullptr, Eprom57C71Command, "Eprom57C71Command"},
    {"PTC28C", nullptr, EepromPtc28CCommand, "EepromPtc28CCommand"},
    {"MSP430JTAG", nullptr, Msp430JtagCommand, "Msp430JtagCommand"},
    {"C8051C2", nullptr, C8051C2Command, "C8051C2Command"},
    {"C8051JTAG", nullptr, C8051JtagCommand, "C8051JtagCommand"},
    {"STC12C2052ISP", nullptr, Stc12C2052IspCommand, "Stc12C2052IspCommand"},
    {"STK6000", nullptr, Stk6000Command, "Stk6000Command"},
    {"MEGAWIN_ICP", nullptr, MegawinIcpCommand, "MegawinIcpCommand"},
    {"STM32ISP", nullptr, Stm32IspCommand, "Stm32IspCommand"},
};

// Socket adapters: a marker in the device name and the label it sets. Every
// marker found sets its label, so a later one wins ("44PS" also holds "44P").
struct AdapterMarker {
  // Searched for as plain text anywhere in deviceName; the '*' in some markers is an ordinary
  // character, not a wildcard.
  const char* marker;
  const char* label;
};
// Order matters where one marker contains another: the longer one has to come later, or the
// shorter one's label would replace it.
constexpr AdapterMarker kAdapterMarkers[] = {
    {"*P44", "RMX-ALTA-44"},     {"*Q44", "RMX-ALTA-44TQ"},  {"48TSOP", "RMX-ALTA-48TS"},
    {"40TSOP", "RMX-ALTA-40TS"}, {"44P", "RMX-ALTA-44P"},    {"44PS", "RMX-ALTA-44PS"},
    {"32TSOP", "RMX-ALTA-32TS"}, {"32PLCC", "RMX-ALTA-32PLCC"},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number after the blank: leading blanks skipped, reading stops at the
// first non-digit; 0 without a number.
int32_t ReadSubType(const std::string& line, size_t from) {
  while (from < line.size() && line[from] == ' ') ++from;
  // Held in 64 bits and capped after each digit, so the next multiplication starts from at most
  // INT32_MAX and cannot overflow. For "4294967296" the first nine digits give 429496729, the last
  // one gives 4294967296, and the cap turns that into 2147483647.
  int64_t value = 0;
  for (; from < line.size() && IsDigit(line[from]); ++from) {
    value = value * 10 + (line[from] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

// At most two hexadecimal digits at a position; a position past the line or
// without a digit reads 0.
uint8_t ReadIdByte(const std::string& line, size_t at) {
  // "1E" gives 1 * 16 + 14 = 30, and "5 " gives 5 because the blank ends the reading. Two digits
  // reach at most 255, so the narrowing to a byte at the end loses nothing.
  int value = 0;
  for (size_t i = at; i < at + 2 && i < line.size(); ++i) {
    int digit = HexDigitValue(line[i]);
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return static_cast<uint8_t>(value);
}

// An "adp=" entry in the line takes precedence over the markers in the device name. When neither
// is present the caption is left as it stands. The markers are read from the global deviceName, so
// that must already belong to the same chip as the line.
void ShowAdapterLabel(const std::string& line) {
  if (!MainForm) return;
  size_t adp = line.find("adp=");
  if (adp != std::string::npos) {
    // The 15 is an upper limit, so a shorter rest of the line is taken whole. A line that ends
    // right after "adp=" gives an empty caption, since substr accepts a start equal to the length.
    MainForm->Package->SetCaption(line.substr(adp + 4, 15));
    return;
  }
  for (const AdapterMarker& marker : kAdapterMarkers) {
    if (deviceName.find(marker.marker) != std::string::npos) MainForm->Package->SetCaption(marker.label);
  }
}

// False when the module's chip does not fit the code buffer (ApplyModule): then
// no chip is bound, as at start-up, and the window holds no chip's options or
// operations.
bool Bind(const DeviceBinding& binding, const std::string& line) {
  // ApplyModule receives nothing but the window, so the whole binding has to be in the globals
  // before it is called. Changing this order would apply the new module with the previous chip's
  // sub-type and identification in force.
  selectedSubType = binding.subType;
  // The size comes from the destination here and from binding.id in CurrentBinding, so both arrays
  // must stay four bytes long; changing one alone would make one of the copies run past an array.
  std::memcpy(expectedId, binding.id, sizeof expectedId);
  moduleEntry = binding.entry;
  // Without a main window the module is bound but not applied, and that still counts as success.
  if (MainForm && !ApplyModule(*MainForm)) {
    // A null moduleEntry is what marks "no chip bound". The sub-type and identification of the
    // refused chip stay in their globals, so they mean nothing without checking moduleEntry first.
    // The early return also keeps the refused chip's adapter label from being shown.
    moduleEntry = nullptr;
    ClearModuleWindow(*MainForm);
    return false;
  }
  ShowAdapterLabel(line);
  return true;
}

}  // namespace

// The span points into a table with static lifetime, so callers may keep it for as long as the
// program runs.
std::span<const DispatchRow> DispatchTable() { return kDispatchTable; }

// Searches by function address, the reverse of the keyword lookup. A null entry matches no row and
// gives the empty string, so the result of CurrentBinding can be passed on without a check for an
// unbound chip.
std::string DispatchEntryName(ModuleEntry entry) {
  for (const DispatchRow& row : kDispatchTable) {
    if (row.entry == entry) return row.entryName;
  }
  return {};
}

// For "P27 3 #1E 95 0F" the '#' is at index 6, so the bytes are read at 7, 10 and 13 as 1E, 95 and
// 0F. The fourth would start at 16, past the end of the line, and stays 0.
void DeviceLineId(const std::string& line, uint8_t (&id)[4]) {
  // Cleared first so that both early returns hand back four zeros instead of the caller's old
  // contents.
  std::fill(std::begin(id), std::end(id), 0);
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return;
  // Starting behind the blank keeps a '#' inside the keyword from being taken as the start of the
  // identification.
  const size_t hash = line.find('#', blank + 1);
  if (hash == std::string::npos) return;
  // The step of 3 is two digits and one separator. Positions are fixed, so a byte written with a
  // single digit and one blank would shift those after it out of place.
  for (int i = 0; i < 4; ++i) id[i] = ReadIdByte(line, hash + 1 + 3 * i);
}

// The label reset, the progress call and the device setting come before the line is looked at, so
// they take effect even when the result is 0. After that the line is parsed completely into local
// variables, and Bind at the end is the only step that touches the binding.
int32_t DispatchDevice(const std::string& line) {
  // Set back before Bind so that a label left over from the previous chip does not carry over,
  // while one assigned during binding would not be overwritten.
  dataAreaLabel = "Data:";
  ShowRunProgress(-1);
  // This compares character codes, not numbers, so a letter such as 'A' passes the test as well as
  // '5' to '9'.
  if (FirmwareCharacter() >= '5') SendSetting(SettingNewDevice, 0);

  size_t blank = line.find(' ');
  // A keyword on its own, without a following blank, is rejected here silently; the message
  // further down is for unknown keywords only.
  if (blank == std::string::npos) return 0;
  const std::string keyword = line.substr(0, blank);
  // A line without a number after the keyword, such as "P27 #1E", gives sub-type 0, because
  // reading stops at the '#' before any digit. A minus sign stops it in the same way, so the
  // dispatcher never produces a negative sub-type.
  const int32_t subType = ReadSubType(line, blank + 1);
  uint8_t id[4];
  DeviceLineId(line, id);

  const DispatchRow* match = nullptr;
  for (const DispatchRow& row : kDispatchTable) {
    // The null test has to come first: most rows have no second keyword, and comparing a
    // std::string with a null pointer is undefined.
    if (keyword == row.keyword || (row.otherKeyword && keyword == row.otherKeyword)) {
      match = &row;
      break;
    }
  }
  if (!match) {
    // The chip stays as it was: its module, sub-type and identification.
    ShowTextMessage("Not suport this chip! *暂时不能选择!");
    return 0;
  }

  DeviceBinding binding;
  binding.entry = match->entry;
  binding.subType = subType;
  std::memcpy(binding.id, id, sizeof id);
  // A 0 from this point differs from the earlier ones: the keyword was known, but the chip was
  // refused, and the previous binding is gone. A caller that wants the earlier chip back must have
  // called CurrentBinding beforehand and use RestoreBinding.
  return Bind(binding, line) ? 1 : 0;
}

// Returns a copy, so later dispatches do not alter it. It covers the module, sub-type and
// identification only; deviceLine, deviceName and the adapter label are not part of it, and a
// caller that switches chips has to keep those itself.
DeviceBinding CurrentBinding() {
  DeviceBinding binding;
  binding.entry = moduleEntry;
  binding.subType = selectedSubType;
  std::memcpy(binding.id, expectedId, sizeof binding.id);
  return binding;
}

// When the line has no "adp=", the label is derived from deviceName, so the caller must put
// deviceName back before this call.
void RestoreBinding(const DeviceBinding& binding, const std::string& line) {
  if (binding.entry) {
    // The result can be dropped because Bind has already unbound the chip and cleared the window
    // if the module is refused.
    Bind(binding, line);
    return;
  }
  moduleEntry = nullptr;
  // Sub-type and identification are put back even without a module, so that CurrentBinding
  // afterwards returns exactly what was saved, for instance the default sub-type -1. The adapter
  // label is not touched on this path.
  selectedSubType = binding.subType;
  std::memcpy(expectedId, binding.id, sizeof expectedId);
  if (MainForm) ClearModuleWindow(*MainForm);
}
