/*
 * Paints the tool-bar pictures and the window icon from shapes and letters, with no image files.
 * Each picture is a function that draws on a 24 by 24 grid; Paint scales that grid to the wanted
 * pixel size and returns a pixmap. ToolBarIcon renders the whole list on its first call and serves
 * later calls from the stored icons, and ProgramIcon keeps its icon the same way. Both make
 * pixmaps, so the Qt application object must exist before either is called.
 */
#include "ui/qt/qt_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>
#include <vector>

namespace uiqt {
namespace {

// Both the side of the drawing grid and the pixel size of the smaller tool-bar pixmap. Changing it
// alone would rescale the pictures, as their coordinates are written for 24.
constexpr int kSize = 24;

const QColor kInk(40, 40, 48);
const QColor kChipBody(58, 60, 70);
const QColor kPin(170, 170, 176);
const QColor kRed(200, 40, 40);
const QColor kGreen(30, 140, 60);
const QColor kBlue(40, 90, 190);
const QColor kAmber(230, 170, 40);

QFont IconFont(int pixelSize, bool bold = true) {
  QFont font(QStringLiteral("DejaVu Sans"));
  // Set in pixels, not points, so a letter is measured in grid units and grows with the shapes
  // around it whatever the screen's resolution.
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// A DIP chip with a notch and pins on both long sides.
void DrawChip(QPainter& p, const QRectF& body) {
  // Pins reach 3 units beyond the body on either side, so the body needs that much room: one from
  // 5 to 19 fills 2 to 22. Pen and brush are left changed, and callers set their own before
  // drawing on.
  p.setPen(Qt::NoPen);
  p.setBrush(kPin);
  int pins = 4;
  for (int i = 0; i < pins; ++i) {
    // Spreads the pins over the height less 2 units at each end. A body 18 high gives a pitch of
    // 3.5, so pins start 2, 5.5, 9 and 12.5 below the top, each 1.925 high.
    qreal y = body.top() + 2 + i * (body.height() - 4) / pins;
    qreal h = (body.height() - 4) / pins * 0.55;
    p.drawRect(QRectF(body.left() - 3, y, 3, h));
    p.drawRect(QRectF(body.right(), y, 3, h));
  }
  p.setBrush(kChipBody);
  p.drawRoundedRect(body, 1.5, 1.5);
  p.setBrush(QColor(120, 122, 132));
  p.drawEllipse(QPointF(body.center().x(), body.top() + 0.5), 2.2, 2.2);
}

// A thick arrow from one point to another.
void DrawArrow(QPainter& p, QPointF from, QPointF to, const QColor& color) {
  p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(from, to);
  // Runs backwards from the tip, so both head strokes start there and lean 35 degrees off the
  // shaft. For an arrow down to (12, 9) the shaft's angle is 90, and the strokes at 125 and 55
  // point up to the left and right. The two points must differ, or there is no direction to turn
  // from.
  QLineF line(to, from);
  QLineF head1 = line;
  head1.setLength(5.5);
  head1.setAngle(line.angle() + 35);
  QLineF head2 = line;
  head2.setLength(5.5);
  head2.setAngle(line.angle() - 35);
  p.drawLine(head1);
  p.drawLine(head2);
}

void DrawLetter(QPainter& p, const QRectF& box, const QString& text, const QColor& color, int pixelSize) {
  p.setPen(color);
  p.setFont(IconFont(pixelSize));
  p.drawText(box, Qt::AlignCenter, text);
}

// A small badge letter in the lower right corner.
void DrawBadge(QPainter& p, const QString& text, const QColor& color) {
  // The lower right quarter of the grid. The badge covers what lies there, so it is drawn after
  // the chip.
  QRectF badge(12, 12, 12, 12);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(badge);
  DrawLetter(p, badge, text, Qt::white, 9);
}

using Painter = std::function<void(QPainter&)>;

// The place in this list is the image index, so a picture inserted in the middle would shift the
// index of all that follow. The list is built once and the reference stays valid.
const std::vector<Painter>& ToolBarPainters() {
  static const std::vector<Painter> painters = {
      // 0 open: a folder
      [](QPainter& p) {
        p.setPen(QPen(QColor(150, 110, 20), 1));
        p.setBrush(QColor(240, 200, 90));
        QPainterPath back;
        back.moveTo(2, 6);
        back.lineTo(9, 6);
        back.lineTo(11, 8);
        back.lineTo(21, 8);
        back.lineTo(21, 20);
        back.lineTo(2, 20);
        back.closeSubpath();
        p.drawPath(back);
        // The front flap is painted over the back, hiding its lower part and leaving the tab and
        // upper edge in view.
        p.setBrush(kAmber);
        QPainterPath front;
        front.moveTo(2, 20);
        front.lineTo(5, 11);
        front.lineTo(23, 11);
        front.lineTo(21, 20);
        front.closeSubpath();
        p.drawPath(front);
      },
      // 1 save: a disk
      [](QPainter& p) {
        p.setPen(QPen(QColor(20, 50, 120), 1));
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
        p.setBrush(QColor(235, 240, 250));
        p.drawRect(QRectF(6, 3.5, 12, 7));
        p.setBrush(QColor(200, 205, 215));
        p.drawRect(QRectF(7, 14, 10, 7));
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRect(QRectF(14, 4.5, 2.5, 5));
      },
      // 2 select device: a chip under a pointer
      [](QPainter& p) {
        DrawChip(p, QRectF(5, 3, 12, 18));
        // The white outline keeps the pointer apart from the dark chip beneath it.
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(kAmber);
        QPainterPath pointer;
        pointer.moveTo(13, 11);
        pointer.lineTo(22, 17);
        pointer.lineTo(18, 18);
        pointer.lineTo(20, 22);
        pointer.lineTo(18, 23);
        pointer.lineTo(16, 19);
        pointer.lineTo(13, 21);
        pointer.closeSubpath();
        p.drawPath(pointer);
      },
      // 3 erase: a chip with a red E
      [](QPainter& p) {
        DrawChip(p, QRectF(4, 2, 12, 18));
        DrawBadge(p, QStringLiteral("E"), kRed);
      },
      // 4 blank check: an empty chip outline with a magnifier
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1.4));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(3, 2, 13, 19), 1.5, 1.5);
        p.setPen(QPen(kBlue, 2.2));
        p.setBrush(QColor(220, 235, 255));
        p.drawEllipse(QRectF(10, 10, 8, 8));
        // The lens has radius 4 around (14, 14), and its rim adds 1.1, so along the diagonal it
        // ends near 17.6. Starting the handle at 17.5 makes the two join.
        p.setPen(QPen(kBlue, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(17.5, 17.5), QPointF(21.5, 21.5));
      },
      // 5 write: an arrow down into a chip
      [](QPainter& p) {
        DrawChip(p, QRectF(5, 10, 14, 12));
        // The tip stops one unit above the body, whose top is at 10. The read picture uses the
        // same two points the other way round, in green.
        DrawArrow(p, QPointF(12, 1.5), QPointF(12, 9), kRed);
      },
      // 6 verify: a chip with a green tick
      [](QPainter& p) {
        DrawChip(p, QRectF(4, 2, 12, 18));
        p.setPen(QPen(kGreen, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(10, 15), QPointF(14, 20), QPointF(22, 9)}));
      },
      // 7 write config: a C with an arrow down
      [](QPainter& p) {
        DrawLetter(p, QRectF(0, 0, 16, 24), QStringLiteral("C"), kBlue, 18);
        DrawArrow(p, QPointF(19, 4), QPointF(19, 19), kRed);
      },
      // 8 read config: a C with an arrow up
      [](QPainter& p) {
        DrawLetter(p, QRectF(0, 0, 16, 24), QStringLiteral("C"), kBlue, 18);
        DrawArrow(p, QPointF(19, 19), QPointF(19, 4), kGreen);
      },
      // 9 lock: a padlock
      [](QPainter& p) {
        p.setPen(QPen(QColor(110, 110, 118), 2.6));
        p.setBrush(Qt::NoBrush);
        // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
        // this is the upper half of the ellipse. It ends at y = 8, where the two straight legs
        // take over.
        p.drawArc(QRectF(7, 2, 10, 12), 0, 180 * 16);
        p.drawLine(QPointF(7, 8), QPointF(7, 11));
        p.drawLine(QPointF(17, 8), QPointF(17, 11));
        p.setPen(QPen(QColor(150, 110, 20), 1));
        p.setBrush(kAmber);
        // Drawn after the shackle so that the body, starting at y = 10, covers the ends of the
        // legs at 11.
        p.drawRoundedRect(QRectF(4, 10, 16, 12), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawEllipse(QRectF(10.5, 13, 3, 3));
        p.drawRect(QRectF(11.3, 15, 1.4, 4));
      },
      // 10 read: an arrow up out of a chip
      [](QPainter& p) {
        DrawChip(p, QRectF(5, 10, 14, 12));
        DrawArrow(p, QPointF(12, 9), QPointF(12, 1.5), kGreen);
      },
      // 11 read ID: "ID" on a card
      [](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(250, 250, 240));
        p.drawRoundedRect(QRectF(1.5, 4.5, 21, 15), 2, 2);
        DrawLetter(p, QRectF(1.5, 4.5, 21, 15), QStringLiteral("ID"), kBlue, 11);
      },
      // 12 change language: a globe with "A" and "中"
      [](QPainter& p) {
        p.setPen(QPen(kBlue, 1.4));
        p.setBrush(QColor(225, 238, 255));
        p.drawEllipse(QRectF(2, 2, 20, 20));
        p.drawLine(QPointF(2, 12), QPointF(22, 12));
        // A narrower ellipse of the same height serves as the globe's meridians, crossing the line
        // of the equator.
        p.drawEllipse(QRectF(8, 2, 8, 20));
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawRoundedRect(QRectF(11, 11, 13, 13), 2, 2);
        p.setPen(Qt::white);
        // Starts from the painter's font, not IconFont: on a pixmap that is the application's
        // font, to which PrepareApplication adds the Chinese fallback when it finds one.
        QFont font = p.font();
        font.setPixelSize(11);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(11, 11, 13, 13), Qt::AlignCenter, QString::fromUtf8("\xE4\xB8\xAD"));
      },
  };
  return painters;
}

QPixmap Paint(int size, const Painter& painter) {
  QPixmap pixmap(size, size);
  // A new pixmap's contents are undefined, so it has to be cleared before shapes are drawn that
  // leave parts of it uncovered.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Scales pen widths and letters along with the coordinates: at 48 pixels the factor is 2, at 16
  // it is two thirds.
  p.scale(size / static_cast<qreal>(kSize), size / static_cast<qreal>(kSize));
  painter(p);
  return pixmap;
}

}  // namespace

// Counts the drawing functions, so asking for the number renders nothing.
int ToolBarImageCount() { return static_cast<int>(ToolBarPainters().size()); }

QIcon ToolBarIcon(int imageIndex) {
  static std::vector<QIcon> icons;
  if (icons.empty()) {
    for (const Painter& painter : ToolBarPainters()) {
      QIcon icon;
      icon.addPixmap(Paint(kSize, painter));
      // The double size is painted from the shapes again, not enlarged from the small pixmap, so
      // it stays sharp on dense screens.
      icon.addPixmap(Paint(kSize * 2, painter));
      icons.push_back(icon);
    }
  }
  // Also catches negative indexes such as -1, which would otherwise reach outside the vector.
  if (imageIndex < 0 || imageIndex >= static_cast<int>(icons.size())) return QIcon();
  return icons[imageIndex];
}

QIcon ProgramIcon() {
  static QIcon icon;
  // The icon is null until its first pixmap is added, so this block runs on the first call only.
  if (icon.isNull()) {
    Painter chip = [](QPainter& p) {
      DrawChip(p, QRectF(5, 3, 14, 18));
      // The box starts 2 units below the chip's top and ends with it, which centres the letter at
      // y = 13, one unit below the chip's middle and further from the notch.
      DrawLetter(p, QRectF(5, 5, 14, 16), QStringLiteral("Q"), Qt::white, 11);
    };
    for (int size : {16, 32, 48}) icon.addPixmap(Paint(size, chip));
  }
  return icon;
}

}  // namespace uiqt
