#pragma once
// The continuous-run window and the end of start-up.
//
// Between two chips of a continuous run the window watches the socket through
// the contact test on a 300 ms timer: first until the socket is empty (the chip
// just programmed was taken out; the first chip of a run too), then, after 1 s,
// until every masked pin of the next chip makes contact. A wait longer than 240
// ticks (about 72 s) or "Stop" ends the run. The caption shows the count of
// completed chips (set by the run control).
//
// Built last at start-up, the window also completes the start: without a usable
// USB driver it offers the driver installer and the program ends; a programmer
// in a bad state ends the program with exit code 1; otherwise the file named on
// the command line (".qel" project or ".hex" file) or, when "Save project" is
// ticked, the screen project of the last run is loaded.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls.h"

// Waiting states of the window.
enum AutoState : int32_t {
  AutoWaitEmpty = 0,     // the socket must be emptied
  AutoWaitChip = 1,      // the next chip must be seated
  AutoChipAccepted = 2,  // every masked pin of the chip makes contact
};

// Ticks of the current wait; more than this many end the run.
inline constexpr int32_t kAutoTickLimit = 240;
inline constexpr int kAutoTimerInterval = 300;
// The pause between the empty socket and the wait for the next chip.
inline constexpr uint32_t kAutoSeatPauseMs = 1000;

class TAutoPro1 : public ui::Form {
 public:
  TAutoPro1();

  ui::Edit* Edit1;     // status text, read-only
  ui::Button* Button1;  // "Stop"
  ui::Label* Label2;   // bad-pin text, shown only when it helps
  ui::Label* Label1;   // never shown
  ui::Timer* Timer1;   // the wait loop; 300 ms, off at creation

  void Timer1Timer();
  void Button1Click();
  void FormClose();

  // The start-up completion; runs right after the window is built, when every
  // other form exists. False when the program ends here (no usable driver; the
  // main window's close handler has then run).
  bool CompleteStartUp(const std::vector<std::string>& arguments);

  // Passed through unchanged to the contact test.
  int32_t groundPin = 0;
  uint64_t mask = 0;
  // 1: the next chip is seated and accepted; 0: stopped or timed out.
  int32_t autoResult = 0;
  int32_t autoState = AutoWaitEmpty;

 private:
  void WaitForEmptySocket();
  void WaitForNextChip();
  void ShowStatus(const char* text);
  void EndWait(int32_t result);
};

extern TAutoPro1* AutoPro1;

// Ticks of the current wait; 0 when the window is prepared and at each accepted
// change of state.
extern int32_t autoTicks;

// Readies the window for the next chip: captions, the contact-test arguments,
// result and state 0, and starts the timer.
void PrepareAutoProgramDialog(int32_t gndPin, uint64_t contactMask);

// The continuous-run wait for the next chip: 0 outside a continuous run;
// otherwise the window, readied for the ground pin and the contact mask, shown
// modally, and its result (0 ends the run).
int32_t ShowAutoProgramDialog(int32_t groundPin, uint64_t mask);

// Registers a file extension for the program; 1 when every value was written.
int32_t RegisterFileType(const std::string& extension, const std::string& progId,
                         const std::string& programPath, const std::string& description,
                         int32_t iconIndex);
