// Pic16C6x: the one-time-programmable mid-range PIC16C6x/7x chips through the
// serial PIC designs, in 18-, 28- and 40-pin DIP packages and, for the 40-pin
// chips, in PLCC44 and QFP44 ("*P44", "*Q44" in the device name). Device-line
// keyword "P16C61". A row of the mid-range engine (midrange_otp_engine.h): the
// register-20 write right after VPP in every operation, the pulse from the "Speed"
// choice, the oscillator choice in bits 1..0 of the configuration word.
//
// This unit also holds WriteRegister20Fixed, the register-20 write that the PIC
// modules share (pic_designs.h).
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/midrange_otp_engine.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_programming.h"

namespace pic {

void WriteRegister20Fixed() { WriteBoardRegister(RegVppFollow, kVppFollowValue); }

}  // namespace pic

namespace {

using namespace pic;
using namespace pic::midrange;

constexpr auto& kTypeRows = kMidrangeOtpRows;

// The socket of a chip: chosen by the package marker of the device name, else by
// the row's VCC pin; a DIP chip keeps the row's pins.
struct Package {
  const char* marker;  // "*P44", "*Q44"; null: a DIP chip with this VCC pin
  int32_t rowVccPin;
  MidrangeSocket socket;
};

constexpr Package kPackages[] = {
    {"*P44", 0,
     {"p44b.bmp", 0, "pic16plcc44.bit", 22, 11, 10, kPlcc44Contacts}},
    {"*Q44", 0,
     {"qfp44.bmp", 0, "pic16qfp44.bit", 22, 11, 10, kQfp44Contacts}},
    {nullptr, 32, {nullptr, 40, "pic16dip40c.bit", 0, 0, 0, SocketPinRange(1, 40)}},
    {nullptr, 26, {nullptr, 34, "pic16dip28c.bit", 0, 0, 0, SocketPinRange(8, 34)}},  // not the VPP pin 7
    {nullptr, 25, {nullptr, 29, "pic16dip18c.bit", 0, 0, 0, SocketPinRange(12, 29)}},
};

const Package* PackageOf(const MidrangeRow& row) {
  for (const Package& package : kPackages) {
    if (package.marker != nullptr ? FindDeviceNameMarker(package.marker) > 0 : package.rowVccPin == row.vccPin) {
      return &package;
    }
  }
  return nullptr;
}

constexpr int32_t kOscillatorWord = 128;  // choice 128: bits 1..0 of the configuration word
constexpr int32_t kSpeedWord = 129;       // choice 129: the pulse lasts (choice + 1) x 100 us
constexpr int32_t kSpeedItems = 3;

constexpr const char* kSpeedChoice[] = {"$Radio2:00,Speed(写速度)", "100 uS", "200u S", "300 uS", "$end"};
constexpr auto kGeneralLines = JoinScript(kOtpScriptHead, kOscillatorChoice, kSpeedChoice);

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=WDTE(看门狗),l=1,v=1,a=0,b=2",
    "n=PWRTE(上电定时),v=1,a=0,b=3",
    "n=CP0(加密位),v=1,a=0,b=4",
    "n=BODEN,l=1,v=1,a=0,b=5",
    "$end",
};

// Every operation: the supplies, VPP to MCLR, and the register-20 write after it.
void EnterProgramMode(MidrangeState& st) {
  PowerUpChip(st);
  RouteVppToPin(st.vppPin);
  WriteRegister20Fixed();
}

void ProgramWord(const MidrangeState& st, uint32_t word) {
  ProgramWordPulsed(word, ChoiceIndex(st.record, kSpeedWord, kSpeedItems) + 1);
}

// The grid's word with the oscillator choice in bits 1..0.
uint32_t ConfigToWrite(const MidrangeState& st) {
  return (st.record[0] & 0xFFFC) |
         static_cast<uint32_t>(ChoiceIndex(st.record, kOscillatorWord, kOscillatorItems));
}

constexpr MidrangeTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .enterProgramMode = EnterProgramMode,
    .programWord = ProgramWord,
    .configToWrite = ConfigToWrite,
    .vccLevel = 4400,
    .verifyChecksPower = false,
    .writeEndsAtLastAddress = false,
    .readConfigStores = true,
    .readConfigLine = "Config = %04x",
};

MidrangeState state;

// Row 0 and rows beyond the table serve no chip: no socket, no design.
InitResult Pic16C6xInit(MidrangeState& st) {
  const MidrangeRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (row == nullptr || row->lastAddress <= 0) return InitResult::Refused;
  const Package* package = PackageOf(*row);
  if (package == nullptr) return InitResult::Refused;
  MidrangeSocket socket = package->socket;
  if (package->marker == nullptr) {
    socket.vppPin = row->vppPin;
    socket.vccPin = row->vccPin;
    socket.gndPin = row->gndPin;
  }
  MidrangeSetUp(st, kTraits, row->lastAddress, socket);
  return InitResult::Bound;
}

constexpr ModuleDefinition<MidrangeState> kPic16C6x = {
    "Pic16C6x", &state, Pic16C6xInit, MidrangeDescribe, kGeneralLines, kMidrangeOperations,
};

const bool registered = RegisterModule(kPic16C6x, Pic16C6xCommand, RowNames(kTypeRows));

}  // namespace

int32_t Pic16C6xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16C6x, code, buffer, record, lines);
}
