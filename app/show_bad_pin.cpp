#include "app/show_bad_pin.h"

#include <algorithm>

#include "app/messages.h"
#include "link/protocol/programmer_models.h"

TShowBadPin* ShowBadPin = nullptr;

namespace {

constexpr uint32_t kInfoBackground = 0xE1FFFF;  // the tool-tip background colour

struct Point {
  int x;
  int y;
};

// Where pin a of the socket is drawn: the left column runs down from pin 1 to pin
// 20, the right column up from pin 21, pins 45..48 sit above pin 1.
Point PinPosition(int pin, bool rotated, int width, int height) {
  Point p;
  if (pin <= 20) {
    p = {0, 8 * pin};
  } else if (pin <= 44) {
    p = {50, 328 - 8 * pin};
  } else {
    p = {0, 8 * pin - 384};
  }
  p.x += 40;
  p.y += 50;
  if (rotated) p = {width - p.x, height - p.y};
  return p;
}

// The platform's ellipse takes its two corners in any order.
void EllipseBetween(ui::Canvas& canvas, int x1, int y1, int x2, int y2) {
  canvas.Ellipse(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

}  // namespace

TShowBadPin::TShowBadPin() : ui::Form("ShowBadPin") {
  SetCaption("Bad pin");
  SetSize(215, 280);
  stayOnTop = true;
  centred = true;
  Label1 = Add<ui::Label>("Label1");
  Label1->SetBounds({4, 4, 207, 16});
  Image1 = Add<ui::Image>("Image1");
  Image1->SetBounds({4, 24, 121, 233});
  Button3 = Add<ui::Button>("Button3");
  Button3->SetBounds({132, 60, 75, 25});
  Button1 = Add<ui::Button>("Button1");
  Button1->SetBounds({132, 120, 75, 25});
  Button1->isCancel = true;
  Button2 = Add<ui::Button>("Button2");
  Button2->SetBounds({132, 180, 75, 25});
  Button1->OnClick = [this] { Button1Click(); };
  Button2->OnClick = [this] { Button2Click(); };
  Button3->OnClick = [this] { Button3Click(); };
  // Closing the window by its frame cancels, like the Cancel button.
  OnCloseByFrame = [] { return 0; };
}

// A result of 0 ends the modal loop the way a frame close does.
void TShowBadPin::Button1Click() { CloseByFrame(); }
void TShowBadPin::Button2Click() { SetModalResult(2); }
void TShowBadPin::Button3Click() { SetModalResult(3); }

void DrawBadPins(TShowBadPin& form, const int32_t* badPins) {
  form.SetCaption(PickLanguageText("Bad pin*引脚接触不良"));
  form.Label1->SetCaption(PickLanguageText("Some pins not contacted(red):*有如下引脚接触不良(红色)"));
  form.Button3->SetCaption(PickLanguageText("Again*再探测"));
  form.Button2->SetCaption(PickLanguageText("Ignore*忽略"));
  form.Button1->SetCaption(PickLanguageText("Cancel*取消"));

  const ProgrammerModel& model = ConnectedModel();
  const int pins = model.socketPins;
  const bool rotated = model.badPinPictureTurned;

  ui::Image& image = *form.Image1;
  image.ClearPicture();
  ui::Canvas& canvas = image.GetCanvas();
  const int width = image.Picture().Width();
  const int height = image.Picture().Height();
  canvas.brush = {kInfoBackground, ui::BrushStyle::Solid};
  canvas.FillRect(0, 0, width, height);

  // The lever.
  canvas.pen = {ui::kClBlack, 1};
  const std::string lever = PickLanguageText("(Spanner)*(扳手)");
  if (rotated) {
    EllipseBetween(canvas, 90, 190, 200, 100);
    canvas.TextOut(82, 205, lever);
  } else {
    EllipseBetween(canvas, 30, 4, 14, 40);
    canvas.TextOut(45, 4, lever);
  }

  canvas.brush = {ui::kClGreen, ui::BrushStyle::Solid};
  for (int pin = 1; pin <= pins; ++pin) {
    Point p = PinPosition(pin, rotated, width, height);
    canvas.FillRect(p.x, p.y, p.x + 10, p.y + 4);
  }
  canvas.brush = {ui::kClRed, ui::BrushStyle::Solid};
  for (const int32_t* bad = badPins; bad && *bad != 0; ++bad) {
    if (*bad < 1 || *bad > 48) continue;
    Point p = PinPosition(*bad, rotated, width, height);
    canvas.FillRect(p.x + 1, p.y + 1, p.x + 9, p.y + 3);
  }
  image.PictureChanged();
}
