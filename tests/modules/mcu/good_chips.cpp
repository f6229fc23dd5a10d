// The good chips of the other microcontroller modules (EM78, MDT, CR80, Sonix,
// Holtek, Samsung S3, STK6000, MSP430 and the serial bootloaders), for the walk
// that fails an operation at each of its steps (tests/modules/step_failure): for
// each module the chip model its own tests use, as large as the selected line's
// code area, blank, wired as the selected row wires it. The designs are the
// family fixture's own list.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "app/main_form.h"
#include "modules/common/module_services.h"
#include "modules/mcu/holtek.h"
#include "modules/mcu/mcu_module_test.h"
#include "modules/step_failure/good_chips.h"
#include "support/core_commands.h"
#include "support/mcu_chips.h"
#include "support/stk6000_chip.h"

namespace {

using stepwalk::ChipSeat;
using stepwalk::LineCodeBytes;

const bool designs = stepwalk::RegisterDesigns(mcutest::AddDesigns);

// An operation declared without a good run on every model.
constexpr ModelCode kEveryModel{};

int32_t CodeWords() { return LineCodeBytes() / 2; }

// ---------------------------------------------------------------- EM78

// The serial EM78 chips take their area from an aux line when VPP comes: line 1
// on the EM78P458, 5 on the EM78P153, 6 on the twins.
stepwalk::SeatChip Em78Serial(uint8_t areaLine, int configWords) {
  return [areaLine, configWords](ChipSeat& seat) {
    return std::make_shared<qeltest::Em78SerialChip>(seat.model, areaLine, CodeWords(), configWords);
  };
}

const bool em78p458 = stepwalk::RegisterGoodChip("Em78P458", Em78Serial(1, 2));
const bool em78p153 = stepwalk::RegisterGoodChip("Em78P153", Em78Serial(5, 3));
const bool em78p447 = stepwalk::RegisterGoodChip("Em78P447", Em78Serial(6, 1));
const bool em78p156 = stepwalk::RegisterGoodChip("Em78P156", Em78Serial(6, 1));
const bool em78p451 = stepwalk::RegisterGoodChip(
    "Em78P451", [](ChipSeat& seat) { return std::make_shared<qeltest::Em78P451Chip>(seat.model, CodeWords()); });

// ---------------------------------------------------------------- MDT

// The MDT modules write the file loaded as a MICON image (".BIN" or ".MHX"); the
// chip is seated with such a file loaded, and the name loaded before comes back
// when the chip is taken away.
class WithMiconFile {
 public:
  explicit WithMiconFile(std::shared_ptr<void> seated) : chip_(std::move(seated)) {
    MainForm->dataFilePath = "c:\\code.BIN";
  }
  ~WithMiconFile() { MainForm->dataFilePath = before_; }
  WithMiconFile(const WithMiconFile&) = delete;
  WithMiconFile& operator=(const WithMiconFile&) = delete;

 private:
  std::string before_ = MainForm->dataFilePath;
  std::shared_ptr<void> chip_;
};
std::shared_ptr<void> SeatWithMiconFile(std::shared_ptr<void> chip) {
  return std::make_shared<WithMiconFile>(std::move(chip));
}

// The MDT2000 twins: rows 3 and 4 of the Mdt2000 (28 pins) put the data on port
// 1 and sample the lines, with the strobe on line 3 and the half select on 4;
// the others port 0, the bus, lines 8 and 9.
std::shared_ptr<void> MdtParallel(ChipSeat& seat, bool twentyEightPins) {
  const qeltest::MdtParallelChip::Wiring wiring =
      twentyEightPins ? qeltest::MdtParallelChip::Wiring{1, qeltest::core::CmdSampleLines, 3, 4}
                      : qeltest::MdtParallelChip::Wiring{0, qeltest::core::CmdSampleBus, 8, 9};
  return SeatWithMiconFile(std::make_shared<qeltest::MdtParallelChip>(seat.model, wiring, CodeWords()));
}

const bool mdt2000 = stepwalk::RegisterGoodChip(
    "Mdt2000", [](ChipSeat& seat) { return MdtParallel(seat, selectedSubType == 3 || selectedSubType == 4); });
const bool mdt2051 = stepwalk::RegisterGoodChip("Mdt2051", [](ChipSeat& seat) { return MdtParallel(seat, false); });

// The MDT10P Verify compares whole bytes with the chip's 14-bit words: the
// buffer holds 14-bit words.
std::shared_ptr<void> Mdt10P(ChipSeat& seat) {
  for (int32_t index = 1; index < LineCodeBytes(); index += 2) codeBuffer[index] &= 0x3F;
  return SeatWithMiconFile(std::make_shared<qeltest::Mdt10PChip>(seat.model, CodeWords()));
}
const bool mdt10p53 = stepwalk::RegisterGoodChip("Mdt10P53", Mdt10P);
const bool mdt10p7x = stepwalk::RegisterGoodChip("Mdt10P7x", Mdt10P);

// ---------------------------------------------------------------- CR80

// Rows 1 and 3: lines C 8, E 4, F 7, data on port 0 read from the bus; row 2:
// lines C 3, E 6, F 10, data on port 1 read from the lines. The CR80P110 (row 3)
// keeps its code two words further on and enters with two clock pulses.
const bool cr80px00 = stepwalk::RegisterGoodChip("Cr80Px00", [](ChipSeat& seat) -> std::shared_ptr<void> {
  if (selectedSubType == 2) {
    return std::make_shared<qeltest::Cr80Chip>(
        seat.model, qeltest::Cr80Chip::Wiring{3, 6, 10, 1, qeltest::core::CmdSampleLines, 5}, CodeWords());
  }
  const bool p110 = selectedSubType == 3;
  return std::make_shared<qeltest::Cr80Chip>(
      seat.model, qeltest::Cr80Chip::Wiring{8, 4, 7, 0, qeltest::core::CmdSampleBus, p110 ? 2 : 5},
      CodeWords() + (p110 ? 2 : 0));
});

// ---------------------------------------------------------------- Sonix

const bool sn8p2602 = stepwalk::RegisterGoodChip("Sn8P2602", [](ChipSeat& seat) {
  return std::make_shared<qeltest::SonixSerialChip>(seat.model, CodeWords(), std::array<uint8_t, 2>{0x26, 0x02});
});

// "hls=" non-zero: a word at each address step, its bytes chosen by line 3.
const bool sn8p1602 = stepwalk::RegisterGoodChip("Sn8P1602", [](ChipSeat& seat) {
  return std::make_shared<qeltest::SonixParallelChip>(seat.model, LineCodeBytes(), GetDeviceParam("hls=") != 0);
});

// ---------------------------------------------------------------- Holtek

// "fla=" words of code; the buffer holds the image a Read builds, of a pattern,
// for the Write and the Verify.
const bool holtekotp = stepwalk::RegisterGoodChip("HoltekOtp", [](ChipSeat& seat) {
  const int32_t words = GetDeviceParam("fla=");
  const int32_t codeSize = 2 * words;
  const std::span<uint8_t> image(codeBuffer, static_cast<size_t>(mcu::ReadImageLength(codeSize)));
  std::fill(image.begin(), image.end(), uint8_t{0});
  mcu::PutReadImageCodeHead(image, codeSize);
  mcu::PutReadImageOptionHead(image, codeSize);
  for (int32_t w = 0; w < words; ++w) {
    const auto word = static_cast<uint16_t>((w * 0x0123 + 0x0456) & 0x3FFF);
    image[static_cast<size_t>(55 + 2 * w)] = static_cast<uint8_t>(word);
    image[static_cast<size_t>(56 + 2 * w)] = static_cast<uint8_t>(word >> 8);
  }
  return std::make_shared<qeltest::HoltekChip>(seat.model, words);
});

// ---------------------------------------------------------------- the others

const bool samsung3x = stepwalk::RegisterGoodChip(
    "Samsung3x", [](ChipSeat& seat) { return std::make_shared<qeltest::SamsungS3Chip>(seat.model, LineCodeBytes()); });

const bool stk6000 = stepwalk::RegisterGoodChip(
    "Stk6000", [](ChipSeat& seat) { return std::make_shared<qeltest::Stk6000Chip>(seat.model, LineCodeBytes()); });
// No STK6000 design ("stk6000_isp.bit" ...) has a pin-map script.
const bool stk6000Firmware5 =
    stepwalk::DeclareNoPinMapScript("Stk6000", {OpErase, OpBlank, OpWrite, OpVerify, OpLock, OpRead});

const bool msp430jtag = stepwalk::RegisterGoodChip(
    "Msp430Jtag", [](ChipSeat& seat) { return std::make_shared<qeltest::Msp430Chip>(seat.model); });
// Erase, Blank, Write, Verify and Lock have no transfer to the chip: each says
// so and fails.
const bool msp430NoTransfer = [] {
  for (const int32_t code : {OpErase, OpBlank, OpWrite, OpVerify, OpLock}) {
    stepwalk::DeclareNoGoodRun("Msp430Jtag", code, kEveryModel,
                               "no transfer to the chip: it says \"Not available for this chip!\" and fails");
  }
  return true;
}();

// The serial bootloaders. The STC bootloader answers every poll with a frame.
const bool stc12c2052isp = stepwalk::RegisterGoodChip("Stc12C2052Isp", [](ChipSeat& seat) {
  auto chip = std::make_shared<qeltest::UartBootloaderChip>(seat.model);
  chip->idle = qeltest::UartBootloaderChip::Received(qeltest::UartBootloaderChip::Frame({0x00}));
  return chip;
});
// The STM32 bootloader acknowledges the 0x7F with 0x79.
const bool stm32isp = stepwalk::RegisterGoodChip("Stm32Isp", [](ChipSeat& seat) {
  auto chip = std::make_shared<qeltest::UartBootloaderChip>(seat.model);
  chip->idle = {0x79};
  return chip;
});
// Its Erase and Write go on, after the acknowledgement, with the STC bootloader's
// rate and erase frames, which the STM32 bootloader does not answer.
const bool stm32NoErase = stepwalk::DeclareNoGoodRun(
    "Stm32Isp", OpErase, kEveryModel, "the STM32 bootloader does not answer the STC erase frames that follow the handshake");
const bool stm32NoWrite = stepwalk::DeclareNoGoodRun(
    "Stm32Isp", OpWrite, kEveryModel, "it erases first, with the STC erase frames the STM32 bootloader does not answer");

}  // namespace
