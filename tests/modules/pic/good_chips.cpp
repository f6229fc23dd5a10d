// The good chips of the PIC family's modules, for the walk that fails an
// operation at each of its steps (tests/modules/step_failure). The designs are
// the family fixture's own list.
#include "modules/pic/pic_module_test.h"
#include "modules/step_failure/good_chips.h"

namespace {

const bool designs = stepwalk::RegisterDesigns(pictest::AddDesigns);

}  // namespace
