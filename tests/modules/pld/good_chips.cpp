// The good chips of the programmable-logic family's modules, for the walk that
// fails an operation at each of its steps (tests/modules/step_failure). The
// designs are the family fixture's own list.
//
// The fuse-map chips (GAL, ATF, PALCE and PEEL) are erased chips whose every fuse
// reads '1', with the erased map in the buffer: the Write programs no fuse, so
// the chip stays erased and the Blank check, the Verify and the Lock's read-back
// all find what a good chip gives. The JTAG CPLDs are the chip models their tests
// use, erased, with a JEDEC pane of erased rows for the Write and the Verify.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "link/protocol/command_stream.h"
#include "modules/common/module_services.h"
#include "modules/pld/pld_family.h"
#include "modules/pld/pld_module_test.h"
#include "modules/pld/xc95xx_rows.h"
#include "modules/step_failure/good_chips.h"
#include "support/jtag_chips.h"
#include "ui/controls.h"

namespace {

using stepwalk::ChipSeat;

const bool designs = stepwalk::RegisterDesigns(pldtest::AddDesigns);

// The map bytes set to '1': every fuse of the largest map (5828) and those after
// it that a write takes (the ATF22V10 writes its row 44 from fuses 5816..5947).
constexpr int32_t kErasedMapBytes = 6000;

// An erased fuse-map chip: every sample of the bus, the lines and the pins reads
// high, and so does every six-bit shift in of the ATF22V10 design.
class ErasedFuseChip {
 public:
  ErasedFuseChip(qeltest::ProgrammerModel& model, bool sixBitShifts) : model_(model), sixBitShifts_(sixBitShifts) {
    for (const uint8_t sample : kSamples) {
      model_.OnCommand(sample, [](qeltest::ProgrammerModel& m, const std::vector<uint8_t>&) { m.AppendReply({0xFF}); });
    }
    if (sixBitShifts_) {
      model_.OnCommand(pld::CmdShiftIn6,
                       [](qeltest::ProgrammerModel& m, const std::vector<uint8_t>&) { m.AppendReply({0x3F}); });
    }
    for (int32_t i = 0; i < kErasedMapBytes; ++i) codeBuffer[i] = '1';
  }
  ~ErasedFuseChip() {
    for (const uint8_t sample : kSamples) model_.OnCommand(sample, {});
    if (sixBitShifts_) model_.OnCommand(pld::CmdShiftIn6, {});
  }
  ErasedFuseChip(const ErasedFuseChip&) = delete;
  ErasedFuseChip& operator=(const ErasedFuseChip&) = delete;

 private:
  static constexpr uint8_t kSamples[] = {CmdSampleBus, CmdSampleLines, CmdSamplePins};
  qeltest::ProgrammerModel& model_;
  bool sixBitShifts_;
};

std::shared_ptr<void> FuseChip(ChipSeat& seat) { return std::make_shared<ErasedFuseChip>(seat.model, false); }

const bool galV8 = stepwalk::RegisterGoodChip("GalV8", FuseChip);
const bool palce16V8 = stepwalk::RegisterGoodChip("Palce16V8", FuseChip);
const bool palce20V8 = stepwalk::RegisterGoodChip("Palce20V8", FuseChip);
const bool palce22V10 = stepwalk::RegisterGoodChip("Palce22V10", FuseChip);
const bool peel22Cv10 = stepwalk::RegisterGoodChip("Peel22Cv10", FuseChip);
const bool peel20Cg10 = stepwalk::RegisterGoodChip("Peel20Cg10", FuseChip);
const bool peel18Cv8 = stepwalk::RegisterGoodChip("Peel18Cv8", FuseChip);
const bool atf22V10 = stepwalk::RegisterGoodChip(
    "Atf22V10", [](ChipSeat& seat) { return std::make_shared<ErasedFuseChip>(seat.model, true); });

// ---------------------------------------------------------------- the JTAG CPLDs

void SetPane(const std::vector<std::string>& lines) {
  MainForm->RichEdit4->Clear();
  for (const std::string& line : lines) MainForm->RichEdit4->AddLine(line);
}

// The identification the line names (its '#' bytes), where it names one.
void TakeLineId(qeltest::JtagChip::Bytes& idCode) {
  if (expectedId[0] != 0) idCode = {expectedId[0], expectedId[1], expectedId[2], expectedId[3]};
}

// An erased M4A5 (every row bit 1) and the pane of its 378 data-register bits,
// a line of 80 rows each.
const bool m4a5Jtag = stepwalk::RegisterGoodChip("M4a5Jtag", [](ChipSeat& seat) {
  auto chip = std::make_shared<qeltest::M4a5Chip>(seat.model);
  TakeLineId(chip->idCode);
  std::vector<std::string> pane = {"N erased"};
  for (int m = 0; m < qeltest::M4a5Chip::kDataBits; ++m) {
    pane.push_back(FormatText("L%06d ", qeltest::M4a5Chip::kRows * m) + std::string(qeltest::M4a5Chip::kRows, '1') +
                   "*");
  }
  SetPane(pane);
  return chip;
});

// An erased 9500-type chip (every data bit 0) of the line's row width ("jbs=",
// 32 when absent) and the pane of its rows as Read writes them. The row "for
// testing" (0) loads no design: it scans through the JTAG design an earlier row
// left in the programmer, which the seat gives the model.
std::shared_ptr<qeltest::Xc95xxChip> Xc95xxChip(ChipSeat& seat) {
  if (selectedSubType == 0) seat.model.AddDesign(qeltest::JtagDesignOpcodes());
  const int32_t jbs = GetDeviceParam("jbs=");
  const int32_t dataBits = jbs > 0 ? jbs : 32;
  auto chip = std::make_shared<qeltest::Xc95xxChip>(seat.model, dataBits);
  const std::vector<uint8_t> erased(pld::kRowBufferBytes, 0);
  std::vector<std::string> pane;
  int32_t fuse = 0;
  for (int32_t block = 0; block < static_cast<int32_t>(deviceOut[DeviceOutLastCodeIndex]); block += pld::kRowsBlock) {
    for (int32_t row = 0; row < pld::kRowsPerBlock; ++row) {
      const pld::Xc95xxRowFormat format = pld::Xc95xxRowFormatOf(row, dataBits);
      pane.push_back(pld::Xc95xxJtagFormatRow(erased.data(), format, fuse));
      fuse += format.groupSize * format.groups;
    }
  }
  SetPane(pane);
  return chip;
}

const bool xc95xxJtag = stepwalk::RegisterGoodChip("Xc95xxJtag", [](ChipSeat& seat) {
  auto chip = Xc95xxChip(seat);
  TakeLineId(chip->idCode);
  return chip;
});

// The C8051F answers its identification to its 16-bit instruction 0x0004.
const bool c8051Jtag = stepwalk::RegisterGoodChip("C8051Jtag", [](ChipSeat& seat) {
  auto chip = Xc95xxChip(seat);
  chip->idInstruction = 0x0004;
  return chip;
});

}  // namespace
