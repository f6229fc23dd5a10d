// What holds for every built AVR module: its script and DeviceOut, the codes of
// its operation list, its refusal of a chip it has no row for, the empty grid of
// a group it lacks, and the power check that ends an operation where it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/main_form.h"
#include "app/sel_type.h"
#include "avr_module_test.h"
#include "modules/avr/avr_entries.h"
#include "modules/common/family_checks.h"
#include "modules/common/module_runner.h"

namespace {

using namespace avrtest;

// The chip that answers a module, and the programmer it runs on.
enum class Chip { HighVoltage, Serial, HighVoltageSerial };
struct ModuleCase : moduletest::FamilyModuleCase {
  Chip chip = Chip::HighVoltage;
  ModelCode model = ModelQel7720;
};

const ModuleCase kModules[] = {
    {{"AvrHvCommand", AvrHvCommand, "ATMEGA_ALL 0 pkg=28 len=512 fps=64 ee=128 eps=4", "ATmega8", "ATMEGA48 4",
      OpLock}},
    {{"AtMegaHvCommand", AtMegaHvCommand, "ATMEGAX 1 pkg=28 vcc=5000 len=512 ee=128", "ATmega8", "ATMEGAX 8 vcc=5000",
      OpLock}},
    {{"AtMega163HvCommand", AtMega163HvCommand, "ATMEGA163 3", "ATmega163", "ATMEGA163 1", OpLock}},
    {{"AtTiny2313HvCommand", AtTiny2313HvCommand, "ATTINY2313 1", "ATtiny2313", "ATTINY2313 2", OpLock}},
    {{"AtMega162HvCommand", AtMega162HvCommand, "ATMEGA162 2", "ATmega162", "ATMEGA162 4", OpLock}},
    {{"AtMega161HvCommand", AtMega161HvCommand, "ATMEGA161 1", "ATmega161", "ATMEGA161 0", OpLock}},
    {{"AtTiny28HvCommand", AtTiny28HvCommand, "ATTINY28 1", "ATtiny28", "ATTINY28 2", OpLock}},
    {{"At90S8515HvCommand", At90S8515HvCommand, "AT90S8515 1", "AT90S4414", "AT90S8515 3", OpLock, 1}},
    {{"At90S8535HvCommand", At90S8535HvCommand, "AT90S8535 3", "AT90S4434", "AT90S8535 5", OpLock}},
    {{"At90S2333HvCommand", At90S2333HvCommand, "AT90S2333 1", "AT90S2333", "AT90S2333 4", OpLock, 1}},
    {{"At90S1200HvCommand", At90S1200HvCommand, "AT90S 1", "AT90S1200", "AT90S 5", OpLock}},
    {{"At90S8515AdapterCommand", At90S8515AdapterCommand, "AT90S8515S 1", "AT90S4414@ADP", "AT90S8515S 5", OpLock}},
    // The serial modules read the enable's answer before the power check.
    {{"AvrIspCommand", AvrIspCommand, "ATMEGA_ALL_ISP 1 len=512 fps=64 ee=64 eps=4 vcc=5000", "ATmega8",
      "ATMEGA_ALL_ISP 4 len=512", OpRead, 1},
     Chip::Serial},
    {{"At90IspCommand", At90IspCommand, "AT90ISP 1 len=512 ee=64 vcc=5000", "AT90S8515", "AT90ISP 5 len=512", OpRead,
      1},
     Chip::Serial},
    {{"AtMegaIspCommand", AtMegaIspCommand, "ATMEGAISP 1 len=512 fps=64 ee=64 vcc=5000", "ATmega8L",
      "ATMEGAISP 0 len=512 fps=64", OpRead, 1},
     Chip::Serial},
    {{"AtMega163IspCommand", AtMega163IspCommand, "ATMEGA163ISP 4 len=512 fps=64 ee=64 vcc=5000", "ATmega163",
      "ATMEGA163ISP 5 len=512 fps=64", OpRead, 1},
     Chip::Serial},
    {{"AtTiny26SpiCommand", AtTiny26SpiCommand, "ATTINY2 1 pkg=20", "ATtiny26@SPI", "ATTINY2 2", OpRead, 1},
     Chip::Serial},
    {{"AtTiny1xHvCommand", AtTiny1xHvCommand, "ATTINY1 2", "ATtiny12", "ATTINY1 0", OpRead}, Chip::HighVoltageSerial},
    {{"At90S2323HvCommand", At90S2323HvCommand, "AT90S2323HI 1", "AT90S2323", "AT90S2323HI 3", OpRead},
     Chip::HighVoltageSerial},
    {{"AtTiny25HvCommand", AtTiny25HvCommand, "ATTINY25 1", "ATtiny25", "ATTINY25 2", OpRead},
     Chip::HighVoltageSerial,
     ModelQel7710},
};

class AvrModulesTest : public moduletest::FamilyChecks<AvrModuleTest, ModuleCase> {
 protected:
  void BeginCase(const ModuleCase& m) override { modelCode = m.model; }
  void SeatChip(const ModuleCase& m) override {
    switch (m.chip) {
      case Chip::HighVoltage: SeatHvChip(0x400, 0x40); break;  // a chip that follows the clock line
      case Chip::Serial: SeatSerialChip(0x400, 0x40); break;
      case Chip::HighVoltageSerial: SeatHvsChip(0x400, 0x40); break;
    }
  }
  // The data window follows the code area.
  void CheckDescribed(const ModuleCase&) override {
    const std::vector<uint32_t> words = DeviceOutWords();
    EXPECT_EQ(words[DeviceOutDataStart], words[DeviceOutLastCodeIndex] + 1);
  }
};

TEST_F(AvrModulesTest, EveryListedOperationIsHandled) { ExpectListedOperationsHandled(kModules); }
TEST_F(AvrModulesTest, AChipWithoutARowIsRefusedAndItsOperationsSendNothing) {
  ExpectRefusedChipsSendNothing(kModules);
}
TEST_F(AvrModulesTest, AConfigurationGroupTheModuleDoesNotHaveGivesAnEmptyGrid) {
  ExpectMissingGroupsGiveAnEmptyGrid(kModules, "99", true);
}
// A power check that fails ends the operation right there: nothing is sent after
// the status reply, and the log says why.
TEST_F(AvrModulesTest, WeakPowerEndsTheOperationAtTheCheck) { ExpectWeakPowerEndsAtTheCheck(kModules); }

// Every chip the device lists offer for these modules binds a row of its module.
TEST_F(AvrModulesTest, EveryListedChipOfTheseModulesBinds) {
  int chips = 0;
  for (const char* file : {"device7720.lst", "device6640.lst"}) {
    modelCode = std::string(file) == "device7720.lst" ? ModelQel7720 : ModelQel7710;
    std::ifstream stream(std::string(QEL_SOURCE_DIR) + "/data/" + file, std::ios::binary);
    ASSERT_TRUE(stream) << file;
    std::string raw;
    while (std::getline(stream, raw)) {
      const std::string line = CutListLine(raw);
      if (IsSkippedListLine(line) || line[0] == '#' || line[0] == '$') continue;
      const size_t comma = line.find(',');
      ASSERT_NE(comma, std::string::npos) << line;
      const std::string device = line.substr(comma + 1);
      const std::string keyword = device.substr(0, device.find(' '));
      bool ours = false;
      for (const ModuleCase& m : kModules) {
        for (const DispatchRow& row : DispatchTable()) {
          const bool named = keyword == row.keyword || (row.otherKeyword != nullptr && keyword == row.otherKeyword);
          ours = ours || (named && row.entry == m.entry);
        }
      }
      if (!ours) continue;
      SCOPED_TRACE(line);
      const std::string name = line.substr(line.rfind(' ', comma) + 1, comma - line.rfind(' ', comma) - 1);
      ui.ClearMessages();
      Select(device, name);
      EXPECT_TRUE(MessageTexts().empty());
      EXPECT_GT(DeviceOutWords()[0], 0u);
      ++chips;
    }
  }
  EXPECT_GE(chips, 30);
}

}  // namespace
