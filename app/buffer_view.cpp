#include "app/buffer_view.h"

#include "app/main_form.h"

// The hex view is not built yet: the panes keep what they show.
void SelectBufferPane(TMainForm&, int) {}
void RefreshBufferDisplay(TMainForm&) {}
void RedrawHexView(TMainForm&) {}
int32_t UpdateBufferSummary(TMainForm&) { return 0; }
