#include "app/placement.h"

#include "app/device_params.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_models.h"
#include "platform/paths.h"

TPlace1* Place1 = nullptr;
TPlaceIsp1* PlaceIsp1 = nullptr;

namespace {

constexpr uint32_t kPadGreen = 0x008000;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// Socket rows are 8 pixels apart; row k has its upper edge here.
int RowTop(int k) { return 42 + 8 * k; }

// Models whose socket is mounted turned by half a turn.
bool RotatedModel() { return ConnectedModel().socketTurned; }

// Models with the 48-pin socket: four more pad rows above row 1.
bool SocketHas48Pins() { return ConnectedModel().socketPins == 48; }

// A picture cleared to white at the size of its control.
ui::Canvas& ClearedCanvas(ui::Image& image) {
  image.Picture().Resize(image.Width(), image.Height(), kWhite);
  ui::Canvas& canvas = image.GetCanvas();
  canvas.pen = ui::Pen{};
  canvas.brush = ui::Brush{};
  canvas.font = ui::Font{};
  return canvas;
}

void DrawPadRow(ui::Canvas& canvas, int cx, int top) {
  canvas.pen = {kPadGreen, 1};
  canvas.brush = {kPadGreen, ui::BrushStyle::Solid};
  canvas.Rectangle(cx - 30, top, cx - 10, top + 4);
  canvas.Rectangle(cx + 10, top, cx + 30, top + 4);
}

void WriteText(ui::Canvas& canvas, int x, int y, const std::string& text) {
  canvas.brush = {kWhite, ui::BrushStyle::Solid};
  canvas.font.color = kBlack;
  canvas.TextOut(x, y, text);
}

// The placement tab's caption in the current language.
void SetPlacementTabCaption(const char* text) { MainForm->TabSheet3->SetCaption(PickLanguageText(text)); }

void BringPlacementTabToFront() { MainForm->PageControl1->SetActivePage(MainForm->TabSheet3); }

// The socket holds chips of up to 48 pins; a first pin further than that from
// its rows (a "pkg=" of a million pins puts it there) is no place in it either.
// A chip it cannot hold is not drawn: the placement stays as it was.
constexpr int32_t kSocketPinsMost = 48;
bool SocketHolds(int32_t first, int32_t count) {
  return count >= 0 && count <= kSocketPinsMost && first >= -kSocketPinsMost && first <= kSocketPinsMost;
}

}  // namespace

void ShowSocketPlacement(int32_t first, int32_t count, int32_t keepTab, int32_t orientation) {
  if (!MainForm || !SocketHolds(first, count)) return;
  ui::Image& image = *MainForm->Image3;
  ui::Canvas& canvas = ClearedCanvas(image);
  const int cx = image.Width() / 2;
  const int half = count / 2;
  int rotated = 0;
  if (RotatedModel()) {
    rotated = 1;
    // Drawn where the chip sits once the socket is turned.
    first = 22 - first - half;
  }

  // The lever, and on the 48-pin socket its four extra pad rows.
  int leverX = cx - 40;
  int leverY = 30;
  if (SocketHas48Pins()) {
    for (int k = -3; k <= 0; ++k) DrawPadRow(canvas, cx, RowTop(k));
    leverY = 3;
  } else if (rotated) {
    leverX = cx + 30;
    leverY = 210;
  }
  canvas.pen = {kPadGreen, 1};
  canvas.brush = {kWhite, ui::BrushStyle::Solid};
  canvas.Ellipse(leverX, leverY, leverX + 10, leverY + 10);
  WriteText(canvas, leverX + 15, leverY - 4, "(Handle)");

  for (int k = 1; k <= 20; ++k) DrawPadRow(canvas, cx, RowTop(k));

  // The chip's pins just inside the pads.
  canvas.pen = {kBlack, 1};
  canvas.brush = {kBlack, ui::BrushStyle::Solid};
  for (int k = 1; k <= 20; ++k) {
    if (k < first || k >= first + half) continue;
    const int top = RowTop(k);
    canvas.Rectangle(cx - 15, top - 1, cx - 10, top + 5);
    canvas.Rectangle(cx + 10, top - 1, cx + 15, top + 5);
  }

  if (first >= 45) {
    // A chip in the 48-pin extension: only its pin 1 is marked.
    WriteText(canvas, 16, 14 + 8 * (first - 45), "Pin 1");
  } else {
    const int y1 = 40 + 8 * first;
    const int y2 = y1 + 8 * half;
    canvas.pen = {kBlack, 1};
    canvas.brush = {kWhite, ui::BrushStyle::Solid};
    canvas.Rectangle(cx - 10, y1, cx + 10, y2);
    // The notch: a circle of radius 4 on the body's edge, its outer half erased.
    if (orientation == rotated) {
      canvas.pen = {kBlack, 1};
      canvas.Ellipse(cx - 4, y1 - 4, cx + 5, y1 + 5);
      canvas.pen = {kWhite, 1};
      for (int y = y1; y >= y1 - 4; --y) {
        canvas.MoveTo(cx - 4, y);
        canvas.LineTo(cx + 5, y);
      }
      WriteText(canvas, 10, y1 - 4, "Pin 1");
    } else {
      canvas.pen = {kBlack, 1};
      canvas.Ellipse(cx - 4, y2 - 4, cx + 5, y2 + 5);
      canvas.pen = {kWhite, 1};
      for (int y = y2; y <= y2 + 4; ++y) {
        canvas.MoveTo(cx - 4, y);
        canvas.LineTo(cx + 5, y);
      }
      WriteText(canvas, cx + 35, y2 - 10, "Pin 1");
    }
  }
  image.PictureChanged();

  // The frame is shown for a chip in the extension too: its drawing is all the
  // user has to seat it by.
  MainForm->GroupBoxPar->Show();
  SetPlacementTabCaption("Placement*位置");
  if (keepTab == 0) BringPlacementTabToFront();
  MainForm->GroupBoxPar->SetCaption(std::to_string(count) + " Pin");
}

void ShowDipPlacement(int32_t n) { ShowSocketPlacement(21 - n / 2, n, 1, 0); }

void ShowPlacementByCode(int32_t code) {
  struct Placement {
    int32_t code;
    int32_t first;
    int32_t pins;
  };
  static constexpr Placement kPlacements[] = {
      {23, 18, 6},  {24, 17, 8},  {27, 14, 14}, {28, 13, 16}, {29, 12, 18}, {30, 11, 20},
      {32, 9, 24},  {34, 7, 28},  {35, 7, 28},  {36, 5, 32},  {40, 1, 40},  {41, 48, 48},
      {42, 47, 48}, {43, 46, 48}, {44, 45, 48},
  };
  for (const Placement& p : kPlacements) {
    if (p.code == code) {
      ShowSocketPlacement(p.first, p.pins, code == 23 ? 0 : 1, 0);
      break;
    }
  }
  if (MainForm) MainForm->GroupBoxPar->SetCaption(std::to_string(2 * code - 40) + " Pin");
}

void ShowPackagePicture() {
  struct Marker {
    const char* marker;
    const char* picture;
  };
  static constexpr Marker kPictures[] = {
      {"*P44", "P44.bmp"},     {"*Q44", "QFP44.bmp"},   {"PLCC44", "P44.bmp"},
      {"QFP44", "QFP44.bmp"},  {"QFP48", "LQFP48.bmp"},
  };
  for (const Marker& m : kPictures) {
    if (FindDeviceNameMarker(m.marker) != 0) {
      LoadPlaceFolderPicture(m.picture);
      return;
    }
  }
  struct Code {
    const char* marker;
    int32_t code;
  };
  static constexpr Code kCodes[] = {{"SOP20", 30}, {"SOP28", 34}, {"DIP20", 30}, {"DIP28", 34}};
  for (const Code& c : kCodes) {
    if (FindDeviceNameMarker(c.marker) != 0) {
      ShowPlacementByCode(c.code);
      return;
    }
  }
  ShowPlacementByCode(40);
}

void ShowSmdPackagePicture() {
  struct Marker {
    const char* marker;
    const char* picture;
  };
  static constexpr Marker kPictures[] = {
      {"*48TSOP", "tsop48.bmp"}, {"*40TSOP", "tsop40.bmp"}, {"@48BGA", "bga48.bmp"},
      {"*48BGA", "bga48.bmp"},   {"*44PS", "SOP44.bmp"},
  };
  for (const Marker& m : kPictures) {
    if (FindDeviceNameMarker(m.marker) != 0) {
      LoadPlaceFolderPicture(m.picture);
      return;
    }
  }
  ShowDipPlacement(32);
}

void ShowPlacementPicture(const std::string& name) { LoadPlaceFolderPicture(name); }

void LoadPlaceFolderPicture(const std::string& name) {
  if (!MainForm) return;
  ui::Image& image = *MainForm->Image3;
  const std::string path = workDir + "Place\\" + name;
  // A file that is there but cannot be decoded is refused like a missing one, so
  // the previous drawing stays either way.
  ui::Bitmap picture;
  if (platform::FileExists(path) && picture.LoadFromFile(platform::MapPath(path))) {
    image.Hide();
    ui::Canvas& canvas = ClearedCanvas(image);
    canvas.Draw(0, 0, picture);
  } else {
    ShowTextMessage("Can't open this file! *不能打开Place文件");
  }
  if (RotatedModel()) image.Picture() = image.Picture().QuarterTurned().QuarterTurned();
  image.PictureChanged();
  image.Show();
  MainForm->GroupBoxPar->Show();
  SetPlacementTabCaption("Placement*位置和方向");
  BringPlacementTabToFront();
  MainForm->GroupBoxPar->SetCaption(name.substr(0, name.find('.')));
}

uint32_t IspLegendColour(char digit) {
  switch (digit) {
    case '1': return 0x008000;   // green
    case '2': return 0x000000;   // black
    case '3': return 0x000080;   // dark red
    case '4': return 0x0000FF;   // red
    case '5': return 0x00FFFF;   // yellow
    case '6': return 0xFFFFFF;   // white
    case '7': return 0xFF007F;   // violet
    case '8': return 0x007FFF;   // orange
    case '9': return 0xFF0000;   // blue
    default: return 0xFFFFFF;    // a note line, or pin 0: no mark
  }
}

void ShowIspConnection(std::span<const char* const> lines) {
  if (!MainForm) return;

  // The 2 x 5 connector: pin 1 upper right, pin 10 lower left.
  ui::Image& connector = *MainForm->Image1;
  ui::Canvas& pins = ClearedCanvas(connector);
  pins.pen = {kBlack, 3};
  for (int i = 0; i <= 9; ++i) {
    const int x = 16 + 30 * (i / 2);
    const int y = i % 2 == 0 ? 46 : 16;
    pins.brush = {kWhite, ui::BrushStyle::Solid};
    pins.Rectangle(x, y, x + 20, y + 20);
    WriteText(pins, x + 4, y + 4, std::to_string(10 - i));
  }
  connector.PictureChanged();

  // The legend: one coloured mark and the line's text per row.
  ui::Image& legend = *MainForm->Image2;
  ui::Canvas& marks = ClearedCanvas(legend);
  int row = 0;
  for (const char* line : lines) {
    if (row >= 10 || line == nullptr || line[0] == 'e') break;
    marks.brush = {IspLegendColour(line[0]), ui::BrushStyle::Solid};
    marks.pen.width = 4;
    marks.FillRect(16, 10 + 16 * row, 32, 18 + 16 * row);
    WriteText(marks, 36, 6 + 16 * row, line);
    ++row;
  }
  legend.PictureChanged();

  MainForm->GroupBoxIsp->Show();
  SetPlacementTabCaption("ISP/ICP Connection*下载连接图");
  BringPlacementTabToFront();
}

TPlace1::TPlace1() : ui::Form("Place1") {
  SetCaption("Place");
  // The size of the placement drawing.
  SetSize(240, 370);
  ShowDipPlacement(8);
}

TPlaceIsp1::TPlaceIsp1() : ui::Form("PlaceIsp1") { SetCaption("PlaceIsp"); }
