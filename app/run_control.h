#pragma once
// Running chip operations through the bound module: the single actions of the
// tool bar and the "Run" menu, and the checked sequence of the "Go" button. The
// handlers themselves are members of TMainForm (ToolEraseExecute ... ButtonGoClick).
#include <cstdint>

class TMainForm;

// Chips completed by "Go" (and the continuous run) since start-up.
extern int32_t completedCount;

// The bookkeeping after a sequence: beeps, the completed count and the stamp.
void RecordRunResult(TMainForm& form, int32_t failed);
