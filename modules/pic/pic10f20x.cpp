// Pic10F20x: the flash baseline PIC10F20x in 8-pin DIP, 6-pin SOT-23 and in system
// through the programmer's ISP connector. Device-line keyword "P10F200"; "len="
// program words, "isp=" non-zero for the in-system row. A row of the baseline
// engine (baseline_engine.h) like Pic12F508 without the calibration list: erase
// always writes the calibration word back, write never programs it and flushes
// after every word, and the one list ("Speed", choice 128) sets the program pulse.
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/baseline_engine.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_programming.h"

namespace {

using namespace pic;
using namespace pic::baseline;

constexpr int32_t kIspRow = 1;

constexpr BaselineRow kTypeRows[] = {
    {"Exit", "", 0, 0, 0, 0, 0},
    {"1: PIC10F20X-ISP", "pic16isp.bit", 0, 22, 21, 0, 511},
    {"2: PIC10F20X-PDIP8 (.5k)", "pic10f8pin.bit", kPic10F20xDip8Mask, 24, 18, 23, 511},
    {"3: PIC10F20X-SOP23 (.5k)", "pic10f6pin.bit", kPic10F20xSot23Mask, 23, 22, 19, 511},
};

constexpr int32_t kSpeedWord = 128;  // choice 128, the one list: a program pulse of 1 ms or 2 ms

constexpr const char* kGeneralLines[] = {
    "$Fonc:",        "21 Erase",          "22 Blank", "23 Write",
    "24 Verify",     "25 Config",         "$DisTool:", "26,28,30,31,",
    "$Gridw:Option", "User.ID(用户信息)", "FFFF",     "$Radio1:01,Speed(写速度)",
    "1 Ms",          "2 Ms",              "$end",
};

constexpr auto kConfigGroups = JoinScript({"0: "}, kBaselineFlashConfigRows, {"$end"});

constexpr const char* kConnectionLines[] = {
    "1----GP1(CLK)", "9----GP0(DATA)", "4----VDD(3.3~5V)", "8----MCLR(12V)", "2----VSS(GND)", "end",
};

// Pin drivers off, then ground, VCC and VPP.
void PowerUpChip(BaselineState& st) {
  DisablePinDrivers();
  errorFlag = 0;
  FlushCommands();
  PutCommandByte(CmdPicBegin);
  RouteGndToPin(st.gndPin);
  RouteVccToPin(st.vccPin);
  RouteVppToPin(st.vppPin);
  FlushCommands();
}

void Pic10F20xProgramWord(const BaselineState& st, uint32_t word) {
  ProgramWordMs(word, ChoiceIndex(st.record, kSpeedWord, 2) + 1);
}

// Configuration word 0 as the grid holds it: the speed list is not the oscillator's.
uint32_t Pic10F20xConfigToWrite(const BaselineState& st) { return st.record[0]; }

// Never the calibration word.
int32_t Pic10F20xWriteEnd(const BaselineState& st) { return st.lastAddress - 2; }

constexpr BaselineTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .enterProgramMode = PowerUpChip,
    .enterForRead = PowerUpChip,
    .programWord = Pic10F20xProgramWord,
    .configToWrite = Pic10F20xConfigToWrite,
    .writeFlushMask = 0,  // a flush after every word
    .vppOffBeforeWrite = true,
    .blankSkippedWords = 2,
    .verifySkippedWords = 1,
    .readConfigSetsOscillator = false,
    .readConfigLine = "Config=%04x,UserID=%04x",
    .writeConfigLine = "%02x OK",
    .logsConfigFirst = false,
    .checksPower = true,
    .progressEveryWord = true,
    .verifyProgressPerBatch = false,
    .writeEnd = Pic10F20xWriteEnd,
};

BaselineState state;

// The row of the device line gives the design; "len=" its size. With "isp=" the
// chip is driven through the ISP connector: row 1's pins and, unless the line
// named row 1, row 1's size.
InitResult Pic10F20xInit(BaselineState& st) {
  const BaselineRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (!BindBaselineRow(st, kTraits, row)) return InitResult::Refused;
  const int64_t lastAddress = 2 * int64_t{GetDeviceParam("len=")} - 1;
  if (!BufferWindowFits(0, lastAddress + 1) || lastAddress + 2 * kReadBatchWords > kReplyBufferSize) {
    return InitResult::Refused;
  }
  LoadFpgaBitstream(st.bitFile);
  WriteBoardRegister(RegAuxLines, 4);
  st.lastAddress = static_cast<int32_t>(lastAddress);
  if (GetDeviceParam("isp=") != 0) {
    if (selectedSubType != kIspRow) {
      const BaselineRow& isp = kTypeRows[kIspRow];
      st.row = &isp;
      st.vppPin = isp.vppPin;
      st.vccPin = isp.vccPin;
      st.gndPin = isp.gndPin;
      st.contactMask = isp.contactMask;
      st.lastAddress = isp.lastAddress;
    }
    selectedSubType = kIspRow;
  }
  if (selectedSubType <= kIspRow) {
    ShowIspConnection(kConnectionLines);
  } else {
    ShowPlacementByCode(23);  // 6 pins from socket pin 18
  }
  SetVppVoltage(12000);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

constexpr ModuleDefinition<BaselineState> kPic10F20x = {
    "Pic10F20x", &state, Pic10F20xInit, BaselineDescribe, kGeneralLines, kBaselineFlashOperations,
};

const bool registered = RegisterModule(kPic10F20x, Pic10F20xCommand, RowNames(kTypeRows));

}  // namespace

int32_t Pic10F20xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic10F20x, code, buffer, record, lines);
}
