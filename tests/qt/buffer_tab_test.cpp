// The buffer tab of the program's window as the user meets it: the strip under
// the hex pane (code range, data range, sum, caret address) in sight at every
// window size, the scroll bar's address hint only while the bar is held, and the
// mouse wheel over the hex text scrolling the buffer.
#include <QAbstractButton>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QWheelEvent>
#include <string>

#include "app/buffer_view.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "link/usb/bulk_transport.h"
#include "qt/qt_test_support.h"
#include "support/fake_programmer.h"

namespace {

using qeltest::Pump;

class BufferTabTest : public qeltest::ProgramQtFixture {
 protected:
  void SetUp() override {
    ProgramQtFixture::SetUp();
    programmer.attached = false;
    SetBulkTransport(&programmer);
    qeltest::WhenModal([](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
    });
    window = StartProgram(1033);
    ASSERT_NE(window, nullptr);
  }

  QWidget* Widget(const ui::Component& component) { return backend->WidgetOf(component); }
  // A widget's rectangle in the window's coordinates.
  QRect InWindow(QWidget* widget) { return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()); }

  // The user sees the whole widget: nothing else of the window lies over any
  // part of it.
  void ExpectUncovered(QWidget* widget, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    const QRect r = InWindow(widget);
    EXPECT_TRUE(window->rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    for (int x = r.left() + 2; x < r.right() - 1; x += 4) {
      for (int y : {r.top() + 2, r.center().y(), r.bottom() - 2}) {
        QWidget* top = window->childAt(QPoint(x, y));
        EXPECT_TRUE(top == widget || widget->isAncestorOf(top))
            << "at " << x << "," << y << " lies " << (top ? top->metaObject()->className() : "nothing");
      }
    }
  }

  void SendWheel(QWidget* target, int delta) {
    const QPointF at = target->rect().center();
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
  }

  void SendMouse(QWidget* target, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }

  qeltest::FakeProgrammer programmer;
  QWidget* window = nullptr;
};

TEST_F(BufferTabTest, TheStripUnderTheHexPaneIsInSightAtEveryWindowSize) {
  // A chip with a data area: its button shows in the strip too.
  deviceOut[DeviceOutDataStart] = 0x10000;
  deviceOut[DeviceOutDataLength] = 0x100;
  UpdateBufferSummary(*MainForm);
  for (const QSize size : {QSize(730, 580), QSize(800, 600), QSize(1280, 800)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    window->resize(size);
    Pump(50);
    QWidget* hex = Widget(*MainForm->RichEdit1);
    QWidget* page = Widget(*MainForm->TabSheet1);
    ASSERT_TRUE(hex && page);
    const QRect hexRect = InWindow(hex);
    for (const auto& [component, name] : {std::pair<ui::Component*, const char*>{MainForm->ButtonCode, "code button"},
                                          {MainForm->ButtonData, "data button"},
                                          {MainForm->Edit2, "sum"},
                                          {MainForm->Edit3, "caret address"}}) {
      QWidget* widget = Widget(*component);
      ExpectUncovered(widget, name);
      if (!widget) continue;
      // Inside the buffer page, under the hex pane.
      const QRect r = InWindow(widget);
      EXPECT_TRUE(InWindow(page).contains(r)) << name;
      EXPECT_GT(r.top(), hexRect.bottom()) << name;
      EXPECT_GE(r.height(), 16) << name;
    }
    // The hex pane keeps its sixteen lines in sight above the strip.
    auto* text = qobject_cast<QPlainTextEdit*>(hex);
    ASSERT_EQ(text->document()->blockCount(), 16);
    const QRect lastLine = text->cursorRect(QTextCursor(text->document()->findBlockByNumber(15)));
    EXPECT_GT(lastLine.top(), 0);
    EXPECT_LE(lastLine.bottom(), text->viewport()->height());
  }
  EXPECT_EQ(qobject_cast<QAbstractButton*>(Widget(*MainForm->ButtonCode))->text(), "Code: 0000 ~ FFFF");
  EXPECT_EQ(qobject_cast<QAbstractButton*>(Widget(*MainForm->ButtonData))->text(), "Data:10000 ~ 100FF");
  qeltest::SavePicture(window, "buffer_tab_strip.png");
}

TEST_F(BufferTabTest, TheAddressHintShowsOnlyWhileTheBarIsHeld) {
  auto* bar = qobject_cast<QScrollBar*>(Widget(*MainForm->ScrollBar1));
  auto* hex = qobject_cast<QPlainTextEdit*>(Widget(*MainForm->RichEdit1));
  QWidget* hint = Widget(*MainForm->Edit1);
  ASSERT_TRUE(bar && hex && hint);
  ASSERT_EQ(bar->value(), 0);
  ASSERT_FALSE(hint->isVisible());

  // A press on the track below the thumb pages down and shows the hint; letting go hides it.
  const QPoint track(bar->width() / 2, bar->height() - 30);
  SendMouse(bar, QEvent::MouseButtonPress, track);
  Pump();
  EXPECT_EQ(bar->value(), 16);
  EXPECT_EQ(viewStartAddress, 0x100);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(MainForm->Edit1->Text(), "Start:0100");
  SendMouse(bar, QEvent::MouseButtonRelease, track);
  Pump();
  EXPECT_FALSE(hint->isVisible());

  // Keys scroll the bar, and leave no hint.
  MainForm->RichEdit1->SetCaret(3, 9);
  qeltest::KeyClick(hex, Qt::Key_PageDown);
  Pump();
  EXPECT_EQ(bar->value(), 32);
  EXPECT_FALSE(hint->isVisible());
  qeltest::KeyClick(hex, Qt::Key_Home);
  Pump();
  EXPECT_EQ(bar->value(), 0);
  EXPECT_FALSE(hint->isVisible());

  // Held, then the pane changes to the fuse map: the hint goes with the bar.
  SendMouse(bar, QEvent::MouseButtonPress, track);
  Pump();
  ASSERT_TRUE(hint->isVisible());
  deviceOut[DeviceOutBufferMode] = BufferFuseMap;
  fuseMapInfo.fuseCount = 64;
  fuseMapInfo.rowLength = 32;
  fuseMapInfo.rowCount = 2;
  RefreshBufferDisplay(*MainForm);
  Pump();
  EXPECT_FALSE(hint->isVisible());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(MainForm->ScrollBar1->Tracking());
  SendMouse(bar, QEvent::MouseButtonRelease, track);
  Pump();
  EXPECT_FALSE(hint->isVisible());
}

TEST_F(BufferTabTest, TheWheelOverTheHexTextScrollsTheBuffer) {
  auto* hex = qobject_cast<QPlainTextEdit*>(Widget(*MainForm->RichEdit1));
  auto* bar = qobject_cast<QScrollBar*>(Widget(*MainForm->ScrollBar1));
  ASSERT_TRUE(hex && bar);
  SendWheel(hex->viewport(), -120);
  Pump();
  EXPECT_EQ(viewStartAddress, 0x30);
  EXPECT_EQ(bar->value(), 3);
  EXPECT_EQ(hex->document()->findBlockByNumber(0).text().left(9), "  0030:  ");
  SendWheel(hex->viewport(), 120);
  Pump();
  EXPECT_EQ(viewStartAddress, 0);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_FALSE(Widget(*MainForm->Edit1)->isVisible());
  // Turned on to the end: the last page of the 64 KiB is a full page.
  for (int i = 0; i < 15; ++i) SendWheel(hex->viewport(), -120 * 100);
  Pump();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(viewStartAddress, 0xFF00);
  EXPECT_EQ(hex->document()->blockCount(), 16);
  EXPECT_EQ(hex->document()->findBlockByNumber(15).text().left(9), "  FFF0:  ");
}

}  // namespace
