#pragma once
// The check before every chip operation and the pin-contact test: a chip must be
// selected, a programmer connected and, on the models that load bitstreams, a
// chip design loaded; then, when the pin-contact setting or the continuous mode
// asks for it, every pin of the chip's contact mask must touch the chip.
#include <cstdint>

constexpr int kBadPinListSize = 64;

// Socket pins without contact, ascending, ended by a 0 entry.
extern int32_t badPinList[kBadPinListSize];
extern int32_t badPinCount;
// 1 when no masked pin other than the ground pin made contact.
extern int32_t noChipPlaced;
// vppLevel as the classic test found it.
extern int32_t savedVppLevel;

// 0 stop, 1 go, 2 go although pins lack contact (the user chose Ignore in the
// bad-pin dialog, which the shell shows through its hook).
int32_t CheckBeforeOperation(int32_t groundPin, uint64_t mask);

// Leave the six contact bytes (registers 22..27) in replyBuffer bytes 0..5: the
// classic test for models below ModelQel7720, the new one from there up.
void RunPinTestClassic(int32_t groundPin);
void RunPinTestNew(int32_t groundPin);
// The socket into and out of the test state of the classic test.
void PreparePinTest();
void FinishPinTest();
