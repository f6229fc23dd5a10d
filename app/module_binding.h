#pragma once
// Binding a freshly dispatched module: the three set-up calls of its entry, then
// the main window built from DeviceOut and the module's option-description script
// (option-word table, action states, operation list, choice lists, grid).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/shell_types.h"
#include "ui/controls.h"

class TMainForm;

// The text shown, and logged in red, for a chip whose module describes a code
// or data area that does not lie inside the code buffer.
extern const char* const kChipAreaRefusal;

// Whether the code area (up to DeviceOut's last code index; -1: none) and the
// data area (DeviceOut's data start and length, each read unsigned) lie inside
// the code buffer, which the buffer view, the file loaders and the project files
// index by them.
bool DescribedAreasFit();

// Requires a bound moduleEntry. False when the module describes areas that do
// not fit the buffer (DescribedAreasFit): kChipAreaRefusal is shown and logged,
// DeviceOut describes no chip (as at start-up, its buffer mode kept), the
// module's options are not bound and the window is left as it was, for the
// dispatcher to leave no chip bound.
bool ApplyModule(TMainForm& form);
// The window with no chip's script: no option words, operations, choice lists or
// configuration grid.
void ClearModuleWindow(TMainForm& form);

// Adds the item lines after the choice-list header at `header` (up to the next
// line beginning with '$') to the list, cut at '(' in English, and selects item 0.
void FillChoiceItems(TMainForm& form, ui::ComboBox& list, size_t header);

// The value of a two-character key in a grid row line: the text after the key's
// first occurrence up to the next ',' or the end; "0" when the key is absent.
std::string GetGridKey(const std::string& line, const char* key);

// Builds StringGrid1 and gridRows from the row lines (the lines after "$Grid1:";
// reading stops at a line beginning with '$' or after 64 rows). No row line at all
// gives "Blank data! *空数组!". Returns the row count.
int32_t ParseConfigGrid(TMainForm& form, std::span<const std::string> rows);

// Places Panelw beside Panel3 and shows StringGridWord only when it has rows.
void LayoutOptionWordPanel(TMainForm& form);
