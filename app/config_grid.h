#pragma once
// The configuration tab kept in step with OptionRecord: configuration words 0..63
// from the grid rows, option words 64 and up from the option-word table, choice
// words 128..131 from the four lists; and back from the words to the views after a
// module has read a chip's configuration.
#include <cstdint>
#include <string>
#include "modules/common/module_services.h"

class TMainForm;
namespace ui {
class StringGrid;
}

// Grid rows and lists to words 0..63 (nothing while Panel3 is hidden).
void ApplyGridToOptions(TMainForm& form);
// Words to the grid rows and the option-word table, then ApplyGridToOptions.
void ShowOptionsInGrids(TMainForm& form);
// Column 1 of each row k of StringGridWord, read as hexadecimal, into word 64 + k.
void ReadOptionWords(TMainForm& form);
// A grid built for a newly chosen chip shows from its first row and column,
// the first cell the user can pick current, whatever the chip before had
// scrolled to.
void ShowFromFirstRow(ui::StringGrid& grid);

