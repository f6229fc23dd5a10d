#pragma once
// The buffer tab: the hex pane of the code buffer, its navigation and in-place
// editor, and the text panes of the programmable-logic chips.
#include <cstdint>

class TMainForm;

// Pane 0 hex pane, 1 fuse pane, 2 JEDEC text pane, 3 third text pane.
void SelectBufferPane(TMainForm& form, int pane);
// Shows the pane for the buffer mode and redraws it.
void RefreshBufferDisplay(TMainForm& form);
void RedrawHexView(TMainForm& form);
// Recomputes the sum and the two button captions; returns the sum.
int32_t UpdateBufferSummary(TMainForm& form);
