#include "support/module_operation_codes.h"

namespace qeltest {

namespace {

const ModuleOperationCodes kTable[] = {
    // ------------------------------------------------------------ 8051 family
    // AT89 parallel flash
    {"At89C5xCommand", {21, 22, 23, 24, 26, 27, 28}},
    {"P89C5WdCommand", {21, 22, 23, 24, 26, 27, 28, 29}},
    {"At89S5xCommand", {21, 22, 23, 24, 26, 27, 28}},
    {"At89S8252Command", {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"At89S8253Command", {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"At89C2051Command", {21, 22, 23, 24, 26, 27, 28}},
    {"Is89C5xCommand", {21, 22, 23, 24, 26, 27}},
    // RX2 page programming
    {"At89C51Rd2Command", {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"T89C51Rd2Command", {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"T89C51Rc2Command", {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    // AT89S serial programming
    {"At89S52IspCommand", {21, 22, 23, 24, 26, 27, 28}},
    {"At89S8253IspCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"At89S8252IspCommand", {21, 22, 23, 24, 26, 27}},
    // Philips 87C5x one-time programmable: no erase
    {"P87C5xCommand", {22, 23, 24, 25, 26, 27, 28, 29}},
    {"Otp87C5xCommand", {22, 23, 24, 26, 27, 28}},
    {"P87C591Command", {22, 23, 24, 26, 27, 28}},
    // Philips 89C51 flash
    {"P89C51NewCommand", {21, 22, 23, 24, 26, 27, 28}},
    {"P89C51UxxCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"P89C51Rx2Command", {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"P89C51Rx2XxCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    // LPC900 in-circuit: the P89LPC932's Blank (22) only closes the run window;
    // the LPC90x's Verify (24) routes VCC and sets three lines, reading nothing,
    // and it has no Read.
    {"P89Lpc932Command", {21, 22, 23, 24, 25, 27, 28, 29}},
    {"P89Lpc90xCommand", {21, 22, 23, 24, 25, 28, 29}},
    {"P87Lpc76xCommand", {22, 23, 24, 25, 27, 28, 29, 31, 32}},
    {"P97C2051Command", {22, 23, 24, 26, 27, 28}},
    // ReadId (28) does nothing for the Megawin chips.
    {"MegawinIcpCommand", {21, 22, 23, 24, 25, 27, 28, 29}},
    {"C8051C2Command", {21, 22, 23, 24, 26, 27, 28, 29}},
    // SM59 and MSU295x parallel; the SM59 modules erase their ISP area with 34.
    {"Sm59064Command", {21, 22, 23, 24, 25, 26, 27, 29, 34}},
    {"Sm59128Command", {21, 22, 23, 24, 25, 26, 27, 29, 34}},
    {"Msu295xCommand", {21, 22, 23, 24, 26, 27}},
    {"Sm8951Command", {21, 22, 23, 24, 26, 27}},
    {"Sm89516Command", {21, 22, 23, 24, 26, 27}},
    {"Sm894051Command", {21, 22, 23, 24, 26, 27}},
    // The SM59 in-system entry: its script offers only 28 (Start ISP).
    {"Sm59IspCommand", {21, 22, 23, 24, 27, 28}},
    {"Msu2964Command", {21, 22, 23, 24, 26, 27}},
    {"Sm59D04Command", {21, 22, 23, 24, 25, 27, 29}},
    // PT2804 and PT2808: no lock handler (their " Lock" line carries no code).
    {"Pt2804Command", {21, 22, 23, 24, 27}},
    {"Pt2808Command", {21, 22, 23, 24, 27}},
    // Dallas: the DS89C4x0's Blank (22) only closes the run window and its
    // Verify (24) does nothing; the DS87C520 does not erase.
    {"Ds89C4x0Command", {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"Ds87C520Command", {22, 23, 24, 25, 26, 27, 28, 29}},
    // W79E parallel mode and in-circuit
    {"W79E82xCommand", {21, 22, 23, 24, 25, 27, 29}},
    {"W79E225Command", {21, 22, 23, 24, 25, 27, 29, 31, 32}},
    {"W79E2051Command", {21, 22, 23, 24, 25, 27, 28, 29}},
    {"W79E82IcpCommand", {21, 22, 23, 24, 25, 27, 28, 29, 31, 32}},
    // STC: ReadId (28) does nothing for the STC89 and STC89C52RC (2009) chips.
    {"Stc89Command", {21, 22, 23, 24, 25, 27, 28}},
    {"Stc89Le5xAdCommand", {21, 22, 23, 24, 25, 27, 28, 29}},
    {"Stc89C52Rc2009Command", {21, 22, 23, 24, 25, 27, 28, 29}},
    {"Stc12CxCommand", {21, 22, 23, 24, 25, 27, 29}},
    // SST89
    {"Sst89C5xCommand", {21, 22, 23, 24, 26, 27, 28}},
    {"Sst89E554Command", {21, 22, 23, 24, 25, 26, 27, 28}},
    {"Sst89E564Command", {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    // W78 parallel
    {"W78E516LdCommand", {21, 22, 23, 24, 26, 27, 28}},
    {"W78E51xCommand", {21, 22, 23, 24, 26, 27, 28}},

    // ------------------------------------------------------------ memory
    // EPROMs; ReadId (28) does nothing for the 57C51C and 57C71C.
    {"Eprom27xxCommand", {22, 23, 24, 27, 28}},
    {"EpromW27ECommand", {21, 22, 23, 24, 27}},
    {"Eprom27C16BitCommand", {22, 23, 24, 27}},
    {"Eprom57C71Command", {22, 23, 24, 27, 28}},
    // Parallel EEPROMs
    {"EepromAt28CxCommand", {20, 23, 24, 26, 27}},
    {"EepromAt28C256Command", {20, 21, 22, 23, 24, 26, 27}},
    {"EepromPtc28CCommand", {21, 22, 23, 24, 27}},
    {"Eeprom28CxxCommand", {21, 22, 23, 24, 27}},
    // Erase (21) and ReadId (28) do nothing for the X28 chips.
    {"EepromX28Command", {20, 21, 22, 23, 24, 27, 28}},
    // I2C
    {"Eeprom24CxxCommand", {23, 24, 27}},
    {"Eeprom24CxxYmcCommand", {23, 24, 27}},
    {"Eeprom24CxxPinsCommand", {23, 24, 27}},
    {"Eeprom24C00Command", {23, 24, 27}},
    {"EepromAt24RfCommand", {23, 24, 27, 31, 32}},
    // Microwire
    {"Eeprom93CxxX8X16Command", {21, 22, 23, 24, 27}},
    {"Eeprom93CxxX8X16PinsCommand", {21, 22, 23, 24, 27}},
    {"Eeprom93CxxX16Command", {21, 22, 23, 24, 27}},
    {"Eeprom93CxxX16PinsCommand", {21, 22, 23, 24, 27}},
    {"Eeprom93SxxCommand", {20, 21, 22, 23, 24, 26, 27, 29}},
    // SPI
    {"SpiFlashSst25VfCommand", {21, 22, 23, 24, 27, 28}},
    {"SpiFlashSst25BCommand", {21, 22, 23, 24, 27, 28}},
    {"SpiFlashAt26DfCommand", {21, 22, 23, 24, 27, 28}},
    {"SpiFlashAc25Command", {21, 22, 23, 24, 25, 27, 28, 29}},
    {"SpiEepromAt25Command", {20, 23, 24, 25, 27, 29}},
    {"SpiEepromX5045Command", {21, 22, 23, 24, 25, 27, 29}},
    // Three-wire and serial word EEPROMs, SRAM
    {"EepromBr90Command", {23, 24, 27}},
    {"EepromAk64SciCommand", {23, 24, 27}},
    {"EepromM6M80021Command", {23, 24, 27}},
    {"SramDs12xxCommand", {23, 24, 27}},
    // Page-write and byte-program flash
    {"FlashAt29CxCommand", {20, 21, 22, 23, 24, 26, 27}},
    {"Flash29EeCommand", {20, 21, 22, 23, 24, 26, 27}},
    {"FlashAt29C256Command", {21, 22, 23, 24, 27}},
    {"FlashAt49FCommand", {21, 22, 23, 24, 27, 28}},
    // 28F flash
    {"Flash28FCommand", {21, 22, 23, 24, 27, 28}},
    {"Flash28FxxxACommand", {21, 22, 23, 24, 27}},
    {"Flash28F001BxCommand", {21, 22, 23, 24, 27, 28}},
    {"Flash28F640Command", {21, 22, 23, 24, 26, 27, 28}},
    // JEDEC-command flash
    {"Flash29FxxxCommand", {20, 21, 22, 23, 24, 27, 28}},
    {"FlashAm29F040Command", {20, 21, 22, 23, 24, 26, 27, 28}},
    {"FlashMx29F0x0Command", {21, 22, 23, 24, 27, 28}},
    {"FlashSst29XfCommand", {21, 22, 23, 24, 27}},
    {"FlashV29C51Command", {20, 21, 22, 23, 24, 26, 27}},
    {"Flash27SfCommand", {20, 21, 22, 23, 24, 26, 27, 28}},
    {"FlashHn29V256Command", {21, 22, 23, 24, 27, 28}},
    // Large parallel flash
    {"Flash29F640Command", {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
    // The memory modules' entry summary also names 32 here; this module's own
    // description gives it the same codes as Flash29F640, without WriteData,
    // and the module's own description holds.
    {"Flash29F322xCommand", {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
    {"FlashMx29x161xCommand", {20, 21, 22, 23, 24, 27, 28}},
    // Unprotect (20) does nothing for these chips. The memory modules' entry
    // summary also names 28 here; this module's own description has no ReadId,
    // and the module's own description holds.
    {"FlashMx29F1615Command", {20, 21, 22, 23, 24, 27}},
    // Firmware hub
    {"FlashFwh82802Command", {21, 22, 23, 24, 27, 28}},
    {"Flash49LfCommand", {21, 22, 23, 24, 27, 28}},

    // ------------------------------------------------------------ PIC
    {"Pic16C6xCommand", {22, 23, 24, 25, 27, 29}},
    {"Pic16CxxxCommand", {22, 23, 24, 25, 27, 29}},
    {"Pic16C54Command", {22, 23, 24, 25, 27, 29}},
    {"Pic12C50xCommand", {22, 23, 24, 25, 27, 29}},
    {"Pic16C505Command", {22, 23, 24, 25, 27, 29}},
    {"Pic12F508Command", {21, 22, 23, 24, 25, 27, 29}},
    {"Pic10F20xCommand", {21, 22, 23, 24, 25, 27, 29}},
    {"Pic16F5xCommand", {21, 22, 23, 24, 25, 27, 29}},
    {"Pic16F5xxCommand", {21, 22, 23, 24, 25, 27, 29}},
    {"Pic16F87xACommand", {21, 22, 23, 24, 25, 27, 29, 31, 32}},
    {"Pic12F629Command", {21, 22, 23, 24, 25, 27, 29, 31, 32}},
    {"Pic16F630Command", {21, 22, 23, 24, 25, 27, 29, 31, 32}},
    {"Pic16F628ACommand", {21, 22, 23, 24, 25, 27, 29, 31, 32}},
    {"Pic16FNewCommand", {21, 22, 23, 24, 25, 27, 29, 31, 32}},
    {"Pic12F6xxPkgCommand", {21, 22, 23, 24, 25, 27, 29, 31, 32}},
    {"Pic18Fxx2Command", {21, 22, 23, 24, 25, 27, 28, 29, 31, 32}},
    {"Pic18F4xxxCommand", {21, 22, 23, 24, 25, 27, 28, 29, 31, 32}},
    {"Pic30FCommand", {21, 22, 23, 24, 25, 27, 28, 29, 31, 32}},
    {"Pic18CxxxCommand", {22, 23, 24, 25, 27, 29}},
    {"Pic17C4xCommand", {22, 23, 24, 25, 27, 29}},
    {"Pic16F87xCommand", {21, 22, 23, 24, 25, 27, 29, 31, 32}},
    {"Pic16F7xCommand", {21, 22, 23, 24, 25, 27, 29}},
    {"Pic16F7xDipCommand", {21, 22, 23, 24, 25, 27, 29}},
    {"Pic16C57Command", {22, 23, 24, 25, 27, 29}},

    // ------------------------------------------------------------ AVR
    // High-voltage parallel
    {"AvrHvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    {"AtMegaHvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    {"AtMega163HvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    {"AtTiny2313HvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    // The ATmega161/162 have no calibration read (30).
    {"AtMega162HvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32}},
    {"AtMega161HvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32}},
    // Only the ATtiny28 reads a calibration byte (30), and it has no EEPROM (31, 32).
    {"At90S8535HvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32}},
    {"AtTiny28HvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30}},
    {"At90S8515HvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32}},
    {"At90S2333HvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32}},
    // Pin-map modules: only the adapter module reads the signature (28).
    {"At90S1200HvCommand", {21, 22, 23, 24, 25, 26, 27, 29, 31, 32}},
    {"At90S8515AdapterCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32}},
    // Serial programming
    {"AvrIspCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    {"At90IspCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    {"AtMegaIspCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    {"AtMega163IspCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    {"AtTiny26SpiCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    // High-voltage serial: the AT90S2323 has no calibration read (30).
    {"AtTiny1xHvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},
    {"At90S2323HvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32}},
    {"AtTiny25HvCommand", {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}},

    // ------------------------------------------------------------ other microcontrollers
    // EM78, MDT: one-time programmable, no erase
    {"Em78P458Command", {22, 23, 24, 25, 27, 29}},
    {"Em78P153Command", {22, 23, 24, 25, 27, 29}},
    {"Em78P447Command", {22, 23, 24, 25, 27, 29}},
    {"Em78P156Command", {22, 23, 24, 25, 27, 29}},
    {"Em78P451Command", {22, 23, 24, 25, 27, 29}},
    {"Mdt2000Command", {22, 23, 24, 25, 27, 29}},
    {"Mdt2051Command", {22, 23, 24, 25, 27, 29}},
    {"Mdt10P7xCommand", {22, 23, 24, 25, 27, 29}},
    {"Mdt10P53Command", {22, 23, 24, 25, 27, 29}},
    // Serial bootloaders: the script offers "26 Config" in the operation list,
    // and the entry has no handler for 26: that step does nothing.
    {"Stc12C2052IspCommand", {21, 23, 24, 25, 27, 29}, {26}},
    {"Stm32IspCommand", {21, 23, 24, 25, 27, 29}, {26}},
    // Sonix
    {"Sn8P2602Command", {22, 23, 24, 26, 27, 28}},
    {"Sn8P1602Command", {22, 23, 24, 27}},
    // The other microcontrollers' entry summary also names 34 here; this
    // module's own description has no EraseIsp, and the module's own
    // description holds.
    {"Cr80Px00Command", {22, 23, 24, 25, 26, 27, 29}},
    // MSP430: Erase, Blank, Write, Verify and Lock only set the lines up and
    // switch VCC off.
    {"Msp430JtagCommand", {21, 22, 23, 24, 26, 27, 28, 29}},
    {"HoltekOtpCommand", {22, 23, 24, 26, 27, 28, 29}},
    {"Samsung3xCommand", {21, 22, 23, 24, 26, 27}},
    {"Stk6000Command", {21, 22, 23, 24, 26, 27, 28}},

    // ------------------------------------------------------------ programmable logic
    // Fuse-map modules
    {"GalV8Command", {21, 22, 23, 24, 26, 27}},
    {"Atf22V10Command", {21, 22, 23, 24, 26, 27}},
    {"Palce16V8Command", {21, 22, 23, 24, 26, 27}},
    {"Palce20V8Command", {21, 22, 23, 24, 26, 27}},
    {"Palce22V10Command", {21, 22, 23, 24, 26, 27}},
    {"Peel22Cv10Command", {21, 22, 23, 24, 26, 27}},
    {"Peel20Cg10Command", {21, 22, 23, 24, 26, 27}},
    {"Peel18Cv8Command", {21, 22, 23, 24, 26, 27}},
    // JTAG CPLDs
    {"Xc95xxJtagCommand", {21, 22, 23, 24, 26, 27, 28}},
    {"C8051JtagCommand", {21, 22, 23, 24, 26, 27, 28}},
    {"M4a5JtagCommand", {21, 22, 23, 24, 26, 27, 28}},
};

}  // namespace

std::span<const ModuleOperationCodes> ModuleOperationCodeTable() { return kTable; }

const ModuleOperationCodes* FindModuleOperationCodes(std::string_view entry) {
  for (const ModuleOperationCodes& row : kTable) {
    if (entry == row.entry) return &row;
  }
  return nullptr;
}

}  // namespace qeltest
