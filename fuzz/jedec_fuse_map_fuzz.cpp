// libFuzzer target for the JEDEC reader of the fuse-map chips: a file read into
// the fuse map of a geometry from the input, the map drawn and a fuse typed
// into its pane; then, for a geometry a module could report, the map written as
// a JEDEC file and read back to the same fuses.
//
// Input: byte 0 picks the geometry (low three bits); bytes 1-2 the caret's line
// and column in the fuse pane; byte 3 the key typed; the rest is the file. A
// file from which no fuse of the map was read, one that is not whole (it does
// not reach its C field or, after an STX, its ETX and transmission checksum),
// one for another device (a QF field that is neither the fuse count nor the
// count of the chip's usual file) or one with a QF and no F field whose L
// fields leave fuses unnamed must leave the map and its record as they were;
// otherwise the map holds only '0' and '1', and '0' from the fuse count on.
// Nothing past the map changes.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "app/forms.h"
#include "app/jedec_fuse_map.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzzsupport::Check;

struct Geometry {
  int32_t fuseCount;
  int32_t rowLength;
  int32_t rowCount;
};

// GAL16V8, GAL20V8, 22V10 and PEEL18CV8 as their modules report them, and
// geometries no module reports (their storage is still respected).
constexpr Geometry kGeometries[8] = {
    {2194, 32, 64}, {2706, 40, 64},   {5828, 44, 132},   {2696, 36, 75},
    {0, 0, 0},      {100, 8, -3},     {70000, 173, 400}, {-4, 3, 2},
};

constexpr uint8_t kUntouched = 'x';
constexpr int64_t kTail = 64;  // bytes past the map that are watched

bool Sane(const Geometry& g) {
  return g.fuseCount > 0 && g.fuseCount < 65535 && g.rowLength > 0 &&
         (static_cast<int64_t>(g.rowCount) + 5) * g.rowLength >= g.fuseCount;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  deviceOut[DeviceOutBufferMode] = BufferFuseMap;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  session.NextInput();
  fuzzsupport::Input input(data, size);
  const Geometry& geometry = kGeometries[input.Byte() & 7];
  const int line = input.Byte();
  const int column = input.Byte();
  char key = static_cast<char>(input.Byte());
  session.Write("in.jed", input.Rest());

  fuseMapInfo.fuseCount = geometry.fuseCount;
  fuseMapInfo.rowLength = geometry.rowLength;
  fuseMapInfo.rowCount = geometry.rowCount;
  const int64_t storage = FuseStorageSize(fuseMapInfo);
  Check(storage >= 0 && storage <= kCodeBufferSize);
  const int64_t watched = std::min<int64_t>(storage + kTail, kCodeBufferSize);
  std::memset(codeBuffer, kUntouched, static_cast<size_t>(watched));

  const FuseMapInfo before = fuseMapInfo;
  const JedecReadResult result = ReadJedecFile(fuseMapInfo, session.Path("in.jed"));
  Check(result.opened);
  // A refused file (not whole, for another device, fuses unnamed) stores
  // nothing; a file that stored nothing leaves the map's record as it was.
  if (result.otherDevice || result.cutShort || result.fusesUnnamed) Check(result.fusesStored == 0);
  if (result.fusesStored == 0) Check(std::memcmp(&before, &fuseMapInfo, sizeof before) == 0);
  Check(result.fusesStored >= 0 && result.fusesOutside >= 0);  // a fuse named twice counts twice
  for (int64_t i = 0; i < storage; ++i) {
    Check(result.fusesStored > 0 ? (codeBuffer[i] == '0' || codeBuffer[i] == '1') : codeBuffer[i] == kUntouched);
  }
  for (int64_t i = storage; i < watched; ++i) Check(codeBuffer[i] == kUntouched);
  // A QF field other than the chip's fuse count and its usual file's refuses
  // the file; fuses at or past the count are never stored.
  const int64_t usual = UsualJedecFuseCount(fuseMapInfo);
  if (result.fuseCountField >= 0 && result.fuseCountField != geometry.fuseCount && result.fuseCountField != usual) {
    Check(result.otherDevice && result.fusesStored == 0);
  }
  // A file that loaded was whole.
  if (result.fusesStored > 0) Check(!result.cutShort && !result.otherDevice && !result.fusesUnnamed);
  if (result.fusesStored == 0) return 0;
  for (int64_t i = std::max<int64_t>(geometry.fuseCount, 0); i < storage; ++i) Check(codeBuffer[i] == '0');

  ui::RichEdit& pane = *MainForm->RichEdit3;
  DrawFuseMap(fuseMapInfo, pane);
  if (pane.LineCount() > 0) {
    pane.SetCaret(line % pane.LineCount(), column);
    TrackFuseCaret(fuseMapInfo, pane);
    EditFuseDigit(fuseMapInfo, pane, key);
  }
  for (int64_t i = storage; i < watched; ++i) Check(codeBuffer[i] == kUntouched);

  if (!Sane(geometry)) return 0;
  const std::string map(codeBuffer, codeBuffer + geometry.fuseCount);
  session.Write("out.jed", BuildJedecText(fuseMapInfo));
  std::memset(codeBuffer, '1', static_cast<size_t>(storage));
  Check(ReadJedecFile(fuseMapInfo, session.Path("out.jed")).fusesStored == geometry.fuseCount);
  Check(std::memcmp(codeBuffer, map.data(), map.size()) == 0);
  return 0;
}
