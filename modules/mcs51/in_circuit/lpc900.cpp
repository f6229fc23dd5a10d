/*
 * Carries the parts of LPC900 support that do not depend on how bytes reach the chip. Init binds a
 * table row and a traits row to the state, and the other functions go through that state, so they
 * need a bound init first. Reading and writing configuration bytes goes through the traits hooks;
 * the code here maps those bytes to option words and to chipId.
 */
#include "modules/mcs51/in_circuit/lpc900.h"

#include <algorithm>
#include <iterator>

#include "link/fpga/bitstream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"

namespace mcs51 {

namespace {

// The FOSC masks 1, 2 and 4 together span 0 to 7, one value for each of the eight items in the
// oscillator list.
const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=FOSC0,l=1,a=0,b=0,c=1,m=0x01",
    "n=FOSC1,l=1,a=0,b=1,c=1,m=0x02",
    "n=FOSC2,l=1,a=0,b=2,c=1,m=0x04",
    "n=WDSE(看门狗使能),l=1,a=0,b=4",
    "n=BOE(掉电检测),l=1,a=0,b=5",
    "n=RPE(复位脚使能),l=1,a=0,b=6",
    "n=WDTE(看门狗定时器),l=1,a=0,b=7",
    "$end",
};

constexpr int32_t kVectorWord = 64;   // configuration byte 2
constexpr int32_t kStatusWord = 65;   // configuration byte 3
constexpr int32_t kSectorWord = 66;   // configuration bytes 8..
constexpr int32_t kSectorByte = 8;

}  // namespace

// Keeps a pointer to traits, so they must outlive the state. A refusal comes before the bitstream
// or a supply is touched.
InitResult Lpc900Init(Lpc900State& st, const Lpc900Traits& traits) {
  st.traits = &traits;
  const Lpc900Row* row = SubTypeRowAt(traits.rows, SubTypeOfModelHalf());
  const int32_t length = GetDeviceParam("len=");
  // The loops step through whole pages below the last address: "len=" from 1 up to
  // the buffer's size keeps them inside it.
  if (row == nullptr || row->bitFile[0] == '\0' || length < 1 || length > kCodeBufferSize) {
    st.row = nullptr;
    return InitResult::Refused;
  }
  st.row = row;
  st.lastAddress = length - 1;
  LoadFpgaBitstream(row->bitFile);
  // The hook can use the row and last address set above, but pageSize is not updated until later.
  traits.place(st);
  SetVppVoltage(0);
  RouteVppToPin(0);
  if (traits.vccOffBeforeGround) RouteVccToPin(0);
  RouteGndToPin(row->gndPin);
  st.pageSize = GetDeviceParam("sec=");
  SetVccVoltage(traits.vccMv > 0 ? traits.vccMv : GetDeviceParam("vcc="));
  return InitResult::Bound;
}

void Lpc900Describe(Lpc900State& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .gndPin = st.row->gndPin, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, st.traits->generalLines, kConfigGroups, ConfigGroupOfDevice());
}

void Lpc900ReadId(Lpc900State& st) {
  uint8_t bytes[kLpc900ConfigBytes] = {};
  st.traits->readConfigBytes(st, bytes);
  std::copy_n(bytes + kLpc900IdentificationByte, 3, chipId);
  LogLine(FormatText("ID: %02x,%02x,%02x", chipId[0], chipId[1], chipId[2]));
}

void Lpc900ReadConfig(Lpc900State& st) {
  uint8_t bytes[kLpc900ConfigBytes] = {};
  st.traits->readConfigBytes(st, bytes);
  std::string line;
  for (uint8_t byte : bytes) line += FormatText("%02x,", byte);
  LogLine(line);
  st.record[0] = bytes[0];
  st.record[kVectorWord] = bytes[2];
  st.record[kStatusWord] = bytes[3];
  // Word 66 takes byte 8 and word 73 byte 15; byte 1 and bytes 4 to 7 are only logged.
  for (int32_t i = 0; i < 8; ++i) st.record[kSectorWord + i] = bytes[kSectorByte + i];
}

void Lpc900WriteConfig(Lpc900State& st) {
  const Lpc900Traits& traits = *st.traits;
  if (!traits.identificationPasses(st)) return;
  if (traits.beginConfigWrite != nullptr) traits.beginConfigWrite(st);
  auto low = [&](int32_t word) { return static_cast<uint8_t>(st.record[word] & 0xFF); };
  // The chain stops at the first false, which also skips the sector loop and the VCC switch-off
  // below.
  bool more = traits.writeConfigByte(st, 0, low(0)) && traits.writeConfigByte(st, 2, low(kVectorWord)) &&
              traits.writeConfigByte(st, 3, low(kStatusWord));
  for (int32_t i = 0; more && i < traits.sectorBytes; ++i) {
    more = traits.writeConfigByte(st, kSectorByte + i, low(kSectorWord + i));
  }
  if (more) RouteVccToPin(0);
}

}  // namespace mcs51
