#pragma once
// What each programmer model has and does, one row per model: its device lists,
// its socket, how it reports power, switches its pull-ups and routes VPP and
// ground, how it takes a chip design, and what its self-test walks. Code that
// asks about a capability reads the row of the connected model; only where a
// rule goes by the models' order ("from ModelQel7720 on", "above ModelQel417")
// does code compare model codes.
#include <cstdint>
#include <span>

#include "link/protocol/programmer_state.h"

// How the programmer answers SettingPowerStatus.
enum class PowerStatusForm : uint8_t {
  OneBit,   // after one CmdWait1ms: bit 0 of reply byte 0
  TwoBits,  // after ten CmdWait10ms and a flush: bit 0 of reply bytes 0 and 1
};

// How a chip design reaches the FPGA below firmware '5'.
enum class BitstreamLoading : uint8_t {
  None,   // no FPGA
  Older,  // from "BLib\\", one chunk per write, then the status setting
  Newer,  // from "BLib2\\" to "BLib4\\", all chunks in one write after the begin's answer
};

// A row names every value without a default; a capability it leaves out is absent.
struct ProgrammerModel {
  ModelCode code;

  // Device lists: files of the working folder.
  const char* deviceList;               // the device dialog's and the device tree's list
  const char* ispDeviceList = nullptr;  // the device tree's in-system list; null: none
  bool ispListChoiceShown = false;      // the device tree shows its normal or in-system choice
  bool icpCategoryOnly = false;         // the device dialog offers the in-circuit category alone

  // The socket.
  int32_t socketPins;                // 40, or 48 with pins 45..48 above pin 1
  bool socketTurned = false;         // mounted turned by half a turn: placement pictures turn too
  bool badPinPictureTurned = false;  // the bad-pin dialog draws its socket turned

  // Supplies, pins and registers.
  PowerStatusForm powerStatus;
  bool pullUpsByRegister = false;     // RegPullUpControl switches the pull-ups, not SettingPullUps
  bool secondVppPin = false;          // with firmware '2', bit 7 of a VPP pin adds a second pin
  bool groundPair = false;            // ground code 100 grounds pins 11 and 30 together
  bool groundPin24ByAuxLine = false;  // ground on pin 24 is auxiliary line 6 driven low
  bool vppTestPinSetsLevel = false;   // the VPP test pin first sets VPP to 12.0 V

  // Chip designs.
  BitstreamLoading bitstream;

  // The self-test.
  bool stateCheckBelowFirmware5Only = false;  // from firmware '5' on the state counts as good
  int32_t storedDataAddress;                  // where the manufacturing data lies
  const uint8_t* vccPins;  // the socket pins VCC, VPP and ground can be routed to,
  const uint8_t* vppPins;  // ascending, each list ended by 0
  const uint8_t* gndPins;
};

// The last model code: the table has a row for every code from ModelQel0093 up
// to it.
inline constexpr ModelCode kLastModelCode = ModelQel7730;

// The rows of every model, in the order of their codes.
std::span<const ProgrammerModel> ProgrammerModels();

// The row of a model. ModelNone and ModelDetached get the row of no programmer:
// the fallback device list "device7720.lst", a 40-pin socket, one power bit,
// pull-ups by setting, no FPGA, every pin in the self-test's lists.
const ProgrammerModel& ModelRow(ModelCode code);

// The row of the connected model (modelCode).
const ProgrammerModel& ConnectedModel();
