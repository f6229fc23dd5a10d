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
// nor a file larger than ui::Bitmap::kLargestPictureFile.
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

// The pixels of a picture at a few places: the corners, the middle and the
// pixels next to them.
std::vector<std::pair<int, int>> Samples(int width, int height) {
  std::vector<std::pair<int, int>> points;
  for (int x : {0, 1, width / 2, width - 2, width - 1}) {
    for (int y : {0, 1, height / 2, height - 2, height - 1}) {
      if (x >= 0 && y >= 0 && x < width && y < height) points.emplace_back(x, y);
    }
  }
  return points;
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
  const int width = shown.Width();
  const int height = shown.Height();
  if (refused) {
    Check(width == before.Width() && height == before.Height());
    for (auto [x, y] : Samples(width, height)) {
      Check(shown.Pixel(x, y) == (turned ? before.Pixel(width - 1 - x, height - 1 - y) : before.Pixel(x, y)));
    }
    return 0;
  }
  Check(messages.empty());
  Check(file.size() <= ui::Bitmap::kLargestPictureFile);
  // The same file read again tells what the pane must show.
  ui::Bitmap picture;
  Check(picture.LoadFromFile(platform::MapPath(workDir + "Place\\" + name)));
  Check(picture.Width() <= ui::Bitmap::kLargestPictureSide && picture.Height() <= ui::Bitmap::kLargestPictureSide);
  Check(width == pane.Width() && height == pane.Height());
  for (auto [x, y] : Samples(width, height)) {
    const uint32_t expected = x < picture.Width() && y < picture.Height() ? picture.Pixel(x, y) : 0xFFFFFF;
    Check((turned ? shown.Pixel(width - 1 - x, height - 1 - y) : shown.Pixel(x, y)) == expected);
  }
  return 0;
}
