#pragma once
// The engine of the PT2804 and PT2808 modules: twin modules on their own design
// ("tp2804.bit", "tp2804p44.bit" on the 44-pin adapter), which takes the address
// on two ports (port 0 bits 0-7, port 1 bits 8-15) and eight chip control lines on
// port 2. The modules set and clear the control bits C0..C7 one at a time and write
// the whole control byte each time (K); the bits keep their values from one
// operation to the next. Each module is a traits row:
//  - the power-up's ending (with pauses in Pt2808, stepped in Pt2804);
//  - C6 as address bit 16 from 0x10000 on (Pt2808);
//  - how far Verify reads, where Write ends whatever the row, the value of C6 in
//    Write's opening, whether Read ends with VPP off, VPP at init;
//  - the buffer preparation before Write.
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace mcs51::pt28 {

struct PtRow {
  const char* name;
  int32_t lastAddress;
};

struct PtState;

struct PtTraits {
  std::span<const PtRow> rows;
  ScriptTable generalLines;
  void (*powerUpEnd)(PtState& st);     // what the power-up does after C4=1, K
  bool c6IsAddressBit16 = false;        // C6=1, K at 0x10000 in the page and block loops
  int32_t verifyShortfall = 0;          // Verify reads the pages below lastAddress minus this
  int32_t writeEnd = 0;                 // Write programs the blocks below this, whatever the row
  bool writeOpeningC6 = false;          // C6 in the fifth control write of Write's opening
  bool readEndsWithVppOff = false;      // Read routes VPP off before VCC
  bool setsVppAtInit = false;           // the init sets VPP to 0 mV
  void (*prepareBuffer)(uint8_t* buffer) = nullptr;  // before Write
};

struct PtState : ModuleCallState {
  const PtTraits* traits = nullptr;
  const PtRow* row = nullptr;
  uint8_t addressLow = 0;
  bool control[8] = {};  // C0..C7
};

InitResult PtInit(PtState& st, const PtTraits& traits);
void PtDescribe(PtState& st, uint32_t* words, ScriptLines* lines);

// The power-up endings: Pt2808 pauses three CmdNop around C6 and ends with a
// 50 us wait; Pt2804 steps C6=1, C4=0, C6=0.
void PowerUpEndWithPauses(PtState& st);
void PowerUpEndStepped(PtState& st);

// The handlers both modules list.
void PtRead(PtState& st);
void PtBlank(PtState& st);
void PtVerify(PtState& st);
void PtErase(PtState& st);
void PtWrite(PtState& st);

inline constexpr ModuleOperation<PtState> kPtOperations[] = {
    {OpErase, PtErase}, {OpBlank, PtBlank}, {OpWrite, PtWrite}, {OpVerify, PtVerify}, {OpRead, PtRead},
};

// The script lines both list, up to the head of the choice list.
inline constexpr const char* kPtScriptHead[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,28,29,30,31,",
};

}  // namespace mcs51::pt28
