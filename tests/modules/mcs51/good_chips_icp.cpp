// The good chips of the 8051 family's in-circuit, serial and vendor-engine
// modules (the AT89S serial, LPC900, lp76x, Megawin and C2 modules; the Dallas,
// SM59, SM89, MSU, PT28, STC and W79E modules), for the walk that fails an
// operation at each of its steps (tests/modules/step_failure). The family's
// designs are registered with its parallel modules' chips (good_chips.cpp).
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "link/protocol/programmer_state.h"
#include "modules/common/module_services.h"
#include "modules/common/module_types.h"
#include "modules/step_failure/good_chips.h"
#include "support/at89s_serial_chip.h"
#include "support/made_up_chip_keys.h"
#include "support/mcs51_chips.h"
#include "support/mcs51_design_opcodes.h"
#include "support/mcs51_icp_chips.h"
#include "support/mcs51_vendor_chips.h"

namespace {

using qeltest::ParallelChip40;
using stepwalk::ChipSeat;
using stepwalk::LineCodeBytes;

// An operation declared without a good run on every model (model 0).
constexpr ModelCode kEveryModel{};

// ---------------------------------------------------------------- the AT89S serial modules

// A blank AT89S chip of the kind on the serial designs, with the maker's byte
// the modules' programming enable looks for at its signature address.
std::shared_ptr<void> SerialChip(ChipSeat& seat, qeltest::At89sSerialChip::Kind kind, int32_t signatureAddress) {
  auto chip = std::make_shared<qeltest::At89sSerialChip>(seat.model, kind, LineCodeBytes());
  chip->signature = {{signatureAddress, 0x1E}, {signatureAddress + 1, 0x52}, {signatureAddress + 2, 0x06}};
  return chip;
}

const bool at89s52Isp = stepwalk::RegisterGoodChip(
    "At89S52Isp", [](ChipSeat& seat) { return SerialChip(seat, qeltest::At89sSerialChip::Kind::S52, 0); });
const bool at89s8252Isp = stepwalk::RegisterGoodChip(
    "At89S8252Isp", [](ChipSeat& seat) { return SerialChip(seat, qeltest::At89sSerialChip::Kind::S8252, 0); });
const bool at89s8253Isp = stepwalk::RegisterGoodChip(
    "At89S8253Isp", [](ChipSeat& seat) { return SerialChip(seat, qeltest::At89sSerialChip::Kind::S8253, 0x30); });

// ---------------------------------------------------------------- the in-circuit designs

const bool c8051C2 = stepwalk::RegisterGoodChip(
    "C8051C2", [](ChipSeat& seat) { return std::make_shared<qeltest::C2Chip>(seat.model, LineCodeBytes()); });

const bool megawinIcp = stepwalk::RegisterGoodChip(
    "MegawinIcp", [](ChipSeat& seat) { return std::make_shared<qeltest::MegawinChip>(seat.model); });
// No Megawin design ("Megawin_icp_x.bit" ...) has a pin-map script.
const bool megawinIcpFirmware5 = stepwalk::DeclareNoPinMapScript(
    "MegawinIcp", {OpErase, OpBlank, OpWrite, OpVerify, OpWriteConfig, OpRead, OpReadConfig});

// An LPC90x chip that answers the identification the line names.
const bool p89Lpc90x = stepwalk::RegisterGoodChip("P89Lpc90x", [](ChipSeat& seat) {
  auto chip = std::make_shared<qeltest::Lpc90xChip>(seat.model, LineCodeBytes());
  chip->config[16] = expectedId[0];
  chip->config[17] = expectedId[1];
  chip->config[18] = expectedId[2];
  return chip;
});

const bool p87Lpc76x = stepwalk::RegisterGoodChip(
    "P87Lpc76x", [](ChipSeat& seat) { return std::make_shared<qeltest::Lp76xChip>(seat.model); });

// A P89LPC932 that answers the identification the line names.
const bool p89Lpc932 = stepwalk::RegisterGoodChip("P89Lpc932", [](ChipSeat& seat) {
  auto chip = std::make_shared<qeltest::Lpc932Chip>(seat.model, LineCodeBytes());
  std::copy_n(expectedId, 3, chip->config + 16);
  return chip;
});

// ---------------------------------------------------------------- the 40-pin vendor chips

// A blank chip of the module's layout as large as the row's code area. Address
// pins reach 64 KiB: a larger chip's upper half reads as its lower half, so the
// buffer's upper half is made a copy of the lower one, the image such a chip
// holds after a Write.
std::shared_ptr<void> VendorParallelChip(ChipSeat& seat, ParallelChip40::Layout layout) {
  const int32_t size = LineCodeBytes();
  for (int32_t at = 0x10000; at < size; ++at) codeBuffer[at] = codeBuffer[at & 0xFFFF];
  auto chip = std::make_shared<ParallelChip40>(seat.model, std::move(layout), size);
  chip->signature = {{0x30, expectedId[0]}, {0x31, expectedId[1]}, {0x60, expectedId[2]}, {0xFC, 0xFF}};
  return chip;
}

const bool sm59064 = stepwalk::RegisterGoodChip(
    "Sm59064", [](ChipSeat& seat) { return VendorParallelChip(seat, ParallelChip40::Sm59Layout()); });
const bool sm59128 = stepwalk::RegisterGoodChip(
    "Sm59128", [](ChipSeat& seat) { return VendorParallelChip(seat, ParallelChip40::Sm59Layout()); });
const bool msu295x = stepwalk::RegisterGoodChip(
    "Msu295x", [](ChipSeat& seat) { return VendorParallelChip(seat, ParallelChip40::Msu295xLayout()); });
const bool sm8951 = stepwalk::RegisterGoodChip(
    "Sm8951", [](ChipSeat& seat) { return VendorParallelChip(seat, ParallelChip40::Sm8951Layout()); });
const bool sm89516 = stepwalk::RegisterGoodChip(
    "Sm89516", [](ChipSeat& seat) { return VendorParallelChip(seat, ParallelChip40::Sm89516Layout()); });
const bool sm59D04 = stepwalk::RegisterGoodChip(
    "Sm59D04", [](ChipSeat& seat) { return VendorParallelChip(seat, ParallelChip40::Sm59D04Layout()); });
const bool ds89C4x0 = stepwalk::RegisterGoodChip(
    "Ds89C4x0", [](ChipSeat& seat) { return VendorParallelChip(seat, ParallelChip40::DallasLayout()); });
// Blank and Verify of the DS89C4x0 refuse (the script disables both): no good run.
constexpr const char* kDs89NoCompare =
    "no blank check or verify for this chip: the operation refuses (the script disables it)";
const bool ds89C4x0Blank = stepwalk::DeclareNoGoodRun("Ds89C4x0", OpBlank, kEveryModel, kDs89NoCompare);
const bool ds89C4x0Verify = stepwalk::DeclareNoGoodRun("Ds89C4x0", OpVerify, kEveryModel, kDs89NoCompare);
const bool ds87C520 = stepwalk::RegisterGoodChip(
    "Ds87C520", [](ChipSeat& seat) { return VendorParallelChip(seat, ParallelChip40::DallasLayout()); });
const bool stc89 = stepwalk::RegisterGoodChip("Stc89", [](ChipSeat& seat) {
  return std::make_shared<ParallelChip40>(seat.model, ParallelChip40::Stc89Layout(), 0x10000);
});

// The 40-pin design's opcodes stay known to the model whichever line loaded it
// (as the 40-pin chips' own constructors add them).
const bool msu2964 = stepwalk::RegisterGoodChip("Msu2964", [](ChipSeat& seat) {
  seat.model.AddDesign(qeltest::Mcs51ParallelOpcodes());
  return std::make_shared<qeltest::Msu2964Chip>(seat.model, LineCodeBytes());
});
const bool sm894051 = stepwalk::RegisterGoodChip(
    "Sm894051", [](ChipSeat& seat) { return std::make_shared<qeltest::Sm894051Chip>(seat.model, LineCodeBytes()); });

// Write programs the whole address space of the module, whatever the row.
const bool pt2804 = stepwalk::RegisterGoodChip(
    "Pt2804", [](ChipSeat& seat) { return std::make_shared<qeltest::PtChip>(seat.model, 0x10000); });
const bool pt2808 = stepwalk::RegisterGoodChip(
    "Pt2808", [](ChipSeat& seat) { return std::make_shared<qeltest::PtChip>(seat.model, 0x20000); });

// ---------------------------------------------------------------- the STC chips

// The made-up key chipkeys.txt holds for a keyword.
std::vector<uint8_t> MadeUpKey(const std::string& keyword) {
  std::istringstream lines(qeltest::kMadeUpChipKeys);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word != keyword) continue;
    std::vector<uint8_t> key;
    for (std::string hex; words >> hex;) key.push_back(static_cast<uint8_t>(std::stoi(hex, nullptr, 16)));
    return key;
  }
  return {};
}

const bool stc89Le5xAd = stepwalk::RegisterGoodChip("Stc89Le5xAd", [](ChipSeat& seat) {
  seat.model.AddDesign(qeltest::Mcs51ParallelOpcodes());
  auto chip = std::make_shared<qeltest::Stc89LeChip>(seat.model);
  if (expectedId[0] != 0) chip->id = {expectedId[0], expectedId[1]};
  return chip;
});
const bool stc89C52Rc2009 = stepwalk::RegisterGoodChip(
    "Stc89C52Rc2009", [](ChipSeat& seat) { return std::make_shared<qeltest::Stc2009Chip>(seat.model); });
const bool stc12Cx = stepwalk::RegisterGoodChip(
    "Stc12Cx", [](ChipSeat& seat) { return std::make_shared<qeltest::Stc12Chip>(seat.model, MadeUpKey("STC12CX")); });

// ---------------------------------------------------------------- the W79E chips

const bool w79e82x = stepwalk::RegisterGoodChip("W79E82x", [](ChipSeat& seat) {
  return std::make_shared<qeltest::W79eChip>(seat.model, qeltest::W79eChip::Bus::Bits8);
});
const bool w79e225 = stepwalk::RegisterGoodChip("W79E225", [](ChipSeat& seat) {
  return std::make_shared<qeltest::W79eChip>(seat.model, qeltest::W79eChip::Bus::Bits8);
});
const bool w79e2051 = stepwalk::RegisterGoodChip("W79E2051", [](ChipSeat& seat) {
  return std::make_shared<qeltest::W79eChip>(seat.model, qeltest::W79eChip::Bus::Bits4);
});
const bool w79e82Icp = stepwalk::RegisterGoodChip(
    "W79E82Icp", [](ChipSeat& seat) { return std::make_shared<qeltest::W79eIcpChip>(seat.model); });

// ---------------------------------------------------------------- the SM59 in-system entry

// Start ISP and Erase read nothing: no chip answers. Blank, Verify, Write and
// Read have no data path on the cable design: each refuses before sending anything.
const bool sm59Isp = stepwalk::RegisterGoodChip("Sm59Isp", [](ChipSeat&) { return std::shared_ptr<void>(); });
constexpr const char* kNoDataPath = "no data path on the cable design: the operation refuses before sending anything";
const bool sm59IspBlank = stepwalk::DeclareNoGoodRun("Sm59Isp", OpBlank, kEveryModel, kNoDataPath);
const bool sm59IspWrite = stepwalk::DeclareNoGoodRun("Sm59Isp", OpWrite, kEveryModel, kNoDataPath);
const bool sm59IspVerify = stepwalk::DeclareNoGoodRun("Sm59Isp", OpVerify, kEveryModel, kNoDataPath);
const bool sm59IspRead = stepwalk::DeclareNoGoodRun("Sm59Isp", OpRead, kEveryModel, kNoDataPath);

}  // namespace
