/*
 * Fills the device description words and emits the option script for SST89 modules, with the code
 * area's end taken from the state and the data window from the caller.
 */
#include "modules/mcs51/parallel/sst89.h"

#include "modules/common/module_services.h"

namespace mcs51 {

namespace sst89 {

void DescribeWithDataWindow(ParallelState& st, uint32_t* words, ScriptLines* lines, int32_t dataStart,
                            int32_t dataLength) {
  // gndPin and contactMask are not in st.
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .dataStart = dataStart,
                        .dataLength = dataLength,
                        .gndPin = gndPin,
                        .contactMask = contactMask});
  EmitOptionScript(lines, st.traits->generalLines, st.traits->configGroups, ConfigGroupOfDevice());
}

}  // namespace sst89

}  // namespace mcs51
