#pragma once
// The buffer tab: the hex pane of the code buffer, its navigation and in-place
// editor, and the text panes of the programmable-logic chips.
//
// The hex pane shows one page of at most 16 lines of 16 bytes, built from
// codeBuffer on every redraw; nothing is ever built for the whole buffer.
#include <cstdint>
#include <string>

class TMainForm;

// Pane 0 hex pane, 1 fuse pane, 2 JEDEC text pane, 3 third text pane.
void SelectBufferPane(TMainForm& form, int pane);
// Shows the pane for the buffer mode and redraws it.
void RefreshBufferDisplay(TMainForm& form);
// The start of the last page of the view: the page that still shows 16 lines
// and reaches viewLastAddress (0 for a view of 16 lines or fewer).
int32_t LastPageStart();
// The scroll bar's range for the view: position n starts the page at 16 n, the
// last position at the last page.
void SetBufferScrollRange(TMainForm& form);
// Word view in mode BufferWords, byte view otherwise.
void RedrawHexView(TMainForm& form);
void DrawByteView(TMainForm& form);
void DrawWordView(TMainForm& form);
// Recomputes the sum and the two button captions; returns the sum.
int32_t UpdateBufferSummary(TMainForm& form);
// Key navigation of the hex pane (virtual key codes).
void ScrollBufferView(TMainForm& form, int& key);
// In-place entry of a hexadecimal digit typed into the hex pane.
void EditBufferDigit(TMainForm& form, char& key);

// One line of the byte view and of the word view for the 16 bytes from address;
// bytes past the end of the code buffer show as blanks.
std::string FormatByteViewLine(int64_t address);
std::string FormatWordViewLine(int64_t address);
