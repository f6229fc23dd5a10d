// libFuzzer target for the placement pictures: a picture file of the working
// folder's "Place" folder, as a module shows it at its init
// (ShowPlacementPicture), read by the picture reader of ui/canvas.cpp into the
// placement pane.
//
// Input:
//   1 byte   the picture's name: one of data/Place's files, sorted
//   1 byte   the programmer model (its socket may be mounted turned)
//   rest     the picture file
//
// What the user sees must hold: a picture the reader takes is drawn at the top
// left of the cleared pane (turned by half a turn where the socket is); one it
// refuses says "Can't open this file!" and leaves the pane's drawing as it was
// (turned by half a turn on those models, as a failed load always turned it);
// either way the frame is captioned with the name up to its '.'. The reader
// never takes a picture with a side longer than ui::Bitmap::kLargestPictureSide,
// nor a file larger than ui::Bitmap::kLargestPictureFile. A picture is drawn
// only from what its file holds: the file decoded twice more, the stack below
// filled with other bytes before each, gives the same picture both times (or
// is refused both times), the one the pane shows.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "link/protocol/programmer_models.h"
#include "link/protocol/programmer_state.h"
#include "modules/common/module_services.h"
#include "platform/paths.h"
#include "ui/canvas.h"

using fuzzsupport::Check;

namespace {

std::vector<std::string> PictureNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(QEL_SOURCE_DIR) + "/data/Place")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  Check(!names.empty());
  return names;
}

// Fills the stack below the caller with `byte`, so that a decoder that draws
// from memory it did not fill draws other pixels on the next call.
[[gnu::noinline]] void FillStack(uint8_t byte) {
  volatile uint8_t area[64 * 1024];
  for (volatile uint8_t& b : area) b = byte;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> names = PictureNames();
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  session.NextInput();
  fuzzsupport::Input input(data, size);
  const std::string& name = names[input.Byte() % names.size()];
  const auto models = ProgrammerModels();
  modelCode = models[input.Byte() % models.size()].code;
  const bool turned = ConnectedModel().socketTurned;
  const std::string file = input.Rest();
  session.Write("Place/" + name, file);

  // The pane as a module's init left it: an 8-pin DIP drawn.
  ShowDipPlacement(8);
  ui::Image& pane = *MainForm->Image3;
  const ui::Bitmap before = pane.Picture();
  session.ui.ClearMessages();

  ShowPlacementPicture(name);

  const ui::Bitmap& shown = pane.Picture();
  const std::vector<std::string> messages = session.ui.MessageTexts();
  const bool refused = std::count(messages.begin(), messages.end(), "Can't open this file! ") > 0;
  Check(MainForm->GroupBoxPar->Caption() == name.substr(0, name.find('.')));
  Check(MainForm->GroupBoxPar->Visible());

  const std::string path = platform::MapPath(workDir + "Place\\" + name);
  ui::Bitmap first, second;
  FillStack(0x00);
  const bool read = first.LoadFromFile(path);
  FillStack(0xFF);
  Check(second.LoadFromFile(path) == read);
  Check(first.Width() == second.Width() && first.Height() == second.Height() && first.Pixels() == second.Pixels());
  Check(read == !refused);

  const int width = shown.Width();
  const int height = shown.Height();
  Check(width == pane.Width() && height == pane.Height());
  auto turn = [&](const ui::Bitmap& picture, int x, int y) {
    return turned ? picture.Pixel(width - 1 - x, height - 1 - y) : picture.Pixel(x, y);
  };
  if (refused) {
    Check(width == before.Width() && height == before.Height());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) Check(shown.Pixel(x, y) == turn(before, x, y));
    }
    return 0;
  }
  Check(messages.empty());
  Check(file.size() <= ui::Bitmap::kLargestPictureFile);
  Check(first.Width() <= ui::Bitmap::kLargestPictureSide && first.Height() <= ui::Bitmap::kLargestPictureSide);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t expected = x < first.Width() && y < first.Height() ? first.Pixel(x, y) : 0xFFFFFF;
      Check(turn(shown, x, y) == expected);
    }
  }
  return 0;
}
